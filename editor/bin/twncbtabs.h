// Keyword buttons: a tree of check items, each with a label and a keyword text, and the
// keyword-button file (a bare sequence of 0xCB05 records) they are kept in.
#pragma once

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cstdio>

#include "xoregularfile.h"
#include "xostring.h"

class QMouseEvent;
class QPainter;
class TwNCBTabs;

enum : uint16_t { REC_KW_BUTTON = 0xCB05 };

class TwNCBTab : public QTreeWidgetItem {
public:
    TwNCBTab(TwNCBTabs* list, const QString& label, const XoString& keywords);
    TwNCBTab(TwNCBTab* parent, const QString& label, const XoString& keywords);
    ~TwNCBTab() override;

    void myinit(TwNCBTabs* list, const XoString& keywords);
    // Switches the button: on when it was off, off when it was on.
    void activate();
    bool isOn() const { return checkState(0) == Qt::Checked; }
    void setOn(bool on);
    QString label() const { return text(0); }
    TwNCBTab* child(int i) const { return static_cast<TwNCBTab*>(QTreeWidgetItem::child(i)); }

    XoString keywords;
    TwNCBTabs* list = nullptr;
    int hover = 0;

private:
    friend class TwNCBTabs;
    bool shownOn_ = false; // the state the list last announced
};

class TwNCBTabs : public QTreeWidget {
    Q_OBJECT
public:
    explicit TwNCBTabs(QWidget* parent);
    ~TwNCBTabs() override;

    TwNCBTab* button(int i) const { return static_cast<TwNCBTab*>(topLevelItem(i)); }
    TwNCBTab* tabAt(const QModelIndex& index) const { return static_cast<TwNCBTab*>(itemFromIndex(index)); }
    // The mouse reached a row's button, or empty space.
    void ontheItem(TwNCBTab* tab);
    void ontheViewport();

    TwNCBTab* hoverTab = nullptr;

    XoString keywords;
    int updating = 0;
    // How the last loadFrom opened its file.
    XoOpenResult loaded = XO_OPEN_MISSING;
    int mouseState = 0; // mouse button and modifier bits of the last press (Shift 0x100, Control 0x200)

public slots:
    // Two-pass writer: a null stream gives the record's bytes; else the number of buttons written
    // (a null button: every top-level button in list order).
    int save(FILE* f, TwNCBTab* button);
    TwNCBTab* load(FILE* f, TwNCBTab* parent);
    int loadFrom(const char* path);
    int saveTo(const char* path);
    // Switches each button on exactly when all its keywords occur in the text.
    void setKeywords(XoString keywords);
    // Recomposes the search text after a button was switched, and announces it.
    virtual void stateChanged(TwNCBTab* button, bool on);
    // The menu over the hover button, or over empty space, and its choices (1 new button,
    // 2 delete, 4 edit keywords).
    void popupMenu();
    void menuActivated(int id);

signals:
    void keywordsChanged(XoString& keywords);
    void addKeywordButton();
    void keywordsEdit(TwNCBTab* button, QString caption);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void drawBranches(QPainter* p, const QRect& rect, const QModelIndex& index) const override;

private slots:
    void itemStateChanged(QTreeWidgetItem* item, int column);

private:
    TwNCBTab* loadButton(FILE* f, TwNCBTab* parent, int depth);
};
