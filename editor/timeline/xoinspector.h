// The geometry inspector: the inheritance flags of the selected geometry above the geometry
// tree of a timeline, with a line that counts the geometries. Nothing opens it yet; it is a
// window of its own, ready for a caller.
#pragma once

#include <QFrame>
#include <QMainWindow>

#include "twgeotree.h"

class QKeyEvent;
class QLabel;
class TwGeoProperties;
class VmTimeline;

// The tree with its count line under it.
class TwGeoTreePlus : public QFrame {
    Q_OBJECT
public:
    explicit TwGeoTreePlus(QWidget* parent);
    ~TwGeoTreePlus() override = default;

    TwGeoTree* tree() const { return tree_; }
    QLabel* countLine() const { return count_; }
    // "%d geometr%s, %d selected" from the tree's counts.
    void updateCount();

private slots:
    void tree_selchanged() { updateCount(); }

private:
    TwGeoTree* tree_ = nullptr;
    QLabel* count_ = nullptr;
};

class XoInspector : public QMainWindow {
    Q_OBJECT
public:
    static void oneCreate(QWidget* parent);
    static XoInspector* one();
    static void oneDelete();

    explicit XoInspector(QWidget* parent);
    ~XoInspector() override;

    void setTimeline(VmTimeline* tl);
    void update(TwGeoTreeUpdate kind);

    TwGeoProperties* properties = nullptr;
    TwGeoTreePlus* treeFrame = nullptr;
    VmTimeline* timeline = nullptr;

public slots:
    void tree_selchanged() {}
    void inheritanceWasChanged() {}

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
