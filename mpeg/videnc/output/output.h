// Writing a planar picture into a caller-described buffer.
#pragma once
#include "import/import.h"

#include <climits>
#include <cstdint>

// The caller's output descriptor: field order as the kit defines it, pointers at
// the platform's width.
struct videoOutputDescriptor {
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    uint32_t flags;  // 0x100 given back, 0x20 a picture was written
    uint8_t* plane0; // the packed buffer, or Y
    uint8_t* plane1; // I420: U, YV12: V
    uint8_t* plane2; // I420: V, YV12: U
    uintptr_t reserved;
    int32_t pitch0;
    int32_t pitch1;
    int32_t pitch2;
};
using outputDesc = videoOutputDescriptor;

// The widest row the packed and RGB layouts take; a wider descriptor is refused.
constexpr int kOutputMaxWidth = 1920;

// chromaFormat 1 4:2:0, 2 4:2:2; fieldMode 1 interlaced, 2 top field only, else
// progressive; cpuWord bit 0x200 picks the SSE-integer kernels, else 0x80 the
// 3DNow! ones, else MMX. The output covers the smaller of the descriptor and the
// picture (pictureWidth x pictureHeight). 0 when written; the FOURCC when there is
// no writer for it, or a packed or RGB descriptor is wider than kOutputMaxWidth.
uint32_t outputPicture(const videoOutputDescriptor* desc, const planarPicture* picture, int chromaFormat, int fieldMode,
                       int srcLumaStride, uint32_t cpuWord, int pictureWidth = INT_MAX, int pictureHeight = INT_MAX);
