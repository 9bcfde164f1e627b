/*
 * Checks the ring buffer's positions, its capacity rule and the front margin that makes areas
 * crossing the wrap contiguous. Small hand-worked cases come first, then a long random run in
 * which a plain queue predicts each result. A write area is filled and then committed; a read area
 * stays queued until it is consumed.
 */
#include "common/fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace {

TEST(KitFifo, Creation)
{
    fifo* f = fifoNew(10, 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start, 0u);
    EXPECT_EQ(f->end, 10u);
    fifoDelete(f);
    EXPECT_EQ(fifoNew(5, 6, 1), nullptr);
    f = fifoNew(10, 4, 2);
    ASSERT_NE(f, nullptr);
    // A margin argument of 4 reserves 3 items in front, so the ring runs from 3 to 13, and 13
    // items of 2 bytes make 26.
    EXPECT_EQ(f->start, 3u);
    EXPECT_EQ(f->end, 13u);
    EXPECT_EQ(f->size, 26u);
    fifoDelete(f);
    EXPECT_EQ(fifoDelete(nullptr), 0);
}

TEST(KitFifo, FullLeavesOneItem)
{
    fifo* f = fifoNew(8, 0, 1);
    uint8_t buf[16] = {};
    // Equal read and write positions mean empty, so a ring of 8 holds 7 items at most.
    EXPECT_EQ(fifoWrite(f, buf, 16), 7u);
    EXPECT_EQ(fifoFreeSpace(f), 0u);
    EXPECT_EQ(fifoUsed(f), f->end - f->start - 1);
    EXPECT_EQ(fifoWritePtr(f, 1), nullptr);
    fifoDelete(f);
}

TEST(KitFifo, ReadAcrossWrapNeedsMargin)
{
    fifo* f = fifoNew(8, 2, 1); // margin of one item
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fifoWrite(f, buf, 6);
    fifoConsume(f, 5);
    fifoWrite(f, buf, 4); // wraps: tail holds 3 items, more than the margin
    EXPECT_EQ(fifoUsed(f), 5u);
    // The ring spans 1 to 9, with read at 6 and write at 3. Four items would need the 3 of the
    // tail moved in front of start, where there is room for 1; three items lie in the tail
    // already.
    EXPECT_EQ(fifoReadPtr(f, 4), nullptr);
    EXPECT_NE(fifoReadPtr(f, 3), nullptr);
    fifoDelete(f);
}

TEST(KitFifo, WriteAreaAcrossWrapUsesMargin)
{
    fifo* f = fifoNew(8, 5, 1); // margin of four items
    uint8_t buf[8] = {};
    fifoWrite(f, buf, 6);
    fifoConsume(f, 6);
    // Two items fit before end; the area begins two items in front of start.
    auto* p = static_cast<uint8_t*>(fifoWritePtr(f, 5));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 5; ++i) p[i] = uint8_t(10 + i);
    // The area began at 2 with start at 4, so the commit copies its first two items to the ring's
    // tail at 10 and 11 and sets write to 7.
    fifoCommit(f, 5);
    EXPECT_EQ(fifoUsed(f), 5u);
    auto* r = static_cast<uint8_t*>(fifoReadPtr(f, 5));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i], 10 + i);
    fifoDelete(f);
}

// Random writes and reads through every operation agree with a plain queue.
TEST(KitFifo, RandomAgainstQueue)
{
    // Arguments 0 and 1 both give no front items; 9 gives 8, enough for the longest request of 8.
    for (uint32_t margin : {0u, 1u, 4u, 9u}) {
        fifo* f = fifoNew(23, margin, 2);
        std::deque<uint16_t> model;
        std::mt19937 rng(margin + 7);
        uint16_t next = 0;
        for (int step = 0; step < 4000; ++step) {
            uint32_t n = rng() % 9;
            switch (rng() % 4) {
                case 0: {
                    std::vector<uint16_t> v(n);
                    for (auto& x : v) x = next++;
                    uint32_t k = fifoWrite(f, v.data(), n);
                    ASSERT_EQ(k, std::min<uint32_t>(n, 22 - uint32_t(model.size())));
                    model.insert(model.end(), v.begin(), v.begin() + k);
                    break;
                }
                case 1: {
                    auto* p = static_cast<uint16_t*>(fifoWritePtr(f, n));
                    // Null is a valid answer when no contiguous area exists; the queue must then
                    // stay as it was.
                    if (p) {
                        ASSERT_LE(model.size() + n, 22u);
                        for (uint32_t i = 0; i < n; ++i) model.push_back(p[i] = next++);
                        fifoCommit(f, n);
                    }
                    break;
                }
                case 2: {
                    auto* p = static_cast<uint16_t*>(fifoReadPtr(f, n));
                    if (p) {
                        ASSERT_LE(n, model.size());
                        // Reading may move the read position into the margin but consumes nothing,
                        // so the model keeps its items.
                        for (uint32_t i = 0; i < n; ++i)
                            ASSERT_EQ(p[i], model[i]) << "margin " << margin << " step " << step;
                    }
                    break;
                }
                default: {
                    uint32_t k = std::min<uint32_t>(n, uint32_t(model.size()));
                    fifoConsume(f, n);
                    model.erase(model.begin(), model.begin() + k);
                }
            }
            ASSERT_EQ(fifoUsed(f), model.size()) << "margin " << margin << " step " << step;
        }
        fifoDelete(f);
    }
}

} // namespace
