// What every transition owes its callers, as one table: position 0 gives A and position 1 gives B
// (or the transition's own exception), "Image 2 > Image 1" equals the inputs exchanged, other
// pixel sizes are refused without a write, every output pixel is written, an all-zero B works,
// positions outside the transition act as its ends, and tiny frames stay inside the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "effect.h"
#include "frames.h"

using namespace twtest;

namespace {

// Parameter sets each transition is run with besides its defaults: every direction or mode and
// the largest grids and pens.
std::vector<Params> variants(const std::string& sign)
{
    Clip c(sign.c_str());
    std::vector<Params> out = {{}};
    const bool dir = c.id("Direction") >= 0, wiper = c.id("WiperDir") >= 0, zoom = c.id("ZoomType") >= 0;
    const bool grid = c.id("Divide_X") >= 0, pen = c.id("BorderWidth") >= 0;
    for (int d = 0; d < 4; ++d) {
        Params p;
        if (dir) p.push_back({"Direction", d});
        if (wiper) p.push_back({"WiperDir", d & 1});
        if (zoom) p.push_back({"ZoomType", d & 1});
        if (c.id("Corner") >= 0) p.push_back({"Corner", d});
        if (c.id("Anti-Aliasing") >= 0) p.push_back({"Anti-Aliasing", 1});
        if (c.id("BandCount") >= 0) p.push_back({"BandCount", d == 3 ? 50 : 2 + d});
        if (c.id("Line width") >= 0) p.push_back({"Line width", d == 3 ? 128 : 1 + 3 * d});
        if (grid) {
            p.push_back({"Divide_X", d == 3 ? 8 : 1 + d});
            p.push_back({"Divide_Y", d == 3 ? 8 : 3 - d});
        }
        if (pen) p.push_back({"BorderWidth", d == 3 ? 10 : 2 * d});
        if (c.id("SmoothingFactor") >= 0) p.push_back({"SmoothingFactor", d});
        if (c.id("NumberOfBlinds") >= 0) p.push_back({"NumberOfBlinds", d == 3 ? 20 : 1 + 3 * d});
        if (c.id("IsClockwise") >= 0) p.push_back({"IsClockwise", d & 1});
        if (c.id("Variation") >= 0) p.push_back({"Variation", 1 + 2 * d});
        if (c.id("DARK2LIGHT") >= 0) {
            p.push_back({"DARK2LIGHT", d & 1});
            p.push_back({"VA_CUT", d >> 1});
        }
        if (c.id("IsAntiAlias") >= 0) p.push_back({"IsAntiAlias", d & 1});
        if (c.id("Transparent") >= 0) p.push_back({"Transparent", d & 1});
        if (c.id("SharpTines") >= 0) p.push_back({"SharpTines", d >> 1});
        if (c.id("IsUnfolding") >= 0) p.push_back({"IsUnfolding", d >> 1});
        if (c.id("IsDoorClosing") >= 0) p.push_back({"IsDoorClosing", d >> 1});
        for (const char* hinge : {"IsLeftDoor", "IsTopDoor"})
            if (c.id(hinge) >= 0) p.push_back({hinge, (d + 1) & 1});
        if (c.id("Variations of Transition") >= 0) p.push_back({"Variations of Transition", 1 + 1000 * d});
        out.push_back(p);
    }
    return out;
}

bool hasPoison(const std::vector<uint32_t>& v) { return std::find(v.begin(), v.end(), kPoison) != v.end(); }

} // namespace

TEST(Invariants, EndsGiveTheInputs)
{
    const int W = 64, H = 48;
    const auto A = picture(W, H, 1), B = picture(W, H, 2);
    for (const std::string& sign : built()) {
        if (endsOwnWay(sign)) continue;
        SCOPED_TRACE(sign);
        const Render r0 = renderOnce(sign, W, H, 0.0, A, B);
        const Render r1 = renderOnce(sign, W, H, 1.0, A, B);
        ASSERT_EQ(r0.result, 1) << r0.error;
        ASSERT_EQ(r1.result, 1) << r1.error;
        EXPECT_TRUE(r0.out == A);
        EXPECT_TRUE(r1.out == B);
    }
}

// Where a transition's own geometry keeps a pen or a picture at an end.
TEST(Invariants, EndExceptions)
{
    struct Case {
        const char* sign;
        int W, H;
        double p;
        Params params;
        // Expected pixel: 'A', 'B' or 'P' (pen, black) at column x, row y.
        char (*expect)(int x, int y, int W, int H);
    } cases[] = {
        // Pens stay at position 0 along the edge they start from.
        {"Wipe (Vm plug-in SDK effect)",
         20,
         6,
         0.0,
         {{"BorderWidth", 3}},
         [](int x, int, int, int) { return x < 3 ? 'P' : 'A'; }},
        {"Push (Vm plug-in SDK effect)",
         20,
         6,
         0.0,
         {{"BorderWidth", 4}, {"Direction", 1}},
         [](int x, int, int, int) { return x >= 16 ? 'P' : 'A'; }},
        {"Inset (Vm plug-in SDK effect)",
         20,
         10,
         0.0,
         {{"BorderWidth", 2}},
         [](int x, int y, int, int) { return x < 2 && y >= 8 ? 'P' : 'A'; }},
        // Cross Split keeps a square of pen (t + 2) in each corner at the end.
        {"Cross Split (Vm plug-in SDK effect)",
         20,
         12,
         1.0,
         {{"BorderWidth", 1}},
         [](int x, int y, int W, int H) {
             const bool cx = x < 3 || x >= W - 3, cy = y < 3 || y >= H - 3;
             return cx && cy ? 'P' : 'B';
         }},
        // An odd cell keeps its middle column at the ends.
        {"Sliding Doors (Vm plug-in SDK effect)",
         9,
         4,
         1.0,
         {},
         [](int x, int, int, int) { return x == 8 ? 'a' : 'B'; }},
        // Eight boxes of 5 do not cover 42 columns.
        {"Sliding Boxes (Vm plug-in SDK effect)",
         42,
         3,
         1.0,
         {},
         [](int x, int, int, int) { return x < 2 ? 'A' : 'B'; }},
        {"Sliding Boxes (Vm plug-in SDK effect)", 44, 3, 1.0, {}, [](int, int, int, int) { return 'B'; }},
        // Zoom Out mode starts with its first row and column on B.
        {"Center Zoom (Vm plug-in SDK effect)",
         16,
         8,
         0.0,
         {{"ZoomType", 1}},
         [](int x, int y, int, int) { return x == 0 || y == 0 ? 'B' : 'A'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sign) + " W " + std::to_string(c.W));
        const auto A = picture(c.W, c.H, 5), B = picture(c.W, c.H, 6);
        const Render r = renderOnce(c.sign, c.W, c.H, c.p, A, B, c.params);
        ASSERT_EQ(r.result, 1) << r.error;
        int wrong = 0;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const size_t i = size_t(y) * size_t(c.W) + size_t(x);
                const char e = c.expect(x, y, c.W, c.H);
                // 'a': A of the cell's middle column (x0 + h), here column 4.
                const uint32_t want = e == 'A'   ? A[i]
                                      : e == 'B' ? B[i]
                                      : e == 'a' ? A[size_t(y) * size_t(c.W) + 4]
                                                 : 0xFF000000u;
                wrong += r.out[i] != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Invariants, SecondOrderEqualsExchangedInputs)
{
    const int W = 40, H = 30;
    const auto A = picture(W, H, 3), B = picture(W, H, 4);
    for (const std::string& sign : built())
        for (const Params& base : variants(sign))
            for (double p : {0.0, 0.23, 0.5, 0.61, 1.0}) {
                SCOPED_TRACE(sign + " p " + std::to_string(p));
                Params swapped = base;
                swapped.push_back({"TransType", 1});
                const Render one = renderOnce(sign, W, H, p, A, B, base);
                const Render two = renderOnce(sign, W, H, p, B, A, swapped);
                ASSERT_EQ(one.result, 1);
                ASSERT_EQ(two.result, 1);
                EXPECT_TRUE(one.out == two.out);
            }
}

TEST(Invariants, OtherPixelSizesAreRefusedUntouched)
{
    const auto A = picture(8, 4, 1), B = picture(8, 4, 2);
    twtest::host();
    for (TwEffect* e = TwEffect::llist; e; e = e->next) {
        if (!e->isTransition()) continue;
        SCOPED_TRACE(e->sign);
        for (int bits : {24, 16, 0}) {
            const Render r = renderOnce(e->sign, 8, 4, 0.5, A, B, {}, bits);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.error, "Unsupported pixel size");
            EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](uint32_t v) { return v == kPoison; }));
        }
    }
}

TEST(Invariants, TransitionsOfLaterFamiliesSayTheyAreNotAvailable)
{
    const auto A = picture(8, 4, 1), B = picture(8, 4, 2);
    twtest::host();
    std::set<std::string> later;
    for (TwEffect* e = TwEffect::llist; e; e = e->next) {
        if (!e->isTransition() || std::find(built().begin(), built().end(), e->sign) != built().end()) continue;
        later.insert(e->sign);
        const Render r = renderOnce(e->sign, 8, 4, 0.5, A, B);
        EXPECT_EQ(r.result, 0) << e->sign;
        EXPECT_EQ(r.error, "Transition not available yet") << e->sign;
        EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](uint32_t v) { return v == kPoison; }));
    }
    EXPECT_EQ(later.size(), 51 - built().size());
}

// Every output pixel is written, for every parameter set and any frame size down to 1 x 1;
// the buffers are exactly the frame's size, so a stray write or read shows under the sanitizer.
TEST(Invariants, EveryPixelIsWrittenAtAnySize)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 5}, {7, 3}, {17, 9}, {64, 48}};
    for (const auto& [W, H] : sizes) {
        const auto A = picture(W, H, 7), B = picture(W, H, 8);
        for (const std::string& sign : built())
            for (const Params& params : variants(sign))
                for (double p : {0.0, 0.07, 0.26, 0.5, 0.74, 0.93, 1.0}) {
                    const Render r = renderOnce(sign, W, H, p, A, B, params);
                    ASSERT_EQ(r.result, 1) << sign << " " << W << "x" << H << " p " << p;
                    EXPECT_FALSE(hasPoison(r.out)) << sign << " " << W << "x" << H << " p " << p;
                }
    }
}

TEST(Invariants, AllZeroSecondPicture)
{
    const int W = 32, H = 24;
    const auto A = picture(W, H, 9);
    const std::vector<uint32_t> zero(size_t(W) * size_t(H), 0);
    for (const std::string& sign : built()) {
        SCOPED_TRACE(sign);
        for (double p : {0.3, 0.8}) {
            const Render r = renderOnce(sign, W, H, p, A, zero);
            ASSERT_EQ(r.result, 1);
            EXPECT_FALSE(hasPoison(r.out));
        }
        const Render end = renderOnce(sign, W, H, 1.0, A, zero);
        EXPECT_TRUE(endsOwnWay(sign) || end.out == zero);
    }
}

// A position outside the transition renders its nearest end, whole.
TEST(Invariants, PositionsOutsideActAsTheEnds)
{
    const int W = 24, H = 16;
    const auto A = picture(W, H, 10), B = picture(W, H, 11);
    for (const std::string& sign : built()) {
        SCOPED_TRACE(sign);
        for (const auto& [p, end] :
             {std::pair{-0.5, 0.0}, std::pair{1.5, 1.0}, std::pair{-1e300, 0.0}, std::pair{std::nan(""), 0.0}}) {
            const Render r = renderOnce(sign, W, H, p, A, B);
            const Render e = renderOnce(sign, W, H, end, A, B);
            ASSERT_EQ(r.result, 1);
            EXPECT_TRUE(r.out == e.out) << p;
        }
    }
}

// Positions a hair from the ends: turns of almost nothing or almost a quarter, squeezes by
// almost nothing, every pixel still written.
TEST(Invariants, PositionsNextToTheEnds)
{
    const int W = 24, H = 16;
    const auto A = picture(W, H, 14), B = picture(W, H, 15);
    for (const std::string& sign : built())
        for (const Params& params : variants(sign))
            for (double p : {1e-300, 5e-324, 1e-9, 1 - 1e-9, 1 - 1e-16}) {
                const Render r = renderOnce(sign, W, H, p, A, B, params);
                ASSERT_EQ(r.result, 1);
                EXPECT_FALSE(hasPoison(r.out)) << sign << " p " << p;
            }
}

// Field values beyond the declared limits act as the nearest limit, selectors outside their
// items as the first item.
TEST(Invariants, FieldsAreLimitedOnRead)
{
    const int W = 30, H = 20;
    const auto A = picture(W, H, 12), B = picture(W, H, 13);
    struct Case {
        const char* sign;
        Params given, same;
    } cases[] = {
        {"Wipe (Vm plug-in SDK effect)", {{"Divide_X", 0}, {"BorderWidth", -4}}, {{"Divide_X", 1}, {"BorderWidth", 0}}},
        {"Wipe (Vm plug-in SDK effect)",
         {{"Divide_X", 1000}, {"BorderWidth", 99}},
         {{"Divide_X", 8}, {"BorderWidth", 10}}},
        {"Band Wipe (Vm plug-in SDK effect)", {{"BandCount", 0}}, {{"BandCount", 2}}},
        {"Band Push (Vm plug-in SDK effect)", {{"BandCount", -7}}, {{"BandCount", 2}}},
        {"Band Slide (Vm plug-in SDK effect)", {{"BandCount", 1 << 30}}, {{"BandCount", 50}}},
        {"Swap (Vm plug-in SDK effect)", {{"Divide_Y", 0}, {"Divide_X", -1}}, {{"Divide_Y", 1}, {"Divide_X", 1}}},
        {"Spiral (Vm plug-in SDK effect)", {{"Line width", 0}}, {{"Line width", 1}}},
        {"Spiral (Vm plug-in SDK effect)", {{"Line width", 4096}}, {{"Line width", 128}}},
        {"Push (Vm plug-in SDK effect)", {{"Direction", 7}}, {{"Direction", 0}}},
        {"Cube Stretch (Vm plug-in SDK effect)", {{"Direction", -2}}, {{"Direction", 0}}},
        {"Corner Zoom(Vm plug-in SDK effect)", {{"Corner", 9}, {"ZoomType", 5}}, {{"Corner", 0}, {"ZoomType", 0}}},
        {"Windscreen Wiper (Vm plug-in SDK effect)",
         {{"WiperDir", 2}, {"Divide_Y", 0}},
         {{"WiperDir", 0}, {"Divide_Y", 1}}},
        {"Peel (Xo plug-in SDK transition)", {{"Corner", 7}, {"Direction", 2}}, {{"Corner", 0}, {"Direction", 0}}},
        {"Sphere (Xo plug-in SDK effect)", {{"Direction", 5}}, {{"Direction", 0}}},
        {"Roll (Xo plug-in SDK effect)", {{"Corner", 6}}, {{"Corner", 0}}},
        {"Spin Away (Vm plug-in SDK effect)",
         {{"Direction", 9}, {"Divide_X", 0}, {"Divide_Y", 12}},
         {{"Direction", 0}, {"Divide_X", 1}, {"Divide_Y", 8}}},
    };
    for (const Case& c : cases)
        for (double p : {0.2, 0.55, 0.9}) {
            SCOPED_TRACE(std::string(c.sign) + " p " + std::to_string(p));
            const Render a = renderOnce(c.sign, W, H, p, A, B, c.given);
            const Render b = renderOnce(c.sign, W, H, p, A, B, c.same);
            ASSERT_EQ(a.result, 1);
            EXPECT_TRUE(a.out == b.out);
        }
}
