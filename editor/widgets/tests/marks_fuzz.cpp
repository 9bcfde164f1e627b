/*
 * Feeds the input bytes to TwtlMarks::load as an in-memory file, at most 64 times, then sizes the
 * list.
 */
#include <cstdint>
#include <cstdio>

#include "twtlmarks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    TwtlMarks l;
    QString err;
    for (int i = 0; i < 64 && l.load(f, &err); ++i) {
    }
    l.save(nullptr, nullptr);
    fclose(f);
    return 0;
}
