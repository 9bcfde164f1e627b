// The MMX forms of the carried blend and error routines, and the table that picks them.
#include <mmintrin.h>

#include <cstring>

#include "cpufeatures.h"
#include "slowmotion.h"

namespace slomo {
namespace {

// memcpy allows any alignment of p. Eight bytes are read, so callers must have that many left in
// the row.
inline __m64 load(const uint8_t* p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// The high word of 2a x c for c up to 32768 (0x8000 reads as negative in pmulhw; the
// unsigned high word is the signed one plus 2a then).
inline __m64 mulhiUnsigned(__m64 twoA, __m64 c)
{
    // For c = 0x8000 and twoA = 510 the signed product gives -255; adding 510 yields 255, the
    // unsigned high word.
    const __m64 hi = _mm_mulhi_pi16(twoA, c);
    const __m64 neg = _mm_cmpgt_pi16(_mm_setzero_si64(), c);
    return _mm_add_pi16(hi, _mm_and_si64(neg, twoA));
}

// Must produce the same bytes as interpolPlain, eight at a time with a scalar tail.
void interpolMmx(void* dst, const void* a, const void* b, unsigned width, unsigned rows, unsigned pitch,
                 unsigned weight)
{
    const uint32_t w = weight & 0x7FFF, c = 32768 - w;
    // c runs from 1 to 32768, and the cast through uint16_t keeps the bit pattern 0x8000 for
    // weight 0. w stays at or below 32767, so it needs no sign correction later.
    const __m64 vw = _mm_set1_pi16(int16_t(w)), vc = _mm_set1_pi16(int16_t(uint16_t(c)));
    const __m64 zero = _mm_setzero_si64();
    const unsigned bytes = 4 * width;
    for (unsigned y = 0; y < rows; ++y) {
        uint8_t* o = static_cast<uint8_t*>(dst) + size_t(y) * pitch;
        const uint8_t* pa = static_cast<const uint8_t*>(a) + size_t(y) * pitch;
        const uint8_t* pb = static_cast<const uint8_t*>(b) + size_t(y) * pitch;
        unsigned i = 0;
        for (; i + 8 <= bytes; i += 8) {
            const __m64 va = load(pa + i), vb = load(pb + i);
            __m64 alo = _mm_unpacklo_pi8(va, zero), ahi = _mm_unpackhi_pi8(va, zero);
            __m64 blo = _mm_unpacklo_pi8(vb, zero), bhi = _mm_unpackhi_pi8(vb, zero);
            // Doubled bytes reach 510 at most, well inside a signed 16-bit lane.
            alo = _mm_add_pi16(alo, alo);
            ahi = _mm_add_pi16(ahi, ahi);
            blo = _mm_add_pi16(blo, blo);
            bhi = _mm_add_pi16(bhi, bhi);
            const __m64 lo = _mm_add_pi16(mulhiUnsigned(alo, vc), _mm_mulhi_pi16(blo, vw));
            const __m64 hi = _mm_add_pi16(mulhiUnsigned(ahi, vc), _mm_mulhi_pi16(bhi, vw));
            const __m64 r = _mm_packs_pu16(lo, hi);
            std::memcpy(o + i, &r, 8);
        }
        // An odd width leaves four bytes, which go through the scalar formula of interpolPlain.
        for (; i < bytes; ++i) {
            const uint32_t v = ((2 * uint32_t(pa[i]) * c) >> 16) + ((2 * uint32_t(pb[i]) * w) >> 16);
            o[i] = uint8_t(v > 255 ? 255 : v);
        }
    }
    // The MMX registers share their state with the x87 unit, so floating-point code running there
    // afterwards would fail without this.
    _mm_empty();
}

unsigned mseMmx(const void* a, const void* b, unsigned pitch, unsigned bytesPerRow, unsigned rows)
{
    const __m64 zero = _mm_setzero_si64();
    __m64 acc = zero;
    uint32_t tail = 0;
    for (unsigned y = 0; y < rows; ++y) {
        const uint8_t* pa = static_cast<const uint8_t*>(a) + size_t(y) * pitch;
        const uint8_t* pb = static_cast<const uint8_t*>(b) + size_t(y) * pitch;
        unsigned i = 0;
        for (; i + 8 <= bytesPerRow; i += 8) {
            const __m64 va = load(pa + i), vb = load(pb + i);
            // Widening to 16 bits first keeps the sign of differences from -255 to 255.
            const __m64 dlo = _mm_sub_pi16(_mm_unpacklo_pi8(va, zero), _mm_unpacklo_pi8(vb, zero));
            const __m64 dhi = _mm_sub_pi16(_mm_unpackhi_pi8(va, zero), _mm_unpackhi_pi8(vb, zero));
            // Squares four differences and adds them in pairs, at most 2 * 65025 = 130050 per step
            // for each 32-bit lane.
            acc = _mm_add_pi32(acc, _mm_madd_pi16(dlo, dlo));
            acc = _mm_add_pi32(acc, _mm_madd_pi16(dhi, dhi));
        }
        for (; i < bytesPerRow; ++i) {
            const int d = int(pa[i]) - int(pb[i]);
            tail += uint32_t(d * d);
        }
    }
    uint32_t lanes[2];
    // The lanes are copied out before _mm_empty gives up the MMX state.
    std::memcpy(lanes, &acc, 8);
    _mm_empty();
    return lanes[0] + lanes[1] + tail;
}

} // namespace

const Kernels& kernelsFor(uint32_t featureWord)
{
    // Static tables, so the returned reference stays valid for the rest of the run. Bits other
    // than the MMX one do not affect the choice.
    static const Kernels plain = {interpolPlain, msePlain};
    static const Kernels mmx = {interpolMmx, mseMmx};
    return (featureWord & VM_CPU_MMX) ? mmx : plain;
}

} // namespace slomo
