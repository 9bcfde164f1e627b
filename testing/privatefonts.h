// One private font configuration for every test that measures or draws text: a folder of the
// DejaVu core faces (Debian's fonts-dejavu-core) and a fontconfig file that knows only that
// folder, with fixed rendering settings. The fonts a machine has installed beside them (URW,
// Liberation, a desktop's) then change no test's result.
//
// The test mains call usePrivateFonts() before anything loads fontconfig: the offscreen Qt main
// (vm_qtest_main), the plain main of every other test (vm_test_main) and the real-window rig
// (testing/xvfb). Programs a test starts inherit the setting.
#pragma once

#include <string>

namespace vmtest {

// The faces of the configuration, in /usr/share/fonts/truetype/dejavu.
extern const char* const kPrivateFontFaces[6];

// Writes the configuration into dir (the folder "fonts" with links to the faces, the file
// "fonts.conf" and a cache folder "fontcache"); the path of fonts.conf, or "" when it could not
// be written.
std::string writePrivateFontConfig(const std::string& dir);

// Points FONTCONFIG_FILE of this process (and so of the programs it starts) at a configuration
// written once per process into a temporary folder removed at exit; the path of fonts.conf, or
// "" when none could be written (the setting is then left as it was).
std::string usePrivateFonts();

} // namespace vmtest
