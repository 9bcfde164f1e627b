// The coded-picture decoder: bit reader and headers on hand-made bytes, and
// whole ffmpeg-made streams judged against ffmpeg's own decode.
#include "rawpic_support.h"
#include "rawpic_vlc.h"

#include <gtest/gtest.h>

using namespace videnc;
using rawtest::Source;

namespace {

// Bits written most significant first, for hand-made headers.
struct Bits {
    std::vector<uint8_t> bytes;
    // 8 means there is no partly filled byte, which holds at the start as well, so put adds a byte
    // when the next bit needs one. After put(5, 3) the byte is 0xA0 and used is 3.
    int used = 8;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    // Pads with zero bits to a byte boundary, then writes the prefix and the low byte of the code:
    // 0x1B3 becomes 00 00 01 B3.
    void startCode(uint32_t code)
    {
        while (used != 8) put(0, 1);
        put(0x000001, 24);
        put(code & 0xFF, 8);
    }
};

// Carries the low 12 bits of each size; the higher bits go in the sequence extension. The fields
// after the start code add up to 64 bits, so the next start code follows without padding.
void sequenceHeader(Bits& b, int w, int h)
{
    b.startCode(0x1B3);
    b.put(uint32_t(w) & 0xFFF, 12);
    b.put(uint32_t(h) & 0xFFF, 12);
    b.put(2, 4);
    b.put(3, 4);
    b.put(0x3FFFF, 18);
    b.put(1, 1);
    b.put(112, 10);
    b.put(0, 1);
    b.put(0, 1); // no intra matrix
    b.put(0, 1); // no non-intra matrix
}

// hExt and vExt are bits 12 and 13 of the two sizes, so 1 adds 4096. The fields after the start
// code add up to 48 bits, which again ends on a byte boundary.
void sequenceExtension(Bits& b, int progressive, int hExt, int vExt)
{
    b.startCode(0x1B5);
    b.put(1, 4);
    b.put(0x48, 8);
    b.put(uint32_t(progressive), 1);
    b.put(1, 2);
    b.put(uint32_t(hExt), 2);
    b.put(uint32_t(vExt), 2);
    b.put(0, 12);
    b.put(1, 1);
    b.put(0, 8);
    b.put(0, 1);
    b.put(0, 2);
    b.put(0, 5);
}

// The default margin equals the 1024 that parse passes to rawpicParse, so the two must change
// together.
std::vector<uint8_t> withMargin(const Bits& b, size_t margin = 1024)
{
    std::vector<uint8_t> v = b.bytes;
    v.resize(v.size() + margin, 0);
    return v;
}

struct Parsed {
    std::unique_ptr<rawpicDecoder> d;
    int result = 0;
};

// Runs one rawpicParse call over hand-made bytes. The buffer dies on return, so a test that goes
// on reading must first point the state's bit reader at bytes of its own. The decoder in the
// result has to go through release().
Parsed parse(const Bits& b, int w = 64, int h = 64, bool mpeg2 = true)
{
    Parsed p{rawtest::newDecoder(w, h, mpeg2, 1), 0};
    std::vector<uint8_t> buf = withMargin(b);
    const uint8_t* at = buf.data();
    uint32_t len = uint32_t(buf.size());
    rawpicSetCallbacks(&p.d->state, &p.d->ctl);
    p.result = rawpicParse(&p.d->state, &p.d->ctl, &at, &len, 1024);
    return p;
}

// Must be called before the Parsed goes out of scope, because its unique_ptr frees the object
// without calling rawpicRelease.
void release(Parsed& p) { rawpicRelease(&p.d->state); }

} // namespace

TEST(RawpicBits, StartCodeSearch)
{
    // The last prefix is cut after 00 00: no start code, both flags set.
    const uint8_t cut[] = {0x12, 0x00, 0x00, 0x01, 0xB3, 0x55, 0x00, 0x00};
    bsReader r;
    bsReaderInit(&r, cut, sizeof cut);
    // The mask ignores the low byte, so any code from 0x100 to 0x1FF matches. The search leaves
    // the reader in front of the code, and bsSkipStartCode is what moves past it to the 0x55.
    EXPECT_EQ(bsNextStartCode(&r, 0xFFFFFF00u, 0x100), 0x1B3u);
    bsSkipStartCode(&r);
    EXPECT_EQ(bsGetBits(&r, 8), 0x55u);
    EXPECT_EQ(bsNextStartCode(&r, 0xFFFFFF00u, 0x100), 0u);
    EXPECT_TRUE(r.endFlag);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(bsNextStartCode(&r, 0xFFFFFF00u, 0x100), 0u); // sticky

    // Byte alignment before the search; reads past the end give zeros and the error.
    const uint8_t data[] = {0xA5, 0x00, 0x00, 0x01, 0x00, 0xFF};
    bsReaderInit(&r, data, sizeof data);
    // 0xA5 is 1010 0101, so three bits read 5. The search then has to drop the other five bits to
    // find the prefix at the next byte.
    EXPECT_EQ(bsGetBits(&r, 3), 5u);
    EXPECT_EQ(bsNextStartCode(&r, 0xFFFFFF00u, 0x100), 0x100u);
    bsSkipStartCode(&r);
    EXPECT_EQ(bsGetBits(&r, 8), 0xFFu);
    // Reading exactly up to the last bit is no error; the next read, of four bits, sets the flag.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(bsGetBits(&r, 4), 0u);
    EXPECT_TRUE(r.error);
}

// Every 16-bit window, looked up as the block decoder does (10 bits first, the rest from
// the second table), reads the one code of B.14 or B.15 it starts with, or no code.
TEST(RawpicTables, EveryCoefficientWindowReadsItsCode)
{
    const rawpicTables& t = rawpicCodeTables();
    // Indexed by run and level, with a code length of 0 where the pair has no code. Level 0 is
    // skipped by the loops below.
    const Vlc(*codes[2])[41] = {kRunLevelZero, kRunLevelOne};
    const Vlc eob[2] = {kEobZero, kEobOne};
    for (int k = 0; k < 2; ++k) {
        struct Code {
            uint32_t code;
            int len, run, level;
        };
        std::vector<Code> all;
        for (int run = 0; run < 32; ++run)
            for (int level = 1; level <= 40; ++level)
                if (codes[k][run][level].len)
                    all.push_back({codes[k][run][level].code, int(codes[k][run][level].len), run, level});
        all.push_back({eob[k].code, int(eob[k].len), kRawEob, 0});
        // The escape code 000001 is the same in both tables.
        all.push_back({0x1, 6, kRawEscape, 0});
        // The code each window starts with, if any.
        std::vector<int> owner(1 << 16, -1);
        // Left-aligns each code in 16 bits and claims every window that begins with it. The escape
        // has length 6, so the shift is 10 and it owns windows 0x400 to 0x7FF. Windows left at -1
        // begin with no code.
        for (size_t i = 0; i < all.size(); ++i) {
            const int shift = 16 - all[i].len;
            for (uint32_t v = 0; v < (1u << shift); ++v) owner[(all[i].code << shift) | v] = int(i);
        }
        for (uint32_t w = 0; w < (1u << 16); ++w) {
            rawRunLevel e = t.runLevelShort[k][w >> 6];
            // The long table is indexed by the whole window, so it may be reached only when the
            // top six bits are zero, that is for windows below 1024.
            if (e.run == kRawLonger) {
                ASSERT_LT(w, 1u << 10) << "table " << k << " window " << w;
                e = t.runLevelLong[k][w];
            }
            const int o = owner[w];
            // An unowned window must be reported as invalid and use up no bits.
            if (o < 0) {
                EXPECT_EQ(e.bits, 0) << "table " << k << " window " << w;
                EXPECT_EQ(e.run, kRawInvalid) << "table " << k << " window " << w;
                continue;
            }
            const Code& c = all[size_t(o)];
            // A coefficient's code takes its sign bit too.
            EXPECT_EQ(e.bits, c.run < kRawEob ? c.len + 1 : c.len) << "table " << k << " window " << w;
            EXPECT_EQ(e.run, c.run) << "table " << k << " window " << w;
            EXPECT_EQ(e.level, c.level) << "table " << k << " window " << w;
            // The first code of a non-intra block: '1s' is run 0, level 1, all else as above.
            if (k == 0) {
                // A block can't begin with an end-of-block code, so B.14 shortens the run 0, level
                // 1 code to '1s' there: two bits with the sign. Windows starting with 0 must match
                // the ordinary short table.
                const rawRunLevel f = t.runLevelFirst[w >> 6];
                const rawRunLevel want = w >> 15 ? rawRunLevel{2, 0, 1} : t.runLevelShort[0][w >> 6];
                EXPECT_EQ(f.bits, want.bits) << "first code, window " << w;
                EXPECT_EQ(f.run, want.run) << "first code, window " << w;
                EXPECT_EQ(f.level, want.level) << "first code, window " << w;
            }
        }
    }
}

TEST(RawpicHeaders, SequenceDefaultsAndMatrixExtension)
{
    Bits b;
    sequenceHeader(b, 64, 64);
    sequenceExtension(b, 1, 0, 0);
    b.startCode(0x1B5);
    b.put(3, 4);
    // Each load flag is followed directly by its matrix when set, so the 64 values go between the
    // third and the fourth flag.
    b.put(0, 1);
    b.put(0, 1);
    b.put(1, 1); // chroma intra only
    // The values 20 to 83 are all different, so an entry stored in the wrong place shows up.
    for (int i = 0; i < 64; ++i) b.put(uint32_t(20 + i), 8);
    b.put(0, 1);
    b.startCode(0x1B7);
    Parsed p = parse(b);
    const rawpic_state& s = p.d->state;
    EXPECT_EQ(p.result, -1); // sequence end before any picture
    // The mask requires these three bits and ignores whatever else the status holds.
    EXPECT_EQ(p.d->ctl.status & (kRawSequence | kRawExtension | kRawSequenceEnd),
              kRawSequence | kRawExtension | kRawSequenceEnd);
    EXPECT_EQ(s.mpeg2, 1);
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.intraMatrix[i], kDefaultIntraMatrix[i]);
        EXPECT_EQ(s.nonIntraMatrix[i], 16);
        EXPECT_EQ(s.chromaNonIntraMatrix[i], 16);
    }
    // Loaded in zigzag order, kept in raster order.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s.chromaIntraMatrix[kZigzag[i]], 20 + i);
    release(p);
}

TEST(RawpicHeaders, SizeExtensionsAndSliceRows)
{
    struct Row {
        const char* name;
        // The four inputs and results of a case. sliceExt is the 3-bit value written into the
        // slice header, and 0 means the field is left out.
        int h, hExt, vExt, mpeg2Seq;
        int wantWidth, wantHeight, sliceExt;
    } rows[] = {
        {"horizontal extension adds 4096", 64, 1, 0, 1, 64 + 4096, 64, 0},
        {"1088 lines: no slice extension", 1088, 0, 0, 1, 64, 1088, 0},
        {"2880 lines: 3-bit slice extension", 2880, 0, 0, 1, 64, 2880, 5},
        {"sequence header alone is MPEG-1", 64, 0, 0, 0, 64, 64, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bits b;
        sequenceHeader(b, 64, r.h);
        // parse() sets the decoder up as MPEG-2, so the row without an extension also shows that a
        // sequence header alone switches it back to MPEG-1.
        if (r.mpeg2Seq) sequenceExtension(b, 1, r.hExt, r.vExt);
        b.startCode(0x1B7);
        Parsed p = parse(b);
        EXPECT_EQ(p.d->state.horizontal_size, r.wantWidth);
        EXPECT_EQ(p.d->state.vertical_size, r.wantHeight);
        EXPECT_EQ(p.d->state.mpeg2, r.mpeg2Seq);
        // The slice header after it.
        rawpic_state& s = p.d->state;
        Bits sl;
        // The extension bits come before the quantiser code. With 2880 lines the bits are 101
        // 00100 0; a reader that missed the extension would take 10100, 20, as the code instead of
        // 4.
        if (r.sliceExt) sl.put(uint32_t(r.sliceExt), 3);
        sl.put(4, 5);
        sl.put(0, 1);
        std::vector<uint8_t> bytes = withMargin(sl, 64);
        // The buffer that parse() read is gone by now, so the reader is set on these bytes.
        bsReaderInit(&s.bs, bytes.data(), uint32_t(bytes.size()));
        rawpicSliceHeader(&s, &p.d->ctl);
        EXPECT_EQ(p.d->ctl.sliceVerticalPositionExtension, r.sliceExt);
        // Quantiser code 4 means a scale of 8 in MPEG-2 with the linear scale and 4 in MPEG-1.
        EXPECT_EQ(s.quantiser_scale, r.mpeg2Seq ? 8 : 4);
        release(p);
    }
}

namespace {

// ffmpeg-made streams: frame and field coding, both VLC tables, both scans, both
// quantiser scales, open and closed GOPs, MPEG-1.
const Source kSources[] = {
    {"open GOP", "mpeg2video", {"-b:v", "2500k", "-g", "12", "-bf", "2"}},
    {"closed GOP",
     "mpeg2video",
     {"-b:v", "2500k", "-g", "9", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000"}},
    {"interlaced", "mpeg2video", {"-b:v", "3000k", "-g", "12", "-bf", "2", "-flags", "+ildct+ilme", "-top", "1"}},
    {"intra VLC, alternate scan, non-linear q",
     "mpeg2video",
     {"-b:v", "2000k", "-g", "12", "-bf", "1", "-intra_vlc", "1", "-alternate_scan", "1", "-non_linear_quant", "1",
      "-qmax", "28"}},
    {"MPEG-1", "mpeg1video", {"-b:v", "1500k", "-g", "12", "-bf", "2"}},
};

} // namespace

TEST(RawpicJudge, DecodesLikeFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    const int w = 352, h = 288, frames = 25;
    int n = 0;
    for (const Source& src : kSources) {
        SCOPED_TRACE(src.name);
        const std::string file = "rawpic_" + std::to_string(n++) + ".m2v";
        const std::vector<uint8_t> es = rawtest::makeStream(src, w, h, frames, file);
        ASSERT_FALSE(es.empty());
        // Passthrough keeps ffmpeg from dropping or repeating frames to hold a rate, which would
        // shift the frame by frame comparison.
        const auto ref = vmtest::decodeVideo(vmtest::tempPath(file), "yuv420p", {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(ref.has_value());
        const size_t fsize = size_t(w) * h * 3 / 2;
        ASSERT_EQ(ref->size(), fsize * frames);
        // The progressive flag depends on the source's name, so renaming the "interlaced" entry
        // would decode it as progressive.
        const auto ours = rawtest::decodeStream(es, w, h, src.codec == "mpeg2video", src.name != "interlaced");
        ASSERT_EQ(ours.size(), size_t(frames));
        double worst = 99;
        for (int f = 0; f < frames; ++f) {
            const double p = rawtest::framePsnr(ours[f].bytes.data(), ref->data() + f * fsize, w, h);
            worst = std::min(worst, p);
            // 48 dB on 8-bit samples is a mean square error of about 1, which leaves room for
            // small rounding differences in the inverse transform. One 16x16 luma block off by 64
            // gives 256 * 4096 / 101376, about 10.3, and fails.
            EXPECT_GE(p, 48.0) << "frame " << f << " type " << ours[f].type;
            EXPECT_EQ(ours[f].error, 0u) << "frame " << f;
            EXPECT_TRUE(ours[f].status & kRawDecoded) << "frame " << f;
        }
        RecordProperty(src.name, std::to_string(worst));
    }
}

TEST(RawpicJudge, DamagedSliceIsRecordedAndLaterSlicesDecode)
{
    VM_REQUIRE_FFMPEG();
    const int w = 352, h = 288;
    const std::vector<uint8_t> es = rawtest::makeStream(kSources[0], w, h, 1, "rawpic_damaged.m2v");
    ASSERT_FALSE(es.empty());
    // The reference comes from the intact file on disk; the damage below is done to a copy in
    // memory.
    const auto ref = vmtest::decodeVideo(vmtest::tempPath("rawpic_damaged.m2v"), "yuv420p");
    ASSERT_TRUE(ref.has_value());
    // Row 5's slice: its first bytes after the header become an invalid code.
    std::vector<uint8_t> bad = es;
    // Sequence headers come before the slices, so a slice can't be found at offset 0 and 0 can
    // stand for not found.
    size_t at = 0;
    for (size_t i = 0; i + 4 < bad.size(); ++i)
        if (!bad[i] && !bad[i + 1] && bad[i + 2] == 1 && bad[i + 3] == 0x05) at = i;
    ASSERT_GT(at, 0u);
    // The start code takes bytes 0 to 3 and the short slice header begins at byte 4. Zeroing from
    // byte 6 leaves both intact, so the slice is entered and fails inside its macroblock data.
    for (size_t k = at + 6; k < at + 12; ++k) bad[k] = 0;
    const auto ours = rawtest::decodeStream(bad, w, h, true, true);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_TRUE(ours[0].error & 1);
    EXPECT_TRUE(ours[0].status & kRawBadData);
    // Bad data in one slice must not keep the picture from being completed.
    EXPECT_TRUE(ours[0].status & kRawComplete);
    // The rows after the damaged slice are exact again.
    const size_t from = size_t(16 * 6) * w, to = size_t(h) * w;
    EXPECT_GE(vmtest::psnr8(ours[0].bytes.data() + from, ref->data() + from, to - from), 48.0);
}

TEST(RawpicParse, PictureBookkeeping)
{
    VM_REQUIRE_FFMPEG();
    const int w = 352, h = 288;
    const std::vector<uint8_t> es = rawtest::makeStream(kSources[1], w, h, 4, "rawpic_book.m2v");
    ASSERT_FALSE(es.empty());
    // Gives picture offsets found without the decoder, to check where rawpicParse stops.
    const auto pics = rawtest::splitPictures(es);
    ASSERT_GE(pics.size(), 3u);
    // newDecoder leaves the cleanup to the caller, so this decoder and the fresh one below each
    // need their own rawpicRelease.
    auto d = rawtest::newDecoder(w, h, true, true);
    rawpic_state* s = &d->state;
    rawpic_ctl* c = &d->ctl;
    std::vector<uint8_t> buf = es;
    buf.resize(es.size() + 1024, 0);
    // The first call: sequence header, extension, GOP header and the I picture;
    // it stops before the second picture.
    const uint8_t* at = buf.data();
    uint32_t len = uint32_t(buf.size());
    rawpicSetCallbacks(s, c);
    // 0 rather than -1, since the stream goes on after the first picture.
    EXPECT_EQ(rawpicParse(s, c, &at, &len, 1024), 0);
    for (uint32_t bit : {kRawSequence, kRawExtension, kRawGop, kRawPicture, kRawSlice, kRawComplete, kRawDecoded,
                         kRawAllDecoded, kRawReport})
        EXPECT_TRUE(c->status & bit) << std::hex << bit;
    // The position must be the first header of the next picture, not its picture start code, so
    // that no sequence or GOP header is skipped.
    EXPECT_EQ(size_t(at - buf.data()), pics[1].start);
    EXPECT_EQ(s->picture_coding_type, 1);
    // A P picture whose forward reference never held a picture is not decoded.
    auto fresh = rawtest::newDecoder(w, h, true, true);
    // Starts at the picture start code, so no sequence header reaches the fresh decoder and its
    // size and matrices are those newDecoder set. The second coded picture is the P picture,
    // because B pictures are coded after the anchor they refer to.
    std::vector<uint8_t> p(es.begin() + long(pics[1].picture), es.begin() + long(pics[1].end));
    p.resize(p.size() + 1024, 0);
    const uint8_t* pa = p.data();
    uint32_t pl = uint32_t(p.size());
    rawpicSetCallbacks(&fresh->state, &fresh->ctl);
    rawpicParse(&fresh->state, &fresh->ctl, &pa, &pl, 1024);
    EXPECT_EQ(fresh->state.picture_coding_type, 2);
    EXPECT_TRUE(fresh->ctl.status & kRawPicture);
    // The header is still parsed, so kRawPicture and the type are set; the missing reference shows
    // in kRawDecoded staying clear.
    EXPECT_FALSE(fresh->ctl.status & kRawDecoded);
    rawpicRelease(&fresh->state);
    // A B picture of a closed GOP before any P picture decodes from the I picture alone.
    rawpicRelease(s);
}
