// Dependency records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "umpdep.h"

namespace {

// report() gets no context argument, so it collects its lines here. SetUp() empties the list
// before each test, and a test that enumerates twice has to clear it in between.
std::vector<std::string> g_reports;
// Only the addresses serve as keys, and name() turns them back into letters for the expected
// strings.
char A, B, C, D, E, F;

std::string name(void* k)
{
    if (k == &A) return "A";
    if (k == &B) return "B";
    if (k == &C) return "C";
    if (k == &D) return "D";
    if (k == &E) return "E";
    if (k == &F) return "F";
    return "?";
}

int report(void* key, double from, double to)
{
    char b[96];
    // %g drops trailing zeros, so a span from 2.0 to 5.0 arrives as "A 2 5".
    std::snprintf(b, sizeof b, "%s %g %g", name(key).c_str(), from, to);
    g_reports.emplace_back(b);
    return 1;
}

struct Dep : ::testing::Test {
    UMP_DepEnv env;
    void SetUp() override { g_reports.clear(); }
    void splits(std::initializer_list<double> t)
    {
        std::vector<double> v(t);
        env.splitPointsSet(v.data(), int(v.size()));
    }
    // Null means either that the key is not listed or that its object holds no records.
    UMP_DepRef* firstRef(void* key)
    {
        for (UMP_DepObj* o = env.objects; o; o = o->next)
            if (o->key == key) return o->refs;
        return nullptr;
    }
};

TEST_F(Dep, RecordSpansAndChanges)
{
    splits({0, 2, 5, 356400});
    // The used key and time come first, then the user's. A's time 3.2 lies between split points 2
    // and 5, so the record spans [2, 5), while the source covers just 0.00001 from 3.2.
    EXPECT_EQ(env.add(&B, 3.2, &A, 3.2), 1);
    UMP_DepRef* r = firstRef(&A);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->from, 2);
    EXPECT_EQ(r->to, 5);
    EXPECT_NEAR(r->sources[0].from, 3.2, 1e-12);
    EXPECT_NEAR(r->sources[0].to, 3.20001, 1e-9);
    // This use falls in the same span, so it widens the existing source to [3.2, 4.00001].
    env.add(&B, 4.0, &A, 4.0);
    EXPECT_EQ(r->next, nullptr); // no second record
    EXPECT_NEAR(r->sources[0].to, 4.00001, 1e-9);
    // A change beyond the span does not reach A.
    env.enumDependent(&B, 4.5, 4.6, report);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"B 4.5 4.6"}));
    g_reports.clear();
    // 3.5 was never used itself but lies inside the widened source, so the whole span of A is
    // reported.
    env.enumDependent(&B, 3.5, 3.6, report);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"B 3.5 3.6", "A 2 5"}));
    EXPECT_EQ(firstRef(&A), nullptr); // dropped: the next render records it again
}

TEST_F(Dep, ChainsInListOrder)
{
    splits({0, 2, 3, 5, 356400});
    env.add(&C, 3.5, &B, 3.5); // B [3, 5) uses C
    env.add(&B, 3.5, &A, 3.5); // A [3, 5) uses B
    // The change to C spoils B over [3, 5) only. This use reads B at 2.5, so A's [2, 3) must stay
    // out of the reports.
    env.add(&B, 2.5, &A, 2.5); // A [2, 3) uses B at 2.5
    env.enumDependent(&C, 3.5, 3.6, report);
    // Objects are listed newest first: A before B before C.
    EXPECT_EQ(g_reports, (std::vector<std::string>{"C 3.5 3.6", "A 3 5", "B 3 5"}));
}

TEST_F(Dep, EveryUseIsKeptBeyondFourSources)
{
    splits({0, 10, 356400});
    void* srcs[] = {&B, &C, &D, &E, &F};
    // All five uses fall in the span [0, 10) and share one record, whose source array has to grow.
    for (void* s : srcs) EXPECT_EQ(env.add(s, 1.0, &A, 1.0), 1);
    UMP_DepRef* r = firstRef(&A);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->sourceCapacity, 5);
    env.enumDependent(&F, 0.5, 1.5, report); // the fifth source invalidates
    EXPECT_EQ(g_reports, (std::vector<std::string>{"F 0.5 1.5", "A 0 10"}));
}

TEST_F(Dep, OwnTrackSameTimeRecordsNothing)
{
    EXPECT_EQ(env.add(&A, 1.0, &A, 1.000005), 1);
    EXPECT_EQ(env.objectsInUse(), 0);
    EXPECT_EQ(env.add(&A, 1.0, &A, 2.0), 1); // another time of the same track is a use
    EXPECT_EQ(env.objectsInUse(), 1);
}

TEST_F(Dep, DefaultRanges)
{
    struct Row {
        std::initializer_list<double> points;
        double t;
        double from, to;
        int open;
    } rows[] = {
        {{}, 3.2, 3.0, 3.5, 0}, // half-second slots without split points
        {{0, 356400}, 400000, 356400, 1.5e308, 1},
        {{0, 2, 5, 8, 356400}, 6, 5, 8, 0},
        {{0, 2, 5, 356400}, -1, -356400, 0, 1},
    };
    // Each row gets its own environment, so split points and records do not carry over.
    for (const auto& r : rows) {
        UMP_DepEnv e;
        std::vector<double> v(r.points);
        e.splitPointsSet(v.data(), int(v.size()));
        e.add(&B, r.t, &A, r.t);
        UMP_DepRef* ref = nullptr;
        for (UMP_DepObj* o = e.objects; o; o = o->next)
            if (o->key == &A) ref = o->refs;
        ASSERT_NE(ref, nullptr) << r.t;
        EXPECT_EQ(ref->from, r.from) << r.t;
        EXPECT_EQ(ref->to, r.to) << r.t;
        EXPECT_EQ(ref->openRange, r.open) << r.t;
        // In an open range the source begins at the range's start, not at the exact time: a use at
        // 400000 is recorded from 356400.
        if (r.open) {
            EXPECT_EQ(ref->sources[0].from, r.from) << r.t;
        }
    }
}

TEST_F(Dep, GapsNeighboursAndRecycling)
{
    splits({0, 2, 5, 8, 356400});
    env.add(&B, 3, &A, 3); // [2, 5)
    env.add(&B, 6, &A, 6); // [5, 8) after it
    env.add(&B, 1, &A, 1); // [0, 2) before it
    std::vector<std::pair<double, double>> spans;
    for (UMP_DepRef* r = firstRef(&A); r; r = r->next) spans.emplace_back(r->from, r->to);
    EXPECT_EQ(spans, (std::vector<std::pair<double, double>>{{0, 2}, {2, 5}, {5, 8}}));
    // The count is shared by all environments, so only its change is meaningful.
    const int made = UMP_DepEnv::refsMade();
    env.reset();
    EXPECT_EQ(env.objectsInUse(), 0);
    EXPECT_EQ(env.freeRefCount(), 3);
    env.add(&B, 3, &A, 3);
    EXPECT_EQ(env.freeRefCount(), 2); // one taken, the others stay free
    env.add(&C, 6, &D, 6);
    EXPECT_EQ(UMP_DepEnv::refsMade(), made); // nothing new allocated
}

} // namespace
