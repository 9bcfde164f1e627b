// 720 x 576 frames through the plug-in's Mix, Shutter, Crop and Drop Shadow, each beside
// libavfilter's nearest filter (xfade fade, wipeleft and circleopen, crop + scale, gblur +
// overlay). Each libavfilter graph runs on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "fxbench.h"
#include "kernels.h"

namespace {

using namespace fxbench;

// Both inputs are built once, outside the timed loop. The mixed picture is a separate one that is
// freed on each pass, so the time per frame includes freeing it.
void BM_Mix(benchmark::State& state)
{
    BenchHost h;
    t_XoPic* a = natural(1);
    t_XoPic* b = natural(2);
    for (auto _ : state) XoPicDelete(mix_pics_union(a, b, 0.37f, &h.hi));
    XoPicDelete(a);
    XoPicDelete(b);
    perFrame(state);
}
BENCHMARK(BM_Mix)->Unit(benchmark::kMillisecond);

// The host callbacks are plain function pointers and cannot capture anything, so the two pictures
// reach renderInput through these globals.
t_XoPic* g_a = nullptr;
t_XoPic* g_b = nullptr;
// Returns the shared picture without copying it and ignores the time. BM_Shutter keeps ownership
// and frees both pictures after the loop.
t_XoPic* renderInput(t_XoHostInfo*, intptr_t input, double) { return input == 1 ? g_a : g_b; }
// Turns a field number into an input handle that is never 0 for the first field: field 0 gives
// handle 1, which renderInput maps to g_a, and field 1 gives 2, which maps to g_b.
intptr_t twoInputs(t_XoHostInfo*, int field, int) { return field + 1; }

// Shutter's fields: Progress 3, Softness 4, Type 7; Arg 0 linear, 1 radial.
void BM_Shutter(benchmark::State& state)
{
    BenchHost h;
    g_a = natural(1);
    g_b = natural(2);
    h.table.myRenderPic = &renderInput;
    h.table.myParamInputGet = &twoInputs;
    g_floats = {{3, 0.4}, {4, 0.1}};
    g_ints = {{7, int(state.range(0))}};
    for (auto _ : state) XoPicDelete(ShutterRenderVideo(&h.hi));
    XoPicDelete(g_a);
    XoPicDelete(g_b);
    // These parameter containers are shared by the benchmarks and outlive this one, so they are
    // emptied to keep the values from reaching the next.
    g_floats.clear();
    g_ints.clear();
    perFrame(state);
}
BENCHMARK(BM_Shutter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CropScale(benchmark::State& state)
{
    BenchHost h;
    h.table.XoPicScale = &XoPicScale;
    CROP_LEFT = 1, CROP_TOP = 2, CROP_RIGHT = 3, CROP_BOTTOM = 4, CROP_BOUNDS = 5, CROP_COLOR = 6;
    // The keys are the field numbers assigned just above. The margins leave 720 - 40 - 60 = 620 by
    // 576 - 30 - 16 = 530 pixels, the window size BM_FfmpegCropScale crops to.
    g_ints = {{1, 40}, {2, 30}, {3, 60}, {4, 16}, {5, 1}};
    t_XoPic* in = natural(3);
    // The RT entry points find their pixels through hi, so one output buffer serves each pass. It
    // must outlive the loop because hi.output is a raw pointer into it.
    std::vector<_color_t> out(size_t(W) * H);
    h.hi.inputA = in->pix32;
    h.hi.output = out.data();
    for (auto _ : state) benchmark::DoNotOptimize(CropRenderVideoRT(&h.hi));
    XoPicDelete(in);
    g_ints.clear();
    perFrame(state);
}
BENCHMARK(BM_CropScale)->Unit(benchmark::kMillisecond);

void BM_DropShadow(benchmark::State& state)
{
    BenchHost h;
    DS_SHADOW_OPACITY = 1, DS_OBJECT_OPACITY = 2, DS_OFFSET = 3, DS_DIRECTION = 4, DS_BLUR = 5;
    DS_COLOR = 6, DS_INVERT = 7;
    g_floats = {{1, 0.5}, {2, 1.0}, {3, 0.02}, {4, 0.3}, {5, 0.1}};
    t_XoPic* in = natural(4);
    // i % W is the column, so columns 201 to 499 become opaque and the rest transparent. This
    // gives the object vertical edges that can cast a shadow.
    for (int i = 0; i < W * H; ++i) in->pix32[i].a = uint8_t(i % W > 200 && i % W < 500 ? 255 : 0);
    std::vector<_color_t> out(size_t(W) * H);
    h.hi.inputA = in->pix32;
    h.hi.output = out.data();
    for (auto _ : state) benchmark::DoNotOptimize(DropShadowRenderVideoRT(&h.hi));
    XoPicDelete(in);
    g_floats.clear();
    perFrame(state);
}
BENCHMARK(BM_DropShadow)->Unit(benchmark::kMillisecond);

// Perspective: a plane turned about all three axes, filtering 0, 1 and 2, opaque.
void BM_Perspective(benchmark::State& state)
{
    BenchHost h;
    int id = 1;
    // Numbers the fields 1 to 14 in list order, and the maps below rely on that order: PERSP_RX is
    // fourth and gets 0.02, PERSP_FOV is eleventh and gets 45, PERSP_FILTERING is thirteenth.
    // Moving a name in the list silently shifts the values.
    for (int* cell : {&PERSP_X, &PERSP_Y, &PERSP_Z, &PERSP_RX, &PERSP_RY, &PERSP_RZ, &PERSP_SX, &PERSP_SY, &PERSP_PX,
                      &PERSP_PY, &PERSP_FOV, &PERSP_OPACITY, &PERSP_FILTERING, &PERSP_COMPOSING})
        *cell = id++;
    g_floats = {{1, 0.5}, {2, 0.5}, {3, 0.55}, {4, 0.02}, {5, 0.03}, {6, 0.01},
                {7, 1.0}, {8, 1.0}, {9, 0.5},  {10, 0.5}, {11, 45},  {12, 1.0}};
    g_ints = {{13, int(state.range(0))}, {14, 0}};
    h.table.myRenderBreak = [](t_XoHostInfo*) { return 0; };
    t_XoPic* a = natural(5);
    t_XoPic* b = natural(6);
    std::vector<_color_t> out(size_t(W) * H);
    h.hi.inputA = a->pix32;
    h.hi.inputB = b->pix32;
    h.hi.output = out.data();
    for (auto _ : state) benchmark::DoNotOptimize(PerspectiveRenderVideoRT(&h.hi));
    XoPicDelete(a);
    XoPicDelete(b);
    g_floats.clear();
    g_ints.clear();
    perFrame(state);
}
BENCHMARK(BM_Perspective)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifdef VM_HAVE_AVFILTER
void BM_FfmpegXfadeFade(benchmark::State& s)
{
    // The transition starts at the first frame and is stretched over 60 seconds, which keeps early
    // frames inside it. Converting both inputs to planar gbrap is part of the measured work.
    filtered(s, "[in0]format=gbrap[a];[in1]format=gbrap[b];[a][b]xfade=transition=fade:duration=60:offset=0[out]", 2);
}
void BM_FfmpegXfadeWipeleft(benchmark::State& s)
{
    filtered(s, "[in0]format=gbrap[a];[in1]format=gbrap[b];[a][b]xfade=transition=wipeleft:duration=60:offset=0[out]",
             2);
}
void BM_FfmpegXfadeCircleopen(benchmark::State& s)
{
    filtered(s, "[in0]format=gbrap[a];[in1]format=gbrap[b];[a][b]xfade=transition=circleopen:duration=60:offset=0[out]",
             2);
}
void BM_FfmpegCropScale(benchmark::State& s)
{
    filtered(s, "[in0]crop=620:530:40:16,scale=720:576:flags=bilinear[out]");
}
void BM_FfmpegGblurOverlay(benchmark::State& s)
{
    // One copy of the input gives its alpha, blurred into a grey picture. The other copy is laid
    // over it, shifted by 10 pixels each way.
    filtered(s,
             "[in0]split[a][b];[a]alphaextract,gblur=sigma=4:steps=1,format=gray[m];"
             "[b]format=bgra[fg];[m]format=bgra[sh];[sh][fg]overlay=x=10:y=10:format=rgb[out]");
}
BENCHMARK(BM_FfmpegXfadeFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegXfadeWipeleft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegXfadeCircleopen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCropScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegGblurOverlay)->Unit(benchmark::kMillisecond);
// The same kind of turn as BM_Perspective, as source corners.
void BM_FfmpegPerspective(benchmark::State& s)
{
    filtered(s, "[in0]perspective=x0=-40:y0=10:x1=700:y1=-20:x2=30:y2=590:x3=760:y3=560:interpolation=linear[out]");
}
BENCHMARK(BM_FfmpegPerspective)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// Stands outside the unnamed namespace because it defines main, which has to be a global function.
BENCHMARK_MAIN();
