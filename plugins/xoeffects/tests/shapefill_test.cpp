// The shape rasteriser against FreeType's anti-aliased even-odd rasteriser on the same cubic
// outlines and against shoelace areas, and the rules of its edge coverage.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fakehost.h"
#include "kernels.h"

using namespace fakehost;

namespace {

// Coordinates on FreeType's 1/64 grid, so both rasterisers see the same outline.
double grid(double v) { return std::round(v * 64.0) / 64.0; }

Contour onGrid(Contour c)
{
    for (Segment& s : c)
        for (double* p : {s.s, s.e, s.u, s.v}) p[0] = grid(p[0]), p[1] = grid(p[1]);
    // Start and end vectors must land on the grid as control points.
    for (Segment& s : c)
        for (int k = 0; k < 2; ++k) {
            s.u[k] = grid(s.s[k] + s.u[k]) - s.s[k];
            s.v[k] = grid(s.e[k] + s.v[k]) - s.e[k];
        }
    return c;
}

// FreeType's coverage of the shape in a w x h bitmap whose row 0 is frame row 0. FreeType
// flattens cubics to within about an eighth of its pixel, so it renders at eight times the size
// and each pixel is the mean of its 8 x 8 block.
std::vector<uint8_t> freetype(const Shape& shape, int w, int h)
{
    constexpr int S = 8;
    FT_Library lib = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    int points = 0;
    for (const Contour& c : shape.contours) points += int(c.size()) * 3;
    FT_Outline o;
    EXPECT_EQ(FT_Outline_New(lib, FT_UInt(points), FT_Int(shape.contours.size()), &o), 0);
    int n = 0, k = 0;
    auto put = [&](double x, double y, char tag) {
        o.points[n].x = FT_Pos(std::lround(x * 64 * S));
        o.points[n].y = FT_Pos(std::lround((h - y) * 64 * S));
        o.tags[n] = tag;
        ++n;
    };
    for (const Contour& c : shape.contours) {
        for (const Segment& s : c) {
            put(s.s[0], s.s[1], FT_CURVE_TAG_ON);
            put(s.s[0] + s.u[0], s.s[1] + s.u[1], FT_CURVE_TAG_CUBIC);
            put(s.e[0] + s.v[0], s.e[1] + s.v[1], FT_CURVE_TAG_CUBIC);
        }
        o.contours[k++] = short(n - 1);
    }
    o.flags |= FT_OUTLINE_EVEN_ODD_FILL; // keep the owner flag: Done frees the arrays
    std::vector<uint8_t> buffer(size_t(w) * size_t(h) * S * S, 0);
    FT_Bitmap bm{};
    bm.rows = unsigned(h * S);
    bm.width = unsigned(w * S);
    bm.pitch = w * S;
    bm.buffer = buffer.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bm;
    params.source = &o;
    params.flags = FT_RASTER_FLAG_AA;
    EXPECT_EQ(FT_Outline_Render(lib, &o, &params), 0);
    FT_Outline_Done(lib, &o);
    FT_Done_FreeType(lib);
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int j = 0; j < S; ++j)
                for (int i = 0; i < S; ++i) sum += buffer[size_t(y * S + j) * size_t(w * S) + size_t(x * S + i)];
            out[size_t(y) * w + size_t(x)] = uint8_t((sum + S * S / 2) / (S * S));
        }
    return out;
}

std::vector<uint8_t> ours(Host& host, Shape& shape, int w, int h)
{
    t_XoPic* p = pic(w, h);
    char text[64];
    EXPECT_EQ(FillShape(host(), text, p, geo(shape), 0.0, 0xFF000000u), 1) << text;
    std::vector<uint8_t> a(size_t(w) * size_t(h));
    for (size_t i = 0; i < a.size(); ++i) a[i] = p->pix32[i].a;
    del(p);
    return a;
}

// A closed curve of n cubic segments around (cx, cy): r = R (1 + 0.3 sin 5θ), tangents from
// neighbouring points (Catmull-Rom).
Contour wobbly(double cx, double cy, double R, int n)
{
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n, r = R * (1 + 0.3 * std::sin(5 * t));
        p.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    Contour c;
    for (int i = 0; i < n; ++i) {
        auto a = p[size_t(i)], b = p[size_t((i + 1) % n)];
        auto pa = p[size_t((i + n - 1) % n)], nb = p[size_t((i + 2) % n)];
        c.push_back({{a.first, a.second},
                     {b.first, b.second},
                     {(b.first - pa.first) / 6, (b.second - pa.second) / 6},
                     {-(nb.first - a.first) / 6, -(nb.second - a.second) / 6}});
    }
    return c;
}

} // namespace

TEST(ShapeFill, AgainstFreeType)
{
    struct Case {
        const char* what;
        std::vector<Contour> contours;
    } cases[] = {
        {"circle", {circle(31.7, 25.4, 17.3)}},
        {"ring, inner contour the same way", {circle(40.3, 30.2, 25.1), circle(41.1, 29.6, 11.7)}},
        {"ring, inner contour reversed", {circle(40.3, 30.2, 25.1), circle(41.1, 29.6, 11.7, true)}},
        {"overlapping circles cancel", {circle(30.2, 30.6, 18.3), circle(50.9, 33.1, 16.2)}},
        {"pentagram", {polygon({{40.3, 3.2}, {64.1, 70.7}, {4.6, 27.3}, {76.2, 27.9}, {15.3, 70.1}})}},
        {"100 segments", {wobbly(40.2, 37.9, 26.6, 100)}},
        {"partly outside the picture", {circle(5.3, 6.2, 20.1)}},
        // Two arches whose handles stand level: y(t) of each segment is quadratic.
        {"lens of two level-handled arches",
         {Contour{{{10.5, 38.5}, {70.5, 38.5}, {0, -30}, {0, -30}}, {{70.5, 38.5}, {10.5, 38.5}, {0, 30}, {0, 30}}}}},
    };
    const int w = 80, h = 76;
    for (Case& c : cases) {
        Shape shape;
        for (Contour& k : c.contours) shape.contours.push_back(onGrid(k));
        Host host;
        const std::vector<uint8_t> ft = freetype(shape, w, h), me = ours(host, shape, w, h);
        double sumFt = 0, sumMe = 0;
        int inner = 0, outer = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + size_t(x);
                sumFt += ft[i];
                sumMe += me[i];
                bool all255 = true, all0 = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
                        const uint8_t v = ft[size_t(yy) * w + size_t(xx)];
                        all255 = all255 && v == 255;
                        all0 = all0 && v == 0;
                    }
                if (all255) {
                    ++inner;
                    ASSERT_EQ(me[i], 255) << c.what << " inner pixel " << x << "," << y;
                }
                if (all0) {
                    ++outer;
                    ASSERT_EQ(me[i], 0) << c.what << " outer pixel " << x << "," << y;
                }
            }
        EXPECT_GT(inner, 50) << c.what;
        EXPECT_GT(outer, 50) << c.what;
        EXPECT_NEAR(sumMe / sumFt, 1.0, 0.002) << c.what;
    }
}

TEST(ShapeFill, ShoelaceAreas)
{
    const std::vector<std::vector<std::pair<double, double>>> polygons = {
        {{10.3, 8.7}, {60.2, 12.1}, {55.6, 50.4}, {30.1, 30.3}, {12.7, 55.9}},
        {{5.5, 5.5}, {70.25, 5.5}, {70.25, 60.75}, {5.5, 60.75}},
        {{20.1, 2.3}, {75.7, 40.2}, {20.4, 66.6}, {35.3, 40.1}},
    };
    for (const auto& p : polygons) {
        double area = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            area += a.first * b.second - b.first * a.second;
        }
        area = std::fabs(area) / 2;
        Shape shape{{polygon(p)}};
        Host host;
        const std::vector<uint8_t> me = ours(host, shape, 80, 70);
        double sum = 0;
        for (uint8_t v : me) sum += v;
        EXPECT_NEAR(sum / 255.0 / area, 1.0, 0.005) << p.size() << " corners";
    }
}

// The edge rules: both row edges outside gives 0 even with a sliver inside; a span inside one
// pixel gives its edge the leaving fraction; a quadratic segment is split at its turning point.
TEST(ShapeFill, EdgeRules)
{
    Host host;
    char text[64];
    {
        Shape sliver{{polygon({{5.5, 10.2}, {40.5, 10.2}, {40.5, 10.8}, {5.5, 10.8}})}};
        t_XoPic* p = pic(48, 24);
        ASSERT_EQ(FillShape(host(), text, p, geo(sliver), 0, 0xFF000000u), 1);
        for (int x = 6; x < 40; ++x) EXPECT_EQ(p->pix32[10 * 48 + x].a, 0) << x;
        del(p);
    }
    {
        Shape sliver{{polygon({{10.2, 5.5}, {10.7, 5.5}, {10.7, 20.5}, {10.2, 20.5}})}};
        t_XoPic* p = pic(24, 24);
        ASSERT_EQ(FillShape(host(), text, p, geo(sliver), 0, 0xFF000000u), 1);
        // Row edges take 255 x 0.7 (the leaving fraction), the column edges are outside.
        EXPECT_EQ(p->pix32[10 * 24 + 10].a, 178);
        del(p);
    }
    {
        // y(t) is quadratic (no cubic term): the segment turns at t = 0.5, y = 20.
        // Equal start and end vectors cancel the cubic term: y = 5.5 + 58.5 t (1 - t).
        Contour c = {{{10.5, 5.5}, {30.5, 5.5}, {0, 19.5}, {0, 19.5}}, {{30.5, 5.5}, {10.5, 5.5}, {0, 0}, {0, 0}}};
        Shape bump{{c}};
        t_XoPic* p = pic(40, 30);
        ASSERT_EQ(FillShape(host(), text, p, geo(bump), 0, 0xFF000000u), 1);
        // Peak 20.125: row 12 is inside at the middle, row 21 outside.
        EXPECT_EQ(p->pix32[12 * 40 + 20].a, 255);
        EXPECT_EQ(p->pix32[21 * 40 + 20].a, 0);
        del(p);
    }
}

TEST(ShapeFill, ColourBlendOffsetsAndFailures)
{
    Host host;
    char text[64];
    Shape disc{{circle(20.3, 15.6, 9.2)}};
    // Colour alpha 0: alpha 0 everywhere, colour kept; half alpha halves the matte.
    t_XoPic* p = pic(40, 30);
    for (int i = 0; i < 1200; ++i) p->pix32[i] = _color_t{10, 20, 30, 200};
    ASSERT_EQ(FillShape(host(), text, p, geo(disc), 0, 0x00FF8040u), 1);
    EXPECT_STREQ(text, "");
    for (int i = 0; i < 1200; ++i) ASSERT_TRUE(p->pix32[i].a == 0 && p->pix32[i].b == 10 && p->pix32[i].r == 30) << i;
    ASSERT_EQ(FillShape(host(), text, p, geo(disc), 0, 0x80FF8040u), 1);
    const _color_t centre = p->pix32[15 * 40 + 20];
    EXPECT_EQ(centre.a, 128);
    EXPECT_EQ(centre.r, (30 * 127 + 255 * 128) / 255);
    EXPECT_EQ(centre.g, (20 * 127 + 0x80 * 128) / 255);
    EXPECT_EQ(centre.b, (10 * 127 + 0x40 * 128) / 255);
    EXPECT_EQ(p->pix32[0].a, 0);
    del(p);

    // Offsets (dx, dy) paint what a picture placed dx, dy further up-left gets.
    t_XoPic* a = pic(30, 20, 0, 0);
    t_XoPic* b = pic(30, 20, -7, -3);
    ASSERT_EQ(FillShapeXYOffset(host(), text, a, geo(disc), 0, 0xFFFFFFFFu, 7, 3), 1);
    ASSERT_EQ(FillShape(host(), text, b, geo(disc), 0, 0xFFFFFFFFu), 1);
    Shape moved{{circle(27.3, 18.6, 9.2)}};
    t_XoPic* c = pic(30, 20, 0, 0);
    ASSERT_EQ(FillShape(host(), text, c, geo(moved), 0, 0xFFFFFFFFu), 1);
    EXPECT_EQ(std::memcmp(a->pix32, c->pix32, 30 * 20 * 4), 0);
    int covered = 0;
    for (int i = 0; i < 600; ++i) covered += a->pix32[i].a > 0;
    EXPECT_GT(covered, 80);
    del(a);
    del(b);
    del(c);

    // A shape wholly outside leaves alpha 0 and the colour.
    Shape far{{circle(200.5, 200.5, 5)}};
    t_XoPic* q = pic(16, 16);
    q->pix32[5] = _color_t{1, 2, 3, 99};
    ASSERT_EQ(FillShape(host(), text, q, geo(far), 0, 0xFFFFFFFFu), 1);
    EXPECT_EQ(q->pix32[5].a, 0);
    EXPECT_EQ(q->pix32[5].b, 1);

    // Failures leave the picture untouched.
    q->pix32[5].a = 77;
    EXPECT_EQ(FillShape(host(), text, nullptr, geo(disc), 0, 0xFFFFFFFFu), 0);
    EXPECT_STREQ(text, "Illegal parameter(s)");
    EXPECT_EQ(FillShape(host(), text, q, nullptr, 0, 0xFFFFFFFFu), 0);
    EXPECT_STREQ(text, "Illegal parameter(s)");
    host.curvesFail = true;
    EXPECT_EQ(FillShape(host(), text, q, geo(disc), 0, 0xFFFFFFFFu), 0);
    EXPECT_STREQ(text, "GeoGetCurves returns error");
    host.curvesFail = false;
    Shape near{{circle(8.5, 8.5, 5)}};
    for (int after : {0, 5, 20}) {
        host.polls = 0;
        host.breakAfter = after;
        EXPECT_EQ(FillShape(host(), text, q, geo(near), 0, 0xFFFFFFFFu), 0) << after;
        EXPECT_EQ(q->pix32[5].a, 77) << after;
    }
    host.breakAfter = -1;
    del(q);
    EXPECT_EQ(livePictures.load(), 0);
}

TEST(ShapeFill, PointTest)
{
    Host host;
    Shape ring{{circle(40.3, 30.2, 25.1), circle(41.1, 29.6, 11.7)}};
    struct Case {
        double x, y;
        int inside;
    } cases[] = {
        {41.0, 30.5, 0},                  // in the hole
        {22.0, 30.5, 1},                  // in the ring
        {60.0, 30.5, 1}, {10.0, 30.5, 0}, // left of the first crossing
        {70.0, 30.5, 0},                  // right of the last
        {40.0, 70.5, 0},                  // a row without crossings
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointIsInTheShape(host(), geo(ring), c.x, c.y, 0), c.inside) << c.x << "," << c.y;
    // A point on the first crossing of its row counts as inside.
    Shape square{{polygon({{10.5, 10.5}, {20.5, 10.5}, {20.5, 20.5}, {10.5, 20.5}})}};
    EXPECT_EQ(PointIsInTheShape(host(), geo(square), 10.5, 15.2, 0), 1);
    EXPECT_EQ(PointIsInTheShape(host(), geo(square), 10.4, 15.2, 0), 0);
    EXPECT_EQ(PointIsInTheShape(host(), nullptr, 1, 1, 0), 0);
    EXPECT_EQ(host.error, "Illegal parameter");
    host.curvesFail = true;
    EXPECT_EQ(PointIsInTheShape(host(), geo(square), 15, 15, 0), 0);
    EXPECT_EQ(host.error, "GeoGetCurves returns error");
}

TEST(ShapeFill, SegmentHull)
{
    struct Case {
        double s[2], e[2], u[2], v[2];
    } cases[] = {
        {{0, 0}, {10, 0}, {3, 6}, {-3, 6}}, // a bump up
        {{0, 0}, {10, 5}, {8, -4}, {2, 7}}, // an S
        {{2, 3}, {2, 3}, {0, 0}, {0, 0}},   // a point
        {{0, 0}, {10, 0}, {5, 0}, {-5, 0}}, // flat (no cubic term in x)
    };
    for (const Case& c : cases) {
        double box[4];
        FillSegmentHull(box, c.s[0], c.s[1], c.e[0], c.e[1], 3 * c.u[0], 3 * c.u[1], 3 * c.v[0], 3 * c.v[1]);
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        for (int i = 0; i <= 10000; ++i) {
            const double t = i / 10000.0, m = 1 - t;
            for (int k = 0; k < 2; ++k) {
                const double p = m * m * m * c.s[k] + 3 * m * m * t * (c.s[k] + c.u[k]) +
                                 3 * m * t * t * (c.e[k] + c.v[k]) + t * t * t * c.e[k];
                lo[k] = std::min(lo[k], p);
                hi[k] = std::max(hi[k], p);
            }
        }
        EXPECT_NEAR(box[0], lo[0], 1e-6);
        EXPECT_NEAR(box[1], lo[1], 1e-6);
        EXPECT_NEAR(box[2], hi[0], 1e-6);
        EXPECT_NEAR(box[3], hi[1], 1e-6);
    }
}
