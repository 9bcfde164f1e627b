/*
 * Routes a control's reads and writes to the form call that suits the curve and the editing mode.
 * Both functions answer 0 for a null form or value array.
 */
#include "twparamvector.h"

#include "dform.h"
#include "polydia.h"
#include "twparamctrl.h"
#include "twparams.h"
#include "xokeyfloat.h"

namespace {

bool selectedKeyMode(const Polydia* poly) { return TwParams::sliderAdjustsSelectedKey && poly && !poly->isHidden(); }

} // namespace

int p_vectorGet(const Polydia* poly, DForm* form, void* data, int field, int item, double time, double* values)
{
    if (!form || !values) return 0;
    if (selectedKeyMode(poly)) return form->dataVectorSelectedGet(data, field, item, time, values);
    return form->dataVectorGet(data, field, item, time, values);
}

int p_vectorSet(const Polydia* poly, DForm* form, void* data, int field, int item, double time, double* values)
{
    if (!form || !values) return 0;
    // Taken before the curve is looked up, so the key count and the write fall under one lock.
    TwParamWrite lock;
    t_Keyfloat* kf = form->dataKfGet(data, field, item);
    if (!kf) return 0;
    // Tested ahead of the other modes, so that a constant doesn't gain a second key.
    if (XoKfKeysNumber(kf) <= 1) return form->dataVectorNearestSet(data, field, item, time, values);
    if (selectedKeyMode(poly)) return form->dataVectorSelectedSet(data, field, item, time, values);
    return form->dataVectorSet(data, field, item, time, values);
}
