// Fuzz target for media records: the input is read as a media record (either record kind, the
// raw memory image 0xCF45 among them), then asked for its properties and written back.
#include <cstdint>
#include <cstdio>

#include "twmedia.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    t_TwMedia* m = TwMediaLoad(f, nullptr);
    std::fclose(f);
    if (!m) return 0;
    char text[400];
    double number;
    unsigned value;
    for (const char* name : {"fname", "fpath", "format", "fpath/fname", "codec", "start", "end", "t1", "width",
                             "timebase", "digits", "streams"}) {
        TwMediaGetSet(m, 0, 0, name, text, &number, &value);
        TwMediaGetSet(m, 3, 0, name, text, &number, &value);
    }
    TwMediaStreamGet(m, 2);
    t_TwMedia copy;
    TwMediaCopy(&copy, m);
    TwMediaCompare(&copy, m);
    if (FILE* out = std::tmpfile()) {
        TwMediaSave(nullptr, m);
        TwMediaSave(out, m);
        std::fclose(out);
    }
    TwMediaDelete(m);
    return 0;
}
