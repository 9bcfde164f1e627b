// Test and benchmark helper: clips of a real media file through the loaded plug-ins.
#pragma once

#include <string>

class TwClip;

namespace tltest {

// Makes the kernel and loads the plug-ins of the build, once; call it before any World.
void loadPlugins();

// A new clip, not placed, of the plug-in effect that takes the file's video alone (audio false)
// or its sound alone, trimmed to the whole media; null when none takes it.
TwClip* clipOfFile(const std::string& file, bool audio);

// An ffmpeg-made DV AVI (PAL, 25 fps, the blurred test pattern, a 50 Hz tone at half scale for
// the first toneSeconds, then silence) of the given length; true when ffmpeg made it.
bool makeDvFile(const std::string& path, double seconds, double toneSeconds, std::string* error = nullptr);

} // namespace tltest
