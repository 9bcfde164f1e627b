// The angle control: a key-framed angle (type 34) in turns (1.0 is 360 degrees, zero up,
// clockwise), shown as a dial whose hand a press or drag turns by the shorter way round, and as
// whole turns and degrees in the value field (a press opens the angle dialog). While open it
// carries a curve editor for the field's curve.
#pragma once

#include "twparamkeyed.h"

// Value-edit callback handed to the curve editor; v[0] is the stored angle in turns.
int angleValueEditFunc(void* ctrl, double* v);

// The value field's text of an angle in turns ("1x + 45.00°", "-45.00°").
QString TwAngleText(double turns, int digits);

class TwParamCtrl_Angle : public TwParamCtrl_Keyed {
    Q_OBJECT
    Q_PROPERTY(double value MEMBER value)
public:
    TwParamCtrl_Angle(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Angle() override = default;

    // The angle in turns that a pointer at (dx, dy) from the dial's centre gives (dy downward).
    double valueByPos(double current, int dx, int dy) const;
    void setSizes();
    // The end of the hand of an angle, in area pixels.
    QPoint handEnd(double v) const;

    void refresh() override;
    void valueMousePressed(QMouseEvent* e) override;
    void areaMousePressed(QMouseEvent* e) override;
    void areaMouseMoved(QMouseEvent* e) override;
    void areaMouseReleased(QMouseEvent* e) override;
    void areaPaint(QPainter* p) override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSizePolicy policyHint() const override { return {QSizePolicy::MinimumExpanding, QSizePolicy::Fixed}; }

    // Fields, in order (the curve editor's are the base's).
    int digits = 2;
    double value = 0.0;
    double paintedValue = 0.00001;
    int textWidth = 0;
    int radius = 15;
    int centreX = 20, centreY = 16;
    bool dragChanged = false;

signals:
    void valueChanged(double v);

private:
    friend int angleValueEditFunc(void*, double*);
    QString dialogCaption() const;
    void takeValue(double v, int phase);
    void pointerAt(QMouseEvent* e, int phase);
};
