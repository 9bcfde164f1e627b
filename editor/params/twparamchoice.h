// Controls of one integer: the selector (types 35 "Selector" and 49 "Popup"), a menu of named
// items whose chosen value (never its position) the block stores, and the check box (type 36).
#pragma once

#include <QList>

#include "twparamctrl.h"

class QCheckBox;
class QMenu;

class TwParamCtrl_Selector : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Selector(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Selector() override = default;

    void valueMousePressed(QMouseEvent* e) override;
    void refresh() override;
    int itemAdd(const char* text, unsigned value) override;
    void reset() override;
    void replaceData(void* data) override;
    void hGroup() override;
    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Fixed}; }
    QSize minimumSizeHint() const override;

    struct Added {
        QString text;
        int id;
        unsigned value;
    };

    QMenu* menu = nullptr;
    QList<Added> added;

public slots:
    void pm_activate(int id);

private:
    QAction* entryById(int id) const;
    void showEntry(QAction* entry);
    int nextId_ = -2; // ids the menu gives added entries
};

class TwParamCtrl_Checkbox : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Checkbox(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Checkbox() override = default;

    void refresh() override;
    void replaceData(void* data) override;
    void hGroup() override;
    QSizePolicy policyHint() const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    QCheckBox* box = nullptr;

public slots:
    void toggle(int state);
};
