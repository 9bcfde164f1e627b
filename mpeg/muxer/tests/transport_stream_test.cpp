// Transport streams judged by the transport-stream checker and by ffprobe and
// ffmpeg; the packet header, the fixed sections and the table cycle by format.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer.h"
#include "muxer_internal.h"
#include "ts_checker.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Messages gathered by collectErrors. It is a global because the callback has no context argument,
// so a test has to clear it before it creates a muxer, or text from an earlier case would be
// blamed on the new one.
std::string g_errors;

// A printf-shaped sink that formats into a fixed buffer. vsnprintf cuts a message after 511
// characters, and a newline is added to each so that several stay apart in the failure text.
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

// Name lookup handed to mpegOutMuxNew; it knows err_printf and answers nullptr to other names. The
// cast to void* drops the type, so the compiler will not notice if the signature of collectErrors
// changes.
void* resources(const char* name)
{
    if (std::string(name) == "err_printf") return reinterpret_cast<void*>(collectErrors);
    return nullptr;
}

// One input and what the finished stream must say about it. Only es and kind steer the muxing;
// codec, pid and streamType are expectations. A null es marks an unused slot, which aggregate
// initialisation leaves in the tail of TsCase::inputs.
struct TsInput {
    const char* es;
    uint32_t kind;
    const char* codec;
    int pid;
    int streamType;
};

struct TsCase {
    const char* name;
    int format;
    TsInput inputs[3];
    int pmtPid;
    int pcrPid;
    std::vector<int> cycle; // PIDs of the first packets
};

// Where the PCR PID is not the PID of an input (dvhs, hdv_hd1, hdv_hd2, dvb_audio_only), the
// expected cycle opens with a packet on the PCR PID, ahead of the PAT on PID 0. In the other rows
// the PCR travels with an input and the cycle opens with the PAT.
const TsCase kTsCases[] = {
    {"dvb",
     8,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x810, 2}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x814, 3}},
     0x81,
     0x810,
     {0, 0x81, 0x10, 0x11, 0x12, 0x14}},
    {"plain",
     5,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x810, 2}, {"ac3_48k", MUX_KIND_AUDIO, "ac3", 0x814, 0x80}},
     0x81,
     0x810,
     {0, 0x81}},
    {"atsc",
     11,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x21, 2}, {"ac3_48k", MUX_KIND_AUDIO, "ac3", 0x24, 0x81}},
     0x20,
     0x21,
     {0, 0x20, 0xFFE}},
    {"dvhs",
     10,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x1000, 2}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x1002, 3}},
     0x6E,
     0xFFF,
     {0xFFF, 0, 0x6E, 0x1F}},
    {"dvb_two_audio",
     8,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x810, 2},
      {"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x814, 3},
      {"ac3_48k", MUX_KIND_AUDIO, "ac3", 0x815, 0x80}},
     0x81,
     0x810,
     {0, 0x81, 0x10, 0x11, 0x12, 0x14}},
    {"micromv",
     9,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x810, 2}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x814, 3}},
     0x81,
     0x814,
     {0, 0x81, 0x1F}},
    {"hdv_hd1",
     18,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x1000, 2}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x1002, 3}},
     0x6E,
     0xFFF,
     {0xFFF, 0, 0x6E, 0x1F}},
    {"hdv_hd2",
     19,
     {{"m2v_d1", MUX_KIND_VIDEO, "mpeg2video", 0x810, 2}, {"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x814, 3}},
     0x81,
     0x134,
     {0x134, 0, 0x81, 0x1F}},
    {"dvb_audio_only", 8, {{"mp2_48k", MUX_KIND_AUDIO, "mp2", 0x814, 3}}, 0x81, 0x810, {0x810, 0, 0x81, 0x10}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of a dump of the struct's bytes.
void PrintTo(const TsCase& c, std::ostream* os) { *os << c.name; }

class TransportStream : public ::testing::TestWithParam<TsCase> {};

// Muxes the inputs of a case to a file, then compares three counts that come from different
// places: access units in the elementary input, PES starts seen by tscheck, and frames read by
// ffprobe. A dropped or merged unit makes them disagree.
TEST_P(TransportStream, IsValid)
{
    VM_REQUIRE_FFMPEG();
    const TsCase& c = GetParam();
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, c.format);
    g_errors.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    ASSERT_NE(m, nullptr);
    const std::string out = vmtest::tempPath(std::string("ts_") + c.name + ".ts");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    int inputs = 0;
    for (const TsInput& in : c.inputs) {
        if (!in.es) continue;
        const std::string es = muxtest::elementary(in.es);
        ASSERT_FALSE(es.empty()) << in.es;
        stream_settings ss{};
        ss.flags = in.kind;
        ASSERT_EQ(mpegOutMuxAddFile(m, &ss, es.c_str(), 0), 0) << in.es << "\n" << g_errors;
        ++inputs;
    }
    EXPECT_EQ(mpegOutMux(m), 0) << g_errors;
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    // Return codes of 0 are not enough: a message reported along the way fails the case too.
    EXPECT_EQ(g_errors, "");

    const std::vector<uint8_t> data = vmtest::readFile(out);
    tscheck::Report r = tscheck::check(data);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.pmtPid, c.pmtPid);
    EXPECT_EQ(r.pcrPid, c.pcrPid);
    EXPECT_GT(r.nullPackets, 0) << "a constant rate is filled with null packets";
    // HDV HD2 names its two auxiliary streams in the PMT even when they carry nothing.
    ASSERT_EQ(int(r.streams.size()), inputs + (c.format == 19 ? 2 : 0)) << r.summary();
    // Reads the 13-bit PID straight from packet i: bytes 0x48 0x10 give (0x08 << 8) | 0x10 =
    // 0x810. The order of the first packets is checked here, which the counts in the report cannot
    // show.
    for (size_t i = 0; i < c.cycle.size(); ++i)
        EXPECT_EQ(((data[i * 188 + 1] & 0x1F) << 8) | data[i * 188 + 2], c.cycle[i]) << "packet " << i;
    // The tables come as a set: one cycle per interval.
    const int64_t pats = r.sections[0x00];
    // Indexing the map yields 0 for a table that never appeared, so a missing table shows up as a
    // count mismatch with the PATs.
    EXPECT_EQ(r.sections[0x02], pats);
    if (c.format == 8) {
        EXPECT_EQ(r.sections[0x40], pats);
        EXPECT_EQ(r.sections[0x42], pats);
        EXPECT_EQ(r.sections[0x4E], pats);
        EXPECT_EQ(r.sections[0x70], pats);
    } else {
        EXPECT_EQ(r.sections.count(0x42), 0u);
        const bool sit = c.format == 9 || c.format == 10 || c.format == 18 || c.format == 19;
        // Formats 9, 10, 18 and 19 must repeat table 0x7F as often as the PAT, and format 11 table
        // 0x40. Format 5 must have no table 0x40 at all.
        EXPECT_EQ(r.sections[sit ? 0x7F : 0x40], c.format == 5 ? 0 : pats);
    }
    // Size over byte rate is the duration in seconds, and a set is due every 0.1 s: 10 s of stream
    // should hold about 100 PATs. The tolerance of 2 covers the partial intervals at both ends.
    EXPECT_NEAR(double(pats), double(data.size()) / r.rate / 0.1, 2.0);

    vmtest::Probe p = vmtest::probe(out, true);
    ASSERT_TRUE(p.ok) << p.error;
    std::string seen;
    int media = 0;
    for (const vmtest::ProbeStream& s : p.streams) {
        seen += s.get("id") + " " + s.codecType() + " " + s.codecName() + "\n";
        // ffmpeg also lists the EIT PID of DVB and the empty HD2 auxiliary PIDs.
        media += s.codecType() == "video" || s.codecType() == "audio" ? 1 : 0;
    }
    ASSERT_EQ(media, inputs) << seen;
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    for (const TsInput& in : c.inputs) {
        if (!in.es) continue;
        // Has to be an ASSERT before the indexing below, which would otherwise insert an empty
        // entry and report misleading zeros.
        ASSERT_TRUE(r.streams.count(in.pid)) << in.pid;
        EXPECT_EQ(r.streams[in.pid].streamType, in.streamType) << in.pid;
        const std::string type = in.kind == MUX_KIND_VIDEO ? "video" : "audio";
        const long long frames = muxtest::frameCount(muxtest::elementary(in.es), type);
        // One PES per access unit.
        EXPECT_EQ(r.streams[in.pid].pesStarts, frames) << in.pid;
        bool found = false;
        char id[16];
        // ffprobe gives the id as hexadecimal text, so the PID is formatted the same way (0x810
        // becomes "0x810") and compared as a string.
        std::snprintf(id, sizeof id, "0x%x", in.pid);
        for (const vmtest::ProbeStream& s : p.streams)
            if (s.get("id") == id) {
                found = true;
                EXPECT_EQ(s.codecName(), in.codec);
                EXPECT_EQ(s.getInt("nb_read_frames"), frames) << id;
            }
        EXPECT_TRUE(found) << id;
    }
    // ffprobe sees the one service with its program number.
    vmtest::CommandResult programs = vmtest::run({"ffprobe", "-v", "error", "-show_programs", "-of", "compact", out});
    EXPECT_NE(programs.output.find("program_num=1"), std::string::npos) << programs.output;
    EXPECT_NE(programs.output.find(std::string("pmt_pid=") + std::to_string(c.pmtPid)), std::string::npos)
        << programs.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, TransportStream, ::testing::ValuesIn(kTsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A muxer of a transport format with no stream, for the table and header builders.
struct Bare {
    mpegMuxer* m = nullptr;
    // Runs without a resource lookup and writes to a null stream, so the builders get an
    // initialised muxer while no file is made.
    explicit Bare(int format)
    {
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, format);
        m = mpegOutMuxNew(nullptr, &set);
        mpegOutMuxInitStream(m, nullptr, mux_open_null_bufstream(65536, nullptr));
    }
    ~Bare()
    {
        // The stream pointer is taken before the muxer is shut down, so closing it does not depend
        // on what mpegOutMuxDone leaves in the muxer. The muxer itself is freed last. Done gets 1
        // here because mpegOutMux never ran; after a full mux the tests pass 0.
        bufstream* out = m->out;
        mpegOutMuxDone(m, 1);
        mux_close_bufstream(&out, 1);
        mpegOutMuxFree(m);
    }
};

TEST(TransportPacketHeader, AdaptationFieldByPayload)
{
    Bare b(8);
    // payload is the number of bytes on offer, length the header size returned including any
    // adaptation field, and adaptation the expected value of the field's length byte. A pcr of -1
    // asks for none.
    struct Row {
        int payload;
        int64_t pcr;
        int length;
        int adaptation; // -1 none
    };
    // With 100 bytes on offer the header grows to 188 - 100 = 88, and the length byte reads 88 - 4
    // - 1 = 83. With 183 bytes one spare byte is left, which the length byte fills alone with
    // value 0. A PCR needs 12 header bytes, so 184 offered bytes no longer fit and the header
    // stays at 12.
    const Row rows[] = {{184, -1, 4, -1},  {500, -1, 4, -1},    {183, -1, 5, 0},     {100, -1, 88, 83},
                        {0, -1, 188, 183}, {176, 27000, 12, 7}, {184, 27000, 12, 7}, {100, 27000, 88, 83}};
    for (const Row& row : rows) {
        uint8_t h[188];
        const int len = mux_write_ts_packet(b.m, h, 1, 0, 0x810, 5, row.payload, row.pcr);
        EXPECT_EQ(len, row.length) << row.payload;
        EXPECT_EQ(h[0], 0x47);
        // 0x48 is the payload start flag 0x40 plus 0x08, the top bits of PID 0x810.
        EXPECT_EQ(h[1], 0x48);
        EXPECT_EQ(h[2], 0x10);
        EXPECT_EQ(h[3] & 15, 5);
        if (row.adaptation < 0) {
            EXPECT_EQ(h[3] >> 4, 1);
            continue;
        }
        // Control value 3 means field and payload, 2 means a field alone, as in the row with no
        // payload.
        EXPECT_EQ(h[3] >> 4, row.payload ? 3 : 2);
        EXPECT_EQ(h[4], row.adaptation);
        if (row.pcr >= 0) {
            EXPECT_EQ(h[5], 0x10);
            // The 33-bit base counts at 90 kHz and the 9-bit extension counts the remainder at 27
            // MHz. For a PCR of 27000 the base is 90 and the extension 0.
            const uint64_t base = (uint64_t(h[6]) << 25) | (h[7] << 17) | (h[8] << 9) | (h[9] << 1) | (h[10] >> 7);
            EXPECT_EQ(base * 300 + (((h[10] & 1) << 8) | h[11]), uint64_t(row.pcr));
        } else if (row.adaptation > 0) {
            EXPECT_EQ(h[5], 0x00);
            for (int k = 6; k < len; ++k) ASSERT_EQ(h[k], 0xFF);
        }
    }
}

TEST(TransportTables, FixedSections)
{
    Bare b(8);
    mux_build_psi_tables(b.m);
    const muxTsState& ts = b.m->ts;
    // The length 0x11 is 17, plus 3 leading bytes makes the 20 of patLen. The two entries map
    // program 0 to PID 0x10 and program 1 to PID 0x81. Only 16 bytes are compared; the last four
    // are the CRC, covered by the loop below.
    const uint8_t pat[16] = {0x00, 0xB0, 0x11, 0, 0, 0xC1, 0, 0, 0, 0, 0xE0, 0x10, 0x00, 0x01, 0xE0, 0x81};
    ASSERT_EQ(ts.patLen, 20);
    EXPECT_EQ(std::memcmp(ts.pat, pat, 16), 0);
    const uint8_t sdt[11] = {0x42, 0xF0, 0x0C, 0, 0, 0xC1, 0, 0, 0, 0, 0};
    ASSERT_EQ(ts.sdtLen, 15);
    EXPECT_EQ(std::memcmp(ts.sdt, sdt, 11), 0);
    ASSERT_EQ(ts.eitLen, 18);
    EXPECT_EQ(ts.eit[0], 0x4E);
    for (const auto& [p, n] : {std::pair{ts.pat, ts.patLen},
                               {ts.pmt, ts.pmtLen},
                               {ts.nit, ts.nitLen},
                               {ts.sdt, ts.sdtLen},
                               {ts.eit, ts.eitLen}})
        EXPECT_EQ(tscheck::crc32(p, size_t(n)), 0u) << int(p[0]);
    // The network name in the NIT.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ts.nit + 12), 8), "Tarnwell");

    Bare plain(5);
    mux_build_psi_tables(plain.m);
    EXPECT_EQ(plain.m->ts.patLen, 16); // no network entry
    // One 4-byte entry fewer than above: 16 bytes in total, so the length field holds 16 - 3 = 13.
    EXPECT_EQ(plain.m->ts.pat[2], 13);
}

TEST(TransportTables, RecorderFormats)
{
    // HDV HD2: the two auxiliary streams are in the PMT even without their records.
    Bare hd2(19);
    mux_build_psi_tables(hd2.m);
    const muxTsState& ts = hd2.m->ts;
    EXPECT_EQ(tscheck::crc32(ts.pmt, size_t(ts.pmtLen)), 0u);
    const int info = ((ts.pmt[10] & 0x0F) << 8) | ts.pmt[11];
    EXPECT_EQ(info, 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ts.pmt + 14), 4), "TSHV");
    // Two entries of five bytes: type 0xA0 on PID 0x815 and type 0xA1 on PID 0x811, each with an
    // empty descriptor loop. They start after the 12 fixed bytes and the 24 bytes of program
    // descriptors.
    const uint8_t aux[10] = {0xA0, 0xE8, 0x15, 0xF0, 0x00, 0xA1, 0xE8, 0x11, 0xF0, 0x00};
    EXPECT_EQ(std::memcmp(ts.pmt + 12 + info, aux, 10), 0);
    EXPECT_EQ((ts.pmt[3] << 8) | ts.pmt[4], 100); // program number
    // Selection information instead of a NIT.
    EXPECT_EQ(ts.nit[0], 0x7F);
    EXPECT_EQ(ts.nitLen, 28);
    EXPECT_EQ(tscheck::crc32(ts.nit, 28), 0u);
    EXPECT_EQ(ts.nit[12], 0xC1); // HD2 peak rate
    EXPECT_EQ(ts.pcrPid, 0x134);

    Bare dvhs(10);
    mux_build_psi_tables(dvhs.m);
    EXPECT_EQ(dvhs.m->ts.pmtPid, 0x6E);
    EXPECT_EQ(dvhs.m->ts.nit[12], 0xC0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dvhs.m->ts.pmt + 14), 4), "MTRM");
}

TEST(TransportTables, TimeAndDate)
{
    uint8_t s[16];
    // 2005-01-01 12:34:56 UTC; MJD 53371 by EN 300 468 Annex C.
    ASSERT_EQ(mux_build_tdt(s, time_t(1104582896)), 12);
    // The Modified Julian Date is the count of days since 1970 plus 40587: 12784 + 40587 = 53371.
    // The time bytes that follow are BCD, so 12 hours is 0x12 and not 0x0C.
    EXPECT_EQ((s[3] << 8) | s[4], 53371);
    EXPECT_EQ(s[5], 0x12);
    EXPECT_EQ(s[6], 0x34);
    EXPECT_EQ(s[7], 0x56);
    EXPECT_EQ(tscheck::crc32(s, 12), 0u);
    // A date in March (no January/February correction): 2024-03-01 00:00:00, MJD 60370.
    mux_build_tdt(s, time_t(1709251200));
    EXPECT_EQ((s[3] << 8) | s[4], 60370);
}

// Eight video and two audio streams are accepted and the third audio stream is refused. The
// refusal has to come from mpegOutMuxAddFile, with code 16 and a message, before muxing starts.
TEST(TransportTables, ProgramMapTooLargeIsRefused)
{
    VM_REQUIRE_FFMPEG();
    const std::string video = muxtest::elementary("m2v_d1");
    const std::string audio = muxtest::elementary("ac3_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 11);
    g_errors.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    const std::string out = vmtest::tempPath("ts_pmt_full.ts");
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    // One file is added eight times; each call counts as a stream of its own.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0) << i;
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    EXPECT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    EXPECT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    EXPECT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 16);
    EXPECT_NE(g_errors.find("program map table"), std::string::npos) << g_errors;
    mpegOutMuxDone(m, 1);
    mpegOutMuxFree(m);
}

} // namespace
