// Export-settings files from arbitrary bytes: reading must never read past the data, crash or
// leak, whatever the record sizes claim.
#include <cstdint>
#include <cstdio>

#include "exportscript.h"
#include "twoutputpreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
    if (!f)
        return 0;
    if (size == 0) {
        std::fclose(f);
        return 0;
    }
    TwOutputPreset p;
    XoExportSettingsRead(f, &p);
    std::fclose(f);
    return 0;
}
