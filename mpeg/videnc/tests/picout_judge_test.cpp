// Picture output against ffmpeg's own conversion of the same yuv420p testsrc2 frame;
// ffmpeg repeats chroma as the writers do (nearest neighbour, full chroma), exact rounding.
#include "ffjudge.h"
#include "output/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 720, kH = 576;

// Yields one tightly packed frame, 720 * 576 * 3 / 2 = 622080 bytes, or an empty vector when
// ffmpeg fails; the caller's size assertion turns the latter into a test failure.
std::vector<uint8_t> testFrame()
{
    const auto r =
        vmtest::run({"timeout", "60", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25",
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    return r.status == 0 ? std::vector<uint8_t>(r.output.begin(), r.output.end()) : std::vector<uint8_t>{};
}

// One layout under both its names: pixFmt is ffmpeg's, fourcc is the writer's. bpp counts bytes
// per pixel, not bits.
struct JudgeCase {
    const char* pixFmt;
    const char* fourcc;
    int bpp;
};

class OutputVsFfmpeg : public ::testing::TestWithParam<JudgeCase> {};

// Blue, green, red of a 16-bit pixel in its own field steps.
void fields(const uint8_t* p, bool is565, int c[3])
{
    // The low byte comes first. In 565 form the word 0xF81F splits into blue 31, green 0, red 31.
    const int w = p[0] | p[1] << 8;
    c[0] = w & 31;
    c[1] = is565 ? (w >> 5) & 63 : (w >> 5) & 31;
    c[2] = is565 ? w >> 11 : (w >> 10) & 31;
}

TEST_P(OutputVsFfmpeg, ConversionOfTestsrc2)
{
    VM_REQUIRE_FFMPEG();
    const JudgeCase k = GetParam();
    const std::vector<uint8_t> src = testFrame();
    const size_t ys = size_t(kW) * kH;
    ASSERT_EQ(src.size(), ys * 3 / 2);
    const std::string path = vmtest::tempPath(std::string("output_") + k.pixFmt + ".yuv");
    ASSERT_TRUE(vmtest::writeFile(path, src.data(), src.size()));
    const auto ref = vmtest::decodeVideo(path, k.pixFmt, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "720x576"},
                                         {"-sws_flags", "neighbor+accurate_rnd+bitexact+full_chroma_int",
                                          // sliced scaling changes rows at slice edges with the CPU count
                                          "-filter_threads", "1"});
    std::remove(path.c_str());
    ASSERT_TRUE(ref.has_value());
    ASSERT_EQ(ref->size(), ys * k.bpp);

    // The planes lie back to back: U starts at byte 414720 and V at 518400.
    planarPicture pic{const_cast<uint8_t*>(src.data()), const_cast<uint8_t*>(src.data()) + ys,
                      const_cast<uint8_t*>(src.data()) + ys + ys / 4};
    std::vector<uint8_t> ours(ys * k.bpp, 0);
    videoOutputDescriptor d{};
    // The cast views the string as an array of five chars, so each fourcc in kCases must be four
    // characters plus the terminator.
    d.width = kW, d.height = kH, d.fourcc = fourccOf(*reinterpret_cast<const char(*)[5]>(k.fourcc));
    d.plane0 = ours.data(), d.pitch0 = kW * k.bpp;
    // Each word must return 0; the pixels are compared once, after the last call.
    for (uint32_t word : {0xA0u, 0x20u, 0x2E0u}) ASSERT_EQ(outputPicture(&d, &pic, 1, 0, kW, word), 0u);

    const std::string f = k.pixFmt;
    int worst = 0;
    size_t differing = 0;
    if (f == "rgb565le" || f == "rgb555le") {
        for (size_t i = 0; i < ys; ++i) {
            int a[3], b[3];
            fields(ours.data() + 2 * i, f == "rgb565le", a);
            fields(ref->data() + 2 * i, f == "rgb565le", b);
            // Fields are compared rather than bytes because one step can carry across a byte: 565
            // green 31 is 0x03E0 and green 32 is 0x0400.
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
        }
        EXPECT_LE(worst, 1) << "steps";
    } else if (f == "uyvy422" || f == "yuyv422") {
        for (size_t i = 0; i < ours.size(); ++i) {
            // Luma sits on the odd bytes of UYVY and on the even bytes of YUY2.
            const bool luma = (f == "uyvy422") == (i % 2 == 1);
            const int v = (*ref)[i];
            if (v < 16 || v > (luma ? 235 : 240)) continue; // where the limit takes a hand
            differing += ours[i] != v;
            worst = std::max(worst, std::abs(int(ours[i]) - v));
        }
        // These layouts need no colour matrix, so no rounding step is allowed, unlike the RGB
        // branches.
        EXPECT_EQ(differing, 0u);
    } else {
        for (size_t i = 0; i < ours.size(); ++i) {
            // The fourth byte of a 32-bit pixel is not colour and is left out.
            if (k.bpp == 4 && i % 4 == 3) continue;
            worst = std::max(worst, std::abs(int(ours[i]) - int((*ref)[i])));
        }
        EXPECT_LE(worst, 1);
    }
    // The decibel figure covers all bytes, including those skipped above, so it can be low in a
    // passing run.
    std::printf("%s: worst difference %d, %.2f dB\n", k.pixFmt, worst,
                vmtest::psnr8(ours.data(), ref->data(), ours.size()));
}

const JudgeCase kCases[] = {{"bgr24", "BGR3", 3},    {"bgra", "BGRA", 4},    {"rgb565le", "R565", 2},
                            {"rgb555le", "R555", 2}, {"uyvy422", "UYVY", 2}, {"yuyv422", "YUY2", 2}};

// The pixel format becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, OutputVsFfmpeg, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.pixFmt); });

} // namespace
