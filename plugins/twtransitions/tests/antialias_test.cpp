// The exported edge kernels, called through the plug-in's own symbols.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "velmira/xohost.h"

namespace {

using Kernel = void (*)(unsigned char*, unsigned char*, unsigned char*, int, int, int, int, int, int, int, int, int,
                        int, int, _color_t*);

Kernel kernel(int n)
{
    static void* lib = dlopen(TWTRANSITIONS_SO, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    return reinterpret_cast<Kernel>(dlsym(lib, ("AntiAlias" + std::to_string(n)).c_str()));
}

struct Frames {
    int W, H;
    std::vector<uint8_t> dst, p1, p2;
    Frames(int w, int h) : W(w), H(h), dst(size_t(w) * h * 4, 7), p1(size_t(w) * h * 4), p2(size_t(w) * h * 4)
    {
        for (size_t i = 0; i < p1.size(); ++i) {
            p1[i] = uint8_t(200 - i % 50);
            p2[i] = uint8_t(10 + i % 90);
        }
    }
    const uint8_t* at(const std::vector<uint8_t>& v, int x, int y) const { return &v[(size_t(y) * W + x) * 4]; }
    int run(int n, int x1, int y1, int x2, int y2, int mode, _color_t c = {40, 50, 60, 70})
    {
        const std::vector<uint8_t> before = dst;
        kernel(n)(dst.data(), p1.data(), p2.data(), W, H, x1, y1, x2, y2, 0, H, W, 0, mode, &c);
        int changed = 0;
        for (size_t i = 0; i < dst.size(); i += 4) changed += before[i] != dst[i] || before[i + 3] != dst[i + 3];
        return changed;
    }
};

} // namespace

TEST(AntiAlias, KernelsAreExported)
{
    for (int n = 1; n <= 4; ++n) EXPECT_NE(kernel(n), nullptr) << n;
}

// A horizontal line: 2/3 of the mode's blend on the line, weight 0 beside it (mode 2: the colour).
TEST(AntiAlias, HorizontalLine)
{
    Frames f(12, 6);
    f.run(1, 2, 3, 9, 3, 2);
    for (int x = 3; x <= 9; ++x) {
        const uint8_t* o = f.at(f.dst, x, 3);
        const uint8_t* s = f.at(f.p1, x, 3);
        const int c[4] = {40, 50, 60, 70};
        for (int ch = 0; ch < 4; ++ch) {
            const long double v = (long double)c[ch] + ((long double)s[ch] - c[ch]) * (long double)(2.0f / 3.0f);
            EXPECT_EQ(o[ch], uint8_t(int16_t(v))) << x << " " << ch;
            EXPECT_EQ(f.at(f.dst, x, 2)[ch], c[ch]) << x; // the neighbour below: the colour
        }
    }
    // The start point is not drawn.
    EXPECT_EQ(f.at(f.dst, 2, 3)[0], 7);
    EXPECT_EQ(f.at(f.dst, 2, 2)[0], 7);
}

TEST(AntiAlias, DegenerateAndWrongOrderDrawNothing)
{
    Frames f(10, 10);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(f.run(n, 4, 4, 4, 4, 0), 0) << n;
        EXPECT_EQ(f.run(n, 4, 2, 4, 8, 0), 0) << n;
    }
    EXPECT_EQ(f.run(1, 6, 2, 2, 8, 0), 0);
    EXPECT_EQ(f.run(3, 2, 2, 6, 8, 0), 0);
    // Modes outside 0..2 walk without drawing.
    EXPECT_EQ(f.run(1, 1, 1, 8, 5, 3), 0);
}

// dx = dy walks y-major: one pixel a row, its neighbour beside it in the row.
TEST(AntiAlias, DiagonalWalksRowMajor)
{
    Frames f(10, 10);
    f.run(1, 1, 1, 5, 5, 0);
    for (int i = 2; i <= 5; ++i) {
        EXPECT_NE(f.at(f.dst, i, i)[0], 7) << i;
        EXPECT_NE(f.at(f.dst, i + 1, i)[0], 7) << i;
        EXPECT_EQ(f.at(f.dst, i - 1, i)[0], 7) << i; // nothing on the other side
    }
}

// A walk past the last row keeps writing on it; the first row for the downward kernels.
TEST(AntiAlias, WalkPastTheEdgeRowStaysOnIt)
{
    Frames f(20, 4);
    EXPECT_GT(f.run(1, 0, 1, 3, 9, 0), 0); // y-major, rows 2, 3, then clamped to 3
    int last = 0;
    for (int x = 0; x < 20; ++x) last += f.at(f.dst, x, 3)[0] != 7;
    EXPECT_GE(last, 2);
    Frames g(20, 4);
    EXPECT_GT(g.run(4, 19, 2, 16, -6, 0), 0);
    int first = 0;
    for (int x = 0; x < 20; ++x) first += g.at(g.dst, x, 0)[0] != 7;
    EXPECT_GE(first, 2);
}
