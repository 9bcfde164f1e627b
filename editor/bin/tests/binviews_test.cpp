// The bin's views (rows and their twins, the keyword filter, time columns, selection, renaming,
// the icon order and animation, drags armed, the icon thread's start and stop), the information
// panel and the window's tabs, settings and help keys.
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSplitter>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include "bintest.h"
#include "twclip.h"
#include "twdragplace.h"
#include "xobinpics.h"
#include "xoconfig.h"
#include "xopic.h"
#include "xoshellsvc.h"
#include "xotabwindow.h"

using namespace bintest;

namespace {

struct Views : ::testing::Test {
    World w;
    Prompts prompts;
    XoClipBoard* pane() { return w.pane(); }
    void show()
    {
        w.window->resize(900, 600);
        w.window->tabs->setCurrentWidget(pane()); // the first tab added, the search tab, is current
        w.window->show();
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    }
};

QStringList pileTexts(XoCBPile* p)
{
    QStringList out;
    for (int i = 0; i < p->count(); ++i) out << p->entry(i)->text();
    return out;
}

QStringList iconTexts(XoCBIcons* v)
{
    QStringList out;
    for (int i = 0; i < v->count(); ++i) out << v->entry(i)->text();
    return out;
}

int visibleRows(XoItemsArea* a)
{
    int n = 0;
    for (int i = 0; i < a->topLevelItemCount(); ++i) n += !a->row(i)->isHidden();
    return n;
}

// A complete movie of 15 frames of 4 x 3 pixels, frame k filled with blue k.
void completeMovie(XoCBLeaf* l, bool twoInputs)
{
    l->movie = new XoSmallMovie;
    for (int k = 0; k < XoSmallMovie::kFrames; ++k) {
        t_XoPic* p = XoPicCreate(4, 3, 32);
        for (int i = 0; i < 12; ++i) p->pix32[i] = _color_t{uint8_t(10 * k), 0, 0, 255};
        l->movie->frames[k] = p;
    }
    l->movie->frameCount = XoSmallMovie::kFrames;
    l->movie->complete = 1;
    l->movie->twoInputs = twoInputs;
}

} // namespace

// ---- rows and twins ----

TEST_F(Views, RowsShowExactlyTheOpenContainer)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* empty = p->addItem("F/Empty", ItemFolder, 0, nullptr);
    p->addItem("F/Sub", ItemBin, 0, nullptr);
    XoCBLeaf* b = new XoCBLeaf(f, ItemMedia, 0, media("/b.avi"));
    b->setName("beta");
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    a->setName("alpha");
    EXPECT_EQ(visibleRows(p->itemsArea), 0); // rows are made hidden, without twins
    EXPECT_EQ(a->areaRow->iconTwin, nullptr);
    p->itemsArea->setContainer(f);
    EXPECT_EQ(visibleRows(p->itemsArea), 4);
    // The pile lists the rows in the order they became visible, which is the list's sorted order
    // (column 0, ascending); the icon view sorts containers first, each group in the locale's order.
    EXPECT_EQ(pileTexts(p->pile), QStringList({"Empty", "Sub", "alpha", "beta"}));
    EXPECT_EQ(iconTexts(p->icons), QStringList({"Empty", "Sub", "alpha", "beta"}));
    EXPECT_EQ(a->areaRow->iconTwin->row, a->areaRow);
    EXPECT_EQ(key(p->icons->entry(0)->pixmap()), key(XoBinPics().bigIconFolder));
    p->itemsArea->setContainer(empty);
    EXPECT_EQ(visibleRows(p->itemsArea), 0);
    EXPECT_EQ(p->pile->count(), 0);
    EXPECT_EQ(p->icons->count(), 0);
    EXPECT_EQ(a->areaRow->pileTwin, nullptr);
    // Deleting a shown leaf takes its twins along.
    p->itemsArea->setContainer(f);
    delete a;
    EXPECT_EQ(pileTexts(p->pile), QStringList({"Empty", "Sub", "beta"}));
    EXPECT_EQ(p->icons->count(), 3);
    // A row shown later is appended at the end of the pile.
    XoCBLeaf* c = new XoCBLeaf(f, ItemMedia, 0, media("/c.avi"));
    c->setName("a0");
    c->areaRow->setVisible(true);
    EXPECT_EQ(pileTexts(p->pile), QStringList({"Empty", "Sub", "beta", "a0"}));
    EXPECT_EQ(p->icons->count(), 4);
}

// The icon view puts containers before leaves whatever their names; each group in name order.
TEST_F(Views, IconsPutContainersFirstWhateverTheirNames)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->addItem("F/zeta", ItemFolder, 0, nullptr);
    p->addItem("F/mid", ItemBin, 0, nullptr);
    for (const char* n : {"omega", "alpha"}) {
        XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/x.avi"));
        l->setName(n);
    }
    p->itemsArea->setContainer(f);
    EXPECT_EQ(pileTexts(p->pile), QStringList({"alpha", "mid", "omega", "zeta"})); // the list's order
    EXPECT_EQ(iconTexts(p->icons), QStringList({"mid", "zeta", "alpha", "omega"}));
    // Already in order: the check finds nothing to sort.
    p->icons->updateWindow();
    EXPECT_EQ(iconTexts(p->icons), QStringList({"mid", "zeta", "alpha", "omega"}));
    // A container shown later, named after every leaf, goes among the containers.
    XoCBItem* late = p->addItem("F/zz", ItemFolder, 0, nullptr);
    late->areaRow->setVisible(true);
    p->icons->updateWindow();
    EXPECT_EQ(iconTexts(p->icons), QStringList({"mid", "zeta", "zz", "alpha", "omega"}));
    // A leaf named before every container stays after them.
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/x.avi"));
    a->setName("a");
    a->areaRow->setVisible(true);
    p->icons->updateWindow();
    EXPECT_EQ(iconTexts(p->icons), QStringList({"mid", "zeta", "zz", "a", "alpha", "omega"}));
}

// Every change of the shown entries ends with an ascending sort of the icon view, also when each
// neighbour stands in the wrong order.
TEST_F(Views, IconsSortedWhenEveryNeighbourIsOutOfOrder)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* b = new XoCBLeaf(f, ItemMedia, 0, media("/b.avi"));
    b->setName("beta");
    p->itemsArea->setContainer(f);
    ASSERT_EQ(iconTexts(p->icons), QStringList({"beta"}));
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    a->setName("alpha");
    a->areaRow->setVisible(true);
    p->icons->updateWindow();
    EXPECT_EQ(iconTexts(p->icons), QStringList({"alpha", "beta"}));
    // Three in falling order.
    XoCBItem* g = p->addItem("G", ItemFolder, 0, nullptr);
    p->itemsArea->setContainer(g);
    for (const char* n : {"gamma", "beta", "alpha"}) {
        XoCBLeaf* l = new XoCBLeaf(g, ItemMedia, 0, media("/x.avi"));
        l->setName(n);
        l->areaRow->setVisible(true);
    }
    p->icons->updateWindow();
    EXPECT_EQ(iconTexts(p->icons), QStringList({"alpha", "beta", "gamma"}));
}

// The search pane's result views as built: the icon view hidden, the list view shown with single
// selection, the detailed view hidden with the project pane's seven columns in the same order,
// the focus drawn across the whole row and the sort indicator shown.
TEST_F(Views, SearchPaneResultViewsAsBuilt)
{
    XoSearchBoard* s = w.window->searchTab;
    ASSERT_NE(s, nullptr);
    XoItemsArea* a = s->itemsArea;
    QStringList headers;
    for (int i = 0; i < a->columnCount(); ++i) headers << a->headerItem()->text(i);
    EXPECT_EQ(headers, QStringList({"Name", "Type", "Mark-In", "Mark-Out", "Duration", "Ref", "Comments"}));
    EXPECT_TRUE(a->allColumnsShowFocus());
    EXPECT_TRUE(a->header()->isSortIndicatorShown());
    EXPECT_TRUE(a->isHidden());
    EXPECT_TRUE(s->icons->isHidden());
    EXPECT_FALSE(s->pile->isHidden());
    EXPECT_EQ(s->pile->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(Views, TypeTextsOfRows)
{
    XoClipBoard* p = pane();
    struct Row {
        XoCBItemType type;
        const char* text;
    } rows[] = {{ItemBin, "Bin"},           {ItemFolder, "Folder"},      {ItemProject, "Project"},
                {ItemTimeline, "Timeline"}, {ItemNetBin, "Network Bin"}, {ItemRemoteFolder, "Remote Folder"}};
    for (const Row& r : rows) {
        auto* c = new XoCBItem(p->root, r.type, 0);
        EXPECT_EQ(c->areaRow->text(1), r.text);
        EXPECT_EQ(c->searchRow->text(1), r.text);
        delete c;
    }
}

// Both panes as built: the tree one untitled column without header or root decoration, its focus
// on the first column only; the detailed list's columns by pane, its focus across the whole row,
// its sort indicator and background; only single selection in the effects pane's three views.
TEST_F(Views, PanesTreeAndDetailedListAsBuilt)
{
    const QStringList project{"Name", "Type", "Mark-In", "Mark-Out", "Duration", "Ref", "Comments"};
    const struct {
        XoClipBoard* p;
        const char* tree;
        const char* root;
        QStringList headers;
    } panes[] = {
        {w.window->projectTab, "project_tree", "Project", project},
        {w.window->effectsTab, "effects_tree", "Effects", {"Name", "Type"}},
    };
    for (const auto& c : panes) {
        SCOPED_TRACE(c.tree);
        ASSERT_NE(c.p, nullptr);
        XoCBTree* t = c.p->tree;
        EXPECT_EQ(t->objectName(), c.tree);
        EXPECT_EQ(t->columnCount(), 1);
        EXPECT_EQ(t->headerItem()->text(0), "");
        EXPECT_TRUE(t->isHeaderHidden());
        EXPECT_FALSE(t->rootIsDecorated());
        EXPECT_FALSE(t->allColumnsShowFocus());
        EXPECT_TRUE(t->header()->isSortIndicatorShown());
        ASSERT_NE(c.p->root, nullptr);
        EXPECT_EQ(c.p->root->type, ItemRoot);
        EXPECT_EQ(c.p->root->text(0), c.root);
        EXPECT_TRUE(c.p->root->isExpanded());
        XoItemsArea* a = c.p->itemsArea;
        QStringList headers;
        for (int i = 0; i < a->columnCount(); ++i) headers << a->headerItem()->text(i);
        EXPECT_EQ(headers, c.headers);
        EXPECT_TRUE(a->allColumnsShowFocus());
        EXPECT_TRUE(a->header()->isSortIndicatorShown());
        EXPECT_EQ(a->palette().color(QPalette::Base), QColor(240, 250, 245));
        const bool fx = c.p == w.window->effectsTab;
        for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(c.p->icons), static_cast<QAbstractItemView*>(c.p->pile),
                                     static_cast<QAbstractItemView*>(a)})
            EXPECT_EQ(v->selectionMode() == QAbstractItemView::SingleSelection, fx) << v->metaObject()->className();
    }
    EXPECT_EQ(std::vector<int>({LICOL_INPOINT, LICOL_OUTPOINT, LICOL_DURATION, LICOL_REF, LICOL_COMMENTS}),
              std::vector<int>({2, 3, 4, 5, 6}));
}


TEST_F(Views, TimeColumns)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    struct Row {
        std::vector<unsigned> kinds;
        double rate, start, end, t0, t2;
        const char *in, *out, *duration;
    } rows[] = {
        // in = out: the cells stay empty
        {{1}, 25, 0, 0, 0, 0, "", "", ""},
        {{1}, 25, 0, 10, 3, 3, "", "", ""},
        // no marks yet: the whole file
        {{1, 2}, 25, 0, 2, 0, 0, " 00:00:00:00", " 00:00:02:00", " 00:00:02:00"},
        // without a video stream: 25 frames per second
        {{2}, 0, 0, 9, 1.5, 3, " 00:00:01:12", " 00:00:03:00", " 00:00:01:12"},
        {{1}, 30, 0, 9, 1.5, 3, " 00:00:01:15", " 00:00:03:00", " 00:00:01:15"},
    };
    for (const Row& r : rows) {
        t_TwMedia* m = media("/t.avi", r.kinds, r.end, r.rate);
        m->start = r.start;
        m->t0 = r.t0;
        m->t2 = r.t2;
        auto* l = new XoCBLeaf(f, ItemMedia, 0, m);
        EXPECT_EQ(l->areaRow->text(LICOL_INPOINT), r.in) << r.t0 << " " << r.rate;
        EXPECT_EQ(l->areaRow->text(LICOL_OUTPOINT), r.out);
        EXPECT_EQ(l->areaRow->text(LICOL_DURATION), r.duration);
        EXPECT_EQ(l->areaRow->text(LICOL_REF), "");
        delete l;
    }
}

TEST_F(Views, KeywordFilterOfTheSearchPane)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/video/Holiday 2004.avi"));
    a->setName("Holiday");
    a->initKW(false);
    XoCBLeaf* b = new XoCBLeaf(f, ItemMedia, 0, media("/music/song.wav", {2}));
    b->setName("Song of 2004");
    b->initKW(false);
    XoItemsArea* s = w.window->searchTab->itemsArea;
    s->remake(XoString("holiday video"));
    EXPECT_FALSE(a->searchRow->isHidden());
    EXPECT_TRUE(b->searchRow->isHidden());
    EXPECT_TRUE(f->searchRow->isHidden()); // containers are never found
    s->remake(XoString("2004"));
    EXPECT_EQ(visibleRows(s), 2);
    s->remake(XoString("song audio")); // by keywords (the name has "Song" only)
    EXPECT_EQ(visibleRows(s), 1);
    EXPECT_FALSE(b->searchRow->isHidden());
}

// ---- selection ----

TEST_F(Views, SelectionMarksLeavesAndTellsThePanel)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* sub = p->addItem("F/Sub", ItemFolder, 0, nullptr);
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    a->setName("a");
    XoCBLeaf* b = new XoCBLeaf(f, ItemMedia, 0, media("/b.avi"));
    b->setName("b");
    p->setCurrent(f);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(p->pile), static_cast<QAbstractItemView*>(p->icons),
                                    static_cast<QAbstractItemView*>(p->itemsArea)}) {
        view->clearSelection();
        auto select = [&](XoCBItemRight* r) {
            if (view == p->pile) r->pileTwin->setSelected(true);
            if (view == p->icons) r->iconTwin->setSelected(true);
            if (view == p->itemsArea) r->setSelected(true);
        };
        select(a->areaRow);
        EXPECT_TRUE(a->flags & CBF_Selected);
        EXPECT_FALSE(b->flags & CBF_Selected);
        EXPECT_EQ(p->info->leaf, a);
        select(b->areaRow);
        EXPECT_TRUE(b->flags & CBF_Selected);
        EXPECT_EQ(p->info->text(), "2 items selected");
        view->clearSelection();
        EXPECT_EQ(p->info->text(), "No items selected");
        EXPECT_FALSE(a->flags & CBF_Selected);
        select(sub->areaRow);
        EXPECT_EQ(p->info->container, sub);
        EXPECT_FALSE(a->flags & CBF_Selected);
        view->clearSelection();
    }
}

TEST_F(Views, RightPressKeepsASelectionOfSeveral)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    for (const char* n : {"a", "b", "c"}) (new XoCBLeaf(f, ItemMedia, 0, media("/x.avi")))->setName(n);
    p->setCurrent(f);
    for (XoTWViewMode mode : {XoViewList, XoViewIcons}) {
        p->setViewMode(mode);
        QListWidget* v = mode == XoViewList ? static_cast<QListWidget*>(p->pile) : static_cast<QListWidget*>(p->icons);
        QApplication::processEvents();
        v->item(0)->setSelected(true);
        v->item(1)->setSelected(true);
        const QPoint at = v->visualItemRect(v->item(2)).center();
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(v->viewport(), Qt::RightButton, {}, at);
        EXPECT_EQ(v->selectedItems().size(), 2) << mode;
        v->clearSelection();
        v->item(0)->setSelected(true);
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(v->viewport(), Qt::RightButton, {}, at);
        EXPECT_EQ(v->selectedItems().size(), 1) << mode; // handled as usual
        EXPECT_TRUE(v->item(2)->isSelected()) << mode;
        // A left press on an entry arms a drag; the release disarms it.
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(mode == XoViewList ? p->pile->dragArmed : p->icons->dragArmed);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(mode == XoViewList ? p->pile->dragArmed : p->icons->dragArmed);
    }
}

// A click on an entry may rename it only when it is the one entry selected and no key is held.
TEST(BinRules, ASlowSecondClickRenamesOnlyTheOneSelectedEntry)
{
    const struct {
        int selected;
        bool onSelected;
        Qt::KeyboardModifiers modifiers;
        bool renames;
    } cases[] = {
        {1, true, Qt::NoModifier, true},        // the one selected entry
        {2, true, Qt::NoModifier, false},       // inside a multiple selection: narrows it
        {1, false, Qt::NoModifier, false},      // another entry: selects it
        {0, false, Qt::NoModifier, false},      // nothing selected
        {1, true, Qt::ControlModifier, false},  // Ctrl: toggles the selection
        {1, true, Qt::ShiftModifier, false},    // Shift: extends it
    };
    for (const auto& c : cases)
        EXPECT_EQ(XoBinClickRenames(c.selected, c.onSelected, c.modifiers), c.renames)
            << c.selected << " " << c.onSelected << " " << int(c.modifiers);
}

// In the icon view and the detailed list, a plain click inside a selection of several leaves
// the others unselected and starts no rename; the same click on the one selected entry does.
TEST_F(Views, AClickInASelectionOfSeveralNarrowsItWithoutRenaming)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    for (const char* n : {"a", "b", "c"}) (new XoCBLeaf(f, ItemMedia, 0, media("/x.avi")))->setName(n);
    p->setCurrent(f);
    for (XoTWViewMode mode : {XoViewIcons, XoViewDetailed}) {
        SCOPED_TRACE(int(mode));
        p->setViewMode(mode);
        QApplication::processEvents();
        QAbstractItemView* v = mode == XoViewIcons ? static_cast<QAbstractItemView*>(p->icons)
                                                   : static_cast<QAbstractItemView*>(p->itemsArea);
        auto armed = [&] { return mode == XoViewIcons ? p->icons->renameArmed : p->itemsArea->renameArmed; };
        const QModelIndex first = v->model()->index(0, 0), second = v->model()->index(1, 0);
        v->selectionModel()->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        v->selectionModel()->select(second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QPoint at = v->visualRect(first).center();
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(armed());
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(v->selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(v->selectionModel()->isRowSelected(0, QModelIndex()));
        // The one selected entry, clicked again: it is renamed once the click proves single.
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(armed());
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, at);
        auto editor = [&] {
            for (QLineEdit* e : v->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible()) return e;
            return static_cast<QLineEdit*>(nullptr);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor() != nullptr; }, 5000));
        if (QLineEdit* e = editor()) EXPECT_EQ(e->text(), "a");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QApplication::processEvents();
    }
}

// The list view hands a release to its base class before it disarms the drag: a click on one of
// several selected entries leaves that entry alone selected.
TEST_F(Views, AClickInTheListViewNarrowsASelectionOfSeveral)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    for (const char* n : {"a", "b", "c"}) (new XoCBLeaf(f, ItemMedia, 0, media("/x.avi")))->setName(n);
    p->setCurrent(f);
    p->setViewMode(XoViewList);
    QApplication::processEvents();
    XoCBPile* v = p->pile;
    ASSERT_EQ(v->count(), 3);
    v->item(0)->setSelected(true);
    v->item(1)->setSelected(true);
    const QPoint at = v->visualItemRect(v->item(0)).center();
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(v->dragArmed);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(v->dragArmed);
    EXPECT_EQ(v->selectedItems().size(), 1);
    EXPECT_TRUE(v->item(0)->isSelected());
}

// Each entry of the list view is as wide as its name: a long name is not cut to the first one's.
TEST_F(Views, ListEntriesAreAsWideAsTheirNames)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    const QString longName = QStringLiteral("Deinterlace by field blending");
    for (const QString& n : {QStringLiteral("Blur"), longName})
        (new XoCBLeaf(f, ItemMedia, 0, media("/x.avi")))->setName(n);
    p->setCurrent(f);
    p->setViewMode(XoViewList);
    QApplication::processEvents();
    for (int i = 0; i < p->pile->count(); ++i) {
        QListWidgetItem* e = p->pile->item(i);
        EXPECT_EQ(p->pile->visualItemRect(e).height(), 18) << e->text().toStdString();
        EXPECT_GE(p->pile->visualItemRect(e).width(), p->pile->fontMetrics().horizontalAdvance(e->text()))
            << e->text().toStdString();
    }
    // The detailed list gives the name column the width of its longest name.
    p->setViewMode(XoViewDetailed);
    QApplication::processEvents();
    EXPECT_GE(p->itemsArea->columnWidth(0), p->itemsArea->fontMetrics().horizontalAdvance(longName));
}

TEST_F(Views, PressOnTheTreeDecorationNeverArmsADrag)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->addItem("F/G", ItemFolder, 0, nullptr);
    p->tree->expandAll();
    QApplication::processEvents();
    const QRect r = p->tree->visualItemRect(f);
    QTest::mousePress(p->tree->viewport(), Qt::LeftButton, {}, QPoint(2, r.center().y()));
    EXPECT_FALSE(p->tree->dragArmed);
    QTest::mouseRelease(p->tree->viewport(), Qt::LeftButton, {}, QPoint(2, r.center().y()));
    QTest::mousePress(p->tree->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 4, r.center().y()));
    EXPECT_TRUE(p->tree->dragArmed);
    QTest::mouseRelease(p->tree->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 4, r.center().y()));
    EXPECT_FALSE(p->tree->dragArmed);
}

// The detailed view arms a drag like the tree: a left press on an entry, not on its open and close
// decoration, not on the empty space below the entries, not with another button.
TEST_F(Views, DetailedViewArmsADragOnlyOnAnEntry)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->addItem("F/G", ItemFolder, 0, nullptr);
    (new XoCBLeaf(f, ItemMedia, 0, media("/x.avi")))->setName("a");
    p->setCurrent(f);
    p->setViewMode(XoViewDetailed);
    QApplication::processEvents();
    QTreeWidget* v = p->itemsArea;
    ASSERT_GE(v->topLevelItemCount(), 2);
    QWidget* port = v->viewport();
    const int c0 = v->header()->sectionViewportPosition(v->header()->logicalIndex(0));
    for (int i = 0; i < v->topLevelItemCount(); ++i) {
        const QRect r = v->visualItemRect(v->topLevelItem(i));
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(c0, r.center().y()));
        EXPECT_FALSE(p->itemsArea->dragArmed) << i;
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(c0, r.center().y()));
        const QPoint on(c0 + v->columnWidth(0) / 2, r.center().y());
        QTest::mousePress(port, Qt::RightButton, {}, on);
        EXPECT_FALSE(p->itemsArea->dragArmed) << i;
        QTest::mouseRelease(port, Qt::RightButton, {}, on);
        QTest::mousePress(port, Qt::LeftButton, {}, on);
        EXPECT_TRUE(p->itemsArea->dragArmed) << i;
        QTest::mouseRelease(port, Qt::LeftButton, {}, on);
        EXPECT_FALSE(p->itemsArea->dragArmed) << i;
    }
    const QRect last = v->visualItemRect(v->topLevelItem(v->topLevelItemCount() - 1));
    const QPoint below(c0 + v->columnWidth(0) / 2, last.bottom() + 8);
    ASSERT_LT(below.y(), port->height());
    ASSERT_EQ(v->itemAt(below), nullptr);
    QTest::mousePress(port, Qt::LeftButton, {}, below);
    EXPECT_FALSE(p->itemsArea->dragArmed);
    QTest::mouseRelease(port, Qt::LeftButton, {}, below);
}

// ---- renaming ----

TEST_F(Views, RenamesReachEveryViewAndThePanel)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* sub = p->addItem("F/Sub", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("old");
    p->setCurrent(f);
    p->setViewMode(XoViewList);
    w.window->searchTab->itemsArea->remake(XoString(""));
    p->info->setLeaf(l, false);
    XoCBPileItem* e = l->areaRow->pileTwin;
    ASSERT_NE(e, nullptr);
    p->pile->setFocus();
    // Escape keeps the name.
    e->startRename();
    EXPECT_TRUE(p->pile->renameBox->isVisible());
    EXPECT_EQ(p->pile->renameBox->text(), "old");
    // Laid exactly over the entry, its text all selected.
    const QRect entryRect = p->pile->visualItemRect(e);
    EXPECT_EQ(p->pile->renameBox->geometry(),
              QRect(p->pile->viewport()->mapTo(p->pile, entryRect.topLeft()), entryRect.size()));
    EXPECT_EQ(p->pile->renameBox->selectedText(), "old");
    QTest::keyClick(p->pile->renameBox, Qt::Key_Escape);
    EXPECT_FALSE(p->pile->renameBox->isVisible());
    EXPECT_EQ(l->name, "old");
    // Return renames the leaf in all views and renews the panel.
    e->startRename();
    p->pile->renameBox->setText("new");
    QTest::keyClick(p->pile->renameBox, Qt::Key_Return);
    EXPECT_FALSE(p->pile->renameBox->isVisible());
    EXPECT_EQ(l->name, "new");
    EXPECT_EQ(l->areaRow->text(0), "new");
    EXPECT_EQ(l->areaRow->iconTwin->text(), "new");
    EXPECT_EQ(l->searchRow->text(0), "new");
    EXPECT_EQ(l->searchRow->pileTwin->text(), "new");
    EXPECT_TRUE(p->info->text().contains("a.avi"));
    // The detailed list and the icon view hand their texts to the model the same way.
    p->info->setItem(sub);
    p->itemsArea->itemHasBeenRenamed(sub->areaRow, 0, "Renamed");
    EXPECT_EQ(sub->text(0), "Renamed");
    EXPECT_EQ(sub->searchRow->text(0), "Renamed");
    EXPECT_EQ(p->info->text(), "Folder <b>Renamed</b>");
    p->icons->itemHasBeenRenamed(l->areaRow->iconTwin, "third");
    EXPECT_EQ(l->areaRow->pileTwin->text(), "third");
    EXPECT_EQ(p->info->container, sub); // the panel shows another item: it keeps it
    EXPECT_EQ(p->info->text(), "Folder <b>Renamed</b>");
    // A rename typed in the tree reaches the rows too.
    sub->setData(0, Qt::EditRole, QStringLiteral("Typed"));
    EXPECT_EQ(sub->areaRow->pileTwin->text(), "Typed");
    emit p->tree->itemRenamed(sub, 0); // the edit committed: the panel shows the item again
    EXPECT_EQ(p->info->text(), "Folder <b>Typed</b>");
}

// Renaming from the menu starts in the view asked for, and only where the object has a row there.
TEST_F(Views, RenameStartsOnlyWhereTheObjectHasItsRow)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("old");
    p->setCurrent(f);
    p->setViewMode(XoViewList);
    for (int view = 0; view < 5; ++view) EXPECT_FALSE(p->startRename(nullptr, nullptr, view)) << view;
    EXPECT_FALSE(p->startRename(nullptr, l, 4));
    ASSERT_NE(l->areaRow->pileTwin, nullptr);
    p->pile->setFocus();
    EXPECT_TRUE(p->startRename(nullptr, l, 3));
    EXPECT_TRUE(p->pile->renameBox->isVisible());
    EXPECT_EQ(p->pile->renameBox->text(), "old");
    QTest::keyClick(p->pile->renameBox, Qt::Key_Escape);
    EXPECT_EQ(l->name, "old");
    // The tree and the detailed list open their own editor on the name column.
    EXPECT_TRUE(p->startRename(f, nullptr, 0));
    auto* inTree = qobject_cast<QLineEdit*>(p->tree->itemWidget(f, 0));
    ASSERT_NE(inTree, nullptr);
    EXPECT_EQ(inTree->text(), "F");
    QTest::keyClick(inTree, Qt::Key_Escape);
    EXPECT_EQ(f->text(0), "F");
    p->setViewMode(XoViewDetailed);
    EXPECT_TRUE(p->startRename(nullptr, l, 1));
    auto* inList = qobject_cast<QLineEdit*>(p->itemsArea->itemWidget(l->areaRow, 0));
    ASSERT_NE(inList, nullptr);
    EXPECT_EQ(inList->text(), "old");
    EXPECT_EQ(p->itemsArea->itemWidget(l->areaRow, 1), nullptr);
    QTest::keyClick(inList, Qt::Key_Escape);
    EXPECT_EQ(l->name, "old");
}

// Renaming from the menu turns renaming on before it opens the editor: a bin-file item is made
// without it, and a leaf of a linked bin is locked against it.
TEST_F(Views, RenameFromTheMenuOpensANameMadeWithoutRenaming)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* inTree = p->addItem("Tree bin", ItemBin, 0, nullptr);
    XoCBItem* inList = p->addItem("F/List bin", ItemBin, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, CBF_Locked, media("/a.avi"));
    l->setName("locked");
    p->setViewMode(XoViewDetailed);
    const struct {
        XoCBItem* item;
        XoCBLeaf* leaf;
        int view;
        QTreeWidget* in;
        QTreeWidgetItem* row;
        QString name;
    } rows[] = {
        {inTree, nullptr, 0, p->tree, inTree, "Tree bin"},
        {inList, nullptr, 1, p->itemsArea, inList->areaRow, "List bin"},
        {nullptr, l, 1, p->itemsArea, l->areaRow, "locked"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        p->setCurrent(f); // a rename in the tree makes its item current
        ASSERT_NE(r.row, nullptr);
        EXPECT_FALSE(r.row->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(p->startRename(r.item, r.leaf, r.view));
        auto* editor = qobject_cast<QLineEdit*>(r.in->itemWidget(r.row, 0));
        EXPECT_NE(editor, nullptr);
        if (!editor) continue;
        EXPECT_EQ(editor->text(), r.name);
        QTest::keyClick(editor, Qt::Key_Escape);
    }
}

// ---- animation ----

TEST_F(Views, IconMoviesPlayUnlessSelected)
{
    show();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* a = new XoCBLeaf(f, ItemEffect, CBF_Locked, nullptr);
    a->setName("a");
    completeMovie(a, true);
    XoCBLeaf* b = new XoCBLeaf(f, ItemClip, 0, nullptr);
    b->setName("b");
    completeMovie(b, false);
    p->setCurrent(f);
    p->setViewMode(XoViewIcons);
    QApplication::processEvents();
    XoCBIcon_R* ea = a->areaRow->iconTwin;
    XoCBIcon_R* eb = b->areaRow->iconTwin;
    std::vector<int> shownA, shownB;
    for (int t = 0; t < 33; ++t) {
        p->icons->nextTick();
        shownA.push_back(ea->tickIndex);
        shownB.push_back(eb->tickIndex);
    }
    std::vector<int> back, wrap;
    for (int i = 0; i <= 14; ++i) back.push_back(i);
    for (int i = 14; i >= 0; --i) back.push_back(i);
    for (int i = 0; i <= 2; ++i) back.push_back(i);
    for (int t = 0; t < 33; ++t) wrap.push_back(t % 15);
    EXPECT_EQ(shownA, back);
    EXPECT_EQ(shownB, wrap);
    // The frame taken is the one drawn: blue 10 x index.
    EXPECT_EQ(qBlue(ea->pixmapForPaint().toImage().pixel(0, 0)), 10 * ea->tickIndex);
    eb->setSelected(true);
    const int still = b->movie->current;
    for (int t = 0; t < 5; ++t) p->icons->nextTick();
    EXPECT_EQ(b->movie->current, still);
    EXPECT_EQ(p->icons->animation.interval(), 50);
}

// ---- the icon thread's start and stop ----

TEST_F(Views, IconThreadStartsOnlyWhenStale)
{
    int starts = 0, stops = 0;
    static int token;
    XoSetIconThreadHooks({[&](XoCBTree*, bool) {
                              ++starts;
                              return reinterpret_cast<XoIconsBuildingThread*>(&token);
                          },
                          [&](XoIconsBuildingThread*) { ++stops; }});
    XoCBTree* t = pane()->tree;
    t->refreshIcons(true);
    EXPECT_EQ(starts, 0);
    t->refreshIcons(false);
    EXPECT_EQ(starts, 1);
    t->refreshIcons(false); // one runs already
    EXPECT_EQ(starts, 1);
    t->stopRefreshing();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(t->iconsStale);
    t->refreshIcons(true);
    EXPECT_EQ(starts, 2);
    t->stopRefreshing();
    XoSetIconThreadHooks({});
}

// ---- the information panel ----

// The panel's row: 8 pixels round it, the picture (at least 5 x 5), a sunken line at least 80
// high, then the text box taking the spare width.
TEST_F(Views, PanelRow)
{
    XoItemInfo* info = pane()->info;
    auto* row = qobject_cast<QHBoxLayout*>(info->layout());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(0)->widget(), info->picture());
    EXPECT_EQ(info->picture()->minimumSize(), QSize(5, 5));
    EXPECT_EQ(info->picture()->sizePolicy(), QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum));
    auto* line = qobject_cast<QFrame*>(row->itemAt(1)->widget());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->frameStyle(), QFrame::VLine | QFrame::Sunken);
    EXPECT_EQ(line->minimumHeight(), 80);
    auto* text = qobject_cast<QTextEdit*>(row->itemAt(2)->widget());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->sizePolicy(), QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum));
    EXPECT_FALSE(text->isUndoRedoEnabled()); // the texts shown keep no undo history
    EXPECT_EQ(info->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row->stretch(i), 0) << i;
}

TEST_F(Views, PanelTexts)
{
    XoClipBoard* p = pane();
    XoItemInfo* info = p->info;
    auto item = [&](XoCBItemType type, const char* name, int flags = 0) {
        auto* c = new XoCBItem(p->root, type, flags);
        c->setText(0, name);
        return c;
    };
    XoCBItem* bin = item(ItemBin, "B");
    bin->path = XoString("/bins/b.twcb");
    XoCBItem* prj = item(ItemProject, "P");
    prj->path = XoString("/p.vmpf");
    XoCBItem* net = item(ItemNetBin, "N");
    net->host = XoString();
    XoCBItem* online = item(ItemNetBin, "O", CBF_Online);
    online->login = XoString("ann");
    online->password = XoString("secret");
    struct Row {
        XoCBItem* c;
        const char* text;
    } rows[] = {
        {bin, "Bin <b>B</b><br>Path: /bins/b.twcb"},
        {item(ItemFolder, "F"), "Folder <b>F</b>"},
        {prj, "Project <b>P</b><br>Path :/p.vmpf"},
        {item(ItemTimeline, "T"), "Timeline <b>T</b>"},
        {net, "Network Bin <b>N</b> (not connected)<br>"},
        {online, "Network Bin <b>O</b><br>Host: 127.0.0.1<br>Login: ann<br>"},
        {p->root, "<b>Project</b>"},
        {item(ItemRemoteFolder, "R"), "Remote folder <b>R</b> (off-line)"},
        {item(ItemRemoteFolder, "S", CBF_Online), "Remote folder <b>S</b>"},
    };
    for (const Row& r : rows) {
        info->setItem(r.c);
        EXPECT_EQ(info->text(), r.text);
        EXPECT_EQ(info->shownType, r.c->type);
    }
    info->setItem(nullptr);
    EXPECT_EQ(info->text(), "No items selected");
    EXPECT_TRUE(info->picture()->pixmap().isNull());
    info->setLeaf(nullptr, false);
    EXPECT_EQ(info->text(), "No items selected");

    struct Progress {
        int64_t r, t;
        const char* text;
    } downloads[] = {{512, 2048, "512/2048 (25%)"}, {2047, 2048, "2047/2048 (99%)"}, {5, 0, "5/0 (0%)"}};
    for (const Progress& d : downloads) {
        auto* l = new XoCBLeaf(bin, ItemDownload, 0, nullptr);
        l->setName("dl");
        l->received = d.r;
        l->total = d.t;
        l->downloadPath = "/in/dl.avi";
        info->setLeaf(l, false);
        EXPECT_EQ(info->text(), QString("Downloading file <b>dl</b><br>Path: /in/dl.avi<br>Progress: ") + d.text);
        EXPECT_EQ(info->picture()->frameStyle(), QFrame::Box | QFrame::Plain);
        delete l;
    }
    t_TwMedia* seq = media("/pics/shot0001.png", {1});
    seq->digits = 4;
    auto* s = new XoCBLeaf(bin, ItemMedia, 0, seq);
    s->setIcon(QPixmap(8, 8));
    info->setLeaf(s, false);
    EXPECT_TRUE(info->text().startsWith("File sequence <b>shot0001.png</b><br>"));
    auto* m = new XoCBLeaf(bin, ItemMedia, 0, media("/v/clip.avi", {1}));
    m->setIcon(QPixmap(8, 8));
    info->setLeaf(m, false);
    EXPECT_TRUE(info->text().startsWith("Media file <b>clip.avi</b><br>"));
    EXPECT_EQ(m->icon16Done, 1); // the small icon and keywords came along
    // The description is the trim window's, asked in its panel style.
    std::vector<std::pair<t_TwMedia*, int>> asked;
    XoBinSetMediaDescriber([&](t_TwMedia* x, int style) {
        asked.push_back({x, style});
        return QStringLiteral("Described");
    });
    info->setLeaf(m, false);
    XoBinSetMediaDescriber(nullptr);
    EXPECT_EQ(info->text(), "Media file <b>clip.avi</b><br>Described");
    EXPECT_EQ(asked, (std::vector<std::pair<t_TwMedia*, int>>{{m->media, 1}}));
    EXPECT_EQ(QString(m->keywords), " v clip avi media file video");
    // A leaf whose big icon is not built yet gets it now, at 64 x 48, and shows it.
    auto* tone = new XoCBLeaf(bin, ItemMedia, 0, media("/a/tone.wav", {2}));
    ASSERT_EQ(tone->iconDone, 0);
    info->setLeaf(tone, false);
    EXPECT_EQ(tone->iconDone, 1);
    EXPECT_EQ(tone->icon.size(), QSize(64, 48));
    EXPECT_EQ(info->picture()->pixmap().size(), QSize(64, 48));

    auto* e = new XoCBLeaf(bin, ItemEffect, 0, nullptr);
    info->setLeaf(e, false);
    EXPECT_EQ(info->text(), "Effect code is not loaded");
    TwEffect* fx = addEffect("Filters/Blur", "panel.blur");
    fx->description = "Softens.";
    e->effect = fx;
    info->setLeaf(e, false);
    EXPECT_EQ(info->text(), "Effect <b>Blur</b><br>Softens.");
    auto* c = new XoCBLeaf(bin, ItemClip, 0, nullptr);
    c->setName("clip1");
    info->setLeaf(c, false);
    EXPECT_EQ(info->text(), "Effect <b>Blur</b><br>Softens."); // no clip: nothing changes
    c->clip = new TwClip(fx);
    fx->hasCode = false;
    info->setLeaf(c, false);
    EXPECT_EQ(info->text(),
              "Timeline Clip <b>clip1</b> (Blur)<br>Effect currently has no appropriate plug-in "
              "loaded so it cannot be placed to the timeline.");
    delete c;
    delete e;
    delete fx;
    info->setMany(0);
    EXPECT_EQ(info->text(), "No item selected");
    info->setMany(3);
    EXPECT_EQ(info->text(), "3 items selected");
}

// Showing the current object again takes up what changed in it: here a container's flags.
TEST_F(Views, PanelUpdateShowsTheCurrentContainerAgain)
{
    XoClipBoard* p = pane();
    XoItemInfo* info = p->info;
    auto* r = new XoCBItem(p->root, ItemRemoteFolder, 0);
    r->setText(0, "R");
    info->setItem(r);
    EXPECT_EQ(info->text(), "Remote folder <b>R</b> (off-line)");
    r->flags |= CBF_Online;
    info->updateContents();
    EXPECT_EQ(info->text(), "Remote folder <b>R</b>");
}

TEST_F(Views, PanelForgetsWhatGoesAway)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    auto* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    p->info->setLeaf(l, false);
    EXPECT_EQ(p->info->leaf, l);
    delete l;
    EXPECT_EQ(p->info->leaf, nullptr);
    EXPECT_EQ(p->info->text(), "No items selected");
    p->info->updateContents(); // nothing to describe
    EXPECT_EQ(p->info->text(), "No items selected");
    p->info->setItem(f);
    delete f;
    EXPECT_EQ(p->info->container, nullptr);
    EXPECT_EQ(p->info->text(), "No items selected");
}

TEST_F(Views, PanelPlaysAMovieAtItsRate)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Transitions/Wipe", "panel.wipe");
    auto* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    e->effect = fx;
    completeMovie(e, true);
    p->info->setLeaf(e, false);
    EXPECT_TRUE(p->info->animating());
    EXPECT_TRUE(p->info->timer().isActive());
    EXPECT_EQ(p->info->timer().interval(), 100);
    EXPECT_EQ(p->info->picture()->size(), QSize(6, 5));
    std::vector<int> shown;
    for (int t = 0; t < 17; ++t) {
        p->info->showNextFrame();
        shown.push_back(p->info->shownFrame);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14, 13}));
    // The frame fills the picture inside a one-pixel border.
    const QImage drawn = p->info->picture()->pixmap().toImage();
    EXPECT_EQ(qBlue(drawn.pixel(2, 2)), 130);
    p->info->setItem(f);
    EXPECT_FALSE(p->info->animating());
    EXPECT_FALSE(p->info->timer().isActive());
    delete e;
    delete fx;
}

// The panel's own timer drives its movie: every tick shows the next frame.
TEST_F(Views, PanelTimerTicksStepTheMovie)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Transitions/Wipe", "panel.tick");
    auto* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    e->effect = fx;
    completeMovie(e, true);
    p->info->setLeaf(e, false);
    ASSERT_TRUE(p->info->timer().isActive());
    std::vector<int> shown;
    for (int t = 0; t < 3; ++t) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&p->info->timer(), "timeout", Qt::DirectConnection));
        shown.push_back(p->info->shownFrame);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
    p->info->setItem(f);
    delete e;
    delete fx;
}

// The panel starts without an animation; a leaf whose movie is not complete shows its icon and
// its movie is not played: a tick draws no frame.
TEST_F(Views, PanelStartsStillAndPlaysNoIncompleteMovie)
{
    XoClipBoard* p = pane();
    EXPECT_FALSE(p->info->animating());
    EXPECT_FALSE(p->info->timer().isActive());
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Filters/Half", "panel.half");
    auto* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    e->effect = fx;
    completeMovie(e, false);
    e->movie->complete = 0; // frames there, the movie not complete
    p->info->setLeaf(e, false);
    EXPECT_FALSE(p->info->animating());
    EXPECT_FALSE(p->info->timer().isActive());
    p->info->showNextFrame();
    EXPECT_EQ(p->info->shownFrame, -1);
    const QImage icon = e->icon.toImage();
    EXPECT_EQ(p->info->picture()->pixmap().toImage().convertToFormat(icon.format()), icon);
    p->info->setItem(f);
    delete e;
    delete fx;
}

// A complete movie fixes the picture at its first frame's size and a one-pixel border: 2 x 2 when
// there is no first frame, whatever the later frames are; nothing is drawn without one.
TEST_F(Views, PanelPictureTakesTheSizeOfTheFirstFrame)
{
    const struct {
        bool first, later;
        QSize picture;
    } rows[] = {
        {false, false, {2, 2}},
        {true, false, {6, 5}},
        {false, true, {2, 2}},
        {true, true, {6, 5}},
    };
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Transitions/Wipe", "panel.firstframe");
    for (const auto& r : rows) {
        auto* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
        e->effect = fx;
        e->movie = new XoSmallMovie;
        for (int k = 0; k < XoSmallMovie::kFrames; ++k)
            if (k == 0 ? r.first : r.later) e->movie->frames[k] = XoPicCreate(4, 3, 32);
        e->movie->complete = 1;
        p->info->setLeaf(e, false);
        EXPECT_TRUE(p->info->animating()) << r.first << r.later;
        EXPECT_EQ(p->info->picture()->size(), r.picture) << r.first << r.later;
        if (!r.first) {
            p->info->showNextFrame();
            EXPECT_EQ(p->info->shownFrame, -1) << r.later;
        }
        p->info->setItem(f);
        EXPECT_FALSE(p->info->animating());
        delete e;
    }
    delete fx;
}

// A container in the panel shows its large picture; with no item the picture is cleared.
TEST_F(Views, PanelShowsAContainersLargePicture)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    const QImage big = f->bigIcon().toImage();
    ASSERT_FALSE(big.isNull());
    p->info->setItem(f);
    EXPECT_EQ(p->info->picture()->pixmap().toImage().convertToFormat(big.format()), big);
    p->info->setItem(nullptr);
    EXPECT_TRUE(p->info->picture()->pixmap().isNull());
}

// ---- window: tabs, settings, help ----

// The button row: Add, a line, Up, Info, a line, the three view toggles and a stretch, 2 pixels
// apart inside a 2-pixel margin; the effects pane hides Add, the first line and Details.
TEST_F(Views, ButtonRowOfEachPane)
{
    const QStringList row{"buttonAddMedia", "|", "buttonDirUp", "buttonInfo", "|", "buttonLB", "buttonIV", "buttonLV", "~"};
    for (XoClipBoard* p : {pane(), w.window->effectsTab}) {
        ASSERT_NE(p->layout(), nullptr);
        auto* buttons = qobject_cast<QHBoxLayout*>(p->layout()->itemAt(0)->layout());
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->contentsMargins(), QMargins(2, 2, 2, 2));
        EXPECT_EQ(buttons->spacing(), 2);
        QStringList all, hidden;
        for (int i = 0; i < buttons->count(); ++i) {
            QString name = QStringLiteral("~");
            if (QWidget* x = buttons->itemAt(i)->widget()) {
                auto* f = qobject_cast<QFrame*>(x);
                name = f && f->frameStyle() == (QFrame::VLine | QFrame::Sunken) ? QStringLiteral("|") : x->objectName();
                if (x->isHidden()) hidden << QStringLiteral("%1:%2").arg(i).arg(name); // place and name
            } else if (!buttons->itemAt(i)->spacerItem()) {
                name = QStringLiteral("?");
            }
            all << name;
        }
        EXPECT_EQ(all, row) << p->effects;
        EXPECT_EQ(hidden, p->effects ? QStringList({"0:buttonAddMedia", "1:|", "7:buttonLV"}) : QStringList())
            << p->effects;
        EXPECT_FALSE(p->buttonDirUp->isEnabled()) << p->effects; // the root is current at first
    }
}


TEST(BinTabs, GradientAndLabelRectangles)
{
    const QRect r(10, 20, 101, 31); // right 110, bottom 50: w 100, h 30
    EXPECT_EQ(XoTabBar::gradientRect(r, true), QRect(12, 22, 97, 27));
    EXPECT_EQ(XoTabBar::gradientRect(r, false), QRect(13, 23, 95, 25));
    EXPECT_EQ(XoTabBar::labelRect(r, 40, 20), QRect(10 + (101 - 40) / 2 - 3, 20 + (31 - 20) / 2, 40, 20));
}

// A label needs its icon and 4 pixels, its text without the mnemonic marks ("&&" shows one '&')
// and 4 pixels; it is as high as the icon, at least the font height + 4.
TEST(BinTabs, LabelSizes)
{
    const QFontMetrics fm(QApplication::font());
    const int amp = fm.horizontalAdvance(QLatin1Char('&')), h = fm.height() + 4;
    const struct {
        QString label;
        QSize icon;
        int textWidth, iconWidth;
        int height;
    } rows[] = {
        {QStringLiteral("Project"), QSize(16, 16), fm.horizontalAdvance(QStringLiteral("Project")), 20, std::max(16, h)},
        {QStringLiteral("&Effects"), QSize(), fm.horizontalAdvance(QStringLiteral("&Effects")) - amp, 0, h},
        {QStringLiteral("A&&B"), QSize(16, 60), fm.horizontalAdvance(QStringLiteral("A&&B")) - amp, 20, 60},
    };
    for (const auto& r : rows) {
        int iw = -1;
        EXPECT_EQ(XoTabBar::labelSize(fm, r.label, r.icon, &iw), QSize(r.iconWidth + r.textWidth + 4, r.height))
            << r.label.toStdString();
        EXPECT_EQ(iw, r.iconWidth) << r.label.toStdString();
    }
}

// A tab's frame is drawn enabled only when both the bar and the tab are enabled; the selected
// state follows the argument.
TEST(BinTabs, FrameStatesOfBarAndTab)
{
    struct Recorder : QProxyStyle {
        QStyle::State state;
        int frames = 0;
        void drawControl(ControlElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override
        {
            if (e == CE_TabBarTabShape) {
                auto* self = const_cast<Recorder*>(this);
                self->state = o->state;
                ++self->frames;
            }
            QProxyStyle::drawControl(e, o, p, w);
        }
    };
    const struct {
        bool bar, tab, selected;
        bool enabled;
    } rows[] = {
        {true, true, false, true},   {true, false, false, false}, {false, true, false, false},
        {false, false, false, false}, {true, true, true, true},    {false, true, true, false},
    };
    for (const auto& r : rows) {
        Recorder style;
        XoTabBar bar(nullptr);
        bar.setStyle(&style);
        bar.addTab(QStringLiteral("One"));
        bar.addTab(QStringLiteral("Two"));
        bar.resize(bar.sizeHint());
        bar.setTabEnabled(1, r.tab);
        bar.setEnabled(r.bar);
        QImage canvas(bar.size(), QImage::Format_ARGB32);
        QPainter p(&canvas);
        bar.paint(&p, 1, r.selected);
        p.end();
        const std::string at = std::to_string(r.bar) + std::to_string(r.tab) + std::to_string(r.selected);
        EXPECT_EQ(style.frames, 1) << at;
        EXPECT_EQ(bool(style.state & QStyle::State_Enabled), r.enabled) << at;
        EXPECT_EQ(bool(style.state & QStyle::State_Selected), r.selected) << at;
    }
}

// The icon view lays its entries out in rows from left to right, starting a new row when one is
// full.
TEST_F(Views, IconViewFillsRowsFromLeftToRight)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    for (const char* n : {"c", "b", "a"}) {
        auto* l = new XoCBLeaf(f, ItemMedia, 0, media("/v/one.avi"));
        l->setName(QString::fromLatin1(n));
    }
    p->setCurrent(f);
    p->setViewMode(XoViewIcons);
    show();
    QApplication::processEvents();
    ASSERT_EQ(p->icons->count(), 3);
    // Room for two cells across and several down.
    const QSize cell = p->icons->gridSize();
    p->icons->setFixedSize(2 * cell.width() + cell.width() / 2 + 2 * p->icons->frameWidth(), 4 * cell.height());
    QApplication::processEvents();
    p->icons->doItemsLayout();
    std::vector<QRect> at;
    for (int i = 0; i < 3; ++i) at.push_back(p->icons->visualItemRect(p->icons->entry(i)));
    EXPECT_EQ(p->icons->entry(0)->text(), "a");
    EXPECT_EQ(at[1].top(), at[0].top());
    EXPECT_GT(at[1].left(), at[0].left());
    EXPECT_GT(at[2].top(), at[0].top());
    EXPECT_EQ(at[2].left(), at[0].left());
}

TEST_F(Views, TabsDrawTheirGradient)
{
    show();
    XoTabBar* bar = w.window->tabs->xoTabBar();
    bar->setCurrentIndex(0);
    QApplication::processEvents();
    const QImage img = bar->grab().toImage();
    const QImage grad = XoBinBuiltin(XoImgVGrad);
    for (int tab = 0; tab < 2; ++tab) {
        const bool selected = tab == bar->currentIndex();
        const QRect g = XoTabBar::gradientRect(bar->tabRect(tab), selected);
        QImage src = selected ? grad : grad.mirrored(false, true);
        src = src.scaled(g.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y : {1, g.height() / 2, g.height() - 2}) {
            const QPoint at(g.left() + 1, g.top() + y);
            EXPECT_EQ(QColor(img.pixel(at)), QColor(src.pixel(1, y))) << tab << " " << y;
        }
    }
    EXPECT_EQ(QColor(grad.pixel(0, 0)), QColor(0xc1, 0xc1, 0xc0));
    EXPECT_EQ(QColor(grad.pixel(0, 31)), QColor(0xa9, 0xa9, 0xa9));
}

TEST_F(Views, HelpTopicPerPane)
{
    std::vector<std::string> topics;
    XoBinSetHelpOpener([&](QWidget*, const char* t) { topics.push_back(t); });
    auto* script = new XoTabWindow(nullptr, XoPaneScript);
    script->addTo(w.window.get(), "Script", QPixmap(), -1);
    for (QWidget* page : {static_cast<QWidget*>(w.pane()), static_cast<QWidget*>(w.window->effectsTab),
                          static_cast<QWidget*>(w.window->searchTab), static_cast<QWidget*>(script)}) {
        w.window->tabs->setCurrentWidget(page);
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(w.window.get(), &f1);
        EXPECT_TRUE(f1.isAccepted());
    }
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(w.window.get(), &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(topics,
              (std::vector<std::string>{"browser_project_pane", "browser_effects_pane", "keyword_search_pane"}));
    XoBinSetHelpOpener(nullptr);
}

// Without an opener of its own, F1 opens the editor's manual; with no viewer that can start, the
// user is told which manual could not be shown.
TEST_F(Views, HelpWithoutAnOpenerOpensTheManual)
{
    const QString viewer = XoPdfViewer;
    XoPdfViewer = QStringLiteral("/nonexistent/pdf-viewer");
    w.window->tabs->setCurrentWidget(pane());
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(w.window.get(), &f1);
    XoPdfViewer = viewer;
    EXPECT_TRUE(f1.isAccepted());
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().caption, "Velmira");
    EXPECT_TRUE(prompts.asked.back().text.contains("lvmedit_")) << prompts.asked.back().text.toStdString();
}

namespace {

struct Config {
    void* saved = MAINcfg;
    void* cfg = InifAlloc();
    explicit Config(const char* text)
    {
        MAINcfg = cfg;
        InifLoadText(cfg, text, std::strlen(text));
    }
    ~Config()
    {
        MAINcfg = saved;
        InifFree(cfg);
    }
    int get(const char* key)
    {
        int v = -1;
        InifGet(cfg, "Browser", key, INIF_INT, &v, 4);
        return v;
    }
};

} // namespace

TEST(BinSettings, PanesTakeTheirKeysOnlyWhenAllAreThere)
{
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
    QTemporaryDir home;
    {
        // No section: the panes keep what their constructors gave them.
        Config c("");
        TwClipBoardWindow win(nullptr, true, home.path());
        EXPECT_EQ(win.projectTab->viewMode, XoViewIcons); // the full window's project tab
        EXPECT_TRUE(win.projectTab->info->isHidden());
        EXPECT_STREQ(lastMediaPath, "");
    }
    {
        // Without the user bin there is no effects pane, and the project pane stays in the list.
        Config c("");
        TwClipBoardWindow bare(nullptr, false, home.path());
        EXPECT_EQ(bare.effectsTab, nullptr);
        EXPECT_EQ(bare.projectTab->viewMode, XoViewList);
        EXPECT_FALSE(bare.projectTab->pile->isHidden());
        EXPECT_TRUE(bare.projectTab->icons->isHidden());
        EXPECT_EQ(bare.searchTab->viewMode, XoViewList);
    }
    // Written as the program writes them, then read back with pieces missing.
    std::string written;
    {
        Config c("");
        TwClipBoardWindow win(nullptr, true, home.path());
        win.projectTab->setViewMode(XoViewDetailed);
        win.projectTab->info->show();
        win.effectsTab->setViewMode(XoViewIcons);
        std::strcpy(lastMediaPath, "/media/in");
        win.saveSettings();
        EXPECT_EQ(c.get("ViewModeM"), 2);
        EXPECT_EQ(c.get("InfoPanelMOn"), 1);
        EXPECT_EQ(c.get("ViewModeE"), 1);
        EXPECT_EQ(c.get("InfoPanelEOn"), 0);
        EXPECT_EQ(c.get("ViewModeS"), 0);
        EXPECT_EQ(c.get("InfoPanelSOn"), -1);
        std::memset(lastMediaPath, 0, sizeof lastMediaPath);
        win.loadSettings();
        EXPECT_STREQ(lastMediaPath, "/media/in");
    }
    {
        Config c("sBrowser={\n iSplitterMA=30\n iSplitterMB=70\n iInfoPanelMOn=1\n}\n");
        TwClipBoardWindow win(nullptr, true, home.path());
        EXPECT_EQ(win.projectTab->viewMode, XoViewIcons); // no "ViewModeM": nothing changes
        EXPECT_TRUE(win.projectTab->info->isHidden());
    }
    {
        // One of the effects tab's three keys is not enough for it.
        Config c("sBrowser={\n iSplitterMA=30\n iSplitterMB=70\n iViewModeM=1\n iInfoPanelMOn=1\n iSplitterEA=40\n}\n");
        TwClipBoardWindow win(nullptr, true, home.path());
        EXPECT_EQ(win.projectTab->viewMode, XoViewIcons);
        EXPECT_FALSE(win.projectTab->info->isHidden());
        EXPECT_TRUE(win.projectTab->buttonInfo->isChecked());
        EXPECT_EQ(win.effectsTab->viewMode, XoViewList);
        EXPECT_TRUE(win.effectsTab->info->isHidden());
    }
    {
        // The effects tab's missing panel key keeps the value read for the project tab.
        Config c(
            "sBrowser={\n iSplitterMA=30\n iSplitterMB=70\n iViewModeM=2\n iInfoPanelMOn=1\n iSplitterEA=40\n"
            " iSplitterEB=60\n iViewModeE=1\n}\n");
        TwClipBoardWindow win(nullptr, true, home.path());
        EXPECT_EQ(win.projectTab->viewMode, XoViewDetailed);
        EXPECT_EQ(win.effectsTab->viewMode, XoViewIcons);
        EXPECT_FALSE(win.effectsTab->info->isHidden());
    }
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// A stored view mode shows its view alone, with its button down; a value outside the three (a hand-
// edited or foreign file) leaves the view the pane already showed.
TEST(BinSettings, AStoredViewModeShowsItsViewAndOthersKeepTheShownOne)
{
    QTemporaryDir home;
    const struct {
        int stored, shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 1}, {3, 1}, {4, 1}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string text = "sBrowser={\n iSplitterMA=30\n iSplitterMB=70\n iViewModeM=" + std::to_string(c.stored) +
                                 "\n iInfoPanelMOn=0\n}\n";
        Config cfg(text.c_str());
        TwClipBoardWindow win(nullptr, true, home.path());
        XoClipBoard* p = win.projectTab; // the full window's project tab starts in icons
        QWidget* views[3] = {p->pile, p->icons, p->itemsArea};
        QPushButton* buttons[3] = {p->buttonLB, p->buttonIV, p->buttonLV};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(!views[i]->isHidden(), i == c.shown);
            EXPECT_EQ(buttons[i]->isChecked(), i == c.shown);
        }
        if (c.stored >= 0 && c.stored <= 2) EXPECT_EQ(int(p->viewMode), c.stored);
    }
}

// A pane takes its stored sizes and view mode only when all three of its keys are there.
TEST_F(Views, EachPaneNeedsAllThreeOfItsKeys)
{
    QTemporaryDir home;
    XoTWViewMode defaults[3];
    {
        Config c("");
        TwClipBoardWindow win(nullptr, true, home.path());
        defaults[0] = win.projectTab->viewMode;
        defaults[1] = win.effectsTab->viewMode;
        defaults[2] = win.searchTab->viewMode;
    }
    const char letters[3] = {'M', 'E', 'S'};
    for (int pane = 0; pane < 3; ++pane)
        for (int missing = -1; missing < 3; ++missing) {
            SCOPED_TRACE(testing::Message() << "pane " << letters[pane] << ", missing key " << missing);
            const char* keys[3] = {"Splitter%cA", "Splitter%cB", "ViewMode%c"};
            const int values[3] = {30, 70, 2};
            std::string text = "sBrowser={\n";
            for (int k = 0; k < 3; ++k) {
                if (k == missing) continue;
                char key[32];
                std::snprintf(key, sizeof key, keys[k], letters[pane]);
                text += std::string(" i") + key + "=" + std::to_string(values[k]) + "\n";
            }
            text += "}\n";
            Config c(text.c_str());
            TwClipBoardWindow win(nullptr, true, home.path());
            XoTabWindow* tabs[3] = {win.projectTab, win.effectsTab, win.searchTab};
            EXPECT_EQ(tabs[pane]->viewMode, missing < 0 ? XoViewDetailed : defaults[pane]);
            // No panel key stored: the information panels stay hidden, their buttons off.
            for (XoClipBoard* p : {win.projectTab, win.effectsTab}) {
                EXPECT_TRUE(p->info->isHidden());
                EXPECT_FALSE(p->buttonInfo->isChecked());
            }
        }
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

TEST_F(Views, HeldListsSortOnceWhenReleased)
{
    XoClipBoard* p = pane();
    XoItemsArea* search = w.window->searchTab->itemsArea;
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    auto names = [](XoItemsArea* list) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->row(i)->text(0);
        return out;
    };
    std::vector<XoCBLeaf*> made;
    {
        XoRowSortHold outer(p);
        {
            XoRowSortHold inner(p);
            for (const char* n : {"b", "c", "a"}) {
                made.push_back(new XoCBLeaf(f, ItemMedia, 0, media("/x.avi")));
                made.back()->setName(n);
                made.back()->areaRow->setVisible(true);
                made.back()->searchRow->setVisible(true);
            }
            EXPECT_FALSE(p->itemsArea->isSortingEnabled());
            EXPECT_EQ(names(p->itemsArea), QStringList({"b", "c", "a"})); // as shown, while held
        }
        EXPECT_FALSE(p->itemsArea->isSortingEnabled()); // the outer hold is still on
        EXPECT_FALSE(search->isSortingEnabled());
    }
    EXPECT_TRUE(p->itemsArea->isSortingEnabled());
    EXPECT_TRUE(search->isSortingEnabled());
    EXPECT_EQ(names(p->itemsArea), QStringList({"a", "b", "c"}));
    EXPECT_EQ(names(search), QStringList({"a", "b", "c"}));
    // A row shown without a hold takes its sorted place at once.
    XoCBLeaf* late = new XoCBLeaf(f, ItemMedia, 0, media("/x.avi"));
    late->setName("ab");
    late->areaRow->setVisible(true);
    EXPECT_EQ(names(p->itemsArea), QStringList({"a", "ab", "b", "c"}));
    // Hidden rows stay out of the list widget but belong to the list.
    late->areaRow->setVisible(false);
    EXPECT_EQ(p->itemsArea->topLevelItemCount(), 3);
    EXPECT_TRUE(p->itemsArea->allRows().contains(late->areaRow));
    EXPECT_EQ(late->areaRow->area(), p->itemsArea);
    // Reading a bin file holds the sorting and leaves none held.
    QTemporaryDir dir;
    const QString file = dir.path() + "/f.twcb";
    ASSERT_TRUE(saveTo(p, file, f));
    World back(false);
    ASSERT_EQ(loadFrom(back.pane(), file, back.pane()->root), 1);
    EXPECT_TRUE(back.pane()->itemsArea->isSortingEnabled());
    EXPECT_EQ(back.pane()->itemsArea->sortHolds, 0);
    back.pane()->itemsArea->setContainer(back.pane()->root); // the folder's content came in there
    EXPECT_EQ(names(back.pane()->itemsArea), QStringList({"a", "ab", "b", "c"}));
    EXPECT_EQ(pileTexts(back.pane()->pile), QStringList({"a", "ab", "b", "c"}));
}

// The detailed list sorts by the clicked column: by the leaves' names in the name column, by the
// type texts in the type column (names then play no part), either way round.
TEST_F(Views, DetailedListSortsByTheClickedColumn)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    auto* media = new XoCBLeaf(f, ItemMedia, 0, bintest::media("/x.avi"));
    media->setName("aa");
    auto* effect = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    effect->setName("mm");
    auto* clip = new XoCBLeaf(f, ItemClip, 0, nullptr);
    clip->setName("zz");
    p->itemsArea->setContainer(f);
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < p->itemsArea->topLevelItemCount(); ++i) out << p->itemsArea->row(i)->text(0);
        return out;
    };
    const struct {
        int column;
        Qt::SortOrder order;
        QStringList names;
    } cases[] = {
        {0, Qt::AscendingOrder, {"aa", "mm", "zz"}},
        {0, Qt::DescendingOrder, {"zz", "mm", "aa"}},
        {1, Qt::AscendingOrder, {"zz", "mm", "aa"}}, // Clip, Effect, Media Clip
        {1, Qt::DescendingOrder, {"aa", "mm", "zz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << int(c.order));
        p->itemsArea->sortItems(c.column, c.order);
        EXPECT_EQ(names(), c.names);
    }
}

// The panel's movie frame covers the picture inside a one-pixel border on all four sides.
TEST_F(Views, PanelMovieFrameSitsInsideAOnePixelBorder)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Transitions/Edge", "panel.edge");
    auto* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    e->effect = fx;
    completeMovie(e, false);
    p->info->setLeaf(e, false);
    p->info->showNextFrame(); // frame 0: blue 0
    const QImage drawn = p->info->picture()->pixmap().toImage();
    const int w = drawn.width(), h = drawn.height();
    ASSERT_EQ(drawn.size(), QSize(6, 5));
    const QRgb border = p->info->palette().color(QPalette::Window).rgb();
    const QRgb frame = qRgb(0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2;
            EXPECT_EQ(drawn.pixel(x, y) | 0xFF000000u, inside ? frame : border) << x << "," << y;
        }
    p->info->setItem(f);
    delete e;
    delete fx;
}

// The panel builds a media leaf's small icon and automatic keywords only while its small icon is not
// final, and never for other kinds: showing a leaf again appends nothing.
TEST_F(Views, PanelBuildsAMediaLeafsSmallIconAndKeywordsOnlyOnce)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    auto* m = new XoCBLeaf(f, ItemMedia, 0, media("/v/clip.avi", {1}));
    m->setIcon(QPixmap(8, 8));
    ASSERT_EQ(m->icon16Done, 0);
    p->info->setLeaf(m, false);
    ASSERT_EQ(m->icon16Done, 1);
    EXPECT_EQ(QString(m->keywords), " v clip avi media file video");
    p->info->setLeaf(m, false);
    EXPECT_EQ(QString(m->keywords), " v clip avi media file video"); // not appended again

    // A media leaf whose small icon is already final keeps it and gets no keywords.
    auto* done = new XoCBLeaf(f, ItemMedia, 0, media("/v/other.avi", {1}));
    done->setIcon(QPixmap(8, 8));
    QPixmap red(16, 16);
    red.fill(Qt::red);
    done->setIcon16(red);
    const qint64 redKey = key(done->icon16);
    p->info->setLeaf(done, false);
    EXPECT_EQ(key(done->icon16), redKey);
    EXPECT_EQ(QString(done->keywords), "");

    // A clip leaf starts with its small icon not final: the panel leaves it and its keywords alone.
    auto* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
    c->setName("clip1");
    ASSERT_EQ(c->icon16Done, 0);
    const qint64 clipKey = key(c->icon16);
    p->info->setLeaf(c, false);
    EXPECT_EQ(c->icon16Done, 0);
    EXPECT_EQ(key(c->icon16), clipKey);
    EXPECT_EQ(QString(c->keywords), "");
}

// A final small icon becomes the first-column picture of the leaf's row in its pane and in the
// search pane, and of both rows' list-view entries.
TEST_F(Views, SmallIconReachesBothRowsAndTheirListEntries)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    auto* m = new XoCBLeaf(f, ItemMedia, 0, media("/v/clip.avi", {1}));
    m->setName("clip");
    p->setCurrent(f);
    p->setViewMode(XoViewList);
    w.window->searchTab->itemsArea->remake(XoString(""));
    ASSERT_NE(m->areaRow, nullptr);
    ASSERT_NE(m->searchRow, nullptr);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    m->setIcon16(red);
    EXPECT_EQ(m->icon16Done, 1);
    for (XoCBItemRight* r : {m->areaRow, m->searchRow}) {
        SCOPED_TRACE(r == m->areaRow ? "pane" : "search");
        EXPECT_EQ(r->data(0, Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(3, 3), QColor(Qt::red));
        ASSERT_NE(r->pileTwin, nullptr);
        EXPECT_EQ(r->pileTwin->pixmap().toImage().pixelColor(3, 3), QColor(Qt::red));
    }
}

// A folder made current shows the open-folder picture, and the closed one again once another item
// is current: in the tree and in its rows of the pane and of the search pane alike.
TEST_F(Views, AFoldersPictureReachesBothRows)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* g = p->addItem("G", ItemFolder, 0, nullptr);
    ASSERT_NE(f->areaRow, nullptr);
    ASSERT_NE(f->searchRow, nullptr);
    const QList<QTreeWidgetItem*> shown = {f, f->areaRow, f->searchRow};
    auto picture = [](QTreeWidgetItem* r) { return key(r->data(0, Qt::DecorationRole).value<QPixmap>()); };
    p->setCurrent(f);
    for (QTreeWidgetItem* r : shown) EXPECT_EQ(picture(r), key(XoBinPics().image_diropen)) << shown.indexOf(r);
    p->setCurrent(g);
    for (QTreeWidgetItem* r : shown) EXPECT_EQ(picture(r), key(XoBinPics().image_dirclosed)) << shown.indexOf(r);
}

// Each pane's two splitter sizes are written under its own two keys, first and second; the project
// and search panes read them back in that order.
TEST(BinSettings, EachPaneWritesItsSplitterSizesInOrder)
{
    QTemporaryDir home;
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
    {
        Config c("");
        TwClipBoardWindow win(nullptr, true, home.path());
        struct Pane {
            XoTabWindow* p;
            const char *a, *b;
            int first, second;
        } panes[] = {{win.projectTab, "SplitterMA", "SplitterMB", 130, 270},
                     {win.effectsTab, "SplitterEA", "SplitterEB", 400, 200},
                     {win.searchTab, "SplitterSA", "SplitterSB", 55, 345}};
        for (const Pane& p : panes) {
            ASSERT_NE(p.p->splitter, nullptr) << p.a;
            p.p->laidOut = true; // as once shown
            p.p->splitter->setSizes({p.first, p.second});
        }
        win.saveSettings();
        for (const Pane& p : panes) {
            const QList<int> sizes = p.p->splitter->sizes();
            ASSERT_EQ(sizes.size(), 2) << p.a;
            ASSERT_EQ(sizes[0] < sizes[1], p.first < p.second) << p.a;
            EXPECT_EQ(c.get(p.a), sizes[0]) << p.a;
            EXPECT_EQ(c.get(p.b), sizes[1]) << p.b;
        }
    }
    {
        Config c("sBrowser={\n iSplitterMA=130\n iSplitterMB=270\n iViewModeM=0\n iInfoPanelMOn=0\n"
                 " iSplitterSA=55\n iSplitterSB=345\n iViewModeS=0\n}\n");
        TwClipBoardWindow win(nullptr, true, home.path());
        const QList<int> m = win.projectTab->splitter->sizes(), s = win.searchTab->splitter->sizes();
        ASSERT_EQ(m.size(), 2);
        ASSERT_EQ(s.size(), 2);
        EXPECT_LT(m[0], m[1]);
        EXPECT_LT(s[0], s[1]);
    }
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// A tab not shown in this run (here the effects and search tabs: only the current tab is shown)
// keeps the sizes stored for it; a shown one writes its own, and a pane never shown writes none.
TEST(BinSettings, ATabNeverShownKeepsItsStoredSizes)
{
    QTemporaryDir home;
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
    {
        Config c("sBrowser={\n iSplitterMA=150\n iSplitterMB=631\n iViewModeM=1\n iInfoPanelMOn=0\n"
                 " iSplitterEA=200\n iSplitterEB=581\n iViewModeE=0\n iInfoPanelEOn=0\n"
                 " iSplitterSA=90\n iSplitterSB=700\n iViewModeS=0\n}\n");
        TwClipBoardWindow win(nullptr, true, home.path());
        win.resize(800, 400);
        win.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(win.projectTab->laidOut);
        ASSERT_FALSE(win.effectsTab->laidOut);
        ASSERT_FALSE(win.searchTab->laidOut);
        win.projectTab->splitter->setSizes({300, 481});
        const QList<int> shown = win.projectTab->splitter->sizes();
        win.saveSettings();
        EXPECT_EQ(c.get("SplitterMA"), shown.value(0));
        EXPECT_EQ(c.get("SplitterMB"), shown.value(1));
        EXPECT_LT(c.get("SplitterMA"), c.get("SplitterMB"));
        EXPECT_EQ(c.get("SplitterEA"), 200);
        EXPECT_EQ(c.get("SplitterEB"), 581);
        EXPECT_EQ(c.get("SplitterSA"), 90);
        EXPECT_EQ(c.get("SplitterSB"), 700);
    }
    {
        Config c("");
        TwClipBoardWindow win(nullptr, true, home.path());
        win.saveSettings();
        for (const char* key : {"SplitterMA", "SplitterMB", "SplitterEA", "SplitterEB", "SplitterSA", "SplitterSB"})
            EXPECT_EQ(c.get(key), -1) << key;
        EXPECT_EQ(c.get("ViewModeM"), int(win.projectTab->viewMode)); // the rest is written as before
    }
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// A batch render shows no bin: the panel's text box and the search line's font are made when
// they are first shown. Meanwhile the panel keeps its text; once shown, both are as outside
// batch mode.
TEST(BinBatch, PanelTextBoxAndSearchFontAreMadeWhenFirstShown)
{
    struct Shown {
        QString html;
        QFont font, lineFont;
        QColor base;
        QSizePolicy policy;
        int index = -1;
        bool visible = false;
    };
    auto run = [](bool batch) {
        Shown s;
        TwClipBoardWindow::batch = batch;
        World w;
        TwClipBoardWindow::batch = false;
        XoClipBoard* p = w.pane();
        XoSearchBoard* search = w.window->searchTab;
        EXPECT_EQ(search->searchLine->font().families() == QStringList{QStringLiteral("Monospace")}, !batch);
        p->info->setItem(p->addItem("Shots", ItemFolder, 0, nullptr));
        EXPECT_EQ(p->info->text(), "Folder <b>Shots</b>");
        EXPECT_EQ(p->info->findChild<QTextEdit*>() == nullptr, batch);
        w.window->resize(900, 600);
        w.window->tabs->setCurrentWidget(search);
        w.window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        s.lineFont = search->searchLine->font();
        w.window->tabs->setCurrentWidget(p);
        p->info->show();
        auto* box = p->info->findChild<QTextEdit*>();
        if (!box) return s;
        auto* row = qobject_cast<QHBoxLayout*>(p->info->layout());
        s.index = row ? row->indexOf(box) : -1;
        s.html = box->toHtml();
        s.font = box->font();
        s.base = box->palette().color(QPalette::Base);
        s.policy = box->sizePolicy();
        s.visible = box->isVisible();
        return s;
    };
    const Shown window = run(false), batch = run(true);
    EXPECT_EQ(window.index, 2);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.html.contains("Shots"));
    EXPECT_EQ(window.lineFont.families(), QStringList{QStringLiteral("Monospace")});
    EXPECT_EQ(batch.index, window.index);
    EXPECT_EQ(batch.visible, window.visible);
    EXPECT_EQ(batch.html, window.html);
    EXPECT_EQ(batch.font, window.font);
    EXPECT_EQ(batch.base, window.base);
    EXPECT_EQ(batch.policy, window.policy);
    EXPECT_EQ(batch.lineFont, window.lineFont);
}
