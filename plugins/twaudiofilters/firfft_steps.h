// The transform's stages over split real and imaginary arrays, included by each form's file,
// which the compiler builds for that form's instructions. The functions are static: each form's
// file keeps its own copy, built for its own instructions.
//
// The forward transform is a decimation in frequency by fours (a first stage by two when the
// size is an odd power of two): natural order in, bit-reversed order out. The inverse undoes it
// stage by stage in the other order, unscaled: bit-reversed order in, natural order out.
// Twiddles (see firFftTwiddles): tw2 + 2(m - 1) holds the m cosines and m sines of -pi j / m of
// a stage by two of span m, four places' cosines then their sines; tw4 + 6(q - 1) the cosines
// and sines of -pi j / 2q, -pi j / q and -3 pi j / 2q (j < q) of a stage by four of quarter span
// q, four places' six vectors at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace firfftsteps {

// Four doubles: one AVX vector, or two SSE2 vectors where the file is built without AVX; the
// operations are the same element by element either way. Every stage's inner loop covers
// multiples of four (spans and quarter spans of at least 4), the four-point stages sixteen
// points at a time (sizes of at least 16).
typedef double V __attribute__((vector_size(32)));
#define FIRFFT_INLINE static inline __attribute__((always_inline))
FIRFFT_INLINE V ld(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
FIRFFT_INLINE void st(double* p, V v) { std::memcpy(p, &v, sizeof v); }

// Four vectors of four as their transpose: vector k holds value k of each.
FIRFFT_INLINE void transpose(V& a, V& b, V& c, V& d)
{
    const V t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const V t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Sixteen values from p as four groups of four, value k of each group in vector k.
FIRFFT_INLINE void load4(const double* p, V& a, V& b, V& c, V& d)
{
    a = ld(p);
    b = ld(p + 4);
    c = ld(p + 8);
    d = ld(p + 12);
    transpose(a, b, c, d);
}
FIRFFT_INLINE void store4(double* p, V a, V b, V c, V d)
{
    transpose(a, b, c, d);
    st(p, a);
    st(p + 4, b);
    st(p + 8, c);
    st(p + 12, d);
}

// A butterfly by two on registers, forward: a + b, (a - b) w (w: real, imaginary).
FIRFFT_INLINE void butterfly2(V& ar, V& ai, V& br, V& bi, V wr, V wi)
{
    const V dr = ar - br, di = ai - bi;
    ar = ar + br;
    ai = ai + bi;
    br = dr * wr - di * wi;
    bi = dr * wi + di * wr;
}

// The butterfly by two undone: a + b w*, a - b w*.
FIRFFT_INLINE void unbutterfly2(V& ar, V& ai, V& br, V& bi, V wr, V wi)
{
    const V yr = br * wr + bi * wi, yi = bi * wr - br * wi;
    br = ar - yr;
    bi = ai - yi;
    ar = ar + yr;
    ai = ai + yi;
}

// A stage by two of span m over the arrays, four places at a time.
template <class Butterfly>
FIRFFT_INLINE void stage2(double* re, double* im, const double* tw2, int n, int m, Butterfly butterfly)
{
    const double* w = tw2 + 2 * (m - 1);
    for (int s = 0; s < n; s += 2 * m)
        for (int j = 0; j < m; j += 4) {
            double *pr = re + s + j, *pi = im + s + j;
            V ar = ld(pr), ai = ld(pi), br = ld(pr + m), bi = ld(pi + m);
            butterfly(ar, ai, br, bi, ld(w + 2 * j), ld(w + 2 * j + 4));
            st(pr, ar);
            st(pi, ai);
            st(pr + m, br);
            st(pi + m, bi);
        }
}

// A butterfly by four, forward, on registers: r[k] and i[k] hold quarter k at four places, w
// the places' twiddles (w^j, w^2j, w^3j: real, imaginary, one vector each). With a, b, c, d the
// quarters: (a + c) + (b + d); ((a + c) - (b + d)) w^2j; ((a - c) - i(b - d)) w^j;
// ((a - c) + i(b - d)) w^3j.
FIRFFT_INLINE void butterfly4(V* r, V* i, const double* w)
{
    const V s0r = r[0] + r[2], s0i = i[0] + i[2], d0r = r[0] - r[2], d0i = i[0] - i[2];
    const V s1r = r[1] + r[3], s1i = i[1] + i[3], d1r = r[1] - r[3], d1i = i[1] - i[3];
    const V ur = s0r - s1r, ui = s0i - s1i;
    const V vr = d0r + d1i, vi = d0i - d1r; // (a - c) - i(b - d)
    const V xr = d0r - d1i, xi = d0i + d1r; // (a - c) + i(b - d)
    r[0] = s0r + s1r;
    i[0] = s0i + s1i;
    const V c2r = ld(w + 8), c2i = ld(w + 12);
    r[1] = ur * c2r - ui * c2i;
    i[1] = ur * c2i + ui * c2r;
    const V c1r = ld(w), c1i = ld(w + 4);
    r[2] = vr * c1r - vi * c1i;
    i[2] = vr * c1i + vi * c1r;
    const V c3r = ld(w + 16), c3i = ld(w + 20);
    r[3] = xr * c3r - xi * c3i;
    i[3] = xr * c3i + xi * c3r;
}

// The butterfly by four undone: the twiddles' conjugates, then s = u0 + u1, t = u0 - u1,
// p = u2 + u3, r = u2 - u3 give s + p, t + ir, s - p, t - ir.
FIRFFT_INLINE void unbutterfly4(V* r, V* i, const double* w)
{
    const V c2r = ld(w + 8), c2i = ld(w + 12), c1r = ld(w), c1i = ld(w + 4);
    const V c3r = ld(w + 16), c3i = ld(w + 20);
    const V u1r = r[1] * c2r + i[1] * c2i, u1i = i[1] * c2r - r[1] * c2i;
    const V u2r = r[2] * c1r + i[2] * c1i, u2i = i[2] * c1r - r[2] * c1i;
    const V u3r = r[3] * c3r + i[3] * c3i, u3i = i[3] * c3r - r[3] * c3i;
    const V sr = r[0] + u1r, si = i[0] + u1i, tr = r[0] - u1r, ti = i[0] - u1i;
    const V pr = u2r + u3r, pi = u2i + u3i, qr = u2r - u3r, qi = u2i - u3i;
    r[0] = sr + pr;
    i[0] = si + pi;
    r[1] = tr - qi; // t + i r
    i[1] = ti + qr;
    r[2] = sr - pr;
    i[2] = si - pi;
    r[3] = tr + qi; // t - i r
    i[3] = ti - qr;
}

// A stage by four of quarter span q over the arrays, four places at a time.
template <class Butterfly>
FIRFFT_INLINE void stage4(double* re, double* im, const double* tw4, int n, int q, Butterfly butterfly)
{
    const double* w = tw4 + 6 * (q - 1);
    for (int s = 0; s < n; s += 4 * q)
        for (int j = 0; j < q; j += 4) {
            double *pr = re + s + j, *pi = im + s + j;
            V r[4] = {ld(pr), ld(pr + q), ld(pr + 2 * q), ld(pr + 3 * q)};
            V i[4] = {ld(pi), ld(pi + q), ld(pi + 2 * q), ld(pi + 3 * q)};
            butterfly(r, i, w + 6 * j);
            for (int k = 0; k < 4; ++k) {
                st(pr + k * q, r[k]);
                st(pi + k * q, i[k]);
            }
        }
}

// The four-point stages on four groups in registers (value k of each group in vector k).
FIRFFT_INLINE void forwardLast(V& r0, V& r1, V& r2, V& r3, V& i0, V& i1, V& i2, V& i3)
{
    const V a0r = r0 + r2, a0i = i0 + i2, a1r = r1 + r3, a1i = i1 + i3;
    const V b0r = r0 - r2, b0i = i0 - i2, b1r = i1 - i3, b1i = r3 - r1;
    r0 = a0r + a1r;
    r1 = a0r - a1r;
    r2 = b0r + b1r;
    r3 = b0r - b1r;
    i0 = a0i + a1i;
    i1 = a0i - a1i;
    i2 = b0i + b1i;
    i3 = b0i - b1i;
}
FIRFFT_INLINE void inverseFirst(V& r0, V& r1, V& r2, V& r3, V& i0, V& i1, V& i2, V& i3)
{
    const V p0r = r0 + r1, p0i = i0 + i1, p1r = r0 - r1, p1i = i0 - i1;
    const V q0r = r2 + r3, q0i = i2 + i3, q1r = i3 - i2, q1i = r2 - r3;
    r0 = p0r + q0r;
    r1 = p1r + q1r;
    r2 = p0r - q0r;
    r3 = p1r - q1r;
    i0 = p0i + q0i;
    i1 = p1i + q1i;
    i2 = p0i - q0i;
    i3 = p1i - q1i;
}

// Forward, the stages from the widest down to the stage by four of quarter span `lowest`.
static inline void forwardWide(double* re, double* im, const double* tw2, const double* tw4, int log2n, int lowest)
{
    const int n = 1 << log2n;
    int q = n / 4;
    if (log2n % 2) {
        stage2(re, im, tw2, n, n / 2, butterfly2);
        q = n / 8;
    }
    for (; q >= lowest; q /= 4) stage4(re, im, tw4, n, q, butterfly4);
}

// Forward: the size's stages from the widest to the last four points (twiddles 1 and -i).
static inline void forward(double* re, double* im, const double* tw2, const double* tw4, int log2n)
{
    forwardWide(re, im, tw2, tw4, log2n, 4);
    for (int s = 0; s < (1 << log2n); s += 16) {
        V r0, r1, r2, r3, i0, i1, i2, i3;
        load4(re + s, r0, r1, r2, r3);
        load4(im + s, i0, i1, i2, i3);
        forwardLast(r0, r1, r2, r3, i0, i1, i2, i3);
        store4(re + s, r0, r1, r2, r3);
        store4(im + s, i0, i1, i2, i3);
    }
}

// The stages by four of quarter span 4, the four-point stages, the product with the spectrum and
// the same stages undone (twiddles 1 and +i), in one pass over sixteen points at a time.
static inline void middle(double* re, double* im, const double* tw4, const double* h, int log2n)
{
    const double* w4 = tw4 + 6 * (4 - 1);
    for (int s = 0; s < (1 << log2n); s += 16) {
        V r[4] = {ld(re + s), ld(re + s + 4), ld(re + s + 8), ld(re + s + 12)};
        V i[4] = {ld(im + s), ld(im + s + 4), ld(im + s + 8), ld(im + s + 12)};
        V g0, g1, g2, g3;
        load4(h + s, g0, g1, g2, g3);
        butterfly4(r, i, w4);
        transpose(r[0], r[1], r[2], r[3]);
        transpose(i[0], i[1], i[2], i[3]);
        forwardLast(r[0], r[1], r[2], r[3], i[0], i[1], i[2], i[3]);
        r[0] *= g0;
        r[1] *= g1;
        r[2] *= g2;
        r[3] *= g3;
        i[0] *= g0;
        i[1] *= g1;
        i[2] *= g2;
        i[3] *= g3;
        inverseFirst(r[0], r[1], r[2], r[3], i[0], i[1], i[2], i[3]);
        transpose(r[0], r[1], r[2], r[3]);
        transpose(i[0], i[1], i[2], i[3]);
        unbutterfly4(r, i, w4);
        for (int k = 0; k < 4; ++k) {
            st(re + s + 4 * k, r[k]);
            st(im + s + 4 * k, i[k]);
        }
    }
}

// Parts of up to 2^10 points (16 KB) are done in one sweep a stage.
constexpr int kFlat = 10;

// A part of 2^log2p points (log2p even) after the stages that split it off: its own stages by
// four, the product and the stages undone. After a stage the parts no longer mix until the stage
// is undone, so a larger part is taken quarter by quarter (and a block of an odd power of two
// half by half after its stage by two), each part's whole work done while it stays near the
// first-level cache.
static void part(double* re, double* im, const double* tw4, const double* h, int log2p)
{
    const int p = 1 << log2p;
    if (log2p <= kFlat) {
        for (int q = p / 4; q >= 16; q /= 4) stage4(re, im, tw4, p, q, butterfly4);
        middle(re, im, tw4, h, log2p);
        for (int q = 16; q <= p / 4; q *= 4) stage4(re, im, tw4, p, q, unbutterfly4);
        return;
    }
    const int q = p / 4;
    stage4(re, im, tw4, p, q, butterfly4);
    for (int k = 0; k < 4; ++k) part(re + k * q, im + k * q, tw4, h + k * q, log2p - 2);
    stage4(re, im, tw4, p, q, unbutterfly4);
}

// Forward, times the spectrum, inverse (the forward stages undone from the last four points,
// twiddles 1 and +i, outwards).
static inline void convolve(double* re, double* im, const double* tw2, const double* tw4, const double* h, int log2n)
{
    const int n = 1 << log2n;
    if (log2n % 2) {
        stage2(re, im, tw2, n, n / 2, butterfly2);
        part(re, im, tw4, h, log2n - 1);
        part(re + n / 2, im + n / 2, tw4, h + n / 2, log2n - 1);
        stage2(re, im, tw2, n, n / 2, unbutterfly2);
    } else {
        part(re, im, tw4, h, log2n);
    }
}

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef uint32_t U4 __attribute__((vector_size(16)));
typedef long long I4 __attribute__((vector_size(32)));

// Frames of two interleaved channels as the real and imaginary parts; returns the largest
// magnitude among them (not-a-number left out).
static inline float load2(const float* __restrict from, int count, double* __restrict re, double* __restrict im)
{
    F4 top4 = {};
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        F4 a, b;
        std::memcpy(&a, from + 2 * j, sizeof a);
        std::memcpy(&b, from + 2 * j + 4, sizeof b);
        const F4 l = __builtin_shufflevector(a, b, 0, 2, 4, 6), r = __builtin_shufflevector(a, b, 1, 3, 5, 7);
        const F4 ml = (F4)((U4)l & 0x7FFFFFFFu), mr = (F4)((U4)r & 0x7FFFFFFFu);
        top4 = ml > top4 ? ml : top4;
        top4 = mr > top4 ? mr : top4;
        st(re + j, __builtin_convertvector(l, V));
        st(im + j, __builtin_convertvector(r, V));
    }
    float top = 0;
    for (int k = 0; k < 4; ++k) top = std::max(top, float(top4[k]));
    for (; j < count; ++j) {
        top = std::max(top, std::max(std::fabs(from[2 * j]), std::fabs(from[2 * j + 1])));
        re[j] = from[2 * j];
        im[j] = from[2 * j + 1];
    }
    return top;
}

// Values of at most `floor` in magnitude as +0, others as they are.
FIRFFT_INLINE V above(V x, double floor)
{
    const V magnitude = (V)((I4)x & 0x7FFFFFFFFFFFFFFFLL);
    const I4 keep = ~(magnitude <= floor);
    return (V)((I4)x & keep);
}

// The real and imaginary parts back as two interleaved channels of floats, values of at most
// `floor` in magnitude as 0.
static inline void store2(const double* __restrict re, const double* __restrict im, int count, double floor,
                          float* __restrict to)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const F4 l = __builtin_convertvector(above(ld(re + i), floor), F4);
        const F4 r = __builtin_convertvector(above(ld(im + i), floor), F4);
        const F8 x = __builtin_shufflevector(l, r, 0, 4, 1, 5, 2, 6, 3, 7);
        std::memcpy(to + 2 * i, &x, sizeof x);
    }
    for (; i < count; ++i) {
        to[2 * i] = std::fabs(re[i]) <= floor ? 0.0f : float(re[i]);
        to[2 * i + 1] = std::fabs(im[i]) <= floor ? 0.0f : float(im[i]);
    }
}

} // namespace firfftsteps
