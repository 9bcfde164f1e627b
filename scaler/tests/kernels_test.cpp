// The kernel harness: every SIMD kernel (colour conversions and the scaler's four-byte
// kernels) against its plain form on random and extreme data, bit for bit; the portable
// colour forms within +-1, and the known values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "colourconv.h"
#include "cpufeatures.h"
#include "scalerkernels.h"

namespace {

enum class Fill { Random, Zero, Full, Alternating, StudioRandom };

std::vector<uint8_t> makeSource(Fill f, size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < bytes; ++i) {
        switch (f) {
        case Fill::Random: v[i] = uint8_t(rng()); break;
        case Fill::Zero: v[i] = 0; break;
        case Fill::Full: v[i] = 255; break;
        case Fill::Alternating: v[i] = ((i / 4) & 1) ? 255 : 0; break;
        case Fill::StudioRandom: v[i] = uint8_t(16 + rng() % 220); break;
        }
    }
    return v;
}

const char* fillName(Fill f)
{
    switch (f) {
    case Fill::Random: return "random";
    case Fill::Zero: return "zero";
    case Fill::Full: return "255";
    case Fill::Alternating: return "alternating";
    default: return "studio";
    }
}

// Runs fn over count pixels with guard bytes around the destination.
std::vector<uint8_t> runLine(ScalerLineFn fn, const ColourConvInfo& info, const std::vector<uint8_t>& src,
                             int count)
{
    std::vector<uint8_t> dst(size_t(count) * info.dstBytes + 64, 0xA5);
    std::vector<uint8_t> in(src.begin(), src.begin() + size_t(count) * info.srcBytes);
    fn(0, dst.data() + 32, in.data(), count);
    return dst;
}

TEST(ColourConv, SimdMatchesPlainBitForBit)
{
    const Fill fills[] = {Fill::Random, Fill::Zero, Fill::Full, Fill::Alternating, Fill::StudioRandom};
    const int counts[] = {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 64, 333, 1024};
    for (const ColourConvInfo& info : colourConvInfo) {
        for (Fill f : fills) {
            auto src = makeSource(f, size_t(1024) * info.srcBytes, 1234 + unsigned(info.srcBytes));
            for (int n : counts) {
                auto a = runLine(info.plain, info, src, n);
                auto b = runLine(info.simd, info, src, n);
                ASSERT_EQ(a, b) << info.name << " " << fillName(f) << " count " << n;
                // Guards untouched: nothing written beyond the count.
                for (int g = 0; g < 32; ++g) {
                    ASSERT_EQ(b[g], 0xA5) << info.name;
                    ASSERT_EQ(b[32 + size_t(n) * info.dstBytes + g], 0xA5) << info.name << " count " << n;
                }
            }
        }
    }
}

TEST(ColourConv, TailPixelsMatchFullBlock)
{
    // A count of 1..step-1 gives the same values as the same pixels inside a full block
    // (pairs only for the 4:2:2 layouts, whose odd last pixel has no partner).
    for (const ColourConvInfo& info : colourConvInfo) {
        auto src = makeSource(Fill::Random, size_t(64) * info.srcBytes, 99);
        for (ScalerLineFn fn : {info.plain, info.simd, info.portable}) {
            auto full = runLine(fn, info, src, 32);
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

std::vector<uint8_t> vuyaOf(ScalerLineFn fn, Bgr c)
{
    uint8_t in[4] = {c.b, c.g, c.r, 77}, out[4] = {};
    fn(0, out, in, 1);
    return {out[0], out[1], out[2], out[3]};
}

TEST(ColourConv, KnownValuesRgbToYuv)
{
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
        if (c.c.b == c.c.g && c.c.g == c.c.r) {
            EXPECT_EQ(p[1], 128) << c.name;
            EXPECT_EQ(p[0], 128) << c.name;
        }
        EXPECT_NEAR(p[2], c.y, 1) << c.name;
    }
}

TEST(ColourConv, RedGreenPairIn422)
{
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
    struct Case {
        int y, u, v, r, g, b;
    } cases[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
                 {10, 128, 128, 0, 0, 0}, {255, 255, 128, 255, 229, 255}};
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
    EXPECT_EQ(vuya[0], 200);
    EXPECT_EQ(vuya[1], 100);
    EXPECT_EQ(vuya[2], 50);
    EXPECT_EQ(vuya[6], 60);
    uint8_t back[4] = {};
    YUYV_from_VUYA_mmx(0, back, vuya, 2);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(yuyv, yuyv + 4));
}

// Exactly rounded BT.601 studio-range conversion.
void exactYuv(int r, int g, int b, double& y, double& u, double& v)
{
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
            ASSERT_NEAR(a[4 * i + c], b[4 * i + c], 1) << "pixel " << i << " channel " << c;
            ASSERT_NEAR(a[4 * i + c], e[c], 1) << "pixel " << i << " channel " << c;
        }
    }
}

} // namespace

namespace {

// The SSE2 four-byte kernels against their plain forms on random and extreme lines.
TEST(Kernels, SimdMatchesPlainBitForBit)
{
    const ScalerKernels plain = ScalerKernels::forFeatures(0);
    const ScalerKernels simd = ScalerKernels::forFeatures(0x2000 | 0x20);
    ASSERT_EQ(plain.filterXXXA, line_filter_XXXA_plain);
    ASSERT_NE(simd.filterXXXA, plain.filterXXXA);
    for (int f : {0, 1, 2, 3}) {
        for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 31, 64, 333}) {
            std::vector<uint8_t> src = makeSource(Fill::Random, size_t(n) * 4 + 8, uint32_t(n * 7 + f));
            for (size_t i = 0; i < src.size(); ++i) {
                if (f == 1) src[i] = 0;
                if (f == 2) src[i] = 255;
                if (f == 3) src[i] = ((i / 4) & 1) ? 255 : 0;
            }
            std::vector<uint8_t> a(src.size(), 0x11), b(src.size(), 0x11);
            plain.filterXXXA(a.data(), src.data(), n);
            simd.filterXXXA(b.data(), src.data(), n);
            ASSERT_EQ(a, b) << "line_filter_XXXA fill " << f << " n " << n;
            a = src, b = src;
            plain.halveXXXA(a.data(), n);
            simd.halveXXXA(b.data(), n);
            ASSERT_EQ(a, b) << "decimate_x2_line_XXXA fill " << f << " n " << n;
            if (n < 2) continue;
            std::mt19937 rng{uint32_t(n)};
            std::vector<ScaleEntry> t(size_t(n) + 3);
            for (size_t i = 0; i < t.size(); ++i) {
                t[i].index = uint16_t(rng() % uint32_t(n - 1));
                t[i].weight = uint16_t(i % 3 == 0 ? 65535 : i % 3 == 1 ? 0 : rng());
            }
            const int count = int(t.size());
            std::vector<uint8_t> oa(size_t(count) * 4 + 4, 0x22), ob(oa.size(), 0x22);
            plain.iLineXXXA(t.data(), count, src.data(), oa.data(), nullptr);
            simd.iLineXXXA(t.data(), count, src.data(), ob.data(), nullptr);
            ASSERT_EQ(oa, ob) << "I_RescaleLine_XXXA_XXXA fill " << f << " n " << n;
            std::vector<uint8_t> other = makeSource(Fill::Random, src.size(), uint32_t(n + 99));
            for (int w : {0, 1, 32767, 32768, 65535, int(rng() & 0xffff)}) {
                std::vector<uint8_t> ra(src.size(), 0x33), rb(src.size(), 0x33);
                plain.blendRows(ra.data(), src.data(), other.data(), n * 4 + 3, w);
                simd.blendRows(rb.data(), src.data(), other.data(), n * 4 + 3, w);
                ASSERT_EQ(ra, rb) << "row blend fill " << f << " n " << n << " weight " << w;
                simd.blendRows(rb.data(), other.data(), src.data(), n * 4 + 3, w);
                plain.blendRows(ra.data(), other.data(), src.data(), n * 4 + 3, w);
                ASSERT_EQ(ra, rb) << "row blend (swapped) fill " << f << " n " << n << " weight " << w;
            }
        }
    }
}

} // namespace
