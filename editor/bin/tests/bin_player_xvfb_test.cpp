// "Show in MediaPlayer" from a media leaf's context menu in vmedit in a real X server: the media
// player comes up with the leaf's file open, its length on the trim control and its red picture
// on the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "binxvfb.h"
#include "editor.h"
#include "ffjudge.h"

namespace {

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
    ASSERT_TRUE(binxvfb::dvClip(clip, QStringLiteral("color=c=red:s=720x576:r=25:d=2")));
    vmx::Editor ed({.project = demo, .files = {clip}, .environment = {QStringLiteral("VM_SOUND=null")}});
    ASSERT_TRUE(ed.start());

    // The clip added into the Browser's folder Media, shown as a list.
    const auto pile = binxvfb::addMediaAsList(ed, {"binplay.avi"});
    ASSERT_TRUE(pile);
    for (const vmx::Widget& w : ed.widgets()) ASSERT_NE(w.cls, QLatin1String("TwMediaPlayer")) << "shown too early";

    // The leaf's context menu: Show in MediaPlayer.
    const QPoint row = binxvfb::rowCentre(*pile, "binplay.avi");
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
