// Runs through the exported life cycle, judged by ffprobe/ffmpeg: frame count
// and order, time codes, field order, pulldown cadence, descriptors, and the
// intake rules (drop, shift, hold-back, convert-only, completion records).
#include "run_support.h"
#include "videnc_run.h"

#include <atomic>

using namespace runtest;

namespace {

struct StreamCase {
    const char* name;
    int type, pal;
    int width, height; // 0: the preset's
    const char* layout;
    int simd;
    int topfirst;           // -1: the preset's
    const char* fieldOrder; // ffprobe's field_order
    const char* timecodes;  // of the four GOPs (one picture each)
    int timecodeStart;
    int dropFrame;
    double psnrY, psnrC;
};

const StreamCase kStreams[] = {
    {"dvd_pal_i420_top_first", 4, 1, 0, 0, "I420", 5, 1, "tt", "00:00:00:00,00:00:00:01,00:00:00:02,00:00:00:03", 0, 0,
     38, 38},
    {"dvd_pal_yuy2_plain", 4, 1, 0, 0, "YUY2", 0, -1, "bb", "00:00:01:05,00:00:01:06,00:00:01:07,00:00:01:08", 30, 0,
     38, 36},
    {"dvd_ntsc_uyvy_dropframe", 4, 0, 0, 0, "UYVY", 5, -1, "bb", "00:00:59;28,00:00:59;29,00:01:00;02,00:01:00;03",
     1798, 1, 38, 36},
    {"dvd_ntsc_bgra_mmx", 4, 0, 0, 0, "BGRA", 1, -1, "bb", "00:00:00;00,00:00:00;01,00:00:00;02,00:00:00;03", 0, 1, 36,
     33},
    {"mpeg1_cif_i420_sse", 0, 1, 352, 288, "I420", 3, -1, "unknown", "00:00:00:00,00:00:00:01,00:00:00:02,00:00:00:03",
     0, 0, 38, 38},
    {"mpeg1_cif_bgra", 0, 1, 352, 288, "BGRA", 5, -1, "unknown", "00:00:00:00,00:00:00:01,00:00:00:02,00:00:00:03", 0,
     0, 36, 33},
};

constexpr int kFrames = 4;

class RunStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RunStream, DecodesStrictlyInOrder)
{
    VM_REQUIRE_FFMPEG();
    const StreamCase& tc = GetParam();
    mpeg_v_settings s = intraSettings(tc.type, tc.pal);
    if (tc.width) {
        s.horizontal_size = s.display_horizontal_size = tc.width;
        s.vertical_size = s.display_vertical_size = tc.height;
    }
    s.timecode_start = tc.timecodeStart;
    if (tc.topfirst >= 0) s.topfirst = tc.topfirst;
    s.drop_frame_timecode = tc.dropFrame;
    EncodeRun run(s, tc.simd);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    const int w = s.horizontal_size, h = s.vertical_size;
    std::vector<Yuv> src;
    for (int f = 0; f < kFrames; ++f) {
        src.push_back(makeYuv(w, h, f));
        ASSERT_EQ(run.put(packFrame(src.back(), tc.layout), w, h), 0) << "frame " << f;
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(run.accessUnits(), kFrames);
    const std::string path = run.save(std::string(tc.name) + ".mpv");

    vmtest::Probe pr = vmtest::probe(path, true);
    ASSERT_TRUE(pr.ok) << pr.error;
    const vmtest::ProbeStream& st = pr.streams.at(0);
    EXPECT_EQ(st.getInt("nb_read_frames"), kFrames);
    EXPECT_EQ(st.getInt("width"), w);
    EXPECT_EQ(st.getInt("height"), h);
    EXPECT_EQ(st.get("field_order"), tc.fieldOrder);
    // ffmpeg tags each frame with the GOP time code it read before the frame was
    // output, which is the next picture's here (one GOP a picture): the tags
    // show GOPs 2 to 4.
    const std::string frames = vmtest::run({"ffprobe", "-v", "error", "-show_frames", path}).output;
    std::string codes;
    for (size_t at = frames.find("TAG:timecode="); at != std::string::npos; at = frames.find("TAG:timecode=", at + 1))
        codes += (codes.empty() ? "" : ",") + frames.substr(at + 13, 11);
    EXPECT_EQ(codes, std::string(tc.timecodes).substr(12)) << tc.name;
    std::string out;
    EXPECT_TRUE(decodesStrictly(path, &out)) << out;

    auto decoded = vmtest::decodeVideo(path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(decoded.has_value());
    const size_t ys = size_t(w) * h, cs = ys / 4;
    ASSERT_EQ(decoded->size(), (ys + 2 * cs) * kFrames);
    // Frames are paired by index: the order is the order put.
    for (int f = 0; f < kFrames; ++f) {
        const uint8_t* d = decoded->data() + f * (ys + 2 * cs);
        EXPECT_GT(vmtest::psnr8(src[f].y.data(), d, ys), tc.psnrY) << tc.name << " frame " << f;
        EXPECT_GT(vmtest::psnr8(src[f].u.data(), d + ys, cs), tc.psnrC) << tc.name << " frame " << f;
        EXPECT_GT(vmtest::psnr8(src[f].v.data(), d + ys + cs, cs), tc.psnrC) << tc.name << " frame " << f;
        if (f + 1 < kFrames) {
            // A neighbour's decode matches worse than the frame's own.
            EXPECT_LT(vmtest::psnr8(src[f + 1].y.data(), d, ys), vmtest::psnr8(src[f].y.data(), d, ys));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
