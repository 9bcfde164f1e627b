// The script functions that act through the editor's windows: colours, file and question
// dialogs, the shape chooser, clip parameter panels, time texts, error texts, the media bin, the
// current project and timeline, markers and bin tabs.
#pragma once

#include <string>

#include "scriptenv.h"

// The rows in their order, run before the configuration-file rows.
const TwScriptDecl* TwGuiWindowRows(int* count);

// Time texts at a frame rate: SMPTE, and in a display style (0 frames, 1 SMPTE, 2 seconds).
std::string TwSmpteText(double t, double rate);
std::string TwStyleTimeText(double t, double rate, int style);

// The buffer XoLastExportedFile hands out (384 units).
constexpr int TW_LAST_EXPORTED_SIZE = 384;
