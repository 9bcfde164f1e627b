/*
 * Edits one scalar of the block in a numeric field, with isInteger choosing between the integer
 * and the real path. Values go from the block to the field in refresh and back in numValueChanged,
 * which writes first and then emits dataChanged. Real values are read and written at the control's
 * current time; integers take no time.
 */
#include "twparamnumber.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <cmath>

#include "dform.h"
#include "xonumber.h"

TwParamCtrl_Number::TwParamCtrl_Number(QWidget* parent, DForm* form, void* block, int n, int i, int integer)
    : TwParamCtrl(parent, form, block, n, i), isInteger(integer)
{
    openable = 0;
    dropValueField();
    dropArea();
    double lo = 0, hi = 1;
    const bool hasLo = form && form->paramIsBottomLimited(n);
    const bool hasHi = form && form->paramIsTopLimited(n);
    if (form) form->paramDimensions(n, &lo, &hi);
    const int decimals = isInteger ? 0 : 2;
    // A null pointer stands for a side without a limit, so the 0 and 1 above are not imposed on an
    // unlimited field.
    number = new XoNumber(this, 0, hasLo ? &lo : nullptr, hasHi ? &hi : nullptr, decimals, 8);
    number->setSizeFor(8, decimals);
    applyBackground();
    auto* row = new QHBoxLayout;
    grid->addLayout(row, 0, 1);
    row->addWidget(number, 0);
    // Filled before the signals are connected, so showing the initial value cannot come back as an
    // edit.
    refresh();
    connect(number, &XoNumber::valueChanged, this, &TwParamCtrl_Number::numValueChanged);
    connect(number, &XoNumber::focusInOut, this, &TwParamCtrl_Number::numFocusInOut);
    applyPolicy();
}

void TwParamCtrl_Number::refresh()
{
    if (!df || !number) return;
    if (isInteger) {
        number->setValue(double(df->dataIntGet(data, field, item)));
        return;
    }
    double v[3] = {0, 0, 0};
    // Only the first of three components is used; if the read fails, the field keeps what it
    // showed.
    if (df->dataVectorGet(data, field, item, time, v)) number->setValue(v[0]);
}

void TwParamCtrl_Number::numValueChanged(double v)
{
    if (!df) return;
    {
        // The inner braces end the lock's scope before dataChanged is emitted, so listeners run
        // after it.
        TwParamWrite lock;
        if (isInteger) {
            // Truncation goes towards zero: 2.7 is stored as 2 and -2.7 as -2.
            df->dataIntSet(data, field, item, int(std::trunc(v)));
        } else {
            const double values[3] = {v, 0, 0};
            df->dataVectorSet(data, field, item, time, values);
        }
    }
    emit dataChanged(TW_PC_TYPING, df, data, field, item);
}

void TwParamCtrl_Number::applyBackground()
{
    if (!number) return;
    TwSetEraseColor(number->lineEdit, focused ? QColor(245, 245, 245) : TWPC_PARAMCTRL_VALUEBACK);
}

void TwParamCtrl_Number::numFocusInOut(bool in)
{
    focused = in;
    applyBackground();
}

void TwParamCtrl_Number::lookUpdate()
{
    TwParamCtrl::lookUpdate();
    // Applied after the base's update so that a focused field keeps its lighter back.
    applyBackground();
}

void TwParamCtrl_Number::setEnabled(bool on)
{
    if (!number) return;
    // The field becomes read-only rather than disabled, and loses its frame and step buttons, so
    // the value stays readable.
    number->lineEdit->setReadOnly(!on);
    number->setFrameStyle(on ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    number->upButton->setVisible(on);
    number->downButton->setVisible(on);
}

void TwParamCtrl_Number::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

QSize TwParamCtrl_Number::minimumSizeHint() const { return {4 * charWidth, number->height() + 2}; }

QSize TwParamCtrl_Number::sizeHint() const
{
    const int nameW = nameLabel && !nameLabel->isHidden() ? fontMetrics().horizontalAdvance(nameLabel->text()) : 0;
    return {nameW + number->width(), number->height() + 2};
}
