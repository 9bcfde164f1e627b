// DadEzovo: the hue circle, a numpy model of the three measures and their combinations, and
// the inputs, rectangles and stops of the render callback.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"

namespace {

// made owns the pictures of a test, both inputs and rendered results, and TearDown releases them.
struct Keyer2 : ::testing::Test {
    void SetUp() override
    {
        static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
        for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
        host.hi.width = 40;
        host.hi.height = 30;
        host.hi.pixelAspect = 1.0;
    }
    void TearDown() override
    {
        for (t_XoPic* p : made) fakehost::del(p);
        // With everything in made released, a picture still alive here is one that the render
        // callback did not free.
        EXPECT_EQ(fakehost::livePictures.load(), 0);
    }
    // The fixed seed gives the same bytes on each run, alpha included.
    t_XoPic* pic(int w, int h, int x, int y, uint32_t seed)
    {
        t_XoPic* p = fakehost::pic(w, h, x, y);
        std::mt19937 rng(seed);
        auto* b = reinterpret_cast<uint8_t*>(p->pix32);
        for (size_t i = 0; i < size_t(w) * size_t(h) * 4; ++i) b[i] = uint8_t(rng());
        made.push_back(p);
        return p;
    }
    // Takes over a rendered picture, so that it is freed even when a later assertion ends the
    // test; null passes through.
    t_XoPic* keep(t_XoPic* p)
    {
        if (p) made.push_back(p);
        return p;
    }
    // 11 and 12 are arbitrary picture numbers that link the parameter to the picture; 0 stands for
    // no input.
    void inputs(t_XoPic* bg, t_XoPic* fg)
    {
        host.inputs[KEY2_BACKGROUND] = bg ? 11 : 0;
        host.inputs[KEY2_FOREGROUND] = fg ? 12 : 0;
        host.pictures[11] = bg;
        host.pictures[12] = fg;
    }
    void measures(bool hue, bool light, bool diff, int combine)
    {
        host.ints[KEY2_HUE_ENABLE] = hue;
        host.ints[KEY2_LIGHT_ENABLE] = light;
        host.ints[KEY2_DIFF_ENABLE] = diff;
        host.ints[KEY2_COMBINE] = combine;
    }
    avhost::Host host;
    std::vector<t_XoPic*> made;
};

// The file holds bare pixels of four bytes without a header, so the judge gets width and height as
// arguments.
std::string save(const t_XoPic* p, const std::string& name)
{
    const std::string path = vmtest::tempPath(name);
    vmtest::writeFile(path, p->pix32, size_t(p->width) * size_t(p->height) * 4);
    return path;
}

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    // ADD_FAILURE does not return: the caller still skips, but the test counts as failed.
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

} // namespace

TEST(Keyer2Hue, CircleAndTies)
{
    // The circle has six sections of 255 steps, from 0 to 1529. The expected offset within a
    // section is a plain channel difference, not scaled by saturation: 10, 200, 100 gives 510 +
    // (100 - 10) = 600. Black, where all channels tie, lands on blue's 1020.
    struct Case {
        int r, g, b, hue;
    } cases[] = {
        {255, 0, 0, 0},      {255, 255, 0, 255},  {0, 255, 0, 510},         {0, 255, 255, 765}, {0, 0, 255, 1020},
        {255, 0, 255, 1275}, {255, 0, 1, 1529},   {0, 0, 0, 1020},          {200, 50, 50, 0},   {50, 200, 50, 510},
        {50, 50, 200, 1020}, {10, 200, 100, 600}, {0x1FF, 0x100, 0x300, 0}, // only the low bytes count
    };
    for (const Case& c : cases) EXPECT_EQ(rgb_to_hue(c.r, c.g, c.b), c.hue) << c.r << "," << c.g << "," << c.b;
}

TEST_F(Keyer2, MeasuresAndCombinationsMatchTheModel)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    const int W = 40, H = 30;
    t_XoPic* fg = pic(W, H, 0, 0, 7);
    t_XoPic* bg = pic(W, H, 0, 0, 8);
    // Some pixels of the key colour and some greys (ties of the hue circle).
    for (int i = 0; i < W * H; i += 7) fg->pix32[i] = i % 2 ? _color_t{200, 60, 30, 255} : _color_t{90, 90, 90, 255};
    inputs(bg, fg);
    host.colours[KEY2_COLOR] = _color_t{200, 60, 30, 0};
    // The three curves differ, so a measure read through the wrong one shows. They are not among
    // the judge's arguments: a change here needs the same change in the model.
    host.curves[KEY2_HUE] = [](double p) { return 4 * p * (1 - p); };
    host.curves[KEY2_LIGHT] = [](double p) { return 1 - p; };
    host.curves[KEY2_DIFF] = [](double p) { return p; };
    struct Case {
        bool hue, light, diff;
        int combine;
    } cases[] = {
        {false, false, false, 0}, {true, false, false, 0}, {false, true, false, 1}, {false, false, true, 2},
        {true, true, false, 0},   {true, true, false, 1},  {true, false, true, 2},  {true, true, true, 0},
        {true, true, true, 1},    {true, true, true, 2},
    };
    for (const Case& c : cases) {
        measures(c.hue, c.light, c.diff, c.combine);
        // Kept before the assertions, which would otherwise return with the picture still alive.
        t_XoPic* out = keep(Keyer2RenderVideo(host()));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->width, W);
        ASSERT_EQ(out->height, H);
        auto s = [](int v) { return std::to_string(v); };
        const auto r = vmtest::run(
            {"/usr/bin/python3", XOEFFECTS_JUDGES, "dadezovo", save(fg, "fg.raw"), save(bg, "bg.raw"),
             save(out, "out.raw"), s(W), s(H), "30", "60", "200", s(c.hue), s(c.light), s(c.diff), s(c.combine)},
            true);
        // No tolerance: every pixel has to equal the model's, so rounding counts too.
        EXPECT_EQ(r.output, "maxdiff 0 count 0\n") << c.hue << c.light << c.diff << " " << c.combine;
    }
}

TEST_F(Keyer2, EdgeCases)
{
    t_XoPic* fg = pic(6, 4, 0, 0, 1);
    t_XoPic* bg = pic(6, 4, 0, 0, 2);
    inputs(bg, fg);
    // Two measures 100 and 201 average to 150.
    host.curves[KEY2_HUE] = [](double) { return 100 / 255.0; };
    host.curves[KEY2_LIGHT] = [](double) { return 201 / 255.0; };
    measures(true, true, false, 2);
    t_XoPic* out = keep(Keyer2RenderVideo(host()));
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(out->pix32[i].a, 150);
    // Only the difference with the straight curve: key-coloured pixels are transparent, and
    // white with the lightness curve reads its value at 1.
    fg->pix32[0] = _color_t{255, 0, 0, 255};
    fg->pix32[1] = _color_t{255, 255, 255, 255};
    host.colours[KEY2_COLOR] = _color_t{255, 0, 0, 0};
    host.curves[KEY2_DIFF] = [](double p) { return p; };
    measures(false, false, true, 0);
    out = keep(Keyer2RenderVideo(host()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pix32[0].a, 0);
    // Three bytes compare the colour without alpha: where the key is transparent, the output
    // carries the background's colour.
    EXPECT_EQ(std::memcmp(&out->pix32[0], &bg->pix32[0], 3), 0);
    // White differs from the red key by 0, 255 and 255, and the mean of the three is 170.
    EXPECT_EQ(out->pix32[1].a, (255 + 255 + 0) / 3);
    // A step that opens only at exactly 1: white passes, and the random pixel 2 stays transparent.
    host.curves[KEY2_LIGHT] = [](double p) { return p >= 1.0 ? 1.0 : 0.0; };
    measures(false, true, false, 0);
    out = keep(Keyer2RenderVideo(host()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pix32[1].a, 255);
    EXPECT_EQ(out->pix32[2].a, 0);
    EXPECT_EQ(std::memcmp(&out->pix32[1], &fg->pix32[1], 3), 0);

    // Disjoint rectangles: the background with alpha 0; so are the defaults.
    t_XoPic* far = pic(6, 4, 50, 50, 3);
    inputs(bg, far);
    measures(true, true, true, 1);
    // This curve would make each pixel opaque, so alpha 0 in the first pass can only come from the
    // rectangles not meeting.
    host.curves[KEY2_HUE] = [](double) { return 1.0; };
    for (int pass = 0; pass < 2; ++pass) {
        out = keep(Keyer2RenderVideo(host()));
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 24; ++i) {
            ASSERT_EQ(out->pix32[i].a, 0);
            ASSERT_EQ(std::memcmp(&out->pix32[i], &bg->pix32[i], 3), 0);
        }
        // Prepares the second pass: the foreground overlaps again, but with all measures off the
        // result must be the same.
        inputs(bg, fg);
        measures(false, false, false, 0);
    }
    // No background: a transparent black one of the foreground's size.
    inputs(nullptr, fg);
    // The hue curve is still the constant 1 from above, hence alpha 255 and the foreground's
    // colour.
    measures(true, false, false, 0);
    out = keep(Keyer2RenderVideo(host()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 6);
    EXPECT_EQ(out->pix32[5].a, 255);
    EXPECT_EQ(std::memcmp(&out->pix32[5], &fg->pix32[5], 3), 0);
    // No foreground, or a background that does not render: null.
    inputs(bg, nullptr);
    EXPECT_EQ(Keyer2RenderVideo(host()), nullptr);
    inputs(bg, fg);
    host.failing.insert(11);
    EXPECT_EQ(Keyer2RenderVideo(host()), nullptr);
    // Without this the next render would return null for the failed background and not for the
    // stop.
    host.failing.clear();
    // A stop after the first row frees the output.
    host.breakAfter = 0;
    // The result is null and never enters made, so it is the count in TearDown that proves the
    // output was freed.
    EXPECT_EQ(Keyer2RenderVideo(host()), nullptr);
    host.breakAfter = -1;
}
