// Controls of fields that hold no value: a push button (type 40), whose press only tells the
// block (change flag 8, so the plug-in's item-edit callback runs), and a caption line (type 50).
#pragma once

#include "twparamctrl.h"

class TwParamCtrl_Button : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Button(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Button() override = default;

    void refresh() override {}
    void hGroup() override;
    void valueMousePressed(QMouseEvent* e) override;
    void valuePaint(QPainter* p) override;
};

class TwParamCtrl_Label : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Label(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Label() override = default;

    void refresh() override;
    QSizePolicy policyHint() const override { return {QSizePolicy::Fixed, QSizePolicy::Fixed}; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    QLabel* caption = nullptr;
};
