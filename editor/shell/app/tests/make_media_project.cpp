// Writes the missing-media fixture project: an ffmpeg-made DV AVI of two seconds (PAL, the blurred
// test pattern, a tone), on V1 its video clip and on A1 its sound clip over its whole length; the
// project's export preset renders DV AVI PAL (or the format of FORMAT, a signature).
//   vm_make_media_project PROJECT.vmpf MEDIA MOVIE [FORMAT]
// MOVIE is the output file without its extension (".avi" is added by the export).
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtureprogram.h"
#include "oformat.h"
#include "tlmedia.h"
#include "twclip.h"
#include "twobserver.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "xoaccess.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: vm_make_media_project PROJECT.vmpf MEDIA MOVIE [FORMAT]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    if (!tltest::makeDvFile(argv[2], 2.0, 1.0, &error)) {
        std::fprintf(stderr, "vm_make_media_project: ffmpeg failed: %s\n", error.c_str());
        return 1;
    }
    tltest::loadPlugins();
    QApplication app(argc, argv);
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature(argc > 4 ? argv[4] : "DV AVI Type 2 Export Module");
    if (!dv) {
        std::fprintf(stderr, "vm_make_media_project: no such export module\n");
        return 1;
    }
    if (TwProCb) TwObserverInstall(TwProCb);
    TwClip* video = tltest::clipOfFile(argv[2], false);
    TwClip* sound = tltest::clipOfFile(argv[2], true);
    if (!video || !sound) {
        std::fprintf(stderr, "vm_make_media_project: no plug-in takes %s\n", argv[2]);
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
