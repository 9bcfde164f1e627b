// The export driver, run and providers through output formats that record what they pull.
#include "export_util.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <unistd.h>

#include "composite_timeline.h"
#include "twproject.h"
#include "wavfile.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xodiskframepool.h"
#include "xolog.h"

using namespace xtest;

namespace {

// Which saver runs for each kind of preset and set of declared savers, and the outcome.
TEST_F(ExportTest, DispatchByKindsAndSavers)
{
    struct Case {
        const char* sign;
        int savers;
        unsigned flags;
        const char* called; // first saver call, "" none
        int result;
        const char* box; // critical box text, "" none
    };
    const Case cases[] = {
        {"D va", VA | V | A, 3, "VA", 1, ""},
        {"D v+a no va", V | A, 3, "", 0, "No exporting Video+Audio function available for this format"},
        {"D video frame", VF | V | VA, 1, "F", 1, ""},
        {"D video saver", V | VA, 1, "V", 1, ""},
        {"D video only va", VA, 1, "", 0, "No exporting function available for this format"},
        {"D audio", A | VA, 2, "A", 1, ""},
        {"D audio segment", A | AS, 2, "", 0, "No exporting function available for this format"},
        {"D audio none", V, 2, "", 0, "No exporting function available for this format"},
        {"D no kinds", VA, 0, "", 0, "No exporting function available for this format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign);
        R = Recorder{};
        g_asked.clear();
        g_status.clear();
        TwOutputPreset p;
        fill(p, format(c.sign, c.savers), c.flags, std::string("d") + std::to_string(&c - cases));
        UMP_Project* g = makeGraph();
        EXPECT_EQ(run(p, g, 0, 0.2), c.result);
        EXPECT_EQ(R.savers.empty() ? std::string() : R.savers.front(), std::string(c.called));
        if (*c.box) {
            ASSERT_EQ(g_asked.size(), 1u);
            EXPECT_EQ(g_asked[0].text, QString::fromLatin1(c.box));
            EXPECT_EQ(g_asked[0].caption, QStringLiteral("Velmira Export error"));
            EXPECT_TRUE(statusHas("Export failed."));
        } else {
            EXPECT_TRUE(g_asked.empty());
            // The status line names the file before the saver runs, then tells the outcome.
            ASSERT_GE(g_status.size(), 2u);
            const QString name = QString::fromStdString(path("d" + std::to_string(&c - cases)));
            EXPECT_TRUE(g_status.front().startsWith(QStringLiteral("Exporting to file: '") + name))
                << g_status.front().toStdString();
            EXPECT_TRUE(g_status.front().endsWith(QStringLiteral("'..."))) << g_status.front().toStdString();
            EXPECT_TRUE(g_status.back().startsWith(QStringLiteral("Export complete. Elapsed time: ")));
        }
        delete g;
    }
}

TEST_F(ExportTest, MediaRecordRangeAndTexts)
{
    TwOutputPreset p;
    fill(p, format("M va", VA), 3, "movie");
    p.Fields = 2;
    p.Channels = 1;
    p.Bits = 8;
    p.Aspect = 1.5;
    p.ImAspect = 2.0;
    UMP_Project* g = makeGraph();
    char name[384] = "";
    ASSERT_EQ(run(p, g, 0.4, 0.6, name), 1);
    // The saver's call: no call type of its own, the preset and the export state in their slots,
    // the preset's picture and sound in the host record.
    EXPECT_EQ(R.callType, -1);
    EXPECT_EQ(R.presetSlot, static_cast<void*>(&RIP->preset));
    EXPECT_EQ(R.ripSlot, static_cast<void*>(RIP));
    EXPECT_EQ(R.host, "25 8x6 2 1.5 2 100 1 8");
    EXPECT_EQ(R.mediaName, path("movie.tst"));
    EXPECT_EQ(std::string(name), path("movie.tst"));
    EXPECT_EQ(R.mediaFormat, "M va"); // the format's signature
    EXPECT_DOUBLE_EQ(R.mediaStart, 0.4);
    EXPECT_DOUBLE_EQ(R.mediaEnd, 0.6);
    EXPECT_EQ(R.mediaStreams, 2);
    EXPECT_EQ(R.videoDepth, 24u); // pictures are handed over in 24 bits
    EXPECT_EQ(R.audioBits, 8u);
    EXPECT_TRUE(R.slotsSet);
    // Five frames, each with its sound.
    ASSERT_EQ(R.pulls.size(), 10u);
    EXPECT_EQ(R.pulls[0].blue, 10);
    EXPECT_EQ(R.pulls[8].blue, 14);
    XoRIPWindow* w = RIP->window;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->totalSteps, 5); // trunc((0.6 - 0.4) x 25 + 1), the difference just under 0.2
    // Ten deliveries since the run's reset: estimates at the fifth and the tenth.
    EXPECT_EQ(w->estimateCounter, 0);
    EXPECT_STREQ(w->lineText[0], "Frame: <b>14</b> (5/5), at <b>0.56</b> sec (0.16/0.20)");
    EXPECT_STREQ(w->lineText[1], "Sound: from 0.56 to 0.60");
    EXPECT_STREQ(w->lineText[2], "Video: 8 x 6, aspect 1.500, 25.00 fps, Lower field first");
    EXPECT_STREQ(w->lineText[3], "Audio: 100 Hz, 1 channel ");
    EXPECT_EQ(std::string(w->lineText[4]), "Output file: <b>" + path("movie.tst") + "</b>");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->stopRequested, 0);
    EXPECT_EQ(RIPwindow, w);
    EXPECT_EQ(R.windowId, reinterpret_cast<void*>(w->winId())); // slot 75 answers the window
    // The next export without video empties the video line; one without sound the sound line.
    TwOutputPreset a;
    fill(a, format("M a", A), 2, "sound");
    ASSERT_EQ(run(a, g, 0, 0.04), 1);
    EXPECT_STREQ(w->lineText[2], "");
    EXPECT_STREQ(w->lineText[3], "Audio: 100 Hz, 2 channels");
    TwOutputPreset v;
    fill(v, format("M v", V), 1, "pictures");
    ASSERT_EQ(run(v, g, 0, 0.04), 1);
    EXPECT_STREQ(w->lineText[2], "Video: 8 x 6, aspect 1.000, 25.00 fps, No fields (progressive)");
    EXPECT_STREQ(w->lineText[3], "");
    delete g;
}

// The window is refreshed after each delivered frame and sound: when an export has ended, every
// label shows its stored line and the bar the whole part of the steps times the fraction done.
TEST_F(ExportTest, EachDeliveryRefreshesTheWindow)
{
    UMP_Project* g = makeGraph();
    const struct {
        const char* what;
        int savers;
        unsigned flags;
    } cases[] = {{"R pictures", V, 1}, {"R sound", A, 2}, {"R both", VA, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwOutputPreset p;
        fill(p, format(c.what, c.savers), c.flags, "refreshed");
        ASSERT_EQ(run(p, g, 0, 0.12), 1);
        XoRIPWindow* w = RIP->window;
        ASSERT_TRUE(w);
        QLabel* labels[6] = {w->label1, w->label2, w->label3, w->label4, w->label5, w->label6};
        for (int n = 0; n < 6; ++n) EXPECT_EQ(labels[n]->text(), QString::fromLocal8Bit(w->lineText[n])) << n;
        EXPECT_GT(w->temperature, 0.0);
        EXPECT_EQ(w->progressBar->value(), int(w->totalSteps * w->temperature + 0.001));
    }
    delete g;
}

// Every export starts the progress window afresh: when the saver is called the times, the fraction
// and the estimate count are back at zero, the clock runs, the times line is empty and the window
// is shown with one step a frame, whatever the window held from before.
namespace {
struct WindowAtSaver {
    bool called = false, visible = false, clockRuns = false;
    double elapsed = -1, remaining = -1, fraction = -1;
    int counter = -1, steps = -1;
    std::string line5 = "unset";
};
WindowAtSaver g_atSaver;
int probingVaSaver(t_XoHostInfo*, t_TwMedia*, XoPicReturnerFn, XoSoundReturnerFn, void*)
{
    XoRIPWindow* w = RIP->window;
    g_atSaver = {true, w->isVisible(), w->reClock.isValid(), w->elapsedTime, w->remainingTime, w->temperature,
                 w->estimateCounter, w->totalSteps, w->lineText[5]};
    return 1;
}
} // namespace

TEST_F(ExportTest, EachExportResetsTheWindowsTimes)
{
    TwOutputPreset first;
    fill(first, format("W va", VA), 3, "before");
    UMP_Project* g = makeGraph();
    ASSERT_EQ(run(first, g, 0, 0.2), 1); // the window exists from here on
    XoRIPWindow* w = RIP->window;
    ASSERT_TRUE(w);
    w->elapsedTime = 7;
    w->remainingTime = 3;
    w->temperature = 0.5;
    w->estimateCounter = 3;
    w->reClock.invalidate();
    TwPlugOFormat* probe = format("W probe", 0);
    probe->VASaver = reinterpret_cast<void*>(&probingVaSaver);
    TwOutputPreset p;
    fill(p, probe, 3, "probed");
    g_atSaver = {};
    run(p, g, 0, 0.4);
    ASSERT_TRUE(g_atSaver.called);
    EXPECT_TRUE(g_atSaver.visible);
    EXPECT_TRUE(g_atSaver.clockRuns);
    EXPECT_EQ(g_atSaver.elapsed, 0.0);
    EXPECT_EQ(g_atSaver.remaining, 0.0);
    EXPECT_EQ(g_atSaver.fraction, 0.0);
    EXPECT_EQ(g_atSaver.counter, 0);
    EXPECT_EQ(g_atSaver.steps, 11); // trunc(0.4 x 25 + 1)
    EXPECT_EQ(g_atSaver.line5, "");
    delete g;
}

// A sequence's frame numbers take 1 to 16 digits as the preset says; any other count gives 4.
TEST(ExportRules, SequenceDigitsAndFrameNames)
{
    const struct {
        unsigned digits;
        int used;
    } rows[] = {{0, 4}, {1, 1}, {2, 2}, {4, 4}, {15, 15}, {16, 16}, {17, 4}, {100, 4}};
    for (const auto& r : rows) EXPECT_EQ(XoSequenceDigits(r.digits), r.used) << r.digits;
    EXPECT_EQ(XoSequenceFrameName("/out/shot", 1, "png", 7), QByteArray("/out/shot7.png"));
    EXPECT_EQ(XoSequenceFrameName("/out/shot", 1, "png", 12), QByteArray("/out/shot12.png"));
    EXPECT_EQ(XoSequenceFrameName("/out/shot", 0, "png", 7), QByteArray("/out/shot0007.png"));
    EXPECT_EQ(XoSequenceFrameName("/out/shot", 16, "tga", 3), QByteArray("/out/shot0000000000000003.tga"));
    EXPECT_EQ(XoSequenceFrameName("/out/shot", 17, "tga", 3), QByteArray("/out/shot0003.tga"));
}

// The format's extension is added unless the name already ends in it, in any case.
TEST_F(ExportTest, ExtensionRule)
{
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"clip", "clip.avi"},
                 {"CLIP.AVI", "CLIP.AVI"},
                 {"clip.mov", "clip.mov.avi"},
                 {"clip.", "clip.avi"},
                 {"c.Avi", "c.Avi"}};
    for (const auto& c : cases) {
        TwOutputPreset p;
        fill(p, format("E va", VA, "avi"), 3, c.given);
        UMP_Project* g = makeGraph();
        char name[384] = "";
        EXPECT_EQ(run(p, g, 0, 0.04, name), 1) << c.given;
        EXPECT_EQ(R.mediaName, path(c.written)) << c.given;
        EXPECT_EQ(std::string(name), path(c.written)) << c.given;
        delete g;
    }
    // A name without a folder, as a script may give it: the whole name can be the dot and the
    // extension, or shorter than they are.
    const struct {
        const char* given;
        const char* written;
    } bare[] = {{".avi", ".avi"}, {".AVI", ".AVI"}, {"avi", "avi.avi"}, {"xavi", "xavi.avi"}, {"v", "v.avi"}};
    for (const auto& c : bare) {
        TwOutputPreset p;
        fill(p, format("E va", VA, "avi"), 3);
        std::snprintf(p.FileName, sizeof p.FileName, "%s", c.given);
        UMP_Project* g = makeGraph();
        EXPECT_EQ(run(p, g, 0, 0.04), 1) << c.given;
        EXPECT_EQ(R.mediaName, c.written) << c.given;
        delete g;
    }
}

TEST_F(ExportTest, NamesThatWouldPass383BytesAreRefused)
{
    TwOutputPreset p;
    fill(p, format("L va", VA, "avi"), 3);
    std::string longName(383 - 2, 'n'); // "/" + name fits; the extension does not
    std::snprintf(p.FileName, sizeof p.FileName, "/%s", longName.c_str());
    UMP_Project* g = makeGraph();
    EXPECT_EQ(run(p, g, 0, 0.04), 0);
    EXPECT_TRUE(R.savers.empty());
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_TRUE(g_asked[0].text.startsWith("The output file name is too long"));
    // It names the limit: 383 characters and the terminating zero fill the name's field.
    EXPECT_TRUE(g_asked[0].text.contains("383")) << g_asked[0].text.toStdString();
    EXPECT_FALSE(g_asked[0].text.contains("384")) << g_asked[0].text.toStdString();
    // 383 characters with the extension still fit: exported, and handed back whole.
    g_asked.clear();
    const std::string fits(383 - 4, 'n');
    std::snprintf(p.FileName, sizeof p.FileName, "%s", fits.c_str());
    char name[384] = "";
    EXPECT_EQ(run(p, g, 0, 0.04, name), 1);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(std::string(name), fits + ".avi");
    delete g;
}

TEST_F(ExportTest, UnknownFormatAndExistingFile)
{
    TwOutputPreset p;
    fill(p, format("X va", VA), 3, "exists");
    std::snprintf(p.Format, sizeof p.Format, "x VA"); // signatures compare case-sensitively
    UMP_Project* g = makeGraph();
    EXPECT_EQ(run(p, g, 0, 0.04), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(g_asked[0].text, QStringLiteral("Invalid output format.\nPlease specify a valid format."));

    // An existing file: Cancel is the default; Over&write exports.
    std::snprintf(p.Format, sizeof p.Format, "X va");
    ASSERT_TRUE(vmtest::writeFile(path("exists.tst"), "x", 1));
    g_asked.clear();
    EXPECT_EQ(run(p, g, 0, 0.04), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].buttons, (QStringList{"Over&write", "&Cancel"}));
    EXPECT_EQ(g_asked[0].defaultButton, 1);
    EXPECT_TRUE(g_asked[0].text.contains(QString::fromStdString(path("exists.tst"))));
    EXPECT_TRUE(R.savers.empty());
    g_answers = {0};
    EXPECT_EQ(run(p, g, 0, 0.04), 1);
    // Batch mode overwrites without a question.
    XoExportHost.batch = 1;
    g_asked.clear();
    EXPECT_EQ(run(p, g, 0, 0.04), 1);
    EXPECT_TRUE(g_asked.empty());
    delete g;
}

// Fields: two pictures per saved frame, the second half a frame later, one field from each.
// Step 2 saves every second frame; the frame files count from 0 whatever the first frame.
TEST_F(ExportTest, FrameSequenceFieldsStepAndNames)
{
    struct Case {
        unsigned fields, step, digits;
        double from, to;
        std::vector<int> blues;
        const char* first;
        const char* handed;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0.12, {0, 1, 2}, "seq0000.png", "seq[0000,0002].png"},
        {1, 1, 3, 0, 0.08, {0, 1}, "seq000.png", "seq[000,001].png"},
        {2, 1, 17, 0, 0.08, {0, 1}, "seq0000.png", "seq[0000,0001].png"},
        {0, 2, 2, 0.2, 0.4, {5, 7, 9}, "seq00.png", "seq[00,02].png"},
        // Digits 1 to 16 are taken as given.
        {0, 1, 1, 0, 0.08, {0, 1}, "seq0.png", "seq[0,1].png"},
        {0, 1, 16, 0, 0.08, {0, 1}, "seq0000000000000000.png", "seq[0000000000000000,0000000000000001].png"},
        // A step of 0 (a hand-made configuration) is taken as 1.
        {0, 0, 0, 0, 0.12, {0, 1, 2}, "seq0000.png", "seq[0000,0002].png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fields " << c.fields << " step " << c.step);
        R = Recorder{};
        g_rendered.clear();
        TwOutputPreset p;
        fill(p, format("F frames", VF, "png"), 1, "seq");
        p.Fields = c.fields;
        p.Step = c.step;
        p.Digits = c.digits;
        UMP_Project* g = makeGraph();
        char name[384] = "";
        ASSERT_EQ(run(p, g, c.from, c.to, name), 1);
        ASSERT_EQ(R.frameFiles.size(), c.blues.size());
        EXPECT_EQ(R.frameFiles[0], path(c.first));
        EXPECT_EQ(std::string(name), path(c.handed));
        for (size_t i = 0; i < c.blues.size(); ++i) {
            EXPECT_EQ(R.pulls[i].blue, c.blues[i]) << i;
            const std::vector<int>& rows = R.frameRows[i];
            for (size_t y = 0; y < rows.size(); ++y) {
                // Upper field first: the even rows come from the later picture; lower first: odd.
                const bool later = c.fields == 1 ? y % 2 == 0 : c.fields == 2 ? y % 2 == 1 : false;
                EXPECT_EQ(rows[y], later ? 107 : 7) << "frame " << i << " row " << y;
            }
        }
        EXPECT_EQ(g_rendered.size(), c.blues.size() * (c.fields ? 2 : 1));
        // The second field's picture is taken half a frame later.
        for (size_t i = 0; c.fields && i + 1 < g_rendered.size(); i += 2)
            EXPECT_NEAR(g_rendered[i + 1] - g_rendered[i], 0.02, 1e-9) << i;
        delete g;
    }
}

TEST_F(ExportTest, DefaultRangeAndEmptyTimeline)
{
    TwOutputPreset p;
    fill(p, format("R va", VA), 3, "range");
    auto* tl = new VmTimeline;
    {
        XoAccessLocker lock;
        VmTrack* t = tl->addTrack(nullptr);
        rtest::genClip(t, 0.12, 0.2, 10, 20, 30);
    }
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_DOUBLE_EQ(R.mediaStart, 0.12);
    EXPECT_DOUBLE_EQ(R.mediaEnd, 0.2);
    EXPECT_EQ(R.pulls.size(), 4u);
    EXPECT_EQ(R.pulls[0].blue, 30); // the clip's colour

    // A start without an end exports to 4 seconds, and the timeline is not consulted.
    R = Recorder{};
    double from = 3.9;
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, nullptr, &from, nullptr), 1);
    EXPECT_DOUBLE_EQ(R.mediaEnd, 4.0);

    // Empty: interactively the question (default Cancel), "E&xport anyway" exports 0 to 4 s.
    auto* empty = new VmTimeline;
    {
        XoAccessLocker lock;
        empty->addTrack(nullptr);
        empty->addTrack(nullptr);
    }
    R = Recorder{};
    EXPECT_EQ(finalRender(nullptr, empty, nullptr, &p, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].buttons, (QStringList{"E&xport anyway", "&Cancel"}));
    EXPECT_EQ(g_asked[0].defaultButton, 1);
    EXPECT_TRUE(R.savers.empty());
    g_answers = {0};
    g_asked.clear();
    EXPECT_EQ(finalRender(nullptr, empty, nullptr, &p, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(g_asked.size(), 1u); // only the empty-timeline question
    EXPECT_DOUBLE_EQ(R.mediaStart, 0.0);
    EXPECT_DOUBLE_EQ(R.mediaEnd, 4.0);
    // In batch mode: no question, result 0.
    XoExportHost.batch = 1;
    g_asked.clear();
    R = Recorder{};
    EXPECT_EQ(finalRender(nullptr, empty, nullptr, &p, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_TRUE(R.savers.empty());
    XoAccessLocker lock;
    delete tl;
    delete empty;
}

// No timeline and no range: nothing tells the range, so it is the empty timeline's question.
TEST_F(ExportTest, NoTimelineAndNoRangeIsAnEmptyTimeline)
{
    TwOutputPreset p;
    fill(p, format("R va", VA), 3, "notimeline");
    EXPECT_EQ(finalRender(nullptr, nullptr, nullptr, &p, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_TRUE(g_asked[0].text.startsWith(QStringLiteral("There are no clips to export"))) << g_asked[0].text.toStdString();
    EXPECT_TRUE(R.savers.empty());
}

// One render thread while it lives: no frame is rendered ahead of a slot's pull, so the pull's
// own render meets a failure planted for its frame.
struct OneThread {
    bool had = false;
    std::string old;
    OneThread()
    {
        if (const char* v = std::getenv("VM_RENDER_THREADS")) {
            had = true;
            old = v;
        }
        setenv("VM_RENDER_THREADS", "1", 1);
    }
    ~OneThread() { had ? setenv("VM_RENDER_THREADS", old.c_str(), 1) : unsetenv("VM_RENDER_THREADS"); }
};

// A failing frame, through the callback or slot 91: the question offers Replicate only after a
// good frame; each choice.
TEST_F(ExportTest, RenderErrorChoices)
{
    struct Case {
        const char* name;
        std::vector<int> answers; // button indices in the order asked
        std::vector<bool> checks;
        int times; // how often frame 2 fails
        int result;
        std::vector<int> blues; // blue of pictures delivered for frames 0..3 (-1: none)
        size_t questions;
        bool viaSlots = false; // pictures pulled through slot 91
    };
    // Buttons with Replicate: Retry 0, Replicate 1, Black 2, Cancel 3.
    const Case cases[] = {
        {"retry", {0}, {}, 1, 1, {0, 1, 2, 3}, 1},
        {"replicate", {1}, {}, 1, 1, {0, 1, 1, 3}, 1},
        {"black", {2}, {}, 1, 1, {0, 1, 0, 3}, 1},
        {"cancel", {3}, {}, 1, 0, {0, 1, -1}, 2},
        {"closed without an answer", {-1}, {}, 1, 0, {0, 1, -1}, 2},
        {"replicate through the slots", {1}, {}, 1, 1, {0, 1, 1, 3}, 1, true},
        {"black through the slots", {2}, {}, 1, 1, {0, 1, 0, 3}, 1, true},
    };
    // One render thread: no frame is rendered ahead, so the slot's own render meets the failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OneThread> one(c.viaSlots ? new OneThread : nullptr);
        R = Recorder{};
        R.slotsFrom = c.viaSlots ? 0 : -1;
        g_fail.clear();
        g_fail[2] = {c.times, "disk on fire"};
        g_asked.clear();
        g_answers.assign(c.answers.begin(), c.answers.end());
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, c.name);
        UMP_Project* g = makeGraph();
        EXPECT_EQ(run(p, g, 0, 0.16), c.result);
        ASSERT_EQ(g_asked.size(), c.questions);
        EXPECT_EQ(g_asked[0].buttons, (QStringList{"&Retry", "Re&plicate", "&Black", "&Cancel"}));
        EXPECT_TRUE(g_asked[0].text.startsWith(
            "Error occured during exporting of frame #2 (0.08s):<br><br><b>\"disk on fire\""));
        std::vector<int> blues;
        for (const Pull& pl : R.pulls) blues.push_back(pl.blue);
        EXPECT_EQ(blues, c.blues);
        if (!c.result) EXPECT_TRUE(g_asked.back().text.endsWith("disk on fire"));
        delete g;
    }
}

// Black after a render that failed half way: the whole picture is cleared, whatever the failed
// render left in it, through the callback and through slot 91.
TEST_F(ExportTest, BlackClearsWhatAFailedRenderLeft)
{
    for (bool viaSlots : {false, true}) {
        SCOPED_TRACE(viaSlots);
        std::unique_ptr<OneThread> one(viaSlots ? new OneThread : nullptr);
        R = Recorder{};
        R.slotsFrom = viaSlots ? 0 : -1;
        g_fail.clear();
        g_fail[1] = {1, "half written", true};
        g_asked.clear();
        g_answers = {2}; // Retry, Replicate, Black, Cancel
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, viaSlots ? "scribbled slots" : "scribbled");
        UMP_Project* g = makeGraph();
        EXPECT_EQ(run(p, g, 0, 0.12), 1);
        ASSERT_EQ(g_asked.size(), 1u);
        ASSERT_EQ(R.pulls.size(), 3u);
        EXPECT_EQ(R.pulls[1].result, 1);
        EXPECT_EQ(R.pulls[1].blue, 0);
        EXPECT_EQ(R.pulls[1].green, 0);
        EXPECT_EQ(R.pulls[2].blue, 2);
        delete g;
    }
}

TEST_F(ExportTest, FirstFrameFailingAsksWithoutReplicateAndCancelReports)
{
    g_fail[0] = {-1, "no source"};
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "first");
    UMP_Project* g = makeGraph();
    g_answers = {2}; // Retry, Black, Cancel: Cancel
    EXPECT_EQ(run(p, g, 0, 0.12), 0);
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0].buttons, (QStringList{"&Retry", "&Black", "&Cancel"}));
    EXPECT_FALSE(g_asked[0].text.contains("Replicate"));
    EXPECT_EQ(g_asked[1].caption, QStringLiteral("Velmira Export error"));
    EXPECT_EQ(g_asked[1].text, QStringLiteral("Export failed.\nRender error occured:\n\nno source"));
    EXPECT_TRUE(statusHas("Export failed."));
    delete g;
}

// No last frame outlives its export: after an export of good frames, the next export's first
// frame failing is asked about without Replicate, through the callback and through slot 91.
TEST_F(ExportTest, TheNextExportStartsWithoutALastFrame)
{
    const OneThread one;
    for (bool viaSlots : {false, true}) {
        SCOPED_TRACE(viaSlots ? "through slot 91" : "through the callback");
        const std::string name = viaSlots ? "slots" : "callback";
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, name);
        UMP_Project* g = makeGraph();
        R = Recorder{};
        R.useSlots = viaSlots;
        g_fail.clear();
        g_asked.clear();
        EXPECT_EQ(run(p, g, 0, 0.12), 1);
        EXPECT_TRUE(g_asked.empty());
        fill(p, format("Q video", V), 1, name + " again");
        R = Recorder{};
        R.useSlots = viaSlots;
        g_fail[0] = {1, "no source"};
        g_answers = {0}; // Retry
        EXPECT_EQ(run(p, g, 0, 0.12), 1);
        ASSERT_EQ(g_asked.size(), 1u);
        EXPECT_EQ(g_asked[0].buttons, (QStringList{"&Retry", "&Black", "&Cancel"}));
        delete g;
    }
}

// "Do the same" with Black: later failing frames of the export are black without a question;
// the next export asks again. A remembered Replicate without a last frame asks again.
TEST_F(ExportTest, RememberedChoices)
{
    g_fail[1] = {-1, "bad"};
    g_fail[3] = {-1, "bad"};
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "remember");
    UMP_Project* g = makeGraph();
    g_answers = {2};
    g_checks = {true};
    EXPECT_EQ(run(p, g, 0, 0.2), 1);
    EXPECT_EQ(g_asked.size(), 1u);
    std::vector<int> blues;
    for (const Pull& pl : R.pulls) blues.push_back(pl.blue);
    EXPECT_EQ(blues, (std::vector<int>{0, 0, 2, 0, 4}));
    EXPECT_EQ(dontAskOnErrors, 2);
    // The next export asks again; Retry with the box ticked remembers nothing.
    R = Recorder{};
    g_asked.clear();
    g_fail[1] = {1, "bad"};
    g_fail.erase(3);
    g_answers = {0};
    g_checks = {true};
    EXPECT_EQ(run(p, g, 0, 0.2), 1);
    EXPECT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(dontAskOnErrors, 0);

    delete g;
}

// Pulls two frames through slot 91, the second into a container twice as wide; keeps the green
// of every pixel of each.
int wideningSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn, void* state)
{
    R.savers.push_back("W");
    recordMedia(m, hi, state);
    for (int i = 0; i < 2; ++i) {
        TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, i ? 16 : 8, 6);
        f->frameTime = i / 25.0;
        const int r = hi->functions->PicReturnerUMP(hi, nullptr, f);
        std::vector<int> greens;
        for (uint32_t y = 0; y < f->height; ++y)
            for (uint32_t x = 0; x < f->width; ++x) greens.push_back(f->planeBuffer[y * f->planeBytesPerLine + 4 * x + 1]);
        R.frameRows.push_back(greens);
        TwVideoOneDelete(f);
        if (r != 1) break;
    }
    return 1;
}

// Replicate converts the last frame into the container as it stands: a container of another
// shape gets the whole picture stretched over it, without black bars.
TEST_F(ExportTest, ReplicateStretchesTheLastFrameOverTheContainer)
{
    const OneThread one;
    TwPlugOFormat* f = format("W widening", V);
    f->VideoSaver = reinterpret_cast<void*>(&wideningSaver);
    TwOutputPreset p;
    fill(p, f, 1, "widening");
    UMP_Project* g = makeGraph();
    g_fail[1] = {1, "bad"};
    g_answers = {1}; // Replicate
    EXPECT_EQ(run(p, g, 0, 0.08), 1);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].buttons.size(), 4);
    ASSERT_EQ(R.frameRows.size(), 2u);
    EXPECT_EQ(R.frameRows[0], std::vector<int>(8 * 6, 7));
    EXPECT_EQ(R.frameRows[1], std::vector<int>(16 * 6, 7));
    delete g;
}

// The host record's render fields as a provider left them after a pull, the saver having
// scrambled them before it.
struct RenderFields {
    void* output;
    void* pixels; // the delivered picture's or the container's
    int bits, width, height, fields;
    double pixelAspect, imageAspect, timebase;
};
std::vector<RenderFields> g_renderFields;

int scramblingSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn pics, void* state)
{
    recordMedia(m, hi, state);
    for (int i = 0; i < 2; ++i) {
        hi->output = nullptr;
        hi->bitsPerPixel = 0;
        hi->width = hi->height = 1;
        hi->fields = -1;
        hi->pixelAspect = hi->imageAspect = hi->timebase = 0;
        const double t = i / 25.0;
        void* pixels = nullptr;
        TwVideoOne* f = nullptr;
        t_XoPic* pic = nullptr;
        if (R.useSlots) {
            f = TwVideoOneCreate(TW_LAYOUT_BGRA, 8, 6);
            f->frameTime = t;
            if (hi->functions->PicReturnerUMP(hi, nullptr, f) == 1) pixels = f->planeBuffer;
        } else if ((pic = pics(hi, state, t))) {
            pixels = pic->pix32;
        }
        g_renderFields.push_back({hi->output, pixels, int(hi->bitsPerPixel), int(hi->width), int(hi->height),
                                  int(hi->fields), double(hi->pixelAspect), double(hi->imageAspect),
                                  double(hi->timebase)});
        TwVideoOneDelete(f);
        XoPicDelete(pic);
    }
    return 1;
}

// Before each render both picture providers set the host record's render fields: the output
// buffer, 32 bits a pixel, the frame size, the preset's field order, aspects and frame rate.
TEST_F(ExportTest, PicturePullsSetTheHostsRenderFields)
{
    const OneThread one;
    TwPlugOFormat* f = format("H render fields", V);
    f->VideoSaver = reinterpret_cast<void*>(&scramblingSaver);
    UMP_Project* g = makeGraph();
    for (bool viaSlots : {false, true}) {
        SCOPED_TRACE(viaSlots ? "through slot 91" : "through the callback");
        TwOutputPreset p;
        fill(p, f, 1, viaSlots ? "fields slots" : "fields");
        p.Fields = 2;
        p.Aspect = 0.9;
        p.ImAspect = 0.625;
        p.Timebase = 30;
        R = Recorder{};
        R.useSlots = viaSlots;
        g_renderFields.clear();
        EXPECT_EQ(run(p, g, 0, 0.08), 1);
        ASSERT_EQ(g_renderFields.size(), 2u);
        for (const RenderFields& r : g_renderFields) {
            ASSERT_NE(r.pixels, nullptr);
            EXPECT_EQ(r.output, r.pixels);
            EXPECT_EQ(r.bits, 32);
            EXPECT_EQ(r.width, 8);
            EXPECT_EQ(r.height, 6);
            EXPECT_EQ(r.fields, 2);
            EXPECT_DOUBLE_EQ(r.pixelAspect, 0.9);
            EXPECT_DOUBLE_EQ(r.imageAspect, 0.625);
            EXPECT_DOUBLE_EQ(r.timebase, 30.0);
        }
    }
    delete g;
}

// Sets an error text of its own, then pulls three pictures.
int earlyErrorSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn pics, void* state)
{
    R.savers.push_back("E");
    recordMedia(m, hi, state);
    hi->functions->TwErrorSet(hi, "early");
    for (int i = 0; i < 3; ++i)
        if (!pullPicture(hi, state, pics, i / 25.0)) break;
    return 1;
}

// An answer that goes on with the export (Retry, Replicate, Black) clears the host's error text,
// whoever set it: the export completes.
TEST_F(ExportTest, AnAnswerThatGoesOnClearsTheErrorText)
{
    const OneThread one;
    TwPlugOFormat* f = format("E early error", V);
    f->VideoSaver = reinterpret_cast<void*>(&earlyErrorSaver);
    TwOutputPreset p;
    fill(p, f, 1, "early");
    UMP_Project* g = makeGraph();
    const char* const answers[] = {"Retry", "Replicate", "Black"};
    for (bool viaSlots : {false, true})
        for (int answer = 0; answer < 3; ++answer) {
            SCOPED_TRACE(std::string(answers[answer]) + (viaSlots ? " through slot 91" : " through the callback"));
            R = Recorder{};
            R.useSlots = viaSlots;
            g_asked.clear();
            g_fail[1] = {1, "bad"};
            g_answers = {answer};
            EXPECT_EQ(run(p, g, 0, 0.12), 1);
            EXPECT_EQ(g_asked.size(), 1u);
            EXPECT_EQ(R.pulls.size(), 3u);
            EXPECT_FALSE(RIP->kernelCall.isError());
        }
    delete g;
}

// Each picture provider keeps its own last frame: a Replicate remembered through one asks again,
// without Replicate, when the other has none.
TEST_F(ExportTest, RememberedReplicateWithoutALastFrameAsksAgain)
{
    g_fail[1] = {1, "bad"};
    g_fail[2] = {1, "bad"};
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "again");
    UMP_Project* g = makeGraph();
    R.slotsFrom = 2;
    g_answers = {1, 1}; // Replicate (remembered), then Black of Retry, Black, Cancel
    g_checks = {true};
    EXPECT_EQ(run(p, g, 0, 0.16), 1);
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0].buttons.size(), 4);
    EXPECT_EQ(g_asked[1].buttons, (QStringList{"&Retry", "&Black", "&Cancel"}));
    std::vector<int> blues;
    for (const Pull& pl : R.pulls) blues.push_back(pl.blue);
    EXPECT_EQ(blues, (std::vector<int>{0, 0, 0, 3}));
    EXPECT_EQ(R.pulls[2].kind, 'P');
    delete g;
}

TEST_F(ExportTest, UnknownRenderErrorEndsWithoutAQuestion)
{
    g_fail[1] = {-1, ""};
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "unknown");
    UMP_Project* g = makeGraph();
    EXPECT_EQ(run(p, g, 0, 0.12), 0);
    ASSERT_EQ(g_asked.size(), 1u); // only the outcome box
    EXPECT_TRUE(g_asked[0].text.endsWith("Unknown render error!"));
    delete g;
}

TEST_F(ExportTest, StopAndALaterError)
{
    TwOutputPreset p;
    fill(p, format("S va", VA), 3, "stop");
    UMP_Project* g = makeGraph();
    R.stopAfter = 3;
    EXPECT_EQ(run(p, g, 0, 0.4), 0);
    ASSERT_EQ(R.pulls.size(), 4u); // the pull after the Stop delivers nothing
    EXPECT_EQ(R.pulls[3].result, 0);
    EXPECT_TRUE(statusHas("Export cancelled"));
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(RIP->window->stopRequested, 0);
    // An error set after the stop wins.
    R = Recorder{};
    R.stopAfter = 2;
    R.errorAfterStop = 1;
    g_status.clear();
    EXPECT_EQ(run(p, g, 0, 0.4), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_TRUE(g_asked[0].text.endsWith("stream cut short"));
    // The next export starts without the old error.
    R = Recorder{};
    g_asked.clear();
    EXPECT_EQ(run(p, g, 0, 0.12), 1);
    EXPECT_TRUE(g_asked.empty());
    // Closing the window stops like the button, and the window stays open until the run ends.
    R = Recorder{};
    R.stopAfter = 1;
    R.closeInstead = true;
    g_status.clear();
    EXPECT_EQ(run(p, g, 0, 0.4), 0);
    EXPECT_EQ(R.pulls.size(), 2u);
    EXPECT_TRUE(statusHas("Export cancelled"));
    delete g;
}

// Stop pressed after the second picture: the next picture asked for, through the saver's callback,
// by the frame loop or through the container slot, comes empty, and the frame line and the
// fraction done stay those of the second frame.
TEST_F(ExportTest, APictureAskedForAfterAStopComesEmpty)
{
    const struct {
        const char* sign;
        int savers;
        bool viaSlot;
        size_t pulls; // pulls recorded: the frame loop records only the frames it saved
    } cases[] = {{"S stop v", V, false, 3}, {"S stop f", VF, false, 2}, {"S stop v", V, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sign << (c.viaSlot ? " through the slot" : ""));
        R = Recorder{};
        g_status.clear();
        R.stopAfter = 2;
        R.useSlots = c.viaSlot;
        TwOutputPreset p;
        fill(p, format(c.sign, c.savers, "png"), 1, "stop");
        UMP_Project* g = makeGraph();
        EXPECT_EQ(run(p, g, 0, 0.4), 0);
        ASSERT_EQ(R.pulls.size(), c.pulls);
        EXPECT_EQ(R.pulls[0].result, 1);
        EXPECT_EQ(R.pulls[1].result, 1);
        if (c.pulls == 3) EXPECT_EQ(R.pulls[2].result, 0);
        EXPECT_TRUE(statusHas("Export cancelled"));
        ASSERT_TRUE(RIP && RIP->window);
        EXPECT_NE(QByteArray(RIP->window->lineText[0]).indexOf("(2/10)"), -1) << RIP->window->lineText[0];
        EXPECT_NEAR(RIP->window->temperature, 0.1, 1e-9);
        delete g;
    }
}

// The fraction done follows a picture's time and a sound's end, measured from the range's start,
// in both forms of each provider.
TEST_F(ExportTest, FractionDoneFromTheStartOfTheRange)
{
    for (bool viaSlots : {false, true}) {
        SCOPED_TRACE(viaSlots ? "containers" : "callbacks");
        R = Recorder{};
        R.useSlots = viaSlots;
        TwOutputPreset p;
        fill(p, format("U va", VA), 3, "done");
        UMP_Project* g = makeGraph();
        ASSERT_EQ(run(p, g, 0.4, 0.52), 1);
        ASSERT_EQ(R.pulls.size(), 6u);
        // Pictures at 0.40, 0.44 and 0.48, sounds up to 0.44, 0.48 and 0.52, of 0.12 seconds.
        const double done[6] = {0.0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1.0};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(R.pulls[i].kind, (viaSlots ? "PS" : "ps")[i % 2]) << i;
            EXPECT_NEAR(R.pulls[i].done, done[i], 1e-9) << i;
        }
        delete g;
    }
}

// Batch mode never blocks: render errors take Cancel, outcomes go to the log, the window shows
// without becoming RIPwindow.
TEST_F(ExportTest, BatchNeverBlocks)
{
    XoExportHost.batch = 1;
    g_fail[1] = {-1, "bad"};
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "batch");
    UMP_Project* g = makeGraph();
    EXPECT_EQ(run(p, g, 0, 0.12), 0);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_TRUE(g_status.empty());
    EXPECT_EQ(RIPwindow, nullptr);
    EXPECT_EQ(R.windowId, nullptr);
    EXPECT_EQ(RIP->kernelCall.getError(), QStringLiteral("bad"));
    // The missing-VASaver box still shows.
    TwOutputPreset q;
    fill(q, format("D v+a no va", V | A), 3, "batch2");
    EXPECT_EQ(run(q, g, 0, 0.12), 0);
    EXPECT_EQ(g_asked.size(), 1u);
    delete g;
}

// In batch mode each outcome is a line of the log, tested in the order error, stop, completion;
// the status line hears of none of them.
TEST_F(ExportTest, BatchOutcomesAreLogged)
{
    const QString logFile = QString::fromStdString(path("vmedit.log"));
    XoLog* saved = Log;
    XoLog log(logFile, 0);
    Log = &log;
    XoExportHost.batch = 1;
    TwOutputPreset p;
    fill(p, format("S va", VA), 3, "outcomes");
    UMP_Project* g = makeGraph();
    struct Case {
        const char* what;
        int stopAfter;
        const char* error;
        int result;
        const char* line;
    } cases[] = {
        {"stopped", 2, "", 0, "Export cancelled"},
        {"stopped, then an error", 2, "stream cut short", 0, "* Export failed: stream cut short"},
        {"failed", -1, "disk full", 0, "* Export failed: disk full"},
        {"completed", -1, "", 1, "Export complete. Elapsed time: "},
    };
    for (const Case& c : cases) {
        R = Recorder{};
        R.stopAfter = c.stopAfter;
        R.setError = c.error;
        QFile::remove(logFile);
        EXPECT_EQ(run(p, g, 0, 0.4), c.result) << c.what;
        QFile f(logFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
        const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        EXPECT_TRUE(lines.last().startsWith(QLatin1String(c.line))) << c.what << ": " << lines.last().toStdString();
    }
    EXPECT_TRUE(g_status.empty());
    EXPECT_TRUE(g_asked.empty());
    Log = saved;
    delete g;
}

// A frame that fails in batch mode is named in the log, with its time and the error, before the
// export's failure.
TEST_F(ExportTest, BatchLogsTheFailingFrame)
{
    const QString logFile = QString::fromStdString(path("failing-frame.log"));
    XoLog* saved = Log;
    XoLog log(logFile, 0);
    Log = &log;
    XoExportHost.batch = 1;
    g_fail[2] = {-1, "disk on fire"};
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "failing-frame");
    UMP_Project* g = makeGraph();
    EXPECT_EQ(run(p, g, 0, 0.16), 0);
    Log = saved;
    delete g;
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("* Render error at frame #2 (0.08 s): disk on fire [Cancel]"));
    EXPECT_EQ(lines.last(), QStringLiteral("* Export failed: disk on fire"));
    EXPECT_TRUE(g_asked.empty());
}

TEST_F(ExportTest, ContainerProvidersAndMixdown)
{
    TwOutputPreset p;
    fill(p, format("U va", VA), 3, "slots");
    UMP_Project* g = makeGraph();
    R.useSlots = true;
    ASSERT_EQ(run(p, g, 0, 0.08), 1);
    ASSERT_EQ(R.pulls.size(), 4u);
    EXPECT_EQ(R.pulls[0].kind, 'P');
    EXPECT_EQ(R.pulls[2].blue, 1);
    EXPECT_FLOAT_EQ(R.pulls[1].s0, 0.2f);
    EXPECT_FLOAT_EQ(R.pulls[1].s1, 0.6f);
    // Mixed down: both channels carry the average, in both forms.
    audioMixdown = 1;
    for (bool viaSlots : {true, false}) {
        R = Recorder{};
        R.useSlots = viaSlots;
        ASSERT_EQ(run(p, g, 0, 0.04), 1);
        ASSERT_EQ(R.pulls.size(), 2u);
        EXPECT_NEAR(R.pulls[1].s0, 0.4f, 1e-6) << viaSlots;
        EXPECT_NEAR(R.pulls[1].s1, 0.4f, 1e-6) << viaSlots;
    }
    // Without an export state in the block the viaSlots refuse at once.
    VaVavureCall other;
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, 8, 6);
    EXPECT_EQ(PicReturnerUMP(other.hi(), nullptr, f), 0);
    TwVideoOneDelete(f);
    delete g;
}

// The mix-down follows the preset's channel count, not the container's: a preset of one channel
// leaves a two-channel container as rendered; a one-channel container of a stereo preset passes.
TEST_F(ExportTest, MixdownOnlyForAPresetOfMoreThanOneChannel)
{
    audioMixdown = 1;
    struct Case {
        unsigned presetChannels, containerChannels;
        float s0, s1;
    } cases[] = {
        {1, 2, 0.2f, 0.6f},
        {2, 2, 0.4f, 0.4f},
        {2, 1, 0.2f, 0.0f},
        {3, 2, 0.4f, 0.4f},
    };
    UMP_Project* g = makeGraph();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presetChannels << " " << c.containerChannels);
        TwOutputPreset p;
        fill(p, format("U va", VA), 3, "mixdown");
        p.Channels = c.presetChannels;
        R = Recorder{};
        R.useSlots = true;
        R.slotChannels = c.containerChannels;
        ASSERT_EQ(run(p, g, 0, 0.04), 1);
        ASSERT_EQ(R.pulls.size(), 2u);
        EXPECT_EQ(R.pulls[1].kind, 'S');
        EXPECT_NEAR(R.pulls[1].s0, c.s0, 1e-6);
        EXPECT_NEAR(R.pulls[1].s1, c.s1, 1e-6);
    }
    delete g;
}

// Coded-only pictures are taken only by a running export with a coder named; switching them off
// is always taken, and naming no coder ends them.
TEST_F(ExportTest, CodedOnlyNeedsACoderAndEndsWithIt)
{
    XoRIP rip;
    VaVavureCall call;
    ASSERT_GE(XoRIP::CT_XORIP, 0);
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 0), 0) << "no export";
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 1), 0) << "no export";
    call.kcb()->pointers[XoRIP::CT_XORIP] = &rip;
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 1), 0) << "no coder";
    EXPECT_FALSE(rip.codedOnly);
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 0), 1) << "off without a coder";
    EXPECT_FALSE(rip.codedOnly);
    const XoPictureCoder coder = [](void*, TwVideoOne*, uint8_t*, uint32_t) { return 0; };
    EXPECT_EQ(VmHostExportCoderSet(call.hi(), coder, nullptr, 0), 0) << "a coder of no bytes";
    ASSERT_EQ(VmHostExportCoderSet(call.hi(), coder, &rip, 16), 1);
    EXPECT_EQ(rip.coderUser, &rip);
    EXPECT_EQ(rip.codedBytes, 16u);
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 2), 1);
    EXPECT_TRUE(rip.codedOnly);
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 0), 1);
    EXPECT_FALSE(rip.codedOnly);
    EXPECT_EQ(VmHostExportCodedOnly(call.hi(), 1), 1);
    EXPECT_EQ(VmHostExportCoderSet(call.hi(), nullptr, &rip, 16), 0) << "no coder named";
    EXPECT_FALSE(rip.codedOnly) << "ends with the coder";
    EXPECT_EQ(rip.coderUser, nullptr);
    EXPECT_EQ(rip.codedBytes, 0u);
    call.kcb()->pointers[XoRIP::CT_XORIP] = nullptr;
}

TEST_F(ExportTest, CodedFramesAndSmartRenderingOff)
{
    // A request code the graph does not answer with a coded frame still renders; with smart
    // rendering off the request is cleared before the render.
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "coded");
    UMP_Project* g = makeGraph();
    R.requestCode = 5;
    dontUseSmartRendering = 1;
    EXPECT_EQ(run(p, g, 0, 0.08), 1);
    EXPECT_EQ(R.pulls.size(), 2u);
    delete g;
}

TEST_F(ExportTest, SeparateWavNames)
{
    audioSeparateWav = 1;
    struct Case {
        const char* sign;
        int savers;
        unsigned flags;
        const char* name;
        const char* wav; // "" none
    };
    const Case cases[] = {
        {"W va", VA, 3, "movie", "movie.wav"},
        {"W audio", A, 2, "sound", "sound.sep.wav"},
        {"W video", V, 1, "pictures", ""},
    };
    for (const Case& c : cases) {
        TwOutputPreset p;
        fill(p, format(c.sign, c.savers, c.savers == A ? "wav" : "tst"), c.flags, c.name);
        UMP_Project* g = makeGraph();
        ASSERT_EQ(run(p, g, 0, 1.0), 1) << c.name;
        if (*c.wav) {
            const std::vector<uint8_t> b = vmtest::readFile(path(c.wav));
            ASSERT_EQ(b.size(), 44u + 100 * 2 * 2) << c.name; // one second, 100 Hz stereo 16 bit
            const int16_t first = int16_t(b[44] | b[45] << 8), second = int16_t(b[46] | b[47] << 8);
            EXPECT_EQ(first, int16_t(0.2f * 32767)) << c.name;
            EXPECT_EQ(second, int16_t(0.6f * 32767)) << c.name;
        } else {
            EXPECT_NE(::access(path(std::string(c.name) + ".wav").c_str(), F_OK), 0);
        }
        delete g;
    }
    // An export that fails leaves the WAV file of an earlier one as it was.
    const std::vector<uint8_t> older = vmtest::readFile(path("movie.wav"));
    ASSERT_FALSE(older.empty());
    TwOutputPreset p;
    fill(p, format("W va", VA, "tst"), 3, "movie");
    g_answers = {2}; // Cancel at the render error
    EXPECT_EQ(run(p, nullptr, 0, 1.0), 0);
    EXPECT_EQ(vmtest::readFile(path("movie.wav")), older);
}

// A graph that cannot be built: every render is declined and handled as a render error.
TEST_F(ExportTest, NoGraphIsARenderError)
{
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "nograph");
    g_answers = {2}; // Cancel (no Replicate yet)
    EXPECT_EQ(run(p, nullptr, 0, 0.08), 0);
    ASSERT_GE(g_asked.size(), 1u);
    EXPECT_TRUE(g_asked[0].text.contains("Render declined"));
}

TEST_F(ExportTest, ProgressWindowRemadeWhenItsParentIsGone)
{
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "parent");
    UMP_Project* g = makeGraph();
    if (RIP) delete RIP->window.data(); // the window of earlier tests has no parent
    auto* parent = new QWidget;
    ASSERT_EQ(run(p, g, 0, 0.04, nullptr, nullptr, parent), 1);
    XoRIPWindow* first = RIP->window;
    EXPECT_EQ(first->parentWidget(), parent);
    delete parent; // takes the window with it
    EXPECT_TRUE(RIP->window.isNull());
    ASSERT_EQ(run(p, g, 0, 0.04), 1);
    EXPECT_FALSE(RIP->window.isNull());
    EXPECT_EQ(RIP->window->parentWidget(), nullptr);
    delete g;
}

TEST_F(ExportTest, RecentOutputIsStored)
{
    void* saved = MAINcfg;
    MAINcfg = InifAlloc();
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "recent");
    UMP_Project* g = makeGraph();
    ASSERT_EQ(run(p, g, 0, 0.04), 1);
    char buf[384] = "";
    EXPECT_GT(InifGet(MAINcfg, "RecentOutput", "FileName", INIF_TEXT, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), path("recent"));
    InifFree(MAINcfg);
    MAINcfg = saved;
    delete g;
}

} // namespace

// A saver that returns without pulling anything wrote nothing: the export fails, with or
// without windows.
namespace {
int idleVaSaver(t_XoHostInfo*, t_TwMedia*, XoPicReturnerFn, XoSoundReturnerFn, void*) { return 1; }
int idleAudioSaver(t_XoHostInfo*, t_TwMedia*, XoSoundReturnerFn, void*) { return 1; }
} // namespace

TEST_F(ExportTest, SaverThatPullsNothingFails)
{
    TwPlugOFormat* va = format("N idle va", 0);
    va->VASaver = reinterpret_cast<void*>(&idleVaSaver);
    TwPlugOFormat* a = format("N idle audio", 0);
    a->AudioSaver = reinterpret_cast<void*>(&idleAudioSaver);
    UMP_Project* g = makeGraph();
    struct Case {
        TwPlugOFormat* f;
        unsigned flags;
        int batch;
        double to;
        int result;
    } cases[] = {
        {va, 3, 0, 0.2, 0},
        {va, 3, 1, 0.2, 0},
        {a, 2, 0, 0.2, 0},
        {format("N pulling va", VA), 3, 0, 0.2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.f->sign) + " batch " + std::to_string(c.batch) + " to " + std::to_string(c.to));
        g_asked.clear();
        XoExportHost.batch = c.batch;
        TwOutputPreset p;
        fill(p, c.f, c.flags, std::string("idle") + std::to_string(&c - cases));
        EXPECT_EQ(run(p, g, 0, c.to), c.result);
        if (c.result == 0) {
            EXPECT_TRUE(RIP->kernelCall.getError().startsWith(QStringLiteral("The output format took no")));
            EXPECT_EQ(g_asked.size(), c.batch ? 0u : 1u);
        }
    }
    delete g;
}

// Frames from the second on come coded when the saver asks for coded frames (request code 9).
namespace {
int codedFromTheSecondFrame(t_XoHostInfo* h)
{
    int32_t code = 0;
    std::memcpy(&code, h->request, sizeof code);
    if (code == 9 && h->time > 0.039) return -1;
    return stamp(h);
}
} // namespace

// A frame handed over coded is marked " <b>[SR]</b>" on the frame line; the picture provider
// returns no picture for it and the container provider -1; neither moves the fraction done.
TEST_F(ExportTest, ACodedFrameIsMarkedOnTheFrameLineAndMovesNothing)
{
    static TwEffect* coded = [] {
        TwEffect* x = rtest::makeEffect("Export/Coded");
        x->RenderVideoFunctionRT = reinterpret_cast<void*>(&codedFromTheSecondFrame);
        return x;
    }();
    auto* g = new UMP_Project;
    g->renderVideoNodeSet(new UMP_Node(g, coded));
    for (bool viaSlots : {false, true}) {
        SCOPED_TRACE(viaSlots ? "container provider" : "picture provider");
        R = Recorder{};
        R.requestCode = 9;
        R.useSlots = viaSlots;
        TwOutputPreset p;
        fill(p, format("SR video", V), 1, "coded");
        run(p, g, 0, 0.12);
        XoRIPWindow* w = RIP->window;
        ASSERT_TRUE(w);
        // The picture provider's saver stops at the first missing picture.
        ASSERT_EQ(R.pulls.size(), viaSlots ? 3u : 2u);
        EXPECT_EQ(R.pulls[0].result, 1);
        for (size_t i = 1; i < R.pulls.size(); ++i) EXPECT_EQ(R.pulls[i].result, viaSlots ? -1 : 0) << i;
        EXPECT_STREQ(w->lineText[0], viaSlots ? "Frame: <b>2</b> (3/3), at <b>0.08</b> sec (0.08/0.12) <b>[SR]</b>"
                                           : "Frame: <b>1</b> (2/3), at <b>0.04</b> sec (0.04/0.12) <b>[SR]</b>");
        EXPECT_EQ(w->temperature, 0.0); // the first frame's, at the start of the range
    }
    delete g;
}
