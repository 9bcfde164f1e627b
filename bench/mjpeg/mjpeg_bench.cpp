// Encode and decode frames per second at 720x576, ours against ffmpeg's mjpeg (one
// thread, default settings) at equal bytes per frame. Counters: bytes per frame, PSNR
// of the decoded frame against the source (dB), and in the ratio rows our speed
// divided by ffmpeg's.
#include "mjpegcodec.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Both must suit 4:2:2 packing: W has to stay even, since chroma rows are W / 2 long and the
// packed form is written two pixels at a time.
const int W = 720, H = 576;
const int kFfQscale = 3; // ffmpeg's fixed quantiser; our quality is chosen to match its bytes

// One picture held in two layouts, so that both codecs get identical samples: FfEncoder copies the
// planes, our encoder reads the packed form, and PSNR is taken against the planes.
struct Source {
    std::vector<uint8_t> y, u, v; // 4:2:2 planes
    std::vector<uint8_t> yuy2;
    Source()
    {
        y.resize(size_t(W) * H);
        u.resize(size_t(W / 2) * H);
        v.resize(size_t(W / 2) * H);
        // A fixed seed gives the same grain in each run, so byte counts and the matched quality
        // can be compared between runs. The unsigned arithmetic below wraps modulo 2^32 by
        // definition.
        uint32_t seed = 7;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                seed = seed * 1664525 + 1013904223;
                double t = 120 + 45 * std::sin(x / 13.0) * std::cos(r / 11.0) + 25 * std::sin((x + 2 * r) / 37.0);
                if (((x / 48) + (r / 40)) % 3 == 0) t += 25;
                // The shift keeps the top three bits, 0..7, so the grain runs from -3.5 to 3.5 and
                // averages zero. The low bits of such a generator repeat after short periods and
                // would show as a pattern.
                t += double(seed >> 29) - 3.5; // film grain
                // With the present amplitudes t stays between 46.5 and 218.5, so the limits do not
                // act. They hold the luma in 16..235 should the amplitudes be raised, which the
                // PSNR figures rely on because both decoded pictures are limited to that range.
                y[size_t(r) * W + x] = uint8_t(std::fmin(std::fmax(t, 16), 235));
            }
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W / 2; ++x) {
                u[size_t(r) * (W / 2) + x] = uint8_t(128 + 40 * std::sin((x + r) / 29.0));
                v[size_t(r) * (W / 2) + x] = uint8_t(128 + 35 * std::cos(x / 19.0 - r / 41.0));
            }
        yuy2.resize(size_t(W) * 2 * H);
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; x += 2) {
                // Two bytes per pixel and no row padding. For r = 0, x = 2 the group starts at
                // byte 4 and takes y[2], u[1], y[3], v[1].
                uint8_t* q = &yuy2[size_t(r) * 2 * W + 2 * x];
                q[0] = y[size_t(r) * W + x];
                q[1] = u[size_t(r) * (W / 2) + x / 2];
                q[2] = y[size_t(r) * W + x + 1];
                q[3] = v[size_t(r) * (W / 2) + x / 2];
            }
    }
};

const Source& source()
{
    // Built on the first call and shared from then on. The benchmarks reach it before their timed
    // loops, so the cost of making the picture is not measured.
    static const Source s;
    return s;
}

// Takes all samples as one set, so in 4:2:2 luma and the two chroma planes together weigh the
// same. b must be at least as long as a. Equal inputs would divide by zero and give 99 instead; a
// mean square error of 1 gives 10 * log10(65025), about 48.1 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// The plane order must agree with planesOfYuy2() and with the loop in Ff, as psnr() compares by
// position alone.
std::vector<uint8_t> planesOf(const Source& s) // y, u, v concatenated
{
    std::vector<uint8_t> p = s.y;
    p.insert(p.end(), s.u.begin(), s.u.end());
    p.insert(p.end(), s.v.begin(), s.v.end());
    return p;
}

// Undoes the packing done in Source. i counts pixel pairs over the whole picture, not per row,
// which works because the rows are packed without padding: pair 1 reads bytes 4..7 into y[2],
// u[1], y[3] and v[1].
std::vector<uint8_t> planesOfYuy2(const std::vector<uint8_t>& b)
{
    std::vector<uint8_t> y(size_t(W) * H), u(size_t(W / 2) * H), v(size_t(W / 2) * H);
    for (size_t i = 0; i < size_t(W / 2) * H; ++i) {
        y[2 * i] = b[4 * i];
        u[i] = b[4 * i + 1];
        y[2 * i + 1] = b[4 * i + 2];
        v[i] = b[4 * i + 3];
    }
    y.insert(y.end(), u.begin(), u.end());
    y.insert(y.end(), v.begin(), v.end());
    return y;
}

// ---- ours
struct Ff;
// Declared ahead because the constructor of Ours needs the size of ffmpeg's frame; that
// constructor is defined further down, where Ff is complete.
const Ff& ff();

struct Ours {
    // Stays 0, with an empty frame, if no quality yields a positive size.
    int quality = 0;
    std::vector<uint8_t> frame;
    // Hides the free function of the same name inside the struct, which is why the constructor
    // calls ::psnr.
    double psnr = 0;
    Ours();
};

// The first call runs the whole quality search and pulls in ff() and source(). The chain must stay
// one-way: if ff() came to call ours(), a static would be re-entered while still being
// initialised.
const Ours& ours()
{
    static const Ours o;
    return o;
}

// ---- ffmpeg
struct FfEncoder {
    // The three pointers are owned here and released in the destructor.
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    // Loads the source into one frame that encode() sends again and again, so the copying of
    // planes stays out of the timed loops.
    explicit FfEncoder(int qscale)
    {
        const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        ctx = avcodec_alloc_context3(c);
        ctx->width = W;
        ctx->height = H;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
        ctx->time_base = {1, 25};
        ctx->thread_count = 1;
        // Selects a fixed quantiser instead of a target bit rate. global_quality is in lambda
        // units, hence the factor FF_QP2LAMBDA, and both have to be set before avcodec_open2().
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * qscale;
        avcodec_open2(ctx, c, nullptr);
        frame = av_frame_alloc();
        // av_frame_get_buffer() works out the plane sizes from format, width and height, so these
        // come first.
        frame->format = ctx->pix_fmt;
        frame->width = W;
        frame->height = H;
        av_frame_get_buffer(frame, 32);
        const Source& s = source();
        // Copied row by row because linesize may exceed the visible width through alignment. All
        // three planes have H rows, as 4:2:2 halves chroma only across.
        for (int r = 0; r < H; ++r) {
            std::memcpy(frame->data[0] + r * frame->linesize[0], &s.y[size_t(r) * W], W);
            std::memcpy(frame->data[1] + r * frame->linesize[1], &s.u[size_t(r) * (W / 2)], W / 2);
            std::memcpy(frame->data[2] + r * frame->linesize[2], &s.v[size_t(r) * (W / 2)], W / 2);
        }
        frame->quality = ctx->global_quality;
        pkt = av_packet_alloc();
    }
    ~FfEncoder()
    {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    // Returns the bytes of one picture, or an empty vector if the encoder refuses the frame or has
    // no packet ready. Callers pass a rising pts. The bytes are copied out because the packet is
    // unreferenced for reuse in the next call.
    std::vector<uint8_t> encode(int64_t pts)
    {
        frame->pts = pts;
        std::vector<uint8_t> out;
        if (avcodec_send_frame(ctx, frame) < 0) return out;
        if (avcodec_receive_packet(ctx, pkt) == 0) {
            out.assign(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        return out;
    }
};

struct FfDecoder {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    FfDecoder()
    {
        const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        ctx = avcodec_alloc_context3(c);
        ctx->thread_count = 1;
        avcodec_open2(ctx, c, nullptr);
        frame = av_frame_alloc();
        pkt = av_packet_alloc();
    }
    ~FfDecoder()
    {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    // On true the picture is in frame, where it stays until the next call replaces it. False
    // covers both a refused packet and no picture coming out.
    bool decode(std::vector<uint8_t>& data)
    {
        // The packet merely points at the caller's bytes and holds no buffer reference, so
        // av_packet_free() does not release them; the vector keeps ownership.
        pkt->data = data.data();
        pkt->size = int(data.size());
        if (avcodec_send_packet(ctx, pkt) < 0) return false;
        return avcodec_receive_frame(ctx, frame) == 0;
    }
};

// ffmpeg's frame at a fixed quantiser.
struct Ff {
    // Read by the encode benchmarks too, so the timed encoder runs at the quantiser that produced
    // the reference size.
    int qscale = kFfQscale;
    std::vector<uint8_t> frame;
    double psnr = 0;
    Ff()
    {
        FfEncoder e(qscale);
        frame = e.encode(0);
        FfDecoder d;
        // If decoding fails, psnr stays 0 while frame keeps the encoded bytes.
        if (!d.decode(frame)) return;
        std::vector<uint8_t> p;
        // Gathers the visible part of each row, leaving out the padding up to linesize: 720 bytes
        // for plane 0, 360 for planes 1 and 2.
        for (int plane = 0; plane < 3; ++plane) {
            int pw = plane ? W / 2 : W;
            for (int r = 0; r < H; ++r)
                p.insert(p.end(), d.frame->data[plane] + r * d.frame->linesize[plane],
                         d.frame->data[plane] + r * d.frame->linesize[plane] + pw);
        }
        // Only the first W * H bytes are luma. Limiting them as our decoder does puts both PSNR
        // figures on the same footing; chroma is left as decoded.
        for (size_t i = 0; i < size_t(W) * H; ++i) p[i] = uint8_t(std::min(std::max(int(p[i]), 16), 235));
        psnr = ::psnr(p, planesOf(source()));
    }
};

const Ff& ff()
{
    static const Ff f;
    return f;
}

// Our frame at the quality whose size comes nearest to ffmpeg's.
Ours::Ours()
{
    const Source& s = source();
    const size_t target = ff().frame.size();
    // The largest value lets the first positive size win. Later ones must be strictly nearer, so
    // of two qualities equally far from the target the lower is kept.
    size_t best = SIZE_MAX;
    std::vector<uint8_t> buf(size_t(W) * H * 4);
    for (int q = 1; q <= 100; ++q) {
        int n = CompressBuffer_MJPG(s.yuy2.data(), 2 * W, buf.data(), int(buf.size()), W, H, q, 0, 0x32595559, nullptr,
                                    nullptr);
        // The sizes are unsigned, so the smaller is taken from the larger; a plain difference
        // would wrap. A negative n turns into a huge value here, but the test on n below drops it.
        size_t d = size_t(n) > target ? size_t(n) - target : target - size_t(n);
        if (n > 0 && d < best) {
            best = d;
            quality = q;
            frame.assign(buf.begin(), buf.begin() + n);
        }
    }
    // The chosen frame is decoded once here for its PSNR, outside any timing.
    std::vector<uint8_t> out(size_t(W) * 2 * H);
    DecompressBuffer_MJPG(frame.data(), int(frame.size()), out.data(), 2 * W, W, H, 0, 0x32595559, nullptr, nullptr);
    // the decoder limits luma to 16..235, as the source is
    psnr = ::psnr(planesOfYuy2(out), planesOf(s));
}

// One iteration is one frame, so the rate is frames per second of CPU time, the library's default
// clock for rates: 500 iterations in 2 s show as 250.
void report(benchmark::State& st, size_t bytes, double psnr)
{
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["bytes"] = double(bytes);
    st.counters["psnr_dB"] = psnr;
}

void BM_EncodeOurs(benchmark::State& st)
{
    const Source& s = source();
    std::vector<uint8_t> out(size_t(W) * H * 4);
    // Fetched before the loop, as the first call to ours() encodes the picture a hundred times.
    const int quality = ours().quality;
    int n = 0;
    for (auto _ : st) {
        n = CompressBuffer_MJPG(s.yuy2.data(), 2 * W, out.data(), int(out.size()), W, H, quality, 0, 0x32595559,
                                nullptr, nullptr);
        benchmark::DoNotOptimize(n);
    }
    report(st, size_t(n), ours().psnr);
}

void BM_EncodeFfmpeg(benchmark::State& st)
{
    FfEncoder e(ff().qscale);
    int64_t pts = 0;
    size_t n = 0;
    for (auto _ : st) {
        // pts keeps rising over the iterations though the picture is the same, since the encoder
        // expects increasing time stamps.
        n = e.encode(pts++).size();
        benchmark::DoNotOptimize(n);
    }
    report(st, n, ff().psnr);
}

void BM_DecodeOurs(benchmark::State& st)
{
    const Ours& o = ours();
    std::vector<uint8_t> out(size_t(W) * 2 * H);
    for (auto _ : st) {
        DecompressBuffer_MJPG(o.frame.data(), int(o.frame.size()), out.data(), 2 * W, W, H, 0, 0x32595559, nullptr,
                              nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    report(st, o.frame.size(), o.psnr);
}

void BM_DecodeFfmpeg(benchmark::State& st)
{
    FfDecoder d;
    // A copy, because decode() takes a non-const vector and the shared frame is const.
    std::vector<uint8_t> f = ff().frame;
    for (auto _ : st) {
        bool ok = d.decode(f);
        benchmark::DoNotOptimize(ok);
    }
    report(st, f.size(), ff().psnr);
}

// Our speed over ffmpeg's, both measured inside this row.
template <class A, class B>
void ratioRow(benchmark::State& st, A ourStep, B ffStep)
{
    using clock = std::chrono::steady_clock;
    // The two steps alternate within each iteration, so a change in machine load or clock speed
    // falls on both sums alike. t1 ends one span and starts the next. With 2 s for ours and 3 s
    // for ffmpeg the counter reads 1.5, so above 1 we are faster. The row's own time covers both
    // steps.
    double tOurs = 0, tFf = 0;
    for (auto _ : st) {
        auto t0 = clock::now();
        ourStep();
        auto t1 = clock::now();
        ffStep();
        auto t2 = clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tFf += std::chrono::duration<double>(t2 - t1).count();
    }
    st.counters["ours_over_ffmpeg"] = tOurs > 0 ? tFf / tOurs : 0;
}

void BM_EncodeRatio(benchmark::State& st)
{
    const Source& s = source();
    std::vector<uint8_t> out(size_t(W) * H * 4);
    FfEncoder e(ff().qscale);
    const int quality = ours().quality;
    int64_t pts = 0;
    ratioRow(
        st,
        [&] {
            benchmark::DoNotOptimize(CompressBuffer_MJPG(s.yuy2.data(), 2 * W, out.data(), int(out.size()), W, H,
                                                         quality, 0, 0x32595559, nullptr, nullptr));
        },
        [&] { benchmark::DoNotOptimize(e.encode(pts++).size()); });
    // Both sizes are shown so that a reader can judge how near the match in bytes is.
    st.counters["bytes_ours"] = double(ours().frame.size());
    st.counters["bytes_ffmpeg"] = double(ff().frame.size());
}

void BM_DecodeRatio(benchmark::State& st)
{
    const Ours& o = ours();
    std::vector<uint8_t> out(size_t(W) * 2 * H);
    FfDecoder d;
    std::vector<uint8_t> f = ff().frame;
    ratioRow(
        st,
        [&] {
            DecompressBuffer_MJPG(o.frame.data(), int(o.frame.size()), out.data(), 2 * W, W, H, 0, 0x32595559, nullptr,
                                  nullptr);
            benchmark::DoNotOptimize(out.data());
        },
        [&] { benchmark::DoNotOptimize(d.decode(f)); });
    st.counters["psnr_ours"] = o.psnr;
    st.counters["psnr_ffmpeg"] = ff().psnr;
}

} // namespace

BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFfmpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFfmpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRatio)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
