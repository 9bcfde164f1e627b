// The warning before a DV AVI export that would pass the file size limit. With windows it is a
// message box; in batch work it is one log line and the export goes on as after Ignore.
#pragma once

#include <cstdint>

namespace dvplug {

// Answers 1 for Ignore (go on), 0 for Abort.
using SizeWarningHook = int (*)(const char* caption, const char* text);

// True when the export is to go on.
bool askSizeWarning(const char* caption, const char* text);

// Bytes of video data a file may hold; tests lower it.
uint64_t videoLimitBytes();

void setSizeWarning(SizeWarningHook hook, uint64_t limitBytes);

} // namespace dvplug
