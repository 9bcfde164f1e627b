// The open cache is shared by every thread of the process: opens of the same and of
// other files on several threads at once look up and store slots under its lock.
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(MpegDecThreads, OpenCacheSharedByThreads)
{
    VM_REQUIRE_FFMPEG();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(vmtest::tempPath("cache_threads" + std::to_string(i) + ".m1v"));
        ASSERT_EQ(vmtest::run({"timeout", "30", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=64x48:rate=25:duration=0.4", "-c:v", "mpeg1video", "-f", "mpeg1video",
                               names.back()},
                              true)
                      .status,
                  0);
    }
#ifdef TWMPGDEC_PATH
    // A sanitizer's dlopen does not search the run path: the decoder library by its path.
    mpegdec_set_decoder_library(TWMPGDEC_PATH);
#endif
    mpegdec::clear_open_cache();
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0), frames(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                mpegDecInfo info;
                mpegDecInfoInit(&info);
                info.file_name = names[size_t(i + t) % names.size()].c_str();
                info.flags = 1;
                std::memcpy(&info.fourcc, "I420", 4);
                if (mpegDecOpenMPEG(&info) != 0 || mpegDecSeekFrame(&info, 3) != 0) {
                    ++failures[size_t(t)];
                } else {
                    frames[size_t(t)] = info.frame_count;
                }
                mpegDecCloseMPEG(&info);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(failures[size_t(t)], 0) << t;
        EXPECT_EQ(frames[size_t(t)], 10) << t;
    }
    EXPECT_GT(mpegdec::cache_hits(), 0);
    mpegdec_set_decoder_library(nullptr);
}
