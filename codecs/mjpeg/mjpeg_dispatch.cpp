// Picks the transform kernels once from the processor feature word.
#include "cpufeatures.h"
#include "mjpeg_kernels.h"

namespace mjpg {

Kernels kernelsFor(uint32_t features)
{
    if (features & VM_CPU_SSE2) return {fdctSse2, idctSse2};
    return {fdctPlain, idctPlain};
}

const Kernels& kernels()
{
    static const Kernels k = kernelsFor(vmCpuFeatures());
    return k;
}

} // namespace mjpg
