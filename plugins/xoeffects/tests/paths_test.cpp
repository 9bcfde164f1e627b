// Path kernels: arc lengths against a numpy quadrature of the curve speed, the walk by distance
// with its directions, and the guards of empty lists.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "carried.h"
#include "ffjudge.h"

namespace {

t_PathSegment seg(double sx, double sy, double ex, double ey, double ux = 0, double uy = 0, double vx = 0,
                  double vy = 0)
{
    return {float(sy), float(ey), float(sx), float(ex), float(ux), float(vx), float(uy), float(vy)};
}

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

} // namespace

TEST(PathKernels, LengthsMatchTheQuadratureOfTheSpeed)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    std::vector<t_PathSegment> segs = {
        seg(0, 0, 10, 0),                         // line
        seg(3, 4, -50, 120),                      // long line
        seg(100, 0, 0, 100, 0, 55.23, 55.23, 0),  // quarter circle of radius 100 (cubic arc)
        seg(0, 0, 300, 0, 100, -200, -100, -200), // arch
        seg(10, 10, 20, 10, 200, 0, 200, 0),      // loop
    };
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> d(-300, 300);
    for (int i = 0; i < 12; ++i) segs.push_back(seg(d(rng), d(rng), d(rng), d(rng), d(rng), d(rng), d(rng), d(rng)));
    const std::string path = vmtest::tempPath("segments.txt");
    {
        std::ofstream f(path);
        f.precision(12);
        for (const t_PathSegment& s : segs)
            f << s.sx << ' ' << s.sy << ' ' << s.ex << ' ' << s.ey << ' ' << s.ux << ' ' << s.uy << ' ' << s.vx << ' '
              << s.vy << '\n';
    }
    const auto r = vmtest::run({"/usr/bin/python3", CARRIED_JUDGES, "length", path});
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    double total = 0;
    for (const t_PathSegment& s : segs) {
        double ref = 0;
        ASSERT_TRUE(in >> ref);
        total += ref;
        // Chords under 0.707 pixel: the sum falls short of the arc, by up to about 1e-3 near a cusp.
        EXPECT_NEAR(curve_length(&s, 0, 1), ref, 2e-3 * ref + 1e-6) << s.sx << "," << s.sy;
        EXPECT_LE(curve_length(&s, 0, 1), ref + 1e-6);
    }
    EXPECT_NEAR(shape_length(segs.data(), int(segs.size())), total, 1e-3 * total);
    EXPECT_EQ(shape_length(segs.data(), 0), 0.0);
    EXPECT_EQ(shape_length(segs.data(), -3), 0.0);
    // Part of a segment: the two halves of the arch add up to the whole.
    EXPECT_NEAR(curve_length(&segs[3], 0, 0.3) + curve_length(&segs[3], 0.3, 1), curve_length(&segs[3], 0, 1), 0.05);
}

TEST(PathKernels, PointsAndDirectionsByDistance)
{
    const float up = 0, right = float(M_PI / 2), down = 3.1415927f, left = float(3 * M_PI / 2);
    const t_PathSegment line = seg(0, 0, 10, 0);
    t_Dot dot{1, 2, 3, 4, 5};
    EXPECT_EQ(MultiCurvePointByDistant(&line, 1, 4, &dot), 1);
    EXPECT_NEAR(dot.x, 4, 0.002);
    EXPECT_NEAR(dot.y, 0, 1e-6);
    EXPECT_NEAR(dot.direction, right, 1e-6);
    EXPECT_EQ(dot.timeOffset, 3); // untouched
    EXPECT_EQ(dot.fraction, 4);

    // Two segments: up 10, then left 20.
    const t_PathSegment path[2] = {seg(50, 50, 50, 40), seg(50, 40, 30, 40)};
    struct Case {
        double d, x, y;
        float dir;
    } cases[] = {
        {0, 50, 50, up},         {5, 50, 45, up},    {10, 50, 40, left}, // the boundary moves on
        {10.0005, 50, 40, left}, {20, 40, 40, left}, {30, 30, 40, left}, {99, 30, 40, left},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MultiCurvePointByDistant(path, 2, c.d, &dot), 1);
        EXPECT_NEAR(dot.x, c.x, 0.002) << c.d;
        EXPECT_NEAR(dot.y, c.y, 0.002) << c.d;
        EXPECT_NEAR(dot.direction, c.dir, 1e-5) << c.d;
        double x, y;
        multicurve_point(path, 2, c.d, &x, &y);
        EXPECT_NEAR(x, c.x, 0.5) << c.d;
        EXPECT_NEAR(y, c.y, 0.5) << c.d;
    }
    const t_PathSegment downward = seg(0, 0, 0, 10);
    MultiCurvePointByDistant(&downward, 1, 3, &dot);
    EXPECT_NEAR(dot.direction, down, 1e-6);

    // A curve: the point lies on it at the asked arc length.
    const t_PathSegment arch = seg(0, 0, 300, 0, 100, -200, -100, -200);
    const double L = curve_length(&arch, 0, 1);
    for (double f : {0.1, 0.37, 0.5, 0.9}) {
        MultiCurvePointByDistant(&arch, 1, f * L, &dot);
        double x, y;
        multicurve_point(&arch, 1, f * L, &x, &y);
        EXPECT_NEAR(x, dot.x, 1.0) << f;
        EXPECT_NEAR(y, dot.y, 1.0) << f;
    }
    MultiCurvePointByDistant(&arch, 1, 0.5 * L, &dot); // the top of a symmetric arch runs right
    EXPECT_NEAR(dot.x, 150, 0.01);
    EXPECT_NEAR(dot.direction, right, 1e-3);

    // Distance 0 on a first segment of no length still gives its start.
    const t_PathSegment zero[2] = {seg(7, 8, 7, 8), seg(7, 8, 17, 8)};
    double x = -1, y = -1;
    multicurve_point(zero, 2, 0, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST(PathKernels, EmptyListsAndOddDistances)
{
    t_Dot dot{9, 9, 9, 9, 9};
    EXPECT_EQ(MultiCurvePointByDistant(nullptr, 0, 5, &dot), 0);
    EXPECT_EQ(dot.x, 0);
    EXPECT_EQ(dot.direction, 0);
    double x = 1, y = 1;
    multicurve_point(nullptr, 0, 5, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A point where the curve stands still has no direction: 0.
    const t_PathSegment still = seg(5, 5, 5, 5);
    MultiCurvePointByDistant(&still, 1, 0, &dot);
    EXPECT_EQ(dot.direction, 0);
    // Negative and not-a-number distances end at the path's ends.
    const t_PathSegment line = seg(0, 0, 10, 0);
    multicurve_point(&line, 1, -4, &x, &y);
    EXPECT_EQ(x, 0);
    multicurve_point(&line, 1, std::nan(""), &x, &y);
    EXPECT_EQ(x, 0);
    MultiCurvePointByDistant(&line, 1, std::nan(""), &dot);
    EXPECT_EQ(dot.x, 10);
    // A segment of absurd size is measured in bounded time.
    const t_PathSegment huge = seg(0, 0, 3e30, 0);
    EXPECT_GT(curve_length(&huge, 0, 1), 1e29);
}
