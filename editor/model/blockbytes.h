// Small byte helpers of the parameter code: unaligned values inside data blocks, bounded reads
// from record files and cut copies into fixed text buffers.
#pragma once

#include <cstdio>
#include <cstring>

#include "xorecord.h"

namespace blockbytes {

// Blocks are packed: fields sit at any byte offset.
template <typename T>
T getAs(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void putAs(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Reads n bytes, never past what is left of the enclosing record.
inline bool readIn(FILE* f, void* dst, size_t n) { return XoReadBounded(f, dst, n); }

template <typename T>
bool readValue(FILE* f, T* v)
{
    return readIn(f, v, sizeof *v);
}

// Copies src (null: empty) into dst of cap bytes, cut and always terminated.
inline void copyText(char* dst, size_t cap, const char* src)
{
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace blockbytes
