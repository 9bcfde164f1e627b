// The effects window in the real editor, driven by real mouse and key events: a Test Pattern clip
// shown in the effects window when its project was saved comes back there; Windows > Effects
// shows it; the selector's value field lights up under the mouse; its menu sets "Full field bars";
// a double click on the block's title closes the block; the undo snapshots carry the steps'
// texts; the saved project renders the eight full-field bars.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "editor.h"

namespace {

constexpr int kW = 720, kH = 576;
const QString kPython = QStringLiteral("/usr/bin/python3");

} // namespace

TEST(EffectsWindowXvfb, PickFullFieldBarsCloseTheBlockSaveAndRender)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("pattern.vmpf"));
    const QString movie = dir.filePath(QStringLiteral("bars"));
    const QString copy = dir.filePath(QStringLiteral("bars.vmpf"));
    QString made;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_PATTERN), {project, movie}, dir.path(), &made), 0) << made.toStdString();

    vmx::Editor ed({.project = project, .files = {copy}});
    ASSERT_TRUE(ed.start());
    // Windows > Effects.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Effects")));

    // The clip's block, its title and the selector's value field.
    const auto block = ed.waitWidget(QStringLiteral("TwParamCtrl_ClipDataBlock"), [](const vmx::Widget& w) {
        return w.rect.height() > 30 && !w.props.value(QStringLiteral("closed")).toBool();
    });
    ASSERT_TRUE(block);
    EXPECT_EQ(block->props.value(QStringLiteral("title")).toString(),
              QStringLiteral("Test Pattern Generator (V1 [ 00:00:00:00,  00:00:01:00[)"));
    const auto value = ed.waitWidget(QStringLiteral("TwParamCtrlValue"),
                                     [](const vmx::Widget& w) { return w.text == QStringLiteral("SMPTE bars"); });
    ASSERT_TRUE(value);
    ASSERT_TRUE(block->rect.contains(value->rect));

    // The reset button first (the leftmost tool button of the title row): one undo step.
    std::vector<vmx::Widget> buttons;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QStringLiteral("QToolButton") && w.path.contains(QStringLiteral("TwParamCtrl_ClipDataBlock")))
            buttons.push_back(w);
    ASSERT_EQ(buttons.size(), 3u);
    std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.rect.x() < b.rect.x(); });
    vmx::click(buttons.front().rect.center());
    const QString reset = QStringLiteral("Reset 'Test Pattern Generator' parameters");
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).contains(reset); }))
        << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // The value field's corner: the value colour, lightened by 120 % under the mouse.
    const QPoint corner = value->rect.topLeft() + QPoint(1, 1);
    const QColor back(180, 190, 200);
    vmx::move(block->rect.bottomRight() + QPoint(-2, 40));
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), back); }))
        << "value field not in its colour";
    vmx::move(value->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("TwParamCtrlValue"), [](const vmx::Widget& w) {
        return w.text == QStringLiteral("SMPTE bars") && w.props.value(QStringLiteral("hover")).toBool();
    }));
    const QColor lit = back.lighter(120);
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), lit); }))
        << "hovered value field not lightened";
    vmx::keepOnFailure(vmx::grab(block->rect), QStringLiteral("hovered"));

    // Its menu: "Full field bars".
    vmx::click(value->rect.center());
    const auto patterns = ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) {
        return w.item(QStringLiteral("Full field bars")) != nullptr;
    });
    ASSERT_TRUE(patterns);
    vmx::click(patterns->item(QStringLiteral("Full field bars"))->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("TwParamCtrlValue"),
                              [](const vmx::Widget& w) { return w.text == QStringLiteral("Full field bars"); }));
    // The pointer left the field while the menu was up: the field is no longer lit.
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), back); }))
        << "value field still lit after its menu";
    const QString changed = QStringLiteral("'Test Pattern' of 'Test Pattern Generator' changed");
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).contains(changed); }))
        << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // A double click on the title closes the block: the panel's colour where the field was.
    const auto title = ed.waitWidget(QStringLiteral("QLabel"), nullptr, vmx::kWait, QStringLiteral("BlockName"));
    ASSERT_TRUE(title);
    vmx::doubleClick(title->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("TwParamCtrl_ClipDataBlock"),
                              [](const vmx::Widget& w) { return w.props.value(QStringLiteral("closed")).toBool(); }));
    EXPECT_TRUE(vmx::waitUntil([&] {
        return vmx::near(vmx::pixelAt(corner), QColor(200, 200, 200));
    })) << "closed block still shows its field";
    vmx::keepOnFailure(vmx::grab(block->rect), QStringLiteral("closed"));

    // File > Save As, named by the prompter.
    vmx::key(QStringLiteral("Alt+F"));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("QMenu"),
                              [](const vmx::Widget& w) { return w.item(QStringLiteral("Save As...")) != nullptr; }));
    vmx::key(QStringLiteral("A"));
    ASSERT_TRUE(vmx::waitUntil([&] { return QFile::exists(copy); }));
    EXPECT_EQ(ed.quit(), 0);

    // The saved project renders the bars.
    QString log;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VMEDIT),
                      {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"), copy},
                      dir.path(), &log),
              0)
        << log.toStdString();
    const QString avi = movie + QStringLiteral(".avi");
    ASSERT_TRUE(QFile::exists(avi));
    QString judged;
    EXPECT_EQ(
        vmx::runTool(kPython,
                {QStringLiteral(VM_BARSCHECK), avi, QString::number(kW), QString::number(kH), QStringLiteral("30")},
                dir.path(), &judged),
        0)
        << judged.toStdString();
    std::printf("full-field bars against the reference: %s\n", qPrintable(judged.trimmed()));
}
