// Packed 4:2:2 YUV import in the three processor groups: one body per variant over a
// group policy (prefetch, store, fence, end of the MMX state). Byte for byte the plain forms.
#include "import/kernels.h"
#include "import/rows.h"
#include "import/simd_groups.h"

#include <algorithm>
#include <cstring>
#include <mmintrin.h>

namespace {

using picrows::row;

// Byte order and clamp of a layout.
template <bool LumaOdd, bool Clamp>
struct Packed {
    // Luma at the odd bytes (UyVy order) or the even ones (YuYv order).
    static __m64 clamp(__m64 w)
    {
        if constexpr (!Clamp) return w;
        // Luma: +20, -36, +16 saturating; chroma: +15, -31, +16.
        const __m64 a =
            LumaOdd ? _mm_set_pi8(20, 15, 20, 15, 20, 15, 20, 15) : _mm_set_pi8(15, 20, 15, 20, 15, 20, 15, 20);
        const __m64 s =
            LumaOdd ? _mm_set_pi8(36, 31, 36, 31, 36, 31, 36, 31) : _mm_set_pi8(31, 36, 31, 36, 31, 36, 31, 36);
        return _mm_adds_pu8(_mm_subs_pu8(_mm_adds_pu8(w, a), s), _mm_set1_pi8(16));
    }
    static __m64 luma16(__m64 w) { return LumaOdd ? _mm_srli_pi16(w, 8) : _mm_and_si64(w, _mm_set1_pi16(0xFF)); }
    static __m64 chroma16(__m64 w) { return LumaOdd ? _mm_and_si64(w, _mm_set1_pi16(0xFF)) : _mm_srli_pi16(w, 8); }
};

// One block of 8 pairs from 32 source bytes: 16 luma bytes and chroma as 16-bit lanes
// U0 V0 U1 V1 ... in four words.
template <class L>
struct Block {
    __m64 y[2];
    __m64 c[4];
    void load(const uint8_t* s)
    {
        __m64 w[4];
        for (int i = 0; i < 4; ++i) {
            std::memcpy(&w[i], s + 8 * i, 8);
            w[i] = L::clamp(w[i]);
        }
        y[0] = _mm_packs_pu16(L::luma16(w[0]), L::luma16(w[1]));
        y[1] = _mm_packs_pu16(L::luma16(w[2]), L::luma16(w[3]));
        for (int i = 0; i < 4; ++i) c[i] = L::chroma16(w[i]);
    }
};

// Separates chroma lanes U V U V into 8 U and 8 V bytes.
inline void splitChroma(const __m64 c[4], __m64& u, __m64& v)
{
    const __m64 p0 = _mm_packs_pu16(c[0], c[1]), p1 = _mm_packs_pu16(c[2], c[3]);
    const __m64 m = _mm_set1_pi16(0xFF);
    u = _mm_packs_pu16(_mm_and_si64(p0, m), _mm_and_si64(p1, m));
    v = _mm_packs_pu16(_mm_srli_pi16(p0, 8), _mm_srli_pi16(p1, 8));
}

// Brings a source row in as the group does: prefetched and copied into bounded scratch
// (SSE, 3DNow!), or read in place (MMX).
constexpr int kChunkPairs = 512; // pairs per scratch pass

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

// Stores a converted block: whole blocks through the group's stores, a tail by exact copies.
template <class G>
void putBlock(uint8_t* Y, uint8_t* U, uint8_t* V, const __m64 y[2], __m64 u, __m64 v, int pairs)
{
    if (pairs == 8) {
        G::store8(Y, y[0]);
        G::store8(Y + 8, y[1]);
        G::store8(U, u);
        G::store8(V, v);
        return;
    }
    alignas(8) uint8_t t[32];
    std::memcpy(t, y, 16);
    std::memcpy(t + 16, &u, 8);
    std::memcpy(t + 24, &v, 8);
    std::memcpy(Y, t, size_t(2 * pairs));
    std::memcpy(U, t + 16, size_t(pairs));
    std::memcpy(V, t + 24, size_t(pairs));
}

// Runs fn(block source rows, first pair, pairs in block) over a row in chunks; a tail
// block is read from a zeroed 32-byte copy of its own bytes.
template <class G, int Rows, class Fn>
void overRow(const uint8_t* const* src, int c, Fn fn)
{
    alignas(16) uint8_t scratch[Rows][4 * kChunkPairs];
    for (int base = 0; base < c; base += kChunkPairs) {
        const int n = std::min(kChunkPairs, c - base);
        const uint8_t* s[Rows];
        for (int r = 0; r < Rows; ++r) s[r] = rowChunk<G>(src[r] + 4 * base, 4 * n, scratch[r]);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const uint8_t* b[Rows];
            for (int r = 0; r < Rows; ++r) b[r] = s[r] + 4 * i;
            fn(b, base + i, 8);
        }
        if (i < n) {
            alignas(8) uint8_t tail[Rows][32] = {};
            const uint8_t* b[Rows];
            for (int r = 0; r < Rows; ++r) {
                std::memcpy(tail[r], s[r] + 4 * i, size_t(4 * (n - i)));
                b[r] = tail[r];
            }
            fn(b, base + i, n - i);
        }
    }
}

template <class L, class G>
void packed422(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int c = w >> 1, C = S >> 1;
    if (c > 0)
        for (int r = 0; r < h; ++r) {
            const uint8_t* rows[1] = {row(src, ss, r)};
            uint8_t *Y = row(p->y, S, r), *U = row(p->u, C, r), *V = row(p->v, C, r);
            overRow<G, 1>(rows, c, [&](const uint8_t* const* b, int k, int pairs) {
                Block<L> x;
                x.load(b[0]);
                __m64 u, v;
                splitChroma(x.c, u, v);
                putBlock<G>(Y + 2 * k, U + k, V + k, x.y, u, v, pairs);
            });
        }
    G::finish();
}

// Luma of rows a and b, chroma row from their truncated average.
template <class L, class G>
void packedRowPair(const uint8_t* a, const uint8_t* b, uint8_t* Ya, uint8_t* Yb, uint8_t* U, uint8_t* V, int c)
{
    const uint8_t* rows[2] = {a, b};
    overRow<G, 2>(rows, c, [&](const uint8_t* const* s, int k, int pairs) {
        Block<L> x, z;
        x.load(s[0]);
        z.load(s[1]);
        __m64 avg[4];
        for (int i = 0; i < 4; ++i) avg[i] = _mm_srli_pi16(_mm_add_pi16(x.c[i], z.c[i]), 1);
        __m64 u, v;
        splitChroma(avg, u, v);
        putBlock<G>(Ya + 2 * k, U + k, V + k, x.y, u, v, pairs);
        if (pairs == 8) {
            G::store8(Yb + 2 * k, z.y[0]);
            G::store8(Yb + 2 * k + 8, z.y[1]);
        } else {
            std::memcpy(Yb + 2 * k, z.y, size_t(2 * pairs));
        }
    });
}

template <class L, class G>
void packed420i(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int c = w >> 1, C = S >> 1;
    if (c > 0)
        for (int q = 0; q < (h >> 2); ++q)
            for (int f = 0; f < 2; ++f) {
                const int a = 4 * q + f, b = a + 2;
                packedRowPair<L, G>(row(src, ss, a), row(src, ss, b), row(p->y, S, a), row(p->y, S, b),
                                    row(p->u, C, 2 * q + f), row(p->v, C, 2 * q + f), c);
            }
    G::finish();
}

template <class L, class G>
void packed420p(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int c = w >> 1, C = S >> 1;
    if (c > 0)
        for (int q = 0; q < (h >> 1); ++q)
            packedRowPair<L, G>(row(src, ss, 2 * q), row(src, ss, 2 * q + 1), row(p->y, S, 2 * q),
                                row(p->y, S, 2 * q + 1), row(p->u, C, q), row(p->v, C, q), c);
    G::finish();
}

using UyVy = Packed<true, false>;
using UYVY = Packed<true, true>;
using YuYv = Packed<false, false>;
using YUY2 = Packed<false, true>;

#define GROUPS(L, V)                                   \
    {                                                  \
        V<L, GroupSse>, V<L, Group3dn>, V<L, GroupMmx> \
    }
#define FAMILY(L)                                                          \
    {                                                                      \
        GROUPS(L, packed422), GROUPS(L, packed420i), GROUPS(L, packed420p) \
    }
const importKernel kPacked[4][int(ImportVariant::Count)][int(ImportGroup::Count)] = {FAMILY(UyVy), FAMILY(UYVY),
                                                                                     FAMILY(YuYv), FAMILY(YUY2)};
#undef FAMILY
#undef GROUPS

} // namespace

importKernel packedImportKernel(ImportFamily f, ImportVariant v, ImportGroup g)
{
    return kPacked[int(f)][int(v)][int(g)];
}
