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
#include "xopreflook.h"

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

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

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
