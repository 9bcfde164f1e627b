// The slider control: one real number between the ends of a horizontal track drawn in the
// control's area, its value in the value field (a press opens the number dialog). The field form
// edits a key-framed scalar (type 6, range 0..1; type 33, FloatA with a range of its own) at the
// control's time and carries a curve editor for the field's curve while open; the plain form has
// no field and keeps its value itself (the key information dialog uses it).
//
// A drag reports 3 at the press, 1 per move and 4 at the release when it changed the value; a
// drag that changed nothing reports no 4 (so it records no undo step).
#pragma once

#include <QRect>

#include "twparamctrl.h"

class Polydia;
class QDialog;

// The height an open slider, angle or colour control adds for its curve editor.
extern int PARAM_POLY_VSIZE;

// Value-edit callback handed to the curve editor: ctrl is the slider, v the stored values of
// the selected key (the first is used). Non-zero when v was changed.
int sliderValueEditFunc(void* ctrl, double* v);

// Places a number or angle dialog below the control's value field (above it when the desktop
// has no room below).
void TwPlaceValueDialog(QDialog* dialog, TwParamCtrl* ctrl);

// The number rule of the value field and the range labels: digits 0 truncates toward zero.
QString TwSliderText(double v, int digits);

class TwParamCtrl_Slider : public TwParamCtrl {
    Q_OBJECT
    Q_PROPERTY(double value MEMBER value)
    Q_PROPERTY(double rangeBottom MEMBER rangeBottom)
    Q_PROPERTY(double rangeTop MEMBER rangeTop)
    Q_PROPERTY(int leftWidth MEMBER leftWidth)
    Q_PROPERTY(int rightWidth MEMBER rightWidth)
    Q_PROPERTY(bool isOpen MEMBER isOpen)
public:
    // Field form.
    TwParamCtrl_Slider(QWidget* parent, DForm* form, void* data, int field, int item);
    // Plain form.
    TwParamCtrl_Slider(QWidget* parent, double value, double bottom, double top, int digits, double step,
                       QString caption, QString name);
    ~TwParamCtrl_Slider() override = default;

    void setValue(double v);
    double curvalue() const { return value; }
    double valueByPos(int x, bool toEnd) const;
    void setSizes();
    void areaDrawPin(QPainter* p, double v, bool active);

    // Track geometry in area pixels: start S, length L, line y; the pin rectangle of a value.
    int trackStart() const { return leftWidth + 16; }
    int trackLength() const;
    QRect pinRect(double v) const;

    void refresh() override;
    void setOpen(int open) override;
    int widthIsFixed() const override { return 0; }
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
    double value = 0.0;
    double drawnValue = 0.0001;
    double dimBottom = 0.0, dimTop = 1.0;
    double rangeBottom = 0.0, rangeTop = 1.0;
    int topLimited = 0, bottomLimited = 0;
    QString caption;
    QString valueName;
    Polydia* poly = nullptr;
    double step = 0.01;
    int labelWidth = 0;
    int leftWidth = 0, rightWidth = 0;
    int areaWidth = 0, areaHeight = 0;
    bool isOpen = false;
    bool inCurveEdit = false;
    // The running drag changed the value (its release then asks for the undo point).
    bool dragChanged = false;

public slots:
    void setTime(double t) override;
    void setTimebase(double tb) override;
    void setTimeseg(double fr, double to) override;

signals:
    void valueChanged(double v);
    void edititngFinished();

private slots:
    void OnItemsEdit();
    void OnEditComplete(QString curvename);
    void OnSelectionChanged();

private:
    friend int sliderValueEditFunc(void*, double*);
    bool bound() const { return field >= 0 && df; }
    void readLimits();
    // A new value from the mouse: written (field) or kept and announced (plain).
    void takeValue(double v, int phase);
    void redrawPin();
    void storeRange();
};
