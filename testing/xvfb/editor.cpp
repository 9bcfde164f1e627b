/*
 * Runs the vmedit program for tests on an X screen, feeding it mouse and key input and reading its
 * state from a JSON file of its widgets. start() builds the environment, launches the process and
 * waits until the main window reports itself started; window_ then serves title() and quit().
 * Waiting goes through waitWidget(), which reads the file again on each poll and gives up early
 * when the process has ended. Input goes the other way, as clicks at rectangles taken from that
 * file. runTool() and snapshotNames() stand apart and run helper programs to their end.
 */
#include "editor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

#ifndef VM_BIN_DIR
#error "VM_BIN_DIR names the folder of vmedit"
#endif

namespace vmx {

namespace {

// Menu texts carry a mnemonic mark, so "&File" has to match "File". Comparisons put both sides
// through this.
QString plain(QString s) { return s.remove(u'&').trimmed(); }

QRect rectOf(const QJsonObject& o)
{
    // A missing key reads as 0, so an object without geometry gives an empty rectangle at the
    // origin.
    return QRect(o.value(QLatin1String("x")).toInt(), o.value(QLatin1String("y")).toInt(),
                 o.value(QLatin1String("w")).toInt(), o.value(QLatin1String("h")).toInt());
}

QJsonObject readWidgetFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A missing file or text that does not parse yields an empty object. Callers then see no
    // widgets and generation 0, and a polling caller simply tries again.
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString tail(const QString& text, int lines)
{
    const QStringList all = text.split(u'\n');
    // With 100 lines and 60 wanted, the cut starts at 40; a shorter text starts at 0 and is
    // returned whole.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

QString readText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

} // namespace

const Widget::Item* Widget::item(const QString& t) const
{
    // The first entry of that text wins, enabled or not. The pointer leads into items and is valid
    // only while this Widget lives unchanged.
    for (const Item& i : items)
        if (plain(i.text) == plain(t)) return &i;
    return nullptr;
}

Editor::Editor(Options options) : options_(std::move(options))
{
    widgetFile_ = home_.filePath(QStringLiteral("widgets.json"));
}

Editor::~Editor()
{
    // The witness goes first, so that later pointer moves do not wait for an editor that is gone.
    if (pointerWitness_) removePointerWitness(pointerWitness_);
    if (process_ && running()) {
        process_->kill();
        process_->waitForFinished(10000);
    }
    // Printed after the process was killed and waited for, so the files hold its last output. A
    // passing test prints nothing.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "--- vmedit error output (end)\n%s\n--- ~/vmedit.log (end)\n%s\n",
                     tail(errors(), 60).toLocal8Bit().constData(), tail(log(), 40).toLocal8Bit().constData());
    }
}

QString Editor::makeDemo(const QString& dir, Demo demo)
{
    const QString project = dir + QStringLiteral("/demo.vmpf");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QStringList args{project, dir + QStringLiteral("/demo")};
    // The option goes in front of the two paths.
    if (demo == Demo::Plain) args.prepend(QStringLiteral("--plain"));
    p.start(QStringLiteral(VM_BIN_DIR "/vm_make_demo"), args);
    // Three ways to fail: not finished within two minutes, ended by a signal, or a non-zero exit
    // code. Each gives a test failure and an empty path.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "vm_make_demo failed: " << p.readAllStandardError().toStdString();
        return QString();
    }
    return project;
}

bool Editor::start(int ms)
{
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    auto put = [&env](const QString& entry) {
        const qsizetype at = entry.indexOf(u'=');
        // Splits at the first "=", so "A=b=c" sets A to "b=c". An entry with no "=" or no name is
        // skipped.
        if (at > 0) env.insert(entry.left(at), entry.mid(at + 1));
    };
    // Later entries replace earlier ones: the system's environment, then the rig's, then the
    // settings below, and last options_.environment, with which a test can override any of them.
    for (const QString& e : vmx::environment()) put(e);
    const QString runtime = home_.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG rules ask for a runtime folder that its owner alone can enter, mode 0700.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("VMEDIT_WIDGETS"), widgetFile_);
    // Values from the shell that runs the tests must not reach the editor; the lines below set
    // again just what the options ask for.
    env.remove(QStringLiteral("VMEDIT_NO_BOXES"));
    env.remove(QStringLiteral("VMEDIT_ANSWERS"));
    env.remove(QStringLiteral("VMEDIT_FILES"));
    // Either boxes are switched off or answers are supplied, not both. The answers are joined with
    // "|", so {"Yes", "No"} becomes "Yes|No" and no answer may hold that character itself.
    if (options_.answers.isEmpty())
        env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
    else
        env.insert(QStringLiteral("VMEDIT_ANSWERS"), options_.answers.join(u'|'));
    if (!options_.files.isEmpty()) env.insert(QStringLiteral("VMEDIT_FILES"), options_.files.join(u'|'));
    for (const QString& e : options_.environment) put(e);
    process_->setProcessEnvironment(env);
    process_->setWorkingDirectory(home());
    // Files instead of pipes: the editor cannot stall on a full pipe, and errors() can read the
    // text while it runs as well as after its end.
    process_->setStandardOutputFile(home_.filePath(QStringLiteral("stdout.txt")));
    process_->setStandardErrorFile(home_.filePath(QStringLiteral("stderr.txt")));
    // The editor ends with the test program, however that ends.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QStringList args = options_.args;
    if (!options_.project.isEmpty()) args << options_.project;
    process_->start(options_.program.isEmpty() ? QStringLiteral(VM_BIN_DIR "/vmedit") : options_.program, args);
    // The editor's pointer file (VMEDIT_WIDGETS): the rig's moves wait until it shows them.
    if (!pointerWitness_)
        pointerWitness_ = addPointerWitness([file = widgetFile_ + QStringLiteral(".pointer")]() -> std::optional<QPoint> {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
            // The expected content is two numbers, so "120 45" gives the point (120, 45). Anything
            // else counts as position unknown, not as (0, 0).
            const QList<QByteArray> xy = f.readAll().trimmed().split(' ');
            bool okX = false, okY = false;
            if (xy.size() != 2) return std::nullopt;
            const int x = xy[0].toInt(&okX), y = xy[1].toInt(&okY);
            if (!okX || !okY) return std::nullopt;
            return QPoint(x, y);
        });
    if (!process_->waitForStarted(20000)) {
        ADD_FAILURE() << "vmedit did not start: " << process_->errorString().toStdString();
        return false;
    }
    // Ends when the callback returns true, the editor ends or ms runs out. The outcome is not
    // looked at here, because the wait for the main window reports a failed start. Each wait gets
    // the full ms again.
    if (options_.whileStarting) waitUntil([&] { return options_.whileStarting() || !running(); }, ms);
    // The window being listed is not enough; its "started" property has to be true.
    const auto main = waitWidget(
        QStringLiteral("VmMainWindow"),
        [](const Widget& w) { return w.props.value(QLatin1String("started")).toBool(); }, ms);
    if (!main) {
        ADD_FAILURE() << "the editor's main window did not start";
        return false;
    }
    window_.id = main->wid;
    window_.title = main->text;
    window_.rect = main->rect;
    if (options_.fullScreen) {
        const QRect screen(QPoint(0, 0), screenSize());
        setGeometry(window_, screen);
        // A geometry request takes effect some time after the call, so the editor's own report of
        // its rectangle is awaited. window_.rect has to be right because quit() aims at its
        // centre.
        const auto full = waitWidget(
            QStringLiteral("VmMainWindow"), [&](const Widget& w) { return w.rect == screen; }, ms);
        if (!full) {
            ADD_FAILURE() << "the editor's main window did not take the screen";
            return false;
        }
        window_.rect = full->rect;
    }
    focus(window_);
    return true;
}

QString Editor::title() const
{
    // Asks the window list afresh, since window_.title keeps the title from the start. The result
    // is empty when the window is gone.
    for (const Window& w : windows())
        if (w.id == window_.id) return w.title;
    return QString();
}

std::vector<Widget> Editor::widgets() const
{
    // Each call reads the file again and returns copies, so a Widget held by a test does not
    // follow later changes.
    std::vector<Widget> out;
    const QJsonArray list = readWidgetFile(widgetFile_).value(QLatin1String("widgets")).toArray();
    out.reserve(size_t(list.size()));
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        Widget w;
        w.cls = o.value(QLatin1String("class")).toString();
        w.name = o.value(QLatin1String("name")).toString();
        w.text = o.value(QLatin1String("text")).toString();
        w.path = o.value(QLatin1String("path")).toString();
        w.rect = rectOf(o);
        // The window id is stored as text; a missing or unreadable one becomes 0.
        w.wid = o.value(QLatin1String("wid")).toString().toULong();
        w.focus = o.value(QLatin1String("focus")).toBool();
        w.checked = o.value(QLatin1String("checked")).toBool();
        w.props = o.value(QLatin1String("props")).toObject();
        for (const QJsonValue& v : o.value(QLatin1String("items")).toArray()) {
            const QJsonObject i = v.toObject();
            // An entry without the "enabled" key counts as enabled, one without "active" as not
            // active.
            w.items.push_back({i.value(QLatin1String("text")).toString(), rectOf(i),
                               i.value(QLatin1String("enabled")).toBool(true), i.value(QLatin1String("active")).toBool()});
        }
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<Widget> Editor::waitWidget(const QString& cls, const std::function<bool(const Widget&)>& ok, int ms,
                                         const QString& name) const
{
    std::optional<Widget> found;
    bool ended = false;
    waitUntil(
        [&] {
            // An empty class or name matches every widget and a null predicate accepts all. The
            // first match in file order is taken.
            for (Widget& w : widgets())
                if ((cls.isEmpty() || w.cls == cls) && (name.isEmpty() || w.name == name) && (!ok || ok(w))) {
                    found = std::move(w);
                    return true;
                }
            // Looked at after the widgets, so a match in the file still counts when the editor has
            // just ended. Returning true here stops the wait instead of using up ms.
            ended = !running();
            return ended;
        },
        ms);
    // A plain timeout returns nothing and leaves the verdict to the caller; only the end of the
    // process is reported as a failure.
    if (!found && ended) ADD_FAILURE() << "vmedit ended while the test waited for a " << cls.toStdString();
    return found;
}

int Editor::generation() const { return readWidgetFile(widgetFile_).value(QLatin1String("generation")).toInt(); }

bool Editor::chooseMenu(const QString& menu, const QString& entry, int ms) const
{
    const auto bar = waitWidget(QStringLiteral("QMenuBar"), [&](const Widget& w) { return w.item(menu) != nullptr; }, ms);
    if (!bar) return false;
    click(bar->item(menu)->rect.center());
    // The entry of that text, else the first whose text starts with it ("Undo" for "Undo Move").
    const auto find = [&](const Widget& w) -> const Widget::Item* {
        // An exact match is tried over all entries first, so "Save" does not pick a "Save As" that
        // stands above it.
        if (const Widget::Item* i = w.item(entry)) return i;
        for (const Widget::Item& i : w.items)
            if (plain(i.text).startsWith(plain(entry))) return &i;
        return nullptr;
    };
    const auto popup = waitWidget(
        QStringLiteral("QMenu"),
        [&](const Widget& w) {
            const Widget::Item* i = find(w);
            // An entry that is still disabled keeps the wait going, as a click on it would do
            // nothing.
            return i && i->enabled;
        },
        ms);
    if (!popup) return false;
    // The predicate accepted this same copy, so find() cannot return null here.
    click(find(*popup)->rect.center());
    return true;
}

bool Editor::running() const
{
    if (!process_ || process_->state() == QProcess::NotRunning) return false;
    // QProcess notices the end of its child only while it handles events or waits. The wait of 1
    // ms lets it do so without an event loop; state() alone could go on saying Running.
    return !process_->waitForFinished(1);
}

bool Editor::kill9(int ms)
{
    if (!process_) return false;
    // processId() is 0 for a process that is not running, and kill() with 0 signals the caller's
    // whole process group, the test included. The state check prevents that.
    if (process_->state() != QProcess::NotRunning) ::kill(pid_t(process_->processId()), SIGKILL);
    return waitUntil([&] { return !running(); }, ms);
}

int Editor::waitExit(int ms)
{
    if (!process_) return -1;
    waitUntil([&] { return !running(); }, ms);
    // -1 stands for never started, still running after ms, or ended by a signal; exit codes of a
    // normal end are not negative.
    if (running() || process_->exitStatus() != QProcess::NormalExit) return -1;
    return process_->exitCode();
}

int Editor::quit(int ms)
{
    // The pointer and the focus return to the main window first, so that the shortcut goes there
    // and not to a window used earlier.
    move(window_.rect.center());
    focus(window_);
    key(QStringLiteral("Ctrl+Q"));
    return waitExit(ms);
}

QString Editor::errors() const { return readText(home_.filePath(QStringLiteral("stderr.txt"))); }

QString Editor::log() const { return readText(home() + QStringLiteral("/vmedit.log")); }

int runTool(const QString& program, const QStringList& args, const QString& home, QString* out, int ms)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    const bool done = p.waitForFinished(ms);
    // Filled in before the timeout is handled, so the caller also gets what a hanging tool had
    // printed so far, with both channels merged.
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    if (!done) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList snapshotNames(const QString& home, const QString& checker)
{
    const QDir dir(home + QStringLiteral("/.vmedit.temp"));
    QStringList args{checker};
    for (const QString& f : dir.entryList({QStringLiteral("*.sav")}, QDir::Files, QDir::Name)) args << dir.filePath(f);
    // Only the checker is in the list, so there are no snapshots and Python is not started.
    if (args.size() == 1) return {};
    QString out;
    // A failing checker gives one entry with its output, so a comparison with expected names fails
    // and shows the reason.
    if (runTool(QStringLiteral("/usr/bin/python3"), args, home, &out) != 0) return {QStringLiteral("FAULT ") + out};
    QStringList names;
    // Takes everything from the third field on, so names may contain spaces: "a b My film" gives
    // "My film".
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) names << line.section(u' ', 2);
    return names;
}

} // namespace vmx
