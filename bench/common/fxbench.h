// Shared set-up of the effects benchmarks: a host table whose parameters come from maps, a
// textured 720 x 576 picture, and (with libavfilter) a filter graph with named buffer inputs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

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

namespace fxbench {

constexpr int W = 720, H = 576;

// Parameters by field number; a field not in the map reads 0.
inline std::map<int, double> g_floats;
inline std::map<int, int> g_ints;

inline double floatParam(t_XoHostInfo*, int field, int, double)
{
    auto it = g_floats.find(field);
    return it == g_floats.end() ? 0.0 : it->second;
}
inline int intParam(t_XoHostInfo*, int field, int)
{
    auto it = g_ints.find(field);
    return it == g_ints.end() ? 0 : it->second;
}
// Field 1 an orange-ish key colour, others screen blue.
inline int colourParam(t_XoHostInfo*, int field, int, _color_t* c, double)
{
    c->b = field == 1 ? 40 : 255;
    c->g = 200;
    c->r = field == 1 ? 250 : 0;
    return 1;
}
inline TwGeo* noShape(t_XoHostInfo*, int, int) { return nullptr; }
inline intptr_t noInput(t_XoHostInfo*, int, int) { return 0; }
inline t_XoPic* create32(int w, int h) { return XoPicCreate(w, h, 32); }
inline int errorSet(t_XoHostInfo*, const char*) { return 1; }

// A host info block and function table with what the measured functions call.
struct BenchHost {
    BenchHost()
    {
        std::memset(&hi, 0, sizeof hi);
        std::memset(&table, 0, sizeof table);
        table.TwErrorSet = &errorSet;
        table.myPicCreate32 = &create32;
        table.XoPicDelete = &XoPicDelete;
        table.XoPicCopy = &XoPicCopy;
        table.XoBufferScale32 = &XoBufferScale32;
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

// A smooth picture with some texture: gradients, a disc of screen blue, noise.
inline t_XoPic* natural(int seed)
{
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

inline void perFrame(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * W * H); }

#ifdef VM_HAVE_AVFILTER
// A filter graph from a description with buffer inputs "in0", "in1" and one sink "out", on one
// thread, as the plug-in's functions run.
struct Graph {
    Graph(const char* description, int inputs, const char* inputArgs, bool audio = false)
    {
        graph = avfilter_graph_alloc();
        graph->nb_threads = 1;
        AVFilterInOut* outs = nullptr;
        for (int i = inputs - 1; i >= 0; --i) {
            char name[16];
            std::snprintf(name, sizeof name, "in%d", i);
            avfilter_graph_create_filter(&src[i], avfilter_get_by_name(audio ? "abuffer" : "buffer"), name, inputArgs,
                                         nullptr, graph);
            AVFilterInOut* io = avfilter_inout_alloc();
            io->name = av_strdup(name);
            io->filter_ctx = src[i];
            io->next = outs;
            outs = io;
        }
        avfilter_graph_create_filter(&sink, avfilter_get_by_name(audio ? "abuffersink" : "buffersink"), "out", nullptr,
                                     nullptr, graph);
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
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* src[2] = {};
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;
    bool ok = false;
};

// natural(seed) as a BGRA frame.
inline AVFrame* bgraFrame(int seed)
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
inline void filtered(benchmark::State& state, const char* description, int inputs = 1,
                     const char* args = "video_size=720x576:pix_fmt=bgra:time_base=1/25:pixel_aspect=1/1:frame_rate=25")
{
    Graph g(description, inputs, args);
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

// A source filter: frames pulled from the sink.
inline void generated(benchmark::State& state, const char* description)
{
    Graph g(description, 0, nullptr);
    if (!g.ok) return state.SkipWithError(description);
    for (auto _ : state) {
        av_buffersink_get_frame(g.sink, g.frame);
        benchmark::DoNotOptimize(g.frame->data[0]);
        av_frame_unref(g.frame);
    }
    perFrame(state);
}
#endif

} // namespace fxbench
