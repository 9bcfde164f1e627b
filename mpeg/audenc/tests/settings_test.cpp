/*
 * Checks the settings side of the encoder's interface: the defaults for each listed format, the
 * result code and exact messages for good and bad settings, and how the entry points treat null
 * and rejected input. The checks are table-driven, with one row per case. Messages reach the tests
 * through the callback audtest::rc and are read from the list behind errors(), which is shared, so
 * it has to be cleared before a call whose messages are compared.
 */
#include <gtest/gtest.h>

#include "audenc_testutil.h"

using audtest::errors;

TEST(AudencSettings, DefaultsByFormat) {
    // Code 11 is 224 kbit/s in Layer II, 12 is 256 and 14 is 384. A format missing from the table
    // is not covered here.
    struct Row {
        int format, code, crc;
    } rows[] = {{0, 11, 0}, {1, 11, 0}, {2, 11, 0}, {3, 11, 1}, {4, 11, 1}, {5, 11, 0}, {8, 11, 1}, {9, 12, 1},
                {10, 11, 1}, {11, 11, 0}, {13, 11, 1}, {14, 11, 1}, {15, 11, 1}, {18, 14, 1}, {19, 14, 1}, {22, 11, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        mpeg_a_settings s;
        // Filling the struct with a non-zero pattern first makes a field that mpegOutAudioDefaults
        // forgets to set show up as a wrong value rather than a lucky zero.
        std::memset(&s, 0x55, sizeof s);
        EXPECT_EQ(mpegOutAudioDefaults(&s, r.format), &s);
        EXPECT_EQ(s.audio_mode, 0);
        EXPECT_EQ(s.audio_layer, 2);
        EXPECT_EQ(s.psych_model, 2);
        EXPECT_EQ(s.audio_bitrate, r.code);
        EXPECT_EQ(s.error_protection, r.crc);
        // The OR is zero only if all four fields are zero.
        EXPECT_EQ(s.emphasis | s.private_bit | s.copyright | s.original, 0);
    }
}

namespace {
// One call of the checker. The settings come first, then the arguments passed beside them, then
// the result and the messages in the order they must arrive.
struct CheckRow {
    const char* name;
    int mode, layer, model, code, emphasis, priv, crc;
    int format, rate, flags;
    // Code of the first message, also when several are reported; 0 if the settings pass.
    int32_t result;
    std::vector<std::string> messages;
};
} // namespace

TEST(AudencSettings, Checks) {
    // With flags 0 checking stops at the first misfit. Flag 2 goes on and collects the rest: mode
    // 4 with layer 3 gives one message without it and two with it. Flag 1 leaves out the format
    // rules, so a VCD with layer 1 passes with it and gives 0x200 without. Codes from 0x40000
    // belong to the range rules, which come before those of the format.
    const CheckRow rows[] = {
        {"valid default", 0, 2, 2, 11, 0, 0, 0, 0, 48000, 0, 0, {}},
        {"bad rate", 0, 2, 2, 11, 0, 0, 0, 0, 22050, 0, 0x40009,
         {"A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000"}},
        {"bad mode and layer, flag 2", 4, 3, 2, 11, 0, 0, 0, 0, 48000, 2, 0x40000,
         {"A022:Invalid audio mode (4), range is 0 .. 3", "A023:Invalid audio layer (3), range is 1 .. 2"}},
        {"bad mode stops", 4, 3, 2, 11, 0, 0, 0, 0, 48000, 0, 0x40000,
         {"A022:Invalid audio mode (4), range is 0 .. 3"}},
        {"negative mode", -1, 2, 2, 11, 0, 0, 0, 0, 48000, 0, 0x40000,
         {"A022:Invalid audio mode (-1), range is 0 .. 3"}},
        {"bad model", 0, 2, 3, 11, 0, 0, 0, 0, 48000, 0, 0x40002,
         {"A024:Invalid audio psychoacoustic model (3), range is 1 .. 2"}},
        {"code 15", 0, 2, 2, 15, 0, 0, 0, 0, 48000, 0, 0x40003,
         {"A025:Invalid audio bitrate code (15), range is 1 .. 14"}},
        {"layer 2 stereo 80 kbps", 0, 2, 2, 5, 0, 0, 0, 0, 48000, 0, 0x40003,
         {"A025:Invalid audio bitrate code (5), range is 6 .. 14"}},
        {"layer 2 stereo 56 kbps", 1, 2, 2, 3, 0, 0, 0, 0, 48000, 0, 0x40003,
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14"}},
        {"layer 2 mono 384 kbps passes", 3, 2, 2, 14, 0, 0, 0, 0, 48000, 1, 0, {}},
        {"layer 2 mono 32 kbps passes", 3, 2, 2, 1, 0, 0, 0, 0, 48000, 0, 0, {}},
        {"layer 1 mono 64 kbps", 3, 1, 2, 2, 0, 0, 0, 0, 48000, 0, 0x40003,
         {"A025:Invalid audio bitrate code (2), range is 3 .. 14"}},
        {"layer 1 stereo 96 kbps", 2, 1, 2, 3, 0, 0, 0, 0, 48000, 0, 0x40003,
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14"}},
        {"emphasis 2", 0, 2, 2, 11, 2, 0, 0, 0, 48000, 0, 0x40004,
         {"A026:Invalid audio emphasis (2), should be 0, 1 or 3"}},
        {"private 2", 0, 2, 2, 11, 0, 2, 0, 0, 48000, 0, 0x40005,
         {"A027:Invalid audio private bit (2), range is 0 .. 1"}},
        {"crc 5", 0, 2, 2, 11, 0, 0, 5, 0, 48000, 0, 0x40006, {"A028:Invalid audio CRC state (5), range is 0 .. 1"}},
        {"VCD layer 1 with flag 1", 0, 1, 2, 11, 0, 0, 0, 1, 44100, 1, 0, {}},
        {"VCD layer 1", 0, 1, 2, 11, 0, 0, 0, 1, 44100, 0, 0x200,
         {"A003:Invalid audio layer (1) for VCD, should be 2"}},
        {"VCD 192 kbps", 0, 2, 2, 10, 0, 0, 0, 1, 44100, 0, 0x202,
         {"A005:Invalid audio bitrate (192 kbps) for VCD, should be 224 kbps"}},
        {"VCD joint, 48 kHz, flag 2", 1, 2, 2, 11, 0, 0, 0, 1, 48000, 2, 0x201,
         {"A004:Invalid audio mode for VCD, should be stereo or mono",
          "A006:Invalid audio sample rate (48000) for VCD, should be 44100"}},
        {"SVCD without CRC", 0, 2, 2, 11, 0, 0, 0, 3, 44100, 0, 0x1001,
         {"A008:Invalid audio CRC state (disabled) for SVCD, should be enabled"}},
        {"SVCD mono 224", 3, 2, 2, 11, 0, 0, 1, 3, 44100, 0, 0x1003,
         {"A010:Invalid mono audio bitrate (224 kbps) for SVCD, range is 32 kbps .. 192 kbps"}},
        {"DVD dual channel", 2, 2, 2, 11, 0, 0, 1, 4, 48000, 0, 0x8005,
         {"A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono"}},
        {"DVD-VR dual channel", 2, 2, 2, 11, 0, 0, 1, 14, 48000, 0, 0, {}},
        {"DVD private bit", 0, 2, 2, 11, 0, 1, 1, 4, 48000, 0, 0x8003,
         {"A016:Invalid private bit setting (1) for DVD, should be 0"}},
        {"DVD mono 224", 3, 2, 2, 11, 0, 0, 1, 13, 48000, 0, 0x8004,
         {"A017:Invalid mono audio bitrate (224 kbps) for DVD, range is 64 kbps .. 192 kbps"}},
        {"DVD 44.1 kHz", 0, 2, 2, 11, 0, 0, 1, 4, 44100, 0, 0x8006,
         {"A020:Invalid audio sample rate (44100) for DVD, should be 48000"}},
        {"DVB layer 1 accepted", 0, 1, 2, 11, 0, 0, 1, 8, 32000, 0, 0, {}},
        {"DVB emphasis", 0, 2, 2, 11, 1, 0, 1, 8, 48000, 0, 0x12102,
         {"A034:Invalid audio emphasis for DVB, should be none"}},
        {"MicroMV 224", 0, 2, 2, 11, 0, 0, 1, 9, 48000, 0, 0x13104,
         {"A039:Invalid audio bitrate (224 kbps) for MicroMV, should be 256 kbps"}},
        {"DVHS 112", 3, 2, 2, 7, 0, 0, 1, 10, 48000, 0, 0x14103,
         {"A043:Invalid audio bitrate (112 kbps) for DVHS, must not be 48, 56, 80 or 112 kbps"}},
        {"HDV 320", 0, 2, 2, 13, 0, 0, 1, 18, 48000, 0, 0x16104,
         {"A048:Invalid audio bitrate (320 kbps) for HDV, should be 384 kbps"}},
        {"HDV default passes", 0, 2, 2, 14, 0, 0, 1, 19, 48000, 0, 0, {}},
        {"range code wins over format code", 0, 1, 2, 3, 0, 0, 0, 1, 44100, 2, 0x40003,
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14", "A003:Invalid audio layer (1) for VCD, should be 2",
          "A005:Invalid audio bitrate (96 kbps) for VCD, should be 224 kbps"}},
    };
    for (const CheckRow& r : rows) {
        SCOPED_TRACE(r.name);
        mpeg_a_settings s = audtest::settings(r.mode, r.layer, r.model, r.code, r.crc);
        // The helper takes no emphasis or private bit, so these two are set afterwards.
        s.emphasis = r.emphasis;
        s.private_bit = r.priv;
        // Without this, messages of the rows before would still be in the list and the exact
        // comparison below would fail.
        errors().clear();
        EXPECT_EQ(mpegOutAudioChkSettings(audtest::rc, &s, r.format, r.rate, r.flags, nullptr), r.result);
        // Text, number and order are all compared, so rewording a message or moving a check in the
        // library means changing the table as well.
        EXPECT_EQ(errors(), r.messages);
    }
}

TEST(AudencSettings, EntryPoints) {
    errors().clear();
    // Null settings give the plain code 2, outside the ranges used for rule violations, and still
    // send a message.
    EXPECT_EQ(mpegOutAudioChkSettings(audtest::rc, nullptr, 0, 48000, 0, nullptr), 2);
    EXPECT_EQ(errors(), std::vector<std::string>{"A031:Invalid mpeg_a_settings parameter"});
    // Layer 1 is within the general range but not allowed for format 1, so the same settings serve
    // both the rejected checks and the successful mpegOutAudioNew below.
    mpeg_a_settings s = audtest::settings(0, 1, 2, 11, 0);
    // This form takes no callback, so the result code is all the caller gets.
    EXPECT_EQ(mpegOutAudioCheckSettings(&s, 1, 44100), 0x200);
    errors().clear();
    EXPECT_EQ(mpegOutAudioCheckFirst(audtest::rc, &s, 1, 44100), 0x200);
    // mpegOutAudioCheckFirst reports a single message here, and the two calls after it find
    // nothing further: a result of 0 and an empty string, not a null pointer.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(mpegOutAudioCheckNext(), 0);
    EXPECT_STREQ(mpegOutAudioGetLastErrString(), "");
    // New runs the range rules only: a VCD misfit still makes an encoder, a bad rate does not.
    audenc_object* e = mpegOutAudioNew(audtest::rc, &s, 0, 0, 44100);
    EXPECT_NE(e, nullptr);
    mpegOutAudioFree(e);
    // The rate is the only change from the call that succeeded, so the null result is due to it
    // alone.
    EXPECT_EQ(mpegOutAudioNew(audtest::rc, &s, 0, 0, 11025), nullptr);
    EXPECT_EQ(mpegOutAudioNew(audtest::rc, nullptr, 0, 0, 48000), nullptr);
    // Null is accepted by both calls, so a caller whose mpegOutAudioNew failed can run its usual
    // clean-up.
    mpegOutAudioFree(nullptr);
    EXPECT_EQ(mpegOutAudioDone(nullptr, 0), 0);
}
