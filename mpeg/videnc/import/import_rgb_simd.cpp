// RGB import (R24C, R32C, BGR3, BGR4) in the three processor groups: the fixed-point rule
// on four 16-bit lanes, one body per variant over a group policy. Byte for byte the plain forms.
#include "import/kernels.h"
#include "import/rows.h"
#include "import/simd_groups.h"

#include <algorithm>
#include <cstring>
#include <mmintrin.h>
#include <xmmintrin.h>

namespace {

using picrows::row;

// Converts RGB rows to planar Y, U and V with MMX registers, 16 pixels at a time. The picture
// walkers rgb422, rgb420i and rgb420p pass one or two rows to rgbRows, which brings them in by
// chunks, has HalfResult compute luma and colour differences for 8 pixels at a time, and packs and
// stores the bytes. The layout type supplies pixel size, gains and luma scaling; the group type
// supplies prefetch, stores and the closing finish call. Intermediate values are sized to fit
// signed 16-bit lanes, and the rounding steps must match the scalar kernels exactly.
template <int Bpp, bool FullRange>
struct Rgb {
    static constexpr int kBpp = Bpp;
    static constexpr int16_t kGainV = FullRange ? 20530 : 23906;
    static constexpr int16_t kGainU = FullRange ? 16244 : 18914;
    static __m64 lumaByte16(__m64 S)
    {
        if constexpr (FullRange)
            return _mm_srai_pi16(_mm_add_pi16(_mm_mulhi_pi16(S, _mm_set1_pi16(28142)), _mm_set1_pi16(528)), 5);
        else
            return _mm_srai_pi16(_mm_add_pi16(S, _mm_set1_pi16(32)), 6);
    }
};

// Colours of 8 pixels as 16-bit lanes: [0] the even pixels 0, 2, 4, 6, [1] the odd ones.
struct Half {
    __m64 b[2], g[2], r[2];
};

// Two pixels (B G R X B G R X) unpacked and transposed.
template <int Bpp>
Half loadHalf(const uint8_t* s)
{
    // Reads exactly 8 * Bpp bytes, so the caller must supply 8 full pixels.
    __m64 px[4]; // pixel pairs
    for (int i = 0; i < 4; ++i) {
        if constexpr (Bpp == 4) {
            std::memcpy(&px[i], s + 8 * i, 8); // the X bytes land in lanes nothing reads
        } else {
            // Two 3-byte copies instead of one 8-byte load: for i = 3 the load would cover bytes
            // 18 to 25 of a 24-byte half block and run past the end of the row or buffer.
            uint8_t t[8] = {};
            std::memcpy(t, s + 6 * i, 3);
            std::memcpy(t + 4, s + 6 * i + 3, 3);
            std::memcpy(&px[i], t, 8);
        }
    }
    const __m64 z = _mm_setzero_si64();
    Half h;
    for (int parity = 0; parity < 2; ++parity) {
        // Rows: pixel 2i + parity as B G R X.
        __m64 p[4];
        // Interleaving with zero widens the bytes to 16 bits; the low half holds the even pixel of
        // the pair, the high half the odd one.
        for (int i = 0; i < 4; ++i) p[i] = parity ? _mm_unpackhi_pi8(px[i], z) : _mm_unpacklo_pi8(px[i], z);
        const __m64 t0 = _mm_unpacklo_pi16(p[0], p[1]); // B0 B1 G0 G1
        const __m64 t1 = _mm_unpacklo_pi16(p[2], p[3]); // B2 B3 G2 G3
        const __m64 t2 = _mm_unpackhi_pi16(p[0], p[1]); // R0 R1 X X
        const __m64 t3 = _mm_unpackhi_pi16(p[2], p[3]);
        // Lane i now belongs to pair i in both parities, so adding the even and odd registers
        // gives pair sums directly.
        h.b[parity] = _mm_unpacklo_pi32(t0, t1);
        h.g[parity] = _mm_unpackhi_pi32(t0, t1);
        h.r[parity] = _mm_unpacklo_pi32(t2, t3);
    }
    return h;
}

// The shifts leave at most 255 * 128 = 32640 in a lane, below the signed limit that mulhi needs.
// The three floored products add up to at most 16320.
inline __m64 lumaSum(__m64 b, __m64 g, __m64 r)
{
    return _mm_add_pi16(_mm_add_pi16(_mm_mulhi_pi16(_mm_slli_pi16(g, 7), _mm_set1_pi16(19237)),
                                     _mm_mulhi_pi16(_mm_slli_pi16(r, 6), _mm_set1_pi16(19597))),
                        _mm_mulhi_pi16(_mm_slli_pi16(b, 6), _mm_set1_pi16(7471)));
}

// The result is not yet clamped: a pure blue pair gives 258 with gain 18914, a yellow one -2. The
// saturating pack in rgbRows turns these into 255 and 0, so it must not be replaced by a wrapping
// one.
inline __m64 chroma16(__m64 d, int16_t gain)
{
    return _mm_srai_pi16(_mm_add_pi16(_mm_mulhi_pi16(d, _mm_set1_pi16(gain)), _mm_set1_pi16(8224)), 6);
}

// One half block: luma bytes of 8 pixels, the pair sums and the blue and red differences.
template <class L>
struct HalfResult {
    __m64 y;           // 8 luma bytes
    __m64 sum, db, dr; // per pair, 4 lanes
    __m64 b2, r2;      // B0 + B1, R0 + R1 per pair
    void compute(const uint8_t* s)
    {
        const Half h = loadHalf<L::kBpp>(s);
        const __m64 se = lumaSum(h.b[0], h.g[0], h.r[0]), so = lumaSum(h.b[1], h.g[1], h.r[1]);
        const __m64 ye = L::lumaByte16(se), yo = L::lumaByte16(so);
        // Even and odd results are interleaved back into pixel order 0, 1, 2, 3 and so on before
        // packing.
        y = _mm_packs_pu16(_mm_unpacklo_pi16(ye, yo), _mm_unpackhi_pi16(ye, yo));
        sum = _mm_add_pi16(se, so);
        b2 = _mm_add_pi16(h.b[0], h.b[1]);
        r2 = _mm_add_pi16(h.r[0], h.r[1]);
        // b2 is at most 510, so the shifted value is at most 32640 and the difference stays within
        // 28920 either way; no lane wraps.
        db = _mm_sub_pi16(_mm_slli_pi16(b2, 6), sum);
        dr = _mm_sub_pi16(_mm_slli_pi16(r2, 6), sum);
    }
};

// Half of this, 512 pairs, is a multiple of the 8-pair block, so only the last chunk of a row can
// end in a partial block.
constexpr int kChunkPixels = 1024;

// The result points into the source or into scratch, depending on the group. In the second case it
// holds only until the next chunk overwrites the buffer.
template <class G>
const uint8_t* rowChunk(const uint8_t* s, int bytes, uint8_t* scratch)
{
    if constexpr (!G::kScratch) {
        return s;
    } else {
        G::touch(s, bytes);
        std::memcpy(scratch, s, size_t(bytes));
        return scratch;
    }
}

// bytes is 16 for a full block and less at the end of a row, where the exact copy keeps whatever
// follows the row in the plane unchanged.
template <class G>
void put(uint8_t* d, __m64 v0, __m64 v1, int bytes)
{
    if (bytes == 16) {
        G::store8(d, v0);
        G::store8(d + 8, v1);
        return;
    }
    alignas(8) uint8_t t[16];
    std::memcpy(t, &v0, 8);
    std::memcpy(t + 8, &v1, 8);
    std::memcpy(d, t, size_t(bytes));
}

template <class G>
void put8(uint8_t* d, __m64 v, int bytes)
{
    if (bytes == 8) {
        G::store8(d, v);
        return;
    }
    std::memcpy(d, &v, size_t(bytes));
}

// Blocks of 16 pixels over one row (Rows == 1) or an upper and a lower row (Rows == 2).
template <class L, class G, int Rows>
void rgbRows(const uint8_t* const* src, uint8_t* const* Y, uint8_t* U, uint8_t* V, int n)
{
    constexpr int B = L::kBpp;
    alignas(16) uint8_t scratch[Rows][B * kChunkPixels];
    // base, i and n count pixel pairs, hence 2 * B source bytes and two luma bytes per step, but a
    // single U and V byte.
    for (int base = 0; base < n; base += kChunkPixels / 2) {
        const int pairs = std::min(kChunkPixels / 2, n - base);
        const uint8_t* s[Rows];
        for (int r = 0; r < Rows; ++r) s[r] = rowChunk<G>(src[r] + size_t(2 * B) * base, 2 * B * pairs, scratch[r]);
        for (int i = 0; i < pairs; i += 8) {
            // For a width of 22, n is 11: the first block takes 8 pairs and the second m = 3,
            // which stores 6 luma bytes and 3 each of U and V.
            const int m = std::min(8, pairs - i);
            const uint8_t* b[Rows];
            alignas(8) uint8_t tail[Rows][16 * B];
            for (int r = 0; r < Rows; ++r) {
                if (m == 8) {
                    b[r] = s[r] + size_t(2 * B) * i;
                } else {
                    // The kernel computes 16 pixels regardless, so the missing ones are zeroed.
                    // Pairs do not influence each other, and the padded results are cut off when
                    // stored.
                    std::memset(tail[r], 0, sizeof tail[r]);
                    std::memcpy(tail[r], s[r] + size_t(2 * B) * i, size_t(2 * B * m));
                    b[r] = tail[r];
                }
            }
            HalfResult<L> h[Rows][2];
            for (int r = 0; r < Rows; ++r)
                for (int k = 0; k < 2; ++k) h[r][k].compute(b[r] + 8 * B * k);
            __m64 u[2], v[2];
            for (int k = 0; k < 2; ++k) {
                __m64 db = h[0][k].db, dr = h[0][k].dr;
                if constexpr (Rows == 2) {
                    // Both rows are brought to half scale before they are added, since full-scale
                    // differences could reach 57840 and overflow the lane. The upper row halves
                    // its finished difference, the lower one its luma sum; this asymmetry affects
                    // rounding and mirrors chromaRow2 of the scalar layout.
                    const __m64 half = _mm_srai_pi16(h[1][k].sum, 1);
                    db = _mm_sub_pi16(_mm_add_pi16(_mm_srai_pi16(db, 1), _mm_slli_pi16(h[1][k].b2, 5)), half);
                    dr = _mm_sub_pi16(_mm_add_pi16(_mm_srai_pi16(dr, 1), _mm_slli_pi16(h[1][k].r2, 5)), half);
                }
                u[k] = chroma16(db, L::kGainU);
                v[k] = chroma16(dr, L::kGainV);
            }
            const int k0 = base + i;
            for (int r = 0; r < Rows; ++r) put<G>(Y[r] + 2 * k0, h[r][0].y, h[r][1].y, 2 * m);
            // u[0] holds pairs 0 to 3 and u[1] pairs 4 to 7; the pack joins them in order and also
            // does the clamping to 0..255.
            put8<G>(U + k0, _mm_packs_pu16(u[0], u[1]), m);
            put8<G>(V + k0, _mm_packs_pu16(v[0], v[1]), m);
        }
    }
}

template <class L, class G>
void rgb422(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int n = w >> 1, C = S >> 1;
    if (n > 0)
        for (int r = 0; r < h; ++r) {
            const uint8_t* s[1] = {row(src, ss, r)};
            uint8_t* y[1] = {row(p->y, S, r)};
            rgbRows<L, G, 1>(s, y, row(p->u, C, r), row(p->v, C, r), n);
        }
    // Runs once after the last row, and also when the width is too small to convert anything. MMX
    // registers share state with the x87 unit, so floating-point code that follows depends on this
    // call.
    G::finish();
}

template <class L, class G>
void rgb420i(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int n = w >> 1, C = S >> 1;
    if (n > 0)
        for (int q = 0; q < (h >> 2); ++q)
            for (int f = 0; f < 2; ++f) {
                // The two passes together cover all four luma rows: f = 0 converts rows 0 and 2, f
                // = 1 rows 1 and 3, and each pass writes the chroma row of its own field.
                const int a = 4 * q + f, b = a + 2;
                const uint8_t* s[2] = {row(src, ss, a), row(src, ss, b)};
                uint8_t* y[2] = {row(p->y, S, a), row(p->y, S, b)};
                rgbRows<L, G, 2>(s, y, row(p->u, C, 2 * q + f), row(p->v, C, 2 * q + f), n);
            }
    G::finish();
}

template <class L, class G>
void rgb420p(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int n = w >> 1, C = S >> 1;
    if (n > 0)
        for (int q = 0; q < (h >> 1); ++q) {
            // The order matters: the first row is treated as the upper one in the chroma rounding.
            const uint8_t* s[2] = {row(src, ss, 2 * q), row(src, ss, 2 * q + 1)};
            uint8_t* y[2] = {row(p->y, S, 2 * q), row(p->y, S, 2 * q + 1)};
            rgbRows<L, G, 2>(s, y, row(p->u, C, q), row(p->v, C, q), n);
        }
    G::finish();
}

using R24C = Rgb<3, false>;
using R32C = Rgb<4, false>;
using BGR3 = Rgb<3, true>;
using BGR4 = Rgb<4, true>;

// The order SSE, 3DNow!, MMX has to agree with ImportGroup, and with the suffixes in the kernel
// name table.
#define GROUPS(L, V)                                   \
    {                                                  \
        V<L, GroupSse>, V<L, Group3dn>, V<L, GroupMmx> \
    }
#define FAMILY(L)                                                 \
    {                                                             \
        GROUPS(L, rgb422), GROUPS(L, rgb420i), GROUPS(L, rgb420p) \
    }
const importKernel kRgb[4][int(ImportVariant::Count)][int(ImportGroup::Count)] = {FAMILY(R24C), FAMILY(R32C),
                                                                                  FAMILY(BGR3), FAMILY(BGR4)};
#undef FAMILY
#undef GROUPS

} // namespace

// f must be one of the four RGB families, as the table starts at R24C and the index is not
// checked; importKernelFor ensures the lower bound.
importKernel rgbImportKernel(ImportFamily f, ImportVariant v, ImportGroup g)
{
    return kRgb[int(f) - int(ImportFamily::R24C)][int(v)][int(g)];
}
