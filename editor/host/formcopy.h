// Form helpers of the registries: copies of declared forms and their data blocks. Without the
// data-form code in the build they hold nothing.
#pragma once

class DForm;

// A new copy of the form a declaration's XoDataForm value points at; null for none or when
// memory fails.
DForm* TwCopyForm(const void* declared);
void* TwFormDataCreate(DForm* form);
void TwFormDataDelete(DForm* form, void* data);
