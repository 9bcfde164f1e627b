// BT.601 colour and packing line functions. Every function has the ScalerLineFn
// form (context ignored, destination, source, pixel count; count <= 0 writes nothing).
//
// The *_mmx names are the reference results: eight pixels a step in 16-bit fixed
// point. They run an SSE2 form or a plain integer form of the same recipe, picked
// once from the processor feature word; both give the same bytes. The names without
// _mmx are the table-driven portable forms (within +-1 of the reference).
#pragma once
#include <cstdint>

#include "scaler.h"

#define VM_COLOUR_CONVERSIONS(X) \
    X(VUYA_from_BGRA)            \
    X(YUYV_from_BGRA)            \
    X(UYVY_from_BGRA)            \
    X(YUYV_from_BGR3)            \
    X(UYVY_from_BGR3)            \
    X(R565_from_BGRA)            \
    X(R555_from_BGRA)            \
    X(BGRA_from_VUYA)            \
    X(BGRA_from_YUYV)            \
    X(BGRA_from_UYVY)            \
    X(BGR3_from_YUYV)            \
    X(BGR3_from_UYVY)            \
    X(BGR3_from_VUYA)            \
    X(R565_from_VUYA)            \
    X(R555_from_VUYA)            \
    X(UYVY_from_VUYA)            \
    X(YUYV_from_VUYA)            \
    X(VUYA_from_UYVY)            \
    X(VUYA_from_YUYV)

#define VM_DECLARE_CONV(name)                                                  \
    void name##_mmx(uintptr_t context, void* dst, const void* src, int count); \
    void name(uintptr_t context, void* dst, const void* src, int count);
VM_COLOUR_CONVERSIONS(VM_DECLARE_CONV)
#undef VM_DECLARE_CONV

enum ColourConvId {
#define VM_CONV_ID(name) CC_##name,
    VM_COLOUR_CONVERSIONS(VM_CONV_ID)
#undef VM_CONV_ID
        CC_COUNT
};

// One conversion in every form, for the dispatch and the equality harness.
struct ColourConvInfo {
    const char* name;
    int srcBytes; // bytes per pixel of the source (2 for 4:2:2)
    int dstBytes;
    int step;              // pixels per step of the reference form
    ScalerLineFn plain;    // reference recipe in plain integer code
    ScalerLineFn simd;     // reference recipe in SSE2
    ScalerLineFn portable; // table-driven form
};
extern const ColourConvInfo colourConvInfo[CC_COUNT];

// The table of reference forms for a feature word: SSE2 (0x2000) picks the SIMD forms.
struct ColourConvTable {
    ScalerLineFn fn[CC_COUNT];
};
ColourConvTable colourConvTableFor(uint32_t features);
// The table in force, filled once from vmCpuFeatures().
const ColourConvTable& colourConvTable();

// Portable tables: 256 rows indexed by a channel value.
extern const uint32_t (&rgb2yuv601r)[256][4];
extern const int64_t (&yuv601r2rgb)[256][5]; // units of 2^-23, wide enough for the extreme terms

// Coefficients of the reference forms (one signed 16-bit constant each).
extern const int16_t rgb_to_yuv601R[8];
extern const int16_t yuv601R_to_rgb[6];
