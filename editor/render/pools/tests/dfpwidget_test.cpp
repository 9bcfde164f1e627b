/*
 * Shows the strip in a real window over a pool of its own and checks repaint rectangles, painted
 * colours, error events and the widget factory. The fixture spreads 10 seconds over 250 pixels,
 * which at 25 frames a second gives each frame one pixel column, so frame numbers double as x
 * coordinates in the checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "vmevents.h"
#include "xodfpwidget.h"
#include "xodiskframepool.h"
#include "xopic.h"

namespace {

// Records the rectangles Qt asks it to repaint.
class Strip : public XoDFPWidget {
public:
    using XoDFPWidget::XoDFPWidget;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        painted += e->region();
        XoDFPWidget::paintEvent(e);
    }
};

class StripWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before the pool is constructed, because the pool creates its file below this
        // folder.
        XoBRDir = dir.path();
        pool = std::make_unique<XoDiskFramePool>();
        pool->setRange(0, 10);
        pool->setResolution(4, 4, 1, 0);
        strip = new Strip(pool.get(), nullptr);
        pool->widget = strip;
        strip->resize(250, 10);
        strip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(strip));
        pool->setVisibleRange(0, 10);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The strip keeps a plain pointer to the pool, so it is detached and deleted first and the
        // pool goes last.
        pool->widget = nullptr;
        delete strip;
        pool.reset();
        XoBRDir.clear();
    }
    void store(int frame)
    {
        t_XoPic* p = XoPicCreate(4, 4, 32);
        ASSERT_EQ(pool->_save(frame, p), 1);
        XoPicDelete(p);
    }
    QTemporaryDir dir;
    std::unique_ptr<XoDiskFramePool> pool;
    Strip* strip = nullptr;
};

TEST_F(StripWidget, OneFrameRepaintsItsColumnOnly)
{
    // Lets paints still pending from the set-up finish, so that the cleared region records only
    // what redrawFrame causes.
    QTest::qWait(50);
    strip->painted = QRegion();
    store(100);
    strip->redrawFrame(100);
    QTest::qWait(50);
    EXPECT_EQ(strip->painted.boundingRect(), QRect(100, 0, 1, 10));
}

TEST_F(StripWidget, StoredRunsAreGreenTheRestGrey)
{
    for (int i = 0; i < 25; i++) store(i);
    QImage shot = strip->grab().toImage();
    // Probes the first, a middle and the last column of the run 0 to 24; the next loop starts at
    // column 25, directly behind it.
    for (int x : {0, 12, 24}) EXPECT_EQ(shot.pixelColor(x, 5), QColor(160, 200, 160)) << x;
    for (int x : {25, 100, 249}) EXPECT_EQ(shot.pixelColor(x, 5), QColor(128, 128, 128)) << x;
}

TEST_F(StripWidget, EmptyVisibleRangeIsGrey)
{
    for (int i = 0; i < 25; i++) store(i);
    pool->setVisibleRange(2, 2);
    QImage shot = strip->grab().toImage();
    for (int x : {0, 50, 249}) EXPECT_EQ(shot.pixelColor(x, 5), QColor(128, 128, 128)) << x;
}

TEST_F(StripWidget, ErrorEventEmitsTheSignalOthersDoNothing)
{
    QSignalSpy spy(pool.get(), &XoDiskFramePool::framePoolError);
    // The unrelated event is posted first, so a count of one shows that it emitted nothing.
    QApplication::postEvent(strip, new VmCustomEvent(999003));
    QApplication::postEvent(strip, new XoFramePoolErrorEvent(28));
    QApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 28);
}

TEST_F(StripWidget, CreateWidgetMakesANamedChild)
{
    XoDFPWidget::install();
    QWidget window;
    XoDiskFramePool other;
    other.createWidget(&window);
    ASSERT_NE(other.widget, nullptr);
    EXPECT_EQ(other.widget->objectName(), "XoDFPWidget");
    EXPECT_EQ(other.widget->parent(), &window);
    delete other.widget;
    other.widget = nullptr;
}

} // namespace
