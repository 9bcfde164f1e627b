// The level picks against numpy's peaks of the same samples, the corner cases of the scale, and
// the meter widget's bars, segments, peak hold and sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "ffjudge.h"
#include "twaudioone.h"
#include "twvolumeindicator.h"

namespace {

struct Chunk {
    TwAudioOne* a;
    Chunk(double from, double to, unsigned rate, unsigned ch, unsigned bits)
        : a(TwAudioOneCreate(from, to, 102, rate, ch, bits))
    {
    }
    ~Chunk() { TwAudioOneDelete(a); }
    int16_t* s16() { return reinterpret_cast<int16_t*>(a->buffer); }
};

template <class T>
void writeRaw(const std::string& path, const T* data, size_t n)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(n * sizeof(T)));
}

TEST(Picks, MatchNumpyPeaks)
{
    // 0.4 s of 48 kHz stereo starting 2 s after the origin: picks 50 to 59, entries 100 to 119.
    Chunk c(2.0, 2.4, 48000, 2, 16);
    ASSERT_NE(c.a, nullptr);
    ASSERT_EQ(c.a->samples, 19200u);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-9000, 9000);
    for (uint32_t i = 0; i < c.a->samples; ++i) {
        c.s16()[2 * i] = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * i / 48000.0))); // -6.02 dBFS
        c.s16()[2 * i + 1] = int16_t(i >= 9600 && i < 11520 ? 0 : noise(rng));                      // one silent pick
    }
    const int count = 25 * 2 * 4; // a 4-second playback
    std::vector<float> levels(count, -50.0f);
    set_volume_samples(levels.data(), count, c.a, 0.0);
    for (int i = 0; i < count; ++i)
        if (i < 100 || i >= 120) EXPECT_EQ(levels[size_t(i)], -50.0f) << i;
    EXPECT_NEAR(levels[100], -6.02, 0.01);
    EXPECT_EQ(levels[111], -FLT_MAX); // the silent pick of the right channel

    QTemporaryDir dir;
    const std::string s = dir.filePath("s.raw").toStdString(), l = dir.filePath("l.f32").toStdString();
    writeRaw(s, c.s16(), size_t(c.a->samples) * 2);
    writeRaw(l, levels.data(), levels.size());
    auto r = vmtest::run({"/usr/bin/python3", VM_SOURCE_DIR "/meter_judge.py", s, l, "2", "48000", "16", "2.0", "0",
                          std::to_string(count)},
                         true);
    if (r.status == 77) {
        if (vmtest::judgeRequired()) FAIL() << "numpy missing; CI runs need every judge";
        GTEST_SKIP() << "numpy missing";
    }
    EXPECT_EQ(r.output, "ok\n");
}

TEST(Picks, CornersOfTheScale)
{
    struct Row {
        const char* name;
        unsigned bits;
        int value; // every sample
        float level;
    } rows[] = {
        {"8-bit centre", 8, 128, -48.1308f}, // peak 1/127.5
        {"16-bit zeros", 16, 0, -FLT_MAX},
        {"16-bit -32768", 16, -32768, 0.0f},
        {"16-bit 16384", 16, 16384, -6.0206f},
    };
    for (const Row& r : rows) {
        Chunk c(0.0, 0.04, 44100, 1, r.bits);
        for (uint32_t i = 0; i < c.a->samples; ++i) {
            if (r.bits == 8)
                c.a->buffer[i] = uint8_t(r.value);
            else
                c.s16()[i] = int16_t(r.value);
        }
        float levels[4] = {-50, -50, -50, -50};
        set_volume_samples(levels, 4, c.a, 0.0);
        if (r.level == -FLT_MAX)
            EXPECT_EQ(levels[0], -FLT_MAX) << r.name;
        else
            EXPECT_NEAR(levels[0], r.level, 1e-3) << r.name;
    }
    // A pick stops before the array's last slot; other sample widths and chunks before the
    // origin write nothing.
    Chunk c(0.0, 0.2, 1000, 2, 16);
    std::fill(c.s16(), c.s16() + 400, int16_t(0));
    float levels[10];
    std::fill(levels, levels + 10, -50.0f);
    set_volume_samples(levels, 10, c.a, 0.0);
    EXPECT_EQ(levels[6], -FLT_MAX);
    EXPECT_EQ(levels[8], -50.0f);
    EXPECT_EQ(levels[9], -50.0f);
    std::fill(levels, levels + 10, -50.0f);
    set_volume_samples(levels, 10, c.a, 1.0);
    EXPECT_EQ(levels[0], -50.0f);
    Chunk f(0.0, 0.2, 1000, 2, 24);
    set_volume_samples(levels, 10, f.a, 0.0);
    EXPECT_EQ(levels[0], -50.0f);
}

TEST(Picks, AChunkStartJustBelowAPickBoundaryCountsFromIt)
{
    // A chunk that starts 1e-6 s before the second pick (0.04 s at 25 picks a second) fills that
    // pick: 0.0001 s of tolerance before the position is cut to a whole pick.
    Chunk c(0.04 - 1e-6, 0.08, 1000, 1, 16);
    std::fill(c.s16(), c.s16() + c.a->samples, int16_t(16384));
    float levels[4] = {-50, -50, -50, -50};
    set_volume_samples(levels, 4, c.a, 0.0);
    EXPECT_EQ(levels[0], -50.0f);
    EXPECT_NEAR(levels[1], -6.0206f, 1e-3);
}

struct Meter : ::testing::Test {
    qint64 now = 0;
    std::unique_ptr<TwVolumeIndicator> m;
    void SetUp() override
    {
        m = std::make_unique<TwVolumeIndicator>(2, nullptr);
        m->setClock([this] { return now; });
        m->show();
        QApplication::processEvents();
    }
    void set(float l, float r)
    {
        const float v[2] = {l, r};
        m->setLevels(v);
    }
    QRgb px(int x, int y) const { return m->picture().pixel(x, y) & 0xffffff; }
};

TEST_F(Meter, DefaultGeometryAndBars)
{
    EXPECT_EQ(m->width(), 168);
    EXPECT_EQ(m->height(), 25);
    const QRgb black = 0x000000, frame = 0x585858, green = 0x00c800, yellow = 0xc8c800, red = 0xdc5000;
    set(-20.0f, 0.0f);
    EXPECT_EQ(m->shownLength(0), 80);
    EXPECT_EQ(m->shownLength(1), 134);
    // Row 0 (y 1..11): lit from column 18 to 97, segment gaps at 43, 69 and 95 keep the frame.
    EXPECT_EQ(px(18, 1), green);
    EXPECT_EQ(px(42, 5), green);
    EXPECT_EQ(px(43, 5), frame);
    EXPECT_EQ(px(97, 11), green);
    EXPECT_EQ(px(98, 5), black);
    EXPECT_EQ(px(97, 12), frame); // the row gap
    // Row 1 (y 13..23) at 0 dB: green to column 98, yellow from 99, red from 140 to the last
    // segment's end at 146.
    EXPECT_EQ(px(98, 13), green);
    EXPECT_EQ(px(99, 13), yellow);
    EXPECT_EQ(px(139, 23), yellow);
    EXPECT_EQ(px(140, 23), red);
    EXPECT_EQ(px(146, 20), red);
    EXPECT_EQ(px(147, 20), frame);
    set(-60.0f, 5.0f); // held to -50 and 0
    EXPECT_EQ(m->level(0), -50.0f);
    EXPECT_EQ(m->level(1), 0.0f);
    EXPECT_EQ(m->barLength(-50.0f), 0);
}

TEST_F(Meter, ConstructionNamesAndSizesTheWidget)
{
    EXPECT_EQ(m->objectName(), QStringLiteral("TwVolumeIndicator"));
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Volume"));
    EXPECT_EQ(m->minimumSize(), QSize(168, 25));
    EXPECT_EQ(m->maximumSize(), QSize(168, 25));
    EXPECT_EQ(m->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(m->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST_F(Meter, HoldsAFallingPeakTwoSecondsAndPrintsIt)
{
    set(-3.7f, -0.2f);
    now = 1000;
    set(-30.0f, -30.0f); // inside the first 2 s every hold counts as running: no peak taken
    EXPECT_EQ(m->holdLength(0), 0);
    EXPECT_TRUE(m->heldText(0).isEmpty());
    set(-3.7f, -0.2f);
    now = 2500;
    set(-30.0f, -30.0f);
    EXPECT_EQ(m->holdLength(0), m->barLength(-3.7f));
    EXPECT_EQ(m->heldText(0), "-3");
    EXPECT_EQ(m->heldText(1), "0");
    // The marker's last two columns stay lit.
    const int h = m->holdLength(0);
    EXPECT_NE(m->picture().pixel(18 + h - 1, 5) & 0xffffff, 0u);
    EXPECT_EQ(m->picture().pixel(18 + h - 3, 5) & 0xffffff, 0u);
    // 2 s later the marker goes.
    now = 4600;
    set(-30.0f, -30.0f);
    EXPECT_EQ(m->holdLength(0), 0);
    // Its two columns are dark again, the bar left of them untouched.
    EXPECT_EQ(px(16 + h, 5), 0u);
    EXPECT_EQ(px(17 + h, 5), 0u);
    EXPECT_EQ(px(18 + m->barLength(-30.0f) - 1, 5), 0x00c800u);
}

// A fall to the bottom of the scale takes the hold but prints no peak: the number box keeps
// the frame colour. Just above the bottom the peak is printed.
TEST_F(Meter, AFallToTheScalesBottomPrintsNoPeak)
{
    const struct {
        float to;
        const char* text;
    } cases[] = {{-60.0f, ""}, {-50.0f, ""}, {-49.5f, "-3"}};
    for (const auto& c : cases) {
        m = std::make_unique<TwVolumeIndicator>(2, nullptr);
        m->setClock([this] { return now; });
        m->show();
        QApplication::processEvents();
        now = 2500;
        set(-3.7f, -3.7f);
        set(c.to, -3.7f);
        EXPECT_EQ(m->holdLength(0), m->barLength(-3.7f)) << c.to;
        EXPECT_EQ(m->heldText(0), QString(c.text)) << c.to;
        if (!*c.text) {
            QStringList wrong;
            for (int y = 0; y < 12; ++y)
                for (int x = 152; x < 168; ++x)
                    if (px(x, y) != 0x585858u) wrong << QStringLiteral("%1,%2").arg(x).arg(y);
            EXPECT_TRUE(wrong.isEmpty()) << c.to << " " << wrong.join(' ').toStdString();
        }
        now = 0;
    }
}

// The channel labels in the left column: "M" over the whole height for one channel, "L" and
// "R" in the halves for two, "C1", "C2", ... in equal bands for more, in a bold font of
// (H - 2) / max(channels, 2) pixels, centred.
TEST_F(Meter, ChannelLabelsInTheLeftColumn)
{
    struct Case {
        int channels;
        QStringList labels;
    } cases[] = {{1, {"M"}}, {2, {"L", "R"}}, {3, {"C1", "C2", "C3"}}, {4, {"C1", "C2", "C3", "C4"}}};
    for (const Case& k : cases) {
        m->setChannels(k.channels);
        m->repaint();
        QApplication::processEvents();
        const QImage& got = m->picture();
        const int H = m->height();
        ASSERT_EQ(got.height(), H);
        QImage want(16, H, QImage::Format_RGB32);
        want.fill(m->palette().color(QPalette::Window));
        {
            QPainter p(&want);
            QFont f = m->font();
            f.setPixelSize(std::max(1, (H - 2) / std::max(k.channels, 2)));
            f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(m->palette().color(QPalette::WindowText));
            const int n = int(k.labels.size());
            for (int c = 0; c < n; ++c) {
                const QRect box = n == 1   ? QRect(QPoint(0, 0), QPoint(15, H - 1))
                                  : n == 2 ? QRect(QPoint(0, c * (H / 2)), QPoint(15, (c + 1) * (H / 2) - 1))
                                           : QRect(QPoint(0, H * c / n), QPoint(15, H * c / n + H / n - 1));
                p.drawText(box, Qt::AlignCenter, k.labels[c]);
            }
        }
        int ink = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 16; ++x) {
                ink += want.pixel(x, y) != want.pixel(0, 0);
                ASSERT_EQ(got.pixel(x, y) & 0xffffff, want.pixel(x, y) & 0xffffff)
                    << k.channels << " channels at " << x << "," << y;
            }
        EXPECT_GT(ink, 4 * k.channels) << k.channels;
    }
}

TEST_F(Meter, ChannelCountsAndHeights)
{
    struct Row {
        int asked, channels, height, fontPixels;
    } rows[] = {{0, 1, 25, 11}, {1, 1, 25, 11}, {2, 2, 25, 11}, {3, 3, 37, 11}, {4, 4, 49, 11}, {9, 6, 73, 11}};
    for (const Row& r : rows) {
        m->setChannels(r.asked);
        EXPECT_EQ(m->channels(), r.channels) << r.asked;
        EXPECT_EQ(m->height(), r.height) << r.asked;
        // The widget font: (H - 2) / max(channels, 2) pixels.
        EXPECT_EQ(m->font().pixelSize(), r.fontPixels) << r.asked;
    }
    // One channel: the bar shows in the middle half, rows 6 to 17.
    m->setChannels(1);
    QApplication::processEvents();
    const float v = 0.0f;
    m->setLevels(&v);
    EXPECT_EQ(m->picture().pixel(30, 5) & 0xffffff, 0x585858u);
    EXPECT_EQ(m->picture().pixel(30, 6) & 0xffffff, 0x00c800u);
    EXPECT_EQ(m->picture().pixel(30, 17) & 0xffffff, 0x00c800u);
    EXPECT_EQ(m->picture().pixel(30, 18) & 0xffffff, 0x585858u);
}

} // namespace

TEST_F(Meter, AHoldRunsForTwoSecondsIncludedAndPrintsItsPeakRounded)
{
    // A hold taken at 2500 ms still runs at exactly 4500 ms: a fall then only erases the bar.
    now = 2500;
    set(-3.4f, -3.4f);
    set(-30.0f, -30.0f);
    const int held = m->barLength(-3.4f);
    ASSERT_EQ(m->holdLength(0), held);
    EXPECT_EQ(m->heldText(0), "-2"); // -3.4 + 0.5, its fraction dropped toward zero
    now = 4500;
    set(-35.0f, -35.0f);
    EXPECT_EQ(m->holdLength(0), held);
    now = 4501;
    set(-40.0f, -40.0f);
    EXPECT_EQ(m->holdLength(0), m->barLength(-35.0f)); // expired: the new hold is the shown bar
}
