// Kernels of the transform stages and the constant tables, checked against the
// standard's tables and against straightforward floating-point transforms.
#include "mjpeg_internal.h"
#include "mjpeg_test_util.h"
#include "mjpegtables.h"
#include "mjpeg_kernels.h"
#include "cpufeatures.h"
#include "annex_k_tables.h"

#include <cstring>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace mjtest;

namespace {

const double kPi = 3.14159265358979323846;

// Scale factor of row or column k in the fast transform's output. k = 4 is 1 because sqrt(2) *
// cos(pi / 4) is 1, while k = 0 is a case of its own, since the formula would give sqrt(2). Odd k
// carry an extra 1 / cos(pi / 8), so S(1) is about 1.501 and S(2) about 1.307.
double S(int k)
{
    if (k == 0 || k == 4) return 1;
    if (k == 2 || k == 6) return std::sqrt(2.0) * std::cos(k * kPi / 16);
    return std::sqrt(2.0) * std::cos(k * kPi / 16) / std::cos(kPi / 8);
}

// Four-lane quantiser tables for one step value everywhere, by the documented formulas.
void laneTables(int step, std::vector<uint16_t>& recip, std::vector<int16_t>& round)
{
    recip.assign(256, 0);
    round.assign(256, 0);
    for (int i = 0; i < 64; ++i) {
        // The product is the same when row and column are swapped, so the tables fit natural and
        // transposed coefficient order alike.
        long a = std::lround(16384 * S(i / 8) * S(i % 8));
        long e = step * a;
        // Rounded quotient of 2^27 and e. For step 16 at position 0, e = 16 * 16384 = 262144 and r
        // = 512.
        long r = (e / 2 + (1L << 27)) / e;
        // Chosen so that rd * r lands just under 32768, half of 2^16. With e = 262144 this is
        // (528383 >> 13) - 1 = 63, and 63 * 512 = 32256. The clamp matters for small e: step 1 at
        // position 63 has e = 1461, which would otherwise give -1.
        long rd = std::max(((2 * e + 4095) >> 13) - 1, 0L);
        for (int l = 0; l < 4; ++l) {
            recip[size_t(4 * i + l)] = uint16_t(r);
            round[size_t(4 * i + l)] = int16_t(rd);
        }
    }
}

// JPEG-normalised forward DCT of a level-shifted 8x8 block (natural order).
void refFdct(const double* in, double* out)
{
    // Direct evaluation of the definition, slow but independent of the factorisation in the
    // kernel. The caller must subtract 128 first. A constant block of value c gives a DC of 0.25 *
    // 0.5 * 64 * c = 8 * c.
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    s += in[8 * y + x] * std::cos((2 * x + 1) * u * kPi / 16) * std::cos((2 * y + 1) * v * kPi / 16);
            double cu = u ? 1 : 1 / std::sqrt(2.0), cv = v ? 1 : 1 / std::sqrt(2.0);
            out[8 * v + u] = 0.25 * cu * cv * s;
        }
}

// Inverse of refFdct, except that it adds the 128 level shift itself. The result is neither
// rounded nor clamped, so it can leave 0..255 and the caller has to limit it.
void refIdct(const double* F, double* out)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double cu = u ? 1 : 1 / std::sqrt(2.0), cv = v ? 1 : 1 / std::sqrt(2.0);
                    s += cu * cv * F[8 * v + u] * std::cos((2 * x + 1) * u * kPi / 16) *
                         std::cos((2 * y + 1) * v * kPi / 16);
                }
            out[8 * y + x] = 0.25 * s + 128;
        }
}

} // namespace

TEST(MjpegTables, MatchTheStandardTables)
{
    std::vector<int> k1(annexk::kK1Luma, annexk::kK1Luma + 64);
    k1[2] = 12; // the one value our luminance base table changes
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mjpg::kBaseLuma[i], k1[size_t(i)]) << i;
        EXPECT_EQ(mjpg::kBaseChroma[i], annexk::kK2Chroma[i]) << i;
    }
    const struct {
        const char* table;
        const uint8_t* bits;
        const uint8_t* vals;
        // 12 is the number of DC size categories, 0 to 11; 162 is 16 runs times 10 sizes, plus EOB
        // and ZRL.
        size_t n;
        const uint8_t* stdBits;
        const uint8_t* stdVals;
        const annexk::Code* stdCodes;
    } huff[] = {{"K.3", mjpg::kDcLumaBits, mjpg::kDcLumaVals, 12, annexk::kK3DcLumaBits, annexk::kK3DcLumaVals,
                 annexk::kK3DcLumaCodes},
                {"K.4", mjpg::kDcChromaBits, mjpg::kDcChromaVals, 12, annexk::kK4DcChromaBits, annexk::kK4DcChromaVals,
                 annexk::kK4DcChromaCodes},
                {"K.5", mjpg::kAcLumaBits, mjpg::kAcLumaVals, 162, annexk::kK5AcLumaBits, annexk::kK5AcLumaVals,
                 annexk::kK5AcLumaCodes},
                {"K.6", mjpg::kAcChromaBits, mjpg::kAcChromaVals, 162, annexk::kK6AcChromaBits, annexk::kK6AcChromaVals,
                 annexk::kK6AcChromaCodes}};
    for (const auto& h : huff) {
        SCOPED_TRACE(h.table);
        size_t count = 0;
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(h.bits[i], h.stdBits[i]);
            count += h.bits[i];
        }
        // This has to stop the test on a mismatch, because the loops below index the values and
        // the generated codes up to n.
        ASSERT_EQ(count, h.n);
        for (size_t i = 0; i < h.n; ++i) EXPECT_EQ(h.vals[i], h.stdVals[i]);
        // Annex C code assignment from our BITS gives the code words the standard prints;
        // together they are prefix-free, leave room (Kraft sum below 1) and no code is all ones.
        std::vector<std::string> codes;
        // Codes count up within a length and shift left on moving to the next. One code of length
        // 2 and five of length 3 give 00, then 1 << 1 = 010 up to 110, and the first code of
        // length 4 is 7 << 1 = 1110.
        uint32_t code = 0;
        uint64_t kraft = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int k = 0; k < h.bits[len - 1]; ++k, ++code) {
                std::string s;
                for (int b = len - 1; b >= 0; --b) s += ((code >> b) & 1) ? '1' : '0';
                EXPECT_NE(s, std::string(size_t(len), '1'));
                codes.push_back(s);
                // Kraft sum in units of 2^-16, which keeps it an exact integer: a 2-bit code adds
                // 16384 and a 16-bit code adds 1.
                kraft += uint64_t(1) << (16 - len);
            }
            code <<= 1;
        }
        EXPECT_LT(kraft, uint64_t(1) << 16);
        for (size_t i = 0; i < h.n; ++i) {
            EXPECT_EQ(h.vals[i], h.stdCodes[i].symbol) << i;
            EXPECT_EQ(codes[i], h.stdCodes[i].bits) << "symbol " << int(h.vals[i]);
            // rfind with position 0 can match at the start of the string alone, so a result of 0
            // means codes[i] is a prefix of codes[j].
            for (size_t j = 0; j < h.n; ++j)
                if (i != j) EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << codes[i] << " prefixes " << codes[j];
        }
    }
    for (int p = 0; p < 64; ++p) {
        const int zz = annexk::kZigzag[p];
        EXPECT_EQ(dezigzag[p], zz);
        // The transposed table swaps row and column: natural index 1, row 0 and column 1, becomes
        // 8. Decoded blocks are stored in this order, and the inverse transform reads them that
        // way.
        EXPECT_EQ(dezigzag_t[p], (zz % 8) * 8 + zz / 8);
    }
    // The entries for size s start at index 2^s, followed by the raw bits. Size 3 with bits 011 is
    // index 8 + 3 and means 3 - 7 = -4; index 1 stands for size 0 and holds 0.
    EXPECT_EQ(ad_bits[0], 0);
    EXPECT_EQ(ad_bits[1], 0);
    EXPECT_EQ(ad_bits[2 + 0], -1);
    EXPECT_EQ(ad_bits[2 + 1], 1);
    EXPECT_EQ(ad_bits[2048 + 0], -2047);
    EXPECT_EQ(ad_bits[2048 + 2047], 2047);
    EXPECT_EQ(ad_bits[8 + 3], -4);
}

TEST(MjpegKernels, InputConversions)
{
    // Repeats one 16-pixel line eight times, so line.size() serves as both the row pitch and the
    // expected pointer advance.
    auto convert = [](mjpg_convert_fn fn, const std::vector<uint8_t>& line) {
        std::vector<uint8_t> lines8(line.size() * 8);
        for (int y = 0; y < 8; ++y) std::copy(line.begin(), line.end(), lines8.begin() + ptrdiff_t(y * line.size()));
        uint8_t* lp[8];
        for (int y = 0; y < 8; ++y) lp[y] = lines8.data() + y * line.size();
        std::vector<uint8_t> band(256);
        fn(lp, 16, band.data(), 16, 8);
        EXPECT_EQ(size_t(lp[0] - lines8.data()), line.size()); // moved on by 16 pixels
        return band;
    };
    // Full-range grey maps to luma 16..235: 128 gives 16 + 219 * 128 / 255, about 125.9, hence
    // 126. Neutral colours must leave both chroma lanes at 128.
    const struct {
        uint8_t b, g, r, y;
    } grey[] = {{128, 128, 128, 126}, {0, 0, 0, 16}, {255, 255, 255, 235}};
    for (const auto& c : grey) {
        std::vector<uint8_t> bgr(48), bgra(64);
        for (int x = 0; x < 16; ++x) {
            bgr[size_t(3 * x)] = c.b, bgr[size_t(3 * x + 1)] = c.g, bgr[size_t(3 * x + 2)] = c.r;
            // The fourth byte is set to a value unlike the colour bytes, so a converter that let
            // it into the result would miss the expected grey.
            bgra[size_t(4 * x)] = c.b, bgra[size_t(4 * x + 1)] = c.g, bgra[size_t(4 * x + 2)] = c.r,
                            bgra[size_t(4 * x + 3)] = 77;
        }
        for (const auto& band : {convert(mjpg_convert_bgr3, bgr), convert(mjpg_convert_bgr4, bgra)})
            for (int i = 0; i < 256; i += 4) {
                EXPECT_EQ(band[size_t(i)], c.y);
                EXPECT_EQ(band[size_t(i + 1)], c.y);
                EXPECT_EQ(band[size_t(i + 2)], 128);
                EXPECT_EQ(band[size_t(i + 3)], 128);
            }
    }
    std::vector<uint8_t> packed(32);
    // The 32 values run from 1 to 94 without a repeat, so a byte taken from the wrong place cannot
    // pass by coincidence.
    for (int i = 0; i < 32; ++i) packed[size_t(i)] = uint8_t(3 * i + 1);
    std::vector<uint8_t> b = convert(mjpg_convert_yuy2, packed);
    std::vector<uint8_t> u = convert(mjpg_convert_uyvy, packed);
    // Lane 0 holds the luma of pixels 0 to 7, lane 1 that of pixels 8 to 15, and lanes 2 and 3 the
    // two chroma components at half width. For x = 3, lane 1 comes from byte 16 + 6 = 22, pixel
    // 11.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(b[size_t(4 * x)], packed[size_t(2 * x)]);
        EXPECT_EQ(b[size_t(4 * x + 1)], packed[size_t(16 + 2 * x)]);
        EXPECT_EQ(b[size_t(4 * x + 2)], packed[size_t(4 * x + 1)]);
        EXPECT_EQ(b[size_t(4 * x + 3)], packed[size_t(4 * x + 3)]);
        EXPECT_EQ(u[size_t(4 * x)], packed[size_t(2 * x + 1)]);
        EXPECT_EQ(u[size_t(4 * x + 1)], packed[size_t(16 + 2 * x + 1)]);
        EXPECT_EQ(u[size_t(4 * x + 2)], packed[size_t(4 * x)]);     // first chroma byte (V for VYUY)
        EXPECT_EQ(u[size_t(4 * x + 3)], packed[size_t(4 * x + 2)]); // second chroma byte
    }
    // The two words differ in bit 15 alone and must give the same luma, so that bit has to be
    // ignored.
    for (uint16_t red : {uint16_t(0x7C00), uint16_t(0xFC00)}) {
        std::vector<uint8_t> line(32);
        for (int x = 0; x < 16; ++x) line[size_t(2 * x)] = uint8_t(red), line[size_t(2 * x + 1)] = uint8_t(red >> 8);
        EXPECT_EQ(convert(mjpg_convert_r555, line)[0], 74);
    }
}

TEST(MjpegKernels, ForwardTransformOfUniformBlocks)
{
    std::vector<uint8_t> band(256, 128);
    std::vector<uint16_t> recip;
    std::vector<int16_t> rnd;
    std::vector<int16_t> coef(65 * 4);
    for (int step : {4, 9, 40}) {
        laneTables(step, recip, rnd);
        fDCT_4x8x8(band.data(), recip.data(), rnd.data(), coef.data());
        // Starts at 1, so the DC is left out here; the step 1 check below covers position 0 as
        // well.
        for (int p = 1; p < 64; ++p)
            for (int l = 0; l < 4; ++l) EXPECT_EQ(coef[size_t(4 * p + l)], 0) << "step " << step << " pos " << p;
    }
    laneTables(1, recip, rnd);
    fDCT_4x8x8(band.data(), recip.data(), rnd.data(), coef.data());
    // At step 1 the flat band is expected to give a 1 at positions 1 and 28 in all lanes, so this
    // check pins the exact fixed-point result and reacts to a changed rounding term.
    for (int p = 0; p < 64; ++p)
        for (int l = 0; l < 4; ++l) EXPECT_EQ(coef[size_t(4 * p + l)], (p == 1 || p == 28) ? 1 : 0) << "pos " << p;
}

TEST(MjpegKernels, ForwardTransformMatchesTheDctWithinHalfAStep)
{
    // The fixed seed makes a failing trial number reproducible.
    std::mt19937 rng(5);
    std::vector<uint16_t> recip;
    std::vector<int16_t> rnd;
    laneTables(16, recip, rnd);
    for (int trial = 0; trial < 40; ++trial) {
        // Trial 0 is all 0, trial 1 all 255, trials 2 and 3 a checkerboard and its inverse, and
        // the rest random bytes.
        std::vector<uint8_t> band(256);
        // smooth and extreme content
        for (int i = 0; i < 256; ++i)
            band[size_t(i)] =
                trial < 4 ? uint8_t((trial & 1) ? 255 : 0) ^ uint8_t(((i / 32 + i / 4) & 1) * (trial >= 2 ? 255 : 0))
                          : uint8_t(rng() & 0xFF);
        std::vector<int16_t> coef(65 * 4);
        fDCT_4x8x8(band.data(), recip.data(), rnd.data(), coef.data());
        for (int l = 0; l < 4; ++l) {
            double in[64], F[64];
            // Picks one lane out of the band: 32 bytes per line, 4 per column. The level shift is
            // done here because refFdct expects it.
            for (int i = 0; i < 64; ++i) in[i] = band[size_t(32 * (i / 8) + 4 * (i % 8) + l)] - 128.0;
            refFdct(in, F);
            for (int p = 0; p < 64; ++p) {
                // The kernel's output is in zigzag order and refFdct's in natural order, so the
                // position is translated before dividing by the step.
                double want = F[dezigzag[p]] / 16;
                // Fractions of want below 0.3 or above 0.7 demand the exact integer. In between
                // both neighbours pass: for 2.4, 2 is off by 0.4 and 3 by 0.6, while 1 would be
                // off by 1.4.
                int got = coef[size_t(4 * p + l)];
                // exact rounding, except for values within fixed-point error of a half step
                if (std::fabs(std::fabs(want - std::floor(want)) - 0.5) > 0.2)
                    EXPECT_EQ(got, int(std::lround(want)))
                        << "trial " << trial << " lane " << l << " pos " << p << " want " << want;
                else
                    EXPECT_LE(std::fabs(got - want), 0.7);
            }
        }
    }
}

TEST(MjpegKernels, RunCounts)
{
    std::vector<int16_t> coef(65 * 4, 0);
    // Row 64 is a non-zero sentinel, so the search for the next coefficient ends in each lane even
    // when the rest of the block is zero.
    for (int l = 0; l < 4; ++l) coef[size_t(4 * 64 + l)] = 0x7FFF;
    coef[size_t(4 * 63 + 0)] = 5;  // lane 0: only position 63
    coef[size_t(4 * 0 + 1)] = 3;   // lane 1: only the DC
    coef[size_t(4 * 10 + 2)] = -1; // lane 2: positions 10 and 11
    coef[size_t(4 * 11 + 2)] = 2;
    std::vector<uint16_t> runs(256), plus(256);
    rl_srg(coef.data(), runs.data());
    _rl_srg(coef.data(), plus.data());
    // An entry counts the zeros between its position and the next non-zero one. Lane 0 has 62 from
    // 0 to 63; lane 1 has 63 up to the sentinel; lane 2 has 9 before position 10, and 12 to 63
    // make 52.
    EXPECT_EQ(runs[0], 62);
    EXPECT_EQ(runs[4 * 63], 0);
    EXPECT_EQ(runs[1], 63);
    EXPECT_EQ(runs[2], 9);
    EXPECT_EQ(runs[4 * 10 + 2], 0);
    EXPECT_EQ(runs[4 * 11 + 2], 52);
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(plus[i], runs[i] + 1);
}

TEST(MjpegKernels, InverseTransform)
{
    std::vector<int16_t> deq(64, 16); // step 1
    uint8_t out[64];
    for (int level : {0, 1, 50, 128, 200, 254, 255}) {
        std::vector<int16_t> c(64, 0);
        // A flat block's DC is 8 times its level-shifted value, so level 0 needs -1024 and level
        // 255 needs 1016.
        c[0] = int16_t(8 * (level - 128));
        ifast8x8(out, c.data(), deq.data(), 8);
        for (int i = 0; i < 64; ++i) {
            // The transform may come out one above the exact level but not below it, and 255 must
            // not wrap to 0.
            EXPECT_GE(out[i], level) << level;
            EXPECT_LE(out[i], std::min(level + 1, 255)) << level;
        }
    }
    std::mt19937 rng(9);
    int worst = 0;
    for (int trial = 0; trial < 200; ++trial) {
        double F[64] = {}, ref[64];
        std::vector<int16_t> c(64, 0), q(64);
        int step = 1 + int(rng() % 12);
        for (int i = 0; i < 64; ++i) q[size_t(i)] = int16_t(16 * step);
        int n = 1 + int(rng() % 12);
        // Dividing by the step keeps the dequantised DC within -1000..1000 whatever the step. The
        // draws below may hit index 0 and replace it, or hit one index twice.
        c[0] = int16_t((int(rng() % 2000) - 1000) / step);
        for (int k = 0; k < n; ++k) c[size_t(rng() % 64)] = int16_t((int(rng() % 200) - 100) / step);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) F[8 * v + u] = double(c[size_t(8 * u + v)]) * step; // transposed storage
        refIdct(F, ref);
        ifast8x8(out, c.data(), q.data(), 8);
        for (int i = 0; i < 64; ++i) {
            // The kernel writes bytes and so saturates; the reference needs the same limits or
            // overshoot would count as error.
            double r = std::fmin(std::fmax(ref[i], 0), 255);
            // The difference is rounded before it is kept, so the limit of 2 admits deviations
            // below 2.5.
            worst = std::max(worst, int(std::lround(std::fabs(out[i] - r))));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(MjpegKernels, OutputConversions)
{
    // The 256 samples are two 8x8 luma blocks, then 64 Cb and 64 Cr, each set to one value. The
    // 0xAB fill tells unwritten output from written.
    auto run = [](mjpg_output_fn fn, int y, int cb, int cr, int bpp, int lines = 8) {
        std::vector<uint8_t> s(256);
        std::fill(s.begin(), s.begin() + 128, uint8_t(y));
        std::fill(s.begin() + 128, s.begin() + 192, uint8_t(cb));
        std::fill(s.begin() + 192, s.end(), uint8_t(cr));
        std::vector<uint8_t> out(size_t(16 * bpp * 8), 0xAB);
        uint8_t* lp[8];
        for (int k = 0; k < 8; ++k) lp[k] = out.data() + 16 * bpp * k;
        fn(lp, 16, s.data(), 16, lines);
        return out;
    };
    // Luma 0 is raised to 16 here and 255 is lowered to 235 in the UYVY case, while chroma passes
    // through unchanged.
    std::vector<uint8_t> o = run(mjpg_output_yuy2, 0, 40, 200, 2);
    EXPECT_EQ(o[0], 16);
    EXPECT_EQ(o[1], 40);
    EXPECT_EQ(o[3], 200);
    o = run(mjpg_output_uyvy, 255, 40, 200, 2);
    EXPECT_EQ(o[1], 235);
    EXPECT_EQ(o[0], 40);
    EXPECT_EQ(o[2], 200);
    // RGB output stretches luma again: 235 becomes full white and 16 becomes black.
    o = run(mjpg_output_bgr3, 235, 128, 128, 3);
    EXPECT_EQ(o[0], 255);
    EXPECT_EQ(o[1], 255);
    EXPECT_EQ(o[2], 255);
    o = run(mjpg_output_bgr3, 16, 128, 128, 3);
    EXPECT_EQ(o[0] + o[1] + o[2], 0);
    o = run(mjpg_output_r565, 255, 128, 128, 2);
    int w = o[0] | o[1] << 8;
    EXPECT_EQ(w >> 11, 31);
    EXPECT_EQ((w >> 5) & 63, 63);
    EXPECT_EQ(w & 31, 31);
    o = run(mjpg_output_r555, 255, 128, 128, 2);
    EXPECT_EQ(o[0] | o[1] << 8, 0x7FFF);
    o = run(mjpg_output_bgr4, 100, 128, 128, 4);
    EXPECT_EQ(o[3], 0);
    o = run(mjpg_output_bgra, 100, 128, 128, 4);
    EXPECT_EQ(o[3], 255);
    // Rows take 32 bytes, so with 3 lines requested row 2 starts at byte 64 and must be written.
    o = run(mjpg_output_yuy2, 100, 128, 128, 2, 3);
    EXPECT_EQ(o[size_t(32 * 2)], 100);
    EXPECT_EQ(o[size_t(32 * 3)], 0xAB); // only the lines asked for
}

namespace {

// Bits of code words (code in the high bits, length in the low byte) and raw fields.
struct Bits {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    int n = 0;
    void put(uint32_t v, int len)
    {
        // Bits go out most significant first. A finished 0xFF byte is followed by a stuffed 0,
        // otherwise the decoder would take it for the start of a marker.
        for (int i = len - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++n == 8) {
                bytes.push_back(uint8_t(acc));
                if (uint8_t(acc) == 0xFF) bytes.push_back(0);
                n = 0;
                acc = 0;
            }
        }
    }
    void word(uint32_t w) { put(w >> 8, int(w & 0xFF)); }
    // Negative values are sent as v - 1 in the low bits: -3 with size 2 is -4 & 3 = 00. Size 0
    // masks everything away and writes nothing.
    void value(int v, int size) { put(uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1), size); }
    std::vector<uint8_t> done()
    {
        while (n) put(1, 1);
        // Padding with ones has filled the last byte by now. The EOI marker is appended directly
        // rather than through put, which would stuff a 0 after its 0xFF.
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        return bytes;
    }
};

int sizeOf(int v)
{
    // Counts the bits of the magnitude, which is the JPEG size category: 0 gives 0, 5 gives 3 and
    // 2047 gives 11.
    int a = std::abs(v), s = 0;
    while (a) ++s, a >>= 1;
    return s;
}

std::vector<int16_t> decodeOne(const std::vector<uint8_t>& data, int chroma, int32_t* pred)
{
    mjpg_decompress_state s;
    mjpg_create_decompress(&s);
    // The state points into data without a copy, so data has to outlive the decode call. pred
    // carries the previous DC in and the new one out.
    s.srcStart = s.cursor = data.data();
    s.srcEnd = data.data() + data.size();
    std::vector<int16_t> block(64, 0);
    sr_decode_one_block(&s, block.data(), pred, chroma ? sr_dctbl1 : sr_dctbl0, chroma ? sr_actbl1 : sr_actbl0);
    return block;
}

} // namespace

TEST(MjpegTables, DecoderLookupsReadEveryCode)
{
    for (int chroma = 0; chroma < 2; ++chroma) {
        SCOPED_TRACE(chroma ? "chrominance" : "luminance");
        const mjpg::HuffEncTable& dc = mjpg::dcEncTable(chroma);
        const mjpg::HuffEncTable& ac = mjpg::acEncTable(chroma);
        for (int s = 0; s <= 11; ++s)
            for (int v : {0, 1, -1, 2, -2, 5, -5, 1023, -1023, 2047, -2047}) {
                // A value is coded under its own category alone; 5, for example, is tried at size
                // 3.
                if (sizeOf(v) != s) continue;
                Bits b;
                b.word(dc.word[s]);
                b.value(v, s);
                b.word(ac.word[0x00]);
                // A non-zero predictor shows that the coded DC is added as a difference and that
                // the sum is written back.
                int32_t pred = 100;
                std::vector<int16_t> blk = decodeOne(b.done(), chroma, &pred);
                EXPECT_EQ(blk[0], 100 + v) << "DC size " << s;
                EXPECT_EQ(pred, 100 + v);
                EXPECT_EQ(std::count(blk.begin() + 1, blk.end(), 0), 63);
            }
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                for (int sign : {1, -1}) {
                    int v = sign * ((1 << size) - 1 - (run & 1)); // extreme and near-extreme values
                    // Needed for size 1 with an odd run, where the line above gives 0; the value
                    // then becomes 1 or -1.
                    if (sizeOf(v) != size) v = sign * (1 << (size - 1));
                    Bits b;
                    b.word(dc.word[0]);
                    b.word(ac.word[run * 16 + size]);
                    b.value(v, size);
                    b.word(ac.word[0xF0]); // ZRL, then one more coefficient
                    b.word(ac.word[0x01]);
                    b.value(1, 1);
                    b.word(ac.word[0x00]);
                    int32_t pred = 0;
                    std::vector<int16_t> blk = decodeOne(b.done(), chroma, &pred);
                    std::vector<int16_t> want(64, 0);
                    want[size_t(dezigzag_t[run + 1])] = int16_t(v);
                    // The first coefficient sits at run + 1, ZRL skips the 16 positions after it,
                    // and the next lands at run + 18, at most 33.
                    want[size_t(dezigzag_t[run + 1 + 17])] = 1;
                    EXPECT_EQ(blk, want) << "run " << run << " size " << size;
                }
        // a coefficient at position 63 ends the block without EOB
        Bits b;
        b.word(dc.word[0]);
        // Three ZRLs cover positions 1 to 48 and the run of 14 in 0xE2 covers 49 to 62, which puts
        // the coefficient at 63.
        for (int k = 0; k < 3; ++k) b.word(ac.word[0xF0]);
        b.word(ac.word[0xE2]);
        b.value(-3, 2);
        b.word(dc.word[1]); // the next block starts right after
        int32_t pred = 0;
        std::vector<uint8_t> data = b.done();
        std::vector<int16_t> blk = decodeOne(data, chroma, &pred);
        EXPECT_EQ(blk[size_t(dezigzag_t[63])], -3);
        EXPECT_EQ(std::count(blk.begin(), blk.end(), 0), 63);
    }
}
