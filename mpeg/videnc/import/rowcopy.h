// Byte row routines of the picture import and output.
#pragma once
#include <cstdint>

// dst[i] = (a[i] + b[i] + 1) >> 1.
void averageRows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n);
// dst[i] = (3 a[i] + b[i] + 2) >> 2.
void blendRows31(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n);
// One byte at a time.
void copyBytes(uint8_t* dst, const uint8_t* src, int n);
// Non-temporal 8-byte stores after aligning dst to 16, prefetching 4096-byte chunks;
// ends with a store fence.
void copyRowNT(uint8_t* dst, const uint8_t* src, int n);
// As copyRowNT with 16-byte non-temporal stores.
void copyRowNT128(uint8_t* dst, const uint8_t* src, int n);
// Plain 8-byte copies after aligning src to 32.
void copyBlock64(uint8_t* dst, const uint8_t* src, int n);
