/*
 * Couples a control's value row to a curve editor working on the same curve. Editor signals arrive
 * in the slots, which refresh the control and pass the change on as dataChanged; time, timebase
 * and range travel the other way, from the control's setters to the editor. The editor exists only
 * once makeCurveEditor has run, so that call must precede linkCurveEditor, and the setters do
 * without it when it is null.
 */
#include "twparamkeyed.h"

#include <QGridLayout>

#include "dform.h"
#include "polydia.h"
#include "twparams.h"
#include "xokeyfloat.h"

int PARAM_POLY_VSIZE = 64;

TwParamCtrl_Keyed::TwParamCtrl_Keyed(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
}

void TwParamCtrl_Keyed::makeCurveEditor()
{
    poly = new Polydia(this);
    poly->MessageBarShowSet(0);
    poly->InternalVScaleShowSet(0);
    poly->InternalNameShowSet(0);
    poly->InternalHScaleShowSet(1);
    // Equal to the initial PARAM_POLY_VSIZE but not tied to it, so a new editor height has to be
    // set in both places.
    poly->setMinimumHeight(64);
    TwSetEraseColor(poly, TWPC_PARAMDLG_BACK.darker(115));
    grid->addWidget(poly, 1, 0, 1, 3);
    // The open control is exactly the editor's height taller: no spacing between the rows.
    grid->setVerticalSpacing(0);
}

void TwParamCtrl_Keyed::linkCurveEditor()
{
    connect(poly, &Polydia::ItemsChanged, this, &TwParamCtrl_Keyed::OnItemsEdit);
    connect(poly, &Polydia::EndOfEditing, this, &TwParamCtrl_Keyed::OnEditComplete);
    connect(poly, &Polydia::TimeSignal, this, &TwParamCtrl::timeWasChanged);
    connect(poly, &Polydia::SelectionChanged, this, &TwParamCtrl_Keyed::OnSelectionChanged);
}

void TwParamCtrl_Keyed::OnItemsEdit()
{
    // The flag spans the emit as well, so directly connected listeners that refresh this control
    // still find it set.
    inCurveEdit = true;
    refresh();
    emit dataChanged(TW_PC_CHANGE, df, data, field, item);
    inCurveEdit = false;
}

void TwParamCtrl_Keyed::OnEditComplete(QString)
{
    inCurveEdit = true;
    refresh();
    emit dataChanged(TW_PC_COMPLETE, df, data, field, item);
    inCurveEdit = false;
}

// With a selected key the value field edits that key: it shows so in a lighter back.
void TwParamCtrl_Keyed::OnSelectionChanged()
{
    bool selected = false;
    // Both conditions are needed; otherwise selected stays false and the normal back returns, even
    // if the curve still has a selected key.
    if (TwParams::sliderAdjustsSelectedKey && isOpen)
        if (t_Keyfloat* kf = curve())
            for (t_Key* k = kf->first; k && !selected; k = k->next)
                selected = (k->flags & XoKeyComponentsSelected) != 0;
    if (valueField) {
        const QColor back = selected                     ? QColor(245, 245, 245)
                            : (fieldFlags & XodfFlatten) ? TWPC_PARAMCTRL_BACK
                                                         : TWPC_PARAMCTRL_VALUEBACK;
        TwSetEraseColor(valueField, back);
        valueField->setAutoFillBackground(false);
        valueField->update();
    }
    refresh();
}

void TwParamCtrl_Keyed::setOpen(int open)
{
    if (!poly) return;
    poly->ItemShow(curve(), open);
    // Must be set before OnSelectionChanged below, which reads it to choose the back of the value
    // field.
    isOpen = open != 0;
    poly->setVisible(isOpen);
    setFixedHeight(minimumSizeHint().height());
    baseSetOpen(open);
    OnSelectionChanged();
}

void TwParamCtrl_Keyed::setTime(double t)
{
    if (t == time) return;
    time = t;
    refresh();
}

void TwParamCtrl_Keyed::setTimebase(double tb)
{
    if (tb == timebase) return;
    timebase = tb;
    refresh();
    if (poly) poly->SetTimebase(tb);
}

void TwParamCtrl_Keyed::setTimeseg(double fr, double to)
{
    if (!poly) return;
    poly->SetVTimeSegment(fr, to);
    if (t_Keyfloat* kf = curve()) poly->ItemSetDimensions(kf, fr, to, dimBottom, dimTop);
}

void TwParamCtrl_Keyed::setCurveTime(double t)
{
    if (poly) poly->SetTime(t);
}

void TwParamCtrl_Keyed::replaceData(void* block)
{
    // Fetched before the base switches blocks, because ItemReplace needs the old curve to find
    // what the new one replaces.
    t_Keyfloat* old = curve();
    TwParamCtrl::replaceData(block);
    if (poly) poly->ItemReplace(old, curve());
}
