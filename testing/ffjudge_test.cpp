#include "ffjudge.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace vmtest;

TEST(FfJudge, ProbesAndDecodesAGeneratedClip)
{
    VM_REQUIRE_FFMPEG();
    std::string path = tempPath("judge.avi");
    ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                   "-frames:v", "3", "-c:v", "mjpeg", path})
                  .status,
              0);
    Probe p = probe(path, true);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0].codecName(), "mjpeg");
    EXPECT_EQ(p.streams[0].getInt("width"), 64);
    EXPECT_EQ(p.streams[0].getInt("nb_read_frames"), 3);
    EXPECT_EQ(packetSizes(path).size(), 3u);
    auto raw = decodeVideo(path, "gray");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 64u * 48u * 3u);
}

TEST(FfJudge, ReportsFailureForMissingFile)
{
    VM_REQUIRE_FFMPEG();
    EXPECT_FALSE(probe(tempPath("missing.avi")).ok);
    EXPECT_FALSE(decodeVideo(tempPath("missing.avi"), "gray"));
}

TEST(FfJudge, Measures)
{
    uint8_t a[4] = {10, 20, 30, 40}, b[4] = {10, 20, 30, 41};
    EXPECT_EQ(psnr8(a, a, 4), 99.0);
    EXPECT_NEAR(psnr8(a, b, 4), 10 * std::log10(255.0 * 255.0 * 4), 1e-9);
    int16_t r[2] = {1000, -1000}, t[2] = {1010, -990};
    EXPECT_NEAR(snr16(r, t, 2), 10 * std::log10(2e6 / 200), 1e-9);
}

TEST(FfJudge, CiRunsRequireTheJudge)
{
    const char* saved = std::getenv("CI");
    const std::string keep = saved ? saved : "";
    const struct {
        const char* value;
        bool required;
    } cases[] = {{"true", true}, {"TRUE", true}, {"1", true}, {"false", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("CI", c.value, 1);
        else
            unsetenv("CI");
        EXPECT_EQ(judgeRequired(), c.required) << (c.value ? c.value : "unset");
    }
    if (saved)
        setenv("CI", keep.c_str(), 1);
    else
        unsetenv("CI");
}
