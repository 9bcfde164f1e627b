// Render functions of the effects plug-in (Solid Color, frame mixing, the Video Source's read and
// fit, the sine generator) against libavfilter's color, blend, swscale + pad and sine.
// Copy has no counterpart: ffmpeg's copy filter passes a reference on, it copies no pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fxbench.h"
#include "mediasource.h"
#include "twaudioone.h"
#include "xopic.h"

#ifdef VM_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace fxbench;

// The shared host with constant parameters: a 1000 s clip, field 0 at 1000, others 1, blue.
double constantParam(t_XoHostInfo*, int field, int, double) { return field == 0 ? 1000.0 : 1.0; }
// Answers pure blue for any field, the colour BM_FfmpegColor asks of its own source.
int blueParam(t_XoHostInfo*, int, int, _color_t* c, double)
{
    c->b = 255;
    c->g = c->r = 0;
    return 1;
}
// Replaces two callbacks of the shared host, so parameters cost next to nothing to fetch. The clip
// range of 0 to 1000 agrees with the 1000 that constantParam returns for field 0.
struct ConstantHost : BenchHost {
    ConstantHost()
    {
        table.myParamFloatGet = &constantParam;
        table.myParamColorRGBGet = &blueParam;
        hi.bitsPerPixel = 0;
        hi.clipStart = 0;
        hi.clipEnd = 1000;
    }
};

std::vector<uint8_t> picture(int w, int h, int seed)
{
    std::vector<uint8_t> v(size_t(w) * h * 4);
    // The i / 4096 term shifts the pattern every 4096 bytes, so rows don't simply repeat. Each
    // seed step adds 13 to every byte, modulo 256, so two seeds give different pictures: byte 1 is
    // 20 for seed 1 and 33 for seed 2.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 7 + size_t(seed) * 13 + i / 4096) & 0xFF);
    return v;
}

void BM_SolidColor(benchmark::State& state)
{
    ConstantHost host;
    COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    for (auto _ : state) {
        t_XoPic* pic = MatteRenderVideo(&host.hi);
        benchmark::DoNotOptimize(pic->pix32);
        // The caller owns the returned picture. Its allocation and release are part of the
        // measured time.
        XoPicDelete(pic);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_SolidColor);

void BM_MixBuffers(benchmark::State& state)
{
    auto a = picture(W, H, 1), b = picture(W, H, 2);
    for (auto _ : state) {
        // The weight 0.25 is the same as all_opacity in BM_FfmpegBlend; change both together.
        mix_buffers(a.data(), b.data(), W * 4, H, W * 4, 0.25);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_MixBuffers);

// The media source's buffer read: a frame of the media's size fitted into 640 x 480.
std::vector<uint8_t> g_frame;
int frameBuf(t_XoHostInfo*, void*, double, _color_t* buf, int w, int h, int pitch)
{
    for (int y = 0; y < h; ++y)
        std::memcpy(buf + size_t(y) * size_t(pitch), g_frame.data() + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    return 1;
}

void BM_VideoSourceReadFit(benchmark::State& state)
{
    ConstantHost host;
    // Has to be filled before read_frame, which gets its pixels through frameBuf.
    g_frame = picture(W, H, 3);
    SRCOpenVInfo r;
    r.getFrameBuf = &frameBuf;
    r.width = W;
    r.height = H;
    r.resolution = 1;
    std::vector<_color_t> out(640 * 480);
    for (auto _ : state) {
        read_frame(&host.hi, &r, 0, nullptr, out.data(), 640, 480, 1.0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts output pixels, as BM_FfmpegScalePad does, so the two rates compare.
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_VideoSourceReadFit);

// 1/25 s of 48 kHz stereo at a clip time (the phase is rebuilt from the clip start).
void sine(benchmark::State& state, double at)
{
    ConstantHost host;
    // 0.04 s at 48000 Hz is 1920 samples per channel. The container is reused, so only the
    // generator is timed.
    TwAudioOne* ao = TwAudioOneCreate(at, at + 0.04, TW_LAYOUT_FLOATS, 48000, 2, 32);
    for (auto _ : state) {
        AudioSineGeneratorMakeAudioUMP(&host.hi, ao);
        benchmark::DoNotOptimize(ao->buffer);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ao->samples);
    TwAudioOneDelete(ao);
}
void BM_Sine10s(benchmark::State& state) { sine(state, 10.0); }
// Beside the 10 s row this shows whether the cost grows with the clip time.
void BM_Sine600s(benchmark::State& state) { sine(state, 600.0); }
BENCHMARK(BM_Sine10s);
BENCHMARK(BM_Sine600s);

#ifdef VM_HAVE_AVFILTER
// Not the same work: the color source fills one frame and hands out references to it.
void BM_FfmpegColor(benchmark::State& state)
{
    Graph g("color=c=blue:s=720x576:r=25,format=bgra[out]", 0, nullptr);
    if (!g.ok) return state.SkipWithError("color graph");
    for (auto _ : state) {
        av_buffersink_get_frame(g.sink, g.frame);
        benchmark::DoNotOptimize(g.frame->data[0]);
        av_frame_unref(g.frame);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_FfmpegColor);

AVFrame* gbrapFrame(int seed, int64_t pts)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_GBRAP;
    f->width = W;
    f->height = H;
    f->pts = pts;
    // Format and size must be set first, as the buffer is laid out from them. Rows may be padded,
    // which is why the fill steps by linesize and not by W.
    av_frame_get_buffer(f, 0);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                f->data[p][y * f->linesize[p] + x] = uint8_t((x * 7 + y + p * 31 + seed) & 0xFF);
    return f;
}

void BM_FfmpegBlend(benchmark::State& state)
{
    Graph g("[in0][in1]blend=all_mode=normal:all_opacity=0.25[out]", 2,
            "video_size=720x576:pix_fmt=gbrap:time_base=1/25:pixel_aspect=1/1");
    if (!g.ok) return state.SkipWithError("blend graph");
    AVFrame* a = gbrapFrame(1, 0);
    AVFrame* b = gbrapFrame(2, 0);
    int64_t pts = 0;
    for (auto _ : state) {
        // blend pairs its inputs by time stamp, so both frames carry the same one, and it has to
        // rise from round to round.
        a->pts = b->pts = pts++;
        // KEEP_REF leaves our frames intact. Without it the filter would take over their data, and
        // the next round would send empty frames.
        if (av_buffersrc_add_frame_flags(g.src[0], a, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersrc_add_frame_flags(g.src[1], b, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return state.SkipWithError("blend input");
        // Having no frame ready is not an error here; the round just goes on.
        if (av_buffersink_get_frame(g.sink, g.frame) >= 0) {
            benchmark::DoNotOptimize(g.frame->data[0]);
            av_frame_unref(g.frame);
        }
    }
    av_frame_free(&a);
    av_frame_free(&b);
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_FfmpegBlend);

void BM_FfmpegScalePad(benchmark::State& state)
{
    auto src = picture(W, H, 3);
    std::vector<uint8_t> work(size_t(W) * H * 4), dst(640 * 480 * 4);
    // Fitting 720x576 into 640x480 is limited by the height: 480 / 576 * 720 = 600 wide, which
    // leaves (640 - 600) / 2 = 20 pixels on either side.
    SwsContext* ctx =
        sws_getContext(W, H, AV_PIX_FMT_BGRA, 600, 480, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        // The read (a copy of the frame), the scale into the middle and the two bands.
        std::memcpy(work.data(), src.data(), work.size());
        const uint8_t* sp[4] = {work.data()};
        const int ss[4] = {W * 4};
        // Starts 20 pixels into the row. The right band then begins at 20 + 600 = 620.
        uint8_t* dp[4] = {dst.data() + 20 * 4};
        const int ds[4] = {640 * 4};
        sws_scale(ctx, sp, ss, 0, H, dp, ds);
        for (int y = 0; y < 480; ++y) {
            std::memset(dst.data() + size_t(y) * 640 * 4, 0, 20 * 4);
            std::memset(dst.data() + size_t(y) * 640 * 4 + 620 * 4, 0, 20 * 4);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_FfmpegScalePad);

// 1/25 s of 48 kHz stereo from the sine source at a time into the stream.
void ffmpegSine(benchmark::State& state, double at)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "sine=frequency=1000:sample_rate=48000:samples_per_frame=1920,"
                  "atrim=start=%g,aformat=sample_fmts=flt:channel_layouts=stereo[out]",
                  at);
    Graph g(text, 0, nullptr, true);
    if (!g.ok) return state.SkipWithError("sine graph");
    for (auto _ : state) {
        // Each call gives the next 1920 samples of a continuous stream, whereas our rows render
        // the same 0.04 s again.
        av_buffersink_get_frame(g.sink, g.frame);
        benchmark::DoNotOptimize(g.frame->data[0]);
        // Releases the reference before g.frame is filled again.
        av_frame_unref(g.frame);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1920);
}
void BM_FfmpegSine(benchmark::State& state) { ffmpegSine(state, 0.0); }
BENCHMARK(BM_FfmpegSine);
#endif

} // namespace

BENCHMARK_MAIN();
