// The image area and its stretch blit: black without an image, the message in its place, an
// image of the area's size drawn upside down without scaling, a smaller one stretched.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>

#include "twimagearea.h"

namespace {

// An image whose pixel (x, y) is (x, y, 7).
QImage ramp(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x, y, 7));
    return img;
}

TEST(ImageArea, BlackWithoutImageAndTheMessageInItsPlace)
{
    QWidget place;
    TwImageArea a(&place);
    EXPECT_EQ(a.objectName(), "TwImageArea");
    EXPECT_EQ(a.focusProxy(), &place);
    EXPECT_EQ(a.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(a.testAttribute(Qt::WA_OpaquePaintEvent)); // Qt erases nothing before a paint
    a.resize(40, 30);
    const QImage shot = a.grab().toImage();
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 9) EXPECT_EQ(shot.pixel(x, y) & 0xffffff, 0u) << x << "," << y;
    QImage img = ramp(40, 30);
    a.image = &img;
    a.message = "Unsupported";
    EXPECT_EQ(a.grab().toImage().pixel(0, 0) & 0xffffff, 0u); // the message wins over the image
    a.message.clear();
    const QImage drawn = a.grab().toImage();
    // Same size: no scaling, the stored first row at the bottom.
    for (int y : {0, 13, 29})
        for (int x : {0, 21, 39}) EXPECT_EQ(drawn.pixel(x, y), img.pixel(x, 29 - y)) << x << "," << y;
}

TEST(ImageArea, StretchBlitScalesFlipsAndIgnoresTheClip)
{
    QImage target(100, 60, QImage::Format_RGB32);
    target.fill(Qt::white);
    QImage small = ramp(10, 6);
    {
        QPainter p(&target);
        p.setClipRect(0, 0, 5, 5);
        p.translate(50, 50);
        TwImageArea::myOptimizedStretchBlt(&p, 20, 0, 40, 30, &small);
        EXPECT_TRUE(p.hasClipping()); // the painter's state is kept
    }
    // Each source pixel becomes a 4 x 5 block, rows reversed, aspect not kept.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(target.pixel(20 + x, y), small.pixel(x / 4, 5 - y / 5)) << x << "," << y;
    EXPECT_EQ(target.pixel(19, 0), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(60, 29), qRgb(255, 255, 255));
}

// An image that fits the rectangle in one direction only is still stretched in the other: each
// source pixel becomes a block of the two ratios, rows reversed.
TEST(ImageArea, StretchBlitScalesAnImageThatFitsOneWayOnly)
{
    const QImage src = ramp(10, 6);
    struct Case {
        int w, h; // the rectangle; the blocks are w / 10 by h / 6
    } cases[] = {{10, 30}, {10, 12}, {40, 6}, {20, 6}, {10, 6}, {20, 12}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        QImage target(50, 40, QImage::Format_RGB32);
        target.fill(Qt::white);
        QImage img = src;
        {
            QPainter p(&target);
            TwImageArea::myOptimizedStretchBlt(&p, 1, 2, k.w, k.h, &img);
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x) {
                const bool inside = x >= 1 && x < 1 + k.w && y >= 2 && y < 2 + k.h;
                const QRgb want = inside ? src.pixel((x - 1) * 10 / k.w, 5 - (y - 2) * 6 / k.h) : qRgb(255, 255, 255);
                ASSERT_EQ(target.pixel(x, y), want) << x << "," << y;
            }
    }
}

// The message: yellow (240, 240, 0) on black, centred both ways, broken into lines at spaces.
TEST(ImageArea, TheMessageIsYellowCentredAndWrapped)
{
    QWidget place;
    TwImageArea a(&place);
    QFont big = a.font();
    big.setPixelSize(24);
    a.setFont(big);
    QImage img = ramp(200, 120);
    a.image = &img;
    struct Ink {
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, exact = 0;
    };
    auto inkOf = [&](int w, int h, const QString& text) {
        a.resize(w, h);
        a.message = text;
        const QImage shot = a.grab().toImage();
        Ink k;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if ((c & 0xffffff) == 0) continue;
                // Every lit pixel lies between black and the yellow.
                EXPECT_EQ(qRed(c), qGreen(c)) << x << "," << y;
                EXPECT_EQ(qBlue(c), 0) << x << "," << y;
                EXPECT_LE(qRed(c), 240) << x << "," << y;
                if ((c & 0xffffff) == 0xF0F000u) ++k.exact;
                k.left = std::min(k.left, x), k.right = std::max(k.right, x);
                k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
            }
        return k;
    };
    const Ink one = inkOf(200, 120, QStringLiteral("HH"));
    ASSERT_GE(one.right, 0);
    EXPECT_GT(one.exact, 10); // the stems are the yellow itself
    EXPECT_LE(std::abs(one.left - (199 - one.right)), 2) << one.left << " " << one.right;
    EXPECT_LE(std::abs(one.top - (119 - one.bottom)), 4) << one.top << " " << one.bottom;
    // Too long for one line: two lines, still centred.
    const Ink two = inkOf(200, 120, QStringLiteral("HHHHHH HHHHHH"));
    const Ink wide = inkOf(400, 120, QStringLiteral("HHHHHH HHHHHH"));
    EXPECT_GT(two.bottom - two.top, (one.bottom - one.top) * 3 / 2);
    EXPECT_LT(two.right - two.left, wide.right - wide.left);
    EXPECT_LE(std::abs(two.left - (199 - two.right)), 2);
    EXPECT_LE(std::abs(two.top - (119 - two.bottom)), 4);
}

// Every positive size draws, a single row or column included; an empty rectangle or no image
// draws nothing and leaves the target as it was.
TEST(ImageArea, StretchBlitDrawsEveryPositiveSizeAndNothingElse)
{
    QImage src = ramp(3, 2);
    struct Case {
        int w, h;
        bool draws;
    };
    const Case cases[] = {{1, 1, true}, {1, 6, true}, {6, 1, true}, {2, 2, true}, {0, 5, false},
                          {5, 0, false}, {-1, 5, false}, {5, -1, false}, {0, 0, false}};
    for (const Case& k : cases) {
        QImage target(10, 10, QImage::Format_RGB32);
        target.fill(Qt::white);
        {
            QPainter p(&target);
            TwImageArea::myOptimizedStretchBlt(&p, 2, 3, k.w, k.h, &src);
        }
        int changed = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) changed += target.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_EQ(changed, k.draws ? k.w * k.h : 0) << k.w << "x" << k.h;
    }
    QImage target(10, 10, QImage::Format_RGB32);
    target.fill(Qt::white);
    QImage none;
    {
        QPainter p(&target);
        TwImageArea::myOptimizedStretchBlt(&p, 0, 0, 10, 10, nullptr);
        TwImageArea::myOptimizedStretchBlt(&p, 0, 0, 10, 10, &none);
    }
    EXPECT_EQ(target.pixel(5, 5), qRgb(255, 255, 255));
}

} // namespace

// The message is laid out in the rectangle from (0, 0) to (width - 1, height - 1): drawn pixel for
// pixel as the same text, font and pen in that rectangle, at odd and even sizes both ways.
TEST(ImageArea, TheMessageIsLaidOutInTheAreaFromItsOrigin)
{
    QWidget place;
    TwImageArea a(&place);
    QFont big = a.font();
    big.setPixelSize(17);
    a.setFont(big);
    const QString text = QStringLiteral("No picture at this time");
    for (const QSize size : {QSize(120, 60), QSize(121, 61), QSize(120, 61), QSize(121, 60), QSize(57, 90)}) {
        a.resize(size);
        a.message = text;
        const QImage shot = a.grab().toImage();
        QImage want(size, shot.format());
        want.fill(Qt::black);
        {
            QPainter p(&want);
            p.setFont(a.font());
            p.setPen(QColor(240, 240, 0));
            p.drawText(QRect(QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)),
                       Qt::AlignCenter | Qt::TextWordWrap, text);
        }
        int differ = 0, lit = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                if ((want.pixel(x, y) & 0xffffff) != 0) ++lit;
                if (shot.pixel(x, y) != want.pixel(x, y)) ++differ;
            }
        EXPECT_GT(lit, 20) << size.width() << "x" << size.height();
        EXPECT_EQ(differ, 0) << size.width() << "x" << size.height();
    }
}
