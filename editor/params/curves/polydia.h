// The key-frame curve editor panel: one or more curves (items) drawn over a time segment, with a
// status line, an optional value scale on the left and the curve area that takes the mouse.
// The panel owns the editing that works on the selection (shaping, deleting, resetting, moving
// within limits); the selection itself lives only in the keys' component bits 8, 16 and 32.
//
// Units: key time (0..1 over an item's time range), absolute time (seconds), segment fraction
// (0..1 over the panel's segment, the area's horizontal axis) and normalised value (as stored;
// display value = item bottom + (top - bottom) * normalised).
//
// Every write to keys (values, times, shapes, selection bits, added and deleted keys) is made
// under the model lock; none is held across a value-edit callback (it may run a dialog).
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <cstdint>

#include "xotimetext.h"

class QLineEdit;
class PolyCurves;
class PolyVScale;
class Polydia;
struct t_Key;
struct t_Keyfloat;
using XoKeyfloat = t_Keyfloat;

// Value kinds of the value scale.
enum : int { POLY_KIND_NUMBER = 0, POLY_KIND_RGB = 2, POLY_KIND_HUE = 3, POLY_KIND_ANGLE = 4 };

// Display flags of the panel.
enum : unsigned {
    POLY_STATUSLINE = 1,
    POLY_VSCALE = 8,
    POLY_INTERNAL_VSCALE = 32,
    POLY_INTERNAL_NAME = 64,
    POLY_POPUPINFO = 128,
    POLY_INTERNAL_HSCALE = 256,
};

// One curve shown by the panel. Its fields are public: the owner of a curve may rewrite the time
// range directly and then call UpdateCurves.
class PolydiaItem {
public:
    PolydiaItem(Polydia* panel, t_Keyfloat* curve, const QString& name);

    bool shown() const { return (flags & 1) != 0; }
    bool bottomLimited() const { return (flags & 2) != 0; }
    bool topLimited() const { return (flags & 4) != 0; }
    // Key time <-> absolute seconds.
    double absOf(double keyTime) const { return tstart + (tend - tstart) * keyTime; }
    double keyTimeOf(double abs) const { return tend != tstart ? (abs - tstart) / (tend - tstart) : 0.0; }
    // Normalised <-> display value.
    double displayOf(double v) const { return vbottom + (vtop - vbottom) * v; }
    double normalOf(double d) const { return vtop != vbottom ? (d - vbottom) / (vtop - vbottom) : 0.0; }

    Polydia* panel;
    QColor colors[3];
    unsigned flags = 7; // 1 shown, 2 bottom limit on, 4 top limit on
    t_Keyfloat* kf;
    double vbottom = 0.0, vtop = 1.0;
    double tstart = 0.0, tend = 1.0;
    double lbottom = 0.0, ltop = 1.0; // limits, normalised
    QString name;
    int kind = POLY_KIND_NUMBER;
    int (*editCallback)(void*, double*) = nullptr;
    void* callbackData = nullptr;
    void* owner = nullptr;
    PolydiaItem* next = nullptr;
    PolydiaItem* prev = nullptr;
};

class Polydia : public QFrame {
    Q_OBJECT
    // For tests that read the panel from outside.
    Q_PROPERTY(int keys READ keyCount)
    Q_PROPERTY(int selectedKeys READ selectedKeyCount)
public:
    enum iLimitType { LimitNone = 0, LimitBottom = 1, LimitTop = 2, LimitBoth = 3 };

    explicit Polydia(QWidget* parent);
    ~Polydia() override;

    void myResize();

    // ---- items ----
    PolydiaItem* ItemAdd(t_Keyfloat* kf, QString name, QString argUnit, QString valueUnit,
                         int (*callback)(void*, double*), void* callbackData, void* owner);
    void ItemDelete(t_Keyfloat* kf);
    void ItemReplace(t_Keyfloat* oldKf, t_Keyfloat* newKf);
    PolydiaItem* ItemByKf(const t_Keyfloat* kf) const;
    PolydiaItem* ItemByCBPtr(void* owner, PolydiaItem* after) const;
    void ItemShow(t_Keyfloat* kf, int show);
    void ItemSetColor(t_Keyfloat* kf, QColor c0, QColor c1, QColor c2);
    void ItemSetColor(t_Keyfloat* kf, QColor c0);
    void ItemSetLimits(t_Keyfloat* kf, iLimitType which);
    void ItemSetLimits(t_Keyfloat* kf, double bottom, double top);
    void ItemSetDimensions(t_Keyfloat* kf, double tstart, double tend, double vbottom, double vtop);
    PolydiaItem* CurrentCurve() const;
    PolydiaItem* ItemNextWithSelectedKey(PolydiaItem* from, bool shownOnly) const;
    int NumberOf(int what, bool shownOnly) const;
    void UpdateCurves();

    // ---- view ----
    void VScaleSet(unsigned kind, double low, double high);
    int VScaleShowSet(int show);
    int MessageBarShowSet(int show);
    int InternalNameShowSet(int show);
    int InternalHScaleShowSet(int show);
    int InternalVScaleShowSet(int show);
    int PopupInfoShowSet(int show);
    void message(const QString& text);

    // ---- selection and editing ----
    void DeselectKeys();
    int SelectKeysByRect(double t1, double v1, double t2, double v2);
    void SetEditKeys(double dt, double dv, double tension, double continuity, double bias, unsigned mask);
    void OffsetLimits(double* dt, double* dv);
    void CalcHull();

    // ---- units ----
    double fractionOf(double abs) const;
    double absOfFraction(double f) const { return segStart + (segEnd - segStart) * f; }
    double keyFraction(const PolydiaItem* item, const t_Key* key) const;
    double fractionKeyTime(const PolydiaItem* item, double f) const { return item->keyTimeOf(absOfFraction(f)); }

    int keyCount() const { return NumberOf(1, false); }
    int selectedKeyCount() const { return NumberOf(2, false); }

    // Fields, in order.
    PolydiaItem* items = nullptr;
    double hullAll[4] = {0, 0, 1, 1};               // fraction min, value min, fraction max, value max
    double hullSel[4] = {3e37, 3e37, -1e37, -1e37}; // the same over the selection
    QLineEdit* statusLine = nullptr;
    PolyCurves* curves = nullptr;
    PolyVScale* vscale = nullptr;
    unsigned dispFlags = POLY_STATUSLINE;
    double segStart = 0.0, segEnd = 1.0;
    double timebase = 25.0;
    XoTimeStyle timestyle = XO_TIME_SECONDS;
    int vscaleSplit = 1;

public slots:
    void SmoothKeys();
    void CornerKeys();
    void SmoothCornerKeys();
    void CornerSmoothKeys();
    void EditSelKeys();
    void DeleteSelKeys();
    void ResetCurve();
    void ComponentSwitch(int cn);
    void setVScaleSplit(int x);
    void SetTime(double t);
    void SetTimebase(double timebase);
    void SetTimestyle(XoTimeStyle tstyle);
    void SetVTimeSegment(double f, double t);
    void VScaleSwitch();
    void MoveVScale(double low, double high);

signals:
    void ItemChanged(XoKeyfloat* kf, void* cbp);
    void ItemsChanged();
    void EndOfEditing(QString s);
    void TimeSignal(double t);
    void SelectionChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void OnEndOfEditing(QString s);
    void OnTimeSignal(double t);

private:
    // Sets tension, continuity and bias of every selected key of the shown items.
    void shapeKeys(double tension, double continuity, double bias);
    int flagSet(unsigned bit, int show, bool repaint);
    void sendScale(const PolydiaItem* item);
};

// The selection bit of component c of a key.
constexpr uint32_t PolyComponentBit(int c) { return 8u << c; }
