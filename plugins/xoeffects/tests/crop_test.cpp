// Crop: the filter's fill edging (rows counted from the bottom line up), its scaling against
// ffmpeg's crop and scale, the bands of the proportional mode, and the compositing margins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"
#include "xopic.h"

namespace {

t_XoPic* create32(int w, int h) { return XoPicCreate(w, h, 32); }

// The fixture owns the host and both frame buffers, and gtest builds a new one for each test, so
// margins and pixels do not carry over between tests.
struct Crop : ::testing::Test {
    static constexpr int W = 720, H = 576;
    void SetUp() override
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        // These numbers are the keys under which the tests store parameters in the host's tables.
        // The two sets overlap (CROP_LEFT and CROPC_GEO are both 1), so a test should fill in the
        // fields of one effect at a time.
        CROP_INPUT = 0, CROP_LEFT = 1, CROP_TOP = 2, CROP_RIGHT = 3, CROP_BOTTOM = 4, CROP_BOUNDS = 5, CROP_COLOR = 6;
        CROPC_INPUT = 0, CROPC_GEO = 1, CROPC_MANUAL = 2, CROPC_BYGEO = 3, CROPC_BOUNDS = 4, CROPC_LEFT = 5,
        CROPC_RIGHT = 6, CROPC_BOTTOM = 7, CROPC_TOP = 8, CROPC_BLUR = 11, CROPC_ALPHA = 12;
        // The editor's own picture services.
        host.table.myPicCreate32 = &create32;
        host.table.XoPicDelete = &XoPicDelete;
        host.table.XoPicCopy = &XoPicCopy;
        host.table.XoPicScale = &XoPicScale;
        host.table.XoPicScaleProportional = &XoPicScaleProportional;
        // Both buffers get their final size here because the host is given raw pointers to them
        // below; a later resize could leave those pointers dangling.
        in.resize(size_t(W) * H);
        out.resize(size_t(W) * H);
        // A smooth picture: the scaler's judge needs no aliasing.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                in[size_t(y) * W + x] = {uint8_t(x * 255 / W), uint8_t(y * 255 / H),
                                         uint8_t(128 + 100 * std::sin(x / 40.0 + y / 55.0)), 255};
        host.hi.width = W, host.hi.height = H, host.hi.bitsPerPixel = 32;
        host.hi.inputA = in.data();
        host.hi.output = out.data();
        // The parameter's alpha of 99 differs on purpose from the 0 in fill: a comparison with
        // fill therefore also checks that painted pixels do not take over the parameter's alpha.
        host.colours[CROP_COLOR] = {10, 20, 30, 99};
    }
    // The margins are pixel counts from the four edges. The tests use bounds 0 for filling the
    // edges, 1 for scaling the crop to the frame and 2 for scaling it in proportion.
    void margins(int l, int t, int r, int b, int bounds)
    {
        host.ints[CROP_LEFT] = l, host.ints[CROP_TOP] = t, host.ints[CROP_RIGHT] = r;
        host.ints[CROP_BOTTOM] = b, host.ints[CROP_BOUNDS] = bounds;
    }
    _color_t o(int x, int y) const { return out[size_t(y) * W + x]; }
    static bool same(_color_t a, _color_t b) { return std::memcmp(&a, &b, 4) == 0; }
    avhost::Host host;
    std::vector<_color_t> in, out;
    const _color_t fill{10, 20, 30, 0};
};

} // namespace

TEST_F(Crop, FillEdgingPaintsFromTheBottomLineUp)
{
    // Besides ordinary margins, two cases exceed the frame: top 600 against 576 rows and left 800
    // against 720 columns. Both must paint the whole picture and write nothing but fill.
    struct Case {
        int l, t, r, b;
    } cases[] = {{10, 0, 0, 20}, {0, 600, 0, 0}, {0, 5, 7, 0}, {800, 0, 0, 0}};
    for (const Case& c : cases) {
        margins(c.l, c.t, c.r, c.b, 0);
        ASSERT_EQ(CropRenderVideoRT(host()), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Row 0 is the bottom line, so bottom 20 paints rows 0 to 19, while top 5 paints
                // rows 571 to 575. Right 7 paints columns 713 to 719.
                const bool painted = y < c.b || y >= H - c.t || x < c.l || x >= W - c.r;
                ASSERT_TRUE(same(o(x, y), painted ? fill : in[size_t(y) * W + x]))
                    << c.l << "," << c.t << "," << c.r << "," << c.b << " at " << x << "," << y;
            }
    }
    host.hi.bitsPerPixel = 24;
    EXPECT_EQ(CropRenderVideoRT(host()), 0);
}

TEST_F(Crop, ScaleModesEdgesAndBands)
{
    margins(0, 0, 0, 0, 1);
    ASSERT_EQ(CropRenderVideoRT(host()), 1);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), out.size() * 4), 0);
    // 400 + 320 uses up the full width of 720, so no column is left to scale and the frame must be
    // plain fill. The first, a middle and the last pixel stand for the rest.
    margins(400, 0, 320, 0, 1);
    ASSERT_EQ(CropRenderVideoRT(host()), 1);
    for (int k : {0, 5000, W * H - 1}) EXPECT_TRUE(same(out[size_t(k)], fill)) << k;

    // L = 100 kept proportional: a 620-wide crop in the middle with 50 columns of colour aside.
    margins(100, 0, 0, 0, 2);
    ASSERT_EQ(CropRenderVideoRT(host()), 1);
    for (int y : {0, 300, H - 1}) {
        for (int x = 0; x < 50; ++x) {
            ASSERT_TRUE(same(o(x, y), fill)) << x << "," << y;
            ASSERT_TRUE(same(o(W - 1 - x, y), fill)) << x << "," << y;
        }
        // The crop covers columns 50 to 669, since (720 - 620) / 2 = 50. Its two outermost columns
        // must already be picture, which catches a band that is one column too wide.
        EXPECT_FALSE(same(o(50, y), fill));
        EXPECT_FALSE(same(o(669, y), fill));
    }
}

TEST_F(Crop, ScaleImageMatchesFfmpegCropAndScale)
{
    VM_REQUIRE_FFMPEG();
    // These margins leave 720 - 40 - 60 = 620 columns and 576 - 30 - 16 = 530 rows, taken from
    // column 40 and buffer row 16.
    const int L = 40, T = 30, R = 60, B = 16;
    margins(L, T, R, B, 1);
    ASSERT_EQ(CropRenderVideoRT(host()), 1);
    const std::string src = vmtest::tempPath("crop.raw"), dst = vmtest::tempPath("crop.out");
    vmtest::writeFile(src, in.data(), in.size() * 4);
    // Row 0 of the buffer is ffmpeg's first row: "Bottom" cuts the first rows.
    const std::string graph = "crop=" + std::to_string(W - L - R) + ":" + std::to_string(H - T - B) + ":" +
                              std::to_string(L) + ":" + std::to_string(B) + ",scale=720:576:flags=bilinear";
    const auto r = vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "720x576",
                                "-i", src, "-vf", graph, "-f", "rawvideo", "-pix_fmt", "bgra", dst},
                               true);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> theirs = vmtest::readFile(dst);
    ASSERT_EQ(theirs.size(), out.size() * 4);
    // Two bilinear scalers may round differently, so the pictures are compared by signal-to-noise
    // ratio, not byte by byte.
    EXPECT_GT(vmtest::psnr8(reinterpret_cast<const uint8_t*>(out.data()), theirs.data(), theirs.size()), 30.0);
}

TEST_F(Crop, CompositingMargins)
{
    t_XoPic* pic = XoPicCreate(W, H, 32);
    std::memcpy(pic->pix32, in.data(), in.size() * 4);
    CropCompInit(host());
    // The lookup has two steps: the input field leads to handle 1, and the handle leads to the
    // picture. The test keeps ownership of pic and deletes it at the end.
    host.inputs = {{CROPC_INPUT, 1}};
    host.pictures = {{1, pic}};
    // Manual 0 and no geometry: a copy.
    host.ints[CROPC_MANUAL] = 0;
    t_XoPic* copy = CropCompRenderVideo(host());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy->pix32, pic->pix32, in.size() * 4), 0);
    XoPicDelete(copy);
    // Left 0.05 of 720: the result starts at column 36, alpha by source.
    host.ints[CROPC_MANUAL] = 1;
    // The edges are fractions of the frame: 0.95 * 720 = 684 is the right edge, and 0.1 * 576 =
    // 57.6 puts the bottom edge inside row 57.
    host.floats[CROPC_LEFT] = 0.05, host.floats[CROPC_RIGHT] = 0.95;
    host.floats[CROPC_BOTTOM] = 0.1, host.floats[CROPC_TOP] = 0.9;
    host.ints[CROPC_ALPHA] = 1;
    t_XoPic* r = CropCompRenderVideo(host());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 36);
    EXPECT_EQ(r->width, 684 - 36);
    EXPECT_EQ(r->y, 57); // 57.6: the cut row keeps 0.4 of its alpha
    EXPECT_NEAR(r->pix32[0].a, 255 * 0.4, 1.0);
    EXPECT_EQ(r->pix32[size_t(r->width) * 10 + 10].a, 255);
    // Pixel (10, 10) of the result lies at frame position (36 + 10, 57 + 10) = (46, 67), so equal
    // red values show that cropping did not shift the content.
    EXPECT_EQ(r->pix32[size_t(r->width) * 10 + 10].r, in[size_t(67) * W + 46].r);
    XoPicDelete(r);
    XoPicDelete(pic);
}
