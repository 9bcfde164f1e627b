// Conversion of one bin clip: a 10-second ffmpeg-made PAL DV AVI with stereo sound, selected in
// the project pane and converted to DV AVI through the media source (and, at speed 0.5, slow
// motion mixing neighbour frames), the export and the DV AVI plug-in; beside
// `ffmpeg -i in -c:v dvvideo -s 720x576 -r 25 -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 out.avi`
// on the same file. Frames written per second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cnumbers.h"
#include "dform.h"
#include "ffjudge.h"
#include "guiscript.h"
#include "iformat.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "twoutputpreset.h"
#include "vavavure.h"
#include "xobinseams.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "xoprompter.h"
#include "xorip.h"
#include "xoshellsvc.h"

namespace {

constexpr int kFrames = 250;

QTemporaryDir& dir()
{
    static QTemporaryDir d;
    return d;
}
std::string path(const char* name) { return QFile::encodeName(dir().path() + "/" + name).toStdString(); }

// Runs a program without a shell; its exit status.
int run(const std::vector<std::string>& args) { return vmtest::run(args).status; }

const std::string& sourceClip()
{
    static std::string clip = [] {
        const std::string out = path("source.avi");
        const int r = run({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000", "-frames:v", std::to_string(kFrames), "-t", "10",
                           "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", out});
        return r == 0 ? out : std::string();
    }();
    return clip;
}

// The kernel and the DV and effects plug-ins, loaded from a folder of copies as the editor does.
bool plugins()
{
    static bool done = [] {
        const QByteArray home = dir().path().toLocal8Bit();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", home.constData());
        VmHostScriptInitialize();
        XoRIP::declaration();
        const QString folder = dir().path() + "/libraries";
        QDir().mkpath(folder);
        for (const char* so : {DVAVI_SO, XOEFFECTS_SO}) {
            const QString from = QString::fromLocal8Bit(so);
            if (!QFile::copy(from, folder + "/" + QFileInfo(from).fileName())) return false;
        }
        return TwPlugModule::loadPlugins(QDir(folder), [](QString, int) {}) == 2;
    }();
    return done;
}

// A PAL DV AVI preset at the head of the preset list.
TwOutputPreset* dvPreset()
{
    static TwOutputPreset* preset = []() -> TwOutputPreset* {
        TwPlugOFormat* f = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
        if (!f) return nullptr;
        auto* p = new TwOutputPreset(QStringLiteral("DV PAL"));
        if (p->setFormat(f) != 1) return nullptr;
        const std::pair<const char*, int> selectors[] = {{"VideoMode", 0}, {"Fields", 0}, {"Sampling", 48000}};
        for (const auto& [field, value] : selectors)
            for (int i = 0; i < f->df->fieldsNumber(); ++i)
                if (std::strcmp(f->df->paramName(i), field) == 0) f->df->dataIntSet(p->FormatParams, i, 0, value);
        p->Width = 720;
        p->Height = 576;
        p->Timebase = 25;
        p->Aspect = 1.0666667;
        p->ImAspect = 0.75;
        p->Rate = 48000;
        p->Channels = 2;
        p->Bits = 16;
        QString error;
        if (p->checkoutFormatSettings(false, &error) < 0) return nullptr;
        p->addToList();
        return p;
    }();
    return preset;
}

void BM_Conversion(benchmark::State& state)
{
    if (sourceClip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    if (!plugins()) return state.SkipWithError("the plug-ins did not load");
    if (!dvPreset()) return state.SkipWithError("no DV AVI preset");
    XoSetPrompter([](const XoPrompt&) { return 0; }); // overwrite the previous round's file
    XoSetStatusSink([](const QString&) {});
    XoExportHost.batch = 0;
    TwClipBoardWindow window(nullptr, false, dir().path());
    XoClipBoardWindowOne = &window;
    XoClipBoard* pane = window.projectTab;
    XoCBItem* folder = pane->addItem("Media", ItemFolder, 0, nullptr);
    t_TwMedia* m = TwMediaCreate(0);
    char text[384] = {};
    std::strncpy(text, sourceClip().c_str(), sizeof text - 1);
    TwMediaGetSet(m, 0, 1, "fullfname", text, nullptr, nullptr);
    TwPlugIFormat::findByMedia(nullptr, m, false);
    if (!(m->flags & 1)) return state.SkipWithError("the DV AVI reader did not take the clip");
    auto* leaf = new XoCBLeaf(folder, ItemMedia, 0, m);
    leaf->setName("source");
    leaf->flags |= CBF_Selected;
    const QString speed = QString::number(double(state.range(0)) / 100);
    XoBinSetDialogRunner([&](QDialog* d) {
        if (auto* box = d->findChild<QComboBox*>("buttonSpeed")) box->setEditText(speed);
        return int(QDialog::Accepted);
    });
    for (auto _ : state)
        if (!pane->convertSelected(false)) state.SkipWithError("the conversion failed");
    XoBinSetDialogRunner(nullptr);
    XoClipBoardWindowOne = nullptr;
    state.counters["fps"] =
        benchmark::Counter(double(kFrames) * 100 / double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FfmpegToDv(benchmark::State& state)
{
    if (sourceClip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    const std::string out = path("ffmpeg.avi");
    for (auto _ : state)
        if (run({"ffmpeg", "-y", "-nostats", "-i", sourceClip(), "-c:v", "dvvideo", "-s", "720x576", "-r", "25",
                 "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000", out}) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["fps"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The argument is the speed in hundredths.
BENCHMARK(BM_Conversion)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegToDv)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
