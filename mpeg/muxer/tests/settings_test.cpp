// Multiplex settings: defaults per format, the check's codes and messages.
#include "muxer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fills a settings record with a format's defaults, changes a field or two, and compares the code
// and the printed lines that the checker gives for it. Most rules are rows of one table run by a
// single parameterized test; separate tests cover the defaults, null records, the flags and what
// mpegOutMuxNew refuses. Printed lines arrive through rc and collect and pile up here in order.
// Nothing empties the list by itself, so each check that reads it clears it first.
std::vector<std::string> g_lines;

// Keeps every line, not just the last, because some tests count the messages and look at their
// order.
int collect(const char* fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_lines.push_back(text);
    return 0;
}

void* rc(const char* name) { return std::string(name) == "err_printf" ? reinterpret_cast<void*>(collect) : nullptr; }

// Runs past both ends of the known codes. A code without a format of its own ends up as type 7, so
// -2, 6, 17 and 25 all yield 7, while 18 and 19 keep their number.
TEST(MuxSettings, DefaultsOfEveryCodeCheckClean)
{
    for (int code = -2; code <= 25; ++code) {
        mpeg_m_settings s;
        mpegOutMuxDefaults(&s, code);
        g_lines.clear();
        // The list is tested before its first line is added to the failure text, since indexing an
        // empty vector is undefined.
        EXPECT_EQ(mpegOutMuxChkSettings(rc, &s, 0), 0) << code << (g_lines.empty() ? "" : g_lines[0]);
        const bool none = code < 0 || code == 6 || code == 7 || code == 16 || code == 17 || code >= 20;
        EXPECT_EQ(s.mplex_type, none ? 7 : code) << code;
    }
    mpegOutMuxDefaults(nullptr, 1); // nothing happens
}

// One record is reused for all formats, so a field that a later call failed to set would keep the
// earlier format's value. Format 14 shows it: write_pec must be 0 again after format 13 made it 1.
TEST(MuxSettings, DefaultRows)
{
    mpeg_m_settings s;
    mpegOutMuxDefaults(&s, 1);
    EXPECT_EQ(s.pack_delay, 400);
    EXPECT_EQ(s.video_delay, 344);
    EXPECT_EQ(s.sector_size, 2324);
    EXPECT_EQ(s.video_buffer_size, 46);
    // Mux rates count units of 50 bytes per second, so 3528 is 176400 bytes per second.
    EXPECT_EQ(s.user_mux_rate, 3528);
    EXPECT_EQ(s.vcd_audio_pad, 1);
    EXPECT_EQ(s.vbr_multiplex, 0);
    mpegOutMuxDefaults(&s, 3);
    EXPECT_EQ(s.video_buffer_size, 230);
    EXPECT_EQ(s.user_mux_rate, 6972);
    EXPECT_EQ(s.svcd_offsets, 1);
    EXPECT_EQ(s.align_sequence_headers, 1);
    mpegOutMuxDefaults(&s, 13);
    EXPECT_EQ(s.video_buffer_size, 46);
    EXPECT_EQ(s.write_pec, 1);
    mpegOutMuxDefaults(&s, 14);
    EXPECT_EQ(s.video_buffer_size, 232);
    EXPECT_EQ(s.write_pec, 0);
    EXPECT_EQ(s.frame_timestamps, 2);
    EXPECT_EQ(s.reset_clocks, 0);
    mpegOutMuxDefaults(&s, 19);
    EXPECT_EQ(s.video_delay, 400);
    EXPECT_EQ(s.sector_size, 188);
    EXPECT_EQ(s.mplex_pulldown, 3);
}

// One row: start from the defaults of format, apply change, check with flags, and expect code.
// Flag 1 leaves out the format rules: 16 packets per pack on a VCD gives 0 with it and 0x401
// without.
struct CheckCase {
    const char* name;
    int format;
    int flags;
    std::function<void(mpeg_m_settings&)> change;
    int32_t code;
    // A bare number such as "M057:" pins down which rule spoke without fixing its wording.
    const char* firstMessage; // prefix of the first printed line, or null for none
};

// Many rows come in pairs on either side of a limit, such as 8191 and 8192 for the video buffer or
// 48475 and 48476 for the ATSC rate. When a limit changes, both rows have to move.
const CheckCase kChecks[] = {
    {"type7_anything", 7, 0,
     [](mpeg_m_settings& s) {
         s.mplex_type = 7;
         // This size would fail for MPEG-1, whose range starts at 286, but type 7 passes with it.
         s.sector_size = 1;
     },
     0, nullptr},
    {"type24", 0, 0, [](mpeg_m_settings& s) { s.mplex_type = 24; }, 0x80000,
     "M057:Invalid mux type setting (24), range is 0 .. 23"},
    {"type_negative", 0, 0, [](mpeg_m_settings& s) { s.mplex_type = -1; }, 0x80000, "M057:"},
    {"vcd_16_packets_ranges", 1, 1, [](mpeg_m_settings& s) { s.packets_per_pack = 16; }, 0, nullptr},
    {"vcd_17_packets", 1, 1, [](mpeg_m_settings& s) { s.packets_per_pack = 17; }, 0x80009,
     "M067:Invalid mux packets per pack setting (17), range is 1 .. 16"},
    {"vcd_16_packets_format", 1, 0, [](mpeg_m_settings& s) { s.packets_per_pack = 16; }, 0x401, "M036:"},
    {"mpeg2_17_packets", 2, 0, [](mpeg_m_settings& s) { s.packets_per_pack = 17; }, 0x80009, "M067:"},
    {"mpeg2_16_packets", 2, 0, [](mpeg_m_settings& s) { s.packets_per_pack = 16; }, 0, nullptr},
    {"mpeg1_sector_4096", 0, 0, [](mpeg_m_settings& s) { s.sector_size = 4096; }, 0, nullptr},
    {"mpeg1_sector_285", 0, 0, [](mpeg_m_settings& s) { s.sector_size = 285; }, 0x80008,
     "M065:Invalid mux sector size (285) for MPEG1, range is 286 .. 4096"},
    {"ts_sector_2048", 5, 0, [](mpeg_m_settings& s) { s.sector_size = 2048; }, 0x80008,
     "M093:Invalid mux sector size (2048) for MPEG2 transport streams, should be 188"},
    {"delays_too_long", 2, 0,
     [](mpeg_m_settings& s) {
         s.pack_delay = 100;
         // All three delays are too long together with the pack delay. The next row brings only
         // audio2 down to 1100 and passes, so one stream that fits is enough.
         s.video_delay = s.audio1_delay = s.audio2_delay = 1200;
     },
     0x8000A, "M068:Invalid mux audio/video/pack delay settings (v1200, a11200, a21200, p100)"},
    {"one_delay_fits", 2, 0,
     [](mpeg_m_settings& s) {
         s.pack_delay = 100;
         s.video_delay = s.audio1_delay = 1200;
         s.audio2_delay = 1100;
     },
     0, nullptr},
    {"hd2_delay_399", 19, 0, [](mpeg_m_settings& s) { s.video_delay = 399; }, 0x8000A,
     "M068:Mux audio/video settings (v399, a1400) to low fo HD2, should be >= 400ms to avoid illegal timing "},
    {"video_buffer_minus1", 2, 0, [](mpeg_m_settings& s) { s.video_buffer_size = -1; }, 0x8000D, "M071:"},
    {"video_buffer_8192", 2, 0, [](mpeg_m_settings& s) { s.video_buffer_size = 8192; }, 0x8000D,
     "M071:Invalid mux video buffer size (8192), range is 0 .. 8191"},
    {"video_buffer_8191", 2, 0, [](mpeg_m_settings& s) { s.video_buffer_size = 8191; }, 0, nullptr},
    {"vcd_rate_3529", 1, 0, [](mpeg_m_settings& s) { s.user_mux_rate = 3529; }, 0x404,
     "M039:Invalid mux rate (3529) for VCD, should be 3528"},
    {"vcd_rate_3529_ranges", 1, 1, [](mpeg_m_settings& s) { s.user_mux_rate = 3529; }, 0, nullptr},
    {"dvd_audio_58", 4, 0, [](mpeg_m_settings& s) { s.audio1_buffer_size = 58; }, 0, nullptr},
    {"dvd_audio_5", 4, 0, [](mpeg_m_settings& s) { s.audio1_buffer_size = 5; }, 0x10002, "M051:"},
    {"atsc_48475", 11, 0, [](mpeg_m_settings& s) { s.user_mux_rate = 48475; }, 0, nullptr},
    {"atsc_48476", 11, 0, [](mpeg_m_settings& s) { s.user_mux_rate = 48476; }, 0x15201,
     "M100:Mux rate (48476) may be too high for ATSC, should be <= 48475"},
    {"dvhs_60000", 10, 0, [](mpeg_m_settings& s) { s.user_mux_rate = 60000; }, 0, nullptr},
    {"hd1_49626", 18, 0, [](mpeg_m_settings& s) { s.user_mux_rate = 49626; }, 0x16201, "M098:"},
    {"range_before_format", 1, 2,
     [](mpeg_m_settings& s) {
         // Breaks a format rule and a range rule at once. The range rule is reported first and its
         // code is returned, though the rate alone would give 0x404.
         s.user_mux_rate = 3529;
         s.vbr_multiplex = 2;
     },
     0x8000E, "M072:"},
    {"mpeg1_pulldown_9", 0, 2, [](mpeg_m_settings& s) { s.mplex_pulldown = 9; }, 0x80001,
     "M058:Invalid mux pulldown setting (9), range is 0 .. 7"},
    {"svcd_offsets_without_align", 2, 0, [](mpeg_m_settings& s) { s.svcd_offsets = 1; }, 0x80011, "M075:"},
    {"private2_outside_dvd", 2, 0, [](mpeg_m_settings& s) { s.put_private2 = 1; }, 0x80013,
     "M077:Invalid mux private stream 2 (1) and multiplex type (2) combination"},
    {"start_after_stop", 2, 0,
     [](mpeg_m_settings& s) {
         s.mux_start_time = 5;
         s.mux_stop_time = 4;
     },
     0x80016, "M080:"},
    {"ts_vbr", 8, 0, [](mpeg_m_settings& s) { s.vbr_multiplex = 1; }, 0x8001C, "M102:"},
};

// Holds no state; it only ties the table's row type to the test below.
class MuxCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(MuxCheck, CodeAndMessage)
{
    const CheckCase& c = GetParam();
    mpeg_m_settings s;
    mpegOutMuxDefaults(&s, c.format);
    // Has to follow the defaults, which would otherwise overwrite the change.
    c.change(s);
    g_lines.clear();
    EXPECT_EQ(mpegOutMuxChkSettings(rc, &s, c.flags), c.code);
    if (c.firstMessage) {
        ASSERT_FALSE(g_lines.empty());
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(g_lines[0].rfind(c.firstMessage, 0), 0u) << g_lines[0];
    } else {
        // The streamed text is evaluated only when the expectation fails, and then the list has a
        // first line.
        EXPECT_TRUE(g_lines.empty()) << g_lines[0];
    }
    // The silent form gives the same code without flags.
    if (c.flags == 0) {
        // These two forms take no flags, so rows that use them are left out: a row with flag 1 may
        // expect 0 where a full check finds a format fault.
        EXPECT_EQ(mpegOutMuxCheckSettings(&s), c.code);
        EXPECT_EQ(mpegOutMuxCheckFirst(nullptr, &s), c.code);
    }
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, MuxCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MuxSettings, NullRecordAndFlags)
{
    g_lines.clear();
    EXPECT_EQ(mpegOutMuxChkSettings(rc, nullptr, 0), 16);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "M084:Invalid mpeg_m_settings parameter");
    EXPECT_EQ(mpegOutMuxCheckSettings(nullptr), 16);
    // Even straight after a null record was refused, there is no next fault to step to, and the
    // error text is an empty string and not a null pointer.
    EXPECT_EQ(mpegOutMuxCheckNext(), 0);
    EXPECT_STREQ(mpegOutMuxGetLastErrString(), "");

    // Flags 2 prints every failing rule and returns the first code; pulldown 9
    // on MPEG-1 draws two messages.
    mpeg_m_settings s;
    mpegOutMuxDefaults(&s, 0);
    // The value 9 is outside 0 .. 7 and also not the 0 that MPEG-1 needs, so with the end code
    // setting below three lines are due.
    s.mplex_pulldown = 9;
    s.write_end_codes = 5;
    g_lines.clear();
    EXPECT_EQ(mpegOutMuxChkSettings(rc, &s, 2), 0x80001);
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[1], "M059:Invalid mux pulldown setting (9) for MPEG1, should be 0");
    EXPECT_EQ(g_lines[2], "M082:Invalid mux write end codes setting (5), range is 0 .. 1");
    g_lines.clear();
    // Without flag 2 the check stops at the first fault: same code, one line.
    EXPECT_EQ(mpegOutMuxChkSettings(rc, &s, 0), 0x80001);
    EXPECT_EQ(g_lines.size(), 1u);
}

// A muxer can be built with settings that break only a format's rules, but not with values out of
// range. Type 7 is refused as well, although the settings check passes it.
TEST(MuxSettings, NewRefusesRangeFaultsOnly)
{
    mpeg_m_settings s;
    mpegOutMuxDefaults(&s, 7);
    EXPECT_EQ(mpegOutMuxNew(nullptr, &s), nullptr);
    EXPECT_EQ(mpegOutMuxNew(nullptr, nullptr), nullptr);
    mpegOutMuxDefaults(&s, 2);
    s.sector_size = 100;
    EXPECT_EQ(mpegOutMuxNew(nullptr, &s), nullptr);
    mpegOutMuxDefaults(&s, 1);
    s.user_mux_rate = 4000; // a format fault only
    mpegMuxer* m = mpegOutMuxNew(nullptr, &s);
    EXPECT_NE(m, nullptr);
    mpegOutMuxFree(m);
    mpegOutMuxFree(nullptr);
}

} // namespace
