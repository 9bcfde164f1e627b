// Kernels and time mapping of the media sources, from the plug-in's object library.
#include <gtest/gtest.h>

#include <vector>

#include "mediasource.h"

namespace {

// At the default timebase of 25 a frame lasts 0.04 s, which explains the expected 12.0 - 0.04 and
// 9.96 below.
SRCOpenVInfo record(int alignment, int reverse = 0, double timebase = 25.0)
{
    SRCOpenVInfo r;
    r.alignment = alignment;
    r.reverse = reverse;
    r.timebase = timebase;
    return r;
}

} // namespace

TEST(TimeMapping, LengthControls)
{
    // rel is the time since the clip's start, and t0 and t2 bound the media range. Right alignment
    // counts back from the end: 19 s of 20 leaves 1 s, so 12 - 1 = 11, while 5 s of 20 would give
    // -3 and is limited to 0. A left loop over 2 to 12 is back at 2 after 10 s. Fitting scales: 2
    // + 5/20 * 10 = 4.5. Past the out point a fixed clip reports an error and media stays at 11.5.
    struct Case {
        const char* what;
        int alignment, reverse;
        double rel, length, t0, t2;
        double media;
        int last, error;
    } cases[] = {
        {"fixed inside", ALIGN_FIXED, 0, 3.0, 5.0, 1.0, 11.0, 4.0, 0, 0},
        {"fixed beyond the out point", ALIGN_FIXED, 0, 10.5, 12.0, 1.0, 11.0, 11.5, 0, 1},
        {"left-aligned holds the last frame", ALIGN_LEFT, 0, 15.0, 20.0, 0.0, 12.0, 12.0 - 0.04, 1, 0},
        {"right-aligned 19 s", ALIGN_RIGHT, 0, 19.0, 20.0, 0.0, 12.0, 11.0, 0, 0},
        {"right-aligned 10 s", ALIGN_RIGHT, 0, 10.0, 20.0, 0.0, 12.0, 2.0, 0, 0},
        {"right-aligned limited to the in point", ALIGN_RIGHT, 0, 5.0, 20.0, 0.0, 12.0, 0.0, 0, 0},
        {"left loop 8 s", ALIGN_LEFT_LOOP, 0, 8.0, 30.0, 2.0, 12.0, 10.0, 0, 0},
        {"left loop 10 s", ALIGN_LEFT_LOOP, 0, 10.0, 30.0, 2.0, 12.0, 2.0, 0, 0},
        {"right loop", ALIGN_RIGHT_LOOP, 0, 25.0, 30.0, 2.0, 12.0, 7.0, 0, 0},
        {"fitting", ALIGN_FIT, 0, 5.0, 20.0, 2.0, 12.0, 4.5, 0, 0},
        {"reverse at clip start", ALIGN_FIXED, 1, 0.0, 10.0, 0.0, 12.0, 9.96, 0, 0},
        {"no I/O range", ALIGN_FIXED, 0, 3.0, 10.0, 4.0, 4.0, 4.0, 0, 0},
    };
    for (const Case& c : cases) {
        const SRCOpenVInfo r = record(c.alignment, c.reverse);
        const ClipTime t = MapClipTime(r, c.rel, c.rel / c.length, c.length, c.t0, c.t2);
        EXPECT_NEAR(t.media, c.media, 1e-5) << c.what;
        EXPECT_EQ(t.last, c.last) << c.what;
        EXPECT_EQ(t.error, c.error) << c.what;
    }
}

TEST(Kernels, MixBuffers)
{
    // The weight belongs to src and works in 4096ths: 0.25 is 1024, which leaves 3072 for dst and
    // gives 175. Fractions are dropped, so 0.5 between 0 and 255 gives 127, not 128.
    struct Case {
        double weight;
        uint8_t dst, src, expected;
    } cases[] = {
        {0.25, 200, 100, uint8_t((100 * 1024 + 200 * 3072) >> 12)},
        {0.0, 17, 250, 17},
        {1.0, 17, 250, 250},
        {0.5, 255, 255, 255},
        {0.5, 0, 255, 127},
        {1.7, 10, 20, 20}, // weights outside 0..1 are limited
    };
    for (const Case& c : cases) {
        // Two rows of 3 bytes, 5 bytes apart: the gap bytes stay as they were.
        std::vector<uint8_t> dst(10, c.dst), src(10, c.src);
        // Only dst gets the marker 9; src keeps its own value in the gaps, so mixing whole strides
        // would show in the cases with a weight above 0.
        dst[3] = dst[4] = dst[8] = dst[9] = 9;
        mix_buffers(dst.data(), src.data(), 3, 2, 5, c.weight);
        for (int i : {0, 1, 2, 5, 6, 7}) EXPECT_EQ(dst[size_t(i)], c.expected) << c.weight << " byte " << i;
        for (int i : {3, 4, 8, 9}) EXPECT_EQ(dst[size_t(i)], 9) << c.weight;
    }
}

TEST(Kernels, RebuildFieldLines)
{
    // Line y starts as 10 + 8 y², so an average differs from the line it replaces.
    struct Case {
        // Parity picks the lines that are rebuilt: 0 the even ones, 1 the odd ones. The other
        // lines must come through unchanged.
        int height, parity;
        std::vector<int> expected;
    } cases[] = {
        {4, 0, {18, 18, 50, 82}},      // line 0 copies 1, line 2 averages 1 and 3
        {4, 1, {10, 26, 42, 42}},      // line 1 averages 0 and 2, the last copies 2
        {5, 0, {18, 18, 50, 82, 82}},  // the walk ends on the last line: a copy
        {5, 1, {10, 26, 42, 90, 138}}, // the walk ends past it
        {1, 0, {10}},
    };
    for (const Case& c : cases) {
        const int bpl = 3;
        std::vector<uint8_t> buf(size_t(c.height * bpl));
        for (int y = 0; y < c.height; ++y)
            for (int i = 0; i < bpl; ++i) buf[size_t(y * bpl + i)] = uint8_t(10 + 8 * y * y);
        RebuildFieldLines(buf.data(), c.height, bpl, c.parity);
        std::vector<int> got;
        for (int y = 0; y < c.height; ++y) got.push_back(buf[size_t(y * bpl + 1)]);
        EXPECT_EQ(got, c.expected) << c.height << " lines, parity " << c.parity;
    }
}

TEST(Kernels, IntegerGainsSaturate)
{
    // A gain of 1.0 is 32768 here. 30000 at volume 2.0 would be 60000 and must stop at 32767
    // instead of wrapping to a negative sample.
    struct Case16 {
        int16_t s;
        double volume;
        int16_t expected;
    } cases16[] = {
        {1000, 0.5, 500},    {-1000, 0.5, -500},    {32767, 1.0, 32767},
        {30000, 2.0, 32767}, {-30000, 2.0, -32768}, {123, 0.0, 0},
    };
    for (const Case16& c : cases16)
        EXPECT_EQ(ScaleSample16(c.s, int32_t(float(c.volume) * 32768.0f)), c.expected) << c.s;
    // Eight-bit samples are unsigned with silence at 128, and 256 is a gain of 1.0. The gain acts
    // on the distance from 128: 200 at 0.5 gives 128 + 36 = 164, and 10 at 3.0 gives 128 - 354,
    // limited to 0.
    struct Case8 {
        uint8_t s;
        double volume;
        uint8_t expected;
    } cases8[] = {
        {200, 0.5, 164}, {128, 3.0, 128}, {250, 3.0, 255}, {10, 3.0, 0}, {0, 1.0, 0},
    };
    for (const Case8& c : cases8)
        EXPECT_EQ(ScaleSample8(c.s, int32_t(float(c.volume) * 256.0f)), c.expected) << int(c.s);
}
