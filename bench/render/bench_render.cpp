// The render graph's overhead: frames of a two-track timeline with a filter and a transition at
// 720 x 576 (and one second of its sound) rendered through the graph, against the same effect
// callbacks called directly on the same buffers. No FFmpeg equivalent exists for a graph of
// plug-in effects, so the direct calls are the reference.
#include <benchmark/benchmark.h>

#include <QDir>
#include <cstring>
#include <vector>

#include "composite_timeline.h"
#include "effect.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umphost.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xosound.h"

namespace {

// Renders the same three frames and the same second of sound in two ways, once through the graph's
// own render calls and once by calling the functions stored on the nodes' effects. Whichever
// benchmark runs first builds the shared timeline, and later ones reuse its graph and the node
// pointers picked out of it. The direct runs borrow a render block with renderOn, wrap the nodes
// in host records bound to that block, pass one callback's output buffer to the next as input, and
// end with renderOff.
constexpr int W = 720, H = 576;
// 1.0 lands on the filter's segment, 2.0 on the mix and 3.75 on a segment of the default node.
// BM_DirectVideo repeats these times as literals and both frame counters multiply by 3, so a
// change here has to be made there too.
const double kTimes[] = {1.0, 2.0, 3.75};

// The render tests' composite timeline, built once.
struct Timeline {
    UMP_Project* graph = nullptr;
    UMP_Node *top = nullptr, *a = nullptr, *filter = nullptr, *b = nullptr, *mix = nullptr;

    Timeline()
    {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_RENDER_TEST_PLUGINS)), nullptr);
        XoAccessLocker lock;
        auto* p = new TwProject;
        VmTimeline* tl = p->addTimeline(nullptr);
        rtest::CompositeTimeline built(tl);
        graph = TwProjectToUMP(tl, 0, 356400);
        UMP_Node* ts = graph->videoNode;
        // Segments are half open, so a time equal to one segment's end belongs to the next. A time
        // outside them gives null, and the lookups below use the result at once, so their times
        // must hit a segment.
        auto at = [](UMP_Node* s, double t) -> UMP_Node* {
            for (int i = 0; i < s->tsSegmentCount; ++i)
                if (s->tsSegments[i].from <= t && t < s->tsSegments[i].to) return s->tsSegments[i].node;
            return nullptr;
        };
        filter = at(ts, 1.0);
        a = filter->paramInputNode(0);
        mix = at(ts, 2.0);
        b = mix->paramInputNode(1);
        top = at(ts->defaultNode(), 3.75);
    }
};

Timeline& timeline()
{
    static Timeline t;
    return t;
}

void BM_GraphVideo(benchmark::State& state)
{
    Timeline& tl = timeline();
    std::vector<uint8_t> frame(size_t(W) * H * 4);
    for (auto _ : state) {
        for (double t : kTimes) {
            if (!tl.graph->renderVideoToBuffer(t, 0, W, H, 1.0, 25, frame.data(), 1, nullptr, 0, nullptr, 0)) {
                state.SkipWithError("render failed");
                return;
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 3, benchmark::Counter::kIsRate);
}

// One host record per node, made once, as a plug-in sees it during a render.
struct Direct {
    VaVavureCall call;
    UMP_RenderInfo info;
    Direct(UMP_Node* n, UMP_RenderBlock* job) : call(n->effect), info{n, job}
    {
        umpHostInfoPrepare(&call, job);
        // The call stores the address of this object's own info member, so a Direct must stay
        // where it was built; a copy would still lead the callback to the first one's record.
        call.kcb()->pointers[UMP_Project::kcbIndex] = &info;
        t_XoHostInfo* h = call.hi();
        h->width = W;
        h->height = H;
        h->bitsPerPixel = 32;
        h->timebase = 25;
    }
    int run(double t, void* a, void* b, void* out)
    {
        t_XoHostInfo* h = call.hi();
        UMP_Node* n = info.node;
        h->time = t;
        // Progress through the node's segment from 0 to 1: with a segment from 1 to 3, a time of
        // 2.0 gives 0.5. The segment must not have zero length.
        h->position = (t - n->timeSegment[0]) / (n->timeSegment[1] - n->timeSegment[0]);
        h->inputA = a;
        h->inputB = b;
        h->output = out;
        return reinterpret_cast<int (*)(t_XoHostInfo*)>(n->effect->RenderVideoFunctionRT)(h);
    }
};

void BM_DirectVideo(benchmark::State& state)
{
    Timeline& tl = timeline();
    const int job = tl.graph->renderOn();
    UMP_RenderBlock* b = tl.graph->block(job);
    Direct top(tl.top, b), a(tl.a, b), filter(tl.filter, b), bb(tl.b, b), mix(tl.mix, b);
    const size_t n = size_t(W) * H * 4;
    std::vector<uint8_t> frame(n), bufA(n), bufF(n), bufB(n);
    for (auto _ : state) {
        // The chain for 2.0 needs its own bufF, because mix reads the filtered picture and bufB
        // while it writes frame. The node a runs again there since its earlier picture was made
        // for time 1.0.
        a.run(1.0, nullptr, nullptr, bufA.data());
        filter.run(1.0, bufA.data(), nullptr, frame.data());
        a.run(2.0, nullptr, nullptr, bufA.data());
        filter.run(2.0, bufA.data(), nullptr, bufF.data());
        bb.run(2.0, nullptr, nullptr, bufB.data());
        mix.run(2.0, bufF.data(), bufB.data(), frame.data());
        top.run(3.75, nullptr, nullptr, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    tl.graph->renderOff(job);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 3, benchmark::Counter::kIsRate);
}

// One second of 48 kHz stereo 16-bit sound across the switch at 1.5 s.
void BM_GraphSound(benchmark::State& state)
{
    Timeline& tl = timeline();
    std::vector<int16_t> pcm(48000 * 2);
    for (auto _ : state) {
        if (!tl.graph->renderSoundToBuffer(1.0, 2.0, 48000, 2, 2, pcm.data(), 102, nullptr, 0, nullptr, 0)) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
}

// The same sound from the generators' callbacks directly, halved and converted as the filter does.
void BM_DirectSound(benchmark::State& state)
{
    Timeline& tl = timeline();
    const int job = tl.graph->renderOn();
    UMP_RenderBlock* b = tl.graph->block(job);
    Direct a(tl.a, b), top(tl.top, b);
    std::vector<int16_t> pcm(48000 * 2);
    auto part = [](Direct& d, double t0, double t1, float gain, int16_t* out) {
        t_XoHostInfo* h = d.call.hi();
        h->rangeStart = h->time = t0;
        h->rangeEnd = t1;
        h->audioRate = 48000;
        h->audioChannels = 2;
        auto fn = reinterpret_cast<t_XoSound* (*)(t_XoHostInfo*)>(d.info.node->effect->RenderAudioFunction);
        t_XoSound* s = fn(h);
        const size_t n = size_t(s->samples) * 2;
        // The product is cut toward zero: a sample of 1.0 at gain 0.5 is 16383.5 and is stored as
        // 16383. The output needs room for two values per frame the callback returned.
        for (size_t i = 0; i < n; ++i) out[i] = int16_t(s->data[i] * gain * 32767);
        XoSoundDelete(s);
    };
    for (auto _ : state) {
        part(a, 1.0, 1.5, 0.5f, pcm.data());
        // Half a second is 24000 frames of two channels, so the second part starts 48000 values
        // in.
        part(top, 1.5, 2.0, 1.0f, pcm.data() + 48000);
        benchmark::DoNotOptimize(pcm.data());
    }
    tl.graph->renderOff(job);
}

} // namespace

BENCHMARK(BM_GraphVideo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectVideo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSound)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
