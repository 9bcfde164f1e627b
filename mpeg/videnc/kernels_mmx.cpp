// MMX forms of the row-exchange, energy, variance and pixel kernels. Each ends
// its MMX stretch itself, so callers may use floating point right after.
#include "kernels.h"

#include <mmintrin.h>

namespace videnc {

// Treats a and b as one run of 16 rows and separates even from odd: afterwards a holds rows 0, 2,
// ..., 14 and b holds rows 1, 3, ..., 15, with b's own rows counted as 8 to 15.
void transposeMmx(int16_t* a, int16_t* b)
{
    __m64 A[16], B[16];
    // Both blocks are loaded in full before the first store, because the result goes back into the
    // same memory and would otherwise overwrite rows still to be read.
    for (int i = 0; i < 16; ++i) {
        A[i] = mmxLoad(a + 4 * i);
        B[i] = mmxLoad(b + 4 * i);
    }
    // Rows are two 4-lane halves: row r is A[2r], A[2r + 1].
    for (int r = 0; r < 4; ++r) {
        // For r = 1, A[4] and A[5] are source row 2, which becomes row 1 of a, while A[6] and A[7]
        // are source row 3, which becomes row 1 of b.
        mmxStore(a + 8 * r, A[4 * r]);
        mmxStore(a + 8 * r + 4, A[4 * r + 1]);
        mmxStore(a + 8 * (r + 4), B[4 * r]);
        mmxStore(a + 8 * (r + 4) + 4, B[4 * r + 1]);
        mmxStore(b + 8 * r, A[4 * r + 2]);
        mmxStore(b + 8 * r + 4, A[4 * r + 3]);
        mmxStore(b + 8 * (r + 4), B[4 * r + 2]);
        mmxStore(b + 8 * (r + 4) + 4, B[4 * r + 3]);
    }
    _mm_empty();
}

uint32_t energyMmx(const int16_t* blk)
{
    __m64 acc = _mm_setzero_si64();
    for (int i = 0; i < 16; ++i) {
        __m64 v = mmxLoad(blk + 4 * i);
        // The multiply-add squares four values and sums them in pairs into two 32-bit lanes. Two
        // squares of -32768 make 2^31, which is still right when read as unsigned.
        acc = _mm_add_pi32(acc, _mm_madd_pi16(v, v));
    }
    acc = _mm_add_pi32(acc, _mm_srli_si64(acc, 32));
    uint32_t s = static_cast<uint32_t>(_mm_cvtsi64_si32(acc));
    _mm_empty();
    return s;
}

// Yields 64 * (sum of squares) - sum^2, which is 4096 times the mean-square variance and needs no
// division. With 32 pixels at 0 and 32 at 2 it gives 64 * 128 - 64 * 64 = 4096. Both terms peak at
// 266342400, so 32 bits are enough.
void varianceMmx(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum)
{
    const __m64 zero = _mm_setzero_si64();
    __m64 s = zero, s2 = zero;
    for (int y = 0; y < 8; ++y) {
        __m64 p = mmxLoad(pix + y * stride);
        __m64 lo = _mm_unpacklo_pi8(p, zero), hi = _mm_unpackhi_pi8(p, zero);
        // A 16-bit lane collects two pixels per row, at most 16 * 255 = 4080, so it cannot
        // overflow.
        s = _mm_add_pi16(s, _mm_add_pi16(lo, hi));
        s2 = _mm_add_pi32(s2, _mm_add_pi32(_mm_madd_pi16(lo, lo), _mm_madd_pi16(hi, hi)));
    }
    // Multiplying by 1 widens the four 16-bit sums into two 32-bit ones, which the next step folds
    // together.
    s = _mm_madd_pi16(s, _mm_set1_pi16(1));
    s = _mm_add_pi32(s, _mm_srli_si64(s, 32));
    s2 = _mm_add_pi32(s2, _mm_srli_si64(s2, 32));
    uint32_t su = static_cast<uint32_t>(_mm_cvtsi64_si32(s));
    uint32_t sq = static_cast<uint32_t>(_mm_cvtsi64_si32(s2));
    _mm_empty();
    *variance = 64 * sq - su * su;
    *sum = su;
}

void addPredMmx(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk)
{
    const __m64 zero = _mm_setzero_si64();
    for (int y = 0; y < 8; ++y) {
        __m64 p = mmxLoad(pred + y * ps);
        // The add saturates so that a large residual cannot wrap to the other sign before the pack
        // clamps to 0..255; 200 + 100 is stored as 255.
        __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(p, zero), mmxLoad(blk + 8 * y));
        __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(p, zero), mmxLoad(blk + 8 * y + 4));
        mmxStore(dst + y * ds, _mm_packs_pu16(lo, hi));
    }
    _mm_empty();
}

void putIntraMmx(uint8_t* dst, int stride, const int16_t* blk)
{
    const __m64 k128 = _mm_set1_pi16(128);
    for (int y = 0; y < 8; ++y) {
        __m64 lo = _mm_adds_pi16(mmxLoad(blk + 8 * y), k128);
        __m64 hi = _mm_adds_pi16(mmxLoad(blk + 8 * y + 4), k128);
        mmxStore(dst + y * stride, _mm_packs_pu16(lo, hi));
    }
    _mm_empty();
}

void subPredMmx(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk)
{
    const __m64 zero = _mm_setzero_si64();
    for (int y = 0; y < 8; ++y) {
        __m64 c = mmxLoad(cur + y * cs), p = mmxLoad(pred + y * ps);
        // Both operands are zero-extended bytes, so the difference stays within -255..255 and a
        // wrapping subtract is enough.
        mmxStore(blk + 8 * y, _mm_sub_pi16(_mm_unpacklo_pi8(c, zero), _mm_unpacklo_pi8(p, zero)));
        mmxStore(blk + 8 * y + 4, _mm_sub_pi16(_mm_unpackhi_pi8(c, zero), _mm_unpackhi_pi8(p, zero)));
    }
    _mm_empty();
}

void subIntraMmx(const uint8_t* pix, int stride, int16_t* blk)
{
    const __m64 zero = _mm_setzero_si64();
    const __m64 k128 = _mm_set1_pi16(128);
    for (int y = 0; y < 8; ++y) {
        __m64 c = mmxLoad(pix + y * stride);
        mmxStore(blk + 8 * y, _mm_sub_pi16(_mm_unpacklo_pi8(c, zero), k128));
        mmxStore(blk + 8 * y + 4, _mm_sub_pi16(_mm_unpackhi_pi8(c, zero), k128));
    }
    _mm_empty();
}

} // namespace videnc

namespace videnc {

namespace {

// Interleaves 16-bit lanes, then 32-bit pairs, so that a ends as a0 b0 c0 d0. The arguments are
// overwritten only after the four intermediates exist, and a second call restores the original
// layout.
inline void transpose4(__m64& a, __m64& b, __m64& c, __m64& d)
{
    __m64 ab0 = _mm_unpacklo_pi16(a, b), ab1 = _mm_unpackhi_pi16(a, b);
    __m64 cd0 = _mm_unpacklo_pi16(c, d), cd1 = _mm_unpackhi_pi16(c, d);
    a = _mm_unpacklo_pi32(ab0, cd0);
    b = _mm_unpackhi_pi32(ab0, cd0);
    c = _mm_unpacklo_pi32(ab1, cd1);
    d = _mm_unpackhi_pi32(ab1, cd1);
}

// The scaled-DCT pass on four lanes (wrapping 16-bit arithmetic).
void fdctPass4(__m64 a[8], bool halveOut4)
{
    // These are fractions of 65536 for the high-half multiply. 0.7071 would be 46341, too big for
    // a signed lane, so 46341 - 65536 = -19195 is used and the operand is added back afterwards.
    const __m64 k19195 = _mm_set1_pi16(-19195), k5400 = _mm_set1_pi16(5400);
    const __m64 k25080 = _mm_set1_pi16(25080), k27146 = _mm_set1_pi16(27146);
    __m64 s07 = _mm_add_pi16(a[0], a[7]), s16 = _mm_add_pi16(a[1], a[6]);
    __m64 s25 = _mm_add_pi16(a[2], a[5]), s34 = _mm_add_pi16(a[3], a[4]);
    __m64 d07 = _mm_sub_pi16(a[0], a[7]), d16 = _mm_sub_pi16(a[1], a[6]);
    __m64 d25 = _mm_sub_pi16(a[2], a[5]), d34 = _mm_sub_pi16(a[3], a[4]);
    __m64 e0 = _mm_add_pi16(s25, s16), e1 = _mm_add_pi16(s34, s07);
    __m64 out0 = _mm_add_pi16(e0, e1), out4 = _mm_sub_pi16(e1, e0);
    __m64 f0 = _mm_sub_pi16(s07, s34), f1 = _mm_sub_pi16(s16, s25);
    __m64 t = _mm_add_pi16(f1, f0);
    __m64 z = _mm_add_pi16(_mm_mulhi_pi16(t, k19195), t);
    __m64 out2 = _mm_add_pi16(z, f0), out6 = _mm_sub_pi16(f0, z);
    __m64 p = _mm_add_pi16(d16, d07), q = _mm_add_pi16(d34, d25), r = _mm_add_pi16(d25, d16);
    __m64 A = _mm_add_pi16(_mm_mulhi_pi16(d07, k5400), d07);
    __m64 B = _mm_mulhi_pi16(_mm_add_pi16(r, r), k25080);
    __m64 P = _mm_add_pi16(p, _mm_mulhi_pi16(q, k27146));
    __m64 Q = _mm_sub_pi16(q, _mm_mulhi_pi16(p, k27146));
    __m64 bpa = _mm_add_pi16(B, A), amb = _mm_sub_pi16(A, B);
    a[0] = out0;
    a[1] = _mm_add_pi16(P, bpa);
    a[2] = out2;
    a[3] = _mm_sub_pi16(amb, Q);
    a[4] = halveOut4 ? _mm_srai_pi16(_mm_add_pi16(out4, _mm_set1_pi16(1)), 1) : out4;
    a[5] = _mm_add_pi16(Q, amb);
    a[6] = out6;
    a[7] = _mm_sub_pi16(bpa, P);
}

} // namespace

// Scaled forward DCT, four lanes at a time; equal to fdctScaledRef.
void fdctMmx(int16_t* blk)
{
    // m[r][h]: row r, columns 4h..4h+3.
    __m64 m[8][2];
    for (int r = 0; r < 8; ++r)
        for (int h = 0; h < 2; ++h) m[r][h] = _mm_slli_pi16(mmxLoad(blk + 8 * r + 4 * h), 2);
    // Row pass on rows 4g..4g+3: transpose each 4x4 so lanes are rows.
    for (int g = 0; g < 2; ++g) {
        __m64 a[8];
        for (int h = 0; h < 2; ++h) {
            __m64 w0 = m[4 * g][h], w1 = m[4 * g + 1][h], w2 = m[4 * g + 2][h], w3 = m[4 * g + 3][h];
            // After this, a[k] holds sample k of four different rows, the layout fdctPass4 needs;
            // the second transpose below turns the coefficients back into rows.
            transpose4(w0, w1, w2, w3);
            a[4 * h] = w0;
            a[4 * h + 1] = w1;
            a[4 * h + 2] = w2;
            a[4 * h + 3] = w3;
        }
        fdctPass4(a, true);
        for (int h = 0; h < 2; ++h) {
            __m64 w0 = a[4 * h], w1 = a[4 * h + 1], w2 = a[4 * h + 2], w3 = a[4 * h + 3];
            transpose4(w0, w1, w2, w3);
            m[4 * g][h] = w0;
            m[4 * g + 1][h] = w1;
            m[4 * g + 2][h] = w2;
            m[4 * g + 3][h] = w3;
        }
    }
    // Column pass: lanes are columns; columns 0..3 are halved first.
    for (int h = 0; h < 2; ++h) {
        __m64 a[8];
        // With column 4 already halved inside the row pass, columns 0 to 4 now enter at half
        // scale. A flat block of 255 shows why: 255 * 4 * 8 = 8160 is halved to 4080, and the
        // column sum 32640 still fits in 16 bits.
        for (int r = 0; r < 8; ++r) a[r] = h == 0 ? _mm_srai_pi16(_mm_add_pi16(m[r][0], _mm_set1_pi16(1)), 1) : m[r][1];
        fdctPass4(a, false);
        for (int r = 0; r < 8; ++r) mmxStore(blk + 8 * r + 4 * h, a[r]);
    }
    _mm_empty();
}

} // namespace videnc
