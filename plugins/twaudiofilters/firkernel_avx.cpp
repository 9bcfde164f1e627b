// The FIR convolution four samples at a time (AVX), thirty-two samples a pass over the taps.
// Compiled with AVX only: no fused multiply-add may change a rounding.
#include <immintrin.h>

#include "firkernel.h"

namespace {

// M vectors of four samples from x on: their sums over the taps, times the gain, as floats.
template <int M>
inline void block(const double* x, const double* h, int n, int stride, __m256d g, float* out)
{
    const __m256d h0 = _mm256_broadcast_sd(h);
    __m256d a[M];
    for (int m = 0; m < M; ++m) a[m] = _mm256_mul_pd(h0, _mm256_loadu_pd(x + 4 * m));
    const double* up = x + stride;
    const double* down = x - stride;
    for (int k = 1; k < n; ++k, up += stride, down -= stride) {
        const __m256d hk = _mm256_broadcast_sd(h + k);
        for (int m = 0; m < M; ++m)
            a[m] = _mm256_add_pd(
                a[m], _mm256_mul_pd(hk, _mm256_add_pd(_mm256_loadu_pd(up + 4 * m), _mm256_loadu_pd(down + 4 * m))));
    }
    for (int m = 0; m < M; ++m) _mm_storeu_ps(out + 4 * m, _mm256_cvtpd_ps(_mm256_mul_pd(a[m], g)));
}

} // namespace

void firRunAvx(const double* x, const double* h, int n, int stride, double gain, float* out, int count)
{
    const __m256d g = _mm256_set1_pd(gain);
    int i = 0;
    for (; i + 32 <= count; i += 32) block<8>(x + i, h, n, stride, g, out + i);
    for (; i + 4 <= count; i += 4) block<1>(x + i, h, n, stride, g, out + i);
    _mm256_zeroupper();
    firRunPlain(x + i, h, n, stride, gain, out + i, count - i);
}
