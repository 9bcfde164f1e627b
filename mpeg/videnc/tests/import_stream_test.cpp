// An RGB clip put as "BGR3" through the encoder, decoded by ffmpeg and compared with
// ffmpeg's own bgr24 -> yuv420p conversion of the same frames.
#include "run_support.h"

#include <gtest/gtest.h>

#include "videnc_run.h"

#include <string>
#include <vector>

using namespace runtest;

namespace {

TEST(ImportStream, Bgr3ClipDecodesCloseToFfmpegsConversion)
{
    if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg not found";
    constexpr int kW = 720, kH = 576, kFrames = 3;
    const auto raw =
        vmtest::run({"timeout", "60", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25",
                     "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(raw.status, 0);
    const size_t frameBytes = size_t(kW) * kH * 3;
    ASSERT_EQ(raw.output.size(), frameBytes * kFrames);
    const std::string rawPath = vmtest::tempPath("import_clip.bgr");
    ASSERT_TRUE(vmtest::writeFile(rawPath, raw.output.data(), raw.output.size()));
    // The reference starts from the same raw bytes that the encoder gets, so the comparison covers
    // import and coding together but no difference in the source.
    const auto ref = vmtest::decodeVideo(rawPath, "yuv420p", {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "720x576"});
    std::remove(rawPath.c_str());
    ASSERT_TRUE(ref.has_value());

    mpeg_v_settings s = intraSettings(4, 1);
    EncodeRun run(s);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    for (int f = 0; f < kFrames; ++f) {
        // Frames lie back to back in the pipe output, 720 * 576 * 3 = 1244160 bytes apart, without
        // row padding; hence the pitch of kW * 3 in the put.
        const uint8_t* px = reinterpret_cast<const uint8_t*>(raw.output.data()) + frameBytes * f;
        ASSERT_EQ(mpegOutVideoPutFrame(run.enc, px, kW * 3, kW, kH, fourccOf("BGR3"), 0, nullptr), 0);
    }
    // The run has to be ended before save, so that the file holds the complete stream.
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    const std::string path = run.save("import_clip_bgr3.mpv");
    // Passthrough keeps ffmpeg from repeating or dropping frames to fit a rate, which would break
    // the size check and the pairing of frames by index.
    const auto dec = vmtest::decodeVideo(path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(dec.has_value());
    const size_t fs = size_t(kW) * kH * 3 / 2;
    ASSERT_EQ(dec->size(), fs * kFrames);
    ASSERT_EQ(ref->size(), fs * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const double p = vmtest::psnr8(ref->data() + fs * f, dec->data() + fs * f, fs);
        std::printf("frame %d: %.2f dB against ffmpeg's bgr24 -> yuv420p\n", f, p);
        // Lower than the 45 dB asked of the import alone, because the loss of MPEG coding is
        // included here.
        EXPECT_GT(p, 35.0) << "frame " << f;
    }
}

} // namespace
