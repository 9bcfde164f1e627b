// "Show in MediaPlayer" from a media leaf's context menu in vmedit in a real X server: the media
// player comes up with the leaf's file open, its length on the trim control and its red picture
// on the screen.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include "editor.h"
#include "ffjudge.h"

namespace {

QStringList rowTexts(const vmx::Widget& w)
{
    QStringList out;
    for (const QJsonValue& v : w.props.value(QStringLiteral("rows")).toArray()) out << v.toObject()["text"].toString();
    return out;
}

QPoint rowCentre(const vmx::Widget& w, const QString& text)
{
    for (const QJsonValue& v : w.props.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o["text"].toString() == text)
            return QRect(w.rect.x() + o["x"].toInt(), w.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt())
                .center();
    }
    return {};
}

// The share of an image's pixels that are near pure red.
double redShare(const QImage& img)
{
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    return img.isNull() ? 0 : double(red) / (img.width() * img.height());
}

} // namespace

TEST(BinPlayerXvfb, ShowInMediaPlayerOpensTheLeafsMedia)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString clip = dir.path() + "/binplay.avi";
    {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=720x576:r=25:d=2",
                 "-c:v", "dvvideo", "-pix_fmt", "yuv420p", clip});
        p.waitForFinished(60000);
        ASSERT_EQ(p.exitCode(), 0);
    }
    vmx::Editor ed({.project = demo, .files = {clip}, .environment = {QStringLiteral("VM_SOUND=null")}});
    ASSERT_TRUE(ed.start());

    // Add Media into the Browser's folder Media, shown as a list.
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    ASSERT_TRUE(add) << "the browser did not show";
    vmx::click(add->rect.center());
    const auto tree =
        ed.waitWidget(QStringLiteral("XoCBTree"), [](const vmx::Widget& w) { return rowTexts(w).contains("Media"); });
    ASSERT_TRUE(tree) << "no folder Media";
    vmx::doubleClick(rowCentre(*tree, "Media"));
    const auto lb = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonLB"));
    ASSERT_TRUE(lb);
    vmx::click(lb->rect.center());
    const auto pile = ed.waitWidget(QStringLiteral("XoCBPile"),
                                    [](const vmx::Widget& w) { return rowTexts(w) == QStringList{"binplay.avi"}; });
    ASSERT_TRUE(pile) << "the list does not show the clip";
    for (const vmx::Widget& w : ed.widgets()) ASSERT_NE(w.cls, QLatin1String("TwMediaPlayer")) << "shown too early";

    // The leaf's context menu: Show in MediaPlayer.
    const QPoint row = rowCentre(*pile, "binplay.avi");
    vmx::click(row);
    vmx::sync();
    vmx::click(row, vmx::Right);
    const auto menu =
        ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) { return w.item("Show in MediaPlayer"); });
    ASSERT_TRUE(menu) << "no context menu with Show in MediaPlayer";
    ASSERT_TRUE(menu->item(QStringLiteral("Show in MediaPlayer"))->enabled);
    vmx::click(menu->item(QStringLiteral("Show in MediaPlayer"))->rect.center());

    // The player shows, named after the file, its trim control open on the file's two seconds.
    const auto player = ed.waitWidget(QStringLiteral("TwMediaPlayer"), [](const vmx::Widget& w) {
        return w.props.value(QStringLiteral("caption")).toString() == QStringLiteral("Media Player: 'binplay.avi'");
    });
    ASSERT_TRUE(player) << "the media player did not show the clip";
    const auto trim = ed.waitWidget(QStringLiteral("TwTrimCtrl"), [&](const vmx::Widget& w) {
        return player->rect.contains(w.rect) && w.props.value(QStringLiteral("mediaOpen")).toBool() &&
               w.prop(QStringLiteral("markOut")) > 1.9;
    });
    ASSERT_TRUE(trim) << "the trim control did not open the clip";
    EXPECT_NEAR(trim->prop(QStringLiteral("markOut")), 2.0, 0.05);
    // Its picture: the clip's red takes a good part of the trim control (the rest being its
    // texts, bars and buttons).
    EXPECT_TRUE(vmx::waitUntil([&] { return redShare(vmx::grab(trim->rect, QStringLiteral("player"))) > 0.3; }))
        << "the player does not show the clip's red";
    EXPECT_EQ(ed.quit(), 0);
}
