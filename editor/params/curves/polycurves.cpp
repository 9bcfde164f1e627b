// The curve area: mapping, hit tests, new keys and the mouse. Painting is in polycurvesdraw.cpp.
#include "polycurves.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "polydia.h"
#include "polyvscale.h"
#include "twparamctrl.h"
#include "xoaccess.h"
#include "xokeyfloat.h"
#include "xopointer.h"
#include "xorangebar.h"
#include "xotimetext.h"

namespace {

// Pixel coordinates far outside the widget stay in int range.
int toPixel(double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); }

// Stored as the data of the menu actions. Numbering starts at 1 because runMenu uses 0 for a menu
// closed without a choice.
enum MenuId { kAddKey = 1, kDelete, kEdit, kReset, kCorner, kSmooth, kSmoothCorner, kCornerSmooth, kHLock, kVLock };

} // namespace

PolyCurves::PolyCurves(Polydia* p) : QWidget(p), panel(p)
{
    setObjectName(QStringLiteral("PolyCurves"));
    setAutoFillBackground(true);
}

// The QPointer turns null when the popup has already been destroyed elsewhere, and deleting null
// does nothing.
PolyCurves::~PolyCurves() { delete popup.data(); }

// ---- mapping ----

int PolyCurves::x_by_t(double t) const
{
    // The time window fills the width less a margin of 2 pixels on either side: at width 104,
    // fraction 0 lands on 2, 0.5 on 52 and 1 on 102. An empty window counts as span 1 to avoid
    // dividing by zero.
    const double span = tw1 != tw0 ? tw1 - tw0 : 1.0;
    return toPixel(2 + (width() - 4) * (t - tw0) / span);
}

// Inverse of x_by_t, apart from the fraction of a pixel lost there. The result is not clamped: a
// pointer left of the margin gives a time below tw0. The floor of 1 keeps the division valid in a
// widget narrower than its margins.
double PolyCurves::t_by_x(int x) const
{
    const int w = std::max(1, width() - 4);
    return tw0 + (tw1 - tw0) * (x - 2) / w;
}

// Pixel rows grow downwards, so the value is subtracted from the bottom margin: at height 104,
// vlow lands on 102 and vhigh on 2.
int PolyCurves::y_by_v(double v) const
{
    const double span = vhigh != vlow ? vhigh - vlow : 1.0;
    return toPixel((height() - 2) - (height() - 4) * (v - vlow) / span);
}

double PolyCurves::v_by_y(int y) const
{
    const int h = std::max(1, height() - 4);
    return vlow + (vhigh - vlow) * (height() - 2 - y) / h;
}

// ---- state ----

void PolyCurves::SetTime(double t)
{
    // Written as a negated comparison so that a NaN time is ignored too. Changes of up to 1e-5
    // cause no repaint.
    if (!(std::fabs(t - curTime) > 1e-5)) return;
    curTime = t;
    update();
}

// The head of the panel's item list is the current curve. The item is moved there by relinking,
// which also makes it the first one found by FindKey and FindCurve and the last one painted. The
// value scale is refreshed even when the item was already the head.
void PolyCurves::SetCurrentCurve(PolydiaItem* it)
{
    if (!it) return;
    if (panel->items != it) {
        // Both neighbours are joined before the item's own links are overwritten; after that they
        // could no longer be reached.
        if (it->prev) it->prev->next = it->next;
        if (it->next) it->next->prev = it->prev;
        it->prev = nullptr;
        it->next = panel->items;
        if (panel->items) panel->items->prev = it;
        panel->items = it;
    }
    panel->VScaleSet(unsigned(it->kind), it->displayOf(vlow), it->displayOf(vhigh));
}

void PolyCurves::SetValueRange(double low, double high)
{
    // A low above high is a request to fit the window to all curves. In the hull arrays, index 1
    // is the lowest value and index 3 the highest; 0 and 2 are the times.
    if (low > high) {
        panel->CalcHull();
        if (std::fabs(vlow - panel->hullAll[1]) < 1e-5 && std::fabs(vhigh - panel->hullAll[3]) < 1e-5) return;
        vlow = panel->hullAll[1];
        vhigh = panel->hullAll[3];
    } else {
        // Keeps the window from collapsing, since the pixel mapping divides by its height: 0.5 to
        // 0.5 becomes 0.5 to 0.500001.
        if (high - low < 1e-6) high = low + 1e-6;
        if (std::fabs(low - vlow) < 1e-6 && std::fabs(high - vhigh) < 1e-6) return;
        vlow = low;
        vhigh = high;
    }
    if (PolydiaItem* head = panel->items)
        panel->VScaleSet(unsigned(head->kind), head->displayOf(vlow), head->displayOf(vhigh));
    update();
}

// With hLock set a drag cannot change time, with vLock it cannot change value. Switching one on
// switches the other off, so both can be off but these toggles never leave both on.
void PolyCurves::ArgLock()
{
    hLock = !hLock;
    if (hLock) vLock = false;
}

void PolyCurves::ValueLock()
{
    vLock = !vLock;
    if (vLock) hLock = false;
}

// ---- hit tests ----

PolydiaItem* PolyCurves::FindKey(double t, double v, t_Key** key, int* component)
{
    // The reach of 3.5 pixels is converted into time and value units: at width 104 and a window of
    // 0 to 1, dt is 3.5 / 100 = 0.035.
    const double dt = 3.5 * (tw1 - tw0) / std::max(1, width() - 4);
    const double dv = 3.5 * (vhigh - vlow) / std::max(1, height() - 4);
    for (PolydiaItem* it = panel->items; it; it = it->next) {
        if (!it->shown() || !it->kf) continue;
        const int q = XoKfQuantity(it->kf);
        for (t_Key* k = it->kf->first; k; k = k->next) {
            const double f = panel->keyFraction(it, k);
            if (f < t - dt || f > t + dt) continue;
            for (int c = 0; c < q; ++c)
                if (k->v[c] >= v - dv && k->v[c] <= v + dv) {
                    // A hit is also remembered in the widget, because mouseMoveEvent drags
                    // relative to this key and component. A miss leaves the earlier ones in place.
                    hitKey = k;
                    hitComponent = c;
                    if (key) *key = k;
                    if (component) *component = c;
                    return it;
                }
        }
    }
    return nullptr;
}

PolydiaItem* PolyCurves::findCurveFrom(int x, int y, int* component, bool reverse)
{
    PolydiaItem* it = panel->items;
    if (reverse)
        while (it && it->next) it = it->next;
    for (; it; it = reverse ? it->prev : it->next) {
        if (!it->shown() || !it->kf) continue;
        const int q = XoKfQuantity(it->kf);
        // Samples the curve in five pixel columns around the pointer and accepts a point closer
        // than 3 pixels. An offset of 2 across and 2 down is about 2.83 and hits; 3 straight down
        // misses.
        for (int dx = -2; dx <= 2; ++dx) {
            double v[3];
            XoKfValue(it->kf, panel->fractionKeyTime(it, t_by_x(x + dx)), v);
            for (int c = 0; c < q; ++c) {
                const double dy = y_by_v(v[c]) - y;
                if (std::sqrt(double(dx * dx) + dy * dy) < 3) {
                    if (component) *component = c;
                    return it;
                }
            }
        }
    }
    return nullptr;
}

PolydiaItem* PolyCurves::FindCurve(int x, int y, int* component) { return findCurveFrom(x, y, component, false); }

PolydiaItem* PolyCurves::FindCurveReverse(int x, int y, int* component) { return findCurveFrom(x, y, component, true); }

// Compares addresses only and never reads through hitKey, so it can be asked even after an edit
// has removed that key from the chain.
bool PolyCurves::hitKeyInHead() const
{
    const PolydiaItem* head = panel->items;
    if (!hitKey || !head || !head->kf) return false;
    for (t_Key* k = head->kf->first; k; k = k->next)
        if (k == hitKey) return true;
    return false;
}

// With y of -1 the key goes on the current curve, which is how the menu calls it; otherwise on the
// curve under the pointer. The new key takes the curve's value at that time, so the curve passes
// through it.
void PolyCurves::AddKeyHere(int x, int y)
{
    int comp = 0;
    PolydiaItem* it = y == -1 ? panel->items : FindCurve(x, y, &comp);
    if (!it || !it->kf) return;
    panel->DeselectKeys();
    const double kt = panel->fractionKeyTime(it, t_by_x(x));
    double v[3];
    XoKfValue(it->kf, kt, v);
    // A limited curve gets no key outside its range: 1.3 becomes 1 with a top limit and stays 1.3
    // without one.
    for (double& c : v) {
        if (it->bottomLimited() && c < 0) c = 0;
        if (it->topLimited() && c > 1) c = 1;
    }
    {
        // The lock covers the insertion and the marking of the new key together, and its scope
        // ends before the hull is recalculated.
        XoAccessLocker lock;
        if (t_Key* k = XoKfKeyAdd(it->kf, kt, 0, v[0], v[1], v[2])) {
            k->flags |= PolyComponentBit(comp);
            hitKey = k;
            hitComponent = comp;
        }
    }
    panel->CalcHull();
}

// The popup is made on the first call of a gesture and reused by later ones; mouseReleaseEvent
// deletes it. It is placed just above the area, 64 pixels in from the left edge.
void PolyCurves::CurValShow(double time, double value)
{
    if (!(panel->dispFlags & POLY_POPUPINFO)) return;
    if (!popup) {
        popup = new PopupInfo(panel);
        popup->SetString(QStringLiteral(" "));
        popup->move(mapToGlobal(QPoint(0, 0)) + QPoint(64, -popup->height() - 1));
        popup->show();
    }
    popup->SetString(QStringLiteral("%1  %2")
                         .arg(XoTimeText::timeText(time, panel->timebase, panel->timestyle))
                         .arg(value, 0, 'g', -1));
}

// ---- mouse ----

void PolyCurves::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const int x = pos.x(), y = pos.y();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (e->button() == Qt::RightButton) {
        runMenu(x, y);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    dragMode = 0;
    pressT = t_by_x(x);
    pressV = v_by_y(y);
    lastX = x;
    lastY = y;
    t_Key* k = nullptr;
    int c = 0;
    // Keys are tested before curves: a key lies on its curve, so the other order would make it
    // impossible to grab.
    if (PolydiaItem* it = FindKey(pressT, pressV, &k, &c)) {
        {
            XoAccessLocker lock;
            // Pressing a component that is already selected leaves the selection alone, so a group
            // of keys can be dragged by one of them. Otherwise it replaces the selection, or joins
            // it with Ctrl.
            if (!(k->flags & PolyComponentBit(c))) {
                if (!(mods & Qt::ControlModifier)) panel->DeselectKeys();
                k->flags |= PolyComponentBit(c);
            }
        }
        dragMode = 1;
        CurValShow(it->absOf(k->time), it->displayOf(k->v[c]));
        // The drag code works on the head item, so the grabbed key's curve must become the head
        // before the first move arrives.
        if (it != panel->items)
            SetCurrentCurve(it);
        else if (panel->vscale)
            panel->vscale->update();
        panel->CalcHull();
        update();
        panel->message(it->name);
        emit panel->SelectionChanged();
        return;
    }
    if (PolydiaItem* it = FindCurve(x, y, &c)) {
        if (mods & Qt::ShiftModifier) {
            AddKeyHere(x, y);
            dragMode = 1;
            // The new key is an edit even when the mouse goes up where it went down.
            moved = 1;
            panel->message(it->name);
            emit panel->SelectionChanged();
            emit panel->ItemsChanged();
        } else if (mods & Qt::ControlModifier) {
            {
                XoAccessLocker lock;
                // Ctrl selects the hit component on each key of the curve and keeps what was
                // selected before.
                for (t_Key* key = it->kf->first; key; key = key->next) key->flags |= PolyComponentBit(c);
            }
            SetCurrentCurve(it);
            panel->message(it->name);
            emit panel->SelectionChanged();
        } else if (PolydiaItem* r = FindCurveReverse(x, y, &c)) {
            // The search from the tail lets repeated clicks cycle through overlapping curves. With
            // A, B, C all under the pointer the first click picks C and makes it the head; the
            // list is then C, A, B and the next click picks B, then A.
            panel->DeselectKeys();
            SetCurrentCurve(r);
            panel->message(r->name);
            emit panel->SelectionChanged();
        }
        update();
        return;
    }
    if (mods & Qt::AltModifier) {
        update();
        emit TimeSignal(panel->absOfFraction(pressT));
        return;
    }
    // Nothing was hit, so a rubber band starts with both corners at the press point.
    dragMode = 2;
    bandT = pressT;
    bandV = pressV;
    update();
}

void PolyCurves::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const int x = pos.x(), y = pos.y();
    const bool alt = e->modifiers() & Qt::AltModifier;
    if (dragMode == 1) {
        PolydiaItem* head = panel->items;
        if (hitKey && !hitKeyInHead()) hitKey = nullptr;
        double dt, dv;
        if (hitKey) {
            // Measured from the key itself rather than from the last mouse position, so the key
            // goes to the pointer and rounding does not add up over many moves. Without a grabbed
            // key the pointer's own step is used.
            dt = t_by_x(x) - panel->keyFraction(head, hitKey);
            dv = v_by_y(y) - hitKey->v[hitComponent];
        } else {
            dt = t_by_x(x) - t_by_x(lastX);
            dv = v_by_y(y) - v_by_y(lastY);
        }
        lastX = x;
        lastY = y;
        if (hLock) dt = 0;
        if (vLock) dv = 0;
        // The offsets are passed by pointer and may be changed here, so the test for nothing to do
        // comes afterwards.
        panel->OffsetLimits(&dt, &dv);
        if (dt == 0 && dv == 0) return;
        panel->SetEditKeys(dt, dv, 0, 0, 0, 3);
        moved = 1;
        panel->CalcHull();
        // The head is fetched again and the key looked up again after the edit, before either is
        // read.
        head = panel->items;
        if (hitKey && hitKeyInHead()) {
            const double m = hitKey->v[hitComponent];
            CurValShow(head->absOf(hitKey->time), head->displayOf(m));
            bool follow = false;
            // When the key leaves the window at the top, the window follows. With 0 to 1 and a key
            // at 1.2 it scrolls to 0.2 to 1.2, but if the low edge already sits on the hull's
            // lowest value it stretches to 0 to 1.2 instead. The branch below mirrors this.
            if (dv > 0 && m > vhigh) {
                const double d = m - vhigh;
                if (vlow != panel->hullAll[1]) vlow += d;
                vhigh = m;
                follow = true;
            } else if (dv < 0 && m < vlow) {
                const double d = vlow - m;
                if (vhigh != panel->hullAll[3]) vhigh -= d;
                vlow = m;
                follow = true;
            }
            if (follow) {
                panel->VScaleSet(unsigned(head->kind), head->displayOf(vlow), head->displayOf(vhigh));
                const QPoint at(x_by_t(panel->keyFraction(head, hitKey)), y_by_v(m));
                // The new window puts the key on another pixel, so the pointer is moved onto it;
                // otherwise the next move would measure a jump nobody made with the mouse.
                if (at != pos) XoPointerWarp(this, at);
            }
        } else {
            hitKey = nullptr;
        }
        update();
        pressT += dt;
        pressV += dv;
        if (dt != 0 && alt) emit TimeSignal(panel->absOfFraction(t_by_x(x)));
        return;
    }
    if (dragMode == 2) {
        bandT = t_by_x(x);
        bandV = v_by_y(y);
        update();
        if (alt) emit TimeSignal(panel->absOfFraction(bandT));
        return;
    }
    if (alt) emit TimeSignal(panel->absOfFraction(t_by_x(x)));
}

void PolyCurves::mouseReleaseEvent(QMouseEvent* e)
{
    if (dragMode == 1) {
        dragMode = 0;
        update();
        // Set only by a real change, so a plain click on a key reports no edit. One affected item
        // is reported by its name, several under a common title.
        if (moved) {
            moved = 0;
            int n = 0;
            PolydiaItem* one = nullptr;
            // A null start means the head again: the walk ends at the last item.
            for (PolydiaItem* it = panel->ItemNextWithSelectedKey(nullptr, true); it;
                 it = it->next ? panel->ItemNextWithSelectedKey(it->next, true) : nullptr) {
                ++n;
                one = it;
            }
            if (n == 1)
                emit EndOfEditing(one->name);
            else if (n > 1)
                emit EndOfEditing(QStringLiteral("Parameters"));
        }
    } else if (dragMode == 2) {
        dragMode = 0;
        // Without Ctrl the old selection is dropped first; with Ctrl it is kept and the band's
        // keys come on top.
        if (!(e->modifiers() & Qt::ControlModifier)) panel->DeselectKeys();
        panel->SelectKeysByRect(pressT, pressV, bandT, bandV);
        update();
        emit panel->SelectionChanged();
    }
    // Runs after each kind of gesture. The pointer becomes null, so the next CurValShow builds a
    // new popup.
    delete popup.data();
}

// ---- menu ----

QMenu* PolyCurves::buildMenu(int, int, PolyMenuState* state)
{
    // The menu is a child of this widget, and the caller deletes it once it is done with it.
    // Choosing an entry has no effect by itself; runMenu acts on the id.
    auto* m = new QMenu(this);
    const int items = panel->NumberOf(0, false);
    const int keys = panel->NumberOf(1, false);
    const int selected = panel->NumberOf(2, false);
    const int withSelected = panel->NumberOf(3, false);
    PolyMenuState s;
    auto add = [&](const QString& text, int id, bool enabled) {
        QAction* a = m->addAction(text);
        a->setData(id);
        a->setEnabled(enabled);
        return a;
    };
    // Offered for a single item only, because the menu command adds to the head curve and does not
    // look at the pointer's height.
    if (items == 1) {
        add(tr("&Add Key"), kAddKey, true);
        s.addKey = true;
    }
    // At least one key has to remain: with 3 of 4 keys selected Delete is enabled, with 4 of 4 it
    // is not.
    s.del = selected > 0 && selected < keys;
    s.edit = withSelected == 1;
    s.reset = items >= 1;
    s.shape = selected >= 1;
    add(tr("&Delete"), kDelete, s.del);
    add(tr("&Edit..."), kEdit, s.edit);
    add(tr("&Reset curve"), kReset, s.reset);
    m->addSeparator();
    add(tr("&Corner"), kCorner, s.shape);
    add(tr("&Smooth"), kSmooth, s.shape);
    add(tr("S&mooth-Corner"), kSmoothCorner, s.shape);
    add(tr("C&orner-Smooth"), kCornerSmooth, s.shape);
    m->addSeparator();
    QAction* h = add(tr("&H lock"), kHLock, true);
    h->setCheckable(true);
    h->setChecked(hLock);
    QAction* v = add(tr("&V lock"), kVLock, true);
    v->setCheckable(true);
    v->setChecked(vLock);
    if (state) *state = s;
    return m;
}

void PolyCurves::runMenu(int x, int y)
{
    QMenu* m = buildMenu(x, y);
    const QPointer<PolyCurves> self(this);
    QAction* a = TwRunParamMenu(m, mapToGlobal(QPoint(x + 4, y + 2)));
    const int id = a ? a->data().toInt() : 0;
    delete m;
    if (!self) return;
    switch (id) {
        case kAddKey:
            AddKeyHere(x, -1);
            update();
            // A key added from the menu is an edit of its own.
            if (PolydiaItem* head = panel->items) {
                emit panel->ItemChanged(head->kf, head->owner);
                emit panel->ItemsChanged();
                emit EndOfEditing(head->name);
            }
            break;
        case kDelete:
            panel->DeleteSelKeys();
            break;
        case kEdit:
            panel->EditSelKeys();
            break;
        case kReset:
            panel->ResetCurve();
            break;
        case kCorner:
            panel->CornerKeys();
            break;
        case kSmooth:
            panel->SmoothKeys();
            break;
        case kSmoothCorner:
            panel->SmoothCornerKeys();
            break;
        case kCornerSmooth:
            panel->CornerSmoothKeys();
            break;
        case kHLock:
            ArgLock();
            break;
        case kVLock:
            ValueLock();
            break;
        default:
            break;
    }
}
