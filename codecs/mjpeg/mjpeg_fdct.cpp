// Encoder input conversion (pixels -> four-lane band), forward transform with
// quantisation, and the zero-run counts used by the Huffman coder.
#include "mjpeg_internal.h"
#include "mjpeg_kernels.h"

#include <cmath>
#include <cstdlib>

namespace mjpg {

namespace {

// Studio-range luminance in quarter units and chrominance in eighth units of the pair sum.
struct RgbTables {
    // The three luma entries of a pixel add up to four times Y, with offset and rounding included,
    // so the sum needs only a shift by 2. Black gives 66 >> 2 = 16 and white (100 + 578 + 264) >>
    // 2 = 235, which is why luma is stored without a clamp.
    int16_t yB[256], yG[256], yR[256];
    int16_t cbB[256], cbG[256], cbR[256];
    int16_t crB[256], crG[256], crR[256];
    RgbTables()
    {
        for (int v = 0; v < 256; ++v) {
            yB[v] = int16_t(std::lround(4 * 0.098 * v));
            yG[v] = int16_t(std::lround(4 * 0.504 * v) + 64); // +16
            yR[v] = int16_t(std::lround(4 * 0.257 * v) + 2);  // rounding half unit
            // chroma: 8 x (coefficient x average) = 4 x coefficient x each of the two pixels
            cbB[v] = int16_t(std::lround(4 * 0.439 * v) + 1026); // 8 x 128.25
            // The chroma terms cancel on grey: at 255 the Cb terms, offset aside, are 448, -297
            // and -151, which sum to zero.
            cbG[v] = int16_t(std::lround(-4 * 0.291 * v));
            cbR[v] = int16_t(std::lround(-4 * 0.148 * v));
            crB[v] = int16_t(std::lround(-4 * 0.071 * v));
            crG[v] = int16_t(std::lround(-4 * 0.368 * v));
            crR[v] = int16_t(std::lround(4 * 0.439 * v) + 1026);
        }
    }
};

const RgbTables& rgbTables()
{
    // Built on the first call; the language makes this initialisation thread-safe, and later calls
    // share the same table.
    static const RgbTables t;
    return t;
}

// Full-range terms of the 5-bit fields, in eighth units (value 8 x field).
struct R555Tables {
    int16_t y[3][32], cb[3][32], cr[3][32]; // [0] = R, [1] = G, [2] = B
    R555Tables()
    {
        const double ky[3] = {0.299, 0.587, 0.114};
        const double kcb[3] = {-0.1687, -0.3313, 0.5};
        const double kcr[3] = {0.5, -0.4187, -0.0813};
        for (int c = 0; c < 3; ++c)
            for (int f = 0; f < 32; ++f) {
                y[c][f] = int16_t(std::lround(8 * ky[c] * 8 * f));
                cb[c][f] = int16_t(std::lround(4 * kcb[c] * 8 * f));
                cr[c][f] = int16_t(std::lround(4 * kcr[c] * 8 * f));
            }
    }
};

const R555Tables& r555Tables()
{
    static const R555Tables t;
    return t;
}

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Added to each transformed coefficient before quantisation, in natural order (8 * v + u). The
// first entry is the level shift: 64 samples of 128 sum to 8192 in the DC term, so mid-grey
// quantises to zero.
const int16_t kBias[64] = {
    -8192, 12, 5, 4, 0, -4, -3, 4, //
    0,     2,  2, 2, 2, 2,  2,  2, //
    0,     0,  0, 0, 0, 0,  1,  0, //
    1,     1,  0, 2, 0, 0,  1,  0, //
    0,     1,  0, 0, 0, 0,  0,  0, //
    0,     0,  0, 0, 0, 0,  0,  0, //
    0,     0,  0, 0, 0, 0,  0,  0, //
    0,     1,  0, 0, 0, 0,  1,  1,
};

inline int16_t w16(int v) { return static_cast<int16_t>(v); }
// High half of the product, so c acts as the fraction c / 65536 and the result rounds towards
// minus infinity. Callers pre-multiply x by 2 or 4 to reach larger factors or keep more bits.
inline int16_t mulhi(int16_t x, int c) { return static_cast<int16_t>((int32_t(x) * c) >> 16); }

// One 1-D forward butterfly on four lanes; in[k] / out[k] point at 4 lanes each.
inline void fwd1d(const int16_t (*in)[4], int16_t (*out)[4])
{
    // Output k leaves with the gain scaleFactor(k) instead of being normalised here;
    // quantiserTables divides that gain out again, so the two must change together.
    for (int l = 0; l < 4; ++l) {
        int16_t x0 = in[0][l], x1 = in[1][l], x2 = in[2][l], x3 = in[3][l];
        int16_t x4 = in[4][l], x5 = in[5][l], x6 = in[6][l], x7 = in[7][l];
        int16_t s07 = w16(x0 + x7), d07 = w16(x0 - x7), s16 = w16(x1 + x6), d16 = w16(x1 - x6);
        int16_t s25 = w16(x2 + x5), d25 = w16(x2 - x5), s34 = w16(x3 + x4), d34 = w16(x3 - x4);
        int16_t t10 = w16(s07 + s34), t13 = w16(s07 - s34), t11 = w16(s16 + s25), t12 = w16(s16 - s25);
        out[0][l] = w16(t10 + t11);
        out[4][l] = w16(t10 - t11);
        // Doubling first makes the factor 2 * 23170 / 65536 = 0.7071: an input of 200 becomes 400
        // * 23170 >> 16 = 141.
        int16_t z1 = mulhi(w16(2 * w16(t12 + t13)), 23170);
        out[2][l] = w16(t13 + z1);
        out[6][l] = w16(t13 - z1);
        int16_t a = w16(d34 + d25), b = w16(d25 + d16), c = w16(d16 + d07);
        int16_t z3 = mulhi(w16(2 * b), 25080);
        // The odd half is scaled by 1 / cos(pi / 8) = 1.0824, here 4 * 17734 / 65536. That leaves
        // a and c with a plain factor of 1 in e1 and e2, and scaleFactor has the matching division
        // for odd k.
        int16_t w = mulhi(w16(4 * d07), 17734);
        int16_t p = w16(w + z3), m = w16(w - z3);
        int16_t e1 = w16(a - mulhi(c, 27146));
        int16_t e2 = w16(c + mulhi(a, 27146));
        out[1][l] = w16(p + e2);
        out[7][l] = w16(p - e2);
        out[5][l] = w16(m + e1);
        out[3][l] = w16(m - e1);
    }
}

} // namespace

const uint16_t* weightTable()
{
    // Gain of each 2-D coefficient with 16384 standing for 1.0. The largest entry, at u = v = 1,
    // is about 36900, so it fits uint16_t but would not fit int16_t.
    static const struct W {
        uint16_t a[64];
        W()
        {
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                    a[8 * v + u] = uint16_t(std::lround(16384.0 * scaleFactor(v) * scaleFactor(u)));
        }
    } w;
    return w.a;
}

double scaleFactor(int k)
{
    const double pi = 3.14159265358979323846;
    if (k == 0 || k == 4) return 1.0;
    if (k == 2 || k == 6) return std::sqrt(2.0) * std::cos(k * pi / 16);
    return std::sqrt(2.0) * std::cos(k * pi / 16) / std::cos(pi / 8);
}

// Steps must be non-zero, since each one becomes a divisor, and in natural order to line up with
// the weights. For step 16 at DC, e = 16 * 16384 = 2^18, the reciprocal is 2^27 / 2^18 = 512 and
// the rounding term is 63, so quantising is (magnitude + 63) * 512 >> 16, a division by 128.
void quantiserTables(const uint16_t* steps, uint16_t* reciprocal, int16_t* rounding)
{
    const uint16_t* a = weightTable();
    for (int i = 0; i < 64; ++i) {
        int64_t e = int64_t(steps[i]) * a[i];
        int64_t r = (e / 2 + (int64_t(1) << 27)) / e;
        // The cap is reached by small steps at high frequencies: step 1 at position 63 would need
        // about 91900.
        reciprocal[i] = uint16_t(r > 65535 ? 65535 : r);
        // One less than half the divisor, so exact halves go towards zero: with a divisor of 128,
        // magnitude 64 gives 0 and 65 gives 1. Very small divisors would make this negative, hence
        // the floor at 0.
        int64_t rd = ((2 * e + 4095) >> 13) - 1;
        rounding[i] = int16_t(rd < 0 ? 0 : rd);
    }
}

} // namespace mjpg

using namespace mjpg;

namespace {
template <int Bpp>
void convertBgr(uint8_t** lines, uint8_t* band, int count)
{
    // Each call takes 16 pixels per line and writes 32 bytes per line: for each of 8 columns, one
    // byte of left luma, right luma, Cb and Cr. That interleaving is what the transform reads as
    // its four lanes.
    const RgbTables& t = rgbTables();
    for (int y = 0; y < count; ++y) {
        const uint8_t* p = lines[y];
        uint8_t* o = band + 32 * y;
        uint8_t luma[16];
        for (int x = 0; x < 16; ++x) {
            const uint8_t* q = p + Bpp * x;
            luma[x] = uint8_t((t.yB[q[0]] + t.yG[q[1]] + t.yR[q[2]]) >> 2);
        }
        for (int x = 0; x < 8; ++x) {
            const uint8_t* a = p + Bpp * 2 * x;
            const uint8_t* b = a + Bpp;
            // Both blue entries carry the 1026 offset, so one is taken off again; a grey pair
            // leaves 1026 >> 3 = 128.
            int cb = t.cbB[a[0]] + t.cbB[b[0]] + t.cbG[a[1]] + t.cbG[b[1]] + t.cbR[a[2]] + t.cbR[b[2]] - 1026;
            int cr = t.crB[a[0]] + t.crB[b[0]] + t.crG[a[1]] + t.crG[b[1]] + t.crR[a[2]] + t.crR[b[2]] - 1026;
            o[4 * x + 0] = luma[x];
            o[4 * x + 1] = luma[8 + x];
            o[4 * x + 2] = clamp255(cb >> 3);
            o[4 * x + 3] = clamp255(cr >> 3);
        }
        // Moves the caller's pointer on, so the next call continues with the next 16 pixels of the
        // same line.
        lines[y] += 16 * Bpp;
    }
}
} // namespace

extern "C" {

void mjpg_convert_yuy2(uint8_t** lines, int, uint8_t* band, int, int count)
{
    for (int y = 0; y < count; ++y) {
        const uint8_t* p = lines[y];
        uint8_t* o = band + 32 * y;
        for (int x = 0; x < 8; ++x) {
            // Lanes 0 and 1 take the luma of pixels x and 8 + x, while the chroma bytes come from
            // the pixel pair 2x and 2x + 1, so one output column mixes three source positions.
            o[4 * x + 0] = p[2 * x];
            o[4 * x + 1] = p[16 + 2 * x];
            o[4 * x + 2] = p[4 * x + 1];
            o[4 * x + 3] = p[4 * x + 3];
        }
        lines[y] += 32;
    }
}

void mjpg_convert_uyvy(uint8_t** lines, int, uint8_t* band, int, int count)
{
    for (int y = 0; y < count; ++y) {
        const uint8_t* p = lines[y];
        uint8_t* o = band + 32 * y;
        for (int x = 0; x < 8; ++x) {
            o[4 * x + 0] = p[2 * x + 1];
            o[4 * x + 1] = p[16 + 2 * x + 1];
            o[4 * x + 2] = p[4 * x];
            o[4 * x + 3] = p[4 * x + 2];
        }
        lines[y] += 32;
    }
}

void mjpg_convert_bgr3(uint8_t** lines, int, uint8_t* band, int, int count) { convertBgr<3>(lines, band, count); }
void mjpg_convert_bgr4(uint8_t** lines, int, uint8_t* band, int, int count) { convertBgr<4>(lines, band, count); }

void mjpg_convert_r555(uint8_t** lines, int, uint8_t* band, int, int count)
{
    const R555Tables& t = r555Tables();
    for (int y = 0; y < count; ++y) {
        const uint8_t* p = lines[y];
        uint8_t* o = band + 32 * y;
        int fr[16], fg[16], fb[16];
        uint8_t luma[16];
        for (int x = 0; x < 16; ++x) {
            // Pixels are little-endian words with red in bits 10 to 14; bit 15 is ignored.
            int w = p[2 * x] | (p[2 * x + 1] << 8);
            fr[x] = (w >> 10) & 31;
            fg[x] = (w >> 5) & 31;
            fb[x] = w & 31;
            luma[x] = clamp255((t.y[0][fr[x]] + t.y[1][fg[x]] + t.y[2][fb[x]] + 4) >> 3);
        }
        for (int x = 0; x < 8; ++x) {
            int a = 2 * x, b = a + 1;
            int cb = 1022 + t.cb[0][fr[a]] + t.cb[0][fr[b]] + t.cb[1][fg[a]] + t.cb[1][fg[b]] + t.cb[2][fb[a]] +
                     t.cb[2][fb[b]];
            int cr = 1022 + t.cr[0][fr[a]] + t.cr[0][fr[b]] + t.cr[1][fg[a]] + t.cr[1][fg[b]] + t.cr[2][fb[a]] +
                     t.cr[2][fb[b]];
            o[4 * x + 0] = luma[x];
            o[4 * x + 1] = luma[8 + x];
            o[4 * x + 2] = clamp255(cb >> 3);
            o[4 * x + 3] = clamp255(cr >> 3);
        }
        lines[y] += 32;
    }
}

void fDCT_4x8x8(const uint8_t* band, const uint16_t* reciprocals, const int16_t* roundings, int16_t* coefficients)
{
    kernels().fdct(band, reciprocals, roundings, coefficients);
}

} // extern "C"

namespace mjpg {

const int16_t* laneBias()
{
    static const struct B {
        int16_t b[256];
        B()
        {
            // Repeats each bias four times, so entry 4 * i + lane lines up with the reciprocals
            // and roundings.
            for (int i = 0; i < 256; ++i) b[i] = kBias[i / 4];
        }
    } t;
    return t.b;
}

// Transforms four blocks at once, lines first and then columns, and stores the quantised results
// in zigzag order with the lanes still interleaved. With step 16, a block of constant 200 has DC
// 12800 - 8192 = 4608, which quantises to (4608 + 63) * 512 >> 16 = 36.
void fdctPlain(const uint8_t* band, const uint16_t* reciprocals, const int16_t* roundings, int16_t* coefficients)
{
    // reciprocals / roundings: 64 positions x 4 lanes, natural order.
    alignas(16) int16_t in[8][4];
    alignas(16) int16_t rows[8][8][4]; // [line][u][lane]
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            for (int l = 0; l < 4; ++l) in[x][l] = band[32 * y + 4 * x + l];
        fwd1d(in, rows[y]);
    }
    alignas(16) int16_t col[8][4], X[8][4];
    int16_t(*c)[4] = reinterpret_cast<int16_t(*)[4]>(coefficients);
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v)
            for (int l = 0; l < 4; ++l) col[v][l] = rows[v][u][l];
        fwd1d(col, X);
        for (int v = 0; v < 8; ++v) {
            int i = 8 * v + u;
            int p = kZigzagPosition[i];
            for (int l = 0; l < 4; ++l) {
                int16_t t = w16(X[v][l] + kBias[i]);
                // Negating in 32 bits keeps -32768 valid; its magnitude 32768 still fits uint16_t.
                // Working on the magnitude makes positive and negative values quantise alike.
                uint16_t mag = uint16_t(t < 0 ? -int32_t(t) : int32_t(t));
                uint16_t sum = uint16_t(mag + uint16_t(roundings[4 * i + l]));
                int16_t r = int16_t((uint32_t(sum) * reciprocals[4 * i + l]) >> 16);
                c[p][l] = t < 0 ? w16(-r) : r;
            }
        }
    }
}

} // namespace mjpg

extern "C" {

// For each position, counts the zeros that directly follow it in the same lane. Scanning backwards
// lets each count build on the next one: with non-zero values at 1 and 4 and zeros at 2 and 3,
// position 1 gets 2, position 2 gets 1 and position 3 gets 0.
void rl_srg(const int16_t* coefficients, uint16_t* counts)
{
    const int16_t(*c)[4] = reinterpret_cast<const int16_t(*)[4]>(coefficients);
    uint16_t(*n)[4] = reinterpret_cast<uint16_t(*)[4]>(counts);
    uint16_t run[4] = {0, 0, 0, 0};
    for (int p = 63; p >= 0; --p)
        for (int l = 0; l < 4; ++l) {
            // At p = 63 this reads position 64, so the coefficient buffer must hold 65 positions
            // of four lanes, and the value there takes part in the last run.
            uint16_t zero = uint16_t(-uint16_t(c[p + 1][l] == 0)); // all ones when zero
            run[l] = uint16_t((run[l] + 1) & zero);
            n[p][l] = run[l];
        }
}

void _rl_srg(const int16_t* coefficients, uint16_t* counts)
{
    rl_srg(coefficients, counts);
    // With one added, the count becomes the distance to the next non-zero position.
    for (int i = 0; i < 256; ++i) counts[i] = uint16_t(counts[i] + 1);
}

} // extern "C"
