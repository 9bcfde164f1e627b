/*
 * Runs the PCM writer against a memory stream and compares the bytes and unit records it leaves
 * there with values worked out by hand. Most cases go through write, which takes a writer through
 * New, Init, PutBytes and Done and returns a copy of the stream made by collect. The settings
 * checks are driven by a table of codes and messages. Error texts land in one global list through
 * the rc lookup, so a test has to clear that list before it looks at the first entry. The last two
 * tests drive the writer directly, to reach stream failures and calls outside a run.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pcmwrite.h"

namespace {

std::vector<std::string> g_messages;

// Formats the message as the caller would see it, so tests compare final text with its numbers
// filled in. Text beyond 511 characters is cut.
int capturePrintf(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_messages.emplace_back(buf);
    return 0;
}

// Resource lookup given to the library. It supplies just the error printer; other names get null,
// so the tests do not choose the allocator.
void* rc(const char* name)
{
    if (std::strcmp(name, "err_printf") == 0) {
        return reinterpret_cast<void*>(&capturePrintf);
    }
    return nullptr;
}

// One record noted by the stream. position is the stream offset just after the unit's bytes, so
// the 4-byte header has position 4.
struct Unit {
    uint64_t position;
    int32_t length;
    int64_t time;
};

struct Output {
    std::vector<uint8_t> bytes;
    std::vector<Unit> units;
};

// Copies everything out of the stream, so the result stays valid after the stream is released.
Output collect(bufstream* bs)
{
    Output r;
    const uint8_t* d = bsMemStreamData(bs);
    r.bytes.assign(d, d + bsMemStreamSize(bs));
    for (size_t i = 0; i < bsMemStreamNoticeCount(bs); ++i) {
        uint32_t code, size;
        uint64_t pos;
        uint8_t info[12];
        bsMemStreamNoticeAt(bs, i, &code, &pos, &size, info, sizeof info);
        EXPECT_EQ(code, 0xF0002u);
        EXPECT_EQ(size, 12u);
        Unit u{pos, 0, 0};
        // The record is packed, with time at offset 4, so the fields are copied one by one instead
        // of casting info to a struct.
        std::memcpy(&u.length, info, 4);
        std::memcpy(&u.time, info + 4, 8);
        r.units.push_back(u);
    }
    return r;
}

// Writes chunks through a fresh writer; stops before Done when done is false.
Output write(const pcm_a_settings& s, int rate, int options, const std::vector<std::vector<uint8_t>>& chunks,
             bool done = true, int abort = 0)
{
    pcm_writer* w = pcmOutAudioNew(rc, &s, options, 0, rate);
    EXPECT_NE(w, nullptr);
    bufstream* bs = bsMemStreamNew(4096);
    EXPECT_EQ(pcmOutAudioInit(w, bs), 0);
    for (const auto& c : chunks) {
        EXPECT_EQ(pcmOutAudioPutBytes(w, c.data(), uint32_t(c.size())), 0);
    }
    if (done) {
        EXPECT_EQ(pcmOutAudioDone(w, abort), 0);
    }
    // Taken before the cleanup below, so with done false it shows what reached the stream while
    // the last frame was still waiting.
    Output r = collect(bs);
    // After a finished run this returns at once. On an open run the abort flag drops the partial
    // frame instead of padding it.
    pcmOutAudioDone(w, 1);
    pcmOutAudioFree(w);
    bs->done(bs, 0);
    bs->release(bs);
    return r;
}

// Values start 1, 8, 15 and repeat after 256 bytes. Neighbours differ, so a missing byte swap
// shows, and so do bytes at the same place in consecutive frames, so a repeated frame shows too.
std::vector<uint8_t> ramp(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = uint8_t(i * 7 + 1);
    }
    return v;
}

pcm_a_settings defaults()
{
    pcm_a_settings s;
    pcmOutAudioDefaults(&s);
    return s;
}

} // namespace

TEST(PcmWrite, Defaults)
{
    pcm_a_settings s = defaults();
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.audio_type, 4);
    EXPECT_EQ(s.emphasis, 0);
    EXPECT_EQ(s.mute, 0);
    EXPECT_EQ(s.quantization, 0);
    EXPECT_EQ(s.header_byte, 128);
}

// The stream header and the frame layout, one row per setting.
TEST(PcmWrite, HeaderAndFrameBytes)
{
    // header holds the four expected bytes. In the third row mute sets 0x80 and stereo 0x04,
    // giving 0x84, and headerByte 0x1A5 keeps its low eight bits, 0xA5.
    struct Row {
        const char* name;
        int rate, channels, emphasis, mute, headerByte, options;
        uint8_t header[4];
        int frameBytes;
    } rows[] = {
        {"48k stereo", 48000, 1, 0, 0, 128, 0, {0x43, 0x50, 0x04, 0x80}, 320},
        {"48k mono", 48000, 0, 0, 0, 128, 0, {0x43, 0x50, 0x00, 0x80}, 160},
        {"48k stereo emphasis mute", 48000, 1, 1, 1, 0x1A5, 0, {0x43, 0x51, 0x84, 0xA5}, 320},
        {"96k stereo", 96000, 1, 0, 0, 7, 0, {0x43, 0x50, 0x05, 0x07}, 640},
        {"96k mono", 96000, 0, 0, 0, 128, 0, {0x43, 0x50, 0x01, 0x80}, 320},
        {"48k stereo byte order kept", 48000, 1, 0, 0, 128, 1, {0x43, 0x50, 0x04, 0x80}, 320},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pcm_a_settings s = defaults();
        s.channels = r.channels;
        s.emphasis = r.emphasis;
        s.mute = r.mute;
        s.header_byte = r.headerByte;
        // Exactly two frames, so Done has nothing to pad and the output is the header plus the
        // input size.
        std::vector<uint8_t> in = ramp(size_t(r.frameBytes) * 2);
        Output out = write(s, r.rate, r.options, {in});
        ASSERT_EQ(out.bytes.size(), 4u + in.size());
        EXPECT_EQ(0, std::memcmp(out.bytes.data(), r.header, 4));
        for (size_t i = 0; i < in.size(); ++i) {
            // i ^ 1 picks the other byte of the same 16-bit sample: 0 and 1 trade places, then 2
            // and 3.
            uint8_t want = r.options & 1 ? in[i] : in[i ^ 1];
            ASSERT_EQ(out.bytes[4 + i], want) << "byte " << i;
        }
        ASSERT_EQ(out.units.size(), 3u);
        EXPECT_EQ(out.units[0].length, 4);
        EXPECT_EQ(out.units[0].time, -1);
        EXPECT_EQ(out.units[0].position, 4u);
        // For 48 kHz stereo the second frame has time 45000 and ends at 4 + 640 = 644.
        for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(out.units[1 + f].length, r.frameBytes);
            EXPECT_EQ(out.units[1 + f].time, 45000 * f);
            EXPECT_EQ(out.units[1 + f].position, 4u + size_t(r.frameBytes) * (f + 1));
        }
    }
}

TEST(PcmWrite, PartialFrameIsPaddedAtDone)
{
    pcm_a_settings s = defaults();
    // 1000 bytes are three frames of 320 and 40 bytes over, which stay in the writer until Done.
    std::vector<uint8_t> in = ramp(1000);
    Output open = write(s, 48000, 0, {in}, false);
    ASSERT_EQ(open.units.size(), 4u); // header and three frames
    EXPECT_EQ(open.units[3].time, 90000);
    EXPECT_EQ(open.bytes.size(), 4u + 960u);

    Output done = write(s, 48000, 0, {in});
    ASSERT_EQ(done.units.size(), 5u);
    EXPECT_EQ(done.units[4].length, 320);
    EXPECT_EQ(done.units[4].time, 135000);
    ASSERT_EQ(done.bytes.size(), 4u + 1280u);
    // The 40 real bytes are swapped like the others. As 40 is even, no sample is made of one input
    // byte and one padding byte.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(done.bytes[4 + 960 + i], in[960 + (i ^ 1)]);
    }
    for (int i = 40; i < 320; ++i) {
        EXPECT_EQ(done.bytes[4 + 960 + i], 0) << i;
    }

    // Aborting leaves the header and the three full frames; the 40 bytes are lost.
    Output aborted = write(s, 48000, 0, {in}, true, 1);
    EXPECT_EQ(aborted.units.size(), 4u);
}

TEST(PcmWrite, SmallCallsWaitForAFrame)
{
    pcm_a_settings s = defaults();
    // Together 200 bytes, still short of the 320 a frame needs.
    Output r = write(s, 48000, 0, {ramp(100), ramp(100)}, false);
    EXPECT_EQ(r.units.size(), 1u); // the stream header only
    EXPECT_EQ(r.bytes.size(), 4u);
    // passthrough keeps the padded last frame's bytes as given
    Output p = write(s, 48000, 1, {ramp(100)});
    ASSERT_EQ(p.bytes.size(), 4u + 320u);
    std::vector<uint8_t> in = ramp(100);
    EXPECT_EQ(0, std::memcmp(p.bytes.data() + 4, in.data(), 100));
}

TEST(PcmWrite, SplitInputEqualsWholeInput)
{
    pcm_a_settings s = defaults();
    std::vector<uint8_t> in = ramp(2000);
    std::vector<std::vector<uint8_t>> parts;
    // An odd size cuts through samples and frame borders. The first call writes 320 bytes and
    // keeps 13; the second adds 307 to finish that frame and keeps 26. The seventh brings the last
    // 2 bytes.
    for (size_t p = 0; p < in.size(); p += 333) {
        parts.emplace_back(in.begin() + long(p), in.begin() + long(std::min(in.size(), p + 333)));
    }
    Output a = write(s, 48000, 0, {in});
    Output b = write(s, 48000, 0, parts);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.units.size(), b.units.size());
}

TEST(PcmWrite, Checks)
{
    // A null firstMessage means that nothing may be printed. Otherwise the first message must
    // match, while later ones are not compared.
    struct Row {
        const char* name;
        int rate, channels, emphasis, mute, quant, format, flags;
        int32_t code;
        const char* firstMessage;
    } rows[] = {
        {"valid 48k", 48000, 1, 0, 0, 0, 0, 0, 0, nullptr},
        {"bad rate", 44100, 1, 0, 0, 0, 0, 0, 0x100000,
         "P006:Invalid PCM audio sample rate (44100), should be 48000 or 96000"},
        {"bad channels", 48000, 2, 0, 0, 0, 0, 0, 0x100001,
         "P007:Invalid number of PCM audio channels (2), range is 0 .. 1"},
        {"bad mute", 48000, 1, 0, 2, 0, 0, 0, 0x100002, "P008:Invalid PCM audio mute flag (2), range is 0 .. 1"},
        {"bad quantization", 48000, 1, 0, 0, 1, 0, 0, 0x100003, "P009:Invalid PCM audio quantization (1), must be 0"},
        {"bad emphasis", 48000, 1, 2, 0, 0, 0, 0, 0x100004, "P010:Invalid PCM audio emphasis (2), range is 0 .. 1"},
        {"emphasis at 96k", 96000, 1, 1, 0, 0, 0, 0, 0x100004,
         "P011:Invalid PCM audio emphasis for 96kHz audio, must be off"},
        {"DVD accepts", 48000, 1, 0, 0, 0, 4, 0, 0, nullptr},
        {"VCD refuses", 48000, 1, 0, 0, 0, 1, 0, 0x200, "P004:Invalid audio type (PCM) for VCD, should be MPEG"},
        {"SVCD refuses", 48000, 1, 0, 0, 0, 3, 0, 0x1000, "P005:Invalid audio type (PCM) for SVCD, should be MPEG"},
        {"SVCD skipped with flag 1", 48000, 1, 0, 0, 0, 3, 1, 0, nullptr},
        {"DVHS mono", 48000, 0, 0, 0, 0, 10, 0, 0x14104,
         "P013:Invalid number of PCM audio channels (1) for DVHS, should be 2"},
        {"DVHS 96k", 96000, 1, 0, 0, 0, 10, 0, 0x14107, "P016:Invalid PCM frequency for DVHS, should be 48 kHz"},
        {"DVD-VR 96k", 96000, 1, 0, 0, 0, 14, 0, 0x8009, "P017:Invalid PCM frequency for DVD-VR, should be 48 kHz"},
        {"HDV refuses", 48000, 1, 0, 0, 0, 18, 0, 0x16105, "P020:Invalid PCM audio for HDV, should be MPEG-1 audio"},
        {"flag 2 goes on", 44100, 2, 0, 0, 0, 0, 2, 0x100000,
         "P006:Invalid PCM audio sample rate (44100), should be 48000 or 96000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pcm_a_settings s = defaults();
        s.channels = r.channels;
        s.emphasis = r.emphasis;
        s.mute = r.mute;
        s.quantization = r.quant;
        g_messages.clear();
        EXPECT_EQ(pcmOutAudioChkSettings(rc, &s, r.format, r.rate, r.flags, nullptr), r.code);
        if (r.firstMessage) {
            ASSERT_FALSE(g_messages.empty());
            EXPECT_EQ(g_messages[0], r.firstMessage);
        } else {
            EXPECT_TRUE(g_messages.empty());
        }
    }
    g_messages.clear();
    // Rate and channel count are both wrong. With flag 2 both are printed, but the code returned
    // is that of the rate, which is checked first.
    pcm_a_settings s = defaults();
    s.channels = 2;
    EXPECT_EQ(pcmOutAudioChkSettings(rc, &s, 0, 44100, 2, nullptr), 0x100000);
    EXPECT_EQ(g_messages.size(), 2u);
    g_messages.clear();
    EXPECT_EQ(pcmOutAudioChkSettings(rc, nullptr, 0, 48000, 0, nullptr), 2);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "P012:Invalid pcm_a_settings parameter");
    // s still has channels 2, so with a valid rate the channel rule is now the first to fail, and
    // New below refuses it for the same reason.
    EXPECT_EQ(pcmOutAudioCheckSettings(&s, 0, 48000), 0x100001);
    EXPECT_EQ(pcmOutAudioCheckNext(), 0);
    EXPECT_STREQ(pcmOutAudioGetLastErrString(), "");
    EXPECT_EQ(pcmOutAudioNew(rc, &s, 0, 0, 48000), nullptr);
    // format rules do not stop New
    pcm_a_settings ok = defaults();
    pcm_writer* w = pcmOutAudioNew(rc, &ok, 0, 0, 48000);
    EXPECT_NE(w, nullptr);
    pcmOutAudioFree(w);
    pcmOutAudioFree(nullptr);
}

// PutBytes is where a failed stream shows up, and one call late.
TEST(PcmWrite, StreamFailureIsReported)
{
    pcm_a_settings s = defaults();
    pcm_writer* w = pcmOutAudioNew(rc, &s, 0, 0, 48000);
    bufstream* bs = bsMemStreamNew(4096);
    ASSERT_EQ(pcmOutAudioInit(w, bs), 0);
    bsMemStreamFailAfter(bs, 1, 0);
    std::vector<uint8_t> in = ramp(3200);
    g_messages.clear();
    // Writes the header and one frame and keeps 180 bytes. The error is not tested again after
    // that frame, so the call returns 0.
    int32_t first = pcmOutAudioPutBytes(w, in.data(), 500);
    // The 180 waiting bytes lead into the branch that tops up a frame, hence P002 and not P003.
    int32_t second = pcmOutAudioPutBytes(w, in.data(), uint32_t(in.size()));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages[0], "P002:Could not write previous PCM buffer to audio file");
    // Done skips the padded frame after a stream error and returns 0, so its result does not tell
    // a caller that output was lost.
    EXPECT_EQ(pcmOutAudioDone(w, 0), 0);
    pcmOutAudioFree(w);
    bs->done(bs, 0);
    bs->release(bs);
}

TEST(PcmWrite, CallsOutsideARun)
{
    pcm_a_settings s = defaults();
    pcm_writer* w = pcmOutAudioNew(rc, &s, 0, 0, 48000);
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> in = ramp(640);
    EXPECT_EQ(pcmOutAudioPutBytes(w, in.data(), uint32_t(in.size())), 2); // no Init yet
    EXPECT_EQ(pcmOutAudioDone(w, 0), 0);
    // Init accepts a null stream and returns 0; the failure appears at the first PutBytes. No
    // bytes are waiting then, so the message is P003.
    ASSERT_EQ(pcmOutAudioInit(w, nullptr), 0);
    g_messages.clear();
    EXPECT_EQ(pcmOutAudioPutBytes(w, in.data(), uint32_t(in.size())), 2);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages[0], "P003:Could not write current PCM buffer to audio file");
    // Init twice in a row keeps one frame buffer (no leak under the sanitizer)
    bufstream* bs = bsMemStreamNew(4096);
    // The second Init closes the run opened by the first before it starts again. The writer can
    // also be used again after the failed run above, because Init sets up the bit writer anew.
    ASSERT_EQ(pcmOutAudioInit(w, bs), 0);
    ASSERT_EQ(pcmOutAudioInit(w, bs), 0);
    EXPECT_EQ(pcmOutAudioPutBytes(w, in.data(), uint32_t(in.size())), 0);
    EXPECT_EQ(pcmOutAudioDone(w, 0), 0);
    // The writer goes first, while the stream it was started on still exists.
    pcmOutAudioFree(w);
    bs->done(bs, 0);
    bs->release(bs);
}
