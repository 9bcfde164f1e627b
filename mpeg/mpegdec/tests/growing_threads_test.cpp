// A writer thread multiplexes a transport stream through the index byte streams
// while a reader thread follows it: the frames it reads equal the finished file's.
#include "growing_fixture.h"
#include "mpegdec.h"

#include "ffjudge.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace growtest;

TEST(MpegDecGrowingThreads, ReaderFollowsAWriterThread)
{
    VM_REQUIRE_FFMPEG();
    const Finished& done = finished();
    ASSERT_FALSE(done.frames.empty());
    const std::string ts = vmtest::tempPath("grow_thread.ts");
    mpegDecInfo info;
    initRecord(info, ts);
    info.flags = 1; // pictures only
    IndexPipe vpipe;
    ASSERT_EQ(mpegDecOpenTSStream(&info, nullptr, &vpipe.bs), 0);
    std::atomic<bool> finishedWriting{false};
    // Needs no atomic: the writer thread sets it, and this thread reads it only after the join.
    bool written = false;
    std::thread writer([&] {
        DirectWriter main(ts);
        written = multiplex(&main.bs, nullptr, &vpipe.bs, false);
        finishedWriting = true;
    });
    std::vector<uint64_t> frames;
    bool failed = false;
    int ready = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!failed && std::chrono::steady_clock::now() < deadline) {
        // Read before the pass, not after it. Once the flag is seen set, one whole pass still
        // follows, which takes in the last records. Checked afterwards, the loop could end without
        // the frames indexed during its final pass.
        const bool last = finishedWriting.load();
        if (ready != 0) ready = mpegDecInitTS(&info);
        if (ready == 0) {
            failed = mpegDecSeekFrameTS(&info, -1) != 0;
            while (!failed && int(frames.size()) < info.frame_count) {
                failed = mpegDecSeekFrameTS(&info, int(frames.size())) != 0;
                if (!failed) frames.push_back(frameSum(info));
            }
        } else if (ready != 11) {
            // While waiting, only 11 is acceptable. No audio index was given, so there is no audio
            // header to wait for.
            failed = true;
        }
        if (last) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Joined before any ASSERT can return, since destroying a std::thread that is still joinable
    // ends the program.
    writer.join();
    ASSERT_TRUE(written);
    EXPECT_FALSE(failed) << mpegDecGetLastErrString();
    EXPECT_EQ(frames, done.frames);
    mpegDecCloseMPEG(&info);
}
