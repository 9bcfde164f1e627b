// Smart rendering of a 720x576 MPEG-2 stream (GOP 12, two B pictures, 6 Mbit/s,
// made by libavcodec): frames per second when every frame is copied as its coded
// picture and when every frame is rendered and re-encoded, through the wrapper;
// and the coded-picture decoder against libavcodec's mpeg2video decoder.
#include "rawpic_encoder.h"
#include "smartwrap.h"
#include "vlc_tables.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Encodes 48 synthetic pictures once into an MPEG-2 stream that the benchmarks share, as bytes in
// memory and as a file. The wrapper runs open the file and put its frames through
// smartWrapperPutFrame, either copied or with the kept I420 pictures to re-encode. The two decoder
// runs work on the bytes, and set up and release their decoder state inside the timed loop, so
// that cost is counted in both. The rates are pictures per pass times passes, over the elapsed
// time.
constexpr int kW = 720, kH = 576, kFrames = 48;

// The source stream and its path.
struct Source {
    std::vector<uint8_t> es;
    std::vector<std::vector<uint8_t>> pictures; // I420, display order
    std::string path;
    Source()
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = kW;
        c->height = kH;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        c->framerate = AVRational{25, 1};
        c->gop_size = 12;
        c->max_b_frames = 2;
        c->bit_rate = 6000000;
        c->thread_count = 1;
        if (avcodec_open2(c, codec, nullptr) < 0) return;
        AVFrame* frame = av_frame_alloc();
        frame->format = c->pix_fmt;
        frame->width = kW;
        frame->height = kH;
        av_frame_get_buffer(frame, 32);
        AVPacket* pkt = av_packet_alloc();
        // Takes packets until the encoder has none ready, which may be at once, since B pictures
        // wait for a later reference. Packets come in coded order, whereas pictures holds display
        // order.
        auto drain = [&] {
            while (avcodec_receive_packet(c, pkt) == 0) {
                es.insert(es.end(), pkt->data, pkt->data + pkt->size);
                av_packet_unref(pkt);
            }
        };
        for (int f = 0; f < kFrames; ++f) {
            // The encoder may still hold a reference to the last frame's buffer; this call gives
            // the frame a buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            std::vector<uint8_t> pic(size_t(kW) * kH * 3 / 2);
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i) {
                    // A wave between 68 and 188 that shifts 5 pixels left and 2 up per frame, plus
                    // 30 on a third of the 32-pixel squares, whose pattern steps every 4 frames.
                    // The motion gives the encoder something to predict, and the peak of 218 stays
                    // inside the clamp.
                    const double t = 128 + 60 * std::sin((i + 5 * f) * 0.04) * std::cos((j + 2 * f) * 0.03) +
                                     (((i / 32) + (j / 32) + f / 4) % 3 == 0 ? 30 : 0);
                    pic[size_t(j) * kW + i] = uint8_t(std::clamp(t, 16.0, 235.0));
                }
            for (size_t k = size_t(kW) * kH; k < pic.size(); ++k) pic[k] = uint8_t(128 + (k % 97) / 8);
            for (int j = 0; j < kH; ++j) std::memcpy(frame->data[0] + j * frame->linesize[0], &pic[size_t(j) * kW], kW);
            for (int j = 0; j < kH / 2; ++j) {
                std::memcpy(frame->data[1] + j * frame->linesize[1], &pic[size_t(kW) * kH + size_t(j) * kW / 2],
                            kW / 2);
                // The V plane starts after the 414720 luma and 103680 U bytes, at 518400, which is
                // 5/4 of the luma size.
                std::memcpy(frame->data[2] + j * frame->linesize[2], &pic[size_t(kW) * kH * 5 / 4 + size_t(j) * kW / 2],
                            kW / 2);
            }
            pictures.push_back(std::move(pic));
            frame->pts = f;
            avcodec_send_frame(c, frame);
            drain();
        }
        // A null frame tells the encoder that the input has ended, and the drain after it collects
        // the pictures still held back; without it the stream would lose its last ones.
        avcodec_send_frame(c, nullptr);
        drain();
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&c);
        path = "/tmp/bench_smartwrap_" + std::to_string(getpid()) + ".m2v";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(es.data(), 1, es.size(), f);
            std::fclose(f);
        }
    }
    ~Source()
    {
        if (!path.empty()) std::remove(path.c_str());
    }
};

const Source& source()
{
    static const Source s;
    return s;
}

int errPrintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return 0;
}

void* rc(const char* name) { return std::strcmp(name, "err_printf") ? nullptr : reinterpret_cast<void*>(&errPrintf); }

// Every frame through the wrapper: copied (rendered 0) or re-encoded (rendered 1).
void wrapperRun(benchmark::State& state, int rendered)
{
    const Source& src = source();
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = src.path.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
    if (mpegDecOpenMPEG(&info) != 0) {
        state.SkipWithError("source did not open");
        return;
    }
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 2, 1);
    s.horizontal_size = s.display_horizontal_size = kW;
    s.vertical_size = s.display_vertical_size = kH;
    // The group structure, field order and frame rate code are taken from the opened source rather
    // than written here, so that the settings agree with the pictures to be copied.
    s.i_frame_distance = info.gop_n;
    s.p_frame_distance = info.gop_m;
    // In an MPEG-2 picture header 0xFFFF means that no delay value is given, as with a variable
    // bit rate, and the setting follows the source.
    s.fixed_vbv_delay = info.vbv_delay == 0xFFFF ? 1 : 0;
    s.progressive_sequence = s.progressive_frame = info.progressive_frame;
    s.topfirst = info.top_field_first;
    s.frame_rate_code = info.frame_rate_code;
    for (auto& t : s.frame_pred_dct_tab) t = 1;
    s.bit_rate = s.max_bit_rate = s.avg_bit_rate = 8000000;
    s.min_bit_rate = 0;
    const uint32_t i420 = 0x30323449;
    for (auto _ : state) {
        smartwrapper_tt* w = smartWrapperNew(rc, &s, nullptr, 5, 0, 0);
        bufstream* out = bsMemStreamNew(1 << 20);
        // The order matters: Init needs a wrapper, and the source is attached once Init has
        // succeeded. Without the copy bit in the answer the copied run would not measure copying,
        // so the benchmark is skipped.
        if (!w || smartWrapperInit(w, out, 0) != 0 || !(smartWrapperInputAttach(w, &info) & SMARTWRAP_VIDEO_COPY)) {
            state.SkipWithError("wrapper did not start");
            break;
        }
        // The frame number indexes pictures directly, so frame_count must not exceed its 48
        // entries; when copying, the pointer is null and no picture is read.
        for (int n = 0; n < info.frame_count; ++n)
            smartWrapperPutFrame(w, n, rendered, rendered ? src.pictures[size_t(n)].data() : nullptr, kW, kW, kH, i420,
                                 0);
        smartWrapperDone(w, 0);
        smartWrapperFree(w);
        out->release(out);
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * info.frame_count, benchmark::Counter::kIsRate);
    mpegDecCloseMPEG(&info);
}

void BM_SmartWrapCopied(benchmark::State& state) { wrapperRun(state, 0); }
void BM_SmartWrapReEncoded(benchmark::State& state) { wrapperRun(state, 1); }
BENCHMARK(BM_SmartWrapCopied)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmartWrapReEncoded)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole stream through the coded-picture decoder, picture by picture.
void BM_RawpicDecode(benchmark::State& state)
{
    using namespace videnc;
    const Source& src = source();
    std::vector<uint8_t> buf(src.es);
    // The padding counts in length, so the loop below ends when 1024 or fewer bytes are left,
    // which is when the stream's own bytes are used up.
    buf.resize(buf.size() + 1024, 0);
    auto d = std::make_unique<rawpicDecoder>();
    int pictures = 0;
    for (auto _ : state) {
        rawpic_state* s = &d->state;
        rawpic_ctl* c = &d->ctl;
        rawpicReset(s, c);
        s->horizontal_size = kW;
        s->vertical_size = kH;
        s->mpeg2 = 1;
        for (int i = 0; i < 64; ++i) {
            s->intraMatrix[i] = s->chromaIntraMatrix[i] = kDefaultIntraMatrix[i];
            s->nonIntraMatrix[i] = s->chromaNonIntraMatrix[i] = 16;
        }
        rawpicSetup(s, c);
        const uint8_t* at = buf.data();
        uint32_t length = uint32_t(buf.size());
        pictures = 0;
        while (length > 1024) {
            rawpicSetCallbacks(s, c);
            const int r = rawpicParse(s, c, &at, &length, 1024);
            // An incomplete picture ends the pass uncounted, while a complete one with a non-zero
            // result is counted before the loop stops.
            if (!(c->status & kRawComplete)) break;
            if (s->newRef.flags == 0) s->newRef.flags = kRawUnreported;
            ++pictures;
            if (r != 0) break;
        }
        rawpicRelease(s);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * pictures, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawpicDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegMpeg2Decode(benchmark::State& state)
{
    const Source& src = source();
    int pictures = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->thread_count = 1;
        if (avcodec_open2(c, codec, nullptr) < 0) {
            state.SkipWithError("mpeg2video did not open");
            avcodec_free_context(&c);
            break;
        }
        // The stream is bare bytes without packet bounds, so the parser cuts it into pictures; the
        // packet size stays 0 until a whole one has been gathered.
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        pictures = 0;
        const uint8_t* data = src.es.data();
        int left = int(src.es.size());
        auto receive = [&] {
            while (avcodec_receive_frame(c, frame) == 0) ++pictures;
        };
        while (left > 0) {
            const int used =
                av_parser_parse2(parser, c, &pkt->data, &pkt->size, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            if (pkt->size) {
                avcodec_send_packet(c, pkt);
                receive();
            }
        }
        // Empty input makes the parser hand over the picture it still holds, as it can't tell the
        // end of one until the next begins. The null packet after it makes the decoder release its
        // delayed frames.
        av_parser_parse2(parser, c, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (pkt->size) avcodec_send_packet(c, pkt);
        avcodec_send_packet(c, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        av_parser_close(parser);
        avcodec_free_context(&c);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * pictures, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegMpeg2Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
