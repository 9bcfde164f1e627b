// Built with -mavx and nothing else of the encoder, and reached only once wideAvailable() (in a
// plain file) has said yes: no inline function of a shared header is emitted here, so no AVX
// copy of one can stand in for the plain one elsewhere.
#include "audenc_wide.h"

#include <immintrin.h>

namespace audenc {

namespace {

// out[i] = sum_m a[m] cos((2i+1) m pi / 2N), four independent transforms side by side, with the
// operations of the scalar even/odd form; k[b] holds the factors of length 2^b.
template <int N>
void dctLanes(const __m256d* a, __m256d* out, const double* const* k)
{
    if constexpr (N == 1) {
        out[0] = a[0];
    } else {
        constexpr int b = N == 2 ? 1 : N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
        __m256d ev[N / 2], od[N / 2], e[N / 2], o[N / 2];
        for (int p = 0; p < N / 2; ++p) {
            ev[p] = a[2 * p];
            od[p] = _mm256_add_pd(a[2 * p + 1], p ? a[2 * p - 1] : _mm256_setzero_pd());
        }
        dctLanes<N / 2>(ev, e, k);
        dctLanes<N / 2>(od, o, k);
        const double* f = k[b];
        for (int i = 0; i < N / 2; ++i) {
            const __m256d t = _mm256_mul_pd(o[i], _mm256_set1_pd(f[i]));
            out[i] = _mm256_add_pd(e[i], t);
            out[N - 1 - i] = _mm256_sub_pd(e[i], t);
        }
    }
}

inline void transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3)
{
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

} // namespace

namespace {

// One butterfly of four lanes: (a, b) <- (a + w b, a - w b), the scalar form's operations.
inline void butterfly(__m256d& ar, __m256d& ai, __m256d& br, __m256d& bi, __m256d wr, __m256d wi)
{
    const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(br, wr), _mm256_mul_pd(bi, wi));
    const __m256d ti = _mm256_add_pd(_mm256_mul_pd(br, wi), _mm256_mul_pd(bi, wr));
    br = _mm256_sub_pd(ar, tr);
    bi = _mm256_sub_pd(ai, ti);
    ar = _mm256_add_pd(ar, tr);
    ai = _mm256_add_pd(ai, ti);
}

} // namespace

namespace {

// Four complex values at z[at .. at + 3] of the split arrays.
inline void storeComplex(double* zr, double* zi, int at, __m256d re, __m256d im)
{
    _mm256_storeu_pd(zr + at, re);
    _mm256_storeu_pd(zi + at, im);
}

// The first two stages on bit-reversed input (see RealFft::run), for the complex values
// s .. s + 3 of each quarter at once: load(c) gives the real and imaginary parts of complex
// values c .. c + 3 in the lane order (c, c + 2, c + 1, c + 3). Lane s goes to z[4 t .. 4 t + 3]
// with t the bit reverse of s (bitrev[4 s]).
template <class Load>
inline void firstStagesLanes(Load load, const int16_t* bitrev, int m, double* zr, double* zi)
{
    const int q = m / 4;
    for (int s = 0; s < q; s += 4) {
        __m256d xr0, xi0, xr1, xi1, xr2, xi2, xr3, xi3;
        load(s, xr0, xi0);              // j0
        load(s + m / 2, xr1, xi1);      // j1 = j0 + m/2 values
        load(s + q, xr2, xi2);          // j2 = j0 + m/4
        load(s + q + m / 2, xr3, xi3);  // j3 = j0 + 3m/4
        const __m256d r0 = _mm256_add_pd(xr0, xr1), i0 = _mm256_add_pd(xi0, xi1);
        const __m256d r1 = _mm256_sub_pd(xr0, xr1), i1 = _mm256_sub_pd(xi0, xi1);
        const __m256d r2 = _mm256_add_pd(xr2, xr3), i2 = _mm256_add_pd(xi2, xi3);
        const __m256d r3 = _mm256_sub_pd(xr2, xr3), i3 = _mm256_sub_pd(xi2, xi3);
        __m256d a0r = _mm256_add_pd(r0, r2), a0i = _mm256_add_pd(i0, i2);
        __m256d a2r = _mm256_sub_pd(r0, r2), a2i = _mm256_sub_pd(i0, i2);
        __m256d a1r = _mm256_add_pd(r1, i3), a1i = _mm256_sub_pd(i1, r3);
        __m256d a3r = _mm256_sub_pd(r1, i3), a3i = _mm256_add_pd(i1, r3);
        transpose4(a0r, a1r, a2r, a3r);
        transpose4(a0i, a1i, a2i, a3i);
        // rows are now lanes s, s + 2, s + 1, s + 3
        const int t0 = 4 * bitrev[4 * s], t1 = 4 * bitrev[4 * (s + 2)];
        const int t2 = 4 * bitrev[4 * (s + 1)], t3 = 4 * bitrev[4 * (s + 3)];
        storeComplex(zr, zi, t0, a0r, a0i);
        storeComplex(zr, zi, t1, a1r, a1i);
        storeComplex(zr, zi, t2, a2r, a2i);
        storeComplex(zr, zi, t3, a3r, a3i);
    }
}

} // namespace

void fftFirstStagesWide(const double* x, const int16_t* bitrev, int m, double* zr, double* zi)
{
    firstStagesLanes(
        [x](int c, __m256d& re, __m256d& im) {
            const __m256d lo = _mm256_loadu_pd(x + 2 * c), hi = _mm256_loadu_pd(x + 2 * c + 4);
            re = _mm256_unpacklo_pd(lo, hi);
            im = _mm256_unpackhi_pd(lo, hi);
        },
        bitrev, m, zr, zi);
}

void fftFirstStagesWindowedWide(const int16_t* in, const double* window, const int16_t* bitrev, int m, double* zr,
                                double* zi)
{
    firstStagesLanes(
        [in, window](int c, __m256d& re, __m256d& im) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * c));
            const __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v)), _mm256_loadu_pd(window + 2 * c));
            const __m256d hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8))),
                                             _mm256_loadu_pd(window + 2 * c + 4));
            re = _mm256_unpacklo_pd(lo, hi);
            im = _mm256_unpackhi_pd(lo, hi);
        },
        bitrev, m, zr, zi);
}

void fftStagesWide(double* zr, double* zi, int m, const double* twr, const double* twi)
{
    int len = 8;
    // two stages a pass, held in registers: len on (a, b) and (c, d), then 2 len on (a, c) and (b, d)
    for (; 2 * len <= m; len <<= 2) {
        const int half = len >> 1;
        const double* w1r = twr + half;
        const double* w1i = twi + half;
        const double* w2r = twr + len;
        const double* w2i = twi + len;
        for (int start = 0; start < m; start += 2 * len) {
            for (int k = 0; k < half; k += 4) {
                const int a = start + k, b = a + half, c = a + len, d = c + half;
                __m256d ar = _mm256_loadu_pd(zr + a), ai = _mm256_loadu_pd(zi + a);
                __m256d br = _mm256_loadu_pd(zr + b), bi = _mm256_loadu_pd(zi + b);
                __m256d cr = _mm256_loadu_pd(zr + c), ci = _mm256_loadu_pd(zi + c);
                __m256d dr = _mm256_loadu_pd(zr + d), di = _mm256_loadu_pd(zi + d);
                const __m256d v1r = _mm256_loadu_pd(w1r + k), v1i = _mm256_loadu_pd(w1i + k);
                butterfly(ar, ai, br, bi, v1r, v1i);
                butterfly(cr, ci, dr, di, v1r, v1i);
                butterfly(ar, ai, cr, ci, _mm256_loadu_pd(w2r + k), _mm256_loadu_pd(w2i + k));
                butterfly(br, bi, dr, di, _mm256_loadu_pd(w2r + k + half), _mm256_loadu_pd(w2i + k + half));
                storeComplex(zr, zi, a, ar, ai);
                storeComplex(zr, zi, b, br, bi);
                storeComplex(zr, zi, c, cr, ci);
                storeComplex(zr, zi, d, dr, di);
            }
        }
    }
    for (; len <= m; len <<= 1) {
        const int half = len >> 1;
        const double* wrs = twr + half;
        const double* wis = twi + half;
        for (int start = 0; start < m; start += len) {
            for (int k = 0; k < half; k += 4) {
                __m256d ar = _mm256_loadu_pd(zr + start + k), ai = _mm256_loadu_pd(zi + start + k);
                __m256d br = _mm256_loadu_pd(zr + start + half + k), bi = _mm256_loadu_pd(zi + start + half + k);
                butterfly(ar, ai, br, bi, _mm256_loadu_pd(wrs + k), _mm256_loadu_pd(wis + k));
                _mm256_storeu_pd(zr + start + k, ar);
                _mm256_storeu_pd(zi + start + k, ai);
                _mm256_storeu_pd(zr + start + half + k, br);
                _mm256_storeu_pd(zi + start + half + k, bi);
            }
        }
    }
}

void model2LinesWide(const double* re, const double* im, const double* r1, double* r2, const double* u1r,
                     const double* u1i, double* u2r, double* u2i, double* unpred, double* energy)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    for (int k = 0; k < 512; k += 4) {
        const __m256d vre = _mm256_loadu_pd(re + k), vim = _mm256_loadu_pd(im + k);
        const __m256d en = _mm256_add_pd(_mm256_mul_pd(vre, vre), _mm256_mul_pd(vim, vim));
        const __m256d r = _mm256_sqrt_pd(en);
        const __m256d pos = _mm256_cmp_pd(r, zero, _CMP_GT_OQ);
        const __m256d cr = _mm256_or_pd(_mm256_and_pd(pos, _mm256_div_pd(vre, r)), _mm256_andnot_pd(pos, one));
        const __m256d ci = _mm256_and_pd(pos, _mm256_div_pd(vim, r));
        const __m256d a1r = _mm256_loadu_pd(u1r + k), a1i = _mm256_loadu_pd(u1i + k);
        const __m256d a2r = _mm256_loadu_pd(u2r + k), a2i = _mm256_loadu_pd(u2i + k);
        const __m256d m1 = _mm256_loadu_pd(r1 + k);
        const __m256d rp = _mm256_sub_pd(_mm256_mul_pd(two, m1), _mm256_loadu_pd(r2 + k));
        const __m256d pr = _mm256_sub_pd(_mm256_mul_pd(a1r, a1r), _mm256_mul_pd(a1i, a1i));
        const __m256d pi = _mm256_mul_pd(_mm256_mul_pd(two, a1r), a1i);
        const __m256d qr = _mm256_add_pd(_mm256_mul_pd(pr, a2r), _mm256_mul_pd(pi, a2i));
        const __m256d qi = _mm256_sub_pd(_mm256_mul_pd(pi, a2r), _mm256_mul_pd(pr, a2i));
        const __m256d dr = _mm256_sub_pd(vre, _mm256_mul_pd(rp, qr));
        const __m256d di = _mm256_sub_pd(vim, _mm256_mul_pd(rp, qi));
        const __m256d den = _mm256_add_pd(r, _mm256_and_pd(rp, absMask));
        const __m256d q =
            _mm256_div_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dr, dr), _mm256_mul_pd(di, di))), den);
        _mm256_storeu_pd(unpred + k, _mm256_and_pd(_mm256_cmp_pd(den, zero, _CMP_NEQ_UQ), q));
        _mm256_storeu_pd(energy + k, en);
        _mm256_storeu_pd(r2 + k, r);
        _mm256_storeu_pd(u2r + k, cr);
        _mm256_storeu_pd(u2i + k, ci);
    }
}

void model2PartSumsWide(const double* energy, const double* unpred, const int16_t (*gather)[4], const uint8_t* rows,
                        int groups, double* eb, double* cb)
{
    for (int g = 0; g < groups; ++g) {
        __m256d se = _mm256_setzero_pd(), sc = _mm256_setzero_pd();
        for (int t = rows[g]; t > 0; --t, ++gather) {
            const int16_t* i = *gather;
            const __m256d en = _mm256_set_pd(energy[i[3]], energy[i[2]], energy[i[1]], energy[i[0]]);
            const __m256d un = _mm256_set_pd(unpred[i[3]], unpred[i[2]], unpred[i[1]], unpred[i[0]]);
            se = _mm256_add_pd(se, en);
            sc = _mm256_add_pd(sc, _mm256_mul_pd(en, un));
        }
        _mm256_storeu_pd(eb + 4 * g, se);
        _mm256_storeu_pd(cb + 4 * g, sc);
    }
}

namespace {

// One line of the split from z[a] and its partner z[b] (see RealFft::finish).
inline void splitLine(double zra, double zia, double zrb, double zib, double prk, double pik, double* re, double* im)
{
    const double er = 0.5 * (zra + zrb), ei = 0.5 * (zia - zib);
    const double or_ = 0.5 * (zia + zib), oi = -0.5 * (zra - zrb);
    *re = er + prk * or_ - pik * oi;
    *im = ei + prk * oi + pik * or_;
}

// Lanes of z = (ar, ai) with partners (br, bi), lane for lane, and the lines' factors at p.
inline void splitLanes(__m256d ar, __m256d ai, __m256d br, __m256d bi, const double* pr, const double* pi,
                       __m256d& outR, __m256d& outI)
{
    const __m256d h = _mm256_set1_pd(0.5), nh = _mm256_set1_pd(-0.5);
    const __m256d er = _mm256_mul_pd(h, _mm256_add_pd(ar, br)), ei = _mm256_mul_pd(h, _mm256_sub_pd(ai, bi));
    const __m256d or_ = _mm256_mul_pd(h, _mm256_add_pd(ai, bi)), oi = _mm256_mul_pd(nh, _mm256_sub_pd(ar, br));
    const __m256d vpr = _mm256_loadu_pd(pr), vpi = _mm256_loadu_pd(pi);
    outR = _mm256_sub_pd(_mm256_add_pd(er, _mm256_mul_pd(vpr, or_)), _mm256_mul_pd(vpi, oi));
    outI = _mm256_add_pd(_mm256_add_pd(ei, _mm256_mul_pd(vpr, oi)), _mm256_mul_pd(vpi, or_));
}

inline __m256d reversed(__m256d v)
{
    const __m256d sw = _mm256_permute_pd(v, 0x5);  // [1 0 3 2]
    return _mm256_permute2f128_pd(sw, sw, 1);      // [3 2 1 0]
}

} // namespace

void fftSplitInPlaceWide(double* re, double* im, int m, const double* pr, const double* pi)
{
    // lines 0 and m both pair z[0] with itself
    const double zr0 = re[0], zi0 = im[0];
    splitLine(zr0, zi0, zr0, zi0, pr[0], pi[0], re, im);
    splitLine(zr0, zi0, zr0, zi0, pr[m], pi[m], re + m, im + m);
    // lines k .. k + 3 and their partners j .. j + 3 (j = m - k - 3), both read before either is written
    int k = 1;
    for (; 2 * k + 7 <= m; k += 4) {
        const int j = m - k - 3;
        const __m256d ar = _mm256_loadu_pd(re + k), ai = _mm256_loadu_pd(im + k);
        const __m256d br = _mm256_loadu_pd(re + j), bi = _mm256_loadu_pd(im + j);
        __m256d kr, ki, jr, ji;
        splitLanes(ar, ai, reversed(br), reversed(bi), pr + k, pi + k, kr, ki);
        splitLanes(br, bi, reversed(ar), reversed(ai), pr + j, pi + j, jr, ji);
        _mm256_storeu_pd(re + k, kr);
        _mm256_storeu_pd(im + k, ki);
        _mm256_storeu_pd(re + j, jr);
        _mm256_storeu_pd(im + j, ji);
    }
    // the lines left about m / 2, a pair at a time (m / 2 with itself)
    for (; 2 * k <= m; ++k) {
        const int j = m - k;
        const double zrk = re[k], zik = im[k], zrj = re[j], zij = im[j];
        splitLine(zrk, zik, zrj, zij, pr[k], pi[k], re + k, im + k);
        if (j != k) splitLine(zrj, zij, zrk, zik, pr[j], pi[j], re + j, im + j);
    }
}

void model2SpreadWide(const double (*spreadT)[64], const int* lowQuad, const int* highQuad, int count, const double* eb,
                      const double* cb, double* ecbs, double* cts)
{
    // Two quads a step, over the union of their ranges (weights outside a row's own range are
    // +0 and add nothing): four sums in flight instead of two.
    int b = 0;
    for (; b + 4 < count; b += 8) {
        const int lo0 = lowQuad[b >> 2], lo1 = lowQuad[(b >> 2) + 1];
        const int hi0 = highQuad[b >> 2], hi1 = highQuad[(b >> 2) + 1];
        const int lo = lo0 < lo1 ? lo0 : lo1, hi = hi0 > hi1 ? hi0 : hi1;
        __m256d ecb0 = _mm256_setzero_pd(), ct0 = _mm256_setzero_pd();
        __m256d ecb1 = _mm256_setzero_pd(), ct1 = _mm256_setzero_pd();
        for (int k = lo; k <= hi; ++k) {
            const __m256d w0 = _mm256_loadu_pd(&spreadT[k][b]), w1 = _mm256_loadu_pd(&spreadT[k][b + 4]);
            const __m256d e = _mm256_set1_pd(eb[k]), c = _mm256_set1_pd(cb[k]);
            ecb0 = _mm256_add_pd(ecb0, _mm256_mul_pd(w0, e));
            ct0 = _mm256_add_pd(ct0, _mm256_mul_pd(w0, c));
            ecb1 = _mm256_add_pd(ecb1, _mm256_mul_pd(w1, e));
            ct1 = _mm256_add_pd(ct1, _mm256_mul_pd(w1, c));
        }
        _mm256_storeu_pd(ecbs + b, ecb0);
        _mm256_storeu_pd(cts + b, ct0);
        _mm256_storeu_pd(ecbs + b + 4, ecb1);
        _mm256_storeu_pd(cts + b + 4, ct1);
    }
    for (; b < count; b += 4) {
        const int lo = lowQuad[b >> 2], hi = highQuad[b >> 2];
        __m256d ecb = _mm256_setzero_pd(), ct = _mm256_setzero_pd();
        for (int k = lo; k <= hi; ++k) {
            const __m256d w = _mm256_loadu_pd(&spreadT[k][b]);
            ecb = _mm256_add_pd(ecb, _mm256_mul_pd(w, _mm256_set1_pd(eb[k])));
            ct = _mm256_add_pd(ct, _mm256_mul_pd(w, _mm256_set1_pd(cb[k])));
        }
        _mm256_storeu_pd(ecbs + b, ecb);
        _mm256_storeu_pd(cts + b, ct);
    }
}

void analysisSlotsWide(const double* w, const double* h, const double* const* factors, double (*out)[32])
{
    // the windowed sums of analysisWindowWide for the four slots, each window value loaded once
    alignas(32) double y[4][64];
    for (int t = 0; t < 64; t += 4) {
        __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
        for (int j = 0; j < 8; ++j) {
            const int at = 448 - 64 * j + t;
            const __m256d wv = _mm256_loadu_pd(w + at);
            for (int l = 0; l < 4; ++l) {
                acc[l] = _mm256_add_pd(acc[l], _mm256_mul_pd(wv, _mm256_loadu_pd(h + 32 * l + at)));
            }
        }
        for (int l = 0; l < 4; ++l) {
            const __m256d sw = _mm256_permute_pd(acc[l], 0x5);
            _mm256_store_pd(y[l] + 60 - t, _mm256_permute2f128_pd(sw, sw, 1));
        }
    }
    __m256d v[64];
    for (int k = 0; k < 64; k += 4) {
        __m256d r0 = _mm256_load_pd(y[0] + k), r1 = _mm256_load_pd(y[1] + k);
        __m256d r2 = _mm256_load_pd(y[2] + k), r3 = _mm256_load_pd(y[3] + k);
        transpose4(r0, r1, r2, r3);
        v[k] = r0;
        v[k + 1] = r1;
        v[k + 2] = r2;
        v[k + 3] = r3;
    }
    // the matrixing's folding (see fastMatrix), then the transform
    __m256d a[32], sv[32];
    a[0] = v[16];
    for (int m = 1; m <= 16; ++m) {
        a[m] = _mm256_add_pd(v[16 + m], v[16 - m]);
    }
    for (int m = 17; m < 32; ++m) {
        a[m] = _mm256_sub_pd(v[16 + m], v[80 - m]);
    }
    dctLanes<32>(a, sv, factors);
    for (int i = 0; i < 32; i += 4) {
        __m256d r0 = sv[i], r1 = sv[i + 1], r2 = sv[i + 2], r3 = sv[i + 3];
        transpose4(r0, r1, r2, r3);
        _mm256_storeu_pd(out[0] + i, r0);
        _mm256_storeu_pd(out[1] + i, r1);
        _mm256_storeu_pd(out[2] + i, r2);
        _mm256_storeu_pd(out[3] + i, r3);
    }
}

void analysisWindowWide(const double* w, const double* h, double* y)
{
    for (int t = 0; t < 64; t += 4) {
        __m256d acc = _mm256_setzero_pd();
        for (int j = 0; j < 8; ++j) {
            const int at = 448 - 64 * j + t;
            acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(w + at), _mm256_loadu_pd(h + at)));
        }
        // y[k] = yr[63 - k]: lanes t..t+3 land at 63 - t .. 60 - t
        const __m256d sw = _mm256_permute_pd(acc, 0x5);                  // [1 0 3 2]
        _mm256_storeu_pd(y + 60 - t, _mm256_permute2f128_pd(sw, sw, 1)); // [3 2 1 0]
    }
}

} // namespace audenc
