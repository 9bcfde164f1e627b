// The scene-cut detector: block reduction, the motion-tolerant mismatch, flash test and the
// two-frame delivery ring.
#include "vcsd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpufeatures.h"
#include "vcsd_kernels.h"

namespace vcsd {
namespace {

// Turns each frame into a grid of block means, scores that grid against the previous one and hands
// out the caller's records two calls later through a ring of four slots. VCSD_next_frame drives
// this: it reduces through the layout's entry, calls calc_mismatch and get_confidence, and may
// rewrite the previous record before that is delivered. Reduction and mismatch go through one
// kernel table chosen on first use, while the ring state lives in the tag_VCSD that VCSD_new
// builds and VCSD_free releases.
constexpr unsigned kThreshold = 128;
constexpr unsigned kNoise = 5;

// Sums byte `Off` of pixels of `Bpp` bytes over 16 x 16 blocks; each block's byte is the mean of
// its 256 samples, rounded half up. Only whole blocks inside the size are reduced.
template <unsigned Bpp, unsigned Off>
void reduce(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width, unsigned height)
{
    const unsigned cols = std::min(width / kBlock, kMaxColumns);
    const unsigned rows = height / kBlock;
    uint32_t sums[kMaxColumns];
    for (unsigned r = 0; r < rows; ++r) {
        std::fill_n(sums, cols, 0u);
        for (unsigned line = 0; line < kBlock; ++line) {
            // The row index is made signed before the multiply, so a negative pitch steps
            // backwards through memory.
            const uint8_t* p = src + (ptrdiff_t(r) * kBlock + line) * pitch + Off;
            for (unsigned c = 0; c < cols; ++c) {
                uint32_t s = 0;
                for (unsigned i = 0; i < kBlock; ++i) s += p[i * Bpp];
                sums[c] += s;
                p += kBlock * Bpp;
            }
        }
        for (unsigned c = 0; c < cols; ++c) dst[c] = uint8_t((sums[c] + 128) / 256);
        dst += dst_stride;
    }
}

// Lowers best[x - x0] to |a(x) - b(x + dx) - dq| for x in [x0, x1) of one block row.
void lowerRow(int16_t* best, const uint8_t* a, const uint8_t* b, int dq, unsigned x0, unsigned x1, int dx)
{
    const uint8_t* bq = b + dx;
    for (unsigned x = x0; x < x1; ++x) {
        const int v = int(a[x]) - int(bq[x]) - dq;
        const int16_t d = int16_t(v < 0 ? -v : v);
        if (d < best[x - x0]) best[x - x0] = d;
    }
}

// Null pictures are skipped, so this also serves a VCSD_new that failed halfway. The detector goes
// last because it holds the slots and the free function.
void releaseAll(tag_VCSD* v)
{
    for (tag_VCSD_slot& s : v->slot)
        if (s.pic) v->free(s.pic);
    v->free(v);
}

} // namespace

unsigned mismatchPlain(const uint8_t* A, const uint8_t* B, unsigned stride, unsigned bx, unsigned by, unsigned N)
{
    // A side of 4 or an N of 0 would make the divisor K zero.
    if (bx <= 4 || by <= 4 || N == 0) return 0;
    // (A(x, y) - qA) - (B(q) - qB) = A(x, y) - B(q) - (qA - qB).
    const int dq = int(quarterMean(A, stride, bx, by)) - int(quarterMean(B, stride, bx, by));
    const int16_t cap = int16_t(std::min(2 * N, 0x7FFFu));
    // Interior block columns 2 .. bx - 3 in chunks, each with the least distance over the window.
    constexpr unsigned kChunk = 256;
    int16_t dA[kChunk], dB[kChunk];
    uint64_t D = 0;
    for (unsigned y = 2; y + 3 <= by; ++y) {
        const uint8_t* a = A + size_t(y) * stride;
        const uint8_t* b = B + size_t(y) * stride;
        const unsigned qy0 = y >= unsigned(kRadius) ? y - kRadius : 0;
        const unsigned qy1 = std::min(y + kRadius, by - 1);
        // For bx = 512 the chunks are columns 2 to 257 and 258 to 509, 508 in all, which matches
        // the bx - 4 in K.
        for (unsigned c0 = 2; c0 + 3 <= bx; c0 += kChunk) {
            const unsigned c1 = std::min(c0 + kChunk, bx - 2); // exclusive
            std::fill_n(dA, c1 - c0, int16_t(0x7FFF));
            std::fill_n(dB, c1 - c0, int16_t(0x7FFF));
            for (unsigned qy = qy0; qy <= qy1; ++qy) {
                const uint8_t* aq = A + size_t(qy) * stride;
                const uint8_t* bq = B + size_t(qy) * stride;
                for (int dx = -kRadius; dx <= kRadius; ++dx) {
                    // Columns whose neighbour x + dx lies inside the grid.
                    const unsigned x0 = std::max(c0, unsigned(std::max(0, -dx)));
                    const unsigned x1 = std::min(c1, unsigned(int(bx) - std::max(0, dx)));
                    if (x0 >= x1) continue;
                    // The offset x0 - c0 keeps entry i standing for column c0 + i, however the
                    // range was clipped.
                    lowerRow(dA + (x0 - c0), a, bq, dq, x0, x1, dx);
                    lowerRow(dB + (x0 - c0), b, aq, -dq, x0, x1, dx);
                }
            }
            // The larger of the two directions counts, so a lone bright block present in only one
            // grid is noticed: it finds no partner in the other grid, even though the dark block
            // in its place there finds one nearby.
            for (unsigned i = 0; i < c1 - c0; ++i) D += uint64_t(std::min(std::max(dA[i], dB[i]), cap));
        }
    }
    const uint64_t K = uint64_t(bx - 4) * (by - 4) * N;
    // Rounded to nearest: a distance of 3 in every block with N = 5 gives 256 * 3 / 5 = 153.6, so
    // 154. An average distance of N or more saturates at 255.
    const uint64_t m = (256 * D + K / 2) / K;
    return m > 255 ? 255u : unsigned(m);
}

const Kernels& kernelsFor(uint32_t featureWord)
{
    // Reductions stand in Layout order, since callers index down with it. The offsets pick green
    // for the BGR layouts and luma for the YUV ones.
    static const Kernels plain = {
        {&reduce<4, 1>, &reduce<3, 1>, &reduce<4, 2>, &reduce<2, 0>, &reduce<2, 1>, &reduce<1, 0>}, &mismatchPlain};
    return (featureWord & VM_CPU_SSE2) ? sse2Kernels() : plain;
}

const Kernels& kernels()
{
    static const Kernels& chosen = kernelsFor(vmCpuFeatures());
    return chosen;
}

Layout layoutOf(uint32_t fourcc)
{
    switch (fourcc) {
        case VCSD_FOURCC('B', 'G', 'R', 'A'):
        case VCSD_FOURCC('B', 'G', 'R', '4'):
            return BGRA;
        case VCSD_FOURCC('B', 'G', 'R', '3'):
            return BGR3;
        case VCSD_FOURCC('V', 'U', 'Y', 'A'):
            return VUYA;
        case VCSD_FOURCC('Y', 'U', 'Y', 'V'):
            return YUYV;
        case VCSD_FOURCC('U', 'Y', 'V', 'Y'):
            return UYVY;
        default:
            return Plane;
    }
}

} // namespace vcsd

using namespace vcsd;

extern "C" {

void down_16x16_BGRA(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height)
{
    kernels().down[BGRA](dst, dst_stride, src, pitch, width, height);
}

void down_16x16_BGR3(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height)
{
    kernels().down[BGR3](dst, dst_stride, src, pitch, width, height);
}

void down_16x16_VUYA(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height)
{
    kernels().down[VUYA](dst, dst_stride, src, pitch, width, height);
}

void down_16x16_YUYV(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height)
{
    kernels().down[YUYV](dst, dst_stride, src, pitch, width, height);
}

void down_16x16_UYVY(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height)
{
    kernels().down[UYVY](dst, dst_stride, src, pitch, width, height);
}

void down_16x16_plane(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                      unsigned height)
{
    kernels().down[Plane](dst, dst_stride, src, pitch, width, height);
}

VCSD_down VCSD_down_for(uint32_t fourcc)
{
    // Must keep Layout order like the kernel tables. The entries are the public wrappers, so the
    // kernel table is looked up inside each call.
    static constexpr VCSD_down entries[Layouts] = {&down_16x16_BGRA, &down_16x16_BGR3, &down_16x16_VUYA,
                                                   &down_16x16_YUYV, &down_16x16_UYVY, &down_16x16_plane};
    return entries[layoutOf(fourcc)];
}

unsigned calc_mismatch(const uint8_t* A, const uint8_t* B, unsigned stride, unsigned bx, unsigned by, unsigned N)
{
    return kernels().mismatch(A, B, stride, bx, by, N);
}

// Scales the distance of m from t to at most 255 on each side separately. With t = 128, m = 255
// gives (255 * 127 + 255) / 128 = 255, m = 64 gives (255 * 64 + 255) / 129 = 128, and m = 128
// itself gives 1.
unsigned get_confidence(unsigned m, unsigned t)
{
    const int d = int(m) - int(t);
    if (d > 0) return unsigned((255 * d + 255) / (256 - int(t)));
    return unsigned((255 * -d + 255) / (int(t) + 1));
}

tag_VCSD* VCSD_new(unsigned width, unsigned height, VCSD_alloc alloc, VCSD_free_fn free)
{
    // The reduction keeps one sum per block column: wider frames are refused.
    if (width > VCSD_WIDTH_MAX || !alloc || !free) return nullptr;
    auto* v = static_cast<tag_VCSD*>(alloc(sizeof(tag_VCSD)));
    if (!v) return nullptr;
    std::memset(v, 0, sizeof *v);
    v->alloc = alloc;
    v->free = free;
    v->blocks_x = (width + 15) / 16;
    v->blocks_y = (height + 15) / 16;
    v->stride = v->down_stride = v->blocks_x;
    const size_t bytes = size_t(v->blocks_x) * v->blocks_y;
    for (tag_VCSD_slot& s : v->slot) {
        s.pic = static_cast<uint8_t*>(alloc(bytes));
        if (!s.pic) {
            releaseAll(v);
            return nullptr;
        }
        // Cells no reduction writes (a partial last block, a smaller frame) compare as black.
        std::memset(s.pic, 0, bytes);
    }
    return v;
}

// From the third call on, each call delivers the record of the frame two calls back and returns 1;
// before that it returns 0. A null frame repeats the previous picture, and null data queues a
// record without a callback, which passes through silently.
int VCSD_next_frame(tag_VCSD* v, const tag_VCSD_data* data, const tag_VCSD_frame* frame, unsigned width,
                    unsigned height)
{
    v->cur = v->next;
    v->next = (v->next + 1) % 4;
    tag_VCSD_slot& s = v->slot[v->cur];
    const tag_VCSD_slot& prev = v->slot[(v->cur + 3) % 4];
    if (frame) v->down = VCSD_down_for(frame->fourcc);

    tag_VCSD_data& rec = s.data;
    if (!data) {
        std::memset(&rec, 0, sizeof rec);
    } else {
        rec.reserved = 0;
        rec.callback = data->callback;
        rec.user = data->user;
        std::memcpy(rec.user_words, data->user_words, sizeof rec.user_words);
        rec.cut_level = data->cut_level;
        rec.user_word = data->user_word;
        // Flags and confidence survive only for the first frame, which has no predecessor; later
        // frames have them overwritten below.
        rec.flags = data->flags;
        rec.confidence = data->confidence;
    }

    // Keeps the reduction inside the grid: a detector made for 80 x 80 reads only the top-left 5 x
    // 5 blocks of a larger frame.
    width = std::min(width, kBlock * v->blocks_x);
    height = std::min(height, kBlock * v->blocks_y);
    const size_t bytes = size_t(v->blocks_x) * v->blocks_y;
    if (frame)
        v->down(s.pic, v->down_stride, static_cast<const uint8_t*>(frame->plane[0]), frame->pitch[0], width, height);
    else if (bytes)
        std::memcpy(s.pic, prev.pic, bytes);

    // Records waiting, this one included: 1, 2, then 3 from the third call on, as first advances
    // with each delivery.
    const unsigned held = (v->next + 4 - v->first) % 4;
    if (held <= 1) return 0;

    const unsigned m = frame ? calc_mismatch(s.pic, prev.pic, v->stride, v->blocks_x, v->blocks_y, kNoise) : 0;
    rec.flags = 0;
    rec.confidence = get_confidence(m, kThreshold);
    if (m > kThreshold) {
        rec.flags |= VCSD_FLAG_CUT;
        // On the second call the slot two back has not been fed yet, so its cleared picture must
        // not be compared.
        if (held > 2) {
            const tag_VCSD_slot& back2 = v->slot[(v->cur + 2) % 4];
            const unsigned m2 = calc_mismatch(s.pic, back2.pic, v->stride, v->blocks_x, v->blocks_y, kNoise);
            if (m2 <= kThreshold) {
                // This frame looks like the one before the previous: the previous was a flash.
                tag_VCSD_data& pd = v->slot[(v->cur + 3) % 4].data;
                // In A B A the middle record is still queued, so its cut can become a flash before
                // the next call delivers it; the return to A is no cut either.
                pd.flags = (pd.flags & ~uint32_t(VCSD_FLAG_CUT)) | VCSD_FLAG_FLASH;
                rec.flags &= ~uint32_t(VCSD_FLAG_CUT);
            }
        }
    }
    if (held < 3) return 0;

    tag_VCSD_data& out = v->slot[v->first].data;
    // Done at delivery, when no later frame can withdraw the cut any more.
    if ((out.flags & VCSD_FLAG_CUT) && out.cut_level <= 1) out.cut_level = 2;
    if (out.callback) out.callback(&out);
    v->first = (v->first + 1) % 4;
    return 1;
}

// Records still queued are dropped without a callback. To get the last two out, call
// VCSD_next_frame twice more with null data and frame first.
void VCSD_free(tag_VCSD* v_VCSD)
{
    if (!v_VCSD) {
        // A programming error, reported even where assertions are compiled out.
        std::fprintf(stderr, "%s:%d: VCSD_free: Assertion `v_VCSD' failed.\n", __FILE__, __LINE__);
        std::abort();
    }
    releaseAll(v_VCSD);
}

} // extern "C"
