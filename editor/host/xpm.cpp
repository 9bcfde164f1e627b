#include "xpm.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xopic.h"

const char* const XpmEffectIcon[] = {
#include "effecticon.inc"
};
const size_t XpmEffectIconLines = sizeof XpmEffectIcon / sizeof XpmEffectIcon[0];

namespace {

// Colour of an XPM colour entry ("c #RRGGBB", "c None", a few names).
int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool parseColour(const std::string& spec, uint32_t* rgb)
{
    const size_t c = spec.find(" c ");
    std::string value = c == std::string::npos ? std::string() : spec.substr(c + 3);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (value.size() == 7 && value[0] == '#') {
        // six hex digits, the usual entry, read directly; anything else as sscanf reads it
        unsigned v = 0;
        int i = 1;
        for (int d; i < 7 && (d = hexDigit(value[size_t(i)])) >= 0; ++i) v = v << 4 | unsigned(d);
        if (i < 7 && std::sscanf(value.c_str() + 1, "%6x", &v) != 1) return false;
        *rgb = v;
        return true;
    }
    if (value.size() == 13 && value[0] == '#') { // #RRRRGGGGBBBB
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(value.c_str() + 1, "%4x%4x%4x", &r, &g, &b) != 3) return false;
        *rgb = ((r >> 8) << 16) | ((g >> 8) << 8) | (b >> 8);
        return true;
    }
    static const std::map<std::string, uint32_t> names = {{"None", 0},         {"none", 0},        {"black", 0},
                                                          {"white", 0xFFFFFF}, {"red", 0xFF0000},  {"green", 0x00FF00},
                                                          {"blue", 0x0000FF},  {"gray", 0xBEBEBE}, {"grey", 0xBEBEBE}};
    const auto it = names.find(value);
    if (it == names.end()) return false;
    *rgb = it->second;
    return true;
}

// The cpp characters of a colour code as one key (cpp is at most 4).
uint32_t codeKey(const char* code, int cpp)
{
    uint32_t key = 0;
    for (int i = 0; i < cpp; ++i) key |= uint32_t(uint8_t(code[i])) << (8 * i);
    return key;
}

} // namespace

t_XoPic* XoPicFromXpmData(const char* const* xpm) { return XoPicFromXpmData(xpm, SIZE_MAX); }

t_XoPic* XoPicFromXpmData(const char* const* xpm, size_t lines)
{
    int width = 0, height = 0, colours = 0, cpp = 0;
    // The counts must fit the lines given, the codes the colours can have (printable
    // characters, cpp of them) and a picture that can be allocated.
    constexpr int64_t kCodes[5] = {0, 94, 94 * 94, 94 * 94 * 94, 94LL * 94 * 94 * 94};
    bool ok = xpm && lines > 0 && xpm[0] && std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &cpp) == 4 &&
              width > 0 && height > 0 && width <= 32767 && height <= 32767 && colours > 0 && cpp > 0 && cpp <= 4 &&
              colours <= kCodes[cpp] && uint64_t(colours) + uint64_t(height) < uint64_t(lines) &&
              int64_t(width) * height <= int64_t(1) << 26;
    // the entries in order: where a code is given twice, the later entry holds
    std::vector<std::pair<uint32_t, uint32_t>> palette;
    palette.reserve(ok ? size_t(colours) : 0);
    for (int i = 0; ok && i < colours; ++i) {
        const char* line = xpm[1 + i];
        if (!line || std::strlen(line) < size_t(cpp)) {
            ok = false;
            break;
        }
        uint32_t rgb = 0;
        ok = parseColour(std::string(line + cpp - 1), &rgb) || parseColour(std::string(" ").append(line + cpp), &rgb);
        palette.emplace_back(codeKey(line, cpp), rgb);
    }
    for (int y = 0; ok && y < height; ++y) {
        const char* row = xpm[1 + colours + y];
        if (!row || std::strlen(row) < size_t(width) * size_t(cpp)) ok = false;
    }
    if (!ok) return XoPicCreate(0, 0, 32);

    t_XoPic* pic = XoPicCreate(width, height, 32);
    if (!pic) return nullptr;
    if (cpp == 1) {
        // one character a pixel: the palette as a table by character (codes not given are black)
        uint32_t table[256] = {};
        for (const auto& [key, rgb] : palette) table[key & 0xFF] = rgb;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(xpm[1 + colours + y]);
            _color_t* out = pic->pix32 + size_t(height - 1 - y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const uint32_t rgb = table[row[x]];
                out[x] = _color_t{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255};
            }
        }
        return pic;
    }
    if (cpp == 2) {
        // two characters: a table of 256 per first character that the palette uses
        int16_t block[256];
        std::fill(block, block + 256, int16_t(-1));
        std::vector<std::array<uint32_t, 256>> tables;
        for (const auto& [key, rgb] : palette) {
            int16_t& b = block[key & 0xFF];
            if (b < 0) {
                b = int16_t(tables.size());
                tables.emplace_back();
                tables.back().fill(0);
            }
            tables[size_t(b)][(key >> 8) & 0xFF] = rgb;
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(xpm[1 + colours + y]);
            _color_t* out = pic->pix32 + size_t(height - 1 - y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const int b = block[row[2 * x]];
                const uint32_t rgb = b < 0 ? 0 : tables[size_t(b)][row[2 * x + 1]];
                out[x] = _color_t{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255};
            }
        }
        return pic;
    }
    std::unordered_map<uint32_t, uint32_t> byCode;
    for (const auto& [key, rgb] : palette) byCode[key] = rgb;
    for (int y = 0; y < height; ++y) {
        const char* row = xpm[1 + colours + y];
        _color_t* out = pic->pix32 + size_t(height - 1 - y) * size_t(width);
        // Runs of one code are common: the last lookup is kept.
        uint32_t lastKey = 0, rgb = 0;
        bool haveLast = false;
        for (int x = 0; x < width; ++x) {
            const uint32_t key = codeKey(row + size_t(x) * size_t(cpp), cpp);
            if (!haveLast || key != lastKey) {
                const auto it = byCode.find(key);
                rgb = it == byCode.end() ? 0 : it->second;
                lastKey = key;
                haveLast = true;
            }
            out[x] = _color_t{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255};
        }
    }
    return pic;
}
