// The model-level script interface of the host: types, engine hooks, constants and natives that
// TwPlug::initScriptEnvironment declares once per run, in a fixed order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "scriptengine.h"

struct TwScriptDecl {
    enum Kind { Declaration, Native, Constant };
    const char* text; // declaration text, or the prototype of a binding
    Kind kind;
    const char* native; // name of the native a binding is for
    void* address;      // the native; null while its code is not part of this build
    uintptr_t value;    // a constant's value
};

// The declaration table in its order (198 rows).
const TwScriptDecl* TwScriptDeclarations(int* count);

// Called with every text the declaration routines run (tests watch the order); null normally.
extern void (*TwScriptDeclTrace)(const char* text);

// The 32-bit colour type (bytes blue, green, red, alpha), declared before the first binding that
// names it.
extern const char* const TwColor32Declaration;

int MyScriptOnStart(_scriptinfo* si);
int MyScriptOnFinish(_scriptinfo* si, int failed, char* message, int kind);
// A script FILE value is a 32-bit stream number (0: no stream) that names a stream the
// script opened; a pointer does not fit the script's 32-bit FILE type.
FILE* TwScriptStream(uint32_t handle);

int MyScriptConvertFile2File(_scriptinfo* si, uint32_t* destination, uint32_t* source);
int MyScriptConvertUnsigned2File(_scriptinfo* si, uint32_t* destination, unsigned* source);
int myVaVavureVersion(_scriptinfo* si, _myretval* rv);

int MyScriptFopen(_scriptinfo* si, _myretval* rv, char** fileName, char** mode);
int MyScriptFclose(_scriptinfo* si, _myretval* rv, uint32_t* stream);
int MyScriptFputs(_scriptinfo* si, _myretval* rv, char** text, uint32_t* stream);
int MyScriptConvertStringToC(_scriptinfo* si, _myretval* rv, char** text);
int myUnistringFromQString(_scriptinfo* si, _myretval* rv, uintptr_t* object);
int myQStringSet(_scriptinfo* si, _myretval* rv, void** object, uint16_t** text);
int MyPicFromXPM(_scriptinfo* si, _myretval* rv, uintptr_t* xpm);
int myUnistringCreate(_scriptinfo* si, _myretval* rv, int32_t* n, int count, void** extra);
