/*
 * Shows a timeline's geometries as a tree and carries selection, renames and clicks between the
 * tree and the model. setProject rebuilds the items from the timeline's chain in one of two
 * shapes: geotree_make_up climbs to link parents, geotree_addattachedsons descends through
 * references. Both rely on scratch marks kept in the geometries, which setProject clears first. In
 * a tree that follows the model, update copies the selected flags into the items and syncSelection
 * copies them back. m_ready is 0 during rebuilds and refreshes, so that the signal handlers ignore
 * changes the code makes itself.
 */
#include "twgeotree.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <vector>

#include "tools.h"
#include "twgeo.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xoprompter.h"

QPixmap* geo_other = nullptr;

namespace {

// The tree's scratch marks on the geometries: shown in the tree, and on the path being built
// (the guard that shows a link cycle or a self-holding group once).
constexpr int kInTree = 0;
constexpr int kOnPath = 1;

uint8_t& mark(TwGeo* g, int which) { return g->uiMarks[which]; }

// 16 x 16 in three colours: the outline of a shape with square corner marks.
QPixmap otherIcon()
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(0x66, 0x00, 0x99));
    p.drawEllipse(3, 3, 9, 9);
    p.setPen(Qt::black);
    for (QPoint c : {QPoint(1, 1), QPoint(12, 1), QPoint(1, 12), QPoint(12, 12)}) p.drawRect(c.x(), c.y(), 2, 2);
    p.end();
    return QPixmap::fromImage(img);
}

// Shape types carry no icon of their own (the built-in vertex, contour and group declare none).
const QPixmap* typeIcon(const TwGeo*) { return nullptr; }

// The geometries g refers to from its "geometry" and "Geolist" fields, in field order.
std::vector<TwGeo*> attached(TwGeo* g)
{
    // A geometry referred to from two fields is listed twice. Without a form or data the list is
    // empty, so g has no children in the attach tree.
    std::vector<TwGeo*> out;
    DForm* df = g->form();
    if (!df || !g->data) return out;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        if (fd->dimension <= 0) continue;
        if (fd->type == DF_GEOMETRY) {
            _XoGeoElement* e = df->dataGeoGet(g->data, i, 0);
            if (e && e->geo) out.push_back(reinterpret_cast<TwGeo*>(e->geo));
        } else if (fd->type == DF_GEOLIST) {
            for (_TwGeoListItem* it = TwGeoListHead(df, g->data, i, 0); it; it = it->next)
                if (it->geo) out.push_back(static_cast<TwGeo*>(it->geo));
        }
    }
    return out;
}

// Whether start refers to itself through geometries without an owner.
bool onOwnCycle(TwGeo* start)
{
    // Depth-first search with its own stack. start is left out of seen so that meeting it again is
    // noticed, while seen keeps other cycles from running forever. If A and B refer to each other,
    // the search from A pops B and finds A: true. If C refers to A, the search from C takes A and
    // B once each and ends false.
    std::vector<TwGeo*> stack{start}, seen;
    while (!stack.empty()) {
        TwGeo* g = stack.back();
        stack.pop_back();
        for (TwGeo* s : attached(g)) {
            if (s->master) continue;
            if (s == start) return true;
            if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
            seen.push_back(s);
            stack.push_back(s);
        }
    }
    return false;
}

} // namespace

void TwGeoEdited(VmTimeline* tl, const QString& undoName)
{
    if (!tl) return;
    XoAccessLocker lock;
    for (VmTrack* t = tl->bottom; t; t = t->above) t->beenChanged(0, 0, TW_TIME_END, t->whichOfKind(), 0);
    XoHoldProject(tl->project, undoName);
}

void geotreeitem_init(TwGeoTreeItem* item, TwGeo* g)
{
    const QPixmap* icon = typeIcon(g);
    // Setters can fire itemChanged. For a new item, geo is still null at the icon, and the text
    // set below equals the name, so the tree's handler does not take either for a rename.
    item->setIcon(0, QIcon(icon ? *icon : *geo_other));
    item->geo = g;
    mark(g, kInTree) = 1;
    item->setText(0, g->name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

TwGeoTreeItem::TwGeoTreeItem(TwGeoTreeItem* parent, TwGeo* g) : QTreeWidgetItem(parent) { geotreeitem_init(this, g); }

TwGeoTreeItem::TwGeoTreeItem(QTreeWidget* view, TwGeo* g) : QTreeWidgetItem(view) { geotreeitem_init(this, g); }

// Depth-first, the item before its children. In the attach tree a geometry can have several items;
// the first one met is returned.
TwGeoTreeItem* geotree_findgeoin(TwGeoTree* tree, TwGeoTreeItem* item, TwGeo* g)
{
    (void)tree;
    if (!item) return nullptr;
    if (item->geo == g) return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (auto* f = geotree_findgeoin(tree, static_cast<TwGeoTreeItem*>(item->child(i)), g)) return f;
    return nullptr;
}

TwGeoTreeItem* geotree_findgeo(TwGeoTree* tree, TwGeo* g)
{
    XoAccessLocker lock;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (auto* f = geotree_findgeoin(tree, static_cast<TwGeoTreeItem*>(tree->topLevelItem(i)), g)) return f;
    return nullptr;
}

// Climbs recursively to the topmost missing ancestor and creates items on the way back, so a
// parent item exists before its child. An ancestor is made even if it has an owner, although
// setProject starts no climb from such a geometry. If A and B are each other's parent, the climb
// from A marks A, reaches B, finds A on the path and makes B a top-level item; A then goes below
// B.
TwGeoTreeItem* geotree_make_up(TwGeoTree* tree, TwGeo* g)
{
    if (mark(g, kInTree)) return geotree_findgeo(tree, g);
    TwGeoTreeItem* parentItem = nullptr;
    // A parent already on the path closes a link cycle: g starts a branch of its own.
    if (g->parent && !mark(g->parent, kOnPath)) {
        mark(g, kOnPath) = 1;
        parentItem = geotree_make_up(tree, g->parent);
        mark(g, kOnPath) = 0;
    }
    if (mark(g, kInTree)) return geotree_findgeo(tree, g); // made on the way, through a cycle
    return parentItem ? new TwGeoTreeItem(parentItem, g) : new TwGeoTreeItem(tree, g);
}

TwGeoTree::TwGeoTree(QWidget* parent, int multipleSelection, int attachTree, int followModel)
    : QTreeWidget(parent), m_attachMode(attachTree), m_followModel(followModel)
{
    setObjectName(QStringLiteral("GeoTree"));
    qRegisterMetaType<TwGeo*>("TwGeo*");
    // One pixmap serves all trees. It is made here because a QPixmap needs the application object,
    // and it must exist before the first item, whose setup dereferences it.
    if (!geo_other) geo_other = new QPixmap(otherIcon());
    m_multiple = followModel ? 1 : multipleSelection;
    setSelectionMode(m_multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setColumnCount(1);
    setHeaderLabels({tr("Geometries")});
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(false);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    header()->setSortIndicatorShown(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);

    m_linkAct = new QAction(QStringLiteral("&Links tree"), this);
    m_linkAct->setObjectName(QStringLiteral("actLinkTree"));
    m_linkAct->setStatusTip(QStringLiteral("Show linkage tree"));
    m_linkAct->setShortcut(QKeySequence(Qt::ALT | Qt::Key_L));
    m_linkAct->setCheckable(true);
    m_attachAct = new QAction(QStringLiteral("&Attach tree"), this);
    m_attachAct->setObjectName(QStringLiteral("actAttachTree"));
    m_attachAct->setStatusTip(QStringLiteral("Show link tree"));
    m_attachAct->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
    m_attachAct->setCheckable(true);
    for (QAction* a : {m_linkAct, m_attachAct}) {
        // The shortcuts work only while the focus is in this tree, so two trees in one window do
        // not compete for them. addAction makes them work without the menu.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i, int) { itemClicked(i); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i, int) { itemDoubleClicked(i); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* i, int col) {
        auto* item = static_cast<TwGeoTreeItem*>(i);
        if (m_ready && col == 0 && item->geo && item->text(0) != item->geo->name) itemRenamed(i, col, i->text(0));
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu(itemAt(p), viewport()->mapToGlobal(p), columnAt(p.x())); });
    connect(m_linkAct, &QAction::triggered, this, &TwGeoTree::setLinkMode);
    connect(m_attachAct, &QAction::triggered, this, &TwGeoTree::setAttachMode);
}

TwGeoTree::~TwGeoTree() = default;

// Visits parents before children and siblings in order, hence the reversed pushes. The callback
// returns false when it has deleted its item: Qt deletes the children with it, so they must not be
// pushed. Siblings waiting on the stack stay valid.
template <class F>
void TwGeoTree::visitItems(F f)
{
    std::vector<QTreeWidgetItem*> stack;
    for (int i = topLevelItemCount() - 1; i >= 0; --i) stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* it = stack.back();
        stack.pop_back();
        if (!f(static_cast<TwGeoTreeItem*>(it))) continue; // false: the item is gone
        for (int i = it->childCount() - 1; i >= 0; --i) stack.push_back(it->child(i));
    }
}

// The path mark is set only while g's own branch is built, so a cycle is cut but a shared geometry
// appears under each referrer. If A refers to B and C and both refer to D, D gets two items. If A
// and B refer to each other, B goes below A and the branch ends there.
void TwGeoTree::geotree_addattachedsons(TwGeoTreeItem* item, TwGeo* g)
{
    mark(g, kOnPath) = 1;
    for (TwGeo* s : attached(g)) {
        if (s->master || mark(s, kOnPath)) continue; // owned, or a cycle back up the path
        auto* sub = new TwGeoTreeItem(item, s);
        geotree_addattachedsons(sub, s);
    }
    mark(g, kOnPath) = 0;
}

void TwGeoTree::attachCycles(TwGeo* first)
{
    // Geometries that only a cycle refers to have no root: each such cycle starts at its first
    // geometry in the chain.
    for (TwGeo* g = first; g; g = g->next) {
        // Runs after the roots are built, so kInTree rules out what they already reach. For a
        // cycle of A and B, A becomes the top item with B below it, and B is skipped when the loop
        // gets there. A geometry that merely leads into a cycle fails onOwnCycle.
        if (mark(g, kInTree) || g->master || g->attachRoot || !onOwnCycle(g)) continue;
        auto* item = new TwGeoTreeItem(this, g);
        geotree_addattachedsons(item, g);
    }
}

void TwGeoTree::setProject(VmTimeline* tl)
{
    // geotree_findgeo and update lock again further down, so this relies on XoAccessLocker
    // nesting.
    XoAccessLocker lock;
    // Must come before clear(): in a tree that follows the model, selection changes from emptying
    // it would otherwise be written into the geometries' selected flags.
    m_ready = 0;
    const bool sorting = isSortingEnabled();
    // Sorting stays off during the build so that insertions do not re-sort the tree; switching it
    // back on sorts once.
    setSortingEnabled(false);
    clear();
    m_timeline = tl;
    geometries = selectedGeometries = 0;
    if (!tl) {
        setSortingEnabled(sorting);
        m_ready = 1;
        return;
    }
    // A leftover kInTree would make geotree_make_up search for an item that clear() has removed,
    // so all marks are reset before the first item is made.
    for (TwGeo* g = tl->geoFirst; g; g = g->next) mark(g, kInTree) = mark(g, kOnPath) = 0;
    if (m_attachMode == 0) {
        // These counts take in the whole chain, owned geometries too. In a tree that follows the
        // model, the update call at the end replaces them with counts of items.
        for (TwGeo* g = tl->geoFirst; g; g = g->next) {
            if (g->selected) ++selectedGeometries;
            ++geometries;
            if (!mark(g, kInTree) && !g->master) geotree_make_up(this, g);
        }
        headerItem()->setText(0, QStringLiteral("Geometries (Link tree)"));
    } else {
        tl->geoMarkAttachRoots();
        for (TwGeo* g = tl->geoFirst; g; g = g->next) {
            if (g->attachRoot) {
                auto* item = new TwGeoTreeItem(this, g);
                geotree_addattachedsons(item, g);
            }
            if (g->selected) ++selectedGeometries;
            ++geometries;
        }
        attachCycles(tl->geoFirst);
        headerItem()->setText(0, QStringLiteral("Geometries (Attach tree)"));
    }
    setSortingEnabled(sorting);
    update(TwGeoUpdateSelection);
    m_ready = 1;
}

void TwGeoTree::update(TwGeoTreeUpdate kind)
{
    switch (kind) {
        case TwGeoUpdateClear:
            clear();
            return;
        case TwGeoUpdateEdited: {
            XoAccessLocker lock;
            m_ready = 0;
            geometries = selectedGeometries = 0;
            visitItems([this](TwGeoTreeItem* it) {
                // Reads the mark through the borrowed pointer, so the geometries must still exist
                // at this point. Deleting an item removes its whole branch; only items that are
                // left get counted.
                if (it->geo && it->geo->edited) {
                    delete it;
                    return false;
                }
                if (it->geo && it->geo->selected) ++selectedGeometries;
                ++geometries;
                return true;
            });
            m_ready = 1;
            return;
        }
        case TwGeoUpdateSelection: {
            if (!m_followModel) return;
            XoAccessLocker lock;
            // setProject calls this with m_ready at 0 and has not finished yet, so the old value
            // is restored instead of setting 1.
            const int32_t ready = m_ready;
            m_ready = 0;
            geometries = selectedGeometries = 0;
            visitItems([this](TwGeoTreeItem* it) {
                const bool on = it->geo && it->geo->selected;
                it->setSelected(on);
                if (on) ++selectedGeometries;
                ++geometries;
                return true;
            });
            m_ready = ready;
            return;
        }
        default:
            setProject(m_timeline);
    }
}

void TwGeoTree::syncSelection()
{
    XoAccessLocker lock;
    geometries = selectedGeometries = 0;
    visitItems([this](TwGeoTreeItem* it) {
        if (it->geo) {
            const uint8_t sel = it->isSelected() ? 1 : 0;
            if (it->geo->selected != sel) it->geo->selected = sel;
            if (it->geo->selected) ++selectedGeometries;
        }
        ++geometries;
        return true;
    });
}

void TwGeoTree::setSelected(TwGeo* g)
{
    if (TwGeoTreeItem* it = g ? geotree_findgeo(this, g) : nullptr) setCurrentItem(it);
}

void TwGeoTree::setVisible(TwGeo* g)
{
    if (TwGeoTreeItem* it = g ? geotree_findgeo(this, g) : nullptr) scrollToItem(it);
}

TwGeo* TwGeoTree::selected()
{
    XoAccessLocker lock;
    const QList<QTreeWidgetItem*> sel = selectedItems();
    return sel.isEmpty() ? nullptr : static_cast<TwGeoTreeItem*>(sel.first())->geo;
}

void TwGeoTree::setLinkMode()
{
    // Choosing the mode already shown would otherwise rebuild the tree and lose its expanded
    // branches.
    if (m_attachMode == 0) return;
    m_attachMode = 0;
    setProject(m_timeline);
}

void TwGeoTree::setAttachMode()
{
    if (m_attachMode != 0) return;
    m_attachMode = 1;
    setProject(m_timeline);
}

void TwGeoTree::selectionChanged()
{
    if (!m_ready || !m_followModel) return;
    // The flags are brought up to date before the signal, so that its receivers can read the
    // selection from the model.
    syncSelection();
    emit selchanged();
}

void TwGeoTree::itemClicked(QTreeWidgetItem* i)
{
    if (!i) return;
    XoAccessLocker lock;
    if (m_ready && m_followModel) syncSelection();
    emit clicked(static_cast<TwGeoTreeItem*>(i)->geo);
}

void TwGeoTree::itemDoubleClicked(QTreeWidgetItem* i)
{
    if (!i) return;
    XoAccessLocker lock;
    if (m_ready && m_followModel) syncSelection();
    emit doubleClicked(static_cast<TwGeoTreeItem*>(i)->geo);
}

void TwGeoTree::itemReturnPressed(QTreeWidgetItem* i)
{
    if (!i) return;
    XoAccessLocker lock;
    emit returnPressed(static_cast<TwGeoTreeItem*>(i)->geo);
}

void TwGeoTree::itemRenamed(QTreeWidgetItem* i, int, const QString& text)
{
    if (!i) return;
    TwGeo* g = static_cast<TwGeoTreeItem*>(i)->geo;
    bool renamed = false;
    {
        XoAccessLocker lock;
        // Text equal to the name ends here without an undo point or a signal.
        if (g && g->name != text) {
            g->name = text;
            renamed = true;
        }
    }
    if (!renamed) return;
    // Every other edit of the model ends in one undo point and a re-render; a rename does too.
    TwGeoEdited(m_timeline, tr("Rename geometry"));
    emit selchanged();
}

void TwGeoTree::menuAboutToShow()
{
    m_linkAct->setChecked(m_attachMode == 0);
    m_attachAct->setChecked(m_attachMode > 0);
}

// The menu is a child of the tree, but menu() deletes it after use; a caller that does not keeps
// it alive as long as the tree. The data numbers are the ids that menu() tests.
QMenu* TwGeoTree::buildMenu()
{
    auto* m = new QMenu(this);
    if (m_followModel) m->addAction(tr("Select &All"))->setData(0);
    if (!m->isEmpty()) m->addSeparator();
    m->addAction(tr("Delete"))->setData(9);
    m->addSeparator();
    auto* group = new QActionGroup(m);
    group->setExclusive(true);
    group->addAction(m_linkAct);
    group->addAction(m_attachAct);
    m->addAction(m_linkAct);
    m->addAction(m_attachAct);
    connect(m, &QMenu::aboutToShow, this, &TwGeoTree::menuAboutToShow);
    connect(m, &QObject::destroyed, this, [this] {
        // The actions stay the tree's; only the group goes with the menu.
        m_linkAct->setActionGroup(nullptr);
        m_attachAct->setActionGroup(nullptr);
    });
    menuAboutToShow();
    return m;
}

void TwGeoTree::menu(QTreeWidgetItem*, const QPoint& pt, int)
{
    QMenu* m = buildMenu();
    QList<QAction*> entries;
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = QStringLiteral("Geometries");
    // entries and q.buttons are filled together, so an answer is an index into both. In a tree
    // that follows the model, 0 is Select All, 1 Delete, 2 the link tree and 3 the attach tree;
    // otherwise Delete is 0 and the rest move down too. A dismissed menu gives a null action, for
    // which indexOf returns -1.
    for (QAction* a : m->actions())
        if (!a->isSeparator()) {
            entries << a;
            q.buttons << a->text();
        }
    q.defaultButton = -1; // dismissed unless an entry is chosen
    q.dialog = [&] { return int(entries.indexOf(m->exec(pt))); };
    const int at = XoAsk(q);
    QAction* chosen = at >= 0 && at < entries.size() ? entries[at] : nullptr;
    const int id = chosen ? chosen->data().toInt() : -1;
    const bool link = chosen == m_linkAct, attach = chosen == m_attachAct;
    // What is needed from chosen is read before this, since the Select All and Delete actions die
    // with the menu. Afterwards the pointer is only tested for null.
    delete m;
    if (!chosen) return;
    // The two tree actions carry no data, so their id reads 0 like that of Select All; they have
    // to be tested first.
    if (link)
        setLinkMode();
    else if (attach)
        setAttachMode();
    else if (id == 9)
        QApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
    else if (id == 0)
        selectAll();
}

void TwGeoTree::keyPressEvent(QKeyEvent* e)
{
    QWidget* up = parentWidget();
    if (e->key() == Qt::Key_Delete) {
        if (up) QApplication::sendEvent(up, e);
        return;
    }
    // During a rename, Return belongs to the item editor and is not reported as a press on the
    // item.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState && currentItem()) {
        itemReturnPressed(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(e);
    if (!e->isAccepted() && up) QApplication::sendEvent(up, e);
}
