// A picture widget for colour picking: a t_XoPic shown upside down over an area, optional dragger
// strips beside it and an optional ring marker, with a normalised position (h across, v down)
// that presses and drags move. RGBQuad paints the saturation-by-brightness square of one hue.
#pragma once

#include <QBrush>
#include <QFrame>
#include <QImage>
#include <QRect>
#include <cstdint>

#include "velmira/xorecords.h" // t_XoPic

class QPainter;

// Paints the square of hue (low 8 bits) into the red, green and blue bytes of every pixel of a
// 32-bit picture at least 2 x 2; alpha bytes stay. Row 0 black, last row white to the pure hue.
void RGBQuad(t_XoPic* pic, int hue);

class XoColorBar : public QFrame {
    Q_OBJECT
public:
    // Kind bits.
    enum : int {
        HStrip = 1,      // a 16-pixel strip with a dragger for h, below the area
        VStrip = 2,      // a 16-pixel strip with a dragger for v, right of the area
        Marker = 4,      // a ring at (h, v)
        HStripTop = 8,   // the h strip above the area
        VStripLeft = 16, // the v strip left of the area
    };

    // pic is not owned: it must outlive the bar; after changing its pixels call drawPic().
    XoColorBar(QWidget* parent, t_XoPic* pic, int kind);
    ~XoColorBar() override;

    // Moves the position without a signal; last h and v stay.
    void setHV(double h, double v);
    // The drawing operations of older code; here each one schedules a repaint of the state. The
    // ring is shown exactly once whenever the kind has it.
    void drawPic();
    void drawMarker();
    void drawHDragger(bool show);
    void drawVDragger(bool show);

    // Copies image into (x, y, w, h) of the painter's device, scaled without smoothing when the
    // size differs, turned upside down.
    static void myOptimizedStretchBlt(QPainter* p, int x, int y, int w, int h, QImage* image);

    double hValue() const { return h; }
    double vValue() const { return v; }
    int barKind() const { return kind; }
    t_XoPic* picture() const { return pic; }
    // The rectangle the picture is drawn into, for the current widget size.
    QRect area() const;
    // Ring and dragger positions in widget pixels.
    int markerX() const;
    int markerY() const;
    // The bar as it paints itself, at the widget's size.
    QImage render() const;

signals:
    void changed(double h, double v);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void layoutArea();
    QRect hStripRect() const;
    QRect vStripRect() const;
    void pressVertical(double py);
    void pressHorizontal(double px);
    void pressArea(double px, double py);
    void sendIfMoved();

    // Fields, in order.
    t_XoPic* pic;
    int kind;
    bool areaDrag = false;
    bool hDrag = false;
    bool vDrag = false;
    int areaLeft = 1, areaTop = 1, areaWidth = 0, areaHeight = 0;
    double h = 0.5;
    double v = 0.5;
    double lastH = -1;
    double lastV = -1;
    QBrush background;
    bool hDraggerShown = true;
    bool vDraggerShown = true;
};
