// StarGen and StarGen2 on the real host: the solid star's tips and valleys, repeatable random
// stars, the capped point counts, the enclosing picture, the cells of StarGen2 as written (-1)
// and as a declaration would fill them, and the dialog's hidden fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"

namespace {

constexpr int W = 80, H = 60;

std::vector<carried::Field> starGenFields()
{
    return {{DF_INPUT},    {DF_LONG},     {DF_KEYFLOAT}, {DF_RGBCOLOR}, {DF_KEYFLOAT}, {DF_LONG},
            {DF_KEYFLOAT}, {DF_KEYFLOAT}, {DF_KEYFLOAT}, {DF_KEYFLOAT}, {DF_GEOMETRY}, {DF_LONG},
            {DF_LONG},     {DF_LONG},     {DF_LONG},     {DF_LONG},     {DF_LONG}};
}

struct StarGen : ::testing::Test {
    StarGen() : fx(starGenFields(), &StarGenInit), call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    ~StarGen() override
    {
        for (t_XoPic* p : made) XoPicDelete(p);
    }
    void setI(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    t_XoPic* render()
    {
        t_XoPic* p = StarGenRenderVideo(call.hi());
        if (p) made.push_back(p);
        return p;
    }
    static std::vector<uint8_t> bytes(const t_XoPic* p)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(p->pix32);
        return {b, b + size_t(p->width) * p->height * 4};
    }
    carried::Effect fx;
    carried::Call call;
    std::vector<t_XoPic*> made;
};

int alphaAt(const t_XoPic* p, double x, double y)
{
    const int c = int(std::lround(x)) - p->x, r = int(std::lround(y)) - p->y;
    return p->pix32[size_t(r) * p->width + c].a;
}

} // namespace

TEST_F(StarGen, SolidStarTipsValleysAndEllipse)
{
    // Init: 12 points, blend, speed 1, centre 0.5, radii 0.25 of the frame.
    EXPECT_EQ(call.table()->myParamIntGet(call.hi(), 1, 0), 12);
    setI(1, 5);
    setF(8, 0.375); // rx 30, ry 15
    setF(9, 0.25);
    t_XoPic* star = render();
    ASSERT_NE(star, nullptr) << call.error();
    // Just enclosing the box: columns trunc(10) to trunc(70.999), rows 15 to 45.
    EXPECT_EQ(star->x, 10);
    EXPECT_EQ(star->y, 15);
    EXPECT_EQ(star->width, 61);
    EXPECT_EQ(star->height, 31);
    // Tips at angles 2k pi / 5 reach radius 1; the valleys between them only the floor 0.3.
    for (int k = 0; k < 5; ++k) {
        const double tip = 2 * k * M_PI / 5, valley = tip + M_PI / 5;
        EXPECT_GT(alphaAt(star, 40 + 0.8 * 30 * std::cos(tip), 30 + 0.8 * 15 * std::sin(tip)), 0) << k;
        EXPECT_EQ(alphaAt(star, 40 + 0.45 * 30 * std::cos(valley), 30 + 0.45 * 15 * std::sin(valley)), 0) << k;
        EXPECT_GT(alphaAt(star, 40 + 0.2 * 30 * std::cos(valley), 30 + 0.2 * 15 * std::sin(valley)), 0) << k;
    }
    EXPECT_EQ(alphaAt(star, 40, 30), 255);
    // Floor 1: an ellipse whose alpha falls linearly to its rim.
    setF(2, 1.0);
    setI(11, 0); // paint
    t_XoPic* ellipse = render();
    for (int r = 0; r < ellipse->height; ++r)
        for (int c = 0; c < ellipse->width; ++c) {
            const double dx = (ellipse->x + c - 40) / 30.0, dy = (ellipse->y + r - 30) / 15.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            const int expect = d < 1 ? int(255 * (1 - d)) : 0;
            ASSERT_NEAR(ellipse->pix32[r * ellipse->width + c].a, expect, 1) << c << "," << r;
        }
}

TEST_F(StarGen, RandomStarsRepeatAndCountsAreBounded)
{
    setI(12, 1); // random points, no pulse: the same star at every position
    call.at(1.0);
    const auto a = bytes(render());
    call.at(7.0);
    EXPECT_EQ(bytes(render()), a);
    setI(13, 1); // pulsing: the star changes with the position
    EXPECT_NE(bytes(render()), a);
    // Point counts past the tables: the solid star takes at most 181, the rays 180.
    for (int style : {0, 1, 2}) {
        setI(16, style);
        setI(1, style ? 180 : 181);
        const auto most = bytes(render());
        setI(1, style ? 200 : 500);
        EXPECT_EQ(bytes(render()), most) << style;
        setI(1, 0); // no points: one
        const auto none = bytes(render());
        setI(1, 1);
        EXPECT_EQ(bytes(render()), none) << style;
    }
    // Rays over an input, painted in the plain colour.
    t_XoPic* in = carried::noise(W, H, 0, 0, 4, true);
    made.push_back(in);
    call.input(0, in);
    setI(16, 1);
    setI(11, 0);
    t_XoPic* rays = render();
    ASSERT_NE(rays, nullptr);
    ASSERT_EQ(rays->width, W);
    const _color_t centre = rays->pix32[30 * W + 40];
    EXPECT_TRUE(centre.b == 255 && centre.g == 220 && centre.r == 200) << int(centre.b);
    EXPECT_EQ(rays->pix32[0].a, 0); // away from the star: alpha 0
}

TEST_F(StarGen, ShapePlacementAndDialog)
{
    setI(14, 1);
    EXPECT_EQ(render(), nullptr); // needs a shape
    EXPECT_EQ(call.error(), "");
    TwGeo* box = carried::polygon({{10, 10}, {10, 30}, {50, 30}, {50, 10}}, W);
    call.shape(10, box);
    setI(15, 1);
    t_XoPic* p = render();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 10);
    EXPECT_EQ(p->width, 41);
    call.shape(10, nullptr);
    carried::drop(box);
    // The dialog hides the shape switches from hosts other than Xorvantine.
    static std::vector<int> hidden;
    hidden.clear();
    call.table()->myParamShow = [](t_XoHostInfo*, int field, int, int on) {
        if (!on) hidden.push_back(field);
        return 1;
    };
    call.hi()->productName = "Velmira";
    EXPECT_EQ(StarGenOnDialogOpen(call.hi()), 1);
    EXPECT_EQ(hidden, (std::vector<int>{14, 15}));
    hidden.clear();
    call.hi()->productName = "XORVANTINE";
    StarGenOnDialogOpen(call.hi());
    EXPECT_TRUE(hidden.empty());
}

TEST(StarGen2, CellsAsWrittenAndFilled)
{
    // As written: every cell -1, so every call names field -1 and reads nothing.
    {
        carried::Effect fx({{DF_INPUT}}, &StarGen2Init);
        carried::Call call(fx, W, H);
        t_XoPic* p = StarGen2RenderVideo(call.hi());
        ASSERT_NE(p, nullptr) << call.error();
        EXPECT_EQ(p->x, 0);
        EXPECT_EQ(p->width, W + 1);
        XoPicDelete(p);
    }
    carried::Effect fx({{DF_INPUT, &STAR2_INPUT},
                        {DF_LONG, &STAR2_POINTS},
                        {DF_KEYFLOAT, &STAR2_FLOOR},
                        {DF_RGBCOLOR, &STAR2_COLOUR},
                        {DF_KEYFLOAT, &STAR2_OPACITY},
                        {DF_KEYFLOAT, &STAR2_SPEED},
                        {DF_GEOMETRY, &STAR2_SHAPE},
                        {DF_LONG, &STAR2_BLEND},
                        {DF_LONG, &STAR2_RANDOM},
                        {DF_LONG, &STAR2_STYLE}},
                       &StarGen2Init);
    {
        carried::Call call(fx, W, H);
        EXPECT_EQ(call.table()->myParamIntGet(call.hi(), STAR2_RANDOM, 0), 1);
        // A random pulsing solid star: the speed is 0.5 per clip second.
        call.at(2.0, 0.0, 10.0);
        t_XoPic* a = StarGen2RenderVideo(call.hi());
        call.at(3.0, 0.0, 10.0);
        t_XoPic* b = StarGen2RenderVideo(call.hi());
        ASSERT_TRUE(a && b);
        EXPECT_NE(std::memcmp(a->pix32, b->pix32, size_t(a->width) * a->height * 4), 0);
        EXPECT_EQ(a->width, W + 1);
        XoPicDelete(a);
        XoPicDelete(b);
        // Speed 0: no pulse, the same star everywhere.
        call.table()->myParamFloatSet(call.hi(), STAR2_SPEED, 0, 0.0, 0.0);
        a = StarGen2RenderVideo(call.hi());
        call.at(8.0, 0.0, 10.0);
        b = StarGen2RenderVideo(call.hi());
        EXPECT_EQ(std::memcmp(a->pix32, b->pix32, size_t(a->width) * a->height * 4), 0);
        XoPicDelete(a);
        XoPicDelete(b);
    }
    for (int* cell : {&STAR2_INPUT, &STAR2_POINTS, &STAR2_FLOOR, &STAR2_COLOUR, &STAR2_OPACITY, &STAR2_SPEED,
                      &STAR2_SHAPE, &STAR2_BLEND, &STAR2_RANDOM, &STAR2_STYLE})
        *cell = -1;
}
