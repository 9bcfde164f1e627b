// Fast opens: frame counts from timestamps or GOP time codes, and seeks without an
// index, judged against the full scan and ffmpeg's decode.
#include "mpegdec.h"

#include "ffjudge.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

// 8 s of long-GOP MPEG-2 (open GOPs after the first, two B pictures per anchor).
std::string make_clip(const std::string& name, const std::string& format, const std::vector<std::string>& extra = {})
{
    std::string path = vmtest::tempPath(name);
    if (access(path.c_str(), R_OK) == 0) return path;
    std::vector<std::string> argv = {"timeout",
                                     "60",
                                     "ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=176x144:rate=25:duration=8"};
    if (format != "mpeg2video") {
        for (const char* a : {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=8", "-c:a", "mp2"})
            argv.emplace_back(a);
    }
    for (const char* a : {"-c:v", "mpeg2video", "-g", "24", "-bf", "2", "-b:v", "600k"}) argv.emplace_back(a);
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-f", format, path});
    return vmtest::run(argv, true).status == 0 ? path : "";
}

std::vector<uint8_t> frame_i420(const mpegDecInfo& info)
{
    const int w = info.width, h = info.height;
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), info.plane_y + y * info.stride_y, info.plane_y + y * info.stride_y + w);
    for (const uint8_t* plane : {info.plane_u, info.plane_v})
        for (int y = 0; y < h / 2; ++y)
            out.insert(out.end(), plane + y * info.stride_uv, plane + y * info.stride_uv + w / 2);
    return out;
}

struct Opened {
    mpegDecInfo info;
    bool ok = false;
    Opened(const std::string& path, int fast)
    {
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        std::memcpy(&info.fourcc, "I420", 4);
        info.buffer_size = 65536;
        info.fast_index = fast;
        ok = mpegDecOpenMPEG(&info) == 0;
    }
    ~Opened() { mpegDecCloseMPEG(&info); }
};

TEST(MpegDecFastOpen, CountsAndSeeksMatchTheFullScan)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        const char* format;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"fast.vob", "vob", {}},
        {"fast.ts", "mpegts", {}},
        {"fast_closed.ts", "mpegts", {"-flags", "+cgop", "-sc_threshold", "1000000000"}},
        // Constant rate, so the time codes' duration agrees with the stream's size.
        {"fast.m2v", "mpeg2video", {"-b:v", "300k", "-minrate", "300k", "-maxrate", "300k", "-bufsize", "600k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_clip(c.name, c.format, c.extra);
        ASSERT_FALSE(path.empty());
        auto ref = vmtest::decodeVideo(path, "yuv420p");
        ASSERT_TRUE(ref.has_value());
        Opened full(path, 0), fast(path, 1);
        ASSERT_TRUE(full.ok && fast.ok) << mpegDecGetLastErrString();
        const size_t frame_bytes = static_cast<size_t>(176 * 144 * 3 / 2);
        EXPECT_EQ(ref->size() / frame_bytes, static_cast<size_t>(full.info.frame_count));
        EXPECT_EQ(fast.info.frame_count, full.info.frame_count);
        EXPECT_EQ(fast.info.frame_count_estimated, 0);
        EXPECT_EQ(fast.info.gop_n, full.info.gop_n);
        EXPECT_EQ(fast.info.gop_m, full.info.gop_m);
        // A fast open keeps no index records to save.
        EXPECT_EQ(mpegDecSaveIdx(&fast.info, nullptr, vmtest::tempPath("fast_none.vdx").c_str()), 1);

        const int frames = std::min(fast.info.frame_count, full.info.frame_count);
        std::vector<int> order(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) order[static_cast<size_t>(i)] = i;
        std::mt19937 rng(11);
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(60);
        // Far jumps both ways, the last frame, and leading B pictures of open GOPs.
        for (int n : {frames - 1, 0, 25, 26, 49, 50, 190, 3}) order.push_back(n);
        for (int n : order) {
            ASSERT_EQ(mpegDecSeekFrame(&fast.info, n), 0) << n << " " << mpegDecGetLastErrString();
            auto got = frame_i420(fast.info);
            ASSERT_EQ(got.size(), frame_bytes);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(n * frame_bytes)))
                << "frame " << n;
        }
        // Stepping on after a fast seek.
        ASSERT_EQ(mpegDecSeekFrame(&fast.info, 100), 0);
        for (int n = 101; n < 140; ++n) {
            ASSERT_EQ(mpegDecGetNextFrame(&fast.info), 0);
            auto got = frame_i420(fast.info);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(n * frame_bytes)))
                << "step " << n;
        }
        EXPECT_EQ(mpegDecSeekFrame(&fast.info, frames), 2);

        // Coded-picture access takes the full scan once; seeks then use its index.
        ASSERT_EQ(mpegDecSeekCodedFrame(&fast.info, 30), 0);
        ASSERT_EQ(mpegDecSeekCodedFrame(&full.info, 30), 0);
        EXPECT_EQ(fast.info.coded_frame_size, full.info.coded_frame_size);
        EXPECT_EQ(fast.info.frame_count, full.info.frame_count);
        ASSERT_EQ(mpegDecSeekFrame(&fast.info, 77), 0);
        auto got = frame_i420(fast.info);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(77 * frame_bytes)));
    }
}

// A clip too short for the start scan's GOPs falls back to the full scan.
TEST(MpegDecFastOpen, ShortClipTakesTheFullScan)
{
    VM_REQUIRE_FFMPEG();
    std::string path = vmtest::tempPath("fast_short.ts");
    auto res =
        vmtest::run({"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=176x144:rate=25:duration=1", "-c:v", "mpeg2video", "-g", "12", "-f", "mpegts", path},
                    true);
    ASSERT_EQ(res.status, 0);
    Opened fast(path, 1);
    ASSERT_TRUE(fast.ok) << mpegDecGetLastErrString();
    EXPECT_EQ(fast.info.frame_count, 25);
    EXPECT_EQ(mpegDecSaveIdx(&fast.info, nullptr, vmtest::tempPath("fast_short.vdx").c_str()), 0);
}

} // namespace
