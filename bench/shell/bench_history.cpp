// One undo point (the whole project written as a snapshot file) at 10, 100 and 1,000 clips,
// beside fwrite + fclose of the same bytes, with the same pattern of new and removed files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twproject.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xopaths.h"

namespace {

// Measures an undo point against plain writes of the same bytes, at the same clip counts. The home
// call has to come first, as it points the history at a new directory under /tmp and registers the
// exit handler that clears the history before deleting that directory. openProject then replaces
// the global project, and Vmhist.clear and Init start a fresh history whose file number 1 the
// fwrite benchmark reads back. BM_ProjectSave leaves the history out and calls the project's save
// itself.
std::string home()
{
    static std::string h = [] {
        char tmpl[] = "/tmp/vmbenchhistXXXXXX";
        std::string d = mkdtemp(tmpl);
        std::strcpy(vcomfname, "vmedit");
        std::strcpy(pt_user, d.c_str());
        // atexit takes a function without captures, so the path has to be static. Being built
        // before the handler is registered, it is destroyed after the handler has run.
        static std::string removeAtExit = d;
        atexit([] {
            Vmhist.clear();
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return h;
}

TwEffect* effect()
{
    static TwEffect* e = [] {
        auto* x = new TwEffect(QStringLiteral("Gen"), "bench.gen", 1, nullptr);
        x->df = new DForm;
        x->df->fieldAdd(DF_KEYFLOAT, "Amount", 1);
        x->df->fieldAdd(DF_FLOAT, "Level", 1);
        x->type = 1;
        x->hasCode = true;
        x->addList(nullptr);
        return x;
    }();
    return e;
}

void openProject(int clips)
{
    XoAccessLocker lock;
    delete Vmprj;
    Vmprj = new TwProject;
    VmTimeline* tl = Vmprj->addTimeline(nullptr);
    VmTrack* t[2] = {tl->addTrack(nullptr), tl->addTrack(nullptr)};
    for (int i = 0; i < clips; ++i) {
        TwClip* c = TwClip::TwClipNew(effect());
        t_Keyfloat* kf = effect()->df->dataKfGet(c->data, 0, 0);
        XoKfKeyAdd(kf, 0, 3, 1, 0, 0);
        XoKfKeyAdd(kf, 1, 3, 2, 0, 0);
        // Integer division pairs the clips: clips 4 and 5 both run from 4 to 6, one on each track,
        // so neither track has gaps or overlaps.
        const double s = double(i / 2) * 2;
        t[i % 2]->clipPlace(c, s, s + 2);
    }
}

void BM_HoldProject(benchmark::State& st)
{
    home();
    openProject(int(st.range(0)));
    Vmhist.clear();
    Vmhist.Init(nullptr);
    XoInstallUndoHooks();
    const QString name = QStringLiteral("Move clip");
    for (auto _ : st) XoHoldProject(nullptr, name); // the model's call, through the hooks
    const std::string f = Vmhist.fileName(Vmhist.number);
    st.counters["bytes"] = double(std::filesystem::file_size(f));
    Vmhist.clear();
}

void BM_FwriteSameBytes(benchmark::State& st)
{
    home();
    openProject(int(st.range(0)));
    Vmhist.clear();
    Vmhist.Init(nullptr);
    std::vector<char> bytes(std::filesystem::file_size(Vmhist.fileName(1)));
    FILE* in = std::fopen(Vmhist.fileName(1).c_str(), "rb");
    if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) st.SkipWithError("snapshot unreadable");
    if (in) std::fclose(in);
    // The history's file pattern: a new name each time, the one 51 steps back removed.
    auto name = [](long n) {
        char b[32];
        std::snprintf(b, sizeof b, "%.5ld.sav", n % 100000);
        return Vmhist.prefix + b;
    };
    long n = 1;
    for (auto _ : st) {
        ++n;
        FILE* f = std::fopen(name(n).c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        // For the first rounds n - 51 is negative and names a file that was never written, so
        // remove fails without effect. At n = 52 the first snapshot goes, and 51 files stay from
        // then on.
        std::remove(name(n - 51).c_str());
    }
    st.counters["bytes"] = double(bytes.size());
    Vmhist.clear();
}

// The model's share: the project record written to an open temporary file.
void BM_ProjectSave(benchmark::State& st)
{
    home();
    openProject(int(st.range(0)));
    FILE* f = std::tmpfile();
    QString err;
    for (auto _ : st) {
        // Writing from the start each time keeps the file from growing. Both saves are inside the
        // timed loop, and the first gets no file.
        std::rewind(f);
        benchmark::DoNotOptimize(Vmprj->save(nullptr, &err));
        benchmark::DoNotOptimize(Vmprj->save(f, &err));
    }
    std::fclose(f);
}

BENCHMARK(BM_ProjectSave)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_HoldProject)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FwriteSameBytes)->Arg(10)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
