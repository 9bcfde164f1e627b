// Header writers, time codes and the room checks of the picture coder.
#include "ffjudge.h"
#include "videnc.h"
#include "videnc_internal.h"
#include "vlc_tables.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

using namespace videnc;

namespace {

// Reads bits with the most significant bit of a byte first. pos counts bits rather than bytes, so
// a byte position from findStartCode has to be multiplied by 8 before it goes in. Bits past the
// end of the data read as 0, so a stream that is cut short shows up as wrong field values and not
// as an out-of-bounds read.
struct BitReader {
    const uint8_t* d;
    size_t n, pos = 0;
    uint32_t get(int bits)
    {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++pos) v = (v << 1) | ((pos / 8 < n) ? (d[pos / 8] >> (7 - pos % 8)) & 1 : 0);
        return v;
    }
};

// Position just after the first start code 'code' at or after 'from'.
size_t findStartCode(const std::vector<uint8_t>& s, uint32_t code, size_t from = 0)
{
    // The bound is written as i + 3 < size because size() - 3 would wrap round for a stream of
    // fewer than three bytes. The comparison uses the low byte of the code alone, so 0x1B3 looks
    // for 00 00 01 B3.
    for (size_t i = from; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == (code & 0xFF)) return i + 4;
    return std::string::npos;
}

// Owns an encoder and a memory stream for one test and starts the run that joins them, so the
// header writers can be called straight away. The EXPECTs do not stop the constructor: a failed
// create is reported and the next calls still run.
struct Harness {
    videoEncoder* enc = nullptr;
    bufstream* out = nullptr;
    explicit Harness(mpeg_v_settings& s, uint32_t capacity = 8192)
    {
        enc = videoEncoderCreate(nullptr, &s, 0);
        EXPECT_NE(enc, nullptr);
        out = bsMemStreamNew(capacity);
        EXPECT_EQ(videoIntraRunStart(enc, out), 0);
    }
    ~Harness()
    {
        out->release(out);
        videoEncoderFree(enc);
    }
    std::vector<uint8_t> flushed()
    {
        bsWriter* w = enc->writer;
        // Fills the last partial byte with zero bits: with freeBits at 3 three zeros go out, while
        // 8 stands for a byte not yet begun and needs none. The area has to be handed on through
        // nextArea before the size is read, or the bytes still in the writer would be absent from
        // the copy.
        if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
        w->nextArea(w);
        const uint8_t* d = bsMemStreamData(out);
        return {d, d + bsMemStreamSize(out)};
    }
};

TEST(VidencHeaders, TimeCodes)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    videoEncoder enc;
    videoCopySettings(&enc, &s);
    // 90000 pictures / 25 = 3600 s, which is one hour. The hour field starts at bit 19, giving
    // 0x80000, and the marker bit between minutes and seconds adds 0x1000.
    EXPECT_EQ(gopTimeCode(&enc, 90000), 0x81000u); // 01:00:00:00 at 25 Hz
    mpegOutVideoDefaults(&s, 4, 0);
    s.drop_frame_timecode = 1;
    videoCopySettings(&enc, &s);
    // Drop-frame counting skips picture numbers 0 and 1 at the start of a minute, except in each
    // tenth minute. Pictures 0 to 1799 fill minute 0, so picture 1800 is numbered 00:01:00 picture
    // 2.
    const uint32_t tc1800 = gopTimeCode(&enc, 1800);
    EXPECT_EQ((tc1800 >> 13) & 63, 1u); // minute 1
    EXPECT_EQ(tc1800 & 63, 2u);         // picture 2
    // Bit 24 is the drop-frame flag and bit 12 the marker bit; both must be set.
    EXPECT_EQ(tc1800 & 0x1001000, 0x1001000u);
    // Ten minutes hold 1800 + 9 * 1798 = 17982 pictures. The tenth minute drops no numbers, so the
    // count is back at picture 0.
    const uint32_t tc17982 = gopTimeCode(&enc, 17982);
    EXPECT_EQ((tc17982 >> 13) & 63, 10u);
    EXPECT_EQ(tc17982 & 63, 0u);
    // Pulldown with drop-frame counting counts 5/4 of the frames.
    s.frame_rate_code = 1;
    s.pulldown = 1;
    videoCopySettings(&enc, &s);
    EXPECT_EQ(gopTimeCode(&enc, 4) & 63, 5u);
    // Non-drop pulldown: 30 pictures a second from 1.25 x n.
    s.drop_frame_timecode = 0;
    videoCopySettings(&enc, &s);
    // 24 coded pictures * 1.25 = 30 shown ones, which is exactly one second: 1 in the seconds
    // field at bit 6, picture 0, plus the marker bit. The drop-frame flag stays clear.
    EXPECT_EQ(gopTimeCode(&enc, 24), (1u << 6) | (1u << 12));
}

TEST(VidencHeaders, FrameRateCodes)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 0);
    videoEncoder enc;
    s.frame_rate_code = 1;
    s.pulldown = 1;
    s.progressive_sequence = 0;
    videoCopySettings(&enc, &s);
    // With pulldown the header carries the display rate, not the coded one. Code 1 (23.976 Hz)
    // becomes 4 (29.97 Hz) for an interlaced sequence and 7 (59.94 Hz) for a progressive one; code
    // 2 (24 Hz) becomes 8 (60 Hz), and pulldown 6 turns it into 6 (50 Hz).
    EXPECT_EQ(sequenceFrameRateCode(&enc), 4);
    s.progressive_sequence = 1;
    videoCopySettings(&enc, &s);
    EXPECT_EQ(sequenceFrameRateCode(&enc), 7);
    s.frame_rate_code = 2;
    videoCopySettings(&enc, &s);
    EXPECT_EQ(sequenceFrameRateCode(&enc), 8);
    s.pulldown = 6;
    videoCopySettings(&enc, &s);
    EXPECT_EQ(sequenceFrameRateCode(&enc), 6);
}

TEST(VidencHeaders, SequenceHeaderFields)
{
    // Constant rate 1,150,000 bit/s writes 2875; the VCD preset loads both matrices.
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 1, 1);
    s.bit_rate = 1150000;
    // A ramp from 8 to 71 gives every position its own value, so a matrix written in raster order
    // instead of zig-zag order cannot pass the loop below.
    for (int i = 0; i < 64; ++i) s.intra_quantiser_matrix[i] = uint8_t(8 + i);
    Harness h(s);
    writeSequenceHeader(h.enc);
    auto b = h.flushed();
    size_t p = findStartCode(b, 0x1B3);
    ASSERT_NE(p, std::string::npos);
    BitReader r{b.data(), b.size(), p * 8};
    EXPECT_EQ(r.get(12), 352u);
    EXPECT_EQ(r.get(12), 288u);
    EXPECT_EQ(r.get(4), 8u);
    EXPECT_EQ(r.get(4), 3u);
    // The field counts units of 400 bit/s: 1150000 / 400 = 2875.
    EXPECT_EQ(r.get(18), 2875u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(10), 20u);
    EXPECT_EQ(r.get(1), 1u); // constrained parameters
    EXPECT_EQ(r.get(1), 1u); // load intra matrix: it differs from the default
    for (int i = 0; i < 64; ++i) ASSERT_EQ(r.get(8), uint32_t(8 + kZigzag[i])) << i; // zig-zag order
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(h.enc->headerFlags & 1, 1u);

    // Variable-rate MPEG-1 writes 0x3FFFF.
    mpegOutVideoDefaults(&s, 13, 1);
    s.horizontal_size = 352;
    s.vertical_size = 288;
    Harness h2(s);
    writeSequenceHeader(h2.enc);
    b = h2.flushed();
    p = findStartCode(b, 0x1B3);
    // Skips the 32 bits ahead of the rate: 12 for the width, 12 for the height and 4 each for the
    // aspect and frame rate codes.
    BitReader r2{b.data(), b.size(), p * 8 + 32};
    EXPECT_EQ(r2.get(18), 0x3FFFFu);
}

TEST(VidencHeaders, Mpeg2ExtensionsAndUserData)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.write_seq_display_ext = 1;
    s.write_pic_display_ext = 1;
    // Does not fit 16 bits on purpose: 70000 - 65536 = 4464 is what the display extension is
    // expected to hold.
    s.frame_centre_horizontal_offset = 70000;
    Harness h(s);
    // Contains 0, 0, 1, the prefix of a start code, which a decoder would take for a new header.
    // The block must therefore be left out of the stream.
    const uint8_t bad[] = {1, 0, 0, 1, 5};
    h.enc->seqUserData.assign(bad, bad + sizeof bad);
    writeSequenceHeader(h.enc);
    EXPECT_EQ(h.enc->headerFlags & 8, 8u);   // flagged although not written
    EXPECT_TRUE(h.enc->seqUserData.empty()); // and discarded without the repeat flag
    h.enc->pic = videoPictureValues{};
    // Type 3 is a B picture, whose header has both a forward and a backward f_code field. The
    // values 2 and 3 set below must not show up there, since MPEG-2 carries the real ones in the
    // picture coding extension.
    h.enc->pic.pictureCodingType = 3;
    h.enc->pic.fcode[0][0] = 2;
    h.enc->pic.fcode[1][0] = 3;
    h.enc->pic.progressiveFrame = 0;
    h.enc->pic.repeatFirstField = 0;
    writePictureHeader(h.enc);
    auto b = h.flushed();
    EXPECT_EQ(findStartCode(b, 0x1B2), std::string::npos);
    size_t seqExt = findStartCode(b, 0x1B5);
    ASSERT_NE(seqExt, std::string::npos);
    BitReader r{b.data(), b.size(), seqExt * 8};
    EXPECT_EQ(r.get(4), 1u);
    EXPECT_EQ(r.get(8), 0x48u); // Main profile, Main level
    size_t pic = findStartCode(b, 0x100);
    ASSERT_NE(pic, std::string::npos);
    // The 10 bits skipped are the temporal reference, which comes before the picture type.
    BitReader pr{b.data(), b.size(), pic * 8 + 10};
    EXPECT_EQ(pr.get(3), 3u);
    EXPECT_EQ(pr.get(16), 0xFFFFu); // fixed vbv delay of the variable-rate preset
    EXPECT_EQ(pr.get(1), 0u);
    EXPECT_EQ(pr.get(3), 7u); // MPEG-2 writes 7 in both f_code fields
    EXPECT_EQ(pr.get(1), 0u);
    EXPECT_EQ(pr.get(3), 7u);
    // The picture display extension: two offsets for a frame picture, low 16 bits.
    size_t ext = pic;
    int found = 0;
    // Several extensions share start code 0x1B5 and differ in the 4-bit identifier behind it; 7 is
    // the picture display extension. findStartCode returns the position after the code, so passing
    // ext back in moves the search forward.
    while ((ext = findStartCode(b, 0x1B5, ext)) != std::string::npos) {
        BitReader er{b.data(), b.size(), ext * 8};
        if (er.get(4) == 7) {
            ++found;
            EXPECT_EQ(er.get(16), 4464u);
            EXPECT_EQ(er.get(1), 1u);
            // Steps over the 16-bit vertical offset and its marker bit to reach the second pair's
            // horizontal offset.
            er.get(17);
            EXPECT_EQ(er.get(16), 4464u);
        }
    }
    EXPECT_EQ(found, 1);
}

TEST(VidencHeaders, UserDataBlocks)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    Harness h(s);
    // Two zeros followed by 2 are not a start code prefix, so this block is written unchanged. Of
    // the three calls it must be the sole one to leave a block: the second holds 0, 0, 1 and the
    // third has length 0.
    const uint8_t ok[] = {'V', 'M', 0, 0, 2};
    writeUserData(h.enc, ok, sizeof ok);
    const uint8_t bad[] = {0, 0, 1};
    writeUserData(h.enc, bad, sizeof bad);
    writeUserData(h.enc, ok, 0);
    auto b = h.flushed();
    size_t p = findStartCode(b, 0x1B2);
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(std::memcmp(b.data() + p, ok, sizeof ok), 0);
    EXPECT_EQ(findStartCode(b, 0x1B2, p), std::string::npos);
}

// Shared by recordErr and the room check test. The callback has no argument that could carry a
// test object, so the texts are collected here, and the test clears them before the call it
// checks.
std::vector<std::string> errors;
int recordErr(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    errors.emplace_back(buf);
    return 0;
}
// Looks up a callback by name and offers just err_printf; other names get a null pointer.
void* errRc(const char* name)
{
    return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(recordErr) : nullptr;
}

TEST(VidencPictureCoder, RoomChecksReportFailures)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 1, 1);
    s.i_frame_distance = s.p_frame_distance = 1;
    std::vector<uint8_t> y(352 * 288), c(176 * 144, 128);
    // A busy pattern that compresses badly, so that the picture data outgrows the 2048-byte area
    // in the second round.
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i * 37) ^ (i >> 5));
    const uint8_t* planes[3] = {y.data(), c.data(), c.data()};
    const int pitches[3] = {352, 176, 176};
    for (int goodCommits : {0, 3}) {
        videoEncoder* enc = videoEncoderCreate(errRc, &s, 0);
        // A small area fills with the headers; a larger one with picture data.
        bufstream* out = bsMemStreamNew(goodCommits == 0 ? 300 : 2048);
        ASSERT_EQ(videoIntraRunStart(enc, out), 0);
        // Armed after videoIntraRunStart, so that the start succeeds and the failure falls into
        // the put. With no good commits the headers run into it; with three the headers get
        // through and the macroblock data fails.
        bsMemStreamFailAfter(out, goodCommits, 0);
        errors.clear();
        EXPECT_EQ(videoIntraPutFrame(enc, planes, pitches), 2);
        ASSERT_FALSE(errors.empty());
        // Checks the first message only, because that one names the stage that failed. The ASSERT
        // above keeps errors[0] from reading an empty vector.
        EXPECT_EQ(errors[0], goodCommits == 0 ? "V006:Unable to write a picture header to the output file"
                                              : "V007:Unable to write picture data to the output file");
        out->release(out);
        videoEncoderFree(enc);
    }
}

// Areas smaller than the worst-case macroblock go through the checked puts and
// still give the same stream.
TEST(VidencPictureCoder, SmallAreasGiveTheSameStream)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 20, 1);
    s.horizontal_size = 96;
    s.vertical_size = 64;
    s.i_frame_distance = s.p_frame_distance = 1;
    // Chroma has half the width but the full height, which is the 4:2:2 layout. Both chroma planes
    // point at this one buffer.
    std::vector<uint8_t> y(96 * 64), c(48 * 64);
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i * 37) ^ (i >> 3));
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 11);
    const uint8_t* planes[3] = {y.data(), c.data(), c.data()};
    const int pitches[3] = {96, 48, 48};
    std::vector<uint8_t> streams[2];
    const uint32_t capacities[2] = {1 << 16, 700};
    for (int k = 0; k < 2; ++k) {
        videoEncoder* enc = videoEncoderCreate(nullptr, &s, 5);
        enc->fixedQuant = 2; // many large levels: escapes
        bufstream* out = bsMemStreamNew(capacities[k]);
        ASSERT_EQ(videoIntraRunStart(enc, out), 0);
        ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
        ASSERT_EQ(videoIntraRunEnd(enc), 0);
        // The copy is taken after videoIntraRunEnd, so the end of the stream is part of the
        // comparison, and before release, while the data pointer can still be used.
        streams[k].assign(bsMemStreamData(out), bsMemStreamData(out) + bsMemStreamSize(out));
        out->release(out);
        videoEncoderFree(enc);
    }
    EXPECT_EQ(streams[0], streams[1]);
    if (vmtest::judgeAvailable()) {
        const std::string path = vmtest::tempPath("small_area.m2v");
        ASSERT_TRUE(vmtest::writeFile(path, streams[1].data(), streams[1].size()));
        vmtest::Probe pr = vmtest::probe(path, true);
        ASSERT_TRUE(pr.ok);
        EXPECT_EQ(pr.streams.at(0).getInt("nb_read_frames"), 1);
    }
}

TEST(VidencPictureCoder, SliceCounts)
{
    struct Row {
        int type;
        // The presets cut a picture differently: one slice in total, 36 as for one per macroblock
        // row of 576 lines, and one per macroblock, where 720x608 gives 45 * 38 = 1710.
        int slices;
    } rows[] = {{1, 1}, {4, 36}, {20, 45 * 38}};
    for (Row r : rows) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, r.type, 1);
        if (!s.horizontal_size) {
            s.horizontal_size = 720;
            s.vertical_size = 608;
        }
        s.i_frame_distance = s.p_frame_distance = 1;
        Harness h(s);
        // The chroma buffer is as large as luma, more than a half-width plane needs at either
        // chroma height, so the same code serves each row of the table.
        std::vector<uint8_t> y(size_t(s.horizontal_size) * s.vertical_size, 100), c(y.size(), 128);
        const uint8_t* planes[3] = {y.data(), c.data(), c.data()};
        const int pitches[3] = {s.horizontal_size, s.horizontal_size / 2, s.horizontal_size / 2};
        ASSERT_EQ(videoIntraPutFrame(h.enc, planes, pitches), 0);
        int slices = 0;
        for (size_t i = 0; i < bsMemStreamNoticeCount(h.out); ++i) {
            uint32_t code = 0;
            bsMemStreamNoticeAt(h.out, i, &code, nullptr, nullptr, nullptr, 0);
            // Slice start codes run from 0x101 to 0x1AF. Notices are counted, not distinct codes,
            // because with 45 slices in a macroblock row the same code comes back.
            slices += code >= 0x101 && code <= 0x1AF;
        }
        EXPECT_EQ(slices, r.slices) << "type " << r.type;
    }
}

TEST(VidencPictureCoder, QuantiserNormalisation)
{
    // The mean of 20 and 10 is 15, which neither scale can express: the linear one has even values
    // and the non-linear one has 14 and 16 here. Both go down to 14. The last two checks pin the
    // ends, 1 up to 2 and 113 down to 112.
    EXPECT_EQ(normaliseQuant((20 + 10) >> 1, 0), 14);
    EXPECT_EQ(normaliseQuant((20 + 10) >> 1, 1), 14);
    EXPECT_EQ(quantCode(48, 1), 22);
    EXPECT_EQ(quantCode(16, 0), 8);
    EXPECT_EQ(normaliseQuant(1, 0), 2);
    EXPECT_EQ(normaliseQuant(113, 1), 112);
}

} // namespace
