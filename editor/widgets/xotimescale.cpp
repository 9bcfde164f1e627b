/*
 * Lays out and paints a time ruler, and turns mouse positions on it into snapped times. The layout
 * code takes plain numbers and returns ticks and labels, with a label step wide enough for the
 * text; the widget packs its state into those numbers and paints the result. Mouse events only
 * emit times: the current time changes when SetTime is called. A new segment set during a drag
 * moves the pointer so that it stays on the same time.
 */
#include "xotimescale.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "twtlmarks.h"
#include "xopointer.h"

namespace {

// Added before a truncation so that a value such as 2.9999999, left by a division, counts as 3.
constexpr double kGuard = 1e-5;

// trunc toward zero into an int, held within the int range.
int tr32(double v)
{
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return int(v);
}

struct Mapper {
    const XoScaleParams& p;
    int x(double t) const { return tr32(p.width * (t - p.segFrom) / (p.segTo - p.segFrom)); }
};

QString smpteLabel(double tt, double timebase, bool frames)
{
    // Hours wrap at 100. At 25 frames per second 3661.5 reads 01:01:01:12, since half a second is
    // 12.5 frames and is cut to 12.
    const int h = tr32(std::fmod(tt / 3600, 100) + kGuard);
    const int m = tr32(std::fmod(tt / 60, 60) + kGuard);
    const int s = tr32(std::fmod(tt, 60) + kGuard);
    const int f = frames ? tr32(std::fmod(tt, 1) * timebase + kGuard) : 0;
    return QString::asprintf("%.2d:%.2d:%.2d:%.2d", h, m, s, f);
}

void smpteScale(const XoScaleParams& p, XoScaleLayout& out)
{
    const Mapper map{p};
    const int W = p.width, H = p.height;
    const double span = p.segTo - p.segFrom;
    // Pixels per frame; need is eleven label characters plus one of space. For 1000 pixels, 10
    // seconds, 25 frames per second and 7-pixel digits, ppf is 4 and need is 84: five frames take
    // only 20, one second takes 100, so S becomes 1.
    const double ppf = W / (span * p.timebase);
    const double need = 12.0 * p.cw;
    double S;
    bool frameSteps = true;
    if (ppf > need) {
        S = 1 / p.timebase;
    } else if (5 * ppf > need) {
        S = 5 / p.timebase;
    } else {
        frameSteps = false;
        static const double steps[] = {1,   2,   3,    5,    10,   20,   30,    60,    120,   180,
                                       300, 600, 1200, 1800, 3600, 7200, 18000, 36000, 72000, 180000};
        S = 0;
        for (double s : steps)
            if (s * p.timebase * ppf >= need) {
                S = s;
                break;
            }
        if (S == 0) // even 50 hours are narrower than a label: whole seconds that fit
            S = std::ceil(need / (p.timebase * ppf));
    }
    const double off = p.timeoffset;
    // Starts at least a step early, so that a label beginning left of the edge still shows its
    // tail.
    double t = frameSteps ? std::trunc(p.segFrom + off - S + kGuard) - off
                          : std::trunc((p.segFrom + off - S) / S + kGuard) * S - off;
    if (t < 0) t = 0;
    auto label = [&](double u, int tickTop) {
        const int x = map.x(u);
        out.labels.push_back({u, x, QPoint(x + 2, H - 4), smpteLabel(u + off, p.timebase, frameSteps)});
        out.ticks.push_back({x, tickTop, x, H});
    };
    // A ruler thousands of labels wide is not drawn label by label.
    const double maxSteps = 4.0 * W + 16;
    // The inner loops count on the same guard, so the total work is bounded by the width: about
    // 2016 steps for 500 pixels.
    int guard = 0;
    while (t < p.segTo && guard++ < maxSteps) {
        if (frameSteps) {
            const double u0 = std::trunc(t / S + kGuard) * S - off;
            for (double u = u0; u < t + 1 && u < p.segTo && guard < maxSteps; u += 1 / p.timebase, ++guard) {
                const int x = map.x(u);
                out.ticks.push_back({x, H - 2, x, H});
            }
            for (double u = u0; u + S <= t + 1 + kGuard && u < p.segTo && guard < maxSteps; u += S, ++guard) {
                const bool whole = tr32(std::fmod(u + off, 1) * p.timebase + kGuard) == 0;
                label(u, whole ? H - 4 : H - 3);
            }
            t += 1;
        } else {
            const int x = map.x(t);
            out.labels.push_back({t, x, QPoint(x + 2, H - 4), smpteLabel(t + off, p.timebase, false)});
            out.ticks.push_back({x, H, x, H - 3});
            t += S;
        }
    }
    out.outline = true;
}

int digitsOf(double v)
{
    int n = 1;
    // Counts the digits up to 9999999; larger numbers are given room for 10.
    for (double lim = 10; n <= 7; lim *= 10, ++n)
        if (v < lim) return n;
    return 10;
}

void frameScale(const XoScaleParams& p, XoScaleLayout& out)
{
    const Mapper map{p};
    const int W = p.width, H = p.height;
    out.outline = true;
    const double span = p.segTo - p.segFrom;
    const int n = digitsOf(std::trunc(p.segTo * p.timebase));
    const double need = (n + 1) * p.cw;
    const double ppf = W / (span * p.timebase);
    const double pps = W / span;
    const double maxSteps = 4.0 * W + 16;

    if (5 * ppf > 4) {
        // Ticks stand on single frames only when each frame also has room for a label; otherwise
        // they are five frames apart, and they vanish when that distance is 4 pixels or less.
        const double step = ppf >= need ? 1 / p.timebase : 5 / p.timebase;
        int guard = 0;
        for (double u = std::trunc(p.segFrom / step + kGuard) * step; u < p.segTo && guard++ < maxSteps; u += step) {
            const int x = map.x(u);
            out.ticks.push_back({x, H - 2, x, H});
        }
    }
    double step2 = 3600;
    for (double s : {1.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0})
        if (tr32(pps * s + kGuard) >= 5) {
            step2 = s;
            break;
        }
    int guard = 0;
    for (double u = std::trunc(p.segFrom / step2 + kGuard) * step2; u < p.segTo && guard++ < maxSteps; u += step2) {
        const int x = map.x(u);
        out.ticks.push_back({x, H - 4, x, H});
    }

    double L;
    if (ppf >= need) {
        L = 1 / p.timebase;
    } else if (5 * ppf > need) {
        L = 5 / p.timebase;
    } else if (p.timebase * ppf >= need) {
        L = 1;
    } else {
        // Seconds that one label needs. The first table step above it wins, so 12 gives 30; from
        // 7200 on, the next whole second stays.
        const double r = need / (p.timebase * ppf);
        L = std::trunc(r) + 1;
        for (double s : {5.0, 10.0, 30.0, 60.0, 300.0, 600.0, 1800.0, 3600.0, 7200.0})
            if (s > r) {
                L = s;
                break;
            }
    }
    guard = 0;
    for (double u = std::trunc(p.segFrom / L + 0.0001) * L; u < p.segTo && guard++ < maxSteps; u += L) {
        const int x = map.x(u);
        out.labels.push_back({u, x, QPoint(x, H - 4), QString::asprintf("%.0f", std::trunc(p.timebase * u + kGuard))});
    }
}

QString secondsLabel(double u)
{
    const long long whole = (long long)std::trunc(u + 0.01);
    // Examples: 12.5 gives 12.50, 60 gives 60, 90 gives 1:30 and 90.5 gives 1:30.50.
    if (u - std::trunc(u + 0.0001) >= 1e-6) {
        if (u <= 60) return QString::asprintf("%.2f", u);
        return QString::asprintf("%lld:%.2lld.%.2d", whole / 60, whole % 60, tr32((u - std::trunc(u + 1e-6)) * 100));
    }
    if (whole <= 60) return QString::asprintf("%lld", whole);
    return QString::asprintf("%lld:%.2lld", whole / 60, whole % 60);
}

void secondsScale(const XoScaleParams& p, XoScaleLayout& out)
{
    const Mapper map{p};
    const int W = p.width, H = p.height;
    out.outline = true;
    const int nch = p.segTo < 60 ? 5 : p.segTo < 3600 ? 8 : 14;
    // Seconds taken up by one label: 7-pixel digits, 5 characters and 50 seconds over 700 pixels
    // give 2.5, so S is 5. From 10 up S is a whole number, 12.3 giving 13.
    const double spl = double(p.cw) * nch * (p.segTo - p.segFrom) / W;
    double S = std::trunc(spl + 1.01);
    for (double s : {0.02, 0.1, 0.5, 1.0, 2.0, 5.0, 10.0})
        if (s > spl) {
            S = s;
            break;
        }
    const double maxSteps = 4.0 * W + 16;
    int guard = 0;
    for (double t = std::trunc(p.segFrom); t <= p.segTo && guard++ < maxSteps; t += S) {
        // t starts on a whole second, which need not be a multiple of S; with S = 5, t = 12 puts
        // the label at 10.
        const double u = S * std::trunc(t / S + 0.01);
        const int x = map.x(u);
        out.labels.push_back({u, x, QPoint(x + 2, H - 4), secondsLabel(u)});
        out.ticks.push_back({x, H, x, H + 1 - p.fh / 2});
    }
}

} // namespace

XoScaleLayout XoTimeScaleLayout(const XoScaleParams& p)
{
    XoScaleLayout out;
    // The negated comparisons also reject NaN; the divisions by span and timebase in the three
    // scales rely on this check.
    if (p.width <= 0 || !(p.segTo - p.segFrom > 0) || !(p.timebase > 0)) return out;
    switch (p.style) {
        case XO_TIME_SMPTE:
            smpteScale(p, out);
            break;
        case XO_TIME_FRAMES:
            frameScale(p, out);
            break;
        case XO_TIME_SECONDS:
            secondsScale(p, out);
            break;
        default:
            break;
    }
    return out;
}

// ------------------------------------------------------------------ XoTimeScale

XoTimeScale::XoTimeScale(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("XoTimeScaleQFrame"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setFixedHeight(fontMetrics().height() + 6);
}

XoScaleParams XoTimeScale::params() const
{
    XoScaleParams p;
    p.width = width();
    p.height = height();
    p.segFrom = segFrom;
    p.segTo = segTo;
    p.timebase = timebase;
    p.timeoffset = timeoffset;
    p.style = timestyle;
    p.cw = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    p.fh = fontMetrics().height();
    return p;
}

int XoTimeScale::timeX(double t) const { return tr32(width() * (t - segFrom) / (segTo - segFrom)); }

// Rounds to the nearest pixel where timeX cuts off: 10.7 becomes 11 here and 10 there.
int XoTimeScale::cellX(double t) const { return tr32(width() * (t - segFrom) / (segTo - segFrom) + 0.4999); }

double XoTimeScale::snappedTime(int x) const
{
    const double t = segFrom + x * (segTo - segFrom) / width();
    // timesnap is the number of cells per second: at 25, time 12.37 becomes 309 / 25 = 12.36. x is
    // not limited to the widget.
    return std::trunc(t * timesnap + kGuard) / timesnap;
}

QRect XoTimeScale::timeCell(double t) const
{
    const int x1 = cellX(t);
    // One pixel is left free before the next cell, and the width does not drop below 1: cells at
    // 10 and 14 give a width of 3.
    int x2 = cellX(t + 1 / timesnap + kGuard) - 1;
    if (x2 < x1 + 1) x2 = x1 + 1;
    return QRect(x1, 0, x2 - x1, height());
}

void XoTimeScale::SetSegment(double from, double to)
{
    const QPoint mouse = XoPointerPos(this);
    // The time under the pointer must be taken from the old segment, before the two fields change.
    const double held = segFrom + mouse.x() * (segTo - segFrom) / width();
    segFrom = from;
    segTo = to;
    if (dragging) XoPointerWarp(this, QPoint(timeX(held), mouse.y()));
    if (isVisible())
        repaint();
    else
        update();
}

void XoTimeScale::SetTime(double t)
{
    if (std::fabs(t - curTime) <= kGuard) return;
    // Only the old and new cells are repainted, so the old one has to be marked before curTime
    // changes.
    update(timeCell(curTime));
    curTime = t;
    update(timeCell(curTime));
}

void XoTimeScale::SetTimeSettings(double tb, double snap, double offset)
{
    if (std::fabs(tb - timebase) <= kGuard && std::fabs(snap - timesnap) <= kGuard &&
        std::fabs(offset - timeoffset) <= kGuard)
        return;
    timebase = tb;
    timesnap = snap;
    timeoffset = offset;
    update();
}

void XoTimeScale::SetTimestyle(XoTimeStyle s)
{
    timestyle = s;
    update();
}

void XoTimeScale::drawLayout(QPainter* p, const XoScaleLayout& l)
{
    p->setPen(QPen(Qt::black, 1));
    // The frame goes under the labels except in SMPTE style, where it is drawn last; the widget's
    // own timestyle decides, not the layout.
    if (l.outline && timestyle != XO_TIME_SMPTE) p->drawRect(0, 0, width() - 1, height() - 1);
    for (const XoScaleLine& t : l.ticks) p->drawLine(t.x1, t.y1, t.x2, t.y2);
    for (const XoScaleLabel& s : l.labels) p->drawText(s.at, s.text);
    if (l.outline && timestyle == XO_TIME_SMPTE) p->drawRect(0, 0, width() - 1, height() - 1);
}

void XoTimeScale::drawSmpteScale(QPainter* p, int)
{
    XoScaleParams prm = params();
    prm.style = XO_TIME_SMPTE;
    drawLayout(p, XoTimeScaleLayout(prm));
}

void XoTimeScale::drawFrameScale(QPainter* p, int)
{
    XoScaleParams prm = params();
    prm.style = XO_TIME_FRAMES;
    drawLayout(p, XoTimeScaleLayout(prm));
}

void XoTimeScale::drawTimeScale(QPainter* p, int)
{
    XoScaleParams prm = params();
    prm.style = XO_TIME_SECONDS;
    drawLayout(p, XoTimeScaleLayout(prm));
}

void XoTimeScale::drawScale(QPainter* p, int draw)
{
    const int H = height();
    if (marks) {
        int last = 0;
        for (TwtlMark* m = marks->first; m; m = m->next) {
            const int x = cellX(m->time);
            // The walk expects marks in time order: one that lands on a painted column or left of
            // 0 is skipped, so crowded marks cost one line per pixel.
            if (x >= last) {
                p->fillRect(x, 0, 1, H, QColor(100, 0, 200));
                last = x + 1;
            }
        }
    }
    p->fillRect(timeCell(curTime), QColor(0, 200, 0));
    switch (timestyle) {
        case XO_TIME_SMPTE:
            drawSmpteScale(p, draw);
            break;
        case XO_TIME_FRAMES:
            drawFrameScale(p, draw);
            break;
        case XO_TIME_SECONDS:
            drawTimeScale(p, draw);
            break;
        default:
            break;
    }
}

void XoTimeScale::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(e->rect(), palette().window());
    drawScale(&p, 1);
}

void XoTimeScale::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) setFixedHeight(fontMetrics().height() + 6);
    QFrame::changeEvent(e);
}

void XoTimeScale::mousePressEvent(QMouseEvent* e)
{
    const int x = e->position().toPoint().x();
    if (e->button() == Qt::LeftButton) {
        // Set before the emit, so a SetSegment called from a directly connected slot already
        // counts as part of the drag.
        dragging = 1;
        emit TimeChanged(snappedTime(x));
    } else if (e->button() == Qt::RightButton) {
        emit rightClick(snappedTime(x));
    }
}

void XoTimeScale::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) dragging = 0;
}

void XoTimeScale::mouseMoveEvent(QMouseEvent* e)
{
    // Emitted on each move of a drag, even while the snapped time stays the same.
    if (dragging) emit TimeChanged(snappedTime(e->position().toPoint().x()));
}
