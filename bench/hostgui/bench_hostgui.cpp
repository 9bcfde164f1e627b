// The interface host services: a frame of the demo's timeline at 720 x 576 through slot 103,
// which builds a render graph for each request and destroys it, beside
// UMP_Project::renderVideoToBuffer on a graph of the same timeline built once (the render the
// slot wraps; no FFmpeg equivalent exists for a graph of plug-in effects). And the script
// function TwTimeToSMPTE beside a constant native of the same shape, each called 10,000 times
// from compiled script code.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cnumbers.h"
#include "dform.h"
#include "effect.h"
#include "guiscript.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "scriptengine.h"
#include "scriptnative.h"
#include "twclip.h"
#include "twhostgui.h"
#include "twproject.h"
#include "twvideoone.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"

namespace {

constexpr int W = 720, H = 576;
const double kTimes[] = {0.5, 2.0}; // the red clip alone, and inside the Mix

TwClip* solid(VmTrack* t, double s, double e, double r, double g, double b)
{
    TwClip* c = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("SolidColor Xo2 native"));
    const double rgb[3] = {r, g, b};
    DForm* form = c->form();
    if (t_Keyfloat* kf = form->dataKfGet(c->data, 1, 0))
        for (t_Key* k = kf->first; k; k = k->next) form->dataVectorSet(c->data, 1, 0, k->time, rgb);
    form->dataVectorSet(c->data, 1, 0, 0.0, rgb);
    t->clipPlace(c, s, e);
    return c;
}

// The demo's video: red, then blue, joined by a one-second Mix.
struct Demo {
    VmTimeline* tl = nullptr;
    VmTrack* v1 = nullptr;
    bool ok = false;

    Demo()
    {
        static int argc = 1;
        static char name[] = "bench_hostgui";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
        vmUseCNumbers();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        // As the main window does: the interface layer and its script rows before the plug-ins.
        TwHostGuiInstall(nullptr);
        VmHostScriptInitialize();
        TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_BIN_DIR "/libraries")), nullptr);
        TwEffect* mix = TwEffect::TwEffectFindSignAF("Mix Xo2 native");
        if (!mix || !TwEffect::TwEffectFindSignAF("SolidColor Xo2 native")) return;
        XoAccessLocker lock;
        auto* p = new TwProject;
        tl = p->addTimeline(nullptr);
        v1 = tl->addTrack(nullptr);
        v1->kind = 1;
        TwClip* a = solid(v1, 0, 2, 0.9, 0.1, 0.1);
        TwClip* b = solid(v1, 2, 4, 0.1, 0.1, 0.9);
        v1->transitionPlace(TwClip::TwClipNew(mix), 1.5, 2.5, 0);
        a->end = 2.5;
        b->start = 1.5;
        ok = true;
    }
};

Demo& demo()
{
    static Demo d;
    return d;
}

void BM_Slot103(benchmark::State& state)
{
    Demo& d = demo();
    if (!d.ok) return state.SkipWithError("the effects plug-in is missing");
    VaVavureCall call;
    t_XoHostInfo* h = call.hi();
    h->width = W;
    h->height = H;
    h->imageAspect = 0.75;
    h->timebase = 25;
    h->time = kTimes[0];
    TwVideoOne* frame = h->functions->myRenderVideoUMP(h, reinterpret_cast<struct VmTrack*>(d.v1), nullptr);
    if (!frame || !call.getError().isEmpty()) return state.SkipWithError("slot 103 failed");
    for (auto _ : state) {
        for (double t : kTimes) {
            frame->frameTime = t;
            h->functions->myRenderVideoUMP(h, reinterpret_cast<struct VmTrack*>(d.v1), frame);
        }
        benchmark::DoNotOptimize(frame->planeBuffer);
    }
    if (!call.getError().isEmpty()) state.SkipWithError("slot 103 failed");
    h->functions->myTwVideoOneDelete(h, frame);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Slot103)->Unit(benchmark::kMillisecond);

// As a plug-in mostly calls it: a new container each time, which the plug-in then frees.
void BM_Slot103NewFrame(benchmark::State& state)
{
    Demo& d = demo();
    if (!d.ok) return state.SkipWithError("the effects plug-in is missing");
    VaVavureCall call;
    t_XoHostInfo* h = call.hi();
    h->width = W;
    h->height = H;
    h->imageAspect = 0.75;
    h->timebase = 25;
    for (auto _ : state) {
        for (double t : kTimes) {
            h->time = t;
            TwVideoOne* frame = h->functions->myRenderVideoUMP(h, reinterpret_cast<struct VmTrack*>(d.v1), nullptr);
            benchmark::DoNotOptimize(frame->planeBuffer);
            h->functions->myTwVideoOneDelete(h, frame);
        }
    }
    if (!call.getError().isEmpty()) state.SkipWithError("slot 103 failed");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Slot103NewFrame)->Unit(benchmark::kMillisecond);

void BM_GraphBuiltOnce(benchmark::State& state)
{
    Demo& d = demo();
    if (!d.ok) return state.SkipWithError("the effects plug-in is missing");
    UMP_Project* graph = TwProjectToUMP(d.tl, 0, 4);
    if (!graph) return state.SkipWithError("no graph");
    std::vector<uint8_t> buffer(size_t(W) * H * 4);
    const double pixelAspect = double(H) / (W * 0.75);
    for (auto _ : state) {
        for (double t : kTimes)
            if (!graph->renderVideoToBuffer(t, 0, W, H, pixelAspect, 25, buffer.data(), 1, nullptr, 0, nullptr, 0))
                return state.SkipWithError("render failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    delete graph;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphBuiltOnce)->Unit(benchmark::kMillisecond);

// The constant counterpart of TwTimeToSMPTE: the same argument and a new copy of a fixed text.
int constantText(_scriptinfo*, _myretval* rv, void*)
{
    twnative::setPointer(rv, twnative::textCopy("1:01:12", 7));
    return 1;
}

void scriptCalls(benchmark::State& state, const char* function)
{
    if (!demo().ok) return state.SkipWithError("the effects plug-in is missing");
    _scriptinfo si{};
    si.globalDefs = 1;
    static bool declared = [] {
        _scriptinfo d{};
        d.globalDefs = 1;
        ScriptExecuteEx(&d, "#global string VmBenchConstant( float time ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&constantText));
        std::free(d.message);
        return true;
    }();
    (void)declared;
    char text[256];
    std::snprintf(text, sizeof text, "n = 0; string s; while (n < 10000) { s = %s( 61.5 ); n = n + 1; }", function);
    _mycode* code = ScriptCompile(&si, text);
    std::free(si.message);
    si.message = nullptr;
    if (!code || si.failed) {
        ScriptCodeDelete(code);
        return state.SkipWithError("compilation failed");
    }
    for (auto _ : state) {
        if (ScriptCodeExecute(&si, code) != 1) state.SkipWithError("run failed");
        std::free(si.message);
        si.message = nullptr;
    }
    ScriptCodeDelete(code);
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_TwTimeToSMPTE(benchmark::State& state) { scriptCalls(state, "TwTimeToSMPTE"); }
BENCHMARK(BM_TwTimeToSMPTE)->Unit(benchmark::kMillisecond);

void BM_ConstantNative(benchmark::State& state) { scriptCalls(state, "VmBenchConstant"); }
BENCHMARK(BM_ConstantNative)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
