// vmedit in a real X server on a project that holds an ffmpeg-made DV clip: the clip's colour
// where the track view's mapping and band heights put it, its two thumbnails against ffmpeg's
// frames at the slot times, a drag of a track's lower edge in the name column, and a Shift range
// of track names.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "editor.h"
#include "ffjudge.h"
#include "tlpixels.h"
#include "xopreflook.h"

using tlpix::at;
using tlpix::runsDown;

namespace {

const QRgb kClip = qRgb(180, 180, 200);
const QRgb kHeaderSelected = qRgb(160, 160, 180);
const QRgb kHeader = qRgb(200, 200, 200);
const QRgb kHeaderShadow = qRgb(20, 20, 20);
const QRgb kColumnGap = qRgb(130, 130, 140);

// Band heights of a track without filters, transitions or parameter panels, and the unit
// width, from the fonts the view measures with.
struct Bands {
    int main = 2 * QFontMetrics(XoNamedFont(QStringLiteral("Helvetica"), 12)).lineSpacing();
    int name = QFontMetrics(XoNamedFont(QStringLiteral("Helvetica"), 10)).lineSpacing() + 1;
    int U = std::max(6, QFontMetrics(XoPrefFont(XO_PF_CLIP_TEXT)).maxWidth() / 4);
    int height() const { return main + name; }
    // The first row of track i from the top (its 2-pixel gap above it), with extra pixels added
    // to the main bands of the tracks above.
    int top(int i, int extra = 0) const { return 2 + i * (height() + 2) + extra; }
};

struct Mapping {
    explicit Mapping(const vmx::Widget& w)
        : W(w.rect.width()), from(w.prop(QStringLiteral("timeFrom"))), to(w.prop(QStringLiteral("timeTo")))
    {
    }
    int x(double t) const { return int((t - from) * W / (to - from) + 0.4999); }
    int W;
    double from, to;
};

double psnr(const QImage& a, const std::vector<uint8_t>& bgra, int w, int h)
{
    std::vector<uint8_t> x, y;
    for (int r = 1; r < h - 1; ++r)
        for (int c = 1; c < w - 1; ++c) {
            const QRgb p = a.pixel(c, r);
            const uint8_t* q = &bgra[(size_t(r) * w + c) * 4];
            x.insert(x.end(), {uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))});
            y.insert(y.end(), {q[0], q[1], q[2]});
        }
    return vmtest::psnr8(x.data(), y.data(), x.size());
}

} // namespace

TEST(TrackViewXvfb, DvClipThumbnailsResizeAndShiftRange)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    const std::string media = (dir.path() + QStringLiteral("/clip.avi")).toStdString();
    const vmtest::CommandResult made = vmtest::run(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=3,gblur=sigma=24",
         "-f", "lavfi", "-i", "sine=frequency=50:sample_rate=48000:duration=3", "-c:v", "dvvideo", "-pix_fmt",
         "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", media},
        true);
    ASSERT_EQ(made.status, 0) << made.output;
    const QString project = dir.path() + QStringLiteral("/dv.vmpf");
    QProcess tool;
    tool.start(QStringLiteral(TL_DVPROJECT), {project, QString::fromStdString(media)});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    vmx::Editor ed({.project = project});
    ASSERT_TRUE(ed.start());
    const auto tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    const auto names = ed.waitWidget(QStringLiteral("TwTimelineNames"));
    ASSERT_TRUE(tracks && names);
    ASSERT_EQ(tracks->prop(QStringLiteral("vpos")), 0);
    const Mapping m(*tracks);
    const Bands b;
    ASSERT_LE(m.from, 0.0);
    ASSERT_GE(m.to, 3.0) << "the clip is not wholly in view";

    // V1 is the second track. Its clip spans x(0) .. x(3); the middle between the two icons is
    // the clip colour.
    const int y0 = b.top(1), yName = y0 + b.height();
    const int xS = m.x(0), xE = m.x(3.0);
    const int h = yName - 1 - (y0 + 1);
    const int iconW = 100 * h / 75;
    const int xA = xS + b.U + 1, xB = xE - b.U - 1;
    ASSERT_GT(xB - xA, 2 * iconW + 10);
    {
        const QImage shot = vmx::grab(tracks->rect, QStringLiteral("tracks"));
        EXPECT_EQ(at(shot, (xS + xE) / 2, y0 + 3), kClip);
        EXPECT_EQ(at(shot, (xS + xE) / 2, y0 + b.main / 2), kClip);
    }

    // The two thumbnails: 0 s at xA, 2.96 s ending at xB, each the cached 100 x 75 picture
    // scaled to iconW x h; judged inside their frames against ffmpeg's frames at that size.
    struct Slot {
        double t;
        int x;
    } cells[] = {{0.0, xA}, {2.96, xB - iconW + 1}};
    for (const Slot& s : cells) {
        char at[16];
        std::snprintf(at, sizeof at, "%.2f", s.t);
        const auto ref = vmtest::decodeVideo(media, "bgra", {"-ss", at},
                                             {"-frames:v", "1", "-s", QString("%1x%2").arg(iconW).arg(h).toStdString()});
        ASSERT_TRUE(ref && ref->size() == size_t(iconW) * h * 4);
        double db = 0;
        // The icon thread fills the pictures after the editor shows the project.
        const bool matched = vmx::waitUntil([&] {
            const QImage icon = vmx::grab(QRect(tracks->rect.topLeft() + QPoint(s.x, y0 + 1), QSize(iconW, h)));
            db = psnr(icon, *ref, iconW, h);
            return db > 22.0;
        });
        vmx::grab(QRect(tracks->rect.topLeft() + QPoint(s.x, y0 + 1), QSize(iconW, h)),
                  QStringLiteral("thumbnail-%1").arg(at));
        EXPECT_TRUE(matched) << "thumbnail at " << at << ": " << db << " dB";
    }

    // Dragging the gap below V1 down by 20 pixels makes its main band 20 pixels higher.
    const QPoint column = names->rect.topLeft();
    const int Wn = names->rect.width() - 1;
    const int v1Bottom = b.top(1) + b.height() - 1;
    vmx::drag(column + QPoint(10, v1Bottom + 1), column + QPoint(10, v1Bottom + 21));
    const bool resized = vmx::waitUntil([&] {
        const QImage img = vmx::grab(names->rect);
        return at(img, Wn - 25, v1Bottom + 20) == kHeaderShadow && at(img, 5, v1Bottom + 21) == kColumnGap &&
               at(img, Wn - 25, v1Bottom + 10) == kHeader;
    });
    EXPECT_TRUE(resized) << "the band's edge is not at row " << v1Bottom + 20;
    vmx::grab(names->rect, QStringLiteral("after-resize"));

    // A click on V2's name, a Shift+click on A1's: the three tracks are selected.
    const int tops[3] = {b.top(0), b.top(1), b.top(2, 20)};
    vmx::click(column + QPoint(10, tops[0] + 3));
    vmx::click(column + QPoint(10, tops[2] + 3), vmx::Left, QStringLiteral("Shift"));
    const bool ranged = vmx::waitUntil([&] {
        const QImage img = vmx::grab(names->rect);
        for (int top : tops)
            if (at(img, Wn - 25, top + 3) != kHeaderSelected) return false;
        return true;
    });
    EXPECT_TRUE(ranged) << "the Shift range is not selected";
    vmx::grab(names->rect, QStringLiteral("after-shift-click"));
    EXPECT_EQ(ed.quit(), 0);
}

namespace {

// The colour bars of the demo's DV clip (the Test Pattern's 75 % SMPTE bars after a white one),
// left to right.
const QRgb kBars[7] = {qRgb(255, 255, 255), qRgb(192, 192, 0), qRgb(0, 192, 192), qRgb(0, 192, 0),
                       qRgb(192, 0, 192),   qRgb(192, 0, 0),   qRgb(0, 0, 192)};

bool near(QRgb a, QRgb b, int tol)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// The bars an icon cell of width w shows along row y: how many of the seven sit at their
// place (the middle of each seventh).
int barsAt(const QImage& img, int x, int w, int y)
{
    int n = 0;
    for (int k = 0; k < 7; ++k)
        if (near(at(img, x + (2 * k + 1) * w / 14, y), kBars[k], 40)) ++n;
    return n;
}

} // namespace

// The demo as a newcomer opens it: after today's Solid Color clips and Mix, the DV clip the demo
// tool wrote (colour bars, a 440 Hz tone at half scale) placed as a drag from the bin places it:
// on V1 [4, 6) its two icon cells show the bars, on A1 [4, 6) its sound a waveform of two bands
// (the sine before it has none). A click on the picture selects its sound with it.
TEST(TrackViewXvfb, TheDemoShowsThumbnailsAWaveformAndLinkedClips)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path(), vmx::Editor::Demo::Media);
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.project = demo});
    ASSERT_TRUE(ed.start());
    const auto tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->prop(QStringLiteral("vpos")), 0);
    const Mapping m(*tracks);
    const Bands b;
    ASSERT_LE(m.from, 0.0);
    ASSERT_GE(m.to, 6.0) << "the demo is not wholly in view";

    // V1 is the upper track, A1 the lower; a clip's body lies between its edge handles.
    const int y0 = b.top(0), h = b.top(0) + b.height() - 1 - (y0 + 1);
    const int iconW = 100 * h / 75;
    const int xA = m.x(4.0) + b.U + 1, xB = m.x(6.0) - b.U - 1;
    ASSERT_GT(xB - xA, 2 * iconW + 10);
    const int row = y0 + 1 + h / 4; // the bars' rows (the upper two thirds of the picture)
    QImage shot;
    const bool icons = vmx::waitUntil([&] {
        shot = vmx::grab(tracks->rect);
        return barsAt(shot, xA, iconW, row) == 7 && barsAt(shot, xB - iconW + 1, iconW, row) == 7;
    });
    vmx::grab(tracks->rect, QStringLiteral("demo-tracks"));
    EXPECT_TRUE(icons) << "bars in the icon cells: " << barsAt(shot, xA, iconW, row) << " and "
                       << barsAt(shot, xB - iconW + 1, iconW, row) << " of 7";

    // The waveform: the clip colour inverted, one band a channel, each bar about half the band
    // (the tone's half scale), read beside the clip's title.
    const QRgb clip = XoPrefColor(XO_PC_CLIP).rgb() | 0xFF000000u;
    const QRgb wave = qRgb(255 - qRed(clip), 255 - qGreen(clip), 255 - qBlue(clip));
    // A1's body (below V1 and its transition band): the lowest run of the clip colour down a
    // column of the sine, where no title is written.
    shot = vmx::grab(tracks->rect);
    const auto runs = runsDown(shot, m.x(0.5), clip);
    ASSERT_FALSE(runs.empty());
    const int a0 = runs.back().first, a1 = runs.back().second;
    ASSERT_GT(a0, y0 + b.main);
    std::vector<std::pair<int, int>> bands;
    const bool waved = vmx::waitUntil([&] {
        shot = vmx::grab(tracks->rect);
        bands = runsDown(shot, m.x(4.3), wave, a0, a1);
        return bands.size() == 2;
    });
    ASSERT_TRUE(waved) << bands.size() << " waveform bands down the sound clip";
    const int hb = (a1 - a0 + 1) / 2;
    for (const auto& [top, bottom] : bands) {
        EXPECT_GE(bottom - top + 1, hb * 3 / 10) << "a band " << bottom - top + 1 << " of " << hb << " rows";
        EXPECT_LE(bottom - top + 1, hb * 7 / 10) << "a band " << bottom - top + 1 << " of " << hb << " rows";
    }
    EXPECT_TRUE(runsDown(shot, m.x(2.0), wave, a0, a1).empty()) << "the sine shows a waveform";

    // A click on the picture's body selects it and its sound.
    const QRgb selected = XoPrefColor(XO_PC_CLIP_SELECTED).rgb() | 0xFF000000u;
    vmx::click(tracks->rect.topLeft() + QPoint(m.x(5.0), y0 + b.main / 2 + 8));
    const bool both = vmx::waitUntil([&] {
        shot = vmx::grab(tracks->rect);
        return at(shot, m.x(5.0), y0 + 3) == selected && at(shot, m.x(4.5), a0 + 1) == selected;
    });
    vmx::grab(tracks->rect, QStringLiteral("demo-selected"));
    EXPECT_TRUE(both) << "the click did not select the picture and its sound";
    EXPECT_EQ(ed.quit(), 0);
}
