// Mapper on the real host: the identity quadrilateral, a numpy model of the exact inverse, a
// parallelogram against ffmpeg's perspective, and the failure and guard cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"
#include "ffjudge.h"

namespace {

using carried::Field;

struct Mapper : ::testing::Test {
    static constexpr int W = 64, H = 48;
    Mapper()
        : fx({{DF_INPUT},
              {DF_INPUT},
              {DF_INPUT},
              {DF_GEOMETRY},
              {DF_KEYFLOAT},
              {DF_KEYFLOAT},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG},
              {DF_LONG}},
             &MapperInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    ~Mapper() override
    {
        for (t_XoPic* p : made) XoPicDelete(p);
        for (TwGeo* g : shapes) carried::drop(g);
    }
    t_XoPic* keep(t_XoPic* p)
    {
        if (p) made.push_back(p);
        return p;
    }
    void quad(const std::vector<std::pair<double, double>>& corners)
    {
        shapes.push_back(carried::polygon(corners, W));
        call.shape(3, shapes.back());
    }
    void set(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    t_XoPic* render() { return keep(MapperRenderVideo(call.hi())); }
    carried::Effect fx;
    carried::Call call;
    std::vector<t_XoPic*> made;
    std::vector<TwGeo*> shapes;
};

// A smooth opaque picture (so that sub-pixel differences of two samplers stay small).
t_XoPic* smooth(int w, int h)
{
    t_XoPic* p = XoPicCreate(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->pix32[y * w + x] = {uint8_t(128 + 100 * std::sin(x * 0.21)), uint8_t(255 * y / (h - 1)),
                                   uint8_t(128 + 90 * std::cos((x + y) * 0.13)), 255};
    return p;
}

} // namespace

TEST_F(Mapper, InitWritesTheDefaults)
{
    EXPECT_EQ(call.table()->myParamFloatGet(call.hi(), 4, 0, 0.5), 1.0);
    EXPECT_EQ(call.table()->myParamIntGet(call.hi(), 7, 0), 3);
    EXPECT_EQ(ProcessMapperDeclare(call.hi()), 0);
}

// Corners through the corner pixels' centres: every centre maps onto a source pixel exactly.
TEST_F(Mapper, FullFrameQuadrilateralGivesTheSource)
{
    t_XoPic* src = keep(carried::noise(W, H, 0, 0, 3, true));
    call.input(1, src);
    quad({{0.5, 0.5}, {0.5, H - 0.5}, {W - 0.5, H - 0.5}, {W - 0.5, 0.5}});
    set(6, 1);
    call.input(0, src); // over itself: every byte stays
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr) << call.error();
    for (int i = 0; i < W * H; ++i) {
        ASSERT_EQ(out->pix32[i].b, src->pix32[i].b) << i;
        ASSERT_EQ(out->pix32[i].g, src->pix32[i].g) << i;
        ASSERT_EQ(out->pix32[i].r, src->pix32[i].r) << i;
    }
    // Over a new transparent frame: the inner columns are the source, alpha 255; the first and
    // last columns lie half outside and are drawn at half weight.
    call.table()->myParamInputSet(call.hi(), 0, 0, 0);
    out = render();
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const _color_t o = out->pix32[y * W + x], s = src->pix32[y * W + x];
            if (x == 0 || x == W - 1) {
                ASSERT_NEAR(o.g, s.g / 2, 1) << x << "," << y;
                continue;
            }
            ASSERT_TRUE(o.b == s.b && o.g == s.g && o.r == s.r && o.a == 255) << x << "," << y;
        }
}

TEST_F(Mapper, ExactInverseMatchesTheNumpyModel)
{
    if (!carried::numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    t_XoPic* src = keep(carried::noise(40, 30, 0, 0, 9, true));
    call.input(1, src);
    const double c[4][2] = {{8.3, 5.1}, {3.7, 41.2}, {60.2, 44.9}, {50.6, 2.4}};
    quad({{c[0][0], c[0][1]}, {c[1][0], c[1][1]}, {c[2][0], c[2][1]}, {c[3][0], c[3][1]}});
    set(6, 1);
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr) << call.error();
    const std::string po = vmtest::tempPath("mapper_out.bgra"), ps = vmtest::tempPath("mapper_src.bgra");
    vmtest::writeFile(po, out->pix32, size_t(W) * H * 4);
    vmtest::writeFile(ps, src->pix32, size_t(40) * 30 * 4);
    std::vector<std::string> args = {"/usr/bin/python3", CARRIED_JUDGES, "bilinear", po, "64", "48", ps, "40", "30"};
    for (auto& p : c)
        for (double v : p) {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", double(float(v)));
            args.push_back(text);
        }
    const auto r = vmtest::run(args);
    int maxdiff = -1, count = -1;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "maxdiff %d count %d", &maxdiff, &count), 2) << r.output;
    // Truncations on either side of a whole value may part by one.
    EXPECT_LE(maxdiff, 1);
    EXPECT_LE(count, 3);
}

TEST_F(Mapper, ParallelogramAgainstFfmpegPerspective)
{
    VM_REQUIRE_FFMPEG();
    t_XoPic* src = keep(smooth(W, H));
    call.input(1, src);
    // Source corners (pixel centres 0 and W - 1) sent to a parallelogram.
    const double c[4][2] = {{12, 6}, {4, 40}, {52, 44}, {60, 10}};
    quad({{c[0][0], c[0][1]}, {c[1][0], c[1][1]}, {c[2][0], c[2][1]}, {c[3][0], c[3][1]}});
    set(6, 1);
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr) << call.error();
    // ffmpeg sends the source's outer edges to its corners, ours its corner pixels' centres:
    // its corners lie half a source pixel further out along our map. Its corners are top-left,
    // top-right, bottom-left, bottom-right.
    const double lo = 0.5, hi = 0.5;
    auto at = [&](double u, double v, int k) {
        return c[0][k] + v * (c[1][k] - c[0][k]) + u * (c[3][k] - c[0][k]) +
               u * v * (c[0][k] - c[1][k] + c[2][k] - c[3][k]);
    };
    const double u0 = -lo / (W - 1), u1 = (W - 1 + hi) / (W - 1), v0 = -lo / (H - 1), v1 = (H - 1 + hi) / (H - 1);
    char graph[256];
    std::snprintf(graph, sizeof graph,
                  "[0]perspective=x0=%.4f:y0=%.4f:x1=%.4f:y1=%.4f:x2=%.4f:y2=%.4f:x3=%.4f:y3=%.4f:sense=destination:"
                  "interpolation=linear,format=bgra",
                  at(u0, v0, 0), at(u0, v0, 1), at(u1, v0, 0), at(u1, v0, 1), at(u0, v1, 0), at(u0, v1, 1),
                  at(u1, v1, 0), at(u1, v1, 1));
    const auto ref = carried::ffmpeg({src}, graph, W, H);
    ASSERT_EQ(ref.size(), size_t(W) * H * 4);
    // Inner pixels (two pixels clear of every side) of the parallelogram.
    std::vector<bool> inner(size_t(W) * H);
    int n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            bool in = true;
            for (int k = 0; k < 4; ++k) {
                const double* a = c[k];
                const double* b = c[(k + 1) % 4];
                const double ex = b[0] - a[0], ey = b[1] - a[1];
                const double cross = (ex * (py - a[1]) - ey * (px - a[0])) / std::hypot(ex, ey);
                if (cross > -2) in = false; // the corners run counter-clockwise on the frame
            }
            inner[size_t(y) * W + x] = in;
            n += in;
        }
    ASSERT_GT(n, 500);
    const double psnr = carried::psnrColour(reinterpret_cast<uint8_t*>(out->pix32), ref.data(), inner);
    EXPECT_GT(psnr, 35.0);
    RecordProperty("psnr", std::to_string(psnr));
}

TEST_F(Mapper, FailuresAndGuards)
{
    t_XoPic* src = keep(carried::noise(16, 16, 0, 0, 4, true));
    // No source input: null without a text of its own, nothing leaked.
    EXPECT_EQ(render(), nullptr);
    call.input(1, src);
    // No shape, and a shape of three segments.
    call.call->setError("");
    EXPECT_EQ(render(), nullptr);
    quad({{5, 5}, {5, 30}, {30, 30}});
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(call.error(), "");
    // Five points: the first four count.
    quad({{10, 10}, {10, 40}, {50, 40}, {50, 10}, {30, 5}});
    t_XoPic* five = render();
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->pix32[0].a, 0);             // outside: alpha 0
    EXPECT_EQ(five->pix32[25 * W + 30].a, 255); // inside
    // A mask input that is not rendered loses the render.
    const intptr_t m = call.input(2, static_cast<t_XoPic*>(nullptr));
    EXPECT_EQ(render(), nullptr);
    call.table()->myParamInputSet(call.hi(), 2, 0, 0);
    (void)m;

    // Rotations outside 0 to 3 are rotation 0; an opacity above 1 counts as 1.
    auto bytes = [&](t_XoPic* p) { return std::vector<uint8_t>((uint8_t*)p->pix32, (uint8_t*)(p->pix32 + W * H)); };
    const auto base = bytes(five);
    for (int r : {4, 7, -1}) {
        set(10, r);
        t_XoPic* p = render();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(bytes(p), base) << r;
    }
    set(10, 1);
    EXPECT_NE(bytes(render()), base);
    set(10, 0);
    call.table()->myParamFloatSet(call.hi(), 4, 0, 0.5, 3.0);
    EXPECT_EQ(bytes(render()), base);
    call.table()->myParamFloatSet(call.hi(), 4, 0, 0.5, -2.0);
    t_XoPic* none = render();
    ASSERT_NE(none, nullptr);
    // (The opacity weighs the colour; the alpha keeps the coverage in this alpha mode.)
    for (int i = 0; i < W * H; ++i) ASSERT_TRUE(none->pix32[i].g == 0 && none->pix32[i].r == 0) << i;

    // Degenerate quadrilaterals (a point, a line) give no finite position: no read outside.
    call.table()->myParamFloatSet(call.hi(), 4, 0, 0.5, 1.0);
    for (int exact : {0, 1}) {
        set(6, exact);
        quad({{20, 20}, {20, 20}, {20, 20}, {20, 20}});
        EXPECT_NE(render(), nullptr);
        quad({{10, 10}, {30, 30}, {30, 30}, {10, 10}});
        EXPECT_NE(render(), nullptr);
    }
}

TEST(MapperKernels, CutsUVAndBlendTen)
{
    t_MapperCorners c{4, {{10, 10}, {10, 30}, {40, 30}, {40, 10}}};
    double lo = -1, hi = -1;
    EXPECT_EQ(FindCut(&c, 20, &lo, &hi), 1);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 40);
    EXPECT_EQ(FindCut(&c, 31, &lo, &hi), 0);
    EXPECT_EQ(lo, 10); // untouched
    double u, v, d;
    FindUV_morph(&c, 25, 15, &u, &v, &d);
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR(v, 0.25, 1e-9);
    EXPECT_NEAR(d, 5, 1e-9);
    FindUV_map(&c, 25, 15, &u, &v, 1);
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR(v, 0.25, 1e-9);
    // A trapezoid: the bilinear inverse lands on the corners and the mid-points.
    t_MapperCorners t{4, {{20, 0}, {0, 40}, {60, 40}, {40, 0}}};
    FindUV_map(&t, 30, 20, &u, &v, 1);
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-9);
    FindUV_map(&t, 60, 40, &u, &v, 1);
    EXPECT_NEAR(u, 1, 1e-9);
    EXPECT_NEAR(v, 1, 1e-9);
}
