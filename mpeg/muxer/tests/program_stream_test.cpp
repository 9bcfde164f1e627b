// File-fed program streams of every format judged by ffprobe/ffmpeg and by the
// program-stream checker.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

std::string g_errors;

int collectErrors(const char* fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_errors += text;
    g_errors += "\n";
    return 0;
}

void* resources(const char* name)
{
    if (std::string(name) == "err_printf")
        return reinterpret_cast<void*>(collectErrors);
    return nullptr;
}

struct Input {
    const char* es;      // fixture name
    uint32_t kind;
    const char* codec;   // ffprobe codec_name
    const char* id;      // ffprobe stream id
    int32_t option = 0;  // given bit rate
};

struct Case {
    const char* name;
    int format;
    Input inputs[3];
    int vbr;             // -1: the format's default
};

const Case kCases[] = {
    {"mpeg1_ffmpeg", 0, {{"m1v_sif", MUX_KIND_VIDEO, "mpeg1video", "0x1e0", 1800000}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
    {"mpeg1_cbr", 0, {{"m1v_sif", MUX_KIND_VIDEO, "mpeg1video", "0x1e0", 1800000}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, 0},
    {"vcd_ffmpeg", 1, {{"m1v_vcd", MUX_KIND_VIDEO, "mpeg1video", "0x1e0"}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
    {"mpeg2_mp2", 2, {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
    {"mpeg2_ac3_cbr", 2, {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"ac3_48k", MUX_KIND_AUDIO, "ac3", "0x80"}}, 0},
    {"mpeg2_lpcm", 2, {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"wav_48k", MUX_KIND_AUDIO, "pcm_dvd", "0xa0"}}, -1},
    {"mpeg2_two_audio", 2, {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", "0x1c0"},
                            {"ac3_48k", MUX_KIND_AUDIO, "ac3", "0x80"}}, -1},
    {"svcd_ffmpeg", 3, {{"m2v_svcd", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
    {"mpeg1_own", 0, {{"own_m1v", MUX_KIND_VIDEO, "mpeg1video", "0x1e0"}, {"own_mp2", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
    {"mpeg2_own_lpcm", 2, {{"own_m2v", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"own_lpcm", MUX_KIND_AUDIO, "pcm_dvd", "0xa0"}}, -1},
    {"mpeg2_audio_only", 2, {{"mp2_48k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class FileFed : public ::testing::TestWithParam<Case> {};

TEST_P(FileFed, ProgramStreamIsValid)
{
    if (!vmtest::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    const Case& c = GetParam();
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, c.format);
    if (c.vbr >= 0)
        set.vbr_multiplex = c.vbr;
    g_errors.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    ASSERT_NE(m, nullptr);
    const std::string out = vmtest::tempPath(std::string("ps_") + c.name + ".mpg");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    int inputs = 0;
    for (const Input& in : c.inputs) {
        if (!in.es)
            continue;
        const std::string es = muxtest::elementary(in.es);
        ASSERT_FALSE(es.empty()) << in.es;
        stream_settings ss{};
        ss.flags = in.kind;
        ASSERT_EQ(mpegOutMuxAddFile(m, &ss, es.c_str(), in.option), 0) << in.es << "\n" << g_errors;
        ++inputs;
    }
    EXPECT_EQ(mpegOutMux(m), 0) << g_errors;
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    EXPECT_EQ(g_errors, "");

    // Independent checker.
    pscheck::Options opt;
    opt.sectorSize = set.sector_size;
    opt.systemHeaderPacks = c.format == 1 && inputs > 1 ? 2 : 1;
    opt.expectMpeg1 = c.format <= 1;
    opt.zeroTrail = c.format == 1 ? 20 : 0;
    const std::vector<uint8_t> data = vmtest::readFile(out);
    pscheck::Report r = pscheck::check(data, opt);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    EXPECT_EQ(int(r.streams.size()), inputs) << r.summary();
    if (set.user_mux_rate) {
        EXPECT_EQ(r.muxRate, set.user_mux_rate);
    }

    // ffprobe and ffmpeg.
    vmtest::Probe p = vmtest::probe(out, true);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(int(p.streams.size()), inputs);
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    for (const Input& in : c.inputs) {
        if (!in.es)
            continue;
        bool found = false;
        for (const vmtest::ProbeStream& s : p.streams)
            if (s.get("id") == in.id) {
                found = true;
                EXPECT_EQ(s.codecName(), in.codec) << in.id;
                const std::string type = in.kind == MUX_KIND_VIDEO ? "video" : "audio";
                const std::string es = muxtest::elementary(in.es);
                std::vector<std::string> pre;
                if (s.codecName() == "pcm_dvd") {
                    // LPCM frames are cut by the packets: judge the samples instead.
                    if (std::string(in.es) == "wav_48k") {
                        auto muxed = vmtest::decodeAudio(out, {}, {"-map", "0:a"});
                        auto source = vmtest::decodeAudio(es);
                        ASSERT_TRUE(muxed && source);
                        EXPECT_NEAR(double(muxed->size()), double(source->size()), 2 * 80 * 2);
                        const size_t n = std::min(muxed->size(), source->size());
                        EXPECT_GT(vmtest::snr16(source->data(), muxed->data(), n), 80.0);
                    }
                    continue;
                }
                EXPECT_EQ(s.getInt("nb_read_frames"), muxtest::frameCount(es, type, pre)) << in.id;
            }
        EXPECT_TRUE(found) << in.id;
    }
    // Time stamps: DTS rising per stream, PTS not before DTS, video starting at its delay.
    std::vector<muxtest::PacketTimes> times = muxtest::packetTimes(out);
    std::map<int, double> lastDts;
    std::map<int, double> firstPts;
    for (const muxtest::PacketTimes& t : times) {
        if (!std::isnan(t.pts) && !firstPts.count(t.streamIndex))
            firstPts[t.streamIndex] = t.pts;
        if (std::isnan(t.dts))
            continue;
        if (lastDts.count(t.streamIndex)) {
            EXPECT_GT(t.dts, lastDts[t.streamIndex]) << "stream " << t.streamIndex;
        }
        if (!std::isnan(t.pts)) {
            EXPECT_GE(t.pts + 1e-9, t.dts);
        }
        lastDts[t.streamIndex] = t.dts;
    }
    for (size_t i = 0; i < p.streams.size(); ++i)
        if (p.streams[i].codecType() == "video") {
            const double delay = (set.video_delay + set.pack_delay) / 1000.0;
            const double frame = 1.0 / 25;
            // The first picture shown follows the first decoded one by one frame.
            EXPECT_NEAR(firstPts[int(i)], delay + frame, frame * 1.01) << "video start";
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, FileFed, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
