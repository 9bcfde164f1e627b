// AVX2 form of the whole-macroblock BGRA store of 625/50 macroblocks: the two picture rows that
// share a chroma row go through one 256-bit pass, one in each lane, every lane computed as the
// SSE2 form computes it. Only intrinsics and functions of this file are used here, so no AVX2
// code leaks into shared inline functions.
#include <immintrin.h>

#include <cstring>

#include "dv_internal.h"

namespace dv {
namespace {

using X = __m128i;
using V = __m256i;

struct Terms {
    V red, green, blue;
};

// Chroma terms of eight samples (as the SSE2 form forms them), each repeated for the pixel pair
// sharing it: lo for pixels 0-7 of the row, hi for 8-15, in both lanes.
inline void termsOf(const uint8_t* cb, const uint8_t* cr, int studio, Terms& lo, Terms& hi)
{
    const X zero = _mm_setzero_si128();
    const X cb16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const X*>(cb)), zero);
    const X cr16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const X*>(cr)), zero);
    const X D = _mm_slli_epi16(_mm_sub_epi16(cr16, _mm_set1_epi16(128)), 7);
    const X E = _mm_slli_epi16(_mm_sub_epi16(cb16, _mm_set1_epi16(128)), 7);
    const X red = _mm_mulhi_epi16(D, _mm_set1_epi16(studio ? 22458 : 26150));
    const X green = _mm_srai_epi16(_mm_sub_epi16(_mm_mulhi_epi16(D, _mm_set1_epi16(studio ? -22878 : -26639)),
                                                 _mm_mulhi_epi16(E, _mm_set1_epi16(studio ? 11025 : 12836))),
                                   1);
    const X blue = _mm_slli_epi16(_mm_mulhi_epi16(E, _mm_set1_epi16(studio ? 14192 : 16525)), 1);
    lo.red = _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(red, red));
    lo.green = _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(green, green));
    lo.blue = _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(blue, blue));
    hi.red = _mm256_broadcastsi128_si256(_mm_unpackhi_epi16(red, red));
    hi.green = _mm256_broadcastsi128_si256(_mm_unpackhi_epi16(green, green));
    hi.blue = _mm256_broadcastsi128_si256(_mm_unpackhi_epi16(blue, blue));
}

inline V lumaTerm(V yv, int studio)
{
    return studio ? _mm256_add_epi16(_mm256_slli_epi16(yv, 5), _mm256_set1_epi16(16))
                  : _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(yv, _mm256_set1_epi16(16)), 7),
                                                        _mm256_set1_epi16(19079)),
                                     _mm256_set1_epi16(16));
}

inline V colour(V y0, V y1, V c0, V c1)
{
    return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(y0, c0), 5),
                               _mm256_srai_epi16(_mm256_add_epi16(y1, c1), 5));
}

// Luma of a 16-pixel row: row r of blocks k and k + 1.
inline X luma16(const uint8_t* b, int k, int r)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const X*>(b + 64 * k + 8 * r)),
                              _mm_loadl_epi64(reinterpret_cast<const X*>(b + 64 * (k + 1) + 8 * r)));
}

// Picture rows i (low lane) and i + 2 (high lane), sharing the chroma terms lo and hi.
inline void emitPair(const uint8_t* b, int i, const Terms& t0, const Terms& t1, uint8_t* dst, ptrdiff_t pitch,
                     int studio)
{
    const V zero = _mm256_setzero_si256();
    const V y = _mm256_inserti128_si256(_mm256_castsi128_si256(luma16(b, 2 * (i / 8), i % 8)),
                                        luma16(b, 2 * ((i + 2) / 8), (i + 2) % 8), 1);
    const V y0 = lumaTerm(_mm256_unpacklo_epi8(y, zero), studio), y1 = lumaTerm(_mm256_unpackhi_epi8(y, zero), studio);
    const V R = colour(y0, y1, t0.red, t1.red), G = colour(y0, y1, t0.green, t1.green),
            B = colour(y0, y1, t0.blue, t1.blue);
    const V alpha = _mm256_set1_epi8(char(-1));
    const V bgLo = _mm256_unpacklo_epi8(B, G), bgHi = _mm256_unpackhi_epi8(B, G);
    const V raLo = _mm256_unpacklo_epi8(R, alpha), raHi = _mm256_unpackhi_epi8(R, alpha);
    const V q0 = _mm256_unpacklo_epi16(bgLo, raLo), q1 = _mm256_unpackhi_epi16(bgLo, raLo);
    const V q2 = _mm256_unpacklo_epi16(bgHi, raHi), q3 = _mm256_unpackhi_epi16(bgHi, raHi);
    uint8_t* a = dst + i * pitch;
    uint8_t* c = dst + (i + 2) * pitch;
    _mm256_storeu_si256(reinterpret_cast<V*>(a), _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(a + 32), _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(c), _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(reinterpret_cast<V*>(c + 32), _mm256_permute2x128_si256(q2, q3, 0x31));
}

} // namespace

void mbRgbAvx2(const uint8_t* b, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio)
{
    if (shape != kShape420 || bpp != 4) {
        mbRgbSse2(b, shape, dst, pitch, bpp, studio);
        return;
    }
    const uint8_t* cr = b + 256;
    const uint8_t* cb = b + 320;
    // Chroma row c serves picture rows 4 (c / 2) + c % 2 and two rows below.
    for (int c = 0; c < 8; ++c) {
        Terms lo, hi;
        termsOf(cb + 8 * c, cr + 8 * c, studio, lo, hi);
        emitPair(b, 4 * (c / 2) + c % 2, lo, hi, dst, pitch, studio);
    }
}

} // namespace dv
