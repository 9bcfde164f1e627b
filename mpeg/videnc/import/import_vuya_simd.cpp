// VUYA import in the three processor groups, one body per variant over a group policy.
// Byte for byte the plain forms.
#include "import/kernels.h"
#include "import/rows.h"
#include "import/simd_groups.h"

#include <algorithm>
#include <cstring>
#include <mmintrin.h>

namespace {

using picrows::row;

// 8 pixels as 16-bit lanes: [0] even pixels, [1] odd pixels; Y bytes of the 8 pixels.
struct Half {
    // Each lane is a byte widened with zero, so four of them sum to at most 1020 and the later
    // additions cannot overflow.
    __m64 v[2], u[2];
    __m64 y;
};

// Takes 32 bytes, 8 pixels of four bytes in the order V, U, Y, A. Each 8-byte load holds an even
// pixel in its low half and an odd one in its high half, which lets the unpacks below split the
// parities.
Half loadHalf(const uint8_t* s)
{
    __m64 px[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&px[i], s + 8 * i, 8);
    const __m64 z = _mm_setzero_si64();
    Half h;
    __m64 yl[2];
    for (int parity = 0; parity < 2; ++parity) {
        __m64 p[4];
        for (int i = 0; i < 4; ++i) p[i] = parity ? _mm_unpackhi_pi8(px[i], z) : _mm_unpacklo_pi8(px[i], z);
        const __m64 t0 = _mm_unpacklo_pi16(p[0], p[1]); // V0 V1 U0 U1 (pixels of this parity)
        const __m64 t1 = _mm_unpacklo_pi16(p[2], p[3]);
        const __m64 t2 = _mm_unpackhi_pi16(p[0], p[1]); // Y0 Y1 A0 A1
        const __m64 t3 = _mm_unpackhi_pi16(p[2], p[3]);
        h.v[parity] = _mm_unpacklo_pi32(t0, t1);
        h.u[parity] = _mm_unpackhi_pi32(t0, t1);
        yl[parity] = _mm_unpacklo_pi32(t2, t3);
    }
    // yl[0] holds Y0 Y2 Y4 Y6 and yl[1] holds Y1 Y3 Y5 Y7, so interleaving them restores pixel
    // order before the pack to bytes.
    h.y = _mm_packs_pu16(_mm_unpacklo_pi16(yl[0], yl[1]), _mm_unpackhi_pi16(yl[0], yl[1]));
    return h;
}

constexpr int kChunkPixels = 1024;

// A full block goes through the group's store; a short one goes through t, so nothing is written
// past the end of the row. The size of t limits count to 2.
template <class G>
void put(uint8_t* d, const __m64* v, int count, int bytes)
{
    if (bytes == 8 * count) {
        for (int i = 0; i < count; ++i) G::store8(d + 8 * i, v[i]);
        return;
    }
    alignas(8) uint8_t t[16];
    std::memcpy(t, v, size_t(8 * count));
    std::memcpy(d, t, size_t(bytes));
}

// Converts n horizontal pixel pairs from Rows source rows into as many luma rows and one shared
// chroma row. base and i count pairs, so a pair is 8 source bytes, 2 luma bytes and 1 chroma byte.
template <class G, int Rows>
void vuyaRows(const uint8_t* const* src, uint8_t* const* Y, uint8_t* U, uint8_t* V, int n)
{
    alignas(16) uint8_t scratch[Rows][4 * kChunkPixels];
    for (int base = 0; base < n; base += kChunkPixels / 2) {
        const int pairs = std::min(kChunkPixels / 2, n - base);
        const uint8_t* s[Rows];
        for (int r = 0; r < Rows; ++r) {
            if constexpr (G::kScratch) {
                G::touch(src[r] + size_t(8) * base, 8 * pairs);
                std::memcpy(scratch[r], src[r] + size_t(8) * base, size_t(8 * pairs));
                s[r] = scratch[r];
            } else {
                s[r] = src[r] + size_t(8) * base;
            }
        }
        for (int i = 0; i < pairs; i += 8) {
            const int m = std::min(8, pairs - i);
            alignas(8) uint8_t tail[Rows][64];
            const uint8_t* b[Rows];
            for (int r = 0; r < Rows; ++r) {
                if (m == 8) {
                    b[r] = s[r] + size_t(8) * i;
                } else {
                    // A short last block is padded with zeros to 64 bytes so that loadHalf does
                    // not read past the row. With m = 3, 24 bytes are copied in, and 6 luma and 3
                    // chroma bytes come out.
                    std::memset(tail[r], 0, sizeof tail[r]);
                    std::memcpy(tail[r], s[r] + size_t(8) * i, size_t(8 * m));
                    b[r] = tail[r];
                }
            }
            Half h[Rows][2];
            for (int r = 0; r < Rows; ++r)
                for (int k = 0; k < 2; ++k) h[r][k] = loadHalf(b[r] + 32 * k);
            __m64 u[2], v[2];
            for (int k = 0; k < 2; ++k) {
                __m64 su = _mm_add_pi16(h[0][k].u[0], h[0][k].u[1]);
                __m64 sv = _mm_add_pi16(h[0][k].v[0], h[0][k].v[1]);
                if constexpr (Rows == 1) {
                    // One row averages without rounding: 10 and 11 give 21 >> 1 = 10.
                    u[k] = _mm_srli_pi16(su, 1);
                    v[k] = _mm_srli_pi16(sv, 1);
                } else {
                    const __m64 two = _mm_set1_pi16(2);
                    su = _mm_add_pi16(su, _mm_add_pi16(h[1][k].u[0], h[1][k].u[1]));
                    sv = _mm_add_pi16(sv, _mm_add_pi16(h[1][k].v[0], h[1][k].v[1]));
                    // Two rows average four samples with rounding: 10, 11, 10, 11 give (42 + 2) >>
                    // 2 = 11.
                    u[k] = _mm_srli_pi16(_mm_add_pi16(su, two), 2);
                    v[k] = _mm_srli_pi16(_mm_add_pi16(sv, two), 2);
                }
            }
            const int k0 = base + i;
            for (int r = 0; r < Rows; ++r) {
                const __m64 y[2] = {h[r][0].y, h[r][1].y};
                put<G>(Y[r] + 2 * k0, y, 2, 2 * m);
            }
            const __m64 uu = _mm_packs_pu16(u[0], u[1]), vv = _mm_packs_pu16(v[0], v[1]);
            put<G>(U + k0, &uu, 1, m);
            put<G>(V + k0, &vv, 1, m);
        }
    }
}

// An odd width leaves out its last pixel: w = 7 gives 3 pairs. finish runs once after the rows,
// even when there are none, because it ends the MMX state.
template <class G>
void vuya422(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int n = w >> 1, C = S >> 1;
    if (n > 0)
        for (int r = 0; r < h; ++r) {
            const uint8_t* s[1] = {row(src, ss, r)};
            uint8_t* y[1] = {row(p->y, S, r)};
            vuyaRows<G, 1>(s, y, row(p->u, C, r), row(p->v, C, r), n);
        }
    G::finish();
}

// Pairs rows two apart, so a chroma row averages lines of one field: q = 1, f = 1 takes rows 5 and
// 7 into chroma row 3. Rows are handled in whole groups of four.
template <class G>
void vuya420i(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int n = w >> 1, C = S >> 1;
    if (n > 0)
        for (int q = 0; q < (h >> 2); ++q)
            for (int f = 0; f < 2; ++f) {
                const int a = 4 * q + f, b = a + 2;
                const uint8_t* s[2] = {row(src, ss, a), row(src, ss, b)};
                uint8_t* y[2] = {row(p->y, S, a), row(p->y, S, b)};
                vuyaRows<G, 2>(s, y, row(p->u, C, 2 * q + f), row(p->v, C, 2 * q + f), n);
            }
    G::finish();
}

template <class G>
void vuya420p(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int n = w >> 1, C = S >> 1;
    if (n > 0)
        for (int q = 0; q < (h >> 1); ++q) {
            const uint8_t* s[2] = {row(src, ss, 2 * q), row(src, ss, 2 * q + 1)};
            uint8_t* y[2] = {row(p->y, S, 2 * q), row(p->y, S, 2 * q + 1)};
            vuyaRows<G, 2>(s, y, row(p->u, C, q), row(p->v, C, q), n);
        }
    G::finish();
}

// Rows and columns must keep the order of ImportVariant and ImportGroup, since the lookup casts
// the enums to indices.
const importKernel kVuya[int(ImportVariant::Count)][int(ImportGroup::Count)] = {
    {vuya422<GroupSse>, vuya422<Group3dn>, vuya422<GroupMmx>},
    {vuya420i<GroupSse>, vuya420i<Group3dn>, vuya420i<GroupMmx>},
    {vuya420p<GroupSse>, vuya420p<Group3dn>, vuya420p<GroupMmx>},
};

} // namespace

importKernel vuyaImportKernel(ImportVariant v, ImportGroup g) { return kVuya[int(v)][int(g)]; }
