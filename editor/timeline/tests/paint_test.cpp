// The track view's pixels, painted offscreen into its backing image: gaps, tracks, clips,
// fragment marks, the cursor, narrow and wide bodies, the title rule and the waveform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twtllook.h"
#include "xopreflook.h"
#include "twtlmarks.h"
#include "twtracks.h"
#include "xoaccess.h"
#include "xopic.h"
#include "xosbclipparams.h"

using namespace tltest;

namespace {

const QRgb kGap = qRgb(128, 128, 128);
const QRgb kTrack = qRgb(130, 130, 140);
const QRgb kClip = qRgb(180, 180, 200);
const QRgb kSelected = qRgb(80, 80, 90);
const QRgb kCursor = qRgb(0, 200, 0);
const QRgb kShadow = qRgb(20, 20, 20);

// The rows of a track whose gap starts at y (the view's top track at vpos 0: y = 0).
struct Rows {
    int y0, yMain, yName;
};
Rows rowsOf(VmTrack* t, int gapY)
{
    XoAccessLocker lock;
    const TwTrackEx x(t);
    Rows r;
    r.y0 = gapY + TwTrackEx::interval();
    r.yMain = r.y0 + x.mainHeight();
    r.yName = r.yMain + TwTrackEx::nameArea();
    return r;
}

// A shown view of W × H over [0, W / pps) seconds, painted.
struct View {
    View(VmTimeline* tl, int W, int H, double pps) : v(tl)
    {
        v.resize(W, H);
        v.SetTimeSegment(0, W / pps);
        v.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&v));
        paint();
    }
    const QImage& paint()
    {
        v.refresh();
        v.repaint();
        return v.backingImage();
    }
    QRgb at(int x, int y) const { return v.backingImage().pixel(x, y) | 0xFF000000u; }
    bool columnHas(int x, QRgb c) const
    {
        for (int y = 0; y < v.height(); ++y)
            if (at(x, y) == c) return true;
        return false;
    }
    bool columnAll(int x, QRgb c) const
    {
        for (int y = 0; y < v.height(); ++y)
            if (at(x, y) != c) return false;
        return true;
    }
    TwTimelineTracks v;
};

void setIconMode(TwClip* c, int mode)
{
    XoAccessLocker lock;
    TwClipDDOf(c)->iconMode = mode;
}

} // namespace

// A view a single row high or one column wide is painted too: scrolled into the first track,
// its row shows the clip's body; its column runs from the gap down to the background below.
TEST(Paint, AViewOneRowHighOrOneColumnWideIsPainted)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,3)\n"), "");
    setIconMode(find(w.timeline, "A"), 0);
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int mid = (r.y0 + r.yMain) / 2;
    {
        View p(w.timeline, 400, 1, 100);
        p.v.SetVPos(-mid);
        p.paint();
        ASSERT_EQ(p.v.backingImage().size(), QSize(400, 1));
        EXPECT_EQ(p.at(p.v.XByTime(2), 0), kClip);
        EXPECT_EQ(p.at(p.v.XByTime(3.5), 0), kTrack);
    }
    View q(w.timeline, 1, 200, 100);
    q.v.SetTime(1); // the cursor off the column
    q.paint();
    ASSERT_EQ(q.v.backingImage().size(), QSize(1, 200));
    EXPECT_EQ(q.at(0, 0), kGap);
    EXPECT_EQ(q.at(0, mid), qRgb(200, 200, 200)); // the clip's lit left edge at x 0
    EXPECT_EQ(q.at(0, 199), kGap);
}

TEST(Paint, GapsTracksAndClips)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3) *B[4,6)\n"), "");
    setIconMode(find(w.timeline, "A"), 0);
    setIconMode(find(w.timeline, "B"), 0);
    View p(w.timeline, 800, 200, 100);
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int mid = (r.y0 + r.yMain) / 2;
    EXPECT_EQ(p.at(50, 0), kGap);   // the gap above the track
    EXPECT_EQ(p.at(50, 1), kGap);
    EXPECT_EQ(p.at(50, mid), kTrack); // the empty area before A
    EXPECT_EQ(p.at(p.v.XByTime(2), mid), kClip);
    EXPECT_EQ(p.at(p.v.XByTime(5), mid), kSelected);
    EXPECT_EQ(p.at(p.v.XByTime(3.5), mid), kTrack);
    EXPECT_EQ(p.at(50, 199), kGap); // below the last track
    // The clip's left edge is lit, its right edge in shadow.
    EXPECT_EQ(p.at(p.v.XByTime(1), mid), qRgb(200, 200, 200));
    EXPECT_EQ(p.at(p.v.XByTime(3) - 1, mid), kShadow);
    // Each empty stretch: its top line, and the track's colour from the row under it.
    for (double t : {0.5, 3.5, 7.0}) {
        const int x = p.v.XByTime(t);
        EXPECT_NE(p.at(x, r.y0), kTrack) << t;
        EXPECT_EQ(p.at(x, r.y0 + 1), kTrack) << t;
    }
}

// The empty areas between clips are filled down to the row above the filter area's end; the
// transition band below them is left to the transition pass, which leaves the last column after
// a transition ending there as it was: the background of the fresh picture. Here that column
// lies in the empty area before a clip beyond the view, and then after the last clip.
TEST(Paint, TheEmptyAreaFillStopsAboveTheTransitionBand)
{
    for (const char* text : {"V1: A[0,7.99) ~o[5,7.99) B[9,12)\n", "V1: A[0,7.99) ~o[5,7.99)\n"}) {
        World w;
        ASSERT_EQ(build(w, text), "");
        View p(w.timeline, 800, 200, 100);
        ASSERT_EQ(p.v.XByTime(7.99), 799);
        int y0 = 0, yFilt = 0;
        {
            XoAccessLocker lock;
            VmTrack* tr = track(w.timeline, "V1");
            const TwTrackEx x(tr);
            y0 = rowsOf(tr, 0).y0;
            yFilt = y0 + x.mainHeight() + TwTrackEx::nameArea() + x.mainParamArea() + x.mainFiltersArea();
            ASSERT_GT(x.transHeight(), 2);
        }
        for (int y = y0 + 1; y < yFilt; ++y) EXPECT_EQ(p.at(799, y), kTrack) << text << y;
        EXPECT_EQ(p.at(799, yFilt), kGap) << text;
        EXPECT_EQ(p.at(799, yFilt + 1), kGap) << text;
        EXPECT_EQ(p.at(798, yFilt + 1), kShadow) << text; // the right edge of the transition's box
    }
}

// Bounds mode: each end of a wide clip shows a handle outlined in the shadow colour from row
// y0 + 5 to row yName - 6, U pixels wide, filled inside with the clip's brush.
TEST(Paint, ClipHandlesInBoundsMode)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3)\n"), "");
    setIconMode(find(w.timeline, "A"), 0);
    View p(w.timeline, 800, 200, 100);
    p.v.SetClipBoundsMode(1);
    p.paint();
    const int U = TwTimelineTracks::unitWidth();
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int xS = p.v.XByTime(1), xE = p.v.XByTime(3);
    ASSERT_GT(xE - xS, 3 * U);
    for (int i = 1; i <= U; ++i) {
        EXPECT_EQ(p.at(xS + i, r.y0 + 5), kShadow) << i;
        EXPECT_EQ(p.at(xS + i, r.yName - 6), kShadow) << i;
        EXPECT_EQ(p.at(xE - i, r.y0 + 5), kShadow) << i;
        EXPECT_EQ(p.at(xE - i, r.yName - 6), kShadow) << i;
    }
    for (int y = r.y0 + 5; y <= r.yName - 6; ++y) {
        EXPECT_EQ(p.at(xS + U, y), kShadow) << y;
        EXPECT_EQ(p.at(xE - U - 1, y), kShadow) << y;
    }
    for (int y : {r.y0 + 6, r.yName - 7}) {
        EXPECT_EQ(p.at(xS + 1, y), kClip) << y;
        EXPECT_EQ(p.at(xE - 2, y), kClip) << y;
    }
}

// A wide body's two icons sit inside the content area: from xS + 1 to xE - 1 without bounds
// mode, from xS + U + 1 to xE - U - 1 with it. The first icon's frame starts at the area's start,
// the second's w - 1 pixels before its end, and the brush runs up to the column before it.
TEST(Paint, TwoIconsFillTheContentAreaOfEitherBoundsMode)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,4)\n"), "");
    TwClip* a = find(w.timeline, "A");
    const QRgb first = qRgb(250, 0, 0), second = qRgb(0, 0, 250);
    auto solid = [](QRgb c) {
        t_XoPic* pic = XoPicCreate(100, 75, 32);
        for (int i = 0; i < 100 * 75; ++i)
            pic->pix32[i] = {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 255};
        return pic;
    };
    {
        XoAccessLocker lock;
        TwClipEx(a).iconModeSet(2);
        TwClipDDOf(a)->icons->entries[0].picture = solid(first);
        TwClipDDOf(a)->icons->entries[1].picture = solid(second);
    }
    View p(w.timeline, 800, 200, 100);
    const int U = TwTimelineTracks::unitWidth();
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int xS = p.v.XByTime(1), xE = p.v.XByTime(4);
    const int h = r.yName - r.y0 - 2, wi = 100 * h / 75, mid = (r.y0 + r.yMain) / 2;
    ASSERT_GT(xE - xS, 3 * U + 2 * wi + 2);
    for (int bounds : {0, 1}) {
        p.v.SetClipBoundsMode(bounds);
        p.paint();
        const int xA = bounds ? xS + U + 1 : xS + 1, xB = bounds ? xE - U - 1 : xE - 1;
        EXPECT_EQ(p.at(xA, mid), kShadow) << bounds;
        EXPECT_EQ(p.at(xA + 1, mid), first) << bounds;
        EXPECT_EQ(p.at(xA + wi, mid), kClip) << bounds;
        EXPECT_EQ(p.at(xB - wi, mid), kClip) << bounds;
        EXPECT_EQ(p.at(xB - wi + 1, mid), kShadow) << bounds;
        EXPECT_EQ(p.at(xB - wi + 2, mid), second) << bounds;
    }
}

TEST(Paint, WithoutTimelineOnlyBackground)
{
    View p(nullptr, 120, 40, 100);
    EXPECT_TRUE(p.columnAll(0, kCursor)); // the cursor at 0 s
    for (int x : {10, 60, 119})
        for (int y : {0, 20, 39}) EXPECT_EQ(p.at(x, y), kGap);
}

TEST(Paint, CursorLineAndDottedFrameEnd)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    View p(w.timeline, 800, 60, 100);
    p.v.SetTime(1.0);
    p.v.repaint();
    // 100 px/s at 25 frames/s: x 100, frame end at 104, dotted line at 104 - 1 - 1 = 102.
    EXPECT_TRUE(p.columnAll(100, kCursor));
    EXPECT_TRUE(p.columnHas(102, kCursor));
    EXPECT_FALSE(p.columnAll(102, kCursor)); // dotted
    EXPECT_FALSE(p.columnHas(101, kCursor));
    EXPECT_FALSE(p.columnHas(103, kCursor));
    // Moving it restores the old columns.
    p.v.SetTime(2.0);
    p.v.repaint();
    EXPECT_FALSE(p.columnHas(100, kCursor));
    EXPECT_FALSE(p.columnHas(102, kCursor));
    EXPECT_TRUE(p.columnAll(200, kCursor));
    EXPECT_EQ(p.at(100, 0), kGap);

    // 25 px/s: the frame is one pixel wide, no dotted line.
    View q(w.timeline, 800, 60, 25);
    q.v.SetTime(1.0);
    q.v.repaint();
    EXPECT_TRUE(q.columnAll(25, kCursor));
    for (int x : {24, 26, 27}) EXPECT_FALSE(q.columnHas(x, kCursor)) << x;

    // A time inside the segment that rounds onto the right border is drawn in the last column.
    View r(w.timeline, 800, 60, 100);
    r.v.SetTime(7.996);
    r.v.repaint();
    ASSERT_EQ(r.v.XByTime(7.996), 800);
    EXPECT_TRUE(r.columnAll(799, kCursor));
}

TEST(Paint, SetTimeWithinTheToleranceRepaintsNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,2)\n"), "");
    View p(w.timeline, 400, 60, 100);
    p.v.SetTime(1.0);
    p.v.repaint();
    const QImage before = p.v.backingImage().copy();
    QApplication::processEvents();
    // A paint counter: the view's paint events while the time moves by 1e-6.
    struct Counter : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } counter;
    p.v.installEventFilter(&counter);
    p.v.SetTime(1.0 + 1e-6);
    QApplication::processEvents();
    EXPECT_EQ(counter.n, 0);
    EXPECT_DOUBLE_EQ(p.v.curTime, 1.0);
    EXPECT_EQ(p.v.backingImage(), before);
    p.v.removeEventFilter(&counter);
}

// A change asked to be repainted and then a cursor move before the paint: the paint shows the
// change in the cursor's old and new columns too, not the pixels the cursor kept.
TEST(Paint, ACursorMoveAfterARefreshLeavesNoStaleColumns)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,8)\n"), "");
    setIconMode(find(w.timeline, "A"), 0);
    View p(w.timeline, 800, 60, 100);
    p.v.SetTime(1.0);
    p.v.repaint();
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int mid = (r.y0 + r.yMain) / 2;
    ASSERT_EQ(p.at(101, mid), kClip);
    {
        XoAccessLocker lock;
        TwClipEx(find(w.timeline, "A")).select(1);
    }
    p.v.refresh();
    p.v.SetTime(3.0);
    p.v.repaint();
    // Old cursor columns 100 .. 103, new ones 300 .. 303 with the cursor at 300 and 302.
    for (int x : {100, 101, 102, 103, 301, 303, 150}) EXPECT_EQ(p.at(x, mid), kSelected) << x;
    EXPECT_TRUE(p.columnAll(300, kCursor));
}

TEST(Paint, FragmentMarksOnlyInEmptyAreas)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3)\n"), "");
    TwSplitArray frag;
    for (double t : {0.0, 2.0, 5.0, 6.0}) frag.add(t);
    TwtlMarks marks;
    marks.add(1, 6.0, QStringLiteral("m"));
    View p(w.timeline, 800, 100, 100);
    p.v.SetFragm(&frag);
    p.v.markers = &marks;
    p.paint();
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int mid = (r.y0 + r.yMain) / 2;
    EXPECT_EQ(p.at(p.v.XByTime(5.0), mid), qRgb(96, 96, 96));
    EXPECT_EQ(p.at(p.v.XByTime(6.0), mid), qRgb(100, 0, 200));
    EXPECT_EQ(p.at(p.v.XByTime(5.0) + 1, mid), kTrack);
    EXPECT_EQ(p.at(p.v.XByTime(2.0), mid), kClip); // inside the clip: no mark
}

TEST(Paint, NarrowUpTo3UWideFrom3UPlus1)
{
    const int U = TwTimelineTracks::unitWidth();
    ASSERT_GE(U, 6);
    for (int width : {3 * U, 3 * U + 1}) {
        World w;
        ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
        TwClip* a = find(w.timeline, "A");
        {
            XoAccessLocker lock;
            a->end = 1.0 + width / 100.0;
        }
        setIconMode(a, 0);
        View p(w.timeline, 800, 100, 100);
        const int xS = p.v.XByTime(1.0), xE = p.v.XByTime(a->end);
        ASSERT_EQ(xE - xS, width);
        const Rows r = rowsOf(track(w.timeline, "V1"), 0);
        // A wide clip in bounds mode has the vertical line of its left handle at xS + U.
        const QRgb handle = p.at(xS + U, (r.y0 + r.yName) / 2);
        if (width == 3 * U)
            EXPECT_EQ(handle, kClip) << "narrow";
        else
            EXPECT_EQ(handle, kShadow) << "wide";
    }
}

// A wide clip's lit left edge runs down to the bottom row, next to the bottom shadow line, with
// the edge handles shown or not.
TEST(Paint, WideClipLeftEdgeReachesTheBottomRow)
{
    const int U = TwTimelineTracks::unitWidth();
    const QRgb kLit = qRgb(200, 200, 200);
    for (const int bounds : {0, 1})
        for (int width : {3 * U + 1, 200}) {
            World w;
            ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
            TwClip* a = find(w.timeline, "A");
            {
                XoAccessLocker lock;
                a->end = 1.0 + width / 100.0;
            }
            setIconMode(a, 0);
            View p(w.timeline, 800, 100, 100);
            p.v.SetClipBoundsMode(bounds);
            p.paint();
            const int xS = p.v.XByTime(1.0), xE = p.v.XByTime(a->end);
            ASSERT_EQ(xE - xS, width);
            const Rows r = rowsOf(track(w.timeline, "V1"), 0);
            const std::string at = std::to_string(width) + (bounds ? " with handles" : "");
            EXPECT_EQ(p.at(xS, r.yName - 1), kLit) << at;
            EXPECT_EQ(p.at(xS, r.y0), kLit) << at;
            EXPECT_EQ(p.at(xS + 1, r.yName - 1), kShadow) << at;
            EXPECT_EQ(p.at((xS + xE) / 2, r.yName - 1), kShadow) << at;
            EXPECT_EQ(p.at(xE - 1, r.yName - 1), kShadow) << at;
        }
}

// A narrow clip is a box: lit left and top edges, right and bottom edges in shadow, the clip's
// fill inside; the left edge runs down to the bottom row, also on a track with a filter area
// (where the track's bottom line lies lower).
TEST(Paint, NarrowClipBoxEdgesAndFill)
{
    const int U = TwTimelineTracks::unitWidth();
    const QRgb kLit = qRgb(200, 200, 200);
    for (const bool filterArea : {false, true})
        for (int width : {2, 3 * U}) {
            World w;
            ASSERT_EQ(build(w, "V1: A[1,2) B[6,7)\n"), "");
            TwClip* a = find(w.timeline, "A");
            {
                XoAccessLocker lock;
                a->end = 1.0 + width / 100.0;
                if (filterArea) find(w.timeline, "B")->filterAdd(new TwClip(w.clipEffect), nullptr);
            }
            setIconMode(a, 0);
            View p(w.timeline, 800, 100, 100);
            const int xS = p.v.XByTime(1.0), xE = p.v.XByTime(a->end);
            ASSERT_EQ(xE - xS, width);
            const Rows r = rowsOf(track(w.timeline, "V1"), 0);
            const int xM = (xS + xE) / 2, yM = (r.y0 + r.yName) / 2;
            const std::string at = std::to_string(width) + (filterArea ? " with a filter area" : "");
            EXPECT_EQ(p.at(xS, yM), kLit) << at;
            EXPECT_EQ(p.at(xS, r.yName - 1), kLit) << at;
            EXPECT_EQ(p.at(xM, r.y0), kLit) << at;
            EXPECT_EQ(p.at(xE - 1, r.y0), kLit) << at; // the top edge is drawn over the right one
            EXPECT_EQ(p.at(xE - 1, yM), kShadow) << at;
            EXPECT_EQ(p.at(xM, r.yName - 1), kShadow) << at;
            if (width > 2) EXPECT_EQ(p.at(xM, yM), kClip) << at;
        }
}

// With a filter area on the track, the track's bottom line runs from the previous clip (0 for
// the first) past a clip without filters: in the clip border colour after a narrow clip (3U wide
// at most), in the track border colour after a wide one.
TEST(Paint, BottomLineAfterANarrowClipTakesTheClipBorderColour)
{
    const int U = TwTimelineTracks::unitWidth();
    // Border colours of the user's own choice, told apart.
    QColor clipBorder(250, 40, 40), trackBorder(40, 40, 250);
    struct Colours {
        QColor* clip = PrefColors[XO_PC_CLIP_BORDER];
        QColor* track = PrefColors[XO_PC_TRACK_BORDER];
        ~Colours()
        {
            PrefColors[XO_PC_CLIP_BORDER] = clip;
            PrefColors[XO_PC_TRACK_BORDER] = track;
        }
    } saved;
    PrefColors[XO_PC_CLIP_BORDER] = &clipBorder;
    PrefColors[XO_PC_TRACK_BORDER] = &trackBorder;
    for (int width : {3 * U - 1, 3 * U, 3 * U + 1, 4 * U}) {
        World w;
        ASSERT_EQ(build(w, "V1: A[1,2) B[6,7)\n"), "");
        TwClip* a = find(w.timeline, "A");
        int bottom = 0;
        {
            XoAccessLocker lock;
            a->end = 1.0 + width / 100.0;
            find(w.timeline, "B")->filterAdd(new TwClip(w.clipEffect), nullptr);
            bottom = rowsOf(track(w.timeline, "V1"), 0).y0 + TwTrackEx(track(w.timeline, "V1")).height() - 1;
        }
        setIconMode(a, 0);
        View p(w.timeline, 800, 100, 100);
        const int xS = p.v.XByTime(1.0), xE = p.v.XByTime(a->end);
        ASSERT_EQ(xE - xS, width);
        const QRgb before = width <= 3 * U ? clipBorder.rgb() : trackBorder.rgb();
        EXPECT_EQ(p.at(xS / 2, bottom), before) << width;
        EXPECT_EQ(p.at(xE + 10, bottom), trackBorder.rgb()) << width;
        EXPECT_EQ(p.at(790, bottom), trackBorder.rgb()) << width;
    }
}

// On a track with transition filter rows, a transition without filters has the track's bottom
// line under it in the track border colour, as the stretch after the last transition has.
TEST(Paint, BottomLineUnderATransitionWithoutFilters)
{
    QColor trackBorder(40, 40, 250);
    struct Colour {
        QColor* track = PrefColors[XO_PC_TRACK_BORDER];
        ~Colour() { PrefColors[XO_PC_TRACK_BORDER] = track; }
    } saved;
    PrefColors[XO_PC_TRACK_BORDER] = &trackBorder;
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) ~t[3,5) B[3,8) ~u[7,9) C[7,10)\n"), "");
    int bottom = 0;
    {
        XoAccessLocker lock;
        find(w.timeline, "t")->filterAdd(new TwClip(w.clipEffect), nullptr);
        VmTrack* tr = track(w.timeline, "V1");
        ASSERT_GT(TwTrackEx(tr).transFiltersArea(), 0);
        bottom = rowsOf(tr, 0).y0 + TwTrackEx(tr).height() - 1;
    }
    View p(w.timeline, 1200, bottom + 20, 100);
    for (double t : {7.2, 7.5, 8.8, 10.5}) EXPECT_EQ(p.at(p.v.XByTime(t), bottom), trackBorder.rgb()) << t;
}

// The filter boxes under a clip, one under the other: the clip border colour on the left and top
// edges, the shadow on the right and bottom ones, and the fill from one pixel inside every edge:
// the clip fill, the selected fill for a selected filter.
TEST(Paint, FilterBoxesEdgesAndFill)
{
    const QRgb kBorder = qRgb(200, 200, 200);
    World w;
    ASSERT_EQ(build(w, "V1: A[1,5)\n"), "");
    TwClip* a = find(w.timeline, "A");
    setIconMode(a, 0);
    int yF = 0;
    {
        XoAccessLocker lock;
        a->filterAdd(new TwClip(w.clipEffect), nullptr);
        TwClip* second = new TwClip(w.clipEffect);
        a->filterAdd(second, nullptr);
        TwClipEx(second).select(1);
        VmTrack* tr = track(w.timeline, "V1");
        yF = rowsOf(tr, 0).yName + TwTrackEx(tr).mainParamArea();
    }
    const int h = TwClipEx::filterHeight();
    ASSERT_GT(h, 4);
    View p(w.timeline, 800, yF + 2 * h + 40, 100);
    const int xS = p.v.XByTime(1), xE = p.v.XByTime(5);
    for (int k = 0; k < 2; ++k) {
        const int y = yF + k * h;
        const QRgb inside = k ? kSelected : kClip;
        EXPECT_EQ(p.at(xS, y + h / 2), kBorder) << k;
        EXPECT_EQ(p.at(xS + 10, y), kBorder) << k;
        EXPECT_EQ(p.at(xE - 1, y + h / 2), kShadow) << k;
        EXPECT_EQ(p.at(xS + 10, y + h - 1), kShadow) << k;
        for (int j = y + 1; j < y + h - 1; ++j) {
            EXPECT_EQ(p.at(xS + 1, j), inside) << k << " " << j;
            EXPECT_EQ(p.at(xE - 2, j), inside) << k << " " << j;
        }
    }
}

namespace {
// The first column, from x, of the name strip that holds a dark (title) pixel; -1 when none.
int firstTextColumn(const View& p, const Rows& r, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        for (int y = r.yMain + 1; y < r.yName - 1; ++y)
            if (qGray(p.at(x, y)) < 110) return x;
    return -1;
}
} // namespace

TEST(Paint, TitleCentredOnlyWithFourPixelsToSpare)
{
    const int U = TwTimelineTracks::unitWidth();
    int offset[4] = {};
    for (int extra : {2, 3, 4, 6}) {
        World w;
        ASSERT_EQ(build(w, "V1: Hello[1,2)\n"), "");
        TwClip* c = find(w.timeline, "Hello");
        setIconMode(c, 0);
        const QString title = TwClipEx(c).title();
        ASSERT_FALSE(title.isEmpty());
        const int tw = QFontMetrics(TwTlFont(TW_FONT_CLIP)).horizontalAdvance(title);
        // Available width A = textR - textL = (xE - U - 2) - (xS + U + 1).
        const int A = tw + extra;
        const int clipW = A + 2 * U + 3;
        {
            XoAccessLocker lock;
            c->end = 1.0 + clipW / 100.0;
        }
        View p(w.timeline, 800, 100, 100);
        const int xS = p.v.XByTime(1.0);
        ASSERT_EQ(p.v.XByTime(c->end) - xS, clipW);
        const Rows r = rowsOf(track(w.timeline, "V1"), 0);
        const int textL = xS + U + 1;
        const int at = firstTextColumn(p, r, textL + 2, xS + clipW - U - 1);
        ASSERT_GE(at, 0) << extra;
        offset[extra == 2 ? 0 : extra == 3 ? 1 : extra == 4 ? 2 : 3] = at - textL;
    }
    EXPECT_EQ(offset[0], offset[1]); // A = w + 2, w + 3: left-aligned both
    EXPECT_GT(offset[2], offset[1]); // A = w + 4: centred
    EXPECT_GT(offset[3], offset[2]); // A = w + 6: centred further in
}

TEST(Paint, TitleOnlyWhenMoreThanAUnitIsAvailable)
{
    const int U = TwTimelineTracks::unitWidth();
    for (int A : {U, U + 1}) {
        World w;
        ASSERT_EQ(build(w, "V1: Hello[1,2)\n"), "");
        TwClip* c = find(w.timeline, "Hello");
        setIconMode(c, 0);
        // Available width A = textR - textL = (xE - U - 2) - (xS + U + 1).
        const int clipW = A + 2 * U + 3;
        {
            XoAccessLocker lock;
            c->end = 1.0 + clipW / 100.0;
        }
        View p(w.timeline, 800, 100, 100);
        const int xS = p.v.XByTime(1.0);
        ASSERT_EQ(p.v.XByTime(c->end) - xS, clipW);
        const Rows r = rowsOf(track(w.timeline, "V1"), 0);
        const int textL = xS + U + 1;
        // Up to textR: the column after it holds the right handle's line.
        const int at = firstTextColumn(p, r, textL + 2, textL + A + 1);
        if (A == U)
            EXPECT_EQ(at, -1) << "no title in " << A << " pixels";
        else
            EXPECT_GE(at, 0) << "a title in " << A << " pixels";
    }
}

namespace {
// A one-second clip at 100 px/s with a waveform of n samples on one channel.
struct Saw {
    explicit Saw(uint32_t n, uint8_t fillValue = 127)
    {
        EXPECT_EQ(build(w, "A1: a[0,1)\n"), "");
        clip = find(w.timeline, "a");
        XoAccessLocker lock;
        TwClipDD* d = TwClipDDOf(clip);
        d->waveform = new TwWaveform;
        d->waveform->start = 0;
        d->waveform->end = 1;
        d->waveform->samples = n;
        d->waveform->channels = 1;
        d->waveform->buffer.assign(n, fillValue);
        d->iconMode = 0x80;
        v.resize(200, 40);
        v.SetTimeSegment(0, 2);
        v.timeline = w.timeline;
    }
    // Draws over rows 0 .. 19 of a 200 × 20 image.
    QImage draw()
    {
        QImage img(200, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        XoAccessLocker lock;
        v.DrawSaw(&p, 0, 0, 100, 20, clip, 0);
        return img;
    }
    uint8_t* samples() { return TwClipDDOf(clip)->waveform->buffer.data(); }
    World w;
    TwClip* clip = nullptr;
    TwTimelineTracks v{nullptr};
};
const QRgb kWave = qRgb(255 - 180, 255 - 180, 255 - 200);
} // namespace

TEST(Paint, SilenceIsTheCentreRowAndPeaksStopShortOfTheEdge)
{
    Saw s(1000);
    QImage img = s.draw();
    for (int x : {0, 50, 99}) {
        for (int y = 0; y < 20; ++y) EXPECT_EQ(img.pixel(x, y) | 0xFF000000u, y == 10 ? kWave : kClip) << x << " " << y;
    }
    EXPECT_EQ(img.pixel(100, 10) | 0xFF000000u, qRgb(255, 255, 255)); // outside the area
    std::fill(s.samples(), s.samples() + 1000, 255);
    img = s.draw();
    // Full scale: |128 × 10 / 128| = 10 = half, so 9 rows each way.
    for (int y = 0; y < 20; ++y) EXPECT_EQ(img.pixel(50, y) | 0xFF000000u, (y >= 1 && y <= 19) ? kWave : kClip) << y;
}

// Nothing to draw leaves the target as it was: a band of no height, or a clip without a
// waveform summary.
TEST(Paint, AWaveformWithNothingToDrawLeavesTheTarget)
{
    struct Case {
        const char* name;
        bool summary;
        int y2;
    } cases[] = {{"no height", true, 0}, {"no height, rows reversed", true, -4}, {"no summary", false, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saw s(1000, 255);
        QImage img(200, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            XoAccessLocker lock;
            TwClipDD* d = TwClipDDOf(s.clip);
            if (!c.summary) {
                delete d->waveform;
                d->waveform = nullptr;
            }
            s.v.DrawSaw(&p, 0, 0, 100, c.y2, s.clip, 0);
        }
        int changed = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x) changed += (img.pixel(x, y) | 0xFF000000u) != qRgb(255, 255, 255);
        EXPECT_EQ(changed, 0);
    }
}

TEST(Paint, WaveformStrides)
{
    // A pixel of the 100-pixel clip covers F = N / 100 samples; the stride is 1 below 1000,
    // 10 up to 9999 and 100 above. One loud sample at offset 5 of pixel 0 shows only with stride 1.
    struct Case {
        uint32_t n;
        bool shows;
    } cases[] = {{99900, true}, {100000, false}, {999900, false}, {1000000, false}};
    for (const Case& c : cases) {
        Saw s(c.n);
        s.samples()[5] = 255;
        const QImage img = s.draw();
        EXPECT_EQ((img.pixel(0, 5) | 0xFF000000u) == kWave, c.shows) << c.n;
    }
    // Stride 10 reads offset 10 of a pixel, stride 100 does not.
    for (uint32_t n : {100000u, 1000000u}) {
        Saw s(n);
        s.samples()[10] = 255;
        const QImage img = s.draw();
        EXPECT_EQ((img.pixel(0, 5) | 0xFF000000u) == kWave, n == 100000u) << n;
    }
}

// In a body the waveform fills the content area over the main band and the name strip, from
// xS + 1 up to xE - 1 without bounds mode and inset by the handles' U pixels with it; the body's
// right edge and what lies beyond it keep their own colours.
TEST(Paint, TheWaveformFillsTheContentAreaOfEitherBoundsMode)
{
    World w;
    ASSERT_EQ(build(w, "A1: a[1,4)\n"), "");
    TwClip* a = find(w.timeline, "a");
    {
        XoAccessLocker lock;
        TwClipDD* d = TwClipDDOf(a);
        d->waveform = new TwWaveform;
        d->waveform->start = 1;
        d->waveform->end = 4;
        d->waveform->samples = 3000;
        d->waveform->channels = 1;
        d->waveform->buffer.assign(3000, 127); // silence: the centre row alone
        d->iconMode = 0x80;
    }
    View p(w.timeline, 800, 200, 100);
    const int U = TwTimelineTracks::unitWidth();
    const Rows r = rowsOf(track(w.timeline, "A1"), 0);
    const int xS = p.v.XByTime(1), xE = p.v.XByTime(4);
    const int centre = r.y0 + 1 + (r.yName - r.y0 - 2) / 2;
    for (int bounds : {0, 1}) {
        p.v.SetClipBoundsMode(bounds);
        p.paint();
        const int xa = bounds ? xS + U + 1 : xS + 1, xb = bounds ? xE - U - 1 : xE - 1;
        EXPECT_NE(p.at(xa - 1, centre), kWave) << bounds;
        EXPECT_EQ(p.at(xa, centre), kWave) << bounds;
        EXPECT_EQ(p.at(xb - 1, centre), kWave) << bounds;
        EXPECT_EQ(p.at(xb, centre), kShadow) << bounds;
        EXPECT_NE(p.at(xE, centre), kWave) << bounds;
    }
}

TEST(Paint, APictureStoredSinceTheLastDrawingIsDrawnAfresh)
{
    // The two-icon body draws entry 0's picture; the thread's store clears the entry's valid
    // byte, and a picture at the address of the one drawn before must not show the old pixels.
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwClip* a = find(w.timeline, "A");
    t_XoPic* pic = XoPicCreate(100, 75, 32);
    auto paintPicture = [&](uint8_t r, uint8_t g, uint8_t b) {
        XoAccessLocker lock;
        for (int i = 0; i < 100 * 75; ++i) pic->pix32[i] = {b, g, r, 255};
    };
    paintPicture(250, 0, 0);
    {
        XoAccessLocker lock;
        TwClipEx(a).iconModeSet(2);
        TwClipDDOf(a)->icons->entries[0].picture = pic;
    }
    View p(w.timeline, 800, 100, 100);
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    auto count = [&](QRgb c) {
        int n = 0;
        for (int y = r.y0; y < r.yMain; ++y)
            for (int x = 0; x < 400; ++x) n += p.at(x, y) == c;
        return n;
    };
    EXPECT_GT(count(qRgb(250, 0, 0)), 100);
    EXPECT_EQ(TwClipDDOf(a)->icons->entries[0].valid, 1); // taken by the drawing
    paintPicture(0, 0, 250);
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->icons->entries[0].valid = 0; // as the thread leaves a stored picture
    }
    p.paint();
    EXPECT_EQ(count(qRgb(250, 0, 0)), 0);
    EXPECT_GT(count(qRgb(0, 0, 250)), 100);
}

// A transition's box in bounds mode: the border, the two handles with their own brushes for a
// selected edge, the middle; a plain fill when narrower than 3U. Every pixel of the box is
// compared with the box drawn by the rule (all widths here leave no room for a title).
TEST(Paint, TransitionBoxHandlesPixelForPixel)
{
    const int U = TwTimelineTracks::unitWidth();
    const QRgb kBorder = qRgb(200, 200, 200);
    struct Case {
        int width;
        bool left, right;
    };
    for (const Case c : {Case{3 * U - 1, true, false}, Case{3 * U, true, false}, Case{3 * U + 1, false, true},
                         Case{3 * U + 2, true, true}, Case{3 * U + 2, false, false}}) {
        World w;
        char text[120];
        const double te = 3 + c.width / 100.0;
        std::snprintf(text, sizeof text, "V1: A[0,%.6g) ~t[3,%.6g) B[3,8)\n", (3 + te) / 2, te);
        ASSERT_EQ(build(w, text), "");
        TwClip* t = find(w.timeline, "t");
        ASSERT_NE(t, nullptr);
        int yF = 0, yT = 0;
        {
            XoAccessLocker lock;
            TwClipEx(t).leftSelect(c.left);
            TwClipEx(t).rightSelect(c.right);
            VmTrack* tr = track(w.timeline, "V1");
            const TwTrackEx x(tr);
            yF = rowsOf(tr, 0).yName + x.mainParamArea() + x.mainFiltersArea();
            yT = yF + x.transHeight();
        }
        ASSERT_GT(yT - yF, 10);
        View p(w.timeline, 800, yT + 40, 100);
        const int xS = p.v.XByTime(3), xE = p.v.XByTime(te);
        ASSERT_EQ(xE - xS, c.width);
        const int W = xE - xS, H = yT - yF;
        const QRgb S = c.left && c.right ? kSelected : kClip;
        const QRgb Lb = c.left ? kSelected : kClip, Rb = c.right ? kSelected : kClip;
        // The box drawn by the rule, in box coordinates.
        std::vector<QRgb> want(W * H, 0);
        auto put = [&](int x, int y, QRgb v) {
            x -= xS;
            y -= yF;
            if (x >= 0 && x < W && y >= 0 && y < H) want[y * W + x] = v;
        };
        auto rect = [&](int x, int y, int w0, int h0, QRgb v) {
            for (int j = y; j < y + h0; ++j)
                for (int i = x; i < x + w0; ++i) put(i, j, v);
        };
        auto hline = [&](int x1, int x2, int y, QRgb v) { rect(std::min(x1, x2), y, std::abs(x2 - x1) + 1, 1, v); };
        auto vline = [&](int x, int y1, int y2, QRgb v) { rect(x, std::min(y1, y2), 1, std::abs(y2 - y1) + 1, v); };
        vline(xS, yT - 1, yF, kBorder);
        hline(xS, xE - 1, yF, kBorder);
        vline(xE - 1, yF, yT - 1, kShadow);
        hline(xE - 1, xS, yT - 1, kShadow);
        if (W >= 3 * U) {
            hline(xS + 1, xS + U, yF + 4, kShadow);
            vline(xS + U, yF + 4, yT - 5, kShadow);
            hline(xS + U, xS + 1, yT - 5, kShadow);
            rect(xS + 1, yF + 1, U, 3, S);
            rect(xS + 1, yF + 5, U - 1, H - 10, Lb);
            rect(xS + 1, yT - 4, U, 3, S);
            rect(xS + U + 1, yF + 1, W - 2 * U - 2, H - 2, S);
            hline(xE - 1, xE - U - 1, yF + 4, kShadow);
            vline(xE - U - 1, yF + 4, yT - 5, kShadow);
            hline(xE - U - 1, xE - 1, yT - 5, kShadow);
            rect(xE - U - 1, yF + 1, U, 3, S);
            rect(xE - U, yF + 5, U - 1, H - 10, Rb);
            rect(xE - U - 1, yT - 4, U, 3, S);
        } else {
            rect(xS + 1, yF + 1, W - 2, H - 2, S);
        }
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (p.at(xS + x, yF + y) != want[y * W + x]) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "width " << c.width << " left " << c.left << " right " << c.right << ": ("
                                      << x << ", " << y << ") is " << std::hex << p.at(xS + x, yF + y) << " not "
                                      << want[y * W + x];
                }
        EXPECT_EQ(wrong, 0) << c.width;
    }
}

// A clip dragged away and back in insert or overwrite mode leaves the model as it was; the
// release repaints, so the outline drawn at the clip's own place goes.
TEST(Paint, ADragBackToItsPlaceLeavesNoOutlineAfterTheRelease)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        World w;
        ASSERT_EQ(build(w, "V1: A[1,2) B[5,6)\n"), "");
        setIconMode(find(w.timeline, "A"), 0);
        setIconMode(find(w.timeline, "B"), 0);
        View p(w.timeline, 800, 120, 100);
        p.v.SetClipDropMode(mode);
        const int y = rowOf(p.v, track(w.timeline, "V1")), x = p.v.XByTime(1.5);
        p.v.pointerPress(Qt::LeftButton, x, y);
        const QImage still = p.paint().copy(); // A selected, nothing dragged yet
        p.v.pointerMove(x + 5, y);
        ASSERT_EQ(p.v.dragState, 9);
        p.v.pointerMove(x + 250, y);
        p.v.pointerMove(x, y);
        ASSERT_NEAR(p.v.pendingDt, 0, 1e-9);
        ASSERT_EQ(p.v.pendingTrackDelta, 0);
        p.v.repaint(); // every pending area painted: the outline stands at the clip's place
        ASSERT_NE(p.v.backingImage(), still);
        p.v.pointerRelease();
        EXPECT_EQ(dump(w.timeline), "V1: *A[1,2) B[5,6)\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.v.backingImage() == still; }, 10000));
    }
}

// The outline of an insert or overwrite drag that went down a track and came back: painting only
// the areas the drag asked for shows what a whole repaint shows, with no outline left on the
// lower track.
TEST(Paint, AnOutlineThatLeftAnotherTrackIsErasedThere)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        World w;
        ASSERT_EQ(build(w, "V1: A[1,2)\nV2: B[6,7)\n"), "");
        setIconMode(find(w.timeline, "A"), 0);
        setIconMode(find(w.timeline, "B"), 0);
        View p(w.timeline, 800, 240, 100);
        TwSplitArray points; // the edit points an insert move lands on
        for (double t : {0, 1, 2, 6, 7}) points.add(t);
        p.v.SetFragm(&points);
        p.v.SetClipDropMode(mode);
        const int y1 = rowOf(p.v, track(w.timeline, "V1")), y2 = rowOf(p.v, track(w.timeline, "V2"));
        const int x = p.v.XByTime(1.5);
        p.v.pointerPress(Qt::LeftButton, x, y1);
        p.v.pointerMove(x + 5, y1);
        ASSERT_EQ(p.v.dragState, 9);
        p.v.pointerMove(x + 200, y2);
        ASSERT_EQ(p.v.pendingTrackDelta, 1);
        TwPaintNow(&p.v); // only what the move asked to repaint
        p.v.pointerMove(x + 100, y1);
        ASSERT_EQ(p.v.pendingTrackDelta, 0);
        TwPaintNow(&p.v); // only what the move asked to repaint
        const QImage changed = p.v.backingImage().copy();
        EXPECT_TRUE(changed == p.paint());
        p.v.pointerRelease();
    }
}

// Icon modes 0, 1, 3 and 5 draw no icons: a video clip in them shows its plain body, even with
// its pictures at hand.
TEST(Paint, IconModesWithoutIconsShowThePlainBodyThoughThePicturesExist)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,4)\n"), "");
    TwClip* a = find(w.timeline, "A");
    {
        XoAccessLocker lock;
        TwClipEx(a).iconModeSet(2);
        for (int i : {0, 1}) {
            t_XoPic* pic = XoPicCreate(100, 75, 32);
            for (int k = 0; k < 100 * 75; ++k) pic->pix32[k] = {250, 0, 0, 255};
            TwClipDDOf(a)->icons->entries[i].picture = pic;
        }
    }
    View p(w.timeline, 800, 200, 100);
    p.v.SetClipBoundsMode(0);
    const Rows r = rowsOf(track(w.timeline, "V1"), 0);
    const int xS = p.v.XByTime(1), xE = p.v.XByTime(4), mid = (r.y0 + r.yMain) / 2;
    for (int mode : {0, 1, 3, 5}) {
        setIconMode(a, mode);
        p.paint();
        for (int x = xS + 1; x < xE - 1; ++x) ASSERT_EQ(p.at(x, mid), kClip) << mode << " " << x;
    }
}

// Every transition of a track has its box in the transition band, from the first to the last,
// and the band between two of them shows the track colour.
TEST(Paint, EveryTransitionOfATrackHasItsBox)
{
    const QRgb kBorder = qRgb(200, 200, 200);
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) ~t[3,5) B[3,8) ~u[7,9) C[7,12) ~v[11,13) D[11,15)\n"), "");
    int yF = 0;
    {
        XoAccessLocker lock;
        VmTrack* tr = track(w.timeline, "V1");
        const TwTrackEx x(tr);
        yF = rowsOf(tr, 0).yName + x.mainParamArea() + x.mainFiltersArea();
        ASSERT_GT(x.transHeight(), 4);
    }
    View p(w.timeline, 1600, yF + 60, 100);
    for (double s : {3.0, 7.0, 11.0}) {
        const int xS = p.v.XByTime(s), xE = p.v.XByTime(s + 2);
        EXPECT_EQ(p.at(xS, yF + 2), kBorder) << s;
        EXPECT_EQ(p.at(xS + 2, yF + 2), kClip) << s;
        EXPECT_EQ(p.at(xE - 1, yF + 2), kShadow) << s;
    }
    for (double t : {1.0, 6.0, 10.0, 14.0}) EXPECT_EQ(p.at(p.v.XByTime(t), yF + 2), kTrack) << t;
}

// A new time segment paints the tracks at once and the cursor over them at its time; the
// cursor's pixels are taken from that picture, so moving it on leaves the tracks behind.
TEST(Paint, ANewTimeSegmentDrawsTheCursorOverTheFreshTracks)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,8)\n"), "");
    setIconMode(find(w.timeline, "A"), 0);
    View p(w.timeline, 800, 60, 100);
    p.v.SetTime(1.0);
    p.v.repaint();
    ASSERT_TRUE(p.columnAll(100, kCursor));
    const int row = rowsOf(track(w.timeline, "V1"), 0).y0 + 3;
    const QRgb body = p.at(150, row);
    ASSERT_NE(body, kCursor);
    p.v.SetTimeSegment(0, 4); // 200 pixels a second
    EXPECT_TRUE(p.columnAll(200, kCursor));
    EXPECT_FALSE(p.columnHas(100, kCursor));
    p.v.SetTime(3.0);
    EXPECT_TRUE(p.columnAll(600, kCursor));
    EXPECT_FALSE(p.columnHas(200, kCursor));
    EXPECT_EQ(p.at(200, row), body);
}
