// The title text area's drawing: the layout into the picture, the shown image with the XOR
// caret, painting, and the scroll-view terms on the scroll bars.
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xopic.h"
#include "xotarea.h"
#include "xotchar.h"

// ---- scroll-view terms

int XoTArea::contentsX() const { return horizontalScrollBar()->value(); }
int XoTArea::contentsY() const { return verticalScrollBar()->value(); }
int XoTArea::visibleWidth() const { return viewport()->width(); }
int XoTArea::visibleHeight() const { return viewport()->height(); }

// Each range ends at contents minus viewport, the furthest useful offset: contents 832 wide in a
// viewport 800 wide give 0..32. When the contents fit, the range is 0..0 and the bar goes back to
// 0. A range change that moves a bar reaches scrollContentsBy, so this can call back into the
// widget.
void XoTArea::updateScrollBars()
{
    const int w = visibleWidth(), h = visibleHeight();
    horizontalScrollBar()->setPageStep(std::max(w, 1));
    verticalScrollBar()->setPageStep(std::max(h, 1));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, contentsW - w));
    verticalScrollBar()->setRange(0, std::max(0, contentsH - h));
}

void XoTArea::resizeContents(int w, int h)
{
    contentsW = std::max(w, 0);
    contentsH = std::max(h, 0);
    updateScrollBars();
}

void XoTArea::setContentsPos(int x, int y)
{
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void XoTArea::ensureVisible(int x, int y, int xmargin, int ymargin)
{
    // cx and cy are the contents' origin seen from the viewport, so they are zero or negative, the
    // reverse of the scroll values. Example: a viewport 200 wide, contents 1000, scroll 0, x 250
    // and margin 50: 250 is not below 0 + 200 - 50, so cx becomes -100, the scroll 100, and the
    // point shows at 150.
    const int pw = visibleWidth(), ph = visibleHeight();
    int cx = -contentsX(), cy = -contentsY();
    const int cw = contentsW, ch = contentsH;
    // A margin above half the viewport is cut to half, otherwise the near and far limits would
    // cross and no position could satisfy both.
    if (pw < xmargin * 2) xmargin = pw / 2;
    if (ph < ymargin * 2) ymargin = ph / 2;
    if (cw <= pw) {
        xmargin = 0;
        cx = 0;
    }
    if (ch <= ph) {
        ymargin = 0;
        cy = 0;
    }
    if (x < -cx + xmargin)
        cx = -x + xmargin;
    else if (x >= -cx + pw - xmargin)
        cx = -x + pw - xmargin;
    if (y < -cy + ymargin)
        cy = -y + ymargin;
    else if (y >= -cy + ph - ymargin)
        cy = -y + ph - ymargin;
    // The result is held between pw - cw and 0 so that no space beyond the contents shows; with
    // contents 1000 in a viewport 200 wide, cx stays within -800..0.
    if (cx > 0)
        cx = 0;
    else if (cx < pw - cw && cw > pw)
        cx = pw - cw;
    if (cy > 0)
        cy = 0;
    else if (cy < ph - ch && ch > ph)
        cy = ph - ch;
    setContentsPos(-cx, -cy);
}

void XoTArea::scrollContentsBy(int, int)
{
    // The text is laid out again at the new position; the viewport's pixels are not moved.
    emit contentsMoving(contentsX(), contentsY());
}

bool XoTArea::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Resize) {
        // The bars get their new ranges first, because the layout that follows reads its position
        // from them. Returning true ends the event here, so the base class does not handle the
        // viewport's resize.
        updateScrollBars();
        viewportResizeEvent(static_cast<QResizeEvent*>(e)->size());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void XoTArea::viewportResizeEvent(QSize size)
{
    if (!picture || picture->width != size.width() || picture->height != size.height())
        makePicture(size.width(), size.height());
    fit();
    refresh(contentsX(), contentsY());
}

// ---- the picture

bool XoTArea::makePicture(int w, int h)
{
    // picture and shown exist together at the same size or not at all; each failure below leaves
    // both null. A match in size returns at once with the old pixels still in place, so a caller
    // that draws must fill the picture itself.
    if (picture && picture->width == w && picture->height == h && !shown.isNull()) return true;
    if (picture) XoPicDelete(picture);
    picture = nullptr;
    shown = QImage();
    cursorShown = false;
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return false;
    picture = XoPicCreate(w, h, 32);
    if (!picture || !picture->pix32) {
        if (picture) XoPicDelete(picture);
        picture = nullptr;
        return false;
    }
    shown = QImage(w, h, QImage::Format_RGB32);
    if (shown.isNull()) {
        XoPicDelete(picture);
        picture = nullptr;
        return false;
    }
    return true;
}

void XoTArea::refresh() { refresh(contentsX(), contentsY()); }

void XoTArea::refresh(int scrollX, int scrollY)
{
    // Changing the contents size may move the scroll bars, which asks for another layout at
    // the new position: that one runs after this one.
    if (refreshing) {
        refreshAgain = true;
        return;
    }
    refreshing = true;
    // Later passes take their position from the bars, not from the arguments, since a nested call
    // only sets refreshAgain. Four passes are the limit, which ends the loop even if each layout
    // moves the bars again.
    for (int pass = 0; pass < 4; ++pass) {
        refreshAgain = false;
        const int W = visibleWidth(), H = visibleHeight();
        if (!makePicture(W, H)) break;
        const size_t n = size_t(W) * size_t(H);
        _color_t bg;
        std::memcpy(&bg, &background, sizeof bg);
        std::fill(picture->pix32, picture->pix32 + n, bg);

        // Alignment is measured against the widest line, so all widths are needed before any line
        // is placed. With a widest line of 300, one of 100 starts at 200 when right-aligned and at
        // 100 when centred.
        double maxWidth = 0;
        for (const XoTCharline* l = firstLine; l; l = l->next) maxWidth = std::max(maxWidth, l->width);
        double baseline = 0, top = 0;
        for (XoTCharline* l = firstLine; l; l = l->next) {
            if (l == firstLine) {
                // Heights count upwards from the picture's bottom row. With H 400, ascent 30 and
                // descent -8, the first baseline is 362 and top is 392; a second line with advance
                // 24 then has its baseline at 338.
                baseline = H - (l->ascent - l->descent);
                top = baseline + l->ascent;
            } else {
                baseline -= l->advance;
            }
            l->y = baseline;
            l->x = l->align == 1 ? maxWidth - l->width : l->align == 2 ? (maxWidth - l->width) * 0.5 : 0;
        }
        const _color_t black{0, 0, 0, 255};
        const XoTCharline* last = nullptr;
        for (XoTCharline* l = firstLine; l; l = l->next) {
            // The row on the baseline gets a faint alpha before this line's runs are drawn over
            // it. The range is tested on the double, before the conversion to an unsigned index.
            const double rr = std::trunc(scrollY + l->y + 0.5);
            if (rr >= 0 && rr < H) {
                _color_t* row = picture->pix32 + size_t(rr) * size_t(W);
                for (int c = 0; c < W; ++c) row[c].a = 16;
            }
            for (XoTCharblock* r = l->blocks; r; r = r->next)
                r->render(picture, &black, l->x - scrollX, l->y + scrollY, 0, 0, 1.0);
            last = l;
        }
        // From here the alpha alone decides the grey: 16 on a baseline gives 242, 255 gives 46,
        // and 0 gives the background. A selected box has its alphas inverted by the runs' render,
        // so its empty pixels turn dark and its solid ones turn into background.
        for (size_t i = 0; i < n; ++i) {
            _color_t& p = picture->pix32[i];
            if (p.a == 0) {
                p = bg;
            } else {
                const uint8_t v = uint8_t(255 - (210 * p.a) / 256);
                p.r = p.g = p.b = v;
            }
        }
        // Measured from the first line's ascent to the last line's descent: top 392 and a last
        // baseline of 338 with descent -8 give 62. The contents are at least as high as the
        // viewport, so short text leaves the vertical range at 0.
        const double textHeight = last ? top - (last->y + last->descent) : 0;
        resizeContents(int(maxWidth + 32), int(std::max(double(H), textHeight + 32) + 0.5));

        // Read before showPicture, which clears the flag as it copies clean pixels over the caret.
        // displayCursor then draws the caret again and sets the flag back.
        const bool caret = cursorShown;
        showPicture(0, -1);
        if (caret && currentLine) {
            QPainter p(&shown);
            displayCursor(&p);
        }
        if (!refreshAgain) break;
        scrollX = contentsX();
        scrollY = contentsY();
    }
    refreshing = false;
}

void XoTArea::showPicture(int top, int h)
{
    if (!picture || shown.isNull()) return;
    const int W = picture->width, H = picture->height;
    if (h < 0) {
        top = 0;
        h = H;
    }
    // The band is cut to the picture, so a caret rectangle partly or wholly outside it copies only
    // the rows that exist. Viewport rows run downwards and picture rows upwards: with H 400,
    // viewport row 0 comes from picture row 399.
    const int r0 = std::max(top, 0), r1 = std::min(top + h, H);
    for (int vy = r0; vy < r1; ++vy) {
        const _color_t* src = picture->pix32 + size_t(H - 1 - vy) * size_t(W);
        auto* dst = reinterpret_cast<uint32_t*>(shown.scanLine(vy));
        for (int c = 0; c < W; ++c)
            dst[c] = 0xFF000000u | uint32_t(src[c].r) << 16 | uint32_t(src[c].g) << 8 | uint32_t(src[c].b);
    }
    cursorShown = false;
    if (r1 > r0) viewport()->update(QRect(0, r0, W, r1 - r0));
}

void XoTArea::repaintCaretBand()
{
    if (!picture) return;
    // Copying the picture's rows over the last caret rectangle removes the caret, whether or not
    // it was showing, and leaves cursorShown false.
    showPicture(cursorRect.top(), cursorRect.height());
}

// ---- caret and painting

void XoTArea::displayCursor(QPainter* p)
{
    if (!currentLine) return;
    double caretX = 0;
    // The caret stands at the right edge of the character before it, which is what positions
    // holds; cursorPos 3 looks up character 2. Position 0 has no such character and uses the
    // line's start.
    if (cursorPos > 0) {
        int off = 0;
        const XoTCharblock* r = currentLine->runAt(cursorPos - 1, &off);
        if (r && off < int(r->count)) caretX = std::trunc(r->x + r->positions[size_t(off)]);
        else if (r && r->count > 0) caretX = std::trunc(r->x + r->positions[r->count - 1]);
        else if (r) caretX = std::trunc(r->x);
    }
    const int x1 = int(caretX + currentLine->x - contentsX());
    // Turns the upward baseline into a downward viewport row: height 400, baseline 362, ascent 30
    // and scroll 0 give a top of 8, and descent -8 a bottom of 46.
    const int y1 = int(visibleHeight() - (currentLine->ascent + currentLine->y) - contentsY());
    const int y2 = int(y1 + currentLine->ascent - currentLine->descent);
    // A QRect made from two points includes both, so the caret is two pixels wide. It is kept for
    // repaintCaretBand, which needs the place where the caret was last drawn.
    cursorRect = QRect(QPoint(x1, y1), QPoint(x1 + 1, y2));
    p->save();
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white inverts the pixels, so a second call at the same place restores them;
    // cursorShown therefore flips rather than being set.
    p->fillRect(cursorRect, Qt::white);
    p->restore();
    cursorShown = !cursorShown;
    viewport()->update(cursorRect);
}

void XoTArea::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QRect r = e->rect();
    drawContents(&p, r.x(), r.y(), r.width(), r.height());
}

void XoTArea::drawContents(QPainter* p, int, int, int, int)
{
    const QRect all = viewport()->rect();
    if (!isEnabled()) {
        p->fillRect(all, QColor(220, 200, 200));
        QFont f = p->font();
        f.setPointSize(20);
        p->setFont(f);
        p->setPen(Qt::black);
        p->drawText(all, Qt::AlignCenter | Qt::TextWordWrap, tr("No fonts loaded"));
        return;
    }
    const QColor bg(background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF);
    if (shown.isNull()) {
        p->fillRect(all, bg);
        return;
    }
    p->drawImage(0, 0, shown);
    // Strips the image does not reach get the background: an image of 300 by 200 in a viewport of
    // 320 by 240 leaves 20 by 240 at the right and 300 by 40 below.
    if (shown.width() < all.width()) p->fillRect(QRect(shown.width(), 0, all.width() - shown.width(), all.height()), bg);
    if (shown.height() < all.height())
        p->fillRect(QRect(0, shown.height(), shown.width(), all.height() - shown.height()), bg);
}
