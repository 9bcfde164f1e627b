// Round trips and buffer-interface behaviour of the DV codec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dv_test_util.h"
#include "dvcodec.h"

#ifndef DV_SUITE_SUFFIX
#define DV_SUITE_SUFFIX
#endif
// Two levels are needed because ## pastes its operands unexpanded. Through DV_CAT the suffix is
// replaced first; pasting directly would produce the name DvCodecDV_SUITE_SUFFIX.
#define DV_CAT2(a, b) a##b
#define DV_CAT(a, b) DV_CAT2(a, b)
// With the default empty suffix the suite is DvCodec. Defining DV_SUITE_SUFFIX at build time lets
// the same tests be compiled under a second suite name.
#define DV_SUITE DV_CAT(DvCodec, DV_SUITE_SUFFIX)

using namespace dvtest;

namespace {

// Runs over a's length, so b must be at least as long. A mean squared error of 1 gives 48.1 dB,
// and 35 dB corresponds to about 20.6. Equal inputs return 99, which avoids a division by zero.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

} // namespace

TEST(DV_SUITE, PalUyvyRoundTrip)
{
    Planes p = makePicture(720, 576);
    auto frame = encode(toUyvy(p), 720, 576, fourcc('U', 'Y', 'V', 'Y'));
    // A 625/50 frame is 12 sequences of 150 blocks of 80 bytes, 144000 in all.
    ASSERT_EQ(frame.size(), 144000u);
    auto out = decode(frame, 720, 576, fourcc('U', 'Y', 'V', 'Y'), 2);
    double q = psnr(lumaOfUyvy(out, 720, 576), p.y);
    EXPECT_GT(q, 35.0);
}

namespace {

// Reads four characters without checking, so the string must have at least four.
uint32_t fcc(const char* s) { return fourcc(s[0], s[1], s[2], s[3]); }

struct LayoutCase {
    const char* fourcc;
    int bpp;
};
// R555 and R565 are absent because the encoder refuses them, so they cannot make the round trip;
// UnknownAnd16BitLayouts covers them.
const LayoutCase kLayouts[] = {{"YUY2", 2}, {"YUYV", 2}, {"UYVY", 2}, {"YuYv", 2}, {"UyVy", 2}, {"VUYA", 4},
                               {"BGR3", 3}, {"R24C", 3}, {"BGR4", 4}, {"BGRA", 4}, {"R32C", 4}};

std::vector<uint8_t> palFrame(uint32_t flags = 0, int seed = 0)
{
    return encode(toUyvy(makePicture(720, 576, seed)), 720, 576, fourcc('U', 'Y', 'V', 'Y'), flags);
}
std::vector<uint8_t> ntscFrame(uint32_t flags = 0)
{
    return encode(toUyvy(makePicture(720, 480)), 720, 480, fourcc('U', 'Y', 'V', 'Y'), flags);
}

// Decodes into a buffer with guard bytes on both sides; returns false when a guard changed.
bool decodeGuarded(const std::vector<uint8_t>& frame, uint32_t srcBytes, int w, int h, int pitch, const char* layout,
                   std::vector<uint8_t>& pic, uint32_t flags = 0)
{
    // Guards and picture start with the same byte, 0x5A. A caller can therefore also prove that
    // nothing was decoded by finding pic still full of 0x5A.
    const size_t guard = 4096;
    std::vector<uint8_t> buf(size_t(pitch) * h + 2 * guard, 0x5A);
    DecompressBuffer_DV(const_cast<uint8_t*>(frame.data()), srcBytes, buf.data() + guard, pitch, uint32_t(w),
                        uint32_t(h), flags, fcc(layout), 0, nullptr);
    // pic is filled before the guards are checked, so it is valid even when the result is false.
    // The decoder's return value is not passed on.
    pic.assign(buf.begin() + guard, buf.end() - guard);
    for (size_t i = 0; i < guard; ++i)
        if (buf[i] != 0x5A || buf[buf.size() - 1 - i] != 0x5A) return false;
    return true;
}

} // namespace

TEST(DV_SUITE, EveryLayoutRoundTripsAtFullAndHalfSize)
{
    // Both sizes code to a full 144000-byte frame; the half-size picture differs only on the pixel
    // side.
    Planes full = makePicture(720, 576, 1), half = makePicture(360, 288, 1);
    for (const auto& lc : kLayouts) {
        SCOPED_TRACE(lc.fourcc);
        for (int size = 0; size < 2; ++size) {
            const Planes& p = size ? half : full;
            // Make an input picture of the layout by decoding a UYVY-made frame into it.
            auto frame = encode(toUyvy(p), p.w, p.h, fourcc('U', 'Y', 'V', 'Y'));
            ASSERT_EQ(frame.size(), 144000u);
            auto pic = decode(frame, p.w, p.h, fcc(lc.fourcc), lc.bpp);
            std::string name = lc.fourcc;
            if (name == "R24C" || name == "R32C") {
                // Their writers keep video levels, their readers take full-range RGB like BGR3/BGR4.
                const char* twin = name == "R24C" ? "BGR3" : "BGR4";
                // One picture is encoded under both names and must give identical frames. The
                // quality check is skipped for these two, because video-level output read as full
                // range does not come back at its original levels.
                EXPECT_EQ(encode(pic, p.w, p.h, fcc(lc.fourcc)), encode(pic, p.w, p.h, fcc(twin)));
                continue;
            }
            auto again = encode(pic, p.w, p.h, fcc(lc.fourcc));
            ASSERT_EQ(again.size(), 144000u);
            auto back = decode(again, p.w, p.h, fourcc('U', 'Y', 'V', 'Y'), 2);
            auto ref = decode(frame, p.w, p.h, fourcc('U', 'Y', 'V', 'Y'), 2);
            // The reference is the first frame's decode, not the source picture, so the limit
            // measures the loss added by the layout conversion and the second coding.
            EXPECT_GT(psnr(lumaOfUyvy(back, p.w, p.h), lumaOfUyvy(ref, p.w, p.h)), 30.0) << "size " << size;
        }
    }
}

TEST(DV_SUITE, AliasFourccsGiveIdenticalResults)
{
    auto frame = palFrame();
    EXPECT_EQ(decode(frame, 720, 576, fcc("YUY2"), 2), decode(frame, 720, 576, fcc("YUYV"), 2));
    auto bgra = decode(frame, 720, 576, fcc("BGRA"), 4);
    EXPECT_EQ(bgra, decode(frame, 720, 576, fcc("BGR4"), 4));
    EXPECT_EQ(encode(bgra, 720, 576, fcc("BGRA")), encode(bgra, 720, 576, fcc("BGR4")));
    auto yuy2 = decode(frame, 720, 576, fcc("YUY2"), 2);
    EXPECT_EQ(encode(yuy2, 720, 576, fcc("YUY2")), encode(yuy2, 720, 576, fcc("YUYV")));
    // BGR3 and BGR4 carry the same colours; R24C and R32C likewise.
    auto bgr3 = decode(frame, 720, 576, fcc("BGR3"), 3);
    auto r24c = decode(frame, 720, 576, fcc("R24C"), 3), r32c = decode(frame, 720, 576, fcc("R32C"), 4);
    // Samples every 97th pixel. 97 shares no factor with the width 720, so the samples move
    // through all columns instead of staying on a few. Only the pixel stride differs between the
    // compared layouts, 3 bytes against 4.
    for (size_t k = 0; k < 720 * 576; k += 97)
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(bgr3[3 * k + c], bgra[4 * k + c]);
            ASSERT_EQ(r24c[3 * k + c], r32c[4 * k + c]);
        }
}

TEST(DV_SUITE, UnknownAnd16BitLayouts)
{
    auto frame = palFrame();
    // The fill value 7 makes an untouched picture recognisable after the refused call.
    std::vector<uint8_t> pic(720 * 576 * 2, 7);
    EXPECT_EQ(DecompressBuffer_DV(frame.data(), 144000, pic.data(), 1440, 720, 576, 0, fcc("XXXX"), 0, nullptr), 0u);
    EXPECT_EQ(pic, std::vector<uint8_t>(720 * 576 * 2, 7));
    // 16-bit layouts are for output only: decoding to R555 succeeds, while the two encode calls
    // below return 0 and leave dst as it was.
    EXPECT_EQ(DecompressBuffer_DV(frame.data(), 144000, pic.data(), 1440, 720, 576, 0, fcc("R555"), 0, nullptr), 1u);
    EXPECT_NE(pic, std::vector<uint8_t>(720 * 576 * 2, 7));
    std::vector<uint8_t> dst(144000, 0xEE);
    EXPECT_EQ(CompressBuffer_DV(pic.data(), 1440, dst.data(), 144000, 720, 576, 100, 0, fcc("R555")), 0u);
    EXPECT_EQ(CompressBuffer_DV(pic.data(), 1440, dst.data(), 144000, 720, 576, 100, 0, fcc("R565")), 0u);
    EXPECT_EQ(dst, std::vector<uint8_t>(144000, 0xEE));
}

TEST(DV_SUITE, QualityArgumentHasNoEffect)
{
    auto uyvy = toUyvy(makePicture(720, 480, 2));
    // 120000 is 10 sequences of 150 blocks of 80 bytes, the 525/60 frame.
    std::vector<uint8_t> a(120000), b(120000);
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1440, a.data(), 120000, 720, 480, 1, 0, fcc("UYVY")), 120000u);
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1440, b.data(), 120000, 720, 480, 100, 0, fcc("UYVY")), 120000u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(DSCompressBuffer_DV(uyvy.data(), 1440, b.data(), 120000, 720, 480, 55, 0, fcc("UYVY")), 120000u);
    EXPECT_EQ(a, b);
}

TEST(DV_SUITE, FrameSizesAndHeaderFlags)
{
    auto uyvy = toUyvy(makePicture(720, 576));
    // Leaving out headers saves one 80-byte block per sequence: 144000 - 12 * 80 = 143040, and for
    // 525/60 120000 - 10 * 80 = 119200.
    EXPECT_EQ(encode(uyvy, 720, 576, fcc("UYVY"), DV_ENC_NO_HEADER).size(), 143040u);
    auto uyvyN = toUyvy(makePicture(720, 480));
    EXPECT_EQ(encode(uyvyN, 720, 480, fcc("UYVY"), DV_ENC_NO_HEADER).size(), 119200u);
    // A frame without header blocks decodes to the same picture, in both systems.
    for (int h : {576, 480}) {
        SCOPED_TRACE(h);
        auto src = h == 576 ? uyvy : uyvyN;
        auto with = encode(src, 720, h, fcc("UYVY"));
        auto without = encode(src, 720, h, fcc("UYVY"), DV_ENC_NO_HEADER);
        // The frame now begins with the block that followed the header, whose first byte is 0x3F,
        // where a frame with headers begins with 0x1F.
        EXPECT_EQ(without[0], 0x3F);
        EXPECT_EQ(decode(with, 720, h, fcc("UYVY"), 2), decode(without, 720, h, fcc("UYVY"), 2));
    }
    // Video only: every non-video block keeps what the destination held.
    std::vector<uint8_t> dst(144000, 0xA5);
    ASSERT_EQ(CompressBuffer_DV(uyvy.data(), 1440, dst.data(), 144000, 720, 576, 100, DV_ENC_VIDEO_ONLY, fcc("UYVY")),
              144000u);
    for (int s = 0; s < 12; ++s)
        for (int b = 0; b < 150; ++b) {
            // After six leading blocks come nine groups of 16, each led by a non-video block.
            // Blocks 6 and 22 are skipped and 7 to 21 are video, which makes 135 video blocks a
            // sequence.
            bool video = b >= 6 && (b - 6) % 16 != 0;
            const uint8_t* blk = &dst[size_t(s) * 12000 + size_t(b) * 80];
            if (!video)
                for (int i = 0; i < 80; ++i) ASSERT_EQ(blk[i], 0xA5) << s << " " << b;
            else
                ASSERT_EQ(blk[0], 0x90);
        }
    // Pack places: sequence 0 at VAUX block 2 byte 48, sequence 1 at VAUX block 0 byte 3; 16:9 by flag.
    auto f = encode(uyvy, 720, 576, fcc("UYVY"), DV_ENC_WIDE);
    // Block 5 is the third VAUX block, counting from block 3. Packs are five bytes long, so offset
    // 7 is the third byte of the pack after 0x60; that byte carries the wide setting.
    EXPECT_EQ(f[5 * 80 + 48], 0x60);
    EXPECT_EQ(f[5 * 80 + 48 + 7], 0xCF);
    // The pack place depends on the sequence's parity, so in sequence 0 the place used by sequence
    // 1 stays filled with 0xFF.
    EXPECT_EQ(f[3 * 80 + 3], 0xFF);
    EXPECT_EQ(f[12000 + 3 * 80 + 3], 0x60);
    EXPECT_EQ(f[12000 + 3 * 80 + 3 + 7], 0xCF);
    // 0x4000 reports header blocks and 0x1000 reports 16:9. The low byte is the system code, 0
    // here and 3 in the 525/60 check below.
    EXPECT_EQ(get_DV_system(f.data(), 144000), 0x4000u | 0x1000u);
    auto n = encode(uyvyN, 720, 480, fcc("UYVY"), DV_ENC_WIDE);
    EXPECT_EQ(n[5 * 80 + 48 + 7], 0xCA);
    EXPECT_EQ(get_DV_system(n.data(), 120000), 0x4000u | 0x1000u | 3u);
    EXPECT_EQ(f[0], 0x1F);
    EXPECT_EQ(f[1], 0x07);
    // The sequence number sits in the high four bits of the second byte: 0x07 for sequence 0, 0x17
    // for sequence 1.
    EXPECT_EQ(f[12000 + 1], 0x17);
    // Bit 7 of header byte 3 separates the systems: set for 625/50 (0xBF), clear for 525/60
    // (0x3F).
    EXPECT_EQ(f[3], 0xBF);
    EXPECT_EQ(n[3], 0x3F);
}

TEST(DV_SUITE, FieldSwapRestoresFieldOrder)
{
    // Two fields that differ: a gradient one way on even lines, the other way on odd lines.
    Planes p = makePicture(720, 576, 4);
    // Even lines fall from 220 to 41 across the width and odd lines rise from 40 to 219, so
    // exchanged fields give a large error except near the middle.
    for (int l = 0; l < 576; ++l)
        for (int x = 0; x < 720; ++x) p.y[size_t(l) * 720 + x] = uint8_t(l % 2 ? 40 + x / 4 : 220 - x / 4);
    auto src = toUyvy(p);
    auto swapped = encode(src, 720, 576, fcc("UYVY"), DV_ENC_FIELD_SWAP);
    auto restored = decode(swapped, 720, 576, fcc("UYVY"), 2, DV_DEC_FIELD_SWAP);
    // Decoded without the swap flag, the lines stay exchanged. The restored picture must beat this
    // one by more than 3 dB, which is about half the squared error.
    auto plain = decode(swapped, 720, 576, fcc("UYVY"), 2);
    double good = psnr(lumaOfUyvy(restored, 720, 576), p.y), bad = psnr(lumaOfUyvy(plain, 720, 576), p.y);
    EXPECT_GT(good, 30.0);
    EXPECT_GT(good, bad + 3.0);
}

TEST(DV_SUITE, LetterboxAtHalfSize)
{
    // top and lines describe the picture area inside h lines, centred in each case. The 625/50
    // letterbox keeps 216 of 288 lines, so (288 - 216) / 2 = 36 lie above it. The 525/60 one keeps
    // 210, giving 15 above in a 240-line picture and 39 in a 288-line one.
    struct Case {
        bool pal;
        int h, top, lines;
        uint32_t flags;
    } cases[] = {{true, 288, 36, 216, 0},
                 {true, 288, 0, 288, DV_DEC_NO_LETTERBOX},
                 {false, 240, 15, 210, 0},
                 {false, 288, 39, 210, 0},
                 {false, 288, 24, 240, DV_DEC_NO_LETTERBOX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        auto frame = c.pal ? palFrame(DV_ENC_WIDE) : ntscFrame(DV_ENC_WIDE);
        auto pic = decode(frame, 360, c.h, fcc("BGRA"), 4, c.flags, 0x77);
        for (int l = 0; l < c.h; ++l) {
            // The two tests use alpha to tell border from picture: border lines are zero in all
            // four bytes, while picture pixels have alpha 255 even where they are black.
            bool border = l < c.top || l >= c.top + c.lines;
            const uint8_t* px = &pic[size_t(l) * 1440];
            if (border) {
                for (int i = 0; i < 1440; ++i) ASSERT_EQ(px[i], 0) << "line " << l;
            } else {
                for (int x = 0; x < 360; ++x) ASSERT_EQ(px[4 * x + 3], 255) << "line " << l;
            }
        }
    }
    // 525/60 at 720 x 486: picture on lines 4-483, black around it.
    auto pic = decode(ntscFrame(), 720, 486, fcc("UYVY"), 2, 0, 0x77);
    // Byte 1 of a UYVY pixel is luma. The border is written with luma 0, while the UYVY writer
    // clamps picture luma to at least 16, so the value alone shows where the picture starts. Six
    // spare lines are split into four above and two below.
    EXPECT_EQ(pic[1], 0);
    EXPECT_EQ(pic[3 * 1440 + 1], 0);
    EXPECT_GE(pic[4 * 1440 + 1], 16);
    EXPECT_EQ(pic[484 * 1440 + 1], 0);
}

TEST(DV_SUITE, OptionsList)
{
    auto frame = palFrame();
    auto ref = decode(frame, 720, 576, fcc("UYVY"), 2);
    // The option count passed is 0 in these calls, yet the reduced gain below still changes the
    // picture: the list takes effect through its pointer.
    auto withOptions = [&](std::vector<uint8_t> opts) {
        std::vector<uint8_t> pic(720 * 576 * 2, 0);
        DecompressBuffer_DV(frame.data(), 144000, pic.data(), 1440, 720, 576, 0, fcc("UYVY"), 0, opts.data());
        return pic;
    };
    // Writes a size and tag at the start of a zeroed buffer. The total may exceed the record,
    // which leaves zero bytes after it in the list.
    auto rec = [](uint32_t size, uint32_t tag, size_t total) {
        std::vector<uint8_t> r(total, 0);
        std::memcpy(r.data(), &size, 4);
        std::memcpy(r.data() + 4, &tag, 4);
        return r;
    };
    // A record with an unknown tag is passed over without effect.
    EXPECT_EQ(withOptions(rec(12, DV_TAG('A', 'B', 'C', 'D'), 64)), ref);
    auto two = rec(16, DV_TAG('A', 'B', 'C', 'D'), 64);
    uint32_t s2 = 16, t2 = DV_TAG('X', 'Y', 'Z', 'W');
    // The next record starts where the first one's size ends, at byte 16, so this checks the step
    // from one unknown record to another.
    std::memcpy(two.data() + 16, &s2, 4);
    std::memcpy(two.data() + 20, &t2, 4);
    EXPECT_EQ(withOptions(two), ref);
    // The size of 12 is less than the 16 bytes of DvExtRecord, so the record does not cover its
    // factory pointer; the picture must stay as without options.
    EXPECT_EQ(withOptions(rec(12, DV_TAG('E', 'X', 'T', ' '), 64)), ref);
    // Unity adjustment changes nothing; a gain halves the contrast.
    DvExt0Record e0{32, DV_TAG('E', 'X', 'T', '0'), 0, 16384, 0, 16384, 0, 16384};
    std::vector<uint8_t> o(64, 0);
    std::memcpy(o.data(), &e0, sizeof e0);
    // Gains count in 1/16384, so 16384 is exactly 1 and, with zero offsets, must reproduce the
    // plain decode byte for byte.
    EXPECT_EQ(withOptions(o), ref);
    // 8192 / 16384 halves the luma gain. o keeps this setting for the half-size calls that follow.
    e0.luma_gain = 8192;
    std::memcpy(o.data(), &e0, sizeof e0);
    EXPECT_NE(withOptions(o), ref);
    // At half size any adjustment is ignored.
    std::vector<uint8_t> a(360 * 288 * 2), b(360 * 288 * 2);
    DecompressBuffer_DV(frame.data(), 144000, a.data(), 720, 360, 288, 0, fcc("UYVY"), 0, o.data());
    DecompressBuffer_DV(frame.data(), 144000, b.data(), 720, 360, 288, 0, fcc("UYVY"), 0, nullptr);
    EXPECT_EQ(a, b);
}

namespace {
// Counts bgraFactory calls so that the test can check that a single decode creates a single
// writer.
int gCreated = 0;
// Returning null declines the job; the decoder is then expected to use the writer for the
// requested FourCC.
color_converter* nullFactory(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return nullptr; }
color_converter* bgraFactory(uint32_t r, uint32_t s, uint32_t h, uint32_t l, uint8_t* data)
{
    ++gCreated;
    // data must point at the byte straight after the DvExtRecord, where the test puts 0xC3.
    EXPECT_EQ(data[0], 0xC3);
    return CWriteBGR4_new(r, s, h, l);
}
} // namespace

TEST(DV_SUITE, WriterExtension)
{
    auto frame = palFrame();
    auto ref = decode(frame, 720, 576, fcc("UYVY"), 2);
    std::vector<uint8_t> opts(64, 0);
    // The size of 24 covers the 16-byte struct plus 8 bytes of data for the factory.
    DvExtRecord e{24, DV_TAG('E', 'X', 'T', ' '), nullFactory};
    std::memcpy(opts.data(), &e, sizeof e);
    std::vector<uint8_t> pic(720 * 576 * 4, 0);
    DecompressBuffer_DV(frame.data(), 144000, pic.data(), 1440, 720, 576, 0, fcc("UYVY"), 0, opts.data());
    // pic has room for four bytes a pixel because the second call needs it, so only the first half
    // is compared with the two-byte reference.
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), pic.begin()));
    e.create = bgraFactory;
    std::memcpy(opts.data(), &e, sizeof e);
    opts[sizeof e] = 0xC3;
    // The FourCC still says UYVY, but the factory's writer stores four bytes a pixel, so the pitch
    // must be 720 * 4 = 2880. The output then equals a normal BGRA decode.
    DecompressBuffer_DV(frame.data(), 144000, pic.data(), 2880, 720, 576, 0, fcc("UYVY"), 0, opts.data());
    EXPECT_EQ(gCreated, 1);
    EXPECT_EQ(pic, decode(frame, 720, 576, fcc("BGRA"), 4));
}

TEST(DV_SUITE, UndecodableFramesLeaveDestinationUntouched)
{
    auto frame = palFrame();
    std::vector<uint8_t> pic;
    // APT-1 625/50 frame.
    auto apt = frame;
    // Sets the low three bits in four bytes of the first header. That alone changes the detected
    // system code to 2, which the decoder does not decode.
    for (int i = 4; i < 8; ++i) apt[i] |= 7;
    EXPECT_EQ(get_DV_system(apt.data(), 144000) & 0xFF, 2u);
    ASSERT_TRUE(decodeGuarded(apt, 144000, 720, 576, 1440, "UYVY", pic));
    EXPECT_EQ(pic, std::vector<uint8_t>(pic.size(), 0x5A));
    // Every macroblock marked not to be decoded.
    auto skip = frame;
    // i counts the 1620 video blocks, 135 to a sequence. For i = 20 the group is 1 and the place
    // in it 5, so the block is 6 + 16 + 1 + 5 = 28. Byte 3 of the block holds the status in its
    // high four bits, where 0x10 marks it as not to be decoded.
    for (int i = 0; i < 1620; ++i)
        skip[size_t(12000 * (i / 135) + 80 * (6 + 16 * (i % 135 / 15) + 1 + i % 135 % 15) + 3)] |= 0x10;
    ASSERT_TRUE(decodeGuarded(skip, 144000, 720, 576, 1440, "UYVY", pic));
    EXPECT_EQ(pic, std::vector<uint8_t>(pic.size(), 0x5A));
    // A 625/50 header in a 120000-byte frame whose VAUX says 50 fields.
    EXPECT_EQ(get_DV_system(frame.data(), 120000) & 0x801, 0x801u);
}

// A source shorter than its detected system's frame is not decoded.
TEST(DV_SUITE, ShortSourceIsNotDecoded)
{
    auto frame = palFrame();
    std::vector<uint8_t> pic;
    // One byte short of the full frame is enough for refusal. The vector holds exactly the bytes
    // announced, so reading beyond them would leave its storage.
    std::vector<uint8_t> shortFrame(frame.begin(), frame.begin() + 143999);
    ASSERT_TRUE(decodeGuarded(shortFrame, 143999, 720, 576, 1440, "UYVY", pic));
    EXPECT_EQ(pic, std::vector<uint8_t>(pic.size(), 0x5A));
    std::vector<uint8_t> tiny(frame.begin(), frame.begin() + 100);
    ASSERT_TRUE(decodeGuarded(tiny, 100, 720, 576, 1440, "UYVY", pic));
    EXPECT_EQ(pic, std::vector<uint8_t>(pic.size(), 0x5A));
    std::vector<uint8_t> one(1, 0x1F);
    // For a single byte only the guards are checked; the contents of pic are not compared.
    ASSERT_TRUE(decodeGuarded(one, 1, 720, 576, 1440, "UYVY", pic));
}

// Stores are clipped to the destination: a 625/50 frame into smaller pictures never writes past them.
TEST(DV_SUITE, StoresAreClippedToDestination)
{
    auto frame = palFrame(DV_ENC_WIDE);
    // The cases cut the picture at right and bottom. Widths 101 and 359 are odd, so the edge falls
    // inside a 4:2:2 pixel pair, and the wide flag brings in the letterbox at the smaller sizes.
    struct Case {
        int w, h, bpp;
        const char* layout;
    } cases[] = {{720, 480, 2, "UYVY"}, {720, 480, 4, "BGRA"}, {640, 400, 3, "BGR3"}, {101, 33, 2, "YUY2"},
                 {360, 240, 4, "VUYA"}, {360, 100, 2, "R565"}, {359, 288, 2, "UyVy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<uint8_t> pic;
        ASSERT_TRUE(decodeGuarded(frame, 144000, c.w, c.h, c.w * c.bpp, c.layout, pic));
        // Bottom-up with a negative pitch as the plug-ins pass it.
        const size_t guard = 4096;
        std::vector<uint8_t> buf(size_t(c.w) * c.bpp * c.h + 2 * guard, 0x5A);
        // For a bottom-up picture the pointer names the start of the last row in memory, and the
        // negative pitch steps back towards the first. Rows written beyond the height would hit
        // the lower guard.
        uint8_t* last = buf.data() + guard + size_t(c.h - 1) * c.w * c.bpp;
        DecompressBuffer_DV(frame.data(), 144000, last, -c.w * c.bpp, uint32_t(c.w), uint32_t(c.h), 0, fcc(c.layout), 0,
                            nullptr);
        for (size_t i = 0; i < guard; ++i) {
            ASSERT_EQ(buf[i], 0x5A);
            ASSERT_EQ(buf[buf.size() - 1 - i], 0x5A);
        }
    }
}

TEST(DV_SUITE, EncoderRefusesSmallDestinationsAndPictures)
{
    auto uyvy = toUyvy(makePicture(720, 576));
    std::vector<uint8_t> dst(144000, 0xEE);
    // The destination is one byte short; the encoder returns 0 before writing anything.
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1440, dst.data(), 143999, 720, 576, 100, 0, fcc("UYVY")), 0u);
    EXPECT_EQ(dst, std::vector<uint8_t>(144000, 0xEE));
    // Without header blocks the frame needs just 143040 bytes, so the size limit follows the
    // flags.
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1440, dst.data(), 143040, 720, 576, 100, DV_ENC_NO_HEADER, fcc("UYVY")),
              143040u);
    // A picture smaller than the raster the readers cover is refused.
    std::fill(dst.begin(), dst.end(), 0xEE);
    // The three calls miss the raster by width (640), by a half height at full width (288) and by
    // a single line (479).
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1280, dst.data(), 144000, 640, 576, 100, 0, fcc("UYVY")), 0u);
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1440, dst.data(), 144000, 720, 288, 100, 0, fcc("UYVY")), 0u);
    EXPECT_EQ(CompressBuffer_DV(uyvy.data(), 1440, dst.data(), 144000, 720, 479, 100, 0, fcc("UYVY")), 0u);
    EXPECT_EQ(dst, std::vector<uint8_t>(144000, 0xEE));
}

namespace {

// Runs one writer on a macroblock of uniform samples and returns the first pixel's bytes.
std::vector<uint8_t> writePixel(color_converter* (*make)(uint32_t, uint32_t, uint32_t, uint32_t), int bpp, int y,
                                int cb, int cr, int pixel = 0)
{
    // Follows the writer's order of calls: setup, convert_mb, finish, end and release, after which
    // w is not used again. All constructor arguments are 0, which selects 625/50 at full size
    // without letterbox.
    color_converter* w = make(0, 0, 0, 0);
    std::vector<uint8_t> pic(720 * 576 * bpp, 0x11);
    w->setup(w, pic.data(), 720 * bpp, 720, 576);
    uint8_t blocks[384];
    std::memset(blocks, y, 256);
    // Cr comes before Cb in the block buffer, although the parameters are in the order cb, cr;
    // swapping the two offsets exchanges red and blue chroma.
    std::memset(blocks + 256, cr, 64);
    std::memset(blocks + 320, cb, 64);
    w->convert_mb(w, 0, 0, blocks);
    w->finish(w);
    EXPECT_EQ(w->end(w), 0);
    w->release(w);
    // pixel counts units of bpp bytes along the top row. With bpp 4 and a 4:2:2 writer, one unit
    // is a pair of pixels.
    return std::vector<uint8_t>(pic.begin() + pixel * bpp, pic.begin() + (pixel + 1) * bpp);
}

// Reads the 16-bit pixel low byte first, whatever the host's byte order.
uint16_t word(const std::vector<uint8_t>& v) { return uint16_t(v[0] | (v[1] << 8)); }

} // namespace

TEST(DV_SUITE, RgbWriterConversions)
{
    // Both arrays are in B, G, R order. BGR3 stretches luma 16 to 235 over 0 to 255, and R24C
    // keeps video levels, so Y 16 stays 16. The last two rows drive chroma to 0 and 255 to check
    // clipping.
    struct Row {
        int y, cb, cr;
        uint8_t bgr3[3], r24c[3];
    } rows[] = {{16, 128, 128, {0, 0, 0}, {16, 16, 16}},           {235, 128, 128, {255, 255, 255}, {235, 235, 235}},
                {126, 128, 128, {128, 128, 128}, {126, 126, 126}}, {81, 90, 240, {0, 0, 254}, {15, 16, 235}},
                {145, 54, 34, {1, 255, 0}, {17, 236, 16}},         {41, 240, 110, {255, 0, 0}, {235, 16, 16}},
                {128, 255, 0, {255, 185, 0}, {255, 175, 0}},       {128, 0, 255, {0, 77, 255}, {0, 82, 255}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.y);
        EXPECT_EQ(writePixel(CWriteBGR3_new, 3, r.y, r.cb, r.cr), std::vector<uint8_t>(r.bgr3, r.bgr3 + 3));
        EXPECT_EQ(writePixel(CWriteR24C_new, 3, r.y, r.cb, r.cr), std::vector<uint8_t>(r.r24c, r.r24c + 3));
        auto bgr4 = writePixel(CWriteBGR4_new, 4, r.y, r.cb, r.cr);
        EXPECT_EQ(bgr4, (std::vector<uint8_t>{r.bgr3[0], r.bgr3[1], r.bgr3[2], 255}));
    }
    // Y 22 becomes level 7, less than one 5-bit step of 8. Pixel 0 therefore gives 0x0000 in R555,
    // while pixel 1 gives 0x0421, one step in each colour: the result depends on the pixel's
    // position.
    struct Row16 {
        int y, cb, cr, pixel;
        uint16_t r555, r565;
    } rows16[] = {
        {16, 128, 128, 0, 0x0000, 0x0000},  {235, 128, 128, 0, 0x7FFF, 0xFFFF}, {126, 128, 128, 0, 0x4210, 0x8410},
        {126, 128, 128, 1, 0x4210, 0x8410}, {81, 90, 240, 0, 0x7C00, 0xF800},   {41, 240, 110, 0, 0x001F, 0x001F},
        {22, 128, 128, 0, 0x0000, 0x0020},  {22, 128, 128, 1, 0x0421, 0x0841},  {255, 255, 128, 0, 0x7F9F, 0}};
    for (const auto& r : rows16) {
        SCOPED_TRACE(r.y);
        EXPECT_EQ(word(writePixel(CWriteR555_new, 2, r.y, r.cb, r.cr, r.pixel)), r.r555);
        // A zero in r565 means no R565 comparison for that row.
        if (r.r565) {
            EXPECT_EQ(word(writePixel(CWriteR565_new, 2, r.y, r.cb, r.cr, r.pixel)), r.r565);
        }
    }
}

TEST(DV_SUITE, YcbcrWriterPacking)
{
    // A bpp of 4 returns a whole pair. UYVY and YUYV clamp luma to 16-235 and chroma to 16-240,
    // while UyVy and YuYv let 0 and 255 through.
    EXPECT_EQ(writePixel(CWriteUYVY_new, 4, 0, 0, 255), (std::vector<uint8_t>{16, 16, 240, 16}));
    EXPECT_EQ(writePixel(CWriteUyVy_new, 4, 0, 0, 255), (std::vector<uint8_t>{0, 0, 255, 0}));
    EXPECT_EQ(writePixel(CWriteYUYV_new, 4, 255, 255, 0), (std::vector<uint8_t>{235, 240, 235, 16}));
    EXPECT_EQ(writePixel(CWriteYuYv_new, 4, 255, 255, 0), (std::vector<uint8_t>{255, 255, 255, 0}));
    // Bytes in memory are Cr, Cb, Y and alpha, so Y 1, Cb 2, Cr 3 comes out as 3, 2, 1, 255.
    EXPECT_EQ(writePixel(CWriteYCbCrA_new, 4, 1, 2, 3), (std::vector<uint8_t>{3, 2, 1, 255}));
}

TEST(DV_SUITE, PalMacroblockPlacement)
{
    // Chroma row 0 goes to lines 32 and 34 of a macroblock at (16, 32), row 1 to 33 and 35.
    color_converter* w = CWriteYCbCrA_new(0, 0, 0, 0);
    std::vector<uint8_t> pic(720 * 576 * 4, 0);
    w->setup(w, pic.data(), 2880, 720, 576);
    uint8_t blocks[384];
    // The four luma blocks hold 0, 10, 20 and 30, so a pixel's luma names its block. In the same
    // way Cr holds 100 plus its row number.
    for (int i = 0; i < 256; ++i) blocks[i] = uint8_t(i / 64 * 10);
    for (int r = 0; r < 8; ++r) std::memset(blocks + 256 + 8 * r, 100 + r, 8);
    std::memset(blocks + 320, 50, 64);
    w->convert_mb(w, 16, 32, blocks);
    w->release(w);
    auto px = [&](int line, int x) { return &pic[(size_t(line) * 720 + x) * 4]; };
    EXPECT_EQ(px(32, 16)[0], 100);
    EXPECT_EQ(px(34, 16)[0], 100);
    EXPECT_EQ(px(33, 16)[0], 101);
    EXPECT_EQ(px(35, 31)[0], 101);
    EXPECT_EQ(px(45, 20)[0], 107);
    EXPECT_EQ(px(47, 20)[0], 107);
    EXPECT_EQ(px(32, 24)[2], 10); // Y1 top right
    EXPECT_EQ(px(40, 16)[2], 20); // Y2 bottom left
    // The writer sets alpha to 255, so alpha 0 just above and just left of the macroblock shows
    // that those pixels were not written.
    EXPECT_EQ(px(31, 16)[3], 0);  // outside the rectangle
    EXPECT_EQ(px(32, 15)[3], 0);
}

namespace {

std::vector<uint8_t> readBlocks(color_converter* (*make)(uint32_t, uint32_t), const std::vector<uint8_t>& pic, int w,
                                int h, int bpp, uint32_t system, uint32_t x = 0, uint32_t y = 0)
{
    color_converter* r = make(0, system);
    r->setup(r, const_cast<uint8_t*>(pic.data()), w * bpp, uint32_t(w), uint32_t(h));
    // For readers finish comes before convert_mb, whereas writePixel calls a writer's finish
    // afterwards.
    r->finish(r);
    std::vector<uint8_t> blocks(384);
    r->convert_mb(r, x, y, blocks.data());
    r->release(r);
    return blocks;
}

} // namespace

TEST(DV_SUITE, RgbReaderConversions)
{
    struct Row {
        uint8_t r, g, b, y, cb, cr;
    } rows[] = {{0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
                {255, 0, 0, 81, 90, 240},    {0, 255, 0, 145, 54, 34},       {0, 0, 255, 41, 240, 110},
                {255, 255, 0, 210, 16, 146}, {0, 255, 255, 170, 166, 16},    {255, 0, 255, 106, 202, 222}};
    for (const auto& row : rows)
        for (int half = 0; half < 2; ++half) {
            SCOPED_TRACE(int(row.r) * 1000 + row.g * 10 + row.b);
            int w = half ? 360 : 720, h = half ? 288 : 576;
            std::vector<uint8_t> pic(size_t(w) * h * 4);
            for (size_t k = 0; k < pic.size(); k += 4) {
                pic[k] = row.b;
                pic[k + 1] = row.g;
                pic[k + 2] = row.r;
                // Alpha changes from pixel to pixel, so the uniform results below also show that
                // the readers ignore it.
                pic[k + 3] = uint8_t(k);
            }
            auto b = readBlocks(DV_read_BGR4_new, pic, w, h, 4, 0);
            // Offsets 0 and 255 are the first and last luma samples, 256 the first Cr and 320 the
            // first Cb. Both picture sizes must give the same values, since the picture is one
            // flat colour.
            EXPECT_EQ(b[0], row.y);
            EXPECT_EQ(b[255], row.y);
            EXPECT_EQ(b[256], row.cr);
            EXPECT_EQ(b[320], row.cb);
            EXPECT_EQ(readBlocks(DV_read_R32C_new, pic, w, h, 4, 3), readBlocks(DV_read_BGR4_new, pic, w, h, 4, 3));
        }
}

TEST(DV_SUITE, YcbcrReaderClampAndAverages)
{
    // UYVY clamps before use; UyVy passes values unchanged.
    std::vector<uint8_t> pic(720 * 576 * 2);
    // A UYVY pair fills four bytes. Its samples lie at the extremes, so clamping and passing
    // through give clearly different results.
    for (size_t k = 0; k < pic.size(); k += 4) {
        pic[k] = 0;       // Cb
        pic[k + 1] = 255; // Y
        pic[k + 2] = 255; // Cr
        pic[k + 3] = 0;   // Y
    }
    auto c = readBlocks(DV_read_UYVY_new, pic, 720, 576, 2, 0);
    EXPECT_EQ(c[0], 235);
    EXPECT_EQ(c[1], 16);
    EXPECT_EQ(c[256], 240);
    EXPECT_EQ(c[320], 16);
    auto u = readBlocks(DV_read_UyVy_new, pic, 720, 576, 2, 0);
    EXPECT_EQ(u[0], 255);
    EXPECT_EQ(u[1], 0);
    EXPECT_EQ(u[256], 255);
    EXPECT_EQ(u[320], 0);
    // YCbCrA 625/50: rounded mean of the 2 x 2 group; lines 0 and 2 make chroma row 0.
    std::vector<uint8_t> v(720 * 576 * 4, 0);
    // Cr is the first byte of a YCbCrA pixel, so setting it alone leaves the other components
    // zero.
    auto set = [&](int line, int x, uint8_t cr) { v[(size_t(line) * 720 + x) * 4] = cr; };
    set(0, 0, 1);
    set(0, 1, 1);
    set(2, 0, 1);
    set(2, 1, 2);
    set(1, 2, 1);
    set(1, 3, 2);
    set(3, 2, 2);
    set(3, 3, 2);
    auto b = readBlocks(DV_read_YCbCrA_new, v, 720, 576, 4, 0);
    EXPECT_EQ(b[256], 1);
    EXPECT_EQ(b[256 + 8 + 1], 2);
    // 525/60 right-edge macroblock: its lower lines feed chroma columns 4-7.
    std::vector<uint8_t> n(720 * 480 * 4, 0);
    for (int l = 8; l < 16; ++l)
        for (int x = 704; x < 720; ++x) n[(size_t(l) * 720 + x) * 4] = 200;
    auto e = readBlocks(DV_read_YCbCrA_new, n, 720, 480, 4, 3, 704, 0);
    EXPECT_EQ(e[256 + 0], 0);
    EXPECT_EQ(e[256 + 4], 200);
}

#include "dv_coder.h"
#include "dv_internal.h"

TEST(DV_SUITE, CoderObjects)
{
    CDVEncoder enc;
    EXPECT_EQ(enc.with_header, 1);
    EXPECT_EQ(enc.ready, 0);
    std::vector<uint8_t> dst(144000);
    auto uyvy = toUyvy(makePicture(720, 576));
    // Encoding before Init is refused with 0 even though the buffers are large enough, because
    // ready is still 0.
    EXPECT_EQ(enc.EncodeDVPicture(dst.data(), 144000, uyvy.data(), 1440, 720, 576, 0, 0x2331, nullptr), 0u);
    enc.Init(0, 1, 0, 0);
    EXPECT_EQ(enc.sequences, 12);
    // 12 sequences of 150 blocks, headers included.
    EXPECT_EQ(enc.units, 1800);
    EXPECT_EQ(enc.dsf_byte, 0xBF);
    EXPECT_EQ(enc.EncodeDVPicture(dst.data(), 144000, uyvy.data(), 1440, 720, 576, 0, 0x2331, nullptr), 144000u);
    // PatchHeader with wide set turns C8 into CF in every sequence.
    enc.wide = 1;
    enc.PatchHeader(dst.data());
    for (int s = 0; s < 12; ++s) {
        // Even sequences keep the pack in block 5 at byte 48, odd ones in block 3 at byte 3.
        size_t at = size_t(s) * 12000 + ((s & 1) ? 3 * 80 + 3 : 5 * 80 + 48);
        EXPECT_EQ(dst[at], 0x60);
        EXPECT_EQ(dst[at + 7], 0xCF);
    }
    CDVDecoder dec;
    char b = char(0xBF), n = 0x3F;
    // The argument points at the header's system byte alone: 0xBF, with bit 7 set, returns 0, and
    // 0x3F returns 1.
    EXPECT_EQ(dec.GetPALorNTSC(&b), 0);
    EXPECT_EQ(dec.GetPALorNTSC(&n), 1);
    // The decoder also needs Init first. The call returns 0 without decoding, so passing dst as
    // source and destination does no harm here.
    EXPECT_EQ(dec.DecodeDVPicture(dst.data(), 144000, dst.data(), 0, 720, 576, 0, 0x2331, nullptr), 0u);
    std::vector<uint8_t> pic(720 * 576 * 2);
    dec.Init(0);
    EXPECT_EQ(dec.DecodeDVPicture(dst.data(), 144000, pic.data(), 1440, 720, 576, 0, 0x2331, nullptr), 1u);
    // PatchHeader rewrites every block's first byte but the header's.
    auto patched = dst;
    for (int i = 0; i < 1800; ++i) patched[size_t(i) * 80] = 0;
    dec.Init(0); // units back to 150 blocks a sequence
    dec.PatchHeader(reinterpret_cast<char*>(patched.data()));
    // Block 0 of each sequence is the header and keeps the zero written above. The others get
    // their original first byte with the low four bits set, so 0x90 comes back as 0x9F.
    for (int i = 0; i < 1800; ++i) EXPECT_EQ(patched[size_t(i) * 80], i % 150 == 0 ? 0 : dst[size_t(i) * 80] | 0x0F);
}

TEST(DV_SUITE, InverseEntryPoints)
{
    alignas(16) int16_t c[64] = {}, d[64] = {};
    // Two equal copies of the coefficients, from -100 to 99, so that neither call can affect the
    // other's input.
    for (int i = 0; i < 64; ++i) c[i] = d[i] = int16_t((i * 37) % 200 - 100);
    uint8_t a[64], b[64];
    InverseFullHQ(c, 2, 0, 7, a, nullptr);
    InverseFullHQ_InvFieldsOrder(d, 2, 0, 7, b, nullptr);
    // r ^ 1 exchanges rows 0 and 1, 2 and 3, and so on: the second entry point must give the same
    // samples with neighbouring rows swapped.
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(a[8 * r + x], b[8 * (r ^ 1) + x]);
}

namespace {

// Every video block of a frame rewritten: each block only its DC (9 bits), 8-8 mode, class 0, end of block.
std::vector<uint8_t> dcOnlyFrame(int dc, bool pal)
{
    // Starts from an encoded frame so that the header and other non-video blocks are valid; the
    // loop replaces video blocks only.
    auto frame = pal ? palFrame() : ntscFrame();
    int seqs = pal ? 12 : 10;
    // Offsets of the six block areas after the four leading bytes: four luma areas of 14 bytes,
    // then two chroma areas of 10, which fill the remaining 76.
    static const int areaByte[6] = {0, 14, 28, 42, 56, 66};
    for (int s = 0; s < seqs; ++s)
        for (int b = 0; b < 150; ++b) {
            if (b < 6 || (b - 6) % 16 == 0) continue;
            uint8_t* blk = &frame[size_t(s) * 12000 + size_t(b) * 80];
            blk[3] = 0x0F; // status 0, QNO 15
            std::memset(blk + 4, 0, 76);
            for (int k = 0; k < 6; ++k) {
                // Sixteen bits from the top: 9 of DC, 1 of mode, 2 of class, then the 4-bit end
                // code 0110. DC 10 gives 0x0506, stored high byte first. The mask keeps negative
                // values in 9-bit two's complement, so -256 becomes 0x100.
                uint32_t bits = (uint32_t(dc & 0x1FF) << 7) | (0u << 6) | (0u << 4) | 0x6; // header then 0110
                uint8_t* a = blk + 4 + areaByte[k];
                a[0] = uint8_t(bits >> 8);
                a[1] = uint8_t(bits);
            }
        }
    return frame;
}

} // namespace

TEST(DV_SUITE, DcOnlyBlocksDecodeFlat)
{
    // A flat block decodes to 128 + dc / 2: 10 gives 133, -100 gives 78 and -256 gives 0, while
    // 255 reaches the top at 255.
    struct Row {
        int dc;
        uint8_t y;
    } rows[] = {{-256, 0}, {255, 255}, {0, 128}, {10, 133}, {-100, 78}};
    for (const auto& r : rows)
        for (bool pal : {true, false}) {
            SCOPED_TRACE(r.dc);
            int h = pal ? 576 : 480;
            // UyVy is used because its writer does not clamp; UYVY would turn 0 into 16 and 255
            // into 235 or 240.
            auto pic = decode(dcOnlyFrame(r.dc, pal), 720, h, fcc("UyVy"), 2);
            for (size_t k = 0; k < pic.size(); k += 2) ASSERT_EQ(pic[k + 1], r.y) << k;
            for (size_t k = 0; k < pic.size(); k += 2) ASSERT_EQ(pic[k], r.y) << k; // chroma blocks alike
            auto half = decode(dcOnlyFrame(r.dc, pal), 360, h / 2, fcc("UyVy"), 2);
            for (size_t k = 0; k < half.size(); k += 2) ASSERT_NEAR(half[k + 1], r.y, 1) << k;
        }
}

TEST(DV_SUITE, PreviewAndHalfSizeDecoding)
{
    // Fine texture in part of the picture, so that some blocks spill into their neighbours' room.
    Planes p = makePicture(720, 576, 6);
    uint32_t seed = 1;
    for (size_t k = 0; k < p.y.size(); ++k) {
        // The constant seed makes the noise the same on every run. The top four bits give -45 to
        // 45 in steps of 6, added in the left half only and kept within 16 to 235.
        seed = seed * 1664525 + 1013904223;
        if ((k % 720) < 360) p.y[k] = uint8_t(std::min(235, std::max(16, p.y[k] + int(seed >> 28) * 6 - 45)));
    }
    auto frame = encode(toUyvy(p), 720, 576, fcc("UYVY"));
    auto full = lumaOfUyvy(decode(frame, 720, 576, fcc("UYVY"), 2), 720, 576);
    auto preview = lumaOfUyvy(decode(frame, 720, 576, fcc("UYVY"), 2, DV_DEC_PREVIEW), 720, 576);
    double qFull = psnr(full, p.y), qPreview = psnr(preview, p.y);
    EXPECT_GT(qFull, qPreview); // preview drops the codes that spilled out of their blocks
    EXPECT_GT(qPreview, 15.0);
    // Half size against 2 x 2 means of the full decode.
    auto half = lumaOfUyvy(decode(frame, 360, 288, fcc("UYVY"), 2), 360, 288);
    std::vector<uint8_t> mean(360 * 288);
    for (int l = 0; l < 288; ++l)
        for (int x = 0; x < 360; ++x) {
            int s = full[size_t(2 * l) * 720 + 2 * x] + full[size_t(2 * l) * 720 + 2 * x + 1] +
                    full[size_t(2 * l + 1) * 720 + 2 * x] + full[size_t(2 * l + 1) * 720 + 2 * x + 1];
            // Adding 2 before dividing by 4 rounds the mean. Half-size decoding only approximates
            // these means, hence the modest 24 dB limit.
            mean[size_t(l) * 360 + x] = uint8_t((s + 2) / 4);
        }
    EXPECT_GT(psnr(half, mean), 24.0);
}

TEST(DV_SUITE, SystemDetectionEdges)
{
    auto n = ntscFrame();
    auto ref = decode(n, 720, 480, fcc("UYVY"), 2);
    auto bad = n;
    // 448 is block 5, byte 48, where sequence 0 keeps the source pack; 3 is the offset of its
    // field-rate byte.
    bad[448 + 3] |= 0x20; // VAUX source pack says 50 fields
    uint32_t r = get_DV_system(bad.data(), 120000);
    // With the header and length both saying 525/60, the conflicting pack only raises the 0x800
    // flag: the system stays 3 and the frame decodes as before.
    EXPECT_EQ(r & 0xFF, 3u);
    EXPECT_TRUE(r & 0x800);
    EXPECT_EQ(decode(bad, 720, 480, fcc("UYVY"), 2), ref);
    EXPECT_EQ(get_DV_system(n.data(), 120000), 0x4003u);
    auto p = palFrame();
    EXPECT_EQ(get_DV_system(p.data(), 144000), 0x4000u);
    // Identical fields: the field exchange changes nothing.
    Planes q = makePicture(720, 576, 2);
    // Copies each even line of all three planes to the odd line below it, which makes the two
    // fields equal, so exchanging them must leave the coded frame unchanged.
    for (int l = 1; l < 576; l += 2) {
        std::memcpy(&q.y[size_t(l) * 720], &q.y[size_t(l - 1) * 720], 720);
        std::memcpy(&q.cb[size_t(l) * 720], &q.cb[size_t(l - 1) * 720], 720);
        std::memcpy(&q.cr[size_t(l) * 720], &q.cr[size_t(l - 1) * 720], 720);
    }
    auto src = toUyvy(q);
    EXPECT_EQ(encode(src, 720, 576, fcc("UYVY"), DV_ENC_FIELD_SWAP), encode(src, 720, 576, fcc("UYVY")));
}

// Pictures of flat areas, one repeated texture, the texture with one byte changed at the last
// pixel of every other macroblock (PAL 16 x 16, NTSC 32 x 8 and the right edge's 16 x 16), and
// noise code to the frames they coded to before equal macroblocks took earlier results again.
TEST(DV_SUITE, RepeatedMacroblocksKeepTheirFrames)
{
    struct Case {
        int h;
        const char* layout;
        int bpp;
        uint64_t digest; // FNV-1a of the frame
    };
    const Case cases[] = {
        {576, "BGRA", 4, 0x08c51669da8edc89ull}, {576, "UYVY", 2, 0x2fef6e290e40ce69ull},
        {576, "BGR3", 3, 0xc7a81fb67b10f082ull}, {480, "BGRA", 4, 0x2902dbf2d1027718ull},
        {480, "UYVY", 2, 0xfd6577f41bd537dfull},
    };
    for (const Case& c : cases) {
        const int w = 720;
        std::vector<uint8_t> pic(size_t(w) * c.h * c.bpp);
        // Restarted for each case, so a case's noise does not depend on those run before it.
        uint32_t noise = 12345;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pic[(size_t(y) * w + x) * c.bpp];
                // Splits the height into quarters: 0 is flat, 1 the plain texture, 2 the texture
                // with changed bytes and 3 the noise.
                const int band = y * 4 / c.h;
                for (int k = 0; k < c.bpp; ++k) {
                    int v;
                    if (band == 0) {
                        v = 60 + 40 * k; // flat
                    } else if (band == 3) {
                        noise = noise * 1103515245u + 12345u;
                        v = int(noise >> 24);
                    } else {
                        // Repeats every 32 columns and 16 lines, so macroblocks at those distances
                        // are identical.
                        v = 16 + ((x % 32) * 7 + (y % 16) * 13 + k * 29) % 220; // the texture
                        const bool last = (x % 16 == 15 && y % 16 == 15) || (x % 32 == 31 && y % 8 == 7);
                        // Raises only the first byte of the last pixel, and only in alternate 16 x
                        // 16 squares. A comparison of macroblocks that stops early would take
                        // these for equal and change the digest.
                        if (band == 2 && last && k == 0 && (x / 16 + y / 16) % 2) v += 1;
                    }
                    p[k] = uint8_t(v);
                }
            }
        // Sized for 625/50. A 525/60 frame fills 120000 bytes and the remaining zeros are hashed
        // with it, so changing this size would change those digests.
        std::vector<uint8_t> frame(144000);
        ASSERT_GT(CompressBuffer_DV(pic.data(), w * c.bpp, frame.data(), uint32_t(frame.size()), w, uint32_t(c.h), 100,
                                    0, fcc(c.layout)),
                  0u)
            << c.layout << " " << c.h;
        uint64_t d = 1469598103934665603ull;
        // Unsigned 64-bit wraparound is part of the hash, and the XOR must come before the
        // multiplication for FNV-1a.
        for (uint8_t b : frame) d = (d ^ b) * 1099511628211ull;
        EXPECT_EQ(d, c.digest) << c.layout << " " << c.h << std::hex << " digest 0x" << d;
    }
}
