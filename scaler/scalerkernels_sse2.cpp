// SSE2 forms of the hottest four-byte kernels; each gives the same bytes as its plain form.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "scalerkernels.h"

namespace vmsk::sse2 {
namespace {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

} // namespace

void line_filter_XXXA(uint8_t* d, const uint8_t* s, int n)
{
    if (n < 3) return;
    for (int c = 0; c < 4; ++c) {
        d[c] = uint8_t((3 * s[c] + s[4 + c] + 2) >> 2);
        d[(n - 1) * 4 + c] = uint8_t((3 * s[(n - 1) * 4 + c] + s[(n - 2) * 4 + c] + 2) >> 2);
    }
    const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    int i = 1;
    for (; i + 4 <= n - 1; i += 4) {
        const __m128i a = load16(s + (i - 1) * 4), b = load16(s + i * 4), c = load16(s + (i + 1) * 4);
        auto half = [&](__m128i x, __m128i y, __m128i w) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_add_epi16(y, y)), _mm_add_epi16(w, two)), 2);
        };
        const __m128i lo = half(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
        const __m128i hi = half(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_packus_epi16(lo, hi));
    }
    for (; i < n - 1; ++i)
        for (int c = 0; c < 4; ++c)
            d[i * 4 + c] = uint8_t((s[(i - 1) * 4 + c] + 2 * s[i * 4 + c] + s[(i + 1) * 4 + c] + 2) >> 2);
}

void decimate_x2_line_XXXA(uint8_t* p, int n)
{
    if (n < 6) return;
    const int h = n >> 1;
    uint8_t first[8], last[4];
    for (int c = 0; c < 4; ++c) {
        auto s = [&](int i) { return int(p[i * 4 + c]); };
        first[c] = uint8_t((3 * s(0) + s(1) + 2) >> 2);
        first[4 + c] = uint8_t((s(1) + 2 * s(2) + s(3) + 2) >> 2);
        last[c] = uint8_t((s(2 * h - 3) + 2 * s(2 * h - 2) + s(2 * h - 1) + 2) >> 2);
    }
    // Outputs i >= 2 read pixels from 2i - 3 on; writing output i never reaches a pixel a later
    // output still reads, except pixel 1, which out1 replaces: out0 and out1 are stored last.
    const __m128i z = _mm_setzero_si128(), nine = _mm_set1_epi16(9), fifteen = _mm_set1_epi16(15);
    int i = 2;
    for (; i + 1 <= h - 2; i += 2) {
        const uint8_t* base = p + (2 * i - 3) * 4;
        const __m128i X = load16(base), Y = load16(base + 16), Zv = load16(base + 20);
        const __m128i Xl = _mm_unpacklo_epi8(X, z), Xh = _mm_unpackhi_epi8(X, z);
        const __m128i Yl = _mm_unpacklo_epi8(Y, z), Yh = _mm_unpackhi_epi8(Y, z);
        const __m128i Zh = _mm_unpackhi_epi8(Zv, z);
        const __m128i A = _mm_unpacklo_epi64(Xl, Xh);   // p(2i-3), p(2i-1)
        const __m128i B = _mm_unpacklo_epi64(Xh, Yl);   // p(2i-1), p(2i+1)
        const __m128i C = _mm_unpackhi_epi64(Xh, Yl);   // p(2i),   p(2i+2)
        const __m128i E = _mm_unpacklo_epi64(Yl, Yh);   // p(2i+1), p(2i+3)
        const __m128i F = _mm_unpacklo_epi64(Yh, _mm_unpackhi_epi64(Zh, Zh)); // p(2i+3), p(2i+5)
        __m128i v = _mm_add_epi16(_mm_slli_epi16(C, 4), _mm_mullo_epi16(_mm_add_epi16(B, E), nine));
        v = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(v, A), F), fifteen), 5);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i * 4), _mm_packus_epi16(v, z));
    }
    for (; i <= h - 2; ++i)
        for (int c = 0; c < 4; ++c) {
            auto s = [&](int k) { return int(p[k * 4 + c]); };
            const int v = (16 * s(2 * i) + 9 * (s(2 * i - 1) + s(2 * i + 1)) - s(2 * i - 3) - s(2 * i + 3) + 15) >> 5;
            p[i * 4 + c] = uint8_t(std::clamp(v, 0, 255));
        }
    std::memcpy(p, first, 8);
    std::memcpy(p + (h - 1) * 4, last, 4);
}

void I_RescaleLine_XXXA_XXXA(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst, const uint8_t*)
{
    const __m128i z = _mm_setzero_si128(), half = _mm_set1_epi32(32768);
    auto weights = [](unsigned w) {
        // d x w as two signed products: d x (w & 0x7fff) + 2d x ((w >> 15) << 14)
        const unsigned lo = w & 0x7fff, hi = (w >> 15) << 14;
        return _mm_set1_epi32(int(lo | hi << 16));
    };
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i p0 = _mm_unpacklo_epi8(load8(src + t[i].index * 4), z);     // a0..a3 b0..b3
        const __m128i p1 = _mm_unpacklo_epi8(load8(src + t[i + 1].index * 4), z);
        const __m128i d0 = _mm_sub_epi16(_mm_srli_si128(p0, 8), p0);
        const __m128i d1 = _mm_sub_epi16(_mm_srli_si128(p1, 8), p1);
        const __m128i D = _mm_unpacklo_epi64(d0, d1);
        const __m128i A = _mm_unpacklo_epi64(p0, p1);
        const __m128i D2 = _mm_add_epi16(D, D);
        const __m128i m0 = _mm_madd_epi16(_mm_unpacklo_epi16(D, D2), weights(t[i].weight));
        const __m128i m1 = _mm_madd_epi16(_mm_unpackhi_epi16(D, D2), weights(t[i + 1].weight));
        const __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(m0, half), 16),
                                          _mm_srai_epi32(_mm_add_epi32(m1, half), 16));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(_mm_add_epi16(A, r), z));
    }
    for (; i < count; ++i) {
        const uint8_t* a = src + t[i].index * 4;
        const int w = t[i].weight;
        for (int c = 0; c < 4; ++c) dst[i * 4 + c] = uint8_t(a[c] + (((a[c + 4] - a[c]) * w + 32768) >> 16));
    }
}

} // namespace vmsk::sse2
