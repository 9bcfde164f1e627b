// vmedit in a real X server on the demo project: the time ruler and the segment bar in the
// preference colours, the ruler's labels where its formulas place them for the segment and width
// it shows, and both following a change applied through Edit > Preferences... as a user makes it
// (Windows > Timeline > Scale: two colours in the colour chooser, the font in the font dialog,
// Apply), ruler font included.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "editor.h"
#include "prefsdrive.h"
#include "rulerjudge.h"
#include "xopreflook.h"

namespace {

using namespace rulerjudge;

constexpr QRgb kSegment = qRgb(240, 200, 0);

// The ruler on the screen judged against its formulas: background, label ticks and label text.
// The widget's font is the scale font of the preferences, looked up here the same way.
void judgeRuler(const QImage& img, const vmx::Widget& scale, const QFont& font, QRgb back, const char* when)
{
    SCOPED_TRACE(when);
    const int W = scale.rect.width(), H = scale.rect.height();
    const QFontMetrics fm(font);
    ASSERT_EQ(H, fm.height() + 6) << "the ruler's font is not the scale font";
    bool frames = false;
    const std::vector<Label> labels =
        smpteLabels(W, scale.prop(QStringLiteral("segFrom")), scale.prop(QStringLiteral("segTo")), 25,
                    fm.horizontalAdvance(QLatin1Char('0')), &frames);
    ASSERT_GE(labels.size(), 3u);
    int judged = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        const Label& l = labels[i];
        const int textW = fm.horizontalAdvance(QString::fromStdString(l.text));
        if (l.x < 1 || l.x + 2 + textW >= W - 1) continue; // on the outline or clipped
        SCOPED_TRACE(l.text);
        ++judged;
        const bool whole = std::fabs(l.t - std::round(l.t)) < 1e-6;
        for (int y = (frames && whole) ? H - 4 : H - 3; y < H; ++y)
            EXPECT_EQ(img.pixel(l.x, y), qRgb(0, 0, 0)) << "tick row " << y;
        const int ink = firstDarkColumn(img, l.x + 1, l.x + 2 + textW, 1, H - 4);
        EXPECT_GE(ink, l.x + 2);
        EXPECT_LE(ink, l.x + 3 + std::max(0, fm.leftBearing(QLatin1Char('0'))));
        EXPECT_LT(darkest(img, l.x + 2, l.x + 2 + textW, 1, H - 4), 40);
        const int gapEnd = i + 1 < labels.size() ? labels[i + 1].x : W - 2;
        for (int x = l.x + 4 + textW; x < gapEnd - 1; x += 3) ASSERT_EQ(img.pixel(x, 3), back) << "x " << x;
    }
    EXPECT_GE(judged, 2);
}

// The segment bar's middle row: the background right of the segment, and the end handle's
// outline (6 columns, the line colour) closing the yellow run.
void judgeBar(const QImage& img, QRgb back, QRgb line, const char* when)
{
    SCOPED_TRACE(when);
    const int mid = img.height() / 2;
    const std::vector<int> yellow = vmx::columnsOf(img, kSegment, 0, mid);
    ASSERT_FALSE(yellow.empty());
    const int xe = yellow.back() + 2; // the segment's end column; its last column is outline
    ASSERT_LT(xe, img.width() - 2) << "the segment reaches the bar's end";
    EXPECT_EQ(img.pixel(xe - 1, mid), line);
    EXPECT_EQ(img.pixel(xe - 6, mid), line);
    EXPECT_EQ(img.pixel(xe - 4, mid), kSegment);
    EXPECT_EQ(img.pixel(xe - 3, 0), line);
    EXPECT_EQ(img.pixel(xe, mid), back);
    EXPECT_EQ(img.pixel(img.width() - 2, mid), back);
}

TEST(VmeditXvfbLook, RulerAndSegmentBarTakeThePreferenceColours)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.project = demo});
    ASSERT_TRUE(ed.start());
    auto ready = [](const vmx::Widget& w) {
        return w.prop(QStringLiteral("segTo")) > w.prop(QStringLiteral("segFrom")) && w.rect.width() > 400;
    };
    std::optional<vmx::Widget> scale = ed.waitWidget(QStringLiteral("XoTimeScale"), ready);
    const std::optional<vmx::Widget> bar = ed.waitWidget(QStringLiteral("XoTimeSegWindow"));
    ASSERT_TRUE(scale && bar);
    ASSERT_DOUBLE_EQ(scale->prop(QStringLiteral("timesnap")), 25); // the demo's frame rate

    // The built-in look: (132, 132, 140) behind the labels and the bar, black lines.
    const QRgb grey = qRgb(132, 132, 140);
    QImage shot;
    ASSERT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab();
        return shot.pixel(scale->rect.right() - 3, scale->rect.top() + 3) == grey;
    })) << "the ruler is not in the scale colour";
    vmx::keepOnFailure(shot, QStringLiteral("built-in"));
    judgeRuler(shot.copy(scale->rect), *scale, XoNamedFont(QStringLiteral("Helvetica"), 10), grey, "built-in");
    judgeBar(shot.copy(bar->rect), grey, qRgb(0, 0, 0), "built-in");

    // Edit > Preferences..., by the mouse: Windows > Timeline > Scale, its text colour (the
    // ruler's ground), line colour and font; Apply, then OK. The look follows.
    ASSERT_TRUE(prefsdrive::open(ed));
    const QStringList scaleRows{QStringLiteral("Windows"), QStringLiteral("Timeline"), QStringLiteral("Scale")};
    ASSERT_TRUE(prefsdrive::setColour(ed, scaleRows + QStringList{QStringLiteral("Text Color")}, 200, 180, 40));
    ASSERT_TRUE(prefsdrive::setColour(ed, scaleRows + QStringList{QStringLiteral("Line Color")}, 0, 0, 255));
    ASSERT_TRUE(prefsdrive::setFont(ed, scaleRows + QStringList{QStringLiteral("Text Font")},
                                    QStringLiteral("DejaVu Sans"), 13));
    vmx::grab(QRect(), QStringLiteral("preferences"));
    ASSERT_TRUE(prefsdrive::press(ed, QStringLiteral("buttonApply")));
    ASSERT_TRUE(prefsdrive::press(ed, QStringLiteral("buttonOk")));
    ASSERT_TRUE(prefsdrive::closed(ed));

    const QRgb gold = qRgb(200, 180, 40);
    const QFont font13 = XoNamedFont(QStringLiteral("DejaVu Sans"), 13);
    scale = ed.waitWidget(QStringLiteral("XoTimeScale"), [&](const vmx::Widget& w) {
        return ready(w) && w.rect.height() == QFontMetrics(font13).height() + 6;
    });
    ASSERT_TRUE(scale) << "the ruler did not take the new font";
    const std::optional<vmx::Widget> bar2 = ed.waitWidget(QStringLiteral("XoTimeSegWindow"));
    ASSERT_TRUE(bar2);
    ASSERT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab();
        return shot.pixel(scale->rect.right() - 3, scale->rect.top() + 3) == gold &&
               shot.pixel(bar2->rect.right() - 2, bar2->rect.center().y()) == gold;
    })) << "the new colour did not arrive";
    vmx::keepOnFailure(shot, QStringLiteral("applied"));
    judgeRuler(shot.copy(scale->rect), *scale, font13, gold, "applied");
    judgeBar(shot.copy(bar2->rect), gold, qRgb(0, 0, 255), "applied");

    EXPECT_EQ(ed.quit(), 0);
}

} // namespace
