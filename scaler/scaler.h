// Picture scaler: resamples one caller buffer into another, converting the
// pixel layout on the way, one destination line at a time.
#pragma once
#include <cstdint>

#if defined(VM_SCALER_BUILD)
#define VM_SCALER_EXPORT __attribute__((visibility("default")))
#else
#define VM_SCALER_EXPORT
#endif

// FourCC codes: four letters, first letter in the lowest byte.
constexpr uint32_t vmFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t FOURCC_BGRA = vmFourCC('B', 'G', 'R', 'A');
constexpr uint32_t FOURCC_BGR3 = vmFourCC('B', 'G', 'R', '3');
constexpr uint32_t FOURCC_RGB3 = vmFourCC('R', 'G', 'B', '3');
constexpr uint32_t FOURCC_G555 = vmFourCC('G', '5', '5', '5');
constexpr uint32_t FOURCC_G565 = vmFourCC('G', '5', '6', '5');
constexpr uint32_t FOURCC_VUYA = vmFourCC('V', 'U', 'Y', 'A');
constexpr uint32_t FOURCC_YUYV = vmFourCC('Y', 'U', 'Y', 'V');
constexpr uint32_t FOURCC_UYVY = vmFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t FOURCC_GRAY = vmFourCC('G', 'R', 'A', 'Y');
constexpr uint32_t FOURCC_LUT8 = vmFourCC('L', 'U', 'T', '8');
constexpr uint32_t FOURCC_I420 = vmFourCC('I', '4', '2', '0');
constexpr uint32_t FOURCC_YV12 = vmFourCC('Y', 'V', '1', '2');
static_assert(FOURCC_BGRA == 0x41524742 && FOURCC_LUT8 == 0x3854554c && FOURCC_YV12 == 0x32315659);

// Flags word.
enum : uint32_t {
    SCALER_FILTER_MASK = 0xf, // 0 nearest, 1 decimating, other bilinear
    SCALER_NOSCALE = 0x10,
    SCALER_FIELDS = 0x100,
};

// Source rectangle in 24.8 fixed point, inclusive, pixel centres on whole numbers.
struct ScalerRect {
    int32_t x0, y0, x1, y1;
};

// (context word, destination, source, pixel count); the result is ignored.
using ScalerLineFn = void (*)(uintptr_t context, void* dst, const void* src, int count);

struct ScalerPut {
    ScalerLineFn fn;
    uintptr_t context;
};

// Up to three stages run in turn by io_combined2 / io_combined3. The scratch
// line (32-bit words) is provided by the scaler; without one a local line is used.
struct ScalerStages {
    ScalerPut stage[3];
    uint32_t* scratch;
    int scratchPixels;
};

// One entry of a CalcScale table: source index, share of the next sample in 1/65536.
struct ScaleEntry {
    uint16_t index;
    uint16_t weight;
};
static_assert(sizeof(ScaleEntry) == 4);

extern "C" {

VM_SCALER_EXPORT int Scaler(uint32_t options, uint32_t srcFourCC, const void* src, int srcStride, int srcWidth,
                            int srcHeight, uint32_t dstFourCC, void* dst, int dstStride, int dstWidth, int dstHeight,
                            const void* palette, uint32_t flags, const ScalerRect* rect, const ScalerPut* put);
VM_SCALER_EXPORT int Scaler_BGRA_FourCC(uint32_t options, uint32_t dstFourCC, const void* src, int srcStride,
                                        int srcWidth, int srcHeight, void* dst, int dstStride, int dstWidth,
                                        int dstHeight, const void* palette, uint32_t flags, const ScalerRect* rect,
                                        const ScalerPut* put);
VM_SCALER_EXPORT int Scaler_FourCC_BGRA(uint32_t options, uint32_t srcFourCC, const void* src, int srcStride,
                                        int srcWidth, int srcHeight, void* dst, int dstStride, int dstWidth,
                                        int dstHeight, const void* palette, uint32_t flags, const ScalerRect* rect,
                                        const ScalerPut* put);

} // extern "C"

// Fills count entries. from/to are 24.8 coordinates; mode = alignment (0 centres,
// 1 start, 2 end, 3 end points) plus 0x10 for nearest sampling.
void CalcScale(ScaleEntry* table, int count, int32_t from, int32_t to, int mode, int multiplier, int low, int high);

void io_combined2(uintptr_t stages, void* dst, const void* src, int count);
void io_combined3(uintptr_t stages, void* dst, const void* src, int count);
void put_XXXA_src_over_dst(uintptr_t context, void* dst, const void* src, int count);
void put_XXXA_dst_over_src(uintptr_t context, void* dst, const void* src, int count);
