// DV AVI type 2: fetching frames 0, 1000 and 14000 of a 14001-frame file through its "indx", its
// "idx1" and by scanning (the file is sparse: chunk headers with holes for the data); reading and
// decoding frames to BGRA against libavcodec decoding the same bytes; exporting frames against
// libavcodec encoding the same picture and writing it. Rates in frames per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dvavi.h"
#include "dvcodec.h"
#include "twaudioone.h"
#include "twvideoone.h"

#ifdef VM_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

// 14001 frames make frame 14000 the last one. Each frame takes 8 + 7680 + 8 + 144000 = 151696
// bytes in the file, about 2.12 GB in total, which still fits the 32-bit offsets and sizes
// makeFile writes. Check that before raising the count.
constexpr int W = 720, H = 576, kFrames = 14001;
// The sound of one frame is 48000 / 25 = 1920 samples of two 16-bit channels, which is 7680 bytes.
constexpr uint32_t kFrameBytes = 144000, kSoundBytes = 7680;

std::vector<uint8_t> picture()
{
    std::vector<uint8_t> bgra(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &bgra[(size_t(y) * W + x) * 4];
            p[0] = uint8_t(128 + 100 * std::sin(x / 17.0));
            p[1] = uint8_t(128 + 90 * std::cos(y / 13.0));
            // The sum reaches 1294 in the last corner, and 1294 / 5 = 258 wraps to 2, so red has a
            // hard edge there while blue and green stay smooth.
            p[2] = uint8_t((x + y) / 5);
            p[3] = 255;
        }
    return bgra;
}

// Encoded once and used as the payload of each frame makeFile fills, so the readers and both
// decoders see the same bytes.
const std::vector<uint8_t>& dvFrame()
{
    static std::vector<uint8_t> f = [] {
        std::vector<uint8_t> pic = picture(), out(kFrameBytes);
        CompressBuffer_DV(pic.data(), W * 4, out.data(), kFrameBytes, W, H, 100, 0, DV_TAG('B', 'G', 'R', 'A'));
        return out;
    }();
    return f;
}

// Copies in the machine's byte order, which matches AVI on little-endian hosts only. The vector
// must already reach at + 4, since nothing is grown here.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// A PAL DV AVI of kFrames frames with the given index, written sparse: every chunk header, the
// first frames' data, holes elsewhere.
std::string makeFile(const char* kind)
{
    // The process id keeps two runs at the same time from overwriting each other's files.
    const std::string path = std::string("/tmp/bench_dvplug_") + kind + "_" + std::to_string(getpid()) + ".avi";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // For any other kind, such as "scan", both stay false and the file gets no index at all.
    const bool indx = std::strcmp(kind, "indx") == 0, idx1 = std::strcmp(kind, "idx1") == 0;
    // Zeroed, so header fields that are not set below read as 0. With the super index the header
    // takes 484 bytes, well within 2048.
    std::vector<uint8_t> head(2048, 0);
    auto tag = [&](size_t at, const char* t) { std::memcpy(&head[at], t, 4); };
    tag(0, "RIFF");
    tag(8, "AVI ");
    tag(12, "LIST");
    tag(20, "hdrl");
    tag(24, "avih");
    put32(head, 28, 56);
    // The avih data starts at byte 32. Offset 16 in it is the frame count, 24 the number of
    // streams, 32 and 36 the picture size.
    put32(head, 32 + 16, kFrames);
    put32(head, 32 + 24, 2);
    put32(head, 32 + 32, W);
    put32(head, 32 + 36, H);
    size_t p = 88;
    // Video stream list: strh, strf, and the super index's place.
    const size_t videoList = p;
    tag(p, "LIST");
    tag(p + 8, "strl");
    tag(p + 12, "strh");
    put32(head, p + 16, 56);
    tag(p + 20, "vids");
    tag(p + 24, "dvsd");
    // The strh data starts at p + 20. Its scale at offset 20 and rate at offset 24 give 25 / 1
    // frames per second.
    put32(head, p + 20 + 20, 1);
    put32(head, p + 20 + 24, 25);
    tag(p + 76, "strf");
    put32(head, p + 80, 40);
    put32(head, p + 84, 40);
    put32(head, p + 88, W);
    put32(head, p + 92, H);
    p += 124;
    // The super index needs the offsets of chunks not yet written, so its place is reserved here
    // and filled after the frames.
    const size_t superAt = p;
    // Rounds up: 16000 / 2000 = 8 index chunks, seven with 2000 frames and the last with one.
    const int chunks = (kFrames + 1999) / 2000;
    if (indx) {
        tag(p, "indx");
        put32(head, p + 4, 24 + 16 * uint32_t(chunks));
        p += 8 + 24 + 16 * size_t(chunks);
    }
    // A list's size leaves out its own tag and size field, hence the 8: 116 without the super
    // index, 276 with it.
    put32(head, videoList + 4, uint32_t(p - videoList - 8));
    const size_t audioList = p;
    tag(p, "LIST");
    tag(p + 8, "strl");
    tag(p + 12, "strh");
    put32(head, p + 16, 56);
    tag(p + 20, "auds");
    put32(head, p + 20 + 20, 1);
    put32(head, p + 20 + 24, 48000);
    tag(p + 76, "strf");
    put32(head, p + 80, 16);
    // Tag 1 is PCM, followed by two channels, the sample rate and, at offset 14 of the format, 16
    // bits per sample.
    head[p + 84] = 1;
    head[p + 86] = 2;
    put32(head, p + 88, 48000);
    head[p + 98] = 16;
    p += 100;
    put32(head, audioList + 4, uint32_t(p - audioList - 8));
    put32(head, 16, uint32_t(p - 20));
    tag(p, "LIST");
    tag(p + 8, "movi");
    const size_t movi = p + 8;
    // Cut right after the "movi" tag, so the first chunk header follows it directly.
    head.resize(p + 12);
    (void)!::pwrite(fd, head.data(), head.size(), 0);
    // The running file offset. Writes go to explicit positions, and stepping over a payload is
    // what leaves a hole.
    uint64_t at = head.size();
    std::vector<uint64_t> frameAt;
    std::vector<uint8_t> idx;
    for (int n = 0; n < kFrames; ++n) {
        uint8_t h[8] = {'0', '1', 'w', 'b'};
        std::memcpy(h + 4, &kSoundBytes, 4);
        (void)!::pwrite(fd, h, 8, off_t(at));
        if (idx1) {
            // Each frame adds two 16 byte entries, sound then picture, made of tag, flags, offset
            // and size. They are addressed back from the end: -32 for the sound, -16 for the
            // picture.
            idx.resize(idx.size() + 32);
            std::memcpy(&idx[idx.size() - 32], "01wb", 4);
            // The offset counts from the start of the file and points at the chunk header, not at
            // its data.
            put32(idx, idx.size() - 24, uint32_t(at));
            put32(idx, idx.size() - 20, kSoundBytes);
        }
        at += 8 + kSoundBytes;
        std::memcpy(h, "00dc", 4);
        std::memcpy(h + 4, &kFrameBytes, 4);
        (void)!::pwrite(fd, h, 8, off_t(at));
        // Real data goes only to the frames the rows read: 0 and 1 for decoding, 0, 1000 and 14000
        // for fetching. Filling the last one also stretches the file to its full length when no
        // index follows.
        if (n < 2 || n == 1000 || n == 14000) (void)!::pwrite(fd, dvFrame().data(), kFrameBytes, off_t(at + 8));
        // Unlike the idx1 entries, the indx entries point past the 8 byte chunk header, at the
        // data itself.
        frameAt.push_back(at + 8);
        if (idx1) {
            std::memcpy(&idx[idx.size() - 16], "00dc", 4);
            // 0x10 is the key frame flag, as each DV frame stands alone.
            put32(idx, idx.size() - 12, 0x10);
            put32(idx, idx.size() - 8, uint32_t(at));
            put32(idx, idx.size() - 4, kFrameBytes);
        }
        at += 8 + kFrameBytes;
    }
    if (indx) {
        std::vector<uint8_t> super(24 + 16 * size_t(chunks), 0);
        put32(super, 4, uint32_t(chunks));
        for (int c = 0; c < chunks; ++c) {
            // For c = 7 this gives first = 14000 and n = 1, the short last chunk.
            const int first = c * 2000, n = std::min(2000, kFrames - first);
            // 8 bytes of chunk header, 24 of index header and 8 per frame, so a full chunk has
            // 16032 bytes. The base offset in the index header stays 0, which makes the entries'
            // offsets absolute.
            std::vector<uint8_t> ix(8 + 24 + 8 * size_t(n), 0);
            std::memcpy(&ix[0], "ix00", 4);
            put32(ix, 4, uint32_t(ix.size() - 8));
            put32(ix, 12, uint32_t(n));
            for (int k = 0; k < n; ++k) {
                put32(ix, 32 + 8 * size_t(k), uint32_t(frameAt[first + k]));
                put32(ix, 36 + 8 * size_t(k), kFrameBytes);
            }
            (void)!::pwrite(fd, ix.data(), ix.size(), off_t(at));
            const uint64_t ixAt = at;
            // Each 16 byte entry holds a 64-bit file offset of the index chunk, then its whole
            // size with the chunk header.
            std::memcpy(&super[24 + 16 * size_t(c)], &ixAt, 8);
            put32(super, 32 + 16 * size_t(c), uint32_t(ix.size()));
            at += ix.size();
        }
        (void)!::pwrite(fd, super.data(), super.size(), off_t(superAt + 8));
    }
    uint8_t size[4];
    // Taken after the ix00 chunks, which lie inside the movi list, and before idx1, which comes
    // after it. It counts from the "movi" tag, so the size field sits at movi - 4.
    const uint32_t moviSize = uint32_t(at - movi);
    std::memcpy(size, &moviSize, 4);
    (void)!::pwrite(fd, size, 4, off_t(movi - 4));
    if (idx1) {
        uint8_t h[8] = {'i', 'd', 'x', '1'};
        const uint32_t n = uint32_t(idx.size());
        std::memcpy(h + 4, &n, 4);
        (void)!::pwrite(fd, h, 8, off_t(at));
        (void)!::pwrite(fd, idx.data(), idx.size(), off_t(at + 8));
        at += 8 + idx.size();
    }
    const uint32_t riff = uint32_t(at - 8);
    std::memcpy(size, &riff, 4);
    (void)!::pwrite(fd, size, 4, 4);
    ::close(fd);
    return path;
}

// The callback gets no pointer to an Opened, so the path is passed to it through this global.
std::string g_name;
int mediaGetSet(t_XoHostInfo*, t_TwMedia*, uint32_t, int set, const char* key, char* text, double*, uint32_t*)
{
    // Only a read of "fullfname" is answered; 0 tells the caller that nothing was supplied.
    if (!set && text && std::strcmp(key, "fullfname") == 0) {
        std::snprintf(text, 384, "%s", g_name.c_str());
        return 1;
    }
    return 0;
}
int errorSet(t_XoHostInfo*, const char*) { return 1; }

// hi.functions points into the same object, so a copy would still use the table of the original.
// Keep a Host where it was built.
struct Host {
    t_XoHostInfo hi{};
    XoHostFunctions table{};
    Host()
    {
        table.myMediaGetSet = &mediaGetSet;
        table.TwErrorSet = &errorSet;
        hi.functions = &table;
    }
};

struct Opened {
    std::string path;
    Host host;
    void* state = nullptr;
    explicit Opened(const char* kind) : path(makeFile(kind))
    {
        // Has to be set before the open call, because mediaGetSet answers from it.
        g_name = path;
        state = InputFormat_DVAVITYPE2_VideoOpen(&host.hi, nullptr);
    }
    ~Opened()
    {
        // Runs at program exit for the three static files, closing the reader before its file is
        // removed.
        InputFormat_DVAVITYPE2_VideoClose(&host.hi, state);
        ::unlink(path.c_str());
    }
};

Opened& opened(const char* kind)
{
    // The first call writes and opens all three files, whichever kind is asked for. The rows call
    // this before their timed loop.
    static Opened indx("indx"), idx1("idx1"), scan("scan");
    return std::strcmp(kind, "indx") == 0 ? indx : std::strcmp(kind, "idx1") == 0 ? idx1 : scan;
}

void BM_Fetch(benchmark::State& st, const char* kind)
{
    Opened& o = opened(kind);
    if (!o.state) {
        st.SkipWithError("file did not open");
        return;
    }
    // Reaches into the reader's own state so that only the fetch is timed, without decoding.
    auto* s = static_cast<dvavi::ModuleData*>(o.state);
    const uint32_t n = uint32_t(st.range(0));
    std::vector<uint8_t> frame(dvavi::kFrameBufferBytes);
    for (auto _ : st) benchmark::DoNotOptimize(dvavi::loadFrame(s, frame.data(), n));
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadDecode(benchmark::State& st)
{
    Opened& o = opened("idx1");
    std::vector<uint8_t> pic(size_t(W) * H * 4);
    int n = 0;
    for (auto _ : st) {
        // The time alternates between 0 and 0.04 s, which are frames 0 and 1, so no call asks for
        // the frame just read.
        InputFormat_DVAVITYPE2_VideoGetFrameBuf(&o.host.hi, o.state, (n++ & 1) * 0.04, pic.data(), W, H, W);
        benchmark::ClobberMemory();
    }
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

// The export's per-frame work: the container's picture encoded, sound and frame chunks written.
TwVideoOne* videoCreate(t_XoHostInfo*, int layout, int w, int h)
{
    return TwVideoOneCreate(layout, uint32_t(w), uint32_t(h));
}
void videoDelete(t_XoHostInfo*, TwVideoOne* v) { TwVideoOneDelete(v); }
TwAudioOne* audioCreate(t_XoHostInfo*, double a, double b, int layout, int rate, int ch, int bits)
{
    return TwAudioOneCreate(a, b, layout, uint32_t(rate), uint32_t(ch), uint32_t(bits));
}
void audioDelete(t_XoHostInfo*, TwAudioOne* a) { TwAudioOneDelete(a); }
int servePicture(t_XoHostInfo*, void*, TwVideoOne* v)
{
    static const std::vector<uint8_t> pic = picture();
    // Copies a whole 720x576 BGRA picture without looking at the container's size, so the export
    // must ask for at least that much.
    std::memcpy(v->planeBuffer, pic.data(), pic.size());
    return 1;
}
int serveSound(t_XoHostInfo*, void*, TwAudioOne* a)
{
    std::memset(a->buffer, 0, size_t(a->samples) * a->channels * 2);
    return 1;
}
int paramGet(t_XoHostInfo*, int, int) { return 0; }
std::string g_out;
int exportGetSet(t_XoHostInfo*, t_TwMedia*, uint32_t, int set, const char* key, char* text, double* number, uint32_t*)
{
    if (set) return 0;
    if (text && std::strcmp(key, "fpath/fname") == 0)
        std::snprintf(text, 384, "%s", g_out.c_str());
    else if (number && std::strcmp(key, "end") == 0)
        *number = 2.0;
    else if (number)
        *number = 0.0;
    return 1;
}

void BM_Export(benchmark::State& st)
{
    Host h;
    h.table.myMediaGetSet = &exportGetSet;
    h.table.myParamIntGet = &paramGet;
    h.table.myTwVideoOneCreate = &videoCreate;
    h.table.myTwVideoOneDelete = &videoDelete;
    h.table.myTwAudioOneCreate = &audioCreate;
    h.table.myTwAudioOneDelete = &audioDelete;
    h.table.PicReturnerUMP = &servePicture;
    h.table.SoundReturnerUMP = &serveSound;
    h.hi.audioRate = 48000;
    h.hi.audioChannels = 2;
    // Given without an extension; the file to remove afterwards is this name with ".avi".
    g_out = "/tmp/bench_dvplug_export_" + std::to_string(getpid());
    for (auto _ : st) OutputFormat_DVAVITYPE2_VASaver(&h.hi, nullptr, nullptr, nullptr, nullptr); // 50 frames
    ::unlink((g_out + ".avi").c_str());
    st.counters["fps"] = benchmark::Counter(double(st.iterations()) * 50, benchmark::Counter::kIsRate);
}

#ifdef VM_HAVE_LIBAV
// libavcodec: the same frame bytes read from the file and decoded, converted to BGRA.
void BM_FfReadDecode(benchmark::State& st)
{
    Opened& o = opened("idx1");
    auto* s = static_cast<dvavi::ModuleData*>(o.state);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> pic(size_t(W) * H * 4);
    uint8_t* out[1] = {pic.data()};
    int stride[1] = {W * 4};
    int n = 0;
    for (auto _ : st) {
        av_new_packet(pkt, int(kFrameBytes));
        // Takes the place of frames 0 and 1 from the reader's own index, so both decoders get the
        // same bytes. The packet has room for kFrameBytes, so a chunk may not be larger.
        const dvavi::ChunkRef& c = s->video_index[size_t(n++ & 1)];
        (void)!::pread(s->fd, pkt->data, c.size, off_t(c.offset));
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (!sws)
                sws = sws_getContext(W, H, AVPixelFormat(frame->format), W, H, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                     nullptr, nullptr);
            sws_scale(sws, frame->data, frame->linesize, 0, H, out, stride);
            av_frame_unref(frame);
        }
    }
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

// libavcodec: the same picture converted from BGRA, encoded and written with its sound.
void BM_FfExport(benchmark::State& st)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = W;
    ctx->height = H;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 25};
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = W;
    frame->height = H;
    av_frame_get_buffer(frame, 32);
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws =
        sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    const std::vector<uint8_t> pic = picture();
    const uint8_t* in[1] = {pic.data()};
    int stride[1] = {W * 4};
    std::vector<uint8_t> sound(kSoundBytes, 0);
    const std::string path = "/tmp/bench_dvplug_ff_" + std::to_string(getpid());
    // Declared outside the timed loop because one encoder serves all rounds and its time stamps
    // must go on rising.
    int64_t pts = 0;
    for (auto _ : st) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 50 frames, as many as BM_Export writes per round, so the rates compare.
        for (int i = 0; i < 50; ++i) {
            sws_scale(sws, in, stride, 0, H, frame->data, frame->linesize);
            frame->pts = pts++;
            avcodec_send_frame(ctx, frame);
            // The sound and then the frame are written as raw bytes, without chunk headers or an
            // index.
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                (void)!::write(fd, sound.data(), sound.size());
                (void)!::write(fd, pkt->data, size_t(pkt->size));
                av_packet_unref(pkt);
            }
        }
        ::close(fd);
    }
    ::unlink(path.c_str());
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    st.counters["fps"] = benchmark::Counter(double(st.iterations()) * 50, benchmark::Counter::kIsRate);
}
#endif

} // namespace

// The first, a middle and the last frame show how the cost grows with the position. Other numbers
// would hit holes unless makeFile fills those frames too.
BENCHMARK_CAPTURE(BM_Fetch, indx, "indx")->Arg(0)->Arg(1000)->Arg(14000);
BENCHMARK_CAPTURE(BM_Fetch, idx1, "idx1")->Arg(0)->Arg(1000)->Arg(14000);
BENCHMARK_CAPTURE(BM_Fetch, scan, "scan")->Arg(0)->Arg(1000)->Arg(14000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
#ifdef VM_HAVE_LIBAV
BENCHMARK(BM_FfReadDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfExport)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
