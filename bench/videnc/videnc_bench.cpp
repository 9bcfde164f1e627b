// Frames per second of intra-only MPEG-2 encoding at 720x576 4:2:0: our encoder
// in the plain, MMX, SSE and SSE2 kernel classes, and ffmpeg's mpeg2video (one thread,
// every picture intra, fixed quantiser, field DCT choice) on the same frames. The
// Exports benchmarks run the whole life cycle (New, Init, puts of caller frames
// with import, the encoding thread, Done, Free) for a batch of frames.
#include "common/mpegthread.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef VIDENC_BENCH_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#endif

namespace {

constexpr int kW = 720, kH = 576, kFrames = 8;

struct Frames {
    std::vector<uint8_t> y[kFrames], u[kFrames], v[kFrames];
    Frames()
    {
        std::mt19937 rng(7);
        for (int f = 0; f < kFrames; ++f) {
            y[f].resize(kW * kH);
            u[f].resize(kW * kH / 4);
            v[f].resize(kW * kH / 4);
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i) {
                    double t = 128 + 60 * std::sin((i + 4 * f) * 0.05) * std::cos(j * 0.03) + int(rng() % 17) - 8;
                    if (((i / 40) + (j / 40) + f) % 5 == 0) t = (i ^ j) & 0xFF;
                    y[f][j * kW + i] = uint8_t(std::clamp(t, 0.0, 255.0));
                }
            for (int j = 0; j < kH / 2; ++j)
                for (int i = 0; i < kW / 2; ++i) {
                    u[f][j * kW / 2 + i] = uint8_t(128 + 40 * std::sin(i * 0.02 + f));
                    v[f][j * kW / 2 + i] = uint8_t(128 + 40 * std::cos(j * 0.02));
                }
        }
    }
};

const Frames& frames()
{
    static const Frames f;
    return f;
}

void encodeOurs(benchmark::State& state, int simdMode, bool reconstruct)
{
    const Frames& fr = frames();
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.i_frame_distance = s.p_frame_distance = 1;
    s.qscale_tab[0] = 0; // linear scale, as ffmpeg's default
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, simdMode);
    enc->fixedQuant = 8;
    enc->reconstruct = reconstruct;
    bufstream* out = bsFileStreamOpen("/dev/null", 1 << 16);
    videoIntraRunStart(enc, out);
    int f = 0;
    uint64_t startBits = enc->writer->bitCount;
    for (auto _ : state) {
        const uint8_t* planes[3] = {fr.y[f].data(), fr.u[f].data(), fr.v[f].data()};
        const int pitches[3] = {kW, kW / 2, kW / 2};
        videoIntraPutFrame(enc, planes, pitches);
        f = (f + 1) % kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] =
        double(enc->writer->bitCount - startBits) / 8.0 / double(std::max<int64_t>(1, state.iterations()));
    videoIntraRunEnd(enc);
    out->done(out, 0);
    out->release(out);
    videoEncoderFree(enc);
}

// Intra-only runs need no reconstruction; the Recon variants make it anyway, as a
// run with P pictures would.
void BM_VidencIntraPlain(benchmark::State& state) { encodeOurs(state, 0, false); }
void BM_VidencIntraSse2(benchmark::State& state) { encodeOurs(state, 5, false); }
void BM_VidencIntraPlainRecon(benchmark::State& state) { encodeOurs(state, 0, true); }
void BM_VidencIntraSse2Recon(benchmark::State& state) { encodeOurs(state, 5, true); }
void BM_VidencIntraMmx(benchmark::State& state) { encodeOurs(state, 1, false); }
void BM_VidencIntraSse(benchmark::State& state) { encodeOurs(state, 3, false); }
BENCHMARK(BM_VidencIntraPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VidencIntraMmx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VidencIntraSse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VidencIntraSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VidencIntraPlainRecon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VidencIntraSse2Recon)->Unit(benchmark::kMillisecond);

// One run of kRunFrames frames through the exported life cycle per iteration.
constexpr int kRunFrames = 48;

void encodeExports(benchmark::State& state, int simdMode, bool packed)
{
    const Frames& fr = frames();
    std::vector<uint8_t> input[kFrames];
    for (int f = 0; f < kFrames; ++f) {
        if (!packed) {
            input[f] = fr.y[f];
            input[f].insert(input[f].end(), fr.u[f].begin(), fr.u[f].end());
            input[f].insert(input[f].end(), fr.v[f].begin(), fr.v[f].end());
            continue;
        }
        input[f].resize(size_t(kW) * kH * 2);
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kW / 2; ++i) {
                uint8_t* o = input[f].data() + size_t(j) * kW * 2 + 4 * i;
                o[0] = fr.y[f][j * kW + 2 * i];
                o[1] = fr.u[f][(j / 2) * kW / 2 + i];
                o[2] = fr.y[f][j * kW + 2 * i + 1];
                o[3] = fr.v[f][(j / 2) * kW / 2 + i];
            }
    }
    const uint32_t fourcc = packed ? 0x32595559u : 0x30323449u; // "YUY2", "I420"
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.i_frame_distance = s.p_frame_distance = 1;
    s.qscale_tab[0] = 0;
    s.vbr_quantiser = 4; // quantiser value 8, as the other benchmarks
    double bytes = 0;
    for (auto _ : state) {
        videoEncoder* enc = mpegOutVideoNew(nullptr, &s, nullptr, simdMode, 0, 0);
        bufstream* out = bsFileStreamOpen("/dev/null", 1 << 16);
        mpegOutVideoInit(enc, out, 0, nullptr);
        for (int f = 0; f < kRunFrames; ++f)
            mpegOutVideoPutFrame(enc, input[f % kFrames].data(), packed ? 2 * kW : kW, kW, kH, fourcc, 0, nullptr);
        mpegOutVideoDone(enc, 0);
        bytes += double(mpegOutVideoGetMaxBitrate(enc)) / 25.0 / 8.0 * kRunFrames;
        mpegOutVideoFree(enc);
        out->done(out, 0);
        out->release(out);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kRunFrames, benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = bytes / double(std::max<int64_t>(1, state.iterations()) * kRunFrames);
}

void BM_VidencExportsI420Sse2(benchmark::State& state) { encodeExports(state, 5, false); }
void BM_VidencExportsYuy2Sse2(benchmark::State& state) { encodeExports(state, 5, true); }
void BM_VidencExportsI420Plain(benchmark::State& state) { encodeExports(state, 0, false); }
BENCHMARK(BM_VidencExportsI420Sse2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VidencExportsYuy2Sse2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VidencExportsI420Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

// Motion-compensated runs (I, P and B pictures, N 12, M 3) at one constant rate:
// 720x576 at 6 Mbit/s (DVD preset) and 1920x1080 at 18 Mbit/s (ATSC preset),
// performance levels 0, 16 and 31, with one row thread or all of them.
struct MovingFrames {
    int w, h;
    std::vector<std::vector<uint8_t>> frames; // I420
    MovingFrames(int width, int height) : w(width), h(height)
    {
        std::mt19937 rng(11);
        const int W = w + 64;
        std::vector<uint8_t> base(size_t(W) * (h + 64));
        for (size_t i = 0; i < base.size(); ++i) {
            const int x = int(i % W), y = int(i / W);
            base[i] = uint8_t(
                std::clamp(128 + 70 * std::sin(x * 0.03) * std::cos(y * 0.05) + int(rng() % 13) - 6, 0.0, 255.0));
        }
        for (int f = 0; f < kFrames; ++f) {
            std::vector<uint8_t> p(size_t(w) * h * 3 / 2, 128);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) p[size_t(j) * w + i] = base[size_t(j + f) * W + i + 3 * f];
            frames.push_back(std::move(p));
        }
    }
};

void encodeMotion(benchmark::State& state, int type, int w, int h, uint32_t rate, int level, int threads)
{
    static const MovingFrames sd(720, 576), hd(1920, 1080);
    const MovingFrames& fr = w == 720 ? sd : hd;
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, 1);
    s.horizontal_size = s.display_horizontal_size = w;
    s.vertical_size = s.display_vertical_size = h;
    s.i_frame_distance = 12;
    s.p_frame_distance = 3;
    s.constant_bitrate = 1;
    s.fixed_vbv_delay = 0;
    s.bit_rate = s.max_bit_rate = rate;
    mpegOutVideoPerformance(&s, 0, level, 0);
    thrSetCpuCountOverride(threads);
    double bytes = 0;
    for (auto _ : state) {
        videoEncoder* enc = mpegOutVideoNew(nullptr, &s, nullptr, -1, 0, 0);
        if (!enc) {
            state.SkipWithError("settings refused");
            break;
        }
        bufstream* out = bsFileStreamOpen("/dev/null", 1 << 16);
        mpegOutVideoInit(enc, out, 0, nullptr);
        for (int f = 0; f < kRunFrames; ++f)
            mpegOutVideoPutFrame(enc, fr.frames[f % kFrames].data(), w, w, h, 0x30323449u, 0, nullptr);
        mpegOutVideoDone(enc, 0);
        bytes += double(mpegOutVideoGetMaxBitrate(enc)) / 25.0 / 8.0 * kRunFrames;
        mpegOutVideoFree(enc);
        out->done(out, 0);
        out->release(out);
    }
    thrSetCpuCountOverride(0);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kRunFrames, benchmark::Counter::kIsRate);
}

void BM_VidencIpbSd(benchmark::State& state)
{
    encodeMotion(state, 4, 720, 576, 6000000, int(state.range(0)), int(state.range(1)));
}
void BM_VidencIpbHd(benchmark::State& state)
{
    encodeMotion(state, 11, 1920, 1080, 18000000, int(state.range(0)), int(state.range(1)));
}
BENCHMARK(BM_VidencIpbSd)->ArgsProduct({{0, 16, 31}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VidencIpbHd)->ArgsProduct({{0, 16, 31}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VIDENC_BENCH_FFMPEG
// ffmpeg's mpeg2video at the same rate, GOP and B pictures (threads 1 and 0 = all).
void ffmpegIpb(benchmark::State& state, int w, int h, int rate, int threads)
{
    static const MovingFrames sd(720, 576), hd(1920, 1080);
    const MovingFrames& fr = w == 720 ? sd : hd;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = w;
        c->height = h;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        c->gop_size = 12;
        c->max_b_frames = 2;
        c->bit_rate = c->rc_min_rate = c->rc_max_rate = rate;
        c->rc_buffer_size = 112 * 16384;
        c->thread_count = threads;
        if (avcodec_open2(c, codec, nullptr) < 0) {
            state.SkipWithError("mpeg2video did not open");
            avcodec_free_context(&c);
            break;
        }
        AVFrame* frame = av_frame_alloc();
        frame->format = c->pix_fmt;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 32);
        AVPacket* pkt = av_packet_alloc();
        for (int f = 0; f < kRunFrames; ++f) {
            av_frame_make_writable(frame);
            const uint8_t* p = fr.frames[f % kFrames].data();
            for (int j = 0; j < h; ++j) std::copy_n(p + size_t(j) * w, w, frame->data[0] + j * frame->linesize[0]);
            for (int j = 0; j < h / 2; ++j) {
                std::copy_n(p + size_t(w) * h + size_t(j) * w / 2, w / 2, frame->data[1] + j * frame->linesize[1]);
                std::copy_n(p + size_t(w) * h * 5 / 4 + size_t(j) * w / 2, w / 2,
                            frame->data[2] + j * frame->linesize[2]);
            }
            frame->pts = f;
            avcodec_send_frame(c, frame);
            while (avcodec_receive_packet(c, pkt) == 0) av_packet_unref(pkt);
        }
        avcodec_send_frame(c, nullptr);
        while (avcodec_receive_packet(c, pkt) == 0) av_packet_unref(pkt);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&c);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kRunFrames, benchmark::Counter::kIsRate);
}
void BM_FfmpegMpeg2IpbSd(benchmark::State& state) { ffmpegIpb(state, 720, 576, 6000000, int(state.range(0))); }
void BM_FfmpegMpeg2IpbHd(benchmark::State& state) { ffmpegIpb(state, 1920, 1080, 18000000, int(state.range(0))); }
BENCHMARK(BM_FfmpegMpeg2IpbSd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegMpeg2IpbHd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegMpeg2Intra(benchmark::State& state)
{
    const Frames& fr = frames();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kW;
    c->height = kH;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->gop_size = 0; // intra only
    c->max_b_frames = 0;
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT; // the same frame/field DCT choice as ours
    if (avcodec_open2(c, codec, nullptr) < 0) {
        state.SkipWithError("mpeg2video did not open");
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = kW;
    frame->height = kH;
    av_frame_get_buffer(frame, 32);
    AVPacket* pkt = av_packet_alloc();
    int f = 0;
    int64_t pts = 0;
    double bytes = 0;
    for (auto _ : state) {
        av_frame_make_writable(frame);
        for (int j = 0; j < kH; ++j) std::copy_n(fr.y[f].data() + j * kW, kW, frame->data[0] + j * frame->linesize[0]);
        for (int j = 0; j < kH / 2; ++j) {
            std::copy_n(fr.u[f].data() + j * kW / 2, kW / 2, frame->data[1] + j * frame->linesize[1]);
            std::copy_n(fr.v[f].data() + j * kW / 2, kW / 2, frame->data[2] + j * frame->linesize[2]);
        }
        frame->pts = pts++;
        frame->quality = FF_QP2LAMBDA * 4; // quantiser_scale 4: value 8 on the linear scale
        avcodec_send_frame(c, frame);
        while (avcodec_receive_packet(c, pkt) == 0) {
            bytes += pkt->size;
            av_packet_unref(pkt);
        }
        f = (f + 1) % kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = bytes / double(std::max<int64_t>(1, state.iterations()));
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&c);
}
BENCHMARK(BM_FfmpegMpeg2Intra)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
