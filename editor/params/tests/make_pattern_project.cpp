// Writes the effects window's fixture project: on V1 one Test Pattern clip of one second, shown
// in the effects window when saved (so loading shows it there again); its export preset renders DV AVI PAL.
//   vm_make_pattern_project PROJECT.vmpf MOVIE [PLUGIN_DIR]
// MOVIE is the output file without its extension (".avi" is added by the export).
#include <QDir>
#include <cstdio>

#include "effect.h"
#include "fixtureprogram.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twobserver.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "xoaccess.h"
#include "xohistory.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vm_make_pattern_project PROJECT.vmpf MOVIE [PLUGIN_DIR]\n");
        return 2;
    }
    vmfixture::Program program(argc, argv);
    const QString plugins = vmfixture::pluginFolder(argc, argv, 3);
    TwPlugModule::loadPlugins(QDir(plugins), nullptr);
    TwEffect* pattern = TwEffect::TwEffectFindSignAF("Test Pattern Generator 1.0 (Xo2)");
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    if (!pattern || !dv) {
        std::fprintf(stderr, "vm_make_pattern_project: plug-ins missing in %s\n", qPrintable(plugins));
        return 1;
    }

    // The view observer gives clips their view state (and so their place in the effects window).
    if (TwProCb) TwObserverInstall(TwProCb);
    auto* project = new TwProject;
    TwClip* clip = nullptr;
    {
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        clip = TwClip::TwClipNew(pattern);
        v1->clipPlace(clip, 0, 1);
        if (TwClipDD* dd = TwClipDDOf(clip)) dd->paramsOn = 1;
    }
    Vmprj = project;
    // The project file marks the clips the effects window shows.
    TwParamDlg::oneCreate(nullptr);
    TwParamDlg::one()->addClip(clip);

    int ok = 0;
    {
        TwStoryDlg dlg;
        dlg.replace(project);
        if (!vmfixture::setPalPreset(dlg.exportPreset, dv, argv[2])) {
            std::fprintf(stderr, "vm_make_pattern_project: movie name too long\n");
            return 1;
        }
        ok = dlg.savefilename(QString::fromLocal8Bit(argv[1]));
    }
    TwParamDlg::oneDelete();
    return vmfixture::finish("vm_make_pattern_project", project, ok, argv[1]);
}
