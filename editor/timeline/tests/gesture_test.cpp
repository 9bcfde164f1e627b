// The track view's gestures: the plain rules (window search, press decisions, drag start, wheel
// zoom, segment search), the hit test, the press-move-release handlers with their undo points,
// the info texts, the tool tips and the context menu's entries and states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twmodifiers.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twtlgesture.h"
#include "twtlmarks.h"
#include "xoaccess.h"
#include "xoprompter.h"
#include "xorangebar.h"
#include "xotimepic.h"

using namespace tltest;

namespace {
TwClip* F(World& w, const char* title) { return find(w.timeline, title); }

// A window that allows every delta between lo and hi whatever the trial delta.
twtl::WindowScan fixed(double lo, double hi)
{
    return [=](int, double, twtl::Window& w) {
        w.atLeast(lo);
        w.atMost(hi);
        return false;
    };
}

struct View {
    View(World& w, double from, double to) : v(w.timeline)
    {
        v.resize(1000, 200);
        v.SetTimesnap(25);
        v.SetTimeSegment(from, to);
    }
    TwTimelineTracks v;
};

// What the view asks of the timelines window, answered by the test.
struct Window {
    static inline bool toCopy = false, toDelete = false;
    static inline double limitFrom = 0, limitTo = 100;
    static inline std::vector<std::pair<double, double>> shown;
    TwTrackViewHooks h;
    Window()
    {
        shown.clear();
        h.exists = [] { return true; };
        h.hasSelectionToCopy = [] { return toCopy; };
        h.hasSelectionToDelete = [] { return toDelete; };
        h.copyAllowed = [] { return toCopy; };
        h.deleteAllowed = [] { return toDelete; };
        h.scrollRange = [](double* f, double* t) {
            *f = limitFrom;
            *t = limitTo;
            return true;
        };
        h.setVisibleRange = [](double f, double t) { shown.emplace_back(f, t); };
        TwSetTrackViewHooks(&h);
    }
    ~Window() { TwSetTrackViewHooks(nullptr); }
};

struct Held {
    explicit Held(int bits)
    {
        TwSetModifierProvider([bits] { return bits; });
    }
    ~Held() { TwSetModifierProvider(nullptr); }
};

// The clips whose blocks the effects window shows, in order.
std::vector<TwClip*> effectsShown()
{
    std::vector<TwClip*> shown;
    if (TwParamDlg* fx = TwParamDlg::one())
        for (TwParamCtrl* b = fx->panel()->firstChild; b; b = b->nextSibling)
            if (auto* cb = qobject_cast<TwParamCtrl_ClipDataBlock*>(b)) shown.push_back(cb->clip);
    return shown;
}

QAction* entry(QMenu* m, int id)
{
    for (QAction* a : m->actions()) {
        if (a->data().toInt() == id) return a;
        if (a->menu())
            for (QAction* b : a->menu()->actions())
                if (b->data().toInt() == id) return b;
    }
    return nullptr;
}
} // namespace

// ------------------------------------------------------------------ plain rules

TEST(Gesture, NearestWindowOfOneWindow)
{
    struct Case {
        double lo, hi, r;
        int ok;
        double want;
    } cases[] = {
        {1, 3, 2, 1, 2},  // inside: unchanged
        {1, 3, 5, 1, 3},  // above: hi
        {1, 3, -1, 1, 1}, // below: lo
        {2, 2, 7, 1, 2},  // a single value
        {3, 1, 2, 0, 2},  // empty: no move
    };
    for (const Case& c : cases) {
        int n = 0;
        double r = c.r;
        EXPECT_EQ(twtl::nearestWindow(&n, &r, fixed(c.lo, c.hi)), c.ok) << c.r;
        if (c.ok) EXPECT_DOUBLE_EQ(r, c.want) << c.r;
    }
}

TEST(Gesture, NearestWindowOverObstacles)
{
    // Deltas allowed in [0, 1] and from 4 on (a clip of length 1 at 0 before one over [2, 4)).
    const twtl::WindowScan scan = [](int, double d, twtl::Window& w) {
        w.atLeast(0);
        if (d + 1e-5 < 4 && 2 + 1e-5 < d + 1) {
            w.atLeast(4);
            w.atMost(1);
        } else if (d + 1e-5 < 4) {
            w.atMost(1);
        } else {
            w.atLeast(4);
        }
        return false;
    };
    struct Case {
        double r, want;
    } cases[] = {{2.5, 1}, {2.4, 1}, {2.8, 4}, {0.5, 0.5}, {6, 6}};
    for (const Case& c : cases) {
        int n = 0;
        double r = c.r;
        ASSERT_EQ(twtl::nearestWindow(&n, &r, scan), 1) << c.r;
        EXPECT_NEAR(r, c.want, 1e-9) << c.r;
    }
    // A scan blocked for track deltas other than 0 steps the track delta down.
    int n = 3;
    double r = 1;
    const twtl::WindowScan blocked = [](int k, double, twtl::Window&) { return k != 1; };
    ASSERT_EQ(twtl::nearestWindow(&n, &r, blocked), 1);
    EXPECT_EQ(n, 1);
}

TEST(Gesture, PressDecisionsAndDragStart)
{
    using A = twtl::PressAction;
    struct Case {
        bool set, ctrl;
        int state;
        A action;
    } cases[] = {{true, true, 0, A::Clear},
                 {true, false, 3, A::Keep},
                 {false, true, 3, A::Set},
                 {false, false, 3, A::SelectOnly}};
    for (const Case& c : cases) {
        const twtl::PressDecision d = twtl::decidePress(c.set, c.ctrl);
        EXPECT_EQ(d.dragState, c.state);
        EXPECT_EQ(d.action, c.action);
    }
    EXPECT_FALSE(twtl::dragStarts(4, 0));
    EXPECT_FALSE(twtl::dragStarts(-4, 4));
    EXPECT_TRUE(twtl::dragStarts(5, 0));
    EXPECT_TRUE(twtl::dragStarts(0, -5));
}

TEST(Gesture, WheelRange)
{
    struct Case {
        double from, to;
        int delta;
        double c, L, H;
        bool changes;
        double f, t;
    } cases[] = {
        {0, 10, 120, 5, 0, 100, true, 0, 11},          // a notch forward: 10 s become 11 s
        {0, 10, -120, 5, 0, 100, true, 0.48, 9.48},    // back: 9 s round the centre, its start on the grid
        {1, 1.1, 120, 1.05, 0, 100, true, 0.92, 1.12}, // five steps at least
        {0, 10, 120, 1, 0, 100, true, 0, 11},          // kept in the scrollable range
        {0, 10, 120, 5, 0, 10, false, 0, 0},           // no wider than it
        // 9 s less 5e-6 steps (0.2 us) is 9 s: whole steps within 1e-5 of a step count as it.
        {0, 10 - 2e-7 / 0.9, -120, 5, 0, 100, true, 0.48, 9.48},
        // Zooming out rounds up: 11 s and 5e-6 steps stay 275 steps, 1e-4 steps past make 276
        // (both kept from 0).
        {0, 10 + 2e-7 / 1.1, 120, 5, 0, 100, true, 0, 11},
        {0, 10 + 4e-6 / 1.1, 120, 5, 0, 100, true, 0, 11.04},
    };
    for (const Case& c : cases) {
        double f = -1, t = -1;
        ASSERT_EQ(twtl::wheelRange(c.from, c.to, 25, c.delta, c.c, c.L, c.H, &f, &t), c.changes) << c.to;
        if (!c.changes) continue;
        EXPECT_NEAR(f, c.f, 1e-9) << c.to;
        EXPECT_NEAR(t, c.t, 1e-9) << c.to;
    }
    // Without a scale (no pixels a second, or none known) the wheel changes nothing.
    for (double snap : {0.0, -25.0, std::nan("")}) {
        double f = -1, t = -1;
        EXPECT_FALSE(twtl::wheelRange(0, 10, snap, 120, 5, 0, 100, &f, &t)) << snap;
        EXPECT_EQ(f, -1) << snap;
        EXPECT_EQ(t, -1) << snap;
    }
}

TEST(Gesture, WheelZoomThroughTheView)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    View s(w, 0, 10);
    Window win;
    s.v.SetTime(5);
    s.v.wheelZoom(120, 300);
    ASSERT_EQ(Window::shown.size(), 1u);
    EXPECT_NEAR(Window::shown[0].second - Window::shown[0].first, 11, 1e-9);
    EXPECT_NEAR(Window::shown[0].first, 0, 1e-9); // centred on the cursor, kept from 0
    // A span of 0.1 s grows to the five steps of 0.2 s.
    s.v.SetTimeSegment(2, 2.1);
    s.v.wheelZoom(120, 300);
    ASSERT_EQ(Window::shown.size(), 2u);
    EXPECT_NEAR(Window::shown[1].second - Window::shown[1].first, 0.2, 1e-9);
}

// The wheel zooms round the cursor while it is within the view, ends included, else round the
// view's middle; during a drag round the pointer. 10 s become 11 s, started on the 1/25 s grid.
TEST(Gesture, WheelZoomCentreAtTheViewsEnds)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    View s(w, 20, 30);
    Window win;
    struct Case {
        const char* name;
        double cursor;
        int drag; // the drag state, the pointer at 22 s
        double from;
    } cases[] = {
        {"the cursor at the view's end", 30, 0, 24.48},
        {"one step past it: the middle", 30.04, 0, 19.48},
        {"the cursor at the view's start", 20, 0, 14.48},
        {"one step before it: the middle", 19.96, 0, 19.48},
        {"within the view", 27, 0, 21.48},
        {"during a drag: the pointer", 30, 9, 16.48},
    };
    for (const Case& c : cases) {
        Window::shown.clear();
        s.v.SetTimeSegment(20, 30);
        s.v.SetTime(c.cursor);
        s.v.dragState = c.drag;
        s.v.wheelZoom(120, s.v.XByTime(22));
        s.v.dragState = 0;
        ASSERT_EQ(Window::shown.size(), 1u) << c.name;
        EXPECT_NEAR(Window::shown[0].first, c.from, 1e-9) << c.name;
        EXPECT_NEAR(Window::shown[0].second, c.from + 11, 1e-9) << c.name;
    }
}

TEST(Gesture, SegmentSearchPullsWithinSevenPixels)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    View s(w, 0, 10); // 100 pixels a second
    s.v.SetTimesnap(100);
    TwSplitArray frags;
    frags.add(0);
    frags.add(3);
    s.v.SetFragm(&frags);
    struct Case {
        double t, from;
    } cases[] = {
        {3.55, 3.0},  // 5 pixels from the point 3: pulled onto it
        {3.58, 3.08}, // 8 pixels: stays
    };
    for (const Case& c : cases) {
        double f = -1, t = -1;
        ASSERT_EQ(s.v.XoFindSegmentByT(c.t, 1, 0, 20, &f, &t, 1), 1);
        EXPECT_NEAR(f, c.from, 1e-9) << c.t;
        EXPECT_NEAR(t - f, 1, 1e-9) << c.t;
    }
    double f, t;
    EXPECT_EQ(s.v.XoFindSegmentByT(3, 5, 0, 2, &f, &t, 1), 0); // the gap is too short
}

// The span's start or end is pulled onto the fragment point nearest to it, the first point too
// (the search's own ends lie far away here); a start near time 0 goes to 0 with no point there.
TEST(Gesture, SegmentSearchPullsOntoTheFirstFragmentPoint)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    View s(w, 0, 10); // 100 pixels a second
    s.v.SetTimesnap(100);
    TwSplitArray frags;
    frags.add(2);
    frags.add(6);
    s.v.SetFragm(&frags);
    struct Case {
        const char* name;
        double t, from;
    } cases[] = {
        {"the start 5 pixels after the first point", 2.55, 2.0},
        {"the end 5 pixels before it", 1.45, 1.0},
        {"the start 5 pixels after the second point", 6.55, 6.0},
        {"the end 5 pixels before it", 5.45, 5.0},
        {"8 pixels from any point: stays", 2.58, 2.08},
        {"the start 5 pixels after time 0", 0.55, 0.0},
    };
    for (const Case& c : cases) {
        double f = -1, t = -1;
        ASSERT_EQ(s.v.XoFindSegmentByT(c.t, 1, -100, 100, &f, &t, 1), 1) << c.name;
        EXPECT_NEAR(f, c.from, 1e-9) << c.name;
        EXPECT_NEAR(t - f, 1, 1e-9) << c.name;
    }
}

// One pixel is one step of 1/128 s on this view, so every position below is exact.
TEST(Gesture, SegmentSearchGapEndsAtSevenPixelsAndTies)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1024, 200);
    v.SetTimesnap(128);
    v.SetTimeSegment(0, 8);
    const double px = 1.0 / 128;
    struct Case {
        const char* name;
        double t, low, high, from;
    } cases[] = {
        {"the gap's end 7 pixels after the span: pulled onto it", 15.5 - 7 * px, 0, 16, 15},
        {"8 pixels: stays", 15.5 - 8 * px, 0, 16, 15 - 8 * px},
        {"the gap's start 7 pixels before the span: pulled onto it", 2.5 + 7 * px, 2, 16, 2},
        {"8 pixels: stays", 2.5 + 8 * px, 2, 16, 2 + 8 * px},
        // 5 pixels from both ends: the gap's start, tried first, keeps a correction of equal size.
        {"equally near both ends: the start", 1.5 + 5 * px, 1, 2 + 10 * px, 1},
    };
    for (const Case& c : cases) {
        double f = -1, t = -1;
        ASSERT_EQ(v.XoFindSegmentByT(c.t, 1, c.low, c.high, &f, &t, 1), 1) << c.name;
        EXPECT_DOUBLE_EQ(f, c.from) << c.name;
        EXPECT_DOUBLE_EQ(t, c.from + 1) << c.name;
    }
    // Without snapping the span stays where the time put it.
    double f = -1;
    ASSERT_EQ(v.XoFindSegmentByT(15.5 - 7 * px, 1, 0, 16, &f, nullptr, 0), 1);
    EXPECT_DOUBLE_EQ(f, 15 - 7 * px);
}

// The span is aligned to whole steps (start down, end up) and then held to its length and gap.
TEST(Gesture, SegmentSearchAlignsTheSpanToTheStepGrid)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 200);
    v.SetTimesnap(25);
    v.SetTimeSegment(0, 10);
    struct Case {
        const char* name;
        double t, low, high, from, to;
    } cases[] = {
        {"between steps: the start down to a step, the end a length after it", 3.013, 0, 20, 2.48, 3.48},
        {"the aligned start before the gap: the gap's start", 3.01, 2.5, 20, 2.5, 3.5},
        {"the aligned end past the gap: the gap's end", 5.2, 0, 5.51, 4.51, 5.51},
    };
    for (const Case& c : cases) {
        double f = -1, t = -1;
        ASSERT_EQ(v.XoFindSegmentByT(c.t, 1, c.low, c.high, &f, &t, 0), 1) << c.name;
        EXPECT_NEAR(f, c.from, 1e-9) << c.name;
        EXPECT_NEAR(t, c.to, 1e-9) << c.name;
    }
}

TEST(Gesture, WheelFactorHeldBetweenATenthAndTen)
{
    struct Case {
        int delta;
        double f, t;
    } cases[] = {
        {12000, 0, 100},     // 11 times wider is held at 10: 100 s, kept from 0
        {-1200, 4.48, 5.48}, // nothing left is held at a tenth: 1 s round the centre
    };
    for (const Case& c : cases) {
        double f = -1, t = -1;
        ASSERT_TRUE(twtl::wheelRange(0, 10, 25, c.delta, 5, 0, 1000, &f, &t)) << c.delta;
        EXPECT_NEAR(f, c.f, 1e-9) << c.delta;
        EXPECT_NEAR(t, c.t, 1e-9) << c.delta;
    }
}

TEST(Gesture, HitTestAtTheRowsAndEdgesBoundaries)
{
    World w;
    const int e = TwTimelineTracks::edgeGrabWidth();
    // At 128 pixels a second: A exactly 3e pixels wide has no edges, B 3e + 1 has.
    const std::string text = "V2: A[1," + std::to_string(1 + 3.0 * e / 128) + ") B[4," +
                             std::to_string(4 + (3.0 * e + 1) / 128) + ")\nV1: C[1,2)\n";
    ASSERT_EQ(build(w, text), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1024, 300);
    v.SetTimeSegment(0, 8);
    const int y = rowOf(v, track(w.timeline, "V2"));
    const int xa = v.XByTime(1), xb = v.XByTime(4);
    ASSERT_EQ(v.XByTime(F(w, "A")->end) - xa, 3 * e);
    ASSERT_EQ(v.XByTime(F(w, "B")->end) - xb, 3 * e + 1);
    EXPECT_EQ(v.FindByPoint(xa + 1, y).kind, 3);
    EXPECT_EQ(v.FindByPoint(xb + 1, y).kind, 1);
    EXPECT_EQ(v.FindByPoint(xb + 3 * e + 1 - e, y).kind, 2);
    EXPECT_EQ(v.FindByPoint(xb + 3 * e - e, y).kind, 3);
    // Rows: V2's gap, then its rows down to its height; V1 follows after its own gap.
    int top2, bottom2;
    {
        XoAccessLocker lock;
        top2 = TwTrackEx::interval();
        bottom2 = top2 + TwTrackEx(track(w.timeline, "V2")).height();
    }
    const int x = xa + 2; // inside A, which has no edges, and inside C below it
    struct Row {
        int y;
        const char* track;
        int kind;
        const char* object;
    } rows[] = {
        {top2 - 1, "V2", 4, nullptr},   // the gap above V2
        {top2, "V2", 3, "A"},           // its first row
        {bottom2, "V1", 4, nullptr},    // V1's gap
        {bottom2 + top2, "V1", 1, "C"}, // V1's first row, at C's left edge
    };
    for (const Row& r : rows) {
        const TwTlHit h = v.FindByPoint(x, r.y);
        EXPECT_EQ(h.track, track(w.timeline, r.track)) << r.y << " of " << bottom2;
        EXPECT_EQ(h.kind, r.kind) << r.y << " of " << bottom2;
        EXPECT_EQ(h.object, r.object ? F(w, r.object) : nullptr) << r.y << " of " << bottom2;
    }
}

TEST(Gesture, SelectionRectangleBoundsAreInclusive)
{
    // A[1,2) on the only track; its main band and name strip run from row 2 to bandEnd.
    struct Case {
        const char* name;
        double t1, t2;
        int dy1, dy2; // from row 2 and from bandEnd
        bool selected;
    } cases[] = {
        {"exactly the clip's time and rows", 1, 2, 0, 0, true},
        {"the rectangle's top one row below the band's top", 1, 2, 1, 0, false},
        {"its bottom one row above the name strip's end", 1, 2, 0, -1, false},
        {"it ends one pixel inside the clip", 1, 2 - 1.0 / 128, 0, 0, false},
        {"it starts one pixel inside the clip", 1 + 1.0 / 128, 2, 0, 0, false},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
        TwTimelineTracks v(w.timeline);
        v.resize(1024, 300);
        v.SetTimeSegment(0, 8);
        int bandEnd;
        {
            XoAccessLocker lock;
            bandEnd = TwTrackEx::interval() + TwTrackEx(track(w.timeline, "V1")).mainHeight() + TwTrackEx::nameArea();
        }
        // A rectangle drawn to these corners (each of them lies on the clip, where a press
        // would grab it), released.
        v.dragState = 12;
        v.refTime = c.t2;
        v.pointerTime = c.t1;
        v.bandY1 = bandEnd + c.dy2;
        v.bandY2 = 2 + c.dy1;
        v.pointerRelease();
        EXPECT_EQ(F(w, "A")->leftSelected && F(w, "A")->rightSelected, c.selected) << c.name;
    }
}

// A rectangle dragged above the tracks stops at the first row of the content.
TEST(Gesture, SelectionRectangleStopsAtTheTopRow)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1024, 300);
    v.SetTimeSegment(0, 8);
    ASSERT_EQ(v.vpos, 0);
    v.dragState = 12;
    v.refTime = v.pointerTime = 1;
    v.bandY1 = v.bandY2 = 20;
    const int x = v.XByTime(2);
    v.pointerMove(x, -30);
    EXPECT_EQ(v.bandY2, 0);
    v.pointerMove(x, 15);
    EXPECT_EQ(v.bandY2, 15);
    v.pointerMove(x, 0);
    EXPECT_EQ(v.bandY2, 0);
    v.dragState = 0;
}

// ------------------------------------------------------------------ hit test

TEST(Gesture, HitTestEdgesNeedWideClips)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,1.4) B[2,2.18)\n"), "");
    View s(w, 0, 10); // A 40 pixels wide, B 18
    const int e = TwTimelineTracks::edgeGrabWidth();
    ASSERT_GE(e, 6);
    ASSERT_LT(3 * e, 40) << "the test font's grab width leaves no edges on 40 pixels";
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    const int xl = s.v.XByTime(1), xr = s.v.XByTime(1.4);
    struct Case {
        int x, kind;
    } cases[] = {{xl + 1, 1}, {xl + e, 1}, {xl + e + 1, 3}, {xr - e - 1, 3}, {xr - e, 2}};
    for (const Case& c : cases) EXPECT_EQ(s.v.FindByPoint(c.x, y).kind, c.kind) << c.x - xl;
    for (int x = s.v.XByTime(2); x < s.v.XByTime(2.18); ++x) EXPECT_EQ(s.v.FindByPoint(x, y).kind, 3) << x;
    EXPECT_EQ(s.v.FindByPoint(s.v.XByTime(5), y).kind, 5);
    EXPECT_EQ(s.v.FindByPoint(s.v.XByTime(5), 0).kind, 4); // the gap above the track
    EXPECT_EQ(s.v.FindByPoint(s.v.XByTime(1.2), y).object, F(w, "A"));
    // Without clip edges shown every hit is a body.
    s.v.SetClipBoundsMode(0);
    EXPECT_EQ(s.v.FindByPoint(xl + 1, y).kind, 3);
}

TEST(Gesture, DoubleClickOnABodyShowsItInTheEffectsWindow)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3) B[4,6)\n"), "");
    View s(w, 0, 10);
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    ASSERT_FALSE(TwParamDlg::one());
    // On an edge or over nothing: no window is made.
    s.v.pointerDoubleClick(Qt::LeftButton, s.v.XByTime(1) + 1, y);
    s.v.pointerDoubleClick(Qt::LeftButton, s.v.XByTime(3.5), y);
    s.v.pointerDoubleClick(Qt::RightButton, s.v.XByTime(2), y);
    EXPECT_FALSE(TwParamDlg::one());
    // On a body: the window is made, shown and given the clip.
    s.v.pointerDoubleClick(Qt::LeftButton, s.v.XByTime(2), y);
    ASSERT_TRUE(TwParamDlg::one());
    EXPECT_TRUE(TwParamDlg::one()->isVisible());
    EXPECT_FALSE(TwParamDlg::one()->parentWidget()); // its own window, not a child of the view
    EXPECT_EQ(effectsShown(), std::vector<TwClip*>{F(w, "A")});
    EXPECT_EQ(s.v.pressX, s.v.XByTime(2));
    s.v.pointerDoubleClick(Qt::LeftButton, s.v.XByTime(5), y);
    EXPECT_EQ(effectsShown(), (std::vector<TwClip*>{F(w, "A"), F(w, "B")}));
    // "Show parameters" of the context menu adds the selected clips.
    TwParamDlg::one()->clear();
    TwClipEx(F(w, "B")).select(1);
    Window win;
    Window::toDelete = true;
    const XoPrompter old = XoSetPrompter([](const XoPrompt& q) { return int(q.buttons.indexOf("Show pa&rameters")); });
    s.v.TimelinePopupMenu();
    XoSetPrompter(old);
    Window::toDelete = false;
    EXPECT_EQ(effectsShown(), std::vector<TwClip*>{F(w, "B")});
    TwParamDlg::oneDelete();
}

// ------------------------------------------------------------------ press, move, release

TEST(Gesture, OneDragOneUndoPoint)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2) B[5,6)\n"), "");
    View s(w, 0, 10);
    s.v.SetClipDropMode(0);
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    const int x = s.v.XByTime(1.5);
    s.v.pointerPress(Qt::LeftButton, x, y);
    EXPECT_EQ(s.v.dragState, 3);
    EXPECT_EQ(dump(w.timeline), "V1: *A[1,2) B[5,6)\n"); // selected alone
    s.v.pointerMove(x + 4, y);
    EXPECT_EQ(s.v.dragState, 3); // not yet a drag
    s.v.pointerMove(x + 5, y);
    EXPECT_EQ(s.v.dragState, 9);
    s.v.pointerMove(x + 25, y);
    s.v.pointerMove(x + 105, y); // live steps: 0.2 s, then 0.8 s more
    s.v.pointerRelease();
    EXPECT_EQ(dump(w.timeline), "V1: *A[2,3){1} B[5,6)\n");
    EXPECT_EQ(w.undo, std::vector<std::string>{"Move clips"});
    EXPECT_EQ(s.v.dragState, 0);

    // A drag that goes back to where it started records nothing.
    w.undo.clear();
    const int x2 = s.v.XByTime(2.5);
    s.v.pointerPress(Qt::LeftButton, x2, y);
    s.v.pointerMove(x2 + 5, y);
    EXPECT_EQ(s.v.dragState, 9);
    s.v.pointerMove(x2 + 5, y);
    s.v.pointerRelease();
    EXPECT_EQ(dump(w.timeline), "V1: *A[2,3){1} B[5,6)\n");
    EXPECT_TRUE(w.undo.empty());
    // A click without a drag neither.
    s.v.pointerPress(Qt::LeftButton, x2, y);
    s.v.pointerRelease();
    EXPECT_TRUE(w.undo.empty());
}

TEST(Gesture, ABlockedDragRecordsNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,3) ~t[2,3) *B[2,6)\n"), "");
    View s(w, 0, 10);
    s.v.SetClipDropMode(0);
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    const int x = s.v.XByTime(4);
    s.v.pointerPress(Qt::LeftButton, x, y);
    s.v.pointerMove(x - 5, y);
    s.v.pointerMove(x - 100, y);
    s.v.pointerRelease();
    EXPECT_EQ(dump(w.timeline), "V1: A[0,3) ~t[2,3) *B[2,6)\n");
    EXPECT_TRUE(w.undo.empty());
}

// A fill-mode drag across the tracks: the clip follows the pointer's track, and the track it
// was moved to is where the next step counts from, one track or more at a time, down and up.
TEST(Gesture, DragAcrossTracksCountsFromTheTrackReached)
{
    World w;
    ASSERT_EQ(build(w, "V4: A[1,2)\nV3:\nV2:\nV1:\n"), "");
    View s(w, 0, 10);
    s.v.SetClipDropMode(0);
    auto row = [&](const char* name) { return rowOf(s.v, track(w.timeline, name)); };
    const int x = s.v.XByTime(1.5);
    s.v.pointerPress(Qt::LeftButton, x, row("V4"));
    s.v.pointerMove(x, row("V4") + 5);
    ASSERT_EQ(s.v.dragState, 9);
    struct Step {
        const char* over;
        int dy; // pixels below the track's middle row
        const char* after;
    } steps[] = {
        {"V3", 0, "V4:\nV3: *A[1,2)\nV2:\nV1:\n"}, // one track down
        {"V3", 2, "V4:\nV3: *A[1,2)\nV2:\nV1:\n"}, // still over it: stays
        {"V1", 0, "V4:\nV3:\nV2:\nV1: *A[1,2)\n"}, // two down
        {"V1", -2, "V4:\nV3:\nV2:\nV1: *A[1,2)\n"},
        {"V2", 0, "V4:\nV3:\nV2: *A[1,2)\nV1:\n"}, // one up
        {"V2", 2, "V4:\nV3:\nV2: *A[1,2)\nV1:\n"},
        {"V4", 0, "V4: *A[1,2)\nV3:\nV2:\nV1:\n"}, // two up
        {"V4", 2, "V4: *A[1,2)\nV3:\nV2:\nV1:\n"},
    };
    for (const Step& st : steps) {
        s.v.pointerMove(x, row(st.over) + st.dy);
        EXPECT_EQ(dump(w.timeline), st.after) << st.over << " " << st.dy;
        EXPECT_EQ(s.v.pressTrack, track(w.timeline, st.over)) << st.over << " " << st.dy;
    }
    s.v.pointerRelease();
    EXPECT_EQ(dump(w.timeline), "V4: *A[1,2)\nV3:\nV2:\nV1:\n");
}

// A clip dragged with the pointer over no track row: above the view it goes to the upper track,
// below all rows to the lowest track that is not an audio track.
TEST(Gesture, DragOverNoTrackTakesTheUpperOrTheLowestVideoTrack)
{
    World w;
    ASSERT_EQ(build(w, "V2:\nV1: A[1,2)\nA1:\n"), "");
    View s(w, 0, 10);
    s.v.SetClipDropMode(0);
    const int x = s.v.XByTime(1.5), y = rowOf(s.v, track(w.timeline, "V1"));
    s.v.pointerPress(Qt::LeftButton, x, y);
    s.v.pointerMove(x, y + 5);
    ASSERT_EQ(s.v.dragState, 9);
    s.v.pointerMove(x, -20);
    EXPECT_EQ(dump(w.timeline), "V2: *A[1,2)\nV1:\nA1:\n");
    s.v.pointerMove(x, 5000);
    EXPECT_EQ(dump(w.timeline), "V2:\nV1: *A[1,2)\nA1:\n");
    // One pixel above the view is above it too.
    s.v.pointerMove(x, -1);
    EXPECT_EQ(dump(w.timeline), "V2: *A[1,2)\nV1:\nA1:\n");
    s.v.pointerRelease();
}

// A y at x where the hit test finds the object (with the kind, when given), or -1.
int rowHitting(TwTimelineTracks& v, int x, TwClip* object, int kind = 0)
{
    for (int y = 0; y < v.height(); ++y) {
        const TwTlHit h = v.FindByPoint(x, y);
        if (h.object == object && (kind == 0 || h.kind == kind)) return y;
    }
    return -1;
}

// Whatever the gesture, one that leaves the timeline as it found it records no undo point: a
// transition alone dragged in fill mode (it moves only with a clip beside it), a clip dragged
// away and back again before the release, a transition's end dragged and brought back.
TEST(Gesture, ADragThatChangesNothingRecordsNothing)
{
    struct Case {
        const char* name;
        const char* title;      // the object pressed
        double at;              // the time pressed
        int kind;               // 3 body, 2 right edge
        std::vector<int> steps; // pixels from the press, after the start of the drag
    } cases[] = {
        {"a transition alone in fill mode", "t", 4.0, 3, {30, 120, -60}},
        {"a clip away and back", "C", 9.5, 3, {50, 0}},
        {"a transition's end away and back", "t", 5.0, 2, {40, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        ASSERT_EQ(build(w, "V1: A[0,5) ~t[3,5) B[3,8) C[9,10)\n"), "");
        View s(w, 0, 10);
        s.v.SetClipDropMode(0);
        TwClip* o = F(w, c.title);
        int x = s.v.XByTime(c.at);
        if (c.kind == 2) x -= TwTimelineTracks::edgeGrabWidth() / 2;
        const int y = rowHitting(s.v, x, o, c.kind);
        ASSERT_GE(y, 0);
        s.v.pointerPress(Qt::LeftButton, x, y);
        s.v.pointerMove(x + 5, y);
        ASSERT_NE(s.v.dragState, 3);
        for (int dx : c.steps) s.v.pointerMove(x + 5 + dx, y);
        s.v.pointerRelease();
        std::string after = dump(w.timeline);
        after.erase(std::remove(after.begin(), after.end(), '*'), after.end()); // the press selected
        EXPECT_EQ(after, "V1: A[0,5) ~t[3,5) B[3,8) C[9,10)\n");
        EXPECT_TRUE(w.undo.empty()) << w.undo.size();
    }
}

TEST(Gesture, OverwriteDragChangesTheModelOnRelease)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2) L[4,9)\n"), "");
    View s(w, 0, 10);
    s.v.SetClipDropMode(2);
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    const int x = s.v.XByTime(1.5);
    s.v.pointerPress(Qt::LeftButton, x, y);
    s.v.pointerMove(x + 10, y);
    s.v.pointerMove(x + 410, y); // 4 s on from where the drag started
    EXPECT_EQ(dump(w.timeline), "V1: *A[1,2) L[4,9)\n");
    EXPECT_NEAR(s.v.pendingDt, 4, 1e-9);
    s.v.pointerRelease();
    EXPECT_EQ(dump(w.timeline), "V1: L[4,5) *A[5,6){1} L[6,9)\n");
    EXPECT_EQ(w.undo, std::vector<std::string>{"Move clips"});
}

TEST(Gesture, EdgeDragAndShiftRange)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2) B[3,4) C[5,6)\nV2: D[3,4)\n"), "");
    View s(w, 0, 10);
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    const int e = TwTimelineTracks::edgeGrabWidth();
    const int xr = s.v.XByTime(2) - e / 2;
    ASSERT_EQ(s.v.FindByPoint(xr, y).kind, 2);
    s.v.pointerPress(Qt::LeftButton, xr, y);
    s.v.pointerMove(xr + 10, y);
    EXPECT_EQ(s.v.dragState, 10);
    s.v.pointerMove(xr + 62, y); // 0.52 s on: on the frame grid
    // The pop-up shows the range of the clips with a selected edge: A's, not the timeline's.
    const auto* info = s.v.findChild<PopupInfo*>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text().toStdString(), TwTlRangeText(1, 2.52).toStdString());
    s.v.pointerRelease();
    EXPECT_EQ(dump(w.timeline), "V1: A[1,2.52) B[3,4) C[5,6)\nV2: D[3,4)\n");
    EXPECT_EQ(w.undo, std::vector<std::string>{"Move clips"});

    // A click on A, then Shift on C: the clips between them on the tracks between.
    const int y2 = rowOf(s.v, track(w.timeline, "V2"));
    s.v.pointerPress(Qt::LeftButton, s.v.XByTime(1.7), y);
    s.v.pointerRelease();
    {
        Held shift(0x100);
        s.v.pointerPress(Qt::LeftButton, s.v.XByTime(3.5), y2);
        s.v.pointerRelease();
    }
    EXPECT_EQ(dump(w.timeline), "V1: *A[1,2.52) *B[3,4) C[5,6)\nV2: *D[3,4)\n");
}

TEST(Gesture, SelectionRectangle)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2) B[3,4)\nV2: C[1,2)\n"), "");
    View s(w, 0, 10);
    // From above V1 to the middle of V2's main band, rows the view's own track heights place (they
    // follow the font): V1's rows lie wholly inside, V2's do not.
    const int y2 = rowOf(s.v, track(w.timeline, "V2"));
    ASSERT_GT(y2, rowOf(s.v, track(w.timeline, "V1")));
    s.v.pointerPress(Qt::LeftButton, s.v.XByTime(0.5), 1);
    s.v.pointerMove(s.v.XByTime(2.5), y2);
    EXPECT_EQ(s.v.dragState, 12);
    s.v.pointerRelease();
    // A lies wholly inside; B outside in time; C's rows are not wholly inside.
    EXPECT_EQ(dump(w.timeline), "V1: *A[1,2) B[3,4)\nV2: C[1,2)\n");
}

// A press on empty space starts the selection rectangle only once the pointer is more than 4
// pixels away in x or in y.
TEST(Gesture, SelectionRectangleStartsOnlyPastFourPixels)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
    View s(w, 0, 10);
    const int x = s.v.XByTime(5), y = rowOf(s.v, track(w.timeline, "V1"));
    s.v.pointerPress(Qt::LeftButton, x, y);
    ASSERT_EQ(s.v.dragState, 4);
    s.v.pointerMove(x + 4, y - 4);
    EXPECT_EQ(s.v.dragState, 4);
    s.v.pointerMove(x - 5, y);
    EXPECT_EQ(s.v.dragState, 12);
    s.v.pointerRelease();
}

// A selection rectangle asks to scroll only when the pointer leaves the view, and no further
// than the clips' range: from 0, to 8 plus a quarter of it (10).
TEST(Gesture, SelectionRectangleScrollsOnlyPastTheViewsEnds)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) B[5,8)\n"), "");
    View s(w, 2, 6);
    std::vector<double> asked;
    QObject::connect(&s.v, &TwTimelineTracks::AskToScrollTime, [&asked](double t) { asked.push_back(t); });
    s.v.pointerPress(Qt::LeftButton, s.v.XByTime(3), 1);
    s.v.pointerMove(s.v.XByTime(4.5), 40);
    ASSERT_EQ(s.v.dragState, 12);
    s.v.pointerMove(s.v.XByTime(2.5), 40);
    EXPECT_TRUE(asked.empty()); // inside the view
    // Past the view's ends: the pointer's time, held within [0, 10].
    const struct {
        int x;
        double want;
    } cases[] = {
        {s.v.XByTime(1), s.v.TimeByX(s.v.XByTime(1))},
        {s.v.XByTime(-3), 0},
        {s.v.XByTime(7), s.v.TimeByX(s.v.XByTime(7))},
        {s.v.XByTime(14), 10},
    };
    for (const auto& c : cases) {
        asked.clear();
        s.v.pointerMove(c.x, 40);
        ASSERT_EQ(asked.size(), 1u) << c.x;
        EXPECT_NEAR(asked[0], c.want, 1e-9) << c.x;
    }
    s.v.pointerRelease();
    // A view that starts at the clips' start does not scroll back; one that ends past the upper
    // limit does not scroll on.
    asked.clear();
    s.v.SetTimeSegment(0, 12);
    s.v.pointerPress(Qt::LeftButton, s.v.XByTime(3), 1);
    s.v.pointerMove(s.v.XByTime(4.5), 40);
    ASSERT_EQ(s.v.dragState, 12);
    s.v.pointerMove(s.v.XByTime(-1), 40);
    s.v.pointerMove(s.v.XByTime(13), 40);
    EXPECT_TRUE(asked.empty());
    s.v.pointerRelease();
}

// The rectangle's scroll limits come from the clips' range wherever it starts: its start below,
// its end plus a quarter of its length above, and at least one second more.
TEST(Gesture, SelectionRectangleScrollLimitsFollowClipsAfterZero)
{
    const struct {
        const char* clips;
        double pointer, want;
    } cases[] = {
        {"V1: A[4,6) B[8,12)\n", 2, 4},   // lower limit: the clips' start
        {"V1: A[4,6) B[8,12)\n", 20, 14}, // 12 + 8 / 4
        {"V1: A[4,6)\n", 20, 7},           // 6 + 1: a quarter of 2 s is less than a second
        {"V1: A[5,6) B[8,10)\n", 20, 11.25}, // 10 + 5 / 4
    };
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.clips), "") << c.clips;
        View s(w, 4.5, 5.5);
        std::vector<double> asked;
        QObject::connect(&s.v, &TwTimelineTracks::AskToScrollTime, [&asked](double t) { asked.push_back(t); });
        s.v.pointerPress(Qt::LeftButton, s.v.XByTime(4.8), 1);
        s.v.pointerMove(s.v.XByTime(5.0), 40);
        ASSERT_EQ(s.v.dragState, 12) << c.clips;
        asked.clear();
        s.v.pointerMove(s.v.XByTime(c.pointer), 40);
        ASSERT_EQ(asked.size(), 1u) << c.clips << " " << c.pointer;
        EXPECT_NEAR(asked[0], c.want, 1e-9) << c.clips << " " << c.pointer;
        s.v.pointerRelease();
    }
}

// Shift on a body takes the clips lying in the range, those on its bounds included.
TEST(Gesture, ShiftRangeTakesTheClipsOnItsBounds)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2) B[3,4)\nV2: E[1,1.5) D[2.5,3) F[3.5,4) G[4,4.5)\n"), "");
    View s(w, 0, 10);
    const int y1 = rowOf(s.v, track(w.timeline, "V1"));
    const int y2 = rowOf(s.v, track(w.timeline, "V2"));
    s.v.pointerPress(Qt::LeftButton, s.v.XByTime(1.5), y1);
    s.v.pointerRelease();
    {
        Held shift(0x100);
        s.v.pointerPress(Qt::LeftButton, s.v.XByTime(3.7), y2); // on F: the range is [1, 4]
        s.v.pointerRelease();
    }
    EXPECT_EQ(dump(w.timeline), "V1: *A[1,2) *B[3,4)\nV2: *E[1,1.5) *D[2.5,3) *F[3.5,4) G[4,4.5)\n");
}

// Shift on a body selects a range only from a material clip pressed before: after a press on a
// transition nothing more is selected.
TEST(Gesture, ShiftRangeNeedsAMaterialClipPressedBefore)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) ~t[3.5,4.5) B[4,8) C[9,10)\n"), "");
    View s(w, 0, 10);
    VmTrack* v1 = track(w.timeline, "V1");
    int yTrans;
    {
        XoAccessLocker lock;
        const TwTrackEx x(v1);
        yTrans = TwTrackEx::interval() + x.mainHeight() + TwTrackEx::nameArea() + x.mainParamArea() +
                 x.mainFiltersArea() + x.transHeight() / 2;
    }
    const TwTlHit h = s.v.FindByPoint(s.v.XByTime(4), yTrans);
    ASSERT_EQ(h.object, F(w, "t"));
    ASSERT_EQ(h.kind, 3);
    s.v.pointerPress(Qt::LeftButton, s.v.XByTime(4), yTrans);
    s.v.pointerRelease();
    {
        Held shift(0x100);
        s.v.pointerPress(Qt::LeftButton, s.v.XByTime(9.5), rowOf(s.v, v1)); // on C
        s.v.pointerRelease();
    }
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) *~t[3.5,4.5) B[4,8) C[9,10)\n");
}

// ------------------------------------------------------------------ texts and tips

TEST(Gesture, InfoTexts)
{
    EXPECT_EQ(TwTlRangeText(1, 3),
              QStringLiteral("[%1, %2[ = %3").arg(XoTimeToString(1), XoTimeToString(3), XoTimeToString(2)));
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
    QWidget top;
    TwTimelineTracks v(w.timeline, &top);
    v.resize(1000, 100);
    v.ShowInfoFTO(10, 1, 3, -2);
    auto* info = top.findChild<PopupInfo*>();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->text().endsWith(QStringLiteral(" (-%1)").arg(XoTimeToString(2)))) << info->text().toStdString();
    EXPECT_TRUE(info->text().startsWith(TwTlRangeText(1, 3)));
    v.HideInfo();
    EXPECT_FALSE(top.findChild<PopupInfo*>());
}

TEST(Gesture, Tips)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3)\n"), "");
    View s(w, 0, 10);
    const int y = rowOf(s.v, track(w.timeline, "V1"));
    // A clip: its title and half-open range over its columns.
    const TwTlTip clip = s.v.Tip(QPoint(s.v.XByTime(2), y));
    EXPECT_EQ(clip.text, QStringLiteral("A [%1, %2[").arg(XoTimeToString(1), XoTimeToString(3)));
    EXPECT_EQ(clip.rect.left(), s.v.XByTime(1));
    EXPECT_EQ(clip.rect.right(), s.v.XByTime(3));
    EXPECT_TRUE(clip.rect.contains(s.v.XByTime(2), y));
    // Over either edge of the clip the same tip.
    for (const auto& [x, kind] : {std::pair{s.v.XByTime(1) + 1, 1}, std::pair{s.v.XByTime(3) - 2, 2}}) {
        ASSERT_EQ(s.v.FindByPoint(x, y).kind, kind);
        const TwTlTip edge = s.v.Tip(QPoint(x, y));
        EXPECT_EQ(edge.text, clip.text) << kind;
        EXPECT_EQ(edge.rect, clip.rect) << kind;
    }
    // An empty part of a track without fragments: no tip; with fragments the last ends with ∞.
    EXPECT_FALSE(s.v.Tip(QPoint(s.v.XByTime(5), y)).rect.isValid());
    TwSplitArray frags;
    for (double t : {0.0, 1.0, 3.0}) frags.add(t);
    s.v.SetFragm(&frags);
    const TwTlTip gap = s.v.Tip(QPoint(s.v.XByTime(5), y));
    EXPECT_EQ(gap.text, QStringLiteral("V1 [ %1, \u221E [").arg(XoTimeToString(3)));
    EXPECT_TRUE(gap.rect.isValid());
    // One point is fragments too; none is not.
    TwSplitArray one;
    one.add(2.0);
    s.v.SetFragm(&one);
    const TwTlTip after = s.v.Tip(QPoint(s.v.XByTime(5), y));
    EXPECT_EQ(after.text, QStringLiteral("V1 [ %1, \u221E [").arg(XoTimeToString(2)));
    EXPECT_EQ(after.rect.left(), s.v.XByTime(2));
    TwSplitArray none;
    s.v.SetFragm(&none);
    EXPECT_FALSE(s.v.Tip(QPoint(s.v.XByTime(5), y)).rect.isValid());
    s.v.SetFragm(&frags);
    // The gap between tracks: none.
    EXPECT_FALSE(s.v.Tip(QPoint(s.v.XByTime(2), 0)).rect.isValid());
}

// A clip's tip spans the band the pointer is in: the clip rows, the filter strips, the transition band.
TEST(Gesture, TipBandsOfAClipAtTheirBoundaries)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,4) ~t[3.5,4.5) B[4,8)\n"), "");
    View s(w, 0, 10);
    int top, y1, y2, y3;
    {
        XoAccessLocker lock;
        const TwTrackEx tx(track(w.timeline, "V1"));
        top = s.v.vpos + TwTrackEx::interval();
        y1 = top + tx.mainHeight() + TwTrackEx::nameArea() + tx.mainParamArea();
        y2 = y1 + tx.mainFiltersArea();
        y3 = y2 + tx.transHeight();
    }
    ASSERT_LT(y2, y3);
    const int x = s.v.XByTime(3.75); // over A's rows and over t in the transition band
    const struct {
        int y;
        const char* title;
        int top, bottom;
    } cases[] = {
        {y1 - 1, "A [", top, y1}, // the clip rows
        {y2, "t [", y2, y3},      // the transition band starts where the filter area ends
        {y3 - 1, "t [", y2, y3},
    };
    for (const auto& c : cases) {
        const TwTlTip tip = s.v.Tip(QPoint(x, c.y));
        EXPECT_TRUE(tip.text.startsWith(QLatin1String(c.title))) << c.y << " " << tip.text.toStdString();
        EXPECT_EQ(tip.rect.top(), c.top) << c.y;
        EXPECT_EQ(tip.rect.bottom(), c.bottom) << c.y;
    }
}

// ------------------------------------------------------------------ context menu

TEST(Menu, EntriesFollowTheSelection)
{
    struct Case {
        const char* name;
        const char* timeline;
        std::function<void(World&)> prepare;
        bool all, icons, hideWave, showWave, detach, br;
    } cases[] = {
        {"nothing selected", "V1: A[0,2)\nA1: a[0,2)\n", nullptr, true, false, false, false, false, false},
        {"every clip selected", "V1: *A[0,2)\nA1: *a[0,2)\n", nullptr, false, true, false, true, false, false},
        {"audio clips only: no icon modes", "V1: A[0,2)\nA1: *a[0,2)\n", nullptr, true, false, false, true, false,
         false},
        {"a waveform shown", "A1: *a[0,2)\n", [](World& w) { TwClipDDOf(F(w, "a"))->iconMode |= 0x80; }, false, false,
         true, false, false, false},
        {"a linked pair", "V1: *A[0,2)=1\nA1: *a[0,2)=1\n", nullptr, false, true, false, true, true, false},
        {"every selected clip rendered in the background", "V1: *A[0,2) B[2,3)\n",
         [](World& w) { F(w, "A")->backgroundRender = 1; }, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.timeline), "") << c.name;
        if (c.prepare) c.prepare(w);
        TwTimelineTracks v(w.timeline);
        std::unique_ptr<QMenu> m(v.buildPopupMenu());
        EXPECT_EQ(entry(m.get(), 1)->isEnabled(), c.all) << c.name;
        EXPECT_EQ(entry(m.get(), 16)->isVisible(), c.icons) << c.name;
        EXPECT_EQ(entry(m.get(), 17)->isVisible(), c.hideWave) << c.name;
        EXPECT_EQ(entry(m.get(), 18)->isVisible(), c.showWave) << c.name;
        EXPECT_EQ(entry(m.get(), 11)->isEnabled(), c.detach) << c.name;
        EXPECT_EQ(entry(m.get(), 19)->isChecked(), c.br) << c.name;
        // Building the menu changes nothing (the Detach test counts only).
        const std::string before = dump(w.timeline);
        EXPECT_EQ(dump(w.timeline), before) << c.name;
    }
}

// The entries in their order, the separators between the groups, the submenu in its place.
TEST(Menu, EntriesInOrderWithTheirSeparators)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2)\nA1: *a[0,2)\n"), "");
    TwTimelineTracks v(w.timeline);
    std::unique_ptr<QMenu> m(v.buildPopupMenu());
    QStringList order;
    for (QAction* a : m->actions())
        order << (a->isSeparator() ? QStringLiteral("|") : QString::number(a->data().toInt()));
    EXPECT_EQ(order.join(' ').toStdString(), "1 2 | 3 4 5 6 | 7 8 9 | 10 11 12 | 13 14 | 15 16 17 18 19");
    const std::pair<int, const char*> texts[] = {
        {1, "Select &All clips"},
        {2, "Select &None"},
        {7, "Add &video track"},
        {8, "Add a&udio track"},
        {9, "Delete selected &tracks"},
        {10, "Resync clips"},
        {11, "Detach audio from video"},
        {12, "Condense clips"},
        {13, "Create marker"},
        {14, "Delete marker(s)"},
        {15, "Show pa&rameters"},
        {16, "Clip &icon mode"},
        {17, "&Hide waveform"},
        {18, "Show &waveform"},
        {19, "BR for clips"},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(entry(m.get(), id)->text().toStdString(), text) << id;
}

// Resync clips is offered while a selected clip's partner is out of step with it and can be
// brought back in the drop mode of the view.
TEST(Menu, ResyncOfferedForPartnersOutOfStep)
{
    struct Case {
        const char* timeline;
        int mode;
        bool resync;
    } cases[] = {
        {"V1: *A[2,6)=1\nA1: a[0,4)=1\n", 1, true},
        {"V1: *A[2,6)=1\nA1: a[0,4)=1\n", 0, true},
        {"V1: *A[2,6)=1\nA1: a[2,6)=1\n", 1, false},
        {"V1: *A[2,6)=1\nA1: a[0,3)=1 x[3,4)\n", 0, false},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.timeline), "") << c.timeline;
        TwTimelineTracks v(w.timeline);
        v.SetClipDropMode(c.mode);
        std::unique_ptr<QMenu> m(v.buildPopupMenu());
        EXPECT_EQ(entry(m.get(), 10)->isEnabled(), c.resync) << c.timeline << " mode " << c.mode;
    }
}

TEST(Menu, StatesFromTheTimelinesWindowAndMarkers)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2)\n"), "");
    Window win;
    TwTimelineTracks v(w.timeline);
    v.markers = &w.timeline->marks;
    w.timeline->marks.add(1, 1.0, QStringLiteral("m"));
    Window::toCopy = false;
    Window::toDelete = false;
    {
        std::unique_ptr<QMenu> m(v.buildPopupMenu());
        EXPECT_FALSE(entry(m.get(), 2)->isEnabled());  // Select None
        EXPECT_FALSE(entry(m.get(), 15)->isEnabled()); // Show parameters
        EXPECT_FALSE(entry(m.get(), 19)->isEnabled()); // BR for clips
        EXPECT_TRUE(entry(m.get(), 13)->isEnabled());  // no marker at the cursor
        EXPECT_FALSE(entry(m.get(), 14)->isEnabled()); // none selected
        EXPECT_FALSE(entry(m.get(), 9)->isEnabled());  // no track selected
        EXPECT_FALSE(entry(m.get(), 6)->isEnabled());  // Delete
    }
    Window::toCopy = Window::toDelete = true;
    v.SetTime(1.0);
    w.timeline->marks.first->selected = 1;
    track(w.timeline, "V1")->selected = 1;
    {
        std::unique_ptr<QMenu> m(v.buildPopupMenu());
        EXPECT_TRUE(entry(m.get(), 2)->isEnabled());
        EXPECT_TRUE(entry(m.get(), 15)->isEnabled());
        EXPECT_TRUE(entry(m.get(), 19)->isEnabled());
        EXPECT_FALSE(entry(m.get(), 13)->isEnabled()); // the cursor on a marker
        EXPECT_TRUE(entry(m.get(), 14)->isEnabled());
        EXPECT_TRUE(entry(m.get(), 9)->isEnabled());
        EXPECT_TRUE(entry(m.get(), 3)->isEnabled());
        EXPECT_TRUE(entry(m.get(), 6)->isEnabled());
    }
    Window::toCopy = Window::toDelete = false;
}

TEST(Menu, RunsThroughThePrompterAndLeavesNoMenu)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2) B[2,4)\n"), "");
    Window win;
    Window::toCopy = true;
    TwTimelineTracks v(w.timeline);
    QStringList offered;
    QString answer = QStringLiteral("BR for clips");
    const XoPrompter old = XoSetPrompter([&](const XoPrompt& q) {
        offered = q.buttons;
        return int(q.buttons.indexOf(answer));
    });
    v.TimelinePopupMenu();
    EXPECT_EQ(F(w, "A")->backgroundRender, 1u);
    EXPECT_TRUE(offered.contains(QStringLiteral("&Two icons"))); // the submenu's entries in its place
    EXPECT_FALSE(offered.contains(QStringLiteral("&Hide waveform")));
    answer = QStringLiteral("nothing of the menu");
    for (int i = 0; i < 5; ++i) v.TimelinePopupMenu();
    EXPECT_TRUE(v.findChildren<QMenu*>().isEmpty());
    // A disabled entry chosen does nothing.
    answer = QStringLiteral("Delete selected &tracks");
    v.TimelinePopupMenu();
    EXPECT_TRUE(w.timeline->upperTrack());
    // The icon submenu's entry runs its command.
    answer = QStringLiteral("&Plenty of icons");
    v.TimelinePopupMenu();
    EXPECT_EQ(TwClipDDOf(F(w, "A"))->iconMode & 0x7F, 4);
    XoSetPrompter(old);
    Window::toCopy = false;
}

// The menu opens at the pointer's screen position, 6 pixels lower.
TEST(Menu, OpensSixPixelsBelowThePointer)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,2)\n"), "");
    Window win;
    TwTimelineTracks v(w.timeline);
    QCursor::setPos(200, 10);
    const QPoint pointer = QCursor::pos();
    QPoint shown(-1, -1);
    const XoPrompter old = XoSetPrompter([&shown](const XoPrompt& q) {
        QTimer::singleShot(0, [&shown] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = m->pos();
                m->close();
            }
        });
        return q.dialog ? q.dialog() : -1;
    });
    v.TimelinePopupMenu();
    XoSetPrompter(old);
    EXPECT_EQ(shown, pointer + QPoint(0, 6));
}

// A chosen entry runs through the prompter whatever its place: the first entry (Select all) runs
// the view's command, a shared action of the main window is triggered.
TEST(Menu, TheFirstEntryAndASharedActionRunThroughThePrompter)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2) B[2,4)\n"), "");
    Window win;
    Window::toCopy = true;
    QWidget main;
    auto* copy = new QAction(QStringLiteral("&Copy"), &main);
    copy->setObjectName(QStringLiteral("ACT_EDIT_COPY"));
    int copies = 0;
    QObject::connect(copy, &QAction::triggered, [&copies] { ++copies; });
    TwTimelineTracks v(w.timeline);
    QSignalSpy all(&v, &TwTimelineTracks::AskToSelectAllClips);
    QString answer;
    const XoPrompter old = XoSetPrompter([&](const XoPrompt& q) { return int(q.buttons.indexOf(answer)); });
    answer = QStringLiteral("Select &All clips");
    v.TimelinePopupMenu();
    EXPECT_EQ(all.count(), 1);
    answer = QStringLiteral("&Copy");
    v.TimelinePopupMenu();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(all.count(), 1);
    XoSetPrompter(old);
    Window::toCopy = false;
}

// The waveform entries run their commands on the selected audio clip.
TEST(Menu, WaveformEntriesShowAndHideTheWaveform)
{
    World w;
    ASSERT_EQ(build(w, "A1: *a[0,2)\n"), "");
    Window win;
    TwTimelineTracks v(w.timeline);
    TwClip* a = find(w.timeline, "a");
    TwClipDDOf(a)->iconMode = 0;
    QString answer;
    const XoPrompter old = XoSetPrompter([&](const XoPrompt& q) { return int(q.buttons.indexOf(answer)); });
    const struct {
        const char* entry;
        int bit;
    } steps[] = {{"Show &waveform", 0x80}, {"&Hide waveform", 0}};
    for (const auto& s : steps) {
        answer = QString::fromLatin1(s.entry);
        v.TimelinePopupMenu();
        EXPECT_EQ(TwClipDDOf(a)->iconMode & 0x80, s.bit) << s.entry;
    }
    XoSetPrompter(old);
}

// The icon-mode submenu's entries give the selected video clip their icon modes.
TEST(Menu, IconModeEntriesSetTheSelectedClipsIconMode)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2) B[2,4)\n"), "");
    Window win;
    TwTimelineTracks v(w.timeline);
    TwClip* a = find(w.timeline, "A");
    TwClip* b = find(w.timeline, "B");
    TwClipDDOf(a)->iconMode = 5;
    TwClipDDOf(b)->iconMode = 5;
    QString answer;
    const XoPrompter old = XoSetPrompter([&](const XoPrompt& q) { return int(q.buttons.indexOf(answer)); });
    const struct {
        const char* entry;
        int mode;
    } steps[] = {{"&Two icons", 2}, {"&Plenty of icons", 4}, {"&Continuous icons", 6}, {"&No icons", 0}};
    for (const auto& s : steps) {
        answer = QString::fromLatin1(s.entry);
        v.TimelinePopupMenu();
        EXPECT_EQ(TwClipDDOf(a)->iconMode & 0x7F, s.mode) << s.entry;
        EXPECT_EQ(TwClipDDOf(b)->iconMode, 5) << s.entry; // not selected
    }
    XoSetPrompter(old);
}

// An entry runs its command only while it is enabled; no entry runs nothing.
TEST(Menu, ADisabledEntryRunsNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,2) B[2,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    QSignalSpy ask(&v, &TwTimelineTracks::AskToSelectAllClips);
    v.runMenuEntry(nullptr);
    std::unique_ptr<QMenu> m(v.buildPopupMenu());
    QAction* all = entry(m.get(), 1); // Select all
    ASSERT_TRUE(all && all->isEnabled());
    all->setEnabled(false);
    v.runMenuEntry(all);
    EXPECT_EQ(ask.count(), 0);
    all->setEnabled(true);
    v.runMenuEntry(all);
    EXPECT_EQ(ask.count(), 1);
}

// Detach is offered as soon as one selected clip, of either kind, has a partner to leave.
TEST(Menu, DetachOfferedForOneSelectedLinkedClip)
{
    for (const char* text : {"V1: *A[0,2)=1\nA1: a[0,2)=1\n", "V1: A[0,2)=1\nA1: *a[0,2)=1\n",
                             "V1: *A[0,2)=1 *B[2,4)\nA1: a[0,2)=1\n"}) {
        World w;
        ASSERT_EQ(build(w, text), "") << text;
        TwTimelineTracks v(w.timeline);
        std::unique_ptr<QMenu> m(v.buildPopupMenu());
        EXPECT_TRUE(entry(m.get(), 11)->isEnabled()) << text;
    }
}
