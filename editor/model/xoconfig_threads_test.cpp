// The configuration store used from several threads at once: readers, writers, deleters and
// savers on one handle (run under ThreadSanitizer with the "threads" label).
#include "xoconfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Three writers, three readers, a saver and a loader work on one handle. Most results are ignored
// because they depend on timing; firm checks wait until the threads have been joined.
TEST(ConfigThreads, ReadersAndWritersShareOneHandle)
{
    void* h = InifAlloc();
    ASSERT_NE(h, nullptr);
    char dir[] = "/tmp/vmcfgthreadsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/shared.cfg";

    constexpr int kRounds = 2000;
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            const std::string sec = "Writers/W" + std::to_string(w);
            for (int i = 0; i < kRounds; ++i) {
                // Only 17 names, so the rounds keep replacing and deleting the same keys while
                // readers look them up.
                const std::string key = "K" + std::to_string(i % 17);
                // Lengths run from 0 to 49, so with its zero a text fits the readers' 64 bytes.
                const std::string text(size_t(i % 50), char('a' + w));
                InifSet(h, sec.c_str(), key.c_str(), INIF_TEXT, text.c_str(), int(text.size()));
                InifSet(h, "Shared", "Counter", INIF_INT, &i, 4);
                if (i % 7 == 0) InifDelete(h, sec.c_str(), key.c_str());
                // The key may have been deleted just before, as in round 35, so the result isn't
                // checked.
                if (i % 5 == 0) InifComment(h, sec.c_str(), key.c_str(), "note", i & 1);
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&, r] {
            char buf[64];
            for (int i = 0; i < kRounds; ++i) {
                const std::string sec = "Writers/W" + std::to_string(i % 3);
                const std::string key = "K" + std::to_string((i + r) % 17);
                int type = 0;
                const int size = InifSize(h, sec.c_str(), key.c_str(), &type);
                const int got = InifGet(h, sec.c_str(), key.c_str(), INIF_TEXT, buf, sizeof buf);
                // Size and value come from two separate calls with writers in between, so they may
                // differ; each is only checked for its range.
                if (size < 0 || got < 0 || got > int(sizeof buf)) ++badReads;
                int counter;
                InifGet(h, "Shared", "Counter", INIF_INT, &counter, 4);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) InifSave(h, file.c_str());
    });
    threads.emplace_back([&] {
        const std::string text = "sLoaded={\n  iValue=5\n}\n";
        for (int i = 0; i < 50; ++i) InifLoadText(h, text.data(), text.size());
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(badReads.load(), 0);

    void* back = InifAlloc();
    ASSERT_EQ(InifSave(h, file.c_str()), 1);
    ASSERT_EQ(InifLoad(back, file.c_str()), 1);
    int counter = -1;
    EXPECT_EQ(InifGet(back, "Shared", "Counter", INIF_INT, &counter, 4), 4);
    // Whichever writer stores last, that is its own final round, so the counter must end at 1999.
    EXPECT_EQ(counter, kRounds - 1);
    InifFree(back);
    InifFree(h);
    unlink(file.c_str());
    rmdir(dir);
}

// Handles taken and given back while others are in use.
TEST(ConfigThreads, SlotsTakenAndFreedConcurrently)
{
    std::vector<std::thread> threads;
    // Each thread holds at most one slot at a time and stores its own number there. Reading
    // another number would mean that two threads had been given the same slot.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                void* h = InifAlloc();
                if (!h) continue;
                InifSet(h, "S", "K", INIF_INT, &t, 4);
                int v = -1;
                EXPECT_EQ(InifGet(h, "S", "K", INIF_INT, &v, 4), 4);
                EXPECT_EQ(v, t);
                InifFree(h);
            }
        });
    for (auto& t : threads) t.join();
}
