// Fixed-point leaves that turn away about a hinge, shared by the doors and Origami Unfold: the
// integer square root, the per-frame geometry (pull-in and stretch slopes with 12 fraction bits),
// the box filter and the quarter-pixel blends. All int32_t; >> is an arithmetic shift.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tw::leaf {

// The iterative square root of s >= 1 (3 -> 1, 6 -> 3, 13 -> 3, 97200 -> 312).
inline int32_t isqrt(int32_t s)
{
    int32_t r = 1;
    if ((s >> 2) != 0) {
        int n = 0;
        for (int32_t t = s >> 2; t != 0; t >>= 2) ++n;
        r = s >> n;
        if (r == 0) r = 1;
    }
    for (int i = 0; i < 10; ++i) {
        const int32_t diff = s - r * r;
        const int32_t h = diff >= 0 ? (diff + r) >> 1 : (diff - r) >> 1;
        const int32_t step = h / r;
        r += step;
        if (step == 0) break;
    }
    return r;
}

// One frame's leaf: turned by q pixels, projected width d, free edge pulled in by bulge.
struct Geometry {
    int32_t q, d, z, bulge, m, k, blurR, d0;
};

// L: leaf length; t/scale: progress; qMax: the upper limit of q; single: one leaf a cell (d one
// less); factor: the bulge reduction with 12 fraction bits (4096: none); bw: pen thickness.
inline Geometry geometry(int32_t t, int32_t scale, int32_t L, int32_t qMax, bool single, int32_t factor, int32_t bw)
{
    Geometry g{};
    g.q = (t * L) / scale;
    if (g.q < 1) g.q = 1;
    if (g.q > qMax) g.q = qMax;
    g.d = L - g.q - (single ? 1 : 0);
    if (g.d < 1) g.d = 1;
    const int32_t s = L * L - g.d * g.d;
    g.z = s < 1 ? 0 : isqrt(s);
    g.bulge = g.z >> 2;
    if (factor != 4096) g.bulge = (g.bulge * factor) >> 12;
    g.m = (g.bulge << 12) / g.d;
    g.k = (L << 12) / g.d;
    g.blurR = (g.k + 3072) >> 13;
    g.d0 = bw == 0 ? 0 : bw + ((3 * bw * g.m) >> 14);
    return g;
}

// Per byte (a * wa + b * (4 - wa)) >> 2.
inline uint32_t blend4(uint32_t a, uint32_t b, int32_t wa)
{
    const uint32_t wb = uint32_t(4 - wa), w = uint32_t(wa);
    const uint32_t lo = (((a & 0x00FF00FFu) * w + (b & 0x00FF00FFu) * wb) >> 2) & 0x00FF00FFu;
    const uint32_t hi = ((((a >> 8) & 0x00FF00FFu) * w + ((b >> 8) & 0x00FF00FFu) * wb) >> 2) & 0x00FF00FFu;
    return lo | hi << 8;
}

inline int32_t clamp(int32_t v, int32_t a, int32_t b) { return std::min(std::max(v, a), b); }

// The box filter of s along one line of the sheet: at(i) is the pixel at coordinate i of the
// line; every coordinate in c - r .. c + r within [lo, hi] and [0, n - 1] is added to s, the sum
// divided by 1 plus their count (the centre, when inside, counts twice).
template <typename At>
inline uint32_t box(uint32_t s, int32_t c, int32_t r, int32_t lo, int32_t hi, int32_t n, At&& at)
{
    const int32_t a = std::max({c - r, lo, int32_t(0)});
    const int32_t b = std::min({c + r, hi, n - 1});
    uint32_t s0 = s & 0xFF, s1 = s >> 8 & 0xFF, s2 = s >> 16 & 0xFF, s3 = s >> 24;
    uint32_t count = 1;
    for (int32_t i = a; i <= b; ++i) {
        const uint32_t v = at(i);
        s0 += v & 0xFF;
        s1 += v >> 8 & 0xFF;
        s2 += v >> 16 & 0xFF;
        s3 += v >> 24;
        ++count;
    }
    if (count == 1) return s;
    return s0 / count | (s1 / count) << 8 | (s2 / count) << 16 | (s3 / count) << 24;
}

// The grid of a doors or origami frame: cells rounded up to whole pixels.
inline int32_t cellSize(int32_t size, int32_t n) { return (((size << 4) / n) + 15) >> 4; }

} // namespace tw::leaf
