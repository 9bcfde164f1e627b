// The trim control on a 720x576 DV file made by ffmpeg: frames read through the video thread
// (the frame event handled) one after another, the scrub step (a seek-bar move answered with
// the frame drawn), and a real-time playback (frames shown per second), beside
// `ffmpeg -i same.avi -f null -` on the same file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>

#include "cnumbers.h"
#include "ffjudge.h"
#include "iformat.h"
#include "plugmodule.h"
#include "twimagearea.h"
#include "twmedia.h"
#include "twtoolbutton.h"
#include "twtrimctrl.h"
#include "vavavure.h"
#include "xotrimbar.h"

namespace {

constexpr double kSeconds = 8.0;
constexpr int kFrames = int(kSeconds * 25);

struct Fixture {
    std::string file;
    bool fields = false;
    std::unique_ptr<TwTrimCtrl> trim;
    bool ok = false;
    long frameEvents = 0;

    Fixture()
    {
        static VaVavure* kernel =
            new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", VM_BIN_DIR "/vmedit", "/tmp");
        (void)kernel;
        TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_BIN_DIR "/libraries")), nullptr);
        file = vmtest::tempPath("bench_trim.avi");
        char video[96];
        std::snprintf(video, sizeof video, "testsrc=size=720x576:rate=25:duration=%g", kSeconds);
        char audio[96];
        std::snprintf(audio, sizeof audio, "sine=frequency=1000:sample_rate=48000:duration=%g", kSeconds);
        if (vmtest::run({"ffmpeg",   "-v",      "error", "-y",        "-f",  "lavfi", "-i",
                         video,      "-f",      "lavfi", "-i",        audio, "-c:v",  "dvvideo",
                         "-pix_fmt", "yuv420p", "-c:a",  "pcm_s16le", "-ac", "2",     file})
                .status != 0)
            return;
        trim = std::make_unique<TwTrimCtrl>(nullptr, &fields, true);
        trim->resize(760, 700);
        trim->show();
        t_TwMedia m;
        TwMediaInit(&m);
        TwMediaGetSet(&m, 0, 1, "fullfname", const_cast<char*>(file.c_str()), nullptr, nullptr);
        ok = trim->setMedia(nullptr, &m) == 1 && trim->hasVideoHandle();
        settle();
    }
    void settle()
    {
        if (PBthread) PBthread->waitIdle();
        QApplication::processEvents();
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

// One frame after another through the video thread, each drawn.
void BM_TrimFrameReads(benchmark::State& st)
{
    Fixture& f = fixture();
    if (!f.ok) return st.SkipWithError("no DV file or no picture");
    int n = 0;
    for (auto _ : st) {
        n = (n + 1) % kFrames;
        f.trim->mediaSetTime(n / 25.0);
        f.settle();
    }
    st.SetItemsProcessed(st.iterations());
}

// A press on the seek bar at the next frame's column: the time request, the frame read and drawn.
void BM_TrimScrubStep(benchmark::State& st)
{
    Fixture& f = fixture();
    if (!f.ok) return st.SkipWithError("no DV file or no picture");
    XoSeekBar* bar = f.trim->trimBar()->seekBar();
    int n = 0;
    for (auto _ : st) {
        n = (n + 1) % (kFrames - 1);
        const double x = 10 + (n + 0.5) / 25.0 * bar->scaleLength() / (bar->rangeEnd - bar->rangeStart);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 5), bar->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 5), bar->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        f.settle();
        f.trim->imageArea()->repaint();
    }
    st.SetItemsProcessed(st.iterations());
}

// ffmpeg decoding the whole file (its frames per second as items).
void BM_FfmpegDecode(benchmark::State& st)
{
    Fixture& f = fixture();
    if (!f.ok) return st.SkipWithError("no DV file");
    for (auto _ : st) {
        if (vmtest::run({"ffmpeg", "-v", "error", "-i", f.file, "-f", "null", "-"}).status != 0)
            return st.SkipWithError("ffmpeg failed");
    }
    st.SetItemsProcessed(st.iterations() * kFrames);
}

// A real-time playback of two seconds: the frames it read, per second of playback.
void BM_TrimPlayback(benchmark::State& st)
{
    Fixture& f = fixture();
    if (!f.ok) return st.SkipWithError("no DV file or no picture");
    qputenv("VM_SOUND", "null");
    double fps = 0;
    for (auto _ : st) {
        f.trim->mediaSetTime(0);
        f.settle();
        const long before = PBthread->served();
        QElapsedTimer clock;
        QTimer::singleShot(2000, f.trim.get(), [&] { f.trim->mediaStop(); });
        f.trim->button("tbb_play")->setChecked(true);
        clock.start();
        f.trim->metaObject()->invokeMethod(f.trim.get(), "mediaPlay");
        fps = double(PBthread->served() - before) / (clock.elapsed() / 1000.0);
    }
    st.counters["fps"] = fps;
}

} // namespace

BENCHMARK(BM_TrimFrameReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrimScrubStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrimPlayback)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TwTrimCtrlStopVideoThread();
    _exit(0); // the control and the plug-ins stay until the process ends
}
