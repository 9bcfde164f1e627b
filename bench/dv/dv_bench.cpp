// DV encode and decode frames per second at 720x576 (BGRA and UYVY), ours against ffmpeg's
// dvvideo (one thread) on the same pictures in the same run. ffmpeg works in yuv420p, so its
// rows include the swscale conversion from or to the same BGRA or UYVY picture; the "native"
// rows leave the conversion out. The summary prints our speed divided by ffmpeg's.
#include "dvcodec.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The picture buffers, row pitches and ffmpeg contexts are derived from this size, and the 144000
// byte DV frames used below belong to it, so it can't be changed alone.
const int W = 720, H = 576;

// Holds one synthetic picture in two layouts, filled in the same pass so that the UYVY and BGRA
// rows compress the same content. BGRA uses each pixel's own u and v, while UYVY keeps u from even
// columns and v from odd ones, so their chroma differs slightly.
struct Source {
    std::vector<uint8_t> uyvy, bgra;
    Source()
    {
        uyvy.resize(size_t(W) * H * 2);
        bgra.resize(size_t(W) * H * 4);
        uint32_t seed = 11;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                // The top three bits of the seed give 0 to 7, so the noise added to t below runs
                // from -3.5 to 3.5. The fixed start value makes every run compress the same
                // picture.
                seed = seed * 1664525 + 1013904223;
                // With the waves, the 25 added to some tiles and the noise, t stays between 46.5
                // and 218.5, so the clamp to 16..235 below only matters if these amplitudes are
                // raised.
                double t = 120 + 45 * std::sin(x / 13.0) * std::cos(r / 11.0) + 25 * std::sin((x + 2 * r) / 37.0);
                if (((x / 48) + (r / 40)) % 3 == 0) t += 25;
                t += double(seed >> 29) - 3.5;
                uint8_t y = uint8_t(std::fmin(std::fmax(t, 16), 235));
                uint8_t u = uint8_t(128 + 40 * std::sin((x + r) / 29.0)),
                        v = uint8_t(128 + 35 * std::cos(x / 19.0 - r / 41.0));
                uint8_t* q = &uyvy[(size_t(r) * W + x) * 2];
                // Two bytes per pixel: an even column stores U then Y, an odd one V then Y, so a
                // pair of pixels shares one U and one V.
                if (x % 2 == 0)
                    q[0] = u, q[1] = y;
                else
                    q[0] = v, q[1] = y;
                // Video range YUV to full range RGB. For example y = 120 with u = v = 128 gives
                // 104 * 1.164 = 121.06, so B, G and R all become 121.
                double yy = (y - 16) * 1.164, cb = u - 128.0, cr = v - 128.0;
                uint8_t* b = &bgra[(size_t(r) * W + x) * 4];
                b[0] = uint8_t(std::fmin(255, std::fmax(0, yy + 2.017 * cb)));
                b[1] = uint8_t(std::fmin(255, std::fmax(0, yy - 0.392 * cb - 0.813 * cr)));
                b[2] = uint8_t(std::fmin(255, std::fmax(0, yy + 1.596 * cr)));
                b[3] = 255;
            }
    }
};
const Source& source()
{
    // Built on the first call. The rows fetch their picture before the timed loop, so the sines
    // are not measured.
    static Source s;
    return s;
}

// The pixels of a layout name: "BGRA flat" is one colour over the whole frame (a Solid Color
// clip), which the BGRA read takes macroblock by macroblock from the last flat one.
const std::vector<uint8_t>& pictureOf(const char* layout)
{
    static const std::vector<uint8_t> flat = [] {
        std::vector<uint8_t> p(size_t(W) * H * 4);
        for (size_t i = 0; i < p.size(); i += 4) p[i] = 0x19, p[i + 1] = 0x19, p[i + 2] = 0xe6, p[i + 3] = 0xff;
        return p;
    }();
    const std::string name(layout);
    // A name other than "UYVY" or "BGRA flat" gets the textured BGRA picture. The reference points
    // at static data shared by the rows, so nobody may write through it.
    return name == "UYVY" ? source().uyvy : name == "BGRA flat" ? flat : source().bgra;
}

std::map<std::string, double> gFps;
void record(benchmark::State& st, const char* key)
{
    // A rate counter is divided by CPU time unless the row asks for real time, whereas
    // RatioReporter works from real time, so the two figures can differ a little.
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    (void)key;
}

// Reads just the first four characters, so "BGRA flat" and "BGRA" give the same tag. A shorter
// string would be read past its end.
uint32_t fcc(const char* s) { return DV_TAG(s[0], s[1], s[2], s[3]); }

// Encodes the UYVY picture once and keeps the result, so that our decoder and ffmpeg's are timed
// on identical bytes.
const std::vector<uint8_t>& ourFrame()
{
    static std::vector<uint8_t> f = [] {
        std::vector<uint8_t> out(144000);
        CompressBuffer_DV(const_cast<uint8_t*>(source().uyvy.data()), W * 2, out.data(), 144000, W, H, 100, 0,
                          fcc("UYVY"));
        return out;
    }();
    return f;
}

void BM_OurEncode(benchmark::State& st, const char* layout)
{
    const auto& src = pictureOf(layout);
    int bpp = std::string(layout) == "UYVY" ? 2 : 4;
    std::vector<uint8_t> out(144000);
    for (auto _ : st) {
        benchmark::DoNotOptimize(CompressBuffer_DV(const_cast<uint8_t*>(src.data()), W * bpp, out.data(), 144000, W, H,
                                                   100, 0, fcc(layout)));
    }
    record(st, layout);
}

void BM_OurDecode(benchmark::State& st, const char* layout)
{
    int bpp = std::string(layout) == "UYVY" ? 2 : 4;
    std::vector<uint8_t> pic(size_t(W) * H * bpp);
    // auto drops the reference and makes a private copy, since the decoder takes a non-const
    // pointer. The call also gets the encoding done before timing starts.
    auto frame = ourFrame();
    for (auto _ : st) {
        DecompressBuffer_DV(frame.data(), 144000, pic.data(), W * bpp, W, H, 0, fcc(layout), 0, nullptr);
        // Nothing reads pic afterwards, so this makes the compiler treat the decoded pixels as
        // used.
        benchmark::ClobberMemory();
    }
    record(st, layout);
}

// Owns the libav objects of one row. They start as null and the free functions accept null, so a
// row may return early after a failed open.
struct Ff {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    ~Ff()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        sws_freeContext(sws);
    }
};

AVPixelFormat pixOf(const char* layout) { return std::string(layout) == "UYVY" ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA; }

void BM_FfEncode(benchmark::State& st, const char* layout, bool convert)
{
    Ff ff;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    ff.ctx = avcodec_alloc_context3(codec);
    ff.ctx->width = W;
    ff.ctx->height = H;
    // The size, pixel format and time base must be set before the open, because the dvvideo
    // encoder picks its DV profile from them.
    ff.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ff.ctx->time_base = {1, 25};
    ff.ctx->thread_count = 1;
    // A build of libavcodec without the codec ends here too: the null codec makes the open fail,
    // and the row is skipped instead of aborting the run.
    if (avcodec_open2(ff.ctx, codec, nullptr) < 0) {
        st.SkipWithError("dvvideo encoder not available");
        return;
    }
    ff.frame = av_frame_alloc();
    ff.frame->format = AV_PIX_FMT_YUV420P;
    ff.frame->width = W;
    ff.frame->height = H;
    av_frame_get_buffer(ff.frame, 32);
    ff.pkt = av_packet_alloc();
    ff.sws = sws_getContext(W, H, pixOf(layout), W, H, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    const auto& src = pictureOf(layout);
    const uint8_t* in[1] = {src.data()};
    int inStride[1] = {W * (std::string(layout) == "UYVY" ? 2 : 4)};
    // Fills the frame once outside the timing. The "native" row, which never converts in the loop,
    // encodes this picture.
    sws_scale(ff.sws, in, inStride, 0, H, ff.frame->data, ff.frame->linesize);
    int64_t pts = 0;
    for (auto _ : st) {
        if (convert) sws_scale(ff.sws, in, inStride, 0, H, ff.frame->data, ff.frame->linesize);
        ff.frame->pts = pts++;
        // Packets are drained after each send, so the encoder has room for the next frame and no
        // output piles up.
        avcodec_send_frame(ff.ctx, ff.frame);
        while (avcodec_receive_packet(ff.ctx, ff.pkt) == 0) av_packet_unref(ff.pkt);
    }
    record(st, layout);
}

void BM_FfDecode(benchmark::State& st, const char* layout, bool convert)
{
    Ff ff;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    ff.ctx = avcodec_alloc_context3(codec);
    ff.ctx->thread_count = 1;
    if (avcodec_open2(ff.ctx, codec, nullptr) < 0) {
        st.SkipWithError("dvvideo decoder not available");
        return;
    }
    ff.frame = av_frame_alloc();
    ff.pkt = av_packet_alloc();
    auto frame = ourFrame();
    int bpp = std::string(layout) == "UYVY" ? 2 : 4;
    std::vector<uint8_t> pic(size_t(W) * H * bpp);
    uint8_t* out[1] = {pic.data()};
    int outStride[1] = {W * bpp};
    for (auto _ : st) {
        // The packet is allocated anew each time because av_new_packet adds the padding
        // libavcodec's readers need. This allocation and the copy count towards ffmpeg's time.
        av_new_packet(ff.pkt, 144000);
        std::memcpy(ff.pkt->data, frame.data(), 144000);
        avcodec_send_packet(ff.ctx, ff.pkt);
        // The decoder holds its own reference by now, so dropping ours leaves the packet empty for
        // the next round.
        av_packet_unref(ff.pkt);
        while (avcodec_receive_frame(ff.ctx, ff.frame) == 0) {
            if (convert) {
                // The decoder's pixel format is known only once a frame is out, so the converter
                // is made at the first one and then reused.
                if (!ff.sws)
                    ff.sws = sws_getContext(W, H, AVPixelFormat(ff.frame->format), W, H, pixOf(layout), SWS_POINT,
                                            nullptr, nullptr, nullptr);
                sws_scale(ff.sws, ff.frame->data, ff.frame->linesize, 0, H, out, outStride);
            }
            av_frame_unref(ff.frame);
        }
    }
    record(st, layout);
}

} // namespace

// The second macro argument becomes the part of the row name after the slash. RatioReporter looks
// rows up by these names, as in "BM_OurEncode/UYVY", so a renamed row must be renamed there as
// well.
BENCHMARK_CAPTURE(BM_OurEncode, UYVY, "UYVY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfEncode, UYVY, "UYVY", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurEncode, BGRA, "BGRA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfEncode, BGRA, "BGRA", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfEncode, native, "UYVY", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurEncode, BGRA_flat, "BGRA flat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfEncode, BGRA_flat, "BGRA flat", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurDecode, UYVY, "UYVY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfDecode, UYVY, "UYVY", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurDecode, BGRA, "BGRA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfDecode, BGRA, "BGRA", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfDecode, native, "UYVY", false)->Unit(benchmark::kMillisecond);

namespace {
// Prints our frames per second over ffmpeg's for each pair of rows.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the row.
        for (const auto& r : runs) {
            // Mean, deviation and other aggregates are dropped. Once a median is stored, a plain
            // run can no longer replace it.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            // run_name leaves out the aggregate suffix, so a median lands on the same key as the
            // runs it sums up.
            const std::string name = r.run_name.str();
            if (!median && medians_.count(name)) continue;
            if (median) medians_.insert(name);
            // The adjusted time is in the row's own unit, so 1e3 is right only while the rows are
            // registered in milliseconds: 20 ms gives 50 fps.
            fps_[name] = 1e3 / r.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char* pairs[][2] = {
            {"BM_OurEncode/UYVY", "BM_FfEncode/UYVY"},   {"BM_OurEncode/BGRA", "BM_FfEncode/BGRA"},
            {"BM_OurEncode/UYVY", "BM_FfEncode/native"}, {"BM_OurDecode/UYVY", "BM_FfDecode/UYVY"},
            {"BM_OurDecode/BGRA", "BM_FfDecode/BGRA"},   {"BM_OurDecode/UYVY", "BM_FfDecode/native"},
            {"BM_OurEncode/BGRA_flat", "BM_FfEncode/BGRA_flat"}};
        std::printf("\nRatio of frames per second, ours / ffmpeg dvvideo:\n");
        // A pair is printed only when both rows ran, as with a benchmark filter. Asking count
        // first keeps the [] lookups from inserting zeros. A ratio above 1 means ours is faster:
        // 90 fps against 60 prints 1.50.
        for (auto& p : pairs)
            if (fps_.count(p[0]) && fps_.count(p[1]))
                std::printf("  %-20s %7.1f fps  vs %-20s %7.1f fps  ratio %.2f\n", p[0], fps_[p[0]], p[1], fps_[p[1]],
                            fps_[p[0]] / fps_[p[1]]);
    }

private:
    std::map<std::string, double> fps_;
    std::set<std::string> medians_;
};
} // namespace

int main(int argc, char** argv)
{
    // Must come before the run, as it takes the benchmark flags out of argv.
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    return 0;
}
