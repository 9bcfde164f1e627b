// The number control: one integer (type 3) or real (types 9 and 15) value edited in a numeric
// field that stands where the base's value field stood. Every change the field announces is
// written at once and reported with change, undo point and merge (0x15), so a run of typing or
// stepping in one field is one undo step.
#pragma once

#include "twparamctrl.h"

class XoNumber;

class TwParamCtrl_Number : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Number(QWidget* parent, DForm* form, void* data, int field, int item, int isInteger);
    ~TwParamCtrl_Number() override = default;

    void setEnabled(bool on) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void refresh() override;
    void replaceData(void* data) override;
    void lookUpdate() override;

    XoNumber* number = nullptr;
    int isInteger = 0;
    bool focused = false;

public slots:
    void numValueChanged(double v);
    void numFocusInOut(bool in);

private:
    void applyBackground();
};
