// The detector's kernels: the block reductions and the mismatch, in a plain and an SSE2 form,
// chosen once by the processor feature word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vcsd.h"

namespace vcsd {

constexpr unsigned kBlock = 16;
constexpr unsigned kMaxColumns = 512; // one running sum per block column of a block row
constexpr int kRadius = 4;            // search radius in blocks

// Reductions by pixel layout.
enum Layout { BGRA, BGR3, VUYA, YUYV, UYVY, Plane, Layouts };

using Mismatch = unsigned (*)(const uint8_t* A, const uint8_t* B, unsigned stride, unsigned bx, unsigned by,
                              unsigned N);

struct Kernels {
    VCSD_down down[Layouts];
    Mismatch mismatch;
};

// The table a feature word picks ("plain" without SSE2), and the one this process uses.
const Kernels& kernelsFor(uint32_t featureWord);
const Kernels& kernels();
const Kernels& sse2Kernels();
Layout layoutOf(uint32_t fourcc);

unsigned mismatchPlain(const uint8_t* A, const uint8_t* B, unsigned stride, unsigned bx, unsigned by, unsigned N);

// A quarter of a picture's mean, rounded to nearest.
inline unsigned quarterMean(const uint8_t* p, unsigned stride, unsigned bx, unsigned by)
{
    uint64_t sum = 0;
    for (unsigned y = 0; y < by; ++y)
        for (unsigned x = 0; x < bx; ++x) sum += p[size_t(y) * stride + x];
    const uint64_t n = uint64_t(bx) * by;
    return unsigned((sum + 2 * n) / (4 * n));
}

} // namespace vcsd
