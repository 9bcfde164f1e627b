// Conversion of real DV files through the effects and DV plug-ins, judged by ffprobe. Its own
// program: the effects plug-in it loads brings the real effects, which the other conversion
// tests replace with effects of the test.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QTextEdit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binconvertanswers.h"
#include "binjudge.h"
#include "bintest.h"
#include "gridcell.h"
#include "dform.h"
#include "dvharness.h"
#include "ffjudge.h"
#include "iformat.h"
#include "testinputformat.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twoutputpreset.h"
#include "umpproject.h"
#include "xobinconvert.h"
#include "xobinviews.h"
#include "xopic.h"
#include "xorip.h"

using namespace bintest;

namespace {

// A still picture of an in-process format: one grey frame, start equal to end.
int stillProbe(t_XoHostInfo*, t_TwMedia* m)
{
    // The leaf counts as readable through bit 1 of flags, which the test checks after fileLeaf.
    // Equal start and end give the medium no length of its own, so the converter has to supply
    // one.
    m->stream[0].kind = 1;
    m->stream[0].width = 720;
    m->stream[0].height = 576;
    m->stream[0].u.timebase = 25;
    m->stream[0].aspect = 1;
    m->streams = 1;
    m->flags |= 1;
    m->start = m->end = 0;
    return 1;
}
void* stillOpen(t_XoHostInfo*, t_TwMedia*)
{
    // The static's address serves as a non-null handle that stays valid between calls. It carries
    // no state: stillFrame ignores it and stillClose has nothing to release.
    static int handle;
    return &handle;
}
int stillFrame(t_XoHostInfo*, void*, double, void* dst, int w, int h, int pitch)
{
    // pitch counts pixels, hence the times 4 for bytes. Only w pixels of each row are written, so
    // any padding up to pitch stays untouched.
    for (int y = 0; y < h; ++y) std::memset(static_cast<uint8_t*>(dst) + size_t(y) * pitch * 4, 0x80, size_t(w) * 4);
    return 1;
}
void stillClose(t_XoHostInfo*, void*) {}

// Runs real conversions with a DV preset put in the preset list before each test. The plug-in is
// loaded once for the suite, while the preset, the world and the export state are set up anew for
// each test.
struct ConvertDv : ::testing::Test {
    static void SetUpTestSuite()
    {
        dvtest::host();
        XoRIP::declaration();
        // The static initialiser makes the load happen once per process. The library is copied
        // into a folder of its own so that loadPlugins is expected to report exactly one. An older
        // copy is removed first because QFile::copy does not overwrite.
        static const bool loaded = [] {
            const QString folder = QString::fromStdString(vmtest::tempPath("convert-libraries"));
            QDir().mkpath(folder);
            const QString to = folder + "/libxol.xoeffects.so";
            QFile::remove(to);
            return QFile::copy(QStringLiteral(XOEFFECTS_SO), to) &&
                   TwPlugModule::loadPlugins(QDir(folder), nullptr) == 1;
        }();
        ASSERT_TRUE(loaded) << "the effects plug-in did not load";
    }
    TwOutputPreset preset;
    std::unique_ptr<World> world;
    Questions questions;
    void SetUp() override
    {
        XoExportHost.batch = 0;
        TwPlugOFormat* f = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(preset.setFormat(f), 1);
        // The form's fields are found by name, so their order in the format does not matter.
        // setFormat has to come first, since the values go into the preset's FormatParams.
        for (const auto& [field, value] :
             std::vector<std::pair<const char*, int>>{{"VideoMode", 0}, {"Fields", 0}, {"Sampling", 48000}, {"ScreenMode", 0}})
            for (int i = 0; i < f->df->fieldsNumber(); ++i)
                if (std::strcmp(f->df->paramName(i), field) == 0) f->df->dataIntSet(preset.FormatParams, i, 0, value);
        preset.Name = "DV PAL";
        preset.Width = 720;
        preset.Height = 576;
        preset.Timebase = 25;
        // Pixel aspect for a 4:3 picture: 720 x 1.0666667 / 576 = 1.333. ImAspect is the inverse,
        // height over width, 0.75.
        preset.Aspect = 1.0666667;
        preset.ImAspect = 0.75;
        preset.Rate = 48000;
        preset.Channels = 2;
        preset.Bits = 16;
        QString error;
        ASSERT_GE(preset.checkoutFormatSettings(false, &error), 0) << error.toStdString();
        preset.addToList();
        world = std::make_unique<World>(false);
        audioSeparateWav = 0;
    }
    void TearDown() override
    {
        // The world goes before the preset leaves the list, the reverse of SetUp.
        world.reset();
        preset.removeFromList();
        XoExportHost = XoExportShell{};
    }
    // Converts the one selected leaf at the speed; the frames ffprobe counts in the written file.
    int convert(XoCBLeaf* leaf, const char* speed)
    {
        leaf->flags |= CBF_Selected;
        DialogAnswer answer;
        answer.speed = speed;
        answer.sameFolder = 0;
        // Each failure has its own negative value, so a failed expectation tells the step: -1
        // conversion refused, -2 file unreadable for ffprobe, -3 video not dvvideo, -4 no video
        // stream.
        if (!world->pane()->convertSelected(false)) return -1;
        leaf->flags &= ~CBF_Selected;
        const std::string file = std::string(leaf->media->fname) + ".converted.avi";
        const vmtest::Probe p = vmtest::probe(file, true);
        if (!p.ok) return -2;
        for (const auto& s : p.streams)
            if (s.codecType() == "video") return s.codecName() == "dvvideo" ? int(s.getInt("nb_read_frames")) : -3;
        return -4;
    }
};

TEST_F(ConvertDv, LengthIsTheTrimmedSpanOverTheSpeed)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = binjudge::ffmpegMade(
        "convert-src.avi", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "dvvideo", "-pix_fmt", "yuv420p",
                            "-c:a", "pcm_s16le", "-ac", "2"});
    XoCBItem* f = world->pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* leaf = binjudge::fileLeaf(f, src, "src");
    ASSERT_TRUE(leaf->media->flags & 1) << "the DV AVI reader did not take the file";
    // Trims the two-second source to 1.6 - 0.4 = 1.2 seconds. At 25 frames a second that is 30
    // frames at speed 1, 15 at speed 2 and 60 at speed 0.5.
    leaf->media->t0 = 0.4;
    leaf->media->t2 = 1.6;
    const struct {
        const char* speed;
        double seconds;
    } rows[] = {{"1", 1.2}, {"2", 0.6}, {"0.5", 2.4}};
    for (const auto& r : rows) {
        const int frames = convert(leaf, r.speed);
        EXPECT_NEAR(frames, r.seconds * 25, 1.0) << "speed " << r.speed;
    }
    // Three conversions give two questions, as the first finds no file in its way. The rewritten
    // file still has a single leaf in the folder Converted.
    ASSERT_EQ(questions.asked.size(), 2u); // the same file written again each time
    EXPECT_EQ(leafNames(world->pane()->searchForName(world->pane()->root, "Converted")),
              QStringList{"src.converted.avi"});
}

TEST_F(ConvertDv, AStillLastsFourSecondsOverTheSpeed)
{
    VM_REQUIRE_FFMPEG();
    TwPlugIFormat still{"Still of the test", "ConvertStillTest", 1, nullptr};
    still.setFileExts("vmstill");
    // The callback slots are untyped pointers, so the compiler does not check the signatures; a
    // changed parameter list must be matched by hand.
    still.Probe = reinterpret_cast<void*>(&stillProbe);
    still.VideoOpen = reinterpret_cast<void*>(&stillOpen);
    still.VideoGetFrameBuf = reinterpret_cast<void*>(&stillFrame);
    still.VideoClose = reinterpret_cast<void*>(&stillClose);
    XoCBItem* f = world->pane()->addItem("F", ItemFolder, 0, nullptr);
    // Nothing here writes this file. Its extension matches the one set on the format, and the
    // callbacks never read from disk.
    const std::string path = vmtest::tempPath("picture.vmstill");
    XoCBLeaf* leaf = binjudge::fileLeaf(f, path, "picture");
    ASSERT_TRUE(leaf->media->flags & 1);
    // Four seconds at 25 frames a second make 100 frames, and speed 2 halves them to 50. The
    // counts are exact, without the one-frame tolerance of the trimmed clip.
    EXPECT_EQ(convert(leaf, "1"), 100);
    EXPECT_EQ(convert(leaf, "2"), 50);
}

} // namespace
