/*
 * Builds an XPM image as text in the constructor: a size line, one line per colour, then one
 * string of codes per pixel row, with code() supplying the codes for both.
 */
#include "xpmicon.h"

#include <cstdio>

namespace xo {

namespace {

const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+-=:;<>?@[]^_{|}~!";
constexpr int kCount = sizeof kChars - 1;

std::string code(int i, int cpp)
{
    if (cpp == 1) return std::string(1, kChars[i % kCount]);
    return std::string{kChars[(i / kCount) % kCount], kChars[i % kCount]};
}

} // namespace

XpmIcon::XpmIcon(int colours, int cpp, int (*shade)(int, int, int), int width, int height)
{
    char head[64];
    std::snprintf(head, sizeof head, "%d %d %d %d", width, height, colours, cpp);
    text_.emplace_back(head);
    for (int i = 0; i < colours; ++i) {
        if (i == 0) {
            text_.push_back(code(0, cpp) + " c None");
            continue;
        }
        // A ramp through the colours: blue to green to red.
        const int t = colours > 2 ? (i - 1) * 510 / (colours - 2) : 255;
        // With 4 colours, t is 0, 255 and 510 for i = 1 to 3: blue, green, red.
        const int r = t > 255 ? t - 255 : 0, g = t > 255 ? 510 - t : t, b = t > 255 ? 0 : 255 - t;
        char line[32];
        std::snprintf(line, sizeof line, " c #%02X%02X%02X", r, g, b);
        text_.push_back(code(i, cpp) + line);
    }
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            int v = shade(x, y, colours);
            if (v < 0 || v >= colours) v = 0;
            row += code(v, cpp);
        }
        text_.push_back(row);
    }
    // Pointers are taken only once text_ is complete, since a growing vector moves its strings and
    // may leave earlier c_str() results dangling.
    for (const std::string& s : text_) pointers_.push_back(s.c_str());
}

} // namespace xo
