#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "dialogtest.h"
#include "xorangebar.h"

namespace {

struct Bar {
    Bar()
    {
        bar.resize(460, 24);
        b = bar.rangeButton;
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    XoRangeBar bar{nullptr, "hbar"};
    XoRangeButton* b;
};

} // namespace

TEST(RangeBar, PageModel)
{
    XoRangeButton b(nullptr);
    struct Case {
        double value, begin, end;
    } cases[] = {{0, 0, 25}, {100, 75, 100}, {50, 37.5, 62.5}};
    for (const Case& c : cases) {
        b.value = c.value;
        EXPECT_DOUBLE_EQ(b.pageBegin(), c.begin) << c.value;
        EXPECT_DOUBLE_EQ(b.pageEnd(), c.end) << c.value;
    }
    b.setPageRange(10, 30);
    EXPECT_DOUBLE_EQ(b.page, 20);
    EXPECT_DOUBLE_EQ(b.value, 12.5);
    b.setPageRange(0, 100); // as long as the range
    EXPECT_EQ(b.value, 0);
    b.setPageRange(-50, -40); // held within the range
    EXPECT_EQ(b.value, 0);
}

// The page and the pixels are measured from the start of the range, over its length: a range
// from 20 to 120 behaves as 0 to 100 shifted by 20.
TEST(RangeBar, PageModelAndPixelsOfARangeAwayFromZero)
{
    XoRangeButton b(nullptr);
    b.resize(401, 24);
    b.rangeFrom = 20;
    b.rangeTo = 120;
    struct Case {
        double value, begin, end;
    } cases[] = {{20, 20, 45}, {120, 95, 120}, {70, 57.5, 82.5}};
    for (const Case& c : cases) {
        b.value = c.value;
        EXPECT_DOUBLE_EQ(b.pageBegin(), c.begin) << c.value;
        EXPECT_DOUBLE_EQ(b.pageEnd(), c.end) << c.value;
    }
    b.setPageRange(30, 50);
    EXPECT_DOUBLE_EQ(b.page, 20);
    EXPECT_DOUBLE_EQ(b.value, 32.5);
    const struct {
        double v;
        int x;
    } pixels[] = {{20, 0}, {70, 200}, {120, 400}, {21, 4}};
    for (const auto& p : pixels) {
        EXPECT_EQ(b.calcInt(p.v), p.x) << p.v;
        EXPECT_DOUBLE_EQ(b.calcDouble(p.x), p.v) << p.x;
    }
}

TEST(RangeBar, Thumb)
{
    XoRangeButton b(nullptr);
    b.resize(401, 24);
    b.page = 1; // 4 pixels: widened to 16
    b.value = 50;
    QRect t = b.calcButton();
    EXPECT_EQ(t.right() - t.left(), 16);
    EXPECT_EQ(t.left(), b.calcInt(b.pageBegin()));
    b.value = 100; // passes the end: moved left
    t = b.calcButton();
    EXPECT_EQ(t.right(), b.calcInt(100));
    EXPECT_EQ(t.right() - t.left(), 16);
    b.rangeTo = 0.0005;
    EXPECT_EQ(b.calcButton(), b.rect());
    // Pages far beyond the range stay representable rectangles near the bar.
    b.rangeTo = 100;
    for (double page : {1e300, -1e300, 4e9}) {
        b.page = page;
        b.value = 50;
        t = b.calcButton();
        EXPECT_LE(std::abs(t.left()), 2 * b.width()) << page;
        EXPECT_LE(std::abs(t.right()), 2 * b.width()) << page;
        b.refreshThumb(); // measures the thumb: no overflow
        EXPECT_GE(t.width(), 0) << page;
    }
}

TEST(RangeBar, SlotsAndSignals)
{
    Bar f;
    QSignalSpy ints(&f.bar, QOverload<int>::of(&XoRangeBar::valueChanged));
    QSignalSpy doubles(&f.bar, QOverload<double>::of(&XoRangeBar::valueChanged));
    f.bar.setRange(0.0, 100.0);
    f.bar.setPage(10, 30);
    f.bar.setValue(40);
    f.bar.setLineStep(5.0);
    EXPECT_TRUE(ints.isEmpty());
    EXPECT_EQ(f.b->value, 40);

    QMetaObject::invokeMethod(&f.bar, "midValueChanged", Q_ARG(double, 12.9));
    ASSERT_EQ(ints.size(), 1);
    EXPECT_EQ(ints[0][0].toInt(), 12);
    EXPECT_EQ(doubles[0][0].toDouble(), 12.9);

    f.bar.stepLeftButton->click();
    EXPECT_EQ(f.b->value, 35);
    f.bar.setValue(0);
    f.bar.stepLeft(); // at the start: nothing
    f.bar.setValue(98);
    f.bar.stepRight();
    EXPECT_EQ(f.b->value, 100);
    EXPECT_EQ(doubles.size(), 3);
    EXPECT_EQ(doubles[2][0].toDouble(), 100);
}

TEST(RangeBar, MousePagesDragsAndZooms)
{
    Bar f;
    f.bar.setRange(0.0, 100.0);
    f.bar.setPage(0, 25);
    QSignalSpy spy(f.b, &XoRangeButton::valueChanged);
    const QRect t = f.b->calcButton();
    ASSERT_GT(f.b->width(), 100);

    QTest::mouseClick(f.b, Qt::LeftButton, Qt::ShiftModifier, QPoint(t.right() + 20, 5));
    QTest::mouseClick(f.b, Qt::LeftButton, Qt::ControlModifier, QPoint(t.right() + 20, 5));
    EXPECT_TRUE(spy.isEmpty());
    QTest::mouseClick(f.b, Qt::LeftButton, {}, QPoint(t.right() + 20, 5));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(f.b->value, 25); // one page on

    // the thumb's middle moves it: a tenth of the free track is a tenth of the range
    f.bar.setValue(0.0);
    const QRect t0 = f.b->calcButton();
    const int track = (f.b->width() - 1) - (t0.right() - t0.left());
    ASSERT_TRUE(f.b->gripsShown);
    QTest::mousePress(f.b, Qt::LeftButton, {}, t0.center());
    EXPECT_EQ(f.b->dragMode, 1);
    QTest::mouseMove(f.b, t0.center() + QPoint(track / 10, 0));
    EXPECT_NEAR(f.b->value, 100.0 * (track / 10) / track, 1e-9);
    QTest::mouseRelease(f.b, Qt::LeftButton, {}, t0.center() + QPoint(track / 10, 0));
    EXPECT_EQ(f.b->dragMode, 0);

    // the right grip lengthens the page
    f.bar.setValue(0.0);
    const QRect t1 = f.b->calcButton();
    const double before = f.b->page;
    QTest::mousePress(f.b, Qt::LeftButton, {}, QPoint(t1.right() - 1, 5));
    EXPECT_EQ(f.b->dragMode, 3);
    spy.clear();
    QTest::mouseMove(f.b, QPoint(t1.right() + 40, 5));
    EXPECT_GT(f.b->page, before);
    EXPECT_EQ(spy.size(), 1);
    QTest::mouseRelease(f.b, Qt::LeftButton, {}, QPoint(t1.right() + 40, 5));
}

TEST(RangeBar, ThumbWideningAndPixelGuard)
{
    XoRangeButton b(nullptr);
    b.resize(401, 24); // 4 pixels a unit over 0..100
    b.value = 0;
    struct Case {
        double page;
        int width; // right - left of the thumb
    } cases[] = {{3.75, 16}, {4, 16}, {4.25, 17}, {2, 16}};
    for (const Case& c : cases) {
        b.page = c.page;
        const QRect t = b.calcButton();
        EXPECT_EQ(t.right() - t.left(), c.width) << c.page; // 15 pixels or fewer are widened to 16
        EXPECT_EQ(t.left(), 0) << c.page;
    }
    // Grips only on a thumb wider than 3 x 24 / 2 = 36 pixels.
    for (double page : {8.75, 9.0}) {
        b.page = page;
        b.grab();
        EXPECT_EQ(b.thumb.width(), page == 9.0 ? 37 : 36);
        EXPECT_EQ(b.gripsShown, page == 9.0) << page;
    }
    // 375 x 18.4 / 100 comes out just below 69: the 0.001 guard keeps it there.
    b.resize(376, 24);
    EXPECT_EQ(b.calcInt(18.4), 69);
}

TEST(RangeBar, GripZonesAtTheirEdges)
{
    Bar f;
    f.bar.setRange(0.0, 100.0);
    f.bar.setPage(25, 75);
    QApplication::processEvents();
    f.b->repaint();
    ASSERT_TRUE(f.b->gripsShown);
    const QRect t = f.b->thumb;
    const int g = f.b->gripWidth;
    ASSERT_EQ(g, 3 * f.b->height() / 4);
    struct Case {
        int x, mode;
    } cases[] = {{t.left() + g - 1, 2}, {t.left() + g, 1}, {t.right() - g, 1}, {t.right() - g + 1, 3}};
    for (const Case& c : cases) {
        QTest::mousePress(f.b, Qt::LeftButton, {}, QPoint(c.x, 5));
        EXPECT_EQ(f.b->dragMode, c.mode) << c.x - t.left();
        QTest::mouseRelease(f.b, Qt::LeftButton, {}, QPoint(c.x, 5));
    }
}

TEST(RangeBar, TinyRangeIgnoresPresses)
{
    Bar f;
    f.bar.setRange(0.0, 0.0005);
    QSignalSpy spy(f.b, &XoRangeButton::valueChanged);
    QTest::mouseClick(f.b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(f.b->dragMode, 0);
    EXPECT_EQ(f.b->calcButton(), f.b->rect());
}

TEST(RangeBar, ArrowPicture)
{
    const QImage r = XoRangeArrow(true), l = XoRangeArrow(false);
    EXPECT_EQ(r.size(), QSize(14, 14));
    EXPECT_EQ(r.pixel(3, 2), 0xFF000000u);
    EXPECT_EQ(r.pixel(10, 6), 0xFF000000u); // the triangle's widest rows
    EXPECT_EQ(r.pixel(10, 7), 0xFF000000u);
    EXPECT_EQ(qAlpha(r.pixel(11, 6)), 0);
    EXPECT_EQ(qAlpha(r.pixel(7, 2)), 0);
    EXPECT_EQ(l, r.mirrored(true, false));
}

TEST(PopupInfoWindow, TextSizeAndPlace)
{
    PopupInfo p(nullptr);
    EXPECT_EQ(p.objectName(), "PopupInfo");
    EXPECT_EQ(p.size(), QSize(8, p.fontMetrics().height() + 3));
    p.SetString("00:00:01:00");
    EXPECT_EQ(p.width(), p.fontMetrics().horizontalAdvance("00:00:01:00") + 8);
    const int desk = QGuiApplication::primaryScreen()->geometry().width();
    p.SetPos(desk - 2, 300);
    EXPECT_EQ(p.pos().x(), desk - p.width());
    EXPECT_EQ(p.pos().y(), 300 - p.height());
    p.SetPos(3, 300);
    EXPECT_EQ(p.pos().x(), 0);
    p.SetX(200);
    p.SetX(200);
    EXPECT_EQ(p.pos(), QPoint(200 - p.width() / 2, 300 - p.height())); // stays at its height
}

// The pop-up draws a black one-pixel frame round its whole rectangle; inside it the light yellow
// ground shows, and the text is black.
TEST(PopupInfoWindow, BlackFrameOnTheYellowGround)
{
    PopupInfo p(nullptr);
    p.SetString("00:00:01:00");
    const QImage img = p.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), p.size());
    const int w = img.width(), h = img.height();
    int frameWrong = 0;
    for (int x = 0; x < w; ++x) frameWrong += (img.pixel(x, 0) != qRgb(0, 0, 0)) + (img.pixel(x, h - 1) != qRgb(0, 0, 0));
    for (int y = 0; y < h; ++y) frameWrong += (img.pixel(0, y) != qRgb(0, 0, 0)) + (img.pixel(w - 1, y) != qRgb(0, 0, 0));
    EXPECT_EQ(frameWrong, 0);
    // Left of the text (which starts at x 4) the ground is untouched.
    for (int y = 1; y < h - 1; ++y) {
        EXPECT_EQ(img.pixel(1, y), qRgb(240, 224, 128)) << y;
        EXPECT_EQ(img.pixel(2, y), qRgb(240, 224, 128)) << y;
    }
    // The black text lies inside the frame.
    int dark = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 3; x < w - 1; ++x) dark += qGray(img.pixel(x, y)) < 64;
    EXPECT_GT(dark, 0);
}

TEST(RangeBar, MetaObjects)
{
    EXPECT_EQ(ownMethods(&XoRangeButton::staticMetaObject, QMetaMethod::Signal), QStringList{"valueChanged(double)"});
    EXPECT_TRUE(ownMethods(&XoRangeButton::staticMetaObject, QMetaMethod::Slot).isEmpty());
    EXPECT_EQ(ownMethods(&XoRangeBar::staticMetaObject, QMetaMethod::Signal),
              (QStringList{"valueChanged(int)", "valueChanged(double)"}));
    EXPECT_EQ(ownMethods(&XoRangeBar::staticMetaObject, QMetaMethod::Slot),
              (QStringList{"setValue(int)", "setValue(double)", "setRange(int,int)", "setRange(double,double)",
                           "setPage(double,double)", "setLineStep(int)", "setLineStep(double)", "stepLeft()",
                           "stepRight()", "midValueChanged(double)"}));
    EXPECT_EQ(ownMethods(&PopupInfo::staticMetaObject, QMetaMethod::Slot),
              (QStringList{"SetString(QString)", "SetX(int)"}));
    EXPECT_TRUE(ownMethods(&PopupInfo::staticMetaObject, QMetaMethod::Signal).isEmpty());
    for (const QMetaObject* mo : {&XoRangeButton::staticMetaObject, &XoRangeBar::staticMetaObject})
        EXPECT_STREQ(mo->superClass()->className(), "QFrame");
    EXPECT_STREQ(PopupInfo::staticMetaObject.superClass()->className(), "QWidget");
}

// A grip dragged past the other one stops two grip widths from the thumb's other edge; dragged
// past the bar's end it stops at the end.
TEST(RangeBar, GripDragLimits)
{
    Bar f;
    f.bar.setRange(0.0, 100.0);
    struct Case {
        int mode, dx;
        bool limitIsBar;
    } cases[] = {{2, 1000, false}, {2, -1000, true}, {3, -1000, false}, {3, 1000, true}};
    for (const Case& c : cases) {
        f.bar.setPage(25, 75);
        f.b->repaint();
        ASSERT_TRUE(f.b->gripsShown);
        const QRect t = f.b->thumb;
        const int g = f.b->gripWidth;
        const QPoint at(c.mode == 2 ? t.left() + 1 : t.right() - 1, 5);
        QTest::mousePress(f.b, Qt::LeftButton, {}, at);
        ASSERT_EQ(f.b->dragMode, c.mode);
        QTest::mouseMove(f.b, at + QPoint(c.dx, 0));
        QTest::mouseRelease(f.b, Qt::LeftButton, {}, at + QPoint(c.dx, 0));
        const int W = f.b->width();
        if (c.mode == 2) {
            const int x = c.limitIsBar ? 0 : t.right() - 2 * g;
            EXPECT_NEAR(f.b->pageBegin(), f.b->calcDouble(x), 1e-9) << c.dx;
            EXPECT_NEAR(f.b->pageEnd(), 75, 1e-9) << c.dx;
        } else {
            const int x = c.limitIsBar ? W - 1 : t.left() + 2 * g;
            EXPECT_NEAR(f.b->pageEnd(), f.b->calcDouble(x), 1e-9) << c.dx;
            EXPECT_NEAR(f.b->pageBegin(), 25, 1e-9) << c.dx;
        }
    }
}

// Pixels are truncated (the 0.001 guard aside), and a page within 1e-6 of the range is at the start.
TEST(RangeBar, PixelTruncationAndFullPages)
{
    XoRangeButton b(nullptr);
    b.resize(101, 24); // one pixel a unit over 0..100
    EXPECT_EQ(b.calcInt(12.5), 12);
    EXPECT_EQ(b.calcInt(12.9), 12);
    EXPECT_EQ(b.calcInt(12.9995), 13);
    EXPECT_DOUBLE_EQ(b.calcDouble(40), 40);

    struct Case {
        double begin, end, value;
    } cases[] = {
        {2e-6, 100, 100},           // 2e-6 short of the range, at its end
        {2e-6, 100 - 2e-6, 50},     // centred
        {5e-7, 100, 0},             // within 1e-6: the range's start
        {0, 100, 0},
    };
    for (const Case& c : cases) {
        b.value = 37;
        b.setPageRange(c.begin, c.end);
        EXPECT_NEAR(b.value, c.value, 1e-6) << c.begin << " " << c.end;
        EXPECT_DOUBLE_EQ(b.page, c.end - c.begin);
    }
}

// Away from the screen's edges the window is centred on x, with its bottom at y.
TEST(PopupInfoWindow, CentredOnTheGivenX)
{
    PopupInfo p(nullptr);
    p.SetString("00:00:01:00");
    const int w = p.width();
    for (int x : {200, 201, w / 2, w / 2 + 1}) {
        p.SetPos(x, 300);
        EXPECT_EQ(p.pos(), QPoint(x - w / 2, 300 - p.height())) << x;
    }
    p.SetPos(w / 2 - 1, 300);
    EXPECT_EQ(p.pos().x(), 0);
}

// Every column left and right of the thumb is painted in the button colour, to the bar's last
// column, wherever the thumb stands; nothing is left unpainted.
TEST(RangeBar, TrackBesideTheThumbIsFilledToBothEnds)
{
    XoRangeButton b(nullptr);
    b.resize(401, 24);
    b.page = 20;
    const QColor button = b.palette().button().color();
    for (double value : {0.0, 37.5, 60.0, 100.0}) {
        b.value = value;
        QImage img(b.size(), QImage::Format_RGB32);
        img.fill(QColor(255, 0, 255));
        b.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRect t = b.thumb;
        ASSERT_FALSE(t.isEmpty()) << value;
        int wrong = 0, magenta = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                magenta += px == qRgb(255, 0, 255);
                if ((x < t.left() || x > t.right()) && px != button.rgb()) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << value << " thumb " << t.left() << "-" << t.right();
        EXPECT_EQ(magenta, 0) << value;
    }
}

// The two grips are sunken boxes of one size: from 3 pixels inside the thumb's left edge to one
// short of the grip width, and from the grip width inside its right edge to 4 short of it, each
// from row 3 to 4 above the bottom; so the left grip's columns are the right grip's.
TEST(RangeBar, GripsAreTwoEqualSunkenBoxes)
{
    XoRangeButton b(nullptr);
    b.resize(401, 24);
    b.value = 30;
    b.page = 40;
    QImage img(b.size(), QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    b.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    ASSERT_TRUE(b.gripsShown);
    const QRect t = b.thumb;
    const int g = b.gripWidth;
    ASSERT_GT(g, 6);
    int differ = 0;
    for (int k = -1; k <= g - 3; ++k)
        for (int y = 0; y < img.height(); ++y)
            differ += img.pixel(t.left() + 3 + k, y) != img.pixel(t.right() - g + k, y);
    EXPECT_EQ(differ, 0);
    // The bevel's inside differs from the plain thumb between the grips.
    int inside = 0;
    for (int y = 4; y < img.height() - 4; ++y) inside += img.pixel(t.left() + 3, y) != img.pixel(t.center().x(), y);
    EXPECT_GT(inside, 0);
}
