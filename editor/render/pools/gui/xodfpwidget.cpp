/*
 * Paints a strip that maps the pool's visible time range onto the widget's width, green where
 * frames are stored and grey elsewhere. Painting reads the frame table under the pool's mutex,
 * while redrawFrame invalidates one frame's column using the same rounding. customEvent turns an
 * error event posted to the widget into the pool's framePoolError signal.
 */
#include "xodfpwidget.h"

#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

#include "xodiskframepool.h"

XoDFPWidget::XoDFPWidget(XoDiskFramePool* pool, QWidget* parent) : QWidget(parent), pool(pool)
{
    setObjectName("XoDFPWidget");
    // Qt no longer clears the background, so paintEvent must cover every pixel itself, which its
    // first grey fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

XoDFPWidget* XoDFPWidget::create(XoDiskFramePool* pool, QWidget* parent)
{
    auto* w = new XoDFPWidget(pool, parent);
    pool->widget = w;
    w->show();
    return w;
}

void XoDFPWidget::install()
{
    XoDiskFramePool::widgetFactory = [](XoDiskFramePool* pool, QWidget* parent) -> QWidget* {
        return create(pool, parent);
    };
}

void XoDFPWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int W = width(), H = height();
    painter.fillRect(rect(), QColor(128, 128, 128));
    QRegion region;
    {
        QMutexLocker lock(&pool->mutex);
        double vF = pool->visibleFrom * pool->fps, vT = pool->visibleTo * pool->fps;
        int a = std::max(0, int(vF + 0.5));
        int b = std::min(int(vT + 0.5), int(pool->frameTable.size()));
        // Leaves the strip grey and keeps the divisions by vT - vF below from dividing by zero.
        if (a >= b || vT == vF) return;
        // Each pass joins one run of stored frames [i, e) into one rectangle: with 250 frames on
        // 250 pixels, frames 0 to 24 give x0 = 0, x1 = 25.
        for (int i = a; i < b;) {
            if (pool->frameTable[size_t(i)].size <= 0) {
                i++;
                continue;
            }
            int e = i;
            while (e < b && pool->frameTable[size_t(e)].size > 0) e++;
            int x0 = int((i - vF) * W / (vT - vF) + 0.5);
            int x1 = int(W * (e - vF) / (vT - vF) + 0.5);
            region += QRect(x0, 0, x1 - x0, H);
            i = e;
        }
    }
    painter.setClipRegion(region);
    painter.fillRect(rect(), QColor(160, 200, 160));
}

void XoDFPWidget::redrawFrame(int f)
{
    double vF, vT;
    {
        QMutexLocker lock(&pool->mutex);
        vF = pool->visibleFrom * pool->fps;
        vT = pool->visibleTo * pool->fps;
    }
    int fa = int(vF + 0.5), fb = int(vT + 0.5);
    if (fa == fb || f < fa || f >= fb) return;
    const int W = width();
    int x0 = int((f - vF) * W / (vT - vF) + 0.5);
    int x1 = int(W * (f + 1 - vF) / (vT - vF) + 0.5);
    update(QRect(x0, 0, x1 - x0, height()));
}

void XoDFPWidget::customEvent(QEvent* event)
{
    if (auto* e = dynamic_cast<XoFramePoolErrorEvent*>(event)) emit pool->framePoolError(e->code);
}
