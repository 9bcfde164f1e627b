// Writes the missing-media fixture project: an ffmpeg-made DV AVI of two seconds (PAL, the blurred
// test pattern, a tone), on V1 its video clip and on A1 its sound clip over its whole length; the
// project's export preset renders DV AVI PAL (or the format of FORMAT, a signature).
//   vm_make_media_project PROJECT.vmpf MEDIA MOVIE [FORMAT]
// With --clips the media lasts five seconds and the project three: on V1 three clips of it from
// other places of the file (2.8 s on, 0 s on, then 1 s on under a Recolor), the first two joined by a
// 0.4 s Mix, and on A1 its sound.
//   vm_make_media_project --clips PROJECT.vmpf MEDIA MOVIE
// MOVIE is the output file without its extension (".avi" is added by the export).
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cnumbers.h"
#include "effect.h"
#include "fixtureprogram.h"
#include "oformat.h"
#include "tlmedia.h"
#include "twclip.h"
#include "twobserver.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "xoaccess.h"

namespace {

// A clip of the source range [in, in + length), placed from `from` to `to` on the track.
TwClip* placePiece(VmTrack* track, TwClip* clip, double in, double length, double from, double to)
{
    if (!clip || !clip->Trim(in, in + length) || !track->clipPlace(clip, from, to)) return nullptr;
    return clip;
}

// The --clips timeline; false when a piece does not fit.
bool severalClips(VmTimeline* tl, const char* media)
{
    VmTrack* v1 = vmfixture::addTrack(tl, "V1", 1);
    VmTrack* a1 = vmfixture::addTrack(tl, "A1", 2);
    // As the editor places a transition: the clips meet at 1.0 s, then both reach across it.
    TwClip* a = placePiece(v1, tltest::clipOfFile(media, false), 2.8, 1.2, 0.0, 1.0);
    TwClip* b = placePiece(v1, tltest::clipOfFile(media, false), 0.0, 1.2, 1.0, 2.0);
    TwClip* c = placePiece(v1, tltest::clipOfFile(media, false), 1.0, 1.0, 2.0, 3.0);
    TwEffect* mix = TwEffect::TwEffectFindSignAF("Mix Xo2 native");
    TwEffect* recolor = TwEffect::TwEffectFindSignAF("Recolor Xo2 native");
    if (!a || !b || !c || !mix || !recolor || !v1->transitionPlace(TwClip::TwClipNew(mix), 0.8, 1.2, 0)) return false;
    a->end = 1.2;
    b->start = 0.8;
    TwClip* f = TwClip::TwClipNew(recolor);
    f->start = c->start;
    f->end = c->end;
    c->filterAdd(f, nullptr);
    return placePiece(a1, tltest::clipOfFile(media, true), 0.0, 3.0, 0.0, 3.0) != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const bool clips = argc > 1 && std::string(argv[1]) == "--clips";
    if (clips) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: vm_make_media_project [--clips] PROJECT.vmpf MEDIA MOVIE [FORMAT]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    if (!tltest::makeDvFile(argv[2], clips ? 5.0 : 2.0, clips ? 5.0 : 1.0, &error)) {
        std::fprintf(stderr, "vm_make_media_project: ffmpeg failed: %s\n", error.c_str());
        return 1;
    }
    tltest::loadPlugins();
    QApplication app(argc, argv);
    vmUseCNumbers();
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature(argc > 4 ? argv[4] : "DV AVI Type 2 Export Module");
    if (!dv) {
        std::fprintf(stderr, "vm_make_media_project: no such export module\n");
        return 1;
    }
    if (TwProCb) TwObserverInstall(TwProCb);
    auto* project = new TwProject;
    if (clips) {
        XoAccessLocker lock;
        if (!severalClips(project->addTimeline(nullptr), argv[2])) {
            std::fprintf(stderr, "vm_make_media_project: the clips of %s cannot be made\n", argv[2]);
            return 1;
        }
    } else {
        TwClip* video = tltest::clipOfFile(argv[2], false);
        TwClip* sound = tltest::clipOfFile(argv[2], true);
        if (!video || !sound) {
            std::fprintf(stderr, "vm_make_media_project: no plug-in takes %s\n", argv[2]);
            return 1;
        }
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* v1 = vmfixture::addTrack(tl, "V1", 1);
        VmTrack* a1 = vmfixture::addTrack(tl, "A1", 2);
        const double length = video->end - video->start;
        if (!v1->clipPlace(video, 0, length) || !a1->clipPlace(sound, 0, length)) {
            std::fprintf(stderr, "vm_make_media_project: the clips do not fit\n");
            return 1;
        }
    }
    Vmprj = project;
    int ok = 0;
    {
        TwStoryDlg dlg;
        dlg.replace(project);
        if (!vmfixture::setPalPreset(dlg.exportPreset, dv, argv[3])) {
            std::fprintf(stderr, "vm_make_media_project: movie name too long\n");
            return 1;
        }
        ok = dlg.savefilename(QString::fromLocal8Bit(argv[1]));
    }
    return vmfixture::finish("vm_make_media_project", project, ok, argv[1]);
}
