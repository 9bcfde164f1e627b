// The sound of an edited DV clip: an ffmpeg-made DV AVI with a tone of its own on each channel,
// moved in fill mode so that it starts between two samples, cut twice and its middle piece deleted
// in insert mode, all through the track view's calls (those the window's gestures make), then
// exported as the batch render does to DV AVI with its separate WAV and to raw DV. numpy judges
// every piece of each output against the source (tone frequency, level, the source's own samples
// at the piece's media times), and the waveform the icon thread stores for each sound piece
// against ffmpeg's decode of the source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dform.h"
#include "ffjudge.h"
#include "fixtureprogram.h"
#include "oformat.h"
#include "sbiconprovider.h"
#include "tlmedia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xoprompter.h"
#include "xorip.h"

using namespace tltest;

namespace {

constexpr int kRate = 48000;

// Three seconds of the test pattern; 100 Hz on the left channel, 150 Hz on the right (low enough
// for the waveform's milliseconds to keep their peaks).
bool makeToneFile(const std::string& path, std::string* error)
{
    const vmtest::CommandResult r = vmtest::run({"ffmpeg",
                                                 "-v",
                                                 "error",
                                                 "-y",
                                                 "-cpuflags",
                                                 "0",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 "testsrc=size=720x576:rate=25:duration=3",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 "sine=frequency=100:sample_rate=48000:duration=3",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 "sine=frequency=150:sample_rate=48000:duration=3",
                                                 "-filter_complex",
                                                 "[1:a][2:a]amerge=inputs=2[a]",
                                                 "-map",
                                                 "0:v",
                                                 "-map",
                                                 "[a]",
                                                 "-sws_flags",
                                                 "+bitexact+accurate_rnd",
                                                 "-fflags",
                                                 "+bitexact",
                                                 "-flags:v",
                                                 "+bitexact",
                                                 "-c:v",
                                                 "dvvideo",
                                                 "-pix_fmt",
                                                 "yuv420p",
                                                 "-c:a",
                                                 "pcm_s16le",
                                                 "-ar",
                                                 "48000",
                                                 "-ac",
                                                 "2",
                                                 path},
                                                true);
    if (error) *error = r.output;
    return r.status == 0;
}

// The real-window tests' PAL preset of the DV format, its selectors set by name.
bool dvPreset(TwOutputPreset& p, const char* sign, const std::string& file,
              const std::vector<std::pair<const char*, int>>& selectors)
{
    TwPlugOFormat* f = TwPlugOFormat::findBySignature(sign);
    if (!f || !vmfixture::setPalPreset(p, f, file.c_str()) || !p.FormatParams) return false;
    for (const auto& [field, value] : selectors)
        for (int i = 0; i < f->df->fieldsNumber(); ++i)
            if (std::strcmp(f->df->paramName(i), field) == 0) f->df->dataIntSet(p.FormatParams, i, 0, value);
    QString error;
    return p.checkoutFormatSettings(false, &error) >= 0;
}

struct EditSound : ::testing::Test {
    static void SetUpTestSuite()
    {
        loadPlugins();
        XoRIP::declaration(); // the export's host slots, as the shell sets them up
    }
    void SetUp() override
    {
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        audioSeparateWav = 1;
        audioMixdown = 0;
    }
    void TearDown() override
    {
        SbIconProvider::viewUpdate = nullptr;
        delete dlg;
        Vmprj = nullptr;
        audioSeparateWav = 0;
        MAINcfg = saved;
        InifFree(cfg);
    }
    // The judge's verdict on an output; its lines are printed.
    void judge(const std::string& output, const std::vector<std::string>& pieces,
               const std::vector<std::string>& input = {})
    {
        std::vector<std::string> argv = {"/usr/bin/python3", VM_SOURCE_DIR "/editsound_judge.py", output, source,
                                         std::to_string(kRate)};
        argv.insert(argv.end(), pieces.begin(), pieces.end());
        if (!input.empty()) {
            argv.push_back("--");
            argv.insert(argv.end(), input.begin(), input.end());
        }
        const vmtest::CommandResult r = vmtest::run(argv, true);
        std::printf("%s:\n%s", output.c_str(), r.output.c_str());
        EXPECT_EQ(r.status, 0) << output;
    }
    // Moves the clip and its sound to start, cuts, deletes in insert mode, exports and judges.
    void editAndJudge(double start, const std::string& name);
    // The tone file's picture alone on V1 from `from` to `to`, in a timelines window.
    void placeToneVideo(double from, double to);
    World w;
    TwStoryDlg* dlg = nullptr;
    std::string source;
    void* saved = nullptr;
    void* cfg = nullptr;
};

} // namespace

void EditSound::editAndJudge(double start, const std::string& name)
{
    source = vmtest::tempPath("tone.avi");
    std::string error;
    if (!QFile::exists(QString::fromStdString(source))) ASSERT_TRUE(makeToneFile(source, &error)) << error;
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    TwClip* video = clipOfFile(source, false);
    TwClip* sound = clipOfFile(source, true);
    ASSERT_TRUE(video && sound) << "no plug-in takes the DV file";
    VmTimeline* tl = w.timeline;
    {
        XoAccessLocker lock;
        ASSERT_TRUE(track(tl, "V1")->clipPlace(video, 0, 3));
        ASSERT_TRUE(track(tl, "A1")->clipPlace(sound, 0, 3));
        TwClipEx(video).setClipLink(sound);
        TwClipEx(sound).setClipLink(video);
    }
    Vmprj = w.project;
    dlg = new TwStoryDlg;
    dlg->replace(w.project);
    TwTimelineWindow* window = dlg->currentWindow();
    ASSERT_TRUE(window);
    TwTimelineTracks* view = window->pane()->tracks();

    // The fill-mode drag's step: the limit search, then the move it allows.
    selectWithin(tl, 0, 1000);
    int n = 0;
    double dt = start;
    ASSERT_EQ(view->MoveClipsFindLimits(&n, &dt, 0), 1);
    ASSERT_EQ(dt, start);
    view->MoveClips(n, dt, 0);
    selectWithin(tl, 0, 1000);
    view->CutSelectedClips(1.0);
    view->CutSelectedClips(2.0);
    selectWithin(tl, 1, 2);
    window->SetMode(TwTimelineWindow::Insert);
    view->DeleteClips();

    // What the edit promises: [S, 1) shows media from 0, [1, 2 + S) media from 2 - S.
    std::vector<TwClip*> pieces;
    {
        XoAccessLocker lock;
        for (TwClip* c = track(tl, "A1")->clipMatFirst(); c; c = c->nextMat()) pieces.push_back(c);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_NEAR(pieces[0]->start, start, 1e-9);
        EXPECT_NEAR(pieces[0]->end, 1.0, 1e-9);
        EXPECT_NEAR(pieces[1]->start, 1.0, 1e-9);
        EXPECT_NEAR(pieces[1]->end, 2 + start, 1e-9);
        double earliest = 0, in = 0, out = 0, latest = 0;
        pieces[1]->TrimInfo(&earliest, &in, &out, &latest);
        EXPECT_NEAR(in, 2 - start, 1e-9);
    }
    char piece0[64], piece1[64], quiet[64];
    std::snprintf(quiet, sizeof quiet, "0:%.6f:-", start);
    std::snprintf(piece0, sizeof piece0, "%.6f:1:0", start);
    std::snprintf(piece1, sizeof piece1, "1:2.24:%.6f", 2 - start);
    const std::vector<std::string> expected = {quiet, piece0, piece1};

    // The batch render's export of whole frames, with the separate WAV; then raw DV.
    const std::string avi = vmtest::tempPath(name), dif = vmtest::tempPath(name + "-dif");
    TwOutputPreset p;
    ASSERT_TRUE(dvPreset(p, "DV AVI Type 2 Export Module", avi,
                         {{"VideoMode", 0}, {"Fields", 2}, {"Sampling", kRate}, {"ScreenMode", 0}}));
    double from = 0.0, to = 2.24;
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, nullptr, &from, &to), 1);
    TwOutputPreset q;
    ASSERT_TRUE(dvPreset(q, "DV DIF Export Module", dif,
                         {{"Video Type", 0}, {"VideoMode", 0}, {"ScreenMode", 0}, {"Fields", 2}, {"Sampling", kRate}}));
    from = 0.0;
    to = 2.24;
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &q, nullptr, nullptr, &from, &to), 1);
    judge(avi + ".avi", expected);
    judge(avi + ".wav", expected);
    judge(dif + ".dif", expected, {"-f", "dv"});

    // The waveform of each sound piece as the icon thread renders and stores it.
    {
        XoAccessLocker lock;
        for (TwClip* c : pieces) TwClipDDOf(c)->iconMode = 0x80;
    }
    SbIconProvider::viewUpdate = [](TwClip*, bool) {};
    SbIconProvider thread;
    thread.start(QThread::IdlePriority);
    auto done = [&] {
        XoAccessLocker lock;
        for (TwClip* c : pieces) {
            const TwClipDD* d = TwClipDDOf(c);
            if (!d->waveform || d->waveDoneTo < c->end - c->start - 1e-5 || d->wavePieceTo != 0) return false;
        }
        return true;
    };
    // The thread runs at idle priority: on a busy machine it can wait minutes for a core.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 300000) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    thread.BreakAndExit();
    ASSERT_TRUE(thread.wait(10000));
    ASSERT_TRUE(done()) << "the icon thread did not finish in five minutes";
    const double mediaStarts[2] = {0.0, 2 - start};
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TwWaveform* wf = TwClipDDOf(pieces[i])->waveform;
        ASSERT_EQ(wf->channels, 2);
        const std::string bytes = vmtest::tempPath(name + "-wave" + std::to_string(i) + ".bin");
        ASSERT_TRUE(vmtest::writeFile(bytes, wf->buffer.data(), wf->buffer.size()));
        char start[32];
        std::snprintf(start, sizeof start, "%.6f", mediaStarts[i]);
        const vmtest::CommandResult r = vmtest::run(
            {"/usr/bin/python3", VM_SOURCE_DIR "/waveform_judge.py", bytes, source, "2", "20", start}, true);
        ASSERT_EQ(r.status, 0) << r.output;
        std::printf("waveform of piece %zu: %s", i, r.output.c_str());
        int maxdiff = -1, windows = 0, msdiff = -1;
        ASSERT_EQ(std::sscanf(r.output.c_str(), "maxdiff %d windows %d msdiff %d", &maxdiff, &windows, &msdiff), 3)
            << r.output;
        EXPECT_GE(windows, 30) << "piece " << i;
        EXPECT_LE(maxdiff, 3) << "piece " << i;
        EXPECT_LE(msdiff, 2) << "piece " << i;
    }
}

// 0.2583 s lies 0.4 of a sample past sample 12398, so the media in points of the pieces after it
// lie 0.6 of a sample past one; a byte position from that time falls between the channels.
TEST_F(EditSound, FillMoveToAQuarterOfAFrameKeepsTheTonesOfEveryPiece)
{
    VM_REQUIRE_FFMPEG();
    editAndJudge(0.2583, "edited");
}

// 0.2 of a sample past sample 12398: the pieces' byte positions from time fall inside a sample.
TEST_F(EditSound, FillMoveBetweenTwoSamplesKeepsTheTonesOfEveryPiece)
{
    VM_REQUIRE_FFMPEG();
    editAndJudge(12398.2 / kRate, "edited-odd");
}

void EditSound::placeToneVideo(double from, double to)
{
    source = vmtest::tempPath("tone.avi");
    std::string error;
    if (!QFile::exists(QString::fromStdString(source))) ASSERT_TRUE(makeToneFile(source, &error)) << error;
    ASSERT_EQ(build(w, "V1:\n"), "");
    TwClip* video = clipOfFile(source, false);
    ASSERT_TRUE(video) << "no plug-in takes the DV file";
    {
        XoAccessLocker lock;
        ASSERT_TRUE(track(w.timeline, "V1")->clipPlace(video, from, to));
    }
    Vmprj = w.project;
    dlg = new TwStoryDlg;
    dlg->replace(w.project);
}

// A clip that ends in the first half of one of the output's frames, exported with fields to NTSC
// DV (the PAL source is rendered, not copied): that frame's second field lies after the clip's out
// point, where the clip shows its last frame (the export failed with "Invalid time requested").
// Both field orders; every frame decodes.
TEST_F(EditSound, AClipEndingOffTheFrameGridExportsWithFields)
{
    VM_REQUIRE_FFMPEG();
    ASSERT_NO_FATAL_FAILURE(placeToneVideo(0.01, 3.01));
    for (int fields : {2, 1}) {
        const std::string dif = vmtest::tempPath("offgrid-" + std::to_string(fields));
        TwOutputPreset p;
        ASSERT_TRUE(dvPreset(p, "DV DIF Export Module", dif,
                             {{"Video Type", 0}, {"VideoMode", 1}, {"ScreenMode", 0}, {"Fields", fields},
                              {"Sampling", kRate}}));
        double from = 0.0, to = 3.04;
        ASSERT_EQ(finalRender(nullptr, w.timeline, nullptr, &p, nullptr, nullptr, &from, &to), 1) << fields;
        const vmtest::Probe probe = vmtest::probe(dif + ".dif", true, {"-f", "dv"});
        ASSERT_TRUE(probe.ok) << probe.error;
        ASSERT_GE(probe.streams.size(), 1u);
        EXPECT_EQ(probe.streams[0].getInt("nb_read_frames"), 91) << fields; // [0, 3.04) at 29.97
    }
}

// An export never writes over a media file of the timeline it renders, under the media's own name
// or another one (a link), asked or in batch mode, where an existing file is otherwise replaced
// without a question: the export is refused with a message and the media stays as it was.
TEST_F(EditSound, AnExportNeverReplacesAMediaOfItsTimeline)
{
    VM_REQUIRE_FFMPEG();
    ASSERT_NO_FATAL_FAILURE(placeToneVideo(0, 1));
    const std::string link = vmtest::tempPath("tone-link.avi");
    QFile::remove(QString::fromStdString(link));
    ASSERT_TRUE(QFile::link(QString::fromStdString(source), QString::fromStdString(link)));
    QFile file(QString::fromStdString(source));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    std::vector<XoPrompt> prompts;
    const XoPrompter old = XoSetPrompter([&](const XoPrompt& q) {
        prompts.push_back(q);
        return 0; // "Over&write" when asked
    });
    for (const std::string& name : {source, link})
        for (int batch : {0, 1}) {
            XoExportHost.batch = batch;
            prompts.clear();
            TwOutputPreset p;
            ASSERT_TRUE(dvPreset(p, "DV AVI Type 2 Export Module", name.substr(0, name.size() - 4),
                                 {{"VideoMode", 0}, {"Fields", 2}, {"Sampling", kRate}, {"ScreenMode", 0}}));
            double from = 0.0, to = 1.0;
            EXPECT_EQ(finalRender(nullptr, w.timeline, nullptr, &p, nullptr, nullptr, &from, &to), 0) << name;
            ASSERT_EQ(prompts.size(), 1u) << name << " batch " << batch;
            EXPECT_EQ(prompts[0].kind, XO_PROMPT_CRITICAL);
            EXPECT_TRUE(prompts[0].text.startsWith("The output file is a media file of the timeline:"))
                << prompts[0].text.toStdString();
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == before) << name << " batch " << batch;
            file.close();
        }
    XoExportHost.batch = -1;
    XoSetPrompter(old);
    QFile::remove(QString::fromStdString(link));
}
