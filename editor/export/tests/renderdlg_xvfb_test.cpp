// The export dialog in a real X server over a timeline of an ffmpeg-made DV clip and the loaded
// plug-ins, driven by real input: a typed name, DV AVI Type 2 picked in its box, the yellow
// segment ticked, Export; ffprobe reads the file and every frame is judged against ffmpeg's
// decode of the source by PSNR (numpy). Then "&Manage...": the preset rows 18 pixels apart, each
// tile light cyan with navy letters on the screen.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "ffjudge.h"
#include "judge_util.h"
#include "oformat.h"
#include "tlmedia.h"
#include "twclip.h"
#include "twopeditdlg.h"
#include "twopresetlist.h"
#include "twoutputpreset.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xoformatchooser.h"
#include "xoprompter.h"
#include "xorenderdlg.h"
#include "xorip.h"
#include "xvfb.h"

namespace {

QPoint centre(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

int indexOf(const QComboBox* box, const QString& text)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == text) return i;
    return -1;
}

} // namespace

TEST(RenderDlgXvfb, ExportTheSegmentAsDvAviAndManage)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath(QStringLiteral("source.avi")).toStdString();
    std::string error;
    ASSERT_TRUE(tltest::makeDvFile(source, 2.0, 1.0, &error)) << error;
    tltest::loadPlugins();
    XoRIP::declaration();
    XoSetPrompter(nullptr);
    if (!MAINcfg) MAINcfg = InifAlloc();
    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    TwPlugOFormat* dif = TwPlugOFormat::findBySignature("DV DIF Export Module");
    ASSERT_TRUE(dv && dif);

    auto project = std::make_unique<TwProject>();
    VmTimeline* tl = nullptr;
    {
        XoAccessLocker lock;
        tl = project->addTimeline(nullptr);
        tl->name = QStringLiteral("Scene");
        VmTrack* v1 = tl->addTrack(nullptr);
        v1->name = QStringLiteral("V1");
        v1->kind = 1;
        VmTrack* a1 = tl->addTrack(nullptr);
        a1->name = QStringLiteral("A1");
        a1->kind = 2;
        TwClip* video = tltest::clipOfFile(source, false);
        TwClip* sound = tltest::clipOfFile(source, true);
        ASSERT_TRUE(video && sound);
        ASSERT_TRUE(v1->clipPlace(video, 0, 2.0) && a1->clipPlace(sound, 0, 2.0));
    }

    // The caller's preset: DV DIF, PAL.
    TwOutputPreset preset(QStringLiteral("PAL"));
    preset.setFormat(dif);
    preset.Width = 720;
    preset.Height = 576;
    preset.Aspect = 16.0 / 15.0;
    preset.Timebase = 25;
    preset.Fields = 2;
    preset.Rate = 48000;
    preset.Channels = 2;
    preset.Bits = 16;
    // The yellow segment: 0.4 s to 1.2 s, 20 frames from frame 10.
    std::unique_ptr<XoRenderDlg> d(
        XoRenderDlg::create(nullptr, QStringLiteral("Export 'Scene'"), &preset, tl, nullptr, 0.4, 1.2));
    ASSERT_TRUE(d);
    ASSERT_TRUE(vmx::show(d.get(), QRect(60, 60, 640, 420)));

    // A name typed into the field.
    const QString movie = dir.filePath(QStringLiteral("cut"));
    vmx::click(centre(d->editFilename));
    vmx::key(QStringLiteral("Ctrl+A"));
    vmx::type(movie);
    ASSERT_TRUE(vmx::waitUntil([&] { return d->editFilename->text() == movie; }));

    // DV AVI Type 2 from the "Video + Audio" box's list.
    QComboBox* box = d->comboFormat[0];
    ASSERT_TRUE(box->isVisible());
    const int entry = indexOf(box, QStringLiteral("DV AVI Type 2 (max. 2 GB)"));
    ASSERT_GE(entry, 0);
    vmx::click(centre(box));
    ASSERT_TRUE(vmx::waitUntil([&] { return box->view()->isVisible(); }));
    QAbstractItemView* view = box->view();
    vmx::click(view->viewport()->mapToGlobal(view->visualRect(view->model()->index(entry, 0)).center()));
    ASSERT_TRUE(vmx::waitUntil([&] { return d->currentFormat == dv; }));
    EXPECT_EQ(d->labelFileExt->text(), QStringLiteral(".avi"));

    // The segment only, then Export.
    vmx::click(centre(d->checkYellow));
    ASSERT_TRUE(vmx::waitUntil([&] { return d->checkYellow->isChecked(); }));
    vmx::grab(QRect(), QStringLiteral("before export"));
    const QString avi = movie + QStringLiteral(".avi");
    // A completed export with the import box ticked goes to the bin's "Exported" folder.
    ASSERT_TRUE(d->checkAutoImport->isChecked());
    QStringList imported;
    XoExportHost.importExported = [&](const QString& folder, const QString& file) { imported << folder << file; };
    // The export runs inside the click's handling: once the file is there, it has ended.
    vmx::click(centre(d->buttonRender));
    ASSERT_TRUE(vmx::waitUntil([&] { return QFile::exists(avi); }, 120000));

    EXPECT_EQ(imported, (QStringList{QStringLiteral("Exported"), avi}));
    const vmtest::Probe probe = vmtest::probe(avi.toStdString(), true);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vmtest::ProbeStream* video = probe.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecName(), "dvvideo");
    EXPECT_EQ(video->getInt("width"), 720);
    EXPECT_EQ(video->getInt("height"), 576);
    EXPECT_EQ(video->get("r_frame_rate"), "25/1");
    EXPECT_EQ(video->getInt("nb_read_frames"), 20);
    std::string judged;
    EXPECT_EQ(
        xjudge::python(VM_SOURCE_DIR "/framepsnr.py", {avi.toStdString(), source, "720", "576", "10", "35"}, &judged),
        0)
        << judged;
    std::printf("exported segment against the source: %s\n", judged.c_str());

    // "&Manage...": the preset editor over two presets of the global list.
    TwOutputPreset a(QStringLiteral("Video and audio")), b(QStringLiteral("Video"));
    a.setFormat(dv);
    b.setFormat(dv);
    b.Flags = 1;
    a.addToList();
    b.addToList();
    std::unique_ptr<TwOPEditDlg> editor;
    XoExportHost.managePresets = [&](QWidget* parent, const QString& caption, TwOutputPreset** p) {
        editor = std::make_unique<TwOPEditDlg>(parent, caption, p, false);
        vmx::show(editor.get(), QRect(120, 120, 420, 360));
        return 0;
    };
    vmx::click(centre(d->buttonSavePreset));
    ASSERT_TRUE(vmx::waitUntil([&] { return editor && editor->isVisible() && editor->list->count() >= 2; }));
    TwOPresetList* list = editor->list;
    vmx::waitUntil([&] { return false; }, 300); // let it paint
    const QImage shot = vmx::grab(QRect(), QStringLiteral("manage"));
    for (int i = 0; i + 1 < list->count(); ++i)
        EXPECT_EQ(list->visualItemRect(list->row(i + 1)).top() - list->visualItemRect(list->row(i)).top(), 18) << i;
    for (int i = 0; i < list->count(); ++i) {
        const QRect r = list->visualItemRect(list->row(i));
        const QPoint origin = list->viewport()->mapToGlobal(r.topLeft());
        // The tile stands at the row's left, vertically centred: look for its colours there.
        bool cyan = false, navy = false;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb p = shot.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF;
                cyan |= p == 0xCCFFFFu;
                navy |= p == 0x000080u;
            }
        EXPECT_TRUE(cyan && navy) << "row " << i << " " << list->row(i)->text().toStdString();
    }
    editor.reset();
    a.removeFromList();
    b.removeFromList();
    XoExportHost = XoExportShell{};
    d.reset();
    XoAccessLocker lock;
    project.reset();
}
