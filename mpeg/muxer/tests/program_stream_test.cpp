// File-fed program streams of every format judged by ffprobe/ffmpeg and by the
// program-stream checker.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

// Multiplexes elementary files into program streams, reads the results back and judges them with
// the checker and with ffprobe and ffmpeg. The parameterized test runs a table of formats and
// inputs; the others each try one feature, such as scan offsets, a tiny buffer or split files. The
// order is the same throughout: defaults, changed settings, new multiplexer, output, inputs, run,
// done, free, and only then is the output read. Messages reach g_errors through resources and
// collectErrors; the string is shared, so a test that uses it clears it first.
std::string g_errors;

// Called with a printf format and its arguments. Text beyond 511 characters is cut, and the
// newline keeps messages apart when several arrive in one run.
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

// Looked up by name when the multiplexer is created. Only the error printer is supplied here;
// every other name gets a null answer.
void* resources(const char* name)
{
    if (std::string(name) == "err_printf") return reinterpret_cast<void*>(collectErrors);
    return nullptr;
}

// A table row with fewer than three inputs leaves the rest zeroed, so a null es marks an unused
// place and the loops skip it.
struct Input {
    const char* es; // fixture name
    uint32_t kind;
    const char* codec;  // ffprobe codec_name
    // For MPEG video and audio this is the start code's low part, as in 0x1e0 and 0x1c0; for AC-3
    // and LPCM it is the number of the substream inside private stream 1.
    const char* id;     // ffprobe stream id
    // Handed to mpegOutMuxAddFile as its last argument; the rows that leave it out pass 0.
    int32_t option = 0; // given bit rate
};

struct Case {
    const char* name;
    int format;
    Input inputs[3];
    int vbr; // -1: the format's default
};

// A row's name becomes part of the test name and of the output file name, so it must be unique and
// use only letters, digits and underscores. mpeg1_ffmpeg and mpeg1_cbr differ only in vbr: the
// first keeps the format's default, the second sets it to 0.
const Case kCases[] = {
    {"mpeg1_ffmpeg",
     0,
     {{"m1v_sif", MUX_KIND_VIDEO, "mpeg1video", "0x1e0", 1800000}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}},
     -1},
    {"mpeg1_cbr",
     0,
     {{"m1v_sif", MUX_KIND_VIDEO, "mpeg1video", "0x1e0", 1800000}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}},
     0},
    {"vcd_ffmpeg",
     1,
     {{"m1v_vcd", MUX_KIND_VIDEO, "mpeg1video", "0x1e0"}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}},
     -1},
    {"mpeg2_mp2",
     2,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", "0x1c0"}},
     -1},
    {"mpeg2_ac3_cbr",
     2,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"ac3_48k", MUX_KIND_AUDIO, "ac3", "0x80"}},
     0},
    {"mpeg2_lpcm",
     2,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"wav_48k", MUX_KIND_AUDIO, "pcm_dvd", "0xa0"}},
     -1},
    {"mpeg2_two_audio",
     2,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"},
      {"mp2_48k", MUX_KIND_AUDIO, "mp2", "0x1c0"},
      {"ac3_48k", MUX_KIND_AUDIO, "ac3", "0x80"}},
     -1},
    {"svcd_ffmpeg",
     3,
     {{"m2v_svcd", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"mp2_44k", MUX_KIND_AUDIO, "mp2", "0x1c0"}},
     -1},
    {"mpeg1_own",
     0,
     {{"own_m1v", MUX_KIND_VIDEO, "mpeg1video", "0x1e0"}, {"own_mp2", MUX_KIND_AUDIO, "mp2", "0x1c0"}},
     -1},
    {"mpeg2_own_lpcm",
     2,
     {{"own_m2v", MUX_KIND_VIDEO, "mpeg2video", "0x1e0"}, {"own_lpcm", MUX_KIND_AUDIO, "pcm_dvd", "0xa0"}},
     -1},
    {"mpeg2_audio_only", 2, {{"mp2_48k", MUX_KIND_AUDIO, "mp2", "0x1c0"}}, -1},
};

// gtest finds this by the argument's type, so it has to stay in the namespace of Case. Without it
// a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FileFed : public ::testing::TestWithParam<Case> {};

// Each row is checked three ways: by pscheck for the structure, by ffprobe and ffmpeg for codecs,
// frames and decoding, and by the packet times for order and start.
TEST_P(FileFed, ProgramStreamIsValid)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const Case& c = GetParam();
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, c.format);
    if (c.vbr >= 0) set.vbr_multiplex = c.vbr;
    g_errors.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    ASSERT_NE(m, nullptr);
    const std::string out = vmtest::tempPath(std::string("ps_") + c.name + ".mpg");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    int inputs = 0;
    for (const Input& in : c.inputs) {
        if (!in.es) continue;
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
    // Stricter than the return codes: a run that succeeds but prints a message fails here.
    EXPECT_EQ(g_errors, "");

    // Independent checker.
    pscheck::Options opt;
    opt.sectorSize = set.sector_size;
    // Format 1 is expected to open with two packs carrying system headers when it has both inputs,
    // and with one otherwise. The audio-only row is why inputs are counted rather than assumed to
    // be two.
    opt.systemHeaderPacks = c.format == 1 && inputs > 1 ? 2 : 1;
    opt.expectMpeg1 = c.format <= 1;
    opt.zeroTrail = c.format == 1 ? 20 : 0;
    const std::vector<uint8_t> data = vmtest::readFile(out);
    pscheck::Report r = pscheck::check(data, opt);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    // One stream for each input: a lost stream fails here, and so does an extra one.
    EXPECT_EQ(int(r.streams.size()), inputs) << r.summary();
    // A rate of 0 means that the settings name none, so there is nothing to compare with the
    // stream.
    if (set.user_mux_rate) {
        EXPECT_EQ(r.muxRate, set.user_mux_rate);
    }

    // ffprobe and ffmpeg.
    vmtest::Probe p = vmtest::probe(out, true);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(int(p.streams.size()), inputs);
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    for (const Input& in : c.inputs) {
        if (!in.es) continue;
        // Streams are matched by id, because ffprobe need not list them in the order the inputs
        // were added.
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
                        // Only the WAV source is decoded for comparison. For own_lpcm the checks
                        // of this stream end with its id and codec name.
                        auto muxed = vmtest::decodeAudio(out, {}, {"-map", "0:a"});
                        auto source = vmtest::decodeAudio(es);
                        ASSERT_TRUE(muxed && source);
                        // The decoded lengths may differ by up to 2 * 80 * 2 = 320 values. The
                        // signals are then compared over the shorter length, so neither buffer is
                        // read past its end.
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
    // Kept per stream index, since packets of different streams alternate in the file and their
    // times are only ordered within one stream.
    std::map<int, double> lastDts;
    std::map<int, double> firstPts;
    for (const muxtest::PacketTimes& t : times) {
        // Keeps the first PTS in file order, which need not be the smallest one when pictures are
        // reordered.
        if (!std::isnan(t.pts) && !firstPts.count(t.streamIndex)) firstPts[t.streamIndex] = t.pts;
        // Comparisons with NAN are false, so a packet without DTS would fail the checks below; it
        // also leaves the last DTS as it was.
        if (std::isnan(t.dts)) continue;
        if (lastDts.count(t.streamIndex)) {
            EXPECT_GT(t.dts, lastDts[t.streamIndex]) << "stream " << t.streamIndex;
        }
        if (!std::isnan(t.pts)) {
            // The small allowance keeps rounding in the decimal seconds from failing a packet
            // whose two times are equal.
            EXPECT_GE(t.pts + 1e-9, t.dts);
        }
        lastDts[t.streamIndex] = t.dts;
    }
    for (size_t i = 0; i < p.streams.size(); ++i)
        if (p.streams[i].codecType() == "video") {
            // The settings are in milliseconds. With delays of 180 and 20, for example, decoding
            // would start at 0.2 s and the first picture be expected near 0.24 s.
            const double delay = (set.video_delay + set.pack_delay) / 1000.0;
            const double frame = 1.0 / 25;
            // The first picture shown follows the first decoded one by one frame.
            EXPECT_NEAR(firstPts[int(i)], delay + frame, frame * 1.01) << "video start";
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, FileFed, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// SVCD: every I picture carries scan information whose four sector addresses
// name the sectors of the previous and next I pictures and of I pictures near
// five seconds back and ahead.
TEST(SvcdScanOffsets, PointAtIPictures)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string video = muxtest::elementary("m2v_svcd");
    const std::string audio = muxtest::elementary("mp2_44k");
    ASSERT_FALSE(video.empty() || audio.empty());
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 3);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath("svcd_scan.mpg");
    ASSERT_EQ(mpegOutMuxInitNames(m, out.c_str(), audio.c_str(), nullptr, video.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    const std::vector<uint8_t> d = vmtest::readFile(out);
    // SVCD sectors carry 2324 bytes, so an offset divided by this gives the sector number that the
    // scan addresses use.
    const size_t sector = 2324;
    struct Scan {
        int sector;
        int fields[4];
    };
    std::vector<Scan> scans;
    // Reads minutes, seconds and frames in BCD, at 75 sectors a second and 4500 a minute; three FF
    // bytes mean no address. The masks drop the top bit of the last two bytes: 00 82 95 gives 2 *
    // 75 + 15 = 165.
    auto address = [](const uint8_t* p) {
        if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) return -1;
        auto bcd = [](int v) { return (v >> 4) * 10 + (v & 15); };
        return bcd(p[0]) * 4500 + bcd(p[1] & 0x7F) * 75 + bcd(p[2] & 0x7F);
    };
    for (size_t s = 0; s * sector < d.size(); ++s)
        for (size_t i = s * sector; i + 18 <= std::min(d.size(), (s + 1) * sector); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB2 && d[i + 4] == 0x10 &&
                d[i + 5] == 0x0E) {
                // A match needs 18 bytes: the start code (4), tag and length (2) and four
                // addresses of 3 bytes. It is looked for within one sector, because pack and
                // packet headers would stand between the halves of a record that crossed over.
                Scan sc{int(s), {}};
                for (int k = 0; k < 4; ++k) sc.fields[k] = address(&d[i + 6 + 3 * k]);
                scans.push_back(sc);
                // At most one record is taken from a sector, so each entry in scans has its own
                // sector number.
                break;
            }
    // 4 s of 12-picture groups at 25 Hz: 9 I pictures.
    ASSERT_EQ(scans.size(), 9u);
    std::set<int> iSectors;
    for (const Scan& s : scans) iSectors.insert(s.sector);
    for (size_t k = 0; k < scans.size(); ++k) {
        // The first two fields are exact: they name the neighbouring records, with -1 where the
        // stream has none before or after.
        EXPECT_EQ(scans[k].fields[0], k == 0 ? -1 : scans[k - 1].sector) << k;
        EXPECT_EQ(scans[k].fields[1], k + 1 == scans.size() ? -1 : scans[k + 1].sector) << k;
        // For the two far addresses any sector with a scan record is accepted; only the first
        // record's backward one is pinned down, after the loop.
        EXPECT_TRUE(iSectors.count(scans[k].fields[2])) << k;
        EXPECT_TRUE(iSectors.count(scans[k].fields[3])) << k;
    }
    EXPECT_EQ(scans[0].fields[2], scans[0].sector); // no I picture 5 s back: its own address
}

} // namespace

namespace {

// An input whose end ends the run: the other inputs stop at its last unit's end.
TEST(StopTime, InputThatEndsTheRun)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string video = muxtest::elementary("m2v_d1");  // 4 s
    const std::string audio = muxtest::elementary("own_mp2"); // 2 s
    ASSERT_FALSE(video.empty() || audio.empty());
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath("stop.mpg");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0);
    stream_settings a{};
    // The flag is on the shorter input. Without it the video would run on to its own end at 4 s.
    a.flags = MUX_KIND_AUDIO | MUX_INPUT_ENDS_RUN;
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    const long long frames = muxtest::frameCount(out, "video");
    // About 2 s of the 4 s of video, plus what video runs ahead of audio (up to 0.7 s).
    EXPECT_GT(frames, 40);
    EXPECT_LT(frames, 75);
}

} // namespace

namespace {

// A decoder buffer smaller than one packet: packets shrink to fit it and the
// run ends (it never waits for room that cannot come).
TEST(SmallBuffer, RunEndsWithEveryUnit)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string audio = muxtest::elementary("mp2_48k");
    ASSERT_FALSE(audio.empty());
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath("small_buffer.mpg");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    // Half of a 2048-byte sector, so a packet that filled its sector would not fit in the buffer.
    a.buffer_size = 1; // KB
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    pscheck::Options opt;
    opt.sectorSize = 2048;
    pscheck::Report r = pscheck::check(vmtest::readFile(out), opt);
    // Fatal, because the at() calls below would throw if the stream were missing. 0xC0 is the
    // first MPEG audio stream.
    ASSERT_EQ(r.streams.count(0xC0), 1u) << r.summary();
    EXPECT_EQ(r.streams.at(0xC0).overflows, 0) << r.summary();
    // The size as found in the written stream, in bytes: the 1 KB setting has to reach the
    // decoder's side as 1024.
    EXPECT_EQ(r.streams.at(0xC0).bufferSize, 1024);
    // Shrinking the packets must not cost any audio: every frame of the source is still there.
    EXPECT_EQ(muxtest::frameCount(out, "audio"), muxtest::frameCount(audio, "audio"));
}

} // namespace

namespace {

// A subpicture unit file (records of an 8-byte time and one unit) beside video.
TEST(Subpicture, UnitFileBesideVideo)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string video = muxtest::elementary("m2v_d1");
    ASSERT_FALSE(video.empty());
    // A 2x2 picture: two run-length lines, then one control sequence.
    const uint8_t spu[30] = {0,    30,   0,    6, 0x90, 0x90, 0, 0, 0, 6,    0x01, 0x03, 0x12, 0x34, 0x04,
                             0xFF, 0xF0, 0x05, 0, 0,    1,    0, 0, 1, 0x06, 0,    4,    0,    5,    0xFF};
    std::vector<uint8_t> file;
    for (int k = 0; k < 10; ++k) {
        const int64_t t = int64_t(k) * 27000000 / 4; // every quarter second
        // The time goes in front of its unit with the high byte first, at 27 MHz: k = 3 gives
        // 20,250,000, or 0.75 s. A record is 8 + 30 = 38 bytes long.
        for (int i = 7; i >= 0; --i) file.push_back(uint8_t(t >> (8 * i)));
        file.insert(file.end(), spu, spu + sizeof spu);
    }
    const std::string sub = vmtest::tempPath("sub.units");
    ASSERT_TRUE(vmtest::writeFile(sub, file.data(), file.size()));
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath("sub.mpg");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0);
    stream_settings s{};
    // The second flag tells the multiplexer that the file holds timed records rather than a plain
    // elementary stream.
    s.flags = MUX_KIND_SUBPIC | MUX_INPUT_UNIT_FILE;
    ASSERT_EQ(mpegOutMuxAddFile(m, &s, sub.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    pscheck::Options opt;
    opt.sectorSize = 2048;
    pscheck::Report r = pscheck::check(vmtest::readFile(out), opt);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    // The checker files this stream under 0x120; ffprobe shows the same one as 0x20 further down.
    ASSERT_EQ(r.streams.count(0x120), 1u) << r.summary();
    // Only the units count, 10 * 30 = 300 bytes: the 8-byte times are used up by the multiplexer
    // and must not appear in the stream. Ten packets mean that each unit travels in a packet of
    // its own.
    EXPECT_EQ(r.streams.at(0x120).bytes, 10 * 30);
    EXPECT_EQ(r.streams.at(0x120).packets, 10);
    vmtest::Probe p = vmtest::probe(out);
    bool found = false;
    for (const vmtest::ProbeStream& st : p.streams)
        if (st.codecType() == "subtitle") {
            found = true;
            EXPECT_EQ(st.codecName(), "dvd_subtitle");
            EXPECT_EQ(st.get("id"), "0x20");
        }
    EXPECT_TRUE(found);
}

} // namespace

namespace {

// Several packets a pack: every pack still fills its sector, its packets share
// it, and the clock rises at the mux rate.
TEST(PacketsPerPack, PacksFillTheirSectors)
{
    VM_REQUIRE_FFMPEG();
    struct Row {
        int format, packets, vbr;
        const char *video, *audio;
    };
    // Covers two and three packets a pack, MPEG-2 and MPEG-1, and both values of vbr; the two AC-3
    // rows differ only in vbr.
    const Row rows[] = {{2, 3, 0, "m2v_d1", "mp2_48k"},
                        {2, 2, 1, "m2v_d1", "ac3_48k"},
                        {2, 2, 0, "m2v_d1", "ac3_48k"},
                        {0, 2, 0, "m1v_sif", "mp2_44k"}};
    for (const Row& row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.format) + " packets " + std::to_string(row.packets));
        const std::string video = muxtest::elementary(row.video), audio = muxtest::elementary(row.audio);
        ASSERT_FALSE(video.empty() || audio.empty());
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, row.format);
        set.packets_per_pack = row.packets;
        set.vbr_multiplex = row.vbr;
        // Asks first whether the combination is allowed, so a row that the settings check turns
        // down fails here and not somewhere in the run.
        ASSERT_EQ(mpegOutMuxCheckSettings(&set), 0);
        mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
        const std::string out = vmtest::tempPath("packets_per_pack.mpg");
        ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
        stream_settings v{};
        v.flags = MUX_KIND_VIDEO;
        ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 1800000), 0);
        stream_settings a{};
        a.flags = MUX_KIND_AUDIO;
        ASSERT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
        ASSERT_EQ(mpegOutMux(m), 0);
        ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
        // Freed before the file is read. The next row writes to the same name, so each row must be
        // judged before the loop goes on.
        mpegOutMuxFree(m);
        const std::vector<uint8_t> data = vmtest::readFile(out);
        pscheck::Options opt;
        opt.sectorSize = set.sector_size;
        opt.expectMpeg1 = row.format == 0;
        pscheck::Report r = pscheck::check(data, opt);
        EXPECT_TRUE(r.errors.empty()) << r.summary();
        // More PES packets than packs: the packets share the sectors.
        int64_t packets = r.paddingPackets;
        // Padding packets are counted as well, since they take up room in a pack like the others.
        for (const auto& [id, s] : r.streams) packets += s.packets;
        // Asks for an average above one packet less than the setting, because single packs may
        // hold fewer: with 3 packets and 100 packs there must be more than 200.
        EXPECT_GT(packets, int64_t(r.packs) * (row.packets - 1)) << r.summary();
        EXPECT_EQ(muxtest::decodeErrors(out), "");
        // Sharing packs must not change the content, so both streams keep the frame counts of
        // their sources.
        EXPECT_EQ(muxtest::frameCount(out, "video"), muxtest::frameCount(video, "video"));
        EXPECT_EQ(muxtest::frameCount(out, "audio"), muxtest::frameCount(audio, "audio"));
    }
}

} // namespace

namespace {

// A split with "reset clocks": every file starts at the pack delay with its
// first picture due when the first file's was; "set broken link" marks the
// first group of pictures of every later file.
TEST(Segments, ResetClocksAndBrokenLink)
{
    VM_REQUIRE_FFMPEG();
    const std::string video = muxtest::elementary("m2v_cgop");
    const std::string audio = muxtest::elementary("mp2_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    const std::string dir = vmtest::tempPath("reset_clocks");
    std::filesystem::create_directories(dir);
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    set.max_file_size = 1;
    set.user_mux_rate = 16000; // a file is cut near 250 KB
    set.reset_clocks = 1;
    set.set_broken_link = 1;
    g_errors.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    bufstream* w = mux_open_file_writer((dir + "/part.mpg").c_str(), 32768, nullptr);
    // Here the file writer itself is the output, with no segment list in between. It belongs to
    // the test, which closes it after the multiplexer is freed.
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, w), 0);
    m->encoderFed = false; // file-fed inputs into a caller's output stream
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    mux_close_bufstream(&w, 0);
    EXPECT_EQ(g_errors, "");
    std::vector<std::string> files = {dir + "/part.mpg"};
    // The padding is put together by hand: "00" before one digit, "0" before two, so part009.mpg
    // is followed by part010.mpg. The first missing number ends the list.
    for (int i = 1; std::filesystem::exists(dir + "/part" + (i < 10 ? "00" : "0") + std::to_string(i) + ".mpg"); ++i)
        files.push_back(dir + "/part" + (i < 10 ? "00" : "0") + std::to_string(i) + ".mpg");
    ASSERT_GE(files.size(), 2u);
    long long frames = 0;
    double firstVideoPts = -1;
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        const std::vector<uint8_t> d = vmtest::readFile(files[k]);
        pscheck::Options opt;
        opt.sectorSize = 2048;
        pscheck::Report r = pscheck::check(d, opt);
        EXPECT_TRUE(r.errors.empty()) << r.summary();
        EXPECT_EQ(muxtest::decodeErrors(files[k]), "");
        frames += muxtest::frameCount(files[k], "video");
        // The first SCR: the pack delay.
        ASSERT_GE(d.size(), 10u);
        // Takes only the 90 kHz base of the MPEG-2 pack header. The 27 MHz extension left out is
        // worth less than 1/90000 s, far below the tolerance of a millisecond.
        const int64_t base = (int64_t(d[4] & 0x38) << 27) | (int64_t(d[4] & 3) << 28) | (int64_t(d[5]) << 20) |
                             (int64_t(d[6] & 0xF8) << 12) | (int64_t(d[6] & 3) << 13) | (int64_t(d[7]) << 5) |
                             (d[8] >> 3);
        EXPECT_NEAR(double(base) / 90000.0, set.pack_delay / 1000.0, 0.001);
        double pts = -1;
        // Finds the smallest PTS over all packets, whatever their order in the file; -1 stands for
        // none found yet.
        for (const muxtest::PacketTimes& t : muxtest::packetTimes(files[k]))
            if (t.streamIndex >= 0 && !std::isnan(t.pts) && (pts < 0 || t.pts < pts)) pts = t.pts;
        if (k == 0) firstVideoPts = pts;
        // 0.05 s is a little more than one frame at 25 Hz (0.04 s), so a start that is two frames
        // off fails.
        EXPECT_NEAR(pts, firstVideoPts, 0.05); // every file starts its pictures at the same time
        // broken_link in the first group of pictures of every later file.
        for (size_t i = 0; i + 8 <= d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB8) {
                // After the start code come 25 bits of time code, then closed_gop and broken_link,
                // which puts broken_link at 0x20 of the fourth byte. It must be clear in the first
                // file and set in the later ones; the break keeps the check to the first group.
                EXPECT_EQ((d[i + 7] & 0x20) != 0, k > 0);
                break;
            }
    }
    // Summed over all files, the pictures must match the source, so the cuts neither drop nor
    // repeat any.
    EXPECT_EQ(frames, muxtest::frameCount(video, "video"));
}

} // namespace
