// The plain FIR convolution (the reference of the SIMD forms) and the choice of form.
#include "firkernel.h"

#include "cpufeatures.h"

// Each tap h[k] serves the sample k frames before and the one k frames after the centre, so x
// needs (n - 1) * stride readable samples on both sides. With n = 3 and stride = 2 the sum reads
// p[-4] to p[4].
void firRunPlain(const float* x, const float* h, int n, int stride, float gain, float* out, int count)
{
    for (int i = 0; i < count; ++i) {
        const float* p = x + i;
        float y = h[0] * p[0];
        for (int k = 1; k < n; ++k) y += h[k] * (p[k * stride] + p[-k * stride]);
        out[i] = y * gain;
    }
}

namespace {

const FirForm kPlain{"plain", &firRunPlain};
const FirForm kSse2{"sse2", &firRunSse2};
const FirForm kAvx{"avx", &firRunAvx};

} // namespace

bool firAvxAvailable()
{
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}

const FirForm& firPlain() { return kPlain; }
const FirForm& firSse2() { return kSse2; }
const FirForm* firAvx() { return firAvxAvailable() ? &kAvx : nullptr; }

const FirForm& firFormFor(uint32_t word)
{
    // Without the SSE2 bit the AVX form is ruled out as well, whatever the processor has.
    if (!(word & VM_CPU_SSE2)) return kPlain;
    return firAvxAvailable() ? kAvx : kSse2;
}
