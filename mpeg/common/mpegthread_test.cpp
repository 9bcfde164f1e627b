// The thread layer: semaphore counts, wake-ups across threads, the processor
// count override and a refused thread start.
#include "common/mpegthread.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// What a waiting thread shares with its test: passed counts the waits that have returned and is
// atomic because the test polls it while the thread runs.
struct WaitJob {
    thrSemaphore* sem;
    std::atomic<int> passed{0};
    int waits;
};

void* waitMany(void* arg)
{
    auto* j = static_cast<WaitJob*>(arg);
    for (int i = 0; i < j->waits; ++i) {
        thrWait(j->sem, -1);
        j->passed.fetch_add(1);
    }
    return nullptr;
}

} // namespace

TEST(ThreadLayer, CountTwoLetsTwoWaitsPassAndBlocksTheThird)
{
    thrSemaphore sem;
    thrSemInit(&sem, 2);
    // A count of 2 against 3 waits leaves the thread blocked in its third wait until the signal
    // below.
    WaitJob job{&sem, {}, 3};
    thrHandle h;
    ASSERT_EQ(thrCreate(&h, waitMany, &job), 0);
    // The third wait can only pass after the signal; the join proves it did.
    while (job.passed.load() < 2) std::this_thread::yield();
    // Gives a third wait that wrongly passes the time to show; without the pause the next check
    // could run before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(job.passed.load(), 2);
    int32_t previous = -1;
    thrSignal(&sem, &previous);
    EXPECT_GE(previous, 0);
    EXPECT_EQ(thrJoin(&h, 0), 0);
    EXPECT_EQ(thrNoop(&h), 0);
    EXPECT_EQ(job.passed.load(), 3);
    // Two initial units plus one signal minus three waits leaves 0. Reading count without the
    // mutex is fine here because the thread has been joined.
    EXPECT_EQ(sem.count, 0);
    thrSemDestroy(&sem);
}

TEST(ThreadLayer, SignalReportsThePreviousCount)
{
    thrSemaphore sem;
    thrSemInit(&sem, 0);
    int32_t previous = -1;
    thrSignal(&sem, &previous);
    EXPECT_EQ(previous, 0);
    thrSignal(&sem, &previous);
    EXPECT_EQ(previous, 1);
    thrWait(&sem, -1);
    thrWait(&sem, -1);
    EXPECT_EQ(sem.count, 0);
    thrSemDestroy(&sem);
}

TEST(ThreadLayer, CpuCountOverride)
{
    const int real = thrCpuCount(0);
    EXPECT_GE(real, 1);
    thrSetCpuCountOverride(3);
    EXPECT_EQ(thrCpuCount(0), 3);
    // The override is process-wide, so it has to end here or the affinity test would be given 3 as
    // well.
    thrSetCpuCountOverride(0);
    EXPECT_EQ(thrCpuCount(0), real);
}

TEST(ThreadLayer, CpuCountFollowsTheAffinity)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(thrCpuCount(0), CPU_COUNT(&saved));
    EXPECT_GE(thrOnlineCpuCount(0), thrCpuCount(0));
    // Held to one of its processors, the thread counts one.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Process number 0 means the calling thread, so only this thread is restricted. The saved mask
    // is put back below, or later tests on this thread would stay on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(thrCpuCount(0), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(ThreadLayer, ForcedCreateFailureIsReported)
{
    thrFailNextCreates(1);
    thrHandle h;
    // With zero waits, the thread that does start returns without touching the null semaphore.
    WaitJob job{nullptr, {}, 0};
    EXPECT_EQ(thrCreate(&h, waitMany, &job), EAGAIN);
    ASSERT_EQ(thrCreate(&h, waitMany, &job), 0);
    thrJoin(&h, 0);
}
