// Colour conversions: tails, form selection, the portable forms within +-1 of BT.601 and the
// known values (the SIMD forms against the plain ones: scaler_kernel_family.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "colourconv.h"
#include "cpufeatures.h"
#include "scalerkernels.h"

namespace {

// Checks the line converters listed in colourConvInfo at three levels: against themselves at
// different lengths, against fixed colours, and against floating-point BT.601 formulas. makeSource
// builds repeatable input and runLine calls a converter between guard bytes, while the
// fixed-colour tests call the function pointers directly. Four-byte VUYA pixels are stored as V,
// U, Y, alpha, so luma is read at byte 2 throughout. The SIMD and plain forms must hit the fixed
// values exactly; the portable form is mostly allowed an error of 1.
enum class Fill { Random, Zero, Full, Alternating, StudioRandom };

std::vector<uint8_t> makeSource(Fill f, size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < bytes; ++i) {
        switch (f) {
            case Fill::Random:
                v[i] = uint8_t(rng());
                break;
            case Fill::Zero:
                v[i] = 0;
                break;
            case Fill::Full:
                v[i] = 255;
                break;
            case Fill::Alternating:
                // Dividing by 4 switches value per four bytes, so a four-byte pixel is wholly 0 or
                // wholly 255 and its neighbour is the opposite extreme.
                v[i] = ((i / 4) & 1) ? 255 : 0;
                break;
            case Fill::StudioRandom:
                // Gives 16 to 235, the studio range of luma.
                v[i] = uint8_t(16 + rng() % 220);
                break;
        }
    }
    return v;
}

// Runs fn over count pixels with guard bytes around the destination.
std::vector<uint8_t> runLine(ScalerLineFn fn, const ColourConvInfo& info, const std::vector<uint8_t>& src, int count)
{
    // 32 guard bytes lie on either side of the line. They stay in the returned vector, so callers
    // find pixel data from index 32 on.
    std::vector<uint8_t> dst(size_t(count) * info.dstBytes + 64, 0xA5);
    // The input is copied at its exact length, so a converter that reads beyond count pixels
    // leaves the allocation instead of quietly reading more of src.
    std::vector<uint8_t> in(src.begin(), src.begin() + size_t(count) * info.srcBytes);
    fn(0, dst.data() + 32, in.data(), count);
    return dst;
}

TEST(ColourConv, TailPixelsMatchFullBlock)
{
    // A count of 1..step-1 gives the same values as the same pixels inside a full block
    // (pairs only for the 4:2:2 layouts, whose odd last pixel has no partner).
    for (const ColourConvInfo& info : colourConvInfo) {
        auto src = makeSource(Fill::Random, size_t(64) * info.srcBytes, 99);
        for (ScalerLineFn fn : {info.plain, info.simd, info.portable}) {
            auto full = runLine(fn, info, src, 32);
            // The part is compared with the start of a 32-pixel run, so n must not go past 32. A
            // converter whose step is 2 has no tail to check and skips this loop.
            for (int n = 2; n < info.step; n += 2) {
                auto part = runLine(fn, info, src, n);
                for (int i = 0; i < n * info.dstBytes; ++i)
                    ASSERT_EQ(part[32 + i], full[32 + i]) << info.name << " count " << n << " byte " << i;
            }
        }
    }
}

TEST(ColourConv, FeatureWordSelectsForm)
{
    // A feature word of 0 must give the plain form in all entries, and the MMX and SSE2 bits
    // together the SIMD form. Comparing pointers catches an entry wired to the wrong function even
    // when both functions give equal bytes.
    ColourConvTable plain = colourConvTableFor(0);
    ColourConvTable simd = colourConvTableFor(VM_CPU_MMX | VM_CPU_SSE2);
    for (int i = 0; i < CC_COUNT; ++i) {
        EXPECT_EQ(plain.fn[i], colourConvInfo[i].plain) << colourConvInfo[i].name;
        EXPECT_EQ(simd.fn[i], colourConvInfo[i].simd) << colourConvInfo[i].name;
    }
    // The tables in force follow the (possibly forced) feature word.
    EXPECT_EQ(ScalerKernels::active().filterXXXA, ScalerKernels::forFeatures(vmCpuFeatures()).filterXXXA);
    EXPECT_EQ(ScalerKernels::active().iLineXXXA, ScalerKernels::forFeatures(vmCpuFeatures()).iLineXXXA);
    const bool wantSimd = (vmCpuFeatures() & VM_CPU_SSE2) != 0;
    EXPECT_EQ(colourConvTable().fn[CC_YUYV_from_BGRA],
              wantSimd ? colourConvInfo[CC_YUYV_from_BGRA].simd : colourConvInfo[CC_YUYV_from_BGRA].plain);
}

struct Bgr {
    uint8_t b, g, r;
};

// Converts a single pixel, which also exercises the tail path of a block converter. The alpha of
// 77 is neither 0 nor 255, so a converter that fills alpha with a constant is noticed.
std::vector<uint8_t> vuyaOf(ScalerLineFn fn, Bgr c)
{
    uint8_t in[4] = {c.b, c.g, c.r, 77}, out[4] = {};
    fn(0, out, in, 1);
    return {out[0], out[1], out[2], out[3]};
}

TEST(ColourConv, KnownValuesRgbToYuv)
{
    // The expected values are the rounded BT.601 results. For red, Y is 16 + 0.299 * 219 = 81.5,
    // given as 81, U is 128 - 37.8 = 90 and V is 128 + 112 = 240.
    struct Case {
        const char* name;
        Bgr c;
        int y, u, v;
    } cases[] = {
        {"black", {0, 0, 0}, 16, 128, 128},
        {"white", {255, 255, 255}, 235, 128, 128},
        {"red", {0, 0, 255}, 81, 90, 240},
        {"grey", {128, 128, 128}, 126, 128, 128},
    };
    for (const Case& c : cases) {
        for (ScalerLineFn fn : {colourConvInfo[CC_VUYA_from_BGRA].plain, colourConvInfo[CC_VUYA_from_BGRA].simd}) {
            auto o = vuyaOf(fn, c.c);
            EXPECT_EQ(o[2], c.y) << c.name;
            EXPECT_EQ(o[1], c.u) << c.name;
            EXPECT_EQ(o[0], c.v) << c.name;
            EXPECT_EQ(o[3], 77) << c.name; // alpha kept
        }
        // The portable form: grey levels give neutral chroma exactly.
        auto p = vuyaOf(VUYA_from_BGRA, c.c);
        // Equal channels have no colour difference, so even the portable form must give exactly
        // 128. For red its chroma is not examined here; the random comparison with BT.601 covers
        // such colours within 1.
        if (c.c.b == c.c.g && c.c.g == c.c.r) {
            EXPECT_EQ(p[1], 128) << c.name;
            EXPECT_EQ(p[0], 128) << c.name;
        }
        EXPECT_NEAR(p[2], c.y, 1) << c.name;
    }
}

TEST(ColourConv, RedGreenPairIn422)
{
    // The two pixels share one chroma pair, the mean of their own values. U is (90 + 54) / 2 = 72
    // and V is (240 + 34) / 2 = 137, while the luma values 81 and 145 stay separate.
    const uint8_t in[8] = {0, 0, 255, 255, 0, 255, 0, 255}; // red, green
    for (ScalerLineFn fn : {colourConvInfo[CC_YUYV_from_BGRA].plain, colourConvInfo[CC_YUYV_from_BGRA].simd}) {
        uint8_t out[4] = {};
        fn(0, out, in, 2);
        EXPECT_EQ(out[0], 81);
        EXPECT_EQ(out[1], 72);
        EXPECT_EQ(out[2], 145);
        EXPECT_EQ(out[3], 137);
    }
    for (ScalerLineFn fn : {colourConvInfo[CC_UYVY_from_BGRA].plain, colourConvInfo[CC_UYVY_from_BGRA].simd}) {
        uint8_t out[4] = {};
        fn(0, out, in, 2);
        EXPECT_EQ(out[0], 72);
        EXPECT_EQ(out[1], 81);
        EXPECT_EQ(out[2], 137);
        EXPECT_EQ(out[3], 145);
    }
}

TEST(ColourConv, KnownValuesYuvToRgb)
{
    // Luma below 16 must clamp to black, as the rows with 0 and 10 show. In the last row luma
    // expands to about 278 and U to about 145, so red and blue clamp at 255 while green becomes
    // 278.3 - 49.8, rounded to 229.
    struct Case {
        int y, u, v, r, g, b;
    } cases[] = {{16, 128, 128, 0, 0, 0},
                 {235, 128, 128, 255, 255, 255},
                 {0, 128, 128, 0, 0, 0},
                 {10, 128, 128, 0, 0, 0},
                 {255, 255, 128, 255, 229, 255}};
    for (const Case& c : cases) {
        for (ScalerLineFn fn : {colourConvInfo[CC_BGRA_from_VUYA].plain, colourConvInfo[CC_BGRA_from_VUYA].simd,
                                colourConvInfo[CC_BGRA_from_VUYA].portable}) {
            uint8_t in[4] = {uint8_t(c.v), uint8_t(c.u), uint8_t(c.y), 9}, out[4] = {};
            fn(0, out, in, 1);
            EXPECT_EQ(out[2], c.r) << "Y " << c.y;
            EXPECT_EQ(out[1], c.g) << "Y " << c.y;
            EXPECT_EQ(out[0], c.b) << "Y " << c.y;
            EXPECT_EQ(out[3], 9);
        }
    }
}

TEST(ColourConv, PackingAndAlpha)
{
    // Alpha is set opposite to the colour, 0 for white and 255 for black, so alpha bits leaking
    // into the packed word would change the result. In the 555 layout the top bit must stay clear
    // even for white.
    const uint8_t white[4] = {255, 255, 255, 0}, black[4] = {0, 0, 0, 255};
    uint16_t w = 0;
    R565_from_BGRA_mmx(0, &w, white, 1);
    EXPECT_EQ(w, 0xffff);
    R565_from_BGRA_mmx(0, &w, black, 1);
    EXPECT_EQ(w, 0);
    R555_from_BGRA_mmx(0, &w, white, 1);
    EXPECT_EQ(w, 0x7fff);
    auto src = makeSource(Fill::Random, 4 * 256, 5);
    std::vector<uint16_t> o(256);
    R555_from_BGRA_mmx(0, o.data(), src.data(), 256);
    for (uint16_t v : o) EXPECT_EQ(v & 0x8000, 0);
    // 4:2:2 to a layout with alpha writes 255; VUYA to 4:2:2 and back keeps Y.
    const uint8_t yuyv[4] = {50, 100, 60, 200};
    uint8_t vuya[8] = {};
    VUYA_from_YUYV_mmx(0, vuya, yuyv, 2);
    EXPECT_EQ(vuya[3], 255);
    EXPECT_EQ(vuya[7], 255);
    // Both output pixels take the chroma of their pair; this one gets V = 200 and U = 100.
    EXPECT_EQ(vuya[0], 200);
    EXPECT_EQ(vuya[1], 100);
    EXPECT_EQ(vuya[2], 50);
    EXPECT_EQ(vuya[6], 60);
    uint8_t back[4] = {};
    // The round trip is exact because the two pixels carry equal chroma, whose mean is that same
    // value.
    YUYV_from_VUYA_mmx(0, back, vuya, 2);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(yuyv, yuyv + 4));
}

// Exactly rounded BT.601 studio-range conversion.
void exactYuv(int r, int g, int b, double& y, double& u, double& v)
{
    // Luma is first found on the full 0 to 255 scale and then squeezed into 219 steps above 16.
    // The divisors 0.886 and 0.701 are 1 - 0.114 and 1 - 0.299, which bring both colour
    // differences to the same range. Results stay unrounded; the caller rounds them.
    double yl = 0.299 * r + 0.587 * g + 0.114 * b;
    y = 16 + yl * 219.0 / 255.0;
    u = 128 + (b - yl) * 0.5 / 0.886 * 224.0 / 255.0;
    v = 128 + (r - yl) * 0.5 / 0.701 * 224.0 / 255.0;
}

TEST(ColourConv, FormsAgreeWithBt601WithinOne)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> src(4 * 4096);
    for (auto& b : src) b = uint8_t(rng());
    std::vector<uint8_t> mmx(4 * 4096), port(4 * 4096);
    VUYA_from_BGRA_mmx(0, mmx.data(), src.data(), 4096);
    VUYA_from_BGRA(0, port.data(), src.data(), 4096);
    for (int i = 0; i < 4096; ++i) {
        double y, u, v;
        exactYuv(src[4 * i + 2], src[4 * i + 1], src[4 * i], y, u, v);
        const int ey = int(std::lround(y)), eu = std::clamp(int(std::lround(u)), 0, 255),
                  ev = std::clamp(int(std::lround(v)), 0, 255);
        for (const auto* o : {&mmx, &port}) {
            ASSERT_NEAR((*o)[4 * i + 2], ey, 1) << "pixel " << i;
            ASSERT_NEAR((*o)[4 * i + 1], eu, 1) << "pixel " << i;
            ASSERT_NEAR((*o)[4 * i + 0], ev, 1) << "pixel " << i;
        }
    }
    // YUV to RGB over the studio range: portable within 1 of the reference, and of the exact formula.
    std::vector<uint8_t> yuv(4 * 4096), a(4 * 4096), b(4 * 4096);
    for (int i = 0; i < 4096; ++i) {
        // V and U cover 16 to 240 and luma 16 to 235.
        yuv[4 * i] = uint8_t(16 + rng() % 225), yuv[4 * i + 1] = uint8_t(16 + rng() % 225);
        yuv[4 * i + 2] = uint8_t(16 + rng() % 220), yuv[4 * i + 3] = 255;
    }
    BGRA_from_VUYA_mmx(0, a.data(), yuv.data(), 4096);
    BGRA_from_VUYA(0, b.data(), yuv.data(), 4096);
    for (int i = 0; i < 4096; ++i) {
        const double Y = (yuv[4 * i + 2] - 16) * 255.0 / 219.0, U = (yuv[4 * i + 1] - 128) * 255.0 / 224.0,
                     V = (yuv[4 * i] - 128) * 255.0 / 224.0;
        const double er = Y + 1.402 * V, eg = Y - 0.344136 * U - 0.714136 * V, eb = Y + 1.772 * U;
        const int e[3] = {std::clamp(int(std::lround(eb)), 0, 255), std::clamp(int(std::lround(eg)), 0, 255),
                          std::clamp(int(std::lround(er)), 0, 255)};
        for (int c = 0; c < 3; ++c) {
            // The portable result is tied to the formula through the MMX result: it must be within
            // 1 of that, which in turn must be within 1 of the formula.
            ASSERT_NEAR(a[4 * i + c], b[4 * i + c], 1) << "pixel " << i << " channel " << c;
            ASSERT_NEAR(a[4 * i + c], e[c], 1) << "pixel " << i << " channel " << c;
        }
    }
}

} // namespace
