// Transform of N real values (N = 512 or 1024) through one complex transform of N/2 points.
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

namespace audenc {

struct RealFft {
    int n = 0;                 // real length
    int16_t bitrev[512];       // of the N/2-point transform
    double twr[256], twi[256]; // exp(-2 pi i k / (N/2))
    double pr[513], pi[513];   // exp(-2 pi i k / N), k = 0..N/2

    void init(int size) {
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
        for (int k = 0; k < m / 2; ++k) {
            twr[k] = std::cos(2.0 * M_PI * k / m);
            twi[k] = -std::sin(2.0 * M_PI * k / m);
        }
        for (int k = 0; k <= m; ++k) {
            pr[k] = std::cos(2.0 * M_PI * k / size);
            pi[k] = -std::sin(2.0 * M_PI * k / size);
        }
    }

    // x: n real inputs (destroyed); re/im receive lines 0..n/2.
    void run(double* x, double* re, double* im) const {
        const int m = n / 2;
        double zr[512], zi[512];
        for (int i = 0; i < m; ++i) {
            int j = bitrev[i];
            zr[j] = x[2 * i];
            zi[j] = x[2 * i + 1];
        }
        for (int len = 2; len <= m; len <<= 1) {
            const int half = len >> 1;
            const int step = m / len;
            for (int start = 0; start < m; start += len) {
                for (int k = 0; k < half; ++k) {
                    const double wr = twr[k * step], wi = twi[k * step];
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
