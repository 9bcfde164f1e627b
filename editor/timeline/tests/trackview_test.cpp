// The track view's refresh operations: pointer warps, icon-mode commands, parameter panels,
// the rows UpdateClip repaints, vertical scrolling and the selection rectangle.
#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QResizeEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "dform.h"
#include "effect.h"
#include "polycurves.h"
#include "polydia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twtimelinetracks.h"
#include "xoaccess.h"
#include "xopointer.h"
#include "xosbclipparams.h"

using namespace tltest;

namespace {

// Records paint regions of a widget.
struct PaintLog : QObject {
    QRegion region;
    int events = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(e)->region();
            ++events;
        }
        return false;
    }
};

struct Shown {
    Shown(VmTimeline* tl, int W, int H, double from, double to) : v(tl)
    {
        v.resize(W, H);
        v.SetTimeSegment(from, to);
        v.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&v));
        v.repaint();
        QApplication::processEvents();
    }
    TwTimelineTracks v;
};

} // namespace

TEST(TrackView, SegmentChangeKeepsThePointerOverItsTimeWhileDragging)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    Shown s(w.timeline, 400, 60, 0, 4); // 100 px/s
    QPoint pointer(150, 20);            // over 1.5 s
    std::vector<QPoint> warps;
    const XoPointerSeam old = XoSetPointerSeam({[&](QWidget*) { return pointer; },
                                                [&](QWidget*, QPoint p) { warps.push_back(p); }});
    struct Case {
        int state;
        double from, to;
        int x;
    } cases[] = {
        {9, 1, 5, 50},     // 1.5 s now at x 50
        {10, 2, 6, 0},     // left of the view: x 0
        {12, -10, -6, 399}, // right of it: W - 1
        {0, 1, 5, -1},     // no drag: no warp
        {3, 1, 5, -1},
        {11, 0, 4, -1},
    };
    for (const Case& c : cases) {
        s.v.dragState = 0;
        s.v.SetTimeSegment(0, 4); // the pointer is over 1.5 s
        warps.clear();
        s.v.dragState = c.state;
        s.v.SetTimeSegment(c.from, c.to);
        if (c.x < 0) {
            EXPECT_TRUE(warps.empty()) << c.state;
        } else {
            ASSERT_EQ(warps.size(), 1u) << c.state;
            EXPECT_EQ(warps[0], QPoint(c.x, 20)) << c.state;
        }
    }
    // Within 1e-5 of the current segment: nothing, even while dragging.
    s.v.dragState = 9;
    warps.clear();
    s.v.SetTimeSegment(s.v.timeFrom + 1e-6, s.v.timeTo - 1e-6);
    EXPECT_TRUE(warps.empty());
    s.v.dragState = 0;
    XoSetPointerSeam(old);
}

TEST(TrackView, IconModeCommands)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,4) B[4,8)\n"), "");
    TwTimelineTracks v(w.timeline);
    TwClip* a = find(w.timeline, "A");
    TwClip* b = find(w.timeline, "B");
    QSignalSpy changedV(&v, &TwTimelineTracks::ProjectChangedV);
    auto mode = [](TwClip* c) { return TwClipDDOf(c)->iconMode; };
    TwClipDDOf(a)->iconMode = 5;
    TwClipDDOf(b)->iconMode = 5;
    struct Row {
        void (TwTimelineTracks::*slot)();
        int after;  // A's word afterwards
        bool signal; // ProjectChangedV
    } rows[] = {
        {&TwTimelineTracks::SetClipsTwoIcons, 2, false},
        {&TwTimelineTracks::SetClipsSawShow, 0x82, true},
        {&TwTimelineTracks::SetClipsManyIcons, 0x84, false},
        {&TwTimelineTracks::SetClipsSupericon, 0x86, false}, // keeps the waveform bit
        {&TwTimelineTracks::SetClipsSawHide, 0x06, true},
        {&TwTimelineTracks::SetClipsSawShow, 0x86, true},
        {&TwTimelineTracks::SetClipsDefaultIcons, 0, true}, // icons and waveform off
    };
    for (const Row& r : rows) {
        const int before = changedV.count();
        (v.*r.slot)();
        EXPECT_EQ(mode(a), r.after);
        EXPECT_EQ(changedV.count() - before, r.signal ? 1 : 0);
        EXPECT_EQ(mode(b), 5); // not selected
    }
    EXPECT_EQ(TwSelClipsSetDmode(w.timeline, 4, 1), 1);
    EXPECT_EQ(TwSelClipsSetDmode(w.timeline, 4, 1), 0); // nothing left to change
    EXPECT_EQ(TwSelClipsSetDmode(w.timeline, 128, 3), 2); // mode 0 and the waveform bit
    XoAccessLocker lock;
    EXPECT_EQ(TwClipDDOf(a)->icons->count, XoClipIcons::countFor(0, 4.0));
}

// A refresh resizes the icon cache of every clip whose whole icon-mode word is neither 0 nor 5
// (the waveform bit counts); those two keep their cache as it is.
TEST(TrackView, RefreshResizesTheIconCachesOfIconModes)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    TwClip* a = find(w.timeline, "A");
    struct Row {
        int word;
        int after;
    } rows[] = {{0, 3}, {5, 3}, {2, 2}, {4, XoClipIcons::countFor(4, 4.0)}, {0x80, 0}, {0x85, 0}, {0x82, 2}};
    for (const Row& r : rows) {
        {
            XoAccessLocker lock;
            TwClipDD* d = TwClipDDOf(a);
            if (!d->icons) d->icons = new XoClipIcons;
            d->icons->Update(3);
            d->iconMode = r.word;
        }
        v.UpdateParamsAndIcons();
        XoAccessLocker lock;
        EXPECT_EQ(TwClipDDOf(a)->icons->count, r.after) << r.word;
    }
}

// The cursor moves only for a time more than 1e-5 s away from it.
TEST(TrackView, TheCursorIgnoresMovesOfAtMostTheTolerance)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(400, 60);
    v.show();
    for (const bool shown : {true, false}) {
        if (!shown) v.hide();
        v.curTime = 1.0;
        v.SetTime(1.0 + 1e-5 * 0.99);
        EXPECT_DOUBLE_EQ(v.curTime, 1.0) << shown;
        v.SetTime(1.0 - 1e-5 * 0.99);
        EXPECT_DOUBLE_EQ(v.curTime, 1.0) << shown;
        v.SetTime(1.0 + 1.01e-5);
        EXPECT_DOUBLE_EQ(v.curTime, 1.0 + 1.01e-5) << shown;
        v.curTime = 0;
        v.SetTime(1e-5); // exactly the tolerance
        EXPECT_DOUBLE_EQ(v.curTime, 0.0) << shown;
    }
}

// Zooming centres on the pointer's time while the pointer is over the shown view; otherwise on the
// cursor while it lies in [visible start, visible end), else on the middle of the visible segment.
TEST(TrackView, ZoomCentreIsTheCursorInsideTheViewElseItsMiddle)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(400, 100);
    v.SetTimesnap(25);
    v.SetTimeSegment(2, 6);
    const struct {
        double cursor, want;
    } cases[] = {{3, 3}, {2, 2}, {5.99, 5.99}, {6, 4}, {1.99, 4}, {8, 4}};
    for (const auto& c : cases) {
        v.curTime = c.cursor;
        EXPECT_NEAR(v.GetCursorTime(), c.want, 1e-12) << c.cursor;
    }
}

TEST(TrackView, ParameterPanelsStayHiddenWhileEmpty)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    TwTimelineTracks v(w.timeline); // opens the audio clip's panel
    TwClip* a = find(w.timeline, "a");
    XosbClipParams* panel = TwClipDDOf(a)->paramsPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &v);
    EXPECT_EQ(panel->objectName(), "XosbClipParams");
    EXPECT_EQ(panel->Height(), 0);
    EXPECT_TRUE(panel->isHidden());
    v.OpenSbClipParams(a); // exists with height 0: nothing
    EXPECT_EQ(TwClipDDOf(a)->paramsPanel, panel);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(TwClipDDOf(find(w.timeline, "A"))->paramsPanel, nullptr); // video clips get none
    // The panel's time reaches the view's AskToSetTime.
    QSignalSpy ask(&v, &TwTimelineTracks::AskToSetTime);
    QMetaObject::invokeMethod(panel, "TimeSlotInternal", Q_ARG(double, 2.5));
    ASSERT_EQ(ask.count(), 1);
    EXPECT_DOUBLE_EQ(ask.at(0).at(0).toDouble(), 2.5);
    // A row's curve view follows the time the track view gives the panel.
    XosbClipParams::Row row;
    row.view = new Polydia(panel);
    panel->rows.push_back(row);
    panel->SetTime(1.5);
    const PolyCurves* curves = row.view->findChild<PolyCurves*>();
    ASSERT_TRUE(curves);
    EXPECT_DOUBLE_EQ(curves->curTime, 1.5);
    // A panel that goes clears itself from the clip, but only while the clip points at it.
    delete new XosbClipParams(nullptr, a);
    EXPECT_EQ(TwClipDDOf(a)->paramsPanel, panel);
    delete panel;
    EXPECT_EQ(TwClipDDOf(a)->paramsPanel, nullptr);
}

// A panel's rows lie one below the other from its top, each as wide as the panel and 48 high;
// rows without a view take no room.
TEST(TrackView, PanelRowsStackFromTheTop)
{
    XosbClipParams panel(nullptr, nullptr);
    for (const bool withView : {true, false, true}) {
        XosbClipParams::Row row;
        if (withView) row.view = new Polydia(&panel);
        panel.rows.push_back(row);
    }
    panel.resize(300, 120);
    QResizeEvent e(QSize(300, 120), QSize(10, 10));
    QApplication::sendEvent(&panel, &e);
    EXPECT_EQ(panel.rows[0].view->geometry(), QRect(0, 0, 300, 48));
    EXPECT_EQ(panel.rows[2].view->geometry(), QRect(0, 48, 300, 48));
    EXPECT_EQ(panel.Height(), 96);
}

// A redraw repaints the curves of every row that has a view and passes over a row without one.
TEST(TrackView, PanelRedrawRepaintsTheCurvesOfEachRowWithAView)
{
    XosbClipParams panel(nullptr, nullptr);
    for (const bool withView : {true, false}) {
        XosbClipParams::Row row;
        if (withView) row.view = new Polydia(&panel);
        panel.rows.push_back(row);
    }
    panel.resize(300, 120);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    PaintLog paints;
    for (QWidget* c : panel.rows[0].view->findChildren<QWidget*>()) c->installEventFilter(&paints);
    panel.ParamsRedraw();
    QCoreApplication::processEvents();
    EXPECT_GT(paints.events, 0);
}

// A redraw gives a FloatA row's curve the value's limits from the clip's data block; a curve
// row of another type keeps its own limits.
TEST(TrackView, PanelRedrawTakesTheLimitsOfFloatAValues)
{
    World w;
    ASSERT_EQ(build(w, "A1: a[0,4)\n"), "");
    TwClip* a = find(w.timeline, "a");
    TwEffect fx(QStringLiteral("Sized"), "Sized v1", 1, nullptr);
    DForm df;
    df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    df.fieldAdd(DF_FLOATA, "Size", 1);
    fx.df = &df;
    void* data = df.dataCreate();
    ASSERT_TRUE(df.dataFloatABottomTopSet(data, 1, 0, 0.25, 0.75));
    TwEffect* ownEffect = a->effect;
    void* ownData = a->data;
    a->effect = &fx;
    a->data = data;
    XosbClipParams panel(nullptr, a);
    t_Keyfloat level{}, size{};
    level.quantity = size.quantity = 1;
    for (int field : {0, 1}) {
        XosbClipParams::Row row;
        row.field = field;
        row.curve = field == 0 ? &level : &size;
        row.view = new Polydia(&panel);
        PolydiaItem* it = row.view->ItemAdd(row.curve, "v", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        ASSERT_TRUE(it);
        it->lbottom = 0.1;
        it->ltop = 0.9;
        panel.rows.push_back(row);
    }
    panel.ParamsRedraw();
    const PolydiaItem* l = panel.rows[0].view->ItemByKf(&level);
    const PolydiaItem* z = panel.rows[1].view->ItemByKf(&size);
    ASSERT_TRUE(l && z);
    EXPECT_DOUBLE_EQ(l->lbottom, 0.1); // a curve, not a FloatA value: untouched
    EXPECT_DOUBLE_EQ(l->ltop, 0.9);
    EXPECT_DOUBLE_EQ(z->lbottom, z->normalOf(0.25));
    EXPECT_DOUBLE_EQ(z->ltop, z->normalOf(0.75));
    for (XosbClipParams::Row& r : panel.rows) r.view->ItemDelete(r.curve);
    a->effect = ownEffect;
    a->data = ownData;
    df.dataDelete(data);
    fx.df = nullptr;
}

// A view without a timeline shows only its background: its editing commands find nothing to
// change and end no operation.
TEST(TrackView, CommandsWithoutATimelineDoNothing)
{
    World w;
    TwTimelineTracks v(nullptr);
    QSignalSpy changed(&v, &TwTimelineTracks::ProjectChanged);
    QSignalSpy ended(&v, &TwTimelineTracks::EndOperationSignal);
    v.CutSelectedClips(1);
    v.DeleteSelClips(0);
    v.DeleteSelClips(1);
    v.ShiftSelectedClips(1);
    v.SwitchClipsBackRender();
    v.MoveClips(0, 1, 0);
    v.MoveClipsOverwrite(0, 1, 0);
    v.MoveClipsInsert2(0, 1, 0);
    EXPECT_EQ(v.ClipsHaveLRFlag(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_TRUE(w.undo.empty());
}

TEST(TrackView, UpdateClipRepaintsTheRowsOfItsTrack)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    Shown s(w.timeline, 400, 300, 0, 4);
    PaintLog log;
    s.v.installEventFilter(&log);
    TwClip* a = find(w.timeline, "a");
    VmTrack* a1 = track(w.timeline, "A1");
    int top, h;
    {
        XoAccessLocker lock;
        top = TwTrackEx(a1).Top();
        h = TwTrackEx(a1).height();
    }
    s.v.UpdateClip(a);
    QApplication::processEvents();
    EXPECT_EQ(log.region.boundingRect(), QRect(0, top, 400, h));
    log.region = QRegion();
    TwClip loose(w.clipEffect); // on no track
    s.v.UpdateClip(&loose);
    QApplication::processEvents();
    EXPECT_TRUE(log.region.isEmpty());
    s.v.removeEventFilter(&log);
}

TEST(TrackView, VerticalScrollMovesThePictureAndTheCursorStays)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nV2: B[1,2)\nV3: C[0,1)\n"), "");
    Shown s(w.timeline, 400, 120, 0, 4);
    s.v.SetTime(3.0);
    s.v.repaint();
    const int H = s.v.TimelineHeight(nullptr);
    ASSERT_GT(H, 120);
    s.v.SetVPos(-30);
    QApplication::processEvents();
    s.v.repaint();
    const QImage scrolled = s.v.backingImage().copy();
    // The same as a fresh paint at that offset.
    s.v.refresh();
    s.v.repaint();
    EXPECT_EQ(scrolled, s.v.backingImage());
    for (int y = 0; y < 120; y += 7) EXPECT_EQ(scrolled.pixel(300, y) | 0xFF000000u, qRgb(0, 200, 0)) << y;
    const int before = s.v.vpos;
    s.v.SetVPos(before); // the same value: nothing
    EXPECT_EQ(s.v.vpos, before);
}

// A real window repaints only the strip a scroll uncovers: the rest of the picture is the old one
// moved, in the backing image as on the screen. Right after the scroll, before any repaint, every
// row outside the strip is already that of a fresh paint at the new offset, both ways.
TEST(TrackView, VerticalScrollMovesTheBackingRowsBeforeAnyRepaint)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nV2: B[1,2)\nV3: C[0,1)\nV4: D[2,3)\n"), "");
    Shown s(w.timeline, 400, 120, 0, 4);
    s.v.SetTime(3.0);
    s.v.repaint();
    ASSERT_GT(s.v.TimelineHeight(nullptr), 120 + 30);
    for (int y : {-30, -7, -29, 0}) {
        const int dy = y - s.v.vpos;
        s.v.SetVPos(y);
        const QImage moved = s.v.backingImage().copy();
        s.v.refresh();
        s.v.repaint();
        const QImage fresh = s.v.backingImage();
        const int from = dy > 0 ? dy : 0, to = dy > 0 ? 120 : 120 + dy;
        for (int r = from; r < to; ++r)
            ASSERT_EQ(0, std::memcmp(moved.constScanLine(r), fresh.constScanLine(r), size_t(moved.bytesPerLine())))
                << "scroll to " << y << ": row " << r;
    }
}

// Before the timeline is replaced (an undo), the view hands over to the next clips only the
// panels it made itself and left empty and hidden, each still its clip's: a panel with a row,
// one shown, one of another parent or one that names another clip stays with its clip.
TEST(TrackView, OnlyItsOwnEmptyHiddenPanelsAreHandedOver)
{
    World w;
    ASSERT_EQ(build(w, "A1: a[0,1) b[1,2) c[2,3) d[3,4) e[4,5)\n"), "");
    Shown s(w.timeline, 400, 100, 0, 5);
    auto panel = [&](const char* t) {
        XoAccessLocker lock;
        return TwClipDDOf(find(w.timeline, t))->paramsPanel;
    };
    for (const char* t : {"a", "b", "c", "d", "e"}) {
        ASSERT_NE(panel(t), nullptr) << t;
        ASSERT_TRUE(panel(t)->isHidden()) << t;
    }
    panel("b")->rows.push_back({});
    panel("c")->show();
    XosbClipParams* foreign = new XosbClipParams(nullptr, find(w.timeline, "d"));
    XosbClipParams* own = panel("d");
    {
        XoAccessLocker lock;
        TwClipDDOf(find(w.timeline, "d"))->paramsPanel = foreign;
    }
    panel("e")->clip = find(w.timeline, "a");
    s.v.handOverPanels();
    EXPECT_EQ(panel("a"), nullptr);
    for (const char* t : {"b", "c", "d", "e"}) EXPECT_NE(panel(t), nullptr) << t;
    EXPECT_EQ(panel("d"), foreign);
    panel("b")->rows.clear();
    panel("e")->clip = find(w.timeline, "e");
    {
        XoAccessLocker lock;
        TwClipDDOf(find(w.timeline, "d"))->paramsPanel = own;
    }
    delete foreign;
}

TEST(TrackView, SelectionRectangleDrawnAndErased)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    Shown s(w.timeline, 400, 100, 0, 4);
    const QImage clean = s.v.backingImage().copy();
    s.v.refTime = 2.5;
    s.v.pointerTime = 1.0;
    s.v.bandY1 = 40;
    s.v.bandY2 = 10;
    {
        QPainter p(const_cast<QImage*>(&s.v.backingImage()));
        s.v.ShowSelRect(&p, 1);
    }
    const QRgb white = qRgb(240, 240, 240);
    EXPECT_EQ(s.v.backingImage().pixel(100, 10) | 0xFF000000u, white);
    EXPECT_EQ(s.v.backingImage().pixel(249, 39) | 0xFF000000u, white);
    EXPECT_EQ(s.v.backingImage().pixel(170, 39) | 0xFF000000u, white);
    {
        QPainter p(const_cast<QImage*>(&s.v.backingImage()));
        s.v.ShowSelRect(&p, 0);
    }
    EXPECT_EQ(s.v.backingImage(), clean);
    // Zero width: two pixels around the x.
    s.v.pointerTime = 2.5;
    {
        QPainter p(const_cast<QImage*>(&s.v.backingImage()));
        s.v.ShowSelRect(&p, 1);
    }
    EXPECT_EQ(s.v.backingImage().pixel(249, 20) | 0xFF000000u, white);
    EXPECT_EQ(s.v.backingImage().pixel(250, 20) | 0xFF000000u, white);
}

TEST(TrackView, ShowClipsParamsAddsTheSelectedClipsToTheEffectsWindow)
{
    World w;
    ASSERT_EQ(build(w, "V2: C[0,2)\nV1: A[0,4) B[4,6)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.ShowClipsParams(); // no effects window: nothing happens
    TwParamDlg::oneCreate(nullptr);
    TwParamDlg* fx = TwParamDlg::one();
    ASSERT_TRUE(fx);
    v.ShowClipsParams(); // nothing selected: nothing added, nothing shown
    EXPECT_FALSE(fx->isVisible());
    TwClip* kept = nullptr;
    TwClip* left = nullptr;
    {
        XoAccessLocker lock;
        TwClip* b = find(w.timeline, "B");
        left = TwClip::TwClipNew(w.clipEffect);
        kept = TwClip::TwClipNew(w.clipEffect);
        b->filterAdd(left, nullptr);
        b->filterAdd(kept, nullptr);
    }
    TwClipEx(find(w.timeline, "B")).select(1);
    TwClipEx(find(w.timeline, "C")).select(1);
    TwClipEx(kept).select(1); // of B's two filters only the selected one
    v.ShowClipsParams();
    TwParams* panel = fx->panel();
    std::vector<TwClip*> shown;
    for (TwParamCtrl* b = panel->firstChild; b; b = b->nextSibling)
        if (auto* cb = qobject_cast<TwParamCtrl_ClipDataBlock*>(b)) shown.push_back(cb->clip);
    // The top track first.
    EXPECT_EQ(shown, (std::vector<TwClip*>{find(w.timeline, "C"), find(w.timeline, "B"), kept}));
    EXPECT_NE(left, kept);
    EXPECT_TRUE(fx->isVisible());
    TwParamDlg::oneDelete();
}

// A panel's finished parameter change records one undo point, named after the parameter and the
// clip, only for a clip on a track; a panel of a clip on no track, or of none, records nothing.
TEST(TrackView, APanelRecordsAParameterChangeOnlyOfAClipOnATrack)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwClip* a = find(w.timeline, "A");
    ASSERT_TRUE(a);
    {
        XosbClipParams panel(nullptr, a);
        QMetaObject::invokeMethod(&panel, "ParamChangingDone", Q_ARG(QString, QStringLiteral("Amount")));
    }
    ASSERT_EQ(w.undo.size(), 1u);
    EXPECT_EQ(w.undo.back(), "'Amount' of A changed");
    TwClip* loose = TwClip::TwClipNew(w.clipEffect);
    ASSERT_TRUE(loose);
    {
        XosbClipParams panel(nullptr, loose);
        QMetaObject::invokeMethod(&panel, "ParamChangingDone", Q_ARG(QString, QStringLiteral("Amount")));
    }
    {
        XosbClipParams panel(nullptr, nullptr);
        QMetaObject::invokeMethod(&panel, "ParamChangingDone", Q_ARG(QString, QStringLiteral("Amount")));
    }
    EXPECT_EQ(w.undo.size(), 1u);
    XoAccessLocker lock;
    delete loose;
}
