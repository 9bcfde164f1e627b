// The media bin: icons built by the icon thread (icons per second and the longest event-loop
// stall meanwhile) beside `ffmpeg -vf scale=64:48 -frames:v 1` over the same files; the keyword
// search per keystroke over 10,000 rows beside a plain substring filter;
// filling the views with a folder of 10,000 leaves beside a QListWidget fill;
// adding 1,000 files by name beside probing them alone; saving and loading a bin of 10,000 media leaves with 64 x 48 icons, beside
// copying a file of the same size; scene detection of an ffmpeg-made PAL DV AVI through the DV
// plug-in (frames per second at 720 x 576), beside `ffmpeg -i clip.avi -vf scdet -f null -` on the
// same file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QComboBox>
#include <QListWidget>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cnumbers.h"
#include "ffjudge.h"
#include "guiscript.h"
#include "iformat.h"
#include "plugmodule.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "vavavure.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "xoprompter.h"
#include "xosearchboard.h"
#include "xoshellsvc.h"

namespace {

constexpr int kLeaves = 10000;
constexpr int kSceneFrames = 250; // 10 s at 25 fps, a cut every 2 s

QTemporaryDir& dir()
{
    static QTemporaryDir d;
    return d;
}
std::string path(const char* name) { return QFile::encodeName(dir().path() + "/" + name).toStdString(); }

TwClipBoardWindow* window()
{
    static TwClipBoardWindow* w = [] {
        XoSetPrompter([](const XoPrompt& q) { return q.escapeButton >= 0 ? q.escapeButton : 0; });
        XoSetStatusSink([](const QString&) {});
        auto* made = new TwClipBoardWindow(nullptr, false, dir().path());
        XoClipBoardWindowOne = made;
        return made;
    }();
    return w;
}

// A folder of kLeaves media leaves, each with a final 64 x 48 icon of its own.
XoCBItem* bigFolder()
{
    static XoCBItem* f = [] {
        XoClipBoard* p = window()->projectTab;
        XoCBItem* folder = p->addItem("Big", ItemFolder, 0, nullptr);
        XoRowSortHold sorting(p);
        for (int i = 0; i < kLeaves; ++i) {
            t_TwMedia* m = TwMediaCreate(0);
            std::snprintf(m->fname, sizeof m->fname, "/media/clip%05d.avi", i);
            m->stream[0].kind = 1;
            m->stream[0].width = 720;
            m->stream[0].height = 576;
            m->stream[0].u.timebase = 25;
            m->flags = 1;
            m->streams = 1;
            m->end = 10;
            auto* l = new XoCBLeaf(folder, ItemMedia, 0, m);
            l->setName(QStringLiteral("clip %1").arg(i));
            QImage icon(64, 48, QImage::Format_RGB32);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    icon.setPixel(x, y, qRgb((x * 4 + i) & 255, (y * 5 + i / 7) & 255, i & 255));
            l->setIcon(QPixmap::fromImage(icon));
        }
        return folder;
    }();
    return f;
}

bool saveBig(const std::string& file)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const int r = window()->projectTab->save_file(f, bigFolder());
    return std::fclose(f) == 0 && r != 0;
}

void BM_BinSave(benchmark::State& state)
{
    const std::string file = path("big.twcb");
    bigFolder();
    for (auto _ : state)
        if (!saveBig(file)) state.SkipWithError("the bin could not be written");
    const qint64 size = QFileInfo(QString::fromStdString(file)).size();
    state.counters["bytes"] = double(size);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_BinLoad(benchmark::State& state)
{
    const std::string file = path("big.twcb");
    if (!saveBig(file)) return state.SkipWithError("the bin could not be written");
    XoClipBoard* p = window()->projectTab;
    for (auto _ : state) {
        state.PauseTiming();
        XoCBItem* into = p->addItem("Loaded", ItemFolder, 0, nullptr);
        state.ResumeTiming();
        FILE* f = std::fopen(file.c_str(), "rb");
        const int r = f ? p->load_file(f, into) : 0;
        if (f) std::fclose(f);
        state.PauseTiming();
        if (r != 1) state.SkipWithError("the bin could not be read");
        delete into;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(QString::fromStdString(file)).size());
}

// Reading the saved file whole and writing it to another one.
void BM_FileCopy(benchmark::State& state)
{
    const std::string from = path("big.twcb"), to = path("copy.twcb");
    if (!saveBig(from)) return state.SkipWithError("the bin could not be written");
    std::vector<char> buffer;
    for (auto _ : state) {
        FILE* in = std::fopen(from.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        buffer.resize(size_t(std::ftell(in)));
        std::rewind(in);
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        std::fclose(in);
        FILE* out = std::fopen(to.c_str(), "wb");
        std::fwrite(buffer.data(), 1, n, out);
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// ---- scene detection ----

// Runs a program without a shell; its exit status.
int run(const std::vector<std::string>& args) { return vmtest::run(args).status; }

// Five 2-second segments of different sources, joined, as PAL DV.
const std::string& sceneClip()
{
    static std::string clip = [] {
        const std::string out = path("scenes.avi");
        const int r =
            run({"ffmpeg",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc2=size=720x576:rate=25:d=2",
                 "-f",
                 "lavfi",
                 "-i",
                 "mandelbrot=size=720x576:rate=25",
                 "-f",
                 "lavfi",
                 "-i",
                 "smptebars=size=720x576:rate=25:d=2",
                 "-f",
                 "lavfi",
                 "-i",
                 "gradients=size=720x576:rate=25:seed=3:speed=0.05",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc=size=720x576:rate=25:d=2",
                 "-filter_complex",
                 "[1:v]trim=end_frame=50,setpts=PTS-STARTPTS[m];[3:v]trim=end_frame=50,setpts=PTS-STARTPTS[g];"
                 "[0:v][m][2:v][g][4:v]concat=n=5:v=1:a=0[v]",
                 "-map",
                 "[v]",
                 "-frames:v",
                 std::to_string(kSceneFrames),
                 "-c:v",
                 "dvvideo",
                 "-pix_fmt",
                 "yuv420p",
                 out});
        return r == 0 ? out : std::string();
    }();
    return clip;
}

// The DV plug-ins loaded from a folder of copies, as the editor loads its plug-ins.
bool dvPlugins()
{
    static bool done = [] {
        const QByteArray home = dir().path().toLocal8Bit();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", home.constData());
        VmHostScriptInitialize();
        const QString folder = dir().path() + "/libraries";
        QDir().mkpath(folder);
        const QString from = QString::fromLocal8Bit(DVAVI_SO);
        if (!QFile::copy(from, folder + "/" + QFileInfo(from).fileName())) return false;
        return TwPlugModule::loadPlugins(QDir(folder), [](QString, int) {}) == 1;
    }();
    return done;
}

void BM_SceneDetect(benchmark::State& state)
{
    if (sceneClip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    if (!dvPlugins()) return state.SkipWithError("the DV plug-in did not load");
    XoClipBoard* p = window()->projectTab;
    XoCBItem* folder = p->addItem("Scenes", ItemFolder, 0, nullptr);
    t_TwMedia* m = TwMediaCreate(0);
    char text[384] = {};
    std::strncpy(text, sceneClip().c_str(), sizeof text - 1);
    TwMediaGetSet(m, 0, 1, "fullfname", text, nullptr, nullptr);
    TwPlugIFormat::findByMedia(nullptr, m, false);
    if (!(m->flags & 1)) return state.SkipWithError("the DV AVI reader did not take the clip");
    auto* leaf = new XoCBLeaf(folder, ItemMedia, 0, m);
    leaf->setName("scenes");
    // The settings dialog accepted as it comes: the scenes go into a folder of their own.
    XoBinSetDialogRunner([](QDialog*) { return 1; });
    int scenes = 0;
    for (auto _ : state) {
        if (!p->scenalize(leaf, false)) state.SkipWithError("the scene run failed");
        state.PauseTiming();
        XoCBItem* made = p->searchForName(folder, "scenes");
        scenes = 0;
        for (XoCBLeaf* l = made ? made->firstLeaf : nullptr; l; l = l->next) ++scenes;
        delete made;
        state.ResumeTiming();
    }
    XoBinSetDialogRunner(nullptr);
    state.counters["scenes"] = scenes;
    state.counters["fps"] = benchmark::Counter(double(kSceneFrames), benchmark::Counter::kIsIterationInvariantRate);
    delete folder;
}

void BM_FfmpegScdet(benchmark::State& state)
{
    if (sceneClip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state)
        if (run({"ffmpeg", "-nostats", "-i", sceneClip(), "-vf", "scdet", "-f", "null", "-"}) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["fps"] = benchmark::Counter(double(kSceneFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The views filled with a folder of 10,000 leaves (from the root's few entries to the folder),
// beside filling a QListWidget with the same names.
void BM_SetContainer(benchmark::State& state)
{
    XoClipBoard* p = window()->projectTab;
    XoCBItem* folder = bigFolder();
    for (auto _ : state) {
        p->itemsArea->setContainer(folder);
        state.PauseTiming();
        p->itemsArea->setContainer(p->root);
        state.ResumeTiming();
    }
}

void BM_ListWidgetFill(benchmark::State& state)
{
    QStringList names;
    for (int i = 0; i < kLeaves; ++i) names << QStringLiteral("clip %1").arg(i);
    QListWidget list;
    for (auto _ : state) {
        for (const QString& n : names) list.addItem(n);
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
}

// Adding 1,000 files by name (a probe through the DV plug-in each, the leaf, its folder chain,
// 16-pixel picture and keywords), beside the probes alone.
constexpr int kAdds = 1000;

void BM_AddMedia(benchmark::State& state)
{
    if (sceneClip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    if (!dvPlugins()) return state.SkipWithError("the DV plug-in did not load");
    const QString file = QString::fromStdString(sceneClip());
    XoClipBoard* p = window()->projectTab;
    for (auto _ : state) {
        for (int i = 0; i < kAdds; ++i) window()->addMedia(QStringLiteral("Added"), file, QStringLiteral("take %1").arg(i));
        state.PauseTiming();
        delete p->searchForName(p->root, QStringLiteral("Added"));
        state.ResumeTiming();
    }
    state.counters["files"] = benchmark::Counter(double(kAdds), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProbeOnly(benchmark::State& state)
{
    if (sceneClip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    if (!dvPlugins()) return state.SkipWithError("the DV plug-in did not load");
    QByteArray name = QByteArray::fromStdString(sceneClip());
    for (auto _ : state)
        for (int i = 0; i < kAdds; ++i) {
            t_TwMedia* m = TwMediaCreate(0);
            TwMediaGetSet(m, 0, 1, "fullfname", name.data(), nullptr, nullptr);
            TwPlugIFormat::findByMedia(nullptr, m, false);
            TwMediaDelete(m);
        }
    state.counters["files"] = benchmark::Counter(double(kAdds), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- icon building ----

constexpr int kIconClips = 4, kIconLeaves = 24;

// Four 1-second PAL DV clips of different sources (the leaves cycle through them).
const std::vector<std::string>& iconClips()
{
    static std::vector<std::string> clips = [] {
        std::vector<std::string> out;
        const char* sources[kIconClips] = {"testsrc2=size=720x576:rate=25", "smptebars=size=720x576:rate=25",
                                           "mandelbrot=size=720x576:rate=25", "rgbtestsrc=size=720x576:rate=25"};
        for (int i = 0; i < kIconClips; ++i) {
            const std::string file = path(("icon" + std::to_string(i) + ".avi").c_str());
            if (run({"ffmpeg", "-y", "-f", "lavfi", "-i", sources[i], "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p",
                     file}) != 0)
                return std::vector<std::string>();
            out.push_back(file);
        }
        return out;
    }();
    return clips;
}

// kIconLeaves media leaves over the clips built by the icon thread until the pane's hand-over,
// the event loop kept running meanwhile; its longest gap between two turns is the stall.
void BM_IconThread(benchmark::State& state)
{
    if (iconClips().empty()) return state.SkipWithError("ffmpeg could not make the clips");
    if (!dvPlugins()) return state.SkipWithError("the DV plug-in did not load");
    XoClipBoard* p = window()->projectTab;
    double stallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        XoCBItem* folder = p->addItem("Icons", ItemFolder, 0, nullptr);
        {
            QMutexLocker hold(&p->tree->iconMutex);
            for (int i = 0; i < kIconLeaves; ++i) {
                t_TwMedia* m = TwMediaCreate(0);
                char text[384] = {};
                std::strncpy(text, iconClips()[size_t(i % kIconClips)].c_str(), sizeof text - 1);
                TwMediaGetSet(m, 0, 1, "fullfname", text, nullptr, nullptr);
                TwPlugIFormat::findByMedia(nullptr, m, false);
                new XoCBLeaf(folder, ItemMedia, 0, m);
            }
        }
        state.ResumeTiming();
        p->tree->refreshIcons(false);
        auto last = std::chrono::steady_clock::now();
        double longest = 0;
        while (p->tree->iconThread) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        stallMs = std::max(stallMs, longest);
        state.PauseTiming();
        p->tree->stopRefreshing();
        delete folder;
        state.ResumeTiming();
    }
    state.counters["icons"] = benchmark::Counter(double(kIconLeaves), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stall_ms"] = stallMs;
}

// ffmpeg making a 64 x 48 picture of each of the same files, one run a picture.
void BM_FfmpegIcons(benchmark::State& state)
{
    if (iconClips().empty()) return state.SkipWithError("ffmpeg could not make the clips");
    for (auto _ : state)
        for (int i = 0; i < kIconLeaves; ++i)
            if (run({"ffmpeg", "-nostats", "-i", iconClips()[size_t(i % kIconClips)], "-vf", "scale=64:48", "-frames:v",
                     "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"}) != 0)
                state.SkipWithError("ffmpeg failed");
    state.counters["icons"] = benchmark::Counter(double(kIconLeaves), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- keyword search ----

// The keystrokes of "video" typed into the search line, each running the search over the
// 10,000 leaves' rows in the search pane.
const QStringList kStrokes = {"v", "vi", "vid", "vide", "video"};

void BM_SearchKeystroke(benchmark::State& state)
{
    bigFolder();
    XoSearchBoard* s = window()->searchTab;
    {
        // Keyword texts as media leaves get them.
        for (XoCBLeaf* l = bigFolder()->firstLeaf; l; l = l->next)
            if (QString(l->keywords).isEmpty()) l->initKW(false);
    }
    size_t k = 0;
    for (auto _ : state) s->searchLine->setEditText(kStrokes[int(k++ % size_t(kStrokes.size()))]);
    s->searchLine->setEditText(QString());
}

// A plain case-insensitive substring filter over the same names and keyword texts.
void BM_SubstringFilter(benchmark::State& state)
{
    std::vector<std::pair<QString, QString>> rows;
    for (XoCBLeaf* l = bigFolder()->firstLeaf; l; l = l->next) {
        if (QString(l->keywords).isEmpty()) l->initKW(false);
        rows.emplace_back(l->name, QString(l->keywords));
    }
    size_t k = 0;
    std::vector<const QString*> shown;
    shown.reserve(rows.size());
    for (auto _ : state) {
        const QString& word = kStrokes[int(k++ % size_t(kStrokes.size()))];
        shown.clear();
        for (const auto& r : rows)
            if (r.first.contains(word, Qt::CaseInsensitive) || r.second.contains(word, Qt::CaseInsensitive))
                shown.push_back(&r.first);
        benchmark::DoNotOptimize(shown.data());
    }
}

BENCHMARK(BM_IconThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegIcons)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubstringFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetContainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWidgetFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMedia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDetect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegScdet)->Unit(benchmark::kMillisecond)->UseRealTime();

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
