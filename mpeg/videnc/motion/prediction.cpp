// Prediction kernels and motion-compensated prediction of macroblocks.
#include "prediction.h"
#include "kernels.h"
#include "predrows.h"
#include "videnc_internal.h"

#include <cstdlib>

#include <atomic>

namespace videnc {

namespace {

// Forms motion-compensated predictions by copying, half-pel interpolating and optionally averaging
// blocks of a reference picture into a destination. formPrediction reads a macroblock's type and
// vectors and calls a motion compensation function per frame or field region. That function turns
// the vector into source addresses and picks one of eight kernels from the half-pel bits and the
// averaging flag. The selection functions publish three process-wide table pointers through
// relaxed atomics, and whether the plain table is current decides between scalar eight-column
// calls and the SIMD forms.
template <int H, int V, int Avg>
void predPlain(const uint8_t* s, uint8_t* d, int width, int height, int ss, int ds)
{
    for (int y = 0; y < height; ++y, s += ss, d += ds)
        for (int x = 0; x < width; ++x) {
            int p = s[x];
            // All four pixels are summed before one rounding. Averaging rounded pairs would drift
            // upward: 0, 1, 0, 0 gives (1 + 2) >> 2 = 0 here, but 1 by pairs. The half-pel forms
            // read one column or row past the block.
            if (H && V)
                p = (s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2;
            else if (H)
                p = (s[x] + s[x + 1] + 1) >> 1;
            else if (V)
                p = (s[x] + s[x + ss] + 1) >> 1;
            d[x] = uint8_t(Avg ? (p + d[x] + 1) >> 1 : p);
        }
}

// The width argument is ignored because Cols fixes it, so a caller must take the table that
// matches its width.
template <int Cols, int H, int V, int Avg>
void predSse(const uint8_t* s, uint8_t* d, int, int height, int ss, int ds)
{
    predRows<H, V, Avg>(OneRegion<Cols>{s, d, ds}, height, ss);
}

template <int H, int V, int Avg>
void predPairSse(const uint8_t* s0, const uint8_t* s1, uint8_t* d0, uint8_t* d1, int height, int ss, int ds)
{
    predRows<H, V, Avg>(TwoRegions{s0, s1, d0, d1, ds}, height, ss);
}

} // namespace

const PredKernels predKernelsSse16 = {predSse<16, 0, 0, 0>, predSse<16, 0, 0, 1>, predSse<16, 0, 1, 0>,
                                      predSse<16, 0, 1, 1>, predSse<16, 1, 0, 0>, predSse<16, 1, 0, 1>,
                                      predSse<16, 1, 1, 0>, predSse<16, 1, 1, 1>};

const PredPairKernels predPairKernelsSse = {predPairSse<0, 0, 0>, predPairSse<0, 0, 1>, predPairSse<0, 1, 0>,
                                           predPairSse<0, 1, 1>, predPairSse<1, 0, 0>, predPairSse<1, 0, 1>,
                                           predPairSse<1, 1, 0>, predPairSse<1, 1, 1>};

const PredKernels predKernelsC = {predPlain<0, 0, 0>, predPlain<0, 0, 1>, predPlain<0, 1, 0>, predPlain<0, 1, 1>,
                                  predPlain<1, 0, 0>, predPlain<1, 0, 1>, predPlain<1, 1, 0>, predPlain<1, 1, 1>};
const PredKernels predKernelsSse = {predSse<8, 0, 0, 0>, predSse<8, 0, 0, 1>, predSse<8, 0, 1, 0>, predSse<8, 0, 1, 1>,
                                    predSse<8, 1, 0, 0>, predSse<8, 1, 0, 1>, predSse<8, 1, 1, 0>, predSse<8, 1, 1, 1>};
// The MMX and 3DNow! tables compute the same values; on x86-64 they share the SSE code.
const PredKernels predKernelsMmx = {predSse<8, 0, 0, 0>, predSse<8, 0, 0, 1>, predSse<8, 0, 1, 0>, predSse<8, 0, 1, 1>,
                                    predSse<8, 1, 0, 0>, predSse<8, 1, 0, 1>, predSse<8, 1, 1, 0>, predSse<8, 1, 1, 1>};
const PredKernels predKernels3dNow = {predSse<8, 0, 0, 0>, predSse<8, 0, 0, 1>, predSse<8, 0, 1, 0>,
                                      predSse<8, 0, 1, 1>, predSse<8, 1, 0, 0>, predSse<8, 1, 0, 1>,
                                      predSse<8, 1, 1, 0>, predSse<8, 1, 1, 1>};
// Compared by address with predKernelsC to choose the code path, so a copy of the plain table
// would count as SIMD.
const PredKernel* predKernelTable = predKernelsC;

namespace {

// The sixteen-column and two-plane forms beside a SIMD table.
const PredKernel* predWideTable = predKernelsSse16;
const PredPairKernel* predPairTable = predPairKernelsSse;

} // namespace

uint32_t selectPredKernelsWord(uint32_t f)
{
    // The first matching bit wins: a word of 0x2A0 has all three set and takes the SSE table.
    const PredKernel* t = (f & 0x200)  ? predKernelsSse
                          : (f & 0x80) ? predKernels3dNow
                          : (f & 0x20) ? predKernelsMmx
                                       : predKernelsC;
    // the AVX2 builds of the sixteen-column and two-plane forms where the processor has AVX2,
    // unless a feature word is forced
    const bool avx2 = !std::getenv("VM_CPU_FEATURES") && avx2Usable();
    // The wide and pair tables are set even when t is the plain one, as they are read only while
    // another table is current. The three stores are not one atomic step, but a reader that sees a
    // mixture still gets the same pixels.
    std::atomic_ref<const PredKernel*>(predWideTable)
        .store(avx2 ? predKernelsAvx16 : predKernelsSse16, std::memory_order_relaxed);
    std::atomic_ref<const PredPairKernel*>(predPairTable)
        .store(avx2 ? predPairKernelsAvx2 : predPairKernelsSse, std::memory_order_relaxed);
    std::atomic_ref<const PredKernel*>(predKernelTable).store(t, std::memory_order_relaxed);
    return f;
}

uint32_t selectPredKernels() { return selectPredKernelsWord(cpuFeatureFlags()); }

namespace {

inline const PredKernel* table()
{
    return std::atomic_ref<const PredKernel*>(predKernelTable).load(std::memory_order_relaxed);
}

// Must match the entry order of every table: horizontal half with averaging is 4 + 0 + 1 = 5, the
// <1, 0, 1> kernel.
inline int slot(int hx, int hy, int avg) { return 4 * hx + 2 * hy + avg; }

// Luma (or 4:4:4 chroma) region: two calls of 8 columns, or one of 16 where the SIMD tables
// are in use (the same values a pixel).
inline void region16(const PredKernel* k, const uint8_t* ref, int rOff, int rStride, uint8_t* dst, int dOff,
                     int dStride, int height, int x, int y, int mx, int my, int avg)
{
    // The arithmetic shift rounds down and the low bit adds the half back, so negative vectors
    // work: mx = -3 gives column -2 plus a half, which is -1.5.
    const uint8_t* s = ref + rOff + x + (mx >> 1) + (y + (my >> 1)) * rStride;
    if (k != predKernelsC) {
        std::atomic_ref<const PredKernel*>(predWideTable)
            .load(std::memory_order_relaxed)[slot(mx & 1, my & 1, avg)](s, dst + dOff, 16, height, rStride, dStride);
        return;
    }
    const PredKernel f = k[slot(mx & 1, my & 1, avg)];
    f(s, dst + dOff, 8, height, rStride, dStride);
    f(s + 8, dst + dOff + 8, 8, height, rStride, dStride);
}

// Format 1 halves chroma both ways, 2 only horizontally, 3 not at all. The result is 1 only when
// Bounded replaced the whole vector by zero.
template <int Format, bool Bounded>
int motionComp(uint8_t* const dst[3], int dOff, int dStride, const uint8_t* const ref[3], int rOff, int rStride,
               int height, int x, int y, int mx, int my, int avg)
{
    int fallback = 0;
    if (Bounded) {
        const int hpos = 2 * x + mx;
        // In half-pels, the last start that leaves 16 columns in a row: a stride of 720 allows up
        // to 1408, column 704. Only the horizontal part is dropped here, and the result does not
        // report it.
        if (hpos < 0 || hpos > 2 * rStride - 32) mx = 0;
        const intptr_t off = intptr_t(rOff) + x + (mx >> 1) + intptr_t(y + (my >> 1)) * rStride;
        // Takes the luma plane's size from the distance to the second plane, so ref[1] must follow
        // ref[0] in the same buffer.
        const intptr_t extent = ref[1] - ref[0];
        // Subtracts the rows and columns read after the first pixel, including the extra ones of
        // half-pel forms. For 720 x 480 and 16 rows at full-pel the last offset is 345600 - 10800
        // - 16 = 334784, row 464, column 704.
        if (off < 0 || off > extent - intptr_t(height - 1 + (my & 1)) * rStride - (mx & 1) - 16) {
            mx = my = 0;
            fallback = 1;
        }
    }
    // Loaded once so that luma and chroma of this region take the same path even if a selection
    // runs meanwhile.
    const PredKernel* k = table();
    region16(k, ref[0], rOff, rStride, dst[0], dOff, dStride, height, x, y, mx, my, avg);
    if (Format == 3) {
        for (int p = 1; p < 3; ++p) region16(k, ref[p], rOff, rStride, dst[p], dOff, dStride, height, x, y, mx, my, avg);
        return fallback;
    }
    // Division truncates toward zero where a shift would round down: mx = -3 becomes -1, half a
    // chroma pixel left, not -2. The later shift and low bit then split that value as for luma.
    const int cx = mx / 2, cy = Format == 1 ? my / 2 : my;
    const int h = Format == 1 ? height / 2 : height;
    const int row = Format == 1 ? (y >> 1) + (cy >> 1) : y + (my >> 1);
    // Halving rOff turns a field offset of one luma line into one chroma line, matching the halved
    // stride.
    const int off = ((x + rOff) >> 1) + (cx >> 1) + row * (rStride / 2);
    const int sl = slot(cx & 1, cy & 1, avg);
    if (k != predKernelsC) {
        // both planes in one call
        std::atomic_ref<const PredPairKernel*>(predPairTable)
            .load(std::memory_order_relaxed)[sl](ref[1] + off, ref[2] + off, dst[1] + dOff / 2, dst[2] + dOff / 2, h,
                                                 rStride / 2, dStride / 2);
        return fallback;
    }
    for (int p = 1; p < 3; ++p) k[sl](ref[p] + off, dst[p] + dOff / 2, 8, h, rStride / 2, dStride / 2);
    return fallback;
}

} // namespace

// The unbounded forms read wherever the vector points and return 0, so vectors must already stay
// inside the reference.
int motionCompMacroblock420(uint8_t* const d[3], int a, int b, const uint8_t* const r[3], int c, int e, int h, int x,
                            int y, int mx, int my, int avg)
{
    return motionComp<1, false>(d, a, b, r, c, e, h, x, y, mx, my, avg);
}
int motionCompMacroblock422(uint8_t* const d[3], int a, int b, const uint8_t* const r[3], int c, int e, int h, int x,
                            int y, int mx, int my, int avg)
{
    return motionComp<2, false>(d, a, b, r, c, e, h, x, y, mx, my, avg);
}
int motionCompMacroblock444(uint8_t* const d[3], int a, int b, const uint8_t* const r[3], int c, int e, int h, int x,
                            int y, int mx, int my, int avg)
{
    return motionComp<3, false>(d, a, b, r, c, e, h, x, y, mx, my, avg);
}
int motionCompMacroblockBounded420(uint8_t* const d[3], int a, int b, const uint8_t* const r[3], int c, int e, int h,
                                   int x, int y, int mx, int my, int avg)
{
    return motionComp<1, true>(d, a, b, r, c, e, h, x, y, mx, my, avg);
}
int motionCompMacroblockBounded422(uint8_t* const d[3], int a, int b, const uint8_t* const r[3], int c, int e, int h,
                                   int x, int y, int mx, int my, int avg)
{
    return motionComp<2, true>(d, a, b, r, c, e, h, x, y, mx, my, avg);
}
int motionCompMacroblockBounded444(uint8_t* const d[3], int a, int b, const uint8_t* const r[3], int c, int e, int h,
                                   int x, int y, int mx, int my, int avg)
{
    return motionComp<3, true>(d, a, b, r, c, e, h, x, y, mx, my, avg);
}

// An unknown cf leaves *place as it was, but the kernel tables are selected all the same.
uint32_t selectPredKernelsChroma(MotionCompFn* place, int cf)
{
    if (cf == 1)
        *place = motionCompMacroblock420;
    else if (cf == 2)
        *place = motionCompMacroblock422;
    else if (cf == 3)
        *place = motionCompMacroblock444;
    return selectPredKernels();
}

uint32_t selectPredKernelsRaw(MotionCompFn* place, int cf)
{
    if (cf == 1)
        *place = motionCompMacroblockBounded420;
    else if (cf == 2)
        *place = motionCompMacroblockBounded422;
    else if (cf == 3)
        *place = motionCompMacroblockBounded444;
    return selectPredKernels();
}

void formPrediction(videoEncoder* enc, const uint8_t* const fwd[3], const uint8_t* const bwd[3], uint8_t* const dst[3],
                    int ls, int x, int y, int pictureType, int topFieldFirst, int, const mb_info* mb)
{
    if (mb->type & 1) return;
    MotionCompFn mc = enc->me.motionComp ? enc->me.motionComp : motionCompMacroblock420;
    // Tells the backward pass whether dst already holds a forward prediction to average with.
    bool formed = false;
    if ((mb->type & 8) || pictureType == 2) {
        const int mt = mb->motionType;
        // A type 2 picture's macroblock without bit 8 gets a frame prediction from mv[0][0]
        // whatever its motionType, so that vector must hold the intended value.
        if (mt == 2 || !(mb->type & 8)) {
            mc(dst, 0, 16, fwd, 0, ls, 16, x, y, mb->mv[0][0][0], mb->mv[0][0][1], 0);
            formed = true;
        } else if (mt == 1) {
            mc(dst, 0, 32, fwd, mb->fieldSelect[0][0] ? ls : 0, 2 * ls, 8, x, y / 2, mb->mv[0][0][0],
               mb->mv[0][0][1] >> 1, 0);
            mc(dst, 16, 32, fwd, mb->fieldSelect[1][0] ? ls : 0, 2 * ls, 8, x, y / 2, mb->mv[1][0][0],
               mb->mv[1][0][1] >> 1, 0);
            formed = true;
        } else if (mt == 3) {
            const int vx = mb->mv[0][0][0], vy = mb->mv[0][0][1] >> 1;
            const int dx = mb->dmv[0], dy = mb->dmv[1];
            const bool tff = topFieldFirst != 0;
            const int m1 = tff ? 1 : 3, m2 = tff ? 3 : 1;
            // Scales the vector by m1 / 2 with halves rounded away from zero: vx = 3 gives 2 and
            // -3 gives -2 for m1 = 1. The -1 here and +1 below account for the vertical offset
            // between lines of opposite fields.
            const int ax = ((vx * m1 + (vx > 0)) >> 1) + dx, ay = ((vy * m1 + (vy > 0)) >> 1) + dy - 1;
            const int bx = ((vx * m2 + (vx > 0)) >> 1) + dx, by = ((vy * m2 + (vy > 0)) >> 1) + dy + 1;
            // The same-parity predictions must be written first, since the next two calls average
            // the opposite-parity ones into them.
            mc(dst, 0, 32, fwd, 0, 2 * ls, 8, x, y / 2, vx, vy, 0);
            mc(dst, 16, 32, fwd, ls, 2 * ls, 8, x, y / 2, vx, vy, 0);
            mc(dst, 0, 32, fwd, ls, 2 * ls, 8, x, y / 2, ax, ay, 1);
            mc(dst, 16, 32, fwd, 0, 2 * ls, 8, x, y / 2, bx, by, 1);
            formed = true;
        } else if (enc->rc.wrn_printf) {
            // formed stays false, so a backward prediction overwrites dst instead of averaging
            // with its old contents.
            enc->rc.wrn_printf("V021:Invalid motion_type");
        }
    }
    if (mb->type & 4) {
        const int avg = formed ? 1 : 0;
        // Any motionType other than 2 is handled as two field predictions here, without the
        // warning of the forward branch.
        if (mb->motionType == 2) {
            mc(dst, 0, 16, bwd, 0, ls, 16, x, y, mb->mv[0][1][0], mb->mv[0][1][1], avg);
        } else {
            mc(dst, 0, 32, bwd, mb->fieldSelect[0][1] ? ls : 0, 2 * ls, 8, x, y / 2, mb->mv[0][1][0],
               mb->mv[0][1][1] >> 1, avg);
            mc(dst, 16, 32, bwd, mb->fieldSelect[1][1] ? ls : 0, 2 * ls, 8, x, y / 2, mb->mv[1][1][0],
               mb->mv[1][1][1] >> 1, avg);
        }
    }
}

} // namespace videnc
