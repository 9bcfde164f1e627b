// The glue every plug-in library carries: script text handed to the host, and the export mark of
// a library's entry points.
#pragma once

#include "velmira/xohost.h"

// Entry points of a plug-in library (everything else stays inside it).
#define XO_EXPORT extern "C" __attribute__((visibility("default")))

// Longest formatted glue text, terminating zero included.
constexpr int XO_SCRIPT_TEXT_MAX = 65536;
constexpr int XO_DEBUG_TEXT_MAX = 2048;

// Formats and runs the text in the declaration environment of the host record (slot 25, the
// record as environment word); the host's result. A text that does not fit is refused (0).
XO_EXPORT int XoScriptExecuteHi(t_XoHostInfo* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same in the context of the current call (slot 24).
XO_EXPORT int XoScriptExecute(t_XoHostInfo* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats and discards the text; the character count. The first two words are ignored.
XO_EXPORT int XoDebug(int a, int b, const char* format, ...) __attribute__((format(printf, 3, 4)));
