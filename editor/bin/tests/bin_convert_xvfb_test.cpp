// Conversion in vmedit in a real X server: Windows > Browser, Add Media of an ffmpeg-made DV clip,
// the clip's context menu > Conversion..., "Start Conversion" in the settings dialog; the
// converted file appears beside the clip in the bin, and ffprobe reads as many frames as the clip.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "binxvfb.h"
#include "editor.h"
#include "ffjudge.h"

using binxvfb::rowCentre;
using binxvfb::rowTexts;

TEST(BinConvertXvfb, ContextMenuConvertsTheClipIntoItsFolder)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString clip = dir.path() + "/binconv.avi";
    ASSERT_TRUE(binxvfb::dvClip(clip, QStringLiteral("testsrc=size=720x576:rate=25:d=1")));
    vmx::Editor ed({.project = demo, .files = {clip}});
    ASSERT_TRUE(ed.start());

    // The first start shows the Browser: the clip added into its folder Media, shown as a list.
    auto pile = binxvfb::addMediaAsList(ed, {"binconv.avi"});
    ASSERT_TRUE(pile);

    // Selected by a click, then the context menu of the row.
    const QPoint row = rowCentre(*pile, "binconv.avi");
    vmx::click(row);
    vmx::sync();
    vmx::click(row, vmx::Right);
    const auto menu =
        ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) { return w.item("Conversion..."); });
    ASSERT_TRUE(menu) << "no context menu with Conversion...";
    ASSERT_TRUE(menu->item(QStringLiteral("Conversion..."))->enabled);
    vmx::click(menu->item(QStringLiteral("Conversion..."))->rect.center());
    const auto start = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonOk"));
    ASSERT_TRUE(start) << "no Conversion Settings dialog";
    EXPECT_TRUE(start->path.contains("ConversionSettings")) << start->path.toStdString();
    EXPECT_EQ(start->text.trimmed(), "&Start Conversion");
    vmx::click(start->rect.center());

    // The written file comes back into the clip's folder under the clip-name template.
    pile = ed.waitWidget(
        QStringLiteral("XoCBPile"), [](const vmx::Widget& w) { return rowTexts(w).size() == 2; }, 60000);
    ASSERT_TRUE(pile) << "the converted clip did not appear";
    QString converted;
    for (const QString& t : rowTexts(*pile))
        if (t.startsWith("binconv.avi.converted.")) converted = t;
    ASSERT_FALSE(converted.isEmpty()) << rowTexts(*pile).join(", ").toStdString();
    const QString file = dir.path() + "/" + converted;
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    const vmtest::Probe probe = vmtest::probe(file.toStdString(), true);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vmtest::ProbeStream* video = probe.stream("video");
    ASSERT_TRUE(video);
    EXPECT_NEAR(double(video->getInt("nb_read_frames")), 25, 1);
    EXPECT_EQ(ed.quit(), 0);
}
