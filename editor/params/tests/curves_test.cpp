// The curve editor on curves made in the test: the panel's tables (items, reset, delete, move
// limits, hulls, time), the curve area's hit test, drawing and drags, the value scale's steps and
// zoom. Every key write is made under the model lock, which no signal or callback sees held.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "polycurves.h"
#include "polydia.h"
#include "polyvscale.h"
#include "xoaccess.h"
#include "twparamctrl.h"
#include "xokeyfloat.h"
#include "xopreflook.h"

namespace {

// A curve of its own, freed with the test.
struct Curve {
    t_Keyfloat kf{};
    explicit Curve(int quantity = 1) { kf.quantity = uint8_t(quantity); }
    ~Curve() { XoKfReset(&kf); }
    t_Key* add(double t, double v0, double v1 = 0, double v2 = 0) { return XoKfKeyAdd(&kf, t, 0, v0, v1, v2); }
    int keys() const { return XoKfKeysNumber(&kf); }
    t_Key* key(int i) const
    {
        t_Key* k = kf.first;
        while (k && i-- > 0) k = k->next;
        return k;
    }
};

// The panel's signals, with whether the lock was free when each came.
struct Signals {
    int itemChanged = 0, itemsChanged = 0, selection = 0;
    QStringList ends;
    bool lockFree = true;
    explicit Signals(Polydia* p)
    {
        auto seen = [this] { lockFree = lockFree && !XoAccessHeld(); };
        QObject::connect(p, &Polydia::ItemChanged, [this, seen](XoKeyfloat*, void*) {
            seen();
            ++itemChanged;
        });
        QObject::connect(p, &Polydia::ItemsChanged, [this, seen] {
            seen();
            ++itemsChanged;
        });
        QObject::connect(p, &Polydia::SelectionChanged, [this, seen] {
            seen();
            ++selection;
        });
        QObject::connect(p, &Polydia::EndOfEditing, [this, seen](QString s) {
            seen();
            ends << s;
        });
    }
};

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
}
void moveTo(QWidget* w, QPoint at) { mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
void release(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

// A panel whose curve area is 132 x 132 pixels: 128 pixels for the fractions and values 0..1.
struct Panel {
    Polydia p{nullptr};
    Panel()
    {
        p.resize(200, 200);
        p.curves->resize(132, 132);
    }
    // No time grid, value scale or name: the area draws only the curves.
    void curvesOnly()
    {
        p.InternalHScaleShowSet(0);
        p.InternalVScaleShowSet(0);
        p.InternalNameShowSet(0);
    }
};

} // namespace

TEST(CurveEditor, ItemsAndValueUnits)
{
    Panel P;
    Curve a, b, c, d;
    int owner1 = 0, owner2 = 0;
    PolydiaItem* ia = P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, &owner1);
    EXPECT_EQ(ia->kind, POLY_KIND_NUMBER);
    EXPECT_EQ(ia->flags, 7u);
    PolydiaItem* ib = P.p.ItemAdd(&b.kf, "Colour", "RelTime", "RGBcolor", nullptr, nullptr, &owner2);
    EXPECT_EQ(ib->kind, POLY_KIND_RGB);
    PolydiaItem* ic = P.p.ItemAdd(&c.kf, "Turn", "RelTime", "Angle", nullptr, nullptr, &owner1);
    EXPECT_EQ(ic->kind, POLY_KIND_ANGLE);
    EXPECT_FALSE(ic->bottomLimited());
    EXPECT_FALSE(ic->topLimited());
    PolydiaItem* id = P.p.ItemAdd(&d.kf, "Other", "RelTime", "rgbCOLOR", nullptr, nullptr, &owner1);
    EXPECT_EQ(id->kind, POLY_KIND_RGB); // case is ignored
    // The same curve again: the first item, its name kept, callback data and owner replaced.
    int data = 0;
    PolydiaItem* again = P.p.ItemAdd(
        &b.kf, "Renamed", "RelTime", "AsIs", [](void*, double*) { return 0; }, &data, &owner1);
    EXPECT_EQ(again, ib);
    EXPECT_EQ(ib->name, QStringLiteral("Colour"));
    EXPECT_EQ(ib->kind, POLY_KIND_RGB); // "AsIs" selects no kind
    EXPECT_EQ(ib->owner, &owner1);
    EXPECT_EQ(ib->callbackData, &data);
    EXPECT_EQ(P.p.NumberOf(0, false), 4);
    // Every item of one owner once.
    std::vector<PolydiaItem*> seen;
    for (PolydiaItem* it = P.p.ItemByCBPtr(&owner1, nullptr); it; it = P.p.ItemByCBPtr(&owner1, it)) {
        seen.push_back(it);
        ASSERT_LE(seen.size(), 4u);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(P.p.ItemByCBPtr(&owner2, nullptr), nullptr);
}

// Deleting takes out the item of that curve only, wherever it sits; the curve is left alone and
// the value scale takes the kind of the item then at the head.
TEST(CurveEditor, DeleteTakesOutOnlyThatCurvesItem)
{
    Panel P;
    Curve a, b, c, d;
    a.add(0, 0.5);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "Turn", "RelTime", "Angle", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&c.kf, "Colour", "RelTime", "RGBcolor", nullptr, nullptr, nullptr); // head: c, b, a
    ASSERT_TRUE(P.p.VScaleShowSet(1));
    EXPECT_EQ(P.p.vscale->kind, unsigned(POLY_KIND_RGB));

    P.p.ItemDelete(&d.kf); // no item: nothing
    EXPECT_EQ(P.p.NumberOf(0, false), 3);
    P.p.ItemDelete(&b.kf); // between two
    EXPECT_EQ(P.p.ItemByKf(&b.kf), nullptr);
    ASSERT_NE(P.p.ItemByKf(&a.kf), nullptr);
    ASSERT_NE(P.p.ItemByKf(&c.kf), nullptr);
    EXPECT_EQ(P.p.items, P.p.ItemByKf(&c.kf));
    EXPECT_EQ(P.p.NumberOf(0, false), 2);
    P.p.ItemDelete(&c.kf); // the head
    EXPECT_EQ(P.p.ItemByKf(&c.kf), nullptr);
    ASSERT_NE(P.p.ItemByKf(&a.kf), nullptr);
    EXPECT_EQ(P.p.items, P.p.ItemByKf(&a.kf));
    EXPECT_EQ(P.p.vscale->kind, unsigned(POLY_KIND_NUMBER));
    EXPECT_EQ(a.keys(), 1);
    P.p.ItemDelete(&a.kf);
    EXPECT_EQ(P.p.items, nullptr);
    EXPECT_EQ(a.keys(), 1);
}

TEST(CurveEditor, ResetCurveAveragesIntoTheLimits)
{
    Panel P;
    Curve a;
    a.add(0.1, 0.2);
    a.add(0.4, 0.5);
    a.add(0.8, 0.9);
    a.key(0)->tension = 0.25;
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetLimits(&a.kf, 0.0, 1.0);
    Signals s(&P.p);
    P.p.ResetCurve();
    ASSERT_EQ(a.keys(), 1);
    EXPECT_EQ(a.key(0)->time, 0.0);
    EXPECT_NEAR(a.key(0)->v[0], 1.6 / 3, 1e-12);
    EXPECT_EQ(a.key(0)->tension, 0.25); // the shape stays
    EXPECT_EQ(s.itemChanged, 1);
    EXPECT_EQ(s.itemsChanged, 1);
    EXPECT_EQ(s.ends, QStringList{QStringLiteral("Reset parameter(s)")});
    EXPECT_TRUE(s.lockFree);
    EXPECT_FALSE(XoAccessHeld());
    // One key: left alone, wherever it is.
    a.key(0)->time = 0.5;
    P.p.ResetCurve();
    EXPECT_EQ(a.key(0)->time, 0.5);
    EXPECT_EQ(s.ends.size(), 1);

    // Averages below the bottom limit take the limit (whether or not it is on).
    Curve b;
    b.add(0, 0.1);
    b.add(1, 0.2);
    P.p.ItemAdd(&b.kf, "Low", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetLimits(&b.kf, 0.3, 1.0);
    P.p.ItemSetLimits(&b.kf, Polydia::LimitNone);
    P.p.ResetCurve();
    ASSERT_EQ(b.keys(), 1);
    EXPECT_DOUBLE_EQ(b.key(0)->v[0], 0.3);
}

// A colour curve: all three components are averaged; only component 0 is clamped into the limits.
TEST(CurveEditor, ResetCurveAveragesEveryComponent)
{
    Panel P;
    Curve c(3);
    c.add(0.0, 0.9, 0.7, 0.1);
    c.add(0.5, 0.8, 0.9, 0.2);
    c.add(1.0, 1.0, 0.8, 0.6);
    P.p.ItemAdd(&c.kf, "Colour", "RelTime", "rgbcolor", nullptr, nullptr, nullptr);
    P.p.ItemSetLimits(&c.kf, 0.0, 0.5);
    P.p.ResetCurve();
    ASSERT_EQ(c.keys(), 1);
    EXPECT_EQ(c.key(0)->time, 0.0);
    EXPECT_DOUBLE_EQ(c.key(0)->v[0], 0.5); // 0.9 clamped to the top limit
    EXPECT_NEAR(c.key(0)->v[1], 0.8, 1e-12); // above the top limit, not clamped
    EXPECT_NEAR(c.key(0)->v[2], 0.3, 1e-12);
}

TEST(CurveEditor, DeleteKeepsTheLastKey)
{
    Panel P;
    Curve a;
    for (int i = 0; i < 4; ++i) a.add(i / 3.0, i / 4.0)->flags |= PolyComponentBit(0);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    Signals s(&P.p);
    EXPECT_EQ(P.p.selectedKeyCount(), 4);
    P.p.DeleteSelKeys();
    ASSERT_EQ(a.keys(), 1);
    EXPECT_EQ(a.key(0)->time, 1.0); // the last key
    EXPECT_EQ(s.ends, QStringList{QStringLiteral("Edit parameter(s)")});
    EXPECT_EQ(s.selection, 1);
    EXPECT_TRUE(s.lockFree);
    // Nothing more to delete: no report.
    P.p.DeleteSelKeys();
    EXPECT_EQ(s.ends.size(), 1);
}

TEST(CurveEditor, OffsetLimitsStopAtNeighboursAndLimits)
{
    Panel P;
    Curve a;
    t_Key* k1 = a.add(0.2, 0.5);
    a.add(0.3, 0.5);
    a.add(0.9, 0.1);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    k1->flags |= PolyComponentBit(0);
    double dt = 0.5, dv = 0;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dt, 0.1, 1e-12); // reaches the unselected neighbour, not past it
    dt = -0.5;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dt, -0.2, 1e-12); // not before the segment
    // Two selected neighbours move together up to the next unselected key.
    a.key(1)->flags |= PolyComponentBit(0);
    dt = 0.5;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dt, 0.5, 1e-12);
    dt = 0.7;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dt, 0.6, 1e-12);
    // The bottom and top limits hold the values.
    dt = 0;
    dv = -0.7;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dv, -0.5, 1e-12);
    dv = 0.8;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dv, 0.5, 1e-12);

    // Contradictory bounds (a chain out of order): after 16 passes no movement at all.
    Curve b;
    t_Key* x = b.add(0.5, 0.5);
    t_Key* y = b.add(0.6, 0.5);
    t_Key* z = b.add(0.7, 0.5);
    y->time = 0.4;
    z->time = 0.45;
    x->flags |= PolyComponentBit(0);
    z->flags |= PolyComponentBit(0);
    Panel Q;
    Q.p.ItemAdd(&b.kf, "Odd", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    dt = 0;
    dv = 0.1;
    Q.p.OffsetLimits(&dt, &dv);
    EXPECT_EQ(dt, 0.0);
    EXPECT_EQ(dv, 0.0);
}

// A selected neighbour before the dragged key moves with it, so only unselected keys and the
// segment's ends bound the move; a neighbour outside the segment bounds it at the segment's end.
TEST(CurveEditor, OffsetLimitsWithSelectedNeighboursBeforeTheDraggedKey)
{
    struct Case {
        const char* name;
        std::vector<double> times; // key times
        std::vector<bool> selected;
        double dt, want;
    } cases[] = {
        {"the selected key before does not hold the one after it back",
         {0.4, 0.5, 0.9},
         {true, true, false},
         -0.35,
         -0.35},
        {"both stop where the first reaches the segment's start", {0.4, 0.5, 0.9}, {true, true, false}, -0.6, -0.4},
        {"the last selected key stops at the unselected one after it",
         {0.1, 0.4, 0.5, 0.9},
         {false, true, true, false},
         0.5,
         0.4},
        {"and the first at the unselected one before it", {0.1, 0.4, 0.5, 0.9}, {false, true, true, false}, -0.5, -0.3},
        {"a key may reach an unselected neighbour's time", {0.2, 0.6}, {true, false}, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        Panel P;
        Curve a;
        for (size_t i = 0; i < c.times.size(); ++i) {
            t_Key* k = a.add(c.times[i], 0.5);
            if (c.selected[i]) k->flags |= PolyComponentBit(0);
        }
        P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        double dt = c.dt, dv = 0;
        P.p.OffsetLimits(&dt, &dv);
        EXPECT_NEAR(dt, c.want, 1e-12) << c.name;
    }

    // The item spans [0, 2] s and the segment [1, 2] s: the key at key time 0.2 (fraction -0.6)
    // lies before the segment and bounds the selected key at 0.75 (fraction 0.5) at 0, the one at
    // key time 1.1 (fraction 1.2) at 1.
    Panel P;
    Curve a;
    a.add(0.2, 0.5);
    t_Key* k = a.add(0.75, 0.5);
    a.add(1.1, 0.5);
    k->flags |= PolyComponentBit(0);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetDimensions(&a.kf, 0, 2, 0, 1);
    P.p.SetVTimeSegment(1, 2);
    double dt = -0.8, dv = 0;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dt, -0.5, 1e-12);
    dt = 0.8;
    P.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dt, 0.5, 1e-12);

    // The value limits hold every selected component, component 2 of a colour among them.
    Panel Q;
    Curve rgb(3);
    t_Key* c = rgb.add(0.5, 0.5, 0.5, 0.9);
    c->flags |= PolyComponentBit(2);
    Q.p.ItemAdd(&rgb.kf, "Tint", "RelTime", "rgbcolor", nullptr, nullptr, nullptr);
    dt = 0;
    dv = 0.3;
    Q.p.OffsetLimits(&dt, &dv);
    EXPECT_NEAR(dv, 0.1, 1e-12);
}

// Show, hide and toggle; the limit switches; the four key shapes, where a change of the bias
// alone is a change; the next item with a selected key skips hidden ones only when asked.
TEST(CurveEditor, ShowLimitsShapesAndSelectedItems)
{
    Panel P;
    Curve a, b;
    a.add(0.0, 0.5);
    b.add(0.0, 0.5);
    PolydiaItem* ia = P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    ASSERT_TRUE(ia->shown());
    struct Show {
        int arg;
        bool shown;
    } shows[] = {{-1, false}, {-1, true}, {0, false}, {0, false}, {1, true}, {5, true}, {-3, false}, {2, true}};
    for (const Show& r : shows) {
        P.p.ItemShow(&a.kf, r.arg);
        EXPECT_EQ(ia->shown(), r.shown) << r.arg;
        EXPECT_EQ((a.kf.flags & 1u) == 0, r.shown) << r.arg; // the curve's hidden mark
    }
    struct Limits {
        int which;
        bool bottom, top;
    } limits[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}};
    for (const Limits& r : limits) {
        P.p.ItemSetLimits(&a.kf, Polydia::iLimitType(r.which));
        EXPECT_EQ(ia->bottomLimited(), r.bottom) << r.which;
        EXPECT_EQ(ia->topLimited(), r.top) << r.which;
    }

    a.kf.first->flags |= 8;
    Signals sig(&P.p);
    struct Shape {
        void (Polydia::*slot)();
        double tension, continuity, bias;
    } shapes[] = {{&Polydia::SmoothCornerKeys, 0, 0, 1},
                  {&Polydia::CornerSmoothKeys, 0, 0, -1},
                  {&Polydia::CornerKeys, 0, 1, 0},
                  {&Polydia::SmoothKeys, 0, 0, 0}};
    int reports = 0;
    for (const Shape& r : shapes) {
        (P.p.*r.slot)();
        EXPECT_EQ(a.kf.first->tension, r.tension);
        EXPECT_EQ(a.kf.first->continuity, r.continuity);
        EXPECT_EQ(a.kf.first->bias, r.bias);
        EXPECT_EQ(sig.itemsChanged, ++reports);
    }

    b.kf.first->flags |= 8;
    PolydiaItem* head = P.p.items;
    ASSERT_TRUE(head && head->next && !head->next->next);
    PolydiaItem* second = head->next;
    P.p.ItemShow(head->kf, 0);
    P.p.ItemShow(second->kf, 1);
    EXPECT_EQ(P.p.ItemNextWithSelectedKey(nullptr, true), second);
    EXPECT_EQ(P.p.ItemNextWithSelectedKey(nullptr, false), head);
    EXPECT_EQ(P.p.ItemNextWithSelectedKey(second, false), second);
}

// The area's mapping on 128 pixels between 2-pixel edges, the narrowest value window, the two
// exclusive locks, the curve hit under 3 pixels from head or tail, a key added within the limits.
TEST(CurveArea, MappingLocksCurveHitsAndAddedKeys)
{
    Panel P;
    PolyCurves* c = P.p.curves;
    ASSERT_EQ(c->width(), 132);
    EXPECT_EQ(c->x_by_t(0.0), 2);
    EXPECT_EQ(c->x_by_t(1.0), 130);
    EXPECT_EQ(c->x_by_t(0.5), 66);
    EXPECT_EQ(c->y_by_v(0.0), 130);
    EXPECT_EQ(c->y_by_v(1.0), 2);
    EXPECT_DOUBLE_EQ(c->t_by_x(66), 0.5);
    EXPECT_DOUBLE_EQ(c->v_by_y(34), 0.75);

    c->SetValueRange(0.3, 0.3);
    EXPECT_DOUBLE_EQ(c->vlow, 0.3);
    EXPECT_DOUBLE_EQ(c->vhigh, 0.3 + 1e-6);
    c->SetValueRange(0.0, 1.0);

    c->ArgLock();
    EXPECT_TRUE(c->hLock);
    c->ValueLock();
    EXPECT_TRUE(c->vLock);
    EXPECT_FALSE(c->hLock);
    c->ArgLock();
    EXPECT_TRUE(c->hLock);
    EXPECT_FALSE(c->vLock);
    c->ArgLock();
    EXPECT_FALSE(c->hLock);

    // Two flat curves at 0.5 (row 66): 2 pixels off hits, 3 does not; from the head or the tail.
    Curve a, b;
    a.add(0.0, 0.5);
    a.add(1.0, 0.5);
    b.add(0.0, 0.5);
    b.add(1.0, 0.5);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolydiaItem* head = P.p.items;
    PolydiaItem* tail = head->next;
    ASSERT_TRUE(tail);
    int comp = -1;
    EXPECT_EQ(c->FindCurve(66, 68, &comp), head);
    EXPECT_EQ(comp, 0);
    EXPECT_EQ(c->FindCurve(66, 69, &comp), nullptr);
    EXPECT_EQ(c->FindCurve(66, 63, &comp), nullptr);
    EXPECT_EQ(c->FindCurveReverse(66, 64, &comp), tail);
    c->SetCurrentCurve(tail);
    EXPECT_EQ(P.p.items, tail);
    EXPECT_EQ(tail->next, head);
    EXPECT_EQ(head->prev, tail);

    // A key added on a curve below its bottom limit is held at the limit.
    Curve low;
    low.add(0.0, -0.5);
    P.p.ItemAdd(&low.kf, "Low", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    c->SetCurrentCurve(P.p.ItemByKf(&low.kf));
    ASSERT_TRUE(P.p.ItemByKf(&low.kf)->bottomLimited());
    c->AddKeyHere(98, -1);
    ASSERT_EQ(low.keys(), 2);
    EXPECT_EQ(low.key(1)->v[0], 0.0);
}

// A curve of three flat components (0.25, 0.5 and 0.75, rows 98, 66 and 34) is hit in the
// component whose line passes the point, the first one in order where two meet; a key added
// there and a Control click select that component.
TEST(CurveArea, CurveHitsNameTheComponentUnderThePoint)
{
    Panel P;
    PolyCurves* c = P.p.curves;
    Curve a(3), b(3);
    a.add(0.0, 0.25, 0.5, 0.75);
    a.add(1.0, 0.25, 0.5, 0.75);
    b.add(0.0, 0.5, 0.5, 0.5);
    b.add(1.0, 0.5, 0.5, 0.5);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolydiaItem* item = P.p.items;
    ASSERT_EQ(c->y_by_v(0.75), 34);
    struct Row {
        int y, component;
    } rows[] = {{98, 0}, {100, 0}, {66, 1}, {64, 1}, {34, 2}, {36, 2}};
    for (const Row& r : rows) {
        int comp = -1;
        EXPECT_EQ(c->FindCurve(66, r.y, &comp), item) << r.y;
        EXPECT_EQ(comp, r.component) << r.y;
        comp = -1;
        EXPECT_EQ(c->FindCurveReverse(66, r.y, &comp), item) << r.y;
        EXPECT_EQ(comp, r.component) << r.y;
    }
    int comp = -1;
    EXPECT_EQ(c->FindCurve(66, 82, &comp), nullptr);

    // Shift on component 2 adds a key with component 2 selected.
    press(c, QPoint(34, 34), Qt::ShiftModifier);
    release(c, QPoint(34, 34));
    ASSERT_EQ(a.keys(), 3);
    EXPECT_EQ(a.key(1)->flags & 0x38u, 0x20u);
    // Control on component 1 selects component 1 of every key, the selection of 2 staying.
    press(c, QPoint(98, 66), Qt::ControlModifier);
    release(c, QPoint(98, 66));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.key(i)->flags & 0x38u, i == 1 ? 0x30u : 0x10u) << i;

    // Where all three meet, component 0 is first.
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    c->SetCurrentCurve(P.p.ItemByKf(&b.kf));
    comp = -1;
    EXPECT_EQ(c->FindCurve(66, 66, &comp), P.p.ItemByKf(&b.kf));
    EXPECT_EQ(comp, 0);
}

// The area's drawing: every component's line, flat past the last key to the right edge, and
// from the first key's own values; a curve without keys flat at 0 in each component; key marks
// for each component; the erase pass paints it all in the background again.
TEST(CurveArea, DrawsEveryComponentAndErases)
{
    Panel P;
    P.curvesOnly();
    PolyCurves* c = P.p.curves;
    Curve a(2), none(2);
    a.add(0.25, 0.25, 0.75);
    a.add(0.75, 0.75, 0.25);
    P.p.ItemAdd(&none.kf, "None", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    const QColor c0(200, 0, 0), c1(0, 0, 200), n0(0, 150, 0), n1(150, 0, 150);
    P.p.ItemSetColor(&a.kf, c0, c1, Qt::black);
    P.p.ItemSetColor(&none.kf, n0, n1, Qt::black);
    QImage img(c->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        c->DrawCurves(&p, 1, 0);
    }
    const int ax = c->x_by_t(0.25), bx = c->x_by_t(0.75), y25 = c->y_by_v(0.25), y75 = c->y_by_v(0.75);
    ASSERT_EQ(ax, 34);
    ASSERT_EQ(bx, 98);
    EXPECT_EQ(img.pixelColor(130, y75), c0);
    EXPECT_EQ(img.pixelColor(130, y25), c1);
    EXPECT_EQ(img.pixelColor(bx, y25 + 1), c1); // the mark of component 1 at the last key
    EXPECT_EQ(img.pixelColor(ax, y25 + 1), c0); // and of component 0 at the first
    for (int y = 0; y < c->y_by_v(0.5); ++y) EXPECT_NE(img.pixelColor(ax + 2, y), c0) << y;
    EXPECT_EQ(img.pixelColor(66, c->y_by_v(0.0)), n1); // both flat at 0, component 1 last
    {
        QPainter p(&img);
        c->DrawCurves(&p, 0, 0);
    }
    const QColor back = c->palette().color(QPalette::Window);
    for (QPoint at : {QPoint(130, y75), QPoint(130, y25), QPoint(bx, y25 + 1), QPoint(66, c->y_by_v(0.0))})
        EXPECT_EQ(img.pixelColor(at), back) << at.x() << "," << at.y();
}

// The items are drawn from the tail to the head, so the head lies on top where curves meet; a
// hidden item is not drawn, even as the head, until it is shown again.
TEST(CurveArea, ShownItemsFromTheTailWithTheHeadOnTop)
{
    Panel P;
    P.curvesOnly();
    PolyCurves* c = P.p.curves;
    Curve a(1), b(1), h(1);
    for (Curve* k : {&a, &b, &h}) k->add(0.5, 0.5);
    const QColor ca(200, 0, 0), cb(0, 0, 200), ch(0, 150, 0);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&h.kf, "H", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetColor(&a.kf, ca);
    P.p.ItemSetColor(&b.kf, cb);
    P.p.ItemSetColor(&h.kf, ch);
    P.p.ItemShow(&h.kf, 0);
    const QPoint at(10, c->y_by_v(0.5));
    auto drawn = [&] {
        QImage img(c->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        c->DrawCurves(&p, 1, 0);
        p.end();
        return img;
    };
    QImage img = drawn();
    EXPECT_EQ(img.pixelColor(at), cb);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ASSERT_NE(img.pixelColor(x, y), ch) << x << "," << y;
    P.p.ItemShow(&h.kf, 1);
    EXPECT_EQ(drawn().pixelColor(at), ch);
}

// A selected key is drawn as a 5 x 5 black square round a 3 x 3 white one; erasing covers the
// whole 5 x 5 square of every key mark, centred on the key's point, with the background.
TEST(CurveArea, ErasingCoversTheFiveByFiveSquareOfEveryMark)
{
    Panel P;
    P.curvesOnly();
    PolyCurves* c = P.p.curves;
    Curve a(1);
    a.add(0.25, 0.5);
    a.add(0.75, 0.5)->flags |= PolyComponentBit(0);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    QImage img(c->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        c->DrawCurves(&p, 1, 0);
    }
    const int y = c->y_by_v(0.5);
    const QPoint keys[] = {{c->x_by_t(0.25), y}, {c->x_by_t(0.75), y}};
    const QPoint sel = keys[1];
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const bool inner = std::abs(dx) <= 1 && std::abs(dy) <= 1;
            EXPECT_EQ(img.pixelColor(sel + QPoint(dx, dy)), inner ? QColor(Qt::white) : QColor(Qt::black)) << dx << "," << dy;
        }
    {
        QPainter p(&img);
        c->DrawCurves(&p, 0, 0);
    }
    const QColor back = c->palette().color(QPalette::Window);
    for (QPoint k : keys)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                EXPECT_EQ(img.pixelColor(k + QPoint(dx, dy)), back) << k.x() << " " << dx << "," << dy;
}

// An Alt press on an empty spot starts no drag; moving on with Alt held scrubs the time: the
// time under the pointer in the panel's segment. Without Alt the move sends nothing.
TEST(CurveArea, AltDragFromAnEmptySpotSendsTheTimeUnderThePointer)
{
    Panel P;
    P.curvesOnly();
    PolyCurves* c = P.p.curves;
    P.p.SetVTimeSegment(2.0, 6.0);
    QList<double> times;
    QObject::connect(&P.p, &Polydia::TimeSignal, [&](double t) { times << t; });
    press(c, QPoint(20, 50), Qt::AltModifier);
    ASSERT_EQ(c->dragMode, 0);
    struct Case {
        int x;
        Qt::KeyboardModifiers mods;
        bool sent;
    } cases[] = {{66, Qt::AltModifier, true}, {34, Qt::AltModifier, true}, {98, Qt::NoModifier, false}};
    for (const Case& k : cases) {
        times.clear();
        mouse(c, QEvent::MouseMove, QPoint(k.x, 50), Qt::NoButton, Qt::LeftButton, k.mods);
        if (!k.sent) {
            EXPECT_TRUE(times.isEmpty()) << k.x;
            continue;
        }
        ASSERT_EQ(times.size(), 1) << k.x;
        EXPECT_DOUBLE_EQ(times[0], 2.0 + 4.0 * c->t_by_x(k.x)) << k.x;
    }
    EXPECT_DOUBLE_EQ(2.0 + 4.0 * c->t_by_x(66), 4.0);
    release(c, QPoint(98, 50));
}

namespace {

// The area drawn alone into a white image.
QImage drawnArea(PolyCurves* c)
{
    QImage img(c->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    c->DrawCurves(&p, 1, 0);
    return img;
}

// The pixels of a rectangle differ between two images.
int differing(const QImage& a, const QImage& b, QRect r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

int countColour(const QImage& img, QRect r, QColor c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == c;
    return n;
}

} // namespace

// The head item's name only with its flag, right-aligned 8 pixels from the edge with its
// baseline at the font's line height, in (128, 96, 96).
TEST(CurveArea, NameOnlyWithItsFlagAtTheTopRight)
{
    Panel P;
    P.p.InternalHScaleShowSet(0);
    P.p.InternalVScaleShowSet(0);
    PolyCurves* c = P.p.curves;
    Curve a;
    a.add(0.5, 0.0);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    const QFont font = XoNamedFont(QStringLiteral("Helvetica"), 8);
    const QFontMetrics fm(font);
    QImage expected(c->size(), QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setFont(font);
        p.setPen(QColor(128, 96, 96));
        p.drawText(c->width() - fm.horizontalAdvance(QStringLiteral("Level")) - 8, fm.height(),
                   QStringLiteral("Level"));
    }
    const QRect top(0, 0, c->width(), fm.height() + fm.descent() + 2);
    ASSERT_LT(top.bottom(), c->y_by_v(0.0) - 3);
    QImage blank(c->size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    ASSERT_GT(differing(expected, blank, top), 0);
    P.p.InternalNameShowSet(0);
    EXPECT_EQ(differing(drawnArea(c), blank, top), 0);
    P.p.InternalNameShowSet(1);
    EXPECT_EQ(differing(drawnArea(c), expected, top), 0);
}

// Value labels in hundredths: the first one found by stepping from 0 toward the window's low
// end, the one just below a low end under zero included; each at x 5, baseline half the ascent
// below its row.
TEST(CurveArea, ValueLabelsStepFromZeroToTheLowEnd)
{
    struct Case {
        double low, high;
    } cases[] = {{-0.24, 0.75}, {0.01, 1.0}, {-0.5, 0.4}};
    const QFont font = XoNamedFont(QStringLiteral("Helvetica"), 8);
    const QFontMetrics fm(font);
    for (const Case& k : cases) {
        Panel P;
        P.p.InternalHScaleShowSet(0);
        P.p.InternalNameShowSet(0);
        P.p.InternalVScaleShowSet(1);
        PolyCurves* c = P.p.curves;
        c->vlow = k.low;
        c->vhigh = k.high;
        const int h = c->height(), H = h - 4, B = h - 2;
        const double span = k.high - k.low, s = span * 100;
        ASSERT_LT(span, 1.00001);
        double step = 0;
        for (double d : {1, 5, 10, 25, 50, 100, 1000, 10000})
            if (d * H / s > (4 * fm.height()) / 3) {
                step = d;
                break;
            }
        ASSERT_GT(step, 0);
        const double lowf = k.low * 100, highf = k.high * 100;
        double label = 0;
        if (label < lowf)
            while (label < lowf) label += step;
        else
            while (label > lowf) label -= step;
        QImage expected(c->size(), QImage::Format_ARGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setFont(font);
            p.setPen(QColor(128, 128, 128));
            for (; label <= highf + 1; label += step) {
                const int y = int(B - (label / 100 - k.low) * (B - 2) / span);
                p.drawText(5, y + fm.ascent() / 2, QString::asprintf("%1.2f", label / 100));
            }
        }
        const QRect right(4, 0, c->width() - 4, h);
        EXPECT_EQ(differing(drawnArea(c), expected, right), 0) << k.low << " " << k.high;
    }
}

// The inner value scale's ticks at the left edge: 3 pixels wide on multiples of 50, 2 on other
// multiples of 5, else 1; 2 high on multiples of 100, else 1; each at the row of its value.
TEST(CurveArea, InnerValueTicksWidenAndThickenOnMultiples)
{
    struct Case {
        double low, high;
    } cases[] = {
        {0, 1},    // hundredths, step 5: 0 and 100 are 3 x 2, 50 is 3 x 1, the rest 2 x 1
        {0, 20},   // step 1: 1 pixel on 1 .. 4, 2 on 5, 10, 15, 20
        {50, 250}, // step 10: 100 and 200 are 2 high, 150 is not
    };
    const QColor gray(128, 128, 128);
    for (const Case& k : cases) {
        Panel P;
        P.p.InternalHScaleShowSet(0);
        P.p.InternalNameShowSet(0);
        P.p.InternalVScaleShowSet(1);
        PolyCurves* c = P.p.curves;
        c->vlow = k.low;
        c->vhigh = k.high;
        const int h = c->height(), H = h - 4, B = h - 2;
        const double span = k.high - k.low;
        const double factor = span < 1.00001 ? 100 : 1, s = span * factor;
        double step = 0;
        for (double d : {1, 5, 10, 25, 50, 100})
            if (d * H / s > 5) {
                step = d;
                break;
            }
        ASSERT_GT(step, 0);
        QImage expected(c->size(), QImage::Format_ARGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            for (double tick = std::trunc(k.low * factor / step) * step; tick <= k.high * factor + 1; tick += step) {
                const long n = long(std::fabs(tick) + 0.1);
                const int y = int(B - (std::trunc(tick + 1e-5) / factor - k.low) * (B - 2) / span);
                const int wd = n % 50 == 0 ? 3 : n % 5 == 0 ? 2 : 1;
                p.fillRect(0, y, wd, n % 100 == 0 ? 2 : 1, gray);
            }
        }
        const QRect edge(0, 0, 4, h);
        EXPECT_EQ(differing(drawnArea(c), expected, edge), 0) << k.low << " " << k.high;
    }
}

// A segment reaching past an active limit runs along the limit's row from the integer crossing
// on; an item without the limit draws it as it is. Top limit 0.75 (row 34), bottom 0.25 (row 98).
TEST(CurveArea, SegmentsPastActiveLimitsRunAlongThem)
{
    struct Case {
        double v1;
        unsigned flags;
        QPoint on[3], off[2];
    } cases[] = {
        // (34,66) to (98,-62), crossing row 34 at x 50
        {1.5, 7, {{42, 50}, {80, 34}, {120, 34}}, {{40, 34}, {60, 14}}},
        {1.5, 3, {{42, 50}, {60, 14}, {50, 34}}, {{80, 34}, {120, 34}}},
        // (34,66) to (98,194), crossing row 98 at x 50
        {-0.5, 7, {{42, 82}, {80, 98}, {120, 98}}, {{40, 98}, {60, 118}}},
        {-0.5, 5, {{42, 82}, {60, 118}, {50, 98}}, {{80, 98}, {120, 98}}},
    };
    const QColor col(200, 0, 0);
    for (const Case& k : cases) {
        Panel P;
        P.curvesOnly();
        PolyCurves* c = P.p.curves;
        Curve a;
        a.add(0.25, 0.5)->continuity = 1.0;
        a.add(0.75, k.v1)->continuity = 1.0;
        PolydiaItem* it = P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        it->flags = k.flags;
        it->ltop = 0.75;
        it->lbottom = 0.25;
        P.p.ItemSetColor(&a.kf, col, col, col);
        ASSERT_EQ(c->y_by_v(0.75), 34);
        ASSERT_EQ(c->y_by_v(0.25), 98);
        const QImage img = drawnArea(c);
        for (QPoint at : k.on)
            EXPECT_EQ(img.pixelColor(at), col) << k.v1 << " " << k.flags << " " << at.x() << "," << at.y();
        for (QPoint at : k.off)
            EXPECT_NE(img.pixelColor(at), col) << k.v1 << " " << k.flags << " " << at.x() << "," << at.y();
    }
}

// The time grid: the first step of more than 20 pixels, lines while below the segment end (none
// at the end itself); frame ticks at 5 frames with 3.2 pixels a frame, none below 25 pixels a second.
TEST(CurveArea, TimeGridStepsAndTicksStopBeforeTheEnd)
{
    const QColor gray(128, 128, 128), tick(96, 96, 96);
    struct Case {
        double end;
        std::vector<int> lines, free;
        int ticks;
        double start = 0;
    } cases[] = {
        {2.0, {2, 66}, {130, 34, 98}, 8},
        {128.0 / 21, {2, 23, 44}, {12}, 0},
        {6.4, {2, 102}, {22, 130}, 0},
        // 0.1 pixels a second: 120 s are 12 pixels, 300 s are 30; lines at 3000, 3300, ... s
        {4280, {2, 32, 62, 92, 122}, {33, 63, 93, 123}, 0, 3000},
    };
    for (const Case& k : cases) {
        Panel P;
        P.p.InternalVScaleShowSet(0);
        P.p.InternalNameShowSet(0);
        P.p.InternalHScaleShowSet(1);
        P.p.SetTimebase(20);
        P.p.SetVTimeSegment(k.start, k.end);
        PolyCurves* c = P.p.curves;
        const QImage img = drawnArea(c);
        for (int x : k.lines) EXPECT_GT(countColour(img, QRect(x, 0, 1, 128), gray), 20) << k.end << " " << x;
        for (int x : k.free) EXPECT_EQ(countColour(img, QRect(x, 0, 1, 132), gray), 0) << k.end << " " << x;
        EXPECT_EQ(countColour(img, QRect(0, 130, 132, 1), tick), k.ticks) << k.end;
        if (k.ticks)
            for (int i = 0; i < k.ticks; ++i) EXPECT_EQ(img.pixelColor(2 + 16 * i, 131), tick) << i;
    }
}

// Smooth intervals: every component follows its own samples from its own key to the next.
TEST(CurveArea, SmoothIntervalsSampleEveryComponent)
{
    for (bool loop : {false, true}) {
        Panel P;
        P.curvesOnly();
        PolyCurves* c = P.p.curves;
        Curve a(3);
        a.add(0.25, 0.25, 0.5, 0.75);
        a.add(0.75, 0.75, 0.5, 0.25);
        if (loop) a.key(1)->flags |= XoKeyLoopEnd;
        const QColor cols[3] = {QColor(200, 0, 0), QColor(0, 0, 200), QColor(0, 150, 0)};
        P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        P.p.ItemSetColor(&a.kf, cols[0], cols[1], cols[2]);
        const QImage img = drawnArea(c);
        // Past a loop end the curve bends back toward the first key: near it the chords of
        // the samples stray from the curve, so the looped case is judged up to the 7th sample.
        const int ax = c->x_by_t(0.25), bx = loop ? c->x_by_t(0.25 + 0.5 * 7 / 9) : c->x_by_t(0.75) - 2;
        for (int x = ax + 2; x <= bx; ++x) {
            if (std::abs(x - 66) <= 5) continue;
            double v[3];
            XoKfValue(&a.kf, c->t_by_x(x), v);
            for (int comp = 0; comp < 3; ++comp) {
                const int y = c->y_by_v(v[comp]);
                EXPECT_GT(countColour(img, QRect(x, y - 2, 1, 5), cols[comp]), 0)
                    << loop << " " << comp << " " << x << "," << y;
            }
        }
    }
}

// A smooth curve of one component, drawn as a polyline: flat to the first key, nine
// chords through eight samples at k + (k' - k) * s / 9 in each interval, flat after the last key,
// a 3 x 3 mark on each key.
TEST(CurveArea, SmoothIntervalsAreNineChords)
{
    Panel P;
    P.curvesOnly();
    PolyCurves* c = P.p.curves;
    Curve a;
    a.add(0.1, 0.2);
    a.add(0.4, 0.9)->tension = -0.8;
    a.add(0.9, 0.1);
    const QColor col(200, 0, 0);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetColor(&a.kf, col, col, col);
    QImage expected(c->size(), QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setPen(QPen(col, 1, Qt::SolidLine));
        const double t[3] = {0.1, 0.4, 0.9}, v[3] = {0.2, 0.9, 0.1};
        p.drawLine(2, c->y_by_v(v[0]), c->x_by_t(t[0]), c->y_by_v(v[0]));
        for (int i = 0; i < 2; ++i) {
            QPoint from(c->x_by_t(t[i]), c->y_by_v(v[i]));
            for (int s = 1; s <= 9; ++s) {
                const double kt = t[i] + (t[i + 1] - t[i]) * s / 9;
                double val[3];
                XoKfValue(&a.kf, kt, val);
                const QPoint to(c->x_by_t(kt), c->y_by_v(s == 9 ? v[i + 1] : val[0]));
                p.drawLine(from, to);
                from = to;
            }
        }
        p.drawLine(c->x_by_t(t[2]), c->y_by_v(v[2]), c->width() - 2, c->y_by_v(v[2]));
        for (int i = 0; i < 3; ++i) p.fillRect(c->x_by_t(t[i]) - 1, c->y_by_v(v[i]) - 1, 3, 3, col);
    }
    EXPECT_EQ(differing(drawnArea(c), expected, expected.rect()), 0);
}

TEST(CurveEditor, HullsSelectionAndCounts)
{
    Panel P;
    Curve a(2);
    a.add(0.0, 0.2, 1.5);
    a.add(0.5, -0.25, 0.4);
    a.add(1.0, 0.6, 0.7);
    P.p.ItemAdd(&a.kf, "Pair", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    // Bounds inclusive: the key at 0.5 in both components, the one at 1.0 in component 0 only.
    EXPECT_EQ(P.p.SelectKeysByRect(1.0, -0.25, 0.5, 0.6), 3);
    EXPECT_EQ(P.p.NumberOf(1, false), 3);
    EXPECT_EQ(P.p.NumberOf(2, false), 2); // a key with two selected components counts once
    EXPECT_EQ(P.p.NumberOf(3, false), 1);
    EXPECT_EQ(P.p.NumberOf(9, false), 0);
    P.p.CalcHull();
    EXPECT_EQ(P.p.hullAll[0], 0.0);
    EXPECT_EQ(P.p.hullAll[1], -0.25);
    EXPECT_EQ(P.p.hullAll[2], 1.0);
    EXPECT_EQ(P.p.hullAll[3], 1.5);
    EXPECT_EQ(P.p.hullSel[0], 0.5);
    EXPECT_EQ(P.p.hullSel[1], -0.25);
    EXPECT_EQ(P.p.hullSel[2], 1.0);
    EXPECT_EQ(P.p.hullSel[3], 0.6);
    P.p.DeselectKeys();
    EXPECT_EQ(P.p.NumberOf(2, false), 0);
    P.p.CalcHull();
    EXPECT_EQ(P.p.hullSel[0], 3e37);
    EXPECT_EQ(P.p.hullSel[2], -1e37);
}

TEST(CurveEditor, SetTimeIgnoresTenMicroseconds)
{
    Panel P;
    P.p.SetTime(0.0);
    EXPECT_EQ(P.p.curves->curTime, 0.0);
    P.p.SetTime(1e-5);
    EXPECT_EQ(P.p.curves->curTime, 0.0);
    P.p.SetTime(1.1e-5);
    EXPECT_EQ(P.p.curves->curTime, 1.1e-5);
    // Away from 0: the change counts, not the sum.
    P.p.SetTime(0.5);
    P.p.SetTime(0.500005);
    EXPECT_EQ(P.p.curves->curTime, 0.5);
    P.p.SetTime(-0.5);
    EXPECT_EQ(P.p.curves->curTime, -0.5);
}

TEST(CurveEditor, HitWithinThreeAndAHalfPixels)
{
    Panel P;
    Curve a;
    a.add(0.5, 0.5);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    ASSERT_EQ(c->width() - 4, 128);
    const double px = 1.0 / 128;
    t_Key* k = nullptr;
    for (double d : {3.5, -3.5}) {
        k = nullptr;
        EXPECT_TRUE(c->FindKey(0.5 + d * px, 0.5, &k, nullptr)) << d;
        EXPECT_EQ(k, a.key(0));
        EXPECT_TRUE(c->FindKey(0.5, 0.5 + d * px, nullptr, nullptr)) << d;
        EXPECT_TRUE(c->FindKey(0.5 + d * px, 0.5 + d * px, nullptr, nullptr)) << d;
    }
    for (double d : {3.6, -3.6}) {
        EXPECT_FALSE(c->FindKey(0.5 + d * px, 0.5, nullptr, nullptr)) << d;
        EXPECT_FALSE(c->FindKey(0.5, 0.5 + d * px, nullptr, nullptr)) << d;
    }
}

TEST(CurveEditor, ContinuityOneIsDrawnStraight)
{
    Panel P;
    Curve a;
    a.add(0.0, 0.1);
    a.add(0.5, 0.9);
    a.add(1.0, 0.1);
    for (t_Key* k = a.kf.first; k; k = k->next) {
        k->continuity = 1;
        k->bias = 1; // the interpolation bends; the drawing does not
    }
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetColor(&a.kf, QColor(200, 0, 0));
    PolyCurves* c = P.p.curves;
    QImage img(c->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        c->DrawCurve(P.p.items, &painter, 1);
    }
    // The middle of the curve's pixels in a column.
    auto curveY = [&](int x) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) == QColor(200, 0, 0)) {
                sum += y;
                ++n;
            }
        return n ? sum / n : -1.0;
    };
    const int x0 = c->x_by_t(0.0), x1 = c->x_by_t(0.5);
    const int y0 = c->y_by_v(0.1), y1 = c->y_by_v(0.9);
    for (int x = x0 + 8; x < x1 - 8; x += 7) {
        const double lineY = y0 + double(y1 - y0) * (x - x0) / (x1 - x0);
        EXPECT_NEAR(curveY(x), lineY, 1.5) << x;
    }
    // A sampled curve would stand well off the line.
    double bent[3];
    XoKfValue(&a.kf, 0.25, bent);
    const int xq = c->x_by_t(0.25);
    EXPECT_GT(std::fabs(c->y_by_v(bent[0]) - (y0 + double(y1 - y0) * (xq - x0) / (x1 - x0))), 6.0);
}

// A press on a key of a curve that is not the head makes that curve the head; a press on a key
// of the head leaves the order as it is.
TEST(CurveEditor, PressOnAKeyMakesItsCurveCurrent)
{
    Panel P;
    Curve a, b;
    a.add(0.5, 0.2);
    b.add(0.5, 0.8);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    PolydiaItem* head = P.p.items;
    PolydiaItem* other = head->next;
    ASSERT_TRUE(other);
    const double vOther = other->kf == &a.kf ? 0.2 : 0.8, vHead = 1.0 - vOther;
    const QPoint atOther(c->x_by_t(0.5), c->y_by_v(vOther)), atHead(c->x_by_t(0.5), c->y_by_v(vHead));
    press(c, atOther);
    release(c, atOther);
    EXPECT_EQ(P.p.items, other);
    EXPECT_EQ(other->next, head);
    press(c, atOther);
    release(c, atOther);
    EXPECT_EQ(P.p.items, other);
    EXPECT_EQ(other->next, head);
}

TEST(CurveEditor, DragOfAKeyIsOneEdit)
{
    Panel P;
    Curve a;
    a.add(0.0, 0.2);
    a.add(0.5, 0.5);
    a.add(1.0, 0.2);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    Signals s(&P.p);
    QStringList areaEnds;
    QObject::connect(c, &PolyCurves::EndOfEditing, [&](QString t) { areaEnds << t; });
    const QPoint at(c->x_by_t(0.5), c->y_by_v(0.5));
    // A press and release without movement selects and edits nothing.
    press(c, at);
    EXPECT_EQ(c->dragMode, 1);
    EXPECT_NE(a.key(1)->flags & PolyComponentBit(0), 0u);
    release(c, at);
    EXPECT_TRUE(areaEnds.isEmpty());
    EXPECT_EQ(s.itemsChanged, 0);
    // A drag 16 pixels up and 8 to the right: the key follows the pixels.
    press(c, at);
    for (int i = 1; i <= 8; ++i) moveTo(c, at + QPoint(i, -2 * i));
    release(c, at + QPoint(8, -16));
    EXPECT_EQ(areaEnds, QStringList{QStringLiteral("Level")});
    EXPECT_EQ(s.itemsChanged, 8);
    EXPECT_NEAR(a.key(1)->v[0], c->v_by_y(at.y() - 16), 1e-12);
    EXPECT_NEAR(a.key(1)->time, c->t_by_x(at.x() + 8), 1e-12);
    EXPECT_TRUE(s.lockFree);
    EXPECT_FALSE(XoAccessHeld());
    // With the horizontal lock only the value moves.
    c->ArgLock();
    const double t0 = a.key(1)->time;
    const QPoint k(c->x_by_t(t0), c->y_by_v(a.key(1)->v[0]));
    press(c, k);
    moveTo(c, k + QPoint(10, 5));
    release(c, k + QPoint(10, 5));
    EXPECT_EQ(a.key(1)->time, t0);
    c->ValueLock();
    EXPECT_FALSE(c->hLock);
    EXPECT_TRUE(c->vLock);
}

// Each press that hits a key or a curve tells once that the selection may have changed; a press
// on nothing starts the rubber band, which tells it at the release.
TEST(CurveArea, PressesThatHitSomethingReportTheSelection)
{
    struct Row {
        const char* what;
        double t, v;
        Qt::KeyboardModifiers mods;
        int keys;
        bool hit;
    } rows[] = {{"key", 0.25, 0.25, Qt::NoModifier, 2, true},
                {"curve with Shift", 0.5, 0.25, Qt::ShiftModifier, 3, true},
                {"curve with Control", 0.5, 0.25, Qt::ControlModifier, 2, true},
                {"curve", 0.5, 0.25, Qt::NoModifier, 2, true},
                {"nothing", 0.5, 0.75, Qt::NoModifier, 2, false}};
    for (const Row& r : rows) {
        Panel P;
        Curve a;
        a.add(0.25, 0.25);
        a.add(0.75, 0.25);
        P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        PolyCurves* c = P.p.curves;
        Signals s(&P.p);
        const QPoint at(c->x_by_t(r.t), c->y_by_v(r.v));
        press(c, at, r.mods);
        EXPECT_EQ(s.selection, r.hit ? 1 : 0) << r.what;
        EXPECT_EQ(a.keys(), r.keys) << r.what;
        release(c, at);
        EXPECT_EQ(s.selection, 1) << r.what;
        EXPECT_TRUE(s.lockFree) << r.what;
    }
}

TEST(CurveEditor, ShiftClickAddsAKeyAsOneEdit)
{
    Panel P;
    Curve a;
    a.add(0.0, 0.25);
    a.add(1.0, 0.25);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    QStringList ends;
    QObject::connect(c, &PolyCurves::EndOfEditing, [&](QString t) { ends << t; });
    const QPoint at(c->x_by_t(0.5), c->y_by_v(0.25));
    press(c, at, Qt::ShiftModifier);
    release(c, at);
    EXPECT_EQ(a.keys(), 3);
    EXPECT_EQ(ends, QStringList{QStringLiteral("Level")});
}

TEST(CurveEditor, MenuEntries)
{
    Panel P;
    Curve a, b;
    a.add(0, 0.1);
    a.add(1, 0.2);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyMenuState st;
    delete P.p.curves->buildMenu(10, 10, &st);
    EXPECT_TRUE(st.addKey);
    EXPECT_FALSE(st.del);
    a.key(0)->flags |= PolyComponentBit(0);
    delete P.p.curves->buildMenu(10, 10, &st);
    EXPECT_TRUE(st.del);
    a.key(1)->flags |= PolyComponentBit(0);
    delete P.p.curves->buildMenu(10, 10, &st);
    EXPECT_FALSE(st.del); // every key selected
    EXPECT_TRUE(st.shape);
    b.add(0, 0.5);
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    QMenu* m = P.p.curves->buildMenu(10, 10, &st);
    EXPECT_FALSE(st.addKey);
    EXPECT_EQ(m->actions().first()->text(), QStringLiteral("&Delete"));
    delete m;
}

TEST(CurveEditor, EditCallbackRunsWithoutTheLock)
{
    Panel P;
    Curve a;
    a.add(0, 0.1)->flags |= PolyComponentBit(0);
    a.add(1, 0.2)->flags |= PolyComponentBit(0);
    static bool lockFree = false;
    P.p.ItemAdd(
        &a.kf, "A", "RelTime", "AsIs",
        [](void*, double* v) {
            lockFree = !XoAccessHeld();
            v[0] = 0.75;
            return 1;
        },
        nullptr, nullptr);
    Signals s(&P.p);
    P.p.EditSelKeys();
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(a.key(0)->v[0], 0.75);
    EXPECT_EQ(a.key(1)->v[0], 0.75);
    EXPECT_EQ(s.ends, QStringList{QStringLiteral("Edit parameter(s)")});
    EXPECT_EQ(s.itemChanged, 0);
}

TEST(ValueScale, NumberAndAngleSteps)
{
    PolyScaleSteps s = PolyNumberSteps(0, 1, 60, 13);
    EXPECT_EQ(s.factor, 100);
    EXPECT_EQ(s.tick, 10);
    EXPECT_EQ(s.label, 50);
    EXPECT_TRUE(s.decimals);
    // Labels start above 0: 0.50 and 1.00.
    EXPECT_EQ(PolyNumberLabel(50, s), QStringLiteral("0.50"));
    EXPECT_EQ(PolyNumberLabel(100, s), QStringLiteral("1.00"));
    s = PolyNumberSteps(0, 255, 60, 13);
    EXPECT_EQ(s.factor, 1);
    EXPECT_FALSE(s.decimals);
    EXPECT_EQ(PolyNumberLabel(100, s), QStringLiteral("100"));
    // Under 9 pixels: one step over the window, never zero.
    for (int H : {0, 1, 4, 8}) {
        s = PolyNumberSteps(0, 1, H, 13);
        const PolyScaleSteps a = PolyAngleSteps(0, 1, H, 13);
        if (H == 0) {
            EXPECT_EQ(s.tick, 0); // nothing is drawn
            EXPECT_EQ(a.tick, 0);
            continue;
        }
        EXPECT_GE(s.tick, 100) << H;
        EXPECT_GE(s.label, 100) << H;
        EXPECT_GE(a.tick, 360) << H;
        EXPECT_GE(a.label, 360) << H;
    }
    PolyScaleSteps a = PolyAngleSteps(0, 1, 360, 13);
    EXPECT_EQ(a.tick, 10);
    EXPECT_EQ(a.label, 30);
    a = PolyAngleSteps(0, 1, 720, 13);
    EXPECT_EQ(a.tick, 5);
    EXPECT_EQ(a.label, 10);
    // One-degree steps need more than 5 pixels a degree (ticks) and more than (4 x 13) div 3 = 17
    // (labels); exactly 5 and exactly 17 take the next step.
    const struct {
        int H;
        double tick, label;
    } quarter[] = {{450, 5, 10}, {900, 1, 10}, {1530, 1, 10}, {1800, 1, 1}};
    for (const auto& q : quarter) {
        a = PolyAngleSteps(0, 0.25, q.H, 13); // 90 degrees
        EXPECT_EQ(a.tick, q.tick) << q.H;
        EXPECT_EQ(a.label, q.label) << q.H;
    }
}

TEST(ValueScale, HorizontalDragZoomsAboutThePointer)
{
    Panel P;
    Curve a;
    a.add(0, 0.5);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    ASSERT_TRUE(P.p.VScaleShowSet(1));
    PolyVScale* v = P.p.vscale;
    v->resize(40, 132);
    v->Set(0, 0, 1);
    const int H = v->height() - 4;
    const QPoint at(10, v->yOf(0.5));
    press(v, at);
    moveTo(v, at + QPoint(H / 2, 0));
    release(v, at + QPoint(H / 2, 0));
    EXPECT_NEAR(P.p.curves->vlow, 0.25, 1e-9);
    EXPECT_NEAR(P.p.curves->vhigh, 0.75, 1e-9);
    // A vertical drag scrolls by the pixels.
    press(v, at);
    moveTo(v, at + QPoint(0, H / 4));
    release(v, at + QPoint(0, H / 4));
    EXPECT_NEAR(P.p.curves->vlow, 0.25 + 0.125, 1e-9);
    EXPECT_NEAR(P.p.curves->vhigh, 0.75 + 0.125, 1e-9);
}

TEST(ValueScale, ColourColumnPreviewsADragAndADoubleClickFits)
{
    Panel P;
    Curve a(3);
    a.add(0.0, 0.2, 0.5, 0.8);
    a.add(1.0, 0.2, 0.5, 0.8);
    P.p.ItemAdd(&a.kf, "Tint", "RelTime", "rgbcolor", nullptr, nullptr, nullptr);
    P.p.ItemSetDimensions(&a.kf, 0, 1, 0, 255);
    ASSERT_TRUE(P.p.VScaleShowSet(1));
    PolyVScale* v = P.p.vscale;
    PolyCurves* c = P.p.curves;
    P.p.SetTime(0.5);
    // No key held: every row is the curve's colour now, trunc(value × 255).
    QImage img = v->grab().toImage();
    ASSERT_EQ(v->height(), c->height());
    const int T = 2, H = v->height() - 4; // the column fills rows T .. T + H - 1
    for (int y : {T + 1, T + H / 2, T + H - 2}) EXPECT_EQ(img.pixelColor(20, y), QColor(51, 127, 204)) << y;
    // The red mark of the first key dragged up in a window of -0.5 .. 1.5: each height previews
    // that key with the red channel moved by the height's value offset, clamped to 0 .. 255, green
    // and blue kept.
    c->SetValueRange(-0.5, 1.5);
    const QPoint at(c->x_by_t(0), c->y_by_v(0.2));
    press(c, at);
    moveTo(c, at + QPoint(0, -10));
    ASSERT_TRUE(c->hitKey);
    const t_Key* k = c->hitKey;
    img = v->grab().toImage();
    for (int y = T + 1; y < T + H - 1; y += 9) {
        const QColor px = img.pixelColor(20, y);
        const double red = std::clamp(c->v_by_y(y), 0.0, 1.0) * 255; // the key's red plus (v - the key's red)
        EXPECT_NEAR(px.red(), red, 3) << y;
        EXPECT_EQ(px.green(), 127) << y;
        EXPECT_EQ(px.blue(), 204) << y;
    }
    EXPECT_EQ(img.pixelColor(20, T + 1).red(), 255);
    EXPECT_EQ(img.pixelColor(20, T + H - 1).red(), 0);
    EXPECT_GT(k->v[0], 0.2);
    release(c, at + QPoint(0, -10));
    // A double click fits the window to the lowest and highest value of all keys, never less than
    // 0 .. 1.
    a.key(1)->v[2] = 1.25;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(10, 60), QPointF(v->mapToGlobal(QPoint(10, 60))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &dbl);
    EXPECT_DOUBLE_EQ(c->vlow, 0.0);
    EXPECT_DOUBLE_EQ(c->vhigh, 1.25);
    EXPECT_NEAR(v->low, 0, 1e-9);
    EXPECT_NEAR(v->high, 255 * 1.25, 1e-9);
}

// Without a held key the colour column shows the head item's colour at the current time taken
// into the item's key time: in an item spanning 2 .. 4 s, 3 s is key time 0.5.
TEST(ValueScale, ColourColumnTakesTheCurrentTimeIntoKeyTime)
{
    Panel P;
    Curve a(3);
    a.add(0.0, 0.0, 0.2, 0.9);
    a.add(1.0, 1.0, 0.6, 0.1);
    P.p.ItemAdd(&a.kf, "Tint", "RelTime", "rgbcolor", nullptr, nullptr, nullptr);
    P.p.ItemSetDimensions(&a.kf, 2, 4, 0, 255);
    ASSERT_TRUE(P.p.VScaleShowSet(1));
    PolyVScale* v = P.p.vscale;
    auto channel = [](double x) { return std::clamp(int(std::trunc(x * 255)), 0, 255); };
    struct Case {
        double time, keyTime;
    } cases[] = {{3, 0.5}, {2.5, 0.25}, {2, 0}, {4, 1}};
    for (const Case& k : cases) {
        P.p.SetTime(k.time);
        double want[3] = {0, 0, 0};
        XoKfValue(&a.kf, k.keyTime, want);
        const QImage img = v->grab().toImage();
        const int y = 2 + (v->height() - 4) / 2;
        EXPECT_EQ(img.pixelColor(20, y), QColor(channel(want[0]), channel(want[1]), channel(want[2]))) << k.time;
    }
}

// The ladders take the first step whose pixels are strictly more than the spacing; a 13-pixel
// line gives labels 17 pixels apart.
TEST(ValueScale, StepLaddersAtTheirBoundaries)
{
    struct Case {
        double low, high;
        int H;
        double tick, label;
        bool decimals;
    } cases[] = {
        {0, 1, 500, 5, 5, true}, // 5 pixels a hundredth is not more than 5
        {0, 1, 501, 1, 5, true},
        {0, 1, 340, 5, 10, true}, // 17 pixels for five hundredths is not more than 17
        {0, 1, 341, 5, 5, true},
        {0, 9.99, 60, 1, 5, true},
        {0, 10, 60, 1, 5, false}, // "%d" from a span of 10 on
    };
    for (const Case& c : cases) {
        const PolyScaleSteps s = PolyNumberSteps(c.low, c.high, c.H, 13);
        EXPECT_EQ(s.tick, c.tick) << c.high << " " << c.H;
        EXPECT_EQ(s.label, c.label) << c.high << " " << c.H;
        EXPECT_EQ(s.decimals, c.decimals) << c.high << " " << c.H;
    }
}

TEST(ValueScale, NumberMarks)
{
    // Base line 62, 60 pixels: rows are truncated toward the base line's side.
    EXPECT_EQ(PolyScaleY(0, 1, 62, 60, 0.005), 61);
    EXPECT_EQ(PolyScaleY(0, 1, 62, 60, 0.995), 2);
    EXPECT_EQ(PolyScaleY(0, 1, 62, 60, 0), 62);

    // Hundredths a pixel apart: widths by the multiple (50: 5, 10: 4, 5: 3, else 2), height 2 on
    // the hundreds.
    PolyScaleMarks m = PolyNumberMarks(0, 1, 602, 600, 13);
    ASSERT_GE(m.ticks.size(), 101u);
    struct Tick {
        int n, width, height;
    } ticks[] = {{0, 5, 2}, {3, 2, 1}, {5, 3, 1}, {10, 4, 1}, {25, 3, 1}, {50, 5, 1}, {70, 4, 1}, {100, 5, 2}};
    for (const Tick& t : ticks) {
        EXPECT_EQ(m.ticks[t.n].width, t.width) << t.n;
        EXPECT_EQ(m.ticks[t.n].height, t.height) << t.n;
        EXPECT_EQ(m.ticks[t.n].y, 602 - 6 * t.n) << t.n;
    }

    auto texts = [](const PolyScaleMarks& m) {
        QStringList out;
        for (const PolyScaleText& l : m.labels) out << l.text;
        return out;
    };
    // The low end is not labelled when it is 0 or above, it is when it is below 0.
    m = PolyNumberMarks(0, 1, 62, 60, 13);
    EXPECT_EQ(texts(m), (QStringList{"0.50", "1.00"}));
    EXPECT_EQ(m.labels[0].y, 32);
    m = PolyNumberMarks(-0.5, 0.5, 62, 60, 13);
    EXPECT_EQ(texts(m), (QStringList{"-0.50", "0.00", "0.50"}));
    m = PolyNumberMarks(0.5, 1.5, 62, 60, 13);
    EXPECT_EQ(texts(m), (QStringList{"1.00", "1.50"}));
    // A reversed window draws nothing.
    EXPECT_FALSE(PolyNumberMarks(1, 0, 62, 60, 13).drawn);
    EXPECT_TRUE(PolyNumberMarks(1, 0, 62, 60, 13).ticks.empty());
}

TEST(ValueScale, DegreeMarks)
{
    // One turn over 720 pixels: a tick every 5 degrees, widths 4 (and height 2) on whole turns,
    // 3 on right angles, 2 on multiples of 15, else 1.
    PolyScaleMarks m = PolyAngleMarks(0, 1, 722, 720, 13);
    ASSERT_GE(m.ticks.size(), 73u);
    struct Tick {
        int deg, width, height;
    } ticks[] = {{0, 4, 2}, {5, 1, 1}, {15, 2, 1}, {45, 2, 1}, {90, 3, 1}, {180, 3, 1}, {355, 1, 1}, {360, 4, 2}};
    for (const Tick& t : ticks) {
        const PolyScaleTick& k = m.ticks[t.deg / 5];
        EXPECT_EQ(k.width, t.width) << t.deg;
        EXPECT_EQ(k.height, t.height) << t.deg;
        EXPECT_NEAR(k.y, 722 - 2 * t.deg, 1) << t.deg; // steps are added up
    }
    // Labels every 10 degrees from the step the low end truncates to; negative ones round away
    // from zero by a hundredth, so each stays a multiple of the step.
    m = PolyAngleMarks(-0.25, 0.25, 362, 360, 13);
    QStringList texts;
    for (const PolyScaleText& l : m.labels) texts << l.text;
    ASSERT_GE(texts.size(), 17);
    EXPECT_EQ(texts.first(), QStringLiteral("-80"));
    for (const QString& t : texts) EXPECT_EQ(t.toInt() % 10, 0) << t.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("0")));
    // One turn over 100 pixels: a label every 90 degrees, the high end's own included.
    m = PolyAngleMarks(0, 1, 102, 100, 13);
    texts.clear();
    for (const PolyScaleText& l : m.labels) texts << l.text;
    EXPECT_EQ(texts, (QStringList{"0", "90", "180", "270", "360"}));
    ASSERT_EQ(m.labels.size(), 5u);
    EXPECT_EQ(m.labels.back().y, 2);
    EXPECT_EQ(m.labels.front().y, 102);
}

// Each bit of the mask changes one thing of the selected keys only: 1 the time (a segment
// fraction, scaled to the item's time range), 2 the selected components' values, 4, 8 and 16 the
// tension, continuity and bias. Unselected keys and components stay as they were.
TEST(CurveEditor, SetEditKeysChangesWhatItsMaskNames)
{
    struct Case {
        unsigned mask;
        bool time, value, tension, continuity, bias;
    } cases[] = {
        {1, true, false, false, false, false},  {2, false, true, false, false, false},
        {4, false, false, true, false, false},  {8, false, false, false, true, false},
        {16, false, false, false, false, true}, {3, true, true, false, false, false},
        {28, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        Panel P;
        Curve a(2);
        a.add(0.2, 0.1, 0.3);
        t_Key* k = a.add(0.5, 0.4, 0.6);
        a.add(0.8, 0.7, 0.9);
        P.p.ItemAdd(&a.kf, "Pair", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        P.p.SetVTimeSegment(2, 6);
        P.p.ItemSetDimensions(&a.kf, 1, 3, 0, 1);
        k->flags |= PolyComponentBit(1);
        const double t0 = k->tension, c0 = k->continuity, b0 = k->bias;
        Signals S(&P.p);
        P.p.SetEditKeys(0.1, 0.05, 0.5, -0.5, 0.25, c.mask);
        SCOPED_TRACE(c.mask);
        // A tenth of the segment is 0.4 s of absolute time: 0.2 of key time over a 2 s item.
        EXPECT_NEAR(k->time, c.time ? 0.7 : 0.5, 1e-12);
        EXPECT_EQ(k->v[0], 0.4);
        EXPECT_NEAR(k->v[1], c.value ? 0.65 : 0.6, 1e-12);
        EXPECT_EQ(k->tension, c.tension ? 0.5 : t0);
        EXPECT_EQ(k->continuity, c.continuity ? -0.5 : c0);
        EXPECT_EQ(k->bias, c.bias ? 0.25 : b0);
        for (int i : {0, 2}) {
            const t_Key* u = a.key(i);
            EXPECT_EQ(u->time, i ? 0.8 : 0.2);
            EXPECT_EQ(u->v[0], i ? 0.7 : 0.1);
            EXPECT_EQ(u->v[1], i ? 0.9 : 0.3);
            EXPECT_EQ(u->tension, t0);
            EXPECT_EQ(u->continuity, c0);
            EXPECT_EQ(u->bias, b0);
        }
        EXPECT_EQ(S.itemChanged, 1);
        EXPECT_EQ(S.itemsChanged, 1);
        EXPECT_TRUE(S.ends.isEmpty());
    }
}

// Past the last step of a ladder, one step is the span over the whole count of spacings in the
// scale, plus one: 200 pixels hold 40 tick spacings of 5 and 11 label spacings of 17.
TEST(ValueScale, LaddersPastTheirLastStep)
{
    const PolyScaleSteps s = PolyNumberSteps(0, 1e6, 200, 13);
    EXPECT_EQ(s.factor, 1);
    EXPECT_EQ(s.tick, 25001); // trunc(1e6 / 40 + 1)
    EXPECT_DOUBLE_EQ(s.label, 1e6 / 11 + 1);
    const PolyScaleSteps a = PolyAngleSteps(0, 100, 200, 13); // 36000 degrees
    EXPECT_DOUBLE_EQ(a.tick, 36000.0 / 40 + 1);
    EXPECT_DOUBLE_EQ(a.label, 36000.0 / 11 + 1);
}

// The menu's entries are enabled by the counts over every item: delete between none and all
// keys selected, edit with exactly one item holding selected keys, reset with an item, the
// shapes from one selected key on.
TEST(CurveEditor, MenuEntriesEnabledByTheCounts)
{
    struct Case {
        int selectedA, selectedB; // selected keys of the first keys of A (3 keys) and B (2 keys)
        bool del, edit, shape;
    } cases[] = {
        {0, 0, false, false, false}, {1, 0, true, true, true},   {0, 1, true, true, true},
        {1, 1, true, false, true},   {3, 2, false, false, true}, {3, 0, true, true, true},
    };
    for (const Case& c : cases) {
        Panel P;
        Curve a, b;
        for (double t : {0.0, 0.5, 1.0}) a.add(t, 0.1);
        for (double t : {0.0, 1.0}) b.add(t, 0.2);
        P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        for (int i = 0; i < c.selectedA; ++i) a.key(i)->flags |= PolyComponentBit(0);
        for (int i = 0; i < c.selectedB; ++i) b.key(i)->flags |= PolyComponentBit(0);
        PolyMenuState st;
        QMenu* m = P.p.curves->buildMenu(10, 10, &st);
        const QString row = QString("%1 %2").arg(c.selectedA).arg(c.selectedB);
        EXPECT_EQ(st.del, c.del) << row.toStdString();
        EXPECT_EQ(st.edit, c.edit) << row.toStdString();
        EXPECT_EQ(st.shape, c.shape) << row.toStdString();
        EXPECT_TRUE(st.reset);
        for (QAction* act : m->actions()) {
            if (act->text() == "&Delete") EXPECT_EQ(act->isEnabled(), c.del);
            if (act->text() == "&Edit...") EXPECT_EQ(act->isEnabled(), c.edit);
            if (act->text() == "&Smooth" || act->text() == "&Corner") EXPECT_EQ(act->isEnabled(), c.shape);
        }
        delete m;
    }
    Panel Empty;
    PolyMenuState st;
    delete Empty.p.curves->buildMenu(10, 10, &st);
    EXPECT_FALSE(st.reset);
    EXPECT_FALSE(st.addKey);
}

// A key dragged down inside the value window leaves the window as it is.
TEST(CurveEditor, ValueWindowStaysWhileAKeyMovesInsideIt)
{
    Panel P;
    Curve a;
    a.add(0.0, 0.2);
    a.add(0.5, 0.5);
    a.add(1.0, 0.2);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    const double lo = c->vlow, hi = c->vhigh;
    const QPoint at(c->x_by_t(0.5), c->y_by_v(0.5));
    press(c, at);
    for (int i = 1; i <= 4; ++i) moveTo(c, at + QPoint(0, 4 * i));
    release(c, at + QPoint(0, 16));
    EXPECT_LT(a.key(1)->v[0], 0.5);
    EXPECT_EQ(c->vlow, lo);
    EXPECT_EQ(c->vhigh, hi);
}

// The show switches: a positive argument sets, 0 clears, a negative one toggles; each returns
// the new state and keeps its display flag with it. The status line is there at construction.
TEST(CurveEditor, ShowSwitchesReturnTheirNewState)
{
    Panel P;
    struct Switch {
        const char* name;
        unsigned flag;
        int (Polydia::*set)(int);
    } switches[] = {{"message bar", POLY_STATUSLINE, &Polydia::MessageBarShowSet},
                    {"value scale", POLY_VSCALE, &Polydia::VScaleShowSet},
                    {"inner value scale", POLY_INTERNAL_VSCALE, &Polydia::InternalVScaleShowSet},
                    {"inner name", POLY_INTERNAL_NAME, &Polydia::InternalNameShowSet},
                    {"inner time scale", POLY_INTERNAL_HSCALE, &Polydia::InternalHScaleShowSet},
                    {"pop-up info", POLY_POPUPINFO, &Polydia::PopupInfoShowSet}};
    EXPECT_TRUE(P.p.dispFlags & POLY_STATUSLINE);
    EXPECT_TRUE(P.p.statusLine);
    const int args[] = {1, 1, 0, 0, -1, -1, 5};
    const int want[] = {1, 1, 0, 0, 1, 0, 1};
    for (const Switch& s : switches)
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ((P.p.*s.set)(args[k]), want[k]) << s.name << " step " << k;
            EXPECT_EQ((P.p.dispFlags & s.flag) != 0, want[k] == 1) << s.name << " step " << k;
        }
    EXPECT_TRUE(P.p.statusLine);
    EXPECT_EQ(P.p.MessageBarShowSet(0), 0);
    EXPECT_FALSE(P.p.statusLine);
}

// While a band is dragged over an empty place, its outline runs between the press point and
// the pointer in (225, 225, 225); once released it is gone.
TEST(CurveEditor, RubberBandOutlineWhileDragging)
{
    Panel P;
    P.curvesOnly();
    Curve a;
    a.add(0.0, 0.9);
    a.add(1.0, 0.9);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    c->grab(); // lets the panel lay the area out before its mapping is read
    const QPoint from(c->x_by_t(0.2), c->y_by_v(0.2)), to(c->x_by_t(0.6), c->y_by_v(0.5));
    press(c, from);
    moveTo(c, to);
    ASSERT_EQ(c->dragMode, 2);
    const QRgb band = qRgb(225, 225, 225);
    // The press point and the band corner, as the area maps them back to pixels.
    const QPoint p0(c->x_by_t(c->pressT), c->y_by_v(c->pressV)), p1(c->x_by_t(c->bandT), c->y_by_v(c->bandV));
    EXPECT_LE((p0 - from).manhattanLength(), 2);
    EXPECT_LE((p1 - to).manhattanLength(), 2);
    const QRect r(QPoint(std::min(p0.x(), p1.x()), std::min(p0.y(), p1.y())),
                  QPoint(std::max(p0.x(), p1.x()), std::max(p0.y(), p1.y())));
    auto outline = [&](const QImage& img) {
        int on = 0, all = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            on += img.pixel(x, r.top()) == band;
            on += img.pixel(x, r.bottom()) == band;
            all += 2;
        }
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            on += img.pixel(r.left(), y) == band;
            on += img.pixel(r.right(), y) == band;
            all += 2;
        }
        return std::make_pair(on, all);
    };
    QImage img = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto [on, all] = outline(img);
    EXPECT_EQ(on, all);
    // Inside and one pixel outside: not the band's colour.
    EXPECT_NE(img.pixel(r.center()), band);
    EXPECT_NE(img.pixel(r.left() - 1, r.center().y()), band);
    EXPECT_NE(img.pixel(r.right() + 1, r.center().y()), band);
    EXPECT_NE(img.pixel(r.center().x(), r.top() - 1), band);
    EXPECT_NE(img.pixel(r.center().x(), r.bottom() + 1), band);
    release(c, to);
    img = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(outline(img).first, 0);
}

// A right press opens the menu 4 pixels right of and 2 below the pointer. A dismissed menu does
// nothing; "&Add Key" adds one key at the pointer's time as one edit; the lock entries switch
// their lock.
TEST(CurveEditor, MenuAnswersAtThePointer)
{
    struct Case {
        const char* entry; // null: the menu is dismissed
        int keys;
        QStringList ends;
        bool hLock, vLock;
    } cases[] = {
        {nullptr, 2, {}, false, false},
        {"&Add Key", 3, {QStringLiteral("Level")}, false, false},
        {"&H lock", 2, {}, true, false},
        {"&V lock", 2, {}, false, true},
    };
    for (const Case& c : cases) {
        Panel P;
        Curve a;
        a.add(0.0, 0.25);
        a.add(1.0, 0.25);
        P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        PolyCurves* area = P.p.curves;
        Signals s(&P.p);
        QPoint shownAt;
        TwParamRunners r;
        r.menu = [&](QMenu* m, const QPoint& at) -> QAction* {
            shownAt = at;
            for (QAction* act : m->actions())
                if (c.entry && act->text() == QLatin1String(c.entry)) return act;
            return nullptr;
        };
        const TwParamRunners old = TwSetParamRunners(r);
        const QPoint at(area->x_by_t(0.5), area->y_by_v(0.75));
        mouse(area, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        mouse(area, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        TwSetParamRunners(old);
        const char* name = c.entry ? c.entry : "dismissed";
        EXPECT_EQ(shownAt, area->mapToGlobal(at + QPoint(4, 2))) << name;
        EXPECT_EQ(a.keys(), c.keys) << name;
        EXPECT_EQ(s.ends, c.ends) << name;
        EXPECT_EQ(s.itemsChanged, c.keys - 2) << name;
        EXPECT_EQ(area->hLock, c.hLock) << name;
        EXPECT_EQ(area->vLock, c.vLock) << name;
        if (c.keys == 3) EXPECT_NEAR(a.key(1)->time, 0.5, 1.0 / 128) << name;
    }
}

// Whatever the value kind shows, a black outline runs round the whole scale, its last column
// and row included.
TEST(ValueScale, OutlineOnEveryEdgeForEveryKind)
{
    struct Case {
        const char* unit;
        int quantity;
    } cases[] = {{"AsIs", 1}, {"rgbcolor", 3}, {"Angle", 1}};
    for (const Case& k : cases) {
        Panel P;
        Curve a(k.quantity);
        a.add(0.0, 0.2, 0.5, 0.8);
        a.add(1.0, 0.7, 0.5, 0.8);
        P.p.ItemAdd(&a.kf, "Level", "RelTime", k.unit, nullptr, nullptr, nullptr);
        ASSERT_TRUE(P.p.VScaleShowSet(1)) << k.unit;
        PolyVScale* v = P.p.vscale;
        const QImage img = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int w = img.width(), h = img.height();
        ASSERT_GT(w, 2);
        ASSERT_GT(h, 2);
        int off = 0;
        for (int x = 0; x < w; ++x) off += (img.pixel(x, 0) != qRgb(0, 0, 0)) + (img.pixel(x, h - 1) != qRgb(0, 0, 0));
        for (int y = 0; y < h; ++y) off += (img.pixel(0, y) != qRgb(0, 0, 0)) + (img.pixel(w - 1, y) != qRgb(0, 0, 0));
        EXPECT_EQ(off, 0) << k.unit;
    }
}

// Frame ticks from the pixels a frame: every frame from 5 pixels a frame on, every fifth frame
// from one pixel a frame on (five frames 5 pixels wide), else every second.
TEST(CurveArea, FrameTickStepFromThePixelsAFrame)
{
    const QColor tick(96, 96, 96);
    struct Case {
        double timebase, end;
        int ticks, spacing;
    } cases[] = {
        {32, 4, 26, 5},  // one pixel a frame
        {40, 4, 4, 32},  // 0.8 pixels a frame
        {4, 2, 8, 16},   // 16 pixels a frame
    };
    for (const Case& k : cases) {
        Panel P;
        P.p.InternalVScaleShowSet(0);
        P.p.InternalNameShowSet(0);
        P.p.InternalHScaleShowSet(1);
        P.p.SetTimebase(k.timebase);
        P.p.SetVTimeSegment(0.0, k.end);
        PolyCurves* c = P.p.curves;
        const QImage img = drawnArea(c);
        EXPECT_EQ(countColour(img, QRect(0, 130, 132, 1), tick), k.ticks) << k.timebase;
        for (int i = 0; i < k.ticks; ++i) EXPECT_EQ(img.pixelColor(2 + k.spacing * i, 131), tick) << k.timebase << " " << i;
    }
}

// Past the end of the ladders: a tick step of trunc(s / (H div 5) + 1), or the whole span when
// the window is under 5 pixels; a label step of s / (H div spacing) + 1, or the whole span when
// the window is under one spacing (17 pixels for a 13-pixel line).
TEST(ValueScale, StepsPastTheLadders)
{
    struct Case {
        double high;
        int H;
        double tick, label;
    } cases[] = {
        {2000, 60, 167, 1000},
        {1000, 8, 1001, 10000},
        {1000, 4, 1000, 10000},
        {100000, 60, 8334, 100000.0 / 3 + 1},
        {100000, 10, 50001, 100000},
    };
    for (const Case& c : cases) {
        const PolyScaleSteps s = PolyNumberSteps(0, c.high, c.H, 13);
        EXPECT_EQ(s.tick, c.tick) << c.high << " " << c.H;
        EXPECT_DOUBLE_EQ(s.label, c.label) << c.high << " " << c.H;
    }
}

// A hidden curve keeps its selected keys as they are when the shown curves' keys are edited;
// only the shown curves report a change.
TEST(CurveEditor, SetEditKeysLeavesHiddenCurvesAlone)
{
    Panel P;
    Curve a, b;
    t_Key* ka = a.add(0.5, 0.4);
    t_Key* kb = b.add(0.5, 0.4);
    P.p.ItemAdd(&a.kf, "Shown", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "Hidden", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    ka->flags |= PolyComponentBit(0);
    kb->flags |= PolyComponentBit(0);
    P.p.ItemShow(&b.kf, 0);
    const double t0 = kb->tension;
    Signals S(&P.p);
    P.p.SetEditKeys(0, 0.25, 0.5, 0, 0, 2 | 4);
    EXPECT_DOUBLE_EQ(ka->v[0], 0.65);
    EXPECT_EQ(ka->tension, 0.5);
    EXPECT_EQ(kb->v[0], 0.4);
    EXPECT_EQ(kb->tension, t0);
    EXPECT_EQ(S.itemChanged, 1);
    EXPECT_EQ(S.itemsChanged, 1);
    // Nothing shown is selected: no change, no report.
    P.p.ItemShow(&a.kf, 0);
    P.p.SetEditKeys(0, 0.25, 0.5, 0, 0, 2 | 4);
    EXPECT_DOUBLE_EQ(ka->v[0], 0.65);
    EXPECT_EQ(kb->v[0], 0.4);
    EXPECT_EQ(S.itemChanged, 1);
    EXPECT_EQ(S.itemsChanged, 1);
}

// The value tolerance is 3.5 pixels of the area's height less 4, as the time's is of its width
// less 4: 3.48 pixels off still hits, 3.52 misses.
TEST(CurveEditor, HitToleranceJustInsideAndOutside)
{
    Panel P;
    Curve a;
    a.add(0.5, 0.5);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    ASSERT_EQ(c->width() - 4, 128);
    ASSERT_EQ(c->height() - 4, 128);
    const double px = 1.0 / 128;
    for (double d : {3.48, -3.48}) {
        EXPECT_TRUE(c->FindKey(0.5, 0.5 + d * px, nullptr, nullptr)) << d;
        EXPECT_TRUE(c->FindKey(0.5 + d * px, 0.5, nullptr, nullptr)) << d;
    }
    for (double d : {3.52, -3.52}) {
        EXPECT_FALSE(c->FindKey(0.5, 0.5 + d * px, nullptr, nullptr)) << d;
        EXPECT_FALSE(c->FindKey(0.5 + d * px, 0.5, nullptr, nullptr)) << d;
    }
}

// While keys are dragged, white lines run through the selection's box: the two times over the
// whole height, the two values over the whole width.
TEST(CurveArea, SelectionBoxLinesWhileKeysMove)
{
    Panel P;
    P.curvesOnly();
    PolyCurves* c = P.p.curves;
    Curve a;
    t_Key* k0 = a.add(0.25, 0.25);
    t_Key* k1 = a.add(0.75, 0.75);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemSetColor(&a.kf, QColor(200, 0, 0));
    k0->flags |= PolyComponentBit(0);
    k1->flags |= PolyComponentBit(0);
    P.p.CalcHull();
    c->dragMode = 1;
    QImage img(c->size(), QImage::Format_ARGB32);
    img.fill(QColor(10, 20, 30));
    {
        QPainter p(&img);
        c->DrawCurves(&p, 1, 0);
    }
    const QColor white(255, 255, 255);
    const int h = c->height(), w = c->width();
    for (int x : {c->x_by_t(0.25), c->x_by_t(0.75)}) {
        int n = 0;
        for (int y = 0; y < h; ++y) n += img.pixelColor(x, y) == white;
        EXPECT_EQ(img.pixelColor(x, 0), white) << x;
        EXPECT_EQ(img.pixelColor(x, h - 1), white) << x;
        EXPECT_GT(n, h - 12) << x; // all but where the curve and the marks cross
    }
    for (int y : {c->y_by_v(0.25), c->y_by_v(0.75)}) {
        EXPECT_EQ(img.pixelColor(0, y), white) << y;
        EXPECT_EQ(img.pixelColor(w - 1, y), white) << y;
    }
    c->dragMode = 0;
}

// Fitting the window to the keys changes nothing, and asks no repaint of the scale, when the
// window lies within 1e-5 of the keys' range at both ends; further off it takes the range.
TEST(CurveEditor, FitWithinATolerance)
{
    Panel P;
    Curve a;
    a.add(0.25, 0.2);
    a.add(0.75, 1.5);
    P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    PolyCurves* c = P.p.curves;
    c->SetValueRange(0.0 + 5e-6, 1.5 - 5e-6);
    c->SetValueRange(1, -1);
    EXPECT_EQ(c->vlow, 0.0 + 5e-6);
    EXPECT_EQ(c->vhigh, 1.5 - 5e-6);
    c->SetValueRange(0.0 + 2e-5, 1.5);
    c->SetValueRange(1, -1);
    EXPECT_EQ(c->vlow, 0.0);
    EXPECT_EQ(c->vhigh, 1.5);
}

// A label step past the ladder with exactly one spacing in the window: the span plus one.
TEST(ValueScale, LabelStepWithOneSpacingInTheWindow)
{
    const PolyScaleSteps s = PolyNumberSteps(0, 100000, 20, 13); // 20 pixels hold one 17-pixel spacing
    EXPECT_DOUBLE_EQ(s.label, 100001);
    EXPECT_EQ(PolyNumberSteps(0, 100000, 34, 13).label, 100000.0 / 2 + 1);
}

// A dragged key that belongs to the head curve is put under the pointer (the move is counted from
// the key), even when the press landed beside it; a key on another curve (a Shift-click adds one
// there without making that curve the head) moves by the pointer's steps and keeps its distance.
TEST(CurveEditor, HeadKeysFollowThePointerOtherKeysItsSteps)
{
    {
        Panel P;
        Curve a;
        a.add(0.5, 0.5);
        P.p.ItemAdd(&a.kf, "Level", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        PolyCurves* c = P.p.curves;
        const QPoint at(c->x_by_t(0.5) + 2, c->y_by_v(0.5) + 2); // inside the hit tolerance
        press(c, at);
        ASSERT_EQ(c->dragMode, 1);
        ASSERT_EQ(c->hitKey, a.key(0));
        const QPoint to = at + QPoint(4, -4);
        moveTo(c, to);
        EXPECT_DOUBLE_EQ(a.key(0)->time, c->t_by_x(to.x()));
        EXPECT_DOUBLE_EQ(a.key(0)->v[0], c->v_by_y(to.y()));
        EXPECT_EQ(c->hitKey, a.key(0));
        moveTo(c, to + QPoint(1, 1));
        release(c, to + QPoint(1, 1));
        EXPECT_DOUBLE_EQ(a.key(0)->time, c->t_by_x(to.x() + 1));
        EXPECT_DOUBLE_EQ(a.key(0)->v[0], c->v_by_y(to.y() + 1));
    }
    {
        Panel P;
        Curve low, high;
        low.add(0.0, 0.25);
        low.add(1.0, 0.25);
        high.add(0.0, 0.75);
        high.add(1.0, 0.75);
        P.p.ItemAdd(&low.kf, "Low", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        P.p.ItemAdd(&high.kf, "High", "RelTime", "AsIs", nullptr, nullptr, nullptr);
        PolyCurves* c = P.p.curves;
        c->SetCurrentCurve(P.p.ItemByKf(&low.kf));
        ASSERT_EQ(P.p.items->kf, &low.kf);
        const QPoint at(c->x_by_t(0.5), c->y_by_v(0.75) + 2);
        press(c, at, Qt::ShiftModifier);
        ASSERT_EQ(high.keys(), 3);
        ASSERT_EQ(low.keys(), 2);
        ASSERT_EQ(P.p.items->kf, &low.kf);
        t_Key* k = high.key(1);
        ASSERT_EQ(c->hitKey, k);
        EXPECT_DOUBLE_EQ(k->v[0], 0.75);
        const QPoint to = at + QPoint(4, -4);
        moveTo(c, to);
        release(c, to);
        EXPECT_DOUBLE_EQ(k->time, 0.5 + (c->t_by_x(to.x()) - c->t_by_x(at.x())));
        EXPECT_DOUBLE_EQ(k->v[0], 0.75 + (c->v_by_y(to.y()) - c->v_by_y(at.y())));
        EXPECT_EQ(c->hitKey, nullptr);
        EXPECT_EQ(low.key(0)->v[0], 0.25);
        EXPECT_EQ(low.key(1)->v[0], 0.25);
    }
}

// The panel's layout below the status line: the value scale at (1, status + 1), as wide as the
// split when that is 8 or more, else its own width; the curve area one pixel right of it. Without
// a value scale a split above 8 keeps its margin, 8 or less leaves none.
TEST(CurveEditor, LayoutOfTheValueScaleAndTheCurveArea)
{
    Polydia p(nullptr);
    p.resize(300, 200);
    for (bool status : {true, false}) {
        p.MessageBarShowSet(status ? 1 : 0);
        const int sb = p.statusLine ? p.statusLine->frameGeometry().height() : 0;
        ASSERT_EQ(sb > 0, status);
        for (int split : {0, 7, 8, 9, 20}) {
            p.setVScaleSplit(split);
            ASSERT_TRUE(p.vscale);
            const int own = p.vscale->fontMetrics().horizontalAdvance(QStringLiteral("-0000"));
            EXPECT_EQ(p.vscale->geometry(), QRect(1, sb + 1, split >= 8 ? split : own, 200 - sb - 2)) << split;
            const int vw = p.vscale->frameGeometry().width() + 1;
            EXPECT_EQ(p.curves->geometry(), QRect(vw + 1, sb + 1, 300 - vw - 2, 200 - sb - 2)) << split;
            p.VScaleShowSet(0);
            ASSERT_FALSE(p.vscale);
            const int bare = split > 8 ? split + 1 : 0;
            EXPECT_EQ(p.curves->geometry(), QRect(bare + 1, sb + 1, 300 - bare - 2, 200 - sb - 2)) << split;
        }
    }
}

namespace {
// Counts the paint events of the widget it filters.
struct PaintCount : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++n;
        return false;
    }
};
} // namespace

// Deleting an item repaints the curve area: the deleted curve does not stay drawn.
TEST(CurveEditor, DeletingAnItemRepaintsTheCurveArea)
{
    Panel P;
    Curve a, b;
    a.add(0.0, 0.25);
    b.add(0.0, 0.75);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.ItemAdd(&b.kf, "B", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&P.p));
    QCoreApplication::processEvents();
    PaintCount paints;
    P.p.curves->installEventFilter(&paints);
    const struct {
        const char* what;
        std::function<void()> op;
        bool repaints;
    } rows[] = {
        {"delete an item", [&] { P.p.ItemDelete(&a.kf); }, true},
        {"delete the last item", [&] { P.p.ItemDelete(&b.kf); }, true},
    };
    for (const auto& r : rows) {
        QCoreApplication::processEvents();
        paints.n = 0;
        r.op();
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.n > 0, r.repaints) << r.what;
    }
    EXPECT_EQ(P.p.items, nullptr);
    P.p.curves->removeEventFilter(&paints);
}

// The name, time-grid and value-label switches repaint the curve area when their flag changes and
// only then; the pop-up information switch never repaints. Each returns the new state.
TEST(CurveEditor, InternalSwitchesRepaintTheAreaOnAChange)
{
    Panel P;
    Curve a;
    a.add(0.0, 0.5);
    P.p.ItemAdd(&a.kf, "A", "RelTime", "AsIs", nullptr, nullptr, nullptr);
    P.p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&P.p));
    QCoreApplication::processEvents();
    PaintCount paints;
    P.p.curves->installEventFilter(&paints);
    using Set = int (Polydia::*)(int);
    const struct {
        const char* what;
        Set set;
        unsigned bit;
    } switches[] = {
        {"name", &Polydia::InternalNameShowSet, 64},
        {"time grid", &Polydia::InternalHScaleShowSet, 256},
        {"value labels", &Polydia::InternalVScaleShowSet, 32},
        {"pop-up information", &Polydia::PopupInfoShowSet, 128},
    };
    for (const auto& s : switches) {
        const bool repaints = s.bit != 128;
        const struct {
            int arg;
            int state; // after the call
            bool change;
        } steps[] = {{1, 1, false}, {0, 0, true}, {0, 0, false}, {-1, 1, true}, {5, 1, false}, {-1, 0, true}};
        // Start from the flag set.
        (P.p.*s.set)(1);
        for (const auto& st : steps) {
            QCoreApplication::processEvents();
            paints.n = 0;
            EXPECT_EQ((P.p.*s.set)(st.arg), st.state) << s.what << " " << st.arg;
            EXPECT_EQ((P.p.dispFlags & s.bit) != 0, st.state == 1) << s.what << " " << st.arg;
            QCoreApplication::processEvents();
            EXPECT_EQ(paints.n > 0, repaints && st.change) << s.what << " " << st.arg;
        }
    }
    P.p.curves->removeEventFilter(&paints);
}
