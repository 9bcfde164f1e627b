// Picks the transform kernels once from the processor feature word.
#include "cpufeatures.h"
#include "mjpeg_kernels.h"

namespace mjpg {

Kernels kernelsFor(uint32_t features)
{
    if (features & VM_CPU_SSE2) return {fdctSse2, idctSse2, yuy2Sse2, uyvySse2};
    return {fdctPlain, idctPlain, yuy2Plain, uyvyPlain};
}

const Kernels& kernels()
{
    static const Kernels k = kernelsFor(vmCpuFeatures());
    return k;
}

} // namespace mjpg
