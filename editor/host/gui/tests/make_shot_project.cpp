// Writes the fixture of the interface layer's real-window test: a project (the demo) with a
// "Test Shot" filter on the first clip of its first video track, the filter shown in the effects
// window when saved.
//   vm_make_shot_project IN.vmpf OUT.vmpf PLUGIN_DIR
#include <QDir>
#include <cstdio>

#include "effect.h"
#include "fixtureprogram.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twobserver.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "xoaccess.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vm_make_shot_project IN.vmpf OUT.vmpf PLUGIN_DIR\n");
        return 2;
    }
    vmfixture::Program program(argc, argv);
    // The plug-ins are loaded before the lookup because "Test Shot" is declared by one of them;
    // without this call the search by sign would come back null.
    TwPlugModule::loadPlugins(QDir(QString::fromLocal8Bit(argv[3])), nullptr);
    TwEffect* shot = TwEffect::TwEffectFindSignAF("Test Shot");
    if (!shot) {
        std::fprintf(stderr, "vm_make_shot_project: no \"Test Shot\" effect in %s\n", argv[3]);
        return 1;
    }
    if (TwProCb) TwObserverInstall(TwProCb);
    TwParamDlg::oneCreate(nullptr);
    int ok = 0;
    TwProject* project = nullptr;
    {
        TwStoryDlg dlg;
        QString error;
        if (!dlg.loadfilename(QString::fromLocal8Bit(argv[1]), error, 0) || !dlg.project()) {
            std::fprintf(stderr, "vm_make_shot_project: cannot load %s: %s\n", argv[1], qPrintable(error));
            return 1;
        }
        TwClip* filter = nullptr;
        {
            // The model lock covers the walk and the insertion and is released at the end of this
            // block, before the panel and the save run.
            XoAccessLocker lock;
            VmTimeline* tl = dlg.project()->first;
            // The climb starts at the bottom track and stops at the first one of kind 1; with no
            // timeline or no such track, v ends up null.
            VmTrack* v = tl ? tl->bottom : nullptr;
            while (v && v->kind != 1) v = v->above;
            TwClip* first = v ? v->first : nullptr;
            if (first) {
                filter = TwClip::TwClipNew(shot);
                first->filterAdd(filter, nullptr);
                if (TwClipDD* dd = TwClipDDOf(filter)) dd->paramsOn = 1;
            }
        }
        // The filter is still null when there is no timeline, no track of kind 1 or no clip on it,
        // so one test covers all three.
        if (!filter) {
            std::fprintf(stderr, "vm_make_shot_project: no video clip in %s\n", argv[1]);
            return 1;
        }
        project = Vmprj = dlg.project();
        // The panel takes the filter before savefilename, so the file is written while the filter
        // is shown; the panel goes afterwards, while dlg is still alive.
        TwParamDlg::one()->addClip(filter);
        ok = dlg.savefilename(QString::fromLocal8Bit(argv[2]));
        TwParamDlg::oneDelete();
    }
    return vmfixture::finish("vm_make_shot_project", project, ok, argv[2]);
}
