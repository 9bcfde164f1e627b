// Writes a project of one media file edited through the track view's commands: its video clip on
// V1 and its sound clip on A1, linked, are cut at 1 s and 2 s, and the middle pieces are deleted
// in insert mode (the rest closes up). The export preset renders DV AVI PAL with 48 kHz sound.
//   tl_editrender PROJECT.vmpf MOVIE MEDIA [PLUGIN_DIR]
// MOVIE is the output file without its extension. Prints the edited timeline, a line a track
// starting with "= ", each clip with its media in point.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "cnumbers.h"
#include "fixtureprogram.h"
#include "oformat.h"
#include "plugmodule.h"
#include "tlmedia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "vavavure.h"
#include "xoaccess.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tl_editrender PROJECT.vmpf MOVIE MEDIA [PLUGIN_DIR]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", argv[0], "/tmp");
    QApplication app(argc, argv);
    vmUseCNumbers();
    TwPlugModule::loadPlugins(QDir(QString::fromLocal8Bit(argc > 4 ? argv[4] : VM_BIN_DIR "/libraries")), nullptr);
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    TwStoryDlg::oneCreate(nullptr);
    TwClip* video = tltest::clipOfFile(argv[3], false);
    TwClip* sound = tltest::clipOfFile(argv[3], true);
    if (!video || !sound || !dv) {
        std::fprintf(stderr, "tl_editrender: plug-ins missing for %s\n", argv[3]);
        return 1;
    }
    auto* project = new TwProject;
    VmTimeline* tl = nullptr;
    {
        XoAccessLocker lock;
        tl = project->addTimeline(nullptr);
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        VmTrack* a1 = tl->addTrack(nullptr);
        a1->name = QStringLiteral("A1");
        a1->kind = 2;
        const double length = video->end - video->start;
        v1->clipPlace(video, 0, length);
        a1->clipPlace(sound, 0, length);
        TwClipEx(video).setClipLink(sound);
        TwClipEx(sound).setClipLink(video);
    }
    Vmprj = project;
    int ok = 0;
    {
        TwStoryDlg* dlg = TwStoryDlg::one();
        dlg->replace(project);
        TwTimelineWindow* w = dlg->currentWindow();
        TwTimelineTracks* view = w ? w->pane()->tracks() : nullptr;
        if (!view) {
            std::fprintf(stderr, "tl_editrender: no track view\n");
            return 1;
        }
        tltest::selectWithin(tl, 0, 1000);
        view->CutSelectedClips(1.0);
        view->CutSelectedClips(2.0);
        tltest::selectWithin(tl, 1, 2);
        w->SetMode(TwTimelineWindow::Insert);
        view->DeleteClips();
        {
            XoAccessLocker lock;
            for (VmTrack* t = tl->upperTrack(); t; t = t->below) {
                std::printf("= %s:", qPrintable(t->name));
                for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
                    double earliest = 0, in = 0, out = 0, latest = 0;
                    c->TrimInfo(&earliest, &in, &out, &latest);
                    std::printf(" [%g,%g){%g}", c->start, c->end, in);
                }
                std::printf("\n");
            }
        }
        ok = vmfixture::setPalPreset(dlg->exportPreset, dv, argv[2]) &&
             dlg->savefilename(QString::fromLocal8Bit(argv[1]));
    }
    TwStoryDlg::oneDelete();
    Vmprj = nullptr;
    {
        XoAccessLocker lock;
        delete project;
    }
    return ok ? 0 : 1;
}
