// Writes the fixture of the curve controls' real-window test: on V1 one Solid Color clip of one
// second (opaque, its colour and Alpha curves of one key each), shown in the effects window when
// saved; on the timeline one selected vertex shape "Dot" with Position keys at 0.2 s and 0.6 s;
// the export preset renders DV AVI PAL.
//   vm_make_solid_project PROJECT.vmpf MOVIE [PLUGIN_DIR]
// MOVIE is the output file without its extension (".avi" is added by the export).
#include <QDir>
#include <cstdio>

#include "effect.h"
#include "fixtureprogram.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twgeo.h"
#include "twobserver.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xokeyfloat.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vm_make_solid_project PROJECT.vmpf MOVIE [PLUGIN_DIR]\n");
        return 2;
    }
    vmfixture::Program program(argc, argv);
    const QString plugins = vmfixture::pluginFolder(argc, argv, 3);
    TwPlugModule::loadPlugins(QDir(plugins), nullptr);
    TwEffect* solid = TwEffect::TwEffectFindSignAF("SolidColor Xo2 native");
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    if (!solid || !dv || !solid->df) {
        std::fprintf(stderr, "vm_make_solid_project: plug-ins missing in %s\n", qPrintable(plugins));
        return 1;
    }

    if (TwProCb) TwObserverInstall(TwProCb);
    auto* project = new TwProject;
    TwClip* clip = nullptr;
    {
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        clip = TwClip::TwClipNew(solid);
        v1->clipPlace(clip, 0, 1);
        if (TwClipDD* dd = TwClipDDOf(clip)) dd->paramsOn = 1;
        // Colour (field 1) blue and Alpha (field 2) opaque, one key each.
        DForm* df = clip->effect->df;
        const double blue[3] = {0, 0, 1}, opaque[3] = {1, 0, 0};
        // A reset curve keeps its values per key and its switched-off bit (the controls start closed).
        for (int f : {1, 2})
            if (t_Keyfloat* kf = df->dataKfGet(clip->data, f, 0)) {
                const uint8_t q = kf->quantity;
                const uint32_t flags = kf->flags;
                XoKfReset(kf);
                kf->quantity = q;
                kf->flags = flags;
            }
        df->dataVectorNearestSet(clip->data, 1, 0, 0, blue);
        df->dataVectorNearestSet(clip->data, 2, 0, 0, opaque);

        TwGeo* dot = TwGeoVertexCreate();
        tl->geoAdd(dot);
        dot->name = QStringLiteral("Dot");
        for (int i = 0; i < TwAnitrack::cnt; ++i)
            if (t_Keyfloat* kf = dot->anitrackKfGet(i)) {
                const uint8_t q = kf->quantity;
                XoKfReset(kf);
                kf->quantity = q;
            }
        XoKfKeyAdd(dot->pos, 0.2, 0, 100, 100, 0);
        XoKfKeyAdd(dot->pos, 0.6, 0, 300, 200, 0);
        dot->selected = 1;
    }
    Vmprj = project;
    TwParamDlg::oneCreate(nullptr);
    TwParamDlg::one()->addClip(clip);

    int ok = 0;
    {
        TwStoryDlg dlg;
        dlg.replace(project);
        if (!vmfixture::setPalPreset(dlg.exportPreset, dv, argv[2])) {
            std::fprintf(stderr, "vm_make_solid_project: movie name too long\n");
            return 1;
        }
        ok = dlg.savefilename(QString::fromLocal8Bit(argv[1]));
    }
    TwParamDlg::oneDelete();
    return vmfixture::finish("vm_make_solid_project", project, ok, argv[1]);
}
