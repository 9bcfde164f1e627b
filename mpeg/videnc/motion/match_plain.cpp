// Plain forms of the block-matching and activity kernels.
#include "match.h"
#include "kernels.h"
#include "videnc_internal.h"

#include <cstdlib>
#include <vector>

namespace videnc {

// Writes, for each position where a 16x8 window fits, the rounded mean of the window's pixels to
// map, which shares the field's stride. The last 15 columns and last 7 rows of map are not
// written. A caller's scratch must hold width * 10 entries; with null a buffer is taken from the
// encoder's allocator and freed at the end, and if that allocation fails map stays untouched.
void blockSumMapPlain(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                      uint16_t* scratch)
{
    if (width < 16 || height < 8) return;
    const size_t need = size_t(width) * 10;
    uint16_t* own = nullptr;
    if (!scratch) {
        own = static_cast<uint16_t*>(enc->rc.malloc_fn(need * sizeof(uint16_t)));
        if (!own) return;
        scratch = own;
    }
    // The last window starts at width - 16, so its rightmost read is the final pixel of the row.
    const int positions = width - 15;
    uint16_t* vsum = scratch;         // running vertical sums
    // A horizontal sum is at most 16 * 255 = 4080 and a window sum at most 32640, so both fit in
    // 16 bits.
    uint16_t* ring = scratch + width; // nine rows of horizontal sums
    auto rowSums = [&](const uint8_t* row, uint16_t* out) {
        int s = 0;
        for (int x = 0; x < 16; ++x) s += row[x];
        out[0] = uint16_t(s);
        for (int x = 1; x < positions; ++x) {
            // Slides the window one pixel: adds the pixel that enters on the right and drops the
            // one that leaves on the left.
            s += row[x + 15] - row[x - 1];
            out[x] = uint16_t(s);
        }
    };
    for (int x = 0; x < positions; ++x) vsum[x] = 0;
    for (int r = 0; r < 8; ++r) {
        uint16_t* h = ring + size_t(r) * width;
        rowSums(field + size_t(r) * stride, h);
        for (int x = 0; x < positions; ++x) vsum[x] = uint16_t(vsum[x] + h[x]);
    }
    // Divides by the 128 pixels; adding 63 rather than 64 rounds an exact half down: a sum of 64
    // gives 0 and 65 gives 1. The largest sum, 32640, gives 255, so the cast loses nothing.
    for (int x = 0; x < positions; ++x) map[x] = uint8_t((vsum[x] + 63) >> 7);
    for (int y = 1; y + 8 <= height; ++y) {
        // The window at y covers rows y to y + 7. Nine slots keep row y - 1 intact while row y + 7
        // is stored: at y = 2 slot 1 leaves and slot 0 is refilled. With eight slots both would be
        // the same, and the old sums would be lost before their subtraction.
        uint16_t* leaving = ring + size_t((y - 1) % 9) * width;
        uint16_t* entering = ring + size_t((y + 7) % 9) * width;
        rowSums(field + size_t(y + 7) * stride, entering);
        uint8_t* out = map + size_t(y) * stride;
        for (int x = 0; x < positions; ++x) {
            vsum[x] = uint16_t(vsum[x] + entering[x] - leaving[x]);
            out[x] = uint8_t((vsum[x] + 63) >> 7);
        }
    }
    if (own) enc->rc.free_fn(own);
}

void absDeviationPlain(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum)
{
    int m = 0, s = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d = std::abs(pix[y * stride + x] - value);
            s += d;
            if (d > m) m = d;
        }
    *largest = m;
    *sum = s;
}

// The block is packed at 16 bytes a row; only the reference uses d->stride. d->limit is not
// consulted, so the sum is always complete.
int sad16Plain(const uint8_t* ref, const sadBlockDesc* d)
{
    int s = 0;
    for (int y = 0; y < d->rows; ++y)
        for (int x = 0; x < 16; ++x) s += std::abs(d->block[y * 16 + x] - ref[y * d->stride + x]);
    return s;
}

// Fills four planes, kHalfPelPlaneBytes apart with 32 bytes a row: integer samples, then
// horizontal, vertical and diagonal half-pels. Each gets n + 1 rows of 17 samples, so that the
// positions one to the right and one below are covered too. This reads n + 2 rows of 18 pixels
// from ref.
void halfPelPlanesPlain(const uint8_t* ref, int stride, uint8_t* planes, int n)
{
    // Four pixels a word, averaged bytewise without carries between them.
    auto avg = [](uint32_t a, uint32_t b) {
        // Halves each byte and adds back one if either low bit was set, which rounds up: 3 and 4
        // give 1 + 2 + 1 = 4. The 0x7F masks drop the bit shifted in from the neighbouring byte.
        return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu) + ((a | b) & 0x01010101u);
    };
    // Building the word from bytes works at any alignment, and with put keeps the pixel order
    // independent of the host's byte order.
    auto word = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    auto put = [](uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
    };
    for (int y = 0; y <= n; ++y) {
        const uint8_t* s = ref + y * stride;
        const uint8_t* t = s + stride;
        uint8_t* p0 = planes + y * 32;
        for (int x = 0; x < 16; x += 4) {
            const uint32_t a = word(s + x), b = word(s + x + 1), c = word(t + x), d = word(t + x + 1);
            const uint32_t ab = avg(a, b), cd = avg(c, d);
            // Averaging two rounded averages can come out one above (a + b + c + d + 2) >> 2. For
            // 0, 1, 0, 0 the averages are 1 and 0 and their average 1, but the exact value is 0.
            // The excess occurs where a pair was rounded and the averages differ in their low bit;
            // there the average is at least 1, so the subtraction never borrows from the next
            // byte.
            const uint32_t fix = ((a ^ b) | (c ^ d)) & (ab ^ cd) & 0x01010101u;
            put(p0 + x, a);
            put(p0 + kHalfPelPlaneBytes + x, ab);
            put(p0 + 2 * kHalfPelPlaneBytes + x, avg(a, c));
            put(p0 + 3 * kHalfPelPlaneBytes + x, avg(ab, cd) - fix);
        }
        // The seventeenth column lies outside the four-pixel words and is computed singly with the
        // same rounding.
        p0[16] = s[16];
        p0[kHalfPelPlaneBytes + 16] = uint8_t((s[16] + s[17] + 1) >> 1);
        p0[2 * kHalfPelPlaneBytes + 16] = uint8_t((s[16] + t[16] + 1) >> 1);
        p0[3 * kHalfPelPlaneBytes + 16] = uint8_t((s[16] + s[17] + t[16] + t[17] + 2) >> 2);
    }
}

// One pass gives the sums at ref, one right, one below, and one right and below, in that order.
// The block is packed at 16 bytes a row, and the reference is read one column and one row beyond
// the block's size.
void sad4Plain(const uint8_t* ref, const sadBlockDesc* d, int out[4])
{
    int s[4] = {0, 0, 0, 0};
    const intptr_t st = d->stride;
    for (int y = 0; y < d->rows; ++y)
        for (int x = 0; x < 16; ++x) {
            const int c = d->block[y * 16 + x];
            const uint8_t* r = ref + y * st + x;
            s[0] += std::abs(c - r[0]);
            s[1] += std::abs(c - r[1]);
            s[2] += std::abs(c - r[st]);
            s[3] += std::abs(c - r[st + 1]);
        }
    for (int i = 0; i < 4; ++i) out[i] = s[i];
}

// Unlike sad16Plain, the block here is read with d->stride, as the reference is.
int sadHalfPelPlain(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d)
{
    int s = 0;
    const bool full = !hx && !hy;
    for (int y = 0; y < d->rows; ++y) {
        for (int x = 0; x < 16; ++x)
            s += std::abs(d->block[y * d->stride + x] - halfPelSample(ref + y * d->stride + x, d->stride, hx, hy));
        // The limit applies only at integer positions. A half-pel call always returns the full
        // sum, even one above d->limit.
        if (full && s >= d->limit) return s;
    }
    return s;
}

namespace {

// The row count comes from the caller, not from d->rows. A result below d->limit is the exact sum;
// otherwise it may be partial and only shows that the limit was reached. With limit 100 and row
// sums 60 and 50, it returns 110 after two rows.
int sadLimitRows(const uint8_t* ref, const sadBlockDesc* d, int rows)
{
    int s = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* c = d->block + y * d->stride;
        const uint8_t* r = ref + y * d->stride;
        for (int x = 0; x < 16; ++x) s += std::abs(c[x] - r[x]);
        if (s >= d->limit) return s;
    }
    return s;
}

} // namespace

int sadLimit8Plain(const uint8_t* ref, const sadBlockDesc* d) { return sadLimitRows(ref, d, 8); }

int sadLimit16Plain(const uint8_t* ref, const sadBlockDesc* d) { return sadLimitRows(ref, d, 16); }

int sseHalfPelPlain(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows)
{
    int s = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 16; ++x) {
            const int e = cur[y * stride + x] - halfPelSample(ref + y * stride + x, stride, hx, hy);
            s += e * e;
        }
    return s;
}

namespace {

// Square selects squared or absolute error. Each reference is interpolated at its own half-pel
// offset first, then the two are averaged rounding up: samples 10 and 13 predict 12, and a current
// pixel of 9 adds 3, or 9 when squared.
template <bool Square>
int bidirPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x, int h2y,
               int rows)
{
    int s = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 16; ++x) {
            const int o = y * stride + x;
            const int p = (halfPelSample(r1 + o, stride, h1x, h1y) + halfPelSample(r2 + o, stride, h2x, h2y) + 1) >> 1;
            const int e = cur[o] - p;
            s += Square ? e * e : std::abs(e);
        }
    return s;
}

// Returns the error of the averaged prediction and stores those of each reference alone in s1 and
// s2, in one pass at integer positions. s1 and s2 are written unconditionally, so neither may be
// null.
int bidirFast(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1, int* s2,
              bool quarter)
{
    int a = 0, b = 0, c = 0;
    for (int y = 0; y < rows; ++y) {
        int from = 0, to = 16;
        if (quarter) {
            // Of every four rows, the left half of the first and the right half of the second are
            // measured: 16 pixels of 64.
            if ((y & 3) == 0)
                to = 8;
            else if ((y & 3) == 1)
                from = 8;
            else
                continue;
        }
        for (int x = from; x < to; ++x) {
            const int o = y * stride + x;
            a += std::abs(cur[o] - ((r1[o] + r2[o] + 1) >> 1));
            b += std::abs(cur[o] - r1[o]);
            c += std::abs(cur[o] - r2[o]);
        }
    }
    // Scales the sampled sums to the size of full ones, so they are estimates. The proportion is
    // exact only when rows is a multiple of 4.
    const int k = quarter ? 4 : 1;
    *s1 = k * b;
    *s2 = k * c;
    return k * a;
}

} // namespace

int sadBidirPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                  int h2y, int rows)
{
    return bidirPlain<false>(r1, r2, cur, stride, h1x, h1y, h2x, h2y, rows);
}

int sseBidirPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                  int h2y, int rows)
{
    return bidirPlain<true>(r1, r2, cur, stride, h1x, h1y, h2x, h2y, rows);
}

int sadBidirFastPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1, int* s2)
{
    return bidirFast(r1, r2, cur, stride, rows, s1, s2, false);
}

int sadBidirSubsampledPlain(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1,
                            int* s2)
{
    return bidirFast(r1, r2, cur, stride, rows, s1, s2, true);
}

// Results go in raster order, with the centre in out[4]. An offset of -1 steps back one whole
// sample and, since -1 & 1 is 1, interpolates forward from there; +1 interpolates from ref itself.
// So a border of one pixel around the block must be readable.
void halfPelNinePlain(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                      int out[9])
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Half-pel offset d: the sample between integer positions floor(d / 2) and the next.
            const uint8_t* p = ref + (dy < 0 ? -stride : 0) + (dx < 0 ? -1 : 0);
            int s = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < 16; ++x)
                    s += std::abs(block[y * blockStride + x] - halfPelSample(p + y * stride + x, stride, dx & 1, dy & 1));
            out[(dy + 1) * 3 + dx + 1] = s;
        }
}

// Same result order as halfPelNinePlain, but the offsets are whole pixels, step apart, so the
// reference must be readable step pixels beyond the block on each side.
void sadNinePlain(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9])
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const uint8_t* p = ref + dy * step * stride + dx * step;
            int s = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < 16; ++x) s += std::abs(block[y * blockStride + x] - p[y * stride + x]);
            out[(dy + 1) * 3 + dx + 1] = s;
        }
}

// Writes only the centre and its four direct neighbours, at the indices sadNinePlain uses; out[0],
// out[2], out[6] and out[8] keep their old values.
void sadCrossPlain(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                   int out[9])
{
    for (int i : {1, 3, 4, 5, 7}) {
        // Turns the index back into offsets: 5 gives row 5 / 3 - 1 = 0 and column 5 % 3 - 1 = 1,
        // one step to the right.
        const uint8_t* p = ref + (i / 3 - 1) * step * stride + (i % 3 - 1) * step;
        int s = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 16; ++x) s += std::abs(block[y * blockStride + x] - p[y * stride + x]);
        out[i] = s;
    }
}

// The candidates and the block share one stride. With n of zero nothing is written.
void sadListPlain(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows, int* out)
{
    for (int i = 0; i < n; ++i) {
        int s = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 16; ++x) s += std::abs(block[y * stride + x] - refs[i][y * stride + x]);
        out[i] = s;
    }
}

// The variable's mere presence, even with an empty value, turns the AVX2 forms off, and through
// matchAvx512Chosen the AVX-512 one.
bool matchAvx2Chosen() { return !std::getenv("VM_CPU_FEATURES") && avx2Usable(); }

bool avx512Usable()
{
    return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 && avx2Usable();
}

bool matchAvx512Chosen() { return matchAvx2Chosen() && avx512Usable(); }

// Fills the whole table with plain forms, then overwrites entries with faster ones, so each later
// step must come after the one it refines. The initializer is positional and must follow the field
// order of matchKernels.
void fillMatchKernels(matchKernels* t, int cls)
{
    // The plain class has no fast bidirectional entries; the searches then make three calls.
    *t = matchKernels{blockSumMapPlain, absDeviationPlain, sad16Plain,      halfPelPlanesPlain,
                      sad4Plain,        sadHalfPelPlain,   sadLimit8Plain,  sadLimit16Plain,
                      sadLimit8Plain,   sadLimit16Plain,   sseHalfPelPlain, sadBidirPlain,
                      sseBidirPlain,    nullptr,           nullptr,         halfPelNinePlain,
                      sadNinePlain,     sadCrossPlain,     sadListPlain,    nullptr};
    // Below this class the processor checks are not made at all, so the table stays wholly plain.
    if (cls >= kClassSse) {
        t->kBlockSumMap = blockSumMapSse2;
        t->kAbsDeviation16 = absDeviationSse2;
        t->kSad16 = sad16Sse2;
        t->kHalfPelPlanes = halfPelPlanesSse2;
        t->kSad4Positions = sad4Sse2;
        t->kSadHalfPel = sadHalfPelSse2;
        t->kSadFast8 = sadFastSse2;
        t->kSadFast16 = sadFastSse2;
        t->kSadLimit8 = sadLimit8Sse2;
        t->kSadLimit16 = sadLimit16Sse2;
        t->kSseHalfPel = sseHalfPelSse2;
        t->kSadBidir = sadBidirSse2;
        t->kSseBidir = sseBidirSse2;
        t->kSadBidirFast = sadBidirFastSse2;
        t->kSadBidirSubsampled = sadBidirSubsampledSse2;
        t->kHalfPelNine = halfPelNineSse2;
        t->kSadNine = sadNineSse2;
        t->kSadCross = sadCrossSse2;
        t->kSadList = sadListSse2;
        // Entries not named here, such as kSad16, kHalfPelPlanes and the fast bidirectional ones,
        // keep their SSE2 forms.
        if (matchAvx2Chosen()) {
            t->kSadList = sadListAvx2;
            t->kSadNine = sadNineAvx2;
            t->kSadCross = sadCrossAvx2;
            t->kSadLimit8 = sadLimit8Avx2;
            t->kSadLimit16 = sadLimit16Avx2;
            t->kHalfPelNine = halfPelNineAvx2;
            t->kSadHalfPel = sadHalfPelAvx2;
            t->kSseHalfPel = sseHalfPelAvx2;
            t->kSadBidir = sadBidirAvx2;
            t->kSseBidir = sseBidirAvx2;
            // This is the only step that sets kMbVariances; otherwise it stays null, and callers
            // must test it before use.
            t->kMbVariances = mbVariancesAvx2;
            t->kBlockSumMap = blockSumMapAvx2;
            t->kAbsDeviation16 = absDeviationAvx2;
        }
        // Has to follow the AVX2 step, which would otherwise overwrite this entry, as
        // matchAvx512Chosen implies matchAvx2Chosen.
        if (matchAvx512Chosen()) t->kHalfPelNine = halfPelNineAvx512;
    }
}

} // namespace videnc
