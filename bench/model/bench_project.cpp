// Saving and loading projects of 1,000 and 10,000 clips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twproject.h"
#include "xoaccess.h"

namespace {

// Makes one effect on the first call and keeps it for the life of the process; the clips of every
// project built here are made from it, so deleting a project must not be followed by deleting the
// effect.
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

// Four tracks of back-to-back clips, each with a two-key curve.
TwProject* build(int clips)
{
    auto* p = new TwProject;
    VmTimeline* tl = p->addTimeline(nullptr);
    std::vector<VmTrack*> tracks;
    for (int i = 0; i < 4; ++i) tracks.push_back(tl->addTrack(nullptr));
    TwEffect* e = effect();
    for (int i = 0; i < clips; ++i) {
        TwClip* c = TwClip::TwClipNew(e);
        t_Keyfloat* kf = e->df->dataKfGet(c->data, 0, 0);
        XoKfKeyAdd(kf, 0, 3, 1, 0, 0);
        XoKfKeyAdd(kf, 1, 3, 2, 0, 0);
        // The remainder picks the track and the integer quotient the place on it: clip 5 goes to
        // track 1 from 2 to 4. Neighbours on a track touch without overlapping, and 1,000 clips
        // fill each track up to 500.
        VmTrack* t = tracks[size_t(i % 4)];
        const double s = double(i / 4) * 2;
        t->clipPlace(c, s, s + 2);
    }
    return p;
}

void BM_Save(benchmark::State& st)
{
    XoAccessLocker lock;
    TwProject* p = build(int(st.range(0)));
    QString err;
    for (auto _ : st) {
        // The timed part takes in making and closing the temporary file and both save calls, the
        // one with a null file and the one that writes.
        FILE* f = std::tmpfile();
        p->save(nullptr, &err);
        benchmark::DoNotOptimize(p->save(f, &err));
        std::fclose(f);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
    delete p;
}

void BM_Load(benchmark::State& st)
{
    XoAccessLocker lock;
    TwProject* p = build(int(st.range(0)));
    QString err;
    FILE* f = std::tmpfile();
    p->save(nullptr, &err);
    p->save(f, &err);
    // The project is gone before the loop, so only the file feeds the loads.
    delete p;
    for (auto _ : st) {
        // Each load leaves the position further on in the file, so it is set back first.
        std::fseek(f, 0, SEEK_SET);
        TwProject* q = TwProject::TwProjectLoadFile(f, &err);
        benchmark::DoNotOptimize(q);
        // Tearing the loaded project down is kept out of the load time.
        st.PauseTiming();
        delete q;
        st.ResumeTiming();
    }
    std::fclose(f);
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

} // namespace

BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
