/*
 * Pins down how the memory pool stores, evicts and counts frames, using 4 x 4 pictures of 64 bytes
 * so that limits can be set to an exact number of frames. The limit and the byte count are static
 * and shared by the pools, so the fixture restores the limit after each test. Times become frame
 * numbers at 25 fps: 0.4 s is frame 10. addImageResult() returns 0 for a refused picture, 1 for a
 * plain add, and 2 or 3 when the pool had to evict its own frames in the first or second pass.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "xopic.h"
#include "xoramframepool.h"

namespace {

struct PicDeleter {
    void operator()(t_XoPic* p) const { XoPicDelete(p); }
};
using Pic = std::unique_ptr<t_XoPic, PicDeleter>;

Pic frame(uint8_t shade)
{
    Pic p(XoPicCreate(4, 4, 32)); // 64 bytes a frame
    for (int i = 0; i < 16; i++) p->pix32[i] = _color_t{shade, shade, shade, 255};
    return p;
}

// Sets the shared limit for one test and puts the default back.
class RamPool : public ::testing::Test {
protected:
    void TearDown() override { XoRAMFramePool::memoryLimit = 33554432; }
    static void limit(int64_t bytes) { XoRAMFramePool::memoryLimit = bytes; }
};

TEST_F(RamPool, AddingBeyondTheTableGrowsItToTenSecondsPast)
{
    XoRAMFramePool pool;
    EXPECT_EQ(pool.frameCount(), 0);
    Pic p = frame(10);
    EXPECT_EQ(pool.addImageResult(p.get(), 2.0, false), 1);
    EXPECT_EQ(pool.frameCount(), 300); // (2 + 10) s at 25 fps
    EXPECT_TRUE(pool.stored(50));
    ASSERT_TRUE(pool.setTime(2.0));
    EXPECT_EQ(pool.time, 2.0);
    EXPECT_EQ(pool.width, 4);
    EXPECT_EQ(qBlue(pool.image->pixel(1, 1)), 10);
    // Frame 75 is inside the 300-entry table but was not stored, so the call fails and also takes
    // the previous image away.
    EXPECT_FALSE(pool.setTime(3.0));
    EXPECT_EQ(pool.image, nullptr);
}

TEST_F(RamPool, StoredFramesAreCopiesAndCounted)
{
    // Taken as a baseline because the counter is shared by the pools; the test checks differences,
    // not absolute values.
    int64_t bytes = XoRAMFramePool::bytesAllocated;
    {
        XoRAMFramePool pool;
        Pic p = frame(1);
        ASSERT_TRUE(pool.addImage(p.get(), 0.4, false));
        p->pix32[0].b = 99; // the pool holds its own copy
        ASSERT_TRUE(pool.setTime(0.4));
        EXPECT_EQ(qBlue(pool.image->pixel(0, 0)), 1);
        EXPECT_EQ(XoRAMFramePool::bytesAllocated, bytes + 64);
        pool.clear(0.3, 0.5);
        EXPECT_FALSE(pool.stored(10));
        EXPECT_EQ(XoRAMFramePool::bytesAllocated, bytes);
        // Leaves a frame in the pool on purpose, so the check after the scope shows that the
        // destructor gives its bytes back.
        ASSERT_TRUE(pool.addImage(p.get(), 0.4, false));
    }
    EXPECT_EQ(XoRAMFramePool::bytesAllocated, bytes);
}

TEST_F(RamPool, NullPicturesAndEarlyMissingSlotsAreRefused)
{
    XoRAMFramePool pool;
    t_XoPic empty{};
    EXPECT_EQ(pool.addImageResult(nullptr, 0, false), 0);
    EXPECT_EQ(pool.addImageResult(&empty, 0, false), 0);
    Pic p = frame(1);
    EXPECT_EQ(pool.addImageResult(p.get(), -1, false), 0);
}

TEST_F(RamPool, LimitZeroNeverEvicts)
{
    limit(0);
    XoRAMFramePool pool;
    pool.setRange(0, 4);
    Pic p = frame(5);
    for (int i = 0; i < 100; i++) ASSERT_EQ(pool.addImageResult(p.get(), i / 25.0, false), 1);
    for (int i = 0; i < 100; i++) EXPECT_TRUE(pool.stored(i)) << i;
    EXPECT_TRUE(pool.isReady(0, 0));
}

TEST_F(RamPool, EvictsOutsideTheRangeFirstThenAllButTheCurrentFrame)
{
    // 257 bytes hold four frames of 64; a fifth would need 320 and forces an eviction.
    limit(4 * 64 + 1);
    XoRAMFramePool pool;
    pool.setRange(1, 3);
    Pic p = frame(7);
    // These are frames 5, 38, 40 and 43; the first is outside the range.
    for (double t : {0.2, 1.52, 1.6, 1.72}) ASSERT_EQ(pool.addImageResult(p.get(), t, false), 1);
    // Pass one: the frame outside (1, 3) goes.
    EXPECT_EQ(pool.addImageResult(p.get(), 1.8, false), 2);
    EXPECT_FALSE(pool.stored(5));
    EXPECT_TRUE(pool.stored(38));
    // Pass two: from the range's end downwards, every frame but the current one (1.8).
    EXPECT_EQ(pool.addImageResult(p.get(), 1.92, false), 3);
    EXPECT_FALSE(pool.stored(43)); // 1.72
    EXPECT_TRUE(pool.stored(45));  // 1.8, current before the add
    EXPECT_TRUE(pool.stored(48));
    EXPECT_TRUE(pool.stored(38));
    EXPECT_TRUE(pool.stored(40));
}

TEST_F(RamPool, PoolsShareOneLimitAndOthersEvictFirst)
{
    limit(2 * 64 + 1);
    XoRAMFramePool a, b;
    a.setRange(0, 1);
    b.setRange(0, 1);
    Pic p = frame(3);
    ASSERT_EQ(a.addImageResult(p.get(), 0.0, false), 1); // time 0 lies outside (0, 1)
    ASSERT_EQ(a.addImageResult(p.get(), 0.4, false), 1);
    // The limit of 129 bytes holds two frames, both already used by a. The result is still 1,
    // because the frame that goes is a's and b gives up none of its own.
    EXPECT_EQ(b.addImageResult(p.get(), 0.4, false), 1);
    EXPECT_FALSE(a.stored(0));
    EXPECT_TRUE(a.stored(10));
    EXPECT_TRUE(b.stored(10));
}

TEST_F(RamPool, ClearAllEmptiesThePoolFirst)
{
    XoRAMFramePool pool;
    Pic p = frame(3);
    ASSERT_TRUE(pool.addImage(p.get(), 0.4, false));
    ASSERT_TRUE(pool.addImage(p.get(), 0.8, true));
    EXPECT_FALSE(pool.stored(10));
    EXPECT_TRUE(pool.stored(20));
}

TEST_F(RamPool, SetRangeDropsFramesOutsideIt)
{
    XoRAMFramePool pool;
    pool.setRange(0, 4);
    Pic p = frame(3);
    for (double t : {0.4, 2.0, 3.6}) ASSERT_TRUE(pool.addImage(p.get(), t, false));
    // Three of the hundred frames in the range are stored, so the pool is not ready.
    EXPECT_FALSE(pool.isReady(0, 0));
    pool.setRange(1, 3);
    EXPECT_FALSE(pool.stored(10));
    EXPECT_TRUE(pool.stored(50));
    EXPECT_FALSE(pool.stored(90));
}

} // namespace
