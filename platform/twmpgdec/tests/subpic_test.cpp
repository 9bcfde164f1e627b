// The subpicture stream: units made by a small encoder of the public format, drawn
// onto pictures and judged pixel by pixel against the bitmap.
#include "spu_encoder.h"
#include "twmpgdec.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Feeds encoded units to the subpicture stream and compares the drawn pictures with values
// computed from the same bitmap. Stream owns the decoder and wraps its calls, I420 supplies a flat
// picture to draw on, and setPalette() gives entries whose values reveal which one was used. The
// tests cover display times, replacement and reset, picture layouts, and refused input.
uint32_t fc(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

// Closes the stream when the test leaves its scope, also after a failed ASSERT.
struct Stream {
    bufstream* bs = open_MPEGdec_Subpic_stream(nullptr, 1, 0);
    ~Stream()
    {
        if (bs) {
            bs->done(bs, 1);
            bs->release(bs);
        }
    }
    int notice(uint32_t code, void* data = nullptr, uint32_t size = 0) { return bs->notice(bs, 0, code, data, size); }
    int64_t due()
    {
        int64_t t = 0;
        notice(TWDEC_SUBPIC_DUE, &t, 8);
        return t;
    }
    void feed(const std::vector<uint8_t>& unit, int64_t time)
    {
        // The time goes first because the decoder reads it when the unit's last byte arrives.
        notice(TWDEC_SUBPIC_DATA_TIME, &time, 8);
        // In two pieces, as packets bring them.
        const uint32_t half = uint32_t(unit.size() / 2);
        // Half a unit is taken whole but must not yet report a result.
        EXPECT_EQ(bs->copy(bs, const_cast<uint8_t*>(unit.data()), half), half);
        EXPECT_EQ(notice(TWDEC_STATUS) & TWDEC_ST_RESULT, 0);
        std::vector<uint8_t> rest(unit.begin() + half, unit.end());
        rest.insert(rest.end(), {0xAA, 0xBB}); // the next unit's bytes stay with the caller
        EXPECT_EQ(bs->copy(bs, rest.data(), uint32_t(rest.size())), uint32_t(unit.size() - half));
        EXPECT_EQ(notice(TWDEC_STATUS) & TWDEC_ST_RESULT, TWDEC_ST_RESULT);
    }
    int draw(twFrameDesc& f, int64_t time)
    {
        // Drawing uses the time set last, so it is given before the draw itself.
        notice(TWDEC_SUBPIC_PICTURE_TIME, &time, 8);
        return notice(TWDEC_SUBPIC_DRAW, &f, sizeof f);
    }
};

// A flat picture of Y 100, U 90 and V 160, so touched samples stand out. desc points into this
// object's own vectors; a copy would go on drawing into the original.
struct I420 {
    int w, h;
    std::vector<uint8_t> y, u, v;
    twFrameDesc desc{};
    I420(int width, int height, bool yv12 = false)
        : w(width), h(height), y(size_t(w) * h, 100), u(size_t(w / 2) * (h / 2), 90), v(u.size(), 160)
    {
        desc.width = w;
        desc.height = h;
        desc.fourcc = fc(yv12 ? "YV12" : "I420");
        desc.planes[0] = y.data();
        // YV12 keeps V in plane 1 and U in plane 2, while u and v here hold the same component in
        // both layouts.
        desc.planes[1] = yv12 ? v.data() : u.data();
        desc.planes[2] = yv12 ? u.data() : v.data();
        desc.strides[0] = w;
        desc.strides[1] = desc.strides[2] = w / 2;
    }
};

// Palette entries: 0, Y, Cr, Cb.
void setPalette(Stream& s)
{
    uint8_t pal[64] = {};
    // Y, Cr and Cb all change with the entry: entry 3 is 59, 179, 67 and entry 15 is 215, 95, 175.
    // A wrong entry or swapped chroma therefore shows up.
    for (int i = 0; i < 16; ++i) {
        pal[4 * i + 1] = uint8_t(20 + 13 * i);
        pal[4 * i + 2] = uint8_t(200 - 7 * i);
        pal[4 * i + 3] = uint8_t(40 + 9 * i);
    }
    s.notice(TWDEC_SUBPIC_PALETTE, pal, 64);
}

// The decoder's blend worked out independently of it. Background 100 under Y 137 at contrast 8
// gives (700 + 1096 + 7) / 15 = 120.
int expected(int under, int colourY, int alpha) { return (under * (15 - alpha) + colourY * alpha + 7) / 15; }

TEST(TwSubpic, DrawsTheBitmapByContrastBetweenItsTimes)
{
    Stream s;
    ASSERT_NE(s.bs, nullptr);
    setPalette(s);
    sputest::Picture p = sputest::sample(6, 5, 40, 21);
    // Colours differ from the pixel values, so using a value directly as palette entry would fail.
    p.colour[1] = 4;
    p.colour[2] = 9;
    p.colour[3] = 15;
    p.startDelay = 10; // 10 x 1024 / 90000 s
    p.stopDelay = 100;
    // One second at 27 MHz.
    const int64_t t0 = 27000000;
    EXPECT_EQ(s.due(), INT64_MIN) << "nothing taken in: data due at once";
    s.feed(sputest::encode(p), t0);
    EXPECT_EQ(s.due(), t0);
    I420 pic(64, 48);
    const std::vector<uint8_t> before = pic.y;
    // One delay step before the start; the next draw at exactly step 10 must show the unit, so the
    // start is inclusive.
    ASSERT_EQ(s.draw(pic.desc, t0 + 9 * 1024 * 300), 0);
    EXPECT_EQ(pic.y, before) << "not begun yet";
    ASSERT_EQ(s.draw(pic.desc, t0 + 10 * 1024 * 300), 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            int want = 100;
            if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) {
                const int v = p.pixels[size_t(y - p.y) * p.width + (x - p.x)];
                want = expected(100, 20 + 13 * p.colour[v], p.alpha[v]);
            }
            ASSERT_EQ(pic.y[size_t(y) * 64 + x], want) << x << "," << y;
        }
    // Chroma of a full-contrast frame pixel (value 3) and of the uncovered corner.
    // (chroma sample 3,3 takes pixel 6,6: the frame's left edge.)
    EXPECT_EQ(pic.u[3 * 32 + 3], 40 + 9 * 15);
    EXPECT_EQ(pic.v[3 * 32 + 3], 200 - 7 * 15);
    // Sample 0,0 covers pixels outside the unit and keeps the background.
    EXPECT_EQ(pic.u[0], 90);
    // A fresh picture, because the first one already carries the drawing. At step 100 the unit
    // must be gone: the stop is exclusive.
    I420 late(64, 48);
    ASSERT_EQ(s.draw(late.desc, t0 + 100 * 1024 * 300), 0);
    EXPECT_EQ(late.y, std::vector<uint8_t>(64 * 48, 100)) << "stopped";
}

TEST(TwSubpic, LaterUnitsReplaceEarlierOnesAndResetForgets)
{
    Stream s;
    setPalette(s);
    // The two areas do not overlap, so a single corner pixel tells which unit was drawn.
    sputest::Picture a = sputest::sample(0, 0, 16, 8), b = sputest::sample(20, 10, 16, 8);
    s.feed(sputest::encode(a), 1000);
    s.feed(sputest::encode(b), 5000000);
    EXPECT_EQ(s.due(), 5000000);
    I420 one(48, 32), two(48, 32);
    // Between the two starts, with both units already queued: the later one must wait.
    s.draw(one.desc, 4000000);
    // The corner is a frame pixel, entry 3 at full contrast, so it becomes 59.
    EXPECT_NE(one.y[0], 100) << "the first unit";
    EXPECT_EQ(one.y[10 * 48 + 20], 100);
    s.draw(two.desc, 5000000);
    EXPECT_EQ(two.y[0], 100) << "the second unit replaced it";
    EXPECT_NE(two.y[10 * 48 + 20], 100);
    // Forgets the queued unit as well as the time reported as due.
    s.notice(TWDEC_RESET);
    EXPECT_EQ(s.due(), INT64_MIN);
    I420 three(48, 32);
    s.draw(three.desc, 6000000);
    EXPECT_EQ(three.y, std::vector<uint8_t>(48 * 32, 100));
}

// Bottom-up RGB, packed YUV and YV12: the same pixel lands in the right place.
TEST(TwSubpic, LayoutsAndStrides)
{
    sputest::Picture p = sputest::sample(2, 3, 8, 6);
    const std::vector<uint8_t> unit = sputest::encode(p);
    {
        Stream s;
        setPalette(s);
        s.feed(unit, 0);
        std::vector<uint8_t> rgb(16 * 4 * 12, 50);
        twFrameDesc d{};
        d.width = 16;
        d.height = 12;
        d.fourcc = fc("BGRA");
        d.planes[0] = rgb.data() + 16 * 4 * 11; // top row last in memory
        // A negative stride walks up through memory, so picture row 3 lies 8 rows from the start
        // of the buffer.
        d.strides[0] = -16 * 4;
        s.draw(d, 0);
        // Frame pixel (value 3, colour 3, full contrast) at picture row 3, column 2.
        const uint8_t* px = rgb.data() + 16 * 4 * (11 - 3) + 4 * 2;
        // Entry 3 has Y 59, Cr 179 and Cb 67. Blue comes out near -73, hence the lower bound of 0
        // in its check.
        const double y = 1.164 * (20 + 13 * 3 - 16), cr = 200 - 21 - 128, cb = 40 + 27 - 128;
        EXPECT_NEAR(px[2], y + 1.596 * cr, 1.0);
        EXPECT_NEAR(px[1], y - 0.813 * cr - 0.391 * cb, 1.0);
        EXPECT_NEAR(px[0], std::max(0.0, y + 2.018 * cb), 1.0);
        EXPECT_EQ(px[3], 50) << "alpha byte kept";
        // The buffer's first byte belongs to the bottom row, 11, which lies below the unit's rows
        // 3..8.
        EXPECT_EQ(rgb[0], 50);
    }
    {
        Stream s;
        setPalette(s);
        s.feed(unit, 0);
        std::vector<uint8_t> yuy2(16 * 2 * 12, 128);
        twFrameDesc d{};
        d.width = 16;
        d.height = 12;
        d.fourcc = fc("YUY2");
        d.planes[0] = yuy2.data();
        d.strides[0] = 32;
        s.draw(d, 0);
        EXPECT_EQ(yuy2[3 * 32 + 2 * 2], 20 + 13 * 3) << "Y of column 2";
        EXPECT_EQ(yuy2[3 * 32 + 2 * 2 + 1], 40 + 27) << "U of the pair";
        EXPECT_EQ(yuy2[3 * 32 + 2 * 2 + 3], 200 - 21) << "V of the pair";
    }
    {
        Stream s;
        setPalette(s);
        s.feed(unit, 0);
        I420 pic(16, 12, true);
        s.draw(pic.desc, 0);
        // The unit starts at row 3, rounded up to 4, so chroma row 2, column 1 takes pixel 2,4 on
        // the frame's left edge.
        EXPECT_EQ(pic.u[2 * 8 + 1], 40 + 27) << "U plane found behind the V plane";
        EXPECT_EQ(pic.v[2 * 8 + 1], 200 - 21);
    }
}

TEST(TwSubpic, BrokenUnitsAreDropped)
{
    Stream s;
    std::vector<uint8_t> unit = sputest::encode(sputest::sample(0, 0, 8, 8));
    // The table offset becomes at least 65280, beyond this small unit. feed() still expects a
    // result, as refused units are consumed like others.
    unit[2] = 0xFF; // control table past the unit
    s.feed(unit, 0);
    I420 pic(16, 16);
    s.draw(pic.desc, 0);
    EXPECT_EQ(pic.y, std::vector<uint8_t>(256, 100));
    uint8_t tiny[2] = {0, 1}; // a size below the header is taken as a whole unit
    // The size 1 is raised to 4, so both bytes are taken while the decoder waits for two more.
    EXPECT_EQ(s.bs->copy(s.bs, tiny, 2), 2u);
    twFrameDesc small{};
    // Eight bytes cannot hold a picture description, so the call is refused before anything is
    // read from it.
    EXPECT_EQ(s.notice(TWDEC_SUBPIC_DRAW, &small, 8), -1);
}

} // namespace
