// SSE2 forms of the full-size transforms: eight 16-bit lanes, bit for bit the plain forms.
#include <emmintrin.h>

#include "dv_internal.h"
#include "simd_sse2.h"

namespace dv {
namespace {

using V = __m128i;

inline V add(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub(V a, V b) { return _mm_sub_epi16(a, b); }
// Takes the high half of the signed product, floor(a x k / 65536), so k has to fit in 16 signed
// bits. Larger factors come from shifting the operand first: x2(a) with 23170 gives about 0.707 a,
// x4(a) about 1.414 a. Those shifts wrap, so x4 needs operands within +/-8191.
inline V M(V a, int k) { return _mm_mulhi_epi16(a, vmsimd::set16(k)); }
inline V x2(V a) { return _mm_slli_epi16(a, 1); }
inline V x4(V a) { return _mm_slli_epi16(a, 2); }

// The rounding addend before each cos(pi/4) product is 2, the largest that keeps a zero
// operand at zero (3 x 23170 would reach 65536 and turn an empty block into a pattern).
inline __attribute__((always_inline)) void p8(const V* x, V* y, V bias)
{
    // The bias enters through x[0] alone, and x[0] reaches all eight outputs with weight one, so
    // each output is raised by exactly bias.
    V x0 = add(x[0], bias);
    V z10 = sub(x[5], x[3]), z13 = add(x[5], x[3]), z12 = sub(x[1], x[7]), z11 = add(x[1], x[7]);
    V a = add(M(add(x2(sub(z12, z10)), vmsimd::set16(2)), 23170), z12);
    V b = add(M(add(x2(add(z10, z12)), vmsimd::set16(2)), 23170), z10);
    V c = M(add(x4(sub(z11, z13)), vmsimd::set16(3)), 21407);
    V d = M(add(x2(add(z11, z13)), vmsimd::set16(2)), 30274);
    V a2 = sub(a, d), q = sub(c, a2), r = sub(b, q);
    V f = add(x[2], x[6]);
    V e = sub(M(add(x4(sub(x[2], x[6])), vmsimd::set16(2)), 23170), f);
    V g = sub(x0, x[4]), h = add(x0, x[4]);
    V p0 = add(h, f), p3 = sub(h, f), p1 = add(g, e), p2 = sub(g, e);
    y[0] = add(p0, d);
    y[7] = sub(p0, d);
    y[1] = add(p1, a2);
    y[6] = sub(p1, a2);
    y[2] = add(p2, q);
    y[5] = sub(p2, q);
    y[3] = add(p3, r);
    y[4] = sub(p3, r);
}

inline __attribute__((always_inline)) void p248(const V* x, V* y)
{
    // Even inputs belong to the sums of line pairs and odd inputs to their differences, the order
    // in which fdct248Sse2 lays out its rows. Each set gets its own 4-point pass before the last
    // loop separates the lines again.
    V s0 = x[0], d0 = x[1], s1 = x[2], d1 = x[3], s2 = x[4], d2 = x[5], s3 = x[6], d3 = x[7];
    V two = vmsimd::set16(2);
    V A = add(s1, M(add(s3, two), 27146)), B = sub(s3, M(add(s1, two), 27146));
    V C = add(d1, M(add(d3, two), 27146)), D = sub(d3, M(add(d1, two), 27146));
    // Only s0 is biased: through S[] it reaches both lines of each pair once. 4112 is 128 x 32 +
    // 16, the mid level plus half a step for the later shift by 5, so an empty block ends as 4112
    // >> 5 = 128.
    s0 = add(s0, vmsimd::set16(4112));
    V E = sub(s0, s2), F = add(s0, s2), G = sub(d0, d2), H = add(d0, d2);
    V S[4] = {add(F, A), sub(E, B), add(E, B), sub(F, A)};
    V Dl[4] = {add(H, C), sub(G, D), add(G, D), sub(H, C)};
    for (int z = 0; z < 4; ++z) {
        y[2 * z] = add(S[z], Dl[z]);
        y[2 * z + 1] = sub(S[z], Dl[z]);
    }
}

inline __attribute__((always_inline)) void transpose(V* m)
{
    // Interleaves 16-bit, then 32-bit, then 64-bit units, which moves lane j of m[i] to lane i of
    // m[j]. All inputs are read before m is written, so it works in place.
    V a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    V a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    V a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    V a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    V b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    V b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    V b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    V b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

void f8(const V* x, V* X)
{
    V t0 = add(x[0], x[7]), t7 = sub(x[0], x[7]), t1 = add(x[1], x[6]), t6 = sub(x[1], x[6]);
    V t2 = add(x[2], x[5]), t5 = sub(x[2], x[5]), t3 = add(x[3], x[4]), t4 = sub(x[3], x[4]);
    V e0 = add(t0, t3), e3 = sub(t0, t3), e1 = add(t1, t2), e2 = sub(t1, t2);
    X[0] = add(e0, e1);
    X[4] = sub(e0, e1);
    // The addends are part of the exact result and differ from those in p8: a zero operand gives
    // (3 x 23170) >> 16 = 1 here.
    V z = M(add(x2(add(e2, e3)), vmsimd::set16(3)), 23170);
    X[2] = add(e3, z);
    X[6] = sub(e3, z);
    V a = add(t4, t5), b = add(t5, t6), c = add(t6, t7);
    V z3 = M(add(x2(b), vmsimd::set16(3)), 25080);
    V z7 = M(add(x4(t7), vmsimd::set16(4)), 17734);
    V s = add(z7, z3), m = sub(z7, z3);
    V r1 = add(c, M(add(a, vmsimd::set16(2)), 27146));
    V r2 = sub(a, M(add(c, vmsimd::set16(2)), 27146));
    X[1] = add(s, r1);
    X[7] = sub(s, r1);
    X[5] = add(m, r2);
    X[3] = sub(m, r2);
}

void f4(const V* s, V* S)
{
    V a = add(s[0], s[3]), b = add(s[1], s[2]), e = sub(s[0], s[3]), f = sub(s[1], s[2]);
    S[0] = add(a, b);
    S[2] = sub(a, b);
    S[1] = add(add(e, f), M(add(sub(e, f), vmsimd::set16(2)), 27146));
    S[3] = sub(sub(e, f), M(add(add(e, f), vmsimd::set16(2)), 27146));
}

V loadRow8(const uint8_t* p)
{
    // Samples are widened without removing the 128 level. A flat block of 255 gives 8 x 255 = 2040
    // after one 8-point pass and 16320 after both, which still fits a signed lane.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(p)), _mm_setzero_si128());
}

// rows[k] holds lanes c of the column pass; rows become the row pass inputs after transposing.
void rowsAndWeight(V* rows, int16_t* result, const uint16_t* weights)
{
    transpose(rows); // rows[c] lanes k
    V X[8];
    f8(rows, X); // X[u] lanes k = result[8u + k]
    V signMask = vmsimd::set16(int16_t(0x8000));
    for (int u = 0; u < 8; ++u) {
        V sign = _mm_srai_epi16(X[u], 15);
        V mag = sub(_mm_xor_si128(X[u], sign), sign);
        V w = _mm_loadu_si128(reinterpret_cast<const V*>(weights + 8 * u));
        // Weighting works on magnitudes, so both signs round toward zero. The magnitude is at most
        // 32768, which keeps the high half of the product below 32768 and bit 15 free for the
        // sign. With weight 32768, -100 gives 50 and is stored as 0x8032; a negative value that
        // scales to zero is stored as 0x8000.
        V q = _mm_mulhi_epu16(mag, w);
        _mm_storeu_si128(reinterpret_cast<V*>(result + 8 * u), _mm_or_si128(q, _mm_and_si128(sign, signMask)));
    }
}

// 4-point pass of the reduced transforms, lane-wise.
void p4(const V* x, V* y, int bias)
{
    V s = add(add(add(x[0], x[1]), x[3]), vmsimd::set16(bias));
    V t2 = M(x4(x[2]), 6786);
    V diff4 = x4(sub(x[1], x[3]));
    V t6 = M(diff4, 23170), t4 = M(diff4, 30274);
    V t7 = sub(M(x4(x[1]), 17734), t4);
    V t5 = sub(x2(M(x4(x[3]), -21407)), t4);
    y[0] = add(s, x[2]);
    y[1] = sub(add(add(s, t5), t6), t2);
    y[2] = sub(add(add(add(s, t5), t6), t7), x[2]);
    y[3] = add(add(s, t5), t2);
}

// d[u] lanes w = 0..3: (low 16 bits of (c >> 1) x k) >> 2.
void reducedDequant(const int16_t* c, const int16_t* k, V* d)
{
    for (int u = 0; u < 4; ++u) {
        V cv = _mm_srai_epi16(_mm_loadl_epi64(reinterpret_cast<const V*>(c + 8 * u)), 1);
        V kv = _mm_loadl_epi64(reinterpret_cast<const V*>(k + 8 * u));
        d[u] = _mm_srai_epi16(_mm_mullo_epi16(cv, kv), 2);
    }
}

// y[r] lanes k: rows 0-3 with their four samples twice.
void reducedStore(const V* y, uint8_t* out)
{
    for (int r = 0; r < 4; ++r) {
        V b = _mm_packus_epi16(_mm_srai_epi16(y[r], 5), _mm_setzero_si128());
        V twice = _mm_unpacklo_epi32(b, b);
        _mm_storel_epi64(reinterpret_cast<V*>(out + 8 * r), twice);
    }
}

void transpose4(V* m)
{
    V a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpacklo_epi16(m[2], m[3]);
    m[0] = _mm_unpacklo_epi32(a0, a1);
    m[2] = _mm_unpackhi_epi32(a0, a1);
    // m[1] and m[3] take the upper halves of m[0] and m[2], so they have to be formed before those
    // two are cut down to their lower halves.
    m[1] = _mm_unpackhi_epi64(m[0], _mm_setzero_si128());
    m[3] = _mm_unpackhi_epi64(m[2], _mm_setzero_si128());
    m[0] = _mm_unpacklo_epi64(m[0], _mm_setzero_si128());
    m[2] = _mm_unpacklo_epi64(m[2], _mm_setzero_si128());
}

} // namespace

void idct88_4x4Sse2(int16_t* coeffs, const int16_t* weights, uint8_t* out)
{
    V d[4], t[4], y[4];
    reducedDequant(coeffs, weights, d);
    p4(d, t, 0);    // t[k] lanes w
    transpose4(t);  // t[w] lanes k
    p4(t, y, 4096); // y[r] lanes k
    reducedStore(y, out);
}

void idct248_4x4Sse2(int16_t* coeffs, const int16_t* weights, uint8_t* out)
{
    V d[4], t[4], y[4];
    reducedDequant(coeffs, weights, d);
    p4(d, t, 0);
    transpose4(t);
    // Sum and difference terms are added before the vertical pass, the same combination as y[2 *
    // z] in p248, so the four output rows are the first lines of the four pairs.
    V q = add(t[2], t[3]);
    V q2 = add(M(x4(q), 6786), x2(q));
    V b = add(add(t[0], t[1]), vmsimd::set16(4096));
    y[0] = add(b, q2);
    y[1] = add(b, q);
    y[2] = sub(b, q);
    y[3] = sub(b, q2);
    reducedStore(y, out);
}

// Dequantizes, runs the horizontal pass over u, transposes once and runs the vertical pass chosen
// by mode. coeffs is changed: the adjusted DC is written back, and with shift 4 the doubled
// coefficients too, so a block can't simply be passed in twice.
void idctSse2(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode)
{
    // The DC term is adjusted in the register and stored after the loads (a narrow store
    // followed by a wide load of the same bytes stalls).
    int dc = coeffs[0];
    if (shift == -1)
        dc = int16_t(uint16_t(dc * 2));
    else if (shift >= 1 && shift <= 3)
        dc = int16_t(dc >> shift);
    const bool twice = shift == 4;
    if (twice) dc = int16_t(dc >> 3);
    // Low 16 bits of the exact product shifted right by n (n = 10..14).
    int n = twice ? 10 : 13 - shift;
    // shift -1 ends up with 14 here, as does any value outside -1 to 4. For shifts -1 to 4 the DC
    // adjustment above cancels the change in n, so DC keeps a net shift of 13: with shift 2, 400
    // becomes 100 and n is 11, and 100k >> 11 equals 400k >> 13.
    if (n < 10 || n > 13) n = 14;
    const V right = _mm_cvtsi32_si128(n), left = _mm_cvtsi32_si128(16 - n);
    V d[8];
    for (int u = 0; u < 8; ++u) {
        V c = _mm_loadu_si128(reinterpret_cast<const V*>(coeffs + 8 * u));
        if (twice) c = x2(c);
        if (u == 0) c = _mm_insert_epi16(c, dc, 0);
        if (twice) _mm_storeu_si128(reinterpret_cast<V*>(coeffs + 8 * u), c);
        const V k = _mm_loadu_si128(reinterpret_cast<const V*>(weights + 8 * u));
        // The low half needs a logical shift so that its top bit isn't spread into the bits
        // supplied by the high half. For product -40000 and n = 13 the halves are 25536 and -1,
        // giving 3 | -8 = -5.
        d[u] = _mm_or_si128(_mm_srl_epi16(_mm_mullo_epi16(c, k), right), _mm_sll_epi16(_mm_mulhi_epi16(c, k), left));
    }
    coeffs[0] = int16_t(dc);
    V t[8];
    p8(d, t, _mm_setzero_si128()); // t[x] lanes w
    transpose(t);                  // t[w] lanes x
    V y[8];
    if (mode == 0)
        p8(t, y, vmsimd::set16(4112));
    else
        p248(t, y);
    for (int r = 0; r < 8; r += 2) {
        V a = _mm_srai_epi16(y[r], 5), b = _mm_srai_epi16(y[r + 1], 5);
        _mm_storeu_si128(reinterpret_cast<V*>(out + 8 * r), _mm_packus_epi16(a, b));
    }
}

void fdct88Sse2(int16_t* result, const uint8_t* block, const uint16_t* weights)
{
    V x[8], rows[8];
    for (int r = 0; r < 8; ++r) x[r] = loadRow8(block + 8 * r);
    f8(x, rows); // rows[k] lanes c
    rowsAndWeight(rows, result, weights);
}

void fdct248Sse2(int16_t* result, const uint8_t* block, const uint16_t* weights)
{
    V s[4], d[4], S[4], D[4], rows[8];
    for (int z = 0; z < 4; ++z) {
        V a = loadRow8(block + 16 * z), b = loadRow8(block + 16 * z + 8);
        s[z] = add(a, b);
        d[z] = sub(a, b);
    }
    f4(s, S);
    f4(d, D);
    for (int w = 0; w < 4; ++w) {
        rows[2 * w] = S[w];
        rows[2 * w + 1] = D[w];
    }
    rowsAndWeight(rows, result, weights);
}

} // namespace dv
