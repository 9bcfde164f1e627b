/*
 * Checks the split array through its public calls and open fields: merging, growth, segment
 * lookup, selection and insertion order. The last test compares every add with a plain linear
 * walk, which guards the search shortcuts against changing results.
 */
#include "twsplitarray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(SplitArray, AddMergesNearTimesAndKeepsOrder)
{
    {
        TwSplitArray a;
        EXPECT_EQ(a.capacity, 4000);
        EXPECT_EQ(a.add(5.0), 0);
        // 4.999995 lies 0.000005 below the stored 5.0, inside the tolerance, so no second point
        // appears.
        EXPECT_EQ(a.add(4.999995), 0);
        EXPECT_EQ(a.points(), 1);
    }
    {
        TwSplitArray a;
        a.add(5.0);
        EXPECT_EQ(a.add(5.000005), 1); // only the first point at or above is compared
        EXPECT_EQ(a.points(), 2);
    }
    {
        TwSplitArray a;
        a.add(5.0);
        EXPECT_EQ(a.add(3.0), 0);
        EXPECT_EQ(a.point(0), 3.0);
        EXPECT_EQ(a.point(1), 5.0);
        EXPECT_EQ(a.point(-1), 0.0);
        EXPECT_EQ(a.point(2), 0.0);
        a.clean();
        EXPECT_EQ(a.points(), 0);
        EXPECT_EQ(a.segments(), 0);
        EXPECT_EQ(a.capacity, 4000);
    }
}

TEST(SplitArray, GrowsPast4000Points)
{
    TwSplitArray a;
    // Descending times put each new point at index 0 and shift the rest; the 4001st add, time 0,
    // finds the array full and grows it by 4000.
    for (int i = 4000; i >= 0; --i) a.add(double(i));
    EXPECT_EQ(a.points(), 4001);
    EXPECT_EQ(a.capacity, 8000);
    for (int i = 0; i < 4001; ++i) ASSERT_EQ(a.point(i), double(i));
}

TEST(SplitArray, SegmentQueries)
{
    TwSplitArray a;
    a.add(0);
    a.add(10);
    a.add(20);
    EXPECT_EQ(a.segments(), 2);
    struct Case {
        double t;
        int segment;
    } cases[] = {{9.999995, 1}, {9.9, 0}, {25, 2}, {-3, 0}, {10, 1}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(a.findSegment(c.t), c.segment) << c.t;
    double from = -1, to = -1;
    EXPECT_EQ(a.segment(2, &from, &to), 1);
    EXPECT_EQ(from, 20);
    EXPECT_EQ(to, TW_TIME_END);
    from = to = -1;
    EXPECT_EQ(a.segment(3, &from, &to), 0);
    // A refused index leaves the output arguments untouched.
    EXPECT_EQ(from, -1);
    EXPECT_EQ(a.segment(0, nullptr, &to), 1);
    EXPECT_EQ(to, 10);

    struct Step {
        double t, left, right;
    } steps[] = {{10.0, 0, 20}, {15, 10, 20}, {25, 20, 0.0}};
    for (const Step& s : steps) {
        EXPECT_EQ(a.stepLeft(s.t), s.left) << s.t;
        EXPECT_EQ(a.stepRight(s.t), s.right) << s.t;
    }
    TwSplitArray empty;
    EXPECT_EQ(empty.findSegment(3), 0);
    EXPECT_EQ(empty.nearestIndex(3), 0);
}

TEST(SplitArray, NearestIndexTieGoesLater)
{
    TwSplitArray a;
    a.add(0);
    a.add(10);
    // 5.0 is equally far from 0 and 10, and the later point wins.
    EXPECT_EQ(a.nearestIndex(5.0), 1);
    EXPECT_EQ(a.nearestIndex(4.0), 0);
    EXPECT_EQ(a.nearestIndex(50.0), 1);
    EXPECT_EQ(a.nearestIndex(-5.0), 0);
}

TEST(SplitArray, SelectionLists)
{
    TwSplitArray a;
    a.add(0);
    a.add(10);
    int tracks[11];
    // Ten tracks fill the first list exactly, so the repeated track must not make it grow, while
    // the eleventh takes it to 20 slots.
    for (int i = 0; i < 10; ++i) a.selectSegment(1, &tracks[i]);
    a.selectSegment(1, &tracks[3]); // already there
    EXPECT_EQ(a.entries[1].selCapacity, 10);
    a.selectSegment(1, &tracks[10]);
    EXPECT_EQ(a.entries[1].selCapacity, 20);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(a.segmentIsSelected(1, &tracks[i]), 1) << i;
    EXPECT_EQ(a.segmentIsSelected(0, &tracks[0]), 0);
    EXPECT_EQ(a.segmentIsSelected(5, &tracks[0]), 0);
    EXPECT_EQ(a.segmentIsSelected(1, nullptr), 0);
    EXPECT_EQ(a.firstSelectedOnTrack(&tracks[4]), 1);
    int other;
    EXPECT_EQ(a.firstSelectedOnTrack(&other), -1);
    a.add(5); // selection moves with its point
    // Time 10 was index 1; inserting 5 before it makes it index 2, with its list still attached.
    EXPECT_EQ(a.segmentIsSelected(2, &tracks[0]), 1);
}

// Points added in order, again track after track, out of order, near each other and not numbers: each add returns the
// index a walk from the first point finds, and the points stay as such a walk leaves them.
TEST(SplitArray, AddsInAnyOrderMatchAWalkFromTheFirstPoint)
{
    const double nan = std::nan("");
    const std::vector<std::vector<double>> cases = {
        {0, 2, 4, 6, 8, 10},
        {0, 2, 2.000005, 2.00002, 4, 3.999995, 4.00001},
        {10, 8, 12, 9, 12.000001, 11.999999, 13},
        {1, 2, nan, 3, 0.5, 4, nan, 5},
        {nan, 1, 2, 3},
        {5, 5, 5, 6, 6.000009, 7},
        {0, 2, 4, 6, 0, 2, 4, 6, 1, 3, 5, 7, 6.999999, 8, 0.5, 0},
        {0, 2, 4, 2, 4.000001, 3.999999, 1.999995, 2.00002, 6},
    };
    for (const std::vector<double>& times : cases) {
        TwSplitArray a;
        std::vector<double> walk;
        for (double t : times) {
            // The reference result: the first time not below t, merged when within the tolerance
            // and otherwise inserted there. A NaN in walk stops this loop just as it stops the
            // array's own walk.
            size_t i = 0;
            while (i < walk.size() && walk[i] < t) ++i;
            int want = int(i);
            if (!(i < walk.size() && std::fabs(walk[i] - t) <= TW_TIME_EPS)) walk.insert(walk.begin() + long(i), t);
            ASSERT_EQ(a.add(t), want) << t;
        }
        ASSERT_EQ(a.points(), int(walk.size()));
        for (int i = 0; i < a.points(); ++i) {
            // NaN never equals itself, so it needs its own check.
            if (std::isnan(walk[size_t(i)]))
                EXPECT_TRUE(std::isnan(a.point(i))) << i;
            else
                EXPECT_EQ(a.point(i), walk[size_t(i)]) << i;
        }
    }
}
