/*
 * Computes and paints a vertical ladder of values and turns mouse drags into requests for a new
 * value window. The free functions work without a painter: a steps function picks tick and label
 * spacing, a marks function turns that into pixel rows, and the display methods just draw the
 * result. The RGB display also reads the hit key, items and time of the panel's curve area. The
 * mouse handlers leave low and high alone and emit SegmentChange, so the scale shows a dragged
 * window once Set is called with it.
 */
#include "polyvscale.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "polycurves.h"
#include "polydia.h"
#include "xokeyfloat.h"
#include "xotimepic.h"

namespace {

// Upper bound on the marks of one loop. Without it, a step too small to change a large double
// would never reach the end of the window.
constexpr int kLoopGuard = 10000;

// The number of pixels of a ladder's fallback step: a window under 9 pixels (or under the label
// spacing) has no whole count of steps, so one step covers all of it.
double fallback(double s, int H, int spacing)
{
    // Integer division, so n is the number of whole spacings that fit. With s = 30000, H = 40 and
    // spacing 16, n is 2 and the step 15001; the added 1 makes the step slightly wider than the
    // spacing asks for.
    const int n = spacing > 0 ? H / spacing : 0;
    return n > 0 ? s / n + 1 : s;
}

int channel(double v)
{
    // Clamped while still a double, because converting a double outside the int range is
    // undefined. 0.5 gives 127, values of 1 and above give 255.
    const double x = std::trunc(v * 255);
    return int(std::clamp(x, 0.0, 255.0));
}

} // namespace

// Takes the first step in each list that is wide enough in pixels: over 5 for ticks, over 4/3 of a
// line for labels. For a window 0 to 1 with H = 200 and lineHeight = 12, s is 100; a tick of 1
// covers 2 pixels and 5 covers 10, so tick is 5. The label spacing is 16, which 10 (20 pixels) is
// first to pass, so labels stand 0.10 apart.
PolyScaleSteps PolyNumberSteps(double low, double high, int H, int lineHeight)
{
    PolyScaleSteps r;
    const double span = high - low;
    // The margin over 1 lets a window of 0 to 1 count hundredths even when its span carries a
    // rounding error.
    r.factor = span < 1.00001 ? 100 : 1;
    const double s = span * r.factor;
    r.decimals = span < 10;
    // Written as a negation so that a NaN span leaves here too. The tick stays 0, which the marks
    // functions take as nothing to draw.
    if (!(s > 0) || H <= 0) return r;
    static const double ticks[] = {1, 5, 10, 25, 50, 100};
    static const double labels[] = {1, 5, 10, 25, 50, 100, 1000, 10000};
    r.tick = 0;
    for (double t : ticks)
        if (H * t / s > 5) {
            r.tick = t;
            break;
        }
    // Reached when even 100 units cover 5 pixels or less. With s = 5000 and H = 100 there is room
    // for 20 ticks and the step is 251, just over 5 pixels. Under 5 pixels of height, H / 5 is 0
    // and one step spans the window.
    if (r.tick == 0) r.tick = H / 5 > 0 ? std::trunc(s / (H / 5) + 1) : s;
    const int spacing = (4 * lineHeight) / 3;
    for (double l : labels)
        if (H * l / s > spacing) {
            r.label = l;
            break;
        }
    if (r.label == 0) r.label = fallback(s, H, spacing);
    return r;
}

// Values are whole turns, so a span of 1 is 360 degrees. With H = 200 and lineHeight = 12 that
// span gives ticks of 10 degrees (5.6 pixels) and labels of 30 degrees (16.7 pixels against a
// spacing of 16). Labels go from 1 straight to 10 degrees; 5 is tried for ticks alone.
PolyScaleSteps PolyAngleSteps(double low, double high, int H, int lineHeight)
{
    PolyScaleSteps r;
    const double spanDeg = (high - low) * 360;
    if (!(spanDeg > 0) || H <= 0) return r;
    static const double big[] = {10, 30, 90, 180, 360};
    if (H / spanDeg > 5)
        r.tick = 1;
    else if (5 * H / spanDeg > 5)
        r.tick = 5;
    else
        for (double t : big)
            if (t * H / spanDeg > 5) {
                r.tick = t;
                break;
            }
    if (r.tick == 0) r.tick = fallback(spanDeg, H, 5);
    const int spacing = (4 * lineHeight) / 3;
    if (H / spanDeg > spacing)
        r.label = 1;
    else
        for (double l : big)
            if (l * H / spanDeg > spacing) {
                r.label = l;
                break;
            }
    if (r.label == 0) r.label = fallback(spanDeg, H, spacing);
    return r;
}

QString PolyNumberLabel(double label, const PolyScaleSteps& s)
{
    const double v = label / s.factor;
    if (s.decimals) return QString::asprintf("%1.2f", v);
    // The small addition lifts a whole number that rounding left just below itself, so 2.9999999
    // prints as 3 and not as 2.
    return QString::asprintf("%d", int(std::floor(v + 1e-5)));
}

int PolyScaleY(double low, double high, int B, int H, double v)
{
    const double span = high != low ? high - low : 1.0;
    // Rows grow downwards: low lands on B and high on B - H. With B = 198, H = 196 and a window 0
    // to 1, the value 0.25 lands on row 149. The clamp comes before the cast so that a value far
    // outside the window still fits an int.
    return int(std::clamp(std::trunc(B - H * (v - low) / span), -1e6, 1e6));
}

PolyScaleMarks PolyNumberMarks(double low, double high, int B, int H, int lineHeight)
{
    PolyScaleMarks m;
    const PolyScaleSteps s = PolyNumberSteps(low, high, H, lineHeight);
    // A tick above 0 also means a label step above 0, since both are set after the same early
    // return; the divisions below rely on that.
    if (s.tick <= 0) return m;
    m.drawn = true;
    const double lowf = low * s.factor, highf = high * s.factor;
    int guard = 0;
    // Truncation moves the start towards zero, so for a positive low the first tick can lie below
    // the window: lowf = 12 with a step of 5 starts at 10. The end has one unit of slack for
    // rounding in the running sum.
    for (double tick = std::trunc(lowf / s.tick) * s.tick; tick <= highf + 1 && guard < kLoopGuard;
         tick += s.tick, ++guard) {
        const long n = long(std::fabs(tick) + 0.1);
        const int y = PolyScaleY(low, high, B, H, std::trunc(tick + 1e-5) / s.factor);
        // Rounder numbers get longer ticks: 50 is 5 pixels wide, 20 is 4, 15 is 3 and 7 is 2.
        // Multiples of 100 are also two pixels high.
        const int wd = n % 50 == 0 ? 5 : n % 10 == 0 ? 4 : n % 5 == 0 ? 3 : 2;
        m.ticks.push_back({y, wd, n % 100 == 0 ? 2 : 1});
    }
    // From a low of 0 or more, the first label is the next multiple strictly above it, so a window
    // starting at 0 with step 10 begins at 10. A negative low starts at the multiple at or below
    // it: -12 gives -20.
    double label = lowf >= 0 ? (std::floor(lowf / s.label) + 1) * s.label : std::floor(lowf / s.label) * s.label;
    guard = 0;
    for (; label <= highf + 1 && guard < kLoopGuard; label += s.label, ++guard)
        m.labels.push_back({PolyScaleY(low, high, B, H, label / s.factor), PolyNumberLabel(label, s)});
    return m;
}

PolyScaleMarks PolyAngleMarks(double low, double high, int B, int H, int lineHeight)
{
    PolyScaleMarks m;
    const PolyScaleSteps s = PolyAngleSteps(low, high, H, lineHeight);
    if (s.tick <= 0) return m;
    m.drawn = true;
    // The steps go back from degrees to turns, since the loops run in the units of low and high.
    const double tickT = s.tick / 360, labelT = s.label / 360;
    int guard = 0;
    for (double tick = std::trunc(low / tickT) * tickT; tick <= high && guard < kLoopGuard; tick += tickT, ++guard) {
        // The 0.01 absorbs the error of repeated adding: a tick at 89.9999 degrees still counts as
        // 90 and keeps its longer mark.
        const long n = long(std::fabs(tick) * 360 + 0.01);
        int wd = 1, ht = 1;
        if (n % 360 == 0) {
            wd = 4;
            ht = 2;
        } else if (n % 90 == 0) {
            wd = 3;
        } else if (n % 15 == 0) {
            wd = 2;
        }
        m.ticks.push_back({PolyScaleY(low, high, B, H, tick), wd, ht});
    }
    guard = 0;
    // The 0.0001 keeps a low that lies on a multiple from being cut to the one before: 2.9999999
    // steps count as 3.
    for (double v = std::trunc(low / labelT + 0.0001) * labelT; v <= high && guard < kLoopGuard; v += labelT, ++guard) {
        // Pushes the value away from zero before truncating, so 89.9999 prints as 90 and -89.9999
        // as -90.
        const int deg = v < 0 ? int(std::trunc(v * 360 - 0.01)) : int(std::trunc(v * 360 + 0.01));
        m.labels.push_back({PolyScaleY(low, high, B, H, v), QString::asprintf("%d", deg)});
    }
    return m;
}

PolyVScale::PolyVScale(Polydia* p) : QWidget(p), panel(p)
{
    setObjectName(QStringLiteral("PolyVScale"));
    resize(fontMetrics().horizontalAdvance(QStringLiteral("-0000")), height());
}

// Emits no signal, so a receiver of SegmentChange can call it directly in answer.
void PolyVScale::Set(unsigned k, double lo, double hi)
{
    kind = k;
    low = lo;
    high = hi;
    update();
}

int PolyVScale::yOf(double v) const
{
    // bottomMargin is negative, hence the addition. With the default margins a height of 200 gives
    // B = 198 and a range of 196, so high sits on row 2.
    const int B = height() + bottomMargin;
    return PolyScaleY(low, high, B, B - topMargin, v);
}

void PolyVScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    switch (kind) {
        case POLY_KIND_RGB:
            displayRGB(&p);
            break;
        case POLY_KIND_HUE:
            displayHue(&p);
            break;
        case POLY_KIND_ANGLE:
            displayAngle(&p);
            break;
        default:
            displayAsIs(&p);
            break;
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // The frame comes last so that the colour images do not cover it. A one pixel pen draws one
    // pixel beyond the given size, hence the - 1.
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void PolyVScale::displayAsIs(QPainter* p)
{
    const int w = width(), B = height() + bottomMargin;
    const QFontMetrics fm(p->font());
    const PolyScaleMarks m = PolyNumberMarks(low, high, B, B - topMargin, fm.height());
    // Ticks end at column w - 2, which leaves the last column to the frame.
    for (const PolyScaleTick& t : m.ticks) p->fillRect(w - 1 - t.width, t.y, t.width, t.height, Qt::black);
    for (const PolyScaleText& l : m.labels) p->drawText(2, l.y + fm.ascent() / 2, l.text);
}

void PolyVScale::displayAngle(QPainter* p)
{
    const int w = width(), B = height() + bottomMargin;
    const QFontMetrics fm(p->font());
    const PolyScaleMarks m = PolyAngleMarks(low, high, B, B - topMargin, fm.height());
    if (!m.drawn) return;
    p->drawLine(w - 1, 0, w - 1, height() - 1);
    for (const PolyScaleTick& t : m.ticks) p->fillRect(w - 1 - t.width, t.y, t.width, t.height, Qt::black);
    for (const PolyScaleText& l : m.labels) p->drawText(2, l.y + fm.ascent() / 2, l.text);
}

void PolyVScale::displayRGB(QPainter* p)
{
    const int T = topMargin, H = height() + bottomMargin - topMargin;
    QImage col(1, 256, QImage::Format_RGB32);
    PolyCurves* area = panel->curves;
    // The hit key only while it still belongs to a curve of the panel.
    const t_Key* hit = nullptr;
    // hitKey is only compared here, not read through, until the walk has found the same address
    // among the keys of the items.
    for (PolydiaItem* it = panel->items; it && area->hitKey && !hit; it = it->next)
        for (t_Key* k = it->kf ? it->kf->first : nullptr; k; k = k->next)
            if (k == area->hitKey) {
                hit = k;
                break;
            }
    if (hit) {
        const double base = hit->v[area->hitComponent];
        for (int r = 0; r < 256; ++r) {
            // d is how far the value at this row lies from the hit component, and it is added to
            // the components flagged on the key. With v = (0.2, 0.5, 0.8), component 0 hit, the
            // first two flagged and a row value of 0.6, d is 0.4 and the row shows (0.6, 0.9,
            // 0.8). The column thus previews the colour of a drag to that row.
            const double d = area->v_by_y(T + (H * r) / 256) - base;
            int ch[3];
            for (int c = 0; c < 3; ++c) ch[c] = channel(hit->v[c] + ((hit->flags & PolyComponentBit(c)) ? d : 0.0));
            col.setPixel(0, r, qRgb(ch[0], ch[1], ch[2]));
        }
    } else if (PolydiaItem* head = panel->items) {
        // The zeros remain when the first item has no keys, which gives a black column.
        double v[3] = {0, 0, 0};
        if (head->kf) XoKfValue(head->kf, head->keyTimeOf(area->curTime), v);
        col.fill(qRgb(channel(v[0]), channel(v[1]), channel(v[2])));
    } else {
        for (int r = 0; r < 256; ++r) {
            // With no items at all, a grey ramp from 254 at the top to 0 at the bottom.
            const int g = (255 - r) * 255 / 256;
            col.setPixel(0, r, qRgb(g, g, g));
        }
    }
    if (H > 0) p->drawImage(QRect(0, T, width(), H), col);
}

void PolyVScale::displayHue(QPainter* p)
{
    const int H = height() + bottomMargin - topMargin;
    const int n = std::min(256, H);
    if (n <= 0) return;
    QImage col(1, n, QImage::Format_RGB32);
    for (int i = 0; i < n; ++i) {
        unsigned char r, g, b;
        // The hue argument grows with i, from 0 up to 1524 when n is 256, and i = 0 goes to the
        // bottom row.
        hue_to_rgb(1530 * i / n, &r, &g, &b);
        col.setPixel(0, n - 1 - i, qRgb(r, g, b));
    }
    p->drawImage(0, 0, col);
}

void PolyVScale::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    dragging = 1;
    lastX = int(e->position().x());
    lastY = int(e->position().y());
}

void PolyVScale::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) dragging = 0;
}

// Works on the distance since the last event, so the position is stored again after each step. A
// move with x unchanged scrolls: with a window 0 to 1 and H = 196, 49 pixels down gives 0.25 to
// 1.25, and the values follow the pointer. Any change in x zooms instead, and the vertical part of
// that move is not scrolled.
void PolyVScale::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging) return;
    const int x = int(e->position().x()), y = int(e->position().y());
    if (x == lastX && y == lastY) return;
    const int B = height() + bottomMargin, H = std::max(1, B - topMargin);
    const double span = high - low;
    double lo = low, hi = high;
    if (x == lastX) {
        const double d = span * (y - lastY) / H;
        lo += d;
        hi += d;
    } else {
        // vm is the value under the pointer and keeps its row, because both ends move towards it
        // by the same factor. With a window 0 to 1, H = 200, the pointer halfway up and 20 pixels
        // to the right, k is 0.9 and the window becomes 0.05 to 0.95.
        const double vm = low + span * (B - y) / H;
        const double k = 1.0 - double(x - lastX) / H;
        lo = vm - (vm - low) * k;
        hi = vm + (high - vm) * k;
    }
    lastX = x;
    lastY = y;
    emit SegmentChange(lo, hi);
}

// A low above the high is no real window, so this pair can stand for the request to fit.
void PolyVScale::mouseDoubleClickEvent(QMouseEvent*) { emit SegmentChange(1.0, -1.0); }
