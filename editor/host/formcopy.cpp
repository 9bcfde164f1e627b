/*
 * Copies declared forms and creates and frees their data blocks, tolerating null arguments;
 * without VM_HOST_HAVE_PARAMS, functions of the same signatures return null or do nothing.
 */
#include "formcopy.h"

#include <new>

#ifdef VM_HOST_HAVE_PARAMS
#include "dform.h"

DForm* TwCopyForm(const void* declared)
{
    if (!declared)
        return nullptr;
    auto* copy = new (std::nothrow) DForm;
    // A copy that failed is deleted here, so callers see a whole form or null.
    if (copy && !copy->copyFrom(static_cast<const DForm*>(declared))) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void* TwFormDataCreate(DForm* form)
{
    return form ? form->dataCreate() : nullptr;
}

void TwFormDataDelete(DForm* form, void* data)
{
    if (form && data)
        form->dataDelete(data);
}
#else
DForm* TwCopyForm(const void*)
{
    return nullptr;
}

void* TwFormDataCreate(DForm*)
{
    return nullptr;
}

void TwFormDataDelete(DForm*, void*) {}
#endif
