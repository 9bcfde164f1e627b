// The views of a bin pane: the folder tree on the left, and on the right the detailed list (the
// master: one row per sub-container or leaf, shown and hidden, never deleted to change what is
// shown), the icon view and the pile, whose entries are the visible rows' twins.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPoint>
#include <QPointer>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <optional>

#include "xorenamebox.h"
#include "xostring.h"

class XoCBIcon_R;
class XoCBTree;
class XoCBIcons;
class XoCBItem;
class XoCBLeaf;
class XoCBPile;
class XoCBPileItem;
class XoClipBoard;
class XoIconsBuildingThread;

// Process-wide column numbers of the detailed list's time and text columns.
extern int LICOL_INPOINT;
extern int LICOL_OUTPOINT;
extern int LICOL_DURATION;
extern int LICOL_REF;
extern int LICOL_COMMENTS;

// The icon-building thread of a tree: made and started by refreshIcons, stopped (and waited for)
// by stopRefreshing. An empty member leaves that step to XoIconsBuildingThread; tests install
// their own to count starts and stops.
struct XoIconThreadHooks {
    // Makes and starts a thread for the tree (effects: the effects tab's tree); null when none.
    std::function<XoIconsBuildingThread*(XoCBTree*, bool effects)> start;
    // Sets the thread's stop request, waits for it to end and deletes it.
    std::function<void(XoIconsBuildingThread*)> stop;
};
void XoSetIconThreadHooks(const XoIconThreadHooks& hooks);

class XoCBTree : public QTreeWidget {
    Q_OBJECT
    // The rows on show, {text, x, y, w, h} in the tree's coordinates (read by the real-window tests).
    Q_PROPERTY(QVariantList rows READ shownRows)
public:
    QVariantList shownRows() const;
    XoCBTree(QWidget* parent, XoClipBoard* bin, const char* name);
    ~XoCBTree() override;

    void refreshIcons(bool onlyIfStale);
    void stopRefreshing();
    // Deletes every item but the user's bin item.
    void removeAll();

    XoClipBoard* bin = nullptr;
    XoIconsBuildingThread* iconThread = nullptr;
    XoCBLeaf* leaves = nullptr; // head of the tree-wide leaf list, newest first
    QRecursiveMutex iconMutex;
    int dragX = 0, dragY = 0;
    bool dragArmed = false;
    QString treeName;
    bool iconsStale = false;

signals:
    void signalEmptyDoubleClick();
    // A column of an item was renamed in place.
    void itemRenamed(QTreeWidgetItem* item, int column);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void commitData(QWidget* editor) override;
};

// A row belongs to its list all its life, but only a visible row is in the list widget: a hidden
// row is kept out of it, so hidden rows (most of a big bin's) cost the widget nothing when rows
// come and go.
class XoCBItemRight : public QTreeWidgetItem {
public:
    XoCBItemRight(class XoItemsArea* list, XoCBLeaf* leaf);
    XoCBItemRight(class XoItemsArea* list, XoCBItem* container);
    ~XoCBItemRight() override;

    void setVisible(bool show);
    // The list's order: by name, read from the leaf where the name column is sorted (the text
    // the row shows), without a copy through the model for each comparison.
    bool operator<(const QTreeWidgetItem& other) const override;
    bool isVisible() const { return treeWidget() != nullptr; }
    bool isHidden() const { return treeWidget() == nullptr; }
    void updateColumns();
    bool renameEnabled() const { return flags() & Qt::ItemIsEditable; }
    void setRenameEnabled(bool on);
    class XoItemsArea* area() const;

    XoCBItem* container = nullptr;
    XoCBLeaf* leaf = nullptr;
    XoCBIcon_R* iconTwin = nullptr;
    XoCBPileItem* pileTwin = nullptr;
    bool visibleMark = false;
    quint64 serial = 0; // creation order, for a stable order among equal names

private:
    class XoItemsArea* list_ = nullptr;
};

// A search text made ready for many rows: its blank-separated words, each compiled once as a
// case-insensitive pattern. A text matches when every word is found somewhere in it; no words
// (an empty or blank search) match everything, and a word that is no valid pattern matches nothing.
class XoKeywordQuery {
public:
    explicit XoKeywordQuery(const QString& search);
    bool matches(const QString& text) const;
    bool matchesNothing() const { return broken_; }

private:
    QList<QRegularExpression> words_;
    bool broken_ = false;
};

class XoItemsArea : public QTreeWidget {
    Q_OBJECT
    // Every leaf row, shown or hidden, {text, keywords, shown} (read by the real-window tests).
    Q_PROPERTY(QVariantList entries READ leafEntries)
public:
    QVariantList leafEntries() const;
    XoItemsArea(QWidget* parent, XoClipBoard* bin, XoCBIcons* icons, XoCBPile* pile);
    ~XoItemsArea() override;

    void remake(XoString keywords);
    void setContainer(XoCBItem* container);
    // The i-th visible row, in list order.
    XoCBItemRight* row(int i) const { return static_cast<XoCBItemRight*>(topLevelItem(i)); }
    // Every row of the list, visible or not, in no particular order.
    const QSet<XoCBItemRight*>& allRows() const { return rows_; }
    // Rows in the order the list shows them (its sort column and order; equal ones as made).
    void sortRows(QList<XoCBItemRight*>& rows) const;
    // The selected, visible rows in list order.
    QList<XoCBItemRight*> selectedRows() const;

    // Rows made or changed many at a time (a bin file being read): while held, the list does not
    // sort; it sorts once when the last hold ends. Without this every new row re-sorts the list.
    void holdSorting();
    void releaseSorting();

    XoClipBoard* bin = nullptr;
    XoCBIcons* icons = nullptr;
    XoCBPile* pile = nullptr;
    int selectedCount = 0;
    int sortHolds = 0;
    bool sortAfterHold = false;

private:
    friend class XoCBItemRight;
    QSet<XoCBItemRight*> rows_;
    quint64 nextSerial_ = 0;

public:
    int dragX = 0, dragY = 0;
    bool dragArmed = false;
    bool renameArmed = false; // as in the icon view

public slots:
    void selectionHasBeenChanged();
    void itemHasBeenRenamed(QTreeWidgetItem* row, int column, const QString& text);
    void itemDoubleClicked(QTreeWidgetItem* row);
    void rightPopupMenu(QTreeWidgetItem* row, const QPoint& p, int column);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void commitData(QWidget* editor) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

// Holds the sorting of a pane's list and of the keyword search tab's list for a scope.
class XoRowSortHold {
public:
    explicit XoRowSortHold(XoClipBoard* pane);
    explicit XoRowSortHold(XoItemsArea* list);
    ~XoRowSortHold();
    XoRowSortHold(const XoRowSortHold&) = delete;
    XoRowSortHold& operator=(const XoRowSortHold&) = delete;

private:
    QPointer<XoItemsArea> lists_[2];
};

class XoCBIcons : public QListWidget {
    Q_OBJECT
    // The entries on show, {text, x, y, w, h of the picture in the view's coordinates, built:
    // whether the leaf's own big icon is installed} (read by the real-window tests).
    Q_PROPERTY(QVariantList cells READ shownCells)
    // Whether the last press may start a rename (read by the real-window tests).
    Q_PROPERTY(bool renameArmed MEMBER renameArmed)
public:
    QVariantList shownCells() const;
    XoCBIcons(QWidget* parent, XoClipBoard* bin);
    ~XoCBIcons() override;

    void updateWindow();
    XoCBIcon_R* entry(int i) const;

    QRecursiveMutex viewLock;
    int selectedCount = 0;
    XoClipBoard* bin = nullptr;
    QTimer animation;
    int dragX = 0, dragY = 0;
    bool dragArmed = false;
    // The press began on the one selected entry, without a modifier: a slow second click there
    // renames it (a click in a multiple selection only narrows the selection).
    bool renameArmed = false;

public slots:
    void selectionHasBeenChanged();
    void itemHasBeenRenamed(QListWidgetItem* entry, const QString& text);
    void nextTick();
    void itemDoubleClicked(QListWidgetItem* entry);
    void contextPopup(QListWidgetItem* entry, const QPoint& p);

protected:
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void commitData(QWidget* editor) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

// Whether a click on an entry may start renaming it: only a plain click on the one entry that
// was selected before the press.
bool XoBinClickRenames(int selectedBefore, bool onSelected, Qt::KeyboardModifiers modifiers);

class XoCBIcon_R : public QListWidgetItem {
public:
    XoCBIcon_R(QListWidget* view, XoCBItemRight* row);
    ~XoCBIcon_R() override;

    QPixmap pixmap() const;
    // Containers before leaves (-1, +1), else the texts in the locale's order.
    int compare(const XoCBIcon_R* other) const;
    bool operator<(const QListWidgetItem& other) const override;
    QVariant data(int role) const override;
    // Draws the picture into its rectangle and the text (on the highlight colour when selected).
    void paintItem(QPainter* p, const QRect& picture, const QRect& textRect, bool selected,
                   const QPalette& palette) const;
    // The picture and text rectangles of an entry in its grid cell.
    static void layout(const QRect& cell, const QSize& picture, QRect* pic, QRect* text);
    // What the cell shows: the frame the last animation tick took, else pixmap().
    QPixmap pixmapForPaint() const;
    // Makes the view lay the entry out and draw it again (its picture may have changed).
    void refresh();

    QListWidget* view = nullptr;
    XoCBItemRight* row = nullptr;
    QPixmap tickFrame;  // the movie frame taken by the last animation tick
    int tickIndex = -1; // and its index

private:
    int revision_ = 0;
};

class XoCBPile : public QListWidget {
    Q_OBJECT
    // The entries on show, {text, x, y, w, h, selected} in the pile's coordinates, and where the
    // rows begin.
    Q_PROPERTY(QVariantList rows READ shownRows)
    Q_PROPERTY(int rowsTop READ rowsTop)
public:
    QVariantList shownRows() const;
    int rowsTop() const;
    XoCBPile(QWidget* parent, XoClipBoard* bin);
    ~XoCBPile() override;

    XoCBPileItem* entry(int i) const;

    int selectedCount = 0;
    XoClipBoard* bin = nullptr;
    int dragX = 0, dragY = 0;
    bool dragArmed = false;
    XoRenameBox* renameBox = nullptr;
    XoCBPileItem* renamed = nullptr;

public slots:
    void selectionHasBeenChanged();
    void itemHasBeenRenamed(QString text);
    void itemRenamingCancelled();
    void itemDoubleClicked(QListWidgetItem* entry);
    void contextPopup(QListWidgetItem* entry, const QPoint& p);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
};

class XoCBPileItem : public QListWidgetItem {
public:
    XoCBPileItem(QListWidget* pile, XoCBItemRight* row);
    ~XoCBPileItem() override;

    QString text() const { return text_; }
    QPixmap pixmap() const { return pixmap_; }
    int height() const { return 18; }
    void setText(const QString& text);
    void setPixmap(const QPixmap& pixmap);
    void startRename();

    XoCBItemRight* row = nullptr;

private:
    QString text_;
    QPixmap pixmap_;
};

// Applies a typed name to what a row stands for, as every view does (the bin may be null).
void XoBinApplyRename(XoClipBoard* bin, XoCBItemRight* row, const QString& text);
