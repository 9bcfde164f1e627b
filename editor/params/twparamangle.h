// The angle control: a key-framed angle (type 34) in turns (1.0 is 360 degrees, zero up,
// clockwise), shown as a dial whose hand a press or drag turns by the shorter way round, and as
// whole turns and degrees in the value field (a press opens the angle dialog). While open it
// carries a curve editor for the field's curve.
#pragma once

#include "twparamctrl.h"

class Polydia;

// Value-edit callback handed to the curve editor; v[0] is the stored angle in turns.
int angleValueEditFunc(void* ctrl, double* v);

// The value field's text of an angle in turns ("1x + 45.00°", "-45.00°").
QString TwAngleText(double turns, int digits);

class TwParamCtrl_Angle : public TwParamCtrl {
    Q_OBJECT
    Q_PROPERTY(double value MEMBER value)
    Q_PROPERTY(bool isOpen MEMBER isOpen)
public:
    TwParamCtrl_Angle(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Angle() override = default;

    // The angle in turns that a pointer at (dx, dy) from the dial's centre gives (dy downward).
    double valueByPos(double current, int dx, int dy) const;
    void setSizes();
    // The end of the hand of an angle, in area pixels.
    QPoint handEnd(double v) const;

    void refresh() override;
    void setOpen(int open) override;
    void replaceData(void* data) override;
    void valueMousePressed(QMouseEvent* e) override;
    void areaMousePressed(QMouseEvent* e) override;
    void areaMouseMoved(QMouseEvent* e) override;
    void areaMouseReleased(QMouseEvent* e) override;
    void areaPaint(QPainter* p) override;
    void setCurveTime(double t) override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSizePolicy policyHint() const override { return {QSizePolicy::MinimumExpanding, QSizePolicy::Fixed}; }

    // Fields, in order.
    int digits = 2;
    Polydia* poly = nullptr;
    double value = 0.0;
    double paintedValue = 0.00001;
    double dimBottom = -1000000000.0, dimTop = 1000000000.0;
    int textWidth = 0;
    int radius = 15;
    int centreX = 20, centreY = 16;
    bool isOpen = false;
    bool inCurveEdit = false;
    bool dragChanged = false;

public slots:
    void setTime(double t) override;
    void setTimebase(double tb) override;
    void setTimeseg(double fr, double to) override;

signals:
    void valueChanged(double v);

private slots:
    void OnItemsEdit();
    void OnEditComplete(QString curvename);
    void OnSelectionChanged();

private:
    friend int angleValueEditFunc(void*, double*);
    bool bound() const { return field >= 0 && df; }
    QString dialogCaption() const;
    void takeValue(double v, int phase);
    void pointerAt(QMouseEvent* e, int phase);
};
