/*
 * Implements the bin's views: the folder tree, and the detailed list, icon view and pile that show
 * the same entries in three ways. A XoCBItemRight stands for one container or leaf; XoItemsArea
 * owns these rows, and a row's setVisible() puts it into the list and makes or deletes its twins
 * in the other two views. setContainer() and remake() choose the rows to show, and showRows()
 * hides, sorts and shows them. Selection changes end in reportSelection(), renames in
 * XoBinApplyRename(), drags in runViewDrag() and drops in answerDrag(). Twins are made and deleted
 * under the icon view's viewLock, and the icon thread is stopped around drags, drops on the tree
 * and removeAll().
 */
#include "xobinviews.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>
#include <vector>

#include "twmedia.h"
#include "xobinpics.h"
#include "xocbitem.h"
#include "xoiconsthread.h"
#include "xoclipboard.h"
#include "xodnd.h"
#include "xoiteminfo.h"
#include "xolog.h"
#include "xosearchboard.h"
#include "twclipboardwindow.h"
#include "xotimetext.h"
#include "iformat.h"

// Columns of the detailed list after the name (0) and the kind (1), which the row constructors
// write by literal number. updateColumns() fills the in point, out point and duration.
int LICOL_INPOINT = 2;
int LICOL_OUTPOINT = 3;
int LICOL_DURATION = 4;
int LICOL_REF = 5;
int LICOL_COMMENTS = 6;

namespace {

// Held in a function so that it is constructed at its first use, whatever the order in which
// static objects start. An empty hook means the thread class's own start or stop function is used.
XoIconThreadHooks& hooks()
{
    static XoIconThreadHooks h;
    return h;
}

// A selection stays visible in grey when the view loses the focus.
void greyInactive(QWidget* w)
{
    // Changes a copy of the widget's own palette, and only its inactive group, so the colours of
    // the focused view stay as they were.
    QPalette p = w->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(160, 160, 160));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0, 0, 0));
    w->setPalette(p);
}

// Only a project pane takes drops; without a pane, or with another kind, they are off. Both
// widgets are set because an item view gets its drag events through its viewport.
void acceptDropsOf(QAbstractItemView* view, XoClipBoard* bin)
{
    const bool on = bin && bin->kind == XoPaneProject;
    view->setAcceptDrops(on);
    view->viewport()->setAcceptDrops(on);
}

// The distance is the sum of both axes and must be exceeded: with a start distance of 10, a move
// by (6, 4) is still a click and one by (6, 5) is a drag.
bool pastIconThreshold(int fromX, int fromY, const QPoint& now)
{
    return (now - QPoint(fromX, fromY)).manhattanLength() > QApplication::startDragDistance();
}

// Declared ahead because XoCBIcons::mouseMoveEvent() uses both before the drag code that defines
// them.
bool startIconDrag(XoCBIcons* view, XoCBIcon_R* at);
QMouseEvent pressOver(const QMouseEvent* e);

// Looks at the offered formats only. Whether the content can be read is found out later, by the
// decode in answerDrag().
bool offersBinDrag(const QMimeData* mime)
{
    return mime && (mime->hasFormat(QString::fromLatin1(XoDNDObject::kMime)) || mime->hasText() || mime->hasUrls());
}

// The common steps of a right-hand view's selection change: the leaves' selected marks, the
// count, and the information panel. entries: (selected, row) in view order.
int reportSelection(XoClipBoard* bin, const QList<QPair<bool, XoCBItemRight*>>& entries)
{
    // No leaf lock: the list changes only on this thread and the icon thread never reads the
    // marks, so a click does not wait for a building pass to end.
    if (bin && bin->tree)
        for (XoCBLeaf* l = bin->tree->leaves; l; l = l->treeNext) l->flags &= uint16_t(~CBF_Selected);
    // The whole tree has lost its marks by now, also leaves this view does not list, so only the
    // selected ones in entries carry the mark afterwards.
    int count = 0;
    XoCBItemRight* last = nullptr;
    for (const auto& e : entries) {
        if (!e.first) continue;
        ++count;
        last = e.second;
        if (last && last->leaf) last->leaf->flags |= CBF_Selected;
    }
    // One entry shows its own details, several show only their number, and none clears the panel.
    // A single container is tested before a leaf.
    if (bin && bin->info) {
        if (count == 0)
            bin->info->setItem(nullptr);
        else if (count == 1 && last && last->container)
            bin->info->setItem(last->container);
        else if (count == 1 && last)
            bin->info->setLeaf(last->leaf, false);
        else if (count > 1)
            bin->info->setMany(count);
    }
    return count;
}

// The icon view draws its entries itself: picture in its rectangle, text below.
class IconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Sizes of a cell, shared with the view's grid and XoCBIcon_R::layout(). The height of 84 is 2
    // above, the 52 of the picture band, 2 between, 26 of text and 2 below; a change of one number
    // has to keep the text tall enough.
    static constexpr int kCellW = 96, kCellH = 84, kPicH = 52;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Needs the view as the option's widget to find the entry. With another widget, or a row
        // without an entry, the standard drawing takes over.
        auto* view = qobject_cast<const XoCBIcons*>(option.widget);
        XoCBIcon_R* e = view ? view->entry(index.row()) : nullptr;
        if (!e) return QStyledItemDelegate::paint(p, option, index);
        QRect pic, text;
        // The size comes from pixmapForPaint(), the same picture paintItem() draws, so a frame of
        // an animation gets a rectangle of its own proportions.
        XoCBIcon_R::layout(option.rect, e->pixmapForPaint().size(), &pic, &text);
        e->paintItem(p, pic, text, option.state & QStyle::State_Selected, option.palette);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kCellW, kCellH}; }
};

// Keeps the base class's width, which follows the text, and replaces only the height, so all rows
// of a column are 18 high whatever the name or picture.
class PileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(o, i);
        s.setHeight(18);
        return s;
    }
};

} // namespace

// Takes effect at the next start or stop. A thread already running would be ended by the new stop
// hook, so the pair belongs in place before a tree starts one.
void XoSetIconThreadHooks(const XoIconThreadHooks& h) { hooks() = h; }

// ---------------------------------------------------------------------------------------------
// The folder tree

XoCBTree::XoCBTree(QWidget* parent, XoClipBoard* b, const char* name) : QTreeWidget(parent), bin(b)
{
    // The name does more than label the widget: refreshIcons() compares it with effects_tree to
    // tell the start hook which kind of tree it has. A null name becomes an empty one.
    treeName = QString::fromLatin1(name ? name : "");
    setObjectName(treeName);
    setSelectionMode(QAbstractItemView::SingleSelection);
    greyInactive(this);
    acceptDropsOf(this, bin);
}

namespace {

// The effects flag reaches only an installed hook; the built-in start gets the tree alone.
XoIconsBuildingThread* startThread(XoCBTree* tree, bool effects)
{
    return hooks().start ? hooks().start(tree, effects) : XoIconsBuildingThread::startFor(tree);
}

// Ends the thread through the hook or the thread class. The callers treat t as gone afterwards and
// drop their pointer to it.
void stopThread(XoIconsBuildingThread* t)
{
    if (hooks().stop)
        hooks().stop(t);
    else
        XoIconsBuildingThread::stopAndDelete(t);
}

} // namespace

XoCBTree::~XoCBTree()
{
    // The thread was started for this tree, so it has to end before the base class destroys the
    // entries.
    if (iconThread) stopThread(iconThread);
    iconThread = nullptr;
}

// Starts a building pass unless one is already held in iconThread. With onlyIfStale it also needs
// iconsStale, which stopRefreshing() sets when it ends a thread; a stopRefreshing() followed by
// refreshIcons(true) therefore takes up an interrupted pass again. A batch run returns before the
// mark is cleared, so the icons still count as stale.
void XoCBTree::refreshIcons(bool onlyIfStale)
{
    if (iconThread) return;
    if (onlyIfStale && !iconsStale) return;
    // A batch render shows no bin: its icons would cost the render a core.
    if (TwClipBoardWindow::batch) return;
    if (Log) Log->update(1, "Building icons...");
    iconsStale = false;
    iconThread = startThread(this, treeName == QLatin1String("effects_tree"));
}

// Ends a running pass and marks the icons stale; without a thread the mark is left as it is. The
// pointer is cleared before the stop, so a call that comes back here meanwhile finds nothing more
// to stop.
void XoCBTree::stopRefreshing()
{
    if (!iconThread) return;
    XoIconsBuildingThread* t = iconThread;
    iconThread = nullptr;
    stopThread(t);
    iconsStale = true;
}

// Empties the tree but keeps the root entry and the user's bin. The icon thread is stopped first,
// because the entries and leaves deleted here belong to the tree it was started for. No new pass
// is started here; the stale mark lets a later refreshIcons(true) do it.
void XoCBTree::removeAll()
{
    stopRefreshing();
    const QString user = bin ? bin->userBinPath() : QString();
    // The user's bin is recognised by its path. Without a pane, or with an empty path, nothing is
    // kept.
    auto keep = [&](XoCBItem* i) { return i->type == ItemBin && !user.isEmpty() && i->path == user; };
    // Counts down, because each deletion moves the later entries up by one index.
    for (int t = topLevelItemCount() - 1; t >= 0; --t) {
        auto* top = static_cast<XoCBItem*>(topLevelItem(t));
        if (top->type == ItemRoot) {
            // The root's children go from last to first for the same reason. The leaf loop after
            // it ends only because deleting a leaf moves firstLeaf on to the next one.
            for (int c = top->childCount() - 1; c >= 0; --c)
                if (!keep(top->child(c))) delete top->child(c);
            while (top->firstLeaf) delete top->firstLeaf;
        } else if (!keep(top)) {
            delete top;
        }
    }
}

namespace {

// True when the press at the viewport point x lies on the entry's open and close decoration.
bool onDecoration(QTreeWidget* view, QTreeWidgetItem* item, int x)
{
    // The decoration is one indentation wide per ancestor, plus one when top entries are
    // decorated. For an entry two levels down with an indentation of 20 that is 3 * 20, so presses
    // up to x = 60 plus the focus margin count, measured from the first column's left edge, which
    // moves with horizontal scrolling. In the flat list the depth is 0 and only the margin
    // remains.
    int depth = 0;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
    if (view->rootIsDecorated()) ++depth;
    const int c0 = view->header()->sectionViewportPosition(view->header()->logicalIndex(0));
    return x >= c0 && x <= c0 + view->indentation() * depth + view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
}

} // namespace

// Arms a drag but does not start one; mouseMoveEvent() does that once the pointer has gone far
// enough. Presses on the open and close decoration or on empty space arm nothing.
void XoCBTree::mousePressEvent(QMouseEvent* e)
{
    QTreeWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(p);
    if (!item || onDecoration(this, item, p.x())) return;
    if (e->button() == Qt::LeftButton) {
        // Stored with the scroll offset added, so the point stays on the same entry if the view
        // scrolls before the drag begins. A press at y = 30 with an offset of 100 is kept as 130;
        // after scrolling to 110 it is looked up at 20.
        dragX = p.x() + horizontalOffset();
        dragY = p.y() + verticalOffset();
        dragArmed = true;
    }
}

void XoCBTree::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeWidget::mouseReleaseEvent(e);
    dragArmed = false;
}

// Decides by the formats alone. Whether the entry under the pointer takes the data is asked at
// each move, in dragMoveEvent().
void XoCBTree::dragEnterEvent(QDragEnterEvent* e)
{
    if (offersBinDrag(e->mimeData()))
        e->accept();
    else
        e->ignore();
}

// Empty on purpose of the override: the base class's handling of a leaving drag does not run, and
// dragMoveEvent() stores nothing in the tree that would need undoing.
void XoCBTree::dragLeaveEvent(QDragLeaveEvent*) {}

// The base class writes the editor's text into the entry first, so whoever receives itemRenamed
// already finds the new name there. The renamed entry is taken to be the current one.
void XoCBTree::commitData(QWidget* editor)
{
    QTreeWidget::commitData(editor);
    if (QTreeWidgetItem* item = currentItem()) emit itemRenamed(item, currentColumn());
}

// ---------------------------------------------------------------------------------------------
// Rows of the detailed list

XoCBItemRight::XoCBItemRight(XoItemsArea* list, XoCBLeaf* l) : QTreeWidgetItem(), leaf(l), list_(list)
{
    // Registers the row with its list, which deletes it in the end, shown or not. The serial
    // numbers rows in order of creation and decides between equal texts in sortRows(). The
    // constructor does not set the leaf's areaRow or searchRow; that is left to the code that
    // makes the row, and setContainer() finds rows only through areaRow.
    if (list_) {
        list_->rows_.insert(this);
        serial = list_->nextSerial_++;
    }
    // The pile's entry reads the picture back from this role when it is made, so it has to be
    // stored as a pixmap.
    setData(0, Qt::DecorationRole, l->icon16);
    setText(0, l->name);
    switch (l->type) {
        case ItemMedia:
            setText(1, QStringLiteral("Media Clip"));
            break;
        case ItemClip:
            setText(1, QStringLiteral("Clip"));
            break;
        case ItemEffect:
            setText(1, QStringLiteral("Effect"));
            break;
        default:
            break;
    }
    setRenameEnabled(!(l->flags & CBF_Locked));
    // A new row is in no widget and has no twins until showRows() brings it in.
    setVisible(false);
    updateColumns();
}

XoCBItemRight::XoCBItemRight(XoItemsArea* list, XoCBItem* c) : QTreeWidgetItem(), container(c), list_(list)
{
    // Registered as a leaf's row is, and the container's areaRow and searchRow are likewise left
    // to the maker.
    if (list_) {
        list_->rows_.insert(this);
        serial = list_->nextSerial_++;
    }
    setData(0, Qt::DecorationRole, c->pixmap(0));
    setText(0, c->text(0));
    // Stays empty for a container type not listed below, which leaves the kind column blank.
    const char* kind = "";
    switch (c->type) {
        case ItemBin:
            kind = "Bin";
            break;
        case ItemFolder:
            kind = "Folder";
            break;
        case ItemProject:
            kind = "Project";
            break;
        case ItemTimeline:
            kind = "Timeline";
            break;
        case ItemNetBin:
            kind = "Network Bin";
            break;
        case ItemRemoteFolder:
            kind = "Remote Folder";
            break;
        default:
            break;
    }
    setText(1, QString::fromLatin1(kind));
    setRenameEnabled(c->renameEnabled());
    setVisible(false);
}

// Takes the row out of everything that points to it: its container or leaf, its twins, the list's
// set and the widget.
XoCBItemRight::~XoCBItemRight()
{
    // A container or leaf can have one row in the pane and another in the search tab, so only a
    // pointer that still names this row is cleared.
    if (container) {
        if (container->areaRow == this) container->areaRow = nullptr;
        if (container->searchRow == this) container->searchRow = nullptr;
    }
    if (leaf) {
        if (leaf->areaRow == this) leaf->areaRow = nullptr;
        if (leaf->searchRow == this) leaf->searchRow = nullptr;
    }
    XoItemsArea* list = area();
    // Locked only if the list has an icon view, and held to the end of this body, over the
    // deletion of the twins and the removal from the list. The mutex is recursive, so a caller on
    // the same thread may already hold it.
    std::optional<QMutexLocker<QRecursiveMutex>> hold;
    if (list && list->icons) hold.emplace(&list->icons->viewLock);
    delete iconTwin;
    delete pileTwin;
    iconTwin = nullptr;
    pileTwin = nullptr;
    if (list) list->rows_.remove(this);
    // Out of the list while still whole: the selection change its removal causes walks the
    // list's rows, which the base class's destructor would leave holding a half-gone one.
    if (QTreeWidget* tw = treeWidget(); tw && !parent()) tw->takeTopLevelItem(tw->indexOfTopLevelItem(this));
}

XoItemsArea* XoCBItemRight::area() const { return list_; }

void XoCBItemRight::setRenameEnabled(bool on)
{
    const Qt::ItemFlags f = flags();
    setFlags(on ? f | Qt::ItemIsEditable : f & ~Qt::ItemIsEditable);
}

// A row is shown by being in the widget, not by a hidden flag: showing adds it and makes the
// missing twins, hiding deletes the twins and takes it out. A hidden row stays in the list's rows_
// and can be shown again. Without a list nothing happens.
void XoCBItemRight::setVisible(bool show)
{
    XoItemsArea* list = area();
    if (list) {
        // A locker given a null mutex locks nothing, which covers a list without an icon view. The
        // lock guards the twins only and is released before the list itself changes.
        QMutexLocker hold(list->icons ? &list->icons->viewLock : nullptr);
        if (show) {
            // The results of new are not lost: each twin's constructor adds it to its view and
            // enters it in the row's iconTwin or pileTwin.
            if (!iconTwin && list->icons) new XoCBIcon_R(list->icons, this);
            if (!pileTwin && list->pile) new XoCBPileItem(list->pile, this);
        } else {
            delete iconTwin;
            delete pileTwin;
            iconTwin = nullptr;
            pileTwin = nullptr;
        }
    }
    // Tested after the twins, so a row that is already in the list still gets a twin it lacked.
    if (!list || show == isVisible()) return;
    if (show) {
        list->addTopLevelItem(this);
        // In its sorted place at once, unless the list's sorting is held.
        if (list->isSortingEnabled())
            list->sortItems(list->header()->sortIndicatorSection(), list->header()->sortIndicatorOrder());
    } else {
        // Taking the row out only detaches it; it is not deleted.
        list->takeTopLevelItem(list->indexOfTopLevelItem(this));
    }
}

// Sorting by name compares the leaves' own names; other columns, and pairs with a container,
// compare the cells as the base class does. The cast relies on the list holding nothing but
// XoCBItemRight rows.
bool XoCBItemRight::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* view = treeWidget();
    const int column = view ? view->sortColumn() : 0;
    const auto* o = static_cast<const XoCBItemRight*>(&other);
    if (column == 0 && leaf && o->leaf) return leaf->name < o->leaf->name;
    return QTreeWidgetItem::operator<(other);
}

// Fills the time columns of a media leaf; other rows have none.
void XoCBItemRight::updateColumns()
{
    if (!leaf || leaf->type != ItemMedia || !leaf->media) return;
    t_TwMedia* m = leaf->media;
    // Comes before the range and the streams are read, so whatever the call sets in the media is
    // used below.
    if (m->flags == 0) TwPlugIFormat::findByMedia(nullptr, m, false);
    // Without a trimmed range the whole media counts as the range. This is written into the media
    // itself, not only shown: with start 0 and end 10, t0 becomes 0 and t2 becomes 10.
    if (m->t0 == 0.0 && m->t2 == 0.0 && m->start != m->end) {
        m->t0 = m->start;
        m->t2 = m->end;
    }
    // The last of the four streams whose kind is 1 gives the rate, as the loop does not stop at
    // the first; with none it stays 25.
    double rate = 25.0;
    for (int i = 0; i < 4; ++i)
        if (m->stream[i].kind == 1) rate = m->stream[i].u.timebase;
    // An empty range writes nothing, so the cells keep the text they had. Otherwise t0 = 2 and t2
    // = 5 give a duration of 3.
    if (m->t0 == m->t2) return;
    setText(LICOL_INPOINT, XoTimeText::timeText(m->t0, rate, XO_TIME_SMPTE));
    setText(LICOL_OUTPOINT, XoTimeText::timeText(m->t2, rate, XO_TIME_SMPTE));
    setText(LICOL_DURATION, XoTimeText::timeText(m->t2 - m->t0, rate, XO_TIME_SMPTE));
}

// The one way a new name from the list, icon view or pile gets to the entry. The name is set
// first, then the pane is told and the information panel is filled again if it shows this very
// entry. Without a pane the name still changes; a null row, or one with neither container nor
// leaf, does nothing.
void XoBinApplyRename(XoClipBoard* bin, XoCBItemRight* row, const QString& text)
{
    if (!row) return;
    if (XoCBItem* c = row->container) {
        c->setText(0, text);
        if (bin) {
            bin->itemHasBeenRenamed(c, 0);
            if (bin->info && bin->info->container == c) bin->info->setItem(c);
        }
    } else if (XoCBLeaf* l = row->leaf) {
        l->setName(text);
        if (bin && bin->info && bin->info->leaf == l) bin->info->setLeaf(l, false);
        // The locked state goes along as the last argument, because the pane is told of the rename
        // of a locked leaf too.
        if (bin) bin->renameCommitted(l, text, l->flags & CBF_Locked);
    }
}

// ---------------------------------------------------------------------------------------------
// The detailed list

XoItemsArea::XoItemsArea(QWidget* parent, XoClipBoard* b, XoCBIcons* i, XoCBPile* p)
    : QTreeWidget(parent), bin(b), icons(i), pile(p)
{
    setObjectName(QStringLiteral("XoItemsArea"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(false);
    // A double click opens an entry; a slow second click on the one selected entry renames it.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    greyInactive(this);
    acceptDropsOf(this, bin);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &XoItemsArea::selectionHasBeenChanged);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* r) { itemDoubleClicked(r); });
    // The point comes in viewport coordinates, which itemAt() takes as they are. Over empty space
    // the entry is null, and the menu is asked for without one.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { rightPopupMenu(itemAt(p), viewport()->mapToGlobal(p), 0); });
}

XoItemsArea::~XoItemsArea()
{
    // Rows go before the views their twins live in, the hidden ones too.
    const QList<XoCBItemRight*> rows = rows_.values();
    // Goes through a copy, because each row's destructor removes the row from rows_.
    for (XoCBItemRight* r : rows) delete r;
    clear();
}

// Holds can nest. The first one notes whether sorting was on and turns it off; a second only
// raises the count to 2. Releasing to 1 does nothing, and the release to 0 turns sorting on again
// if it was on before. While held, new rows are simply appended.
void XoItemsArea::holdSorting()
{
    if (sortHolds++ == 0) {
        sortAfterHold = isSortingEnabled();
        if (sortAfterHold) setSortingEnabled(false);
    }
}

void XoItemsArea::releaseSorting()
{
    // A release without a hold is ignored, so the count never goes below 0.
    if (sortHolds <= 0 || --sortHolds > 0) return;
    if (sortAfterHold) setSortingEnabled(true); // sorts once, by the header's indicator
    sortAfterHold = false;
}

// Holds a list's sorting for the life of this object, so an early return cannot leave it off. The
// pointer is not owned: the list must outlive the object. A null list is allowed.
XoRowSortHold::XoRowSortHold(XoItemsArea* list)
{
    lists_[0] = list;
    if (list) list->holdSorting();
}

// Holds both lists an entry of the pane can have rows in, its own and that of the window's search
// tab. Either may be missing.
XoRowSortHold::XoRowSortHold(XoClipBoard* pane)
{
    if (!pane) return;
    lists_[0] = pane->itemsArea;
    if (pane->window && pane->window->searchTab) lists_[1] = pane->window->searchTab->itemsArea;
    for (auto& l : lists_)
        if (l) l->holdSorting();
}

XoRowSortHold::~XoRowSortHold()
{
    for (auto& l : lists_)
        if (l) l->releaseSorting();
}

// In the order the list shows them, without hidden rows.
QList<XoCBItemRight*> XoItemsArea::selectedRows() const
{
    QList<XoCBItemRight*> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (row(i)->isSelected() && !row(i)->isHidden()) out << row(i);
    return out;
}

// Sorts by the header's column and direction, also while the list's own sorting is held. Equal
// texts keep the order of creation in both directions: descending, A (serial 3), A (serial 7) and
// B become B, A (3), A (7). Without the serial, std::sort could return equal rows in a different
// order each time.
void XoItemsArea::sortRows(QList<XoCBItemRight*>& rows) const
{
    const int column = header()->sortIndicatorSection();
    const bool down = header()->sortIndicatorOrder() == Qt::DescendingOrder;
    // Each row's text read once, not at every comparison.
    std::vector<std::pair<QString, XoCBItemRight*>> keyed;
    keyed.reserve(size_t(rows.size()));
    for (XoCBItemRight* r : rows) keyed.emplace_back(r->text(column), r);
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return down ? b.first < a.first : a.first < b.first;
        return a.second->serial < b.second->serial;
    });
    for (qsizetype i = 0; i < rows.size(); ++i) rows[i] = keyed[size_t(i)].second;
}

// Rows are shown in list order, so the pile (which appends) lists them as the list does; rows
// that stop showing go first.
static void showRows(XoItemsArea* list, const QList<XoCBItemRight*>& shown)
{
    QList<XoCBItemRight*> rows;
    const QSet<XoCBItemRight*> keep(shown.begin(), shown.end());
    for (XoCBItemRight* r : list->allRows())
        if (r->isVisible() && !keep.contains(r)) rows << r;
    // Runs over a separate list collected first, since hiding changes the widget and the twins.
    for (XoCBItemRight* r : rows) r->setVisible(false);
    QList<XoCBItemRight*> order = shown;
    list->sortRows(order);
    // Without the hold, each row shown would sort the whole list again. The rows go in already
    // sorted, and the list sorts once when the hold ends.
    XoRowSortHold sorting(list);
    for (XoCBItemRight* r : order) r->setVisible(true);
}

// Shows the child containers and leaves of one container, as far as they have a row in this list.
// A null container shows nothing, which empties all three views.
void XoItemsArea::setContainer(XoCBItem* container)
{
    QList<XoCBItemRight*> shown;
    if (container) {
        for (int c = 0; c < container->childCount(); ++c)
            if (XoCBItemRight* r = container->child(c)->areaRow) shown << r;
        for (XoCBLeaf* l = container->firstLeaf; l; l = l->next)
            if (l->areaRow) shown << l->areaRow;
    }
    // The marks are set for the container's rows and cleared for all others. remake() leaves them
    // alone.
    for (XoCBItemRight* r : rows_) r->visibleMark = false;
    for (XoCBItemRight* r : shown) r->visibleMark = true;
    showRows(this, shown);
    // The icon view has its own order, containers first, so it is put right separately.
    if (icons) icons->updateWindow();
}

// Each word between spaces is a regular expression that ignores case. One invalid word, such as
// "cat(", breaks the whole query, and the words read so far are dropped.
XoKeywordQuery::XoKeywordQuery(const QString& search)
{
    for (const QString& w : search.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QRegularExpression re(w, QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid()) {
            broken_ = true;
            words_.clear();
            return;
        }
        // Prepared once here, as one query is tried on the keywords and names of many leaves.
        re.optimize();
        words_.append(re);
    }
}

// Every word must be found, in any order and anywhere in the text: "cat dog" matches "Dog and cat"
// but not "cat". A broken query matches nothing, while one without words passes every text.
bool XoKeywordQuery::matches(const QString& text) const
{
    if (broken_) return false;
    for (const QRegularExpression& re : words_)
        if (!re.match(text).hasMatch()) return false;
    return true;
}

// Shows the leaves that fit a search; containers are left out. All words must fit the keywords or
// all must fit the name: "red car" does not find a leaf with the keyword red and the name car. A
// query that matches nothing hides every row.
void XoItemsArea::remake(XoString keywords)
{
    const XoKeywordQuery query(keywords);
    QList<XoCBItemRight*> shown;
    if (!query.matchesNothing())
        for (XoCBItemRight* r : rows_) {
            XoCBLeaf* l = r->leaf;
            if (!r->container && l && (query.matches(l->keywords) || query.matches(l->name))) shown << r;
        }
    showRows(this, shown);
    if (icons) icons->updateWindow();
}

// Hands over every row, with hidden ones counted as not selected. The count is kept for the
// context menu.
void XoItemsArea::selectionHasBeenChanged()
{
    QList<QPair<bool, XoCBItemRight*>> entries;
    for (int i = 0; i < topLevelItemCount(); ++i) entries.append({row(i)->isSelected() && !row(i)->isHidden(), row(i)});
    selectedCount = reportSelection(bin, entries);
}

void XoItemsArea::itemHasBeenRenamed(QTreeWidgetItem* r, int, const QString& text)
{
    XoBinApplyRename(bin, static_cast<XoCBItemRight*>(r), text);
}

// Holds back only the editor that a click on a selected entry would open, unless the last press
// was fit for a rename. Other triggers, such as the edit key, pass.
bool XoItemsArea::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == SelectedClicked && !renameArmed) return false;
    return QTreeWidget::edit(index, trigger, event);
}

// Whether this press may rename is decided before the base class handles it, because that call
// changes the selection: afterwards a first click on an entry would look like a click on a
// selected one.
void XoItemsArea::mousePressEvent(QMouseEvent* e)
{
    QTreeWidgetItem* pressed = itemAt(e->position().toPoint());
    renameArmed = e->button() == Qt::LeftButton &&
                  XoBinClickRenames(int(selectedItems().size()), pressed && pressed->isSelected(), e->modifiers());
    QTreeWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(p);
    if (!item || onDecoration(this, item, p.x())) return;
    if (e->button() == Qt::LeftButton) {
        dragX = p.x() + horizontalOffset();
        dragY = p.y() + verticalOffset();
        dragArmed = true;
    }
}

void XoItemsArea::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeWidget::mouseReleaseEvent(e);
    dragArmed = false;
}

void XoItemsArea::dragEnterEvent(QDragEnterEvent* e)
{
    if (offersBinDrag(e->mimeData()))
        e->accept();
    else
        e->ignore();
}

// The base class has to store the text first, since the new name is read back from the row's name
// column.
void XoItemsArea::commitData(QWidget* editor)
{
    QTreeWidget::commitData(editor);
    if (QTreeWidgetItem* r = currentItem()) itemHasBeenRenamed(r, currentColumn(), r->text(0));
}

// ---------------------------------------------------------------------------------------------
// The icon view

XoCBIcons::XoCBIcons(QWidget* parent, XoClipBoard* b) : QListWidget(parent), bin(b), animation(this)
{
    setObjectName(QStringLiteral("XoCBIcons"));
    setViewMode(QListView::IconMode);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setResizeMode(QListView::Adjust);
    // Entries do not move within the view; its drags are started by mouseMoveEvent() instead.
    setMovement(QListView::Static);
    setWrapping(true);
    setUniformItemSizes(false);
    setGridSize(QSize(IconDelegate::kCellW, IconDelegate::kCellH));
    setIconSize(QSize(64, 48));
    setItemDelegate(new IconDelegate(this));
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    greyInactive(this);
    acceptDropsOf(this, bin);
    // Move events are needed without a button held too, as mouseMoveEvent() starts and stops the
    // animation by where the pointer is.
    setMouseTracking(true);
    // One step every 50 ms, 20 a second. The timer starts only when the pointer enters the view.
    animation.setInterval(50);
    connect(this, &QListWidget::itemSelectionChanged, this, &XoCBIcons::selectionHasBeenChanged);
    connect(&animation, &QTimer::timeout, this, &XoCBIcons::nextTick);
    connect(this, &QListWidget::itemDoubleClicked, this, &XoCBIcons::itemDoubleClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { contextPopup(itemAt(p), viewport()->mapToGlobal(p)); });
}

// The entries are cleared here, under the lock and while viewLock still exists, and not later in
// the base class. Each entry's destructor clears the iconTwin of its row, so rows that live on
// hold no dead pointer.
XoCBIcons::~XoCBIcons()
{
    animation.stop();
    QMutexLocker hold(&viewLock);
    clear();
}

XoCBIcon_R* XoCBIcons::entry(int i) const { return static_cast<XoCBIcon_R*>(item(i)); }

void XoCBIcons::updateWindow()
{
    // Most updates leave the order as it is: one pass finds that, where a sort costs n log n
    // comparisons of the locale.
    for (int i = 1; i < count(); ++i)
        if (entry(i)->compare(entry(i - 1)) < 0) {
            sortItems(Qt::AscendingOrder);
            return;
        }
}

// The entries go over in the view's own order, each with the row it is a twin of.
void XoCBIcons::selectionHasBeenChanged()
{
    QList<QPair<bool, XoCBItemRight*>> entries;
    for (int i = 0; i < count(); ++i) entries.append({entry(i)->isSelected(), entry(i)->row});
    selectedCount = reportSelection(bin, entries);
}

void XoCBIcons::itemHasBeenRenamed(QListWidgetItem* e, const QString& text)
{
    auto* entry = static_cast<XoCBIcon_R*>(e);
    if (!entry || !entry->row) return;
    XoBinApplyRename(bin, entry->row, text);
}

// Moves the pictures of effects and clips on by one frame. Only complete movies of entries in the
// visible part are touched, so a large bin costs no more than what is on screen.
void XoCBIcons::nextTick()
{
    // Painting can only begin on a view that is on screen.
    if (!isVisible()) return;
    QMutexLocker hold(&viewLock);
    const QRect visible = viewport()->rect();
    for (int i = 0; i < count(); ++i) {
        XoCBIcon_R* e = entry(i);
        XoCBLeaf* l = e->row ? e->row->leaf : nullptr;
        if (!l || (l->type != ItemEffect && l->type != ItemClip) || !l->movie || !l->movie->complete) continue;
        const QRect r = visualItemRect(e);
        if (!r.intersects(visible)) continue;
        // The frame is copied into the entry before the movie advances, so the repaint shows the
        // frame of this tick even though the movie already stands on the next.
        e->tickIndex = l->movie->current;
        if (QPixmap* f = l->movie->currentFrame()) e->tickFrame = *f;
        // A selected entry keeps its frame and stands still.
        if (!e->isSelected()) l->movie->advance();
        viewport()->update(r);
    }
}

// Leaves every key to the parent widget, so the list's own keys, such as the arrows, do nothing in
// this view.
void XoCBIcons::keyPressEvent(QKeyEvent* e) { e->ignore(); }

// The animation runs only while the pointer is over the view; leaveEvent() ends it.
void XoCBIcons::enterEvent(QEnterEvent* e)
{
    QListWidget::enterEvent(e);
    if (!animation.isActive()) animation.start(50);
}

void XoCBIcons::leaveEvent(QEvent* e)
{
    QListWidget::leaveEvent(e);
    animation.stop();
}

// A click renames only if it hits the one selected entry with no modifier key. With three
// selected, or with Ctrl held, it serves the selection instead. The caller must pass the state
// from before the press.
bool XoBinClickRenames(int selectedBefore, bool onSelected, Qt::KeyboardModifiers modifiers)
{
    return selectedBefore == 1 && onSelected && modifiers == Qt::NoModifier;
}

// Works as in the detailed list: a click opens the editor only if mousePressEvent() armed it.
bool XoCBIcons::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == SelectedClicked && !renameArmed) return false;
    return QListWidget::edit(index, trigger, event);
}

// The entry and its selected state are read before the base class changes the selection. A left
// press on an entry also arms a drag and stops the animation until the release.
void XoCBIcons::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    QListWidgetItem* at = itemAt(p);
    renameArmed = e->button() == Qt::LeftButton &&
                  XoBinClickRenames(int(selectedItems().size()), at && at->isSelected(), e->modifiers());
    if (at && e->button() == Qt::LeftButton) {
        dragX = p.x() + horizontalOffset();
        dragY = p.y() + verticalOffset();
        dragArmed = true;
        animation.stop();
    }
    // With several entries selected the base class does not see the press, as it could reduce the
    // selection. With one or none it does, and can select the entry under the pointer.
    if (e->button() != Qt::LeftButton && selectedItems().size() > 1) {
        e->accept(); // the selection survives for the context menu
        return;
    }
    QListWidget::mousePressEvent(e);
}

// Takes up the animation that the press stopped, if the pointer is still inside.
void XoCBIcons::mouseReleaseEvent(QMouseEvent* e)
{
    QListWidget::mouseReleaseEvent(e);
    dragArmed = false;
    if (viewport()->rect().contains(e->position().toPoint()) && !animation.isActive()) animation.start(50);
}

void XoCBIcons::mouseMoveEvent(QMouseEvent* e)
{
    QListWidget::mouseMoveEvent(e);
    // A press or a pointer outside the viewport stops the animation, and a return starts it. The
    // check of isActive() avoids restarting a running timer at every move, which would put off its
    // next tick.
    if (dragArmed || !viewport()->rect().contains(e->position().toPoint()))
        animation.stop();
    else if (!animation.isActive())
        animation.start(50);
    if (!dragArmed) return;
    const QPoint now = e->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    if (!pastIconThreshold(dragX, dragY, now)) return;
    // The dragged entry is the one under the press, not the one the pointer has reached by now.
    auto* at = static_cast<XoCBIcon_R*>(itemAt(QPoint(dragX - horizontalOffset(), dragY - verticalOffset())));
    // Disarmed before the drag runs, so a move event arriving meanwhile cannot start a second one.
    dragArmed = false;
    if (startIconDrag(this, at)) {
        // Cleared before the release made here, since a release on a selected entry is what opens
        // the name editor.
        renameArmed = false;
        QMouseEvent up = pressOver(e);
        QListWidget::mouseReleaseEvent(&up);
    }
}

void XoCBIcons::commitData(QWidget* editor)
{
    QListWidget::commitData(editor);
    if (QListWidgetItem* e = currentItem()) itemHasBeenRenamed(e, e->text());
}

// ---------------------------------------------------------------------------------------------
// Icon entries

XoCBIcon_R::XoCBIcon_R(QListWidget* v, XoCBItemRight* r) : QListWidgetItem(v), view(v), row(r)
{
    // Makes the entry known to its row; the base class has already added it to the view. The row
    // must not be null.
    row->iconTwin = this;
    // The toolkit's own drag is turned off for the entry, because the view runs drags itself. Only
    // a folder is marked as a place to drop on.
    Qt::ItemFlags f = flags() & ~Qt::ItemIsDragEnabled;
    if (row->container && row->container->type == ItemFolder)
        f |= Qt::ItemIsDropEnabled;
    else
        f &= ~Qt::ItemIsDropEnabled;
    if (row->renameEnabled())
        f |= Qt::ItemIsEditable;
    else
        f &= ~Qt::ItemIsEditable;
    setFlags(f);
    setText(row->text(0));
}

XoCBIcon_R::~XoCBIcon_R()
{
    // Cleared only if it still names this entry, so a newer twin is left alone.
    if (row && row->iconTwin == this) row->iconTwin = nullptr;
    // Out of the view before the base class goes: a selection change it causes walks the
    // view's entries, which must all still be whole.
    if (QListWidget* view = listWidget()) view->takeItem(view->row(this));
}

// The picture as of now: a container's big icon, a leaf's current movie frame, or its still icon
// if there is no movie or no frame. An entry that stands for nothing gets the media clip picture.
QPixmap XoCBIcon_R::pixmap() const
{
    if (!row || (!row->container && !row->leaf)) return XoBinPics().image_mediaclip60;
    if (row->container) return row->container->bigIcon();
    XoCBLeaf* l = row->leaf;
    if (l->movie) {
        if (QPixmap* f = l->movie->currentFrame()) return *f;
    }
    return l->icon;
}

// Prefers the frame nextTick() stored, so measuring and drawing use the same one within a tick.
// Before the first tick, or while the movie is incomplete, it is pixmap().
QPixmap XoCBIcon_R::pixmapForPaint() const
{
    XoCBLeaf* l = row ? row->leaf : nullptr;
    if (l && l->movie && l->movie->complete && !tickFrame.isNull()) return tickFrame;
    return pixmap();
}

// Writes a new number at each call, because setting a value equal to the stored one causes no
// update. The number itself means nothing; the change makes the view draw the entry again.
void XoCBIcon_R::refresh() { QListWidgetItem::setData(Qt::UserRole + 1, ++revision_); }

// Containers come before leaves, and within each group names follow the order of the locale: a
// folder "Z" precedes a clip "a". An entry without a row counts as a leaf.
int XoCBIcon_R::compare(const XoCBIcon_R* other) const
{
    const bool mine = row && row->container, theirs = other->row && other->row->container;
    if (mine && !theirs) return -1;
    if (!mine && theirs) return 1;
    return QString::localeAwareCompare(text(), other->text());
}

bool XoCBIcon_R::operator<(const QListWidgetItem& other) const
{
    return compare(static_cast<const XoCBIcon_R*>(&other)) < 0;
}

// The picture is worked out whenever it is asked for and never stored, so it cannot fall behind
// the leaf's icon.
QVariant XoCBIcon_R::data(int role) const
{
    if (role == Qt::DecorationRole) return pixmap();
    return QListWidgetItem::data(role);
}

void XoCBIcon_R::layout(const QRect& cell, const QSize& picture, QRect* pic, QRect* text)
{
    // The picture at its own size (a 64-wide icon of a 5:4 frame is 51 high), centred in the
    // picture band; the text below the band.
    constexpr int band = IconDelegate::kPicH;
    // Each side is limited by itself, so an oversized picture is squeezed: 120 by 60 in a 96 wide
    // cell becomes 96 by 52. A picture of 64 by 51 in a 96 by 84 cell at (0, 0) lands at (16, 2),
    // and the text at (1, 56) is 94 by 26.
    const int pw = std::min(picture.width(), cell.width()), ph = std::min(picture.height(), band);
    *pic = QRect(cell.x() + (cell.width() - pw) / 2, cell.y() + 2 + (band - ph) / 2, pw, ph);
    *text = QRect(cell.x() + 1, cell.y() + 2 + band + 2, cell.width() - 2, cell.height() - band - 6);
}

// A selection is shown on the text alone; the picture stays as it is. The save and restore keep
// the pen from leaking into the next entry.
void XoCBIcon_R::paintItem(QPainter* p, const QRect& picture, const QRect& textRect, bool selected,
                           const QPalette& palette) const
{
    p->save();
    const QPixmap pm = pixmapForPaint();
    if (!pm.isNull()) p->drawPixmap(picture, pm);
    if (selected) {
        p->fillRect(textRect, palette.brush(QPalette::Highlight));
        p->setPen(palette.color(QPalette::HighlightedText));
    } else {
        p->setPen(palette.color(QPalette::Text));
    }
    p->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWrapAnywhere | Qt::TextWordWrap, text());
    p->restore();
}

// ---------------------------------------------------------------------------------------------
// The rename box and the pile

XoCBPile::XoCBPile(QWidget* parent, XoClipBoard* b) : QListWidget(parent), bin(b)
{
    setObjectName(QStringLiteral("XoCBPile"));
    setViewMode(QListView::ListMode);
    // Entries fill a column from top to bottom and then go on in the next.
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // One height for all, but each entry as wide as its name: with uniform sizes every column
    // took the first entry's width and cut longer names.
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new PileDelegate(this));
    // The toolkit's editor never opens here; names are changed in renameBox, which
    // XoCBPileItem::startRename() lays over the entry.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    greyInactive(this);
    acceptDropsOf(this, bin);
    renameBox = new XoRenameBox(this);
    connect(this, &QListWidget::itemSelectionChanged, this, &XoCBPile::selectionHasBeenChanged);
    connect(this, &QListWidget::itemDoubleClicked, this, &XoCBPile::itemDoubleClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { contextPopup(itemAt(p), viewport()->mapToGlobal(p)); });
}

// Clears the entries while this is still a whole XoCBPile, as their destructors cast their list to
// that type to look at renamed.
XoCBPile::~XoCBPile()
{
    renamed = nullptr;
    clear();
}

XoCBPileItem* XoCBPile::entry(int i) const { return static_cast<XoCBPileItem*>(item(i)); }

void XoCBPile::selectionHasBeenChanged()
{
    QList<QPair<bool, XoCBItemRight*>> entries;
    for (int i = 0; i < count(); ++i) entries.append({entry(i)->isSelected(), entry(i)->row});
    selectedCount = reportSelection(bin, entries);
}

// Ends the renaming before the name is applied: the keyboard is released and renamed is cleared,
// so whatever the rename sets off finds the pile in its normal state. If the entry has gone
// meanwhile, renamed is null and the text is dropped.
void XoCBPile::itemHasBeenRenamed(QString text)
{
    renameBox->releaseKeyboard();
    XoCBPileItem* e = renamed;
    renamed = nullptr;
    renameBox->hide();
    if (e && e->row) XoBinApplyRename(bin, e->row, text);
    setFocus();
}

// The pane's pending rename is dropped only if this pile was renaming an entry. The keyboard
// grabbed by startRename() must be released here too, or no other widget would get keys.
void XoCBPile::itemRenamingCancelled()
{
    if (bin && renamed) bin->renamePending = nullptr;
    renameBox->releaseKeyboard();
    renamed = nullptr;
    renameBox->hide();
    setFocus();
}

void XoCBPile::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (itemAt(p) && e->button() == Qt::LeftButton) {
        // Kept in viewport coordinates without the scroll offset, and mouseMoveEvent() reads the
        // point in the same way.
        dragX = p.x();
        dragY = p.y();
        dragArmed = true;
    }
    // As in the icon view, a press of another button leaves a selection of several alone.
    if (e->button() != Qt::LeftButton && selectedItems().size() > 1) {
        e->accept();
        return;
    }
    QListWidget::mousePressEvent(e);
}

void XoCBPile::mouseReleaseEvent(QMouseEvent* e)
{
    QListWidget::mouseReleaseEvent(e);
    dragArmed = false;
}

void XoCBPile::dragLeaveEvent(QDragLeaveEvent*) {}

// Copies the row's name and picture as they are now. Later changes of the row reach the entry only
// through setText() and setPixmap().
XoCBPileItem::XoCBPileItem(QListWidget* pile, XoCBItemRight* r) : QListWidgetItem(pile), row(r)
{
    text_ = row->text(0);
    pixmap_ = row->data(0, Qt::DecorationRole).value<QPixmap>();
    QListWidgetItem::setText(text_);
    QListWidgetItem::setIcon(QIcon(pixmap_));
    row->pileTwin = this;
}

XoCBPileItem::~XoCBPileItem()
{
    if (row && row->pileTwin == this) row->pileTwin = nullptr;
    // A rename under way loses its entry here, so the box cannot finish on a deleted one.
    if (auto* pile = qobject_cast<XoCBPile*>(listWidget()); pile && pile->renamed == this) pile->renamed = nullptr;
    if (QListWidget* pile = listWidget()) pile->takeItem(pile->row(this)); // as for the icon entry
}

void XoCBPileItem::setText(const QString& text)
{
    text_ = text;
    QListWidgetItem::setText(text);
}

void XoCBPileItem::setPixmap(const QPixmap& pixmap)
{
    pixmap_ = pixmap;
    QListWidgetItem::setIcon(QIcon(pixmap));
}

// Lays the pile's one rename box over this entry and sends all keys to it. Both ways out,
// itemHasBeenRenamed() and itemRenamingCancelled(), release the keyboard again. An entry in no
// XoCBPile does nothing.
void XoCBPileItem::startRename()
{
    auto* pile = qobject_cast<XoCBPile*>(listWidget());
    if (!pile) return;
    pile->renamed = this;
    const QRect r = pile->visualItemRect(this);
    XoRenameBox* box = pile->renameBox;
    box->resize(r.size());
    // The entry's rectangle is relative to the viewport, but the box is a child of the pile
    // itself, so the position has to be converted.
    box->move(pile->viewport()->mapTo(pile, r.topLeft()));
    box->startRenaming(text_);
    box->show();
    box->setFocus();
    box->grabKeyboard();
}

// ---------------------------------------------------------------------------------------------
// Double clicks, context menus, drags and drops of the four views

namespace {

// What a right-hand view's entry stands for.
struct Pick {
    XoCBItem* container = nullptr;
    XoCBLeaf* leaf = nullptr;
    bool any() const { return container || leaf; }
};

Pick pickOf(XoCBItemRight* row) { return row ? Pick{row->container, row->leaf} : Pick{}; }

// The pane whose tree holds the entry, which need not be the pane of the view showing it. A leaf
// is found through its parent; one without a parent has no pane.
XoClipBoard* paneOf(const Pick& p)
{
    if (p.container) return p.container->pane();
    if (p.leaf && p.leaf->parent) return p.leaf->parent->pane();
    return nullptr;
}

bool pastThreshold(int fromX, int fromY, const QPoint& now)
{
    return (now - QPoint(fromX, fromY)).manhattanLength() > QApplication::startDragDistance();
}

// Builds and runs the drag of what a view's entry stands for; the pane's icon building is
// stopped meanwhile. False when the entry starts no drag.
bool runViewDrag(QWidget* view, XoClipBoard* bin, const Pick& p, bool copyTimeline)
{
    if (!p.any()) return false;
    if (p.leaf && p.leaf->type != ItemMedia && p.leaf->type != ItemClip && p.leaf->type != ItemEffect) return false;
    // Each way out below calls refreshIcons(true), which starts building again only if the icons
    // are stale, as they are after a pass was stopped here.
    if (bin) bin->tree->stopRefreshing();
    XoDNDObject* obj = XoClipBoard::dragObjectFor(p.container, p.leaf, view);
    if (!obj) {
        if (bin) bin->tree->refreshIcons(true);
        return false;
    }
    auto* drag = new QDrag(view);
    // The drag takes over the data object, so it is not deleted here.
    drag->setMimeData(obj);
    const QPixmap pic = p.container ? p.container->pixmap(0) : p.leaf->icon16;
    if (!pic.isNull()) drag->setPixmap(pic);
    // Only the pile passes copyTimeline: from there a timeline is dragged as a copy, while
    // everything else is offered as a move.
    const bool timeline = p.container && p.container->type == ItemTimeline;
    XoBinStartDrag(drag, copyTimeline && timeline ? Qt::CopyAction : Qt::MoveAction);
    if (bin) bin->tree->refreshIcons(true);
    return true;
}

// The release that a drag and drop took from a view's press, made for the view itself: without
// it the view still thinks the button held, and the next pointer move draws a rubber band.
// Held Ctrl makes the release change no selection (a dragged selection of several stays).
QMouseEvent pressOver(const QMouseEvent* e)
{
    return QMouseEvent(QEvent::MouseButtonRelease, e->position(), e->scenePosition(), e->globalPosition(),
                       Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
}

// The answer of a view to a drag over it or a drop on it: target (null over a leaf: the current
// container), decided by the pane whose tree holds it.
bool answerDrag(QDropEvent* e, XoClipBoard* own, const Pick& under, bool overEmpty, bool drop, XoCBTree* fromTree)
{
    // The return value is true only for a drop that was taken. For a mere move it is false either
    // way, and the answer lies in the event.
    if (!offersBinDrag(e->mimeData())) {
        e->ignore();
        return false;
    }
    XoCBItem* target = nullptr;
    XoClipBoard* pane = nullptr;
    // The tree always answers through its own pane, and its empty space stands for the root. In
    // the other views empty space means the current container, and an entry is answered by the
    // pane that holds it. Over a leaf there is no target, only the leaf.
    if (fromTree) {
        pane = fromTree->bin;
        target = under.container ? under.container : (pane ? pane->root : nullptr);
    } else if (overEmpty) {
        target = own ? own->current() : nullptr;
        pane = target ? target->pane() : nullptr;
    } else if (under.container) {
        target = under.container;
        pane = paneOf(under);
    } else if (under.leaf) {
        pane = paneOf(under);
    }
    if (!pane || (!target && !under.leaf)) {
        e->ignore();
        return false;
    }
    // The formats looked right, but the data may still not decode; then it is refused.
    XoDNDData data;
    if (!XoDNDObject::decode(e, &data)) {
        e->ignore();
        return false;
    }
    // During a move doDrop() is called with true as its last argument and its result only decides
    // the answer shown; the drop itself passes false.
    if (!drop) {
        if (pane->doDrop(target, under.leaf, &data, true))
            e->acceptProposedAction();
        else
            e->ignore();
        return false;
    }
    e->acceptProposedAction();
    // Only a drop on the tree stops the icon thread here, since the drop can change the entries of
    // that tree; an interrupted pass starts again afterwards.
    if (fromTree) fromTree->stopRefreshing();
    const bool taken = pane->doDrop(target, under.leaf, &data, false);
    if (fromTree) fromTree->refreshIcons(true);
    return taken;
}

} // namespace

namespace {
bool startIconDrag(XoCBIcons* view, XoCBIcon_R* at)
{
    return runViewDrag(view, view->bin, pickOf(at ? at->row : nullptr), false);
}
} // namespace

void XoCBTree::mouseMoveEvent(QMouseEvent* e)
{
    QTreeWidget::mouseMoveEvent(e);
    if (!dragArmed) return;
    const QPoint now = e->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    if (!pastThreshold(dragX, dragY, now)) return;
    dragArmed = false;
    auto* item = static_cast<XoCBItem*>(itemAt(QPoint(dragX - horizontalOffset(), dragY - verticalOffset())));
    // Bins and locked folders stay where they are.
    if (!item || item->type == ItemBin || (item->type == ItemFolder && (item->flags & CBF_Locked))) return;
    if (runViewDrag(this, bin, Pick{item, nullptr}, false)) {
        QMouseEvent up = pressOver(e);
        QTreeWidget::mouseReleaseEvent(&up);
    }
}

// Does the base class's work by hand, opening or closing the entry and emitting the signal.
// Calling the base class as well would do both twice. A double click on empty space has a signal
// of its own.
void XoCBTree::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    if (!item) {
        emit signalEmptyDoubleClick();
        return;
    }
    item->setExpanded(!item->isExpanded());
    emit itemDoubleClicked(item, 0);
}

void XoCBTree::dragMoveEvent(QDragMoveEvent* e)
{
    auto* item = static_cast<XoCBItem*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, Pick{item, nullptr}, !item, false, this);
}

void XoCBTree::dropEvent(QDropEvent* e)
{
    auto* item = static_cast<XoCBItem*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, Pick{item, nullptr}, !item, true, this);
}

// Follows the same steps as the icon view: disarm, drag the entry under the press, then give the
// list the release that the drag swallowed.
void XoItemsArea::mouseMoveEvent(QMouseEvent* e)
{
    QTreeWidget::mouseMoveEvent(e);
    if (!dragArmed) return;
    const QPoint now = e->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    if (!pastThreshold(dragX, dragY, now)) return;
    dragArmed = false;
    auto* r = static_cast<XoCBItemRight*>(itemAt(QPoint(dragX - horizontalOffset(), dragY - verticalOffset())));
    if (runViewDrag(this, bin, pickOf(r), false)) {
        renameArmed = false;
        QMouseEvent up = pressOver(e);
        QTreeWidget::mouseReleaseEvent(&up);
    }
}

void XoItemsArea::dragMoveEvent(QDragMoveEvent* e)
{
    auto* r = static_cast<XoCBItemRight*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, pickOf(r), !r, false, nullptr);
}

void XoItemsArea::dropEvent(QDropEvent* e)
{
    auto* r = static_cast<XoCBItemRight*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, pickOf(r), !r, true, nullptr);
}

void XoItemsArea::itemDoubleClicked(QTreeWidgetItem* r)
{
    const Pick p = pickOf(static_cast<XoCBItemRight*>(r));
    if (XoClipBoard* pane = paneOf(p)) pane->doubleClicking(p.container, p.leaf);
}

// The effects pane has no menu. A null entry is the empty area and still gets one, but a row that
// stands for nothing does not. The third argument tells doPopupMenu() the view: 1 for this list, 2
// for the icon view, 3 for the pile.
void XoItemsArea::rightPopupMenu(QTreeWidgetItem* r, const QPoint&, int)
{
    if (!bin || bin->kind == XoPaneEffects) return;
    const Pick p = pickOf(static_cast<XoCBItemRight*>(r));
    if (r && !p.any()) return;
    bin->doPopupMenu(p.container, p.leaf, 1, selectedCount);
}

void XoCBIcons::dragMoveEvent(QDragMoveEvent* e)
{
    auto* at = static_cast<XoCBIcon_R*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, pickOf(at ? at->row : nullptr), !at, false, nullptr);
}

void XoCBIcons::dropEvent(QDropEvent* e)
{
    auto* at = static_cast<XoCBIcon_R*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, pickOf(at ? at->row : nullptr), !at, true, nullptr);
}

void XoCBIcons::itemDoubleClicked(QListWidgetItem* entry)
{
    auto* at = static_cast<XoCBIcon_R*>(entry);
    const Pick p = pickOf(at ? at->row : nullptr);
    if (XoClipBoard* pane = paneOf(p)) pane->doubleClicking(p.container, p.leaf);
}

void XoCBIcons::contextPopup(QListWidgetItem* entry, const QPoint&)
{
    if (!bin || bin->kind == XoPaneEffects) return;
    auto* at = static_cast<XoCBIcon_R*>(entry);
    const Pick p = pickOf(at ? at->row : nullptr);
    if (at && !p.any()) return;
    bin->doPopupMenu(p.container, p.leaf, 2, selectedCount);
}

// The base class gets the moves until the drag begins, and not the one that starts it.
void XoCBPile::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint now = e->position().toPoint();
    if (!dragArmed || !pastThreshold(dragX, dragY, now)) {
        QListWidget::mouseMoveEvent(e);
        return;
    }
    auto* at = static_cast<XoCBPileItem*>(itemAt(QPoint(dragX, dragY)));
    dragArmed = false;
    if (runViewDrag(this, bin, pickOf(at ? at->row : nullptr), true)) {
        QMouseEvent up = pressOver(e);
        QListWidget::mouseReleaseEvent(&up);
    }
}

// Judged as if over empty space, so by the current container. Once let in, dragMoveEvent() decides
// again for the entry under the pointer.
void XoCBPile::dragEnterEvent(QDragEnterEvent* e)
{
    answerDrag(e, bin, Pick{}, true, false, nullptr);
}

void XoCBPile::dragMoveEvent(QDragMoveEvent* e)
{
    auto* at = static_cast<XoCBPileItem*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, pickOf(at ? at->row : nullptr), !at, false, nullptr);
}

void XoCBPile::dropEvent(QDropEvent* e)
{
    if (!offersBinDrag(e->mimeData())) return;
    auto* at = static_cast<XoCBPileItem*>(itemAt(e->position().toPoint()));
    answerDrag(e, bin, pickOf(at ? at->row : nullptr), !at, true, nullptr);
    // New entries are appended when they are made, so the pile is put in order after the drop.
    sortItems(Qt::AscendingOrder);
}

void XoCBPile::itemDoubleClicked(QListWidgetItem* entry)
{
    auto* at = static_cast<XoCBPileItem*>(entry);
    const Pick p = pickOf(at ? at->row : nullptr);
    if (XoClipBoard* pane = paneOf(p)) pane->doubleClicking(p.container, p.leaf);
}

void XoCBPile::contextPopup(QListWidgetItem* entry, const QPoint&)
{
    if (!bin || bin->kind == XoPaneEffects) return;
    auto* at = static_cast<XoCBPileItem*>(entry);
    const Pick p = pickOf(at ? at->row : nullptr);
    if (at && !p.any()) return;
    bin->doPopupMenu(p.container, p.leaf, 3, selectedCount);
}

// ---------------------------------------------------------------------------------------------
// What the real-window tests read of the views

namespace {

// Converts the rectangle from the viewport's coordinates to the view's, so that the frame around
// the viewport is counted in x and y.
QVariantMap rowOf(const QWidget* view, const QWidget* viewport, const QRect& r, const QString& text)
{
    const QPoint at = viewport->mapTo(view, r.topLeft());
    return {{QStringLiteral("text"), text}, {QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()},
            {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
}

} // namespace

// Lists the rows at least partly on screen, from top to bottom. Children of a closed entry are not
// visited.
QVariantList XoCBTree::shownRows() const
{
    QVariantList out;
    const QRect area = viewport()->rect();
    // A std::function, because the walk calls itself by name.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        const QRect r = visualItemRect(i);
        if (r.isValid() && r.intersects(area)) out << rowOf(this, viewport(), r, i->text(0));
        if (i->isExpanded())
            for (int c = 0; c < i->childCount(); ++c) walk(i->child(c));
    };
    for (int t = 0; t < topLevelItemCount(); ++t) walk(topLevelItem(t));
    return out;
}

QVariantList XoCBPile::shownRows() const
{
    QVariantList out;
    const QRect area = viewport()->rect();
    for (int i = 0; i < count(); ++i) {
        const QRect r = visualItemRect(item(i));
        if (!r.isValid() || !r.intersects(area)) continue;
        QVariantMap row = rowOf(this, viewport(), r, entry(i)->text());
        row.insert(QStringLiteral("selected"), item(i)->isSelected());
        out << row;
    }
    return out;
}

QVariantList XoCBIcons::shownCells() const
{
    QVariantList out;
    const QRect area = viewport()->rect();
    for (int i = 0; i < count(); ++i) {
        XoCBIcon_R* e = entry(i);
        const QRect cell = visualItemRect(item(i));
        if (!e || !cell.isValid() || !cell.intersects(area)) continue;
        QRect pic, text;
        XoCBIcon_R::layout(cell, e->pixmapForPaint().size(), &pic, &text);
        QVariantMap c = rowOf(this, viewport(), pic, e->text());
        // True once the leaf's own icon is done; a container always gives false.
        c.insert(QStringLiteral("built"), bool(e->row && e->row->leaf && e->row->leaf->iconDone));
        c.insert(QStringLiteral("selected"), e->isSelected());
        out << c;
    }
    return out;
}

// Lists every leaf row, hidden ones too, in the order of rows_ and not that of the display.
QVariantList XoItemsArea::leafEntries() const
{
    QVariantList out;
    for (XoCBItemRight* r : rows_) {
        if (!r->leaf) continue;
        out << QVariantMap{{QStringLiteral("text"), r->leaf->name},
                           {QStringLiteral("keywords"), QString(r->leaf->keywords)},
                           {QStringLiteral("shown"), r->isVisible()}};
    }
    return out;
}

// Height of what lies above the viewport inside the pile, such as its frame.
int XoCBPile::rowsTop() const { return viewport()->mapTo(this, QPoint(0, 0)).y(); }
