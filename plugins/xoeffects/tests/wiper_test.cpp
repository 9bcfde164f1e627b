// Wiper on the real host: the class colours, edge pixels, area boxes, the ramps without shapes,
// and the bounds of modes and opacities.
#include <gtest/gtest.h>

#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"

namespace {

constexpr int W = 128, H = 96;

struct Wiper : ::testing::Test {
    Wiper()
        : fx({{DF_GEOMETRY, &WIPER_AREA},
              {DF_GEOMETRY, &WIPER_SHAPE_A},
              {DF_GEOMETRY, &WIPER_SHAPE_B},
              {DF_RGBCOLOR, &WIPER_COLOUR0},
              {DF_KEYFLOAT, &WIPER_OPACITY0},
              {DF_RGBCOLOR, &WIPER_COLOUR1},
              {DF_KEYFLOAT, &WIPER_OPACITY1},
              {DF_RGBCOLOR, &WIPER_COLOUR2},
              {DF_KEYFLOAT, &WIPER_OPACITY2},
              {DF_LONG, &WIPER_MODE},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG}},
             &WiperInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    ~Wiper() override
    {
        for (TwGeo* g : shapes) carried::drop(g);
        for (t_XoPic* p : made) XoPicDelete(p);
    }
    void shape(int field, TwGeo* g)
    {
        shapes.push_back(g);
        call.shape(field, g);
    }
    void mode(int cls, int v) { call.table()->myParamIntSet(call.hi(), WIPER_MODE + cls, 0, v); }
    t_XoPic* render()
    {
        t_XoPic* p = WiperRenderVideo(call.hi());
        if (p) made.push_back(p);
        return p;
    }
    carried::Effect fx;
    carried::Call call;
    std::vector<TwGeo*> shapes;
    std::vector<t_XoPic*> made;
};

bool is(_color_t p, int b, int g, int r, int a) { return p.b == b && p.g == g && p.r == r && p.a == a; }

} // namespace

TEST_F(Wiper, ClassColours)
{
    // A on the left half, B on the right, overlapping in the middle band.
    shape(WIPER_SHAPE_A, carried::polygon({{10, 10}, {10, 80}, {70, 80}, {70, 10}}, W));
    shape(WIPER_SHAPE_B, carried::polygon({{50, 10}, {50, 80}, {110, 80}, {110, 10}}, W));
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr) << call.error();
    ASSERT_EQ(out->width, W);
    auto at = [&](int x, int y) { return out->pix32[y * W + x]; };
    EXPECT_TRUE(is(at(5, 5), 255, 0, 0, 255));       // outside both: blue
    EXPECT_TRUE(is(at(30, 40), 0, 0, 0, 255));       // A only: black
    EXPECT_TRUE(is(at(90, 40), 255, 255, 255, 255)); // B only: white
    EXPECT_TRUE(is(at(60, 40), 127, 127, 127, 255)); // both: the average
    // A half-covered edge pixel counts as outside that shape.
    shape(WIPER_SHAPE_A, carried::polygon({{10, 10}, {10, 80}, {70.5, 80}, {70.5, 10}}, W));
    out = render();
    EXPECT_TRUE(is(out->pix32[40 * W + 70], 255, 255, 255, 255));
    // A negative mode paints colour 0; an opacity past 1 is a full alpha.
    mode(1, -4);
    call.table()->myParamFloatSet(call.hi(), WIPER_OPACITY0, 0, 0.0, 2.0);
    out = render();
    EXPECT_TRUE(is(out->pix32[40 * W + 30], 255, 0, 0, 255));
}

TEST_F(Wiper, AreaBoxes)
{
    struct Case {
        double x0, y0, x1, y1;
        int x, y, w, h;
    } cases[] = {
        {10.0, 20.0, 110.0, 70.0, 10, 20, 100, 50},
        {10.5, 20.5, 110.5, 70.5, 10, 20, 101, 51},
    };
    for (const Case& c : cases) {
        shape(WIPER_AREA, carried::polygon({{c.x0, c.y0}, {c.x0, c.y1}, {c.x1, c.y1}, {c.x1, c.y0}}, W));
        t_XoPic* out = render();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->x, c.x);
        EXPECT_EQ(out->y, c.y);
        EXPECT_EQ(out->width, c.w);
        EXPECT_EQ(out->height, c.h);
    }
}

TEST_F(Wiper, RampsByDistance)
{
    mode(0, 4);
    // Neither shape: both are 1.5e308 away, the even blend of black and white.
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(is(out->pix32[0], 127, 127, 127, 255));
    // Shape A only: shape B is infinitely far, every pixel takes colour 2.
    shape(WIPER_SHAPE_A, carried::circle(64, 48, 10, W));
    out = render();
    EXPECT_TRUE(is(out->pix32[5 * W + 5], 255, 255, 255, 255));
    mode(0, 5); // the other ramp: colour 1
    out = render();
    EXPECT_TRUE(is(out->pix32[5 * W + 5], 0, 0, 0, 255));
    // At distance 0 from both: colour 1.
    call.table()->myParamGeoDistant = [](t_XoHostInfo*, TwGeo*, double, double, double) { return 0.0; };
    mode(0, 4);
    out = render();
    EXPECT_TRUE(is(out->pix32[5 * W + 5], 0, 0, 0, 255));
    // A ramp between two shapes: the weight follows the distances.
    call.table()->myParamGeoDistant = [](t_XoHostInfo*, TwGeo* g, double, double x, double) {
        return g ? x : 1e300; // a stand-in measure
    };
    shape(WIPER_SHAPE_B, carried::circle(10, 10, 2, W));
    out = render();
    const _color_t p = out->pix32[5 * W + 40];
    EXPECT_EQ(p.g, (255 * 2048) >> 12); // dA = dB
}
