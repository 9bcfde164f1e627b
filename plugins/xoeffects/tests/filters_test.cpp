// Render callbacks of the filters and generators through the kernel's services.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ffjudge.h"

#include "harness.h"
#include "kernels.h"
#include "xoeffects.h"
#include "twclip.h"
#include "twgeo.h"
#include "xoaccess.h"
#include "xopic.h"

namespace {

using PicFn = t_XoPic* (*)(t_XoHostInfo*);

// The test's own render-graph slot 71: one picture per input, kept by the "context".
t_XoPic* g_input = nullptr;
// Each call hands out the same g_input, so the picture stays owned by the test, which deletes it
// after the renders. The handle 0x51 is just the number the tests store in the input parameter;
// other handles read as unconnected.
t_XoPic* renderPic(t_XoHostInfo*, intptr_t input, double) { return input == 0x51 ? g_input : nullptr; }

// A linear congruential generator modulo 2^32, so a seed gives the same picture on every run. All
// four bytes of a pixel are random, alpha included. The caller deletes the picture.
t_XoPic* noise(int w, int h, uint32_t seed)
{
    t_XoPic* p = XoPicCreate(w, h, 32);
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        std::memcpy(&p->pix32[i], &seed, 4);
    }
    return p;
}

// The effect record keeps its render entry under a generic pointer type; it has to be cast back to
// the real signature before the call.
PicFn render(xotest::ClipCall& c) { return reinterpret_cast<PicFn>(c.fx->RenderVideoFunction); }

} // namespace

TEST(BlurFilter, RadiusFollowsTheFrameWidth)
{
    xotest::ClipCall c("Blur 1.0 (Xo2)", 72, 40);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    c.table()->myRenderPic = &renderPic;
    // Input handle 0 stands for nothing connected, and the filter must answer with null and its
    // own error text.
    ASSERT_EQ(c.table()->myParamInputSet(c.hi(), 0, 0, 0), 1);
    EXPECT_EQ(render(c)(c.hi()), nullptr);
    EXPECT_EQ(c.error(), "Input not assigned");
    ASSERT_EQ(c.table()->myParamInputSet(c.hi(), 0, 0, 0x51), 1);
    g_input = noise(72, 40, 5);
    // A position off the origin shows that the filter carries x and y over to its result.
    g_input->x = 4;
    g_input->y = 2;
    // Blurriness 0.1 at 72 pixels is radius 1: a copy. 0.5 is radius 5.
    struct Case {
        // At 72 pixels the expected radius is ten times the blurriness. The value 1.5 gives 15, so
        // the parameter is not held to 1.
        double blurriness, radius;
    } cases[] = {{0.1, 1.0}, {0.0, 0.0}, {0.5, 5.0}, {1.5, 15.0}};
    for (const Case& k : cases) {
        c.table()->myParamFloatSet(c.hi(), 1, 0, 0.5, k.blurriness);
        t_XoPic* out = render(c)(c.hi());
        ASSERT_NE(out, nullptr) << c.error();
        // The reference calls the blur kernel directly with the expected radius, which leaves the
        // conversion from blurriness to radius as the thing under test.
        t_XoPic* ref = FillBlurImage(c.hi(), g_input, k.radius);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(out->x, 4);
        EXPECT_EQ(out->y, 2);
        EXPECT_EQ(std::memcmp(out->pix32, ref->pix32, 72 * 40 * 4), 0) << k.blurriness;
        if (k.radius <= 1) EXPECT_EQ(std::memcmp(out->pix32, g_input->pix32, 72 * 40 * 4), 0);
        XoPicDelete(out);
        XoPicDelete(ref);
    }
    XoPicDelete(g_input);
    // The pointer is shared by the tests that follow, so it is cleared together with the deletion;
    // otherwise a later render could be handed freed memory.
    g_input = nullptr;
}

namespace {

// numpy judges skip on a developer machine without numpy and fail when CI requires them.
bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// Puts the interpreter and the judge script in front of the arguments and returns the printed
// text. Callers compare the whole text, so an error message from the script fails the test as
// surely as a pixel difference.
std::string judge(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/usr/bin/python3", XOEFFECTS_JUDGES});
    return vmtest::run(args, true).output;
}

// Writes bare pixels without a header: size and position are not in the file, so callers pass the
// size to the judge separately.
std::string savePic(const t_XoPic* p, const std::string& name)
{
    const std::string path = vmtest::tempPath(name);
    vmtest::writeFile(path, p->pix32, size_t(p->width) * size_t(p->height) * 4);
    return path;
}

// Seventeen significant digits bring a double back unchanged, so the model computes with the very
// values the effect was given.
std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

} // namespace

// Holds the host's own getter while identityProfile sits in its slot.
double (*g_floatGet)(t_XoHostInfo*, int, int, double) = nullptr;
// Field 5 answers with the position it is asked for, so a sample at 0.3 reads 0.3. Other fields go
// on to the saved getter and keep their set values.
double identityProfile(t_XoHostInfo* host, int field, int curve, double position)
{
    return field == 5 ? position : g_floatGet(host, field, curve, position);
}

TEST(Gradient, AgainstNumpyModel)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    struct Case {
        const char* what;
        int kind;
        double angle, offset, rotation, scale, aspect;
        bool background;
    } cases[] = {
        {"linear defaults", 0, 0.0, 0.0, 0.0, 1.0, 1.0, false},
        {"linear left to right, offset", 0, 0.25, 0.3, 0.0, 1.0, 1.0, false},
        {"mirrored", 1, 0.1, 0.2, 0.0, 1.0, 1.0, false},
        {"radial, profile from its middle", 2, 0.0, 0.25, 0.5, 1.0, 0.9, false},
        {"circular, scaled profile", 3, 0.3, 0.1, 0.2, 0.5, 1.1, false},
        {"linear over a background", 0, 0.6, 0.4, 0.0, 1.0, 1.0, true},
        {"radial over a background", 2, 0.0, 0.0, 0.3, 0.7, 1.0, true},
    };
    const int W = 96, H = 64;
    for (const Case& k : cases) {
        xotest::ClipCall c("Gradient Xo2 native", W, H);
        ASSERT_NE(c.fx, nullptr);
        ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
        // The aspect goes straight into the host info after initialisation and before the render
        // that reads it; the judge gets the same number below.
        c.hi()->pixelAspect = k.aspect;
        XoHostFunctions* f = c.table();
        // The profile curve reads as the identity; the model samples it itself.
        g_floatGet = f->myParamFloatGet;
        // The getter has to be saved before this line. Saved afterwards, identityProfile would
        // forward to itself without end.
        f->myParamFloatGet = &identityProfile;
        f->myParamFloatSet(c.hi(), 0, 0, 0.5, k.angle);
        f->myParamFloatSet(c.hi(), 6, 0, 0.5, k.offset);
        f->myParamFloatSet(c.hi(), 10, 0, 0.9, k.rotation);
        f->myParamFloatSet(c.hi(), 11, 0, 1.0, k.scale);
        f->myParamIntSet(c.hi(), 8, 0, k.kind);
        // Colours are listed blue, green, red. {20, 200, 90} is therefore the judge's 0x5AC814,
        // and {250, 10, 160} its 0xA00AFA; the two notations must be changed together.
        _color_t c1{20, 200, 90, 0}, c2{250, 10, 160, 0};
        f->myParamColorRGBSet(c.hi(), 1, 0, &c1, 0.25);
        f->myParamColorRGBSet(c.hi(), 3, 0, &c2, 0.75);
        // The last argument is the value and the one before it the position on the curve: opacity
        // 0.2 at 0.3 here and 0.9 at 0.8 below, matching the judge's "0.2" and "0.9".
        f->myParamFloatSet(c.hi(), 2, 0, 0.3, 0.2);
        f->myParamFloatSet(c.hi(), 4, 0, 0.8, 0.9);
        if (k.background) {
            f->myRenderPic = &renderPic;
            f->myParamInputSet(c.hi(), 9, 0, 0x51);
            g_input = noise(W, H, 11);
        }
        c.at(2.0);
        t_XoPic* out = render(c)(c.hi());
        ASSERT_NE(out, nullptr) << c.error();
        ASSERT_EQ(out->width, W);
        ASSERT_EQ(out->height, H);
        std::vector<std::string> args = {"gradient",
                                         savePic(out, "gradient.bgra"),
                                         std::to_string(W),
                                         std::to_string(H),
                                         "0",
                                         "0",
                                         std::to_string(k.kind),
                                         num(k.angle),
                                         num(k.offset),
                                         "0x5AC814",
                                         "0xA00AFA",
                                         "0.2",
                                         "0.9",
                                         num(k.aspect),
                                         num(k.rotation),
                                         num(k.scale),
                                         "1024"};
        // The background path is an optional last argument, given just when the effect had a
        // background too.
        if (k.background) args.push_back(savePic(g_input, "gradient_bg.bgra"));
        EXPECT_EQ(judge(args), "maxdiff 0 count 0\n") << k.what;
        XoPicDelete(out);
        // Cases without a background leave g_input null, so the deletion depends on the pointer
        // and not on the case.
        if (g_input) {
            XoPicDelete(g_input);
            g_input = nullptr;
        }
    }
}

// A shape without a background: a picture of the shape's box, its alpha the matte times the
// opacity, transparent black outside.
TEST(Gradient, ShapeMatte)
{
    xotest::ClipCall c("Gradient Xo2 native", 80, 60);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    f->myParamFloatSet(c.hi(), 2, 0, 0.3, 1.0); // both opacities 1
    // Geometry is measured in frame widths on both axes, hence the vertical position is also
    // divided by 80 and not by the height of 60.
    const double centre[3] = {40.3 / 80, 30.2 / 80, 0.0};
    TwGeo* circle = TwGeoContourCreateCircle(nullptr, QStringLiteral("g"), 0.0, centre, 15.1 / 80);
    ASSERT_NE(circle, nullptr);
    {
        // The clip's geometry is changed under the access lock, and the inner block releases it
        // before the render.
        XoAccessLocker lock;
        c.clip->paramGeoSet(7, 0, circle);
    }
    t_XoPic* out = render(c)(c.hi());
    ASSERT_NE(out, nullptr) << c.error();
    // The box is the circle's extent rounded outward. Across, 40.3 - 15.1 = 25.2 gives 25 and 55.4
    // gives 56, a width of 31; down, 15.1 gives 15 and 45.3 gives 46, again 31.
    EXPECT_EQ(out->x, 25);
    EXPECT_EQ(out->y, 15);
    EXPECT_EQ(out->width, 31);
    EXPECT_EQ(out->height, 31);
    t_XoPic* ref = XoPicCreate(out->width, out->height, 32);
    // The reference takes the same position, so FillShape covers the same part of the frame.
    // Painted in opaque white, its alpha is the matte itself.
    ref->x = out->x;
    ref->y = out->y;
    char text[64];
    ASSERT_EQ(FillShape(c.hi(), text, ref, circle, 0.0, 0xFFFFFFFFu), 1);
    for (int i = 0; i < out->width * out->height; ++i) {
        const int m = ref->pix32[i].a;
        // The matte becomes a 12-bit weight, capped at 4096. For m = 128 that is 128.5 * 4096 /
        // 255 = 2064, and 255 * 2064 >> 12 gives 128. For m = 255 the uncapped 4104 is cut to
        // 4096, which keeps full alpha at 255.
        ASSERT_EQ(out->pix32[i].a, (255 * std::min(4096, int((m + 0.5) * 4096 / 255))) >> 12) << i;
        if (m == 0) ASSERT_TRUE(out->pix32[i].b == 0 && out->pix32[i].g == 0 && out->pix32[i].r == 0) << i;
    }
    XoPicDelete(ref);
    XoPicDelete(out);
    XoAccessLocker lock;
    // The clip lets go of the shape before it is deleted. The members are fetched while the circle
    // still exists, then deleted ahead of it, with the lock held to the end.
    c.clip->paramGeoSet(7, 0, nullptr);
    TwGeo* members[8] = {};
    const int n = circle->subgeoGet(members, 8);
    for (int i = 0; i < n && i < 8; ++i) delete members[i];
    delete circle;
}

namespace {

// Renders one frame with an effect call of its own, so nothing kept in a call can pass from one
// frame to the next. The pixels are copied out and the picture deleted; a failed render is
// reported and returns an empty vector, which callers notice by its size.
std::vector<_color_t> cloudsFrame(int w, int h, double t, double periods = 1.0)
{
    xotest::ClipCall c("Clouds generator (Xo2)", w, h);
    EXPECT_EQ(c.fx->InitFunction(c.hi()), 1);
    c.table()->myParamFloatSet(c.hi(), 8, 0, 0.5, periods);
    c.at(t);
    t_XoPic* p = render(c)(c.hi());
    EXPECT_NE(p, nullptr) << c.error();
    if (!p) return {};
    std::vector<_color_t> px(p->pix32, p->pix32 + size_t(w) * size_t(h));
    XoPicDelete(p);
    return px;
}

bool same(const std::vector<_color_t>& a, const std::vector<_color_t>& b)
{
    // The sizes are compared first, so memcmp cannot read past the shorter frame.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

} // namespace

TEST(Clouds, FramesDependOnlyOnTheParameters)
{
    const auto a = cloudsFrame(64, 48, 2.0), b = cloudsFrame(64, 48, 2.0);
    ASSERT_EQ(a.size(), 64u * 48u);
    EXPECT_TRUE(same(a, b));
    // The texture drifts with the position unless Periods is 0.
    EXPECT_FALSE(same(a, cloudsFrame(64, 48, 3.0)));
    // With Periods 0 the positions 2 and 7 must give one and the same frame.
    EXPECT_TRUE(same(cloudsFrame(64, 48, 2.0, 0.0), cloudsFrame(64, 48, 7.0, 0.0)));
    // The defaults shade between transparent dark blue and opaque white.
    int low = 255, high = 0;
    // Equal red and green with blue of at least 220 hold for both end colours and the blends
    // between them. Alpha has to come near both ends, or the texture would have lost its contrast.
    for (const _color_t& p : a) {
        ASSERT_EQ(p.r, p.g);
        ASSERT_GE(p.b, 220);
        low = std::min(low, int(p.a));
        high = std::max(high, int(p.a));
    }
    EXPECT_LT(low, 64);
    EXPECT_GT(high, 192);
    // Corners take the corner samples whatever the frame size.
    const auto big = cloudsFrame(97, 61, 2.0);
    // Picks a pixel by frame width, since the two frames compared have different row lengths.
    auto px = [](const std::vector<_color_t>& f, int w, int x, int y) { return &f[size_t(y) * w + x]; };
    // Each entry pairs a corner of the 64 x 48 frame with the same corner of the 97 x 61 one: (63,
    // 47) there is (96, 60) here.
    for (auto [x0, y0, x1, y1] : {std::array<int, 4>{0, 0, 0, 0}, {63, 0, 96, 0}, {0, 47, 0, 60}, {63, 47, 96, 60}})
        EXPECT_EQ(std::memcmp(px(a, 64, x0, y0), px(big, 97, x1, y1), 4), 0) << x0 << "," << y0;
}

// A frame one pixel wide or high takes sample 0 on that axis (no division by zero).
TEST(Clouds, OnePixelFrames)
{
    const auto wide = cloudsFrame(2, 40, 2.0), column = cloudsFrame(1, 40, 2.0);
    ASSERT_EQ(column.size(), 40u);
    // Column 0 of the frame two pixels wide is at index 2 * y, and the single column has to repeat
    // it. The first row of the frame two pixels high serves the single row in the same way.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(std::memcmp(&column[size_t(y)], &wide[size_t(y) * 2], 4), 0) << y;
    const auto tall = cloudsFrame(30, 2, 2.0), row = cloudsFrame(30, 1, 2.0);
    ASSERT_EQ(row.size(), 30u);
    EXPECT_EQ(std::memcmp(row.data(), tall.data(), 30 * 4), 0);
    const auto dot = cloudsFrame(1, 1, 2.0);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(std::memcmp(dot.data(), tall.data(), 4), 0);
}

namespace {

// Reads a pixel as one number. With blue stored first, little-endian order puts it in the low
// byte, so 0x000000C0 is a blue of 192 with alpha 0.
uint32_t word(const t_XoPic* p, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, &p->pix32[size_t(y) * size_t(p->width) + size_t(x)], 4);
    return v;
}

} // namespace

// The 720 x 576 boundaries of the SMPTE patterns, the colour sets and the unpainted rows.
TEST(TestPattern, Boundaries)
{
    xotest::ClipCall c("Test Pattern Generator 1.0 (Xo2)", 720, 576);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    const int TEST_PATTERN_FIELD = 0; // the one field
    t_XoPic* p = render(c)(c.hi());
    ASSERT_NE(p, nullptr);
    // Top band: dark blue, white, violet-blue up to 128, 257, 385; the ramp and black at right.
    EXPECT_EQ(word(p, 127, 0), 0x00000050u);
    EXPECT_EQ(word(p, 128, 143), 0xFFFFFFFFu);
    EXPECT_EQ(word(p, 256, 50), 0xFFFFFFFFu);
    EXPECT_EQ(word(p, 257, 50), 0x00000078u);
    EXPECT_EQ(word(p, 384, 50), 0x00000078u);
    EXPECT_EQ(word(p, 385, 27), 0u);
    // The ramp fills rows 28 to 113 of the right part. Rows 27 and 114 are its neighbours, so a
    // shift by one row in either direction shows.
    EXPECT_EQ(word(p, 385, 28), 0x3C3C3C3Cu);  // level 60
    EXPECT_EQ(word(p, 719, 113), 0x00000000u); // level 0, the last step
    EXPECT_EQ(word(p, 385, 113), 0x3C3C3C3Cu);
    EXPECT_EQ(word(p, 500, 114), 0u); // unpainted rows stay zero
    EXPECT_EQ(word(p, 500, 115), 0u);
    EXPECT_EQ(word(p, 500, 116), 0u);
    // Castellation rows 144..191, main bars from 192 starting at 0, 102, 205, 308, 411, 514, 617.
    EXPECT_EQ(word(p, 0, 144), 0x000000C0u);
    EXPECT_EQ(word(p, 101, 191), 0x000000C0u);
    EXPECT_EQ(word(p, 102, 191), 0u);
    EXPECT_EQ(word(p, 719, 191), 0xFFFFFFFFu);
    const uint32_t bars[7] = {0xFFFFFFFF, 0x00C0C000, 0x0000C0C0, 0x0000C000, 0x00C000C0, 0x00C00000, 0x000000C0};
    // Bar k starts at 720 * k / 7 rounded down: 102.86 gives 102 and 205.7 gives 205. The closing
    // 720 lets the loop test the last pixel of the last bar as well.
    const int starts[8] = {0, 102, 205, 308, 411, 514, 617, 720};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(word(p, starts[k], 192), bars[k]) << k;
        EXPECT_EQ(word(p, starts[k + 1] - 1, 575), bars[k]) << k;
    }
    XoPicDelete(p);

    // Comp 100 %: ramp rows 144..171, castellation 172..199, bars 200..547, strip 548..575.
    c.table()->myParamIntSet(c.hi(), TEST_PATTERN_FIELD, 0, 3);
    p = render(c)(c.hi());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(word(p, 0, 144), 0xFFFFFFFFu);
    EXPECT_EQ(word(p, 719, 171), 0x07070707u); // 255 - 8 * 31
    EXPECT_EQ(word(p, 0, 172), 0x000000FFu);
    EXPECT_EQ(word(p, 0, 199), 0x000000FFu);
    EXPECT_EQ(word(p, 200, 200), 0x00FFFF00u);
    EXPECT_EQ(word(p, 200, 547), 0x00FFFF00u);
    EXPECT_EQ(word(p, 0, 548), 0x80808080u);
    EXPECT_EQ(word(p, 719, 575), 0x00000080u);
    XoPicDelete(p);

    // Full field bars at 100 %: eight bars, black last.
    c.table()->myParamIntSet(c.hi(), TEST_PATTERN_FIELD, 0, 5);
    p = render(c)(c.hi());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(word(p, 0, 0), 0xFFFFFFFFu);
    // Eight bars of 90 pixels: column 90 opens the second, 629 closes the seventh, and 630 to 719
    // are the black one.
    EXPECT_EQ(word(p, 90, 300), 0x00FFFF00u);
    EXPECT_EQ(word(p, 719, 575), 0u);
    EXPECT_EQ(word(p, 629, 575), 0x000000FFu);
    XoPicDelete(p);

    // Value 6: a picture of zero bytes.
    c.table()->myParamIntSet(c.hi(), TEST_PATTERN_FIELD, 0, 6);
    p = render(c)(c.hi());
    ASSERT_NE(p, nullptr);
    bool zero = true;
    // The result is gathered in one flag, so a wrong picture gives one failure and not up to
    // 414720.
    for (int i = 0; i < 720 * 576; ++i) zero = zero && word(p, i % 720, i / 720) == 0;
    EXPECT_TRUE(zero);
    XoPicDelete(p);
}

// The real-time call into a buffer that holds an earlier frame (the host's buffers are used
// again, by any thread) makes the picture call's pixels: the ramp's gap and an unknown pattern
// are zero bytes, not what the buffer held. Else frames differ from run to run.
TEST(TestPattern, RealTimeOutputIsThePictureWhateverTheBufferHeld)
{
    // Besides common frame sizes, 7 x 5 and 1 x 1 squeeze the bars and bands to widths or heights
    // of zero or one, where rounding of the boundaries matters most.
    const int sizes[][2] = {{720, 576}, {720, 480}, {352, 288}, {1920, 1080}, {7, 5}, {1, 1}};
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        xotest::ClipCall c("Test Pattern Generator 1.0 (Xo2)", W, H);
        ASSERT_NE(c.fx, nullptr);
        ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
        auto rt = reinterpret_cast<int (*)(t_XoHostInfo*)>(c.fx->RenderVideoFunctionRT);
        // The loop runs past both ends of the known patterns: -1 and 6 must give zero bytes in
        // both calls.
        for (int pattern = -1; pattern <= 6; ++pattern) {
            SCOPED_TRACE(testing::Message() << W << "x" << H << " pattern " << pattern);
            c.table()->myParamIntSet(c.hi(), 0, 0, pattern); // the one field
            t_XoPic* p = render(c)(c.hi());
            ASSERT_NE(p, nullptr);
            // The fill value plays the earlier frame. A pixel the real-time call leaves unwritten
            // keeps 0x12345678 and differs from the picture.
            std::vector<uint32_t> out(size_t(W) * size_t(H), 0x12345678u);
            c.hi()->output = out.data();
            EXPECT_EQ(rt(c.hi()), 1);
            // The vector goes away at the end of this round, so the host must not keep its
            // address.
            c.hi()->output = nullptr;
            size_t differing = 0, first = 0;
            // Counting down leaves the lowest differing index in first, which the message turns
            // into a row and a column.
            for (size_t i = out.size(); i-- > 0;)
                if (std::memcmp(&out[i], &p->pix32[i], 4) != 0) ++differing, first = i;
            EXPECT_EQ(differing, 0u) << "first at row " << first / size_t(W) << ", column " << first % size_t(W);
            XoPicDelete(p);
        }
    }
}

namespace {

// Counts matte calls, so a test can tell how many shapes a render painted and not just how the
// result looks.
int g_masks = 0;
int (*g_geoMask)(t_XoHostInfo*, t_XoPic*, TwGeo*, double, int, _color_t*, double, double, double) = nullptr;
// Takes the place of the host's matte slot, counts the call and passes the arguments on unchanged.
// g_geoMask has to be set before the slot is replaced.
int countingMask(t_XoHostInfo* h, t_XoPic* p, TwGeo* g, double t, int m, _color_t* c, double r, double dx, double dy)
{
    ++g_masks;
    return g_geoMask(h, p, g, t, m, c, r, dx, dy);
}

// Owns a circle given in pixels; unit is the frame width that turns pixels into the host's
// coordinates. A clip that was given the geometry has to drop it before this object ends.
struct Circle {
    explicit Circle(double x, double y, double r, double unit)
    {
        const double centre[3] = {x / unit, y / unit, 0.0};
        geo = TwGeoContourCreateCircle(nullptr, QStringLiteral("c"), 0.0, centre, r / unit);
    }
    ~Circle()
    {
        XoAccessLocker lock;
        TwGeo* members[16] = {};
        const int n = geo->subgeoGet(members, 16);
        // The members are deleted one by one before the contour that lists them; once the contour
        // is gone they could no longer be looked up.
        for (int i = 0; i < n && i < 16; ++i) delete members[i];
        delete geo;
    }
    TwGeo* geo;
};

} // namespace

// Host slot 55 (method 1, no blur) paints what FillShapeXYOffset paints.
TEST(FillGeometry, HostMatteEqualsTheFiller)
{
    xotest::ClipCall c("SolidColor Xo2 native", 80, 60);
    Circle circle(40.3, 30.2, 17.7, 80);
    // The shifts cover none, fractions of a pixel and negative whole pixels, with both signs on
    // each axis.
    for (auto [dx, dy] : {std::pair{0.0, 0.0}, std::pair{3.5, -2.25}, std::pair{-7.0, 4.0}}) {
        t_XoPic* a = XoPicCreate(80, 60, 32);
        t_XoPic* b = XoPicCreate(80, 60, 32);
        _color_t colour{40, 90, 200, 255};
        ASSERT_EQ(c.table()->myGeoMask(c.hi(), a, circle.geo, 0.0, 1, &colour, 0.0, dx, dy), 1) << c.error();
        char text[64];
        // The same colour in the other notation: 0xFFC85A28 is alpha 255, red 200, green 90, blue
        // 40.
        ASSERT_EQ(FillShapeXYOffset(c.hi(), text, b, circle.geo, 0.0, 0xFFC85A28u, dx, dy), 1);
        EXPECT_EQ(std::memcmp(a->pix32, b->pix32, 80 * 60 * 4), 0) << dx << "," << dy;
        XoPicDelete(a);
        XoPicDelete(b);
    }
}

TEST(FillGeometry, FillAndShadow)
{
    xotest::declareAs("Xorvantine", 5507);
    xotest::ClipCall c("FillGeometry Xo2 native", 80, 60);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    // No shape: the transparent black frame.
    t_XoPic* p = render(c)(c.hi());
    // Unlike an unassigned input in other filters, an unassigned shape is no error: a frame is
    // still returned.
    ASSERT_NE(p, nullptr) << c.error();
    EXPECT_EQ(word(p, 40, 30), 0u);
    XoPicDelete(p);

    Circle circle(40.3, 30.2, 12.7, 80);
    {
        XoAccessLocker lock;
        c.clip->paramGeoSet(1, 0, circle.geo);
    }
    // The matte slot is wrapped from here to the end, and the counter is reset before the renders
    // whose calls are counted.
    g_geoMask = f->myGeoMask;
    f->myGeoMask = &countingMask;
    g_masks = 0;
    p = render(c)(c.hi());
    ASSERT_NE(p, nullptr) << c.error();
    EXPECT_EQ(g_masks, 1);
    EXPECT_EQ(word(p, 40, 30), 0xFF000080u); // navy, opaque
    EXPECT_EQ(word(p, 2, 2), 0u);
    XoPicDelete(p);

    // A background: inside the fill colour, outside the background's colour with alpha 0.
    f->myRenderPic = &renderPic;
    f->myParamInputSet(c.hi(), 0, 0, 0x51);
    g_input = noise(80, 60, 3);
    p = render(c)(c.hi());
    ASSERT_NE(p, nullptr) << c.error();
    // The fill is opaque, so the pixel at the centre is the same as without a background.
    EXPECT_EQ(word(p, 40, 30), 0xFF000080u);
    EXPECT_EQ(p->pix32[2 * 80 + 2].a, 0);
    EXPECT_EQ(p->pix32[2 * 80 + 2].r, g_input->pix32[2 * 80 + 2].r);
    XoPicDelete(p);

    // A shadow: two mattes; right of the shape, beside it, the shadow colour over the background.
    f->myParamFloatSet(c.hi(), 7, 0, 0.3, 0.5);
    // Red in blue, green, red order. It differs from the navy fill, so a shadow pixel cannot be
    // mistaken for the shape.
    _color_t red{0, 0, 255, 0};
    f->myParamColorRGBSet(c.hi(), 6, 0, &red, 0.3);
    f->myParamFloatSet(c.hi(), 9, 0, 0.3, 0.25); // a quarter turn: dx = 8, dy = 0
    f->myParamFloatSet(c.hi(), 10, 0, 0.3, 1.0); // a tenth of the frame width
    g_masks = 0;
    p = render(c)(c.hi());
    ASSERT_NE(p, nullptr) << c.error();
    // One matte for the shadow and one for the shape itself.
    EXPECT_EQ(g_masks, 2);
    // The shape ends at column 40.3 + 12.7 = 53. Shifted by 8, its shadow reaches 61, so column 57
    // lies in the shadow but outside the shape.
    const _color_t bg = g_input->pix32[30 * 80 + 57], got = p->pix32[30 * 80 + 57];
    // Opacity 0.5 gives the weight 2048 of 4096, an even mix. A background red of 100 becomes (100
    // * 2048 + 255 * 2048) >> 12 = 177.
    const int k = int(255 * 0.5 * 4096 / 255);
    EXPECT_EQ(got.r, (bg.r * (4096 - k) + 255 * k) >> 12);
    EXPECT_EQ(got.g, (bg.g * (4096 - k)) >> 12);
    EXPECT_EQ(got.a, 0);
    EXPECT_EQ(word(p, 40, 30), 0xFF000080u);
    XoPicDelete(p);

    // An unknown method fails with the host's text.
    f->myParamIntSet(c.hi(), 2, 0, 5);
    EXPECT_EQ(render(c)(c.hi()), nullptr);
    EXPECT_EQ(c.error(), "Unknown Fill method");
    // The host's own slot goes back before the picture, the geometry and the call are released.
    f->myGeoMask = g_geoMask;
    XoPicDelete(g_input);
    g_input = nullptr;
    XoAccessLocker lock;
    // The clip drops the geometry here, because circle deletes it when the test ends.
    c.clip->paramGeoSet(1, 0, nullptr);
}

namespace {

// Pixels at and around a key colour (the thresholds' edges) and random ones.
std::vector<_color_t> nearKey(int n, _color_t key, uint32_t seed)
{
    std::vector<_color_t> px(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (i % 3 == 2) {
            std::memcpy(&px[size_t(i)], &seed, 4);
            continue;
        }
        // Distances 0 .. 127 in steps of one: every edge of the ramp.
        const int d = (i / 3) % 128;
        // Clamping holds a channel at the end of its range: a key blue of 255 cannot move up, so
        // such a pixel ends nearer to the key than d.
        auto move = [](int v, int by) { return uint8_t(std::clamp(v + by, 0, 255)); };
        px[size_t(i)] = _color_t{move(key.b, (seed & 1) ? d : -d), move(key.g, (seed & 2) ? d : -d),
                                 move(key.r, (seed & 4) ? d : -d), uint8_t(seed >> 24)};
    }
    return px;
}

} // namespace

TEST(ColorKeyer, RealTimeAgainstNumpyModel)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    const int W = 64, H = 48;
    // The two thresholds are taken in both orders and also equal, where the ramp between them has
    // no width. Opacity is tried at 0 and above 1.
    struct Case {
        const char* what;
        double d1, d2, opacity;
    } cases[] = {
        {"defaults", 0.2, 0.4, 1.0},        {"equal thresholds", 0.3, 0.3, 1.0}, {"falling ramp", 0.4, 0.1, 0.8},
        {"opacity above 1", 0.1, 0.3, 1.7}, {"opacity 0", 0.1, 0.3, 0.0},
    };
    for (const Case& k : cases) {
        xotest::ClipCall c("Color Keyer Vm5 native", W, H);
        ASSERT_NE(c.fx, nullptr);
        ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
        XoHostFunctions* f = c.table();
        f->myParamFloatSet(c.hi(), 3, 0, 0.0, k.d1);
        f->myParamFloatSet(c.hi(), 4, 0, 0.75, k.d2);
        f->myParamFloatSet(c.hi(), 5, 0, 0.25, k.opacity);
        // No key colour is set through a parameter here, so this one has to match the colour the
        // effect starts with. The judge gets it as 255, 200, 0.
        const _color_t key{255, 200, 0, 0};
        // Both layers contain pixels around the key, from different seeds, so using the wrong
        // layer for the distance would change the result.
        std::vector<_color_t> fg = nearKey(W * H, key, 3), bg = nearKey(W * H, key, 9),
                              out(size_t(W) * H, _color_t{1, 2, 3, 4});
        c.hi()->inputA = fg.data();
        c.hi()->inputB = bg.data();
        c.hi()->output = out.data();
        auto rt = reinterpret_cast<int (*)(t_XoHostInfo*)>(c.fx->RenderVideoFunctionRT);
        ASSERT_EQ(rt(c.hi()), 1) << c.error();
        auto save = [](const std::vector<_color_t>& v, const char* name) {
            const std::string path = vmtest::tempPath(name);
            vmtest::writeFile(path, v.data(), v.size() * 4);
            return path;
        };
        EXPECT_EQ(judge({"keyer", save(fg, "k_fg"), save(bg, "k_bg"), save(out, "k_out"), std::to_string(W),
                         std::to_string(H), "255", "200", "0", num(k.d1), num(k.d2), num(k.opacity)}),
                  "maxdiff 0 count 0\n")
            << k.what;
        // Other depths fail before writing.
        std::fill(out.begin(), out.end(), _color_t{9, 9, 9, 9});
        c.hi()->bitsPerPixel = 64;
        EXPECT_EQ(rt(c.hi()), 0);
        EXPECT_EQ(c.error(), "Color Keyer: Unsupported color depth");
        EXPECT_EQ(out[0].a, 9);
        // The buffers are local to this round, so the host gives them up before they are
        // destroyed.
        c.hi()->inputA = c.hi()->inputB = c.hi()->output = nullptr;
    }
}

TEST(ColorKeyer, CompositingVariant)
{
    xotest::declareAs("Xorvantine", 5507);
    xotest::ClipCall c("Color Keyer Xo1 native", 32, 24);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    EXPECT_EQ(render(c)(c.hi()), nullptr);
    EXPECT_EQ(c.error(), "Foreground input is not assigned");
    // Until this point the input is unassigned, which gives the error above. From here the slot
    // delivers g_input.
    f->myRenderPic = &renderPic;
    f->myParamInputSet(c.hi(), 1, 0, 0x51);
    // No background: the foreground's rectangle, keyed over transparent black.
    g_input = XoPicCreate(6, 2, 32);
    g_input->x = 5;
    g_input->y = 3;
    // Six pixels from the exact key colour to black, listed blue, green, red, alpha. The picture
    // is smaller than the frame and off its origin, so the result's rectangle must come from it.
    const _color_t px[6] = {{255, 0, 0, 0},  {200, 30, 40, 0}, {10, 240, 60, 0},
                            {255, 20, 0, 0}, {150, 40, 30, 0}, {0, 0, 0, 0}};
    std::copy(px, px + 6, g_input->pix32);
    t_XoPic* out = render(c)(c.hi());
    ASSERT_NE(out, nullptr) << c.error();
    EXPECT_EQ(out->x, 5);
    EXPECT_EQ(out->y, 3);
    ASSERT_EQ(out->width, 6);
    // lo 51, hi 102, A1 0, A2 255: the key colour stays transparent, far colours opaque.
    const int expected[6] = {0, 0, 255, 0, 0, 170};
    for (int i = 0; i < 6; ++i) {
        // The distance is the mean channel difference from a pure blue key. Black gives 255 / 3 =
        // 85 and alpha 255 * 34 / 51 = 170; {150, 40, 30} gives 58 and alpha 255 * 7 / 51 = 35.
        // Below 51 the clamp makes alpha 0, above 102 it makes 255.
        const int d = (std::abs(px[i].b - 255) + px[i].g + px[i].r) / 3;
        const int alpha = std::clamp(255 * (d - 51) / 51, 0, 255);
        if (i != 1 && i != 4) EXPECT_EQ(alpha, expected[i]) << i;
        _color_t want{0, 0, 0, 0};
        // The wanted pixel starts as transparent black, the ground used when no background is
        // connected, and goes through the blend function called directly.
        KeyerBlend(&want, px[i], alpha);
        EXPECT_EQ(std::memcmp(&out->pix32[i], &want, 4), 0) << i << " distance " << d;
    }
    XoPicDelete(out);
    XoPicDelete(g_input);
    g_input = nullptr;
}

TEST(Bluescreen, KernelsAgainstNumpyModel)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    const int W = 48, H = 32;
    // Deltas are floats because the kernels take floats; num then widens them without loss, so the
    // judge sees the value the kernel used and not the decimal in the table.
    struct Case {
        const char* what;
        float d1, d2, opacity;
        int mode;
    } cases[] = {
        {"bluescreen defaults", 0.25f, 0.0f, 1.0f, 0},
        {"bluescreen ramp", 0.3f, 0.2f, 0.7f, 0},
        {"both deltas 0", 0.0f, 0.0f, 1.0f, 0},
        {"greenscreen", 0.2f, 0.1f, 1.0f, 1},
        {"opacity 0", 0.2f, 0.1f, 0.0f, 1},
    };
    for (const Case& k : cases) {
        xotest::ClipCall c("Bluescreen Xo2 native", W, H);
        ASSERT_NE(c.fx, nullptr);
        t_XoPic* bg = noise(W, H, 21);
        t_XoPic* key = XoPicCreate(W, H, 32);
        // Screen colours, edges and random pixels.
        std::vector<_color_t> near = nearKey(W * H, k.mode ? _color_t{40, 230, 50, 0} : _color_t{230, 40, 50, 0}, 5);
        std::copy(near.begin(), near.end(), key->pix32);
        // The kernel keys into out, which must already hold the background. Working on a copy
        // keeps bg unchanged for the judge.
        t_XoPic* out = XoPicCopy(bg);
        // Both kernels share one signature, so the mode just selects the function.
        auto kernel = k.mode ? &Greenscreen : &Bluescreen;
        ASSERT_EQ(kernel(c.hi(), out, key, k.d1, k.d2, k.opacity, 0.0f, 0.0f, 1.0f), 1);
        EXPECT_EQ(judge({"screen", savePic(bg, "s_bg"), savePic(key, "s_key"), savePic(out, "s_out"), std::to_string(W),
                         std::to_string(H), num(k.d1), num(k.d2), num(k.opacity), std::to_string(k.mode)}),
                  "maxdiff 0 count 0\n")
            << k.what;
        XoPicDelete(out);
        XoPicDelete(key);
        XoPicDelete(bg);
    }
}

TEST(Bluescreen, PictureAndRealTime)
{
    xotest::ClipCall c("Bluescreen Xo2 native", 40, 30);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    f->myRenderPic = &renderPic;
    f->myParamInputSet(c.hi(), 1, 0, 0x51);
    // Noise clean would alter the keyed pixels, and the exact values below hold with it at 0.
    f->myParamFloatSet(c.hi(), 5, 0, 0.75, 0.0); // no noise clean
    // A smaller keyed picture over the black frame: pure blue shows the background (black, alpha
    // 0), grey stays, positions outside the keyed picture are black key pixels.
    g_input = XoPicCreate(10, 10, 32);
    g_input->x = 5;
    g_input->y = 5;
    // The first 50 pixels are rows 0 to 4 in pure blue; rows 5 to 9 are grey.
    for (int i = 0; i < 100; ++i) g_input->pix32[i] = i < 50 ? _color_t{255, 0, 0, 0} : _color_t{120, 120, 120, 0};
    t_XoPic* out = render(c)(c.hi());
    ASSERT_NE(out, nullptr) << c.error();
    ASSERT_EQ(out->width, 40);
    // The keyed picture starts at (5, 5), so frame row 6 is its blue row 1 and frame row 12 its
    // grey row 7. Pixel (0, 0) lies outside it.
    EXPECT_EQ(word(out, 7, 6), 0u);
    EXPECT_EQ(word(out, 7, 12), 0xFF787878u);
    EXPECT_EQ(word(out, 0, 0), 0xFF000000u); // black key pixels are opaque black
    XoPicDelete(out);

    // Real time: 32-bit frames are keyed; other depths fail before anything is written. Once a
    // Xorvantine host has declared the effect, buffer A is the background and B the keyed frame.
    xotest::declareAs("Xorvantine", 5507);
    // Buffer a is the background and b a frame of pure screen blue, so the whole result should
    // show the colour of a.
    std::vector<_color_t> a(40 * 30, _color_t{1, 2, 3, 4}), b(40 * 30, _color_t{255, 0, 0, 0}),
        o(40 * 30, _color_t{9, 9, 9, 9});
    c.hi()->inputA = a.data();
    c.hi()->inputB = b.data();
    c.hi()->output = o.data();
    auto rt = reinterpret_cast<int (*)(t_XoHostInfo*)>(c.fx->RenderVideoFunctionRT);
    ASSERT_EQ(rt(c.hi()), 1) << c.error();
    // Three bytes cover the colour. Alpha is checked apart, because it becomes 0 and does not keep
    // the background's 4.
    EXPECT_EQ(std::memcmp(&o[0], &a[0], 3), 0); // the background shows through the blue
    EXPECT_EQ(o[0].a, 0);
    std::fill(o.begin(), o.end(), _color_t{9, 9, 9, 9});
    c.hi()->bitsPerPixel = 64;
    EXPECT_EQ(rt(c.hi()), 0);
    // The first and the last of the 1200 pixels still hold the fill, so the refused call wrote at
    // neither end.
    EXPECT_EQ(o[0].b, 9);
    EXPECT_EQ(o[1199].a, 9);
    c.hi()->inputA = c.hi()->inputB = c.hi()->output = nullptr;
    XoPicDelete(g_input);
    g_input = nullptr;
}

namespace {

t_XoPic* g_background = nullptr;
// Serves the two layers by handle: 0x51 the foreground and 0x52 the background, null for other
// handles. As with renderPic, the pictures stay with the test.
t_XoPic* twoInputs(t_XoHostInfo*, intptr_t input, double)
{
    return input == 0x51 ? g_input : input == 0x52 ? g_background : nullptr;
}

} // namespace

TEST(Overlay, ModesSourcesAndMethodsAgainstNumpyModel)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    const int W = 40, H = 30;
    xotest::ClipCall c("Overlay for Vm4", W, H);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    f->myRenderPic = &twoInputs;
    f->myParamInputSet(c.hi(), 0, 0, 0x52);
    f->myParamInputSet(c.hi(), 1, 0, 0x51);
    g_input = noise(W, H, 31);
    g_background = noise(W, H, 37);
    // Edge values: black, white and grey pixels beside the random ones.
    for (int i = 0; i < W; ++i) {
        // Black with alpha rising in steps of 7, which wraps past 255 for the last columns, over
        // blue rising in steps of 6. Row 1 gets an opaque grey foreground and row 2 an all-zero
        // background.
        g_input->pix32[i] = _color_t{0, 0, 0, uint8_t(i * 7)};
        g_background->pix32[i] = _color_t{uint8_t(i * 6), 0, 255, 255};
        g_input->pix32[W + i] = _color_t{128, 128, 128, 255};
        g_background->pix32[2 * W + i] = _color_t{0, 0, 0, 0};
    }
    // Alpha source, method and opacity are varied together over six combinations. With the 12
    // modes this makes 72 pictures.
    struct Case {
        int source, method;
        float opacity;
    } cases[] = {{5, 0, 1.0f}, {3, 0, 1.0f}, {3, 2, 0.75f}, {4, 1, 0.5f}, {0, 0, 0.9f}, {2, 1, 1.0f}};
    // The arguments are collected over all combinations, so the judge starts once and reads the
    // two layers from one pair of files.
    std::vector<std::string> args = {"overlay", savePic(g_background, "o_bg"), savePic(g_input, "o_fg"),
                                     std::to_string(W), std::to_string(H)};
    std::string expected;
    for (int mode = 0; mode < 12; ++mode)
        for (const Case& k : cases) {
            f->myParamIntSet(c.hi(), 5, 0, mode);
            f->myParamIntSet(c.hi(), 4, 0, k.method);
            f->myParamIntSet(c.hi(), 3, 0, k.source);
            f->myParamFloatSet(c.hi(), 2, 0, 0.5, k.opacity);
            t_XoPic* out = render(c)(c.hi());
            ASSERT_NE(out, nullptr) << c.error();
            // The list grows by five entries per picture, so its length gives each output a name
            // of its own. The files have to last until the judge reads them after the loops.
            const std::string name = "o_out" + std::to_string(args.size());
            args.insert(args.end(), {savePic(out, name), std::to_string(mode), std::to_string(k.source),
                                     std::to_string(k.method), num(k.opacity)});
            // One line per picture, in the order they were added; a differing combination shows by
            // its position.
            expected += "maxdiff 0 count 0\n";
            XoPicDelete(out);
        }
    EXPECT_EQ(judge(args), expected);
    XoPicDelete(g_input);
    XoPicDelete(g_background);
    g_input = g_background = nullptr;
}

// Five modes, opaque at full opacity, within 1 of ffmpeg's blend filter.
TEST(Overlay, FiveModesAgainstFfmpegBlend)
{
    if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    const int W = 64, H = 48;
    t_XoPic* bg = noise(W, H, 41);
    t_XoPic* fg = noise(W, H, 43);
    const std::string fgPath = savePic(fg, "b_fg.bgra"), bgPath = savePic(bg, "b_bg.bgra");
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    xotest::ClipCall c("Overlay for Vm4", W, H);
    struct Case {
        int mode;
        const char* ffmpeg;
    } cases[] = {{1, "multiply"}, {2, "screen"}, {3, "lighten"}, {4, "darken"}, {5, "difference"}};
    for (const Case& k : cases) {
        t_XoPic* out = XoPicCreate(W, H, 32);
        // Source 5, method 0 and full opacity leave the blend mode as the one thing that changes
        // the colours.
        ASSERT_NE(OverlayCombine(bg, fg, fg, 1.0f, 5, 0, k.mode, c.hi(), out), nullptr);
        const std::string ref = vmtest::tempPath("b_ref.bgra");
        // Raw video has no header, so pixel format and size must precede each input. All five
        // modes give the same result with the layers exchanged, so the input order does not affect
        // the comparison.
        const auto r = vmtest::run({"ffmpeg",
                                    "-v",
                                    "error",
                                    "-y",
                                    "-f",
                                    "rawvideo",
                                    "-pix_fmt",
                                    "bgra",
                                    "-s",
                                    size,
                                    "-i",
                                    fgPath,
                                    "-f",
                                    "rawvideo",
                                    "-pix_fmt",
                                    "bgra",
                                    "-s",
                                    size,
                                    "-i",
                                    bgPath,
                                    "-filter_complex",
                                    std::string("[0][1]blend=all_mode=") + k.ffmpeg + ",format=bgra",
                                    "-f",
                                    "rawvideo",
                                    "-pix_fmt",
                                    "bgra",
                                    ref},
                                   true);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<uint8_t> want = vmtest::readFile(ref);
        // A short file is caught here, before the loop compares byte by byte.
        ASSERT_EQ(want.size(), size_t(W) * H * 4);
        const auto* got = reinterpret_cast<const uint8_t*>(out->pix32);
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        EXPECT_LE(worst, 1) << k.ffmpeg;
        XoPicDelete(out);
    }
    XoPicDelete(bg);
    XoPicDelete(fg);
}

// A background larger than the frame: the output takes the background's rectangle.
TEST(Overlay, OutputTakesTheBackgroundsRectangle)
{
    xotest::ClipCall c("Overlay for Vm4", 32, 24);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    f->myRenderPic = &twoInputs;
    f->myParamInputSet(c.hi(), 0, 0, 0x52);
    f->myParamInputSet(c.hi(), 1, 0, 0x51);
    // 64 x 48 at (3, 2) reaches beyond the 32 x 24 frame on the right and at the bottom, so
    // cropping to the frame would show in the size.
    g_background = noise(64, 48, 5);
    g_background->x = 3;
    g_background->y = 2;
    g_input = noise(10, 10, 6);
    // The background ends before column 3 + 64 = 67, so a foreground at column 100 cannot touch
    // it.
    g_input->x = 100; // no overlap: the background with alpha 0
    t_XoPic* out = render(c)(c.hi());
    ASSERT_NE(out, nullptr) << c.error();
    EXPECT_EQ(out->x, 3);
    EXPECT_EQ(out->y, 2);
    ASSERT_EQ(out->width, 64);
    ASSERT_EQ(out->height, 48);
    for (int i = 0; i < 64 * 48; ++i) {
        // Colour and alpha are compared apart: the background's colour stays while its random
        // alpha must become 0.
        ASSERT_EQ(std::memcmp(&out->pix32[i], &g_background->pix32[i], 3), 0) << i;
        ASSERT_EQ(out->pix32[i].a, 0) << i;
    }
    XoPicDelete(out);
    // Frames other than 32-bit: the real-time call fails and leaves the buffer.
    std::vector<_color_t> a(32 * 24), b(32 * 24), o(32 * 24, _color_t{7, 7, 7, 7});
    c.hi()->inputA = a.data();
    c.hi()->inputB = b.data();
    c.hi()->output = o.data();
    c.hi()->bitsPerPixel = 64;
    EXPECT_EQ(reinterpret_cast<int (*)(t_XoHostInfo*)>(c.fx->RenderVideoFunctionRT)(c.hi()), 0);
    EXPECT_EQ(o[0].a, 7);
    c.hi()->inputA = c.hi()->inputB = c.hi()->output = nullptr;
    XoPicDelete(g_input);
    XoPicDelete(g_background);
    g_input = g_background = nullptr;
}

TEST(Deinterlace, StillPicturesEvenRowsAndOneRow)
{
    const int W = 24, H = 16;
    // A still picture: both fields hold the same rows, so no pixel stands out.
    std::vector<uint32_t> still(W * H), out(W * H);
    // Dividing y by 2 makes rows 2n and 2n + 1 equal. The channels peak at 207, 217 and 161, so
    // none spills into its neighbour.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            still[size_t(y) * W + x] =
                0xFF000000u | uint32_t(x * 9) << 16 | uint32_t((y / 2) * 31) << 8 | uint32_t(x * (y / 2));
    for (int t : {0, 10})
        for (int blend : {0, 1}) {
            // Whole words are compared, so the alpha of 255 has to survive as well, unlike in the
            // combed picture below.
            ASSERT_EQ(deinterlace(out.data(), still.data(), W, H, t, 20, blend), 1);
            EXPECT_EQ(out, still) << t << " " << blend;
        }
    // Combed: alternate rows of two pictures. Without blending the even rows stay.
    std::vector<uint32_t> combed(W * H);
    // Even rows are 0xE0 and odd rows 0x20, so each inner row differs strongly from both its
    // neighbours.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) combed[size_t(y) * W + x] = (y & 1) ? 0xFF202020u : 0xFFE0E0E0u;
    ASSERT_EQ(deinterlace(out.data(), combed.data(), W, H, 10, 20, 0), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Even rows are kept with their alpha. Odd rows take the 0xE0 of the even rows around
            // them, with alpha 0; the last row has an even row above it alone and gets the same
            // value.
            if (y % 2 == 0)
                ASSERT_EQ(out[size_t(y) * W + x], combed[size_t(y) * W + x]) << x << "," << y;
            else
                ASSERT_EQ(out[size_t(y) * W + x], y == H - 1 ? 0x00E0E0E0u : 0x00E0E0E0u) << x << "," << y;
        }
    // Blending: the 1-2-1 mix with alpha 0 everywhere combing is seen.
    ASSERT_EQ(deinterlace(out.data(), combed.data(), W, H, 10, 20, 1), 1);
    // An odd row gives (224 + 2 * 32 + 224) >> 2 = 128 and an even one (32 + 2 * 224 + 32) >> 2 =
    // 128. The multiplication copies the level into the three colour bytes, 0x00808080 in both
    // rows.
    EXPECT_EQ(out[5 * W + 3], 0x00000000u | ((0xE0 + 2 * 0x20 + 0xE0) >> 2) * 0x010101u);
    EXPECT_EQ(out[4 * W + 3], 0x00000000u | ((0x20 + 2 * 0xE0 + 0x20) >> 2) * 0x010101u);
    // Edge detection above 180 acts as 180; in place works too.
    std::vector<uint32_t> a = combed, b(W * H), c2(W * H);
    deinterlace(b.data(), combed.data(), W, H, 3, 500, 1);
    deinterlace(c2.data(), combed.data(), W, H, 3, 180, 1);
    EXPECT_EQ(b, c2);
    // Source and destination are one buffer. Rows already written must not feed into the rows
    // below, or the result would differ from c2.
    deinterlace(a.data(), a.data(), W, H, 3, 180, 1);
    EXPECT_EQ(a, c2);
    // One row: a copy (there is no second row to read).
    std::vector<uint32_t> row(W, 0x11223344u), dst(W, 0);
    ASSERT_EQ(deinterlace(dst.data(), row.data(), W, 1, 10, 20, 1), 1);
    EXPECT_EQ(dst, row);
}

TEST(Deinterlace, BasicKeepsOneField)
{
    xotest::ClipCall c("Deinterlace Basic 1.0 (Xo2)", 16, 10);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    c.table()->myRenderPic = &renderPic;
    c.table()->myParamInputSet(c.hi(), 0, 0, 0x51);
    g_input = XoPicCreate(16, 10, 32);
    // The two fields are uniform, white in the even rows and black in the odd ones, so a single
    // pixel from the wrong field stands out.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            g_input->pix32[y * 16 + x] = (y & 1) ? _color_t{0, 0, 0, 255} : _color_t{255, 255, 255, 255};
    for (int method : {0, 1}) {
        c.table()->myParamIntSet(c.hi(), 1, 0, method);
        t_XoPic* out = render(c)(c.hi());
        ASSERT_NE(out, nullptr) << c.error();
        // Method 0 fills the frame from the odd rows, red 0, and method 1 from the even rows, red
        // 255.
        for (int i = 0; i < 160; ++i) ASSERT_EQ(out->pix32[i].r, method == 0 ? 0 : 255) << method << " " << i;
        XoPicDelete(out);
    }
    XoPicDelete(g_input);
    g_input = nullptr;
    // The motion-adaptive filter without an input.
    xotest::ClipCall d("Deinterlace 1.0 (Xo2)", 16, 10);
    ASSERT_NE(d.fx, nullptr);
    d.table()->myParamInputSet(d.hi(), 0, 0, 0);
    EXPECT_EQ(render(d)(d.hi()), nullptr);
    EXPECT_EQ(d.error(), "No input");
}

TEST(Recolor, Stages)
{
    xotest::ClipCall c("Recolor Xo2 native", 16, 8);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    XoHostFunctions* f = c.table();
    f->myRenderPic = &renderPic;
    f->myParamInputSet(c.hi(), 0, 0, 0x51);
    g_input = noise(16, 8, 77);
    g_input->x = 2;
    g_input->y = 3;
    // Renders with the parameters as they stand and reports a null result with the host's error.
    // The caller owns the picture and deletes it before the next run.
    auto run = [&] {
        t_XoPic* out = render(c)(c.hi());
        EXPECT_NE(out, nullptr) << c.error();
        return out;
    };
    // Defaults: the tint alone, halfway toward a yellowish green keeping the channel sum.
    t_XoPic* out = run();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->x, 2);
    EXPECT_EQ(out->y, 3);
    for (int i = 0; i < 128; ++i) {
        const _color_t s = g_input->pix32[i], o = out->pix32[i];
        // Rounding may shift each of the three channels a little, so their sum may move by up to
        // 3. Alpha must not change.
        EXPECT_NEAR(o.r + o.g + o.b, s.r + s.g + s.b, 3 + (s.r + s.g + s.b > 100 ? 0 : 0)) << i;
        EXPECT_EQ(o.a, s.a);
    }
    XoPicDelete(out);
    // Every stage off: a copy.
    f->myParamIntSet(c.hi(), 16, 0, 0);
    out = run();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out->pix32, g_input->pix32, 16 * 8 * 4), 0);
    XoPicDelete(out);
    // Saturation, brightness and contrast at 0.5 change nothing; saturation 0 greys.
    for (int id : {13, 14, 15}) f->myParamIntSet(c.hi(), id, 0, 1);
    out = run();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out->pix32, g_input->pix32, 16 * 8 * 4), 0);
    XoPicDelete(out);
    f->myParamFloatSet(c.hi(), 7, 0, 0.5, 0.0);
    out = run();
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 128; ++i) {
        const _color_t s = g_input->pix32[i], o = out->pix32[i];
        // Grey is the plain mean rounded down: 10, 20 and 33 give 63 / 3 = 21 in all three
        // channels.
        const int m = (s.r + s.g + s.b) / 3;
        EXPECT_TRUE(o.r == m && o.g == m && o.b == m) << i;
    }
    XoPicDelete(out);
    // Contrast 1 thresholds all four channels at 128.
    f->myParamFloatSet(c.hi(), 7, 0, 0.5, 0.5);
    f->myParamFloatSet(c.hi(), 6, 0, 0.25, 1.0);
    out = run();
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 128; ++i) {
        const _color_t s = g_input->pix32[i], o = out->pix32[i];
        // 127 goes to 0 and 128 to 255. Contrast treats alpha like a colour, unlike the tint,
        // which leaves it alone.
        EXPECT_EQ(o.r, s.r < 128 ? 0 : 255);
        EXPECT_EQ(o.a, s.a < 128 ? 0 : 255);
    }
    XoPicDelete(out);
    XoPicDelete(g_input);
    g_input = nullptr;
    f->myParamInputSet(c.hi(), 0, 0, 0);
    EXPECT_EQ(render(c)(c.hi()), nullptr);
    EXPECT_EQ(c.error(), "Input is not assigned");
}

// At 64 bits per pixel the gradient is made in 16-bit channels from an 8192-entry profile.
TEST(Gradient, SixteenBitChannels)
{
    const int W = 64, H = 48;
    // Two calls of the same effect with the same parameters; the depth, set after initialisation,
    // is the one difference between them.
    xotest::ClipCall c8("Gradient Xo2 native", W, H), c16("Gradient Xo2 native", W, H);
    ASSERT_EQ(c8.fx->InitFunction(c8.hi()), 1);
    ASSERT_EQ(c16.fx->InitFunction(c16.hi()), 1);
    c16.hi()->bitsPerPixel = 64;
    t_XoPic* a = render(c8)(c8.hi());
    t_XoPic* b = render(c16)(c16.hi());
    ASSERT_TRUE(a && b) << c16.error();
    // At this depth the pixels are in pix64, four 16-bit values for each pixel, which the loop
    // below indexes by 4.
    ASSERT_NE(b->pix64, nullptr);
    for (int i = 0; i < W * H; ++i) {
        const uint8_t* p8 = &a->pix32[i].b;
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_NEAR(b->pix64[size_t(i) * 4 + size_t(ch)], p8[ch] * 257, 3 * 257) << i << " " << ch;
    }
    XoPicDelete(a);
    XoPicDelete(b);
}
