// Plain forms of the transforms: 16-bit lane arithmetic with wrap-around, as the SIMD forms do it.
#include <cstdlib>
#include <cstring>

#include "dv_internal.h"

namespace dv {
namespace {

using i16 = int16_t;

inline i16 W(int v) { return i16(uint16_t(v)); }                   // wrap to 16 bits
// The factor is k / 65536, so callers scale the operand by 2 or 4 first to reach larger factors: 2
// * v with 23170 gives about 0.7071 * v.
inline i16 M(i16 a, int k) { return i16((int32_t(a) * k) >> 16); } // multiply-high, rounded down
inline uint8_t sat(i16 v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Inverse 8-point pass: inputs in frequency order, outputs in sample order. The rounding addend
// before each cos(pi/4) product is 2, the largest that keeps a zero operand at zero (3 x 23170
// would reach 65536 and turn an empty block into a pattern).
void p8(const i16* x, i16* y, int bias)
{
    // bias is 0 in the first pass. In the second it is 4112 = 128 * 32 + 16, which adds the mid
    // level of 128 and half a unit for the final shift by 5.
    i16 x0 = W(x[0] + bias);
    i16 z10 = W(x[5] - x[3]), z13 = W(x[5] + x[3]), z12 = W(x[1] - x[7]), z11 = W(x[1] + x[7]);
    i16 a = W(M(W(W(2 * W(z12 - z10)) + 2), 23170) + z12);
    i16 b = W(M(W(W(2 * W(z10 + z12)) + 2), 23170) + z10);
    i16 c = M(W(W(4 * W(z11 - z13)) + 3), 21407);
    i16 d = M(W(W(2 * W(z11 + z13)) + 2), 30274);
    i16 a2 = W(a - d), q = W(c - a2), r = W(b - q);
    i16 f = W(x[2] + x[6]);
    i16 e = W(M(W(W(4 * W(x[2] - x[6])) + 2), 23170) - f);
    i16 g = W(x0 - x[4]), h = W(x0 + x[4]);
    i16 p0 = W(h + f), p3 = W(h - f), p1 = W(g + e), p2 = W(g - e);
    y[0] = W(p0 + d);
    y[7] = W(p0 - d);
    y[1] = W(p1 + a2);
    y[6] = W(p1 - a2);
    y[2] = W(p2 + q);
    y[5] = W(p2 - q);
    y[3] = W(p3 + r);
    y[4] = W(p3 - r);
}

// Inverse field pass of the 2-4-8 transform: x = s0, d0, s1, d1, s2, d2, s3, d3.
void p248(const i16* x, i16* y)
{
    i16 s0 = x[0], d0 = x[1], s1 = x[2], d1 = x[3], s2 = x[4], d2 = x[5], s3 = x[6], d3 = x[7];
    i16 A = W(s1 + M(W(s3 + 2), 27146)), B = W(s3 - M(W(s1 + 2), 27146));
    i16 C = W(d1 + M(W(d3 + 2), 27146)), D = W(d3 - M(W(d1 + 2), 27146));
    // Same offset as in the second pass of p8; it reaches all eight outputs through E and F.
    s0 = W(s0 + 4112);
    i16 E = W(s0 - s2), F = W(s0 + s2), G = W(d0 - d2), H = W(d0 + d2);
    i16 S[4] = {W(F + A), W(E - B), W(E + B), W(F - A)};
    i16 Dl[4] = {W(H + C), W(G - D), W(G + D), W(H - C)};
    for (int z = 0; z < 4; ++z) {
        // Sum plus difference gives the even lines, sum minus difference the odd ones.
        y[2 * z] = W(S[z] + Dl[z]);
        y[2 * z + 1] = W(S[z] - Dl[z]);
    }
}

// Computes (c * k) >> (13 - shift) and expects shift between -1 and 4. DC must not follow the
// quantiser, so it is scaled the other way first: DC 800 with weight 16384 gives 1600 for each of
// these shifts. Except for shift 0 this alters c in place.
void dequant(i16* c, const i16* k, int shift, i16* d)
{
    int n = 13 - shift;
    if (shift == -1)
        c[0] = W(2 * c[0]);
    else if (shift >= 1 && shift <= 3)
        c[0] = i16(c[0] >> shift);
    else if (shift == 4) {
        i16 c0 = c[0];
        // Doubling and then shifting by 10 amounts to the shift by 9 that 13 - 4 asks for. DC is
        // left out of the doubling and shifted by 3 to match the 10.
        for (int i = 0; i < 64; ++i) c[i] = W(2 * c[i]);
        c[0] = i16(c0 >> 3);
        n = 10;
    }
    for (int i = 0; i < 64; ++i) d[i] = W((int32_t(c[i]) * k[i]) >> n);
}

// Forward 8-point flow.
void f8(const i16* x, i16* X)
{
    // Sums feed the even frequencies and differences the odd ones. The outputs still carry the
    // scale factors of the fast algorithm, which the fWeight tables divide out, so the two belong
    // together.
    i16 t0 = W(x[0] + x[7]), t7 = W(x[0] - x[7]), t1 = W(x[1] + x[6]), t6 = W(x[1] - x[6]);
    i16 t2 = W(x[2] + x[5]), t5 = W(x[2] - x[5]), t3 = W(x[3] + x[4]), t4 = W(x[3] - x[4]);
    i16 e0 = W(t0 + t3), e3 = W(t0 - t3), e1 = W(t1 + t2), e2 = W(t1 - t2);
    X[0] = W(e0 + e1);
    X[4] = W(e0 - e1);
    i16 z = M(W(W(2 * W(e2 + e3)) + 3), 23170);
    X[2] = W(e3 + z);
    X[6] = W(e3 - z);
    i16 a = W(t4 + t5), b = W(t5 + t6), c = W(t6 + t7);
    i16 z3 = M(W(W(2 * b) + 3), 25080);
    i16 z7 = M(W(W(4 * t7) + 4), 17734);
    i16 s = W(z7 + z3), m = W(z7 - z3);
    i16 r1 = W(c + M(W(a + 2), 27146));
    i16 r2 = W(a - M(W(c + 2), 27146));
    X[1] = W(s + r1);
    X[7] = W(s - r1);
    X[5] = W(m + r2);
    X[3] = W(m - r2);
}

void f4(const i16* s, i16* S)
{
    // 4-point transform over the lines of one field, again with scaled outputs.
    i16 a = W(s[0] + s[3]), b = W(s[1] + s[2]), e = W(s[0] - s[3]), f = W(s[1] - s[2]);
    S[0] = W(a + b);
    S[2] = W(a - b);
    S[1] = W(W(e + f) + M(W(W(e - f) + 2), 27146));
    S[3] = W(W(e - f) - M(W(W(e + f) + 2), 27146));
}

// Row pass and weighting, shared by both forward transforms: rows[k][c] -> result[8u + k].
void rowsAndWeight(i16 (*rows)[8], int16_t* result, const uint16_t* weights)
{
    for (int k = 0; k < 8; ++k) {
        i16 X[8];
        f8(rows[k], X);
        for (int u = 0; u < 8; ++u) {
            // Horizontal frequency times 8 plus vertical, the order of the transposed scan and
            // weight tables.
            int i = 8 * u + k;
            i16 y = X[u];
            // The weight is applied to the magnitude, so both signs round towards zero.
            uint16_t mag = uint16_t(y < 0 ? -int(y) : int(y));
            uint16_t q = uint16_t((uint32_t(mag) * weights[i]) >> 16);
            // The result is sign and magnitude, not two's complement: -1000 with weight 4096
            // becomes 62 with bit 15 set, 0x803E. A negative value that rounds to nothing yields
            // 0x8000.
            result[i] = i16(y < 0 ? (q | 0x8000) : q);
        }
    }
}

// 4-point pass of the reduced inverse transforms.
void p4(const i16* x, i16* y, int bias)
{
    // With DC alone all four outputs equal x[0] + bias. The products by 4 wrap once an operand
    // leaves -8192 to 8191.
    i16 s = W(x[0] + x[1] + x[3] + bias);
    i16 t2 = M(W(4 * x[2]), 6786);
    i16 t6 = M(W(4 * W(x[1] - x[3])), 23170);
    i16 t4 = M(W(4 * W(x[1] - x[3])), 30274);
    i16 t7 = W(M(W(4 * x[1]), 17734) - t4);
    i16 t5 = W(2 * M(W(4 * x[3]), -21407) - t4);
    y[0] = W(s + x[2]);
    y[1] = W(s + t5 + t6 - t2);
    y[2] = W(s + t5 + t6 + t7 - x[2]);
    y[3] = W(s + t5 + t2);
}

void reducedDequant(const i16* c, const i16* k, i16 (*d)[4])
{
    for (int u = 0; u < 4; ++u)
        for (int w = 0; w < 4; ++w) {
            int i = 8 * u + w;
            // Only the 16 lowest frequencies are used. The product is cut to 16 bits before the
            // shift by 2, so c / 2 times the weight has to fit.
            d[u][w] = i16(W(int32_t(i16(c[i] >> 1)) * k[i]) >> 2);
        }
}

void reducedStore(i16 (*y)[4], uint8_t* out)
{
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            uint8_t v = sat(i16(y[r][k] >> 5));
            out[8 * r + k] = v;
            // Each row of four pixels is written twice, side by side, in an 8-byte row. Only the
            // first 32 bytes of out are set.
            out[8 * r + 4 + k] = v;
        }
}

} // namespace

void idctPlain(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode)
{
    i16 d[64];
    // Works on coeffs itself, so their contents must not be used again after the call.
    dequant(coeffs, weights, shift, d);
    i16 T[8][8]; // T[w][x]
    for (int w = 0; w < 8; ++w) {
        i16 in[8];
        // The first pass runs along the horizontal frequencies and gives eight columns for each
        // vertical frequency w; the second then runs down each column.
        for (int u = 0; u < 8; ++u) in[u] = d[8 * u + w];
        p8(in, T[w], 0);
    }
    for (int x = 0; x < 8; ++x) {
        i16 in[8], y[8];
        for (int w = 0; w < 8; ++w) in[w] = T[w][x];
        if (mode == 0)
            p8(in, y, 4112);
        else
            p248(in, y);
        // DC alone, dequantised to 320, gives (320 + 4112) >> 5 = 138 in the whole block.
        for (int r = 0; r < 8; ++r) out[8 * r + x] = sat(i16(y[r] >> 5));
    }
}

void idct88_4x4Plain(int16_t* coeffs, const int16_t* weights, uint8_t* out)
{
    i16 d[4][4]; // d[u][w]
    reducedDequant(coeffs, weights, d);
    i16 T[4][4]; // T[w][k]
    for (int w = 0; w < 4; ++w) {
        i16 in[4] = {d[0][w], d[1][w], d[2][w], d[3][w]};
        p4(in, T[w], 0);
    }
    i16 y[4][4]; // y[r][k]
    for (int k = 0; k < 4; ++k) {
        i16 in[4] = {T[0][k], T[1][k], T[2][k], T[3][k]}, o[4];
        // 4096 is 128 * 32, the mid level before the shift by 5 in reducedStore.
        p4(in, o, 4096);
        for (int r = 0; r < 4; ++r) y[r][k] = o[r];
    }
    reducedStore(y, out);
}

void idct248_4x4Plain(int16_t* coeffs, const int16_t* weights, uint8_t* out)
{
    i16 d[4][4];
    reducedDequant(coeffs, weights, d);
    i16 T[4][4];
    for (int w = 0; w < 4; ++w) {
        i16 in[4] = {d[0][w], d[1][w], d[2][w], d[3][w]};
        p4(in, T[w], 0);
    }
    i16 y[4][4];
    for (int k = 0; k < 4; ++k) {
        // Rows 0 and 1 hold sum and difference of the lowest vertical frequency, rows 2 and 3
        // those of the next. Adding each pair keeps just the even lines of the block, so the four
        // output rows come from one field.
        i16 q = W(T[2][k] + T[3][k]);
        // About 2.414 * q: for q = 1000 it is 414 + 2000.
        i16 q2 = W(M(W(4 * q), 6786) + W(2 * q));
        i16 b = W(T[0][k] + T[1][k] + 4096);
        y[0][k] = W(b + q2);
        y[1][k] = W(b + q);
        y[2][k] = W(b - q);
        y[3][k] = W(b - q2);
    }
    reducedStore(y, out);
}

void fdct88Plain(int16_t* result, const uint8_t* block, const uint16_t* weights)
{
    i16 rows[8][8]; // rows[k][c] after the column pass
    for (int c = 0; c < 8; ++c) {
        i16 x[8], X[8];
        // Pixels enter as 0 to 255 without subtracting 128, so DC holds the plain sum.
        for (int r = 0; r < 8; ++r) x[r] = block[8 * r + c];
        f8(x, X);
        for (int k = 0; k < 8; ++k) rows[k][c] = X[k];
    }
    rowsAndWeight(rows, result, weights);
}

void fdct248Plain(int16_t* result, const uint8_t* block, const uint16_t* weights)
{
    i16 rows[8][8];
    for (int c = 0; c < 8; ++c) {
        i16 s[4], d[4], S[4], D[4];
        for (int z = 0; z < 4; ++z) {
            // Sum and difference of the two lines in each pair, that is, of the two fields.
            s[z] = W(block[8 * 2 * z + c] + block[8 * (2 * z + 1) + c]);
            d[z] = W(block[8 * 2 * z + c] - block[8 * (2 * z + 1) + c]);
        }
        f4(s, S);
        f4(d, D);
        for (int w = 0; w < 4; ++w) {
            // Interleaved as p248 and the 2-4-8 scan expect: sum at 2w, difference at 2w + 1.
            rows[2 * w][c] = S[w];
            rows[2 * w + 1][c] = D[w];
        }
    }
    rowsAndWeight(rows, result, weights);
}

} // namespace dv

extern "C" {

void iDCT_scale(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode)
{
    // The entry points here go through kernels(), so the implementation it returns does the work.
    dv::kernels().idct(out, coeffs, weights, shift, mode);
}
void dv_ifast8x8(uint8_t* out, int16_t* coeffs, const int16_t* weights) { iDCT_scale(out, coeffs, weights, 0, 0); }
void ifast2x4x8(uint8_t* out, int16_t* coeffs, const int16_t* weights) { iDCT_scale(out, coeffs, weights, 0, 1); }
void ifast8x8_4x4(int16_t* coeffs, const int16_t* weights, uint8_t* out)
{
    dv::kernels().idct88_4x4(coeffs, weights, out);
}
void ifast2x4x8_4x4(int16_t* coeffs, const int16_t* weights, uint8_t* out)
{
    dv::kernels().idct248_4x4(coeffs, weights, out);
}
void ffast8x8(int16_t* result, const uint8_t* block, const uint16_t* weights)
{
    dv::kernels().fdct88(result, block, weights);
}
void ffast2x4x8(int16_t* result, const uint8_t* block, const uint16_t* weights)
{
    dv::kernels().fdct248(result, block, weights);
}

// Block-level inverse entry points by class number, transform mode and QNO.
void InverseFullHQ(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out, void*)
{
    // Expects class 0 to 3, QNO 0 to 15 and mode 0 or 1, as all three form table indexes. Class 0,
    // QNO 0, mode 0 gives t = 7, then pattern 3 with shift 1.
    int t = int(DQTno_QNO_class_no[16 * cls + qno]);
    int pattern = DQT_No_Shift_T[2 * t + mode][0], shift = DQT_No_Shift_T[2 * t + mode][1];
    iDCT_scale(out, coeffs, (mode ? iWeight2x4x8HQ : iWeight8x8HQ) + 64 * pattern, shift, mode);
}

void InverseFullHQ_InvFieldsOrder(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out, void* reserved)
{
    InverseFullHQ(coeffs, cls, mode, qno, out, reserved);
    for (int r = 0; r < 8; r += 2)
        for (int x = 0; x < 8; ++x) {
            uint8_t t = out[8 * r + x];
            out[8 * r + x] = out[8 * r + 8 + x];
            out[8 * r + 8 + x] = t;
        }
}

void InverseFull(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out)
{
    // The quantiser shift is already part of these weights, so the transform runs with shift 0.
    int t = int(DQTno_QNO_class_no[16 * cls + qno]);
    if (mode)
        ifast2x4x8(out, coeffs, iWeight2x4x8 + 64 * t);
    else
        dv_ifast8x8(out, coeffs, iWeight8x8 + 64 * t);
}

void InverseCIF(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out)
{
    int t = int(DQTno_QNO_class_no[16 * cls + qno]);
    if (mode)
        ifast2x4x8_4x4(coeffs, iWeight2x4x8_4x4 + 64 * t, out);
    else
        ifast8x8_4x4(coeffs, iWeight8x8_4x4 + 64 * t, out);
}

int SR_FindDCTinp(const uint8_t* block)
{
    // Sums the differences between the two lines of each pair, 32 in all. A steady difference of
    // 40 gives 1280 and the result 1; 37 gives 1184 and the result 0.
    int S = 0;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 8; ++c) S += std::abs(int(block[16 * i + c]) - int(block[16 * i + 8 + c]));
    return S > 1199 ? 1 : 0;
}

} // extern "C"
