// H.264 byte streams are described: sizes, rates, profile and level as ffprobe sees
// them, and pictures found with their types in the order ffprobe shows them.
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

// Encodes a clip once and returns its path, or an empty string if ffmpeg fails. A readable file of
// that name is taken as it is, so different arguments need a different name.
std::string make(const std::string& name, const std::vector<std::string>& args)
{
    std::string path = vmtest::tempPath(name);
    if (access(path.c_str(), R_OK) == 0) return path;
    std::vector<std::string> cmd = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(path);
    return vmtest::run(cmd, true).status == 0 ? path : "";
}

struct Picture {
    int type, tr;
};

// Described by the reader, then walked picture by picture from the start.
bool describe(mpegDecInfo& info, const std::string& path, std::vector<Picture>& pictures)
{
    mpegDecInfoInit(&info);
    // Only the pointer is stored, so the path has to outlive the record.
    info.file_name = path.c_str();
    info.buffer_size = 65536;
    // The description is asked for directly instead of through mpegDecOpenMPEG, so the private
    // part is attached by hand. After a failure the record is closed here; after a success the
    // caller has to close it.
    info.priv = new mpegdec::Private;
    if (mpegdec::get_info(&info)) {
        mpegDecCloseMPEG(&info);
        return false;
    }
    // Describing the stream has already read some of it. Going back to the start of the data and
    // dropping the picture state makes the walk begin with the first picture.
    mpegdec::seek_byte(&info, mpegdec::priv(&info)->video, static_cast<uint64_t>(info.data_start));
    mpegdec::reset_picture_state(&info);
    // The limit of 1000 pictures ends the walk even if the reader never reports the end.
    while (pictures.size() < 1000 && mpegdec_next_picture(&info, 0) == 0)
        pictures.push_back({info.picture_type, info.temporal_reference});
    return true;
}

// Turns ffprobe's profile names into the H.264 numbers. Both baseline names share 66, and an
// unlisted name gives -1, which makes the comparison fail.
int profile_idc(const std::string& name)
{
    if (name == "High") return 100;
    if (name == "Main") return 77;
    if (name == "Baseline" || name == "Constrained Baseline") return 66;
    return -1;
}

// Accepts a plain number or a fraction: "30000/1001" becomes about 29.97, and "25/1" becomes 25.
double rational(const std::string& s)
{
    size_t slash = s.find('/');
    if (slash == std::string::npos) return std::stod(s);
    return std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
}

TEST(MpegDecH264, MatchesFfprobe)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> codec;
        // The frame rate code of MPEG video: 3 for 25, 4 for 30000/1001 and 6 for 50 frames a
        // second.
        int rate_code;
    };
    const Case cases[] = {
        {"h264-progressive.h264",
         "testsrc=size=320x240:rate=25:duration=1",
         {"-profile:v", "high", "-bf", "2", "-g", "12"},
         3},
        {"h264-interlaced.h264",
         "testsrc=size=352x288:rate=25:duration=0.8",
         {"-profile:v", "main", "-x264-params", "interlaced=1:tff=1", "-bf", "3", "-g", "10"},
         3},
        {"h264-ntsc-short.h264",
         "testsrc=size=1920x1080:rate=30000/1001:duration=0.2",
         {"-profile:v", "high", "-bf", "1", "-g", "4"},
         4},
        {"h264-baseline.h264", "testsrc=size=176x144:rate=50:duration=0.6", {"-profile:v", "baseline", "-g", "15"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", c.source, "-c:v", "libx264", "-preset", "ultrafast"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.insert(args.end(), {"-pix_fmt", "yuv420p", "-f", "h264"});
        const std::string path = make(c.name, args);
        ASSERT_FALSE(path.empty());
        vmtest::Probe pr = vmtest::probe(path);
        ASSERT_TRUE(pr.ok);
        ASSERT_EQ(pr.streams.size(), 1u);
        const vmtest::ProbeStream& s = pr.streams[0];

        mpegDecInfo info;
        std::vector<Picture> pictures;
        ASSERT_TRUE(describe(info, path, pictures)) << mpegDecGetLastErrString();
        EXPECT_EQ(info.video_avc, 1);
        EXPECT_EQ(info.video_present, 1);
        EXPECT_EQ(info.stream_type, 0);
        // Sizes in whole macroblocks, before cropping.
        EXPECT_EQ(info.width, (s.getInt("width") + 15) / 16 * 16);
        // Rounds up to a multiple of 16: 1080 + 15 divided by 16 is 68, and 68 * 16 makes 1088.
        EXPECT_EQ(info.height, (s.getInt("height") + 15) / 16 * 16);
        EXPECT_NEAR(info.frame_rate, rational(s.get("r_frame_rate")), 1e-6);
        EXPECT_EQ(info.frame_rate_code, c.rate_code);
        EXPECT_EQ(info.profile, profile_idc(s.get("profile")));
        EXPECT_EQ(info.level, s.getInt("level"));
        EXPECT_EQ(info.format_class, 0);

        // Every picture once, typed like ffprobe's frames once put in display order.
        auto res = vmtest::run({"timeout", "60", "ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "frame=pict_type", "-of", "csv=p=0", path});
        ASSERT_EQ(res.status, 0);
        // One letter per frame, taken from the start of each line, so anything after the type is
        // ignored.
        std::string want, line;
        std::istringstream lines(res.output);
        while (std::getline(lines, line))
            if (!line.empty()) want += line[0];
        ASSERT_EQ(pictures.size(), want.size());
        std::vector<std::pair<std::pair<int, int>, int>> order; // (period, order count) -> type
        int period = 0;
        for (const Picture& p : pictures) {
            // Order counts start again at such a picture, so the count alone would mix pictures of
            // different groups. With the period in front, pictures coded as I0 P3 B1 B2 sort to
            // IBBP, and the next I0 comes after them all.
            if (p.type == 1 && p.tr == 0) ++period;
            order.push_back({{period, p.tr}, p.type});
        }
        std::stable_sort(order.begin(), order.end());
        std::string got;
        for (auto& o : order) got += o.second == 1 ? 'I' : o.second == 2 ? 'P' : 'B';
        EXPECT_EQ(got, want);
        mpegDecCloseMPEG(&info);
    }
}

// Sequence parameter sets made by hand: the frame rate rules without timing.
struct BitWriter {
    // The payload of one unit without start code or header byte. bits counts the bits written, and
    // bits % 8 is the next free place in the last byte.
    std::vector<uint8_t> out;
    int bits = 0;
    // Appends the low n bits of v, highest first. New bytes start at zero, so bits not yet written
    // read as zero.
    void u(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) out.push_back(0);
            out.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - bits % 8));
            ++bits;
        }
    }
    // Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For 5 that
    // is 110 after two zeros, 00110; for 0 it is a single 1.
    void ue(uint32_t v)
    {
        uint32_t k = v + 1;
        int n = 0;
        while ((k >> n) > 1) ++n;
        u(0, n);
        u(k, n + 1);
    }
    // Closes the payload, wraps it into a unit with start code and header byte, and empties the
    // writer for the next one.
    std::vector<uint8_t> nal(int head)
    {
        u(1, 1); // stop bit
        std::vector<uint8_t> n = {0, 0, 0, 1, static_cast<uint8_t>(head)};
        int zeros = 0;
        for (uint8_t b : out) {
            // Emulation prevention: no 00 00 0x inside the unit.
            if (zeros >= 2 && b <= 3) {
                // The inserted 3 breaks the run of zeros, so the payload 00 00 01 becomes 00 00 03
                // 01 and cannot be taken for a start code.
                n.push_back(3);
                zeros = 0;
            }
            n.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        out.clear();
        bits = 0;
        return n;
    }
};

TEST(MpegDecH264, FrameRateWithoutTiming)
{
    struct Case {
        int height;
        int video_format; // -1: no signal type
        // The rate is scale / (2 * units), as a tick lasts one field: 60000 / (2 * 1001) gives
        // 30000/1001. Zero for both leaves the timing out.
        uint32_t units, scale;
        double rate;
        int code;
    };
    // Without timing, a height of 576 means 25 and 480 means 30000/1001, unless a signal type says
    // otherwise. Timing decides where present, and 15 frames a second has no rate code, hence 0.
    const Case cases[] = {
        {576, -1, 0, 0, 25.0, 3},
        {480, -1, 0, 0, 30000.0 / 1001, 4},
        {576, 2, 0, 0, 30000.0 / 1001, 4}, // NTSC signal type
        {480, 1, 0, 0, 25.0, 3},           // PAL signal type
        {576, -1, 1, 50, 25.0, 3},         // two ticks a frame
        {480, -1, 1001, 60000, 30000.0 / 1001, 4},
        {720, -1, 1, 120, 60.0, 8},
        {720, -1, 1, 30, 15.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height * 1000 + c.video_format * 10 + static_cast<int>(c.scale));
        BitWriter w;
        std::vector<uint8_t> s;
        w.u(66, 8);
        w.u(0, 8);
        w.u(30, 8);
        w.ue(0); // set
        w.ue(0); // log2 max frame num - 4
        w.ue(2); // order count type
        w.ue(1); // reference frames
        w.u(0, 1);
        // Sizes are written in macroblocks less one: 44 stands for 45 * 16 = 720, and a height of
        // 576 is written as 35.
        w.ue(44);
        w.ue(static_cast<uint32_t>(c.height / 16 - 1));
        w.u(1, 1); // frames only
        w.u(1, 1);
        w.u(0, 1); // no cropping
        // The optional block is written only when a case needs it, so the first two cases test a
        // set that has none.
        const bool vui = c.video_format >= 0 || c.scale;
        w.u(vui, 1);
        if (vui) {
            w.u(0, 1); // aspect
            w.u(0, 1); // overscan
            w.u(c.video_format >= 0, 1);
            if (c.video_format >= 0) {
                w.u(static_cast<uint32_t>(c.video_format), 3);
                w.u(0, 1);
                w.u(0, 1);
            }
            w.u(0, 1); // chroma location
            w.u(c.scale != 0, 1);
            if (c.scale) {
                w.u(c.units, 32);
                w.u(c.scale, 32);
                w.u(1, 1);
            }
            w.u(0, 5); // hrd, hrd, pic struct, bitstream restriction
        }
        s = w.nal(0x67);
        w.ue(0);
        w.ue(0);
        w.u(0, 2);
        w.ue(0);
        auto pps = w.nal(0x68);
        s.insert(s.end(), pps.begin(), pps.end());
        for (int i = 0; i < 3; ++i) {
            w.ue(0);         // first macroblock
            w.ue(i ? 5 : 7); // I, then P
            w.ue(0);
            // Four bits wide because the parameter set above gives log2 of the largest frame
            // number less 4 as 0. The two have to change together.
            w.u(static_cast<uint32_t>(i), 4); // frame number
            // The field exists only in an IDR slice, which is the first one, with header byte
            // 0x65.
            if (!i) w.ue(0);                  // IDR picture id
            w.u(0xA5, 8);
            auto slice = w.nal(i ? 0x41 : 0x65);
            s.insert(s.end(), slice.begin(), slice.end());
        }
        const std::string path = vmtest::tempPath("sps.h264");
        ASSERT_TRUE(vmtest::writeFile(path, s.data(), s.size()));
        mpegDecInfo info;
        std::vector<Picture> pictures;
        ASSERT_TRUE(describe(info, path, pictures)) << mpegDecGetLastErrString();
        EXPECT_EQ(info.width, 720);
        EXPECT_EQ(info.height, c.height);
        EXPECT_NEAR(info.frame_rate, c.rate, 1e-9);
        EXPECT_EQ(info.frame_rate_code, c.code);
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_EQ(pictures[0].type, 1);
        EXPECT_EQ(pictures[1].type, 2);
        // Frame number 2 has order count 4, yet 2 is expected, so tr counts whole frames and not
        // fields.
        EXPECT_EQ(pictures[2].tr, 2); // order count 2 x frame number
        mpegDecCloseMPEG(&info);
    }
}

} // namespace
