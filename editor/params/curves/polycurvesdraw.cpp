// Painting of the curve area: time grid, current time, internal value scale and name, the hull
// lines or rubber band of a drag, then every shown item with its key marks.
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "polycurves.h"
#include "polydia.h"
#include "polyvscale.h"
#include "xokeyfloat.h"
#include "xopreflook.h"

namespace {

const QColor kGray(128, 128, 128);

} // namespace

void PolyCurves::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    DrawCurves(&p, 1, 0);
}

void PolyCurves::DrawCurves(QPainter* p, int draw, int)
{
    const QColor back = palette().color(QPalette::Window);
    // With draw 0 each colour turns into the window background, so the same strokes wipe the
    // picture instead of painting it.
    auto col = [&](const QColor& c) { return draw ? c : back; };
    const int w = width(), h = height();
    if (panel->dispFlags & POLY_INTERNAL_HSCALE) {
        p->setPen(QPen(col(kGray), 1, Qt::DotLine));
        // The grid lines use whatever pen is set here, hence the dotted one before the call and
        // the solid one after it.
        TimeScaleDisplayIn(p);
        p->setPen(QPen(col(kGray), 1, Qt::SolidLine));
    }
    if (panel->CurrentCurve()) p->fillRect(x_by_t(panel->fractionOf(curTime)), 0, 1, h, col(QColor(0, 255, 0)));
    if (panel->dispFlags & POLY_INTERNAL_VSCALE) drawValueScale(p, col(kGray));
    if ((panel->dispFlags & POLY_INTERNAL_NAME) && panel->items) {
        p->setPen(col(QColor(128, 96, 96)));
        p->setFont(XoNamedFont(QStringLiteral("Helvetica"), 8));
        const QString& name = panel->items->name;
        if (!name.isNull()) {
            const QFontMetrics fm(p->font());
            p->drawText(w - fm.horizontalAdvance(name) - 8, fm.height(), name);
        }
    }
    if (dragMode == 1) {
        const double* s = panel->hullSel;
        // The hull of a single key has no extent and still passes thanks to the 1e-5; one whose
        // maximum lies clearly below its minimum is not drawn.
        if (s[2] - s[0] + 1e-5 > 0 && s[3] - s[1] + 1e-5 > 0) {
            const QColor c = col(Qt::white);
            p->fillRect(x_by_t(s[0]), 0, 1, h, c);
            p->fillRect(x_by_t(s[2]), 0, 1, h, c);
            p->fillRect(0, y_by_v(s[1]), w, 1, c);
            p->fillRect(0, y_by_v(s[3]), w, 1, c);
        }
    } else if (dragMode == 2) {
        p->setPen(col(QColor(225, 225, 225)));
        p->setBrush(Qt::NoBrush);
        const int x0 = x_by_t(pressT), x1 = x_by_t(bandT);
        const int y0 = y_by_v(pressV), y1 = y_by_v(bandV);
        // A one-pixel pen draws the outline of (x, y, w, h) through x + w and y + h: the
        // corners are the press point and the band's corner.
        p->drawRect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
    }
    // Painted from the tail to the head, so that the current curve, which is the head, ends up on
    // top of the others.
    PolydiaItem* tail = panel->items;
    while (tail && tail->next) tail = tail->next;
    for (PolydiaItem* it = tail; it; it = it->prev)
        if (it->shown()) DrawCurve(it, p, draw);
}

void PolyCurves::drawValueScale(QPainter* p, const QColor& c)
{
    const double span = vhigh - vlow;
    const int h = height();
    p->setFont(XoNamedFont(QStringLiteral("Helvetica"), 8));
    const QFontMetrics fm(p->font());
    const int H = h - 4, B = h - 2;
    const PolyScaleSteps s = PolyNumberSteps(vlow, vhigh, H, fm.height());
    // A step of zero or less would never bring the loops below to their end.
    if (s.tick <= 0) return;
    const double lowf = vlow * s.factor, highf = vhigh * s.factor;
    // The same mapping as y_by_v, with the height and bottom margin already at hand.
    auto yOf = [&](double value) { return static_cast<int>(std::clamp(B - (value - vlow) * H / span, -1e6, 1e6)); };
    int guard = 0;
    // trunc rounds towards zero, so the first tick may lie just outside or inside the window: with
    // a step of 5, a low end of 12 starts at 10 and one of -12 at -10. The guard bounds the work
    // when the step is tiny against the range.
    for (double tick = std::trunc(lowf / s.tick) * s.tick; tick <= highf + 1 && guard < 10000;
         tick += s.tick, ++guard) {
        // The 0.1 absorbs rounding from the repeated addition, so 49.99999 still counts as 50.
        const long n = long(std::fabs(tick) + 0.1);
        const int y = yOf(std::trunc(tick + 1e-5) / s.factor);
        // Ticks at multiples of 5 are 2 pixels wide and at multiples of 50 they are 3; multiples
        // of 100 are also twice as high.
        const int wd = n % 50 == 0 ? 3 : n % 5 == 0 ? 2 : 1;
        const int ht = n % 100 == 0 ? 2 : 1;
        p->fillRect(0, y, wd, ht, c);
    }
    // Labels sit on multiples of the label step, counted from zero. With a step of 5, a low end of
    // 12 starts at 15 and one of -12 at -15.
    double label = 0;
    if (label < lowf)
        label = std::ceil(lowf / s.label) * s.label;
    else if (label > lowf)
        label = std::floor(lowf / s.label) * s.label;
    p->setPen(c);
    guard = 0;
    for (; label <= highf + 1 && guard < 10000; label += s.label, ++guard) {
        const int y = yOf(label / s.factor);
        // Text is drawn from its baseline, so half the ascent is added to centre the label on its
        // value.
        p->drawText(5, y + fm.ascent() / 2, PolyNumberLabel(label, s));
    }
}

void PolyCurves::TimeScaleDisplayIn(QPainter* p)
{
    const double segLen = panel->segEnd - panel->segStart;
    if (!(segLen > 0)) return;
    // Pixels per unit of time, taken from the same mapping as the curves so that the grid lines up
    // with them.
    const double pps = (x_by_t(1) - x_by_t(0)) / segLen;
    const int h = height();
    static const double steps[] = {1, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
    double step = 7200;
    // Takes the first step that puts lines more than 20 pixels apart. At 3 pixels per unit, 5
    // gives 15 and is too dense, 10 gives 30 and is used. When none fits, 7200 remains.
    for (double s : steps)
        if (std::trunc(pps * s + 1e-5) > 20) {
            step = s;
            break;
        }
    int guard = 0;
    // Starts at the multiple of the step at or before the segment's start; the 1e-5 keeps a
    // quotient such as 2.999999 from dropping to 2.
    for (double t = std::trunc(panel->segStart / step + 1e-5) * step; t < panel->segEnd && guard < 10000;
         t += step, ++guard) {
        const int x = x_by_t(panel->fractionOf(t));
        p->drawLine(x, 0, x, h - 1);
    }
    if (pps < 25) return;
    const double tb = panel->timebase > 0 ? panel->timebase : 25.0;
    // Short marks at the bottom edge stand at least 5 pixels apart. With a timebase of 25, 125
    // pixels per unit allow a mark each 1/25, while 50 give only 2 pixels for that and fall back
    // to 5/25.
    double fstep = 1.0;
    if (pps / tb >= 5)
        fstep = 1.0 / tb;
    else if (pps / tb * 5 >= 5)
        fstep = 5.0 / tb;
    // There is no draw argument here, so wiping is recognised by the pen having the background
    // colour, and the marks then use it too.
    const QColor c = p->pen().color() == palette().color(QPalette::Window) ? p->pen().color() : QColor(96, 96, 96);
    guard = 0;
    for (double t = std::trunc(panel->segStart / fstep + 1e-5) * fstep; t < panel->segEnd && guard < 100000;
         t += fstep, ++guard)
        p->fillRect(x_by_t(panel->fractionOf(t)), h - 2, 1, 2, c);
}

// Draws one straight piece of a curve; where it passes a limit that is switched on, the part
// beyond is drawn flat along the limit line. Smaller y means higher up, so beyond the top is y <=
// yTop.
void PolyCurves::drawSegment(QPainter* p, int x0, int y0, int x1, int y1, int yTop, int yBottom, bool topOn,
                             bool bottomOn)
{
    auto clipAt = [&](int yl, bool beyond0, bool beyond1) {
        if (beyond0 && beyond1) {
            p->drawLine(x0, yl, x1, yl);
            return;
        }
        // The column where the piece crosses the limit line: from (0, 0) to (10, 20) with the
        // limit at 10 this gives (0 + 100 - 0) / 20 = 5. The test for equal rows guards the
        // division.
        const int xc = y1 != y0 ? int((double(x0) * y1 + double(x1 - x0) * yl - double(x1) * y0) / (y1 - y0)) : x0;
        if (beyond0) {
            p->drawLine(x0, yl, xc, yl);
            p->drawLine(xc, yl, x1, y1);
        } else {
            p->drawLine(x0, y0, xc, yl);
            p->drawLine(xc, yl, x1, yl);
        }
    };
    if (topOn && (y0 <= yTop || y1 <= yTop))
        clipAt(yTop, y0 <= yTop, y1 <= yTop);
    else if (bottomOn && (y0 >= yBottom || y1 >= yBottom))
        clipAt(yBottom, y0 >= yBottom, y1 >= yBottom);
    else
        p->drawLine(x0, y0, x1, y1);
}

// Draws an item in three stages: a flat lead-in to the first key, the intervals between keys, and
// a flat run-out after the last one. The key marks follow so that the lines do not cover them.
void PolyCurves::DrawCurve(PolydiaItem* it, QPainter* p, int draw)
{
    t_Keyfloat* kf = it->kf;
    if (!kf) return;
    const QColor back = palette().color(QPalette::Window);
    const int w = width();
    const int q = XoKfQuantity(kf);
    const int yTop = y_by_v(it->ltop), yBottom = y_by_v(it->lbottom);
    const bool topOn = it->topLimited(), bottomOn = it->bottomLimited();
    QPen pen = p->pen();
    pen.setStyle(Qt::SolidLine);
    pen.setWidth(1);
    auto usePen = [&](int c) {
        pen.setColor(draw ? it->colors[c] : back);
        p->setPen(pen);
    };
    auto seg = [&](int x0, int y0, int x1, int y1) { drawSegment(p, x0, y0, x1, y1, yTop, yBottom, topOn, bottomOn); };
    auto keyX = [&](double keyTime) { return x_by_t(panel->fractionOf(it->absOf(keyTime))); };

    t_Key* first = kf->first;
    if (!first) {
        // A curve without keys is shown as a flat line at value 0 across the whole area.
        const int y = y_by_v(0);
        for (int c = 0; c < q; ++c) {
            usePen(c);
            seg(2, y, w - 2, y);
        }
        return;
    }
    for (int c = 0; c < q; ++c) {
        usePen(c);
        // Before the first key the curve holds that key's value; the piece is left out when the
        // key already sits at the left margin.
        const int fx = keyX(first->time);
        if (fx > 2) seg(2, y_by_v(first->v[c]), fx, y_by_v(first->v[c]));
    }
    // Without a loop end each interval is evaluated from its own keys (no search of the chain).
    bool loops = false;
    for (t_Key* k = first; k && !loops; k = k->next) loops = k->flags & XoKeyLoopEnd;
    t_Key* last = first;
    for (t_Key* a = first; a->next; a = a->next) {
        t_Key* b = a->next;
        // Ends up as the final key, needed for the run-out below; with a single key the loop does
        // not run and it stays the first.
        last = b;
        const int ax = keyX(a->time), bx = keyX(b->time);
        // With a continuity of 1 at both ends the interval is drawn as one straight line per
        // component, without sampling.
        if (a->continuity == 1.0 && b->continuity == 1.0) {
            for (int c = 0; c < q; ++c) {
                usePen(c);
                seg(ax, y_by_v(a->v[c]), bx, y_by_v(b->v[c]));
            }
            continue;
        }
        // Eight samples between the keys, shared by the components.
        int sx[10];
        double sv[10][3];
        sx[0] = ax;
        sx[9] = bx;
        for (int c = 0; c < 3; ++c) {
            sv[0][c] = a->v[c];
            sv[9][c] = b->v[c];
        }
        for (int s = 1; s <= 8; ++s) {
            // The samples divide the interval into ninths: for keys at 0 and 9, sample 3 is taken
            // at time 3. Entries 0 and 9 of the arrays are the keys themselves, which makes nine
            // pieces.
            const double kt = a->time + (b->time - a->time) * s / 9;
            if (loops)
                XoKfValue(kf, kt, sv[s]);
            else
                XoKfIntervalValue(a, kt, q, sv[s]);
            sx[s] = keyX(kt);
        }
        for (int c = 0; c < q; ++c) {
            usePen(c);
            for (int s = 0; s < 9; ++s) seg(sx[s], y_by_v(sv[s][c]), sx[s + 1], y_by_v(sv[s + 1][c]));
        }
    }
    const int lx = keyX(last->time);
    if (lx < w - 2)
        for (int c = 0; c < q; ++c) {
            usePen(c);
            seg(lx, y_by_v(last->v[c]), w - 2, y_by_v(last->v[c]));
        }
    // Key marks: unselected components first, then the selected ones on top.
    for (t_Key* k = first; k; k = k->next) {
        const int x = keyX(k->time);
        for (int c = 0; c < q; ++c) {
            const int y = y_by_v(k->v[c]);
            // When wiping, the larger 5 by 5 block is used for each key, since it covers both
            // sizes of mark.
            if (!draw)
                p->fillRect(x - 2, y - 2, 5, 5, back);
            else if (!(k->flags & PolyComponentBit(c)))
                p->fillRect(x - 1, y - 1, 3, 3, it->colors[c]);
        }
    }
    if (!draw) return;
    for (t_Key* k = first; k; k = k->next) {
        const int x = keyX(k->time);
        for (int c = 0; c < q; ++c) {
            // A separate pass, so that a selected mark is not hidden by the unselected mark of a
            // neighbouring key or component.
            if (!(k->flags & PolyComponentBit(c))) continue;
            const int y = y_by_v(k->v[c]);
            p->fillRect(x - 2, y - 2, 5, 5, Qt::black);
            p->fillRect(x - 1, y - 1, 3, 3, Qt::white);
        }
    }
}
