// Icons drawn in code as XPM images (100 x 75 unless given): a picture made of a number of
// colours, each pixel a code of one or two characters.
#pragma once

#include <string>
#include <vector>

namespace xo {

class XpmIcon {
public:
    // shade(x, y) gives the colour index of a pixel, 0 .. colours - 1; index 0 is transparent.
    XpmIcon(int colours, int charsPerPixel, int (*shade)(int x, int y, int colours), int width = 100, int height = 75);
    // The XPM lines, valid as long as the icon.
    const char* const* lines() const { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<const char*> pointers_;
};

} // namespace xo
