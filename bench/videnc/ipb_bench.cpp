// Constant-rate I/P/B encoding (N 12, M 3) of a textured pan, through the exported life
// cycle (New, Init, puts of I420 frames, Done), beside ffmpeg's mpeg2video at the same
// rate, GOP, B pictures and buffer in the same run:
// - 250 frames of 720x576 at 6 Mbit/s (DVD preset, 112 KB buffer): ours with all our
//   threads and ffmpeg with one thread and with all; then ours and ffmpeg's one thread
//   with the benchmark thread (and so every thread it starts) held on one core;
// - 60 frames of 1920x1080 at 18 Mbit/s (ATSC preset, MP@HL), the same pairs.
// Ours runs at the presets' performance level (16) and at the fastest (0).
// The frames are made before the timing; the counters give frames per second and bytes
// per frame (the two encoders land within a few per cent of each other).
#include "common/mpegkit.h"
#include "common/mpegthread.h"
#include "videnc.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// Value noise over five octaves, from 40 pels down to about two.
float noise(double x, double y, uint32_t seed)
{
    static const double kScale[5] = {40, 16, 7, 3.5, 1.8}, kAmp[5] = {70, 40, 30, 22, 14};
    double v = 120;
    for (int o = 0; o < 5; ++o) {
        const double u = x / kScale[o], w = y / kScale[o], fx = std::floor(u), fy = std::floor(w);
        const int ix = int(fx), iy = int(fy);
        double tx = u - fx, ty = w - fy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        auto L = [&](int i, int j) {
            return double(mix(uint32_t(i), uint32_t(j), seed + uint32_t(o)) & 1023) / 1023.0 - 0.5;
        };
        const double a = L(ix, iy) + (L(ix + 1, iy) - L(ix, iy)) * tx;
        const double b = L(ix, iy + 1) + (L(ix + 1, iy + 1) - L(ix, iy + 1)) * tx;
        v += kAmp[o] * (a + (b - a) * ty);
    }
    return float(v);
}

// I420 frames of a texture panned by 2.5 and 1.5 pels a frame (every second frame between
// the texture's samples), with a little luma noise.
struct Pan {
    int w, h, n;
    std::vector<std::vector<uint8_t>> frames;
    Pan(int width, int height, int count) : w(width), h(height), n(count)
    {
        const int tw = w + int(2.5 * n) + 4, th = h + int(1.5 * n) + 4;
        std::vector<float> tex(size_t(tw) * th), cu(size_t(tw / 2 + 2) * (th / 2 + 2)), cv(cu.size());
        for (int j = 0; j < th; ++j)
            for (int i = 0; i < tw; ++i) tex[size_t(j) * tw + i] = noise(i, j, 1);
        const int cw = tw / 2 + 2;
        for (int j = 0; j < th / 2 + 2; ++j)
            for (int i = 0; i < cw; ++i) {
                cu[size_t(j) * cw + i] = 128 + 0.5f * (noise(2 * i, 2 * j, 9) - 120);
                cv[size_t(j) * cw + i] = 128 + 0.5f * (noise(2 * i, 2 * j, 17) - 120);
            }
        auto bilinear = [](const std::vector<float>& p, int stride, double x, double y) {
            const int ix = int(x), iy = int(y);
            const double fx = x - ix, fy = y - iy;
            const float* a = p.data() + size_t(iy) * stride + ix;
            const double top = a[0] + (a[1] - a[0]) * fx, bottom = a[stride] + (a[stride + 1] - a[stride]) * fx;
            return top + (bottom - top) * fy;
        };
        auto clip = [](double v, double lo, double hi) { return uint8_t(std::lround(std::clamp(v, lo, hi))); };
        for (int f = 0; f < n; ++f) {
            std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
            const double ox = 2.5 * f, oy = 1.5 * f;
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    const double v = bilinear(tex, tw, i + ox, j + oy) + int(mix(uint32_t(i), uint32_t(j), uint32_t(f)) % 7) - 3;
                    p[size_t(j) * w + i] = clip(v, 16, 235);
                }
            uint8_t* u = p.data() + size_t(w) * h;
            uint8_t* v = u + size_t(w / 2) * (h / 2);
            for (int j = 0; j < h / 2; ++j)
                for (int i = 0; i < w / 2; ++i) {
                    u[size_t(j) * (w / 2) + i] = clip(bilinear(cu, cw, i + ox / 2, j + oy / 2), 16, 240);
                    v[size_t(j) * (w / 2) + i] = clip(bilinear(cv, cw, i + ox / 2, j + oy / 2), 16, 240);
                }
            frames.push_back(std::move(p));
        }
    }
};

const Pan& sd()
{
    static const Pan p(720, 576, 250);
    return p;
}

const Pan& hd()
{
    static const Pan p(1920, 1080, 60);
    return p;
}

// A 32-bit FNV-1a hash of a memory stream's bytes: equal stamps across builds show that a
// change kept the stream byte for byte.
uint32_t streamStamp(bufstream* out)
{
    const uint8_t* b = bsMemStreamData(out);
    uint32_t h = 2166136261u;
    for (size_t i = 0, n = bsMemStreamSize(out); i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}

// Holds the calling thread (and the threads it starts meanwhile) on the core it runs on.
struct OneCore {
    bool on = false;
    cpu_set_t saved{};
    explicit OneCore(bool pin)
    {
        if (!pin || pthread_getaffinity_np(pthread_self(), sizeof saved, &saved) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(0, sched_getcpu()), &one);
        on = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (on) pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
    }
};

void ours(benchmark::State& state, const Pan& pan, int type, uint32_t rate, bool pinned, int level)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, 1);
    s.horizontal_size = s.display_horizontal_size = pan.w;
    s.vertical_size = s.display_vertical_size = pan.h;
    mpegOutVideoPerformance(&s, 0, level, 0); // 16: what the presets give a sized picture
    s.i_frame_distance = 12;
    s.p_frame_distance = 3;
    s.constant_bitrate = 1;
    s.fixed_vbv_delay = 0;
    s.bit_rate = s.max_bit_rate = rate;
    const OneCore core(pinned);
    if (pinned && !core.on) {
        state.SkipWithError("cannot hold the thread on one core");
        return;
    }
    double bytes = 0;
    uint32_t stamp = 0;
    for (auto _ : state) {
        videoEncoder* enc = mpegOutVideoNew(nullptr, &s, nullptr, -1, 0, 0);
        if (!enc) {
            state.SkipWithError("settings refused");
            break;
        }
        // Areas of 64 KB: the memory stream clears every area it hands out, which a file
        // stream does not, and the writer asks for a whole area at each picture.
        bufstream* out = bsMemStreamNew(1 << 16);
        mpegOutVideoInit(enc, out, 0, nullptr);
        for (const auto& f : pan.frames) mpegOutVideoPutFrame(enc, f.data(), pan.w, pan.w, pan.h, 0x30323449u, 0, nullptr);
        mpegOutVideoDone(enc, 0);
        mpegOutVideoFree(enc);
        bytes += double(bsMemStreamSize(out));
        if (!stamp) stamp = streamStamp(out);
        out->done(out, 0);
        out->release(out);
    }
    const double frames = double(state.iterations()) * pan.n;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = bytes / std::max(1.0, frames);
    state.counters["stamp"] = double(stamp);
}

// The preset's decoder buffer, in units of 16384 bits.
int presetBuffer(int type)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, 1);
    return int(s.vbv_buffer_size);
}

void ffmpeg(benchmark::State& state, const Pan& pan, int type, int64_t rate, int threads, bool pinned)
{
    const OneCore core(pinned);
    if (pinned && !core.on) {
        state.SkipWithError("cannot hold the thread on one core");
        return;
    }
    double bytes = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = pan.w;
        c->height = pan.h;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        c->gop_size = 12;
        c->max_b_frames = 2;
        c->bit_rate = c->rc_min_rate = c->rc_max_rate = rate;
        c->rc_buffer_size = presetBuffer(type) * 16384;
        c->thread_count = threads;
        if (avcodec_open2(c, codec, nullptr) < 0) {
            state.SkipWithError("mpeg2video did not open");
            avcodec_free_context(&c);
            break;
        }
        AVFrame* frame = av_frame_alloc();
        frame->format = c->pix_fmt;
        frame->width = pan.w;
        frame->height = pan.h;
        av_frame_get_buffer(frame, 32);
        AVPacket* pkt = av_packet_alloc();
        const int w = pan.w, h = pan.h;
        for (int f = 0; f < pan.n; ++f) {
            av_frame_make_writable(frame);
            const uint8_t* p = pan.frames[size_t(f)].data();
            for (int j = 0; j < h; ++j) std::copy_n(p + size_t(j) * w, w, frame->data[0] + j * frame->linesize[0]);
            for (int j = 0; j < h / 2; ++j) {
                std::copy_n(p + size_t(w) * h + size_t(j) * w / 2, w / 2, frame->data[1] + j * frame->linesize[1]);
                std::copy_n(p + size_t(w) * h * 5 / 4 + size_t(j) * w / 2, w / 2,
                            frame->data[2] + j * frame->linesize[2]);
            }
            frame->pts = f;
            avcodec_send_frame(c, frame);
            while (avcodec_receive_packet(c, pkt) == 0) {
                bytes += pkt->size;
                av_packet_unref(pkt);
            }
        }
        avcodec_send_frame(c, nullptr);
        while (avcodec_receive_packet(c, pkt) == 0) {
            bytes += pkt->size;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&c);
    }
    const double frames = double(state.iterations()) * pan.n;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = bytes / std::max(1.0, frames);
}

// First argument: 0 = every core, 1 = held on one core; second: our performance level.
void BM_Ipb250Sd6M_Ours(benchmark::State& state)
{
    ours(state, sd(), 4, 6000000, state.range(0) != 0, int(state.range(1)));
}
void BM_Ipb250Sd6M_FfmpegThreads1(benchmark::State& state) { ffmpeg(state, sd(), 4, 6000000, 1, state.range(0) != 0); }
void BM_Ipb250Sd6M_FfmpegAllThreads(benchmark::State& state) { ffmpeg(state, sd(), 4, 6000000, 0, false); }
void BM_IpbHd18M_Ours(benchmark::State& state)
{
    ours(state, hd(), 11, 18000000, state.range(0) != 0, int(state.range(1)));
}
void BM_IpbHd18M_FfmpegThreads1(benchmark::State& state) { ffmpeg(state, hd(), 11, 18000000, 1, state.range(0) != 0); }
void BM_IpbHd18M_FfmpegAllThreads(benchmark::State& state) { ffmpeg(state, hd(), 11, 18000000, 0, false); }

BENCHMARK(BM_Ipb250Sd6M_Ours)->ArgsProduct({{0, 1}, {16, 0}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Ipb250Sd6M_FfmpegThreads1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Ipb250Sd6M_FfmpegAllThreads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_IpbHd18M_Ours)->ArgsProduct({{0, 1}, {16, 0}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_IpbHd18M_FfmpegThreads1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_IpbHd18M_FfmpegAllThreads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
