// The information panel of a bin pane: the shown entry's picture in a drag handle (a small movie
// played in a loop for effects and clips that have one) and a rich-text description.
#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>

class QTextEdit;
class TwDragPlace;
class XoCBItem;
class XoCBLeaf;
class XoClipBoard;

class XoItemInfo : public QFrame {
    Q_OBJECT
public:
    XoItemInfo(QWidget* parent, XoClipBoard* bin);
    ~XoItemInfo() override;

    void setItem(XoCBItem* container);
    void setLeaf(XoCBLeaf* leaf, bool unused);
    void setMany(int count);
    void updateContents();
    // A leaf or container that goes away is forgotten at once, so it is never drawn or described.
    void forget(const XoCBLeaf* leaf);

    QString text() const;
    TwDragPlace* picture() const { return picture_; }
    bool animating() const { return animating_; }
    QTimer& timer() { return timer_; }

    XoCBLeaf* leaf = nullptr;
    XoCBItem* container = nullptr;
    XoClipBoard* bin = nullptr;
    int shownType = -1;
    int shownFrame = -1; // index of the movie frame the last tick drew

public slots:
    void iconDragged();
    void showNextFrame();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void commonStart();
    void makeTextBox();
    void setText(const QString& text);
    void prepareMovie();

    QString text_;
    bool textSet_ = false;
    QTextEdit* textBox_ = nullptr;
    TwDragPlace* picture_ = nullptr;
    bool animating_ = false;
    QTimer timer_;
};
