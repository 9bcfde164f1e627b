// Transforms: the form selection, the inverse transform's vectors and the forward transform's
// accuracy against a floating-point DCT (the forms against each other: dv_kernel_family.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "cpufeatures.h"
#include "dv_internal.h"

using namespace dv;

// Checks the transforms on inputs whose result can be worked out by hand or in floating point. The
// inverse tests are run for two feature words, and fetch the kernel table through the fixture on
// each call. The forward tests call the plain 8-8 transform directly and then SR_fDCT_MB, which
// also picks the mode of each block. Coefficients are stored transposed against the pixels, and
// the forward output is sign and magnitude rather than two's complement, which the comparisons
// have to undo.
TEST(DvKernels, SimdGroupIsSelectedByFeatureWord)
{
    EXPECT_STREQ(kernelsFor(0).name, "plain");
    EXPECT_STREQ(kernelsFor(VM_CPU_MMX).name, "plain");
    EXPECT_STREQ(kernelsFor(VM_CPU_SSE2 | VM_CPU_MMX).name, "sse2");
}

// The parameter is a feature word, so each vector below must hold for both forms without any
// tolerance between them.
class DvInverseVectors : public ::testing::TestWithParam<uint32_t> {
protected:
    const Kernels& k() const { return kernelsFor(GetParam()); }
};

TEST_P(DvInverseVectors, FlatBlocks)
{
    // A lone DC gives 128 + dc / 16, clamped to a byte: 80 gives 133, 2040 reaches 255 and -2048
    // reaches 0. The same pixel is expected at each shift, because the DC is scaled beforehand to
    // cancel it.
    struct Row {
        int16_t dc;
        uint8_t expect;
    } rows[] = {{0, 128}, {2040, 255}, {-2048, 0}, {8 * 10, 133}};
    for (const auto& r : rows)
        for (int mode = 0; mode < 2; ++mode)
            for (int shift = -1; shift <= 4; ++shift) {
                // Declared inside the innermost loop because the call changes the DC in place; a
                // block kept across shifts would start from the scaled value.
                alignas(16) int16_t c[64] = {};
                c[0] = r.dc;
                uint8_t out[64];
                const int16_t* w = (mode ? iWeight2x4x8HQ : iWeight8x8HQ);
                k().idct(out, c, w, shift, mode);
                for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], r.expect) << "dc " << r.dc << " shift " << shift;
            }
}

TEST_P(DvInverseVectors, DcAdjustedInPlace)
{
    alignas(16) int16_t c[64] = {};
    c[0] = 800;
    c[5] = 3;
    uint8_t out[64];
    k().idct(out, c, iWeight8x8HQ, 2, 0);
    // Shift 2 divides the DC by 4, from 800 to 200, and leaves the other coefficients alone.
    EXPECT_EQ(c[0], 200);
    EXPECT_EQ(c[5], 3);
    c[0] = 800;
    k().idct(out, c, iWeight8x8HQ, 4, 0);
    EXPECT_EQ(c[0], 100);
    // Shift 4 is split: the DC is divided by only 8, from 800 to 100, and the other coefficients
    // are doubled, 3 to 6, which keeps their ratio to the DC at a factor of 16.
    EXPECT_EQ(c[5], 6);
    c[0] = 800;
    k().idct(out, c, iWeight8x8HQ, -1, 0);
    EXPECT_EQ(c[0], 1600);
}

TEST_P(DvInverseVectors, SingleCoefficientShapes)
{
    uint8_t out[64];
    alignas(16) int16_t c[64] = {};
    c[1] = 200; // u = 0, w = 1: varies down the rows only
    k().idct(out, c, iWeight8x8HQ, 0, 0);
    for (int r = 0; r < 8; ++r)
        for (int x = 1; x < 8; ++x) EXPECT_EQ(out[8 * r + x], out[8 * r]);
    // The loop above would also accept a flat block, so the first and last row must differ as
    // well.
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
    // Takes the first pixels of rows 0 and 1, one from each field, as distances from mid-grey 128.
    int up = out[0] - 128, down = 128 - out[8];
    EXPECT_GT(up, 0);
    EXPECT_NEAR(up, down, 1);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * r + x], out[8 * (r % 2)]);
}

TEST_P(DvInverseVectors, ReducedTransforms)
{
    for (int mode = 0; mode < 2; ++mode) {
        alignas(16) int16_t c[64] = {};
        uint8_t out[64];
        // The fill shows which pixels are written: a zero block must turn rows 0 to 3 into 128 and
        // leave rows 4 to 7 at 0xAB.
        std::memset(out, 0xAB, 64);
        const int16_t* w = mode ? iWeight2x4x8_4x4 : iWeight8x8_4x4;
        if (mode)
            k().idct248_4x4(c, w, out);
        else
            k().idct88_4x4(c, w, out);
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * r + x], 128);
        for (int i = 32; i < 64; ++i) EXPECT_EQ(out[i], 0xAB);
        std::mt19937 rng(5);
        for (int i = 0; i < 64; ++i) c[i] = int16_t(int(rng() % 400) - 200);
        if (mode)
            k().idct248_4x4(c, w + 64 * 3, out);
        else
            k().idct88_4x4(c, w + 64 * 3, out);
        // Only 4 x 4 pixels are computed and each row of four is stored twice, side by side, so
        // columns 4 to 7 repeat columns 0 to 3.
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(out[8 * r + x], out[8 * r + 4 + x]);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, DvInverseVectors, ::testing::Values(0u, uint32_t(VM_CPU_MMX | VM_CPU_SSE2)));

// The 8-8 forward transform against the weighted orthonormal DCT-II: W(h,v) = w(h) w(v) / 2.
TEST(DvForwardAccuracy, EightByEightMatchesWeightedDct)
{
    const double C4 = std::cos(M_PI / 4);
    double C[8];
    for (int k = 0; k < 8; ++k) C[k] = std::cos(k * M_PI / 16);
    // The weights per frequency fall from 1 at index 0 to about 0.72 at index 7.
    double w[8] = {1,        C4 / (4 * C[7] * C[2]), C4 / (2 * C[6]), 1 / (2 * C[5]), 7.0 / 8, C4 / C[3], C4 / C[2],
                   C4 / C[1]};
    std::mt19937 rng(3);
    int worst = 0;
    for (int n = 0; n < 200; ++n) {
        uint8_t b[64];
        // Odd blocks are noise over the full range, even ones stay within 100 to 139, so both
        // large and small coefficients are measured.
        for (auto& v : b) v = (n % 2) ? uint8_t(rng()) : uint8_t(100 + rng() % 40);
        alignas(32) int16_t out[64];
        kernelsFor(0).fdct88(out, b, fWeight8x8);
        for (int h = 0; h < 8; ++h)
            for (int v = 0; v < 8; ++v) {
                // The DC has its own offset and scale, and the flat blocks of the next test cover
                // it.
                if (h == 0 && v == 0) continue;
                double s = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        s += b[8 * y + x] * std::cos((2 * x + 1) * h * M_PI / 16) *
                             std::cos((2 * y + 1) * v * M_PI / 16);
                double ch = h ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                double ref = s * ch * cv / 4 * w[h] * w[v] / 2;
                int16_t o = out[8 * h + v];
                // Bit 15 is the sign and the rest the magnitude, so 0x8005 means -5. The reference
                // is truncated toward zero to match a magnitude that is cut off.
                int ours = (o & 0x8000) ? -(o & 0x7FFF) : o;
                int diff = std::abs(ours - int(std::trunc(ref)));
                worst = std::max(worst, diff);
            }
    }
    EXPECT_LE(worst, 2);
}

TEST(DvForwardAccuracy, FlatBlocksAndModeChoice)
{
    // The expected DC is 2 * (value - 128): 100 gives -56, 0 gives -256 and 255 gives 254.
    struct Row {
        uint8_t value;
        int dc;
    } rows[] = {{100, -56}, {0, -256}, {255, 254}};
    for (const auto& r : rows) {
        uint8_t s[6][64];
        std::memset(s, r.value, sizeof s);
        EncMacroblock mb{};
        // Each block reaches its coefficients through a pointer, which must be set before the
        // transform runs.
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
        // The fields differ by 38 in one block and 37 in the other, the two sides of the point
        // where the 2-4-8 mode is chosen for this pattern.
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
    // The macroblock is used again, so this also shows that the mode is decided anew and does not
    // stay at 1.
    EXPECT_EQ(mb.blocks[0].mode, 0);
    int best = 1;
    for (int i = 1; i < 64; ++i)
        if ((mb.coeff[0][i] & 0x7FFF) > (mb.coeff[0][best] & 0x7FFF)) best = i;
    EXPECT_EQ(best, 1);
}
