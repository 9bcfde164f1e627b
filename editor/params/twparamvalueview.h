// The value of a key-framed field (slider, colour, angle) at the control's time, shown read-only.
// stand-in until the slider, angle and colour controls exist: they register their makers over it
#pragma once

#include "twparamctrl.h"

class TwParamCtrl_ValueView : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_ValueView(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_ValueView() override = default;

    void refresh() override;
    void replaceData(void* data) override;
    void setTime(double t) override;
};
