/*
 * Gives the process a fontconfig setup of six DejaVu faces and removes it at exit.
 * usePrivateFonts() holds one static FontDir, whose constructor names a folder after the process
 * id and has writePrivateFontConfig() fill it. An empty path stands for failure all the way up,
 * and the environment is changed only when the path is not empty.
 */
#include "privatefonts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace vmtest {

const char* const kPrivateFontFaces[6] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",  "DejaVuSansMono.ttf",
                                          "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};

std::string writePrivateFontConfig(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path fonts = fs::path(dir) / "fonts";
    fs::create_directories(fonts, ec);
    if (ec) return {};
    for (const char* face : kPrivateFontFaces) {
        const fs::path link = fonts / face;
        // symlink_status looks at the link itself, not its target, so a link that is already there
        // is kept and the function can run again on the same folder.
        if (!fs::exists(fs::symlink_status(link, ec)))
            fs::create_symlink(fs::path("/usr/share/fonts/truetype/dejavu") / face, link, ec);
    }
    const fs::path conf = fs::path(dir) / "fonts.conf";
    std::ofstream f(conf);
    // The last family appended to every pattern is DejaVu Sans, so a request for an unknown family
    // still ends at a known face. Antialiasing, hinting and subpixel order are assigned, which
    // overrides what a program's pattern carries.
    f << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      << "  <dir>" << fonts.string() << "</dir>\n  <cachedir>" << (fs::path(dir) / "fontcache").string()
      << "</cachedir>\n"
         "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
         "  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
         "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
         "  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>DejaVu "
         "Sans</string></edit></match>\n"
         "  <match target=\"font\">\n"
         "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
         "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
         "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
         "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
         "  </match>\n</fontconfig>\n";
    // Closing flushes the buffer, so a write error such as a full disk shows in the stream state
    // only after it. The test must follow the close.
    f.close();
    return f ? conf.string() : std::string();
}

namespace {

struct FontDir {
    std::string dir, conf;
    FontDir()
    {
        std::error_code ec;
        const std::filesystem::path d =
            std::filesystem::temp_directory_path(ec) / ("vmfonts-" + std::to_string(getpid()));
        // Without a temporary folder both strings stay empty: the destructor then removes nothing
        // and FONTCONFIG_FILE is not touched.
        if (ec) return;
        dir = d.string();
        conf = writePrivateFontConfig(dir);
    }
    ~FontDir()
    {
        // Only the process that made it removes it (a forked child exits through here too).
        if (!dir.empty() && owner == getpid()) {
            std::error_code ec;
            // remove_all deletes the links without following them, so the system's font files
            // stay. The error code form keeps the destructor from throwing.
            std::filesystem::remove_all(dir, ec);
        }
    }
    // Set before the constructor's body runs, and copied unchanged into a forked child, where
    // getpid() then differs.
    pid_t owner = getpid();
};

} // namespace

std::string usePrivateFonts()
{
    static FontDir d;
    // The 1 replaces a value inherited from the caller's environment.
    if (!d.conf.empty()) setenv("FONTCONFIG_FILE", d.conf.c_str(), 1);
    return d.conf;
}

} // namespace vmtest
