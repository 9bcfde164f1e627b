// AVX2 forms of the hottest matching kernels: the limited SADs and the nine integer
// positions two rows a 256-bit step, and the nine-position half-pel SADs in VEX
// encodings. Chosen at run time only on processors with AVX2 and with no forced feature
// word; only intrinsics and functions of this file are used here, so no AVX2 code leaks
// into shared inline functions.
#include "match.h"

#include <immintrin.h>

namespace videnc {

namespace {

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline int total(__m128i s) { return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4); }

// Rows p and p + stride in the two lanes.
inline __m256i rows2(const uint8_t* p, intptr_t stride)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load(p)), load(p + stride), 1);
}

inline int total256(__m256i s)
{
    return total(_mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
}

template <int Rows>
int sadLimitRowsAvx2(const uint8_t* ref, const sadBlockDesc* d)
{
    const uint8_t* c = d->block;
    const intptr_t st = d->stride, st2 = 2 * st;
    __m256i s = _mm256_setzero_si256();
    // Stops where the rows so far reach the limit (the caller uses only values below it).
    constexpr int first = Rows == 16 ? 3 : 2, second = Rows == 16 ? 6 : 4;
    int y = 0;
    for (; y < first; ++y) s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(c + y * st2, st), rows2(ref + y * st2, st)));
    if (total256(s) >= d->limit) return total256(s);
    for (; y < second; ++y) s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(c + y * st2, st), rows2(ref + y * st2, st)));
    if (Rows == 8) return total256(s);
    if (total256(s) >= d->limit) return total256(s);
    for (; y < Rows / 2; ++y)
        s = _mm256_add_epi64(s, _mm256_sad_epu8(rows2(c + y * st2, st), rows2(ref + y * st2, st)));
    return total256(s);
}

} // namespace

int sadLimit8Avx2(const uint8_t* ref, const sadBlockDesc* d) { return sadLimitRowsAvx2<8>(ref, d); }

int sadLimit16Avx2(const uint8_t* ref, const sadBlockDesc* d) { return sadLimitRowsAvx2<16>(ref, d); }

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

#define HALF_PEL_NINE_NAME halfPelNineAvx2
#include "match_nine.inc"
#undef HALF_PEL_NINE_NAME

} // namespace videnc
