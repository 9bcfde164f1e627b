// The rig on a window of the test's own: windows found by title, XTest input arriving as the
// events a user's would, and screen pictures where the window's geometry says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include <unistd.h>

#include "xvfb.h"

namespace {

// qRgb gives full alpha, as pixel() does on an RGB32 picture, so the tests can compare with == and
// a tolerance of 0.
constexpr QRgb kFill = qRgb(10, 200, 30);
constexpr QRgb kMark = qRgb(250, 0, 0);
// In the probe's own coordinates. With the window at x = 100 and no layout margin, the column
// shows at screen x = 223.
constexpr int kMarkX = 123;

// Records what reaches it; fills itself with kFill and one column of kMark.
class Probe : public QWidget {
public:
    // A copy of the event's fields, since the event itself is gone once its handler returns. For a
    // motion, button is NoButton, and buttons tells what is held.
    struct Mouse {
        QEvent::Type type;
        QPoint pos;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
    };
    std::vector<Mouse> mouse;
    std::vector<QPoint> wheels; // angle deltas
    // Presses of a modifier alone are left out, so "Ctrl+Shift+S" leaves a single entry, S with
    // both modifiers.
    std::vector<QKeyCombination> keys;
    // Milliseconds that each motion handler blocks; 0 for no delay.
    int slowMs = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(kFill));
        // Drawn after the fill, which would otherwise cover it.
        p.fillRect(kMarkX, 0, 1, height(), QColor(kMark));
    }
    void record(QMouseEvent* e)
    {
        mouse.push_back({e->type(), e->position().toPoint(), e->button(), e->buttons(), e->modifiers()});
    }
    void mousePressEvent(QMouseEvent* e) override { record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { record(e); }
    // Qt delivers the second press of a double click here instead of as a press, so a double click
    // records one press, one double click and two releases.
    void mouseDoubleClickEvent(QMouseEvent* e) override { record(e); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Recorded before the sleep. The sleep blocks the event loop, so motions sent meanwhile
        // would queue up and could be merged.
        record(e);
        if (slowMs) QThread::msleep(unsigned(slowMs)); // a program under load
    }
    void wheelEvent(QWheelEvent* e) override { wheels.push_back(e->angleDelta()); }
    void keyPressEvent(QKeyEvent* e) override
    {
        const int k = e->key();
        if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt && k != Qt::Key_Meta)
            keys.push_back(e->keyCombination());
    }
};

// gtest builds a new fixture for each test, after the global environment's SetUp, so the
// QApplication that top needs already exists.
struct Rig : ::testing::Test {
    QWidget top;
    Probe* probe = nullptr;
    QLineEdit* edit = nullptr;
    vmx::Window window;
    const QRect where{100, 120, 400, 300};

    void SetUp() override
    {
        top.setWindowTitle(QStringLiteral("vmx probe %1").arg(getpid()));
        auto* layout = new QVBoxLayout(&top);
        // Without margins the probe's (0, 0) is the window's top left corner and the probe is the
        // full 400 pixels wide.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The layout hands the probe and the line edit to top, which deletes them; the raw
        // pointers hold as long as the fixture does.
        probe = new Probe;
        probe->setFocusPolicy(Qt::StrongFocus);
        // Motions arrive only while a button is held, so moving the pointer to a click's place
        // records nothing.
        probe->setMouseTracking(false);
        edit = new QLineEdit;
        // The stretch gives the probe the height the line edit leaves, somewhat less than 300;
        // points used in the tests must stay within it.
        layout->addWidget(probe, 1);
        layout->addWidget(edit);
        window = vmx::show(&top, where);
        // A fatal failure here keeps gtest from running the test body.
        ASSERT_TRUE(window);
        probe->setFocus();
    }
    QPoint global(QPoint local) const { return probe->mapToGlobal(local); }
    // The probe's events of one type.
    std::vector<Probe::Mouse> of(QEvent::Type t) const
    {
        std::vector<Probe::Mouse> out;
        for (const auto& m : probe->mouse)
            if (m.type == t) out.push_back(m);
        return out;
    }
};

TEST_F(Rig, WindowAndPicturesWhereTheGeometrySays)
{
    EXPECT_EQ(window.rect, where);
    EXPECT_EQ(window.title, top.windowTitle());
    vmx::Window byTitle;
    ASSERT_TRUE(vmx::waitForWindow(QStringLiteral("vmx probe"), &byTitle));
    EXPECT_EQ(byTitle.id, window.id);
    EXPECT_FALSE(vmx::findWindow(QStringLiteral("no such window title")));
    const QRect area(probe->mapToGlobal(QPoint(0, 0)), probe->size());
    // A window can be viewable before its first paint, so wait for the fill colour before taking
    // the picture.
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::grab(area).pixel(0, 0) == kFill; }));
    const QImage shot = vmx::grab(area, QStringLiteral("probe"));
    EXPECT_EQ(vmx::columnsOf(shot, kMark), std::vector<int>{kMarkX});
    // The whole screen holds the same column at the window's place; nothing else is red.
    EXPECT_EQ(vmx::columnsOf(vmx::grab(), kMark, 0, area.y() + 5), std::vector<int>{area.x() + kMarkX});
    EXPECT_EQ(vmx::grab().size(), vmx::screenSize());
}

TEST_F(Rig, ClicksWithButtonsAndModifiers)
{
    struct Case {
        QPoint at;
        vmx::Button button;
        const char* modifiers;
        Qt::MouseButton want;
        Qt::KeyboardModifiers wantMods;
    } cases[] = {
        {{10, 20}, vmx::Left, "", Qt::LeftButton, Qt::NoModifier},
        {{200, 150}, vmx::Right, "", Qt::RightButton, Qt::NoModifier},
        {{399, 1}, vmx::Middle, "", Qt::MiddleButton, Qt::NoModifier},
        {{55, 66}, vmx::Left, "Ctrl", Qt::LeftButton, Qt::ControlModifier},
        {{77, 88}, vmx::Left, "Shift+Alt", Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier},
    };
    for (const Case& c : cases) {
        // Otherwise the release of the case before would end the wait at once.
        probe->mouse.clear();
        vmx::click(global(c.at), c.button, QString::fromLatin1(c.modifiers));
        ASSERT_TRUE(vmx::waitUntil([&] { return !of(QEvent::MouseButtonRelease).empty(); })) << c.modifiers;
        const auto presses = of(QEvent::MouseButtonPress);
        // Successive left clicks must lie well apart: a quick second one near the first would
        // arrive as a double click and leave no press.
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0].pos, c.at);
        EXPECT_EQ(presses[0].button, c.want);
        EXPECT_EQ(presses[0].mods, c.wantMods) << c.modifiers;
        EXPECT_EQ(of(QEvent::MouseButtonRelease)[0].pos, c.at);
    }
}

TEST_F(Rig, DoubleClickDragAndWheel)
{
    vmx::doubleClick(global({30, 40}));
    // Done when its second release arrived.
    ASSERT_TRUE(vmx::waitUntil([&] { return of(QEvent::MouseButtonRelease).size() == 2; }));
    ASSERT_EQ(of(QEvent::MouseButtonDblClick).size(), 1u);
    EXPECT_EQ(of(QEvent::MouseButtonDblClick)[0].pos, QPoint(30, 40));

    probe->mouse.clear();
    const QPoint from(20, 50), to(320, 250);
    vmx::drag(global(from), global(to));
    ASSERT_TRUE(vmx::waitUntil([&] { return !of(QEvent::MouseButtonRelease).empty(); }));
    ASSERT_EQ(of(QEvent::MouseButtonPress).size(), 1u);
    EXPECT_EQ(of(QEvent::MouseButtonPress)[0].pos, from);
    EXPECT_EQ(of(QEvent::MouseButtonRelease)[0].pos, to);
    // Motion in between, the button held, going one way.
    const auto moves = of(QEvent::MouseMove);
    ASSERT_GE(moves.size(), 3u);
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].buttons, Qt::LeftButton);
        if (i > 0) {
            EXPECT_GE(moves[i].pos.x(), moves[i - 1].pos.x());
        }
    }
    // The first motion must stop short of the end: 300 pixels in 12 steps makes it x = 45, not
    // 320.
    EXPECT_LT(moves.front().pos.x(), to.x());

    vmx::wheel(global({100, 100}), 2);
    vmx::wheel(global({100, 100}), -1);
    vmx::wheel(global({100, 100}), 1, true);
    // One event for each wheel click: two up, one down, one horizontal, in that order in wheels.
    ASSERT_TRUE(vmx::waitUntil([&] { return probe->wheels.size() >= 4; }));
    EXPECT_GT(probe->wheels[0].y(), 0);
    EXPECT_GT(probe->wheels[1].y(), 0);
    EXPECT_LT(probe->wheels[2].y(), 0);
    EXPECT_NE(probe->wheels[3].x(), 0);
}

// A drag on a program that takes long over each motion: every motion reaches it on its own (none
// merged with the next), in order, and the last one before the release.
TEST_F(Rig, EveryMotionIsHandledBeforeTheNextEvent)
{
    probe->slowMs = 40;
    const QPoint from(10, 10), to(370, 250);
    const int steps = 12;
    vmx::drag(global(from), global(to), vmx::Left, steps);
    ASSERT_TRUE(vmx::waitUntil([&] { return !of(QEvent::MouseButtonRelease).empty(); }));
    std::vector<QPoint> moves;
    for (const auto& m : probe->mouse)
        if (m.type == QEvent::MouseMove) moves.push_back(m.pos);
    // Both distances divide evenly by 12, so no rounding enters: steps of (30, 20) from (40, 30)
    // to (370, 250).
    std::vector<QPoint> want;
    for (int i = 1; i <= steps; ++i) want.push_back(from + (to - from) * i / steps);
    // Comparing whole lists catches a merged, missing or reordered motion alike.
    EXPECT_EQ(moves, want);
    ASSERT_FALSE(probe->mouse.empty());
    EXPECT_EQ(probe->mouse.back().type, QEvent::MouseButtonRelease);
    EXPECT_EQ(probe->mouse.back().pos, to);
    // A move where the pointer already is makes no motion, and does not wait for one.
    QElapsedTimer clock;
    clock.start();
    vmx::move(global(to));
    // Waiting for a motion that does not come would take the full 5000 ms; half of that tells the
    // two apart.
    EXPECT_LT(clock.elapsed(), vmx::kPointerWait / 2);
}

TEST_F(Rig, KeysAndTypedText)
{
    vmx::move(global({100, 100}));
    struct Case {
        const char* sequence;
        int key;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier},
        {"Alt+F", Qt::Key_F, Qt::AltModifier},
        {"F2", Qt::Key_F2, Qt::NoModifier},
        {"Esc", Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier | Qt::KeypadModifier},
        {"PgDown", Qt::Key_PageDown, Qt::KeypadModifier},
    };
    for (const Case& c : cases) {
        probe->keys.clear();
        vmx::key(QString::fromLatin1(c.sequence));
        ASSERT_TRUE(vmx::waitUntil([&] { return !probe->keys.empty(); })) << c.sequence;
        EXPECT_EQ(probe->keys[0].key(), c.key) << c.sequence;
        // Cursor keys may carry the keypad flag; the rest must match.
        EXPECT_EQ(probe->keys[0].keyboardModifiers() & ~Qt::KeypadModifier, c.mods & ~Qt::KeypadModifier) << c.sequence;
    }

    // Typed text now goes to the line edit instead of the probe.
    edit->setFocus();
    bool entered = false;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { entered = true; });
    // Mixes capitals and shifted signs with plain characters, so Shift has to go down and up again
    // within the text.
    const QString text = QStringLiteral("Hello, World! 42_x (a+b)=\"c\"");
    // Return comes last, so once returnPressed fires the characters before it have been handled
    // and the text can be compared without another wait.
    vmx::type(text + QLatin1Char('\n'));
    ASSERT_TRUE(vmx::waitUntil([&] { return entered; }));
    EXPECT_EQ(edit->text(), text);
}

TEST_F(Rig, WaitsEndAtTheirDeadline)
{
    EXPECT_FALSE(vmx::waitUntil([] { return false; }, 100));
    bool fired = false;
    // The timer fires only if waitUntil processes events while it polls.
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(vmx::waitUntil([&] { return fired; }));
}

} // namespace
