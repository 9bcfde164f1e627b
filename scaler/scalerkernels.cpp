// Line and row kernels: prefilters, 2:1 decimators, resamplers, row blends and copies.
#include "scalerkernels.h"

#include <algorithm>
#include <cstring>

#include "cpufeatures.h"

namespace {

// Does the pixel arithmetic of scaling. Line kernels work along x: an optional low-pass, in-place
// halving, then resampling through a ScaleEntry table into an intermediate line. Row kernels blend
// or copy such lines along y and expand them to the finished layout, so the alpha added to BGR3
// and the repeated gray bytes appear only at that last step. get_decimated_line pulls rows on
// demand through a chain of ScalerLevel records, whose line holders keep rows between calls.
// ScalerKernels::active() chooses plain or SSE2 functions once for the four-byte interpolating
// kernels and the row blends that keep their layout.
inline uint8_t lerp8(int a, int b, int w) { return uint8_t(a + (((b - a) * w + 32768) >> 16)); }

// [1 2 1]/4 over one sample row (samples `step` bytes apart), ends by the edge rule.
inline void filterRow(uint8_t* d, const uint8_t* s, int step, int n)
{
    // Fewer than three samples leave d unwritten. d must not overlap s, because each step still
    // reads the left neighbour, which an in-place run would already have replaced.
    if (n < 3) return;
    // The edge sample stands in for its missing neighbour, giving weights 3 and 1: samples 10 and
    // 20 yield (30 + 20 + 2) >> 2 = 13.
    d[0] = uint8_t((3 * s[0] + s[step] + 2) >> 2);
    for (int i = 1; i < n - 1; ++i)
        d[i * step] = uint8_t((s[(i - 1) * step] + 2 * s[i * step] + s[(i + 1) * step] + 2) >> 2);
    d[(n - 1) * step] = uint8_t((3 * s[(n - 1) * step] + s[(n - 2) * step] + 2) >> 2);
}

// [1 2 1]/4 inside, first and last sample copied (the 4:2:2 sample rows).
inline void filterRowKeepEnds(uint8_t* d, const uint8_t* s, int step, int n)
{
    // Unlike filterRow this also handles one or two samples, which are simply copied.
    if (n < 1) return;
    d[0] = s[0];
    for (int i = 1; i < n - 1; ++i)
        d[i * step] = uint8_t((s[(i - 1) * step] + 2 * s[i * step] + s[(i + 1) * step] + 2) >> 2);
    if (n > 1) d[(n - 1) * step] = s[(n - 1) * step];
}

// In-place 2:1 halving of one sample row of n samples (taps -1 0 9 16 9 0 -1 / 32 inside).
inline void halveRow(uint8_t* p, int step, int n)
{
    // With n = 6 the three outputs come from the edge formulas alone. At n = 4 the second and the
    // last output would fall on the same position, so shorter rows stay unhalved.
    if (n < 6) return;
    const int h = n >> 1;
    auto s = [&](int i) { return int(p[i * step]); };
    // Both edge outputs are computed before either store, since out1 is centred on sample 2 but
    // lands on sample 1. An odd last sample is never read: n = 7 gives h = 3 and uses samples 0 to
    // 5.
    const int s1 = s(1);
    const int out0 = (3 * s(0) + s1 + 2) >> 2;
    const int out1 = (s1 + 2 * s(2) + s(3) + 2) >> 2;
    p[0] = uint8_t(out0);
    p[step] = uint8_t(out1);
    // Sample 1 is overwritten by out1 but still needed by out2.
    int prevOdd = s1;
    for (int i = 2; i <= h - 2; ++i) {
        // The taps sum to 32, so flat areas keep their value. The bias of 15 makes an exact half
        // round down, and the SSE2 form uses the same bias.
        int v = (16 * s(2 * i) + 9 * (s(2 * i - 1) + s(2 * i + 1)) - prevOdd - s(2 * i + 3) + 15) >> 5;
        // Becomes sample 2i - 3 of the next output. The odd samples are carried along because the
        // slot of sample 1 no longer holds its original value.
        prevOdd = s(2 * i - 1);
        // The negative taps can overshoot: the sum ranges from -510 to 8670, which is -16 to 270
        // after the shift.
        p[i * step] = uint8_t(std::clamp(v, 0, 255));
    }
    p[(h - 1) * step] = uint8_t((s(2 * h - 3) + 2 * s(2 * h - 2) + s(2 * h - 1) + 2) >> 2);
}

template <int C>
void filterPixels(uint8_t* d, const uint8_t* s, int n)
{
    // Channels are interleaved, so each one is filtered as its own row with a step of C bytes; a
    // fourth byte is filtered like the colours.
    for (int c = 0; c < C; ++c) filterRow(d + c, s + c, C, n);
}

template <int C>
void halvePixels(uint8_t* line, int n)
{
    for (int c = 0; c < C; ++c) halveRow(line + c, C, n);
}

// Bytes offsets of luma and chroma samples in a 4:2:2 line.
template <bool Uyvy>
struct Yuv422 {
    // Two pixels share four bytes, so luma repeats every 2 bytes and each chroma sample every 4.
    // The second luma of a pair sits at Y + 2.
    static constexpr int Y = Uyvy ? 1 : 0;
    static constexpr int U = Uyvy ? 0 : 1;
    static constexpr int V = Uyvy ? 2 : 3;
};

template <bool Uyvy>
void filter422(uint8_t* d, const uint8_t* s, int n)
{
    using L = Yuv422<Uyvy>;
    filterRowKeepEnds(d + L::Y, s + L::Y, 2, n);
    // n / 2 rounds down, so only whole pairs have their chroma filtered.
    filterRowKeepEnds(d + L::U, s + L::U, 4, n / 2);
    filterRowKeepEnds(d + L::V, s + L::V, 4, n / 2);
}

template <bool Uyvy>
void halve422(uint8_t* line, int n)
{
    // The chroma rows hold n/2 samples; below 12 pixels their fixed edge steps would
    // reach past the line, so such lines stay as they are (like short lines elsewhere).
    if (n < 12) return;
    using L = Yuv422<Uyvy>;
    // Luma goes from n to n / 2 samples and each chroma row from n / 2 to n / 4, so the line stays
    // packed: 12 pixels become 6 luma, 3 U and 3 V samples.
    halveRow(line + L::Y, 2, n);
    halveRow(line + L::U, 4, n / 2);
    halveRow(line + L::V, 4, n / 2);
}

// Interpolating resampler: SB source bytes per pixel, C channels interpolated, OB written.
template <int SB, int C, int OB>
inline void iLine(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst)
{
    for (int i = 0; i < count; ++i) {
        // The pixel after the indexed one is read even when the weight is 0, so index + 1 must
        // also be readable in src.
        const uint8_t* a = src + t[i].index * SB;
        const int w = t[i].weight;
        // C below SB drops the trailing source bytes, as when alpha is left out. With a = 10, b =
        // 20 and w = 32768, lerp8 gives 10 + ((327680 + 32768) >> 16) = 15.
        for (int c = 0; c < C; ++c) dst[i * OB + c] = lerp8(a[c], a[c + SB], w);
    }
}
template <int SB, int C, int OB>
inline void nLine(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst)
{
    for (int i = 0; i < count; ++i) {
        // The weight is ignored and no neighbour is read, so the last source pixel is a valid
        // index here.
        const uint8_t* a = src + t[i].index * SB;
        for (int c = 0; c < C; ++c) dst[i * OB + c] = a[c];
    }
}
template <int C>
inline void iLineLut(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst, const uint8_t* pal)
{
    for (int i = 0; i < count; ++i) {
        // Colours are blended after the lookup, because a value between two palette indices would
        // name an unrelated colour. Palette entries are four bytes apart even when only three are
        // used.
        const uint8_t* a = pal + 4 * src[t[i].index];
        const uint8_t* b = pal + 4 * src[t[i].index + 1];
        const int w = t[i].weight;
        for (int c = 0; c < C; ++c) dst[i * C + c] = lerp8(a[c], b[c], w);
    }
}
template <int C>
inline void nLineLut(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst, const uint8_t* pal)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t* a = pal + 4 * src[t[i].index];
        for (int c = 0; c < C; ++c) dst[i * C + c] = a[c];
    }
}

template <bool Uyvy, bool Interp>
inline void line422(const ScaleEntry* luma, const ScaleEntry* chroma, int count, const uint8_t* src, uint8_t* dst)
{
    using L = Yuv422<Uyvy>;
    // partner is the distance to the next sample of the same kind: 2 bytes for luma, 4 for chroma.
    // The non-interpolating form never touches that byte.
    auto get = [&](int byte, int partner, int w) {
        return Interp ? lerp8(src[byte], src[byte + partner], w) : src[byte];
    };
    // Pairs are written from last to first. count = 7 visits k = 4, 2, 0 and leaves the seventh
    // pixel alone; count below 2 writes nothing.
    for (int k = (count & ~1) - 2; k >= 0; k -= 2) {
        // The chroma table has one entry per output pair and its index counts source pairs, hence
        // 4 * c. Luma indices count pixels, hence 2 * j.
        const int c = chroma[k >> 1].index, cw = chroma[k >> 1].weight;
        const int j0 = luma[k].index, w0 = luma[k].weight;
        const int j1 = luma[k + 1].index, w1 = luma[k + 1].weight;
        uint8_t* o = dst + 2 * k;
        o[L::Y] = get(2 * j0 + L::Y, 2, w0);
        o[L::Y + 2] = get(2 * j1 + L::Y, 2, w1);
        o[L::U] = get(4 * c + L::U, 4, cw);
        o[L::V] = get(4 * c + L::V, 4, cw);
    }
}

// Row blend (4:2:2 rows carry whole pixel pairs only; an odd last pixel is never made): IB intermediate bytes per
// pixel, expanded to the finished layout.
enum class Expand { Same, AddAlpha, GrayToBgra, GrayToBgr3 };
template <int IB, Expand E>
inline void writePixel(uint8_t* d, const uint8_t* v)
{
    if constexpr (E == Expand::Same) {
        for (int c = 0; c < IB; ++c) d[c] = v[c];
    } else if constexpr (E == Expand::AddAlpha) {
        // Needs at least three intermediate bytes; the added alpha is opaque.
        d[0] = v[0], d[1] = v[1], d[2] = v[2], d[3] = 255;
    } else if constexpr (E == Expand::GrayToBgra) {
        d[0] = d[1] = d[2] = v[0], d[3] = 255;
    } else {
        d[0] = d[1] = d[2] = v[0];
    }
}
template <Expand E, int IB>
constexpr int finishedBytes()
{
    return E == Expand::Same ? IB : E == Expand::GrayToBgr3 ? 3 : 4;
}

template <int IB, Expand E>
void iRow(uint8_t* dst, const uint8_t* const* lines, int count, const uint16_t* weight)
{
    const uint8_t* a = lines[0];
    const uint8_t* b = lines[1];
    const int w = *weight;
    constexpr int FB = finishedBytes<E, IB>();
    // With an unchanged layout the pixel structure no longer matters, so the row is blended as
    // count * IB plain bytes by the selected kernel.
    if constexpr (E == Expand::Same) {
        ScalerKernels::active().blendRows(dst, a, b, count * IB, w);
    } else {
        for (int i = 0; i < count; ++i) {
            uint8_t v[IB];
            // Blending happens on the narrow intermediate pixel before expansion, so gray is
            // computed once instead of per channel and the added alpha stays exactly 255.
            for (int c = 0; c < IB; ++c) v[c] = lerp8(a[i * IB + c], b[i * IB + c], w);
            writePixel<IB, E>(dst + i * FB, v);
        }
    }
}
template <int IB, Expand E>
void nRow(uint8_t* dst, const uint8_t* src, int count)
{
    constexpr int FB = finishedBytes<E, IB>();
    if constexpr (E == Expand::Same) {
        // count is converted to size_t before the multiplication, so it must not be negative.
        std::memcpy(dst, src, size_t(count) * IB);
    } else {
        for (int i = 0; i < count; ++i) writePixel<IB, E>(dst + i * FB, src + i * IB);
    }
}

} // namespace

void line_filter_XXXA_plain(uint8_t* dst, const uint8_t* src, int count) { filterPixels<4>(dst, src, count); }
void blend_rows_plain(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes, int weight)
{
    for (int i = 0; i < bytes; ++i) dst[i] = lerp8(a[i], b[i], weight);
}
void line_filter_BGR3(uint8_t* dst, const uint8_t* src, int count) { filterPixels<3>(dst, src, count); }
void line_filter_GRAY(uint8_t* dst, const uint8_t* src, int count) { filterPixels<1>(dst, src, count); }
void line_filter_YUYV_YUYV(uint8_t* dst, const uint8_t* src, int count) { filter422<false>(dst, src, count); }
void line_filter_UYVY_UYVY(uint8_t* dst, const uint8_t* src, int count) { filter422<true>(dst, src, count); }

void decimate_x2_line_XXXA_plain(uint8_t* line, int count) { halvePixels<4>(line, count); }
void decimate_x2_line_BGR3(uint8_t* line, int count) { halvePixels<3>(line, count); }
void decimate_x2_line_GRAY(uint8_t* line, int count) { halvePixels<1>(line, count); }
void decimate_x2_line_YUYV_YUYV(uint8_t* line, int count) { halve422<false>(line, count); }
void decimate_x2_line_UYVY_UYVY(uint8_t* line, int count) { halve422<true>(line, count); }

// Stamps out the interpolating and nearest line and row functions of one layout pair. IB must
// equal the bytes per pixel that ILINE and NLINE write, because the row functions read those
// lines. The call arguments are parenthesised so that commas in their template lists don't split
// the macro arguments.
#define VM_LINE_PAIR(p, ILINE, NLINE, IB, E)                                                             \
    void I_RescaleLine_##p(const ScaleEntry* t, int n, const uint8_t* s, uint8_t* d, const uint8_t* pal) \
    {                                                                                                    \
        (void)pal;                                                                                       \
        ILINE;                                                                                           \
    }                                                                                                    \
    void N_RescaleLine_##p(const ScaleEntry* t, int n, const uint8_t* s, uint8_t* d, const uint8_t* pal) \
    {                                                                                                    \
        (void)pal;                                                                                       \
        NLINE;                                                                                           \
    }                                                                                                    \
    void I_RescaleRow_##p(uint8_t* dst, const uint8_t* const* lines, int count, const uint16_t* w)       \
    {                                                                                                    \
        iRow<IB, E>(dst, lines, count, w);                                                               \
    }                                                                                                    \
    void N_RescaleRow_##p(uint8_t* dst, const uint8_t* src, int count) { nRow<IB, E>(dst, src, count); }

// The intermediate line stays at three bytes per pixel; the row step widens it to four.
VM_LINE_PAIR(BGR3_BGRA, (iLine<3, 3, 3>(t, n, s, d)), (nLine<3, 3, 3>(t, n, s, d)), 3, Expand::AddAlpha)
VM_LINE_PAIR(BGR3_BGR3, (iLine<3, 3, 3>(t, n, s, d)), (nLine<3, 3, 3>(t, n, s, d)), 3, Expand::Same)
VM_LINE_PAIR(XXXA_XXXA, (ScalerKernels::active().iLineXXXA(t, n, s, d, pal)), (nLine<4, 4, 4>(t, n, s, d)), 4,
             Expand::Same)
void I_RescaleLine_XXXA_XXXA_plain(const ScaleEntry* t, int n, const uint8_t* s, uint8_t* d, const uint8_t*)
{
    // Kept under its own name because the macro's I_RescaleLine_XXXA_XXXA calls through the kernel
    // table, and this is the entry used there without SSE2.
    iLine<4, 4, 4>(t, n, s, d);
}
// Alpha is dropped in the line step, so the row step handles only three bytes per pixel.
VM_LINE_PAIR(BGRA_BGR3, (iLine<4, 3, 3>(t, n, s, d)), (nLine<4, 3, 3>(t, n, s, d)), 3, Expand::Same)
VM_LINE_PAIR(LUT8_BGRA, (iLineLut<4>(t, n, s, d, pal)), (nLineLut<4>(t, n, s, d, pal)), 4, Expand::Same)
VM_LINE_PAIR(LUT8_BGR3, (iLineLut<3>(t, n, s, d, pal)), (nLineLut<3>(t, n, s, d, pal)), 3, Expand::Same)
VM_LINE_PAIR(GRAY_BGRA, (iLine<1, 1, 1>(t, n, s, d)), (nLine<1, 1, 1>(t, n, s, d)), 1, Expand::GrayToBgra)
VM_LINE_PAIR(GRAY_BGR3, (iLine<1, 1, 1>(t, n, s, d)), (nLine<1, 1, 1>(t, n, s, d)), 1, Expand::GrayToBgr3)
VM_LINE_PAIR(GRAY_GRAY, (iLine<1, 1, 1>(t, n, s, d)), (nLine<1, 1, 1>(t, n, s, d)), 1, Expand::Same)
#undef VM_LINE_PAIR

#define VM_YUV_PAIR(p, U)                                                                                 \
    void I_RescaleLine_##p(const ScaleEntry* l, const ScaleEntry* c, int n, const uint8_t* s, uint8_t* d) \
    {                                                                                                     \
        line422<U, true>(l, c, n, s, d);                                                                  \
    }                                                                                                     \
    void N_RescaleLine_##p(const ScaleEntry* l, const ScaleEntry* c, int n, const uint8_t* s, uint8_t* d) \
    {                                                                                                     \
        line422<U, false>(l, c, n, s, d);                                                                 \
    }                                                                                                     \
    void I_RescaleRow_##p(uint8_t* dst, const uint8_t* const* lines, int count, const uint16_t* w)        \
    {                                                                                                     \
        iRow<2, Expand::Same>(dst, lines, count & ~1, w);                                                 \
    }                                                                                                     \
    void N_RescaleRow_##p(uint8_t* dst, const uint8_t* src, int count) { nRow<2, Expand::Same>(dst, src, count & ~1); }
VM_YUV_PAIR(YUYV_YUYV, false)
VM_YUV_PAIR(UYVY_UYVY, true)
#undef VM_YUV_PAIR

void decimate_2v_3taps(uint8_t* dst, const uint8_t* const* lines, int bytes)
{
    const uint8_t *a = lines[0], *b = lines[1], *c = lines[2];
    // The weights sum to 4, so the largest result is (1020 + 2) >> 2 = 255 and no clamp is needed.
    for (int i = 0; i < bytes; ++i) dst[i] = uint8_t((a[i] + 2 * b[i] + c[i] + 2) >> 2);
}

void decimate_2v_7taps(uint8_t* dst, const uint8_t* const* l, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // Same taps and bias as the inner part of halveRow, applied down a column. Rows 1 and 5
        // have weight zero and are not read, while row 3 is the centre.
        int v = (9 * (l[2][i] + l[4][i]) + 16 * l[3][i] - (l[0][i] + l[6][i]) + 15) >> 5;
        dst[i] = uint8_t(std::clamp(v, 0, 255));
    }
}

void decimate_4v_5taps(uint8_t* dst, const uint8_t* const* l, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        dst[i] = uint8_t((3 * (l[0][i] + l[4][i]) + 8 * (l[1][i] + l[3][i]) + 10 * l[2][i] + 16) >> 5);
}

void memcpy1(void* d, const void* s, int n)
{
    // The test comes before the cast, since a negative count would turn into a huge size_t.
    if (n > 0) std::memcpy(d, s, size_t(n));
}
void memcpy2(void* d, const void* s, int n)
{
    if (n > 0) std::memcpy(d, s, size_t(n) * 2);
}
void memcpy3(void* d, const void* s, int n)
{
    if (n > 0) std::memcpy(d, s, size_t(n) * 3);
}
void memcpy4(void* d, const void* s, int n)
{
    if (n > 0) std::memcpy(d, s, size_t(n) * 4);
}

// Builds output row y from the input rows it depends on, fetching only those not already held.
// Moving down one row on a decimating level goes from rows 1, 2, 3 to 3, 4, 5, so row 3 is reused.
// Held rows are matched by number alone, so holders must be reset to -1 before the source data
// changes.
void get_decimated_line(uint8_t* dst, int y, const ScalerLevel* L)
{
    const int n = L->inputs;
    bool used[3] = {false, false, false};
    const uint8_t* lines[3] = {nullptr, nullptr, nullptr};
    int rows[3];
    // A decimating level centres its taps on input row 2y; the top level starts at the table's
    // index and blends it with the following row.
    const int first = L->decimating ? y * L->rowFactor - 1 : L->rows[y].index;
    // Clamping repeats the border rows: y = 0 on a decimating level asks for -1, 0, 1 and gets 0,
    // 0, 1. inputRows must be at least 1.
    for (int i = 0; i < n; ++i) rows[i] = std::clamp(first + i, 0, L->inputRows - 1);
    // All reusable holders are marked before any is refilled; otherwise loading one row could
    // overwrite another that this call still needs.
    for (int i = 0; i < n; ++i) {
        for (int h = 0; h < n; ++h) {
            if (L->holders[h].row == rows[i]) {
                used[h] = true;
                lines[i] = L->holders[h].line;
                break;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (lines[i]) continue;
        // Each input claims at most one holder, so while an input is still unfilled a free holder
        // exists among the n and the search ends.
        int h = 0;
        while (used[h]) ++h;
        used[h] = true;
        ScalerLineHolder& holder = L->holders[h];
        holder.row = rows[i];
        // Recursion goes down one level per call until level 0 reads the source. Each level has
        // its own holders, so the nested call leaves the lines gathered here intact.
        if (L->level > 0)
            get_decimated_line(holder.line, rows[i], L->below);
        else
            L->lineSource(holder.line, rows[i], L->source);
        lines[i] = holder.line;
    }
    // Decimators work on bytes, whereas interp takes a pixel count because it may widen the
    // pixels.
    if (L->decimating)
        L->decimator(dst, lines, L->bytesPerLine);
    else
        L->interp(dst, lines, L->lineWidth, &L->rows[y].weight);
}

namespace vmsk::sse2 {
// These prototypes must keep the same parameters as the definitions; a differing list would
// declare another overload and fail at link time.
void line_filter_XXXA(uint8_t* dst, const uint8_t* src, int count);
void decimate_x2_line_XXXA(uint8_t* line, int count);
void I_RescaleLine_XXXA_XXXA(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst, const uint8_t* pal);
void blend_rows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes, int weight);
} // namespace vmsk::sse2

ScalerKernels ScalerKernels::forFeatures(uint32_t features)
{
    if (features & VM_CPU_SSE2)
        return {vmsk::sse2::line_filter_XXXA, vmsk::sse2::decimate_x2_line_XXXA, vmsk::sse2::I_RescaleLine_XXXA_XXXA,
                vmsk::sse2::blend_rows};
    return {line_filter_XXXA_plain, decimate_x2_line_XXXA_plain, I_RescaleLine_XXXA_XXXA_plain, blend_rows_plain};
}

const ScalerKernels& ScalerKernels::active()
{
    // Initialised on first use, thread-safe by the language rules, and fixed from then on.
    static const ScalerKernels k = forFeatures(vmCpuFeatures());
    return k;
}

void line_filter_XXXA(uint8_t* dst, const uint8_t* src, int count)
{
    ScalerKernels::active().filterXXXA(dst, src, count);
}
void decimate_x2_line_XXXA(uint8_t* line, int count) { ScalerKernels::active().halveXXXA(line, count); }
