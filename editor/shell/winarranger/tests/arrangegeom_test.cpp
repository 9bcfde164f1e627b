// The arranger's geometry as plain functions: each expectation worked out by hand from the
// rules (zones, drag step, snapping, caption cutting, scroll bars, icon rows, tile, cascade,
// placement, joint resizing, layout fractions).
#include <gtest/gtest.h>

#include <QRect>
#include <vector>

#include "xoarrangegeom.h"

using namespace XoArrange;

TEST(ArrangeGeometry, HitZonesOfA200By100TargetWithZone4)
{
    const struct {
        QPoint p;
        XooMousePosition want;
    } rows[] = {{{4, 50}, PosLeft},      {{5, 50}, PosCenter},       {{196, 50}, PosRight},
                {{195, 50}, PosCenter},  {{4, 4}, PosTopLeft},       {{196, 96}, PosBottomRight},
                {{4, 96}, PosBottomLeft}, {{196, 4}, PosTopRight},   {{100, 4}, PosTop},
                {{100, 96}, PosBottom},  {{100, 95}, PosCenter}};
    for (const auto& r : rows) EXPECT_EQ(hitZone(r.p, QSize(200, 100), 4), r.want) << r.p.x() << "," << r.p.y();
}

TEST(ArrangeGeometry, DragStepKeepsTheOppositeEdgeAndTheLimits)
{
    // A frame at (100, 100), 200 x 100, minimum 150 wide: its left edge dragged to x 250 stops
    // at the minimum and the right edge (299) stays.
    DragInput in;
    in.current = QRect(100, 100, 200, 100);
    in.position = PosLeft;
    in.pressOffset = QPoint(2, 50);
    in.g = QPoint(252, 150);
    in.targetMin = QSize(150, 40);
    in.maxSize = QSize(10000, 10000);
    QRect r = dragGeometry(in);
    EXPECT_EQ(r, QRect(150, 100, 150, 100));
    EXPECT_EQ(r.right(), 299);
    // Left by 30 from the press: the left edge follows exactly.
    in.g = QPoint(72, 150);
    EXPECT_EQ(dragGeometry(in), QRect(70, 100, 230, 100));
    // The bottom-right corner: the pointer plus the offset from the end, bounded by the maximum.
    in.position = PosBottomRight;
    in.pressOffsetFromEnd = QPoint(1, 1);
    in.g = QPoint(349, 219);
    EXPECT_EQ(dragGeometry(in), QRect(100, 100, 251, 121));
    in.maxSize = QSize(220, 110);
    EXPECT_EQ(dragGeometry(in), QRect(100, 100, 220, 110));
    // A move keeps the size.
    in.position = PosCenter;
    in.pressOffset = QPoint(10, 5);
    in.g = QPoint(50, 25);
    in.maxSize = QSize(10000, 10000);
    EXPECT_EQ(dragGeometry(in), QRect(40, 20, 200, 100));
}

TEST(ArrangeGeometry, PointerPulledIntoTheParent)
{
    EXPECT_EQ(clampPointer(QPoint(-5, 30), QSize(600, 400), true), QPoint(0, 30));
    EXPECT_EQ(clampPointer(QPoint(700, 500), QSize(600, 400), true), QPoint(600, 400));
    EXPECT_EQ(clampPointer(QPoint(700, -1), QSize(600, 400), false), QPoint(700, 0));
}

TEST(ArrangeGeometry, ToolFramesStickToTheWorkspaceEdges)
{
    const QSize frame(100, 80), ws(600, 400);
    EXPECT_EQ(snapToEdges(QPoint(7, 50), frame, ws).pos, QPoint(0, 50));
    EXPECT_EQ(snapToEdges(QPoint(-9, 50), frame, ws).pos, QPoint(0, 50));
    EXPECT_EQ(snapToEdges(QPoint(10, 50), frame, ws).pos, QPoint(10, 50));
    // A right gap of 9 pixels closes; 10 stays open.
    Snapped s = snapToEdges(QPoint(491, 50), frame, ws);
    EXPECT_EQ(s.pos, QPoint(500, 50));
    EXPECT_TRUE(s.right);
    EXPECT_FALSE(s.bottom);
    s = snapToEdges(QPoint(490, 50), frame, ws);
    EXPECT_EQ(s.pos, QPoint(490, 50));
    EXPECT_FALSE(s.right);
    s = snapToEdges(QPoint(200, 315), frame, ws);
    EXPECT_EQ(s.pos, QPoint(200, 320));
    EXPECT_TRUE(s.bottom);
    // A bottom gap of 10 pixels stays open.
    s = snapToEdges(QPoint(200, 310), frame, ws);
    EXPECT_EQ(s.pos, QPoint(200, 310));
    EXPECT_FALSE(s.bottom);
}

// The same 10-pixel rule at the top edge, and at two edges at once.
TEST(ArrangeGeometry, ToolFramesStickToTheTopAndToCorners)
{
    const QSize frame(100, 80), ws(600, 400);
    const struct {
        QPoint at, want;
        bool right, bottom;
    } rows[] = {
        {{200, 9}, {200, 0}, false, false},    {{200, -9}, {200, 0}, false, false},
        {{200, 10}, {200, 10}, false, false},  {{200, -10}, {200, -10}, false, false},
        {{200, 0}, {200, 0}, false, false},    {{5, 5}, {0, 0}, false, false},
        {{495, 3}, {500, 0}, true, false},     {{-4, 318}, {0, 320}, false, true},
        {{509, 329}, {500, 320}, true, true},  {{510, 330}, {510, 330}, false, false},
    };
    for (const auto& r : rows) {
        const Snapped s = snapToEdges(r.at, frame, ws);
        EXPECT_EQ(s.pos, r.want) << r.at.x() << "," << r.at.y();
        EXPECT_EQ(s.right, r.right) << r.at.x() << "," << r.at.y();
        EXPECT_EQ(s.bottom, r.bottom) << r.at.x() << "," << r.at.y();
    }
}

TEST(ArrangeGeometry, CaptionWholeCutOrDotsAlone)
{
    // Every character 10 pixels wide.
    const auto width = [](const QString& t) { return int(t.size()) * 10; };
    const struct {
        int room;
        const char* want;
    } rows[] = {{100, "Timeline"}, {90, "Timeline"}, {89, "Timel..."}, {60, "Tim..."}, {30, "..."}, {5, "..."}};
    for (const auto& r : rows)
        EXPECT_EQ(cutCaption(QStringLiteral("Timeline"), r.room, width), QString::fromLatin1(r.want)) << r.room;
}

TEST(ArrangeGeometry, ScrollBarsAndTheirSteps)
{
    // Nothing outside: no bars, the whole workspace.
    ScrollPlan s = planScrollBars(QSize(600, 300), QRect(0, 0, 100, 100), 0, 0, 16, 16);
    EXPECT_FALSE(s.showV || s.showH);
    EXPECT_EQ(s.area, QRect(0, 0, 600, 300));
    // A frame below the bottom: a vertical bar, line step the larger of height / 12 and 30.
    s = planScrollBars(QSize(600, 300), QRect(0, 250, 100, 100), 0, 0, 16, 16);
    EXPECT_TRUE(s.showV);
    EXPECT_FALSE(s.showH);
    EXPECT_EQ(s.vLine, 30);
    EXPECT_EQ(s.vMax, 50);
    EXPECT_EQ(s.vPage, 300);
    EXPECT_EQ(s.area, QRect(0, 0, 584, 300));
    s = planScrollBars(QSize(600, 600), QRect(0, 550, 100, 100), 0, 0, 16, 16);
    EXPECT_EQ(s.vLine, 50);
    // The vertical bar's width pushes a frame ending 10 px short of the right edge out: both bars.
    s = planScrollBars(QSize(600, 300), QRect(490, 250, 100, 100), 0, 0, 16, 16);
    EXPECT_TRUE(s.showV && s.showH);
    EXPECT_EQ(s.corner, QRect(584, 284, 16, 16));
    // The horizontal bar's height pushes a frame ending on the row above it out: both bars; one
    // row higher only the horizontal one.
    s = planScrollBars(QSize(600, 300), QRect(550, 185, 100, 100), 0, 0, 16, 16);
    EXPECT_TRUE(s.showV && s.showH);
    s = planScrollBars(QSize(600, 300), QRect(550, 184, 100, 100), 0, 0, 16, 16);
    EXPECT_TRUE(s.showH);
    EXPECT_FALSE(s.showV);
}

TEST(ArrangeGeometry, ScrollBarsAtTheWorkspaceEdges)
{
    // 600 x 300 workspace, bars 16 wide; frames ending on the last row or column inside, or one
    // pixel beyond an edge; an offset alone brings its bar up too.
    const struct {
        QRect r;
        int xOffset, yOffset;
        bool showH, showV;
        int hMin, hMax, vMin, vMax;
    } cases[] = {
        {QRect(QPoint(0, 0), QPoint(599, 299)), 0, 0, false, false, 0, 0, 0, 0},
        {QRect(QPoint(500, 0), QPoint(600, 100)), 0, 0, true, false, 0, 1, 0, 0},
        {QRect(QPoint(-1, 0), QPoint(100, 100)), 0, 0, true, false, -1, 0, 0, 0},
        {QRect(QPoint(0, 200), QPoint(100, 300)), 0, 0, false, true, 0, 0, 0, 1},
        {QRect(QPoint(0, -1), QPoint(100, 100)), 0, 0, false, true, 0, 0, -1, 0},
        {QRect(QPoint(0, 0), QPoint(99, 99)), 1, 0, true, false, 0, 1, 0, 0},
        {QRect(QPoint(0, 0), QPoint(99, 99)), -1, 0, true, false, -1, 0, 0, 0},
        {QRect(QPoint(0, 0), QPoint(99, 99)), 0, 1, false, true, 0, 0, 0, 1},
        {QRect(QPoint(0, 0), QPoint(99, 99)), 0, -1, false, true, 0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.left() << "," << c.r.top() << " " << c.r.right() << ","
                                        << c.r.bottom() << " offsets " << c.xOffset << "," << c.yOffset);
        const ScrollPlan s = planScrollBars(QSize(600, 300), c.r, c.xOffset, c.yOffset, 16, 16);
        EXPECT_EQ(s.showH, c.showH);
        EXPECT_EQ(s.showV, c.showV);
        EXPECT_EQ(s.hMin, c.hMin);
        EXPECT_EQ(s.hMax, c.hMax);
        EXPECT_EQ(s.vMin, c.vMin);
        EXPECT_EQ(s.vMax, c.vMax);
        EXPECT_EQ(s.area, QRect(0, 0, c.showV ? 584 : 600, c.showH ? 284 : 300));
    }
}

TEST(ArrangeGeometry, IconRowsFromTheBottomLeftUpwards)
{
    const QSize icon(196, 24), area(500, 300);
    std::vector<QRect> icons;
    const QPoint want[] = {{0, 276}, {196, 276}, {0, 252}, {196, 252}};
    for (const QPoint& w : want) {
        const QPoint p = iconPlace(icons, icon, area);
        EXPECT_EQ(p, w) << icons.size();
        icons.emplace_back(p, icon);
    }
    EXPECT_EQ(iconInside(QRect(400, 290, 196, 24), area), QPoint(304, 276));
    // In a workspace narrower than an icon each icon is a row of its own; with the bottom one
    // taken away, the next icon takes the bottom-left corner again.
    const QSize narrow(150, 300);
    const QPoint first = iconPlace({}, icon, narrow);
    EXPECT_EQ(first, QPoint(0, 276));
    const QPoint second = iconPlace({QRect(first, icon)}, icon, narrow);
    EXPECT_EQ(second, QPoint(0, 252));
    EXPECT_EQ(iconPlace({QRect(second, icon)}, icon, narrow), QPoint(0, 276));
    // Two icons fill a row exactly: the third starts the row above; with the second taken away,
    // the next icon takes its place at the right end of the bottom row.
    const QSize two(392, 300);
    icons.clear();
    for (const QPoint& w : {QPoint(0, 276), QPoint(196, 276), QPoint(0, 252)}) {
        const QPoint p = iconPlace(icons, icon, two);
        EXPECT_EQ(p, w) << icons.size();
        icons.emplace_back(p, icon);
    }
    icons.erase(icons.begin() + 1);
    EXPECT_EQ(iconPlace(icons, icon, two), QPoint(196, 276));
}

namespace {

std::vector<TileWindow> equalWindows(int n)
{
    std::vector<TileWindow> out(static_cast<size_t>(n));
    for (TileWindow& t : out) t.limit = QSize(100000, 100000);
    return out;
}

} // namespace

TEST(ArrangeGeometry, TileGrids)
{
    const QSize ws(600, 400);
    EXPECT_EQ(tile(equalWindows(3), ws),
              (std::vector<QRect>{{0, 0, 300, 400}, {300, 0, 300, 200}, {300, 200, 300, 200}}));
    EXPECT_EQ(tile(equalWindows(5), ws), (std::vector<QRect>{{0, 0, 200, 400},
                                                             {200, 0, 200, 200},
                                                             {400, 0, 200, 200},
                                                             {200, 200, 200, 200},
                                                             {400, 200, 200, 200}}));
    EXPECT_EQ(tile(equalWindows(2), ws), (std::vector<QRect>{{0, 0, 300, 400}, {300, 0, 300, 400}}));
    EXPECT_EQ(tile(equalWindows(1), ws), (std::vector<QRect>{{0, 0, 600, 400}}));
    // A small window takes its limit at the cell's corner; tool and hidden windows are skipped;
    // a stay-on-top window is only pulled into view.
    std::vector<TileWindow> w = equalWindows(4);
    w[0].limit = QSize(108, 90);
    w[1].skip = true;
    w[2].stayOnTop = true;
    w[2].frame = QRect(-500, -5, 200, 100);
    EXPECT_EQ(tile(w, ws), (std::vector<QRect>{{0, 0, 108, 90}, {}, {0, -5, 200, 100}, {300, 0, 300, 400}}));
    w[2].frame = QRect(50, -5, 200, 100);
    EXPECT_EQ(tile(w, ws)[2], QRect());
}

// A stay-on-top window is pulled back only once it lies wholly out at the left, more than 10
// pixels above the top, or past the right or bottom edge.
TEST(ArrangeGeometry, TilePullsStayOnTopWindowsBackAtTheirBoundaries)
{
    const QSize ws(600, 400);
    const struct {
        QPoint at, want;
    } rows[] = {
        {{-201, 50}, {0, 50}},   {{-200, 50}, {-200, 50}}, {{601, 50}, {400, 50}}, {{600, 50}, {600, 50}},
        {{50, -11}, {50, 0}},    {{50, -10}, {50, -10}},   {{50, 401}, {50, 300}}, {{50, 400}, {50, 400}},
        {{-300, -30}, {0, 0}},   {{700, 500}, {400, 300}},
    };
    for (const auto& r : rows) {
        std::vector<TileWindow> w = equalWindows(2);
        w[1].stayOnTop = true;
        w[1].frame = QRect(r.at, QSize(200, 100));
        const QRect got = tile(w, ws)[1];
        EXPECT_EQ(got, r.want == r.at ? QRect() : QRect(r.want, QSize(200, 100))) << r.at.x() << "," << r.at.y();
        EXPECT_EQ(tile(w, ws)[0], QRect(0, 0, 600, 400)); // the other one tiles alone
    }
}

// The editor's arrangement of a 1600 x 900 workspace: the wide window (the timelines) along the
// whole lower half, the others side by side above it in their order; hidden and tool windows
// left alone, limits kept; alone, or without it, the wide window's arrangement is tile's.
TEST(ArrangeGeometry, TileAroundTheWideWindow)
{
    const QSize ws(1600, 900);
    EXPECT_EQ(tileAround(equalWindows(3), 1, ws, 450),
              (std::vector<QRect>{{0, 0, 800, 450}, {0, 450, 1600, 450}, {800, 0, 800, 450}}));
    std::vector<TileWindow> w = equalWindows(5);
    w[0].skip = true;                  // a hidden window
    w[2].limit = QSize(300, 200);      // one that cannot grow beyond 300 x 200
    EXPECT_EQ(tileAround(w, 4, ws, 500),
              (std::vector<QRect>{{}, {0, 0, 533, 400}, {533, 0, 300, 200}, {1066, 0, 533, 400}, {0, 400, 1600, 500}}));
    // Four windows above it: tile's grid within the band (2 x 2, the first two cells high).
    EXPECT_EQ(tileAround(equalWindows(5), 0, ws, 500),
              (std::vector<QRect>{{0, 400, 1600, 500}, {0, 0, 800, 200}, {800, 0, 800, 200}, {0, 200, 800, 200}, {800, 200, 800, 200}}));
    // The wide window alone, hidden, or not named: tile.
    EXPECT_EQ(tileAround(equalWindows(1), 0, ws, 450), tile(equalWindows(1), ws));
    w = equalWindows(3);
    w[1].skip = true;
    EXPECT_EQ(tileAround(w, 1, ws, 450), tile(w, ws));
    EXPECT_EQ(tileAround(equalWindows(3), -1, ws, 450), tile(equalWindows(3), ws));
}

// A window about to be shown comes inside the workspace, shrunk to it when larger (not below its
// minimum); one inside stays as it is.
TEST(ArrangeGeometry, IntoView)
{
    const QSize area(1000, 700);
    const struct {
        QRect frame;
        QSize min;
        QRect want;
    } cases[] = {
        {{100, 100, 400, 300}, {0, 0}, {100, 100, 400, 300}},   // inside
        {{800, 500, 400, 300}, {0, 0}, {600, 400, 400, 300}},   // off the right and the bottom
        {{-50, -20, 400, 300}, {0, 0}, {0, 0, 400, 300}},       // off the left and the top
        {{300, 100, 1200, 900}, {0, 0}, {0, 0, 1000, 700}},     // larger: the whole area
        {{300, 100, 1200, 900}, {1100, 0}, {0, 0, 1100, 700}},  // not below its minimum
    };
    for (const auto& c : cases) EXPECT_EQ(intoView(c.frame, area, c.min), c.want) << c.frame.x() << "," << c.frame.y();
}

TEST(ArrangeGeometry, CascadeSteps13By20)
{
    const CascadeWindow c{QSize(200, 150), QSize(0, 0), QSize(100000, 100000), QSize(8, 32)};
    EXPECT_EQ(cascade({c, c, c, c}, 4, QSize(600, 400)),
              (std::vector<QRect>{{0, 0, 208, 182}, {13, 20, 208, 182}, {26, 40, 208, 182}, {39, 60, 208, 182}}));
    // Crossing the bottom: y restarts at 0 on its own.
    EXPECT_EQ(cascade({c, c, c, c}, 4, QSize(600, 220)),
              (std::vector<QRect>{{0, 0, 208, 182}, {13, 20, 208, 182}, {26, 0, 208, 182}, {39, 20, 208, 182}}));
    // No valid hint: the workspace less the steps of the other frames, bounded, without base.
    const CascadeWindow none{QSize(-1, -1), QSize(0, 0), QSize(500, 100000), QSize(8, 32)};
    EXPECT_EQ(cascade({none}, 4, QSize(600, 400)), (std::vector<QRect>{{0, 0, 500, 340}}));
}

TEST(ArrangeGeometry, PlaceFindsTheFirstFreePosition)
{
    const QSize ws(600, 400), s(100, 100);
    EXPECT_EQ(place(s, {}, ws), QPoint(0, 0));
    // Beside a frame: one shared pixel column counts as free.
    EXPECT_EQ(place(s, {QRect(0, 0, 200, 100)}, ws), QPoint(199, 0));
    // Past two frames.
    EXPECT_EQ(place(s, {QRect(0, 0, 200, 100), QRect(199, 0, 200, 100)}, ws), QPoint(398, 0));
    // The first row full: the next row down at the frames' bottom.
    EXPECT_EQ(place(s, {QRect(0, 0, 600, 100)}, ws), QPoint(0, 99));
    // No room below even for the first row: (0, 0).
    EXPECT_EQ(place(QSize(100, 500), {QRect(0, 0, 50, 50)}, ws), QPoint(0, 0));
}

TEST(ArrangeGeometry, PlaceInAFullWorkspaceTakesTheFirstLeastOverlap)
{
    const QSize ws(600, 400), s(100, 100);
    // One frame covers everything: every candidate overlaps it by 99 x 99, the first is kept.
    EXPECT_EQ(place(s, {QRect(0, 0, 600, 400)}, ws), QPoint(0, 0));
    // A second frame doubles the overlap at the corner: (99, 0), where it shares only a column,
    // is the first of the candidates of the least overlap.
    EXPECT_EQ(place(s, {QRect(0, 0, 600, 400), QRect(0, 0, 100, 100)}, ws), QPoint(99, 0));
    // The next row's candidates: over a frame on the whole first row and a smaller one in the
    // second, the first with least overlap lies past the smaller one.
    EXPECT_EQ(place(s, {QRect(0, 0, 600, 400), QRect(0, 0, 600, 100), QRect(0, 99, 300, 200)}, ws),
              QPoint(299, 99));
}

TEST(ArrangeGeometry, JointResizePullsNeighboursWithin23Pixels)
{
    const QSize ws(600, 400);
    for (int gap : {23, 24}) {
        // A's right edge dragged from 199 to 200; B's left edge lies gap pixels from it, C touches B.
        std::vector<JointFrame> f = {{QRect(QPoint(100, 100), QPoint(199, 199))},
                                     {QRect(QPoint(200 + gap, 100), QPoint(320, 199))},
                                     {QRect(QPoint(321, 120), QPoint(400, 180))}};
        accordingResize(f, 0, QRect(QPoint(100, 100), QPoint(200, 199)), PosRight, ws);
        EXPECT_EQ(f[0].geometry, QRect(QPoint(100, 100), QPoint(200, 199)));
        if (gap == 23) {
            EXPECT_EQ(f[1].geometry.left(), 201);
            EXPECT_EQ(f[1].geometry.right(), 320);
        } else {
            EXPECT_EQ(f[1].geometry.left(), 224);
        }
        EXPECT_EQ(f[2].geometry, QRect(QPoint(321, 120), QPoint(400, 180)));
        for (const JointFrame& j : f) EXPECT_FALSE(j.adjusting);
    }
    // A neighbour of the neighbour follows: B's right edge is near C's left edge.
    std::vector<JointFrame> f = {{QRect(QPoint(0, 100), QPoint(199, 199))},
                                 {QRect(QPoint(210, 100), QPoint(320, 199))},
                                 {QRect(QPoint(330, 100), QPoint(400, 199))}};
    accordingResize(f, 1, QRect(QPoint(210, 100), QPoint(340, 199)), PosRight, ws);
    EXPECT_EQ(f[2].geometry.left(), 341);
    EXPECT_EQ(f[0].geometry.right(), 199); // the left neighbour of a right-edge drag stays
    // Workspace borders: a left edge 23 px in snaps to 1, a right edge 23 px short to width - 1.
    std::vector<JointFrame> one = {{QRect(50, 50, 100, 100)}};
    accordingResize(one, 0, QRect(QPoint(23, 50), QPoint(149, 149)), PosLeft, ws);
    EXPECT_EQ(one[0].geometry.left(), 1);
    accordingResize(one, 0, QRect(QPoint(23, 50), QPoint(577, 149)), PosRight, ws);
    EXPECT_EQ(one[0].geometry.right(), 599);
    accordingResize(one, 0, QRect(QPoint(24, 50), QPoint(576, 149)), PosLeft, ws);
    EXPECT_EQ(one[0].geometry, QRect(QPoint(24, 50), QPoint(576, 149)));
}

TEST(ArrangeGeometry, JointResizeFollowsEachDraggedEdgeAndCorner)
{
    const QSize ws(600, 400);
    // A (200, 150)-(299, 249) with every dragged edge pushed 5 pixels out; one neighbour on each
    // side, its facing edge gap pixels from the dragged one, overlapping A along that edge.
    const struct {
        XooMousePosition edge;
        bool left, right, top, bottom;
    } cases[] = {
        {PosLeft, true, false, false, false},       {PosRight, false, true, false, false},
        {PosTop, false, false, true, false},        {PosBottom, false, false, false, true},
        {PosTopLeft, true, false, true, false},     {PosTopRight, false, true, true, false},
        {PosBottomLeft, true, false, false, true},  {PosBottomRight, false, true, false, true},
        {PosCenter, false, false, false, false},    {PosNowhere, false, false, false, false},
    };
    for (const auto& c : cases) {
        for (int gap : {6, 23, 24}) {
            SCOPED_TRACE(testing::Message() << "edge " << int(c.edge) << " gap " << gap);
            QRect r(QPoint(200, 150), QPoint(299, 249));
            if (c.left) r.setLeft(195);
            if (c.right) r.setRight(304);
            if (c.top) r.setTop(145);
            if (c.bottom) r.setBottom(254);
            std::vector<JointFrame> f = {{QRect(QPoint(200, 150), QPoint(299, 249))},
                                         {QRect(QPoint(100, 150), QPoint(195 - gap, 249))},
                                         {QRect(QPoint(304 + gap, 150), QPoint(450, 249))},
                                         {QRect(QPoint(200, 50), QPoint(299, 145 - gap))},
                                         {QRect(QPoint(200, 254 + gap), QPoint(299, 350))}};
            const std::vector<JointFrame> before = f;
            accordingResize(f, 0, r, c.edge, ws);
            EXPECT_EQ(f[0].geometry, r);
            const bool near = gap < 24;
            QRect l = before[1].geometry, rr = before[2].geometry, t = before[3].geometry, b = before[4].geometry;
            if (c.left && near) l.setRight(194);
            if (c.right && near) rr.setLeft(305);
            if (c.top && near) t.setBottom(144);
            if (c.bottom && near) b.setTop(255);
            EXPECT_EQ(f[1].geometry, l);
            EXPECT_EQ(f[2].geometry, rr);
            EXPECT_EQ(f[3].geometry, t);
            EXPECT_EQ(f[4].geometry, b);
            for (const JointFrame& j : f) EXPECT_FALSE(j.adjusting);
        }
    }
}

TEST(ArrangeGeometry, JointResizeNeedsOverlapAlongTheEdge)
{
    const QSize ws(600, 400);
    // A's right edge dragged to 304; neighbours 6 pixels right of it, beginning or ending on A's
    // bottom or top row (no overlap) or one row inside it (overlap).
    const struct {
        int top, bottom;
        bool follows;
    } cases[] = {
        {249, 300, false}, {248, 300, true}, {100, 150, false}, {100, 151, true}, {160, 240, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom);
        std::vector<JointFrame> f = {{QRect(QPoint(200, 150), QPoint(299, 249))},
                                     {QRect(QPoint(310, c.top), QPoint(450, c.bottom))}};
        accordingResize(f, 0, QRect(QPoint(200, 150), QPoint(304, 249)), PosRight, ws);
        EXPECT_EQ(f[1].geometry, QRect(QPoint(c.follows ? 305 : 310, c.top), QPoint(450, c.bottom)));
    }
    // The same along the bottom edge (dragged to 254): neighbours below, by their columns.
    const struct {
        int left, right;
        bool follows;
    } cols[] = {{299, 350, false}, {298, 350, true}, {100, 200, false}, {100, 201, true}};
    for (const auto& c : cols) {
        SCOPED_TRACE(testing::Message() << c.left << ".." << c.right);
        std::vector<JointFrame> f = {{QRect(QPoint(200, 150), QPoint(299, 249))},
                                     {QRect(QPoint(c.left, 260), QPoint(c.right, 350))}};
        accordingResize(f, 0, QRect(QPoint(200, 150), QPoint(299, 254)), PosBottom, ws);
        EXPECT_EQ(f[1].geometry, QRect(QPoint(c.left, c.follows ? 255 : 260), QPoint(c.right, 350)));
    }
}

TEST(ArrangeGeometry, LayoutFractionsOfScreen0)
{
    const QSize screen(1024, 768);
    const QRect screens(0, 0, 1024, 768);
    const LayoutSlot s = storeSlot(QPoint(256, 192), QSize(512, 384), screen, false);
    EXPECT_DOUBLE_EQ(s.x, 0.25);
    EXPECT_DOUBLE_EQ(s.y, 0.25);
    EXPECT_DOUBLE_EQ(s.width, 0.5);
    EXPECT_DOUBLE_EQ(s.height, 0.5);
    EXPECT_DOUBLE_EQ(s.shown, 1.0);
    EXPECT_DOUBLE_EQ(storeSlot(QPoint(0, 0), QSize(1, 1), screen, true).shown, -1.0);
    // Back to pixels, truncated.
    AppliedSlot a = applySlot(LayoutSlot{0.1, 0.1, 0.3, 0.3, 1.0}, screens, screen);
    EXPECT_EQ(a.rect, QRect(102, 76, 307, 230));
    EXPECT_TRUE(a.show);
    // 200 px past the right edge: back at (64, 64) with the stored size; sticking out by 100 kept.
    a = applySlot(storeSlot(QPoint(1224, 100), QSize(200, 150), screen, false), screens, screen);
    EXPECT_EQ(a.rect, QRect(64, 64, 200, 150));
    a = applySlot(storeSlot(QPoint(924, 100), QSize(200, 150), screen, false), screens, screen);
    EXPECT_EQ(a.rect, QRect(924, 100, 200, 150));
    // 20 px below the bottom with a height of 150 is too low (130 < 134); 16 is not.
    EXPECT_EQ(applySlot(storeSlot(QPoint(100, 638), QSize(200, 150), screen, false), screens, screen).rect.topLeft(),
              QPoint(64, 64));
    EXPECT_EQ(applySlot(storeSlot(QPoint(100, 634), QSize(200, 150), screen, false), screens, screen).rect.topLeft(),
              QPoint(100, 634));
    // A hidden slot; a huge fraction saturates instead of overflowing.
    EXPECT_FALSE(applySlot(LayoutSlot{0.1, 0.1, 0.3, 0.3, -1.0}, screens, screen).show);
    a = applySlot(LayoutSlot{1e300, -1e300, 0.3, 0.3, 1.0}, screens, screen);
    EXPECT_EQ(a.rect.topLeft(), QPoint(64, 64));
}
