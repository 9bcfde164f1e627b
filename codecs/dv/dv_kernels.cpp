// Kernel group selection: one table per processor group, chosen once from the feature word.
#include "cpufeatures.h"
#include "dv_internal.h"

#include <cstdlib>

namespace dv {
namespace {

const Kernels kPlain = {idctPlain,  idct88_4x4Plain, idct248_4x4Plain, fdct88Plain,    fdct248Plain, rgbRowPlain,
                        mb422Plain, mbRgbPlain,      mb422ReadPlain,   mbReadRgbPlain, "plain"};
const Kernels kSse2 = {idctSse2,  idct88_4x4Sse2, idct248_4x4Sse2, fdct88Sse2,     fdct248Sse2, rgbRowSse2,
                       mb422Sse2, mbRgbSse2,      mb422ReadSse2,   mbReadRgbLanes, "sse2"};

const Kernels kAvx2 = {idctSse2,  idct88_4x4Sse2, idct248_4x4Sse2, fdct88Sse2,     fdct248Sse2, rgbRowSse2,
                       mb422Sse2, mbRgbAvx2,      mb422ReadSse2,   mbReadRgbLanes, "sse2_avx2"};

} // namespace

bool avx2Usable() { return __builtin_cpu_supports("avx2") != 0; }

const Kernels& kernelsAvx2() { return kAvx2; }

const Kernels& kernelsFor(uint32_t features) { return (features & VM_CPU_SSE2) ? kSse2 : kPlain; }

const Kernels& kernels()
{
    static const Kernels& table = !std::getenv("VM_CPU_FEATURES") && (vmCpuFeatures() & VM_CPU_SSE2) && avx2Usable()
                                      ? kAvx2
                                      : kernelsFor(vmCpuFeatures());
    return table;
}

} // namespace dv

extern "C" {
// The transform constants live in the kernels themselves; these keep the load-time order.
void init_iDCT_MMX(void) {}
void init_fDCT_MMX(void) {}
}
