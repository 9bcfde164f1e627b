// Aureol on the real host: the stamped halo against a numpy distance transform, the expansion
// kernel's limits, inversion and the missing-input cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"
#include "ffjudge.h"

namespace {

constexpr int W = 64, H = 48;

struct Aureol : ::testing::Test {
    Aureol()
        : fx({{DF_INPUT}, {DF_INPUT}, {DF_RGBCOLOR}, {DF_KEYFLOAT}, {DF_KEYFLOAT}, {DF_KEYFLOAT}, {DF_LONG}, {DF_LONG}},
             &AureolInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    ~Aureol() override
    {
        for (t_XoPic* p : made) XoPicDelete(p);
    }
    t_XoPic* keep(t_XoPic* p)
    {
        if (p) made.push_back(p);
        return p;
    }
    // A picture with a hard-edged disc (or the whole) opaque, colours random.
    t_XoPic* shaped(double cx, double cy, double r, unsigned seed)
    {
        t_XoPic* p = keep(carried::noise(W, H, 0, 0, seed));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) p->pix32[y * W + x].a = std::hypot(x - cx, y - cy) <= r ? 255 : 0;
        return p;
    }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    t_XoPic* render() { return keep(AureolRenderVideo(call.hi())); }
    carried::Effect fx;
    carried::Call call;
    std::vector<t_XoPic*> made;
};

} // namespace

TEST_F(Aureol, StampedHaloIsTheDistanceFalloff)
{
    if (!carried::numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    t_XoPic* a = shaped(30.3, 22.6, 9.5, 1);
    for (int x = 50; x < 54; ++x) a->pix32[10 * W + x].a = 255; // a separate bar
    call.input(0, a);
    setF(5, 8.0 / W); // radius 8 pixels
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr) << call.error();
    std::vector<uint8_t> shape(size_t(W) * H);
    for (int i = 0; i < W * H; ++i) shape[size_t(i)] = a->pix32[i].a;
    const std::string ps = vmtest::tempPath("halo_shape.raw"), po = vmtest::tempPath("halo_out.raw");
    vmtest::writeFile(ps, shape.data(), shape.size());
    vmtest::writeFile(po, out->pix32, size_t(W) * H * 4);
    const auto r = vmtest::run({"/usr/bin/python3", CARRIED_JUDGES, "halo", ps, "64", "48", "8", po});
    int maxdiff = -1, count = -1;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "maxdiff %d count %d", &maxdiff, &count), 2) << r.output;
    EXPECT_LE(maxdiff, 1); // the table's square roots against numpy's
    EXPECT_LT(count, 20);
    // Inside the shape at full strength the colour replaces the picture's.
    const _color_t c = out->pix32[22 * W + 30];
    EXPECT_TRUE(c.b == 255 && c.g == 220 && c.r == 200 && c.a == 255);
}

TEST_F(Aureol, RadiusStrengthAndInversion)
{
    t_XoPic* a = shaped(32, 24, 8, 2);
    call.input(0, a);
    for (int method : {0, 1}) {
        call.table()->myParamIntSet(call.hi(), 6, 0, method);
        // Radius 0: the halo is the shape itself.
        setF(5, 0.0);
        t_XoPic* out = render();
        ASSERT_NE(out, nullptr) << method;
        for (int i = 0; i < W * H; ++i) ASSERT_EQ(out->pix32[i].a, a->pix32[i].a) << method << " " << i;
        // Strength 0: opaque shape pixels keep their own colour.
        setF(5, 0.1);
        setF(4, 0.0);
        out = render();
        EXPECT_EQ(std::memcmp(&out->pix32[24 * W + 32], &a->pix32[24 * W + 32], 3), 0) << method;
        setF(4, 1.0);
    }
    // The expansion reaches at most 100 pixels whatever the radius.
    t_XoPic* wide = keep(XoPicCreate(300, 3, 32));
    t_XoPic* dot = keep(XoPicCreate(300, 3, 32));
    dot->pix32[300 + 10].a = 255;
    ASSERT_EQ(ExpandAlpha(wide, dot, 500.0f, call.hi()), 1);
    EXPECT_GT(wide->pix32[300 + 110].a, 0);
    EXPECT_EQ(wide->pix32[300 + 111].a, 0);
    // Inverted over a shape opaque everywhere: the inverted shape is empty; both methods paint
    // the whole colour with alpha 255 inside the shape picture's rectangle.
    t_XoPic* full = keep(carried::noise(20, 10, 5, 5, 3, true));
    call.input(1, full);
    call.table()->myParamIntSet(call.hi(), 7, 0, 1);
    for (int method : {0, 1}) {
        call.table()->myParamIntSet(call.hi(), 6, 0, method);
        t_XoPic* out = render();
        ASSERT_NE(out, nullptr) << method;
        const _color_t in = out->pix32[8 * W + 10], outside = out->pix32[30 * W + 40];
        EXPECT_TRUE(in.b == 255 && in.g == 220 && in.r == 200 && in.a == 255) << method;
        EXPECT_EQ(outside.a, 0) << method;
        EXPECT_EQ(std::memcmp(&outside, &a->pix32[30 * W + 40], 3), 0) << method;
    }
}

TEST_F(Aureol, MissingInputs)
{
    EXPECT_EQ(render(), nullptr);
    // Only a shape picture: stamping over black on its rectangle; expansion has nothing to copy.
    t_XoPic* s = keep(carried::noise(10, 6, 3, 4, 4, true));
    call.input(1, s);
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->x, 3);
    EXPECT_EQ(out->width, 10);
    call.table()->myParamIntSet(call.hi(), 6, 0, 1);
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(call.error(), "Memory allocation error");
    // An assigned input that does not render.
    call.input(0, static_cast<t_XoPic*>(nullptr));
    EXPECT_EQ(render(), nullptr);
}
