// Lightning on the real host: the flash's ends, its rate and repeatability, one short piece as a
// soft line, the colour rule, and the guards of empty shapes, split depth and intensity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"

namespace {

constexpr int W = 96, H = 72;

struct Lightning : ::testing::Test {
    Lightning()
        : fx({{DF_INPUT, &FLASH_BACKGROUND},
              {DF_GEOMETRY, &FLASH_SHAPE},
              {DF_RGBCOLOR, &FLASH_COLOUR},
              {DF_KEYFLOAT, &FLASH_INTENSITY},
              {DF_KEYFLOAT, &FLASH_SPACING},
              {DF_KEYFLOAT, &FLASH_ROUGHNESS},
              {DF_KEYFLOAT, &FLASH_RATE},
              {DF_KEYFLOAT, &FLASH_GLOW},
              {DF_LONG, &FLASH_SEED},
              {DF_LONG, &FLASH_ENDS}},
             &LightningInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        bg = carried::noise(W, H, 0, 0, 5);
        call.input(FLASH_BACKGROUND, bg);
    }
    ~Lightning() override
    {
        XoPicDelete(bg);
        for (TwGeo* g : shapes) carried::drop(g);
    }
    void setI(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    void path(const std::vector<std::pair<double, double>>& pts, bool closed = false)
    {
        shapes.push_back(carried::polygon(pts, W, closed));
        call.shape(FLASH_SHAPE, shapes.back());
    }
    std::vector<_color_t> frame()
    {
        t_XoPic* p = LightningRenderVideo(call.hi());
        EXPECT_NE(p, nullptr) << call.error();
        if (!p) return {};
        std::vector<_color_t> v(p->pix32, p->pix32 + size_t(W) * H);
        XoPicDelete(p);
        return v;
    }
    static bool same(const std::vector<_color_t>& a, const std::vector<_color_t>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
    }
    carried::Effect fx;
    carried::Call call;
    t_XoPic* bg;
    std::vector<TwGeo*> shapes;
};

} // namespace

TEST_F(Lightning, WithoutAShapeTheBackgroundStays)
{
    const auto out = frame();
    ASSERT_EQ(out.size(), size_t(W) * H);
    EXPECT_EQ(std::memcmp(out.data(), bg->pix32, out.size() * 4), 0);
    // A shape without segments: the same.
    path({{10, 10}, {80, 60}});
    call.table()->myGeoCurvesGet = [](t_XoHostInfo*, TwGeo*, double, int, void*, XoCurveCallback) { return 1; };
    EXPECT_TRUE(same(frame(), std::vector<_color_t>(bg->pix32, bg->pix32 + W * H)));
}

TEST_F(Lightning, EndsRateAndRepeatability)
{
    path({{10.0, 20.0}, {50.0, 60.0}, {85.0, 15.0}});
    setI(FLASH_ENDS, 0);
    call.at(0.3);
    const auto a = frame();
    // Undisplaced ends lie on the path's ends: alpha 255, and there the colour is white.
    for (auto [x, y] : {std::pair{10, 20}, std::pair{85, 15}}) {
        const _color_t p = a[size_t(y) * W + x];
        EXPECT_EQ(p.a, 255) << x;
        EXPECT_TRUE(p.b == 255 && p.g == 255 && p.r == 255) << x;
    }
    // Pixels without flash keep the background's colour.
    EXPECT_EQ(std::memcmp(&a[size_t(70) * W + 2], &bg->pix32[70 * W + 2], 3), 0);
    EXPECT_EQ(a[size_t(70) * W + 2].a, 0);
    EXPECT_TRUE(same(frame(), a)); // the same frame again
    // Rate 0.4: a new flash 20 times a second.
    call.at(0.36);
    EXPECT_FALSE(same(frame(), a));
    // Rate 0: one flash for ever.
    setF(FLASH_RATE, 0.0);
    call.at(0.3);
    const auto still = frame();
    call.at(4.7);
    EXPECT_TRUE(same(frame(), still));
    // A closed path ends where it started, with either setting.
    path({{20, 20}, {20, 60}, {70, 60}, {70, 20}}, true);
    for (int ends : {0, 1}) {
        setI(FLASH_ENDS, ends);
        EXPECT_FALSE(frame().empty());
    }
}

TEST_F(Lightning, ShortPieceIsOneSoftLine)
{
    // A path of 4 pixels: one main piece of 5 pixels or less, drawn without splitting.
    setI(FLASH_ENDS, 0);
    setF(FLASH_GLOW, 0.0); // radius 1
    path({{30.0, 30.0}, {34.0, 30.0}});
    const auto out = frame();
    for (int y = 26; y < 35; ++y)
        for (int x = 26; x < 39; ++x) {
            const double nx = std::clamp(double(x), 30.0, 34.0), d2 = (nx - x) * (nx - x) + (30.0 - y) * (30.0 - y);
            const int expect = d2 <= 0.5 ? 255 : d2 < 1 ? int((1 - d2) * 255 / 0.5) : 0;
            ASSERT_EQ(out[size_t(y) * W + x].a, expect) << x << "," << y;
        }
    // A radius whose square is at most 0.5 lights only the line's own pixels.
    t_XoPic* p = XoPicCreate(20, 20, 32);
    iteration(p, 3, 10, 8, 10, 5, 0.7f, 1, 0, 0.5f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(p->pix32[y * 20 + x].a, (y == 10 && x >= 3 && x < 8) ? 255 : 0);
    XoPicDelete(p);
}

TEST_F(Lightning, IntensityAndRoughnessBounds)
{
    path({{10.0, 20.0}, {50.0, 60.0}, {85.0, 15.0}});
    const auto one = frame();
    setF(FLASH_INTENSITY, 3.0);
    EXPECT_TRUE(same(frame(), one)); // weights stay within 4096
    setF(FLASH_INTENSITY, -1.0);
    const auto none = frame();
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(std::memcmp(&none[size_t(i)], &bg->pix32[i], 3), 0);
    // A roughness that lengthens the halves: the split ends all the same.
    setF(FLASH_INTENSITY, 1.0);
    setF(FLASH_ROUGHNESS, 40.0);
    EXPECT_FALSE(frame().empty());
    // A background that does not render loses the frame.
    call.input(FLASH_BACKGROUND, static_cast<t_XoPic*>(nullptr));
    EXPECT_EQ(LightningRenderVideo(call.hi()), nullptr);
}
