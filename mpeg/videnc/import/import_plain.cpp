// Plain forms of the import kernels: the exact rule of every layout, pixel by pixel.
#include "import/kernels.h"
#include "import/rows.h"

#include <algorithm>

namespace {

using picrows::row;

// Converts packed 4:2:2, VUYA and RGB rows to planar Y, U and V in scalar code, and holds the
// tables that map a family, variant and group to a kernel and its name. A layout type knows how to
// read a row of its format; the three variant templates walk the picture and hand it rows and a
// count of pixel pairs. importKernelFor selects among the SIMD kernels, whose packed and RGB forms
// must give the same bytes, so a change to rounding or clamping here has to be made there too.
#define LANES(v)   \
    {              \
        v, v, v, v \
    }
} // namespace

// The fourth entry is 0 because this set only rounds and shifts the luma sum, as lumaByte does
// when FullRange is false.
const rgbCoeffSet rgbVideoLevelCoeffs = {
    {LANES(19237), LANES(19597), LANES(7471), LANES(0), LANES(32), LANES(23906), LANES(18914), LANES(4112)}};
// LayoutRgb<Bpp, true> has the same luma scale, luma bias and chroma gains as literals, so a new
// value has to go into both places.
const rgbCoeffSet rgbFullRangeCoeffs = {
    {LANES(19237), LANES(19597), LANES(7471), LANES(28142), LANES(528), LANES(20530), LANES(16244), LANES(4112)}};
#undef LANES

namespace {

// ---- packed 4:2:2 YUV ----

template <int Y0, int U, int Y1, int V, bool Clamp>
struct PackedLayout {
    static uint8_t luma(uint8_t v) { return Clamp ? uint8_t(std::clamp<int>(v, 16, 235)) : v; }
    static uint8_t chroma(uint8_t v) { return Clamp ? uint8_t(std::clamp<int>(v, 16, 240)) : v; }
    static void lumaRow(const uint8_t* s, uint8_t* y, int c)
    {
        // c counts pixel pairs: each step reads one 4-byte group and writes two luma bytes.
        for (int k = 0; k < c; ++k) {
            y[2 * k] = luma(s[4 * k + Y0]);
            y[2 * k + 1] = luma(s[4 * k + Y1]);
        }
    }
    static void chromaRow(const uint8_t* s, uint8_t* u, uint8_t* v, int c)
    {
        for (int k = 0; k < c; ++k) {
            u[k] = chroma(s[4 * k + U]);
            v[k] = chroma(s[4 * k + V]);
        }
    }
    // Truncated average of two rows.
    static void chromaRow2(const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v, int c)
    {
        // Samples are clamped before they are averaged, and the order shows in the result: 250 and
        // 10 become 240 and 16 and give 128, where averaging first would give 130.
        for (int k = 0; k < c; ++k) {
            u[k] = uint8_t((chroma(a[4 * k + U]) + chroma(b[4 * k + U])) >> 1);
            v[k] = uint8_t((chroma(a[4 * k + V]) + chroma(b[4 * k + V])) >> 1);
        }
    }
};

using LayoutUyVy = PackedLayout<1, 0, 3, 2, false>;
using LayoutUYVY = PackedLayout<1, 0, 3, 2, true>;
using LayoutYuYv = PackedLayout<0, 1, 2, 3, false>;
using LayoutYUY2 = PackedLayout<0, 1, 2, 3, true>;

// ---- VUYA: V, U, Y, A ----

struct LayoutVUYA {
    static void lumaRow(const uint8_t* s, uint8_t* y, int c)
    {
        for (int x = 0; x < 2 * c; ++x) y[x] = s[4 * x + 2];
    }
    static void chromaRow(const uint8_t* s, uint8_t* u, uint8_t* v, int c)
    {
        for (int k = 0; k < c; ++k) {
            // One row truncates: 100 and 101 give 100. The two-row form below rounds instead.
            u[k] = uint8_t((s[8 * k + 1] + s[8 * k + 5]) >> 1);
            v[k] = uint8_t((s[8 * k + 0] + s[8 * k + 4]) >> 1);
        }
    }
    static void chromaRow2(const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v, int c)
    {
        for (int k = 0; k < c; ++k) {
            // The four samples are summed before the one rounding shift. For 0, 1, 1, 1 this gives
            // (3 + 2) >> 2 = 1, while averaging two truncated row averages would give 0.
            u[k] = uint8_t((a[8 * k + 1] + a[8 * k + 5] + b[8 * k + 1] + b[8 * k + 5] + 2) >> 2);
            v[k] = uint8_t((a[8 * k + 0] + a[8 * k + 4] + b[8 * k + 0] + b[8 * k + 4] + 2) >> 2);
        }
    }
};

// ---- RGB: B, G, R (, X) with a coefficient set ----

// High half of a signed 16x16 product: floor(x * k / 65536).
inline int mulHigh(int x, int k) { return (x * k) >> 16; }

// Luma at 64 times byte scale. Green is shifted by 7 with a halved weight, because its full weight
// would not fit a signed 16-bit factor. White gives 9580 + 4880 + 1860 = 16320 = 64 * 255. Each
// product is floored on its own, so merging the terms could change the result.
inline int lumaSum(const uint8_t* p)
{
    return mulHigh(128 * p[1], 19237) + mulHigh(64 * p[2], 19597) + mulHigh(64 * p[0], 7471);
}

template <int Bpp, bool FullRange>
struct LayoutRgb {
    static constexpr int gainV = FullRange ? 20530 : 23906;
    static constexpr int gainU = FullRange ? 16244 : 18914;
    static uint8_t lumaByte(int S)
    {
        // For white, S = 16320: the full-range form gives (7008 + 528) >> 5 = 235, the other
        // (16320 + 32) >> 6 = 255. For black they give 16 and 0.
        return FullRange ? uint8_t((mulHigh(S, 28142) + 528) >> 5) : uint8_t((S + 32) >> 6);
    }
    // 8224 is 128 * 64 + 32, the chroma midpoint plus rounding, so D = 0 gives 128. The clamp is
    // needed: a pure blue pair has D = 28920, which with gain 18914 yields 258 before clamping.
    static uint8_t chromaByte(int D, int gain) { return uint8_t(std::clamp((mulHigh(D, gain) + 8224) >> 6, 0, 255)); }
    static void lumaRow(const uint8_t* s, uint8_t* y, int c)
    {
        for (int x = 0; x < 2 * c; ++x) y[x] = lumaByte(lumaSum(s + Bpp * x));
    }
    // Blue and red differences of pair k.
    static void pairDiff(const uint8_t* s, int k, int& DB, int& DR, int& S2)
    {
        const uint8_t* p0 = s + 2 * Bpp * k;
        const uint8_t* p1 = p0 + Bpp;
        // Sums over both pixels stay within 32640 and the differences within 28920 either way, so
        // the SIMD form can hold them in signed 16-bit lanes.
        S2 = lumaSum(p0) + lumaSum(p1);
        DB = 64 * p0[0] + 64 * p1[0] - S2;
        DR = 64 * p0[2] + 64 * p1[2] - S2;
    }
    static void chromaRow(const uint8_t* s, uint8_t* u, uint8_t* v, int c)
    {
        for (int k = 0; k < c; ++k) {
            int DB, DR, S2;
            pairDiff(s, k, DB, DR, S2);
            u[k] = chromaByte(DB, gainU);
            v[k] = chromaByte(DR, gainV);
        }
    }
    // Upper row a at full scale halved, lower row b at half scale.
    static void chromaRow2(const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v, int c)
    {
        for (int k = 0; k < c; ++k) {
            int DB, DR, S2;
            pairDiff(a, k, DB, DR, S2);
            const uint8_t* q0 = b + 2 * Bpp * k;
            const uint8_t* q1 = q0 + Bpp;
            // Each row is halved before the addition to keep the total in the range of a single
            // row. The rows round differently: with no blue and a luma sum of 2001, the upper one
            // contributes -2001 >> 1 = -1001, the lower one -(2001 >> 1) = -1000. Swapping them
            // can therefore change the result.
            const int half = (lumaSum(q0) + lumaSum(q1)) >> 1;
            DB = (DB >> 1) + 32 * q0[0] + 32 * q1[0] - half;
            DR = (DR >> 1) + 32 * q0[2] + 32 * q1[2] - half;
            u[k] = chromaByte(DB, gainU);
            v[k] = chromaByte(DR, gainV);
        }
    }
};

// ---- the three variants over a layout ----

template <class L>
void plain422(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    // An odd width loses its last column: w = 7 gives c = 3, so 6 luma and 3 chroma bytes are
    // written per row.
    const int c = w >> 1, C = S >> 1;
    if (c <= 0) return;
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = row(src, ss, r);
        L::lumaRow(s, row(p->y, S, r), c);
        L::chromaRow(s, row(p->u, C, r), row(p->v, C, r), c);
    }
}

// Works on groups of four rows, so rows left over after the last full group are not written: h =
// 10 converts rows 0 to 7.
template <class L>
void plain420i(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int c = w >> 1, C = S >> 1;
    if (c <= 0) return;
    for (int q = 0; q < (h >> 2); ++q) {
        for (int r = 4 * q; r < 4 * q + 4; ++r) L::lumaRow(row(src, ss, r), row(p->y, S, r), c);
        // Chroma is averaged within a field: rows 0 and 2 make chroma row 0, rows 1 and 3 make
        // chroma row 1. Averaging neighbours would mix two moments of an interlaced picture.
        for (int f = 0; f < 2; ++f)
            L::chromaRow2(row(src, ss, 4 * q + f), row(src, ss, 4 * q + 2 + f), row(p->u, C, 2 * q + f),
                          row(p->v, C, 2 * q + f), c);
    }
}

// Neighbouring rows share a chroma row. With an odd height the last row is left unwritten, luma
// included.
template <class L>
void plain420p(const uint8_t* src, int ss, int S, const planarPicture* p, int w, int h)
{
    const int c = w >> 1, C = S >> 1;
    if (c <= 0) return;
    for (int q = 0; q < (h >> 1); ++q) {
        L::lumaRow(row(src, ss, 2 * q), row(p->y, S, 2 * q), c);
        L::lumaRow(row(src, ss, 2 * q + 1), row(p->y, S, 2 * q + 1), c);
        L::chromaRow2(row(src, ss, 2 * q), row(src, ss, 2 * q + 1), row(p->u, C, q), row(p->v, C, q), c);
    }
}

using LayoutR24C = LayoutRgb<3, false>;
using LayoutR32C = LayoutRgb<4, false>;
using LayoutBGR3 = LayoutRgb<3, true>;
using LayoutBGR4 = LayoutRgb<4, true>;

#define FAMILY(L)                               \
    {                                           \
        plain422<L>, plain420i<L>, plain420p<L> \
    }
// Indexed by the enumerator values, so the rows must stay in ImportFamily order and the entries in
// ImportVariant order.
const importKernel kPlain[int(ImportFamily::Count)][int(ImportVariant::Count)] = {
    FAMILY(LayoutUyVy), FAMILY(LayoutUYVY), FAMILY(LayoutYuYv), FAMILY(LayoutYUY2), FAMILY(LayoutVUYA),
    FAMILY(LayoutR24C), FAMILY(LayoutR32C), FAMILY(LayoutBGR3), FAMILY(LayoutBGR4),
};
#undef FAMILY

// The names are joined from string literals at compile time, so the returned pointers stay valid
// for the whole run and are not to be freed.
const char* const kNames[int(ImportFamily::Count)][int(ImportVariant::Count)][int(ImportGroup::Count)] = {
#define NAMES(f)                                                          \
    {                                                                     \
        {"in" f "_422_sse", "in" f "_422_3dn", "in" f "_422_mmx"},        \
            {"in" f "_420i_sse", "in" f "_420i_3dn", "in" f "_420i_mmx"}, \
        {                                                                 \
            "in" f "_420p_sse", "in" f "_420p_3dn", "in" f "_420p_mmx"    \
        }                                                                 \
    }
    NAMES("UyVy"), NAMES("UYVY"), NAMES("YuYv"), NAMES("YUY2"), NAMES("VUYA"),
    NAMES("R24C"), NAMES("R32C"), NAMES("BGR3"), NAMES("BGR4"),
#undef NAMES
};

} // namespace

importKernel plainImportKernel(ImportFamily f, ImportVariant v) { return kPlain[int(f)][int(v)]; }

const char* importKernelName(ImportFamily f, ImportVariant v, ImportGroup g) { return kNames[int(f)][int(v)][int(g)]; }

int importBytesPerPixel(ImportFamily f)
{
    switch (f) {
        case ImportFamily::VUYA:
        case ImportFamily::R32C:
        case ImportFamily::BGR4:
            return 4;
        case ImportFamily::R24C:
        case ImportFamily::BGR3:
            return 3;
        // The packed 4:2:2 families land here: 4 bytes hold two pixels.
        default:
            return 2;
    }
}

// The definitions sit with their SIMD kernels; a changed parameter list has to change here as
// well, or the link fails.
importKernel packedImportKernel(ImportFamily f, ImportVariant v, ImportGroup g);
importKernel rgbImportKernel(ImportFamily f, ImportVariant v, ImportGroup g);
importKernel vuyaImportKernel(ImportVariant v, ImportGroup g);

// Relies on enumerator order: the packed families come first up to YUY2, the RGB ones run from
// R24C to the end, and VUYA lies between. A new family has to be placed with this in mind.
importKernel importKernelFor(ImportFamily f, ImportVariant v, ImportGroup g)
{
    if (int(f) <= int(ImportFamily::YUY2)) return packedImportKernel(f, v, g);
    if (int(f) >= int(ImportFamily::R24C)) return rgbImportKernel(f, v, g);
    return vuyaImportKernel(v, g);
}
