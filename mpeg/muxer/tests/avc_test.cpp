// H.264 elementary streams as file-fed video: access units cut by the
// analyser, delimiters in front of every picture, judged by ffprobe/ffmpeg and
// by the program-stream checker.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// es names the fixture and also goes into the output file and test names; format selects the
// multiplexer defaults.
struct AvcCase {
    const char* es;
    int format;
};

class AvcFileFed : public ::testing::TestWithParam<AvcCase> {};

TEST_P(AvcFileFed, ProgramStreamIsValid)
{
    VM_REQUIRE_FFMPEG();
    const AvcCase& c = GetParam();
    const std::string video = muxtest::elementary(c.es);
    const std::string audio = muxtest::elementary("mp2_48k");
    // An empty path means the fixture could not be made: a failure where every judge is required,
    // otherwise a skip.
    if (video.empty()) {
        if (vmtest::judgeRequired()) FAIL() << "no H.264 encoder in ffmpeg";
        GTEST_SKIP() << "ffmpeg cannot make H.264";
    }
    ASSERT_FALSE(audio.empty());
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, c.format);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath(std::string("avc_") + c.es + ".mpg");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    // Without its frame rate an H.264 input is refused.
    EXPECT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 1000000), 16);
    v.frame_rate = 25;
    EXPECT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 16); // nor without its bit rate
    // The same multiplexer and settings are used after two refusals, so this also shows that a
    // refused input does not spoil the run.
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 1000000), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    // Finishes the output before the judges below read it.
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);

    pscheck::Options opt;
    opt.sectorSize = set.sector_size;
    pscheck::Report r = pscheck::check(vmtest::readFile(out), opt);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    // Has to be an ASSERT, because at(0xE0) below would throw if the video stream were absent.
    ASSERT_EQ(r.streams.count(0xE0), 1u) << r.summary();
    const long long frames = muxtest::frameCount(video, "video");
    // One unit per frame counted in the source: a picture split in two or merged with its
    // neighbour changes the total.
    EXPECT_EQ((long long)r.streams.at(0xE0).units.size(), frames) << r.summary();

    EXPECT_EQ(muxtest::decodeErrors(out), "");
    vmtest::Probe p = vmtest::probe(out, true);
    ASSERT_TRUE(p.ok) << p.error;
    bool found = false;
    for (const vmtest::ProbeStream& s : p.streams)
        if (s.codecType() == "video") {
            found = true;
            EXPECT_EQ(s.codecName(), "h264");
            // ffprobe reports the whole start code, 0x100 plus stream id 0xE0.
            EXPECT_EQ(s.get("id"), "0x1e0");
            EXPECT_EQ(s.getInt("nb_read_frames"), frames);
        }
    // Without this, a file with no video stream would pass the loop unchecked.
    EXPECT_TRUE(found);
    // Decoding order rises, and every picture is shown after it is decoded.
    std::map<int, double> last;
    // Times are compared within each stream, since audio and video packets interleave. A packet
    // without a decoding time is skipped and leaves the last one in place.
    for (const muxtest::PacketTimes& t : muxtest::packetTimes(out)) {
        if (std::isnan(t.dts)) continue;
        // The first packet of a stream has nothing to compare with; indexing the map directly
        // would insert 0 and test against that.
        if (last.count(t.streamIndex)) {
            EXPECT_GT(t.dts, last[t.streamIndex]);
        }
        if (!std::isnan(t.pts)) {
            // The times are floating-point, so the small margin keeps rounding from failing equal
            // stamps.
            EXPECT_GE(t.pts + 1e-9, t.dts);
        }
        last[t.streamIndex] = t.dts;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AvcFileFed, ::testing::Values(AvcCase{"h264_pal", 2}, AvcCase{"h264_aud", 2}),
                         [](const auto& info) {
                             // Gives names such as h264_pal_2; GoogleTest needs them unique and
                             // made of letters, digits and underscores.
                             return std::string(info.param.es) + "_" + std::to_string(info.param.format);
                         });

} // namespace
