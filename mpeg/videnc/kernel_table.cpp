// Processor feature word, kernel classes and the filling of the kernel table.
#include "cpufeatures.h"
#include "kernels.h"

#include <mmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" uint32_t cpuFeatureFlags(void)
{
    // The measured word, unless VM_CPU_FEATURES forces one.
    return vmCpuFeatures();
}

namespace videnc {

const int16_t kFdctBias[64] = {
    0, 4, 0, 0, 0, -4, -4, 4, 1, 1, 1, 1, 1, 1, 1, 1,
};

// Scale of each transform coefficient. buildSimdQuantTables puts it in the numerator of both
// multipliers, so a change here alters every table row.
const double kFdctGain[64] = {
    4096.0,    2728.256,  3134.943, 3218.191,  4095.999,  2408.171, 3784.208, 6857.886,  2728.245,  1817.22,  2088.109,
    2143.557,  2728.248,  1604.032, 2520.567,  4567.9,    3134.941, 2088.11,  2399.378,  2463.093,  3134.942, 1843.142,
    2896.309,  5248.83,   3218.189, 2143.56,   2463.095,  2528.502, 3218.186, 1892.085,  2973.217,  5388.184, 4096.0,
    2728.249,  3134.944,  3218.189, 4096.0,    2408.179,  3784.21,  6857.915, 4816.356,  3208.063,  3686.282, 3784.162,
    4816.358,  2831.704,  4449.734, 8064.048,  7568.417,  5041.145, 5792.62,  5946.437,  7568.401,  4449.736, 6992.313,
    12671.756, 13715.845, 9135.762, 10497.616, 10776.408, 13715.83, 8064.018, 12671.751, 22964.383,
};

namespace {

// Quantiser values of the SIMD table rows.
constexpr int kSimdQuantScales[kSimdQuantRows] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,
                                                  22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46,  48,
                                                  50, 52, 54, 56, 58, 60, 62, 64, 72, 80, 88, 96, 104, 112};

// Returns the code of the first range whose upper bound is not below q, so the bounds must stay
// ascending. 9 gives code 8, 10 gives 9, and values above 112 give 31.
constexpr int nonlinearCodeOfScale(int q)
{
    constexpr struct {
        int upTo, code;
    } k[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},    {6, 6},    {7, 7},
             {9, 8},   {11, 9},  {13, 10}, {15, 11}, {17, 12}, {19, 13},  {21, 14},  {23, 15},
             {26, 16}, {29, 17}, {33, 18}, {37, 19}, {41, 20}, {45, 21},  {49, 22},  {53, 23},
             {60, 24}, {67, 25}, {75, 26}, {83, 27}, {90, 28}, {100, 29}, {107, 30}, {112, 31}};
    for (auto e : k)
        if (q <= e.upTo) return e.code;
    return 31;
}

// Maps a quantiser value to its row in kSimdQuantScales. The nonlinear path goes from value to
// code to that code's own value and searches for it; the linear path computes the row.
constexpr int rowOf(int q, bool nonLinear)
{
    if (nonLinear) {
        // scaleIndexOfCode: the row of the code's quantiser value.
        constexpr int kValueOfCode[32] = {1,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                          24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
        // For q = 29 the code is 17, its value 28 and the row 17. A negative q counts as 0.
        const int v = kValueOfCode[nonlinearCodeOfScale(q < 0 ? 0 : q)];
        for (int i = 0; i < kSimdQuantRows; ++i)
            if (kSimdQuantScales[i] == v) return i;
        // Not reached, since each value in kValueOfCode also appears in kSimdQuantScales.
        return 0;
    }
    // scaleIndexOfLinear: 1->1, 2->3, 3->5, 4->7, then 5->8 .. 31->34.
    int h = q / 2;
    if (h <= 0) return 1;
    if (h > 31) h = 31;
    // The first rows step by 1 and the later ones by 2, hence two formulas: q = 8 gives h = 4 and
    // row 7, value 8; q = 10 gives h = 5 and row 8, value 10.
    return h <= 4 ? 2 * h - 1 : h + 3;
}

// The rows of quantiser values 0..112; the rows of values beyond are those of the ends.
struct QuantRows {
    // The first index is 0 for linear and 1 for nonlinear. The highest row is 41, which fits a
    // byte.
    uint8_t row[2][113];
    constexpr QuantRows() : row{}
    {
        for (int n = 0; n < 2; ++n)
            for (int q = 0; q <= 112; ++q) row[n][q] = uint8_t(rowOf(q, n != 0));
    }
};
constexpr QuantRows kQuantRows;

} // namespace

int simdQuantRow(int q, bool nonLinear) { return kQuantRows.row[nonLinear ? 1 : 0][std::clamp(q, 0, 112)]; }

// Fills, for each quantiser value and coefficient, the two multipliers and the intra rounding
// term. wi and wn are the intra and non-intra matrices, 64 entries each.
void buildSimdQuantTables(simdQuantTables* t, const uint16_t* wi, const uint16_t* wn)
{
    for (int i = 0; i < kSimdQuantRows; ++i) {
        const double a = kSimdQuantScales[i];
        for (int j = 0; j < 64; ++j) {
            const double g = kFdctGain[j];
            // A zero matrix entry counts as 1 to avoid dividing by zero. For gain 4096, value 2
            // and entry 16 the multiplier is 65536 / 32 = 2048.
            const double mi = 16.0 * g / (a * (wi[j] ? wi[j] : 1));
            const double mn = 16.0 * g / (a * (wn[j] ? wn[j] : 1));
            // The rounding share grows with the quantiser value, from one half at 1 towards one.
            // It is divided by the multiplier: value 2 in the example above gives 18204 / 2048,
            // stored as 9.
            const double r = 32768.0 * (1.0 - 4.0 / (a + 7.0)) / mi;
            // Multipliers are unsigned 16-bit; the largest ones (value 1, small
            // matrix entries) are held at 65535 instead of wrapping.
            t->intraMul[i][j] = static_cast<uint16_t>(std::fmin(mi + 0.5, 65535.0));
            t->nonIntraMul[i][j] = static_cast<uint16_t>(std::fmin(mn + 0.5, 65535.0));
            t->intraRound[i][j] = static_cast<uint16_t>(std::fmin(r + 0.5, 65535.0));
        }
    }
}

// Tests the strongest feature first, because a word may have several bits set. Bit 0x8000 counts
// only together with 0x2000.
int kernelClassOf(uint32_t f)
{
    if (f & 0x2000) return (f & 0x8000) ? kClassSse2Pni : kClassSse2;
    if (f & 0x200) return kClassSse;
    if (f & 0x20) return kClassMmx;
    return kClassPlain;
}

const char* kernelClassMessage(int cls)
{
    switch (cls) {
        case kClassSse2:
        case kClassSse2Pni:
            return "SIMD: SSE2";
        case kClassSse:
            return "SIMD: SSE or 3DNowExt";
        case kClassMmx:
            return "SIMD: MMX";
        default:
            return "NO SIMD";
    }
}

// Modes 1 and 2 land in the MMX class, 3 and 4 in the SSE class and 5 in the SSE2 class. A mode
// not listed gives 0, the plain class.
uint32_t cpuFlagsOfSimdMode(int mode)
{
    switch (mode) {
        case -1:
            return cpuFeatureFlags();
        case 1:
            return 0x20;
        case 2:
            return 0xA0;
        case 3:
            return 0x260;
        case 4:
            return 0x2E0;
        case 5:
            return 0x2260;
        default:
            return 0;
    }
}

// Weak, so that another definition at link time can replace the value 4.
extern "C" __attribute__((weak)) int videncBuildVariant(void) { return 4; }

// Clears the table, fills it for the class of cpuFlags and returns that class. mpeg2 only picks
// between the two forms of the quantiser and the dequantisers.
int fillKernelTable(kernelTable* t, uint32_t cpuFlags, bool mpeg2)
{
    const int variant = videncBuildVariant();
    const int cls = kernelClassOf(cpuFlags);
    *t = kernelTable{};
    switch (cls) {
        case kClassPlain:
            t->kTranspose8x8 = transposePlain;
            t->kBlockEnergy = energyPlain;
            t->kVariance8x8 = variancePlain;
            t->kAddPrediction = addPredPlain;
            t->kPutIntra = putIntraPlain;
            t->kSubPrediction = subPredPlain;
            t->kSubIntra = subIntraPlain;
            t->kForwardDct = fdctPlain;
            t->kQuantIntra = mpeg2 ? quantPlainM2 : quantPlainM1;
            t->kIdct = idctPlain;
            t->kDequantIntra = mpeg2 ? dequantIntraPlainM2 : dequantIntraPlainM1;
            t->kDequantNonIntra = mpeg2 ? dequantNonIntraPlainM2 : dequantNonIntraPlainM1;
            break;
        case kClassMmx:
        case kClassSse:
            // The fixed-point inverse transform runs in its portable form in these
            // classes, and so do the quantisers on processors without SSE integer.
            t->kTranspose8x8 = transposeMmx;
            t->kBlockEnergy = energyMmx;
            t->kVariance8x8 = varianceMmx;
            t->kAddPrediction = addPredMmx;
            t->kPutIntra = putIntraMmx;
            t->kSubPrediction = subPredMmx;
            t->kSubIntra = subIntraMmx;
            t->kForwardDct = fdctMmx;
            // The build variant changes only the quantiser, and only in the SSE and SSE2 classes;
            // the MMX class uses the scaled reference form whatever the variant.
            if (cls == kClassSse && variant <= 2)
                t->kQuantIntra = mpeg2 ? quantSseM2None : quantSseM1None;
            else if (cls == kClassSse && variant == 3)
                t->kQuantIntra = mpeg2 ? quantSseM2Write : quantSseM1Write;
            else if (cls == kClassSse)
                t->kQuantIntra = mpeg2 ? quantSseM2 : quantSseM1;
            else
                t->kQuantIntra = mpeg2 ? quantScaledRefM2 : quantScaledRefM1;
            t->kIdct = idct8x8Mmx;
            t->kDequantIntra = mpeg2 ? dequantIntraPlainM2 : dequantIntraPlainM1;
            t->kDequantNonIntra = mpeg2 ? dequantNonIntraPlainM2 : dequantNonIntraPlainM1;
            break;
        // Both SSE2 classes arrive here, so their tables are the same.
        default:
            t->kTranspose8x8 = transposeSse2;
            t->kBlockEnergy = energySse2;
            t->kVariance8x8 = varianceSse2;
            t->kAddPrediction = addPredSse2;
            t->kPutIntra = putIntraSse2;
            t->kSubPrediction = subPredSse2;
            t->kSubIntra = subIntraSse2;
            t->kForwardDct = fdctSse2;
            if (variant <= 2)
                t->kQuantIntra = mpeg2 ? quantSimdM2None : quantSimdM1None;
            else if (variant == 3)
                t->kQuantIntra = mpeg2 ? quantSimdM2Write : quantSimdM1Write;
            else
                t->kQuantIntra = mpeg2 ? quantSimdM2 : quantSimdM1;
            t->kIdct = idct8x8Sse2;
            t->kDequantIntra = mpeg2 ? dequantIntraSse2M2 : dequantIntraSse2M1;
            t->kDequantNonIntra = mpeg2 ? dequantNonIntraSse2M2 : dequantNonIntraSse2M1;
            break;
    }
    return cls;
}

reconstructForms reconstructFormsFor(uint32_t cpuFlags)
{
    if (cpuFlags & 0x2000) {
        // AVX2 is found by its own test, not from cpuFlags, so a forced feature word alone would
        // not hold it back; the environment check does.
        if (!std::getenv("VM_CPU_FEATURES") && avx2Usable())
            return {idctAddSse2, idctPutSse2, idctAddPairAvx2, idctPutPairAvx2};
        return {idctAddSse2, idctPutSse2, nullptr, nullptr};
    }
    return {idctAddRef, idctPutRef, nullptr, nullptr};
}

// MMX registers share the x87 register file, so code that uses x87 arithmetic needs this call
// after MMX kernels have run.
void simdEnd() { _mm_empty(); }

} // namespace videnc
