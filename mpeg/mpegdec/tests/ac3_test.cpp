// AC3 streams: the syncinfo and bit-stream information of the first frame, judged by a
// reader written from ATSC A/52 (section 5.3) over ffmpeg's own bytes of that frame and by
// ffprobe's stream description; the description-only open, which reports the stream but
// no delivery; the splitter's audio cut points on AC3 frames of 1536 samples.
#include "filecb.h"
#include "mpegdec.h"
#include "packwalk.h"

#include "ffjudge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// The syncinfo after the sync word and the bit-stream information, in A/52 order: op(name,
// bits) reads or writes one field and returns its value; absent fields are not visited.
template <class Op>
void walkA52(Op&& op)
{
    op("crc1", 16);
    op("fscod", 2);
    op("frmsizecod", 6);
    op("bsid", 5);
    op("bsmod", 3);
    const int acmod = op("acmod", 3);
    if ((acmod & 1) && acmod != 1) op("cmixlev", 2);
    if (acmod & 4) op("surmixlev", 2);
    if (acmod == 2) op("dsurmod", 2);
    op("lfeon", 1);
    for (const std::string n : {"", "2"}) {
        if (n == "2" && acmod != 0) break;
        op("dialnorm" + n, 5);
        if (op(n.empty() ? "compre" : "compr2e", 1)) op("compr" + n, 8);
        if (op(n.empty() ? "langcode" : "langcod2e", 1)) op("langcod" + n, 8);
        if (op(n.empty() ? "audprodie" : "audprodi2e", 1)) {
            op("mixlevel" + n, 5);
            op("roomtyp" + n, 2);
        }
    }
    op("copyrightb", 1);
    op("origbs", 1);
    if (op("timecod1e", 1)) op("timecod1", 14);
    if (op("timecod2e", 1)) op("timecod2", 14);
    if (op("addbsie", 1)) {
        const int n = op("addbsil", 6);
        for (int i = 0; i <= n; ++i) op("addbsi" + std::to_string(i), 8);
    }
}

using Fields = std::map<std::string, int>;

Fields readA52(const uint8_t* frame, size_t size)
{
    Fields f;
    size_t at = 16; // after the sync word
    walkA52([&](const std::string& name, int bits) {
        int v = 0;
        for (int i = 0; i < bits; ++i, ++at)
            v = (v << 1) | (at < size * 8 ? (frame[at >> 3] >> (7 - (at & 7))) & 1 : 0);
        return f[name] = v;
    });
    return f;
}

// One frame of `bytes` bytes: the sync word, the given fields (0 where not given), zeros.
std::vector<uint8_t> writeA52(const Fields& values, size_t bytes)
{
    std::vector<uint8_t> frame(bytes, 0);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    size_t at = 16;
    walkA52([&](const std::string& name, int bits) {
        const auto it = values.find(name);
        const int v = it == values.end() ? 0 : it->second;
        for (int i = bits - 1; i >= 0; --i, ++at)
            if ((v >> i) & 1) frame[at >> 3] |= static_cast<uint8_t>(0x80 >> (at & 7));
        return v;
    });
    return frame;
}

// The record's fields under their A/52 names; absent ones read 0.
Fields recordFields(const mpegDecInfo& i)
{
    Fields f = {{"crc1", i.ac3_crc1},           {"fscod", i.ac3_fscod},         {"frmsizecod", i.ac3_frmsizecod},
                {"bsid", i.ac3_bsid},           {"bsmod", i.ac3_bsmod},         {"acmod", i.ac3_acmod},
                {"cmixlev", i.ac3_cmixlev},     {"surmixlev", i.ac3_surmixlev}, {"dsurmod", i.ac3_dsurmod},
                {"lfeon", i.ac3_lfeon},         {"dialnorm", i.ac3_dialnorm},   {"compre", i.ac3_compre},
                {"compr", i.ac3_compr},         {"langcode", i.ac3_langcode},   {"langcod", i.ac3_langcod},
                {"audprodie", i.ac3_audprodie}, {"mixlevel", i.ac3_mixlevel},   {"roomtyp", i.ac3_roomtyp},
                {"dialnorm2", i.ac3_dialnorm2}, {"compr2e", i.ac3_compr2e},     {"compr2", i.ac3_compr2},
                {"langcod2e", i.ac3_langcod2e}, {"langcod2", i.ac3_langcod2},   {"audprodi2e", i.ac3_audprodi2e},
                {"mixlevel2", i.ac3_mixlevel2}, {"roomtyp2", i.ac3_roomtyp2},   {"copyrightb", i.ac3_copyrightb},
                {"origbs", i.ac3_origbs},       {"timecod1e", i.ac3_timecod1e}, {"timecod1", i.ac3_timecod1},
                {"timecod2e", i.ac3_timecod2e}, {"timecod2", i.ac3_timecod2},   {"addbsie", i.ac3_addbsie},
                {"addbsil", i.ac3_addbsil}};
    for (int k = 0; k < 64; ++k) f["addbsi" + std::to_string(k)] = i.ac3_addbsi[k];
    return f;
}

// Every record field equals the frame's value, or 0 where the frame does not carry it.
void expectFields(const mpegDecInfo& info, const Fields& frame)
{
    for (const auto& [name, value] : recordFields(info)) {
        const auto it = frame.find(name);
        EXPECT_EQ(value, it == frame.end() ? 0 : it->second) << name;
    }
}

std::string make(const std::string& name, const std::vector<std::string>& args)
{
    const std::string path = vmtest::tempPath(name);
    std::vector<std::string> argv = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    return vmtest::run(argv, true).status == 0 ? path : "";
}

// ffmpeg's AC3 bytes of a file's first audio stream, as an elementary stream.
std::vector<uint8_t> ac3Bytes(const std::string& path)
{
    const std::string es = make("copy.ac3", {"-i", path, "-map", "0:a:0", "-c", "copy", "-f", "ac3"});
    return es.empty() ? std::vector<uint8_t>{} : vmtest::readFile(es);
}

// ffprobe's layout names of the A/52 channel modes made here, with the LFE channel.
std::string layoutName(int acmod, int lfeon)
{
    static const std::map<std::pair<int, int>, std::string> kNames = {
        {{1, 0}, "mono"}, {{2, 0}, "stereo"}, {{3, 0}, "3.0"}, {{7, 1}, "5.1(side)"}};
    const auto it = kNames.find({acmod, lfeon});
    return it == kNames.end() ? "?" : it->second;
}

const std::string kTone = "sine=frequency=440:sample_rate=";

struct EncodedCase {
    const char* name;
    std::vector<std::string> args;
    int acmod;
};

// Channel modes whose optional mixing fields differ (stereo carries the surround mode, 5.1
// both mix levels and the LFE channel, mono none) and the production and copyright fields.
std::vector<EncodedCase> encodedCases()
{
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        {"stereo.ac3",
         {"-f", "lavfi", "-i", kTone + "48000:duration=0.5", "-ac", "2", "-c:a", "ac3", "-b:a", "192k", "-dsur_mode",
          "2", "-dialnorm", "-20", "-copyright", "1", "-f", "ac3"},
         2},
        {"mono44.ac3",
         {"-f", "lavfi", "-i", kTone + "44100:duration=0.5", "-ac", "1", "-c:a", "ac3", "-b:a", "96k", "-mixing_level",
          "90", "-room_type", "1", "-f", "ac3"},
         1},
        {"surround51.ac3",
         {"-f", "lavfi", "-i", kTone + "48000:duration=0.5", "-af", "aformat=channel_layouts=5.1(side)", "-c:a", "ac3",
          "-b:a", "448k", "-center_mixlev", "0.707", "-surround_mixlev", "0.707", "-original", "0", "-f", "ac3"},
         7},
        {"av30.vob",
         with(video, {"-f", "lavfi", "-i", kTone + "48000:duration=1", "-af", "aformat=channel_layouts=3.0", "-c:v",
                      "mpeg2video", "-c:a", "ac3", "-b:a", "256k", "-f", "vob"}),
         3},
    };
}

TEST(MpegDecAc3, GetInfoDescribesTheFirstFrameAndReportsNoDelivery)
{
    VM_REQUIRE_FFMPEG();
    for (const EncodedCase& c : encodedCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = make(std::string("ac3info.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> es = ac3Bytes(path);
        ASSERT_GE(es.size(), 84u);
        const Fields frame = readA52(es.data(), 84);
        ASSERT_EQ(frame.at("acmod"), c.acmod);
        vmtest::Probe pr = vmtest::probe(path);
        ASSERT_TRUE(pr.ok);
        const vmtest::ProbeStream* as = pr.stream("audio");
        ASSERT_NE(as, nullptr);

        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        info.buffer_size = 65536;
        ASSERT_EQ(mpegDecGetInfo(&info), 0) << mpegDecGetLastErrString();
        // AC3 is found and described, but cannot be delivered.
        EXPECT_EQ(info.audio_present, 0);
        EXPECT_EQ(info.audio_type, 5);
        EXPECT_EQ(info.ac3_count, 1);
        EXPECT_EQ(info.sample_rate, as->getInt("sample_rate"));
        EXPECT_EQ(info.channels, as->getInt("channels"));
        EXPECT_EQ(layoutName(info.ac3_acmod, info.ac3_lfeon), as->get("channel_layout"));
        EXPECT_EQ(info.audio_bit_rate * 1000, as->getInt("bit_rate"));
        EXPECT_EQ(info.frame_samples, 1536);
        ASSERT_EQ(info.audio_header_len, 84);
        EXPECT_EQ(std::memcmp(info.audio_header, es.data(), 84), 0);
        expectFields(info, frame);
        if (std::string(c.name).ends_with(".vob")) {
            const auto packet = rdtest::firstAc3Packet(vmtest::readFile(path));
            ASSERT_EQ(packet.size(), 4u);
            ASSERT_EQ(info.audio_extra_len, 4);
            EXPECT_EQ(std::vector<uint8_t>(info.audio_extra, info.audio_extra + 4), packet);
            EXPECT_EQ(info.video_present, 1);
        } else {
            EXPECT_EQ(info.audio_extra_len, 0);
        }
    }
}

// Frames that ffmpeg does not write: the second channel's set of a 1+1 stream, time codes
// and additional information up to its 64 bytes, where the 84 kept bytes end.
TEST(MpegDecAc3, OptionalFieldsOfWrittenFrames)
{
    Fields all = {{"crc1", 0xBEEF},     {"frmsizecod", 16}, {"bsid", 8},          {"bsmod", 5},       {"acmod", 0},
                  {"lfeon", 1},         {"dialnorm", 27},   {"compre", 1},        {"compr", 0xA5},    {"langcode", 1},
                  {"langcod", 9},       {"audprodie", 1},   {"mixlevel", 17},     {"roomtyp", 2},     {"dialnorm2", 3},
                  {"compr2e", 1},       {"compr2", 0x5A},   {"langcod2e", 1},     {"langcod2", 0xC3}, {"audprodi2e", 1},
                  {"mixlevel2", 30},    {"roomtyp2", 1},    {"copyrightb", 1},    {"origbs", 1},      {"timecod1e", 1},
                  {"timecod1", 0x2ABC}, {"timecod2e", 1},   {"timecod2", 0x1357}, {"addbsie", 1},     {"addbsil", 63}};
    for (int i = 0; i < 64; ++i) all["addbsi" + std::to_string(i)] = (i * 37 + 11) & 0xFF;
    struct Case {
        const char* name;
        Fields values;
    } cases[] = {
        {"1+1 with everything", all},
        {"1+1 with nothing optional",
         {{"frmsizecod", 16}, {"bsid", 8}, {"acmod", 0}, {"dialnorm", 31}, {"dialnorm2", 1}}},
        {"2/2 with the second time code",
         {{"frmsizecod", 16},
          {"bsid", 8},
          {"acmod", 6},
          {"surmixlev", 2},
          {"dialnorm", 12},
          {"timecod2e", 1},
          {"timecod2", 0x3FFF},
          {"addbsie", 1},
          {"addbsil", 0},
          {"addbsi0", 0x81}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three frames of 512 bytes (48 kHz, 128 kbit/s).
        std::vector<uint8_t> stream;
        const std::vector<uint8_t> frame = writeA52(c.values, 512);
        ASSERT_EQ(readA52(frame.data(), 84), readA52(frame.data(), frame.size())); // all in the kept bytes
        for (int k = 0; k < 3; ++k) stream.insert(stream.end(), frame.begin(), frame.end());
        const std::string path = vmtest::tempPath("written.ac3");
        ASSERT_TRUE(vmtest::writeFile(path, stream.data(), stream.size()));
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        ASSERT_EQ(mpegDecGetInfo(&info), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(info.audio_type, 5);
        EXPECT_EQ(info.sample_rate, 48000);
        EXPECT_EQ(info.audio_bit_rate, 128);
        EXPECT_EQ(info.audio_header_len, 84);
        expectFields(info, c.values);
    }
}

// With LPCM beside AC3 the LPCM stream is chosen: it can be delivered, AC3 cannot.
TEST(MpegDecAc3, LpcmBesideAc3IsChosen)
{
    VM_REQUIRE_FFMPEG();
    const std::string path =
        make("ac3lpcm.vob", {"-f",     "lavfi",      "-i",     "testsrc=size=176x144:rate=25:duration=1",
                             "-f",     "lavfi",      "-i",     kTone + "48000:duration=1",
                             "-map",   "0:v",        "-map",   "1:a",
                             "-map",   "1:a",        "-ac",    "2",
                             "-c:v",   "mpeg2video", "-c:a:0", "ac3",
                             "-c:a:1", "pcm_s16be",  "-f",     "vob"});
    ASSERT_FALSE(path.empty());
    const auto ref = vmtest::decodeAudio(path, {}, {"-map", "0:a:1"});
    ASSERT_TRUE(ref.has_value());
    ASSERT_GT(ref->size(), 9600u);

    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    ASSERT_EQ(mpegDecGetInfo(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.ac3_count, 1);
    EXPECT_EQ(info.lpcm_count, 1);
    EXPECT_EQ(info.audio_type, 4);
    EXPECT_EQ(info.audio_present, 1);

    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.flags = 4;
    info.fast_index = 0; // every LPCM packet listed
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.audio_type, 4);
    ASSERT_EQ(info.audio_present, 1);
    std::vector<int16_t> got(9600);
    int done = mpegDecSeekSample64(&info, got.data(), 0, 4800);
    while (done > 0 && done < 4800) {
        const int n = mpegDecGetNextSample(&info, got.data() + 2 * done, 4800 - done);
        if (n <= 0) break;
        done += n;
    }
    EXPECT_EQ(done, 4800) << mpegDecGetLastErrString();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref->begin()));
    mpegDecCloseMPEG(&info);
}

using rdtest::Handle;

// ffprobe's AC3 frames of a file: the input position of the packet each begins (none for a
// frame after the first of its packet) and its time in seconds.
struct ProbedFrame {
    int64_t pos;
    double pts;
};

std::vector<ProbedFrame> probeFrames(const std::string& path)
{
    const auto out = vmtest::run({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                  "packet=pos,pts_time", "-of", "csv=p=0", path});
    std::vector<ProbedFrame> frames;
    size_t at = 0;
    while (at < out.output.size()) {
        size_t end = out.output.find('\n', at);
        if (end == std::string::npos) end = out.output.size();
        const std::string line = out.output.substr(at, end - at);
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            // Field order follows ffprobe's own: pts_time then pos (and empty side-data fields).
            const std::string pos = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
            frames.push_back({pos == "N/A" ? -1 : std::stoll(pos), std::stod(line.substr(0, comma))});
        }
        at = end + 1;
    }
    return frames;
}

constexpr int64_t kAc3Frame = 864000; // 1536 samples at 48 kHz in 27 MHz ticks

// The splitter takes the AC3 stream of a program stream, with or without video: its
// frames are indexed, the sync header kept, and mode-1 seeks find AC3 frames.
TEST(MpegDecAc3, SplitterSeeksOnAc3Frames)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<std::string> audio = {"-f", "lavfi", "-i", kTone + "48000:duration=2", "-ac", "2"};
    struct Case {
        const char* name;
        bool video;
        const char* format;
    } cases[] = {{"splitav.vob", true, "vob"}, {"splitaudio.vob", false, "vob"}, {"splitav.ts", true, "mpegts"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (c.video) args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2"};
        args.insert(args.end(), audio.begin(), audio.end());
        if (c.video) args.insert(args.end(), {"-c:v", "mpeg2video", "-g", "12"});
        args.insert(args.end(), {"-c:a", "ac3", "-b:a", "192k", "-f", c.format});
        const std::string path = make(c.name, args);
        ASSERT_FALSE(path.empty());
        const std::vector<ProbedFrame> frames = probeFrames(path);
        ASSERT_GT(frames.size(), 20u);
        ASSERT_GE(frames.front().pos, 0);
        const std::vector<uint8_t> es = ac3Bytes(path);
        ASSERT_GE(es.size(), 84u);

        Handle h(path);
        mpegDecInfo info;
        rdtest::initSplit(info, path);
        ASSERT_EQ(mpegSplitOpenFile(&info, &h), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(info.video_present, c.video ? 1 : 0);
        ASSERT_EQ(info.audio_present, 1);
        EXPECT_EQ(info.audio_type, 5);
        EXPECT_EQ(info.sample_count, frames.size() * 1536);
        ASSERT_EQ(info.audio_header_len, 84);
        EXPECT_EQ(std::memcmp(info.audio_header, es.data(), 84), 0);
        if (info.stream_type == 2) {
            // The substream header of the first packet (transport streams carry none).
            EXPECT_EQ(info.audio_extra_len, 4);
            EXPECT_EQ(std::vector<uint8_t>(info.audio_extra, info.audio_extra + 4),
                      rdtest::firstAc3Packet(vmtest::readFile(path)));
        } else {
            EXPECT_EQ(info.stream_type, 3);
            EXPECT_EQ(info.audio_extra_len, 0);
        }

        // Byte seeks: the first frame that begins at or after the byte, the frame's place
        // being the packet it begins in. A program stream packet begins with its first frame;
        // in a transport stream the frames after a PES packet's first begin in later
        // transport packets.
        const bool ts = info.stream_type == 3;
        std::vector<std::pair<int64_t, size_t>> seeks = {{0, 0}};
        std::vector<size_t> firsts; // frames that begin a packet of ffprobe's
        for (size_t k : {size_t(1), frames.size() / 3, frames.size() / 2})
            for (size_t j = k; j < frames.size(); ++j)
                if (frames[j].pos >= 0) {
                    size_t next = j + 1;
                    while (!ts && next < frames.size() && frames[next].pos < 0) ++next;
                    seeks.push_back({frames[j].pos, j});
                    seeks.push_back({frames[j].pos + 1, next});
                    firsts.push_back(j);
                    break;
                }
        for (const auto& [b, k] : seeks) {
            SCOPED_TRACE(b);
            ASSERT_LT(k, frames.size());
            int64_t time = -1;
            ASSERT_EQ(mpegSplitSeekByte(&info, b, &time, nullptr, 1), 0) << mpegDecGetLastErrString();
            EXPECT_EQ(time, int64_t(k) * kAc3Frame);
            EXPECT_NEAR(double(time), (frames[k].pts - frames.front().pts) * 27e6, 300);
        }
        // Time seeks: the sample at the time, found in the packet its frame begins in (in a
        // program stream also for a frame after the first of its packet).
        std::vector<size_t> timed = {0, firsts.back(), frames.size() - 2};
        if (ts) timed = {0, firsts.front(), firsts.back()};
        for (size_t k : timed) {
            SCOPED_TRACE(k);
            const int64_t want = int64_t(k) * kAc3Frame + 5000;
            int64_t t1 = -1, t2 = -1;
            uint64_t p1 = 0, p2 = 0;
            ASSERT_EQ(mpegSplitSeekTime(&info, want, &t1, &p1, &t2, &p2, nullptr, 1), 0) << mpegDecGetLastErrString();
            const int64_t sample = int64_t(double(want) / 562.5);
            EXPECT_EQ(t1, int64_t(double(sample) * 562.5));
            EXPECT_EQ(t2, t1);
            size_t j = k;
            while (frames[j].pos < 0) --j;
            EXPECT_EQ(p1, uint64_t(frames[j].pos));
            EXPECT_EQ(p2, p1);
        }
        // The audio index file keeps the sync header and the substream header.
        const std::string adx = vmtest::tempPath("split.adx");
        ASSERT_EQ(mpegDecSaveIdx(&info, adx.c_str(), nullptr), 0) << mpegDecGetLastErrString();
        const std::vector<uint8_t> file = vmtest::readFile(adx);
        ASSERT_GE(file.size(), 208u);
        EXPECT_EQ(file[108], 84);
        EXPECT_EQ(std::memcmp(file.data() + 112, es.data(), 84), 0);
        EXPECT_EQ(file[196], info.audio_extra_len);
        EXPECT_EQ(std::memcmp(file.data() + 200, info.audio_extra, 4), 0);
        // Private stream 1, substream 0x80 in a program stream; the PID in a transport stream.
        const auto word = [&](size_t at) {
            return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                   uint32_t(file[at + 3]) << 24;
        };
        EXPECT_EQ(word(12), 0x1BDu);
        EXPECT_EQ(word(16), ts ? 0u : 0x80u);
        const auto pid = vmtest::run(
            {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=id", "-of", "csv=p=0", path});
        ASSERT_EQ(pid.status, 0);
        EXPECT_EQ(word(20), ts ? uint32_t(std::stoul(pid.output, nullptr, 16)) : 0u) << pid.output;
        if (c.video) {
            // Mode 0 still finds pictures (25 Hz).
            int64_t time = -1;
            ASSERT_EQ(mpegSplitSeekByte(&info, 0, &time, nullptr, 0), 0);
            EXPECT_EQ(time % 1080000, 0);
        }
        mpegSplitClose(&info);
    }
}

} // namespace
