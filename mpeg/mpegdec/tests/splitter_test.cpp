// The splitter over the caller's callbacks: cut points found by time and by byte,
// judged by ffprobe on the pieces cut there.
#include "growing_fixture.h"
#include "filecb.h"
#include "mpegdec.h"
#include "packwalk.h"

#include "ffjudge.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int64_t kPeriod = 1080000; // 25 Hz in 27 MHz ticks

using rdtest::Handle;
using rdtest::initSplit;
using rdtest::readCb;
using rdtest::seekCb;

std::string program()
{
    const std::string path = vmtest::tempPath("split.mpg");
    if (access(path.c_str(), R_OK) == 0) return path;
    auto res = vmtest::run({"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y",
                            // One graph for both streams and one encoding thread: the fixture is the
                            // same on every machine (ffmpeg cuts a picture into as many slices as CPUs).
                            "-f", "lavfi", "-i",
                            "testsrc=size=352x288:rate=25:duration=4[out0];"
                            "sine=frequency=440:sample_rate=48000:duration=4[out1]",
                            "-c:v", "mpeg2video", "-threads", "1", "-g", "12", "-bf", "2", "-b:v", "1500k", "-c:a",
                            "mp2", "-b:a", "192k", "-f", "vob", path},
                           true);
    return res.status == 0 ? path : "";
}

// The first video frame ffprobe decodes from a file: its type and time in seconds.
bool firstFrame(const std::string& path, std::string& type, double& pts)
{
    auto r = vmtest::run({"timeout", "60", "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=pict_type,pts_time", "-of", "csv=p=0", path});
    if (r.status != 0) return false;
    const size_t comma = r.output.find(',');
    if (comma == std::string::npos) return false;
    // Field order follows ffprobe's own: pts_time then pict_type.
    const std::string time = r.output.substr(0, comma);
    pts = time == "N/A" ? NAN : std::atof(time.c_str());
    type = r.output.substr(comma + 1, 1);
    return true;
}

TEST(MpegDecSplitter, FixedAnswersAndRefusedOpens)
{
    EXPECT_EQ(mpegSplit(), 0);
    EXPECT_EQ(mpegSplitOpenStream(nullptr), 1);
    EXPECT_EQ(mpegSplitSeekFrame(nullptr), 1);
    EXPECT_EQ(mpegSplitSeekSample(nullptr), 1);
    mpegDecInfo info;
    std::memset(&info, 0, sizeof info);
    mpegDecInfoInit(&info);
    EXPECT_EQ(mpegSplitOpenFile(&info, nullptr), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid seek or read callback");
    info.stream_seek = seekCb;
    info.stream_read = readCb;
    EXPECT_EQ(mpegSplitOpenFile(&info, nullptr), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid file length");
    EXPECT_EQ(info.priv, nullptr) << "nothing allocated";
    int64_t t;
    EXPECT_EQ(mpegSplitSeekByte(&info, 0, &t, nullptr, 0), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "An MPEG file is not open");
    EXPECT_EQ(mpegSplitSeekByte(&info, -1, &t, nullptr, 0), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid parameter");
    EXPECT_EQ(mpegSplitOpenFileTSFile(&info, nullptr, "", "", 1), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid parameters");
}

TEST(MpegDecSplitter, TimeSeeksGiveCutsThatStartWithTheirIPicture)
{
    VM_REQUIRE_FFMPEG();
    const std::string path = program();
    ASSERT_FALSE(path.empty());
    Handle h(path);
    mpegDecInfo info;
    initSplit(info, path);
    ASSERT_EQ(mpegSplitOpenFile(&info, &h), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.frame_count, 100);
    ASSERT_TRUE(info.audio_present);
    std::string type0;
    double start = 0;
    ASSERT_TRUE(firstFrame(path, type0, start));
    const std::vector<uint8_t> bytes = vmtest::readFile(path);
    struct Case {
        int64_t time;
        int64_t frame;
    };
    // Half a picture and more rounds up.
    for (const Case& c : {Case{0, 0}, Case{kPeriod * 3 / 2, 2}, Case{kPeriod * 37 + kPeriod / 3, 37},
                          Case{kPeriod * 70, 70}, Case{kPeriod * 99, 99}}) {
        SCOPED_TRACE(c.frame);
        int64_t t1 = -1, t2 = -1;
        uint64_t p1 = 0, p2 = 0;
        ASSERT_EQ(mpegSplitSeekTime(&info, c.time, &t1, &p1, &t2, &p2, nullptr, 0), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(t1, c.frame * kPeriod);
        EXPECT_LE(t2, t1 + 2 * kPeriod) << "the I picture opens the group of the frame";
        EXPECT_GT(t2, t1 - 14 * kPeriod);
        EXPECT_LE(p2, p1);
        // The piece from the I picture's position starts, in ffprobe, with that I picture.
        const std::string cut = vmtest::tempPath("split_cut.mpg");
        ASSERT_TRUE(vmtest::writeFile(cut, bytes.data() + p2, bytes.size() - p2));
        std::string type;
        double pts = 0;
        ASSERT_TRUE(firstFrame(cut, type, pts)) << "cut at " << p2;
        EXPECT_EQ(type, "I");
        // The I picture carries a timestamp when it begins its packet.
        if (!std::isnan(pts)) EXPECT_NEAR((pts - start) * 27000000.0, double(t2), 300.0);
        // The byte seek at the cut finds the first picture that starts in the cut's pack: the I
        // picture, or the B pictures coded just before it (up to five pictures earlier with two B
        // pictures between anchors), whose start can share the pack.
        int64_t bt = -1;
        ASSERT_EQ(mpegSplitSeekByte(&info, int64_t(p2), &bt, nullptr, 0), 0);
        EXPECT_LE(bt, t2 + 3 * kPeriod);
        EXPECT_GE(bt, t2 - 5 * kPeriod);
    }
    // Audio by mode: the frame time at or after the time; the byte form the first frame after a byte.
    int64_t t1, t2;
    uint64_t p1, p2;
    ASSERT_EQ(mpegSplitSeekTime(&info, 27000000, &t1, &p1, &t2, &p2, nullptr, 1), 0);
    EXPECT_NEAR(double(t1), 27000000.0, 562.5);
    EXPECT_EQ(p1, p2);
    int64_t at = -1;
    ASSERT_EQ(mpegSplitSeekByte(&info, int64_t(p1), &at, nullptr, 1), 0);
    // The first frame that begins in that packet: a packet carries a few frames.
    EXPECT_LE(at, 27000000);
    EXPECT_GE(at, 27000000 - 5 * 648000);
    EXPECT_EQ(mpegSplitSeekByte(&info, int64_t(bytes.size()) + 1, &at, nullptr, 0), 1);
    EXPECT_EQ(mpegSplitSeekTime(&info, kPeriod * 200, &t1, &p1, &t2, &p2, nullptr, 0), 1);
    mpegSplitClose(&info);
}

TEST(MpegDecSplitter, HandlesAtEachSeek)
{
    VM_REQUIRE_FFMPEG();
    const std::string path = program();
    ASSERT_FALSE(path.empty());
    Handle a(path), b(path);
    mpegDecInfo info;
    initSplit(info, path);
    ASSERT_EQ(mpegSplitOpenFile(&info, &a), 0);
    EXPECT_EQ(mpegSplitOpenFile(&info, &a), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "An MPEG file is already open");
    const int before = a.reads;
    int64_t t;
    ASSERT_EQ(mpegSplitSeekByte(&info, 100000, &t, nullptr, 0), 0);
    int64_t t1, t2;
    uint64_t p1, p2;
    ASSERT_EQ(mpegSplitSeekTime(&info, kPeriod * 10, &t1, &p1, &t2, &p2, &b, 0), 0);
    EXPECT_EQ(t1, 10 * kPeriod);
    EXPECT_EQ(info.file_cb_user, &b) << "a new handle is used from that seek on";
    ASSERT_EQ(mpegSplitSeekByte(&info, 0, &t, nullptr, 0), 0);
    EXPECT_EQ(info.file_cb_user, &b) << "handle 0 keeps the last one";
    EXPECT_GE(a.reads, before);
    mpegSplitClose(&info);
}

// The growing form over a finished transport stream's index files.
TEST(MpegDecSplitter, GrowingFormTruncatesToWholePictures)
{
    VM_REQUIRE_FFMPEG();
    const growtest::Finished& done = growtest::finished();
    ASSERT_FALSE(done.frames.empty());
    Handle h(done.ts);
    mpegDecInfo info;
    initSplit(info, done.ts);
    ASSERT_EQ(mpegSplitOpenFileTSFile(&info, &h, done.adx.c_str(), done.vdx.c_str(), 1), 0);
    int64_t t1, t2;
    uint64_t p1, p2;
    EXPECT_EQ(mpegSplitSeekTimeTS(&info, 0, &t1, &p1, &t2, &p2, nullptr, 0), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Video index data not yet initialized");
    ASSERT_EQ(mpegSplitInitTS(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.frame_count, int(done.frames.size()));
    // 1.5 pictures: the growing form takes the picture under way (1), the plain form rounds (2).
    ASSERT_EQ(mpegSplitSeekTimeTS(&info, kPeriod * 3 / 2, &t1, &p1, &t2, &p2, nullptr, 0), 0);
    EXPECT_EQ(t1, kPeriod);
    EXPECT_EQ(t2, 0);
    ASSERT_EQ(mpegSplitSeekTimeTS(&info, kPeriod * 30, &t1, &p1, &t2, &p2, nullptr, 0), 0);
    EXPECT_EQ(t1, 30 * kPeriod);
    EXPECT_EQ(t2, 24 * kPeriod) << "groups of 12";
    int64_t bt = -1;
    ASSERT_EQ(mpegSplitSeekByteTS(&info, int64_t(p2), &bt, nullptr, 0), 0);
    EXPECT_EQ(bt, t2);
    EXPECT_EQ(mpegSplitSeekTimeTS(&info, kPeriod * 1000, &t1, &p1, &t2, &p2, nullptr, 0), 2);
    ASSERT_EQ(mpegSplitSeekTimeTS(&info, 27000000, &t1, &p1, &t2, &p2, nullptr, 1), 0);
    EXPECT_NEAR(double(t1), 27000000.0, 562.5);
    EXPECT_EQ(mpegSplitSeekTimeTS(&info, 27000000LL * 100, &t1, &p1, &t2, &p2, nullptr, 1), 2);
    mpegSplitClose(&info);
}

// An LPCM program opened by the splitter keeps the sync header for copies: the 20-byte
// PCM format description and the first packet's header bytes.
TEST(MpegDecSplitter, LpcmKeepsItsFormatAndPacketHeader)
{
    VM_REQUIRE_FFMPEG();
    const std::string wav = growtest::lpcmSource();
    ASSERT_FALSE(wav.empty());
    const std::string vob = vmtest::tempPath("split_lpcm.vob");
    {
        growtest::DirectWriter main(vob);
        ASSERT_TRUE(growtest::multiplex(&main.bs, nullptr, nullptr, true, 4, wav));
    }
    int rate = 0, channels = 0;
    for (const auto& st : vmtest::probe(vob).streams)
        if (st.codecType() == "audio") {
            rate = int(st.getInt("sample_rate"));
            channels = int(st.getInt("channels"));
        }
    ASSERT_GT(rate, 0);
    const std::vector<uint8_t> packet = rdtest::firstLpcmPacket(vmtest::readFile(vob));
    ASSERT_EQ(packet.size(), 6u);

    // The splitter's open and the description-only open keep the same description.
    for (const bool described : {false, true}) {
        SCOPED_TRACE(described);
        Handle h(vob);
        mpegDecInfo info;
        if (described) {
            std::memset(&info, 0, sizeof info);
            mpegDecInfoInit(&info);
            info.file_name = vob.c_str();
            ASSERT_EQ(mpegDecGetInfo(&info), 0) << mpegDecGetLastErrString();
            EXPECT_EQ(info.audio_present, 1);
            EXPECT_EQ(info.sample_rate, rate);
            EXPECT_EQ(info.channels, channels);
        } else {
            initSplit(info, vob);
            ASSERT_EQ(mpegSplitOpenFile(&info, &h), 0) << mpegDecGetLastErrString();
        }
        ASSERT_EQ(info.audio_type, 4);
        ASSERT_EQ(info.audio_header_len, 20);
        auto u16 = [&](int at) { return info.audio_header[at] | (info.audio_header[at + 1] << 8); };
        auto u32 = [&](int at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
        EXPECT_EQ(u16(0), 1);
        EXPECT_EQ(u16(2), channels);
        EXPECT_EQ(u32(4), uint32_t(rate));
        EXPECT_EQ(u32(8), uint32_t(rate * channels * 2));
        EXPECT_EQ(u16(12), channels * 2);
        EXPECT_EQ(u16(14), 16);
        EXPECT_EQ(u16(16), 0);
        ASSERT_EQ(info.audio_extra_len, 6);
        EXPECT_EQ(std::vector<uint8_t>(info.audio_extra, info.audio_extra + 4),
                  std::vector<uint8_t>(packet.begin(), packet.begin() + 4));
        EXPECT_EQ(info.audio_extra2[0], packet[4]);
        EXPECT_EQ(info.audio_extra2[1], packet[5]);
        if (!described) mpegSplitClose(&info);
    }
}

// The growing form over a DVD program with AC3: the stream is described from the kept
// first bytes of its first frame in the audio index header, which are the source's own.
TEST(MpegDecSplitter, GrowingFormDescribesAc3FromItsIndexHeader)
{
    VM_REQUIRE_FFMPEG();
    const std::string ac3 = growtest::ac3Source();
    ASSERT_FALSE(ac3.empty());
    const std::vector<uint8_t> source = vmtest::readFile(ac3);
    ASSERT_GE(source.size(), 84u);
    const vmtest::Probe pr = vmtest::probe(ac3);
    ASSERT_TRUE(pr.ok);
    ASSERT_FALSE(pr.streams.empty());
    const std::string vob = vmtest::tempPath("split_growing_ac3.vob");
    growtest::IndexPipe vpipe, apipe;
    {
        growtest::DirectWriter main(vob);
        ASSERT_TRUE(growtest::multiplex(&main.bs, &apipe.bs, &vpipe.bs, true, 4, ac3));
    }
    // The index streams' bytes as index files.
    const std::string adx = vmtest::tempPath("split_growing_ac3.adx"), vdx = vmtest::tempPath("split_growing_ac3.vdx");
    ASSERT_TRUE(vmtest::writeFile(adx, apipe.data.data(), apipe.data.size()));
    ASSERT_TRUE(vmtest::writeFile(vdx, vpipe.data.data(), vpipe.data.size()));
    Handle h(vob);
    mpegDecInfo info;
    initSplit(info, vob);
    ASSERT_EQ(mpegSplitOpenFileTSFile(&info, &h, adx.c_str(), vdx.c_str(), 1), 0) << mpegDecGetLastErrString();
    const int rc = mpegSplitInitTS(&info);
    if (rc) mpegSplitClose(&info);
    ASSERT_EQ(rc, 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.audio_type, 5);
    EXPECT_EQ(info.audio_header_len, 84);
    EXPECT_EQ(std::memcmp(info.audio_header, source.data(), 84), 0);
    EXPECT_EQ(info.sample_rate, pr.streams[0].getInt("sample_rate"));
    EXPECT_EQ(info.channels, pr.streams[0].getInt("channels"));
    EXPECT_EQ(info.audio_bit_rate * 1000, pr.streams[0].getInt("bit_rate"));
    EXPECT_EQ(info.ac3_acmod, 2); // stereo, which carries the surround mode
    EXPECT_EQ(info.ac3_fscod, 0);
    EXPECT_EQ(info.ac3_bsid, source[5] >> 3);
    EXPECT_EQ(info.ac3_dsurmod, (source[6] >> 3) & 3);
    EXPECT_EQ(info.audio_extra_len, 4);
    EXPECT_EQ(info.audio_extra[0], 0x80);
    mpegSplitClose(&info);
}

} // namespace
