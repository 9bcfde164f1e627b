// Helpers shared by the transform stages.
#pragma once
#include <cstdint>

namespace mjpg {

// S(k) of the scaled fast transforms (odd k carry a 1/cos(pi/8) factor).
double scaleFactor(int k);
// A[8v + u] = round(16384 S(v) S(u)).
const uint16_t* weightTable();
// Reciprocal and rounding per natural position for one table of quantisation steps.
void quantiserTables(const uint16_t* steps, uint16_t* reciprocal, int16_t* rounding);
// Zig-zag position of every natural index.
extern const uint8_t kZigzagPosition[64];
// Forward-transform bias per natural position, repeated for the four lanes.
const int16_t* laneBias();
// Inverse-transform prescale round(8192 S(a) S(b)).
const int16_t* idctPrescale();

using FdctFn = void (*)(const uint8_t* band, const uint16_t* reciprocals, const int16_t* roundings,
                        int16_t* coefficients);
using IdctFn = void (*)(uint8_t* samples, const int16_t* coefficients, const int16_t* dequant, int pitch);

// One MCU's samples (left Y, right Y, Cb, Cr: 8 x 8 each) into `count` lines of 16 packed
// pixels, Y held to 16..235; each line pointer moves on by 32 bytes.
using PackedFn = void (*)(uint8_t** lines, const uint8_t* samples, int count);

void fdctPlain(const uint8_t*, const uint16_t*, const int16_t*, int16_t*);
void fdctSse2(const uint8_t*, const uint16_t*, const int16_t*, int16_t*);
void idctPlain(uint8_t*, const int16_t*, const int16_t*, int);
void idctSse2(uint8_t*, const int16_t*, const int16_t*, int);
void yuy2Plain(uint8_t**, const uint8_t*, int);
void uyvyPlain(uint8_t**, const uint8_t*, int);
void yuy2Sse2(uint8_t**, const uint8_t*, int);
void uyvySse2(uint8_t**, const uint8_t*, int);

// Transform and packed-output kernels for a processor feature word (SSE2 bit 0x2000 or the plain forms).
struct Kernels {
    FdctFn fdct;
    IdctFn idct;
    PackedFn yuy2, uyvy;
};
Kernels kernelsFor(uint32_t features);
// The kernels of this processor, chosen once from vmCpuFeatures().
const Kernels& kernels();

} // namespace mjpg
