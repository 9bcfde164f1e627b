// GOP planning and bit allocation rules on an encoder whose run is set up but
// given no frames (its encoding thread waits), and the picture time stamps of a
// whole run as its access-unit notices carry them.
#include "planning.h"
#include "ratecontrol.h"
#include "run_support.h"
#include "videnc_run.h"

using namespace runtest;
using namespace videnc;

namespace {

mpeg_v_settings planSettings(int w = 176, int h = 144)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.horizontal_size = s.display_horizontal_size = w;
    s.vertical_size = s.display_vertical_size = h;
    s.i_frame_distance = 12;
    s.p_frame_distance = 3;
    s.write_seq_end_code = 0;
    s.constant_bitrate = 1;
    s.fixed_vbv_delay = 0;
    s.bit_rate = s.max_bit_rate = 600000;
    s.vbv_buffer_size = 20;
    mpegOutVideoPerformance(&s, 0, 16, 0);
    return s;
}

struct LimitCase {
    const char* name;
    bool intra;
    double tPrime; // the target after the fullness weighting, in units of F
    double want;   // in units of F/16; 0: the weighted target itself
    int flag;
};

// F = 160000, F_max ten times that: F_max / F is above 4, so no buffer flag.
const LimitCase kLimits[] = {
    {"small_target_unchanged", false, 0.5, 0, 0},
    {"I_between_9_and_12_sixteenths_kept", true, 0.7, 0, 0},
    {"P_between_9_and_12_sixteenths", false, 0.7, 10, 2},
    {"I_at_1_2_F", true, 1.2, 13, 2},
    {"B_at_1_2_F", false, 1.2, 12, 2},
    {"I_far_above", true, 3.0, 15, 2},
};

class PlanFinalLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PlanFinalLimit, CompressionTable)
{
    const LimitCase& tc = GetParam();
    const int F = 160000, Fmax = 1600000;
    // The target that the weighting (4 F_max + F) / (5 F_max) turns into tPrime x F.
    const double T = tc.tPrime * F * 5.0 * Fmax / (4.0 * Fmax + F);
    int flag = -1;
    const double got = planFinalLimit(T, F, Fmax, 24000, tc.intra, 99, &flag);
    if (tc.want == 0)
        EXPECT_NEAR(got, tc.tPrime * F, 2) << tc.name;
    else
        EXPECT_EQ(got, tc.want * F / 16) << tc.name;
    EXPECT_EQ(flag, tc.flag) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanFinalLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanFinalLimit, BufferBoundsAndTheSmallestTarget)
{
    int flag = -1;
    // More than the buffer can hold besides one picture's arrival.
    EXPECT_EQ(planFinalLimit(900000, 800000, 1000000, 200000, true, 396, &flag), 800000);
    EXPECT_EQ(flag, 1);
    // An empty buffer, and a tiny target: 8.5 bits per macroblock (396 give 3366).
    EXPECT_EQ(planFinalLimit(50000, -10, 1000000, 20000, false, 396, &flag), 3366);
    EXPECT_EQ(flag, 3);
    EXPECT_EQ(planFinalLimit(100, 500000, 1000000, 20000, false, 396, &flag), 3366);
    EXPECT_EQ(flag, 0);
}

// Frames 10 .. 40 planned as the GOP that starts with the two B pictures before I 12.
struct PlannedGop {
    EncodeRun run;
    planContext* c = nullptr;
    int index[64]{};
    explicit PlannedGop(const mpeg_v_settings& s) : run(s)
    {
        if (!run.enc || run.init() != 0) return;
        c = &run.enc->run->plan;
        c->head = 40;
        for (int f = 10; f <= 40; ++f) {
            planEntry& e = c->e[f];
            e = planEntry{};
            e.frame = f;
            e.state = 0x1000000;
            index[f - 10] = f;
        }
        c->L = 12;
        planAssignTypes(run.enc, 10, 2);
    }
    std::vector<int> window(int frame, int held)
    {
        run.enc->run->pendingB = held;
        int list[64];
        const int n = planWindow(run.enc, planFind(*c, frame), list, 64);
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(c->e[list[i]].frame);
        return out;
    }
};

TEST(PlanWindow, CodingOrderOfTheComingPictures)
{
    PlannedGop g(planSettings());
    ASSERT_NE(g.c, nullptr);
    std::string types;
    for (int f = 10; f <= 33; ++f) types += " IPB"[g.c->e[f].type];
    EXPECT_EQ(types, "BBIBBPBBPBBPBBIBBPBBPBBP");
    // The I picture first, its held B pictures after it, each anchor before the B
    // pictures that precede it in display order.
    EXPECT_EQ(g.window(12, 2), (std::vector<int>{12, 10, 11, 15, 13, 14, 18, 16, 17, 21, 19, 20}));
    // A B picture after its anchor was coded: the anchors already coded are left out.
    g.c->e[12].state |= 0x2000000;
    g.c->e[15].state |= 0x2000000;
    EXPECT_EQ(g.window(13, 0), (std::vector<int>{13, 14, 18, 16, 17, 21, 19, 20, 24, 22, 23}));
}

TEST(PlanEstimate, DefaultsWithoutHistoryAndAfterAMeasuredPicture)
{
    PlannedGop g(planSettings());
    ASSERT_NE(g.c, nullptr);
    planEstimates e = planEstimate(*g.c, 12, false);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.X, 90000u);
    EXPECT_EQ(e.pw[0], 900u);
    EXPECT_EQ(e.bw[2], 5476u);
    // A measured and coded I picture: the P and B defaults follow its estimate.
    planEntry& i = g.c->e[12];
    i.state |= 0x2000001;
    i.iEstimate = i.s1 = 4000;
    e = planEstimate(*g.c, 13, false);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.X, 4000u);
    EXPECT_EQ(e.iS1, 4000u);
    EXPECT_EQ(e.pw[0], 400u);
    EXPECT_EQ(e.pw[1], 1600u);
    EXPECT_EQ(e.bw[0], 200u);
    EXPECT_EQ(e.bw[3], 12u);
    // A lone I picture without history: C = sqrt(90000 + 1).
    rcUpdatePlan(g.run.enc);
    planEntry lone;
    lone.type = 1;
    lone.s1 = 90000;
    EXPECT_DOUBLE_EQ(planComplexity(g.run.enc, lone), std::sqrt(90001.0));
}

TEST(PlanAllocate, BudgetSharedByComplexityAndTypeRatios)
{
    PlannedGop g(planSettings());
    ASSERT_NE(g.c, nullptr);
    rcUpdatePlan(g.run.enc);
    // I 12, B 10, B 11, P 15 with the same complexity and overhead 0.
    const int list[4] = {12, 10, 11, 15};
    for (int f : list) {
        g.c->e[f].complexity = 40;
        g.c->e[f].overhead = 0;
    }
    const double G = 200000;
    const int first = planAllocate(g.run.enc, list, 4, G, g.run.enc->rate.q);
    EXPECT_EQ(first, int(g.c->e[12].target));
    // Each share is truncated, the sum of the weights too: within a percent or two.
    double sum = 0;
    for (int f : list) sum += g.c->e[f].target;
    EXPECT_NEAR(sum, G, 0.02 * G);
    EXPECT_GT(g.c->e[12].target, g.c->e[15].target);
    EXPECT_GT(g.c->e[15].target, g.c->e[10].target);
    EXPECT_EQ(g.c->e[10].target, g.c->e[11].target);
    // Overhead comes off the budget first and back onto each picture.
    for (int f : list) g.c->e[f].overhead = 10;
    planAllocate(g.run.enc, list, 4, G, g.run.enc->rate.q);
    sum = 0;
    for (int f : list) sum += g.c->e[f].target;
    EXPECT_NEAR(sum, G, 0.02 * G);
    EXPECT_GE(g.c->e[10].target, 10.0 * 99);
}

TEST(RateVariable, WorkingRateFollowsTheWindowComplexity)
{
    mpeg_v_settings s = planSettings();
    s.constant_bitrate = 0;
    s.fixed_vbv_delay = 1;
    s.avg_bit_rate = 600000;
    s.max_bit_rate = 2000000;
    s.min_bit_rate = 100000;
    EncodeRun run(s);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    const double m = 40;
    EXPECT_EQ(rcVbrRate(run.enc, m), 600000u); // the first window sets the history
    // A window twice as complex as the history: rho = (16 m + m' + 1) / (8 m' + 2 m + 1).
    const double a = 1.0 / 200, mm = a * 2 * m + (1 - a) * m;
    const double rho = (16 * m + mm + 1) / (8 * mm + 2 * m + 1);
    EXPECT_NEAR(rcVbrRate(run.enc, 2 * m), rho * 600000, 1);
    EXPECT_GT(rho, 1.65);
    // Limited by the maximum and the minimum rate.
    EXPECT_EQ(rcVbrRate(run.enc, 100000), 2000000u);
    for (int i = 0; i < 50; ++i) rcVbrRate(run.enc, 100000);
    EXPECT_EQ(rcVbrRate(run.enc, 1), 100000u);
}

std::vector<mpegAccessUnitInfo> unitsOf(bufstream* out)
{
    std::vector<mpegAccessUnitInfo> v;
    for (size_t i = 0; i < bsMemStreamNoticeCount(out); ++i) {
        uint32_t code = 0, size = 0;
        uint64_t pos = 0;
        mpegAccessUnitInfo info{};
        bsMemStreamNoticeAt(out, i, &code, &pos, &size, &info, sizeof info);
        if (code == MPEG_NOTICE_ACCESS_UNIT) v.push_back(info);
    }
    return v;
}

TEST(PictureTimes, DecodingAndPresentationStampsInCodingOrder)
{
    const mpeg_v_settings s = planSettings();
    EncodeRun run(s);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    Yuv p;
    p.w = 176;
    p.h = 144;
    p.y.assign(176 * 144, 100);
    p.u.assign(88 * 72, 128);
    p.v.assign(88 * 72, 128);
    for (int f = 0; f < 16; ++f) {
        p.y[size_t(f)] = uint8_t(10 * f);
        ASSERT_EQ(run.put(packFrame(p, "I420"), 176, 144), 0);
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    const auto u = unitsOf(run.out);
    ASSERT_EQ(u.size(), 16u);
    // 25 Hz: 1,080,000 ticks a picture; I0 P3 B1 B2 P6 B4 B5 ... in coding order.
    const int display[16] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11, 15, 13, 14};
    const uint64_t tick = 1080000;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(u[size_t(k)].dts, tick * uint64_t(k)) << k;
        EXPECT_EQ(u[size_t(k)].pts, tick * uint64_t(1 + display[k])) << k;
    }
    // The second GOP's I picture shows two pictures after its GOP starts.
    EXPECT_EQ(u[0].gopDisplayOffset, 0u);
    EXPECT_EQ(u[10].gopDisplayOffset, 2 * tick);
    EXPECT_EQ(u[11].gopDisplayOffset, 0u);
}

} // namespace

namespace {

struct PulldownTimes {
    const char* name;
    int pulldown, progressive;
    int64_t a, b; // the two durations, 27 MHz
    bool bFirst;  // b is the duration added after odd counts of the decoding time
};

// 3:2 pulldown of 29.97 Hz film, intra pictures (coding order = display order).
const PulldownTimes kPulldownTimes[] = {
    {"p5_progressive", 5, 1, 900900, 1351350, false},
    {"p1_interlaced", 1, 0, 900900, 1351350, true},
};

class PictureTimesPulldown : public ::testing::TestWithParam<PulldownTimes> {};

TEST_P(PictureTimesPulldown, AlternatingDurations)
{
    const PulldownTimes& tc = GetParam();
    mpeg_v_settings s = intraSettings(2, 0);
    s.horizontal_size = s.display_horizontal_size = 352;
    s.vertical_size = s.display_vertical_size = 240;
    s.level = 8;
    s.pulldown = tc.pulldown;
    s.progressive_sequence = tc.progressive;
    s.progressive_frame = 1;
    s.frame_rate_code = 4;
    s.repeatfirst = 1;
    s.topfirst = tc.progressive ? 1 : s.topfirst;
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    ASSERT_LT(mpegOutVideoChkSettings(nullptr, &s, 1, nullptr), 0x20000) << tc.name;
    EncodeRun run(s);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    Yuv p;
    p.w = 352;
    p.h = 240;
    p.y.assign(352 * 240, 90);
    p.u.assign(176 * 120, 128);
    p.v.assign(176 * 120, 128);
    for (int f = 0; f < 6; ++f) ASSERT_EQ(run.put(packFrame(p, "I420"), 352, 240), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    const auto u = unitsOf(run.out);
    ASSERT_EQ(u.size(), 6u);
    // The time of count k: k/2 pairs of durations and, for odd k, one more.
    const int64_t a = tc.a, b = tc.b, half = a / 2;
    auto at = [&](int64_t k, int64_t odd) { return (k / 2) * (a + b) + (k % 2 ? odd : 0); };
    const int64_t first = tc.bFirst ? b : a, second = tc.bFirst ? a : b;
    for (int k = 0; k < 6; ++k) {
        const int64_t dts = at(k, first) - (k != 0 && tc.pulldown == 1 ? half : 0);
        EXPECT_EQ(int64_t(u[size_t(k)].dts), dts) << tc.name << " " << k;
        EXPECT_EQ(int64_t(u[size_t(k)].pts), at(k, second) + a) << tc.name << " " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureTimesPulldown, ::testing::ValuesIn(kPulldownTimes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
