// The image area and its stretch blit: black without an image, the message in its place, an
// image of the area's size drawn upside down without scaling, a smaller one stretched.
#include <gtest/gtest.h>

#include <QApplication>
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

} // namespace
