/*
 * Averages, blends and copies byte rows, using word arithmetic, ordinary copies or cache-bypassing
 * stores. The two mixing routines touch row b in advance, work on four bytes inside a 32-bit word
 * and finish the remainder by byte with the same rounding. The streaming copies share one template
 * that aligns the destination, works in chunks and fences before returning. No state is kept
 * between calls, and a length of zero or less writes nothing.
 */
#include "import/rowcopy.h"

#include "simd_sse2.h"

#include <cstddef>
#include <cstring>

namespace {

inline uint32_t load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Touch row b once every 32 bytes ahead of a pass over it.
inline void touchRow(const uint8_t* b, int n)
{
    volatile uint8_t sink = 0;
    for (int i = int((-reinterpret_cast<uintptr_t>(b)) & 31); i < n; i += 32) sink = b[i];
    (void)sink;
}

template <bool Wide>
void copyNonTemporal(uint8_t* dst, const uint8_t* src, int n)
{
    if (n <= 63) {
        for (int i = 0; i < n; ++i) dst[i] = src[i];
        _mm_sfence();
        return;
    }
    // The 16-byte streaming store faults on an unaligned address, so up to 15 bytes go singly
    // first. The loop then advances in steps of 64, which keeps that alignment.
    const int k = int((-reinterpret_cast<uintptr_t>(dst)) & 15);
    for (int i = 0; i < k; ++i) *dst++ = *src++;
    n -= k;
    do {
        int c = n < 4096 ? n : 4096;
        volatile uint8_t touch = src[c - 4];
        (void)touch;
        const char* base = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(src) & ~uintptr_t(31));
        for (int o = 0; o < c; o += 32) _mm_prefetch(base + o, _MM_HINT_NTA);
        while (c > 63) {
            if constexpr (Wide) {
                for (int q = 0; q < 4; ++q)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16 * q), vmsimd::load16(src + 16 * q));
            } else {
                for (int q = 0; q < 8; ++q) {
                    long long v;
                    std::memcpy(&v, src + 8 * q, 8);
                    _mm_stream_si64(reinterpret_cast<long long*>(dst + 8 * q), v);
                }
            }
            dst += 64;
            src += 64;
            c -= 64;
            n -= 64;
        }
    } while (n > 64);
    // Up to 64 bytes can be left here, as the loop also stops at exactly 64.
    for (int i = 0; i < n; ++i) dst[i] = src[i];
    _mm_sfence();
}

} // namespace

void averageRows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n)
{
    if (n <= 0) return;
    touchRow(b, n);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t x = load4(a + i), y = load4(b + i);
        // Clearing each low bit before the shift keeps bytes from leaking into their neighbours;
        // the OR term adds the rounding. 3 and 4 give 1 + 2 + 1 = 4.
        store4(dst + i, ((x & 0xFEFEFEFEu) >> 1) + ((y & 0xFEFEFEFEu) >> 1) + ((x | y) & 0x01010101u));
    }
    for (; i < n; ++i) dst[i] = uint8_t((a[i] + b[i] + 1) >> 1);
}

void blendRows31(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n)
{
    if (n <= 0) return;
    touchRow(b, n);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t x = load4(a + i), y = load4(b + i);
        const uint32_t even = (((y & 0x00FF00FFu) + 3 * (x & 0x00FF00FFu) + 0x00020002u) >> 2) & 0x00FF00FFu;
        // Shifting before multiplying keeps the top byte's sum inside 32 bits. For a = 10, b = 13
        // the lane holds (43 << 6) + 128 = 2880, whose high byte is 11.
        const uint32_t odd = (((y & 0xFF00FF00u) >> 2) + 3 * ((x & 0xFF00FF00u) >> 2) + 0x00800080u) & 0xFF00FF00u;
        store4(dst + i, even | odd);
    }
    for (; i < n; ++i) dst[i] = uint8_t((3 * a[i] + b[i] + 2) >> 2);
}

void copyBytes(uint8_t* dst, const uint8_t* src, int n)
{
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void copyRowNT(uint8_t* dst, const uint8_t* src, int n) { copyNonTemporal<false>(dst, src, n); }

void copyRowNT128(uint8_t* dst, const uint8_t* src, int n) { copyNonTemporal<true>(dst, src, n); }

void copyBlock64(uint8_t* dst, const uint8_t* src, int n)
{
    while (n > 0 && (reinterpret_cast<uintptr_t>(src) & 31)) {
        *dst++ = *src++;
        --n;
    }
    for (; n > 63; n -= 64, dst += 64, src += 64) std::memcpy(dst, src, 64);
    for (; n > 7; n -= 8, dst += 8, src += 8) std::memcpy(dst, src, 8);
    for (; n > 0; --n) *dst++ = *src++;
}
