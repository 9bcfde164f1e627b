// Ramifier on the real host: one straight branch, the trunk fan, the branch counts of the modes
// (1 + 2 + 4 + 8), thin branches, premultiplied colour, the probe, and the guarded cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"
#include "twvideoone.h"

namespace {

constexpr int W = 160, H = 120;

struct Ramifier : ::testing::Test {
    Ramifier()
        : fx({{DF_GEOMETRY, &RAMI_ORIGIN},
              {DF_RGBCOLOR, &RAMI_ROOT_COLOUR},
              {DF_RGBCOLOR, &RAMI_TIP_COLOUR},
              {DF_KEYFLOAT, &RAMI_ANGLE},
              {DF_LONG, &RAMI_MODE},
              {DF_LONG, &RAMI_COUNT},
              {DF_KEYFLOAT, &RAMI_SPREAD},
              {DF_LONG, &RAMI_TRUNKS},
              {DF_KEYFLOAT, &RAMI_WIGGLE},
              {DF_KEYFLOAT, &RAMI_TIP},
              {DF_KEYFLOAT, &RAMI_ROOT},
              {DF_KEYFLOAT, &RAMI_LENGTH},
              {DF_KEYFLOAT, &RAMI_GROWTH}},
             &RamifierInit),
          call(fx, W, H),
          frame(TwVideoOneCreate(TW_LAYOUT_BGRA, W, H))
    {
    }
    ~Ramifier() override { TwVideoOneDelete(frame); }
    void setI(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    const uint8_t* px(int x, int y) const { return frame->planeBuffer + size_t(y) * frame->planeBytesPerLine + 4 * x; }
    int ink() const
    {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) n += px(x, y)[3] > 0;
        return n;
    }
    carried::Effect fx;
    carried::Call call;
    TwVideoOne* frame;
};

} // namespace

TEST_F(Ramifier, OneStraightBranchAndTheTrunkFan)
{
    // Growth 0.125: one level, the trunk only, straight down the rows from (W / 2, H / 4).
    setF(RAMI_GROWTH, 0.125);
    ASSERT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 1);
    EXPECT_EQ(RamifierBranchesDrawn(), 1);
    const double S = std::sqrt(double(W) * W + double(H) * H) * 0.25, L = 0.25 * S;
    for (int y = 30; y < 30 + int(L); ++y) EXPECT_GT(px(80, y)[3], 0) << y;
    EXPECT_EQ(px(80, 30 + int(L) + 12)[3], 0);
    EXPECT_EQ(px(40, 60)[3], 0);
    // The root is 1.25 pixels thick (0.2 x S / 8): peak 212; premultiplied, green 212 too.
    EXPECT_EQ(px(80, 31)[3], 212);
    EXPECT_EQ(px(80, 31)[1], 212);
    // Three trunks with spread 0.25 leave at -45, 0 and +45 degrees.
    setI(RAMI_TRUNKS, 3);
    ASSERT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 1);
    for (double a : {-M_PI / 4, 0.0, M_PI / 4})
        EXPECT_GT(px(int(80 + 0.8 * L * std::sin(a)), int(30 + 0.8 * L * std::cos(a)))[3], 0) << a;
    EXPECT_EQ(px(int(80 + 0.8 * L * std::sin(M_PI / 8)), int(30 + 0.8 * L * std::cos(M_PI / 8)))[3], 0);
    // Growth 0 still paints the first piece of each trunk; a negative trunk count none.
    setF(RAMI_GROWTH, 0.0);
    setI(RAMI_TRUNKS, 1);
    ASSERT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 1);
    EXPECT_GT(ink(), 0);
    EXPECT_LT(ink(), 60);
    setI(RAMI_TRUNKS, -3);
    ASSERT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 1);
    EXPECT_EQ(ink(), 0);
}

TEST_F(Ramifier, BranchCountsOfTheModes)
{
    struct Case {
        int count, mode;
        double growth;
        long branches;
    } cases[] = {
        {2, 0, 0.5, 1 + 2 + 4 + 8}, // four levels
        {2, 1, 1.0, 1 + 2 + 2},     // two, then single branches, then none
        {3, 2, 0.375, 1 + 3 + 12},  // one more child per level
        {1, 5, 0.5, 4},             // single branches of the fan modes: no division by zero
        {1, 6, 0.5, 4},
        {40, 0, 0.25, 1 + 16}, // branch counts past 16 count 16
    };
    for (const Case& c : cases) {
        setI(RAMI_COUNT, c.count);
        setI(RAMI_MODE, c.mode);
        setF(RAMI_GROWTH, c.growth);
        ASSERT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 1);
        EXPECT_EQ(RamifierBranchesDrawn(), c.branches) << c.count << " " << c.mode;
    }
    // A render break ends the growth with 0.
    call.table()->myRenderBreak = [](t_XoHostInfo*) { return 1; };
    setI(RAMI_COUNT, 2);
    setI(RAMI_MODE, 0);
    EXPECT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 0);
    call.table()->myRenderBreak = nullptr;
    // A huge wiggle still ends.
    setF(RAMI_WIGGLE, 50.0);
    EXPECT_EQ(RamifierMakeVideoUMP(call.hi(), frame), 1);
}

TEST_F(Ramifier, ThinBranchesAndTheProbe)
{
    // Thickness 0.75: peak 127, radius 1.5.
    std::memset(frame->planeBuffer, 0, size_t(H) * frame->planeBytesPerLine);
    const float values[12] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const t_BranchRandom cursor{12, values, 0};
    const t_BranchPoint a{50, 50, 0.75f}, b{52, 50, 0.75f};
    RamifierDrawBranch(frame, &a, &b, 1.0f, 0.0f, 1.0f, &cursor, _color_t{10, 20, 30, 0}, _color_t{10, 20, 30, 0});
    EXPECT_EQ(px(51, 50)[3], 127);
    EXPECT_EQ(px(51, 50)[2], 30); // a fresh pixel takes the colour exactly
    EXPECT_EQ(px(51, 52)[3], 0);
    // The probe wants whole BGRA frames.
    TwVideoOne offer{};
    offer.layoutId = TW_LAYOUT_BGRA64;
    offer.fields = 1;
    EXPECT_EQ(RamifierProbeVideoUMP(call.hi(), &offer), 0);
    EXPECT_EQ(offer.layoutId, TW_LAYOUT_BGRA);
    EXPECT_EQ(offer.fields, 0);
    EXPECT_EQ(RamifierProbeVideoUMP(call.hi(), &offer), 1);
}
