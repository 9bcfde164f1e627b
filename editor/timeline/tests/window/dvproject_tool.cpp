// Writes a project that holds one media file: an empty video track V2 on top, on V1 the file's
// video clip from 0 s with two icons, on A1 its sound clip with the waveform shown.
//   tl_dvproject PROJECT.vmpf MEDIA [PLUGIN_DIR]
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "cnumbers.h"
#include "plugmodule.h"
#include "tlmedia.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "vavavure.h"
#include "xoaccess.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tl_dvproject PROJECT.vmpf MEDIA [PLUGIN_DIR]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", argv[0], "/tmp");
    QApplication app(argc, argv);
    vmUseCNumbers();
    TwPlugModule::loadPlugins(QDir(QString::fromLocal8Bit(argc > 3 ? argv[3] : VM_BIN_DIR "/libraries")), nullptr);

    TwStoryDlg::oneCreate(nullptr); // installs the view records' observer
    TwClip* video = tltest::clipOfFile(argv[2], false);
    TwClip* sound = tltest::clipOfFile(argv[2], true);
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
