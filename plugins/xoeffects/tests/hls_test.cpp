// The integer HLS conversions against Python's colorsys and their pure-colour values.
#include <gtest/gtest.h>

#include <vector>

#include "ffjudge.h"
#include "xoeffects.h"

// Red is expected at hue 255, the top end of the circle, not at 0; green lies at 85 and blue at
// 170. Greys have hue and saturation 0.
TEST(Hls, PureColours)
{
    struct Case {
        int r, g, b, h, l, s;
    } cases[] = {
        {255, 0, 0, 255, 128, 255},  {0, 0, 255, 170, 128, 255}, {0, 255, 0, 85, 128, 255},
        {255, 255, 0, 42, 128, 255}, {128, 128, 128, 0, 128, 0}, {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t H, L, S;
        RGB_to_HLS(&H, &L, &S, c.r, c.g, c.b);
        EXPECT_EQ(H, c.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(L, c.l) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(S, c.s) << c.r << "," << c.g << "," << c.b;
    }
    uint8_t r, g, b;
    HLS_to_RGB(&r, &g, &b, 255, 128, 255);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // S 0 gives the grey L.
    HLS_to_RGB(&r, &g, &b, 100, 77, 0);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(g, 77);
    EXPECT_EQ(b, 77);
}

TEST(Hls, AgainstColorsys)
{
    // A missing interpreter fails this check as well as a missing numpy.
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status != 0) {
        if (vmtest::judgeRequired()) FAIL() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
        GTEST_SKIP() << "numpy missing";
    }
    std::vector<uint8_t> t;
    int n = 0;
    // Steps of 15 reach both 0 and 255: 18 values a channel, 5832 colours of six bytes each.
    for (int R = 0; R < 256; R += 15)
        for (int G = 0; G < 256; G += 15)
            for (int B = 0; B < 256; B += 15) {
                uint8_t H, L, S;
                RGB_to_HLS(&H, &L, &S, R, G, B);
                t.insert(t.end(), {uint8_t(R), uint8_t(G), uint8_t(B), H, L, S});
                ++n;
            }
    // These four-byte records follow the six-byte ones with no header between them, so the judge
    // needs n to find where they begin.
    for (int H = 0; H < 256; ++H) {
        uint8_t r, g, b;
        HLS_to_RGB(&r, &g, &b, H, 128, 255);
        t.insert(t.end(), {uint8_t(H), r, g, b});
    }
    const std::string path = vmtest::tempPath("hls.u8");
    ASSERT_TRUE(vmtest::writeFile(path, t.data(), t.size()));
    const auto r = vmtest::run({"/usr/bin/python3", XOEFFECTS_JUDGES, "hls", path, std::to_string(n)}, true);
    // Hue and lightness within 2 of colorsys; the pure hues of the 42/43-step ramps within 4.
    EXPECT_EQ(r.output, "hue 2 lightness 1 colour 4\n");
}
