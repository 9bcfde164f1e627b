// Picture output: the RGB tables against both statements of their rule, the spot
// values of every layout in every group, the dispatcher's routes and refusals, the
// planar copies and the older block writers.
#include "output/outkernels.h"
#include "mmx_state.h"
#include "output/output.h"
#include "output/outtables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr OutGroup kGroups[] = {OutGroup::sse, OutGroup::k3dn, OutGroup::mmx};
// Control words for the dispatcher. The route test maps them to sse, 3dn, mmx and mmx, so a loop
// over them reaches each group.
constexpr uint32_t kWords[] = {0x2E0, 0xA0, 0x20, 0};

// The first character goes into the lowest byte, so "BGR3" becomes 0x33524742. The uint8_t casts
// stop a negative char from spreading its sign into the higher bytes.
uint32_t fcc(const char* s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// A picture of w x h luma with chroma rows as a 4:2:2 picture has them.
struct Pic {
    // The stride is the width rounded up to even, so an odd width still has a whole chroma sample
    // for its last pixel: width 33 gives stride 34 and 17 chroma samples a row. The members are
    // initialised in declaration order, and the plane sizes depend on stride and on u being built
    // before v.
    int w, h, stride;
    std::vector<uint8_t> y, u, v;
    Pic(int w_, int h_, int yv = 16, int uv = 128, int vv = 128)
        : w(w_),
          h(h_),
          stride((w_ + 1) & ~1),
          y(size_t(stride) * h_, uint8_t(yv)),
          u(size_t(stride / 2) * h_, uint8_t(uv)),
          v(u.size(), uint8_t(vv))
    {
    }
    // The result holds raw pointers into this object's vectors, so the Pic must outlive its use
    // and the vectors must not be resized meanwhile.
    planarPicture planes() { return {y.data(), u.data(), v.data()}; }
    uint8_t& Y(int r, int x) { return y[size_t(r) * stride + x]; }
    uint8_t& U(int r, int j) { return u[size_t(r) * (stride / 2) + j]; }
    uint8_t& V(int r, int j) { return v[size_t(r) * (stride / 2) + j]; }
};

// Runs one member of one group into rows of w * bpp bytes.
std::vector<uint8_t> run(OutLayout l, OutKind k, OutGroup g, Pic& p, int w, int h, int fieldSelect = 0)
{
    const int bpp = outputBytesPerPixel(l);
    // 0xEE marks bytes no kernel has written. The buffer has no padding, so row r starts at r * w
    // * bpp, and at least one row is allocated even for height 0.
    std::vector<uint8_t> out(size_t(w) * bpp * std::max(h, 1), 0xEE);
    const planarPicture pp = p.planes();
    outputKernelFor(l, k, g)(out.data(), w * bpp, p.stride, &pp, w, h, 0, fieldSelect);
    return out;
}

std::vector<uint8_t> rowOf(const std::vector<uint8_t>& out, int r, int bytes)
{
    return {out.begin() + ptrdiff_t(r) * bytes, out.begin() + ptrdiff_t(r + 1) * bytes};
}

// ---- Tables

int floorOf(double x) { return int(std::floor(x)); }
// Differs from floorOf for negative fractions: -0.07 truncates to 0 but floors to -1. The luma
// rule depends on that difference at and below 16.
int truncOf(double x) { return int(std::trunc(x)); }

TEST(PictureOutputTables, EveryEntryFollowsBothStatementsOfTheRule)
{
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // At these five luma values the blue entry is one above the red one, as at 235, where blue
        // is 16351 and red 16350.
        const bool up = i == 91 || i == 139 || i == 187 || i == 210 || i == 235;
        // Luma as one statement gives it: green = floor(74.52083 x + 30.93), red one more up to 16.
        const int x = i - 16, g1 = floorOf(74.52083 * x + 30.93), r1 = i <= 16 ? g1 + 1 : g1;
        // ... and as the other: red = 31 + trunc(74.5208 k - 0.07), green = 31 + floor(...).
        const int r2 = 31 + truncOf(74.5208 * x - 0.07), g2 = 31 + floorOf(74.5208 * x - 0.07);
        // The columns are blue, green, red and a zero. For i = 0 the first statement gives
        // floor(-1192.33 + 30.93) = -1162 for green, and red is one more, -1161. For i = 16 the
        // second gives green 31 + floor(-0.07) = 30 and red 31 + trunc(-0.07) = 31.
        EXPECT_EQ(rgb16YTable.e[i][1], g1);
        EXPECT_EQ(rgb16YTable.e[i][2], r1);
        EXPECT_EQ(rgb16YTable.e[i][0], r1 + (up ? 1 : 0));
        EXPECT_EQ(rgb16YTable.e[i][1], g2);
        EXPECT_EQ(rgb16YTable.e[i][2], r2);
        EXPECT_EQ(rgb16YTable.e[i][3], 0);
        const int c = i - 128;
        // Both spellings of a factor must land on the same integer for each index, so neither may
        // be replaced by a coarser one without this check. For c = -128, 129.1116 * c is
        // -16526.28, which truncates to -16526 and gives -16525 with the added one.
        EXPECT_EQ(rgb16UTable.e[i][0], 1 + truncOf(129.1116 * c));
        EXPECT_EQ(rgb16UTable.e[i][0], 1 + truncOf(129.1115 * c));
        EXPECT_EQ(rgb16UTable.e[i][1], floorOf(-25.07237 * c));
        EXPECT_EQ(rgb16UTable.e[i][1], floorOf(-25.0724 * c));
        EXPECT_EQ(rgb16UTable.e[i][2], 0);
        EXPECT_EQ(rgb16VTable.e[i][0], 0);
        EXPECT_EQ(rgb16VTable.e[i][1], floorOf(-52.02991 * c));
        EXPECT_EQ(rgb16VTable.e[i][1], floorOf(-52.0299 * c));
        EXPECT_EQ(rgb16VTable.e[i][2], 1 + truncOf(102.15166 * c));
        EXPECT_EQ(rgb16VTable.e[i][2], 1 + truncOf(102.1516 * c));
    }
    const struct {
        const rgb16Table& t;
        int index, b, g, r;
    } telling[] = {{rgb16YTable, 0, -1161, -1162, -1161},
                   {rgb16YTable, 16, 31, 30, 31},
                   {rgb16YTable, 128, 8377, 8377, 8377},
                   {rgb16YTable, 235, 16351, 16350, 16350},
                   {rgb16YTable, 255, 17841, 17841, 17841},
                   {rgb16UTable, 0, -16525, 3209, 0},
                   {rgb16UTable, 16, -14459, 2808, 0},
                   {rgb16UTable, 128, 1, 0, 0},
                   {rgb16UTable, 235, 13815, -2683, 0},
                   {rgb16UTable, 255, 16398, -3185, 0},
                   {rgb16VTable, 0, 0, 6659, -13074},
                   {rgb16VTable, 16, 0, 5827, -11439},
                   {rgb16VTable, 128, 0, 0, 1},
                   {rgb16VTable, 235, 0, -5568, 10931},
                   {rgb16VTable, 255, 0, -6608, 12974}};
    // These literals do not pass through floating point, so they still pin the tables if the
    // formulas above are edited together with them.
    for (const auto& t : telling) {
        EXPECT_EQ(t.t.e[t.index][0], t.b) << t.index;
        EXPECT_EQ(t.t.e[t.index][1], t.g) << t.index;
        EXPECT_EQ(t.t.e[t.index][2], t.r) << t.index;
    }
}

// ---- Spot values, every group

TEST(PictureOutputKernels, PackedYuvBytesAndLimits)
{
    // 24.102: luma 10, 100, 240, 50; Cb 5, 250; Cr 128, 20, one 4:2:2 row.
    Pic p(4, 1);
    const uint8_t y[4] = {10, 100, 240, 50};
    for (int x = 0; x < 4; ++x) p.Y(0, x) = y[x];
    // Pixels 0 and 1 share Cb 5 and Cr 128, pixels 2 and 3 share Cb 250 and Cr 20.
    p.U(0, 0) = 5, p.U(0, 1) = 250, p.V(0, 0) = 128, p.V(0, 1) = 20;
    const struct {
        OutLayout l;
        std::vector<uint8_t> bytes;
    } cases[] = {{OutLayout::UYVY, {16, 16, 128, 100, 240, 235, 20, 50}},
                 {OutLayout::YUY2, {16, 16, 100, 128, 235, 240, 50, 20}},
                 {OutLayout::YuYv, {10, 5, 100, 128, 240, 250, 50, 20}},
                 {OutLayout::VUYA,
                  {0x80, 0x05, 0x0A, 0xFF, 0x80, 0x05, 0x64, 0xFF, 0x14, 0xFA, 0xF0, 0xFF, 0x14, 0xFA, 0x32, 0xFF}}};
    // UYVY and YUY2 limit luma to 16..235 and chroma to 16..240, so luma 10 becomes 16, luma 240
    // becomes 235 and Cb 250 becomes 240. YuYv has YUY2's byte order with the samples unchanged.
    // VUYA also leaves them unchanged, repeats the pair's chroma for both pixels and ends each
    // with 255.
    for (const auto& c : cases)
        for (OutGroup g : kGroups) EXPECT_EQ(run(c.l, OutKind::k422, g, p, 4, 1), c.bytes) << int(c.l) << " " << int(g);
    // Width 33: pixel 32 takes chroma sample 16 and the row holds 66 bytes, the last Cb and Y.
    Pic q(33, 1, 50, 60, 70);
    q.U(0, 16) = 90;
    q.Y(0, 32) = 77;
    for (OutGroup g : kGroups) {
        // The buffer is exactly 66 bytes long, so a kernel that wrote a whole pair for the odd
        // last pixel would need 68 and run past the end.
        const auto out = run(OutLayout::UYVY, OutKind::k422, g, q, 33, 1);
        EXPECT_EQ(out[64], 90);
        EXPECT_EQ(out[65], 77);
    }
}

TEST(PictureOutputKernels, LineDoubledAndHalfSizeAverageBeforeTheLimit)
{
    // Field mode 2, height 8: luma rows 0, 2, 4, 6 = 250, 200, 10, 30; Cb rows 0, 2 = 250, 246; Cr 4, 10.
    Pic p(2, 8);
    const int luma[4] = {250, 200, 10, 30};
    for (int i = 0; i < 4; ++i) p.Y(2 * i, 0) = p.Y(2 * i, 1) = uint8_t(luma[i]);
    for (int r = 1; r < 8; r += 2) p.Y(r, 0) = p.Y(r, 1) = 99; // never read
    p.U(0, 0) = 250, p.U(2, 0) = 246, p.V(0, 0) = 4, p.V(2, 0) = 10;
    // Even output rows copy the luma rows 0, 2, 4, 6. Odd ones are the rounded mean of their
    // neighbours, such as (250 + 200 + 1) / 2 = 225, and the last row repeats row 6, having none
    // below. Each chroma row covers two output rows: Cb row 0, then (250 + 246) / 2 = 248, then
    // row 2, which is repeated to the end.
    const int wantY[8] = {250, 225, 200, 105, 10, 20, 30, 30}, wantU[8] = {250, 250, 248, 248, 246, 246, 246, 246},
              wantV[8] = {4, 4, 7, 7, 10, 10, 10, 10};
    // The two kinds must give the same rows here.
    for (OutKind k : {OutKind::k420m2, OutKind::k420m2b})
        for (OutGroup g : kGroups) {
            const auto yv = run(OutLayout::YuYv, k, g, p, 2, 8), y2 = run(OutLayout::YUY2, k, g, p, 2, 8);
            for (int r = 0; r < 8; ++r) {
                SCOPED_TRACE(r);
                EXPECT_EQ(yv[4 * r], wantY[r]);
                EXPECT_EQ(yv[4 * r + 1], wantU[r]);
                EXPECT_EQ(yv[4 * r + 3], wantV[r]);
                // Row 1 shows the order of steps: averaging first gives 225, which needs no limit,
                // whereas limiting 250 to 235 first would give 218.
                EXPECT_EQ(y2[4 * r], std::clamp(wantY[r], 16, 235));
                // The Cb values 246 to 250 are above 240 and the Cr values 4 to 10 below 16, so
                // chroma in each row ends on a limit.
                EXPECT_EQ(y2[4 * r + 1], 240);
                EXPECT_EQ(y2[4 * r + 3], 16);
            }
        }
    // Half size: luma pair (250, 200) -> 225, Cb (250, 246) -> 248, Cr (4, 10) -> 7; (10, 11) and (10, 12) -> 11.
    Pic h(16, 2);
    for (int x = 0; x < 16; ++x) h.Y(0, x) = x % 2 ? 200 : 250;
    for (int j = 0; j < 8; ++j) h.U(0, j) = j % 2 ? 246 : 250, h.V(0, j) = j % 2 ? 10 : 4;
    // These pairs replace the alternating luma of output pixels 1 and 2, to show that halves round
    // up: (10 + 11 + 1) / 2 = 11.
    h.Y(0, 2) = 10, h.Y(0, 3) = 11, h.Y(0, 4) = 10, h.Y(0, 5) = 12;
    for (OutGroup g : kGroups) {
        // Width and height are those of the output: 8 pixels are made from 16 source luma samples.
        const auto u = run(OutLayout::UYVY, OutKind::k422h, g, h, 8, 1);
        // Limited after averaging: Cb 248 becomes 240, luma 225 stays, Cr 7 and luma 11 both
        // become 16. YuYv below shows the same averages without the limit.
        EXPECT_EQ(std::vector<uint8_t>(u.begin(), u.begin() + 4), (std::vector<uint8_t>{240, 225, 16, 16}));
        const auto yv = run(OutLayout::YuYv, OutKind::k422h, g, h, 8, 1);
        EXPECT_EQ(std::vector<uint8_t>(yv.begin(), yv.begin() + 6), (std::vector<uint8_t>{225, 248, 11, 7, 11, 248}));
    }
}

TEST(PictureOutputKernels, SixteenBitWordsAndDitherPatterns)
{
    // Grey 125: 0x3DEF plain, 0x4210 biased; the pattern follows the member.
    Pic p(8, 8, 125);
    // Pattern a is the plain word then the biased one, low byte first: 0x3DEF is EF 3D and 0x4210
    // is 10 42. Pattern b swaps the two.
    const std::vector<uint8_t> a = {0xEF, 0x3D, 0x10, 0x42}, b = {0x10, 0x42, 0xEF, 0x3D};
    for (OutGroup g : kGroups) {
        const auto prog = run(OutLayout::R555, OutKind::k420p, g, p, 8, 8);
        const auto inter = run(OutLayout::R555, OutKind::k420i, g, p, 8, 8);
        const auto one = run(OutLayout::R555, OutKind::k422, g, p, 8, 8);
        for (int r = 0; r < 8; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(rowOf(prog, r, 16).front(), (r % 2 ? b : a).front());
            EXPECT_EQ(std::vector<uint8_t>(prog.begin() + 16 * r, prog.begin() + 16 * r + 4), r % 2 ? b : a);
            // The interlaced member changes pattern after two rows, so each field alternates on
            // its own: the top field's rows 0, 2, 4, 6 take a, b, a, b. The progressive member
            // changes on each row and the 4:2:2 one keeps a throughout.
            EXPECT_EQ(std::vector<uint8_t>(inter.begin() + 16 * r, inter.begin() + 16 * r + 4), (r / 2) % 2 ? b : a);
            EXPECT_EQ(std::vector<uint8_t>(one.begin() + 16 * r, one.begin() + 16 * r + 4), a);
        }
    }
    // Luma 29 in R565: 61 08 then 82 10.
    Pic q(4, 2, 29);
    // In channels, 0x0861 is blue 1, green 3, red 1 and 0x1082 is 2, 4, 2, so here the bias lifts
    // each channel by one step.
    for (OutGroup g : kGroups) {
        const auto out = run(OutLayout::R565, OutKind::k420p, g, q, 4, 2);
        EXPECT_EQ(rowOf(out, 0, 8), (std::vector<uint8_t>{0x61, 0x08, 0x82, 0x10, 0x61, 0x08, 0x82, 0x10}));
        EXPECT_EQ(rowOf(out, 1, 8), (std::vector<uint8_t>{0x82, 0x10, 0x61, 0x08, 0x82, 0x10, 0x61, 0x08}));
    }
    // Colour points, plain / biased, in both layouts.
    const struct {
        int y, cb, cr;
        bool is565;
        uint16_t plain, biased;
    } points[] = {{16, 128, 128, false, 0x0000, 0x0000},  {16, 128, 128, true, 0x0000, 0x0000},
                  {235, 128, 128, false, 0x7FFF, 0x7FFF}, {235, 128, 128, true, 0xFFFF, 0xFFFF},
                  {255, 255, 128, false, 0x7F9F, 0x7F9F}, {255, 255, 128, true, 0xFF3F, 0xFF3F},
                  {81, 90, 240, false, 0x7C00, 0x7C00},   {81, 90, 240, true, 0xF800, 0xF800},
                  {145, 54, 34, false, 0x03E0, 0x03E0},   {145, 54, 34, true, 0x07E0, 0x07E0},
                  {41, 240, 110, false, 0x001F, 0x001F},  {41, 240, 110, true, 0x001F, 0x001F},
                  {100, 150, 160, false, 0x48F1, 0x4912}, {128, 128, 128, true, 0x8410, 0x8410},
                  {29, 128, 128, true, 0x0861, 0x1082},   {210, 16, 146, true, 0xFFE0, 0xFFE0},
                  {180, 60, 160, true, 0xF606, 0xF607},   {131, 128, 128, true, 0x8430, 0x8C31},
                  {131, 128, 128, false, 0x4210, 0x4631}, {125, 128, 128, false, 0x3DEF, 0x4210},
                  {124, 128, 128, true, 0x7BEF, 0x83F0},  {124, 128, 128, false, 0x3DEF, 0x4210}};
    // One row of the 4:2:2 member starts with a plain pixel followed by a biased one, so a
    // two-pixel flat picture yields both words. Luma 131 in R565 goes from 0x8430 to 0x8C31: blue
    // and red rise from 16 to 17 while green stays 33. Black and white give the same word twice,
    // so the bias must not carry out of a channel at either end.
    for (const auto& pt : points) {
        Pic c(2, 1, pt.y, pt.cb, pt.cr);
        for (OutGroup g : kGroups) {
            const auto out = run(pt.is565 ? OutLayout::R565 : OutLayout::R555, OutKind::k422, g, c, 2, 1);
            EXPECT_EQ(out[0] | out[1] << 8, pt.plain) << pt.y << " " << pt.is565;
            EXPECT_EQ(out[2] | out[3] << 8, pt.biased) << pt.y << " " << pt.is565;
        }
    }
}

TEST(PictureOutputKernels, RgbBytesOfBothRanges)
{
    // Full range (BGR3, BGR4) and levels kept (R32C), as (blue, green, red).
    const struct {
        bool studio;
        int y, cb, cr;
        uint8_t bgr[3];
    } points[] = {{false, 16, 128, 128, {0, 0, 0}},
                  {false, 235, 128, 128, {255, 255, 255}},
                  {false, 128, 128, 128, {130, 130, 130}},
                  {false, 126, 128, 128, {128, 128, 128}},
                  {false, 81, 90, 240, {0, 0, 254}},
                  {false, 145, 54, 34, {1, 255, 0}},
                  {false, 41, 240, 110, {255, 0, 0}},
                  {false, 210, 16, 146, {0, 255, 255}},
                  {false, 255, 255, 128, {255, 229, 255}},
                  {false, 0, 0, 0, {0, 136, 0}},
                  {false, 255, 0, 255, {20, 225, 255}},
                  {true, 16, 128, 128, {16, 16, 16}},
                  {true, 235, 128, 128, {235, 235, 235}},
                  {true, 0, 128, 128, {0, 0, 0}},
                  {true, 81, 90, 240, {15, 16, 235}},
                  {true, 145, 54, 34, {17, 236, 16}},
                  {true, 41, 240, 110, {235, 16, 16}},
                  {true, 210, 16, 146, {16, 235, 235}},
                  {true, 100, 128, 127, {100, 101, 99}},
                  {true, 100, 127, 128, {98, 100, 100}},
                  {true, 0, 0, 0, {0, 132, 0}},
                  {true, 255, 255, 255, {255, 124, 255}},
                  {true, 255, 255, 128, {255, 212, 255}},
                  {true, 0, 0, 255, {0, 0, 174}},
                  {true, 255, 255, 0, {255, 255, 80}}};
    for (const auto& pt : points) {
        // A flat picture makes the averaging kinds agree with the plain ones, so one expected
        // colour serves for each kind.
        Pic c(2, 4, pt.y, pt.cb, pt.cr);
        for (OutGroup g : kGroups)
            for (OutKind k : {OutKind::k422, OutKind::k420p, OutKind::k420i, OutKind::k420m2, OutKind::k422h}) {
                SCOPED_TRACE(pt.y);
                // The half-size kind makes one output pixel from two source pixels. The others get
                // height 4 because the 420i and 420m2 kinds work in groups of four rows and would
                // write nothing for less.
                const int w = k == OutKind::k422h ? 1 : 2, h = k == OutKind::k422h ? 2 : 4;
                const auto four = run(pt.studio ? OutLayout::R32C : OutLayout::BGR4, k, g, c, w, h);
                // Only the first pixel is compared, since the picture is flat and these layouts
                // have no dither.
                for (int i = 0; i < 3; ++i) EXPECT_EQ(four[i], pt.bgr[i]);
                EXPECT_EQ(four[3], 255);
                // BGR3 follows the full-range rule, so its values are compared with BGR4's points
                // and not with the R32C ones, which keep 16 and 235 as they are.
                if (!pt.studio) {
                    const auto three = run(OutLayout::BGR3, k, g, c, w, h);
                    for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i], pt.bgr[i]);
                }
            }
    }
    // One pair shares its chroma: luma 100 and 101 with Cb 60, Cr 200.
    Pic c(2, 1, 100, 60, 200);
    c.Y(0, 1) = 101;
    for (OutGroup g : kGroups) {
        // One luma step raises green and red by one, 66 to 67 and 213 to 214. Blue is already held
        // at 0 for both pixels.
        EXPECT_EQ(run(OutLayout::BGR4, OutKind::k422, g, c, 2, 1),
                  (std::vector<uint8_t>{0, 66, 213, 255, 0, 67, 214, 255}));
        EXPECT_EQ(run(OutLayout::R32C, OutKind::k422, g, c, 2, 1),
                  (std::vector<uint8_t>{0, 73, 199, 255, 0, 74, 200, 255}));
        // The words are 0xD200 and 0xDA20. The second pixel has the higher luma and is also the
        // biased one of the pair, so green goes from 16 to 17 and red from 26 to 27.
        EXPECT_EQ(run(OutLayout::R565, OutKind::k422, g, c, 2, 1), (std::vector<uint8_t>{0x00, 0xD2, 0x20, 0xDA}));
    }
}

TEST(PictureOutputKernels, RowsWrittenAndFieldSelection)
{
    // Height 7: 422 rows 0-6, 420p rows 0-5, 420i and 420m2 rows 0-3; nothing at height 3 for the rows of four.
    for (OutGroup g : kGroups) {
        Pic p(16, 16, 100);
        // A kind writes whole groups of rows and leaves the remainder alone: 420p works in twos,
        // so 7 gives 6 and 1 gives 0, and the 420i and 420m2 kinds work in fours, so 7 gives 4, 10
        // gives 8 and 3 gives 0.
        const struct {
            OutKind k;
            int h, rows;
        } cases[] = {{OutKind::k422, 7, 7},  {OutKind::k420p, 7, 6},  {OutKind::k420i, 7, 4}, {OutKind::k420m2, 7, 4},
                     {OutKind::k420i, 3, 0}, {OutKind::k420m2, 3, 0}, {OutKind::k420p, 1, 0}, {OutKind::k420i, 10, 8}};
        for (const auto& c : cases) {
            const auto out = run(OutLayout::VUYA, c.k, g, p, 4, c.h);
            // Byte 2 of a VUYA pixel is its luma, and a row of four pixels takes 16 bytes. A row
            // that was not written still shows 0xEE there.
            for (int r = 0; r < c.h; ++r)
                EXPECT_EQ(out[size_t(16) * r + 2], r < c.rows ? 100 : 0xEE) << c.h << " " << r;
        }
        // 420ih: rows 0-3 from source luma rows (0, 1, 4, 5), (0, 0, 4, 4), (1, 1, 5, 5), (1, 0, 5, 4).
        Pic s(16, 8);
        // Luma is ten times the row number, so an output byte names its source row. Columns are
        // equal, so halving the width does not change it.
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 16; ++x) s.Y(r, x) = uint8_t(10 * r);
        const int want[4][4] = {{0, 1, 4, 5}, {0, 0, 4, 4}, {1, 1, 5, 5}, {1, 0, 5, 4}};
        // The selector takes the values 0x00, 0x10, 0x20 and 0x30. With 0x10 both output rows of a
        // pair come from the even source row, with 0x20 both from the odd one, and 0x30 swaps the
        // two: output rows 0 and 1 come from source rows 1 and 0.
        for (int f = 0; f < 4; ++f) {
            const auto out = run(OutLayout::VUYA, OutKind::k420ih, g, s, 8, 4, f * 0x10);
            for (int r = 0; r < 4; ++r) EXPECT_EQ(out[size_t(32) * r + 2], 10 * want[f][r]) << f << " " << r;
        }
    }
}

// ---- Dispatcher

std::string lastRoute;
// Copies the name into a global that outlives the call, so a test must clear it before each
// picture to tell a new report from an old one.
void spy(const char* r) { lastRoute = r; }

TEST(PictureOutputDispatch, RoutesByFourccChromaFieldModeAndWord)
{
    setOutputRouteSpy(spy);
    const struct {
        const char* fourcc;
        const char* stem;
    } layouts[] = {{"UYVY", "UYVY"}, {"YuYv", "YuYv"}, {"YUY2", "YUY2"}, {"YUYV", "YUY2"}, {"R555", "R555"},
                   {"R565", "R565"}, {"BGR3", "BGR3"}, {"BGR4", "BGR4"}, {"BGRA", "BGR4"}, {"R32C", "R32C"}};
    // Among these words, those with 0x200 set go to sse, with or without 0x80. 0xA0 has 0x80 but
    // not 0x200 and goes to 3dn, and the two with neither bit go to mmx.
    const struct {
        uint32_t word;
        const char* group;
    } words[] = {{0x2E0, "sse"}, {0x260, "sse"}, {0x2260, "sse"}, {0xA0, "3dn"}, {0x20, "mmx"}, {0, "mmx"}};
    // The field mode matters for 4:2:0 (chroma 1) only: 1 picks 420i and 2 picks 420m2, while 0
    // and values outside that range, here 3 and -1, take 420p. A 4:2:2 picture goes to the 422
    // member whatever the mode.
    const struct {
        int chroma, field;
        const char* kind;
    } kinds[] = {{2, 0, "422"},   {2, 1, "422"},  {2, 2, "422"},  {1, 1, "420i"},
                 {1, 2, "420m2"}, {1, 0, "420p"}, {1, 3, "420p"}, {1, -1, "420p"}};
    Pic p(16, 8);
    const planarPicture pp = p.planes();
    // Sized for the widest layouts, four bytes a pixel. The narrower ones use the same 64-byte
    // pitch and leave the rest of each row.
    std::vector<uint8_t> buf(16 * 4 * 8);
    for (const auto& l : layouts)
        for (const auto& w : words)
            for (const auto& k : kinds) {
                videoOutputDescriptor d{};
                d.width = 16, d.height = 8, d.fourcc = fcc(l.fourcc), d.plane0 = buf.data(), d.pitch0 = 64;
                // Without this a call that reports no route could pass on the name left by the
                // previous one.
                lastRoute.clear();
                EXPECT_EQ(outputPicture(&d, &pp, k.chroma, k.field, p.stride, w.word), 0u);
                // The name is built from the layout's stem and not its fourcc, as two pairs of
                // codes share a member: "YUYV" with chroma 1, field mode 2 and word 0xA0 must
                // report outYUY2_420m2_3dn.
                EXPECT_EQ(lastRoute, std::string("out") + l.stem + "_" + k.kind + "_" + w.group)
                    << l.fourcc << " " << k.chroma << "/" << k.field << " " << w.word;
            }
    // The hook is global to the process, so it is removed before other tests run.
    setOutputRouteSpy(nullptr);
}

TEST(PictureOutputDispatch, RefusalsAndTheFaultsMended)
{
    Pic p(2000, 8, 100);
    const planarPicture pp = p.planes();
    std::vector<uint8_t> buf(2000 * 4 * 8, 0xEE);
    videoOutputDescriptor d{};
    d.width = 16, d.height = 8, d.plane0 = buf.data(), d.pitch0 = 64;
    // A refusal returns the fourcc that was asked for, and success returns 0. VUYA has kernels but
    // the dispatcher does not offer it, and UyVy differs from the accepted UYVY only in case.
    for (const char* f : {"UyVy", "VUYA", "ARGB", "R24C"}) {
        d.fourcc = fcc(f);
        EXPECT_EQ(outputPicture(&d, &pp, 1, 0, p.stride, 0x2E0), d.fourcc) << f;
    }
    d.fourcc = fcc("BGR3");
    // Chroma 3 is refused for a packed layout even though the fourcc is a known one.
    EXPECT_EQ(outputPicture(&d, &pp, 3, 0, p.stride, 0x2E0), 0x33524742u);
    EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0xEE));
    // Wider than the kernels' rows: refused, nothing written.
    for (uint32_t w : kWords) {
        // 1921 is the first width refused and 1920 the last accepted. The pitch has room for 1921
        // pixels in both calls, and 8 such rows fit into the buffer, so width is what decides.
        d.width = 1921, d.pitch0 = 1921 * 4;
        d.fourcc = fcc("BGR4");
        EXPECT_EQ(outputPicture(&d, &pp, 1, 0, p.stride, w), fcc("BGR4"));
        EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0xEE));
        d.width = 1920;
        EXPECT_EQ(outputPicture(&d, &pp, 1, 0, p.stride, w), 0u);
        // Byte 2 of the last pixel is red: (100 - 16) * 255 / 219 = 97.8, which rounds to 98.
        // Testing column 1919 proves the row was converted to its end.
        EXPECT_EQ(buf[4 * 1919 + 2], 98); // grey 100 at full range
        // The marker is restored so that the next word's refusal is tested on an untouched buffer.
        std::fill(buf.begin(), buf.end(), 0xEE);
    }
    // A descriptor larger than the picture: only the picture's rows and columns.
    Pic small(4, 2, 100);
    const planarPicture sp = small.planes();
    d.width = 8, d.height = 6, d.pitch0 = 16, d.fourcc = fcc("YuYv");
    // The last two arguments give the picture's own size, 4 x 2, which limits the output below the
    // descriptor's 8 x 6.
    EXPECT_EQ(outputPicture(&d, &sp, 2, 0, small.stride, 0x20, 4, 2), 0u);
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[size_t(16) * r + i], r < 2 && i < 8 ? (i % 2 ? 128 : 100) : 0xEE);
}

TEST(PictureOutputDispatch, PlanarCopiesAreTheSameInEveryGroup)
{
    // Height 8 interlaced 4:2:2 picture into I420 and YV12: chroma rows 0, 1, 4, 5; progressive 0, 2, 4, 6.
    Pic p(4, 8);
    // Cb holds its row number plus 100, so the output tells which chroma rows were kept, and the
    // constant Cr of 200 tells the planes apart.
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 2; ++j) p.U(r, j) = uint8_t(100 + r), p.V(r, j) = 200;
    const planarPicture pp = p.planes();
    for (uint32_t w : kWords) {
        std::vector<uint8_t> y(32, 0xEE), a(8, 0xEE), b(8, 0xEE);
        videoOutputDescriptor d{4, 8, fcc("YV12"), 0, y.data(), a.data(), b.data(), 0, 4, 2, 2};
        // The state is made dirty first, so finding it empty afterwards shows that the call clears
        // it on each route, and not that it happened to be clean.
        mmxstate::dirty();
        EXPECT_EQ(outputPicture(&d, &pp, 2, 1, 4, w), 0u);
        EXPECT_TRUE(mmxstate::empty());
        const int inter[4] = {0, 1, 4, 5};
        // With a chroma pitch of 2, entry 2 * r is the start of row r. Interlaced input keeps rows
        // in pairs, so both fields stay present in the halved chroma.
        for (int r = 0; r < 4; ++r) EXPECT_EQ(b[size_t(2 * r)], 100 + inter[r]);
        EXPECT_EQ(a[0], 200); // YV12 puts Cr first
        d.fourcc = fcc("I420");
        EXPECT_EQ(outputPicture(&d, &pp, 2, 0, 4, w), 0u);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(a[size_t(2 * r)], 100 + 2 * r);
        EXPECT_EQ(b[0], 200);
        // 4:4:4: the luma only.
        std::fill(a.begin(), a.end(), 0xEE);
        // Unlike the packed layouts, the planar copy accepts chroma 3 and returns 0, leaving both
        // chroma planes as they were.
        EXPECT_EQ(outputPicture(&d, &pp, 3, 0, 4, w), 0u);
        EXPECT_EQ(a, std::vector<uint8_t>(8, 0xEE));
    }
}

TEST(PictureOutputDispatch, TopFieldCopyReadsNoRowPastTheHeight)
{
    // Pictures of exactly H rows: a read of row H or an odd row would show (and trip the sanitizer).
    for (int H : {1, 2, 3, 4, 5, 6, 8})
        for (uint32_t w : kWords) {
            SCOPED_TRACE(H);
            const int W = 4;
            // The planes have no spare bytes, and the chroma rows round up so that an odd height
            // keeps its last one: H = 5 gives 3 rows.
            std::vector<uint8_t> Y(size_t(W) * H), U(size_t(W / 2) * ((H + 1) / 2)), V(U.size(), 128);
            // Odd rows hold 255, a value the even rows, at most 60 here, cannot reach.
            for (int r = 0; r < H; ++r)
                for (int x = 0; x < W; ++x) Y[size_t(r) * W + x] = uint8_t(r % 2 ? 255 : 10 * r);
            for (size_t i = 0; i < U.size(); ++i) U[i] = uint8_t(i / 2 % 2 ? 255 : 20 * (i / 2));
            const planarPicture pp{Y.data(), U.data(), V.data()};
            // The extra byte keeps the chroma buffers non-empty at H = 1, where H / 2 is 0.
            std::vector<uint8_t> y(size_t(W) * H, 0xEE), a(size_t(W / 2) * (H / 2) + 1, 0xEE), b(a.size(), 0xEE);
            videoOutputDescriptor d{W, H, fcc("I420"), 0, y.data(), a.data(), b.data(), 0, W, W / 2, W / 2};
            EXPECT_EQ(outputPicture(&d, &pp, 1, 2, W, w), 0u);
            for (int r = 0; r < H; ++r) EXPECT_NE(y[size_t(r) * W], 255) << "row " << r;
            if (H == 8) {
                // Odd output rows are the mean of the even rows around them, (0 + 20 + 1) / 2 =
                // 10, and row 7 repeats row 6 because row 8 does not exist.
                const int want[8] = {0, 10, 20, 30, 40, 50, 60, 60};
                for (int r = 0; r < 8; ++r) EXPECT_EQ(y[size_t(r) * W], want[r]) << r;
            }
        }
}

// ---- Older block writers

using OldKernel = void (*)(uint8_t* const*, const int32_t*, int, int, const uint8_t*);

TEST(PictureOutputOld, BlocksMatchThePictureMembers)
{
    // One writer per layout and chroma form. The order within k must match the kinds array below,
    // as both are indexed by a.
    const struct {
        OutLayout l;
        OldKernel k[3]; // 420p, 420i, 422
    } olds[] = {{OutLayout::R32C, {outR32C_420p_old, outR32C_420i_old, outR32C_422_old}},
                {OutLayout::BGR4, {outBGR4_420p_old, outBGR4_420i_old, outBGR4_422_old}},
                {OutLayout::BGR3, {outBGR3_420p_old, outBGR3_420i_old, outBGR3_422_old}},
                {OutLayout::R565, {outR565_420p_old, outR565_420i_old, outR565_422_old}},
                {OutLayout::R555, {outR555_420p_old, outR555_420i_old, outR555_422_old}},
                {OutLayout::VUYA, {outVUYA_420p_old, outVUYA_420i_old, outVUYA_422_old}},
                {OutLayout::YUY2, {outYUY2_420p_old, outYUY2_420i_old, outYUY2_422_old}},
                {OutLayout::YuYv, {outYuYv_420p_old, outYuYv_420i_old, outYuYv_422_old}},
                {OutLayout::UYVY, {outUYVY_420p_old, outUYVY_420i_old, outUYVY_422_old}}};
    const OutKind kinds[3] = {OutKind::k420p, OutKind::k420i, OutKind::k422};
    mmxstate::dirty();
    ASSERT_FALSE(mmxstate::empty()); // the probe sees a state left in use
    // A fixed seed gives the same samples on each run, so a mismatch can be repeated.
    uint32_t seed = 7;
    for (const auto& o : olds)
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(int(o.l) * 3 + a);
            const bool is422 = a == 2;
            // Room for the 4:2:2 block: 256 luma and two times 128 chroma bytes. The 4:2:0 writers
            // use the first 384.
            uint8_t block[512];
            // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
            // periods.
            for (auto& b : block) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            // The same samples as a 16x16 picture.
            Pic p(16, 16);
            for (int r = 0; r < 16; ++r)
                for (int x = 0; x < 16; ++x) p.Y(r, x) = block[16 * r + x];
            const int crows = is422 ? 16 : 8;
            // Chroma rows are 8 samples wide and Cr follows straight after Cb, so it starts at 256
            // + 64 = 320 for 4:2:0 and at 256 + 128 = 384 for 4:2:2.
            for (int r = 0; r < crows; ++r)
                for (int j = 0; j < 8; ++j)
                    p.U(r, j) = block[256 + 8 * r + j], p.V(r, j) = block[256 + 8 * crows + 8 * r + j];
            const int bpp = outputBytesPerPixel(o.l);
            const auto want = run(o.l, kinds[a], OutGroup::mmx, p, 16, 16);
            // At x 16, y 16 of a 32x48 buffer, upwards (negative stride) from its last row.
            const int32_t stride = -32 * bpp;
            std::vector<uint8_t> buf(size_t(32) * bpp * 48, 0xEE);
            // Base points at the last row in memory and the stride is negative, so picture row 16
            // + r lies at memory row 31 - r: the block covers memory rows 31 down to 16, with
            // space on all sides except the right.
            uint8_t* base = buf.data() + size_t(47) * 32 * bpp;
            mmxstate::dirty();
            o.k[a](&base, &stride, 16, 16, block);
            EXPECT_TRUE(mmxstate::empty());
            for (int r = 0; r < 16; ++r)
                EXPECT_EQ(0, std::memcmp(base + ptrdiff_t(16 + r) * stride + 16 * bpp, want.data() + 16 * bpp * r,
                                         size_t(16) * bpp))
                    << "row " << r;
            // Counts bytes that still hold the marker. A block has 256 pixels, so at most 256 *
            // bpp may have changed. A sample that happens to be 0xEE only raises the count, hence
            // a lower bound and not equality.
            size_t untouched = 0;
            for (uint8_t b : buf) untouched += b == 0xEE;
            EXPECT_GE(untouched, buf.size() - size_t(256) * bpp);
        }
    // Spot values: Y 131 grey, R565 0x8430 plain and 0x8C31 biased, R555 0x4210 and 0x4631.
    uint8_t block[384];
    std::memset(block, 131, 256);
    std::memset(block + 256, 128, 128);
    std::vector<uint8_t> out(16 * 2 * 16);
    uint8_t* base = out.data();
    const int32_t stride = 32;
    // Pixels 0 and 1 of the first row are the plain and the biased word, as with the picture
    // members.
    outR565_420p_old(&base, &stride, 0, 0, block);
    EXPECT_EQ(out[0] | out[1] << 8, 0x8430);
    EXPECT_EQ(out[2] | out[3] << 8, 0x8C31);
    outR555_420p_old(&base, &stride, 0, 0, block);
    EXPECT_EQ(out[0] | out[1] << 8, 0x4210);
    EXPECT_EQ(out[2] | out[3] << 8, 0x4631);
    // BGR3 with stride 48: 16 rows of 48 bytes, one 768-byte area; set B saturates (242, 254, 43).
    std::memset(block, 242, 256);
    std::memset(block + 256, 254, 64);
    std::memset(block + 320, 43, 64);
    std::vector<uint8_t> rgb(768 + 16, 0xEE);
    base = rgb.data();
    const int32_t s48 = 48;
    outBGR3_420i_old(&base, &s48, 0, 0, block);
    // A stride of 48 is exactly 16 pixels of three bytes, so the rows join and the 256 pixels can
    // be walked as one run.
    for (int px = 0; px < 256; ++px) {
        EXPECT_EQ(rgb[size_t(3) * px], 255);
        EXPECT_EQ(rgb[size_t(3) * px + 1], 255);
        EXPECT_EQ(rgb[size_t(3) * px + 2], 127);
    }
    // The first byte past the area. A writer that stored four bytes for the last three-byte pixel
    // would change it.
    EXPECT_EQ(rgb[768], 0xEE);
}

} // namespace
