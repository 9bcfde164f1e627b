/*
 * Shows a key-framed value as text, one figure per component. Construction, a new block and a new
 * time all end in refresh, which reads through p_vectorGet; a failed read leaves the previous text
 * standing.
 */
#include "twparamvalueview.h"

#include <QStringList>

#include "dform.h"
#include "twparamvector.h"
#include "xokeyfloat.h"
#include "xonumber.h"

TwParamCtrl_ValueView::TwParamCtrl_ValueView(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    refresh();
    applyPolicy();
}

void TwParamCtrl_ValueView::refresh()
{
    double v[3] = {0, 0, 0};
    // With no curve editor passed, the selected-key mode can't apply.
    if (!p_vectorGet(nullptr, df, data, field, item, time, v)) return;
    const t_Keyfloat* kf = df->dataKfGet(data, field, item);
    const int q = kf ? XoKfQuantity(kf) : 1;
    QStringList parts;
    // Three components 1, 0.5 and 0 show as "1.0, 0.5, 0.0".
    for (int k = 0; k < q; ++k) parts << XoNumber::gennum(v[k], 1, 3);
    valueField->setText(parts.join(QStringLiteral(", ")));
}

void TwParamCtrl_ValueView::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

void TwParamCtrl_ValueView::setTime(double t)
{
    TwParamCtrl::setTime(t);
    refresh();
}
