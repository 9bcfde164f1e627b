// Plain and table-driven colour conversions, the portable tables and the dispatch.
#include "colourconv.h"

#include <cmath>

#include "colourconv_recipe.h"
#include "cpufeatures.h"

using namespace vmcc;

// In order: the G (halved), R and B weights of the luma sum, the luma scale, 528 = 16 * 32 + 16
// (black level plus half a unit, in 32nds), the V and U scales, and 4112 = 128 * 32 + 16. MmxMath
// and the SSE2 forms hold the same numbers as literals, so a change here alone alters no
// conversion.
const int16_t rgb_to_yuv601R[8] = {19237, 19597, 7471, 28142, 528, 20530, 16244, 4112};
// First the 16 that serves as black level and as half of 32 for rounding, then the factors for
// luma, V to red, V to green, U to blue and U to green; the last is subtracted.
const int16_t yuv601R_to_rgb[6] = {16, 19079, 26150, -26639, 16525, 12836};

namespace {

// Columns 0 to 2 belong to R, G and B and carry Y in the upper and V in the lower 16 bits, both
// times 256, so one addition sums both. The constants sit in the G and B terms: 4224 = 16.5 * 256
// for Y, 27520 + 5376 = 128.5 * 256 for V, the halves rounding the later shift. The V terms stay
// non-negative and total at most 61568, so no carry reaches Y.
struct Rgb2YuvTable {
    uint32_t t[256][4];
    Rgb2YuvTable()
    {
        const double ky = 256.0 * 219.0 / 255.0, kc = 256.0 * 224.0 / 255.0;
        for (int i = 0; i < 256; ++i) {
            auto yr = uint32_t(std::llround(ky * 0.299 * i));
            auto yg = uint32_t(4224 + std::llround(ky * 0.587 * i));
            auto yb = uint32_t(std::llround(ky * 0.114 * i));
            auto vr = uint32_t(std::llround(kc * 0.5 * i));
            auto vg = uint32_t(std::llround(27520.0 - kc * 0.418688 * i));
            auto vb = uint32_t(std::llround(5376.0 - 18.2857 * i));
            // The three U terms share one word, so they are scaled to fit: R in 32nds (at most
            // 1391, 11 bits), G in 16ths (at most 1360, 11 bits), B in 8ths (at most 896, 10
            // bits). TableMath::toYuv brings them back to 32nds.
            auto ur = uint32_t(std::llround(32.0 * (43.48 - 0.148223 * i)));
            auto ug = uint32_t(std::llround(16.0 * (85.008 - 0.290993 * i)));
            auto ub = uint32_t(std::llround(8.0 * 0.439216 * i));
            t[i][0] = yr << 16 | vr;
            t[i][1] = yg << 16 | vg;
            t[i][2] = yb << 16 | vb;
            t[i][3] = (ur & 0x7ff) | (ug & 0x7ff) << 11 | (ub & 0x3ff) << 22;
        }
    }
};

// Column 0 is the luma term with half a unit (2^22) added for rounding, columns 1 and 3 the green
// parts of U and V, 2 the blue part of U and 4 the red part of V. Luma 255 alone comes to about
// 278 * 2^23, too large for a signed 32-bit value.
struct Yuv2RgbTable {
    int64_t t[256][5];
    Yuv2RgbTable()
    {
        const double one = 8388608.0; // 2^23
        for (int i = 0; i < 256; ++i) {
            t[i][0] = std::llround(one * (std::max(i, 16) - 16) * 255.0 / 219.0) + (1 << 22);
            t[i][1] = std::llround(one * (i - 128) * 0.391762);
            t[i][2] = std::llround(one * (i - 128) * 2.017232);
            t[i][3] = std::llround(one * (i - 128) * 0.812968);
            t[i][4] = std::llround(one * (i - 128) * 1.596027);
        }
    }
};

const Rgb2YuvTable& rgbTable()
{
    static const Rgb2YuvTable t;
    return t;
}
const Yuv2RgbTable& yuvTable()
{
    static const Yuv2RgbTable t;
    return t;
}

// Table-driven recipe of the portable forms: lookups, shifts and additions.
struct TableMath {
    struct Yuv {
        int y, u, v;
        uint32_t s, uw;
    };
    static Yuv toYuv(int r, int g, int b)
    {
        const auto& t = rgbTable().t;
        Yuv o;
        // For white the upper half is 16763 + 37134 + 6391 = 60288, and 60288 / 256 gives Y 235.
        o.s = t[r][0] + t[g][1] + t[b][2];
        // For black this is 1391 + 2 * 1360 = 4111 in 32nds, so U is 128.
        o.uw = (t[r][3] & 0x7ff) + 2 * ((t[g][3] >> 11) & 0x7ff) + 4 * (t[b][3] >> 22);
        o.y = int(o.s >> 24);
        o.v = int((o.s >> 8) & 0xff);
        o.u = int((o.uw >> 5) & 0xff);
        return o;
    }
    static void pair(const Yuv& a, const Yuv& c, int& u, int& v)
    {
        // Averages the sums before they are cut to bytes: one more bit of shift than in toYuv (9
        // for 8, 6 for 5) halves the total of two pixels.
        v = clamp8(int(((a.s & 0xffff) + (c.s & 0xffff)) >> 9));
        u = clamp8(int((a.uw + c.uw) >> 6));
    }
    // The shift floors, negative sums included; the half unit in the luma column turns that into
    // rounding, and the clamp catches overshoot.
    static int fix(int64_t sum) { return int(std::clamp<int64_t>(sum >> 23, 0, 255)); }
    static void toRgb(int y, int u, int v, int& r, int& g, int& b)
    {
        const auto& t = yuvTable().t;
        int64_t l = t[y][0];
        b = fix(l + t[u][2]);
        g = fix(l - t[u][1] - t[v][3]);
        r = fix(l + t[v][4]);
    }
};

// --- per-format block bodies, templated on the recipe ---------------------------

struct Rgb {
    int b, g, r, a;
};
inline Rgb rdBGRA(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
inline Rgb rdBGR3(const uint8_t* p) { return {p[0], p[1], p[2], 255}; }

// The recipe M supplies toYuv and pair, so one body serves MmxMath and TableMath. N must be even,
// as each step keeps two lumas and one shared chroma. runBlocks hands over full blocks, so with an
// odd count the last pixel is paired with a zeroed one, whose black enters the chroma.
template <class M, int N, int SB, bool UyvyOut>
void rgbTo422(uint8_t* d, const uint8_t* s)
{
    for (int i = 0; i < N; i += 2) {
        Rgb p0 = SB == 4 ? rdBGRA(s + 4 * i) : rdBGR3(s + 3 * i);
        Rgb p1 = SB == 4 ? rdBGRA(s + 4 * (i + 1)) : rdBGR3(s + 3 * (i + 1));
        auto a = M::toYuv(p0.r, p0.g, p0.b);
        auto c = M::toYuv(p1.r, p1.g, p1.b);
        int u, v;
        M::pair(a, c, u, v);
        uint8_t* o = d + 2 * i;
        if (UyvyOut) {
            o[0] = uint8_t(u), o[1] = uint8_t(a.y), o[2] = uint8_t(v), o[3] = uint8_t(c.y);
        } else {
            o[0] = uint8_t(a.y), o[1] = uint8_t(u), o[2] = uint8_t(c.y), o[3] = uint8_t(v);
        }
    }
}

template <class M, int N>
void vuyaFromBgra(uint8_t* d, const uint8_t* s)
{
    for (int i = 0; i < N; ++i) {
        auto y = M::toYuv(s[4 * i + 2], s[4 * i + 1], s[4 * i]);
        d[4 * i] = uint8_t(y.v), d[4 * i + 1] = uint8_t(y.u), d[4 * i + 2] = uint8_t(y.y);
        d[4 * i + 3] = s[4 * i + 3];
    }
}

// Low bits are dropped, not rounded: R 255, G 128, B 0 give 31 << 11 | 32 << 5 | 0 = 0xFC00.
inline uint16_t pack565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }
inline uint16_t pack555(int r, int g, int b) { return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); }
inline void put16(uint8_t* d, uint16_t w) { d[0] = uint8_t(w), d[1] = uint8_t(w >> 8); }

template <int N, bool Is565>
void packFromBgra(uint8_t* d, const uint8_t* s)
{
    for (int i = 0; i < N; ++i) {
        const uint8_t* p = s + 4 * i;
        put16(d + 2 * i, Is565 ? pack565(p[2], p[1], p[0]) : pack555(p[2], p[1], p[0]));
    }
}

// Reads Y, U, V, A of pixel i of a YUV source layout.
enum class YuvSrc { VUYA, YUYV, UYVY };
template <YuvSrc L>
inline void rdYuv(const uint8_t* s, int i, int& y, int& u, int& v, int& a)
{
    if constexpr (L == YuvSrc::VUYA) {
        v = s[4 * i], u = s[4 * i + 1], y = s[4 * i + 2], a = s[4 * i + 3];
    } else {
        // Two pixels share four bytes. For YUYV and i = 5, p is s + 8, Y is byte 10, and U and V
        // are bytes 9 and 11, the same as for i = 4.
        const uint8_t* p = s + 4 * (i >> 1);
        if constexpr (L == YuvSrc::YUYV) {
            y = p[2 * (i & 1)], u = p[1], v = p[3];
        } else {
            y = p[2 * (i & 1) + 1], u = p[0], v = p[2];
        }
        a = 255;
    }
}

enum class RgbDst { BGRA, BGR3, R565, R555 };
// Source alpha survives only into BGRA. The 16-bit targets pack values that toRgb has already
// clamped, which keeps one field from spilling into the next.
template <class M, int N, YuvSrc L, RgbDst D>
void yuvToRgb(uint8_t* d, const uint8_t* s)
{
    for (int i = 0; i < N; ++i) {
        int y, u, v, a, r, g, b;
        rdYuv<L>(s, i, y, u, v, a);
        M::toRgb(y, u, v, r, g, b);
        if constexpr (D == RgbDst::BGRA) {
            d[4 * i] = uint8_t(b), d[4 * i + 1] = uint8_t(g), d[4 * i + 2] = uint8_t(r), d[4 * i + 3] = uint8_t(a);
        } else if constexpr (D == RgbDst::BGR3) {
            d[3 * i] = uint8_t(b), d[3 * i + 1] = uint8_t(g), d[3 * i + 2] = uint8_t(r);
        } else if constexpr (D == RgbDst::R565) {
            put16(d + 2 * i, pack565(r, g, b));
        } else {
            put16(d + 2 * i, pack555(r, g, b));
        }
    }
}

template <int N, bool UyvyOut>
void vuyaTo422(uint8_t* d, const uint8_t* s)
{
    for (int i = 0; i < N; i += 2) {
        const uint8_t* p = s + 4 * i;
        // The halving rounds down, so 100 and 101 give 100; the SSE2 form must round the same way
        // for equal bytes.
        int v = (p[0] + p[4]) >> 1, u = (p[1] + p[5]) >> 1;
        uint8_t* o = d + 2 * i;
        if (UyvyOut) {
            o[0] = uint8_t(u), o[1] = p[2], o[2] = uint8_t(v), o[3] = p[6];
        } else {
            o[0] = p[2], o[1] = uint8_t(u), o[2] = p[6], o[3] = uint8_t(v);
        }
    }
}

template <int N, YuvSrc L>
void vuyaFrom422(uint8_t* d, const uint8_t* s)
{
    for (int i = 0; i < N; ++i) {
        int y, u, v, a;
        rdYuv<L>(s, i, y, u, v, a);
        d[4 * i] = uint8_t(v), d[4 * i + 1] = uint8_t(u), d[4 * i + 2] = uint8_t(y), d[4 * i + 3] = 255;
    }
}

// Instantiates one conversion for a recipe with a step (Step; Step2 for repacking).
template <class M, int Step, int Step2>
struct Forms {
// The body is passed in parentheses because the commas of its template arguments would otherwise
// split it into several macro arguments. The step must equal the N of the block function, or
// blocks and pointers drift apart.
#define VM_LINE(name, step, sb, db, body)                                                     \
    static void name(uintptr_t, void* dst, const void* src, int count)                        \
    {                                                                                         \
        runBlocks<step, sb, db>(dst, src, count, [](uint8_t* d, const uint8_t* s) { body; }); \
    }
    VM_LINE(VUYA_from_BGRA, Step, 4, 4, (vuyaFromBgra<M, Step>(d, s)))
    VM_LINE(YUYV_from_BGRA, Step, 4, 2, (rgbTo422<M, Step, 4, false>(d, s)))
    VM_LINE(UYVY_from_BGRA, Step, 4, 2, (rgbTo422<M, Step, 4, true>(d, s)))
    VM_LINE(YUYV_from_BGR3, Step, 3, 2, (rgbTo422<M, Step, 3, false>(d, s)))
    VM_LINE(UYVY_from_BGR3, Step, 3, 2, (rgbTo422<M, Step, 3, true>(d, s)))
    VM_LINE(R565_from_BGRA, Step, 4, 2, (packFromBgra<Step, true>(d, s)))
    VM_LINE(R555_from_BGRA, Step, 4, 2, (packFromBgra<Step, false>(d, s)))
    VM_LINE(BGRA_from_VUYA, Step, 4, 4, (yuvToRgb<M, Step, YuvSrc::VUYA, RgbDst::BGRA>(d, s)))
    VM_LINE(BGRA_from_YUYV, Step, 2, 4, (yuvToRgb<M, Step, YuvSrc::YUYV, RgbDst::BGRA>(d, s)))
    VM_LINE(BGRA_from_UYVY, Step, 2, 4, (yuvToRgb<M, Step, YuvSrc::UYVY, RgbDst::BGRA>(d, s)))
    VM_LINE(BGR3_from_YUYV, Step, 2, 3, (yuvToRgb<M, Step, YuvSrc::YUYV, RgbDst::BGR3>(d, s)))
    VM_LINE(BGR3_from_UYVY, Step, 2, 3, (yuvToRgb<M, Step, YuvSrc::UYVY, RgbDst::BGR3>(d, s)))
    VM_LINE(BGR3_from_VUYA, Step, 4, 3, (yuvToRgb<M, Step, YuvSrc::VUYA, RgbDst::BGR3>(d, s)))
    VM_LINE(R565_from_VUYA, Step, 4, 2, (yuvToRgb<M, Step, YuvSrc::VUYA, RgbDst::R565>(d, s)))
    VM_LINE(R555_from_VUYA, Step, 4, 2, (yuvToRgb<M, Step, YuvSrc::VUYA, RgbDst::R555>(d, s)))
    VM_LINE(UYVY_from_VUYA, Step2, 4, 2, (vuyaTo422<Step2, true>(d, s)))
    VM_LINE(YUYV_from_VUYA, Step2, 4, 2, (vuyaTo422<Step2, false>(d, s)))
    VM_LINE(VUYA_from_UYVY, Step2, 2, 4, (vuyaFrom422<Step2, YuvSrc::UYVY>(d, s)))
    VM_LINE(VUYA_from_YUYV, Step2, 2, 4, (vuyaFrom422<Step2, YuvSrc::YUYV>(d, s)))
#undef VM_LINE
};

using Plain = Forms<MmxMath, 8, 16>;
using Portable = Forms<TableMath, 4, 8>;

} // namespace

// These references are bound during dynamic initialisation; the conversions go through rgbTable()
// and yuvTable(), which build on first use, and so do not depend on that moment.
const uint32_t (&rgb2yuv601r)[256][4] = rgbTable().t;
const int64_t (&yuv601r2rgb)[256][5] = yuvTable().t;

// SIMD forms (colourconv_sse2.cpp).
namespace vmcc::sse2 {
#define VM_DECLARE_SSE2(name) void name(uintptr_t, void*, const void*, int);
VM_COLOUR_CONVERSIONS(VM_DECLARE_SSE2)
#undef VM_DECLARE_SSE2
} // namespace vmcc::sse2

namespace {
// The default stands for BGRA and VUYA sources; a conversion with another pixel size needs its own
// case, matching the sb given to VM_LINE for that name.
constexpr int srcBytesOf(ColourConvId id)
{
    switch (id) {
        case CC_YUYV_from_BGR3:
        case CC_UYVY_from_BGR3:
            return 3;
        case CC_BGRA_from_YUYV:
        case CC_BGRA_from_UYVY:
        case CC_BGR3_from_YUYV:
        case CC_BGR3_from_UYVY:
        case CC_VUYA_from_UYVY:
        case CC_VUYA_from_YUYV:
            return 2;
        default:
            return 4;
    }
}
constexpr int dstBytesOf(ColourConvId id)
{
    switch (id) {
        case CC_VUYA_from_BGRA:
        case CC_BGRA_from_VUYA:
        case CC_BGRA_from_YUYV:
        case CC_BGRA_from_UYVY:
        case CC_VUYA_from_UYVY:
        case CC_VUYA_from_YUYV:
            return 4;
        case CC_BGR3_from_YUYV:
        case CC_BGR3_from_UYVY:
        case CC_BGR3_from_VUYA:
            return 3;
        default:
            return 2;
    }
}
// Relies on the order of VM_COLOUR_CONVERSIONS: the four repacking conversions come last and step
// by 16. An entry appended after them would be reported with 16 as well.
constexpr int stepOf(ColourConvId id) { return id >= CC_UYVY_from_VUYA ? 16 : 8; }
} // namespace

const ColourConvInfo colourConvInfo[CC_COUNT] = {
#define VM_INFO(name)                                                               \
    {#name,        srcBytesOf(CC_##name), dstBytesOf(CC_##name), stepOf(CC_##name), \
     &Plain::name, &vmcc::sse2::name,     &Portable::name},
    VM_COLOUR_CONVERSIONS(VM_INFO)
#undef VM_INFO
};

ColourConvTable colourConvTableFor(uint32_t features)
{
    ColourConvTable t;
    const bool simd = (features & VM_CPU_SSE2) != 0;
    for (int i = 0; i < CC_COUNT; ++i) t.fn[i] = simd ? colourConvInfo[i].simd : colourConvInfo[i].plain;
    return t;
}

const ColourConvTable& colourConvTable()
{
    // Filled on the first call, thread-safe as a local static; the feature word is not read again.
    static const ColourConvTable t = colourConvTableFor(vmCpuFeatures());
    return t;
}

// The _mmx entry goes through the table on each call, while the name without it calls the
// table-driven form directly, whatever the processor.
#define VM_DEFINE_ENTRY(name)                                           \
    void name##_mmx(uintptr_t c, void* dst, const void* src, int count) \
    {                                                                   \
        colourConvTable().fn[CC_##name](c, dst, src, count);            \
    }                                                                   \
    void name(uintptr_t c, void* dst, const void* src, int count) { Portable::name(c, dst, src, count); }
VM_COLOUR_CONVERSIONS(VM_DEFINE_ENTRY)
#undef VM_DEFINE_ENTRY
