// Constant tables of the RGB output kernels.
#pragma once
#include <cstdint>

// 256 entries of four signed 16-bit lanes (blue, green, red, 0) in 1/64 of a level.
struct alignas(8) rgb16Table {
    int16_t e[256][4];
};
// The luma, Cb and Cr terms of the 15- and 16-bit writers (BT.601 studio range to
// full-range RGB); a pixel is the sum of three entries, shifted down by 6.
extern const rgb16Table rgb16YTable;
extern const rgb16Table rgb16UTable;
extern const rgb16Table rgb16VTable;

// The bias on one pixel of each pair: (blue, green, red, 0).
struct alignas(8) rgb16Bias {
    int16_t lane[4];
};
extern const rgb16Bias rgb16Dither555;
extern const rgb16Bias rgb16Dither565;

// Six constants, each in four lanes: offset 16, luma gain, Cr to red, Cr to
// green, Cb to blue, Cb to green (subtracted).
struct alignas(8) rgbOutCoeffs {
    int16_t c[6][4];
};
extern const rgbOutCoeffs bgrCoeffTable;  // BGR3, BGR4: luma stretched to 0..255
extern const rgbOutCoeffs r32cCoeffTable; // R32C: luma levels kept (slot 1 unread)
