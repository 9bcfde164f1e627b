// The Sine source's cost per sound chunk by where the chunk lies in a clip of an hour: through the
// render graph (the walk to the chunk starts from the state kept for the node) against the same
// callback on a kernel call, where nothing is kept and every chunk walks from the clip's start
// in 10 ms steps, as every chunk did before. No FFmpeg equivalent keeps a key-framed phase.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "effect.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twaudioone.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"

namespace {

constexpr double kLength = 3600.0, kChunk = 0.04;

struct Clip {
    TwClip* clip = nullptr;
    UMP_Project* graph = nullptr;
    QTemporaryDir dir;

    Clip()
    {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        QDir().mkpath(dir.path() + "/libraries");
        QFile::copy(QStringLiteral(XOEFFECTS_SO), dir.path() + "/libraries/libxol.xoeffects.so");
        TwPlugModule::loadPlugins(QDir(dir.path() + "/libraries"), nullptr);
        TwEffect* sine = TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)");
        if (!sine) return;
        XoAccessLocker lock;
        auto* p = new TwProject;
        VmTrack* track = p->addTimeline(nullptr)->addTrack(nullptr);
        track->kind = 2;
        clip = TwClip::TwClipNew(sine);
        track->clipPlace(clip, 0, kLength);
        graph = TwProjectToUMP(track->timeline, 0, 0);
    }
};

Clip& clip()
{
    static Clip c;
    return c;
}

// Consecutive chunks of the ten seconds from `at` on, as an export asks for them, again and again.
constexpr int kChunks = 250;
void BM_SineGraph(benchmark::State& state)
{
    Clip& c = clip();
    if (!c.graph) return state.SkipWithError("no sine");
    std::vector<float> out(size_t(kChunk * 48000 + 1) * 2);
    const double at = double(state.range(0));
    int n = 0;
    for (auto _ : state) {
        const double t = at + kChunk * (n++ % kChunks);
        QString error;
        if (!c.graph->renderSoundToBuffer(t, t + kChunk, 48000, 2, 4, out.data(), TW_LAYOUT_FLOATS, nullptr, 0, &error,
                                          0))
            return state.SkipWithError(error.toLocal8Bit().constData());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SineKernelCall(benchmark::State& state)
{
    Clip& c = clip();
    if (!c.graph) return state.SkipWithError("no sine");
    VaVavureCall call(c.clip);
    t_XoHostInfo* h = call.hi();
    h->clipStart = 0;
    h->clipEnd = kLength;
    auto make = reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(c.clip->effect->MakeAudioUMP);
    const double at = double(state.range(0));
    int n = 0;
    TwAudioOne* ao = TwAudioOneCreate(at, at + kChunk, TW_LAYOUT_FLOATS, 48000, 2, 32);
    for (auto _ : state) {
        const double t = at + kChunk * (n++ % kChunks);
        ao->from = t;
        ao->to = t + kChunk;
        make(h, ao);
        benchmark::DoNotOptimize(ao->buffer);
    }
    TwAudioOneDelete(ao);
}

} // namespace

BENCHMARK(BM_SineGraph)->Arg(10)->Arg(600)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SineKernelCall)->Arg(10)->Arg(600)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
