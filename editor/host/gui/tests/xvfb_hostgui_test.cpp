// The interface host services in the real editor, driven by real mouse and key events: the demo
// with the "Test Shot" filter on its red clip, shown in Windows > Effects. The filter's "Save"
// asks for a name in the toolkit's save dialog and writes the timeline's frame there, judged by
// numpy against the red clip's colour; "Ask" puts a question through the script slot, answered
// with Escape; "Panel" opens a parameter panel of its own through the script functions, whose
// value fields show in the value colour.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "editor.h"

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// A dialog's window, given the keyboard focus as a window manager would.
bool focusDialog(const vmx::Editor& ed, const QString& cls)
{
    const auto d = ed.waitWidget(cls, [](const vmx::Widget& w) { return w.wid != 0; });
    if (!d) return false;
    vmx::Window win;
    win.id = d->wid;
    win.rect = d->rect;
    vmx::focus(win);
    vmx::sync();
    return true;
}

// A value field of the effects window (the panel in its frame), by its text.
std::optional<vmx::Widget> effectsField(const vmx::Editor& ed, const QString& text)
{
    return ed.waitWidget(QStringLiteral("TwParamCtrlValue"), [&](const vmx::Widget& w) {
        return w.text == text && w.path.contains(QStringLiteral("TwParamDlg"));
    });
}

} // namespace

TEST(HostGuiXvfb, SaveAskAndPanelFromAFiltersButtons)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString project = dir.filePath(QStringLiteral("shot.vmpf"));
    QString made;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_SHOT), {demo, project, QStringLiteral(VM_SHOT_APP "/libraries")},
                      dir.path(), &made),
              0)
        << made.toStdString();

    // Boxes and file dialogs shown, for the test to answer.
    vmx::Editor ed({.project = project,
                    .environment = {QStringLiteral("VMEDIT_NO_BOXES=0")},
                    .program = QStringLiteral(VM_SHOT_APP "/vmedit")});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Effects")));

    // "Save": the name typed in the save dialog gets the chosen filter's extension.
    const auto save = effectsField(ed, QStringLiteral("Save"));
    ASSERT_TRUE(save);
    vmx::click(save->rect.center());
    ASSERT_TRUE(focusDialog(ed, QStringLiteral("QFileDialog")));
    vmx::type(QStringLiteral("shot\n"));
    const QString shot = ed.home() + QStringLiteral("/shot.bmp");
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.log().contains(QStringLiteral("shot: saved ")); }))
        << ed.log().toStdString();
    EXPECT_TRUE(ed.log().contains(QStringLiteral("shot: saved ") + shot)) << ed.log().toStdString();
    ASSERT_TRUE(QFile::exists(shot));
    // The demo's first clip: Solid Color (0.9, 0.1, 0.1), the filter passing it through.
    QString judged;
    EXPECT_EQ(vmx::runTool(kPython,
                      {QStringLiteral(VM_SHOTCHECK), shot, QStringLiteral("720"), QStringLiteral("576"),
                       QStringLiteral("0.9"), QStringLiteral("0.1"), QStringLiteral("0.1"), QStringLiteral("40")},
                      dir.path(), &judged),
              0)
        << judged.toStdString();
    std::printf("saved frame against numpy's red: %s\n", qPrintable(judged.trimmed()));

    // "Ask": Escape takes the last button, "No".
    const auto ask = effectsField(ed, QStringLiteral("Ask"));
    ASSERT_TRUE(ask);
    vmx::click(ask->rect.center());
    ASSERT_TRUE(focusDialog(ed, QStringLiteral("QMessageBox")));
    vmx::key(QStringLiteral("Esc"));
    EXPECT_TRUE(vmx::waitUntil([&] { return ed.log().contains(QStringLiteral("shot: ask 1")); }))
        << ed.log().toStdString();

    // "Panel": a panel window of its own, holding the filter's block.
    const auto panelButton = effectsField(ed, QStringLiteral("Panel"));
    ASSERT_TRUE(panelButton);
    vmx::click(panelButton->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.log().contains(QStringLiteral("shot: panel 1")); }))
        << ed.log().toStdString();
    vmx::move(QPoint(vmx::screenSize().width() - 2, vmx::screenSize().height() - 2));
    const auto panel = ed.waitWidget(QStringLiteral("TwParams"), [](const vmx::Widget& w) { return w.wid != 0; });
    ASSERT_TRUE(panel);
    // The value colour of the preferences, unlit: the mouse is away.
    const QColor value(180, 190, 200);
    for (const QString& text : {QStringLiteral("Plain"), QStringLiteral("Save"), QStringLiteral("Ask")}) {
        const auto field = ed.waitWidget(QStringLiteral("TwParamCtrlValue"), [&](const vmx::Widget& w) {
            return w.text == text && !w.path.contains(QStringLiteral("TwParamDlg")) && panel->rect.contains(w.rect);
        });
        ASSERT_TRUE(field) << text.toStdString();
        const QPoint corner = field->rect.topLeft() + QPoint(2, 2);
        EXPECT_TRUE(vmx::waitUntil([&] { return vmx::near(vmx::pixelAt(corner), value); }))
            << text.toStdString() << " not in the value colour";
    }
    vmx::keepOnFailure(vmx::grab(panel->rect), QStringLiteral("panel"));
    vmx::move(ed.window().rect.center());
    EXPECT_EQ(ed.quit(), 0);
}
