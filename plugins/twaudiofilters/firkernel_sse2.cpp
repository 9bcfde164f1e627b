// The FIR convolution two samples at a time (SSE2), eight samples a pass over the taps.
#include <emmintrin.h>

#include "firkernel.h"

void firRunSse2(const double* x, const double* h, int n, int stride, double gain, float* out, int count)
{
    const __m128d g = _mm_set1_pd(gain), h0 = _mm_set1_pd(h[0]);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const double* p = x + i;
        __m128d a0 = _mm_mul_pd(h0, _mm_loadu_pd(p)), a1 = _mm_mul_pd(h0, _mm_loadu_pd(p + 2));
        __m128d a2 = _mm_mul_pd(h0, _mm_loadu_pd(p + 4)), a3 = _mm_mul_pd(h0, _mm_loadu_pd(p + 6));
        const double* up = p + stride;
        const double* down = p - stride;
        for (int k = 1; k < n; ++k, up += stride, down -= stride) {
            const __m128d hk = _mm_set1_pd(h[k]);
            a0 = _mm_add_pd(a0, _mm_mul_pd(hk, _mm_add_pd(_mm_loadu_pd(up), _mm_loadu_pd(down))));
            a1 = _mm_add_pd(a1, _mm_mul_pd(hk, _mm_add_pd(_mm_loadu_pd(up + 2), _mm_loadu_pd(down + 2))));
            a2 = _mm_add_pd(a2, _mm_mul_pd(hk, _mm_add_pd(_mm_loadu_pd(up + 4), _mm_loadu_pd(down + 4))));
            a3 = _mm_add_pd(a3, _mm_mul_pd(hk, _mm_add_pd(_mm_loadu_pd(up + 6), _mm_loadu_pd(down + 6))));
        }
        const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(a0, g)), _mm_cvtpd_ps(_mm_mul_pd(a1, g)));
        const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(a2, g)), _mm_cvtpd_ps(_mm_mul_pd(a3, g)));
        _mm_storeu_ps(out + i, lo);
        _mm_storeu_ps(out + i + 4, hi);
    }
    firRunPlain(x + i, h, n, stride, gain, out + i, count - i);
}
