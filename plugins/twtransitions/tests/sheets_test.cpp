// Peel, Sphere, Roll and Spin Away: the colours they show and where, their stage edges, and a
// sweep over tiny frames.
#include <gtest/gtest.h>

#include <unordered_set>

#include "frames.h"

using namespace twtest;

namespace {

const char* const kPeel = "Peel (Xo plug-in SDK transition)";
const char* const kSphere = "Sphere (Xo plug-in SDK effect)";
const char* const kRoll = "Roll (Xo plug-in SDK effect)";
const char* const kSpin = "Spin Away (Vm plug-in SDK effect)";

std::vector<uint32_t> renderColoured(const char* sign, int W, int H, double p, const std::vector<uint32_t>& A,
                                     const std::vector<uint32_t>& B, const Params& params, uint8_t b, uint8_t g,
                                     uint8_t r)
{
    Clip c(sign);
    c.init();
    for (const auto& [f, v] : params) c.set(f, v);
    c.setColour("Color", b, g, r);
    std::vector<uint32_t> out(size_t(W) * size_t(H), kPoison);
    EXPECT_EQ(c.render(W, H, p, A.data(), B.data(), out.data()), 1);
    return out;
}

// The sweep: every frame from 1 x 1 to 17 x 13 with each parameter set, into a poisoned output
// of exactly the frame's size.
void sweep(const char* sign, const std::vector<Params>& sets, std::initializer_list<double> positions)
{
    Clip c(sign);
    c.init();
    std::vector<uint32_t> out;
    for (int W = 1; W <= 17; ++W)
        for (int H = 1; H <= 13; ++H) {
            const auto A = picture(W, H, 1), B = picture(W, H, 2);
            for (const Params& set : sets) {
                for (const auto& [f, v] : set) c.set(f, v);
                for (double p : positions) {
                    out.assign(size_t(W) * size_t(H), kPoison);
                    ASSERT_EQ(c.render(W, H, p, A.data(), B.data(), out.data()), 1);
                    ASSERT_EQ(std::count(out.begin(), out.end(), kPoison), 0)
                        << sign << " " << W << "x" << H << " p " << p;
                }
            }
        }
}

} // namespace

// Peel Backward runs the film the other way: the sheet B comes back and lays itself down.
TEST(Peel, BackwardEndsAndTheSheetColour)
{
    const int W = 48, H = 36;
    const auto A = picture(W, H, 1), B = picture(W, H, 2);
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        const Params back = {{"Corner", corner}, {"Direction", 1}};
        EXPECT_TRUE(renderOnce(kPeel, W, H, 0.0, A, B, back).out == A);
        EXPECT_TRUE(renderOnce(kPeel, W, H, 1.0, A, B, back).out == B);
        const Params fwd = {{"Corner", corner}};
        // While the fold is within the curl radius only the front shows: the colour is unused.
        EXPECT_TRUE(renderColoured(kPeel, W, H, 0.2, A, B, fwd, 1, 2, 3) ==
                    renderColoured(kPeel, W, H, 0.2, A, B, fwd, 250, 140, 30));
        // Past it the back shows the sheet colour, shaded; Transparent shows the sheet instead.
        EXPECT_FALSE(renderColoured(kPeel, W, H, 0.5, A, B, fwd, 1, 2, 3) ==
                     renderColoured(kPeel, W, H, 0.5, A, B, fwd, 250, 140, 30));
        Params clear = fwd;
        clear.push_back({"Transparent", 1});
        EXPECT_TRUE(renderColoured(kPeel, W, H, 0.5, A, B, clear, 1, 2, 3) ==
                    renderColoured(kPeel, W, H, 0.5, A, B, clear, 250, 140, 30));
    }
}

// The bent picture at the ends leaves gaps: about 14,000 at 720 x 576, none at 40 x 30.
TEST(Sphere, GapsAtTheEnds)
{
    for (const auto& [W, H, low, high] : {std::tuple{720, 576, 13000, 15000}, std::tuple{40, 30, 0, 0}}) {
        std::vector<uint32_t> A = picture(W, H, 1), B = picture(W, H, 2);
        for (auto* v : {&A, &B})
            for (uint32_t& px : *v) px &= 0x7FFFFFFFu; // never the background
        for (double p : {0.0, 1.0}) {
            const auto out = renderColoured(kSphere, W, H, p, A, B, {}, 10, 20, 30);
            const long gaps = std::count(out.begin(), out.end(), 0xFF1E140Au);
            EXPECT_GE(gaps, low) << W << " p " << p;
            EXPECT_LE(gaps, high) << W << " p " << p;
            const auto& shown = p == 0.0 ? A : B;
            const std::unordered_set<uint32_t> values(shown.begin(), shown.end());
            for (uint32_t v : out) ASSERT_TRUE(v == 0xFF1E140Au || values.count(v)) << W << " p " << p;
        }
    }
}

// The stages change at fixed fractions whatever the size: forming until a / (a + b) = 0.3727,
// spinning until b / (a + b) = 0.6273.
TEST(Sphere, StageFractions)
{
    for (const auto& size : {std::pair{720, 576}, std::pair{40, 30}, std::pair{101, 7}}) {
        const int W = size.first, H = size.second;
        const auto A = picture(W, H, 1), B = picture(W, H, 2);
        const std::unordered_set<uint32_t> inA(A.begin(), A.end()), inB(B.begin(), B.end());
        auto count = [&](double p, int dir) {
            const Render r = renderOnce(kSphere, W, H, p, A, B, {{"Direction", dir}});
            std::pair<long, long> n{0, 0};
            for (uint32_t v : r.out) {
                n.first += inA.count(v) != 0;
                n.second += inB.count(v) != 0;
            }
            return n;
        };
        for (int dir = 0; dir < 4; ++dir) {
            SCOPED_TRACE(std::to_string(W) + " dir " + std::to_string(dir));
            // The counter ix is whole pixels: the edges sit within 1 / (3.93 w) of the fractions.
            const double near = W == 720 ? 0.0005 : 0.003;
            EXPECT_EQ(count(0.3727 - near, dir).second, 0);
            EXPECT_EQ(count(0.6273 + near, dir).first, 0);
            const auto mid = count(0.5, dir);
            EXPECT_GT(mid.first, 0);
            EXPECT_GT(mid.second, 0);
        }
    }
}

// Position 0 is A for every side and kind; the rolled sheet's back has alpha 255 while front and
// uncovered pixels keep the pictures' alpha.
TEST(Roll, StartAndAlpha)
{
    const int W = 60, H = 40;
    std::vector<uint32_t> A = picture(W, H, 1), B = picture(W, H, 2);
    for (auto* v : {&A, &B})
        for (uint32_t& px : *v) px &= 0x00FFFFFFu;
    for (int corner = 0; corner < 4; ++corner)
        for (int clear = 0; clear < 2; ++clear) {
            SCOPED_TRACE(std::to_string(corner) + " " + std::to_string(clear));
            const Params set = {{"Corner", corner}, {"Transparent", clear}};
            EXPECT_TRUE(renderOnce(kRoll, W, H, 0.0, A, B, set).out == A);
            const auto out = renderColoured(kRoll, W, H, 0.4, A, B, set, 200, 100, 50);
            const long opaque = std::count_if(out.begin(), out.end(), [](uint32_t v) { return v >> 24 == 255; });
            if (clear)
                EXPECT_EQ(opaque, 0);
            else
                EXPECT_GT(opaque, (corner < 2 ? H : W) * 4);
            const long bare = std::count_if(out.begin(), out.end(), [](uint32_t v) { return v >> 24 == 0; });
            EXPECT_EQ(bare + opaque, long(out.size()));
        }
}

// At the end the roll's axis lies on the far edge (forward) or the first column or row
// (backward): only the half of the roll within about r = N / 10 of it is drawn, B elsewhere.
TEST(Roll, EndLeavesHalfTheRoll)
{
    const int W = 60, H = 40;
    const auto A = picture(W, H, 1), B = picture(W, H, 2);
    for (int corner = 0; corner < 4; ++corner)
        for (int clear = 0; clear < 2; ++clear) {
            SCOPED_TRACE(std::to_string(corner) + " " + std::to_string(clear));
            const Render r = renderOnce(kRoll, W, H, 1.0, A, B, {{"Corner", corner}, {"Transparent", clear}});
            const bool vertical = corner >= 2, backward = corner == 1 || corner == 2;
            const int N = vertical ? H : W, reach = N / 10 + 1;
            long rolled = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int c = vertical ? y : x;
                    const bool near = backward ? c <= reach : c >= N - 1 - reach;
                    const size_t i = size_t(y) * W + x;
                    if (!near) ASSERT_EQ(r.out[i], B[i]) << x << "," << y;
                    rolled += r.out[i] != B[i];
                }
            EXPECT_GT(rolled, (vertical ? W : H) * (N / 20));
        }
}

// Half way every tile is edge-on: the background colour, alpha 255, fills the frame.
TEST(SpinAway, EdgeOnIsTheBackground)
{
    const int W = 40, H = 30;
    const auto A = picture(W, H, 1), B = picture(W, H, 2);
    for (double p : {0.5, 0.503})
        for (int dir = 0; dir < 4; ++dir) {
            const auto out = renderColoured(kSpin, W, H, p, A, B,
                                            {{"Direction", dir}, {"Divide_X", 3}, {"IsAntiAlias", 1}}, 10, 20, 30);
            EXPECT_EQ(std::count(out.begin(), out.end(), 0xFF1E140Au), long(out.size())) << p << " " << dir;
        }
}

// At one degree the slant is 0: the horizontal turns smooth their first and last rows (two
// thirds picture, one third colour, alpha included) and nothing else; the vertical ones draw
// vertical edges, which the kernels leave alone.
TEST(SpinAway, FlatEdgesAtSmallAngles)
{
    const int W = 64, H = 48;
    const auto A = picture(W, H, 1), B = picture(W, H, 2);
    const double p = 1.5 / 180;
    const Render plain = renderOnce(kSpin, W, H, p, A, B);
    const Render smooth = renderOnce(kSpin, W, H, p, A, B, {{"IsAntiAlias", 1}});
    const int C = 32, cx = int(float(0.999848) * 32.0f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            const bool edge = (y == 0 || y == H - 1) && x >= C - cx && x < C;
            if (!edge) {
                EXPECT_EQ(smooth.out[i], plain.out[i]) << x << "," << y;
                continue;
            }
            uint32_t want = 0;
            for (int s = 0; s < 32; s += 8) {
                const int bg = s == 24 ? 255 : 0, a = int(A[i] >> s & 0xFF);
                const long double v = (long double)bg + ((long double)a - bg) * (long double)(2.0f / 3.0f);
                want |= uint32_t(uint8_t(int16_t(v))) << s;
            }
            EXPECT_EQ(smooth.out[i], want) << x << "," << y;
        }
    for (int dir : {2, 3})
        EXPECT_TRUE(renderOnce(kSpin, W, H, p, A, B, {{"Direction", dir}}).out ==
                    renderOnce(kSpin, W, H, p, A, B, {{"Direction", dir}, {"IsAntiAlias", 1}}).out);
}

TEST(Sheets, TinyFramesStayInside)
{
    std::vector<Params> peel, roll, sphere, spin;
    for (int corner = 0; corner < 4; ++corner)
        for (int flags = 0; flags < 4; ++flags) {
            peel.push_back({{"Corner", corner}, {"Direction", flags & 1}, {"Transparent", flags >> 1}});
            if (flags < 2) roll.push_back({{"Corner", corner}, {"Transparent", flags}});
        }
    for (int dir = 0; dir < 4; ++dir) sphere.push_back({{"Direction", dir}});
    for (int n = 1; n <= 8; ++n)
        for (int dir = 0; dir < 4; ++dir)
            spin.push_back({{"Direction", dir},
                            {"Divide_X", n},
                            {"Divide_Y", 9 - n - (dir & 1)},
                            {"IsAntiAlias", 1 - (n & 1)},
                            {"SharpTines", (n >> 1) & 1}});
    sweep(kPeel, peel, {0.1, 0.3, 0.6, 0.9});
    sweep(kRoll, roll, {0.1, 0.5, 0.95, 1.0});
    sweep(kSphere, sphere, {0.0, 0.2, 0.5, 0.7, 1.0});
    sweep(kSpin, spin, {0.1, 0.3, 0.45, 0.55, 0.8});
}
