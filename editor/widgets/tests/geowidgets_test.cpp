// The geometry tree, the properties panel and the geometry chooser on small timelines.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "dialogtest.h"
#include "projecttest_util.h"
#include "twchoosegeo.h"
#include "twgeoproperties.h"
#include "twgeotree.h"
#include "twundohook.h"
#include "xoprompter.h"
#include <QSet>

namespace {

std::vector<QString>& holds()
{
    static std::vector<QString> h;
    return h;
}

struct GeoFixture : ::testing::Test {
    vmtest::Recorder obs;
    TwProject* p = nullptr;
    VmTimeline* tl = nullptr;
    void SetUp() override
    {
        vmtest::shapeTypes();
        XoAccessEnter();
        p = new TwProject;
        tl = p->addTimeline(nullptr);
        tl->addTrack(new VmTrack(tl, 1));
        TwUndoHooks h;
        h.hold = [](TwProject*, const QString& name) { holds().push_back(name); };
        TwSetUndoHooks(&h);
        holds().clear();
        obs.log.clear();
    }
    void TearDown() override
    {
        TwSetUndoHooks(nullptr);
        delete p;
        XoAccessLeave();
    }
    TwGeo* vertex(const char* name)
    {
        TwGeo* g = TwGeoVertexCreate();
        g->name = QString::fromLatin1(name);
        tl->geoAdd(g);
        return g;
    }
    TwGeo* group(const char* name, std::initializer_list<TwGeo*> members)
    {
        TwGeo* g = TwGeoGroupCreateEmpty(tl, QString::fromLatin1(name), 0);
        g->name = QString::fromLatin1(name);
        for (TwGeo* m : members) TwGeoGroup::GeoAdd(g, m);
        return g;
    }
    TwGeo* contour(const char* name, std::initializer_list<TwGeo*> vertices)
    {
        TwGeo* c = TwGeoContourCreateEmpty(tl, name, 0);
        c->name = QString::fromLatin1(name);
        for (TwGeo* v : vertices) TwGeoContourVertexAdd(c, v);
        return c;
    }
};

void dump(QTreeWidgetItem* it, QString& out)
{
    out += it->text(0);
    if (it->childCount()) {
        out += "(";
        for (int i = 0; i < it->childCount(); ++i) {
            if (i) out += " ";
            dump(it->child(i), out);
        }
        out += ")";
    }
}

// The tree as text: items in shown order, sub-items in parentheses.
QString dump(TwGeoTree& t)
{
    QString out;
    for (int i = 0; i < t.topLevelItemCount(); ++i) {
        if (i) out += " ";
        dump(t.topLevelItem(i), out);
    }
    return out;
}

TEST_F(GeoFixture, LinkTreeParentsOwnersAndCycles)
{
    TwGeo* a = vertex("a");
    TwGeo* b = vertex("b");
    TwGeo* owner = vertex("owner");
    TwGeo* owned = vertex("owned");
    TwGeo* ownedParent = vertex("ownedParent");
    TwGeo* child = vertex("child");
    TwGeo* x = vertex("x");
    TwGeo* y = vertex("y");
    a->parent = b; // the parent comes later in the chain
    owned->master = owner;
    ownedParent->master = owner;
    child->parent = ownedParent; // an owned geometry shown as the parent of a shown one
    // A damaged file: a link cycle between x and y.
    x->parent = y;
    y->parent = x;
    TwGeoTree tree(nullptr, 1, 0, 1);
    EXPECT_TRUE(tree.header()->isSortIndicatorShown()); // from the start, before any project
    // Keyboard focus for the tree and its viewport; root decoration, no all-columns focus.
    EXPECT_EQ(tree.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(tree.viewport()->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(tree.rootIsDecorated());
    EXPECT_FALSE(tree.allColumnsShowFocus());
    tree.setProject(tl);
    EXPECT_EQ(dump(tree), "b(a) ownedParent(child) owner y(x)");
    EXPECT_EQ(tree.headerItem()->text(0), "Geometries (Link tree)");
    EXPECT_TRUE(tree.header()->isSortIndicatorShown());
    EXPECT_EQ(tree.geometries, 7); // a tree that follows the model recounts over its items
    EXPECT_EQ(tree.selectedGeometries, 0);
    // Switching to the arrangement shown does not rebuild; the other one does.
    QTreeWidgetItem* first = tree.topLevelItem(0);
    tree.linkTreeAction()->trigger();
    EXPECT_EQ(tree.topLevelItem(0), first);
    tree.attachTreeAction()->trigger();
    EXPECT_EQ(tree.attachMode(), 1);
    EXPECT_EQ(tree.headerItem()->text(0), "Geometries (Attach tree)");
    tree.setProject(nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_EQ(tree.geometries, 0);
}

TEST_F(GeoFixture, ATreeNotFollowingTheModelCountsTheWholeChain)
{
    TwGeo* a = vertex("a");
    TwGeo* owner = vertex("owner");
    TwGeo* owned = vertex("owned");
    vertex("b");
    owned->master = owner;
    a->selected = 1;
    owned->selected = 1; // not shown in the link tree, still counted
    for (int attach : {0, 1}) {
        TwGeoTree tree(nullptr, 0, attach, 0);
        tree.setProject(tl);
        EXPECT_EQ(tree.geometries, 4) << attach;
        EXPECT_EQ(tree.selectedGeometries, 2) << attach;
        EXPECT_TRUE(tree.selectedItems().isEmpty()) << attach; // the model's flags are not copied in
    }
}

TEST_F(GeoFixture, AGroupHeldOnlyThroughAnOwnedGeometryIsNotShown)
{
    TwGeo* boss = vertex("boss");
    TwGeo* held = group("held", {});
    TwGeo* ownedHolder = group("ownedHolder", {held});
    ownedHolder->master = boss;
    TwGeoGroup::GeoAdd(held, ownedHolder); // a loop only through an owned geometry
    TwGeoTree tree(nullptr, 0, 1, 0);
    tree.setProject(tl);
    EXPECT_EQ(dump(tree), "boss");
}

TEST_F(GeoFixture, AttachTreeSharedOwnedAndSelfHolding)
{
    TwGeo* v1 = vertex("v1");
    TwGeo* v2 = vertex("v2");
    TwGeo* v3 = vertex("v3");
    TwGeo* kept = vertex("kept");
    kept->master = v1;
    contour("c", {v2, v3});
    group("g", {v1, v2, kept});
    TwGeo* self = group("self", {});
    TwGeoGroup::GeoAdd(self, self); // a damaged group holding itself
    TwGeo* loopA = group("loopA", {});
    TwGeo* loopB = group("loopB", {loopA});
    TwGeoGroup::GeoAdd(loopA, loopB); // two groups holding each other, no root
    TwGeoTree tree(nullptr, 0, 1, 0);
    tree.setProject(tl);
    EXPECT_EQ(dump(tree), "c(v2 v3) g(v1 v2) loopA(loopB) self");
    EXPECT_EQ(tree.geometries, 9);
    // Its menu shows the attach arrangement checked and the link one not.
    {
        std::unique_ptr<QMenu> m(tree.buildMenu());
        EXPECT_TRUE(tree.attachTreeAction()->isChecked());
        EXPECT_FALSE(tree.linkTreeAction()->isChecked());
    }
    // update(1) empties the tree and keeps the timeline; update(0) shows it again.
    tree.update(TwGeoUpdateClear);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    tree.update(TwGeoUpdateAll);
    EXPECT_EQ(dump(tree), "c(v2 v3) g(v1 v2) loopA(loopB) self");
    // update(2) drops the edited geometries with their sub-items and recounts.
    tl->geoFind(QStringLiteral("c"))->edited = 1;
    v1->selected = 1;
    tree.update(TwGeoUpdateEdited);
    EXPECT_EQ(dump(tree), "g(v1 v2) loopA(loopB) self");
    EXPECT_EQ(tree.geometries, 6);
    EXPECT_EQ(tree.selectedGeometries, 1);
}

TEST_F(GeoFixture, SelectionFollowsTheModelBothWays)
{
    TwGeo* a = vertex("a");
    TwGeo* b = vertex("b");
    TwGeo* c = vertex("c");
    b->selected = 1;
    TwGeoTree tree(nullptr, 0, 0, 1);
    EXPECT_EQ(tree.selectionMode(), QAbstractItemView::ExtendedSelection);
    tree.setProject(tl);
    EXPECT_TRUE(geotree_findgeo(&tree, b)->isSelected());
    EXPECT_FALSE(geotree_findgeo(&tree, a)->isSelected());
    EXPECT_EQ(tree.selectedGeometries, 1);
    QSignalSpy sel(&tree, &TwGeoTree::selchanged);
    geotree_findgeo(&tree, c)->setSelected(true);
    EXPECT_EQ(c->selected, 1);
    EXPECT_EQ(tree.selectedGeometries, 2);
    EXPECT_GE(sel.size(), 1);
    tree.update(TwGeoUpdateChanged);
    EXPECT_TRUE(geotree_findgeo(&tree, c)->isSelected());
    // Select All from the menu selects every geometry.
    XoSetPrompter([](const XoPrompt& q) { return int(q.buttons.indexOf("Select &All")); });
    emit tree.customContextMenuRequested(QPoint(-5, -5));
    XoSetPrompter(nullptr);
    EXPECT_EQ(a->selected + b->selected + c->selected, 3);
    EXPECT_EQ(holds().size(), 0u); // selection is no edit

    // A tree that does not follow (the chooser's) changes no flag and offers no Select All.
    TwGeoTree chooser(nullptr, 0, 0, 0);
    chooser.setProject(tl);
    a->selected = 0;
    chooser.setCurrentItem(geotree_findgeo(&chooser, a));
    EXPECT_EQ(a->selected, 0);
    std::unique_ptr<QMenu> m(chooser.buildMenu());
    QStringList entries;
    for (QAction* e : m->actions())
        if (!e->isSeparator()) entries << e->text();
    EXPECT_EQ(entries, (QStringList{"Delete", "&Links tree", "&Attach tree"}));
    EXPECT_TRUE(chooser.linkTreeAction()->isChecked());
    EXPECT_FALSE(chooser.attachTreeAction()->isChecked());
}

struct KeyCatcher : QWidget {
    QList<int> keys;
    void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

TEST_F(GeoFixture, RenameDeleteAndSignals)
{
    TwGeo* a = vertex("a");
    KeyCatcher parent;
    auto* tree = new TwGeoTree(&parent, 0, 0, 0);
    tree->setProject(tl);
    tree->resize(200, 200);
    parent.show();
    QSignalSpy sel(tree, &TwGeoTree::selchanged), clicks(tree, &TwGeoTree::clicked),
        returns(tree, &TwGeoTree::returnPressed);
    // A rename renames the geometry, records one undo point and asks for a re-render.
    geotree_findgeo(tree, a)->setText(0, "renamed");
    EXPECT_EQ(a->name, "renamed");
    EXPECT_EQ(sel.size(), 1);
    EXPECT_EQ(holds(), std::vector<QString>{"Rename geometry"});
    EXPECT_EQ(obs.only("video"), std::vector<std::string>{"video 0 356400"});
    // Delete, by key and by menu, reaches the parent and changes nothing.
    QTest::keyClick(tree, Qt::Key_Delete);
    XoSetPrompter([](const XoPrompt& q) { return int(q.buttons.indexOf("Delete")); });
    emit tree->customContextMenuRequested(QPoint(-5, -5));
    XoSetPrompter(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Delete, Qt::Key_Delete}));
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    // Return on the current item and a click report the geometry.
    tree->setSelected(a);
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(returns.size(), 1);
    EXPECT_EQ(returns[0][0].value<TwGeo*>(), a);
    const QRect r = tree->visualItemRect(geotree_findgeo(tree, a));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].value<TwGeo*>(), a);
    // The menu offers the other arrangement and switches to it.
    XoSetPrompter([](const XoPrompt& q) { return int(q.buttons.indexOf("&Attach tree")); });
    emit tree->customContextMenuRequested(QPoint(-5, -5));
    XoSetPrompter(nullptr);
    EXPECT_EQ(tree->attachMode(), 1);
}

TEST_F(GeoFixture, SignalAndSlotTables)
{
    struct Row {
        const QMetaObject* mo;
        const char* parent;
        QStringList slotList, signalList;
    } rows[] = {
        {&TwGeoTree::staticMetaObject,
         "QTreeWidget",
         {"setLinkMode()", "setAttachMode()", "selectionChanged()", "itemRenamed(QTreeWidgetItem*,int,QString)",
          "itemReturnPressed(QTreeWidgetItem*)", "itemClicked(QTreeWidgetItem*)", "itemDoubleClicked(QTreeWidgetItem*)",
          "menuAboutToShow()", "menu(QTreeWidgetItem*,QPoint,int)"},
         {"clicked(TwGeo*)", "doubleClicked(TwGeo*)", "returnPressed(TwGeo*)", "selchanged()"}},
        {&TwGeoProperties::staticMetaObject,
         "QFrame",
         {"stateChanged_move_x(int)", "stateChanged_move_y(int)", "stateChanged_move_z(int)",
          "stateChanged_rotate_x(int)", "stateChanged_rotate_y(int)", "stateChanged_rotate_z(int)",
          "stateChanged_scale_x(int)", "stateChanged_scale_y(int)", "stateChanged_scale_z(int)"},
         {"inheritanceChanged()"}},
        {&TwChooseGeoDlg::staticMetaObject,
         "QDialog",
         {"ActGeoClicked(TwGeo*)", "ActNoneButton()", "ActOkButton()", "ActCancelButton()"},
         {}},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(r.mo->superClass()->className(), r.parent) << r.mo->className();
        EXPECT_EQ(ownMethods(r.mo, QMetaMethod::Slot), r.slotList) << r.mo->className();
        EXPECT_EQ(ownMethods(r.mo, QMetaMethod::Signal), r.signalList) << r.mo->className();
    }
}

std::vector<int> states(TwGeoProperties& p)
{
    std::vector<int> s(9);
    p.getInheritance(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8]);
    return s;
}

TEST_F(GeoFixture, PropertiesTriStateTable)
{
    TwGeo* a = vertex("a");
    TwGeo* b = vertex("b");
    TwGeoProperties panel(nullptr);
    // The panel asks for at least its size hint in both directions.
    EXPECT_EQ(panel.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(panel.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QSignalSpy changed(&panel, &TwGeoProperties::inheritanceChanged);
    // Before setProject the panel is inert.
    panel.box(0)->click();
    EXPECT_EQ(a->inherit, 0u);
    EXPECT_EQ(changed.size(), 0);

    struct Case {
        uint32_t wa, wb;
        bool selA, selB;
        int edited; // 1: a carries the edited mark, refreshed with kind 2
        std::vector<int> shown;
        const char* name;
        bool enabled;
    } cases[] = {
        {0x400000, 0, true, false, 0, {2, 2, 2, 2, 2, 2, 0, 2, 2}, "a", true},
        {0x20000, 0, true, true, 0, {2, 1, 2, 2, 2, 2, 2, 2, 2}, "<multiselection>", true},
        {0, 0, false, false, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "", false},
        {0x10000, 0, true, false, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "", false},
        {0x10000, 0x1000000, true, true, 1, {2, 2, 2, 2, 2, 2, 2, 2, 0}, "b", true},
    };
    for (const Case& c : cases) {
        a->inherit = c.wa;
        b->inherit = c.wb;
        a->selected = c.selA;
        b->selected = c.selB;
        a->edited = uint8_t(c.edited);
        if (c.edited)
            panel.setProject(tl), panel.update(TwGeoUpdateEdited);
        else
            panel.setProject(tl);
        EXPECT_EQ(states(panel), c.shown) << c.wa << " " << c.wb;
        EXPECT_EQ(panel.nameLabel()->text(), c.name) << c.wa;
        EXPECT_EQ(panel.inheritanceGroup()->isEnabled(), c.enabled) << c.wa;
    }
    a->edited = 0;
    EXPECT_EQ(changed.size(), 0); // refreshes change nothing

    // Differing 0x20000: a click on the no-change box checks it and clears the bit on both.
    a->inherit = 0x20000 | 0x400000;
    b->inherit = 0;
    a->selected = b->selected = 1;
    panel.update(TwGeoUpdateAll);
    ASSERT_EQ(panel.box(1)->checkState(), Qt::PartiallyChecked);
    holds().clear();
    obs.log.clear();
    panel.box(1)->click();
    EXPECT_EQ(panel.box(1)->checkState(), Qt::Checked);
    EXPECT_EQ(a->inherit, 0x400000u);
    EXPECT_EQ(b->inherit, 0u);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(holds(), std::vector<QString>{"Change geometry inheritance"});
    EXPECT_EQ(obs.only("video").size(), 1u);
    // Unchecking sets the bit on every selected geometry; an unchecked box clicked ends checked.
    panel.box(7)->click();
    EXPECT_EQ(a->inherit, 0x400000u | 0x800000u);
    EXPECT_EQ(b->inherit, 0x800000u);
    panel.box(7)->click();
    EXPECT_EQ(panel.box(7)->checkState(), Qt::Checked);
    EXPECT_EQ(a->inherit, 0x400000u);
    EXPECT_EQ(b->inherit, 0u);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(holds().size(), 3u);
    // The same state again changes no geometry: the signal, but no undo point.
    panel.setGeoFlags(0, 0x800000);
    EXPECT_EQ(changed.size(), 4);
    EXPECT_EQ(holds().size(), 3u);
    // Hidden boxes: move z, rotate x, rotate y, scale z.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(panel.box(i)->isVisibleTo(&panel), i != 2 && i != 3 && i != 4 && i != 8) << i;
}

TEST_F(GeoFixture, ChooserWaysOut)
{
    TwGeo* a = vertex("a");
    TwGeo* b = vertex("b");
    TwGeo* owned = vertex("owned");
    owned->master = a;
    struct Case {
        TwGeo* start;
        const char* action; // the button pressed after a possible click on b
        bool clickB;
        TwGeo* result;
        bool okEnabledAtStart;
    } cases[] = {
        {nullptr, "O&k", true, b, false}, {a, "O&k", false, a, true},   {a, "&None", false, nullptr, true},
        {a, "&Cancel", true, a, true},    {a, "escape", true, a, true}, {owned, "O&k", false, owned, true},
    };
    for (const Case& c : cases) {
        TwGeo* target = c.start;
        std::unique_ptr<TwChooseGeoDlg> d(ChooseGeo(nullptr, "Choose", tl, &target, 0));
        EXPECT_EQ(d->okButton()->isEnabled(), c.okEnabledAtStart) << c.action;
        if (c.start && c.start != owned) EXPECT_EQ(d->tree()->currentItem(), geotree_findgeo(d->tree(), c.start));
        const int result = execWith(d.get(), [&] {
            if (c.clickB) {
                const QRect r = d->tree()->visualItemRect(geotree_findgeo(d->tree(), b));
                QTest::mouseClick(d->tree()->viewport(), Qt::LeftButton, {}, r.center());
                EXPECT_TRUE(d->okButton()->isEnabled());
                EXPECT_EQ(target, c.start); // a click does not deliver
            }
            if (QString(c.action) == "escape")
                QTest::keyClick(d.get(), Qt::Key_Escape);
            else
                for (QPushButton* p : d->findChildren<QPushButton*>())
                    if (p->text() == c.action) p->click();
        });
        EXPECT_EQ(result, 0) << c.action;
        EXPECT_EQ(target, c.result) << c.action;
        EXPECT_FALSE(d->isVisible());
    }
    // Return on an item chooses it and keeps the dialog open.
    TwGeo* target = nullptr;
    std::unique_ptr<TwChooseGeoDlg> d(ChooseGeo(nullptr, "Choose", tl, &target, 1));
    d->tree()->setCurrentItem(geotree_findgeo(d->tree(), b));
    QTest::keyClick(d->tree(), Qt::Key_Return);
    EXPECT_EQ(d->current(), b);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(d->objectName(), "TwChooseGeoDlg");
    EXPECT_EQ(d->tree()->attachMode(), 1); // the flag picks the arrangement
    EXPECT_EQ(d->tree()->headerItem()->text(0), "Geometries (Attach tree)");
    std::unique_ptr<TwChooseGeoDlg> linked(ChooseGeo(nullptr, "Choose", tl, &target, 0));
    EXPECT_EQ(linked->tree()->attachMode(), 0);

    // OK without a current geometry neither writes nor closes.
    TwGeo* kept = a;
    std::unique_ptr<TwChooseGeoDlg> empty(ChooseGeo(nullptr, "Choose", tl, &kept, 0));
    emit empty->tree()->clicked(nullptr); // as the tree would report it
    EXPECT_FALSE(empty->okButton()->isEnabled());
    empty->show();
    QMetaObject::invokeMethod(empty.get(), "ActOkButton");
    EXPECT_EQ(kept, a);
    EXPECT_TRUE(empty->isVisible());
}

} // namespace

// The chooser's icon: 16 by 16 in its four colours, framed in dark green all round, with red inside.
TEST_F(GeoFixture, ChooserIconIsFramedAllRound)
{
    TwGeo* target = nullptr;
    std::unique_ptr<TwChooseGeoDlg> d(ChooseGeo(nullptr, "Choose", tl, &target, 0));
    const QImage icon = d->windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(icon.size(), QSize(16, 16));
    const QRgb frame = qRgb(0x00, 0x66, 0x00);
    const QSet<QRgb> colours{qRgb(0xC0, 0xDC, 0xC0), frame, qRgb(0x33, 0x33, 0x66), qRgb(0xCC, 0x00, 0x33)};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(icon.pixel(i, 0), frame) << i;
        EXPECT_EQ(icon.pixel(i, 15), frame) << i;
        EXPECT_EQ(icon.pixel(0, i), frame) << i;
        EXPECT_EQ(icon.pixel(15, i), frame) << i;
    }
    int red = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_TRUE(colours.contains(icon.pixel(x, y) | 0xFF000000u)) << x << "," << y;
            red += icon.pixel(x, y) == qRgb(0xCC, 0x00, 0x33);
        }
    EXPECT_GT(red, 0);
}

// The inheritance group fills four columns row by row: the heads " X", " Y", " Z" over the
// columns, a row name before each row's three boxes; inside margin 8.
TEST_F(GeoFixture, PropertiesInheritanceGrid)
{
    TwGeoProperties panel(nullptr);
    // The panel's own grid keeps 8 pixels all round.
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->contentsMargins(), QMargins(8, 8, 8, 8));
    // Row 0, column 0: the caption, fixed at twice its line height and 4 pixels.
    auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), QStringLiteral("Geometry:"));
    const int line = caption->fontMetrics().height();
    EXPECT_EQ(caption->minimumHeight(), 2 * line + 4);
    EXPECT_EQ(caption->maximumHeight(), 2 * line + 4);
    QGroupBox* group = panel.inheritanceGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), QStringLiteral("Inheritance"));
    auto* cells = qobject_cast<QGridLayout*>(group->layout());
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(cells->columnCount(), 4);
    EXPECT_EQ(cells->rowCount(), 4);
    auto text = [&](int r, int c) {
        QLayoutItem* it = cells->itemAtPosition(r, c);
        auto* l = it ? qobject_cast<QLabel*>(it->widget()) : nullptr;
        return l ? l->text() : QStringLiteral("<none>");
    };
    const QString heads[] = {"", " X", " Y", " Z"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(text(0, c), heads[c]) << c;
    const QString rows[] = {"Move", "Rotate", "Scale"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(text(r + 1, 0), rows[r]) << r;
        for (int c = 0; c < 3; ++c) {
            QLayoutItem* it = cells->itemAtPosition(r + 1, c + 1);
            ASSERT_TRUE(it) << r << "," << c;
            EXPECT_EQ(it->widget(), panel.box(r * 3 + c)) << r << "," << c;
        }
    }
}

// The chooser: 240 by 320, modal; a column of spacing 8 and margin 8 holding the tree and the
// button row: a stretch, "O&k" (the default), 8 pixels, "&None", 8 pixels, "&Cancel", a stretch.
TEST_F(GeoFixture, ChooserLayoutAndButtonRow)
{
    TwGeo* target = nullptr;
    std::unique_ptr<TwChooseGeoDlg> d(ChooseGeo(nullptr, "Choose", tl, &target, 0));
    EXPECT_EQ(d->size(), QSize(240, 320));
    EXPECT_TRUE(d->isModal());
    auto* column = qobject_cast<QVBoxLayout*>(d->layout());
    ASSERT_TRUE(column);
    EXPECT_EQ(column->spacing(), 8);
    EXPECT_EQ(column->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_EQ(column->count(), 2);
    EXPECT_EQ(column->itemAt(0)->widget(), d->tree());
    QLayout* row = column->itemAt(1)->layout();
    ASSERT_TRUE(row);
    QStringList shape;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* it = row->itemAt(i);
        if (auto* b = qobject_cast<QPushButton*>(it->widget()))
            shape << b->text();
        else if (QSpacerItem* s = it->spacerItem())
            shape << (s->expandingDirections() & Qt::Horizontal ? QStringLiteral("stretch")
                                                                 : QString::number(s->sizeHint().width()));
        else
            shape << QStringLiteral("?");
    }
    EXPECT_EQ(shape, (QStringList{"stretch", "O&k", "8", "&None", "8", "&Cancel", "stretch"}));
    EXPECT_TRUE(d->okButton()->isDefault());
}

// Each of the nine boxes changes its own bit only: move x, y, z, rotate x, y, z, scale x, y, z
// are the bits 0x10000 up to 0x1000000. Unchecking sets the bit, checking clears it again (the
// hidden boxes too, set from the program).
TEST_F(GeoFixture, EachBoxChangesItsOwnBit)
{
    TwGeo* a = vertex("a");
    a->selected = 1;
    a->inherit = 0;
    TwGeoProperties panel(nullptr);
    panel.setProject(tl);
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(panel.box(i)->checkState(), Qt::Checked) << i;
        panel.box(i)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(a->inherit, 0x10000u << i) << i;
        panel.box(i)->setCheckState(Qt::Checked);
        EXPECT_EQ(a->inherit, 0u) << i;
    }
}
