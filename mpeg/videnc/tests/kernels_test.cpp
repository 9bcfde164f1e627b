// Kernel classes: selection by the forced word, the build variants, edge cases and accuracy
// (the classes against each other: videnc_kernel_family.cpp).
#include "kernels.h"
#include "videnc_internal.h"
#include "vlc_tables.h"
#include "kernel_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace videnc;

namespace {

// Ties one feature word to the class fillKernelTable must return for it. The name is there only to
// label a failed check.
struct ClassWord {
    const char* name;
    uint32_t word;
    int cls;
};

// The words build on each other: 0x260 contains 0x20, 0x2260 adds 0x2000 and 0xA260 adds 0x8000 on
// top. 0xA0 is 0x20 with 0x80 added, and that extra bit must leave the class at kClassMmx.
const ClassWord kClasses[] = {
    {"plain", 0x0, kClassPlain}, {"mmx", 0x20, kClassMmx},     {"mmx_3dnow", 0xA0, kClassMmx},
    {"sse", 0x260, kClassSse},   {"sse2", 0x2260, kClassSse2}, {"sse2_pni", 0xA260, kClassSse2Pni},
};

TEST(VidencKernelTable, ClassesFromForcedWord)
{
    for (const ClassWord& c : kClasses) {
        int cls = -1;
        // tableFor also checks that the forced word comes back unchanged from
        // cpuFlagsOfSimdMode(-1), so a wrong class here points at the class choice and not at the
        // word.
        kernelTable t = tableFor(c.word, true, &cls);
        EXPECT_EQ(cls, c.cls) << c.name;
        EXPECT_NE(t.kForwardDct, nullptr);
        EXPECT_EQ(t.reserved2, nullptr);
        EXPECT_EQ(t.reserved3, nullptr);
    }
    EXPECT_STREQ(kernelClassMessage(kClassSse2), "SIMD: SSE2");
    EXPECT_STREQ(kernelClassMessage(kClassSse), "SIMD: SSE or 3DNowExt");
    EXPECT_STREQ(kernelClassMessage(kClassMmx), "SIMD: MMX");
    EXPECT_STREQ(kernelClassMessage(kClassPlain), "NO SIMD");
    // Mode 4 is the word of mode 3 with 0x80 added (0x260 to 0x2E0). Modes 6 and 99 must give 0,
    // the plain word, so a number beyond the listed modes turns SIMD off.
    const uint32_t modes[][2] = {{0, 0}, {1, 0x20}, {2, 0xA0}, {3, 0x260}, {4, 0x2E0}, {5, 0x2260}, {6, 0}, {99, 0}};
    for (auto& m : modes) EXPECT_EQ(cpuFlagsOfSimdMode(int(m[0])), m[1]) << m[0];
    // simd_mode 5 never reaches the PNI class; simd_mode 2 is MMX despite 3DNow!.
    EXPECT_EQ(kernelClassOf(cpuFlagsOfSimdMode(5)), kClassSse2);
    EXPECT_EQ(kernelClassOf(cpuFlagsOfSimdMode(2)), kClassMmx);
}

// The quantisers of the four builds differ only in their cache hint.
TEST(VidencKernels, BuildVariantsQuantiseAlike)
{
    EXPECT_EQ(videncBuildVariant(), 4);
    // Each form is held against the one scalar reference, which also shows the six equal to each
    // other.
    const QuantFn forms[] = {quantSimdM2, quantSimdM2None, quantSimdM2Write,
                             quantSseM2,  quantSseM2None,  quantSseM2Write};
    vmcheck::Data data(20261216);
    const auto residual = dataSet(data, -255, 255, 60);
    videoEncoder e = quantInstance(true, 1);
    for (int flags : {0, 1})
        for (size_t i = 0; i + 6 <= residual.size(); i += 6)
            for (QuantFn fn : forms) {
                // The quantisers overwrite their blocks, so each form needs a fresh pair. Reusing
                // six across forms would feed levels back in as coefficients.
                SixBlocks six(residual, i);
                Block(&a)[6] = six.a, (&b)[6] = six.b;
                int16_t** la = six.la;
                int16_t** lb = six.lb;
                // The return value must agree as well as the levels; the six blocks are then
                // compared in full, 64 values of 2 bytes making 128.
                ASSERT_EQ(quantScaledRefM2(&e, la, flags, 16), fn(&e, lb, flags, 16));
                for (int k = 0; k < 6; ++k) ASSERT_EQ(std::memcmp(a[k].v, b[k].v, 128), 0);
            }
    // quantInstance allocates these tables with new and hands them over in a plain pointer, so the
    // test that called it has to delete them.
    delete e.simdQuant;
}

TEST(VidencKernels, EdgeCases)
{
    // Row exchange: rows 0..15 become 0, 2, .., 14 then 1, 3, .., 15; four times restores.
    Block a, b;
    // Each value is its own row number, counted 0 to 15 across both blocks, so after the exchange
    // a cell tells which row it came from.
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
            a.v[8 * r + x] = int16_t(r);
            b.v[8 * r + x] = int16_t(8 + r);
        }
    Block a0 = a, b0 = b;
    transposePlain(a.v, b.v);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(a.v[8 * r], 2 * r);
        EXPECT_EQ(b.v[8 * r], 2 * r + 1);
    }
    // Three more calls make four with the one above. Row 1 moves to place 8, then 4, then 2, then
    // back to 1, and the other rows return within four steps too.
    for (int i = 0; i < 3; ++i) transposePlain(a.v, b.v);
    // The OR of the two results is zero only when both blocks match.
    EXPECT_EQ(std::memcmp(a.v, a0.v, 128) | std::memcmp(b.v, b0.v, 128), 0);

    // Reconstruction saturates.
    uint8_t pred[64], dst[64];
    Block r;
    for (int i = 0; i < 64; ++i) {
        pred[i] = 255;
        r.v[i] = 255;
    }
    // 255 + 255 = 510 has to clamp to 255; a sum kept in 8 bits would wrap to 254.
    for (auto fn : {addPredPlain, addPredSse2, addPredMmx}) {
        fn(pred, 8, dst, 8, r.v);
        EXPECT_EQ(dst[0], 255);
    }
    for (int i = 0; i < 64; ++i) {
        pred[i] = 0;
        r.v[i] = -255;
    }
    // The lower end: 0 - 255 has to clamp to 0 and not wrap to 1.
    for (auto fn : {addPredPlain, addPredSse2, addPredMmx}) {
        fn(pred, 8, dst, 8, r.v);
        EXPECT_EQ(dst[63], 0);
    }

    // Constant blocks: 8v at DC for the plain DCT, 128v for the scaled one.
    for (int v : {-128, -3, 0, 5, 127}) {
        Block c1, c2;
        for (int i = 0; i < 64; ++i) c1.v[i] = c2.v[i] = int16_t(v);
        fdctPlain(c1.v);
        fdctScaledRef(c2.v);
        EXPECT_EQ(c1.v[0], 8 * v);
        // The scaled transform's DC is 16 times the plain one. It still fits int16_t at both ends:
        // -128 gives -16384 and 127 gives 16256.
        EXPECT_EQ(c2.v[0], 128 * v);
        for (int i = 1; i < 64; ++i) {
            ASSERT_EQ(c1.v[i], 0);
            ASSERT_EQ(c2.v[i], 0);
        }
    }

    // Inverse DCT of a lone DC.
    Block d1{}, d2{};
    // A lone DC spreads evenly as DC / 8, so 8 gives 1 at each of the 64 places.
    d1.v[0] = d2.v[0] = 8;
    idctPlain(d1.v);
    idct8x8Mmx(d2.v);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(d1.v[i], 1);
        ASSERT_EQ(d2.v[i], 1);
    }
    Block e1{}, e2{};
    // 100 / 8 = 12.5 falls between two integers. The plain form rounds it to 13 everywhere, while
    // idct8x8Mmx gives 12 at some places and 13 at others; the counts below require both values
    // and no third.
    e1.v[0] = e2.v[0] = 100;
    idctPlain(e1.v);
    idct8x8Mmx(e2.v);
    int twelve = 0, thirteen = 0;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(e1.v[i], 13);
        twelve += e2.v[i] == 12;
        thirteen += e2.v[i] == 13;
    }
    EXPECT_GT(twelve, 0);
    EXPECT_GT(thirteen, 0);
    EXPECT_EQ(twelve + thirteen, 64);

    // Inverse quantisation.
    uint16_t w16[64], w32[64];
    for (int i = 0; i < 64; ++i) {
        w16[i] = 16;
        w32[i] = 32;
    }
    auto one = [](void (*fn)(int16_t* const*, int, int, const uint16_t*, int), int level, const uint16_t* m) {
        Block b{};
        // The level sits at position 1 because position 0 of an intra block is the DC, which is
        // scaled by its own rule.
        b.v[1] = int16_t(level);
        int16_t* l[1] = {b.v};
        fn(l, 1, 0, m, 1);
        return b.v[1];
    };
    // MPEG-1 makes even results odd by moving them one towards zero. Weight 16 gives 1, which
    // stays; weight 32 gives 2, which becomes 1, and -2 becomes -1 in the same way.
    EXPECT_EQ(one(dequantIntraPlainM1, 1, w16), 1);
    EXPECT_EQ(one(dequantIntraPlainM1, 1, w32), 1);
    EXPECT_EQ(one(dequantIntraPlainM1, -1, w32), -1);
    for (auto fn : {dequantNonIntraPlainM1, dequantNonIntraSse2M1}) {
        Block b{};
        b.v[5] = -2;
        int16_t* l[1] = {b.v};
        fn(l, 1, w16, 1);
        // (2 * 2 + 1) * 16 * 1 / 32 = 2.5 is cut to 2, then made odd as 1, and the sign is put
        // back.
        EXPECT_EQ(b.v[5], -1);
    }
    for (auto fn : {dequantNonIntraPlainM2, dequantNonIntraSse2M2}) {
        Block b{};
        b.v[5] = -2047;
        int16_t* l[1] = {b.v};
        fn(l, 1, w32, 62);
        // -4095 * 32 * 62 / 32 = -253890, far below the 12-bit range, so the result must stop at
        // -2048.
        EXPECT_EQ(b.v[5], -2048);
    }
    for (auto fn : {dequantIntraPlainM2, dequantIntraSse2M2}) {
        Block b{};
        b.v[0] = 1; // DC 8 after the shift, sum even
        int16_t* l[1] = {b.v};
        fn(l, 1, 0, w16, 2);
        EXPECT_EQ(b.v[0], 8);
        // MPEG-2 mismatch control: the coefficients add up to 8, an even sum, so the low bit of
        // the last one flips from 0 to 1.
        EXPECT_EQ(b.v[63], 1);
    }

    // Quantisation.
    videoEncoder e = quantInstance(false, 0);
    // simdQuant was filled from the matrices as they were before this change, and only the plain
    // quantiser runs on e from here on.
    for (int i = 0; i < 64; ++i) e.intraMatrix[i] = e.nonIntraMatrix[i] = 16;
    // ql and nl hold one pointer each, so the block count has to drop from 6 to 1 to match them.
    e.blocksPerMb = 1;
    Block q{};
    q.v[0] = -1028;
    q.v[1] = 100;
    int16_t* ql[1] = {q.v};
    EXPECT_EQ(quantPlainM2(&e, ql, 1, 2), 0);
    // -1028 / 8 = -128.5 must come out as -128, not -129. The AC value beside it is 100 * 16 / 16
    // / 2 = 50.
    EXPECT_EQ(q.v[0], -128);
    EXPECT_EQ(q.v[1], 50);
    Block n{};
    n.v[3] = -100;
    int16_t* nl[1] = {n.v};
    EXPECT_EQ(quantPlainM2(&e, nl, 0, 2), 1);
    EXPECT_EQ(n.v[3], -50);
    delete e.simdQuant;

    // Table rows of the SIMD quantisers.
    EXPECT_EQ(simdQuantRow(48, true), 27);
    EXPECT_EQ(simdQuantRow(52, true), 29);
    EXPECT_EQ(simdQuantRow(112, true), 41);
    EXPECT_EQ(simdQuantRow(2, false), 1);
    EXPECT_EQ(simdQuantRow(8, false), 7);
    EXPECT_EQ(simdQuantRow(10, false), 8);
    EXPECT_EQ(simdQuantRow(62, false), 34);
}

// The scaled transform with its quantiser stays close to the plain pair.
TEST(VidencKernels, ScaledPathTracksPlainPath)
{
    videoEncoder e = quantInstance(false, 0);
    e.blocksPerMb = 1;
    vmcheck::Data data(1);
    long long differ = 0, total = 0;
    for (int i = 0; i < 400; ++i) {
        Block a = randomBlock(data, -128, 127), b = a;
        fdctPlain(a.v);
        fdctScaledRef(b.v);
        int16_t* la[1] = {a.v};
        int16_t* lb[1] = {b.v};
        // Each transform must be paired with its own quantiser, since the scaled coefficients are
        // 16 times larger; only the resulting levels can be compared.
        quantPlainM2(&e, la, 1, 4);
        quantScaledRefM2(&e, lb, 1, 4);
        for (int j = 0; j < 64; ++j) {
            ASSERT_LE(std::abs(a.v[j] - b.v[j]), 1) << "block " << i << " pos " << j;
            differ += a.v[j] != b.v[j];
            ++total;
        }
    }
    // 400 blocks of 64 make 25600 levels, so fewer than 5120 may differ.
    EXPECT_LT(differ * 5, total); // the rounding offsets differ by design: under 20 %
    delete e.simdQuant;
}

// The two inverse transforms differ by at most one inside -256..255.
TEST(VidencKernels, InverseTransformsAgreeWithinOne)
{
    vmcheck::Data data(2);
    int differ = 0;
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds use the full residual range, even rounds small values from -20 to 20.
        Block a = randomBlock(data, i % 2 ? -255 : -20, i % 2 ? 255 : 20);
        fdctPlain(a.v);
        // The copy is taken after the forward transform, so both inverses start from the same
        // coefficients.
        Block b = a;
        idctPlain(a.v);
        idct8x8Mmx(b.v);
        for (int j = 0; j < 64; ++j) {
            ASSERT_LE(std::abs(a.v[j] - b.v[j]), 1) << "block " << i << " pos " << j;
            differ += a.v[j] != b.v[j];
        }
    }
    EXPECT_GT(differ, 0); // different approximations, as intended
}

// IEEE 1180 accuracy of the plain inverse DCT.
TEST(VidencKernels, PlainIdctIeee1180)
{
    // Orthonormal DCT basis, frequency k by sample n. Used one way it is the forward transform,
    // with the indices swapped the inverse, and a constant block of v gives a DC of 8v.
    double cosT[8][8];
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            cosT[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16);
    struct Range {
        int lo, hi;
    };
    for (Range rg : {Range{-256, 255}, Range{-5, 5}, Range{-300, 300}}) {
        for (int sign : {1, -1}) {
            // The seed restarts for each sign, so the second run sees exactly the negated blocks
            // of the first.
            long long seed = 1;
            auto rnd = [&seed](int lo, int hi) {
                // The standard's generator.
                seed = (seed * 1103515245 + 12345) % 2147483648LL;
                double x = double(seed) / 2147483648.0;
                return int(x * (hi - lo + 1)) + lo;
            };
            double errSum[64] = {}, errSq[64] = {};
            int peak = 0;
            const int blocks = 10000;
            for (int b = 0; b < blocks; ++b) {
                double in[64], coef[64];
                for (int i = 0; i < 64; ++i) in[i] = sign * rnd(rg.lo, rg.hi);
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double s = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x) s += cosT[v][y] * cosT[u][x] * in[8 * y + x];
                        // Rounded and clamped to 12 bits before either inverse runs. Both then
                        // start from the same integers, and the error measures idctPlain alone.
                        coef[8 * v + u] = std::clamp(std::round(s), -2048.0, 2047.0);
                    }
                Block blk;
                for (int i = 0; i < 64; ++i) blk.v[i] = int16_t(coef[i]);
                idctPlain(blk.v);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        double s = 0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u) s += cosT[v][y] * cosT[u][x] * coef[8 * v + u];
                        // The reference is clamped to -256..255, so on the -300..300 blocks
                        // idctPlain has to saturate there too, to within the peak error of one.
                        const int ref = int(std::clamp(std::round(s), -256.0, 255.0));
                        const int e = blk.v[8 * y + x] - ref;
                        peak = std::max(peak, std::abs(e));
                        errSum[8 * y + x] += e;
                        errSq[8 * y + x] += double(e) * e;
                    }
            }
            double overallMse = 0, overallMean = 0;
            for (int i = 0; i < 64; ++i) {
                // Over 10000 blocks a position may gather a squared error of 600 and a net error
                // of 150. The overall limits below allow 12800 and 960 over the 640000 samples.
                EXPECT_LE(errSq[i] / blocks, 0.06) << "pixel mse " << i;
                EXPECT_LE(std::abs(errSum[i]) / blocks, 0.015) << "pixel mean " << i;
                overallMse += errSq[i];
                overallMean += errSum[i];
            }
            EXPECT_LE(peak, 1) << rg.lo << ".." << rg.hi << " sign " << sign;
            EXPECT_LE(overallMse / (64.0 * blocks), 0.02);
            EXPECT_LE(std::abs(overallMean) / (64.0 * blocks), 0.0015);
        }
    }
    Block z{};
    idctPlain(z.v);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(z.v[i], 0);
}

} // namespace
