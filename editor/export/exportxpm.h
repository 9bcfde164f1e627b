// Built-in pictures of the export windows (XPM data).
#pragma once

#include <cstddef>

extern const char* const XpmRender20[]; // 27 x 20: film strip, arrow and block
extern const size_t XpmRender20Lines;
extern const char* const XpmVm[]; // 24 x 24: the product picture
extern const size_t XpmVmLines;
extern const char* const XpmWarningSign[]; // 40 x 40: warning triangle
extern const size_t XpmWarningSignLines;
