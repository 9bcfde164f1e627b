// 720 x 576 frames through the plug-in's Mix, Shutter, Crop and Drop Shadow, each beside
// libavfilter's nearest filter (xfade fade, wipeleft and circleopen, crop + scale, gblur +
// overlay). Each libavfilter graph runs on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "kernels.h"
#include "xoeffects.h"
#include "xopic.h"

#ifdef VM_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}
#endif

namespace {

constexpr int W = 720, H = 576;

std::map<int, double> g_floats;
std::map<int, int> g_ints;
double floatParam(t_XoHostInfo*, int field, int, double)
{
    auto it = g_floats.find(field);
    return it == g_floats.end() ? 0.0 : it->second;
}
int intParam(t_XoHostInfo*, int field, int)
{
    auto it = g_ints.find(field);
    return it == g_ints.end() ? 0 : it->second;
}
int colourParam(t_XoHostInfo*, int field, int, _color_t* c, double)
{
    c->b = field == 1 ? 40 : 255;
    c->g = 200;
    c->r = field == 1 ? 250 : 0;
    return 1;
}
TwGeo* noShape(t_XoHostInfo*, int, int) { return nullptr; }
intptr_t noInput(t_XoHostInfo*, int, int) { return 0; }
t_XoPic* create32(int w, int h) { return XoPicCreate(w, h, 32); }
int errorSet(t_XoHostInfo*, const char*) { return 1; }

struct BenchHost {
    BenchHost()
    {
        std::memset(&hi, 0, sizeof hi);
        std::memset(&table, 0, sizeof table);
        table.TwErrorSet = &errorSet;
        table.myPicCreate32 = &create32;
        table.XoPicDelete = &XoPicDelete;
        table.XoPicCopy = &XoPicCopy;
        table.myParamFloatGet = &floatParam;
        table.myParamIntGet = &intParam;
        table.myParamColorRGBGet = &colourParam;
        table.myParamGeoGet = &noShape;
        table.myParamInputGet = &noInput;
        hi.functions = &table;
        hi.width = W;
        hi.height = H;
        hi.bitsPerPixel = 32;
        hi.pixelAspect = 1.0;
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    t_XoHostInfo hi;
    XoHostFunctions table;
};

t_XoPic* natural(int seed)
{
    // A smooth picture with some texture: gradients, a disc of screen blue, noise.
    t_XoPic* p = XoPicCreate(W, H, 32);
    uint32_t s = uint32_t(seed) * 2654435761u;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            s = s * 1664525u + 1013904223u;
            const bool disc = (x - 360) * (x - 360) + (y - 288) * (y - 288) > 200 * 200;
            const int n = int(s >> 28);
            p->pix32[y * W + x] =
                disc ? _color_t{uint8_t(230 + n / 2), uint8_t(30 + n), 40, 255}
                     : _color_t{uint8_t(x * 255 / W), uint8_t(y * 255 / H), uint8_t((x + y + n) & 255), 255};
        }
    return p;
}

void perFrame(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * W * H); }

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

t_XoPic* g_a = nullptr;
t_XoPic* g_b = nullptr;
t_XoPic* renderInput(t_XoHostInfo*, intptr_t input, double) { return input == 1 ? g_a : g_b; }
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
    g_ints = {{1, 40}, {2, 30}, {3, 60}, {4, 16}, {5, 1}};
    t_XoPic* in = natural(3);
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
struct Graph {
    Graph(const char* description, int inputs, const char* args)
    {
        graph = avfilter_graph_alloc();
        graph->nb_threads = 1;
        AVFilterInOut* outs = nullptr;
        for (int i = inputs - 1; i >= 0; --i) {
            char name[16];
            std::snprintf(name, sizeof name, "in%d", i);
            avfilter_graph_create_filter(&src[i], avfilter_get_by_name("buffer"), name, args, nullptr, graph);
            AVFilterInOut* io = avfilter_inout_alloc();
            io->name = av_strdup(name);
            io->filter_ctx = src[i];
            io->next = outs;
            outs = io;
        }
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
        AVFilterInOut* in = avfilter_inout_alloc();
        in->name = av_strdup("out");
        in->filter_ctx = sink;
        ok = avfilter_graph_parse_ptr(graph, description, &in, &outs, nullptr) >= 0 &&
             avfilter_graph_config(graph, nullptr) >= 0;
        avfilter_inout_free(&in);
        avfilter_inout_free(&outs);
        frame = av_frame_alloc();
    }
    ~Graph()
    {
        av_frame_free(&frame);
        avfilter_graph_free(&graph);
    }
    AVFilterGraph* graph = nullptr;
    AVFilterContext* src[2] = {};
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;
    bool ok = false;
};

AVFrame* bgraFrame(int seed)
{
    t_XoPic* p = natural(seed);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_BGRA;
    f->width = W;
    f->height = H;
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < H; ++y) std::memcpy(f->data[0] + y * f->linesize[0], p->pix32 + y * W, size_t(W) * 4);
    XoPicDelete(p);
    return f;
}

// Frames through a filter on BGRA input (libavfilter converts where the filter needs to).
void filtered(benchmark::State& state, const char* description, int inputs = 1)
{
    Graph g(description, inputs, "video_size=720x576:pix_fmt=bgra:time_base=1/25:pixel_aspect=1/1:frame_rate=25");
    if (!g.ok) return state.SkipWithError(description);
    AVFrame* a = bgraFrame(11);
    AVFrame* b = bgraFrame(12);
    int64_t pts = 0;
    for (auto _ : state) {
        a->pts = b->pts = pts++;
        if (av_buffersrc_add_frame_flags(g.src[0], a, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            (inputs > 1 && av_buffersrc_add_frame_flags(g.src[1], b, AV_BUFFERSRC_FLAG_KEEP_REF) < 0))
            return state.SkipWithError("input");
        while (av_buffersink_get_frame(g.sink, g.frame) >= 0) {
            benchmark::DoNotOptimize(g.frame->data[0]);
            av_frame_unref(g.frame);
        }
    }
    av_frame_free(&a);
    av_frame_free(&b);
    perFrame(state);
}

void BM_FfmpegXfadeFade(benchmark::State& s)
{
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

BENCHMARK_MAIN();
