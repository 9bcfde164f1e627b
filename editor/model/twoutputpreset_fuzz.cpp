// Fuzz target for output presets: the input is read as a preset record (for a registered test
// format with a parameter form, so its settings block is read too), summarised and written back.
#include <cstdint>
#include <cstdio>

#include "dform.h"
#include "oformat.h"
#include "twoutputpreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TwPlugOFormat* format = [] {
        auto* fmt = new TwPlugOFormat(QStringLiteral("Test Saver"), "TwTestSaver2", 1, nullptr);
        auto* df = new DForm;
        df->fieldAdd(DF_LONG, "quality", 1);
        df->fieldAdd(DF_STRING, "comment", 1);
        df->fieldAdd(DF_KEYFLOAT, "curve", 2);
        fmt->df = df;
        return fmt;
    }();
    (void)format;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    for (int version : {0, 5507}) {
        std::rewind(f);
        TwOutputPreset p;
        if (p.load(f, version) != 1) continue;
        p.text();
        TwOutputPreset* copy = p.Copy();
        delete copy;
        if (FILE* out = std::tmpfile()) {
            p.save(nullptr);
            p.save(out);
            std::fclose(out);
        }
    }
    std::fclose(f);
    return 0;
}
