// vmedit in a real X server, driven by real mouse and key events: the effects window's value
// fields take the colour set in Edit > Preferences... (lightened 120 % under the mouse); File >
// Missing media lists an unreadable clip, Browse points it to a readable copy, and the saved
// project renders that copy's frames, judged against ffmpeg's decode by PSNR.
#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "editor.h"
#include "ffjudge.h"
#include "prefsdrive.h"

namespace {

// Root reads files whatever their modes; without these two capabilities (the editor started
// later inherits the loss) a chmod-000 file is unreadable as for any user.
bool dropReadOverride()
{
    if (geteuid() != 0) return true;
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2] = {};
    if (syscall(SYS_capget, &h, d) != 0) return false;
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    for (auto& x : d) {
        x.effective &= ~bits;
        x.permitted &= ~bits;
        x.inheritable &= ~bits;
    }
    return syscall(SYS_capset, &h, d) == 0;
}

// Clicks an entry of a menu of the menu bar.
bool menuCommand(const vmx::Editor& ed, const QString& title, const QString& entry)
{
    return ed.chooseMenu(title, entry);
}

// Clicks the missing-media dialog's Close; true once the dialog is gone.
bool closeMissingMedia(const vmx::Editor& ed)
{
    const auto close = ed.waitWidget(QStringLiteral("QPushButton"), nullptr, vmx::kWait, QStringLiteral("closeButton"));
    if (!close) return false;
    vmx::click(close->rect.center());
    return vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("TwTuneMediasDlg")) return false;
        return true;
    });
}

} // namespace

TEST(VmeditXvfbPrefs, EffectsValueColourAppliedFromThePreferences)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("pattern.vmpf"));
    QString made;
    ASSERT_EQ(
        vmx::runTool(QStringLiteral(VM_MAKE_PATTERN), {project, dir.filePath(QStringLiteral("bars"))}, dir.path(), &made), 0)
        << made.toStdString();

    vmx::Editor ed({.project = project});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(menuCommand(ed, QStringLiteral("Windows"), QStringLiteral("Effects")));
    const auto value = ed.waitWidget(QStringLiteral("TwParamCtrlValue"),
                                     [](const vmx::Widget& w) { return w.text == QStringLiteral("SMPTE bars"); });
    ASSERT_TRUE(value);
    const QPoint corner = value->rect.topLeft() + QPoint(1, 1);
    const QPoint away = value->rect.bottomRight() + QPoint(-2, 60);
    vmx::move(away);
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), QColor(180, 190, 200)); }))
        << "value field not in its built-in colour";

    // Windows > Effects > Parameter Value > Background Color: 255, 0, 0; Apply, then OK.
    ASSERT_TRUE(prefsdrive::open(ed));
    ASSERT_TRUE(prefsdrive::setColour(ed,
                                      {QStringLiteral("Windows"), QStringLiteral("Effects"),
                                       QStringLiteral("Parameter Value"), QStringLiteral("Background Color")},
                                      255, 0, 0));
    ASSERT_TRUE(prefsdrive::press(ed, QStringLiteral("buttonApply")));
    // Applied while the dialog is still up.
    const QColor red(255, 0, 0);
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), red); })) << "Apply did not reach the field";
    ASSERT_TRUE(prefsdrive::press(ed, QStringLiteral("buttonOk")));
    ASSERT_TRUE(prefsdrive::closed(ed));

    // Every value field of the window reads the new colour; the hovered one is lightened 120 %.
    vmx::move(away);
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QStringLiteral("TwParamCtrlValue")) {
            const QPoint c = w.rect.topLeft() + QPoint(1, 1);
            EXPECT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(c), red); })) << "field " << w.text.toStdString();
        }
    vmx::move(value->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("TwParamCtrlValue"), [](const vmx::Widget& w) {
        return w.text == QStringLiteral("SMPTE bars") && w.props.value(QStringLiteral("hover")).toBool();
    }));
    const QColor lit = red.lighter(120);
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), lit); })) << "hovered field not lightened";
    vmx::keepOnFailure(vmx::grab(), QStringLiteral("hovered"));
    EXPECT_EQ(ed.quit(), 0);
}

TEST(VmeditXvfbPrefs, MissingClipPointedToACopyRendersItsFrames)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("lost")) && root.mkpath(QStringLiteral("found")));
    const QString project = root.filePath(QStringLiteral("media.vmpf"));
    const QString lost = root.filePath(QStringLiteral("lost/clip.avi"));
    const QString found = root.filePath(QStringLiteral("found/clip.avi"));
    const QString movie = root.filePath(QStringLiteral("out"));
    QString made;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_MEDIA), {project, lost, movie}, dir.path(), &made), 0)
        << made.toStdString();
    ASSERT_TRUE(QFile::copy(lost, found));
    ASSERT_EQ(::chmod(QFile::encodeName(lost).constData(), 0), 0);
    ASSERT_TRUE(dropReadOverride());
    if (::access(QFile::encodeName(lost).constData(), R_OK) == 0) GTEST_SKIP() << "this user reads chmod-000 files";

    // The question at loading is left with "&Ignore"; Browse's question on the folder's other
    // clip is answered "&Yes".
    vmx::Editor ed({.project = project, .answers = {QStringLiteral("&Ignore"), QStringLiteral("&Yes")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(menuCommand(ed, QStringLiteral("File"), QStringLiteral("Missing media...")));
    const QString view = QStringLiteral("TwTuneMediasDlg::QListView");
    auto rows = ed.waitWidget(
        QString(), [](const vmx::Widget& w) { return w.item(QStringLiteral("clip.avi")); }, vmx::kWait, view);
    ASSERT_TRUE(rows);
    // The folder row (with its closing slash) and its two clips' rows.
    ASSERT_TRUE(rows->item(QDir(root.filePath(QStringLiteral("lost"))).absolutePath() + u'/'));
    vmx::click(rows->item(QStringLiteral("clip.avi"))->rect.center());
    vmx::click(rows->item(QStringLiteral("clip.avi"))->rect.center(), vmx::Right);
    const auto popup = ed.waitWidget(
        QStringLiteral("QMenu"), [](const vmx::Widget& w) { return w.item(QStringLiteral("Browse...")) != nullptr; });
    ASSERT_TRUE(popup);
    vmx::click(popup->item(QStringLiteral("Browse..."))->rect.center());

    // The media chooser opens in the lost file's folder: up, into "found", its clip, OK.
    auto listed = [&](const QString& name, int ms = vmx::kWait) {
        return ed.waitWidget(
            QString(), [&](const vmx::Widget& w) { return w.item(name) != nullptr; }, ms, QStringLiteral("listDir"));
    };
    auto shown = [&](const QString& tail, int ms) {
        return ed
            .waitWidget(
                QStringLiteral("QLineEdit"),
                [&](const vmx::Widget& w) {
                    return w.path.contains(QStringLiteral("comboPath")) && w.text.endsWith(tail);
                },
                ms)
            .has_value();
    };
    ASSERT_TRUE(shown(QStringLiteral("/lost"), vmx::kWait));
    const auto up = ed.waitWidget(QStringLiteral("QToolButton"), nullptr, vmx::kWait, QStringLiteral("buttonUp"));
    ASSERT_TRUE(up);
    vmx::click(up->rect.center());
    ASSERT_TRUE(listed(QStringLiteral("found")));
    // A double click that lands while the list is refilled only selects: once more then.
    for (int turn = 0; turn < 3 && !shown(QStringLiteral("/found"), turn ? 3000 : 0); ++turn) {
        const auto folder = listed(QStringLiteral("found"));
        ASSERT_TRUE(folder);
        vmx::doubleClick(folder->item(QStringLiteral("found"))->rect.center());
    }
    ASSERT_TRUE(shown(QStringLiteral("/found"), vmx::kWait));
    auto file = listed(QStringLiteral("clip.avi"));
    ASSERT_TRUE(file);
    vmx::click(file->item(QStringLiteral("clip.avi"))->rect.center());
    const auto ok = ed.waitWidget(QStringLiteral("QPushButton"), nullptr, vmx::kWait, QStringLiteral("buttonOK"));
    ASSERT_TRUE(ok);
    vmx::grab(QRect(), QStringLiteral("chooser"));
    vmx::click(ok->rect.center());

    // Both clips now in the found folder's row, shown readable; Close.
    rows = ed.waitWidget(
        QString(),
        [&](const vmx::Widget& w) {
            return w.item(QDir(root.filePath(QStringLiteral("found"))).absolutePath() + u'/') != nullptr;
        },
        vmx::kWait, view);
    ASSERT_TRUE(rows);
    vmx::grab(QRect(), QStringLiteral("pointed"));
    ASSERT_TRUE(closeMissingMedia(ed));

    // File > Save, then quit; the saved project renders offscreen.
    const QDateTime before = QFileInfo(project).lastModified();
    ASSERT_TRUE(menuCommand(ed, QStringLiteral("File"), QStringLiteral("Save")));
    ASSERT_TRUE(vmx::waitUntil([&] { return QFileInfo(project).lastModified() != before; }));
    EXPECT_EQ(ed.quit(), 0);

    QString log;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VMEDIT),
                      {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"), project},
                      dir.path(), &log),
              0)
        << log.toStdString() << [&] {
               QFile f(root.filePath(QStringLiteral("vmedit.log")));
               return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
           }();
    const std::string avi = (movie + QStringLiteral(".avi")).toStdString();
    const auto ours = vmtest::decodeVideo(avi, "yuv420p");
    const auto theirs = vmtest::decodeVideo(found.toStdString(), "yuv420p");
    ASSERT_TRUE(ours && theirs);
    const size_t frame = 720 * 576 * 3 / 2;
    ASSERT_EQ(ours->size(), theirs->size())
        << "frames: " << ours->size() / frame << " against " << theirs->size() / frame;
    ASSERT_GE(ours->size(), 50 * frame);
    double worst = 99;
    for (size_t at = 0; at + frame <= ours->size(); at += frame)
        worst = std::min(worst, vmtest::psnr8(ours->data() + at, theirs->data() + at, frame));
    std::printf("rendered frames against ffmpeg's decode of the copy: worst PSNR %.2f dB\n", worst);
    EXPECT_GE(worst, 38.0);
}

// The widget file gives a header's sections where they show: File > Missing media's list (a clip
// whose file is gone) has a horizontal header, its two sections side by side from its left end,
// each as tall as the header.
TEST(VmeditXvfbPrefs, TheWidgetFileGivesTheHeaderSectionsSideBySide)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    const QString project = root.filePath(QStringLiteral("media.vmpf"));
    QString made;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_MEDIA),
                           {project, root.filePath(QStringLiteral("clip.avi")), root.filePath(QStringLiteral("out"))},
                           dir.path(), &made),
              0)
        << made.toStdString();
    // The command is offered while a clip's file is missing; the question at loading is ignored.
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("clip.avi"))));

    vmx::Editor ed({.project = project, .answers = {QStringLiteral("&Ignore")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(menuCommand(ed, QStringLiteral("File"), QStringLiteral("Missing media...")));
    const QString first = QStringLiteral("Path / Filename"), second = QStringLiteral("Item");
    const auto header = ed.waitWidget(QStringLiteral("QHeaderView"), [&](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("TwTuneMediasDlg")) && w.item(first) && w.item(second);
    });
    ASSERT_TRUE(header);
    ASSERT_EQ(header->items.size(), 2u);
    const QRect a = header->item(first)->rect, b = header->item(second)->rect;
    const QRect h = header->rect;
    EXPECT_EQ(a.left(), h.left());
    EXPECT_EQ(b.left(), a.right() + 1);
    EXPECT_EQ(b.right(), h.right()); // the last section stretches to the end
    EXPECT_GT(a.width(), 0);
    EXPECT_GT(b.width(), 0);
    for (const QRect& r : {a, b}) {
        EXPECT_EQ(r.top(), h.top());
        EXPECT_EQ(r.height(), h.height());
    }
    ASSERT_TRUE(closeMissingMedia(ed));
    EXPECT_EQ(ed.quit(), 0);
}
