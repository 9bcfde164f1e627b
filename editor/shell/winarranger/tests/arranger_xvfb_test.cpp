// The arranger in a real X server: a 600 x 400 workspace at the screen's origin with a red, a
// green and a blue window, moved, resized and tiled by real pointer and key events, and judged on
// the screen's pixels against the frame geometry the rules give (frame width and title-bar height
// from the style's metrics).
#include <gtest/gtest.h>

#include <QApplication>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>
#include <unistd.h>

#include "twwinarranger.h"
#include "xootitlebar.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"
#include "xvfb.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
QT_END_NAMESPACE

namespace {

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

// The bounding box of the pixels of colour c (null when none).
QRect boxOf(const QImage& img, QRgb c)
{
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xffffff) == (c & 0xffffff)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

struct ArrangerXvfb : ::testing::Test {
    QWidget top;
    TwWinArranger* ws = nullptr;
    QWidget* red = nullptr;
    QWidget* green = nullptr;
    QWidget* blue = nullptr;
    int fw = 0, th = 0; // frame width; title-bar height less what its border overlaps

    QWidget* coloured(QRgb c, const QString& title, QPoint at)
    {
        auto* w = new QWidget(ws);
        XoSetWFlags(w, XoToolWindowStyle | WStyle_MinMax);
        w->setWindowTitle(title);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor(c));
        w->setPalette(p);
        w->setAutoFillBackground(true);
        w->resize(160, 100);
        w->move(at);
        w->show();
        return w;
    }
    void SetUp() override
    {
        top.setWindowTitle(QStringLiteral("arranger %1").arg(getpid()));
        ws = new TwWinArranger(&top);
        ws->setGeometry(0, 0, 600, 400);
        ws->setPaletteBackgroundColor(QColor(90, 90, 100));
        red = coloured(kRed, QStringLiteral("Red"), QPoint(20, 30));
        green = coloured(kGreen, QStringLiteral("Green"), QPoint(300, 30));
        blue = coloured(kBlue, QStringLiteral("Blue"), QPoint(150, 220));
        // The tile key of this program.
        auto* tileKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), &top);
        QObject::connect(tileKey, &QShortcut::activated, ws, &TwWinArranger::tile);
        ASSERT_TRUE(vmx::show(&top, QRect(0, 0, 600, 400)));
        ASSERT_TRUE(vmx::waitUntil([&] { return frame(red) && frame(green) && frame(blue); }));
        QStyle* s = ws->style();
        fw = s->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, ws);
        QStyleOptionTitleBar opt;
        frame(red)->titleBar->initOption(&opt);
        th = s->pixelMetric(QStyle::PM_TitleBarHeight, &opt, frame(red)->titleBar);
        if (s->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, frame(red)->titleBar)) th -= fw;
    }
    XoWinArrangerChild* frame(QWidget* w) const { return ws->findChild(w); }
    // Where a window's colour shows for a frame rectangle.
    QRect contentOf(const QRect& f) const { return QRect(f.x() + fw, f.y() + fw + th, f.width() - 2 * fw, f.height() - 2 * fw - th); }
    // Waits until the screen shows colour c as box (false at the deadline).
    bool shows(QRgb c, const QRect& box, const char* label)
    {
        QRect seen;
        const bool ok = vmx::waitUntil([&] {
            seen = boxOf(vmx::grab(QRect(0, 0, 600, 400)), c);
            return seen == box;
        });
        if (!ok) {
            vmx::grab(QRect(0, 0, 600, 400), QString::fromLatin1(label));
            ADD_FAILURE() << label << ": seen " << ::testing::PrintToString(seen) << ", wanted "
                          << ::testing::PrintToString(box);
        }
        return ok;
    }
};

} // namespace

TEST_F(ArrangerXvfb, TitleBarDragMovesTheWindowExactly)
{
    const QRect before = boxOf(vmx::grab(QRect(0, 0, 600, 400)), kRed);
    ASSERT_EQ(before, contentOf(frame(red)->geometry()));
    // The middle of the caption's room, in screen coordinates.
    XooTitleBar* bar = frame(red)->titleBar;
    QStyleOptionTitleBar opt;
    bar->initOption(&opt);
    const QRect label = bar->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, bar);
    const QPoint from = bar->mapToGlobal(label.center());
    vmx::drag(from, from + QPoint(40, 30));
    EXPECT_TRUE(shows(kRed, before.translated(40, 30), "after-drag"));
    EXPECT_EQ(boxOf(vmx::grab(QRect(0, 0, 600, 400)), kGreen), contentOf(frame(green)->geometry()));
}

TEST_F(ArrangerXvfb, DraggedRightEdgePullsTheNeighbour)
{
    const QRect r = frame(red)->geometry(), g = frame(green)->geometry();
    ASSERT_TRUE(shows(kGreen, contentOf(g), "before"));
    // Red's right border (inside the handler's zone) to 20 pixels short of green's left edge.
    const QPoint from(r.right() - 1, r.center().y());
    const int target = g.left() - 20;
    vmx::drag(from, QPoint(target - 1, from.y()));
    // Red ends 20 short, within the 23 pixels: green's left edge follows to red's right + 1.
    const QRect redNow(r.topLeft(), QPoint(target - 1 + (r.right() - from.x()), r.bottom()));
    const QRect greenNow(QPoint(redNow.right() + 1, g.top()), g.bottomRight());
    EXPECT_TRUE(shows(kRed, contentOf(redNow), "red-after"));
    EXPECT_TRUE(shows(kGreen, contentOf(greenNow), "green-after"));
}

TEST_F(ArrangerXvfb, TheTileKeyGivesEachColourItsCell)
{
    vmx::key(QStringLiteral("Ctrl+T"));
    // Three windows in 600 x 400: cols 2, rows 2, cells 300 x 200, the first one two cells high.
    EXPECT_TRUE(shows(kRed, contentOf(QRect(0, 0, 300, 400)), "tile-red"));
    EXPECT_TRUE(shows(kGreen, contentOf(QRect(300, 0, 300, 200)), "tile-green"));
    EXPECT_TRUE(shows(kBlue, contentOf(QRect(300, 200, 300, 200)), "tile-blue"));
}
