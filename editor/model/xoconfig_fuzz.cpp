// Parses arbitrary text as a configuration file, queries it and writes it back.
#include "xoconfig.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* h = InifAlloc();
    if (!h) return 0;
    InifLoadText(h, reinterpret_cast<const char*>(data), size);
    InifLoadText(h, reinterpret_cast<const char*>(data), size); // merging into itself
    char buf[64];
    for (int type : {INIF_BYTE, INIF_INT, INIF_FLOAT, INIF_TEXT, INIF_BLOCK, INIF_BLOCK2, INIF_DOUBLE})
        InifGet(h, "a", "b", type, buf, sizeof buf);
    int t = 0;
    InifSize(h, nullptr, "a", &t);
    // scratch in a folder of our own (mode 0700, unguessable name), never a fixed path in /tmp
    static const std::string out = [] {
        char dir[] = "/tmp/vmcfg_fuzz_XXXXXX";
        return std::string(mkdtemp(dir) ? dir : ".") + "/config";
    }();
    InifSave(h, out.c_str());
    void* back = InifAlloc();
    if (back) {
        InifLoad(back, out.c_str());
        InifFree(back);
    }
    InifDelete(h, "a", nullptr);
    InifFree(h);
    return 0;
}
