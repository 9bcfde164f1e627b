// Pictures and helpers shared by the Motion-JPEG tests.
#pragma once
#include "mjpegcodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace mjtest {

constexpr uint32_t cc(const char* s)
{
    // The first character ends up in the low byte, so "MJPG" gives 0x47504A4D. The string must
    // have at least four characters.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Planar 4:2:2 picture (chroma width = (w + 1) / 2).
struct Planes {
    int w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
    // Rounds up so that an odd last pixel still has a chroma sample: width 7 gives 4.
    int cw() const { return (w + 1) / 2; }
};

// Smooth content with edges and texture, luma within 16..235.
inline Planes makePlanes(int w, int h, int seed = 0)
{
    Planes p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(p.cw()) * h);
    p.v.resize(size_t(p.cw()) * h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // The 0.05 * (x - r) ramp grows with the picture size, so the clamp below is what
            // bounds luma, to 20..230, before the cast to a byte.
            double t = 120 + 50 * std::sin((x + seed) / 11.0) * std::cos(r / 9.0) + 0.05 * (x - r);
            if (((x / 24) + (r / 24)) % 2) t += 20;
            t = std::fmin(std::fmax(t, 20), 230);
            p.y[size_t(r) * w + x] = uint8_t(t);
        }
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < p.cw(); ++x) {
            // Chroma swings 40 around 128 and so stays within 88..168. The seed shifts luma and V
            // but not U.
            p.u[size_t(r) * p.cw() + x] = uint8_t(128 + 40 * std::sin((x + r) / 23.0));
            p.v[size_t(r) * p.cw() + x] = uint8_t(128 + 40 * std::cos((x - seed) / 17.0 + r / 31.0));
        }
    return p;
}

// Packs planes as YUY2 (order "YUYV") or UYVY, pitch = 2 * width rounded up to pairs.
inline std::vector<uint8_t> packYuv(const Planes& p, bool uyvy, int pitch)
{
    // The pitch must be at least 2 * width. With an odd width the last pair gets no second luma or
    // V, and those bytes keep the zero set here if the pitch includes them.
    std::vector<uint8_t> b(size_t(pitch) * p.h, 0);
    for (int r = 0; r < p.h; ++r)
        for (int x = 0; x < p.w; ++x) {
            uint8_t* q = &b[size_t(r) * pitch + 2 * x];
            int c = x / 2;
            uint8_t chroma = (x & 1) ? p.v[size_t(r) * p.cw() + c] : p.u[size_t(r) * p.cw() + c];
            if (uyvy) {
                q[0] = chroma;
                q[1] = p.y[size_t(r) * p.w + x];
            } else {
                q[0] = p.y[size_t(r) * p.w + x];
                q[1] = chroma;
            }
        }
    return b;
}

inline Planes unpackYuv(const uint8_t* b, int w, int h, int pitch, bool uyvy)
{
    Planes p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(p.cw()) * h);
    p.v.resize(size_t(p.cw()) * h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const uint8_t* q = b + size_t(r) * pitch + 2 * x;
            p.y[size_t(r) * w + x] = uyvy ? q[1] : q[0];
            // Even pixels carry U and odd ones V. With an odd width the last V of a line is not in
            // the data read, so it keeps the zero from resize.
            uint8_t c = uyvy ? q[0] : q[1];
            (x & 1 ? p.v : p.u)[size_t(r) * p.cw() + x / 2] = c;
        }
    return p;
}

// Every other line of a picture, starting at `first`.
inline Planes field(const Planes& p, int first)
{
    Planes f;
    f.w = p.w;
    // Handles odd heights for both fields: 5 lines give 3 for first = 0 and 2 for first = 1,
    // matching the loop below.
    f.h = (p.h - first + 1) / 2;
    for (int r = first; r < p.h; r += 2) {
        f.y.insert(f.y.end(), p.y.begin() + ptrdiff_t(r) * p.w, p.y.begin() + ptrdiff_t(r + 1) * p.w);
        f.u.insert(f.u.end(), p.u.begin() + ptrdiff_t(r) * p.cw(), p.u.begin() + ptrdiff_t(r + 1) * p.cw());
        f.v.insert(f.v.end(), p.v.begin() + ptrdiff_t(r) * p.cw(), p.v.begin() + ptrdiff_t(r + 1) * p.cw());
    }
    return f;
}

// The JPEG pictures of a frame: [SOI, EOI] byte ranges, found by their markers.
inline std::vector<std::pair<size_t, size_t>> pictures(const uint8_t* d, size_t n)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t i = 0;
    while (i + 1 < n) {
        if (d[i] == 0xFF && d[i + 1] == 0xD8) {
            // Searching for a bare FF D9 works inside coded data because an FF there is followed
            // by a stuffed 0.
            size_t j = i + 2;
            while (j + 1 < n && !(d[j] == 0xFF && d[j + 1] == 0xD9)) ++j;
            // A picture without an EOI is dropped and ends the search.
            if (j + 1 >= n) break;
            // The end is exclusive, one past the D9, so second - first is the picture's size in
            // bytes.
            out.push_back({i, j + 2});
            i = j + 2;
        } else {
            ++i;
        }
    }
    return out;
}

inline int maxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int m = 0;
    // Compares the common length, so a difference in size does not show in the result and an empty
    // input gives 0.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

} // namespace mjtest
