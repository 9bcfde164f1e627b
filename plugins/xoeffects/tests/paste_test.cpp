// Paste on the real host: the blend modes against ffmpeg's blend, the mask and coverage rules,
// and the limits of modes and opacity.
#include <gtest/gtest.h>

#include <cstring>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"
#include "ffjudge.h"

namespace {

struct Paste : ::testing::Test {
    static constexpr int W = 48, H = 32;
    Paste()
        : fx({{DF_INPUT}, {DF_INPUT}, {DF_INPUT}, {DF_KEYFLOAT}, {DF_LONG}, {DF_LONG}, {DF_LONG}}, &PasteInit),
          call(fx, W, H)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    ~Paste() override
    {
        for (t_XoPic* p : made) XoPicDelete(p);
    }
    t_XoPic* keep(t_XoPic* p)
    {
        if (p) made.push_back(p);
        return p;
    }
    void set(int field, int v) { call.table()->myParamIntSet(call.hi(), field, 0, v); }
    t_XoPic* render() { return keep(PasteRenderVideo(call.hi())); }
    carried::Effect fx;
    carried::Call call;
    std::vector<t_XoPic*> made;
};

} // namespace

TEST_F(Paste, ModesMatchFfmpegBlend)
{
    VM_REQUIRE_FFMPEG();
    t_XoPic* s = keep(carried::noise(W, H, 0, 0, 21, true));
    t_XoPic* g = keep(carried::noise(W, H, 0, 0, 22, true));
    call.input(0, g);
    call.input(1, s);
    set(4, 5); // full coverage: the colour is the blend result itself
    const struct {
        int mode;
        const char* name;
    } modes[] = {{0, "normal"}, {1, "multiply"}, {2, "screen"}, {3, "lighten"}, {4, "darken"}, {5, "difference"}};
    for (const auto& m : modes) {
        set(6, m.mode);
        t_XoPic* out = render();
        ASSERT_NE(out, nullptr) << call.error();
        const auto ref = carried::ffmpeg({s, g}, std::string("[0][1]blend=all_mode=") + m.name + ",format=bgra", W, H);
        ASSERT_FALSE(ref.empty());
        int worst = 0;
        const auto* o = reinterpret_cast<const uint8_t*>(out->pix32);
        for (int i = 0; i < W * H; ++i)
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(o[4 * i + c]) - ref[4 * i + c]));
        EXPECT_LE(worst, 1) << m.name;
        EXPECT_EQ(out->pix32[7].a, 255);
    }
}

TEST_F(Paste, MaskCoverageAndPlaces)
{
    // The source (opaque, 10 x 8 at 5, 4) over a background; without a mask the source masks
    // itself by its alpha.
    t_XoPic* g = keep(carried::noise(W, H, 0, 0, 1));
    t_XoPic* s = keep(carried::noise(10, 8, 5, 4, 2));
    for (int i = 0; i < 80; ++i) s->pix32[i].a = uint8_t(i * 3);
    call.input(0, g);
    call.input(1, s);
    EXPECT_EQ(call.table()->myParamIntGet(call.hi(), 4, 0), 3);
    t_XoPic* out = render();
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const _color_t o = out->pix32[y * W + x], b = g->pix32[y * W + x];
            const bool inS = x >= 5 && x < 15 && y >= 4 && y < 12;
            if (!inS) {
                ASSERT_TRUE(o.b == b.b && o.g == b.g && o.r == b.r && o.a == 0) << x << "," << y;
                continue;
            }
            const _color_t p = s->pix32[(y - 4) * 10 + (x - 5)];
            const int a = p.a, k = a * 4096 / 255;
            ASSERT_EQ(o.a, a);
            if (a == 0) continue;
            ASSERT_EQ(o.r, (b.r * (4096 - k) + p.r * k) >> 12) << x << "," << y;
        }
    // Opacity 0: no colour changes and the pasted region gets alpha 0.
    call.table()->myParamFloatSet(call.hi(), 3, 0, 0.5, 0.0);
    out = render();
    for (int i = 0; i < W * H; ++i) {
        ASSERT_EQ(out->pix32[i].a, 0);
        ASSERT_EQ(out->pix32[i].g, g->pix32[i].g);
    }
    // Opacities above 1 count as 1: coverage never wraps past a byte.
    call.table()->myParamFloatSet(call.hi(), 3, 0, 0.5, 2.5);
    out = render();
    EXPECT_EQ(out->pix32[(4 + 7) * W + 5 + 9].a, s->pix32[79].a);

    // A mask input stamps its channel where it lies; the combination 2 inverts it.
    call.table()->myParamFloatSet(call.hi(), 3, 0, 0.5, 1.0);
    t_XoPic* m = keep(carried::noise(20, 20, 0, 0, 3));
    call.input(2, m);
    set(4, 1); // green
    out = render();
    EXPECT_EQ(out->pix32[15 * W + 15].a, m->pix32[15 * 20 + 15].g); // inside M, outside S
    EXPECT_EQ(out->pix32[25 * W + 30].a, 0);                        // outside both
    set(5, 2);
    out = render();
    EXPECT_EQ(out->pix32[6 * W + 7].a, 255 - m->pix32[6 * 20 + 7].g);
    // A negative selector stamps nothing.
    set(4, -1);
    set(5, 0);
    out = render();
    EXPECT_EQ(out->pix32[15 * W + 15].a, 0);
}

TEST_F(Paste, ModesOutsideTheListAndMissingInputs)
{
    t_XoPic* g = keep(carried::noise(W, H, 0, 0, 5, true));
    t_XoPic* s = keep(carried::noise(W, H, 0, 0, 6, true));
    EXPECT_EQ(render(), nullptr); // no inputs
    call.input(0, g);
    call.input(1, s);
    set(4, 5);
    set(6, 0);
    t_XoPic* normal = render();
    ASSERT_NE(normal, nullptr);
    for (int mode : {12, 99, -3}) {
        set(6, mode);
        t_XoPic* out = render();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::memcmp(out->pix32, normal->pix32, size_t(W) * H * 4), 0) << mode;
    }
    // Mode 10 with equal source and destination gives that value; mode 11 stays a byte.
    set(6, 10);
    call.input(1, g);
    t_XoPic* same = render();
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(same->pix32[i].g, g->pix32[i].g);
    set(6, 11);
    ASSERT_NE(render(), nullptr);
    // An assigned mask that does not render loses the frame.
    call.input(2, static_cast<t_XoPic*>(nullptr));
    EXPECT_EQ(render(), nullptr);
}
