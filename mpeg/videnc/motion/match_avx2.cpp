// AVX2 forms of the matching and activity kernels: the limited SADs, the nine integer and
// the nine half-pel positions, the half-pel and bidirectional SADs and squares, the absolute
// deviation and the block-sum map, two rows a 256-bit step. Chosen at run time only on
// processors with AVX2 and with no forced feature word; only intrinsics, functions of
// this file and the internal ones of matchrows.h are used here, so no AVX2 code leaks into
// shared inline functions (the empty asm statements only steer the compiler's use of
// registers).
#include "match.h"
#include "matchrows.h"

#include "videnc_internal.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace videnc {

namespace {

template <int Rows>
int sadLimitRowsAvx2(const uint8_t* ref, const sadBlockDesc* d)
{
    const uint8_t* c = d->block;
    const intptr_t st = d->stride, st2 = 2 * st;
    __m256i s = _mm256_setzero_si256();
    // 16 rows stop where the rows so far reach the limit (the caller uses only values below
    // it); 8 rows are summed whole, a check costing about what it would save.
    constexpr int first = Rows == 16 ? 3 : 4, second = Rows == 16 ? 6 : 4;
    int y = 0;
    for (; y < first; ++y) s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(c + y * st2, st), rows2(ref + y * st2, st)));
    if (Rows == 8) return total256(s);
    if (total256(s) >= d->limit) return total256(s);
    for (; y < second; ++y) s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(c + y * st2, st), rows2(ref + y * st2, st)));
    if (total256(s) >= d->limit) return total256(s);
    for (; y < Rows / 2; ++y)
        s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(c + y * st2, st), rows2(ref + y * st2, st)));
    return total256(s);
}

} // namespace

int sadLimit8Avx2(const uint8_t* ref, const sadBlockDesc* d) { return sadLimitRowsAvx2<8>(ref, d); }

int sadLimit16Avx2(const uint8_t* ref, const sadBlockDesc* d) { return sadLimitRowsAvx2<16>(ref, d); }

namespace {

// Hides how the line step's multiples were made, so that the compiler reads each row at its
// own multiple instead of stepping one pointer from row to row.
inline void opaque(intptr_t& a, intptr_t& b, intptr_t& c, intptr_t& d) { asm("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d)); }

// 8 rows: the block's rows in eight 128-bit registers, each position's rows read straight
// into the SADs at the line step's multiples (1, 3, 5 and 7 lines in registers, so that no
// address is worked out row by row). The two halves of a row's sum stay apart until the end.
struct SadList8 {
    intptr_t s1, s3, s5, s7;
    __m128i c0, c1, c2, c3, c4, c5, c6, c7;
    SadList8(const uint8_t* b, intptr_t st) : s1(st), s3(3 * st), s5(5 * st), s7(7 * st)
    {
        opaque(s1, s3, s5, s7);
        c0 = load(b);
        c1 = load(b + s1);
        c2 = load(b + 2 * s1);
        c3 = load(b + s3);
        c4 = load(b + 4 * s1);
        c5 = load(b + s5);
        c6 = load(b + 2 * s3);
        c7 = load(b + s7);
    }
    __m128i operator()(const uint8_t* r) const
    {
        // One chain of sums, each SAD added as it is taken (the empty statements keep the
        // compiler from regrouping the sums and holding all eight SADs at once).
        __m128i s = _mm_sad_epu8(c0, load(r));
        auto add = [&s](__m128i v) {
            s = _mm_add_epi64(s, v);
            asm("" : "+x"(s));
        };
        add(_mm_sad_epu8(c1, load(r + s1)));
        add(_mm_sad_epu8(c2, load(r + 2 * s1)));
        add(_mm_sad_epu8(c3, load(r + s3)));
        add(_mm_sad_epu8(c4, load(r + 4 * s1)));
        add(_mm_sad_epu8(c5, load(r + s5)));
        add(_mm_sad_epu8(c6, load(r + 2 * s3)));
        add(_mm_sad_epu8(c7, load(r + s7)));
        return s;
    }
};

// 16 rows: rows y and y + 8 in the two lanes of eight 256-bit registers, each position read
// from its first row and its ninth at the same multiples.
struct SadList16 {
    intptr_t s1, s3, s5, s7;
    __m256i c0, c1, c2, c3, c4, c5, c6, c7;
    static __m256i two(const uint8_t* p, const uint8_t* q)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load(p)), load(q), 1);
    }
    SadList16(const uint8_t* b, intptr_t st) : s1(st), s3(3 * st), s5(5 * st), s7(7 * st)
    {
        opaque(s1, s3, s5, s7);
        const uint8_t* h = b + 8 * st;
        c0 = two(b, h);
        c1 = two(b + s1, h + s1);
        c2 = two(b + 2 * s1, h + 2 * s1);
        c3 = two(b + s3, h + s3);
        c4 = two(b + 4 * s1, h + 4 * s1);
        c5 = two(b + s5, h + s5);
        c6 = two(b + 2 * s3, h + 2 * s3);
        c7 = two(b + s7, h + s7);
    }
    // The four quarter sums of a position, each below 2^14; one chain, as in SadList8.
    __m256i operator()(const uint8_t* r) const
    {
        const uint8_t* h = r + 8 * s1;
        __m256i s = _mm256_sad_epu8(c0, two(r, h));
        auto add = [&s](__m256i v) {
            s = _mm256_add_epi64(s, v);
            asm("" : "+x"(s));
        };
        add(_mm256_sad_epu8(c1, two(r + s1, h + s1)));
        add(_mm256_sad_epu8(c2, two(r + 2 * s1, h + 2 * s1)));
        add(_mm256_sad_epu8(c3, two(r + s3, h + s3)));
        add(_mm256_sad_epu8(c4, two(r + 4 * s1, h + 4 * s1)));
        add(_mm256_sad_epu8(c5, two(r + s5, h + s5)));
        add(_mm256_sad_epu8(c6, two(r + 2 * s3, h + 2 * s3)));
        add(_mm256_sad_epu8(c7, two(r + s7, h + s7)));
        return s;
    }
};

// Two positions' sums (each total below 2^16) in one vector: their halves side by side.
inline __m128i pairOf(__m128i a, __m128i b) { return _mm_add_epi64(a, _mm_slli_epi64(b, 32)); }
inline __m128i pairOf(__m256i a, __m256i b)
{
    const __m256i u = _mm256_add_epi64(a, _mm256_slli_epi64(b, 32));
    return _mm_add_epi64(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
}
inline int totalOf(__m128i s) { return total(s); }
inline int totalOf(__m256i s) { return total256(s); }

// Two positions at a time (more would not fit the registers beside the block's rows), then one.
template <typename Rows>
void sadListRowsAvx2(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int* out)
{
    const Rows sad(block, stride);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i u = pairOf(sad(refs[i]), sad(refs[i + 1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(u, _mm_unpackhi_epi64(u, u)));
    }
    if (i < n) out[i] = totalOf(sad(refs[i]));
}

} // namespace

void sadListAvx2(const uint8_t* const* refs, int n, const uint8_t* block, intptr_t stride, int rows, int* out)
{
    if (rows == 8)
        sadListRowsAvx2<SadList8>(refs, n, block, stride, out);
    else
        sadListRowsAvx2<SadList16>(refs, n, block, stride, out);
}

void sadNineAvx2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                 int out[9])
{
    // Two rows a step, one in each lane.
    const intptr_t up = -intptr_t(step) * stride, down = intptr_t(step) * stride;
    __m256i acc[9];
    for (__m256i& a : acc) a = _mm256_setzero_si256();
    for (int y = 0; y < rows; y += 2) {
        const __m256i c = rows2(block + y * blockStride, blockStride);
        const uint8_t* p = ref + y * stride;
        const uint8_t* const line[3] = {p + up, p, p + down};
        for (int r = 0; r < 3; ++r) {
            acc[3 * r] = _mm256_add_epi64(acc[3 * r], _mm256_sad_epu8(c, rows2(line[r] - step, stride)));
            acc[3 * r + 1] = _mm256_add_epi64(acc[3 * r + 1], _mm256_sad_epu8(c, rows2(line[r], stride)));
            acc[3 * r + 2] = _mm256_add_epi64(acc[3 * r + 2], _mm256_sad_epu8(c, rows2(line[r] + step, stride)));
        }
    }
    for (int i = 0; i < 9; ++i) out[i] = total256(acc[i]);
}

void sadCrossAvx2(const uint8_t* ref, intptr_t stride, int step, const uint8_t* block, intptr_t blockStride, int rows,
                  int out[9])
{
    const intptr_t up = -intptr_t(step) * stride, down = intptr_t(step) * stride;
    __m256i n = _mm256_setzero_si256(), w = n, m = n, e = n, s = n;
    for (int y = 0; y < rows; y += 2) {
        const __m256i c = rows2(block + y * blockStride, blockStride);
        const uint8_t* p = ref + y * stride;
        n = _mm256_add_epi64(n, _mm256_sad_epu8(c, rows2(p + up, stride)));
        w = _mm256_add_epi64(w, _mm256_sad_epu8(c, rows2(p - step, stride)));
        m = _mm256_add_epi64(m, _mm256_sad_epu8(c, rows2(p, stride)));
        e = _mm256_add_epi64(e, _mm256_sad_epu8(c, rows2(p + step, stride)));
        s = _mm256_add_epi64(s, _mm256_sad_epu8(c, rows2(p + down, stride)));
    }
    out[1] = total256(n);
    out[3] = total256(w);
    out[4] = total256(m);
    out[5] = total256(e);
    out[7] = total256(s);
}

void halfPelNineAvx2(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                     int out[9])
{
    // The SSE2 form's arithmetic on the two halves of the block at once: row y of the
    // upper half in the low lane, row y + rows / 2 in the high one, so that each row's
    // averages and diagonals serve the row below it as in the SSE2 form. Per ref row the
    // horizontal averages and the xors of the pairs left and right of each pixel; the
    // diagonals avg4 from two rows (its exact fix). Four SADs share an accumulator, packed
    // into its 16-bit words (each part at most 8 x 8 x 255, and the two lanes' sum below 2^15).
    const intptr_t half = intptr_t(rows / 2) * stride, blockHalf = intptr_t(rows / 2) * blockStride;
    const __m256i one = _mm256_set1_epi8(1);
    using Row = HalfPelRow;
    auto row = [half](const uint8_t* p) { return halfPelRow(p, half); };
    auto diag = [&](__m256i ha, __m256i xa, __m256i hb, __m256i xb) {
        const __m256i fix = _mm256_and_si256(_mm256_and_si256(_mm256_or_si256(xa, xb), _mm256_xor_si256(ha, hb)), one);
        return _mm256_sub_epi8(_mm256_avg_epu8(ha, hb), fix);
    };
    auto sad = [](__m256i a, __m256i b) { return _mm256_sad_epu8(a, b); };
    // Four SADs' quadword parts (each below 2^16) as the words p0 p0' p1 p1' p2 p2' p3 p3' of a lane.
    auto four = [](__m256i p0, __m256i p1, __m256i p2, __m256i p3) {
        return _mm256_packus_epi32(_mm256_packus_epi32(p0, p1), _mm256_packus_epi32(p2, p3));
    };
    const Row a = row(ref - stride);
    Row b = row(ref);
    __m256i dl = diag(a.hl, a.xl, b.hl, b.xl), dr = diag(a.hr, a.xr, b.hr, b.xr), v = _mm256_avg_epu8(a.c, b.c);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0;
    for (int y = 0; y < rows / 2; ++y) {
        const __m256i c = rows2(block + y * blockStride, blockHalf);
        const Row n = row(ref + (y + 1) * stride);
        const __m256i dln = diag(b.hl, b.xl, n.hl, n.xl), drn = diag(b.hr, b.xr, n.hr, n.xr);
        const __m256i vn = _mm256_avg_epu8(b.c, n.c);
        acc0 = _mm256_add_epi16(acc0, four(sad(c, dl), sad(c, v), sad(c, dr), sad(c, b.hl)));
        acc1 = _mm256_add_epi16(acc1, four(sad(c, b.c), sad(c, b.hr), sad(c, dln), sad(c, vn)));
        acc2 = _mm256_add_epi64(acc2, sad(c, drn));
        b = n;
        dl = dln;
        dr = drn;
        v = vn;
    }
    // The lanes' words added, then each pair: the totals of the four SADs of an accumulator.
    auto words = [](__m256i s, int* o) {
        const __m128i t = _mm_add_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_madd_epi16(t, _mm_set1_epi16(1)));
    };
    words(acc0, out);
    words(acc1, out + 4);
    out[8] = total256(acc2);
}

namespace {

// The half-pel prediction of one reference, two rows a step: row y of the upper half of
// the block in the low lane, row y + rows / 2 in the high one. H = hx + 2 * hy; the
// vertical forms keep the row below for the next step, as the rows of a lane follow.
template <int H>
struct HalfPelRows;

template <>
struct HalfPelRows<0> {
    const uint8_t* p;
    intptr_t stride, half;
    HalfPelRows(const uint8_t* ref, intptr_t st, intptr_t h) : p(ref), stride(st), half(h) {}
    __m256i next()
    {
        const __m256i v = rows2(p, half);
        p += stride;
        return v;
    }
};

template <>
struct HalfPelRows<1> {
    const uint8_t* p;
    intptr_t stride, half;
    HalfPelRows(const uint8_t* ref, intptr_t st, intptr_t h) : p(ref), stride(st), half(h) {}
    __m256i next()
    {
        const __m256i v = _mm256_avg_epu8(rows2(p, half), rows2(p + 1, half));
        p += stride;
        return v;
    }
};

template <>
struct HalfPelRows<2> {
    const uint8_t* p;
    intptr_t stride, half;
    __m256i above;
    HalfPelRows(const uint8_t* ref, intptr_t st, intptr_t h) : p(ref), stride(st), half(h), above(rows2(ref, h)) {}
    __m256i next()
    {
        p += stride;
        const __m256i below = rows2(p, half), v = _mm256_avg_epu8(above, below);
        above = below;
        return v;
    }
};

// The diagonal: avg4 from the horizontal averages of two rows and the xors of their pairs.
template <>
struct HalfPelRows<3> {
    const uint8_t* p;
    intptr_t stride, half;
    __m256i h, x;
    HalfPelRows(const uint8_t* ref, intptr_t st, intptr_t hf) : p(ref), stride(st), half(hf)
    {
        const __m256i a = rows2(p, half), b = rows2(p + 1, half);
        h = _mm256_avg_epu8(a, b);
        x = _mm256_xor_si256(a, b);
    }
    __m256i next()
    {
        p += stride;
        const __m256i a = rows2(p, half), b = rows2(p + 1, half);
        const __m256i hn = _mm256_avg_epu8(a, b), xn = _mm256_xor_si256(a, b);
        const __m256i fix = _mm256_and_si256(_mm256_and_si256(_mm256_or_si256(x, xn), _mm256_xor_si256(h, hn)),
                                             _mm256_set1_epi8(1));
        const __m256i v = _mm256_sub_epi8(_mm256_avg_epu8(h, hn), fix);
        h = hn;
        x = xn;
        return v;
    }
};

// Squared differences of 32 bytes in eight 32-bit lanes: the differences as words from the
// byte pairs (a, b) times (1, -1).
inline __m256i squares(__m256i a, __m256i b)
{
    const __m256i pm = _mm256_set1_epi16(short(0xFF01));
    const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), pm);
    const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), pm);
    return _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
}

inline int lanes256(__m256i v)
{
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
    return _mm_cvtsi128_si32(t);
}

template <int H>
int sseHalfPelRowsAvx2(const uint8_t* ref, const uint8_t* cur, int stride, int rows)
{
    const intptr_t half = intptr_t(rows / 2) * stride;
    HalfPelRows<H> pred(ref, stride, half);
    __m256i s = _mm256_setzero_si256();
    for (int y = 0; y < rows / 2; ++y) s = _mm256_add_epi32(s, squares(rows2(cur + y * stride, half), pred.next()));
    return lanes256(s);
}

template <int H>
int sadHalfPelRowsAvx2(const uint8_t* ref, const sadBlockDesc* d)
{
    const intptr_t half = (d->rows / 2) * d->stride;
    HalfPelRows<H> pred(ref, d->stride, half);
    __m256i s = _mm256_setzero_si256();
    for (int y = 0; y < d->rows / 2; ++y)
        s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(d->block + y * d->stride, half), pred.next()));
    return total256(s);
}

// The rounded average of the two predictions against the block; sums of squares or of
// absolute differences.
template <int H1, int H2, bool Square>
int bidirRowsAvx2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int rows)
{
    const intptr_t half = intptr_t(rows / 2) * stride;
    HalfPelRows<H1> p1(r1, stride, half);
    HalfPelRows<H2> p2(r2, stride, half);
    __m256i s = _mm256_setzero_si256();
    for (int y = 0; y < rows / 2; ++y) {
        const __m256i c = rows2(cur + y * stride, half), p = _mm256_avg_epu8(p1.next(), p2.next());
        s = Square ? _mm256_add_epi32(s, squares(c, p)) : _mm256_add_epi64(s, _mm256_sad_epu8(c, p));
    }
    return Square ? lanes256(s) : total256(s);
}

using SseRowsFn = int (*)(const uint8_t*, const uint8_t*, int, int);
using SadRowsFn = int (*)(const uint8_t*, const sadBlockDesc*);
using BidirRowsFn = int (*)(const uint8_t*, const uint8_t*, const uint8_t*, int, int);

// The forms of each pair of half-pel offsets, [hx + 2 * hy of r1][that of r2].
template <bool Square, int H1>
constexpr std::array<BidirRowsFn, 4> bidirRow()
{
    return {bidirRowsAvx2<H1, 0, Square>, bidirRowsAvx2<H1, 1, Square>, bidirRowsAvx2<H1, 2, Square>,
            bidirRowsAvx2<H1, 3, Square>};
}

template <bool Square>
constexpr std::array<std::array<BidirRowsFn, 4>, 4> bidirTable()
{
    return {bidirRow<Square, 0>(), bidirRow<Square, 1>(), bidirRow<Square, 2>(), bidirRow<Square, 3>()};
}

constexpr SseRowsFn kSseRows[4] = {sseHalfPelRowsAvx2<0>, sseHalfPelRowsAvx2<1>, sseHalfPelRowsAvx2<2>,
                                   sseHalfPelRowsAvx2<3>};
constexpr SadRowsFn kSadRows[4] = {sadHalfPelRowsAvx2<0>, sadHalfPelRowsAvx2<1>, sadHalfPelRowsAvx2<2>,
                                   sadHalfPelRowsAvx2<3>};
constexpr auto kSadBidirRows = bidirTable<false>();
constexpr auto kSseBidirRows = bidirTable<true>();

} // namespace

int sadHalfPelAvx2(const uint8_t* ref, int hx, int hy, const sadBlockDesc* d) { return kSadRows[hx + 2 * hy](ref, d); }

int sseHalfPelAvx2(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows)
{
    return kSseRows[hx + 2 * hy](ref, cur, stride, rows);
}

int sadBidirAvx2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows)
{
    return kSadBidirRows[h1x + 2 * h1y][h2x + 2 * h2y](r1, r2, cur, stride, rows);
}

int sseBidirAvx2(const uint8_t* r1, const uint8_t* r2, const uint8_t* cur, int stride, int h1x, int h1y, int h2x,
                 int h2y, int rows)
{
    return kSseBidirRows[h1x + 2 * h1y][h2x + 2 * h2y](r1, r2, cur, stride, rows);
}

void blockSumMapAvx2(videoEncoder* enc, uint8_t* map, const uint8_t* field, int stride, int width, int height,
                     uint16_t* scratch)
{
    if (width < 16 || height < 8) return;
    // Vertical sums of eight rows per column (running), then the sixteen-column sums as
    // four sums of four; all in 16 bits (at most 16 x 8 x 255). Columns past the width
    // hold zeros, enough of them for the reads of the last group of outputs.
    const int padded = (width + 79) & ~15;
    const size_t need = size_t(padded) * 2 + 16;
    uint16_t* own = nullptr;
    if (!scratch || size_t(width) * 10 + 16 < need) {
        own = static_cast<uint16_t*>(enc->rc.malloc_fn(need * sizeof(uint16_t)));
        if (!own) return;
        scratch = own;
    }
    uint16_t* vsum = scratch;
    uint16_t* fours = vsum + padded;
    const int positions = width - 15, body = width & ~15;
    auto at = [](const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    auto bytes = [](const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    std::memset(vsum, 0, sizeof(uint16_t) * size_t(padded));
    for (int r = 0; r < 8; ++r) {
        const uint8_t* row = field + size_t(r) * stride;
        int x = 0;
        for (; x < body; x += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(vsum + x), _mm256_add_epi16(at(vsum + x), bytes(row + x)));
        for (; x < width; ++x) vsum[x] = uint16_t(vsum[x] + row[x]);
    }
    const __m256i round = _mm256_set1_epi16(63);
    // The sums of sixteen columns from vsum, rounded and scaled, to the positions of o.
    auto emit = [&](uint8_t* o) {
        const int n = (positions + 31) & ~31;
        for (int x = 0; x < n + 16; x += 16) {
            const __m256i f = _mm256_add_epi16(_mm256_add_epi16(at(vsum + x), at(vsum + x + 1)),
                                               _mm256_add_epi16(at(vsum + x + 2), at(vsum + x + 3)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(fours + x), f);
        }
        auto sixteen = [&](int x) {
            const __m256i t = _mm256_add_epi16(_mm256_add_epi16(at(fours + x), at(fours + x + 4)),
                                               _mm256_add_epi16(at(fours + x + 8), at(fours + x + 12)));
            return _mm256_srli_epi16(_mm256_add_epi16(t, round), 7);
        };
        for (int x = 0; x < n; x += 32) {
            const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(sixteen(x), sixteen(x + 16)), 0xD8);
            if (x + 32 <= positions) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), v);
            } else {
                alignas(32) uint8_t tail[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tail), v);
                std::memcpy(o + x, tail, size_t(positions - x));
            }
        }
    };
    emit(map);
    for (int y = 1; y + 8 <= height; ++y) {
        const uint8_t* entering = field + size_t(y + 7) * stride;
        const uint8_t* leaving = field + size_t(y - 1) * stride;
        int x = 0;
        for (; x < body; x += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(vsum + x),
                                _mm256_sub_epi16(_mm256_add_epi16(at(vsum + x), bytes(entering + x)), bytes(leaving + x)));
        for (; x < width; ++x) vsum[x] = uint16_t(vsum[x] + entering[x] - leaving[x]);
        emit(map + size_t(y) * stride);
    }
    if (own) enc->rc.free_fn(own);
}

void absDeviationAvx2(const uint8_t* pix, int stride, int rows, int value, int* largest, int* sum)
{
    // Two rows a step; an odd last row alone.
    const __m256i v = _mm256_set1_epi8(char(value));
    __m256i m = _mm256_setzero_si256(), s = m;
    for (int y = 0; y + 2 <= rows; y += 2) {
        const __m256i p = rows2(pix + y * stride, stride);
        m = _mm256_max_epu8(m, _mm256_or_si256(_mm256_subs_epu8(p, v), _mm256_subs_epu8(v, p)));
        s = _mm256_add_epi64(s, _mm256_sad_epu8(p, v));
    }
    __m128i t = _mm_max_epu8(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    __m128i u = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    if (rows & 1) {
        const __m128i p = load(pix + (rows - 1) * stride), w = _mm256_castsi256_si128(v);
        t = _mm_max_epu8(t, _mm_or_si128(_mm_subs_epu8(p, w), _mm_subs_epu8(w, p)));
        u = _mm_add_epi64(u, _mm_sad_epu8(p, w));
    }
    t = _mm_max_epu8(t, _mm_srli_si128(t, 8));
    t = _mm_max_epu8(t, _mm_srli_si128(t, 4));
    t = _mm_max_epu8(t, _mm_srli_si128(t, 2));
    t = _mm_max_epu8(t, _mm_srli_si128(t, 1));
    *largest = _mm_cvtsi128_si32(t) & 0xFF;
    *sum = total(u);
}

} // namespace videnc
