/*
 * Maps times to columns linearly over the widget's width and turns mouse drags into segment
 * changes. A press picks dragMode through XoTimeSegHit, moves act on that mode, and the release
 * clears it and emits SegmentChanged if the segment differs from the one at the press. The end
 * handles change segFrom or segTo directly, whereas a whole-segment drag only emits a proposal
 * that takes effect when the owner calls SetSegment.
 */
#include "xotimesegwindow.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "xopointer.h"
#include "xopreflook.h"
#include "xorangebar.h"
#include "xotimepic.h"

namespace {
constexpr double kEps = 1e-5;
constexpr double kTimeMax = 356400.0;
} // namespace

// Handles exist only when the segment is wider than both together. With 100 to 120, columns up to
// 105 give 1, 106 to 114 give 3, and 115 onwards give 2. With 100 to 110, columns 101 to 109 give
// 3, so a narrow segment can still be moved.
int XoTimeSegHit(int xs, int xe, int x)
{
    const int hw = XoTimeSegWindow::HandleWidth;
    if (xe - xs > 2 * hw) {
        if (x < xs + hw) return 1;
        if (x > xe - hw) return 2;
        return 3;
    }
    if (x <= xs) return 1;
    if (x < xe) return 3;
    return 2;
}

XoTimeSegWindow::XoTimeSegWindow(QWidget* parent, double limitStart, double limitEnd)
    : QFrame(parent), limitFrom(limitStart), limitTo(limitEnd), segFrom(limitStart), segTo(limitStart + 1.0)
{
    setObjectName(QStringLiteral("XoTimeSegWindow"));
    setFixedHeight(barHeight());
}

int XoTimeSegWindow::barHeight() { return QFontMetrics(XoPrefFont(XO_PF_HEADER_TEXT)).height() / 2; }

XoTimeSegWindow::~XoTimeSegWindow() { delete info_.data(); }

int XoTimeSegWindow::timeX(double t) const
{
    return static_cast<int>((t - limitFrom) * width() / (limitTo - limitFrom));
}

double XoTimeSegWindow::xTime(int x) const { return limitFrom + x * (limitTo - limitFrom) / width(); }

QString XoTimeSegWindow::infoText() const { return info_ ? info_->text() : QString(); }

bool XoTimeSegWindow::differs(double a, double b) const
{
    return std::fabs(a - segFrom) > kEps || std::fabs(b - segTo) > kEps;
}

void XoTimeSegWindow::SetLimits(double start, double end)
{
    const QPoint c = XoPointerPos(this);
    // Taken with the old limits, before they are replaced. At width 500, column 250 of 0 to 100
    // holds 50; with new limits 0 to 200 the pointer is warped to column 125, so the drag goes on
    // at the same time.
    const double held = xTime(c.x());
    limitFrom = start;
    limitTo = end;
    if (dragMode > 0) {
        XoPointerWarp(this, QPoint(static_cast<int>((held - start) * width() / (end - start)), c.y()));
    }
    update();
}

void XoTimeSegWindow::SetSegment(double start, double end)
{
    if (dragMode == 3 && differs(start, end)) {
        const int x = XoPointerPos(this).x();
        // mouseMoveEvent adds the distance from grabTime to the current segment, so the grab point
        // must follow an accepted move, or the next event would add that distance again.
        grabTime = xTime(x);
        ShowInfoFT(x, start, end);
    }
    segFrom = start;
    segTo = end;
    update();
}

void XoTimeSegWindow::GetSegment(double* start, double* end) const
{
    if (start) *start = segFrom;
    if (end) *end = segTo;
}

void XoTimeSegWindow::drawTimeSeg(QPainter* p)
{
    const QBrush back(XoPrefColor(XO_PC_SCALE_TEXT));
    const QBrush seg(QColor(240, 200, 0));
    p->setPen(QPen(XoPrefColor(XO_PC_SCALE_LINE), 1));
    p->setBrush(Qt::NoBrush);
    const int W = width(), H = height();
    const int xs = timeX(segFrom), xe = timeX(segTo);
    if (xs > 0) p->fillRect(0, 0, xs, H, back);
    p->fillRect(xs, 0, xe - xs, H, seg);
    if (xe < W) p->fillRect(xe, 0, W - xe, H, back);
    if (xe - xs > 2 * HandleWidth) {
        // An outline HandleWidth pixels wide and H high (a pen of one pixel draws w + 1 by h + 1).
        p->drawRect(xs, 0, HandleWidth - 1, H - 1);
        p->drawRect(xe - HandleWidth, 0, HandleWidth - 1, H - 1);
    }
}

void XoTimeSegWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawTimeSeg(&p);
}

void XoTimeSegWindow::ShowInfoFT(int x, double start, double end)
{
    const QString text =
        "[" + XoTimeToString(start) + ", " + XoTimeToString(end) + "[ = " + XoTimeToString(end - start);
    if (!info_) info_ = new PopupInfo(window());
    if (!info_) return;
    info_->SetString(text);
    const QPoint at = mapToGlobal(QPoint(x, 2));
    info_->SetPos(at.x(), at.y());
    info_->show();
}

void XoTimeSegWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // Saved before a handle jumps to the pointer, so that the release also reports a press that
    // changed the segment without any move.
    pressFrom = segFrom;
    pressTo = segTo;
    const int x = e->position().toPoint().x();
    dragMode = XoTimeSegHit(timeX(segFrom), timeX(segTo), x);
    if (dragMode == 3) {
        grabTime = xTime(x);
    } else {
        double a = dragMode == 1 ? xTime(x) : segFrom;
        double b = dragMode == 2 ? xTime(x) : segTo;
        XoTimeSegAlign(&a, &b, snapRate);
        if (differs(a, b)) {
            segFrom = a;
            segTo = b;
            update();
        }
    }
    ShowInfoFT(x, segFrom, segTo);
}

void XoTimeSegWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (dragMode == 0) return;
    const int x = e->position().toPoint().x();
    unsigned flags = (e->modifiers() & Qt::ControlModifier) ? 4 : 0;
    const double T = xTime(x);
    if (dragMode == 1 || dragMode == 2) {
        double a = dragMode == 1 ? std::min(T, segTo) : segFrom;
        double b = dragMode == 2 ? std::max(T, segFrom) : segTo;
        XoTimeSegAlign(&a, &b, snapRate);
        if (!differs(a, b)) return;
        segFrom = a;
        segTo = b;
        update();
        emit TimeDragging(dragMode == 1 ? a : b);
        emit SegmentChanging(a, b, flags + dragMode);
        ShowInfoFT(x, segFrom, segTo);
        return;
    }
    const double r = snapRate;
    // Length in whole snap steps; kEps stops a value just under a step from losing it. At rate 25,
    // a length of 1.999999 gives trunc(50.0002) / 25 = 2.
    const double L = std::trunc((segTo - segFrom + kEps) * r) / r;
    const double d = std::trunc((T - grabTime + kEps) * r) / r;
    double a = segFrom + d, b = segTo + d;
    // Both clamps keep the length L: with L = 2, a start of -0.5 becomes the segment 0 to 2.
    if (a < 0) {
        a = 0;
        b = L;
    } else if (b > kTimeMax) {
        a = kTimeMax - L;
        b = kTimeMax;
    }
    XoTimeSegAlign(&a, &b, snapRate);
    if (differs(a, b)) emit SegmentChanging(a, b, flags + 3);
}

void XoTimeSegWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // Cleared before the signal, so a SetSegment call from a directly connected slot is not taken
    // for a step of the drag.
    dragMode = 0;
    if (std::fabs(segFrom - pressFrom) > kEps || std::fabs(segTo - pressTo) > kEps) emit SegmentChanged(segFrom, segTo);
    delete info_.data();
}

void XoTimeSegWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    const double t = xTime(e->position().toPoint().x());
    if (t > segFrom && t < segTo) emit DoubleClickInSeg();
}
