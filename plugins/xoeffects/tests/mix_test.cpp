// Mix and its picture kernels: a numpy model of the carried remainder, ffmpeg's blend, the
// rectangles of union and intersection, and which inputs the render callback asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"

namespace {

// Owns the pictures of a test: pic() and keep() enter them in made, and TearDown deletes that list
// and then expects no live picture. A kernel result that bypasses keep(), or a picture the kernel
// itself leaves behind, therefore fails the test that made it.
struct Fixture : ::testing::Test {
    void SetUp() override
    {
        static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
        for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
    }
    void TearDown() override
    {
        for (t_XoPic* p : made) fakehost::del(p);
        EXPECT_EQ(fakehost::livePictures.load(), 0);
    }
    // Noise in all four channels, alpha included, one generator draw per byte. The same seed and
    // size give the same bytes in every run, since mt19937's sequence is fixed by the standard.
    t_XoPic* pic(int w, int h, int x, int y, uint32_t seed)
    {
        t_XoPic* p = fakehost::pic(w, h, x, y);
        std::mt19937 rng(seed);
        auto* b = reinterpret_cast<uint8_t*>(p->pix32);
        for (size_t i = 0; i < size_t(w) * size_t(h) * 4; ++i) b[i] = uint8_t(rng());
        made.push_back(p);
        return p;
    }
    // Null passes through unrecorded, so a call can be wrapped directly and its result asserted
    // afterwards. Do not pass a picture that is already in made: TearDown would delete it twice.
    t_XoPic* keep(t_XoPic* p)
    {
        if (p) made.push_back(p);
        return p;
    }
    avhost::Host host;
    std::vector<t_XoPic*> made;
};

using MixKernel = Fixture;
using Mix = Fixture;

// Writes bare pixels without size or origin, so whoever reads the file must be given both
// separately.
std::string save(const t_XoPic* p, const std::string& name)
{
    const std::string path = vmtest::tempPath(name);
    vmtest::writeFile(path, p->pix32, size_t(p->width) * size_t(p->height) * 4);
    return path;
}

// A false return makes the caller skip. Where judges are required the failure is recorded first,
// so the test cannot pass as a mere skip.
bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// X and Y are frame coordinates, shared by pictures with different origins. In a picture 10 wide
// at (10, 5), the point (12, 6) is pixel 1 * 10 + 2 = 12. There is no bounds check: the point must
// lie inside the picture.
const uint8_t* px(const t_XoPic* p, int X, int Y)
{
    return reinterpret_cast<const uint8_t*>(p->pix32 + size_t(Y - p->y) * size_t(p->width) + size_t(X - p->x));
}

} // namespace

TEST_F(MixKernel, UnionMatchesTheModelOfTheCarriedRemainder)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    // Origins may be negative. The second case spans x from -3 to 50 and y from -2 to 27, a union
    // of 54 x 30.
    struct Case {
        int ax, ay, aw, ah, bx, by, bw, bh;
        float x;
    } cases[] = {
        {0, 0, 40, 30, 0, 0, 40, 30, 0.5f},
        {-3, 5, 37, 23, 10, -2, 41, 19, 0.3f},
        {20, 20, 9, 7, 0, 0, 50, 40, 0.9999f}, // b contains a
        {0, 0, 10, 10, 30, 25, 12, 8, 0.7f},   // disjoint: the union has empty corners
    };
    for (const Case& c : cases) {
        t_XoPic* a = pic(c.aw, c.ah, c.ax, c.ay, 1);
        t_XoPic* b = pic(c.bw, c.bh, c.bx, c.by, 2);
        t_XoPic* r = keep(mix_pics_union(a, b, c.x, host()));
        ASSERT_NE(r, nullptr);
        auto s = [](int v) { return std::to_string(v); };
        // Each picture goes as file, x, y, width, height, then the ratio and the kernel's result.
        // std::to_string keeps six decimals, so a ratio with more would reach the model rounded.
        const auto out = vmtest::run(
            {"/usr/bin/python3", XOEFFECTS_JUDGES, "mix", save(a, "a.raw"), s(c.ax), s(c.ay), s(c.aw), s(c.ah),
             save(b, "b.raw"), s(c.bx), s(c.by), s(c.bw), s(c.bh), std::to_string(c.x), save(r, "r.raw")},
            true);
        EXPECT_EQ(out.output, "maxdiff 0 count 0\n") << c.ax << "," << c.bx << " x " << c.x;
    }
}

TEST_F(MixKernel, RectanglesRemainderAndBreak)
{
    // a = 100 and b = 201 at t = 2048 give 150 with 2048 carried: the next such pixel gives 151.
    t_XoPic* a = pic(4, 1, 0, 0, 3);
    t_XoPic* b = pic(4, 1, 0, 0, 4);
    std::memset(a->pix32, 100, 16);
    std::memset(b->pix32, 201, 16);
    t_XoPic* r = keep(mix_pics_union(a, b, 0.5f, host()));
    ASSERT_NE(r, nullptr);
    // Reads the first channel of four successive pixels. The remainder must be carried per
    // channel: one carry running through all four bytes would be back at 150 by v[4].
    const auto* v = reinterpret_cast<const uint8_t*>(r->pix32);
    EXPECT_EQ(v[0], 150);
    EXPECT_EQ(v[4], 151);
    EXPECT_EQ(v[8], 150);
    EXPECT_EQ(v[12], 151);

    // 100 x 100 at (0, 0) and at (50, 50): 150 x 150 at (0, 0), corners transparent black.
    t_XoPic* c = pic(100, 100, 0, 0, 5);
    t_XoPic* d = pic(100, 100, 50, 50, 6);
    t_XoPic* u = keep(mix_pics_union(c, d, 0.4f, host()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->x, 0);
    EXPECT_EQ(u->y, 0);
    EXPECT_EQ(u->width, 150);
    EXPECT_EQ(u->height, 150);
    // These points lie inside the union but in neither picture: (149, 49) is one row above d, (49,
    // 149) one column left of it.
    for (auto [X, Y] : {std::pair{120, 10}, {149, 49}, {10, 120}, {49, 149}})
        EXPECT_EQ(std::memcmp(px(u, X, Y), "\0\0\0\0", 4), 0) << X << "," << Y;

    // A ratio just above 0 truncates to t = 0: a over the union, b's own area stays 0.
    t_XoPic* z = keep(mix_pics_union(c, d, 0.0001f, host()));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(std::memcmp(px(z, 0, 10), c->pix32 + 10 * 100, 400), 0);
    // (140, 140) lies in d alone, so its zeros come from the weight 0 and not from a missing
    // picture.
    EXPECT_EQ(std::memcmp(px(z, 140, 140), "\0\0\0\0", 4), 0);

    // A break after the third row frees the result.
    host.breakAfter = 2;
    // The count accumulates, so it is reset before each kernel. Both must stop at the third poll,
    // though their results would have 150 and 50 rows.
    host.polls = 0;
    EXPECT_EQ(mix_pics_union(c, d, 0.5f, host()), nullptr);
    EXPECT_EQ(host.polls, 3);
    host.polls = 0;
    EXPECT_EQ(mix_pics_intersect(c, d, 0.5f, host()), nullptr);
    EXPECT_EQ(host.polls, 3);
    host.breakAfter = -1;
}

TEST_F(MixKernel, IntersectTruncatesOverTheSharedArea)
{
    t_XoPic* a = pic(20, 10, 0, 0, 7);
    t_XoPic* b = pic(10, 5, 10, 5, 8);
    t_XoPic* r = keep(mix_pics_intersect(a, b, 0.3f, host()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 10);
    EXPECT_EQ(r->y, 5);
    EXPECT_EQ(r->width, 10);
    EXPECT_EQ(r->height, 5);
    // 0.3 gives t = 1228 and weights 2868 and 1228. Values 200 and 100 make 696400 >> 12 = 170;
    // unlike the union, nothing is carried to the next pixel.
    const int t = int(0.3f * 4096.0f);
    for (int Y = 5; Y < 10; ++Y)
        for (int X = 10; X < 20; ++X)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(px(r, X, Y)[k], (px(a, X, Y)[k] * (4096 - t) + px(b, X, Y)[k] * t) >> 12);

    // Rectangles that touch or lie apart share nothing: no picture.
    for (auto [bx, by] : {std::pair{20, 0}, {0, 10}, {40, 40}, {-10, 0}}) {
        t_XoPic* c = pic(10, 10, bx, by, 9);
        EXPECT_EQ(mix_pics_intersect(a, c, 0.5f, host()), nullptr) << bx << "," << by;
    }
}

TEST_F(Mix, EndsCopyOneInputAndNeverAskTheOther)
{
    EXPECT_EQ(ProcessMixDeclare(nullptr), 1); // no host record: only its printing is skipped
    host.inputs = {{0, 11}, {1, 12}};
    t_XoPic* a = pic(8, 6, 0, 0, 10);
    t_XoPic* b = pic(8, 6, 0, 0, 11);
    host.pictures = {{11, a}, {12, b}};
    // The render counts matter as much as the bytes: at or beyond an end, the unused input must
    // not be rendered at all.
    struct Case {
        double x;
        const t_XoPic* same;
        int rendersA, rendersB;
    } cases[] = {{0.0, a, 1, 0}, {-0.5, a, 1, 0}, {1.0, b, 0, 1}, {1.5, b, 0, 1}};
    for (const Case& c : cases) {
        host.renders.clear();
        host.floats[2] = c.x;
        t_XoPic* r = keep(MixRenderVideo(host()));
        ASSERT_NE(r, nullptr) << c.x;
        // The result must be a new picture, because the input is already in made and would
        // otherwise be deleted twice.
        EXPECT_NE(r, c.same);
        EXPECT_EQ(std::memcmp(r->pix32, c.same->pix32, 8 * 6 * 4), 0) << c.x;
        EXPECT_EQ(host.renders[11], c.rendersA) << c.x;
        EXPECT_EQ(host.renders[12], c.rendersB) << c.x;
    }
    host.floats[2] = 0.25;
    t_XoPic* m = keep(MixRenderVideo(host()));
    t_XoPic* k = keep(mix_pics_union(a, b, 0.25f, host()));
    ASSERT_TRUE(m && k);
    EXPECT_EQ(std::memcmp(m->pix32, k->pix32, 8 * 6 * 4), 0);

    // An unassigned input fails with the host's text.
    host.inputs.erase(0);
    host.error.clear();
    EXPECT_EQ(MixRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Input is not connected");

    // The defaults: 0 at the start, 1 at the end.
    EXPECT_EQ(MixInit(host()), 1);
    // The field still held 0.25 from above, so this 1.0 was written by MixInit.
    EXPECT_EQ(host.floats[2], 1.0);
}

TEST_F(MixKernel, MatchesFfmpegBlendWithinOne)
{
    VM_REQUIRE_FFMPEG();
    // The size is repeated as 64x48 in the ffmpeg arguments; change them together.
    const int W = 64, H = 48;
    t_XoPic* a = pic(W, H, 0, 0, 12);
    t_XoPic* b = pic(W, H, 0, 0, 13);
    for (const float x : {0.3f, 0.5f, 0.85f}) {
        t_XoPic* r = keep(mix_pics_union(a, b, x, host()));
        ASSERT_NE(r, nullptr);
        const std::string pa = save(a, "ba.raw"), pb = save(b, "bb.raw"), out = vmtest::tempPath("blend.raw");
        // The kernel's own weights, exact in the judge's doubles; it truncates where we carry.
        const std::string t = std::to_string(int(x * 4096.0f));
        // Raw video has no header, so format and size precede each input. The closing format=bgra
        // restores the interleaved byte order that the comparison reads.
        const auto res = vmtest::run({"ffmpeg",
                                      "-v",
                                      "error",
                                      "-y",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "bgra",
                                      "-s",
                                      "64x48",
                                      "-i",
                                      pa,
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "bgra",
                                      "-s",
                                      "64x48",
                                      "-i",
                                      pb,
                                      "-filter_complex",
                                      "[0][1]blend=all_expr='(A*(4096-" + t + ")+B*" + t + ")/4096',format=bgra",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "bgra",
                                      out},
                                     true);
        ASSERT_EQ(res.status, 0) << res.output;
        const std::vector<uint8_t> theirs = vmtest::readFile(out);
        ASSERT_EQ(theirs.size(), size_t(W * H * 4));
        const auto* ours = reinterpret_cast<const uint8_t*>(r->pix32);
        int worst = 0;
        for (size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        // The carried remainder is below 4096, so it raises a truncated value by at most one:
        // where the exact result is 150.5, ffmpeg gives 150 and the kernel 150 or 151.
        EXPECT_LE(worst, 1) << x;
    }
}
