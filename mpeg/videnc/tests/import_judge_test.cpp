// Picture import against ffmpeg's own conversion of the same testsrc2 frame.
#include "ffjudge.h"
#include "import/import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 720, kH = 576;

struct JudgeCase {
    const char* pixFmt; // ffmpeg's name of the source layout
    const char* fourcc; // ours
    const char* target; // yuv420p or yuv422p
};

std::vector<uint8_t> rawFrame(const char* pixFmt)
{
    const auto r =
        vmtest::run({"timeout", "60", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25",
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
    // A failed or timed-out ffmpeg gives an empty vector, which the caller's size check turns into
    // a test failure.
    return r.status == 0 ? std::vector<uint8_t>(r.output.begin(), r.output.end()) : std::vector<uint8_t>{};
}

class ImportVsFfmpeg : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(ImportVsFfmpeg, LumaWithinTwoAndAbove45dB)
{
    if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg not found";
    const JudgeCase k = GetParam();
    const std::vector<uint8_t> src = rawFrame(k.pixFmt);
    const int bpp = std::string(k.pixFmt) == "bgr24" ? 3 : std::string(k.pixFmt) == "bgra" ? 4 : 2;
    ASSERT_EQ(src.size(), size_t(kW) * kH * bpp);
    const std::string path = vmtest::tempPath(std::string("import_") + k.pixFmt + ".raw");
    ASSERT_TRUE(vmtest::writeFile(path, src.data(), src.size()));
    const auto ref = vmtest::decodeVideo(path, k.target, {"-f", "rawvideo", "-pix_fmt", k.pixFmt, "-s", "720x576"},
                                         {"-sws_flags", "bilinear+accurate_rnd", "-filter_threads", "1"});
    // Removed before the checks on ref, so a failed decode does not leave the raw file behind.
    std::remove(path.c_str());
    const bool is420 = std::string(k.target) == "yuv420p";
    // 4:2:0 has a quarter of the luma samples in each chroma plane, 4:2:2 has half: 103680 or
    // 207360 bytes beside 414720 of luma.
    const size_t ys = size_t(kW) * kH, cs = is420 ? ys / 4 : ys / 2;
    ASSERT_TRUE(ref.has_value());
    ASSERT_EQ(ref->size(), ys + 2 * cs);

    std::vector<uint8_t> pic(ys + 2 * cs, 0);
    planarPicture pp{pic.data(), pic.data() + ys, pic.data() + ys + cs};
    // fourccOf takes a reference to a five-character array, but the table stores plain pointers.
    // The cast holds because each fourcc in the table is a literal of four characters plus the
    // terminating zero; a shorter string there would be read past its end.
    ASSERT_EQ(
        convertFrameToPlanar(&pp, kW, kW, kH, src.data(), kW * bpp, kW, kH,
                             fourccOf(*reinterpret_cast<const char(*)[5]>(k.fourcc)), 0, is420 ? 3 : 2, 0x200, 0, 1, 0),
        0);
    int worst = 0;
    for (size_t i = 0; i < ys; ++i) worst = std::max(worst, std::abs(int(pic[i]) - int((*ref)[i])));
    const double yPsnr = vmtest::psnr8(pic.data(), ref->data(), ys);
    const double all = vmtest::psnr8(pic.data(), ref->data(), pic.size());
    std::printf("%s -> %s: luma worst %d, luma %.2f dB, all planes %.2f dB\n", k.pixFmt, k.target, worst, yPsnr, all);
    // The limit of 2 per sample covers luma alone. Chroma is judged through the PSNR over the
    // three planes, where single larger differences may average out.
    EXPECT_LE(worst, 2);
    EXPECT_GT(yPsnr, 45.0);
    EXPECT_GT(all, 45.0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImportVsFfmpeg,
                         ::testing::Values(JudgeCase{"bgr24", "BGR3", "yuv420p"}, JudgeCase{"bgr24", "BGR3", "yuv422p"},
                                           JudgeCase{"bgra", "BGRA", "yuv420p"}, JudgeCase{"bgra", "BGR4", "yuv422p"},
                                           JudgeCase{"uyvy422", "UyVy", "yuv420p"},
                                           JudgeCase{"uyvy422", "UyVy", "yuv422p"},
                                           JudgeCase{"yuyv422", "YuYv", "yuv420p"},
                                           JudgeCase{"yuyv422", "YUY2", "yuv422p"}),
                         [](const auto& info) {
                             // The name needs all three parts to be unique, since a layout occurs
                             // with two targets. googletest accepts letters, digits and
                             // underscores here, so no other separator can be used.
                             return std::string(info.param.pixFmt) + "_" + info.param.fourcc + "_" + info.param.target;
                         });

} // namespace
