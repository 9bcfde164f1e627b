// Frame and sound containers: layouts, copies, conversions with fields, fit and fill.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "twaudioone.h"
#include "twvideoone.h"

namespace {

// Lets unique_ptr release frames through TwVideoOneDelete, also when a failed ASSERT leaves a test
// early.
struct VDel {
    void operator()(TwVideoOne* f) const { TwVideoOneDelete(f); }
};
using Frame = std::unique_ptr<TwVideoOne, VDel>;
struct ADel {
    void operator()(TwAudioOne* a) const { TwAudioOneDelete(a); }
};
using Audio = std::unique_ptr<TwAudioOne, ADel>;

// memset stores only the low byte, so the line numbers stay distinct for up to 256 lines.
void fillRows(TwVideoOne* f)
{
    // Every byte of line y holds y (so fields and offsets are easy to see).
    for (uint32_t y = 0; y < f->height; ++y)
        std::memset(f->planeBuffer + y * f->planeBytesPerLine, int(y), f->planeBytesPerLine);
}

TEST(TwVideoOne, LayoutNamesAndCreate)
{
    // Numbers without a layout still get a printable name.
    EXPECT_EQ(TwLayoutName(3), "NONE");
    EXPECT_EQ(TwLayoutName(-1), "NONE");
    EXPECT_EQ(TwLayoutName(101), "Floats");
    EXPECT_EQ(TwLayoutName(102), "Raw");
    EXPECT_EQ(TwLayoutName(2), "BGRA64");
    Frame f(TwVideoOneCreate(2, 4, 2));
    ASSERT_TRUE(f);
    // Layout 2 takes 8 bytes per pixel: 4 pixels make a line of 32 bytes, and 2 lines make 64.
    EXPECT_EQ(f->frameSize, 64u);
    EXPECT_EQ(f->planeBytesPerLine, 32u);
    EXPECT_EQ(f->bytesPerPixel, 8u);
    EXPECT_EQ(f->priv, f.get());
    EXPECT_EQ(f->planeOne, 1u);
    // Aspect is height over width here, 2 / 4.
    EXPECT_DOUBLE_EQ(f->aspect, 0.5);
    // An unknown layout and a zero width both yield null instead of a frame.
    EXPECT_EQ(TwVideoOneCreate(3, 4, 2), nullptr);
    EXPECT_EQ(TwVideoOneCreate(1, 0, 2), nullptr);
}

TEST(TwVideoOne, PrivateInitChecksTheBuffer)
{
    TwVideoOne rec;
    // Exactly the need of a 3 x 2 picture at 4 bytes per pixel, 24 bytes, so that one byte less
    // must be refused below.
    std::vector<uint8_t> buf(4 * 3 * 2);
    EXPECT_EQ(TwVideoOnePrivateInit(&rec, 1, 3, 2, 1.0, 2, buf.data(), int(buf.size())), 1);
    EXPECT_EQ(rec.planeBuffer, buf.data());
    EXPECT_EQ(rec.fields, 2);
    EXPECT_DOUBLE_EQ(rec.aspect, 2.0 / 3.0);
    EXPECT_EQ(TwVideoOnePrivateInit(&rec, 1, 3, 2, 1.0, 0, buf.data(), int(buf.size()) - 1), 0);
    EXPECT_EQ(TwVideoOnePrivateInit(&rec, 1, 3, 2, 1.0, 0, buf.data(), 0), 1); // size below 1 not checked
    // The stated size would be ample, so the refusal comes from the layout number 7.
    EXPECT_EQ(TwVideoOnePrivateInit(&rec, 7, 3, 2, 1.0, 0, buf.data(), 100), 0);
}

TEST(TwVideoOne, CopyReallocAndBlack)
{
    Frame f(TwVideoOneCreate(1, 5, 3));
    fillRows(f.get());
    f->frameTime = 1.5;
    // With the last argument true only the description is copied: the time comes along, the
    // buffers stay null.
    Frame desc(TwVideoOneCopy(nullptr, f.get(), true));
    EXPECT_EQ(desc->frameBuffer, nullptr);
    EXPECT_EQ(desc->planeBuffer, nullptr);
    EXPECT_EQ(desc->frameTime, 1.5);
    Frame c(TwVideoOneCopy(nullptr, f.get(), false));
    EXPECT_EQ(std::memcmp(c->frameBuffer, f->frameBuffer, f->frameSize), 0);
    EXPECT_EQ(c->planeBuffer, c->frameBuffer);
    // priv points to the frame itself, so a copy must not carry over the pointer of its source.
    EXPECT_EQ(c->priv, c.get());
    // Gives the bare description a pixel buffer of its own.
    ASSERT_EQ(TwVideoOneReallocFrame(desc.get()), 1);
    EXPECT_NE(desc->planeBuffer, nullptr);
    // Only the layout number is changed by hand; the second call has to work out the sizes anew.
    // At 3 bytes per pixel, 5 pixels make 15 bytes a line and 3 lines make 45.
    desc->layoutId = 4;
    ASSERT_EQ(TwVideoOneReallocFrame(desc.get()), 1);
    EXPECT_EQ(desc->frameSize, 5u * 3 * 3);
    EXPECT_EQ(desc->planeBytesPerLine, 15u);
    TwVideoOneBlack(c.get());
    // ASSERT stops at the first wrong byte, where EXPECT would report up to 60 of them.
    for (uint32_t i = 0; i < c->frameSize; ++i) ASSERT_EQ(c->frameBuffer[i], 0);
    TwVideoOneDeleteFrame(c.get());
    EXPECT_EQ(c->frameBuffer, nullptr);
    // Deleting null has to be harmless.
    TwVideoOneDelete(nullptr);
}

TEST(TwVideoOne, ConvertSameShapeAndRefusals)
{
    Frame a(TwVideoOneCreate(1, 4, 4)), b(TwVideoOneCreate(1, 4, 4));
    fillRows(a.get());
    EXPECT_EQ(TwVideoOneConvert(b.get(), a.get(), 0, 0), 1);
    EXPECT_EQ(std::memcmp(a->frameBuffer, b->frameBuffer, a->frameSize), 0);
    Frame w1(TwVideoOneCreate(2, 4, 4)), w2(TwVideoOneCreate(2, 6, 4));
    // A change of width is refused for layout 2, while the tests below scale layout 1.
    EXPECT_EQ(TwVideoOneConvert(w2.get(), w1.get(), 0, 0), 0);
    Frame c(TwVideoOneCreate(1, 6, 4));
    // The scaling modes used elsewhere in these tests are 0, 1 and 2; 3 must be refused.
    EXPECT_EQ(TwVideoOneConvert(c.get(), a.get(), 3, 0), 0);
    // The shapes and the mode would pass here, so the field order 7 on the target is what causes
    // the refusal.
    a->fields = 1;
    c->fields = 7;
    EXPECT_EQ(TwVideoOneConvert(c.get(), a.get(), 0, 0), 0);
}

TEST(TwVideoOne, ConvertFieldOrders)
{
    // Source lines hold their line number; a 2:1 vertical stretch shows which source field lands where.
    Frame src(TwVideoOneCreate(1, 4, 4));
    fillRows(src.get());
    // sf and tf are the field orders of source and target, and field goes in as the last argument
    // of the conversion. Opposite orders swap the two lines of each pair, hence 1, 0, 3, 2. A -1
    // in want leaves that line unchecked.
    struct Case {
        const char* name;
        int sf, tf, field;
        std::vector<int> want; // first byte of each target line (target 4 x 4)
    } cases[] = {
        {"progressive", 0, 1, 0, {0, 1, 2, 3}},
        {"same order", 1, 1, 0, {0, 1, 2, 3}},
        {"opposite order", 1, 2, 0, {1, 0, 3, 2}},
        // One field stretched over the whole frame (the last line is not checked).
        {"first field of even-first", 2, 0, 0, {0, 1, 2, -1}},
        {"second field of even-first", 2, 0, 1, {1, 2, 3, -1}},
        {"first field of odd-first", 1, 0, 0, {1, 2, 3, -1}},
    };
    for (const Case& c : cases) {
        src->fields = c.sf;
        // A different width forces the scaler path (same shape would copy).
        Frame wide(TwVideoOneCreate(1, 8, 4));
        wide->fields = c.tf;
        ASSERT_EQ(TwVideoOneConvert(wide.get(), src.get(), 0, c.field), 1) << c.name;
        for (int y = 0; y < 4; ++y) {
            // One byte is enough, because a source line holds the same value throughout and
            // widening can't change it.
            const int got = wide->frameBuffer[y * wide->planeBytesPerLine];
            if (c.want[size_t(y)] >= 0) {
                EXPECT_NEAR(got, c.want[size_t(y)], 1) << c.name << " line " << y;
            }
        }
    }
}

TEST(TwVideoOne, OddHeightFieldsDropTheLastLine)
{
    Frame src(TwVideoOneCreate(1, 4, 5)), dst(TwVideoOneCreate(1, 8, 5));
    fillRows(src.get());
    // A marker that the source doesn't contain, so an untouched line can be told from a written
    // one.
    std::memset(dst->frameBuffer, 0xEE, dst->frameSize);
    src->fields = dst->fields = 1;
    ASSERT_EQ(TwVideoOneConvert(dst.get(), src.get(), 0, 0), 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(dst->frameBuffer[y * dst->planeBytesPerLine], y) << y;
    EXPECT_EQ(dst->frameBuffer[4 * dst->planeBytesPerLine], 0xEE); // half heights drop the remainder
}

TEST(TwVideoOne, FitLeavesBlackBands)
{
    Frame src(TwVideoOneCreate(1, 4, 3)); // 4:3 picture, square pixels
    std::memset(src->frameBuffer, 200, src->frameSize);
    // At height 6 a 4:3 picture is 8 wide. That leaves 17 - 8 = 9 columns, split into 4 on the
    // left and 5 on the right.
    Frame dst(TwVideoOneCreate(1, 17, 6));
    // Neither black nor the picture's 200, so bands that were merely left alone would fail the
    // check for 0.
    std::memset(dst->frameBuffer, 55, dst->frameSize);
    ASSERT_EQ(TwVideoOneConvert(dst.get(), src.get(), 1, 0), 1);
    // Picture area 8 x 6 at ox = 4: columns 0-3 and 12-16 cleared (the right band one wider).
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 17; ++x) {
            const uint8_t b = dst->frameBuffer[y * dst->planeBytesPerLine + x * 4];
            EXPECT_EQ(b, (x >= 4 && x < 12) ? 200 : 0) << x << "," << y;
        }
    // Fill: the centre window of the source covers the whole target.
    Frame tall(TwVideoOneCreate(1, 4, 8));
    // Row y holds 10 * y over its 16 bytes, 4 pixels of 4 bytes, so a value tells which source row
    // it came from.
    for (uint32_t y = 0; y < 8; ++y) std::memset(tall->frameBuffer + y * 16, int(y * 10), 16);
    Frame box(TwVideoOneCreate(1, 4, 4));
    ASSERT_EQ(TwVideoOneConvert(box.get(), tall.get(), 2, 0), 1);
    // Filling a 4 x 4 target from 4 x 8 cuts (8 - 4) / 2 = 2 rows at the top and bottom, leaving
    // rows 2 to 5 with the values 20 to 50. The bounds allow for some blending between rows.
    EXPECT_GE(box->frameBuffer[0], 20); // rows 2..5 of the source
    EXPECT_LE(box->frameBuffer[3 * 16], 50);
}

TEST(TwVideoOne, AssembleFieldsAndBufferScale)
{
    Frame a(TwVideoOneCreate(1, 3, 4)), b(TwVideoOneCreate(1, 3, 4));
    std::memset(a->frameBuffer, 10, a->frameSize);
    std::memset(b->frameBuffer, 90, b->frameSize);
    Frame t(TwVideoOneAssembleFields(nullptr, a.get(), b.get()));
    ASSERT_TRUE(t);
    // The even lines come from the first frame and the odd ones from the second; a line is 3
    // pixels of 4 bytes.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(t->frameBuffer[y * 12], y % 2 ? 90 : 10) << y;
    Frame w(TwVideoOneCreate(2, 3, 4));
    // Fields of frames with different layouts can't be woven together.
    EXPECT_EQ(TwVideoOneAssembleFields(nullptr, w.get(), b.get()), nullptr);
    std::vector<uint8_t> bgr(3 * 3 * 4);
    // The same 3 x 4 picture goes from 12 bytes a line to 9, as layout 4 has 3 bytes per pixel.
    EXPECT_EQ(TwBufferScale(a->frameBuffer, 1, 12, 3, 4, bgr.data(), 4, 9, 3, 4, 2), 1);
    EXPECT_EQ(bgr[0], 10);
    // The same call with layout 2 as the source must be refused.
    EXPECT_EQ(TwBufferScale(a->frameBuffer, 2, 12, 3, 4, bgr.data(), 4, 9, 3, 4, 2), 0);
}

// --- sound containers ---

TEST(TwAudioOne, CreateSizes)
{
    // 0.04 seconds at 48000 make 1920 samples. Layout 101 holds floats, so the 16 bits asked for
    // become 32, and 1920 samples * 2 channels * 4 bytes make 15360.
    Audio a(TwAudioOneCreate(0.0, 0.04, 101, 48000, 2, 16));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->samples, 1920u);
    EXPECT_EQ(a->bits, 32u);
    EXPECT_EQ(a->ownSize, 15360u);
    EXPECT_EQ(a->buffer, a->ownBuffer);
    // Refused in turn: 12 bits in layout 102, an empty time span, and the unknown layout 5.
    EXPECT_EQ(TwAudioOneCreate(0.0, 0.04, 102, 48000, 2, 12), nullptr);
    EXPECT_EQ(TwAudioOneCreate(0.0, 0.0, 101, 48000, 2, 16), nullptr);
    EXPECT_EQ(TwAudioOneCreate(0.0, 1.0, 5, 48000, 2, 16), nullptr);
    Audio c(TwAudioOneCopy(nullptr, a.get()));
    EXPECT_EQ(c->ownSize, a->ownSize);
    // The copy must own separate memory, or both deleters would release the same buffer.
    EXPECT_NE(c->ownBuffer, a->ownBuffer);
}

template <class T>
Audio makeAudio(int layout, uint32_t rate, uint32_t ch, uint32_t bits, const std::vector<T>& v)
{
    // v holds interleaved channels: 8 values in 2 channels are 4 samples, which at rate 100 last
    // 0.04 seconds. T has to match layout and bits, because the values are copied in as raw bytes.
    const double dur = double(v.size() / ch) / rate;
    Audio a(TwAudioOneCreate(0.0, dur, layout, rate, ch, bits));
    EXPECT_TRUE(a);
    // Guards the memcpy below: the sample count is derived from a floating-point duration and must
    // come back exactly.
    EXPECT_EQ(a->samples, v.size() / ch);
    std::memcpy(a->ownBuffer, v.data(), v.size() * sizeof(T));
    return a;
}

TEST(TwAudioOne, ChannelAndWidthConversions)
{
    auto st = makeAudio<int16_t>(102, 100, 2, 16, {-3, -1, 100, 200, -32768, 32767, 0, 0});
    Audio mono(TwAudioOneCreate(0.0, 0.04, 102, 100, 1, 16));
    ASSERT_EQ(TwAudioOneConvert(mono.get(), st.get()), 1);
    const auto* m = reinterpret_cast<int16_t*>(mono->ownBuffer);
    // Two channels are averaged into one: (-3 - 1) / 2 = -2 and (100 + 200) / 2 = 150.
    EXPECT_EQ(m[0], -2);
    EXPECT_EQ(m[1], 150);
    // -32768 and 32767 add up to -1, and halving that towards zero gives 0; rounding down would
    // give -1.
    EXPECT_EQ(m[2], 0);

    auto u8 = makeAudio<uint8_t>(102, 100, 1, 8, {128, 0, 255, 64});
    Audio st16(TwAudioOneCreate(0.0, 0.04, 102, 100, 2, 16));
    ASSERT_EQ(TwAudioOneConvert(st16.get(), u8.get()), 1);
    const auto* s = reinterpret_cast<int16_t*>(st16->ownBuffer);
    // Unsigned 8-bit sound has its zero at 128, and the one channel is written to both outputs, so
    // s[0] and s[1] are 0.
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    // Each source sample fills two entries, so s[2] belongs to the second one, 0, and s[4] to the
    // third, 255.
    EXPECT_EQ(s[2], -32768);
    EXPECT_EQ(s[4], 255 * 256 - 32768);

    auto fl = makeAudio<float>(101, 100, 1, 32, {-1.0f, 0.0f, 1.0f, 2.0f});
    Audio b8(TwAudioOneCreate(0.0, 0.04, 102, 100, 1, 8));
    ASSERT_EQ(TwAudioOneConvert(b8.get(), fl.get()), 1);
    EXPECT_EQ(b8->ownBuffer[0], 0);
    // The range -1 to 1 maps to 0 to 255, so 0.0 falls on 127.5 and is cut to 127. The 2.0 further
    // on is held at 255.
    EXPECT_EQ(b8->ownBuffer[1], 127);
    EXPECT_EQ(b8->ownBuffer[2], 255);
    EXPECT_EQ(b8->ownBuffer[3], 255);
    Audio f2(TwAudioOneCreate(0.0, 0.04, 101, 100, 1, 32));
    ASSERT_EQ(TwAudioOneConvert(f2.get(), u8.get()), 1);
    // The way back divides by 127.5, so an 8-bit 128 becomes about 0.004 and not exactly 0.
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(f2->ownBuffer)[0], float(128 / 127.5 - 1));
}

TEST(TwAudioOne, RateConversions)
{
    // 44100 -> 48000 integers hold values; floats -> integers interpolate.
    std::vector<int16_t> ramp(441);
    // Multiples of 10 only, so an interpolated output would give itself away by its remainder.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 10);
    auto src = makeAudio<int16_t>(102, 44100, 1, 16, ramp);
    // 0.01 seconds take 480 samples at the new rate but only 441 at the old, so holding values
    // must repeat some of them.
    Audio up(TwAudioOneCreate(0.0, 0.01, 102, 48000, 1, 16));
    ASSERT_EQ(TwAudioOneConvert(up.get(), src.get()), 1);
    const auto* u = reinterpret_cast<int16_t*>(up->ownBuffer);
    int repeats = 0;
    for (uint32_t i = 1; i < up->samples; ++i) {
        EXPECT_EQ(u[i] % 10, 0) << "held source values only";
        repeats += u[i] == u[i - 1];
    }
    EXPECT_GT(repeats, 0);
    std::vector<float> framp(441);
    for (size_t i = 0; i < framp.size(); ++i) framp[i] = float(i) / 1000.0f;
    auto fsrc = makeAudio<float>(101, 44100, 1, 32, framp);
    Audio fup(TwAudioOneCreate(0.0, 0.01, 102, 48000, 1, 16));
    ASSERT_EQ(TwAudioOneConvert(fup.get(), fsrc.get()), 1);
    const auto* fu = reinterpret_cast<int16_t*>(fup->ownBuffer);
    int between = 0;
    for (uint32_t i = 1; i + 1 < fup->samples; ++i) between += fu[i] % 32 != 0 && fu[i] % 33 != 0;
    EXPECT_GT(between, 0);
    // Down: 48000 -> 24000 averages pairs.
    auto d = makeAudio<int16_t>(102, 48000, 1, 16, {0, 10, 20, 30, 40, 50, 60, 70});
    // 8 samples at 48000 last as long as 4 at 24000. The first pair, 0 and 10, averages to 5 and
    // the last, 60 and 70, to 65.
    Audio half(TwAudioOneCreate(0.0, 8.0 / 48000, 102, 24000, 1, 16));
    ASSERT_EQ(TwAudioOneConvert(half.get(), d.get()), 1);
    EXPECT_EQ(reinterpret_cast<int16_t*>(half->ownBuffer)[0], 5);
    EXPECT_EQ(reinterpret_cast<int16_t*>(half->ownBuffer)[3], 65);
    // Floats of different rates are refused; identical containers are copied.
    Audio f48(TwAudioOneCreate(0.0, 0.01, 101, 48000, 1, 32));
    EXPECT_EQ(TwAudioOneConvert(f48.get(), fsrc.get()), 0);
    Audio same(TwAudioOneCopy(nullptr, fsrc.get()));
    // Cleared first, so the comparison below can pass only if the conversion really copied the
    // samples.
    std::memset(same->ownBuffer, 0, same->ownSize);
    EXPECT_EQ(TwAudioOneConvert(same.get(), fsrc.get()), 1);
    EXPECT_EQ(std::memcmp(same->ownBuffer, fsrc->ownBuffer, fsrc->ownSize), 0);
}

TEST(TwAudioOne, SumUpStaysInsideB)
{
    // At 10 samples a second a tenth of a second is one frame. The second argument is the end
    // time, so b, from 0.2 to 1.0, has 8 frames against the 10 of a.
    Audio a(TwAudioOneCreate(0.0, 1.0, 101, 10, 1, 32));
    Audio b(TwAudioOneCreate(0.2, 1.0, 101, 10, 1, 32));
    for (uint32_t i = 0; i < a->samples; ++i) reinterpret_cast<float*>(a->buffer)[i] = 1;
    for (uint32_t i = 0; i < b->samples; ++i) reinterpret_cast<float*>(b->buffer)[i] = float(i);
    // b starts 2 frames later: it is read from its frame 2 on, and only while it has frames.
    EXPECT_EQ(TwAudioSumUp(a.get(), b.get()), 1);
    const float* pa = reinterpret_cast<float*>(a->buffer);
    EXPECT_FLOAT_EQ(pa[0], 1 + 2.0f);
    // Frame 5 of a takes frame 7 of b, its last; from frame 6 on nothing is left to add and a
    // keeps its 1.
    EXPECT_FLOAT_EQ(pa[5], 1 + 7.0f);
    EXPECT_FLOAT_EQ(pa[6], 1.0f);
    Audio r(TwAudioOneCreate(0.0, 1.0, 102, 10, 1, 16));
    // Integer samples can't be added to a float container, even with the same rate and channel
    // count.
    EXPECT_EQ(TwAudioSumUp(a.get(), r.get()), 0);
}

} // namespace
