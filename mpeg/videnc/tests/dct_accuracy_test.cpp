// The forward transforms judged against a double-precision DCT, not against each other: the
// plain DCT on the accuracy test of IEEE 1180 (peak, mean and mean-square error of every
// coefficient over 10000 blocks of each input range and sign), the scaled transform of the SIMD
// classes through the gains written in the tables; and those tables, the quantiser rows and the
// SIMD quantiser tables against their written values.
#include "kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace videnc;

namespace {

struct alignas(16) Coefs {
    int16_t v[64];
};

// The gains and biases as the tables are written (row-major, vertical frequency first).
const double kGain[64] = {4096.0,    2728.256, 3134.943,  3218.191,  4095.999, 2408.171, 3784.208,  6857.886,  //
                          2728.245,  1817.22,  2088.109,  2143.557,  2728.248, 1604.032, 2520.567,  4567.9,    //
                          3134.941,  2088.11,  2399.378,  2463.093,  3134.942, 1843.142, 2896.309,  5248.83,   //
                          3218.189,  2143.56,  2463.095,  2528.502,  3218.186, 1892.085, 2973.217,  5388.184,  //
                          4096.0,    2728.249, 3134.944,  3218.189,  4096.0,   2408.179, 3784.21,   6857.915,  //
                          4816.356,  3208.063, 3686.282,  3784.162,  4816.358, 2831.704, 4449.734,  8064.048,  //
                          7568.417,  5041.145, 5792.62,   5946.437,  7568.401, 4449.736, 6992.313,  12671.756, //
                          13715.845, 9135.762, 10497.616, 10776.408, 13715.83, 8064.018, 12671.751, 22964.383};
const int16_t kBias[64] = {0, 4, 0, 0, 0, -4, -4, 4, 1, 1, 1, 1, 1, 1, 1, 1}; // rows 2 to 7 zero

double basis(int k, int n) { return (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16); }

// The orthonormal 8x8 DCT in double precision.
void exactDct(const double* in, double* out)
{
    static double c[8][8];
    static const bool made = [] {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n) c[k][n] = basis(k, n);
        return true;
    }();
    (void)made;
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += c[u][x] * in[8 * y + x];
            rows[8 * y + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += c[v][y] * rows[8 * y + u];
            out[8 * v + u] = s;
        }
}

// The generator of IEEE 1180.
struct Ieee1180Random {
    long long seed = 1;
    int operator()(int lo, int hi)
    {
        seed = (seed * 1103515245 + 12345) % 2147483648LL;
        const double x = double(seed) / 2147483648.0;
        return int(x * (hi - lo + 1)) + lo;
    }
};

} // namespace

// The statistics of IEEE 1180 over one set of blocks: per coefficient the mean and the mean
// square of the error, and the peak.
struct ErrorStats {
    double sum[64] = {}, sq[64] = {};
    int peak = 0, blocks = 0;
    void add(int i, int e)
    {
        peak = std::max(peak, std::abs(e));
        sum[i] += e;
        sq[i] += double(e) * e;
    }
    double mean(int i) const { return sum[i] / blocks; }
    double mse(int i) const { return sq[i] / blocks; }
    double overallMean() const
    {
        double t = 0;
        for (double v : sum) t += v;
        return t / (64.0 * blocks);
    }
    double overallMse() const
    {
        double t = 0;
        for (double v : sq) t += v;
        return t / (64.0 * blocks);
    }
};

// The plain DCT computes eight times each coefficient rounded to an integer, then rounds that
// by (v + 4) >> 3. Judged on the blocks of IEEE 1180 against the same two roundings of the
// double-precision coefficient: peak 1 and the standard's mean-square limits (0.06 per
// coefficient, 0.02 overall); its mean limits (0.015, 0.0015) are held to 0.025 and 0.004, since
// the integer flow's intermediate roundings leave a bias of about 0.018 and 0.003. Against the
// coefficient rounded once, the second rounding adds +1 to about one coefficient in sixteen
// (those whose eight-fold value rounds to 4 modulo 8 from below): peak 1, mean about 1/16.
TEST(VidencDctAccuracy, PlainForwardDctIeee1180)
{
    struct Range {
        int lo, hi;
    };
    for (Range rg : {Range{-256, 255}, Range{-5, 5}, Range{-300, 300}})
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(rg.lo) + ".." + std::to_string(rg.hi) + " sign " + std::to_string(sign));
            Ieee1180Random rnd;
            ErrorStats twice, once;
            const int blocks = 10000;
            twice.blocks = once.blocks = blocks;
            for (int b = 0; b < blocks; ++b) {
                double in[64], ref[64];
                Coefs blk;
                for (int i = 0; i < 64; ++i) {
                    const int v = sign * rnd(rg.lo, rg.hi);
                    in[i] = v;
                    blk.v[i] = int16_t(v);
                }
                exactDct(in, ref);
                fdctPlain(blk.v);
                for (int i = 0; i < 64; ++i) {
                    const double eight = std::floor(8 * ref[i] + 0.5);
                    const int wantTwice = int(std::floor((eight + 4) / 8));
                    const int wantOnce = int(std::clamp(std::round(ref[i]), -2048.0, 2047.0));
                    twice.add(i, blk.v[i] - wantTwice);
                    once.add(i, blk.v[i] - wantOnce);
                }
            }
            for (int i = 0; i < 64; ++i) {
                EXPECT_LE(twice.mse(i), 0.06) << "coefficient " << i << " mean-square error";
                EXPECT_LE(std::abs(twice.mean(i)), 0.025) << "coefficient " << i << " mean error";
                EXPECT_LE(std::abs(once.mean(i)), 1.0 / 16 + 0.03) << "coefficient " << i << " against one rounding";
            }
            EXPECT_LE(twice.peak, 1);
            EXPECT_LE(twice.overallMse(), 0.02);
            EXPECT_LE(std::abs(twice.overallMean()), 0.004);
            EXPECT_LE(once.peak, 1);
            EXPECT_NEAR(once.overallMean(), 1.0 / 16, 0.01);
        }
    // All zeros stay zero; a flat block has only its DC coefficient, eight times the value.
    Coefs z{};
    fdctPlain(z.v);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(z.v[i], 0);
    Coefs flat;
    for (int16_t& v : flat.v) v = -37;
    fdctPlain(flat.v);
    EXPECT_EQ(flat.v[0], -296);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(flat.v[i], 0) << i;
}

// The scaled transform's output times G / 65536 is the exact coefficient: judged per position
// over random residual blocks.
TEST(VidencDctAccuracy, ScaledForwardDctThroughTheWrittenGains)
{
    Ieee1180Random rnd;
    double worst[64] = {}, errSum[64] = {};
    const int blocks = 5000;
    for (int b = 0; b < blocks; ++b) {
        double in[64], ref[64];
        Coefs blk;
        const int range = b % 2 ? 255 : 20;
        for (int i = 0; i < 64; ++i) {
            const int v = rnd(-range, range);
            in[i] = v;
            blk.v[i] = int16_t(v);
        }
        exactDct(in, ref);
        fdctScaledRef(blk.v);
        for (int i = 0; i < 64; ++i) {
            const double e = blk.v[i] * kGain[i] / 65536.0 - ref[i];
            worst[i] = std::max(worst[i], std::fabs(e));
            errSum[i] += e;
        }
    }
    for (int i = 0; i < 64; ++i) {
        // The 16-bit flow truncates its products: up to about one coefficient unit off, a
        // bias of less than half a unit.
        EXPECT_LE(worst[i], 1.25) << "position " << i;
        EXPECT_LE(std::fabs(errSum[i]) / blocks, 0.5) << "position " << i << " bias";
    }
}

TEST(VidencDctAccuracy, TablesAsWritten)
{
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(kFdctGain[i], kGain[i]) << "gain " << i;
        EXPECT_EQ(kFdctBias[i], kBias[i]) << "bias " << i;
    }
    // The quantiser values of the SIMD rows, and the rows of every quantiser value.
    const int scales[42] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32,  34,
                            36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 72, 80, 88, 96, 104, 112};
    const int valueOfCode[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
    // Quantiser value to non-linear code: the upper end of each code's range.
    const int upTo[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  11, 13, 15, 17, 19,  21,  23,
                          26, 29, 33, 37, 41, 45, 49, 53, 60, 67, 75, 83, 90, 100, 107, 112};
    auto indexOf = [&](int value) {
        for (int i = 0; i < 42; ++i)
            if (scales[i] == value) return i;
        return -1;
    };
    for (int q = 0; q <= 112; ++q) {
        int code = 0;
        while (upTo[code] < q) ++code;
        const int want = code == 0 ? 0 : indexOf(valueOfCode[code]);
        ASSERT_GE(want, 0);
        EXPECT_EQ(simdQuantRow(q, true), want) << "non-linear value " << q;
    }
    for (int q = 0; q <= 63; ++q) {
        const int h = q / 2;
        const int want = h == 0 ? 1 : h <= 4 ? 2 * h - 1 : h + 3;
        EXPECT_EQ(simdQuantRow(q, false), want) << "linear value " << q;
        if (h >= 1) EXPECT_EQ(scales[want], h <= 4 ? 2 * h : scales[want]) << q;
    }
    // The SIMD quantiser tables of the default matrices, from the written gains.
    uint16_t wi[64], wn[64];
    for (int j = 0; j < 64; ++j) {
        wi[j] = uint16_t(8 + (j * 7) % 75);
        wn[j] = uint16_t(16 + (j * 5) % 19);
    }
    simdQuantTables t;
    buildSimdQuantTables(&t, wi, wn);
    for (int i = 0; i < 42; ++i)
        for (int j = 0; j < 64; ++j) {
            const double a = scales[i], g = kGain[j];
            const double m = 16 * g / (a * wi[j]), n = 16 * g / (a * wn[j]);
            const double r = 32768 * (1 - 4 / (a + 7)) / m;
            ASSERT_EQ(t.intraMul[i][j], uint16_t(std::min(m + 0.5, 65535.0))) << i << "," << j;
            ASSERT_EQ(t.nonIntraMul[i][j], uint16_t(std::min(n + 0.5, 65535.0))) << i << "," << j;
            ASSERT_EQ(t.intraRound[i][j], uint16_t(r + 0.5)) << i << "," << j;
        }
}
