// The arithmetic of a playback: where it starts, its sound chunks, frames, picks and loops.
#include <gtest/gtest.h>

#include "vmplayplan.h"

TEST(Plan, StartFromTheCursor)
{
    double s = -1;
    EXPECT_TRUE(VmPlayFromCursor(1.0, 8.0, 25, &s));
    EXPECT_DOUBLE_EQ(s, 1.0);
    // Less than one frame plus 1 ms before the end: from the beginning.
    EXPECT_TRUE(VmPlayFromCursor(7.97, 8.0, 25, &s));
    EXPECT_DOUBLE_EQ(s, 0.0);
    EXPECT_TRUE(VmPlayFromCursor(7.958, 8.0, 25, &s));
    EXPECT_DOUBLE_EQ(s, 7.958);
    // At or after the end nothing plays.
    EXPECT_FALSE(VmPlayFromCursor(8.0, 8.0, 25, &s));
    EXPECT_FALSE(VmPlayFromCursor(9.0, 8.0, 25, &s));
}

TEST(Plan, PlayFromTheCursorEndsWithTheLastClip)
{
    // A 4 s demo on a seek bar of 0 .. 5 s (the timeline window's range holds a second more).
    struct Case {
        const char* what;
        double c, rangeEnd;
        bool clips;
        double clipsEnd;
        bool plays;
        double start, end;
    };
    const Case cases[] = {
        {"from the cursor to the last clip", 1.0, 5.0, true, 4.0, true, 1.0, 4.0},
        {"at the last frame: from the beginning", 3.97, 5.0, true, 4.0, true, 0.0, 4.0},
        {"past the last clip: from the beginning", 4.5, 5.0, true, 4.0, true, 0.0, 4.0},
        {"at the clips' end: from the beginning", 4.0, 5.0, true, 4.0, true, 0.0, 4.0},
        {"no clips: to the range's end", 1.0, 5.0, false, 0.0, true, 1.0, 5.0},
        {"clips beyond the range: to the range's end", 1.0, 5.0, true, 7.0, true, 1.0, 5.0},
        {"at the range's end without clips: nothing", 5.0, 5.0, false, 0.0, false, 0.0, 0.0},
    };
    for (const Case& k : cases) {
        double s = -1, e = -1;
        EXPECT_EQ(VmPlayRange(k.c, 0.0, k.rangeEnd, k.clips, k.clipsEnd, 25, &s, &e), k.plays) << k.what;
        if (!k.plays) continue;
        EXPECT_DOUBLE_EQ(s, k.start) << k.what;
        EXPECT_DOUBLE_EQ(e, k.end) << k.what;
    }
}

// A seek bar of 2 .. 6 s: the last clip counts only when it ends inside the range, both ends
// excluded.
TEST(Plan, TheLastClipCountsOnlyInsideTheRange)
{
    struct Case {
        const char* what;
        double c, clipsEnd;
        bool plays;
        double start, end;
    } cases[] = {
        {"clips end at the range's start", 3.0, 2.0, true, 3.0, 6.0},
        {"clips end before the range", 3.0, 1.0, true, 3.0, 6.0},
        {"clips end just after the range's start", 3.0, 2.5, true, 0.0, 2.5},
        {"clips end at the range's end", 3.0, 6.0, true, 3.0, 6.0},
        {"clips end just before the range's end", 3.0, 5.5, true, 3.0, 5.5},
        {"the cursor at the range's end, clips inside", 6.0, 5.0, false, 0.0, 5.0},
    };
    for (const Case& k : cases) {
        double s = -1, e = -1;
        EXPECT_EQ(VmPlayRange(k.c, 2.0, 6.0, true, k.clipsEnd, 25, &s, &e), k.plays) << k.what;
        EXPECT_DOUBLE_EQ(e, k.end) << k.what;
        if (k.plays) EXPECT_DOUBLE_EQ(s, k.start) << k.what;
    }
}

TEST(Plan, SoundChunks)
{
    // 48 kHz stereo 16-bit: 2 s at once, 3 s in chunks of 10 frames at 25 fps.
    VmSoundPlan p = VmPlanSound(0, 2, 25, 10, 2, 48000, 16);
    EXPECT_FALSE(p.chunked);
    EXPECT_DOUBLE_EQ(p.chunk, 2.0);
    p = VmPlanSound(1, 4, 25, 10, 2, 48000, 16);
    EXPECT_TRUE(p.chunked);
    EXPECT_DOUBLE_EQ(p.chunk, 0.4);
    // The limit lies at about 2.6 s.
    EXPECT_FALSE(VmPlanSound(0, 2.6, 25, 10, 2, 48000, 16).chunked);
    EXPECT_TRUE(VmPlanSound(0, 2.61, 25, 10, 2, 48000, 16).chunked);
    // A chunk is never longer than the range.
    p = VmPlanSound(0, 0.3, 25, 10, 6, 192000, 16);
    EXPECT_TRUE(p.chunked);
    EXPECT_DOUBLE_EQ(p.chunk, 0.3);
}

TEST(Plan, FramesPicksAndLoops)
{
    EXPECT_DOUBLE_EQ(VmFrameOffset(0.999, 25), 0.96);
    EXPECT_DOUBLE_EQ(VmFrameOffset(1.0, 25), 1.0);
    // 64-bit clocks: no wrap after 49 days, no overflow of frames x 1000.
    EXPECT_DOUBLE_EQ(VmPlayClock(int64_t(5000000000), int64_t(4999999000)), 1.0);
    EXPECT_EQ(VmLoopStep(0.0, 0.4), 400);
    EXPECT_EQ(VmLoopStep(1.0, 1.4), 399); // (1.4 - 1.0) x 1000 is 399.99999999999994
    EXPECT_EQ(VmLoopStep(0.0, 2.9999), 2999);
    EXPECT_EQ(VmLoopStep(0.0, 3000000.0), int64_t(3000000000));
    // 0.4 s at 2 s with two channels: entries 100..119 hold its picks.
    EXPECT_EQ(VmLevelCount(0, 2.4, 2), 120);
    EXPECT_EQ(VmMeterPick(2.0, 2), 100);
    EXPECT_EQ(VmMeterPick(2.36, 2), 118);
    // The last pick of a count that is not a multiple of the channels is skipped.
    EXPECT_EQ(VmLevelCount(0, 0.1, 3), 7);
    // Cut toward zero; an empty or reversed range, or no channel, has no levels at all.
    EXPECT_EQ(VmLevelCount(0, 0.02, 2), 1);
    EXPECT_EQ(VmLevelCount(0, 0.019, 2), 0);
    EXPECT_EQ(VmLevelCount(2, 2, 2), 0);
    EXPECT_EQ(VmLevelCount(3, 2, 2), 0);
    EXPECT_EQ(VmLevelCount(0, 2, 0), 0);
    EXPECT_EQ(VmMeterPick(0.08, 3), 6);
    // A pick is 25 a second per channel, cut toward zero and back to the first channel of its
    // sample; one channel picks every entry, no channel picks nothing.
    struct Pick {
        double f;
        int channels, at;
    } picks[] = {{2.0, 1, 50}, {0.25, 1, 6}, {0.5, 1, 12}, {0.0, 1, 0}, {0.5, 3, 36},
                 {0.25, 4, 24}, {0.5, 2, 24}, {1.0, 0, 0}, {1.0, -2, 0}};
    for (const Pick& k : picks) EXPECT_EQ(VmMeterPick(k.f, k.channels), k.at) << k.f << " " << k.channels;
    // A pick is shown when all its entries lie in the array, up to the very last entry.
    struct Inside {
        int i, channels, count;
        bool shown;
    } inside[] = {{6, 3, 7, false}, {3, 3, 7, true}, {4, 3, 7, true}, {5, 3, 7, false}, {0, 2, 2, true},
                  {1, 2, 2, false}, {9, 1, 10, true}, {10, 1, 10, false}, {-1, 1, 10, false}};
    for (const Inside& k : inside)
        EXPECT_EQ(VmMeterPickInside(k.i, k.channels, k.count), k.shown) << k.i << " " << k.channels << " " << k.count;
}

TEST(Plan, TheFrameRateBoxShowsTheLowestRateEveryHalfSecond)
{
    VmFpsWatch w;
    w.start(25);
    struct Step {
        int64_t m;
        bool renewed;
        double shown;
    } steps[] = {
        {40, false, 0},         // 25 a second
        {100, false, 0},        // 16.7 a second
        {100, false, 0},        // the same millisecond: no rate
        {500, false, 0},        // 2.5 a second; 500 ms after the last renewal is not yet more
        {501, true, 2.5},       // the lowest since the start, not this frame's 1000
        {900, false, 0},        // from the frame rate again: 2.506, above the 2.5 shown
        {1001, false, 0},       // 500 ms after the renewal at 501
        {1002, true, 1 / 0.399} // the lowest since the renewal
    };
    for (const Step& s : steps) {
        double shown = -1;
        EXPECT_EQ(w.frame(s.m, 25, &shown), s.renewed) << s.m;
        if (s.renewed) EXPECT_DOUBLE_EQ(shown, s.shown) << s.m;
    }
    // A new playback starts from its own frame rate and clock.
    w.start(50);
    double shown = -1;
    EXPECT_FALSE(w.frame(20, 50, &shown));
    EXPECT_TRUE(w.frame(520, 50, &shown));
    EXPECT_DOUBLE_EQ(shown, 2.0);
}

TEST(Plan, BoundariesOfTheStartTheSoundAndThePicks)
{
    // Exactly one frame plus 1 ms before the end is not less: playback starts at the cursor.
    const double left = 1.0 / 25 + 0.001;
    double s = -1;
    ASSERT_TRUE(VmPlayFromCursor(left, 2 * left, 25, &s));
    EXPECT_DOUBLE_EQ(s, left);
    // Exactly 500000 bytes of sound is not smaller: chunks.
    EXPECT_TRUE(VmPlanSound(0, 10, 25, 10, 1, 50000, 8).chunked);
    EXPECT_FALSE(VmPlanSound(0, 9.99, 25, 10, 1, 50000, 8).chunked);
    // A pick begins on a whole set of channels.
    EXPECT_EQ(VmMeterPick(0.1, 3), 6);  // trunc(3 x 2.5) = 7
    EXPECT_EQ(VmMeterPick(0.02, 3), 0); // trunc(3 x 0.5) = 1
    EXPECT_EQ(VmMeterPick(1.0, 0), 0);  // no channels: no pick, no division
    // Sample counts: t x rate a hair below a whole number counts as that number.
    EXPECT_EQ(VmSampleCount(0, 2.3, 48000), 110400);  // 110399.99999999999
    EXPECT_EQ(VmSampleCount(0.7, 2.3, 44100), 70560); // 101430 - 30870
    EXPECT_EQ(VmSampleCount(1.0, 1.1, 48000), 4800);
}
