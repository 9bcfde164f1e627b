// The rotated paste and the radial dot: scale ~1 as an overlay, a quarter turn against ffmpeg's
// transpose, the edge and alpha rules, and the 72 x 72 dot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "ffjudge.h"

namespace {

// A square source of n pixels at scale (n - 1) / n about (X0 + n / 2, Y0 + n / 2): every pixel
// centre of the destination lands on a source pixel centre.
constexpr int N = 24, X0 = 10, Y0 = 6;
const double kScale = double(N - 1) / N;

} // namespace

TEST(PicPasteEx, UnitMappingIsAnOverlay)
{
    t_XoPic* src = carried::noise(N, N, 0, 0, 7, true);
    t_XoPic* dst = carried::noise(48, 40, 0, 0, 8);
    t_XoPic* before = XoPicCopy(dst);
    PicPasteEx(dst, src, X0 + N / 2.0, Y0 + N / 2.0, 0.0, kScale, 1.0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            const _color_t o = dst->pix32[y * 48 + x], b = before->pix32[y * 48 + x];
            const bool inner = x > X0 && x < X0 + N - 1 && y > Y0 && y < Y0 + N - 1;
            if (inner) {
                const _color_t s = src->pix32[(y - Y0) * N + (x - X0)];
                ASSERT_NEAR(o.g, s.g, 1) << x << "," << y;
                ASSERT_NEAR(o.r, s.r, 1) << x << "," << y;
                ASSERT_EQ(o.a, 255);
            } else if (x < X0 || x >= X0 + N || y < Y0 || y >= Y0 + N) {
                ASSERT_EQ(std::memcmp(&o, &b, 4), 0) << x << "," << y; // outside: untouched
            } else {
                ASSERT_GE(o.a, b.a); // the edge: soft, alpha never falls
            }
        }
    XoPicDelete(before);
    // Alpha 0 everywhere changes nothing; scale 0 paints nothing.
    for (int i = 0; i < N * N; ++i) src->pix32[i].a = 0;
    before = XoPicCopy(dst);
    PicPasteEx(dst, src, 24, 20, 0.3, 1.0, 1.0);
    for (int i = 0; i < N * N; ++i) src->pix32[i].a = 255;
    PicPasteEx(dst, src, 24, 20, 0.3, 0.0, 1.0);
    EXPECT_EQ(std::memcmp(dst->pix32, before->pix32, 48 * 40 * 4), 0);
    // An opacity past 1 weighs as 1.
    t_XoPic* a = XoPicCopy(before);
    t_XoPic* b = XoPicCopy(before);
    PicPasteEx(a, src, 24.3, 19.7, 0.5, 0.8, 1.0);
    PicPasteEx(b, src, 24.3, 19.7, 0.5, 0.8, 7.0);
    EXPECT_EQ(std::memcmp(a->pix32, b->pix32, 48 * 40 * 4), 0);
    for (t_XoPic* p : {src, dst, before, a, b}) XoPicDelete(p);
}

TEST(PicPasteEx, QuarterTurnMatchesTranspose)
{
    VM_REQUIRE_FFMPEG();
    t_XoPic* src = carried::noise(N, N, 0, 0, 11, true);
    t_XoPic* dst = XoPicCreate(48, 40, 32);
    PicPasteEx(dst, src, X0 + N / 2.0, Y0 + N / 2.0, M_PI / 2, kScale, 1.0);
    const auto ref = carried::ffmpeg({src}, "[0]transpose=clock,format=bgra", N, N);
    ASSERT_FALSE(ref.empty());
    for (int y = 1; y < N - 1; ++y)
        for (int x = 1; x < N - 1; ++x) {
            const auto* o = reinterpret_cast<const uint8_t*>(&dst->pix32[(Y0 + y) * 48 + X0 + x]);
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(o[c], ref[4 * (y * N + x) + c], 1) << x << "," << y;
        }
    XoPicDelete(src);
    XoPicDelete(dst);
}

TEST(PicRGrad, SeventyTwoSquare)
{
    t_XoPic* p = XoPicCreate(72, 72, 32);
    PicRGrad(p);
    for (int i = 0; i < 72; ++i)
        for (int j = 0; j < 72; ++j) {
            const _color_t c = p->pix32[i * 72 + j];
            ASSERT_TRUE(c.b == 255 && c.g == 255 && c.r == 255);
            const double d = std::hypot(36 - i, 36 - j);
            if (d >= 36) ASSERT_EQ(c.a, 0) << i << "," << j;
            if (d <= 12) ASSERT_GT(c.a, 150);
        }
    EXPECT_EQ(p->pix32[36 * 72 + 36].a, 255);
    // Alpha falls with the distance.
    EXPECT_GT(p->pix32[36 * 72 + 46].a, p->pix32[36 * 72 + 56].a);
    XoPicDelete(p);
    // One pixel: no radius, no crash, alpha 0.
    t_XoPic* one = XoPicCreate(1, 1, 32);
    PicRGrad(one);
    EXPECT_EQ(one->pix32[0].a, 0);
    XoPicDelete(one);
}
