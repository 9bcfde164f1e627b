// The FIR convolution eight samples at a time (AVX), sixty-four samples a pass over the taps.
// Compiled with AVX only: no fused multiply-add may change a rounding.
#include <immintrin.h>

#include "firkernel.h"

namespace {

// M vectors of eight samples from x on: their sums over the taps, times the gain.
template <int M>
inline void block(const float* x, const float* h, int n, int stride, __m256 g, float* out)
{
    const __m256 h0 = _mm256_broadcast_ss(h);
    __m256 a[M];
    for (int m = 0; m < M; ++m) a[m] = _mm256_mul_ps(h0, _mm256_loadu_ps(x + 8 * m));
    const float* up = x + stride;
    const float* down = x - stride;
    for (int k = 1; k < n; ++k, up += stride, down -= stride) {
        const __m256 hk = _mm256_broadcast_ss(h + k);
        for (int m = 0; m < M; ++m)
            a[m] = _mm256_add_ps(
                a[m], _mm256_mul_ps(hk, _mm256_add_ps(_mm256_loadu_ps(up + 8 * m), _mm256_loadu_ps(down + 8 * m))));
    }
    for (int m = 0; m < M; ++m) _mm256_storeu_ps(out + 8 * m, _mm256_mul_ps(a[m], g));
}

} // namespace

void firRunAvx(const float* x, const float* h, int n, int stride, float gain, float* out, int count)
{
    const __m256 g = _mm256_set1_ps(gain);
    int i = 0;
    for (; i + 64 <= count; i += 64) block<8>(x + i, h, n, stride, g, out + i);
    for (; i + 8 <= count; i += 8) block<1>(x + i, h, n, stride, g, out + i);
    _mm256_zeroupper();
    firRunSse2(x + i, h, n, stride, gain, out + i, count - i);
}
