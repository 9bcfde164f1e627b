// Picture import and output rules on small pictures.
#include "run_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A destination picture filled with a marker byte so untouched bytes show.
struct Pic {
    // Chroma has half the rows for 4:2:0 and the same number as luma otherwise. Its width is w /
    // 2, so these pictures need an even width.
    int w, h, chromaRows;
    std::vector<uint8_t> y, u, v;
    Pic(int width, int height, bool is420, uint8_t fill = 0xEE)
        : w(width),
          h(height),
          chromaRows(is420 ? height / 2 : height),
          y(size_t(width) * height, fill),
          u(size_t(width / 2) * chromaRows, fill),
          v(u.size(), fill)
    {
    }
    planarPicture planes() { return {y.data(), u.data(), v.data()}; }
    uint8_t Y(int x, int r) const { return y[size_t(r) * w + x]; }
    uint8_t U(int x, int r) const { return u[size_t(r) * (w / 2) + x]; }
    uint8_t V(int x, int r) const { return v[size_t(r) * (w / 2) + x]; }
};

// Converts into p with the luma stride equal to its width. Returns 0 when the picture was
// converted and 1 when the format or mode was refused. In these tests mode 3 goes with a 4:2:0
// picture and mode 2 with a 4:2:2 one, so the mode must match how p was built.
int convert(Pic& p, const std::vector<uint8_t>& src, int stride, int sw, int sh, const char* fourcc, int mode,
            int progressive, int fieldDrop = 0, int crop = 0)
{
    planarPicture pp = p.planes();
    return convertFrameToPlanar(&pp, p.w, p.w, p.h, src.data(), stride, sw, sh,
                                fourccOf(*reinterpret_cast<const char(*)[5]>(fourcc)), 0, mode, 0, crop, progressive,
                                fieldDrop);
}

TEST(PictureImport, PackedClampAndByteOrders)
{
    // "UYVY" 0, 0, 255, 255 -> U 16, Y 16, V 240, Y 235; "UyVy" keeps the bytes.
    std::vector<uint8_t> px = {0, 0, 255, 255};
    Pic a(2, 1, false), b(2, 1, false);
    ASSERT_EQ(convert(a, px, 4, 2, 1, "UYVY", 2, 1), 0);
    EXPECT_EQ(a.U(0, 0), 16);
    EXPECT_EQ(a.Y(0, 0), 16);
    EXPECT_EQ(a.V(0, 0), 240);
    EXPECT_EQ(a.Y(1, 0), 235);
    ASSERT_EQ(convert(b, px, 4, 2, 1, "UyVy", 2, 1), 0);
    EXPECT_EQ(b.U(0, 0), 0);
    EXPECT_EQ(b.Y(0, 0), 0);
    EXPECT_EQ(b.V(0, 0), 255);
    EXPECT_EQ(b.Y(1, 0), 255);
    // "YUY2" and "YUYV" give the same picture.
    std::vector<uint8_t> frame(4 * 8 * 8);
    // The product wraps modulo 256, which gives neighbouring bytes different values, so swapped or
    // shifted bytes would show.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + 11);
    Pic c(8, 8, true), d(8, 8, true);
    convert(c, frame, 16, 8, 8, "YUY2", 3, 0);
    convert(d, frame, 16, 8, 8, "YUYV", 3, 0);
    EXPECT_EQ(c.y, d.y);
    EXPECT_EQ(c.u, d.u);
}

TEST(PictureImport, PackedChromaAveragesTruncateAfterTheClamp)
{
    // Two rows, one pair each: chroma 250 and 10 clamp to 240 and 16 -> 128.
    std::vector<uint8_t> f = {100, 250, 100, 1, 100, 10, 100, 2};
    Pic p(2, 2, true);
    ASSERT_EQ(convert(p, f, 4, 2, 2, "YUY2", 3, 1), 0);
    // The order matters: (240 + 16) / 2 is 128, whereas averaging the raw 250 and 10 would give
    // 130.
    EXPECT_EQ(p.U(0, 0), 128);
    EXPECT_EQ(p.V(0, 0), 16);
    Pic q(2, 2, true);
    std::vector<uint8_t> g = {100, 1, 100, 255, 100, 2, 100, 255};
    ASSERT_EQ(convert(q, g, 4, 2, 2, "YuYv", 3, 1), 0);
    // (1 + 2) / 2 truncates to 1. Rounding up would give 2.
    EXPECT_EQ(q.U(0, 0), 1);
    EXPECT_EQ(q.V(0, 0), 255);
}

TEST(PictureImport, InterlacedChromaKeepsFields)
{
    // 420i: chroma row 0 from rows 0 and 2, row 1 from rows 1 and 3; H = 6 leaves rows 4, 5.
    std::vector<uint8_t> f(4 * 6);
    for (int r = 0; r < 6; ++r) {
        f[4 * r + 0] = 50;
        f[4 * r + 1] = uint8_t(20 * (r + 1));
        f[4 * r + 2] = 60;
        f[4 * r + 3] = 128;
    }
    Pic p(2, 6, true);
    ASSERT_EQ(convert(p, f, 4, 2, 6, "YuYv", 3, 0), 0);
    EXPECT_EQ(p.U(0, 0), (20 + 60) / 2);
    EXPECT_EQ(p.U(0, 1), (40 + 80) / 2);
    // Interlaced 4:2:0 input is taken in groups of four rows, two from each field. The two rows
    // left over at height 6 are not converted, in luma or in chroma, and keep the marker.
    EXPECT_EQ(p.U(0, 2), 0xEE);
    EXPECT_EQ(p.Y(0, 4), 0xEE);
}

TEST(PictureImport, PlanarLayouts)
{
    const int w = 8, h = 8;
    std::vector<uint8_t> yv12(w * h * 3 / 2), i420;
    for (int i = 0; i < w * h; ++i) yv12[i] = uint8_t(i);
    for (int i = 0; i < w * h / 4; ++i) {
        yv12[w * h + i] = uint8_t(200 + i % 7);        // V
        yv12[w * h * 5 / 4 + i] = uint8_t(90 + i % 5); // U
    }
    i420 = yv12;
    // Swaps the two quarter-size chroma planes, which is the whole difference between YV12 and
    // I420, so both conversions must agree.
    std::swap_ranges(i420.begin() + w * h, i420.begin() + w * h * 5 / 4, i420.begin() + w * h * 5 / 4);
    Pic a(w, h, true), b(w, h, true);
    convert(a, yv12, w, w, h, "YV12", 3, 1);
    convert(b, i420, w, w, h, "I420", 3, 1);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.u, b.u);
    EXPECT_EQ(a.v, b.v);
    EXPECT_EQ(a.U(0, 0), 90);
    EXPECT_EQ(a.V(0, 0), 200);

    // 4:2:2 from 4:2:0, progressive, h = 4: d0 = s0, d1 = (3s0+s1+2)>>2, d2 = (3s1+s0+2)>>2, d3 = s1.
    std::vector<uint8_t> f(2 * 4 + 2 * 1 * 2, 0);
    f[8] = 100, f[9] = 20; // U rows 0, 1 (one sample each)
    f[10] = 7, f[11] = 9;  // V
    Pic p(2, 4, false);
    ASSERT_EQ(convert(p, f, 2, 2, 4, "I420", 2, 1), 0);
    EXPECT_EQ(p.U(0, 0), 100);
    // 322 >> 2 = 80: the output row leans three to one towards the nearer source row. Row 2
    // mirrors it, with 162 >> 2 = 40.
    EXPECT_EQ(p.U(0, 1), (300 + 20 + 2) >> 2);
    EXPECT_EQ(p.U(0, 2), (60 + 100 + 2) >> 2);
    EXPECT_EQ(p.U(0, 3), 20);

    // Field-based, h = 8: d0 = s0, d1 = s1, d2 = d4 = avg(s0, s2), d3 = d5 = avg(s1, s3), d6 = s2, d7 = s3.
    std::vector<uint8_t> g(2 * 8 + 2 * 4, 0);
    const uint8_t s[4] = {10, 13, 40, 20};
    // The Cb plane starts after 2 * 8 luma bytes, with one sample a row.
    for (int k = 0; k < 4; ++k) g[16 + k] = s[k];
    Pic q(2, 8, false);
    ASSERT_EQ(convert(q, g, 2, 2, 8, "I420", 2, 0), 0);
    // Even rows belong to one field and odd rows to the other, so the fields do not mix. Halves
    // round up: (13 + 20 + 1) / 2 = 17.
    const int want[8] = {10, 13, 25, 17, 25, 17, 40, 20};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(q.U(0, r), want[r]) << "row " << r;
}

TEST(PictureImport, CropAndRefusals)
{
    // A frame 4 pixels wider is centred: 2 pixels skipped on the left.
    std::vector<uint8_t> f(4 * 2 * 12 / 2 * 2);
    for (int x = 0; x < 12; ++x) f[2 * x] = uint8_t(x * 10); // YuYv luma at even bytes
    Pic p(8, 1, false);
    planarPicture pp = p.planes();
    // The caller does the centring here: the source pointer is moved 4 bytes, two YuYv pixels,
    // while the stride stays that of the full 12-pixel row. Output pixels 0 to 7 are therefore
    // source pixels 2 to 9.
    ASSERT_EQ(convertFrameToPlanar(&pp, 8, 8, 1, f.data() + 4, 24, 12, 1, fourccOf("YuYv"), 0, 2, 0, 0, 1, 0), 0);
    EXPECT_EQ(p.Y(0, 0), 20);
    EXPECT_EQ(p.Y(7, 0), 90);
    Pic q(8, 8, true);
    std::vector<uint8_t> any(1024, 1);
    // Besides unknown codes in either case, a known RGB code is refused with mode 1. The luma
    // check after these calls shows that a refusal leaves the destination luma as it was.
    EXPECT_EQ(convert(q, any, 32, 8, 8, "ARGB", 3, 1), 1);
    EXPECT_EQ(convert(q, any, 32, 8, 8, "argb", 3, 1), 1);
    EXPECT_EQ(convert(q, any, 32, 8, 8, "BGR4", 1, 1), 1);
    EXPECT_EQ(q.y, std::vector<uint8_t>(64, 0xEE));
}

TEST(PictureImport, RgbFullRangeAndVideoLevel)
{
    // White and black in full range: luma 235 and 16, chroma 128.
    std::vector<uint8_t> px = {255, 255, 255, 0, 0, 0, 0, 0};
    Pic p(2, 1, false);
    // The fourth byte of a BGRA pixel plays no part in the result, as it is 0 here.
    ASSERT_EQ(convert(p, px, 8, 2, 1, "BGRA", 2, 1), 0);
    EXPECT_EQ(p.Y(0, 0), 235);
    EXPECT_EQ(p.Y(1, 0), 16);
    EXPECT_EQ(p.U(0, 0), 128);
    EXPECT_EQ(p.V(0, 0), 128);
    // Video-level pure blue saturates U at 255; levels are kept (white 255).
    std::vector<uint8_t> blue = {255, 0, 0, 255, 0, 0};
    Pic q(2, 1, false);
    ASSERT_EQ(convert(q, blue, 6, 2, 1, "R24C", 2, 1), 0);
    EXPECT_EQ(q.U(0, 0), 255);
    std::vector<uint8_t> white = {255, 255, 255, 255, 255, 255};
    Pic r(2, 1, false);
    ASSERT_EQ(convert(r, white, 6, 2, 1, "R24C", 2, 1), 0);
    EXPECT_EQ(r.Y(0, 0), 255);
    // "BGR4" and "BGRA" agree; "BGR3" is the same rule with three bytes a pixel.
    std::vector<uint8_t> f4(4 * 4 * 4), f3(3 * 4 * 4);
    // Both buffers get the same colours. In the four-byte one the last byte stays 0 and the
    // strides differ, 16 against 12.
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) f4[4 * i + c] = f3[3 * i + c] = uint8_t(i * 13 + c * 70);
    Pic a(4, 4, true), b(4, 4, true), c(4, 4, true);
    convert(a, f4, 16, 4, 4, "BGR4", 3, 0);
    convert(b, f4, 16, 4, 4, "BGRA", 3, 0);
    convert(c, f3, 12, 4, 4, "BGR3", 3, 0);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.u, c.u);
    EXPECT_EQ(a.v, c.v);
}

TEST(PictureImport, FieldDropFill)
{
    // 8 rows of YUY2 4:2:0: even rows converted, odd ones averaged, row 7 copies row 6.
    std::vector<uint8_t> f(4 * 8);
    for (int r = 0; r < 8; ++r) {
        f[4 * r] = f[4 * r + 2] = uint8_t(20 + 10 * r);
        f[4 * r + 1] = f[4 * r + 3] = uint8_t(100 + 8 * r);
    }
    Pic p(2, 8, true);
    ASSERT_EQ(convert(p, f, 4, 2, 8, "YuYv", 3, 0, 1), 0);
    // Source luma is 20 + 10 * r, so an averaged odd row equals its own source value. Row 7 tells
    // the difference: it is 80, copied from row 6, and not the source's 90.
    const int luma[8] = {20, 30, 40, 50, 60, 70, 80, 80};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(p.Y(0, r), luma[r]) << "row " << r;
    // Chroma rows 0 and 2 from source rows 0/2 and 4/6, row 1 their average, row 3 a copy of row 2.
    EXPECT_EQ(p.U(0, 0), (100 + 116) >> 1);
    // The chroma averages truncate when rows are converted, here to 140, but the fill between them
    // adds one before halving: (108 + 140 + 1) >> 1 = 124.
    EXPECT_EQ(p.U(0, 2), (132 + 148) >> 1);
    EXPECT_EQ(p.U(0, 1), (p.U(0, 0) + p.U(0, 2) + 1) >> 1);
    EXPECT_EQ(p.U(0, 3), p.U(0, 2));
}

TEST(PictureOutput, PlanarPlaneOrderAndChromaRows)
{
    Pic p(4, 8, false, 0);
    std::fill(p.u.begin(), p.u.end(), 100);
    std::fill(p.v.begin(), p.v.end(), 200);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 2; ++x) p.u[size_t(r) * 2 + x] = uint8_t(100 + r);
    planarPicture pp = p.planes();
    std::vector<uint8_t> a, b;
    // The descriptor's planes lie in the vector passed in, so that vector must stay alive and keep
    // its size while the planes are read.
    videoOutputDescriptor yv12 = runtest::planarDescriptor("YV12", 4, 8, a, 0xEE);
    videoOutputDescriptor i420 = runtest::planarDescriptor("I420", 4, 8, b, 0xEE);
    EXPECT_EQ(outputPicture(&yv12, &pp, 2, 1, 4, 0), 0u);
    EXPECT_EQ(outputPicture(&i420, &pp, 2, 0, 4, 0), 0u);
    EXPECT_EQ(yv12.plane1[0], 200); // V first
    // 4:2:2 interlaced to 4:2:0: rows 0, 1, 4, 5; progressive: rows 0, 2, 4, 6.
    const int inter[4] = {0, 1, 4, 5}, prog[4] = {0, 2, 4, 6};
    // Cb is the third plane in YV12 and the second in I420, so the same samples are looked up in
    // different planes.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(yv12.plane2[r * 2], 100 + inter[r]) << r;
        EXPECT_EQ(i420.plane1[r * 2], 100 + prog[r]) << r;
    }
}

TEST(PictureOutput, TopFieldOnly)
{
    Pic p(2, 8, true, 0);
    // The values 10 and 13 in rows 0 and 2 have an odd sum, which shows the rounding: (10 + 13 +
    // 1) / 2 = 12.
    for (int r = 0; r < 8; ++r)
        p.y[size_t(r) * 2] = p.y[size_t(r) * 2 + 1] = uint8_t(r == 0 ? 10 : r == 2 ? 13 : 30 * r);
    planarPicture pp = p.planes();
    std::vector<uint8_t> a;
    videoOutputDescriptor d = runtest::planarDescriptor("I420", 2, 8, a, 0xEE);
    ASSERT_EQ(outputPicture(&d, &pp, 1, 2, 2, 0), 0u);
    // Even rows are copied, odd ones averaged from the rows above and below, and row 7 repeats row
    // 6. The source's odd rows, such as 30 in row 1, do not appear.
    const int want[8] = {10, 12, 13, (13 + 120 + 1) / 2, 120, (120 + 180 + 1) / 2, 180, 180};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(a[size_t(r) * 2], want[r]) << "row " << r;
}

TEST(PictureOutput, PackedLayoutsAndRefusals)
{
    Pic p(2, 2, false, 0);
    // Samples at both extremes, so a limited layout shows 16, 235 and 240 while YuYv passes 0 and
    // 255 through.
    p.y = {0, 255, 0, 255};
    p.u = {0, 0};
    p.v = {255, 255};
    planarPicture pp = p.planes();
    std::vector<uint8_t> buf(8, 0xEE);
    videoOutputDescriptor d{};
    d.width = 2;
    d.height = 2;
    d.plane0 = buf.data();
    d.pitch0 = 4;
    const struct {
        const char* fourcc;
        uint8_t bytes[4];
    } cases[] = {{"YUY2", {16, 16, 235, 240}},
                 {"YUYV", {16, 16, 235, 240}},
                 {"YuYv", {0, 0, 255, 255}},
                 {"UYVY", {16, 16, 240, 235}}};
    for (auto& c : cases) {
        d.fourcc = fourccOf(*reinterpret_cast<const char(*)[5]>(c.fourcc));
        ASSERT_EQ(outputPicture(&d, &pp, 2, 0, 2, 0), 0u) << c.fourcc;
        // The four bytes are the first row's single pair, so this checks byte order and limits
        // together.
        EXPECT_EQ(0, std::memcmp(buf.data(), c.bytes, 4)) << c.fourcc;
    }
    std::fill(buf.begin(), buf.end(), 0xEE);
    for (const char* f : {"UyVy", "VUYA", "ARGB", "R24C"}) {
        d.fourcc = fourccOf(*reinterpret_cast<const char(*)[5]>(f));
        EXPECT_EQ(outputPicture(&d, &pp, 1, 0, 2, 0), d.fourcc) << f;
    }
    d.fourcc = fourccOf("YUY2");
    EXPECT_EQ(outputPicture(&d, &pp, 3, 0, 2, 0), fourccOf("YUY2"));
    // Holds for the refused codes and for the known code with chroma 3 alike: the buffer still has
    // its marker after both.
    EXPECT_EQ(buf, std::vector<uint8_t>(8, 0xEE));
}

} // namespace
