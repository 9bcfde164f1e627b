// One drag-feedback step of the track view on a 1,000-clip timeline: a media record moved by a
// few pixels over the gaps of a shown timeline window in insert and fill modes (the landing, its
// outline and the times popup), beside the bare FindByPoint and XoFindSegmentByT calls a step
// makes. The ratio is the cost of the landing rules and the redraw around the two searches.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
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
#include "vavavure.h"
#include "xoaccess.h"
#include "xodnd.h"

using namespace tltest;

namespace {

constexpr int kPerTrack[6] = {167, 167, 166, 167, 167, 166}; // 1,000 clips
constexpr const char* kTracks[6] = {"V3", "V2", "V1", "A1", "A2", "A3"};

// Clips of 1.5 s every 2 s.
std::string text1000()
{
    std::string t;
    for (int k = 0; k < 6; ++k) {
        t += std::string(kTracks[k]) + ":";
        for (int i = 0; i < kPerTrack[k]; ++i)
            t += std::string(" ") + (k < 3 ? "v" : "a") + "[" + std::to_string(2.0 * i) + "," +
                 std::to_string(2.0 * i + 1.5) + ")";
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
        tw->SetVTimeSegment(150, 170);
        QApplication::processEvents();
        v = tw->pane()->tracks();
        media = makeMedia("/media/half.dv", 1, 0, 0.4);
        name = QStringLiteral("half.dv");
        payload.init(media, &name);
        VaVavure::StillLength = 0;
    }
    ~Setup()
    {
        dlg.reset();
        std::free(media);
        w.project = Vmprj;
        Vmprj = nullptr;
    }
    int rowOf(const char* trackName)
    {
        XoAccessLocker lock;
        int y = v->vpos;
        for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below) {
            y += TwTrackEx::interval();
            if (t->name == QLatin1String(trackName)) return y + TwTrackEx(t).mainHeight() / 2;
            y += TwTrackEx(t).height();
        }
        return 0;
    }
    World w;
    std::unique_ptr<TwStoryDlg> dlg;
    TwTimelineWindow* tw = nullptr;
    TwTimelineTracks* v = nullptr;
    t_TwMedia* media = nullptr;
    QString name;
    XoDNDData payload;
};

Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

void feedbackSteps(benchmark::State& st, TwTimelineWindow::TimelineMode mode)
{
    Setup& s = setup();
    s.tw->SetMode(mode);
    TwTimelineTracks* v = s.v;
    const int y = s.rowOf("V1");
    // Over the gap after the clip at 160 s, moving between two columns of it.
    const int x = v->XByTime(161.7);
    v->dragState = 11;
    int k = 0;
    for (auto _ : st) {
        k = 1 - k;
        benchmark::DoNotOptimize(v->dragFeedback(s.payload, x + 4 * k, y));
        QApplication::processEvents();
    }
    v->ShowDropSegment(0);
    v->HideInfo();
    v->dragState = 0;
    st.counters["clips"] = 1000;
}

void FeedbackStepInsert(benchmark::State& st) { feedbackSteps(st, TwTimelineWindow::Insert); }
void FeedbackStepFill(benchmark::State& st) { feedbackSteps(st, TwTimelineWindow::Fill); }

void BareFindByPointAndSegment(benchmark::State& st)
{
    Setup& s = setup();
    TwTimelineTracks* v = s.v;
    const int y = s.rowOf("V1");
    const int x = v->XByTime(161.7);
    int k = 0;
    for (auto _ : st) {
        k = 1 - k;
        const TwTlHit hit = v->FindByPoint(x + 4 * k, y);
        double from = 0, to = 0;
        benchmark::DoNotOptimize(v->XoFindSegmentByT(v->TimeByX(x + 4 * k), 0.4, 161.5, 162, &from, &to, 1));
        benchmark::DoNotOptimize(hit.object);
    }
}

} // namespace

BENCHMARK(FeedbackStepInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(FeedbackStepFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareFindByPointAndSegment)->Unit(benchmark::kMicrosecond);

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
