// Render callbacks of the filters and generators through the kernel's services.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "kernels.h"
#include "twclip.h"
#include "twgeo.h"
#include "xoaccess.h"
#include "xopic.h"

namespace {

using PicFn = t_XoPic* (*)(t_XoHostInfo*);

// Render-graph slot 71 until the graph exists: one picture per input, kept by the "context".
t_XoPic* g_input = nullptr;
t_XoPic* renderPic(t_XoHostInfo*, intptr_t input, double)
{
    return input == 0x51 ? g_input : nullptr;
}

t_XoPic* noise(int w, int h, uint32_t seed)
{
    t_XoPic* p = XoPicCreate(w, h, 32);
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        std::memcpy(&p->pix32[i], &seed, 4);
    }
    return p;
}

PicFn render(xotest::ClipCall& c)
{
    return reinterpret_cast<PicFn>(c.fx->RenderVideoFunction);
}

}  // namespace

TEST(BlurFilter, RadiusFollowsTheFrameWidth)
{
    xotest::ClipCall c("Blur 1.0 (Xo2)", 72, 40);
    ASSERT_NE(c.fx, nullptr);
    ASSERT_EQ(c.fx->InitFunction(c.hi()), 1);
    c.table()->myRenderPic = &renderPic;
    ASSERT_EQ(c.table()->myParamInputSet(c.hi(), 0, 0, 0), 1);
    EXPECT_EQ(render(c)(c.hi()), nullptr);
    EXPECT_EQ(c.error(), "Input not assigned");
    ASSERT_EQ(c.table()->myParamInputSet(c.hi(), 0, 0, 0x51), 1);
    g_input = noise(72, 40, 5);
    g_input->x = 4;
    g_input->y = 2;
    // Blurriness 0.1 at 72 pixels is radius 1: a copy. 0.5 is radius 5.
    struct Case {
        double blurriness, radius;
    } cases[] = {{0.1, 1.0}, {0.0, 0.0}, {0.5, 5.0}, {1.5, 15.0}};
    for (const Case& k : cases) {
        c.table()->myParamFloatSet(c.hi(), 1, 0, 0.5, k.blurriness);
        t_XoPic* out = render(c)(c.hi());
        ASSERT_NE(out, nullptr) << c.error();
        t_XoPic* ref = FillBlurImage(c.hi(), g_input, k.radius);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(out->x, 4);
        EXPECT_EQ(out->y, 2);
        EXPECT_EQ(std::memcmp(out->pix32, ref->pix32, 72 * 40 * 4), 0) << k.blurriness;
        if (k.radius <= 1)
            EXPECT_EQ(std::memcmp(out->pix32, g_input->pix32, 72 * 40 * 4), 0);
        XoPicDelete(out);
        XoPicDelete(ref);
    }
    XoPicDelete(g_input);
    g_input = nullptr;
}
