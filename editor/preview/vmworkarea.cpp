// The preview's picture area: view space, drawing through the back buffer, marks, the menu,
// mouse modes and drops; and the window's view operations.
#include <QApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtDebug>
#include <algorithm>
#include <cstdarg>

#include "twimagearea.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twundohook.h"
#include "vmpreview.h"
#include "vmpreviewpics.h"
#include "xodnd.h"
#include "xoprefs.h"
#include "xoshellsvc.h"
#include "xotrimbar.h"

// Scales the frame's height in view space: drawWorkArea, setAreaSize and tb_zoombox multiply
// deviceAspect by it. At 1.0 the height is deviceAspect itself. A new value shows only at the next
// draw.
double MONITOR_ASPECT_CORRECTION = 1.0;

namespace {

QColor prefColour(int i, const QColor& fallback)
{
    // An index outside the table and an empty slot both end in the fallback, so callers need no
    // check of their own.
    return (i >= 0 && i < XO_PREF_COLORS && PrefColors[i]) ? *PrefColors[i] : fallback;
}

QColor backgroundColour() { return prefColour(50, QColor(64, 64, 92)); }
QColor textColour() { return prefColour(51, QColor(255, 255, 0)); }
QColor frameColour() { return prefColour(52, QColor(0, 100, 200)); }
QColor gridColour() { return prefColour(53, QColor(200, 200, 200)); }
QFont textFont() { return PrefFonts[15] ? *PrefFonts[15] : QFont(QStringLiteral("Helvetica"), 10); }

TwTimelineWindow* currentTimelineWindow()
{
    TwStoryDlg* d = TwStoryDlg::one();
    return d ? d->currentWindow() : nullptr;
}

// The image with blue, green and red replaced by alpha.
QImage alphaView(const QImage& img)
{
    // The copy keeps the shown image untouched. The loop steps four bytes a pixel and takes the
    // fourth as alpha, so it needs a 32-bit format: the bytes 10, 20, 30, 128 become 128 four
    // times, a grey as bright as the alpha.
    QImage out = img.copy();
    for (int y = 0; y < out.height(); ++y) {
        auto* px = reinterpret_cast<uint8_t*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x, px += 4) px[0] = px[1] = px[2] = px[3];
    }
    return out;
}

} // namespace

VmWorkArea::VmWorkArea(QWidget* parent, VmPreviewWindow* pv, const char* name) : QFrame(parent), preview(pv)
{
    setObjectName(QString::fromLatin1(name));
    // With these two attributes Qt erases nothing before a paint, so paintEvent has to cover the
    // whole region it is asked for. It does so by copying from the buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMinimumSize(120, 90);
    setAcceptDrops(true);
    // The first view is as high as the frame; without a window 0.75, height over width, stands in.
    // ty1 gets the same value because topic_y may read it before a draw has set it.
    y1 = pv ? pv->deviceAspect : 0.75;
    ty1 = y1;
    cornerT0 = QPixmap(XpmSeekT0);
    cornerT2 = QPixmap(XpmSeekT2);
}

VmWorkArea::~VmWorkArea()
{
    // The painter works on back_, so it has to be ended while that pixmap still exists.
    if (shared_ && shared_->isActive()) shared_->end();
}

// ---------------------------------------------------------------- the shown image

void VmWorkArea::setCurrentImage(QImage* image, const QRect& rect)
{
    // Pointer and rectangle change under one lock, so drawWorkArea cannot pair a new image with an
    // old rectangle. Only the pointer is kept: the caller has to leave the image alive until
    // another one, or null, is set here.
    QMutexLocker lock(&imageLock_);
    current_ = image;
    imageRect_ = rect;
}

QImage* VmWorkArea::currentImage() const
{
    QMutexLocker lock(&imageLock_);
    return current_;
}

// This takes the lock on its own, so a rectangle read after currentImage() may already belong to
// the next image.
QRect VmWorkArea::imageRect() const
{
    QMutexLocker lock(&imageLock_);
    return imageRect_;
}

// The text is drawn only while there is no image, and setting it does not ask for a paint.
void VmWorkArea::setRenderMessage(const QString& text)
{
    QMutexLocker lock(&imageLock_);
    message_ = text;
}

QString VmWorkArea::renderMessage() const
{
    QMutexLocker lock(&imageLock_);
    return message_;
}

// Puts the current image straight into the buffer and on the screen, without bands or marks. It
// uses the picture rectangle left by the last drawWorkArea, so a changed view or size needs an
// ordinary paint first. Without an image or a buffer it returns false and paints nothing.
bool VmWorkArea::showFrameNow()
{
    {
        // The inner block ends the painter and frees the lock before the repaint below: paintEvent
        // may open its own painter on the buffer and take this lock again in drawWorkArea.
        QMutexLocker lock(&imageLock_);
        if (!current_ || back_.isNull()) return false;
        QPainter p(&back_);
        TwImageArea::myOptimizedStretchBlt(&p, picLeft, picTop, picWidth, picHeight, current_);
        if (preview && (displayFlags & 0x80)) preview->drawFps(&p);
    }
    // A zoomed picture can reach past the widget, so its rectangle is cut to it. The frame rate's
    // corner is added because it may lie outside the picture.
    QRegion r(QRect(picLeft, picTop, picWidth, picHeight) & rect());
    if (preview && (displayFlags & 0x80)) r += QRect(0, 0, 48, 16);
    // The paint copies the buffer without drawing it again, unless it also has to cover what an
    // earlier update asked for (the limit marks leaving when playback starts, say).
    backFresh_ = true;
    freshRegion_ = r;
    repaint(r);
    // repaint runs paintEvent before it returns, so the flag holds for that one paint. Left set,
    // it would let later paints show an outdated buffer.
    backFresh_ = false;
    return true;
}

// ---------------------------------------------------------------- drawing

void VmWorkArea::drawWorkArea(QPainter* p, QImage* image)
{
    const int W = areaRight - areaLeft, H = areaBottom - areaTop;
    if (W <= 0 || H <= 0 || !preview) return;
    const int picW = int(preview->frameWidth), picH = int(preview->frameHeight);
    const double h = preview->deviceAspect * MONITOR_ASPECT_CORRECTION;

    // 1. The view widened to the area's shape.
    tx0 = x0, tx1 = x1, ty0 = y0, ty1 = y1;
    // The direction that shows less view per pixel is widened equally on both sides, which keeps
    // the picture's shape. A view of 1 by 0.75 in an area of 800 by 450: 1/800 is less than
    // 0.75/450, so d is (800 * 0.75 / 450 - 1) / 2 = 0.167 and x runs from -0.167 to 1.167.
    if ((x1 - x0) / W < (y1 - y0) / H) {
        const double d = (W * (y1 - y0) / H - (x1 - x0)) / 2;
        tx0 -= d, tx1 += d;
    } else {
        const double d = ((x1 - x0) * H / W - (y1 - y0)) / 2;
        ty0 -= d, ty1 += d;
    }
    // 2. The picture in area pixels.
    const int px0 = int(-tx0 * W / (tx1 - tx0) + 0.001);
    // The frame spans 0 to 1 in x and 0 to h in y. View y points up, so the top is measured down
    // from ty1. In the example above px0 is 100 and px1 is 700. The 0.001 keeps a quotient a hair
    // below a whole number from losing a pixel.
    const int px1 = int((1 - tx0) * W / (tx1 - tx0) + 0.001);
    const int pyTop = int((ty1 - h) * H / (ty1 - ty0) + 0.001);
    const int pyBottom = int(ty1 * H / (ty1 - ty0) + 0.001);
    const int pw = px1 - px0, ph = pyBottom - pyTop;

    // Held until the picture is copied, so image, rectangle and message belong together and none
    // is replaced halfway. The marks use none of them and are drawn after the unlock.
    QMutexLocker lock(&imageLock_);
    // 3. The rectangle of the image.
    const QRect ir = imageRect_;
    // The image may cover a part of the frame, and its y counts from the frame's lower edge. With
    // 480 lines drawn 450 high, y 0 and height 240 give a picHeight of 225 and a picTop 225 below
    // the frame's top. A frame size of zero leaves the last rectangle in place.
    if (picW > 0 && picH > 0) {
        picLeft = areaLeft + px0 + int(unsigned(pw * ir.x()) / unsigned(picW));
        picWidth = int(unsigned(pw * ir.width()) / unsigned(picW));
        picTop = areaTop + pyTop - ((ir.y() + ir.height() - picH) * ph) / picH;
        picHeight = ir.height() * ph / picH;
    }
    const int right = picLeft + picWidth, bottom = picTop + picHeight;
    // 4. The bands around it.
    const QColor bg = backgroundColour();
    // The upper and lower bands take the full width, so the side bands need only the picture's
    // rows.
    if (picTop > areaTop) p->fillRect(0, 0, W, picTop - areaTop, bg);
    if (bottom < areaBottom) p->fillRect(0, bottom, W, areaBottom - bottom, bg);
    if (picLeft > areaLeft) p->fillRect(0, picTop, picLeft, picHeight, bg);
    if (right < areaRight) p->fillRect(right, picTop, areaRight - right, picHeight, bg);
    // 5. The picture.
    if (!(displayFlags & 1)) {
        p->fillRect(picLeft, picTop, picWidth, picHeight, bg);
    } else {
        // An image passed in goes before the current one; paintEvent passes null. The message
        // appears only when both are missing.
        QImage* img = image ? image : current_;
        if (!img && !message_.isEmpty()) {
            p->fillRect(picLeft, picTop, picWidth, picHeight, bg);
            p->save();
            p->setPen(textColour());
            p->setFont(textFont());
            p->drawText(QRect(areaLeft, areaTop, W, H), Qt::AlignCenter | Qt::TextWordWrap, message_);
            p->restore();
        } else if (img && right >= areaLeft && picLeft < areaRight && bottom >= areaTop && picTop <= areaBottom) {
            if (displayFlags & 0x40) {
                QImage a = alphaView(*img);
                TwImageArea::myOptimizedStretchBlt(p, picLeft, picTop, picWidth, picHeight, &a);
            } else {
                TwImageArea::myOptimizedStretchBlt(p, picLeft, picTop, picWidth, picHeight, img);
            }
        }
    }
    lock.unlock();
    // 6, 7. Marks.
    if (displayFlags & 2) drawFrameMarks(p, h);
    if ((displayFlags & 0x20) && !preview->isPlaying()) drawLimitMarks(p);
}

void VmWorkArea::drawFrameMarks(QPainter* p, double h)
{
    const int W = areaRight - areaLeft, H = areaBottom - areaTop;
    // Reads the widened view, so step 1 of drawWorkArea has to come first. The extra pixel on
    // either side puts the outline just outside the frame instead of over the picture's edge.
    const int xa = int(areaLeft + (0 - tx0) * W / (tx1 - tx0) - 1.0);
    const int xb = int(areaLeft + (1 - tx0) * W / (tx1 - tx0) + 1.0);
    const int ya = int(areaTop + (ty1 - h) * H / (ty1 - ty0) - 1.0);
    const int yb = int(areaTop + ty1 * H / (ty1 - ty0) + 1.0);
    const int fw = xb - xa, fh = yb - ya;
    const QColor c = frameColour();
    p->save();
    p->setBrush(Qt::NoBrush);
    // 1 extends the frame's lower and left edges as dotted lines across the area; 2 draws a centre
    // cross and two inner boxes. Other values leave just the outline below.
    if (preview->safeFrame == 1) {
        p->setPen(QPen(c, 1, Qt::DotLine));
        p->drawLine(areaLeft, yb - 1, areaRight, yb - 1);
        p->drawLine(xa, areaTop, xa, areaBottom);
    } else if (preview->safeFrame == 2) {
        p->setPen(QPen(c, 1, Qt::SolidLine));
        const int cx = (xa + xb) / 2, cy = (ya + yb) / 2;
        p->drawLine(cx - 16, cy, cx + 16, cy);
        p->drawLine(cx, cy - 16, cx, cy + 16);
        auto box = [&](int dx, int dy) {
            const int l = xa + dx, t = ya + dy, r = xb - dx, b = yb - dy;
            p->drawLine(l, t, r, t);
            p->drawLine(r, t, r, b);
            p->drawLine(r, b, l, b);
            p->drawLine(l, b, l, t);
        };
        // Insets of a twentieth and a tenth on each side leave boxes of 90 and 80 percent of the
        // frame. At a width of 600 they are 30 and 60 pixels.
        box(fw / 20, fh / 20);
        p->setPen(QPen(c, 1, Qt::DotLine));
        box(fw / 10, fh / 10);
    }
    p->setPen(QPen(c));
    p->drawRect(xa, ya, fw, fh);
    p->restore();
}

void VmWorkArea::drawLimitMarks(QPainter* p)
{
    // Read once, so all the marks come from one state even if the flags change during the draw.
    // Bits 4 and 8 are the left and right zigzags, 1 and 2 the lower left and right corners.
    const uint32_t f = preview->indicatorFlags.load();
    const int right = areaRight, bottom = areaBottom;
    p->save();
    if (f & 4) {
        // Each pass draws one tooth 32 pixels high and a black twin one pixel to the right, which
        // keeps it visible on light pictures. With bottom at 150 the teeth start at 32, 64 and 96,
        // and the last ends at 128.
        for (int y = 32; y < bottom - 32; y += 32) {
            p->setPen(gridColour());
            p->drawLine(0, y, 16, y + 16);
            p->drawLine(16, y + 16, 0, y + 32);
            p->setPen(QColor(0, 0, 0));
            p->drawLine(1, y, 17, y + 16);
            p->drawLine(17, y + 16, 1, y + 32);
        }
    }
    if (f & 8) {
        for (int y = 32; y < bottom - 32; y += 32) {
            p->setPen(gridColour());
            p->drawLine(right - 1, y, right - 17, y + 16);
            p->drawLine(right - 17, y + 16, right - 1, y + 32);
            p->setPen(QColor(0, 0, 0));
            p->drawLine(right, y, right - 16, y + 16);
            p->drawLine(right - 16, y + 16, right, y + 32);
        }
    }
    if (f & 1) p->drawPixmap(0, bottom - 16, cornerT0);
    if (f & 2) p->drawPixmap(right - 16, bottom - 16, cornerT2);
    p->restore();
}

void VmWorkArea::paintEvent(QPaintEvent* e)
{
    // The buffer can still have the old size here, since resizeEvent leaves it alone while the
    // shared painter is active. The old content is carried over into the new one.
    if (back_.size() != size()) {
        QPixmap grown(size());
        grown.fill(backgroundColour());
        if (!back_.isNull()) {
            QPainter g(&grown);
            g.drawPixmap(0, 0, back_);
        }
        back_ = grown;
    }
    if (!backFresh_ || !(e->region() - freshRegion_).isEmpty()) {
        QMutexLocker lock(&paintLock_);
        QPainter p;
        // A second painter cannot begin on the buffer while the shared one is active. The event
        // then copies nothing, and painterBack repaints once the buffer is free.
        if (!p.begin(&back_)) return;
        drawWorkArea(&p, nullptr);
        p.end();
    }
    QPainter w(this);
    w.drawPixmap(e->rect(), back_, e->rect());
}

void VmWorkArea::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    // The bounds are set before the early return below, because drawing and the mouse mapping need
    // them even when the buffer stays.
    areaLeft = 0, areaRight = width(), areaTop = 0, areaBottom = height();
    QMutexLocker lock(&paintLock_);
    if (shared_ && shared_->isActive()) return; // the shared painter keeps its buffer
    QPixmap grown(size());
    grown.fill(backgroundColour());
    back_ = grown;
}

QPainter* VmWorkArea::painter()
{
    QMutexLocker lock(&paintLock_);
    // The first call opens the shared painter on the buffer, and later calls get the same one
    // until painterBack ends it. Null means that no painter was opened, so no painterBack is due.
    if (paintCount == 0) {
        if (!shared_) shared_ = std::make_unique<QPainter>();
        if (back_.isNull() || !shared_->begin(&back_)) return nullptr;
        paintCount = 1;
    }
    return shared_.get();
}

void VmWorkArea::painterBack()
{
    QMutexLocker lock(&paintLock_);
    --paintCount;
    // A return without a matching painter() is logged and the count goes back to zero, so the next
    // painter() begins afresh.
    if (paintCount < 0) {
        qDebug("incorrect painCounter!");
        paintCount = 0;
    }
    if (paintCount == 0 && shared_ && shared_->isActive()) {
        shared_->end();
        // repaint runs paintEvent at once, which takes this lock and begins its own painter. So
        // the shared painter has to be ended and the lock freed first.
        lock.unlock();
        repaint();
    }
}

// ---------------------------------------------------------------- view

void VmWorkArea::CorrectZoom()
{
    // The edges are put in order first, because the tests below take the differences as positive.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const double picW = std::max(1u, preview ? preview->frameWidth : 1u);
    const double picH = std::max(1u, preview ? preview->frameHeight : 1u);
    // A narrower view is opened to 20 / picW around its centre. For a frame 720 wide that is
    // 0.0278, so a view collapsed at 0.5 becomes 0.486 to 0.514. Without this floor drawWorkArea
    // could divide by an empty view.
    if (x1 - x0 < 20 / picW) {
        const double c = (x0 + x1) / 2;
        x0 = c - 10 / picW, x1 = c + 10 / picW;
    }
    if (y1 - y0 < 20 / picH) {
        const double c = (y0 + y1) / 2;
        y0 = c - 10 / picH, y1 = c + 10 / picH;
    }
}

double VmWorkArea::topic_x(double px) const
{
    // Uses the widened view of the last draw, which is what the screen shows. With x from -0.167
    // to 1.167 on 800 pixels, pixel 100 gives 0, the frame's left edge.
    return tx0 + (px - areaLeft) * (tx1 - tx0) / std::max(1, areaRight - areaLeft);
}

double VmWorkArea::topic_y(double py) const
{
    // Measured from the bottom, since pixels count downwards and view y upwards.
    return ty0 + (areaBottom - py) * (ty1 - ty0) / std::max(1, areaBottom - areaTop);
}

// ---------------------------------------------------------------- menu

QMenu* VmWorkArea::buildPopUpMenu(QWidget* parent)
{
    auto* m = new QMenu(parent);
    // The id goes into the action's data and is what menuChosen switches on, so the two lists have
    // to change together. A negative check makes a plain entry, 0 or 1 a checkable one.
    auto item = [&](int id, const char* text, const QKeySequence& key, int check) {
        QAction* a = m->addAction(tr(text));
        a->setData(id);
        if (!key.isEmpty()) a->setShortcut(key);
        if (check >= 0) {
            a->setCheckable(true);
            a->setChecked(check != 0);
        }
    };
    item(10, "Fi&t image", QKeySequence(Qt::KeypadModifier | Qt::Key_Enter), -1);
    item(11, "Resize to &1:1", QKeySequence(Qt::Key_1), -1);
    item(12, "Resize to 1:&2", QKeySequence(Qt::Key_2), -1);
    item(15, "Zoom &In", QKeySequence(Qt::Key_Plus), -1);
    item(16, "Zoom &Out", QKeySequence(Qt::Key_Minus), -1);
    m->addSeparator();
    item(4, "Safe &frame", QKeySequence(), preview->safeFrame == 2);
    item(5, "&Limit marks", QKeySequence(), (displayFlags & 0x20) != 0);
    item(6, "See &Alpha channel", QKeySequence(), (displayFlags & 0x40) != 0);
    m->addSeparator();
    item(3, "&Export...", QKeySequence(Qt::CTRL | Qt::Key_E), -1);
    item(2, "&Settings...", QKeySequence(), -1);
    return m;
}

void VmWorkArea::doPopUpMenu(QPoint global)
{
    QMenu* m = buildPopUpMenu(this);
    QAction* a = m->exec(global);
    // A menu closed without a choice gives no action and the id -1. The id is read before the menu
    // is deleted, because the menu owns its actions.
    const int id = a ? a->data().toInt() : -1;
    delete m;
    if (id >= 0) menuChosen(id);
}

void VmWorkArea::menuChosen(int id)
{
    switch (id) {
        case 10: preview->setAreaSize(0); break;
        case 11: preview->setAreaSize(1); break;
        case 12: preview->setAreaSize(2); break;
        case 15: preview->zoomIn(); break;
        case 16: preview->zoomOut(); break;
        case 4:
            // The menu switches between 0 and 2. A value of 1 shows as unchecked, and choosing the
            // entry makes it 2.
            preview->safeFrame = preview->safeFrame == 2 ? 0 : 2;
            update();
            break;
        case 5:
            displayFlags ^= 0x20;
            update();
            break;
        case 6:
            displayFlags ^= 0x40;
            update();
            break;
        case 3:
        case 2:
            // The timelines window's export and settings commands, when it has them.
            if (TwStoryDlg* d = TwStoryDlg::one()) {
                const char* slot = id == 3 ? "slotExport" : "editSettingsDlg";
                // indexOfMethod needs the full signature, such as slotExport(), while invokeMethod
                // takes the bare name.
                if (d->metaObject()->indexOfMethod(QByteArray(slot).append("()").constData()) >= 0)
                    QMetaObject::invokeMethod(d, slot);
            }
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- mouse

void VmWorkArea::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        doPopUpMenu(e->globalPosition().toPoint());
        return;
    }
    if (!preview || !preview->rootTrack()) return;
    QMutexLocker<QRecursiveMutex> lock(preview->correctionLock());
    if (e->button() != Qt::LeftButton) return;
    dragging = 1;
    // pressPoint stays as the fixed corner of a region; lastPoint follows the pointer and gives
    // panning its steps.
    pressPoint = lastPoint = e->position().toPoint();
    if (preview->mode == VmPreviewWindow::MODE_PAN) preview->SetMode(VmPreviewWindow::MODE_PANNING);
    else if (preview->mode == VmPreviewWindow::MODE_REGION) preview->SetMode(VmPreviewWindow::MODE_REGION_DRAG);
}

void VmWorkArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!preview || !preview->rootTrack()) return;
    QMutexLocker<QRecursiveMutex> lock(preview->correctionLock());
    const QPoint pos = e->position().toPoint();
    // The point under the pointer is kept in view space, and zoomIn and zoomOut centre on it.
    zoomX = topic_x(pos.x());
    zoomY = topic_y(pos.y());
    if (dragging && preview->mode == VmPreviewWindow::MODE_PANNING) {
        // Both points go through the same mapping, so only its scale counts, even if the moved
        // view has not been drawn yet. 80 pixels to the right at 1.333 over 800 is 0.133;
        // subtracting it moves the view left and the picture right.
        const double dx = topic_x(pos.x()) - topic_x(lastPoint.x());
        const double dy = topic_y(pos.y()) - topic_y(lastPoint.y());
        x0 -= dx, x1 -= dx, y0 -= dy, y1 -= dy;
        update();
    }
    lastPoint = pos;
}

void VmWorkArea::mouseReleaseEvent(QMouseEvent* e)
{
    if (!preview || !preview->rootTrack() || e->button() != Qt::LeftButton) return;
    QMutexLocker<QRecursiveMutex> lock(preview->correctionLock());
    dragging = 0;
    if (preview->mode == VmPreviewWindow::MODE_PANNING) {
        preview->SetMode(VmPreviewWindow::MODE_PAN);
    } else if (preview->mode == VmPreviewWindow::MODE_REGION_DRAG) {
        // The corners may come in either order. A click without a drag gives an empty region,
        // which CorrectZoom opens to its least size. MODE_REGION is set again, so the next drag
        // can choose another region.
        const QPoint r = e->position().toPoint();
        const double ax = topic_x(pressPoint.x()), bx = topic_x(r.x());
        const double ay = topic_y(pressPoint.y()), by = topic_y(r.y());
        x0 = std::min(ax, bx), x1 = std::max(ax, bx);
        y0 = std::min(ay, by), y1 = std::max(ay, by);
        preview->SetMode(VmPreviewWindow::MODE_REGION);
        CorrectZoom();
        update();
    }
}

void VmWorkArea::mouseDoubleClickEvent(QMouseEvent*)
{
    if (preview) preview->setAreaSize(1);
}

// ---------------------------------------------------------------- drops

bool VmWorkArea::acceptsDrag(QDropEvent* e) const
{
    const QMimeData* mime = e->mimeData();
    if (!mime || !(mime->hasFormat(QString::fromLatin1(XoDNDObject::kMime)) || mime->hasText())) return false;
    XoDNDData d;
    if (!XoDNDObject::decode(mime, e->source(), &d)) return false;
    // Without a current timeline window there is nowhere for place() to put the clip, so the drag
    // is refused early.
    return currentTimelineWindow() && offered(d);
}

bool VmWorkArea::offered(const XoDNDData& d)
{
    switch (d.kind) {
        case XO_DND_EFFECT:
        case XO_DND_CLIP:
        case XO_DND_TIMELINE: return true;
        case XO_DND_MEDIA: return d.media && (d.media->flags & 0x1F) != 4; // not a geometry file alone
        default: return false;
    }
}

void VmWorkArea::dragEnterEvent(QDragEnterEvent* e)
{
    if (acceptsDrag(e)) e->acceptProposedAction();
    else e->ignore();
}

void VmWorkArea::dragMoveEvent(QDragMoveEvent* e)
{
    if (acceptsDrag(e)) e->acceptProposedAction();
    else e->ignore();
}

void VmWorkArea::dropEvent(QDropEvent* e)
{
    // The drag events keep nothing of what they decoded, so the data is read again here.
    XoDNDData d;
    if (XoDNDObject::decode(e->mimeData(), e->source(), &d) && place(d))
        e->acceptProposedAction();
    else
        e->ignore();
}

bool VmWorkArea::place(XoDNDData& d)
{
    TwTimelineWindow* tw = currentTimelineWindow();
    if (!tw || (d.kind != XO_DND_MEDIA && d.kind != XO_DND_TIMELINE)) return false;
    tw->PlaceClipOnCursor(&d, false);
    tw->ProjectRefresh();
    // Called after the clip is placed, so it gets the project with the change in it, or null when
    // the window has no timeline.
    XoHoldProject(tw->timeline() ? tw->timeline()->project : nullptr, tr("Clip place"));
    return true;
}

// ---------------------------------------------------------------- the window's view operations

// The preview as a window of its own takes the size; docked in a main window, its dock grows or
// shrinks by the difference (a floating dock resizes, a docked one moves its splitters), since the
// dock's layout would otherwise keep the preview small inside the dock. A main window without a
// central widget hands spare room to some dock, so the nearest dock beside the preview's gives or
// takes the difference.
void VmPreviewWindow::resizeWindow(int w, int h)
{
    auto* dock = isWindow() ? nullptr : qobject_cast<QDockWidget*>(parentWidget());
    if (!dock) {
        resize(w, h);
        return;
    }
    // w and h are meant for this widget. Passing on only the difference keeps the room the dock
    // needs for its own title and borders.
    const int dw = w - width(), dh = h - height();
    auto* main = qobject_cast<QMainWindow*>(dock->parentWidget());
    if (dock->isFloating() || !main) {
        dock->resize(dock->width() + dw, dock->height() + dh);
        return;
    }
    const QRect g = dock->geometry();
    auto neighbour = [&](bool across) -> QDockWidget* {
        QDockWidget* best = nullptr;
        int bestGap = 0;
        // A candidate has to share rows with this dock (across) or columns. Of the two distances
        // the one towards the other dock is the larger, so max picks it: from 0..299 to 304..599
        // it is max(5, -599) = 5.
        for (QDockWidget* d : main->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
            if (d == dock || d->isHidden() || d->isFloating()) continue;
            const QRect o = d->geometry();
            const bool overlaps = across ? (o.top() < g.bottom() && g.top() < o.bottom())
                                         : (o.left() < g.right() && g.left() < o.right());
            if (!overlaps) continue;
            const int gap = across ? std::max(o.left() - g.right(), g.left() - o.right())
                                   : std::max(o.top() - g.bottom(), g.top() - o.bottom());
            if (!best || gap < bestGap) best = d, bestGap = gap;
        }
        return best;
    };
    auto resizeAlong = [&](Qt::Orientation o, int delta) {
        if (delta == 0) return;
        const bool across = o == Qt::Horizontal;
        // The neighbour gives up what this dock gains, or the reverse, but is not asked to go
        // below 1.
        const int mine = (across ? dock->width() : dock->height()) + delta;
        if (QDockWidget* n = neighbour(across))
            main->resizeDocks({dock, n}, {mine, std::max(1, (across ? n->width() : n->height()) - delta)}, o);
        else
            main->resizeDocks({dock}, {mine}, o);
    };
    resizeAlong(Qt::Horizontal, dw);
    resizeAlong(Qt::Vertical, dh);
}

void VmPreviewWindow::setAreaSize(int n)
{
    if (n < 0 || n > 2 || !area_) return;
    const double h = deviceAspect * MONITOR_ASPECT_CORRECTION;
    area_->x0 = 0, area_->x1 = 1, area_->y0 = 0, area_->y1 = h;
    if (n > 0) {
        // dw and dh are what surrounds the area and are kept. A frame of 720 by 480 with
        // pixelAspect 0.9 at n = 2 asks for an area of 360 by 266, from 480 / 1.8. The trim bar's
        // least width can make the window wider.
        const int dw = QWidget::width() - area_->width(), dh = QWidget::height() - area_->height();
        const int w = std::max(dw + int(frameWidth) / n, trim_ ? trim_->minimumSizeHint().width() : 0);
        const int hh = dh + int(frameHeight * MONITOR_ASPECT_CORRECTION / (n * pixelAspect) + 0.001);
        resizeWindow(w, hh);
    }
    area_->update();
}

void VmPreviewWindow::tb_zoombox()
{
    if (!area_) return;
    const double h = deviceAspect * MONITOR_ASPECT_CORRECTION;
    area_->x0 = 0, area_->x1 = 1, area_->y0 = 0, area_->y1 = h;
    if (TwModifierState() & 0x400) {
        area_->y1 = h / pixelAspect;
        const int dw = QWidget::width() - area_->width(), dh = QWidget::height() - area_->height();
        resizeWindow(std::max(dw + int(frameWidth), trim_ ? trim_->minimumSizeHint().width() : 0), dh + int(frameHeight));
    }
    area_->update();
}

void VmPreviewWindow::zoomIn()
{
    VmWorkArea* a = area_;
    // A sixth goes off each side, so two thirds of the view remain around the last pointer
    // position: a width of 0.9 becomes 0.6. CorrectZoom stops repeated zooming at its floor.
    const double w = a->x1 - a->x0, v = a->y1 - a->y0, cx = a->zoomX, cy = a->zoomY;
    a->x0 = cx - w / 2 + w / 6, a->x1 = cx + w / 2 - w / 6;
    a->y0 = cy - v / 2 + v / 6, a->y1 = cy + v / 2 - v / 6;
    a->CorrectZoom();
    a->update();
}

void VmPreviewWindow::zoomOut()
{
    VmWorkArea* a = area_;
    // A sixth is added on each side, four thirds in all. This does not exactly undo zoomIn: 0.9
    // goes to 0.6 and comes back as 0.8.
    const double w = a->x1 - a->x0, v = a->y1 - a->y0, cx = a->zoomX, cy = a->zoomY;
    a->x0 = cx - w / 2 - w / 6, a->x1 = cx + w / 2 + w / 6;
    a->y0 = cy - v / 2 - v / 6, a->y1 = cy + v / 2 + v / 6;
    a->CorrectZoom();
    a->update();
}

void VmPreviewWindow::tb_pan() { SetMode(mode != MODE_PAN ? MODE_PAN : MODE_NONE); }
void VmPreviewWindow::tb_region() { SetMode(mode != MODE_REGION ? MODE_REGION : MODE_NONE); }

void VmPreviewWindow::tb_frame()
{
    area_->displayFlags &= ~2u;
    area_->update();
}

void VmPreviewWindow::lookUpdate()
{
    // Paints before it returns, unlike LookUpdate, which queues the paint so that several requests
    // can merge.
    if (area_) area_->repaint();
}

void VmPreviewWindow::LookUpdate()
{
    if (area_) area_->update();
}

void VmPreviewWindow::SetMode(XoWWMode m)
{
    // Mode and cursor are saved only on entry from outside the four mouse modes. Otherwise going
    // from MODE_PANNING back to MODE_PAN would save a tool's own state. The range test needs these
    // modes to stay adjacent in the enum.
    if ((m == MODE_PAN || m == MODE_REGION) && !(mode >= MODE_PAN && mode <= MODE_REGION_DRAG)) {
        previousMode = mode;
        savedCursor = area_->cursor();
    }
    switch (m) {
        case MODE_PAN:
            if (PanCursor1) area_->setCursor(*PanCursor1);
            break;
        case MODE_PANNING:
            if (PanCursor2) area_->setCursor(*PanCursor2);
            break;
        case MODE_REGION:
        case MODE_REGION_DRAG: area_->setCursor(Qt::CrossCursor); break;
        default: break;
    }
    mode = m;
    Prompt();
}

void VmPreviewWindow::Prompt(const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    // Text longer than 511 bytes is cut off, still with its closing zero.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    message(QString::fromLocal8Bit(text));
}

void VmPreviewWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && area_) area_->doPopUpMenu(e->globalPosition().toPoint());
}

void VmPreviewWindow::wheelEvent(QWheelEvent* e)
{
    e->accept();
    TwTimelineWindow* tw = currentTimelineWindow();
    if (!tw) return;
    // A wheel notch is 120, and fractions are cut, so a smaller turn gives no step. One notch at a
    // timeSnap of 25 moves 0.04, or 0.4 with the modifier below.
    const int steps = int(e->angleDelta().y() / 120.0);
    double step = steps / (tw->timeSnap > 0 ? tw->timeSnap : 25.0);
    if (TwModifierState() & 0x100) step *= 10;
    double t = tw->currentTime() + step;
    if (t < tw->limitFrom) t = tw->limitFrom;
    if (t > tw->limitTo) t = tw->limitTo;
    tw->setCurrentTime(t);
}
