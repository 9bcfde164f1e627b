// Line and row kernels of the scaler's workers, and the vertical decimation pyramid.
#pragma once
#include <cstdint>

#include "scaler.h"

// 3-tap [1 2 1]/4 horizontal low-pass of one source row.
void line_filter_XXXA(uint8_t* dst, const uint8_t* src, int count);
void line_filter_BGR3(uint8_t* dst, const uint8_t* src, int count);
void line_filter_GRAY(uint8_t* dst, const uint8_t* src, int count);
void line_filter_YUYV_YUYV(uint8_t* dst, const uint8_t* src, int count);
void line_filter_UYVY_UYVY(uint8_t* dst, const uint8_t* src, int count);

// In-place 2:1 halving of a line of count pixels.
void decimate_x2_line_XXXA(uint8_t* line, int count);
void decimate_x2_line_BGR3(uint8_t* line, int count);
void decimate_x2_line_GRAY(uint8_t* line, int count);
void decimate_x2_line_YUYV_YUYV(uint8_t* line, int count);
void decimate_x2_line_UYVY_UYVY(uint8_t* line, int count);

// Line resamplers: one output pixel per table entry.
#define VM_SCALER_PAIRS(X) \
    X(BGR3_BGRA) X(BGR3_BGR3) X(XXXA_XXXA) X(BGRA_BGR3) X(LUT8_BGRA) X(LUT8_BGR3) X(GRAY_BGRA) X(GRAY_BGR3) X(GRAY_GRAY)
#define VM_DECLARE_LINE(p)                                                                               \
    void I_RescaleLine_##p(const ScaleEntry* table, int count, const uint8_t* src, uint8_t* dst,         \
                           const uint8_t* palette);                                                      \
    void N_RescaleLine_##p(const ScaleEntry* table, int count, const uint8_t* src, uint8_t* dst,         \
                           const uint8_t* palette);                                                      \
    void I_RescaleRow_##p(uint8_t* dst, const uint8_t* const* lines, int count, const uint16_t* weight); \
    void N_RescaleRow_##p(uint8_t* dst, const uint8_t* src, int count);
VM_SCALER_PAIRS(VM_DECLARE_LINE)
#undef VM_DECLARE_LINE
#define VM_DECLARE_YUV_LINE(p)                                                                              \
    void I_RescaleLine_##p(const ScaleEntry* luma, const ScaleEntry* chroma, int count, const uint8_t* src, \
                           uint8_t* dst);                                                                   \
    void N_RescaleLine_##p(const ScaleEntry* luma, const ScaleEntry* chroma, int count, const uint8_t* src, \
                           uint8_t* dst);                                                                   \
    void I_RescaleRow_##p(uint8_t* dst, const uint8_t* const* lines, int count, const uint16_t* weight);    \
    void N_RescaleRow_##p(uint8_t* dst, const uint8_t* src, int count);
VM_DECLARE_YUV_LINE(YUYV_YUYV)
VM_DECLARE_YUV_LINE(UYVY_UYVY)
#undef VM_DECLARE_YUV_LINE

// The four-byte kernels exist twice: plain and SSE2, picked once from the feature word.
void line_filter_XXXA_plain(uint8_t* dst, const uint8_t* src, int count);
void decimate_x2_line_XXXA_plain(uint8_t* line, int count);
void I_RescaleLine_XXXA_XXXA_plain(const ScaleEntry* table, int count, const uint8_t* src, uint8_t* dst,
                                   const uint8_t* palette);
// a + (((b - a) x weight + 32768) >> 16) per byte: the row blend of the layouts kept as they are.
void blend_rows_plain(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes, int weight);
struct ScalerKernels {
    void (*filterXXXA)(uint8_t* dst, const uint8_t* src, int count);
    void (*halveXXXA)(uint8_t* line, int count);
    void (*iLineXXXA)(const ScaleEntry* table, int count, const uint8_t* src, uint8_t* dst, const uint8_t* palette);
    void (*blendRows)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes, int weight);
    static ScalerKernels forFeatures(uint32_t features); // SSE2 (0x2000) picks the SIMD forms
    static const ScalerKernels& active();                // from vmCpuFeatures(), once
};

// Vertical decimators over byte rows.
void decimate_2v_3taps(uint8_t* dst, const uint8_t* const* lines, int bytes);
void decimate_2v_7taps(uint8_t* dst, const uint8_t* const* lines, int bytes);
void decimate_4v_5taps(uint8_t* dst, const uint8_t* const* lines, int bytes);
void memcpy1(void* dst, const void* src, int count);
void memcpy2(void* dst, const void* src, int count);
void memcpy3(void* dst, const void* src, int count);
void memcpy4(void* dst, const void* src, int count);

// Level-0 source of the pyramid: everything needed to produce one source line.
struct ScalerSourceContext {
    const uint8_t* src;
    int32_t stride;
    int32_t srcWidth;
    int32_t width; // W, before the 2:1 halvings
    int32_t halvings;
    const uint8_t* palette;
    const ScaleEntry* columns;
    const ScaleEntry* chroma;
    void (*prefilter)(uint8_t* dst, const uint8_t* src, int count);
    uint8_t* prefilterRow;
    void* resampler; // the pair's line resampler
};

struct ScalerLineHolder {
    int32_t row; // -1: none
    uint8_t* line;
};

struct ScalerLevel;
using ScalerLineSource = void (*)(uint8_t* line, int row, const ScalerSourceContext* ctx);
using ScalerRowInterp = void (*)(uint8_t* dst, const uint8_t* const* lines, int count, const uint16_t* weight);

struct ScalerLevel {
    int32_t level;
    int32_t decimating;
    int32_t inputs;    // 3 when decimating, 2 on top
    int32_t rowFactor; // 2 when decimating, 1 on top
    ScalerLineHolder* holders;
    const ScaleEntry* rows; // top level only
    int32_t inputRows;
    int32_t lineWidth;
    int32_t bytesPerLine;
    const ScalerSourceContext* source; // level 0 only
    ScalerLineSource lineSource;       // level 0 only
    const ScalerLevel* below;          // the level whose output rows this one reads (not level 0)
    void (*decimator)(uint8_t* dst, const uint8_t* const* lines, int bytes);
    ScalerRowInterp interp;
};

// One output row of a pyramid level.
void get_decimated_line(uint8_t* dst, int row, const ScalerLevel* level);
