// SSE2 forms of the forward transform with quantisation, of the inverse transform and of
// the packed 4:2:2 outputs.
// Every operation is the 16-bit lane operation of the plain form, so the results are
// identical bit for bit.
#include "mjpeg_kernels.h"

#include <emmintrin.h>

namespace mjpg {

namespace {

// _mm_mulhi_epi16 keeps the upper half of the 32-bit product, so a signed 16-bit constant alone
// scales by less than one half. Doubling or quadrupling the operand first reaches factors below 1
// or below 2: for x = 100, dbl gives 200 and 200 * 23170 >> 16 = 70, that is 100 * 0.7071. The
// shifts drop high bits, so x needs one or two bits to spare.
inline __m128i dbl(__m128i x) { return _mm_slli_epi16(x, 1); }
inline __m128i quad(__m128i x) { return _mm_slli_epi16(x, 2); }
inline __m128i mulhi(__m128i x, short c) { return _mm_mulhi_epi16(x, _mm_set1_epi16(c)); }

// Forward butterfly on 8 registers (inputs by position, outputs by frequency).
inline void fwd1d(const __m128i* x, __m128i* X)
{
    __m128i s07 = _mm_add_epi16(x[0], x[7]), d07 = _mm_sub_epi16(x[0], x[7]);
    __m128i s16 = _mm_add_epi16(x[1], x[6]), d16 = _mm_sub_epi16(x[1], x[6]);
    __m128i s25 = _mm_add_epi16(x[2], x[5]), d25 = _mm_sub_epi16(x[2], x[5]);
    __m128i s34 = _mm_add_epi16(x[3], x[4]), d34 = _mm_sub_epi16(x[3], x[4]);
    __m128i t10 = _mm_add_epi16(s07, s34), t13 = _mm_sub_epi16(s07, s34);
    __m128i t11 = _mm_add_epi16(s16, s25), t12 = _mm_sub_epi16(s16, s25);
    X[0] = _mm_add_epi16(t10, t11);
    X[4] = _mm_sub_epi16(t10, t11);
    __m128i z1 = mulhi(dbl(_mm_add_epi16(t12, t13)), 23170);
    X[2] = _mm_add_epi16(t13, z1);
    X[6] = _mm_sub_epi16(t13, z1);
    // The odd outputs are left scaled by 1/cos(pi/8): 17734 / 16384 is that factor and 25080 /
    // 32768 is cos(pi/4) times it. The rotation of a and c then needs a single multiplier,
    // tan(pi/8) = 27146 / 65536. The scale tables have to compensate, so these constants and
    // scaleFactor belong together.
    __m128i a = _mm_add_epi16(d34, d25), b = _mm_add_epi16(d25, d16), c = _mm_add_epi16(d16, d07);
    __m128i z3 = mulhi(dbl(b), 25080);
    __m128i w = mulhi(quad(d07), 17734);
    __m128i p = _mm_add_epi16(w, z3), m = _mm_sub_epi16(w, z3);
    __m128i e1 = _mm_sub_epi16(a, mulhi(c, 27146));
    __m128i e2 = _mm_add_epi16(c, mulhi(a, 27146));
    X[1] = _mm_add_epi16(p, e2);
    X[7] = _mm_sub_epi16(p, e2);
    X[5] = _mm_add_epi16(m, e1);
    X[3] = _mm_sub_epi16(m, e1);
}

// Inverse butterfly on 8 registers (inputs by frequency, outputs by position).
inline void inv1d(const __m128i* y, __m128i* o)
{
    // mulhi rounds towards minus infinity; these small offsets shift that rounding. They affect
    // the low bit of the result, so they must match the plain form exactly.
    const __m128i three = _mm_set1_epi16(3), two = _mm_set1_epi16(2);
    __m128i a = _mm_sub_epi16(y[1], y[7]), b = _mm_sub_epi16(y[5], y[3]);
    __m128i c = _mm_add_epi16(y[1], y[7]), d = _mm_add_epi16(y[3], y[5]);
    __m128i m6 = _mm_add_epi16(mulhi(_mm_add_epi16(dbl(_mm_sub_epi16(a, b)), three), 23170), a);
    __m128i m4 = _mm_add_epi16(mulhi(_mm_add_epi16(dbl(_mm_add_epi16(a, b)), three), 23170), b);
    __m128i m5 = mulhi(_mm_add_epi16(quad(_mm_sub_epi16(c, d)), three), 21407);
    __m128i m7 = mulhi(_mm_add_epi16(dbl(_mm_add_epi16(c, d)), two), 30274);
    // Each of these three lines uses the value updated by the one before it, so their order is
    // fixed.
    m6 = _mm_sub_epi16(m6, m7);
    m5 = _mm_sub_epi16(m5, m6);
    m4 = _mm_sub_epi16(m4, m5);
    __m128i e1 = _mm_sub_epi16(y[2], y[6]), s26 = _mm_add_epi16(y[2], y[6]);
    __m128i e0 = _mm_sub_epi16(y[0], y[4]), s04 = _mm_add_epi16(y[0], y[4]);
    __m128i t12 = _mm_sub_epi16(mulhi(_mm_add_epi16(quad(e1), three), 23170), s26);
    __m128i t0 = _mm_add_epi16(s04, s26), t3 = _mm_sub_epi16(s04, s26);
    __m128i t1 = _mm_add_epi16(e0, t12), t2 = _mm_sub_epi16(e0, t12);
    o[0] = _mm_add_epi16(t0, m7);
    o[7] = _mm_sub_epi16(t0, m7);
    o[1] = _mm_add_epi16(t1, m6);
    o[6] = _mm_sub_epi16(t1, m6);
    o[2] = _mm_add_epi16(t2, m5);
    o[5] = _mm_sub_epi16(t2, m5);
    o[3] = _mm_add_epi16(t3, m4);
    o[4] = _mm_sub_epi16(t3, m4);
}

// Transposes in place: lane x of r[v] becomes lane v of r[x]. Pairs of 16, 32 and then 64 bits are
// interleaved through temporaries, so overwriting r at the end is harmless.
inline void transpose8(__m128i* r)
{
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

} // namespace

// Transforms four interleaved 8x8 blocks in one call. Lines go first, two at a time, then columns,
// two frequencies at a time; every register therefore holds two positions of four lanes. Entries 0
// to 63 of each lane are written, in zig-zag order.
void fdctSse2(const uint8_t* band, const uint16_t* reciprocals, const int16_t* roundings, int16_t* coefficients)
{
    const __m128i zero = _mm_setzero_si128();
    alignas(16) int16_t rows[8][8][4]; // [line][u][lane]
    for (int y = 0; y < 8; y += 2) {
        __m128i r[4], s[4];
        for (int k = 0; k < 2; ++k) {
            // A band line is 32 bytes, 8 columns of 4 lanes. Sixteen bytes widen to columns 4k to
            // 4k + 3, two columns a register. The samples stay unsigned; the largest DC sum, 64 *
            // 255 = 16320, still fits a signed lane.
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(band + 32 * y + 16 * k));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(band + 32 * (y + 1) + 16 * k));
            r[2 * k] = _mm_unpacklo_epi8(a, zero);
            r[2 * k + 1] = _mm_unpackhi_epi8(a, zero);
            s[2 * k] = _mm_unpacklo_epi8(b, zero);
            s[2 * k + 1] = _mm_unpackhi_epi8(b, zero);
        }
        __m128i x[8], X[8];
        for (int k = 0; k < 4; ++k) {
            // Pairs the same column of both lines: line y in the low half, line y + 1 in the high
            // half.
            x[2 * k] = _mm_unpacklo_epi64(r[k], s[k]);
            x[2 * k + 1] = _mm_unpackhi_epi64(r[k], s[k]);
        }
        fwd1d(x, X);
        for (int u = 0; u < 8; ++u) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[y][u]), X[u]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[y + 1][u]), _mm_unpackhi_epi64(X[u], X[u]));
        }
    }
    const int16_t* bias = laneBias();
    for (int u = 0; u < 8; u += 2) {
        __m128i c[8], X[8];
        // The aligned load relies on rows being 16-byte aligned and on u being even, as one [u]
        // entry is 8 bytes. It fetches frequencies u and u + 1 together.
        for (int v = 0; v < 8; ++v) c[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[v][u]));
        fwd1d(c, X);
        for (int v = 0; v < 8; ++v) {
            const int i = 8 * v + u;
            __m128i t = _mm_add_epi16(X[v], _mm_loadu_si128(reinterpret_cast<const __m128i*>(bias + 4 * i)));
            // Quantises the magnitude and puts the sign back afterwards, so positive and negative
            // values round alike. With neg = -1 and r = 1, (1 ^ -1) - (-1) = -1. The
            // multiplication is unsigned because reciprocals may use all 16 bits.
            __m128i neg = _mm_cmpgt_epi16(zero, t);
            __m128i mag = _mm_max_epi16(t, _mm_sub_epi16(zero, t));
            __m128i sum = _mm_add_epi16(mag, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundings + 4 * i)));
            __m128i r = _mm_mulhi_epu16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + 4 * i)));
            r = _mm_sub_epi16(_mm_xor_si128(r, neg), neg);
            // Neighbours in natural order need not be neighbours in zig-zag order (natural 8 and 9
            // go to 2 and 4), so the halves are stored separately.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(coefficients + 4 * kZigzagPosition[i]), r);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(coefficients + 4 * kZigzagPosition[i + 1]),
                             _mm_unpackhi_epi64(r, r));
        }
    }
}

void idctSse2(uint8_t* samples, const int16_t* coefficients, const int16_t* dequant, int pitch)
{
    static const int16_t* const P = idctPrescale();
    __m128i y[8], o[8];
    for (int u = 0; u < 8; ++u) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * u));
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dequant + 8 * u));
        __m128i t = _mm_mullo_epi16(c, q);
        // The doubling saturates instead of wrapping, so a product of 20000 becomes 32767 and
        // keeps its sign. The product c * q itself keeps just its low 16 bits.
        y[u] = _mm_mulhi_epi16(_mm_adds_epi16(t, t), _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 8 * u)));
    }
    inv1d(y, o);   // along u, all vertical frequencies at once: o[x] holds lanes v
    transpose8(o); // o[v] holds lanes x
    // 4112 = 128 * 32 + 16: the level shift of 128 and half a unit for the final shift by 5. Added
    // to the zero vertical frequency, it reaches every line of the second pass. A sum of 40
    // becomes 4152, and 4152 >> 5 = 129.
    o[0] = _mm_add_epi16(o[0], _mm_set1_epi16(4112));
    inv1d(o, y); // y[k] = line k
    for (int k = 0; k < 8; k += 2) {
        // The pack clamps to 0..255, so overshoot from coarse quantisation cannot wrap around.
        __m128i p = _mm_packus_epi16(_mm_srai_epi16(y[k], 5), _mm_srai_epi16(y[k + 1], 5));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + k * pitch), p);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + (k + 1) * pitch), _mm_unpackhi_epi64(p, p));
    }
}

namespace {

// Y of both blocks held to 16..235 beside interleaved Cb/Cr, per line.
template <bool ChromaFirst>
void packedSse2(uint8_t** lines, const uint8_t* s, int count)
{
    // The byte 235 is negative as a char, but the unsigned min and max below read it as 235.
    // Chroma is not clamped.
    const __m128i lo = _mm_set1_epi8(16), hi = _mm_set1_epi8(static_cast<char>(235));
    for (int y = 0; y < count; ++y) {
        const __m128i yl = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8 * y));
        const __m128i yr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 64 + 8 * y));
        const __m128i luma = _mm_min_epu8(_mm_max_epu8(_mm_unpacklo_epi64(yl, yr), lo), hi);
        const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 128 + 8 * y));
        const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 192 + 8 * y));
        const __m128i chroma = _mm_unpacklo_epi8(cb, cr);
        __m128i* o = reinterpret_cast<__m128i*>(lines[y]);
        if (ChromaFirst) {
            _mm_storeu_si128(o, _mm_unpacklo_epi8(chroma, luma));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(chroma, luma));
        } else {
            _mm_storeu_si128(o, _mm_unpacklo_epi8(luma, chroma));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(luma, chroma));
        }
        // The caller's pointers move on, so the next MCU lands to the right of this one. A full 16
        // pixels are written per line, whatever the picture width.
        lines[y] += 32;
    }
}

} // namespace

void yuy2Sse2(uint8_t** lines, const uint8_t* s, int count) { packedSse2<false>(lines, s, count); }
void uyvySse2(uint8_t** lines, const uint8_t* s, int count) { packedSse2<true>(lines, s, count); }

} // namespace mjpg
