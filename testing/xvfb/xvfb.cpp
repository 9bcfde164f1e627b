/*
 * Starts a private Xvfb for the test program, points the environment at it, then drives it through
 * Xlib and XTest: windows are found by title, pointer and keys are faked, pixels are read back.
 * The process-wide Server behind server() holds the connection used for all of this, so
 * startServer has to succeed first. Input is spaced out by pace and by waitForPointer, so that a
 * slow receiver handles one event before the next is sent. Witnesses report the last pointer
 * position a program saw, and move waits until one of them matches. Images with a label stay in a
 * short list until saveKept writes them or clearKept drops them.
 */
#include "xvfb.h"
#include "xcbpointer.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "privatefonts.h"
#include "xvfb_server.h"

namespace vmx {

namespace {

constexpr int kWidth = 1600, kHeight = 1000, kDepth = 24;

// The screen's size: VMX_SCREEN ("1024x768") when set to a sensible size, else 1600 x 1000.
QSize rigScreen()
{
    // Read once, at the first call, so a later change of the variable has no effect and all
    // callers agree on the size. "1024x768" is taken; "200x100" is too small and "1024x768x16" has
    // three parts, so both give the default.
    static const QSize s = [] {
        const QList<QByteArray> wh = qgetenv("VMX_SCREEN").split('x');
        if (wh.size() == 2) {
            const int w = wh[0].toInt(), h = wh[1].toInt();
            if (w >= 320 && h >= 240 && w <= 8192 && h <= 8192) return QSize(w, h);
        }
        return QSize(kWidth, kHeight);
    }();
    return s;
}
// Displays the rig tries: above xvfb-run's 99, from a start that differs between processes;
// at most kTries of them.
constexpr int kFirstDisplay = 100, kDisplays = 900, kTries = 64;

// The state of the one server. A non-null x is the sign that it runs; pid is the child to stop and
// reap, and number stays -1 while there is no display.
struct Server {
    pid_t pid = 0;
    int number = -1;
    ::Display* x = nullptr;
    std::unique_ptr<QTemporaryDir> dir; // fonts, runtime folder, the server's output
    QStringList env;
};

Server& server()
{
    static Server s;
    return s;
}

::Display* X()
{
    ::Display* d = server().x;
    // ADD_FAILURE marks the test as failed but does not leave the function, so callers still have
    // to check for null.
    if (!d) ADD_FAILURE() << "the rig's X server is not running";
    return d;
}

// The pid a server's lock file names, or 0.
pid_t lockOwner(int n)
{
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/.X%d-lock", n);
    FILE* f = std::fopen(name, "r");
    if (!f) return 0;
    long pid = 0;
    // A lock file without a number in it yet counts as no owner; tryDisplay simply asks again on
    // its next round.
    if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
    std::fclose(f);
    return pid_t(pid);
}

// Starts Xvfb on display n; true once it answers. False when the display is taken (the server
// exits at once: its lock file or its socket belongs to another).
bool tryDisplay(int n, const QString& log, QString* error)
{
    // The strings are built before the fork, so the child only has to pass ready buffers to system
    // calls.
    const QByteArray name = ":" + QByteArray::number(n);
    const QByteArray screen = QByteArray::number(rigScreen().width()) + "x" + QByteArray::number(rigScreen().height()) +
                              "x" + QByteArray::number(kDepth);
    const QByteArray logFile = log.toLocal8Bit();
    // Taken before the fork for the child's check: a parent that ended before prctl took effect
    // would never trigger the death signal, and the child sees this by its changed parent.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("fork failed");
        return false;
    }
    if (pid == 0) {
        // The server ends with the test program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // Opened for appending, because the attempts on different displays share one log.
        const int out = open(logFile.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // With -noreset the server keeps its state when its last client disconnects, so a test may
        // close one program and start another.
        execlp("Xvfb", "Xvfb", name.constData(), "-screen", "0", screen.constData(), "-dpi", "96", "-nolisten", "tcp",
               "-noreset", "-nocursor", static_cast<char*>(nullptr));
        // Reached only when execlp fails. The parent takes 127 as "could not be started", unlike
        // the exit of a server whose display was taken.
        _exit(127);
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        int status = 0;
        // An exit here also reaps the child. Only code 127 sets *error; an empty *error tells
        // startServer to try the next display.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127) *error = QStringLiteral("Xvfb could not be started");
            return false;
        }
        // Only our own server: the lock file names it.
        if (lockOwner(n) == pid) {
            if (::Display* d = XOpenDisplay(name.constData())) {
                // The shared state is filled in only after the connection opened, so a failed
                // attempt leaves nothing behind in it.
                server().pid = pid;
                server().number = n;
                server().x = d;
                return true;
            }
        }
        QThread::msleep(10);
    }
    // A server that hangs is killed and reaped, and the error text set below makes startServer
    // give up instead of spending 15 seconds on each further display.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *error = QStringLiteral("Xvfb did not answer on ") + QString::fromLatin1(name);
    return false;
}

// The tests' private font configuration (privatefonts.h) in the server's folder, so text has the
// same metrics on every machine.
QString writeFontConfig(const QString& dir)
{
    return QString::fromStdString(vmtest::writePrivateFontConfig(dir.toStdString()));
}

// Sets the variable for this process, whose children inherit it, and records it as NAME=VALUE for
// environment(), for callers that build a child's environment themselves.
void setEnv(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
    server().env << QString::fromLatin1(name) + QLatin1Char('=') + value;
}

// ---- keys ----

struct Held {
    // Keys pressed so far, in order. The destructor releases them last to first, so a modifier
    // does not stay down on the server when a function returns early.
    std::vector<KeyCode> codes;
    ~Held()
    {
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(server().x, *it, False, 0);
        if (server().x) XSync(server().x, False);
    }
};

KeyCode codeOf(KeySym sym)
{
    ::Display* d = X();
    return d ? XKeysymToKeycode(d, sym) : 0;
}

// A key is recorded only after its press was sent, so the destructor releases just what was
// pressed. A modifier the keyboard lacks is skipped.
void pressCode(Held& held, KeySym sym)
{
    if (const KeyCode c = codeOf(sym)) {
        XTestFakeKeyEvent(server().x, c, True, 0);
        held.codes.push_back(c);
    }
}

// Presses the modifiers a text such as "Ctrl+Shift" names.
void pressModifiers(Held& held, const QString& text)
{
    // "Ctrl+Shift" presses Control, then Shift; an empty text presses nothing. An unknown name
    // fails the test, but the remaining parts are still pressed.
    for (const QString& part : text.split(u'+', Qt::SkipEmptyParts)) {
        const QString m = part.trimmed().toLower();
        if (m == u"ctrl" || m == u"control")
            pressCode(held, XK_Control_L);
        else if (m == u"shift")
            pressCode(held, XK_Shift_L);
        else if (m == u"alt")
            pressCode(held, XK_Alt_L);
        else if (m == u"meta" || m == u"super")
            pressCode(held, XK_Super_L);
        else
            ADD_FAILURE() << "unknown modifier " << m.toStdString();
    }
}

void pressModifiers(Held& held, Qt::KeyboardModifiers m)
{
    if (m & Qt::ControlModifier) pressCode(held, XK_Control_L);
    if (m & Qt::ShiftModifier) pressCode(held, XK_Shift_L);
    if (m & Qt::AltModifier) pressCode(held, XK_Alt_L);
    if (m & Qt::MetaModifier) pressCode(held, XK_Super_L);
}

// Presses and releases the key of sym, with Shift when the keyboard has sym on its shifted level.
void tap(KeySym sym, Qt::KeyboardModifiers mods, const std::string& what)
{
    ::Display* d = X();
    if (!d) return;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) {
        ADD_FAILURE() << "no key on the keyboard gives " << what;
        return;
    }
    // On a US keyboard "!" shares its key with "1": level 0 gives "1" and level 1 gives "!", so
    // Shift is added. Without it the key would type "1".
    if (XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym) mods |= Qt::ShiftModifier;
    // Held goes out of scope after the key's release is sent, so the modifiers cover both the
    // press and the release.
    Held held;
    pressModifiers(held, mods);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
}

// Turns a Qt key code into an X keysym, NoSymbol when there is none. The table is searched first,
// as those keys have different codes in Qt and X.
KeySym symOfKey(int key)
{
    struct Pair {
        int key;
        KeySym sym;
    };
    static const Pair specials[] = {
        {Qt::Key_Escape, XK_Escape},       {Qt::Key_Tab, XK_Tab},       {Qt::Key_Backtab, XK_ISO_Left_Tab},
        {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Insert, XK_Insert},       {Qt::Key_Delete, XK_Delete}, {Qt::Key_Pause, XK_Pause},
        {Qt::Key_Print, XK_Print},         {Qt::Key_Home, XK_Home},     {Qt::Key_End, XK_End},
        {Qt::Key_Left, XK_Left},           {Qt::Key_Up, XK_Up},         {Qt::Key_Right, XK_Right},
        {Qt::Key_Down, XK_Down},           {Qt::Key_PageUp, XK_Prior},  {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Menu, XK_Menu},           {Qt::Key_Space, XK_space},
    };
    for (const Pair& p : specials)
        if (p.key == key) return p.sym;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
    // Letters become lower-case keysyms: Qt::Key_C is Key_A + 2 and gives XK_c. That is the
    // unshifted level, so tap adds no Shift and "Ctrl+C" stays without one.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
    if (key > 0x20 && key < 0x100) return KeySym(key); // Latin-1 keys are their own keysyms
    return NoSymbol;
}

// The gap between two input events: the receiver (this program too) handles each on its own, so
// motion is not merged into one event.
void pace()
{
    // XSync makes the server take the events, the sleep gives other programs time, and
    // processEvents lets this program's own windows handle theirs.
    if (server().x) XSync(server().x, False);
    QThread::msleep(8);
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// ---- the server ----

bool startServer(QString* error)
{
    Server& s = server();
    // A second call while the server runs changes nothing and succeeds.
    if (s.x) return true;
    s.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vm-xvfb-XXXXXX"));
    if (!s.dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString log = s.dir->filePath(QStringLiteral("xvfb.log"));
    // Process 12345 starts at 12345 % 900 = 645, thus display 745; past display 999 the search
    // wraps to 100. Test programs running side by side therefore seldom compete for the same
    // number.
    const int start = int(getpid() % kDisplays);
    for (int i = 0; i < kTries && !s.x; ++i) {
        error->clear();
        // An empty error means the display was taken and the next one is worth trying; with a text
        // the cause would be the same everywhere, so the loop ends.
        if (!tryDisplay(kFirstDisplay + (start + i) % kDisplays, log, error) && !error->isEmpty()) break;
    }
    if (!s.x) {
        QFile f(log);
        // The end of the server's own output is added to the error, at most 2000 bytes.
        if (f.open(QIODevice::ReadOnly))
            *error += QStringLiteral("\n") + QString::fromLocal8Bit(f.readAll().right(2000));
        if (error->isEmpty()) *error = QStringLiteral("no free display");
        return false;
    }
    // A window may go between two requests about it (a menu closing): its errors are no fault.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    int event, base, major, minor;
    // All faked input goes through XTest, so a server without it is stopped again.
    if (!XTestQueryExtension(s.x, &event, &base, &major, &minor)) {
        *error = QStringLiteral("the server has no XTest");
        stopServer();
        return false;
    }

    // What every window of the test sees: this server, the xcb platform, a fixed style, fonts
    // and scale, no desktop's theme.
    setEnv("DISPLAY", display());
    // Qt reads its platform and scaling settings while the application object is built, so
    // startServer must run before that for them to act in this process.
    setEnv("QT_QPA_PLATFORM", QStringLiteral("xcb"));
    setEnv("QT_STYLE_OVERRIDE", QStringLiteral("Fusion"));
    setEnv("QT_QPA_PLATFORMTHEME", QStringLiteral("generic"));
    setEnv("QT_ENABLE_HIGHDPI_SCALING", QStringLiteral("0"));
    setEnv("QT_SCALE_FACTOR", QStringLiteral("1"));
    setEnv("QT_FONT_DPI", QStringLiteral("96"));
    const QString fonts = writeFontConfig(s.dir->path());
    // When no configuration could be written, FONTCONFIG_FILE is left as it was.
    if (!fonts.isEmpty()) setEnv("FONTCONFIG_FILE", fonts);
    const QString runtime = s.dir->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The runtime folder has to be accessible to its owner alone, as the XDG rules ask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("XDG_RUNTIME_DIR", runtime);
    // No session bus: a window's accessibility bridge is refused at once instead of starting one
    // (a start that forks from a busy process could wait for ever).
    setEnv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + s.dir->filePath(QStringLiteral("no-bus")));
    // These could bring back a desktop's theme, scale or display. They are only removed from this
    // process, so environment() does not mention them.
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
          "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_XCB_NO_XI2_MOUSE", "WAYLAND_DISPLAY"})
        qunsetenv(name);
    XSync(s.x, False);
    return true;
}

void stopServer()
{
    Server& s = server();
    // The connection is closed before the server is told to end, since Xlib ends the whole program
    // when it uses a connection that has broken.
    if (s.x) {
        XCloseDisplay(s.x);
        s.x = nullptr;
    }
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        int status = 0;
        // Gives the server up to 300 x 10 ms, three seconds, to end. If the loop has reaped it,
        // the next waitpid returns -1 rather than 0 and the SIGKILL is skipped.
        for (int i = 0; i < 300 && waitpid(s.pid, &status, WNOHANG) == 0; ++i) QThread::msleep(10);
        if (waitpid(s.pid, &status, WNOHANG) == 0) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &status, 0);
        }
        s.pid = 0;
    }
    s.number = -1;
    // Deletes the folder last, as the server writes its log there until it ends.
    s.dir.reset();
}

QString display() { return server().number >= 0 ? QStringLiteral(":%1").arg(server().number) : QString(); }

QSize screenSize() { return rigScreen(); }

QStringList environment() { return server().env; }

// ---- windows ----

namespace {

QString titleOf(::Display* d, ::Window w)
{
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    // Reads up to 4096 units of 32 bits, so 16384 bytes of title. The type is checked because a
    // property of another type also counts as Success.
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    }
    if (data) XFree(data);
    // Programs that set only the older WM_NAME are still found by this second lookup.
    if (title.isEmpty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) title = QString::fromLocal8Bit(name);
        if (name) XFree(name);
    }
    return title;
}

} // namespace

// Lists the root's direct children, lowest in the stacking order first. Their parent is the root,
// so x and y are screen positions.
std::vector<Window> windows()
{
    std::vector<Window> out;
    ::Display* d = X();
    if (!d) return out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        // A window can vanish after XQueryTree listed it; the failing request then skips it.
        // Unmapped windows are left out too.
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        out.push_back({children[i], titleOf(d, children[i]), QRect(a.x, a.y, a.width, a.height)});
    }
    if (children) XFree(children);
    return out;
}

Window findWindow(const QString& part)
{
    // The lowest matching window wins, and an empty part matches every title. Without a match the
    // returned Window tests as false, which waitForWindow relies on.
    for (const Window& w : windows())
        if (w.title.contains(part)) return w;
    return {};
}

bool waitForWindow(const QString& part, Window* found, int ms)
{
    Window w;
    // The lambda stores each result in w, so after a timeout *found is an empty Window, not an old
    // value.
    const bool ok = waitUntil([&] { return bool(w = findWindow(part)); }, ms);
    if (found) *found = w;
    return ok;
}

void setGeometry(const Window& w, const QRect& r)
{
    if (::Display* d = X()) {
        // XSync only makes sure that the server has done the resize; the program that owns the
        // window may still have to lay out and repaint.
        XMoveResizeWindow(d, w.id, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
        XSync(d, False);
    }
}

void focus(const Window& w)
{
    if (::Display* d = X()) {
        // The focus is set directly on the server. If the window goes away, the focus reverts to
        // whatever is under the pointer.
        XSetInputFocus(d, w.id, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
    }
}

Window show(QWidget* top, const QRect& r, int ms)
{
    top->setGeometry(r);
    top->show();
    // On the xcb platform winId is the X window's id, so the widget is found by id and needs no
    // title.
    const unsigned long id = top->winId();
    Window found;
    waitUntil(
        [&] {
            for (const Window& w : windows())
                if (w.id == id) found = w;
            return bool(found);
        },
        ms);
    if (!found) return found;
    focus(found);
    top->activateWindow();
    // Both waits have the full ms, so the call can take twice that. An empty Window is returned
    // when the widget was not shown or did not become active.
    if (!waitUntil([&] { return top->isActiveWindow(); }, ms)) return {};
    return found;
}

// ---- input ----

namespace {

// The pointer position of the last pointer event this program read from the server (seen before
// Qt hands it on, so also while a drag and drop consumes the mouse events) or gave its widgets.
class PointerSeen : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;
    std::optional<QPoint> last;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        QPoint at;
        if (eventType == "xcb_generic_event_t" && xcbPointerEvent(message, &at)) last = at;
        // False lets the event go on to Qt; this filter only looks, as does eventFilter below.
        return false;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                // Only events to widgets count, so those sent to other objects do not change the
                // position.
                if (o->isWidgetType()) last = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                break;
            default:
                break;
        }
        return false;
    }
};

std::map<int, std::function<std::optional<QPoint>()>>& witnesses()
{
    static std::map<int, std::function<std::optional<QPoint>()>> w;
    return w;
}

// This program's own witness, installed once its application exists.
void watchOwnPointer()
{
    // The watcher is a child of the application and dies with it. QPointer then turns null, so a
    // later application gets a new watcher.
    static QPointer<PointerSeen> seen;
    if (seen || !QCoreApplication::instance()) return;
    seen = new PointerSeen(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(seen);
    QCoreApplication::instance()->installNativeEventFilter(seen);
    addPointerWitness([] { return seen ? seen->last : std::nullopt; });
}

// Where the pointer is, whether it is over a window and whether a button is held.
bool queryPointer(::Display* d, QPoint* at, bool* overWindow, bool* buttonHeld)
{
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // Fails when the pointer is on another screen. The child is the root's direct child under the
    // pointer, 0 over the bare root.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    *at = QPoint(rx, ry);
    *overWindow = child != 0;
    *buttonHeld = (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
    return true;
}

} // namespace

int addPointerWitness(std::function<std::optional<QPoint>()> lastSeen)
{
    static int next = 0;
    // Ids start at 1 and are not used again, so removing an old id cannot hit a newer witness.
    witnesses()[++next] = std::move(lastSeen);
    return next;
}

void removePointerWitness(int id) { witnesses().erase(id); }

bool waitForPointer(QPoint p, int ms)
{
    watchOwnPointer();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // An empty optional never equals p, so a witness that has seen nothing does not match. One
        // match is enough, because only one program gets the motion.
        for (const auto& w : witnesses())
            if (w.second && w.second() == p) return true;
        // Checked after the witnesses, so even ms = 0 looks at them once.
        if (clock.elapsed() >= ms) return false;
        QThread::msleep(2);
    }
}

void move(QPoint p)
{
    ::Display* d = X();
    if (!d) return;
    watchOwnPointer();
    QPoint from;
    bool over = false, held = false;
    // Asked before the motion, because afterwards the starting point and the window left behind
    // are no longer known.
    const bool known = queryPointer(d, &from, &over, &held);
    XTestFakeMotionEvent(d, -1, p.x(), p.y(), 0);
    XSync(d, False);
    // The motion must be handled before the next input event is sent: a program that is slow
    // (under load) would otherwise take several motions as one, or a release before the last
    // motion's state. A motion reaches a program when the pointer is over one of its windows, or
    // while a button is held (the program's grab); none is made when the pointer does not move.
    if (!known || from == p) return;
    bool overAfter = false, heldAfter = false;
    QPoint now;
    // From bare root to bare root with no button held, no program would report the motion and the
    // whole kPointerWait would be lost.
    if (!queryPointer(d, &now, &overAfter, &heldAfter) || (!over && !overAfter && !held)) return;
    // The result is not used: a program without a witness only costs the wait, and the input goes
    // on.
    waitForPointer(p, kPointerWait);
}

void press(Button b)
{
    if (::Display* d = X()) {
        // The value of Button is the X button number itself, which lets wheel pass 4 to 7.
        XTestFakeButtonEvent(d, unsigned(b), True, 0);
        XSync(d, False);
    }
}

void release(Button b)
{
    if (::Display* d = X()) {
        XTestFakeButtonEvent(d, unsigned(b), False, 0);
        XSync(d, False);
    }
}

void click(QPoint p, Button b, const QString& modifiers)
{
    move(p);
    pace();
    // The modifiers go down after the pointer has arrived and come up when held is destroyed,
    // after the button's release.
    Held held;
    pressModifiers(held, modifiers);
    press(b);
    release(b);
}

void doubleClick(QPoint p, Button b)
{
    move(p);
    pace();
    // No pace between the two clicks, so they stay well within the double-click interval.
    press(b);
    release(b);
    press(b);
    release(b);
}

void drag(QPoint from, QPoint to, Button b, int steps, const QString& modifiers)
{
    // Zero or negative steps become one, which avoids a division by zero below.
    steps = std::max(steps, 1);
    move(from);
    pace();
    Held held;
    pressModifiers(held, modifiers);
    press(b);
    pace();
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps rounding from adding up: 10 pixels in 3 steps go to 3,
        // 7 and 10. The last step lands exactly on to.
        move(from + (to - from) * i / steps);
        pace();
    }
    release(b);
}

void wheel(QPoint p, int clicks, bool horizontal)
{
    move(p);
    pace();
    // Buttons 4 and 5 scroll up and down, 6 and 7 left and right.
    const Button b = Button(horizontal ? (clicks > 0 ? 7 : 6) : (clicks > 0 ? 4 : 5));
    // The sign picks the button and the amount the number of clicks: -2 vertically is button 5
    // twice, and 0 only moves the pointer.
    for (int i = 0; i < std::abs(clicks); ++i) {
        press(b);
        release(b);
        pace();
    }
}

void key(const QString& sequence)
{
    const QKeySequence seq = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    if (seq.isEmpty()) {
        ADD_FAILURE() << "not a key sequence: " << sequence.toStdString();
        return;
    }
    // A sequence such as "Ctrl+K, Ctrl+C" is sent chord by chord, each with its own modifiers
    // pressed and released.
    for (int i = 0; i < seq.count(); ++i) {
        const QKeyCombination k = seq[i];
        const KeySym sym = symOfKey(k.key());
        if (sym == NoSymbol) {
            ADD_FAILURE() << "no key for " << sequence.toStdString();
            return;
        }
        tap(sym, k.keyboardModifiers(), sequence.toStdString());
        sync();
        pace();
    }
}

void type(const QString& text)
{
    // Latin-1 characters are their own keysyms, while others use X's Unicode range: the euro sign
    // U+20AC becomes 0x010020AC. tap reports a character the keyboard cannot give, and the rest is
    // still typed.
    for (const QChar c : text) {
        KeySym sym;
        if (c == u'\n')
            sym = XK_Return;
        else if (c == u'\t')
            sym = XK_Tab;
        else if (c.unicode() < 0x100)
            sym = c.unicode();
        else
            sym = 0x01000000 | c.unicode();
        tap(sym, {}, QString(c).toStdString());
        sync();
        pace();
    }
}

void sync()
{
    // Returns once the server has processed the requests, which does not mean that a program has
    // handled the resulting events.
    if (server().x) XSync(server().x, False);
}

// ---- waiting ----

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // This program's events are processed before each check, otherwise a condition on its own
        // widgets could never come true.
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
        if (clock.elapsed() >= ms) return false;
        QThread::msleep(15);
    }
}

// ---- pixels ----

QImage grab(const QRect& r, const QString& label)
{
    ::Display* d = X();
    if (!d) return QImage();
    // A null rectangle means the whole screen. Others are clipped, since XGetImage fails beyond
    // the edge: 20 pixels from x = 1590 on a 1600 wide screen give an image 10 wide.
    const QRect area = (r.isNull() ? QRect(QPoint(0, 0), screenSize()) : r) & QRect(QPoint(0, 0), screenSize());
    if (area.isEmpty()) return QImage();
    XSync(d, False);
    XImage* xi = XGetImage(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                           AllPlanes, ZPixmap);
    if (!xi) return QImage();
    QImage out(area.size(), QImage::Format_RGB32);
    // True when the server's pixels lie in memory as QRgb does on a little-endian machine, so that
    // whole rows can be copied.
    const bool direct = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && xi->red_mask == 0xff0000 &&
                        xi->green_mask == 0xff00 && xi->blue_mask == 0xff;
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (direct) {
            // Rows are found through bytes_per_line because they may be padded. The fourth byte
            // has no defined value, so the next loop makes each pixel opaque.
            std::memcpy(line, xi->data + size_t(y) * size_t(xi->bytes_per_line), size_t(area.width()) * 4);
            for (int x = 0; x < area.width(); ++x) line[x] |= 0xff000000u;
        } else {
            for (int x = 0; x < area.width(); ++x) line[x] = 0xff000000u | (XGetPixel(xi, x, y) & 0xffffffu);
        }
    }
    XDestroyImage(xi);
    if (!label.isEmpty()) keepOnFailure(out, label);
    return out;
}

namespace {

struct Kept {
    QImage image;
    QString label;
};

std::vector<Kept>& kept()
{
    static std::vector<Kept> k;
    return k;
}

} // namespace

void keepOnFailure(const QImage& image, const QString& label)
{
    auto& k = kept();
    // At most 16 images are held; the oldest goes first, so those nearest to the failure remain.
    if (k.size() >= 16) k.erase(k.begin());
    k.push_back({image, label});
}

void clearKept() { kept().clear(); }

void saveKept(const QString& test)
{
    QDir().mkpath(QStringLiteral("xvfb-shots"));
    int n = 0;
    for (const Kept& k : kept()) {
        QString label = k.label;
        // Characters unfit for a file name become "_": "menu open/1" gives "menu_open_1". The
        // running number keeps images with equal labels apart.
        label.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        const QString file = QDir(QStringLiteral("xvfb-shots"))
                                 .absoluteFilePath(QStringLiteral("%1-%2-%3.png").arg(test).arg(++n).arg(label));
        if (k.image.save(file)) std::fprintf(stderr, "screenshot: %s\n", file.toLocal8Bit().constData());
    }
    // The list is emptied even when a file could not be written, so the next test starts without
    // these images.
    kept().clear();
}

std::vector<int> columnsOf(const QImage& image, QRgb c, int tol, int y)
{
    std::vector<int> cols;
    // A negative y searches whole columns; y = 5 gives rows 5 up to but not including 6. A y below
    // the image gives an empty range and no columns.
    const int y0 = y < 0 ? 0 : y, y1 = y < 0 ? image.height() : std::min(y + 1, image.height());
    for (int x = 0; x < image.width(); ++x)
        for (int row = y0; row < y1; ++row) {
            const QRgb p = image.pixel(x, row);
            if (std::abs(qRed(p) - qRed(c)) <= tol && std::abs(qGreen(p) - qGreen(c)) <= tol &&
                std::abs(qBlue(p) - qBlue(c)) <= tol) {
                cols.push_back(x);
                // One matching pixel is enough, so a column is listed once and the result rises
                // from left to right.
                break;
            }
        }
    return cols;
}

// Each call fetches one pixel from the server, and without a label nothing is kept for a failed
// test.
QRgb pixelAt(QPoint p) { return grab(QRect(p, QSize(1, 1))).pixel(0, 0); }

bool near(QRgb p, const QColor& c, int tol)
{
    // The tolerance holds for each channel and includes its limit: with tol 2, 100 matches 102 but
    // not 103. Alpha is not compared.
    return std::abs(qRed(p) - c.red()) <= tol && std::abs(qGreen(p) - c.green()) <= tol &&
           std::abs(qBlue(p) - c.blue()) <= tol;
}

} // namespace vmx
