// The preview's picture area. Here only its stretch blit, which other picture views share.
#pragma once

class QImage;
class QPainter;

class TwImageArea {
public:
    // Draws img into the rectangle x, y, w, h of the painter's device: scaled to w x h when it
    // is not that size already, mirrored top to bottom (its first stored row lands at the
    // bottom) and copied without blending, clipped to the device. The painter's state is kept.
    static void myOptimizedStretchBlt(QPainter* p, int x, int y, int w, int h, QImage* img);
};
