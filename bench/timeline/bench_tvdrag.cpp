// One fill-mode drag step of the track view: a selected clip among 1,000 on 6 tracks moved by a
// frame through the pointer handler of the shown timelines window (the search, the move, the
// repaint and the end-of-operation chain that rebuilds the render graph), beside the bare
// MoveClipsFindLimits and MoveClips on the same data. The ratio is the cost of everything a
// step does beyond the move itself.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "cnumbers.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"

using namespace tltest;

namespace {

constexpr int kPerTrack[6] = {167, 167, 166, 167, 167, 166}; // 1,000 clips
constexpr const char* kTracks[6] = {"V3", "V2", "V1", "A1", "A2", "A3"};

// Clips of 1.8 s every 2 s: each has 0.2 s of room on either side.
std::string text1000()
{
    std::string t;
    for (int k = 0; k < 6; ++k) {
        t += std::string(kTracks[k]) + ":";
        for (int i = 0; i < kPerTrack[k]; ++i)
            t += std::string(" ") + (k < 3 ? "v" : "a") + "[" + std::to_string(2.0 * i) + "," +
                 std::to_string(2.0 * i + 1.8) + ")";
        t += "\n";
    }
    return t;
}

struct Setup {
    Setup()
    {
        build(w, text1000());
        Vmprj = w.project;
        dlg = std::make_unique<TwStoryDlg>();
        dlg->replace(w.project);
        dlg->resize(1920, 600);
        dlg->show();
        tw = dlg->currentWindow();
        tw->setBackgroundRendering(false);
        tw->SetMode(TwTimelineWindow::Fill);
        tw->SetVTimeSegment(150, 170);
        QApplication::processEvents();
        v = tw->pane()->tracks();
        clip = find(w.timeline, "v", 167 + 167 + 80); // V1's 80th clip, at 160 s
    }
    ~Setup()
    {
        dlg.reset();
        w.project = Vmprj;
        Vmprj = nullptr;
    }
    int rowOfClip()
    {
        XoAccessLocker lock;
        int y = v->vpos;
        for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below) {
            y += TwTrackEx::interval();
            if (t == clip->trackp) return y + TwTrackEx(t).mainHeight() / 2;
            y += TwTrackEx(t).height();
        }
        return 0;
    }
    World w;
    std::unique_ptr<TwStoryDlg> dlg;
    TwTimelineWindow* tw = nullptr;
    TwTimelineTracks* v = nullptr;
    TwClip* clip = nullptr;
};

Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

void DragStepThroughView(benchmark::State& st)
{
    Setup& s = setup();
    TwTimelineTracks* v = s.v;
    const int y = s.rowOfClip();
    const int x = v->XByTime(s.clip->start + 0.9);
    v->pointerPress(Qt::LeftButton, x, y);
    v->pointerMove(x + 5, y); // the drag starts
    const int step = v->DxByDtime(0.04);
    int k = 0;
    for (auto _ : st) {
        // A frame right, then back.
        k = 1 - k;
        v->pointerMove(x + 5 + k * step, y);
        QApplication::processEvents();
    }
    v->pointerRelease();
    st.counters["clips"] = 1000;
}

void BareFindLimitsAndMove(benchmark::State& st)
{
    Setup& s = setup();
    TwTimelineTracks* v = s.v;
    {
        XoAccessLocker lock;
        for (VmTrack* t = s.w.timeline->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next) c->leftSelected = c->rightSelected = 0;
        s.clip->leftSelected = s.clip->rightSelected = 1;
    }
    double d = 0.04;
    for (auto _ : st) {
        int n = 0;
        double dt = d;
        if (v->MoveClipsFindLimits(&n, &dt, 0)) v->MoveClips(n, dt, 0);
        d = -d;
    }
}

} // namespace

BENCHMARK(DragStepThroughView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareFindLimitsAndMove)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &setup();
    return 0;
}
