// The real-window test rig: tests with the CTest label "xvfb" run in an X server of their own.
//
// A test program made with vm_add_test(... XVFB) links this library and its main, which starts
// Xvfb on a free display (1600x1000, or the size the environment setting VMX_SCREEN gives as
// "1024x768"; depth 24, 96 dpi), points DISPLAY at it, fixes the look (Fusion style, DejaVu fonts
// only, no scaling) for its own QApplication and for every program it starts, runs the tests and
// stops the server. Each test program (each case, under CTest) has its
// own server, so tests run in parallel and beside other developers' servers: the display is one
// of :100 to :999 whose lock file /tmp/.X<n>-lock the new server could take (it is ours only when
// the lock names its pid), tried from a place the process id picks.
// vmedit itself is started and read through vmx::Editor (editor.h).
//
// Coordinates are global screen pixels. Input goes through XTest, so the program under test gets
// real X events, whether the window is the test's own or vmedit's.
// Waits poll a condition until a deadline (processing the test's own Qt events meanwhile); no
// test waits by sleeping alone.
//
//   vmx::click(r.center());                        // mouse
//   vmx::key("Ctrl+Shift+S");                      // a key with modifiers (QKeySequence text)
//   ASSERT_TRUE(vmx::waitUntil([&] { return QFile::exists(name); }));
//   const QImage shot = vmx::grab(r, "after-click"); // kept beside the test's output on failure
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vmx {

// Deadline of the waits, in milliseconds.
constexpr int kWait = 30000;

// ---- the server ----

// ":N" of the rig's server ("" before it runs).
QString display();
QSize screenSize();
// The environment the rig gives to programs it starts (DISPLAY, QT_QPA_PLATFORM=xcb, style, fonts,
// no scaling) as NAME=VALUE entries.
QStringList environment();

// ---- windows ----

struct Window {
    unsigned long id = 0; // X window
    QString title;
    QRect rect; // on the screen
    explicit operator bool() const { return id != 0; }
};

// The viewable top-level windows, in stacking order (bottom first).
std::vector<Window> windows();
// The first viewable top-level window whose title contains part; none when there is none.
Window findWindow(const QString& part);
// Waits for such a window (false at the deadline).
bool waitForWindow(const QString& part, Window* found = nullptr, int ms = kWait);
// Moves and resizes a top-level window (no window manager runs: this is what maximizing does).
void setGeometry(const Window& w, const QRect& r);
// Gives a top-level window the keyboard focus (what a window manager does for a new window).
void focus(const Window& w);
// Shows a top-level widget of this program at r (screen coordinates), waits until the server
// shows it, and gives it the focus; its window, none at the deadline.
Window show(QWidget* top, const QRect& r, int ms = kWait);

// ---- input ----

// Button 1 left, 2 middle, 3 right.
enum Button : int { Left = 1, Middle = 2, Right = 3 };

// Moves the pointer and, when the pointer is over a window or a button is held, waits until a
// program under test has handled the motion (its pointer witness shows p; at most kPointerWait),
// so each motion is taken on its own and a release never comes before the last motion's state:
// drags do not depend on the machine's load.
void move(QPoint p);
void press(Button b = Left);
void release(Button b = Left);
// Modifiers are QKeySequence texts ("Ctrl", "Shift+Alt"), held around the action.
void click(QPoint p, Button b = Left, const QString& modifiers = QString());
void doubleClick(QPoint p, Button b = Left);
// Presses at from, moves to to in steps (each a motion event), releases there.
void drag(QPoint from, QPoint to, Button b = Left, int steps = 12, const QString& modifiers = QString());
// Wheel clicks at p: positive away from the user (up), negative toward; horizontal with
// horizontal = true (positive right).
void wheel(QPoint p, int clicks, bool horizontal = false);
// One key with modifiers, in QKeySequence's portable text: "Alt+F", "Ctrl+Shift+S", "Return",
// "Esc", "Left", "F2", "a". Several keys in a row: "Alt+F, A".
void key(const QString& sequence);
// Types text as a user would (Shift where the keyboard needs it); "\n" is Return.
void type(const QString& text);
// Waits until the server has handled every event sent so far.
void sync();

// The longest wait of move() for a program to handle a motion: a motion no watched program is
// given (over a window of another program) costs this much and is then taken as sent.
constexpr int kPointerWait = 5000;
// A program under test as a witness of the pointer: lastSeen gives the screen position of the last
// mouse event it handled (none before the first). This program's own widgets are one (installed
// with the first input), and vmx::Editor adds the editor it starts (read from the file it
// writes beside its widget file). The id removes it.
int addPointerWitness(std::function<std::optional<QPoint>()> lastSeen);
void removePointerWitness(int id);
// Waits until a witness has handled a mouse event at p (processing this program's events); false
// at the deadline.
bool waitForPointer(QPoint p, int ms = kPointerWait);

// ---- waiting ----

// Polls done() (about every 20 ms, processing this program's events) until it holds; false at
// the deadline.
bool waitUntil(const std::function<bool()>& done, int ms = kWait);

// ---- pixels ----

// The screen, or a rectangle of it, as it is shown now (RGB32). A label keeps the picture for the
// failure report: when the test fails, every kept picture and one of the whole screen at its
// first failure are saved as PNG files in the test's working folder ("xvfb-shots/"), and their paths
// printed.
QImage grab(const QRect& r = QRect(), const QString& label = QString());
void keepOnFailure(const QImage& image, const QString& label);
// Columns of image row y (or every row of the image when y < 0) holding colour c within tol per
// channel; sorted, each once.
std::vector<int> columnsOf(const QImage& image, QRgb c, int tol = 0, int y = -1);
// The colour shown at p now.
QRgb pixelAt(QPoint p);
// Whether colour p is c within tol per channel.
bool near(QRgb p, const QColor& c, int tol = 2);

} // namespace vmx
