// Dott on the real host: the dot counts of the placement modes, time offsets and their paste
// order, rotation, the generated dot, and the bounds of counts and of the make-data word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"

namespace {

struct Dott : ::testing::Test {
    static constexpr int W = 80, H = 60;
    explicit Dott(int width = W, int height = H)
        : fx({{DF_GEOMETRY, &DOTT_SHAPE},
              {DF_INPUT, &DOTT_BACKGROUND},
              {DF_INPUT, &DOTT_DOT},
              {DF_LONG, &DOTT_MODE},
              {DF_LONG, &DOTT_PER_SEGMENT},
              {DF_LONG, &DOTT_COUNT},
              {DF_KEYFLOAT, &DOTT_SPACING},
              {DF_KEYFLOAT, &DOTT_OFFSET},
              {DF_LONG, &DOTT_SPEED},
              {DF_LONG, &DOTT_ROTATION_MODE},
              {DF_KEYFLOAT, &DOTT_ROTATION},
              {DF_LONG, &DOTT_KEY_MODE},
              {DF_KEYFLOAT, &DOTT_KEY_START},
              {DF_KEYFLOAT, &DOTT_KEY_END},
              {DF_KEYFLOAT, &DOTT_SIZE},
              {DF_KEYFLOAT, &DOTT_OPACITY}},
             &DottInit),
          call(fx, width, height)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    ~Dott() override
    {
        for (TwGeo* g : shapes) carried::drop(g);
        for (t_XoPic* p : made) XoPicDelete(p);
    }
    void setI(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    void path(const std::vector<std::pair<double, double>>& pts, bool closed = false)
    {
        shapes.push_back(carried::polygon(pts, call.hi()->width, closed));
        call.shape(DOTT_SHAPE, shapes.back());
    }
    // The dots of the current settings on a straight path.
    std::vector<t_Dot> order(const std::vector<t_PathSegment>& segs, int width)
    {
        t_DotsContext c{};
        c.segments = const_cast<t_PathSegment*>(segs.data());
        c.segmentCount = int(segs.size());
        c.pictureWidth = width;
        c.position = call.hi()->position;
        t_Dot* d = DotsOrderCreate(call.hi(), &c);
        if (!d) return {};
        std::vector<t_Dot> v(d, d + c.dotCount);
        std::free(d);
        return v;
    }
    t_XoPic* render()
    {
        t_XoPic* p = DottRenderVideo(call.hi());
        if (p) made.push_back(p);
        return p;
    }
    carried::Effect fx;
    carried::Call call;
    std::vector<TwGeo*> shapes;
    std::vector<t_XoPic*> made;
};

t_PathSegment line(double x0, double y0, double x1, double y1)
{
    return {float(y0), float(y1), float(x0), float(x1), 0, 0, 0, 0};
}

} // namespace

TEST_F(Dott, CountsOfThePlacementModes)
{
    // Spacing 0.1 of a 500-pixel picture: a step of 50.
    setI(DOTT_MODE, 2);
    setF(DOTT_SPACING, 0.1);
    EXPECT_EQ(order({line(0, 0, 100, 0)}, 500).size(), 2u);
    EXPECT_EQ(order({line(0, 0, 101, 0)}, 500).size(), 3u);
    setF(DOTT_SPACING, 0.0); // no spacing, no dots
    EXPECT_EQ(order({line(0, 0, 101, 0)}, 500).size(), 0u);
    // Mode 0: (P + 1) per segment, P at most 100; mode 1: the count, none when negative.
    setI(DOTT_MODE, 0);
    EXPECT_EQ(order({line(0, 0, 10, 0), line(10, 0, 10, 10)}, 80).size(), 8u); // P = 3 from Init
    setI(DOTT_PER_SEGMENT, 500);
    EXPECT_EQ(order({line(0, 0, 10, 0), line(10, 0, 10, 10)}, 80).size(), 202u);
    setI(DOTT_PER_SEGMENT, 0);
    const auto ends = order({line(0, 0, 10, 0), line(10, 0, 10, 10)}, 80);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_NEAR(ends[0].direction, M_PI / 2, 1e-6); // towards the segment's end
    EXPECT_NEAR(ends[1].direction, M_PI, 1e-6);
    setI(DOTT_MODE, 1);
    setI(DOTT_COUNT, 4);
    const auto four = order({line(0, 0, 100, 0)}, 80);
    ASSERT_EQ(four.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(four[i].x, 25 * i, 0.01);
        EXPECT_NEAR(four[i].fraction, 0.25 * i, 1e-6);
    }
    setI(DOTT_COUNT, -7);
    EXPECT_EQ(order({line(0, 0, 100, 0)}, 80).size(), 0u);
    setI(DOTT_MODE, 3);
    EXPECT_TRUE(order({line(0, 0, 100, 0)}, 80).empty());
}

TEST_F(Dott, TimeOffsetsRotationAndPasteOrder)
{
    // Key mode 0, speed 1, keys 0 to 2: a dot halfway gets 1.0 s.
    setI(DOTT_MODE, 1);
    setI(DOTT_COUNT, 4);
    setF(DOTT_KEY_START, 0.0);
    setF(DOTT_KEY_END, 2.0);
    auto dots = order({line(0, 0, 100, 0)}, 80);
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_NEAR(dots[2].timeOffset, 1.0, 1e-6);
    // Rotation mode 1: one direction for all; mode 0 adds it to the path's.
    setF(DOTT_ROTATION, 0.5);
    setI(DOTT_ROTATION_MODE, 1);
    for (const t_Dot& d : order({line(0, 0, 50, 0), line(50, 0, 50, 50)}, 80)) EXPECT_FLOAT_EQ(d.direction, 0.5f);
    setI(DOTT_ROTATION_MODE, 0);
    dots = order({line(0, 0, 100, 0)}, 80);
    EXPECT_NEAR(dots[1].direction, M_PI / 2 + 0.5, 1e-5);
    // Mode 0's segment-start dots keep the path's direction.
    setI(DOTT_MODE, 0);
    setI(DOTT_ROTATION_MODE, 1);
    dots = order({line(0, 0, 100, 0)}, 80);
    EXPECT_NEAR(dots[0].direction, M_PI / 2, 1e-6);
    EXPECT_FLOAT_EQ(dots[1].direction, 0.5f);

    // The render pastes the dot input once per distinct offset, in ascending order.
    setI(DOTT_MODE, 1);
    setI(DOTT_COUNT, 8);
    setF(DOTT_KEY_END, -2.0); // later dots earlier
    path({{10, 30}, {70, 30}});
    t_XoPic* dot = carried::noise(8, 8, 0, 0, 3, true);
    made.push_back(dot);
    const intptr_t h = call.input(DOTT_DOT, dot);
    call.at(1.0);
    ASSERT_NE(render(), nullptr) << call.error();
    const auto asked = call.renders(h);
    ASSERT_EQ(asked.size(), 8u);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_LT(asked[i - 1], asked[i]);
    EXPECT_NEAR(asked.back(), 1.0, 1e-6); // the first dot, offset 0
}

TEST_F(Dott, GeneratedDotBackgroundAndBounds)
{
    // A background of 720 pixels: a dot of 72 (at size 1, about 71 pixels of ink across).
    t_XoPic* bg = carried::noise(720, 40, 0, 0, 9, true);
    made.push_back(bg);
    call.input(DOTT_BACKGROUND, bg);
    setI(DOTT_MODE, 1);
    setI(DOTT_COUNT, 1);
    setF(DOTT_SIZE, 1.0);
    path({{360, 20}, {700, 20}});
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr) << call.error();
    int across = 0;
    for (int x = 0; x < 720; ++x) across += out->pix32[20 * 720 + x].a > 0;
    EXPECT_GE(across, 68);
    EXPECT_LE(across, 72);
    EXPECT_EQ(out->pix32[5 * 720 + 100].a, 0); // the background's alpha is cleared
    EXPECT_EQ(out->pix32[5 * 720 + 100].g, bg->pix32[5 * 720 + 100].g);
    // A negative size pastes nothing.
    setF(DOTT_SIZE, -1.0);
    out = render();
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 720 * 40; ++i) ASSERT_EQ(out->pix32[i].a, 0);

    // A stale make-data word, and no slot 76 at all: both start afresh.
    setF(DOTT_SIZE, 1.0);
    call.table()->umpMakeDataGet = [](t_XoHostInfo*) { return uintptr_t(0xDEADBEEF); };
    ASSERT_NE(render(), nullptr);
    call.table()->umpMakeDataGet = nullptr;
    ASSERT_NE(render(), nullptr);
    // A store walk that yields more segments than the counting walk: the rest is dropped.
    static int walks;
    walks = 0;
    call.table()->myGeoCurvesGet = [](t_XoHostInfo*, TwGeo*, double, int, void* user, XoCurveCallback cb) {
        double s[2] = {10, 20}, e[2] = {90, 20}, z[2] = {0, 0};
        for (int i = 0; i < (walks++ == 0 ? 1 : 5); ++i) cb(user, s, e, z, z);
        return 1;
    };
    ASSERT_NE(render(), nullptr);
    // Placement mode 3 fails with the allocation text; no shape fails without one.
    setI(DOTT_MODE, 3);
    call.call->setError("");
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(call.error(), "Memory allocation error");
    call.shape(DOTT_SHAPE, nullptr);
    call.call->setError("");
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(call.error(), "");
}

TEST(DottSmall, TwentyPixelFrameDotIsThreeWide)
{
    struct Small : Dott {
        Small() : Dott(20, 20) {}
        void TestBody() override {}
    } t;
    t.setI(DOTT_MODE, 1);
    t.setI(DOTT_COUNT, 1);
    t.setF(DOTT_SIZE, 1.0);
    t.path({{10.5, 10.5}, {19, 10.5}});
    t_XoPic* out = t.render();
    ASSERT_NE(out, nullptr);
    int ink = 0;
    for (int i = 0; i < 400; ++i) ink += out->pix32[i].a > 0;
    EXPECT_GE(ink, 1);
    EXPECT_LE(ink, 9);
}
