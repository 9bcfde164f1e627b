// What the families share: the cell grid, band bounds, single-precision rounding and the
// degree tables.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tw {

// v rounded to a 32-bit float, back in double precision.
inline double f32(double v) { return double(float(v)); }

// trunc(v) kept within the int range (a turn of almost nothing or almost a quarter gives
// tangents beyond it).
inline int sat(double v) { return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : int(v); }

// A grid cell: columns [x0, x1), rows [y0, y1).
struct Cell {
    int x0, x1, y0, y1;
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};

// nx x ny cells of trunc(W / nx) x trunc(H / ny); the last column and row reach the frame edge.
// The cell width of the grid (cw) is handed along for renderers that use the nominal width.
template <typename F>
void forCells(int W, int H, int nx, int ny, F&& each)
{
    nx = std::max(nx, 1);
    ny = std::max(ny, 1);
    const int cw = int(double(W) / nx);
    const int ch = int(double(H) / ny);
    for (int j = ny - 1; j >= 0; --j)
        for (int i = nx - 1; i >= 0; --i) {
            Cell c{i * cw, i == nx - 1 ? W : i * cw + cw, j * ch, j == ny - 1 ? H : j * ch + ch};
            if (c.x0 > W || c.y0 > H) continue;
            each(c, cw, ch);
        }
}

// Band i of n over a size: [trunc(i * (size / n)), trunc((i + 1) * (size / n))), the last band to
// the end.
inline int bandStart(int i, int n, int size) { return int(i * (double(size) / n)); }
inline int bandEnd(int i, int n, int size) { return i == n - 1 ? size : int((i + 1) * (double(size) / n)); }

// Cosine and sine of whole degrees 0 .. 359 to six decimal places (cos 90, cos 270, sin 0 and
// sin 180 exactly 0). An index above 359 is reduced by 360.
double degCos(int degree);
double degSin(int degree);

// Byte-wise mean of two pixels: (a + b) >> 1 in each byte.
inline uint32_t mean(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

} // namespace tw

namespace tw {

// The k x k box mean around (x, y) of a frame as it stands: blue, green and red each the sum over
// the window divided by k * k, alpha 255; window places outside the frame take the nearest edge
// pixel (row and column limited apart).
inline uint32_t boxMean(const uint32_t* frame, int W, int H, int x, int y, int k)
{
    const int half = k / 2;
    uint32_t b = 0, g = 0, r = 0;
    for (int dy = -half; dy <= half; ++dy) {
        const uint32_t* row = frame + size_t(std::clamp(y + dy, 0, H - 1)) * size_t(W);
        for (int dx = -half; dx <= half; ++dx) {
            const uint32_t v = row[std::clamp(x + dx, 0, W - 1)];
            b += v & 0xFF;
            g += v >> 8 & 0xFF;
            r += v >> 16 & 0xFF;
        }
    }
    const uint32_t n = uint32_t(k) * uint32_t(k);
    return (b / n) | (g / n) << 8 | (r / n) << 16 | 0xFF000000u;
}

// Blend of two pixels byte by byte: trunc(base + (other - base) * t).
inline uint32_t blendBytes(uint32_t base, uint32_t other, double t)
{
    uint32_t v = 0;
    for (int s = 0; s < 32; s += 8) {
        const int a = int(base >> s & 0xFF), b = int(other >> s & 0xFF);
        v |= uint32_t(int(a + (b - a) * t)) << s;
    }
    return v;
}

} // namespace tw

#include <vector>

namespace tw {

// boxMean over one row at a time with column sums: the sums of the k rows around row y (rows
// limited to the frame) per column, so a mean costs k additions a channel. A pixel written while
// the row is worked on is passed to wrote(), so later means see it as boxMean would.
class BoxRows {
public:
    BoxRows(const uint32_t* frame, int W, int H, int k) : f_(frame), W_(W), H_(H), k_(k), h_(k / 2)
    {
        s_.assign(size_t(W) * 3, 0);
    }
    // Sums of row y for columns [xa, xb) (they must hold every column a mean of this row reads).
    void start(int y, int xa, int xb)
    {
        y_ = y;
        mult_ = 0;
        for (int dy = -h_; dy <= h_; ++dy) mult_ += std::clamp(y + dy, 0, H_ - 1) == y;
        std::fill(s_.begin() + size_t(xa) * 3, s_.begin() + size_t(xb) * 3, 0u);
        for (int dy = -h_; dy <= h_; ++dy) {
            const uint32_t* row = f_ + size_t(std::clamp(y + dy, 0, H_ - 1)) * size_t(W_);
            for (int x = xa; x < xb; ++x) {
                const uint32_t v = row[x];
                uint32_t* s = &s_[size_t(x) * 3];
                s[0] += v & 0xFF;
                s[1] += v >> 8 & 0xFF;
                s[2] += v >> 16 & 0xFF;
            }
        }
    }
    uint32_t mean(int x) const
    {
        uint32_t b = 0, g = 0, r = 0;
        for (int dx = -h_; dx <= h_; ++dx) {
            const uint32_t* s = &s_[size_t(std::clamp(x + dx, 0, W_ - 1)) * 3];
            b += s[0];
            g += s[1];
            r += s[2];
        }
        const uint32_t n = uint32_t(k_) * uint32_t(k_);
        return (b / n) | (g / n) << 8 | (r / n) << 16 | 0xFF000000u;
    }
    // Pixel x of the current row changed from old to now.
    void wrote(int x, uint32_t old, uint32_t now)
    {
        uint32_t* s = &s_[size_t(x) * 3];
        s[0] += uint32_t(mult_) * ((now & 0xFF) - (old & 0xFF));
        s[1] += uint32_t(mult_) * ((now >> 8 & 0xFF) - (old >> 8 & 0xFF));
        s[2] += uint32_t(mult_) * ((now >> 16 & 0xFF) - (old >> 16 & 0xFF));
    }

private:
    const uint32_t* f_;
    int W_, H_, k_, h_, y_ = 0, mult_ = 0;
    std::vector<uint32_t> s_;
};

} // namespace tw
