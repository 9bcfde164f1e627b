// MMX forms of the row-exchange, energy, variance and pixel kernels. Each ends
// its MMX stretch itself, so callers may use floating point right after.
#include "kernels.h"

#include <mmintrin.h>
#include <cstring>

namespace videnc {

namespace {

inline __m64 ld(const void* p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void st(void* p, __m64 v)
{
    std::memcpy(p, &v, 8);
}

} // namespace

void transposeMmx(int16_t* a, int16_t* b)
{
    __m64 A[16], B[16];
    for (int i = 0; i < 16; ++i) {
        A[i] = ld(a + 4 * i);
        B[i] = ld(b + 4 * i);
    }
    // Rows are two 4-lane halves: row r is A[2r], A[2r + 1].
    for (int r = 0; r < 4; ++r) {
        st(a + 8 * r, A[4 * r]);
        st(a + 8 * r + 4, A[4 * r + 1]);
        st(a + 8 * (r + 4), B[4 * r]);
        st(a + 8 * (r + 4) + 4, B[4 * r + 1]);
        st(b + 8 * r, A[4 * r + 2]);
        st(b + 8 * r + 4, A[4 * r + 3]);
        st(b + 8 * (r + 4), B[4 * r + 2]);
        st(b + 8 * (r + 4) + 4, B[4 * r + 3]);
    }
    _mm_empty();
}

uint32_t energyMmx(const int16_t* blk)
{
    __m64 acc = _mm_setzero_si64();
    for (int i = 0; i < 16; ++i) {
        __m64 v = ld(blk + 4 * i);
        acc = _mm_add_pi32(acc, _mm_madd_pi16(v, v));
    }
    acc = _mm_add_pi32(acc, _mm_srli_si64(acc, 32));
    uint32_t s = static_cast<uint32_t>(_mm_cvtsi64_si32(acc));
    _mm_empty();
    return s;
}

void varianceMmx(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum)
{
    const __m64 zero = _mm_setzero_si64();
    __m64 s = zero, s2 = zero;
    for (int y = 0; y < 8; ++y) {
        __m64 p = ld(pix + y * stride);
        __m64 lo = _mm_unpacklo_pi8(p, zero), hi = _mm_unpackhi_pi8(p, zero);
        s = _mm_add_pi16(s, _mm_add_pi16(lo, hi));
        s2 = _mm_add_pi32(s2, _mm_add_pi32(_mm_madd_pi16(lo, lo), _mm_madd_pi16(hi, hi)));
    }
    s = _mm_madd_pi16(s, _mm_set1_pi16(1));
    s = _mm_add_pi32(s, _mm_srli_si64(s, 32));
    s2 = _mm_add_pi32(s2, _mm_srli_si64(s2, 32));
    uint32_t su = static_cast<uint32_t>(_mm_cvtsi64_si32(s));
    uint32_t sq = static_cast<uint32_t>(_mm_cvtsi64_si32(s2));
    _mm_empty();
    *variance = 64 * sq - su * su;
    *sum = su;
}

void addPredMmx(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk)
{
    const __m64 zero = _mm_setzero_si64();
    for (int y = 0; y < 8; ++y) {
        __m64 p = ld(pred + y * ps);
        __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(p, zero), ld(blk + 8 * y));
        __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(p, zero), ld(blk + 8 * y + 4));
        st(dst + y * ds, _mm_packs_pu16(lo, hi));
    }
    _mm_empty();
}

void putIntraMmx(uint8_t* dst, int stride, const int16_t* blk)
{
    const __m64 k128 = _mm_set1_pi16(128);
    for (int y = 0; y < 8; ++y) {
        __m64 lo = _mm_adds_pi16(ld(blk + 8 * y), k128);
        __m64 hi = _mm_adds_pi16(ld(blk + 8 * y + 4), k128);
        st(dst + y * stride, _mm_packs_pu16(lo, hi));
    }
    _mm_empty();
}

void subPredMmx(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk)
{
    const __m64 zero = _mm_setzero_si64();
    for (int y = 0; y < 8; ++y) {
        __m64 c = ld(cur + y * cs), p = ld(pred + y * ps);
        st(blk + 8 * y, _mm_sub_pi16(_mm_unpacklo_pi8(c, zero), _mm_unpacklo_pi8(p, zero)));
        st(blk + 8 * y + 4, _mm_sub_pi16(_mm_unpackhi_pi8(c, zero), _mm_unpackhi_pi8(p, zero)));
    }
    _mm_empty();
}

void subIntraMmx(const uint8_t* pix, int stride, int16_t* blk)
{
    const __m64 zero = _mm_setzero_si64();
    const __m64 k128 = _mm_set1_pi16(128);
    for (int y = 0; y < 8; ++y) {
        __m64 c = ld(pix + y * stride);
        st(blk + 8 * y, _mm_sub_pi16(_mm_unpacklo_pi8(c, zero), k128));
        st(blk + 8 * y + 4, _mm_sub_pi16(_mm_unpackhi_pi8(c, zero), k128));
    }
    _mm_empty();
}

} // namespace videnc
