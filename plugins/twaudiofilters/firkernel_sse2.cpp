// The FIR convolution four samples at a time (SSE2), thirty-two samples a pass over the taps.
#include <xmmintrin.h>

#include "firkernel.h"

namespace {

// M vectors of four samples from x on: their sums over the taps, times the gain.
template <int M>
inline void block(const float* x, const float* h, int n, int stride, __m128 g, float* out)
{
    const __m128 h0 = _mm_set1_ps(h[0]);
    __m128 a[M];
    for (int m = 0; m < M; ++m) a[m] = _mm_mul_ps(h0, _mm_loadu_ps(x + 4 * m));
    const float* up = x + stride;
    const float* down = x - stride;
    for (int k = 1; k < n; ++k, up += stride, down -= stride) {
        const __m128 hk = _mm_set1_ps(h[k]);
        for (int m = 0; m < M; ++m)
            a[m] = _mm_add_ps(a[m], _mm_mul_ps(hk, _mm_add_ps(_mm_loadu_ps(up + 4 * m), _mm_loadu_ps(down + 4 * m))));
    }
    for (int m = 0; m < M; ++m) _mm_storeu_ps(out + 4 * m, _mm_mul_ps(a[m], g));
}

} // namespace

void firRunSse2(const float* x, const float* h, int n, int stride, float gain, float* out, int count)
{
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 32 <= count; i += 32) block<8>(x + i, h, n, stride, g, out + i);
    for (; i + 4 <= count; i += 4) block<1>(x + i, h, n, stride, g, out + i);
    firRunPlain(x + i, h, n, stride, gain, out + i, count - i);
}
