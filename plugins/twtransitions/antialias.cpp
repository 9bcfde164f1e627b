// The edge anti-aliasing kernels: one walk for four octant pairs, which differ in the step
// signs, the row clamp and the side of the neighbour.
#include "antialias.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Blends the edge between two pictures into dst while stepping along a line, drawing one pixel on
// the line and at most one beside it per step. The AntiAlias functions at the end hand their
// arguments to walk, whose template number picks an Octant. walk keeps an integer error term,
// turns it into a signed distance and two weights, and has put mix the four bytes of each pixel
// with them. No state outlives a call.
struct Octant {
    int sx, sy;
    bool clampHigh; // rows at most H - 1 (else at least 0)
};

// Per channel a + (b - a) * w in extended precision, truncated to 16 bits, low byte kept.
inline uint8_t mix(uint8_t a, uint8_t b, float w)
{
    // The fraction is dropped: 0 to 255 by 0.5 gives 127.5 and stores 127.
    const long double v = (long double)a + ((long double)b - (long double)a) * (long double)w;
    return uint8_t(int16_t(v));
}

inline void put(unsigned char* px, const unsigned char* from, const unsigned char* to, float w)
{
    for (int c = 0; c < 4; ++c) px[c] = mix(from[c], to[c], w);
}

template <int N>
void walk(unsigned char* dst, const unsigned char* p1, const unsigned char* p2, int W, int H, int x1, int y1, int x2,
          int y2, int left, int rowEnd, int right, int rowStart, int mode, const _color_t* colour)
{
    constexpr Octant o = N == 1   ? Octant{1, 1, true}
                         : N == 2 ? Octant{1, -1, false}
                         : N == 3 ? Octant{-1, 1, true}
                                  : Octant{-1, -1, false};
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    // Half the inverse length of the line. It is worked out before the direction test, so two
    // equal points must not divide by zero here.
    const float h = dx == 0 && dy == 0 ? 0.0f : float(0.5 / std::sqrt(double(dx) * dx + double(dy) * dy));
    const float k = 2.0f / 3.0f;
    // The loop ends only when x meets x2, so a line running against sx, or with x1 equal to x2,
    // has to return here.
    if (o.sx > 0 ? !(x1 < x2) : !(x1 > x2)) return;
    // In the byte order of a pixel. colour is read in every mode, so it must not be null even for
    // mode 0, which draws without it.
    const unsigned char col[4] = {colour->b, colour->g, colour->r, colour->a};
    const bool xMajor = dx > dy;
    const int D = xMajor ? dx : dy;
    int x = x1, y = y1;
    int E = xMajor ? 2 * dy - dx : 2 * dx - dy;
    while (x != x2) {
        int t;
        if (xMajor) {
            if (E >= 0) {
                t = E - dx;
                E += 2 * (dy - dx);
                x += o.sx;
                y += o.sy;
            } else {
                t = E + dx;
                E += 2 * dy;
                x += o.sx;
            }
        } else {
            if (E >= 0) {
                t = E - dy;
                E += 2 * (dx - dy);
                x += o.sx;
            } else {
                t = E + dy;
                E += 2 * dx;
            }
            y += o.sy;
        }
        // y itself is clamped, so later steps go on from the edge row. x is not clamped: the
        // columns walked must lie in the frame.
        if (o.clampHigh && y > H - 1) y = H - 1;
        if (!o.clampHigh && y < 0) y = 0;
        // The pixel's distance from the ideal line, negative once it has stepped past it. From (0,
        // 0) to (4, 2) the first step has t = -4 and h = 0.112, which gives a = -0.447, wm = 0.894
        // and ws = 0.298.
        const float a = float(t) * h;
        const float wm = (float(2 * D) * h - a) * k;
        const float ak = a * k;
        const float ws = ak < 0 ? -a * k : 0.0f;

        int nx = x, ny = y;
        bool nOk;
        if (xMajor) {
            if (o.sy > 0) {
                ny = y - 1;
                // With rowStart 10, kernel 1 draws a neighbour from row 10 on, kernel 3 only from
                // row 11 on.
                nOk = N == 1 ? y > rowStart : y > rowStart + 1;
            } else {
                ny = y + 1;
                nOk = y < rowEnd - 1;
            }
        } else {
            if (o.sx > 0) {
                nx = x + 1;
                nOk = x < right - 1;
            } else {
                nx = x - 1;
                nOk = x > left + 1;
            }
        }
        const size_t at = (size_t(y) * size_t(W) + size_t(x)) * 4;
        const unsigned char *a1 = p1 + at, *a2 = p2 + at;
        unsigned char* line = dst + at;
        // F(w) on the x-major walk, G(w) on the y-major one: from -> to by w.
        const unsigned char *from = nullptr, *to = nullptr;
        // Mode 1 puts the colour in place of p1, mode 2 in place of p2. The y-major walk swaps the
        // two ends, and the weights are swapped with them below.
        if (xMajor) {
            if (mode == 0) {
                from = a2;
                to = a1;
            } else if (mode == 1) {
                from = a2;
                to = col;
            } else if (mode == 2) {
                from = col;
                to = a1;
            }
        } else {
            if (mode == 0) {
                from = a1;
                to = a2;
            } else if (mode == 1) {
                from = col;
                to = a2;
            } else if (mode == 2) {
                from = a1;
                to = col;
            }
        }
        // Other modes draw nothing. The position has already advanced at the top of the loop, so
        // skipping here cannot stall it.
        if (!from) continue;
        put(line, from, to, xMajor ? wm : ws);
        // The neighbour's place is formed only when it is drawn (it can lie outside the frame).
        if (nOk) put(dst + (size_t(ny) * size_t(W) + size_t(nx)) * 4, from, to, xMajor ? ws : wm);
    }
}

} // namespace

#define TW_ANTIALIAS(N)                                                                                               \
    void AntiAlias##N(unsigned char* dst, unsigned char* p1, unsigned char* p2, int W, int H, int x1, int y1, int x2, \
                      int y2, int left, int rowEnd, int right, int rowStart, int mode, _color_t* colour)              \
    {                                                                                                                 \
        walk<N>(dst, p1, p2, W, H, x1, y1, x2, y2, left, rowEnd, right, rowStart, mode, colour);                      \
    }
TW_ANTIALIAS(1)
TW_ANTIALIAS(2)
TW_ANTIALIAS(3)
TW_ANTIALIAS(4)
