// The kernel object: created once at start-up before the main window.
#pragma once

#include "twprojectcallbacks.h"

class VaVavure : public TwProjectCallbacks {
public:
    VaVavure(int appVersion, const char* appName, const char* appNameVersion, const char* shortName,
             const char* hostFile, const char* userDir);
    ~VaVavure() = default;

    static int32_t AppVersion;
    // Length in seconds of a dropped still picture or effect; 0 or less: not set.
    static double StillLength;
};

// Copies src into a fixed text buffer of size bytes. A text that does not fit is refused: the
// buffer is left empty and false returned (a cut path would name another file).
bool TwCopyFixedText(char* buffer, size_t size, const char* src);

// Start-up declaration steps in the order the kernel runs them (for tests).
extern void (*TwKernelStepTrace)(const char* step);
