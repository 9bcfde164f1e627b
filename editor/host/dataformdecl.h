// Data-form declaration natives: fields, selector and group items and help texts that
// declaration scripts add to a record's form, and data-form value conversion and deletion.
#pragma once

#include <cstdint>

#include "scriptengine.h"

// Type code and limit rule of a field type name (without regard to case); 0 when unknown.
enum class TwFieldRule { Plain, Colour, Alpha, Angle };
int TwFieldTypeLookup(const char* name, TwFieldRule* rule);
// Flag word of a comma-separated limit-word list (at most 16 words of a 255-byte text).
unsigned TwLimitWordsFlags(const char* words);

int MyDataFieldAdd3(_scriptinfo*, _myretval*, void*, char**, char**);
int MyDataFieldAdd4(_scriptinfo*, _myretval*, void*, char**, char**, uint32_t*);
int MyDataFieldAdd5(_scriptinfo*, _myretval*, void*, char**, char**, float*, float*);
int MyDataFieldAdd6(_scriptinfo*, _myretval*, void*, char**, char**, float*, float*, char**);
int MyDataFieldAdd7(_scriptinfo*, _myretval*, void*, char**, char**, float*, float*, char**, uint32_t*);
int MyDataFieldAdd9(_scriptinfo*, _myretval*, void*, char**, char**, float*, float*, char**, uint32_t*, uint32_t*,
                    uint32_t*);
int myXoDataFieldAdd4l(_scriptinfo*, _myretval*, void*, char**, char**, char**);
int myXoDataFieldAdd6(_scriptinfo*, _myretval*, void*, char**, char**, char**, float*, float*);
int myXoDataFieldAdd7(_scriptinfo*, _myretval*, void*, char**, char**, char**, float*, float*, uint32_t*);
int myXoDataFieldAdd4f(_scriptinfo*, _myretval*, void*, char**, char**, uint32_t*);
int myXoDataFieldAdd5lf(_scriptinfo*, _myretval*, void*, char**, char**, char**, uint32_t*);
int myXoDataFieldAdd8(_scriptinfo*, _myretval*, void*, char**, char**, char**, float*, float*, uint32_t*, uint32_t*);
int myXoDataFieldAdd10(_scriptinfo*, _myretval*, void*, char**, char**, char**, float*, float*, uint32_t*, uint32_t*,
                       uint32_t*, uint32_t*);
int myXoDataFieldAddW8(_scriptinfo*, _myretval*, void*, char**, char**, uint16_t**, float*, float*, uint32_t*,
                       uint32_t*);
int myXoDataFieldAddW7(_scriptinfo*, _myretval*, void*, char**, char**, uint16_t**, float*, float*, uint32_t*);
int myXoDataFieldAddW5(_scriptinfo*, _myretval*, void*, char**, char**, uint16_t**, uint32_t*);
int myXoDataFieldHelp(_scriptinfo*, _myretval*, void*, char**, char**);
int myXoDataFieldHelpbyId(_scriptinfo*, _myretval*, void*, int32_t*, char**);
int myXoDataFieldHelpbyId_W(_scriptinfo*, _myretval*, void*, int32_t*, uint16_t**);
int MyDataFieldSelItemAdd(_scriptinfo*, _myretval*, void*, char**, char**, uint32_t*);
int MyDataFieldSelItemAddById(_scriptinfo*, _myretval*, void*, int32_t*, char**, uint32_t*);
int MyDataFieldSelItemAddById_W(_scriptinfo*, _myretval*, void*, int32_t*, uint16_t**, uint32_t*);
int MyDataFieldGroupItemAdd(_scriptinfo*, _myretval*, void*, char**, uint32_t*);
int MyDataFieldGroupItemAddById(_scriptinfo*, _myretval*, void*, int32_t*, int32_t*);
int MyDataFormDeleteValue(_scriptinfo*, void* slot);
int MyConvertDataForm2DataForm(_scriptinfo*, void* destination, void* source);
