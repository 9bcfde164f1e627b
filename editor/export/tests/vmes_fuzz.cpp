// Export-settings files from arbitrary bytes: reading must never read past the data, crash or
// leak, whatever the record sizes claim.
#include <cstdint>
#include <cstdio>

#include "dform.h"
#include "exportscript.h"
#include "oformat.h"
#include "twoutputpreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
    if (!f) return 0;
    if (size == 0) {
        std::fclose(f);
        return 0;
    }
    // A registered format, so that settings blocks of its form are read too.
    static TwPlugOFormat* format = [] {
        auto* f = new TwPlugOFormat(QStringLiteral("Fuzz"), "DV AVI Type 2", 1, nullptr);
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
        f->df->fieldAdd(DF_STRING, "Codec", 1);
        f->df->fieldAdd(DF_BUFFER, "Blob", 1);
        return f;
    }();
    (void)format;
    TwOutputPreset p;
    XoExportSettingsRead(f, &p);
    std::fclose(f);
    return 0;
}
