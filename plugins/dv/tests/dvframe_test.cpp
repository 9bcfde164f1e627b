// DV frame accessor, packs and stream-information records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dvcodec.h"
#include "dvframe.h"

namespace {

// A frame written by the video encoder from a grey picture.
std::unique_ptr<Frame> encodedFrame(bool pal, uint32_t flags = 0)
{
    auto f = std::make_unique<Frame>();
    int h = pal ? 576 : 480;
    std::vector<uint8_t> pic(size_t(720) * h * 2);
    // UYVY keeps chroma in the even bytes and luma in the odd ones: chroma stays at 128, no
    // colour, while luma runs from 60 to 156.
    for (size_t i = 0; i < pic.size(); i += 2) {
        pic[i] = 128;
        pic[i + 1] = uint8_t(60 + i % 97);
    }
    uint32_t n = CompressBuffer_DV(pic.data(), 1440, f->buffer, sizeof f->buffer, 720, uint32_t(h), 100, flags,
                                   DV_TAG('U', 'Y', 'V', 'Y'));
    EXPECT_EQ(n, pal ? 144000u : 120000u);
    return f;
}

// Overwrites one five-byte pack in place, without a bounds check. A sequence is 150 blocks of 80
// bytes; the 6 skips three block ID bytes and three sync-block ID bytes. Sequence 2, block 1, sync
// 3 lands at 24000 + 80 + 6 + 24 = 24110.
void putSubcodePack(Frame& f, int seq, int block, int sync, const uint8_t (&pack)[5])
{
    std::memcpy(f.buffer + seq * 12000 + block * 80 + 6 + 8 * sync, pack, 5);
}

} // namespace

TEST(DvFrame, SystemAndSize)
{
    auto pal = encodedFrame(true), ntsc = encodedFrame(false);
    EXPECT_TRUE(pal->IsPAL());
    EXPECT_EQ(pal->GetFrameSize(), 144000);
    EXPECT_FALSE(ntsc->IsPAL());
    EXPECT_EQ(ntsc->GetFrameSize(), 120000);
    EXPECT_FALSE(pal->IsComplete());
    pal->bytes_held = 144000;
    EXPECT_TRUE(pal->IsComplete());
    EXPECT_TRUE(isDVFrameSane(pal->buffer));
}

TEST(DvFrame, PackScansAndAudioInfo)
{
    auto pal = encodedFrame(true);
    Pack p;
    ASSERT_TRUE(pal->GetAAUXPack(0x50, p));
    // The low six bits of 0xD8 are 24, added to the 1896-sample minimum of 625/50 at 48 kHz: the
    // 1920 expected below.
    EXPECT_EQ(p.data[0], 0xD8);
    ASSERT_TRUE(pal->GetVAUXPack(0x61, p));
    EXPECT_EQ(p.data[1], 0xC8);
    EXPECT_FALSE(pal->GetSSYBPack(0x13, p));
    AudioInfo ai{};
    ASSERT_TRUE(pal->GetAudioInfo(ai));
    EXPECT_EQ(ai.system_rate, 50);
    EXPECT_EQ(ai.frequency, 48000);
    EXPECT_EQ(ai.samples, 1920);
    // 525/60 with AF_SIZE 22 at 48 kHz.
    auto ntsc = encodedFrame(false);
    // Audio blocks stand 16 apart from block 6, and their pack follows three ID bytes. The source
    // pack is in audio block 3 of even sequences and 0 of odd ones. All ten are changed, so it
    // does not matter which is read; 1580 + 22 gives 1602.
    for (int s = 0; s < 10; ++s) {
        int blk = (s & 1) ? 0 : 3;
        uint8_t* pk = ntsc->buffer + s * 12000 + (6 + 16 * blk) * 80 + 3;
        pk[1] = 0xC0 | 22;
        pk[3] = 0xC0; // 60 fields
    }
    ASSERT_TRUE(ntsc->GetAudioInfo(ai));
    EXPECT_EQ(ai.system_rate, 60);
    EXPECT_EQ(ai.frequency, 48000);
    EXPECT_EQ(ai.samples, 1602);
    EXPECT_TRUE(pal->IsNewRecording() == false); // control pack PC2 0xCF has REC ST set
}

TEST(DvFrame, TimeCodeAndRecordingDate)
{
    auto f = encodedFrame(true);
    // The digits are BCD, in the order frames, seconds, minutes, hours: 0x24 reads as 24, not 36.
    const uint8_t tc[5] = {0x13, 0x24, 0x59, 0x47, 0x23};
    putSubcodePack(*f, 2, 1, 3, tc);
    TimeCode t{};
    ASSERT_TRUE(f->GetTimeCode(t));
    EXPECT_EQ(t.frame_number, 24);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.minute, 47);
    EXPECT_EQ(t.hour, 23);
    tm date{};
    EXPECT_FALSE(f->GetRecordingDate(date));
    // After the 0xFF come day, month, year and second, minute, hour in BCD. Month 5 becomes tm_mon
    // 4, which counts from zero.
    const uint8_t d24[5] = {0x62, 0xFF, 0x17, 0x05, 0x24}, tm1[5] = {0x63, 0xFF, 0x30, 0x15, 0x12};
    putSubcodePack(*f, 0, 2, 0, d24);
    putSubcodePack(*f, 0, 2, 1, tm1);
    ASSERT_TRUE(f->GetRecordingDate(date));
    EXPECT_EQ(date.tm_year + 1900, 2024);
    EXPECT_EQ(date.tm_mon, 4);
    EXPECT_EQ(date.tm_mday, 17);
    EXPECT_EQ(date.tm_hour, 12);
    EXPECT_EQ(date.tm_min, 15);
    EXPECT_EQ(date.tm_sec, 30);
    // The century changes between these two values: 24 reads as 2024 and 25 as 1925. The pack goes
    // into the same slot, so the time pack beside it still applies.
    const uint8_t d25[5] = {0x62, 0xFF, 0x17, 0x05, 0x25};
    putSubcodePack(*f, 0, 2, 0, d25);
    ASSERT_TRUE(f->GetRecordingDate(date));
    EXPECT_EQ(date.tm_year + 1900, 1925);
}

TEST(DvFrame, DvInfoRoundTrips)
{
    auto f = encodedFrame(true);
    tag_DVINFO info;
    ASSERT_TRUE(frame2dvinfo(f->buffer, &info));
    EXPECT_EQ(info.aaux_source, 0xC0E000D8u);
    EXPECT_EQ(info.aaux_control, 0xFFA0CF3Fu);
    EXPECT_EQ(info.vaux_source, 0xFF20FFFFu);
    EXPECT_EQ(info.vaux_control, 0xFFFDC833u);
    tag_DVINFO changed = info;
    // Only the second half's source word changes, D8 to D7 and 00 to 01, so a writer that used one
    // word for both halves would fail the loop below.
    changed.aaux_source_2 = 0xC0E001D7u;
    changed.vaux_control = 0xFFFDCF33u;
    dvinfo2frame(f->buffer, &changed);
    tag_DVINFO back;
    ASSERT_TRUE(frame2dvinfo(f->buffer, &back));
    EXPECT_EQ(0, std::memcmp(&back, &changed, 24));
    // Every sequence carries the packs at its fixed places.
    for (int s = 0; s < 12; ++s) {
        int src = (s & 1) ? 0 : 3;
        EXPECT_EQ(f->buffer[s * 12000 + (6 + 16 * src) * 80 + 3], 0x50);
        EXPECT_EQ(f->buffer[s * 12000 + (6 + 16 * src) * 80 + 4], s >= 6 ? 0xD7 : 0xD8);
        // The video source pack is the first of block 3 in odd sequences and the tenth of block 5
        // in even ones: 3 + 9 * 5 = 48.
        EXPECT_EQ(f->buffer[s * 12000 + ((s & 1) ? 3 * 80 + 3 : 5 * 80 + 48)], 0x60);
    }
    tr_dv_aux aux{};
    dvinfo2r_dv_aux(&info, &aux);
    EXPECT_EQ(aux.system_50, 1);
    EXPECT_EQ(aux.stype_bits, 0x20);
    EXPECT_EQ(aux.height, 576);
    EXPECT_EQ(aux.group[0].samples, 1920);
    EXPECT_EQ(aux.group[0].cmp, 3);
    tag_DVINFO rebuilt = info;
    r_dv_aux2dvinfo(&aux, &rebuilt);
    for (uint32_t w : {rebuilt.aaux_source, rebuilt.aaux_source_2}) {
        EXPECT_TRUE(w & 0x40);
        EXPECT_TRUE(w & 0x800000);
        EXPECT_EQ((w >> 16) & 0x3F, 0x20u);
    }
    EXPECT_EQ(rebuilt.aaux_control >> 8, 0xFFA0CFu);
}

TEST(DvFrame, MissingSecondHalfPacks)
{
    auto f = encodedFrame(false);
    // Ten sequences make two halves of five. Blanking the pack id of each audio block in sequences
    // 5 to 9 hides the second half's source and control, while the video packs stay.
    for (int s = 5; s < 10; ++s)
        for (int k = 0; k < 9; ++k) f->buffer[s * 12000 + (6 + 16 * k) * 80 + 3] = 0xFF;
    // The NTSC positions of the second half (sequence 6) match the fixed table entries.
    tag_DVINFO info;
    // False reports the gap, yet the words that were found are still filled in.
    EXPECT_FALSE(frame2dvinfo(f->buffer, &info));
    EXPECT_EQ(info.aaux_source_2, 0xFFFFFFFFu);
    EXPECT_EQ(info.aaux_control_2, 0xFFFFFFFFu);
    EXPECT_NE(info.aaux_source, 0xFFFFFFFFu);
    EXPECT_NE(info.vaux_control, 0xFFFFFFFFu);
}

TEST(DvFrame, AnalyzeFrame)
{
    auto f = encodedFrame(true);
    const uint8_t tc[5] = {0x13, 0x01, 0x02, 0x03, 0x04};
    putSubcodePack(*f, 1, 1, 0, tc);
    tr_dv_aux aux{};
    analyze_fr0(&aux, f->buffer);
    EXPECT_EQ(aux.valid, 1);
    EXPECT_EQ(aux.system_50, 1);
    EXPECT_EQ(aux.height, 576);
    // The four bytes are kept as they stand, first one lowest, without decoding the BCD.
    EXPECT_EQ(aux.time_code, 0x04030201u);
    EXPECT_EQ(aux.group[0].samples, 1920);
    EXPECT_EQ(aux.group[1].samples, 1920);
    EXPECT_EQ(aux.disp, 0);
    // An unknown pack id changes nothing; a frame without source packs leaves the groups alone.
    tr_dv_aux before = aux;
    uint8_t unknown[5] = {0x77, 1, 2, 3, 4};
    analyze_packs(&aux, unknown, 1, 0);
    EXPECT_EQ(0, std::memcmp(&before, &aux, sizeof aux));
    kill_DVAudio(f->buffer);
    for (int s = 0; s < 12; ++s)
        for (int k = 0; k < 9; ++k)
            if (f->buffer[s * 12000 + (6 + 16 * k) * 80 + 3] == 0x50)
                f->buffer[s * 12000 + (6 + 16 * k) * 80 + 3] = 0xFF;
    // 1234 is a marker: it survives only if analyze_fr0 leaves the group's samples unwritten when
    // no source pack is found.
    tr_dv_aux mine{};
    mine.group[0].samples = 1234;
    analyze_fr0(&mine, f->buffer);
    EXPECT_EQ(mine.group[0].samples, 1234);
}

TEST(DvFrame, CreatePack)
{
    tr_dv_aux aux{};
    aux.system_50 = 1;
    aux.stype_bits = 0x20;
    aux.group[1] = {1, 1920, 0, 0, 0, 1, 1, 1, 1, 0, 0, 3};
    uint8_t p[5];
    create_pack(p, &aux, 1, 0x50);
    EXPECT_EQ(0, std::memcmp(p, "\x50\xD8\x01\xE0\xC0", 5));
    create_pack(p, &aux, 1, 0x51);
    EXPECT_EQ(0, std::memcmp(p, "\x51\x3F\xCF\xA0\xFF", 5));
    // An id that create_pack does not build yields five 0xFF bytes, the form of an empty pack.
    create_pack(p, &aux, 1, 0x52);
    EXPECT_EQ(0, std::memcmp(p, "\xFF\xFF\xFF\xFF\xFF", 5));
}
