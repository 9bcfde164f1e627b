// Script natives on clips.
#pragma once

#include "scriptengine.h"

extern "C" {
// C linkage rules out overloads, so the four file constructors need a name of their own each;
// their lists differ in whether in and out, and a type text, come along.
int myXoClipCreateByFileEx(_scriptinfo* si, _myretval* rv, char** file, float* in, float* out, char** type);
int myXoClipCreateByFile1(_scriptinfo* si, _myretval* rv, char** file);
int myXoClipCreateByFile2(_scriptinfo* si, _myretval* rv, char** file, char** type);
int myXoClipCreateByFile3(_scriptinfo* si, _myretval* rv, char** file, float* in, float* out);
int myTwClipCreateBySign(_scriptinfo* si, _myretval* rv, char** sign);
int myTwClipCreateByName(_scriptinfo* si, _myretval* rv, char** name);
// The slot is an untyped pointer. The compiler cannot tell a clip, filter or transition argument
// apart here, so pairing a script function with the wrong native still compiles.
int myTwClipCreateByTl(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipCopy0(_scriptinfo* si, _myretval* rv, void* slot);
// Takes t as well as f; myTwClipPlace3 is the same list without t.
int myTwClipPlace(_scriptinfo* si, _myretval* rv, void* tr, void* cp, float* f, float* t);
int myTwClipPlace3(_scriptinfo* si, _myretval* rv, void* tr, void* cp, float* f);
// Two slots of the same type follow each other, clip first and filter second, and swapping them
// draws no compiler error.
int myTwClipAddFilterClip(_scriptinfo* si, _myretval* rv, void* cpSlot, void* filterSlot);
int myTwClipDelete(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipSelect(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipIsSelected(_scriptinfo* si, _myretval* rv, void* slot);
// The Tw and Xo spellings have identical signatures, so the name alone selects the native.
int myTwClipFirst(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipFirst(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipNext(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipNext(_scriptinfo* si, _myretval* rv, void* slot);
int myVmClipFilterFirst(_scriptinfo* si, _myretval* rv, void* slot);
int myVmClipFilterNext(_scriptinfo* si, _myretval* rv, void* slot);
int myVmTransitionFirst(_scriptinfo* si, _myretval* rv, void* slot);
int myVmTransitionNext(_scriptinfo* si, _myretval* rv, void* slot);
// The clip and transition lookups run in both directions, and nothing in the parameter type says
// which kind of object the slot must refer to.
int myVmClipTransitionIn(_scriptinfo* si, _myretval* rv, void* slot);
int myVmClipTransitionOut(_scriptinfo* si, _myretval* rv, void* slot);
int myVmTransitionClipIn(_scriptinfo* si, _myretval* rv, void* slot);
int myVmTransitionClipOut(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipEffectName(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipEffectName(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipEffectSign(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipTrack(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipParams(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipHasMedia(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipFrom(_scriptinfo* si, _myretval* rv, void* slot);
int myXoClipTo(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipTrimIn(_scriptinfo* si, _myretval* rv, void* slot);
int myTwClipTrimOut(_scriptinfo* si, _myretval* rv, void* slot);
}
