// AVX2 form of the one-pass intra block path: two blocks at once, one in each 128-bit lane,
// every step computed lane by lane as the SSE2 form computes it. Only intrinsics and
// functions of this file are used here, so no AVX2 code leaks into shared inline functions.
#include "kernels.h"

#include <immintrin.h>

namespace videnc {

namespace {

using V = __m256i;

// The cast keeps the low 16 bits, so an argument is taken modulo 65536. The multipliers passed
// here are written as signed values for that reason, for example -19195 in place of 46341.
[[gnu::always_inline]] inline V set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
// A row of eight 16-bit table values in both lanes.
[[gnu::always_inline]] inline V both(const void* p)
{
    // The load has no alignment need and reads 16 bytes. Both blocks share one copy of a table
    // row, so tables stay in the single-block layout of eight values a row.
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

// The AVX2 unpack instructions work inside each 128-bit lane, so this transposes two independent
// 8x8 blocks and never mixes them. Three rounds double the unit moved: words, then pairs, then
// quads.
[[gnu::always_inline]] inline void transpose8(V r[8])
{
    V a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    V a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    V a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    V a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    V b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    V b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    V b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    V b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// One-dimensional forward transform across the eight registers, so sixteen columns run at once.
// All sums wrap at 16 bits, hence the input must leave room for a gain of 8: a[0] is the plain sum
// of the eight inputs. Outputs carry a scale that depends on their position, which is why the
// quantisers use a bias and a multiplier for each position.
[[gnu::always_inline]] inline void fdctPass(V a[8], bool halveOut4)
{
    V s07 = _mm256_add_epi16(a[0], a[7]), s16 = _mm256_add_epi16(a[1], a[6]);
    V s25 = _mm256_add_epi16(a[2], a[5]), s34 = _mm256_add_epi16(a[3], a[4]);
    V d07 = _mm256_sub_epi16(a[0], a[7]), d16 = _mm256_sub_epi16(a[1], a[6]);
    V d25 = _mm256_sub_epi16(a[2], a[5]), d34 = _mm256_sub_epi16(a[3], a[4]);
    V e0 = _mm256_add_epi16(s25, s16), e1 = _mm256_add_epi16(s34, s07);
    V out0 = _mm256_add_epi16(e0, e1);
    V out4 = _mm256_sub_epi16(e1, e0);
    V f0 = _mm256_sub_epi16(s07, s34), f1 = _mm256_sub_epi16(s16, s25);
    V t = _mm256_add_epi16(f1, f0);
    // mulhi gives the product divided by 65536, and its factor must fit a signed word. The wanted
    // 46341/65536 (about 0.7071) does not, so the factor less 65536 is used and t is added back.
    V z = _mm256_add_epi16(_mm256_mulhi_epi16(t, set16(-19195)), t);
    V out2 = _mm256_add_epi16(z, f0);
    V out6 = _mm256_sub_epi16(f0, z);
    V p = _mm256_add_epi16(d16, d07), q = _mm256_add_epi16(d34, d25), r = _mm256_add_epi16(d25, d16);
    V A = _mm256_add_epi16(_mm256_mulhi_epi16(d07, set16(5400)), d07);
    // Doubling r before the multiplication makes the factor 2 * 25080 / 65536, about 0.7654, and
    // keeps one more bit of the product than halving the work afterwards would. The doubled sum
    // must still fit 16 bits.
    V B = _mm256_mulhi_epi16(_mm256_add_epi16(r, r), set16(25080));
    V P = _mm256_add_epi16(p, _mm256_mulhi_epi16(q, set16(27146)));
    V Q = _mm256_sub_epi16(q, _mm256_mulhi_epi16(p, set16(27146)));
    V bpa = _mm256_add_epi16(B, A), amb = _mm256_sub_epi16(A, B);
    a[0] = out0;
    a[1] = _mm256_add_epi16(P, bpa);
    a[2] = out2;
    a[3] = _mm256_sub_epi16(amb, Q);
    // Output 4 is a sum of eight terms like output 0 and can grow as large, so the first pass
    // halves it here; fdctRegs halves outputs 0 to 3 itself.
    a[4] = halveOut4 ? _mm256_srai_epi16(_mm256_add_epi16(out4, set16(1)), 1) : out4;
    a[5] = _mm256_add_epi16(Q, amb);
    a[6] = out6;
    a[7] = _mm256_sub_epi16(bpa, P);
}

// Rows first, then columns, with the result in raster order. The halving between the passes keeps
// the second one inside 16 bits: a residual of 255 enters as 1020, its row sum is 8160, halved
// 4080, and the column sum is 32640, just under 32767. Without the halving it would be 65280 and
// wrap. A flat block of value v (before the shift by 2) thus ends with 128 * v at position 0.
[[gnu::always_inline]] inline void fdctRegs(V r[8])
{
    transpose8(r);
    fdctPass(r, true);
    // columns 0 to 3 halved: before the transposition they are rows 0 to 3
    for (int i = 0; i < 4; ++i) r[i] = _mm256_srai_epi16(_mm256_add_epi16(r[i], set16(1)), 1);
    transpose8(r);
    fdctPass(r, false);
}

// Quantises row i of both blocks as (|c + bias| + round) * mul / 65536, then puts the sign back.
// The magnitude is handled as unsigned, so values from 32768 up still multiply correctly. Position
// 0 goes through here too, but its result is replaced by the separately computed DC level.
template <int Limit>
[[gnu::always_inline]] inline V quantIntraRow(V c, int i, const intraBlockArgs& a)
{
    V x = _mm256_add_epi16(c, both(kFdctBias + 8 * i));
    V mag = _mm256_add_epi16(_mm256_abs_epi16(x), both(a.round + 8 * i));
    V level = _mm256_mulhi_epu16(mag, both(a.mul + 8 * i));
    // An unsigned minimum built from two saturating subtractions: with Limit 255 a level of 300
    // has an excess of 45 and becomes 255, while a level of 200 has an excess of 0 and stays.
    level = _mm256_subs_epu16(level, _mm256_subs_epu16(level, set16(Limit)));
    // the sign of x, a zero x counting as positive (its level may be non-zero)
    return _mm256_sign_epi16(level, _mm256_or_si256(x, set16(1)));
}

// The transform leaves DC at 128 times the mean of pixel minus 128, and p (0 to 3) selects how
// many extra bits the level keeps. For a flat block of pixels 200, dc is 72 * 128 = 9216: p = 0
// gives (9216 + 64) >> 7 = 72, and p = 3 gives (9216 + 8) >> 4 = 576.
inline int16_t intraDcLevel(int16_t dc, int p) { return static_cast<int16_t>((dc + (64 >> p)) >> (7 - p)); }

// Division by 16 that truncates toward zero, where a bare shift would round down. Negative values
// get 15 added first: -17 becomes -2 and shifts to -1, not to -2.
[[gnu::always_inline]] inline V div16(V p)
{
    return _mm256_srai_epi32(_mm256_add_epi32(p, _mm256_srli_epi32(_mm256_srai_epi32(p, 31), 28)), 4);
}

// The MPEG-1 mismatch rule on 32-bit values: an even non-zero value moves one step toward zero and
// so becomes odd. 6 gives 5, -6 gives -5, and 0 must stay 0, since otherwise empty positions would
// gain coefficients.
[[gnu::always_inline]] inline V oddToward(V v)
{
    const V zero = _mm256_setzero_si256();
    V even = _mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(1)), zero);
    V nonzero = _mm256_xor_si256(_mm256_cmpeq_epi32(v, zero), _mm256_set1_epi32(-1));
    V neg = _mm256_srai_epi32(v, 31);
    // The step is -1 for positive values and +1 for negative ones.
    V step = _mm256_or_si256(_mm256_andnot_si256(neg, _mm256_set1_epi32(-1)), _mm256_and_si256(neg, _mm256_set1_epi32(1)));
    return _mm256_add_epi32(v, _mm256_and_si256(_mm256_and_si256(even, nonzero), step));
}

// Mismatch control of two blocks (one a lane): x is the xor of their rows; where a block's
// coefficient sum is even, the lowest bit of its last coefficient flips. Returns whether one did.
[[gnu::always_inline]] inline bool mismatchPair(V x, V r[8])
{
    // The lowest bit of a sum equals the xor of the lowest bits of its terms, so no addition is
    // needed. The three folds gather a lane's eight words into its word 0. A block of zeros has an
    // even sum and therefore also gets its last coefficient set to 1.
    x = _mm256_xor_si256(x, _mm256_srli_si256(x, 8));
    x = _mm256_xor_si256(x, _mm256_srli_si256(x, 4));
    x = _mm256_xor_si256(x, _mm256_srli_si256(x, 2));
    const int16_t flipA = (_mm256_extract_epi16(x, 0) & 1) == 0;
    const int16_t flipB = (_mm256_extract_epi16(x, 8) & 1) == 0;
    if (!(flipA | flipB)) return false;
    r[7] = _mm256_xor_si256(r[7], _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, flipA, 0, 0, 0, 0, 0, 0, 0, flipB));
    return true;
}

// Computes l * w / 16 in 32 bits, where w is matrix entry times quantiser. Both factors are
// multiplied as signed words, so w must stay below 32768. For w = 128 and l = 3 the result is 384
// / 16 = 24 in MPEG-2, and 23 in MPEG-1 after the step to odd.
template <bool Mpeg2>
[[gnu::always_inline]] inline V dequantIntraRow(V l, V w)
{
    V plo = _mm256_mullo_epi16(w, l), phi = _mm256_mulhi_epi16(w, l);
    V lo = div16(_mm256_unpacklo_epi16(plo, phi));
    V hi = div16(_mm256_unpackhi_epi16(plo, phi));
    if (!Mpeg2) {
        lo = oddToward(lo);
        hi = oddToward(hi);
    }
    // The unpacks split each lane into its lower and upper four values, and this pack joins them
    // in the same order. It saturates to 16 bits, so the clamp to -2048..2047 that follows sees no
    // wrapped value.
    V v = _mm256_packs_epi32(lo, hi);
    return _mm256_max_epi16(_mm256_min_epi16(v, set16(2047)), set16(-2048));
}

// Constants for one row of the inverse transform: factor pairs for inputs 0 and 4, 2 and 6, 1 and
// 5, 3 and 7, the rounding term, and the finished output of a row of zeros.
struct RowConsts {
    V a04, a26, b15, b37, rounder, zeroRow;
};

// The row pass also applies the scale the column pass leaves out. Row k therefore has its own
// factors: group 0 scaled by the square root of 2 times cos(k * pi / 16), which is 22725/16384 for
// row 1. Rows k and 8 - k share a group because the column pass pairs them.
struct IdctTables {
    RowConsts row[8];
    static RowConsts make(int16_t C4, int16_t C2, int16_t C6, int16_t C1, int16_t C3, int16_t C5, int16_t C7, int R)
    {
        RowConsts c;
        const auto pair = [](int16_t a, int16_t b, int16_t c2, int16_t d, int16_t e, int16_t f, int16_t g, int16_t h) {
            return _mm256_setr_epi16(a, b, c2, d, e, f, g, h, a, b, c2, d, e, f, g, h);
        };
        c.a04 = pair(C4, C4, C4, int16_t(-C4), C4, int16_t(-C4), C4, C4);
        c.a26 = pair(C2, C6, C6, int16_t(-C2), int16_t(-C6), C2, int16_t(-C2), int16_t(-C6));
        c.b15 = pair(C1, C5, C3, int16_t(-C1), C5, C7, C7, C3);
        c.b37 = pair(C3, C7, int16_t(-C7), int16_t(-C5), int16_t(-C1), C3, int16_t(-C5), int16_t(-C1));
        c.rounder = _mm256_set1_epi32(R);
        // With a zero input the row pass computes (0 + R) >> 12 in all eight places, so this
        // constant replaces the whole pass exactly. Rows 0, 1 and 2 give 16, 1 and 1, and the
        // others 0.
        c.zeroRow = set16(R >> 12);
        return c;
    }
    IdctTables()
    {
        static const int16_t g[4][7] = {{16384, 21407, 8867, 22725, 19266, 12873, 4520},
                                        {22725, 29692, 12299, 31521, 26722, 17855, 6270},
                                        {21407, 27969, 11585, 29692, 25172, 16819, 5906},
                                        {19266, 25172, 10426, 26722, 22654, 15137, 5315}};
        static const int groupOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};
        // The first rounder carries the rounding of the column pass: 65537 >> 12 is 16, half of
        // the 32 that the final shift by 5 divides by. That is why idctColumns adds no rounding
        // term of its own.
        static const int rounders[8] = {65537, 5795, 4512, 3383, 2048, 896, 1024, 752};
        for (int r = 0; r < 8; ++r) {
            const int16_t* c = g[groupOfRow[r]];
            row[r] = make(c[0], c[1], c[2], c[3], c[4], c[5], c[6], rounders[r]);
        }
    }
};

// Reorders the inputs to 0,4,1,5,2,6,3,7 so that one multiply-add handles a pair. Sum a holds the
// even inputs and b the odd ones; outputs 0 to 3 are a + b, and a - b gives outputs 7 down to 4,
// which the shuffle 0x1B turns round.
[[gnu::always_inline]] inline V idctRow(V x, const RowConsts& c)
{
    V u = _mm256_unpacklo_epi16(x, _mm256_srli_si256(x, 8));
    V a = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(u, 0x00), c.a04),
                           _mm256_madd_epi16(_mm256_shuffle_epi32(u, 0xAA), c.a26));
    a = _mm256_add_epi32(a, c.rounder);
    V b = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(u, 0x55), c.b15),
                           _mm256_madd_epi16(_mm256_shuffle_epi32(u, 0xFF), c.b37));
    V lo = _mm256_srai_epi32(_mm256_add_epi32(a, b), 12);
    V hi = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_sub_epi32(a, b), 12), 0x1B);
    return _mm256_packs_epi32(lo, hi);
}

// Inverse transform down the columns. The factors are tangents: 13036/65536 for pi/16, 27146/65536
// for pi/8 and, with the operand added back, -21746 for 3 * pi/16. For a lone DC of 576 the row
// pass gives 2320 in row 0, the zero rows add 1, 1 and 0, and every output is 72 after the shift,
// so the put at 128 stores 200.
[[gnu::always_inline]] inline void idctColumns(const V X[8], V out[8])
{
    V tp17 = _mm256_add_epi16(X[1], _mm256_mulhi_epi16(X[7], set16(13036)));
    V tm17 = _mm256_sub_epi16(_mm256_mulhi_epi16(X[1], set16(13036)), X[7]);
    V tp35 = _mm256_add_epi16(_mm256_add_epi16(X[3], X[5]), _mm256_mulhi_epi16(X[5], set16(-21746)));
    V tm35 = _mm256_sub_epi16(_mm256_add_epi16(X[3], _mm256_mulhi_epi16(X[3], set16(-21746))), X[5]);
    V tp26 = _mm256_add_epi16(X[2], _mm256_mulhi_epi16(X[6], set16(27146)));
    V tm26 = _mm256_sub_epi16(_mm256_mulhi_epi16(X[2], set16(27146)), X[6]);
    V tp04 = _mm256_add_epi16(X[0], X[4]), tm04 = _mm256_sub_epi16(X[0], X[4]);
    V t0 = _mm256_add_epi16(tp04, tp26), t3 = _mm256_sub_epi16(tp04, tp26);
    V t1 = _mm256_add_epi16(tm04, tm26), t2 = _mm256_sub_epi16(tm04, tm26);
    V u0 = _mm256_add_epi16(tp17, tp35), u3 = _mm256_sub_epi16(tm17, tm35);
    V d = _mm256_sub_epi16(tp17, tp35), e = _mm256_add_epi16(tm17, tm35);
    V s1 = _mm256_add_epi16(d, e), s2 = _mm256_sub_epi16(d, e);
    V b1 = _mm256_mulhi_epi16(_mm256_add_epi16(s1, s1), set16(23170));
    V b2 = _mm256_mulhi_epi16(_mm256_add_epi16(s2, s2), set16(23170));
    out[0] = _mm256_srai_epi16(_mm256_add_epi16(t0, u0), 5);
    out[1] = _mm256_srai_epi16(_mm256_add_epi16(t1, b1), 5);
    out[2] = _mm256_srai_epi16(_mm256_add_epi16(t2, b2), 5);
    out[3] = _mm256_srai_epi16(_mm256_add_epi16(t3, u3), 5);
    out[4] = _mm256_srai_epi16(_mm256_sub_epi16(t3, u3), 5);
    out[5] = _mm256_srai_epi16(_mm256_sub_epi16(t2, b2), 5);
    out[6] = _mm256_srai_epi16(_mm256_sub_epi16(t1, b1), 5);
    out[7] = _mm256_srai_epi16(_mm256_sub_epi16(t0, u0), 5);
}

// Both blocks go through every stage together, so shortcuts apply only when both qualify. The
// source pixels are read completely before anything is written to rec, so rec may be the source
// itself. The levels stay in registers for the reconstruction and are also stored.
template <int Limit, bool Mpeg2, typename Prefetch>
void pairAvx2(const uint8_t* const pix[2], uint8_t* const rec[2], int stride, int16_t* const levels[2],
                        const intraBlockArgs& a, const void* next, uint64_t mask[2])
{
    const V zero = _mm256_setzero_si256();
    V r[8];
    for (int i = 0; i < 8; ++i) {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pix[0] + i * stride));
        const __m128i p = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(pix[1] + i * stride)));
        // The shift by 2 gives the transform two fraction bits; values then lie in -512..508.
        r[i] = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(p), set16(128)), 2);
    }
    fdctRegs(r);
    // The DC must be taken out before the loop, because the quantisation overwrites r[0]. It is
    // then inserted before the store and the mask, so bit 0 of a mask reflects the real DC level.
    const int16_t dcA = intraDcLevel(static_cast<int16_t>(_mm256_extract_epi16(r[0], 0)), a.dcPrecision);
    const int16_t dcB = intraDcLevel(static_cast<int16_t>(_mm256_extract_epi16(r[0], 8)), a.dcPrecision);
    for (int i = 0; i < 8; ++i) {
        r[i] = quantIntraRow<Limit>(r[i], i, a);
        if (i == 0) r[0] = _mm256_insert_epi16(_mm256_insert_epi16(r[0], dcA, 0), dcB, 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels[0] + 8 * i), _mm256_castsi256_si128(r[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels[1] + 8 * i), _mm256_extracti128_si256(r[i], 1));
    }
    uint64_t mA = 0, mB = 0;
    for (int i = 0; i < 8; i += 2) {
        // Zero positions compare to -1 and pack to byte 0xFF, so the inverted byte mask has a set
        // bit for each non-zero level. The pack works by lanes: the low 16 bits are rows i and i +
        // 1 of the first block, the high 16 those of the second, and 8 * i moves them to their
        // raster place.
        const V z = _mm256_packs_epi16(_mm256_cmpeq_epi16(r[i], zero), _mm256_cmpeq_epi16(r[i + 1], zero));
        const uint32_t nz = ~static_cast<uint32_t>(_mm256_movemask_epi8(z));
        mA |= uint64_t(nz & 0xFFFF) << (8 * i);
        mB |= uint64_t(nz >> 16) << (8 * i);
    }
    mask[0] = mA;
    mask[1] = mB;
    if (next) Prefetch::next(next);
    // Without a reconstruction the levels and masks are the whole result. Only rec[0] is tested,
    // so the two pointers must be both given or both null.
    if (!rec[0]) return;

    const V qv = set16(a.q);
    // DC has its own step of 8, 4, 2 or 1 for precision 0 to 3 and uses neither matrix nor q:
    // level 72 at precision 0 and level 576 at precision 3 both give 576. The multiplication
    // avoids shifting a negative number.
    const int16_t dcvA = static_cast<int16_t>(dcA * (1 << (3 - a.dcPrecision)));
    const int16_t dcvB = static_cast<int16_t>(dcB * (1 << (3 - a.dcPrecision)));
    // Mask bits 32 and up are rows 4 to 7. If neither block has a level there, those rows need no
    // inverse quantisation, and leaving them out of the xor changes nothing.
    const bool lowerZero = ((mA | mB) >> 32) == 0;
    V x = zero;
    for (int i = 0; i < 8; ++i) {
        if (i >= 4 && lowerZero) {
            r[i] = zero;
            continue;
        }
        V v = dequantIntraRow<Mpeg2>(r[i], _mm256_mullo_epi16(both(a.matrix + 8 * i), qv));
        // The DC goes in before the xor, since it counts in the parity for the mismatch control.
        if (i == 0) v = _mm256_insert_epi16(_mm256_insert_epi16(v, dcvA, 0), dcvB, 8);
        x = _mm256_xor_si256(x, v);
        r[i] = v;
    }
    // The mismatch control can set the last coefficient in row 7 of an otherwise empty lower half.
    // The constant rows would then lose it, so a flip in either block forces the full row pass.
    bool idctLowerZero = lowerZero;
    if (Mpeg2 && mismatchPair(x, r)) idctLowerZero = false;
    // Built on the first call, not at program start: the constructor itself runs AVX instructions,
    // so it must not execute on a processor that lacks them.
    static const IdctTables t;
    for (int i = 0; i < 4; ++i) r[i] = idctRow(r[i], t.row[i]);
    for (int i = 4; i < 8; ++i) r[i] = idctLowerZero ? t.row[i].zeroRow : idctRow(r[i], t.row[i]);
    V out[8];
    idctColumns(r, out);
    for (int i = 0; i < 8; i += 2) {
        // The saturating add followed by the unsigned pack clamps to 0..255. Each lane of p then
        // holds rows i and i + 1 of its block.
        const V p = _mm256_packus_epi16(_mm256_adds_epi16(out[i], set16(128)), _mm256_adds_epi16(out[i + 1], set16(128)));
        const __m128i pa = _mm256_castsi256_si128(p), pb = _mm256_extracti128_si256(p, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rec[0] + i * stride), pa);
        _mm_storeh_pd(reinterpret_cast<double*>(rec[0] + (i + 1) * stride), _mm_castsi128_pd(pa));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rec[1] + i * stride), pb);
        _mm_storeh_pd(reinterpret_cast<double*>(rec[1] + (i + 1) * stride), _mm_castsi128_pd(pb));
    }
}

// The non-intra block path on two blocks, one in each lane, as the SSE2 entries compute it.

[[gnu::always_inline]] inline __m128i load8x2(const uint8_t* a, const uint8_t* b)
{
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(b)));
}

// Rows of two blocks' residual: Load gives row i of both (one in each lane).
template <typename Load>
[[gnu::always_inline]] inline void residualPair(const Load& load, int16_t* const out[2])
{
    V r[8];
    for (int i = 0; i < 8; ++i) r[i] = load(i);
    fdctRegs(r);
    for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + 8 * i), _mm256_castsi256_si128(r[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + 8 * i), _mm256_extracti128_si256(r[i], 1));
    }
}

// Gives the transformed difference current minus prediction, unquantised, for interQuantPair to
// work on in place. Both paths compute the same values; they differ only in how rows are loaded.
void interResidualPair(const uint8_t* const pred[2], int ps, const uint8_t* const cur[2], int cs, int16_t* const out[2])
{
    const intptr_t p = ps, c = cs;
    const uint8_t *p0 = pred[0], *p1 = pred[1], *c0 = cur[0], *c1 = cur[1];
    // The two blocks must be adjacent in the picture and in the prediction alike. One 16-byte load
    // then puts the left block in the low lane and the right one in the high lane, as load8x2 does
    // for separate places.
    if (p1 == p0 + 8 && c1 == c0 + 8) {
        // side by side in both (the luma pairs): a row of both in one load
        residualPair(
            [=](int i) {
                const V a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + i * c)));
                const V b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + i * p)));
                return _mm256_slli_epi16(_mm256_sub_epi16(a, b), 2);
            },
            out);
        return;
    }
    residualPair(
        [=](int i) {
            const V a = _mm256_cvtepu8_epi16(load8x2(c0 + i * c, c1 + i * c));
            const V b = _mm256_cvtepu8_epi16(load8x2(p0 + i * p, p1 + i * p));
            return _mm256_slli_epi16(_mm256_sub_epi16(a, b), 2);
        },
        out);
}

[[gnu::always_inline]] inline V loadPair(const int16_t* a, const int16_t* b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Overwrites the coefficients with their levels. Blocks are taken in twos, so n must be even.
// Unlike the intra form no rounding offset is added, which widens the range of small coefficients
// that become zero. DC is treated like any other position.
template <int Limit>
int interQuantPair(int16_t* const* blocks, int n, const uint16_t* mul, uint64_t* masks)
{
    const V zero = _mm256_setzero_si256();
    int cbp = 0;
    for (int b = 0; b < n; b += 2) {
        int16_t* c0 = blocks[b];
        int16_t* c1 = blocks[b + 1];
        uint64_t mA = 0, mB = 0;
        for (int i = 0; i < 8; i += 2) {
            V l[2];
            for (int k = 0; k < 2; ++k) {
                const int row = i + k;
                V x = _mm256_add_epi16(loadPair(c0 + 8 * row, c1 + 8 * row), both(kFdctBias + 8 * row));
                V level = _mm256_mulhi_epu16(_mm256_abs_epi16(x), both(mul + 8 * row));
                level = _mm256_subs_epu16(level, _mm256_subs_epu16(level, set16(Limit)));
                l[k] = _mm256_sign_epi16(level, x); // a zero x has a zero level
                _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + 8 * row), _mm256_castsi256_si128(l[k]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + 8 * row), _mm256_extracti128_si256(l[k], 1));
            }
            const V z = _mm256_packs_epi16(_mm256_cmpeq_epi16(l[0], zero), _mm256_cmpeq_epi16(l[1], zero));
            const uint32_t nz = ~static_cast<uint32_t>(_mm256_movemask_epi8(z));
            mA |= uint64_t(nz & 0xFFFF) << (8 * i);
            mB |= uint64_t(nz >> 16) << (8 * i);
        }
        masks[b] = mA;
        masks[b + 1] = mB;
        // The first block ends up in the highest bit. With six blocks of which the first and the
        // last have levels, cbp runs 2, 8, 33, which is binary 100001.
        cbp = cbp * 4 + (mA ? 2 : 0) + (mB ? 1 : 0);
    }
    return cbp;
}

// Division by 32 truncating toward zero; negative values get 31 added first, so -33 gives -1.
[[gnu::always_inline]] inline V div32(V p)
{
    return _mm256_srai_epi32(_mm256_add_epi32(p, _mm256_srli_epi32(_mm256_srai_epi32(p, 31), 27)), 5);
}

// The coded pair's levels from row Rows on are zero.
template <bool Mpeg2, int Rows>
[[gnu::always_inline]] inline void reconstructRows(int16_t* const blk[2], int coded, const uint16_t* m, int q,
                                                   const uint8_t* const pred[2], int ps, uint8_t* const rec[2], int rs)
{
    const V zero = _mm256_setzero_si256();
    // lanes of the blocks with levels; the others add nothing to their prediction
    const V keep = _mm256_setr_m128i(_mm_set1_epi16(int16_t((coded & 1) ? -1 : 0)),
                                     _mm_set1_epi16(int16_t((coded & 2) ? -1 : 0)));
    const V qv = set16(q);
    V r[8];
    V x = zero; // XOR of the results, for the mismatch control
    for (int i = 0; i < 8; ++i) {
        if (i >= Rows) {
            r[i] = zero;
            continue;
        }
        // The product matrix times q is used as a signed word below, so it must lie in 1..32767.
        const V w = _mm256_mullo_epi16(both(m + 8 * i), qv);
        const V l = loadPair(blk[0] + 8 * i, blk[1] + 8 * i);
        const V plo = _mm256_mullo_epi16(w, l), phi = _mm256_mulhi_epi16(w, l);
        const V lw0 = _mm256_unpacklo_epi16(plo, phi), lw1 = _mm256_unpackhi_epi16(plo, phi);
        // The upper half that extends sw to 32 bits. It is taken from the sign of the level, which
        // sw shares as long as w is positive.
        const V neg = _mm256_cmpgt_epi16(zero, l);
        const V sw = _mm256_sign_epi16(w, l); // w with the sign of the level
        const V sw0 = _mm256_unpacklo_epi16(sw, neg), sw1 = _mm256_unpackhi_epi16(sw, neg);
        // Computes (2 * l + sign of l) * w / 32. For w = 128, level 3 gives 7 * 128 / 32 = 28 and
        // level -3 gives -28; MPEG-1 then makes them 27 and -27. A zero level has a zero sign term
        // and stays zero.
        V lo = div32(_mm256_add_epi32(_mm256_add_epi32(lw0, lw0), sw0));
        V hi = div32(_mm256_add_epi32(_mm256_add_epi32(lw1, lw1), sw1));
        if (!Mpeg2) {
            lo = oddToward(lo);
            hi = oddToward(hi);
        }
        const V v = _mm256_packs_epi32(lo, hi);
        r[i] = _mm256_max_epi16(_mm256_min_epi16(v, set16(2047)), set16(-2048));
        x = _mm256_xor_si256(x, r[i]);
    }
    // A lane without coded levels can flip as well. That costs at most an extra row pass, because
    // keep blanks the lane's output before it is added.
    const bool flipped = Mpeg2 && mismatchPair(x, r);
    static const IdctTables t;
    if (Rows == 8) {
        // Tested after the mismatch control, so a coefficient set in row 7 is seen here.
        const V lower = _mm256_or_si256(_mm256_or_si256(r[4], r[5]), _mm256_or_si256(r[6], r[7]));
        const bool lowerZero = _mm256_testz_si256(lower, lower) != 0;
        for (int i = 0; i < 4; ++i) r[i] = idctRow(r[i], t.row[i]);
        for (int i = 4; i < 8; ++i) r[i] = lowerZero ? t.row[i].zeroRow : idctRow(r[i], t.row[i]);
    } else {
        // a zero row transforms to its rounder alone; the mismatch control may have set row 7
        for (int i = 0; i < 7; ++i) r[i] = i < Rows ? idctRow(r[i], t.row[i]) : t.row[i].zeroRow;
        r[7] = flipped ? idctRow(r[7], t.row[7]) : t.row[7].zeroRow;
    }
    V out[8];
    idctColumns(r, out);
    for (int i = 0; i < 8; i += 2) {
        // Both rows of both blocks are read before any of them is written, so rec may be the
        // prediction itself when the strides are equal.
        const V p0 = _mm256_cvtepu8_epi16(load8x2(pred[0] + i * ps, pred[1] + i * ps));
        const V p1 = _mm256_cvtepu8_epi16(load8x2(pred[0] + (i + 1) * ps, pred[1] + (i + 1) * ps));
        const V v0 = _mm256_adds_epi16(p0, _mm256_and_si256(out[i], keep));
        const V v1 = _mm256_adds_epi16(p1, _mm256_and_si256(out[i + 1], keep));
        const V p = _mm256_packus_epi16(v0, v1); // lane k: row i, row i + 1 of block k
        const __m128i pa = _mm256_castsi256_si128(p), pb = _mm256_extracti128_si256(p, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rec[0] + i * rs), pa);
        _mm_storeh_pd(reinterpret_cast<double*>(rec[0] + (i + 1) * rs), _mm_castsi128_pd(pa));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rec[1] + i * rs), pb);
        _mm_storeh_pd(reinterpret_cast<double*>(rec[1] + (i + 1) * rs), _mm_castsi128_pd(pb));
    }
}

template <bool Mpeg2>
void interReconstructPair(int16_t* const blk[2], int coded, const uint64_t masks[2], const uint16_t* m, int q,
                          const uint8_t* const pred[2], int ps, uint8_t* const rec[2], int rs)
{
    // With no coded block the prediction is the result, so it is copied and the transform skipped.
    if (!coded) {
        for (int i = 0; i < 8; ++i) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rec[0] + i * rs),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred[0] + i * ps)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rec[1] + i * rs),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred[1] + i * ps)));
        }
        return;
    }
    // the rows up to the last with a level in a coded block
    const uint64_t used = ((coded & 1) ? masks[0] : 0) | ((coded & 2) ? masks[1] : 0);
    // Bit j stands for row j / 8, so a value below 2^16 means levels in rows 0 and 1 alone. A
    // highest bit of 17 is row 2 and selects the four-row form. Both blocks use the larger extent,
    // and the masks must describe the levels exactly: a row beyond the chosen extent is never
    // read.
    if (used < (uint64_t(1) << 16))
        reconstructRows<Mpeg2, 2>(blk, coded, m, q, pred, ps, rec, rs);
    else if (used < (uint64_t(1) << 32))
        reconstructRows<Mpeg2, 4>(blk, coded, m, q, pred, ps, rec, rs);
    else
        reconstructRows<Mpeg2, 8>(blk, coded, m, q, pred, ps, rec, rs);
}

// The level limit and the mismatch rule belong together: 2047 with the parity flip for MPEG-2, 255
// with the step to odd values for MPEG-1. The residual does not depend on the standard.
const interPairForms kInterPairM2{interResidualPair, interQuantPair<2047>, interReconstructPair<true>};
const interPairForms kInterPairM1{interResidualPair, interQuantPair<255>, interReconstructPair<false>};

// The cache hints, written here so that nothing of another file is called.
struct HintNone {
    static void next(const void*) {}
};
struct HintWrite {
    static void next(const void* p) { __builtin_prefetch(p, 1, 3); }
};
struct HintNta {
    static void next(const void* p) { __builtin_prefetch(p, 0, 0); }
};

} // namespace

const interPairForms* interPairAvx2(bool mpeg2) { return mpeg2 ? &kInterPairM2 : &kInterPairM1; }

IntraBlockPairFn intraBlockPairAvx2(int form)
{
    switch (form) {
        case 0:
            return pairAvx2<2047, true, HintNta>;
        case 1:
            return pairAvx2<2047, true, HintNone>;
        case 2:
            return pairAvx2<2047, true, HintWrite>;
        case 3:
            return pairAvx2<255, false, HintNta>;
        case 4:
            return pairAvx2<255, false, HintNone>;
        // Form 5, and also any number outside 0 to 5.
        default:
            return pairAvx2<255, false, HintWrite>;
    }
}

} // namespace videnc

namespace videnc {

namespace {

// The eight 8x8 variance measures of the 16x16 luma area at Y and their pixel sums, per lane
// (low the left blocks, high the right ones): frame upper, frame lower, top field, bottom field.
[[gnu::always_inline]] inline void mbMeasures(const uint8_t* Y, int stride, V* variance, V* sum)
{
    // s[h][p], q[h][p]: sums and squares of the rows of half h (0 upper, 1 lower) and parity p
    V s[2][2], q[2][2];
    // Rows are gathered by half and parity, so the frame and the field measures come from the same
    // four partial sums and each pixel is read once. A 16-bit column sum holds at most 4 * 255 =
    // 1020 here and 2040 once two are joined, far from overflow.
    for (int h = 0; h < 2; ++h) {
        V se = _mm256_setzero_si256(), so = se, qe = se, qo = se;
        for (int r = 8 * h; r < 8 * h + 8; r += 2) {
            const V e = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Y + r * stride)));
            const V o = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Y + (r + 1) * stride)));
            se = _mm256_add_epi16(se, e);
            so = _mm256_add_epi16(so, o);
            qe = _mm256_add_epi32(qe, _mm256_madd_epi16(e, e));
            qo = _mm256_add_epi32(qo, _mm256_madd_epi16(o, o));
        }
        s[h][0] = se;
        s[h][1] = so;
        q[h][0] = qe;
        q[h][1] = qo;
    }
    const V ones = set16(1);
    // frame blocks: half h, both parities; field blocks: parity p, both halves
    const V sf0 = _mm256_madd_epi16(_mm256_add_epi16(s[0][0], s[0][1]), ones);
    const V sf1 = _mm256_madd_epi16(_mm256_add_epi16(s[1][0], s[1][1]), ones);
    const V sd0 = _mm256_madd_epi16(_mm256_add_epi16(s[0][0], s[1][0]), ones);
    const V sd1 = _mm256_madd_epi16(_mm256_add_epi16(s[0][1], s[1][1]), ones);
    const V qf0 = _mm256_add_epi32(q[0][0], q[0][1]), qf1 = _mm256_add_epi32(q[1][0], q[1][1]);
    const V qd0 = _mm256_add_epi32(q[0][0], q[1][0]), qd1 = _mm256_add_epi32(q[0][1], q[1][1]);
    // The two levels of horizontal adds leave one total per block in each lane, in the order frame
    // upper, frame lower, top field, bottom field.
    const V S = _mm256_hadd_epi32(_mm256_hadd_epi32(sf0, sf1), _mm256_hadd_epi32(sd0, sd1));
    // The measure is 64 * Q - S * S, which is 4096 times the variance and needs no division. With
    // half the pixels 10 and half 20, S is 960 and Q is 16000, so it is 1024000 - 921600 = 102400
    // = 4096 * 25. Both terms stay below 2^28.
    const V Q = _mm256_hadd_epi32(_mm256_hadd_epi32(qf0, qf1), _mm256_hadd_epi32(qd0, qd1));
    *variance = _mm256_sub_epi32(_mm256_slli_epi32(Q, 6), _mm256_mullo_epi32(S, S));
    *sum = S;
}

} // namespace

// Lane order puts the left blocks at v[0..3] and the right ones at v[4..7]; in each group the
// first two are frame blocks and the last two field blocks.
void frameFieldVarianceAvx2(const uint8_t* Y, int stride, uint32_t* frameSum, uint32_t* fieldSum)
{
    V var, sum;
    mbMeasures(Y, stride, &var, &sum);
    alignas(32) uint32_t v[8];
    _mm256_store_si256(reinterpret_cast<V*>(v), var);
    *frameSum = v[0] + v[1] + v[4] + v[5];
    *fieldSum = v[2] + v[3] + v[6] + v[7];
}

void mbVariancesAvx2(const uint8_t* Y, int stride, uint32_t variance[8], uint32_t sum[8])
{
    // The measure walks a picture's rows from left to right: the rows four macroblocks on are
    // the ones wanted next.
    for (int r = 0; r < 16; ++r) __builtin_prefetch(Y + r * stride + 64, 0, 3);
    V var, s;
    mbMeasures(Y, stride, &var, &s);
    // Lane order to block order: upper left, upper right, lower left, lower right, then the fields.
    const V order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The reordering crosses lanes, since left and right blocks must alternate. The stores are
    // unaligned, so the caller's arrays need no special alignment.
    _mm256_storeu_si256(reinterpret_cast<V*>(variance), _mm256_permutevar8x32_epi32(var, order));
    _mm256_storeu_si256(reinterpret_cast<V*>(sum), _mm256_permutevar8x32_epi32(s, order));
}

namespace {

// The decoder's transform of two blocks, one in each lane: a zero row gives its rounder >> 12
// in every lane, as the row pass itself would.
[[gnu::always_inline]] inline void idctPairRows(const int16_t* const blk[2], V out[8])
{
    static const IdctTables t;
    V r[8];
    for (int i = 0; i < 8; ++i) {
        const V x = loadPair(blk[0] + 8 * i, blk[1] + 8 * i);
        // No level masks are at hand here, so the row itself is tested. The constant is used when
        // the row is zero in both blocks; a row that is zero in just one takes the full pass and
        // gives the same value there.
        r[i] = _mm256_testz_si256(x, x) ? t.row[i].zeroRow : idctRow(x, t.row[i]);
    }
    idctColumns(r, out);
}

// Rows i and i + 1 of both blocks (lane k: block k's two rows) to their places.
[[gnu::always_inline]] inline void storeRowPair(V p, uint8_t* const dst[2], const int ds[2], int i)
{
    // Each block has its own stride, so the two may lie in different planes or pictures.
    const __m128i pa = _mm256_castsi256_si128(p), pb = _mm256_extracti128_si256(p, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[0] + i * ds[0]), pa);
    _mm_storeh_pd(reinterpret_cast<double*>(dst[0] + (i + 1) * ds[0]), _mm_castsi128_pd(pa));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[1] + i * ds[1]), pb);
    _mm_storeh_pd(reinterpret_cast<double*>(dst[1] + (i + 1) * ds[1]), _mm_castsi128_pd(pb));
}

} // namespace

// Takes coefficients that are already inverse quantised and leaves them unchanged; no mismatch
// control happens here. Each pair of rows is loaded before it is stored, so a block may be
// reconstructed over its own prediction.
void idctAddPairAvx2(const int16_t* const blk[2], const uint8_t* const pred[2], const int ps[2], uint8_t* const dst[2],
                     const int ds[2])
{
    V out[8];
    idctPairRows(blk, out);
    for (int i = 0; i < 8; i += 2) {
        const V p0 = _mm256_cvtepu8_epi16(load8x2(pred[0] + i * ps[0], pred[1] + i * ps[1]));
        const V p1 = _mm256_cvtepu8_epi16(load8x2(pred[0] + (i + 1) * ps[0], pred[1] + (i + 1) * ps[1]));
        storeRowPair(_mm256_packus_epi16(_mm256_adds_epi16(p0, out[i]), _mm256_adds_epi16(p1, out[i + 1])), dst, ds,
                     i);
    }
}

// The same transform for blocks without a prediction: 128 takes its place, undoing the offset
// subtracted from intra pixels before the forward transform.
void idctPutPairAvx2(const int16_t* const blk[2], uint8_t* const dst[2], const int ds[2])
{
    V out[8];
    idctPairRows(blk, out);
    for (int i = 0; i < 8; i += 2)
        storeRowPair(_mm256_packus_epi16(_mm256_adds_epi16(out[i], set16(128)), _mm256_adds_epi16(out[i + 1], set16(128))),
                     dst, ds, i);
}

} // namespace videnc
