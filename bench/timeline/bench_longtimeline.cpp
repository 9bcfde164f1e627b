// The timelines window on a long timeline: 10,000 DV clips (2 s each, back to back; --clips N
// for another count) on three video and two audio tracks, shown 1600 px wide over 20 s, with the
// undo history writing its snapshot files as the editor does.
//
// Window paths, each to the end of its repaint: an undo and a redo (the snapshot read, the
// project replaced, the graph rebuilt, the view painted); one insert-mode drag step of a clip
// (a frame right or left, the outline and the repaint); the drop of a DV file in insert mode at a
// clip boundary (placement with the ripple shift, the snapshot written, the graph rebuilt, the
// repaint; the drop is undone outside the timing).
// Beside the time to the end of the path, "screen_ms" is the time to the end of the view's first
// paint after the input: what the user waits for before the timeline shows the edit.
// The view alone: a whole repaint, and a scrub step (the cursor a frame on, to its repaint).
// The project file opened as the editor opens it (read, windows rebuilt, painted).
// Parts beside them: the snapshot read alone (TwProjectLoadFile) beside fread of its bytes, the
// snapshot write alone, and the graph build alone.
//
//   bench_longtimeline [--clips N] [--write PROJECT.vmpf] [benchmark flags]
// --write saves the generated project (its DV file beside it) and quits, for measuring the
// editor itself with the same project.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cnumbers.h"
#include "ffjudge.h"
#include "iformat.h"
#include "tlmedia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "effect.h"
#include "twmedia.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "twundohook.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xodnd.h"
#include "xohistory.h"
#include "xorecord.h"

using namespace tltest;

namespace {

constexpr int kTracks = 5;
constexpr const char* kNames[kTracks] = {"V3", "V2", "V1", "A1", "A2"};
int kPerTrack = 2000; // --clips N: N / 5
constexpr double kClip = 2.0;
// Where the view shows the timeline: 20 s from a quarter of its length.
double base() { return kClip * (kPerTrack / 4); }

std::string g_dv; // the DV file every clip shows

// The end of the view's first paint after start(): the paint is run inside the filter, so the
// time read after it is when the view's pixels are done.
class PaintClock : public QObject {
public:
    void start()
    {
        painted_ = false;
        clock_.start();
    }
    // Milliseconds to the end of that paint; -1 when none came.
    double ms() const { return painted_ ? paintedAt_ : -1; }
    void add(benchmark::State& st)
    {
        if (painted_) {
            sum_ += paintedAt_;
            ++n_;
        }
        st.counters["screen_ms"] = n_ ? sum_ / n_ : -1;
    }
    void reset()
    {
        sum_ = 0;
        n_ = 0;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || painted_ || !clock_.isValid()) return false;
        const bool r = o->event(e);
        paintedAt_ = double(clock_.nsecsElapsed()) / 1e6;
        painted_ = true;
        return r;
    }

private:
    QElapsedTimer clock_;
    bool painted_ = false;
    double paintedAt_ = 0, sum_ = 0;
    int n_ = 0;
};

struct Setup {
    Setup()
    {
        std::string text;
        for (const char* n : kNames) text += std::string(n) + ":\n";
        if (!build(w, text).empty()) return;
        // Only the DV plug-ins take the dropped file, as in the editor.
        for (TwEffect* e : {w.clipEffect, w.audioEffect, w.mixEffect}) e->visible = false;
        TwClip* model[2] = {clipOfFile(g_dv, false), clipOfFile(g_dv, true)};
        if (!model[0] || !model[1]) return;
        {
            XoAccessLocker lock;
            for (int k = 0; k < kTracks; ++k) {
                VmTrack* t = track(w.timeline, kNames[k]);
                for (int i = 0; i < kPerTrack; ++i) {
                    TwClip* c = model[k >= 3]->copy(1, 1, 1);
                    if (!c || !t->clipPlace(c, kClip * i, kClip * (i + 1))) return;
                }
            }
            for (TwClip* m : model) delete m;
        }
        Vmprj = w.project;
        dlg = std::make_unique<TwStoryDlg>();
        dlg->replace(w.project);
        dlg->resize(1600, 600);
        dlg->show();
        tw = dlg->currentWindow();
        tw->setBackgroundRendering(false);
        tw->SetMode(TwTimelineWindow::Insert);
        tw->SetVTimeSegment(base(), base() + 20);
        QApplication::processEvents();
        v = tw->pane()->tracks();
        v->installEventFilter(&clock);
        XoInstallUndoHooks();
        if (Vmhist.Init(nullptr, true) != 1) return;
        XoHoldProject(nullptr, "Long timeline");
        media = TwMediaCreate(0);
        TwMediaGetSet(media, 0, 1, "fullfname", const_cast<char*>(g_dv.c_str()), nullptr, nullptr);
        TwPlugIFormat::findByMedia(nullptr, media, false);
        name = QStringLiteral("long.avi");
        payload.init(media, &name);
        ready = true;
    }
    ~Setup()
    {
        dlg.reset();
        Vmhist.clear();
        if (media) TwMediaDelete(media);
        w.project = Vmprj;
        Vmprj = nullptr;
    }
    // The middle of a track's main band, in the view's coordinates.
    int rowOf(const char* trackName)
    {
        XoAccessLocker lock;
        int y = v->vpos;
        for (VmTrack* t = timeline()->upperTrack(); t; t = t->below) {
            y += TwTrackEx::interval();
            if (t->name == QLatin1String(trackName)) return y + TwTrackEx(t).mainHeight() / 2;
            y += TwTrackEx(t).height();
        }
        return 0;
    }
    VmTimeline* timeline() const { return dlg->project()->first; }
    // The snapshot of the current step, as the history wrote it.
    std::vector<char> snapshot() const
    {
        std::vector<char> bytes;
        if (FILE* f = std::fopen(Vmhist.fileName(Vmhist.number).c_str(), "rb")) {
            char buf[1 << 16];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
        return bytes;
    }
    World w;
    std::unique_ptr<TwStoryDlg> dlg;
    TwTimelineWindow* tw = nullptr;
    TwTimelineTracks* v = nullptr;
    t_TwMedia* media = nullptr;
    QString name;
    XoDNDData payload;
    PaintClock clock;
    bool ready = false;
};

Setup* g_setup = nullptr;

Setup* setup(benchmark::State& st)
{
    if (!g_setup) g_setup = new Setup;
    if (!g_setup->ready) st.SkipWithError("no long timeline (ffmpeg or the DV plug-ins missing)");
    return g_setup->ready ? g_setup : nullptr;
}

// The timed edit undone outside the timing.
void undoUntimed(benchmark::State& st)
{
    st.PauseTiming();
    Vmhist.Undo(-1);
    QApplication::processEvents();
    st.ResumeTiming();
}

// Undo and redo in turn between the project and the one with the first V1 clip a frame later.
void UndoRedo(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    {
        XoAccessLocker lock;
        TwClip* c = track(s->timeline(), "V1")->first;
        c->move(c->start + 0.04, c->end + 0.04, nullptr, 0);
    }
    XoHoldProject(nullptr, "Move clips");
    int dir = -1;
    s->clock.reset();
    for (auto _ : st) {
        s->clock.start();
        if (Vmhist.Undo(dir) != 1) {
            st.SkipWithError("undo failed");
            break;
        }
        QApplication::processEvents();
        s->clock.add(st);
        dir = -dir;
    }
    if (dir == 1) Vmhist.Undo(1);
    st.counters["clips"] = kTracks * kPerTrack;
}

// One insert-mode drag step of a V1 clip in view: a clip's length right, then back (the landing
// goes from one edit point to the next).
void DragStepInsert(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    TwTimelineTracks* v = s->tw->pane()->tracks();
    const int y = s->rowOf("V1");
    const int x = v->XByTime(base() + 9);
    v->pointerPress(Qt::LeftButton, x, y);
    v->pointerMove(x + 6, y); // the drag starts
    QApplication::processEvents();
    const int step = v->DxByDtime(kClip);
    int k = 0;
    for (auto _ : st) {
        k = 1 - k;
        v->pointerMove(x + 6 + k * step, y);
        QApplication::processEvents();
    }
    int selected = 0;
    {
        XoAccessLocker lock;
        for (VmTrack* t = s->timeline()->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next) selected += TwClipEx(c).isSelected();
    }
    v->pointerMove(x, y);
    v->pointerRelease(); // back where it started: nothing to record
    QApplication::processEvents();
    st.counters["clips"] = kTracks * kPerTrack;
    st.counters["selected"] = selected;
}

// The end of an insert-mode drag: a V1 clip dropped a clip's length later, the clips after the
// landing moved on (the move undone outside the timing).
void DragDropInsert(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    TwTimelineTracks* v = s->tw->pane()->tracks();
    const int y = s->rowOf("V1");
    const int x = v->XByTime(base() + 9);
    const int step = v->DxByDtime(kClip);
    s->clock.reset();
    for (auto _ : st) {
        st.PauseTiming();
        v->pointerPress(Qt::LeftButton, x, y);
        v->pointerMove(x + 6, y);
        v->pointerMove(x + 6 + step, y);
        QApplication::processEvents();
        st.ResumeTiming();
        s->clock.start();
        v->pointerRelease();
        QApplication::processEvents();
        s->clock.add(st);
        undoUntimed(st);
    }
    st.counters["clips"] = kTracks * kPerTrack;
}

// The drop of the DV file in insert mode at the clip boundary 10 s into the view on V1.
void DropInsert(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    TwTimelineTracks* v = s->tw->pane()->tracks();
    const int y = s->rowOf("V1");
    const int x = v->XByTime(base() + 10);
    s->clock.reset();
    for (auto _ : st) {
        s->clock.start();
        v->dragState = 11;
        v->dragFeedback(s->payload, x, y);
        v->dropPayload(s->payload);
        QApplication::processEvents();
        s->clock.add(st);
        undoUntimed(st);
    }
    st.counters["clips"] = kTracks * kPerTrack;
}

// A whole repaint of the view (20 s of the timeline in 1600 px).
void Repaint(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    for (auto _ : st) {
        s->v->refresh();
        s->v->repaint();
    }
    st.counters["clips"] = kTracks * kPerTrack;
}

// A scrub step: the cursor a frame on, to the end of its repaint.
void Scrub(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    double t = base();
    for (auto _ : st) {
        t = t >= base() + 19 ? base() : t + 0.04;
        s->v->SetTime(t);
        QApplication::processEvents();
    }
    st.counters["clips"] = kTracks * kPerTrack;
}

// The project file opened by the timelines window (read, the windows rebuilt, the view painted).
void Open(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    const std::string file = vmtest::tempPath("long-timeline.vmpf");
    if (!s->dlg->savefilename(QString::fromLocal8Bit(file.c_str()))) {
        st.SkipWithError("the project was not saved");
        return;
    }
    for (auto _ : st) {
        QString error;
        if (!s->dlg->loadfilename(QString::fromLocal8Bit(file.c_str()), error, 0)) {
            st.SkipWithError("the project did not open");
            break;
        }
        QApplication::processEvents();
    }
    st.counters["clips"] = kTracks * kPerTrack;
}

void SnapshotRead(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    const std::string file = Vmhist.fileName(Vmhist.number);
    for (auto _ : st) {
        XoRecordFileIn in(file.c_str()); // as the history reads it
        QString err;
        TwProject* p = nullptr;
        {
            XoAccessLocker lock;
            p = TwProject::TwProjectLoadFile(in.stream(), &err);
        }
        if (!p) {
            st.SkipWithError("the snapshot did not load");
            break;
        }
        st.PauseTiming();
        {
            XoAccessLocker lock;
            delete p;
        }
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s->snapshot().size()));
}

void SnapshotFread(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    const std::string file = Vmhist.fileName(Vmhist.number);
    const size_t size = s->snapshot().size();
    std::vector<char> in(size);
    for (auto _ : st) {
        FILE* f = std::fopen(file.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(in.data(), 1, in.size(), f));
        std::fclose(f);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

// The step's snapshot written again, as every edit writes it.
void SnapshotWrite(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    for (auto _ : st) Vmhist.Rewrite();
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s->snapshot().size()));
}

void GraphBuild(benchmark::State& st)
{
    Setup* s = setup(st);
    if (!s) return;
    for (auto _ : st) {
        UMP_Project* g = nullptr;
        {
            XoAccessLocker lock;
            g = TwProjectToUMP(s->timeline(), 0, TW_TIME_MAX);
        }
        benchmark::DoNotOptimize(g);
        if (g) g->renderBreak(1);
    }
    st.counters["clips"] = kTracks * kPerTrack;
}

bool writeProject(const char* path)
{
    Setup s;
    if (!s.ready) return false;
    return s.dlg->savefilename(QString::fromLocal8Bit(path)) != 0;
}

} // namespace

BENCHMARK(UndoRedo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DragStepInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DragDropInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DropInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Repaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Scrub)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotFread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Open)->Unit(benchmark::kMillisecond)->UseRealTime(); // last: it replaces the windows

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* write = nullptr;
    for (int i = 1; i + 1 < argc;) {
        if (std::strcmp(argv[i], "--clips") == 0)
            kPerTrack = std::max(1, std::atoi(argv[i + 1]) / kTracks);
        else if (std::strcmp(argv[i], "--write") == 0)
            write = argv[i + 1];
        else {
            ++i;
            continue;
        }
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2]; // the rest for the benchmark
        argc -= 2;
    }
    QApplication app(argc, argv);
    vmUseCNumbers();
    loadPlugins();
    MAINcfg = InifAlloc();
    const uint8_t off = 0;
    InifSet(MAINcfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
    std::string error;
    g_dv = write ? std::string(write) + ".avi" : vmtest::tempPath("long-timeline.avi");
    if (!makeDvFile(g_dv, 4.0, 2.0, &error)) std::fprintf(stderr, "ffmpeg could not make the DV file: %s\n", error.c_str());
    if (write) return writeProject(write) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_setup;
    return 0;
}
