// The encoder's block kernels: one table of function pointers per instance,
// filled once per run from the processor feature word.
#pragma once
#include <cstdint>
#include <cstring>
#include <mmintrin.h>

struct videoEncoder;

namespace videnc {

// Classes in the order the feature word is tested.
enum KernelClass { kClassPlain = 0, kClassMmx = 1, kClassSse = 2, kClassSse2 = 3, kClassSse2Pni = 4 };

using TransposeFn = void (*)(int16_t* a, int16_t* b);
using EnergyFn = uint32_t (*)(const int16_t* blk);
using Variance8x8Fn = void (*)(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum);
using AddPredFn = void (*)(const uint8_t* pred, int predStride, uint8_t* dst, int dstStride, const int16_t* blk);
using PutIntraFn = void (*)(uint8_t* dst, int stride, const int16_t* blk);
using SubPredFn = void (*)(const uint8_t* pred, int predStride, const uint8_t* cur, int curStride, int16_t* blk);
using SubIntraFn = void (*)(const uint8_t* pix, int stride, int16_t* blk);
using DctFn = void (*)(int16_t* blk);
using QuantFn = int (*)(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
using DequantIntraFn = void (*)(int16_t* const* blocks, int count, int dcPrecision, const uint16_t* matrix, int q);
using DequantNonIntraFn = void (*)(int16_t* const* blocks, int count, const uint16_t* matrix, int q);

// Entries numbered as the table's slots; the block-matching slots (1, 7, 17-29)
// belong to the motion search and stay empty until it fills them.
struct kernelTable {
    void* kBlockSumMap;                 // 1
    void* reserved2;                    // 2
    void* reserved3;                    // 3
    TransposeFn kTranspose8x8;          // 4
    EnergyFn kBlockEnergy;              // 5
    Variance8x8Fn kVariance8x8;         // 6
    void* kAbsDeviation16;              // 7
    AddPredFn kAddPrediction;           // 8
    PutIntraFn kPutIntra;               // 9
    SubPredFn kSubPrediction;           // 10
    SubIntraFn kSubIntra;               // 11
    DctFn kForwardDct;                  // 12
    QuantFn kQuantIntra;                // 13
    DctFn kIdct;                        // 14
    DequantIntraFn kDequantIntra;       // 15
    DequantNonIntraFn kDequantNonIntra; // 16
    void* motion[13];                   // 17-29
};

// Fills the table from the feature word and the MPEG-2 flag; returns the class.
int fillKernelTable(kernelTable* t, uint32_t cpuFlags, bool mpeg2);

// The coded-picture decoder's reconstruction: the fixed-point inverse transform of a block
// added to a prediction (pred may be dst) or put (+128), stored saturated to 0..255.
using IdctAddFn = void (*)(const int16_t* blk, const uint8_t* pred, int ps, uint8_t* dst, int ds);
using IdctPutFn = void (*)(const int16_t* blk, uint8_t* dst, int ds);
// The same on two blocks at once, each with its own places and strides (their rows apart).
using IdctAddPairFn = void (*)(const int16_t* const blk[2], const uint8_t* const pred[2], const int ps[2],
                               uint8_t* const dst[2], const int ds[2]);
using IdctPutPairFn = void (*)(const int16_t* const blk[2], uint8_t* const dst[2], const int ds[2]);
struct reconstructForms {
    IdctAddFn add;
    IdctPutFn put;
    // AVX2 pair forms on a processor with AVX2 unless a feature word is forced, else null
    IdctAddPairFn addPair;
    IdctPutPairFn putPair;
};
void idctAddPairAvx2(const int16_t* const blk[2], const uint8_t* const pred[2], const int ps[2], uint8_t* const dst[2],
                     const int ds[2]);
void idctPutPairAvx2(const int16_t* const blk[2], uint8_t* const dst[2], const int ds[2]);
// The forms a feature word picks (every form gives the same bytes).
reconstructForms reconstructFormsFor(uint32_t cpuFlags);
int kernelClassOf(uint32_t cpuFlags);
const char* kernelClassMessage(int cls); // first message of the class
// Forced feature words of simd_mode -1..5 (-1 measures).
uint32_t cpuFlagsOfSimdMode(int simdMode);

// Plain forms.
void transposePlain(int16_t* a, int16_t* b);
uint32_t energyPlain(const int16_t* blk);
void variancePlain(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum);
void addPredPlain(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk);
void putIntraPlain(uint8_t* dst, int stride, const int16_t* blk);
void subPredPlain(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk);
void subIntraPlain(const uint8_t* pix, int stride, int16_t* blk);
void fdctPlain(int16_t* blk);
void idctPlain(int16_t* blk);
int quantPlainM1(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantPlainM2(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
void dequantIntraPlainM1(int16_t* const* b, int n, int dcp, const uint16_t* m, int q);
void dequantIntraPlainM2(int16_t* const* b, int n, int dcp, const uint16_t* m, int q);
void dequantNonIntraPlainM1(int16_t* const* b, int n, const uint16_t* m, int q);
void dequantNonIntraPlainM2(int16_t* const* b, int n, const uint16_t* m, int q);

// Portable forms of the SIMD algorithms (scaled forward DCT, its quantisers and
// the fixed-point inverse DCT); every SIMD form equals these bit for bit.
void fdctScaledRef(int16_t* blk);
void idct8x8Mmx(int16_t* blk); // the fixed-point inverse DCT of every SIMD class
// That transform with its result added to a prediction (put: to 128) and stored saturated
// to 0..255, as the coded-picture decoder reconstructs; blk is left as it is.
void idctAddRef(const int16_t* blk, const uint8_t* pred, int ps, uint8_t* dst, int ds);
void idctPutRef(const int16_t* blk, uint8_t* dst, int ds);
int quantScaledRefM1(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantScaledRefM2(videoEncoder* enc, int16_t* const* blocks, int flags, int q);

// MMX forms.
void transposeMmx(int16_t* a, int16_t* b);
uint32_t energyMmx(const int16_t* blk);
void varianceMmx(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum);
void addPredMmx(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk);
void putIntraMmx(uint8_t* dst, int stride, const int16_t* blk);
void subPredMmx(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk);
void subIntraMmx(const uint8_t* pix, int stride, int16_t* blk);
void fdctMmx(int16_t* blk);

// Unaligned 8-byte loads and stores of the MMX and SSE-integer forms.
inline __m64 mmxLoad(const void* p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void mmxStore(void* p, __m64 v) { std::memcpy(p, &v, 8); }

// SSE-integer forms.
int quantSseM1(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSseM2(videoEncoder* enc, int16_t* const* blocks, int flags, int q);

// SSE2 forms.
void transposeSse2(int16_t* a, int16_t* b);
uint32_t energySse2(const int16_t* blk);
void varianceSse2(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum);
void addPredSse2(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk);
void putIntraSse2(uint8_t* dst, int stride, const int16_t* blk);
void subPredSse2(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk);
void subIntraSse2(const uint8_t* pix, int stride, int16_t* blk);
void fdctSse2(int16_t* blk);
void idct8x8Sse2(int16_t* blk);
void idctAddSse2(const int16_t* blk, const uint8_t* pred, int ps, uint8_t* dst, int ds);
void idctPutSse2(const int16_t* blk, uint8_t* dst, int ds);
int quantSimdM1(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSimdM2(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
void dequantIntraSse2M1(int16_t* const* b, int n, int dcp, const uint16_t* m, int q);
void dequantIntraSse2M2(int16_t* const* b, int n, int dcp, const uint16_t* m, int q);
void dequantNonIntraSse2M1(int16_t* const* b, int n, const uint16_t* m, int q);
void dequantNonIntraSse2M2(int16_t* const* b, int n, const uint16_t* m, int q);

// The intra block path of the SSE2 class in one pass per block: pixels minus 128, forward
// DCT and intra quantisation into levels (entries 11, 12, 13), then, when rec is given,
// inverse quantisation, inverse DCT and the clipped put at rec with the same stride
// (entries 15, 14, 9); every value as the entries give it. Returns the levels' non-zero
// raster positions (bit j for position j); next is the following block (a cache hint).
struct intraBlockArgs {
    const uint16_t* mul;    // intra multipliers of the quantiser's simdQuantTables row
    const uint16_t* round;  // its intra rounding offsets
    const uint16_t* matrix; // intra matrix of the inverse quantisation
    int q;
    int dcPrecision;
};
using IntraBlockFn = uint64_t (*)(const uint8_t* pix, uint8_t* rec, int stride, int16_t* levels,
                                  const intraBlockArgs& a, const void* next);
// The one-pass form matching the table's entries, or null when they are not the SSE2 class's.
IntraBlockFn intraBlockFormOf(const kernelTable& t, bool mpeg2);
// The same for two blocks of one stride at once (AVX2): masks receive the two masks.
using IntraBlockPairFn = void (*)(const uint8_t* const pix[2], uint8_t* const rec[2], int stride,
                                  int16_t* const levels[2], const intraBlockArgs& a, const void* next,
                                  uint64_t masks[2]);
// The pair form matching the table's entries on a processor with AVX2, or null. A feature word
// forced through VM_CPU_FEATURES has no AVX2 bit, so it gets null.
IntraBlockPairFn intraBlockPairFormOf(const kernelTable& t, bool mpeg2);
// Pair forms by number: 0 to 2 MPEG-2 with the SSE, no and write cache hint; 3 to 5 MPEG-1.
IntraBlockPairFn intraBlockPairAvx2(int form);
bool avx2Usable();
// The non-intra block path of the SSE2 class on two blocks of one stride at once (AVX2), every
// value as the entries give it.
struct interPairForms {
    // Entries 10 and 12: prediction subtracted from the picture, forward DCT, into out.
    void (*residual)(const uint8_t* const pred[2], int predStride, const uint8_t* const cur[2], int stride,
                     int16_t* const out[2]);
    // Entry 13 without the intra flag on n blocks (n even) with the multipliers of the quantiser's
    // simdQuantTables row: the coded block pattern; masks receive the raster non-zero masks.
    int (*quant)(int16_t* const* blocks, int n, const uint16_t* mul, uint64_t* masks);
    // Entries 16, 14 and 8 on two blocks: block k's levels are used when bit k of coded is set,
    // else it adds nothing to its prediction; masks are the levels' raster non-zero masks (as
    // quant gives them). The levels are left as they are.
    void (*reconstruct)(int16_t* const blk[2], int coded, const uint64_t masks[2], const uint16_t* matrix, int q,
                        const uint8_t* const pred[2], int predStride, uint8_t* const rec[2], int stride);
};
// The forms matching the table's entries on a processor with AVX2, or null (as the pair forms).
const interPairForms* interPairFormsOf(const kernelTable& t, bool mpeg2);
const interPairForms* interPairAvx2(bool mpeg2);
// The sums of the 8x8 variance measures (as entry 6 gives them) of the four frame blocks and of
// the four field blocks of the 16x16 luma area at Y (AVX2).
void frameFieldVarianceAvx2(const uint8_t* Y, int stride, uint32_t* frameSum, uint32_t* fieldSum);
// The eight variance measures and sums (as entry 6 gives them) of the 16x16 luma area at Y: [0..3]
// the frame blocks at Y, Y + 8, Y + 8 * stride, Y + 8 * stride + 8; [4..7] the field blocks
// (rows 2 * stride apart) at Y, Y + 8, Y + stride, Y + stride + 8 (AVX2).
void mbVariancesAvx2(const uint8_t* Y, int stride, uint32_t variance[8], uint32_t sum[8]);

// Cache hints of the SIMD quantisers: the one thing the processor builds of the
// library change (none for .001/.002, write prefetch for .003, SSE prefetch for .004).
struct PrefetchNone {
    static void next(const void*) {}
};
struct PrefetchWrite {
    static void next(const void* p) { __builtin_prefetch(p, 1, 3); }
};
struct PrefetchNta {
    static void next(const void* p) { __builtin_prefetch(p, 0, 0); }
};
// The build's variant (1 to 4); the encoder objects alone count as build 4.
extern "C" int videncBuildVariant(void);

int quantSimdM1None(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSimdM2None(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSimdM1Write(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSimdM2Write(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSseM1None(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSseM2None(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSseM1Write(videoEncoder* enc, int16_t* const* blocks, int flags, int q);
int quantSseM2Write(videoEncoder* enc, int16_t* const* blocks, int flags, int q);

// Ends a stretch of MMX kernel calls before floating-point work.
void simdEnd();

// Tables of the SIMD quantisers, built per instance from its matrices.
constexpr int kSimdQuantRows = 42;
struct simdQuantTables {
    uint16_t intraMul[kSimdQuantRows][64];
    uint16_t intraRound[kSimdQuantRows][64];
    uint16_t nonIntraMul[kSimdQuantRows][64];
};
void buildSimdQuantTables(simdQuantTables* t, const uint16_t* intraMatrix, const uint16_t* nonIntraMatrix);
int simdQuantRow(int q, bool nonLinear);
extern const int16_t kFdctBias[64];
extern const double kFdctGain[64];

} // namespace videnc
