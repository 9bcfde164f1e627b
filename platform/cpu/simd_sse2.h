// SSE2 loads, stores and constants shared by the kernels (unaligned unless stated).
#pragma once
#include <cstdint>
#include <emmintrin.h>

namespace vmsimd {

inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// The low eight bytes; the high half of a load is zero.
inline __m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
// Eight 16-bit lanes of v.
inline __m128i set16(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }

} // namespace vmsimd
