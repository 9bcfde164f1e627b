// Frame seeking judged by ffmpeg: every frame of a long-GOP MPEG-2 stream, reached
// by random seeks and by stepping, equals ffmpeg's own decode in I420.
#include "frames.h"
#include "mpegdec.h"

#include "ffjudge.h"
#include "twmpgdec/twmpgdec.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

// Returns the path of a two-second clip with video and an audio track, or an empty string if
// ffmpeg fails. A file already readable at that path is returned without looking at its content,
// so each name must go with one format and one set of encoder options. At 25 frames per second the
// clip has 50 frames.
std::string make_clip(const std::string& name, const std::string& format)
{
    std::string path = vmtest::tempPath(name);
    if (access(path.c_str(), R_OK) == 0) return path;
    auto res = vmtest::run({"timeout",
                            "60",
                            "ffmpeg",
                            "-nostdin",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=176x144:rate=25:duration=2",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=sample_rate=48000:duration=2",
                            "-c:v",
                            "mpeg2video",
                            "-g",
                            "15",
                            "-bf",
                            "2",
                            "-b:v",
                            "800k",
                            "-c:a",
                            "mp2",
                            "-f",
                            format,
                            path},
                           true);
    return res.status == 0 ? path : "";
}

using rdtest::frame_i420;

// Ties an open decoder to a scope: the destructor closes it even when a failed ASSERT leaves the
// test early. The info holds a raw pointer into the caller's path string, so that string must
// outlive this object.
struct Opened {
    mpegDecInfo info;
    bool ok = false;
    Opened(const std::string& path, const char* fourcc, int flip = 0)
    {
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        // Copies exactly four characters and no terminator, so the argument must have at least
        // four.
        std::memcpy(&info.fourcc, fourcc, 4);
        info.flip_rows = flip;
        info.buffer_size = 65536;
        ok = mpegDecOpenMPEG(&info) == 0;
    }
    ~Opened() { mpegDecCloseMPEG(&info); }
};

TEST(MpegDecSeek, EveryFrameEqualsFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    for (const char* format : {"vob", "mpegts"}) {
        SCOPED_TRACE(format);
        std::string path = make_clip(std::string("seek.") + format, format);
        ASSERT_FALSE(path.empty());
        // The reference is all frames back to back, so frame n starts at n * frame_bytes.
        auto ref = vmtest::decodeVideo(path, "yuv420p");
        ASSERT_TRUE(ref.has_value());
        Opened o(path, "I420");
        ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
        mpegDecInfo& info = o.info;
        // I420 takes a full luma plane plus two quarter-size chroma planes: 176 * 144 * 3 / 2 =
        // 38016 bytes.
        size_t frame_bytes = static_cast<size_t>(info.width * info.height * 3 / 2);
        ASSERT_EQ(ref->size() / frame_bytes, static_cast<size_t>(info.frame_count));
        std::vector<int> order(static_cast<size_t>(info.frame_count));
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::mt19937 rng(7);
        std::shuffle(order.begin(), order.end(), rng);
        // The shuffled list is a permutation, so each frame is sought exactly once, with forward
        // and backward jumps of varying length between seeks.
        for (int n : order) {
            ASSERT_EQ(mpegDecSeekFrame(&info, n), 0) << n;
            auto got = frame_i420(info);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(n * frame_bytes)))
                << "frame " << n;
        }
        // Stepping from the start gives the same frames in display order.
        ASSERT_EQ(mpegDecSeekFrame(&info, 0), 0);
        // Starts at 1 because the seek above has already delivered frame 0.
        for (int n = 1; n < info.frame_count; ++n) {
            ASSERT_EQ(mpegDecGetNextFrame(&info), 0);
            auto got = frame_i420(info);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(n * frame_bytes)))
                << "step " << n;
        }
        // Stepping past the last frame and seeking before the first both give 2, distinct from the
        // 1 that a failed read produces.
        EXPECT_EQ(mpegDecGetNextFrame(&info), 2);
        EXPECT_EQ(mpegDecSeekFrame(&info, -1), 2);
    }
}

// The other layouts are plain conversions of the I420 picture.
TEST(MpegDecSeek, LayoutsFollowI420)
{
    VM_REQUIRE_FFMPEG();
    std::string path = make_clip("seek.vob", "vob");
    ASSERT_FALSE(path.empty());
    Opened base(path, "I420");
    ASSERT_TRUE(base.ok);
    // Every block below seeks to this same frame 7, since yuv is the reference they are all
    // compared with.
    ASSERT_EQ(mpegDecSeekFrame(&base.info, 7), 0);
    auto yuv = frame_i420(base.info);
    int w = base.info.width, h = base.info.height;
    auto Y = [&](int x, int y) { return yuv[static_cast<size_t>(y * w + x)]; };
    // Each chroma sample covers 2x2 pixels, so both coordinates are halved. With w = 176 and h =
    // 144, pixel (5, 3) reads index 25344 + 1 * 88 + 2 = 25434; the V plane begins a quarter of
    // the luma size later, at 31680.
    auto U = [&](int x, int y) { return yuv[static_cast<size_t>(w * h + (y / 2) * (w / 2) + x / 2)]; };
    auto V = [&](int x, int y) { return yuv[static_cast<size_t>(w * h * 5 / 4 + (y / 2) * (w / 2) + x / 2)]; };
    {
        // Without reordering the library writes straight into the caller's picture.
        std::vector<uint8_t> pic(static_cast<size_t>(w * h * 3 / 2));
        // The descriptor refers to pic's storage, so pic must be neither resized nor destroyed
        // while this decoder is in use.
        twFrameDesc desc;
        rdtest::i420_desc(desc, pic.data(), w, h);
        mpegDecInfo nr;
        mpegDecInfoInit(&nr);
        nr.file_name = path.c_str();
        nr.no_reorder = 1;
        nr.nr_picture_desc = &desc;
        ASSERT_EQ(mpegDecOpenMPEG(&nr), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(mpegDecSeekFrame(&nr, 7), 0);
        EXPECT_EQ(pic, yuv);
        mpegDecCloseMPEG(&nr);
    }
    {
        Opened o(path, "YV12");
        ASSERT_TRUE(o.ok);
        ASSERT_EQ(mpegDecSeekFrame(&o.info, 7), 0);
        EXPECT_EQ(frame_i420(o.info), yuv); // plane_u/plane_v name the planes whatever their order
    }
    {
        Opened o(path, "UYVY");
        ASSERT_TRUE(o.ok);
        ASSERT_EQ(mpegDecSeekFrame(&o.info, 7), 0);
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // UYVY spends two bytes per pixel, chroma first and luma second. Even columns
                // carry U and odd ones V: x = 5 starts at byte 10, which holds V, with its luma at
                // byte 11.
                const uint8_t* px = o.info.plane_y + y * o.info.stride_y + 2 * x;
                bad += px[1] != Y(x, y) || px[0] != ((x & 1) ? V(x, y) : U(x, y));
            }
        EXPECT_EQ(bad, 0);
    }
    for (int flip : {0, 1}) {
        Opened o(path, "BGRA", flip);
        ASSERT_TRUE(o.ok);
        ASSERT_EQ(mpegDecSeekFrame(&o.info, 7), 0);
        // Bottom-up unless flipped: the stride runs backwards from the top row.
        EXPECT_EQ(o.info.picture_stride < 0, flip == 0);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The picture pointer addresses the top row for either sign of the stride, so one
                // formula walks both orientations.
                const uint8_t* px = o.info.picture + y * o.info.picture_stride + 4 * x;
                // BT.601 conversion from limited range: luma 16 with chroma 128 gives 0, and luma
                // 235 gives about 255.
                double c = 1.164383 * (Y(x, y) - 16), du = U(x, y) - 128, dv = V(x, y) - 128;
                // Listed blue, green, red to match the byte order in memory; the fourth byte is
                // not compared.
                double rgb[3] = {c + 2.017232 * du, c - 0.391762 * du - 0.812968 * dv, c + 1.596027 * dv};
                // Clamping comes first, then adding 0.5 makes the truncating cast round to
                // nearest.
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(px[k] - static_cast<int>(std::clamp(rgb[k], 0.0, 255.0) + 0.5)));
            }
        // One step of tolerance leaves room for a converter that rounds differently from this
        // floating-point formula.
        EXPECT_LE(worst, 1);
    }
}

TEST(MpegDecSeek, NoFourccDropsVideo)
{
    VM_REQUIRE_FFMPEG();
    std::string path = make_clip("seek.vob", "vob");
    ASSERT_FALSE(path.empty());
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    // The fourcc stays as mpegDecInfoInit left it.
    info.flags = 4; // audio only: the video is not decoded
    EXPECT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.video_present, 0);
    EXPECT_EQ(info.audio_present, 1);
    mpegDecCloseMPEG(&info);
}

} // namespace

namespace {

// A file read through the callbacks that stops giving bytes once armed: after
// reads_left more reads every read fails, as on a truncated or unreadable medium.
struct FailingFile {
    std::vector<uint8_t> data;
    // One read position per opened handle; the handle is the index into this vector.
    std::vector<uint64_t> pos;
    int reads_left = -1; // -1: never fails
};
intptr_t failing_open(void* u, const char*)
{
    auto* m = static_cast<FailingFile*>(u);
    m->pos.push_back(0);
    return static_cast<intptr_t>(m->pos.size() - 1);
}
// The offset arrives as two 32-bit halves. Seeking to exactly the end is accepted, while anything
// beyond is refused and leaves the position alone; failing_read relies on this, as its unsigned
// size - pos would otherwise wrap.
int failing_seek(void* u, intptr_t h, uint32_t lo, uint32_t hi)
{
    auto* m = static_cast<FailingFile*>(u);
    const uint64_t to = (static_cast<uint64_t>(hi) << 32) | lo;
    if (to > m->data.size()) return 1;
    m->pos[static_cast<size_t>(h)] = to;
    return 0;
}
int failing_read(void* u, intptr_t h, void* buf, int n)
{
    auto* m = static_cast<FailingFile*>(u);
    // Tested before the decrement, so a count of 1 lets one read through and fails the next. The
    // count is shared by all handles, and -1 skips both branches. End of data returns 0 instead.
    if (m->reads_left == 0) return -1;
    if (m->reads_left > 0) --m->reads_left;
    uint64_t& pos = m->pos[static_cast<size_t>(h)];
    const size_t k = std::min<size_t>(static_cast<size_t>(n), m->data.size() - pos);
    std::memcpy(buf, m->data.data() + pos, k);
    pos += k;
    return static_cast<int>(k);
}
// The slot in pos is kept, so the indices of other handles stay valid.
void failing_close(void*, intptr_t) {}

// Reads that fail while a frame is decoded end the seek or step with the decode
// loop's message and result 1; once reads work again the next seek is exact.
TEST(MpegDecSeek, ReadFailureWhileDecodingFailsCleanly)
{
    VM_REQUIRE_FFMPEG();
    const std::string path = make_clip("seek.vob", "vob");
    ASSERT_FALSE(path.empty());
    auto ref = vmtest::decodeVideo(path, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    const size_t frame_bytes = static_cast<size_t>(176 * 144 * 3 / 2);
    for (int no_reorder : {0, 1}) {
        SCOPED_TRACE(no_reorder);
        FailingFile m;
        m.data = vmtest::readFile(path);
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = "memory.mpg";
        info.use_file_cb = 1;
        info.stream_size = m.data.size();
        info.file_open_cb = failing_open;
        info.file_seek_cb = failing_seek;
        info.file_read_cb = failing_read;
        info.file_close_cb = failing_close;
        info.file_cb_user = &m;
        // At 800 kbit/s a frame averages about 4000 bytes, more than one such buffer, so decoding
        // must come back to the read callback.
        info.buffer_size = 2048;
        info.no_reorder = no_reorder;
        std::memcpy(&info.fourcc, "I420", 4);
        std::vector<uint8_t> nr(frame_bytes);
        twFrameDesc desc;
        rdtest::i420_desc(desc, nr.data(), 176, 144);
        if (no_reorder) info.nr_picture_desc = &desc;
        ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
        // Captures by reference, so each call returns the picture as it stands then, from
        // whichever place this mode delivers to.
        auto delivered = [&] { return no_reorder ? nr : frame_i420(info); };

        // The seek's first read positions the reader; the decode's own reads fail.
        m.reads_left = 1;
        EXPECT_EQ(mpegDecSeekFrame(&info, 44), 1);
        EXPECT_STREQ(mpegDecGetLastErrString(), no_reorder
                                                    ? "Decode_To_Target_Frame_No_Reorder, bytes to process <= 0, 0"
                                                    : "Decode_To_Target_Frame(), bytes to process <= 0, 0");
        m.reads_left = -1;
        // Repeats the seek that just failed, which shows that the failure left nothing behind to
        // spoil the picture.
        ASSERT_EQ(mpegDecSeekFrame(&info, 44), 0) << mpegDecGetLastErrString();
        auto got = delivered();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(44 * frame_bytes)));

        // Stepping on with nothing more to read.
        m.reads_left = 0;
        int rc = 0;
        // Up to five frames follow 44. Some may still decode from bytes already read, so the loop
        // accepts successes and stops at the first failure, whichever step that is.
        for (int n = 45; n < info.frame_count && rc == 0; ++n) rc = mpegDecGetNextFrame(&info);
        EXPECT_EQ(rc, 1);
        EXPECT_STREQ(mpegDecGetLastErrString(),
                     no_reorder ? "Could not advance video pointer in Decode_Next_Picture_No_Reorder"
                                : "Decode_Next_Picture(), bytes to process <= 0, 0");
        m.reads_left = -1;
        ASSERT_EQ(mpegDecSeekFrame(&info, 10), 0) << mpegDecGetLastErrString();
        got = delivered();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(10 * frame_bytes)));
        mpegDecCloseMPEG(&info);
    }
}

} // namespace
