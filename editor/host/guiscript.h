// The script functions declared once the editor's windows exist (VmHostScriptInitialize): the
// rows of the window layer (dialogs, time texts, markers, bin tabs), which that layer hands in
// through TwGuiWindowDeclarations, then the configuration-file object TwIni, which needs no window.
#pragma once

#include "scriptenv.h"

// The rows in their order (declarations and bindings).
const TwScriptDecl* TwGuiScriptDeclarations(int* count);

// The window layer's rows, run before the TwIni rows; null: none (a build without windows).
extern const TwScriptDecl* (*TwGuiWindowDeclarations)(int* count);

// Declares the rows; the main window calls it once before plug-ins load.
void VmHostScriptInitialize();

// TwIni natives: a configuration tree of the text configuration store behind a script object.
int myTwIniAlloc(_scriptinfo* si, _myretval* rv);
int myTwIniFree(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwIniLoad(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwIniSave(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwIniGet(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwIniSet(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwIniDelete(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwIniComment(_scriptinfo* si, _myretval* rv, int count, void** args);
