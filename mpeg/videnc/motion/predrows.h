// The rows of the SIMD prediction kernels, written once for every file that builds a form of
// them (internal to each: the forms differ in the instructions their file is compiled for).
#pragma once
#include <cstdint>
#include <emmintrin.h>

namespace videnc {
namespace {

// Eight or sixteen columns a row (sixteen: a luma region in one call) with the rounding
// byte average and the exact correction.
template <int Cols>
inline __m128i loadRow(const uint8_t* p)
{
    if constexpr (Cols == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The rounded average of four pixels from the byte averages of two pairs and their xors:
// avg(ab, ce) less the bit the byte averages rounded up too often.
inline __m128i avg4(__m128i ab, __m128i xab, __m128i ce, __m128i xce)
{
    const __m128i fix = _mm_and_si128(_mm_and_si128(_mm_or_si128(xab, xce), _mm_xor_si128(ab, ce)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(ab, ce), fix);
}

// Rows of one or two regions: Load reads a row at an offset from the region's start, Store
// writes one. The vertical forms carry the lower row of each step on to the next.
template <int H, int V, int Avg, typename Rows>
inline void predRows(const Rows& r, int height, int ss)
{
    if (H && V) {
        __m128i a = r.load(0), b = r.load(1);
        __m128i ab = _mm_avg_epu8(a, b), xab = _mm_xor_si128(a, b);
#pragma GCC unroll 2
        for (int y = 0; y < height; ++y) {
            const int o = (y + 1) * ss;
            const __m128i c = r.load(o), e = r.load(o + 1);
            const __m128i ce = _mm_avg_epu8(c, e), xce = _mm_xor_si128(c, e);
            __m128i p = avg4(ab, xab, ce, xce);
            if (Avg) p = _mm_avg_epu8(p, r.dest(y));
            r.store(y, p);
            ab = ce;
            xab = xce;
        }
    } else if (V) {
        __m128i a = r.load(0);
#pragma GCC unroll 2
        for (int y = 0; y < height; ++y) {
            const __m128i c = r.load((y + 1) * ss);
            __m128i p = _mm_avg_epu8(a, c);
            if (Avg) p = _mm_avg_epu8(p, r.dest(y));
            r.store(y, p);
            a = c;
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const int o = y * ss;
            __m128i p = H ? _mm_avg_epu8(r.load(o), r.load(o + 1)) : r.load(o);
            if (Avg) p = _mm_avg_epu8(p, r.dest(y));
            r.store(y, p);
        }
    }
}

template <int Cols>
struct OneRegion {
    const uint8_t* s;
    uint8_t* d;
    int ds;
    __m128i load(int o) const { return loadRow<Cols>(s + o); }
    __m128i dest(int y) const { return loadRow<Cols>(d + y * ds); }
    void store(int y, __m128i p) const
    {
        if constexpr (Cols == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + y * ds), p);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + y * ds), p);
    }
};

// Two regions of eight columns at the same offsets (the two chroma planes), one in each half.
struct TwoRegions {
    const uint8_t* s0;
    const uint8_t* s1;
    uint8_t* d0;
    uint8_t* d1;
    int ds;
    static __m128i pair(const uint8_t* lo, const uint8_t* hi)
    {
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo));
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(l), reinterpret_cast<const double*>(hi)));
    }
    __m128i load(int o) const { return pair(s0 + o, s1 + o); }
    __m128i dest(int y) const { return pair(d0 + y * ds, d1 + y * ds); }
    void store(int y, __m128i p) const
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d0 + y * ds), p);
        _mm_storeh_pd(reinterpret_cast<double*>(d1 + y * ds), _mm_castsi128_pd(p));
    }
};

} // namespace
} // namespace videnc
