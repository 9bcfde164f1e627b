// The sixteen-column and two-plane prediction kernels built for AVX2 processors (the same
// rows as the SSE2 forms, in three-operand instructions).
#include "predrows.h"
#include "prediction.h"

namespace videnc {

namespace {

template <int H, int V, int Avg>
void predWide(const uint8_t* s, uint8_t* d, int, int height, int ss, int ds)
{
    predRows<H, V, Avg>(OneRegion<16>{s, d, ds}, height, ss);
}

template <int H, int V, int Avg>
void predPair(const uint8_t* s0, const uint8_t* s1, uint8_t* d0, uint8_t* d1, int height, int ss, int ds)
{
    predRows<H, V, Avg>(TwoRegions{s0, s1, d0, d1, ds}, height, ss);
}

} // namespace

const PredKernels predKernelsAvx16 = {predWide<0, 0, 0>, predWide<0, 0, 1>, predWide<0, 1, 0>, predWide<0, 1, 1>,
                                      predWide<1, 0, 0>, predWide<1, 0, 1>, predWide<1, 1, 0>, predWide<1, 1, 1>};
const PredPairKernels predPairKernelsAvx2 = {predPair<0, 0, 0>, predPair<0, 0, 1>, predPair<0, 1, 0>,
                                             predPair<0, 1, 1>, predPair<1, 0, 0>, predPair<1, 0, 1>,
                                             predPair<1, 1, 0>, predPair<1, 1, 1>};

} // namespace videnc
