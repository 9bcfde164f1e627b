// 720 x 576 frames through Mapper, Paste, the rotated paste and DistortByMask beside
// libavfilter's perspective, blend, rotate and displace (each graph on one thread), and Crumble
// (one particle a pixel) at three clip positions: every particle is simulated from its start.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "carried.h"
#include "twvideoone.h"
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
// The quadrilateral (top-left, bottom-left, bottom-right, top-right) of Mapper and perspective.
const double kQuad[4][2] = {{120, 40}, {40, 540}, {660, 500}, {600, 60}};

std::map<int, double> g_floats;
std::map<int, int> g_ints;
std::map<intptr_t, t_XoPic*> g_pictures;
std::map<intptr_t, TwVideoOne*> g_frames;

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
intptr_t inputGet(t_XoHostInfo*, int field, int) { return g_pictures.count(field + 1) ? field + 1 : 0; }
t_XoPic* renderPic(t_XoHostInfo*, intptr_t input, double)
{
    auto it = g_pictures.find(input);
    return it == g_pictures.end() ? nullptr : it->second;
}
TwGeo* someShape(t_XoHostInfo*, int, int) { return reinterpret_cast<TwGeo*>(&g_floats); }
int quadCurves(t_XoHostInfo*, TwGeo*, double, int, void* user, XoCurveCallback cb)
{
    for (int i = 0; i < 4; ++i) {
        double s[2] = {kQuad[i][0], kQuad[i][1]}, e[2] = {kQuad[(i + 1) % 4][0], kQuad[(i + 1) % 4][1]}, z[2] = {0, 0};
        cb(user, s, e, z, z);
    }
    return 1;
}
int hull(t_XoHostInfo*, TwGeo*, double* box, double)
{
    box[0] = 300, box[1] = 200, box[2] = 420, box[3] = 380;
    return 1;
}
t_XoPic* create32(int w, int h) { return XoPicCreate(w, h, 32); }
int errorSet(t_XoHostInfo*, const char*) { return 1; }
TwVideoOne* frameCopy(t_XoHostInfo*, TwVideoOne* target, TwVideoOne* source)
{
    return TwVideoOneCopy(target, source, false);
}
void frameDelete(t_XoHostInfo*, TwVideoOne* f) { TwVideoOneDelete(f); }
TwVideoOne* renderVideo(t_XoHostInfo*, VmTrack* track, TwVideoOne* into)
{
    const TwVideoOne* s = g_frames[reinterpret_cast<intptr_t>(track)];
    std::memcpy(into->planeBuffer, s->planeBuffer, size_t(H) * s->planeBytesPerLine);
    return into;
}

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
        table.myParamInputGet = &inputGet;
        table.myRenderPic = &renderPic;
        table.myParamGeoGet = &someShape;
        table.myGeoCurvesGet = &quadCurves;
        table.myParamGeoHull = &hull;
        table.myTwVideoOneCopy = &frameCopy;
        table.myTwVideoOneDelete = &frameDelete;
        table.myRenderVideoUMP = &renderVideo;
        hi.functions = &table;
        hi.width = W;
        hi.height = H;
        hi.bitsPerPixel = 32;
        hi.pixelAspect = 1.0;
        hi.timebase = 25;
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    t_XoHostInfo hi;
    XoHostFunctions table;
};

// A picture of smooth detail with an opaque alpha.
t_XoPic* natural(int seed)
{
    t_XoPic* p = XoPicCreate(W, H, 32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p->pix32[y * W + x] = {uint8_t(128 + 100 * std::sin(0.031 * x + seed)), uint8_t(255 * y / H),
                                   uint8_t(128 + 90 * std::cos(0.017 * (x + y) + seed)), 255};
    return p;
}

void perFrame(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mapper(benchmark::State& state)
{
    BenchHost h;
    t_XoPic* bg = natural(1);
    t_XoPic* src = natural(2);
    for (auto _ : state) {
        t_XoPic* out = XoPicCopy(bg);
        benchmark::DoNotOptimize(PicMapper(&h.hi, out, src, nullptr, someShape(nullptr, 0, 0), 0, 3, 0, 1.0,
                                           int(state.range(0)), 0, 0, 0, 0, 0, 0, 0));
        XoPicDelete(out);
    }
    XoPicDelete(bg);
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_Mapper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Paste(benchmark::State& state)
{
    BenchHost h;
    g_pictures = {{1, natural(1)}, {2, natural(2)}};
    g_floats = {{3, 1.0}};
    g_ints = {{4, 5}, {6, 1}}; // full coverage, multiply
    for (auto _ : state) XoPicDelete(PasteRenderVideo(&h.hi));
    for (auto& [k, p] : g_pictures) XoPicDelete(p);
    g_pictures.clear();
    perFrame(state);
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond);

void BM_PicPasteEx(benchmark::State& state)
{
    t_XoPic* dst = natural(1);
    t_XoPic* src = natural(2);
    for (auto _ : state) {
        PicPasteEx(dst, src, W / 2.0, H / 2.0, 0.3, 1.0, 1.0);
        benchmark::DoNotOptimize(dst->pix32);
    }
    XoPicDelete(dst);
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_PicPasteEx)->Unit(benchmark::kMillisecond);

void BM_DistortByMask(benchmark::State& state)
{
    BenchHost h;
    DBM_SOURCE = 0, DBM_MASK = 1, DBM_AMOUNT = 2, DBM_DISPLACEMENT = 3, DBM_MASK_MODE = 4;
    g_pictures = {{1, nullptr}, {2, nullptr}}; // inputs 0 and 1 assigned
    TwVideoOne* src = TwVideoOneCreate(TW_LAYOUT_BGRA, W, H);
    t_XoPic* p = natural(3);
    for (int y = 0; y < H; ++y)
        std::memcpy(src->planeBuffer + size_t(y) * src->planeBytesPerLine, p->pix32 + y * W, W * 4);
    XoPicDelete(p);
    g_frames = {{1, src}, {2, src}};
    g_floats = {{2, 0.02}};
    g_ints = {{3, 1}, {4, 0}};
    TwVideoOne* out = TwVideoOneCreate(TW_LAYOUT_BGRA, W, H);
    for (auto _ : state) benchmark::DoNotOptimize(DistortByMaskMakeVideoUMP(&h.hi, out));
    TwVideoOneDelete(out);
    TwVideoOneDelete(src);
    g_pictures.clear();
    perFrame(state);
}
BENCHMARK(BM_DistortByMask)->Unit(benchmark::kMillisecond);

// Crumble at 10, 50 and 100 percent of a 2-second clip.
void BM_Crumble(benchmark::State& state)
{
    BenchHost h;
    CRUMBLE_BACKGROUND = 0, CRUMBLE_FOREGROUND = 1, CRUMBLE_MATTE = 2, CRUMBLE_DURATION = 3, CRUMBLE_PARTICLES = 4;
    CRUMBLE_BURST_SPEED = 7, CRUMBLE_DRIFT_STRENGTH = 11, CRUMBLE_ORDER = 14;
    g_pictures = {{1, natural(1)}, {2, natural(2)}};
    g_floats = {{3, 1.0}, {7, 0.3}, {11, 0.2}};
    g_ints = {{4, 0}, {14, 2}};
    h.hi.clipStart = 0, h.hi.clipEnd = 2;
    h.hi.time = 2.0 * double(state.range(0)) / 100, h.hi.position = double(state.range(0)) / 100;
    for (auto _ : state) XoPicDelete(CrumbleRenderVideo(&h.hi));
    for (auto& [k, pic] : g_pictures) XoPicDelete(pic);
    g_pictures.clear();
    perFrame(state);
}
BENCHMARK(BM_Crumble)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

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
    AVFilterContext* src[3] = {};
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

void filtered(benchmark::State& state, const char* description, int inputs = 1)
{
    Graph g(description, inputs, "video_size=720x576:pix_fmt=bgra:time_base=1/25:pixel_aspect=1/1");
    if (!g.ok) return state.SkipWithError(description);
    AVFrame* f[3] = {bgraFrame(11), bgraFrame(12), bgraFrame(13)};
    int64_t pts = 0;
    for (auto _ : state) {
        for (int i = 0; i < inputs; ++i) {
            f[i]->pts = pts;
            if (av_buffersrc_add_frame_flags(g.src[i], f[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
                return state.SkipWithError("input");
        }
        ++pts;
        while (av_buffersink_get_frame(g.sink, g.frame) >= 0) {
            benchmark::DoNotOptimize(g.frame->data[0]);
            av_frame_unref(g.frame);
        }
    }
    for (AVFrame*& a : f) av_frame_free(&a);
    perFrame(state);
}

void BM_FfmpegPerspective(benchmark::State& s)
{
    filtered(s,
             "[in0]perspective=x0=120:y0=40:x1=600:y1=60:x2=40:y2=540:x3=660:y3=500:sense=destination:"
             "interpolation=linear[out]");
}
void BM_FfmpegBlend(benchmark::State& s)
{
    filtered(s, "[in0]format=gbrap[a];[in1]format=gbrap[b];[a][b]blend=all_mode=multiply[out]", 2);
}
void BM_FfmpegRotate(benchmark::State& s) { filtered(s, "[in0]rotate=0.3:bilinear=1[out]"); }
void BM_FfmpegDisplace(benchmark::State& s) { filtered(s, "[in0][in1][in2]displace=edge=blank[out]", 3); }
BENCHMARK(BM_FfmpegPerspective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegRotate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDisplace)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
