// Run-length packets over 32-bit pixels, as the disk frame pool stores its frames.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes an encoded frame of n pixels may take at most.
inline size_t XoRleBound(size_t pixels) { return pixels * 4 + pixels / 32 + 4; }

// Encodes n pixels (4 bytes each) into out (XoRleBound(n) bytes); returns the encoded size.
size_t XoRleEncode(const uint8_t* pixels, size_t n, uint8_t* out);

// Decodes packets into at most n pixels; stops when the pixels are full or fewer than 4 input
// bytes remain, and never reads past size. Returns the number of pixels written, or -1 when a
// packet runs past the input.
long XoRleDecode(const uint8_t* in, size_t size, uint8_t* pixels, size_t n);
