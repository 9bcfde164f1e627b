// SSE2 forms of the picture stores (RGB rows, whole macroblocks) and of the 4:2:2 macroblock
// read, bit for bit the plain forms.
#include <emmintrin.h>

#include <cstring>

#include "dv_internal.h"
#include "simd_sse2.h"

namespace dv {
namespace {

using V = __m128i;

// Multipliers for terms counted in 1/32 of an output level. With the chroma offset d scaled by
// 128, mulhi gives d * k / 512, so the red gain is kr / 16384: 26150 is 1.596 for full range,
// 22458 is 1.371 when studio is set. The blue gain of 2.017 would need 33050, more than a signed
// 16-bit lane holds, so kb carries half and terms16 doubles the product. The two green factors are
// stored doubled and halved again there.
struct RgbConst {
    V kr, kg1, kg2, kb;
    int studio;
    explicit RgbConst(int s)
        : kr(vmsimd::set16(s ? 22458 : 26150)),
          kg1(vmsimd::set16(s ? -22878 : -26639)),
          kg2(vmsimd::set16(s ? 11025 : 12836)),
          kb(vmsimd::set16(s ? 14192 : 16525)),
          studio(s)
    {
    }
};

// The chroma terms of eight chroma samples (16-bit lanes), formed once for every pixel sharing them.
struct Terms {
    // Signed and still in 1/32 level; the luma term, which also carries the rounding, must be
    // added before the shift by 5.
    V red, green, blue;
};
inline Terms terms16(V cb16, V cr16, const RgbConst& k)
{
    // Inputs 0 to 255 become -16384 to 16256, so the shift by 7 stays inside a signed lane. For Cr
    // 240, D is 14336 and the red term is 14336 * 26150 >> 16 = 5720.
    V D = _mm_slli_epi16(_mm_sub_epi16(cr16, vmsimd::set16(128)), 7);
    V E = _mm_slli_epi16(_mm_sub_epi16(cb16, vmsimd::set16(128)), 7);
    // Each product is cut to its high half before the green subtraction and the final shift.
    // Merging or reordering these steps changes low bits and breaks equality with the plain forms.
    return {_mm_mulhi_epi16(D, k.kr),
            _mm_srai_epi16(_mm_sub_epi16(_mm_mulhi_epi16(D, k.kg1), _mm_mulhi_epi16(E, k.kg2)), 1),
            _mm_slli_epi16(_mm_mulhi_epi16(E, k.kb), 1)};
}
// Widens just the low eight bytes of each input. After load4 lanes 4-7 hold terms for chroma 0,
// not for a sample, so such a result may go through twiceLo but not twiceHi.
inline Terms termsOf(V cb8, V cr8, const RgbConst& k)
{
    const V zero = _mm_setzero_si128();
    return terms16(_mm_unpacklo_epi8(cb8, zero), _mm_unpacklo_epi8(cr8, zero), k);
}
// Each term repeated: lanes 0-3 twice (lo) or 4-7 twice (hi).
inline Terms twiceLo(const Terms& t)
{
    return {_mm_unpacklo_epi16(t.red, t.red), _mm_unpacklo_epi16(t.green, t.green), _mm_unpacklo_epi16(t.blue, t.blue)};
}
inline Terms twiceHi(const Terms& t)
{
    return {_mm_unpackhi_epi16(t.red, t.red), _mm_unpackhi_epi16(t.green, t.green), _mm_unpackhi_epi16(t.blue, t.blue)};
}
// Luma terms of eight pixels in 16-bit lanes.
inline V lumaTerm(V yv, const RgbConst& k)
{
    // The added 16 is half of the later divisor 32 and rounds the result. Full range scales by
    // 19079 / 16384 = 1.1645: Y 235 gives 8160 + 16, and 8176 >> 5 = 255. Luma below 16 turns
    // negative here and is clipped to 0 by the pack in the callers.
    return k.studio ? _mm_add_epi16(_mm_slli_epi16(yv, 5), vmsimd::set16(16))
                    : _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(yv, vmsimd::set16(16)), 7),
                                                    vmsimd::set16(19079)),
                                    vmsimd::set16(16));
}
// Eight pixels (luma in 16-bit lanes, their chroma terms) to BGRA (bpp 4) or BGR (bpp 3).
inline void emit8(V yv, const Terms& t, uint8_t* dst, int bpp, const RgbConst& k)
{
    const V zero = _mm_setzero_si128();
    const V yp = lumaTerm(yv, k);
    // The shift must be arithmetic so that negative sums stay negative and packus clips them to 0;
    // sums above 255 clip to 255. For Y 81 and Cr 240, (2438 + 5720) >> 5 = 254.
    V R = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(yp, t.red), 5), zero);
    V G = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(yp, t.green), 5), zero);
    V B = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(yp, t.blue), 5), zero);
    V BG = _mm_unpacklo_epi8(B, G);
    V RA = _mm_unpacklo_epi8(R, _mm_set1_epi8(char(-1)));
    // Interleaving the BG and RA byte pairs as 16-bit units gives B, G, R, 255 for four pixels in
    // each register.
    V lo = _mm_unpacklo_epi16(BG, RA), hi = _mm_unpackhi_epi16(BG, RA);
    if (bpp == 4) {
        vmsimd::store16(dst, lo);
        vmsimd::store16(dst + 16, hi);
    } else {
        // BGR goes through a temporary so that exactly 24 bytes reach dst. Storing whole registers
        // would run past the eighth pixel, and past the row's end at the last group.
        alignas(16) uint8_t tmp[32];
        _mm_store_si128(reinterpret_cast<V*>(tmp), lo);
        _mm_store_si128(reinterpret_cast<V*>(tmp + 16), hi);
        for (int q = 0; q < 8; ++q) {
            dst[3 * q] = tmp[4 * q];
            dst[3 * q + 1] = tmp[4 * q + 1];
            dst[3 * q + 2] = tmp[4 * q + 2];
        }
    }
}

inline V load4(const uint8_t* p)
{
    // memcpy reads exactly four bytes at any alignment; the conversion zeroes the other twelve.
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Luma of a 16-pixel row: row r of blocks k and k + 1.
inline V luma16(const uint8_t* b, int k, int r)
{
    // Blocks are 64 bytes of eight 8-byte rows. With k = 2 and r = 3 the halves come from offsets
    // 152 and 216.
    return _mm_unpacklo_epi64(vmsimd::load8(b + 64 * k + 8 * r), vmsimd::load8(b + 64 * (k + 1) + 8 * r));
}

inline V clampY(V v, int clamp)
{
    // Done on unsigned bytes before packing; with clamp zero the samples pass unchanged, including
    // 0 and 255.
    return clamp ? _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(char(235))), _mm_set1_epi8(16)) : v;
}
inline V clampC(V v, int clamp)
{
    return clamp ? _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(char(240))), _mm_set1_epi8(16)) : v;
}

// Sixteen pixels from luma and the interleaved Cb/Cr of their eight pairs.
inline void pack16(uint8_t* p, V y, V c, int uyvy)
{
    // Writes 32 bytes. c alternates Cb and Cr, so interleaving it with luma gives Cb Y Cr Y when
    // uyvy is set and Y Cb Y Cr otherwise.
    if (uyvy) {
        vmsimd::store16(p, _mm_unpacklo_epi8(c, y));
        vmsimd::store16(p + 16, _mm_unpackhi_epi8(c, y));
    } else {
        vmsimd::store16(p, _mm_unpacklo_epi8(y, c));
        vmsimd::store16(p + 16, _mm_unpackhi_epi8(y, c));
    }
}

} // namespace

// Takes one Cb and one Cr per pixel, already spread to the luma's width, unlike the macroblock
// writers below.
void rgbRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* dst, int bpp, int studio)
{
    const V zero = _mm_setzero_si128();
    const RgbConst k(studio);
    int j = 0;
    for (; j + 8 <= n; j += 8)
        emit8(_mm_unpacklo_epi8(vmsimd::load8(y + j), zero), termsOf(vmsimd::load8(cb + j), vmsimd::load8(cr + j), k),
              dst + j * bpp, bpp, k);
    // The tail goes to the plain routine because the vector step reads and writes eight whole
    // pixels. For n = 20, two steps cover 16 pixels and the last 4 are done here.
    if (j < n) rgbRowPlain(y + j, cb + j, cr + j, n - j, dst + j * bpp, bpp, studio);
}

// Writes a macroblock of four luma blocks, then Cr at 256 and Cb at 320. 4:1:1 covers 32 x 8
// pixels; the other two shapes cover 16 x 16 and differ in which chroma row or half row a line
// uses.
void mb422Sse2(const uint8_t* b, int shape, uint8_t* dst, ptrdiff_t pitch, int clamp, int uyvy)
{
    const uint8_t* cr = b + 256;
    const uint8_t* cb = b + 320;
    if (shape == kShape411) {
        for (int i = 0; i < 8; ++i) {
            V u = clampC(vmsimd::load8(cb + 8 * i), clamp), v = clampC(vmsimd::load8(cr + 8 * i), clamp);
            u = _mm_unpacklo_epi8(u, u); // one Cb a pair
            v = _mm_unpacklo_epi8(v, v);
            uint8_t* p = dst + i * pitch;
            // A 4:1:1 chroma sample covers four pixels, hence two pairs. After doubling, the low
            // halves serve pixels 0-15 and the high halves pixels 16-31, which start 32 bytes
            // further on.
            pack16(p, clampY(luma16(b, 0, i), clamp), _mm_unpacklo_epi8(u, v), uyvy);
            pack16(p + 32, clampY(luma16(b, 2, i), clamp), _mm_unpackhi_epi8(u, v), uyvy);
        }
        return;
    }
    for (int i = 0; i < 16; ++i) {
        V c;
        if (shape == kShape420) {
            const int crow = 2 * (i / 4) + i % 2;
            c = _mm_unpacklo_epi8(clampC(vmsimd::load8(cb + 8 * crow), clamp),
                                  clampC(vmsimd::load8(cr + 8 * crow), clamp));
        } else {
            const int at = 8 * (i % 8) + (i < 8 ? 0 : 4);
            V u = clampC(load4(cb + at), clamp), v = clampC(load4(cr + at), clamp);
            c = _mm_unpacklo_epi8(_mm_unpacklo_epi8(u, u), _mm_unpacklo_epi8(v, v));
        }
        pack16(dst + i * pitch, clampY(luma16(b, 2 * (i / 8), i % 8), clamp), c, uyvy);
    }
}

namespace {

// One colour of sixteen pixels: luma terms plus chroma terms, scaled and saturated to bytes.
inline V colour16(V y0, V y1, V c0, V c1)
{
    // Both halves are shifted while still signed, and the pack then saturates them together,
    // matching emit8's result.
    return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(y0, c0), 5), _mm_srai_epi16(_mm_add_epi16(y1, c1), 5));
}
// Sixteen pixels of 8-bit luma; t0 holds the terms of pixels 0-7, t1 of 8-15. BGRA rows are
// packed sixteen pixels at a time, BGR rows eight.
inline void emit16(V y, const Terms& t0, const Terms& t1, uint8_t* dst, int bpp, const RgbConst& k)
{
    const V zero = _mm_setzero_si128();
    if (bpp != 4) {
        emit8(_mm_unpacklo_epi8(y, zero), t0, dst, bpp, k);
        emit8(_mm_unpackhi_epi8(y, zero), t1, dst + 8 * bpp, bpp, k);
        return;
    }
    const V y0 = lumaTerm(_mm_unpacklo_epi8(y, zero), k), y1 = lumaTerm(_mm_unpackhi_epi8(y, zero), k);
    const V R = colour16(y0, y1, t0.red, t1.red), G = colour16(y0, y1, t0.green, t1.green),
            B = colour16(y0, y1, t0.blue, t1.blue);
    const V alpha = _mm_set1_epi8(char(-1));
    const V bgLo = _mm_unpacklo_epi8(B, G), bgHi = _mm_unpackhi_epi8(B, G);
    const V raLo = _mm_unpacklo_epi8(R, alpha), raHi = _mm_unpackhi_epi8(R, alpha);
    // The two unpack levels keep pixel order, so these four stores are pixels 0-3, 4-7, 8-11 and
    // 12-15, 64 bytes in all.
    vmsimd::store16(dst, _mm_unpacklo_epi16(bgLo, raLo));
    vmsimd::store16(dst + 16, _mm_unpackhi_epi16(bgLo, raLo));
    vmsimd::store16(dst + 32, _mm_unpacklo_epi16(bgHi, raHi));
    vmsimd::store16(dst + 48, _mm_unpackhi_epi16(bgHi, raHi));
}

} // namespace

void mbRgbSse2(const uint8_t* b, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio)
{
    const RgbConst k(studio);
    const uint8_t* cr = b + 256;
    const uint8_t* cb = b + 320;
    if (shape == kShape411) {
        for (int i = 0; i < 8; ++i) {
            const Terms t = termsOf(vmsimd::load8(cb + 8 * i), vmsimd::load8(cr + 8 * i), k);
            // Doubling twice spreads a sample over four pixels. lo is 0 0 1 1 2 2 3 3, from which
            // twiceLo makes 0 0 0 0 1 1 1 1 and twiceHi makes 2 2 2 2 3 3 3 3.
            const Terms lo = twiceLo(t), hi = twiceHi(t);
            uint8_t* p = dst + i * pitch;
            emit16(luma16(b, 0, i), twiceLo(lo), twiceHi(lo), p, bpp, k);
            emit16(luma16(b, 2, i), twiceLo(hi), twiceHi(hi), p + 16 * bpp, bpp, k);
        }
        return;
    }
    if (shape == kShape420) {
        // Chroma row c serves picture rows 4 (c / 2) + c % 2 and two rows below.
        for (int c = 0; c < 8; ++c) {
            const Terms t = termsOf(vmsimd::load8(cb + 8 * c), vmsimd::load8(cr + 8 * c), k);
            const Terms lo = twiceLo(t), hi = twiceHi(t);
            const int i = 4 * (c / 2) + c % 2;
            emit16(luma16(b, 2 * (i / 8), i % 8), lo, hi, dst + i * pitch, bpp, k);
            emit16(luma16(b, 2 * ((i + 2) / 8), (i + 2) % 8), lo, hi, dst + (i + 2) * pitch, bpp, k);
        }
        return;
    }
    for (int i = 0; i < 16; ++i) {
        const int at = 8 * (i % 8) + (i < 8 ? 0 : 4);
        // load4 fills four samples, so the low half is the usable one; doubling it twice covers 16
        // pixels.
        const Terms t = twiceLo(termsOf(load4(cb + at), load4(cr + at), k));
        emit16(luma16(b, 2 * (i / 8), i % 8), twiceLo(t), twiceHi(t), dst + i * pitch, bpp, k);
    }
}

namespace {

// Luma of 8 pixels (16 bytes of a 4:2:2 row) in 16-bit lanes.
inline V lumaOf(V v, int uyvy) { return uyvy ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, vmsimd::set16(0xFF)); }
// Cb, Cr of 4 pairs in 16-bit lanes (cb0 cr0 cb1 cr1 ...), clamped to 16..240 when asked.
inline V chromaOf(V v, int uyvy, int clamp)
{
    V c = uyvy ? _mm_and_si128(v, vmsimd::set16(0xFF)) : _mm_srli_epi16(v, 8);
    // Clamping happens before any averaging, and the order matters: 0 and 40 average to 28 when
    // clamped first, but to 20 otherwise.
    return clamp ? _mm_max_epi16(_mm_min_epi16(c, vmsimd::set16(240)), vmsimd::set16(16)) : c;
}
// Sixteen luma samples of 32 row bytes, clamped to 16..235 when asked.
inline V luma16Of(const uint8_t* p, int uyvy, int clamp)
{
    V y = _mm_packus_epi16(lumaOf(vmsimd::load16(p), uyvy), lumaOf(vmsimd::load16(p + 16), uyvy));
    return clamp ? _mm_max_epu8(_mm_min_epu8(y, _mm_set1_epi8(char(235))), _mm_set1_epi8(16)) : y;
}
inline void storeLuma(uint8_t* blocks, int k, int r, V y)
{
    vmsimd::store8(blocks + 64 * k + 8 * r, y);
    vmsimd::store8(blocks + 64 * (k + 1) + 8 * r, _mm_unpackhi_epi64(y, y));
}
// Mean of neighbouring pairs: a holds pairs 0-3, b pairs 4-7; result (cb cr) of the four means.
inline V pairMeans(V a, V b)
{
    // A 32-bit lane is one (Cb, Cr) pair, so the shuffles collect pairs 0, 2, 4, 6 in even and 1,
    // 3, 5, 7 in odd. The mean truncates: 1 and 2 give 1.
    V even = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x88), _mm_shuffle_epi32(b, 0x88));
    V odd = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0xDD), _mm_shuffle_epi32(b, 0xDD));
    return _mm_srli_epi16(_mm_add_epi16(even, odd), 1);
}
// Stores eight (cb cr) values, four from each of x0 and x1, as a chroma row.
inline void storeChroma(uint8_t* blocks, int row, V x0, V x1)
{
    // Cb is the low half of each 32-bit lane and Cr the high half. Both are at most 255, so
    // neither pack saturates.
    const V lo = _mm_set1_epi32(0xFFFF), zero = _mm_setzero_si128();
    V cb = _mm_packs_epi32(_mm_and_si128(x0, lo), _mm_and_si128(x1, lo));
    V cr = _mm_packs_epi32(_mm_srli_epi32(x0, 16), _mm_srli_epi32(x1, 16));
    vmsimd::store8(blocks + 256 + 8 * row, _mm_packus_epi16(cr, zero));
    vmsimd::store8(blocks + 320 + 8 * row, _mm_packus_epi16(cb, zero));
}

} // namespace

// The reverse of mb422Sse2, filling the same 384-byte layout and walking lines in the same pattern
// for each shape. Chroma is averaged down to the block's resolution.
void mb422ReadSse2(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int clamp, int uyvy)
{
    if (shape == kShape411) {
        for (int r = 0; r < 8; ++r) {
            const uint8_t* l = mb + r * pitch;
            storeLuma(blocks, 0, r, luma16Of(l, uyvy, clamp));
            storeLuma(blocks, 2, r, luma16Of(l + 32, uyvy, clamp));
            V c[4];
            for (int q = 0; q < 4; ++q) c[q] = chromaOf(vmsimd::load16(l + 16 * q), uyvy, clamp);
            // Sixteen pairs of a 64-byte row shrink to the eight chroma samples of one block row.
            storeChroma(blocks, r, pairMeans(c[0], c[1]), pairMeans(c[2], c[3]));
        }
        return;
    }
    for (int r = 0; r < 16; ++r) storeLuma(blocks, 2 * (r / 8), r % 8, luma16Of(mb + r * pitch, uyvy, clamp));
    for (int k = 0; k < 8; ++k) {
        if (shape == kShape420) {
            const int l0 = 4 * (k / 2) + k % 2;
            const uint8_t* a = mb + l0 * pitch;
            const uint8_t* b = mb + (l0 + 2) * pitch;
            V m0 = _mm_srli_epi16(
                _mm_add_epi16(chromaOf(vmsimd::load16(a), uyvy, clamp), chromaOf(vmsimd::load16(b), uyvy, clamp)), 1);
            V m1 = _mm_srli_epi16(_mm_add_epi16(chromaOf(vmsimd::load16(a + 16), uyvy, clamp),
                                                chromaOf(vmsimd::load16(b + 16), uyvy, clamp)),
                                  1);
            storeChroma(blocks, k, m0, m1);
        } else {
            // Row k joins lines k and 8 + k: pair means of the upper line fill columns 0-3, those
            // of the lower line columns 4-7.
            const uint8_t* up = mb + k * pitch;
            const uint8_t* down = mb + (8 + k) * pitch;
            storeChroma(
                blocks, k,
                pairMeans(chromaOf(vmsimd::load16(up), uyvy, clamp), chromaOf(vmsimd::load16(up + 16), uyvy, clamp)),
                pairMeans(chromaOf(vmsimd::load16(down), uyvy, clamp),
                          chromaOf(vmsimd::load16(down + 16), uyvy, clamp)));
        }
    }
}

} // namespace dv
