// Opening the files the editor reads that a user or another program can put anything under
// (the configuration, keyword buttons, bins, projects, presets, fonts): only a regular file is
// opened, without waiting on a pipe or a device, and a refusal is logged.
#pragma once

#include <cstdio>

enum XoOpenResult {
    XO_OPEN_DONE,
    XO_OPEN_MISSING,     // nothing under the name
    XO_OPEN_NOT_REGULAR, // a folder, a pipe, a device: refused and logged
    XO_OPEN_FAILED,      // there, but it could not be opened (errno tells why)
};

// Opens path with mode ("r", "rb", "r+", "a" or "a+"); null on failure, with errno set and
// *result (when given) saying why. what names the file in the log line ("configuration file").
FILE* XoOpenRegular(const char* path, const char* mode, const char* what, XoOpenResult* result = nullptr);

// As XoOpenRegular, a descriptor (or -1) opened with flags (O_RDONLY, or a write mode).
int XoOpenRegularFd(const char* path, int flags, const char* what, XoOpenResult* result = nullptr);

// Whether a file stands under path that is not a regular one or cannot be read: what a later
// save must not replace.
bool XoUnreadable(XoOpenResult result);
