// Render callbacks of the transitions at 720 x 576 against ffmpeg's xfade (fade, wipeleft,
// slideleft, circleopen, radial, dissolve) on the same two frames, one thread each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "velmira/xohost.h"

#ifdef VM_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}
#endif

// Times one render callback per benchmark by playing the host: run zeroes a function table and a
// t_XoHostInfo, points them at two generated pictures and calls the callback once per pass.
// Settings that a callback asks for through the table come from the globals g_value and g_float,
// so run has to set both before the timed loop, and a word stored for the instance goes through
// g_word. The BM_ functions only choose a callback and those values. With VM_HAVE_AVFILTER
// defined, xfade feeds two frames through a libavfilter graph per pass and reports the same fps
// counter.
int WipeRenderVideoRT(t_XoHostInfo*);
int DoorsRenderVideoRT(t_XoHostInfo*);
int DoorsVerticalRenderVideoRT(t_XoHostInfo*);
int SwingingDoorRenderVideoRT(t_XoHostInfo*);
int OrigamiRenderVideoRT(t_XoHostInfo*);
int ChessWipeRenderVideoRT(t_XoHostInfo*);
int WindscreenWiperRenderVideoRT(t_XoHostInfo*);
int PushRenderVideoRT(t_XoHostInfo*);
int ZoomOutRenderVideoRT(t_XoHostInfo*);
int FlyingCarpetRenderVideoRT(t_XoHostInfo*);
int CubeStretchRenderVideoRT(t_XoHostInfo*);
int FadeDissolveRenderVideoRT(t_XoHostInfo*);
int ChaoticDissolveRenderVideoRT(t_XoHostInfo*);
int IrisStarRenderVideoRT(t_XoHostInfo*);
int IrisRoundRenderVideoRT(t_XoHostInfo*);
int VenetianBlindsRenderVideoRT(t_XoHostInfo*);
int ClockRenderVideoRT(t_XoHostInfo*);
int PinWheelRenderVideoRT(t_XoHostInfo*);
int FractalRenderVideoRT(t_XoHostInfo*);
int SmoulderingPaperRenderVideoRT(t_XoHostInfo*);
int PeelRenderVideoRT(t_XoHostInfo*);
int SphereRenderVideoRT(t_XoHostInfo*);
int RollRenderVideoRT(t_XoHostInfo*);
int SpinRenderVideoRT(t_XoHostInfo*);

namespace {

// The buffer arguments in xfade spell this size out again as text (720x576), so a new size has to
// be entered there too.
constexpr int W = 720, H = 576;
// Each callback is timed at this one point of its transition, so a result is the cost of that
// frame and not an average over the whole effect.
constexpr double kPosition = 0.37;

// Every integer field reads the benchmark's value (the fields share id 0 undeclared).
int g_value = 0;
int intParam(t_XoHostInfo*, int, int) { return g_value; }
// Every curve field reads this value.
double g_float = 0.37;
double floatParam(t_XoHostInfo*, int, int, double) { return g_float; }
// The per-instance word of the one instance the benchmark renders.
void* g_word = nullptr;
// A pointer stored while one frame renders is handed back by userGet on the next, so work done on
// the first pass can be reused on later ones. A second call overwrites the first, as there is one
// slot.
int userSet(t_XoHostInfo*, void* p)
{
    g_word = p;
    return 1;
}
void* userGet(t_XoHostInfo*) { return g_word; }
// Answers each colour field with black, whatever its id or position, and reports success with 1.
int colourParam(t_XoHostInfo*, int, int, _color_t* c, double)
{
    c->b = c->g = c->r = 0;
    return 1;
}
// Drops the message. A failure reaches the benchmark only through the callback's zero return,
// which run checks.
int errorSet(t_XoHostInfo*, const char*) { return 1; }

// Builds a repeatable opaque picture, so runs can be compared with each other.
std::vector<uint32_t> picture(uint32_t seed)
{
    std::vector<uint32_t> v(size_t(W) * H);
    // The product is cut to 32 bits, which scatters neighbouring pixels, and the OR forces the top
    // byte to 255. Pixel 0 is 0xFF000061 for seed 1 (97) and 0xFF0000C2 for seed 2 (194), so the
    // two inputs differ.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint32_t(i * 2654435761u + seed * 97u) | 0xFF000000u;
    return v;
}

// The table functions take no context of ours, so value and curve travel through globals. With
// value 4, as in BM_SpinAway4x4AA, each call of intParam returns 4 whichever field is asked for; a
// benchmark therefore cannot give two integer fields different values.
void run(benchmark::State& state, int (*render)(t_XoHostInfo*), int value, double curve = 0.37)
{
    g_float = curve;
    XoHostFunctions table;
    // Entries not assigned below stay null. A callback that calls another table function needs
    // that entry filled in here first.
    std::memset(&table, 0, sizeof table);
    table.TwErrorSet = &errorSet;
    table.myParamIntGet = &intParam;
    table.myParamColorRGBGet = &colourParam;
    table.myParamFloatGet = &floatParam;
    table.myClipUserDataSet = &userSet;
    table.myClipUserDataGet = &userGet;
    const auto A = picture(1), B = picture(2);
    std::vector<uint32_t> out(size_t(W) * H);
    g_value = value;
    t_XoHostInfo hi;
    // Fields of the host record that are not set below read as zero.
    std::memset(&hi, 0, sizeof hi);
    hi.functions = &table;
    hi.width = W;
    hi.height = H;
    hi.bitsPerPixel = 32;
    hi.position = kPosition;
    for (auto _ : state) {
        // The three pointers are set again on each pass, so a callback that moves them inside hi
        // does not affect the next frame.
        hi.inputA = const_cast<uint32_t*>(A.data());
        hi.inputB = const_cast<uint32_t*>(B.data());
        hi.output = out.data();
        // Zero means failure. Returning here leaves the timed loop early and skips the counters,
        // so a failed run reports no rate.
        if (!render(&hi)) return state.SkipWithError("render");
        // These two calls make the compiler treat the output as read and memory as changed, so the
        // pixel writes cannot be dropped or moved out of the pass.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // One pass is one frame. kIsRate divides the count by the measured time: 500 passes in 0.25 s
    // give 2000 fps.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Wipe(benchmark::State& s) { run(s, WipeRenderVideoRT, 0); }
void BM_ChessWipe(benchmark::State& s) { run(s, ChessWipeRenderVideoRT, 0); }
void BM_WindscreenWiper(benchmark::State& s) { run(s, WindscreenWiperRenderVideoRT, 0); }
void BM_Push(benchmark::State& s) { run(s, PushRenderVideoRT, 0); }
void BM_ZoomOut(benchmark::State& s) { run(s, ZoomOutRenderVideoRT, 0); }
// Right > Left with Anti-Aliasing on.
void BM_FlyingCarpetAA(benchmark::State& s) { run(s, FlyingCarpetRenderVideoRT, 1); }
void BM_CubeStretch(benchmark::State& s) { run(s, CubeStretchRenderVideoRT, 0); }
// Every integer field reads one value, so the grids, pens and smoothing move together.
void BM_TraditionalFade(benchmark::State& s) { run(s, FadeDissolveRenderVideoRT, 0); }
void BM_ChaoticDissolve(benchmark::State& s) { run(s, ChaoticDissolveRenderVideoRT, 0); }
// 3: "Large" smoothing, 3 x 3 cells, pen 3.
void BM_IrisStarLarge(benchmark::State& s) { run(s, IrisStarRenderVideoRT, 3); }
// 1: anti-aliased, one cell, pen 1 (closing).
void BM_IrisRoundAA(benchmark::State& s) { run(s, IrisRoundRenderVideoRT, 1); }
// 2: two blinds, pen 2, "Medium" smoothing.
void BM_VenetianBlindsSmoothed(benchmark::State& s) { run(s, VenetianBlindsRenderVideoRT, 2); }
// 1: one cell, pen 1, clockwise, "Small" smoothing.
void BM_ClockSmoothed(benchmark::State& s) { run(s, ClockRenderVideoRT, 1); }
void BM_PinWheelAA(benchmark::State& s) { run(s, PinWheelRenderVideoRT, 1); }
// No grid: the terrain is made from the seed every frame; curves 20 (zero line 200).
void BM_Fractal(benchmark::State& s) { run(s, FractalRenderVideoRT, 2002, 20.0); }
// The map is made once (accident 128, variation 2002) and reused.
void BM_SmoulderingPaper(benchmark::State& s) { run(s, SmoulderingPaperRenderVideoRT, 2002, 128.0); }
// 1: one cell, pen 1, closing, anti-aliased (Swinging Door: hinge left).
void BM_DoorsAA(benchmark::State& s) { run(s, DoorsRenderVideoRT, 1); }
void BM_DoorsVerticalAA(benchmark::State& s) { run(s, DoorsVerticalRenderVideoRT, 1); }
void BM_SwingingDoorAA(benchmark::State& s) { run(s, SwingingDoorRenderVideoRT, 1); }
// 1: one cell, pen 1, unfolding, anti-aliased.
void BM_OrigamiAA(benchmark::State& s) { run(s, OrigamiRenderVideoRT, 1); }
// 0: Bottom Left, forward, shaded back.
void BM_Peel(benchmark::State& s) { run(s, PeelRenderVideoRT, 0); }
// 0: Left > Right (p 0.37: the sphere forms).
void BM_Sphere(benchmark::State& s) { run(s, SphereRenderVideoRT, 0); }
// 0: opaque, Left > Right; 1: transparent, Right > Left.
void BM_RollOpaque(benchmark::State& s) { run(s, RollRenderVideoRT, 0); }
void BM_RollTransparent(benchmark::State& s) { run(s, RollRenderVideoRT, 1); }
// 4: 4 x 4 tiles, anti-aliased, sharp tines.
void BM_SpinAway4x4AA(benchmark::State& s) { run(s, SpinRenderVideoRT, 4); }
// These lines register the benchmarks before main, and within this file they run in the order
// written here, not in the order of the functions above.
BENCHMARK(BM_Peel);
BENCHMARK(BM_Sphere);
BENCHMARK(BM_RollOpaque);
BENCHMARK(BM_RollTransparent);
BENCHMARK(BM_SpinAway4x4AA);
BENCHMARK(BM_DoorsAA);
BENCHMARK(BM_DoorsVerticalAA);
BENCHMARK(BM_SwingingDoorAA);
BENCHMARK(BM_OrigamiAA);
BENCHMARK(BM_TraditionalFade);
BENCHMARK(BM_ChaoticDissolve);
BENCHMARK(BM_IrisStarLarge);
BENCHMARK(BM_IrisRoundAA);
BENCHMARK(BM_VenetianBlindsSmoothed);
BENCHMARK(BM_ClockSmoothed);
BENCHMARK(BM_PinWheelAA);
BENCHMARK(BM_Fractal);
BENCHMARK(BM_SmoulderingPaper);
BENCHMARK(BM_Wipe);
BENCHMARK(BM_ChessWipe);
BENCHMARK(BM_WindscreenWiper);
BENCHMARK(BM_Push);
BENCHMARK(BM_ZoomOut);
BENCHMARK(BM_FlyingCarpetAA);
BENCHMARK(BM_CubeStretch);

#ifdef VM_HAVE_AVFILTER
// xfade on two planar BGRA frames; a microsecond time base keeps every frame inside the
// transition.
void xfade(benchmark::State& state, const char* transition)
{
    // The graph owns the filter contexts created in it, so avfilter_graph_free at the end also
    // disposes of src and sink.
    AVFilterGraph* graph = avfilter_graph_alloc();
    // Has to be set before the first filter is added to take effect.
    graph->nb_threads = 1;
    AVFilterContext *src[2] = {}, *sink = nullptr;
    const char* args = "video_size=720x576:pix_fmt=gbrap:time_base=1/1000000:frame_rate=1000000/1:pixel_aspect=1/1";
    avfilter_graph_create_filter(&src[0], avfilter_get_by_name("buffer"), "in0", args, nullptr, graph);
    avfilter_graph_create_filter(&src[1], avfilter_get_by_name("buffer"), "in1", args, nullptr, graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    char desc[128];
    std::snprintf(desc, sizeof desc, "[in0][in1]xfade=transition=%s:duration=60:offset=0[out]", transition);
    // The lists are named from the caller's side: outs holds the open outputs of our two sources,
    // which feed the labels in0 and in1 of the description, and in holds the sink that takes its
    // out label. The names are made with av_strdup because avfilter_inout_free frees them.
    AVFilterInOut* outs = avfilter_inout_alloc();
    AVFilterInOut* outs1 = avfilter_inout_alloc();
    outs->name = av_strdup("in0"), outs->filter_ctx = src[0], outs->next = outs1;
    outs1->name = av_strdup("in1"), outs1->filter_ctx = src[1], outs1->next = nullptr;
    AVFilterInOut* in = avfilter_inout_alloc();
    in->name = av_strdup("out"), in->filter_ctx = sink, in->next = nullptr;
    // Configuration is tried only after a successful parse. The lists are then freed on both
    // paths, since the parser may leave unlinked entries in them.
    const bool ok =
        avfilter_graph_parse_ptr(graph, desc, &in, &outs, nullptr) >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
    avfilter_inout_free(&in);
    avfilter_inout_free(&outs);
    if (!ok) {
        avfilter_graph_free(&graph);
        return state.SkipWithError("xfade graph");
    }
    // The frames are filled before the loop, so their making is not timed.
    AVFrame* f[2];
    for (int k = 0; k < 2; ++k) {
        f[k] = av_frame_alloc();
        f[k]->format = AV_PIX_FMT_GBRAP, f[k]->width = W, f[k]->height = H;
        av_frame_get_buffer(f[k], 0);
        // Rows are addressed by linesize, which may be larger than W because of alignment. The
        // terms in p and k make the planes and the two frames differ: x 10, y 5, plane 1, frame 1
        // gives 70 + 5 + 31 + 50 = 156.
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    f[k]->data[p][y * f[k]->linesize[p] + x] = uint8_t((x * 7 + y + p * 31 + k * 50) & 0xFF);
    }
    AVFrame* got = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        // Both inputs get the same timestamp so that the filter pairs them. It grows by one tick,
        // a microsecond, per pass, so the 60 second transition lasts for 60,000,000 passes.
        f[0]->pts = f[1]->pts = pts++;
        // KEEP_REF makes the source take its own reference; without it the frame would be emptied
        // here and could not be sent again on the next pass.
        av_buffersrc_add_frame_flags(src[0], f[0], AV_BUFFERSRC_FLAG_KEEP_REF);
        av_buffersrc_add_frame_flags(src[1], f[1], AV_BUFFERSRC_FLAG_KEEP_REF);
        if (av_buffersink_get_frame(sink, got) >= 0) {
            benchmark::DoNotOptimize(got->data[0]);
            // Gives the buffer back before got is reused for the next frame.
            av_frame_unref(got);
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    av_frame_free(&got);
    av_frame_free(&f[0]);
    av_frame_free(&f[1]);
    avfilter_graph_free(&graph);
}
void BM_FfmpegXfadeFade(benchmark::State& s) { xfade(s, "fade"); }
void BM_FfmpegXfadeWipeLeft(benchmark::State& s) { xfade(s, "wipeleft"); }
void BM_FfmpegXfadeSlideLeft(benchmark::State& s) { xfade(s, "slideleft"); }
BENCHMARK(BM_FfmpegXfadeFade);
BENCHMARK(BM_FfmpegXfadeWipeLeft);
BENCHMARK(BM_FfmpegXfadeSlideLeft);
void BM_FfmpegXfadeCircleOpen(benchmark::State& s) { xfade(s, "circleopen"); }
void BM_FfmpegXfadeRadial(benchmark::State& s) { xfade(s, "radial"); }
void BM_FfmpegXfadeDissolve(benchmark::State& s) { xfade(s, "dissolve"); }
BENCHMARK(BM_FfmpegXfadeCircleOpen);
BENCHMARK(BM_FfmpegXfadeRadial);
BENCHMARK(BM_FfmpegXfadeDissolve);
void BM_FfmpegXfadeZoomIn(benchmark::State& s) { xfade(s, "zoomin"); }
BENCHMARK(BM_FfmpegXfadeZoomIn);
#endif

} // namespace

BENCHMARK_MAIN();
