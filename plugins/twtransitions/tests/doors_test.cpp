// The fixed-point leaves of the doors: the square root and geometry tables, the closing film,
// the wedges and hinge columns at the ends, the clamped last cell and a sweep over tiny frames.
#include <gtest/gtest.h>

#include "frames.h"
#include "leaf.h"

using namespace twtest;

namespace {

const char* const kMembers[] = {"Doors (Vm plug-in SDK effect)", "Vertical Doors (Vm plug-in SDK effect)",
                                "Swinging Door (Vm plug-in SDK effect)",
                                "Vertical Swinging Door (Vm plug-in SDK effect)"};

} // namespace

TEST(Leaf, SquareRootAndGeometryTables)
{
    const std::pair<int, int> roots[] = {{1, 1}, {3, 1}, {4, 2}, {6, 3}, {13, 3}, {359, 19}, {97200, 312}};
    for (const auto& [s, r] : roots) EXPECT_EQ(tw::leaf::isqrt(s), r) << s;

    // Doors at 720 x 576, one cell, p = 0.5: L = 360.
    const auto g = tw::leaf::geometry(5000, 10000, 360, 359, false, 4096, 10);
    EXPECT_EQ(g.q, 180);
    EXPECT_EQ(g.d, 180);
    EXPECT_EQ(g.z, 312);
    EXPECT_EQ(g.bulge, 78);
    EXPECT_EQ(g.m, 1774);
    EXPECT_EQ(g.k, 8192);
    EXPECT_EQ(g.blurR, 1);
    EXPECT_EQ(g.d0, 13);
    EXPECT_EQ(tw::leaf::geometry(5000, 10000, 360, 359, false, 4096, 0).d0, 0);

    // Origami's first stage at p = 0 on one 720 cell: qW = 180.
    const auto o = tw::leaf::geometry(0, 3333, 180, 179, false, 4096, 0);
    EXPECT_EQ(o.q, 1);
    EXPECT_EQ(o.z, 19);
    EXPECT_EQ(o.bulge, 4);
    EXPECT_EQ(o.m, 91);

    // Grid cells round up: 720 / 7 gives 103.
    EXPECT_EQ(tw::leaf::cellSize(720, 7), 103);
    EXPECT_EQ(tw::leaf::cellSize(576, 1), 576);
    EXPECT_EQ(tw::leaf::cellSize(1, 8), 1);

    // The box filter: the centre counts twice, the window and the line bound it.
    const uint32_t line[] = {10, 20, 30, 40, 50};
    auto at = [&](int i) { return line[i]; };
    EXPECT_EQ(tw::leaf::box(30, 2, 1, 0, 4, 5, at), (30u + 20 + 30 + 40) / 4);
    EXPECT_EQ(tw::leaf::box(10, 0, 2, 0, 4, 5, at), (10u + 10 + 20 + 30) / 4);
    EXPECT_EQ(tw::leaf::box(50, 4, 2, 0, 3, 5, at), (50u + 30 + 40) / 3);
    EXPECT_EQ(tw::leaf::blend4(0x04080C10u, 0, 3), 0x0306090Cu);
}

// Closing at x is the opening film with A and B exchanged at 10000 - trunc(10000 x); the host
// record's pictures come back exchanged.
TEST(Doors, ClosingIsTheOpeningFilmBackwards)
{
    const int W = 40, H = 30;
    const auto A = picture(W, H, 3), B = picture(W, H, 4);
    for (const char* sign : kMembers)
        for (double x : {0.0, 0.125, 0.25, 0.5, 1.0}) {
            SCOPED_TRACE(std::string(sign) + " x " + std::to_string(x));
            const Params base = {{"BorderWidth", 2}, {"IsAntiAlias", 1}, {"Divide_X", 2}};
            Params closing = base;
            closing.push_back({"IsDoorClosing", 1});
            Clip c(sign);
            c.init();
            for (const auto& [f, v] : closing) c.set(f, v);
            std::vector<uint32_t> out(size_t(W) * size_t(H), kPoison);
            ASSERT_EQ(c.render(W, H, x, A.data(), B.data(), out.data()), 1);
            EXPECT_EQ(c.hi()->inputA, B.data());
            EXPECT_EQ(c.hi()->inputB, A.data());
            const double back = (10000 - int(10000 * x)) / 10000.0;
            const Render open = renderOnce(sign, W, H, back, B, A, base);
            EXPECT_TRUE(open.out == out);
        }
}

// Position 0: the background shows only where the free edges are pulled in (g > e); position 1:
// the hinge columns still carry A.
TEST(Doors, EndsKeepWedgesAndHinges)
{
    {
        const int W = 200, H = 60;
        const auto A = picture(W, H, 5), B = picture(W, H, 6);
        const Render start = renderOnce(kMembers[0], W, H, 0.0, A, B);
        ASSERT_EQ(start.result, 1);
        const auto g = tw::leaf::geometry(0, 10000, 100, 99, false, 4096, 0);
        int wedge = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                const int t = std::min(x, W - 1 - x), e = std::min(y, H - 1 - y);
                const bool pulled = e < ((t * g.m) >> 12);
                EXPECT_EQ(start.out[i] == B[i], pulled) << x << "," << y;
                wedge += pulled;
            }
        EXPECT_GT(wedge, 0);
        EXPECT_LT(wedge, W * H / 20);
    }
    const int W = 40, H = 30;
    const auto A = picture(W, H, 5), B = picture(W, H, 6);

    const Render end = renderOnce(kMembers[0], W, H, 1.0, A, B, {{"Divide_X", 2}});
    for (int y = 0; y < H; ++y)
        for (int x : {0, 19, 20, 39}) {
            const size_t i = size_t(y) * W + x;
            EXPECT_EQ(end.out[i], A[i]) << x << "," << y;
        }
    for (int y = 0; y < H; ++y)
        for (int x : {2, 10, 17, 22, 30, 37})
            EXPECT_EQ(end.out[size_t(y) * W + x], B[size_t(y) * W + x]) << x << "," << y;

    // Swinging Door at 0: the cell column on the free-edge side shows B.
    for (int left : {1, 0}) {
        const Render s = renderOnce(kMembers[2], W, H, 0.0, A, B, {{"IsLeftDoor", left}});
        const int x = left ? W - 1 : 0;
        for (int y = 0; y < H; ++y) EXPECT_EQ(s.out[size_t(y) * W + x], B[size_t(y) * W + x]) << left << " " << y;
    }
}

// 720 wide in 7 columns of 103: the last cell reaches past the picture and its hinge column,
// clamped onto the picture's last column, shows A's last column.
TEST(Doors, LastCellIsClampedOntoThePicture)
{
    const int W = 720, H = 8;
    const auto A = picture(W, H, 1), B = picture(W, H, 2);
    for (double p : {0.0, 0.3, 1.0}) {
        const Render r = renderOnce(kMembers[0], W, H, p, A, B, {{"Divide_X", 7}});
        ASSERT_EQ(r.result, 1);
        for (int y = 0; y < H; ++y) EXPECT_EQ(r.out[size_t(y) * W + W - 1], A[size_t(y) * W + W - 1]) << p << " " << y;
    }
}

// Every frame from 1 x 1 to 17 x 13, every division, flag and hinge, into a poisoned output of
// exactly the frame's size: every pixel written, nothing read or written outside.
TEST(Doors, TinyFramesStayInside)
{
    for (const char* sign : kMembers) {
        Clip c(sign);
        c.init();
        const bool single = c.id("IsLeftDoor") >= 0 || c.id("IsTopDoor") >= 0;
        const char* hinge = c.id("IsLeftDoor") >= 0 ? "IsLeftDoor" : "IsTopDoor";
        for (int W = 1; W <= 17; ++W)
            for (int H = 1; H <= 13; ++H) {
                const auto A = picture(W, H, 1), B = picture(W, H, 2);
                std::vector<uint32_t> out;
                for (int n = 1; n <= 8; ++n) {
                    const int flags = (W * 13 + H + n) & 15;
                    c.set("Divide_X", n);
                    c.set("Divide_Y", 9 - n - (W & 1));
                    c.set("BorderWidth", (flags & 1) ? 10 : 0);
                    c.set("IsAntiAlias", flags >> 1 & 1);
                    c.set("IsDoorClosing", flags >> 2 & 1);
                    if (single) c.set(hinge, flags >> 3 & 1);
                    for (double p : {0.0, 0.5, 1.0}) {
                        out.assign(size_t(W) * size_t(H), kPoison);
                        ASSERT_EQ(c.render(W, H, p, A.data(), B.data(), out.data()), 1);
                        EXPECT_EQ(std::count(out.begin(), out.end(), kPoison), 0)
                            << sign << " " << W << "x" << H << " n " << n << " p " << p;
                    }
                }
            }
    }
}

// Origami folds never drop below one pixel: folding at 0 leaves every cell's first and last
// column on the background; unfolding at 0 shows only the centre strip of the sheet.
TEST(Origami, EndsKeepTheFoldAndTheStrip)
{
    const char* sign = "Origami Unfold (Vm plug-in SDK effect)";
    const int W = 200, H = 60;
    const auto A = picture(W, H, 5), B = picture(W, H, 6);
    const Render fold = renderOnce(sign, W, H, 0.0, A, B, {{"IsUnfolding", 0}, {"Divide_X", 2}});
    ASSERT_EQ(fold.result, 1);
    for (int y = 0; y < H; ++y)
        for (int x : {0, 99, 100, 199}) EXPECT_EQ(fold.out[size_t(y) * W + x], B[size_t(y) * W + x]) << x << "," << y;
    int sheet = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) sheet += fold.out[size_t(y) * W + x] == A[size_t(y) * W + x];
    EXPECT_GE(sheet, W * H / 2); // the flat centre of every cell

    // One cell: qW 50, halfW 100, qH 15; the strip is columns 99 and 100, rows 15 to 45.
    const Render strip = renderOnce(sign, W, H, 0.0, A, B);
    ASSERT_EQ(strip.result, 1);
    int inStrip = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            const bool s = (x == 99 || x == 100) && y >= 15 && y <= 45;
            if (s)
                inStrip += strip.out[i] != A[i];
            else
                EXPECT_EQ(strip.out[i], A[i]) << x << "," << y;
        }
    EXPECT_GT(inStrip, 50);
}

// Tiny frames, every division and flag, into a poisoned output.
TEST(Origami, TinyFramesStayInside)
{
    Clip c("Origami Unfold (Vm plug-in SDK effect)");
    c.init();
    for (int W = 1; W <= 17; ++W)
        for (int H = 1; H <= 13; ++H) {
            const auto A = picture(W, H, 1), B = picture(W, H, 2);
            std::vector<uint32_t> out;
            for (int n = 1; n <= 8; ++n) {
                const int flags = (W * 13 + H + n) & 7;
                c.set("Divide_X", n);
                c.set("Divide_Y", 9 - n - (H & 1));
                c.set("BorderWidth", (flags & 1) ? 10 : 0);
                c.set("IsAntiAlias", flags >> 1 & 1);
                c.set("IsUnfolding", flags >> 2 & 1);
                for (double p : {0.0, 0.2, 0.5, 0.8, 1.0}) {
                    out.assign(size_t(W) * size_t(H), kPoison);
                    ASSERT_EQ(c.render(W, H, p, A.data(), B.data(), out.data()), 1);
                    EXPECT_EQ(std::count(out.begin(), out.end(), kPoison), 0)
                        << W << "x" << H << " n " << n << " p " << p;
                }
            }
        }
}
