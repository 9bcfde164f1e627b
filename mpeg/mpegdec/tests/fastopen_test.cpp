// Fast opens: frame counts from timestamps or GOP time codes, and seeks without an
// index, judged against the full scan and ffmpeg's decode.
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

using rdtest::frame_i420;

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

namespace {

// Every sequence header of an elementary stream made to state this bit rate (400 bit/s units).
void state_bit_rate(std::vector<uint8_t>& es, uint32_t value)
{
    for (size_t i = 0; i + 11 < es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1 || es[i + 3] != 0xB3) continue;
        es[i + 8] = static_cast<uint8_t>(value >> 10);
        es[i + 9] = static_cast<uint8_t>(value >> 2);
        es[i + 10] = static_cast<uint8_t>((es[i + 10] & 0x3F) | ((value & 3) << 6));
    }
}

// Elementary streams whose sequence headers state a rate far from their real one: the
// fast open only estimates the frame count (too few frames when the stated rate is
// high, far too many when it is low), and frames are found by their share of the
// bytes. Every seek delivers a real frame of ffmpeg's decode, in the coded order of
// the frame numbers and near their share, and stepping on gives the frames after it.
TEST(MpegDecFastOpen, EstimatedCountSeeksByByteProportion)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        std::vector<std::string> rates;
        uint32_t stated; // 0: as ffmpeg wrote it
        int buffer;
    };
    const Case cases[] = {
        {"fast_est_high.m2v", {"-b:v", "200k", "-maxrate", "8000k", "-bufsize", "1835k"}, 0, 16384},
        {"fast_est_low.m2v", {"-g", "12", "-b:v", "300k"}, 20, 65536},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string path = make_clip(cs.name, "mpeg2video", cs.rates);
        ASSERT_FALSE(path.empty());
        if (cs.stated) {
            auto es = vmtest::readFile(path);
            state_bit_rate(es, cs.stated);
            path = vmtest::tempPath(std::string("stated_") + cs.name);
            ASSERT_TRUE(vmtest::writeFile(path, es.data(), es.size()));
        }
        auto ref = vmtest::decodeVideo(path, "yuv420p");
        ASSERT_TRUE(ref.has_value());
        const size_t frame_bytes = static_cast<size_t>(176 * 144 * 3 / 2);
        const int real = static_cast<int>(ref->size() / frame_bytes);
        ASSERT_EQ(real, 200);
        // Each reference frame differs from every other (the test source moves).
        auto match = [&](const std::vector<uint8_t>& got) {
            for (int k = 0; k < real; ++k)
                if (std::equal(got.begin(), got.end(), ref->begin() + static_cast<ptrdiff_t>(k * frame_bytes)))
                    return k;
            return -1;
        };
        for (int no_reorder : {0, 1}) {
            SCOPED_TRACE(no_reorder);
            mpegDecInfo info;
            mpegDecInfoInit(&info);
            info.file_name = path.c_str();
            std::memcpy(&info.fourcc, "I420", 4);
            info.buffer_size = cs.buffer;
            info.fast_index = 1;
            std::vector<uint8_t> nr(frame_bytes);
            twFrameDesc desc{};
            info.no_reorder = no_reorder;
            ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
            EXPECT_EQ(info.frame_count_estimated, 1);
            ASSERT_GT(info.frame_count, 0);
            if (cs.stated)
                ASSERT_GT(info.frame_count, real * 4);
            else
                ASSERT_LT(info.frame_count, real / 4);
            const int est = info.frame_count;
            if (no_reorder) {
                rdtest::i420_desc(desc, nr.data(), 176, 144);
                info.nr_picture_desc = &desc;
            }
            auto delivered = [&] { return no_reorder ? nr : frame_i420(info); };
            // Backwards, so that no seek is a short step on from the frame before.
            std::vector<int> order;
            for (int i = std::min(est, 160) - 1; i >= 0; --i)
                order.push_back(static_cast<int>(int64_t{i} * est / std::min(est, 160)));
            int previous = real;
            for (int n : order) {
                ASSERT_EQ(mpegDecSeekFrame(&info, n), 0) << n << " " << mpegDecGetLastErrString();
                const int k = match(delivered());
                ASSERT_GE(k, 0) << "frame " << n << " is none of ffmpeg's";
                // Bytes follow the coded order: an anchor lies before the B pictures shown ahead of it.
                EXPECT_LE(k, previous + 3) << n;
                EXPECT_LE(std::abs(k - static_cast<int>(int64_t{n} * real / est)), 30)
                    << n; // a group of 24 and its B pictures
                previous = k;
                if (no_reorder) continue;
                // Stepping on gives the frames shown after it.
                if (n + 1 < est && k + 1 < real) {
                    ASSERT_EQ(mpegDecGetNextFrame(&info), 0) << mpegDecGetLastErrString();
                    EXPECT_EQ(match(delivered()), k + 1) << n;
                }
            }
            EXPECT_EQ(mpegDecSeekFrame(&info, est), 2);
            if (!no_reorder) {
                // Coded-picture access scans once: the count is then exact, and so are the seeks.
                ASSERT_EQ(mpegDecSeekCodedFrame(&info, 30), 0) << mpegDecGetLastErrString();
                EXPECT_EQ(info.frame_count, real);
                EXPECT_EQ(info.frame_count_estimated, 0);
                ASSERT_EQ(mpegDecSeekFrame(&info, 77), 0);
                EXPECT_EQ(match(delivered()), 77);
            }
            mpegDecCloseMPEG(&info);
        }
    }
}

} // namespace
