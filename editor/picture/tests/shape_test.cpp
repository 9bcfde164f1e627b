// Shape filling and point tests through a stand-in host, and the tent blurs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "blur.h"
#include "twgeofill.h"

namespace {

// A stand-in host: slot 67 hands out the curves of `curves`, slot 70 stops after
// `breakAfter` polls, slot 2 keeps the last error.
struct Curve {
    // Points are absolute and handles are offsets from their own end point, so zero handles make a
    // straight edge.
    std::array<double, 3> p0, p1, h0, h1;
};
struct FakeHost {
    t_XoHostInfo info{};
    XoHostFunctions table{};
    std::vector<Curve> curves;
    // This is what the curve call returns after handing out its curves; 0 simulates a host
    // failure.
    int curvesResult = 1;
    int polls = 0;
    // A negative value never stops. A value of 3 lets three polls pass and stops on the fourth.
    int breakAfter = -1;
    std::string error;
};
// The callbacks reach their test's host through this pointer, so it must be set before a shape or
// blur function calls them.
FakeHost* current = nullptr;

int fakeCurves(t_XoHostInfo*, TwGeo*, double, int flags, void* user, XoCurveCallback cb)
{
    EXPECT_EQ(flags, 1);
    // Each curve is copied because the callback gets writable pointers, and a write must not
    // change the stored shape. A callback returning 0 ends the walk at once.
    for (Curve c : current->curves)
        if (!cb(user, c.p0.data(), c.p1.data(), c.h0.data(), c.h1.data())) return 0;
    return current->curvesResult;
}
int fakeBreak(t_XoHostInfo*)
{
    // Polls are counted over the whole test and not reset between calls.
    ++current->polls;
    return current->breakAfter >= 0 && current->polls > current->breakAfter;
}
int fakeError(t_XoHostInfo*, const char* text)
{
    current->error = text;
    return 1;
}

struct HostFixture : ::testing::Test {
    FakeHost host;
    // The fake callbacks never read through this pointer; it just has to pass the null checks.
    TwGeo* shape = reinterpret_cast<TwGeo*>(&host); // any non-null shape
    void SetUp() override
    {
        current = &host;
        host.info.functions = &host.table;
        host.table.myGeoCurvesGet = fakeCurves;
        host.table.myRenderBreak = fakeBreak;
        host.table.TwErrorSet = fakeError;
    }
    void polygon(std::vector<std::array<double, 2>> pts)
    {
        for (size_t i = 0; i < pts.size(); ++i) {
            // The modulo joins the last point to the first, which closes the contour. Edges are
            // appended, so a second polygon needs the curves cleared first.
            auto a = pts[i], b = pts[(i + 1) % pts.size()];
            host.curves.push_back({{a[0], a[1], 0}, {b[0], b[1], 0}, {0, 0, 0}, {0, 0, 0}});
        }
    }
};

using ShapeFill = HostFixture;

TEST_F(ShapeFill, RectangleCoverageTable)
{
    polygon({{2.3, 1.6}, {6.7, 1.6}, {6.7, 4.2}, {2.3, 4.2}});
    // Alpha starts at 0x40 too, so a 0 outside the shape proves that it was written.
    std::vector<uint8_t> pix(9 * 6 * 4, 0x40);
    QString err;
    ASSERT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 9 * 4, 9, 6, shape, 0.0, {255, 255, 255, 255}, 0, 0), 1);
    // Column 2 is covered from 2.3 to 3, and 0.7 * 255 gives 178. Row 4 is covered for 0.2, giving
    // 51. Row 1 gives 101 and not 102, because 2 - 1.6 falls just below 0.4 in floating point and
    // the result is cut off.
    const int want[6][9] = {{0, 0, 0, 0, 0, 0, 0, 0, 0},           {0, 0, 35, 101, 101, 101, 35, 0, 0},
                            {0, 0, 178, 255, 255, 255, 178, 0, 0}, {0, 0, 178, 255, 255, 255, 178, 0, 0},
                            {0, 0, 17, 51, 51, 51, 17, 0, 0},      {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const int k = want[y][x];
            const uint8_t* p = &pix[size_t(y * 9 + x) * 4];
            EXPECT_EQ(p[3], k) << x << "," << y;
            // Colour is blended by coverage while alpha is replaced by it. For k = 178 the colour
            // is (64 * 77 + 255 * 178) / 255 = 197.
            EXPECT_EQ(p[0], (0x40 * (255 - k) + 255 * k) / 255) << x << "," << y;
        }
    EXPECT_TRUE(err.isEmpty());
}

TEST_F(ShapeFill, RowCrossingRules)
{
    // Rectangles spanning y 1.5 to 3.5 in an 8 x 5 picture; alpha along line 2.
    struct Case {
        const char* name;
        double x0, x1;
        std::vector<int> want;
    } cases[] = {
        {"two crossings in one pixel keep the second", 5.25, 5.75, {0, 0, 0, 0, 0, 191, 0, 0}},
        {"edge on a whole column starts there", 5.0, 7.5, {0, 0, 0, 0, 0, 255, 255, 127}},
        {"edge on a whole column ends before it", 2.5, 5.0, {0, 0, 127, 255, 255, 0, 0, 0}},
        {"beyond the right edge is clamped", 6.5, 12.0, {0, 0, 0, 0, 0, 0, 127, 255}},
        {"left of the picture is skipped", -5.0, -1.0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"starting past the right edge ends the row", 9.0, 11.0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        host.curves.clear();
        polygon({{c.x0, 1.5}, {c.x1, 1.5}, {c.x1, 3.5}, {c.x0, 3.5}});
        std::vector<uint8_t> pix(8 * 5 * 4, 0);
        QString err;
        ASSERT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 32, 8, 5, shape, 0, {255, 255, 255, 255}, 0, 0), 1);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pix[size_t(2 * 8 + x) * 4 + 3], c.want[size_t(x)]) << c.name << " x " << x;
    }
}

TEST_F(ShapeFill, FailuresAndStops)
{
    polygon({{1, 1}, {3, 1}, {3, 3}});
    std::vector<uint8_t> pix(4 * 4 * 4, 7);
    QString err;
    EXPECT_EQ(TwGeoFill(&host.info, &err, nullptr, 1, 16, 4, 4, shape, 0, {}, 0, 0), 0);
    EXPECT_EQ(err, "Illegal parameter(s)");
    EXPECT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 16, 4, 4, nullptr, 0, {}, 0, 0), 0);
    // The shape is valid, but the host reports failure, which must become a failed fill with its
    // own message.
    host.curvesResult = 0;
    EXPECT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 16, 4, 4, shape, 0, {}, 0, 0), 0);
    EXPECT_EQ(err, "GeoGetCurves returns error");
    EXPECT_EQ(TwGeoFill(nullptr, &err, pix.data(), 1, 16, 4, 4, shape, 0, {}, 0, 0), 0);
    host.curvesResult = 1;
    err.clear();
    EXPECT_EQ(TwGeoFill(&host.info, &err, pix.data(), 2, 16, 4, 4, shape, 0, {}, 0, 0), 0);
    EXPECT_EQ(err, "Layout not supported (filler)");
    host.breakAfter = 3;
    // The old message must go, because a stop is told from an error by the empty text.
    err.clear();
    // The stop must come before any pixel is written, so the buffer keeps its 7s.
    EXPECT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 16, 4, 4, shape, 0, {255, 0, 0, 255}, 0, 0), 0);
    EXPECT_TRUE(err.isEmpty());
    for (uint8_t b : pix) EXPECT_EQ(b, 7); // destination untouched when stopped
}

TEST_F(ShapeFill, NoClosedContourAndZeroAlpha)
{
    std::vector<uint8_t> pix(3 * 3 * 4, 99);
    QString err;
    // With no curves the fill still succeeds: alpha is cleared everywhere and the colours stay.
    ASSERT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 12, 3, 3, shape, 0, {1, 2, 3, 255}, 0, 0), 1);
    for (size_t i = 0; i < pix.size(); ++i) EXPECT_EQ(pix[i], i % 4 == 3 ? 0 : 99);
    polygon({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
    std::fill(pix.begin(), pix.end(), 99);
    // The shape now covers the whole picture, but a colour with alpha 0 has no weight, so the
    // result is the same as without a shape.
    ASSERT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 12, 3, 3, shape, 0, {1, 2, 3, 0}, 0, 0), 1);
    for (size_t i = 0; i < pix.size(); ++i) EXPECT_EQ(pix[i], i % 4 == 3 ? 0 : 99);
}

TEST_F(ShapeFill, OffsetsAndCurvedEdges)
{
    // A circle-like closed curve (four cubic quarter arcs) shifted by the offsets; its
    // vertices avoid whole rows and columns (a line through a vertex is crossed twice).
    const double r = 6, k = 0.5523 * r, cx = 8.4, cy = 8.3;
    // Each arc starts where the previous one ends, and the handle length of 0.5523 * r makes a
    // cubic follow a quarter circle closely.
    host.curves = {{{cx + r, cy, 0}, {cx, cy + r, 0}, {0, k, 0}, {k, 0, 0}},
                   {{cx, cy + r, 0}, {cx - r, cy, 0}, {-k, 0, 0}, {0, k, 0}},
                   {{cx - r, cy, 0}, {cx, cy - r, 0}, {0, -k, 0}, {-k, 0, 0}},
                   {{cx, cy - r, 0}, {cx + r, cy, 0}, {k, 0, 0}, {0, -k, 0}}};
    std::vector<uint8_t> pix(20 * 20 * 4, 0);
    QString err;
    ASSERT_EQ(TwGeoFill(&host.info, &err, pix.data(), 1, 80, 20, 20, shape, 0, {255, 255, 255, 255}, 2, 1), 1);
    auto alpha = [&](int x, int y) { return pix[size_t(y * 20 + x) * 4 + 3]; };
    // The centre (8.4, 8.3) moves to (10.4, 9.3), which lies in pixel (10, 9).
    EXPECT_EQ(alpha(10, 9), 255); // centre moved by (2, 1)
    EXPECT_EQ(alpha(1, 1), 0);
    EXPECT_EQ(alpha(19, 19), 0);
    int partial = 0, full = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) partial += alpha(x, y) > 0 && alpha(x, y) < 255, full += alpha(x, y) == 255;
    EXPECT_GT(partial, 10);
    // A partly covered pixel counts as half on average. The area is about 113, and the tolerance
    // of 12 absorbs the error of that estimate.
    EXPECT_NEAR(full + partial / 2.0, 3.14159 * r * r, 12.0); // about the disc's area
}

TEST_F(ShapeFill, PointInside)
{
    // The half-row corners keep the tested whole rows away from the vertices. Row 4 is crossed at
    // 2 and 8.
    polygon({{2, 2.5}, {8, 2.5}, {8, 6.5}, {2, 6.5}});
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 5, 4, 0, 0), 1);
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 1, 4, 0, 0), 0);
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 9, 4, 0, 0), 0);
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 2, 4, 0, 0), 1); // on a crossing closing an inside span
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 5, 0, 0, 0), 0); // a row without crossings
    EXPECT_EQ(TwGeoPointIsInside(&host.info, nullptr, 5, 4, 0, 0), 0);
    // The point test has no message parameter, so its errors go to the host.
    EXPECT_EQ(host.error, "Illegal parameter");
    host.curvesResult = 0;
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 5, 4, 0, 0), 0);
    EXPECT_EQ(host.error, "GeoGetCurves returns error");
    host.curvesResult = 1;
    host.curves.clear();
    // With an open line there is no second crossing to close a span, and points on either side of
    // x 4 count as inside.
    host.curves.push_back({{4, 0, 0}, {4, 9, 0}, {0, 0, 0}, {0, 0, 0}}); // one crossing on each row
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 100, 3, 0, 0), 1);
    EXPECT_EQ(TwGeoPointIsInside(&host.info, shape, 0, 3, 0, 0), 1);
}

TEST(ShapeKernels, CrossingsStaySorted)
{
    _scanrow r;
    r.index = 0;
    // The equal values must both survive, because crossings are taken in pairs and a merged one
    // would shift the pairs after it.
    for (double v : {3.0, 1.0, 2.0, 1.0, 5.0}) add_cross(r, v);
    EXPECT_EQ(r.crossings, (std::vector<double>{1, 1, 2, 3, 5}));
    _filler st;
    double p0[3] = {0, 0, 0}, p1[3] = {4, 4, 0}, h[3] = {0, 0, 0};
    ASSERT_EQ(add_curve(&st, p0, p1, h, h), 1);
    ASSERT_EQ(st.rowCurves.size(), 1u);
    // Initialising again must drop the curves of the previous shape, so that a filler can be
    // reused.
    shape_init(st);
    EXPECT_TRUE(st.rowCurves.empty());
}

// --- blurs ---

using Blur = HostFixture;

TEST(BlurWeights, Tables)
{
    struct Case {
        double radius;
        std::vector<int> want;
    } cases[] = {{3, {256, 170, 85, 0}}, {2.5, {256, 153, 51, 0}}, {0.5, {256, 0}},
                 {1, {256, 0}},          {1.5, {256, 85, 0}},      {0, {256}}};
    for (const Case& c : cases) {
        int w[101];
        const int r = BlurWeights(c.radius, w);
        // The return value is the last index in use, so the table has one entry more.
        ASSERT_EQ(r + 1, int(c.want.size())) << c.radius;
        for (int i = 0; i <= r; ++i) EXPECT_EQ(w[i], c.want[size_t(i)]) << c.radius << " " << i;
    }
    int w[101];
    // The index is limited to 100, which fits the 101 entries, but the slope still follows radius
    // 150: 256 * 149 / 150 gives 254 and 256 * 50 / 150 gives 85.
    EXPECT_EQ(BlurWeights(150, w), 100);
    EXPECT_EQ(w[1], 254);
    EXPECT_EQ(w[100], 85);
}

TEST_F(Blur, ChannelsAndBorders)
{
    t_XoPic* p = XoPicCreate(7, 5, 32);
    // The channels start with different values, so a write to the wrong one shows up.
    for (int i = 0; i < 35; ++i) p->pix32[i] = {uint8_t(i), uint8_t(3 * i), 9, 200};
    // Uniform alpha stays uniform, also at the borders; B, G, A untouched, R overwritten.
    ASSERT_EQ(BlurAlphaInRed(&host.info, p, 2.5), 1);
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(p->pix32[i].r, 200);
        EXPECT_EQ(p->pix32[i].b, i);
        EXPECT_EQ(p->pix32[i].a, 200);
    }
    // Radius up to 1 copies the channel.
    p->pix32[17].a = 0;
    t_XoPic* a = BlurAlpha(&host.info, p, 1.0);
    ASSERT_TRUE(a);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(std::memcmp(&a->pix32[i], &p->pix32[i], 4), 0);
    XoPicDelete(a);
    // A single hole spreads by the tent: centre (200*... ) over weights.
    t_XoPic* img = BlurImage(&host.info, p, 2);
    ASSERT_TRUE(img);
    // Pixel 17 is column 3 of row 2, the middle of the picture. Its neighbours lift it above 0
    // while the hole keeps it below 200. Pixel 0 is out of reach for radius 2.
    EXPECT_LT(img->pix32[17].a, 200);
    EXPECT_GT(img->pix32[17].a, 0);
    EXPECT_EQ(img->pix32[0].a, 200);
    XoPicDelete(img);
    // One pixel wide: only the pixel itself in that direction.
    t_XoPic* col = XoPicCreate(1, 4, 32);
    for (int i = 0; i < 4; ++i) col->pix32[i] = {0, 0, 0, uint8_t(i * 60)};
    t_XoPic* cb = BlurAlpha(&host.info, col, 1.5);
    // Row 0: (0*256 + 60*85) / (256 + 85)
    EXPECT_EQ(cb->pix32[0].a, (60 * 85) / (256 + 85));
    XoPicDelete(cb);
    XoPicDelete(col);
    // A stop request ends the blur with no result and no error text.
    host.breakAfter = 2;
    EXPECT_EQ(BlurImage(&host.info, p, 2), nullptr);
    // The poll count is not reset after the first stop, so this call is stopped at its first poll.
    // It works inside p, which still belongs to the test and is deleted below.
    EXPECT_EQ(BlurAlphaInRed(&host.info, p, 2), 0);
    EXPECT_TRUE(host.error.empty());
    XoPicDelete(p);
}

} // namespace
