// The FIR convolution four samples at a time (SSE2), thirty-two samples a pass over the taps.
#include <xmmintrin.h>

#include "firkernel.h"
#include "firkernel_block.h"

namespace {

struct Sse {
    using type = __m128;
    static constexpr int lanes = 4;
    static type set1(float v) { return _mm_set1_ps(v); }
    static type load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, type v) { _mm_storeu_ps(p, v); }
    static type add(type a, type b) { return _mm_add_ps(a, b); }
    static type mul(type a, type b) { return _mm_mul_ps(a, b); }
};

} // namespace

void firRunSse2(const float* x, const float* h, int n, int stride, float gain, float* out, int count)
{
    const int done = firsimd::run<Sse>(x, h, n, stride, gain, out, count);
    firRunPlain(x + done, h, n, stride, gain, out + done, count - done);
}
