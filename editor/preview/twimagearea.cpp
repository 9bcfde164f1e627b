/*
 * Paints the current picture, or a centred yellow message on black, under a lock shared with
 * whoever changes the image. A message wins over an image, and with neither the area is plain
 * black. The blit is static and takes no lock itself, so its caller must keep the image alive.
 */
#include "twimagearea.h"

#include <QImage>
#include <QMutexLocker>
#include <QPainter>

TwImageArea::TwImageArea(QWidget* parent) : QFrame(parent), lock_(std::make_unique<QRecursiveMutex>())
{
    setObjectName(QStringLiteral("TwImageArea"));
    // Every pixel is painted on each paint event: no erase before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    if (parent) setFocusProxy(parent);
}

TwImageArea::~TwImageArea() = default;

void TwImageArea::paintEvent(QPaintEvent*)
{
    QMutexLocker lock(lock_.get());
    QPainter p(this);
    if (!image || image->isNull() || !message.isEmpty()) {
        p.fillRect(rect(), Qt::black);
        p.setPen(QColor(240, 240, 0));
        p.drawText(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)), Qt::AlignCenter | Qt::TextWordWrap,
                   message);
        return;
    }
    myOptimizedStretchBlt(&p, 0, 0, width(), height(), image);
}

void TwImageArea::myOptimizedStretchBlt(QPainter* p, int x, int y, int w, int h, QImage* img)
{
    if (!p || !img || img->isNull() || w <= 0 || h <= 0) return;
    p->save();
    p->resetTransform();
    p->setClipping(false);
    // Scaling uses the fast transformation, which does no smoothing. An image that already has the
    // target size skips it and is just flipped.
    const QImage flipped = (img->width() == w && img->height() == h)
                               ? img->mirrored(false, true)
                               : img->scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation).mirrored(false, true);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QPoint(x, y), flipped);
    p->restore();
}
