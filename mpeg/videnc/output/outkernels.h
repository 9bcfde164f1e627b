// Picture output kernels: nine layouts, eight members each, in three processor
// groups that write the same bytes. Every kernel takes (destination, destination
// stride, luma stride, picture, width, height, reserved, fieldSelect); only the
// _420ih members read fieldSelect (bits 0x20 and 0x10), none reads reserved.
#pragma once
#include "import/import.h"

#include <cstdint>

enum class OutLayout { UYVY, YuYv, YUY2, VUYA, R555, R565, BGR3, BGR4, R32C, Count };
// 422h half size from 4:2:2; 422; 420m2b/420m2 top field only, odd rows rebuilt;
// 420i interlaced; 420ih, 420ph half size; 420p progressive.
enum class OutKind { k422h, k422, k420m2b, k420m2, k420i, k420ih, k420ph, k420p, Count };
enum class OutGroup { sse, k3dn, mmx, Count }; // CPU word 0x200; else 0x80; else

using outputKernel = void (*)(uint8_t* dst, int dstStride, int srcLumaStride, const planarPicture* picture, int width,
                              int height, int reserved, int fieldSelect);

outputKernel outputKernelFor(OutLayout l, OutKind k, OutGroup g);
// "outBGR3_420i_sse", ...
const char* outputKernelName(OutLayout l, OutKind k, OutGroup g);
int outputBytesPerPixel(OutLayout l);
constexpr bool outputHalfSize(OutKind k) { return k == OutKind::k422h || k == OutKind::k420ih || k == OutKind::k420ph; }

inline OutGroup outputGroupOf(uint32_t cpuWord)
{
    return (cpuWord & 0x200) ? OutGroup::sse : (cpuWord & 0x80) ? OutGroup::k3dn : OutGroup::mmx;
}

// The plain rule of every member, pixel by pixel: the reference the groups match.
void referenceOutput(OutLayout l, OutKind k, uint8_t* dst, int dstStride, int srcLumaStride,
                     const planarPicture* picture, int width, int height, int fieldSelect);

// One pixel of a layout: its bytes (2, 3 or 4; a packed YUV pixel gives Y and the
// chroma byte of its place in the pair) from its luma, chroma pair and dither.
void outputPixel(OutLayout l, int y, int cb, int cr, bool dithered, bool oddPixel, uint8_t* out);

// Test seam: called with the name of the kernel each call of outputPicture runs
// ("outR565_420i_mmx", "planar I420 copyRowNT", ...); null turns it off.
void setOutputRouteSpy(void (*spy)(const char* route));

// The older macroblock writers: one 16x16 block (luma, Cb, Cr in MPEG order) to
// *base + (y + r) * *stride + (x + c) * bytes per pixel.
#define VM_OLD_OUTPUT_KERNEL(name) \
    void name(uint8_t* const* base, const int32_t* stride, int x, int y, const uint8_t* block);
#define VM_OLD_OUTPUT_LAYOUT(L)             \
    VM_OLD_OUTPUT_KERNEL(out##L##_420p_old) \
    VM_OLD_OUTPUT_KERNEL(out##L##_420i_old) VM_OLD_OUTPUT_KERNEL(out##L##_422_old)
VM_OLD_OUTPUT_LAYOUT(R32C)
VM_OLD_OUTPUT_LAYOUT(BGR4)
VM_OLD_OUTPUT_LAYOUT(BGR3)
VM_OLD_OUTPUT_LAYOUT(R565)
VM_OLD_OUTPUT_LAYOUT(R555)
VM_OLD_OUTPUT_LAYOUT(VUYA)
VM_OLD_OUTPUT_LAYOUT(YUY2)
VM_OLD_OUTPUT_LAYOUT(YuYv)
VM_OLD_OUTPUT_LAYOUT(UYVY)
#undef VM_OLD_OUTPUT_LAYOUT
#undef VM_OLD_OUTPUT_KERNEL
