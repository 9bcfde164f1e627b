// The geometry animation window on shapes made in the test: the key view's hit windows, moves,
// copies, snapping, merging, additions and deletions (each one undo step, reported after the
// lock is released), the window's scroll mapping, the key information panel's texts and edits,
// and the key shape preview's dots against a Python reference written from the definitions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <QGridLayout>

#include "projecttest_util.h"
#include "tools.h"
#include "twgeo.h"
#include "twparamctrl.h"
#include "twparamslider.h"
#include "twtrackinfodlg.h"
#include "xoaccess.h"
#include "xokeyfloat.h"
#include "xokeyinfo.h"
#include "xonumber.h"
#include "xotcbdisplay.h"
#include "xotimescale.h"
#include "xotrackinfokeys.h"

namespace {

constexpr uint32_t kSel = 4; // selected in the key view

// Empties a curve, keeping its values per key (XoKfReset sets them to 1).
void clear(t_Keyfloat* kf)
{
    const uint8_t q = kf->quantity;
    XoKfReset(kf);
    kf->quantity = q;
}

// Every keyChanged, with whether the lock was free; steps() folds a run of one serial.
struct Changes {
    struct One {
        QString text;
        uint32_t serial;
    };
    std::vector<One> all;
    bool lockFree = true;
    template <class T>
    explicit Changes(T* sender)
    {
        QObject::connect(sender, &T::keyChanged, [this](TwTimeline*, double, QString t, uint32 id) {
            lockFree = lockFree && !XoAccessHeld();
            all.push_back({t, id});
        });
    }
    int steps() const
    {
        int n = 0;
        uint32_t last = 0;
        bool first = true;
        for (const One& o : all) {
            if (first || o.serial == 0 || o.serial != last) ++n;
            first = false;
            last = o.serial;
        }
        return n;
    }
};

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}
void drag(QWidget* w, const std::vector<QPoint>& path, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton, mods);
    for (size_t i = 1; i < path.size(); ++i) mouse(w, QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton, mods);
    mouse(w, QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton, mods);
}

// A timeline with shapes whose curves start empty; the key view 404 pixels wide over 0..4 s
// (100 pixels a second from x = 4, a frame of 25 per second every 4 pixels).
struct KeyView : ::testing::Test {
    TwProject* p = nullptr;
    VmTimeline* tl = nullptr;
    XoTrackInfoKeys* view = nullptr;
    QWidget host;

    void SetUp() override
    {
        vmtest::shapeTypes();
        XoAccessLocker lock;
        p = new TwProject;
        tl = p->addTimeline(nullptr);
    }
    void TearDown() override
    {
        XoKeyinfoDlg::oneDelete();
        delete view;
        XoAccessLocker lock;
        delete p;
    }
    TwGeo* shape(const char* name)
    {
        XoAccessLocker lock;
        TwGeo* g = TwGeoVertexCreate();
        tl->geoAdd(g);
        g->name = QString::fromLatin1(name);
        for (int i = 0; i < TwAnitrack::cnt; ++i)
            if (t_Keyfloat* kf = g->anitrackKfGet(i)) clear(kf);
        g->selected = 1;
        return g;
    }
    static t_Key* key(TwGeo* g, int track, double t, double v0 = 0, double v1 = 0, double v2 = 0)
    {
        XoAccessLocker lock;
        return XoKfKeyAdd(g->anitrackKfGet(track), t, 0, v0, v1, v2);
    }
    static int keys(TwGeo* g, int track) { return XoKfKeysNumber(g->anitrackKfGet(track)); }
    static t_Key* nth(TwGeo* g, int track, int i)
    {
        t_Key* k = g->anitrackKfGet(track)->first;
        while (k && i-- > 0) k = k->next;
        return k;
    }
    void makeView()
    {
        view = new XoTrackInfoKeys(&host, tl);
        view->resize(404, view->height());
        host.resize(420, view->height() + 10);
        host.show();
        QApplication::processEvents();
        view->SetSegment(0, 4.5);
        view->SetSegment(0, 4);
        ASSERT_EQ(view->XbyTime(1.0), 104);
    }
    QPoint at(double t, int row) const { return {view->XbyTime(t), row * view->rowHeight + view->rowHeight / 2}; }
    // The view and a new key information dialog; its panel.
    XoKeyinfo* keyInfo()
    {
        makeView();
        XoKeyinfoDlg::oneCreate(nullptr);
        return XoKeyinfoDlg::one()->panel;
    }
    // The view's marks and the panel's fields from the model as it stands.
    void rescan(XoKeyinfo* panel)
    {
        view->Refresh();
        panel->timeline = tl;
        panel->ScanValues();
    }
};

} // namespace

TEST_F(KeyView, HitWindowsAreHalfOpen)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0);
    makeView();
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 1), 1);
    EXPECT_EQ(view->ti_click(0.9f, 1.0f, 1), 0);
    EXPECT_EQ(view->ti_click(0.9f, 1.0f, 0), 0);
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 0), 1);
    view->ti_select(1.0, 1.1, 1, 1, 0);
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 1), 2);
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 0), 2); // every key of the shape there is selected
    view->ti_select(0.5, 1.0, 0, 0, -1);         // the band's upper end leaves it alone
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 1), 2);
    // Locked and hidden shapes are not in view.
    g->keyViewMark = 1;
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 1), 0);
    g->keyViewMark = 0;
    g->hidden = 1;
    EXPECT_EQ(view->ti_click(1.0f, 1.1f, 1), 0);
    EXPECT_FALSE(XoAccessHeld());
}

TEST_F(KeyView, MarksAreFivePixelsHighAboveSixPixelRowsAndThreeOtherwise)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0); // unselected: black marks in row 0 and row 1, at x = 104
    makeView();
    // Row height, then the mark's height m: each row r shows m black pixels from r * H + (H - m) / 2 + 2.
    const struct {
        int H, m;
    } cases[] = {{7, 5}, {12, 5}, {6, 3}, {4, 3}};
    for (const auto& c : cases) {
        view->rowHeight = c.H;
        const QImage img = view->grab().toImage();
        std::vector<int> black;
        for (int y = 1; y < 2 * c.H + c.H / 2 + 2 && y < img.height() - 1; ++y)
            if ((img.pixel(104, y) & 0xFFFFFF) == 0) black.push_back(y);
        std::vector<int> want;
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < c.m; ++i) want.push_back(r * c.H + (c.H - c.m) / 2 + 2 + i);
        EXPECT_EQ(black, want) << "row height " << c.H;
    }
}

TEST_F(KeyView, MovesSnapToFramesAsOneStep)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0, 5);
    key(g, 0, 3.0, 7);
    makeView();
    Changes ch(view);
    // A press and release on the key selects it and edits nothing.
    drag(view, {at(1.0, 1)});
    EXPECT_NE(nth(g, 0, 0)->flags & kSel, 0u);
    EXPECT_TRUE(ch.all.empty());
    EXPECT_EQ(view->mark(1, 104), 3);
    EXPECT_EQ(view->mark(0, 104), 1);
    // Dragged 6 pixels (0.06 s): the key lands on the frame the pointer rounds to, 1.08 s.
    drag(view, {at(1.0, 1), at(1.0, 1) + QPoint(3, 0), at(1.0, 1) + QPoint(6, 0)});
    EXPECT_NEAR(nth(g, 0, 0)->time, 1.08, 1e-6);
    ASSERT_FALSE(ch.all.empty());
    EXPECT_EQ(ch.steps(), 1);
    for (const auto& o : ch.all) EXPECT_EQ(o.text, QStringLiteral("Move key(s)"));
    EXPECT_TRUE(ch.lockFree);
    EXPECT_EQ(g->edited, 1);
    // Another drag is another step; it cannot take the key before 0.
    drag(view, {at(1.08, 1), at(1.08, 1) + QPoint(-50, 0), QPoint(0, at(0, 1).y())});
    EXPECT_EQ(ch.steps(), 2);
    EXPECT_NEAR(nth(g, 0, 0)->time, 0.0, 1e-6);
    EXPECT_GE(nth(g, 0, 0)->time, -1e-7);
    // Snapping off: the time follows the pointer as it is.
    view->SnapInvert();
    drag(view, {at(0, 1), at(0, 1) + QPoint(7, 0)});
    EXPECT_NEAR(nth(g, 0, 0)->time, 0.07, 1e-6);
    EXPECT_FALSE(XoAccessHeld());
}

TEST_F(KeyView, CopyReleasedOnItsSourceAndMergeWithin10Microseconds)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0, 5);
    key(g, 0, 1.2, 9);
    makeView();
    Changes ch(view);
    drag(view, {at(1.0, 1)});
    // Shift-drag: the copy moves, the source stays; back on the source there is one key.
    const QPoint from = at(1.0, 1);
    mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(view, QEvent::MouseMove, from + QPoint(8, 0), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(keys(g, 0), 3);
    mouse(view, QEvent::MouseMove, from, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(view, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(keys(g, 0), 2);
    EXPECT_EQ(ch.steps(), 1);
    EXPECT_EQ(ch.all.back().text, QStringLiteral("Copy key(s)"));
    // The key at 1.0 moved onto the one at 1.2: it replaces it.
    drag(view, {at(1.0, 1), at(1.1, 1), at(1.2, 1)});
    ASSERT_EQ(keys(g, 0), 1);
    EXPECT_NEAR(nth(g, 0, 0)->time, 1.2, 1e-6);
    EXPECT_EQ(nth(g, 0, 0)->v[0], 5);
    EXPECT_EQ(ch.steps(), 2);
}

TEST_F(KeyView, AddAndDeleteKeys)
{
    TwGeo* a = shape("A");
    TwGeo* b = shape("B");
    key(a, 0, 0.5, 1, 2, 3);
    key(a, 0, 2.0, 3, 2, 1);
    key(b, 1, 1.0, 10, 20, 30);
    makeView();
    Changes ch(view);
    // Shift-press on an empty place of "All Keys": a key on every track of both shapes at the
    // frame of the pointer, each with the curve's value there.
    double mid[3];
    XoKfValue(a->anitrackKfGet(0), double(float(1.08)), mid);
    drag(view, {at(1.09, 0)}, Qt::ShiftModifier);
    const int tracks = TwAnitrack::cnt;
    int added = 0;
    for (TwGeo* g : {a, b})
        for (int i = 0; i < tracks; ++i)
            for (t_Key* k = g->anitrackKfGet(i) ? g->anitrackKfGet(i)->first : nullptr; k; k = k->next)
                if (std::fabs(k->time - 1.08) < 1e-6) ++added;
    EXPECT_EQ(added, 2 * tracks);
    EXPECT_EQ(nth(a, 0, 1)->v[0], mid[0]);
    ASSERT_EQ(ch.all.size(), 1u);
    EXPECT_EQ(ch.all[0].text, QStringLiteral("Add key"));
    // Every key of A's position track selected: deleting keeps its first key, unselected.
    view->ti_select(0, 4, 1, 1, 0);
    view->DeleteKeys();
    ASSERT_EQ(keys(a, 0), 1);
    EXPECT_EQ(nth(a, 0, 0)->time, 0.5);
    EXPECT_EQ(nth(a, 0, 0)->flags & kSel, 0u);
    ASSERT_EQ(ch.all.size(), 2u);
    EXPECT_EQ(ch.all[1].text, QStringLiteral("Delete key(s)"));
    EXPECT_EQ(ch.steps(), 2);
    EXPECT_TRUE(ch.lockFree);
    // Nothing selected: nothing deleted, nothing reported.
    view->DeleteKeys();
    EXPECT_EQ(ch.all.size(), 2u);
}

TEST_F(KeyView, WindowScrollsInFramesAndDeleteKey)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0);
    key(g, 0, 2.0);
    TwTrackInfoDlg::oneCreate(nullptr, tl);
    TwTrackInfoDlg* d = TwTrackInfoDlg::one();
    ASSERT_TRUE(d);
    d->show();
    QApplication::processEvents();
    d->RefreshScroll();
    EXPECT_EQ(d->scroll->minimum(), 0);
    EXPECT_EQ(d->scroll->maximum(), 8909900);
    EXPECT_EQ(d->scroll->pageStep(), 100);
    EXPECT_EQ(d->scroll->value(), 0);
    // A scroll position moves the 4 s segment within the limits 0 to 10.
    d->keys->limitHigh = 10;
    struct Case {
        int v;
        double from, to;
    };
    for (const Case& c : {Case{75, 3, 7}, Case{150, 6, 10}, Case{151, 6, 10}, Case{200, 6, 10}, Case{-25, 0, 4}}) {
        d->keys->SetSegment(0, 4);
        d->Scrolling(c.v);
        EXPECT_DOUBLE_EQ(d->keys->segStart, c.from) << c.v;
        EXPECT_DOUBLE_EQ(d->keys->segEnd, c.to) << c.v;
    }
    // A segment that ends exactly on the upper limit starts at the scroll position itself, not
    // at the limit less the length (the two differ in the last bit here).
    d->keys->limitHigh = 0.2 + 0.1;
    ASSERT_NE(d->keys->limitHigh - 0.1, 0.2);
    d->keys->SetSegment(0, 0.1);
    d->Scrolling(5);
    EXPECT_EQ(d->keys->segStart, 0.2);
    EXPECT_EQ(d->keys->segEnd, 0.2 + 0.1);
    d->keys->limitHigh = 10;
    d->keys->SetSegment(0, 12); // wider than the limits: all of them
    d->Scrolling(50);
    EXPECT_DOUBLE_EQ(d->keys->segStart, 0);
    EXPECT_DOUBLE_EQ(d->keys->segEnd, 10);
    d->keys->limitHigh = 356400;
    d->keys->SetSegment(0, 4);
    Changes ch(d->keys);
    d->keys->ti_select(1.5, 2.5, 1, 1, 0);
    QTest::keyClick(d, Qt::Key_Delete);
    EXPECT_EQ(keys(g, 0), 1);
    EXPECT_EQ(ch.all.size(), 1u);
    d->close();
    EXPECT_EQ(TwTrackInfoDlg::one(), d);
    EXPECT_FALSE(d->isVisible());
    TwTrackInfoDlg::oneDelete();
    EXPECT_EQ(TwTrackInfoDlg::one(), nullptr);
}

// An Alt press sends the frame under the pointer, no earlier than 0 and, at the end of the time
// range, the last whole frame before it; it starts no rubber band.
TEST_F(KeyView, AltPressTimesAreKeptInTheRange)
{
    shape("A");
    makeView();
    std::vector<double> times;
    QObject::connect(view, &XoTrackInfoKeys::TimeChange, [&](double t) { times.push_back(t); });
    drag(view, {QPoint(-8, at(0, 1).y())}, Qt::AltModifier); // -0.12 s, the frame -0.08
    EXPECT_EQ(view->dragMode, 0);
    view->SetSegment(356396, 356400);
    drag(view, {QPoint(404, at(0, 1).y())}, Qt::AltModifier); // 356400 s
    drag(view, {QPoint(403, at(0, 1).y())}, Qt::AltModifier); // 356399.99 s: the frame 356400
    drag(view, {QPoint(402, at(0, 1).y())}, Qt::AltModifier); // 356399.98 s
    // 23.976 frames a second: 356400 s is 8545046.4 frames; 356400.06 s rounds past the end.
    view->SetTimesnap(23.976);
    drag(view, {QPoint(410, at(0, 1).y())}, Qt::AltModifier);
    ASSERT_EQ(times.size(), 5u);
    EXPECT_EQ(times[0], 0.0);
    EXPECT_NEAR(times[1], 356399.96, 1e-6);
    EXPECT_NEAR(times[2], 356399.96, 1e-6);
    EXPECT_NEAR(times[3], 356399.96, 1e-6);
    EXPECT_NEAR(times[4], 8545045 / 23.976, 1e-6);
}

// The hit window is 2 pixels either side of the press, its upper end outside.
TEST_F(KeyView, PressHitsAKeyWithinTwoPixelsBefore)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0);
    makeView();
    drag(view, {QPoint(102, at(0, 1).y())}); // window 0.96 .. 1.0
    EXPECT_EQ(nth(g, 0, 0)->flags & kSel, 0u);
    drag(view, {QPoint(106, at(0, 1).y())}); // window 1.0 .. 1.04
    EXPECT_NE(nth(g, 0, 0)->flags & kSel, 0u);
}

// With snapping, a key added past the segment's end goes to the last frame before the end's
// frame, one before the segment's start to the start; without, it is the pointer's time.
TEST_F(KeyView, SnappedAddedKeysStayInTheSegment)
{
    struct Case {
        double from, to;
        int x;
        double want;
        bool snap;
    } cases[] = {{0, 3.99, 404, 3.92, true},
                 {0.01, 4, 4, 0.01, true},
                 {0, 4, 107, 1.04, true},
                 {0, 4, 107, 1.03, false},
                 {0.01, 4, 54, 0.50875, false}};
    TwGeo* g = shape("A");
    makeView();
    for (const Case& c : cases) {
        {
            XoAccessLocker lock;
            clear(g->anitrackKfGet(0));
        }
        view->SetSegment(c.from, c.to);
        view->snapOn = c.snap;
        drag(view, {QPoint(c.x, at(0, 1).y())}, Qt::ShiftModifier);
        ASSERT_EQ(keys(g, 0), 1) << c.to;
        EXPECT_NEAR(nth(g, 0, 0)->time, c.want, 1e-6) << c.from << " " << c.to;
    }
}

// With snapping, a drag lands the earliest selected key on a frame, wherever on the key the
// press was; without it, keys 0.5 ms apart both stay after a move, and no drag takes the
// earliest selected key before 0.
TEST_F(KeyView, SnappedDragsPutTheEarliestKeyOnAFrame)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.01);
    key(g, 0, 1.2005);
    makeView();
    drag(view, {QPoint(106, at(0, 1).y()), QPoint(114, at(0, 1).y())}); // pointer 1.02 -> 1.10 (1.12)
    EXPECT_NEAR(nth(g, 0, 0)->time, 1.12, 1e-5);
    view->SnapInvert();
    drag(view, {QPoint(116, at(0, 1).y()), QPoint(124, at(0, 1).y())}); // 1.12 -> 1.20
    ASSERT_EQ(keys(g, 0), 2);
    EXPECT_NEAR(nth(g, 0, 0)->time, 1.2, 1e-5);
    // Unsnapped, a drag far to the left stops the earliest selected key at 0.
    drag(view, {QPoint(124, at(0, 1).y()), QPoint(-200, at(0, 1).y())});
    EXPECT_NEAR(nth(g, 0, 0)->time, 0.0, 1e-6);
}

// The rubber band's outline, in (255, 255, 240), runs from 2 pixels below the top of its first
// row to 2 pixels below the end of its last.
TEST_F(KeyView, RubberBandSpansItsRowsTwoPixelsDown)
{
    shape("A");
    makeView();
    const int H = view->rowHeight;
    ASSERT_GT(view->height(), 2 * H + 3);
    mouse(view, QEvent::MouseButtonPress, at(0.5, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    mouse(view, QEvent::MouseMove, at(1.5, 1), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    ASSERT_EQ(view->dragMode, -1);
    const QImage img = view->grab().toImage();
    const QColor band(255, 255, 240);
    for (int y : {2, 2 * H + 2}) EXPECT_EQ(img.pixelColor(100, y), band) << y;
    for (int y : {1, 3, 2 * H + 1, 2 * H + 3}) EXPECT_NE(img.pixelColor(100, y), band) << y;
    EXPECT_EQ(img.pixelColor(54, H), band);
    EXPECT_EQ(img.pixelColor(154, H), band);
    mouse(view, QEvent::MouseButtonRelease, at(1.5, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
}

// Marks stop 3 pixels before the right edge.
TEST_F(KeyView, NoMarkInTheLastTwoColumns)
{
    TwGeo* g = shape("A");
    key(g, 0, 3.98);
    makeView();
    ASSERT_EQ(view->XbyTime(3.98), 402);
    ASSERT_GT(view->rowHeight, 6);
    const QImage img = view->grab().toImage();
    const int H = view->rowHeight, y = H + (H - 5) / 2 + 4;
    for (int x = 400; x <= 402; ++x) EXPECT_NE(img.pixel(x, y) & 0xFFFFFF, 0u) << x;
}

// The scroll bar counts frames of 1/25 s, a product 1e-5 below a whole number counting as it.
TEST_F(KeyView, ScrollBarFramesRoundUpWithinTenMicroframes)
{
    TwTrackInfoDlg::oneCreate(nullptr, tl);
    TwTrackInfoDlg* d = TwTrackInfoDlg::one();
    ASSERT_TRUE(d);
    ASSERT_LT(1.16 * 25, 29.0);
    d->keys->SetSegment(1.16, 5.16);
    d->RefreshScroll();
    EXPECT_EQ(d->scroll->value(), 29);
    EXPECT_EQ(d->scroll->pageStep(), 100);
    TwTrackInfoDlg::oneDelete();
}

TEST_F(KeyView, KeyInformationTexts)
{
    TwGeo* a = shape("A");
    TwGeo* b = shape("B");
    TwGeo* parent = shape("P");
    parent->selected = 0;
    XoKeyinfo* panel = keyInfo();
    auto scan = [&] { rescan(panel); };
    key(a, 0, 1.0)->flags |= kSel;
    key(a, 0, 2.5)->flags |= kSel;
    scan();
    EXPECT_EQ(panel->timeLabel->text(), QStringLiteral("1.00 - 2.50"));
    EXPECT_EQ(panel->frameLabel->text(), QStringLiteral("25 - 62"));
    EXPECT_EQ(panel->keyTypeLabel->text(), QStringLiteral("Position"));
    EXPECT_EQ(panel->objectLabel->text(), QStringLiteral("A"));
    {
        XoAccessLocker lock;
        clear(a->anitrackKfGet(0));
    }
    key(a, 0, 1.16)->flags |= kSel;
    scan();
    EXPECT_EQ(panel->timeLabel->text(), QStringLiteral("1.16"));
    EXPECT_EQ(panel->frameLabel->text(), QStringLiteral("29"));
    // Position and Rotation: the key type is stars; X, Y and Z compared track by track.
    nth(a, 0, 0)->v[0] = 30;
    nth(a, 0, 0)->v[1] = 7;
    nth(a, 0, 0)->v[2] = 1;
    key(a, 1, 1.16, 10, 7, 30)->flags |= kSel;
    panel->zField->setValue(-3);
    scan();
    EXPECT_EQ(panel->keyTypeLabel->text(), QStringLiteral("*******"));
    EXPECT_EQ(panel->xField->value, 30);
    EXPECT_EQ(panel->yField->value, 7);
    EXPECT_EQ(panel->zField->value, -3); // Z is 1 on one track and 10 on the other: kept
    {
        XoAccessLocker lock;
        clear(a->anitrackKfGet(0));
        clear(a->anitrackKfGet(1));
    }
    // One Rotation key 10, 20, 30: X shows 30, Z 10; typing 5 into X writes the third value.
    t_Key* r = key(a, 1, 2.0, 10, 20, 30);
    r->flags |= kSel;
    scan();
    EXPECT_EQ(panel->xField->value, 30);
    EXPECT_EQ(panel->yField->value, 20);
    EXPECT_EQ(panel->zField->value, 10);
    // The fields show at least one decimal.
    EXPECT_EQ(panel->xField->lineEdit->text(), QStringLiteral("30.0"));
    EXPECT_EQ(panel->zField->lineEdit->text(), QStringLiteral("10.0"));
    Changes ch(view);
    XoKeyinfoDlg::one()->keyView = view;
    panel->xField->lineEdit->selectAll();
    QTest::keyClicks(panel->xField->lineEdit, "5");
    EXPECT_EQ(r->v[2], 5);
    EXPECT_EQ(r->v[0], 10);
    ASSERT_FALSE(ch.all.empty());
    EXPECT_EQ(ch.all.back().text, QStringLiteral("Edit key X value"));
    EXPECT_EQ(a->edited, 1);
    EXPECT_EQ(b->edited, 0);
    // The sliders: tension 25 is 0.5, continuity 25 is -0.5.
    emit panel->tension->valueChanged(25);
    EXPECT_EQ(r->tension, 0.5);
    emit panel->continuity->valueChanged(25);
    EXPECT_EQ(r->continuity, -0.5);
    // Loop: flag 1 with id 0; a rescan that checks the box edits nothing.
    const size_t before = ch.all.size();
    panel->loopBox->setChecked(true);
    EXPECT_NE(r->flags & XoKeyLoopEnd, 0u);
    ASSERT_EQ(ch.all.size(), before + 1);
    EXPECT_EQ(ch.all.back().text, QStringLiteral("Edit key LOOP value"));
    EXPECT_EQ(ch.all.back().serial, 0u);
    panel->loopBox->setChecked(false);
    r->flags |= XoKeyLoopEnd;
    scan();
    EXPECT_TRUE(panel->loopBox->isChecked());
    EXPECT_EQ(ch.all.size(), before + 2);
    // Two shapes with one parent: Object "***", Parent the parent's name.
    a->parent = parent;
    b->parent = parent;
    key(b, 0, 3.0)->flags |= kSel;
    scan();
    EXPECT_EQ(panel->objectLabel->text(), QStringLiteral("***"));
    EXPECT_EQ(panel->parentLabel->text(), QStringLiteral("P"));
    a->parent = nullptr;
    b->parent = nullptr;
    EXPECT_TRUE(ch.lockFree);
}

// The X, Y and Z fields take values on both sides of zero and hold them within a thousand million
// either way; what they hold is what the selected key gets.
TEST_F(KeyView, KeyValueFieldsReachBelowZeroAndStopAtAThousandMillion)
{
    TwGeo* a = shape("A");
    XoKeyinfo* panel = keyInfo();
    t_Key* k = key(a, 0, 1.0, 1, 2, 3);
    k->flags |= kSel;
    rescan(panel);
    XoKeyinfoDlg::one()->keyView = view;
    struct Row {
        XoNumber* field;
        const char* text;
        int value; // 0, 1 or 2: the key's value the field writes
        double want;
    } rows[] = {
        {panel->xField, "-2.5", 0, -2.5},
        {panel->yField, "-999999999", 1, -999999999},
        {panel->zField, "-5000000000", 2, -1e9},
        {panel->xField, "5000000000", 0, 1e9},
        {panel->yField, "0.25", 1, 0.25},
    };
    for (const Row& r : rows) {
        r.field->lineEdit->setText(QString::fromLatin1(r.text));
        EXPECT_EQ(r.field->value, r.want) << r.text;
        EXPECT_EQ(k->v[r.value], r.want) << r.text;
    }
    // A step down from zero goes below it; at the bottom limit the step is refused.
    panel->zField->setValue(0);
    panel->zField->down_pressed();
    EXPECT_DOUBLE_EQ(k->v[2], -0.1);
    panel->zField->setValue(-1e9);
    EXPECT_FALSE(panel->zField->downButton->isEnabled());
}

// The panel's agreements: times 0.5 ms apart are a range, keys at different places in their
// curves or of shapes with different parents show stars, a Y that differs keeps the field's
// number; the sliders show the behaviours times 50, continuity negated; Z of a Rotation key is
// its first value, and an edit clears the edited mark of shapes out of view.
TEST_F(KeyView, KeyInformationAgreementsAndSliders)
{
    TwGeo* a = shape("A");
    TwGeo* b = shape("B");
    TwGeo* parent = shape("P");
    parent->selected = 0;
    XoKeyinfo* panel = keyInfo();
    auto scan = [&] { rescan(panel); };
    key(a, 0, 1.0, 0, 7)->flags |= kSel;
    key(a, 0, 1.0005, 0, 8)->flags |= kSel;
    panel->yField->setValue(-3);
    scan();
    EXPECT_EQ(panel->timeLabel->text(), QStringLiteral("1.00 - 1.00"));
    EXPECT_EQ(panel->frameLabel->text(), QStringLiteral("25 - 25"));
    EXPECT_EQ(panel->keyLabel->text(), QStringLiteral("***"));
    EXPECT_EQ(panel->yField->value, -3);
    EXPECT_EQ(panel->parentLabel->text(), QString());
    nth(a, 0, 0)->flags &= ~kSel;
    t_Key* k = nth(a, 0, 1);
    k->easeFrom = 0.5;
    k->easeTo = 0.25;
    k->continuity = 0.5;
    k->tension = -0.75;
    k->bias = 1;
    scan();
    EXPECT_EQ(panel->keyLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(panel->yField->value, 8);
    EXPECT_EQ(panel->easeTo->curvalue(), 12.5);
    EXPECT_EQ(panel->easeFrom->curvalue(), 25);
    EXPECT_EQ(panel->tension->curvalue(), -37.5);
    EXPECT_EQ(panel->continuity->curvalue(), -25);
    EXPECT_EQ(panel->bias->curvalue(), 50);
    // A key of B, whose parent is P, beside A's without one.
    b->parent = parent;
    key(b, 0, 3.0)->flags |= kSel;
    scan();
    EXPECT_EQ(panel->parentLabel->text(), QStringLiteral("*****"));
    b->parent = nullptr;
    {
        XoAccessLocker lock;
        clear(a->anitrackKfGet(0));
        clear(b->anitrackKfGet(0));
    }
    t_Key* r = key(a, 1, 2.0, 10, 20, 30);
    r->flags |= kSel;
    scan();
    XoKeyinfoDlg::one()->keyView = view;
    parent->edited = 1;
    panel->zField->lineEdit->selectAll();
    QTest::keyClicks(panel->zField->lineEdit, "5");
    EXPECT_EQ(r->v[0], 5);
    EXPECT_EQ(r->v[2], 30);
    EXPECT_EQ(parent->edited, 0);
}

// A second selected key that differs from the first in one property alone clears that
// property's agreement bit and no other; the bit of a found key stays, and a scan that finds no
// selected key leaves the word 0. Only keys of different tracks make the key type stars.
TEST_F(KeyView, KeyInformationAgreementBitsOneAProperty)
{
    ASSERT_GE(TwAnitrack::cnt, 3);
    TwGeo* a = shape("A");
    TwGeo* b = shape("B");
    TwGeo* parent = shape("P");
    parent->selected = 0;
    XoKeyinfo* panel = keyInfo();
    const QString trackName = TwAnitrack::byindex(0)->name;
    struct Case {
        const char* what;
        uint32_t bit;
        int track;        // of B's key
        bool keyBefore;   // B's key second in its curve
        bool parented;    // B has a parent, A none
        void (*change)(t_Key*);
    } cases[] = {
        {"time only", 0, 0, false, false, [](t_Key*) {}},
        {"track", 0x1, 2, false, false, [](t_Key*) {}},
        {"X", 0x2, 0, false, false, [](t_Key* k) { k->v[0] = 1.5; }},
        {"Y", 0x4, 0, false, false, [](t_Key* k) { k->v[1] = 2.5; }},
        {"Z", 0x8, 0, false, false, [](t_Key* k) { k->v[2] = 3.5; }},
        {"loop", 0x10, 0, false, false, [](t_Key* k) { k->flags |= XoKeyLoopEnd; }},
        {"position", 0x20, 0, true, false, [](t_Key*) {}},
        {"ease to", 0x80, 0, false, false, [](t_Key* k) { k->easeTo = 0.5; }},
        {"ease from", 0x100, 0, false, false, [](t_Key* k) { k->easeFrom = 0.5; }},
        {"tension", 0x200, 0, false, false, [](t_Key* k) { k->tension = 0.5; }},
        {"continuity", 0x400, 0, false, false, [](t_Key* k) { k->continuity = 0.5; }},
        {"bias", 0x800, 0, false, false, [](t_Key* k) { k->bias = 0.5; }},
        {"parent", 0x1000, 0, false, true, [](t_Key*) {}},
    };
    for (const Case& c : cases) {
        {
            XoAccessLocker lock;
            for (TwGeo* g : {a, b})
                for (int i = 0; i < TwAnitrack::cnt; ++i)
                    if (t_Keyfloat* kf = g->anitrackKfGet(i)) clear(kf);
        }
        key(a, 0, 1.0, 1, 2, 3)->flags |= kSel;
        if (c.keyBefore) key(b, c.track, 0.5, 1, 2, 3);
        t_Key* k = key(b, c.track, 2.0, 1, 2, 3);
        k->flags |= kSel;
        c.change(k);
        b->parent = c.parented ? parent : nullptr;
        panel->zField->setValue(-7);
        rescan(panel);
        EXPECT_EQ(panel->previewKeys.agreement, 0xFFFFu & ~c.bit) << c.what;
        EXPECT_EQ(panel->keyTypeLabel->text(), c.bit == 0x1 ? QStringLiteral("*******") : trackName) << c.what;
        EXPECT_EQ(panel->zField->value, c.bit == 0x8 ? -7 : 3) << c.what;
    }
    b->parent = nullptr;
    {
        XoAccessLocker lock;
        for (TwGeo* g : {a, b})
            for (int i = 0; i < TwAnitrack::cnt; ++i)
                if (t_Keyfloat* kf = g->anitrackKfGet(i)) clear(kf);
    }
    rescan(panel);
    EXPECT_EQ(panel->previewKeys.agreement, 0u);
}

// The preview's middle key takes the selected key's behaviour, its ends the neighbours' (one key).
TEST_F(KeyView, KeyInformationPreviewKeysTakeTheBehaviours)
{
    TwGeo* a = shape("A");
    makeView();
    XoKeyinfoDlg::oneCreate(nullptr);
    XoKeyinfo* panel = XoKeyinfoDlg::one()->panel;
    t_Key* before = key(a, 0, 1.0);
    t_Key* mid = key(a, 0, 2.0);
    t_Key* after = key(a, 0, 3.0);
    before->tension = 0.25;
    mid->tension = 0.5;
    mid->continuity = -0.5;
    mid->bias = 0.75;
    mid->easeFrom = 0.2;
    mid->easeTo = 0.4;
    after->bias = -0.25;
    auto scan = [&] {
        view->Refresh();
        panel->timeline = tl;
        panel->ScanValues();
    };
    mid->flags |= kSel;
    scan();
    const t_Key* k = panel->previewKeys.key;
    EXPECT_EQ(k[1].tension, mid->tension);
    EXPECT_EQ(k[1].continuity, mid->continuity);
    EXPECT_EQ(k[1].bias, mid->bias);
    EXPECT_EQ(k[1].easeFrom, mid->easeFrom);
    EXPECT_EQ(k[1].easeTo, mid->easeTo);
    EXPECT_EQ(k[0].tension, before->tension);
    EXPECT_EQ(k[2].bias, after->bias);
    // Two keys selected: the ends take nothing.
    after->flags |= kSel;
    after->tension = mid->tension;
    after->continuity = mid->continuity;
    after->bias = mid->bias;
    after->easeFrom = mid->easeFrom;
    after->easeTo = mid->easeTo;
    scan();
    EXPECT_EQ(k[1].tension, mid->tension);
    EXPECT_EQ(k[0].tension, 0);
    EXPECT_EQ(k[2].bias, 0);
}

TEST_F(KeyView, SliderDragInKeyInformationIsOneStep)
{
    TwGeo* a = shape("A");
    t_Key* k = key(a, 0, 1.0);
    k->flags |= kSel;
    makeView();
    view->KeyInfo();
    XoKeyinfoDlg* d = XoKeyinfoDlg::one();
    ASSERT_TRUE(d && d->isVisible());
    QApplication::processEvents();
    Changes ch(view);
    TwParamCtrl_Slider* t = d->panel->tension;
    const int y = t->valueArea->height() / 2, S = t->trackStart(), L = t->trackLength();
    drag(t->valueArea, {QPoint(S + L / 2, y), QPoint(S + L / 2 + 4, y), QPoint(S + 3 * L / 4, y)});
    EXPECT_NEAR(k->tension, t->value / 50, 1e-12);
    EXPECT_GT(k->tension, 0.3);
    EXPECT_EQ(ch.steps(), 1);
    drag(t->valueArea, {QPoint(S + L / 4, y), QPoint(S + L / 4 + 4, y)});
    EXPECT_EQ(ch.steps(), 2);
    EXPECT_LT(k->tension, 0);
}

TEST_F(KeyView, MenuEntriesRunOnce)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0)->flags |= kSel;
    key(g, 0, 2.0)->flags |= kSel;
    makeView();
    // The runner answers as exec() does: it triggers the entry and returns it.
    QString pick;
    TwParamRunners r;
    r.menu = [&](QMenu* m, const QPoint&) -> QAction* {
        for (QAction* a : m->actions())
            if (a->text() == pick) {
                a->trigger();
                return a;
            }
        return nullptr;
    };
    TwParamRunners old = TwSetParamRunners(r);
    pick = QStringLiteral("Snap");
    view->doPopupMenu();
    EXPECT_EQ(view->snapOn, 0);
    pick = QStringLiteral("Key info");
    view->doPopupMenu();
    ASSERT_TRUE(XoKeyinfoDlg::one());
    EXPECT_TRUE(XoKeyinfoDlg::one()->isVisible());
    view->doPopupMenu();
    EXPECT_FALSE(XoKeyinfoDlg::one()->isVisible());
    Changes ch(view);
    pick = QStringLiteral("Delete selected keys");
    view->doPopupMenu();
    EXPECT_EQ(keys(g, 0), 1);
    EXPECT_EQ(ch.all.size(), 1u);
    TwSetParamRunners(old);
}

TEST(KeyPreview, DotsMatchThePythonReference)
{
    XoKeyPreview pv;
    QPoint pts[33];
    XoTCBDisplay::dots(&pv, 96, 96, pts);
    EXPECT_EQ(pv.key[0].v[0], 4);
    EXPECT_EQ(pv.key[0].v[1], 91);
    EXPECT_EQ(pv.key[1].v[0], 47);
    EXPECT_EQ(pv.key[1].v[1], 23.75);
    EXPECT_EQ(pv.key[2].v[0], 91);
    EXPECT_EQ(pv.key[2].v[1], 91);
    EXPECT_EQ(pts[0], QPoint(4, 91));
    EXPECT_EQ(pts[16], QPoint(47, 24));
    EXPECT_EQ(pts[32], QPoint(91, 91));
    // The three keys 16 apart in time, each of type byte 2, chained in order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pv.key[i].time, 16.0 * i) << i;
        EXPECT_EQ(int(pv.key[i].quantity), 2) << i;
        EXPECT_EQ(pv.key[i].prev, i > 0 ? &pv.key[i - 1] : nullptr) << i;
        EXPECT_EQ(pv.key[i].next, i < 2 ? &pv.key[i + 1] : nullptr) << i;
    }

    struct Row {
        int w, h;
        double mid[5], outer[10];
        bool outerGiven;
    } rows[] = {
        {96, 96, {0, 0, 0, 0, 0}, {}, false},
        {96, 96, {0.5, 0, 0, 0, 0}, {}, false},
        {96, 96, {-0.5, 0.5, 0.3, 0, 0}, {}, false},
        {96, 96, {0, -1, 1, 0.5, 0.25}, {}, false},
        {96, 96, {1, 1, -1, 1, 1}, {}, false},
        {120, 80, {0.2, -0.3, 0.4, 0.1, 0.6}, {0.5, 0.5, -0.5, 0.2, 0.3, -0.4, 0.1, 0.9, 0.5, 0.7}, true},
    };
    for (const Row& r : rows) {
        XoKeyPreview p;
        auto shape = [](t_Key& k, const double* s) {
            k.tension = s[0];
            k.continuity = s[1];
            k.bias = s[2];
            k.easeFrom = s[3];
            k.easeTo = s[4];
        };
        shape(p.key[1], r.mid);
        if (r.outerGiven) {
            shape(p.key[0], r.outer);
            shape(p.key[2], r.outer + 5);
        }
        QPoint got[33];
        XoTCBDisplay::dots(&p, r.w, r.h, got);
        std::string cmd = std::string("python3 '") + VM_TCBREF + "' " + std::to_string(r.w) + " " + std::to_string(r.h);
        auto num = [](double v) {
            char b[40];
            std::snprintf(b, sizeof b, " %.17g", v);
            return std::string(b);
        };
        for (double v : r.mid) cmd += num(v);
        if (r.outerGiven)
            for (double v : r.outer) cmd += num(v);
        FILE* f = popen(cmd.c_str(), "r");
        ASSERT_TRUE(f);
        std::vector<QPoint> want;
        int x, y;
        while (std::fscanf(f, "%d %d", &x, &y) == 2) want.emplace_back(x, y);
        EXPECT_EQ(pclose(f), 0) << cmd;
        ASSERT_EQ(want.size(), 33u) << cmd;
        for (int i = 0; i < 33; ++i) EXPECT_EQ(got[i], want[size_t(i)]) << cmd << " dot " << i;
    }
}

// With no key selected every behaviour slider goes back to 0 and the times read "None selected".
TEST_F(KeyView, KeyInformationWithoutASelectedKeyShowsZeros)
{
    TwGeo* a = shape("A");
    XoKeyinfo* panel = keyInfo();
    t_Key* k = key(a, 0, 1.0, 0, 7);
    k->flags |= kSel;
    k->easeFrom = 0.5;
    k->easeTo = 0.25;
    k->continuity = 0.5;
    k->tension = -0.75;
    k->bias = 1;
    rescan(panel);
    EXPECT_EQ(panel->easeTo->curvalue(), 12.5);
    k->flags &= ~kSel;
    rescan(panel);
    for (auto* s : {panel->easeTo, panel->easeFrom, panel->tension, panel->continuity, panel->bias})
        EXPECT_EQ(s->curvalue(), 0);
    EXPECT_EQ(panel->timeLabel->text(), QStringLiteral("None selected"));
    EXPECT_EQ(panel->frameLabel->text(), QStringLiteral("None selected"));
    EXPECT_FALSE(panel->xField->isEnabled());
}

// The mark map answers 0 outside its rows and columns.
TEST_F(KeyView, MarkMapIsZeroOutsideItsRowsAndColumns)
{
    TwGeo* g = shape("A");
    key(g, 0, 1.0);
    makeView();
    ASSERT_GT(view->mapRows, 0);
    EXPECT_EQ(view->mark(0, 104), 1);
    for (QPoint p : {QPoint(104, view->mapRows), QPoint(104, view->mapRows + 3), QPoint(104, -1), QPoint(-1, 0),
                     QPoint(view->mapStride, 0), QPoint(view->mapStride + 8, 0)})
        EXPECT_EQ(view->mark(p.y(), p.x()), 0) << p.x() << "," << p.y();
}

// The behaviour group: the five sliders in column 1 of rows 0 to 4, the preview in column 2
// over those five rows.
// The panel's grid: the six names right-aligned in column 0 beside their labels in column 1 (the
// last three sunken panels), the X, Y, Z box over rows 0 to 5 of column 2, Loop below it and the
// behaviour group across the bottom row.
TEST_F(KeyView, KeyInformationPanelGrid)
{
    XoKeyinfo* panel = keyInfo();
    auto* g = qobject_cast<QGridLayout*>(panel->layout());
    ASSERT_TRUE(g);
    auto cell = [&](int row, int column) -> QWidget* {
        QLayoutItem* it = g->itemAtPosition(row, column);
        return it ? it->widget() : nullptr;
    };
    auto span = [&](QWidget* w) {
        int row = -1, column = -1, rows = 0, columns = 0;
        g->getItemPosition(g->indexOf(w), &row, &column, &rows, &columns);
        return QRect(column, row, columns, rows);
    };
    const struct {
        const char* name;
        QLabel* value;
        bool sunken;
    } rows[] = {{"Parent:", panel->parentLabel, false}, {"Object:", panel->objectLabel, false},
                {"Key type:", panel->keyTypeLabel, false}, {"Time:", panel->timeLabel, true},
                {"Frame:", panel->frameLabel, true},       {"Key:", panel->keyLabel, true}};
    for (int r = 0; r < 6; ++r) {
        auto* name = qobject_cast<QLabel*>(cell(r, 0));
        ASSERT_TRUE(name) << r;
        EXPECT_EQ(name->text(), QString::fromLatin1(rows[r].name)) << r;
        EXPECT_EQ(span(name), QRect(0, r, 1, 1)) << rows[r].name;
        EXPECT_TRUE(name->alignment() & Qt::AlignRight) << rows[r].name;
        EXPECT_EQ(span(rows[r].value), QRect(1, r, 1, 1)) << rows[r].name;
        EXPECT_TRUE(rows[r].value->alignment() & Qt::AlignLeft) << rows[r].name;
        EXPECT_EQ(rows[r].value->frameShape(), rows[r].sunken ? QFrame::Panel : QFrame::NoFrame) << rows[r].name;
        if (rows[r].sunken) EXPECT_EQ(rows[r].value->frameShadow(), QFrame::Sunken) << rows[r].name;
    }
    EXPECT_EQ(span(panel->xField->parentWidget()), QRect(2, 0, 1, 6));
    EXPECT_EQ(span(panel->loopBox), QRect(2, 6, 1, 1));
    EXPECT_EQ(span(panel->behaviour), QRect(0, 7, 3, 1));
    EXPECT_EQ(g->columnStretch(1), 100);
    EXPECT_EQ(g->spacing(), 4);
}

TEST_F(KeyView, KeyInformationBehaviourGrid)
{
    XoKeyinfo* panel = keyInfo();
    ASSERT_TRUE(panel->preview && panel->preview->parentWidget());
    auto* sg = qobject_cast<QGridLayout*>(panel->preview->parentWidget()->layout());
    ASSERT_TRUE(sg);
    auto cell = [&](QWidget* w) {
        int row = -1, column = -1, rows = 0, columns = 0;
        sg->getItemPosition(sg->indexOf(w), &row, &column, &rows, &columns);
        return QRect(column, row, columns, rows);
    };
    EXPECT_EQ(cell(panel->preview), QRect(2, 0, 1, 5));
    int row = 0;
    for (QWidget* s : std::initializer_list<QWidget*>{panel->easeTo, panel->easeFrom, panel->tension, panel->continuity, panel->bias})
        EXPECT_EQ(cell(s), QRect(1, row++, 1, 1));
    // The preview: fixed at 96 x 96, a sunken panel with a margin of 4.
    EXPECT_EQ(panel->preview->minimumSize(), QSize(96, 96));
    EXPECT_EQ(panel->preview->maximumSize(), QSize(96, 96));
    EXPECT_EQ(panel->preview->frameStyle(), int(QFrame::Panel | QFrame::Sunken));
    EXPECT_EQ(panel->preview->contentsMargins(), QMargins(4, 4, 4, 4));
    EXPECT_EQ(sg->spacing(), 4);
}

// Each dot is a 3 x 3 square of (128, 0, 0) centred on its point; nothing else is painted in
// that colour.
TEST(KeyPreview, PaintsThreeByThreeSquaresOnTheDots)
{
    for (QSize size : {QSize(96, 96), QSize(120, 80)}) {
        XoKeyPreview pv;
        pv.key[1].tension = -0.5;
        pv.key[1].bias = 0.3;
        XoTCBDisplay d(nullptr, &pv);
        d.resize(size);
        const QImage img = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(img.size(), size);
        QPoint pts[33];
        XoTCBDisplay::dots(&pv, size.width(), size.height(), pts);
        QImage want(size, QImage::Format_Mono);
        want.fill(0);
        for (const QPoint& p : pts)
            for (int y = p.y() - 1; y <= p.y() + 1; ++y)
                for (int x = p.x() - 1; x <= p.x() + 1; ++x)
                    if (want.rect().contains(x, y)) want.setPixel(x, y, 1);
        int wrong = 0, dotted = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool red = img.pixel(x, y) == qRgb(128, 0, 0);
                const bool in = want.pixelIndex(x, y) == 1;
                dotted += in;
                if (red != in && wrong++ < 5) ADD_FAILURE() << size.width() << "x" << size.height() << " at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(dotted, 33 * 3);
    }
}

// The names column: row 0 "All Keys", then row i the name of track i - 1, each drawn from
// x = 4 on its own row.
TEST_F(KeyView, TrackNamesStandOnTheirRows)
{
    ASSERT_GE(TwAnitrack::cnt, 3);
    QStringList saved;
    for (int i = 0; i < TwAnitrack::cnt; ++i) saved << TwAnitrack::byindex(i)->name;
    const QString narrow = QStringLiteral("I"), wide = QStringLiteral("WWWWWWWWWWWW");
    for (int i = 0; i < TwAnitrack::cnt; ++i) TwAnitrack::byindex(i)->name = i == 1 ? wide : narrow;
    {
        XoTrackInfoTNames names(nullptr);
        // As wide as the widest of the bold "All Keys" and the names, and 8; a row a track and
        // one for all, and 3.
        QFont bold = names.font();
        bold.setWeight(QFont::Bold);
        const int widest = std::max(QFontMetrics(bold).horizontalAdvance(QStringLiteral("All Keys")),
                                    names.fontMetrics().horizontalAdvance(wide));
        const QSize least(widest + 8, (TwAnitrack::cnt + 1) * names.rowHeight + 3);
        EXPECT_EQ(names.minimumSizeHint(), least);
        EXPECT_EQ(names.minimumSize(), least);
        EXPECT_EQ(names.objectName(), QStringLiteral("XoTrackInfoTNames"));
        names.resize(names.minimumSizeHint());
        const QImage img = names.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int h = names.rowHeight;
        const QFontMetrics fm(names.font());
        // The rightmost dark pixel of row i in the upper half of its capitals (clear of the
        // row above's descenders), -1 for none.
        auto right = [&](int row) {
            int r = -1;
            const int base = (row + 1) * h - 1;
            for (int y = base - fm.ascent() / 2; y <= base; ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) < 64) r = std::max(r, x);
            return r;
        };
        const int narrowEnd = 4 + fm.horizontalAdvance(narrow) + 1;
        ASSERT_GT(4 + fm.horizontalAdvance(wide), narrowEnd + 8);
        for (int i = 1; i <= TwAnitrack::cnt; ++i) {
            const int r = right(i);
            EXPECT_GE(r, 4) << "row " << i;
            if (i == 2)
                EXPECT_GT(r, narrowEnd + 8) << "row " << i;
            else
                EXPECT_LE(r, narrowEnd) << "row " << i;
        }
    }
    for (int i = 0; i < TwAnitrack::cnt; ++i) TwAnitrack::byindex(i)->name = saved[i];
}

// The view is 129 wide at least and as high as its rows: one a track and one on top, each of the
// font's height; its height is fixed to that, its width follows the window.
TEST_F(KeyView, SizeIsOneRowATrackAndOneMore)
{
    makeView();
    const int h = view->fontMetrics().height();
    ASSERT_GT(TwAnitrack::cnt, 0);
    EXPECT_EQ(view->rowHeight, h);
    EXPECT_EQ(view->MinSize(), QSize(129, (TwAnitrack::cnt + 1) * h));
    EXPECT_EQ(view->minimumHeight(), (TwAnitrack::cnt + 1) * h);
    EXPECT_EQ(view->maximumHeight(), (TwAnitrack::cnt + 1) * h);
    EXPECT_EQ(view->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(view->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(view->objectName(), QStringLiteral("XoTrackInfo"));
}

// The window's grid: the time scale over the key view, the row names left of it, the scroll bar
// below it; nothing in column 0 of the first and last rows.
TEST_F(KeyView, WindowGridPutsTheScrollBarUnderTheKeys)
{
    TwTrackInfoDlg::oneCreate(nullptr, tl);
    TwTrackInfoDlg* d = TwTrackInfoDlg::one();
    ASSERT_TRUE(d && d->grid);
    auto cell = [&](int row, int column) -> QWidget* {
        QLayoutItem* it = d->grid->itemAtPosition(row, column);
        return it ? it->widget() : nullptr;
    };
    EXPECT_EQ(cell(0, 0), nullptr);
    EXPECT_EQ(cell(0, 1), d->scale);
    EXPECT_EQ(cell(1, 0), d->names);
    EXPECT_EQ(cell(1, 1), d->keys);
    EXPECT_EQ(cell(2, 0), nullptr);
    EXPECT_EQ(cell(2, 1), d->scroll);
    EXPECT_EQ(d->grid->columnCount(), 2);
    EXPECT_EQ(d->grid->contentsMargins(), QMargins(0, 0, 0, 0));
    TwTrackInfoDlg::oneDelete();
}

// The window's menu: "Delete selected keys", a separator, "Key info" (not checkable), a
// separator, "Snap", checked while the key view snaps; the entries run once after the menu.
TEST_F(KeyView, WindowMenuEntriesAndTheSnapMark)
{
    TwTrackInfoDlg::oneCreate(nullptr, tl);
    TwTrackInfoDlg* d = TwTrackInfoDlg::one();
    ASSERT_TRUE(d);
    for (int snap : {0, 1}) {
        d->keys->snapOn = snap;
        std::unique_ptr<QMenu> m(d->buildMenu());
        const QList<QAction*> a = m->actions();
        ASSERT_EQ(a.size(), 5);
        EXPECT_EQ(a[0]->text(), QStringLiteral("Delete selected keys"));
        EXPECT_TRUE(a[1]->isSeparator());
        EXPECT_EQ(a[2]->text(), QStringLiteral("Key info"));
        EXPECT_FALSE(a[2]->isCheckable());
        EXPECT_TRUE(a[3]->isSeparator());
        EXPECT_EQ(a[4]->text(), QStringLiteral("Snap"));
        EXPECT_TRUE(a[4]->isCheckable());
        EXPECT_EQ(a[4]->isChecked(), snap == 1) << snap;
    }
    TwTrackInfoDlg::oneDelete();
}

// Every track's row shows its own keys, the last track's too: a key on track i marks row i + 1
// at its time, and the top row gathers them all.
TEST_F(KeyView, EveryTracksRowShowsItsKeys)
{
    TwGeo* g = shape("A");
    std::vector<std::pair<int, double>> keyed;
    for (int i = 0; i < TwAnitrack::cnt; ++i)
        if (g->anitrackKfGet(i)) {
            const double t = 0.5 + 0.25 * double(keyed.size());
            key(g, i, t);
            keyed.push_back({i, t});
        }
    ASSERT_FALSE(keyed.empty());
    ASSERT_EQ(keyed.back().first, TwAnitrack::cnt - 1);
    makeView();
    const QImage img = view->grab().toImage();
    const int H = view->rowHeight, m = H > 6 ? 5 : 3;
    for (const auto& [track, t] : keyed)
        for (int row : {0, track + 1}) {
            const int y = row * H + (H - m) / 2 + 2 + m / 2;
            EXPECT_EQ(img.pixel(view->XbyTime(t), y) & 0xFFFFFF, 0u) << "track " << track << " row " << row;
        }
}
