// A small encoder of DVD subpicture units (the public run-length format): a bitmap
// of pixel values 0..3 with its colours, contrast, place and display times.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sputest {

// Turns a bitmap into the bytes of one subpicture unit: a four-byte header, the even rows, the odd
// rows, then one or two control sequences. encode() calls field() for both sets of rows; field()
// cuts rows into runs, and putRun() packs them through Nibbles. Pixel values are not checked and
// must stay within 0..3, as higher bits would spill into the run length. sample() makes a bitmap
// to encode, and rgbPalette() renders a palette as hex text.
struct Picture {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;        // values 0..3, width x height
    uint8_t colour[4] = {0, 1, 2, 3};   // palette entry per value
    uint8_t alpha[4] = {0, 15, 8, 15};  // contrast per value
    int startDelay = 0, stopDelay = -1; // in 1024/90000 s; -1 no stop command
};

// Packs half bytes, high half first. half is true while the last byte still has its low half free.
class Nibbles {
public:
    void put(int v)
    {
        if (half) {
            bytes.back() |= uint8_t(v & 15);
        } else {
            bytes.push_back(uint8_t((v & 15) << 4));
        }
        half = !half;
    }
    // Leaves an unfilled low half at 0, so the next row starts on a new byte.
    void align() { half = false; }
    std::vector<uint8_t> bytes;

private:
    bool half = false;
};

// Takes runs of 1..255. The code length follows from the run: run 5 of value 1 is code 21, sent as
// nibbles 1 and 5, while run 64 needs all four. The leading zero bits of longer codes tell a
// reader how many nibbles follow.
inline void putRun(Nibbles& n, int run, int value)
{
    const int code = run << 2 | value;
    const int nibbles = run < 4 ? 1 : run < 16 ? 2 : run < 64 ? 3 : 4;
    for (int i = nibbles - 1; i >= 0; --i) n.put(code >> (4 * i));
}

inline std::vector<uint8_t> field(const Picture& p, int first)
{
    Nibbles n;
    for (int y = first; y < p.height; y += 2) {
        int x = 0;
        while (x < p.width) {
            const int v = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
            int run = 1;
            // A run length has eight bits at most, so 300 equal pixels go out as 255 and 45.
            while (x + run < p.width && run < 255 && p.pixels[size_t(y) * size_t(p.width) + size_t(x + run)] == v)
                ++run;
            putRun(n, run, v);
            x += run;
        }
        n.align();
    }
    return n.bytes;
}

inline std::vector<uint8_t> encode(const Picture& p)
{
    const std::vector<uint8_t> top = field(p, 0), bottom = field(p, 1);
    // The header's four bytes are reserved now and filled at the end, when the sizes are known.
    std::vector<uint8_t> u(4);
    u.insert(u.end(), top.begin(), top.end());
    u.insert(u.end(), bottom.begin(), bottom.end());
    const size_t table = u.size();
    auto be16 = [&](int v) {
        u.push_back(uint8_t(v >> 8));
        u.push_back(uint8_t(v));
    };
    const int x2 = p.x + p.width - 1, y2 = p.y + p.height - 1;
    // First sequence: colours, contrast, place, field offsets, start.
    const size_t first = u.size();
    be16(p.startDelay);
    const size_t nextAt = u.size();
    // Placeholder for the next sequence's offset, patched below.
    be16(0);
    u.push_back(0x03);
    u.push_back(uint8_t(p.colour[3] << 4 | p.colour[2]));
    u.push_back(uint8_t(p.colour[1] << 4 | p.colour[0]));
    u.push_back(0x04);
    u.push_back(uint8_t(p.alpha[3] << 4 | p.alpha[2]));
    u.push_back(uint8_t(p.alpha[1] << 4 | p.alpha[0]));
    u.push_back(0x05);
    // Two 12-bit numbers in three bytes: columns 6 and 45 become 00 60 2D.
    u.push_back(uint8_t(p.x >> 4));
    u.push_back(uint8_t((p.x & 15) << 4 | x2 >> 8));
    u.push_back(uint8_t(x2));
    u.push_back(uint8_t(p.y >> 4));
    u.push_back(uint8_t((p.y & 15) << 4 | y2 >> 8));
    u.push_back(uint8_t(y2));
    u.push_back(0x06);
    be16(4);
    be16(int(4 + top.size()));
    u.push_back(0x01);
    u.push_back(0xFF);
    // The last sequence points at itself, which ends the list. Without a stop command that is the
    // first one.
    size_t last = first;
    if (p.stopDelay >= 0) {
        last = u.size();
        be16(p.stopDelay);
        be16(int(last));
        u.push_back(0x02);
        u.push_back(0xFF);
    }
    u[nextAt] = uint8_t(last >> 8);
    u[nextAt + 1] = uint8_t(last);
    // Sizes and offsets are written as 16 bits, so a unit has to stay below 65536 bytes.
    u[0] = uint8_t(u.size() >> 8);
    u[1] = uint8_t(u.size());
    u[2] = uint8_t(table >> 8);
    u[3] = uint8_t(table);
    return u;
}

// A test bitmap: a frame of value 3, a filled inside of 1, a half-contrast band of 2.
inline Picture sample(int x, int y, int width, int height)
{
    Picture p;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.pixels.assign(size_t(width) * size_t(height), 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            uint8_t v = 0;
            // The tests run in order: the border wins over the band, and the diagonal pattern
            // leaves some pixels at value 0 to check transparency.
            if (r == 0 || c == 0 || r == height - 1 || c == width - 1)
                v = 3;
            else if (r > height / 2 && c > 3 && c < width - 4)
                v = 2;
            else if ((r + c) % 7 > 1)
                v = 1;
            p.pixels[size_t(r) * size_t(width) + size_t(c)] = v;
        }
    return p;
}

// A palette of 16 entries (0, Y, Cr, Cb) in the RGB form ffmpeg's subtitle decoder
// takes for -palette (BT.601, studio range).
inline std::string rgbPalette(const uint8_t palette[64])
{
    std::string out;
    char hex[8];
    for (int i = 0; i < 16; ++i) {
        const double y = 1.164 * (palette[4 * i + 1] - 16), cr = palette[4 * i + 2] - 128,
                     cb = palette[4 * i + 3] - 128;
        auto c = [](double v) { return int(std::clamp(v + 0.5, 0.0, 255.0)); };
        // Six digits and the closing zero fit the eight bytes, since c() keeps each part within
        // 0..255.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", c(y + 1.596 * cr), c(y - 0.813 * cr - 0.391 * cb),
                      c(y + 2.018 * cb));
        out += (i ? "," : "") + std::string(hex);
    }
    return out;
}

} // namespace sputest
