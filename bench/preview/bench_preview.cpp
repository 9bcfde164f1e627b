// The preview's frame road on the demo project: frames through the render thread and the frame
// event (as during playback) beside a bare TwumpRenderPicReady loop of the same graph, frames
// served by the frame pool beside rendered ones, a real-time playback of the demo (its dropped
// frames as a counter), and the stretch blit beside QPainter::drawImage.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

#include "cnumbers.h"
#include "plugmodule.h"
#include "twimagearea.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtoolbutton.h"
#include "umpimmediate.h"
#include "vavavure.h"
#include "vmpreview.h"
#include "xoconfig.h"
#include "xodiskframepool.h"
#include "xohistory.h"
#include "xopic.h"
#include "xotrimbar.h"

namespace {

// The environment that the benchmarks share: a generated project, its dialog and a preview window.
// The constructor stops early when the project can't be made, which leaves dlg and pv null, so
// callers must test ok before using the other methods.
struct Demo {
    QTemporaryDir dir;
    std::unique_ptr<TwStoryDlg> dlg;
    std::unique_ptr<VmPreviewWindow> pv;
    bool ok = false;

    Demo()
    {
        // Function-local statics, so the kernel and the plug-ins are set up once per process, and
        // before any dialog is created.
        static VaVavure* kernel = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", VM_BIN_DIR "/vmedit", "/tmp");
        (void)kernel;
        static int plugins = TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_BIN_DIR "/libraries")), nullptr);
        (void)plugins;
        MAINcfg = InifAlloc();
        const uint8_t off = 0;
        // Set before the dialog and the preview exist, so both are created with background
        // rendering already switched off.
        InifSet(MAINcfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        const QString project = dir.filePath("demo.vmpf");
        // Blocks until the generator ends. A failed start or a crash also gives a nonzero result
        // and leaves ok false.
        if (QProcess::execute(QStringLiteral(VM_BIN_DIR "/vm_make_demo"),
                              {QStringLiteral("--plain"), project, dir.filePath("demo")}) != 0)
            return;
        TwStoryDlg::oneCreate(nullptr);
        dlg.reset(TwStoryDlg::one());
        pv = std::make_unique<VmPreviewWindow>(nullptr);
        QString error;
        // Success needs both a return value of 1 and a current timeline window, which tw() hands
        // to the benchmarks.
        ok = dlg->loadfilename(project, error, 0) == 1 && tw();
    }
    ~Demo()
    {
        pv.reset();
        dlg.reset();
    }
    TwTimelineWindow* tw() const { return dlg->currentWindow(); }
    void format(int w, int h)
    {
        // The preset is filled in before UpdateResolution() is called. The window gets half the
        // picture size plus 60 pixels of height: 720x576 gives 360x348.
        tw()->preset.Width = uint32_t(w);
        tw()->preset.Height = uint32_t(h);
        tw()->preset.Timebase = 25.0;
        pv->UpdateResolution();
        pv->resize(w / 2, h / 2 + 60);
        pv->show();
        // Handles the pending show and resize events now, so they don't fall into the first timed
        // frame.
        QApplication::processEvents();
    }
    // One frame as during playback: requested, rendered on the render thread, drawn by the event.
    void frame(double t)
    {
        // Read before the request, so the change of the counter can't be missed. The loop below
        // polls, because processEvents with a time limit returns once no events are pending.
        const int before = pv->framesShown;
        pv->renderThread()->request(t);
        while (pv->framesShown == before) QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

Demo& demo()
{
    // Created on first use, when main's QApplication already exists, and never deleted. Changes to
    // the preset, the pool or the playing flag thus carry over to the next benchmark.
    static Demo* d = new Demo;
    return *d;
}

void BM_PreviewFrames(benchmark::State& st)
{
    Demo& d = demo();
    if (!d.ok) {
        st.SkipWithError("demo project not loaded");
        return;
    }
    d.format(int(st.range(0)), int(st.range(1)));
    d.pv->playing = 1; // frames go to the screen and not into the pool
    int k = 0;
    // Steps through 100 frame times from 0 to 3.96 s: k = 99 gives 3.96 and k = 100 starts again
    // at 0.
    for (auto _ : st) d.frame((k++ % 100) / 25.0);
    d.pv->playing = 0;
    st.SetItemsProcessed(st.iterations());
}

void BM_BareRender(benchmark::State& st)
{
    Demo& d = demo();
    if (!d.ok) {
        st.SkipWithError("demo project not loaded");
        return;
    }
    const int w = int(st.range(0)), h = int(st.range(1));
    std::vector<uint32_t> buf(size_t(w) * h);
    int k = 0;
    for (auto _ : st) {
        QString err;
        // Renders on the calling thread into a plain buffer. The size is passed directly, so
        // neither the preset nor the preview window is involved.
        benchmark::DoNotOptimize(TwumpRenderPicReady(d.tw()->graph(), buf.data(), 1, (k++ % 100) / 25.0, 0, w, h,
                                                     1.0, 25.0, &err, 2));
    }
    st.SetItemsProcessed(st.iterations());
}

// Frames the pool holds, served to the preview, beside the same frames rendered.
void BM_PoolFrames(benchmark::State& st)
{
    Demo& d = demo();
    if (!d.ok) {
        st.SkipWithError("demo project not loaded");
        return;
    }
    // Argument 1 serves frames from the pool, 0 renders them.
    const bool fromPool = st.range(0) != 0;
    d.format(720, 576);
    XoDiskFramePool* pool = d.tw()->framePool();
    // Lookups on, the pool's own renderer paused (as during playback).
    pool->enabled = fromPool;
    pool->slumber();
    pool->setResolution(720, 576, d.tw()->preset.Aspect, 0);
    pool->setRange(0, 4);
    // Drops frames left by an earlier run, so the pool holds just what is added below.
    pool->clear();
    if (fromPool) {
        t_XoPic* pic = XoPicCreate(720, 576, 32);
        // Filled outside the timed loop. The times k / 25.0 are the very values that the loop
        // below requests, so lookups meet the same doubles.
        for (int k = 0; k < 100; ++k) {
            QString err;
            TwumpRenderPicReady(d.tw()->graph(), pic->pix32, 1, k / 25.0, 0, 720, 576, 1.0, 25.0, &err, 2);
            pool->addImage(pic, k / 25.0, false);
        }
        XoPicDelete(pic);
    }
    d.pv->playing = 1;
    int k = 0;
    for (auto _ : st) d.frame((k++ % 100) / 25.0);
    d.pv->playing = 0;
    // Leaves the pool empty and lookups off, so later benchmarks don't get frames from it.
    pool->clear();
    pool->enabled = false;
    st.SetItemsProcessed(st.iterations());
}

// The demo played in real time at 720x576: frames shown against frames due.
void BM_DemoPlayback(benchmark::State& st)
{
    Demo& d = demo();
    if (!d.ok) {
        st.SkipWithError("demo project not loaded");
        return;
    }
    qputenv("VM_SOUND", "null");
    d.format(720, 576);
    int shown = 0;
    for (auto _ : st) {
        // Four seconds at the 25 frames per second set by format() make the 100 frames reported as
        // due.
        d.pv->trimBar()->setIO(0.0, 4.0);
        // setChecked doesn't emit clicked(), so the handler is called directly afterwards.
        d.pv->button("tbb_playio")->setChecked(true);
        d.pv->tb_playio();
        while (!d.pv->isPlaying()) QApplication::processEvents(QEventLoop::AllEvents, 1);
        while (d.pv->isPlaying()) QApplication::processEvents(QEventLoop::AllEvents, 1);
        shown += d.pv->framesShown;
    }
    st.counters["frames_shown"] = double(shown) / double(st.iterations());
    st.counters["frames_due"] = 100;
}

void BM_Blit(benchmark::State& st)
{
    const int w = int(st.range(0)), h = int(st.range(1));
    QImage img(720, 576, QImage::Format_RGB32);
    img.fill(qRgb(200, 30, 30));
    QPixmap target(w, h);
    QPainter p(&target);
    // The source stays 720x576, so the 960x720 case enlarges it while the other keeps its size.
    for (auto _ : st) TwImageArea::myOptimizedStretchBlt(&p, 0, 0, w, h, &img);
    st.SetItemsProcessed(st.iterations());
}

void BM_DrawImage(benchmark::State& st)
{
    const int w = int(st.range(0)), h = int(st.range(1));
    QImage img(720, 576, QImage::Format_RGB32);
    img.fill(qRgb(200, 30, 30));
    QPixmap target(w, h);
    QPainter p(&target);
    // mirrored() flips the picture vertically into a new image on every pass, and that cost is
    // part of the measured time.
    for (auto _ : st) p.drawImage(QRect(0, 0, w, h), img.mirrored());
    st.SetItemsProcessed(st.iterations());
}

} // namespace

// Wall-clock time is used because the frames are rendered on another thread, whose work the main
// thread's CPU time would leave out.
BENCHMARK(BM_PreviewFrames)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRender)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolFrames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// A pass lasts as long as the playback itself, so the count is fixed at one instead of being
// raised by the library.
BENCHMARK(BM_DemoPlayback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blit)->Args({720, 576})->Args({960, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawImage)->Args({720, 576})->Args({960, 720})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Only an unset variable is replaced here; an empty one is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Skips the destructors of app and of static objects, which would otherwise run while the
    // demo's windows still exist.
    _exit(0); // the demo's windows and plug-ins stay until the process ends
}
