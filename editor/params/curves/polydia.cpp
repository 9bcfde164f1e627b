/*
 * Keeps a linked list of curve items and applies edits to the keys that carry selection bits,
 * while a child PolyCurves widget shows them. Edits spanning several curves walk the shown items
 * under the model lock, collect the changed ones, release the lock and then emit ItemChanged for
 * each, followed by one ItemsChanged. The item at the head of the list sets the units of the
 * optional value scale. SetEditKeys applies an offset exactly as given, so a bounded drag has to
 * pass it through OffsetLimits first.
 */
#include "polydia.h"

#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "polycurves.h"
#include "polyvscale.h"
#include "xoaccess.h"
#include "xokeyfloat.h"

namespace {

// One selected component is enough: the whole key then counts as selected for moving in time,
// shaping and deleting.
bool keySelected(const t_Key* k) { return (k->flags & XoKeyComponentsSelected) != 0; }

// Positive shows, zero hides and negative toggles, so -1 on something visible gives 0.
int showArg(int show, bool now) { return show > 0 ? 1 : show == 0 ? 0 : (now ? 0 : 1); }

// OffsetLimits gives up after this many passes (contradictory bounds never settle).
constexpr int kOffsetPasses = 16;

} // namespace

// ------------------------------------------------------------------ item

PolydiaItem::PolydiaItem(Polydia* p, t_Keyfloat* curve, const QString& n) : panel(p), kf(curve), name(n)
{
    colors[0] = QColor(96, 96, 96);
    colors[1] = QColor(64, 64, 64);
    colors[2] = QColor(32, 32, 32);
    // Bit 1 of the curve's own flags means hidden, the reverse of bit 1 in the item. A hidden
    // curve therefore starts with 6: both limits on, not shown.
    if (curve && (curve->flags & 1)) flags = 6;
}

// ------------------------------------------------------------------ panel

Polydia::Polydia(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Polydia"));
    dispFlags = POLY_STATUSLINE;
    statusLine = new QLineEdit(this);
    statusLine->setObjectName(QStringLiteral("PolydiaStarusLine"));
    statusLine->setReadOnly(true);
    statusLine->setText(tr("Click key to move, shift+click curve to insert key..."));
    // The height has to be set here because myResize keeps the status line's height and changes
    // only its width.
    statusLine->resize(width(), fontMetrics().height() + 6);
    curves = new PolyCurves(this);
    connect(curves, &PolyCurves::EndOfEditing, this, &Polydia::OnEndOfEditing);
    connect(curves, &PolyCurves::TimeSignal, this, &Polydia::OnTimeSignal);
}

// Items are plain objects outside Qt's parent ownership, so they are freed by hand. The curves
// they point to are left alone.
Polydia::~Polydia()
{
    PolydiaItem* it = items;
    while (it) {
        PolydiaItem* n = it->next;
        delete it;
        it = n;
    }
    items = nullptr;
}

void Polydia::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    myResize();
}

// Puts the status line on top, the scale at the left and the curve area in what remains. For a 400
// by 300 panel with a 20 pixel status line, no scale and a split of 1, the curve area gets x 1, y
// 21, width 398 and height 278.
void Polydia::myResize()
{
    const int W = width(), H = height();
    int sb = 0;
    if (statusLine) {
        statusLine->setGeometry(statusLine->x(), statusLine->y(), W, statusLine->height());
        sb = statusLine->frameGeometry().height();
    }
    int vw = 0;
    if (vscale) {
        vscale->move(1, sb + 1);
        // A split below 8 is not taken as a width; the scale then keeps the one it has.
        vscale->resize(vscaleSplit >= 8 ? vscaleSplit : vscale->width(), std::max(0, H - sb - 2));
        vw = vscale->frameGeometry().width() + 1;
    } else {
        // A wide split reserves its column even without a scale, so the curve area keeps its left
        // edge: a split of 40 gives 41 either way.
        vw = vscaleSplit > 8 ? vscaleSplit + 1 : 0;
    }
    // A panel smaller than its margins would give negative sizes, hence the floor at zero.
    curves->setGeometry(vw + 1, sb + 1, std::max(0, W - vw - 2), std::max(0, H - sb - 2));
}

// ---- items ----

PolydiaItem* Polydia::ItemAdd(t_Keyfloat* kf, QString name, QString, QString valueUnit, int (*callback)(void*, double*),
                              void* data, void* owner)
{
    // There is one item per curve pointer. Adding a known curve updates its callback, data and
    // owner but keeps its name, colours and place in the list.
    PolydiaItem* it = ItemByKf(kf);
    if (!it) {
        it = new PolydiaItem(this, kf, name);
        // New items go to the front, so the latest one becomes the head that drives the value
        // scale.
        it->next = items;
        if (items) items->prev = it;
        items = it;
    }
    const QString unit = valueUnit.toLower();
    if (unit == QLatin1String("rgbcolor")) {
        it->kind = POLY_KIND_RGB;
    } else if (unit == QLatin1String("angle")) {
        it->kind = POLY_KIND_ANGLE;
        // Clears both limit bits and keeps the shown bit, so 7 becomes 1 and an angle can run past
        // its range.
        it->flags &= ~6u;
    }
    it->editCallback = callback;
    it->callbackData = data;
    it->owner = owner;
    return it;
}

void Polydia::ItemDelete(t_Keyfloat* kf)
{
    PolydiaItem* it = ItemByKf(kf);
    if (!it) return;
    if (it->prev) it->prev->next = it->next;
    if (it->next) it->next->prev = it->prev;
    if (items == it) items = it->next;
    delete it;
    // The remembered key may belong to the removed curve, so it is dropped before the next paint
    // or mouse event can use it.
    curves->hitKey = nullptr;
    curves->update();
    // The head may have changed, and the scale shows the head's units.
    if (items) sendScale(items);
}

void Polydia::ItemReplace(t_Keyfloat* oldKf, t_Keyfloat* newKf)
{
    PolydiaItem* it = ItemByKf(oldKf);
    if (!it) return;
    it->kf = newKf;
    // The old curve's keys may be gone (a reset or an undo frees them).
    curves->hitKey = nullptr;
    curves->update();
}

PolydiaItem* Polydia::ItemByKf(const t_Keyfloat* kf) const
{
    for (PolydiaItem* it = items; it; it = it->next)
        if (it->kf == kf) return it;
    return nullptr;
}

// To visit every item of an owner, pass null first and then the previous result, which must still
// be in the list.
PolydiaItem* Polydia::ItemByCBPtr(void* owner, PolydiaItem* after) const
{
    for (PolydiaItem* it = after ? after->next : items; it; it = it->next)
        if (it->owner == owner) return it;
    return nullptr;
}

void Polydia::ItemShow(t_Keyfloat* kf, int show)
{
    PolydiaItem* it = ItemByKf(kf);
    if (!it) return;
    const bool was = it->shown();
    const bool now = showArg(show, was) != 0;
    if (now)
        it->flags |= 1u;
    else
        it->flags &= ~1u;
    // The state is mirrored, inverted, into the curve itself, where the PolydiaItem constructor
    // reads it if the curve is added again later.
    if (it->kf) {
        XoAccessLocker lock;
        if (now)
            it->kf->flags &= ~1u;
        else
            it->kf->flags |= 1u;
    }
    if (now != was) curves->update();
}

// No repaint is requested here; UpdateCurves does that.
void Polydia::ItemSetColor(t_Keyfloat* kf, QColor c0, QColor c1, QColor c2)
{
    if (PolydiaItem* it = ItemByKf(kf)) {
        it->colors[0] = c0;
        it->colors[1] = c1;
        it->colors[2] = c2;
    }
}

void Polydia::ItemSetColor(t_Keyfloat* kf, QColor c0) { ItemSetColor(kf, c0, Qt::black, Qt::black); }

void Polydia::ItemSetLimits(t_Keyfloat* kf, iLimitType which)
{
    PolydiaItem* it = ItemByKf(kf);
    if (!it) return;
    // Shifts the enum into the item's flag bits: LimitBottom 1 becomes 2, LimitTop 2 becomes 4,
    // and the shown bit is preserved.
    it->flags = (it->flags & ~6u) | ((which & 1) ? 2u : 0u) | ((which & 2) ? 4u : 0u);
}

// Limits arrive in display units and are stored normalised with the item's present range: 50 in a
// range of 0 to 200 becomes 0.25. Set the dimensions first, since a later range change does not
// convert the limits again.
void Polydia::ItemSetLimits(t_Keyfloat* kf, double bottom, double top)
{
    PolydiaItem* it = ItemByKf(kf);
    if (!it) return;
    it->lbottom = it->normalOf(bottom);
    it->ltop = it->normalOf(top);
    // A visible scale keeps the range it shows. Without one, the view is fitted to take in both
    // the limits and the values of the shown keys.
    if (vscale) return;
    CalcHull();
    MoveVScale(it->displayOf(std::min(it->lbottom, hullAll[3])), it->displayOf(std::max(it->ltop, hullAll[1])));
}

// Keys are stored relative to these ranges, so changing them rescales the curve without touching a
// key. With times 2 to 6, a key at 0.25 lies at 3 seconds.
void Polydia::ItemSetDimensions(t_Keyfloat* kf, double ts, double te, double vb, double vt)
{
    PolydiaItem* it = ItemByKf(kf);
    if (!it) return;
    it->tstart = ts;
    it->tend = te;
    it->vbottom = vb;
    it->vtop = vt;
    if (it == items) sendScale(it);
}

void Polydia::sendScale(const PolydiaItem* it)
{
    VScaleSet(unsigned(it->kind), it->displayOf(curves->vlow), it->displayOf(curves->vhigh));
}

// Because ItemAdd inserts at the front, this is the most recently added item among those shown.
PolydiaItem* Polydia::CurrentCurve() const
{
    for (PolydiaItem* it = items; it; it = it->next)
        if (it->shown()) return it;
    return nullptr;
}

// The search includes the starting item, so continue from the found item's next. At the end of the
// list the caller must stop by itself, since null starts again from the head.
PolydiaItem* Polydia::ItemNextWithSelectedKey(PolydiaItem* from, bool shownOnly) const
{
    for (PolydiaItem* it = from ? from : items; it; it = it->next) {
        if (shownOnly && !it->shown()) continue;
        if (!it->kf) continue;
        for (t_Key* k = it->kf->first; k; k = k->next)
            if (keySelected(k)) return it;
    }
    return nullptr;
}

// Counts items for 0, keys for 1, selected keys for 2 and items with a selected key for 3. Two
// curves of three keys with one key selected give 2, 6, 1 and 1.
int Polydia::NumberOf(int what, bool shownOnly) const
{
    if (what < 0 || what > 3) return 0;
    int n = 0;
    for (PolydiaItem* it = items; it; it = it->next) {
        if (shownOnly && !it->shown()) continue;
        if (what == 0) {
            ++n;
            continue;
        }
        bool any = false;
        for (t_Key* k = it->kf ? it->kf->first : nullptr; k; k = k->next) {
            if (what == 1) ++n;
            if (keySelected(k)) {
                if (what == 2) ++n;
                any = true;
            }
        }
        if (what == 3 && any) ++n;
    }
    return n;
}

void Polydia::UpdateCurves() { curves->update(); }

// ---- view ----

void Polydia::SetTime(double t) { curves->SetTime(t); }

void Polydia::SetTimebase(double tb) { timebase = tb; }

void Polydia::SetTimestyle(XoTimeStyle ts) { timestyle = ts; }

void Polydia::SetVTimeSegment(double f, double t)
{
    segStart = f;
    segEnd = t;
    curves->update();
}

void Polydia::VScaleSet(unsigned kind, double low, double high)
{
    if (vscale) vscale->Set(kind, low, high);
}

// The scale exists only while it is shown, so the pointer doubles as the visibility state. Returns
// the state after the call.
int Polydia::VScaleShowSet(int show)
{
    const bool present = vscale != nullptr;
    const bool want = showArg(show, present) != 0;
    if (want == present) return present ? 1 : 0;
    if (want) {
        vscale = new PolyVScale(this);
        dispFlags |= POLY_VSCALE;
        // VScaleSet does nothing while there is no scale, so a new one must be given the current
        // range here.
        if (items) vscale->Set(unsigned(items->kind), items->displayOf(curves->vlow), items->displayOf(curves->vhigh));
        vscale->show();
        // Connected after the first Set, so filling in the initial range cannot come back through
        // MoveVScale.
        connect(vscale, &PolyVScale::SegmentChange, this, &Polydia::MoveVScale);
    } else {
        delete vscale;
        vscale = nullptr;
        dispFlags &= ~POLY_VSCALE;
    }
    myResize();
    return vscale ? 1 : 0;
}

// VScaleShowSet returns before any layout when the scale already exists, so the new width needs
// the extra myResize.
void Polydia::setVScaleSplit(int x)
{
    vscaleSplit = x;
    VScaleShowSet(1);
    myResize();
}

void Polydia::VScaleSwitch()
{
    VScaleShowSet(-1);
    curves->update();
    if (vscale) vscale->update();
    if (statusLine) statusLine->update();
}

void Polydia::ComponentSwitch(int cn)
{
    if (cn == 3) VScaleSwitch();
}

// Converts display values of the head item to the normalised range used by the curve area. With a
// range of 0 to 200, 50 and 150 become 0.25 and 0.75.
void Polydia::MoveVScale(double low, double high)
{
    if (!items) return;
    const double b = items->vbottom;
    // A range of no height counts as one unit (no division by zero).
    const double span = items->vtop != b ? items->vtop - b : 1.0;
    curves->SetValueRange((low - b) / span, (high - b) / span);
}

int Polydia::MessageBarShowSet(int show)
{
    const bool present = statusLine != nullptr;
    const bool want = showArg(show, present) != 0;
    if (want == present) return present ? 1 : 0;
    if (want) {
        statusLine = new QLineEdit(this);
        statusLine->setObjectName(QStringLiteral("PolydiaStarusLine"));
        statusLine->setReadOnly(true);
        // Position and height must be in place before myResize, which reads both to lay out the
        // rest.
        statusLine->setGeometry(0, 0, width(), statusLine->minimumSizeHint().height());
        statusLine->show();
        dispFlags |= POLY_STATUSLINE;
    } else {
        delete statusLine;
        statusLine = nullptr;
        dispFlags &= ~POLY_STATUSLINE;
    }
    myResize();
    return statusLine ? 1 : 0;
}

// Returns the new state and repaints only when the bit really changed.
int Polydia::flagSet(unsigned bit, int show, bool repaint)
{
    const bool was = (dispFlags & bit) != 0;
    const bool now = showArg(show, was) != 0;
    if (now)
        dispFlags |= bit;
    else
        dispFlags &= ~bit;
    if (repaint && now != was) curves->update();
    return now ? 1 : 0;
}

int Polydia::InternalNameShowSet(int show) { return flagSet(POLY_INTERNAL_NAME, show, true); }
int Polydia::InternalHScaleShowSet(int show) { return flagSet(POLY_INTERNAL_HSCALE, show, true); }
int Polydia::InternalVScaleShowSet(int show) { return flagSet(POLY_INTERNAL_VSCALE, show, true); }
int Polydia::PopupInfoShowSet(int show) { return flagSet(POLY_POPUPINFO, show, false); }

void Polydia::message(const QString& text)
{
    // Text sent while the status line is hidden is dropped, not kept for later.
    if (statusLine) statusLine->setText(text);
}

// ---- units ----

double Polydia::fractionOf(double abs) const
{
    // The result is not clamped: in a segment of 10 to 20, 15 gives 0.5 and 25 gives 1.5. A
    // segment of no length gives 0 instead of dividing by zero.
    return segEnd != segStart ? (abs - segStart) / (segEnd - segStart) : 0.0;
}

// Goes through absolute time because items may have different time ranges. For an item from 2 to 6
// and a segment from 0 to 8, key time 0.25 is 3 seconds, or 0.375.
double Polydia::keyFraction(const PolydiaItem* item, const t_Key* key) const
{
    return fractionOf(item->absOf(key->time));
}

// ---- selection ----

void Polydia::DeselectKeys()
{
    // Hidden items are cleared too, since EditSelKeys and the selected key count also look at
    // them.
    XoAccessLocker lock;
    for (PolydiaItem* it = items; it; it = it->next)
        for (t_Key* k = it->kf ? it->kf->first : nullptr; k; k = k->next) k->flags &= ~XoKeyComponentsSelected;
}

// Corners may come in any order, times as segment fractions and values normalised. Hits are added
// to the existing selection. The result counts components, not keys: a key with three components
// inside adds 3, even if they were already selected.
int Polydia::SelectKeysByRect(double t1, double v1, double t2, double v2)
{
    const double tmin = std::min(t1, t2), tmax = std::max(t1, t2);
    const double vmin = std::min(v1, v2), vmax = std::max(v1, v2);
    int n = 0;
    XoAccessLocker lock;
    for (PolydiaItem* it = items; it; it = it->next) {
        if (!it->shown() || !it->kf) continue;
        const int q = XoKfQuantity(it->kf);
        for (t_Key* k = it->kf->first; k; k = k->next) {
            const double f = keyFraction(it, k);
            if (f < tmin || f > tmax) continue;
            for (int c = 0; c < q; ++c)
                if (k->v[c] >= vmin && k->v[c] <= vmax) {
                    k->flags |= PolyComponentBit(c);
                    ++n;
                }
        }
    }
    return n;
}

// Mask bits choose what is written: 1 time, 2 value, 4 tension, 8 continuity, 16 bias. Time and
// the shape values belong to the whole key, while the value offset reaches only its selected
// components.
void Polydia::SetEditKeys(double dt, double dv, double tension, double continuity, double bias, unsigned mask)
{
    std::vector<PolydiaItem*> changed;
    {
        XoAccessLocker lock;
        for (PolydiaItem* it = items; it; it = it->next) {
            if (!it->shown() || !it->kf) continue;
            const int q = XoKfQuantity(it->kf);
            bool any = false;
            for (t_Key* k = it->kf->first; k; k = k->next) {
                if (!keySelected(k)) continue;
                // Turns a segment fraction into seconds and then into the item's key time. In a
                // segment of 8 seconds, 0.25 is 2 seconds, which is 0.5 for an item lasting 4. An
                // item of no length is skipped to avoid dividing by zero.
                if ((mask & 1) && it->tend != it->tstart) k->time += (segEnd - segStart) * dt / (it->tend - it->tstart);
                if (mask & 2)
                    for (int c = 0; c < q; ++c)
                        if (k->flags & PolyComponentBit(c)) k->v[c] += dv;
                if (mask & 4) k->tension = tension;
                if (mask & 8) k->continuity = continuity;
                if (mask & 16) k->bias = bias;
                any = true;
            }
            if (any) changed.push_back(it);
        }
    }
    // Signals go out without the lock: their receivers re-render.
    for (PolydiaItem* it : changed) emit ItemChanged(it->kf, it->owner);
    if (!changed.empty()) emit ItemsChanged();
}

// Trims one common offset until all selected keys of the shown items accept it. Say a selected key
// is at 0.5, its unselected neighbour at 0.7 and the offset is 0.3: the first pass cuts it to 0.2,
// the second finds nothing to correct and returns it.
void Polydia::OffsetLimits(double* dt, double* dv)
{
    double t = *dt, v = *dv;
    for (int pass = 0; pass < kOffsetPasses; ++pass) {
        const double t0 = t, v0 = v;
        bool restart = false;
        for (PolydiaItem* it = items; it && !restart; it = it->next) {
            if (!it->shown() || !it->kf) continue;
            const int q = XoKfQuantity(it->kf);
            for (t_Key* k = it->kf->first; k && !restart; k = k->next) {
                if (!keySelected(k)) continue;
                const double f = keyFraction(it, k);
                double lower = 0.0, upper = 1.0;
                // A selected neighbour moves along by the same offset, so only an unselected one
                // acts as a barrier. Otherwise the edge of the segment is the bound.
                if (k->prev && !keySelected(k->prev)) lower = std::max(keyFraction(it, k->prev), 0.0);
                if (k->next && !keySelected(k->next)) upper = std::min(keyFraction(it, k->next), 1.0);
                if (f + t < lower)
                    t = lower - f;
                else if (f + t > upper)
                    t = upper - f;
                for (int c = 0; c < q; ++c) {
                    if (!(k->flags & PolyComponentBit(c))) continue;
                    // Only limits that are switched on count, and only for selected components.
                    // The trimmed value offset is shared by all keys, so the tightest limit wins.
                    if (it->bottomLimited() && k->v[c] + v < it->lbottom) v = it->lbottom - k->v[c];
                    if (it->topLimited() && k->v[c] + v > it->ltop) v = it->ltop - k->v[c];
                }
                // A correction for this key may break a bound of one already checked, so the walk
                // starts over. The tolerance keeps rounding errors from causing endless restarts.
                if (std::fabs(t - t0) > 1e-6 || std::fabs(v - v0) > 1e-6) restart = true;
            }
        }
        if (!restart) {
            *dt = t;
            *dv = v;
            return;
        }
    }
    // Contradictory bounds: no movement.
    *dt = 0.0;
    *dv = 0.0;
}

// The overall hull starts as the unit square and only its value range can grow: values -0.5 and
// 0.8 give -0.5 to 1. Its time range stays 0 to 1.
void Polydia::CalcHull()
{
    hullAll[0] = 0.0;
    hullAll[1] = 0.0;
    hullAll[2] = 1.0;
    hullAll[3] = 1.0;
    // Starts inside out so that the first selected component sets both ends. With nothing
    // selected, the minimum stays above the maximum.
    hullSel[0] = hullSel[1] = 3e37;
    hullSel[2] = hullSel[3] = -1e37;
    for (PolydiaItem* it = items; it; it = it->next) {
        if (!it->shown() || !it->kf) continue;
        const int q = XoKfQuantity(it->kf);
        for (t_Key* k = it->kf->first; k; k = k->next) {
            bool any = false;
            for (int c = 0; c < q; ++c) {
                const double v = k->v[c];
                hullAll[1] = std::min(hullAll[1], v);
                hullAll[3] = std::max(hullAll[3], v);
                if (k->flags & PolyComponentBit(c)) {
                    hullSel[1] = std::min(hullSel[1], v);
                    hullSel[3] = std::max(hullSel[3], v);
                    any = true;
                }
            }
            if (any) {
                const double f = keyFraction(it, k);
                hullSel[0] = std::min(hullSel[0], f);
                hullSel[2] = std::max(hullSel[2], f);
            }
        }
    }
}

// ---- editing ----

void Polydia::shapeKeys(double tension, double continuity, double bias)
{
    std::vector<PolydiaItem*> changed;
    {
        XoAccessLocker lock;
        for (PolydiaItem* it = items; it; it = it->next) {
            if (!it->shown() || !it->kf) continue;
            bool any = false;
            for (t_Key* k = it->kf->first; k; k = k->next) {
                if (!keySelected(k)) continue;
                // Compared before the write, so applying the same shape twice sends no signals and
                // ends no edit.
                if (k->tension != tension || k->continuity != continuity || k->bias != bias) any = true;
                k->tension = tension;
                k->continuity = continuity;
                k->bias = bias;
            }
            if (any) changed.push_back(it);
        }
    }
    for (PolydiaItem* it : changed) emit ItemChanged(it->kf, it->owner);
    if (changed.empty()) return;
    curves->update();
    emit ItemsChanged();
    emit EndOfEditing(tr("Edit parameter(s)"));
}

// Arguments run tension, continuity, bias. The four presets all leave tension at 0.
void Polydia::SmoothKeys() { shapeKeys(0, 0, 0); }
void Polydia::CornerKeys() { shapeKeys(0, 1, 0); }
void Polydia::SmoothCornerKeys() { shapeKeys(0, 0, 1); }
void Polydia::CornerSmoothKeys() { shapeKeys(0, 0, -1); }

// Works on the first item with a selected key, hidden ones included. The first selected key
// supplies the starting values, and the result goes to all three components of each selected key
// in that curve.
void Polydia::EditSelKeys()
{
    PolydiaItem* it = ItemNextWithSelectedKey(nullptr, false);
    if (!it || !it->editCallback) return;
    t_Keyfloat* kf = it->kf;
    double v[3] = {0, 0, 0};
    for (t_Key* k = kf->first; k; k = k->next)
        if (keySelected(k)) {
            v[0] = k->v[0];
            v[1] = k->v[1];
            v[2] = k->v[2];
            break;
        }
    // The callback may run a dialog: no lock meanwhile, and the panel may be gone after it.
    const QPointer<Polydia> self(this);
    // The order matters: a zero result ends the edit, the panel must still exist before its list
    // is searched, and the search confirms that the same item still holds this curve before its
    // keys are touched.
    if (!it->editCallback(it->callbackData, v) || !self || ItemByKf(kf) != it) return;
    {
        XoAccessLocker lock;
        // The keys are walked afresh, since a key pointer kept from before the callback might no
        // longer be valid.
        for (t_Key* k = kf->first; k; k = k->next)
            if (keySelected(k)) {
                k->v[0] = v[0];
                k->v[1] = v[1];
                k->v[2] = v[2];
            }
    }
    curves->update();
    emit ItemsChanged();
    emit EndOfEditing(tr("Edit parameter(s)"));
}

void Polydia::DeleteSelKeys()
{
    std::vector<PolydiaItem*> changed;
    {
        XoAccessLocker lock;
        for (PolydiaItem* it = items; it; it = it->next) {
            if (!it->shown() || !it->kf) continue;
            bool any = false;
            // Each deletion frees the key, so the search begins again from the head. With all of
            // three keys selected, the first two go and the third stays.
            for (;;) {
                t_Key* k = it->kf->first;
                while (k && !keySelected(k)) k = k->next;
                // The last key of a curve stays.
                if (!k || (k == it->kf->first && !k->next)) break;
                XoKeyDelete(k);
                any = true;
            }
            if (any) changed.push_back(it);
        }
        // Cleared before the signals go out, because the remembered key may be among those
        // deleted.
        if (!changed.empty()) curves->hitKey = nullptr;
    }
    for (PolydiaItem* it : changed) emit ItemChanged(it->kf, it->owner);
    if (changed.empty()) return;
    curves->update();
    emit ItemsChanged();
    emit EndOfEditing(tr("Edit parameter(s)"));
    emit SelectionChanged();
}

// Reduces each shown curve to one key at time 0 that holds the plain average of its key values,
// regardless of their spacing in time.
void Polydia::ResetCurve()
{
    std::vector<PolydiaItem*> changed;
    {
        XoAccessLocker lock;
        for (PolydiaItem* it = items; it; it = it->next) {
            // Curves with fewer than two keys are left as they are, which also keeps the divisor
            // below from being zero.
            if (!it->shown() || !it->kf || XoKfKeysNumber(it->kf) < 2) continue;
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (t_Key* k = it->kf->first; k; k = k->next, ++n)
                for (int c = 0; c < 3; ++c) sum[c] += k->v[c];
            // Values 0.2, 0.4 and 0.9 average 0.5, which limits of 0 and 0.4 then cut to 0.4. The
            // limits are put in order first because std::clamp needs low not above high, and
            // ItemSetLimits accepts them either way round.
            double avg[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
            // The limits apply to component 0 whether or not they are on.
            avg[0] = std::clamp(avg[0], std::min(it->lbottom, it->ltop), std::max(it->lbottom, it->ltop));
            // The first key is reused rather than replaced, so its tension, continuity, bias and
            // selection bits survive the reset.
            t_Key* first = it->kf->first;
            while (first->next) XoKeyDelete(first->next);
            first->time = 0.0;
            for (int c = 0; c < 3; ++c) first->v[c] = avg[c];
            changed.push_back(it);
        }
        if (!changed.empty()) curves->hitKey = nullptr;
    }
    for (PolydiaItem* it : changed) emit ItemChanged(it->kf, it->owner);
    if (changed.empty()) return;
    curves->update();
    emit ItemsChanged();
    emit EndOfEditing(tr("Reset parameter(s)"));
}

// Passes the curve area's signal on as the panel's own, so listeners need to connect only to the
// panel.
void Polydia::OnEndOfEditing(QString s) { emit EndOfEditing(s); }

void Polydia::OnTimeSignal(double t) { emit TimeSignal(t); }
