// Each filter's render call as an export makes it: 60 s of 48 kHz stereo PCM (two tones and
// noise) in 1/25 s ranges through the filter's RenderAudio or MakeAudioUMP on a host of the
// bench's own, at the filter's starting values (the Equalizer's bands and the pitch shift set
// away from neutral). Beside each, libavfilter's nearest filter on the same 60 s in the same
// 1920-frame blocks: aecho, chorus, aphaser, lowpass (and the FIR firequalizer), highpass,
// bandpass, bandreject, six equalizer bands and rubberband, and afir with each FIR filter's own
// taps. The FIR filters run at each quality (the argument: 129, 257 or 513 taps). One iteration
// is the whole 60 s; "rt" is the real-time factor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "cells.h"
#include "cores.h"
#include "velmira/xorecords.h"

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

// Times two ways of filtering one shared signal, each benchmark being a thin wrapper around a
// driver. On the filter side, sampleFrame and containerFrame number the parameter cells, run the
// filter's init against a Host, apply optional settings and then call the filter range by range;
// the filter calls back through the function table for parameters, user data and input. On the
// libavfilter side, ffmpeg60 pushes the same samples through a graph built from a description
// string. Both sides read pcm(), and the host callbacks keep their state in globals, so one filter
// runs at a time.
constexpr int kRate = 48000, kChannels = 2, kSeconds = 60, kChunks = kSeconds * 25, kBlock = kRate / 25;

const std::vector<float>& pcm()
{
    // Built once, on the first call, and shared by all benchmarks: 48000 * 60 * 2 = 5,760,000
    // interleaved floats.
    static const std::vector<float> v = [] {
        std::vector<float> s(size_t(kRate) * kSeconds * kChannels);
        uint32_t r = 1;
        for (size_t i = 0; i < s.size() / kChannels; ++i) {
            const double t = double(i) / kRate;
            for (int c = 0; c < kChannels; ++c) {
                // A linear congruential generator with a fixed seed, relying on unsigned
                // wrap-around, so each run gets the same noise. It advances per sample, not per
                // frame, so the two channels share the tones but differ in noise.
                r = r * 1664525u + 1013904223u;
                // The shift binds before the mask: 15 bits, 0 to 32767, become -0.5 to just under
                // 0.5. Scaled by 0.05 below, the noise stays within 0.025 and the whole sum within
                // about 0.525, clear of full scale.
                const double n = double(int(r >> 16 & 0x7FFF) - 16384) / 32768.0;
                s[i * kChannels + size_t(c)] =
                    float(0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 6000 * t) + 0.05 * n);
            }
        }
        return s;
    }();
    return v;
}

// The cast truncates, so the small addend catches products that rounding leaves just under a whole
// frame: 5759.9999999 still gives 5760.
int64_t frameOf(double t) { return int64_t(t * kRate + 0.0001); }

// The input's frames [first, first + count), silence outside the 60 s.
void fill(float* to, int64_t first, int64_t count)
{
    // Copied as libavfilter's side of the benchmark copies its frames, so that neither pays more
    // than a copy for its input.
    const std::vector<float>& s = pcm();
    const int64_t total = int64_t(s.size() / kChannels);
    // Clamping both ends to the signal makes any overlap work, including none. For first = -480
    // and count = 1920: from = 0, end = 1440, head = 480 and copied = 1440, so 480 silent frames
    // precede 1440 copied ones. For a range wholly past the end, from and end both equal total,
    // nothing is copied and the last fill silences it all.
    const int64_t from = std::clamp<int64_t>(first, 0, total), end = std::clamp<int64_t>(first + count, 0, total);
    const int64_t head = std::clamp<int64_t>(from - first, 0, count), copied = std::max<int64_t>(0, end - from);
    std::fill(to, to + head * kChannels, 0.0f);
    std::memcpy(to + head * kChannels, s.data() + from * kChannels, size_t(copied) * kChannels * sizeof(float));
    std::fill(to + (head + copied) * kChannels, to + count * kChannels, 0.0f);
}

// ---- the host ----

std::map<int, int> g_ints;
// Parameter values by cell id, as in g_ints. Reading an id that was never set adds it with the
// value 0. Nothing clears the maps between benchmarks, so a value stays until an init or a
// settings function writes it again.
std::map<int, double> g_floats;
// The one user data slot behind wordGet and wordSet. A second filter initialised before the first
// is removed would overwrite the first one's pointer.
void* g_word = nullptr;
// Filled by renderSound, emptied by sampleFrame after each render call.
std::vector<t_XoSound*> g_inputs; // the input sounds of one call, freed after it

t_XoSound* soundCreate(double from, double to, uint32_t rate, uint32_t channels)
{
    auto* s = new t_XoSound{};
    s->from = from;
    s->to = to;
    s->rate = rate;
    s->channels = uint16_t(channels);
    // Counted as the difference of two rounded positions, not from the length, so neighbouring
    // ranges meet with no frame lost or doubled: 0.04 to 0.08 s is 3840 - 1920 = 1920 frames.
    // frameOf counts at kRate, so the count fits only a rate of 48000, and to must not lie before
    // from.
    s->samples = uint32_t(frameOf(to) - frameOf(from));
    // The trailing parentheses zero the samples, so a new sound is silent until written.
    s->data = new float[size_t(s->samples) * channels]();
    return s;
}
void soundDelete(t_XoSound* s)
{
    if (!s) return;
    delete[] s->data;
    delete s;
}
t_XoSound* renderSound(t_XoHostInfo*, intptr_t, double t0, double t1)
{
    t_XoSound* s = soundCreate(t0, t1, kRate, kChannels);
    fill(s->data, frameOf(t0), s->samples);
    // The filter only borrows the sound. It stays in the list until the render call has returned,
    // so a filter may ask for several inputs and read them all together.
    g_inputs.push_back(s);
    return s;
}
TwAudioOne* audioCopy(t_XoHostInfo*, TwAudioOne* target, TwAudioOne* source)
{
    // Only the making of a new container is supported; a call with a target to copy into gets null
    // and changes nothing.
    if (target) return nullptr;
    // The member-wise copy still points at the source's buffer and priv, so both are replaced
    // below. Without its own buffer the copy would change whenever the source is rewritten in
    // place.
    auto* a = new TwAudioOne(*source);
    a->priv = a;
    // Bytes, with 32-bit float samples assumed: 1920 frames of stereo take 1920 * 2 * 4 = 15360.
    a->ownSize = source->samples * source->channels * uint32_t(sizeof(float));
    a->ownBuffer = new uint8_t[a->ownSize];
    std::memcpy(a->ownBuffer, source->buffer, a->ownSize);
    a->buffer = a->ownBuffer;
    return a;
}
void audioDelete(t_XoHostInfo*, TwAudioOne* a)
{
    if (!a) return;
    // Only for containers from audioCopy, which are on the heap and own their buffer. The
    // container that containerFrame passes to a filter lives on the stack and must never come
    // here.
    delete[] a->ownBuffer;
    delete a;
}
TwAudioOne* renderAudio(t_XoHostInfo*, VmTrack*, TwAudioOne* a)
{
    // Overwrites the container's own buffer and hands the same container back, so nothing new has
    // to be freed. This is how input reaches a container filter: containerFrame itself puts no
    // sound into the buffer. The buffer must hold a->samples stereo float frames.
    fill(reinterpret_cast<float*>(a->buffer), frameOf(a->from), a->samples);
    return a;
}
// The message is dropped; a failure shows only in the null or zero that the filter's render call
// returns.
int errorSet(t_XoHostInfo*, const char*) { return 1; }
// A fixed non-zero handle for whatever input is asked for; renderSound ignores the handle it
// receives.
intptr_t inputGet(t_XoHostInfo*, int, int) { return 1; }
// Like floatGet, looks at the id alone, so a parameter keeps one value over the whole 60 s.
int intGet(t_XoHostInfo*, int id, int) { return g_ints[id]; }
int intSet(t_XoHostInfo*, int id, int, int v)
{
    g_ints[id] = v;
    return 1;
}
double floatGet(t_XoHostInfo*, int id, int, double) { return g_floats[id]; }
int floatSet(t_XoHostInfo*, int id, int, double, double v)
{
    g_floats[id] = v;
    return 1;
}
void* wordGet(t_XoHostInfo*) { return g_word; }
int wordSet(t_XoHostInfo*, void* p)
{
    g_word = p;
    return 1;
}

// The host as a filter sees it. Slots not assigned in the constructor stay zeroed, so a filter
// that begins to use another host function needs it added here. hi points into this same object,
// so a Host must not be copied: the copy's hi would still refer to the first one's table.
struct Host {
    XoHostFunctions table{};
    t_XoHostInfo hi{};
    Host()
    {
        table.TwErrorSet = &errorSet;
        table.XoSoundCreate = &soundCreate;
        table.XoSoundDelete = &soundDelete;
        table.myParamInputGet = &inputGet;
        table.myParamIntGet = &intGet;
        table.myParamIntSet = &intSet;
        table.myParamFloatGet = &floatGet;
        table.myParamFloatSet = &floatSet;
        table.myRenderSound = &renderSound;
        table.myClipUserDataGet = &wordGet;
        table.myClipUserDataSet = &wordSet;
        table.myTwAudioOneCopy = &audioCopy;
        table.myTwAudioOneDelete = &audioDelete;
        table.myRenderAudioUMP = &renderAudio;
        hi.functions = &table;
    }
};

// Every cell of the filters gets an id of its own, as a declaration would hand them out.
template <typename Cells>
void number(Cells& c, int& next)
{
    // Walks the struct as a plain array of ints, so a cell struct may hold nothing but int
    // members. With next at 10, a struct of five ints gets 10 to 14 and leaves next at 15.
    int* p = reinterpret_cast<int*>(&c);
    for (size_t i = 0; i < sizeof(Cells) / sizeof(int); ++i) p[i] = next++;
}
void numberCells()
{
    // One counter runs through all the structs, so no two cells share an id, and starting from 0
    // gives the same ids each time. This must come before init and settings, which store values
    // under these ids.
    int next = 0;
    for (DelayCells& c : g_delay) number(c, next);
    for (FilterCells& c : g_filter) number(c, next);
    number(g_eq, next);
    number(g_pitch, next);
}

void realTime(benchmark::State& state)
{
    // The library multiplies the value by the iterations and divides by the measured time:
    // iterations of 0.5 s each give 60 / 0.5 = 120.
    state.counters["rt"] = benchmark::Counter(double(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

// A sample-frame filter: RenderAudio over the 60 s, one range at a time.
void sampleFrame(benchmark::State& state, int (*init)(t_XoHostInfo*), t_XoSound* (*render)(t_XoHostInfo*),
                 void (*remove)(t_XoHostInfo*), void (*settings)(benchmark::State&) = nullptr)
{
    numberCells();
    Host h;
    init(&h.hi);
    // After init, so that starting values stored by init cannot overwrite the benchmark's own.
    if (settings) settings(state);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            // Computed from i instead of summed up, so no error accumulates, and each rangeEnd is
            // exactly the next rangeStart. Position is the fraction of the clip: i = 750 starts at
            // 30 s and gives 0.5.
            h.hi.rangeStart = i * (1.0 / 25);
            h.hi.rangeEnd = (i + 1) * (1.0 / 25);
            h.hi.position = h.hi.rangeStart / kSeconds;
            t_XoSound* out = render(&h.hi);
            if (!out) return state.SkipWithError("render failed");
            benchmark::DoNotOptimize(out->data);
            soundDelete(out);
            // The output must be a sound of its own: one of g_inputs returned as it came would be
            // deleted twice here. For the same reason a filter must leave its input sounds
            // undeleted.
            for (t_XoSound* s : g_inputs) soundDelete(s);
            g_inputs.clear();
        }
    }
    remove(&h.hi);
    realTime(state);
}

// A container-frame filter: MakeAudioUMP on one 1920-frame container a range.
void containerFrame(benchmark::State& state, int (*init)(t_XoHostInfo*), int (*make)(t_XoHostInfo*, TwAudioOne*),
                    void (*remove)(t_XoHostInfo*), void (*settings)())
{
    numberCells();
    Host h;
    init(&h.hi);
    settings();
    // One buffer serves all the ranges. The filter has to leave its result in it, and the next
    // range's input then overwrites that.
    std::vector<float> buffer(size_t(kBlock) * kChannels);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            // Built afresh for each range, so no field a filter changed carries over. The buffer
            // is borrowed from the vector; ownBuffer stays empty.
            TwAudioOne ao{};
            ao.priv = &ao;
            ao.from = i * (1.0 / 25);
            ao.to = (i + 1) * (1.0 / 25);
            ao.layoutId = TW_LAYOUT_FLOATS;
            ao.samples = kBlock;
            ao.rate = kRate;
            ao.channels = kChannels;
            ao.bits = 32;
            ao.buffer = reinterpret_cast<uint8_t*>(buffer.data());
            h.hi.position = ao.from / kSeconds;
            if (!make(&h.hi, &ao)) return state.SkipWithError("render failed");
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    remove(&h.hi);
    realTime(state);
}

void BM_Render60sEcho(benchmark::State& s)
{
    sampleFrame(s, &AfxDelayEchoInit, &AfxDelayEchoRenderAudio, &AfxDelayEchoDeleteUserData);
}
void BM_Render60sReverb(benchmark::State& s)
{
    sampleFrame(s, &AfxDelayReverbInit, &AfxDelayReverbRenderAudio, &AfxDelayReverbDeleteUserData);
}
void BM_Render60sChorus(benchmark::State& s)
{
    sampleFrame(s, &AfxDelayChorusInit, &AfxDelayChorusRenderAudio, &AfxDelayChorusDeleteUserData);
}
void BM_Render60sPhaser(benchmark::State& s)
{
    sampleFrame(s, &AfxDelayPhaserInit, &AfxDelayPhaserRenderAudio, &AfxDelayPhaserDeleteUserData);
}
// A FIR filter at the quality of the benchmark's tap count (129, 257 or 513).
template <int Which>
void firQuality(benchmark::State& state)
{
    // The tap count becomes the quality index: 129 gives 0, 257 gives 1 and 513 gives 2. Which is
    // a template argument because settings is a plain function pointer and cannot carry a value;
    // as used below, g_filter holds band pass at 0, band stop at 1, high pass at 2 and low pass at
    // 3.
    g_ints[g_filter[Which].quality] = state.range(0) <= 129 ? 0 : state.range(0) <= 257 ? 1 : 2;
}
void BM_Render60sLowPass(benchmark::State& s)
{
    sampleFrame(s, &AfxFiltersLowpassInit, &AfxFiltersLowpassRenderAudio, &AfxFiltersLowpassDeleteUserData,
                &firQuality<3>);
}
void BM_Render60sHighPass(benchmark::State& s)
{
    sampleFrame(s, &AfxFiltersHighpassInit, &AfxFiltersHighpassRenderAudio, &AfxFiltersHighpassDeleteUserData,
                &firQuality<2>);
}
void BM_Render60sBandPass(benchmark::State& s)
{
    sampleFrame(s, &AfxFiltersBandpassInit, &AfxFiltersBandpassRenderAudio, &AfxFiltersBandpassDeleteUserData,
                &firQuality<0>);
}
void BM_Render60sBandStop(benchmark::State& s)
{
    sampleFrame(s, &AfxFiltersBandstopInit, &AfxFiltersBandstopRenderAudio, &AfxFiltersBandstopDeleteUserData,
                &firQuality<1>);
}
void BM_Render60sNotch(benchmark::State& s)
{
    sampleFrame(s, &AfxFiltersNotchInit, &AfxFiltersNotchRenderAudio, &AfxFiltersNotchDeleteUserData);
}
// At namespace scope so that the lambda below can read it without a capture; a capturing lambda
// would not convert to the function pointer containerFrame takes.
const double kBands[6] = {0.5, 0.2, 0.0, -0.3, 0.4, -1.0};
void BM_Render60sEqualizer(benchmark::State& s)
{
    containerFrame(s, &AfxEqualizerInit, &AfxEqualizerMakeAudioUMP, &AfxEqualizerDeleteUserData, [] {
        for (int i = 0; i < 6; ++i) g_floats[g_eq.band[i]] = kBands[i];
    });
}
void BM_Render60sPitchShifter(benchmark::State& s)
{
    containerFrame(s, &AfxPitchInit, &AfxPitchMakeAudioUMP, &AfxPitchDeleteUserData,
                   [] { g_floats[g_pitch.shift] = 12.0; });
}
BENCHMARK(BM_Render60sEcho)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sReverb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sChorus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sPhaser)->Unit(benchmark::kMillisecond);
// firQuality reads state.range(0), so each FIR benchmark needs an Arg.
BENCHMARK(BM_Render60sLowPass)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sHighPass)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sBandPass)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sBandStop)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sNotch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sEqualizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render60sPitchShifter)->Unit(benchmark::kMillisecond);

#ifdef VM_HAVE_AVFILTER
// The same 60 s through a libavfilter graph in 1920-frame frames, drained as it goes. With taps
// the graph has a second input "ir" that takes them (both channels) as its whole stream first.
void ffmpeg60(benchmark::State& state, const char* description, const std::vector<float>* taps = nullptr)
{
    for (auto _ : state) {
        // A graph keeps filter state and timestamps, so each iteration gets a new one, with its
        // building and freeing kept out of the time.
        state.PauseTiming();
        AVFilterGraph* graph = avfilter_graph_alloc();
        // Keeps libavfilter from spreading a filter over worker threads, so its work is compared
        // on a single thread.
        graph->nb_threads = 1;
        AVFilterContext *src = nullptr, *irSrc = nullptr, *sink = nullptr;
        // Repeats kRate and kChannels as text; a change to either constant has to be made here
        // too.
        const char* format = "sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000";
        const bool made =
            avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in", format, nullptr, graph) >= 0 &&
            (!taps || avfilter_graph_create_filter(&irSrc, avfilter_get_by_name("abuffer"), "ir", format, nullptr,
                                                   graph) >= 0) &&
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) >=
                0;
        // Seen from the parsed description, the sources are open outputs and the sink an open
        // input. The names must match the labels [in], [ir] and [out] in the description, and are
        // duplicated because avfilter_inout_free frees them.
        AVFilterInOut* outs = avfilter_inout_alloc();
        outs->name = av_strdup("in");
        outs->filter_ctx = src;
        if (taps) {
            outs->next = avfilter_inout_alloc();
            outs->next->name = av_strdup("ir");
            outs->next->filter_ctx = irSrc;
        }
        AVFilterInOut* ins = avfilter_inout_alloc();
        ins->name = av_strdup("out");
        ins->filter_ctx = sink;
        const bool ok = made && avfilter_graph_parse_ptr(graph, description, &ins, &outs, nullptr) >= 0 &&
                        avfilter_graph_config(graph, nullptr) >= 0;
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outs);
        if (!ok) {
            avfilter_graph_free(&graph);
            return state.SkipWithError(description);
        }
        AVFrame* frame = av_frame_alloc();
        AVFrame* got = av_frame_alloc();
        if (taps) {
            frame->format = AV_SAMPLE_FMT_FLT;
            frame->sample_rate = kRate;
            av_channel_layout_default(&frame->ch_layout, kChannels);
            frame->nb_samples = int(taps->size());
            av_frame_get_buffer(frame, 0);
            float* to = reinterpret_cast<float*>(frame->data[0]);
            // Packed stereo, so data[0] holds both channels interleaved and each tap is written
            // twice.
            for (size_t i = 0; i < taps->size(); ++i) to[2 * i] = to[2 * i + 1] = (*taps)[i];
            frame->pts = 0;
            // The null frame marks the end of the stream; afir waits for the end of its impulse
            // response before it starts to convolve.
            if (av_buffersrc_add_frame(irSrc, frame) < 0 || av_buffersrc_add_frame(irSrc, nullptr) < 0)
                return state.SkipWithError("taps");
        }
        state.ResumeTiming();
        const float* s = pcm().data();
        for (int i = 0; i < kChunks; ++i) {
            // av_buffersrc_add_frame takes over the buffer and resets the frame, so all fields and
            // a new buffer must be set for each block.
            frame->format = AV_SAMPLE_FMT_FLT;
            frame->sample_rate = kRate;
            av_channel_layout_default(&frame->ch_layout, kChannels);
            frame->nb_samples = kBlock;
            av_frame_get_buffer(frame, 0);
            std::memcpy(frame->data[0], s + size_t(i) * kBlock * kChannels, size_t(kBlock) * kChannels * sizeof(float));
            // In units of the 1/48000 time base, that is in frames: block 2 starts at 3840.
            frame->pts = int64_t(i) * kBlock;
            if (av_buffersrc_add_frame(src, frame) < 0) return state.SkipWithError("input");
            // One block in may give no frame or several out, depending on how the filter buffers;
            // the loop ends when the sink has nothing ready.
            while (av_buffersink_get_frame(sink, got) >= 0) {
                benchmark::DoNotOptimize(got->data[0]);
                av_frame_unref(got);
            }
        }
        state.PauseTiming();
        av_frame_free(&frame);
        av_frame_free(&got);
        avfilter_graph_free(&graph);
        // The timer has to be running again when the loop tests for its end.
        state.ResumeTiming();
    }
    realTime(state);
}

// The kernel of a FIR filter at its starting values ("Good", 257 taps) as an impulse response,
// gain correction included: what afir convolves with.
std::vector<float> firTaps(int type, int f1, int f2)
{
    filter* f = initFilter(kRate, 1, type, 257, f1, f2);
    std::vector<float> ir;
    // h holds one half of a symmetric kernel with the centre at index 0, so the mirrored walk
    // gives 2 * coefficients - 1 taps: 129 stored values unfold to 257, from h[128] down to h[0]
    // and back up.
    for (int k = -(f->coefficients - 1); k <= f->coefficients - 1; ++k)
        ir.push_back(float(f->h[std::abs(k)] * f->gain));
    // The taps are already copied into ir, which outlives the filter.
    endFilter(f);
    return ir;
}
void firPeer(benchmark::State& state, int type, int f1, int f2)
{
    const std::vector<float> taps = firTaps(type, f1, f2);
    // The taps carry the filter's gain already, so gtype=none and irgain=1 keep afir from scaling
    // them again.
    ffmpeg60(state, "[in][ir]afir=gtype=none:irgain=1[out]", &taps);
}

// The filters' starting values: Echo's five echoes, Reverb's and Phaser's the same delays, the
// frequency filters at 1000 Hz (band filters 1000 to 5000 Hz), Notch at 50 Hz.
void BM_Ffmpeg60sAecho(benchmark::State& s)
{
    // Delays in milliseconds, paired by position with the decays, so both lists need the same
    // length; chorus below adds lists of speeds and depths under the same rule.
    ffmpeg60(s, "[in]aecho=0.8:0.5:150|300|450|600|750:0.5|0.4|0.3|0.2|0.1[out]");
}
void BM_Ffmpeg60sChorus(benchmark::State& s)
{
    ffmpeg60(s, "[in]chorus=0.8:0.5:150|300|450|600|750:0.5|0.4|0.3|0.2|0.1:1|1.5|2.1|2.4|2.6:1|0.6|0.6|0.4|0.2[out]");
}
void BM_Ffmpeg60sAphaser(benchmark::State& s) { ffmpeg60(s, "[in]aphaser[out]"); }
void BM_Ffmpeg60sLowpass(benchmark::State& s) { ffmpeg60(s, "[in]lowpass=f=1000[out]"); }
// An FIR low-pass of libavfilter's own (FFT-based), beside the biquad.
void BM_Ffmpeg60sFirequalizer(benchmark::State& s)
{
    // Gain in dB by frequency: 0 below 1000 Hz and -200 from there up. The inner quotes keep the
    // graph parser from taking the commas as filter separators.
    ffmpeg60(s, "[in]firequalizer=gain='if(lt(f,1000),0,-200)'[out]");
}
void BM_Ffmpeg60sHighpass(benchmark::State& s) { ffmpeg60(s, "[in]highpass=f=1000[out]"); }
// The same 257 taps as each FIR filter's, through afir (libavfilter's FFT convolution).
void BM_Ffmpeg60sAfirLowPass(benchmark::State& s) { firPeer(s, FILTER_LOWPASS, 1000, 1000); }
void BM_Ffmpeg60sAfirHighPass(benchmark::State& s) { firPeer(s, FILTER_HIGHPASS, 1000, 1000); }
void BM_Ffmpeg60sAfirBandPass(benchmark::State& s) { firPeer(s, FILTER_BANDPASS, 1000, 5000); }
void BM_Ffmpeg60sAfirBandStop(benchmark::State& s) { firPeer(s, FILTER_BANDSTOP, 1000, 5000); }
// Centre and width in Hz that give the band filters' edges: 3000 - 2000 = 1000 and 3000 + 2000 =
// 5000.
void BM_Ffmpeg60sBandpass(benchmark::State& s) { ffmpeg60(s, "[in]bandpass=f=3000:width_type=h:w=4000[out]"); }
void BM_Ffmpeg60sBandreject(benchmark::State& s) { ffmpeg60(s, "[in]bandreject=f=3000:width_type=h:w=4000[out]"); }
void BM_Ffmpeg60sBandrejectNotch(benchmark::State& s) { ffmpeg60(s, "[in]bandreject=f=50:width_type=h:w=10[out]"); }
void BM_Ffmpeg60sEqualizer(benchmark::State& s)
{
    // Six filters in series, one for each entry of kBands in order, with g = 20 * log10(1 + band)
    // in dB: 0.5 gives 3.5 and -0.3 gives -3.1. For -1.0 the logarithm has no finite value, and
    // -30 is used.
    ffmpeg60(s,
             "[in]equalizer=f=60:t=o:w=2:g=3.5,equalizer=f=250:t=o:w=2:g=1.6,equalizer=f=1000:t=o:w=2:g=0,"
             "equalizer=f=4000:t=o:w=2:g=-3.1,equalizer=f=12000:t=o:w=2:g=2.9,"
             "equalizer=f=50:t=q:w=4:g=-30[out]");
}
// A frequency ratio, set beside the shift of 12.0 in BM_Render60sPitchShifter: 440 Hz becomes
// 492.8 Hz.
void BM_Ffmpeg60sRubberband(benchmark::State& s) { ffmpeg60(s, "[in]rubberband=pitch=1.12[out]"); }
BENCHMARK(BM_Ffmpeg60sAecho)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sChorus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sAphaser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sLowpass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sFirequalizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sHighpass)->Unit(benchmark::kMillisecond);
// firTaps fixes the length, so the four afir rows compare with the 257 rows of the FIR filters,
// not with 129 or 513.
BENCHMARK(BM_Ffmpeg60sAfirLowPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sAfirHighPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sAfirBandPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sAfirBandStop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sBandpass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sBandreject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sBandrejectNotch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sEqualizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg60sRubberband)->Unit(benchmark::kMillisecond);
#endif

} // namespace
