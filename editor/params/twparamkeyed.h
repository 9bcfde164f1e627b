// The base of the key-framed controls (slider, angle, colour): a curve editor for the field's
// curve below the control's row, shown while the control is open, and its link to the control.
// An edit in the editor reports a change per move and one undo point at its end.
#pragma once

#include "twparamctrl.h"

class Polydia;

// The height an open slider, angle or colour control adds for its curve editor.
extern int PARAM_POLY_VSIZE;

class TwParamCtrl_Keyed : public TwParamCtrl {
    Q_OBJECT
    Q_PROPERTY(bool isOpen MEMBER isOpen)
public:
    TwParamCtrl_Keyed(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Keyed() override = default;

    void setOpen(int open) override;
    void replaceData(void* data) override;
    void setCurveTime(double t) override;

    // Null for a control without a field.
    Polydia* poly = nullptr;
    // The value range the editor shows.
    double dimBottom = 0.0, dimTop = 1.0;
    bool isOpen = false;
    // An editor edit is being reported: refresh leaves the editor's curves alone.
    bool inCurveEdit = false;

public slots:
    void setTime(double t) override;
    void setTimebase(double tb) override;
    void setTimeseg(double fr, double to) override;

protected:
    bool bound() const { return field >= 0 && df; }
    // Makes the editor in the shared look and places it below the row; the kind then adds its
    // curve and calls linkCurveEditor.
    void makeCurveEditor();
    void linkCurveEditor();

private slots:
    void OnItemsEdit();
    void OnEditComplete(QString curvename);
    void OnSelectionChanged();
};
