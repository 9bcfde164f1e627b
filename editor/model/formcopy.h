// Form helpers of the registries: copies of declared forms and their data blocks. The data
// forms sit above the registries, so the registries reach them through TwForms.
#pragma once

class DForm;

// What the registries need of data forms. The data-form code fills it when it is part of the
// program (every form a registry entry holds was made by that code); unset, the helpers below
// hold nothing.
struct TwFormHooks {
    DForm* (*copy)(const DForm* form) = nullptr; // a new copy; null when memory fails
    void* (*dataCreate)(DForm* form) = nullptr;
    void (*dataDelete)(DForm* form, void* data) = nullptr;
    int (*inputs)(const DForm* form) = nullptr; // sum of the form's input counts
};
extern TwFormHooks TwForms;

// A new copy of the form a declaration's XoDataForm value points at; null for none or when
// memory fails.
DForm* TwCopyForm(const void* declared);
void* TwFormDataCreate(DForm* form);
void TwFormDataDelete(DForm* form, void* data);
// Sum of the form's input counts, -1 for a variable number; 0 without a form.
int TwFormInputs(const DForm* form);
