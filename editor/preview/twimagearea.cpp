#include "twimagearea.h"

#include <QImage>
#include <QPainter>

void TwImageArea::myOptimizedStretchBlt(QPainter* p, int x, int y, int w, int h, QImage* img)
{
    if (!p || !img || img->isNull() || w <= 0 || h <= 0) return;
    p->save();
    QImage scaled = (img->width() == w && img->height() == h)
                        ? *img
                        : img->scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage flipped = scaled.mirrored(false, true);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QPoint(x, y), flipped);
    p->restore();
}
