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

} // namespace mjpg
