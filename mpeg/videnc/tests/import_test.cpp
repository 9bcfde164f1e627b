// Picture import: the routing of every frame to one conversion, the RGB rule's value
// tables, VUYA, the row copy routines and the field-based 4:2:2 chroma of short frames.
#include "import/import.h"
#include "import/kernels.h"
#include "import/rowcopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs the characters with the first one in the lowest byte, so "UYVY" becomes 0x59565955. The
// casts to uint8_t keep a character above 127 from spreading its sign over the upper bytes. The
// string must have at least four characters.
uint32_t code(const char* s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The spy is a plain function pointer without a context argument, so the names of the conversions
// that ran are collected in this global.
std::vector<std::string> routes;
void spy(const char* name) { routes.emplace_back(name); }

// Clears the list and installs the spy for one scope, then removes it again even when an ASSERT
// leaves the test early.
struct SpyScope {
    SpyScope()
    {
        routes.clear();
        setImportRouteSpy(spy);
    }
    ~SpyScope() { setImportRouteSpy(nullptr); }
};

// A picture with a canary band before and after every plane.
struct Canvas {
    static constexpr int kGuard = 64;
    static constexpr uint8_t kCanary = 0xA5;
    int w, h, rows;
    // The initialiser of v uses u.size(), so u has to stay declared before v. Luma rows are w
    // bytes apart without padding, and the number of chroma rows is given separately so that a
    // test can choose 4:2:0 or 4:2:2.
    std::vector<uint8_t> y, u, v;
    Canvas(int width, int height, int chromaRows)
        : w(width),
          h(height),
          rows(chromaRows),
          y(size_t(width) * height + 2 * kGuard, kCanary),
          u(size_t(width / 2) * chromaRows + 2 * kGuard, kCanary),
          v(u.size(), kCanary)
    {
    }
    planarPicture planes() { return {y.data() + kGuard, u.data() + kGuard, v.data() + kGuard}; }
    uint8_t Y(int x, int r) const { return y[kGuard + size_t(r) * w + x]; }
    uint8_t U(int x, int r) const { return u[kGuard + size_t(r) * (w / 2) + x]; }
    uint8_t V(int x, int r) const { return v[kGuard + size_t(r) * (w / 2) + x]; }
    bool guardsIntact() const
    {
        for (const auto* p : {&y, &u, &v})
            for (int i = 0; i < kGuard; ++i)
                if ((*p)[size_t(i)] != kCanary || (*p)[p->size() - 1 - size_t(i)] != kCanary) return false;
        return true;
    }
};

// Uses the canvas width as both luma stride and picture width. Mind the order: crop is last here
// but goes before progressive in the call. The default word 0 picks the mmx kernels.
int convert(Canvas& c, const uint8_t* src, int stride, int sw, int sh, const char* fourcc, int mode, int progressive,
            uint32_t word = 0, int fieldDrop = 0, int crop = 0)
{
    planarPicture pp = c.planes();
    return convertFrameToPlanar(&pp, c.w, c.w, c.h, src, stride, sw, sh, code(fourcc), 0, mode, word, crop, progressive,
                                fieldDrop);
}

TEST(ImportRouting, EveryFrameRunsOneConversion)
{
    struct Case {
        const char* fourcc;
        int mode, progressive, fieldDrop;
        uint32_t word;
        const char* expected; // nullptr: refused, nothing runs
    };
    // Mode 2 is 4:2:2 and mode 3 is 4:2:0, where progressive or a field drop selects 420p and
    // otherwise 420i. Word 0x200 leads to sse, 0x80 to 3dn and the rest to mmx; 0x280 has both
    // bits and sse wins. The planar copies ignore the word.
    const Case cases[] = {
        {"UYVY", 2, 0, 0, 0x200, "inUYVY_422_sse"},
        {"UYVY", 3, 0, 0, 0x280, "inUYVY_420i_sse"},
        {"UYVY", 3, 1, 0, 0x80, "inUYVY_420p_3dn"},
        {"UyVy", 3, 0, 0, 0x0, "inUyVy_420i_mmx"},
        {"YuYv", 3, 1, 0, 0x10, "inYuYv_420p_mmx"},
        {"YUY2", 3, 0, 1, 0x200, "inYUY2_420p_sse"}, // field drop takes the adjacent-row variant
        {"YUYV", 2, 0, 1, 0x80, "inYUY2_422_3dn"},   // but not in 4:2:2
        {"VUYA", 3, 0, 0, 0x80, "inVUYA_420i_3dn"},
        {"R24C", 2, 1, 0, 0, "inR24C_422_mmx"},
        {"R32C", 3, 1, 0, 0x200, "inR32C_420p_sse"},
        {"BGR3", 3, 0, 0, 0x200, "inBGR3_420i_sse"},
        {"BGR4", 3, 0, 1, 0, "inBGR4_420p_mmx"},
        {"BGRA", 2, 0, 0, 0x80, "inBGR4_422_3dn"},
        {"YV12", 3, 0, 1, 0x200, "copyYV12To420"},
        {"YV12", 2, 1, 0, 0, "copyYV12To422Frame"},
        {"YV12", 2, 0, 0, 0, "copyYV12To422Fields"},
        {"I420", 3, 1, 0, 0, "copyI420To420"},
        {"I420", 2, 1, 0, 0, "copyI420To422Frame"},
        {"I420", 2, 0, 1, 0, "copyI420To422Fields"},
        {"ARGB", 3, 1, 0, 0x200, nullptr},
        {"argb", 2, 1, 0, 0, nullptr},
        {"NV12", 3, 1, 0, 0, nullptr},
        {"UYVY", 1, 1, 0, 0, nullptr},
        {"I420", 1, 0, 0, 0, nullptr},
    };
    std::vector<uint8_t> src(64 * 8 * 4, 77);
    for (const auto& k : cases) {
        SpyScope scope;
        Canvas c(16, 8, 8);
        const int r = convert(c, src.data(), 64, 16, 8, k.fourcc, k.mode, k.progressive, k.word, k.fieldDrop);
        const std::string what = std::string(k.fourcc) + " mode " + std::to_string(k.mode);
        if (k.expected) {
            EXPECT_EQ(r, 0) << what;
            ASSERT_EQ(routes.size(), 1u) << what;
            EXPECT_EQ(routes[0], k.expected) << what;
        } else {
            EXPECT_EQ(r, 1) << what;
            EXPECT_TRUE(routes.empty()) << what;
            // A refused frame must leave the picture alone, so the first luma byte still holds the
            // canary value.
            EXPECT_EQ(c.Y(0, 0), Canvas::kCanary) << what;
        }
        EXPECT_TRUE(c.guardsIntact()) << what;
    }
    // Mode 0 converts nothing but still fills the dropped field; only the two low bits count.
    SpyScope scope;
    Canvas c(4, 4, 2);
    EXPECT_EQ(convert(c, src.data(), 16, 4, 4, "UYVY", 0, 1), 0);
    // 4 | 1 leaves mode 1 after masking, which is refused, and 4 | 2 leaves mode 2, which
    // converts. After three calls the list therefore holds a single route.
    EXPECT_EQ(convert(c, src.data(), 16, 4, 4, "UYVY", 4 | 1, 1), 1);
    EXPECT_EQ(convert(c, src.data(), 16, 4, 4, "UYVY", 4 | 2, 1, 0x200), 0);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0], "inUYVY_422_sse");
}

TEST(ImportRouting, CropAdvancesBySourcePixelSize)
{
    // 736 wide into 720: 8 pixels skipped; the converted first pixel is source pixel 8.
    struct Case {
        const char* fourcc;
        int bpp;
    };
    for (const Case k : {Case{"UYVY", 2}, Case{"BGR3", 3}, Case{"BGR4", 4}, Case{"VUYA", 4}}) {
        // The source is 16 pixels wider than the picture, and half of that is skipped on the left.
        // Both rows carry the mark.
        std::vector<uint8_t> src(size_t(736) * k.bpp * 2, 0);
        // Mark pixel 8 (and only it) white-ish in every layout's luma bytes.
        for (int b = 0; b < k.bpp; ++b) src[size_t(8 * k.bpp + b)] = src[size_t(736 * k.bpp + 8 * k.bpp + b)] = 200;
        Canvas c(720, 2, 2);
        ASSERT_EQ(convert(c, src.data(), 736 * k.bpp, 736, 2, k.fourcc, 2, 1, 0, 0, 8), 0);
        // The mark must land on picture pixel 0 while pixel 2 stays dark. Were the crop counted in
        // bytes, the BGR3 mark at byte 24 would move to byte 16, pixel 5, and the two samples
        // would be equal.
        EXPECT_NE(c.Y(0, 0), c.Y(2, 0)) << k.fourcc;
    }
    // I420: luma by 8 bytes, each chroma plane by 4.
    const int sw = 736, sh = 2;
    std::vector<uint8_t> f(size_t(sw) * sh * 3 / 2, 0);
    f[8] = 50;
    // Luma takes 736 * 2 = 1472 bytes and a chroma row 368, so the marks sit at 1476 and 1844: 4
    // samples into each plane, half of the 8 luma pixels skipped.
    f[size_t(sw) * sh + 4] = 60;          // first chroma plane: U in I420
    f[size_t(sw) * sh + sw / 2 + 4] = 70; // second: V
    Canvas c(720, 2, 1);
    ASSERT_EQ(convert(c, f.data(), sw, sw, sh, "I420", 3, 1, 0, 0, 8), 0);
    EXPECT_EQ(c.Y(0, 0), 50);
    EXPECT_EQ(c.U(0, 0), 60);
    EXPECT_EQ(c.V(0, 0), 70);
}

// A one-row pair of equal pixels (B, G, R) imported as 4:2:2.
struct Yuv {
    int y, u, v;
};
// Imports two equal pixels so that averaging them for chroma changes nothing and the result is the
// colour rule's own value. The fourth byte of the four-byte layouts keeps the 0x5A fill, which
// must not affect the outcome.
Yuv pairOf(const char* fourcc, int B, int G, int R)
{
    const int bpp = (std::string(fourcc) == "BGR3" || std::string(fourcc) == "R24C") ? 3 : 4;
    std::vector<uint8_t> px(size_t(2 * bpp), 0x5A);
    for (int p = 0; p < 2; ++p) {
        px[size_t(p * bpp)] = uint8_t(B);
        px[size_t(p * bpp + 1)] = uint8_t(G);
        px[size_t(p * bpp + 2)] = uint8_t(R);
    }
    Canvas c(2, 1, 1);
    EXPECT_EQ(convert(c, px.data(), 2 * bpp, 2, 1, fourcc, 2, 1), 0);
    EXPECT_EQ(c.Y(0, 0), c.Y(1, 0));
    return {c.Y(0, 0), c.U(0, 0), c.V(0, 0)};
}

TEST(ImportRgb, ColourTablesOfBothCoefficientSets)
{
    struct Case {
        int B, G, R;
        Yuv full, video;
    };
    // The BGR layouts squeeze 0..255 into video range: grey 128 gives 16 + 128 * 219 / 255 =
    // 125.9, so 126. The R24C and R32C layouts take the levels as they are, so 128 stays 128, and
    // strong colours run into the chroma limit of 255.
    const Case cases[] = {
        {0, 0, 0, {16, 128, 128}, {0, 128, 128}},          {255, 255, 255, {235, 128, 128}, {255, 128, 128}},
        {128, 128, 128, {126, 128, 128}, {128, 128, 128}}, {0, 0, 255, {81, 90, 240}, {76, 84, 255}},
        {0, 255, 0, {145, 54, 34}, {150, 42, 19}},         {255, 0, 0, {41, 240, 110}, {29, 255, 107}},
        {0, 255, 255, {210, 16, 146}, {226, 0, 149}},      {255, 255, 0, {170, 166, 16}, {179, 172, 0}},
        {255, 0, 255, {106, 202, 222}, {105, 214, 237}},
    };
    for (const auto& k : cases) {
        for (const char* f : {"BGR3", "BGR4", "BGRA"}) {
            const Yuv r = pairOf(f, k.B, k.G, k.R);
            EXPECT_EQ(r.y, k.full.y) << f << " " << k.B << "," << k.G << "," << k.R;
            EXPECT_EQ(r.u, k.full.u) << f << " " << k.B << "," << k.G << "," << k.R;
            EXPECT_EQ(r.v, k.full.v) << f << " " << k.B << "," << k.G << "," << k.R;
        }
        for (const char* f : {"R24C", "R32C"}) {
            const Yuv r = pairOf(f, k.B, k.G, k.R);
            EXPECT_EQ(r.y, k.video.y) << f << " " << k.B << "," << k.G << "," << k.R;
            EXPECT_EQ(r.u, k.video.u) << f << " " << k.B << "," << k.G << "," << k.R;
            EXPECT_EQ(r.v, k.video.v) << f << " " << k.B << "," << k.G << "," << k.R;
        }
    }
    // Video-level primaries keep their levels.
    const Yuv red = pairOf("R24C", 16, 16, 235), green = pairOf("R32C", 16, 235, 16),
              blue = pairOf("R24C", 235, 16, 16);
    // Red at the levels 16 and 235 gives the same 81, 90, 240 here as full-range red gives through
    // BGR3, since R24C expects input that is already in video range.
    EXPECT_EQ((std::vector<int>{red.y, red.u, red.v}), (std::vector<int>{81, 90, 240}));
    EXPECT_EQ((std::vector<int>{green.y, green.u, green.v}), (std::vector<int>{145, 54, 34}));
    EXPECT_EQ((std::vector<int>{blue.y, blue.u, blue.v}), (std::vector<int>{41, 240, 110}));
    for (int g : {0, 16, 128, 235, 255}) EXPECT_EQ(pairOf("R24C", g, g, g).y, g);
}

TEST(ImportRgb, RedBesideBlueAndTheTwoRowAsymmetry)
{
    {
        // Chroma is the mean of both pixels: red has U 90 and V 240, blue has U 240 and V 110, so
        // U = 330 / 2 = 165 and V = 350 / 2 = 175. Luma stays separate for each pixel.
        const uint8_t px[] = {0, 0, 255, 255, 0, 0};
        Canvas c(2, 1, 1);
        ASSERT_EQ(convert(c, px, 6, 2, 1, "BGR3", 2, 1), 0);
        EXPECT_EQ(c.Y(0, 0), 81);
        EXPECT_EQ(c.Y(1, 0), 41);
        EXPECT_EQ(c.U(0, 0), 165);
        EXPECT_EQ(c.V(0, 0), 175);
    }
    // In 4:2:0 the rounding of two rows depends on which one is on top: for BGR3 the rows give U
    // 126 in one order and 127 in the other. A kernel that exchanges the rows would fail here,
    // though the colours are the same.
    struct Case {
        const char* fourcc;
        int bpp;
        uint8_t upper[6], lower[6];
        int lumaUpper[2], lumaLower[2];
        int u, v, uSwapped, vSwapped;
    };
    const Case cases[] = {
        {"BGR3",
         3,
         {66, 137, 52, 17, 122, 233},
         {221, 113, 254, 165, 25, 112},
         {105, 139},
         {160, 74},
         126,
         155,
         127,
         155},
        {"BGR4",
         4,
         {7, 155, 44, 115, 118, 243},
         {140, 255, 226, 11, 233, 73},
         {106, 149},
         {216, 153},
         81,
         118,
         81,
         117},
        {"R24C", 3, {48, 0, 245, 67, 32, 47}, {17, 2, 16, 158, 32, 72}, {79, 40}, {8, 58}, 143, 163, 143, 164},
    };
    for (const auto& k : cases) {
        // Spreads two packed B, G, R pixels per row to the layout's pixel size; the fourth byte of
        // BGR4 stays 0.
        auto frame = [&](const uint8_t* a, const uint8_t* b) {
            std::vector<uint8_t> f(size_t(4 * k.bpp), 0);
            for (int p = 0; p < 2; ++p)
                for (int ch = 0; ch < 3; ++ch) {
                    f[size_t(p * k.bpp + ch)] = a[3 * p + ch];
                    f[size_t(2 * k.bpp + p * k.bpp + ch)] = b[3 * p + ch];
                }
            return f;
        };
        const auto f = frame(k.upper, k.lower), g = frame(k.lower, k.upper);
        Canvas c(2, 2, 1), d(2, 2, 1);
        ASSERT_EQ(convert(c, f.data(), 2 * k.bpp, 2, 2, k.fourcc, 3, 1), 0);
        ASSERT_EQ(convert(d, g.data(), 2 * k.bpp, 2, 2, k.fourcc, 3, 1), 0);
        EXPECT_EQ(c.Y(0, 0), k.lumaUpper[0]) << k.fourcc;
        EXPECT_EQ(c.Y(1, 0), k.lumaUpper[1]) << k.fourcc;
        EXPECT_EQ(c.Y(0, 1), k.lumaLower[0]) << k.fourcc;
        EXPECT_EQ(c.Y(1, 1), k.lumaLower[1]) << k.fourcc;
        EXPECT_EQ(c.U(0, 0), k.u) << k.fourcc;
        EXPECT_EQ(c.V(0, 0), k.v) << k.fourcc;
        EXPECT_EQ(d.U(0, 0), k.uSwapped) << k.fourcc;
        EXPECT_EQ(d.V(0, 0), k.vSwapped) << k.fourcc;
    }
}

TEST(ImportRgb, FieldPairingAndUntouchedRows)
{
    // BGR3, height 6: red pairs on row 0, green on row 2. 420i: chroma row 0 from rows 0 and 2.
    std::vector<uint8_t> f(3 * 2 * 6, 0);
    for (int p = 0; p < 2; ++p) {
        f[size_t(3 * p + 2)] = 255;         // row 0 red
        f[size_t(2 * 6 + 3 * p + 1)] = 255; // row 2 green
    }
    Canvas c(2, 6, 3);
    ASSERT_EQ(convert(c, f.data(), 6, 2, 6, "BGR3", 3, 0), 0);
    // Red has U 90 and V 240, green U 54 and V 34: (90 + 54) / 2 = 72 and (240 + 34) / 2 = 137.
    // Had adjacent rows been paired, red would have been mixed with the black row 1.
    EXPECT_EQ(c.U(0, 0), 72);
    EXPECT_EQ(c.V(0, 0), 137);
    EXPECT_EQ(c.U(0, 1), 128); // rows 1 and 3 are black
    // Field pairing works on groups of four rows, two from each field. Of six rows the last two
    // form no full group, so luma rows 4 and 5 and chroma row 2 are not written.
    EXPECT_EQ(c.Y(0, 4), Canvas::kCanary);
    EXPECT_EQ(c.U(0, 2), Canvas::kCanary);
    // W = 17: 16 luma bytes and 8 chroma samples; pixel 16 untouched.
    std::vector<uint8_t> g(4 * 17, 90);
    // The canvas is 18 wide, so pixel 16 and chroma sample 8 lie inside the row and can be checked
    // with the accessors. convertFrameToPlanar is called directly to make the source width differ
    // from the picture width.
    Canvas d(18, 1, 1);
    planarPicture pp = d.planes();
    ASSERT_EQ(convertFrameToPlanar(&pp, 18, 18, 1, g.data(), 68, 17, 1, code("BGR4"), 0, 2, 0, 0, 1, 0), 0);
    EXPECT_NE(d.Y(15, 0), Canvas::kCanary);
    EXPECT_EQ(d.Y(16, 0), Canvas::kCanary);
    EXPECT_NE(d.U(7, 0), Canvas::kCanary);
    EXPECT_EQ(d.U(8, 0), Canvas::kCanary);
}

TEST(ImportRgb, NegativeStridesWalkUpwards)
{
    // A bottom-up BGR4 buffer handed over as its last row with a negative stride.
    std::vector<uint8_t> f(4 * 2 * 2, 0);
    for (int i = 0; i < 2; ++i) f[size_t(8 + 4 * i + 2)] = 255; // second row in memory red
    Canvas c(2, 2, 2);
    planarPicture pp = c.planes();
    // The pointer names the second row in memory and the stride of -8 leads back to the first, so
    // the red row becomes picture row 0.
    ASSERT_EQ(convertFrameToPlanar(&pp, 2, 2, 2, f.data() + 8, -8, 2, 2, code("BGR4"), 0, 2, 0, 0, 1, 0), 0);
    EXPECT_EQ(c.Y(0, 0), 81);
    EXPECT_EQ(c.Y(0, 1), 16);
    // A negative luma stride: picture rows upwards, chroma rows by the arithmetic half.
    Canvas d(4, 2, 2);
    std::vector<uint8_t> g(4 * 4 * 2, 0);
    for (int i = 0; i < 4; ++i) g[size_t(4 * i + 2)] = 255;
    planarPicture up = d.planes();
    // The planes start on their second row: 4 bytes on for luma and 2 for chroma. A luma stride of
    // -4 makes the chroma stride -2, so source row 0, which is red, lands on canvas row 1 with Y
    // 81 and V 240.
    up.y += 4;
    up.u += 2;
    up.v += 2;
    ASSERT_EQ(convertFrameToPlanar(&up, -4, 4, 2, g.data(), 16, 4, 2, code("BGR4"), 0, 2, 0, 0, 1, 0), 0);
    EXPECT_EQ(d.Y(0, 1), 81);
    EXPECT_EQ(d.Y(0, 0), 16);
    EXPECT_EQ(d.V(0, 1), 240);
    EXPECT_EQ(d.V(0, 0), 128);
    EXPECT_TRUE(d.guardsIntact());
}

TEST(ImportVuya, ByteOrderAndRounding)
{
    // Pixels (V, U, Y, A): 10,20,30,40 gives Y 30, U 20, V 10; alpha never counts.
    const uint8_t px[] = {10, 10, 30, 40, 11, 11, 31, 99};
    Canvas c(2, 1, 1);
    ASSERT_EQ(convert(c, px, 8, 2, 1, "VUYA", 2, 1), 0);
    EXPECT_EQ(c.Y(0, 0), 30);
    EXPECT_EQ(c.Y(1, 0), 31);
    EXPECT_EQ(c.U(0, 0), 10); // (10 + 11) >> 1, truncated
    EXPECT_EQ(c.V(0, 0), 10);
    // 4:2:0: (10 + 11 + 12 + 12 + 2) >> 2 = 11; 1,0,0,0 -> 0; 2,0,0,0 -> 1.
    struct Case {
        uint8_t s[4];
        int expected;
    };
    // The small cases fix the rounding. Averaging in two steps that each round up would turn
    // 1,0,0,0 into 1, and two steps that each truncate would turn 2,0,0,0 into 0; a single sum
    // with 2 added gives 0 and 1.
    for (const Case k : {Case{{10, 11, 12, 12}, 11}, Case{{1, 0, 0, 0}, 0}, Case{{2, 0, 0, 0}, 1}}) {
        std::vector<uint8_t> f(16, 0);
        // Byte 1 of a VUYA pixel is U, so one sample is set in each of the four pixels and the
        // rest stays 0.
        for (int i = 0; i < 4; ++i) f[size_t(4 * i + 1)] = k.s[i];
        for (int progressive : {0, 1}) {
            Canvas d(2, 4, 2);
            // 420p: rows 0 and 1; 420i: rows 0 and 2 (stride 8 puts the second pair on row 1).
            std::vector<uint8_t> g(32, 0);
            std::memcpy(g.data(), f.data(), 8);
            // The second pixel pair goes on the row that the variant joins with row 0: offset 8 is
            // row 1 for progressive, offset 16 is row 2 for field pairing. If the wrong row were
            // taken, the sum would contain zeros.
            std::memcpy(g.data() + (progressive ? 8 : 16), f.data() + 8, 8);
            ASSERT_EQ(convert(d, g.data(), 8, 2, 4, "VUYA", 3, progressive), 0);
            EXPECT_EQ(d.U(0, 0), k.expected) << int(k.s[0]) << " progressive " << progressive;
        }
    }
}

TEST(ImportPlanar, FieldUpsamplingOfShortFramesStaysInside)
{
    // hc = 1, 3, 5: the source holds exactly hc chroma rows per plane; only target rows
    // below h are written, each last row repeating the last row of its own field.
    for (int hc : {1, 2, 3, 5}) {
        const int w = 4, h = 2 * hc, cw = 2;
        std::vector<uint8_t> f(size_t(w) * h + 2 * size_t(cw) * hc);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) f[size_t(r * w + x)] = uint8_t(r);
        uint8_t* first = f.data() + w * h;
        uint8_t* second = first + cw * hc;
        for (int k = 0; k < hc; ++k)
            for (int x = 0; x < cw; ++x) {
                // The planes hold 10, 20, ... and 110, 120, ..., with the second directly behind
                // the first. A read past the end of the U rows picks up values from 110, and even
                // an average with them exceeds the 50 that U can reach.
                first[k * cw + x] = uint8_t(10 * k + 10);
                second[k * cw + x] = uint8_t(10 * k + 110);
            }
        Canvas c(w, h + 2, h + 2); // two spare rows below the picture's own
        planarPicture pp = c.planes();
        ASSERT_EQ(convertFrameToPlanar(&pp, w, w, h, f.data(), w, w, h, code("I420"), 0, 2, 0, 0, 0, 0), 0);
        auto s = [&](int k) { return 10 * k + 10; };
        for (int r = 0; r < h; ++r) {
            // Rows of a field take that field's rows only.
            const int field = r & 1;
            const int v = c.U(0, r);
            bool fromField = false;
            // Accepts the rounded mean of any two rows of the same field; k equal to k2 covers a
            // plain copy. For hc = 1 the bottom field has no row of its own, the loops find
            // nothing for row 1, and the single row s(0) is expected instead.
            for (int k = field; k < hc; k += 2)
                for (int k2 = field; k2 < hc; k2 += 2) fromField |= v == ((s(k) + s(k2) + 1) >> 1);
            if (hc == 1) fromField = v == s(0);
            EXPECT_TRUE(fromField) << "hc " << hc << " row " << r << " value " << v;
        }
        if (hc == 3 || hc == 5) {
            // The bottom field lacks row hc: its last rows repeat its own last row, hc - 2.
            EXPECT_EQ(c.U(0, h - 1), s(hc - 2)) << "hc " << hc;
            // For hc = 3 this is (10 + 30 + 1) >> 1 = 20, for hc = 5 it is (30 + 50 + 1) >> 1 =
            // 40: the last top-field row still blends its field's last two rows.
            EXPECT_EQ(c.U(0, h - 2), (s(hc - 3) + s(hc - 1) + 1) >> 1) << "hc " << hc;
        }
        EXPECT_EQ(c.U(0, h), Canvas::kCanary) << "hc " << hc;
        EXPECT_EQ(c.V(0, h), Canvas::kCanary) << "hc " << hc;
        EXPECT_TRUE(c.guardsIntact());
    }
    // h = 8 (hc = 4), the worked example: d0 s0, d1 s1, d2 = d4 avg(s0, s2), d3 = d5 avg(s1, s3), d6 s2, d7 s3.
    const int w = 2, h = 8;
    std::vector<uint8_t> f(size_t(w) * h + 2 * 4);
    const uint8_t s[4] = {10, 21, 40, 61};
    std::memcpy(f.data() + w * h, s, 4);
    std::memcpy(f.data() + w * h + 4, s, 4);
    Canvas c(w, h, h);
    ASSERT_EQ(convert(c, f.data(), w, w, h, "I420", 2, 0), 0);
    // Rows 2 and 4 are (10 + 40 + 1) >> 1 = 25 and rows 3 and 5 are (21 + 61 + 1) >> 1 = 41. The
    // outer rows are copies of their field's first and last rows.
    const int expected[8] = {10, 21, 25, 41, 25, 41, 40, 61};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(c.U(0, r), expected[r]) << r;
}

TEST(ImportPlanar, FrameUpsamplingBlendsThreeToOne)
{
    const int w = 2, h = 4;
    std::vector<uint8_t> f(size_t(w) * h + 4);
    f[8] = 40;  // V row 0 (YV12's first chroma plane)
    f[9] = 200; // V row 1
    f[10] = 7;
    f[11] = 9;
    Canvas c(w, h, h);
    ASSERT_EQ(convert(c, f.data(), w, w, h, "YV12", 2, 1), 0);
    // The nearer chroma row weighs three times: 322 >> 2 = 80 and 642 >> 2 = 160. The first and
    // last rows have no neighbour beyond them and are copied.
    const int expected[4] = {40, (3 * 40 + 200 + 2) >> 2, (3 * 200 + 40 + 2) >> 2, 200};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(c.V(0, r), expected[r]) << r;
    EXPECT_EQ(c.U(0, 3), 9);
}

TEST(ImportRows, CopiesAtEverySizeAndAlignment)
{
    // The destination has 16 bytes in front and up to 15 more for alignment; after the longest
    // copy at least 65 bytes are left to show an overrun.
    std::vector<uint8_t> src(5000 + 64), dst(5000 + 64 + 32);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 3);
    // The lengths sit on and beside the 64-byte and 4096-byte marks, plus 0, where nothing may be
    // written. Source and destination offsets run through all pairs modulo 16.
    for (int n : {0, 1, 63, 64, 65, 4096, 4097, 5000})
        for (int sa = 0; sa < 16; ++sa)
            for (int da = 0; da < 16; ++da) {
                for (auto fn : {copyRowNT, copyRowNT128, copyBlock64, copyBytes}) {
                    std::fill(dst.begin(), dst.end(), 0xCC);
                    fn(dst.data() + 16 + da, src.data() + sa, n);
                    ASSERT_EQ(0, std::memcmp(dst.data() + 16 + da, src.data() + sa, size_t(n)))
                        << n << " " << sa << " " << da;
                    for (int i = 0; i < 16 + da; ++i) ASSERT_EQ(dst[size_t(i)], 0xCC);
                    for (size_t i = size_t(16 + da + n); i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCC) << n;
                }
            }
    for (int n = 0; n <= 70; ++n)
        for (int sa = 0; sa < 32; ++sa) {
            // Short copies into a small buffer: 4 + 70 leaves at least six bytes behind, and the
            // byte right after the copy must keep its fill. Source offsets go to 31 here.
            std::vector<uint8_t> d(80, 0xCC);
            copyBlock64(d.data() + 4, src.data() + sa, n);
            ASSERT_EQ(0, std::memcmp(d.data() + 4, src.data() + sa, size_t(n)));
            ASSERT_EQ(d[size_t(4 + n)], 0xCC);
        }
}

TEST(ImportRows, AverageAndBlendValues)
{
    // Long enough for the four-byte words and the tail.
    std::vector<uint8_t> a(7), b(7), d(7);
    struct Case {
        uint8_t a, b;
        int avg, blend;
    };
    // Both rules round halves up: the mean of 255 and 0 is 256 >> 1 = 128, and the blend is 767 >>
    // 2 = 191. The blend is not symmetric, since the first row weighs three times: exchanged, it
    // gives 257 >> 2 = 64.
    for (const Case k : {Case{255, 0, 128, 191}, Case{0, 255, 128, 64}, Case{1, 2, 2, 1}, Case{255, 255, 255, 255}}) {
        std::fill(a.begin(), a.end(), k.a);
        std::fill(b.begin(), b.end(), k.b);
        averageRows(d.data(), a.data(), b.data(), 7);
        for (uint8_t v : d) EXPECT_EQ(v, k.avg) << int(k.a) << "," << int(k.b);
        blendRows31(d.data(), a.data(), b.data(), 7);
        for (uint8_t v : d) EXPECT_EQ(v, k.blend) << int(k.a) << "," << int(k.b);
    }
    // Every byte pair against the rule.
    std::vector<uint8_t> x(256 * 256), y(x.size()), r(x.size()), q(x.size());
    // The high byte of i goes to x and the low byte to y, so 65536 entries cover each pair of byte
    // values once. The expected values are computed in int, where 3 * 255 does not overflow.
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = uint8_t(i >> 8);
        y[i] = uint8_t(i);
    }
    averageRows(r.data(), x.data(), y.data(), int(x.size()));
    blendRows31(q.data(), x.data(), y.data(), int(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(r[i], (x[i] + y[i] + 1) >> 1);
        ASSERT_EQ(q[i], (3 * x[i] + y[i] + 2) >> 2);
    }
}

} // namespace
