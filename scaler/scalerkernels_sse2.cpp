// SSE2 forms of the hottest four-byte kernels; each gives the same bytes as its plain form.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "scalerkernels.h"
#include "simd_sse2.h"

namespace vmsk::sse2 {
// Processes four-byte pixels and byte rows in SSE2 blocks, with scalar code for line ends and
// leftovers. Bytes are widened to 16-bit lanes, computed there and packed back with unsigned
// saturation. The functions are reached through the ScalerKernels table and share no state. Each
// must round exactly like its plain counterpart, so a change to taps, bias or edge handling has to
// be made in both.
void line_filter_XXXA(uint8_t* d, const uint8_t* s, int n)
{
    if (n < 3) return;
    for (int c = 0; c < 4; ++c) {
        d[c] = uint8_t((3 * s[c] + s[4 + c] + 2) >> 2);
        d[(n - 1) * 4 + c] = uint8_t((3 * s[(n - 1) * 4 + c] + s[(n - 2) * 4 + c] + 2) >> 2);
    }
    const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    int i = 1;
    // The right-hand load covers pixels i + 1 to i + 4, so i + 4 may be at most n - 1. With n = 6
    // one block writes pixels 1 to 4 and the scalar loop has nothing left.
    for (; i + 4 <= n - 1; i += 4) {
        const __m128i a = vmsimd::load16(s + (i - 1) * 4), b = vmsimd::load16(s + i * 4),
                      c = vmsimd::load16(s + (i + 1) * 4);
        auto half = [&](__m128i x, __m128i y, __m128i w) {
            // The largest sum is 4 * 255 + 2 = 1022, so the lanes can't overflow and the later
            // pack never has to saturate.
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
    // Edge outputs are taken from the untouched line, because the loops below overwrite pixels 2
    // and 3, which the second output needs.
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
    // Makes outputs i and i + 1, reading pixels 2i - 3 to 2i + 5. The bound keeps 2i + 5 at or
    // below 2h - 1, so the first block needs n of at least 10.
    for (; i + 1 <= h - 2; i += 2) {
        const uint8_t* base = p + (2 * i - 3) * 4;
        // The third load starts at pixel 2i + 2, overlapping the second, so that it ends exactly
        // at 2i + 5. A load starting at 2i + 5 could run past the line.
        const __m128i X = vmsimd::load16(base), Y = vmsimd::load16(base + 16), Zv = vmsimd::load16(base + 20);
        const __m128i Xl = _mm_unpacklo_epi8(X, z), Xh = _mm_unpackhi_epi8(X, z);
        const __m128i Yl = _mm_unpacklo_epi8(Y, z), Yh = _mm_unpackhi_epi8(Y, z);
        const __m128i Zh = _mm_unpackhi_epi8(Zv, z);
        const __m128i A = _mm_unpacklo_epi64(Xl, Xh);                         // p(2i-3), p(2i-1)
        const __m128i B = _mm_unpacklo_epi64(Xh, Yl);                         // p(2i-1), p(2i+1)
        const __m128i C = _mm_unpackhi_epi64(Xh, Yl);                         // p(2i),   p(2i+2)
        const __m128i E = _mm_unpacklo_epi64(Yl, Yh);                         // p(2i+1), p(2i+3)
        const __m128i F = _mm_unpacklo_epi64(Yh, _mm_unpackhi_epi64(Zh, Zh)); // p(2i+3), p(2i+5)
        __m128i v = _mm_add_epi16(_mm_slli_epi16(C, 4), _mm_mullo_epi16(_mm_add_epi16(B, E), nine));
        // Sums stay between -495 and 8685, well inside signed 16 bits. The arithmetic shift keeps
        // negative sums negative, and the pack then clamps to 0..255 as std::clamp does in the
        // scalar loop.
        v = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(v, A), F), fifteen), 5);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i * 4), _mm_packus_epi16(v, z));
    }
    for (; i <= h - 2; ++i)
        for (int c = 0; c < 4; ++c) {
            auto s = [&](int k) { return int(p[k * 4 + c]); };
            // Pixel 2i - 3 can be read directly, even for i = 2, because pixel 1 is still original
            // here.
            const int v = (16 * s(2 * i) + 9 * (s(2 * i - 1) + s(2 * i + 1)) - s(2 * i - 3) - s(2 * i + 3) + 15) >> 5;
            p[i * 4 + c] = uint8_t(std::clamp(v, 0, 255));
        }
    std::memcpy(p, first, 8);
    std::memcpy(p + (h - 1) * 4, last, 4);
}

void I_RescaleLine_XXXA_XXXA(const ScaleEntry* t, int count, const uint8_t* src, uint8_t* dst, const uint8_t*)
{
    // ((b - a) x w + 32768) >> 16 in 16-bit lanes: the high half of the signed-by-unsigned
    // product is mulhi_epu16 less w where b - a < 0, and the rounding adds the low half's top bit.
    const __m128i z = _mm_setzero_si128();
    auto blend = [&](__m128i a, __m128i b, __m128i w) {
        const __m128i d = _mm_sub_epi16(b, a);
        // A negative d read as unsigned is 65536 too large, which adds w to the high half. For a =
        // 200, b = 100, w = 16384 the high half is 16359; less 16384 that is -25, giving 175.
        const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(d, w), _mm_and_si128(w, _mm_srai_epi16(d, 15)));
        const __m128i r = _mm_add_epi16(hi, _mm_srli_epi16(_mm_mullo_epi16(d, w), 15));
        return _mm_add_epi16(a, r);
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // One load brings in the indexed pixel and its right neighbour, so the pixel at index + 1
        // must be readable, as in the plain form.
        const __m128i p0 = _mm_unpacklo_epi8(vmsimd::load8(src + t[i].index * 4), z); // a0..a3 b0..b3
        const __m128i p1 = _mm_unpacklo_epi8(vmsimd::load8(src + t[i + 1].index * 4), z);
        const __m128i p2 = _mm_unpacklo_epi8(vmsimd::load8(src + t[i + 2].index * 4), z);
        const __m128i p3 = _mm_unpacklo_epi8(vmsimd::load8(src + t[i + 3].index * 4), z);
        // Entries are (index, weight) pairs: spread each weight over its pixel's four lanes.
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        // The shuffle replaces each index with its weight, giving w0 w0 w1 w1; the 32-bit unpack
        // then doubles that to four lanes per pixel.
        const __m128i wlo = _mm_shufflelo_epi16(e, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128i whi = _mm_shufflehi_epi16(e, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128i w01 = _mm_unpacklo_epi32(wlo, wlo);
        const __m128i w23 = _mm_unpackhi_epi32(whi, whi);
        // The 64-bit unpacks regroup the pairs: low halves are the left pixels, high halves their
        // right neighbours.
        const __m128i r01 = blend(_mm_unpacklo_epi64(p0, p1), _mm_unpackhi_epi64(p0, p1), w01);
        const __m128i r23 = blend(_mm_unpacklo_epi64(p2, p3), _mm_unpackhi_epi64(p2, p3), w23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(r01, r23));
    }
    for (; i < count; ++i) {
        const uint8_t* a = src + t[i].index * 4;
        const int w = t[i].weight;
        for (int c = 0; c < 4; ++c) dst[i * 4 + c] = uint8_t(a[c] + (((a[c + 4] - a[c]) * w + 32768) >> 16));
    }
}

void blend_rows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes, int weight)
{
    // The casts keep the bit pattern of weights above 32767, which the unsigned high multiply
    // reads correctly.
    const __m128i z = _mm_setzero_si128(), w = _mm_set1_epi16(int16_t(uint16_t(weight)));
    auto blend = [&](__m128i x, __m128i y) {
        const __m128i d = _mm_sub_epi16(y, x);
        const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(d, w), _mm_and_si128(w, _mm_srai_epi16(d, 15)));
        return _mm_add_epi16(x, _mm_add_epi16(hi, _mm_srli_epi16(_mm_mullo_epi16(d, w), 15)));
    };
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = vmsimd::load16(a + i), y = vmsimd::load16(b + i);
        const __m128i lo = blend(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z));
        const __m128i hi = blend(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
    // bytes can be any length: 7 three-byte pixels make 21 bytes, one block of 16 and 5 handled
    // here.
    for (; i < bytes; ++i) dst[i] = uint8_t(a[i] + (((b[i] - a[i]) * weight + 32768) >> 16));
}

} // namespace vmsk::sse2
