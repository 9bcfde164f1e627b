// Controls that arrange others: a titled, collapsible column of earlier fields (type 47), a row
// of earlier fields after the group's name (type 46), and the variable list of items of one
// data-set field (type 48), one ordinary control per item. Groups take only fields declared
// before them, since the block builds controls in field order and a group gathers right after
// it is built.
#pragma once

#include "twparamctrl.h"

class QHBoxLayout;
class QVBoxLayout;

class TwParamCtrl_VGroup : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_VGroup(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_VGroup() override = default;

    // Gathers the members named by the group's item list; called once by the block.
    void make();
    void setOpen(int open) override;
    void setEnabled(bool on) override;
    int heightIsFixed() const override;
    int widthIsFixed() const override;
    QSizePolicy policyHint() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor groupColor{194, 204, 199};
    QLabel* indent = nullptr;
    QWidget* members = nullptr;
    QVBoxLayout* membersLayout = nullptr;
};

class TwParamCtrl_HGroup : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_HGroup(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_HGroup() override = default;

    void make();
    int heightIsFixed() const override;
    int widthIsFixed() const override;
    QSizePolicy policyHint() const override { return {QSizePolicy::MinimumExpanding, QSizePolicy::Fixed}; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QHBoxLayout* row = nullptr;
};

class TwParamCtrl_DataSet : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_DataSet(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_DataSet() override;

    // (Re)builds the item controls from the block; the block calls it, and reset does.
    void make();
    void reset() override { make(); }
    void setOpen(int open) override;
    int heightIsFixed() const override;
    int widthIsFixed() const override;
    QSizePolicy policyHint() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor setColor{204, 194, 199};
    QLabel* indent = nullptr;
    QWidget* items = nullptr;
    QVBoxLayout* itemsLayout = nullptr;

private:
    void clearItems();
};

// Shared by the column group and the data set: open or close the member container.
void TwParamColumnOpen(TwParamCtrl* c, QWidget* container, QLabel* indent, int open);
