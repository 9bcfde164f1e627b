// SSE2 forms of the block-matching and activity kernels (byte SAD instruction,
// rounding byte averages with the exact four-neighbour correction).
#include "match.h"

#include "videnc_internal.h"

#include <emmintrin.h>

#include <cstring>

namespace videnc {

namespace {

// Compares 16-pixel-wide blocks against reference positions and reduces each comparison to a plain
// integer cost, with one further kernel that maps local block averages over a whole field. The
// comparison kernels share one path: load a row of each block, build a half-pel or two-reference
// prediction where asked, accumulate absolute or squared differences in a vector, and fold its
// lanes once the rows are done. Absolute differences collect as two sums, one for each eight-byte
// half, squared ones as four 32-bit lanes. No state is kept between calls. Rows are loaded as full
// 16-byte vectors, so pixels beside and below a block must be readable wherever an offset or
// half-pel position reaches them.
inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The upper half's sum is read as a 16-bit word, so it must stay below 65536: at most 32 rows of
// eight bytes (32 x 8 x 255 = 65280).
inline int total(__m128i s) { return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4); }

// Exact (a + b + c + d + 2) >> 2 from two rounding averages.
inline __m128i avg4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
    // Averaging averages rounds up twice and can end one too high. That happens when the two first
    // averages differ in their low bit and at least one pair had an odd sum. For 0, 1, 0, 0 the
    // averages are 1 and 0, their average is 1, the fix is 1, and the result is 0 = (1 + 2) >> 2.
    const __m128i fix = _mm_and_si128(
        _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(ab, cd), fix);
}

// hx and hy are flags for a half-pel shift right and down. A horizontal shift reads a 17th pixel
// and a vertical one the next row, so the last row of a block needs one more row below it.
inline __m128i halfPelRow(const uint8_t* p, intptr_t stride, int hx, int hy)
{
    if (hx && hy) return avg4(load(p), load(p + 1), load(p + stride), load(p + stride + 1));
    if (hx) return _mm_avg_epu8(load(p), load(p + 1));
    if (hy) return _mm_avg_epu8(load(p), load(p + stride));
    return load(p);
}

// Sum of squared differences of 16 bytes, in four 32-bit lanes.
inline __m128i squares(__m128i a, __m128i b)
{
    const __m128i z = _mm_setzero_si128();
    // Widening to 16 bits first keeps the sign of differences from -255 to 255.
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
    // The multiply-add squares and sums neighbouring pairs, so one row adds at most 4 x 255 x 255
    // = 260100 to a lane, and block totals stay far inside 32 bits.
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

inline int lanes(__m128i v)
{
    // 0x4E swaps the two 64-bit halves and 0xB1 then swaps neighbouring lanes, so lane 0 ends up
    // with the sum of all four.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

} // namespace

// Each map byte is the rounded mean of the 16 x 8 pixels whose top left corner is at that
// position. The map uses the field's stride, and only width - 15 positions in height - 7 rows are
// written; a field too small for one block leaves it untouched.
void blockSumMapSse2(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                     uint16_t* scratch)
{
    if (width < 16 || height < 8) return;
    // Vertical sums of eight rows per column (running), then the sixteen-column sums by
    // doubling: pairs, fours, eights, sixteens; all in 16 bits (at most 16 x 8 x 255).
    const int padded = (width + 47) & ~15;
    // Counted in 16-bit elements: three work rows and room for the output bytes. The padding
    // leaves at least 32 columns past width, which the widening reads in emit depend on.
    const size_t need = size_t(padded) * 3 + size_t(padded);
    uint16_t* own = nullptr;
    // A given scratch is taken to hold width * 10 + 16 elements, which is too few for the
    // narrowest fields: width 16 needs 4 x 48 = 192 but has 176, so a buffer is allocated. If that
    // fails the map is not written.
    if (!scratch || size_t(width) * 10 + 16 < need) {
        own = static_cast<uint16_t*>(enc->rc.malloc_fn(need * sizeof(uint16_t)));
        if (!own) return;
        scratch = own;
    }
    uint16_t* vsum = scratch;
    uint16_t* a = vsum + padded;
    uint16_t* b = a + padded;
    uint8_t* out8 = reinterpret_cast<uint8_t*>(b + padded);
    const int positions = width - 15, body = width & ~7;
    const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(63);
    // Only the first width columns are ever added to, so the padding stays zero for the whole
    // call.
    std::memset(vsum, 0, sizeof(uint16_t) * size_t(padded));
    auto addRow = [&](const uint8_t* row, bool sub) {
        int x = 0;
        for (; x < body; x += 8) {
            const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)), z);
            __m128i* v = reinterpret_cast<__m128i*>(vsum + x);
            _mm_storeu_si128(v, sub ? _mm_sub_epi16(_mm_loadu_si128(v), p) : _mm_add_epi16(_mm_loadu_si128(v), p));
        }
        // The columns left over from groups of eight are done singly, so no field pixel past width
        // is read.
        for (; x < width; ++x) vsum[x] = uint16_t(sub ? vsum[x] - row[x] : vsum[x] + row[x]);
    };
    // Adds the row to itself shifted, doubling the number of columns each entry covers. Input and
    // output must be different rows, because later vectors still read input that an in-place store
    // would have changed.
    auto step = [&](const uint16_t* in, uint16_t* o, int shift, int count) {
        for (int x = 0; x < count; x += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x),
                             _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + shift))));
    };
    auto emit = [&](uint8_t* o) {
        // Columns past the last position read the zero padding and are not written.
        const int n = (positions + 15) & ~15;
        // Each pass makes eight more entries than the next one writes, since the next also reads
        // up to shift entries further on. The two rows swap roles, and the final sums land in b.
        step(vsum, a, 1, n + 24);
        step(a, b, 2, n + 16);
        step(b, a, 4, n + 8);
        step(a, b, 8, n);
        for (int x = 0; x < n; x += 16) {
            // Adding 63 before the division by 128 rounds an exact half down: a sum of 64 gives 0
            // and 65 gives 1. The largest sum, 32640, gives 255, so the packing never clips.
            const __m128i lo = _mm_srli_epi16(
                _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)), round), 7);
            const __m128i hi = _mm_srli_epi16(
                _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x + 8)), round), 7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out8 + x), _mm_packus_epi16(lo, hi));
        }
        // Vectors are stored to the work row first because n can exceed the number of positions;
        // copying just those keeps the rest of the map line intact.
        std::memcpy(o, out8, size_t(positions));
    };
    for (int r = 0; r < 8; ++r) addRow(field + size_t(r) * stride, false);
    emit(map);
    // Moves the eight-row window down one row by adding the row that enters and subtracting the
    // one that leaves, so the cost per map row does not depend on the window height.
    for (int y = 1; y + 8 <= height; ++y) {
        addRow(field + size_t(y + 7) * stride, false);
        addRow(field + size_t(y - 1) * stride, true);
        emit(map + size_t(y) * stride);
    }
    if (own) enc->rc.free_fn(own);
}

// Gives the largest and the summed absolute difference of 16-pixel rows from one value, which must
// fit a byte. Zero rows give 0 for both.
void absDeviationSse2(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum)
{
    const __m128i v = _mm_set1_epi8(char(value));
    __m128i m = _mm_setzero_si128(), s = _mm_setzero_si128();
    for (int y = 0; y < rows; ++y) {
        const __m128i p = load(pix + y * stride);
        // One of the two saturating differences is always zero, so OR-ing them gives the absolute
        // difference in unsigned bytes.
        const __m128i d = _mm_or_si128(_mm_subs_epu8(p, v), _mm_subs_epu8(v, p));
        m = _mm_max_epu8(m, d);
        s = _mm_add_epi64(s, _mm_sad_epu8(p, v));
    }
    // Folds the maximum onto itself by halves until byte 0 holds the largest of all 16.
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    *largest = _mm_cvtsi128_si32(m) & 0xFF;
    *sum = total(s);
}

// The block is a packed copy, 16 bytes a row and 16-byte aligned as the aligned load demands;
// d->stride applies to ref alone.
int sad16Sse2(const uint8_t* ref, const sadBlockDesc* d)
{
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < d->rows; ++y)
        s = _mm_add_epi64(s, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(d->block + 16 * y)),
                                          load(ref + y * d->stride)));
    return total(s);
}

// Fills four planes, kHalfPelPlaneBytes apart with 32-byte lines: whole-pel, half right, half
// down, and both. Each gets n + 1 rows of 17 pixels, so a block at any of the neighbouring
// half-pel positions can be read from them. ref must be readable for n + 2 rows of 18 pixels.
void halfPelPlanesSse2(const uint8_t* ref, int stride, uint8_t* planes, int n)
{
    for (int y = 0; y <= n; ++y) {
        const uint8_t* s = ref + y * stride;
        const uint8_t* t = s + stride;
        const __m128i a = load(s), b = load(s + 1), c = load(t), e = load(t + 1);
        uint8_t* p = planes + y * 32;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kHalfPelPlaneBytes), _mm_avg_epu8(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * kHalfPelPlaneBytes), _mm_avg_epu8(a, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * kHalfPelPlaneBytes), avg4(a, b, c, e));
        // The 17th column lies outside the vectors and is computed singly, with the same rounding
        // as the vector averages.
        p[16] = s[16];
        p[kHalfPelPlaneBytes + 16] = uint8_t((s[16] + s[17] + 1) >> 1);
        p[2 * kHalfPelPlaneBytes + 16] = uint8_t((s[16] + t[16] + 1) >> 1);
        p[3 * kHalfPelPlaneBytes + 16] = uint8_t((s[16] + s[17] + t[16] + t[17] + 2) >> 2);
    }
}

// Measures four whole-pel positions in one pass: ref, one right, one down, and both. It reads one
// column and one row beyond the block at ref; the current block is packed and aligned as in
// sad16Sse2.
void sad4Sse2(const uint8_t* ref, const sadBlockDesc* d, int out[4])
{
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    const intptr_t st = d->stride;
    for (int y = 0; y < d->rows; ++y) {
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(d->block + 16 * y));
        const uint8_t* r = ref + y * st;
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(c, load(r)));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(c, load(r + 1)));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(c, load(r + st)));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(c, load(r + st + 1)));
    }
    out[0] = total(s0);
    out[1] = total(s1);
    out[2] = total(s2);
    out[3] = total(s3);
}

// Here the current block lies in a plane with the same stride as ref, not in a packed copy.
int sadHalfPelSse2(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d)
{
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < d->rows; ++y)
        s = _mm_add_epi64(
            s, _mm_sad_epu8(load(d->block + y * d->stride), halfPelRow(ref + y * d->stride, d->stride, hx, hy)));
    return total(s);
}

int sadFastSse2(const uint8_t* ref, const sadBlockDesc* d)
{
    // Of every four rows the left half of the first and the right half of the second.
    const __m128i left = _mm_set_epi32(0, 0, -1, -1), right = _mm_set_epi32(-1, -1, 0, 0);
    // The sum covers a quarter of the pixels, so the limit is divided by four, rounding up. For a
    // limit of 1001 this is 251, and 4 x 251 = 1004 is the first scaled cost to reach it.
    const int limit = int((d->limit + 3) >> 2);
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < d->rows; y += 4) {
        const uint8_t* c = d->block + y * d->stride;
        const uint8_t* r = ref + y * d->stride;
        s = _mm_add_epi64(s, _mm_sad_epu8(_mm_and_si128(load(c), left), _mm_and_si128(load(r), left)));
        s = _mm_add_epi64(
            s, _mm_sad_epu8(_mm_and_si128(load(c + d->stride), right), _mm_and_si128(load(r + d->stride), right)));
        // Tested after every second group of four rows, as folding the sum costs time too. In a
        // 16-row block the test after y = 4 can save the second half.
        if ((y & 7) == 4 && total(s) >= limit) break;
    }
    return 4 * total(s);
}

// Stops where the rows so far reach the limit (the caller uses only values below it).
int sadLimit8Sse2(const uint8_t* ref, const sadBlockDesc* d)
{
    const uint8_t* c = d->block;
    const intptr_t st = d->stride;
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < 4; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load(c + y * st), load(ref + y * st)));
    // Row sums only grow, so a partial sum at the limit already proves the full one is no lower.
    // The value returned is then a lower bound, not the block's SAD.
    if (total(s) >= d->limit) return total(s);
    for (int y = 4; y < 8; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load(c + y * st), load(ref + y * st)));
    return total(s);
}

// Works as sadLimit8Sse2 does but on 16 rows, with exits after rows 6 and 11. The row count is
// fixed and d->rows is not read.
int sadLimit16Sse2(const uint8_t* ref, const sadBlockDesc* d)
{
    const uint8_t* c = d->block;
    const intptr_t st = d->stride;
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < 6; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load(c + y * st), load(ref + y * st)));
    if (total(s) >= d->limit) return total(s);
    for (int y = 6; y < 11; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load(c + y * st), load(ref + y * st)));
    if (total(s) >= d->limit) return total(s);
    for (int y = 11; y < 16; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load(c + y * st), load(ref + y * st)));
    return total(s);
}

// Squared-error counterpart of sadHalfPelSse2; the sums are 32-bit, hence lanes rather than total
// at the end.
int sseHalfPelSse2(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows)
{
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < rows; ++y)
        s = _mm_add_epi32(s, squares(load(cur + y * stride), halfPelRow(ref + y * stride, stride, hx, hy)));
    return lanes(s);
}

int sadBidirSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows)
{
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < rows; ++y) {
        // Each reference is interpolated and rounded at its own half-pel position first, and the
        // two results are then averaged rounding up, so 10 and 13 predict 12.
        const __m128i p =
            _mm_avg_epu8(halfPelRow(r1 + y * stride, stride, h1x, h1y), halfPelRow(r2 + y * stride, stride, h2x, h2y));
        s = _mm_add_epi64(s, _mm_sad_epu8(load(cur + y * stride), p));
    }
    return total(s);
}

int sseBidirSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows)
{
    __m128i s = _mm_setzero_si128();
    for (int y = 0; y < rows; ++y) {
        // The same prediction as in sadBidirSse2, so both measures judge identical pixels.
        const __m128i p =
            _mm_avg_epu8(halfPelRow(r1 + y * stride, stride, h1x, h1y), halfPelRow(r2 + y * stride, stride, h2x, h2y));
        s = _mm_add_epi32(s, squares(load(cur + y * stride), p));
    }
    return lanes(s);
}

// Costs of the 3 x 3 grid of positions spaced step pixels and rows apart, stored row by row with
// the centre in out[4]. ref needs step readable pixels and rows on every side of the block.
void sadNineSse2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                 int out[9])
{
    const intptr_t up = -intptr_t(step) * stride, down = intptr_t(step) * stride;
    __m128i acc[9];
    for (__m128i& a : acc) a = _mm_setzero_si128();
    for (int y = 0; y < rows; ++y) {
        const __m128i c = load(block + y * blockStride);
        const uint8_t* p = ref + y * stride;
        const uint8_t* const line[3] = {p + up, p, p + down};
        for (int r = 0; r < 3; ++r) {
            acc[3 * r] = _mm_add_epi64(acc[3 * r], _mm_sad_epu8(c, load(line[r] - step)));
            acc[3 * r + 1] = _mm_add_epi64(acc[3 * r + 1], _mm_sad_epu8(c, load(line[r])));
            acc[3 * r + 2] = _mm_add_epi64(acc[3 * r + 2], _mm_sad_epu8(c, load(line[r] + step)));
        }
    }
    for (int i = 0; i < 9; ++i) out[i] = total(acc[i]);
}

// Measures unrelated candidate positions one after another; the candidates and the block share one
// stride. With n zero nothing is written.
void sadListSse2(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows, int* out)
{
    for (int i = 0; i < n; ++i) {
        __m128i s = _mm_setzero_si128();
        for (int y = 0; y < rows; ++y) s = _mm_add_epi64(s, _mm_sad_epu8(load(block + y * stride), load(refs[i] + y * stride)));
        out[i] = total(s);
    }
}

void sadCrossSse2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9])
{
    const intptr_t up = -intptr_t(step) * stride, down = intptr_t(step) * stride;
    __m128i n = _mm_setzero_si128(), w = n, m = n, e = n, s = n;
    for (int y = 0; y < rows; ++y) {
        const __m128i c = load(block + y * blockStride);
        const uint8_t* p = ref + y * stride;
        n = _mm_add_epi64(n, _mm_sad_epu8(c, load(p + up)));
        w = _mm_add_epi64(w, _mm_sad_epu8(c, load(p - step)));
        m = _mm_add_epi64(m, _mm_sad_epu8(c, load(p)));
        e = _mm_add_epi64(e, _mm_sad_epu8(c, load(p + step)));
        s = _mm_add_epi64(s, _mm_sad_epu8(c, load(p + down)));
    }
    // The indices are those of sadNineSse2's grid. The corners 0, 2, 6 and 8 are left as the
    // caller had them.
    out[1] = total(n);
    out[3] = total(w);
    out[4] = total(m);
    out[5] = total(e);
    out[7] = total(s);
}

// The half-pel refinement's nine SADs in one pass.
void halfPelNineSse2(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                     int out[9])
{
    // Per row of ref: the horizontal averages and the xors of the pairs left and right
    // of each pixel; the diagonals of two rows are avg4 from those (its exact fix).
    // Four SADs share an accumulator, one a 16-bit word (at most 16 x 8 x 255).
    const __m128i one = _mm_set1_epi8(1);
    struct Row {
        __m128i c, hl, hr, xl, xr;
    };
    auto row = [](const uint8_t* p) {
        const __m128i l = load(p - 1), c = load(p), r = load(p + 1);
        return Row{c, _mm_avg_epu8(l, c), _mm_avg_epu8(c, r), _mm_xor_si128(l, c), _mm_xor_si128(c, r)};
    };
    // The same correction as avg4, but from averages and xors already made, so the two rows' work
    // is shared by the diagonals above and below them.
    auto diag = [&](__m128i ha, __m128i xa, __m128i hb, __m128i xb) {
        const __m128i fix = _mm_and_si128(_mm_and_si128(_mm_or_si128(xa, xb), _mm_xor_si128(ha, hb)), one);
        return _mm_sub_epi8(_mm_avg_epu8(ha, hb), fix);
    };
    // ref is the whole-pel centre. With the half-pels around it, the pass reads from one row above
    // to one below the block and one pixel to either side.
    Row a = row(ref - stride), b = row(ref);
    __m128i dl = diag(a.hl, a.xl, b.hl, b.xl), dr = diag(a.hr, a.xr, b.hr, b.xr), v = _mm_avg_epu8(a.c, b.c);
    __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0;
    for (int y = 0; y < rows; ++y) {
        const __m128i c = load(block + y * blockStride);
        const Row n = row(ref + (y + 1) * stride);
        const __m128i dln = diag(b.hl, b.xl, n.hl, n.xl), drn = diag(b.hr, b.xr, n.hr, n.xr);
        const __m128i vn = _mm_avg_epu8(b.c, n.c);
        // Words 0 to 3 take the upper left, upper, upper right and left positions, the order of
        // out[0] to out[3]. One row adds at most 2040 to a word, so with up to 16 rows no carry
        // reaches the next word.
        acc0 = _mm_add_epi64(acc0, _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(c, dl), _mm_slli_epi64(_mm_sad_epu8(c, v), 16)),
                                                 _mm_add_epi64(_mm_slli_epi64(_mm_sad_epu8(c, dr), 32),
                                                               _mm_slli_epi64(_mm_sad_epu8(c, b.hl), 48))));
        // Continues the order with the centre, right, lower left and lower positions; the lower
        // right one has acc2 to itself.
        acc1 = _mm_add_epi64(acc1, _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(c, b.c), _mm_slli_epi64(_mm_sad_epu8(c, b.hr), 16)),
                                                 _mm_add_epi64(_mm_slli_epi64(_mm_sad_epu8(c, dln), 32),
                                                               _mm_slli_epi64(_mm_sad_epu8(c, vn), 48))));
        acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(c, drn));
        // The half-pel row below this line is the one above the next, so it is carried over and
        // each new line needs only one more row of ref.
        b = n;
        dl = dln;
        dr = drn;
        v = vn;
    }
    // Words of the two halves added: the totals of the four SADs of an accumulator.
    auto words = [](__m128i s, int* o) {
        // Both halves together reach at most 65280 for 16 rows, which still fits the unsigned
        // word; more rows could wrap.
        const __m128i t = _mm_add_epi16(s, _mm_srli_si128(s, 8));
        for (int i = 0; i < 4; ++i) o[i] = (_mm_cvtsi128_si32(_mm_srli_epi64(t, 16 * i)) & 0xFFFF);
    };
    words(acc0, out);
    words(acc1, out + 4);
    out[8] = total(acc2);
}


namespace {

// Measures both single references and their average in one pass over the rows, all at whole-pel
// positions. The return value is the averaged cost, while s1 and s2 receive those of r1 and r2
// alone.
int bidirFastSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1, int* s2,
                  bool quarter)
{
    const __m128i all = _mm_set1_epi8(-1);
    const __m128i left = _mm_set_epi32(0, 0, -1, -1), right = _mm_set_epi32(-1, -1, 0, 0);
    __m128i a = _mm_setzero_si128(), b = a, c = a;
    for (int y = 0; y < rows; ++y) {
        __m128i m = all;
        if (quarter) {
            // Of every four rows the last two are skipped; the first gives its left half and the
            // second its right, which is 16 of 64 pixels.
            if ((y & 3) > 1) continue;
            m = (y & 3) == 0 ? left : right;
        }
        // Masked bytes are zero in the block and in both references, and so in their average, so
        // they add nothing to any of the sums.
        const __m128i x = _mm_and_si128(load(cur + y * stride), m);
        const __m128i p = _mm_and_si128(load(r1 + y * stride), m), q = _mm_and_si128(load(r2 + y * stride), m);
        a = _mm_add_epi64(a, _mm_sad_epu8(x, _mm_avg_epu8(p, q)));
        b = _mm_add_epi64(b, _mm_sad_epu8(x, p));
        c = _mm_add_epi64(c, _mm_sad_epu8(x, q));
    }
    // Scales the quarter sample back to the size of a full SAD, so a sampled sum of 300 is
    // returned as 1200.
    const int k = quarter ? 4 : 1;
    *s1 = k * total(b);
    *s2 = k * total(c);
    return k * total(a);
}

} // namespace

// Uses every pixel, so the three costs are exact.
int sadBidirFastSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1, int* s2)
{
    return bidirFastSse2(r1, r2, cur, stride, rows, s1, s2, false);
}

// Uses a quarter of the pixels, so the three costs are estimates and multiples of four.
int sadBidirSubsampledSse2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows, int* s1,
                           int* s2)
{
    return bidirFastSse2(r1, r2, cur, stride, rows, s1, s2, true);
}

} // namespace videnc
