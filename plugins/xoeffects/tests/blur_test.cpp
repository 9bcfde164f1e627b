// The tent blurs and the alpha shrink: weight tables, borders, ffmpeg's 1-2-1 convolution as the
// judge of radius 2, and the shrink's edge tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "fakehost.h"
#include "ffjudge.h"
#include "kernels.h"

using namespace fakehost;

namespace {

t_XoPic* noise(int w, int h, unsigned seed)
{
    t_XoPic* p = pic(w, h, 3, -2);
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i)
        p->pix32[i] = _color_t{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    return p;
}

} // namespace

TEST(Blur, Weights)
{
    struct Case {
        double radius;
        std::vector<int> weights;
    } cases[] = {
        {0.0, {256}}, {0.5, {256, 0}}, {1.0, {256, 0}}, {2.0, {256, 128, 0}}, {2.5, {256, 153, 51, 0}},
    };
    for (const Case& c : cases) {
        int w[101];
        const int r = xofill::blurWeights(c.radius, w);
        EXPECT_EQ(std::vector<int>(w, w + r + 1), c.weights) << c.radius;
    }
    int w[101];
    EXPECT_EQ(xofill::blurWeights(250.0, w), 100);
    EXPECT_EQ(w[0], 256);
    EXPECT_EQ(w[100], 153); // 256 - 256 * 100 / 250, a cut-off tent
}

TEST(Blur, SmallRadiiCopyAndPlaceIsKept)
{
    Host host;
    t_XoPic* src = noise(17, 9, 1);
    for (double radius : {0.0, 0.5, 1.0}) {
        t_XoPic* out = FillBlurImage(host(), src, radius);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->x, 3);
        EXPECT_EQ(out->y, -2);
        EXPECT_EQ(std::memcmp(out->pix32, src->pix32, 17 * 9 * 4), 0) << radius;
        del(out);
    }
    t_XoPic* one = noise(1, 1, 2);
    t_XoPic* out = FillBlurImage(host(), one, 40.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out->pix32, one->pix32, 4), 0);
    del(out);
    // The alpha blur keeps the colour and blurs the alpha alone.
    t_XoPic* a = FillBlurAlpha(host(), src, 3.0);
    t_XoPic* all = FillBlurImage(host(), src, 3.0);
    ASSERT_TRUE(a && all);
    for (int i = 0; i < 17 * 9; ++i) {
        ASSERT_EQ(a->pix32[i].r, src->pix32[i].r);
        ASSERT_EQ(a->pix32[i].b, src->pix32[i].b);
        ASSERT_EQ(a->pix32[i].a, all->pix32[i].a);
    }
    del(a);
    del(all);
    // A break gives up the picture.
    host.breakAfter = 3;
    EXPECT_EQ(FillBlurImage(host(), src, 2.0), nullptr);
    del(one);
    del(src);
    EXPECT_EQ(livePictures.load(), 0);
}

// Radius 2 is the 1-2-1 kernel in both directions, judged inside the borders by ffmpeg's
// convolution filter with that matrix. Each of the two passes divides with truncation while
// ffmpeg rounds once: the blur is never above ffmpeg and at most 2 below, mostly within 1.
TEST(Blur, RadiusTwoAgainstFfmpegConvolution)
{
    if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    const int w = 64, h = 48;
    Host host;
    t_XoPic* src = noise(w, h, 7);
    t_XoPic* out = FillBlurImage(host(), src, 2.0);
    ASSERT_NE(out, nullptr);
    const std::string in = vmtest::tempPath("blur_in.bgra");
    ASSERT_TRUE(vmtest::writeFile(in, src->pix32, size_t(w) * h * 4));
    const std::string m = "1 2 1 2 4 2 1 2 1";
    const std::string conv = "format=gbrap,convolution=0m='" + m + "':1m='" + m + "':2m='" + m + "':3m='" + m +
                             "':0rdiv=1/16:1rdiv=1/16:2rdiv=1/16:3rdiv=1/16";
    auto ref = vmtest::decodeVideo(
        in, "bgra", {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", std::to_string(w) + "x" + std::to_string(h)},
        {"-vf", conv});
    ASSERT_TRUE(ref.has_value());
    ASSERT_EQ(ref->size(), size_t(w) * h * 4);
    int worst = 0, within1 = 0, total = 0, above = 0;
    const auto* mine = reinterpret_cast<const uint8_t*>(out->pix32);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            for (int c = 0; c < 4; ++c) {
                const size_t i = (size_t(y) * w + size_t(x)) * 4 + size_t(c);
                const int d = int((*ref)[i]) - int(mine[i]);
                above += d < 0;
                worst = std::max(worst, d);
                within1 += d <= 1;
                ++total;
            }
    EXPECT_EQ(above, 0);
    EXPECT_LE(worst, 2);
    EXPECT_GT(double(within1) / total, 0.9);
    del(out);
    del(src);
}

TEST(AlphaShrink, Tables)
{
    Host host;
    // rx = ry = 0: 255 stays, 128..254 become 2a - 254, 127 and below 0.
    t_XoPic* p = pic(256, 1);
    for (int i = 0; i < 256; ++i) p->pix32[i] = _color_t{uint8_t(i), 0, 0, uint8_t(i)};
    ASSERT_EQ(AlphaShrink(host(), p, 0, 0), 1);
    for (int a = 0; a < 256; ++a) {
        const int expected = a == 255 ? 255 : a >= 128 ? 2 * a - 254 : 0;
        ASSERT_EQ(p->pix32[a].a, expected) << a;
        ASSERT_EQ(p->pix32[a].b, a);
    }
    del(p);

    // Opaque and fully transparent pictures stay as they are.
    for (uint8_t a : {uint8_t(255), uint8_t(0)}) {
        t_XoPic* q = pic(20, 10);
        for (int i = 0; i < 200; ++i) q->pix32[i].a = a;
        ASSERT_EQ(AlphaShrink(host(), q, 3, 2), 1);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(q->pix32[i].a, a) << int(a);
        del(q);
    }

    // A vertical border: columns 0..9 transparent, the rest opaque; rx = 4.
    t_XoPic* b = pic(40, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 40; ++x) b->pix32[y * 40 + x].a = x < 10 ? 0 : 255;
    ASSERT_EQ(AlphaShrink(host(), b, 4, 4), 1);
    for (int y = 0; y < 12; ++y) {
        for (int d = 1; d < 4; ++d) EXPECT_EQ(b->pix32[y * 40 + 9 + d].a, 0) << d;
        EXPECT_EQ(b->pix32[y * 40 + 13].a, 2);
        EXPECT_EQ(b->pix32[y * 40 + 17].a, 255);
        EXPECT_LT(b->pix32[y * 40 + 16].a, 255);
        for (int d = 1; d < 8; ++d) EXPECT_LE(b->pix32[y * 40 + 9 + d].a, b->pix32[y * 40 + 10 + d].a) << d;
    }
    del(b);

    // A break reports an empty text and fails.
    t_XoPic* c = pic(8, 8);
    host.breakAfter = 0;
    EXPECT_EQ(AlphaShrink(host(), c, 1, 1), 0);
    EXPECT_EQ(host.error, "");
    del(c);
    EXPECT_EQ(livePictures.load(), 0);
}

// The blur's formula written plainly (a cut window divided by the weights inside, vertical then
// horizontal) against the kernel on pictures narrower and wider than the window.
TEST(Blur, MatchesThePlainFormula)
{
    Host host;
    for (auto [w, h, radius] :
         {std::tuple{5, 9, 3.7}, std::tuple{31, 7, 2.0}, std::tuple{64, 20, 9.5}, std::tuple{1, 12, 4.0}}) {
        t_XoPic* src = noise(w, h, unsigned(w * 31 + h));
        t_XoPic* out = FillBlurImage(host(), src, radius);
        ASSERT_NE(out, nullptr);
        int wt[101];
        const int r = xofill::blurWeights(radius, wt);
        const auto* s = reinterpret_cast<const uint8_t*>(src->pix32);
        const auto* o = reinterpret_cast<const uint8_t*>(out->pix32);
        std::vector<int> col(size_t(w) * 4);
        for (int t = 0; t < h; ++t) {
            for (int c = 0; c < w; ++c)
                for (int ch = 0; ch < 4; ++ch) {
                    int sum = 0, ws = 0;
                    for (int j = std::max(0, t - r); j <= std::min(h - 1, t + r); ++j) {
                        sum += wt[std::abs(j - t)] * s[(size_t(j) * w + c) * 4 + ch];
                        ws += wt[std::abs(j - t)];
                    }
                    col[size_t(c) * 4 + ch] = sum / ws;
                }
            for (int c = 0; c < w; ++c)
                for (int ch = 0; ch < 4; ++ch) {
                    int sum = 0, ws = 0;
                    for (int k = std::max(0, c - r); k <= std::min(w - 1, c + r); ++k) {
                        sum += wt[std::abs(k - c)] * col[size_t(k) * 4 + ch];
                        ws += wt[std::abs(k - c)];
                    }
                    ASSERT_EQ(o[(size_t(t) * w + c) * 4 + ch], sum / ws) << w << "x" << h << " " << c << "," << t;
                }
        }
        del(out);
        del(src);
    }
}
