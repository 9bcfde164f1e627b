// Drop Shadow: the filter against a numpy model of map, tent blur, bilinear shift and blends,
// and the sub-pixel weights of a shift of 2.5 pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"

namespace {

// The fixture wires one 64 x 48 frame into the host: hi.inputA and hi.output point straight into
// the two vectors. Resizing either vector after SetUp would leave the host with stale pointers, so
// the tests change pixels in place.
struct DropShadow : ::testing::Test {
    static constexpr int W = 64, H = 48;
    void SetUp() override
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        DS_INPUT = 0, DS_SHADOW_OPACITY = 1, DS_OBJECT_OPACITY = 2, DS_OFFSET = 3, DS_DIRECTION = 4;
        DS_BLUR = 5, DS_COLOR = 6, DS_INVERT = 7;
        in.resize(size_t(W) * H);
        out.resize(size_t(W) * H);
        // A fixed seed, and braces that evaluate the rng calls from left to right, give the same
        // picture on each run.
        std::mt19937 rng(5);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Columns 16 to 44 of rows 11 to 34 get alpha 192 to 255 and the rest 0 to 15, so
                // the shadow map has a strong object with noisy edges on a faint ground.
                const bool inside = x > 15 && x < 45 && y > 10 && y < 35;
                in[size_t(y) * W + x] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                                         uint8_t(inside ? 255 - (rng() & 63) : (rng() & 15))};
            }
        host.hi.width = W, host.hi.height = H, host.hi.bitsPerPixel = 32, host.hi.pixelAspect = 1.0;
        host.hi.inputA = in.data();
        host.hi.output = out.data();
        host.colours[DS_COLOR] = {40, 80, 120, 0};
    }
    avhost::Host host;
    std::vector<_color_t> in, out;
};

// Without numpy the caller skips; where the judges are required a failure is recorded first, so a
// skipped comparison cannot pass unnoticed there.
bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// Nine significant digits are enough to carry a float through text and back to the same value.
std::string g9(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

} // namespace

TEST_F(DropShadow, FilterMatchesTheModel)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    struct Case {
        double so, oo, off, dir, blur;
        int invert;
    } cases[] = {{0.5, 1.0, 0.1, 0.3, 0.0, 0},
                 {1.0, 0.7, 0.05, 0.8, 0.05, 0},
                 {0.8, 1.0, 0.02, 0.55, 0.3, 1},
                 {1.0, 0.0, 0.0, 0.0, 0.0, 0}};
    for (const Case& c : cases) {
        host.floats = {{DS_SHADOW_OPACITY, c.so},
                       {DS_OBJECT_OPACITY, c.oo},
                       {DS_OFFSET, c.off},
                       {DS_DIRECTION, c.dir},
                       {DS_BLUR, c.blur}};
        host.ints[DS_INVERT] = c.invert;
        ASSERT_EQ(DropShadowRenderVideoRT(host()), 1);
        // The diagonal of 64 x 48 is 80, so an offset of 0.1 becomes 0.1 * 80 / 2 = 4 pixels. A
        // blur of 0.3 becomes a radius of 64 * 0.3 / 7.2, about 2.67.
        const double D = std::sqrt(double(W) * W + double(H) * H);
        // The casts to float keep the model's inputs in single precision; with no difference
        // allowed, a value rounded elsewhere could tip a pixel.
        const float off = float(float(c.off) * D / 2);
        const float angle = float(2 * M_PI * double(float(c.dir)) + M_PI);
        const float radius = float(W * double(float(c.blur)) / 7.2);
        const std::string pin = vmtest::tempPath("ds_in.raw"), pout = vmtest::tempPath("ds_out.raw");
        vmtest::writeFile(pin, in.data(), in.size() * 4);
        vmtest::writeFile(pout, out.data(), out.size() * 4);
        const auto r = vmtest::run(
            {"/usr/bin/python3", XOEFFECTS_JUDGES, "shadow", pin, pout, std::to_string(W), std::to_string(H),
             g9(float(c.so)), g9(float(c.oo)), g9(off), g9(angle), g9(radius), std::to_string(c.invert), "785028"},
            true);
        EXPECT_EQ(r.output, "maxdiff 0 count 0\n") << c.off << " " << c.dir << " blur " << c.blur;
    }
}

TEST_F(DropShadow, HalfPixelShiftAndBlurEdges)
{
    // A shift of dx = 2.5: ix = 2, fx = 0.5, so a pixel takes the mean of the map 2 and 3 columns
    // to its right; beside an edge of 255 that is 255 x 2048.
    t_XoPic pic{};
    pic.width = W, pic.height = H;
    std::vector<_color_t> edge(size_t(W) * H, _color_t{0, 0, 0, 0});
    // The edge lies at column 10. Column 7 averages columns 9 and 10, giving 127; column 6 reads 8
    // and 9, both 0; column 8 reads 10 and 11, both 255.
    for (int y = 0; y < H; ++y)
        for (int x = 10; x < W; ++x) edge[size_t(y) * W + x].a = 255;
    pic.pix32 = edge.data();
    std::vector<_color_t> o(edge);
    t_XoPic dst = pic;
    dst.pix32 = o.data();
    ASSERT_NE(DropShadowCompose(&pic, &pic, nullptr, 1.0f, 1.0f, 2.5f, float(M_PI / 2), 0, 0, 0.0f, 0, host(), &dst, 0),
              nullptr);
    EXPECT_EQ(o[size_t(20) * W + 7].a, (2048 * 255) >> 12);
    EXPECT_EQ(o[size_t(20) * W + 6].a, 0);
    EXPECT_EQ(o[size_t(20) * W + 8].a, 255);

    // Radius 0.3: r = 1 with weights 256 and 0, the map unchanged.
    std::vector<uint8_t> map(100);
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint8_t(i * 37);
    uint8_t* same = blur_buffer(map.data(), 10, 10, 0.3f, host());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(std::memcmp(same, map.data(), 100), 0);
    // The blurred map comes from the C heap and belongs to the caller.
    std::free(same);
    // A radius past 100 keeps a window of 100 each side: a single bright column spreads 100 wide.
    std::vector<uint8_t> wide(400, 0);
    // The bright sample at 200 may reach 100 to 300, so 99 and 301 are the first that must stay 0.
    wide[200] = 255;
    uint8_t* spread = blur_buffer(wide.data(), 400, 1, 300.0f, host());
    ASSERT_NE(spread, nullptr);
    EXPECT_GT(spread[100], 0);
    EXPECT_EQ(spread[99], 0);
    EXPECT_EQ(spread[301], 0);
    std::free(spread);
}

TEST_F(DropShadow, OpaqueInputHidesItsShadow)
{
    // With alpha 255 everywhere and full object opacity the shadow is covered, so the output must
    // equal the input byte for byte.
    for (auto& p : in) p.a = 255;
    host.floats = {{DS_SHADOW_OPACITY, 1.0}, {DS_OBJECT_OPACITY, 1.0}, {DS_OFFSET, 0.0}};
    ASSERT_EQ(DropShadowRenderVideoRT(host()), 1);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
    host.hi.bitsPerPixel = 64;
    EXPECT_EQ(DropShadowRenderVideoRT(host()), 0);
}
