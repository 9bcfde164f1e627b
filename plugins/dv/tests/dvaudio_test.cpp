// DV frame audio: embedding, extraction, 12-bit samples, concealment, and ffmpeg as the judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dvcodec.h"
#include "dvframe.h"
#include "ffjudge.h"

namespace {

// Builds a frame with a real encoded picture for the audio to be embedded in. The chroma is
// neutral and the luma is a ramp, so the picture is grey; another seed shifts the ramp and gives
// different video data.
std::unique_ptr<Frame> videoFrame(bool pal, int seed = 0)
{
    auto f = std::make_unique<Frame>();
    int h = pal ? 576 : 480;
    std::vector<uint8_t> pic(size_t(720) * h * 2);
    for (size_t i = 0; i < pic.size(); i += 2) {
        pic[i] = 128;
        // Luma runs from 50 to 199 and wraps. For seed 1 the first pixel is 50 + 7 = 57.
        pic[i + 1] = uint8_t(50 + (i / 2 + seed * 7) % 150);
    }
    CompressBuffer_DV(pic.data(), 1440, f->buffer, sizeof f->buffer, 720, uint32_t(h), 100, 0,
                      DV_TAG('U', 'Y', 'V', 'Y'));
    return f;
}

// Interleaved stereo sines. The phase counts samples, so passing the number already generated
// continues the wave across frame borders. Each channel has its own frequency and amplitude, which
// makes swapped channels visible, and peaks of 12000 stay far from -32768, the value that marks a
// bad sample.
std::vector<int16_t> tone(int frames, int phase, double freqL = 440, double freqR = 660, int rate = 48000)
{
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        pcm[2 * i] = int16_t(12000 * std::sin(2 * M_PI * freqL * (i + phase) / rate));
        pcm[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * freqR * (i + phase) / rate));
    }
    return pcm;
}

// A DIF sequence is 150 blocks of 80 bytes, 12000 in all. The first 6 blocks hold no audio, then
// one block in 16 does, and 3 ID bytes precede the pack. Sequence 1, block 0 gives 12000 + 480 + 3
// = 12483.
const uint8_t* aauxPack(const Frame& f, int seq, int block)
{
    return f.buffer + seq * 12000 + (6 + 16 * block) * 80 + 3;
}

} // namespace

TEST(DvAudio, EmbedWritesPacksAndExtractsBack)
{
    struct Case {
        bool pal;
        int rate, samples;
        // The low six bits of pc1 count samples above the minimum for the system and rate: PAL at
        // 48 kHz starts at 1896, so 1920 gives 24 (0x18) and 0xD8. NTSC starts at 1580, so 1601
        // gives 21 and 0xD5. Bits 3 to 5 of pc4 hold the rate: 0 for 48 kHz, 1 for 44.1 kHz, 2 for
        // 32 kHz.
        uint8_t pc1, pc4;
    } cases[] = {{true, 48000, 1920, 0xD8, 0xC0},
                 {true, 44100, 1764, 0xD6, 0xC8},
                 {true, 32000, 1280, 0xD0, 0xD0},
                 {false, 48000, 1601, 0xD5, 0xC0},
                 {false, 48000, 1602, 0xD6, 0xC0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto f = videoFrame(c.pal);
        auto pcm = tone(c.samples, 0);
        EXPECT_EQ(f->EmbedAudio(pcm.data(), c.samples * 4, c.rate), c.samples * 4);
        int n = c.pal ? 12 : 10;
        uint8_t pc3 = c.pal ? 0xE0 : 0xC0;
        for (int s = 0; s < n; ++s) {
            // The source and control packs sit in audio blocks 3 and 4 of even sequences but in
            // blocks 0 and 1 of odd ones.
            int src = (s & 1) ? 0 : 3, ctl = (s & 1) ? 1 : 4;
            const uint8_t* p = aauxPack(*f, s, src);
            // The third byte tells the two channel groups apart: the first half of the sequences
            // carries 0 (left), the second half 1 (right).
            uint8_t expect[5] = {0x50, c.pc1, uint8_t(s >= n / 2 ? 1 : 0), pc3, c.pc4};
            EXPECT_EQ(0, std::memcmp(p, expect, 5)) << "sequence " << s;
            EXPECT_EQ(0, std::memcmp(aauxPack(*f, s, ctl), "\x51\x3F\xCF\xA0\xFF", 5));
        }
        // 1944 is the most stereo samples a PAL frame can hold: 6 sequences of 9 audio blocks with
        // 36 samples each, per channel.
        std::vector<int16_t> out(1944 * 2 + 16, 0x7777);
        ASSERT_EQ(f->ExtractAudio(out.data()), c.samples * 4);
        EXPECT_EQ(0, std::memcmp(out.data(), pcm.data(), size_t(c.samples) * 4));
        unsigned long bytes = 0, rate = 0;
        // The flat decoder call must agree with the method on the same frame, and it also reports
        // the byte count and rate.
        DecompressBuffer_DVAudio(f->buffer, reinterpret_cast<unsigned char*>(out.data()), &bytes, &rate);
        EXPECT_EQ(bytes, unsigned(c.samples * 4));
        EXPECT_EQ(rate, unsigned(c.rate));
    }
}

TEST(DvAudio, SingleGroupsAreDuplicated)
{
    auto f = videoFrame(true);
    auto pcm = tone(1920, 5);
    f->EmbedAudio(pcm.data(), 1920 * 4, 48000);
    // Copied while both groups are still valid, because the loops below silence a different group
    // in each of the two frames.
    auto g1 = *f;
    // Group 1 silent: left duplicated.
    for (int s = 6; s < 12; ++s) f->buffer[s * 12000 + (6 + 16 * ((s & 1) ? 0 : 3)) * 80 + 3 + 2] |= 0x0F;
    std::vector<int16_t> out(1944 * 2);
    ASSERT_EQ(f->ExtractAudio(out.data()), 7680);
    for (int i = 0; i < 1920; ++i) {
        ASSERT_EQ(out[2 * i], pcm[2 * i]);
        ASSERT_EQ(out[2 * i + 1], pcm[2 * i]);
    }
    // Group 0 silent, group 1 valid: group 1 in both channels.
    for (int s = 0; s < 6; ++s) g1.buffer[s * 12000 + (6 + 16 * ((s & 1) ? 0 : 3)) * 80 + 3 + 2] |= 0x0F;
    tWAVEFORMATEX fmt{};
    unsigned long bytes = 0;
    std::vector<uint8_t> raw(7776);
    EXPECT_EQ(g1.decode_audio0(raw.data(), &fmt, &bytes, nullptr, nullptr, nullptr), 7680u);
    EXPECT_EQ(fmt.nSamplesPerSec, 48000u);
    std::memcpy(out.data(), raw.data(), 7680);
    // The right channel's samples live in group 1, so they are expected on the left as well once
    // group 0 is gone.
    for (int i = 0; i < 1920; ++i) ASSERT_EQ(out[2 * i], pcm[2 * i + 1]);
    // The variant decoder writes one channel for a single 16-bit group.
    EXPECT_EQ(g1.decode_audio(raw.data(), &fmt, &bytes, nullptr, nullptr, nullptr), 3840u);
    EXPECT_EQ(fmt.nChannels, 1);
}

TEST(DvAudio, MissingPacksGiveSilence)
{
    auto f = videoFrame(true);
    auto pcm = tone(1920, 0);
    f->EmbedAudio(pcm.data(), 7680, 48000);
    kill_DVAudio(f->buffer);
    // The emptied source packs read as AF_SIZE 63 and SMP 7: 63 silent stereo frames.
    std::vector<uint8_t> out(7776, 0x55);
    // 63 stereo samples of 4 bytes make 252. The byte after them must keep its 0x55 filler, which
    // shows that the silence stops there.
    EXPECT_EQ(f->ExtractAudio(out.data()), 252);
    for (int i = 0; i < 252; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[252], 0x55);
    // No source packs at all: 63 silent frames.
    for (int s = 0; s < 12; ++s)
        for (int k = 0; k < 9; ++k) f->buffer[s * 12000 + (6 + 16 * k) * 80 + 3] = 0xFF;
    tWAVEFORMATEX fmt{};
    // The byte count and the second stream's outputs are passed as null here; the size comes from
    // the return value alone.
    EXPECT_EQ(f->decode_audio0(out.data(), &fmt, nullptr, nullptr, nullptr, nullptr), 252u);
    EXPECT_EQ(fmt.nSamplesPerSec, 0u);
}

TEST(DvAudio, TwelveBitSamples)
{
    struct Row {
        int16_t sample;
        int code;
    } rows[] = {{-32768, 0x800}, {32767, 0x7FF}, {-1, 0xFFF}, {511, 0x1FF}, {0, 0}, {-512, 0xE00}};
    for (const auto& r : rows) {
        uint8_t unit[3];
        // The first sample of a pair is in the low 16 bits, the second in the high ones. In the
        // three-byte unit the first takes byte 0 and the upper half of byte 2, so 511 (0x1FF) is
        // stored as 0x1F and 0xF.
        encode_sample_12b(unit, uint16_t(r.sample) | (0x0100ul << 16));
        EXPECT_EQ((unit[0] << 4) | (unit[2] >> 4), r.code) << r.sample;
    }
    // Values from -512 to 511 survive unchanged, while larger ones are compressed and return only
    // approximately: 32767 becomes 0x7FF, which decodes to 32704. Code 0x800 marks an error, but
    // this bare decoder still turns it into a number, -32705.
    struct Exp {
        int code;
        int16_t value;
    } exps[] = {{0x7FF, 32704}, {0x801, -32641}, {0x800, -32705}, {0x1FF, 511}, {0xE00, -512}, {0x200, 512}};
    for (const auto& e : exps) {
        uint8_t unit[3] = {uint8_t(e.code >> 4), 0, uint8_t((e.code & 15) << 4)};
        unsigned long out;
        decode_sample_12b(out, unit);
        EXPECT_EQ(int16_t(out & 0xFFFF), e.value) << e.code;
    }
}

namespace {

// A 525/60 32 kHz frame of 12-bit four-channel audio (CHN 1, QU 1) in both groups.
std::unique_ptr<Frame> twelveBitFrame(int samples, int afSize = -1)
{
    auto f = videoFrame(false);
    // A given afSize overrides the sample count, which lets a test write a damaged field.
    // Otherwise the field is the excess over 1053, the minimum here: 1068 samples give 15.
    int n = afSize >= 0 ? afSize : samples - 1053;
    for (int s = 0; s < 10; ++s) {
        uint8_t* p = f->buffer + s * 12000 + (6 + 16 * ((s & 1) ? 0 : 3)) * 80 + 3;
        // In the last byte, 2 << 3 selects 32 kHz and the low 1 selects 12-bit samples.
        uint8_t pk[5] = {0x50, uint8_t(0xC0 | n), uint8_t(0x20 | (s >= 5 ? 1 : 0)), 0xC0, uint8_t(0xC0 | (2 << 3) | 1)};
        std::memcpy(p, pk, 5);
    }
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < dv_audio_table_length(0, true); ++i) {
            // Both values stay within -500 to 499, inside the range that 12-bit coding keeps
            // exact, so the tests can compare for equality.
            int16_t a = int16_t((i * 37 + g * 1000) % 1000 - 500), b = int16_t((i * 53 + g * 77) % 900 - 450);
            encode_sample_12b(f->buffer + dv_audio_position(0, true, g, i),
                              uint16_t(a) | (uint32_t(uint16_t(b)) << 16));
        }
    return f;
}

} // namespace

TEST(DvAudio, TwelveBitFourChannels)
{
    auto f = twelveBitFrame(1068);
    std::vector<int16_t> out(1080 * 2), out2(1080 * 2);
    tWAVEFORMATEX fmt{}, fmt2{};
    unsigned long b2 = 0;
    // One call fills two stereo pairs: group 0 goes to the first buffer and group 1 to the second.
    // The first pair's size is the return value, the second's is written to b2.
    unsigned long n = f->decode_audio0(reinterpret_cast<unsigned char*>(out.data()), &fmt, nullptr,
                                       reinterpret_cast<unsigned char*>(out2.data()), &fmt2, &b2);
    EXPECT_EQ(n, 1068u * 4);
    EXPECT_EQ(b2, 1068u * 4);
    EXPECT_EQ(fmt.nSamplesPerSec, 32000u);
    for (int i = 0; i < 1068; ++i) {
        ASSERT_EQ(out[2 * i], int16_t((i * 37) % 1000 - 500)) << i;
        ASSERT_EQ(out[2 * i + 1], int16_t((i * 53) % 900 - 450)) << i;
        ASSERT_EQ(out2[2 * i], int16_t((i * 37 + 1000) % 1000 - 500)) << i;
    }
}

TEST(DvAudio, TwelveBitErrorConcealment)
{
    auto f = twelveBitFrame(1068);
    // Only the first sample of the unit becomes the error code 0x800; masking byte 2 with 0x0F
    // keeps the low bits of the second sample.
    uint8_t* u5 = f->buffer + dv_audio_position(0, true, 0, 5);
    u5[0] = 0x80;
    u5[2] = uint8_t(u5[2] & 0x0F);
    uint8_t* u0 = f->buffer + dv_audio_position(0, true, 0, 0);
    u0[0] = 0x80;
    u0[2] = uint8_t(u0[2] & 0x0F);
    std::vector<int16_t> out(1080 * 2);
    f->ExtractAudio(out.data());
    // The left sample of frame 5 is out[10], and it repeats frame 4's, out[8]. Frame 0 has no
    // earlier sample to repeat, so its error code comes out as the plain decoded value.
    EXPECT_EQ(out[10], out[8]);
    EXPECT_EQ(out[0], -32705);
}

// A damaged AF_SIZE (or 12-bit audio at 48 kHz) never reads past the position tables.
TEST(DvAudio, SampleCountsAreLimitedToTheTables)
{
    auto f = twelveBitFrame(0, 63);
    for (int s = 0; s < 10; ++s) {
        uint8_t* p = f->buffer + s * 12000 + (6 + 16 * ((s & 1) ? 0 : 3)) * 80 + 3;
        p[4] = uint8_t(0xC0 | 1); // 48 kHz: 1580 + 63 samples, more than 1080 units
    }
    // The filler shows any write beyond the expected end.
    std::vector<int16_t> out(1944 * 2 + 64, 0x1234);
    // The header asks for 1643 samples, but a 525/60 group has 5 sequences of 9 blocks with 24
    // units each, so 1080 is the cap.
    EXPECT_EQ(f->ExtractAudio(out.data()), 1080 * 4);
    EXPECT_EQ(out[1080 * 2], 0x1234);
    auto p = videoFrame(true);
    auto pcm = tone(1920, 0);
    p->EmbedAudio(pcm.data(), 7680, 48000);
    for (int s = 0; s < 12; ++s) p->buffer[s * 12000 + (6 + 16 * ((s & 1) ? 0 : 3)) * 80 + 4] = 0xFF; // AF_SIZE 63
    // 1896 + 63 = 1959 samples asked for, cut to the 1944 that the PAL table holds.
    EXPECT_EQ(p->ExtractAudio(out.data()), 1944 * 4);
}

TEST(DvAudio, ProcessAudio16)
{
    // Two stereo frames, concealed per channel. The bad left sample comes first and becomes 200,
    // halfway between 0 and the following 400. The bad right sample comes last and repeats the 10
    // before it. A lone bad sample, with no neighbour on either side, becomes 0.
    int16_t a[4] = {-32768, 10, 400, -32768};
    processAudio16(reinterpret_cast<unsigned char*>(a), 8, AUDIOMODE_CONCEAL);
    EXPECT_EQ(a[0], 200);
    EXPECT_EQ(a[1], 10);
    EXPECT_EQ(a[2], 400);
    EXPECT_EQ(a[3], 10);
    int16_t m[2] = {30000, 30000};
    // The sum of 60000 does not fit in 16 bits and must saturate instead of wrapping to a negative
    // value.
    processAudio16(reinterpret_cast<unsigned char*>(m), 4, AUDIOMODE_MIX_MONO);
    EXPECT_EQ(m[0], 32767);
    EXPECT_EQ(m[1], 32767);
    int16_t one[2] = {-32768, 5};
    processAudio16(reinterpret_cast<unsigned char*>(one), 4, AUDIOMODE_CONCEAL);
    EXPECT_EQ(one[0], 0);
    processAudio16(nullptr, 4, AUDIOMODE_CONCEAL);
}

TEST(DvAudio, CollectMatchesPositions)
{
    auto f = videoFrame(true);
    auto pcm = tone(1920, 3);
    f->EmbedAudio(pcm.data(), 7680, 48000);
    tr_dv_aux aux{};
    // Set by hand because the frame is collected before analyze_fr0 has filled in the structure.
    aux.system_50 = 1;
    std::vector<uint8_t> ch(2 * 3888);
    collect_adta(&aux, ch.data(), f->buffer);
    for (int i = 0; i < 1920; ++i) {
        // The collected samples keep the tape's big-endian byte order, one array of 3888 bytes per
        // channel.
        ASSERT_EQ(int16_t(ch[2 * i] << 8 | ch[2 * i + 1]), pcm[2 * i]);
        ASSERT_EQ(int16_t(ch[3888 + 2 * i] << 8 | ch[3888 + 2 * i + 1]), pcm[2 * i + 1]);
    }
    // Mixing the two arrays routes group 0 left and group 1 right.
    analyze_fr0(&aux, f->buffer);
    std::vector<int16_t> mixed(1944 * 2);
    mix_audio(&aux, reinterpret_cast<unsigned char*>(mixed.data()), ch.data(), ch.data() + 3888);
    for (int i = 0; i < 1920; ++i) {
        ASSERT_EQ(mixed[2 * i], pcm[2 * i] == -32768 ? -32767 : pcm[2 * i]);
        ASSERT_EQ(mixed[2 * i + 1], pcm[2 * i + 1]);
    }
    // Samples are shuffled over sequences and blocks. Sample 0 is at 6 * 80 + 8 = 488, past 3 ID
    // and 5 pack bytes; sample 1 is at 2 * 12000 + 54 * 80 + 8 = 28328, in sequence 2, audio block
    // 3. A group holds 5 * 9 * 36 = 1620 samples, so index 1620 is the first invalid one.
    EXPECT_EQ(dv_audio_position(0, false, 0, 0), 488);
    EXPECT_EQ(dv_audio_position(0, false, 0, 1), 28328);
    EXPECT_EQ(dv_audio_position(0, false, 0, 2), 56168);
    EXPECT_EQ(dv_audio_position(0, false, 0, 3), 12488);
    EXPECT_EQ(dv_audio_position(0, false, 0, 5), 8168);
    EXPECT_EQ(dv_audio_position(0, false, 0, 1620), -1);
    int sum = 0;
    for (int k = 0; k < 5; ++k) sum += ar_dv_locked_audio_mod_num[0].counts[k];
    // Five NTSC frames at 48 kHz hold 1600 + 4 * 1602 samples.
    EXPECT_EQ(sum, 8008);
    sum = 0;
    for (int k = 0; k < 34; ++k) sum += ar_dv_locked_audio_mod_num[2].counts[k];
    EXPECT_EQ(sum, 50030);
}

// Our embedded audio read back by ffmpeg's DV demuxer, byte for byte.
TEST(DvAudioFfmpeg, OurAudioExtractsExactly)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        bool pal;
        // The NTSC counts follow the locked five-frame cycle.
        std::vector<int> counts;
    } cases[] = {{true, {1920, 1920, 1920}}, {false, {1600, 1602, 1602, 1602, 1602}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pal);
        std::vector<uint8_t> file;
        std::vector<int16_t> all;
        int phase = 0;
        for (size_t k = 0; k < c.counts.size(); ++k) {
            auto f = videoFrame(c.pal, int(k));
            auto pcm = tone(c.counts[k], phase);
            // The tone runs on from frame to frame, so a dropped, repeated or reordered frame
            // breaks the comparison.
            phase += c.counts[k];
            f->EmbedAudio(pcm.data(), c.counts[k] * 4, 48000);
            file.insert(file.end(), f->buffer, f->buffer + f->GetFrameSize());
            all.insert(all.end(), pcm.begin(), pcm.end());
        }
        std::string path = vmtest::tempPath(c.pal ? "aud_pal.dif" : "aud_ntsc.dif");
        vmtest::writeFile(path, file.data(), file.size());
        auto got = vmtest::decodeAudio(path, {"-f", "dv"});
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), all.size());
        EXPECT_TRUE(*got == all);
    }
}

// ffmpeg-made DV audio extracted by us, byte for byte against ffmpeg's own reading.
TEST(DvAudioFfmpeg, FfmpegAudioExtractsExactly)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        const char* video;
        size_t frameBytes;
    } cases[] = {{"pal", "testsrc=size=720x576:rate=25:duration=0.24", 144000},
                 {"ntsc", "testsrc=size=720x480:rate=30000/1001:duration=0.2", 120000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = vmtest::tempPath(std::string("ffaud_") + c.name + ".dv");
        // The right channel is the left one inverted at half level, so swapped or duplicated
        // channels cannot match.
        auto r = vmtest::run({"ffmpeg",   "-v",
                              "error",    "-y",
                              "-f",       "lavfi",
                              "-i",       "sine=frequency=1000:sample_rate=48000:duration=1",
                              "-f",       "lavfi",
                              "-i",       c.video,
                              "-af",      "pan=stereo|c0=c0|c1=-0.5*c0",
                              "-c:v",     "dvvideo",
                              "-pix_fmt", c.frameBytes == 144000 ? "yuv420p" : "yuv411p",
                              "-c:a",     "pcm_s16le",
                              "-ar",      "48000",
                              "-ac",      "2",
                              "-f",       "dv",
                              path},
                             true);
        ASSERT_EQ(r.status, 0) << r.output;
        auto file = vmtest::readFile(path);
        ASSERT_GE(file.size(), 3 * c.frameBytes);
        auto ref = vmtest::decodeAudio(path, {"-f", "dv"});
        ASSERT_TRUE(ref);
        std::vector<int16_t> ours;
        for (size_t off = 0; off + c.frameBytes <= file.size(); off += c.frameBytes) {
            Frame f;
            std::memcpy(f.buffer, file.data() + off, c.frameBytes);
            std::vector<int16_t> pcm(1944 * 2);
            int n = f.ExtractAudio(pcm.data());
            // n is in bytes, and halving it gives the count of 16-bit values over both channels.
            ours.insert(ours.end(), pcm.begin(), pcm.begin() + n / 2);
        }
        ASSERT_FALSE(ours.empty());
        size_t n = std::min(ours.size(), ref->size());
        // The two readings may differ in length at the end, but ours may be short by at most 1602
        // stereo samples, the audio of one long NTSC frame.
        EXPECT_GE(n, ref->size() - 2 * 1602);
        EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + long(n), ref->begin()));
    }
}
