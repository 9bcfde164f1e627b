// 720 x 576 frames through the slow-motion engine (cross-fade and block motion), Motion Blur of
// three pictures, a Flickering Fade pass, a two-input Multiswitcher and RururedIv 1, 10 and 60 s
// into a clip (it re-simulates from the start), each beside libavfilter's nearest filter
// (framerate, minterpolate, tmix, xfade dissolve, lut2). Each libavfilter graph runs on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "fxbench.h"
#include "slowmotion.h"
#include "timehost.h"
#include "xoeffects.h"
#include "xorand.h"

namespace {

// The same size is written out in the graph arguments inside filtered, so both have to change
// together.
constexpr int W = 720, H = 576;

// A smooth picture with a bright square at an offset (motion for the block search).
std::vector<uint32_t> natural(int shift)
{
    std::vector<uint32_t> v(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The square is 128 x 128. Only its x position depends on the shift: natural(0) puts
            // it at columns 200 to 327, natural(12) at 212 to 339. The background is identical in
            // both.
            const bool square = x >= 200 + shift && x < 328 + shift && y >= 200 && y < 328;
            // Keeps the low 8 bits, so the pattern wraps. At x = 100, y = 50 the sum is 300 + 250
            // + 78 = 628, which leaves 116, and the pixel becomes 0xFF748B3A.
            const uint32_t g = uint32_t((x * 3 + y * 5 + (x * y) / 64) & 0xFF);
            v[size_t(y) * W + size_t(x)] = square ? 0xFFF0C080u : (0xFF000000u | g << 16 | (255 - g) << 8 | (g / 2));
        }
    return v;
}

// An engine that is its own frame source. It owns both pictures, and the pointers it hands out
// stay valid for as long as the object lives.
struct Engine : CSlowMotion {
    std::vector<uint32_t> a = natural(0), b = natural(12);
    // Serves frames 0 and 1, matching the count of 2 passed to SetSequence, and returns null for
    // any other index.
    void* FrameProvider(void*, unsigned k) override { return k == 0 ? a.data() : k == 1 ? b.data() : nullptr; }
};

// One item per iteration, so the reported items per second read as frames per second.
void perFrame(benchmark::State& s) { s.SetItemsProcessed(s.iterations()); }

void BM_SloMoMix(benchmark::State& state)
{
    Engine e;
    e.SetSequence(&e, W, H, 25.0, 2, 0, 0, 0);
    // Frames are 1/25 = 0.04 s apart, so 0.02 s lies exactly halfway between the two.
    // BM_SloMoVector asks for the same time and differs only in the last argument.
    for (auto _ : state) benchmark::DoNotOptimize(e.GetFrameToTime(0.5 / 25, 0));
    perFrame(state);
}
BENCHMARK(BM_SloMoMix)->Unit(benchmark::kMillisecond);

void BM_SloMoVector(benchmark::State& state)
{
    Engine e;
    e.SetSequence(&e, W, H, 25.0, 2, 0, 0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(e.GetFrameToTime(0.5 / 25, 1));
    perFrame(state);
}
BENCHMARK(BM_SloMoVector)->Unit(benchmark::kMillisecond);

// The copy assumes rows without padding in pix32. The result comes from fakehost::pic and is
// released with fakehost::del.
t_XoPic* picture(int shift)
{
    t_XoPic* p = fakehost::pic(W, H);
    const auto v = natural(shift);
    std::memcpy(p->pix32, v.data(), v.size() * 4);
    return p;
}

void BM_MotionBlur3(benchmark::State& state)
{
    timehost::Host host;
    host.hi.width = W;
    host.hi.height = H;
    host.hi.clipEnd = 4;
    host.hi.time = host.hi.position = 0.5;
    host.inputs[0] = 3;
    t_XoPic* pic = picture(0);
    host.pictures[3] = pic;
    host.ints[3] = 1; // equal weights
    host.ints[5] = 3; // three pictures
    host.floats[6] = 3;
    host.table.umpMakeDataGet = nullptr;
    host.table.umpMakeDataSet = nullptr;
    for (auto _ : state) fakehost::del(MotionBlurRenderVideo(host()));
    fakehost::del(pic);
    perFrame(state);
}
BENCHMARK(BM_MotionBlur3)->Unit(benchmark::kMillisecond);

void BM_FlickeringFadePass(benchmark::State& state)
{
    timehost::Host host;
    TwVideoOne* a = timehost::frame(W, H, 0);
    TwVideoOne* b = timehost::frame(W, H, 0);
    const auto va = natural(0), vb = natural(40);
    std::memcpy(b->planeBuffer, vb.data(), vb.size() * 4);
    const _color_t white{255, 255, 255, 255};
    for (auto _ : state) {
        // The pass changes frame a in place, so its pixels are restored from va each time. This
        // copy of 720 * 576 * 4 = 1,658,880 bytes is included in the result.
        std::memcpy(a->planeBuffer, va.data(), va.size() * 4);
        // Seeded afresh on each pass, so all passes draw the same random numbers and do the same
        // work.
        xo::Rand rng(1);
        FlickerTransPass(host(), a, b, 0.4, 0, 0, &white, 0, 1, rng);
        benchmark::DoNotOptimize(a->planeBuffer);
    }
    TwVideoOneDelete(a);
    TwVideoOneDelete(b);
    perFrame(state);
}
BENCHMARK(BM_FlickeringFadePass)->Unit(benchmark::kMillisecond);

t_XoPic* g_pics[2];
void BM_Multiswitcher2(benchmark::State& state)
{
    timehost::Host host;
    host.hi.width = W;
    host.hi.height = H;
    g_pics[0] = picture(0);
    g_pics[1] = picture(30);
    host.items[0] = 2;
    // Handles are 100 plus the item number, and myRenderPic below subtracts the 100 again. Both
    // lambdas must agree on that offset. They cannot capture, which is why the pictures sit in
    // g_pics.
    host.table.myParamInputGet = [](t_XoHostInfo*, int, int item) -> intptr_t { return 100 + item; };
    host.table.myRenderPic = [](t_XoHostInfo*, intptr_t input, double) { return g_pics[input - 100]; };
    // Sets up four blocks of fields, one entry per channel. For c = 2 this writes fields 11, 15,
    // 23 and 27 with 4, 2, 2 and 1.
    for (int c = 0; c < 4; ++c) {
        host.ints[9 + c] = 4; // Min(a, b)
        host.ints[13 + c] = c;
        host.ints[21 + c] = c;
        host.ints[25 + c] = 1;
    }
    for (auto _ : state) fakehost::del(MultiswitcherRenderVideo(host()));
    fakehost::del(g_pics[0]);
    fakehost::del(g_pics[1]);
    perFrame(state);
}
BENCHMARK(BM_Multiswitcher2)->Unit(benchmark::kMillisecond);

void BM_RururedIv(benchmark::State& state)
{
    // Gives each field its own index as its number, so the RIV_ constants can index host.floats
    // and host.ints directly below.
    for (int i = 0; i < RIV_FIELDS; ++i) RIV_CELLS[i] = i;
    timehost::Host host;
    host.hi.width = W;
    host.hi.height = H;
    host.hi.clipEnd = 120;
    host.hi.time = double(state.range(0));
    // Position is the fraction of the 120-second clip: 60 seconds gives 0.5. It has to follow time
    // and clipEnd.
    host.hi.position = host.hi.time / 120;
    host.floats[RIV_INSEGTO] = 5;
    host.ints[RIV_LIFETIME] = 1;
    host.floats[RIV_EMITTERRATE] = 5.0;
    host.floats[RIV_SIZEPROGRESS] = 0.02;
    host.floats[RIV_SIZEMULTIPLIER] = 1;
    host.floats[RIV_OPACITYPROGRESS] = 1;
    host.floats[RIV_OPACITYMULTIPLIER] = 1;
    host.floats[RIV_STARTVELOCITYMAX] = 0.5;
    for (auto _ : state) fakehost::del(RururedIvRenderVideo(host()));
    perFrame(state);
}
BENCHMARK(BM_RururedIv)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

#ifdef VM_HAVE_AVFILTER
using fxbench::Graph;

// Format and size must be set before av_frame_get_buffer, which derives the allocation from them.
// The caller frees the frame.
AVFrame* bgraFrame(int shift)
{
    const auto v = natural(shift);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_BGRA;
    f->width = W;
    f->height = H;
    av_frame_get_buffer(f, 0);
    // Copied row by row because FFmpeg may pad its rows: linesize can be larger than 720 * 4 =
    // 2880 bytes.
    for (int y = 0; y < H; ++y) std::memcpy(f->data[0] + y * f->linesize[0], v.data() + size_t(y) * W, size_t(W) * 4);
    return f;
}

// Frames alternating between two pictures through a filter; items are output frames.
void filtered(benchmark::State& state, const char* description, int inputs = 1)
{
    Graph g(description, inputs, "video_size=720x576:pix_fmt=bgra:time_base=1/25:frame_rate=25/1:pixel_aspect=1/1");
    if (!g.ok) return state.SkipWithError(description);
    AVFrame* a = bgraFrame(0);
    AVFrame* b = bgraFrame(12);
    int64_t pts = 0, frames = 0;
    for (auto _ : state) {
        // Even timestamps send a and odd ones b, so the square jumps by 12 pixels on each frame
        // and motion filters have something to follow.
        AVFrame* f = (pts & 1) ? b : a;
        f->pts = pts;
        // Both frames get the timestamp, because the second input is fed b each time and must stay
        // in step with the first.
        a->pts = b->pts = pts++;
        // KEEP_REF leaves the caller's reference in place. Without it the graph would take the
        // frame over and it could not be sent again.
        if (av_buffersrc_add_frame_flags(g.src[0], f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            (inputs > 1 && av_buffersrc_add_frame_flags(g.src[1], b, AV_BUFFERSRC_FLAG_KEEP_REF) < 0))
            return state.SkipWithError("input");
        // A filter may return no frame, one or several per input, so the sink is read until it has
        // nothing more. Output frames are counted, which keeps filters that double the rate
        // comparable.
        while (av_buffersink_get_frame(g.sink, g.frame) >= 0) {
            benchmark::DoNotOptimize(g.frame->data[0]);
            av_frame_unref(g.frame);
            ++frames;
        }
    }
    av_frame_free(&a);
    av_frame_free(&b);
    state.SetItemsProcessed(frames);
}

// The input runs at 25 frames per second, so fps=50 yields about two output frames per input, one
// of them in between.
void BM_FfmpegFramerate(benchmark::State& s) { filtered(s, "[in0]framerate=fps=50:scene=100[out]"); }
void BM_FfmpegMinterpolate(benchmark::State& s) { filtered(s, "[in0]minterpolate=fps=50:mi_mode=mci[out]"); }
void BM_FfmpegTmix3(benchmark::State& s) { filtered(s, "[in0]tmix=frames=3[out]"); }
void BM_FfmpegXfadeDissolve(benchmark::State& s)
{
    // 60 seconds at 25 frames per second are 1500 frames; frame 750 is half dissolved.
    filtered(s, "[in0][in1]xfade=transition=dissolve:duration=60:offset=0[out]", 2);
}
void BM_FfmpegLut2(benchmark::State& s)
{
    filtered(s, "[in0][in1]lut2=c0='min(x,y)':c1='min(x,y)':c2='min(x,y)':c3='min(x,y)'[out]", 2);
}
BENCHMARK(BM_FfmpegFramerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegMinterpolate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegTmix3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegXfadeDissolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegLut2)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
