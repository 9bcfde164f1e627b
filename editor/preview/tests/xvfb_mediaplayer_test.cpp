// The media player in a real X server: a click on its seek bar shows the frame of that time
// (judged against ffmpeg's decode), I and O paint the segment between the computed columns,
// Space plays the sound (judged by sox); in vmedit the Windows menu's key shows and hides it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "editor.h"
#include "trim_util.h"
#include "twimagearea.h"
#include "twmediaplayer.h"
#include "xotrimbar.h"
#include "xvfb.h"

using namespace ttest;

namespace {

// Drives the media player through real X events and judges it by what reaches the screen and the
// WAV file. The fixture test builds the player inside the test process: SetUp writes a 3 s tone
// clip and creates the single player, the test loads the clip, and clicks and keys then go to
// screen positions computed from the seek bar's own range and scale. Those positions hold only
// once the window is shown, and each step starts from the cursor the previous one left. The last
// test instead starts vmedit on a demo project and watches its widget list.
struct PlayerWindow : ::testing::Test {
    QTemporaryDir dir;
    std::string file;
    bool fields = false;
    QString wav;
    void SetUp() override
    {
        // A skip or a failed assertion here still runs TearDown, which is then reached before any
        // player was created.
        if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg missing";
        wav = dir.filePath("played.wav");
        qputenv("VM_SOUND", "null");
        qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
        tltest::loadPlugins();
        file = dir.filePath("clip.avi").toStdString();
        ASSERT_TRUE(makeToneDv(file, 3.0, true));
        TwMediaPlayer::oneCreate(nullptr, &fields);
    }
    void TearDown() override
    {
        TwMediaPlayer::oneDelete();
        // The path lies in this fixture's temporary directory, so the variable must not outlive
        // the test. VM_SOUND stays set.
        qunsetenv("VM_SOUND_WAV");
    }
    TwTrimCtrl* trim() { return TwMediaPlayer::one()->trimCtrl(); }
    XoSeekBar* seek() { return trim()->trimBar()->seekBar(); }
    QRect onScreen(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
    // The screen column of the seek bar where time t lies (inside t's frame).
    int columnOf(double t)
    {
        // The scale starts 10 pixels inside the bar. Half a frame is added so that rounding to a
        // whole column cannot slip into the frame before. With a range of 0 to 3, timebase 25 and
        // a scale of 690, t = 1.0 becomes 1.02, giving 235 and so column 245 of the bar.
        const XoSeekBar* s = seek();
        const double len = s->rangeEnd - s->rangeStart;
        return onScreen(seek()).x() + 10 +
               int(std::lround((t + 0.5 / s->timebase - s->rangeStart) * s->scaleLength() / len));
    }
};

} // namespace

TEST_F(PlayerWindow, ClickKeysAndPlayback)
{
    TwMediaPlayer* p = TwMediaPlayer::one();
    t_TwMedia m;
    TwMediaInit(&m);
    TwMediaGetSet(&m, 0, 1, "fullfname", const_cast<char*>(file.c_str()), nullptr, nullptr);
    p->setMedia(nullptr, &m);
    ASSERT_TRUE(trim()->isOpen());
    ASSERT_TRUE(vmx::show(p, QRect(100, 80, 760, 700)));
    ASSERT_TRUE(vmx::waitUntil([&] { return trim()->imageArea() && trim()->imageArea()->isVisible(); }));
    const QRect seekRect = onScreen(seek());

    // A click on the seek bar at the column of 1.0 s shows frame 25.
    vmx::click(QPoint(columnOf(1.0), seekRect.center().y()));
    ASSERT_TRUE(vmx::waitUntil([&] { return std::fabs(trim()->position() - 1.0) < 1e-6; }))
        << "position " << trim()->position();
    settle();
    const QRect area = onScreen(trim()->imageArea());
    const std::vector<uint8_t> ref = ffmpegFrame(file, 25, area.width(), area.height());
    const std::vector<uint8_t> next = ffmpegFrame(file, 26, area.width(), area.height());
    // Four bytes per pixel; the comparison below reads that many from the reference.
    ASSERT_EQ(ref.size(), size_t(area.width()) * area.height() * 4);
    QImage shot;
    double same = 0;
    EXPECT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab(area, QStringLiteral("frame25")).convertToFormat(QImage::Format_RGB32);
        std::vector<uint8_t> got(ref.size());
        // Copied row by row, so the buffer is packed whatever the image's line stride.
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(&got[size_t(y) * area.width() * 4], shot.constScanLine(y), size_t(area.width()) * 4);
        same = psnrBgr(got.data(), ref.data(), size_t(area.width()) * area.height());
        // Likeness to frame 25 alone would not rule out a neighbour, so the picture must also
        // differ clearly from frame 26.
        return same > 28 && psnrBgr(got.data(), next.data(), size_t(area.width()) * area.height()) < 20;
    })) << same
        << " dB against ffmpeg's frame 25";

    // I at 1.0 s, O at 2.0 s: the segment from IN to one frame past the cursor.
    vmx::key(QStringLiteral("I"));
    ASSERT_TRUE(vmx::waitUntil([&] { return std::fabs(trim()->markIn() - 1.0) < 1e-6; }));
    vmx::click(QPoint(columnOf(2.0), seekRect.center().y()));
    ASSERT_TRUE(vmx::waitUntil([&] { return std::fabs(trim()->position() - 2.0) < 1e-6; }));
    vmx::key(QStringLiteral("O"));
    // OUT is the end of the cursor's frame: 2.0 + 1/25.
    ASSERT_TRUE(vmx::waitUntil([&] { return std::fabs(trim()->markOut() - 2.04) < 1e-6; }));
    const XoSeekBar* s = seek();
    const int L = s->scaleLength();
    const double len = s->rangeEnd - s->rangeStart;
    // Relative to the bar, not the screen, and cut down instead of rounded. With a range of 0 to 3
    // and L = 690, xIn is 240 and xOut is 479, so the last painted column may be 477 or 478.
    const int xIn = 10 + int((1.0 - s->rangeStart) * L / len), xOut = 10 + int((2.04 - s->rangeStart) * L / len);
    const int row = (s->height() - 4) / 3;
    std::vector<int> cols;
    EXPECT_TRUE(vmx::waitUntil([&] {
        const QImage bar = vmx::grab(seekRect, QStringLiteral("segment"));
        cols = vmx::columnsOf(bar, qRgb(164, 164, 148), 0, row);
        // The empty test must come first, as front and back need an element. The segment takes
        // 1.04 of the 3 s, which leaves about 65% of the scale for the second colour.
        return !cols.empty() && cols.front() == xIn && cols.back() >= xOut - 2 && cols.back() <= xOut - 1 &&
               vmx::columnsOf(bar, qRgb(128, 128, 136), 0, row).size() > size_t(L / 2);
    })) << (cols.empty() ? -1 : cols.front())
        << ".." << (cols.empty() ? -1 : cols.back()) << " for " << xIn << ".." << xOut;

    // Space plays from 2.0 s to the end with the file's tone.
    if (!haveSox()) GTEST_SKIP() << "sox missing";
    vmx::key(QStringLiteral("Space"));
    // The play mode alone could read 0 before playback begins; a file longer than its 44-byte
    // header shows that sound was written.
    ASSERT_TRUE(vmx::waitUntil([&] { return trim()->playMode() == 0 && QFile(wav).size() > 44; }, 15000));
    const SoxStat st = soxStat(wav.toStdString());
    ASSERT_TRUE(st.ok);
    EXPECT_NEAR(st.frequency, 1000, 20);
    EXPECT_NEAR(st.rms, 0.354, 0.01);
    EXPECT_GE(st.length, 1.0 - 1e-6);
    // From 2.0 s to the clip's end is 1 s; the device may get up to one minimum sound buffer more.
    EXPECT_LE(st.length, 1.0 + TwTrimCtrl::MINSNDBUF + 1e-6);
}

TEST(MediaPlayerXvfb, TheWindowsKeyShowsAndHidesThePlayer)
{
    QTemporaryDir dir;
    vmx::Editor ed({.project = vmx::Editor::makeDemo(dir.path()), .environment = {QStringLiteral("VM_SOUND=null")}});
    ASSERT_TRUE(ed.start());
    auto shownPlayer = [&] {
        // Looks once without waiting, so a caller expecting a change must poll it.
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QLatin1String("TwMediaPlayer")) return true;
        return false;
    };
    EXPECT_FALSE(shownPlayer());
    // The frames up at the start: the hidden player's is not among them.
    QList<QRect> frames;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QLatin1String("XoWinArrangerChild")) frames << w.rect;
    vmx::key(QStringLiteral("Ctrl+Shift+R"));
    const auto player = ed.waitWidget(QStringLiteral("TwMediaPlayer"));
    ASSERT_TRUE(player) << ed.log().toStdString();
    // Other windows have frames of this class too, so the player's is found by enclosing its
    // rectangle.
    const auto frame = ed.waitWidget(QStringLiteral("XoWinArrangerChild"),
                                     [&](const vmx::Widget& w) { return w.rect.contains(player->rect); });
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frames.contains(frame->rect)) << "an empty frame stood in the player's place";
    EXPECT_EQ(player->props.value(QStringLiteral("caption")).toString(), QStringLiteral("Media Player"));
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("TwTrimCtrl")));
    vmx::key(QStringLiteral("Ctrl+Shift+R"));
    EXPECT_TRUE(vmx::waitUntil([&] { return !shownPlayer(); }));
    EXPECT_TRUE(ed.log().contains(QStringLiteral("MediaPlayer initialized")));
    EXPECT_EQ(ed.quit(), 0);
}
