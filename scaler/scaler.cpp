// Scaler entry points, FourCC dispatch, CalcScale and the eleven workers.
#include "scaler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "colourconv.h"
#include "scalerkernels.h"

// Scales an image between pixel formats, optionally blending or converting each finished row on
// its way to the destination. Scaler picks a worker and up to two colour conversions from a table
// indexed by source and destination format, and chains them with the caller's or a built-in row
// function. The worker, runWorker, turns the source rectangle into index and weight tables with
// CalcScale, resamples source rows horizontally, then combines them vertically by copying, by
// two-row interpolation or through a pyramid of halved levels. Its buffers come from one Arena,
// where sizes must be reserved before allocation and taken afterwards. Allocation failures travel
// as bad_alloc up to Scaler, which returns 0.
void CalcScale(ScaleEntry* table, int count, int32_t from, int32_t to, int mode, int multiplier, int low, int high)
{
    if (count <= 0) return; // nothing to fill and nothing to divide by
    const int64_t n = count;
    // The end points carry 8 fraction bits; multiplying by 256 gives the 16 fraction bits used by
    // step and p. Working in 64 bits keeps the span and the products with n from overflowing.
    const int64_t D = int64_t(std::abs(int64_t(to) - int64_t(from))) * 256;
    int64_t step = 0, start = 0;
    switch (mode & 3) {
        case 0:
            // The span runs from the first to the last sample, so 65536 is added to count the last
            // one in full; the rest of the sum rounds the division up. Shrinking 8 samples to 4
            // has D = 458752, which gives step 131072 (2.0) and start 32768 (0.5): the positions
            // are 0.5, 2.5, 4.5 and 6.5.
            step = (n + 65535 + D) / n;
            start = (n / 2 + 65536 + D - 65536 * n) / (2 * n);
            break;
        case 1:
            step = (n + 65535 + D) / n;
            break;
        case 2:
            step = (n + 65535 + D) / n;
            // Twice the offset of case 0: for 8 samples to 4 the start is 1.0, so the entries land
            // on samples 1, 3, 5 and 7.
            start = (n / 2 + 65536 + D - 65536 * n) / n;
            break;
        default:
            // End points of a single entry: the entry sits on the start.
            step = n > 1 ? (n - 2 + D) / (n - 1) : 0;
            break;
    }
    const bool nearest = (mode & 0x10) != 0;
    const bool forward = from < to;
    // A mirrored axis counts down from the start sample. The bias of 0xffff makes p >> 16 round
    // up, so the index is the lower neighbour and the weight still leans towards index + 1. With
    // start 0 the first entry is sample from >> 8 with weight 0; half a sample further it is the
    // sample below with weight 0x8000.
    int64_t p = forward ? start : start + 0xffff;
    for (int i = 0; i < count; ++i, p += step) {
        int64_t index, weight;
        if (forward) {
            index = ((p >> 16) + (from >> 8)) * multiplier;
            weight = p & 0xffff;
        } else {
            index = ((from >> 8) - (p >> 16)) * multiplier;
            weight = 0xffff - (p & 0xffff);
        }
        // Enlarging starts before the first sample. For 4 samples to 8 in mode 0, start is -16383,
        // about -0.25, so the index is -1 and is pulled back to low; the weight is cleared because
        // the fraction belonged to the position outside. The limits are compared after the
        // multiplier, so low and high are in multiplied units.
        if (index < low) {
            index = low;
            weight = 0;
        }
        if (!nearest) {
            // Callers pass the last sample number as high. Interpolation also reads index + 1, so
            // its index stays below high to keep that read inside the axis.
            if (index >= high) {
                // A one-sample axis has high - 1 below low; stay on the sample.
                index = std::max<int64_t>(high - 1, low);
                weight = 0;
            }
        } else if (index >= high) {
            // Nearest reads one sample only, so it may sit on high itself.
            index = std::max(high, low);
            weight = 0;
        }
        // Entries hold 16 bits, so the clamped index has to fit below 65536.
        table[i].index = uint16_t(index);
        table[i].weight = uint16_t(weight);
    }
}

// Blends with the source alpha, on colours that are not premultiplied. Adding 255 before the shift
// keeps the ends exact: with a = 0 a destination value of 100 gives (25500 + 255) >> 8 = 100, and
// with a = 255 a source value of 255 gives 65280 >> 8 = 255. The alpha byte is blended towards
// 255, so coverage grows and never drops below the old destination alpha.
void put_XXXA_src_over_dst(uintptr_t, void* dst, const void* src, int count)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        const int a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = uint8_t((d[c] * (255 - a) + s[c] * a + 255) >> 8);
        d[3] = uint8_t((d[3] * (255 - a) + 255 * a + 255) >> 8);
    }
}

void put_XXXA_dst_over_src(uintptr_t, void* dst, const void* src, int count)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        // The weight is the destination's own alpha, which must be read before d[3] is replaced
        // below. An opaque destination pixel stays as it is, and one with alpha 0 takes the source
        // pixel.
        const int a = d[3];
        for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * (255 - a) + d[c] * a + 255) >> 8);
        d[3] = uint8_t((s[3] * (255 - a) + 255 * a + 255) >> 8);
    }
}

namespace {

// Scratch line for the combined stages when the scaler did not provide one.
template <class Fn>
void withScratch(const ScalerStages* st, int count, Fn&& fn)
{
    // The scaler's scratch is used only if it holds count pixels; otherwise up to 2048 pixels (8
    // KB) go on the stack and longer lines on the heap. The heap request does not throw: if it
    // fails, fn is not called and the line is not produced.
    if (st->scratch && count <= st->scratchPixels) {
        fn(st->scratch);
        return;
    }
    if (count <= 2048) {
        alignas(16) uint32_t local[2048];
        fn(local);
        return;
    }
    std::unique_ptr<uint32_t[]> heap(new (std::nothrow) uint32_t[size_t(count)]);
    if (heap) fn(heap.get());
}

} // namespace

// Has the signature of a row function, so a worker can call it like a single one. The context is
// the address of a ScalerStages, which must stay alive until the worker returns. The first stage
// writes to scratch and the second reads it and writes the destination, so the source line is only
// read.
void io_combined2(uintptr_t stages, void* dst, const void* src, int count)
{
    const auto* st = reinterpret_cast<const ScalerStages*>(stages);
    if (count <= 0) return;
    withScratch(st, count, [&](uint32_t* scratch) {
        st->stage[0].fn(st->stage[0].context, scratch, src, count);
        st->stage[1].fn(st->stage[1].context, dst, scratch, count);
    });
}

// Needs just one scratch line for three stages because the second result goes back into src
// despite its const. The caller must therefore pass a writable line with room for the second
// stage's pixels; runWorker ensures this by handing over its own scratch and not a source row.
void io_combined3(uintptr_t stages, void* dst, const void* src, int count)
{
    const auto* st = reinterpret_cast<const ScalerStages*>(stages);
    if (count <= 0) return;
    withScratch(st, count, [&](uint32_t* scratch) {
        st->stage[0].fn(st->stage[0].context, scratch, src, count);
        // The second stage writes back over the worker's own line.
        st->stage[1].fn(st->stage[1].context, const_cast<void*>(src), scratch, count);
        st->stage[2].fn(st->stage[2].context, dst, src, count);
    });
}

namespace {

// One heap block per call, carved into 16-byte-aligned pieces.
class Arena {
public:
    // Rounds each piece up to a multiple of 16, so 20 bytes count as 32. take rounds the same way,
    // so pieces match as long as both calls get the same size.
    void reserve(size_t bytes) { total_ += (bytes + 15) & ~size_t(15); }
    // Call once, after the last reserve and before the first take. The 16 extra bytes leave room
    // to move the start up to a 16-byte boundary. A failed allocation throws.
    void allocate()
    {
        block_.reset(new uint8_t[total_ + 16]);
        next_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_.get()) + 15) & ~uintptr_t(15));
    }
    // Pieces are raw memory: no constructor runs and nothing is cleared, so callers fill them
    // before reading. They are freed together when the Arena goes out of scope.
    template <class T>
    T* take(size_t bytes)
    {
        T* p = reinterpret_cast<T*>(next_);
        next_ += (bytes + 15) & ~size_t(15);
        if (next_ > block_.get() + total_ + 16) std::abort(); // a piece taken that was never reserved
        return p;
    }

private:
    size_t total_ = 0;
    std::unique_ptr<uint8_t[]> block_;
    uint8_t* next_ = nullptr;
};

using ResampleFn = void (*)(const ScaleEntry* t, const ScaleEntry* c, int n, const uint8_t* s, uint8_t* d,
                            const uint8_t* pal);
using RowCopyFn = void (*)(uint8_t* dst, const uint8_t* src, int count);

// Kernels and byte sizes of one worker.
struct PairDesc {
    // Bytes per pixel in the source row, in the line after horizontal resampling, and in the
    // finished row. GRAY_BGRA has 1, 1, 4 because the row kernel expands grey at the end, while
    // LUT8_BGRA has 1, 4, 4 because the line kernel already looks up the palette.
    int srcBytes, interBytes, finBytes;
    bool lut, yuv;
    // Null for palette sources, since averaging palette indices would be meaningless; runWorker
    // tests lut before it uses either pointer.
    void (*prefilter)(uint8_t*, const uint8_t*, int);
    void (*decimator)(uint8_t*, int);
    ResampleFn iLine, nLine;
    ScalerRowInterp iRow;
    RowCopyFn nRow;
};

// The line kernels differ in their arguments: these take a palette, the YUV ones a chroma table.
// The wrappers give both the ResampleFn signature, so PairDesc can store either and runWorker
// needs no case for it.
#define VM_WRAP_LINES(p)                                                                                        \
    void i_##p(const ScaleEntry* t, const ScaleEntry*, int n, const uint8_t* s, uint8_t* d, const uint8_t* pal) \
    {                                                                                                           \
        I_RescaleLine_##p(t, n, s, d, pal);                                                                     \
    }                                                                                                           \
    void n_##p(const ScaleEntry* t, const ScaleEntry*, int n, const uint8_t* s, uint8_t* d, const uint8_t* pal) \
    {                                                                                                           \
        N_RescaleLine_##p(t, n, s, d, pal);                                                                     \
    }
VM_SCALER_PAIRS(VM_WRAP_LINES)
#undef VM_WRAP_LINES
#define VM_WRAP_YUV(p)                                                                                        \
    void i_##p(const ScaleEntry* t, const ScaleEntry* c, int n, const uint8_t* s, uint8_t* d, const uint8_t*) \
    {                                                                                                         \
        I_RescaleLine_##p(t, c, n, s, d);                                                                     \
    }                                                                                                         \
    void n_##p(const ScaleEntry* t, const ScaleEntry* c, int n, const uint8_t* s, uint8_t* d, const uint8_t*) \
    {                                                                                                         \
        N_RescaleLine_##p(t, c, n, s, d);                                                                     \
    }
VM_WRAP_YUV(YUYV_YUYV)
VM_WRAP_YUV(UYVY_UYVY)
#undef VM_WRAP_YUV

#define VM_PAIR(p, sb, ib, fb, lut, yuv, pre, dec) \
    constexpr PairDesc pair_##p = {sb, ib, fb, lut, yuv, pre, dec, i_##p, n_##p, I_RescaleRow_##p, N_RescaleRow_##p};
VM_PAIR(BGR3_BGRA, 3, 3, 4, false, false, line_filter_BGR3, decimate_x2_line_BGR3)
VM_PAIR(BGR3_BGR3, 3, 3, 3, false, false, line_filter_BGR3, decimate_x2_line_BGR3)
VM_PAIR(XXXA_XXXA, 4, 4, 4, false, false, line_filter_XXXA, decimate_x2_line_XXXA)
VM_PAIR(BGRA_BGR3, 4, 3, 3, false, false, line_filter_XXXA, decimate_x2_line_BGR3)
VM_PAIR(LUT8_BGRA, 1, 4, 4, true, false, nullptr, nullptr)
VM_PAIR(LUT8_BGR3, 1, 3, 3, true, false, nullptr, nullptr)
VM_PAIR(GRAY_BGRA, 1, 1, 4, false, false, line_filter_GRAY, decimate_x2_line_GRAY)
VM_PAIR(GRAY_BGR3, 1, 1, 3, false, false, line_filter_GRAY, decimate_x2_line_GRAY)
VM_PAIR(GRAY_GRAY, 1, 1, 1, false, false, line_filter_GRAY, decimate_x2_line_GRAY)
VM_PAIR(YUYV_YUYV, 2, 2, 2, false, true, line_filter_YUYV_YUYV, decimate_x2_line_YUYV_YUYV)
VM_PAIR(UYVY_UYVY, 2, 2, 2, false, true, line_filter_UYVY_UYVY, decimate_x2_line_UYVY_UYVY)
#undef VM_PAIR

// Source context plus the kernels the level-0 line source needs.
struct SourceContext : ScalerSourceContext {
    const PairDesc* pair;
    ResampleFn resample;
};

// Builds one horizontally finished source row. The resampler writes width pixels, and each halving
// then shrinks the line in place, so the buffer must hold the wide line and not just the
// destination width. The base pointer must really be a SourceContext, because the cast is
// unchecked.
void get_resampled_line(uint8_t* line, int r, const ScalerSourceContext* base)
{
    const auto* c = static_cast<const SourceContext*>(base);
    const uint8_t* row = c->src + ptrdiff_t(r) * c->stride;
    if (c->prefilter) {
        c->prefilter(c->prefilterRow, row, c->srcWidth);
        row = c->prefilterRow;
    }
    c->resample(c->columns, c->chroma, c->width, row, line, c->palette);
    int w = c->width;
    // With width 400 and two halvings the decimator runs on 400 and then on 200 pixels, leaving
    // 100.
    for (int i = 0; i < c->halvings; ++i, w >>= 1) c->pair->decimator(line, w);
}

struct WorkerArgs {
    const uint8_t* src;
    int srcStride, srcWidth, srcHeight;
    uint8_t* dst;
    int dstStride, dstWidth, dstHeight;
    const uint8_t* palette;
    uint32_t flags;
    ScalerRect rect;
    const ScalerPut* put;
};

// Takes its arguments by value, so the field branch can change a copy and call itself again.
void runWorker(const PairDesc& P, WorkerArgs a)
{
    if (a.flags & SCALER_FIELDS) {
        WorkerArgs f = a;
        // Clearing the flag ends the recursion. Each field is then scaled as a picture of its own,
        // with doubled strides to skip the other field's rows and a rectangle of half the height.
        f.flags &= ~uint32_t(SCALER_FIELDS);
        f.rect.y0 >>= 1;
        f.rect.y1 >>= 1;
        f.srcStride = 2 * a.srcStride;
        f.dstStride = 2 * a.dstStride;
        // Even rows 0, 2, 4, ... are the larger field of an odd height: the odd field
        // (rows 1, 3, ...) has only height / 2 rows inside the buffers.
        f.srcHeight = a.srcHeight - (a.srcHeight >> 1);
        f.dstHeight = a.dstHeight - (a.dstHeight >> 1);
        runWorker(P, f);
        f.src = a.src + a.srcStride;
        f.dst = a.dst + a.dstStride;
        f.srcHeight = a.srcHeight >> 1;
        f.dstHeight = a.dstHeight >> 1;
        runWorker(P, f);
        return;
    }
    // A put without a function counts as no put, and rows are then written straight to the
    // destination. Scaler relies on this when it passes an empty chain.
    const ScalerPut* put = a.put && a.put->fn ? a.put : nullptr;
    if (a.dstWidth < 2) return;
    // Nothing to read or to write.
    if (a.dstHeight <= 0 || a.srcWidth <= 0 || a.srcHeight <= 0) return;
    // A 4:2:2 source needs at least one whole pixel pair.
    if (P.yuv && a.srcWidth < 2) return;

    const int f = int(a.flags & SCALER_FILTER_MASK);
    // 0x10 is CalcScale's nearest bit; filter 0 sets it on both axes.
    const int N = f == 0 ? 0x10 : 0;
    const int hmode = int((a.flags >> 12) & 3), vmode = int((a.flags >> 14) & 3);
    const int x0 = a.rect.x0, x1 = a.rect.x1;
    int y0 = a.rect.y0, y1 = a.rect.y1;
    const int spanX = std::abs(x1 - x0), spanY = std::abs(y1 - y0);

    int W = a.dstWidth, m = 0;
    // Large reductions are split: resample to the destination width times a power of two, then
    // halve m times. For 450 samples to 100 pixels W becomes 400 and m becomes 2. Palette sources
    // have no decimator and keep W at the destination width.
    if (f == 1 && !P.lut) {
        const int span = std::min((spanX + 256) >> 8, a.srcWidth);
        while (2 * W <= span) W *= 2, ++m;
    }
    // True when the axis needs no interpolation: the filter is nearest, or the axis starts on a
    // whole sample and has one sample per pixel. For 640 pixels from 0 to 639 * 256, both sides
    // are 163840.
    const bool hId = f == 0 || ((x0 & 0xff) == 0 && a.dstWidth * 256 == spanX + 256);
    const bool vId = f == 0 || ((y0 & 0xff) == 0 && a.dstHeight * 256 == spanY + 256);
    // An axis copied without interpolation must reach its last sample: nearest clamp.
    const int hN = hId ? 0x10 : N;
    const int vN = vId ? 0x10 : N;

    // Interpolating reads the next sample: a one-sample axis (or a single chroma
    // sample) is read with the nearest kernel, which gives the same values.
    const bool hInterp = !hId && f != 0 && a.srcWidth >= 2 && !(P.yuv && a.srcWidth < 4);
    // Smooths the source row first if a reduction of at least 4 to 3 remains after the halvings.
    // For 600 samples to 320 pixels W stays 320, and 1280 <= 1800 turns it on; for 450 to 100, W
    // is 400 and 1600 > 1350 leaves it off.
    const bool prefilter = !P.lut && !hId && f == 1 && 4 * W <= 3 * ((spanX >> 8) + 1) && a.srcWidth >= 3;

    // Vertical path and pyramid depth.
    enum { Direct, Bilinear, Pyramid } path = vId ? Direct : f >= 2 ? Bilinear : Pyramid;
    // Counts the vertical halvings before the final interpolation and moves the rectangle into the
    // halved coordinates. For 1080 rows to 200, v goes 540, 270, 135, so k is 2 and about 270 rows
    // are left to interpolate down to 200. The cap of 7 limits the reduction by halving to 128.
    int k = 0;
    if (path == Pyramid) {
        int v = ((spanY >> 8) + 1) >> 1;
        while (a.dstHeight <= v && k < 7) v >>= 1, ++k, y0 >>= 1, y1 >>= 1;
    }

    // Lines fed by get_resampled_line need the full W pixels, because halving happens in place.
    // Higher pyramid levels hold lines already at the destination width and use outBytes.
    const size_t lineBytes = size_t(W) * P.interBytes + 16;
    const size_t outBytes = size_t(a.dstWidth) * P.interBytes + 16;
    Arena arena;
    // The reservations must cover the takes that follow on the same path, with the same sizes and
    // conditions. A new buffer needs both a reserve here and a take below, or take aborts.
    arena.reserve(sizeof(ScaleEntry) * size_t(a.dstHeight));
    arena.reserve(sizeof(ScaleEntry) * size_t(W));
    arena.reserve(sizeof(ScaleEntry) * size_t(W / 2 + 1));
    if (prefilter) arena.reserve(size_t(a.srcWidth) * P.srcBytes + 16);
    // At least four bytes per pixel, even if the finished format is narrower, since io_combined3
    // writes a converted line back into this buffer.
    if (put) arena.reserve(size_t(a.dstWidth) * std::max(P.finBytes, 4) + 16);
    // Every piece is reserved as it is taken below (each rounded to 16 bytes).
    if (path == Direct) arena.reserve(lineBytes);
    if (path == Bilinear) arena.reserve(lineBytes), arena.reserve(lineBytes);
    if (path == Pyramid) {
        arena.reserve(sizeof(ScalerLevel) * size_t(k + 1) + sizeof(ScalerLineHolder) * 3 * size_t(k + 1));
        for (int h = 0; h < 3; ++h) arena.reserve(lineBytes);
        for (int j = 1; j <= k; ++j)
            for (int h = 0; h < 3; ++h) arena.reserve(outBytes);
    }
    arena.allocate();

    auto* rows = arena.take<ScaleEntry>(sizeof(ScaleEntry) * size_t(a.dstHeight));
    auto* cols = arena.take<ScaleEntry>(sizeof(ScaleEntry) * size_t(W));
    auto* chroma = arena.take<ScaleEntry>(sizeof(ScaleEntry) * size_t(W / 2 + 1));
    CalcScale(rows, a.dstHeight, y0, y1, vmode + vN, 1, 0, a.srcHeight - 1);
    CalcScale(cols, W, x0, x1, hmode + hN, 1, 0, a.srcWidth - 1);
    // Chroma has half as many samples, so the table covers W / 2 entries over halved coordinates
    // and clamps at the last chroma sample.
    if (P.yuv) CalcScale(chroma, W >> 1, (x0 + 1) >> 1, (x1 + 1) >> 1, hmode + hN, 1, 0, (a.srcWidth >> 1) - 1);

    SourceContext ctx;
    ctx.src = a.src;
    ctx.stride = a.srcStride;
    ctx.srcWidth = a.srcWidth;
    ctx.width = W;
    ctx.halvings = m;
    ctx.palette = a.palette;
    ctx.columns = cols;
    ctx.chroma = P.yuv ? chroma : nullptr;
    ctx.prefilter = prefilter ? P.prefilter : nullptr;
    ctx.prefilterRow = prefilter ? arena.take<uint8_t>(size_t(a.srcWidth) * P.srcBytes + 16) : nullptr;
    ctx.resampler = nullptr;
    ctx.pair = &P;
    ctx.resample = hInterp ? P.iLine : P.nLine;

    uint8_t* scratch = put ? arena.take<uint8_t>(size_t(a.dstWidth) * std::max(P.finBytes, 4) + 16) : nullptr;
    // The arena memory is uninitialised, so bytes that a kernel leaves alone reach the row
    // function as zero and not as leftovers.
    if (scratch) std::memset(scratch, 0, size_t(a.dstWidth) * std::max(P.finBytes, 4) + 16);
    uint8_t* dstRow = a.dst;
    // target and finish work as a pair for each row. With a put the kernel fills scratch and
    // finish passes it on; without one the kernel has already written into dstRow and finish just
    // moves to the next row.
    auto finish = [&](uint8_t* produced) {
        if (put) put->fn(put->context, dstRow, produced, a.dstWidth);
        dstRow += a.dstStride;
    };
    auto target = [&]() { return put ? scratch : dstRow; };

    // A 1:1 forward copy of rows whose layout the worker keeps: the source row itself is the
    // finished line (not for io_combined3, which writes back into the line it is given).
    bool rowsAsTheyAre = path == Direct && !prefilter && m == 0 && !P.lut && P.srcBytes == P.interBytes &&
                         P.interBytes == P.finBytes && W == a.dstWidth && (!put || put->fn != io_combined3);
    // A nearest copy can still skip, repeat or mirror columns. The source row can stand in for the
    // line only if the indices rise by exactly one.
    for (int i = 0; rowsAsTheyAre && i < W; ++i) rowsAsTheyAre = cols[i].index == cols[0].index + i;
    // A 4:2:2 pixel pair shares its chroma, so the copy must start on an even pixel and cover
    // whole pairs; the chroma table must then select the same pairs as the columns.
    if (P.yuv && rowsAsTheyAre) rowsAsTheyAre = (cols[0].index & 1) == 0 && (W & 1) == 0;
    for (int i = 0; P.yuv && rowsAsTheyAre && i < W / 2; ++i) rowsAsTheyAre = chroma[i].index == cols[0].index / 2 + i;

    if (rowsAsTheyAre) {
        const size_t bytes = size_t(W) * P.finBytes;
        const size_t first = size_t(cols[0].index) * P.srcBytes;
        for (int y = 0; y < a.dstHeight; ++y) {
            // Only the columns have to be consecutive. Rows go through the table, so repeated,
            // skipped or mirrored rows work here too.
            const uint8_t* row = a.src + ptrdiff_t(rows[y].index) * a.srcStride + first;
            if (put)
                put->fn(put->context, dstRow, row, a.dstWidth);
            else
                std::memcpy(dstRow, row, bytes);
            dstRow += a.dstStride;
        }
    } else if (path == Direct) {
        uint8_t* line = arena.take<uint8_t>(lineBytes);
        int last = -1;
        for (int y = 0; y < a.dstHeight; ++y) {
            const int r = rows[y].index;
            // Enlarging with nearest repeats rows, and a repeated row reuses the resampled line.
            // Indices are never negative, so -1 forces the first load.
            if (r != last) {
                get_resampled_line(line, r, &ctx);
                last = r;
            }
            uint8_t* out = target();
            P.nRow(out, line, a.dstWidth);
            finish(out);
        }
    } else if (path == Bilinear) {
        ScalerLineHolder hold[2] = {{-1, arena.take<uint8_t>(lineBytes)}, {-1, arena.take<uint8_t>(lineBytes)}};
        for (int y = 0; y < a.dstHeight; ++y) {
            // On the last row the second line is the same as the first, which keeps the read
            // inside the source.
            const int need[2] = {rows[y].index, std::min<int>(rows[y].index + 1, a.srcHeight - 1)};
            const uint8_t* lines[2] = {nullptr, nullptr};
            bool used[2] = {false, false};
            // Both wanted rows are looked up before anything is loaded, so a load cannot overwrite
            // a line the other one needs. Going from rows 4 and 5 to 5 and 6, the holder with 5 is
            // marked used and 6 replaces 4, so only one row is resampled.
            for (int i = 0; i < 2; ++i)
                for (int h = 0; h < 2; ++h)
                    if (hold[h].row == need[i]) lines[i] = hold[h].line, used[h] = true;
            for (int i = 0; i < 2; ++i) {
                // Covers the clamped last row when it was just loaded for the first line: the
                // result is shared and not resampled again.
                if (i == 1 && need[1] == need[0]) lines[1] = lines[0];
                if (lines[i]) continue;
                int h = used[0] ? 1 : 0;
                used[h] = true;
                hold[h].row = need[i];
                get_resampled_line(hold[h].line, need[i], &ctx);
                lines[i] = hold[h].line;
            }
            uint8_t* out = target();
            P.iRow(out, lines, a.dstWidth, &rows[y].weight);
            finish(out);
        }
    } else {
        CalcScale(rows, a.dstHeight, y0, y1, vmode, 1, 0, a.srcHeight - 1);
        auto* levels =
            arena.take<ScalerLevel>(sizeof(ScalerLevel) * size_t(k + 1) + sizeof(ScalerLineHolder) * 3 * size_t(k + 1));
        // The line holders follow the levels in the same arena piece, three slots per level, so
        // level j starts at slot 3 * j.
        auto* holders = reinterpret_cast<ScalerLineHolder*>(levels + k + 1);
        int inputRows = a.srcHeight;
        // Levels below k each halve the row count with a three-tap filter over three input rows;
        // level k interpolates between two rows with the scale table. Level 0 reads the source
        // through get_resampled_line and the others read the level beneath. With k = 0 there is a
        // single level that interpolates source rows directly.
        for (int j = 0; j <= k; ++j) {
            ScalerLevel& L = levels[j];
            const bool dec = j < k;
            L.level = j;
            L.decimating = dec;
            L.inputs = dec ? 3 : 2;
            L.rowFactor = dec ? 2 : 1;
            L.holders = holders + 3 * j;
            // Row -1 marks a holder as empty.
            for (int h = 0; h < L.inputs; ++h) L.holders[h] = {-1, arena.take<uint8_t>(j == 0 ? lineBytes : outBytes)};
            L.rows = dec ? nullptr : rows;
            L.inputRows = inputRows;
            L.lineWidth = a.dstWidth;
            L.bytesPerLine = a.dstWidth * P.interBytes;
            L.source = j == 0 ? &ctx : nullptr;
            L.lineSource = j == 0 ? get_resampled_line : nullptr;
            L.below = j > 0 ? &levels[j - 1] : nullptr;
            L.decimator = decimate_2v_3taps;
            L.interp = P.iRow;
            // An odd count rounds up: 5 rows give 3, then 2.
            inputRows = (inputRows + 1) / 2;
        }
        for (int y = 0; y < a.dstHeight; ++y) {
            uint8_t* out = target();
            // Rows are requested from the top level only; the links in below lead down to the
            // source.
            get_decimated_line(out, y, &levels[k]);
            finish(out);
        }
    }
}

// The initialiser follows the member order of WorkerArgs, so reordering that struct would mix up
// arguments, several of which share the type int. rect is dereferenced and must not be null, while
// put may be.
#define VM_WORKER(p)                                                                                                   \
    void Scaler_##p(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,       \
                    int dstWidth, int dstHeight, const uint8_t* palette, uint32_t flags, const ScalerRect* rect,       \
                    const ScalerPut* put)                                                                              \
    {                                                                                                                  \
        runWorker(pair_##p, {src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight, palette, flags, \
                             *rect, put});                                                                             \
    }
VM_WORKER(BGR3_BGRA)
VM_WORKER(BGR3_BGR3)
VM_WORKER(XXXA_XXXA)
VM_WORKER(BGRA_BGR3)
VM_WORKER(LUT8_BGRA)
VM_WORKER(LUT8_BGR3)
VM_WORKER(GRAY_BGRA)
VM_WORKER(GRAY_BGR3)
VM_WORKER(GRAY_GRAY)
VM_WORKER(YUYV_YUYV)
VM_WORKER(UYVY_UYVY)
#undef VM_WORKER

using WorkerFn = void (*)(const uint8_t*, int, int, int, uint8_t*, int, int, int, const uint8_t*, uint32_t,
                          const ScalerRect*, const ScalerPut*);

// A null worker marks an unsupported pair. c1 and c2 convert the worker's finished row to the
// destination format in that order; null means no such step.
struct Cell {
    WorkerFn worker;
    ScalerLineFn c1, c2;
};

int familyIndex(uint32_t cc, const uint32_t* list, int n)
{
    for (int i = 0; i < n; ++i)
        if (list[i] == cc) return i;
    return -1;
}

// The positions in these lists are the row and column numbers of the table in dispatchCell, so a
// format added or moved here must change there as well.
const uint32_t srcList[] = {FOURCC_BGRA, FOURCC_BGR3, FOURCC_GRAY, FOURCC_LUT8, FOURCC_VUYA, FOURCC_YUYV, FOURCC_UYVY};
const uint32_t dstList[] = {FOURCC_BGRA, FOURCC_BGR3, FOURCC_G555, FOURCC_G565,
                            FOURCC_VUYA, FOURCC_YUYV, FOURCC_UYVY, FOURCC_GRAY};

const Cell* dispatchCell(int s, int d)
{
    static const Cell X = {nullptr, nullptr, nullptr};
    // Palette sources differ from the other RGB rows: for VUYA the looked-up entries are stored as
    // they are, and for YUYV and UYVY they go through a VUYA conversion. The palette must
    // therefore already hold VUYA entries for those destinations. Grey output exists only for grey
    // input.
    static const Cell table[7][8] = {
        // BGRA
        {{Scaler_XXXA_XXXA, nullptr, nullptr},
         {Scaler_BGRA_BGR3, nullptr, nullptr},
         {Scaler_XXXA_XXXA, R555_from_BGRA_mmx, nullptr},
         {Scaler_XXXA_XXXA, R565_from_BGRA_mmx, nullptr},
         {Scaler_XXXA_XXXA, VUYA_from_BGRA_mmx, nullptr},
         {Scaler_XXXA_XXXA, YUYV_from_BGRA_mmx, nullptr},
         {Scaler_XXXA_XXXA, UYVY_from_BGRA_mmx, nullptr},
         X},
        // BGR3
        {{Scaler_BGR3_BGRA, nullptr, nullptr},
         {Scaler_BGR3_BGR3, nullptr, nullptr},
         {Scaler_BGR3_BGRA, R555_from_BGRA_mmx, nullptr},
         {Scaler_BGR3_BGRA, R565_from_BGRA_mmx, nullptr},
         {Scaler_BGR3_BGRA, VUYA_from_BGRA_mmx, nullptr},
         {Scaler_BGR3_BGRA, YUYV_from_BGRA_mmx, nullptr},
         {Scaler_BGR3_BGRA, UYVY_from_BGRA_mmx, nullptr},
         X},
        // GRAY
        {{Scaler_GRAY_BGRA, nullptr, nullptr},
         {Scaler_GRAY_BGR3, nullptr, nullptr},
         {Scaler_GRAY_BGRA, R555_from_BGRA_mmx, nullptr},
         {Scaler_GRAY_BGRA, R565_from_BGRA_mmx, nullptr},
         {Scaler_GRAY_BGRA, VUYA_from_BGRA_mmx, nullptr},
         {Scaler_GRAY_BGRA, YUYV_from_BGRA_mmx, nullptr},
         {Scaler_GRAY_BGRA, UYVY_from_BGRA_mmx, nullptr},
         {Scaler_GRAY_GRAY, nullptr, nullptr}},
        // LUT8
        {{Scaler_LUT8_BGRA, nullptr, nullptr},
         {Scaler_LUT8_BGR3, nullptr, nullptr},
         {Scaler_LUT8_BGRA, R555_from_BGRA_mmx, nullptr},
         {Scaler_LUT8_BGRA, R565_from_BGRA_mmx, nullptr},
         {Scaler_LUT8_BGRA, nullptr, nullptr},
         {Scaler_LUT8_BGRA, YUYV_from_VUYA_mmx, nullptr},
         {Scaler_LUT8_BGRA, UYVY_from_VUYA_mmx, nullptr},
         X},
        // VUYA
        {{Scaler_XXXA_XXXA, BGRA_from_VUYA_mmx, nullptr},
         {Scaler_XXXA_XXXA, BGR3_from_VUYA_mmx, nullptr},
         {Scaler_XXXA_XXXA, R555_from_VUYA_mmx, nullptr},
         {Scaler_XXXA_XXXA, R565_from_VUYA_mmx, nullptr},
         {Scaler_XXXA_XXXA, nullptr, nullptr},
         {Scaler_XXXA_XXXA, YUYV_from_VUYA_mmx, nullptr},
         {Scaler_XXXA_XXXA, UYVY_from_VUYA_mmx, nullptr},
         X},
        // YUYV
        {{Scaler_YUYV_YUYV, BGRA_from_YUYV_mmx, nullptr},
         {Scaler_YUYV_YUYV, BGR3_from_YUYV_mmx, nullptr},
         {Scaler_YUYV_YUYV, BGRA_from_YUYV_mmx, R555_from_BGRA_mmx},
         {Scaler_YUYV_YUYV, BGRA_from_YUYV_mmx, R565_from_BGRA_mmx},
         {Scaler_YUYV_YUYV, VUYA_from_YUYV_mmx, nullptr},
         {Scaler_YUYV_YUYV, nullptr, nullptr},
         {Scaler_YUYV_YUYV, VUYA_from_YUYV_mmx, UYVY_from_VUYA_mmx},
         X},
        // UYVY
        {{Scaler_UYVY_UYVY, BGRA_from_UYVY_mmx, nullptr},
         {Scaler_UYVY_UYVY, BGR3_from_UYVY_mmx, nullptr},
         {Scaler_UYVY_UYVY, BGRA_from_UYVY_mmx, R555_from_BGRA_mmx},
         {Scaler_UYVY_UYVY, BGRA_from_UYVY_mmx, R565_from_BGRA_mmx},
         {Scaler_UYVY_UYVY, VUYA_from_UYVY_mmx, nullptr},
         {Scaler_UYVY_UYVY, VUYA_from_UYVY_mmx, YUYV_from_VUYA_mmx},
         {Scaler_UYVY_UYVY, nullptr, nullptr},
         X},
    };
    // The indices are not checked here; the caller must reject a -1 from familyIndex first.
    const Cell* c = &table[s][d];
    return c->worker ? c : nullptr;
}

} // namespace

// Returns 1 when the work was handed to a worker and 0 for an unsupported format pair, a palette
// source without a palette, or a failed buffer allocation. A 1 does not promise output: the worker
// returns silently on empty sizes.
extern "C" int Scaler(uint32_t options, uint32_t srcFourCC, const void* src, int srcStride, int srcWidth, int srcHeight,
                      uint32_t dstFourCC, void* dst, int dstStride, int dstWidth, int dstHeight, const void* palette,
                      uint32_t flags, const ScalerRect* rect, const ScalerPut* put)
{
    ScalerPut local = {nullptr, 0};
    ScalerStages stages;
    std::memset(&stages, 0, sizeof stages);

    // Kept from before the NOSCALE cropping, because the chroma planes start after the full height
    // of the buffer and not after the copied part.
    const int planeSrcHeight = srcHeight, planeDstHeight = dstHeight;
    // Copies the common top-left block at its own size: the filter becomes nearest, and clearing
    // option bit 0 makes the caller's rectangle be ignored.
    if (flags & SCALER_NOSCALE) {
        flags &= ~uint32_t(SCALER_FILTER_MASK);
        options &= ~1u;
        srcWidth = dstWidth = std::min(srcWidth, dstWidth);
        srcHeight = dstHeight = std::min(srcHeight, dstHeight);
    }
    // The rectangle names the first and last sample, not one past the end, in units of 1/256. A
    // width of 640 ends at 639 * 256 = 163584.
    ScalerRect r = (options & 1) && rect ? *rect : ScalerRect{0, 0, (srcWidth - 1) * 256, (srcHeight - 1) * 256};

    // The caller's put is used only with 0xff. The built-in blends need an alpha in the fourth
    // byte, so they apply to BGRA and VUYA destinations alone; other combinations store the row
    // plainly.
    const uint32_t comp = (options >> 8) & 0xff;
    if (comp == 0xff) {
        if (put) local = *put;
    } else if (comp != 0 && (dstFourCC == FOURCC_BGRA || dstFourCC == FOURCC_VUYA)) {
        if (comp == 0x01) local.fn = put_XXXA_src_over_dst;
        if (comp == 0x03) local.fn = put_XXXA_dst_over_src;
    }

    const auto* s8 = static_cast<const uint8_t*>(src);
    auto* d8 = static_cast<uint8_t*>(dst);
    const auto* pal = static_cast<const uint8_t*>(palette);

    const bool srcPlanar = srcFourCC == FOURCC_I420 || srcFourCC == FOURCC_YV12;
    if (srcPlanar) {
        if (dstFourCC != FOURCC_I420 && dstFourCC != FOURCC_YV12) return 0;
        // Plane addresses follow the buffers' own heights, also when 0x10 copies a smaller block.
        const ScalerRect cr = {r.x0 >> 1, r.y0 >> 1, r.x1 >> 1, r.y1 >> 1};
        // Each plane is scaled as a grey picture, the chroma planes with half the stride, size and
        // rectangle. A caller's put therefore runs for all three planes, with the width of the
        // plane in hand.
        const int sStride = srcStride >> 1, dStride = dstStride >> 1;
        const uint8_t* sA = s8 + ptrdiff_t(srcStride) * planeSrcHeight;
        const uint8_t* sB = sA + ptrdiff_t(sStride) * (planeSrcHeight / 2);
        uint8_t* dA = d8 + ptrdiff_t(dstStride) * planeDstHeight;
        uint8_t* dB = dA + ptrdiff_t(dStride) * (planeDstHeight / 2);
        // Planes in memory order: I420 U then V, YV12 V then U; the colours keep their planes.
        const bool swap = srcFourCC != dstFourCC;
        try {
            Scaler_GRAY_GRAY(s8, srcStride, srcWidth, srcHeight, d8, dstStride, dstWidth, dstHeight, pal, flags, &r,
                             &local);
            Scaler_GRAY_GRAY(sA, sStride, srcWidth / 2, srcHeight / 2, swap ? dB : dA, dStride, dstWidth / 2,
                             dstHeight / 2, pal, flags, &cr, &local);
            Scaler_GRAY_GRAY(sB, sStride, srcWidth / 2, srcHeight / 2, swap ? dA : dB, dStride, dstWidth / 2,
                             dstHeight / 2, pal, flags, &cr, &local);
        } catch (const std::bad_alloc&) {
            return 0; // no scratch for such a size
        }
        return 1;
    }

    const int si = familyIndex(srcFourCC, srcList, 7);
    if (si < 0) return 0;
    if (srcFourCC == FOURCC_LUT8 && !palette) return 0;
    const int di = familyIndex(dstFourCC, dstList, 8);
    if (di < 0) return 0;
    const Cell* cell = dispatchCell(si, di);
    if (!cell) return 0;

    std::unique_ptr<uint32_t[]> stageScratch;
    ScalerPut chain = {nullptr, 0};
    const bool haveP = local.fn != nullptr;
    auto useStages = [&](ScalerLineFn combiner) {
        if (dstWidth > 0) {
            // A failed allocation is tolerated: scratchPixels becomes 0 and withScratch finds its
            // own buffer for each line.
            stageScratch.reset(new (std::nothrow) uint32_t[size_t(dstWidth) + 4]);
            stages.scratch = stageScratch.get();
            stages.scratchPixels = stageScratch ? dstWidth : 0;
        }
        // The chain keeps the address of stages, so stages and stageScratch must live in this
        // function until the worker has returned.
        chain = {combiner, reinterpret_cast<uintptr_t>(&stages)};
    };
    // Builds the shortest chain: nothing or the put alone, one conversion called directly, two
    // steps through io_combined2, three through io_combined3. For YUYV to G555 with a put, a row
    // becomes BGRA in scratch, is written back over the worker's line as 555, and then goes to the
    // put.
    if (!cell->c1) {
        chain = local;
    } else if (!cell->c2) {
        if (!haveP) {
            chain = {cell->c1, 0};
        } else {
            stages.stage[0] = {cell->c1, 0};
            stages.stage[1] = local;
            useStages(io_combined2);
        }
    } else {
        stages.stage[0] = {cell->c1, 0};
        stages.stage[1] = {cell->c2, 0};
        if (!haveP) {
            useStages(io_combined2);
        } else {
            stages.stage[2] = local;
            useStages(io_combined3);
        }
    }
    try {
        cell->worker(s8, srcStride, srcWidth, srcHeight, d8, dstStride, dstWidth, dstHeight, pal, flags, &r, &chain);
    } catch (const std::bad_alloc&) {
        return 0; // no scratch for such a size
    }
    return 1;
}

extern "C" int Scaler_BGRA_FourCC(uint32_t options, uint32_t dstFourCC, const void* src, int srcStride, int srcWidth,
                                  int srcHeight, void* dst, int dstStride, int dstWidth, int dstHeight,
                                  const void* palette, uint32_t flags, const ScalerRect* rect, const ScalerPut* put)
{
    // RGB3 is in neither format list, so Scaler would return 0 for it; here it is handled as BGR3.
    if (dstFourCC == FOURCC_RGB3) dstFourCC = FOURCC_BGR3;
    return Scaler(options, FOURCC_BGRA, src, srcStride, srcWidth, srcHeight, dstFourCC, dst, dstStride, dstWidth,
                  dstHeight, palette, flags, rect, put);
}

extern "C" int Scaler_FourCC_BGRA(uint32_t options, uint32_t srcFourCC, const void* src, int srcStride, int srcWidth,
                                  int srcHeight, void* dst, int dstStride, int dstWidth, int dstHeight,
                                  const void* palette, uint32_t flags, const ScalerRect* rect, const ScalerPut* put)
{
    if (srcFourCC == FOURCC_RGB3) srcFourCC = FOURCC_BGR3;
    return Scaler(options, srcFourCC, src, srcStride, srcWidth, srcHeight, FOURCC_BGRA, dst, dstStride, dstWidth,
                  dstHeight, palette, flags, rect, put);
}
