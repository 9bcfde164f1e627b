/*
 * Checks how the model lock counts levels on one thread and shuts out others, and how the project
 * observer behaves with empty slots and after its end. The lock tests probe the mutex from a
 * second thread through freeForOtherThread, since a recursive mutex does not refuse its own
 * holder. The observer test works through global pointers and sets both hooks back to null when it
 * is done.
 */
#include "xoaccess.h"
#include "twprojectcallbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

// Whether another thread could take the model lock right now.
bool freeForOtherThread()
{
    // A plain bool is enough: join orders the thread's write before the read below. A successful
    // try gives the mutex back at once.
    bool got = false;
    std::thread t([&] {
        if (pthread_mutex_trylock(&XoAccessCS) == 0) {
            got = true;
            pthread_mutex_unlock(&XoAccessCS);
        }
    });
    t.join();
    return got;
}

} // namespace

TEST(ModelLock, RecursiveOnOneThreadExclusiveAcrossThreads)
{
    EXPECT_TRUE(freeForOtherThread());
    XoAccessEnter();
    XoAccessEnter();
    EXPECT_FALSE(freeForOtherThread());
    XoAccessLeave();
    EXPECT_FALSE(freeForOtherThread()); // one level still held
    XoAccessLeave();
    EXPECT_TRUE(freeForOtherThread());
}

TEST(ModelLock, BlockedThreadRunsAfterTheLastLeave)
{
    std::atomic<int> stage{0};
    XoAccessEnter();
    XoAccessEnter();
    std::thread t([&] {
        stage = 1;
        XoAccessEnter(); // blocks until both levels are left
        stage = 2;
        XoAccessLeave();
    });
    while (stage.load() < 1) std::this_thread::yield();
    XoAccessLeave();
    // One of the two levels is still held, so the other thread cannot have got past its
    // XoAccessEnter.
    EXPECT_NE(stage.load(), 2);
    XoAccessLeave();
    t.join();
    EXPECT_EQ(stage.load(), 2);
}

// A releaser gives up every level the thread holds and takes them all back; without the lock
// it does nothing.
TEST(ModelLock, AReleaserGivesUpEveryLevelForItsScope)
{
    {
        XoAccessReleaser none;
        EXPECT_FALSE(XoAccessHeld());
        EXPECT_TRUE(freeForOtherThread());
    }
    EXPECT_FALSE(XoAccessHeld());
    XoAccessEnter();
    XoAccessEnter();
    {
        XoAccessReleaser wait;
        EXPECT_FALSE(XoAccessHeld());
        EXPECT_TRUE(freeForOtherThread());
    }
    EXPECT_TRUE(XoAccessHeld());
    EXPECT_FALSE(freeForOtherThread());
    XoAccessLeave();
    EXPECT_FALSE(freeForOtherThread()); // still one level
    XoAccessLeave();
    EXPECT_TRUE(freeForOtherThread());
}

TEST(ModelLock, NestedWorkersCountExactly)
{
    long counter = 0;
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; ++k)
        ts.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                XoAccessLocker outer;
                XoAccessLocker inner;
                // The counter is not atomic: the lock alone keeps increments from being lost, so 4
                // * 2000 must give exactly 8000.
                ++counter;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_TRUE(freeForOtherThread());
}

namespace {
// Raised by the create hook and lowered by the destroy hook: 1 while cb lives, 0 afterwards.
int g_backTracks = 0;
VmTrack* g_corrected = nullptr;
} // namespace

TEST(Observer, EmptySlotsVersionAndNewTrackCorrection)
{
    TwBackTrackCreate = [] { ++g_backTracks; };
    TwBackTrackDestroy = [] { --g_backTracks; };
    {
        TwProjectCallbacks cb;
        EXPECT_EQ(g_backTracks, 1);
        EXPECT_EQ(cb.timelineCb, nullptr);
        EXPECT_EQ(cb.trackCb, nullptr);
        EXPECT_EQ(cb.clipCb, nullptr);
        EXPECT_EQ(cb.videoCorrection, nullptr);
        EXPECT_EQ(cb.audioCorrection, nullptr);
        EXPECT_EQ(cb.newTrackCorrection, nullptr);
        EXPECT_EQ(cb.version, 5506u);
        TwProCb = &cb;
        // This test compares the address but does not read through it as a track.
        auto* track = reinterpret_cast<VmTrack*>(&cb); // opaque here
        TwNewTrackCorrection(track);                   // slot empty: nothing happens
        cb.newTrackCorrection = [](VmTrack* t) { g_corrected = t; };
        TwNewTrackCorrection(track);
        EXPECT_EQ(g_corrected, track);
    }
    EXPECT_EQ(g_backTracks, 0);
    // The test does not clear TwProCb itself, so the null comes from the end of cb's life.
    EXPECT_EQ(TwProCb, nullptr);
    TwNewTrackCorrection(nullptr); // no observer: nothing happens
    TwBackTrackCreate = nullptr;
    TwBackTrackDestroy = nullptr;
}
