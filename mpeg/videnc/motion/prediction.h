// Motion-compensated prediction: the eight prediction kernels, the macroblock
// routines per chroma format and the prediction of one frame-picture macroblock.
#pragma once
#include "mbinfo.h"

#include <cstdint>

struct videoEncoder;

namespace videnc {

using PredKernel = void (*)(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride, int dstStride);
// Slot = 4 x horizontal half + 2 x vertical half + average.
using PredKernels = PredKernel[8];

extern const PredKernels predKernelsC;
extern const PredKernels predKernelsMmx;
extern const PredKernels predKernels3dNow;
extern const PredKernels predKernelsSse;
// Sixteen-column forms of the SIMD tables (a luma region in one call), equal to the plain ones.
extern const PredKernels predKernelsSse16;
// Both chroma planes' eight-column regions at the same offsets in one call (the SIMD tables),
// equal to the plain kernels on each.
using PredPairKernel = void (*)(const uint8_t* src0, const uint8_t* src1, uint8_t* dst0, uint8_t* dst1, int height,
                                int srcStride, int dstStride);
using PredPairKernels = PredPairKernel[8];
extern const PredPairKernels predPairKernelsSse;
// Their AVX2 builds (chosen by the selection on processors with AVX2).
extern const PredKernels predKernelsAvx16;
extern const PredPairKernels predPairKernelsAvx2;
// The process-wide table in use (plain until a selection).
extern const PredKernel* predKernelTable;

// Motion compensation of one region: dst/ref are Y, Cb, Cr plane triples.
using MotionCompFn = int (*)(uint8_t* const dst[3], int dstOffset, int dstStride, const uint8_t* const ref[3],
                             int refOffset, int refStride, int height, int x, int y, int mx, int my, int average);

uint32_t selectPredKernels();
uint32_t selectPredKernelsWord(uint32_t features); // the same choice from a given word
uint32_t selectPredKernelsChroma(MotionCompFn* place, int chromaFormat);
uint32_t selectPredKernelsRaw(MotionCompFn* place, int chromaFormat);

int motionCompMacroblock420(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff,
                            int rStride, int height, int x, int y, int mx, int my, int average);
int motionCompMacroblock422(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff,
                            int rStride, int height, int x, int y, int mx, int my, int average);
int motionCompMacroblock444(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff,
                            int rStride, int height, int x, int y, int mx, int my, int average);
int motionCompMacroblockBounded420(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff,
                                   int rStride, int height, int x, int y, int mx, int my, int average);
int motionCompMacroblockBounded422(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff,
                                   int rStride, int height, int x, int y, int mx, int my, int average);
int motionCompMacroblockBounded444(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff,
                                   int rStride, int height, int x, int y, int mx, int my, int average);

// The prediction of a frame-picture macroblock into dst (luma rows 16 bytes apart).
void formPrediction(videoEncoder* enc, const uint8_t* const fwd[3], const uint8_t* const bwd[3], uint8_t* const dst[3],
                    int lumaStride, int x, int y, int pictureType, int topFieldFirst, int, const mb_info* mb);

} // namespace videnc
