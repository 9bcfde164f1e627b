// AVX-512 forms (256-bit vectors, the 32 registers and three-input logic of AVX-512VL) of
// the half-pel kernels. Chosen at run time only on processors with AVX-512BW and VL and
// with no forced feature word; only intrinsics, functions of this file and the internal
// ones of matchrows.h are used here.
#include "match.h"
#include "matchrows.h"

#include <immintrin.h>

namespace videnc {

namespace {

// Exact (a + b + c + d + 2) >> 2 from the rounding averages ha, hb of two pairs and the
// xors xa, xb of the pairs.
inline __m256i diag(__m256i ha, __m256i xa, __m256i hb, __m256i xb, __m256i one)
{
    const __m256i odd = _mm256_ternarylogic_epi32(xa, xb, one, 0xA8);   // (xa | xb) & 1
    const __m256i fix = _mm256_ternarylogic_epi32(odd, ha, hb, 0x60);   // odd & (ha ^ hb)
    return _mm256_sub_epi8(_mm256_avg_epu8(ha, hb), fix);
}

} // namespace

void halfPelNineAvx512(const uint8_t* ref, intptr_t stride, const uint8_t* block, intptr_t blockStride, int rows,
                       int out[9])
{
    // The AVX2 form's order: row y of the upper half in the low lane, row y + rows / 2 in
    // the high one; the nine sums in registers of their own.
    const intptr_t half = intptr_t(rows / 2) * stride, blockHalf = intptr_t(rows / 2) * blockStride;
    const __m256i one = _mm256_set1_epi8(1);
    using Row = HalfPelRow;
    auto row = [half](const uint8_t* p) { return halfPelRow(p, half); };
    auto sad = [](__m256i a, __m256i b) { return _mm256_sad_epu8(a, b); };
    const Row a = row(ref - stride);
    Row b = row(ref);
    __m256i dl = diag(a.hl, a.xl, b.hl, b.xl, one), dr = diag(a.hr, a.xr, b.hr, b.xr, one), v = _mm256_avg_epu8(a.c, b.c);
    __m256i acc[9];
    for (__m256i& x : acc) x = _mm256_setzero_si256();
    for (int y = 0; y < rows / 2; ++y) {
        const __m256i c = rows2(block + y * blockStride, blockHalf);
        const Row n = row(ref + (y + 1) * stride);
        const __m256i dln = diag(b.hl, b.xl, n.hl, n.xl, one), drn = diag(b.hr, b.xr, n.hr, n.xr, one);
        const __m256i vn = _mm256_avg_epu8(b.c, n.c);
        acc[0] = _mm256_add_epi64(acc[0], sad(c, dl));
        acc[1] = _mm256_add_epi64(acc[1], sad(c, v));
        acc[2] = _mm256_add_epi64(acc[2], sad(c, dr));
        acc[3] = _mm256_add_epi64(acc[3], sad(c, b.hl));
        acc[4] = _mm256_add_epi64(acc[4], sad(c, b.c));
        acc[5] = _mm256_add_epi64(acc[5], sad(c, b.hr));
        acc[6] = _mm256_add_epi64(acc[6], sad(c, dln));
        acc[7] = _mm256_add_epi64(acc[7], sad(c, vn));
        acc[8] = _mm256_add_epi64(acc[8], sad(c, drn));
        b = n;
        dl = dln;
        dr = drn;
        v = vn;
    }
    // Each total is below 2^16: four to a vector, one a 16-bit word of each quadword.
    auto four = [&](const __m256i* a, int* o) {
        const __m256i s = _mm256_ternarylogic_epi64(_mm256_or_si256(a[0], _mm256_slli_epi64(a[1], 16)),
                                                    _mm256_slli_epi64(a[2], 32), _mm256_slli_epi64(a[3], 48), 0xFE);
        __m128i t = _mm_add_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        t = _mm_add_epi16(t, _mm_srli_si128(t, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_cvtepu16_epi32(t));
    };
    four(acc, out);
    four(acc + 4, out + 4);
    out[8] = total256(acc[8]);
}

} // namespace videnc
