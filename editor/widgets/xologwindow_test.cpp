#include "xolog.h"
#include "xologwindow.h"
#include "twmodifiers.h"
#include "xokeytable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplashScreen>
#include <thread>
#include <unistd.h>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>

namespace {

void pump()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString viewText(XoLogWindow* w) { return w->text->toPlainText(); }

} // namespace

TEST(LogWindow, LinesBeforeTheWindowReachOnlyTheFile)
{
    const QString name = QStringLiteral("/tmp/vmlogwin_%1.log").arg(getpid());
    XoLog log(name, 0);
    log.update("early line");
    QMainWindow main;
    log.setParentWindow(&main);
    XoLogWindow* w = log.logWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(w->objectName(), QStringLiteral("XoLogWindow"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(main.dockWidgetArea(w), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(w->text->isReadOnly());
    EXPECT_EQ(w->text->lineWrapMode(), QPlainTextEdit::NoWrap);
    log.update("late line %d", 2);
    pump();
    EXPECT_EQ(viewText(w), QStringLiteral("late line 2"));
    log.setParentWindow(&main); // already there: nothing changes
    EXPECT_EQ(log.logWindow(), w);
    log.show(&main);
    EXPECT_FALSE(w->isHidden());
    log.hide();
    EXPECT_TRUE(w->isHidden());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("early line\nlate line 2\n"));
    QFile::remove(name);
}

TEST(LogWindow, LinesFromOtherThreadsArriveAsEvents)
{
    XoLog log(2048);
    QMainWindow main;
    log.show(&main);
    XoLogWindow* w = log.logWindow();
    std::thread t([&] {
        for (int i = 0; i < 50; ++i) log.update("worker %d", i);
    });
    t.join();
    pump();
    const QStringList got = viewText(w).split(QLatin1Char('\n'));
    ASSERT_EQ(got.size(), 50);
    EXPECT_EQ(got.first(), QStringLiteral("worker 0"));
    EXPECT_EQ(got.last(), QStringLiteral("worker 49"));
}

TEST(LogWindow, ParagraphLimitCloseAndFloatingSize)
{
    XoLog log(2048);
    QMainWindow main;
    log.show(&main);
    XoLogWindow* w = log.logWindow();
    w->paragraphLimit = 3;
    for (int i = 0; i < 5; ++i) log.update("p%d", i);
    pump();
    EXPECT_EQ(viewText(w), QStringLiteral("p2\np3\np4"));

    QCloseEvent close;
    QCoreApplication::sendEvent(w, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(w->isHidden());
    EXPECT_NE(log.logWindow(), nullptr);

    w->floatWidth = 240;
    w->floatHeight = 360;
    w->resize(100, 100);
    w->dockundock(true);
    EXPECT_EQ(w->size(), QSize(240, 360));
    // Docking again keeps the size; so does floating before the first sizing.
    w->resize(100, 100);
    w->dockundock(false);
    EXPECT_EQ(w->size(), QSize(100, 100));
    w->floatWidth = -1;
    w->dockundock(true);
    EXPECT_EQ(w->size(), QSize(100, 100));
}

TEST(LogWindow, DeletedWindowStopsTheFeed)
{
    XoLog log(2048);
    {
        QMainWindow main;
        log.setParentWindow(&main);
        EXPECT_NE(log.logWindow(), nullptr);
    }
    EXPECT_EQ(log.logWindow(), nullptr);
    log.update("after the window"); // must not touch the deleted window
    pump();
}

TEST(Splash, ShowsEachLineAsItsMessage)
{
    XoLog log(2048);
    log.showSplash();
    auto* splash = qobject_cast<QSplashScreen*>(log.splashWindow());
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    log.update("Loading plug-ins...");
    pump();
    EXPECT_EQ(splash->message(), QStringLiteral("Loading plug-ins..."));
    log.setSplash(nullptr); // the shell clears the feed, then deletes the window
    delete splash;
    log.update("no splash now");
    pump();
}

TEST(Splash, ShellFactoryAndDeletionClearsTheFeed)
{
    static QPointer<QSplashScreen> made;
    XoLog::splashFactory = []() -> QWidget* {
        made = new QSplashScreen;
        return made;
    };
    XoLog log(2048);
    log.showSplash();
    EXPECT_EQ(log.splashWindow(), made.data());
    delete made.data();
    EXPECT_EQ(log.splashWindow(), nullptr);
    log.update("still fine");
    pump();
    XoLog::splashFactory = nullptr;
}

// Showing the window again scrolls its text to the end, wherever the user had scrolled it.
TEST(LogWindow, ShowingScrollsToTheEnd)
{
    XoLog log(2048);
    QMainWindow main;
    main.resize(400, 300);
    main.show();
    log.show(&main);
    XoLogWindow* w = log.logWindow();
    for (int i = 0; i < 200; ++i) log.update("line %d", i);
    pump();
    QScrollBar* bar = w->text->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    log.hide();
    log.show(&main);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    log.show(&main); // already shown
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The text a menu or button shows: one '&' marks the shortcut letter and is not shown, "&&" shows
// one '&'; the ends are trimmed.
TEST(ShownText, AmpersandsAndEnds)
{
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"&File", "File"},           {"Cut && Paste", "Cut & Paste"}, {"&&", "&"},
        {"a&&&b", "a&b"},           {" Save &as... ", "Save as..."}, {"&&&&", "&&"},
        {"Fades && &Mixes", "Fades & Mixes"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(XoShownText(QString::fromUtf8(c.in)), QString::fromUtf8(c.shown)) << c.in;
}

// Each held modifier key gives its own bit, and none is left once it is released.
TEST(Modifiers, HeldKeysGiveTheirBits)
{
    // A real display answers from its own keyboard, which the test's key events do not reach.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "needs the offscreen platform";
    QWidget w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(TwModifierState(), 0);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifier mod;
        int bit;
    } keys[] = {{Qt::Key_Shift, Qt::ShiftModifier, 0x100},
                {Qt::Key_Control, Qt::ControlModifier, 0x200},
                {Qt::Key_Alt, Qt::AltModifier, 0x400}};
    for (const auto& k : keys) {
        QTest::keyPress(&w, k.key, k.mod);
        EXPECT_EQ(TwModifierState(), k.bit) << k.bit;
        QTest::keyRelease(&w, k.key, Qt::NoModifier);
        EXPECT_EQ(TwModifierState(), 0) << k.bit;
    }
    QTest::keyPress(&w, Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(TwModifierState(), 0x500);
    QTest::keyRelease(&w, Qt::Key_Alt, Qt::NoModifier);
}

// A limit of one paragraph keeps the last line only; a limit of 0 keeps every line.
TEST(LogWindow, ParagraphLimitOfOneAndNone)
{
    for (int limit : {1, 0}) {
        XoLog log(2048);
        QMainWindow main;
        log.show(&main);
        XoLogWindow* w = log.logWindow();
        w->paragraphLimit = limit;
        for (int i = 0; i < 3; ++i) log.update("q%d", i);
        QElapsedTimer deadline;
        deadline.start();
        while (!viewText(w).endsWith("q2") && deadline.elapsed() < 10000) pump();
        EXPECT_EQ(viewText(w), limit ? QStringLiteral("q2") : QStringLiteral("q0\nq1\nq2")) << limit;
    }
}

// A key row matches only its listed keys; the modifier word of a key event holds Shift 0x100,
// Control 0x200 and Alt 0x400 and nothing else.
TEST(KeyTable, ListedKeysAndModifierBits)
{
    const XoKeyDoc doc{{Qt::Key_A, Qt::Key_B, 0, Qt::Key_C}, XoKeyHeld::Any, "test"};
    EXPECT_TRUE(XoKeyMatches(doc, Qt::Key_A, 0));
    EXPECT_TRUE(XoKeyMatches(doc, Qt::Key_B, 0));
    EXPECT_FALSE(XoKeyMatches(doc, Qt::Key_C, 0)); // after the closing 0
    EXPECT_FALSE(XoKeyMatches(doc, Qt::Key_D, 0));
    struct Case {
        Qt::KeyboardModifiers mods;
        int bits;
    } cases[] = {{Qt::NoModifier, 0},
                 {Qt::ShiftModifier, 0x100},
                 {Qt::ControlModifier, 0x200},
                 {Qt::AltModifier, 0x400},
                 {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, 0x700},
                 {Qt::MetaModifier | Qt::KeypadModifier, 0}};
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_A, c.mods);
        EXPECT_EQ(XoKeyModifiers(&e), c.bits) << c.bits;
    }
}

// Each modifier rule of a row over every mix of Shift, Control and Alt: Alt counts for none of
// them, and a key the row does not list matches under no rule.
TEST(KeyTable, EachHeldRuleOverTheModifiers)
{
    const int none = 0, shift = 0x100, control = 0x200, both = 0x300, alt = 0x400;
    struct Case {
        XoKeyHeld held;
        QList<int> matching;
    } cases[] = {
        {XoKeyHeld::Any, {none, shift, control, both, alt, alt | shift, alt | control, alt | both}},
        {XoKeyHeld::Control, {control, both, alt | control, alt | both}},
        {XoKeyHeld::NoControl, {none, shift, alt, alt | shift}},
        {XoKeyHeld::ShiftOrControl, {shift, control, both, alt | shift, alt | control, alt | both}},
        {XoKeyHeld::Neither, {none, alt}},
    };
    for (const Case& c : cases) {
        const XoKeyDoc doc{{Qt::Key_Left, 0, 0, 0}, c.held, "test"};
        for (int m : {none, shift, control, both, alt, alt | shift, alt | control, alt | both}) {
            EXPECT_EQ(XoKeyMatches(doc, Qt::Key_Left, m), c.matching.contains(m)) << int(c.held) << " " << m;
            EXPECT_FALSE(XoKeyMatches(doc, Qt::Key_Right, m)) << int(c.held) << " " << m;
        }
    }
}

// How the manual writes a row's keys: every listed key in order up to the closing 0, joined by
// ", ", each behind the modifier its rule asks for; Shift-or-Control names each key twice.
TEST(KeyTable, KeysAsTheManualWritesThem)
{
    struct Case {
        XoKeyDoc doc;
        const char* text;
    } cases[] = {
        {{{Qt::Key_I, Qt::Key_BracketLeft, 0, Qt::Key_C}, XoKeyHeld::Any, "x"}, "I, ["},
        {{{Qt::Key_Left, Qt::Key_Right, 0, 0}, XoKeyHeld::Control, "x"}, "Ctrl+Left, Ctrl+Right"},
        {{{Qt::Key_Z, Qt::Key_Y, 0, 0}, XoKeyHeld::ShiftOrControl, "x"}, "Shift+Z, Ctrl+Z, Shift+Y, Ctrl+Y"},
        {{{Qt::Key_Space, Qt::Key_PageUp, Qt::Key_Plus, Qt::Key_Home}, XoKeyHeld::Neither, "x"}, "Space, PgUp, +, Home"},
        {{{Qt::Key_Up, 0, 0, 0}, XoKeyHeld::NoControl, "x"}, "Up"},
        {{{0, Qt::Key_A, 0, 0}, XoKeyHeld::Any, "x"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(XoKeyText(c.doc), QString::fromUtf8(c.text)) << c.text;
}

// The window as created: "Log", 240 by 360 when floating, at least 24 high, in the bottom dock;
// its text view read-only, unwrapped, with a scroll bar always shown, at least 16 high, in
// "Courier" at 10 points, inside a margin of 2.
TEST(LogWindow, CreatedWindowAndItsTextView)
{
    XoLog log(2048);
    QMainWindow main;
    log.setParentWindow(&main);
    XoLogWindow* w = log.logWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("XoLogWindow"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(w->floatWidth, 240);
    EXPECT_EQ(w->floatHeight, 360);
    EXPECT_EQ(w->minimumHeight(), 24);
    EXPECT_EQ(main.dockWidgetArea(w), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(w->features() & QDockWidget::DockWidgetClosable);
    EXPECT_TRUE(w->features() & QDockWidget::DockWidgetMovable);
    EXPECT_TRUE(w->features() & QDockWidget::DockWidgetFloatable);
    QPlainTextEdit* t = w->view();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_EQ(t->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(t->minimumHeight(), 16);
    EXPECT_EQ(t->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(t->font().pointSize(), 10);
    ASSERT_NE(w->widget(), nullptr);
    ASSERT_NE(w->widget()->layout(), nullptr);
    EXPECT_EQ(w->widget()->layout()->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(w->widget()->layout()->indexOf(t), 0);
}
