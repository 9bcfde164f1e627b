// DistortByMask on the real host: amount 0 returns the source, the radial mode against a numpy
// bilinear sampler (map_coordinates of order 1 written out), the documented displacements, and
// the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"
#include "ffjudge.h"
#include "twvideoone.h"

namespace {

// Runs the effect on small BGRA frames through a host table whose render slot is replaced. Inputs
// are plain numbers: a test stores a frame in g_frames under a handle and sets that handle as the
// input, and renderVideo finds the frame when the effect asks for it. The fixture owns the source,
// the output and the optional mask, and clears the map when it ends. Results are compared with the
// source bytes, with an outside sampler, or with single pixels worked out by hand.
constexpr int W = 256, H = 128;

std::map<intptr_t, const TwVideoOne*> g_frames;

// Slot 103: the test frame of the input, copied into the container.
TwVideoOne* renderVideo(t_XoHostInfo*, VmTrack* track, TwVideoOne* into)
{
    auto it = g_frames.find(reinterpret_cast<intptr_t>(track));
    // An unknown handle fails the render. The test of the failure path uses this with 0x777, which
    // is never stored.
    if (it == g_frames.end() || !it->second) return nullptr;
    // Copied line by line, as the two frames may have different line lengths. The size comes from
    // the target, so the stored frame must be at least as large.
    for (uint32_t y = 0; y < into->height; ++y)
        std::memcpy(into->planeBuffer + size_t(y) * into->planeBytesPerLine,
                    it->second->planeBuffer + size_t(y) * it->second->planeBytesPerLine, size_t(into->width) * 4);
    return into;
}

// The caller owns the frame. The seed matters only to the random picture; the smooth one depends
// on position and channel alone. Its values stay within 8 to 248, so the conversion to a byte
// never wraps, and neighbours differ by at most about 6 across and 8.4 down, which keeps small
// sampling differences small.
TwVideoOne* frameOf(unsigned seed, bool smooth)
{
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, W, H);
    std::srand(seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = f->planeBuffer + size_t(y) * f->planeBytesPerLine + 4 * x;
            for (int c = 0; c < 4; ++c)
                p[c] = smooth ? uint8_t(128 + 120 * std::sin(0.05 * x + 0.07 * y + c)) : uint8_t(std::rand());
        }
    return f;
}

struct Distort : ::testing::Test {
    Distort()
        : fx({{DF_INPUT, &DBM_SOURCE},
              {DF_INPUT, &DBM_MASK},
              {DF_KEYFLOAT, &DBM_AMOUNT},
              {DF_LONG, &DBM_DISPLACEMENT},
              {DF_LONG, &DBM_MASK_MODE}},
             &DistortByMaskInit),
          call(fx, W, H),
          src(frameOf(1, false)),
          out(TwVideoOneCreate(TW_LAYOUT_BGRA, W, H))
    {
        // Filled here so that the failure test can compare the text the effect reports.
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        call.table()->myRenderVideoUMP = &renderVideo;
        g_frames[0x501] = src;
        call.table()->myParamInputSet(call.hi(), DBM_SOURCE, 0, 0x501);
    }
    ~Distort() override
    {
        for (TwVideoOne* f : {src, out, mask})
            if (f) TwVideoOneDelete(f);
        // The map is global and would otherwise keep pointers to the frames just deleted.
        g_frames.clear();
    }
    void setI(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    const uint8_t* px(const TwVideoOne* f, int x, int y)
    {
        return f->planeBuffer + size_t(y) * f->planeBytesPerLine + 4 * x;
    }
    // Compares the visible W * 4 bytes of each line and leaves out any padding. It always uses
    // src, even if a test has put another frame behind the input handle.
    bool sameAsSource()
    {
        for (int y = 0; y < H; ++y)
            if (std::memcmp(px(out, 0, y), px(src, 0, y), size_t(W) * 4) != 0) return false;
        return true;
    }
    // Must stay ahead of call: members are built in the order of declaration, and call is
    // constructed from fx.
    carried::Effect fx;
    carried::Call call;
    TwVideoOne *src, *out, *mask = nullptr;
};

} // namespace

TEST_F(Distort, AmountZeroReturnsTheSource)
{
    // The loop below never sets an amount and relies on this initial 0.
    EXPECT_EQ(call.table()->myParamFloatGet(call.hi(), DBM_AMOUNT, 0, 0.5), 0.0);
    for (int mode : {0, 1, 2, 5, 7})
        for (int maskMode : {0, 1, 5}) {
            setI(DBM_DISPLACEMENT, mode);
            setI(DBM_MASK_MODE, maskMode);
            ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
            EXPECT_TRUE(sameAsSource()) << mode << " " << maskMode;
        }
    // Mask mode 3 moves nothing whatever the amount.
    setF(DBM_AMOUNT, 0.3);
    setI(DBM_MASK_MODE, 3);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    EXPECT_TRUE(sameAsSource());
}

TEST_F(Distort, RadialModeMatchesTheNumpySampler)
{
    if (!carried::numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    TwVideoOne* smooth = frameOf(2, true);
    g_frames[0x501] = smooth;
    // Kept in the fixture's member, so the destructor frees it even if an ASSERT ends the test
    // early.
    mask = frameOf(3, true);
    g_frames[0x502] = mask;
    call.table()->myParamInputSet(call.hi(), DBM_MASK, 0, 0x502);
    setF(DBM_AMOUNT, 0.05);
    setI(DBM_DISPLACEMENT, 1);
    setI(DBM_MASK_MODE, 1);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    // The sampling points by the rule: v = m A / 255 away from the centre.
    std::vector<float> map(size_t(W) * H * 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The largest shift is 0.05 * 256 = 12.8 pixels; channel 3 of the mask scales it, so a
            // value of 51 gives 2.56.
            const double v = 0.05 * W * px(mask, x, y)[3] / 255;
            const double dx = x - W / 2.0, dy = y - H / 2.0, r = std::hypot(dx, dy);
            // At the centre, (128, 64), r is 0 and there is no direction: the point stays where it
            // is instead of dividing by zero.
            map[2 * (size_t(y) * W + x)] = float(r > 0 ? x + v * dx / r : x);
            map[2 * (size_t(y) * W + x) + 1] = float(r > 0 ? y + v * dy / r : y);
        }
    auto save = [&](const TwVideoOne* f, const char* name) {
        const std::string p = vmtest::tempPath(name);
        // Written as one block, which is a plain picture only while a line takes exactly W * 4
        // bytes.
        vmtest::writeFile(p, f->planeBuffer, size_t(W) * H * 4);
        return p;
    };
    const std::string pm = vmtest::tempPath("dbm_map.f32");
    vmtest::writeFile(pm, map.data(), map.size() * 4);
    // The size is passed as text and has to follow W and H if they change.
    const auto r = vmtest::run({"/usr/bin/python3", CARRIED_JUDGES, "sample", save(smooth, "dbm_src.raw"), "256", "128",
                                pm, save(out, "dbm_out.raw")});
    int maxdiff = -1, count = -1;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "maxdiff %d count %d", &maxdiff, &count), 2) << r.output;
    EXPECT_LE(maxdiff, 1);
    EXPECT_EQ(count, 0);
    // Not a member, so it is freed here. The map still holds its address, so no render may follow.
    TwVideoOneDelete(smooth);
}

TEST_F(Distort, DocumentedDisplacements)
{
    // An opaque source as its own mask: v = m in mask mode 1.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) const_cast<uint8_t*>(px(src, x, y))[3] = 255;
    setI(DBM_MASK_MODE, 1);
    setI(DBM_DISPLACEMENT, 1);
    // 10 / 256 is exact in binary, so the shift is exactly 10 pixels, the sampling point falls on
    // a pixel and the bytes can be compared without tolerance.
    setF(DBM_AMOUNT, 10.0 / W);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    EXPECT_EQ(std::memcmp(px(out, 228, 64), px(src, 238, 64), 4), 0); // 100 right of the centre: 10 further
    EXPECT_EQ(std::memcmp(px(out, 128, 64), px(src, 128, 64), 4), 0); // the centre stays
    // Diagonal by -0.5: column and row 0 in full; by -1.5: nothing from outside.
    setI(DBM_DISPLACEMENT, 7);
    setF(DBM_AMOUNT, -0.5 / W);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    EXPECT_EQ(std::memcmp(px(out, 0, 0), px(src, 0, 0), 4), 0);
    setF(DBM_AMOUNT, -1.5 / W);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    const uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(px(out, 0, 0), zero, 4), 0);
    // Absurd amounts sample outside: transparent black, no overflow.
    setF(DBM_AMOUNT, 1e300);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    EXPECT_EQ(std::memcmp(px(out, 5, 5), zero, 4), 0);
    // Without a source: all zero; a source that does not render, or no work copy: 0.
    call.table()->myParamInputSet(call.hi(), DBM_SOURCE, 0, 0);
    ASSERT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(std::memcmp(px(out, x, y), zero, 4), 0);
    call.table()->myParamInputSet(call.hi(), DBM_SOURCE, 0, 0x777);
    EXPECT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 0);
    call.table()->myTwVideoOneCopy = [](t_XoHostInfo*, TwVideoOne*, TwVideoOne*) -> TwVideoOne* { return nullptr; };
    EXPECT_EQ(DistortByMaskMakeVideoUMP(call.hi(), out), 0);
    // Both failures return 0; the text, the one set in the constructor, belongs to the failed
    // copy.
    EXPECT_EQ(call.error(), "Memory allocation error");
    // The probe.
    TwVideoOne offer{};
    offer.layoutId = TW_LAYOUT_BGR;
    // The first call refuses BGR but writes the layout it wants into the offer, so the same offer
    // is accepted the second time.
    EXPECT_EQ(DistortByMaskProbeVideoUMP(call.hi(), &offer), 0);
    EXPECT_EQ(offer.layoutId, TW_LAYOUT_BGRA);
    EXPECT_EQ(DistortByMaskProbeVideoUMP(call.hi(), &offer), 1);
}
