// A timeline exported through the editor's export (finalRender) into the DV plug-ins loaded from
// the plug-in folder by the real loader; ffmpeg and ffprobe judge the files. Also the size
// warning seen from the editor: the batch flag and log writer the export publishes, the hook
// interactively.
#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "composite_timeline.h"
#include "export_util.h"
#include "plugmodule.h"
#include "twproject.h"
#include "umpbuild.h"
#include "xoaccess.h"
#include "xolog.h"

using namespace xtest;

namespace {

constexpr int W = 720, H = 576;
constexpr size_t kPalFrame = 144000;

bool loadDvPlugins()
{
    static const bool loaded = [] {
        const QString folder = QString::fromStdString(vmtest::tempPath("dv-e2e-libraries"));
        QDir().mkpath(folder);
        for (const char* so : {DVAVI_SO, DVDIF_SO}) {
            const QString from = QString::fromLocal8Bit(so);
            const QString to = folder + "/" + QFileInfo(from).fileName();
            QFile::remove(to);
            if (!QFile::copy(from, to)) return false;
        }
        return TwPlugModule::loadPlugins(QDir(folder), nullptr) == 2;
    }();
    return loaded;
}

int g_hookCalls = 0;
int answerIgnore(const char*, const char*)
{
    ++g_hookCalls;
    return 1;
}

using SizeWarningFn = void (*)(int (*)(const char*, const char*), uint64_t);
void sizeWarning(int (*hook)(const char*, const char*), uint64_t limit)
{
    void* lib = dlopen("libxol.io_dvavi_type2.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto set = reinterpret_cast<SizeWarningFn>(dlsym(lib, "DvAviSetSizeWarning"));
    ASSERT_NE(set, nullptr);
    set(hook, limit);
    dlclose(lib);
}

// BT.601 luma of RGB pixels.
std::vector<double> luma(const uint8_t* rgb, size_t pixels)
{
    std::vector<double> y(pixels);
    for (size_t k = 0; k < pixels; ++k) y[k] = 0.299 * rgb[3 * k] + 0.587 * rgb[3 * k + 1] + 0.114 * rgb[3 * k + 2];
    return y;
}

double lumaPsnr(const uint8_t* a, const uint8_t* b, size_t pixels)
{
    const std::vector<double> ya = luma(a, pixels), yb = luma(b, pixels);
    double se = 0;
    for (size_t k = 0; k < pixels; ++k) se += (ya[k] - yb[k]) * (ya[k] - yb[k]);
    const double mse = se / double(pixels);
    return mse <= 1e-12 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Over [0, 2): on the top track the pattern generator (blue = x, green = y, red = time) for the
// first second, over the bottom track's generator with its wipe edge and a 440 Hz tone.
struct DvEndToEnd : ExportTest {
    VmTimeline* tl = nullptr;
    static void SetUpTestSuite()
    {
        ExportTest::SetUpTestSuite();
        ASSERT_TRUE(loadDvPlugins()) << "the DV plug-ins did not load";
    }
    void SetUp() override
    {
        ExportTest::SetUp();
        XoAccessLocker lock;
        tl = new VmTimeline;
        VmTrack* top = tl->addTrack(nullptr);
        VmTrack* bottom = tl->addTrack(nullptr);
        top->clipPlace(TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Make")), 0, 1);
        rtest::genClip(bottom, 0, 2, 30, 160, 90, 440);
        audioSeparateWav = 1;
        audioMixdown = 1;
    }
    void TearDown() override
    {
        {
            XoAccessLocker lock;
            delete tl;
        }
        sizeWarning(nullptr, 0);
        ExportTest::TearDown();
    }
    // The frame at t as the export renders it: with fields, the first field's lines (odd lines
    // for the lower field first) at t and the others half a frame later.
    std::vector<uint8_t> direct(double t, int fields)
    {
        std::vector<uint8_t> frame = direct(t);
        if (fields == 0) return frame;
        const std::vector<uint8_t> later = direct(t + 0.5 / 25);
        const size_t line = size_t(W) * 3;
        for (int y = fields == 1 ? 1 : 0; y < H; y += 2)
            std::memcpy(frame.data() + y * line, later.data() + y * line, line);
        return frame;
    }
    std::vector<uint8_t> direct(double t)
    {
        UMP_Project* g = TwProjectToUMP(tl, 0, 2);
        std::vector<uint8_t> bgra(size_t(W) * H * 4), rgb(size_t(W) * H * 3);
        QString err;
        EXPECT_EQ(g->renderVideoToBuffer(t, 0, W, H, 1.0, 25, bgra.data(), 1, nullptr, 0, &err, 0), 1);
        delete g;
        for (size_t k = 0; k < size_t(W) * H; ++k) {
            rgb[3 * k] = bgra[4 * k + 2];
            rgb[3 * k + 1] = bgra[4 * k + 1];
            rgb[3 * k + 2] = bgra[4 * k];
        }
        return rgb;
    }
    // A PAL preset of the format with its selectors set by name.
    void dvPreset(TwOutputPreset& p, const char* sign, const std::string& name,
                  const std::vector<std::pair<const char*, int>>& selectors)
    {
        TwPlugOFormat* f = TwPlugOFormat::findBySignature(sign);
        ASSERT_NE(f, nullptr) << sign;
        ASSERT_EQ(p.setFormat(f), 1);
        for (const auto& [field, value] : selectors) {
            int id = -1;
            for (int i = 0; i < f->df->fieldsNumber(); ++i)
                if (std::strcmp(f->df->paramName(i), field) == 0) id = i;
            ASSERT_GE(id, 0) << field;
            f->df->dataIntSet(p.FormatParams, id, 0, value);
        }
        std::snprintf(p.FileName, sizeof p.FileName, "%s", path(name).c_str());
        p.Width = W;
        p.Height = H;
        p.Timebase = 25;
        p.Aspect = 1.0666667;
        p.ImAspect = 0.75;
        p.Rate = 48000;
        p.Channels = 2;
        p.Bits = 16;
        QString error;
        // The count of settings the format changed to fit its system; negative on an error.
        ASSERT_GE(p.checkoutFormatSettings(false, &error), 0) << error.toStdString();
    }
    // ffprobe's streams, ffmpeg's full decode silent, frames against direct renders, sound
    // against the separate WAV.
    void judge(const std::string& file, const std::string& wav, int frames, int fields,
               const std::vector<std::string>& in)
    {
        vmtest::Probe probe = vmtest::probe(file, true, in);
        ASSERT_TRUE(probe.ok) << probe.error;
        const vmtest::ProbeStream* video = probe.stream("video");
        const vmtest::ProbeStream* audio = probe.stream("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codecName(), "dvvideo");
        EXPECT_EQ(video->getInt("width"), W);
        EXPECT_EQ(video->getInt("height"), H);
        EXPECT_EQ(video->get("r_frame_rate"), "25/1");
        EXPECT_EQ(video->getInt("nb_read_frames"), frames);
        EXPECT_EQ(audio->codecName(), "pcm_s16le");
        EXPECT_EQ(audio->getInt("sample_rate"), 48000);
        EXPECT_EQ(audio->getInt("channels"), 2);

        std::vector<std::string> argv = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error"};
        argv.insert(argv.end(), in.begin(), in.end());
        argv.insert(argv.end(), {"-i", file, "-f", "null", "-"});
        const vmtest::CommandResult r = vmtest::run(argv, true);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");

        auto decoded = vmtest::decodeVideo(file, "rgb24", in);
        ASSERT_TRUE(decoded);
        const size_t size = size_t(W) * H * 3;
        ASSERT_EQ(decoded->size(), size_t(frames) * size);
        double worstLuma = 99, worstRgb = 99;
        for (int i = 0; i < frames; i += 6) {
            const std::vector<uint8_t> want = direct(i / 25.0, fields);
            const uint8_t* got = decoded->data() + size_t(i) * size;
            worstLuma = std::min(worstLuma, lumaPsnr(want.data(), got, size_t(W) * H));
            worstRgb = std::min(worstRgb, vmtest::psnr8(want.data(), got, size));
        }
        EXPECT_GT(worstLuma, 35.0);
        std::printf("%s: PSNR against direct renders, luma %.2f dB, RGB %.2f dB\n",
                    QFileInfo(QString::fromStdString(file)).fileName().toLocal8Bit().constData(), worstLuma, worstRgb);

        auto sound = vmtest::decodeAudio(file, in);
        auto separate = vmtest::decodeAudio(wav);
        ASSERT_TRUE(sound && separate);
        EXPECT_EQ(sound->size(), size_t(frames) * 1920 * 2);
        EXPECT_TRUE(*sound == *separate) << sound->size() << " samples against " << separate->size();
    }
};

TEST_F(DvEndToEnd, DvAviPal)
{
    VM_REQUIRE_FFMPEG();
    TwOutputPreset p;
    dvPreset(p, "DV AVI Type 2 Export Module", "dvavi",
             {{"VideoMode", 0}, {"Fields", 0}, {"Sampling", 48000}, {"ScreenMode", 0}});
    double from = 0.0, to = 2.0;
    char name[384] = "";
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, name, &from, &to), 1);
    EXPECT_EQ(std::string(name), path("dvavi.avi"));
    judge(path("dvavi.avi"), path("dvavi.wav"), 50, 0, {});
}

TEST_F(DvEndToEnd, RawDvDif)
{
    VM_REQUIRE_FFMPEG();
    TwOutputPreset p;
    dvPreset(p, "DV DIF Export Module", "dvdif",
             {{"Video Type", 0}, {"VideoMode", 0}, {"ScreenMode", 0}, {"Fields", 2}, {"Sampling", 48000}});
    double from = 0.0, to = 2.0;
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, nullptr, &from, &to), 1);
    vmtest::Probe probe = vmtest::probe(path("dvdif.dif"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.format["format_name"], "dv");
    EXPECT_EQ(probe.format["TAG:timecode"], "00:00:00:00"); // the first frame's subcode
    EXPECT_EQ(QFileInfo(QString::fromStdString(path("dvdif.dif"))).size(), qint64(50 * kPalFrame));
    judge(path("dvdif.dif"), path("dvdif.wav"), 50, 2, {"-f", "dv"});
}

// The host functions the DV export looks up by name are exported from a program linked with the
// export, as vmedit is: one left out is silently never called.
TEST(DvEndToEndHost, FunctionsFoundByNameAreExported)
{
    for (const char* name : {"VmHostBatchMode", "VmHostLogLine", "VmHostExportCoderSet", "VmHostExportCodedGet",
                             "VmHostExportCodedOnly", "VmHostExportCodedHold", "VmHostExportCodedRelease"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

// Over a limit of ten frames: in batch mode one line in the editor's log and the start of the
// export written, without a box; with windows the plug-in's hook answers. Either way the file
// holds the ten frames and the export does not report success: the log (batch) or a box over the
// progress window (windows) says how many frames of the range are in the file.
TEST_F(DvEndToEnd, SizeWarningThroughTheHost)
{
    VM_REQUIRE_FFMPEG();
    ASSERT_NE(dlsym(RTLD_DEFAULT, "VmHostBatchMode"), nullptr);
    ASSERT_NE(dlsym(RTLD_DEFAULT, "VmHostLogLine"), nullptr);
    sizeWarning(nullptr, 10 * kPalFrame + 100);
    struct Case {
        const char* name;
        int batch;
        int (*hook)(const char*, const char*);
    } cases[] = {{"batch", 1, nullptr}, {"windows", 0, answerIgnore}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sizeWarning(c.hook, 10 * kPalFrame + 100);
        g_hookCalls = 0;
        XoExportHost.batch = c.batch;
        const std::string logFile = path(std::string("log-") + c.name + ".txt");
        XoLog* saved = Log;
        Log = new XoLog(QString::fromStdString(logFile), 0);
        TwOutputPreset p;
        dvPreset(p, "DV AVI Type 2 Export Module", std::string("limit-") + c.name,
                 {{"VideoMode", 0}, {"Fields", 0}, {"Sampling", 48000}, {"ScreenMode", 0}});
        double from = 0.0, to = 2.0;
        g_asked.clear();
        EXPECT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, nullptr, &from, &to), 0);
        delete Log;
        Log = saved;
        std::ifstream in(logFile);
        std::stringstream text;
        text << in.rdbuf();
        const bool logged =
            text.str().find("DV AVI Type 2 Export: the export is longer than one file holds") != std::string::npos;
        EXPECT_EQ(logged, c.batch == 1) << text.str();
        EXPECT_EQ(g_hookCalls, c.hook ? 1 : 0);
        const std::string told = "reached its size limit (2 GB): 10 of the 50 frames of the range were written";
        const bool failedInLog =
            text.str().find("* Export failed: The DV AVI Type 2 file " + told) != std::string::npos;
        EXPECT_EQ(failedInLog, c.batch == 1) << text.str();
        const auto box = std::find_if(g_asked.begin(), g_asked.end(), [&](const XoPrompt& q) {
            return q.kind == XO_PROMPT_CRITICAL && q.text.toStdString().find(told) != std::string::npos;
        });
        EXPECT_EQ(box != g_asked.end(), c.batch == 0);
        EXPECT_EQ(RIP->window->lineText[5],
                  "Export failed: The DV AVI Type 2 file " + told + ", the rest is not in the file.");
        vmtest::Probe probe = vmtest::probe(path(std::string("limit-") + c.name + ".avi"), true);
        ASSERT_TRUE(probe.ok) << probe.error;
        ASSERT_FALSE(probe.streams.empty());
        EXPECT_EQ(probe.streams[0].getInt("nb_read_frames"), 10);
    }
}

} // namespace
