/*
 * Drives the bit writer against an in-memory stream and compares the committed bytes, the recorded
 * notices and the writer's own counters with values worked out by hand. Bits gather into bytes,
 * bytes into an area lent by the stream, and the area reaches the stream when it moves on, on an
 * align or on a close, so the tests align before they compare bytes. Stream failures are forced
 * through the memory stream's fail switch, set before the call that should fail.
 */
#include "common/bswriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Owns the memory stream for one test block. The writer only borrows it, so the stream is declared
// first and released at the end of the block.
struct Stream {
    bufstream* bs;
    explicit Stream(uint32_t cap) : bs(bsMemStreamNew(cap)) {}
    ~Stream() { bs->release(bs); }
    // Copies what has been committed so far; bytes still waiting in the writer's area do not show
    // up here.
    std::vector<uint8_t> bytes() const
    {
        const uint8_t* d = bsMemStreamData(bs);
        return {d, d + bsMemStreamSize(bs)};
    }
    // An index past the last notice leaves c untouched, so 0 also means there is no such notice.
    uint32_t noticeCode(size_t i) const
    {
        uint32_t c = 0;
        bsMemStreamNoticeAt(bs, i, &c, nullptr, nullptr, nullptr, 0);
        return c;
    }
    uint64_t noticePos(size_t i) const
    {
        uint64_t p = 0;
        bsMemStreamNoticeAt(bs, i, nullptr, &p, nullptr, nullptr, 0);
        return p;
    }
};

TEST(KitBitWriter, PutBitsWidths)
{
    Stream s(64);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    EXPECT_EQ(bsPutBits(&w, 0xDEADBEEF, 32), 32u);
    EXPECT_EQ(w.bitCount, 32u);
    // A width of zero must ignore the value entirely, leaving the count at 32 and no pending byte.
    EXPECT_EQ(bsPutBits(&w, 0xFFFF, 0), 0u);
    EXPECT_EQ(w.bitCount, 32u);
    EXPECT_EQ(w.freeBits, 8u);
    bsPutBits(&w, 0x5, 3);  // 101
    bsPutBit(&w, 1);        // 1011
    // Only the low n bits count: 101, then 1, then 0000 from 0xF0 give 10110000, which is 0xB0.
    bsPutBits(&w, 0xF0, 4); // low four bits 0000 -> 0xB0
    bsAlign(&w, nullptr);
    std::vector<uint8_t> want{0xDE, 0xAD, 0xBE, 0xEF, 0xB0};
    EXPECT_EQ(s.bytes(), want);
}

TEST(KitBitWriter, StartCodePadsPendingBits)
{
    Stream s(64);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    bsPutBits(&w, 0x7, 3);
    uint64_t before = w.bitCount;
    bsPutStartCode(&w, 0x1B3, nullptr);
    // Three bits are pending, so 5 padding bits come before the 32 of the code: 37 in all, and the
    // first byte is 11100000.
    EXPECT_EQ(w.bitCount - before, 37u);
    bsAlign(&w, nullptr);
    std::vector<uint8_t> want{0xE0, 0x00, 0x00, 0x01, 0xB3};
    EXPECT_EQ(s.bytes(), want);
    // The start-code notice points where the start code landed.
    EXPECT_EQ(s.noticeCode(0), 0x1B3u);
    // Position 1, not 0, because the padded byte 0xE0 comes first.
    EXPECT_EQ(s.noticePos(0), 1u);
}

TEST(KitBitWriter, AreaFillRules)
{
    const uint32_t c = 16;
    {
        // Bit puts fill the area to exactly c bytes before it moves on.
        Stream s(c);
        bsWriter w;
        bsStreamInitVideo(&w, s.bs);
        for (uint32_t i = 0; i < c; ++i) bsPutBits(&w, i, 8);
        EXPECT_EQ(bsMemStreamSize(s.bs), c);
        // The sixteenth byte commits the full area at once, without an align, so the new area
        // starts empty.
        EXPECT_EQ(w.index, 0u);
    }
    {
        // Start codes move on when the index would reach the size: at most c - 1.
        Stream s(c);
        bsWriter w;
        bsStreamInitVideo(&w, s.bs);
        for (int i = 0; i < 3; ++i) bsPutStartCode(&w, 0x1B5, nullptr);
        EXPECT_EQ(w.index, 12u);
        // Three codes take 12 bytes; a fourth would bring the index to 16, the area size, so the
        // 12 are committed and the code opens a new area.
        bsPutStartCode(&w, 0x1B5, nullptr);
        EXPECT_EQ(bsMemStreamSize(s.bs), 12u);
        EXPECT_EQ(w.index, 4u);
        // Every notice points at its start code even when the area moved on first.
        bsAlign(&w, nullptr);
        auto b = s.bytes();
        for (size_t i = 0; i < 4; ++i) {
            // The notice gives the first byte of the code, so its last byte, 0xB5, is three
            // further on.
            uint64_t p = s.noticePos(i);
            ASSERT_LT(p + 3, b.size());
            EXPECT_EQ(b[p + 3], 0xB5) << "notice " << i;
        }
    }
    {
        Stream s(c);
        bsWriter w;
        bsStreamInitVideo(&w, s.bs);
        for (int i = 0; i < 10; ++i) bsPutBits(&w, 0, 8);
        // 10 + 5 stays below 16, so nothing moves; 10 + 6 reaches 16 and commits the ten bytes.
        EXPECT_EQ(bsFlushToSink(&w, 5), 0);
        EXPECT_EQ(w.index, 10u);
        EXPECT_EQ(bsFlushToSink(&w, 6), 0);
        EXPECT_EQ(w.index, 0u);
        // No area can hold c bytes: refused, nothing moves.
        EXPECT_EQ(bsFlushToSink(&w, c), 1);
        // The refusal is only a return value: error stays 0, so callers can't tell it from a
        // stream failure by the result alone.
        EXPECT_EQ(w.error, 0);
    }
}

TEST(KitBitWriter, AlignOnEmptyAreaStillNotices)
{
    Stream s(32);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    bsAlign(&w, nullptr);
    EXPECT_EQ(bsMemStreamSize(s.bs), 0u);
    ASSERT_EQ(bsMemStreamNoticeCount(s.bs), 1u);
    EXPECT_EQ(s.noticeCode(0), uint32_t(MPEG_NOTICE_ACCESS_UNIT));
    // A mark of 0 is a real position, the bit count at this align, and differs from the all-ones
    // value for none.
    EXPECT_EQ(w.mark, 0u);
}

TEST(KitBitWriter, ShortCommitPutsWriterInError)
{
    Stream s(8);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    // The very next commit takes one byte less than offered: 3 of the 4 written below.
    bsMemStreamFailAfter(s.bs, 0, 0);
    bsPutBits(&w, 0x11223344, 32);
    bsAlign(&w, nullptr);
    EXPECT_EQ(w.error, 1);
    // One byte would fit in the area of 8, so the 1 comes from the error state, which outlasts the
    // failed commit.
    EXPECT_EQ(bsFlushToSink(&w, 1), 1);
    uint64_t before = w.bitCount;
    bsPutBits(&w, 0xFF, 8); // counted, not stored
    EXPECT_EQ(w.bitCount, before + 8);
}

TEST(KitBitWriter, NullFirstAreaIsError)
{
    Stream s(8);
    bsMemStreamFailAfter(s.bs, -1, 1);
    bsWriter w;
    // Initialisation returns 0 even though the stream gave no area; the failure shows only in
    // error.
    EXPECT_EQ(bsStreamInitVideo(&w, s.bs), 0);
    EXPECT_EQ(w.error, 1);
    bsPutBits(&w, 0xFFFF, 16); // must not touch a null area
    bsPutStartCode(&w, 0x100, nullptr);
    EXPECT_EQ(bsFlushToSink(&w, 4), 1);
}

TEST(KitBitWriter, BytesFromMark)
{
    Stream s(256);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    bsPutStartCode(&w, 0x100, nullptr); // mark 0 after init
    EXPECT_EQ(w.bytesFromMark, 0u);
    EXPECT_EQ(w.mark, ~uint64_t(0));
    // Sets the mark at bit 32. The sequence code leaves it alone, and 4 code bytes plus 2 data
    // bytes make the 6 expected at the next picture code, which then clears the mark.
    bsAlign(&w, nullptr);
    bsPutStartCode(&w, 0x1B3, nullptr);
    bsPutBits(&w, 0, 16);
    bsPutStartCode(&w, 0x100, nullptr);
    EXPECT_EQ(w.bytesFromMark, 6u);
    bsPutStartCode(&w, 0x100, nullptr); // no mark set
    EXPECT_EQ(w.bytesFromMark, 0u);
}

TEST(KitBitWriter, PutBytesAnyLength)
{
    Stream s(8);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    std::vector<uint8_t> block(30);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i + 1);
    // Thirty bytes through areas of 8 force several moves within one call; the align commits what
    // is left.
    bsPutBytes(&w, uint32_t(block.size()), block.data());
    EXPECT_EQ(w.bitCount, 240u);
    bsAlign(&w, nullptr);
    EXPECT_EQ(s.bytes(), block);
}

TEST(KitBitWriter, AudioFormNotices)
{
    Stream s(64);
    bsWriter w;
    bsStreamInit(&w, s.bs);
    // The stream copies as many bytes as the notice announces, so this buffer must hold at least
    // the 48 of the word notice.
    uint8_t info[48] = {};
    bsPutStartCode(&w, 0xFFFD0000, info);
    bsAlign(&w, info);
    ASSERT_EQ(bsMemStreamNoticeCount(s.bs), 2u);
    uint32_t size = 0;
    bsMemStreamNoticeAt(s.bs, 0, nullptr, nullptr, &size, nullptr, 0);
    EXPECT_EQ(s.noticeCode(0), uint32_t(MPEG_NOTICE_AUDIO_WORD));
    EXPECT_EQ(size, 48u);
    bsMemStreamNoticeAt(s.bs, 1, nullptr, nullptr, &size, nullptr, 0);
    EXPECT_EQ(s.noticeCode(1), uint32_t(MPEG_NOTICE_AUDIO_FRAME_END));
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(w.mark, 0u); // the audio form keeps no mark
}

TEST(KitBitWriter, CloseCommitsWithoutFlushingBits)
{
    Stream s(64);
    bsWriter w;
    bsStreamInitVideo(&w, s.bs);
    bsPutBits(&w, 0xABCD, 16);
    bsPutBits(&w, 1, 1);
    bsCloseWriter(&w);
    // Of 17 bits, the two whole bytes are committed and the last bit is dropped; callers that need
    // it must align first.
    EXPECT_EQ(bsMemStreamSize(s.bs), 2u);
    EXPECT_EQ(w.stream, nullptr);
    EXPECT_EQ(w.area, nullptr);
}

} // namespace

namespace {

// Areas smaller than a start code still receive every byte in order.
TEST(KitBitWriter, TinyAreas)
{
    // Sizes 1 to 4 can't take a four-byte code whole, since 4 must stay below the area size; 5 is
    // the first that can.
    for (uint32_t cap : {1u, 2u, 3u, 4u, 5u}) {
        bufstream* bs = bsMemStreamNew(cap);
        bsWriter w;
        bsStreamInitVideo(&w, bs);
        bsPutBits(&w, 0xA, 4);
        bsPutStartCode(&w, 0x1B3, nullptr);
        const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
        bsPutBytes(&w, 6, block);
        bsPutBits(&w, 0xBEEF, 16);
        bsAlign(&w, nullptr);
        EXPECT_EQ(w.error, 0) << cap;
        std::vector<uint8_t> want{0xA0, 0x00, 0x00, 0x01, 0xB3, 1, 2, 3, 4, 5, 6, 0xBE, 0xEF};
        const uint8_t* d = bsMemStreamData(bs);
        EXPECT_EQ(std::vector<uint8_t>(d, d + bsMemStreamSize(bs)), want) << cap;
        // 4 bits, 4 of padding, 32 of code, 48 of block and 16 at the end make 104, or 13 bytes.
        EXPECT_EQ(w.bitCount, 8u * want.size()) << cap;
        bs->release(bs);
    }
}

} // namespace
