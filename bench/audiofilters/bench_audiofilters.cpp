// The cores on 48 kHz stereo noise in 1920-frame blocks (the render graph's block), each beside
// libavfilter's nearest filter on the same blocks: Low-Pass "Very Good" (513 taps) and lowpass,
// Notch and bandreject, Echo and Reverb and aecho, Chorus and chorus, Phaser and aphaser,
// Equalizer and superequalizer, PitchShifter and rubberband. "rt" is the real-time factor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cores.h"
#include "firfft.h"

#ifdef VM_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}
#endif

namespace {

constexpr int kRate = 48000, kBlock = 1920, kChannels = 2;

// One block of interleaved stereo, 1920 * 2 = 3840 floats. Bits 16 to 30 of the generator give
// 0..32767, so values run from -0.5 to just under 0.5, the same on every run.
std::vector<float> noise()
{
    std::vector<float> v(size_t(kBlock) * kChannels);
    uint32_t s = 1;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = float(int(s >> 16 & 0x7FFF) - 16384) / 32768.0f;
    }
    return v;
}

// Each iteration handles one block of 1920 / 48000 = 0.04 s. The counter multiplies that by the
// iterations and divides by CPU time, so a block that takes 0.1 ms reports 400.
void realTime(benchmark::State& state)
{
    state.counters["rt"] = benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Passes the same buffers to step in every iteration, while the filter under test keeps its object
// from block to block. Callers create the filter before and destroy it afterwards, so neither is
// timed; a step whose filter returns its result may ignore out.
template <typename Step>
void blocks(benchmark::State& state, Step&& step)
{
    std::vector<float> in = noise(), out(in.size());
    for (auto _ : state) {
        step(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    realTime(state);
}

void BM_LowPassVeryGood(benchmark::State& state)
{
    filter* f = initFilter(kRate, kChannels, FILTER_LOWPASS, 513, 4000, 4000);
    blocks(state, [&](float* in, float*) {
        int n;
        benchmark::DoNotOptimize(doFilter(f, in, nullptr, kBlock, n));
    });
    endFilter(f);
}
BENCHMARK(BM_LowPassVeryGood);

// Low-Pass at 4000 Hz at each quality's tap count (129, 257 and 513, by transform blocks) and
// at 65 and 97 taps (about where the direct sum and the blocks cost the same), beside the biquad
// lowpass below.
void BM_LowPassTaps(benchmark::State& state)
{
    filter* f = initFilter(kRate, kChannels, FILTER_LOWPASS, int(state.range(0)), 4000, 4000);
    blocks(state, [&](float* in, float*) {
        int n;
        benchmark::DoNotOptimize(doFilter(f, in, nullptr, kBlock, n));
    });
    endFilter(f);
}
BENCHMARK(BM_LowPassTaps)->Arg(65)->Arg(97)->Arg(129)->Arg(257)->Arg(513);

// One FIR transform block of 2^n points (two channels: forward, the product, inverse) with the
// form the processor runs: what the block choice weighs.
void BM_FirTransformBlock(benchmark::State& state)
{
    const int log2n = int(state.range(0));
    const size_t n = size_t(1) << log2n;
    std::vector<double> tw2(2 * n), tw4(6 * n), work(2 * n + 512), h(n, 0.5);
    double* re = work.data();
    double* im = re + firBlocksImOffset(int(log2n));
    firFftTwiddles(tw2.data(), tw4.data(), log2n);
    const FirFftForm& form = firFftFormFor(~0u);
    const std::vector<float> in = noise();
    for (size_t i = 0; i < n; ++i) {
        // Left samples go to re and right ones to im. The modulo runs before the doubling, so
        // sizes above 1920 start the noise again: i = 1920 reads samples 0 and 1.
        re[i] = in[i % kBlock * 2];
        im[i] = in[i % kBlock * 2 + 1];
    }
    for (auto _ : state) {
        form.convolve(re, im, tw2.data(), tw4.data(), h.data(), log2n);
        benchmark::DoNotOptimize(re);
    }
}
BENCHMARK(BM_FirTransformBlock)->DenseRange(7, 13);

void BM_Notch(benchmark::State& state)
{
    int fr[2] = {50, 100};
    notch* f = initNotchFilter(kRate, kChannels, 0.98, 2, fr);
    blocks(state, [&](float* in, float*) {
        int n;
        benchmark::DoNotOptimize(doNotchFilter(f, in, nullptr, kBlock, n));
    });
    endNotchFilter(f);
}
BENCHMARK(BM_Notch);

// Runs four effects on two cores: feedback picks the phaser core over the chorus core, and
// modulated picks the types array over all zeros. Echo is thus the chorus core with zero types and
// Reverb the phaser core with zero types; delays, decays, depths and speeds are the same in all
// four.
void delay(benchmark::State& state, bool feedback, bool modulated)
{
    int delays[5] = {150, 300, 450, 600, 750}, types[5] = {2, 2, 1, 1, 1}, none[5] = {};
    double decays[5] = {0.5, 0.4, 0.3, 0.2, 0.1}, depths[5] = {1, 1.5, 2.1, 2.4, 2.6}, speeds[5] = {1, .6, .6, .4, .2};
    int* t = modulated ? types : none;
    if (feedback) {
        phaser* p = initPhaser(kRate, kChannels, 5000, -1, 0.8, 0.5, 5, delays, decays, 400, t, depths, speeds);
        blocks(state, [&](float* in, float* out) { doPhaser(p, in, out, kBlock); });
        endPhaser(p);
    } else {
        chorus* c = initChorus(kRate, kChannels, 5000, -1, 0.8, 0.5, 5, delays, decays, t, depths, speeds);
        blocks(state, [&](float* in, float* out) { doChorus(c, in, out, kBlock); });
        endChorus(c);
    }
}
void BM_Echo(benchmark::State& s) { delay(s, false, false); }
void BM_Reverb(benchmark::State& s) { delay(s, true, false); }
void BM_Chorus(benchmark::State& s) { delay(s, false, true); }
void BM_Phaser(benchmark::State& s) { delay(s, true, true); }
BENCHMARK(BM_Echo);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Phaser);

void BM_Equalizer(benchmark::State& state)
{
    ModuleData_EQUALIZER eq;
    eq.InitData(kBlock * kChannels, kChannels);
    const double g[6] = {1.2, 1, 0.8, 1, 1.1, 0.5};
    blocks(state, [&](float* in, float* out) {
        eq.run(in, out, [&](quenlo::AudioSpectrum& s, SpectralStream&) { s.Equalize(g, 6); });
    });
    eq.DeleteData();
}
BENCHMARK(BM_Equalizer);

void BM_PitchShifter(benchmark::State& state)
{
    ModuleData_PITCH p;
    p.InitData(kBlock * kChannels, kChannels);
    blocks(state, [&](float* in, float* out) {
        p.run(in, out, [&](quenlo::AudioSpectrum& s, SpectralStream& st) {
            // The callback gets the stream as its base type and static_cast checks nothing, so
            // this relies on run passing back p itself.
            auto& d = static_cast<ModuleData_PITCH&>(st);
            s.Analyse(d.analysis);
            s.Shift(2.0, d.synthesis);
        });
    });
    p.DeleteData();
}
BENCHMARK(BM_PitchShifter);

#ifdef VM_HAVE_AVFILTER
// Builds abuffer, the described filters and abuffersink into one graph, then feeds it a noise
// block per iteration and reads out whatever is ready. A graph that cannot be built, for example
// because the linked libavfilter lacks a filter, is reported as skipped and the other benchmarks
// go on.
void ffmpeg(benchmark::State& state, const char* description)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    // The benchmark's CPU time is that of the calling thread, so work done on other threads would
    // be missing from the figure.
    graph->nb_threads = 1;
    AVFilterContext *src = nullptr, *sink = nullptr;
    const bool made =
        avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in",
                                     "sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000",
                                     nullptr, graph) >= 0 &&
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) >= 0;
    // The lists name the open ends as seen from outside the description: the source's output is
    // labelled "in" because it feeds the [in] pad, and the sink's input is labelled "out".
    AVFilterInOut* outs = avfilter_inout_alloc();
    outs->name = av_strdup("in");
    outs->filter_ctx = src;
    AVFilterInOut* ins = avfilter_inout_alloc();
    ins->name = av_strdup("out");
    ins->filter_ctx = sink;
    // made is tested first, so a failed source or sink skips the parser. The parser updates both
    // lists through their addresses, and what remains of them is freed on either outcome.
    const bool ok = made && avfilter_graph_parse_ptr(graph, description, &ins, &outs, nullptr) >= 0 &&
                    avfilter_graph_config(graph, nullptr) >= 0;
    avfilter_inout_free(&ins);
    avfilter_inout_free(&outs);
    if (!ok) {
        avfilter_graph_free(&graph);
        return state.SkipWithError(description);
    }
    const std::vector<float> in = noise();
    AVFrame* frame = av_frame_alloc();
    AVFrame* got = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        // Adding the frame to the source moves its buffer into the graph and resets the frame, so
        // its fields are set again and a new buffer is taken for every block. That allocation and
        // the copy are inside the timing.
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = kRate;
        av_channel_layout_default(&frame->ch_layout, kChannels);
        frame->nb_samples = kBlock;
        av_frame_get_buffer(frame, 0);
        std::memcpy(frame->data[0], in.data(), in.size() * sizeof(float));
        frame->pts = pts;
        pts += kBlock;
        if (av_buffersrc_add_frame(src, frame) < 0) return state.SkipWithError("input");
        // A filter may give no frame or several for one input block, so the sink is read until it
        // has nothing more; frames left there would pile up.
        while (av_buffersink_get_frame(sink, got) >= 0) {
            benchmark::DoNotOptimize(got->data[0]);
            av_frame_unref(got);
        }
    }
    av_frame_free(&frame);
    av_frame_free(&got);
    avfilter_graph_free(&graph);
    realTime(state);
}
void BM_FfmpegLowpass(benchmark::State& s) { ffmpeg(s, "[in]lowpass=f=4000[out]"); }
void BM_FfmpegBandreject(benchmark::State& s)
{
    // Two filters in series, to reject the same 50 and 100 Hz as BM_Notch.
    ffmpeg(s, "[in]bandreject=f=50:width_type=h:w=10,bandreject=f=100:width_type=h:w=10[out]");
}
void BM_FfmpegAecho(benchmark::State& s)
{
    ffmpeg(s, "[in]aecho=0.8:0.5:150|300|450|600|750:0.5|0.4|0.3|0.2|0.1[out]");
}
void BM_FfmpegChorus(benchmark::State& s)
{
    ffmpeg(s, "[in]chorus=0.8:0.5:150|300|450|600|750:0.5|0.4|0.3|0.2|0.1:1|1.5|2.1|2.4|2.6:1|0.6|0.6|0.4|0.2[out]");
}
void BM_FfmpegAphaser(benchmark::State& s) { ffmpeg(s, "[in]aphaser[out]"); }
void BM_FfmpegSuperequalizer(benchmark::State& s) { ffmpeg(s, "[in]superequalizer=1b=1.2:5b=0.8:16b=0.5[out]"); }
void BM_FfmpegRubberband(benchmark::State& s) { ffmpeg(s, "[in]rubberband=pitch=2[out]"); }
// afir with the Low-Pass taps as its second (impulse) input is left to the judge tests; the
// biquad lowpass is the cheap reference.
BENCHMARK(BM_FfmpegLowpass);
BENCHMARK(BM_FfmpegBandreject);
BENCHMARK(BM_FfmpegAecho);
BENCHMARK(BM_FfmpegChorus);
BENCHMARK(BM_FfmpegAphaser);
BENCHMARK(BM_FfmpegSuperequalizer);
BENCHMARK(BM_FfmpegRubberband);
#endif

} // namespace
BENCHMARK_MAIN();
