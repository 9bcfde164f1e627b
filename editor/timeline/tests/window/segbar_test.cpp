// Mouse sequences on the time segment bar: 400 pixels over 0..4 s (100 px a second) with a
// snap rate of 25 steps a second, segment (1, 3) unless a case says otherwise.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "xopointer.h"
#include "xopreflook.h"
#include "xotimepic.h"
#include "xotimesegwindow.h"

namespace {

struct Bar : ::testing::Test {
    void SetUp() override
    {
        bar.resize(400, bar.height());
        bar.SetTimesnap(25);
        bar.SetSegment(1, 3);
        // The pointer the bar reads is where the test last put it.
        old = XoSetPointerSeam(
            {[this](QWidget*) { return pointer; }, [this](QWidget*, QPoint p) { warps.push_back(p); }});
    }
    void TearDown() override { XoSetPointerSeam(old); }
    void press(int x, Qt::KeyboardModifiers m = {})
    {
        pointer = QPoint(x, 2);
        QTest::mousePress(&bar, Qt::LeftButton, m, pointer);
    }
    void move(int x, Qt::KeyboardModifiers m = {})
    {
        pointer = QPoint(x, 2);
        QMouseEvent e(QEvent::MouseMove, QPointF(pointer), bar.mapToGlobal(QPointF(pointer)), Qt::NoButton,
                      Qt::LeftButton, m);
        QCoreApplication::sendEvent(&bar, &e);
    }
    void release(int x)
    {
        pointer = QPoint(x, 2);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, pointer);
    }
    void seg(double* a, double* b) const { bar.GetSegment(a, b); }
    // A receiver that accepts every proposal of a whole-segment move.
    void accept()
    {
        QObject::connect(&bar, &XoTimeSegWindow::SegmentChanging, &bar,
                         [this](double a, double b, unsigned) { bar.SetSegment(a, b); });
    }

    XoTimeSegWindow bar{nullptr, 0, 4};
    QPoint pointer;
    std::vector<QPoint> warps;
    XoPointerSeam old;
};

TEST_F(Bar, StartsAsMadeAndHasAFixedHeight)
{
    XoTimeSegWindow b(nullptr, 2, 6);
    double s, e;
    b.GetSegment(&s, &e);
    EXPECT_DOUBLE_EQ(s, 2);
    EXPECT_DOUBLE_EQ(e, 3);
    EXPECT_DOUBLE_EQ(b.snapRate, 0.04);
    EXPECT_EQ(b.objectName(), "XoTimeSegWindow");
    EXPECT_EQ(b.minimumHeight(), b.maximumHeight());
    e = -1;
    b.GetSegment(nullptr, &e); // a null start is skipped
    EXPECT_DOUBLE_EQ(e, 3);
}

TEST_F(Bar, HitZones)
{
    struct Case {
        int xs, xe, x, mode;
    } cases[] = {
        {100, 300, 105, 1}, {100, 300, 106, 3}, {100, 300, 294, 3}, {100, 300, 295, 2}, {100, 110, 100, 1},
        {100, 110, 101, 3}, {100, 110, 109, 3}, {100, 110, 110, 2}, {100, 112, 99, 1},  {100, 112, 113, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(XoTimeSegHit(c.xs, c.xe, c.x), c.mode) << c.xs << " " << c.xe << " " << c.x;
}

TEST_F(Bar, WholeMoveWaitsForAStepAndNeedsItsReceiver)
{
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    QSignalSpy changed(&bar, &XoTimeSegWindow::SegmentChanged);
    press(200);
    EXPECT_EQ(bar.dragMode, 3);
    move(203); // 0.03 s: less than a step
    EXPECT_EQ(changing.count(), 0);
    move(210); // 0.1 s: two whole steps
    ASSERT_EQ(changing.count(), 1);
    EXPECT_NEAR(changing[0][0].toDouble(), 1.08, 1e-9);
    EXPECT_NEAR(changing[0][1].toDouble(), 3.08, 1e-9);
    EXPECT_EQ(changing[0][2].toUInt(), 3u);
    double a, b;
    seg(&a, &b); // nobody set it: it stays
    EXPECT_DOUBLE_EQ(a, 1);
    release(210);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(bar.dragMode, 0);
}

TEST_F(Bar, AcceptedWholeMoveRestartsFromThePointer)
{
    accept();
    QSignalSpy changed(&bar, &XoTimeSegWindow::SegmentChanged);
    press(200);
    move(210, Qt::ControlModifier);
    double a, b;
    seg(&a, &b);
    EXPECT_NEAR(a, 1.08, 1e-9);
    EXPECT_NEAR(bar.grabTime, 2.1, 1e-9); // the travel short of a step is dropped
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    move(214, Qt::ControlModifier);
    ASSERT_EQ(changing.count(), 1);
    EXPECT_EQ(changing[0][2].toUInt(), 7u); // Control held
    move(-500);                             // far left of 0: stops at 0 with its whole-step length
    seg(&a, &b);
    EXPECT_NEAR(a, 0, 1e-9);
    EXPECT_NEAR(b, 2.0, 1e-9);
    release(-500);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_NEAR(changed[0][1].toDouble(), 2.0, 1e-9);
}

TEST_F(Bar, WholeMoveStopsAtTheEndOfTime)
{
    bar.SetLimits(356390, 356400);
    bar.SetSegment(356395, 356397);
    accept();
    press(240); // 356396 s: inside
    move(399);
    move(399 + 40000);
    double a, b;
    seg(&a, &b);
    EXPECT_NEAR(b, 356400, 1e-6);
    EXPECT_NEAR(b - a, 2, 1e-6);
}

TEST_F(Bar, PressOnAHandleMovesThatEndSilently)
{
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    QSignalSpy dragging(&bar, &XoTimeSegWindow::TimeDragging);
    QSignalSpy changed(&bar, &XoTimeSegWindow::SegmentChanged);
    press(105); // 1.05 s, aligned down to 1.04
    double a, b;
    seg(&a, &b);
    EXPECT_NEAR(a, 1.04, 1e-9);
    EXPECT_DOUBLE_EQ(b, 3);
    EXPECT_EQ(changing.count() + dragging.count(), 0);
    EXPECT_EQ(bar.infoText(),
              "[" + XoTimeToString(1.04) + ", " + XoTimeToString(3) + "[ = " + XoTimeToString(3 - 1.04));
    release(105);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(bar.infoText(), ""); // the information window went with the release
}

TEST_F(Bar, StartDraggedPastTheEndPushesOneStep)
{
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    QSignalSpy dragging(&bar, &XoTimeSegWindow::TimeDragging);
    press(101);
    move(350);
    double a, b;
    seg(&a, &b);
    EXPECT_NEAR(a, 3, 1e-9);
    EXPECT_NEAR(b, 3.04, 1e-9);
    ASSERT_EQ(changing.count(), 1);
    EXPECT_EQ(changing[0][2].toUInt(), 1u);
    ASSERT_EQ(dragging.count(), 1);
    EXPECT_NEAR(dragging[0][0].toDouble(), 3, 1e-9);
    move(360);
    seg(&a, &b);
    EXPECT_NEAR(a, 3.04, 1e-9);
    EXPECT_NEAR(b, 3.08, 1e-9);
    release(360);
}

TEST_F(Bar, EndDraggedBeforeTheStartStaysOneStepLong)
{
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    press(299); // 2.99 s rounds up to 3: nothing changes
    EXPECT_EQ(bar.dragMode, 2);
    move(50);
    double a, b;
    seg(&a, &b);
    EXPECT_DOUBLE_EQ(a, 1);
    EXPECT_NEAR(b, 1.04, 1e-9);
    ASSERT_EQ(changing.count(), 1);
    EXPECT_EQ(changing[0][2].toUInt(), 2u);
    move(40);
    EXPECT_EQ(changing.count(), 1);
    release(40);
}

TEST_F(Bar, PressAndReleaseWithoutChangeSayNothing)
{
    QSignalSpy changed(&bar, &XoTimeSegWindow::SegmentChanged);
    press(200);
    EXPECT_NE(bar.infoText(), "");
    release(200);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(bar.infoText(), "");
}

TEST_F(Bar, DoubleClickStrictlyInside)
{
    QSignalSpy dbl(&bar, &XoTimeSegWindow::DoubleClickInSeg);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(100, 2)); // exactly the start
    EXPECT_EQ(dbl.count(), 0);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(300, 2)); // exactly the end
    EXPECT_EQ(dbl.count(), 0);
    bar.SetSegment(1, 3); // the clicks may have moved an end
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(200, 2));
    EXPECT_EQ(dbl.count(), 1);
}

TEST_F(Bar, LimitsChangedDuringADragKeepThePointerOverItsTime)
{
    pointer = QPoint(200, 2); // 2 s
    bar.SetLimits(0, 4);
    EXPECT_TRUE(warps.empty()); // no drag: no warp
    press(300);
    bar.SetLimits(1, 5); // 3 s now lies at 200
    ASSERT_EQ(warps.size(), 1u);
    EXPECT_EQ(warps[0], QPoint(200, 2));
    release(200);
}

// The release ends the drag: a later pointer move changes nothing and a limits change moves no
// pointer.
TEST_F(Bar, TheReleaseEndsTheDrag)
{
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    press(105);
    release(105);
    EXPECT_EQ(bar.dragMode, 0);
    move(200);
    EXPECT_EQ(changing.count(), 0);
    double a, b;
    seg(&a, &b);
    EXPECT_NEAR(a, 1.04, 1e-9);
    EXPECT_DOUBLE_EQ(b, 3);
    bar.SetLimits(1, 5);
    EXPECT_TRUE(warps.empty());
}

} // namespace

// A whole move of a segment off the snap grid proposes the moved segment aligned: its start
// rounded down, its end up to whole steps.
TEST_F(Bar, WholeMoveOfASegmentOffTheGridProposesItAligned)
{
    bar.SetSegment(1.01, 2.99);
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    press(200);
    ASSERT_EQ(bar.dragMode, 3);
    move(210); // two whole steps: (1.09, 3.07) before the alignment
    ASSERT_EQ(changing.count(), 1);
    EXPECT_NEAR(changing[0][0].toDouble(), 1.08, 1e-9);
    EXPECT_NEAR(changing[0][1].toDouble(), 3.08, 1e-9);
}

TEST_F(Bar, WholeMovePastZeroKeepsTheLengthInWholeStepsCutDown)
{
    // 1.03 s is 25.75 steps: stopped at 0 the segment keeps 25 of them, 1.0 s.
    bar.SetSegment(1, 2.03);
    QSignalSpy changing(&bar, &XoTimeSegWindow::SegmentChanging);
    press(150);
    ASSERT_EQ(bar.dragMode, 3);
    move(-500);
    ASSERT_EQ(changing.count(), 1);
    EXPECT_NEAR(changing[0][0].toDouble(), 0, 1e-9);
    EXPECT_NEAR(changing[0][1].toDouble(), 1.0, 1e-9);
}

// New limits repaint the shown bar, the same limits too.
TEST_F(Bar, NewLimitsRepaintTheBar)
{
    struct PaintCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } paints;
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    bar.installEventFilter(&paints);
    for (double end : {8.0, 8.0}) {
        const int before = paints.n;
        bar.SetLimits(0, end);
        QCoreApplication::processEvents();
        EXPECT_GT(paints.n, before) << end;
    }
    bar.removeEventFilter(&paints);
}

TEST_F(Bar, HandlesDrawnOnlyOnASegmentWiderThanTwelvePixels)
{
    // 512 pixels over 0..4 s: 128 a second, so the segments from column 128, 12 and 13 pixels
    // wide, end exactly on their columns. Only the wider one shows handle outlines in its band.
    bar.resize(512, bar.height());
    for (int width : {12, 13}) {
        bar.SetSegment(1, 1 + width / 128.0);
        const QImage img = bar.grab().toImage();
        int outline = 0;
        for (int x = 128; x < 128 + width; ++x) outline += img.pixelColor(x, img.height() / 2) != QColor(240, 200, 0);
        EXPECT_EQ(outline > 0, width == 13) << width;
    }
}

// Every pixel of the bar: the limits outside the segment in the scale's text colour, the
// segment in yellow over the bar's whole height, and on a segment wider than two handles an
// outline of each handle (HandleWidth pixels wide, the bar's height) in the scale's line colour.
TEST_F(Bar, EveryPixelOfTheSegmentItsHandlesAndTheRest)
{
    bar.resize(400, bar.height());
    const QColor back = XoPrefColor(XO_PC_SCALE_TEXT), line = XoPrefColor(XO_PC_SCALE_LINE);
    const QColor seg(240, 200, 0);
    ASSERT_NE(back, seg);
    ASSERT_NE(line, seg);
    const int hw = XoTimeSegWindow::HandleWidth;
    struct Case {
        double a, b;
        int xs, xe;
    } cases[] = {
        {1, 3, 100, 300}, // handles
        {1, 1.125, 100, 112}, // two handles wide: no outline
        {0, 0.5, 0, 50},  // from the first column
        {3.5, 4, 350, 400}, // to the last column
        {0, 4, 0, 400},   // the whole bar
    };
    for (const Case& c : cases) {
        bar.SetSegment(c.a, c.b);
        const QImage img = bar.grab().toImage();
        const int H = img.height();
        ASSERT_EQ(img.width(), 400);
        ASSERT_GE(H, 2);
        const bool handles = c.xe - c.xs > 2 * hw;
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 400; ++x) {
                QColor want = x >= c.xs && x < c.xe ? seg : back;
                if (handles) {
                    for (int x0 : {c.xs, c.xe - hw}) {
                        const bool edge = (x == x0 || x == x0 + hw - 1) && y <= H - 1;
                        const bool topOrBottom = x >= x0 && x < x0 + hw && (y == 0 || y == H - 1);
                        if (edge || topOrBottom) want = line;
                    }
                }
                if (img.pixelColor(x, y) != want && wrong++ < 4)
                    ADD_FAILURE() << c.a << "-" << c.b << " at " << x << "," << y << ": "
                                  << img.pixelColor(x, y).name().toStdString() << " for "
                                  << want.name().toStdString();
            }
        EXPECT_EQ(wrong, 0) << c.a << "-" << c.b;
    }
}

// The handle outlines are drawn with a pen one unit wide: on a painter of twice the pixel density
// each outline column is two device pixels wide.
TEST_F(Bar, HandleOutlinesAreOneUnitWideAtTwiceThePixelDensity)
{
    bar.resize(400, bar.height());
    bar.SetSegment(1, 3);
    const QColor line = XoPrefColor(XO_PC_SCALE_LINE);
    QImage img(800, 2 * bar.height(), QImage::Format_ARGB32);
    img.setDevicePixelRatio(2);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        bar.drawTimeSeg(&p);
    }
    // Across the middle row around the start handle (columns 100 to 105): its two sides.
    int n = 0;
    for (int x = 190; x < 220; ++x) n += img.pixelColor(x, img.height() / 2) == line;
    EXPECT_EQ(n, 4);
}
