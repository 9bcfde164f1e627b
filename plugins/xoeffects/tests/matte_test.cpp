// AlphaEx's kernels (growth never lowers alpha, shrinking never raises it, the Steep profile's
// reach) and Spread's directional sums, through a host table of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fakehost.h"
#include "xoeffects.h"

using namespace fakehost;

namespace {

t_XoPic* mattePicture(int w, int h, unsigned seed)
{
    t_XoPic* p = pic(w, h);
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
        const uint32_t v = rng();
        // Patches: mostly 0 or 255 with soft values between.
        const int a = (i / 7 + i / (w * 5)) % 3 == 0 ? 255 : (v & 3) == 0 ? int(v >> 24) : 0;
        p->pix32[i] = _color_t{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(a)};
    }
    return p;
}

} // namespace

TEST(AlphaEx, GrowAndShrinkBounds)
{
    Host host;
    t_XoPic* src = mattePicture(40, 30, 3);
    using Kernel = t_XoPic* (*)(t_XoHostInfo*, t_XoPic*, double, double);
    for (Kernel k : {Kernel(&PicAlphaExpand), Kernel(&PicAlphaExpand2), Kernel(&PicAlphaExpand3)})
        for (double r : {3.5, -3.5, 1.0, -1.0}) {
            t_XoPic* out = k(host(), src, r, 1.0);
            ASSERT_NE(out, nullptr);
            for (int i = 0; i < 40 * 30; ++i) {
                if (r > 0)
                    ASSERT_GE(out->pix32[i].a, src->pix32[i].a) << r << " " << i;
                else
                    ASSERT_LE(out->pix32[i].a, src->pix32[i].a) << r << " " << i;
                ASSERT_EQ(std::memcmp(&out->pix32[i], &src->pix32[i], 3), 0);
            }
            del(out);
        }
    // Radius 0: a copy; an opaque picture stays opaque either way.
    t_XoPic* same = PicAlphaExpand(host(), src, 0.0, 1.0);
    EXPECT_EQ(std::memcmp(same->pix32, src->pix32, 40 * 30 * 4), 0);
    del(same);
    t_XoPic* opaque = pic(12, 9);
    for (int i = 0; i < 108; ++i) opaque->pix32[i].a = 255;
    for (double r : {4.0, -4.0}) {
        t_XoPic* out = PicAlphaExpand3(host(), opaque, r, 1.0);
        for (int i = 0; i < 108; ++i) ASSERT_EQ(out->pix32[i].a, 255) << r;
        del(out);
    }
    del(opaque);
    // One opaque pixel grown Steep by 4: full within t' <= 2, falling over two pixels beyond.
    t_XoPic* dot = pic(21, 21);
    dot->pix32[10 * 21 + 10].a = 255;
    t_XoPic* out = PicAlphaExpand2(host(), dot, 4.0, 1.0);
    auto alpha = [&](int dx, int dy) { return int(out->pix32[(10 + dy) * 21 + 10 + dx].a); };
    EXPECT_EQ(alpha(0, 0), 255);
    EXPECT_EQ(alpha(2, 0), 255);                // t' = 1.5
    EXPECT_EQ(alpha(3, 0), (255 * 3072) >> 12); // t' = 2.5: (4 - 2.5) / 2
    EXPECT_EQ(alpha(4, 0), (255 * 1024) >> 12); // t' = 3.5: (4 - 3.5) / 2
    EXPECT_EQ(alpha(5, 0), 0);
    EXPECT_EQ(alpha(0, -3), alpha(3, 0));
    del(out);
    del(dot);
    del(src);
    EXPECT_EQ(livePictures.load(), 0);
}

TEST(Spread, SinglePixelSums)
{
    Host host;
    t_XoPic* dot = pic(41, 21);
    dot->pix32[10 * 41 + 20] = _color_t{200, 120, 60, 255};
    // Length 0: the picture itself.
    t_XoPic* out = SpreadPicDir(dot, 0.0, 0.0, 1.0, 1, 0, host());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out->pix32, dot->pix32, 41 * 21 * 4), 0);
    del(out);
    // Linear over 10 pixels horizontally: 11 steps, the channel sums kept (less truncation) on
    // one row about 11 pixels long.
    out = SpreadPicDir(dot, 10.0, 0.0, 1.0, 11, 0, host());
    ASSERT_NE(out, nullptr);
    int sum[4] = {}, lit = 0;
    for (int i = 0; i < 41 * 21; ++i) {
        const _color_t p = out->pix32[i];
        sum[0] += p.b, sum[1] += p.g, sum[2] += p.r, sum[3] += p.a;
        if (p.a) {
            ++lit;
            EXPECT_EQ(i / 41, 10) << i;
        }
    }
    EXPECT_NEAR(lit, 11, 1);
    const int want[4] = {200, 120, 60, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_LE(sum[c], want[c]) << c;
        EXPECT_GE(sum[c], want[c] - lit) << c;
    }
    del(out);
    // Additive: the line keeps the full colour and alpha (whole-pixel steps sideways; upright the
    // bilinear weights of cos(pi/2) = 6e-17 lose one part in 4096).
    out = SpreadPicDir(dot, 10.0, 0.0, 1.0, 11, 1, host());
    ASSERT_NE(out, nullptr);
    for (int dx = -5; dx <= 5; ++dx) {
        EXPECT_EQ(out->pix32[10 * 41 + 20 + dx].a, 255) << dx;
        EXPECT_EQ(out->pix32[10 * 41 + 20 + dx].b, 200) << dx;
    }
    del(out);
    out = SpreadPicDir(dot, 10.0, M_PI / 2, 1.0, 11, 1, host());
    ASSERT_NE(out, nullptr);
    for (int dy = -5; dy <= 5; ++dy) EXPECT_GE(out->pix32[(10 + dy) * 41 + 20].a, 254) << dy;
    del(out);
    // Manual with a Weight curve of 0: transparent black.
    host.floats[0] = 0.0;
    out = SpreadPicDir(dot, 10.0, 0.0, 1.0, 11, 2, host());
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 41 * 21; ++i) ASSERT_EQ(std::memcmp(&out->pix32[i], "\0\0\0\0", 4), 0) << i;
    del(out);
    del(dot);
    EXPECT_EQ(livePictures.load(), 0);
}
