// The FIR convolution eight samples at a time (AVX), sixty-four samples a pass over the taps.
// Compiled with AVX only: no fused multiply-add may change a rounding.
#include <immintrin.h>

#include "firkernel.h"
#include "firkernel_block.h"

namespace {

struct Avx {
    using type = __m256;
    static constexpr int lanes = 8;
    static type set1(float v) { return _mm256_set1_ps(v); }
    static type load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, type v) { _mm256_storeu_ps(p, v); }
    static type add(type a, type b) { return _mm256_add_ps(a, b); }
    static type mul(type a, type b) { return _mm256_mul_ps(a, b); }
};

} // namespace

void firRunAvx(const float* x, const float* h, int n, int stride, float gain, float* out, int count)
{
    const int done = firsimd::run<Avx>(x, h, n, stride, gain, out, count);
    _mm256_zeroupper();
    firRunSse2(x + done, h, n, stride, gain, out + done, count - done);
}
