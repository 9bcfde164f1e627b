// The one engine of the output members: per member the source rows of each output
// row, staged in bounded spans, sample rows averaged or halved, then one pack
// function per layout turns 16 pixels into bytes. A group policy decides the read
// ahead, the stores, the rounding average and how the MMX state is left.
#pragma once
#include "import/rows.h"
#include "import/simd_groups.h"
#include "output/outkernels.h"
#include "output/outtables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <mmintrin.h>
#include <xmmintrin.h>

namespace outeng {

// Must stay a multiple of 32, because half-size members use kSpan / 2 output pixels per pass and
// each pass but the last has to be whole groups of 16: 1920 is 120 groups and 960 is 60. An even
// span start also keeps x0 / 2 exact for the chroma offset and the dither pattern unbroken between
// spans.
constexpr int kSpan = 1920; // source luma samples staged per row and pass
// Room behind each staged row for work in whole words. The averages write up to 7 bytes past the
// length, halving reads up to 14 past it, and the last pack of a row reads up to 15 luma samples
// past the width.
constexpr int kSlack = 64;

// memcpy instead of a cast, so the pointer needs no alignment and no aliasing rule is broken.
inline __m64 load8(const uint8_t* p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline __m64 load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(int(v));
}
inline void put8(uint8_t* d, __m64 v) { std::memcpy(d, &v, 8); }
inline uint64_t bits(__m64 v)
{
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// (a + b + 1) >> 1 per byte with MMX only.
inline __m64 avgMmx(__m64 a, __m64 b)
{
    // a | b is the sum rounded up before halving, and half the differing bits are taken off: for 5
    // and 8, 13 - (13 >> 1) = 7. The shift works on 16-bit lanes, so the low bit of each upper
    // byte slides into bit 7 of the byte below; the 0x7F mask removes it.
    return _mm_sub_pi8(_mm_or_si64(a, b), _mm_and_si64(_mm_srli_pi16(_mm_xor_si64(a, b), 1), _mm_set1_pi8(0x7F)));
}

// Reads one byte of every 32-byte line of a row below its length minus 31.
inline void touchLines(const uint8_t* s, int bytes)
{
    // volatile keeps the loads, whose values are unused, from being optimised away.
    volatile uint8_t sink = 0;
    for (int o = 0; o < bytes - 31; o += 32) sink = s[o];
    (void)sink;
}

template <void (*Prefetch)(const void*)>
inline void prefetchLines(const uint8_t* s, int bytes)
{
    // Same bound as touchLines: a row shorter than 32 bytes gets no hint, and 64 bytes get hints
    // at offsets 0 and 32.
    for (int o = 0; o < bytes - 31; o += 32) Prefetch(s + o);
}

// SSE integer: non-temporal hint and stores in the row-pair members, store fence,
// the SSE rounding average.
struct OutSse {
    static constexpr bool kStream = true;
    static void ahead(const uint8_t* s, int n) { prefetchLines<prefetchNta>(s, n); }
    static __m64 avg(__m64 a, __m64 b) { return _mm_avg_pu8(a, b); }
    static void end(bool fence)
    {
        // Non-temporal stores are weakly ordered, so the fence makes them visible before any later
        // store. run passes false for members that used plain stores only.
        if (fence) _mm_sfence();
        // MMX registers share the x87 register file; without this, floating-point code after the
        // call would find its register stack full.
        _mm_empty();
    }
};

// 3DNow!: its prefetch, plain stores, fast MMX exit; MMX-only averages.
struct Out3dn {
    static constexpr bool kStream = false;
    static void ahead(const uint8_t* s, int n) { prefetchLines<vm3dnow::prefetch>(s, n); }
    static __m64 avg(__m64 a, __m64 b) { return avgMmx(a, b); }
    static void end(bool) { vm3dnow::femms(); }
};

// MMX: rows touched in place of a prefetch, plain stores, EMMS.
struct OutMmx {
    static constexpr bool kStream = false;
    static void ahead(const uint8_t* s, int n) { touchLines(s, n); }
    static __m64 avg(__m64 a, __m64 b) { return avgMmx(a, b); }
    static void end(bool) { _mm_empty(); }
};

// Rounds n up to a multiple of 8, so both sources must be readable and d writable up to 7 bytes
// past n. The staged rows have that room; a picture row need not.
template <class G>
void averageRow(uint8_t* d, const uint8_t* a, const uint8_t* b, int n)
{
    for (int i = 0; i < n; i += 8) put8(d + i, G::avg(load8(a + i), load8(b + i)));
}

// d[x] = avg(s[2x], s[2x + 1]), eight at a time.
template <class G>
void halveRow(uint8_t* d, const uint8_t* s, int n)
{
    // Even bytes are isolated by this mask and odd bytes by a shift right of 8, which leaves each
    // sample in a 16-bit lane with a zero upper byte.
    const __m64 lo = _mm_set1_pi16(0xFF);
    for (int i = 0; i < n; i += 8) {
        const __m64 w0 = load8(s + 2 * i), w1 = load8(s + 2 * i + 8);
        const __m64 e0 = _mm_and_si64(w0, lo), o0 = _mm_srli_pi16(w0, 8);
        const __m64 e1 = _mm_and_si64(w1, lo), o1 = _mm_srli_pi16(w1, 8);
        if constexpr (std::is_same_v<G, OutSse>) {
            // Both packs see values of at most 255, so they only narrow, and the byte average does
            // the rounding.
            put8(d + i, _mm_avg_pu8(_mm_packs_pu16(e0, e1), _mm_packs_pu16(o0, o1)));
        } else {
            const __m64 one = _mm_set1_pi16(1);
            // Done in 16 bits, so the sum cannot overflow: at most 255 + 255 + 1 = 511, which
            // halves to 255. The result equals that of the byte average above.
            const __m64 r0 = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(e0, o0), one), 1);
            const __m64 r1 = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(e1, o1), one), 1);
            put8(d + i, _mm_packs_pu16(r0, r1));
        }
    }
}

// ---- Pack functions: 16 pixels (16 luma, 8 Cb, 8 Cr) into 16 x bytes-per-pixel
// bytes, handed out as 8-byte words put(k, word). phase 0 dithers the odd pixels.

template <OutLayout L>
struct Pack;

// Interleaves 4:2:2 samples two bytes per pixel: U Y V Y with ChromaFirst, otherwise Y U Y V.
// Limit decides at compile time whether limit() clamps the bytes or hands them through.
template <bool ChromaFirst, bool Limit>
struct PackYuv {
    static constexpr int kWords = 4;
    // Luma +20 -36 +16, chroma +15 -31 +16, saturating: clamps to 16..235 and 16..240.
    static __m64 limit(__m64 x)
    {
        if constexpr (!Limit) return x;
        // The constants alternate with the byte order of the layout; the last argument of
        // _mm_set_pi8 is byte 0, which is chroma when ChromaFirst is set.
        const __m64 a =
            ChromaFirst ? _mm_set_pi8(20, 15, 20, 15, 20, 15, 20, 15) : _mm_set_pi8(15, 20, 15, 20, 15, 20, 15, 20);
        const __m64 s =
            ChromaFirst ? _mm_set_pi8(36, 31, 36, 31, 36, 31, 36, 31) : _mm_set_pi8(31, 36, 31, 36, 31, 36, 31, 36);
        // The saturating add cuts the top and the saturating subtract the bottom. Luma 250 becomes
        // 255, 219, 235; luma 10 becomes 30, 0, 16; luma 100 comes back as 100. The last add can
        // be a wrapping one, since its sum never exceeds 224 + 16.
        return _mm_add_pi8(_mm_subs_pu8(_mm_adds_pu8(x, a), s), _mm_set1_pi8(16));
    }
    template <class Put>
    static void run(const uint8_t* y, const uint8_t* u, const uint8_t* v, int, Put put)
    {
        const __m64 y0 = load8(y), y1 = load8(y + 8), cu = load8(u), cv = load8(v);
        const __m64 uv0 = _mm_unpacklo_pi8(cu, cv), uv1 = _mm_unpackhi_pi8(cu, cv);
        const __m64 w0 = ChromaFirst ? _mm_unpacklo_pi8(uv0, y0) : _mm_unpacklo_pi8(y0, uv0);
        const __m64 w1 = ChromaFirst ? _mm_unpackhi_pi8(uv0, y0) : _mm_unpackhi_pi8(y0, uv0);
        const __m64 w2 = ChromaFirst ? _mm_unpacklo_pi8(uv1, y1) : _mm_unpacklo_pi8(y1, uv1);
        const __m64 w3 = ChromaFirst ? _mm_unpackhi_pi8(uv1, y1) : _mm_unpackhi_pi8(y1, uv1);
        put(0, limit(w0));
        put(1, limit(w1));
        put(2, limit(w2));
        put(3, limit(w3));
    }
};

template <>
struct Pack<OutLayout::UYVY> : PackYuv<true, true> {
};
template <>
struct Pack<OutLayout::YUY2> : PackYuv<false, true> {
};
template <>
struct Pack<OutLayout::YuYv> : PackYuv<false, false> {
};

template <>
struct Pack<OutLayout::VUYA> {
    static constexpr int kWords = 8;
    template <class Put>
    static void run(const uint8_t* y, const uint8_t* u, const uint8_t* v, int, Put put)
    {
        // Becomes the fourth byte of each pixel, so alpha is 255 throughout.
        const __m64 ones = _mm_set1_pi8(-1);
        const __m64 cu = load8(u), cv = load8(v);
        const __m64 vu[2] = {_mm_unpacklo_pi8(cv, cu), _mm_unpackhi_pi8(cv, cu)};
        for (int h = 0; h < 2; ++h) {
            const __m64 yy = load8(y + 8 * h);
            const __m64 ya0 = _mm_unpacklo_pi8(yy, ones), ya1 = _mm_unpackhi_pi8(yy, ones);
            // Doubling each V U word gives both pixels of a pair the same chroma; merged with the
            // Y A words, this yields V0 U0 Y0 A, V0 U0 Y1 A and so on.
            const __m64 d0 = _mm_unpacklo_pi16(vu[h], vu[h]), d1 = _mm_unpackhi_pi16(vu[h], vu[h]);
            put(4 * h + 0, _mm_unpacklo_pi16(d0, ya0));
            put(4 * h + 1, _mm_unpackhi_pi16(d0, ya0));
            put(4 * h + 2, _mm_unpacklo_pi16(d1, ya1));
            put(4 * h + 3, _mm_unpackhi_pi16(d1, ya1));
        }
    }
};

// 15- and 16-bit RGB through the three tables.
template <bool Is565>
struct PackRgb16 {
    static constexpr int kWords = 4;
    // The words of a pair of pixels (clamped bytes B G R 0 B G R 0) in the low 16 bits
    // of two 32-bit lanes: the kept bits of each channel moved into place by one
    // multiply-add, eight times too large.
    static __m64 words(__m64 p)
    {
        const __m64 z = _mm_setzero_si64();
        const __m64 mask = Is565 ? _mm_set_pi16(0, 0xF8, 0xFC, 0xF8) : _mm_set_pi16(0, 0xF8, 0xF8, 0xF8);
        const __m64 place = Is565 ? _mm_set_pi16(0, 2048, 64, 1) : _mm_set_pi16(0, 1024, 32, 1);
        // For 565 the pixel B 16, G 32, R 64 gives 16 + 32 * 64 in the low lane and 64 * 2048 in
        // the high one. Their sum 133136 shifted right by 3 is 0x4102: red 8, green 8, blue 2.
        // Masking first matters, as leftover low bits would run into the neighbouring channel.
        const __m64 a = _mm_madd_pi16(_mm_and_si64(_mm_unpacklo_pi8(p, z), mask), place);
        const __m64 b = _mm_madd_pi16(_mm_and_si64(_mm_unpackhi_pi8(p, z), mask), place);
        // Folds the red lane onto the blue and green lane. The upper half still holds red alone,
        // but the unpack that follows takes only the lower halves.
        const __m64 wa = _mm_add_pi32(a, _mm_srli_si64(a, 32)), wb = _mm_add_pi32(b, _mm_srli_si64(b, 32));
        return _mm_srli_pi32(_mm_unpacklo_pi32(wa, wb), 3);
    }
    template <class Put>
    static void run(const uint8_t* y, const uint8_t* u, const uint8_t* v, int phase, Put put)
    {
        __m64 bias;
        std::memcpy(&bias, Is565 ? rgb16Dither565.lane : rgb16Dither555.lane, 8);
        // Exactly one pixel of each pair gets the bias. As rowsOfStep gives the two rows of a pair
        // phases 0 and 1, the biased pixels form a checkerboard.
        const __m64 on0 = phase ? bias : _mm_setzero_si64(), on1 = phase ? _mm_setzero_si64() : bias;
        const __m64 half = _mm_set1_pi32(0x8000);
        __m64 pair[2];
        // Each turn handles one chroma sample and its two luma samples, so two turns fill one
        // 8-byte word of four pixels.
        for (int j = 0; j < 8; ++j) {
            __m64 tu, tv, t0, t1;
            std::memcpy(&tu, rgb16UTable.e[u[j]], 8);
            std::memcpy(&tv, rgb16VTable.e[v[j]], 8);
            std::memcpy(&t0, rgb16YTable.e[y[2 * j]], 8);
            std::memcpy(&t1, rgb16YTable.e[y[2 * j + 1]], 8);
            const __m64 c = _mm_add_pi16(tu, tv);
            // Saturating sums: only a blue sum above 32767 saturates, and it clamps to 255 either way.
            const __m64 s0 = _mm_srai_pi16(_mm_adds_pi16(_mm_adds_pi16(c, t0), on0), 6);
            const __m64 s1 = _mm_srai_pi16(_mm_adds_pi16(_mm_adds_pi16(c, t1), on1), 6);
            // Moves words from 0..65535 to -32768..32767, the range _mm_packs_pi32 keeps: 0xF800
            // becomes 0x7800, and the xor below turns it back into 0xF800.
            pair[j & 1] = _mm_sub_pi32(words(_mm_packs_pu16(s0, s1)), half);
            // Two pairs to four words; the offset keeps words above 0x7FFF through the signed pack.
            if (j & 1) put(j >> 1, _mm_xor_si64(_mm_packs_pi32(pair[0], pair[1]), _mm_set1_pi16(-0x8000)));
        }
    }
};

template <>
struct Pack<OutLayout::R555> : PackRgb16<false> {
};
template <>
struct Pack<OutLayout::R565> : PackRgb16<true> {
};

// Blue, green and red bytes of 8 pixels in pixel order, by the multiply rule: even
// and odd pixels in separate lanes sharing the terms of their chroma pair.
template <bool Studio>
inline void coeffHalf(const uint8_t* y, const uint8_t* u, const uint8_t* v, const rgbOutCoeffs& k, __m64 out[3])
{
    // Six vectors in fixed order: the offset, then the factors for luma, V to red, V to green, U
    // to blue and U to green. The order must match the table behind rgbOutCoeffs.
    __m64 c[6];
    std::memcpy(c, k.c, sizeof c);
    const __m64 zero = _mm_setzero_si64();
    const __m64 yy = load8(y);
    const __m64 ye = _mm_and_si64(yy, _mm_set1_pi16(0xFF)), yo = _mm_srli_pi16(yy, 8);
    // One entry serves both offsets: luma subtracts c[0] itself, chroma eight times as much.
    const __m64 chromaOffset = _mm_slli_pi16(c[0], 3);
    // The shift by 7 feeds the high-half multiply with as much precision as a signed 16-bit lane
    // allows; a shift by 8 would overflow for differences above 127. Together they give difference
    // * factor / 512, which the final shift by 5 brings to factor / 16384.
    const __m64 cu = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(load4(u), zero), chromaOffset), 7);
    const __m64 cv = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(load4(v), zero), chromaOffset), 7);
    const __m64 tR = _mm_mulhi_pi16(cv, c[2]);
    // Green is halved and blue doubled after the multiply, so their factors stand for c / 32768
    // and c / 8192 where red has c / 16384.
    const __m64 tG = _mm_srai_pi16(_mm_sub_pi16(_mm_mulhi_pi16(cv, c[3]), _mm_mulhi_pi16(cu, c[5])), 1);
    const __m64 tB = _mm_slli_pi16(_mm_mulhi_pi16(cu, c[4]), 1);
    __m64 L[2];
    if constexpr (Studio) {
        // Studio output keeps the source luma range: luma is only scaled by 32 to match the chroma
        // terms, without the offset and factor used in the other branch.
        L[0] = _mm_add_pi16(_mm_slli_pi16(ye, 5), c[0]);
        L[1] = _mm_add_pi16(_mm_slli_pi16(yo, 5), c[0]);
    } else {
        L[0] = _mm_add_pi16(_mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(ye, c[0]), 7), c[1]), c[0]);
        L[1] = _mm_add_pi16(_mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(yo, c[0]), 7), c[1]), c[0]);
    }
    const __m64 terms[3] = {tB, tG, tR};
    for (int ch = 0; ch < 3; ++ch) {
        const __m64 e = _mm_srai_pi16(_mm_add_pi16(L[0], terms[ch]), 5);
        const __m64 o = _mm_srai_pi16(_mm_add_pi16(L[1], terms[ch]), 5);
        const __m64 p = _mm_packs_pu16(e, o); // x0 x2 x4 x6 x1 x3 x5 x7
        // Interleaving the even half with the odd half restores the order x0 x1 x2 up to x7.
        out[ch] = _mm_unpacklo_pi8(p, _mm_srli_si64(p, 32));
    }
}

template <bool Studio>
struct PackRgb32 {
    static constexpr int kWords = 8;
    template <class Put>
    static void run(const uint8_t* y, const uint8_t* u, const uint8_t* v, int, Put put)
    {
        const __m64 ones = _mm_set1_pi8(-1);
        for (int h = 0; h < 2; ++h) {
            __m64 bgr[3];
            coeffHalf<Studio>(y + 8 * h, u + 4 * h, v + 4 * h, Studio ? r32cCoeffTable : bgrCoeffTable, bgr);
            const __m64 bg0 = _mm_unpacklo_pi8(bgr[0], bgr[1]), bg1 = _mm_unpackhi_pi8(bgr[0], bgr[1]);
            const __m64 ra0 = _mm_unpacklo_pi8(bgr[2], ones), ra1 = _mm_unpackhi_pi8(bgr[2], ones);
            put(4 * h + 0, _mm_unpacklo_pi16(bg0, ra0));
            put(4 * h + 1, _mm_unpackhi_pi16(bg0, ra0));
            put(4 * h + 2, _mm_unpacklo_pi16(bg1, ra1));
            put(4 * h + 3, _mm_unpackhi_pi16(bg1, ra1));
        }
    }
};

template <>
struct Pack<OutLayout::BGR4> : PackRgb32<false> {
};
template <>
struct Pack<OutLayout::R32C> : PackRgb32<true> {
};

template <>
struct Pack<OutLayout::BGR3> {
    static constexpr int kWords = 6;
    template <class Put>
    static void run(const uint8_t* y, const uint8_t* u, const uint8_t* v, int, Put put)
    {
        for (int h = 0; h < 2; ++h) {
            __m64 bgr[3];
            coeffHalf<false>(y + 8 * h, u + 4 * h, v + 4 * h, bgrCoeffTable, bgr);
            // Four-byte pixels as for BGR4, then the fourth bytes squeezed out.
            const __m64 bg0 = _mm_unpacklo_pi8(bgr[0], bgr[1]), bg1 = _mm_unpackhi_pi8(bgr[0], bgr[1]);
            // Zeros rather than ones as fourth bytes: the odd pixels are taken with a bare shift
            // by 32 below, so a nonzero byte there would spill into the next pixel.
            const __m64 r0 = _mm_unpacklo_pi8(bgr[2], _mm_setzero_si64()),
                        r1 = _mm_unpackhi_pi8(bgr[2], _mm_setzero_si64());
            const uint64_t q[4] = {bits(_mm_unpacklo_pi16(bg0, r0)), bits(_mm_unpackhi_pi16(bg0, r0)),
                                   bits(_mm_unpacklo_pi16(bg1, r1)), bits(_mm_unpackhi_pi16(bg1, r1))};
            uint64_t p[8];
            for (int i = 0; i < 4; ++i) {
                p[2 * i] = q[i] & 0xFFFFFF;
                p[2 * i + 1] = q[i] >> 32;
            }
            // Eight 3-byte pixels fill three words exactly. Pixel 2 straddles the first two words:
            // its B and G are the top bytes of w[0] and its R is byte 0 of w[1]. Pixel 5 is split
            // after its B in the same way.
            const uint64_t w[3] = {p[0] | p[1] << 24 | p[2] << 48, p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56,
                                   p[5] >> 8 | p[6] << 16 | p[7] << 40};
            for (int k = 0; k < 3; ++k) {
                __m64 m;
                std::memcpy(&m, &w[k], 8);
                put(3 * h + k, m);
            }
        }
    }
};

// ---- Rows of the members.

// Output row `out` from luma avg(la, lb) and chroma avg(ca, cb) (half-size members
// halve la and ca instead); phase 0 dithers odd pixels.
struct RowSource {
    // Equal la and lb, or ca and cb, mean that no average is taken. Half-size members never look
    // at lb and cb.
    int out, la, lb, ca, cb, phase;
};

// Members whose steps hold a single row; run gives them plain stores and no row buffer.
constexpr bool oneRowKind(OutKind k) { return k == OutKind::k422 || k == OutKind::k422h; }

template <OutKind K>
int stepsOf(int h)
{
    // h counts output rows, also for half-size members. Rows beyond the last whole step are not
    // written: the interlaced members turn h = 1082 into 2 * 270 steps of two rows, which is 1080
    // rows.
    if constexpr (K == OutKind::k422 || K == OutKind::k422h) return h;
    if constexpr (K == OutKind::k420p || K == OutKind::k420ph) return h >> 1;
    if constexpr (K == OutKind::k420i || K == OutKind::k420ih) return 2 * (h >> 2);
    return h >> 2; // 420m2, 420m2b
}

// The rows of step i; the first of each pair goes straight out, the second through the row buffer.
template <OutKind K>
int rowsOfStep(int i, int h, int fieldSelect, RowSource* r)
{
    if constexpr (K == OutKind::k422) {
        r[0] = {i, i, i, i, i, 0};
        return 1;
    } else if constexpr (K == OutKind::k422h) {
        r[0] = {i, 2 * i, 2 * i, 2 * i, 2 * i, 0};
        return 1;
    } else if constexpr (K == OutKind::k420p) {
        r[0] = {2 * i, 2 * i, 2 * i, i, i, 0};
        r[1] = {2 * i + 1, 2 * i + 1, 2 * i + 1, i, i, 1};
        return 2;
    } else if constexpr (K == OutKind::k420ph) {
        r[0] = {2 * i, 4 * i, 4 * i, 2 * i, 2 * i, 0};
        r[1] = {2 * i + 1, 4 * i + 2, 4 * i + 2, 2 * i, 2 * i, 1};
        return 2;
    } else if constexpr (K == OutKind::k420i) {
        // The first n steps cover the even rows and the next n the odd ones, each pair sharing a
        // chroma row of its own field. With h = 8 the steps write rows 0 and 2, 4 and 6, 1 and 3,
        // 5 and 7, from chroma rows 0, 2, 1 and 3. n cannot be zero here, since h below 4 gives no
        // steps.
        const int n = h >> 2, p = i / n, j = i % n;
        const int a = 4 * j + p, c = 2 * j + p;
        r[0] = {a, a, a, c, c, 0};
        r[1] = {a + 2, a + 2, a + 2, c, c, 1};
        return 2;
    } else if constexpr (K == OutKind::k420ih) {
        const int n = h >> 2, p = i / n, j = i % n;
        // Picks the source field for output field p. By default each field reads its own parity;
        // 0x20 makes the even output rows read the odd source field, 0x10 makes the odd output
        // rows read the even one.
        const int s = p == 0 ? ((fieldSelect & 0x20) ? 1 : 0) : ((fieldSelect & 0x10) ? 0 : 1);
        r[0] = {4 * j + p, 8 * j + s, 8 * j + s, 4 * j + s, 4 * j + s, 0};
        r[1] = {4 * j + 2 + p, 8 * j + 4 + s, 8 * j + 4 + s, 4 * j + s, 4 * j + s, 1};
        return 2;
    } else {
        // The last group reads nothing below luma row 4i + 2 and chroma row 2i.
        const bool last = i == (h >> 2) - 1;
        // Only even source rows are used; odd output rows are averages of the even rows around
        // them. With h = 16 the last step has i = 3, so N is 14 instead of 16 and M is 6 instead
        // of 8: la equals lb, and the row is repeated instead of reading past the picture.
        const int N = last ? 4 * i + 2 : 4 * i + 4, M = last ? 2 * i : 2 * i + 2;
        r[0] = {4 * i, 4 * i, 4 * i, 2 * i, 2 * i, 0};
        r[1] = {4 * i + 1, 4 * i, 4 * i + 2, 2 * i, 2 * i, 1};
        r[2] = {4 * i + 2, 4 * i + 2, 4 * i + 2, 2 * i, M, 0};
        r[3] = {4 * i + 3, 4 * i + 2, N, 2 * i, M, 1};
        return 4;
    }
}

// A row into the staging area: 16 bytes at a time, the rest by memcpy.
inline void copyRow(uint8_t* d, const uint8_t* s, int n)
{
    int i = 0;
    // The float load and store move the 16 bytes unchanged; nothing is computed on them.
    for (; i + 16 <= n; i += 16)
        _mm_storeu_ps(reinterpret_cast<float*>(d + i), _mm_loadu_ps(reinterpret_cast<const float*>(s + i)));
    std::memcpy(d + i, s + i, size_t(n - i));
}

// Source rows staged once per step and span.
template <int N, int Bytes>
struct Stage {
    // N must cover the distinct rows a step can ask for, as get does not check it. The largest
    // case is the four-row step, with luma rows 4i, 4i + 2 and 4i + 4 and chroma rows 2i and 2i +
    // 2.
    alignas(16) uint8_t buf[N][Bytes + kSlack];
    int row[N] = {};
    int used = 0;
    // Returns the staged copy of row r, copying on first request only. The key is the row number
    // alone, so one Stage must serve a single plane, offset and length; run therefore builds new
    // ones for each span. Pointers returned earlier stay valid, because a buffer is never reused
    // within a Stage.
    template <class G>
    const uint8_t* get(const uint8_t* plane, int stride, int r, int offset, int n)
    {
        for (int i = 0; i < used; ++i)
            if (row[i] == r) return buf[i];
        const uint8_t* s = picrows::row(plane, stride, r) + offset;
        G::ahead(s, n);
        copyRow(buf[used], s, n);
        // The picture is read for n bytes only; whatever later steps read past them comes from
        // these zeros.
        std::memset(buf[used] + n, 0, kSlack);
        row[used] = r;
        return buf[used++];
    }
};

// Writes the whole output picture step by step, each step cut into vertical spans. For every span
// the source rows are staged, averaged or halved where the member needs it, and packed 16 pixels
// at a time. Zero or negative width or height writes nothing but still reaches G::end.
template <OutLayout L, OutKind K, class G>
void run(uint8_t* dst, int dstStride, int S, const planarPicture* pic, int width, int height, int fieldSelect)
{
    constexpr bool half = outputHalfSize(K);
    constexpr bool stream = G::kStream && !oneRowKind(K);
    constexpr int bpp = L == OutLayout::BGR3                                                     ? 3
                        : (L == OutLayout::VUYA || L == OutLayout::BGR4 || L == OutLayout::R32C) ? 4
                                                                                                 : 2;
    constexpr int span = half ? kSpan / 2 : kSpan; // output pixels per pass
    using P = Pack<L>;
    // Ties the word count of the pack function to the pixel size, since the destination offsets
    // below are computed from bpp while the pack function decides how many words it puts.
    static_assert(P::kWords * 8 == 16 * bpp);
    const int C = S >> 1;
    const int steps = (width > 0 && height > 0) ? stepsOf<K>(height) : 0;
    alignas(16) uint8_t lumaRows[4][kSpan + kSlack];
    alignas(16) uint8_t chromaRows[4][2][kSpan / 2 + kSlack];
    alignas(16) uint8_t rowBuffer[4 * kSpan + kSlack];
    for (int i = 0; i < steps; ++i) {
        RowSource rows[4];
        const int n = rowsOfStep<K>(i, height, fieldSelect, rows);
        for (int x0 = 0; x0 < width; x0 += span) {
            // An odd width rounds chroma up, so the last pixel has its own sample: w = 5 uses 3.
            const int w = std::min(span, width - x0), cw = (w + 1) >> 1;
            const int lumaBytes = half ? 2 * w : w, chromaBytes = half ? 2 * cw : cw;
            // Half-size members read twice as far into the source: at 1000 output pixels the
            // second span starts at x0 = 960, luma byte 1920 and chroma byte 960, and holds 40
            // pixels.
            const int lumaAt = half ? 2 * x0 : x0, chromaAt = half ? x0 : x0 / 2;
            Stage<3, kSpan> ly;
            Stage<2, kSpan / 2> lu, lv;
            for (int k = 0; k < n; ++k) {
                const RowSource& s = rows[k];
                const uint8_t* Y = ly.template get<G>(pic->y, S, s.la, lumaAt, lumaBytes);
                // Rows of a step that share chroma get the copy staged for the first of them.
                const uint8_t* U = lu.template get<G>(pic->u, C, s.ca, chromaAt, chromaBytes);
                const uint8_t* V = lv.template get<G>(pic->v, C, s.ca, chromaAt, chromaBytes);
                if constexpr (half) {
                    halveRow<G>(lumaRows[k], Y, w);
                    halveRow<G>(chromaRows[k][0], U, cw);
                    halveRow<G>(chromaRows[k][1], V, cw);
                    Y = lumaRows[k];
                    U = chromaRows[k][0];
                    V = chromaRows[k][1];
                } else {
                    if (s.lb != s.la) {
                        const uint8_t* Y2 = ly.template get<G>(pic->y, S, s.lb, lumaAt, lumaBytes);
                        averageRow<G>(lumaRows[k], Y, Y2, w);
                        Y = lumaRows[k];
                    }
                    if (s.cb != s.ca) {
                        const uint8_t* U2 = lu.template get<G>(pic->u, C, s.cb, chromaAt, chromaBytes);
                        const uint8_t* V2 = lv.template get<G>(pic->v, C, s.cb, chromaAt, chromaBytes);
                        averageRow<G>(chromaRows[k][0], U, U2, cw);
                        averageRow<G>(chromaRows[k][1], V, V2, cw);
                        U = chromaRows[k][0];
                        V = chromaRows[k][1];
                    }
                }
                uint8_t* out = picrows::row(dst, dstStride, s.out) + ptrdiff_t(x0) * bpp;
                // The second and fourth rows of a step are packed into rowBuffer first and then
                // copied out in one run.
                const bool buffered = !oneRowKind(K) && (k & 1);
                int x = 0;
                if (buffered) {
                    for (; x + 16 <= w; x += 16)
                        P::run(Y + x, U + x / 2, V + x / 2, s.phase,
                               [&](int word, __m64 m) { put8(rowBuffer + x * bpp + 8 * word, m); });
                } else {
                    for (; x + 16 <= w; x += 16)
                        P::run(Y + x, U + x / 2, V + x / 2, s.phase, [&](int word, __m64 m) {
                            if constexpr (stream)
                                _mm_stream_pi(reinterpret_cast<__m64*>(out + x * bpp + 8 * word), m);
                            else
                                put8(out + x * bpp + 8 * word, m);
                        });
                }
                if (buffered) {
                    const int bytes = x * bpp; // a multiple of 16
                    for (int o = 0; o < bytes; o += 16) {
                        const __m64 a = load8(rowBuffer + o), b = load8(rowBuffer + o + 8);
                        if constexpr (stream) {
                            _mm_stream_pi(reinterpret_cast<__m64*>(out + o), a);
                            _mm_stream_pi(reinterpret_cast<__m64*>(out + o + 8), b);
                        } else {
                            put8(out + o, a);
                            put8(out + o + 8, b);
                        }
                    }
                }
                // The last 1 to 15 pixels are packed as a full group into tail, and only the real
                // ones are copied, so nothing is written past the row width. With w = 20 and BGR3,
                // 12 of the 48 bytes go out.
                if (x < w) {
                    alignas(16) uint8_t tail[16 * 4];
                    P::run(Y + x, U + x / 2, V + x / 2, s.phase, [&](int word, __m64 m) { put8(tail + 8 * word, m); });
                    std::memcpy(out + x * bpp, tail, size_t(w - x) * bpp);
                }
            }
        }
    }
    // Has to follow the last MMX operation of the call, and it runs once for the whole picture.
    G::end(stream);
}

} // namespace outeng
