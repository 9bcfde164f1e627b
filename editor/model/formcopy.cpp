/*
 * Forwards form copying, data block handling and input counting to the functions set in TwForms,
 * giving null, 0 or no action when a form or function is absent.
 */
#include "formcopy.h"

TwFormHooks TwForms;

DForm* TwCopyForm(const void* declared)
{
    if (!declared || !TwForms.copy) return nullptr;
    return TwForms.copy(static_cast<const DForm*>(declared));
}

void* TwFormDataCreate(DForm* form) { return form && TwForms.dataCreate ? TwForms.dataCreate(form) : nullptr; }

void TwFormDataDelete(DForm* form, void* data)
{
    if (form && data && TwForms.dataDelete) TwForms.dataDelete(form, data);
}

int TwFormInputs(const DForm* form) { return form && TwForms.inputs ? TwForms.inputs(form) : 0; }
