// Output presets and the settings of new timelines read from arbitrary configuration text: every
// preset taken, and the settings a new timeline takes, pass the preset number checks.
#include <cstdint>
#include <cstdlib>

#include "dform.h"
#include "oformat.h"
#include "presetconfig.h"
#include "twoutputpreset.h"
#include "xoconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A registered format, so that format settings are read too.
    static TwPlugOFormat* format = [] {
        auto* f = new TwPlugOFormat(QStringLiteral("Fuzz"), "DV AVI Type 2 Export Module", 1, nullptr);
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
        f->df->fieldAdd(DF_STRING, "Codec", 1);
        return f;
    }();
    (void)format;
    MAINcfg = InifAlloc();
    if (!MAINcfg) return 0;
    InifLoadText(MAINcfg, reinterpret_cast<const char*>(data), size);
    TwOutputPresetsLoad();
    for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next)
        if (!p->numbersValid()) std::abort();
    TwOutputPreset timeline;
    TwOutputPresetCfgLoad(&timeline, "DefaultTimelineParams");
    if (!timeline.numbersValid()) std::abort();
    TwOutputPresetsSave();
    while (TwOutputPreset::list) delete TwOutputPreset::list;
    InifFree(MAINcfg);
    MAINcfg = nullptr;
    return 0;
}
