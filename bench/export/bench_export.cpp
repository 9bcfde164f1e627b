// Frames per second of an export at 720x576 whose saver pulls every frame through slot 91 and
// encodes it to DV with libdvcodec (as the DV output plug-in does), against ffmpeg's dvvideo
// encoding the same frames in the same run. Variants: shown frames off, and frames fed by the
// disk frame pool instead of the render graph; and the same export into the DV AVI plug-in itself,
// loaded from a plug-in folder, writing its file (pictures and 48 kHz sound).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "cnumbers.h"
#include "dform.h"
#include "dvcodec.h"
#include "effect.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twoutputpreset.h"
#include "twvideoone.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xodiskframepool.h"
#include "xopic.h"
#include "xosound.h"
#include "xoprompter.h"
#include "xorip.h"
#include "xoripwindow.h"

namespace {

// Runs a 25-frame export through finalRender and times it beside ffmpeg's encoder fed with the
// same pictures. The test pattern from paint reaches an encoder by way of the render graph, by way
// of a frame pool filled before timing starts, or directly in the ffmpeg loop. One shared Setup,
// built on the first benchmark's call to setup(), holds the graphs, the output formats and the
// temporary folder. The saver asks for each frame by time, so the producers and the saver must
// agree on 25 frames per second. Items are frames, which makes items per second the export's frame
// rate.
constexpr int W = 720, H = 576, FRAMES = 25;

// Natural-looking content that moves with the frame number.
void paint(uint8_t* out, int frame)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = out + (size_t(y) * W + x) * 4;
            // The cast wraps past 255: at x = 719 in frame 24, (719 + 96) / 3 is 271 and is stored
            // as 15. The next two channels peak at 215 over frames 0 to 24.
            p[0] = uint8_t((x + frame * 4) / 3);
            p[1] = uint8_t(y / 3 + frame);
            p[2] = uint8_t((x + y) / 6);
            p[3] = 255;
        }
}

int paintEffect(t_XoHostInfo* h)
{
    // The 0.001 keeps a time just short of a frame boundary from truncating to the previous frame:
    // 6.9999 becomes 7.0009, so frame 7 is painted. The output must hold W x H pixels of 4 bytes,
    // because paint does not look at the host's size.
    paint(static_cast<uint8_t*>(h->output), int(h->time * 25 + 0.001));
    return 1;
}

// One buffer serves every frame, each encode overwriting the last. Its size is repeated in the
// CompressBuffer_DV call, so change both together.
std::vector<uint8_t> g_dv(144000);

int dvSaver(t_XoHostInfo* hi, t_TwMedia*, void*, void*)
{
    TwVideoOne* v = TwVideoOneCreate(TW_LAYOUT_BGRA, hi->width, hi->height);
    for (int i = 0; i < FRAMES; ++i) {
        // The container carries the request: its frameTime selects the picture to return, so it is
        // set before each pull. Frame 10 asks for 0.4 s.
        v->frameTime = i / 25.0;
        if (hi->functions->PicReturnerUMP(hi, nullptr, v) != 1) break;
        // The stride of W * 4 assumes a container as wide as W, which holds because exportOnce
        // puts W and H into the preset.
        CompressBuffer_DV(v->planeBuffer, W * 4, g_dv.data(), 144000, W, H, 100, 0, DV_TAG('B', 'G', 'R', 'A'));
    }
    TwVideoOneDelete(v);
    return 1;
}

t_XoSound* silence(t_XoHostInfo* h)
{
    t_XoSound* s = h->functions->XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    // The length is in bytes: samples times channels times the size of one value. With 48000
    // samples and 2 channels, 96000 values are cleared.
    std::memset(s->data, 0, size_t(s->samples) * s->channels * sizeof s->data[0]);
    return s;
}

struct Setup {
    UMP_Project* graph;
    UMP_Project* graphWithSound;
    TwPlugOFormat* dvavi = nullptr;
    TwPlugOFormat* format;
    QTemporaryDir dir;
    Setup()
    {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        XoRIP::declaration();
        XoExportHost.batch = 0;
        auto* e = new TwEffect(QStringLiteral("Bench/Paint"), "Bench/Paint", 1, nullptr);
        e->df = new DForm;
        e->type = 1;
        e->hasCode = true;
        // The cast to void* drops the function's type, so the compiler cannot notice a wrong
        // signature. Keep paintEffect's parameters and result as the callback expects them.
        e->RenderVideoFunctionRT = reinterpret_cast<void*>(&paintEffect);
        graph = new UMP_Project;
        graph->renderVideoNodeSet(new UMP_Node(graph, e));
        auto* a = new TwEffect(QStringLiteral("Bench/Silence"), "Bench/Silence", 1, nullptr);
        a->df = new DForm;
        a->type = 1;
        a->hasCode = true;
        a->RenderAudioFunction = reinterpret_cast<void*>(&silence);
        // This graph uses the same paint effect as the first, so both exports show identical
        // pictures and differ by the audio node alone.
        graphWithSound = new UMP_Project;
        graphWithSound->renderVideoNodeSet(new UMP_Node(graphWithSound, e));
        graphWithSound->audioNode = new UMP_Node(graphWithSound, a);
#ifdef DVAVI_SO
        // The DV AVI plug-in through the loader, from a folder of its own.
        const QString folder = dir.path() + "/libraries";
        // QFile::copy does not create missing folders, so the path has to exist first.
        QDir().mkpath(folder);
        const QString so = QStringLiteral(DVAVI_SO);
        // dvavi is looked up only if the copy succeeds and the loader reports exactly one plug-in.
        // Otherwise it stays null and BM_ExportDvPlugin skips itself.
        if (QFile::copy(so, folder + "/" + QFileInfo(so).fileName()) &&
            TwPlugModule::loadPlugins(QDir(folder), nullptr) == 1)
            dvavi = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
#endif
        // exportOnce refers to this format by the text "Bench DV", so the name here and the one
        // there must stay the same.
        format = new TwPlugOFormat(QStringLiteral("Bench DV"), "Bench DV", 1, nullptr);
        format->setFileExt("dv");
        format->VideoSaver = reinterpret_cast<void*>(&dvSaver);
        XoBRDir = dir.path();
    }
};
Setup& setup()
{
    // Built on first use rather than at program start, so the QApplication made in main already
    // exists. Later benchmarks get the same object.
    static Setup s;
    return s;
}

void exportOnce(XoDiskFramePool* pool)
{
    TwOutputPreset p;
    std::snprintf(p.Format, sizeof p.Format, "Bench DV");
    std::snprintf(p.FileName, sizeof p.FileName, "%s/out", setup().dir.path().toLocal8Bit().constData());
    p.Flags = 1;
    p.Width = W;
    p.Height = H;
    p.Aspect = 1.0;
    p.Timebase = 25;
    // The range is passed by address, so each export starts from fresh variables. 25 frames at 25
    // per second give 0 to 1.0 s.
    double from = 0, to = FRAMES / 25.0;
    finalRender(nullptr, nullptr, setup().graph, &p, pool, nullptr, &from, &to);
}

void BM_ExportDV(benchmark::State& st, bool shown, bool pooled)
{
    // Called before the pool is created, because Setup is what points XoBRDir at the temporary
    // folder.
    setup();
    showExportedFrame = shown ? 1 : 0;
    XoDiskFramePool* pool = nullptr;
    if (pooled) {
        pool = new XoDiskFramePool;
        pool->enabled = false; // no render-ahead thread work during the run
        pool->setResolution(W, H, 1.0, 0);
        pool->setTimeBase(25);
        pool->setRange(0, 2);
        pool->enabled = true;
        pool->slumber();
        t_XoPic* pic = XoPicCreate(W, H, 32);
        for (int i = 0; i < FRAMES; ++i) {
            paint(reinterpret_cast<uint8_t*>(pic->pix32), i);
            // The pool is filled at the same i / 25.0 times that dvSaver later asks for. This
            // happens before the timed loop, so painting and storing are not part of the result.
            pool->addImage(pic, i / 25.0, false);
            pool->slumber();
        }
        XoPicDelete(pic);
    }
    for (auto _ : st) exportOnce(pool);
    st.SetItemsProcessed(int64_t(st.iterations()) * FRAMES);
    delete pool;
}

// The DV AVI plug-in's own export: PAL progressive, 48 kHz, through finalRender to a file.
void BM_ExportDvPlugin(benchmark::State& st, bool shown)
{
    setup();
    TwPlugOFormat* f = setup().dvavi;
    if (!f) {
        st.SkipWithError("the DV AVI plug-in did not load");
        return;
    }
    showExportedFrame = shown ? 1 : 0;
    TwOutputPreset p;
    // The format comes first, since the loop below writes into FormatParams using this format's
    // own field indexes.
    p.setFormat(f);
    for (int i = 0; i < f->df->fieldsNumber(); ++i) {
        const char* name = f->df->paramName(i);
        // Every field is set to 0 except "Sampling", whose 48000 matches the preset's Rate further
        // down.
        const int value = std::strcmp(name, "Sampling") == 0 ? 48000 : 0;
        f->df->dataIntSet(p.FormatParams, i, 0, value);
    }
    p.Width = W;
    p.Height = H;
    p.Timebase = 25;
    p.Rate = 48000;
    p.Channels = 2;
    p.Bits = 16;
    QString error;
    // Checked once, after the size, rate and format fields are filled in; a result below 1 ends
    // the benchmark before anything is timed.
    if (p.checkoutFormatSettings(false, &error) < 1) {
        st.SkipWithError("the DV AVI plug-in refused the settings");
        return;
    }
    std::snprintf(p.FileName, sizeof p.FileName, "%s/plugin", setup().dir.path().toLocal8Bit().constData());
    const QString written = setup().dir.path() + "/plugin.avi";
    for (auto _ : st) {
        // Deleting the previous file is kept out of the measured time.
        st.PauseTiming();
        QFile::remove(written); // no overwrite question
        st.ResumeTiming();
        double from = 0, to = FRAMES / 25.0;
        if (finalRender(nullptr, nullptr, setup().graphWithSound, &p, nullptr, nullptr, &from, &to) != 1) {
            st.SkipWithError("the export failed");
            break;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * FRAMES);
}

void BM_FfDvvideo(benchmark::State& st)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = W;
    ctx->height = H;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 25};
    // A single thread keeps the encoder from spreading its work over several cores.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        st.SkipWithError("dvvideo encoder not available");
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = W;
    frame->height = H;
    // The buffer's size is worked out from format, width and height, so those are set before this
    // call.
    av_frame_get_buffer(frame, 32);
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws =
        sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> bgra(size_t(W) * H * 4);
    // Counts on across iterations, because the encoder stays open and needs rising timestamps: the
    // second iteration starts at 25.
    int64_t pts = 0;
    for (auto _ : st) {
        for (int i = 0; i < FRAMES; ++i) {
            paint(bgra.data(), i); // the source, as the render graph makes it for the export
            const uint8_t* in[1] = {bgra.data()};
            int stride[1] = {W * 4};
            sws_scale(sws, in, stride, 0, H, frame->data, frame->linesize);
            frame->pts = pts++;
            // Packets are drained after each frame until none is left, so the encoder can accept
            // the next one.
            avcodec_send_frame(ctx, frame);
            while (avcodec_receive_packet(ctx, pkt) == 0) av_packet_unref(pkt);
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * FRAMES);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

// The two flags are shown and pooled, in that order.
BENCHMARK_CAPTURE(BM_ExportDV, rendered_shown, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportDV, rendered_hidden, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportDV, pool_hidden, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportDvPlugin, plugin_shown, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportDvPlugin, plugin_hidden, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfDvvideo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The last argument 0 leaves a platform already chosen in the environment alone. It must run
    // before QApplication, which reads the variable when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
