// The row loads and sums of the 256-bit matching kernels, written once for every file that
// builds a form of them (internal to each: the forms differ in the instructions their file
// is compiled for).
#pragma once
#include <cstdint>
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

// The half-pel rows of the nine-position pass: rows p and p + half in the two lanes, their
// rounded averages with the pixels left and right, and the xors of those pairs (for the
// exact four-pixel averages).
struct HalfPelRow {
    __m256i c, hl, hr, xl, xr;
};

inline HalfPelRow halfPelRow(const uint8_t* p, intptr_t half)
{
    const __m256i l = rows2(p - 1, half), c = rows2(p, half), r = rows2(p + 1, half);
    return HalfPelRow{c, _mm256_avg_epu8(l, c), _mm256_avg_epu8(c, r), _mm256_xor_si256(l, c), _mm256_xor_si256(c, r)};
}

} // namespace
} // namespace videnc
