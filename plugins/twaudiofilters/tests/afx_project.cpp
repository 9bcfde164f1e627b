// Writes a project whose sound is two sine tones through an audio filter, for batch renders:
//   afx_project PROJECT.vmpf MOVIE SECONDS F1 F2 VIDEO [SIGN [FIELD=VALUE ...]]
// A1 holds a sine of F1 Hz with Audio Overlay (ratio 1) adding the track above, A2, a sine of
// F2 Hz; the filter SIGN, when given, is the last of A1's filters, its fields set as listed
// (integer kinds through slot 35, the others through slot 28 at time 0). V1, the bottom track,
// shows the DV AVI file VIDEO ("-": nothing); the export preset renders DV AVI PAL with 48 kHz
// stereo sound, so the frames of VIDEO pass through without being coded again.
#include <QDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dform.h"
#include "effect.h"
#include "fixtureprogram.h"
#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twmedia.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "xoaccess.h"
#include "xohistory.h"

namespace {

int fieldOf(TwEffect* fx, const std::string& name)
{
    for (int i = 0; fx->df && i < fx->df->fieldsNumber(); ++i)
        if (name == fx->df->paramName(i)) return i;
    return -1;
}

bool integerKind(int type) { return type == 1 || type == 2 || type == 3 || type == 35 || type == 36 || type == 49; }

// Sets FIELD=VALUE on a clip through the host's own parameter slots.
bool setField(TwClip* clip, const char* assignment)
{
    const char* eq = std::strchr(assignment, '=');
    if (!eq) return false;
    const int field = fieldOf(clip->effect, std::string(assignment, eq));
    if (field < 0) return false;
    VaVavureCall call(clip);
    XoHostFunctions* f = call.table();
    if (integerKind(clip->effect->df->paramType(field)))
        return f->myParamIntSet(call.hi(), field, 0, std::atoi(eq + 1)) != 0;
    const double v = std::atof(eq + 1);
    // Curves get the value at both ends, so that it holds over the whole clip; what was stored
    // is read back (slot 28 answers 0 for plain numbers that it stores).
    f->myParamFloatSet(call.hi(), field, 0, 0.0, v);
    if (clip->effect->df->paramType(field) == 33) f->myParamFloatSet(call.hi(), field, 0, 1.0, v);
    return std::fabs(f->myParamFloatGet(call.hi(), field, 0, 0.0) - v) < 1e-9 &&
           std::fabs(f->myParamFloatGet(call.hi(), field, 0, 1.0) - v) < 1e-9;
}

TwClip* sine(VmTrack* t, TwEffect* fx, double seconds, const char* hz)
{
    TwClip* c = TwClip::TwClipNew(fx);
    const std::string f = std::string("Frequency=") + hz;
    if (!setField(c, f.c_str()) || !setField(c, "Volume=0.4")) return nullptr;
    t->clipPlace(c, 0, seconds);
    return c;
}

// A clip of the first picture source that takes the file, made as a script makes a clip by file.
TwClip* videoClip(const char* file)
{
    t_TwMedia* media = TwMediaCreate(0);
    if (!media) return nullptr;
    TwMediaGetSet(media, 0, 1, "fullfname", const_cast<char*>(file), nullptr, nullptr);
    TwPlugIFormat::findByMedia(nullptr, media, false);
    TwClip* made = nullptr;
    for (TwEffect* e = TwEffect::llist; e && !made; e = e->next) {
        // A picture-only source: the sound comes from the tracks above.
        if (!e->Probe || !(e->MakeVideoUMP || e->RenderVideoFunctionRT) || e->MakeAudioUMP || e->RenderAudioFunction)
            continue;
        VaVavureCall probe;
        if (!e->Probe(probe.hi(), media)) continue;
        made = new TwClip(e);
        VaVavureCall call(made);
        if (e->InitByMedia) reinterpret_cast<int (*)(t_XoHostInfo*, t_TwMedia*)>(e->InitByMedia)(call.hi(), media);
    }
    TwMediaDelete(media); // the clip keeps its own copy
    return made;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: afx_project PROJECT.vmpf MOVIE SECONDS F1 F2 VIDEO [SIGN [FIELD=VALUE ...]]\n");
        return 2;
    }
    vmfixture::Program program(argc, argv);
    TwPlugModule::loadPlugins(QDir(QStringLiteral(AFX_PLUGIN_DIR)), nullptr);

    TwEffect* tone = TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)");
    TwEffect* overlay = TwEffect::TwEffectFindSignAF("Vm5 AudioOverlay [kor]");
    TwEffect* filter = argc > 7 ? TwEffect::TwEffectFindSignAF(argv[7]) : nullptr;
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    if (!tone || !overlay || !dv || (argc > 7 && !filter)) {
        std::fprintf(stderr, "afx_project: plug-ins missing in %s\n", AFX_PLUGIN_DIR);
        return 1;
    }
    const double seconds = std::atof(argv[3]);

    auto* project = new TwProject;
    bool made = true;
    {
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        // Each new track goes to the bottom.
        VmTrack* a2 = tl->addTrack(nullptr);
        a2->name = QStringLiteral("A2");
        a2->kind = 2;
        VmTrack* a1 = tl->addTrack(nullptr);
        a1->name = QStringLiteral("A1");
        a1->kind = 2;
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        TwClip* low = sine(a1, tone, seconds, argv[4]);
        made = low && sine(a2, tone, seconds, argv[5]);
        if (made && std::strcmp(argv[6], "-") != 0) {
            TwClip* picture = videoClip(argv[6]);
            made = picture && v1->clipPlace(picture, 0, seconds);
            if (!made) std::fprintf(stderr, "afx_project: no clip of %s\n", argv[6]);
        }
        if (made) {
            TwClip* mix = TwClip::TwClipNew(overlay);
            made = setField(mix, "Ratio=1");
            low->filterAdd(mix, nullptr);
        }
        if (made && filter) {
            TwClip* f = TwClip::TwClipNew(filter);
            for (int i = 8; i < argc && made; ++i)
                if (!setField(f, argv[i])) {
                    std::fprintf(stderr, "afx_project: cannot set %s\n", argv[i]);
                    made = false;
                }
            low->filterAdd(f, nullptr);
        }
    }
    Vmprj = project;
    int ok = 0;
    if (made) {
        TwStoryDlg dlg;
        dlg.replace(project);
        ok = vmfixture::setPalPreset(dlg.exportPreset, dv, argv[2]) && dlg.savefilename(QString::fromLocal8Bit(argv[1]));
    }
    return vmfixture::finish("afx_project", project, ok, argv[1]);
}
