// Sound buffers: frame counts, integer exchange, rate and channel conversion, write-in;
// 16-bit output checked by ffprobe through a WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ffjudge.h"
#include "xosound.h"

namespace {

// The deleter lets a Sound hand its pointer back through XoSoundDelete even when a failed ASSERT
// leaves the test early. unique_ptr skips it for null.
struct SDel {
    void operator()(t_XoSound* s) const { XoSoundDelete(s); }
};
using Sound = std::unique_ptr<t_XoSound, SDel>;

TEST(XoSound, CreateAndCounts)
{
    // The counter is global, so the test compares against its starting value instead of an
    // absolute number.
    const int before = xosoundnum;
    Sound a(XoSoundCreate(0.0, 1.0, 44100, 2));
    ASSERT_TRUE(a);
    // samples counts frames, not single values: one second of stereo at 44100 is 44100 here,
    // although data holds twice as many floats.
    EXPECT_EQ(a->samples, 44100u);
    EXPECT_EQ(a->zero, 0);
    EXPECT_EQ(a->data[0], 0.0f);
    Sound b(XoSoundCreate(0.5, 0.6, 44100, 1));
    // 0.6 s is frame 26460 and 0.5 s is frame 22050, which leaves 4410.
    EXPECT_EQ(b->samples, 4410u);
    // With a null buffer the call reports the bytes needed: 44100 frames * 2 channels * 2 bytes =
    // 176400. An unsupported width such as 24 gives 0.
    EXPECT_EQ(XoSoundDesample(a.get(), nullptr, 44100, 2, 16), 176400);
    EXPECT_EQ(XoSoundDesample(a.get(), nullptr, 44100, 2, 24), 0);
    EXPECT_EQ(XoSoundRAM(b.get()), 4410 * 4 + 32);
    EXPECT_EQ(xosoundnum, before + 2);
    Sound c(XoSoundCopy(b.get()));
    EXPECT_EQ(c->samples, b->samples);
    // The copy must have samples of its own, since b and c each delete what they hold.
    EXPECT_NE(c->data, b->data);
    EXPECT_EQ(XoSoundCreate(1.0, 0.5, 100, 1), nullptr);
    XoSoundDelete(nullptr);
}

TEST(XoSound, IntegerValues)
{
    Sound s(XoSoundCreate(0.0, 5.0 / 100, 100, 1));
    const int16_t in16[5] = {32767, -32767, 0, 100, -100};
    // The size argument is in bytes: 10 for these five 16-bit values.
    ASSERT_EQ(XoSoundEnsample(s.get(), const_cast<int16_t*>(in16), sizeof in16, 100, 1, 16), 1);
    EXPECT_FLOAT_EQ(s->data[0], 1.0f);
    int16_t out16[5];
    XoSoundDesample(s.get(), out16, 100, 1, 16);
    EXPECT_EQ(out16[0], 32767);
    // An overdriven sample must clamp to 32767 and not wrap. Full negative is pinned at -32766, so
    // the two ends are not symmetric.
    s->data[0] = 1.5f;
    s->data[1] = -1.0f;
    XoSoundDesample(s.get(), out16, 100, 1, 16);
    EXPECT_EQ(out16[0], 32767);
    EXPECT_EQ(out16[1], -32766);
    uint8_t out8[5];
    XoSoundDesample(s.get(), out8, 100, 1, 8);
    EXPECT_EQ(out8[0], 255);
    EXPECT_EQ(out8[1], 0);
    // Unsigned 8-bit input is centred on 128 and divided by 128, so 255 becomes 127 / 128 =
    // 0.9921875.
    const uint8_t in8[3] = {128, 0, 255};
    XoSoundEnsample(s.get(), const_cast<uint8_t*>(in8), 3, 100, 1, 8);
    EXPECT_FLOAT_EQ(s->data[0], 0.0f);
    EXPECT_FLOAT_EQ(s->data[1], -1.0f);
    EXPECT_FLOAT_EQ(s->data[2], 0.9921875f);
    EXPECT_FLOAT_EQ(s->data[3], float(100 * 3.0518509e-5)); // beyond the data: kept
    // Mono into stereo fills both channels; empty channel counts write nothing.
    Sound st(XoSoundCreate(0.0, 0.03, 100, 2));
    // Six bytes are three mono samples, one for each of the three stereo frames.
    XoSoundEnsample(st.get(), const_cast<int16_t*>(in16), 6, 100, 1, 16);
    EXPECT_EQ(st->data[0], st->data[1]);
    EXPECT_EQ(st->data[2], st->data[3]);
    EXPECT_EQ(XoSoundEnsample(st.get(), const_cast<int16_t*>(in16), 6, 100, 0, 16), 1);
}

TEST(XoSound, RateConversion)
{
    Sound s(XoSoundCreate(0.0, 4.0 / 22050, 22050, 1));
    for (int i = 0; i < 4; ++i) s->data[i] = float(i * 0.25);
    // At an unchanged rate the source itself comes back. Wrapping that result in a second Sound
    // would delete it twice.
    EXPECT_EQ(XoSoundConvertSPS(s.get(), 22050), s.get());
    Sound up(XoSoundConvertSPS(s.get(), 44100));
    ASSERT_EQ(up->samples, 8u);
    // Doubling the rate puts a midpoint after each value. The last frame has no successor to
    // interpolate towards, so 0.75 repeats.
    const float want[8] = {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.75f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(up->data[i], want[i]) << i;
    Sound down(XoSoundConvertSPS(up.get(), 22050));
    // Halving the rate averages pairs, so frame 0 becomes (0 + 0.125) / 2 = 0.0625.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(down->data[i], (want[2 * i] + want[2 * i + 1]) / 2, 1e-6);
    // A rate that does not divide evenly: the last span may start past the source's end.
    Sound odd(XoSoundCreate(0.0, 1.0, 7, 1));
    for (uint32_t i = 0; i < odd->samples; ++i) odd->data[i] = float(i);
    Sound d3(XoSoundConvertSPS(odd.get(), 3));
    EXPECT_EQ(d3->samples, 3u);
}

TEST(XoSound, ChannelConversion)
{
    // 0.01 s at 100 Hz is a single frame, so data[0] to data[3] are its four channels.
    Sound s(XoSoundCreate(0.0, 0.01, 100, 4));
    for (int c = 0; c < 4; ++c) s->data[c] = float(c + 1);
    Sound two(XoSoundConvertChannels(s.get(), 2));
    // The group sum is divided by the source's channel count, not by the group size: 3 / 4 = 0.75.
    EXPECT_FLOAT_EQ(two->data[0], (1 + 2) / 4.0f);
    EXPECT_FLOAT_EQ(two->data[1], (3 + 4) / 4.0f);
    Sound one(XoSoundConvertChannels(s.get(), 1));
    EXPECT_FLOAT_EQ(one->data[0], 10 / 4.0f);
    Sound six(XoSoundConvertChannels(s.get(), 6));
    // Channels beyond the source's four repeat its last one.
    EXPECT_FLOAT_EQ(six->data[3], 4.0f);
    EXPECT_FLOAT_EQ(six->data[5], 4.0f);
    EXPECT_EQ(XoSoundConvertChannels(s.get(), 0), nullptr);
    EXPECT_EQ(XoSoundConvertChannels(s.get(), 4), s.get());
    Sound three(XoSoundConvertChannels(s.get(), 3)); // groups of 2: (1+2)/4, (3+4)/4, 0
    EXPECT_FLOAT_EQ(three->data[2], 0.0f);
}

TEST(XoSound, WriteIn)
{
    Sound target(XoSoundCreate(0.0, 1.0, 100, 1));
    // The value -1 marks frames that the write has not touched.
    for (uint32_t i = 0; i < 100; ++i) target->data[i] = -1;
    Sound src(XoSoundCreate(0.0, 1.0, 100, 1));
    for (uint32_t i = 0; i < 100; ++i) src->data[i] = float(i);
    // An offset of 0.5 s is frame 50, so source frames 0 to 49 land in 50 to 99 and the rest is
    // cut off.
    ASSERT_EQ(XoSoundWriteIn(target.get(), src.get(), 0.5), 1);
    EXPECT_EQ(target->data[49], -1);
    EXPECT_EQ(target->data[50], 0);
    EXPECT_EQ(target->data[99], 49);
    // Before the target's start, in another rate and channel count.
    Sound early(XoSoundCreate(0.0, 1.0, 50, 2));
    for (uint32_t i = 0; i < 100; ++i) early->data[i] = 7;
    // A one-second source that starts 0.75 s early overlaps by 0.25 s, which is target frames 0 to
    // 24.
    ASSERT_EQ(XoSoundWriteIn(target.get(), early.get(), -0.75), 1);
    EXPECT_EQ(target->data[24], 7);
    EXPECT_EQ(target->data[25], -1);
    // No overlap: nothing written.
    EXPECT_EQ(XoSoundWriteIn(target.get(), src.get(), 2.0), 1);
    // A source whose converted length falls short of the target span stays inside it.
    Sound shortSrc(XoSoundCreate(0.0, 0.333, 30, 1));
    EXPECT_EQ(XoSoundWriteIn(target.get(), shortSrc.get(), 0.1), 1);
}

// WAV fields are little-endian, so the bytes are pushed lowest first whatever the host's order.
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }

TEST(XoSound, SixteenBitWavJudgedByFfprobe)
{
    VM_REQUIRE_FFMPEG();
    Sound s(XoSoundCreate(0.0, 0.5, 32000, 2));
    for (uint32_t i = 0; i < s->samples; ++i) {
        s->data[2 * i] = float(0.5 * std::sin(i * 0.05));
        s->data[2 * i + 1] = float(-0.25 * std::sin(i * 0.031));
    }
    const uint32_t rate = 48000, ch = 2;
    // The first call only asks for the size. The second must fill exactly that many bytes.
    const long size = XoSoundDesample(s.get(), nullptr, rate, ch, 16);
    std::vector<uint8_t> pcm(static_cast<size_t>(size));
    ASSERT_EQ(XoSoundDesample(s.get(), pcm.data(), rate, ch, 16), size);
    std::vector<uint8_t> wav;
    // Going through std::string leaves out the literal's terminating zero, which would shift the
    // header.
    for (char c : std::string("RIFF")) wav.push_back(uint8_t(c));
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36, plus the data.
    put32(wav, uint32_t(36 + size));
    for (char c : std::string("WAVEfmt ")) wav.push_back(uint8_t(c));
    // The 16-byte format chunk holds PCM tag 1, channels, rate, bytes per second (192000), bytes
    // per frame (4) and bits.
    put32(wav, 16), put16(wav, 1), put16(wav, ch), put32(wav, rate), put32(wav, rate * ch * 2), put16(wav, ch * 2),
        put16(wav, 16);
    for (char c : std::string("data")) wav.push_back(uint8_t(c));
    put32(wav, uint32_t(size));
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    const std::string path = vmtest::tempPath("sound.wav");
    ASSERT_TRUE(vmtest::writeFile(path, wav.data(), wav.size()));
    vmtest::Probe p = vmtest::probe(path);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0].getInt("sample_rate"), 48000);
    EXPECT_EQ(p.streams[0].getInt("channels"), 2);
    // Half a second at 48000 is 24000 frames, although the source was made at 32000.
    EXPECT_EQ(p.streams[0].getInt("duration_ts"), 24000);
    auto decoded = vmtest::decodeAudio(path);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), size_t(size) / 2);
    // PCM must survive the container bit for bit. This checks sample layout and header, not the
    // quality of the resampling.
    EXPECT_EQ(std::memcmp(decoded->data(), pcm.data(), size_t(size)), 0);
}

} // namespace
