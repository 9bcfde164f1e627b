// Perspective: the defaults give the input back, half a turn against ffmpeg's flips, the
// sampling cases of the three filters, the composing table, the stop request and the
// compositing object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"
#include "xopic.h"

namespace {

bool same(const _color_t& a, const _color_t& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

struct Perspective : ::testing::Test {
    int W = 64, H = 48; // D = 80: the default placement is exact in single precision
    void SetUp() override
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        int id = 0;
        for (int* cell :
             {&PERSP_INPUT, &PERSP_BACKGROUND, &PERSP_X, &PERSP_Y, &PERSP_Z, &PERSP_RX, &PERSP_RY, &PERSP_RZ, &PERSP_SX,
              &PERSP_SY, &PERSP_PX, &PERSP_PY, &PERSP_FOV, &PERSP_OPACITY, &PERSP_FILTERING, &PERSP_COMPOSING})
            *cell = id++;
        id = 0;
        for (int* cell : {&PERSPC_BACKGROUND, &PERSPC_INPUT, &PERSPC_X, &PERSPC_Y, &PERSPC_Z, &PERSPC_RX, &PERSPC_RY,
                          &PERSPC_RZ, &PERSPC_SX, &PERSPC_SY, &PERSPC_PX, &PERSPC_PY, &PERSPC_FOV, &PERSPC_OPACITY,
                          &PERSPC_FILTERING, &PERSPC_COMPOSING})
            *cell = id++;
        ASSERT_EQ(PerspectiveInit(host()), 1);
        frames(W, H);
    }
    void frames(int w, int h)
    {
        W = w, H = h;
        in.resize(size_t(W) * H);
        bg.resize(in.size());
        out.assign(in.size(), _color_t{1, 2, 3, 4});
        std::mt19937 rng(7);
        for (auto* v : {&in, &bg})
            for (_color_t& p : *v) p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        host.hi.width = uint32_t(W), host.hi.height = uint32_t(H), host.hi.bitsPerPixel = 32;
        host.hi.pixelAspect = 1.0;
        host.hi.inputA = in.data(), host.hi.inputB = bg.data(), host.hi.output = out.data();
    }
    int render() { return PerspectiveRenderVideoRT(host()); }
    const _color_t& o(int x, int y) const { return out[size_t(y) * W + x]; }
    const _color_t& i(int x, int y) const { return in[size_t(y) * W + x]; }
    const _color_t& b(int x, int y) const { return bg[size_t(y) * W + x]; }
    // Field values that make the record's X (or Y) equal the given value.
    void recordX(double X) { host.floats[PERSP_X] = (X + W / 2) / (2.0 * W); }

    avhost::Host host;
    std::vector<_color_t> in, bg, out;
};

// (out * (4096 - w) + sample * w) >> 12 in blue, green and red, the alpha a.
_color_t blend(const _color_t& o, const _color_t& s, int w, int a)
{
    auto ch = [&](int x, int y) { return uint8_t((x * (4096 - w) + y * w) >> 12); };
    return {ch(o.b, s.b), ch(o.g, s.g), ch(o.r, s.r), uint8_t(a)};
}

} // namespace

TEST_F(Perspective, DefaultsGiveTheInput)
{
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
    // Odd width: the record's X is half a pixel right of the centre, the lookup u - 0.25.
    for (const auto& [w, h] : {std::pair{721, 8}, std::pair{20, 15}}) {
        frames(w, h);
        ASSERT_EQ(render(), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int sx = w & 1 ? std::max(x - 1, 0) : x, sy = h & 1 ? std::max(y - 1, 0) : y;
                ASSERT_TRUE(same(o(x, y), i(sx, sy))) << w << "x" << h << " " << x << "," << y;
            }
    }
}

// Half a turn in the picture's plane: (u, v) shows (W - u, H - v), which is ffmpeg's hflip and
// vflip moved by one pixel; column 0 and row 0 miss and keep the background with alpha 0.
TEST_F(Perspective, HalfTurnIsBothFlipsMovedByOne)
{
    host.floats[PERSP_RZ] = 0.5;
    ASSERT_EQ(render(), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x == 0 || y == 0) {
                const _color_t want{b(x, y).b, b(x, y).g, b(x, y).r, 0};
                ASSERT_TRUE(same(o(x, y), want)) << x << "," << y;
            } else {
                ASSERT_TRUE(same(o(x, y), i(W - x, H - y))) << x << "," << y;
            }
        }
    VM_REQUIRE_FFMPEG();
    const std::string src = vmtest::tempPath("persp.raw"), dst = vmtest::tempPath("persp.out");
    vmtest::writeFile(src, in.data(), in.size() * 4);
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    const auto r = vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i",
                                src, "-vf", "hflip,vflip", "-f", "rawvideo", "-pix_fmt", "bgra", dst},
                               true);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> flipped = vmtest::readFile(dst);
    ASSERT_EQ(flipped.size(), in.size() * 4);
    int wrong = 0;
    for (int y = 1; y < H; ++y)
        for (int x = 1; x < W; ++x)
            wrong += std::memcmp(&o(x, y), &flipped[(size_t(y - 1) * W + size_t(x - 1)) * 4], 4) != 0;
    EXPECT_EQ(wrong, 0);
}

TEST_F(Perspective, OpacityZeroAndThePivotOnTheEdge)
{
    host.floats[PERSP_OPACITY] = 0.0;
    ASSERT_EQ(render(), 1);
    for (int k = 0; k < W * H; ++k) {
        const _color_t want{bg[size_t(k)].b, bg[size_t(k)].g, bg[size_t(k)].r, in[size_t(k)].a};
        ASSERT_TRUE(same(out[size_t(k)], want)) << k;
    }
    // X = 0: the record's X is -W/2 and the picture's centre lands on column 0.
    host.floats[PERSP_OPACITY] = 1.0;
    host.floats[PERSP_X] = 0.0;
    ASSERT_EQ(render(), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x < W / 2)
                ASSERT_TRUE(same(o(x, y), i(x + W / 2, y))) << x << "," << y;
            else
                ASSERT_EQ(o(x, y).a, 0) << x << "," << y;
        }
}

// A source position of -0.5: nearest takes column 0, bilinear column 0 at coverage 127.
TEST_F(Perspective, SamplesHalfAPixelOutside)
{
    recordX(W / 2 + 1); // xs = u - 0.5
    host.ints[PERSP_COMPOSING] = 0;
    ASSERT_EQ(render(), 1);
    for (int y = 0; y < H; ++y) {
        ASSERT_TRUE(same(o(0, y), i(0, y))) << y;
        ASSERT_TRUE(same(o(5, y), i(4, y))) << y;
    }
    host.ints[PERSP_FILTERING] = 1;
    ASSERT_EQ(render(), 1);
    for (int y = 0; y < H; ++y) {
        const _color_t& s = i(0, y);
        EXPECT_TRUE(same(o(0, y), blend(b(0, y), s, 127 * 4096 / 255, s.a * 127 / 255))) << y;
    }
}

// xs = u + 0.25: 0.75 of column u and 0.25 of column u + 1, each channel truncated.
TEST_F(Perspective, BilinearQuarterPixel)
{
    recordX(W / 2 - 0.5);
    host.ints[PERSP_FILTERING] = 1;
    host.ints[PERSP_COMPOSING] = 0;
    ASSERT_EQ(render(), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            const _color_t &p = i(x, y), &q = i(x + 1, y);
            auto mix = [](int a, int c) { return uint8_t(int(0.75f * float(a) + 0.25f * float(c))); };
            const _color_t want{mix(p.b, q.b), mix(p.g, q.g), mix(p.r, q.r), mix(p.a, q.a)};
            ASSERT_TRUE(same(o(x, y), want)) << x << "," << y;
        }
}

// Corners mapped exactly: the mean of four pixels at coverage 255, two in the last column
// (127), one at the last pixel (63).
TEST_F(Perspective, AreaAverageOfTheFootprint)
{
    host.ints[PERSP_FILTERING] = 2;
    host.ints[PERSP_COMPOSING] = 0;
    ASSERT_EQ(render(), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int x1 = std::min(x + 1, W - 1), y1 = std::min(y + 1, H - 1);
            const int n = (x1 - x + 1) * (y1 - y + 1);
            int s[4] = {0, 0, 0, 0};
            for (int yy = y; yy <= y1; ++yy)
                for (int xx = x; xx <= x1; ++xx) {
                    const _color_t& p = i(xx, yy);
                    s[0] += p.b, s[1] += p.g, s[2] += p.r, s[3] += p.a;
                }
            const _color_t mean{uint8_t(s[0] / n), uint8_t(s[1] / n), uint8_t(s[2] / n), uint8_t(s[3] / n)};
            const int c = n == 4 ? 255 : n == 2 ? 127 : 63;
            const _color_t want = blend(b(x, y), mean, c * 4096 / 255, mean.a * c / 255);
            ASSERT_TRUE(same(o(x, y), want)) << x << "," << y;
        }
}

// The composing table on one sample colour, in each filter; opacity one half.
TEST_F(Perspective, ComposingTable)
{
    const _color_t px{30, 60, 90, 200};
    std::fill(in.begin(), in.end(), px);
    host.floats[PERSP_OPACITY] = 0.5;
    const int op = 2048;
    for (int mode = 0; mode < 3; ++mode)
        for (int comp = 0; comp < 7; ++comp) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " composing " + std::to_string(comp));
            // Bilinear: column 0 at coverage 127 half a pixel out; area: the last column, exact.
            if (mode == 2)
                host.floats[PERSP_X] = 0.5;
            else
                recordX(W / 2 + 1);
            host.ints[PERSP_FILTERING] = mode;
            host.ints[PERSP_COMPOSING] = comp;
            ASSERT_EQ(render(), 1);
            // Bilinear: column 0 of row 5; area: the last pixel of row 5 (coverage 127).
            const int x = mode == 2 ? W - 1 : mode == 1 ? 0 : 7, y = 5;
            const int c = mode == 0 ? 255 : 127;
            const int ch = comp == 3 ? px.r : comp == 4 ? px.g : px.b;
            int a = 0, w = 0;
            if (mode == 0) {
                if (comp == 0) a = px.a, w = op;
                if (comp == 1 || comp == 6) a = px.a, w = px.a * op / 255;
                if (comp == 2) a = (px.b + px.g + px.r) / 3, w = a * op / 255;
                if (comp >= 3 && comp <= 5) a = ch, w = ch * op / 255;
            } else {
                if (comp == 0) a = px.a * c / 255, w = c * op / 255;
                if (comp == 1 || comp == 6) a = px.a * c / 255, w = px.a * op * c / 65025;
                if (comp == 2) a = (px.b + px.g + px.r) * c / 765, w = a * op / 255;
                if (comp >= 3 && comp <= 5) a = ch * c / 255, w = mode == 1 ? ch * op * c / 65025 : a * op / 255;
            }
            EXPECT_TRUE(same(o(x, y), blend(b(x, y), px, w, a)));
        }
    // Intensity of (30, 60, 90) at full opacity: alpha 60, weight 963.
    host.floats[PERSP_OPACITY] = 1.0;
    host.ints[PERSP_FILTERING] = 0;
    host.ints[PERSP_COMPOSING] = 2;
    ASSERT_EQ(render(), 1);
    EXPECT_TRUE(same(o(9, 9), blend(b(9, 9), px, 963, 60)));
}

// A plane turned about both axes, bilinear, against ffmpeg's perspective given the source
// positions of the output corners from the ray-plane maths in double precision.
TEST_F(Perspective, BilinearTurnMatchesFfmpegPerspective)
{
    VM_REQUIRE_FFMPEG();
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status != 0) {
        if (vmtest::judgeRequired()) FAIL() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
        GTEST_SKIP() << "numpy missing";
    }
    frames(320, 240);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            in[size_t(y) * W + x] = {uint8_t(128 + 100 * std::sin(x / 13.0) * std::cos(y / 17.0)),
                                     uint8_t(128 + 90 * std::cos((x + y) / 23.0)), uint8_t(40 + x * 170 / W), 255};
    const double xf = 0.52, yf = 0.47, zf = 0.6, rx = 0.03, ry = -0.045, rz = 0.02, sxf = 1.1, syf = 0.95;
    host.floats[PERSP_X] = xf, host.floats[PERSP_Y] = yf, host.floats[PERSP_Z] = zf;
    host.floats[PERSP_RX] = rx, host.floats[PERSP_RY] = ry, host.floats[PERSP_RZ] = rz;
    host.floats[PERSP_SX] = sxf, host.floats[PERSP_SY] = syf;
    host.ints[PERSP_FILTERING] = 1;
    host.ints[PERSP_COMPOSING] = 0;
    ASSERT_EQ(render(), 1);
    const double pi = 3.14159265358979323846;
    auto g = [](double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.9g", v);
        return std::string(b);
    };
    const auto corners = vmtest::run({"/usr/bin/python3", XOEFFECTS_JUDGES, "perspective", std::to_string(W),
                                      std::to_string(H), g(2 * W * xf - W / 2), g(2 * H * yf - H / 2),
                                      g(std::hypot(W, H) * zf), g(2 * pi * rx), g(2 * pi * ry), g(2 * pi * rz),
                                      g(2 * sxf), g(2 * syf), g(W * 0.5), g(H * 0.5), g(45 * pi / 180), "1"});
    ASSERT_EQ(corners.status, 0) << corners.output;
    double c[8];
    ASSERT_EQ(std::sscanf(corners.output.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4],
                          &c[5], &c[6], &c[7]),
              8);
    std::string graph = "perspective=";
    const char* names[] = {"x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3"};
    for (int k = 0; k < 8; ++k) graph += std::string(k ? ":" : "") + names[k] + "=" + g(c[k]);
    graph += ":interpolation=linear";
    const std::string src = vmtest::tempPath("persp1.raw"), dst = vmtest::tempPath("persp1.out");
    vmtest::writeFile(src, in.data(), in.size() * 4);
    const auto r = vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                std::to_string(W) + "x" + std::to_string(H), "-i", src, "-vf", graph, "-f", "rawvideo",
                                "-pix_fmt", "bgra", dst},
                               true);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> theirs = vmtest::readFile(dst);
    ASSERT_EQ(theirs.size(), in.size() * 4);
    // Inside the projected picture (full coverage: alpha 255 but for the weights rounding, two
    // pixels from its edge and the frame's).
    std::vector<uint8_t> a, b;
    for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x) {
            bool inside = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) inside = inside && o(x + dx, y + dy).a >= 250;
            if (!inside) continue;
            const uint8_t* t = &theirs[(size_t(y) * W + x) * 4];
            a.insert(a.end(), {o(x, y).b, o(x, y).g, o(x, y).r});
            b.insert(b.end(), {t[0], t[1], t[2]});
        }
    ASSERT_GT(a.size(), size_t(W) * H * 3 / 2);
    EXPECT_GT(vmtest::psnr8(a.data(), b.data(), a.size()), 45.0); // 51.9 dB reached
}

TEST_F(Perspective, FieldOfViewZeroIsOneDegree)
{
    t_XoPic o1{0, 0, int16_t(W), int16_t(H), out.data(), nullptr, nullptr, 0};
    t_XoPic src{0, 0, int16_t(W), int16_t(H), in.data(), nullptr, nullptr, 0};
    PerspectiveParams p{float(W / 2), float(H / 2), 3000.0f, 0.3f, 0.2f, 0.1f, 2,  2,
                        float(W / 2), float(H / 2), 0.0f,    0,    0,    4096, 1.0};
    std::vector<_color_t> first = bg;
    o1.pix32 = first.data();
    ASSERT_EQ(PerspectiveProject(host(), &o1, &src, &p), 1);
    EXPECT_FLOAT_EQ(p.FOV, 0.017453292f);
    std::vector<_color_t> second = bg;
    o1.pix32 = second.data();
    ASSERT_EQ(PerspectiveProject(host(), &o1, &src, &p), 1);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * 4), 0);
    EXPECT_NE(std::memcmp(first.data(), bg.data(), first.size() * 4), 0);
}

// A stop request ends the frame after the current row; other depths are refused.
TEST_F(Perspective, StopRequestAndDepths)
{
    host.breakAfter = 3;
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), size_t(W) * 4 * 4), 0);
    EXPECT_EQ(std::memcmp(out.data() + 4 * W, bg.data() + 4 * W, size_t(W) * 4), 0);
    host.breakAfter = -1;
    host.error.clear();
    host.hi.bitsPerPixel = 24;
    out.assign(in.size(), _color_t{9, 9, 9, 9});
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(host.error, "");
    host.hi.bitsPerPixel = 64;
    EXPECT_EQ(render(), 0);
    EXPECT_NE(host.error, "");
    EXPECT_TRUE(same(out[0], _color_t{9, 9, 9, 9}));
}

TEST_F(Perspective, CompositingObject)
{
    ASSERT_EQ(PerspectiveCompInit(host()), 1);
    EXPECT_EQ(PerspectiveCompRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Image input not assigned");
    t_XoPic* pic = XoPicCreate(W, H, 32);
    std::memcpy(pic->pix32, in.data(), in.size() * 4);
    t_XoPic* back = XoPicCreate(W, H, 32);
    std::memcpy(back->pix32, bg.data(), bg.size() * 4);
    host.pictures = {{1, pic}, {2, back}};
    // Without a background: over transparent black of the frame's size.
    host.inputs = {{PERSPC_INPUT, 1}};
    host.floats[PERSPC_X] = 0.0;
    t_XoPic* r = PerspectiveCompRenderVideo(host());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->width, W);
    for (int x = 0; x < W; ++x) {
        const _color_t& v = r->pix32[size_t(3) * W + x];
        if (x < W / 2)
            EXPECT_TRUE(same(v, i(x + W / 2, 3))) << x;
        else
            EXPECT_TRUE(same(v, _color_t{0, 0, 0, 0})) << x;
    }
    host.table.XoPicDelete(r);
    // With one: a copy of it underneath; the pictures handed out stay the host's.
    host.inputs[PERSPC_BACKGROUND] = 2;
    r = PerspectiveCompRenderVideo(host());
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, back);
    EXPECT_TRUE(same(r->pix32[size_t(3) * W + W - 1], _color_t{b(W - 1, 3).b, b(W - 1, 3).g, b(W - 1, 3).r, 0}));
    host.table.XoPicDelete(r);
    // A stop request frees the output.
    host.breakAfter = 0;
    EXPECT_EQ(PerspectiveCompRenderVideo(host()), nullptr);
    XoPicDelete(pic);
    XoPicDelete(back);
    EXPECT_EQ(fakehost::livePictures.load(), 0);
}
