// Scene-cut detection frames per second at 720 x 576 and 1920 x 1080: our detector beside
// ffmpeg's scdet filter (as in `ffmpeg -vf scdet -f null -`), both fed the same BGRA frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vcsd.h"

#ifdef VM_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}
#endif

namespace {

// Times two scene-cut detectors on the same short clip, built in memory before the clock starts
// and played in a loop. BM_Vcsd hands raw row pointers to VCSD_next_frame, while BM_FfmpegScdet
// copies the clip into AVFrames and pushes them through a source, scdet and sink chain. Both take
// width and height from the benchmark arguments and count one item per frame.
constexpr int kFrames = 8;

// A moving pattern with a cut half way, so both detectors see motion and a scene change.
std::vector<std::vector<uint8_t>> clip(int w, int h)
{
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(size_t(w) * h * 4));
    for (int k = 0; k < kFrames; ++k) {
        // Frames 0 to 3 use phase 0 and frames 4 to 7 phase 2. As the clip is looped, the step
        // from frame 7 back to 0 is a second jump, so each round of eight holds two changes.
        const double phase = k < kFrames / 2 ? 0.0 : 2.0;
        for (int y = 0; y < h; ++y) {
            uint8_t* p = frames[k].data() + size_t(y) * w * 4;
            for (int x = 0; x < w; ++x, p += 4) {
                // The product stays within -1..1, so blue lies in 28..228 and green in 38..218 and
                // neither wraps in a byte. Red depends on x and y alone and stands still while the
                // others move.
                const double v = std::sin((x + 3 * k) * 0.02 + phase) * std::cos((y - 2 * k) * 0.015 + phase);
                p[0] = uint8_t(128 + 100 * v);
                p[1] = uint8_t(128 + 90 * std::sin(v * 3 + phase));
                p[2] = uint8_t((x ^ y) & 0xFF);
                p[3] = 255;
            }
        }
    }
    return frames;
}

// Takes the detector's callback and does nothing, so reporting adds next to no cost.
void ignore(tag_VCSD_data*) {}

void BM_Vcsd(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto frames = clip(w, h);
    tag_VCSD* v = VCSD_new(unsigned(w), unsigned(h), &std::malloc, &std::free);
    tag_VCSD_data d{};
    d.callback = &ignore;
    tag_VCSD_frame f{};
    f.width = unsigned(w);
    f.height = unsigned(h);
    f.fourcc = VCSD_FOURCC('B', 'G', 'R', 'A');
    // Rows in clip are packed without padding: 720 pixels give a pitch of 2880 bytes.
    f.pitch[0] = w * 4;
    int k = 0;
    for (auto _ : state) {
        f.plane[0] = frames[size_t(k)].data();
        k = (k + 1) % kFrames;
        benchmark::DoNotOptimize(VCSD_next_frame(v, &d, &f, unsigned(w), unsigned(h)));
    }
    VCSD_free(v);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// Each pair arrives as range(0), the width, and range(1), the height.
BENCHMARK(BM_Vcsd)->Args({720, 576})->Args({1920, 1080});

#ifdef VM_HAVE_AVFILTER
void BM_FfmpegScdet(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto frames = clip(w, h);
    av_log_set_level(AV_LOG_ERROR); // scdet logs each change it finds
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=bgra:time_base=1/25:pixel_aspect=1/1:frame_rate=25", w,
                  h);
    AVFilterContext *src = nullptr, *det = nullptr, *sink = nullptr;
    // The steps stop at the first failure, so links are made only between filters that exist and
    // the graph is configured last. scdet gets no arguments and runs with its defaults.
    bool ok =
        avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) >= 0 &&
        avfilter_graph_create_filter(&det, avfilter_get_by_name("scdet"), "scdet", nullptr, nullptr, graph) >= 0 &&
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0 &&
        avfilter_link(src, 0, det, 0) >= 0 && avfilter_link(det, 0, sink, 0) >= 0 &&
        avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) {
        avfilter_graph_free(&graph);
        return state.SkipWithError("scdet graph");
    }
    std::vector<AVFrame*> in(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        in[k] = av_frame_alloc();
        in[k]->format = AV_PIX_FMT_BGRA;
        in[k]->width = w;
        in[k]->height = h;
        av_frame_get_buffer(in[k], 0);
        // Copied row by row because linesize may exceed w * 4.
        for (int y = 0; y < h; ++y)
            std::memcpy(in[k]->data[0] + y * in[k]->linesize[0], frames[k].data() + size_t(y) * w * 4, size_t(w) * 4);
    }
    AVFrame* out = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        // pts doubles as the frame counter, so pts 9 sends frame 1 again but with a new, rising
        // timestamp.
        AVFrame* f = in[size_t(pts % kFrames)];
        f->pts = pts++;
        // The reference is kept because the same frame is sent again eight passes later. Emptying
        // the sink on each pass stops finished frames from piling up.
        if (av_buffersrc_add_frame_flags(src, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return state.SkipWithError("feed");
        while (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
    }
    for (AVFrame*& f : in) av_frame_free(&f);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FfmpegScdet)->Args({720, 576})->Args({1920, 1080});
#endif

} // namespace

BENCHMARK_MAIN();
