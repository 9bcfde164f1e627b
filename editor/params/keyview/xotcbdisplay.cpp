/*
 * Samples a curve through three preview keys and paints the samples as small squares, so their
 * spacing shows the speed along the curve as well as its shape.
 */
#include "xotcbdisplay.h"

#include <QPainter>
#include <cmath>

XoTCBDisplay::XoTCBDisplay(QWidget* parent, XoKeyPreview* p) : QFrame(parent), preview(p)
{
    setObjectName(QStringLiteral("XoTCBDisplay"));
    QFrame::setSizePolicy(sizePolicy());
}

void XoTCBDisplay::dots(XoKeyPreview* pv, int wpx, int hpx, QPoint* out)
{
    const int w = wpx - 1, h = hpx - 1;
    t_Key* k = pv->key;
    t_Keyfloat kf{};
    kf.first = &k[0];
    kf.quantity = 2;
    const double xs[3] = {4.0, double(w / 2), double(w - 4)};
    const double ys[3] = {double(h - 4), h - 0.75 * h, double(h - 4)};
    for (int i = 0; i < 3; ++i) {
        // Keys at times 0, 16 and 32 let the integer samples 0 to 32 hit all three keys exactly,
        // the middle one at dot 16.
        k[i].time = 16.0 * i;
        k[i].v[0] = xs[i];
        k[i].v[1] = ys[i];
        k[i].quantity = 2;
        k[i].owner = &kf;
        k[i].prev = i > 0 ? &k[i - 1] : nullptr;
        k[i].next = i < 2 ? &k[i + 1] : nullptr;
    }
    for (int i = 0; i <= 32; ++i) {
        double v[3];
        XoKfValue(&kf, double(i), v);
        out[i] = QPoint(int(std::trunc(v[0] + 0.5)), int(std::trunc(v[1] + 0.5)));
    }
    // kf lives on this stack frame, so the owner pointers must not outlast the call.
    for (int i = 0; i < 3; ++i) k[i].owner = nullptr;
}

void XoTCBDisplay::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    if (!preview) return;
    QPoint pts[33];
    dots(preview, width(), height(), pts);
    QPainter p(this);
    for (const QPoint& d : pts) p.fillRect(d.x() - 1, d.y() - 1, 3, 3, QColor(128, 0, 0));
}
