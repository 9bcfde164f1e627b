// Timeline > Export of the real vmedit in an X server, by real mouse and key events, on a project of
// an ffmpeg-made DV clip whose export preset names DV DIF: a name typed into the dialog, DV AVI
// Type 2 picked from its box's list, Export, Close. ffprobe reads the file; every frame is judged
// by numpy against ffmpeg's decode of the source.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "editor.h"
#include "ffjudge.h"

namespace {

bool inDialog(const vmx::Widget& w) { return w.path.contains(QStringLiteral("RenderDlg")); }

} // namespace

TEST(VmeditXvfbExport, TimelineExportAsDvAviByTheMouse)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("media.vmpf"));
    const QString source = dir.filePath(QStringLiteral("source.avi"));
    QString out;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_MEDIA),
                      {project, source, dir.filePath(QStringLiteral("first")), QStringLiteral("DV DIF Export Module")},
                      dir.path(), &out),
              0)
        << out.toStdString();

    // The export question runs its dialog; at the end the project is closed without saving.
    vmx::Editor ed(
        {.project = project, .answers = {QStringLiteral("(dialog)"), QStringLiteral("Close without saving")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Timeline"), QStringLiteral("Export")));

    // The name.
    const auto name = ed.waitWidget(QStringLiteral("QLineEdit"), inDialog, vmx::kWait, QStringLiteral("editFilename"));
    ASSERT_TRUE(name);
    const QString movie = dir.filePath(QStringLiteral("cut"));
    vmx::click(name->rect.center());
    vmx::key(QStringLiteral("Ctrl+A"));
    vmx::type(movie);
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("QLineEdit"), [&](const vmx::Widget& w) {
        return w.name == QStringLiteral("editFilename") && w.text == movie;
    }));

    // DV AVI Type 2 from the shown format box's list.
    const auto box = ed.waitWidget(QStringLiteral("QComboBox"), inDialog, vmx::kWait, QStringLiteral("comboFormat"));
    ASSERT_TRUE(box);
    vmx::click(box->rect.center());
    const QString dvAvi = QStringLiteral("DV AVI Type 2 (max. 2 GB)");
    const auto popup = ed.waitWidget(QString(), [&](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("QComboBoxPrivateContainer")) && w.item(dvAvi);
    });
    ASSERT_TRUE(popup);
    vmx::click(popup->item(dvAvi)->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("QLabel"), [](const vmx::Widget& w) {
        return w.name == QStringLiteral("labelFileExt") && w.text == QStringLiteral(".avi");
    }));
    vmx::grab(QRect(), QStringLiteral("export dialog"));

    // Export; then Close.
    const auto exportButton =
        ed.waitWidget(QStringLiteral("QPushButton"), inDialog, vmx::kWait, QStringLiteral("buttonRender"));
    ASSERT_TRUE(exportButton);
    const QString avi = movie + QStringLiteral(".avi");
    vmx::click(exportButton->rect.center());
    // The export runs in the editor's click handling: the file of 50 DV frames, then no growth.
    qint64 size = -1;
    ASSERT_TRUE(vmx::waitUntil(
        [&] {
            const qint64 now = QFileInfo(avi).size();
            const bool still = now == size && now > 50 * 144000;
            size = now;
            if (!still) QThread::msleep(500);
            return still;
        },
        120000));
    const auto close = ed.waitWidget(QStringLiteral("QPushButton"), inDialog, vmx::kWait, QStringLiteral("buttonOK"));
    ASSERT_TRUE(close);
    vmx::click(close->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("XoRenderDlg")) return false;
        return true;
    }));
    EXPECT_EQ(ed.quit(), 0);

    const vmtest::Probe probe = vmtest::probe(avi.toStdString(), true);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vmtest::ProbeStream* video = probe.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecName(), "dvvideo");
    EXPECT_EQ(video->getInt("width"), 720);
    EXPECT_EQ(video->getInt("height"), 576);
    EXPECT_EQ(video->get("r_frame_rate"), "25/1");
    EXPECT_EQ(video->getInt("nb_read_frames"), 50);
    QString judged;
    EXPECT_EQ(vmx::runTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(VM_FRAMEPSNR), avi, source, QStringLiteral("720"), QStringLiteral("576"),
                       QStringLiteral("0"), QStringLiteral("35")},
                      dir.path(), &judged),
              0)
        << judged.toStdString();
    std::printf("Timeline > Export against the source: %s\n", qPrintable(judged.trimmed()));
}
