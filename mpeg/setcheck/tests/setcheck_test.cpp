/*
 * Checks the settings cross-check through its public functions, with a resource function that
 * hands out one recording printer. Each record starts from the libraries' own defaults and then
 * gets the few fields a case needs, so a failure can be traced to those fields. Formatted messages
 * gather in one shared list, which a test clears before the calls whose output it compares. Where
 * a library decides the result, the expected code comes from calling that library directly and not
 * from a fixed number.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pcmwrite/pcmwrite.h"
#include "setcheck.h"
#include "videnc.h"

namespace {

// One list for the whole program, built on first use. It outlives each test, so earlier messages
// stay until clear() is called.
std::vector<std::string>& printed()
{
    static std::vector<std::string> v;
    return v;
}

// Stores each formatted message as its own entry. Text beyond 511 characters is cut, a length the
// messages compared here do not reach.
int errPrintf(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    printed().emplace_back(buf);
    return 0;
}

// Answers for err_printf alone. Other names get a null pointer, so the libraries must do without a
// supplied malloc, free or other printers.
void* rc(const char* name)
{
    return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&errPrintf) : nullptr;
}

// The defaults of one format code for video, Layer II audio and the multiplex.
mpeg_all_settings defaults(int format)
{
    mpeg_all_settings a;
    std::memset(&a, 0, sizeof a);
    mpegOutVideoDefaults(&a.video, format, 1);
    if (a.video.horizontal_size == 0) { // the generic presets leave the size to the caller
        a.video.horizontal_size = 720;
        a.video.vertical_size = 576;
    }
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, format);
    std::memcpy(a.audio, &s, sizeof s);
    mpegOutMuxDefaults(&a.mux, format);
    a.sample_rate = format == 1 || format == 3 ? 44100 : 48000;
    return a;
}

// Ends each message with a bar, so one string comparison checks the texts, their number and their
// order; an empty string means nothing was printed.
std::string joined()
{
    std::string s;
    for (const auto& l : printed()) s += l + "|";
    return s;
}

} // namespace

TEST(SetCheck, RecordLayout)
{
    EXPECT_EQ(sizeof(mpeg_all_settings), 1033u);
    EXPECT_EQ(offsetof(mpeg_all_settings, mux), 913u);
    // The position in the whole record is 913 plus the offset in the multiplex record: mplex_type
    // lies at 44 there and user_mux_rate at 60.
    EXPECT_EQ(offsetof(mpeg_all_settings, mux) + offsetof(mpeg_m_settings, mplex_type), 957u);
    EXPECT_EQ(offsetof(mpeg_all_settings, mux) + offsetof(mpeg_m_settings, user_mux_rate), 973u);
}

TEST(SetCheck, FormatDefaultsPassTheFullCheck)
{
    for (int format : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(format);
        printed().clear();
        const mpeg_all_settings a = defaults(format);
        // Both full checks are run, since they differ in printing and in how they treat AC3.
        EXPECT_EQ(mpegChkAllSettings(rc, &a, 0, nullptr), 0) << joined();
        EXPECT_EQ(mpegCheckAllSettings(&a), 0);
    }
}

TEST(SetCheck, CrossRules)
{
    // One row is one cross-rule case. rate is in bit/s, audioCode indexes the bitrate table of the
    // layer, and messages is the expected text as joined() builds it.
    struct Row {
        const char* name;
        int video, mux;
        double rate;
        int cbr;
        int audioType, audioCode;
        int sector, packets, userRate, align;
        int32_t flags;
        int32_t result;
        const char* messages;
    } rows[] = {
        {"no multiplexing", 2, 7, 9e7, 1, 2, 14, 2048, 1, 1, 0, 0, 0, ""},
        {"MPEG-2 video in MPEG-1 system", 2, 0, 4e6, 1, 2, 11, 2048, 1, 0, 0, 0, 0x8001A,
         "C000:Invalid multiplex type for MPEG2 video, must be MPEG2|"},
        {"MPEG-2 video in VCD", 14, 1, 4e6, 1, 2, 11, 2048, 1, 0, 0, 0, 0x8001A,
         "C000:Invalid multiplex type for MPEG2 video, must be MPEG2|"},
        {"user mux rate too low", 2, 2, 2500000, 1, 2, 11, 2048, 1, 6000, 0, 0, 0x8001B,
         "C001:Video (2500000) and audio (224000) bitrates are too high for the User mux rate (2400000)|"},
        {"user mux rate enough", 2, 2, 2500000, 1, 2, 11, 2048, 1, 6932, 0, 0, 0, ""},
        {"average rate when not CBR", 2, 2, 2500000, 0, 2, 11, 2048, 1, 6000, 0, 0, 0, ""},
        {"no test without packets", 2, 2, 2500000, 1, 2, 11, 2048, 0, 6000, 0, 0, 0, ""},
        {"SVCD aligned headers", 3, 3, 2500000, 1, 2, 11, 2324, 1, 6972, 1, 0, 0x8001B,
         "C004:Video (2500000) and audio (224000) bitrates are too high for the SVCD mux rate with aligned "
         "sequence headers|"},
        {"SVCD not aligned", 3, 3, 2500000, 1, 2, 11, 2324, 1, 6972, 0, 0, 0, ""},
        {"VCD video, MPEG-1 mux", 1, 0, 1150000, 1, 2, 10, 2324, 1, 0, 0, 0, 0x407,
         "C002:Invalid multiplex type for VCD video, should be VCD|"},
        {"format rules skipped", 1, 0, 1150000, 1, 2, 10, 2324, 1, 0, 0, 1, 0, ""},
        {"DVD video in DVD-VR", 4, 14, 5e6, 1, 2, 11, 2048, 1, 0, 0, 0, 0x10008,
         "C005:Invalid multiplex type for DVD, should be DVD|"},
        {"DVD MPEG-1 video in DVD", 13, 4, 1e6, 1, 2, 11, 2048, 1, 0, 0, 0, 0, ""},
        {"DVB", 8, 5, 5e6, 1, 2, 11, 188, 1, 0, 0, 0, 0x12200, "C007:Invalid multiplex type for DVB, should be DVB|"},
        {"MicroMV", 9, 2, 5e6, 1, 2, 11, 2048, 1, 0, 0, 0, 0x13200,
         "C008:Invalid multiplex type for MMV, should be MMV|"},
        {"DVHS", 10, 8, 5e6, 1, 2, 11, 188, 1, 0, 0, 0, 0x14200,
         "C009:Invalid multiplex type for DVHS, should be DVHS|"},
        {"ATSC", 12, 8, 5e6, 1, 2, 11, 188, 1, 0, 0, 0, 0x15200,
         "C014:Invalid multiplex type for ATSC, should be ATSC|"},
        {"DVD-VR", 15, 4, 5e6, 1, 2, 11, 2048, 1, 0, 0, 0, 0x1000B,
         "C011:Invalid multiplex type for DVD-VR, should be DVD-VR|"},
        {"HDV", 19, 8, 5e6, 1, 2, 11, 188, 1, 0, 0, 0, 0x16200, "C013:Invalid multiplex type for HDV, should be HDV|"},
        {"first of two, stops", 3, 0, 2500000, 1, 2, 11, 2324, 1, 0, 0, 0, 0x8001A,
         "C000:Invalid multiplex type for MPEG2 video, must be MPEG2|"},
        {"flags 2 prints both, first code", 3, 0, 2500000, 1, 2, 11, 2324, 1, 0, 0, 2, 0x8001A,
         "C000:Invalid multiplex type for MPEG2 video, must be MPEG2|"
         "C003:Invalid multiplex type for SVCD video, should be SVCD|"},
        {"PCM stereo counts 32 bit per sample pair", 2, 2, 2500000, 1, 4, 0, 2048, 1, 6000, 0, 0, 0x8001B,
         "C001:Video (2500000) and audio (1536000) bitrates are too high for the User mux rate (2400000)|"},
        {"AC3 rate from the second byte", 2, 2, 2500000, 1, 5, 0, 2048, 1, 6000, 0, 0, 0x8001B,
         "C001:Video (2500000) and audio (448000) bitrates are too high for the User mux rate (2400000)|"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        mpeg_all_settings a = defaults(2);
        a.video.video_type = r.video;
        a.video.constant_bitrate = r.cbr;
        a.video.bit_rate = r.rate;
        // For CBR rows the average is a useless 1, so reading it by mistake would let the rate
        // failures pass. Other rows get a quarter: 625000 + 224000 bit/s needs 2161 units, below
        // the 6000 given, while the full 2500000 would need 6932.
        a.video.avg_bit_rate = r.cbr ? 1 : r.rate / 4;
        // Nine words fill the 36 audio bytes: word 1 is the type, word 3 the MPEG bitrate code.
        // The nonzero word 0 makes the PCM row count 32 bits per sample pair, 48000 * 32 =
        // 1536000.
        const int32_t words[9] = {1, r.audioType, 2, r.audioCode, 0, 0, 0, 0, 0};
        std::memcpy(a.audio, words, sizeof words);
        if (r.audioType == 5) a.audio[1] = 15; // AC3 448 kbit/s
        a.mux.mplex_type = r.mux;
        a.mux.sector_size = r.sector;
        a.mux.packets_per_pack = r.packets;
        a.mux.user_mux_rate = r.userRate;
        a.mux.align_sequence_headers = r.align;
        printed().clear();
        EXPECT_EQ(mpegChkAllCrossCheck(rc, &a, r.flags), r.result);
        EXPECT_EQ(joined(), r.messages);
        // The silent form has no flags argument and runs with 0, so other rows cannot be compared
        // with it.
        if (r.flags == 0) {
            EXPECT_EQ(mpegCheckAllCrossCheck(&a), r.result);
        }
    }
}

TEST(SetCheck, LibraryChecksComeFirst)
{
    // A video check failure and a cross rule: the video code wins, with flags 2
    // every message is printed.
    mpeg_all_settings a = defaults(2);
    // A width of 0 breaks the video check, and multiplex type 0 breaks rule C000 as well, which
    // gives two failures to rank.
    a.video.horizontal_size = 0;
    a.mux.mplex_type = 0;
    printed().clear();
    const int32_t video = mpegOutVideoChkSettings(nullptr, &a.video, 0, nullptr);
    // Without a real video failure the comparisons below would prove nothing, so the test stops
    // here.
    ASSERT_NE(video, 0);
    EXPECT_EQ(mpegChkAllSettings(rc, &a, 0, nullptr), video);
    EXPECT_EQ(joined().find("C000"), std::string::npos);
    printed().clear();
    EXPECT_EQ(mpegChkAllSettings(rc, &a, 2, nullptr), video);
    EXPECT_NE(joined().find("C000:Invalid multiplex type for MPEG2 video"), std::string::npos);
}

TEST(SetCheck, AudioByType)
{
    mpeg_all_settings a = defaults(4);
    // AC3 is refused by the full check only.
    a.audio[1] = 15;
    // The type lies at byte 4, one word after the word that holds the AC3 bitrate byte.
    const int32_t ac3 = 5;
    std::memcpy(a.audio + 4, &ac3, 4);
    printed().clear();
    EXPECT_EQ(mpegChkAllSettings(rc, &a, 0, nullptr), 0x120007);
    EXPECT_EQ(joined(), "C015:Invalid AC3 audio type, not installed|");
    EXPECT_EQ(mpegCheckAllSettings(&a), 0);

    // PCM goes to the PCM writer's check, a bad Layer II record to the audio encoder's.
    mpeg_all_settings p = defaults(4);
    pcm_a_settings pcm;
    pcmOutAudioDefaults(&pcm);
    // The PCM record is shorter than the field, so the rest of the MPEG defaults must be cleared.
    std::memset(p.audio, 0, sizeof p.audio);
    std::memcpy(p.audio, &pcm, sizeof pcm);
    EXPECT_EQ(mpegCheckAllSettings(&p), pcmOutAudioChkSettings(nullptr, &pcm, 4, 48000, 0, nullptr));
    p.sample_rate = 22050;
    EXPECT_EQ(mpegCheckAllSettings(&p), pcmOutAudioChkSettings(nullptr, &pcm, 4, 22050, 0, nullptr));
    // The equal results above could both be 0; this shows that the PCM check ran and refused the
    // rate.
    EXPECT_NE(mpegCheckAllSettings(&p), 0);

    mpeg_all_settings m = defaults(4);
    m.sample_rate = 22050;
    mpeg_a_settings s;
    std::memcpy(&s, m.audio, sizeof s);
    EXPECT_EQ(mpegCheckAllSettings(&m), mpegOutAudioChkSettings(nullptr, &s, 4, 22050, 0, nullptr));
    EXPECT_NE(mpegCheckAllSettings(&m), 0);
}

TEST(SetCheck, SeparateRecordsAndNulls)
{
    mpeg_all_settings a = defaults(2);
    mpeg_a_settings s;
    std::memcpy(&s, a.audio, sizeof s);
    EXPECT_EQ(mpegCheckSettings(&a.video, &s, &a.mux, 48000), 0);
    a.mux.mplex_type = 0;
    EXPECT_EQ(mpegCheckCrossCheck(&a.video, &s, &a.mux), 0x8001A);
    EXPECT_EQ(mpegCheckSettings(&a.video, &s, &a.mux, 48000), mpegCheckAllSettings(&a));

    printed().clear();
    EXPECT_EQ(mpegChkAllSettings(rc, nullptr, 0, nullptr), 2);
    EXPECT_EQ(mpegChkAllCrossCheck(rc, nullptr, 0), 2);
    EXPECT_EQ(mpegCheckAllCrossCheckFirst(rc, nullptr), 2);
    // The full check names the structure, while both cross-check calls print C006, the First form
    // because it hands over to mpegChkAllCrossCheck.
    EXPECT_EQ(joined(),
              "Invalid mpeg_all_settings structure|C006:Invalid mpeg_all_settings parameter|"
              "C006:Invalid mpeg_all_settings parameter|");
    EXPECT_EQ(mpegCheckAllSettings(nullptr), 2);
    EXPECT_EQ(mpegCheckAllCrossCheck(nullptr), 2);
    EXPECT_EQ(mpegCheckSettings(nullptr, &s, &a.mux, 48000), 2);
    EXPECT_EQ(mpegCheckSettings(&a.video, nullptr, &a.mux, 48000), 2);
    EXPECT_EQ(mpegCheckCrossCheck(&a.video, &s, nullptr), 2);
    EXPECT_EQ(mpegCheckAllCrossCheckNext(), 0);
    EXPECT_STREQ(mpegCheckGetLastErrString(), "");
}
