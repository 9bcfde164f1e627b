// The render thread (corrections, failures, the newest request) and playback: its end, its
// sound on the null device against the graph's own render, the loop, and the timing of frames
// on an external display.
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "preview_util.h"
#include "tools.h"
#include "sbiconprovider.h"
#include "twaudioone.h"
#include "vmplayplan.h"
#include "xoprefs.h"
#include "twclip.h"
#include "xoaccess.h"
#include "twtoolbutton.h"
#include "xotrimbar.h"

using namespace ptest;

namespace {

void sound(TwOutputPreset& p, unsigned rate)
{
    p.Timebase = 25.0;
    p.Channels = 2;
    p.Rate = rate;
    p.Bits = 16;
    p.Width = 64;
    p.Height = 48;
}

// ---------------------------------------------------------------- the render thread

TEST(Render, ACorrectionDropsTheFrameAndRendersItAgain)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    std::atomic<int> calls{0};
    g_beforeFrame = [&](double) {
        if (calls++ == 0) pv->correction(0, 1);
    };
    g_frames = 0;
    x.tw()->setCurrentTime(2.0);
    x.settle();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(g_frames.load(), 2);
    EXPECT_EQ(frameOf(shownPixel(pv)), 50);
    EXPECT_DOUBLE_EQ(pv->trimBar()->seekBar()->current, 2.0);
}

TEST(Render, SilentFailuresEndInRenderFailedAndTextsAreBounded)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    g_failSilently = 1000;
    x.tw()->setCurrentTime(1.0);
    x.settle();
    EXPECT_EQ(g_failSilently.load(), 1000 - VmPreviewWindow::kRenderRetries);
    EXPECT_EQ(pv->area()->renderMessage(), "Render failed");
    EXPECT_EQ(pv->area()->currentImage(), nullptr);
    g_failSilently = 0;
    g_failText = std::string(600, 'x');
    x.tw()->setCurrentTime(1.4);
    x.settle();
    EXPECT_EQ(pv->area()->renderMessage().toLocal8Bit().size(), 511);
    // The text is drawn in place of the picture.
    pv->show();
    pv->area()->repaint();
    g_failText.clear();
    x.tw()->setCurrentTime(1.8);
    x.settle();
    EXPECT_TRUE(pv->area()->renderMessage().isEmpty());
    EXPECT_EQ(frameOf(shownPixel(pv)), 45);
}

TEST(Render, TheNewestRequestWins)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    g_frames = 0; // counted from here, whatever ran before
    g_beforeFrame = [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    for (int k = 1; k <= 20; ++k) x.tw()->setCurrentTime(k * 0.04);
    x.settle();
    EXPECT_EQ(frameOf(shownPixel(pv)), 20);
    EXPECT_LT(g_frames.load(), 20);
    EXPECT_DOUBLE_EQ(pv->trimBar()->seekBar()->current, 0.8);
}

// ---------------------------------------------------------------- playback

struct Played {
    std::vector<double> shown;
    int stops = 0;
};

// Plays [from, to] with Play IN-OUT and returns once playback stopped (or after ms).
Played playIO(Windows& x, double from, double to, int ms = 8000, bool loop = false, int stopAfter = 0)
{
    Played p;
    VmPreviewWindow* pv = x.pv.get();
    QObject::connect(pv, &VmPreviewWindow::previewTimeChanged, pv, [&p](double t) { p.shown.push_back(t); });
    QObject::connect(pv, &VmPreviewWindow::playbackStopped, pv, [&p] { ++p.stops; });
    pv->trimBar()->setIO(from, to);
    pv->button("tbb_loop")->setChecked(loop);
    if (stopAfter) QTimer::singleShot(stopAfter, pv, [pv] { pv->PRstop(true); });
    pv->button("tbb_playio")->setChecked(true);
    pv->tb_playio();
    Windows::waitFor([&] { return p.stops > 0; }, ms);
    QObject::disconnect(pv, nullptr, pv, nullptr);
    return p;
}

std::vector<int16_t> wavSamples(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    if (all.size() < 44) return {};
    std::vector<int16_t> s(size_t(all.size() - 44) / 2);
    std::memcpy(s.data(), all.constData() + 44, s.size() * 2);
    return s;
}

std::vector<int16_t> rendered(UMP_Project* g, double from, double to, unsigned rate)
{
    const int64_t n = TwAudioFrameCount(from, to, rate);
    std::vector<int16_t> s(size_t(n) * 2);
    QString err;
    EXPECT_TRUE(g->renderSoundToBuffer(from, to, rate, 2, 2, s.data(), TW_LAYOUT_RAW, nullptr, 0, &err, 2))
        << err.toStdString();
    return s;
}

// The timeline's own sound: a tone clip on an audio track.
void addTone(Windows& x)
{
    XoAccessLocker lock;
    VmTrack* a = x.w.timeline->addTrack(nullptr);
    a->kind = 2;
    static TwEffect* toneFx = makeEffect("Preview/Tone clip", nullptr, reinterpret_cast<void*>(&tone));
    a->clipPlace(TwClip::TwClipNew(toneFx), 0, 8);
}

// A play toggle that is off only stops a running playback: with nothing playing, neither slot
// starts one.
TEST(Playback, APlayToggleThatIsOffStartsNothing)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    int stops = 0;
    QObject::connect(pv, &VmPreviewWindow::playbackStopped, pv, [&stops] { ++stops; });
    pv->trimBar()->setIO(0.4, 1.0);
    const struct {
        const char* name;
        void (VmPreviewWindow::*slot)();
    } toggles[] = {{"tbb_playio", &VmPreviewWindow::tb_playio}, {"tbb_play", &VmPreviewWindow::tb_play}};
    for (const auto& t : toggles) {
        pv->button("tbb_play")->setChecked(false);
        pv->button("tbb_playio")->setChecked(false);
        (pv->*t.slot)();
        x.settle();
        EXPECT_FALSE(pv->isPlaying()) << t.name;
        EXPECT_EQ(stops, 0) << t.name;
    }
    QObject::disconnect(pv, nullptr, pv, nullptr);
}

TEST(Playback, ASegmentAtOncePlaysItsSoundAndStops)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("played.wav");
    qputenv("VM_SOUND", "null");
    qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    const Played p = playIO(x, 0.4, 1.0);
    EXPECT_EQ(p.stops, 1);
    EXPECT_FALSE(pv->isPlaying());
    EXPECT_FALSE(pv->button("tbb_playio")->isChecked());
    ASSERT_FALSE(p.shown.empty());
    // Frames of the range on its 25 fps grid, rising; the first is the start unless the machine was
    // too slow to show it before the clock asked for the next (the newest request wins).
    EXPECT_GE(p.shown.front(), 0.4 - 1e-9);
    for (double t : p.shown) EXPECT_NEAR(std::remainder((t - 0.4) * 25, 1.0), 0.0, 1e-6) << t;
    for (size_t i = 1; i < p.shown.size(); ++i) EXPECT_GT(p.shown[i], p.shown[i - 1]);
    EXPECT_LT(p.shown.back(), 1.0);
    // The cursor went to the last frame shown.
    EXPECT_NEAR(x.tw()->currentTime(), p.shown.back(), 1e-9);
    // What the null device played is the graph's sound of the range.
    const std::vector<int16_t> got = wavSamples(wav);
    const std::vector<int16_t> want = rendered(x.graph, 0.4, 1.0, 48000);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    qunsetenv("VM_SOUND_WAV");
}

// Also when the window was busy for longer than the range (a loaded machine) and the clock passed
// more than one chunk and the end in one pass: every chunk is played, none is left out.
TEST(Playback, ChunkedSoundEqualsTheWholeRender)
{
    for (const bool busy : {false, true}) {
        QTemporaryDir dir;
        const QString wav = dir.filePath("chunks.wav");
        qputenv("VM_SOUND", "null");
        qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
        // 96 kHz stereo: 1.4 s is played in chunks of 0.4 s.
        Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 96000); });
        x.settle();
        if (busy)
            QTimer::singleShot(100, x.pv.get(), [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
        const Played p = playIO(x, 0.0, 1.4);
        EXPECT_EQ(p.stops, 1);
        EXPECT_DOUBLE_EQ(MINSNDBUF, 0.4);
        const std::vector<int16_t> got = wavSamples(wav);
        const std::vector<int16_t> want = rendered(x.graph, 0.0, 1.4, 96000);
        ASSERT_EQ(got.size(), want.size()) << (busy ? "busy" : "idle");
        EXPECT_TRUE(got == want) << (busy ? "busy" : "idle");
        qunsetenv("VM_SOUND_WAV");
    }
}

TEST(Playback, TheLoopStartsTheRangeAgain)
{
    qputenv("VM_SOUND", "null");
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    x.settle();
    const Played p = playIO(x, 1.0, 1.4, 8000, true, 1100);
    EXPECT_EQ(p.stops, 1);
    int restarts = 0;
    for (size_t i = 1; i < p.shown.size(); ++i)
        if (p.shown[i] < p.shown[i - 1]) ++restarts;
    EXPECT_GE(restarts, 1);
    for (double t : p.shown) EXPECT_TRUE(t >= 1.0 && t < 1.4) << t;
}

// Play from the cursor ends with the last clip even when every clip ends within the first second,
// whatever track holds it; the play range starts at the cursor.
TEST(Playback, PlayEndsWithTheLastClipOfEveryTrack)
{
    qputenv("VM_SOUND", "null");
    struct Case {
        const char* text;
        double end;
    };
    const Case cases[] = {{"V1: A[0,0.4)\n", 0.4}, {"V1: A[0.08,0.32)\nV2: B[0.12,0.6)\n", 0.6},
                          {"V1: A[0.2,0.72)\nV2: B[0,0.28)\n", 0.72}};
    for (const Case& k : cases) {
        Windows x(k.text, [](TwOutputPreset& p) { sound(p, 48000); });
        x.settle();
        VmPreviewWindow* pv = x.pv.get();
        const XoSeekBar* bar = pv->trimBar()->seekBar();
        ASSERT_GT(bar->rangeEnd, 1.5) << k.text;
        ASSERT_DOUBLE_EQ(bar->current, 0.0) << k.text;
        int stops = 0;
        QObject::connect(pv, &VmPreviewWindow::playbackStopped, pv, [&stops] { ++stops; });
        pv->button("tbb_play")->setChecked(true);
        pv->tb_play();
        EXPECT_DOUBLE_EQ(pv->playTo, k.end) << k.text;
        EXPECT_DOUBLE_EQ(pv->playFrom, 0.0) << k.text;
        EXPECT_TRUE(Windows::waitFor([&] { return stops > 0; }, 8000)) << k.text;
        QObject::disconnect(pv, nullptr, pv, nullptr);
        x.settle();
    }
}

// The timeline's time moving during playback stops it without moving the timeline cursor to the
// last shown frame; the preview then follows the new time.
TEST(Playback, TheTimelinesTimeStopsPlaybackAndKeepsItsCursor)
{
    qputenv("VM_SOUND", "null");
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    x.settle();
    VmPreviewWindow* pv = x.pv.get();
    ASSERT_DOUBLE_EQ(x.tw()->currentTime(), 0.0);
    bool moved = false;
    QObject::connect(pv, &VmPreviewWindow::previewTimeChanged, pv, [&] {
        if (moved) return;
        moved = true;
        pv->SetTime(5.0);
    });
    const Played p = playIO(x, 1.0, 1.4, 8000, true);
    EXPECT_TRUE(moved);
    EXPECT_EQ(p.stops, 1);
    EXPECT_FALSE(pv->isPlaying());
    EXPECT_FALSE(pv->button("tbb_playio")->isChecked());
    EXPECT_DOUBLE_EQ(x.tw()->currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(pv->currentTime, 5.0);
    x.settle();
}

// Without sound the picture plays, also over a range whose sound would have come in chunks.
// During playback every frame that is reported shown is already on the work area: the window's
// pixels at the picture's centre carry that frame or a later one, never the picture from before.
TEST(Playback, EachReportedFrameIsAlreadyOnTheArea)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    pv->resize(400, 400);
    pv->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pv));
    x.tw()->setCurrentTime(0.0);
    x.settle();
    std::vector<std::pair<int, int>> seen; // the frame reported, the frame on the window
    QObject::connect(pv, &VmPreviewWindow::previewTimeChanged, pv, [&](double t) {
        const QPoint c = a->mapTo(pv, (a->pictureRect() & a->rect()).center());
        const QImage s = pv->screen()->grabWindow(pv->winId(), c.x(), c.y(), 1, 1).toImage();
        seen.push_back({int(std::lround(t * 25)), s.isNull() ? -1 : frameOf(s.pixel(0, 0))});
    });
    const Played p = playIO(x, 0.4, 1.0);
    EXPECT_EQ(p.stops, 1);
    ASSERT_FALSE(seen.empty());
    for (const auto& [reported, onWindow] : seen) {
        EXPECT_GE(onWindow, reported);
        EXPECT_LT(onWindow, 25);
    }
}

// During playback the render thread renders one frame per wake: a frame that a correction drops
// is missing, not rendered again at once; the next wake brings a later time.
TEST(Playback, ADroppedFrameIsNotRenderedAgainDuringPlayback)
{
    // Declared before the windows: the render thread may call the hook until they are gone,
    // which also clears it.
    std::mutex m;
    std::vector<double> times;
    std::atomic<bool> corrected{false};
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    g_beforeFrame = [&](double t) {
        if (!pv->isPlaying()) return;
        {
            std::lock_guard<std::mutex> lock(m);
            times.push_back(t);
        }
        if (!corrected.exchange(true)) pv->correction(0, 1);
    };
    const Played p = playIO(x, 2.0, 2.6);
    EXPECT_EQ(p.stops, 1);
    ASSERT_TRUE(corrected.load());
    std::lock_guard<std::mutex> lock(m);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NE(times[i], times[i - 1]) << i;
}

// Escape while a looping playback runs stops it: the playback ends by itself, the toggles are
// off and no further frame is reported. (A loop that went on is stopped after 25 more frames.)
TEST(Playback, EscapeStopsALoopingPlayback)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    int stops = 0, frames = 0, afterEscape = -1;
    QObject::connect(pv, &VmPreviewWindow::playbackStopped, pv, [&] { ++stops; });
    QObject::connect(pv, &VmPreviewWindow::previewTimeChanged, pv, [&](double) {
        ++frames;
        if (afterEscape >= 0 && ++afterEscape == 25) pv->PRstop(true);
        if (frames != 2) return;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        esc.setAccepted(false);
        QApplication::sendEvent(pv, &esc);
        EXPECT_TRUE(esc.isAccepted());
        afterEscape = 0;
    });
    pv->trimBar()->setIO(0.4, 0.8);
    pv->button("tbb_loop")->setChecked(true);
    pv->button("tbb_playio")->setChecked(true);
    pv->tb_playio();
    ASSERT_TRUE(Windows::waitFor([&] { return stops > 0; }, 60000));
    QObject::disconnect(pv, nullptr, pv, nullptr);
    EXPECT_EQ(stops, 1);
    EXPECT_GE(afterEscape, 0);
    EXPECT_LT(afterEscape, 25);
    EXPECT_FALSE(pv->isPlaying());
    EXPECT_FALSE(pv->button("tbb_playio")->isChecked());
    EXPECT_FALSE(pv->button("tbb_play")->isChecked());
    pv->button("tbb_loop")->setChecked(false);
}

TEST(Playback, WithoutSoundThePicturePlays)
{
    qputenv("VM_SOUND", "null");
    struct Case {
        unsigned rate;
        double to;
        size_t frames;
    } cases[] = {{48000, 0.6, 3}, {96000, 1.4, 7}};
    for (const Case& k : cases) {
        Windows x("V1: A[0,8)\n", [&](TwOutputPreset& p) {
            sound(p, k.rate);
            p.Bits = 24; // no player takes it: picture only
        });
        x.settle();
        ASSERT_EQ(VmPlanSound(0.0, k.to, 25.0, XoAudioPlaybackFrames, 2, k.rate, 24).chunked, k.rate == 96000);
        const Played p = playIO(x, 0.0, k.to);
        EXPECT_EQ(p.stops, 1) << k.rate;
        EXPECT_GE(p.shown.size(), k.frames) << k.rate;
    }
}

// The clip icon thread pauses while the preview plays and goes on when playback ends.
TEST(Playback, TheIconThreadPausesWhilePlaying)
{
    qputenv("VM_SOUND", "null");
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    x.settle();
    ASSERT_FALSE(SbIconProviderStopped());
    int paused = 0, frames = 0;
    QObject::connect(x.pv.get(), &VmPreviewWindow::previewTimeChanged, x.pv.get(), [&](double) {
        ++frames;
        if (SbIconProviderStopped()) ++paused;
    });
    const Played p = playIO(x, 0.0, 0.4);
    EXPECT_EQ(p.stops, 1);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(paused, frames);
    EXPECT_FALSE(SbIconProviderStopped());
}

TEST(Playback, ScrubbingWithAltPlaysOneFrameOfSound)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("scrub.wav");
    qputenv("VM_SOUND", "null");
    qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    addTone(x);
    x.settle();
    g_mods = 0x400;
    x.tw()->setCurrentTime(1.0);
    g_mods = 0;
    // One frame of 48 kHz stereo, as the graph renders it (the conversions may round apart by one).
    const std::vector<int16_t> got = wavSamples(wav);
    const std::vector<int16_t> want = rendered(x.graph, 1.0, 1.04, 48000);
    ASSERT_EQ(got.size(), 2 * 1920u);
    ASSERT_EQ(want.size(), got.size());
    int worst = 0, loudest = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        loudest = std::max(loudest, std::abs(int(want[i])));
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_LE(worst, 1);
    // Without a frame rate there is no frame of sound to play.
    ASSERT_TRUE(QFile::remove(wav));
    // The render thread reads the frame rate: change it only while the thread is idle.
    x.settle();
    const double rate = x.pv->frameRate;
    x.pv->frameRate = 0;
    g_mods = 0x400;
    x.tw()->setCurrentTime(2.0);
    g_mods = 0;
    EXPECT_FALSE(QFile::exists(wav));
    x.settle();
    x.pv->frameRate = rate;
    qunsetenv("VM_SOUND_WAV");
}

// A scrub step plays k frames of sound, trunc(k x rate / fps) samples a channel; a shorter step
// after a longer one plays from the larger buffers it reuses, and a longer one again grows them;
// a step of no frames plays nothing.
TEST(Playback, ScrubbingPlaysItsFramesOfSoundAfterALongerStepToo)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("scrub.wav");
    qputenv("VM_SOUND", "null");
    qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    addTone(x);
    x.settle();
    const struct {
        int k;
        double t;
        size_t samples;
    } steps[] = {{2, 1.0, 3840}, {1, 2.0, 1920}, {3, 3.0, 5760}};
    for (const auto& s : steps) {
        QFile::remove(wav);
        XoAudioPosPreviewFrames = s.k;
        g_mods = 0x400;
        x.tw()->setCurrentTime(s.t);
        g_mods = 0;
        const std::vector<int16_t> got = wavSamples(wav);
        const std::vector<int16_t> want = rendered(x.graph, s.t, s.t + s.k / 25.0, 48000);
        ASSERT_EQ(got.size(), 2 * s.samples) << s.k;
        ASSERT_EQ(want.size(), got.size()) << s.k;
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        EXPECT_LE(worst, 1) << s.k;
    }
    // A step of no frames has no sound to play.
    QFile::remove(wav);
    XoAudioPosPreviewFrames = 0;
    g_mods = 0x400;
    x.tw()->setCurrentTime(4.0);
    g_mods = 0;
    EXPECT_TRUE(wavSamples(wav).empty());
    XoAudioPosPreviewFrames = 1;
    qunsetenv("VM_SOUND_WAV");
}

// ---------------------------------------------------------------- timing on an external display

struct Shown {
    int64_t ms;
    int frame;
};
std::mutex g_logLock;
std::vector<Shown> g_log;
QElapsedTimer g_wall;

int logFrame(t_XoHostInfo*, t_XoPic* pic)
{
    const auto* px = reinterpret_cast<const uint8_t*>(pic->pix32);
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log.push_back({g_wall.elapsed(), int(px[0]) | int(px[1]) << 8});
    return 1;
}

TEST(Timing, FramesFollowTheClockWithDropsAndNoBacklog)
{
    qputenv("VM_SOUND", "null");
    static TwPlugExtDisp* display = [] {
        auto* d = new TwPlugExtDisp("Test/Logging display", "TESTLOG", 1, nullptr);
        d->ShowFrame = reinterpret_cast<void*>(&logFrame);
        d->active = true;
        return d;
    }();
    (void)display;
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) { sound(p, 48000); });
    x.settle();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const int lagLimit = 10; // frames; the sanitizers slow every pass
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
    const int lagLimit = 10;
#else
    const int lagLimit = 4;
#endif
#else
    const int lagLimit = 4;
#endif
    // A render of 70 ms cannot keep 25 frames a second: frames drop, none is late by more
    // than one render.
    g_beforeFrame = [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(70)); };
    // One play judged against the wall clock; what went wrong, or nothing. A busy machine can
    // hold the thread back for longer than the lag allowed, so a play is tried up to three
    // times; a player that keeps a backlog or shows frames early fails every one.
    auto judgedPlay = [&]() -> std::string {
        {
            std::lock_guard<std::mutex> lock(g_logLock);
            g_log.clear();
        }
        g_wall.start();
        const Played p = playIO(x, 0.0, 2.0);
        std::vector<Shown> log;
        {
            std::lock_guard<std::mutex> lock(g_logLock);
            log = g_log;
        }
        std::ostringstream bad;
        if (p.stops != 1) bad << "stops " << p.stops << "; ";
        if (log.size() < 8u) return bad.str() + "only " + std::to_string(log.size()) + " frames shown";
        if (log.size() >= 50u) bad << "no frame dropped; "; // frames dropped
        // The clock starts with the first frame: frame n is due at n x 40 ms after frame 0. A
        // wake that finds the thread still busy is lost, so on a loaded machine the first shown
        // frame may be a later one.
        if (log.front().frame > 2) bad << "first frame " << log.front().frame << "; ";
        const int64_t start = log.front().ms - int64_t(log.front().frame) * 40;
        for (size_t i = 1; i < log.size(); ++i) {
            const int due = int((log[i].ms - start) * 25 / 1000);
            if (log[i].frame <= log[i - 1].frame) bad << i << ": frame " << log[i].frame << " not after the last; ";
            // The clock started during frame 0's render.
            if (log[i].frame > due + 3) bad << i << ": frame " << log[i].frame << " early, due " << due << "; ";
            if (log[i].frame < due - lagLimit) bad << i << ": frame " << log[i].frame << " late, due " << due << "; ";
        }
        return bad.str();
    };
    std::string failures;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string bad = judgedPlay();
        if (bad.empty()) return;
        failures += "play " + std::to_string(attempt + 1) + ": " + bad + "\n";
        x.settle();
    }
    ADD_FAILURE() << failures;
}

} // namespace
