// SSE2 forms of the detector's kernels: reductions by byte sums of masked pixels, the mismatch
// sixteen blocks at a time in saturating bytes.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "vcsd_kernels.h"

namespace vcsd {
namespace {

// Sums byte `Off` of `Bpp`-byte pixels over 16 x 16 blocks. Four- and two-byte pixels: the
// chosen byte of each pixel moved into 16-bit lanes and summed down the block's 16 lines, the
// wanted lanes added at the end; one- and three-byte pixels: masked bytes summed with psadbw.
template <unsigned Bpp, unsigned Off>
void reduceSse2(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width, unsigned height)
{
    const unsigned cols = std::min(width / kBlock, kMaxColumns);
    const unsigned rows = height / kBlock;
    const __m128i zero = _mm_setzero_si128();
    __m128i mask[Bpp];
    for (unsigned j = 0; j < Bpp; ++j) {
        alignas(16) uint8_t m[16];
        for (unsigned k = 0; k < 16; ++k) m[k] = (16 * j + k) % Bpp == Off ? 0xFF : 0;
        mask[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    }
    // 16-bit lanes holding a wanted byte: for four-byte pixels every other lane.
    const __m128i lanes = Bpp == 4 ? (Off / 2 ? _mm_set1_epi32(0x00010000) : _mm_set1_epi32(1)) : _mm_set1_epi16(1);
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (unsigned r = 0; r < rows; ++r) {
        const uint8_t* row = src + ptrdiff_t(r) * kBlock * pitch;
        for (unsigned c = 0; c < cols; ++c) {
            const uint8_t* p = row + size_t(c) * kBlock * Bpp;
            uint32_t sum;
            if constexpr (Bpp == 4 || Bpp == 2) {
                // One accumulator per vector of a line (at most 16 samples a lane), unrolled.
                auto pick = [&](const uint8_t* q) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                    return Off % 2 ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, low);
                };
                __m128i acc[Bpp];
                for (unsigned j = 0; j < Bpp; ++j) acc[j] = zero;
#pragma GCC unroll 4
                for (unsigned line = 0; line < kBlock; ++line, p += pitch)
#pragma GCC unroll 4
                    for (unsigned j = 0; j < Bpp; ++j) acc[j] = _mm_add_epi16(acc[j], pick(p + 16 * j));
                __m128i all = acc[0];
                for (unsigned j = 1; j < Bpp; ++j) all = _mm_add_epi16(all, acc[j]);
                __m128i s4 = _mm_madd_epi16(all, lanes);
                s4 = _mm_add_epi32(s4, _mm_srli_si128(s4, 8));
                s4 = _mm_add_epi32(s4, _mm_srli_si128(s4, 4));
                sum = uint32_t(_mm_cvtsi128_si32(s4));
            } else {
                __m128i acc = zero;
#pragma GCC unroll 4
                for (unsigned line = 0; line < kBlock; ++line, p += pitch)
#pragma GCC unroll 3
                    for (unsigned j = 0; j < Bpp; ++j) {
                        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
                        if (Bpp > 1) v = _mm_and_si128(v, mask[j]);
                        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
                    }
                sum = uint32_t(_mm_cvtsi128_si32(acc)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
            }
            dst[c] = uint8_t((sum + 128) / 256);
        }
        dst += dst_stride;
    }
}

// |x - y| of unsigned bytes.
inline __m128i absDiff(__m128i x, __m128i y) { return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)); }

// A centre c = v + shift (shift = -dq or dq) as its value clamped to 0..255 and the distance by
// which it lies outside: |c - n| = |clamped - n| + outside for every byte n.
inline void centre(__m128i v, int shift, __m128i& clamped, __m128i& outside)
{
    if (shift <= 0) {
        const __m128i s = _mm_set1_epi8(char(-shift));
        clamped = _mm_subs_epu8(v, s);
        outside = _mm_subs_epu8(s, v);
    } else {
        clamped = _mm_adds_epu8(v, _mm_set1_epi8(char(shift)));
        outside = _mm_subs_epu8(v, _mm_set1_epi8(char(255 - shift)));
    }
}

unsigned mismatchSse2(const uint8_t* A, const uint8_t* B, unsigned stride, unsigned bx, unsigned by, unsigned N)
{
    if (bx <= 4 || by <= 4 || N == 0) return 0;
    if (bx > kMaxColumns || 2 * N > 255) return mismatchPlain(A, B, stride, bx, by, N);
    const int dq = int(quarterMean(A, stride, bx, by)) - int(quarterMean(B, stride, bx, by));

    // Rows of the search window, two columns repeated at each end: a neighbour beyond the grid
    // then equals the edge block, which the clipped window holds anyway.
    constexpr unsigned kPad = 2, kRow = kMaxColumns + 2 * kPad + 32;
    constexpr unsigned kRing = 2 * kRadius + 1;
    alignas(16) uint8_t ringA[kRing][kRow], ringB[kRing][kRow];
    auto pad = [&](uint8_t* d, const uint8_t* s) {
        d[0] = d[1] = s[0];
        std::memcpy(d + kPad, s, bx);
        std::memset(d + kPad + bx, s[bx - 1], kRow - kPad - bx);
    };
    auto load = [&](unsigned q) {
        pad(ringA[q % kRing], A + size_t(q) * stride);
        pad(ringB[q % kRing], B + size_t(q) * stride);
    };
    unsigned loaded = 0;
    const __m128i cap = _mm_set1_epi8(char(2 * N));
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (unsigned y = 2; y + 3 <= by; ++y) {
        const unsigned qy0 = y >= unsigned(kRadius) ? y - kRadius : 0;
        const unsigned qy1 = std::min(y + kRadius, by - 1);
        while (loaded <= qy1) load(loaded++);
        const uint8_t* ca = ringA[y % kRing] + kPad;
        const uint8_t* cb = ringB[y % kRing] + kPad;
        for (unsigned x = 2; x + 3 <= bx; x += 16) {
            __m128i a, overA, b, overB;
            centre(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ca + x)), -dq, a, overA);
            centre(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x)), dq, b, overB);
            __m128i minA = _mm_set1_epi8(char(0xFF)), minB = minA;
            for (unsigned qy = qy0; qy <= qy1; ++qy) {
                const uint8_t* nb = ringB[qy % kRing] + kPad + x - kRadius;
                const uint8_t* na = ringA[qy % kRing] + kPad + x - kRadius;
                for (int dx = 0; dx <= 2 * kRadius; ++dx) {
                    minA = _mm_min_epu8(minA, absDiff(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(nb + dx))));
                    minB = _mm_min_epu8(minB, absDiff(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(na + dx))));
                }
            }
            __m128i d = _mm_min_epu8(_mm_max_epu8(_mm_adds_epu8(minA, overA), _mm_adds_epu8(minB, overB)), cap);
            const unsigned lanes = std::min(16u, bx - 2 - x);
            if (lanes < 16) {
                alignas(16) uint8_t keep[16] = {};
                std::memset(keep, 0xFF, lanes);
                d = _mm_and_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(keep)));
            }
            total = _mm_add_epi64(total, _mm_sad_epu8(d, zero));
        }
    }
    const uint64_t D = uint64_t(_mm_cvtsi128_si64(total)) + uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(total, 8)));
    const uint64_t K = uint64_t(bx - 4) * (by - 4) * N;
    const uint64_t m = (256 * D + K / 2) / K;
    return m > 255 ? 255u : unsigned(m);
}

} // namespace

const Kernels& sse2Kernels()
{
    static const Kernels k = {{&reduceSse2<4, 1>, &reduceSse2<3, 1>, &reduceSse2<4, 2>, &reduceSse2<2, 0>,
                               &reduceSse2<2, 1>, &reduceSse2<1, 0>},
                              &mismatchSse2};
    return k;
}

} // namespace vcsd
