// Seconds of 48 kHz stereo audio encoded per CPU second: libaudenc with each psychoacoustic
// model, and ffmpeg's mp2 encoder on the same input as a yardstick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audenc.h"

#ifdef AUDENC_BENCH_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#endif

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 4.0;

const std::vector<int16_t>& input()
{
    // Built on the first call and shared by both encoders. Each benchmark asks for it before its
    // timed loop, so making it is not measured. It holds 4 * 48000 = 192000 stereo frames.
    static const std::vector<int16_t> v = [] {
        size_t n = size_t(kRate * kSeconds);
        std::vector<int16_t> s(n * 2);
        uint32_t x = 1;
        for (size_t i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            // The top 24 bits of x become 0..1, then -0.1..0.1. The generator's low bits repeat
            // with short periods, so they are shifted out; the fixed seed gives the same input on
            // every run.
            double nz = (double(x >> 8) / 16777216.0 - 0.5) * 0.2;
            double t = double(i) / kRate;
            double music = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.15 * std::sin(2 * M_PI * 1250 * t + 0.5);
            // The tones reach at most 0.45 and the noise 0.1, so a sample stays within about 0.55
            // * 32767 = 18022 and the cast cannot overflow. The noise enters the right channel
            // with opposite sign.
            s[2 * i] = int16_t(32767 * (music + nz));
            s[2 * i + 1] = int16_t(32767 * (0.8 * music - nz));
        }
        return s;
    }();
    return v;
}

void BM_audenc(benchmark::State& state)
{
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 0);
    s.psych_model = int32_t(state.range(0));
    s.audio_bitrate = 10; // 192 kbit/s
    const std::vector<int16_t>& in = input();
    audenc_object* e = mpegOutAudioNew(nullptr, &s, 0, 0, kRate);
    for (auto _ : state) {
        // The memory stream zero-fills every area it hands out, and the writer asks for a new
        // area at each frame end: an area of a few frames keeps that fill out of the figure.
        bufstream* out = bsMemStreamNew(8192);
        mpegOutAudioInit(e, out);
        mpegOutAudioPutBytes(e, in.data(), uint32_t(in.size() * 2));
        mpegOutAudioDone(e, 0);
        benchmark::DoNotOptimize(bsMemStreamSize(out));
        out->done(out, 0);
        out->release(out);
    }
    mpegOutAudioFree(e);
    // The rate counter divides by CPU time: 50 iterations in 2 s give 4 * 50 / 2 = 100.
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_audenc)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifdef AUDENC_BENCH_FFMPEG
void BM_ffmpeg_mp2(benchmark::State& state)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec) {
        state.SkipWithError("no mp2 encoder");
        return;
    }
    const std::vector<int16_t>& in = input();
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        // An encoder that has been drained takes no more frames, so every iteration opens its own
        // context. That cost is timed here, whereas BM_audenc creates its object once outside the
        // loop.
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->bit_rate = 192000;
        c->sample_rate = kRate;
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&c->ch_layout, 2);
        if (avcodec_open2(c, codec, nullptr) < 0) {
            state.SkipWithError("open failed");
            break;
        }
        frame->nb_samples = c->frame_size;
        frame->format = c->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        av_frame_get_buffer(frame, 0);
        size_t total = in.size() / 2;
        size_t bytes = 0;
        // Only whole codec frames are sent: at 1152 samples a frame, 166 fit into 192000 and the
        // last 768 are left out.
        for (size_t pos = 0; pos + size_t(c->frame_size) <= total; pos += size_t(c->frame_size)) {
            // The encoder may still hold a reference to the previous frame's buffer; this ensures
            // the samples are not overwritten under it.
            av_frame_make_writable(frame);
            std::memcpy(frame->data[0], in.data() + 2 * pos, size_t(c->frame_size) * 4);
            avcodec_send_frame(c, frame);
            while (avcodec_receive_packet(c, pkt) == 0) {
                bytes += size_t(pkt->size);
                av_packet_unref(pkt);
            }
        }
        avcodec_send_frame(c, nullptr);
        while (avcodec_receive_packet(c, pkt) == 0) {
            bytes += size_t(pkt->size);
            av_packet_unref(pkt);
        }
        benchmark::DoNotOptimize(bytes);
        av_frame_unref(frame);
        avcodec_free_context(&c);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ffmpeg_mp2)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
