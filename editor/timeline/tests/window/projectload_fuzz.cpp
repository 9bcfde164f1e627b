// The top-level project reader and the host-info block reader on arbitrary bytes.
#include <QApplication>
#include <cstdint>
#include <cstdio>

#include "cnumbers.h"
#include "tlnotation.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xohistory.h"

using namespace tltest;

namespace {
struct Env {
    Env()
    {
        // QApplication keeps references to argc and argv for its whole life, so they need static
        // storage.
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        // Qt picks its platform plugin while QApplication is constructed, so this has to come
        // first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        vmUseCNumbers();
        w = new World;
        build(*w, "V1: A[0,4)\nA1: a[0,4)\n");
        Vmprj = w->project;
        dlg = new TwStoryDlg;
        dlg->replace(w->project);
    }
    QApplication* app;
    World* w;
    TwStoryDlg* dlg;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and reused, so project state carries over between inputs.
    static Env env;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    {
        XoAccessLocker lock;
        VmTimeline* tl = env.dlg->project()->first;
        TwTlHiLoad(f, tl, 5507);
        while (tl->marks.first) delete tl->marks.first;
    }
    // Each reader starts at byte 0 of the same input.
    std::rewind(f);
    env.dlg->firstWindow()->LoadHI(f);
    std::rewind(f);
    QString err;
    // The length's parity picks the flag: 7 bytes pass 1, 8 pass 0.
    env.dlg->projectLoad(f, err, size & 1);
    std::fclose(f);
    return 0;
}
