// SSE2 forms of the reference colour recipe: eight pixels a step in 16-bit lanes.
#include <emmintrin.h>

#include "colourconv.h"
#include "colourconv_recipe.h"
#include "simd_sse2.h"

namespace vmcc::sse2 {
namespace {

// Eight BGRA pixels to B, G, R, A in 16-bit lanes.
struct Planes {
    __m128i b, g, r, a;
};
// Takes 32 bytes. The signed saturating packs are exact here because masks and shifts leave 0 to
// 255 in each 32-bit lane; alpha needs no mask, since the shift by 24 fills with zeros.
inline Planes splitBgra(const uint8_t* s)
{
    const __m128i m = _mm_set1_epi32(0xff);
    __m128i p0 = vmsimd::load16(s), p1 = vmsimd::load16(s + 16);
    Planes o;
    o.b = _mm_packs_epi32(_mm_and_si128(p0, m), _mm_and_si128(p1, m));
    o.g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), m), _mm_and_si128(_mm_srli_epi32(p1, 8), m));
    o.r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), m), _mm_and_si128(_mm_srli_epi32(p1, 16), m));
    o.a = _mm_packs_epi32(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24));
    return o;
}

// Four 16-bit planes (bytes 0..3 of each pixel) to eight packed pixels.
inline void mergeStore(uint8_t* d, __m128i c0, __m128i c1, __m128i c2, __m128i c3)
{
    // The unsigned saturating pack is the clamp for callers that pass raw sums: -5 becomes 0 and
    // 300 becomes 255. Interleaving bytes, then 16-bit pairs, restores the pixel order c0 c1 c2
    // c3.
    __m128i z = _mm_setzero_si128();
    __m128i b01 = _mm_unpacklo_epi8(_mm_packus_epi16(c0, z), _mm_packus_epi16(c1, z));
    __m128i b23 = _mm_unpacklo_epi8(_mm_packus_epi16(c2, z), _mm_packus_epi16(c3, z));
    vmsimd::store16(d, _mm_unpacklo_epi16(b01, b23));
    vmsimd::store16(d + 16, _mm_unpackhi_epi16(b01, b23));
}

inline __m128i lumaTimes64(const Planes& p)
{
    // Green is shifted by 7 and its weight halved, because 2 * 19237 = 38474 does not fit a signed
    // 16-bit constant; 255 << 7 = 32640 still fits the lane. White gives 4880 + 9580 + 1860 =
    // 16320 = 64 * 255.
    return _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(p.r, 6), vmsimd::set16(19597)),
                                       _mm_mulhi_epi16(_mm_slli_epi16(p.g, 7), vmsimd::set16(19237))),
                         _mm_mulhi_epi16(_mm_slli_epi16(p.b, 6), vmsimd::set16(7471)));
}
inline __m128i lumaOf(__m128i y64)
{
    // White: 16320 * 28142 >> 16 = 7008, plus 528 is 7536, and the shift by 5 gives 235. Black
    // gives 528 >> 5 = 16.
    return _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(y64, vmsimd::set16(28142)), vmsimd::set16(528)), 5);
}

void vuyaFromBgra(uint8_t* d, const uint8_t* s)
{
    Planes p = splitBgra(s);
    __m128i y64 = lumaTimes64(p);
    __m128i y = lumaOf(y64);
    // For pure red y64 is 4880, so 64 * 255 - 4880 = 11440, the multiply gives 3583, and (3583 +
    // 4112) >> 5 is V 240. With no difference the result is 4112 >> 5 = 128.
    __m128i v =
        _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(p.r, 6), y64), vmsimd::set16(20530)),
                                     vmsimd::set16(4112)),
                       5);
    __m128i u =
        _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(p.b, 6), y64), vmsimd::set16(16244)),
                                     vmsimd::set16(4112)),
                       5);
    mergeStore(d, v, u, y, p.a);
}

// Sum of each lane pair (0+1, 2+3, ...) as 16-bit values in the low half of 32-bit lanes.
inline __m128i pairSum(__m128i x)
{
    return _mm_add_epi32(_mm_and_si128(x, _mm_set1_epi32(0xffff)), _mm_srli_epi32(x, 16));
}
inline __m128i clamp16to8(__m128i x)
{
    // bgraTo422 joins bytes with shifts and OR, without a saturating pack, so an out-of-range lane
    // would spill into its neighbour unless clamped first.
    return _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), vmsimd::set16(255));
}

template <bool Uyvy>
void bgraTo422(uint8_t* d, const uint8_t* s)
{
    Planes p = splitBgra(s);
    __m128i y64 = lumaTimes64(p);
    __m128i y = lumaOf(y64);
    __m128i ys = pairSum(y64);
    // 64 x (R1 + R2) - y1 - y2 fits a signed 16-bit lane; it sits in the low half of each 32-bit lane.
    __m128i dr = _mm_sub_epi32(_mm_slli_epi32(pairSum(p.r), 6), ys);
    __m128i db = _mm_sub_epi32(_mm_slli_epi32(pairSum(p.b), 6), ys);
    // The sum covers two pixels, hence one more bit of shift and twice the offset of the
    // single-pixel form: 8224 = 128 * 64 + 32.
    __m128i v =
        clamp16to8(_mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(dr, vmsimd::set16(20530)), vmsimd::set16(8224)), 6));
    __m128i u =
        clamp16to8(_mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(db, vmsimd::set16(16244)), vmsimd::set16(8224)), 6));
    // Only the low 16 bits of each 32-bit lane are meaningful in u and v.
    const __m128i lo = _mm_set1_epi32(0xffff);
    // v needs no mask: the left shift pushes its unused half out of the lane.
    __m128i c = _mm_or_si128(_mm_and_si128(u, lo), _mm_slli_epi32(v, 16)); // U0 V0 U1 V1 ...
    y = clamp16to8(y);
    __m128i out = Uyvy ? _mm_or_si128(c, _mm_slli_epi16(y, 8)) : _mm_or_si128(y, _mm_slli_epi16(c, 8));
    vmsimd::store16(d, out);
}

template <bool Uyvy>
void bgr3To422(uint8_t* d, const uint8_t* s)
{
    // Widened byte by byte, since two 16-byte loads would read 32 bytes where the block has only
    // 24.
    alignas(16) uint8_t t[32];
    for (int i = 0; i < 8; ++i)
        t[4 * i] = s[3 * i], t[4 * i + 1] = s[3 * i + 1], t[4 * i + 2] = s[3 * i + 2], t[4 * i + 3] = 255;
    bgraTo422<Uyvy>(d, t);
}

template <bool Is565>
void packFromBgra(uint8_t* d, const uint8_t* s)
{
    // Each field moves from its byte to its final bits in one shift, and the mask drops the rest.
    // B 0, G 128, R 255 with alpha 0 is 0x00FF8000: 0xF800 from R and 0x400 from G make 0xFC00.
    auto one = [](__m128i p) {
        __m128i w;
        if (Is565) {
            w = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xf800)),
                                          _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x7e0))),
                             _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x1f)));
        } else {
            w = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), _mm_set1_epi32(0x7c00)),
                                          _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x3e0))),
                             _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x1f)));
        }
        // As a positive number 0xFC00 (64512) would saturate to 32767; as -1024 it passes the
        // signed pack unchanged.
        return _mm_srai_epi32(_mm_slli_epi32(w, 16), 16); // sign-extend so the pack keeps the bits
    };
    vmsimd::store16(d, _mm_packs_epi32(one(vmsimd::load16(s)), one(vmsimd::load16(s + 16))));
}

// Y, U, V (16-bit lanes) to R, G, B lanes by the reference recipe.
inline void yuvToRgb(__m128i y, __m128i u, __m128i v, __m128i& r, __m128i& g, __m128i& b)
{
    // The unsigned saturating subtraction stops at 0 for y below 16, as std::max does in
    // MmxMath::toRgb. White: 219 * 128 = 28032 gives y5 = 8160 + 16, and 8176 >> 5 is 255.
    __m128i ys = _mm_slli_epi16(_mm_subs_epu16(y, vmsimd::set16(16)), 7);
    __m128i y5 = _mm_add_epi16(_mm_mulhi_epi16(ys, vmsimd::set16(19079)), vmsimd::set16(16));
    __m128i vv = _mm_slli_epi16(_mm_sub_epi16(v, vmsimd::set16(128)), 7);
    __m128i uu = _mm_slli_epi16(_mm_sub_epi16(u, vmsimd::set16(128)), 7);
    // Red is summed in 32nds, green and blue in 64ths, so those two need luma doubled, its
    // rounding term included.
    __m128i y10 = _mm_add_epi16(y5, y5);
    // The three results leave unclamped, possibly negative or above 255; the pack in mergeStore
    // clamps them.
    r = _mm_srai_epi16(_mm_add_epi16(y5, _mm_mulhi_epi16(vv, vmsimd::set16(26150))), 5);
    g = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(y10, _mm_mulhi_epi16(vv, vmsimd::set16(-26639))),
                                     _mm_mulhi_epi16(uu, vmsimd::set16(12836))),
                       6);
    // The blue sum may pass 16 bits for luma above the studio range: saturate, the clamp gives 255.
    b = _mm_srai_epi16(_mm_adds_epi16(y10, _mm_slli_epi16(_mm_mulhi_epi16(uu, vmsimd::set16(16525)), 2)), 6);
}

// Y, U, V, A lanes of eight pixels of a YUV source.
struct Yuv {
    __m128i y, u, v, a;
};
inline Yuv splitVuya(const uint8_t* s)
{
    Planes p = splitBgra(s); // bytes 0..3 = V, U, Y, A
    return {p.r, p.g, p.b, p.a};
}
template <bool Uyvy>
inline Yuv split422(const uint8_t* s)
{
    __m128i w = vmsimd::load16(s);
    const __m128i lo8 = vmsimd::set16(0xff);
    __m128i y = Uyvy ? _mm_srli_epi16(w, 8) : _mm_and_si128(w, lo8);
    __m128i c = Uyvy ? _mm_and_si128(w, lo8) : _mm_srli_epi16(w, 8); // U0 V0 U1 V1 ...
    const __m128i lo16 = _mm_set1_epi32(0xffff);
    __m128i u = _mm_and_si128(c, lo16);
    __m128i v = _mm_srli_epi32(c, 16);
    // U and V are copied into both lanes of their pair, so two neighbours get the same chroma,
    // without interpolation.
    return {y, _mm_or_si128(u, _mm_slli_epi32(u, 16)), _mm_or_si128(v, _mm_slli_epi32(v, 16)), vmsimd::set16(255)};
}

enum class Out { BGRA, BGR3, R565, R555 };
template <Out O>
void writeRgb(uint8_t* d, __m128i r, __m128i g, __m128i b, __m128i a)
{
    if constexpr (O == Out::BGRA) {
        mergeStore(d, b, g, r, a);
    } else if constexpr (O == Out::BGR3) {
        // mergeStore writes 32 bytes but the output block has 24, so storing straight to d would
        // run past its end.
        alignas(16) uint8_t t[32];
        mergeStore(t, b, g, r, a);
        for (int i = 0; i < 8; ++i) d[3 * i] = t[4 * i], d[3 * i + 1] = t[4 * i + 1], d[3 * i + 2] = t[4 * i + 2];
    } else {
        // The detour through bytes clamps the channels before they are cut to 5 or 6 bits;
        // packFromBgra ignores the alpha.
        alignas(16) uint8_t t[32];
        mergeStore(t, b, g, r, a);
        packFromBgra<O == Out::R565>(d, t);
    }
}

template <Out O>
void fromVuya(uint8_t* d, const uint8_t* s)
{
    Yuv p = splitVuya(s);
    __m128i r, g, b;
    yuvToRgb(p.y, p.u, p.v, r, g, b);
    writeRgb<O>(d, r, g, b, p.a);
}
template <Out O, bool Uyvy>
void from422(uint8_t* d, const uint8_t* s)
{
    Yuv p = split422<Uyvy>(s);
    __m128i r, g, b;
    yuvToRgb(p.y, p.u, p.v, r, g, b);
    writeRgb<O>(d, r, g, b, p.a);
}

// Sixteen pixels a step for the repacking functions: two halves of eight.
template <bool Uyvy>
void vuyaTo422(uint8_t* d, const uint8_t* s)
{
    for (int h = 0; h < 2; ++h, d += 16, s += 32) {
        Yuv p = splitVuya(s);
        const __m128i lo16 = _mm_set1_epi32(0xffff);
        // The logical shift halves the pair sum and rounds down, like the scalar form. No clamp is
        // needed, as an average of two bytes stays within a byte.
        __m128i us = _mm_srli_epi32(pairSum(p.u), 1), vs = _mm_srli_epi32(pairSum(p.v), 1);
        __m128i c = _mm_or_si128(_mm_and_si128(us, lo16), _mm_slli_epi32(vs, 16));
        vmsimd::store16(d, Uyvy ? _mm_or_si128(c, _mm_slli_epi16(p.y, 8)) : _mm_or_si128(p.y, _mm_slli_epi16(c, 8)));
    }
}
template <bool Uyvy>
void vuyaFrom422(uint8_t* d, const uint8_t* s)
{
    // Each half turns 16 source bytes into 32, so the two together cover the step of 16 given to
    // VM_SSE2_LINE.
    for (int h = 0; h < 2; ++h, d += 32, s += 16) {
        Yuv p = split422<Uyvy>(s);
        mergeStore(d, p.v, p.u, p.y, p.a);
    }
}

} // namespace

// A function with two template arguments is passed in parentheses, since their comma would split
// the macro argument. Names, byte sizes and steps must agree with VM_COLOUR_CONVERSIONS and with
// what colourConvInfo reports for them.
#define VM_SSE2_LINE(name, step, sb, db, fn)                                                      \
    void name(uintptr_t, void* dst, const void* src, int count)                                   \
    {                                                                                             \
        runBlocks<step, sb, db>(dst, src, count, [](uint8_t* d, const uint8_t* s) { fn(d, s); }); \
    }
VM_SSE2_LINE(VUYA_from_BGRA, 8, 4, 4, vuyaFromBgra)
VM_SSE2_LINE(YUYV_from_BGRA, 8, 4, 2, bgraTo422<false>)
VM_SSE2_LINE(UYVY_from_BGRA, 8, 4, 2, bgraTo422<true>)
VM_SSE2_LINE(YUYV_from_BGR3, 8, 3, 2, bgr3To422<false>)
VM_SSE2_LINE(UYVY_from_BGR3, 8, 3, 2, bgr3To422<true>)
VM_SSE2_LINE(R565_from_BGRA, 8, 4, 2, packFromBgra<true>)
VM_SSE2_LINE(R555_from_BGRA, 8, 4, 2, packFromBgra<false>)
VM_SSE2_LINE(BGRA_from_VUYA, 8, 4, 4, fromVuya<Out::BGRA>)
VM_SSE2_LINE(BGRA_from_YUYV, 8, 2, 4, (from422<Out::BGRA, false>))
VM_SSE2_LINE(BGRA_from_UYVY, 8, 2, 4, (from422<Out::BGRA, true>))
VM_SSE2_LINE(BGR3_from_YUYV, 8, 2, 3, (from422<Out::BGR3, false>))
VM_SSE2_LINE(BGR3_from_UYVY, 8, 2, 3, (from422<Out::BGR3, true>))
VM_SSE2_LINE(BGR3_from_VUYA, 8, 4, 3, fromVuya<Out::BGR3>)
VM_SSE2_LINE(R565_from_VUYA, 8, 4, 2, fromVuya<Out::R565>)
VM_SSE2_LINE(R555_from_VUYA, 8, 4, 2, fromVuya<Out::R555>)
VM_SSE2_LINE(UYVY_from_VUYA, 16, 4, 2, vuyaTo422<true>)
VM_SSE2_LINE(YUYV_from_VUYA, 16, 4, 2, vuyaTo422<false>)
VM_SSE2_LINE(VUYA_from_UYVY, 16, 2, 4, vuyaFrom422<true>)
VM_SSE2_LINE(VUYA_from_YUYV, 16, 2, 4, vuyaFrom422<false>)
#undef VM_SSE2_LINE

} // namespace vmcc::sse2
