// HDV HD2: the hold step of the video notices, the AUX-V and AUX-A packets
// byte by byte, and an encoder-fed HD2 stream judged by the transport stream
// checker and ffmpeg.
#include "audenc.h"
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer_internal.h"
#include "ts_checker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Collects what the multiplexer reports through the logged callback. The tests that judge it clear
// it before they create their multiplexer, since it outlives each test.
std::string g_log;

// A message longer than the buffer is cut at 511 characters. The newline is added even to an empty
// message, so any report at all makes g_log non-empty.
int logged(const char* format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    g_log += std::string(line) + "\n";
    return 0;
}

// Answers the multiplexer's lookup by name. The function travels as a plain pointer, so its
// signature must stay the printf-like one of logged.
void* resources(const char* name)
{
    if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&logged);
    return nullptr;
}

// A transport multiplexer over a null output; the last packet stays in m->pack.
struct Bare {
    mpegMuxer* m = nullptr;
    explicit Bare(int format = 19)
    {
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, format);
        m = mpegOutMuxNew(resources, &set);
        mpegOutMuxInitStream(m, nullptr, mux_open_null_bufstream(65536, nullptr));
        // Comes to 2030.4, the 27 MHz ticks that 188 bytes take at 2500000 bytes per second.
        m->packDuration = 27000000.0 * 188 / 2500000;
    }
    ~Bare()
    {
        // The pointer is read out of m first, because the stream is closed only after
        // mpegOutMuxDone has finished with it.
        bufstream* out = m->out;
        mpegOutMuxDone(m, 1);
        mux_close_bufstream(&out, 1);
        mpegOutMuxFree(m);
    }
    // The payload lies at the end of the 188-byte packet, so its start is counted back from there:
    // body(65) is pack + 123, whatever fills the space before it.
    const uint8_t* body(int payload) const { return m->pack + 188 - payload; }
};

TEST(Hd2Auxiliary, AuxVPacketBytes)
{
    struct Case {
        int frameRateCode;
        int64_t period;
        int frames; // since the video's start
        // Frames, seconds, minutes, hours, as decimal digits below the flag bits: 0xB0 holds 30
        // seconds. The 2700 frames are counted at 30 per second with no number skipped, which
        // gives frame 0 of 1:30.
        uint8_t timeCode[4];
    } cases[] = {
        {4, 900900, 2700, {0x80, 0xB0, 0x81, 0xC0}},                              // 1 min 30 s at 29.97
        {3, 1080000, ((1 * 60 + 2) * 60 + 3) * 25 + 4, {0xC4, 0x83, 0x82, 0xC1}}, // 1:02:03 frame 4 at 25
    };
    for (const Case& c : cases) {
        Bare b;
        muxStream v;
        v.frameRateCode = c.frameRateCode;
        v.framePeriod = c.period;
        v.startTime = 0;
        const int64_t time = int64_t(c.frames) * c.period;
        // The 27 MHz time is split into a low and a high word. The second case needs both: 93079
        // frames of 1080000 ticks are 100525320000, which is 23 in the high word and 1741072192 in
        // the low one.
        int32_t r[8] = {int32_t(uint32_t(uint64_t(time))), int32_t(uint64_t(time) >> 32), 0x1234, 1000, 1, 3, 1, 7};
        ASSERT_EQ(mux_write_hd2_aux_v(b.m, &v, r), 0);
        const uint8_t* p = b.m->pack;
        EXPECT_EQ(p[0], 0x47);
        EXPECT_EQ(((p[1] & 0x1F) << 8) | p[2], 0x811);
        EXPECT_EQ(p[1] & 0x40, 0x40); // payload unit start
        // 65 bytes are the 6 of start code and length plus the 0x3B = 59 that the length
        // announces; x below starts after those 6.
        const uint8_t* q = b.body(65);
        const uint8_t head[8] = {0, 0, 1, 0xBF, 0x00, 0x3B, 0x44, 0x39};
        EXPECT_EQ(std::memcmp(q, head, 8), 0);
        const uint8_t* x = q + 6;
        const uint64_t pts = uint64_t(time) / 300;
        // The count runs at ten units per frame at 29.97 and twelve at 25. The 25 Hz case has a
        // pts of 335084400, and divided by 300 that is 1116948, or 93079 * 12.
        const int64_t N =
            c.frameRateCode == 3 ? int64_t(std::ceil(double(pts) / 300)) : int64_t(std::ceil(pts / 300.3));
        EXPECT_EQ(x[2] | x[3] << 8 | x[4] << 16, N);
        EXPECT_EQ(x[5], 3);    // F
        EXPECT_EQ(x[6], 0x01); // mode 1
        EXPECT_EQ(x[7], 0x12);
        EXPECT_EQ(x[8], 0x34);
        // The 1000 of r[3] counts with 4 more: 1004 * 0.0288 is 28.9, rounded up to 29.
        EXPECT_EQ(x[9], uint8_t(std::ceil(1004 * 0.0288)));
        // The 33-bit time is stored low byte first, with bit 32 in the lowest bit of x[14], unlike
        // the split timestamp of a PES header.
        EXPECT_EQ(uint64_t(x[10]) | uint64_t(x[11]) << 8 | uint64_t(x[12]) << 16 | uint64_t(x[13]) << 24 |
                      uint64_t(x[14] & 1) << 32,
                  pts);
        EXPECT_EQ(x[15], 0x40 + c.frameRateCode);
        EXPECT_EQ(x[21], 0x30 + c.frameRateCode);
        EXPECT_EQ(x[29], c.frameRateCode == 4 ? 0x7B : 0x63);
        EXPECT_EQ(std::memcmp(x + 31, c.timeCode, 4), 0) << c.frames;
        EXPECT_EQ(x[43], 0x10); // first group
        for (int i = 44; i < 59; ++i) EXPECT_EQ(x[i], 0xFF) << i;
    }
}

TEST(Hd2Auxiliary, AuxAPacketsCoverTheVideoFrames)
{
    Bare b;
    muxStream v, a;
    v.frameRateCode = 3;
    v.framePeriod = 1080000;
    v.startTime = 27000000.0; // 1 s
    a.unitDuration = 648000;  // 1152 samples at 48 kHz
    a.startOffset = 30000000;
    // Groups of 3, 3 and 2 pictures: 5, 5 and 4 audio frames (the remainder carries).
    const int expectFrames[3] = {5, 5, 4};
    // Three pictures last 3240000 ticks, exactly five audio frames of 648000. Two last 2160000,
    // which is three and a third frames, so a fourth is taken and the audio ends 432000 ticks
    // ahead; hd2Remainder must hold that surplus at the end.
    const int groups[3] = {3, 3, 2};
    int64_t video = 0;
    for (int g = 0; g < 3; ++g) {
        a.hd2Record[0] = groups[g];
        a.hd2Record[1] = g + 1;
        // Must be read before the write call, which moves hd2AuxTime past the frames it has just
        // covered. The three values are 30000000, 33240000 and 36480000.
        const int64_t T = a.startOffset + a.hd2AuxTime;
        ASSERT_EQ(mux_write_hd2_aux_a(b.m, &a, &v), 0);
        const uint8_t* q = b.body(23);
        EXPECT_EQ(((b.m->pack[1] & 0x1F) << 8) | b.m->pack[2], 0x815);
        const uint8_t head[8] = {0, 0, 1, 0xBF, 0x00, 0x11, 0x40, 0x0F};
        EXPECT_EQ(std::memcmp(q, head, 8), 0);
        // The video start of one second gives 300, and each earlier picture adds 12, so the
        // packets carry 300, 336 and 372.
        EXPECT_EQ(q[8] | q[9] << 8 | q[10] << 16, 300 + 12 * video) << g;
        EXPECT_EQ(q[11], expectFrames[g]) << g;
        EXPECT_EQ(uint32_t(q[12] | q[13] << 8 | q[14] << 16 | uint32_t(q[15]) << 24), uint32_t(T / 300)) << g;
        EXPECT_EQ(q[19], 0xE1);
        // The 0x20 bit is clear in the first packet of the run and set in the later ones.
        EXPECT_EQ(q[22], g == 0 ? 0x00 : 0x20);
        EXPECT_EQ(b.m->pack[3] & 15, g); // its own continuity counter
        video += groups[g];
    }
    EXPECT_EQ(a.hd2FrameTotal, 14);
    EXPECT_EQ(a.hd2VideoFrames, 8);
    EXPECT_EQ(a.hd2AuxTime, 14 * 648000);
    EXPECT_EQ(a.hd2Remainder, 14 * 648000 - 8 * 1080000);
}

// Video notices of an HD2 run: an anchor waits for the B pictures after it and
// leaves with them when the next anchor comes, with one AUX-V record (and one
// AUX-A record for the audio) per group.
TEST(Hd2Auxiliary, HoldStepReleasesWholeGroups)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 19);
    g_log.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    bufstream* out = mux_open_null_bufstream(65536, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, out), 0);
    // The test writes through the writer end of each queue, and the multiplexer is given the
    // reader end.
    muxMemStream* vq = mux_open_memory_bufstream(1 << 20, 4097);
    muxMemStream* aq = mux_open_memory_bufstream(1 << 20, 4097);
    stream_settings vs{};
    vs.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &vs, &vq->reader), 0);
    stream_settings as{};
    as.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &as, &aq->reader), 0);
    muxStream* v = m->video[0];
    const int types[7] = {1, 3, 3, 2, 3, 3, 1};
    std::vector<size_t> queued;
    for (int k = 0; k < 7; ++k) {
        // The fourth value is the vbv_delay. It differs for each picture, so the entries read back
        // below show which picture they came from.
        int32_t pic[4] = {types[k], 0, 0, 100 + k};
        ASSERT_EQ(vq->writer.notice(&vq->writer, 0, 0x100, pic, 16), 0);
        mpegAccessUnitInfo info{};
        info.bytes = 10;
        info.pictureCodingType = uint16_t(types[k]);
        info.dts = uint64_t(k) * 1080000;
        info.pts = info.dts + 1080000;
        ASSERT_EQ(vq->writer.notice(&vq->writer, 0, 0xF0001, &info, 32), 0);
        // An entry takes 60 bytes, so this is the number of pictures released so far, noted after
        // each unit.
        queued.push_back(v->queue->reader.available(&v->queue->reader) / 60);
    }
    // Nothing leaves until the P picture; then I B B; the last I releases P B B.
    EXPECT_EQ(queued, (std::vector<size_t>{0, 0, 0, 3, 3, 3, 6}));
    muxVideoEntry e[6];
    ASSERT_EQ(v->queue->reader.copy(&v->queue->reader, e, sizeof e), sizeof e);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(e[k].held, 3) << k;
        EXPECT_EQ(e[k].type, types[k]) << k;
        EXPECT_EQ(e[k].vbvDelay, 100 + k) << k;
    }
    int32_t r[8];
    ASSERT_EQ(mux_hd2_aux_v_get(m, &v->hd2AuxV, r), 1);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[2], 100);
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(r[5], 3);
    EXPECT_EQ(r[6], 1); // the first group of the run
    EXPECT_EQ(r[7], 1);
    ASSERT_EQ(mux_hd2_aux_v_get(m, &v->hd2AuxV, r), 1);
    // The decoding time of the P picture, the fourth unit in coded order.
    EXPECT_EQ(r[0], 3 * 1080000);
    EXPECT_EQ(r[4], 2);
    EXPECT_EQ(r[6], 0);
    EXPECT_EQ(r[7], 2);
    EXPECT_EQ(mux_hd2_aux_v_get(m, &v->hd2AuxV, r), 0);
    // The audio stream gets its records from the video notices alone; no audio has been written
    // here. Each holds the number of pictures and the group's number, the two values hd2Record has
    // in the test above.
    EXPECT_EQ(mux_hd2_aux_a_count(m, &m->audio[0]->hd2AuxA), 2);
    int32_t aux[2];
    ASSERT_EQ(mux_hd2_aux_a_get(m, &m->audio[0]->hd2AuxA, aux), 1);
    EXPECT_EQ(aux[0], 3);
    EXPECT_EQ(aux[1], 1);
    // A fixed vbv_delay cannot be carried.
    int32_t bad[4] = {2, 0, 0, 0xFFFF};
    EXPECT_EQ(vq->reader.notice(&vq->reader, 0, 0x100, bad, 16), -1);
    EXPECT_NE(g_log.find("Illegal fixed vbv_delay for HDV HD2!"), std::string::npos) << g_log;
    mpegOutMuxDone(m, 1);
    mpegOutMuxFree(m);
    // The test closes the output and frees both queues itself, after the multiplexer that uses
    // them is gone.
    mux_close_bufstream(&out, 1);
    mux_free_memory_bufstream(vq);
    mux_free_memory_bufstream(aq);
}

// An encoder-fed HD2 stream: units of an MPEG-2 file and Layer II frames of
// our audio encoder arrive as notices; one AUX-V and one AUX-A packet per
// released group, each before the video it describes, and the whole stream
// valid and decodable.
TEST(Hd2Auxiliary, EncoderFedStreamCarriesTheAuxiliaryPackets)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<uint8_t> es = vmtest::readFile(muxtest::elementary("m2v_d1"));
    ASSERT_FALSE(es.empty());
    const std::vector<muxtest::VideoUnit> units = muxtest::videoUnits(es);
    ASSERT_GT(units.size(), 50u);
    int anchors = 0;
    // Each anchor opens a group, so this is also the number of groups to expect.
    for (const muxtest::VideoUnit& u : units) anchors += u.type != 3 ? 1 : 0;

    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 19);
    g_log.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    const std::string out = vmtest::tempPath("hd2_fed.m2t");
    bufstream* file = mux_open_file_writer(out.c_str(), 32768, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, file), 0);
    muxMemStream* vq = mux_open_memory_bufstream(64 << 20, 4097);
    muxMemStream* aq = mux_open_memory_bufstream(8 << 20, 4097);
    stream_settings vs{};
    vs.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &vs, &vq->reader), 0);
    stream_settings as{};
    as.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &as, &aq->reader), 0);
    const int64_t P = 1080000;
    int gop = 0;
    for (size_t k = 0; k < units.size(); ++k) {
        const size_t end = units[k].end;
        // The bytes of a unit go in ahead of the notices that describe them.
        vq->writer.copy(&vq->writer, const_cast<uint8_t*>(es.data() + units[k].start), uint32_t(end - units[k].start));
        // Temporal references restart at a group header, so gop counts the pictures since the last
        // one.
        if (units[k].gop) {
            vq->writer.notice(&vq->writer, 0, 0x1B8, nullptr, 0);
            gop = 0;
        }
        int32_t pic[4] = {units[k].type, units[k].tr, 0, 9000};
        ASSERT_EQ(vq->writer.notice(&vq->writer, 0, 0x100, pic, 16), 0);
        mpegAccessUnitInfo info{};
        info.bytes = uint32_t(end - units[k].start);
        info.pictureCodingType = uint16_t(units[k].type);
        info.dts = uint64_t(int64_t(k) * P);
        // k - gop is the index of the group's first picture, and the temporal reference added to
        // it gives the display position. The extra period keeps B pictures from being shown before
        // they are decoded: with k = 2, gop = 2 and reference 1, pts and dts are both 2 * P.
        info.pts = uint64_t((int64_t(units[k].tr - gop) + int64_t(k) + 1) * P);
        ASSERT_EQ(vq->writer.notice(&vq->writer, 0, 0xF0001, &info, 32), 0);
        ++gop;
    }
    // Sent once on each queue, after its last data and before mpegOutMuxDone.
    vq->writer.notice(&vq->writer, 0, 0xF0080, nullptr, 0);
    ASSERT_TRUE(muxtest::encodeTone(&aq->writer, 19, 4.0));
    aq->writer.notice(&aq->writer, 0, 0xF0080, nullptr, 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    // The writer must be closed before the file is read back, or buffered packets could be missing
    // from it.
    mux_close_bufstream(&file, 0);
    mux_free_memory_bufstream(vq);
    mux_free_memory_bufstream(aq);
    EXPECT_EQ(g_log, "");

    const std::vector<uint8_t> d = vmtest::readFile(out);
    tscheck::Report r = tscheck::check(d);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    ASSERT_TRUE(r.streams.count(0x811) && r.streams.count(0x815)) << r.summary();
    // Every group but the last (released at the end without a record) has its packets.
    EXPECT_EQ(r.streams[0x811].packets, anchors - 1);
    EXPECT_EQ(r.streams[0x815].packets, anchors - 1);
    EXPECT_EQ(r.streams[0x810].pesStarts, int64_t(units.size()));
    // Each AUX-V packet comes before the first video packet of its group.
    std::vector<size_t> auxv, iStarts;
    for (size_t i = 0; i + 188 <= d.size(); i += 188) {
        const int pid = ((d[i + 1] & 0x1F) << 8) | d[i + 2];
        if (pid == 0x811) auxv.push_back(i / 188);
        if (pid == 0x810 && (d[i + 1] & 0x40)) iStarts.push_back(i / 188);
    }
    ASSERT_EQ(auxv.size(), size_t(anchors - 1));
    std::vector<size_t> anchorAt;
    for (size_t k = 0; k < units.size(); ++k)
        if (units[k].type != 3) anchorAt.push_back(k);
    for (size_t g = 0; g + 1 < anchorAt.size() && g < auxv.size(); ++g)
        EXPECT_LT(auxv[g], iStarts[anchorAt[g]]) << "group " << g;
    // Each AUX-A packet names the time of an audio frame, before that frame's packet.
    std::map<uint32_t, size_t> audioAt; // 90 kHz PTS (low 32 bits) -> packet
    std::vector<std::pair<uint32_t, size_t>> auxa;
    for (size_t i = 0; i + 188 <= d.size(); i += 188) {
        const uint8_t* pk = &d[i];
        const int pid = ((pk[1] & 0x1F) << 8) | pk[2];
        if (!(pk[1] & 0x40) || (pid != 0x814 && pid != 0x815)) continue;
        // The payload starts after the 4 header bytes or, when the 0x20 bit announces an
        // adaptation field, after its length byte and as many bytes as that gives.
        const uint8_t* q = pk + ((pk[3] & 0x20) ? 5 + pk[4] : 4);
        if (pid == 0x815) {
            auxa.push_back({uint32_t(q[12] | q[13] << 8 | q[14] << 16 | uint32_t(q[15]) << 24), i / 188});
        } else if (q[7] & 0x80) {
            // Joins the 3, 15 and 15 bits of the PES timestamp and drops the marker bits between
            // them. Only the low 32 bits are kept as the key, because the AUX-A packet is read as
            // 32 bits.
            const uint64_t pts = (uint64_t(q[9] & 0x0E) << 29) | (uint64_t(q[10]) << 22) |
                                 (uint64_t(q[11] & 0xFE) << 14) | (uint64_t(q[12]) << 7) | (q[13] >> 1);
            audioAt.emplace(uint32_t(pts), i / 188);
        }
    }
    ASSERT_EQ(auxa.size(), size_t(anchors - 1));
    for (const auto& [pts, at] : auxa) {
        // The match has to be exact to the tick. A time without an audio frame is reported, and
        // the loop goes on to the next one without touching the end iterator.
        const auto it = audioAt.find(pts);
        if (it == audioAt.end()) {
            ADD_FAILURE() << "no audio frame at " << pts;
            continue;
        }
        EXPECT_LT(at, it->second) << pts;
    }
    vmtest::Probe p = vmtest::probe(out, true);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    // Every unit must decode to a frame, including the last group, which has no auxiliary packets.
    for (const vmtest::ProbeStream& s : p.streams)
        if (s.codecType() == "video") EXPECT_EQ(s.getInt("nb_read_frames"), int64_t(units.size()));
}

} // namespace
