// Transforms: the SIMD group against the plain form bit for bit, the inverse transform's vectors
// and the forward transform's accuracy against a floating-point DCT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "cpufeatures.h"
#include "dv_internal.h"

using namespace dv;

namespace {

const Kernels& plainK() { return kernelsFor(0); }
const Kernels& simdK() { return kernelsFor(VM_CPU_MMX | VM_CPU_SSE2); }

// Coefficient blocks: random full-range, random small, and extremes that maximise intermediates.
std::vector<std::vector<int16_t>> coefficientCases() {
    std::mt19937 rng(1234);
    std::vector<std::vector<int16_t>> cases;
    for (int n = 0; n < 300; ++n) {
        std::vector<int16_t> c(64);
        int kind = n % 4;
        for (int i = 0; i < 64; ++i) {
            if (kind == 0) c[i] = int16_t(rng());
            else if (kind == 1) c[i] = int16_t(int(rng() % 4096) - 2048);
            else if (kind == 2) c[i] = (rng() & 1) ? 32767 : -32768;
            else c[i] = int16_t((rng() % 8 == 0) ? int(rng() % 512) - 256 : 0);
        }
        cases.push_back(c);
    }
    cases.push_back(std::vector<int16_t>(64, 32767));
    cases.push_back(std::vector<int16_t>(64, -32768));
    cases.push_back(std::vector<int16_t>(64, 0));
    return cases;
}

std::vector<std::vector<int16_t>> weightCases() {
    std::mt19937 rng(99);
    std::vector<std::vector<int16_t>> w;
    for (int p = 0; p < 4; ++p) {
        w.emplace_back(iWeight8x8HQ + 64 * p, iWeight8x8HQ + 64 * p + 64);
        w.emplace_back(iWeight2x4x8HQ + 64 * p, iWeight2x4x8HQ + 64 * p + 64);
    }
    for (int n = 0; n < 4; ++n) {
        std::vector<int16_t> r(64);
        for (auto& v : r) v = int16_t(rng());
        w.push_back(r);
    }
    w.push_back(std::vector<int16_t>(64, 32767));
    w.push_back(std::vector<int16_t>(64, -32768));
    return w;
}

} // namespace

TEST(DvKernels, SimdGroupIsSelectedByFeatureWord) {
    EXPECT_STREQ(kernelsFor(0).name, "plain");
    EXPECT_STREQ(kernelsFor(VM_CPU_MMX).name, "plain");
    EXPECT_STREQ(kernelsFor(VM_CPU_SSE2 | VM_CPU_MMX).name, "sse2");
}

TEST(DvKernels, InverseSimdMatchesPlainBitForBit) {
    auto coeffs = coefficientCases();
    auto weights = weightCases();
    int failures = 0;
    for (size_t ci = 0; ci < coeffs.size(); ++ci)
        for (size_t wi = 0; wi < weights.size(); wi += (ci % 3) + 1)
            for (int shift = -1; shift <= 4; ++shift)
                for (int mode = 0; mode < 2; ++mode) {
                    alignas(16) int16_t a[64], b[64];
                    std::memcpy(a, coeffs[ci].data(), 128);
                    std::memcpy(b, coeffs[ci].data(), 128);
                    uint8_t oa[64], ob[64];
                    plainK().idct(oa, a, weights[wi].data(), shift, mode);
                    simdK().idct(ob, b, weights[wi].data(), shift, mode);
                    if (std::memcmp(oa, ob, 64) != 0 || std::memcmp(a, b, 128) != 0) {
                        if (++failures < 5)
                            ADD_FAILURE() << "case " << ci << " weights " << wi << " shift " << shift << " mode " << mode;
                    }
                }
    EXPECT_EQ(failures, 0);
}

TEST(DvKernels, ReducedSimdMatchesPlainBitForBit) {
    auto coeffs = coefficientCases();
    auto weights = weightCases();
    for (int t = 0; t < 13; ++t) {
        weights.emplace_back(iWeight8x8_4x4 + 64 * t, iWeight8x8_4x4 + 64 * t + 64);
        weights.emplace_back(iWeight2x4x8_4x4 + 64 * t, iWeight2x4x8_4x4 + 64 * t + 64);
    }
    int failures = 0;
    for (size_t ci = 0; ci < coeffs.size(); ++ci)
        for (size_t wi = 0; wi < weights.size(); ++wi)
            for (int mode = 0; mode < 2; ++mode) {
                alignas(16) int16_t a[64], b[64];
                std::memcpy(a, coeffs[ci].data(), 128);
                std::memcpy(b, coeffs[ci].data(), 128);
                uint8_t oa[64], ob[64];
                std::memset(oa, 0x3C, 64);
                std::memset(ob, 0x3C, 64);
                if (mode) {
                    plainK().idct248_4x4(a, weights[wi].data(), oa);
                    simdK().idct248_4x4(b, weights[wi].data(), ob);
                } else {
                    plainK().idct88_4x4(a, weights[wi].data(), oa);
                    simdK().idct88_4x4(b, weights[wi].data(), ob);
                }
                if (std::memcmp(oa, ob, 64) != 0 && ++failures < 5)
                    ADD_FAILURE() << "case " << ci << " weights " << wi << " mode " << mode;
            }
    EXPECT_EQ(failures, 0);
}

TEST(DvKernels, ForwardSimdMatchesPlainBitForBit) {
    std::mt19937 rng(77);
    std::vector<std::vector<uint8_t>> blocks;
    for (int n = 0; n < 400; ++n) {
        std::vector<uint8_t> b(64);
        for (int i = 0; i < 64; ++i) {
            switch (n % 4) {
            case 0: b[i] = uint8_t(rng()); break;
            case 1: b[i] = ((i / 8 + i % 8) % 2) ? 255 : 0; break;            // checkerboard
            case 2: b[i] = (i / 8 % 2) ? 0 : 255; break;                       // field difference
            default: b[i] = (rng() & 1) ? 255 : 0; break;
            }
        }
        blocks.push_back(b);
    }
    blocks.push_back(std::vector<uint8_t>(64, 255));
    blocks.push_back(std::vector<uint8_t>(64, 0));
    for (size_t n = 0; n < blocks.size(); ++n) {
        alignas(32) int16_t a[64], b[64];
        plainK().fdct88(a, blocks[n].data(), fWeight8x8);
        simdK().fdct88(b, blocks[n].data(), fWeight8x8);
        EXPECT_EQ(0, std::memcmp(a, b, 128)) << "8-8 block " << n;
        plainK().fdct248(a, blocks[n].data(), fWeight2x4x8);
        simdK().fdct248(b, blocks[n].data(), fWeight2x4x8);
        EXPECT_EQ(0, std::memcmp(a, b, 128)) << "2-4-8 block " << n;
    }
}

class DvInverseVectors : public ::testing::TestWithParam<uint32_t> {
protected:
    const Kernels& k() const { return kernelsFor(GetParam()); }
};

TEST_P(DvInverseVectors, FlatBlocks) {
    struct Row {
        int16_t dc;
        uint8_t expect;
    } rows[] = {{0, 128}, {2040, 255}, {-2048, 0}, {8 * 10, 133}};
    for (const auto& r : rows)
        for (int mode = 0; mode < 2; ++mode)
            for (int shift = -1; shift <= 4; ++shift) {
                alignas(16) int16_t c[64] = {};
                c[0] = r.dc;
                uint8_t out[64];
                const int16_t* w = (mode ? iWeight2x4x8HQ : iWeight8x8HQ);
                k().idct(out, c, w, shift, mode);
                for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], r.expect) << "dc " << r.dc << " shift " << shift;
            }
}

TEST_P(DvInverseVectors, DcAdjustedInPlace) {
    alignas(16) int16_t c[64] = {};
    c[0] = 800;
    c[5] = 3;
    uint8_t out[64];
    k().idct(out, c, iWeight8x8HQ, 2, 0);
    EXPECT_EQ(c[0], 200);
    EXPECT_EQ(c[5], 3);
    c[0] = 800;
    k().idct(out, c, iWeight8x8HQ, 4, 0);
    EXPECT_EQ(c[0], 100);
    EXPECT_EQ(c[5], 6);
    c[0] = 800;
    k().idct(out, c, iWeight8x8HQ, -1, 0);
    EXPECT_EQ(c[0], 1600);
}

TEST_P(DvInverseVectors, SingleCoefficientShapes) {
    uint8_t out[64];
    alignas(16) int16_t c[64] = {};
    c[1] = 200; // u = 0, w = 1: varies down the rows only
    k().idct(out, c, iWeight8x8HQ, 0, 0);
    for (int r = 0; r < 8; ++r)
        for (int x = 1; x < 8; ++x) EXPECT_EQ(out[8 * r + x], out[8 * r]);
    EXPECT_NE(out[0], out[56]);
    std::memset(c, 0, sizeof c);
    c[8] = 200; // u = 1: varies across the columns only
    k().idct(out, c, iWeight8x8HQ, 0, 0);
    for (int r = 1; r < 8; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * r + x], out[x]);
    EXPECT_NE(out[0], out[7]);
    std::memset(c, 0, sizeof c);
    c[1] = 200; // 2-4-8 difference DC: even rows brighter, odd rows darker by the same amount
    k().idct(out, c, iWeight2x4x8HQ, 0, 1);
    int up = out[0] - 128, down = 128 - out[8];
    EXPECT_GT(up, 0);
    EXPECT_NEAR(up, down, 1);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * r + x], out[8 * (r % 2)]);
}

TEST_P(DvInverseVectors, ReducedTransforms) {
    for (int mode = 0; mode < 2; ++mode) {
        alignas(16) int16_t c[64] = {};
        uint8_t out[64];
        std::memset(out, 0xAB, 64);
        const int16_t* w = mode ? iWeight2x4x8_4x4 : iWeight8x8_4x4;
        if (mode) k().idct248_4x4(c, w, out);
        else k().idct88_4x4(c, w, out);
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * r + x], 128);
        for (int i = 32; i < 64; ++i) EXPECT_EQ(out[i], 0xAB);
        std::mt19937 rng(5);
        for (int i = 0; i < 64; ++i) c[i] = int16_t(int(rng() % 400) - 200);
        if (mode) k().idct248_4x4(c, w + 64 * 3, out);
        else k().idct88_4x4(c, w + 64 * 3, out);
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(out[8 * r + x], out[8 * r + 4 + x]);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, DvInverseVectors, ::testing::Values(0u, uint32_t(VM_CPU_MMX | VM_CPU_SSE2)));

// The 8-8 forward transform against the weighted orthonormal DCT-II: W(h,v) = w(h) w(v) / 2.
TEST(DvForwardAccuracy, EightByEightMatchesWeightedDct) {
    const double C4 = std::cos(M_PI / 4);
    double C[8];
    for (int k = 0; k < 8; ++k) C[k] = std::cos(k * M_PI / 16);
    double w[8] = {1, C4 / (4 * C[7] * C[2]), C4 / (2 * C[6]), 1 / (2 * C[5]), 7.0 / 8, C4 / C[3], C4 / C[2], C4 / C[1]};
    std::mt19937 rng(3);
    int worst = 0;
    for (int n = 0; n < 200; ++n) {
        uint8_t b[64];
        for (auto& v : b) v = (n % 2) ? uint8_t(rng()) : uint8_t(100 + rng() % 40);
        alignas(32) int16_t out[64];
        kernelsFor(0).fdct88(out, b, fWeight8x8);
        for (int h = 0; h < 8; ++h)
            for (int v = 0; v < 8; ++v) {
                if (h == 0 && v == 0) continue;
                double s = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        s += b[8 * y + x] * std::cos((2 * x + 1) * h * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                double ch = h ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                double ref = s * ch * cv / 4 * w[h] * w[v] / 2;
                int16_t o = out[8 * h + v];
                int ours = (o & 0x8000) ? -(o & 0x7FFF) : o;
                int diff = std::abs(ours - int(std::trunc(ref)));
                worst = std::max(worst, diff);
            }
    }
    EXPECT_LE(worst, 2);
}

TEST(DvForwardAccuracy, FlatBlocksAndModeChoice) {
    struct Row {
        uint8_t value;
        int dc;
    } rows[] = {{100, -56}, {0, -256}, {255, 254}};
    for (const auto& r : rows) {
        uint8_t s[6][64];
        std::memset(s, r.value, sizeof s);
        EncMacroblock mb{};
        for (int b = 0; b < 6; ++b) mb.blocks[b].coeffs = mb.coeff[b];
        SR_fDCT_MB(&mb, s);
        for (int b = 0; b < 6; ++b) {
            EXPECT_EQ(mb.blocks[b].dc, r.dc);
            // The rounding addends of the flow leave at most 2 in a few high-frequency places.
            for (int i = 0; i < 64; ++i) EXPECT_LE(mb.coeff[b][i] & 0x7FFF, 2) << i;
        }
    }
    uint8_t f38[64], f37[64];
    for (int i = 0; i < 64; ++i) {
        f38[i] = (i / 8 % 2) ? 100 : 138;
        f37[i] = (i / 8 % 2) ? 100 : 137;
    }
    EXPECT_EQ(SR_FindDCTinp(f38), 1);
    EXPECT_EQ(SR_FindDCTinp(f37), 0);
    // A pure field difference puts its only AC value at scan position 1 of the 2-4-8 mode.
    uint8_t s[6][64];
    for (int b = 0; b < 6; ++b) std::memcpy(s[b], f38, 64);
    EncMacroblock mb{};
    for (int b = 0; b < 6; ++b) mb.blocks[b].coeffs = mb.coeff[b];
    SR_fDCT_MB(&mb, s);
    EXPECT_EQ(mb.blocks[0].mode, 1);
    EXPECT_NE(mb.coeff[0][1] & 0x7FFF, 0);
    for (int i = 2; i < 64; ++i) EXPECT_EQ(mb.coeff[0][i] & 0x7FFF, 0) << i;
    // A horizontal frequency-1 pattern lands at position 1 of the 8-8 mode.
    for (int i = 0; i < 64; ++i) s[0][i] = uint8_t(128 + 40 * std::cos((2 * (i % 8) + 1) * M_PI / 16));
    SR_fDCT_MB(&mb, s);
    EXPECT_EQ(mb.blocks[0].mode, 0);
    int best = 1;
    for (int i = 1; i < 64; ++i)
        if ((mb.coeff[0][i] & 0x7FFF) > (mb.coeff[0][best] & 0x7FFF)) best = i;
    EXPECT_EQ(best, 1);
}

TEST(DvKernels, RgbRowSimdMatchesPlainBitForBit) {
    std::mt19937 rng(8);
    std::vector<uint8_t> y, cb, cr;
    const int ext[] = {0, 1, 15, 16, 17, 127, 128, 129, 235, 240, 254, 255};
    for (int a : ext)
        for (int b : ext)
            for (int c : ext) {
                y.push_back(uint8_t(a));
                cb.push_back(uint8_t(b));
                cr.push_back(uint8_t(c));
            }
    for (int i = 0; i < 20000; ++i) {
        y.push_back(uint8_t(rng()));
        cb.push_back(uint8_t(rng()));
        cr.push_back(uint8_t(rng()));
    }
    int n = int(y.size());
    for (int bpp : {3, 4})
        for (int studio = 0; studio < 2; ++studio)
            for (int len : {n, 13, 8, 5}) {
                std::vector<uint8_t> a(size_t(n) * 4, 0x11), b(size_t(n) * 4, 0x11);
                plainK().rgbRow(y.data(), cb.data(), cr.data(), len, a.data(), bpp, studio);
                simdK().rgbRow(y.data(), cb.data(), cr.data(), len, b.data(), bpp, studio);
                EXPECT_EQ(a, b) << "bpp " << bpp << " studio " << studio << " length " << len;
            }
}
