// Writes the demo project: on V1 two Solid Color clips (red, then blue) joined by a one-second
// Mix, on A1 a sine; its export preset renders DV AVI PAL with 48 kHz stereo sound.
//   vm_make_demo [--seconds S] PROJECT.vmpf MOVIE [PLUGIN_DIR]
//   vm_make_demo --length      prints the timeline's length in seconds (what a render must last)
// --seconds makes the second clip and the sine last until S (at least 3) for the benchmarks.
// MOVIE is the output file without its extension (".avi" is added by the export).
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dform.h"
#include "effect.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xokeyfloat.h"
#include "xopaths.h"

namespace {

constexpr double kLength = 4.0; // seconds

TwClip* solid(VmTrack* t, double s, double e, double r, double g, double b)
{
    TwEffect* fx = TwEffect::TwEffectFindSignAF("SolidColor Xo2 native");
    if (!fx) return nullptr;
    TwClip* c = TwClip::TwClipNew(fx);
    // One colour over the whole clip: the effect's Init leaves a key of its own on the curve.
    const double rgb[3] = {r, g, b};
    DForm* form = c->form();
    if (t_Keyfloat* kf = form->dataKfGet(c->data, 1, 0))
        for (t_Key* k = kf->first; k; k = k->next) form->dataVectorSet(c->data, 1, 0, k->time, rgb);
    form->dataVectorSet(c->data, 1, 0, 0.0, rgb);
    t->clipPlace(c, s, e);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--length") == 0) {
        std::printf("%g\n", kLength);
        return 0;
    }
    double length = kLength;
    if (argc >= 3 && std::strcmp(argv[1], "--seconds") == 0) {
        char* end = nullptr;
        length = std::strtod(argv[2], &end);
        if (!end || *end || !(length >= 3.0 && length <= 36000.0)) {
            std::fprintf(stderr, "vm_make_demo: --seconds takes a length from 3 to 36000\n");
            return 2;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: vm_make_demo [--seconds S] PROJECT.vmpf MOVIE [PLUGIN_DIR] | --length\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char programFile[XO_PATH_SIZE] = {};
    pathGetHostFileName(argv[0], programFile);
    const QByteArray home = QDir::homePath().toLocal8Bit();
    VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile, home.constData());
    QApplication app(argc, argv);

    QString plugins;
    if (argc > 3) {
        plugins = QString::fromLocal8Bit(argv[3]);
    } else {
        char dir[XO_PATH_SIZE];
        pathHostPath(dir);
        pathAddSlash(dir);
        plugins = QString::fromLocal8Bit(dir) + QStringLiteral("libraries");
    }
    TwPlugModule::loadPlugins(QDir(plugins), nullptr);

    TwEffect* mix = TwEffect::TwEffectFindSignAF("Mix Xo2 native");
    TwEffect* sine = TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)");
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    if (!mix || !sine || !dv || !TwEffect::TwEffectFindSignAF("SolidColor Xo2 native")) {
        std::fprintf(stderr, "vm_make_demo: plug-ins missing in %s\n", qPrintable(plugins));
        return 1;
    }

    auto* project = new TwProject;
    {
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        VmTrack* a1 = tl->addTrack(nullptr);
        a1->name = QStringLiteral("A1");
        a1->kind = 2;
        TwClip* a = solid(v1, 0, 2, 0.9, 0.1, 0.1);
        TwClip* b = solid(v1, 2, length, 0.1, 0.1, 0.9);
        TwClip* t = TwClip::TwClipNew(mix);
        v1->transitionPlace(t, 1.5, 2.5, 0);
        a->end = 2.5; // both clips reach across the transition
        b->start = 1.5;
        a1->clipPlace(TwClip::TwClipNew(sine), 0, length);
    }
    Vmprj = project;

    int ok = 0;
    {
        TwStoryDlg dlg;
        dlg.replace(project);
        TwOutputPreset& p = dlg.exportPreset;
        p.setFormat(dv);
        p.Flags = 3;
        p.Width = 720;
        p.Height = 576;
        p.Aspect = 16.0 / 15.0;
        p.ImAspect = 0.75;
        p.Timebase = 25.0;
        p.Fields = 2;
        p.Channels = 2;
        p.Rate = 48000;
        p.Bits = 16;
        if (!TwCopyFixedText(p.FileName, sizeof p.FileName, argv[2])) {
            std::fprintf(stderr, "vm_make_demo: movie name too long\n");
            return 1;
        }
        ok = dlg.savefilename(QString::fromLocal8Bit(argv[1]));
    }
    Vmprj = nullptr;
    {
        XoAccessLocker lock;
        delete project;
    }
    if (!ok) {
        std::fprintf(stderr, "vm_make_demo: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
