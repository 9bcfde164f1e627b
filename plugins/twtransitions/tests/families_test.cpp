// The dissolves, Smouldering Paper, the iris family, Venetian Blinds, Hilbert Mosaic, Builder,
// Flash Over and Shredder: the ends their geometry keeps, the tables their arithmetic gives, and
// the per-instance record of Smouldering Paper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <dlfcn.h>

#include "effect.h"
#include "frames.h"
#include "shared.h"

using namespace twtest;

namespace {

// The plug-in's exported colour mix, looked up in the loaded library.
void twglLerpColorForTest(int32_t& c, int32_t c2, int32_t w)
{
    auto fn = reinterpret_cast<void (*)(int32_t&, int32_t, int32_t)>(entry("twglLerpColor"));
    ASSERT_NE(fn, nullptr);
    fn(c, c2, w);
}

const char* const kDither = "Dither Dissolve (Vm plug-in SDK effect)";
const char* const kMosaic = "Mosaic (Vm plug-in SDK effect)";
const char* const kPaper = "It looks like smouldering paper";

bool isGrey(uint32_t v, int top)
{
    const int b = v & 0xFF, g = v >> 8 & 0xFF, r = v >> 16 & 0xFF;
    return b == g && g == r && b <= top && (v >> 24) == 255;
}

size_t at(int W, int x, int y) { return size_t(y) * size_t(W) + size_t(x); }

} // namespace

// Ends (and starts) each transition's own geometry gives: 'A', 'B', 'P' (black pen) per pixel.
TEST(Families, EndsTheGeometryKeeps)
{
    struct Case {
        const char* sign;
        int W, H;
        double p;
        Params params;
        char (*expect)(int x, int y, int W, int H);
    } cases[] = {
        // The one pixel of entry 40 of every 9 x 9 block, cut blocks included.
        {kDither, 40, 23, 0.0, {}, [](int x, int y, int, int) { return x % 9 == 4 && y % 9 == 4 ? 'B' : 'A'; }},
        {kDither, 40, 23, 1.0, {}, [](int, int, int, int) { return 'B'; }},
        // Tile 38: tile row 3, tile column 8.
        {kMosaic,
         100,
         50,
         0.0,
         {},
         [](int x, int y, int, int) { return x >= 80 && x < 90 && y >= 15 && y < 20 ? 'B' : 'A'; }},
        {kMosaic, 100, 50, 1.0, {}, [](int, int, int, int) { return 'B'; }},
        // Iris Diamond at 1 on one 720 x 576 cell: r = 547, the four corners keep A.
        {"Iris Diamond (Vm plug-in SDK effect)",
         720,
         576,
         1.0,
         {},
         [](int x, int y, int, int) {
             return std::abs(2 * (x - 360) + 1) + 2 * std::abs(y - 288) >= 1094 ? 'A' : 'B';
         }},
        // An odd cell keeps its last column outside the squared iris.
        {"Iris Squared (Vm plug-in SDK effect)",
         65,
         20,
         1.0,
         {},
         [](int x, int, int, int) { return x == 64 ? 'A' : 'B'; }},
        // Iris Round at 1 on one 720 x 576 cell: only the first pixel (dd = 212544) keeps A.
        {"Iris Round (Vm plug-in SDK effect)",
         720,
         576,
         1.0,
         {},
         [](int x, int y, int, int) { return x == 0 && y == 0 ? 'A' : 'B'; }},
        // Closing Iris Round at 1 has no circle left.
        {"Iris Round (Vm plug-in SDK effect)", 40, 30, 1.0, {{"Direction", 1}}, [](int, int, int, int) { return 'B'; }},
        // Iris Cross at 0 on an odd width: the middle column; with a pen it is pen.
        {"Iris Cross (Vm plug-in SDK effect)",
         21,
         10,
         0.0,
         {},
         [](int x, int, int, int) { return x == 10 ? 'B' : 'A'; }},
        {"Iris Cross (Vm plug-in SDK effect)",
         21,
         10,
         0.0,
         {{"BorderWidth", 1}},
         [](int x, int, int, int) { return x == 10 ? 'P' : 'A'; }},
        // Iris Cross at 1 with pen 2: pen squares of 4 in the cell corners.
        {"Iris Cross (Vm plug-in SDK effect)",
         20,
         16,
         1.0,
         {{"BorderWidth", 2}},
         [](int x, int y, int W, int H) { return (x < 4 || x >= W - 4) && (y < 4 || y >= H - 4) ? 'P' : 'B'; }},
        // Venetian Blinds at 0 with pen 3: the last 3 rows of every slat of 6.
        {"Venetian Blinds (Vm plug-in SDK effect)",
         16,
         48,
         0.0,
         {{"BorderWidth", 3}},
         [](int, int y, int, int) { return y % 6 >= 3 ? 'P' : 'A'; }},
        // Slats of 5 and 6 rows (8 over 44): the taller ones keep their first row at the end and
        // show B's slat from its first row ('b': B one row down).
        {"Venetian Blinds (Vm plug-in SDK effect)",
         8,
         44,
         1.0,
         {{"BorderWidth", 2}},
         [](int, int y, int, int) {
             const double sh = 44.0 / 8;
             for (int i = 0; i < 8; ++i) {
                 const int f = int(i * sh), z = i == 7 ? 44 : int((i + 1) * sh);
                 if (z - f == 6 && y >= f && y < z) return y == f ? 'P' : 'b';
             }
             return 'B';
         }},
        // One blind is the whole frame.
        {"Venetian Blinds (Vm plug-in SDK effect)",
         8,
         30,
         1.0,
         {{"NumberOfBlinds", 1}},
         [](int, int, int, int) { return 'B'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sign) + " " + std::to_string(c.W) + "x" + std::to_string(c.H) + " p " +
                     std::to_string(c.p));
        const auto A = picture(c.W, c.H, 5), B = picture(c.W, c.H, 6);
        const Render r = renderOnce(c.sign, c.W, c.H, c.p, A, B, c.params);
        ASSERT_EQ(r.result, 1) << r.error;
        int wrong = 0;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const size_t i = at(c.W, x, y);
                const char e = c.expect(x, y, c.W, c.H);
                wrong += r.out[i] != (e == 'A' ? A[i] : e == 'B' ? B[i] : e == 'b' ? B[i - size_t(c.W)] : 0xFF000000u);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Iris Star at 1 on one 720 x 576 cell: the inner star covers all but 38 pixels in the top two
// rows and the right corner pixel of row 172 (an inner corner on the last column, where the
// even-odd test counts one edge); the blur pass, even of one pixel, sets alpha 255 over the star.
TEST(Families, IrisStarLeaves38Pixels)
{
    const int W = 720, H = 576;
    const auto A = picture(W, H, 5), B = picture(W, H, 6);
    const Render r = renderOnce("Iris Star (Vm plug-in SDK effect)", W, H, 1.0, A, B);
    ASSERT_EQ(r.result, 1);
    int outside = 0, other = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = at(W, x, y);
            if (r.out[i] == A[i]) {
                ++outside;
                EXPECT_TRUE(y >= H - 2 || (x == 719 && y == 172)) << x << "," << y;
            } else {
                other += r.out[i] != (B[i] | 0xFF000000u);
            }
        }
    EXPECT_EQ(outside, 38 + 1);
    EXPECT_EQ(other, 0);
    // At 0 with a pen of 4 a pen star stands in the middle: points 6 out, inner corners 4.
    const Render s = renderOnce("Iris Star (Vm plug-in SDK effect)", 40, 40, 0.0, picture(40, 40, 5),
                                picture(40, 40, 6), {{"BorderWidth", 4}});
    int pen = 0;
    for (uint32_t v : s.out) pen += v == 0xFF000000u;
    EXPECT_GT(pen, 10);
    EXPECT_LT(pen, 150);
}

TEST(Families, BrightnessPlasmaKeepsWhiteAndShowsBlack)
{
    const int W = 4, H = 1;
    std::vector<uint32_t> A(4, 0xFF808080u), B(4, 0xFF404040u);
    A[1] = 0xFFFFFFFFu; // white: L = 25500
    B[2] = 0xFF000000u; // black: L = 0
    const char* sign = "Brightness Plasma (Vm plug-in SDK effect)";
    const Render cutA = renderOnce(sign, W, H, 1.0, A, B);
    EXPECT_EQ(cutA.out[1], A[1]);
    EXPECT_EQ(cutA.out[0], B[0]);
    const Render cutB = renderOnce(sign, W, H, 0.0, A, B, {{"VA_CUT", 0}});
    EXPECT_EQ(cutB.out[2], B[2]);
    EXPECT_EQ(cutB.out[0], A[0]);
}

// At 0 every pixel is A or the edge's grey between the two default colours (0 and 170); at 1
// B or the grey; the grey runs from the second colour to the first.
TEST(Families, SmoulderingPaperEdgeIsTheGradient)
{
    const int W = 64, H = 48;
    const auto A = picture(W, H, 5), B = picture(W, H, 6);
    for (double p : {0.0, 0.5, 1.0}) {
        const Render r = renderOnce(kPaper, W, H, p, A, B);
        ASSERT_EQ(r.result, 1) << r.error;
        int grey = 0, a = 0, b = 0;
        for (size_t i = 0; i < r.out.size(); ++i) {
            if (isGrey(r.out[i], 170))
                ++grey;
            else if (r.out[i] == A[i])
                ++a;
            else if (r.out[i] == B[i])
                ++b;
        }
        EXPECT_EQ(grey + a + b, W * H) << p;
        EXPECT_TRUE(p != 0.0 || b == 0);
        EXPECT_TRUE(p != 1.0 || a == 0);
    }
    // Another variation changes the pattern; the same keys give the same map.
    const Render one = renderOnce(kPaper, W, H, 0.5, A, B);
    const Render same = renderOnce(kPaper, W, H, 0.5, A, B);
    const Render other = renderOnce(kPaper, W, H, 0.5, A, B, {{"Variations of Transition", 2003}});
    EXPECT_TRUE(one.out == same.out);
    EXPECT_FALSE(one.out == other.out);
}

// A map is made once per size and keys; a resize rebuilds it before the frame is drawn.
TEST(Families, SmoulderingPaperRecordFollowsTheFrame)
{
    Clip c(kPaper);
    c.init();
    const auto A1 = picture(30, 20, 1), B1 = picture(30, 20, 2);
    std::vector<uint32_t> out(600);
    ASSERT_EQ(c.render(30, 20, 0.4, A1.data(), B1.data(), out.data()), 1);
    void* record = c.table()->myClipUserDataGet(c.hi());
    ASSERT_NE(record, nullptr);
    const auto A2 = picture(50, 10, 1), B2 = picture(50, 10, 2);
    std::vector<uint32_t> big(500);
    ASSERT_EQ(c.render(50, 10, 0.4, A2.data(), B2.data(), big.data()), 1);
    EXPECT_EQ(c.table()->myClipUserDataGet(c.hi()), record);
    const Render fresh = renderOnce(kPaper, 50, 10, 0.4, A2, B2);
    EXPECT_TRUE(big == fresh.out);
    auto del = reinterpret_cast<void (*)(t_XoHostInfo*)>(c.fx->DeleteUserData);
    ASSERT_NE(del, nullptr);
    del(c.hi());
    c.table()->myClipUserDataSet(c.hi(), nullptr);
}

// A clip whose effect was replaced still holds the old effect's word: it is neither read nor
// freed, and the render makes a record of its own.
TEST(Families, ForeignWordIsNeitherReadNorFreed)
{
    struct Foreign {
        uint32_t words[8];
    };
    for (const char* sign : {kPaper, "Fractal (Xo plug-in SDK effect)"}) {
        SCOPED_TRACE(sign);
        auto* foreign = new Foreign;
        std::memset(foreign, 0xA5, sizeof *foreign);
        Clip c(sign);
        // The clip's effect was replaced: the old effect's word is still there when Init runs.
        c.table()->myClipUserDataSet(c.hi(), foreign);
        c.init();
        auto del = reinterpret_cast<void (*)(t_XoHostInfo*)>(c.fx->DeleteUserData);
        if (c.table()->myClipUserDataGet(c.hi()) == foreign) {
            del(c.hi()); // not ours: left alone
            EXPECT_EQ(c.table()->myClipUserDataGet(c.hi()), foreign);
        }
        for (int n = 1; n <= 4; ++n) {
            const auto A = picture(n, n, 1), B = picture(n, n, 2);
            std::vector<uint32_t> out(size_t(n) * n, kPoison);
            ASSERT_EQ(c.render(n, n, 0.5, A.data(), B.data(), out.data()), 1);
            EXPECT_EQ(std::count(out.begin(), out.end(), kPoison), 0);
        }
        void* mine = c.table()->myClipUserDataGet(c.hi());
        EXPECT_NE(mine, foreign);
        for (uint32_t w : foreign->words) EXPECT_EQ(w, 0xA5A5A5A5u);
        del(c.hi());
        c.table()->myClipUserDataSet(c.hi(), nullptr);
        delete foreign;
    }
    // A second Init of Fractal replaces its own grid (freed, as the sanitizer sees).
    Clip c("Fractal (Xo plug-in SDK effect)");
    c.init();
    void* first = c.table()->myClipUserDataGet(c.hi());
    c.init();
    EXPECT_NE(c.table()->myClipUserDataGet(c.hi()), nullptr);
    EXPECT_NE(first, nullptr);
}

// Fractal without a grid draws its terrain from the seed alone: the process-wide generator is
// left as it was, and the same seed gives the same frame.
TEST(Families, FractalWithoutGridIsSeeded)
{
    const char* sign = "Fractal (Xo plug-in SDK effect)";
    const auto A = picture(40, 30, 1), B = picture(40, 30, 2);
    std::srand(99);
    const int next = std::rand();
    Clip c(sign);
    c.init();
    reinterpret_cast<void (*)(t_XoHostInfo*)>(c.fx->DeleteUserData)(c.hi());
    c.table()->myClipUserDataSet(c.hi(), nullptr);
    std::vector<uint32_t> one(1200), two(1200);
    std::srand(99);
    ASSERT_EQ(c.render(40, 30, 0.5, A.data(), B.data(), one.data()), 1);
    EXPECT_EQ(std::rand(), next);
    ASSERT_EQ(c.render(40, 30, 0.5, A.data(), B.data(), two.data()), 1);
    EXPECT_TRUE(one == two);
    int32_t px = int32_t(0x10203040), other = int32_t(0xF0E0D0C0);
    twglLerpColorForTest(px, other, 0);
    EXPECT_EQ(px, int32_t(0x10203040));
    twglLerpColorForTest(px, other, 255);
    EXPECT_EQ(px, other);
}

// Cells switch in the order of the Hilbert curve, cell i once t >= 625 (i + 1).
TEST(Families, HilbertOrder)
{
    const int order[16][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                              {2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 3}};
    const int W = 8, H = 8;
    std::vector<uint32_t> A(64, 1), B(64, 2);
    for (int n = 0; n <= 16; ++n) {
        const double p = n == 0 ? 0.0624 : n * 0.0625;
        const Render r = renderOnce("Hilbert Mosaic (Vm plug-in SDK effect)", W, H, p, A, B);
        ASSERT_EQ(r.result, 1);
        bool on[4][4] = {};
        for (int i = 0; i < n; ++i) on[order[i][0]][order[i][1]] = true;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_EQ(r.out[at(W, x, y)], on[x / 2][y / 2] ? 2u : 1u) << n << " " << x << "," << y;
    }
    // Cells of a size that is not a multiple of 4: column x lies in cell x * 4 / W.
    std::vector<uint32_t> A2(10 * 3, 1), B2(10 * 3, 2);
    const Render r = renderOnce("Hilbert Mosaic (Vm plug-in SDK effect)", 10, 3, 0.0625, A2, B2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(r.out[at(10, x, y)], (x * 4 / 10 == 0 && y * 4 / 3 == 0) ? 2u : 1u);
}

// Flash Over's boundaries and its counts of flashes.
TEST(Families, FlashOverTimings)
{
    const char* sign = "Flash Over (Vm plug-in SDK effect)";
    std::vector<uint32_t> A(1, 1), B(1, 2);
    std::map<int, std::unique_ptr<Clip>> clips;
    auto showsB = [&](int variation, int t) {
        auto& c = clips[variation];
        if (!c) {
            c = std::make_unique<Clip>(sign);
            c->init();
            c->set("Variation", variation);
        }
        uint32_t out = 0;
        c->render(1, 1, t / 10000.0 + 1e-9, A.data(), B.data(), &out);
        return out == 2;
    };
    // Variation 4: B over [2000, 2300], [3600, 3900], ... and from 8656 on.
    const int b4[][2] = {{2000, 2300}, {3600, 3900}, {4880, 5180}, {5904, 6204},
                         {6723, 7023}, {7378, 7678}, {7902, 8202}, {8321, 8621}};
    for (const auto& [lo, hi] : b4) {
        EXPECT_FALSE(showsB(4, lo - 1)) << lo;
        EXPECT_TRUE(showsB(4, lo)) << lo;
        EXPECT_TRUE(showsB(4, hi)) << hi;
        EXPECT_FALSE(showsB(4, hi + 1)) << hi;
    }
    EXPECT_FALSE(showsB(4, 8655));
    EXPECT_TRUE(showsB(4, 8656));
    EXPECT_FALSE(showsB(4, 1));
    // Variation 5: flashes from 1428, 2652, 3701 and 4600; B stays from 9784.
    for (int start : {1428, 2652, 3701, 4600}) {
        EXPECT_FALSE(showsB(5, start - 1)) << start;
        EXPECT_TRUE(showsB(5, start)) << start;
    }
    EXPECT_FALSE(showsB(5, 9783));
    EXPECT_TRUE(showsB(5, 9784));
    // Flash counts over every step: variation 1 has 17 flashes before B stays at 9817,
    // variation 8 has 12 before 8650.
    for (const auto& [variation, flashes, stays] : {std::tuple{1, 17, 9817}, std::tuple{8, 12, 8650}}) {
        int count = 0, last = -1;
        bool prev = false;
        for (int t = 0; t <= 10000; ++t) {
            const bool b = showsB(variation, t);
            if (b && !prev) ++count, last = t;
            prev = b;
        }
        EXPECT_EQ(count, flashes + 1) << variation;
        EXPECT_EQ(last, stays) << variation;
    }
}

// Every edge of Shredder lies within [max(0, 2e - W + 1), e], one rand a strip; the last strip
// stands on the front.
TEST(Families, ShredderEdgesAndDraws)
{
    const char* sign = "Shredder (Vm plug-in SDK effect)";
    const int W = 37, H = 23;
    std::vector<uint32_t> A(size_t(W) * H, 1), B(size_t(W) * H, 2);
    for (int d = 0; d < 4; ++d)
        for (double p : {0.0, 0.2, 0.5, 0.8, 0.99}) {
            SCOPED_TRACE("direction " + std::to_string(d) + " p " + std::to_string(p));
            const Render r = renderOnce(sign, W, H, p, A, B, {{"Direction", d}});
            const bool rows = d < 2;
            const int size = rows ? W : H, strips = rows ? H : W, e = int(size * p);
            for (int s = 0; s < strips; ++s) {
                int edge = 0;
                for (int k = 0; k < size; ++k) {
                    // The k-th pixel counted from the side the front starts at.
                    const int x = rows ? (d == 0 ? k : W - 1 - k) : s;
                    const int y = rows ? s : (d == 3 ? k : H - 1 - k);
                    edge += r.out[at(W, x, y)] == 2;
                }
                EXPECT_GE(edge, std::max(0, 2 * e - size + 1));
                EXPECT_LE(edge, e);
                if (s == strips - 1) {
                    EXPECT_EQ(edge, e);
                }
            }
            // One draw a strip: the generator stands where `strips` draws leave it.
            std::srand(1);
            for (int s = 0; s < strips; ++s) std::rand();
            const int next = std::rand();
            std::srand(1);
            Clip c(sign);
            c.init();
            c.set("Direction", d);
            std::vector<uint32_t> out(size_t(W) * H);
            std::srand(1);
            c.render(W, H, p, A.data(), B.data(), out.data());
            EXPECT_EQ(std::rand(), next);
        }
    // At 1 nothing is drawn.
    std::srand(7);
    const int first = std::rand();
    Clip c(sign);
    c.init();
    std::vector<uint32_t> out(size_t(W) * H);
    std::srand(7);
    c.render(W, H, 1.0, A.data(), B.data(), out.data());
    EXPECT_EQ(std::rand(), first);
    EXPECT_TRUE(out == B);
}

// Builder's courses: 576 rows give nine of 58 and one of 54; 720 columns in 7 cells give six of
// 103 and one of 102; the first course fills from the left, the second from the right.
TEST(Families, BuilderCourses)
{
    const char* sign = "Builder (Vm plug-in SDK effect)";
    {
        const int W = 4, H = 576;
        std::vector<uint32_t> A(size_t(W) * H, 1), B(size_t(W) * H, 2);
        // Course k complete at position k / 10: rows of B from the bottom in steps of 58.
        for (int k = 1; k <= 10; ++k) {
            const Render r = renderOnce(sign, W, H, k / 10.0, A, B);
            int rowsB = 0;
            for (int y = 0; y < H; ++y) rowsB += r.out[at(W, 0, y)] == 2 && r.out[at(W, W - 1, y)] == 2;
            EXPECT_EQ(rowsB, std::min(58 * k, 576)) << k;
        }
        // Build Va down: from the top.
        const Render r = renderOnce(sign, W, H, 0.1, A, B, {{"Direction", 1}});
        for (int y = 0; y < H; ++y) EXPECT_EQ(r.out[at(W, 0, y)], y >= H - 58 ? 2u : 1u) << y;
    }
    {
        const int W = 720, H = 20;
        std::vector<uint32_t> A(size_t(W) * H, 1), B(size_t(W) * H, 2);
        // Halfway along the first course (10 courses of 2 rows): each cell fills its first
        // course from its left edge.
        const Render r = renderOnce(sign, W, H, 0.05, A, B, {{"Divide_X", 7}});
        for (int i = 0; i < 7; ++i) {
            const int x0 = i * 103, cellW = i == 6 ? 102 : 103, partial = int(float(10.0 * cellW * 0.05));
            for (int x = x0; x < x0 + cellW; ++x) EXPECT_EQ(r.out[at(W, x, 0)], x < x0 + partial ? 2u : 1u) << x;
        }
        // The second course fills from the right.
        const Render s = renderOnce(sign, W, H, 0.15, A, B, {{"Divide_X", 7}});
        const int partial = int(float(10.0 * 103 * 0.15)) - 103;
        for (int x = 0; x < 103; ++x) EXPECT_EQ(s.out[at(W, x, 2)], x >= 103 - partial ? 2u : 1u) << x;
    }
    // Cells past the edge draw nothing: 3 columns in 8 cells of 1 leave five cells outside.
    const auto A = picture(3, 3, 1), B = picture(3, 3, 2);
    for (double p : {0.0, 0.5, 1.0}) {
        const Render r = renderOnce(sign, 3, 3, p, A, B, {{"Divide_X", 8}, {"Divide_Y", 8}});
        ASSERT_EQ(r.result, 1);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), kPoison), 0);
    }
}

// Clock at the quarter turns of one cell 40 x 30 (centre column 20, centre row 15), 'A', 'B' or
// 'P' (pen) per pixel.
TEST(Families, ClockQuarterTurns)
{
    const char* sign = "Clock (Vm plug-in SDK effect)";
    struct Case {
        double p;
        Params params;
        char (*expect)(int x, int y);
    } cases[] = {
        // Just after the start: a pen strip of 2 columns right of the centre, from the centre row up.
        {0.001, {{"BorderWidth", 4}}, [](int x, int y) { return y >= 15 && x >= 20 && x < 22 ? 'P' : 'A'; }},
        // Counterclockwise (360, read as 0): all A (the swept picture) but the strip left of the centre.
        {0.001,
         {{"BorderWidth", 4}, {"IsClockwise", 0}},
         [](int x, int y) { return y >= 15 && x >= 18 && x < 20 ? 'P' : 'A'; }},
        // 90: a band of 4 rows from row 13 on the right half; B above it.
        {0.25, {{"BorderWidth", 4}}, [](int x, int y) { return y < 13 || x < 20 ? 'A'
                                                               : y < 17         ? 'P'
                                                                                : 'B'; }},
        // 180: the right half B, with the pen strip at the centre column of the lower half.
        {0.5, {{"BorderWidth", 4}}, [](int x, int y) { return x < 20             ? 'A'
                                                              : y < 15 && x < 22 ? 'P'
                                                                                 : 'B'; }},
        {0.5, {}, [](int x, int) { return x < 20 ? 'A' : 'B'; }},
        // 270: also the lower left quarter; the band on the left half.
        {0.75,
         {{"BorderWidth", 2}},
         [](int x, int y) {
             return y < 14 ? 'B' : y < 16 ? (x < 20 ? 'P' : 'B') : x < 20 ? 'A' : 'B';
         }},
        // Ends: no pen.
        {0.0, {{"BorderWidth", 10}}, [](int, int) { return 'A'; }},
        {1.0, {{"BorderWidth", 10}}, [](int, int) { return 'B'; }},
    };
    const int W = 40, H = 30;
    const auto A = picture(W, H, 5), B = picture(W, H, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE("p " + std::to_string(c.p));
        const Render r = renderOnce(sign, W, H, c.p, A, B, c.params);
        ASSERT_EQ(r.result, 1);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = at(W, x, y);
                const char e = c.expect(x, y);
                wrong += r.out[i] != (e == 'A' ? A[i] : e == 'B' ? B[i] : 0xFF000000u);
            }
        EXPECT_EQ(wrong, 0);
    }
    // The band of a pen taller than its cell is cut to the cell: cells of 2 rows, pen 10.
    const auto A2 = picture(8, 16, 5), B2 = picture(8, 16, 6);
    const Render r = renderOnce(sign, 8, 16, 0.25, A2, B2, {{"BorderWidth", 10}, {"Divide_Y", 8}});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(r.out[at(8, x, y)], x < 4 ? A2[at(8, x, y)] : 0xFF000000u) << x << "," << y;
}

// Pin Wheel: counterclockwise just after the start the wedges are empty; just before the end the
// opening is 22 of 22.5 degrees, so slivers of A stay until position 1; clockwise the same slivers
// of B show right after the start. The centre row and column join the first wedge of their
// quarter once the opening is at least 1.
TEST(Families, PinWheelSlivers)
{
    const char* sign = "Pin Wheel (Vm plug-in SDK effect)";
    const int W = 64, H = 48;
    const auto A = picture(W, H, 5), B = picture(W, H, 6);
    auto count = [&](const Render& r, const std::vector<uint32_t>& pic) {
        int n = 0;
        for (size_t i = 0; i < r.out.size(); ++i) n += r.out[i] == pic[i];
        return n;
    };
    EXPECT_TRUE(renderOnce(sign, W, H, 0.01, A, B, {{"IsClockwise", 0}}).out == A);
    const Render late = renderOnce(sign, W, H, 0.999, A, B, {{"IsClockwise", 0}});
    const int slivers = count(late, A);
    EXPECT_GT(slivers, 0);
    EXPECT_LT(slivers, W * H / 20);
    EXPECT_EQ(count(late, B) + slivers, W * H);
    const Render early = renderOnce(sign, W, H, 0.001, A, B, {{"IsClockwise", 1}});
    EXPECT_EQ(count(early, B), slivers);
    // The centre row and column at an opening of 1 degree and more.
    const Render mid = renderOnce(sign, W, H, 0.5, A, B, {{"IsClockwise", 0}});
    for (int x = 0; x < W; ++x) EXPECT_EQ(mid.out[at(W, x, H / 2)], B[at(W, x, H / 2)]) << x;
    for (int y = H / 2; y < H; ++y) EXPECT_EQ(mid.out[at(W, W / 2, y)], B[at(W, W / 2, y)]) << y;
    // The blend along the edges writes only the two pixels of each step of the walks.
    const Render aa = renderOnce(sign, W, H, 0.5, A, B, {{"IsClockwise", 0}, {"Anti-Aliasing", 1}});
    int changed = 0;
    for (size_t i = 0; i < aa.out.size(); ++i) changed += aa.out[i] != mid.out[i];
    EXPECT_GT(changed, 0);
    EXPECT_LE(changed, 28 * 2 * std::max(W, H)); // two pixels a step of 28 walks
}

// Iris Round with anti-aliasing while the radius lies between 0.5 and 1: the centre pixel lies
// outside the truncated limits with a weight below 0, held at 0 (the inside picture) instead of
// bytes beyond their range.
TEST(Families, IrisRoundWeightIsLimited)
{
    const int W = 40, H = 30; // D = 50: rad = 0.8 at p = 0.032
    const auto A = picture(W, H, 5), B = picture(W, H, 6);
    const Render r = renderOnce("Iris Round (Vm plug-in SDK effect)", W, H, 0.032, A, B, {{"Anti-Aliasing", 1}});
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.out[at(W, 20, 15)], B[at(W, 20, 15)]);
    // At 0 the centre is the mean of the two pictures, each byte truncated.
    const Render s = renderOnce("Iris Round (Vm plug-in SDK effect)", W, H, 0.0, A, B, {{"Anti-Aliasing", 1}});
    EXPECT_EQ(s.out[at(W, 20, 15)], tw::mean(A[at(W, 20, 15)], B[at(W, 20, 15)]));
}
