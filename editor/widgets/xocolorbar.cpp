/*
 * Paints the colour square of a hue into a picture, and provides the widget that shows a picture
 * and lets the mouse pick a position in it. The position is the pair h and v, which presses keep
 * within 0 to 1; pixel places are derived from it through the area fields, so render(), area() and
 * the press and move handlers call layoutArea() first. A left press chooses one of three drag
 * modes, moves follow that mode until the left button is released, and sendIfMoved() reports the
 * result. Painting always builds the whole image in render().
 */
#include "xocolorbar.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "twimagearea.h"
#include "xohls.h"

// Each row blends from a grey of that row's brightness on the left to the hue scaled to the same
// brightness on the right.
void RGBQuad(t_XoPic* pic, int hue)
{
    // Sizes below 2 would make the divisions by W - 1 and H - 1 divide by zero.
    if (!pic || !pic->pix32 || pic->width < 2 || pic->height < 2) return;
    unsigned char cr, cg, cb;
    // The mask wraps the hue: 256 becomes 0 and -1 becomes 255.
    HLS_to_RGB(&cr, &cg, &cb, static_cast<unsigned char>(hue & 255), 128, 255);
    const int W = pic->width, H = pic->height;
    // Column weights t = x * 4096 / (W - 1) are the same on every row.
    std::vector<int> tcol(static_cast<size_t>(W));
    // 12-bit fixed point: the first column gets 0 and the last exactly 4096. With W = 256, column
    // 128 gets 128 * 4096 / 255 = 2056.
    for (int x = 0; x < W; ++x) tcol[size_t(x)] = x * 4096 / (W - 1);
    for (int y = 0; y < H; ++y) {
        const int level = y * 255 / (H - 1);
        const int ar = cr * y / (H - 1), ag = cg * y / (H - 1), ab = cb * y / (H - 1);
        _color_t* row = pic->pix32 + size_t(y) * size_t(W);
        // (a * t + (4096 - t) * level) >> 12; each pixel is written as one 32-bit word that keeps
        // alpha (byte stores to the fields run several times slower).
        static_assert(std::endian::native == std::endian::little, "b, g, r, a from the low byte up");
        // The blend rearranged to one multiplication per channel. The result lies between level
        // and the channel's end value, so it stays within 0 to 255 and cannot spill into the next
        // byte, even when a difference is negative. With level 255, end value 0 and t = 2056, it
        // is (1044480 - 524280) >> 12 = 127.
        const int dr = ar - level, dg = ag - level, db = ab - level, base = level << 12;
        for (int x = 0; x < W; ++x) {
            const int t = tcol[size_t(x)];
            uint32_t word;
            // memcpy reads the pixel struct as a word without breaking the aliasing rules.
            std::memcpy(&word, &row[x], sizeof word);
            word = (word & 0xff000000u) | (uint32_t((t * dr + base) >> 12) << 16) |
                   (uint32_t((t * dg + base) >> 12) << 8) | uint32_t((t * db + base) >> 12);
            std::memcpy(&row[x], &word, sizeof word);
        }
    }
}

XoColorBar::XoColorBar(QWidget* parent, t_XoPic* picture, int k) : QFrame(parent), pic(picture), kind(k)
{
    setObjectName(QStringLiteral("XoColorBar"));
    // Every pixel is painted here; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    background = palette().brush(backgroundRole());
    const int pw = pic ? pic->width : 0, ph = pic ? pic->height : 0;
    // A 64 x 64 picture with both strips asks for 80 x 80, of which 62 x 62 is left for the area
    // after the strips and the frame line.
    int mw = pw, mh = std::max(ph, 20);
    if (kind & (VStrip | VStripLeft)) mw += 16;
    if (kind & (HStrip | HStripTop)) mh += 16;
    setMinimumSize(mw, mh);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layoutArea();
}

XoColorBar::~XoColorBar() = default;

// Leaves one pixel on each side for the frame line. The left and top bits only choose a side and
// count only together with VStrip or HStrip. A 100 x 80 widget with VStrip and VStripLeft gets
// areaLeft 17, areaWidth 82 and areaHeight 78.
void XoColorBar::layoutArea()
{
    areaLeft = 1;
    areaTop = 1;
    areaWidth = width() - 2;
    areaHeight = height() - 2;
    if (kind & VStrip) {
        areaWidth -= 16;
        if (kind & VStripLeft) areaLeft += 16;
    }
    if (kind & HStrip) {
        areaHeight -= 16;
        if (kind & HStripTop) areaTop += 16;
    }
}

QRect XoColorBar::area() const
{
    // The area fields are just a cache of the widget size, so a const method may refresh them.
    auto* self = const_cast<XoColorBar*>(this);
    self->layoutArea();
    return QRect(areaLeft, areaTop, areaWidth, areaHeight);
}

QRect XoColorBar::vStripRect() const
{
    if (!(kind & VStrip)) return {};
    if (kind & VStripLeft) return QRect(0, 0, 16, height());
    return QRect(areaLeft + areaWidth + 1, 0, 16, height());
}

QRect XoColorBar::hStripRect() const
{
    if (!(kind & HStrip)) return {};
    if (kind & HStripTop) return QRect(0, 0, width(), 16);
    return QRect(0, areaTop + areaHeight + 1, width(), 16);
}

// At h = 1 this is one pixel past the last area column; the ring is clipped there. The area fields
// must be up to date.
int XoColorBar::markerX() const { return int(areaLeft + areaWidth * h); }
int XoColorBar::markerY() const { return int(areaTop + areaHeight * v); }

void XoColorBar::myOptimizedStretchBlt(QPainter* p, int x, int y, int w, int h, QImage* image)
{
    TwImageArea::myOptimizedStretchBlt(p, x, y, w, h, image);
}

QImage XoColorBar::render() const
{
    auto* self = const_cast<XoColorBar*>(this);
    self->layoutArea();
    // A QImage with a zero side is null and cannot be painted on, hence the minimum of 1.
    QImage out(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    QPainter p(&out);
    p.fillRect(out.rect(), background);
    // The image made here borrows pix32 without copying it, and its stride of width * 4 requires
    // rows packed without padding.
    if (pic && pic->pix32 && pic->width > 0 && pic->height > 0) {
        // The pixel words read as 0xAARRGGBB; the alpha byte is not shown.
        QImage image(reinterpret_cast<const uchar*>(pic->pix32), pic->width, pic->height, pic->width * 4,
                     QImage::Format_RGB32);
        myOptimizedStretchBlt(&p, areaLeft, areaTop, areaWidth, areaHeight, &image);
    }
    p.setPen(QColor(32, 32, 32));
    p.setBrush(Qt::NoBrush);
    // drawRect() covers one pixel more than the width and height given, so this line runs just
    // outside the area.
    p.drawRect(areaLeft - 1, areaTop - 1, areaWidth + 1, areaHeight + 1);
    const int tx = markerX(), ty = markerY();
    if ((kind & HStrip) && hDraggerShown)
        p.fillRect(tx - 1, (kind & HStripTop) ? areaTop - 12 : areaTop + areaHeight + 1, 3, 10, Qt::black);
    if ((kind & VStrip) && pic && pic->height > 1 && vDraggerShown)
        p.fillRect((kind & VStripLeft) ? areaLeft - 12 : areaLeft + areaWidth + 1, ty - 1, 10, 3, Qt::black);
    // The ring edits the pixels directly, so all painting has to be finished first.
    p.end();
    if (kind & Marker) {
        // A 5 x 5 ring that inverts what lies under it, clipped to the area; each pixel once, so
        // inverting twice gives the picture back.
        static const char ring[5][6] = {".###.", "#...#", "#...#", "#...#", ".###."};
        const QRect clip(areaLeft, areaTop, areaWidth, areaHeight);
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = 0; dx < 5; ++dx) {
                const int x = tx - 2 + dx, y = ty - 2 + dy;
                if (ring[dy][dx] != '#' || !clip.contains(x, y)) continue;
                auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                // Inverts the colour and leaves the top byte alone: 0xFF102030 becomes 0xFFEFDFCF.
                line[x] ^= 0x00FFFFFF;
            }
    }
    return out;
}

void XoColorBar::paintEvent(QPaintEvent*)
{
    const QImage image = render();
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void XoColorBar::drawPic() { update(); }
void XoColorBar::drawMarker() { update(); }

void XoColorBar::drawHDragger(bool show)
{
    hDraggerShown = show;
    update();
}

void XoColorBar::drawVDragger(bool show)
{
    vDraggerShown = show;
    update();
}

void XoColorBar::setHV(double nh, double nv)
{
    h = nh;
    v = nv;
    hDraggerShown = vDraggerShown = true;
    update();
}

// With areaTop 1 and areaHeight 78, py = 40 gives 39 / 78 = 0.5. Clamping holds v at the edge when
// a drag leaves the widget, and an area without height gives 0 instead of a division by zero.
void XoColorBar::pressVertical(double py)
{
    v = areaHeight > 0 ? std::clamp((py - areaTop) / areaHeight, 0.0, 1.0) : 0.0;
    update();
}

void XoColorBar::pressHorizontal(double px)
{
    h = areaWidth > 0 ? std::clamp((px - areaLeft) / areaWidth, 0.0, 1.0) : 0.0;
    update();
}

void XoColorBar::pressArea(double px, double py)
{
    h = areaWidth > 0 ? std::clamp((px - areaLeft) / areaWidth, 0.0, 1.0) : 0.0;
    v = areaHeight > 0 ? std::clamp((py - areaTop) / areaHeight, 0.0, 1.0) : 0.0;
    update();
}

// lastH and lastV start at -1, which no press can produce, so the first press emits even at the
// initial 0.5, 0.5.
void XoColorBar::sendIfMoved()
{
    if (h != lastH || v != lastV) {
        lastH = h;
        lastV = v;
        emit changed(h, v);
    }
}

void XoColorBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    layoutArea();
    const int px = e->position().toPoint().x(), py = e->position().toPoint().y();
    // The vertical strip is tested first, so the corner where both strips meet drags v. A press on
    // the frame line counts as the area and is clamped.
    if ((px < areaLeft && (kind & VStripLeft)) || (px > areaLeft + areaWidth && (kind & VStrip))) {
        vDrag = true;
        pressVertical(py);
    } else if ((py < areaTop && (kind & HStripTop)) || (py > areaTop + areaHeight && (kind & HStrip))) {
        hDrag = true;
        pressHorizontal(px);
    } else {
        areaDrag = true;
        pressArea(px, py);
    }
    sendIfMoved();
}

// The mode set by the press holds, so a drag that strays off its strip goes on moving the same
// value.
void XoColorBar::mouseMoveEvent(QMouseEvent* e)
{
    layoutArea();
    const int px = e->position().toPoint().x(), py = e->position().toPoint().y();
    if (vDrag)
        pressVertical(py);
    else if (hDrag)
        pressHorizontal(px);
    else if (areaDrag)
        pressArea(px, py);
    sendIfMoved();
}

void XoColorBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) areaDrag = hDrag = vDrag = false;
}
