// Shutter: its masks against a numpy model of the linear and radial formulas in every smooth
// mode, the hull and frame rectangles, and the compositing of one, two or no inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"

namespace {

// Indices into host.floats and host.ints, and the keys of host.inputs. The position is the number,
// so PROGRESS is 3 and SMOOTH_MODE is 11; an entry inserted in the middle shifts the ones after
// it.
enum {
    INPUT1 = 0,
    INPUT2,
    GEO,
    PROGRESS,
    SOFTNESS,
    DIRECTION,
    OFFSET,
    TYPE,
    OUTPUT_ALPHA,
    PROJECT_SIZE,
    CIRCUMCIRCLE,
    SMOOTH_MODE
};

// Gives each test a host with a 64 x 48 frame and square pixels, and owns the pictures that pass
// through keep().
struct Shutter : ::testing::Test {
    void SetUp() override
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        host.hi.width = 64;
        host.hi.height = 48;
        host.hi.pixelAspect = 1.0;
    }
    void TearDown() override
    {
        // The kept pictures go first, so the count that follows shows leaks alone. A rendered
        // picture that was not passed to keep() makes it fail.
        for (t_XoPic* p : made) fakehost::del(p);
        EXPECT_EQ(fakehost::livePictures.load(), 0);
    }
    // A null picture is passed back unregistered, so the caller's own ASSERT_NE can report a
    // failed render.
    t_XoPic* keep(t_XoPic* p)
    {
        if (p) made.push_back(p);
        return p;
    }
    t_XoPic* solid(int w, int h, int x, int y, _color_t c)
    {
        t_XoPic* p = keep(fakehost::pic(w, h, x, y));
        std::fill_n(p->pix32, size_t(w) * size_t(h), c);
        return p;
    }
    // Leaves OUTPUT_ALPHA and PROJECT_SIZE as they were, so a test that changes them has to reset
    // them itself. Smooth mode and circumcircle fall back to 0 when left out.
    void set(double p, double s, double d, double o, int type, int smooth = 0, int circ = 0)
    {
        host.floats[PROGRESS] = p, host.floats[SOFTNESS] = s, host.floats[DIRECTION] = d;
        host.floats[OFFSET] = o;
        host.ints[TYPE] = type, host.ints[SMOOTH_MODE] = smooth, host.ints[CIRCUMCIRCLE] = circ;
    }
    avhost::Host host;
    std::vector<t_XoPic*> made;
};

// A missing numpy lets the caller skip, but where judges are required it is recorded as a failure
// as well.
bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// X and Y are frame coordinates, so the picture's own origin is subtracted. In a picture 20 wide
// at (3, 4), the point (5, 6) is pixel 2 * 20 + 2 = 42. There is no bounds check: the point has to
// lie inside the picture.
const uint8_t* px(const t_XoPic* p, int X, int Y)
{
    return reinterpret_cast<const uint8_t*>(p->pix32 + size_t(Y - p->y) * size_t(p->width) + size_t(X - p->x));
}

} // namespace

TEST_F(Shutter, MasksMatchTheModelInEverySmoothMode)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    struct Case {
        int type, smooth, circ;
        double p, s, d, o, aspect;
        bool shape;
    } cases[] = {
        {0, 0, 0, 0.5, 0.3, 0.0, 0, 1.0, false},    {0, 1, 0, 0.3, 0.5, 0.1, 0, 1.0, false},
        {0, 2, 1, 0.7, 0.2, 0.375, 0, 1.0, false},  {0, 3, 0, 0.45, 0.8, 0.8, 0, 1.0, true},
        {0, 9, 0, 0.5, 0.1, 0.25, 0, 1.0, false},   {1, 0, 0, 0.5, 0.2, 0.0, 0, 1.0, false},
        {1, 1, 0, 0.4, 0.5, 0.2, 0.1, 1.25, false}, {1, 2, 0, 0.6, 0.3, 0.6, 0.3, 0.9, true},
        {1, 3, 0, 0.8, 0.9, 0.0, 0, 1.0, false},
    };
    for (const Case& c : cases) {
        set(c.p, c.s, c.d, c.o, c.type, c.smooth, c.circ);
        host.hi.pixelAspect = c.aspect;
        host.shape = c.shape;
        // Set in the host for each case, but host.shape decides whether it counts; without a shape
        // the model is given the whole frame instead.
        const double hull[4] = {5.5, 7.25, 41.0, 30.0};
        std::copy(hull, hull + 4, host.hull);
        t_XoPic* out = keep(ShutterRenderVideo(host()));
        ASSERT_NE(out, nullptr);
        const std::string path = vmtest::tempPath("shutter.raw");
        vmtest::writeFile(path, out->pix32, size_t(out->width) * size_t(out->height) * 4);
        // std::to_string writes six decimals, which the table's values fit exactly. A value with
        // more digits would reach the model rounded and could break the exact comparison.
        auto n = [](double v) { return std::to_string(v); };
        const double* h = c.shape ? hull : nullptr;
        const double frame[4] = {0, 0, 64, 48};
        if (!h) h = frame;
        const auto r = vmtest::run({"/usr/bin/python3",
                                    XOEFFECTS_JUDGES,
                                    "shutter",
                                    path,
                                    std::to_string(out->x),
                                    std::to_string(out->y),
                                    std::to_string(out->width),
                                    std::to_string(out->height),
                                    n(h[0]),
                                    n(h[1]),
                                    n(h[2]),
                                    n(h[3]),
                                    std::to_string(c.type),
                                    n(c.p),
                                    n(c.d),
                                    n(c.s),
                                    n(c.o),
                                    std::to_string(c.smooth),
                                    std::to_string(c.circ),
                                    n(c.aspect)},
                                   true);
        // There is no tolerance: one byte that is off by one changes the judge's line.
        EXPECT_EQ(r.output, "maxdiff 0 count 0\n") << c.type << " smooth " << c.smooth << " p " << c.p;
    }
}

TEST_F(Shutter, RectanglesAndTheHalfWayEdge)
{
    EXPECT_EQ(ShutterInit(host()), 1);
    // Init's value stays in force for the whole test, because set() does not touch it.
    EXPECT_EQ(host.ints[OUTPUT_ALPHA], 1);
    // No inputs, Progress 0.5, no softness: white on the right half, black on the left.
    set(0.5, 0.0, 0.0, 0.0, 0);
    t_XoPic* out = keep(ShutterRenderVideo(host()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 64);
    EXPECT_EQ(out->height, 48);
    EXPECT_EQ(px(out, 10, 20)[0], 0);
    EXPECT_EQ(px(out, 10, 20)[3], 0);
    EXPECT_EQ(px(out, 40, 20)[0], 255);
    // Without softness, at most one pixel of a row may lie between black and white.
    int soft = 0;
    for (int X = 0; X < 64; ++X) soft += px(out, X, 5)[0] != 0 && px(out, X, 5)[0] != 255;
    EXPECT_LE(soft, 1);

    // A shape ending on pixel boundaries: columns 10 to 19.
    host.shape = true;
    // The right edge at 20.0 adds no column 20, so the width is 10. The bottom at 9.5 cuts into
    // row 9, so rows 4 to 9 make a height of 6.
    const double hull[4] = {10.0, 4.0, 20.0, 9.5};
    std::copy(hull, hull + 4, host.hull);
    t_XoPic* h = keep(ShutterRenderVideo(host()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->x, 10);
    EXPECT_EQ(h->y, 4);
    EXPECT_EQ(h->width, 10);
    EXPECT_EQ(h->height, 6);
    // ProjectSize with a shape: the frame, the mask centred on the hull.
    host.ints[PROJECT_SIZE] = 1;
    t_XoPic* f = keep(ShutterRenderVideo(host()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->x, 0);
    EXPECT_EQ(f->width, 64);
    // The hull's centre is at x = (10 + 20) / 2 = 15, so 14 is black and 16 white. Row 20 lies
    // below the hull, so the mask is not cut off at its edge.
    EXPECT_EQ(px(f, 14, 20)[0], 0);
    EXPECT_EQ(px(f, 16, 20)[0], 255);
    host.ints[PROJECT_SIZE] = 0;
    host.shape = false;

    // Only input 1 at Progress 1: white where it lies, alpha 0.
    t_XoPic* one = solid(20, 10, 3, 4, {10, 20, 30, 200});
    // Inputs map a parameter to a number, and pictures map that number to a picture.
    host.inputs = {{INPUT1, 1}};
    host.pictures = {{1, one}};
    set(1.0, 0.0, 0.0, 0.0, 0);
    t_XoPic* w = keep(ShutterRenderVideo(host()));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x, 3);
    EXPECT_EQ(std::memcmp(px(w, 5, 6), "\xff\xff\xff\x00", 4), 0);

    // Two inputs at Progress 0 and 1 (radial): input 1, then input 2.
    t_XoPic* two = solid(20, 10, 3, 4, {200, 100, 50, 255});
    host.inputs = {{INPUT1, 1}, {INPUT2, 2}};
    host.pictures = {{1, one}, {2, two}};
    set(0.0, 0.2, 0.0, 0.0, 1);
    t_XoPic* r0 = keep(ShutterRenderVideo(host()));
    ASSERT_NE(r0, nullptr);
    // Both inputs have the same size and position, so the buffers can be compared whole.
    EXPECT_EQ(std::memcmp(r0->pix32, one->pix32, 20 * 10 * 4), 0);
    set(1.0, 0.2, 0.0, 0.0, 1);
    t_XoPic* r1 = keep(ShutterRenderVideo(host()));
    ASSERT_NE(r1, nullptr);
    // k = 4096 at full mask: (a * 0 + b * 4096) >> 12 = b.
    EXPECT_EQ(std::memcmp(r1->pix32, two->pix32, 20 * 10 * 4), 0);

    // A type from an old project, and a failed input.
    host.ints[TYPE] = 2;
    EXPECT_EQ(ShutterRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Illegal parameter value");
    host.ints[TYPE] = 0;
    // The type is valid again and the old message is cleared, so the error can only come from
    // input 2.
    host.failing = {2};
    host.error.clear();
    EXPECT_EQ(ShutterRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Render failed");
}
