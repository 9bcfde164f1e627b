// Block-matching and activity kernels of the motion search: block-sum maps,
// absolute deviation, sums of absolute and squared differences at full and
// half-pel positions, for one reference or the average of two.
#pragma once
#include <cstdint>

struct videoEncoder;

namespace videnc {

// The current block of a comparison: rows read with the stride; limit 0xFFFF for no early stop.
struct sadBlockDesc {
    const uint8_t* block;
    intptr_t stride;
    intptr_t rows;
    intptr_t limit;
};

using BlockSumMapFn = void (*)(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                               uint16_t* scratch);
using AbsDeviationFn = void (*)(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum);
using Sad16Fn = int (*)(const uint8_t* ref, const sadBlockDesc* d);
using HalfPelPlanesFn = void (*)(const uint8_t* ref, int stride, uint8_t* planes, int n);
using Sad4Fn = void (*)(const uint8_t* ref, const sadBlockDesc* d, int out[4]);
using SadHalfPelFn = int (*)(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d);
using SadLimitFn = int (*)(const uint8_t* ref, const sadBlockDesc* d);
using SseHalfPelFn = int (*)(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows);
using BidirFn = int (*)(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                        int h2y, int rows);
// Combined SAD against the rounded average; the SADs against each reference go to s1, s2.
using BidirFastFn = int (*)(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1,
                            int* s2);

// SADs of a 16-wide block (rows at blockStride) against the nine half-pel positions
// around the integer position ref, exact rounding: out[(dy + 1) * 3 + dx + 1] for
// offsets dx, dy in -1..1 half-pels. Reads rows -1..rows and columns -1..16 of ref.
using HalfPelNineFn = void (*)(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                               int out[9]);

// SADs of a 16-wide block (rows at blockStride) against the nine integer positions
// ref + dy * step * stride + dx * step for dx, dy in -1..1: out[(dy + 1) * 3 + dx + 1].
// Exact, no limit; the same values entries 23 and 24 give below their limit.
using SadNineFn = void (*)(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride,
                           int rows, int out[9]);
// The same for the centre and its four axis neighbours only: out[1], out[3], out[4],
// out[5] and out[7]; the corners are left as they are.
using SadCrossFn = SadNineFn;

// Exact SADs of a 16-wide block against n positions, block and references read with one
// stride: out[i] for refs[i]. The same values entries 23 and 24 give below their limit.
using SadListFn = void (*)(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows,
                           int* out);

// The eight 8x8 variance measures and sums of a macroblock's luma, as mbVariancesAvx2 (kernels.h).
using MbVariancesFn = void (*)(const uint8_t* Y, int stride, uint32_t variance[8], uint32_t sum[8]);

// Bytes of one half-pel plane and of the four planes of entry 18.
constexpr int kHalfPelPlaneBytes = 544;

// Table slots 1, 7 and 17-29.
struct matchKernels {
    BlockSumMapFn kBlockSumMap;
    AbsDeviationFn kAbsDeviation16;
    Sad16Fn kSad16;                  // 17
    HalfPelPlanesFn kHalfPelPlanes;  // 18
    Sad4Fn kSad4Positions;           // 19
    SadHalfPelFn kSadHalfPel;        // 20
    SadLimitFn kSadFast8;            // 21
    SadLimitFn kSadFast16;           // 22
    SadLimitFn kSadLimit8;           // 23
    SadLimitFn kSadLimit16;          // 24
    SseHalfPelFn kSseHalfPel;        // 25
    BidirFn kSadBidir;               // 26
    BidirFn kSseBidir;               // 27
    BidirFastFn kSadBidirFast;       // 28
    BidirFastFn kSadBidirSubsampled; // 29
    // Beside the table: the half-pel refinement's nine positions in one pass, the same
    // SADs entries 17-19 give over the planes of entry 18.
    HalfPelNineFn kHalfPelNine = nullptr;
    // The final steps' integer neighbours in one pass; null where entries 23 and 24 are
    // the subsampled ones (the searches then take them one by one).
    SadNineFn kSadNine = nullptr;
    // Its centre and axis positions alone, for the steps that take no corner; null with it.
    SadCrossFn kSadCross = nullptr;
    // The spiral's positions of an iteration in one call; null with them.
    SadListFn kSadList = nullptr;
    // The activity measure's frame and field blocks in one pass; null where it takes entry 6
    // block by block.
    MbVariancesFn kMbVariances = nullptr;
};

void fillMatchKernels(matchKernels* t, int kernelClass);

// Plain forms.
void blockSumMapPlain(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                      uint16_t* scratch);
void absDeviationPlain(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum);
int sad16Plain(const uint8_t* ref, const sadBlockDesc* d);
void halfPelPlanesPlain(const uint8_t* ref, int stride, uint8_t* planes, int n);
void sad4Plain(const uint8_t* ref, const sadBlockDesc* d, int out[4]);
int sadHalfPelPlain(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d);
int sadLimit8Plain(const uint8_t* ref, const sadBlockDesc* d);
int sadLimit16Plain(const uint8_t* ref, const sadBlockDesc* d);
int sseHalfPelPlain(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows);
int sadBidirPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                  int h2y, int rows);
int sseBidirPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                  int h2y, int rows);
int sadBidirFastPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1, int* s2);
void halfPelNinePlain(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                      int out[9]);
void sadNinePlain(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9]);
void sadCrossPlain(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9]);
void sadListPlain(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows, int* out);
int sadBidirSubsampledPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1,
                            int* s2);

// SSE2 forms (the SSE-class entries as well).
void blockSumMapSse2(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                     uint16_t* scratch);
void absDeviationSse2(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum);
int sad16Sse2(const uint8_t* ref, const sadBlockDesc* d);
void halfPelPlanesSse2(const uint8_t* ref, int stride, uint8_t* planes, int n);
void sad4Sse2(const uint8_t* ref, const sadBlockDesc* d, int out[4]);
int sadHalfPelSse2(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d);
int sadFastSse2(const uint8_t* ref, const sadBlockDesc* d);
int sadLimit8Sse2(const uint8_t* ref, const sadBlockDesc* d);
int sadLimit16Sse2(const uint8_t* ref, const sadBlockDesc* d);
int sseHalfPelSse2(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows);
int sadBidirSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows);
int sseBidirSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows);
int sadBidirFastSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1, int* s2);
int sadBidirSubsampledSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1,
                           int* s2);
void halfPelNineSse2(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                     int out[9]);
void sadNineSse2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                 int out[9]);
void sadCrossSse2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9]);
void sadListSse2(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows, int* out);

// AVX2 forms, put in place of the SSE2 ones on processors with AVX2 unless a feature
// word is forced (VM_CPU_FEATURES), as the intra block pairs.
int sadLimit8Avx2(const uint8_t* ref, const sadBlockDesc* d);
int sadLimit16Avx2(const uint8_t* ref, const sadBlockDesc* d);
void halfPelNineAvx2(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                     int out[9]);
void sadNineAvx2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                 int out[9]);
void sadCrossAvx2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9]);
void sadListAvx2(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows, int* out);
void absDeviationAvx2(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum);
void blockSumMapAvx2(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                     uint16_t* scratch);
// Rows even (the two halves of the block go in the two lanes); entry 20 exact, no limit.
int sadHalfPelAvx2(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d);
int sseHalfPelAvx2(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows);
int sadBidirAvx2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows);
int sseBidirAvx2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows);
bool matchAvx2Chosen();

// AVX-512 forms (AVX-512BW and VL on 256-bit vectors), put in place of the AVX2 ones on
// processors that have them, under the same rule.
void halfPelNineAvx512(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                       int out[9]);
bool avx512Usable();
bool matchAvx512Chosen();

// The sample at half-pel offsets (hx, hy) of p, exact rounding.
inline int halfPelSample(const uint8_t* p, intptr_t stride, int hx, int hy)
{
    if (hx && hy) return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
    if (hx) return (p[0] + p[1] + 1) >> 1;
    if (hy) return (p[0] + p[stride] + 1) >> 1;
    return p[0];
}

} // namespace videnc
