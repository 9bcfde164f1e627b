// Transform of N real values (N = 512 or 1024) through one complex transform of N/2 points.
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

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

    // x: n real inputs (destroyed); re/im receive lines 0..n/2.
    void run(double* x, double* re, double* im) const
    {
        const int m = n / 2;
        double zr[512], zi[512];
        for (int i = 0; i < m; ++i) {
            int j = bitrev[i];
            zr[j] = x[2 * i];
            zi[j] = x[2 * i + 1];
        }
        // the first two stages have trivial twiddles (1 and -i)
        for (int a = 0; a < m; a += 4) {
            const double r0 = zr[a] + zr[a + 1], i0 = zi[a] + zi[a + 1];
            const double r1 = zr[a] - zr[a + 1], i1 = zi[a] - zi[a + 1];
            const double r2 = zr[a + 2] + zr[a + 3], i2 = zi[a + 2] + zi[a + 3];
            const double r3 = zr[a + 2] - zr[a + 3], i3 = zi[a + 2] - zi[a + 3];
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
        for (int len = 8; len <= m; len <<= 1) {
            const int half = len >> 1;
            const double* wrs = twr + half;
            const double* wis = twi + half;
            for (int start = 0; start < m; start += len) {
                for (int k = 0; k < half; ++k) {
                    const double wr = wrs[k], wi = wis[k];
                    const int a = start + k, b = a + half;
                    const double tr = zr[b] * wr - zi[b] * wi;
                    const double ti = zr[b] * wi + zi[b] * wr;
                    zr[b] = zr[a] - tr;
                    zi[b] = zi[a] - ti;
                    zr[a] += tr;
                    zi[a] += ti;
                }
            }
        }
        for (int k = 0; k <= m; ++k) {
            const int a = k % m, b = (m - k) % m;
            // even and odd halves: E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i
            const double er = 0.5 * (zr[a] + zr[b]), ei = 0.5 * (zi[a] - zi[b]);
            const double or_ = 0.5 * (zi[a] + zi[b]), oi = -0.5 * (zr[a] - zr[b]);
            re[k] = er + pr[k] * or_ - pi[k] * oi;
            im[k] = ei + pr[k] * oi + pi[k] * or_;
        }
    }
};

} // namespace audenc
