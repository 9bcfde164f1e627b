// Recorder (.vro) files: pictures are described 704 wide; one coded 720 wide gives its
// centre 704 columns. Judged by ffmpeg's decode (cropped for the 720-wide file).
#include "frames.h"
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"
#include "twmpgdec/twmpgdec.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace {

using rdtest::frame_i420;

// The reference holds whole frames back to back, so frame n starts at n times the size of the
// picture under test. A reference that ends before frame n is complete gives false, and the size
// check comes first so that the comparison never reads past its end.
bool same_frame(const std::vector<uint8_t>& got, const std::vector<uint8_t>& ref, int n)
{
    const size_t bytes = got.size();
    return (n + 1) * bytes <= ref.size() &&
           std::equal(got.begin(), got.end(), ref.begin() + static_cast<ptrdiff_t>(n * bytes));
}

TEST(MpegDecRecorder, Widths704And720OpenAndDecode)
{
    VM_REQUIRE_FFMPEG();
    namespace fs = std::filesystem;
    // 720 exercises the narrowing to 704 columns; 704 is the control, where coded and described
    // widths already agree.
    for (int coded : {720, 704}) {
        SCOPED_TRACE(coded);
        const std::string base = vmtest::tempPath("recorder_" + std::to_string(coded));
        const std::string vro = base + ".vro", mpg = base + ".mpg";
        // Index files left by an earlier run would be taken by the first open, and the scan would
        // go untested.
        fs::remove(base + ".vdx");
        fs::remove(base + ".adx");
        // Groups of at most 15 pictures with up to 2 B pictures in a row mean that many seek
        // targets depend on other pictures being decoded first.
        auto made = vmtest::run({"timeout",
                                 "60",
                                 "ffmpeg",
                                 "-nostdin",
                                 "-v",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=" + std::to_string(coded) + "x480:rate=30000/1001:duration=1.5",
                                 "-c:v",
                                 "mpeg2video",
                                 "-g",
                                 "15",
                                 "-bf",
                                 "2",
                                 "-b:v",
                                 "4000k",
                                 "-f",
                                 "vob",
                                 vro},
                                true);
        ASSERT_EQ(made.status, 0);
        // The bytes are identical, so any difference in the reported width comes from the file
        // name alone.
        fs::copy_file(vro, mpg, fs::copy_options::overwrite_existing);
        std::vector<std::string> crop;
        // The centre starts at column (720 - 704) / 2 = 8, so columns 8 to 711 are kept and 8 are
        // dropped on each side.
        if (coded == 720) crop = {"-vf", "crop=704:480:8:0"};
        auto ref = vmtest::decodeVideo(vro, "yuv420p", {"-f", "mpeg"}, crop);
        ASSERT_TRUE(ref.has_value());
        // I420 takes 12 bits a pixel: 704 * 480 * 3 / 2 = 506880 bytes. This holds for both coded
        // widths, since the 720 reference is already cropped.
        const size_t frame_bytes = 704 * 480 * 3 / 2;
        // 1.5 seconds at 30000/1001 frames a second is about 45 frames.
        const int frames = static_cast<int>(ref->size() / frame_bytes);
        ASSERT_GT(frames, 30);

        // The same file under another name keeps its coded width.
        {
            mpegDecInfo info;
            mpegDecInfoInit(&info);
            info.file_name = mpg.c_str();
            std::memcpy(&info.fourcc, "I420", 4);
            ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
            EXPECT_EQ(info.width, coded);
            // The 12-bit width follows the 4-byte start code: byte 4 holds its upper 8 bits, the
            // high half of byte 5 its lower 4. 720 is 0x2D0, so 0x2D << 4 | 0 gives 720.
            EXPECT_EQ((info.seq_header[4] << 4) | (info.seq_header[5] >> 4), coded);
            mpegDecCloseMPEG(&info);
        }
        // First open scans and writes the index files; the second takes them.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            mpegDecInfo info;
            mpegDecInfoInit(&info);
            info.file_name = vro.c_str();
            std::memcpy(&info.fourcc, "I420", 4);
            ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
            EXPECT_EQ(fs::exists(base + ".vdx"), true);
            EXPECT_EQ(info.width, 704);
            EXPECT_EQ(info.height, 480);
            // The sequence header handed to the caller has to agree with info.width, even where
            // the stream is coded 720 wide (0x2D0 becomes 0x2C0).
            EXPECT_EQ((info.seq_header[4] << 4) | (info.seq_header[5] >> 4), 704);
            EXPECT_EQ(info.frame_count, frames);
            std::vector<int> order(static_cast<size_t>(frames));
            for (int i = 0; i < frames; ++i) order[static_cast<size_t>(i)] = i;
            // A fixed seed keeps a failure repeatable, while adding the pass gives each open its
            // own seek order.
            std::mt19937 rng(5 + pass);
            std::shuffle(order.begin(), order.end(), rng);
            // Cutting the shuffled list leaves 12 distinct frames, visited both forwards and
            // backwards.
            order.resize(12);
            for (int n : order) {
                ASSERT_EQ(mpegDecSeekFrame(&info, n), 0) << n << " " << mpegDecGetLastErrString();
                EXPECT_TRUE(same_frame(frame_i420(info), *ref, n)) << "frame " << n;
            }
            // The decoder met the coded width: pictures come from the conversion buffer.
            EXPECT_EQ(mpegdec::priv(&info)->vro_size_change, coded != 704);
            EXPECT_EQ(mpegdec::priv(&info)->vro_width, coded == 704 ? 0 : coded);
            // The seek consumes frame 3, so the first step must return frame 4. Running to frame
            // 19 carries the stepping across a group boundary, as groups hold at most 15 pictures.
            ASSERT_EQ(mpegDecSeekFrame(&info, 3), 0);
            for (int n = 4; n < 20; ++n) {
                ASSERT_EQ(mpegDecGetNextFrame(&info), 0) << mpegDecGetLastErrString();
                EXPECT_TRUE(same_frame(frame_i420(info), *ref, n)) << "step " << n;
            }
            mpegDecCloseMPEG(&info);
        }
        // Without reordering the decoder writes the 704 columns into the caller's frame.
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = vro.c_str();
        std::memcpy(&info.fourcc, "I420", 4);
        info.no_reorder = 1;
        // desc points into this buffer, so it must keep its size and stay alive until the file is
        // closed.
        std::vector<uint8_t> nr(frame_bytes);
        twFrameDesc desc;
        rdtest::i420_desc(desc, nr.data(), 704, 480);
        info.nr_picture_desc = &desc;
        ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
        // Starting at the last frame and then going back, to the first and forward again covers
        // both seek directions. The result is read from nr itself, not through frame_i420.
        for (int n : {frames - 1, 17, 0, 31}) {
            ASSERT_EQ(mpegDecSeekFrame(&info, n), 0) << n << " " << mpegDecGetLastErrString();
            EXPECT_TRUE(same_frame(nr, *ref, n)) << "frame " << n;
        }
        mpegDecCloseMPEG(&info);
    }
}

// A link planted under the index file's name is replaced by the index, never written through.
TEST(MpegDecRecorder, IndexFilesNeverFollowALink)
{
    VM_REQUIRE_FFMPEG();
    namespace fs = std::filesystem;
    const std::string base = vmtest::tempPath("recorder_link");
    const std::string vro = base + ".vro", victim = base + ".victim";
    // Removing a link deletes the link and not its target. The .vdx name must be free, because
    // create_symlink throws if it already exists.
    for (const char* ext : {".vdx", ".adx"}) fs::remove(base + ext);
    ASSERT_EQ(vmtest::run({"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=720x480:rate=30000/1001:duration=0.5", "-c:v", "mpeg2video", "-f", "vob", vro},
                          true)
                  .status,
              0);
    {
        // The four bytes written here are what the size check after each open relies on.
        std::FILE* f = std::fopen(victim.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    fs::create_symlink(victim, base + ".vdx");
    int frames = 0;
    for (int pass = 0; pass < 2; ++pass) { // the second open takes the index written by the first
        SCOPED_TRACE(pass);
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = vro.c_str();
        std::memcpy(&info.fourcc, "I420", 4);
        ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
        // The first pass sets the count, so the equality below only has force on the second, where
        // the count from the index must match the one from the scan.
        if (pass == 0) frames = info.frame_count;
        EXPECT_EQ(info.frame_count, frames);
        EXPECT_GT(frames, 10);
        mpegDecCloseMPEG(&info);
        // is_symlink looks at the name itself without following it, so this shows that the link
        // was replaced by a real file.
        EXPECT_FALSE(fs::is_symlink(base + ".vdx"));
        EXPECT_EQ(fs::file_size(victim), 4u);
    }
    // The trailing dot in the pattern lets the finished recorder_link.vdx pass, while a name such
    // as recorder_link.vdx.tmp would fail.
    for (const auto& e : fs::directory_iterator(fs::path(base).parent_path()))
        EXPECT_EQ(e.path().string().find(".vdx."), std::string::npos) << e.path(); // no temporary left
}

} // namespace
