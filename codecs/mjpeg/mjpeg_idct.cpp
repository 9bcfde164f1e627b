// Decoder inverse transform (dequantisation folded into the prescale) and the output
// conversions from one MCU of samples into the caller's pixel layout.
#include "mjpeg_internal.h"
#include "mjpeg_kernels.h"

#include <cmath>

using namespace mjpg;

namespace {

inline int16_t w16(int v) { return static_cast<int16_t>(v); }
inline int16_t mulhi(int16_t x, int c) { return static_cast<int16_t>((int32_t(x) * c) >> 16); }
inline int16_t sat16(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline uint8_t sat8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

// The transform's gains with 8192 standing for 1.0; the largest entry is about 18460 and so fits
// int16_t. The table is symmetric, so it serves transposed coefficients just as well.
const int16_t* mjpg::idctPrescale()
{
    static const struct P {
        int16_t p[64];
        P()
        {
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b)
                    p[8 * a + b] = int16_t(std::lround(8192.0 * scaleFactor(a) * scaleFactor(b)));
        }
    } t;
    return t.p;
}

namespace {

// One 1-D inverse butterfly: y[k * stride] by frequency in, o[k] by position out.
inline void inv1d(const int16_t* y, int stride, int16_t* o)
{
    // The stride lets the first pass read frequencies that lie 8 apart, while the second pass uses
    // a packed column.
    int16_t y0 = y[0], y1 = y[stride], y2 = y[2 * stride], y3 = y[3 * stride];
    int16_t y4 = y[4 * stride], y5 = y[5 * stride], y6 = y[6 * stride], y7 = y[7 * stride];
    int16_t a = w16(y1 - y7), b = w16(y5 - y3), c = w16(y1 + y7), d = w16(y3 + y5);
    // The small constants added before each multiply offset mulhi's rounding towards minus
    // infinity.
    int16_t m6 = w16(mulhi(w16(w16(2 * w16(a - b)) + 3), 23170) + a);
    int16_t m4 = w16(mulhi(w16(w16(2 * w16(a + b)) + 3), 23170) + b);
    int16_t m5 = mulhi(w16(w16(4 * w16(c - d)) + 3), 21407);
    int16_t m7 = mulhi(w16(w16(2 * w16(c + d)) + 2), 30274);
    // The order matters: each of these three lines uses the value the one before it has just
    // updated.
    m6 = w16(m6 - m7);
    m5 = w16(m5 - m6);
    m4 = w16(m4 - m5);
    int16_t e1 = w16(y2 - y6), s26 = w16(y2 + y6), e0 = w16(y0 - y4), s04 = w16(y0 + y4);
    int16_t t12 = w16(mulhi(w16(w16(4 * e1) + 3), 23170) - s26);
    int16_t t0 = w16(s04 + s26), t3 = w16(s04 - s26), t1 = w16(e0 + t12), t2 = w16(e0 - t12);
    o[0] = w16(t0 + m7);
    o[7] = w16(t0 - m7);
    o[1] = w16(t1 + m6);
    o[6] = w16(t1 - m6);
    o[2] = w16(t2 + m5);
    o[5] = w16(t2 - m5);
    o[3] = w16(t3 + m4);
    o[4] = w16(t3 - m4);
}

// Studio-range YCbCr -> RGB and full-range YCbCr -> RGB, in 16.16 fixed point.
struct ColourTables {
    // Indexed by the raw sample, with the 16 or 128 offset already removed, so a pixel needs only
    // additions and one shift. Luma 16 gives 0 and 235 gives about 254.9, which rounds to 255.
    int32_t y[256], crR[256], cbG[256], crG[256], cbB[256]; // studio
    int32_t fcrR[256], fcbG[256], fcrG[256], fcbB[256];     // full range
    ColourTables()
    {
        for (int v = 0; v < 256; ++v) {
            y[v] = int32_t(std::lround(1.164 * (v - 16) * 65536));
            crR[v] = int32_t(std::lround(1.596 * (v - 128) * 65536));
            cbG[v] = int32_t(std::lround(-0.392 * (v - 128) * 65536));
            crG[v] = int32_t(std::lround(-0.813 * (v - 128) * 65536));
            cbB[v] = int32_t(std::lround(2.017 * (v - 128) * 65536));
            fcrR[v] = int32_t(std::lround(1.402 * (v - 128) * 65536));
            fcbG[v] = int32_t(std::lround(-0.344 * (v - 128) * 65536));
            fcrG[v] = int32_t(std::lround(-0.714 * (v - 128) * 65536));
            fcbB[v] = int32_t(std::lround(1.772 * (v - 128) * 65536));
        }
    }
};

const ColourTables& colourTables()
{
    static const ColourTables t;
    return t;
}

inline uint8_t lumaOf(const uint8_t* s, int y, int x) { return x < 8 ? s[8 * y + x] : s[64 + 8 * y + x - 8]; }

template <int Bpp, int Fourth>
void outputBgr(uint8_t** lines, const uint8_t* s, int count)
{
    const ColourTables& t = colourTables();
    for (int y = 0; y < count; ++y) {
        uint8_t* o = lines[y];
        for (int x = 0; x < 16; ++x) {
            // Two neighbouring pixels share one chroma sample.
            int cb = s[128 + 8 * y + x / 2], cr = s[192 + 8 * y + x / 2];
            // Adds one half in 16.16, so the shift below rounds to nearest; all three channels
            // inherit it.
            int32_t l = t.y[lumaOf(s, y, x)] + 32768;
            o[0] = sat8((l + t.cbB[cb]) >> 16);
            o[1] = sat8((l + t.cbG[cb] + t.crG[cr]) >> 16);
            o[2] = sat8((l + t.crR[cr]) >> 16);
            if (Bpp == 4) o[3] = uint8_t(Fourth);
            o += Bpp;
        }
        lines[y] += 16 * Bpp;
    }
}

inline int sat(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

template <bool R565>
void output16(uint8_t** lines, const uint8_t* s, int count)
{
    const ColourTables& t = colourTables();
    for (int y = 0; y < count; ++y) {
        uint8_t* o = lines[y];
        for (int x = 0; x < 16; ++x) {
            int cb = s[128 + 8 * y + x / 2], cr = s[192 + 8 * y + x / 2];
            int32_t l = int32_t(lumaOf(s, y, x)) << 16;
            int32_t R = l + t.fcrR[cr], G = l + t.fcbG[cb] + t.fcrG[cr], B = l + t.fcbB[cb];
            // Rounds to 5 bits by adding half a step, so 200 becomes 204 / 8 = 25. For 255 this
            // gives 32, which is why the limit of 31 is needed even for valid colours.
            int r = sat((R + 0x40000) >> 19, 31), b = sat((B + 0x40000) >> 19, 31);
            int w;
            if (R565)
                w = (r << 11) | (sat((G + 0x20000) >> 18, 63) << 5) | b;
            else
                w = (r << 10) | (sat((G + 0x40000) >> 19, 31) << 5) | b;
            o[2 * x] = uint8_t(w);
            o[2 * x + 1] = uint8_t(w >> 8);
        }
        lines[y] += 32;
    }
}

template <int YOff, int CbOff, int CrOff>
void outputPacked(uint8_t** lines, const uint8_t* s, int count)
{
    for (int y = 0; y < count; ++y) {
        uint8_t* o = lines[y];
        for (int x = 0; x < 8; ++x) {
            int y0 = lumaOf(s, y, 2 * x), y1 = lumaOf(s, y, 2 * x + 1);
            // Luma is held to the studio range 16 to 235, while chroma is passed through
            // unchanged.
            o[4 * x + YOff] = uint8_t(y0 < 16 ? 16 : y0 > 235 ? 235 : y0);
            o[4 * x + YOff + 2] = uint8_t(y1 < 16 ? 16 : y1 > 235 ? 235 : y1);
            o[4 * x + CbOff] = s[128 + 8 * y + x];
            o[4 * x + CrOff] = s[192 + 8 * y + x];
        }
        lines[y] += 32;
    }
}

} // namespace

extern "C" {

void ifast8x8(uint8_t* samples, const int16_t* coefficients, const int16_t* dequant, int pitch)
{
    kernels().idct(samples, coefficients, dequant, pitch);
}

} // extern "C"

void mjpg::idctPlain(uint8_t* samples, const int16_t* coefficients, const int16_t* dequant, int pitch)
{
    const int16_t* P = idctPrescale();
    alignas(16) int16_t y[64];
    // The product wraps to 16 bits, but its doubling saturates. With the prescale, a DC product of
    // 1024 becomes 2048 * 8192 >> 16 = 256.
    for (int i = 0; i < 64; ++i) y[i] = mulhi(sat16(2 * int(w16(coefficients[i] * dequant[i]))), P[i]);
    // First pass: for each vertical frequency v, along u (transposed storage: index 8u + v).
    alignas(16) int16_t t[64]; // t[8v + x]
    for (int v = 0; v < 8; ++v) inv1d(y + v, 8, t + 8 * v);
    // Second pass: for each pixel column x, along v.
    for (int x = 0; x < 8; ++x) {
        int16_t col[8], o[8];
        for (int v = 0; v < 8; ++v) col[v] = t[8 * v + x];
        // 4112 is 128 * 32 + 16: the level shift plus half a unit for the final shift by 5. It is
        // added to the DC input alone because that reaches all eight outputs equally. The 256 from
        // above ends as 4368 >> 5 = 136, or 8 above mid-grey.
        col[0] = w16(col[0] + 4112);
        inv1d(col, 1, o);
        for (int k = 0; k < 8; ++k) samples[k * pitch + x] = sat8(o[k] >> 5);
    }
}

void mjpg::yuy2Plain(uint8_t** lines, const uint8_t* s, int count) { outputPacked<0, 1, 3>(lines, s, count); }
void mjpg::uyvyPlain(uint8_t** lines, const uint8_t* s, int count) { outputPacked<1, 0, 2>(lines, s, count); }

extern "C" {

void mjpg_output_yuy2(uint8_t** lines, int, const uint8_t* s, int, int count) { kernels().yuy2(lines, s, count); }
void mjpg_output_uyvy(uint8_t** lines, int, const uint8_t* s, int, int count) { kernels().uyvy(lines, s, count); }
void mjpg_output_bgr3(uint8_t** lines, int, const uint8_t* s, int, int count) { outputBgr<3, 0>(lines, s, count); }
void mjpg_output_bgr4(uint8_t** lines, int, const uint8_t* s, int, int count) { outputBgr<4, 0>(lines, s, count); }
// Alpha starts as 255, so pixels stay opaque unless the alpha pass that DecompressBuffer_MJPG runs
// afterwards changes them.
void mjpg_output_bgra(uint8_t** lines, int, const uint8_t* s, int, int count) { outputBgr<4, 255>(lines, s, count); }
void mjpg_output_r555(uint8_t** lines, int, const uint8_t* s, int, int count) { output16<false>(lines, s, count); }
void mjpg_output_r565(uint8_t** lines, int, const uint8_t* s, int, int count) { output16<true>(lines, s, count); }
// Writes nothing and leaves the line pointers where they are, unlike the other output routines
// here whose code is shown.
void mjpg_output_none(uint8_t**, int, const uint8_t*, int, int) {}

} // extern "C"
