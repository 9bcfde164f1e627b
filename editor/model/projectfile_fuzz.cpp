// Loads arbitrary bytes as a project file.
#include <cstdint>
#include <cstdio>

#include "dform.h"
#include "effect.h"
#include "twgeo.h"
#include "twproject.h"
#include "xoaccess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        TwGeoTypesInit();
        // the tests' generator form, so the corpus projects read the same in both
        auto* e = new TwEffect(QStringLiteral("Gen"), "test.gen", 1, nullptr);
        e->df = new DForm;
        e->df->fieldAdd(DF_KEYFLOAT, "Amount", 1);
        e->df->fieldAdd(DF_GEOMETRY, "Mask", 1);
        e->df->fieldAdd(DF_GEOLIST, "Shapes", 1);
        e->type = 1;
        e->hasCode = true;
        e->addList(nullptr);
        return true;
    }();
    (void)ready;
    FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fseek(f, 0, SEEK_SET);
    XoAccessEnter();
    QString err;
    TwProject* p = TwProject::TwProjectLoadFile(f, &err);
    if (p) {
        // what loaded must save again
        std::FILE* out = std::tmpfile();
        if (out) {
            p->save(nullptr, &err);
            p->save(out, &err);
            std::fclose(out);
        }
        delete p;
    }
    // references read from the file join the registry; drop them
    for (TwEffect* e = TwEffect::llist; e;) {
        TwEffect* n = e->next;
        if (!e->hasCode && e != TwEffect::superclip) {
            delete e->df;
            e->df = nullptr;
            delete e;
        }
        e = n;
    }
    XoAccessLeave();
    std::fclose(f);
    return 0;
}
