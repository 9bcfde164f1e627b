// Script natives on the parameter values of a clip: the fields (fn) and items (nn) of its effect's
// data form, held in the clip's data block.
#pragma once

#include <cstdint>

#include "scriptengine.h"

extern "C" {
// Scalars reach these natives by pointer, integers included, so a body has to dereference fn, nn
// and value to read them. cp is an untyped handle: the compiler takes whatever object pointer is
// put there and checks nothing about it.
int myTwClipParamSetInt(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* value);
// This declaration and the next have identical parameter types, since tr and geo are both void*.
// Exchanging the two names still compiles, so the registration of each native needs care.
int myTwClipParamSetTrack(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, void* tr);
int myTwClipParamSetGeo(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, void* geo);
// The text comes one level deeper than a plain string: the argument slot holds the pointer to the
// characters.
int myTwClipParamSetString(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, char** s);
// The units are uint16_t and not wchar_t, whose width differs between platforms.
int myTwClipParamSetUnistring(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, uint16_t** us);
// time comes before value and both are float*, so swapping them is not caught by the compiler.
int myTwClipParamSetFloat(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time,
                          float* value);
// The same list as the setter above without time. C linkage allows no overloads, which is why the
// shorter form needs a name of its own.
int myTwClipParamSetFloat_t0(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* value);
// The colour arrives as the four bytes blue, green, red, alpha.
int myXoClipParamSetColor32(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time,
                            void* colour);
int myXoClipParamSetColor32t0(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, void* colour);
// Four float pointers in a row: only their order tells time, tens, cont and bias apart.
int myXoClipParamSetTCB(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time, float* tens,
                        float* cont, float* bias);
int myXoClipParamSetMedia8(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, char** file,
                           char** mtype, float* trimIn, float* trimOut, int32_t* fields);
// Takes the list above less fields. C linkage puts no parameter types into the symbol, so a caller
// built with the wrong one of the two lists would still link and then pass the wrong arguments.
int myXoClipParamSetMedia7(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, char** file,
                           char** mtype, float* trimIn, float* trimOut);
int myXoClipParamSetMediaFields(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* fields);

int myXoClipParamType(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
// The forms ending in 2 take no nn and address a field alone.
int myXoClipParamType2(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn);
int myXoClipParamName2(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn);
int myXoClipParamQuantity2(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn);

int myXoClipParamGetInt(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamGetGeo(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamGetTrack(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamGetString(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamGetStringW(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamGetFloatT(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time);
int myXoClipParamGetColor32T(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time);

int myXoClipParamKeys(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamKeyTime(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* kn);
// The key is chosen by its number kn here and by a time in the next function; one pointer is
// int32_t*, the other float*.
int myXoClipParamKeyDeleteI(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* kn);
int myXoClipParamKeyDeleteT(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time);
int myXoClipParamReset(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);

// Each of the three media getters comes in three lengths: fn and nn, fn alone (2), or just the
// clip (1).
int myXoClipParamMediaGetFields(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamMediaGetFields2(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn);
int myXoClipParamMediaGetFields1(_scriptinfo* si, _myretval* rv, void* cp);
int myXoClipParamMediaGetInpoint(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamMediaGetInpoint2(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn);
int myXoClipParamMediaGetInpoint1(_scriptinfo* si, _myretval* rv, void* cp);
int myXoClipParamMediaGetOutpoint(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn, int32_t* nn);
int myXoClipParamMediaGetOutpoint2(_scriptinfo* si, _myretval* rv, void* cp, int32_t* fn);
int myXoClipParamMediaGetOutpoint1(_scriptinfo* si, _myretval* rv, void* cp);
}
