// The timelines window's project files and end of operation: projectSave and projectLoad of a
// project of 1,000 clips beside fwrite and fread of the same bytes, and slotOnEndOperation beside
// a bare graph build of the same timeline.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cnumbers.h"
#include "tlnotation.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "xoaccess.h"

using namespace tltest;

namespace {

// Two video and two audio tracks of 250 two-second clips each.
std::string text1000()
{
    // Clips abut, with even starts: i = 249 gives [498,500), so each track is 500 s long.
    std::string t;
    for (const char* name : {"V1", "V2", "A1", "A2"}) {
        t += std::string(name) + ":";
        for (int i = 0; i < 250; ++i)
            t += std::string(" ") + (name[0] == 'V' ? "v" : "a") + "[" + std::to_string(2 * i) + "," +
                 std::to_string(2 * i + 2) + ")";
        t += "\n";
    }
    return t;
}

// The window under test and the bytes its own project saves to. Fwrite and Fread move those same
// bytes, which makes their rates comparable with those of projectSave and projectLoad.
struct Setup {
    Setup()
    {
        build(w, text1000());
        Vmprj = w.project;
        dlg = std::make_unique<TwStoryDlg>();
        dlg->replace(w.project);
        FILE* f = std::tmpfile();
        dlg->projectSave(f);
        // The file position after the save is taken as the project's size in bytes.
        bytes.resize(std::ftell(f));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    ~Setup()
    {
        // The window goes first. Then w takes back whatever project Vmprj holds by now, which need
        // not be the one the constructor put there, before w itself is destroyed.
        dlg.reset();
        w.project = Vmprj;
        Vmprj = nullptr;
    }
    World w;
    std::unique_ptr<TwStoryDlg> dlg;
    std::vector<unsigned char> bytes;
};

Setup& setup()
{
    // Built by the first benchmark that asks, so after main has made the QApplication that widgets
    // need, and outside the timed loops.
    static Setup s;
    return s;
}

void ProjectSave(benchmark::State& st)
{
    Setup& s = setup();
    FILE* f = std::tmpfile();
    for (auto _ : st) {
        std::rewind(f);
        benchmark::DoNotOptimize(s.dlg->projectSave(f));
        // Flushed inside the timing, so that bytes still in the stdio buffer are counted as
        // written; Fwrite does the same.
        std::fflush(f);
    }
    std::fclose(f);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.bytes.size()));
}

void Fwrite(benchmark::State& st)
{
    Setup& s = setup();
    FILE* f = std::tmpfile();
    for (auto _ : st) {
        std::rewind(f);
        benchmark::DoNotOptimize(std::fwrite(s.bytes.data(), 1, s.bytes.size(), f));
        std::fflush(f);
    }
    std::fclose(f);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.bytes.size()));
}

void ProjectLoad(benchmark::State& st)
{
    Setup& s = setup();
    FILE* f = std::tmpfile();
    std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
    for (auto _ : st) {
        std::rewind(f);
        QString err;
        benchmark::DoNotOptimize(s.dlg->projectLoad(f, err, 0));
    }
    std::fclose(f);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.bytes.size()));
}

void Fread(benchmark::State& st)
{
    Setup& s = setup();
    FILE* f = std::tmpfile();
    std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
    // Allocated once, so the loop times the reading alone.
    std::vector<unsigned char> in(s.bytes.size());
    for (auto _ : st) {
        std::rewind(f);
        benchmark::DoNotOptimize(std::fread(in.data(), 1, in.size(), f));
    }
    std::fclose(f);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.bytes.size()));
}

void EndOperation(benchmark::State& st)
{
    Setup& s = setup();
    TwTimelineWindow* w = s.dlg->currentWindow();
    w->setBackgroundRendering(false);
    for (auto _ : st) w->slotOnEndOperation();
}

void BareGraphBuild(benchmark::State& st)
{
    Setup& s = setup();
    // Asked for here and not kept in Setup, as the loads of ProjectLoad may have run before.
    VmTimeline* tl = s.dlg->currentWindow()->timeline();
    for (auto _ : st) {
        UMP_Project* g = TwProjectToUMP(tl, 0, TW_TIME_MAX);
        benchmark::DoNotOptimize(g);
        // Inside the timing, so ending the graph counts as part of the build.
        if (g) g->renderBreak(1);
    }
}

} // namespace

// Benchmarks run in the order they are registered: the last two work on whatever window the loads
// have left, or on the generated project when a filter leaves ProjectLoad out.
BENCHMARK(ProjectSave)->Unit(benchmark::kMillisecond);
BENCHMARK(Fwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Fread)->Unit(benchmark::kMillisecond);
BENCHMARK(EndOperation)->Unit(benchmark::kMillisecond);
BENCHMARK(BareGraphBuild)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must precede QApplication, whose constructor picks the platform plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
