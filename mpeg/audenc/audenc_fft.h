// Transform of N real values (N = 512 or 1024) through one complex transform of N/2 points.
#pragma once
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <utility>

#include "audenc_wide.h"

namespace audenc {

struct RealFft {
    int n = 0;                 // real length
    int16_t bitrev[512];       // of the N/2-point transform
    double twr[512], twi[512]; // per stage of length L >= 8: exp(-2 pi i k / L), k < L/2, from index L/2
    double pr[513], pi[513];   // exp(-2 pi i k / N), k = 0..N/2

    void init(int size)
    {
        n = size;
        const int m = size / 2;
        int bits = 0;
        while ((1 << bits) < m) {
            ++bits;
        }
        for (int i = 0; i < m; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b) {
                r |= ((i >> b) & 1) << (bits - 1 - b);
            }
            bitrev[i] = int16_t(r);
        }
        for (int len = 8; len <= m; len <<= 1) {
            for (int k = 0; k < len / 2; ++k) {
                twr[len / 2 + k] = std::cos(2.0 * M_PI * k / len);
                twi[len / 2 + k] = -std::sin(2.0 * M_PI * k / len);
            }
        }
        for (int k = 0; k <= m; ++k) {
            pr[k] = std::cos(2.0 * M_PI * k / size);
            pi[k] = -std::sin(2.0 * M_PI * k / size);
        }
    }

    // x: n real inputs; re/im receive lines 0..n/2. wide: the AVX stages (same bits).
    // The AVX forms work in re/im in place.
    void run(const double* x, double* re, double* im, bool wide) const
    {
        if (wide) {
            fftFirstStagesWide(x, bitrev, n / 2, re, im);
            finishInPlace(re, im);
            return;
        }
        double zr[512], zi[512];
        firstStages(x, zr, zi);
        finish(zr, zi, re, im);
    }

    // The same for the inputs in[i] * window[i], made on the way with the AVX stages.
    void runWindowed(const int16_t* in, const double* window, double* re, double* im, bool wide) const
    {
        if (wide) {
            fftFirstStagesWindowedWide(in, window, bitrev, n / 2, re, im);
            finishInPlace(re, im);
            return;
        }
        double x[1024], zr[512], zi[512];
        for (int i = 0; i < n; ++i) {
            x[i] = in[i] * window[i];
        }
        firstStages(x, zr, zi);
        finish(zr, zi, re, im);
    }

private:
    void firstStages(const double* x, double* zr, double* zi) const
    {
        const int m = n / 2;
        // Bit-reversed order is read in place (the permutation is its own inverse), and the
        // first two stages, whose twiddles are 1 and -i, are done on the way.
        for (int a = 0; a < m; a += 4) {
            const int j0 = 2 * bitrev[a], j1 = 2 * bitrev[a + 1], j2 = 2 * bitrev[a + 2], j3 = 2 * bitrev[a + 3];
            const double r0 = x[j0] + x[j1], i0 = x[j0 + 1] + x[j1 + 1];
            const double r1 = x[j0] - x[j1], i1 = x[j0 + 1] - x[j1 + 1];
            const double r2 = x[j2] + x[j3], i2 = x[j2 + 1] + x[j3 + 1];
            const double r3 = x[j2] - x[j3], i3 = x[j2 + 1] - x[j3 + 1];
            zr[a] = r0 + r2;
            zi[a] = i0 + i2;
            zr[a + 2] = r0 - r2;
            zi[a + 2] = i0 - i2;
            // (r3 + i i3) * -i = i3 - i r3
            zr[a + 1] = r1 + i3;
            zi[a + 1] = i1 - r3;
            zr[a + 3] = r1 - i3;
            zi[a + 3] = i1 + r3;
        }
    }

    // The AVX stages and split on z held in re/im.
    void finishInPlace(double* re, double* im) const
    {
        fftStagesWide(re, im, n / 2, twr, twi);
        fftSplitInPlaceWide(re, im, n / 2, pr, pi);
    }

    // the stages from length 8 on and the split into the real transform's lines
    void finish(double* zr, double* zi, double* re, double* im) const
    {
        const int m = n / 2;
        // Two butterflies a step; each lane does the scalar butterfly's operations in order.
        for (int len = 8; len <= m; len <<= 1) {
            const int half = len >> 1;
            const double* wrs = twr + half;
            const double* wis = twi + half;
            for (int start = 0; start < m; start += len) {
                double* ar = zr + start;
                double* ai = zi + start;
                double* br = ar + half;
                double* bi = ai + half;
                for (int k = 0; k < half; k += 2) {
                    const __m128d wr = _mm_loadu_pd(wrs + k), wi = _mm_loadu_pd(wis + k);
                    const __m128d xr = _mm_loadu_pd(br + k), xi = _mm_loadu_pd(bi + k);
                    const __m128d tr = _mm_sub_pd(_mm_mul_pd(xr, wr), _mm_mul_pd(xi, wi));
                    const __m128d ti = _mm_add_pd(_mm_mul_pd(xr, wi), _mm_mul_pd(xi, wr));
                    const __m128d yr = _mm_loadu_pd(ar + k), yi = _mm_loadu_pd(ai + k);
                    _mm_storeu_pd(br + k, _mm_sub_pd(yr, tr));
                    _mm_storeu_pd(bi + k, _mm_sub_pd(yi, ti));
                    _mm_storeu_pd(ar + k, _mm_add_pd(yr, tr));
                    _mm_storeu_pd(ai + k, _mm_add_pd(yi, ti));
                }
            }
        }
        // even and odd halves: E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i
        auto line = [&](int k) {
            const int a = k % m, b = (m - k) % m;
            const double er = 0.5 * (zr[a] + zr[b]), ei = 0.5 * (zi[a] - zi[b]);
            const double or_ = 0.5 * (zi[a] + zi[b]), oi = -0.5 * (zr[a] - zr[b]);
            re[k] = er + pr[k] * or_ - pi[k] * oi;
            im[k] = ei + pr[k] * oi + pi[k] * or_;
        };
        line(0);
        const __m128d h = _mm_set1_pd(0.5), nh = _mm_set1_pd(-0.5);
        int k = 1;
        for (; k + 1 < m; k += 2) {
            // lanes k, k + 1 pair with m - k, m - k - 1
            const __m128d ar = _mm_loadu_pd(zr + k), ai = _mm_loadu_pd(zi + k);
            const __m128d brr = _mm_loadu_pd(zr + m - k - 1), bir = _mm_loadu_pd(zi + m - k - 1);
            const __m128d br = _mm_shuffle_pd(brr, brr, 1), bi = _mm_shuffle_pd(bir, bir, 1);
            const __m128d er = _mm_mul_pd(h, _mm_add_pd(ar, br)), ei = _mm_mul_pd(h, _mm_sub_pd(ai, bi));
            const __m128d or_ = _mm_mul_pd(h, _mm_add_pd(ai, bi)), oi = _mm_mul_pd(nh, _mm_sub_pd(ar, br));
            const __m128d vpr = _mm_loadu_pd(pr + k), vpi = _mm_loadu_pd(pi + k);
            _mm_storeu_pd(re + k, _mm_sub_pd(_mm_add_pd(er, _mm_mul_pd(vpr, or_)), _mm_mul_pd(vpi, oi)));
            _mm_storeu_pd(im + k, _mm_add_pd(_mm_add_pd(ei, _mm_mul_pd(vpr, oi)), _mm_mul_pd(vpi, or_)));
        }
        for (; k <= m; ++k) {
            line(k);
        }
    }
};

} // namespace audenc
