// SSE2 forms of the transform, quantisation and reconstruction kernels.
#include "kernels.h"
#include "videnc_internal.h"
#include "simd_sse2.h"

#include <algorithm>
#include <cstdlib>
#include <emmintrin.h>

namespace videnc {

namespace {

// Inlined, so the rows stay in registers.
[[gnu::always_inline]] inline void transpose8(__m128i r[8])
{
    // Three rounds of interleaving, by 16, 32 and 64 bits. After the second, b0 holds columns 0
    // and 1 of rows 0 to 3 and b4 the same columns of rows 4 to 7, so joining their low halves
    // gives column 0 and their high halves column 1.
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One scaled-DCT pass on eight lanes at once; a[k] is input k of every lane.
[[gnu::always_inline]] inline void fdctPass(__m128i a[8], bool halveOut4)
{
    // Sums of mirrored inputs feed the even outputs and differences the odd ones. The additions
    // wrap at 16 bits, so the callers have to keep the inputs small enough.
    __m128i s07 = _mm_add_epi16(a[0], a[7]), s16 = _mm_add_epi16(a[1], a[6]);
    __m128i s25 = _mm_add_epi16(a[2], a[5]), s34 = _mm_add_epi16(a[3], a[4]);
    __m128i d07 = _mm_sub_epi16(a[0], a[7]), d16 = _mm_sub_epi16(a[1], a[6]);
    __m128i d25 = _mm_sub_epi16(a[2], a[5]), d34 = _mm_sub_epi16(a[3], a[4]);
    __m128i e0 = _mm_add_epi16(s25, s16), e1 = _mm_add_epi16(s34, s07);
    __m128i out0 = _mm_add_epi16(e0, e1);
    __m128i out4 = _mm_sub_epi16(e1, e0);
    __m128i f0 = _mm_sub_epi16(s07, s34), f1 = _mm_sub_epi16(s16, s25);
    __m128i t = _mm_add_epi16(f1, f0);
    // The factor wanted is 46341/65536, about 0.7071, which does not fit a signed 16-bit lane.
    // Multiplying by 46341 - 65536 = -19195 and adding t back gives the same: for t = 1000, -293 +
    // 1000 = 707.
    __m128i z = _mm_add_epi16(_mm_mulhi_epi16(t, vmsimd::set16(-19195)), t);
    __m128i out2 = _mm_add_epi16(z, f0);
    __m128i out6 = _mm_sub_epi16(f0, z);
    __m128i p = _mm_add_epi16(d16, d07), q = _mm_add_epi16(d34, d25), r = _mm_add_epi16(d25, d16);
    __m128i A = _mm_add_epi16(_mm_mulhi_epi16(d07, vmsimd::set16(5400)), d07);
    // Doubling r first makes the factor 2 * 25080/65536, about 0.765, as the high multiply alone
    // can't reach beyond one half with a signed constant.
    __m128i B = _mm_mulhi_epi16(_mm_add_epi16(r, r), vmsimd::set16(25080));
    __m128i P = _mm_add_epi16(p, _mm_mulhi_epi16(q, vmsimd::set16(27146)));
    __m128i Q = _mm_sub_epi16(q, _mm_mulhi_epi16(p, vmsimd::set16(27146)));
    __m128i bpa = _mm_add_epi16(B, A), amb = _mm_sub_epi16(A, B);
    a[0] = out0;
    a[1] = _mm_add_epi16(P, bpa);
    a[2] = out2;
    a[3] = _mm_sub_epi16(amb, Q);
    // Only the row pass asks for this halving; fdctRegs then halves outputs 0 to 3 itself and
    // leaves this one alone.
    a[4] = halveOut4 ? _mm_srai_epi16(_mm_add_epi16(out4, vmsimd::set16(1)), 1) : out4;
    a[5] = _mm_add_epi16(Q, amb);
    a[6] = out6;
    a[7] = _mm_sub_epi16(bpa, P);
}

} // namespace

void transposeSse2(int16_t* a, int16_t* b)
{
    // All sixteen rows are loaded before the first store, because the stores overwrite rows of a
    // and b that are still needed.
    __m128i A[8], B[8];
    for (int i = 0; i < 8; ++i) {
        A[i] = vmsimd::load16(a + 8 * i);
        B[i] = vmsimd::load16(b + 8 * i);
    }
    // Sorts the rows by parity, with no value changing its column: a receives the even rows of a
    // and then those of b, and b receives the odd rows in the same order.
    for (int r = 0; r < 4; ++r) {
        vmsimd::store16(a + 8 * r, A[2 * r]);
        vmsimd::store16(a + 8 * (r + 4), B[2 * r]);
        vmsimd::store16(b + 8 * r, A[2 * r + 1]);
        vmsimd::store16(b + 8 * (r + 4), B[2 * r + 1]);
    }
}

uint32_t energySse2(const int16_t* blk)
{
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        __m128i v = vmsimd::load16(blk + 8 * i);
        // Each 32-bit lane gains the sum of two squares. The total is kept modulo 2^32: it is
        // exact for magnitudes up to 8191 in all 64 places, while 8192 everywhere would wrap to 0.
        acc = _mm_add_epi32(acc, _mm_madd_epi16(v, v));
    }
    // Adds the swapped 64-bit halves and then the swapped neighbours, which leaves the sum of all
    // four lanes in lane 0.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

// The variance is returned unnormalised, as 64 times the sum of squares minus the square of the
// sum, which is 4096 times the variance per pixel. With half the pixels 0 and half 2, the sum is
// 64 and the squares add to 128, giving 8192 - 4096 = 4096 for a per-pixel variance of 1.
void varianceSse2(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i s = zero, s2 = zero;
    for (int y = 0; y < 8; ++y) {
        // The measure walks a picture's rows from left to right: the rows four macroblocks on
        // are the ones wanted next.
        __builtin_prefetch(pix + y * stride + 64, 0, 3);
        __m128i p = _mm_unpacklo_epi8(vmsimd::load8(pix + y * stride), zero);
        // Sixteen bits are enough for a column total, which is at most 8 * 255 = 2040.
        s = _mm_add_epi16(s, p);
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(p, p));
    }
    // Multiplying by one and adding pairs widens the eight column totals to four 32-bit sums.
    s = _mm_madd_epi16(s, vmsimd::set16(1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    s2 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, 0x4E));
    s2 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, 0xB1));
    uint32_t su = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    uint32_t sq = static_cast<uint32_t>(_mm_cvtsi128_si32(s2));
    *variance = 64 * sq - su * su;
    *sum = su;
}

void addPredSse2(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        __m128i p = _mm_unpacklo_epi8(vmsimd::load8(pred + y * ps), zero);
        __m128i v = _mm_adds_epi16(p, vmsimd::load16(blk + 8 * y));
        // The unsigned pack does the clamping to a pixel: 200 + 100 is stored as 255 and 10 - 50
        // as 0.
        vmsimd::store8(dst + y * ds, _mm_packus_epi16(v, v));
    }
}

void putIntraSse2(uint8_t* dst, int stride, const int16_t* blk)
{
    for (int y = 0; y < 8; ++y) {
        // Undoes the offset of subIntraSse2, so -128 becomes pixel 0 and 127 becomes 255; results
        // beyond that range are clamped by the pack.
        __m128i v = _mm_adds_epi16(vmsimd::load16(blk + 8 * y), vmsimd::set16(128));
        vmsimd::store8(dst + y * stride, _mm_packus_epi16(v, v));
    }
}

void subPredSse2(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        __m128i c = _mm_unpacklo_epi8(vmsimd::load8(cur + y * cs), zero);
        __m128i p = _mm_unpacklo_epi8(vmsimd::load8(pred + y * ps), zero);
        // The differences lie between -255 and 255, which leaves fdctSse2 room for its shift by 2.
        vmsimd::store16(blk + 8 * y, _mm_sub_epi16(c, p));
    }
}

void subIntraSse2(const uint8_t* pix, int stride, int16_t* blk)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        __m128i c = _mm_unpacklo_epi8(vmsimd::load8(pix + y * stride), zero);
        // Centres the pixels on zero, in the range -128 to 127, which putIntraSse2 reverses after
        // the inverse transform.
        vmsimd::store16(blk + 8 * y, _mm_sub_epi16(c, vmsimd::set16(128)));
    }
}

namespace {

// The scaled forward DCT of eight rows in registers (inputs already shifted left by 2).
[[gnu::always_inline]] inline void fdctRegs(__m128i r[8])
{
    transpose8(r);     // r[k]: sample k of every row
    fdctPass(r, true); // r[k]: row output k of every row
    transpose8(r);     // r[row]: the row's outputs
    const __m128i one = vmsimd::set16(1);
    const __m128i lowHalf = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    for (int i = 0; i < 8; ++i) {
        // Halves row outputs 0 to 3 with rounding; output 4 was halved in fdctPass, and 5 to 7
        // keep their scale. The halving keeps the DC within 16 bits: a block of 255 enters as
        // 1020, a row sums to 8160, is halved to 4080, and the column sums to 32640. Without it
        // the column would reach 65280 and wrap.
        __m128i h = _mm_srai_epi16(_mm_add_epi16(r[i], one), 1);
        r[i] = _mm_or_si128(_mm_and_si128(lowHalf, h), _mm_andnot_si128(lowHalf, r[i]));
    }
    fdctPass(r, false);
}

} // namespace

void fdctSse2(int16_t* blk)
{
    __m128i r[8];
    // The two extra bits carry precision through the passes. With the halving after the row pass,
    // the DC ends at twice the sum of the samples.
    for (int i = 0; i < 8; ++i) r[i] = _mm_slli_epi16(vmsimd::load16(blk + 8 * i), 2);
    fdctRegs(r);
    for (int i = 0; i < 8; ++i) vmsimd::store16(blk + 8 * i, r[i]);
}

namespace {

// The multipliers of one row of the inverse transform, laid out as pairs for a multiply-and-add.
// The a tables give the even half of outputs 0 to 3 and the b tables the odd half.
struct IdctRowConsts {
    __m128i a04, a26, b15, b37;
    __m128i rounder;   // the row's rounder in every 32-bit lane
    __m128i zeroRow;   // what the row pass gives a row of zeros: rounder >> 12 in every lane
    // Scalar copy of the rounder, for the DC-only path of idctTransform.
    int32_t rounderValue;
};

IdctRowConsts makeRow(int16_t C4, int16_t C2, int16_t C6, int16_t C1, int16_t C3, int16_t C5, int16_t C7, int32_t R)
{
    IdctRowConsts c;
    // Each neighbouring pair of lanes belongs to one output, from 0 to 3. For output 1 the pairs
    // are (C4, -C4) here and (C6, -C2) in a26.
    c.a04 = _mm_setr_epi16(C4, C4, C4, int16_t(-C4), C4, int16_t(-C4), C4, C4);
    c.a26 = _mm_setr_epi16(C2, C6, C6, int16_t(-C2), int16_t(-C6), C2, int16_t(-C2), int16_t(-C6));
    c.b15 = _mm_setr_epi16(C1, C5, C3, int16_t(-C1), C5, C7, C7, C3);
    c.b37 = _mm_setr_epi16(C3, C7, int16_t(-C7), int16_t(-C5), int16_t(-C1), C3, int16_t(-C5), int16_t(-C1));
    c.rounder = _mm_set1_epi32(R);
    c.zeroRow = vmsimd::set16(R >> 12);
    c.rounderValue = R;
    return c;
}

// The row tables, made once at load.
struct IdctTables {
    IdctRowConsts row[8];
    IdctTables()
    {
        // The rounder passed here is a placeholder, since the loop below sets all three rounder
        // fields for each row.
        const IdctRowConsts g0 = makeRow(16384, 21407, 8867, 22725, 19266, 12873, 4520, 0);
        const IdctRowConsts g1 = makeRow(22725, 29692, 12299, 31521, 26722, 17855, 6270, 0);
        const IdctRowConsts g2 = makeRow(21407, 27969, 11585, 29692, 25172, 16819, 5906, 0);
        const IdctRowConsts g3 = makeRow(19266, 25172, 10426, 26722, 22654, 15137, 5315, 0);
        // Each row's table carries a scale that the column pass then leaves out: row 1 uses
        // 22725/16384, about 1.387, which is the cosine of pi/16 times the square root of 2. Rows
        // r and 8 - r share a table because the column pass makes up the difference with a
        // tangent; rows 0 and 4 have scale 1.
        const IdctRowConsts* group[8] = {&g0, &g1, &g2, &g3, &g0, &g3, &g2, &g1};
        const int32_t rounders[8] = {65537, 5795, 4512, 3383, 2048, 896, 1024, 752};
        for (int r = 0; r < 8; ++r) {
            row[r] = *group[r];
            row[r].rounder = _mm_set1_epi32(rounders[r]);
            // Must be derived from the same rounder, or skipped zero rows would differ from
            // computed ones. Row 0 gives 65537 >> 12 = 16, which is half of the divisor 32 in the
            // column pass and so rounds the final shift.
            row[r].zeroRow = vmsimd::set16(rounders[r] >> 12);
            row[r].rounderValue = rounders[r];
        }
    }
};

// Filled in during static initialisation, so the inverse transforms should not be called from the
// static initialisers of other source files, whose order is not fixed.
const IdctTables kIdctTables;

} // namespace

namespace {

inline __m128i idctRow(__m128i x, const IdctRowConsts& c)
{
    __m128i u = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)); // (x0,x4) (x1,x5) (x2,x6) (x3,x7)
    // Each shuffle copies one input pair into all four lanes, so one multiply-and-add serves four
    // outputs. A DC of 8 alone in row 0 gives (131072 + 65537) >> 12 = 48 in every output.
    __m128i a = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(u, 0x00), c.a04),
                              _mm_madd_epi16(_mm_shuffle_epi32(u, 0xAA), c.a26));
    a = _mm_add_epi32(a, c.rounder);
    __m128i b = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(u, 0x55), c.b15),
                              _mm_madd_epi16(_mm_shuffle_epi32(u, 0xFF), c.b37));
    __m128i lo = _mm_srai_epi32(_mm_add_epi32(a, b), 12);
    // The differences a - b are outputs 7, 6, 5 and 4 in that order, so the shuffle reverses them.
    // The pack then saturates to 16 bits.
    __m128i hi = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(a, b), 12), 0x1B);
    return _mm_packs_epi32(lo, hi);
}

// Whether any of the four rows from `rows` holds a non-zero value.
inline bool anyNonZero4(const int16_t* rows)
{
    const __m128i o = _mm_or_si128(_mm_or_si128(vmsimd::load16(rows), vmsimd::load16(rows + 8)),
                                   _mm_or_si128(vmsimd::load16(rows + 16), vmsimd::load16(rows + 24)));
    // Comparing with zero sets all sixteen mask bits exactly when every lane of the combined rows
    // is zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(o, _mm_setzero_si128())) != 0xFFFF;
}

} // namespace

namespace {

// The column pass on the row results X; out[k]: output row k.
[[gnu::always_inline]] inline void idctColumns(const __m128i X[8], __m128i out[8])
{
    // The column pass needs only tangents, because the cosine scales are already in the row
    // tables: 13036/65536 is about 0.199, the tangent of pi/16.
    __m128i tp17 = _mm_add_epi16(X[1], _mm_mulhi_epi16(X[7], vmsimd::set16(13036)));
    __m128i tm17 = _mm_sub_epi16(_mm_mulhi_epi16(X[1], vmsimd::set16(13036)), X[7]);
    // The factor 43790/65536, about 0.668, is too large for a signed lane, so X[5] is multiplied
    // by 43790 - 65536 = -21746 and added once more.
    __m128i tp35 = _mm_add_epi16(_mm_add_epi16(X[3], X[5]), _mm_mulhi_epi16(X[5], vmsimd::set16(-21746)));
    __m128i tm35 = _mm_sub_epi16(_mm_add_epi16(X[3], _mm_mulhi_epi16(X[3], vmsimd::set16(-21746))), X[5]);
    __m128i tp26 = _mm_add_epi16(X[2], _mm_mulhi_epi16(X[6], vmsimd::set16(27146)));
    __m128i tm26 = _mm_sub_epi16(_mm_mulhi_epi16(X[2], vmsimd::set16(27146)), X[6]);
    __m128i tp04 = _mm_add_epi16(X[0], X[4]), tm04 = _mm_sub_epi16(X[0], X[4]);
    __m128i t0 = _mm_add_epi16(tp04, tp26), t3 = _mm_sub_epi16(tp04, tp26);
    __m128i t1 = _mm_add_epi16(tm04, tm26), t2 = _mm_sub_epi16(tm04, tm26);
    __m128i u0 = _mm_add_epi16(tp17, tp35), u3 = _mm_sub_epi16(tm17, tm35);
    __m128i d = _mm_sub_epi16(tp17, tp35), e = _mm_add_epi16(tm17, tm35);
    __m128i s1 = _mm_add_epi16(d, e), s2 = _mm_sub_epi16(d, e);
    // Doubling before the high multiply gives the factor 46340/65536, about 0.707: a sum of 1000
    // becomes 707.
    __m128i b1 = _mm_mulhi_epi16(_mm_add_epi16(s1, s1), vmsimd::set16(23170));
    __m128i b2 = _mm_mulhi_epi16(_mm_add_epi16(s2, s2), vmsimd::set16(23170));
    // Removes the five fraction bits left by the row pass. For an all-zero block X[0] is 16 and
    // X[1] and X[2] are 1, so the largest value is 18, and 18 >> 5 is 0.
    out[0] = _mm_srai_epi16(_mm_add_epi16(t0, u0), 5);
    out[1] = _mm_srai_epi16(_mm_add_epi16(t1, b1), 5);
    out[2] = _mm_srai_epi16(_mm_add_epi16(t2, b2), 5);
    out[3] = _mm_srai_epi16(_mm_add_epi16(t3, u3), 5);
    out[4] = _mm_srai_epi16(_mm_sub_epi16(t3, u3), 5);
    out[5] = _mm_srai_epi16(_mm_sub_epi16(t2, b2), 5);
    out[6] = _mm_srai_epi16(_mm_sub_epi16(t1, b1), 5);
    out[7] = _mm_srai_epi16(_mm_sub_epi16(t0, u0), 5);
}

// The row pass on the rows in v, in place; lowerZero: rows 4 to 7 are all zero. A zero row
// gives rounder >> 12 in every lane, as the row pass itself would.
[[gnu::always_inline]] inline void idctRows(__m128i v[8], bool lowerZero)
{
    const IdctTables& t = kIdctTables;
    for (int r = 0; r < 4; ++r) v[r] = idctRow(v[r], t.row[r]);
    if (!lowerZero) {
        for (int r = 4; r < 8; ++r) v[r] = idctRow(v[r], t.row[r]);
    } else {
        // The last four registers are replaced without being read, so a caller that has put
        // anything in them must pass false.
        for (int r = 4; r < 8; ++r) v[r] = t.row[r].zeroRow;
    }
}

// The inverse transform of blk into the eight output rows. After quantisation most rows
// are zero (often all but the first, or the last with the mismatch bit alone): a zero row
// gives its rounder >> 12 in every lane, and a first row with its DC alone gives one value
// in every lane, as the row pass itself would.
[[gnu::always_inline]] inline void idctTransform(const int16_t* blk, __m128i out[8])
{
    const IdctTables& t = kIdctTables;
    const __m128i zero = _mm_setzero_si128();
    auto isZero = [&](__m128i x) { return _mm_movemask_epi8(_mm_cmpeq_epi16(x, zero)) == 0xFFFF; };
    __m128i X[8];
    const __m128i x0 = vmsimd::load16(blk);
    // Shifting out the lowest lane leaves the seven AC values, so a row with any DC qualifies.
    if (isZero(_mm_srli_si128(x0, 2))) {
        const int32_t dc = (16384 * int32_t(blk[0]) + t.row[0].rounderValue) >> 12;
        // The clamp stands in for the saturating pack of idctRow, so both paths agree for large DC
        // values too.
        X[0] = vmsimd::set16(int16_t(std::clamp(dc, -32768, 32767)));
    } else {
        X[0] = idctRow(x0, t.row[0]);
    }
    for (int r = 1; r < 4; ++r) {
        const __m128i x = vmsimd::load16(blk + 8 * r);
        X[r] = isZero(x) ? t.row[r].zeroRow : idctRow(x, t.row[r]);
    }
    // One test for the four lower rows first.
    if (!anyNonZero4(blk + 32)) {
        // A mismatch bit in the last coefficient makes the test above fail, and then only rows 4
        // to 6 can be skipped one by one below.
        for (int r = 4; r < 8; ++r) X[r] = t.row[r].zeroRow;
    } else {
        for (int r = 4; r < 8; ++r) {
            const __m128i x = vmsimd::load16(blk + 8 * r);
            X[r] = isZero(x) ? t.row[r].zeroRow : idctRow(x, t.row[r]);
        }
    }
    idctColumns(X, out);
}

} // namespace

void idct8x8Sse2(int16_t* blk)
{
    __m128i out[8];
    // The whole block is read into registers before anything is stored, which makes the in-place
    // result possible.
    idctTransform(blk, out);
    for (int r = 0; r < 8; ++r) vmsimd::store16(blk + 8 * r, out[r]);
}

void idctAddSse2(const int16_t* blk, const uint8_t* pred, int ps, uint8_t* dst, int ds)
{
    __m128i out[8];
    // Does the work of idct8x8Sse2 followed by addPredSse2 in one go, leaving blk unchanged.
    idctTransform(blk, out);
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_adds_epi16(_mm_unpacklo_epi8(vmsimd::load8(pred + r * ps), zero), out[r]);
        vmsimd::store8(dst + r * ds, _mm_packus_epi16(v, v));
    }
}

void idctPutSse2(const int16_t* blk, uint8_t* dst, int ds)
{
    __m128i out[8];
    // Equals idct8x8Sse2 followed by putIntraSse2, but blk keeps its coefficients.
    idctTransform(blk, out);
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_adds_epi16(out[r], vmsimd::set16(128));
        vmsimd::store8(dst + r * ds, _mm_packus_epi16(v, v));
    }
}

namespace {

// One row of SIMD quantisation: levels of the coefficients c at row i with multipliers m
// and, for intra blocks, rounding offsets r.
template <int Limit, bool Intra>
[[gnu::always_inline]] inline __m128i quantRow(__m128i c, int i, __m128i m, __m128i r)
{
    // The bias is added before the sign is taken, so it can change the sign of a small
    // coefficient.
    __m128i x = _mm_add_epi16(c, vmsimd::load16(kFdctBias + 8 * i));
    __m128i s = _mm_srai_epi16(x, 15);
    // With s = -1 the XOR and subtraction negate: -5 becomes 4 and then 5. The same two steps in
    // the return line put the sign back.
    __m128i mag = _mm_sub_epi16(_mm_xor_si128(x, s), s);
    if (Intra) mag = _mm_add_epi16(mag, r);
    // Division by reciprocal, rounding down: a magnitude of 100 with multiplier 4096 gives 409600
    // / 65536 = 6.
    __m128i level = _mm_mulhi_epu16(mag, m);
    // Subtracts whatever exceeds Limit, which amounts to an unsigned minimum.
    level = _mm_subs_epu16(level, _mm_subs_epu16(level, vmsimd::set16(Limit)));
    return _mm_sub_epi16(_mm_xor_si128(level, s), s);
}

// The intra DC level of a SIMD DC coefficient (16 times the exact one).
inline int16_t intraDcLevel(int16_t dc, int p) { return static_cast<int16_t>((dc + (64 >> p)) >> (7 - p)); }

template <int Limit, typename Prefetch>
int quantSimd(videoEncoder* enc, int16_t* const* blocks, int flags, int q)
{
    const int row = simdQuantRow(q, enc->pic.qScaleType != 0);
    const simdQuantTables* t = enc->simdQuant;
    const int n = enc->blocksPerMb;
    const bool intra = flags & 1;
    const uint16_t* mul = intra ? t->intraMul[row] : t->nonIntraMul[row];
    const uint16_t* rnd = t->intraRound[row];
    int cbp = 0;
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        if (b + 1 < n) Prefetch::next(blocks[b + 1]);
        // The loop replaces c[0] with an ordinary level, so the raw DC is saved for intraDcLevel.
        const int16_t dc = c[0];
        __m128i nz = _mm_setzero_si128();
        for (int i = 0; i < 8; ++i) {
            const __m128i x = vmsimd::load16(c + 8 * i);
            const __m128i m = vmsimd::load16(mul + 8 * i);
            // The non-intra form ignores its last argument, and m is passed there just to fill the
            // place.
            const __m128i level = intra ? quantRow<Limit, true>(x, i, m, vmsimd::load16(rnd + 8 * i))
                                        : quantRow<Limit, false>(x, i, m, m);
            nz = _mm_or_si128(nz, level);
            vmsimd::store16(c + 8 * i, level);
        }
        if (intra) {
            // Applied after the loop so that it replaces the level stored there. At precision 0 a
            // DC of 1000 becomes 1064 >> 7 = 8, and -1000 becomes -936 >> 7 = -8.
            c[0] = intraDcLevel(dc, enc->intraDcPrecision);
        } else {
            int zero = _mm_movemask_epi8(_mm_cmpeq_epi16(nz, _mm_setzero_si128())) == 0xFFFF;
            // Shifts in one bit per block, so for n blocks the first ends at bit n - 1.
            cbp = cbp * 2 + !zero;
        }
    }
    return intra ? 0 : cbp;
}

inline __m128i div16(__m128i p)
{
    // Divides by 16 toward zero, by adding 15 to negative values before the shift: -17 becomes -2
    // >> 4 = -1, where a plain shift would give -2.
    return _mm_srai_epi32(_mm_add_epi32(p, _mm_srli_epi32(_mm_srai_epi32(p, 31), 28)), 4);
}
inline __m128i div32(__m128i p)
{
    // The same for 32, adding 31 to negative values: -33 becomes -2 >> 5 = -1.
    return _mm_srai_epi32(_mm_add_epi32(p, _mm_srli_epi32(_mm_srai_epi32(p, 31), 27)), 5);
}

// An even non-zero value moves one step toward zero.
inline __m128i oddToward(__m128i v)
{
    // Built from masks without branches: 6 becomes 5, -6 becomes -5, while 7 and 0 stay as they
    // are.
    const __m128i zero = _mm_setzero_si128();
    __m128i even = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(1)), zero);
    __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi32(v, zero), _mm_set1_epi32(-1));
    __m128i neg = _mm_srai_epi32(v, 31); // -1 for negative
    __m128i step = _mm_or_si128(_mm_andnot_si128(neg, _mm_set1_epi32(-1)), _mm_and_si128(neg, _mm_set1_epi32(1)));
    return _mm_add_epi32(v, _mm_and_si128(_mm_and_si128(even, nonzero), step));
}

inline __m128i clampPack(__m128i lo, __m128i hi)
{
    // The pack saturates to 16 bits first, so values beyond that range still reach the right end
    // of -2048 to 2047.
    __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_max_epi16(_mm_min_epi16(v, vmsimd::set16(2047)), vmsimd::set16(-2048));
}

inline int parity(const int16_t* c)
{
    // The lowest bit of the XOR of all 64 values equals the parity of their sum, so no addition is
    // needed. The shifts fold the eight lanes into the lowest one.
    __m128i x = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) x = _mm_xor_si128(x, vmsimd::load16(c + 8 * i));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
    return _mm_cvtsi128_si32(x) & 1;
}

// One row of intra inverse quantisation of the levels l with the weights w (matrix x q).
template <bool Mpeg2>
[[gnu::always_inline]] inline __m128i dequantIntraRow(__m128i l, __m128i w)
{
    // Interleaving the low and high product halves gives exact 32-bit products. The multiply is
    // signed, so a weight times q has to stay below 32768. A level of 3 with w = 128 gives 384 /
    // 16 = 24, which the form with Mpeg2 false lowers to 23.
    __m128i plo = _mm_mullo_epi16(w, l), phi = _mm_mulhi_epi16(w, l);
    __m128i lo = div16(_mm_unpacklo_epi16(plo, phi));
    __m128i hi = div16(_mm_unpackhi_epi16(plo, phi));
    if (!Mpeg2) {
        lo = oddToward(lo);
        hi = oddToward(hi);
    }
    return clampPack(lo, hi);
}

// Whether the XOR of the values in x has its lowest bit clear (the sum is even).
inline bool evenParity(__m128i x)
{
    x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
    return (_mm_cvtsi128_si32(x) & 1) == 0;
}

template <bool Mpeg2>
void dequantIntraSse2(int16_t* const* blocks, int n, int dcp, const uint16_t* m, int q)
{
    const __m128i qv = vmsimd::set16(q);
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        // The DC takes no matrix weight, only a step of 8, 4, 2 or 1 for dcp 0 to 3; it is
        // computed before row 0 is overwritten.
        const int16_t dc = static_cast<int16_t>(c[0] * (1 << (3 - dcp)));
        // the levels' parity as the rows go: x holds the XOR of every stored AC row
        __m128i x = _mm_setzero_si128();
        auto row = [&](int i) {
            const __m128i w = _mm_mullo_epi16(vmsimd::load16(m + 8 * i), qv);
            const __m128i v = dequantIntraRow<Mpeg2>(vmsimd::load16(c + 8 * i), w);
            // Row 0 enters the parity with the true DC in its first lane, because the value stored
            // there is not corrected until after the rows.
            x = _mm_xor_si128(x, i ? v : _mm_insert_epi16(v, dc, 0));
            vmsimd::store16(c + 8 * i, v);
        };
        // a zero row stays zero; the lower four rows are mostly zero, so one test for them
        for (int i = 0; i < 4; ++i) row(i);
        // Skipped rows would add nothing to the XOR, so the parity stays right.
        if (anyNonZero4(c + 32))
            for (int i = 4; i < 8; ++i) row(i);
        c[0] = dc;
        // When the sum is even, flipping the lowest bit of the last coefficient makes it odd: 0
        // becomes 1, 5 becomes 4. The result can't leave the clamped range, as 2047 goes to 2046
        // and -2048 to -2047.
        if (Mpeg2 && evenParity(x)) c[63] ^= 1;
    }
}

template <bool Mpeg2>
void dequantNonIntraSse2(int16_t* const* blocks, int n, const uint16_t* m, int q)
{
    const __m128i qv = vmsimd::set16(q);
    const __m128i zero = _mm_setzero_si128();
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        for (int i = 0; i < 8; ++i) {
            __m128i w = _mm_mullo_epi16(vmsimd::load16(reinterpret_cast<const int16_t*>(m) + 8 * i), qv);
            __m128i l = vmsimd::load16(c + 8 * i);
            __m128i plo = _mm_mullo_epi16(w, l), phi = _mm_mulhi_epi16(w, l);
            __m128i lw0 = _mm_unpacklo_epi16(plo, phi), lw1 = _mm_unpackhi_epi16(plo, phi);
            // sign(l) * w in 32 bits
            __m128i pos = _mm_cmpgt_epi16(l, zero), neg = _mm_cmplt_epi16(l, zero);
            // A zero level matches neither mask and gets no offset, so it stays zero.
            __m128i sw = _mm_sub_epi16(_mm_and_si128(pos, w), _mm_and_si128(neg, w));
            // widened with the sign of l as its high half
            __m128i sw0 = _mm_unpacklo_epi16(sw, neg), sw1 = _mm_unpackhi_epi16(sw, neg);
            // Computes (2 * level + sign) * w / 32: a level of 3 with w = 100 gives 700 / 32 = 21,
            // and -3 gives -21.
            __m128i lo = div32(_mm_add_epi32(_mm_add_epi32(lw0, lw0), sw0));
            __m128i hi = div32(_mm_add_epi32(_mm_add_epi32(lw1, lw1), sw1));
            if (!Mpeg2) {
                lo = oddToward(lo);
                hi = oddToward(hi);
            }
            vmsimd::store16(c + 8 * i, clampPack(lo, hi));
        }
        // This also applies to a block whose levels are all zero: it leaves here with c[63] = 1.
        if (Mpeg2 && parity(c) == 0) c[63] ^= 1;
    }
}

// The intra block path in one pass: the forms of entries 11, 12 and 13 (intra), then of 15, 14
// and 9, with the block kept in registers between them.
template <int Limit, bool Mpeg2, typename Prefetch>
uint64_t intraBlockSse2(const uint8_t* pix, uint8_t* rec, int stride, int16_t* levels, const intraBlockArgs& a,
                        const void* next)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        const __m128i p = _mm_unpacklo_epi8(vmsimd::load8(pix + i * stride), zero);
        r[i] = _mm_slli_epi16(_mm_sub_epi16(p, vmsimd::set16(128)), 2);
    }
    fdctRegs(r);
    // Taken from the register before row 0 is quantised below, which would destroy the raw DC.
    const int16_t dcLevel = intraDcLevel(static_cast<int16_t>(_mm_cvtsi128_si32(r[0])), a.dcPrecision);
    for (int i = 0; i < 8; ++i) {
        r[i] = quantRow<Limit, true>(r[i], i, vmsimd::load16(a.mul + 8 * i), vmsimd::load16(a.round + 8 * i));
        // The DC level goes in before the store, so the stored levels and the mask both see it.
        if (i == 0) r[0] = _mm_insert_epi16(r[0], dcLevel, 0);
        vmsimd::store16(levels + 8 * i, r[i]);
    }
    uint64_t mask = 0;
    for (int i = 0; i < 8; i += 2) {
        const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(r[i], zero), _mm_cmpeq_epi16(r[i + 1], zero));
        // Bit 8 * row + column is set for each non-zero level. A level in row 3, column 1 is byte
        // 9 of the pair starting at row 2, and so lands on bit 16 + 9 = 25.
        mask |= uint64_t(~_mm_movemask_epi8(z) & 0xFFFF) << (8 * i);
    }
    if (next) Prefetch::next(next);
    // Without a reconstruction target the levels and the mask are the whole result; the prefetch
    // above has to come first to happen in both cases.
    if (!rec) return mask;

    const __m128i qv = vmsimd::set16(a.q);
    const int16_t dc = static_cast<int16_t>(dcLevel * (1 << (3 - a.dcPrecision)));
    // Bits 32 to 63 stand for rows 4 to 7.
    const bool lowerZero = (mask >> 32) == 0;
    __m128i x = zero; // XOR of the results, for the mismatch control
    for (int i = 0; i < 8; ++i) {
        if (i >= 4 && lowerZero) {
            r[i] = zero;
            continue;
        }
        __m128i v = dequantIntraRow<Mpeg2>(r[i], _mm_mullo_epi16(vmsimd::load16(a.matrix + 8 * i), qv));
        if (i == 0) v = _mm_insert_epi16(v, dc, 0);
        x = _mm_xor_si128(x, v);
        r[i] = v;
    }
    bool idctLowerZero = lowerZero;
    if (Mpeg2 && evenParity(x)) {
        r[7] = _mm_xor_si128(r[7], _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 1));
        // Row 7 is no longer zero once its last value is flipped, and keeping the shortcut would
        // make idctRows drop that bit.
        idctLowerZero = false;
    }
    idctRows(r, idctLowerZero);
    __m128i out[8];
    idctColumns(r, out);
    for (int i = 0; i < 8; i += 2) {
        // Two rows share one pack: the low eight bytes are row i and the high eight row i + 1,
        // stored separately below.
        const __m128i p = _mm_packus_epi16(_mm_adds_epi16(out[i], vmsimd::set16(128)),
                                           _mm_adds_epi16(out[i + 1], vmsimd::set16(128)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rec + i * stride), p);
        _mm_storeh_pd(reinterpret_cast<double*>(rec + (i + 1) * stride), _mm_castsi128_pd(p));
    }
    return mask;
}

} // namespace

// The selection functions at the end compare kernel table entries with the addresses of these
// wrappers, so a new Limit or prefetch variant needs a wrapper and a matching case there. M1
// clamps levels to 255 and M2 to 2047.
int quantSimdM1(videoEncoder* e, int16_t* const* b, int f, int q) { return quantSimd<255, PrefetchNta>(e, b, f, q); }
int quantSimdM2(videoEncoder* e, int16_t* const* b, int f, int q) { return quantSimd<2047, PrefetchNta>(e, b, f, q); }
int quantSimdM1None(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSimd<255, PrefetchNone>(e, b, f, q);
}
int quantSimdM2None(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSimd<2047, PrefetchNone>(e, b, f, q);
}
int quantSimdM1Write(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSimd<255, PrefetchWrite>(e, b, f, q);
}
int quantSimdM2Write(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSimd<2047, PrefetchWrite>(e, b, f, q);
}
// The M1 dequantisers make each even non-zero result odd, where the M2 ones adjust only the last
// coefficient by parity.
void dequantIntraSse2M1(int16_t* const* b, int n, int dcp, const uint16_t* m, int q)
{
    dequantIntraSse2<false>(b, n, dcp, m, q);
}
void dequantIntraSse2M2(int16_t* const* b, int n, int dcp, const uint16_t* m, int q)
{
    dequantIntraSse2<true>(b, n, dcp, m, q);
}
void dequantNonIntraSse2M1(int16_t* const* b, int n, const uint16_t* m, int q)
{
    dequantNonIntraSse2<false>(b, n, m, q);
}
void dequantNonIntraSse2M2(int16_t* const* b, int n, const uint16_t* m, int q)
{
    dequantNonIntraSse2<true>(b, n, m, q);
}

} // namespace videnc

namespace videnc {

namespace {

// 0 to 5 as intraBlockPairAvx2 numbers the forms, -1 for a table of other forms.
int intraFormNumber(const kernelTable& t, bool mpeg2)
{
    // A combined form replaces all these steps at once, so a single differing entry rules it out;
    // otherwise results could differ from the table's own kernels.
    if (t.kSubIntra != subIntraSse2 || t.kForwardDct != fdctSse2 || t.kIdct != idct8x8Sse2 ||
        t.kPutIntra != putIntraSse2)
        return -1;
    if (mpeg2) {
        if (t.kDequantIntra != dequantIntraSse2M2) return -1;
        // Forms 0 to 2 are the MPEG-2 ones and 3 to 5 the others, each in the order non-temporal,
        // no and write prefetch. intraBlockPairAvx2 receives this number, so the order must match
        // there.
        if (t.kQuantIntra == quantSimdM2) return 0;
        if (t.kQuantIntra == quantSimdM2None) return 1;
        if (t.kQuantIntra == quantSimdM2Write) return 2;
        return -1;
    }
    if (t.kDequantIntra != dequantIntraSse2M1) return -1;
    if (t.kQuantIntra == quantSimdM1) return 3;
    if (t.kQuantIntra == quantSimdM1None) return 4;
    if (t.kQuantIntra == quantSimdM1Write) return 5;
    return -1;
}

} // namespace

bool avx2Usable() { return __builtin_cpu_supports("avx2") != 0; }

const interPairForms* interPairFormsOf(const kernelTable& t, bool mpeg2)
{
    if (t.kSubPrediction != subPredSse2 || t.kForwardDct != fdctSse2 || t.kIdct != idct8x8Sse2 ||
        t.kAddPrediction != addPredSse2)
        return nullptr;
    // The quantisers handle intra and non-intra blocks alike, by bit 0 of their flags, so this
    // entry is tested for inter blocks too.
    const bool quant = mpeg2 ? (t.kQuantIntra == quantSimdM2 || t.kQuantIntra == quantSimdM2None ||
                                t.kQuantIntra == quantSimdM2Write)
                             : (t.kQuantIntra == quantSimdM1 || t.kQuantIntra == quantSimdM1None ||
                                t.kQuantIntra == quantSimdM1Write);
    if (!quant || t.kDequantNonIntra != (mpeg2 ? dequantNonIntraSse2M2 : dequantNonIntraSse2M1)) return nullptr;
    // The mere presence of the variable, even with an empty value, turns the AVX2 pairs off.
    if (std::getenv("VM_CPU_FEATURES") || !avx2Usable()) return nullptr;
    return interPairAvx2(mpeg2);
}

IntraBlockPairFn intraBlockPairFormOf(const kernelTable& t, bool mpeg2)
{
    const int form = intraFormNumber(t, mpeg2);
    // A null result means that no pair form applies, be it for the table, the environment variable
    // or the processor.
    if (form < 0 || std::getenv("VM_CPU_FEATURES") || !avx2Usable()) return nullptr;
    return intraBlockPairAvx2(form);
}

// Picks the single-block SSE2 path by the same table matching as intraFormNumber, but without
// looking at the environment or at AVX2, so it can still apply when the pair form is refused.
IntraBlockFn intraBlockFormOf(const kernelTable& t, bool mpeg2)
{
    if (t.kSubIntra != subIntraSse2 || t.kForwardDct != fdctSse2 || t.kIdct != idct8x8Sse2 ||
        t.kPutIntra != putIntraSse2)
        return nullptr;
    if (mpeg2) {
        if (t.kDequantIntra != dequantIntraSse2M2) return nullptr;
        // The template arguments have to repeat those of the matched wrapper, here quantSimd<2047,
        // PrefetchNta>, for the levels to come out the same.
        if (t.kQuantIntra == quantSimdM2) return intraBlockSse2<2047, true, PrefetchNta>;
        if (t.kQuantIntra == quantSimdM2None) return intraBlockSse2<2047, true, PrefetchNone>;
        if (t.kQuantIntra == quantSimdM2Write) return intraBlockSse2<2047, true, PrefetchWrite>;
        return nullptr;
    }
    if (t.kDequantIntra != dequantIntraSse2M1) return nullptr;
    if (t.kQuantIntra == quantSimdM1) return intraBlockSse2<255, false, PrefetchNta>;
    if (t.kQuantIntra == quantSimdM1None) return intraBlockSse2<255, false, PrefetchNone>;
    if (t.kQuantIntra == quantSimdM1Write) return intraBlockSse2<255, false, PrefetchWrite>;
    return nullptr;
}

} // namespace videnc
