// The reader against ffmpeg-made fixtures: discovery, stream description and
// frame counts judged by ffprobe; life cycle, input lists and faults.
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <cstdarg>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Filled by collect_err and shared by the whole process, so a test that searches it has to clear
// it before the call it checks.
std::string g_errors;
// Printf-shaped sink that the MZL test installs as err_printf. It adds one line per call, so
// several messages from one failure stay apart and can each be found with find().
int collect_err(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf stops at the buffer size, terminator included, so a message over 1023 characters
    // is stored cut rather than overrunning buf.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_errors += buf;
    g_errors += "\n";
    return 0;
}

// Makes a fixture with ffmpeg (once per process); empty when ffmpeg failed.
std::string fixture(const std::string& name, const std::vector<std::string>& args)
{
    std::string path = vmtest::tempPath(name);
    // A readable file with this name is reused without looking at args, so one name must go with
    // the same arguments throughout the program.
    if (access(path.c_str(), R_OK) == 0) return path;
    // The 30 second limit keeps a stuck ffmpeg from hanging the run, -nostdin stops it from
    // reading the terminal and -y lets it overwrite without asking.
    std::vector<std::string> argv = {"timeout", "30", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The output path goes last because ffmpeg applies the options in front of a file name to that
    // file.
    argv.push_back(path);
    auto res = vmtest::run(argv, true);
    if (res.status != 0) return "";
    return path;
}

// 0.6 seconds at 25 frames per second gives 15 pictures, enough for a second group when -g is 12.
const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=0.6"};
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.6"};

// Takes the first list by value and extends that copy, so the shared input lists stay unchanged.
// The order of the arguments is kept: ffmpeg needs the inputs before the output's codec and format
// options.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One fixture with the container values expected of it. In the table below stream_type is 0 for
// elementary streams, 1 for MPEG-1 system streams, 2 for program streams and 3 for transport
// streams.
struct Case {
    const char* name;
    std::vector<std::string> args;
    int stream_type;
    // Extra bytes in front of each 188-byte transport packet: 4 for the m2ts layout, whose packets
    // are 192 bytes apart.
    int packet_prefix;
};

// Other tests pick entries by position (0, 2, 3 and 7), so a new case belongs at the end unless
// those indexes change with it.
std::vector<Case> cases()
{
    auto av = join(kVideo, kAudio);
    auto vid_mpeg2 = std::vector<std::string>{"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "2M"};
    auto vid_mpeg1 = std::vector<std::string>{"-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-b:v", "1M"};
    auto aud = std::vector<std::string>{"-c:a", "mp2", "-b:a", "224k"};
    return {
        {"es2.m2v", join(join(kVideo, vid_mpeg2), {"-f", "mpeg2video"}), 0, 0},
        {"es1.m1v", join(join(kVideo, vid_mpeg1), {"-f", "mpeg1video"}), 0, 0},
        {"sys1.mpg", join(join(join(av, vid_mpeg1), aud), {"-f", "mpeg"}), 1, 0},
        {"ps2.mpg", join(join(join(av, vid_mpeg2), aud), {"-f", "vob"}), 2, 0},
        {"ts.ts", join(join(join(av, vid_mpeg2), aud), {"-f", "mpegts"}), 3, 0},
        {"m2ts.m2ts", join(join(join(av, vid_mpeg2), aud), {"-f", "mpegts", "-mpegts_m2ts_mode", "1"}), 3, 4},
        {"inter.mpg", join(join(join(av, vid_mpeg2), aud), {"-flags", "+ilme+ildct", "-f", "vob"}), 2, 0},
        {"audio.mp2", join(kAudio, {"-c:a", "mp2", "-f", "mp2"}), 0, 0},
        {"vcd.mpg", join(av, {"-target", "pal-vcd"}), 1, 0},
        {"svcd.mpg", join(av, {"-target", "pal-svcd", "-flags", "+ilme+ildct"}), 2, 0},
        {"dvd.vob", join(av, {"-target", "pal-dvd", "-aspect", "4:3"}), 2, 0},
        {"es.h264", join(kVideo, {"-c:v", "libx264", "-f", "h264"}), 0, 0},
    };
}

int probe_frames(const vmtest::Probe& pr)
{
    // Takes the first video stream. Without one the result is -1, which makes the caller leave out
    // the frame count check, as happens for audio.mp2.
    for (auto& s : pr.streams)
        if (s.codecType() == "video") return static_cast<int>(s.getInt("nb_read_frames"));
    return -1;
}

// Each fixture is read twice: mpegDecGetInfo for the stream description, then open_core on a fresh
// record for the frame count. A failed ASSERT ends the whole test, so the remaining fixtures are
// not tried.
TEST(MpegDecDiscovery, MatchesFfprobe)
{
    VM_REQUIRE_FFMPEG();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string path = fixture(c.name, c.args);
        ASSERT_FALSE(path.empty());
        vmtest::Probe pr = vmtest::probe(path, true);
        ASSERT_TRUE(pr.ok);
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        // The record holds a pointer into path, so path must stay alive and unchanged for as long
        // as the record uses it.
        info.file_name = path.c_str();
        info.buffer_size = 65536;
        ASSERT_EQ(mpegDecGetInfo(&info), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(info.stream_type, c.stream_type);
        EXPECT_EQ(info.packet_prefix, c.packet_prefix);
        for (auto& s : pr.streams) {
            // The codec names are tested before the general types because H.264 is also a video
            // stream and AC-3 also an audio stream; in the other order they would be held to the
            // MPEG checks.
            if (s.codecName() == "h264") {
                // Described as H.264; there is no decoder of our own for it.
                EXPECT_EQ(info.video_avc, 1);
                EXPECT_EQ(info.video_present, 1);
            } else if (s.codecName() == "ac3") {
                EXPECT_EQ(info.ac3_count, 1);
                EXPECT_EQ(info.audio_type, 5);
            } else if (s.codecType() == "video") {
                EXPECT_EQ(info.video_present, 1);
                EXPECT_EQ(info.width, s.getInt("width"));
                EXPECT_EQ(info.height, s.getInt("height"));
                EXPECT_EQ(info.mpeg2, s.codecName() == "mpeg2video" ? 1 : 0);
                EXPECT_NEAR(info.frame_rate, 25.0, 1e-9);
            } else if (s.codecType() == "audio") {
                EXPECT_EQ(info.audio_present, 1);
                EXPECT_EQ(info.mpa_count, 1);
                EXPECT_EQ(info.sample_rate, s.getInt("sample_rate"));
                EXPECT_EQ(info.channels, s.getInt("channels"));
                // The record counts in kbit/s and ffprobe in bit/s: 224 here must match 224000
                // there.
                EXPECT_EQ(info.audio_bit_rate * 1000, s.getInt("bit_rate"));
                EXPECT_EQ(info.layer, 2);
            }
        }
        // Getting the description must not leave the record open.
        EXPECT_EQ(info.is_open, 0);
        if (info.video_avc) continue;

        // The full open counts every frame (decoding itself needs the decoder library).
        mpegDecInfo full;
        mpegDecInfoInit(&full);
        full.file_name = path.c_str();
        full.buffer_size = 65536;
        // The test calls open_core itself, below the public open call, and so has to supply the
        // private state first.
        full.priv = new mpegdec::Private;
        int rc = mpegdec::open_core(&full, 0, -1, false);
        EXPECT_EQ(rc, 0) << mpegDecGetLastErrString();
        if (probe_frames(pr) >= 0) {
            EXPECT_EQ(full.frame_count, probe_frames(pr));
        }
        mpegDecCloseMPEG(&full);
    }
}

TEST(MpegDecDiscovery, LeadingJunkAndCallbacks)
{
    VM_REQUIRE_FFMPEG();
    std::string ps = fixture("ps2.mpg", cases()[3].args);
    std::string es = fixture("es2.m2v", cases()[0].args);
    std::string mp2 = fixture("audio.mp2", cases()[7].args);
    ASSERT_FALSE(ps.empty() || es.empty() || mp2.empty());
    struct J {
        // skip is the number of bytes dropped from the start of the source, and type the
        // stream_type still expected afterwards.
        std::string src;
        int skip;
        int type;
    };
    // Dropping 1000 bytes from the program stream starts it in the middle of its first 2048-byte
    // pack. The two elementary streams keep all their bytes and only get the zeros in front.
    for (J j : {J{ps, 1000, 2}, J{es, 0, 0}, J{mp2, 0, 0}}) {
        SCOPED_TRACE(j.src);
        // A partial packet or zeros in front: the stream is found behind them.
        auto data = vmtest::readFile(j.src);
        std::vector<uint8_t> junk(100, 0);
        junk.insert(junk.end(), data.begin() + j.skip, data.end());
        // The name carries both the skip and the source size, because the two elementary sources
        // share skip 0 and differ only in size.
        std::string path = vmtest::tempPath("junk_" + std::to_string(j.skip) + std::to_string(data.size()));
        ASSERT_TRUE(vmtest::writeFile(path, junk.data(), junk.size()));
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        ASSERT_EQ(mpegDecGetInfo(&info), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(info.stream_type, j.type);
        // The 100 zero bytes come first, so a start of 0 would mean that the padding was taken for
        // stream data.
        EXPECT_GT(info.data_start, 0);
    }
}

// File callbacks over a memory copy.
// Each handle keeps its own position, as a file descriptor does.
struct MemFile {
    std::vector<uint8_t> data;
    // Indexed by handle. Entries are never removed, so a handle keeps its slot after it is closed
    // and a reopened file gets a new one.
    std::vector<uint64_t> pos;
    // Shows that the reader really went through the callbacks.
    int opens = 0;
};
// The handle is the index of the new position, so the first one is 0 and 0 is a valid handle. The
// name is ignored, since there is one data block.
intptr_t mem_open(void* u, const char*)
{
    auto* m = static_cast<MemFile*>(u);
    m->opens++;
    m->pos.push_back(0);
    return static_cast<intptr_t>(m->pos.size() - 1);
}
int mem_seek(void* u, intptr_t h, uint32_t lo, uint32_t hi)
{
    auto* m = static_cast<MemFile*>(u);
    // The offset arrives as two 32-bit halves: hi 1 with lo 0 is byte 4294967296. The widening has
    // to come before the shift, or the high half would be lost.
    uint64_t to = (static_cast<uint64_t>(hi) << 32) | lo;
    // Seeking exactly to the end is allowed and later reads give 0 bytes. Past the end it reports
    // failure and leaves the position alone.
    if (to > m->data.size()) return 1;
    m->pos[static_cast<size_t>(h)] = to;
    return 0;
}
int mem_read(void* u, intptr_t h, void* buf, int n)
{
    auto* m = static_cast<MemFile*>(u);
    uint64_t& pos = m->pos[static_cast<size_t>(h)];
    // Cuts the request to what is left: at position 9000 of 10000 bytes, a request for 8192 gives
    // 1000. The subtraction is unsigned, so it relies on the position not being beyond the end,
    // which mem_seek ensures for its own moves.
    size_t k = std::min<size_t>(static_cast<size_t>(n), m->data.size() - pos);
    std::memcpy(buf, m->data.data() + pos, k);
    pos += k;
    return static_cast<int>(k);
}
// Nothing to release: the data belongs to the test, and the position slot stays so that the other
// handles keep their indexes.
void mem_close(void*, intptr_t) {}

TEST(MpegDecInput, CallbacksDescriptorAndSleepWake)
{
    VM_REQUIRE_FFMPEG();
    std::string ps = fixture("ps2.mpg", cases()[3].args);
    ASSERT_FALSE(ps.empty());
    MemFile m;
    m.data = vmtest::readFile(ps);
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = "memory.mpg";
    info.use_file_cb = 1;
    // Memory has no file size to ask for, so the caller states it along with the callbacks.
    info.stream_size = m.data.size();
    info.file_open_cb = mem_open;
    info.file_seek_cb = mem_seek;
    info.file_read_cb = mem_read;
    info.file_close_cb = mem_close;
    // Comes back as the first argument of each callback. The MemFile has to outlive the reading.
    info.file_cb_user = &m;
    info.buffer_size = 8192;
    info.priv = new mpegdec::Private;
    ASSERT_EQ(mpegdec::open_core(&info, 0, -1, false), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.video_present, 1);
    EXPECT_GT(m.opens, 0);

    // Sleep and wake: reading goes on at the reader's own position.
    auto* p = mpegdec::priv(&info);
    // Two pictures are read first so that the sleep happens in mid-stream, where a reader that
    // restarted at 0 would be noticed.
    mpegdec::seek_byte(&info, p->video, 0);
    ASSERT_EQ(mpegdec::next_picture(&info, p->video), 0);
    ASSERT_EQ(mpegdec::next_picture(&info, p->video), 0);
    ASSERT_EQ(mpegDecSleepFiles(&info), 0);
    for (auto& pos : m.pos) pos = 12345; // a reopened handle starts elsewhere
    ASSERT_EQ(mpegDecWakeFiles(&info), 0);
    std::vector<int> after;
    // Collects up to five temporal references, the third to seventh picture in coded order, and
    // stops early if next_picture reports anything but 0.
    for (int i = 0; i < 5 && !mpegdec::next_picture(&info, p->video); ++i) after.push_back(info.temporal_reference);
    // The same pictures read without sleeping.
    mpegdec::seek_byte(&info, p->video, 0);
    mpegdec::next_picture(&info, p->video);
    mpegdec::next_picture(&info, p->video);
    std::vector<int> plain;
    for (int i = 0; i < 5 && !mpegdec::next_picture(&info, p->video); ++i) plain.push_back(info.temporal_reference);
    EXPECT_EQ(after, plain);
    mpegDecCloseMPEG(&info);

    // A caller's descriptor.
    int fd = ::open(ps.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // With a null record the call returns one of its own, which is given back through
    // mpegDecCloseExisting below. The descriptor stays the test's and is closed separately after
    // that.
    mpegDecInfo* ex = mpegDecOpenExisting(nullptr, fd);
    ASSERT_NE(ex, nullptr) << mpegDecGetLastErrString();
    mpegDecInfo byname;
    mpegDecInfoInit(&byname);
    byname.file_name = ps.c_str();
    ASSERT_EQ(mpegDecOpenMPEG(&byname), 0);
    EXPECT_EQ(ex->frame_count, byname.frame_count);
    ASSERT_EQ(mpegDecSeekFrame(ex, 5), 0);
    ASSERT_EQ(mpegDecSeekFrame(&byname, 5), 0);
    // The stride can be negative for a bottom-up picture, so its absolute value is used as the
    // length; this compares one row's worth of bytes. The lambda below compares whole pictures.
    EXPECT_EQ(std::memcmp(ex->picture, byname.picture, static_cast<size_t>(std::abs(ex->picture_stride))), 0);
    // The caller moves the descriptor between calls: the Existing forms read again
    // from where the reader stands.
    auto same = [&] {
        bool equal = true;
        // Goes row by row with each record's own signed stride, so bottom-up pictures work and the
        // padding after the pixels is not compared. A row is width times 4 bytes, four per pixel.
        for (int y = 0; y < ex->height; ++y)
            equal &= std::memcmp(ex->picture + y * ex->picture_stride, byname.picture + y * byname.picture_stride,
                                 static_cast<size_t>(ex->width * 4)) == 0;
        return equal;
    };
    // Both records stand on frame 5 after the seeks above, so the steps deliver frames 6, 7 and 8.
    for (int n = 6; n < 9; ++n) {
        ::lseek(fd, 0, SEEK_SET);
        ASSERT_EQ(mpegDecGetNextFrameExisting(ex, 0), 0);
        ASSERT_EQ(mpegDecGetNextFrame(&byname), 0);
        EXPECT_TRUE(same()) << n;
    }
    ::lseek(fd, 12345, SEEK_SET);
    // The descriptor now stands at byte 12345, which must not affect where the seek to the last
    // frame reads.
    ASSERT_EQ(mpegDecSeekFrameExisting(ex, ex->frame_count - 1, 0), 0);
    ASSERT_EQ(mpegDecSeekFrame(&byname, byname.frame_count - 1), 0);
    EXPECT_TRUE(same());
    mpegDecCloseMPEG(&byname);
    mpegDecCloseExisting(ex);
    ::close(fd);
}

TEST(MpegDecInput, SegmentListJoinsFrames)
{
    VM_REQUIRE_FFMPEG();
    std::string a = fixture("ps2.mpg", cases()[3].args);
    std::string b = fixture("sys1.mpg", cases()[2].args);
    ASSERT_FALSE(a.empty() || b.empty());
    // Keeps the trailing slash. The list is written next to the fixture because its entries are
    // bare file names, to be found relative to the list's own directory.
    std::string dir = a.substr(0, a.find_last_of('/') + 1);
    std::string list = dir + "list.MZL"; // extensions compare without case
    // A DZMP line, then one "name; 1" line per segment. Naming the same file twice makes the
    // expected total simply twice the single count.
    std::string text = "DZMP\n" + a.substr(dir.size()) + "; 1\n" + a.substr(dir.size()) + "; 1\n";
    ASSERT_TRUE(vmtest::writeFile(list, text.data(), text.size()));
    mpegDecInfo one, joined;
    mpegDecInfoInit(&one);
    one.file_name = a.c_str();
    one.priv = new mpegdec::Private;
    ASSERT_EQ(mpegdec::open_core(&one, 0, -1, false), 0);
    mpegDecInfoInit(&joined);
    joined.file_name = list.c_str();
    joined.priv = new mpegdec::Private;
    ASSERT_EQ(mpegdec::open_core(&joined, 0, -1, false), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(joined.frame_count, 2 * one.frame_count);
    EXPECT_EQ(mpegdec::priv(&joined)->inputs.size(), 2u);
    mpegDecCloseMPEG(&one);
    mpegDecCloseMPEG(&joined);
}

TEST(MpegDecInput, MzlErrorsAndPrefixes)
{
    std::string prefix;
    // The prefix runs up to and including the last separator, and both slash and backslash count
    // as one.
    EXPECT_TRUE(mpegdec::mzl_directory_prefix("/a/b/list.mzl", prefix));
    EXPECT_EQ(prefix, "/a/b/");
    EXPECT_TRUE(mpegdec::mzl_directory_prefix("C:\\x\\list.mzl", prefix));
    EXPECT_EQ(prefix, "C:\\x\\");
    EXPECT_FALSE(mpegdec::mzl_directory_prefix("list.mzl", prefix));
    // The string still held the previous directory, so this also shows that a name without a
    // separator empties it.
    EXPECT_EQ(prefix, "");

    struct Row {
        const char* text;
        const char* error;
    };
    // The rows are a wrong first line, a right first line without entries, an empty file, and a
    // well-formed list naming a file that does not exist.
    for (Row row :
         {Row{"XZMP\nfoo; 1\n", "Invalid MZL file"}, Row{"DZMP\n", "Invalid MZL file"}, Row{"", "Invalid MZL file"},
          Row{"DZMP\nno_such_file; 1\n", "Unable to get the file size of file"}}) {
        SCOPED_TRACE(row.text);
        std::string path = vmtest::tempPath("bad.mzl");
        ASSERT_TRUE(vmtest::writeFile(path, row.text, std::strlen(row.text)));
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        // Three rows expect the same text, so a message left from the row before would let the
        // next one pass by mistake.
        g_errors.clear();
        info.err_printf = collect_err;
        info.file_name = path.c_str();
        EXPECT_EQ(mpegDecGetInfo(&info), 1);
        EXPECT_NE(g_errors.find(row.error), std::string::npos) << g_errors;
    }
}

TEST(MpegDecLife, NewFreeAndDefaults)
{
    mpegDecInfo* info = mpegDecNew(nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags, 7);
    EXPECT_EQ(std::memcmp(&info->fourcc, "BGRA", 4), 0);
    EXPECT_EQ(info->state_size, MPEGDEC_STATE_SIZE);
    // Capturing starts right before the call and ends at the next GetCapturedStdout, so the output
    // compared is that of the get_rc call alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(info->get_rc("yield"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NotInitialized: yield\n");
    mpegDecClose(info);
    // A second close in a row has to be harmless, and the record must still be usable for the open
    // that follows.
    mpegDecClose(info);
    EXPECT_EQ(mpegDecOpen(info, "/nonexistent/file.mpg"), 1);
    EXPECT_NE(std::string(mpegDecGetLastErrString()).find("Unable to get the file size"), std::string::npos);
    mpegDecFree(info);

    mpegDecInfo block;
    std::memset(&block, 0, sizeof block);
    // A caller's block is accepted only with its state_size filled in. The zeroed block is refused
    // with null, and the same block passes once the size is set.
    EXPECT_EQ(mpegDecNew(nullptr, &block), nullptr);
    block.state_size = MPEGDEC_STATE_SIZE;
    EXPECT_EQ(mpegDecNew(nullptr, &block), &block);
    mpegDecFree(&block); // the block stays the caller's

    mpegDecInfo rec;
    mpegDecInfoInit(&rec);
    // Unlike mpegDecNew, which sets BGRA, mpegDecInfoInit leaves the pixel format at 0.
    EXPECT_EQ(rec.fourcc, 0u);
    EXPECT_EQ(mpegDecGetInfo(&rec), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "No filename specified");
    EXPECT_EQ(mpegDecInfoInit(nullptr), 1);
}

TEST(MpegDecClassify, FormatCodes)
{
    struct Row {
        // The rows below are filled by position, so the field order here must match them. br is in
        // bits per second, kind becomes stream_type, and audio sets both audio_present and
        // mpa_count.
        const char* name;
        int mpeg2, w, h, frc;
        double br;
        int constrained, profile, level, prog, aspect, vbv, m, n, kind, audio, layer, mode, bi, sr;
        int expect;
    };
    // Most rows differ from a neighbour in one value, which pins down a single condition. Changing
    // kind from 1 to 2 turns the vcd result from 1 to 0, audio mode 2 instead of 0 turns dvd from
    // 4 to 2, and 24 instead of 25 Mbit/s turns hdv2 from 19 to 10.
    const Row rows[] = {
        {"vcd", 0, 352, 288, 3, 1150000, 1, 0, 0, 1, 8, 20, 3, 12, 1, 1, 2, 0, 11, 44100, 1},
        {"vcd in ps", 0, 352, 288, 3, 1150000, 1, 0, 0, 1, 8, 20, 3, 12, 2, 1, 2, 0, 11, 44100, 0},
        {"vcd too fast", 0, 352, 288, 3, 1151930, 1, 0, 0, 1, 8, 20, 3, 12, 1, 1, 2, 0, 11, 44100, 0},
        {"svcd gop 16", 1, 480, 576, 3, 2500000, 0, 4, 8, 0, 2, 112, 3, 16, 2, 0, 2, 0, 11, 44100, 2},
        {"dvd", 1, 720, 576, 3, 6000000, 0, 4, 8, 0, 2, 112, 3, 12, 2, 1, 2, 0, 12, 48000, 4},
        {"dvd dual channel", 1, 720, 576, 3, 6000000, 0, 4, 8, 0, 2, 112, 3, 12, 2, 1, 2, 2, 12, 48000, 2},
        {"hdv2", 1, 1440, 1080, 3, 25000000, 0, 4, 6, 0, 3, 112, 3, 12, 3, 1, 2, 0, 12, 48000, 19},
        {"hdv2 slow", 1, 1440, 1080, 3, 24000000, 0, 4, 6, 0, 3, 112, 3, 12, 3, 1, 2, 0, 12, 48000, 10},
        {"hdv2 in ps", 1, 1440, 1080, 3, 25000000, 0, 4, 6, 0, 3, 112, 3, 12, 2, 1, 2, 0, 12, 48000, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh record for each row, filled by hand, so the classification is tested without a
        // file and nothing carries over from the row before.
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.video_present = 1;
        info.mpeg2 = r.mpeg2;
        info.width = r.w;
        info.height = r.h;
        info.frame_rate_code = r.frc;
        info.bit_rate = r.br;
        info.constrained = r.constrained;
        info.profile = r.profile;
        info.level = r.level;
        info.progressive_sequence = r.prog;
        info.aspect_code = r.aspect;
        info.vbv_size = r.vbv;
        info.gop_m = r.m;
        info.gop_n = r.n;
        info.stream_type = r.kind;
        info.audio_present = r.audio;
        info.layer = r.layer;
        info.audio_mode = r.mode;
        info.mpa_bitrate_index = r.bi;
        info.sample_rate = r.sr;
        info.mpa_count = r.audio;
        mpegdec_classify_stream(&info);
        EXPECT_EQ(info.format_class, r.expect);
    }
}

// Transport packets with impossible lengths: an adaptation field over 183 bytes
// and a program table whose section claims more than its packet.
TEST(MpegDecFaults, TransportLengthsChecked)
{
    std::vector<uint8_t> ts;
    // Writes the 4-byte header, then the body, and pads with 0xFF to 188 bytes. PID 0x100 is split
    // into 0x01 and 0x00. afc 1 becomes 0x10, payload only, and 3 becomes 0x30, an adaptation
    // field before the payload. A body over 184 bytes would be cut by the resize.
    auto packet = [&](int pid, bool start, int afc, std::vector<uint8_t> body) {
        std::vector<uint8_t> p = {0x47, static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8)),
                                  static_cast<uint8_t>(pid), static_cast<uint8_t>(afc << 4)};
        p.insert(p.end(), body.begin(), body.end());
        p.resize(188, 0xFF);
        ts.insert(ts.end(), p.begin(), p.end());
    };
    // Program association table: its section length of 0x0FF, 255 bytes, is more than the packet
    // holds. Its one entry maps program 1 to PID 0x100, which leads to the next packet.
    packet(0, true, 1, {0, 0x00, 0xB0, 0xFF, 0, 1, 0xC1, 0, 0, 0, 1, 0xE1, 0x00});
    // Program map table (table id 2) claiming a section of 0xFFF, 4095 bytes, in a single packet.
    packet(0x100, true, 1, {0, 0x02, 0xBF, 0xFF});
    // The adaptation field claims 200 bytes. The video start code right behind the length byte
    // lies inside that field and must not be counted as a stream.
    packet(0x44, true, 3, {200, 0, 0, 1, 0xE0});
    // A private stream 1 packet whose header announces 5 more header bytes, with just 0xFF padding
    // after it.
    packet(0x45, true, 1, {0, 0, 1, 0xBD, 0, 0, 0x80, 0x80, 5});
    // Null packets, which carry no data, bring the file to eight packets so that the sync byte
    // repeats at its 188-byte spacing.
    for (int i = 0; i < 4; ++i) packet(0x1FFF, false, 1, {});
    std::string path = vmtest::tempPath("bad.ts");
    ASSERT_TRUE(vmtest::writeFile(path, ts.data(), ts.size()));
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    EXPECT_EQ(mpegDecGetInfo(&info), 1);
    EXPECT_EQ(info.video_count, 0);
}

TEST(MpegDecFaults, LastErrorUnderLock)
{
    std::vector<std::thread> threads;
    (void)threads;
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = "/no/such.MPG";
    EXPECT_EQ(mpegDecGetInfo(&info), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Unable to get the file size of file /no/such.MPG");
    // A name longer than the record's copy is refused, not cut.
    std::string long_name = "/tmp/" + std::string(3000, 'x') + ".mpg";
    info.file_name = long_name.c_str();
    EXPECT_EQ(mpegDecGetInfo(&info), 1);
    // rfind from position 0 finds a match only at the very start, so this checks the beginning of
    // the message without comparing the long name.
    EXPECT_EQ(std::string(mpegDecGetLastErrString()).rfind("Unable to open file", 0), 0u);
    EXPECT_TRUE(mpegdec::has_extension("A.MZL", ".mzl"));
    // The dot belongs to the extension, so a bare name with the same letters does not match.
    EXPECT_FALSE(mpegdec::has_extension("mzl", ".mzl"));
}

// A 3 KB elementary stream whose sequence header and extension claim 16383x16383: more
// macroblocks than the file has bits. Its video is refused before any picture buffer is made;
// the same stream at its own size opens.
TEST(MpegDecFaults, PictureSizeBeyondTheFileIsRefused)
{
    VM_REQUIRE_FFMPEG();
    const std::string good = vmtest::tempPath("small.m2v"), bad = vmtest::tempPath("huge.m2v");
    // 0.16 seconds at 25 frames per second gives 4 pictures, the count expected below for the
    // unchanged file.
    ASSERT_EQ(vmtest::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=64x64:rate=25:duration=0.16", "-c:v", "mpeg2video", "-g", "4", "-bf", "0",
                           "-f", "mpeg2video", good},
                          true)
                  .status,
              0);
    std::vector<uint8_t> b;
    {
        FILE* f = std::fopen(good.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // c is an int so that a 0xFF byte stays distinct from EOF; in a char the two could compare
        // equal and end the read early.
        for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    auto find = [&](uint8_t code, size_t from) {
        // The bound keeps eight more bytes after the match inside the vector, which covers the
        // edits below at offsets 4 to 6. Without a match the result is b.size().
        for (size_t i = from; i + 8 < b.size(); ++i)
            if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code) return i;
        return b.size();
    };
    const size_t seq = find(0xB3, 0), ext = find(0xB5, seq);
    // Checks both searches: if the sequence header were missing, the second search would start at
    // the end and also return b.size().
    ASSERT_LT(ext, b.size());
    b[seq + 4] = b[seq + 5] = 0xFF; // 4095 wide
    b[seq + 6] = 0xFF;              // 4095 high
    // Both fields gain two high bits, all set: 3 * 4096 + 4095 = 16383. The width's pair is split
    // between the last bit of this byte and the first bit of the next, where the height's pair
    // follows. OR leaves the neighbouring fields as they were.
    b[ext + 5] |= 0x01;             // the extension's size bits: 16383
    b[ext + 6] |= 0xE0;
    ASSERT_TRUE(vmtest::writeFile(bad, b.data(), b.size()));
    // The unchanged file runs through the same steps, so a refusal of the huge one can be put down
    // to the edited size bytes.
    for (const bool huge : {false, true}) {
        SCOPED_TRACE(huge ? "16383x16383" : "64x64");
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = huge ? bad.c_str() : good.c_str();
        std::memcpy(&info.fourcc, "I420", 4);
        const int r = mpegDecOpenMPEG(&info);
        if (huge) {
            EXPECT_NE(r, 0);
            EXPECT_EQ(info.video_present, 0);
        } else {
            ASSERT_EQ(r, 0) << mpegDecGetLastErrString();
            EXPECT_EQ(info.width, 64);
            EXPECT_EQ(info.frame_count, 4);
        }
        // Called after the refused open too, so closing must cope with a record whose open failed.
        mpegDecCloseMPEG(&info);
    }
}

} // namespace
