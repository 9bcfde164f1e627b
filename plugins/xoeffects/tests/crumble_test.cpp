// Crumble on the real host: the particle counts and their bounds, the foreground kept in place,
// particles that leave, repeatable frames, and the zero durations, lengths and rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"

namespace {

constexpr int W = 32, H = 24;

struct Crumble : ::testing::Test {
    Crumble()
        : fx({{DF_INPUT, &CRUMBLE_BACKGROUND},
              {DF_INPUT, &CRUMBLE_FOREGROUND},
              {DF_INPUT, &CRUMBLE_MATTE},
              {DF_KEYFLOAT, &CRUMBLE_DURATION},
              {DF_LONG, &CRUMBLE_PARTICLES},
              {DF_LONG, &CRUMBLE_BURST_MODE},
              {DF_KEYFLOAT, &CRUMBLE_BURST_DIRECTION},
              {DF_KEYFLOAT, &CRUMBLE_BURST_SPEED},
              {DF_KEYFLOAT, &CRUMBLE_RANDOMNESS},
              {DF_LONG, &CRUMBLE_DRIFT_MODE},
              {DF_KEYFLOAT, &CRUMBLE_DRIFT_DIRECTION},
              {DF_KEYFLOAT, &CRUMBLE_DRIFT_STRENGTH},
              {DF_KEYFLOAT, &CRUMBLE_FRICTION},
              {DF_LONG, &CRUMBLE_FADE_MODE},
              {DF_LONG, &CRUMBLE_ORDER},
              {DF_GEOMETRY, &CRUMBLE_CENTRE}},
             &CrumbleInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        bg = carried::noise(W, H, 0, 0, 1, true);
        fg = carried::noise(W, H, 0, 0, 2, true);
        matte = carried::noise(W, H, 0, 0, 3);
        call.input(CRUMBLE_BACKGROUND, bg);
        call.input(CRUMBLE_FOREGROUND, fg);
        call.input(CRUMBLE_MATTE, matte);
        setF(CRUMBLE_DRIFT_STRENGTH, 0.0);
        call.at(1.0, 0.0, 2.0);
    }
    ~Crumble() override
    {
        for (t_XoPic* p : {bg, fg, matte}) XoPicDelete(p);
    }
    void setI(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    std::vector<uint8_t> frame()
    {
        t_XoPic* p = CrumbleRenderVideo(call.hi());
        EXPECT_NE(p, nullptr) << call.error();
        if (!p) return {};
        const auto* b = reinterpret_cast<const uint8_t*>(p->pix32);
        std::vector<uint8_t> v(b, b + size_t(p->width) * p->height * 4);
        XoPicDelete(p);
        return v;
    }
    carried::Effect fx;
    carried::Call call;
    t_XoPic *bg, *fg, *matte;
};

} // namespace

TEST(CrumbleCounts, TableAndBounds)
{
    struct Case {
        int order, perPixel;
        double duration, length;
        int n;
        double span;
    } cases[] = {
        {0, 100, 1.0, 2.0, 63, 0.5}, {0, -5, 1.0, 2.0, 63, 0.5},  {3, 10, 1.0, 4.0, 11, 0.25},
        {1, 62, 0.5, 2.0, 126, 1.0}, {1, 62, 0.1, 2.0, 259, 1.0}, {1, 62, 0.0, 2.0, 259, 1.0},
        {1, 0, 4.0, 2.0, 1, 1.0},    {2, 5, 1.0, 0.0, 6, 1.0},    {2, 5, 0.0, 2.0, 6, 0.0},
    };
    for (const Case& c : cases) {
        double span = -1;
        EXPECT_EQ(CrumbleCount(c.order, c.perPixel, c.duration, c.length, &span), c.n) << c.order << " " << c.perPixel;
        EXPECT_DOUBLE_EQ(span, c.span) << c.order << " " << c.perPixel;
    }
}

TEST_F(Crumble, CountsReachTheRender)
{
    setI(CRUMBLE_PARTICLES, 62);
    const auto most = frame();
    setI(CRUMBLE_PARTICLES, 100);
    EXPECT_EQ(frame(), most);
    setI(CRUMBLE_PARTICLES, -5);
    EXPECT_EQ(frame(), most);
    setI(CRUMBLE_PARTICLES, 61);
    EXPECT_NE(frame(), most);
    // The same frame twice.
    EXPECT_EQ(frame(), frame());
}

TEST_F(Crumble, ForegroundInPlaceAndParticlesThatLeave)
{
    // Position 0, order 2: nothing has started; the foreground lies over the background at the
    // matte's weight.
    setI(CRUMBLE_ORDER, 2);
    call.at(0.0, 0.0, 2.0);
    auto out = frame();
    for (int i = 0; i < W * H; ++i) {
        const int w = matte->pix32[i].a * 4096 / 255;
        ASSERT_EQ(out[4 * i + 1], (bg->pix32[i].g * (4096 - w) + fg->pix32[i].g * w) >> 12) << i;
    }
    // Past the start span with a strong burst: every particle has left, the background stays.
    setF(CRUMBLE_DURATION, 0.5);
    setF(CRUMBLE_BURST_SPEED, 10.0);
    call.at(1.5, 0.0, 2.0);
    out = frame();
    EXPECT_EQ(std::memcmp(out.data(), bg->pix32, out.size()), 0);
    // A matte of alpha 0 keeps nothing and draws nothing.
    for (int i = 0; i < W * H; ++i) matte->pix32[i].a = 0;
    setF(CRUMBLE_BURST_SPEED, 0.0);
    for (double t : {0.0, 0.2, 1.9}) {
        call.at(t, 0.0, 2.0);
        out = frame();
        EXPECT_EQ(std::memcmp(out.data(), bg->pix32, out.size()), 0) << t;
    }
}

TEST_F(Crumble, ZeroDurationLengthRateAndCentredBurst)
{
    setF(CRUMBLE_BURST_SPEED, 0.5);
    setF(CRUMBLE_DRIFT_STRENGTH, 0.3);
    setI(CRUMBLE_BURST_MODE, 1);
    setI(CRUMBLE_DRIFT_MODE, 1);
    // A centre on a matte pixel: that pixel's burst has no direction.
    TwGeo* c = carried::polygon({{15, 11}, {15, 13}, {17, 13}, {17, 11}}, W);
    call.shape(CRUMBLE_CENTRE, c);
    for (int order : {0, 1, 2}) {
        setI(CRUMBLE_ORDER, order);
        for (int fade : {0, 1, 2}) {
            setI(CRUMBLE_FADE_MODE, fade);
            setF(CRUMBLE_DURATION, 0.0);
            EXPECT_FALSE(frame().empty());
            setF(CRUMBLE_DURATION, 1.0);
            call.at(0.0, 3.0, 3.0); // a clip of no length
            EXPECT_FALSE(frame().empty());
            call.at(1.0, 0.0, 2.0);
            call.hi()->timebase = 0; // no rate
            EXPECT_FALSE(frame().empty());
            call.hi()->timebase = 25;
        }
    }
    call.shape(CRUMBLE_CENTRE, nullptr);
    carried::drop(c);
    // An input that does not render loses the frame; a missing one is only missing.
    call.table()->myParamInputSet(call.hi(), CRUMBLE_MATTE, 0, 0);
    EXPECT_FALSE(frame().empty());
    call.input(CRUMBLE_MATTE, static_cast<t_XoPic*>(nullptr));
    EXPECT_EQ(CrumbleRenderVideo(call.hi()), nullptr);
}
