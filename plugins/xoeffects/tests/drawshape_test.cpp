// DrawShape on the real host: strokes of circles and squares against FreeType's stroker, partial
// outlines by arc length, and the failure paths; CurveByDistant directly.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"

namespace {

constexpr int W = 96, H = 96;

struct Path {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    void on(double x, double y) { add(x, y, FT_CURVE_TAG_ON); }
    void cubic(double x, double y) { add(x, y, FT_CURVE_TAG_CUBIC); }
    void add(double x, double y, char tag)
    {
        points.push_back({FT_Pos(std::lround(x * 64)), FT_Pos(std::lround(y * 64))});
        tags.push_back(tag);
    }
};

// Coverage total of FreeType's stroke of the path (round joins and caps) at the given radius.
double freetypeStroke(Path path, bool open, double radius)
{
    FT_Library lib;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Outline in{};
    short end = short(path.points.size() - 1);
    in.n_points = short(path.points.size());
    in.n_contours = 1;
    in.points = path.points.data();
    in.tags = path.tags.data();
    in.contours = &end;
    FT_Stroker st;
    FT_Stroker_New(lib, &st);
    FT_Stroker_Set(st, FT_Fixed(radius * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    EXPECT_EQ(FT_Stroker_ParseOutline(st, &in, open), 0);
    FT_UInt np = 0, nc = 0;
    FT_Stroker_GetCounts(st, &np, &nc);
    FT_Outline out;
    FT_Outline_New(lib, np, nc, &out);
    out.n_points = 0;
    out.n_contours = 0;
    FT_Stroker_Export(st, &out);
    std::vector<unsigned char> buffer(size_t(W) * H);
    FT_Bitmap bm{};
    bm.rows = H;
    bm.width = W;
    bm.pitch = W;
    bm.buffer = buffer.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(lib, &out, &bm), 0);
    double total = 0;
    for (unsigned char v : buffer) total += v / 255.0;
    FT_Outline_Done(lib, &out);
    FT_Stroker_Done(st);
    FT_Done_FreeType(lib);
    return total;
}

struct DrawShape : ::testing::Test {
    DrawShape()
        : fx({{DF_GEOMETRY},
              {DF_RGBCOLOR},
              {DF_KEYFLOAT},
              {DF_KEYFLOAT},
              {DF_KEYFLOAT},
              {DF_INPUT},
              {DF_KEYFLOAT},
              {DF_KEYFLOAT},
              {DF_LONG}},
             &DrawShapeInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        // A half width of 6 pixels with the full core: solid to 4, the soft profile from 4 to
        // 6, as much ink as a hard edge at 5.
        setF(3, 6.0 / (W * 0.1));
        setF(4, 1.0);
    }
    ~DrawShape() override
    {
        for (TwGeo* g : shapes) carried::drop(g);
    }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    void use(TwGeo* g)
    {
        shapes.push_back(g);
        call.shape(0, g);
    }
    double ink()
    {
        t_XoPic* out = DrawShapeRenderVideo(call.hi());
        EXPECT_NE(out, nullptr) << call.error();
        if (!out) return -1;
        double total = 0;
        for (int i = 0; i < W * H; ++i) total += out->pix32[i].a / 255.0;
        last = out->pix32[48 * W + 48];
        XoPicDelete(out);
        return total;
    }
    carried::Effect fx;
    carried::Call call;
    std::vector<TwGeo*> shapes;
    _color_t last{};
};

Path square(double x0, double y0, double side, int corners)
{
    Path p;
    const double pts[5][2] = {{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}, {x0, y0}};
    for (int i = 0; i < corners; ++i) p.on(pts[i][0], pts[i][1]);
    return p;
}

} // namespace

TEST_F(DrawShape, CirclesAndSquaresMatchFreetype)
{
    // The model's circle: four cubic arcs with handles 0.55 r.
    const double cx = 48, cy = 48, r = 30, k = 0.55 * r;
    Path circle;
    circle.on(cx, cy + r);
    circle.cubic(cx + k, cy + r), circle.cubic(cx + r, cy + k), circle.on(cx + r, cy);
    circle.cubic(cx + r, cy - k), circle.cubic(cx + k, cy - r), circle.on(cx, cy - r);
    circle.cubic(cx - k, cy - r), circle.cubic(cx - r, cy - k), circle.on(cx - r, cy);
    circle.cubic(cx - r, cy + k), circle.cubic(cx - k, cy + r);
    use(carried::circle(cx, cy, r, W));
    const double ours = ink(), ref = freetypeStroke(circle, false, 5.0);
    EXPECT_NEAR(ours, ref, 0.01 * ref);
    EXPECT_NEAR(ref, 2 * M_PI * r * 10, 0.01 * ref);
    // The default colour, yellow, at full strength in the solid core.
    use(carried::polygon({{20, 20}, {20, 76}, {76, 76}, {76, 20}}, W));
    const double sq = ink(), sqRef = freetypeStroke(square(20, 20, 56, 4), false, 5.0);
    EXPECT_NEAR(sq, sqRef, 0.01 * sqRef);
}

TEST_F(DrawShape, PartialOutlinesByArcLength)
{
    use(carried::polygon({{20, 20}, {20, 76}, {76, 76}, {76, 20}}, W));
    struct Case {
        double from, to;
        std::vector<std::pair<double, double>> path; // the drawn part
    } cases[] = {
        {0.0, 0.5, {{20, 20}, {20, 76}, {76, 76}}},
        {0.125, 0.625, {{20, 48}, {20, 76}, {76, 76}, {76, 48}}},
        {0.3, 0.45, {{31.2, 76}, {64.8, 76}}},
    };
    for (const Case& c : cases) {
        setF(6, c.from);
        setF(7, c.to);
        Path p;
        for (auto [x, y] : c.path) p.on(x, y);
        const double ref = freetypeStroke(p, true, 5.0);
        EXPECT_NEAR(ink(), ref, 0.015 * ref) << c.from << " " << c.to;
    }
    // The same fraction twice: about a dot; a start past the end: nothing.
    setF(6, 0.5);
    setF(7, 0.5);
    const double dot = ink();
    EXPECT_GT(dot, 40);
    EXPECT_LT(dot, 120);
    setF(6, 0.8);
    setF(7, 0.2);
    EXPECT_EQ(ink(), 0.0);
}

TEST_F(DrawShape, ThinLinesGroupsAndFailures)
{
    // No shape: null without a text of its own.
    EXPECT_EQ(DrawShapeRenderVideo(call.hi()), nullptr);
    EXPECT_EQ(call.error(), "");
    // Half width 1: no core, and the colour's alpha halves.
    use(carried::polygon({{10, 48.5}, {86, 48.5}}, W, false));
    setF(3, 1.0 / (W * 0.1));
    ink();
    EXPECT_EQ(last.a, 255);
    EXPECT_NEAR(last.g, 127, 1); // yellow at half weight over black (the centre row)
    // Each member of a group stroked on its own.
    TwGeo* a = carried::polygon({{10, 10}, {10, 40}, {40, 40}}, W);
    TwGeo* b = carried::polygon({{60, 60}, {60, 90}, {90, 90}}, W);
    TwGeo* g = carried::group({a, b});
    use(g);
    setF(3, 6.0 / (W * 0.1));
    const double whole = ink();
    call.table()->myParamIntSet(call.hi(), 8, 0, 1);
    EXPECT_NEAR(ink(), whole, 0.01 * whole);
    // A walk without segments, and a failing walk.
    auto saved = call.table()->myGeoCurvesGet;
    call.table()->myGeoCurvesGet = [](t_XoHostInfo*, TwGeo*, double, int, void*, XoCurveCallback) { return 1; };
    EXPECT_EQ(DrawShapeRenderVideo(call.hi()), nullptr);
    call.table()->myGeoCurvesGet = [](t_XoHostInfo*, TwGeo*, double, int, void*, XoCurveCallback) { return 0; };
    EXPECT_EQ(DrawShapeRenderVideo(call.hi()), nullptr);
    EXPECT_EQ(call.error(), "GeoGetCurves returns error");
    call.table()->myGeoCurvesGet = saved;
}

TEST(DrawShapeKernels, CurveByDistant)
{
    const t_DrawSegment segs[2] = {{0, 0, 0, 10, 0, 0, 0, 0}, {0, 0, 10, 30, 0, 0, 0, 0}};
    int i = -1;
    EXPECT_NEAR(CurveByDistant(segs, 2, 5, &i), 0.5, 1e-9);
    EXPECT_EQ(i, 0);
    EXPECT_NEAR(CurveByDistant(segs, 2, 20, &i), 0.5, 1e-9);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(CurveByDistant(segs, 2, 40, &i), 1.0);
    EXPECT_EQ(i, 1);
    EXPECT_NEAR(DrawShapeSegmentLength(&segs[1], 0, 1), 20, 1e-9);
}
