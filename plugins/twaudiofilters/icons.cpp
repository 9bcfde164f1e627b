// The filters' 60 x 52 icons, drawn once: a curve of the filter's character over a shaded ground.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "twaudiofilters.h"

namespace {

constexpr int kW = 60, kH = 52;
// Colour count and characters per pixel of each icon.
constexpr int kColours[11] = {45, 41, 52, 47, 41, 37, 33, 34, 43, 368, 838};

// rows holds pointers into the strings of lines, so lines must not change once rows is filled.
struct Icon {
    std::vector<std::string> lines;
    std::vector<const char*> rows;
};
Icon g_icons[11];

const char kAlphabet[] = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@";

// The alphabet has 66 characters, so one character tells 66 colours apart and two tell 4356. Index
// 100 with two characters gives 100 / 66 = 1 and 100 % 66 = 34, the code "#G".
std::string code(int index, int cpp)
{
    const int base = int(sizeof kAlphabet) - 1;
    std::string s;
    if (cpp == 1)
        s += kAlphabet[index % base];
    else {
        s += kAlphabet[index / base % base];
        s += kAlphabet[index % base];
    }
    return s;
}

void draw(int which)
{
    Icon& icon = g_icons[which];
    const int colours = kColours[which];
    // Icons 9 and 10 have 368 and 838 colours, more than one character can number.
    const int cpp = which >= 9 ? 2 : 1;
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %d %d", kW, kH, colours, cpp);
    icon.lines.push_back(line);
    for (int i = 0; i < colours; ++i) {
        // v runs from 40 to 240, so each component fits its two hex digits.
        const int v = 40 + 200 * i / (colours - 1);
        std::snprintf(line, sizeof line, "%s c #%02X%02X%02X", code(i, cpp).c_str(), (v * (3 + which)) % 256, v,
                      255 - v / 2);
        icon.lines.push_back(line);
    }
    // the curve's height in each column
    double curve[kW];
    for (int x = 0; x < kW; ++x) curve[x] = kH / 2 + (kH / 3) * std::sin(x * (0.1 + 0.03 * which) + which);
    std::vector<std::string> codes;
    codes.reserve(size_t(colours));
    for (int i = 0; i < colours; ++i) codes.push_back(code(i, cpp));
    for (int y = 0; y < kH; ++y) {
        std::string row;
        row.reserve(size_t(kW * cpp));
        for (int x = 0; x < kW; ++x) {
            const double d = std::fabs(y - curve[x]);
            // The last colour is kept for the curve; the ground's remainder stops one short of it.
            int c = d < 2 ? colours - 1 : (x + y * 3 + which) % (colours - 1);
            row += codes[size_t(c)];
        }
        icon.lines.push_back(row);
    }
    // Taken only now: a growing vector may move its strings, and a short string's characters move
    // with it.
    for (const std::string& s : icon.lines) icon.rows.push_back(s.c_str());
}

} // namespace

const char* const* afxIcon(int index)
{
    // Threads that come during the first call wait until all the icons are drawn; after that the
    // table is only read.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 11; ++i) draw(i);
    });
    return index >= 0 && index < 11 ? g_icons[index].rows.data() : nullptr;
}
