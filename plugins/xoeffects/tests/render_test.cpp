// Render callbacks of Solid Color and Copy on pictures through the kernel's services.
#include <gtest/gtest.h>

#include "harness.h"
#include "twclip.h"
#include "twgeo.h"
#include "xoaccess.h"
#include "xopic.h"

namespace {

using PicFn = t_XoPic* (*)(t_XoHostInfo*);

// The test's own render-graph slot 71: one picture per input, kept by the "context".
t_XoPic* g_input = nullptr;
// Hands out g_input itself, not a copy, so the test keeps ownership.
t_XoPic* renderPic(t_XoHostInfo*, intptr_t input, double) { return input == 0x51 ? g_input : nullptr; }

} // namespace

TEST(SolidColor, DefaultsFillTheFrame)
{
    xotest::ClipCall c("SolidColor Xo2 native", 40, 30);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    c.at(5.0);
    // The stored function is cast to the signature it is called with. The caller owns the returned
    // picture and deletes it.
    t_XoPic* pic = reinterpret_cast<PicFn>(c.fx->RenderVideoFunction)(c.hi());
    ASSERT_NE(pic, nullptr) << c.error();
    EXPECT_EQ(pic->x, 0);
    EXPECT_EQ(pic->y, 0);
    ASSERT_EQ(pic->width, 40);
    ASSERT_EQ(pic->height, 30);
    for (int i = 0; i < 40 * 30; ++i) {
        const _color_t p = pic->pix32[i];
        ASSERT_TRUE(p.b == 255 && p.g == 0 && p.r == 0 && p.a == 255) << i;
    }
    XoPicDelete(pic);
}

TEST(SolidColor, ColourAndAlphaKeys)
{
    // The expected byte is 255 times the key, cut off rather than rounded: 0.5 gives 127.5 and so
    // 127, 0.25 gives 63.75 and so 63.
    struct Case {
        double alpha;
        uint8_t byte;
    } cases[] = {{0.5, 127}, {0.0, 0}, {1.0, 255}, {0.25, 63}};
    for (const Case& k : cases) {
        xotest::ClipCall c("SolidColor Xo2 native", 8, 4);
        // The colour's own alpha of 99 must not show up in the picture; only the alpha key in
        // field 2 decides it.
        _color_t colour{10, 20, 30, 99};
        c.table()->myParamColorRGBSet(c.hi(), 1, 0, &colour, 0.0);
        c.table()->myParamFloatSet(c.hi(), 2, 0, 0.0, k.alpha);
        t_XoPic* pic = reinterpret_cast<PicFn>(c.fx->RenderVideoFunction)(c.hi());
        ASSERT_NE(pic, nullptr);
        // Index 31 is the last pixel of the 8 x 4 picture, so the fill has to reach the end.
        EXPECT_EQ(pic->pix32[31].b, 10);
        EXPECT_EQ(pic->pix32[31].g, 20);
        EXPECT_EQ(pic->pix32[31].r, 30);
        EXPECT_EQ(pic->pix32[0].a, k.byte) << k.alpha;
        XoPicDelete(pic);
    }
}

// A shape limits the picture to its box: far edges that fall on a pixel boundary end before it.
TEST(SolidColor, ShapeBoxes)
{
    // A box from 10 to 30 covers pixels 10 to 29, 20 in all; one from 10.5 to 30.5 touches pixels
    // 10 to 30, which makes 21.
    struct Case {
        double x0, y0, x1, y1; // the box in frame pixels
        int left, top, width, height;
    } cases[] = {
        {10.0, 20.0, 30.0, 40.0, 10, 20, 20, 20},
        {10.5, 20.5, 30.5, 40.5, 10, 20, 21, 21},
    };
    for (const Case& c : cases) {
        // 80 x 60 at aspect 0.75: a shape unit is 80 pixels both ways.
        xotest::ClipCall call("SolidColor Xo2 native", 80, 60);
        ASSERT_EQ(call.fx->InitFunction(call.hi()), 1);
        // Dividing by 160 halves the sum and turns pixels into units of 80. In the first case x is
        // 40 / 160 = 0.25, or pixel 20, and the radius is 20 / 160 = 0.125, or 10 pixels.
        const double centre[3] = {(c.x0 + c.x1) / 160.0, (c.y0 + c.y1) / 160.0, 0.0};
        TwGeo* circle = TwGeoContourCreateCircle(nullptr, QStringLiteral("box"), 0.0, centre, (c.x1 - c.x0) / 160.0);
        ASSERT_NE(circle, nullptr);
        {
            // The inner block releases the lock before the render call below.
            XoAccessLocker lock;
            call.clip->paramGeoSet(0, 0, circle);
        }
        t_XoPic* pic = reinterpret_cast<PicFn>(call.fx->RenderVideoFunction)(call.hi());
        ASSERT_NE(pic, nullptr) << call.error();
        EXPECT_EQ(pic->x, c.left);
        EXPECT_EQ(pic->y, c.top);
        EXPECT_EQ(pic->width, c.width);
        EXPECT_EQ(pic->height, c.height);
        XoPicDelete(pic);
        // The shape is taken off the clip under the lock before it is deleted, so the clip is not
        // left holding it.
        XoAccessLocker lock;
        call.clip->paramGeoSet(0, 0, nullptr);
        // The members are collected while the circle is still whole, then deleted before it. The
        // loop is also bounded by the array, in case n is larger.
        TwGeo* members[8] = {};
        const int n = circle->subgeoGet(members, 8);
        for (int i = 0; i < n && i < 8; ++i) delete members[i];
        delete circle;
    }
}

TEST(Copy, HandsTheInputOnAsANewPicture)
{
    xotest::declareAs("Xorvantine", 5507);
    xotest::ClipCall c("Copy (Xo2)", 16, 8);
    ASSERT_NE(c.fx, nullptr);
    auto render = reinterpret_cast<PicFn>(c.fx->RenderVideoFunction);

    // Input 0 stands for an unassigned input: the render must return null and leave a message.
    ASSERT_EQ(c.table()->myParamInputSet(c.hi(), 0, 0, 0), 1);
    t_XoPic* none = render(c.hi());
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(c.error(), "Input not assigned");

    // Clears the expected message, so that an error printed further down belongs to the second
    // render.
    c.call->setError("");
    c.table()->myRenderPic = &renderPic;
    ASSERT_EQ(c.table()->myParamInputSet(c.hi(), 0, 0, 0x51), 1);
    g_input = XoPicCreate(5, 3, 32);
    // Offsets that are not zero, one of them negative, show that the position is carried over with
    // the pixels.
    g_input->x = -2;
    g_input->y = 7;
    for (int i = 0; i < 15; ++i)
        g_input->pix32[i] = _color_t{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(200 + i)};
    t_XoPic* out = render(c.hi());
    ASSERT_NE(out, nullptr) << c.error();
    // It must be a separate picture, as both are deleted below; a shared pointer would be freed
    // twice.
    EXPECT_NE(out, g_input);
    EXPECT_EQ(out->x, -2);
    EXPECT_EQ(out->y, 7);
    ASSERT_EQ(out->width, 5);
    ASSERT_EQ(out->height, 3);
    EXPECT_EQ(std::memcmp(out->pix32, g_input->pix32, 15 * 4), 0);
    XoPicDelete(out);
    XoPicDelete(g_input);
    g_input = nullptr;
}
