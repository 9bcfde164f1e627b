// The timeline window's widgets and their layout, the frame pool, placing, the pane, the
// selection segment with its snapping, copy and paste, and the timelines window's tool events.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "tlnotation.h"
#include "tlpreview.h"
#include "tools.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twobserver.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "twtracks.h"
#include "twtlmarkswindow.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xodiskframepool.h"
#include "xodnd.h"
#include "xokeyfloat.h"
#include "xorangebar.h"
#include "xopreflook.h"
#include "xoshellsvc.h"
#include "xotimescale.h"
#include "xotimesegwindow.h"

using namespace tltest;

namespace {

// The notation without titles (copies and placed clips take their own): every track from the
// top with its clips' selection, kind, range and link.
std::string shape(VmTimeline* tl)
{
    std::string out;
    char b[64];
    for (VmTrack* t = tl->upperTrack(); t; t = t->below) {
        out += t->name.toStdString() + ":";
        for (TwClip* c = t->first; c; c = c->next) {
            std::snprintf(b, sizeof b, " %s%s[%g,%g)%s", TwClipEx(c).isSelected() ? "*" : "",
                          c->isTransition() ? "~" : "", c->start, c->end, TwClipEx(c).linkedClip() ? "=" : "");
            out += b;
        }
        out += "\n";
    }
    return out;
}

struct Win : ::testing::Test {
    // Background rendering off: no frame is rendered behind the test's edits.
    void SetUp() override
    {
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
    }
    TwTimelineWindow* make(const std::string& text)
    {
        // The old window goes before build() deletes its timeline.
        win.reset();
        EXPECT_EQ(build(w, text), "");
        win = std::make_unique<TwTimelineWindow>(w.timeline);
        return win.get();
    }
    void TearDown() override
    {
        win.reset();
        XoCopyBufferSet(nullptr);
        MAINcfg = saved;
        InifFree(cfg);
    }
    // Another timeline of the same project, built from text.
    VmTimeline* another(const std::string& text)
    {
        VmTimeline* keep = w.timeline;
        w.timeline = nullptr;
        EXPECT_EQ(build(w, text), "");
        VmTimeline* t = w.timeline;
        w.timeline = keep;
        return t;
    }
    World w;
    std::unique_ptr<TwTimelineWindow> win;
    void* saved = nullptr;
    void* cfg = nullptr;
};

TEST_F(Win, ChildrenAndLayout)
{
    TwTimelineWindow* tw = make("V1: A[0,8)\n");
    w.timeline->name.clear();
    TwTimelineWindow untitled(w.timeline);
    EXPECT_EQ(untitled.windowTitle(), "Untitled");
    EXPECT_EQ(tw->objectName(), "TwTimelineWindow");
    ASSERT_TRUE(tw->rangeBar() && tw->pane() && tw->segmentBar() && tw->markStrip() && tw->timeScale());
    EXPECT_EQ(tw->rangeBar()->objectName(), "RevideTimeRangeBar");
    EXPECT_EQ(tw->zoomInButton()->objectName(), "ZoomIn");
    EXPECT_EQ(tw->zoomOutButton()->objectName(), "ZoomOut");
    EXPECT_EQ(tw->zoomInButton()->toolTip(), "Zoom timeline in");
    EXPECT_EQ(tw->zoomInButton()->focusPolicy(), Qt::NoFocus);
    ASSERT_TRUE(tw->framePool() && tw->framePool()->widget);

    tw->resize(800, 400);
    tw->show(); // a hidden widget gets its resize event only when shown
    const int N = tw->namesWidth(), S = tw->pane()->scrollBarWidth();
    EXPECT_EQ(N, tw->pane()->names()->GetWidthHint()); // the name column's own width
    const int C = 800 - N - S - 20;
    EXPECT_EQ(tw->framePool()->widget->geometry(), QRect(N + 8, 0, C, 4));
    const QRect seg = tw->segmentBar()->geometry();
    EXPECT_EQ(seg.topLeft(), QPoint(N + 8, 4));
    EXPECT_EQ(seg.width(), C);
    const QRect marks = tw->markStrip()->geometry();
    EXPECT_EQ(marks.topLeft(), QPoint(N + 8, 4 + seg.height()));
    const QRect scale = tw->timeScale()->geometry();
    EXPECT_EQ(scale.top(), marks.top() + marks.height());
    const int rh = tw->rangeBar()->sizeHint().height();
    const int B = 400 - rh - 4;
    const int y = scale.top() + scale.height();
    EXPECT_EQ(tw->pane()->geometry(), QRect(4, y, 800 - 8, B - y));
    EXPECT_EQ(tw->rangeBar()->geometry(), QRect(N + 8, B, C, rh));
    EXPECT_EQ(tw->zoomInButton()->geometry(), QRect(4, B, N / 2, rh));
    EXPECT_EQ(tw->zoomOutButton()->geometry(), QRect(N / 2 + 4, B, N / 2, rh));
    // Inside the pane: the name column, the track view and the scroll bar side by side, 4 pixels
    // from the pane's edges and from each other, all of the same height.
    TwTimelinePart* pane = tw->pane();
    const QRect in = pane->contentsRect().adjusted(4, 4, -4, -4);
    const QRect names = pane->names()->geometry(), tracks = pane->tracks()->geometry();
    const QRect bar = pane->scrollBar()->geometry();
    for (const QRect& r : {names, tracks, bar}) {
        EXPECT_EQ(r.top(), in.top());
        EXPECT_EQ(r.bottom(), in.bottom());
    }
    EXPECT_EQ(names.left(), in.left());
    EXPECT_EQ(tracks.left(), names.right() + 1 + 4);
    EXPECT_EQ(bar.left(), tracks.right() + 1 + 4);
    EXPECT_EQ(bar.right(), in.right());
    EXPECT_EQ(bar.width(), S);
}

// The pane is filled with the timelines' background colour of the preferences: 128, 128, 128 by
// default, the user's own colour when one is set.
TEST_F(Win, PaneIsFilledWithTheTimelineBackgroundColour)
{
    struct Saved {
        QColor* back = PrefColors[XO_PC_TIMELINE_BACK];
        ~Saved() { PrefColors[XO_PC_TIMELINE_BACK] = back; }
    } saved;
    QColor own(30, 160, 90);
    for (QColor* set : {static_cast<QColor*>(nullptr), &own}) {
        PrefColors[XO_PC_TIMELINE_BACK] = set;
        TwTimelineWindow* tw = make("V1: A[0,4)\n");
        const QColor want = set ? own : QColor(128, 128, 128);
        TwTimelinePart* pane = tw->pane();
        EXPECT_EQ(pane->palette().color(QPalette::Window), want);
        // Inside the frame, in the layout's margin.
        const QImage img = pane->grab().toImage();
        const QPoint in = pane->contentsRect().topLeft() + QPoint(1, 1);
        EXPECT_EQ(QColor(img.pixel(in)), want) << in.x() << "," << in.y();
        // The pane fills it itself: the window around it, in another colour, does not show there.
        QPalette around = tw->palette();
        around.setColor(QPalette::Window, QColor(200, 20, 20));
        tw->setPalette(around);
        tw->setAutoFillBackground(true);
        tw->resize(800, 400);
        tw->show();
        const QImage all = tw->grab().toImage();
        const QPoint at = pane->mapTo(tw, pane->contentsRect().topLeft() + QPoint(1, 1));
        EXPECT_EQ(QColor(all.pixel(at)), want) << at.x() << "," << at.y();
        EXPECT_EQ(QColor(all.pixel(1, 1)), QColor(200, 20, 20));
    }
}

TEST_F(Win, SnapRateAndBackgroundRenderingFromTheStart)
{
    ASSERT_EQ(build(w, "V1: A[0,8)\n"), "");
    TwTimelineHostData* hd = TwTimelineHostDataOf(w.timeline);
    ASSERT_TRUE(hd);
    hd->preset.Timebase = 25;
    hd->preset.Timealign = 1;
    {
        TwTimelineWindow tw(w.timeline);
        EXPECT_DOUBLE_EQ(tw.timeSnap, 50);
        EXPECT_DOUBLE_EQ(tw.segmentBar()->snapRate, 50);
        EXPECT_FALSE(tw.backgroundRendering()); // the fixture's configuration
        EXPECT_EQ(tw.framePool()->storedFrameCount(), 0);
    }
    MAINcfg = nullptr;
    {
        TwTimelineWindow tw(w.timeline);
        EXPECT_TRUE(tw.backgroundRendering()); // no key: on
    }
}

TEST_F(Win, PlacingLaysObjectsEndToEnd)
{
    TwTimelineWindow* tw = make("V1: A[0,4)\n");
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(4);
    TwClip* a = find(w.timeline, "A");
    XoDNDData payload(a, nullptr);
    tw->StartPlacing();
    ASSERT_TRUE(tw->PlaceClipOnCursor(&payload, false));
    ASSERT_TRUE(tw->PlaceClipOnCursor(&payload, false));
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 12);
    tw->EndPlacing(true);
    EXPECT_DOUBLE_EQ(tw->placingPosition(), -1);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 12);
    std::vector<std::pair<double, double>> ranges;
    for (TwClip* c = track(w.timeline, "V1")->first; c; c = c->next) ranges.push_back({c->start, c->end});
    EXPECT_EQ(ranges, (std::vector<std::pair<double, double>>{{0, 4}, {4, 8}, {8, 12}}));
    // Outside placing both go to the cursor.
    win.reset();
    tw = make("V1: A[0,4)\n");
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(4);
    TwClip* b = find(w.timeline, "A");
    XoDNDData second(b, nullptr);
    TwClip* p1 = tw->PlaceClipOnCursor(&second, false);
    ASSERT_TRUE(p1);
    EXPECT_DOUBLE_EQ(p1->start, 4);
    TwClip* p2 = tw->PlaceClipOnCursor(&second, false);
    ASSERT_TRUE(p2);
    EXPECT_DOUBLE_EQ(p2->start, 4);
}

TEST_F(Win, PlacingFromTheTimelineStartLaysObjectsEndToEnd)
{
    TwTimelineWindow* tw = make("V1: A[10,14)\n");
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(0);
    XoDNDData payload(find(w.timeline, "A"), nullptr);
    tw->StartPlacing();
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 0);
    ASSERT_TRUE(tw->PlaceClipOnCursor(&payload, false));
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 4);
    ASSERT_TRUE(tw->PlaceClipOnCursor(&payload, false));
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 8);
    tw->EndPlacing(false);
    std::vector<std::pair<double, double>> ranges;
    for (TwClip* c = track(w.timeline, "V1")->first; c; c = c->next) ranges.push_back({c->start, c->end});
    EXPECT_EQ(ranges, (std::vector<std::pair<double, double>>{{0, 4}, {4, 8}, {10, 14}}));
}

// The overloads without their last argument leave the cursor where it is.
TEST_F(Win, PlacingWithoutTheCursorArgumentLeavesTheCursor)
{
    TwTimelineWindow* tw = make("V1: A[0,4)\n");
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(4);
    XoDNDData payload(find(w.timeline, "A"), nullptr);
    tw->StartPlacing();
    ASSERT_TRUE(tw->PlaceClipOnCursor(&payload));
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 8);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 4);
    tw->EndPlacing();
    EXPECT_DOUBLE_EQ(tw->placingPosition(), -1);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 4);
}

// A timeline whose host data never took a saved block keeps the window's preset, segments and
// cursor; once a block was loaded into it, the window takes them from there.
TEST_F(Win, TakingOverATimelineWithoutASavedBlockKeepsTheView)
{
    TwTimelineWindow* tw = make("V1: A[0,20)\n");
    tw->SetVTimeSegment(2, 10);
    tw->SetSelSegment(3, 6);
    tw->setCurrentTime(5);
    VmTimeline* other = another("V1: B[0,20)\n");
    TwTimelineHostData* hd = TwTimelineHostDataOf(other);
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->hiLoaded, 0);
    hd->preset.Timebase = 30;
    hd->preset.Timealign = 1;
    hd->visFrom = 1;
    hd->visTo = 9;
    hd->selFrom = 7;
    hd->selTo = 8;
    hd->curTime = 6.5;
    tw->ReplaceTimeline(other);
    double a, b;
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 2);
    EXPECT_DOUBLE_EQ(b, 10);
    tw->GetSelSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 3);
    EXPECT_DOUBLE_EQ(b, 6);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 5);
    EXPECT_DOUBLE_EQ(tw->timeSnap, 25);

    hd->hiLoaded = 1;
    tw->ReplaceTimeline(other);
    EXPECT_DOUBLE_EQ(tw->timeSnap, 60);
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 1);
    EXPECT_DOUBLE_EQ(b, 9);
    tw->GetSelSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 7);
    EXPECT_DOUBLE_EQ(b, 8);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 6.5);
}

TEST_F(Win, AStoredViewPastTheFirstLimitsIsKept)
{
    // The limits start at 0 to 4; a stored view past them widens them, so the limits refresh
    // keeps the view instead of showing everything.
    ASSERT_EQ(build(w, "V1: A[0,20)\n"), "");
    TwTimelineHostData* hd = TwTimelineHostDataOf(w.timeline);
    ASSERT_TRUE(hd);
    hd->visFrom = 0;
    hd->visTo = 8;
    TwTimelineWindow tw(w.timeline);
    double a, b;
    tw.GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 8);
}

// Construction ends with a refresh of the limits, after the window took its host-info block: a
// saved selection to 30 s over a 2 s timeline stretches the limits to 30 s.
TEST_F(Win, TheLimitsTakeInTheSelectionOfTheHostInfoBlock)
{
    ASSERT_EQ(build(w, "V1: A[0,2)\n"), "");
    TwTimelineHostData* hd = TwTimelineHostDataOf(w.timeline);
    ASSERT_TRUE(hd);
    hd->hiLoaded = 1;
    hd->selFrom = 0;
    hd->selTo = 30;
    TwTimelineWindow tw(w.timeline);
    double a, b;
    tw.GetSelSegment(&a, &b);
    EXPECT_DOUBLE_EQ(b, 30);
    EXPECT_DOUBLE_EQ(tw.limitFrom, 0);
    EXPECT_DOUBLE_EQ(tw.limitTo, 30);
    EXPECT_DOUBLE_EQ(tw.rangeBar()->rangeButton->rangeTo, 30);
}

TEST_F(Win, ModesReachTheTrackView)
{
    TwTimelineWindow* tw = make("V1: *A[0,4)\n");
    TwTimelineTracks* v = tw->pane()->tracks();
    EXPECT_EQ(v->clipDropMode, 1);
    tw->SetMode(TwTimelineWindow::Fill);
    EXPECT_EQ(v->clipDropMode, 0);
    TwClipEx(find(w.timeline, "A")).leftSelect(false); // only the right edge
    tw->SetClipBoundsMode(0);
    EXPECT_EQ(tw->clipBoundsMode, 0);
    EXPECT_EQ(v->clipBoundsMode, 0);
    EXPECT_FALSE(TwClipEx(find(w.timeline, "A")).isRightSel());
}

TEST_F(Win, DeleteGoesThroughThePaneAndClosesHolesInInsertMode)
{
    TwTimelineWindow* tw = make("V1: *A[0,2) B[2,4)\n");
    tw->DeleteClips(); // insert mode
    EXPECT_EQ(shape(w.timeline), "V1: [0,2)\n");
    win.reset();
    tw = make("V1: *A[0,2) B[2,4)\n");
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->DeleteClips();
    EXPECT_EQ(shape(w.timeline), "V1: [2,4)\n");
}

// A refresh after the tracks grew reaches the pane: its scroll range takes the new height.
TEST_F(Win, ARefreshGivesThePaneTheNewTrackHeights)
{
    std::string tall;
    for (int i = 0; i < 12; ++i) tall += "V" + std::to_string(i + 1) + ": A[0,4)\n";
    TwTimelineWindow* tw = make(tall);
    tw->resize(600, 200);
    TwTimelinePart* pane = tw->pane();
    pane->VScrollRefresh();
    const int H = pane->TimelineHeight(tw->timeline());
    ASSERT_GT(H, pane->height());
    ASSERT_EQ(pane->scrollBar()->maximum(), H - pane->height());
    {
        XoAccessLocker lock;
        TwTrackEx(track(w.timeline, "V3")).heightResize(40);
    }
    const int H2 = pane->TimelineHeight(tw->timeline());
    ASSERT_GT(H2, H);
    tw->ProjectRefresh();
    EXPECT_EQ(pane->scrollBar()->maximum(), H2 - pane->height());
}

// A refresh of the pane repaints both its views, the track names and the tracks.
TEST_F(Win, APaneRefreshRepaintsTheNamesAndTheTracks)
{
    struct PaintCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } names, tracks;
    TwTimelineWindow* tw = make("V1: A[0,4)\nA1: a[0,4)\n");
    tw->resize(600, 300);
    tw->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tw));
    QCoreApplication::processEvents();
    TwTimelinePart* pane = tw->pane();
    pane->names()->installEventFilter(&names);
    pane->tracks()->installEventFilter(&tracks);
    pane->ProjectRefresh();
    QCoreApplication::processEvents();
    EXPECT_GT(names.n, 0);
    EXPECT_GT(tracks.n, 0);
    pane->names()->removeEventFilter(&names);
    pane->tracks()->removeEventFilter(&tracks);
}

// A new pane holds the segment 0 to 0: handing it that segment leaves the track view alone,
// another segment reaches it.
TEST_F(Win, ANewPaneHandsOnOnlyASegmentOtherThanItsFirst)
{
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelinePart pane(nullptr, w.timeline);
    TwTimelineTracks* v = pane.tracks();
    v->timeFrom = -7;
    v->timeTo = -3;
    pane.SetTimeSegment(0, 5e-6);
    EXPECT_DOUBLE_EQ(v->timeFrom, -7);
    EXPECT_DOUBLE_EQ(v->timeTo, -3);
    pane.SetTimeSegment(2, 6);
    EXPECT_DOUBLE_EQ(v->timeFrom, 2);
    EXPECT_DOUBLE_EQ(v->timeTo, 6);
}

// A pane's left offset starts at 32: its name column is 4 pixels narrower until the window
// gives it another offset.
TEST_F(Win, ANewPaneKeepsItsNameColumnFourPixelsInsideItsLeftOffset)
{
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelinePart pane(nullptr, w.timeline);
    EXPECT_EQ(pane.leftOffset(), 32);
    EXPECT_EQ(pane.names()->minimumWidth(), 28);
    EXPECT_EQ(pane.names()->maximumWidth(), 28);
    pane.SetLeftOffset(120);
    EXPECT_EQ(pane.leftOffset(), 120);
    EXPECT_EQ(pane.names()->minimumWidth(), 116);
    EXPECT_EQ(pane.names()->maximumWidth(), 116);
}

// A new pane and its two views start unscrolled, before any scroll or refresh.
TEST_F(Win, ANewPaneAndItsViewsStartAtTheTop)
{
    ASSERT_EQ(build(w, "V1: A[0,4)\nV2: B[0,4)\n"), "");
    TwTimelinePart pane(nullptr, w.timeline);
    EXPECT_EQ(pane.vOffset(), 0);
    EXPECT_EQ(pane.names()->vpos, 0);
    EXPECT_EQ(pane.tracks()->vpos, 0);
}

TEST_F(Win, PaneScrollsBothViews)
{
    TwTimelineWindow* tw = make("V1: A[0,4)\n");
    TwTimelinePart* pane = tw->pane();
    EXPECT_EQ(pane->TimelineHeight(nullptr), 0);
    EXPECT_EQ(pane->objectName(), "TwTimelinePart");
    tw->resize(600, 900);
    pane->VScrollRefresh();
    EXPECT_EQ(pane->scrollBar()->minimum(), 0);
    EXPECT_EQ(pane->scrollBar()->maximum(), 0);
    EXPECT_EQ(pane->vOffset(), 0);
    // Tracks lower than the view: any position asked for shows the top.
    pane->tracks()->resize(pane->tracks()->width(), pane->TimelineHeight(tw->timeline()) + 50);
    pane->SetVPos(30);
    EXPECT_EQ(pane->vOffset(), 0);
    EXPECT_EQ(pane->tracks()->vpos, 0);
    EXPECT_EQ(pane->names()->vpos, 0);

    std::string tall;
    for (int i = 0; i < 12; ++i) tall += "V" + std::to_string(i + 1) + ": A[0,4)\n";
    tw->ReplaceTimeline(another(tall));
    tw->resize(600, 200);
    const int H = pane->TimelineHeight(tw->timeline());
    const int h = pane->tracks()->height();
    ASSERT_GT(H, pane->height());
    pane->VScrollRefresh();
    EXPECT_EQ(pane->scrollBar()->maximum(), H - pane->height());
    EXPECT_EQ(pane->scrollBar()->pageStep(), pane->height());
    pane->scrollBar()->setValue(pane->scrollBar()->maximum());
    pane->SetVPos(100000);
    EXPECT_EQ(pane->vOffset(), -(H - h));
    EXPECT_EQ(pane->tracks()->vpos, -(H - h));
    EXPECT_EQ(pane->names()->vpos, -(H - h));
    // A refresh holds the offset within the pane's own height and hands it to both views.
    ASSERT_LT(h, pane->height());
    pane->VScrollRefresh();
    EXPECT_EQ(pane->vOffset(), -(H - pane->height()));
    EXPECT_EQ(pane->tracks()->vpos, pane->vOffset());
    EXPECT_EQ(pane->names()->vpos, pane->vOffset());

    // An equal segment leaves the track view alone.
    double a, b;
    tw->GetVTimeSegment(&a, &b);
    pane->tracks()->timeFrom = -7;
    pane->SetTimeSegment(a + 5e-6, b);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeFrom, -7);
    pane->SetTimeSegment(a + 1, b);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeFrom, a + 1);
    // 2e-5 away at either end is a new segment, 5e-6 at the end is not.
    pane->SetTimeSegment(a + 1 + 2e-5, b);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeFrom, a + 1 + 2e-5);
    pane->tracks()->timeTo = -7;
    pane->SetTimeSegment(a + 1 + 2e-5, b + 5e-6);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeTo, -7);
    pane->SetTimeSegment(a + 1 + 2e-5, b + 2e-5);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeTo, b + 2e-5);
    // Exactly 1e-5 away (0 and 1e-5 differ by exactly that) is still the same segment.
    pane->SetTimeSegment(0, b);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeFrom, 0);
    pane->tracks()->timeFrom = -7;
    pane->SetTimeSegment(1e-5, b);
    EXPECT_DOUBLE_EQ(pane->tracks()->timeFrom, -7);
}

// A marker renamed in the marker strip is one undo point with the strip's text.
TEST_F(Win, AMarkerRenameInTheStripIsOneUndoPoint)
{
    TwTimelineWindow* tw = make("V1: A[0,4)\n");
    ASSERT_TRUE(tw->markStrip());
    w.undo.clear();
    emit tw->markStrip()->MarkRenamed(QStringLiteral("Rename marker"));
    EXPECT_EQ(w.undo, std::vector<std::string>{"Rename marker"});
}

TEST_F(Win, PanePlacesAtOneTimeOnTheTrackAsked)
{
    TwTimelineWindow* tw = make("V1: A[0,4)\nV2:\n");
    tw->SetMode(TwTimelineWindow::Overwrite);
    XoDNDData payload(find(w.timeline, "A"), nullptr);
    TwClip* c = tw->pane()->PlaceClipToTrack(&payload, 5.0, nullptr);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->start, 5);
    TwClip* d = tw->pane()->PlaceClipToTrack(&payload, 1.0, track(w.timeline, "V2"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->trackp, track(w.timeline, "V2"));
}

// The segment bar is 7 pixels from a fragment point or nearer: its end lands there.
TEST_F(Win, SegmentDragSnapsWithinSevenPixels)
{
    TwTimelineWindow* tw = make("V1: A[0,3) B[3,6)\n");
    tw->resize(1000, 300);
    tw->show();
    tw->SetVTimeSegment(0, 10);
    XoTimeSegWindow* bar = tw->segmentBar();
    const double pps = bar->width() / 10.0;
    ASSERT_GT(pps, 70); // 0.02 s is under 2 px, 0.2 s over 14 px
    double a, b;
    struct Case {
        double a, b;
        unsigned flags;
        double wantA, wantB;
    } cases[] = {
        {3.02, 5, 1, 3.0, 5},      // the start dragged near 3
        {3.2, 5, 1, 3.2, 5},       // too far
        {3.02, 5, 1 | 4, 3.02, 5}, // Control: no snapping
        {1, 5.97, 2, 1, 6},        // the end near 6
        {2.99, 4.5, 3, 3.0, 4.51}, // the whole segment: the start decides
        {1.2, 2.98, 3, 1.22, 3.0}, // the end is nearer its point
        {6.03, 7, 1, 6.03, 7},     // past the last point both candidates are 0
        {0.04, 1, 1, 0, 1},        // which snaps near 0
        // The whole segment with its start on a point: that point is no candidate (the next
        // one is), so the end decides.
        {3.0, 5.97, 3, 3.03, 6},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(tw, "SelSegChanging", Q_ARG(double, c.a), Q_ARG(double, c.b),
                                  Q_ARG(unsigned, unsigned(c.flags)));
        tw->GetSelSegment(&a, &b);
        EXPECT_NEAR(a, c.wantA, 1e-9) << c.a << " " << c.b << " " << c.flags;
        EXPECT_NEAR(b, c.wantB, 1e-9) << c.a << " " << c.b << " " << c.flags;
    }
    // Exactly 7 pixels from the point in the bar snaps, 8 do not: x(t) = trunc(t * W / 10).
    const int x3 = int(3.0 * bar->width() / 10);
    for (int px : {7, 8}) {
        const double at = (x3 + px + 0.5) * 10 / bar->width();
        QMetaObject::invokeMethod(tw, "SelSegChanging", Q_ARG(double, at), Q_ARG(double, 5.0), Q_ARG(unsigned, 1u));
        tw->GetSelSegment(&a, &b);
        EXPECT_NEAR(a, px == 7 ? 3.0 : at, 1e-9) << px << " px";
    }
}

// A dragged edge exactly halfway between two fragment points, both within 7 pixels (the points
// 3 and 3.0625, all times exact in binary): the start takes the left point, the end too, and
// the whole segment's start the right one.
TEST_F(Win, SegmentDragHalfwayBetweenTwoPoints)
{
    TwTimelineWindow* tw = make("V1: A[0,3) B[3,3.0625) C[3.0625,6)\n");
    tw->resize(1000, 300);
    tw->show();
    tw->SetVTimeSegment(0, 10);
    const double pps = tw->segmentBar()->width() / 10.0;
    ASSERT_GT(pps, 70);
    ASSERT_LT(pps, 200); // 0.03125 s is at most 7 px
    const double mid = 3.03125;
    struct Case {
        const char* name;
        double a, b;
        unsigned flags;
        double wantA, wantB;
    } cases[] = {
        {"the start: the point at or before it", mid, 5, 1, 3.0, 5},
        {"the end: the point at or before it", 1, mid, 2, 1, 3.0},
        {"the whole segment: the start's point after it", mid, 5.5, 3, 3.0625, 5.5 + 0.03125},
        // Just off the middle, the nearer point in each case.
        {"the start nearer the right point", mid + 0.001, 5, 1, 3.0625, 5},
        {"the end nearer the right point", 1, mid + 0.001, 2, 1, 3.0625},
        {"the whole segment's start nearer the left point", mid - 0.001, 5.5, 3, 3.0, 5.5 - 0.03025},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(tw, "SelSegChanging", Q_ARG(double, c.a), Q_ARG(double, c.b),
                                  Q_ARG(unsigned, c.flags));
        double a = -1, b = -1;
        tw->GetSelSegment(&a, &b);
        EXPECT_NEAR(a, c.wantA, 1e-9) << c.name;
        EXPECT_NEAR(b, c.wantB, 1e-9) << c.name;
    }
}

TEST_F(Win, SelectionSegmentReachesThePoolAndDoubleClickSelectsAll)
{
    TwTimelineWindow* tw = make("V1:\n");
    tw->SetSelSegment(1, 2);
    double a, b;
    tw->GetSelSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 1);
    EXPECT_DOUBLE_EQ(b, 2);
    emit tw->segmentBar()->DoubleClickInSeg();
    tw->GetSelSegment(&a, &b); // an empty timeline: the limits
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 4);
}

TEST_F(Win, CopyPutsAClipOrATimelineInTheBuffer)
{
    TwTimelineWindow* tw = make("V1: *A[0,4) B[4,8)\nV2: C[0,2)\nA1: a[0,4) b[4,8)\n");
    EXPECT_TRUE(tw->HasSelectionToCopy());
    EXPECT_TRUE(tw->HasSelectionToDelete());
    tw->CopySelectedClips();
    XoDNDData* d = XoDNDObject::record(XBUF);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, XO_DND_CLIP);
    EXPECT_NE(d->clip, find(w.timeline, "A")); // a copy
    // The MIME data is a token of the buffer, not the address of its record.
    const QByteArray bytes = XBUF->data(XoDNDObject::kMime);
    EXPECT_EQ(bytes.size(), 8);
    const auto addr = reinterpret_cast<quintptr>(d);
    EXPECT_NE(bytes, QByteArray(reinterpret_cast<const char*>(&addr), sizeof addr));

    TwClipEx(find(w.timeline, "C")).select(1);
    tw->CopySelectedClips();
    d = XoDNDObject::record(XBUF);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->kind, XO_DND_TIMELINE);
    EXPECT_EQ(shape(d->timeline), "V1: *[0,4)\nV2: *[0,2)\n");

    // Two audio clips without media: nothing to copy as a timeline, the buffer stays.
    XoDNDObject* before = XBUF;
    tw->SelectAllClips(0);
    TwClipEx(find(w.timeline, "a")).select(1);
    TwClipEx(find(w.timeline, "b")).select(1);
    tw->CopySelectedClips();
    EXPECT_EQ(XBUF, before);
    // One video clip beside a sound clip without media is enough for a timeline.
    tw->SelectAllClips(0);
    TwClipEx(find(w.timeline, "B")).select(1);
    TwClipEx(find(w.timeline, "b")).select(1);
    tw->CopySelectedClips();
    d = XoDNDObject::record(XBUF);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->kind, XO_DND_TIMELINE);
    EXPECT_EQ(shape(d->timeline), "V1: *[4,8)\nA1: *[4,8)\n");
    tw->SelectAllClips(0);
    EXPECT_FALSE(tw->HasSelectionToCopy());
    EXPECT_FALSE(tw->HasSelectionToDelete());
    // A selected filter alone is something to delete.
    auto* f = new TwClip(w.clipEffect);
    {
        XoAccessLocker lock;
        f->leftSelected = f->rightSelected = 1;
        find(w.timeline, "C")->filterAdd(f, nullptr);
    }
    EXPECT_TRUE(tw->HasSelectionToDelete());
}

TEST_F(Win, FirstSelectedAndTheCopyKeepLinks)
{
    TwTimelineWindow* tw = make("V2: B[0,4)\nV1: *A[2,6)=x *~t[5.5,6.5) C[6,9)\nA1: *a[2,6)=x\n");
    {
        XoAccessLocker lock;
        EXPECT_EQ(TwClipFirstSelected(w.timeline), find(w.timeline, "A"));
        TwClipEx(find(w.timeline, "A")).select(0);
        TwClipEx(find(w.timeline, "a")).select(0);
        EXPECT_EQ(TwClipFirstSelected(w.timeline), find(w.timeline, "t"));
        TwClipEx(find(w.timeline, "A")).select(1);
        TwClipEx(find(w.timeline, "a")).select(1);
    }
    VmTimeline* T = TwTimelineCopySelected(w.timeline, 0, 0);
    ASSERT_TRUE(T);
    // The copy of A spans its bounds with its transition.
    EXPECT_EQ(shape(T), "V1: *[2,6.5)= *~[5.5,6.5)\nA1: *[2,6)=\n");
    XoAccessLocker lock;
    delete T;
    (void)tw;
}

// Every pass of the first-selected search (clips, then transitions, then filters) takes the top
// track before the ones below it, whatever the times.
TEST_F(Win, FirstSelectedTakesTheTopTrackFirstInEveryPass)
{
    make("V2: B[2,6) *~u[5.5,6.5) D[6,9)\nV1: *A[0,4) *~t[3.5,4.5) C[4,8)\n");
    XoAccessLocker lock;
    TwClip* A = find(w.timeline, "A");
    TwClip* D = find(w.timeline, "D");
    TwClipEx(D).select(1);
    EXPECT_EQ(TwClipFirstSelected(w.timeline), D);
    TwClipEx(A).select(0);
    TwClipEx(D).select(0);
    EXPECT_EQ(TwClipFirstSelected(w.timeline), find(w.timeline, "u"));
    TwClipEx(find(w.timeline, "u")).select(0);
    TwClipEx(find(w.timeline, "t")).select(0);
    EXPECT_EQ(TwClipFirstSelected(w.timeline), nullptr);
    auto addFilter = [&](TwClip* c) {
        auto* f = new TwClip(w.clipEffect);
        f->leftSelected = f->rightSelected = 1;
        c->filterAdd(f, nullptr);
        return f;
    };
    addFilter(A);
    TwClip* g = addFilter(D);
    EXPECT_EQ(TwClipFirstSelected(w.timeline), g);
}

// A linked pair with another copied clip between them in the table is linked again, each copy to
// the other.
TEST_F(Win, TheCopyLinksAPairWithAClipBetweenThem)
{
    TwTimelineWindow* tw = make("V1: *A[0,2)=x *B[2,4)\nA1: *a[0,2)=x\n");
    VmTimeline* T = TwTimelineCopySelected(w.timeline, 0, 0);
    ASSERT_TRUE(T);
    EXPECT_EQ(shape(T), "V1: *[0,2)= *[2,4)\nA1: *[0,2)=\n");
    XoAccessLocker lock;
    TwClip* A = T->upperTrack()->clipMatFirst();
    TwClip* a = T->upperTrack()->below->clipMatFirst();
    EXPECT_EQ(TwClipEx(A).linkedClip(), a);
    EXPECT_EQ(TwClipEx(a).linkedClip(), A);
    delete T;
    (void)tw;
}

// The copy of a clip under a transition is cut to its bounds with its keys left as they were:
// fractions of the copy's length, not moved to keep their times.
TEST_F(Win, TheCopyCutToItsBoundsKeepsItsKeysFractions)
{
    make("V1: *A[0,5) ~t[3,5) B[3,8)\n");
    {
        XoAccessLocker lock;
        t_Keyfloat* kf = w.clipEffect->df->dataKfGet(find(w.timeline, "A")->data, 0, 0);
        ASSERT_TRUE(kf);
        for (double at : {0.0, 0.5, 1.0}) XoKfKeyAdd(kf, at, 3, at, 0, 0);
    }
    VmTimeline* T = TwTimelineCopySelected(w.timeline, 0, 0);
    ASSERT_TRUE(T);
    XoAccessLocker lock;
    TwClip* k = T->upperTrack()->clipMatFirst();
    ASSERT_TRUE(k);
    EXPECT_NEAR(k->start, 0, 1e-9);
    EXPECT_NEAR(k->end, 4, 1e-9); // the cut point of t
    std::vector<double> keys;
    for (t_Key* key = w.clipEffect->df->dataKfGet(k->data, 0, 0)->first; key; key = key->next)
        keys.push_back(key->time);
    EXPECT_EQ(keys, (std::vector<double>{0.0, 0.5, 1.0}));
    delete T;
}

TEST_F(Win, PasteATimelineAtTheCursorKeepingItsSpacing)
{
    TwTimelineWindow* tw = make("V1: A[0,1)\n");
    VmTimeline* other = another("V1: P[10,12) Q[13,14)\nA1: p[10,12)\n");
    auto* o = new XoDNDObject(nullptr, other, nullptr);
    XoCopyBufferSet(o);
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(2);
    w.undo.clear();
    tw->Paste();
    EXPECT_EQ(shape(w.timeline), "V1: [0,1) [2,4) [5,6)\nA1: [2,4)\n"); // A1 made for the audio
    ASSERT_FALSE(w.undo.empty());
    EXPECT_EQ(w.undo.back(), "Paste clips");
    // The buffer is read, not consumed.
    EXPECT_EQ(XoDNDObject::record(XBUF)->timeline, other);
    XoCopyBufferSet(nullptr);
}

// In insert mode the pasted block goes in whole: what lies at the cursor moves on by the block's
// length, the block's gaps stay empty and clips that a transition overlaps keep their lengths.
TEST_F(Win, PasteInInsertModeInsertsTheBlockWhole)
{
    struct Case {
        const char* name;
        const char* timeline;
        const char* copied; // selected, copied as a timeline
        double at;
        const char* after;
    } cases[] = {
        {"two clips and a transition, at the end", "V1: *A[0,2.5) *~t[1.5,2.5) *B[1.5,4)\n", nullptr, 4,
         "V1: *A[0,2.5) *~t[1.5,2.5) *B[1.5,4) *A[4,6.5){0} *~?[5.5,6.5) *B[5.5,8){1.5}\n"},
        {"two clips and a transition, in a clip", "V1: *A[0,2.5) *~t[1.5,2.5) *B[1.5,4) D[4,8)\n", nullptr, 5,
         "V1: *A[0,2.5) *~t[1.5,2.5) *B[1.5,4) D[4,5) *A[5,7.5){0} *~?[6.5,7.5) *B[6.5,9){1.5} D[9,12){5}\n"},
        {"linked clips, in a linked pair",
         "V1: *A[0,2.5) *~t[1.5,2.5) *B[1.5,4) *C[4,6)=x D[6,8)=y\nA1: *a[0,4) *c[4,6)=x d[6,8)=y\n", nullptr, 7,
         "V1: *A[0,2.5) *~t[1.5,2.5) *B[1.5,4) *C[4,6)=1 D[6,7)=2 *A[7,9.5){0} *~?[8.5,9.5) *B[8.5,11){1.5} "
         "*C[11,13){4}=3 D[13,14){7}=4\n"
         "A1: *a[0,4) *c[4,6)=1 d[6,7)=2 *a[7,11){0} *c[11,13){4}=3 d[13,14){7}=4\n"},
        {"a block with a gap, at a clip's start", "V1: A[0,1) D[2,5)\n", "V1: P[10,12) Q[13,14)\n", 2,
         "V1: A[0,1) P[2,4){10} Q[5,6){13} D[6,9){2}\n"},
        {"a block with a gap, in a clip", "V1: D[0,4)\n", "V1: P[10,12) Q[13,14)\n", 1,
         "V1: D[0,1) P[1,3){10} Q[4,5){13} D[5,8){1}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwTimelineWindow* tw = make(c.timeline);
        if (c.copied) {
            XoCopyBufferSet(new XoDNDObject(nullptr, another(c.copied), nullptr));
        } else {
            tw->CopySelectedClips();
            ASSERT_EQ(XoDNDObject::record(XBUF)->kind, XO_DND_TIMELINE);
        }
        tw->SetMode(TwTimelineWindow::Insert);
        tw->setCurrentTime(c.at);
        tw->Paste();
        EXPECT_EQ(dump(w.timeline), c.after);
        EXPECT_EQ(tw->pane()->tracks()->clipDropMode, 1); // the window's mode again
        XoCopyBufferSet(nullptr);
    }
}

// A pasted track goes to the first track of its kind that is switched on; clips spanning less
// than 1e-5 s paste nothing.
TEST_F(Win, PasteSkipsSwitchedOffTracksAndAnEmptySpan)
{
    TwTimelineWindow* tw = make("V2 off: A[0,1)\nV1: B[0,1)\n");
    VmTimeline* other = another("V1: P[10,12)\n");
    XoCopyBufferSet(new XoDNDObject(nullptr, other, nullptr));
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(2);
    tw->Paste();
    EXPECT_EQ(shape(w.timeline), "V2: [0,1)\nV1: [0,1) [2,4)\n"); // the shape leaves out the switch
    EXPECT_TRUE(track(w.timeline, "V2")->switchedOff);
    VmTimeline* tiny = another("V1: T[10,10.000005)\n");
    XoCopyBufferSet(new XoDNDObject(nullptr, tiny, nullptr));
    w.undo.clear();
    tw->Paste();
    EXPECT_TRUE(w.undo.empty());
    EXPECT_EQ(shape(w.timeline), "V2: [0,1)\nV1: [0,1) [2,4)\n");
    XoCopyBufferSet(nullptr);
}

TEST_F(Win, PasteRefusesNestingTheTimelineInItself)
{
    TwTimelineWindow* tw = make("V1: A[0,1)\n");
    VmTimeline* other = another("V1: P[0,2) N[2,4)\n");
    {
        XoAccessLocker lock;
        ASSERT_TRUE(find(other, "N")->subProjectSet(w.timeline, 0, 1));
    }
    std::vector<QString> status;
    XoSetStatusSink([&](const QString& s) { status.push_back(s); });
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(1);
    XoCopyBufferSet(new XoDNDObject(nullptr, other, nullptr));
    tw->Paste();
    EXPECT_EQ(shape(w.timeline), "V1: [0,1) [1,3)\n"); // N skipped without a word
    EXPECT_TRUE(status.empty());
    XoCopyBufferSet(new XoDNDObject(nullptr, find(other, "N"), nullptr));
    tw->Paste();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Illegal timeline nesting");
    XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<TwEffect*>(w.clipEffect), nullptr));
    tw->Paste();
    EXPECT_EQ(status.back(), "Unsupported pasting");
    XoSetStatusSink(nullptr);
    XoCopyBufferSet(nullptr);
}

TEST_F(Win, SelectAllSkipsTracksSwitchedOff)
{
    TwTimelineWindow* tw = make("V1: A[0,1) B[1,2)\nV2 off: C[0,1)\n");
    tw->SelectAllClips(1);
    EXPECT_EQ(dump(w.timeline), "V1: *A[0,1) *B[1,2)\nV2 off: C[0,1)\n");
    TwClipEx(find(w.timeline, "A")).select(0);
    TwClipEx(find(w.timeline, "B")).select(0);
    TwClipEx(find(w.timeline, "C")).select(1);
    EXPECT_FALSE(tw->HasSelectionToDelete()); // only on the switched-off track
}

TEST_F(Win, DeferredCutsAtOneTimeMerge)
{
    TwTimelineWindow* tw = make("V1: A[0,8)\n");
    tw->setCurrentTime(2);
    tw->DeferCut();
    tw->DeferCut();
    tw->setCurrentTime(3);
    tw->DeferCut();
    ASSERT_TRUE(tw->deferredCuts());
    EXPECT_EQ(tw->deferredCuts()->points(), 2);
    tw->DoDeferredCuts();
    EXPECT_EQ(tw->deferredCuts(), nullptr);
}

TEST_F(Win, CorrectionDropsPoolFramesAndEndOfOperationWakesIt)
{
    TwTimelineWindow* tw = make("V1: A[0,8)\n");
    EXPECT_EQ(tw->slotSegmentCorrection(track(w.timeline, "V1"), 1, 2), 1);
    EXPECT_EQ(tw->slotSegmentCorrection(track(w.timeline, "V1"), 5, 6), 1);
    VmTimeline* other = another("V1: A[0,8)\n");
    EXPECT_EQ(tw->slotSegmentCorrection(track(other, "V1"), 0, 20), 0); // another timeline
    EXPECT_DOUBLE_EQ(tw->pendingFrom, 1);
    EXPECT_DOUBLE_EQ(tw->pendingTo, 6);
    // A later, earlier range widens the pending one at its start only.
    EXPECT_EQ(tw->slotSegmentCorrection(track(w.timeline, "V1"), 0.5, 3), 1);
    EXPECT_DOUBLE_EQ(tw->pendingFrom, 0.5);
    EXPECT_DOUBLE_EQ(tw->pendingTo, 6);
    EXPECT_EQ(tw->pendingCount, 3);
    QSignalSpy ended(tw, &TwTimelineWindow::EndOperationSignal);
    tw->slotOnEndOperation();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(tw->pendingCount, 0);
}

} // namespace

// A window on a timeline without clips, or with clips spanning at most 1e-5 s, takes its first
// segment 0..4 as the one covering the clips: it follows the clips placed later. Clips spanning
// more than that are covered only by a segment over them.
TEST_F(Win, ASegmentOverNoClipsFollowsTheFirstClipsPlaced)
{
    struct Row {
        const char* text;
        double from, to; // the segment after B [3, 7) is placed
    } rows[] = {
        {"V1:\n", 3, 7},
        {"V1: A[0,0.00001)\n", 0, 7},  // exactly 1e-5 s
        {"V1: A[2,2.000009)\n", 3, 7}, // the clips' range drops a span that short
        {"V1: A[2,2.00002)\n", 0, 4},
    };
    for (const Row& r : rows) {
        TwTimelineWindow* tw = make(r.text);
        double a = -1, b = -1;
        tw->GetSelSegment(&a, &b);
        EXPECT_DOUBLE_EQ(a, 0) << r.text;
        EXPECT_DOUBLE_EQ(b, 4) << r.text;
        {
            XoAccessLocker lock;
            ASSERT_TRUE(XoClipInsert(w.clipEffect, track(w.timeline, "V1"), 3, 7));
        }
        tw->TimeLimitsRefresh();
        tw->GetSelSegment(&a, &b);
        EXPECT_NEAR(a, r.from, 1e-9) << r.text;
        EXPECT_NEAR(b, r.to, 1e-9) << r.text;
    }
}

// The preview hears a change of any track of the timeline it shows, and nothing of another
// timeline's window, nor of a track outside the window's timeline.
TEST_F(Win, ThePreviewHearsCorrectionsOfTheTimelineItShows)
{
    TwTimelineWindow* tw = make("V2: B[0,4)\nV1: A[0,8)\n");
    VmTimeline* other = another("V1: C[0,8)\n");
    TwTimelineWindow otherWindow(other);
    FakePreview pv;
    TwSetPreview(&pv);
    pv.root = track(w.timeline, "V1");
    EXPECT_EQ(tw->slotSegmentCorrection(track(w.timeline, "V2"), 1, 2), 1);
    EXPECT_EQ(otherWindow.slotSegmentCorrection(track(other, "V1"), 3, 4), 1);
    EXPECT_EQ(tw->slotSegmentCorrection(track(other, "V1"), 5, 6), 0);
    pv.root = track(other, "V1");
    EXPECT_EQ(tw->slotSegmentCorrection(track(w.timeline, "V1"), 7, 8), 1);
    EXPECT_EQ(otherWindow.slotSegmentCorrection(track(other, "V1"), 9, 10), 1);
    pv.root = nullptr;
    EXPECT_EQ(tw->slotSegmentCorrection(track(w.timeline, "V1"), 11, 12), 1);
    TwUnsetPreview(&pv);
    const std::vector<std::pair<double, double>> want{{1, 2}, {9, 10}};
    EXPECT_EQ(pv.corrections, want);
}

namespace {
// Tool plug-ins hear 2 when the set of timelines changes and 3 when the current one does.
std::vector<int> g_events;
int toolEvent(t_XoHostInfo*, int code, uintptr_t)
{
    g_events.push_back(code);
    return 1;
}

TEST(StoryTools, AudioCorrectionCountsForTheWindowOfItsTimeline)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    TwStoryDlg dlg;
    dlg.replace(w.project);
    TwTimelineWindow* tw = dlg.firstWindow();
    ASSERT_TRUE(tw);
    VmTimeline* unshown = nullptr;
    {
        XoAccessLocker lock;
        unshown = w.project->addTimeline(nullptr);
        VmAddAudioTrack(unshown);
    }
    const int before = tw->pendingCount;
    TwCorrectionAudio(track(w.timeline, "A1"), 0, 1);
    EXPECT_EQ(tw->pendingCount, before + 1);
    TwCorrectionAudio(unshown->bottom, 0, 1); // no window shows its timeline
    EXPECT_EQ(tw->pendingCount, before + 1);
}

TEST(StoryTools, RemovingTabsSendsEventsTwoAndThree)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    {
        XoAccessLocker lock;
        w.project->addTimeline(nullptr)->name = "Second";
    }
    Vmprj = w.project;
    auto* tool = new TwPlugTool("Recorder", "Recorder", "TREC", 1, nullptr);
    tool->Event = toolEvent;
    TwPlugToolData* inst = tool->createToolInstance();
    QWidget toolWindow;
    inst->window = &toolWindow;
    {
        TwStoryDlg dlg;
        dlg.replace(w.project);
        TwTimelineWindow* first = dlg.firstWindow();
        ASSERT_TRUE(first && first->next);
        g_events.clear();
        dlg.removeTimeline(first->next); // not the current one
        EXPECT_EQ(g_events, std::vector<int>{2});
        g_events.clear();
        dlg.removeTimeline(dlg.firstWindow()); // the last one, current
        EXPECT_EQ(g_events, (std::vector<int>{2, 3}));
        EXPECT_EQ(dlg.currentWindow(), nullptr);
        w.timeline = nullptr;
    }
    inst->window = nullptr;
    delete tool;
    Vmprj = nullptr;
}

} // namespace

// A pasted media record or clip goes to the cursor, which stays where it was; the undo point
// names the media's file with its extension, or the clip's title.
TEST_F(Win, PastingMediaOrAClipLeavesTheCursorWhereItWas)
{
    t_TwMedia* m = makeMedia("/media/take.dv", 1, 0, 1); // a second of picture
    struct Case {
        const char* name;
        bool media;
        const char* after;
        const char* undo;
    } cases[] = {
        {"a media record", true, "V1: [0,1) [2,3) [5,6)\n", "Paste take.dv"},
        {"a clip", false, "V1: [0,1) [2,3) [5,6)\n", "Paste B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwTimelineWindow* tw = make("V1: A[0,1) B[5,6)\n");
        if (c.media)
            XoCopyBufferSet(new XoDNDObject(nullptr, m, nullptr));
        else
            XoCopyBufferSet(new XoDNDObject(nullptr, find(w.timeline, "B"), nullptr));
        tw->SetMode(TwTimelineWindow::Overwrite);
        tw->setCurrentTime(2);
        w.undo.clear();
        tw->Paste();
        EXPECT_EQ(shape(w.timeline), c.after);
        EXPECT_DOUBLE_EQ(tw->currentTime(), 2);
        EXPECT_EQ(w.undo, (std::vector<std::string>{c.undo}));
        XoCopyBufferSet(nullptr);
    }
    std::free(m);
}
