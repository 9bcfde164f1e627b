// Import kernels: one caller frame layout into the planar picture. Every kernel
// takes (source after the crop, source stride, luma stride, picture, width, height).
#pragma once
#include "import/import.h"

#include <cstdint>

using importKernel = void (*)(const uint8_t* source, int sourceStride, int lumaStride, const planarPicture* picture,
                              int width, int height);

enum class ImportFamily { UyVy, UYVY, YuYv, YUY2, VUYA, R24C, R32C, BGR3, BGR4, Count };
enum class ImportVariant { v422, v420i, v420p, Count }; // 4:2:2; 4:2:0 by field; 4:2:0 adjacent rows
enum class ImportGroup { sse, k3dn, mmx, Count };       // CPU word 0x200; 0x80; neither

// The plain form of a family's exact rule: the reference every group matches byte for byte.
importKernel plainImportKernel(ImportFamily f, ImportVariant v);
// The kernel the dispatch runs for a family, variant and group.
importKernel importKernelFor(ImportFamily f, ImportVariant v, ImportGroup g);
// Its name, e.g. "inUYVY_420i_sse".
const char* importKernelName(ImportFamily f, ImportVariant v, ImportGroup g);
// Bytes per pixel by which the crop advances the source.
int importBytesPerPixel(ImportFamily f);

inline ImportGroup importGroupOf(uint32_t cpuWord)
{
    return (cpuWord & 0x200) ? ImportGroup::sse : (cpuWord & 0x80) ? ImportGroup::k3dn : ImportGroup::mmx;
}

// RGB import coefficient sets, each entry held as four equal 16-bit lanes:
// green, red, blue weights, luma scale (0: none), luma offset, V gain, U gain, chroma offset.
struct alignas(16) rgbCoeffSet {
    int16_t c[8][4];
};
extern const rgbCoeffSet rgbVideoLevelCoeffs;
extern const rgbCoeffSet rgbFullRangeCoeffs;
