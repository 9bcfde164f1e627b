// Plain forms of the transform, quantisation and reconstruction kernels, and the
// portable forms of the SIMD algorithms.
#include "kernels.h"
#include "videnc_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace videnc {

namespace {

// Pixel clip over -256..511 (indices outside are clamped first).
struct PixelClip {
    // Entry i + 256 holds i limited to 0..255. Clamping the index first loses nothing, since both
    // ends of the table are already at the limit: 600 becomes 511 and reads 255.
    uint8_t t[768];
    PixelClip()
    {
        for (int i = -256; i < 512; ++i) t[i + 256] = static_cast<uint8_t>(std::clamp(i, 0, 255));
    }
    uint8_t operator()(int i) const { return t[std::clamp(i, -256, 511) + 256]; }
};
const PixelClip pixelClipTable;

// Inverse-DCT output clip over -512..511 to -256..255.
struct IdctClip {
    int16_t t[1024];
    IdctClip()
    {
        for (int i = -512; i < 512; ++i) t[i + 512] = static_cast<int16_t>(std::clamp(i, -256, 255));
    }
    // Any int is accepted, as the index is clamped before the lookup; 700 reads entry 511 and
    // gives 255.
    int16_t operator()(int i) const { return t[std::clamp(i, -512, 511) + 512]; }
};
const IdctClip idctClipTable;

// Keeps the low 16 bits, as a wrapping MMX add does: 40000 becomes -25536. The scaled transforms
// apply it after each add so that intermediate overflow behaves as it does in a 16-bit lane.
inline int16_t wrap16(int v) { return static_cast<int16_t>(v); }

// High half of the signed product, rounded down rather than toward zero: mulhi(-1, 1) is -1. The
// largest product, 2^30, fits in 32 bits.
inline int16_t mulhi(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t(a) * int32_t(b)) >> 16); }

inline int16_t sat16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

} // namespace

void transposePlain(int16_t* a, int16_t* b)
{
    int16_t col[16][8];
    // 128 bytes are 64 coefficients, so col holds rows 0 to 7 from a and 8 to 15 from b. The copy
    // is needed because a and b are rewritten in place.
    std::memcpy(col[0], a, 128);
    std::memcpy(col[8], b, 128);
    for (int r = 0; r < 4; ++r) {
        std::memcpy(a + 8 * r, col[2 * r], 16);
        std::memcpy(a + 8 * (r + 4), col[8 + 2 * r], 16);
        std::memcpy(b + 8 * r, col[2 * r + 1], 16);
        std::memcpy(b + 8 * (r + 4), col[8 + 2 * r + 1], 16);
    }
}

uint32_t energyPlain(const int16_t* blk)
{
    uint32_t s = 0;
    // One square is at most 2^30 and fits in int32_t; the running total is unsigned, so it wraps
    // modulo 2^32 like the MMX form.
    for (int i = 0; i < 64; ++i) s += static_cast<uint32_t>(int32_t(blk[i]) * int32_t(blk[i]));
    return s;
}

void variancePlain(const uint8_t* pix, int stride, uint32_t* variance, uint32_t* sum)
{
    uint32_t s = 0, s2 = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t p = pix[y * stride + x];
            s += p;
            s2 += p * p;
        }
    *variance = 64 * s2 - s * s;
    *sum = s;
}

void addPredPlain(const uint8_t* pred, int ps, uint8_t* dst, int ds, const int16_t* blk)
{
    // The sum is formed in int, so a 16-bit residual cannot overflow it, and the table then limits
    // the result to a pixel.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * ds + x] = pixelClipTable(pred[y * ps + x] + blk[8 * y + x]);
}

void putIntraPlain(uint8_t* dst, int stride, const int16_t* blk)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = pixelClipTable(blk[8 * y + x] + 128);
}

void subPredPlain(const uint8_t* pred, int ps, const uint8_t* cur, int cs, int16_t* blk)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) blk[8 * y + x] = static_cast<int16_t>(cur[y * cs + x] - pred[y * ps + x]);
}

void subIntraPlain(const uint8_t* pix, int stride, int16_t* blk)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) blk[8 * y + x] = static_cast<int16_t>(pix[y * stride + x] - 128);
}

// Integer separable DCT, 13 fractional bits, 2 extra bits between the passes.
void fdctPlain(int16_t* blk)
{
    // The row pass fills ws from blk, and the column pass works in place on ws. Copying eight
    // inputs to d first makes that possible. A flat block of 100 gives 3200 after the rows, 6400
    // after the columns and 800 after the last shift.
    int32_t ws[64];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 8; ++i) {
            int32_t d[8];
            const int step = pass == 0 ? 1 : 8;
            const int base = pass == 0 ? 8 * i : i;
            for (int k = 0; k < 8; ++k) d[k] = pass == 0 ? blk[base + k * step] : ws[base + k * step];
            int32_t t0 = d[0] + d[7], t7 = d[0] - d[7];
            int32_t t1 = d[1] + d[6], t6 = d[1] - d[6];
            int32_t t2 = d[2] + d[5], t5 = d[2] - d[5];
            int32_t t3 = d[3] + d[4], t4 = d[3] - d[4];
            int32_t s03 = t0 + t3, d03 = t0 - t3, s12 = t1 + t2, d12 = t1 - t2;
            int32_t out[8];
            int32_t z1 = (d12 + d03) * 4433;
            if (pass == 0) {
                out[0] = (s03 + s12) * 4;
                out[4] = (s03 - s12) * 4;
                // z1 is the product shared by outputs 2 and 6. Its 13 fractional bits less the 2
                // kept between passes give the shift of 11 here; the column pass drops both, hence
                // 15.
                out[2] = (z1 + d03 * 6270 + 1024) >> 11;
                out[6] = (z1 - d12 * 15137 + 1024) >> 11;
            } else {
                out[0] = (s03 + s12 + 2) >> 2;
                out[4] = (s03 - s12 + 2) >> 2;
                out[2] = (z1 + d03 * 6270 + 16384) >> 15;
                out[6] = (z1 - d12 * 15137 + 16384) >> 15;
            }
            // These sums need the unscaled differences, so they must be taken before t4 to t7 are
            // multiplied below.
            int32_t o1 = t4 + t7, o2 = t5 + t6, o3 = t4 + t6, o4 = t5 + t7;
            int32_t z5 = (o3 + o4) * 9633;
            t4 *= 2446;
            t5 *= 16819;
            t6 *= 25172;
            t7 *= 12299;
            o1 *= -7373;
            o2 *= -20995;
            o3 = o3 * -16069 + z5;
            o4 = o4 * -3196 + z5;
            const int sh = pass == 0 ? 11 : 15;
            const int32_t rnd = 1 << (sh - 1);
            out[7] = (t4 + o1 + o3 + rnd) >> sh;
            out[5] = (t5 + o2 + o4 + rnd) >> sh;
            out[3] = (t6 + o2 + o3 + rnd) >> sh;
            out[1] = (t7 + o1 + o4 + rnd) >> sh;
            for (int k = 0; k < 8; ++k) ws[base + k * step] = out[k];
        }
    }
    // The two passes leave values 8 times the orthonormal DCT; this rounds that factor away.
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>((ws[i] + 4) >> 3);
}

namespace {

// Wk is 2048 * sqrt(2) * cos(k * pi / 16), rounded. For k = 4 that is exactly 2048, which is why
// b[0] and b[4] are simply multiplied by 2048 in the row pass.
constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

void idctRow(int16_t* b)
{
    int32_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    x1 = int32_t(b[4]) * 2048;
    x2 = b[6];
    x3 = b[2];
    x4 = b[1];
    x5 = b[7];
    x6 = b[5];
    x7 = b[3];
    // Shortcut for a row with only its first value set. It equals the full path, where (b[0] *
    // 2048 + 128) >> 8 is also b[0] * 8; 100 gives 800 either way.
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        int16_t v = wrap16(b[0] * 8);
        for (int i = 0; i < 8; ++i) b[i] = v;
        return;
    }
    // The 128 rounds the final >> 8. Row results keep 3 fractional bits, which idctCol later
    // removes.
    x0 = int32_t(b[0]) * 2048 + 128;
    x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    // 181 / 256 approximates 1 / sqrt(2). The product is taken in 64 bits because it passes the
    // int32_t range once the sum exceeds about 11.8 million.
    x2 = int32_t((181 * int64_t(x4 + x5) + 128) >> 8);
    x4 = int32_t((181 * int64_t(x4 - x5) + 128) >> 8);
    b[0] = wrap16((x7 + x1) >> 8);
    b[1] = wrap16((x3 + x2) >> 8);
    b[2] = wrap16((x0 + x4) >> 8);
    b[3] = wrap16((x8 + x6) >> 8);
    b[4] = wrap16((x8 - x6) >> 8);
    b[5] = wrap16((x0 - x4) >> 8);
    b[6] = wrap16((x3 - x2) >> 8);
    b[7] = wrap16((x7 - x1) >> 8);
}

void idctCol(int16_t* b)
{
    int32_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    x1 = int32_t(b[8 * 4]) * 256;
    x2 = b[8 * 6];
    x3 = b[8 * 2];
    x4 = b[8 * 1];
    x5 = b[8 * 7];
    x6 = b[8 * 5];
    x7 = b[8 * 3];
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        // Same value as the full path, since (b[0] * 256 + 8192) >> 14 equals (b[0] + 32) >> 6. A
        // row result of 6400 gives 100.
        int16_t v = idctClipTable((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i) b[8 * i] = v;
        return;
    }
    // The scale is 256, not 2048, because the other products below are shifted right by 3 to leave
    // headroom. The two must agree or the terms would not add up; 8192 is half of the final 1 <<
    // 14.
    x0 = int32_t(b[0]) * 256 + 8192;
    x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = int32_t((181 * int64_t(x4 + x5) + 128) >> 8);
    x4 = int32_t((181 * int64_t(x4 - x5) + 128) >> 8);
    b[8 * 0] = idctClipTable((x7 + x1) >> 14);
    b[8 * 1] = idctClipTable((x3 + x2) >> 14);
    b[8 * 2] = idctClipTable((x0 + x4) >> 14);
    b[8 * 3] = idctClipTable((x8 + x6) >> 14);
    b[8 * 4] = idctClipTable((x8 - x6) >> 14);
    b[8 * 5] = idctClipTable((x0 - x4) >> 14);
    b[8 * 6] = idctClipTable((x3 - x2) >> 14);
    b[8 * 7] = idctClipTable((x7 - x1) >> 14);
}

} // namespace

// Chen-Wang integer inverse DCT.
void idctPlain(int16_t* blk)
{
    // Rows must come first: idctCol removes the extra bits the row pass leaves and does the
    // clipping to -256..255.
    for (int i = 0; i < 8; ++i) idctRow(blk + 8 * i);
    for (int i = 0; i < 8; ++i) idctCol(blk + i);
}

namespace {

template <int Limit>
int quantPlain(videoEncoder* enc, int16_t* const* blocks, int flags, int q)
{
    const int n = enc->blocksPerMb;
    // q and the matrix entries are divisors below, so q is raised to at least 1 and the entries
    // used must not be zero.
    if (q < 1) q = 1;
    if (flags & 1) {
        const int p = enc->intraDcPrecision;
        const uint16_t* w = enc->intraMatrix;
        // About three quarters of q, which against the divisor 2 * q rounds up from a fraction of
        // roughly 5/8 instead of 1/2.
        const int rnd = (3 * q + 2) >> 2;
        for (int b = 0; b < n; ++b) {
            int16_t* c = blocks[b];
            // The DC term ignores q and the matrix and is divided by 8 >> p with rounding, so p
            // must be 0 to 3. With p = 0, 800 becomes 100.
            c[0] = static_cast<int16_t>((c[0] + (4 >> p)) >> (3 - p));
            for (int j = 1; j < 64; ++j) {
                int v = c[j];
                int a = std::abs(v);
                // Scales by the matrix first, rounding to nearest, and then by q. For a = 100, w =
                // 16, q = 4: t = 200, rnd = 3, and 203 / 8 gives level 25, which dequantIntra
                // turns back into 100 when Mpeg2 is set.
                int t = (32 * a + (w[j] >> 1)) / w[j];
                int level = std::min((t + rnd) / (2 * q), Limit);
                c[j] = static_cast<int16_t>(v < 0 ? -level : level);
            }
        }
        return 0;
    }
    const uint16_t* w = enc->nonIntraMatrix;
    int cbp = 0;
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        int nz = 0;
        for (int j = 0; j < 64; ++j) {
            int v = c[j];
            int a = std::abs(v);
            // No rounding term for q here, so small values fall to zero: with w = 16 and q = 4, a
            // = 3 gives 104 / 128 = 0 and a = 10 gives 328 / 128 = 2.
            int level = std::min((32 * a + (w[j] >> 1)) / (2 * w[j] * q), Limit);
            c[j] = static_cast<int16_t>(v < 0 ? -level : level);
            nz |= level;
        }
        // The first block ends up in the highest bit; with six blocks, block 0 is bit 5. Levels
        // are magnitudes, so their OR is zero only when the whole block is zero.
        cbp = cbp * 2 + (nz != 0);
    }
    return cbp;
}

inline int oddToward(int v)
{
    // An even non-zero value moves one step toward zero.
    if (v != 0 && (v & 1) == 0) v += v > 0 ? -1 : 1;
    return v;
}

template <bool Mpeg2>
void dequantIntra(int16_t* const* blocks, int n, int dcp, const uint16_t* m, int q)
{
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        // Reverses the DC division of the quantiser and starts the parity sum, which has to
        // include this term.
        int sum = c[0] = static_cast<int16_t>(c[0] * (1 << (3 - dcp)));
        for (int j = 1; j < 64; ++j) {
            int w = m[j] * q;
            // Division truncates toward zero, so positive and negative levels give mirrored
            // results; a right shift would round negatives down.
            int v = (w * c[j]) / 16;
            if (!Mpeg2) v = oddToward(v);
            v = std::clamp(v, -2048, 2047);
            c[j] = static_cast<int16_t>(v);
            sum += v;
        }
        // The sum uses the clamped values. When it is even, flipping the low bit of the last
        // coefficient changes it by one and makes the total odd.
        if (Mpeg2 && (sum & 1) == 0) c[63] ^= 1;
    }
}

template <bool Mpeg2>
void dequantNonIntra(int16_t* const* blocks, int n, const uint16_t* m, int q)
{
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        int sum = 0;
        for (int j = 0; j < 64; ++j) {
            int l = c[j];
            int v = 0;
            if (l) {
                int w = m[j] * q;
                // Rebuilds at the middle of the quantiser step by adding half a level away from
                // zero: level 2 with w = 4 * 16 gives 5 * 64 / 32 = 10. Zero is skipped so that it
                // stays zero.
                v = ((2 * l + (l > 0 ? 1 : -1)) * w) / 32;
                if (!Mpeg2) v = oddToward(v);
                v = std::clamp(v, -2048, 2047);
            }
            c[j] = static_cast<int16_t>(v);
            sum += v;
        }
        // A block of zeros has an even sum too, so with Mpeg2 it leaves here with c[63] equal to
        // 1.
        if (Mpeg2 && (sum & 1) == 0) c[63] ^= 1;
    }
}

} // namespace

// The two forms differ only in the largest level they can return, 255 or 2047.
int quantPlainM1(videoEncoder* e, int16_t* const* b, int f, int q) { return quantPlain<255>(e, b, f, q); }
int quantPlainM2(videoEncoder* e, int16_t* const* b, int f, int q) { return quantPlain<2047>(e, b, f, q); }
void dequantIntraPlainM1(int16_t* const* b, int n, int dcp, const uint16_t* m, int q)
{
    dequantIntra<false>(b, n, dcp, m, q);
}
void dequantIntraPlainM2(int16_t* const* b, int n, int dcp, const uint16_t* m, int q)
{
    dequantIntra<true>(b, n, dcp, m, q);
}
void dequantNonIntraPlainM1(int16_t* const* b, int n, const uint16_t* m, int q) { dequantNonIntra<false>(b, n, m, q); }
void dequantNonIntraPlainM2(int16_t* const* b, int n, const uint16_t* m, int q) { dequantNonIntra<true>(b, n, m, q); }

// Scaled forward DCT in 16-bit wrapping arithmetic; coefficients come out as
// about c * 65536 / kFdctGain[j].
namespace {

// One-lane counterpart of fdctPass4 with the same constants and order of operations, so a change
// to one has to be made in the other.
void fdctPass(int16_t* a, bool halveOut4)
{
    int16_t s07 = wrap16(a[0] + a[7]), s16 = wrap16(a[1] + a[6]);
    int16_t s25 = wrap16(a[2] + a[5]), s34 = wrap16(a[3] + a[4]);
    int16_t d07 = wrap16(a[0] - a[7]), d16 = wrap16(a[1] - a[6]);
    int16_t d25 = wrap16(a[2] - a[5]), d34 = wrap16(a[3] - a[4]);
    int16_t e0 = wrap16(s25 + s16), e1 = wrap16(s34 + s07);
    int16_t out0 = wrap16(e0 + e1);
    int16_t out4 = wrap16(e1 - e0);
    int16_t f0 = wrap16(s07 - s34), f1 = wrap16(s16 - s25);
    int16_t t = wrap16(f1 + f0);
    // Multiplies by about 0.7071: for t = 1000, mulhi gives -293 and adding t back gives 707.
    int16_t z = wrap16(mulhi(t, -19195) + t);
    int16_t out2 = wrap16(z + f0);
    int16_t out6 = wrap16(f0 - z);
    int16_t p = wrap16(d16 + d07), q = wrap16(d34 + d25), r = wrap16(d25 + d16);
    int16_t A = wrap16(mulhi(d07, 5400) + d07);
    int16_t B = mulhi(wrap16(r + r), 25080);
    int16_t P = wrap16(p + mulhi(q, 27146));
    int16_t Q = wrap16(q - mulhi(p, 27146));
    int16_t bpa = wrap16(B + A), amb = wrap16(A - B);
    a[0] = out0;
    a[1] = wrap16(P + bpa);
    a[2] = out2;
    a[3] = wrap16(amb - Q);
    a[4] = halveOut4 ? wrap16((out4 + 1) >> 1) : out4;
    a[5] = wrap16(Q + amb);
    a[6] = out6;
    a[7] = wrap16(bpa - P);
}

} // namespace

void fdctScaledRef(int16_t* blk)
{
    int16_t t[64];
    for (int i = 0; i < 64; ++i) t[i] = wrap16(blk[i] * 4);
    for (int r = 0; r < 8; ++r) fdctPass(t + 8 * r, true);
    for (int c = 0; c < 8; ++c) {
        int16_t col[8];
        // Columns 0 to 3 are halved here and column 4 was halved by the row pass, which keeps the
        // large low-frequency sums within 16 bits.
        for (int r = 0; r < 8; ++r) col[r] = c < 4 ? wrap16((t[8 * r + c] + 1) >> 1) : t[8 * r + c];
        fdctPass(col, false);
        for (int r = 0; r < 8; ++r) blk[8 * r + c] = col[r];
    }
}

namespace {

// Row constants (C4, C2, C6, C1, C3, C5, C7) by row group, and the row rounders.
constexpr int16_t kIdctRowGroup[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
// Rows r and 8 - r share a group, and row 4 shares with row 0 because its factor is exactly 1.
constexpr int kIdctGroupOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Added before the row pass shifts by 12. The first entry is (16 << 12) + 1, so it also puts 16
// into each row 0 output, half of the 32 that the column pass finally divides by.
constexpr int32_t kIdctRowRounders[8] = {65537, 5795, 4512, 3383, 2048, 896, 1024, 752};

inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

} // namespace

void idct8x8Mmx(int16_t* blk)
{
    // Even inputs form a0 to a3 and odd inputs b0 to b3; output k is their sum and output 7 - k
    // their difference. A lone DC of 800 gives 3216 across row 0, and the column pass brings that
    // to 100.
    for (int r = 0; r < 8; ++r) {
        int16_t* x = blk + 8 * r;
        const int16_t* C = kIdctRowGroup[kIdctGroupOfRow[r]];
        const int64_t C4 = C[0], C2 = C[1], C6 = C[2], C1 = C[3], C3 = C[4], C5 = C[5], C7 = C[6];
        const int64_t R = kIdctRowRounders[r];
        int32_t a0 = wrap32(C4 * x[0] + C4 * x[4] + C2 * x[2] + C6 * x[6] + R);
        int32_t a1 = wrap32(C4 * x[0] - C4 * x[4] + C6 * x[2] - C2 * x[6] + R);
        int32_t a2 = wrap32(C4 * x[0] - C4 * x[4] - C6 * x[2] + C2 * x[6] + R);
        int32_t a3 = wrap32(C4 * x[0] + C4 * x[4] - C2 * x[2] - C6 * x[6] + R);
        int32_t b0 = wrap32(C1 * x[1] + C3 * x[3] + C5 * x[5] + C7 * x[7]);
        int32_t b1 = wrap32(C3 * x[1] - C7 * x[3] - C1 * x[5] - C5 * x[7]);
        int32_t b2 = wrap32(C5 * x[1] - C1 * x[3] + C7 * x[5] + C3 * x[7]);
        int32_t b3 = wrap32(C7 * x[1] - C5 * x[3] + C3 * x[5] - C1 * x[7]);
        const int32_t a[4] = {a0, a1, a2, a3}, b[4] = {b0, b1, b2, b3};
        for (int k = 0; k < 4; ++k) {
            x[k] = sat16(wrap32(int64_t(a[k]) + b[k]) >> 12);
            x[7 - k] = sat16(wrap32(int64_t(a[k]) - b[k]) >> 12);
        }
    }
    for (int c = 0; c < 8; ++c) {
        int16_t X[8];
        for (int r = 0; r < 8; ++r) X[r] = blk[8 * r + c];
        // 13036, 27146 and 43790 over 65536 are the tangents of 1, 2 and 3 times pi / 16. The last
        // exceeds a signed 16-bit value, so 43790 - 65536 = -21746 is used and the input is added
        // back.
        int16_t tp17 = wrap16(X[1] + mulhi(X[7], 13036));
        int16_t tm17 = wrap16(mulhi(X[1], 13036) - X[7]);
        int16_t tp35 = wrap16(X[3] + X[5] + mulhi(X[5], -21746));
        int16_t tm35 = wrap16(X[3] + mulhi(X[3], -21746) - X[5]);
        int16_t tp26 = wrap16(X[2] + mulhi(X[6], 27146));
        int16_t tm26 = wrap16(mulhi(X[2], 27146) - X[6]);
        int16_t tp04 = wrap16(X[0] + X[4]), tm04 = wrap16(X[0] - X[4]);
        int16_t t0 = wrap16(tp04 + tp26), t3 = wrap16(tp04 - tp26);
        int16_t t1 = wrap16(tm04 + tm26), t2 = wrap16(tm04 - tm26);
        int16_t u0 = wrap16(tp17 + tp35), u3 = wrap16(tm17 - tm35);
        // Doubling first makes 23170 / 65536 act as 0.7071, the factor for the two middle odd
        // terms.
        int16_t b1 = mulhi(wrap16(2 * wrap16(tp17 - tp35 + tm17 + tm35)), 23170);
        int16_t b2 = mulhi(wrap16(2 * wrap16(tp17 - tp35 - tm17 - tm35)), 23170);
        const int16_t out[8] = {wrap16(t0 + u0), wrap16(t1 + b1), wrap16(t2 + b2), wrap16(t3 + u3),
                                wrap16(t3 - u3), wrap16(t2 - b2), wrap16(t1 - b1), wrap16(t0 - u0)};
        for (int r = 0; r < 8; ++r) blk[8 * r + c] = static_cast<int16_t>(out[r] >> 5);
    }
}

void idctAddRef(const int16_t* blk, const uint8_t* pred, int ps, uint8_t* dst, int ds)
{
    int16_t t[64];
    // The transform works in place, so a copy keeps the caller's coefficients unchanged.
    std::memcpy(t, blk, sizeof t);
    idct8x8Mmx(t);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * ds + x] = uint8_t(std::clamp(pred[y * ps + x] + t[8 * y + x], 0, 255));
}

void idctPutRef(const int16_t* blk, uint8_t* dst, int ds)
{
    int16_t t[64];
    std::memcpy(t, blk, sizeof t);
    idct8x8Mmx(t);
    // Adding 128 undoes the offset that subIntraPlain takes off before the forward transform.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * ds + x] = uint8_t(std::clamp(t[8 * y + x] + 128, 0, 255));
}

// Portable form of the SIMD quantisers (input: scaled forward DCT output).
namespace {

template <int Limit>
int quantScaledRef(videoEncoder* enc, int16_t* const* blocks, int flags, int q)
{
    const int row = simdQuantRow(q, enc->pic.qScaleType != 0);
    const simdQuantTables* t = enc->simdQuant;
    const int n = enc->blocksPerMb;
    int cbp = 0;
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        // Saved before the loop, which biases and overwrites c[0]; the intra path quantises this
        // untouched value instead.
        const int16_t dc = c[0];
        int nz = 0;
        for (int j = 0; j < 64; ++j) {
            int16_t x = wrap16(c[j] + kFdctBias[j]);
            // Held as an unsigned 16-bit value so that the magnitude of -32768, which is 32768,
            // survives.
            uint32_t mag = static_cast<uint16_t>(x < 0 ? -int32_t(x) : x);
            uint32_t level;
            if (flags & 1)
                level = (static_cast<uint16_t>(mag + t->intraRound[row][j]) * uint32_t(t->intraMul[row][j])) >> 16;
            else
                level = (mag * uint32_t(t->nonIntraMul[row][j])) >> 16;
            level = std::min<uint32_t>(level, Limit);
            nz |= level;
            c[j] = static_cast<int16_t>(x < 0 ? -int32_t(level) : int32_t(level));
        }
        if (flags & 1) {
            const int p = enc->intraDcPrecision;
            // The scaled DCT delivers DC at 16 times its normal size, hence 4 more bits of shift
            // than in quantPlain: a flat block of 100 arrives as 12800 and gives 100 when p = 0.
            c[0] = static_cast<int16_t>((dc + (64 >> p)) >> (7 - p));
        } else {
            cbp = cbp * 2 + (nz != 0);
        }
    }
    return (flags & 1) ? 0 : cbp;
}

} // namespace

int quantScaledRefM1(videoEncoder* e, int16_t* const* b, int f, int q) { return quantScaledRef<255>(e, b, f, q); }
int quantScaledRefM2(videoEncoder* e, int16_t* const* b, int f, int q) { return quantScaledRef<2047>(e, b, f, q); }

} // namespace videnc
