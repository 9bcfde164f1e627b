/*
 * Checks the judge itself: a small generated clip is probed and decoded, the signal measures are
 * compared with values worked out by hand, and the ffmpeg command rewriting is compared word for
 * word. Tests that start ffmpeg begin with VM_REQUIRE_FFMPEG, while the others need no program
 * installed. Some tests change environment variables of the whole process and put them back before
 * they end.
 */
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
    // The output size, frame count and codec fixed here are what the checks below expect.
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
    // Gray is one byte a pixel: 64 * 48 * 3 = 9216 bytes.
    EXPECT_EQ(raw->size(), 64u * 48u * 3u);
}

// The name is never written to the folder, so both programs must exit with an error, seen as ok
// false and as no value.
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
    // The signal is 2 * 1000² = 2e6 and the noise 2 * 10² = 200, a ratio of 10000 or 40 dB.
    EXPECT_NEAR(snr16(r, t, 2), 10 * std::log10(2e6 / 200), 1e-9);
}

TEST(FfJudge, CiRunsRequireTheJudge)
{
    const char* saved = std::getenv("CI");
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned.
    const std::string keep = saved ? saved : "";
    // A null value stands for an unset variable, apart from the empty string; neither requires the
    // judge.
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
    // Tests the pointer, not the copy, so that a variable that was set but empty is restored as
    // empty.
    if (saved)
        setenv("CI", keep.c_str(), 1);
    else
        unsetenv("CI");
}

namespace {

// Runs body with VM_FFMPEG_CPUFLAGS set to value (null: unset), restoring it after.
template <class F>
void withCpuFlags(const char* value, F body)
{
    // The old value comes back only when body returns normally; an exception would leave the
    // test's value in place.
    const char* saved = std::getenv("VM_FFMPEG_CPUFLAGS");
    const std::string keep = saved ? saved : "";
    if (value)
        setenv("VM_FFMPEG_CPUFLAGS", value, 1);
    else
        unsetenv("VM_FFMPEG_CPUFLAGS");
    body();
    if (saved)
        setenv("VM_FFMPEG_CPUFLAGS", keep.c_str(), 1);
    else
        unsetenv("VM_FFMPEG_CPUFLAGS");
}

using Args = std::vector<std::string>;

} // namespace

TEST(FfmpegArgs, EveryInputAndOutputGetsTheMachineFreeSettings)
{
    // With the variable unset the word comes from the process-wide flag, which must still be true
    // for "0" to be expected.
    withCpuFlags(nullptr, [] {
        EXPECT_EQ(ffmpegCpuFlags(), "0");
        EXPECT_EQ(ffmpegArgs({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc", "-frames:v", "3", "-c:v",
                              "mpeg2video", "out.m2v"}),
                  (Args{"ffmpeg", "-cpuflags", "0", "-filter_threads", "1", "-filter_complex_threads", "1", "-v",
                        "error", "-y", "-f", "lavfi", "-threads", "1", "-flags", "+bitexact", "-i", "testsrc",
                        "-frames:v", "3", "-c:v", "mpeg2video", "-threads", "1", "-flags", "+bitexact", "-fflags",
                        "+bitexact", "-sws_flags", "+bitexact+accurate_rnd", "out.m2v"}));
        // A file's own flags keep theirs; its own SIMD word and filter threads give way; standard
        // output is an output; a command under timeout too.
        EXPECT_EQ(ffmpegArgs({"timeout", "-s", "KILL", "60", "ffmpeg", "-nostdin", "-cpuflags", "avx2", "-i", "a.avi",
                              "-flags", "+ilme", "-sws_flags", "area", "-f", "rawvideo", "-"}),
                  (Args{"timeout", "-s", "KILL", "60", "ffmpeg", "-cpuflags", "0", "-filter_threads", "1",
                        "-filter_complex_threads", "1", "-nostdin", "-threads", "1", "-flags", "+bitexact", "-i",
                        "a.avi", "-flags", "+ilme+bitexact", "-sws_flags", "area+bitexact+accurate_rnd", "-f",
                        "rawvideo", "-threads", "1", "-fflags", "+bitexact", "-"}));
        // Other programs run as given.
        EXPECT_EQ(ffmpegArgs({"ffprobe", "-v", "error", "x"}), (Args{"ffprobe", "-v", "error", "x"}));
    });
    withCpuFlags("sse2", [] {
        // Word 2 is the value that follows "ffmpeg" and "-cpuflags".
        EXPECT_EQ(ffmpegArgs({"ffmpeg", "-i", "a", "b"})[2], "sse2");
    });
    withCpuFlags("native", [] {
        EXPECT_EQ(ffmpegArgs({"ffmpeg", "-i", "a", "b"}), (Args{"ffmpeg", "-i", "a", "b"}));
    });
}

// A made input is the same file whatever SIMD word or threads the command names, and carries no
// version string of the ffmpeg that made it.
TEST(FfmpegArgs, MadeInputsFollowNeitherSimdNorThreads)
{
    VM_REQUIRE_FFMPEG();
    // Under "native" the command's own -cpuflags and thread counts would stand, and the files
    // compared below could differ.
    if (ffmpegCpuFlags() != "0") GTEST_SKIP() << "ffmpeg runs with -cpuflags " << ffmpegCpuFlags();
    const auto make = [](const std::string& name, const Args& extra) {
        const std::string path = tempPath(name);
        Args a = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        a.insert(a.end(), extra.begin(), extra.end());
        // The "-threads 4" is there to be overridden: ffmpegArgs puts "-threads 1" after it, just
        // before path.
        a.insert(a.end(), {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "12", "-vf",
                           "scale=160:120,format=yuv420p", "-c:v", "mpeg2video", "-b:v", "300k", "-g", "6", "-bf", "2",
                           "-threads", "4", "-f", "mpeg2video", path});
        const CommandResult r = run(a, true);
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(r.status, 0) << r.output;
        return readFile(path);
    };
    const std::vector<uint8_t> plain = make("plain.m2v", {});
    // Guards the comparison below: readFile gives an empty vector for a missing file, and two
    // empty results would compare equal.
    ASSERT_GT(plain.size(), 1000u);
    // Both options come before the input and are dropped with their values, so ffmpeg gets the
    // same settings as for the plain file.
    EXPECT_EQ(make("simd.m2v", {"-cpuflags", "sse2+avx2", "-filter_threads", "4"}), plain);
    const std::string bytes(plain.begin(), plain.end());
    EXPECT_EQ(bytes.find("Lavc"), std::string::npos) << "the encoder's version string";
}
