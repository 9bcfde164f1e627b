// Writes a project that holds one media file: an empty video track V2 on top, on V1 the file's
// video clip from 0 s with two icons, on A1 its sound clip with the waveform shown.
//   tl_dvproject PROJECT.vmpf MEDIA [PLUGIN_DIR]
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twmedia.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xohistory.h"

namespace {

bool hasVideo(const TwEffect* e) { return e && (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP); }
bool hasAudio(const TwEffect* e) { return e && (e->RenderAudioFunction || e->MakeAudioUMP); }

using InitByMediaFn = int (*)(t_XoHostInfo*, t_TwMedia*);

// A clip of the one effect that takes the file's video alone (or its sound alone), over the
// whole media.
TwClip* clipOfFile(const char* file, bool audio)
{
    t_TwMedia* media = TwMediaCreate(0);
    if (!media) return nullptr;
    TwMediaGetSet(media, 0, 1, "fullfname", const_cast<char*>(file), nullptr, nullptr);
    TwPlugIFormat::findByMedia(nullptr, media, false);
    TwClip* clip = nullptr;
    XoAccessLocker lock;
    TwEffect* chosen = nullptr;
    for (TwEffect* e = TwEffect::llist; e && !chosen; e = e->next) {
        if (!e->Probe || hasVideo(e) == audio || hasAudio(e) != audio) continue;
        VaVavureCall call;
        if (e->Probe(call.hi(), media)) chosen = e;
    }
    if (chosen) clip = new TwClip(chosen);
    if (clip) {
        VaVavureCall call(clip);
        if (chosen->InitByMedia) reinterpret_cast<InitByMediaFn>(chosen->InitByMedia)(call.hi(), media);
        double a = 0, b = 0, c = 0, d = 0;
        if (chosen->Trim && reinterpret_cast<TwTrimFn>(chosen->Trim)(call.hi(), 0, &a, &b, &c, &d))
            clip->ResizeAndTrim(a, d, 0);
    }
    TwMediaDelete(media);
    return clip;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tl_dvproject PROJECT.vmpf MEDIA [PLUGIN_DIR]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", argv[0], "/tmp");
    QApplication app(argc, argv);
    TwPlugModule::loadPlugins(QDir(QString::fromLocal8Bit(argc > 3 ? argv[3] : VM_BIN_DIR "/libraries")), nullptr);

    TwStoryDlg::oneCreate(nullptr); // installs the view records' observer
    TwClip* video = clipOfFile(argv[2], false);
    TwClip* sound = clipOfFile(argv[2], true);
    if (!video || !sound) {
        std::fprintf(stderr, "tl_dvproject: no plug-in takes %s\n", argv[2]);
        return 1;
    }
    auto* project = new TwProject;
    {
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        // Each new track goes below the others.
        VmTrack* v2 = tl->addTrack(nullptr);
        v2->name = QStringLiteral("V2");
        v2->kind = 1;
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        VmTrack* a1 = tl->addTrack(nullptr);
        a1->name = QStringLiteral("A1");
        a1->kind = 2;
        const double length = video->end - video->start;
        if (!v1->clipPlace(video, 0, length) || !a1->clipPlace(sound, 0, length)) {
            std::fprintf(stderr, "tl_dvproject: the clips do not fit\n");
            return 1;
        }
        TwClipEx(video).iconModeSet(2);
        if (TwClipDD* d = TwClipDDOf(sound)) d->iconMode |= 0x80;
    }
    Vmprj = project;
    int ok = 0;
    {
        TwStoryDlg* dlg = TwStoryDlg::one();
        dlg->replace(project);
        ok = dlg->savefilename(QString::fromLocal8Bit(argv[1]));
    }
    TwStoryDlg::oneDelete();
    Vmprj = nullptr;
    {
        XoAccessLocker lock;
        delete project;
    }
    return ok ? 0 : 1;
}
