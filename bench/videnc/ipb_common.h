// What the I/P/B benchmarks share: the panned-texture content, the stream stamp, the
// holding of the benchmark thread on one core and the two encoders' runs over a content.
#pragma once

#include "common/mpegkit.h"
#include "videnc.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace vbench {

inline uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// Value noise over five octaves, from 40 pels down to about two.
inline float noise(double x, double y, uint32_t seed)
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

// How a Pan moves: pels a frame (not negative), the luma noise amplitude (uniform in
// -noise..noise, new each frame), the frame from which a second texture is shown (a scene
// cut; -1 for none) and the seed of the first texture.
struct PanMotion {
    double vx = 2.5, vy = 1.5;
    int noise = 3;
    int cut = -1;
    uint32_t seed = 1;
};

// I420 frames of a texture panned by 2.5 and 1.5 pels a frame (every second frame between
// the texture's samples), with a little luma noise; other motions on request.
struct Pan {
    int w, h, n;
    std::vector<std::vector<uint8_t>> frames;
    Pan(int width, int height, int count, PanMotion m = {}) : w(width), h(height), n(count)
    {
        const int tw = w + int(m.vx * n) + 4, th = h + int(m.vy * n) + 4;
        const int cw = tw / 2 + 2, ch = th / 2 + 2;
        struct Texture {
            std::vector<float> y, u, v;
        };
        auto texture = [&](uint32_t seed) {
            Texture t{std::vector<float>(size_t(tw) * th), std::vector<float>(size_t(cw) * ch),
                      std::vector<float>(size_t(cw) * ch)};
            for (int j = 0; j < th; ++j)
                for (int i = 0; i < tw; ++i) t.y[size_t(j) * tw + i] = noise(i, j, seed);
            for (int j = 0; j < ch; ++j)
                for (int i = 0; i < cw; ++i) {
                    t.u[size_t(j) * cw + i] = 128 + 0.5f * (noise(2 * i, 2 * j, seed + 8) - 120);
                    t.v[size_t(j) * cw + i] = 128 + 0.5f * (noise(2 * i, 2 * j, seed + 16) - 120);
                }
            return t;
        };
        const Texture first = texture(m.seed);
        const Texture second = m.cut >= 0 && m.cut < n ? texture(m.seed + 32) : Texture{};
        auto bilinear = [](const std::vector<float>& p, int stride, double x, double y) {
            const int ix = int(x), iy = int(y);
            const double fx = x - ix, fy = y - iy;
            const float* a = p.data() + size_t(iy) * stride + ix;
            const double top = a[0] + (a[1] - a[0]) * fx, bottom = a[stride] + (a[stride + 1] - a[stride]) * fx;
            return top + (bottom - top) * fy;
        };
        auto clip = [](double v, double lo, double hi) { return uint8_t(std::lround(std::clamp(v, lo, hi))); };
        const uint32_t spread = uint32_t(2 * m.noise + 1);
        for (int f = 0; f < n; ++f) {
            const Texture& t = m.cut >= 0 && f >= m.cut ? second : first;
            std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
            const double ox = m.vx * f, oy = m.vy * f;
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    const double v = bilinear(t.y, tw, i + ox, j + oy) +
                                     int(mix(uint32_t(i), uint32_t(j), uint32_t(f)) % spread) - m.noise;
                    p[size_t(j) * w + i] = clip(v, 16, 235);
                }
            uint8_t* u = p.data() + size_t(w) * h;
            uint8_t* v = u + size_t(w / 2) * (h / 2);
            for (int j = 0; j < h / 2; ++j)
                for (int i = 0; i < w / 2; ++i) {
                    u[size_t(j) * (w / 2) + i] = clip(bilinear(t.u, cw, i + ox / 2, j + oy / 2), 16, 240);
                    v[size_t(j) * (w / 2) + i] = clip(bilinear(t.v, cw, i + ox / 2, j + oy / 2), 16, 240);
                }
            frames.push_back(std::move(p));
        }
    }
};

// A 32-bit FNV-1a hash of a memory stream's bytes: equal stamps across builds show that a
// change kept the stream byte for byte.
inline uint32_t streamStamp(bufstream* out)
{
    const uint8_t* b = bsMemStreamData(out);
    uint32_t h = 2166136261u;
    for (size_t i = 0, n = bsMemStreamSize(out); i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}

// Constant-rate I/P/B settings of a preset type (N 12, M 3) for the pan at a rate and a
// performance level (16: what the presets give a sized picture); frameOnly keeps the presets'
// tools but frame prediction and DCT.
inline mpeg_v_settings ipbSettings(int type, const Pan& pan, uint32_t rate, int level, bool frameOnly)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, 1);
    s.horizontal_size = s.display_horizontal_size = pan.w;
    s.vertical_size = s.display_vertical_size = pan.h;
    mpegOutVideoPerformance(&s, 0, level, 0);
    s.i_frame_distance = 12;
    s.p_frame_distance = 3;
    s.constant_bitrate = 1;
    s.fixed_vbv_delay = 0;
    s.bit_rate = s.max_bit_rate = rate;
    if (frameOnly)
        for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    return s;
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

// Our encoder over every frame of the pan into a memory stream of 64 KB areas (the memory
// stream clears every area it hands out, which a file stream does not, and the writer asks for
// a whole area at each picture). Null when the settings are refused; the caller releases it.
inline bufstream* encodeOurs(const mpeg_v_settings& s, const Pan& pan)
{
    videoEncoder* enc = mpegOutVideoNew(nullptr, &s, nullptr, -1, 0, 0);
    if (!enc) return nullptr;
    bufstream* out = bsMemStreamNew(1 << 16);
    mpegOutVideoInit(enc, out, 0, nullptr);
    for (const auto& f : pan.frames) mpegOutVideoPutFrame(enc, f.data(), pan.w, pan.w, pan.h, 0x30323449u, 0, nullptr);
    mpegOutVideoDone(enc, 0);
    mpegOutVideoFree(enc);
    return out;
}

// ffmpeg's mpeg2video over every frame of the pan at a constant rate (N 12, two B pictures),
// with the given buffer (bits), threads and options (each must be taken); every packet goes to
// packet(data, size). Returns null, or what failed.
template <typename Packet>
const char* encodeFfmpeg(const Pan& pan, int64_t rate, int64_t buffer, int threads,
                         const std::vector<std::pair<const char*, const char*>>& options, Packet&& packet)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = pan.w;
    c->height = pan.h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->gop_size = 12;
    c->max_b_frames = 2;
    c->bit_rate = c->rc_min_rate = c->rc_max_rate = rate;
    c->rc_buffer_size = int(buffer);
    c->thread_count = threads;
    AVDictionary* dict = nullptr;
    for (const auto& [key, value] : options) av_dict_set(&dict, key, value, 0);
    const int opened = avcodec_open2(c, codec, &dict);
    const bool unused = av_dict_count(dict) > 0;
    av_dict_free(&dict);
    if (opened < 0 || unused) {
        avcodec_free_context(&c);
        return unused ? "mpeg2video took not every option" : "mpeg2video did not open";
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = pan.w;
    frame->height = pan.h;
    av_frame_get_buffer(frame, 32);
    AVPacket* pkt = av_packet_alloc();
    auto take = [&] {
        while (avcodec_receive_packet(c, pkt) == 0) {
            packet(pkt->data, pkt->size);
            av_packet_unref(pkt);
        }
    };
    const int w = pan.w, h = pan.h;
    for (int f = 0; f < pan.n; ++f) {
        av_frame_make_writable(frame);
        const uint8_t* p = pan.frames[size_t(f)].data();
        for (int j = 0; j < h; ++j) std::copy_n(p + size_t(j) * w, w, frame->data[0] + j * frame->linesize[0]);
        for (int j = 0; j < h / 2; ++j) {
            std::copy_n(p + size_t(w) * h + size_t(j) * w / 2, w / 2, frame->data[1] + j * frame->linesize[1]);
            std::copy_n(p + size_t(w) * h * 5 / 4 + size_t(j) * w / 2, w / 2, frame->data[2] + j * frame->linesize[2]);
        }
        frame->pts = f;
        avcodec_send_frame(c, frame);
        take();
    }
    avcodec_send_frame(c, nullptr);
    take();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return nullptr;
}

struct Quality {
    double psnr = 0, framePsnr = 0;
    int frames = 0;
};

// Decodes an elementary stream with libavcodec and compares its luma, in display order,
// with the source frames.
inline Quality judge(const std::vector<uint8_t>& stream, const Pan& pan)
{
    Quality q;
    std::vector<uint8_t> padded(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(stream.begin(), stream.end(), padded.begin());
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    if (!parser || avcodec_open2(c, codec, nullptr) < 0) {
        av_parser_close(parser);
        avcodec_free_context(&c);
        return q;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sumSq = 0, sumPsnr = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            if (q.frames < pan.n && frame->width == pan.w && frame->height == pan.h) {
                const uint8_t* src = pan.frames[size_t(q.frames)].data();
                double sq = 0;
                for (int j = 0; j < pan.h; ++j) {
                    const uint8_t* a = src + size_t(j) * pan.w;
                    const uint8_t* b = frame->data[0] + ptrdiff_t(j) * frame->linesize[0];
                    int64_t row = 0;
                    for (int i = 0; i < pan.w; ++i) row += (a[i] - b[i]) * (a[i] - b[i]);
                    sq += double(row);
                }
                const double mse = sq / (double(pan.w) * pan.h);
                sumSq += mse;
                sumPsnr += mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
            }
            ++q.frames;
            av_frame_unref(frame);
        }
    };
    const uint8_t* data = padded.data();
    size_t left = stream.size();
    for (bool flushing = false;;) {
        uint8_t* out = nullptr;
        int size = 0;
        const int used = av_parser_parse2(parser, c, &out, &size, flushing ? nullptr : data, flushing ? 0 : int(left),
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        data += used;
        left -= size_t(used);
        if (size > 0) {
            pkt->data = out;
            pkt->size = size;
            if (avcodec_send_packet(c, pkt) == 0) drain();
        }
        if (flushing) break;
        if (left == 0) flushing = true;
    }
    avcodec_send_packet(c, nullptr);
    drain();
    const int judged = std::min(q.frames, pan.n);
    if (judged > 0) {
        const double mse = sumSq / judged;
        q.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
        q.framePsnr = sumPsnr / judged;
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&c);
    return q;
}

} // namespace vbench
