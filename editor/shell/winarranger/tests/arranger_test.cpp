// The arranger's widgets offscreen on a 1024 x 768 screen in the Fusion style: title bars, the
// resize handler, frames, the workspace and its window operations, driven by QTest's events.
// Expected geometry is worked out from the rules (and from the style's metrics where a rule
// names them), not read back from the code under test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "cnumbers.h"
#include "twwinarranger.h"
#include "xoowidgetresizehandler.h"
#include "xootitlebar.h"
#include "xopointer.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

constexpr unsigned kFramed = XoToolWindowStyle | WStyle_MinMax;
constexpr unsigned kTool = XoToolWindowStyle | WStyle_MinMax | WStyle_Tool;

// A widget that can refuse to close.
class Refuser : public QWidget {
public:
    using QWidget::QWidget;
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        if (refuse)
            e->ignore();
        else
            e->accept();
    }
};

// The pointer seam on a point of our own, in global coordinates.
QPoint g_pointer;

struct Arranger : ::testing::Test {
    QMainWindow* top = nullptr;
    TwWinArranger* ws = nullptr;

    static void SetUpTestSuite() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void SetUp() override
    {
        XoSetPointerSeam({[](QWidget* w) { return w->mapFromGlobal(g_pointer); },
                          [](QWidget* w, QPoint p) { g_pointer = w->mapToGlobal(p); }});
        top = new QMainWindow;
        top->menuBar()->addMenu(QStringLiteral("&File"));
        ws = new TwWinArranger(top); // made inside its main window, which it watches
        ws->setFixedSize(600, 400);
        top->setCentralWidget(ws);
        top->move(0, 0);
        top->show();
        top->activateWindow();
        settle();
        // A left button that a test before left held (its release went to a window it changed)
        // is let go, so that pointer moves here start without a button.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton) QTest::mouseRelease(top, Qt::LeftButton, {}, QPoint(1, 1));
        // The workspace learns the main window's caption from its changes.
        top->setWindowTitle(QStringLiteral("Main"));
    }
    void TearDown() override
    {
        delete top;
        XoSetPointerSeam({});
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // A target with a plain three-pixel box frame round one content widget with the given limits
    // (an empty size leaves that limit unset), shown at the place.
    QFrame* framedTarget(QRect at, QSize least, QSize most, QWidget** content)
    {
        auto* target = new QFrame(ws);
        target->setFrameStyle(QFrame::Box | QFrame::Plain);
        target->setLineWidth(3);
        *content = new QWidget(target);
        if (!least.isEmpty()) (*content)->setMinimumSize(least);
        if (!most.isEmpty()) (*content)->setMaximumSize(most);
        target->setGeometry(at);
        target->show();
        settle();
        return target;
    }
    // A window of the workspace with the given flags, content size and place.
    template <typename W = QWidget>
    W* window(const QString& title, unsigned flags = kFramed, QSize size = QSize(200, 150), QPoint at = QPoint())
    {
        auto* w = new W(ws);
        XoSetWFlags(w, flags);
        w->setWindowTitle(title);
        w->resize(size);
        if (!at.isNull()) w->move(at);
        w->show();
        settle();
        return w;
    }
    XoWinArrangerChild* frame(QWidget* w) const { return ws->findChild(w); }
    // A child widget filling most of a window, as a bin's views fill its window.
    static QWidget* contentIn(QWidget* w)
    {
        auto* content = new QWidget(w);
        content->setGeometry(10, 10, 200, 100);
        content->show();
        settle();
        return content;
    }
    // The label's room in a title bar, from the style.
    static QRect labelRect(XooTitleBar* bar)
    {
        QStyleOptionTitleBar opt;
        bar->initOption(&opt);
        return bar->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, bar);
    }
    static QRect controlRect(XooTitleBar* bar, QStyle::SubControl sc)
    {
        QStyleOptionTitleBar opt;
        bar->initOption(&opt);
        return bar->style()->subControlRect(QStyle::CC_TitleBar, &opt, sc, bar);
    }
};

// Records whether the events it sees came as spontaneous ones.
class SpontaneityProbe : public QObject {
public:
    std::vector<std::pair<QEvent::Type, bool>> seen;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove || e->type() == QEvent::KeyPress)
            seen.emplace_back(e->type(), e->spontaneous());
        return false;
    }
};

} // namespace

TEST_F(Arranger, QTestEventsAreSpontaneous)
{
    // The workspace tells the user's input from its own by this flag.
    auto* w = new QWidget(top);
    w->setGeometry(10, 10, 50, 50);
    w->show();
    SpontaneityProbe probe;
    w->installEventFilter(&probe);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(w, QPoint(9, 9));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(9, 9));
    QTest::keyClick(w, Qt::Key_A);
    ASSERT_EQ(probe.seen.size(), 3u);
    for (const auto& s : probe.seen) EXPECT_TRUE(s.second) << s.first;
}

// ---- title bar ----

// The bar's palette: active Highlight and Base the active Highlight; inactive Highlight and
// Base the inactive Dark, inactive HighlightedText the inactive background.
TEST_F(Arranger, TitleBarColoursComeFromThePalette)
{
    QWidget* w = window(QStringLiteral("Colours"));
    XooTitleBar* bar = frame(w)->titleBar;
    ASSERT_TRUE(bar);
    const QPalette app = bar->parentWidget()->palette(); // what the bar inherits
    const QPalette pal = bar->palette();
    const QColor high = app.color(QPalette::Active, QPalette::Highlight);
    const QColor dark = app.color(QPalette::Inactive, QPalette::Dark);
    ASSERT_NE(app.color(QPalette::Active, QPalette::Base), high);
    ASSERT_NE(app.color(QPalette::Inactive, QPalette::Base), dark);
    ASSERT_NE(app.color(QPalette::Inactive, QPalette::HighlightedText), app.color(QPalette::Inactive, QPalette::Window));
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Highlight), high);
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Base), high);
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight), dark);
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Base), dark);
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::HighlightedText), app.color(QPalette::Inactive, QPalette::Window));
}

TEST_F(Arranger, CaptionWholeCutOrDotsAlone)
{
    const QString caption = QStringLiteral("Timeline of the evening programme");
    QWidget* w = window(caption);
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->titleBar);
    XooTitleBar* bar = f->titleBar;
    const QFontMetrics fm(bar->font());
    for (int width : {560, 240, 150, 90}) {
        f->resize(width, f->height());
        settle();
        const int room = labelRect(bar).width();
        const QString shown = bar->visibleText();
        if (fm.horizontalAdvance(caption + QLatin1Char('m')) <= room) {
            EXPECT_EQ(shown, caption) << width;
            continue;
        }
        ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << width << " " << shown.toStdString();
        const QString kept = shown.chopped(3);
        EXPECT_TRUE(caption.startsWith(kept)) << width;
        // The longest start that fits beside the dots.
        if (!kept.isEmpty()) EXPECT_LE(fm.horizontalAdvance(kept) + fm.horizontalAdvance(QStringLiteral("...")), room);
        EXPECT_GT(fm.horizontalAdvance(caption.left(kept.size() + 1)) + fm.horizontalAdvance(QStringLiteral("...")),
                  room)
            << width;
    }
    // A bar too narrow for one letter beside the dots (a frame stays wider): the dots alone.
    QWidget win;
    XoSetWFlags(&win, kFramed);
    win.setWindowTitle(caption);
    XooTitleBar narrow(&win, top);
    narrow.setGeometry(0, 100, 300, narrow.sizeHint().height());
    narrow.show();
    int width = 300;
    while (width > 10 && labelRect(&narrow).width() >= fm.horizontalAdvance(caption.left(1) + QStringLiteral("..."))) {
        width -= 2;
        narrow.resize(width, narrow.height());
    }
    EXPECT_EQ(narrow.visibleText(), QStringLiteral("..."));
}

// Without a client window the caption has the bar's width less 20 pixels.
TEST_F(Arranger, CaptionRoomWithoutAWindow)
{
    const QString caption = QStringLiteral("Timeline of the evening programme");
    XooTitleBar bar(nullptr, top);
    bar.setGeometry(0, 100, 400, bar.sizeHint().height());
    bar.show();
    const QFontMetrics fm(bar.font());
    const int dots = fm.horizontalAdvance(QStringLiteral("..."));
    // Each width just above and at the start that fits beside the dots.
    for (int n : {6, 12, 20}) {
        const int need = fm.horizontalAdvance(caption.left(n)) + dots;
        for (int width : {need + 20, need + 19}) {
            bar.resize(width, bar.height());
            bar.setCaption(QString());
            bar.setCaption(caption);
            const QString shown = bar.visibleText();
            ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << width;
            const int kept = int(shown.size()) - 3;
            EXPECT_TRUE(caption.startsWith(shown.chopped(3))) << width;
            if (width == need + 20)
                EXPECT_GE(kept, n) << width;
            else
                EXPECT_LT(kept, n) << width;
            EXPECT_LE(fm.horizontalAdvance(caption.left(kept)) + dots, width - 20) << width;
            EXPECT_GT(fm.horizontalAdvance(caption.left(kept + 1)) + dots, width - 20) << width;
        }
    }
}

// An icon too wide or too high for the system-menu area, scaled in whole per-cents.
TEST_F(Arranger, IconScaledToTheMenuArea)
{
    QWidget* w = window(QStringLiteral("icons"));
    XooTitleBar* bar = frame(w)->titleBar;
    const QRect menu = controlRect(bar, QStyle::SC_TitleBarSysMenu);
    ASSERT_GT(menu.width(), 0);
    ASSERT_GT(menu.height(), 0);
    const int mw = menu.width(), mh = menu.height();
    struct Case {
        QSize icon, want;
    } cases[] = {
        {{mw * 8, mw * 3}, {mw, (mw * 3 * 100 / (mw * 8)) * mw / 100}}, // 37 per cent of the width
        {{mw * 3, mw}, {mw, (100 / 3) * mw / 100}},
        {{mw + 1, mw}, {mw, (mw * 100 / (mw + 1)) * mw / 100}},
        {{mw, mh * 3}, {(mw * 100 / (mh * 3)) * mh / 100, mh}},
        {{mw, mh + 1}, {(mw * 100 / (mh + 1)) * mh / 100, mh}},
        {{mw, mh}, {mw, mh}}, // fits: kept
        {{mw - 1, mh}, {mw - 1, mh}},
        {{mw / 3 + 1, mh}, {mw / 3 + 1, mh}},
    };
    for (const Case& c : cases) {
        QPixmap pm(c.icon);
        pm.fill(Qt::red);
        bar->setIcon(pm);
        EXPECT_EQ(bar->icon().size(), c.want) << c.icon.width() << "x" << c.icon.height();
    }
}

// Leaving maximized mode by a restore switches resizing on again only for windows that may change
// size; leaving it by a minimize switches it on for every frame, a fixed-size one too.
TEST_F(Arranger, LeavingMaximizedModeSwitchesTheResizeHandlersOn)
{
    using H = XooWidgetResizeHandler;
    for (bool minimize : {false, true}) {
        SCOPED_TRACE(minimize ? "minimized" : "restored");
        QWidget* big = window(QStringLiteral("big"), kFramed, QSize(200, 120), QPoint(10, 10));
        auto* fixed = new QWidget(ws);
        XoSetWFlags(fixed, kFramed);
        fixed->setFixedSize(200, 100);
        fixed->move(250, 150);
        fixed->show();
        settle();
        ASSERT_FALSE(frame(fixed)->resizeHandler->isActive(H::ActionResize));
        big->showMaximized();
        settle();
        ASSERT_TRUE(big->isMaximized());
        if (minimize)
            big->showMinimized();
        else
            big->showNormal();
        settle();
        ASSERT_FALSE(big->isMaximized());
        EXPECT_TRUE(frame(big)->resizeHandler->isActive(H::ActionResize));
        EXPECT_EQ(frame(fixed)->resizeHandler->isActive(H::ActionResize), minimize);
        EXPECT_TRUE(frame(fixed)->resizeHandler->isActive(H::ActionMove));
        delete big;
        delete fixed;
        settle();
    }
}

TEST_F(Arranger, FixedSizeWindowHasNoMaximizeButton)
{
    QWidget* free = window(QStringLiteral("free"));
    auto* fixed = new QWidget(ws);
    XoSetWFlags(fixed, kFramed);
    fixed->setFixedSize(200, 100);
    fixed->show();
    settle();
    EXPECT_TRUE(frame(free)->titleBar->flags() & WStyle_Maximize);
    EXPECT_FALSE(frame(fixed)->titleBar->flags() & WStyle_Maximize);
    EXPECT_TRUE(frame(fixed)->titleBar->flags() & WStyle_Minimize);
    // The button itself: a click on it maximizes; the fixed window's bar lays none out.
    EXPECT_FALSE(controlRect(frame(fixed)->titleBar, QStyle::SC_TitleBarMaxButton).isValid());
    EXPECT_TRUE(controlRect(frame(fixed)->titleBar, QStyle::SC_TitleBarMinButton).isValid());
    XooTitleBar* bar = frame(free)->titleBar;
    const QRect max = controlRect(bar, QStyle::SC_TitleBarMaxButton);
    ASSERT_TRUE(max.isValid());
    QSignalSpy maximize(bar, &XooTitleBar::doMaximize);
    QTest::mousePress(bar, Qt::LeftButton, {}, max.center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, max.center());
    EXPECT_EQ(maximize.count(), 1);
}

TEST_F(Arranger, TitleBarDragStartsAtFourPixels)
{
    QWidget* w = window(QStringLiteral("drag me"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    XooTitleBar* bar = f->titleBar;
    const QPoint at = labelRect(bar).center();
    const QPoint start = f->pos();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, at + QPoint(3, 0));
    EXPECT_EQ(f->pos(), start);
    QTest::mouseMove(bar, at + QPoint(2, 2));
    EXPECT_EQ(f->pos(), start + QPoint(2, 2));
    QTest::mouseMove(bar, at + QPoint(40, 30) - QPoint(2, 2)); // the bar has moved with the frame
    EXPECT_EQ(f->pos(), start + QPoint(40, 30));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
}

// The title bar of a minimized window's box drags the box the same way: its corner keeps the
// distance from the pointer that the press had.
TEST_F(Arranger, TitleBarDragMovesAMinimizedWindowsBox)
{
    QWidget* w = window(QStringLiteral("iconic"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    w->showMinimized();
    settle();
    ASSERT_TRUE(f->iconBar);
    QWidget* box = f->iconWidget();
    XooTitleBar* bar = f->iconBar;
    const QPoint at = labelRect(bar).center();
    const QPoint start = box->pos();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, at + QPoint(3, 0));
    EXPECT_EQ(box->pos(), start);
    QTest::mouseMove(bar, at + QPoint(20, -30));
    EXPECT_EQ(box->pos(), start + QPoint(20, -30));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at); // the bar has moved with the box
}

TEST_F(Arranger, SystemMenuDoublePressCloses)
{
    QWidget win;
    XoSetWFlags(&win, kFramed);
    win.setWindowTitle(QStringLiteral("menu"));
    XooTitleBar bar(&win, top);
    bar.setGeometry(0, 100, 300, bar.sizeHint().height());
    bar.show();
    QSignalSpy closes(&bar, &XooTitleBar::doClose), menus(&bar, &XooTitleBar::showOperationMenu);
    const QPoint sys = controlRect(&bar, QStyle::SC_TitleBarSysMenu).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, sys);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, sys);
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(closes.count(), 0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, sys);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, sys);
    EXPECT_EQ(closes.count(), 1);
}

// ---- resize handler ----

TEST_F(Arranger, LeftEdgeDragStopsAtTheMinimumWithTheRightEdgeKept)
{
    QWidget* w = window(QStringLiteral("edge"), kFramed, QSize(240, 150), QPoint(100, 100));
    w->setMinimumWidth(150);
    XoWinArrangerChild* f = frame(w);
    const int right = f->geometry().right();
    const int y = f->height() / 2;
    QTest::mousePress(f, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(f, QPoint(31, y));
    EXPECT_EQ(f->x(), 130);
    EXPECT_EQ(f->geometry().right(), right);
    QTest::mouseMove(f, QPoint(200, y));
    EXPECT_EQ(f->geometry().right(), right);
    EXPECT_EQ(f->width(), 150 + f->baseSize().width());
    QTest::mouseRelease(f, Qt::LeftButton, {}, QPoint(200, y));
}

// The pointer over a frame without a button shows the cursor of the border part under it: the
// diagonals at the corners, the vertical and horizontal arrows on the edges, the arrow inside.
// With resizing off the border shows the arrow too.
TEST_F(Arranger, HoverCursorFollowsTheBorderPart)
{
    QWidget* w = window(QStringLiteral("hover"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->resizeHandler);
    const int W = f->width(), H = f->height();
    const QPoint inside(W / 2, H / 2);
    const struct {
        QPoint at;
        Qt::CursorShape want;
    } rows[] = {
        {{0, 0}, Qt::SizeFDiagCursor},          {{W - 1, H - 1}, Qt::SizeFDiagCursor},
        {{0, H - 1}, Qt::SizeBDiagCursor},      {{W - 1, 0}, Qt::SizeBDiagCursor},
        {{W / 2, 0}, Qt::SizeVerCursor},        {{W / 2, H - 1}, Qt::SizeVerCursor},
        {{0, H / 2}, Qt::SizeHorCursor},        {{W - 1, H / 2}, Qt::SizeHorCursor},
    };
    for (bool resizing : {true, false}) {
        f->resizeHandler->setActive(XooWidgetResizeHandler::ActionResize, resizing);
        for (const auto& r : rows) {
            QTest::mouseMove(ws, f->mapTo(ws, inside)); // QTest takes a point (0, 0) for the centre
            EXPECT_EQ(f->cursor().shape(), Qt::ArrowCursor) << resizing;
            QTest::mouseMove(ws, f->mapTo(ws, r.at));
            EXPECT_EQ(f->cursor().shape(), resizing ? r.want : Qt::ArrowCursor)
                << r.at.x() << ", " << r.at.y() << " resizing " << resizing;
        }
    }
}

// A drag moves a frame as long as some pixel of it stays on the workspace: a frame that comes to
// rest on the workspace's first column or row, or on its last, takes the move; one that would lie
// wholly beyond the right or the bottom edge stays where it was. With resizing off every place
// of the frame starts a move; with scroll bars on the pointer is not held inside.
TEST_F(Arranger, AMoveStandsWhileTheFrameTouchesTheWorkspace)
{
    ws->setScrollBarsEnabled(true);
    QWidget* w = window(QStringLiteral("mover"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->resizeHandler);
    ASSERT_FALSE(f->resizeHandler->keepsInsideParent());
    f->resizeHandler->setActive(XooWidgetResizeHandler::ActionResize, false);
    const int fw = f->width(), fh = f->height(), wide = ws->width(), high = ws->height();
    const QPoint start(100, 100);
    const struct {
        QPoint press; // in the frame
        QPoint to;    // the pointer, in the workspace
        bool moves;
    } rows[] = {
        {{fw - 1, fh / 2}, {0, 150}, true},   // the right edge on column 0
        {{fw / 2, fh - 1}, {200, 0}, true},   // the bottom edge on row 0
        {{0, fh / 2}, {wide - 1, 150}, true}, // the left edge on the last column
        {{0, fh / 2}, {wide, 150}, false},    // one column beyond it
        {{fw / 2, 0}, {200, high - 1}, true}, // the top edge on the last row
        {{fw / 2, 0}, {200, high}, false},    // one row beyond it
    };
    for (const auto& r : rows) {
        f->move(start);
        ASSERT_EQ(f->pos(), start);
        QTest::mousePress(f, Qt::LeftButton, {}, r.press);
        const QPoint to = f->mapFromGlobal(ws->mapToGlobal(r.to));
        QTest::mouseMove(f, to);
        EXPECT_EQ(f->pos(), r.moves ? r.to - r.press : start) << r.to.x() << ", " << r.to.y();
        EXPECT_EQ(f->size(), QSize(fw, fh));
        QTest::mouseRelease(f, Qt::LeftButton, {}, f->mapFromGlobal(ws->mapToGlobal(r.to)));
    }
}

// A drag and drop started on a window's content takes the pointer; the release that ends it
// comes back posted to wherever the drop happened. The frame's handler must not stay armed: the
// next click on the content moves nothing and shortcuts reach their actions again.
TEST_F(Arranger, AReleasePostedAfterADragAndDropEndsTheFrameDrag)
{
    QWidget* w = window(QStringLiteral("bin"), kFramed, QSize(240, 150), QPoint(100, 100));
    QWidget* content = contentIn(w);
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->resizeHandler);
    const QPoint start = f->pos();
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(f->resizeHandler->isDragging());
    // The drag machinery swallows the window system's release and posts its own elsewhere.
    QMouseEvent posted(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(top, &posted);
    EXPECT_FALSE(f->resizeHandler->isDragging());
    QKeyEvent ctrlZ(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(f->resizeHandler->eventFilter(content, &ctrlZ)) << "Ctrl+Z eaten after the drop";
    // The next click, 120 pixels from where the drag began, leaves the frame where it is.
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(140, 80));
    QTest::mouseMove(content, QPoint(150, 85));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(150, 85));
    EXPECT_EQ(f->pos(), start);
}

// A press whose release was lost altogether (no release of any kind came) starts afresh.
TEST_F(Arranger, APressAfterALostReleaseDoesNotJump)
{
    QWidget* w = window(QStringLiteral("fx"), kFramed, QSize(240, 150), QPoint(100, 100));
    QWidget* content = contentIn(w);
    XoWinArrangerChild* f = frame(w);
    const QPoint start = f->pos();
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(140, 80));
    EXPECT_EQ(f->pos(), start) << "the press itself moved the frame";
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(140, 80));
    EXPECT_EQ(f->pos(), start);
}

TEST_F(Arranger, KeyboardResizeTurnsToTheLeftSide)
{
    QWidget* w = window(QStringLiteral("keys"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    const QRect before = f->geometry();
    // The pointer in the bottom-right quarter: the resize takes that corner.
    g_pointer = f->mapToGlobal(QPoint(f->width() - 10, f->height() - 10));
    f->doResize();
    EXPECT_EQ(f->resizeHandler->mousePosition(), PosBottomRight);
    QTest::keyClick(f, Qt::Key_Left);
    EXPECT_EQ(f->resizeHandler->mousePosition(), PosBottomLeft);
    EXPECT_EQ(f->cursor().shape(), Qt::SizeBDiagCursor); // the cursor of the side taken
    // One step of 8 pixels moves the left edge out; the right and bottom edges stay.
    EXPECT_EQ(f->geometry(), QRect(QPoint(before.left() - 8, before.top()), before.bottomRight()));
    // The pointer went 8 pixels left with the edge: the same place in the frame as before.
    EXPECT_EQ(f->mapFromGlobal(g_pointer), QPoint(before.width() - 10, before.height() - 10));
    QTest::keyClick(f, Qt::Key_Up, Qt::ControlModifier); // Ctrl: one pixel, the top now
    EXPECT_EQ(f->resizeHandler->mousePosition(), PosTopLeft);
    EXPECT_EQ(f->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(f->geometry(), QRect(QPoint(before.left() - 8, before.top() - 1), before.bottomRight()));
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_FALSE(f->resizeHandler->inKeyboardMode());
}

// The keyboard resize takes the corner of the pointer's quarter; halves in whole pixels.
TEST_F(Arranger, KeyboardResizeCornerAtTheHalves)
{
    QWidget* w = window(QStringLiteral("keys"), kFramed, QSize(241, 151), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    const int hw = f->width() / 2, hh = f->height() / 2;
    struct Case {
        QPoint at;
        XooMousePosition want;
    } cases[] = {
        {{hw - 1, hh - 1}, PosTopLeft},
        {{hw, hh - 1}, PosTopRight},
        {{hw - 1, hh}, PosBottomLeft},
        {{hw, hh}, PosBottomRight},
    };
    for (const Case& c : cases) {
        g_pointer = f->mapToGlobal(c.at);
        f->doResize();
        EXPECT_EQ(f->resizeHandler->mousePosition(), c.want) << c.at.x() << "," << c.at.y();
        QTest::keyClick(f, Qt::Key_Escape);
        EXPECT_FALSE(f->resizeHandler->inKeyboardMode());
    }
}

// A target with a frame and a header above its content: the content's minimum grows by both.
TEST_F(Arranger, ResizeStopsAtTheContentsMinimumWithFrameAndHeader)
{
    QWidget* content = nullptr;
    QFrame* target = framedTarget(QRect(100, 100, 200, 160), QSize(50, 40), QSize(), &content);
    ASSERT_EQ(target->frameWidth(), 3);
    auto* handler = new XooWidgetResizeHandler(target, content); // the target's child
    handler->setHeaderHeight(17);
    const QPoint corner(target->width() - 1, target->height() - 1);
    QTest::mousePress(target, Qt::LeftButton, {}, corner);
    EXPECT_EQ(handler->mousePosition(), PosBottomRight);
    QTest::mouseMove(target, QPoint(5, 5));
    EXPECT_EQ(target->geometry(), QRect(100, 100, 50 + 6, 40 + 6 + 17));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(5, 5));
    delete target;
}

// The same target dragged far out: the content's maximum grows by the frame and the header too.
TEST_F(Arranger, ResizeStopsAtTheContentsMaximumWithFrameAndHeader)
{
    QWidget* content = nullptr;
    QFrame* target = framedTarget(QRect(100, 100, 80, 60), QSize(), QSize(120, 90), &content);
    ASSERT_EQ(target->frameWidth(), 3);
    auto* handler = new XooWidgetResizeHandler(target, content);
    handler->setHeaderHeight(17);
    const QPoint corner(target->width() - 1, target->height() - 1);
    QTest::mousePress(target, Qt::LeftButton, {}, corner);
    EXPECT_EQ(handler->mousePosition(), PosBottomRight);
    QTest::mouseMove(target, QPoint(300, 250));
    EXPECT_EQ(target->geometry(), QRect(100, 100, 120 + 6, 90 + 6 + 17));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(300, 250));
    delete target;
}

// A handler whose header height was never set adds only the frame to the content's limits; a
// fresh handler is not dragging.
TEST_F(Arranger, ResizeWithoutAHeaderAddsOnlyTheFrame)
{
    QWidget* content = nullptr;
    QFrame* target = framedTarget(QRect(100, 100, 80, 60), QSize(50, 40), QSize(120, 90), &content);
    ASSERT_EQ(target->frameWidth(), 3);
    auto* handler = new XooWidgetResizeHandler(target, content);
    EXPECT_FALSE(handler->isDragging());
    const QPoint corner(target->width() - 1, target->height() - 1);
    QTest::mousePress(target, Qt::LeftButton, {}, corner);
    ASSERT_EQ(handler->mousePosition(), PosBottomRight);
    QTest::mouseMove(target, QPoint(5, 5));
    EXPECT_EQ(target->geometry(), QRect(100, 100, 50 + 6, 40 + 6));
    QTest::mouseMove(target, QPoint(300, 250));
    EXPECT_EQ(target->geometry(), QRect(100, 100, 120 + 6, 90 + 6));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(300, 250));
    delete target;
}

// Moving and resizing are switched on and off apart: a keyboard start needs its own kind, and
// the cursor turns to the arrow only once neither is left.
TEST_F(Arranger, MovingAndResizingSwitchOnAndOffApart)
{
    using H = XooWidgetResizeHandler;
    QWidget* content = nullptr;
    QFrame* target = framedTarget(QRect(100, 100, 200, 160), QSize(), QSize(), &content);
    auto* handler = new H(target, content);
    g_pointer = target->mapToGlobal(QPoint(150, 120));
    const struct {
        H::Action action;
        bool on;
        bool moving, resizing; // afterwards
        bool arrow;
    } steps[] = {
        {H::ActionMove, false, false, true, false},  {H::ActionMove, true, true, true, false},
        {H::ActionResize, false, true, false, false}, {H::ActionMove, false, false, false, true},
        {H::ActionResize, true, false, true, false},  {H::ActionAny, false, false, false, true},
        {H::ActionAny, true, true, true, false},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(n++);
        target->setCursor(Qt::CrossCursor);
        handler->setActive(s.action, s.on);
        EXPECT_EQ(handler->isActive(H::ActionMove), s.moving);
        EXPECT_EQ(handler->isActive(H::ActionResize), s.resizing);
        EXPECT_EQ(handler->isActive(H::ActionAny), s.moving || s.resizing);
        EXPECT_EQ(target->cursor().shape(), s.arrow ? Qt::ArrowCursor : Qt::CrossCursor);
        // A keyboard move or resize holds the mouse and the keyboard until Escape.
        auto grabbed = [&](bool on) {
            EXPECT_EQ(QWidget::mouseGrabber(), on ? target : nullptr);
            EXPECT_EQ(QWidget::keyboardGrabber(), on ? target : nullptr);
        };
        handler->doMove();
        EXPECT_EQ(handler->inKeyboardMode(), s.moving);
        grabbed(s.moving);
        if (handler->inKeyboardMode()) QTest::keyClick(target, Qt::Key_Escape);
        grabbed(false);
        handler->doResize();
        EXPECT_EQ(handler->inKeyboardMode(), s.resizing);
        grabbed(s.resizing);
        if (handler->inKeyboardMode()) QTest::keyClick(target, Qt::Key_Escape);
        grabbed(false);
        EXPECT_FALSE(handler->isDragging());
    }
    EXPECT_EQ(target->geometry(), QRect(100, 100, 200, 160));
    delete target;
}

TEST_F(Arranger, KeyboardResizeAtTheScreensBottomKeepsGrowingTheBottomSide)
{
    // The workspace reaches past the screen's bottom, so that the pointer meets it inside.
    const QRect desk = top->screen()->virtualGeometry();
    top->move(0, desk.bottom() - 250);
    settle();
    QWidget* w = window(QStringLiteral("keys"), kFramed, QSize(240, 100), QPoint(100, 20));
    XoWinArrangerChild* f = frame(w);
    ASSERT_LT(f->mapToGlobal(QPoint(0, f->height())).y(), desk.bottom() - 20);
    // The pointer in the bottom-left quarter: the resize takes that corner.
    g_pointer = f->mapToGlobal(QPoint(10, f->height() - 10));
    f->doResize();
    ASSERT_EQ(f->resizeHandler->mousePosition(), PosBottomLeft);
    // At the screen's bottom each Down step moves the bottom side by the pointer's step and the
    // offsets' step both.
    g_pointer.setY(desk.bottom() - 4);
    QTest::keyClick(f, Qt::Key_Down);
    EXPECT_EQ(f->resizeHandler->mousePosition(), PosBottomLeft);
    const int bottom = f->geometry().bottom();
    QTest::keyClick(f, Qt::Key_Down);
    EXPECT_EQ(f->geometry().bottom(), bottom + 16) << desk.bottom();
    QTest::keyClick(f, Qt::Key_Escape);
}

// At the screen's edge an arrow step moves the dragged side twice as far: once with the pointer
// and once through both offsets, which grow for the side in the arrow's direction and shrink for
// the other side, so that either side goes on moving the arrow's way.
TEST_F(Arranger, KeyboardResizeAtEveryScreenEdgeMovesTheSideTwice)
{
    const QRect desk = top->screen()->virtualGeometry();
    QWidget* w = window(QStringLiteral("edges"), kFramed, QSize(240, 150), QPoint(180, 125));
    XoWinArrangerChild* f = frame(w);
    const QRect start = f->geometry();
    const QPoint home = top->pos();
    const int near = 10, farX = start.width() - 10, farY = start.height() - 10;
    const QPoint corners[] = {{near, near}, {farX, near}, {near, farY}, {farX, farY}};
    const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    for (Qt::Key key : keys) {
        const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
        const int dir = (key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : -1;
        for (const QPoint& at : corners) {
            top->move(home);
            settle();
            f->setGeometry(start);
            settle();
            g_pointer = f->mapToGlobal(at);
            f->doResize();
            // The side of this axis that the corner drags: low (left, top) or high (right, bottom).
            const bool high = horizontal ? at.x() > near : at.y() > near;
            if (high != (dir > 0)) {
                // The first arrow of an axis picks its side: a one-pixel step the other way keeps
                // the corner's side.
                const Qt::Key back = horizontal ? (dir > 0 ? Qt::Key_Left : Qt::Key_Right)
                                                : (dir > 0 ? Qt::Key_Up : Qt::Key_Down);
                QTest::keyClick(f, back, Qt::ControlModifier);
            }
            // The main window moves, and the pointer with it, until the pointer lies a few pixels
            // short of the screen's edge; the next step of 8 crosses it.
            const QPoint inFrame = f->mapFromGlobal(g_pointer);
            const int edge = horizontal ? (dir > 0 ? desk.right() : desk.left()) : (dir > 0 ? desk.bottom() : desk.top());
            const int shift = edge - 4 * dir - (horizontal ? g_pointer.x() : g_pointer.y());
            top->move(top->pos() + (horizontal ? QPoint(shift, 0) : QPoint(0, shift)));
            settle();
            g_pointer = f->mapToGlobal(inFrame);
            const int shortOf = (edge - (horizontal ? g_pointer.x() : g_pointer.y())) * dir;
            ASSERT_TRUE(shortOf > 0 && shortOf < 8) << shortOf;
            const QRect before = f->geometry();
            QTest::keyClick(f, key);
            QRect want = before;
            if (horizontal && high) want.setRight(before.right() + 16 * dir);
            if (horizontal && !high) want.setLeft(before.left() + 16 * dir);
            if (!horizontal && high) want.setBottom(before.bottom() + 16 * dir);
            if (!horizontal && !high) want.setTop(before.top() + 16 * dir);
            EXPECT_EQ(f->geometry(), want) << "key " << key << " at " << at.x() << "," << at.y();
            QTest::keyClick(f, Qt::Key_Escape);
        }
    }
    top->move(home);
}

// ---- frame ----

TEST_F(Arranger, ToolFramesSnapToTheWorkspaceEdges)
{
    QWidget* w = window(QStringLiteral("tool"), kTool, QSize(150, 100), QPoint(200, 200));
    XoWinArrangerChild* f = frame(w);
    f->move(7, 50);
    EXPECT_EQ(f->pos(), QPoint(0, 50));
    f->move(10, 50);
    EXPECT_EQ(f->pos(), QPoint(10, 50));
    f->move(600 - f->width() - 9, 50);
    EXPECT_EQ(f->x(), 600 - f->width());
    EXPECT_TRUE(f->snappedRight);
    // The same with y and the bottom edge.
    f->move(50, -9);
    EXPECT_EQ(f->pos(), QPoint(50, 0));
    EXPECT_FALSE(f->snappedBottom);
    f->move(50, 400 - f->height() - 9);
    EXPECT_EQ(f->pos(), QPoint(50, 400 - f->height()));
    EXPECT_TRUE(f->snappedBottom);
    f->move(50, 400 - f->height() - 10);
    EXPECT_EQ(f->pos(), QPoint(50, 400 - f->height() - 10));
    EXPECT_FALSE(f->snappedBottom);
    // A frame that is not a tool window's keeps its place.
    XoWinArrangerChild* g = frame(window(QStringLiteral("plain"), kFramed, QSize(150, 100), QPoint(300, 250)));
    g->move(7, 50);
    EXPECT_EQ(g->pos(), QPoint(7, 50));
}

TEST_F(Arranger, UnshadeRestoresTheSize)
{
    QWidget* w = window(QStringLiteral("shade"), kTool, QSize(200, 120), QPoint(50, 50));
    XoWinArrangerChild* f = frame(w);
    const QSize before = f->size();
    f->showShaded();
    EXPECT_TRUE(f->shaded);
    EXPECT_EQ(f->height(), f->titleBar->height() + 2 * f->lineWidth() + 1);
    EXPECT_EQ(f->width(), before.width());
    // shaded, the window and its frame count as minimized; unshaded, neither does
    EXPECT_TRUE(w->isMinimized());
    EXPECT_TRUE(f->isMinimized());
    f->showShaded();
    EXPECT_FALSE(f->shaded);
    EXPECT_EQ(f->size(), before);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(f->isMinimized());
}

// The frame: at least 128 pixels wide; the window inside its border, below the title bar, and
// three border widths lower while shaded.
TEST_F(Arranger, FrameSizeAndTheWindowsPlaceInIt)
{
    QWidget* w = window(QStringLiteral("inside"), kTool, QSize(200, 120), QPoint(50, 50));
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->titleBar);
    EXPECT_EQ(f->minimumSize(), QSize(128, 0));
    const int fw = f->frameWidth();
    int th = f->titleBar->sizeHint().height();
    if (f->style()->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, f->titleBar)) th -= fw;
    EXPECT_EQ(f->baseSize(), QSize(2 * fw, 2 * fw + th));
    EXPECT_EQ(f->size(), QSize(200, 120) + QSize(2 * fw, 2 * fw + th));
    EXPECT_EQ(w->geometry(), QRect(fw, fw + th, 200, 120));
    f->showShaded();
    settle();
    EXPECT_EQ(w->y(), fw + th + 3 * fw);
    f->showShaded();
    settle();
    EXPECT_EQ(w->geometry(), QRect(fw, fw + th, 200, 120));
}

TEST_F(Arranger, AWindowSmallerThanTheWorkspaceIsNotMaximized)
{
    QWidget* w = window(QStringLiteral("small"), kFramed, QSize(200, 120), QPoint(50, 50));
    w->setMaximumSize(300, 200);
    XoWinArrangerChild* f = frame(w);
    const QPoint at = f->pos();
    w->showMaximized();
    settle();
    // Resized to its maximum instead, in place.
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->size(), QSize(300, 200));
    EXPECT_EQ(f->geometry(), QRect(at, QSize(300, 200) + f->baseSize()));
    // A maximum below the workspace's in one dimension is enough.
    for (const QSize max : {QSize(300, 2000), QSize(2000, 200)}) {
        QWidget* one = window(QStringLiteral("one"), kFramed, QSize(200, 120), QPoint(60, 60));
        one->setMaximumSize(max);
        one->showMaximized();
        settle();
        EXPECT_FALSE(one->isMaximized()) << max.width();
        EXPECT_EQ(one->size(), max) << max.width();
        delete one;
        settle();
    }
    // A maximum as large as the workspace is not below it: maximized.
    for (const QSize max : {QSize(600, 2000), QSize(2000, 400)}) {
        QWidget* even = window(QStringLiteral("even"), kFramed, QSize(200, 120), QPoint(60, 60));
        even->setMaximumSize(max);
        even->showMaximized();
        settle();
        EXPECT_TRUE(even->isMaximized()) << max.width();
        even->showNormal();
        settle();
        delete even;
        settle();
    }
    QWidget* big = window(QStringLiteral("big"), kFramed, QSize(200, 120), QPoint(300, 50));
    big->showMaximized();
    settle();
    EXPECT_TRUE(big->isMaximized());
}

// ---- workspace ----

TEST_F(Arranger, UnflaggedChildrenStayPlainAndPlacesAreKept)
{
    auto* plain = new QWidget(ws);
    plain->show();
    settle();
    EXPECT_EQ(frame(plain), nullptr);
    EXPECT_EQ(plain->parentWidget(), ws);
    QWidget* placed = window(QStringLiteral("placed"), kFramed, QSize(100, 80), QPoint(10, 20));
    ASSERT_TRUE(frame(placed));
    EXPECT_EQ(frame(placed)->pos(), QPoint(10, 20));
    // Without a place: the first free one (the corner is taken by the first frame).
    QWidget* next = window(QStringLiteral("next"), kFramed, QSize(100, 80));
    EXPECT_EQ(frame(next)->pos(), QPoint(frame(placed)->geometry().right(), 0));
}

TEST_F(Arranger, ScrollBarStepsAndScrolling)
{
    ws->setScrollBarsEnabled(true);
    ws->setFixedSize(600, 300);
    QWidget* low = window(QStringLiteral("low"), kFramed, QSize(200, 100), QPoint(50, 250));
    QWidget* icon = window(QStringLiteral("icon"), kFramed, QSize(200, 100), QPoint(300, 20));
    icon->showMinimized();
    settle();
    ws->updateWorkspace();
    QScrollBar* v = ws->d->vScrollBar;
    ASSERT_TRUE(v && v->isVisible());
    EXPECT_EQ(v->singleStep(), 30);
    QWidget* box = frame(icon)->iconWidget();
    ASSERT_TRUE(box && box->isVisible());
    const QPoint iconAt = box->pos(), lowAt = frame(low)->pos();
    v->setValue(40);
    EXPECT_EQ(frame(low)->pos(), lowAt - QPoint(0, 40));
    EXPECT_EQ(box->pos(), iconAt);
    v->setValue(0);
    ws->setFixedSize(600, 600);
    frame(low)->move(50, 550);
    ws->updateWorkspace();
    EXPECT_EQ(v->singleStep(), 50);
}

// Tile and cascade first scroll both bars back to 0, which moves every frame by the offsets, the
// tool window that neither arranges too.
TEST_F(Arranger, TileAndCascadeScrollBothBarsBackToZero)
{
    ws->setScrollBarsEnabled(true);
    ws->setFixedSize(600, 300);
    window(QStringLiteral("a"), kFramed, QSize(150, 100), QPoint(50, 50));
    QWidget* far = window(QStringLiteral("far"), kFramed, QSize(200, 100), QPoint(500, 250));
    XoWinArrangerChild* tool = frame(window(QStringLiteral("tool"), kTool, QSize(120, 80), QPoint(100, 150)));
    settle();
    QScrollBar* v = ws->d->vScrollBar;
    QScrollBar* h = ws->d->hScrollBar;
    for (int op = 0; op < 2; ++op) {
        SCOPED_TRACE(op == 0 ? "tile" : "cascade");
        frame(far)->move(500, 250);
        ws->updateWorkspace();
        settle();
        ASSERT_TRUE(v->isVisible() && h->isVisible());
        v->setValue(40);
        h->setValue(30);
        ASSERT_EQ(v->value(), 40);
        ASSERT_EQ(h->value(), 30);
        const QPoint toolAt = tool->pos();
        if (op == 0)
            ws->tile();
        else
            ws->cascade();
        EXPECT_EQ(v->value(), 0);
        EXPECT_EQ(h->value(), 0);
        EXPECT_EQ(tool->pos(), toolAt + QPoint(30, 40));
    }
}

// Scroll bars switched on while a window already reaches past the right and bottom edges show
// at once, sized from their hints and ranged over the window; the window stays where it is and
// its drags no longer hold the pointer inside. Switched off, the bars are gone again.
TEST_F(Arranger, ScrollBarsSwitchedOnCoverAWindowAlreadyOutside)
{
    ws->setFixedSize(600, 300);
    XoWinArrangerChild* f = frame(window(QStringLiteral("far"), kFramed, QSize(200, 100), QPoint(100, 50)));
    ASSERT_TRUE(f && f->resizeHandler);
    f->move(500, 250);
    settle();
    const QRect r = f->geometry();
    ASSERT_GT(r.right(), 599);
    ASSERT_GT(r.bottom(), 299);
    ASSERT_TRUE(f->resizeHandler->keepsInsideParent());
    ws->setScrollBarsEnabled(true);
    QScrollBar* v = ws->d->vScrollBar;
    QScrollBar* h = ws->d->hScrollBar;
    ASSERT_TRUE(v && h && ws->d->cornerWidget);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(h->isVisible());
    EXPECT_TRUE(ws->d->cornerWidget->isVisible());
    const int vExt = v->sizeHint().width(), hExt = h->sizeHint().height();
    EXPECT_EQ(v->geometry(), QRect(600 - vExt, 0, vExt, 300 - hExt));
    EXPECT_EQ(h->geometry(), QRect(0, 300 - hExt, 600 - vExt, hExt));
    EXPECT_EQ(ws->d->cornerWidget->geometry(), QRect(600 - vExt, 300 - hExt, vExt, hExt));
    EXPECT_EQ(v->maximum(), r.bottom() - 300 + hExt + 1);
    EXPECT_EQ(h->maximum(), r.right() - 600 + vExt + 1);
    EXPECT_EQ(f->geometry(), r);
    EXPECT_FALSE(f->resizeHandler->keepsInsideParent());
    ws->setScrollBarsEnabled(false);
    EXPECT_FALSE(ws->d->vScrollBar || ws->d->hScrollBar || ws->d->cornerWidget);
    EXPECT_TRUE(f->resizeHandler->keepsInsideParent());
    EXPECT_EQ(f->geometry(), r);
}

// The wheel scrolls the vertical bar, the horizontal one while Alt is held or when it is the only
// bar; a hidden window does not widen the scrolled region.
TEST_F(Arranger, WheelAndTheScrolledRegion)
{
    ws->setScrollBarsEnabled(true);
    ws->setFixedSize(600, 300);
    QWidget* wide = window(QStringLiteral("wide"), kFramed, QSize(200, 100), QPoint(500, 250));
    settle();
    ws->updateWorkspace();
    QScrollBar* v = ws->d->vScrollBar;
    QScrollBar* h = ws->d->hScrollBar;
    ASSERT_TRUE(v->isVisible() && h->isVisible());
    auto turn = [&](Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(10, 10), ws->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(ws, &e);
        settle();
    };
    turn(Qt::NoModifier);
    EXPECT_GT(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
    v->setValue(0);
    turn(Qt::AltModifier);
    EXPECT_EQ(v->value(), 0);
    EXPECT_GT(h->value(), 0);
    h->setValue(0);
    settle();
    // Hidden, it leaves the region: no bars.
    wide->hide();
    settle();
    ws->updateWorkspace();
    EXPECT_FALSE(v->isVisible());
    EXPECT_FALSE(h->isVisible());
}

// A resized workspace keeps snapped tool windows at its edges; other frames keep their places.
TEST_F(Arranger, OnlyToolWindowsStayAtTheEdgesTheyWereSnappedTo)
{
    ws->setFixedSize(600, 400);
    XoWinArrangerChild* tool = frame(window(QStringLiteral("tool"), kTool, QSize(150, 100), QPoint(200, 200)));
    XoWinArrangerChild* plain = frame(window(QStringLiteral("plain"), kFramed, QSize(150, 100), QPoint(100, 50)));
    tool->move(600 - tool->width(), 400 - tool->height());
    ASSERT_TRUE(tool->snappedRight && tool->snappedBottom);
    plain->snappedRight = plain->snappedBottom = true; // as if snapped: not a tool window
    const QPoint plainAt = plain->pos();
    ws->setFixedSize(500, 350);
    settle();
    EXPECT_EQ(tool->pos(), QPoint(500 - tool->width(), 350 - tool->height()));
    EXPECT_EQ(plain->pos(), plainAt);
}

TEST_F(Arranger, IconRowsStartBottomLeftThenGoUp)
{
    ws->setFixedSize(500, 400);
    std::vector<QWidget*> icons;
    for (int i = 0; i < 3; ++i) {
        QWidget* w = window(QStringLiteral("w%1").arg(i), kFramed, QSize(120, 80), QPoint(20 + 30 * i, 20));
        w->showMinimized();
        settle();
        icons.push_back(frame(w)->iconWidget());
    }
    const QSize s = icons[0]->size();
    EXPECT_EQ(s.width(), QApplication::style()->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth));
    EXPECT_EQ(icons[0]->pos(), QPoint(0, 400 - s.height()));
    EXPECT_EQ(icons[1]->pos(), QPoint(s.width(), 400 - s.height()));
    EXPECT_EQ(icons[2]->pos(), QPoint(0, 400 - 2 * s.height()));
}

TEST_F(Arranger, ARefusalStopsClosingAll)
{
    QPointer<Refuser> a = window<Refuser>(QStringLiteral("a")), b = window<Refuser>(QStringLiteral("b")),
                      c = window<Refuser>(QStringLiteral("c"));
    b->refuse = true;
    for (Refuser* r : {a.data(), b.data(), c.data()}) r->setAttribute(Qt::WA_DeleteOnClose);
    ws->closeAllWindows();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    ASSERT_FALSE(b.isNull());
    ASSERT_FALSE(c.isNull());
    EXPECT_TRUE(c->isVisible());
}

TEST_F(Arranger, SizeHintIsTwoThirdsOfTheScreen)
{
    EXPECT_EQ(ws->sizeHint(), QSize(682, 512));
}

// The window list: creation order unless asked for the stacking order, which runs from the
// bottom to the top, so that a raised window comes last.
TEST_F(Arranger, WindowListInCreationAndStackingOrder)
{
    QWidget* a = window(QStringLiteral("a"));
    QWidget* b = window(QStringLiteral("b"));
    QWidget* c = window(QStringLiteral("c"));
    EXPECT_EQ(ws->windowList(), (QWidgetList{a, b, c}));
    frame(a)->internalRaise();
    settle();
    EXPECT_EQ(ws->windowList(TwWinArranger::CreationOrder), (QWidgetList{a, b, c}));
    EXPECT_EQ(ws->windowList(TwWinArranger::StackingOrder), (QWidgetList{b, c, a}));
}

// ---- window operations ----

// Restoring a minimized window makes it the active one, also while another window was active.
TEST_F(Arranger, RestoringAMinimizedWindowActivatesIt)
{
    QWidget* a = window(QStringLiteral("a"), kFramed, QSize(200, 150), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("b"), kFramed, QSize(200, 150), QPoint(300, 10));
    ws->minimizeWindow(a);
    settle();
    ws->activateWindow(b);
    settle();
    ASSERT_EQ(ws->activeWindow(), b);
    ws->normalizeWindow(a);
    settle();
    EXPECT_FALSE(frame(a)->isHidden());
    EXPECT_EQ(ws->activeWindow(), a);
}

TEST_F(Arranger, MaximizedCaptionFollowsTheMainCaption)
{
    QWidget* w = window(QStringLiteral("Win"));
    w->showMaximized();
    settle();
    ASSERT_TRUE(w->isMaximized());
    EXPECT_EQ(top->windowTitle(), QStringLiteral("Main - [Win]"));
    top->setWindowTitle(QStringLiteral("Other"));
    settle();
    EXPECT_EQ(top->windowTitle(), QStringLiteral("Other - [Win]"));
    w->showNormal();
    settle();
    EXPECT_EQ(top->windowTitle(), QStringLiteral("Other"));
}

// The menu bar's window icon of a maximized window: a press opens the operation menu, a second
// press within the double-click interval closes the window, a later one opens the menu again.
TEST_F(Arranger, MaximizedIconDoublePressCloses)
{
    QWidget* w = window(QStringLiteral("Win"));
    QPointer<QWidget> alive(w);
    w->showMaximized();
    settle();
    ASSERT_TRUE(w->isMaximized());
    QPointer<QLabel> icon = ws->d->maxTools.data();
    ASSERT_TRUE(icon);
    QMenu* menu = ws->d->operationMenu;
    struct Interval {
        const int kept = QApplication::doubleClickInterval();
        ~Interval() { QApplication::setDoubleClickInterval(kept); }
    } interval;
    QApplication::setDoubleClickInterval(1);
    QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    ASSERT_TRUE(menu->isVisible());
    menu->hide();
    QElapsedTimer passed;
    passed.start();
    while (passed.elapsed() <= 2) QCoreApplication::processEvents(); // past the interval
    ASSERT_TRUE(icon);
    QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    ASSERT_TRUE(alive && alive->isVisible()); // not closed
    ASSERT_TRUE(menu->isVisible());
    menu->hide();
    QApplication::setDoubleClickInterval(60000);
    ASSERT_TRUE(icon);
    QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_FALSE(alive && alive->isVisible());
}

// The menu bar's icon of a maximized window is the window's icon at 14 x 14 pixels: an icon of
// that size as it stands, a larger one scaled down, and a white square for a window without one.
TEST_F(Arranger, MaximizedIconIsTheWindowIconAt14Pixels)
{
    QImage checker(14, 14, QImage::Format_ARGB32);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x) checker.setPixel(x, y, (x + y) % 2 ? 0xff102030u : 0xffe0d0c0u);
    QImage big(28, 28, QImage::Format_ARGB32);
    big.fill(0xff3366ccu);
    struct Case {
        const char* name;
        QImage icon; // null: no icon
        QImage want;
    } cases[] = {
        {"none", QImage(), QImage()},
        {"14 x 14", checker, checker},
        {"28 x 28", big, big.scaled(14, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = window(QString::fromLatin1(c.name));
        if (!c.icon.isNull()) w->setWindowIcon(QIcon(QPixmap::fromImage(c.icon)));
        settle();
        w->showMaximized();
        settle();
        ASSERT_TRUE(w->isMaximized());
        ASSERT_TRUE(ws->d->maxTools);
        const QImage shown = ws->d->maxTools->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), QSize(14, 14));
        if (c.want.isNull()) {
            QImage white(14, 14, QImage::Format_ARGB32);
            white.fill(Qt::white);
            EXPECT_EQ(shown, white);
        } else {
            EXPECT_EQ(shown, c.want.convertToFormat(QImage::Format_ARGB32));
        }
        w->showNormal();
        settle();
        delete w;
        settle();
    }
}

// A minimized window's icon bar carries the window's caption and its icon, scaled to a square of
// the bar's height less the frame's two borders.
TEST_F(Arranger, MinimizedIconBarCarriesTheWindowIconAsASquare)
{
    QImage big(40, 40, QImage::Format_ARGB32);
    big.fill(0xff3366ccu);
    QWidget* w = window(QStringLiteral("Iconic"));
    w->setWindowIcon(QIcon(QPixmap::fromImage(big)));
    settle();
    w->showMinimized();
    settle();
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->iconBar);
    const int s = f->iconBar->sizeHint().height() - 2 * static_cast<QFrame*>(f)->frameWidth();
    ASSERT_GT(s, 0);
    const QImage shown = f->iconBar->icon().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(s, s));
    EXPECT_EQ(shown.pixel(s / 2, s / 2), 0xff3366ccu);
    w->showNormal();
    settle();
}

// The operation menu opens only for an active window with a system menu: the tool menu for a
// tool window, the operation menu for any other; a window without one, or no window, gets neither.
TEST_F(Arranger, OperationMenuOnlyForAWindowWithASystemMenu)
{
    struct Case {
        const char* name;
        unsigned flags;
        bool operation, tool;
    } cases[] = {
        {"no system menu", (XoToolWindowStyle & ~WStyle_SysMenu) | WStyle_MinMax, false, false},
        {"framed", kFramed, true, false},
        {"tool", kTool, false, true},
    };
    // No active window: nothing opens.
    ASSERT_EQ(ws->activeWindow(), nullptr);
    QMetaObject::invokeMethod(ws, "popupOperationMenu", Q_ARG(QPoint, top->mapToGlobal(QPoint(60, 60))));
    settle();
    EXPECT_FALSE(ws->d->operationMenu->isVisible());
    EXPECT_FALSE(ws->d->toolMenu->isVisible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = window(QString::fromLatin1(c.name), c.flags, QSize(200, 150), QPoint(20, 20));
        ws->activateWindow(w);
        settle();
        ASSERT_EQ(ws->activeWindow(), w);
        emit frame(w)->popupOperationMenu(top->mapToGlobal(QPoint(60, 60)));
        settle();
        EXPECT_EQ(ws->d->operationMenu->isVisible(), c.operation);
        EXPECT_EQ(ws->d->toolMenu->isVisible(), c.tool);
        ws->d->operationMenu->hide();
        ws->d->toolMenu->hide();
        delete w;
        settle();
    }
}

// The keyboard's operation menu (Alt+Minus, the system-menu press): at the window's top-left
// corner, at its top-right corner less the menu's width right to left, above the icon of a
// minimized window; a window without a system menu draws the assertion warning and gets none.
TEST_F(Arranger, KeyboardOperationMenuPlaceAndTheSystemMenuCheck)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg) warnings << m;
    });
    const QString check = QStringLiteral("\"d->active->windowWidget()->testWFlags( WStyle_SysMenu )\"");
    auto checks = [&] {
        int n = 0;
        for (const QString& m : warnings) n += m.startsWith(QStringLiteral("ASSERT: ")) && m.contains(check);
        return n;
    };
    QMenu* menu = ws->d->operationMenu;
    QWidget* w = window(QStringLiteral("framed"), kFramed, QSize(200, 150), QPoint(40, 30));
    ws->activateWindow(w);
    settle();
    ASSERT_EQ(ws->activeWindow(), w);
    emit frame(w)->showOperationMenu();
    settle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), w->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(checks(), 0);
    menu->hide();

    ws->setLayoutDirection(Qt::RightToLeft);
    settle();
    emit frame(w)->showOperationMenu();
    settle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), w->mapToGlobal(QPoint(w->width(), 0)) - QPoint(menu->sizeHint().width(), 0));
    menu->hide();
    ws->setLayoutDirection(Qt::LeftToRight);
    settle();

    w->showMinimized();
    settle();
    XoWinArrangerChild* f = frame(w);
    ASSERT_FALSE(f->isVisible());
    ASSERT_TRUE(f->iconBar);
    ws->activateWindow(w);
    settle();
    emit f->showOperationMenu();
    settle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), f->iconBar->parentWidget()->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
    menu->hide();
    EXPECT_EQ(checks(), 0);

    QWidget* bare = window(QStringLiteral("bare"), (XoToolWindowStyle & ~WStyle_SysMenu) | WStyle_MinMax, QSize(200, 150),
                           QPoint(60, 40));
    ws->activateWindow(bare);
    settle();
    ASSERT_EQ(ws->activeWindow(), bare);
    emit frame(bare)->showOperationMenu();
    settle();
    EXPECT_EQ(checks(), 1);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(ws->d->toolMenu->isVisible());
    qInstallMessageHandler(old);
}

// Without the style's fill-space hint a maximized window covers the workspace exactly, its
// frame's borders and title bar outside it.
TEST_F(Arranger, AMaximizedWindowCoversTheWorkspaceExactly)
{
    ASSERT_FALSE(ws->style()->styleHint(QStyle::SH_Workspace_FillSpaceOnMaximize, nullptr, ws));
    QWidget* w = window(QStringLiteral("max"), kFramed, QSize(200, 150), QPoint(30, 30));
    w->showMaximized();
    settle();
    ASSERT_TRUE(w->isMaximized());
    EXPECT_EQ(QRect(w->mapTo(ws, QPoint(0, 0)), w->size()), ws->rect());
    const XoWinArrangerChild* f = frame(w);
    EXPECT_EQ(f->geometry(), QRect(-w->x(), -w->y(), ws->width() + f->width() - w->width(),
                                   ws->height() + f->height() - w->height()));
}

// Another window's end leaves the maximized one maximized: the next resize of the workspace fits
// it to the workspace again.
TEST_F(Arranger, AnotherWindowGoneKeepsTheMaximizedOneFittingTheWorkspace)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(200, 120), QPoint(250, 10));
    a->showMaximized();
    settle();
    ASSERT_TRUE(a->isMaximized());
    delete b;
    settle();
    ws->setFixedSize(500, 300);
    settle();
    ASSERT_EQ(ws->size(), QSize(500, 300));
    EXPECT_TRUE(a->isMaximized());
    EXPECT_EQ(QRect(a->mapTo(ws, QPoint(0, 0)), a->size()), ws->rect());
}

// The maximized window hidden by the program ends maximized mode: its frame gets its place from
// before back, the controls leave the menu bar and the main caption is the base one again. With
// another window left to activate, that window is maximized in turn and the mode goes on.
TEST_F(Arranger, HidingTheMaximizedWindowEndsOrPassesOnMaximizedMode)
{
    for (bool other : {false, true}) {
        SCOPED_TRACE(other ? "another window" : "alone");
        QWidget* b = other ? window(QStringLiteral("B"), kFramed, QSize(200, 120), QPoint(250, 10)) : nullptr;
        QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(10, 10));
        const QRect before = frame(a)->geometry();
        a->showMaximized();
        settle();
        ASSERT_TRUE(a->isMaximized());
        ASSERT_EQ(top->windowTitle(), QStringLiteral("Main - [A]"));
        a->hide();
        settle();
        EXPECT_EQ(frame(a)->geometry(), before);
        if (other) {
            EXPECT_EQ(ws->activeWindow(), b);
            EXPECT_TRUE(b->isMaximized());
            EXPECT_EQ(top->windowTitle(), QStringLiteral("Main - [B]"));
            EXPECT_TRUE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
        } else {
            EXPECT_EQ(top->windowTitle(), QStringLiteral("Main"));
            EXPECT_FALSE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
        }
        delete a;
        delete b;
        settle();
    }
}

// The maximized frame taken out of the hidden workspace leaves it without a maximized window:
// shown again, the workspace puts no window controls back into the menu bar.
TEST_F(Arranger, TheMaximizedFrameLeavingEndsMaximizedMode)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(10, 10));
    a->showMaximized();
    settle();
    ASSERT_TRUE(a->isMaximized());
    ASSERT_TRUE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
    top->hide();
    settle();
    XoWinArrangerChild* fa = frame(a);
    fa->setParent(nullptr);
    settle();
    EXPECT_EQ(ws->d->maxWindow, nullptr);
    EXPECT_EQ(ws->findChild(a), nullptr);
    top->show();
    settle();
    EXPECT_FALSE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
    delete top; // the workspace first: the frame outside it no longer reaches back
    top = nullptr;
    delete fa;
}

// A frame gone brings the scroll bars up to date: the bar that only it needed goes.
TEST_F(Arranger, AFrameGoneTakesTheScrollBarItNeeded)
{
    ws->setScrollBarsEnabled(true);
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 100), QPoint(10, 10));
    XoWinArrangerChild* fb = frame(window(QStringLiteral("B"), kFramed, QSize(200, 100), QPoint(100, 50)));
    fb->move(100, 350); // reaches below the workspace
    settle();
    ASSERT_TRUE(ws->d->vScrollBar->isVisible());
    ws->activateWindow(a);
    settle();
    ASSERT_EQ(ws->activeWindow(), a);
    delete fb;
    settle();
    EXPECT_FALSE(ws->d->vScrollBar->isVisible());
}

// A style change that turns the fill-space hint on takes the maximized window's controls out of
// the menu bar; turning it off again puts them back.
TEST_F(Arranger, AStyleChangeOfTheFillHintMovesTheMaximizeControls)
{
    struct FillStyle : QProxyStyle {
        FillStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
        int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override
        {
            return h == SH_Workspace_FillSpaceOnMaximize ? 1 : QProxyStyle::styleHint(h, o, w, r);
        }
    } fill;
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(10, 10));
    a->showMaximized();
    settle();
    ASSERT_TRUE(a->isMaximized());
    ASSERT_TRUE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
    QStyle* plain = ws->style();
    ws->setStyle(&fill);
    settle();
    EXPECT_FALSE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
    ws->setStyle(plain);
    settle();
    EXPECT_TRUE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
}

// A frame's least size is its window's minimum size, or the window's minimum size hint when it has
// none, plus what the frame adds.
TEST_F(Arranger, FrameMinimumSizeHintIsTheWindowsMinimumSizeElseItsHint)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "minimum size set" : "hint only");
        auto* w = new QWidget(ws);
        XoSetWFlags(w, kFramed);
        auto* inside = new QWidget;
        inside->setMinimumSize(120, 90);
        (new QVBoxLayout(w))->addWidget(inside);
        if (own) w->setMinimumSize(250, 180);
        w->show();
        settle();
        const XoWinArrangerChild* f = frame(w);
        ASSERT_TRUE(f);
        ASSERT_TRUE(w->minimumSizeHint().isValid());
        ASSERT_NE(w->minimumSizeHint(), QSize(250, 180));
        EXPECT_EQ(f->minimumSizeHint(), (own ? QSize(250, 180) : w->minimumSizeHint()) + f->baseSize());
        delete w;
        settle();
    }
}

// A tool-tip request on the close button of a window's title bar shows "Close".
TEST_F(Arranger, TitleBarCloseButtonTipIsShown)
{
    QWidget* w = window(QStringLiteral("tips"), kFramed, QSize(240, 150), QPoint(40, 40));
    XooTitleBar* bar = frame(w)->titleBar;
    ASSERT_TRUE(bar);
    QStyleOptionTitleBar opt;
    bar->initOption(&opt);
    const QPoint at =
        bar->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, bar).center();
    QToolTip::hideText();
    QHelpEvent tip(QEvent::ToolTip, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &tip);
    settle();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Close"));
    QToolTip::hideText();
}

TEST_F(Arranger, SecondMaximizeRestoresTheFirst)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(200, 120), QPoint(250, 10));
    const QRect aBefore = frame(a)->geometry();
    a->showMaximized();
    settle();
    ASSERT_TRUE(a->isMaximized());
    b->showMaximized();
    settle();
    EXPECT_TRUE(b->isMaximized());
    EXPECT_FALSE(a->isMaximized());
    EXPECT_EQ(frame(a)->geometry(), aBefore);
}

TEST_F(Arranger, PlacingBesideAMaximizedWindowAvoidsItsNormalGeometry)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(0, 0));
    const QRect aBefore = frame(a)->geometry();
    ASSERT_EQ(aBefore.topLeft(), QPoint(0, 0));
    a->showMaximized();
    settle();
    ASSERT_TRUE(a->isMaximized());
    // The maximized window counts with the place it returns to: the first free place is beside it.
    // The new window is shown maximized in its turn; its normal place is the one it was given.
    QWidget* next = window(QStringLiteral("next"), kFramed, QSize(100, 80));
    ASSERT_EQ(ws->d->maxWindow, frame(next));
    EXPECT_EQ(ws->d->maxRestoreGeometry.topLeft(), QPoint(aBefore.right(), 0));
    next->showNormal();
    settle();
    EXPECT_EQ(frame(next)->pos(), QPoint(aBefore.right(), 0));
}

TEST_F(Arranger, NextAndPreviousWrapWithoutReordering)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(100, 80), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(100, 80), QPoint(150, 10));
    QWidget* c = window(QStringLiteral("C"), kFramed, QSize(100, 80), QPoint(300, 10));
    ws->activateWindow(c);
    const QList<XoWinArrangerChild*> order = ws->d->focusOrder;
    ASSERT_EQ(order, (QList<XoWinArrangerChild*>{frame(a), frame(b), frame(c)}));
    ws->activateNextWindow();
    EXPECT_EQ(ws->activeWindow(), a);
    ws->activateNextWindow();
    EXPECT_EQ(ws->activeWindow(), b);
    ws->activatePrevWindow();
    ws->activatePrevWindow();
    EXPECT_EQ(ws->activeWindow(), c);
    EXPECT_EQ(ws->d->focusOrder, order);
}

// Activation moves the window's frame to the end of the focus order unless the caller says not
// to change the focus; without the flag it does.
TEST_F(Arranger, ActivationMovesTheWindowLastInTheFocusOrderByDefault)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(100, 80), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(100, 80), QPoint(150, 10));
    QWidget* c = window(QStringLiteral("C"), kFramed, QSize(100, 80), QPoint(300, 10));
    ws->activateWindow(c);
    ASSERT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(a), frame(b), frame(c)}));
    struct Row {
        QWidget* w;
        int how; // -1: no flag, 0: false, 1: true
        QList<XoWinArrangerChild*> order;
    } rows[] = {{a, -1, {frame(b), frame(c), frame(a)}},
                {c, 0, {frame(b), frame(c), frame(a)}},
                {b, 1, {frame(c), frame(a), frame(b)}},
                {a, 0, {frame(c), frame(a), frame(b)}},
                {c, -1, {frame(a), frame(b), frame(c)}}};
    for (const Row& r : rows) {
        if (r.how < 0)
            ws->activateWindow(r.w);
        else
            ws->activateWindow(r.w, r.how == 1);
        EXPECT_EQ(ws->activeWindow(), r.w);
        EXPECT_EQ(ws->d->focusOrder, r.order) << r.w->windowTitle().toStdString() << " " << r.how;
    }
}

// The active window gone, the one before it in the focus order becomes active, the last one
// when it was the first; so too when the active frame itself is destroyed.
TEST_F(Arranger, AnActiveWindowGoneActivatesThePreviousOneWrapping)
{
    for (const bool frameDeleted : {false, true}) {
        SCOPED_TRACE(frameDeleted ? "frames deleted" : "windows deleted");
        QWidget* w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = window(QString(QLatin1Char('A' + k)), kFramed, QSize(100, 80), QPoint(10 + 120 * k, 10));
        ws->activateWindow(w[3]);
        ASSERT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(w[0]), frame(w[1]), frame(w[2]), frame(w[3])}));
        auto gone = [&](QWidget* x) {
            if (frameDeleted)
                delete frame(x);
            else
                delete x;
            settle();
        };
        ws->activatePrevWindow();
        ASSERT_EQ(ws->activeWindow(), w[2]);
        gone(w[2]);
        EXPECT_EQ(ws->activeWindow(), w[1]);
        ws->activatePrevWindow();
        ASSERT_EQ(ws->activeWindow(), w[0]);
        gone(w[0]); // the first: the last follows
        EXPECT_EQ(ws->activeWindow(), w[3]);
        ASSERT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(w[1]), frame(w[3])}));
        gone(w[3]);
        EXPECT_EQ(ws->activeWindow(), w[1]);
        gone(w[1]);
        EXPECT_EQ(ws->activeWindow(), nullptr);
    }
}

// The operation menu's entries 1 to 5 (Restore, Move, Size, Minimize, Maximize) as it opens,
// by the active window's size, flags and state.
TEST_F(Arranger, OperationMenuEntriesFollowTheActiveWindow)
{
    auto enabled = [this] {
        emit ws->d->operationMenu->aboutToShow();
        std::vector<int> on;
        for (QAction* a : ws->d->operationMenu->actions())
            if (a->data().toInt() >= 1 && a->data().toInt() <= 5 && a->isEnabled()) on.push_back(a->data().toInt());
        return on;
    };
    QWidget* normal = window(QStringLiteral("Normal"), kFramed, QSize(200, 120), QPoint(10, 10));
    QWidget* fixed = window(QStringLiteral("Fixed"), kFramed, QSize(150, 100), QPoint(250, 10));
    fixed->setFixedSize(150, 100);
    QWidget* noMin = window(QStringLiteral("NoMin"), XoToolWindowStyle | WStyle_Maximize, QSize(150, 100),
                            QPoint(10, 200));
    QWidget* noMax = window(QStringLiteral("NoMax"), XoToolWindowStyle | WStyle_Minimize, QSize(150, 100),
                            QPoint(250, 200));
    settle();
    struct Case {
        QWidget* w;
        const char* what;
        std::vector<int> on;
    } cases[] = {
        {normal, "a normal window: all but Restore", {2, 3, 4, 5}},
        {fixed, "a fixed size: no Size, no Maximize", {2, 4}},
        {noMin, "no minimize flag", {2, 3, 5}},
        {noMax, "no maximize flag", {2, 3, 4}},
    };
    for (const Case& c : cases) {
        ws->activateWindow(c.w);
        ASSERT_EQ(ws->activeWindow(), c.w) << c.what;
        EXPECT_EQ(enabled(), c.on) << c.what;
    }
    normal->showMinimized();
    settle();
    ws->activateWindow(normal);
    ASSERT_EQ(ws->activeWindow(), normal);
    EXPECT_EQ(enabled(), (std::vector<int>{1, 5})) << "minimized: no Move, Size or Minimize";
    EXPECT_EQ(ws->d->focusOrder.last(), frame(normal)) << "a minimized window goes last in the focus order";
    normal->showMaximized();
    settle();
    ASSERT_TRUE(normal->isMaximized());
    EXPECT_EQ(enabled(), (std::vector<int>{1, 4})) << "maximized: no Move, Size or Maximize";
    normal->showNormal();
    settle();
    ws->activateWindow(nullptr);
    EXPECT_EQ(enabled(), std::vector<int>{}) << "no active window";

    // A tool window is never maximized or minimized.
    QWidget* tool = window(QStringLiteral("Tool"), kTool, QSize(120, 80), QPoint(400, 250));
    ws->maximizeWindow(tool);
    settle();
    EXPECT_FALSE(tool->isMaximized());
    EXPECT_EQ(ws->d->maxWindow, nullptr);
    ws->minimizeWindow(tool);
    settle();
    EXPECT_FALSE(tool->isMinimized());
    EXPECT_TRUE(frame(tool)->isVisible());
}

// The tool menu: Size only while not shaded, Shade relabelled while shaded and offered to a
// window that may minimize or maximize, Stay on Top checked by the window's flag.
TEST_F(Arranger, ToolMenuEntriesFollowTheToolWindow)
{
    auto entry = [this](int id) -> QAction* {
        for (QAction* a : ws->d->toolMenu->actions())
            if (a->data().toInt() == id) return a;
        return nullptr;
    };
    QWidget* minOnly = window(QStringLiteral("MinOnly"), XoToolWindowStyle | WStyle_Tool | WStyle_Minimize,
                              QSize(150, 100), QPoint(10, 10));
    QWidget* onTop = window(QStringLiteral("OnTop"), XoToolWindowStyle | WStyle_Tool | WStyle_StaysOnTop,
                            QSize(150, 100), QPoint(250, 10));
    ws->activateWindow(minOnly);
    emit ws->d->toolMenu->aboutToShow();
    EXPECT_TRUE(entry(3)->isEnabled());
    EXPECT_TRUE(entry(6)->isEnabled()) << "minimize alone is enough for Shade";
    EXPECT_EQ(entry(6)->text(), QStringLiteral("Sh&ade"));
    EXPECT_FALSE(entry(7)->isChecked());
    frame(minOnly)->showShaded();
    ASSERT_TRUE(frame(minOnly)->shaded);
    emit ws->d->toolMenu->aboutToShow();
    EXPECT_FALSE(entry(3)->isEnabled()) << "no Size while shaded";
    EXPECT_EQ(entry(6)->text(), QStringLiteral("&Unshade"));
    frame(minOnly)->showShaded();

    ws->activateWindow(onTop);
    emit ws->d->toolMenu->aboutToShow();
    EXPECT_TRUE(entry(7)->isChecked());
    EXPECT_FALSE(entry(6)->isEnabled()) << "neither minimize nor maximize";
}

// Stay on Top in the tool menu clears the flag of a window that has it and keeps its other
// flags; chosen again it sets the flag and raises the frame.
TEST_F(Arranger, StayOnTopEntryClearsOrSetsTheFlagAndRaises)
{
    const unsigned style = XoToolWindowStyle | WStyle_Tool | WStyle_Minimize;
    QWidget* w = window(QStringLiteral("Tool"), style | WStyle_StaysOnTop, QSize(150, 100), QPoint(10, 10));
    QWidget* other = window(QStringLiteral("Other"), kFramed, QSize(150, 100), QPoint(60, 60));
    ws->activateWindow(w);
    settle();
    QAction* stay = nullptr;
    for (QAction* a : ws->d->toolMenu->actions())
        if (a->data().toInt() == 7) stay = a;
    ASSERT_TRUE(stay);
    stay->trigger();
    settle();
    EXPECT_FALSE(XoTestWFlags(w, WStyle_StaysOnTop));
    EXPECT_EQ(XoWFlags(w) & style, style);
    frame(other)->raise(); // above, without taking the activation
    ASSERT_EQ(ws->windowList(TwWinArranger::StackingOrder).last(), other);
    ASSERT_EQ(ws->activeWindow(), w);
    stay->trigger();
    settle();
    EXPECT_TRUE(XoTestWFlags(w, WStyle_StaysOnTop));
    EXPECT_EQ(XoWFlags(w) & style, style);
    EXPECT_EQ(ws->windowList(TwWinArranger::StackingOrder).last(), w);
}

// Raising a frame raises, after it and in creation order, the frames of the shown stay-on-top
// windows; raising a stay-on-top window's own frame raises only that frame.
TEST_F(Arranger, StayOnTopWindowsStayAboveARaisedWindow)
{
    QWidget* top1 = window(QStringLiteral("Top1"), kFramed | WStyle_StaysOnTop, QSize(150, 100), QPoint(10, 10));
    QWidget* plain = window(QStringLiteral("Plain"), kFramed, QSize(150, 100), QPoint(40, 40));
    QWidget* hidden = window(QStringLiteral("Hidden"), kFramed | WStyle_StaysOnTop, QSize(150, 100), QPoint(70, 70));
    QWidget* top2 = window(QStringLiteral("Top2"), kFramed | WStyle_StaysOnTop, QSize(150, 100), QPoint(100, 100));
    hidden->hide();
    settle();
    // Stacking order of the frames among the workspace's children, bottom first.
    auto order = [this](std::initializer_list<QWidget*> ws_) {
        std::vector<QString> out;
        for (QObject* o : ws->children())
            for (QWidget* w : ws_)
                if (o == frame(w)) out.push_back(w->windowTitle());
        return out;
    };
    using V = std::vector<QString>;
    frame(hidden)->raise();
    frame(plain)->internalRaise();
    EXPECT_EQ(order({top1, plain, hidden, top2}), (V{QStringLiteral("Hidden"), QStringLiteral("Plain"),
                                                      QStringLiteral("Top1"), QStringLiteral("Top2")}));
    frame(plain)->raise();
    frame(top1)->internalRaise();
    EXPECT_EQ(order({top1, plain, top2}),
              (V{QStringLiteral("Top2"), QStringLiteral("Plain"), QStringLiteral("Top1")}));
}

// ---- arranging ----

TEST_F(Arranger, TileAndCascadeTheFrames)
{
    std::vector<QWidget*> w;
    for (int i = 0; i < 3; ++i)
        w.push_back(window(QStringLiteral("w%1").arg(i), kFramed, QSize(150, 100), QPoint(20 * i + 5, 20 * i + 5)));
    ws->tile();
    EXPECT_EQ(frame(w[0])->geometry(), QRect(0, 0, 300, 400));
    EXPECT_EQ(frame(w[1])->geometry(), QRect(300, 0, 300, 200));
    EXPECT_EQ(frame(w[2])->geometry(), QRect(300, 200, 300, 200));
    // Cascade in focus order from (0, 0), 13 right and 20 down each, at the hinted sizes.
    w.push_back(window(QStringLiteral("w3"), kFramed, QSize(150, 100), QPoint(400, 300)));
    ws->cascade();
    const QList<XoWinArrangerChild*> order = ws->d->focusOrder;
    ASSERT_EQ(order.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i]->pos(), QPoint(13 * i, 20 * i)) << i;
}

// A window whose largest frame is smaller than its cell keeps that size at the cell's corner.
TEST_F(Arranger, TileBoundsAWindowByItsMaximumAndTheFrame)
{
    QWidget* a = window(QStringLiteral("a"), kFramed, QSize(150, 100), QPoint(5, 5));
    QWidget* b = window(QStringLiteral("b"), kFramed, QSize(100, 80), QPoint(50, 50));
    b->setMaximumSize(120, 90);
    settle();
    ws->tile();
    EXPECT_EQ(frame(a)->geometry(), QRect(0, 0, 300, 400));
    const QSize base = frame(b)->baseSize();
    ASSERT_GT(base.height(), 0);
    EXPECT_EQ(frame(b)->geometry(), QRect(QPoint(300, 0), QSize(120, 90) + base));
}

// Cascade leaves tool windows where they are; a window without a size hint is sized from the
// count of all frames, tool windows included, and takes no frame on top.
TEST_F(Arranger, CascadeSkipsToolWindowsButCountsThem)
{
    std::vector<QWidget*> w;
    for (int i = 0; i < 3; ++i)
        w.push_back(window(QStringLiteral("w%1").arg(i), kFramed, QSize(150, 100), QPoint(20 * i + 5, 20 * i + 5)));
    QWidget* tool = window(QStringLiteral("tool"), kTool, QSize(120, 80), QPoint(300, 200));
    ASSERT_FALSE(w[0]->sizeHint().isValid());
    const QPoint toolAt = frame(tool)->pos();
    ws->cascade();
    EXPECT_EQ(frame(tool)->pos(), toolAt);
    int i = 0;
    for (XoWinArrangerChild* f : ws->d->focusOrder) {
        if (f == frame(tool)) continue;
        EXPECT_EQ(f->geometry(), QRect(13 * i, 20 * i, 600 - 13 * 3, 400 - 20 * 3)) << i;
        ++i;
    }
    EXPECT_EQ(i, 3);
    // Repainting, off while the frames move, is on again afterwards.
    EXPECT_TRUE(ws->updatesEnabled());
    for (XoWinArrangerChild* f : ws->d->focusOrder) EXPECT_TRUE(f->updatesEnabled());
}

// Cascade first restores every minimized window, which then takes its place in the cascade.
TEST_F(Arranger, CascadeRestoresTheMinimizedWindows)
{
    std::vector<QWidget*> w;
    for (int i = 0; i < 3; ++i)
        w.push_back(window(QStringLiteral("w%1").arg(i), kFramed, QSize(150, 100), QPoint(20 * i + 5, 20 * i + 5)));
    ws->minimizeWindow(w[1]);
    settle();
    ASSERT_TRUE(frame(w[1])->isHidden());
    ws->cascade();
    settle();
    EXPECT_TRUE(frame(w[1])->isVisible());
    EXPECT_FALSE(w[1]->isMinimized());
    const QList<XoWinArrangerChild*> order = ws->d->focusOrder;
    ASSERT_EQ(order.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(order[i]->geometry(), QRect(13 * i, 20 * i, 600 - 13 * 2, 400 - 20 * 2)) << i;
}

// Cascade restores each window it places, and restoring activates: the last window of the
// cascade ends active, also when a tool window (left out of the cascade) was active before;
// the workspace's signals stay blocked meanwhile.
TEST_F(Arranger, CascadeEndsWithItsLastWindowActive)
{
    QWidget* a = window(QStringLiteral("a"), kFramed, QSize(150, 100), QPoint(5, 5));
    QWidget* b = window(QStringLiteral("b"), kFramed, QSize(150, 100), QPoint(40, 40));
    QWidget* tool = window(QStringLiteral("tool"), kTool, QSize(120, 80), QPoint(300, 200));
    ws->activateWindow(b);
    ws->activateWindow(a);
    ws->activateWindow(tool);
    settle();
    ASSERT_EQ(ws->activeWindow(), tool);
    QSignalSpy activated(ws, &TwWinArranger::windowActivated);
    ws->cascade();
    settle();
    // focus order b, a, tool: b is placed first, a last
    EXPECT_EQ(frame(b)->pos(), QPoint(0, 0));
    EXPECT_EQ(frame(a)->pos(), QPoint(13, 20));
    EXPECT_EQ(ws->activeWindow(), a);
    EXPECT_TRUE(frame(a)->isActive());
    EXPECT_FALSE(frame(tool)->isActive());
    EXPECT_EQ(activated.count(), 0);
}

// The editor's arrangement: the wide window along the whole lower half, the others side by
// side above it; it follows the workspace's size until the user moves a window.
TEST_F(Arranger, ArrangeKeepsTheWideWindowBelowAndFollowsTheWorkspace)
{
    std::vector<QWidget*> w;
    for (int i = 0; i < 3; ++i)
        w.push_back(window(QStringLiteral("w%1").arg(i), kFramed, QSize(150, 100), QPoint(20 * i + 5, 20 * i + 5)));
    ws->arrange(w[1]);
    EXPECT_EQ(frame(w[0])->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(frame(w[1])->geometry(), QRect(0, 200, 600, 200));
    EXPECT_EQ(frame(w[2])->geometry(), QRect(300, 0, 300, 200));
    ws->setFixedSize(800, 500);
    settle();
    EXPECT_EQ(frame(w[0])->geometry(), QRect(0, 0, 400, 250));
    EXPECT_EQ(frame(w[1])->geometry(), QRect(0, 250, 800, 250));
    EXPECT_EQ(frame(w[2])->geometry(), QRect(400, 0, 400, 250));
    // A window the user moves (the resize handler's road) ends the following.
    ws->accordingResize(frame(w[2]), QRect(420, 10, 300, 200), PosCenter);
    ws->setFixedSize(600, 400);
    settle();
    EXPECT_EQ(frame(w[2])->geometry(), QRect(420, 10, 300, 200));
    EXPECT_EQ(frame(w[1])->geometry(), QRect(0, 250, 800, 250));
    // Without the wide window on show it is the plain tile.
    w[1]->hide();
    settle();
    ws->arrange(w[1]);
    EXPECT_EQ(frame(w[0])->geometry(), QRect(0, 0, 300, 400));
    EXPECT_EQ(frame(w[2])->geometry(), QRect(300, 0, 300, 400));
}

// The wide window may be the first or the last of the frames.
TEST_F(Arranger, TheWideWindowMayBeTheFirstOrTheLastFrame)
{
    std::vector<QWidget*> w;
    for (int i = 0; i < 3; ++i)
        w.push_back(window(QStringLiteral("w%1").arg(i), kFramed, QSize(150, 100), QPoint(20 * i + 5, 20 * i + 5)));
    ws->arrange(w[0]);
    EXPECT_EQ(frame(w[0])->geometry(), QRect(0, 200, 600, 200));
    EXPECT_EQ(frame(w[1])->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(frame(w[2])->geometry(), QRect(300, 0, 300, 200));
    ws->arrange(w[2]);
    EXPECT_EQ(frame(w[2])->geometry(), QRect(0, 200, 600, 200));
    EXPECT_EQ(frame(w[0])->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(frame(w[1])->geometry(), QRect(300, 0, 300, 200));
}

// The icon of a minimized window lies above every window, also above one raised afterwards.
TEST_F(Arranger, IconsLieAboveTheWindows)
{
    QWidget* big = window(QStringLiteral("big"), kFramed, QSize(560, 300), QPoint(0, 60));
    QWidget* small = window(QStringLiteral("small"), kFramed, QSize(120, 80), QPoint(100, 20));
    small->showMinimized();
    settle();
    QWidget* icon = frame(small)->iconWidget();
    ASSERT_TRUE(icon->isVisible());
    ASSERT_TRUE(frame(big)->geometry().intersects(icon->geometry()));
    auto onTop = [&] {
        QWidget* at = ws->childAt(icon->geometry().center());
        return at && (at == icon || icon->isAncestorOf(at));
    };
    EXPECT_TRUE(onTop());
    ws->activateWindow(big);
    frame(big)->internalRaise();
    settle();
    EXPECT_TRUE(onTop());
}

// A window shown while its frame sticks out of the workspace comes inside it (no scroll bars);
// one larger than the workspace is shrunk to it.
TEST_F(Arranger, AWindowShownPartlyOutsideComesIn)
{
    QWidget* w = window(QStringLiteral("player"), kFramed, QSize(200, 150), QPoint(10, 10));
    w->hide();
    settle();
    XoWinArrangerChild* f = frame(w);
    f->move(500, 300);
    const QSize size = f->size();
    w->show();
    settle();
    EXPECT_EQ(f->geometry(), QRect(QPoint(600 - size.width(), 400 - size.height()), size));
    w->hide();
    settle();
    f->setGeometry(-40, 100, 700, 500);
    w->show();
    settle();
    EXPECT_EQ(f->geometry(), QRect(0, 0, 600, 400));
}

TEST_F(Arranger, DraggedEdgePullsTheNeighbour)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(150, 150), QPoint(50, 100));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(150, 150), QPoint(300, 100));
    XoWinArrangerChild* fa = frame(a);
    XoWinArrangerChild* fb = frame(b);
    const int bRight = fb->geometry().right();
    // A's right edge dragged to 23 pixels short of B's left edge.
    const int y = fa->height() / 2, edge = fa->width() - 2;
    QTest::mousePress(fa, Qt::LeftButton, {}, QPoint(edge, y));
    const int dx = (fb->x() - 23) - fa->geometry().right();
    QTest::mouseMove(fa, QPoint(edge + dx, y));
    QTest::mouseRelease(fa, Qt::LeftButton, {}, QPoint(edge + dx, y));
    EXPECT_EQ(fb->x(), fa->geometry().right() + 1);
    EXPECT_EQ(fb->geometry().right(), bRight);
    // The next drag, of B's left edge 10 pixels left, pulls A's right edge in turn: A's drag is over.
    const QRect aBefore = fa->geometry();
    QTest::mousePress(fb, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(fb, QPoint(1 - 10, y));
    QTest::mouseRelease(fb, Qt::LeftButton, {}, QPoint(1 - 10, y));
    EXPECT_EQ(fa->geometry(), aBefore.adjusted(0, 0, -10, 0));
    EXPECT_EQ(fb->x(), fa->geometry().right() + 1);
}

int main(int argc, char** argv)
{
    // A fixed screen: 1024 x 768 at 96 dpi.
    const QByteArray platform = "offscreen:configfile=" VM_SOURCE_DIR "/screen1024x768.json";
    setenv("QT_QPA_PLATFORM", platform.constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    vmUseCNumbers();
    return RUN_ALL_TESTS();
}

// A window framed while hidden is left out of the focus order until it is shown; shown, it
// joins the order last, once however often it is shown again.
TEST_F(Arranger, AWindowFramedHiddenJoinsTheFocusOrderWhenShown)
{
    QWidget* a = window(QStringLiteral("A"));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(200, 150), QPoint(250, 10));
    auto* late = new QWidget(ws);
    XoSetWFlags(late, kFramed);
    late->setWindowTitle(QStringLiteral("late"));
    late->hide();
    settle();
    XoWinArrangerChild* f = frame(late);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(a), frame(b)}));
    TwWinArranger::showArranged(late);
    settle();
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(a), frame(b), f}));
    for (int turn = 0; turn < 2; ++turn) {
        late->hide();
        settle();
        TwWinArranger::showArranged(late);
        settle();
    }
    EXPECT_EQ(ws->d->focusOrder.count(f), 1);
    // The order reaches it: from the first window, the one before is the last.
    ws->activateWindow(a);
    settle();
    ws->activatePrevWindow();
    settle();
    EXPECT_EQ(ws->activeWindow(), late);
}

TEST_F(Arranger, AWindowHiddenBeforeTheWorkspaceShowsStaysHiddenWithItsFrame)
{
    QMainWindow later;
    auto* space = new TwWinArranger(&later);
    later.setCentralWidget(space);
    auto* w = new QWidget(space);
    XoSetWFlags(w, kFramed);
    w->setWindowTitle(QStringLiteral("hidden"));
    w->hide();
    settle();
    later.show();
    settle();
    XoWinArrangerChild* f = space->findChild(w);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(w->isVisible());
    TwWinArranger::showArranged(w);
    settle();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(w->isVisible());
}

// A window its owner neither showed nor hid comes up with a workspace shown later, as a child
// comes up with its parent; in a workspace already shown it waits for its owner's show.
TEST_F(Arranger, AWindowNeverHiddenComesUpWithTheWorkspace)
{
    // Made in a workspace not shown yet; shown by its owner before it had its frame flags, or not.
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "shown before its flags" : "never shown");
        QMainWindow later;
        auto* space = new TwWinArranger(&later);
        later.setCentralWidget(space);
        auto* w = new QWidget(space);
        if (shownFirst) w->show();
        XoSetWFlags(w, kFramed);
        w->setWindowTitle(QStringLiteral("plain"));
        settle();
        later.show();
        settle();
        XoWinArrangerChild* f = space->findChild(w);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(w->isVisible());
    }

    auto* v = new QWidget(ws);
    XoSetWFlags(v, kFramed);
    v->setWindowTitle(QStringLiteral("waiting"));
    settle();
    XoWinArrangerChild* g = ws->findChild(v);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->isVisible());
    v->show();
    settle();
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(v->isVisible());
}

// An activation asked for while the workspace is hidden waits for its next show; the last one asked
// for wins over the first frame.
TEST_F(Arranger, AnActivationWhileHiddenTakesPlaceAtTheNextShow)
{
    ws->hide();
    settle();
    QWidget* a = window(QStringLiteral("A"));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(200, 150), QPoint(250, 10));
    ASSERT_TRUE(frame(a) && frame(b));
    ws->show();
    settle();
    EXPECT_EQ(ws->activeWindow(), b);
    ws->hide();
    settle();
    ws->activateWindow(a);
    EXPECT_EQ(ws->activeWindow(), b); // not yet
    ws->show();
    settle();
    EXPECT_EQ(ws->activeWindow(), a);
    EXPECT_TRUE(frame(a)->isActive());
    EXPECT_FALSE(frame(b)->isActive());
}

// The activation made at the show moves its window to the end of the focus order, as any
// activation that changes the focus does; next and previous then go on from there.
TEST_F(Arranger, AnActivationAtTheShowMovesTheWindowLastInTheFocusOrder)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(100, 80), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(100, 80), QPoint(150, 10));
    QWidget* c = window(QStringLiteral("C"), kFramed, QSize(100, 80), QPoint(300, 10));
    ws->activateWindow(c);
    settle();
    ASSERT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(a), frame(b), frame(c)}));
    ws->hide();
    settle();
    ws->activateWindow(a);
    ws->show();
    settle();
    ASSERT_EQ(ws->activeWindow(), a);
    EXPECT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(b), frame(c), frame(a)}));
    ws->activateNextWindow();
    EXPECT_EQ(ws->activeWindow(), b);
}

// A window made active again without the focus inside gives it to the widget that last had it
// while that one still takes focus; else to the window itself when it takes focus; else to the
// first of its widgets that does.
TEST_F(Arranger, ActivationGivesTheFocusBackToTheLastFocusedWidget)
{
    struct Case {
        const char* name;
        Qt::FocusPolicy windowPolicy;
        bool lastLosesItsPolicy; // after it had the focus
        int want;                // 0, 1: that line edit; -1: the window
    } cases[] = {
        {"the last focused widget", Qt::NoFocus, false, 1},
        {"the window itself", Qt::StrongFocus, true, -1},
        {"the first widget that takes focus", Qt::NoFocus, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* a = window(QStringLiteral("A"));
        a->setFocusPolicy(c.windowPolicy);
        QLineEdit* e[2];
        for (int i = 0; i < 2; ++i) {
            e[i] = new QLineEdit(a);
            e[i]->setGeometry(10, 10 + 30 * i, 150, 24);
            e[i]->show();
        }
        QWidget* b = window(QStringLiteral("B"), kFramed, QSize(200, 150), QPoint(300, 100));
        auto* other = new QLineEdit(b);
        other->setGeometry(10, 10, 150, 24);
        other->show();
        settle();
        ws->activateWindow(a, true);
        e[1]->setFocus();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), e[1]);
        ws->activateWindow(b, true);
        settle();
        // The framed window takes click focus itself.
        ASSERT_TRUE(QApplication::focusWidget() == b || QApplication::focusWidget() == other);
        if (c.lastLosesItsPolicy) e[1]->setFocusPolicy(Qt::NoFocus);
        ws->activateWindow(a, true);
        settle();
        QWidget* want = c.want < 0 ? a : e[c.want];
        EXPECT_EQ(QApplication::focusWidget(), want);
        delete a;
        delete b;
        settle();
    }
}

// Tab and Shift+Tab go round the widgets of the active window and never into another window.
TEST_F(Arranger, TabKeepsToTheWindowAndWrapsAtItsEnds)
{
    auto* a = window(QStringLiteral("A"));
    QLineEdit* e[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = new QLineEdit(a);
        e[i]->setGeometry(10, 10 + 30 * i, 150, 24);
        e[i]->show();
    }
    auto* b = window(QStringLiteral("B"), kFramed, QSize(200, 150), QPoint(300, 100));
    auto* other = new QLineEdit(b);
    other->setGeometry(10, 10, 150, 24);
    other->show();
    auto* disabled = new QLineEdit(a); // last in the chain, takes no focus
    disabled->setGeometry(10, 100, 150, 24);
    disabled->setEnabled(false);
    disabled->show();
    settle();
    ws->activateWindow(a, true);
    e[0]->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), e[0]);
    const QWidget* order[] = {e[1], e[2], e[0], e[1]};
    for (const QWidget* want : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), want);
    }
    const QWidget* back[] = {e[0], e[2], e[1]};
    for (const QWidget* want : back) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), want);
    }
}

// A new window icon reaches the title bar as a square of the bar's height less the two frame
// borders (then fitted to the menu area); without an icon the square is white.
TEST_F(Arranger, IconChangeGivesASquareOfTheBarLessTheBorders)
{
    QWidget* w = window(QStringLiteral("icon change"));
    XoWinArrangerChild* f = frame(w);
    XooTitleBar* bar = f->titleBar;
    ASSERT_TRUE(bar);
    const int s = bar->height() - 2 * f->frameWidth();
    ASSERT_GT(s, 0);
    const QRect menu = controlRect(bar, QStyle::SC_TitleBarSysMenu);
    const QSize want = s > menu.width() ? QSize(menu.width(), menu.width())
                       : s > menu.height() ? QSize(menu.height(), menu.height())
                                           : QSize(s, s);
    QPixmap red(64, 64);
    red.fill(Qt::red);
    w->setWindowIcon(QIcon(red));
    settle();
    EXPECT_EQ(bar->icon().size(), want);
    EXPECT_EQ(bar->icon().toImage().pixel(0, 0), qRgb(255, 0, 0));
    // without an icon: white
    w->setWindowIcon(QIcon());
    settle();
    EXPECT_EQ(bar->icon().size(), want);
    EXPECT_EQ(bar->icon().toImage().pixel(0, 0), qRgb(255, 255, 255));
}

// The title bar follows every change of the window's title, back and forth.
TEST_F(Arranger, TheTitleBarFollowsTheWindowsTitle)
{
    QWidget* w = window(QStringLiteral("First"));
    XooTitleBar* bar = frame(w)->titleBar;
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->caption(), QStringLiteral("First"));
    for (const char* t : {"Second", "First", "", "Third"}) {
        w->setWindowTitle(QString::fromLatin1(t));
        settle();
        EXPECT_EQ(bar->caption(), QString::fromLatin1(t));
        EXPECT_EQ(bar->visibleText(), QString::fromLatin1(t));
    }
}

// Dragged by its title bar past the workspace's sides, a frame keeps the pressed point on the
// pointer held at the side: x at 0 to the workspace's width, y at 0 to its height (the width and
// height themselves, not the last pixel).
TEST_F(Arranger, TitleBarDragPastTheWorkspaceHoldsThePointerAtItsSides)
{
    QWidget* w = window(QStringLiteral("drag out"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    XooTitleBar* bar = f->titleBar;
    const QPoint at = labelRect(bar).center();
    const QPoint grip = bar->mapToParent(at); // the pressed point, in the frame
    const int wide = ws->width(), high = ws->height();
    // Each step lies at least four pixels from where the last one left the pressed point.
    const struct {
        QPoint to, held;
    } rows[] = {
        {{-50, 120}, {0, 120}},
        {{130, -30}, {130, 0}},
        {{wide + 70, 90}, {wide, 90}},
        {{110, high + 40}, {110, high}},
        {{-5, -7}, {0, 0}},
        {{wide - 1, high - 1}, {wide - 1, high - 1}},
        {{wide + 1, high + 1}, {wide, high}},
        {{0, 0}, {0, 0}},
        {{-1, 50}, {0, 50}},
        {{wide, 30}, {wide, 30}},
        {{60, high}, {60, high}},
    };
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    for (const auto& r : rows) {
        QTest::mouseMove(bar, bar->mapFromGlobal(ws->mapToGlobal(r.to)));
        EXPECT_EQ(f->pos(), r.held - grip) << r.to.x() << ", " << r.to.y();
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(ws->mapToGlobal(QPoint(60, high))));
}

// During a drag no key is taken as a shortcut: a mouse drag while the left button is held, a
// keyboard move while it lasts; after either ends the shortcuts come back.
TEST_F(Arranger, NoShortcutDuringAMouseOrAKeyboardDrag)
{
    QWidget* w = window(QStringLiteral("keys and mouse"), kFramed, QSize(240, 150), QPoint(100, 100));
    QWidget* content = contentIn(w);
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->resizeHandler);
    auto eaten = [&](QObject* o) {
        QKeyEvent ctrlZ(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
        ctrlZ.ignore();
        const bool consumed = f->resizeHandler->eventFilter(o, &ctrlZ);
        EXPECT_EQ(ctrlZ.isAccepted(), consumed);
        return consumed;
    };
    EXPECT_FALSE(eaten(f));
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(f->resizeHandler->isDragging());
    EXPECT_TRUE(eaten(content));
    EXPECT_TRUE(eaten(f));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(eaten(f));
    g_pointer = f->mapToGlobal(QPoint(f->width() / 2, 10));
    f->doMove();
    ASSERT_TRUE(f->resizeHandler->inKeyboardMode());
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_TRUE(eaten(f));
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_FALSE(eaten(f));
}

// The second press that closes must hit the same bar's menu button: a press on another window's
// menu button, however soon, opens that window's menu.
TEST_F(Arranger, SystemMenuPressOnAnotherBarOpensItsMenu)
{
    QWidget winA, winB;
    for (QWidget* w : {&winA, &winB}) XoSetWFlags(w, kFramed);
    winA.setWindowTitle(QStringLiteral("A"));
    winB.setWindowTitle(QStringLiteral("B"));
    XooTitleBar a(&winA, top), b(&winB, top);
    a.setGeometry(0, 100, 300, a.sizeHint().height());
    b.setGeometry(0, 200, 300, b.sizeHint().height());
    a.show();
    b.show();
    QSignalSpy closesA(&a, &XooTitleBar::doClose), menusA(&a, &XooTitleBar::showOperationMenu);
    QSignalSpy closesB(&b, &XooTitleBar::doClose), menusB(&b, &XooTitleBar::showOperationMenu);
    const QPoint sys = controlRect(&a, QStyle::SC_TitleBarSysMenu).center();
    auto press = [&](XooTitleBar* bar) {
        QTest::mousePress(bar, Qt::LeftButton, {}, sys);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, sys);
    };
    press(&a);
    press(&b);
    EXPECT_EQ(menusA.count(), 1);
    EXPECT_EQ(menusB.count(), 1);
    EXPECT_EQ(closesB.count(), 0);
    press(&a);
    EXPECT_EQ(menusA.count(), 2);
    EXPECT_EQ(closesA.count(), 0);
}

// A window icon of another size or shape than the bar's square is scaled to exactly that square
// before the bar fits it: wide, tall, smaller and larger icons all give the same picture size.
TEST_F(Arranger, IconChangeScalesEveryIconToTheSquare)
{
    QWidget* w = window(QStringLiteral("icon shapes"));
    XoWinArrangerChild* f = frame(w);
    XooTitleBar* bar = f->titleBar;
    ASSERT_TRUE(bar);
    const int s = bar->height() - 2 * f->frameWidth();
    ASSERT_GT(s, 2);
    const QRect menu = controlRect(bar, QStyle::SC_TitleBarSysMenu);
    const QSize want = s > menu.width() ? QSize(menu.width(), menu.width())
                       : s > menu.height() ? QSize(menu.height(), menu.height())
                                           : QSize(s, s);
    const QSize sources[] = {{64, 16}, {16, 64}, {s / 2, s / 2}, {3, 5}, {s + 1, s}, {s, s}};
    for (const QSize& source : sources) {
        QPixmap red(source);
        red.fill(Qt::red);
        w->setWindowIcon(QIcon(red));
        settle();
        EXPECT_EQ(bar->icon().size(), want) << source.width() << "x" << source.height();
        const QImage shown = bar->icon().toImage();
        EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), qRgb(255, 0, 0))
            << source.width() << "x" << source.height();
    }
}

// A workspace shown without a maximized window puts no maximize controls in the menu bar.
TEST_F(Arranger, NoMaximizeControlsWithoutAMaximizedWindow)
{
    window(QStringLiteral("plain"));
    EXPECT_FALSE(top->findChild<QFrame*>(QStringLiteral("qt_maxcontrols")));
    ws->hide();
    settle();
    ws->show();
    settle();
    EXPECT_FALSE(top->findChild<QFrame*>(QStringLiteral("qt_maxcontrols")));
    EXPECT_FALSE(top->menuBar()->cornerWidget(Qt::TopRightCorner));
}

// Between the windows the workspace shows its erase colour (the palette's dark colour at first),
// or its erase pixmap tiled from the top-left corner once one is set.
TEST_F(Arranger, BackgroundIsTheEraseColourOrTheTiledPixmap)
{
    auto at = [this](QPoint p) { return QColor(ws->grab().toImage().pixel(p)).rgb(); };
    EXPECT_EQ(at(QPoint(300, 200)), ws->palette().color(QPalette::Dark).rgb());
    ws->setPaletteBackgroundColor(QColor(200, 30, 40));
    EXPECT_EQ(at(QPoint(0, 0)), QColor(200, 30, 40).rgb());
    EXPECT_EQ(at(QPoint(599, 399)), QColor(200, 30, 40).rgb());
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.fill(QColor(10, 220, 30));
    tile.setPixelColor(1, 1, QColor(0, 0, 250));
    ws->setPaletteBackgroundPixmap(QPixmap::fromImage(tile));
    EXPECT_EQ(at(QPoint(0, 0)), QColor(10, 220, 30).rgb());
    EXPECT_EQ(at(QPoint(301, 201)), QColor(0, 0, 250).rgb());
    EXPECT_EQ(at(QPoint(300, 201)), QColor(10, 220, 30).rgb());
}

// A button release on another window ends this window's drag, and starts none when there was
// none.
TEST_F(Arranger, AReleaseOnAnotherWindowEndsTheDrag)
{
    QWidget* a = window(QStringLiteral("A"), kFramed, QSize(200, 120), QPoint(10, 10));
    QWidget* b = window(QStringLiteral("B"), kFramed, QSize(200, 120), QPoint(300, 200));
    XoWinArrangerChild* fa = frame(a);
    ASSERT_TRUE(fa && fa->resizeHandler && frame(b) && frame(b)->resizeHandler);
    QWidget* other = contentIn(b);
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "dragging" : "idle");
        if (pressed) {
            QTest::mousePress(fa, Qt::LeftButton, {}, QPoint(1, fa->height() / 2));
            ASSERT_TRUE(fa->resizeHandler->isDragging());
        }
        QTest::mouseRelease(other, Qt::RightButton, {}, QPoint(20, 20));
        EXPECT_FALSE(fa->resizeHandler->isDragging());
    }
}

// A context-menu request on the label or the system-menu area opens the operation menu there;
// anywhere else on the bar (its buttons) the bar leaves the request to the frame around it.
TEST_F(Arranger, TitleBarContextMenuOnLabelOrMenuElseToTheFrame)
{
    struct FrameSees : QObject {
        int menus = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ContextMenu) ++menus;
            return false;
        }
    };
    QWidget* w = window(QStringLiteral("context"), kFramed, QSize(240, 150), QPoint(40, 40));
    XoWinArrangerChild* f = frame(w);
    XooTitleBar* bar = f->titleBar;
    ASSERT_TRUE(bar);
    ASSERT_EQ(ws->activeWindow(), w);
    struct Case {
        QStyle::SubControl at;
        bool popup;
    } cases[] = {
        {QStyle::SC_TitleBarLabel, true},
        {QStyle::SC_TitleBarSysMenu, true},
        {QStyle::SC_TitleBarCloseButton, false},
        {QStyle::SC_TitleBarMinButton, false},
        {QStyle::SC_TitleBarMaxButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.at));
        const QRect area = controlRect(bar, c.at);
        ASSERT_TRUE(area.isValid());
        FrameSees seen;
        f->installEventFilter(&seen);
        QSignalSpy popups(bar, &XooTitleBar::popupOperationMenu);
        const QPoint at = area.center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &e);
        f->removeEventFilter(&seen);
        // The frame passes the request on: the workspace opens the active window's menu.
        EXPECT_EQ(ws->d->operationMenu->isVisible(), c.popup);
        ws->d->operationMenu->hide();
        settle();
        ASSERT_EQ(popups.count(), c.popup ? 1 : 0);
        if (c.popup) EXPECT_EQ(popups.at(0).at(0).toPoint(), bar->mapToGlobal(at));
        EXPECT_EQ(seen.menus, c.popup ? 0 : 1);
    }
}

// A minimized window's icon bar asks for the operation menu as its title bar does: a context menu
// on the label opens it there, a press on the system menu above the icon.
TEST_F(Arranger, TheIconBarOpensTheOperationMenu)
{
    QWidget* w = window(QStringLiteral("icon"), kFramed, QSize(240, 150), QPoint(40, 40));
    w->showMinimized();
    settle();
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f->iconBar);
    ws->activateWindow(w);
    settle();
    ASSERT_EQ(ws->activeWindow(), w);
    XooTitleBar* bar = f->iconBar;
    QMenu* menu = ws->d->operationMenu;
    const QPoint label = controlRect(bar, QStyle::SC_TitleBarLabel).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, label, bar->mapToGlobal(label));
    QApplication::sendEvent(bar, &e);
    settle();
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    settle();
    const QRect sysMenu = controlRect(bar, QStyle::SC_TitleBarSysMenu);
    ASSERT_TRUE(sysMenu.isValid());
    QTest::mousePress(bar, Qt::LeftButton, {}, sysMenu.center());
    settle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), bar->parentWidget()->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
    menu->hide();
    QTest::mouseRelease(bar, Qt::LeftButton, {}, sysMenu.center());
}

// A double click on the caption: a tool window shades and unshades, a minimized window comes
// back from its icon, another maximizes when it may; without minimize and maximize nothing.
TEST_F(Arranger, TitleBarDoubleClickShadesRestoresOrMaximizes)
{
    auto doubleClick = [](XooTitleBar* bar) {
        QTest::mouseDClick(bar, Qt::LeftButton, {}, labelRect(bar).center());
        settle();
    };
    struct Case {
        const char* title;
        unsigned flags;
        bool shades, maximizes;
    } cases[] = {
        {"tool", kTool, true, false},
        {"tool, minimize only", XoToolWindowStyle | WStyle_Tool | WStyle_Minimize, true, false},
        {"tool, neither", XoToolWindowStyle | WStyle_Tool, false, false},
        {"maximize", kFramed, false, true},
        {"minimize only", XoToolWindowStyle | WStyle_Minimize, false, false},
        {"neither", XoToolWindowStyle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QWidget* w = window(QString::fromLatin1(c.title), c.flags, QSize(200, 120), QPoint(40, 40));
        XoWinArrangerChild* f = frame(w);
        ASSERT_TRUE(f && f->titleBar);
        const QRect before = f->geometry();
        doubleClick(f->titleBar);
        EXPECT_EQ(f->shaded, c.shades);
        EXPECT_EQ(w->isMaximized(), c.maximizes);
        if (!c.shades && !c.maximizes) EXPECT_EQ(f->geometry(), before);
        if (c.shades) {
            doubleClick(f->titleBar);
            EXPECT_FALSE(f->shaded);
            EXPECT_EQ(f->geometry(), before);
        }
        if (c.maximizes) {
            w->showNormal();
            settle();
        }
        delete w;
        settle();
    }
    // From its icon a minimized window comes back to its place.
    QWidget* w = window(QStringLiteral("icon"), kFramed, QSize(200, 120), QPoint(40, 40));
    XoWinArrangerChild* f = frame(w);
    const QRect before = f->geometry();
    w->showMinimized();
    settle();
    ASSERT_TRUE(f->iconBar);
    doubleClick(f->iconBar);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(f->geometry(), before);
}

// A left click on a title-bar button changes the window's state through its frame.
TEST_F(Arranger, TitleBarButtonsMaximizeMinimizeAndClose)
{
    struct Case {
        QStyle::SubControl button;
        const char* name;
    } cases[] = {
        {QStyle::SC_TitleBarMaxButton, "maximize"},
        {QStyle::SC_TitleBarMinButton, "minimize"},
        {QStyle::SC_TitleBarCloseButton, "close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = window(QString::fromLatin1(c.name), kFramed, QSize(240, 150), QPoint(40, 40));
        XooTitleBar* bar = frame(w)->titleBar;
        ASSERT_TRUE(bar);
        const QPoint at = controlRect(bar, c.button).center();
        QPointer<QWidget> alive(w);
        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
        settle();
        if (c.button == QStyle::SC_TitleBarCloseButton) {
            EXPECT_FALSE(alive && alive->isVisible());
        } else {
            ASSERT_TRUE(alive);
            EXPECT_EQ(w->isMaximized(), c.button == QStyle::SC_TitleBarMaxButton);
            EXPECT_EQ(w->isMinimized(), c.button == QStyle::SC_TitleBarMinButton);
        }
        delete alive.data();
        settle();
    }
}

// Only the left button's release fires a title-bar button: a right-button release on the close
// button pressed with the left one closes nothing.
TEST_F(Arranger, OnlyTheLeftReleaseFiresATitleBarButton)
{
    QWidget* w = window(QStringLiteral("W"), kFramed, QSize(240, 150), QPoint(40, 40));
    XooTitleBar* bar = frame(w)->titleBar;
    ASSERT_TRUE(bar);
    const QPoint at = controlRect(bar, QStyle::SC_TitleBarCloseButton).center();
    QSignalSpy closes(bar, &XooTitleBar::doClose);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseRelease(bar, Qt::RightButton, {}, at);
    settle();
    EXPECT_EQ(closes.count(), 0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(closes.count(), 1);
}

// The controls of maximized mode in the menu bar: "iconify" (only for a window that can be
// minimized), "restore" and "close", left to right, each acting on the maximized window.
TEST_F(Arranger, MaximizeControlsMinimizeRestoreAndClose)
{
    struct Case {
        const char* press;
        unsigned flags;
    } cases[] = {
        {"iconify", kFramed}, {"restore", kFramed}, {"close", kFramed},
        {"restore", XoToolWindowStyle | WStyle_Maximize}, {"close", XoToolWindowStyle | WStyle_Maximize},
    };
    for (const Case& c : cases) {
        const bool minimizable = c.flags & WStyle_Minimize;
        SCOPED_TRACE(std::string(c.press) + (minimizable ? "" : ", no minimize"));
        QWidget* w = window(QStringLiteral("Win"), c.flags, QSize(200, 150), QPoint(30, 30));
        w->showMaximized();
        settle();
        ASSERT_TRUE(w->isMaximized());
        auto* strip = top->findChild<QFrame*>(QStringLiteral("qt_maxcontrols"));
        ASSERT_TRUE(strip);
        EXPECT_EQ(top->menuBar()->cornerWidget(Qt::TopRightCorner), strip);
        QStringList names, tips;
        QToolButton* pressed = nullptr;
        for (QToolButton* b : strip->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            names << b->objectName();
            tips << b->toolTip();
            if (b->objectName() == QLatin1String(c.press)) pressed = b;
        }
        const QStringList want = minimizable ? QStringList{"iconify", "restore", "close"} : QStringList{"restore", "close"};
        const QStringList wantTips = minimizable ? QStringList{"Minimize", "Restore Down", "Close"}
                                                 : QStringList{"Restore Down", "Close"};
        EXPECT_EQ(names, want);
        EXPECT_EQ(tips, wantTips);
        for (int i = 1; i < names.size(); ++i) {
            auto* left = strip->findChild<QToolButton*>(names[i - 1]);
            auto* right = strip->findChild<QToolButton*>(names[i]);
            EXPECT_LT(left->x(), right->x()) << names[i].toStdString();
        }
        ASSERT_TRUE(pressed);
        QPointer<QWidget> alive(w);
        pressed->click();
        settle();
        const std::string press = c.press;
        if (press == "close") {
            EXPECT_FALSE(alive && alive->isVisible());
        } else {
            ASSERT_TRUE(alive);
            EXPECT_FALSE(w->isMaximized());
            EXPECT_EQ(w->isMinimized(), press == "iconify");
            EXPECT_EQ(w->isVisible(), press == "restore"); // a minimized window shows as its icon
        }
        delete alive.data();
        settle();
    }
}

// A minimized window's icon: a box named "qt_vbox" holding the icon's title bar, the bar filling
// the box inside its frame, the box as wide as the style's minimized width and as high as the bar.
TEST_F(Arranger, TheIconsBarFillsItsBox)
{
    QWidget* w = window(QStringLiteral("icon"));
    w->showMinimized();
    settle();
    QWidget* box = frame(w)->iconWidget();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->objectName(), QStringLiteral("qt_vbox"));
    auto* bar = box->findChild<XooTitleBar*>(QStringLiteral("_workspacechild_icon_"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentWidget(), box);
    auto* frameBox = qobject_cast<QFrame*>(box);
    ASSERT_TRUE(frameBox);
    const int fw = frameBox->frameWidth();
    EXPECT_EQ(box->layout()->contentsMargins(), QMargins(fw, fw, fw, fw));
    EXPECT_EQ(bar->geometry(), box->rect().adjusted(fw, fw, -fw, -fw));
    const int width = box->style()->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth, nullptr, frame(w));
    EXPECT_EQ(box->width(), width + 2 * fw);
    EXPECT_EQ(box->height(), bar->height() + 2 * fw);
    // Where the style draws title-bar borders the box is a raised window panel around its bar.
    QStyle* bordered = QStyleFactory::create(QStringLiteral("Windows"));
    ASSERT_TRUE(bordered);
    bordered->setParent(top); // outlives the frames: the workspace goes first
    ASSERT_FALSE(bordered->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, nullptr));
    QWidget* v = window(QStringLiteral("bordered"), kFramed, QSize(200, 150), QPoint(250, 10));
    frame(v)->setStyle(bordered);
    v->showMinimized();
    settle();
    auto* panel = qobject_cast<QFrame*>(frame(v)->iconWidget());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frameStyle(), QFrame::WinPanel | QFrame::Raised);
    EXPECT_GT(panel->frameWidth(), 0);
}

// The bar is drawn enabled (disabled when it is) and in its own colours: an active bar is filled
// with the Highlight that it took from its parent.
TEST_F(Arranger, TitleBarDrawnEnabledInItsOwnColours)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return top->isActiveWindow(); }));
    const QColor red(214, 0, 0);
    QPalette pal = top->palette();
    pal.setColor(QPalette::Active, QPalette::Highlight, red);
    top->setPalette(pal);
    QWidget* w = window(QStringLiteral("x"));
    ws->activateWindow(w, true);
    settle();
    XooTitleBar* bar = frame(w)->titleBar;
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->usesActiveColor());
    ASSERT_NE(QApplication::palette().color(QPalette::Active, QPalette::Highlight), red);
    {
        QStyleOptionTitleBar opt;
        bar->initOption(&opt);
        EXPECT_TRUE(opt.state & QStyle::State_Enabled);
        EXPECT_EQ(opt.palette.color(QPalette::Active, QPalette::Highlight), red);
    }
    // The label's far end, away from the caption: the fill colour.
    const QImage img = bar->grab().toImage();
    const QRect label = labelRect(bar);
    const QColor fill = img.pixelColor(label.right() - 4, label.center().y());
    EXPECT_GT(fill.red(), 150) << fill.name().toStdString();
    EXPECT_LT(fill.blue(), 80) << fill.name().toStdString();
    bar->setEnabled(false);
    QStyleOptionTitleBar opt;
    bar->initOption(&opt);
    EXPECT_FALSE(opt.state & QStyle::State_Enabled);
}

// The active look: a bar with a client window looks active only while it is active and its
// top-level window is the active window; a bar without one whenever its top-level window is.
TEST_F(Arranger, TheActiveLookNeedsTheActiveTopLevelWindow)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return top->isActiveWindow(); }));
    QWidget* client = window(QStringLiteral("client"));
    auto* withWindow = new XooTitleBar(client, top, "with");
    auto* without = new XooTitleBar(nullptr, top, "without");
    QWidget other;
    other.resize(100, 100);
    other.move(700, 500);
    other.show();
    struct Case {
        bool topActive, active, withLook, withoutLook;
    } cases[] = {{true, false, false, true}, {true, true, true, true}, {false, true, false, false},
                 {false, false, false, false}};
    for (const Case& c : cases) {
        QWidget* front = c.topActive ? static_cast<QWidget*>(top) : &other;
        front->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return top->isActiveWindow() == c.topActive; })) << c.topActive;
        withWindow->setActive(c.active);
        without->setActive(c.active);
        EXPECT_EQ(withWindow->usesActiveColor(), c.withLook) << c.topActive << c.active;
        EXPECT_EQ(without->usesActiveColor(), c.withoutLook) << c.topActive << c.active;
        for (auto [bar, look] : {std::pair{withWindow, c.withLook}, std::pair{without, c.withoutLook}}) {
            QStyleOptionTitleBar opt;
            bar->initOption(&opt);
            EXPECT_EQ(bool(opt.state & QStyle::State_Active), look) << c.topActive << c.active;
            EXPECT_EQ(bool(opt.titleBarState & QStyle::State_Active), look) << c.topActive << c.active;
            EXPECT_EQ(opt.palette.currentColorGroup(), look ? QPalette::Active : QPalette::Inactive)
                << c.topActive << c.active;
        }
    }
}

// The keyboard resize keeps the pointer's offsets from both corners: in the bottom-right quarter
// Right and Down move the right and bottom edges by the step, in the top-left quarter Left and
// Up move the left and top edges; the other edges stay.
TEST_F(Arranger, KeyboardResizeMovesTheCornersEdgesByTheStep)
{
    QWidget* w = window(QStringLiteral("keys"), kFramed, QSize(240, 150), QPoint(100, 100));
    XoWinArrangerChild* f = frame(w);
    struct Case {
        QPoint at; // in the frame
        Qt::Key first, second;
        QMargins grow; // left, top, right, bottom: how far each edge moves out
    } cases[] = {
        {{230, 140}, Qt::Key_Right, Qt::Key_Down, {0, 0, 8, 1}},
        {{10, 10}, Qt::Key_Left, Qt::Key_Up, {8, 1, 0, 0}},
        {{230, 10}, Qt::Key_Right, Qt::Key_Up, {0, 1, 8, 0}},
        {{10, 140}, Qt::Key_Left, Qt::Key_Down, {8, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        f->setGeometry(QRect(QPoint(100, 100), QSize(240, 150)));
        settle();
        const QRect before = f->geometry();
        g_pointer = f->mapToGlobal(c.at);
        f->doResize();
        QTest::keyClick(f, c.first);
        QTest::keyClick(f, c.second, Qt::ControlModifier); // Ctrl: one pixel
        EXPECT_EQ(f->geometry(), before.marginsAdded(c.grow)) << c.at.x() << "," << c.at.y();
        // The pointer kept its place against the corner it drags.
        const QPoint off = c.at - QPoint(c.at.x() > 120 ? 239 : 0, c.at.y() > 75 ? 149 : 0);
        const QRect now = f->geometry();
        const QPoint corner(c.at.x() > 120 ? now.width() - 1 : 0, c.at.y() > 75 ? now.height() - 1 : 0);
        EXPECT_EQ(f->mapFromGlobal(g_pointer), corner + off) << c.at.x() << "," << c.at.y();
        QTest::keyClick(f, Qt::Key_Escape);
        EXPECT_FALSE(f->resizeHandler->inKeyboardMode());
    }
}

// The events of the widgets inside an inactive window only activate it: a widget shown inside it
// is not the window being shown.
TEST_F(Arranger, AWidgetShownInsideAHiddenInactiveWindowLeavesItHidden)
{
    QWidget* a = window(QStringLiteral("a"));
    QWidget* content = contentIn(a);
    QWidget* b = window(QStringLiteral("b"), kFramed, QSize(200, 150), QPoint(250, 100));
    XoWinArrangerChild* fa = frame(a);
    ASSERT_TRUE(fa && frame(b));
    ASSERT_EQ(ws->activeWindow(), b);
    a->hide();
    settle();
    ASSERT_FALSE(fa->isVisible());
    content->hide();
    content->show();
    settle();
    EXPECT_FALSE(fa->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(ws->activeWindow(), b);
    // The window itself shown: its frame comes back.
    a->show();
    settle();
    EXPECT_TRUE(fa->isVisible());
}

// A drag ends on the left button's release only: a release of another button on the window
// leaves the frame following the pointer.
TEST_F(Arranger, AReleaseOfAnotherButtonLeavesTheDragOn)
{
    QWidget* w = window(QStringLiteral("held"), kFramed, QSize(240, 150), QPoint(100, 100));
    QWidget* content = contentIn(w);
    XoWinArrangerChild* f = frame(w);
    ASSERT_TRUE(f && f->resizeHandler);
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(f->resizeHandler->isDragging());
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseRelease(content, b, {}, QPoint(20, 20));
        EXPECT_TRUE(f->resizeHandler->isDragging()) << b;
    }
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(f->resizeHandler->isDragging());
}

// The workspace's keys, pressed while the main window is active, act on the frames: the next and
// previous windows in the focus order, and closing the active one.
TEST_F(Arranger, TheWorkspaceKeysStepAndClose)
{
    enum Act { Next, Previous, Close };
    const struct {
        QKeyCombination key;
        Act act;
    } keys[] = {
        {Qt::CTRL | Qt::Key_F6, Next},
        {Qt::CTRL | Qt::Key_Tab, Next},
        {QKeyCombination(Qt::Key_Forward), Next},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_F6, Previous},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Previous},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Previous},
        {QKeyCombination(Qt::Key_Back), Previous},
        {Qt::CTRL | Qt::Key_F4, Close},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
        QWidget* a = window(QStringLiteral("A"), kFramed, QSize(100, 80), QPoint(10, 10));
        QWidget* b = window(QStringLiteral("B"), kFramed, QSize(100, 80), QPoint(150, 10));
        QWidget* c = window(QStringLiteral("C"), kFramed, QSize(100, 80), QPoint(300, 10));
        ws->activateWindow(a);
        ws->activateWindow(c);
        ws->activateWindow(b); // the focus order is now a, c, b
        settle();
        ASSERT_EQ(ws->d->focusOrder, (QList<XoWinArrangerChild*>{frame(a), frame(c), frame(b)}));
        ASSERT_EQ(QApplication::activeWindow(), top);
        QPointer<QWidget> gone = b;
        QTest::keyClick(top, k.key.key(), k.key.keyboardModifiers());
        settle();
        if (k.act == Close)
            EXPECT_TRUE(!gone || gone->isHidden());
        else
            EXPECT_EQ(ws->activeWindow(), k.act == Next ? a : c);
        for (QWidget* w : {a, b, c})
            if (w == gone) delete frame(w);
        delete a;
        delete c;
        settle();
    }
}

// A frame's resize handler adds the border and the header to the window's minimum height. Where
// the title bar sits inside the border (the Windows style) the header is the bar's hinted height
// and one border width, counted from the contents top; where it takes the whole top (Fusion) the
// header is the bar's hinted height alone.
TEST_F(Arranger, AFramesBottomEdgeStopsAtTheWindowsMinimumWithTheHeader)
{
    struct StyleFor {
        explicit StyleFor(const char* name) { QApplication::setStyle(QStyleFactory::create(QLatin1String(name))); }
        ~StyleFor() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    };
    for (const char* name : {"Windows", "Fusion"}) {
        SCOPED_TRACE(name);
        const StyleFor style(name);
        QWidget* w = window(QStringLiteral("low"), kFramed, QSize(240, 150), QPoint(100, 100));
        w->setMinimumSize(100, 60);
        XoWinArrangerChild* f = frame(w);
        ASSERT_TRUE(f && f->titleBar);
        const bool inside = !f->style()->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, f->titleBar);
        ASSERT_EQ(inside, name == std::string("Windows"));
        const int fw = f->frameWidth();
        const int bar = f->titleBar->sizeHint().height();
        const int header = inside ? bar + fw + f->contentsRect().top() : bar;
        const QPoint bottom(f->width() / 2, f->height() - 1);
        QTest::mousePress(f, Qt::LeftButton, {}, bottom);
        ASSERT_EQ(f->resizeHandler->mousePosition(), PosBottom);
        QTest::mouseMove(f, QPoint(bottom.x(), 5));
        EXPECT_EQ(f->height(), 60 + 2 * fw + header);
        EXPECT_EQ(f->y(), 100);
        QTest::mouseRelease(f, Qt::LeftButton, {}, QPoint(bottom.x(), 5));
        delete w; // its frame goes with it
        settle();
    }
}

// Tile leaves a stay-on-top window in its place but pulls it back into view when it lies beyond
// an edge of the workspace.
TEST_F(Arranger, TilePullsAStayOnTopWindowIntoView)
{
    window(QStringLiteral("plain"), kFramed, QSize(150, 100), QPoint(5, 5));
    XoWinArrangerChild* f =
        frame(window(QStringLiteral("over"), kFramed | WStyle_StaysOnTop, QSize(150, 100), QPoint(50, 50)));
    ASSERT_TRUE(f);
    const int fw = f->width(), fh = f->height();
    const struct {
        QPoint at, after;
    } rows[] = {
        {{100, 120}, {100, 120}},          // in view: kept
        {{-fw - 1, 120}, {0, 120}},        // wholly left of the workspace
        {{-fw, 120}, {-fw, 120}},          // its last column on the edge: kept
        {{601, 120}, {600 - fw, 120}},     // beyond the right edge
        {{600, 120}, {600, 120}},          // on it: kept
        {{100, -11}, {100, 0}},            // more than ten rows above
        {{100, -10}, {100, -10}},          // ten rows above: kept
        {{100, 401}, {100, 400 - fh}},     // beyond the bottom
        {{-fw - 1, 401}, {0, 400 - fh}},   // both
    };
    for (const auto& r : rows) {
        f->move(r.at);
        ASSERT_EQ(f->pos(), r.at);
        ws->tile();
        EXPECT_EQ(f->pos(), r.after) << r.at.x() << ", " << r.at.y();
    }
    // A hidden one is left alone wherever it lies.
    f->move(601, 401);
    f->windowWidget()->hide();
    settle();
    ws->tile();
    EXPECT_EQ(f->pos(), QPoint(601, 401));
}
