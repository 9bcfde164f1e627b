// Scaler: CalcScale tables, dispatch, identity and mirror copies, compositing,
// palettes, planar pairs, fields, degenerate sizes, kernels, and ffmpeg as judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colourconv.h"
#include "ffjudge.h"
#include "scaler.h"
#include "scalerkernels.h"

namespace {

// Allocates one entry more than count and fills the table with 0xBEEF, so a test can see both an
// entry left unwritten and a write past the end. The max with 0 keeps that guard entry when count
// is negative.
std::vector<ScaleEntry> calc(int count, int from, int to, int mode, int mult, int low, int high)
{
    std::vector<ScaleEntry> t(size_t(std::max(count, 0)) + 1, ScaleEntry{0xBEEF, 0xBEEF});
    CalcScale(t.data(), count, from, to, mode, mult, low, high);
    return t;
}

// Positions are fixed point with 256 to a sample, so 7 * 256 is the eighth sample. Each wanted
// pair is a source index and the weight of the following sample in 1/65536 units, so {0, 32768}
// lies halfway between samples 0 and 1.
struct CalcCase {
    const char* name;
    int count, from, to, mode, mult, low, high;
    std::vector<std::pair<int, int>> want;
};

TEST(CalcScale, TablesInEveryMode)
{
    // In "halve centres" 8 samples feed 4 outputs, so the centres fall at 0.5, 2.5, 4.5 and 6.5.
    // Without 0x10 the wanted index stops at high - 1, so index + 1 is still a sample; with 0x10
    // it may reach high. In "end points" the step is 7/3, and the third weight 43692 is exactly
    // twice the second, 21846. In "offset start" the first entry is 2 although from is 2.5, and
    // the next lies one step of 2.5 later.
    const CalcCase cases[] = {
        {"same size centres", 4, 0, 3 * 256, 0, 1, 0, 3, {{0, 0}, {1, 0}, {2, 0}, {2, 0}}},
        {"same size nearest", 4, 0, 3 * 256, 0x10, 1, 0, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"halve centres", 4, 0, 7 * 256, 0, 1, 0, 7, {{0, 32768}, {2, 32768}, {4, 32768}, {6, 32768}}},
        {"double centres", 4, 0, 256, 0, 1, 0, 1, {{0, 0}, {0, 16385}, {0, 49153}, {0, 0}}},
        {"halve start", 4, 0, 7 * 256, 1, 1, 0, 7, {{0, 0}, {2, 0}, {4, 0}, {6, 0}}},
        {"halve end", 4, 0, 7 * 256, 2, 1, 0, 7, {{1, 0}, {3, 0}, {5, 0}, {6, 0}}},
        {"halve end nearest", 4, 0, 7 * 256, 0x12, 1, 0, 7, {{1, 0}, {3, 0}, {5, 0}, {7, 0}}},
        {"end points", 4, 0, 7 * 256, 3, 1, 0, 7, {{0, 0}, {2, 21846}, {4, 43692}, {6, 0}}},
        {"end points nearest", 4, 0, 7 * 256, 0x13, 1, 0, 7, {{0, 0}, {2, 21846}, {4, 43692}, {7, 0}}},
        {"mirrored", 4, 3 * 256, 0, 0, 1, 0, 3, {{2, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {"mirrored nearest", 4, 3 * 256, 0, 0x10, 1, 0, 3, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {"offset start", 2, 640, 1664, 1, 1, 0, 9, {{2, 0}, {4, 32768}}},
        {"multiplier", 3, 0, 2 * 256, 0x11, 2, 0, 100, {{0, 0}, {2, 0}, {4, 0}}},
        {"low clamp", 2, -512, 0, 1, 1, 0, 9, {{0, 0}, {0, 0}}},
        {"single entry end points", 1, 2 * 256, 5 * 256, 3, 1, 0, 9, {{2, 0}}},
        {"one-sample axis", 3, 0, 0, 0, 1, 0, 0, {{0, 0}, {0, 0}, {0, 0}}},
        {"one-sample axis end points", 2, 0, 0, 3, 1, 0, 0, {{0, 0}, {0, 0}}},
    };
    for (const CalcCase& c : cases) {
        auto t = calc(c.count, c.from, c.to, c.mode, c.mult, c.low, c.high);
        // A row of the table whose list does not match its count would make the loop below index
        // past want, so it stops the test first.
        ASSERT_EQ(int(c.want.size()), c.count) << c.name;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(t[size_t(i)].index, c.want[size_t(i)].first) << c.name << " entry " << i;
            EXPECT_EQ(t[size_t(i)].weight, c.want[size_t(i)].second) << c.name << " entry " << i;
        }
        // t has count + 1 entries, so this index is valid and must still hold the fill value from
        // calc.
        EXPECT_EQ(t[size_t(c.count)].index, 0xBEEF) << c.name << ": wrote past the count";
    }
}

TEST(CalcScale, EmptyCountWritesNothing)
{
    // Covers each of the placement modes 0 to 3, and mode 3 also with 0x10. For both 0 and -3 the
    // table has just the guard entry, so a single write shows.
    for (int mode : {0, 1, 2, 3, 0x13}) {
        auto t = calc(0, 0, 256, mode, 1, 0, 1);
        EXPECT_EQ(t[0].index, 0xBEEF);
        t = calc(-3, 0, 256, mode, 1, 0, 1);
        EXPECT_EQ(t[0].index, 0xBEEF);
    }
}

// The generator is seeded by the caller and mt19937 has a fixed output sequence, so a failing
// comparison repeats with the same bytes on the next run.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Smooth BGRA test picture (gradients and a soft disc).
std::vector<uint8_t> smoothPicture(int w, int h)
{
    // There are no hard edges, so chroma subsampling and differing scaling filters change the
    // picture little. That is what lets the ffmpeg comparisons use a PSNR limit instead of exact
    // bytes.
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &v[(size_t(y) * w + x) * 4];
            const double dx = x - w * 0.5, dy = y - h * 0.4;
            // The exponent is scaled by the picture area, so the disc keeps its relative size at
            // other dimensions. Its centre sits at 0.4 of the height, which makes a vertical flip
            // visible.
            const double disc = 100.0 * std::exp(-(dx * dx + dy * dy) / (w * h * 0.05));
            p[0] = uint8_t(std::clamp(40.0 + 150.0 * x / w + disc * 0.3, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(30.0 + 170.0 * y / h, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(200.0 - 120.0 * x / w + disc, 0.0, 255.0));
            // Opaque alpha matters to the tests that compare all four bytes after a format without
            // alpha, because such a conversion gives back 255.
            p[3] = 255;
        }
    return v;
}

TEST(Scaler, IdentityCopiesByteForByte)
{
    const int w = 37, h = 23;
    // The source pitch is 3 pixels wider than the picture and the destination pitch 5 wider.
    // Mixing up the two pitches, or using the width for one of them, shifts the rows and fails the
    // comparison.
    const auto src = randomBytes(size_t(w + 3) * 4 * h, 1);
    for (int filter : {0, 1, 2}) {
        std::vector<uint8_t> dst(size_t(w + 5) * 4 * h, 0);
        ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), (w + 3) * 4, w, h, FOURCC_BGRA, dst.data(), (w + 5) * 4, w, h,
                         nullptr, uint32_t(filter), nullptr, nullptr),
                  1);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(&dst[size_t(y) * (w + 5) * 4], &src[size_t(y) * (w + 3) * 4], size_t(w) * 4))
                << "filter " << filter << " row " << y;
    }
    // 4:2:2 rows, whole and through a window starting on a pixel pair.
    const auto yuv = randomBytes(size_t(16) * 2 * 5, 21);
    std::vector<uint8_t> y1(16 * 2 * 5), y2(8 * 2 * 5);
    ASSERT_EQ(
        Scaler(0, FOURCC_YUYV, yuv.data(), 32, 16, 5, FOURCC_YUYV, y1.data(), 32, 16, 5, nullptr, 1, nullptr, nullptr),
        1);
    EXPECT_EQ(y1, yuv);
    // The corners are inclusive and in 1/256 samples: columns 4 to 11 make 8 pixels and rows 0 to
    // 4 make 5 rows, so the window matches the 8 x 5 destination one to one. Column 4 is even, so
    // the window starts at the beginning of a U/V pair.
    const ScalerRect win = {4 * 256, 0, 11 * 256, 4 * 256};
    ASSERT_EQ(
        Scaler(1, FOURCC_UYVY, yuv.data(), 32, 16, 5, FOURCC_UYVY, y2.data(), 16, 8, 5, nullptr, 0, &win, nullptr), 1);
    // Pixel 4 starts at byte 8 of each 32-byte source row, since the format takes 2 bytes a pixel,
    // and the 8 pixels of the window take 16 bytes.
    for (int y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(&y2[size_t(y) * 16], &yuv[size_t(y) * 32 + 8], 16)) << y;
    // BGR3 both ways and BGRA to BGR3 (alpha dropped).
    std::vector<uint8_t> b3(size_t(w) * 3 * h), back(size_t(w) * 4 * h);
    ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), (w + 3) * 4, w, h, FOURCC_BGR3, b3.data(), w * 3, w, h, nullptr, 1,
                     nullptr, nullptr),
              1);
    ASSERT_EQ(Scaler(0, FOURCC_BGR3, b3.data(), w * 3, w, h, FOURCC_BGRA, back.data(), w * 4, w, h, nullptr, 1, nullptr,
                     nullptr),
              1);
    // Going through BGR3 loses the random source alpha, so byte 3 must come back as 255 while the
    // three colour bytes survive exactly.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(back[(size_t(y) * w + x) * 4 + c], c == 3 ? 255 : src[size_t(y) * (w + 3) * 4 + x * 4 + c]);
}

TEST(Scaler, MirroredRectangleCopiesMirrored)
{
    // A rectangle whose left exceeds its right, or whose top exceeds its bottom, asks for a
    // mirrored read. The span still equals the picture size, so all three filters must copy exact
    // pixels without blending.
    const int w = 19, h = 11;
    const auto src = randomBytes(size_t(w) * 4 * h, 2);
    struct Case {
        const char* name;
        ScalerRect r;
        bool mx, my;
    } cases[] = {
        {"x", {(w - 1) * 256, 0, 0, (h - 1) * 256}, true, false},
        {"y", {0, (h - 1) * 256, (w - 1) * 256, 0}, false, true},
        {"both", {(w - 1) * 256, (h - 1) * 256, 0, 0}, true, true},
    };
    for (const Case& c : cases)
        for (int filter : {0, 1, 2}) {
            std::vector<uint8_t> dst(src.size());
            ASSERT_EQ(Scaler(1, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGRA, dst.data(), w * 4, w, h, nullptr,
                             uint32_t(filter), &c.r, nullptr),
                      1);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // With w = 19, output column 0 must hold source column 18 and column 18 must
                    // hold source column 0. The rows work the same way with h = 11.
                    const int sx = c.mx ? w - 1 - x : x, sy = c.my ? h - 1 - y : y;
                    ASSERT_EQ(0, std::memcmp(&dst[(size_t(y) * w + x) * 4], &src[(size_t(sy) * w + sx) * 4], 4))
                        << c.name << " filter " << filter << " at " << x << "," << y;
                }
        }
}

TEST(Scaler, NoScaleFlagCopiesTopLeftBlock)
{
    // The destination is larger in both directions, so a call that scaled anyway would overwrite
    // the 0x5A fill to the right of the 5 x 4 block and below it.
    const int sw = 5, sh = 4, dw = 9, dh = 7;
    const auto src = randomBytes(size_t(sw) * sh * 4, 3);
    std::vector<uint8_t> dst(size_t(dw) * dh * 4, 0x5A);
    // 0x10 is joined with filter 2 to check that it wins over a filter that would otherwise blend
    // the picture up to 9 x 7.
    ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), sw * 4, sw, sh, FOURCC_BGRA, dst.data(), dw * 4, dw, dh, nullptr,
                     0x10 | 2, nullptr, nullptr),
              1);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 4; ++c) {
                const uint8_t got = dst[(size_t(y) * dw + x) * 4 + c];
                if (x < sw && y < sh)
                    ASSERT_EQ(got, src[(size_t(y) * sw + x) * 4 + c]);
                else
                    ASSERT_EQ(got, 0x5A) << "written outside the block at " << x << "," << y;
            }
}

TEST(Scaler, UnsupportedPairsReturnZero)
{
    // Each picture is 4 x 4 with a pitch of 16, at most 64 bytes a plane, so the 1024-byte buffers
    // are ample even for a pair that is wrongly accepted.
    uint8_t buf[1024] = {};
    uint8_t out[1024];
    std::memset(out, 0x33, sizeof out);
    struct Case {
        const char* name;
        uint32_t s, d;
    } cases[] = {
        {"GRAY to I420", FOURCC_GRAY, FOURCC_I420},        {"BGRA to GRAY", FOURCC_BGRA, FOURCC_GRAY},
        {"I420 to BGRA", FOURCC_I420, FOURCC_BGRA},        {"BGRA to LUT8", FOURCC_BGRA, FOURCC_LUT8},
        {"RGB3 direct", FOURCC_RGB3, FOURCC_BGRA},         {"unknown", vmFourCC('A', 'B', 'C', 'D'), FOURCC_BGRA},
        {"LUT8 without palette", FOURCC_LUT8, FOURCC_BGRA}};
    for (const Case& c : cases) {
        EXPECT_EQ(Scaler(0, c.s, buf, 16, 4, 4, c.d, out, 16, 4, 4, nullptr, 0, nullptr, nullptr), 0) << c.name;
    }
    // Checked after the whole loop: a refused pair must leave the destination untouched as well as
    // return 0.
    for (uint8_t b : out) ASSERT_EQ(b, 0x33);
}

TEST(Scaler, CompositingModes)
{
    // Source alpha rises from 0 to 210 in steps of 30 and destination alpha falls from 255 to 80
    // in steps of 25. The two differ in every pixel, so using the wrong alpha gives wrong results.
    const int w = 4, h = 2;
    std::vector<uint8_t> src(w * h * 4), dst0(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        src[4 * i] = uint8_t(10 * i), src[4 * i + 1] = 200, src[4 * i + 2] = 50, src[4 * i + 3] = uint8_t(30 * i);
        dst0[4 * i] = 100, dst0[4 * i + 1] = uint8_t(20 * i), dst0[4 * i + 2] = 255,
                 dst0[4 * i + 3] = uint8_t(255 - 25 * i);
    }
    // Adding 255 before the shift keeps the ends exact: a = 0 returns d and a = 255 returns s. For
    // pixel 1, blue is (100 * 225 + 10 * 30 + 255) >> 8 = 90.
    auto over = [](int d, int s, int a) { return (d * (255 - a) + s * a + 255) >> 8; };
    // 0x01: source over destination.
    auto dst = dst0;
    // The compositing mode sits in the second byte of the first argument, so mode 0x01 is passed
    // as 0x100.
    ASSERT_EQ(Scaler(0x100, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGRA, dst.data(), w * 4, w, h, nullptr, 0,
                     nullptr, nullptr),
              1);
    for (int i = 0; i < w * h; ++i) {
        const int a = src[4 * i + 3];
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[4 * i + c], over(dst0[4 * i + c], src[4 * i + c], a));
        // Alpha blends as a channel whose incoming value is 255. For pixel 1 the old alpha 230 and
        // a = 30 give (230 * 225 + 255 * 30 + 255) >> 8 = 233.
        EXPECT_EQ(dst[4 * i + 3], over(dst0[4 * i + 3], 255, a));
    }
    // 0x03: destination over source.
    dst = dst0;
    ASSERT_EQ(Scaler(0x300, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGRA, dst.data(), w * 4, w, h, nullptr, 0,
                     nullptr, nullptr),
              1);
    for (int i = 0; i < w * h; ++i) {
        // The weight is taken from dst0 because dst has already been overwritten, and the roles in
        // over are swapped: the old destination now lies on top of the source.
        const int a = dst0[4 * i + 3];
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[4 * i + c], over(src[4 * i + c], dst0[4 * i + c], a));
        EXPECT_EQ(dst[4 * i + 3], over(src[4 * i + 3], 255, a));
    }
    // Towards BGR3 the mode is ignored; from BGR3 into BGRA it is a plain write (alpha 255).
    std::vector<uint8_t> b3(w * h * 3, 7), plain(w * h * 3);
    Scaler(0x100, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGR3, b3.data(), w * 3, w, h, nullptr, 0, nullptr,
           nullptr);
    Scaler(0, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGR3, plain.data(), w * 3, w, h, nullptr, 0, nullptr,
           nullptr);
    EXPECT_EQ(b3, plain);
    dst = dst0;
    Scaler(0x100, FOURCC_BGR3, plain.data(), w * 3, w, h, FOURCC_BGRA, dst.data(), w * 4, w, h, nullptr, 0, nullptr,
           nullptr);
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[4 * i + c], plain[3 * i + c]);
        EXPECT_EQ(dst[4 * i + 3], 255);
    }
}

// Collects what the line callback is handed, so the test can check the number of lines, their
// length and their bytes independently of what ends up in the destination.
struct Recorder {
    int calls = 0;
    int lastCount = 0;
    std::vector<uint8_t> got;
};
// Stands in for the final write of each line, so it must fill dst itself. count is in pixels, and
// the factor of 2 ties this function to formats with 2 bytes a pixel.
void recordLine(uintptr_t ctx, void* dst, const void* src, int count)
{
    auto* r = reinterpret_cast<Recorder*>(ctx);
    ++r->calls;
    r->lastCount = count;
    std::memcpy(dst, src, size_t(count) * 2); // YUYV lines
    r->got.insert(r->got.end(), static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + count * 2);
}

TEST(Scaler, CallerLineFunctionGetsConvertedLines)
{
    const int w = 8, h = 3;
    const auto src = smoothPicture(w, h);
    Recorder rec;
    // The recorder travels as an integer context and is cast back in recordLine, so it has to stay
    // alive and in place until the Scaler call returns.
    ScalerPut put = {recordLine, reinterpret_cast<uintptr_t>(&rec)};
    std::vector<uint8_t> viaPut(w * h * 2), direct(w * h * 2);
    // The 0xff mode in the second byte goes with a ScalerPut as the last argument. The lines
    // arrive already converted to YUYV, which is why recordLine can copy them straight through.
    ASSERT_EQ(Scaler(0xff00, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_YUYV, viaPut.data(), w * 2, w, h, nullptr, 0,
                     nullptr, &put),
              1);
    ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_YUYV, direct.data(), w * 2, w, h, nullptr, 0,
                     nullptr, nullptr),
              1);
    // One call for each output row, each with the full width. Together with the byte comparisons
    // below this shows that no line is split, repeated or delivered out of order.
    EXPECT_EQ(rec.calls, h);
    EXPECT_EQ(rec.lastCount, w);
    EXPECT_EQ(viaPut, direct);
    EXPECT_EQ(rec.got, direct);
    // A two-step chain with a caller function: YUYV to UYVY through VUYA, then the caller.
    Recorder rec2;
    ScalerPut put2 = {recordLine, reinterpret_cast<uintptr_t>(&rec2)};
    std::vector<uint8_t> uyvy(w * h * 2), uyvyDirect(w * h * 2);
    Scaler(0xff00, FOURCC_YUYV, direct.data(), w * 2, w, h, FOURCC_UYVY, uyvy.data(), w * 2, w, h, nullptr, 0, nullptr,
           &put2);
    Scaler(0, FOURCC_YUYV, direct.data(), w * 2, w, h, FOURCC_UYVY, uyvyDirect.data(), w * 2, w, h, nullptr, 0, nullptr,
           nullptr);
    EXPECT_EQ(rec2.calls, h);
    EXPECT_EQ(uyvy, uyvyDirect);
    // Walks in pixel pairs of 4 bytes, with 2 * i as the byte offset of a pair. YUYV stores Y0 U
    // Y1 V and UYVY stores U Y0 V Y1, so neighbouring bytes trade places.
    for (int i = 0; i < w * h; i += 2) {
        EXPECT_EQ(uyvyDirect[2 * i + 1], direct[2 * i]); // Y0
        EXPECT_EQ(uyvyDirect[2 * i], direct[2 * i + 1]); // U
    }
}

TEST(Scaler, PaletteSources)
{
    std::vector<uint8_t> pal(1024);
    // The first, second and fourth bytes differ from entry to entry and follow different rules, so
    // a wrong index or a swapped byte shows in the output. The varying fourth byte also reveals an
    // alpha that is forced to 255.
    for (int i = 0; i < 256; ++i)
        pal[4 * i] = uint8_t(i), pal[4 * i + 1] = uint8_t(255 - i), pal[4 * i + 2] = 90,
                pal[4 * i + 3] = uint8_t(i ^ 0x55);
    const int w = 6, h = 2;
    // Includes the end indices 0 and 255 and some repeats; 200 and 255 would go wrong if an index
    // were treated as signed.
    std::vector<uint8_t> idx = {0, 1, 2, 200, 255, 7, 9, 8, 7, 6, 5, 4};
    std::vector<uint8_t> vuya(w * h * 4);
    ASSERT_EQ(Scaler(0, FOURCC_LUT8, idx.data(), w, w, h, FOURCC_VUYA, vuya.data(), w * 4, w, h, pal.data(), 1, nullptr,
                     nullptr),
              1);
    // The palette bytes must arrive unchanged, so a palette has to hold colours already in the
    // destination's 4-byte layout. The BGRA call below relies on the same rule.
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(0, std::memcmp(&vuya[4 * i], &pal[4 * idx[size_t(i)]], 4)) << i;
    std::vector<uint8_t> yuyv(w * h * 2), want(w * h * 2);
    ASSERT_EQ(Scaler(0, FOURCC_LUT8, idx.data(), w, w, h, FOURCC_YUYV, yuyv.data(), w * 2, w, h, pal.data(), 0, nullptr,
                     nullptr),
              1);
    // Converts both rows as a single line of 12 pixels. This matches the row-by-row result because
    // the width of 6 is even, so no chroma pair spans two rows.
    YUYV_from_VUYA_mmx(0, want.data(), vuya.data(), w * h);
    EXPECT_EQ(yuyv, want);
    std::vector<uint8_t> bgra(w * h * 4);
    Scaler(0, FOURCC_LUT8, idx.data(), w, w, h, FOURCC_BGRA, bgra.data(), w * 4, w, h, pal.data(), 2, nullptr, nullptr);
    EXPECT_EQ(bgra, vuya); // all four palette bytes copied
}

TEST(Scaler, Rgb3WrapperPassesAsBgr3)
{
    const int w = 10, h = 6;
    const auto src = smoothPicture(w, h);
    std::vector<uint8_t> a(w * h * 3), b(w * h * 3);
    // Scaler itself returns 0 for RGB3, so the wrapper has to map the code before the call. The
    // bytes must equal those of a direct BGR3 call, with no reordering of the channels.
    ASSERT_EQ(Scaler_BGRA_FourCC(0, FOURCC_RGB3, src.data(), w * 4, w, h, a.data(), w * 3, w, h, nullptr, 1, nullptr,
                                 nullptr),
              1);
    Scaler(0, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGR3, b.data(), w * 3, w, h, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(a, b);
    std::vector<uint8_t> c(w * h * 4), d(w * h * 4);
    ASSERT_EQ(
        Scaler_FourCC_BGRA(0, FOURCC_RGB3, a.data(), w * 3, w, h, c.data(), w * 4, w, h, nullptr, 1, nullptr, nullptr),
        1);
    Scaler(0, FOURCC_BGR3, a.data(), w * 3, w, h, FOURCC_BGRA, d.data(), w * 4, w, h, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(c, d);
}

TEST(Scaler, PlanarPairsKeepColoursInTheirPlanes)
{
    const int w = 8, h = 4;
    // Holds 32 luma bytes followed by two 4 x 2 chroma planes of 8 bytes, 48 in all. Each plane
    // gets its own flat value, so a plane read from the wrong offset shows at once.
    std::vector<uint8_t> i420(w * h + 2 * (w / 2) * (h / 2));
    std::memset(i420.data(), 100, w * h);
    std::memset(i420.data() + w * h, 30, (w / 2) * (h / 2));                      // U
    std::memset(i420.data() + w * h + (w / 2) * (h / 2), 220, (w / 2) * (h / 2)); // V
    std::vector<uint8_t> yv12(i420.size(), 0);
    ASSERT_EQ(
        Scaler(0, FOURCC_I420, i420.data(), w, w, h, FOURCC_YV12, yv12.data(), w, w, h, nullptr, 1, nullptr, nullptr),
        1);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(yv12[size_t(i)], 100);
    for (int i = 0; i < (w / 2) * (h / 2); ++i) {
        ASSERT_EQ(yv12[size_t(w * h + i)], 220);                    // V first in YV12
        ASSERT_EQ(yv12[size_t(w * h + (w / 2) * (h / 2) + i)], 30); // then U
    }
    // 0x10 into a larger picture: each plane's top-left block, planes found at the buffers' own sizes.
    std::vector<uint8_t> big(16 * 8 + 2 * 8 * 4, 0xAA);
    // The 16 x 8 destination has its U plane at byte 128 and its V plane at 128 + 32 = 160, with a
    // chroma pitch of 8. Offsets worked out from the 8 x 4 source would put the chroma inside the
    // luma plane.
    ASSERT_EQ(Scaler(0, FOURCC_I420, i420.data(), w, w, h, FOURCC_I420, big.data(), 16, 16, 8, nullptr, 0x10, nullptr,
                     nullptr),
              1);
    EXPECT_EQ(big[0], 100);
    EXPECT_EQ(big[8], 0xAA);
    EXPECT_EQ(big[16 * 8], 30);          // U plane of the 16 x 8 picture
    EXPECT_EQ(big[16 * 8 + 4], 0xAA);    // beyond the copied 4 x 2 block
    EXPECT_EQ(big[16 * 8 + 8 * 4], 220); // V plane
    std::vector<uint8_t> same(i420.size(), 0);
    Scaler(0, FOURCC_I420, i420.data(), w, w, h, FOURCC_I420, same.data(), w, w, h, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(same, i420);
}

TEST(Scaler, FieldsScaleEachFieldAlone)
{
    const int w = 4;
    // Dividing a sample by 50 gives its row and the remainder its column, so an output sample
    // tells where it came from. The largest value is 253, so nothing wraps.
    std::vector<uint8_t> src(w * 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < w; ++x) src[size_t(y * w + x)] = uint8_t(y * 50 + x);
    {
        std::vector<uint8_t> dst(w * 6, 0);
        // 0x100 selects scaling by fields. With equal sizes each field maps one to one, so
        // splitting and interleaving them must reproduce the picture.
        ASSERT_EQ(Scaler(0, FOURCC_GRAY, src.data(), w, w, 6, FOURCC_GRAY, dst.data(), w, w, 6, nullptr, 0x100, nullptr,
                         nullptr),
                  1);
        EXPECT_EQ(dst, src);
    }
    // Odd height: rows 0, 2, 4 form the even field and rows 1, 3 the odd field; no row 5 is touched.
    const int h = 5;
    // The 16 bytes after the 5 rows are a guard. Taking both fields as 3 rows high would write a
    // row 5, which starts exactly there.
    std::vector<uint8_t> dst(w * h + 16, 0xEE);
    std::vector<uint8_t> src5(src.begin(), src.begin() + w * h);
    ASSERT_EQ(Scaler(0, FOURCC_GRAY, src5.data(), w, w, h, FOURCC_GRAY, dst.data(), w, w, h, nullptr, 0x100, nullptr,
                     nullptr),
              1);
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; ++x) EXPECT_EQ(dst[size_t(y * w + x)], src5[size_t(y * w + x)]) << y;
    for (int i = w * h; i < w * h + 16; ++i) EXPECT_EQ(dst[size_t(i)], 0xEE) << "written past the picture";
    // Doubling the height by fields: each output row comes from the same field.
    std::vector<uint8_t> tall(w * 10, 0);
    // The source is again 5 rows high: its even field of 3 rows and its odd field of 2 rows each
    // fill 5 of the 10 output rows.
    Scaler(0, FOURCC_GRAY, src.data(), w, w, h, FOURCC_GRAY, tall.data(), w, w, 10, nullptr, 0x100, nullptr, nullptr);
    // The low flag bits select filter 0, so samples are not blended and the division recovers the
    // source row. Output row 3, for example, must hold 50 or 150, from source row 1 or 3.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(tall[size_t(y * w)] / 50 % 2, y % 2) << "row " << y;
}

TEST(Scaler, OddWidthIn422LeavesLastPixel)
{
    // The 5-pixel destination has two whole pairs and a single pixel left over. Its bytes 8 and 9
    // in each 10-byte row cannot form a pair and must keep the 0x77 fill.
    const int w = 6, h = 2;
    const auto src = randomBytes(size_t(w) * 2 * h, 9);
    std::vector<uint8_t> dst(10 * h, 0x77);
    ASSERT_EQ(Scaler(0, FOURCC_YUYV, src.data(), w * 2, w, h, FOURCC_YUYV, dst.data(), 10, 5, h, nullptr, 0, nullptr,
                     nullptr),
              1);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(dst[size_t(y * 10 + 8)], 0x77);
        EXPECT_EQ(dst[size_t(y * 10 + 9)], 0x77);
    }
}

TEST(Scaler, DegenerateSizesStayInsideTheBuffers)
{
    // Under the sanitizers every read and write is checked: one-sample axes, one-row
    // sources, zero heights, single end-point entries and short 4:2:2 lines.
    struct Case {
        const char* name;
        uint32_t s, d;
        // sbpp and dbpp are bytes a pixel. They size the buffers and pitches, so a wrong value in
        // a new case would make the test itself overrun.
        int sbpp, dbpp, sw, sh, dw, dh;
        uint32_t flags;
    } cases[] = {
        {"1x1 up nearest", FOURCC_BGRA, FOURCC_BGRA, 4, 4, 1, 1, 8, 8, 0},
        {"1x1 up decimating", FOURCC_BGRA, FOURCC_BGRA, 4, 4, 1, 1, 8, 8, 1},
        {"1x1 up bilinear", FOURCC_BGRA, FOURCC_BGRA, 4, 4, 1, 1, 8, 8, 2},
        {"one row bilinear", FOURCC_BGR3, FOURCC_BGRA, 3, 4, 7, 1, 9, 5, 2},
        {"one column bilinear", FOURCC_GRAY, FOURCC_GRAY, 1, 1, 1, 7, 4, 9, 2},
        {"one row decimating", FOURCC_GRAY, FOURCC_BGR3, 1, 3, 30, 1, 4, 3, 1},
        {"zero height", FOURCC_BGRA, FOURCC_BGRA, 4, 4, 4, 4, 4, 0, 2},
        {"end points one row", FOURCC_BGRA, FOURCC_BGRA, 4, 4, 9, 9, 5, 1, 2 | (3u << 14) | (3u << 12)},
        {"end points one chroma", FOURCC_YUYV, FOURCC_YUYV, 2, 2, 16, 4, 2, 3, 2 | (3u << 12)},
        {"422 two pixels", FOURCC_YUYV, FOURCC_BGRA, 2, 4, 2, 3, 11, 5, 2},
        {"422 three pixels", FOURCC_UYVY, FOURCC_UYVY, 2, 2, 3, 3, 8, 4, 1},
        {"422 one pixel", FOURCC_UYVY, FOURCC_UYVY, 2, 2, 1, 3, 8, 4, 1},
        {"422 short decimation", FOURCC_YUYV, FOURCC_YUYV, 2, 2, 40, 4, 4, 2, 1},
        {"palette one sample", FOURCC_LUT8, FOURCC_BGRA, 1, 4, 1, 1, 5, 5, 2},
        {"width one dst", FOURCC_BGRA, FOURCC_BGRA, 4, 4, 8, 8, 1, 8, 2},
        {"pyramid with narrow lines", FOURCC_YUYV, FOURCC_BGR3, 2, 3, 10, 38, 9, 5, 1},
    };
    std::vector<uint8_t> pal(1024, 9);
    for (const Case& c : cases) {
        // The buffers have no padding, so a read one sample past the last row leaves the
        // allocation, where a sanitizer can see it. A 3-pixel UYVY row is just 6 bytes: its last
        // pixel has a U but no V.
        std::vector<uint8_t> src = randomBytes(size_t(c.sw) * c.sbpp * c.sh, 11);
        // A height of 0 still gets one row of storage, so the destination pointer refers to real
        // memory in the zero height case.
        std::vector<uint8_t> dst(size_t(c.dw) * c.dbpp * std::max(c.dh, 1), 0);
        // Success is expected in every case, zero height included: an empty destination is valid
        // and does not count as an unsupported request. The palette is passed throughout but
        // matters to LUT8 alone.
        EXPECT_EQ(Scaler(0, c.s, src.data(), c.sw * c.sbpp, c.sw, c.sh, c.d, dst.data(), c.dw * c.dbpp, c.dw, c.dh,
                         pal.data(), c.flags, nullptr, nullptr),
                  1)
            << c.name;
    }
    // A 1x1 picture scaled up is flat in every filter.
    const uint8_t px[4] = {10, 20, 30, 40};
    for (uint32_t f : {0u, 1u, 2u}) {
        std::vector<uint8_t> out(8 * 8 * 4);
        Scaler(0, FOURCC_BGRA, px, 4, 1, 1, FOURCC_BGRA, out.data(), 32, 8, 8, nullptr, f, nullptr, nullptr);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(0, std::memcmp(&out[size_t(4 * i)], px, 4)) << "filter " << f;
    }
}

TEST(Scaler, WidePicturesUseBoundedScratch)
{
    // Lines are far wider than in the other tests and shrink by a factor that is not whole (20000
    // / 9000), with decimation and a conversion to YUYV in the same call.
    const int sw = 20000, sh = 3, dw = 9000, dh = 2;
    std::vector<uint8_t> src(size_t(sw) * 4 * sh, 128), dst(size_t(dw) * 4 * dh, 0);
    ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), sw * 4, sw, sh, FOURCC_YUYV, dst.data(), dw * 2, dw, dh, nullptr, 1,
                     nullptr, nullptr),
              1);
    // Byte 0 of a YUYV line is Y. In video range it comes to 16 + 219 * 128 / 255 = 125.9, rounded
    // to 126.
    EXPECT_EQ(dst[0], 126); // grey 128 gives Y 126
}

TEST(Kernels, WeightExtremesGiveTheSamples)
{
    // The two lines together hold all 65536 pairs of byte values, so each weight is tested
    // exhaustively in a single call.
    std::vector<uint8_t> a(256 * 256), b(256 * 256);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) a[size_t(i * 256 + j)] = uint8_t(i), b[size_t(i * 256 + j)] = uint8_t(j);
    const uint8_t* lines[2] = {a.data(), b.data()};
    std::vector<uint8_t> out(a.size());
    uint16_t w = 0;
    I_RescaleRow_GRAY_GRAY(out.data(), lines, int(a.size()), &w);
    EXPECT_EQ(out, a);
    // 65535 is the largest weight and falls just short of 1, yet it must return the second line
    // exactly. Plain truncation would turn 0 and 255 into 255 * 65535 >> 16 = 254.
    w = 65535;
    I_RescaleRow_GRAY_GRAY(out.data(), lines, int(a.size()), &w);
    EXPECT_EQ(out, b);
}

TEST(Kernels, ShortLinesAreNotDecimated)
{
    // The decimators work in place, so an unchanged buffer shows that the call did nothing. The
    // limits tried are 5 pixels for the formats with full samples and 11 for 4:2:2, where chroma
    // has half as many samples.
    std::vector<uint8_t> line = randomBytes(64, 4), copy = line;
    decimate_x2_line_XXXA(line.data(), 5);
    decimate_x2_line_GRAY(line.data(), 5);
    decimate_x2_line_BGR3(line.data(), 5);
    decimate_x2_line_YUYV_YUYV(line.data(), 11);
    decimate_x2_line_UYVY_UYVY(line.data(), 11);
    EXPECT_EQ(line, copy);
    line_filter_GRAY(line.data(), copy.data(), 2);
    EXPECT_EQ(line, copy);
}

TEST(Kernels, DecimatorTaps)
{
    // Output i is centred on source sample 2i. The long filter uses the centre and the samples 1
    // and 3 away with weights 16, 9 and -1, which sum to 32; where it would not fit near an end,
    // weights 1, 2, 1 are used and the first sample is repeated.
    std::vector<uint8_t> l = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    decimate_x2_line_GRAY(l.data(), 10);
    // out0 = (3*10+20+2)>>2, out1 = (20+60+40+2)>>2, out2 = (16*50+9*(40+60)-20-80+15)>>5,
    // out3 = (60+140+80+2)>>2 (h = 5: out3 is the 7-tap middle), out4 = (70+160+90+2)>>2
    EXPECT_EQ(l[0], 13);
    EXPECT_EQ(l[1], 30);
    // Centred on 50, with neighbours 40 and 60 and outer taps 20 and 80: 1615 >> 5 = 50.
    EXPECT_EQ(l[2], (16 * 50 + 9 * 100 - 20 - 80 + 15) >> 5);
    // Centred on 70, with the outer taps at 40 and 100, the last sample: 2255 >> 5 = 70. This is
    // the last output for which the long filter fits.
    EXPECT_EQ(l[3], (16 * 70 + 9 * (60 + 80) - 40 - 100 + 15) >> 5);
    EXPECT_EQ(l[4], (80 + 2 * 90 + 100 + 2) >> 2);
    // The rows are blended with weights 1, 2, 1 and rounded: (0 + 8 + 8 + 2) >> 2 = 4 and (100 +
    // 200 + 101 + 2) >> 2 = 100. The column of 255 checks that the sum does not overflow a byte.
    const uint8_t r0[3] = {0, 100, 255}, r1[3] = {4, 100, 255}, r2[3] = {8, 101, 255};
    const uint8_t* rows[3] = {r0, r1, r2};
    uint8_t o[3];
    decimate_2v_3taps(o, rows, 3);
    EXPECT_EQ(o[0], 4);
    EXPECT_EQ(o[1], 100);
    EXPECT_EQ(o[2], 255);
}

// Encodes the row number in the samples, so a blended value shows which rows went into it. It
// fills just 2 bytes, the line width used by the pyramid test.
void fakeSource(uint8_t* line, int row, const ScalerSourceContext*) { line[0] = line[1] = uint8_t(row * 10); }

TEST(Kernels, PyramidRepeatsEdgeRows)
{
    uint8_t bufs[5][16];
    // A row of -1 marks a holder as empty. Any real row number here would present uninitialised
    // bytes as a line already fetched.
    ScalerLineHolder h0[3] = {{-1, bufs[0]}, {-1, bufs[1]}, {-1, bufs[2]}};
    ScalerLineHolder h1[2] = {{-1, bufs[3]}, {-1, bufs[4]}};
    ScaleEntry rows[2] = {{0, 0}, {1, 32768}};
    // l0 takes its lines from fakeSource, while l1 has no source function and takes them from l0
    // through the pointer, so l0 must outlive l1. The initialisers are positional and depend on
    // the field order of ScalerLevel.
    ScalerLevel l0 = {0, 1, 3, 2, h0, nullptr, 4, 2, 2, nullptr, fakeSource, nullptr, decimate_2v_3taps, nullptr};
    ScalerLevel l1 = {1, 0, 2, 1, h1, rows, 2, 2, 2, nullptr, nullptr, &l0, decimate_2v_3taps, I_RescaleRow_GRAY_GRAY};
    uint8_t out[2];
    // Level 0 output row 0 blends rows -1 (= 0), 0, 1: (0 + 0 + 10 + 2) >> 2.
    get_decimated_line(out, 0, &l0);
    EXPECT_EQ(out[0], 3);
    // Row 1 blends rows 1, 2, 3 of the 4 source rows: (10 + 40 + 30 + 2) >> 2.
    get_decimated_line(out, 1, &l0);
    EXPECT_EQ(out[0], 20);
    // Top: halfway between level-0 rows 1 and 2 (2 clamps to 1, the last of 2 rows).
    for (auto& h : h0) h.row = -1;
    get_decimated_line(out, 1, &l1);
    EXPECT_EQ(out[0], 20);
}

// --- ffmpeg as the judge -------------------------------------------------------
// The plain-form run (VM_CPU_FEATURES forced) gives the same bytes, proven by the kernel
// harness, so the judge runs once.
bool forcedRun() { return std::getenv("VM_CPU_FEATURES") != nullptr; }

// A failed write is recorded as a test failure but does not stop the caller, which still gets the
// path back.
std::string writeRaw(const std::string& name, const std::vector<uint8_t>& data)
{
    std::string p = vmtest::tempPath(name);
    EXPECT_TRUE(vmtest::writeFile(p, data.data(), data.size()));
    return p;
}

TEST(ScalerJudge, PackedYuvDecodesBackToTheSource)
{
    if (forcedRun()) GTEST_SKIP() << "the forced plain-form run";
    VM_REQUIRE_FFMPEG();
    const int w = 96, h = 64;
    const auto src = smoothPicture(w, h);
    struct Case {
        const char* name;
        uint32_t cc;
        int bpp;
        // The ffmpeg name for the same byte order. Raw video has no header, so the pixel format
        // and the size must be passed along with the file for it to be read properly.
        const char* fmt;
    } cases[] = {{"YUY2", FOURCC_YUYV, 2, "yuyv422"}, {"UYVY", FOURCC_UYVY, 2, "uyvy422"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(size_t(w) * h * c.bpp);
        // Source and destination have the same size, so the error measured below comes from colour
        // conversion and chroma subsampling, not from scaling.
        ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), w * 4, w, h, c.cc, out.data(), w * c.bpp, w, h, nullptr, 0,
                         nullptr, nullptr),
                  1);
        std::string path = writeRaw(std::string("pic_") + c.name + ".raw", out);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        auto back = vmtest::decodeVideo(path, "bgra", {"-f", "rawvideo", "-pix_fmt", c.fmt, "-s", size});
        ASSERT_TRUE(back.has_value()) << c.name;
        ASSERT_EQ(back->size(), src.size()) << c.name;
        // Compare colour channels only (alpha is not carried by the 4:2:2 layouts).
        std::vector<uint8_t> a, b;
        for (size_t i = 0; i < src.size(); ++i)
            if (i % 4 != 3) a.push_back(src[i]), b.push_back((*back)[i]);
        const double psnr = vmtest::psnr8(a.data(), b.data(), a.size());
        std::printf("%s round trip through ffmpeg: PSNR %.2f dB\n", c.name, psnr);
        // 40 dB means a mean square error of about 6.5, or roughly 2.5 levels. A swapped U and V
        // or a wrong value range would land far below that.
        EXPECT_GT(psnr, 40.0) << c.name;
    }
    // And the other way: ffmpeg's YUY2 of the source, read back by the scaler.
    std::string in = writeRaw("pic_src.bgra", src);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    auto yuyv = vmtest::decodeVideo(in, "yuyv422", {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size});
    ASSERT_TRUE(yuyv.has_value());
    std::vector<uint8_t> rgb(src.size());
    ASSERT_EQ(Scaler(0, FOURCC_YUYV, yuyv->data(), w * 2, w, h, FOURCC_BGRA, rgb.data(), w * 4, w, h, nullptr, 0,
                     nullptr, nullptr),
              1);
    // Here all four channels are compared, so the scaler must also write alpha 255 to match the
    // opaque source.
    EXPECT_GT(vmtest::psnr8(rgb.data(), src.data(), src.size()), 40.0);
}

TEST(ScalerJudge, ScalingAgreesWithFfmpeg)
{
    if (forcedRun()) GTEST_SKIP() << "the forced plain-form run";
    VM_REQUIRE_FFMPEG();
    const int w = 160, h = 120;
    const auto src = smoothPicture(w, h);
    std::string in = writeRaw("scale_src.bgra", src);
    // The 160 x 120 source is taken through whole and fractional ratios, through enlarging, and
    // through one case that widens while it flattens. The flags 1 and 2 pick the decimating and
    // the bilinear filter.
    struct Case {
        const char* name;
        int dw, dh;
        uint32_t flags;
    } cases[] = {{"halve decimating", 80, 60, 1},    {"third decimating", 53, 40, 1}, {"double bilinear", 320, 240, 2},
                 {"up 1.5 decimating", 240, 180, 1}, {"down bilinear", 100, 75, 2},   {"anamorphic", 200, 50, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> ours(size_t(c.dw) * c.dh * 4);
        ASSERT_EQ(Scaler(0, FOURCC_BGRA, src.data(), w * 4, w, h, FOURCC_BGRA, ours.data(), c.dw * 4, c.dw, c.dh,
                         nullptr, c.flags, nullptr, nullptr),
                  1);
        // The first option list describes the raw input and the second sets the output filter. The
        // area scaler averages the source pixels under each output pixel, which gives an
        // independent reference at any ratio.
        auto ref = vmtest::decodeVideo(
            in, "bgra", {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", std::to_string(w) + "x" + std::to_string(h)},
            {"-vf", "scale=" + std::to_string(c.dw) + ":" + std::to_string(c.dh) + ":flags=area"});
        ASSERT_TRUE(ref.has_value()) << c.name;
        ASSERT_EQ(ref->size(), ours.size()) << c.name;
        const double psnr = vmtest::psnr8(ours.data(), ref->data(), ours.size());
        std::printf("%s against ffmpeg's area scaler: PSNR %.2f dB\n", c.name, psnr);
        // 32 dB allows an error of about 6.4 levels. The limit is looser than for the round trip
        // because the two scalers use different filters, but a shift of the picture or a wrong
        // stride still fails.
        EXPECT_GT(psnr, 32.0) << c.name;
    }
}

TEST(ScalerJudge, PlanarScalingAgreesWithFfmpeg)
{
    if (forcedRun()) GTEST_SKIP() << "the forced plain-form run";
    VM_REQUIRE_FFMPEG();
    const int w = 128, h = 96, dw = 64, dh = 48;
    const auto bgra = smoothPicture(w, h);
    std::string in = writeRaw("planar_src.bgra", bgra);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // ffmpeg makes the 4:2:0 planes, so the scaler's own colour conversion plays no part in this
    // result.
    auto i420 = vmtest::decodeVideo(in, "yuv420p", {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size});
    ASSERT_TRUE(i420.has_value());
    std::vector<uint8_t> ours(size_t(dw) * dh * 3 / 2);
    ASSERT_EQ(Scaler(0, FOURCC_I420, i420->data(), w, w, h, FOURCC_YV12, ours.data(), dw, dw, dh, nullptr, 1, nullptr,
                     nullptr),
              1);
    // The reference starts from the same I420 bytes that the scaler was given, so any difference
    // comes from scaling or from the order of the planes.
    std::string yuv = writeRaw("planar_src.yuv", *i420);
    auto ref = vmtest::decodeVideo(yuv, "yuv420p", {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size},
                                   {"-vf", "scale=" + std::to_string(dw) + ":" + std::to_string(dh) + ":flags=area"});
    ASSERT_TRUE(ref.has_value());
    // For 64 x 48 the luma plane has 3072 bytes and each chroma plane 768. V therefore starts at
    // 3072 in our YV12 output but at 3840 in the reference.
    const size_t ySize = size_t(dw) * dh, cSize = ySize / 4;
    EXPECT_GT(vmtest::psnr8(ours.data(), ref->data(), ySize), 32.0) << "luma";
    // YV12 keeps V first: compare with the reference's V (its third plane) and U.
    EXPECT_GT(vmtest::psnr8(ours.data() + ySize, ref->data() + ySize + cSize, cSize), 32.0) << "V";
    EXPECT_GT(vmtest::psnr8(ours.data() + ySize + cSize, ref->data() + ySize, cSize), 32.0) << "U";
}

} // namespace
