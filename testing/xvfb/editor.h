// vmedit in the rig's X server: a private home, unattended questions, and its widgets read from
// the file it writes with VMEDIT_WIDGETS (see editor/shell/app/vmwidgetlog.h).
//
//   vmx::Editor ed({.project = vmx::Editor::makeDemo(dir.path())});
//   ASSERT_TRUE(ed.start());                     // window up, full screen, first widgets written
//   const auto scale = ed.waitWidget("XoTimeScale");
//   ASSERT_TRUE(scale);
//   vmx::click(scale->rect.center());
//   ASSERT_TRUE(ed.waitWidget("XoTimeScale", [](const vmx::Widget& w) { return w.prop("curTime") > 0; }));
//   EXPECT_EQ(ed.quit(), 0);
//
// When the test fails, the destructor prints the editor's error output and log.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "xvfb.h"

namespace vmx {

// One visible widget of the editor as its last widget file gave it.
struct Widget {
    QString cls;           // class name (the most derived one)
    QString name;          // object name
    QString text;          // its "text" or "title" property, or a window's title
    QString path;          // class:name of its parents, outermost first, joined by "/"
    QRect rect;            // on the screen
    unsigned long wid = 0; // a window's X window
    bool focus = false;    // it has the keyboard focus
    bool checked = false;  // a checkable button that is checked
    QJsonObject props;     // the properties its own (non-Qt) classes declare
    struct Item {
        QString text;
        QRect rect; // on the screen
        bool enabled = true;
        bool active = false; // the highlighted entry of a menu
    };
    std::vector<Item> items; // a menu bar's or menu's entries
    double prop(const QString& key) const { return props.value(key).toDouble(); }
    const Item* item(const QString& text) const; // by text, "&" ignored
};

struct EditorOptions {
    // Every member has an initializer, so designated initializers may name any few of them.
    QString project{};                      // the project to open ("" starts without one)
    QStringList args{QStringLiteral("/S")}; // switches (default: no splash)
    QStringList answers{};                  // VMEDIT_ANSWERS (button texts in order); empty: VMEDIT_NO_BOXES=1
    QStringList files{};                    // VMEDIT_FILES: the names file dialogs take, in order
    QStringList environment{};              // more NAME=VALUE settings
    bool fullScreen = true;                 // the main window takes the screen, as maximising would
    QString program{};                      // another copy of vmedit (one beside its own plug-in folder)
    QString home{};                         // the home to run in (another editor's, for a restart); "" a private one
    std::function<bool()> whileStarting{};  // called while the editor starts, until it answers true
};

class Editor {
public:
    using Options = EditorOptions;
    explicit Editor(Options options = {});
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Which demo makeDemo writes: Plain, the Solid Color clips, Mix and sine alone (vm_make_demo
    // --plain); Media, with the DV clip the demo tool writes (picture and sound) after them and
    // in the bin.
    enum class Demo { Plain, Media };
    // Writes the demo project (vm_make_demo) into dir; its path, "" on failure.
    static QString makeDemo(const QString& dir, Demo demo = Demo::Plain);

    // Starts the editor and waits for its main window (shown, resized to the screen when asked)
    // and for a widget file that shows the started window.
    bool start(int ms = kWait);
    // The main window (its title as last read).
    Window window() const { return window_; }
    // Re-reads the main window's title.
    QString title() const;
    QString home() const { return options_.home.isEmpty() ? home_.path() : options_.home; }

    // The widgets of the last widget file written.
    std::vector<Widget> widgets() const;
    // The first visible widget of the class (or with that object name when cls is "") for which
    // ok holds, waiting for one until the deadline.
    std::optional<Widget> waitWidget(const QString& cls, const std::function<bool(const Widget&)>& ok = nullptr,
                                     int ms = kWait, const QString& name = QString()) const;
    // The number of widget files written so far (grows after every change the editor shows).
    int generation() const;
    // Chooses menu > entry of the main window's menu bar by two clicks (the entry by its text, else
    // by the start of it); false when the menu or the entry, enabled, is not shown before the deadline.
    bool chooseMenu(const QString& menu, const QString& entry, int ms = kWait) const;

    // Whether the editor still runs; its exit code once it ended (waits up to ms), -1 when it
    // still runs or crashed.
    bool running() const;
    int waitExit(int ms = kWait);
    // Kills the editor at once, as a crash would (SIGKILL), and waits for its end.
    bool kill9(int ms = kWait);
    // Ctrl+Q over the main window, then the exit code.
    int quit(int ms = kWait);

    QString errors() const; // its error output so far
    QString log() const;    // ~/vmedit.log

private:
    Options options_;
    QTemporaryDir home_;
    std::unique_ptr<QProcess> process_;
    Window window_;
    QString widgetFile_;
    int pointerWitness_ = 0; // the rig's witness of the editor's pointer (xvfb.h)
};

// Runs a program beside the editor (a fixture writer, a batch render, a checker script) to its end,
// offscreen with the given home and message boxes off: its exit code, -1 when it did not finish
// within ms (it is killed then), and its output with the errors merged.
int runTool(const QString& program, const QStringList& args, const QString& home, QString* out = nullptr,
            int ms = 180000);

// The step names of the undo snapshots in home's ~/.vmedit.temp, oldest first, as the record
// reader script checker prints them; one "FAULT ..." entry when the script fails.
QStringList snapshotNames(const QString& home, const QString& checker);

} // namespace vmx
