// Multiplex settings: defaults per format and the settings check.
#include "muxer_internal.h"

#include <cstring>

namespace {

// These four types share the DVD rules and the DVD defaults column, and only they may set
// put_private2. Within the group, 4 and 14 go with a 232 video buffer, 13 and 15 with 46.
bool isDvdFamily(int t) { return t == 4 || t == 13 || t == 14 || t == 15; }

// Runs the rules in order; keeps the first code; stops at the first failure
// unless every rule is to run (flags bit 1).
struct RuleRun {
    mpegPrintfFn print;
    // Set from flags bit value 2. When false, the first failure ends the run, so the caller gets
    // one message; when true, every broken rule prints but still only the first code is kept.
    bool all;
    // Zero means no rule has failed, so every rule needs a non-zero code.
    int32_t first = 0;
    bool stop = false;
    // The arguments go on to a printf-style function unchecked, so their number and types must
    // match the conversions in msg.
    template <typename... A>
    void fail(int32_t code, const char* msg, A... args)
    {
        print(msg, args...);
        if (!first) first = code;
        // The RULE macros test this flag straight after the call and leave the rule function, so
        // later conditions are not evaluated.
        if (!all) stop = true;
    }
};

// Checks that hold whatever the disc or broadcast format is. The order counts: when several
// settings are wrong, the code returned belongs to the earliest rule here, so moving a rule can
// change a caller's result.
void rangeRules(RuleRun& r, const mpeg_m_settings* s)
{
    const int t = s->mplex_type;
    const bool program = muxIsProgramType(t);
    // Every valid type that is not a program type counts as transport: 5 to 12 and 16 to 23. Type
    // 7 falls in that range too, but runCheck returns before it gets here.
    const bool transport = t >= 0 && t <= 23 && !program;
    // Type 0 or 1 at this point, except in a run of all rules: there a negative type has already
    // failed the first rule and goes on through the MPEG1 branches, while a type above 23 takes
    // the MPEG2 program ones.
    const bool mpeg1 = t <= 1;
// Expands to two statements and may return from the enclosing function, so it fits only void
// functions with a RuleRun named r, and it needs braces when used under an if or else. It is used
// without a trailing semicolon.
#define RULE(cond, ...)                         \
    if (!r.stop && (cond)) r.fail(__VA_ARGS__); \
    if (r.stop) return;
    // Comes first because the sector size and packet rules below are chosen by the type.
    RULE(t < 0 || t > 23, 0x80000, "M057:Invalid mux type setting (%d), range is %d .. %d", t, 0, 23)
    RULE(s->mplex_pulldown < 0 || s->mplex_pulldown > 7, 0x80001,
         "M058:Invalid mux pulldown setting (%d), range is %d .. %d", s->mplex_pulldown, 0, 7)
    RULE(mpeg1 && s->mplex_pulldown > 0, 0x80002, "M059:Invalid mux pulldown setting (%d) for MPEG1, should be %d",
         s->mplex_pulldown, 0)
    RULE(s->computed_bitrate < 0 || s->computed_bitrate > 2, 0x80003,
         "M060:Invalid mux computed bitrate setting (%d), range is %d .. %d", s->computed_bitrate, 0, 2)
    RULE(s->vcd_audio_pad < 0 || s->vcd_audio_pad > 1, 0x80004,
         "M061:Invalid mux VCD audio pad setting (%d), range is 0 .. 1", s->vcd_audio_pad)
    RULE(t != 1 && s->vcd_audio_pad != 0, 0x80005,
         "M062:Invalid mux VCD audio pad setting (%d) for non-VCD, should be 0", s->vcd_audio_pad)
    RULE(s->align_sequence_headers < 0 || s->align_sequence_headers > 1, 0x80006,
         "M063:Invalid mux align sequence header setting (%d), range is 0 .. 1", s->align_sequence_headers)
    RULE(s->user_mux_rate < 0, 0x80007, "M064:Invalid mux rate (%d), should be >= 0", s->user_mux_rate)
    if (mpeg1) {
        // The three sector size rules share code 0x80008, so only the printed message tells which
        // range was applied.
        RULE(s->sector_size < 286 || s->sector_size > 4096, 0x80008,
             "M065:Invalid mux sector size (%d) for MPEG1, range is %d .. %d", s->sector_size, 286, 4096)
    } else if (transport) {
        RULE(s->sector_size != 188, 0x80008,
             "M093:Invalid mux sector size (%d) for MPEG2 transport streams, should be %d", s->sector_size, 188)
    } else {
        RULE(s->sector_size < 290 || s->sector_size > 4096, 0x80008,
             "M066:Invalid mux sector size (%d) for MPEG2, range is %d .. %d", s->sector_size, 290, 4096)
    }
    if (transport) {
        RULE(s->packets_per_pack != 1, 0x80009,
             "M094:Invalid mux packets per pack setting (%d) for transport streams, should be 1", s->packets_per_pack)
    } else {
        // The limit grows by one packet for each further 255 bytes left after 12 (MPEG1) or 14
        // bytes. For MPEG1 with 2324 bytes: 2312 / 255 = 9, plus 7 gives 16. For MPEG2 with 2048
        // bytes: 2034 / 255 = 7, plus 9 gives 16.
        const int limit = mpeg1 ? (s->sector_size - 12) / 255 + 7 : (s->sector_size - 14) / 255 + 9;
        RULE(s->packets_per_pack < 1 || s->packets_per_pack > limit, 0x80009,
             "M067:Invalid mux packets per pack setting (%d), range is 1 .. %d", s->packets_per_pack, limit)
    }
    // Widened to 64 bits before adding, so a pack delay near the top of the int range cannot
    // overflow.
    const int64_t limitDelay = int64_t(s->pack_delay) + 1000;
    // Fails only if all three delays are beyond the limit; one early stream is enough. With
    // pack_delay 0 the limit is 1000, so delays of 1200, 180 and 1200 pass, while 1200, 1200 and
    // 1200 fail.
    RULE(s->video_delay > limitDelay && s->audio1_delay > limitDelay && s->audio2_delay > limitDelay, 0x8000A,
         "M068:Invalid mux audio/video/pack delay settings (v%d, a1%d, a2%d, p%d), one of the audio or video delays "
         "should be <= pack delay + 1000",
         s->video_delay, s->audio1_delay, s->audio2_delay, s->pack_delay)
    RULE(t == 19 && (s->video_delay < 400 || s->audio1_delay < 400), 0x8000A,
         "M068:Mux audio/video settings (v%d, a1%d) to low fo HD2, should be >= 400ms to avoid illegal timing ",
         s->video_delay, s->audio1_delay)
    RULE(s->audio1_buffer_size < 0 || s->audio1_buffer_size > 8191, 0x8000B,
         "M069:Invalid mux audio1 buffer size (%d), range is 0 .. 8191", s->audio1_buffer_size)
    RULE(s->audio2_buffer_size < 0 || s->audio2_buffer_size > 8191, 0x8000C,
         "M070:Invalid mux audio2 buffer size (%d), range is 0 .. 8191", s->audio2_buffer_size)
    RULE(s->video_buffer_size < 0 || s->video_buffer_size > 8191, 0x8000D,
         "M071:Invalid mux video buffer size (%d), range is 0 .. 8191", s->video_buffer_size)
    RULE(s->vbr_multiplex < 0 || s->vbr_multiplex > 1, 0x8000E, "M072:Invalid VBR/CBR mux type (%d), should be 0 or 1",
         s->vbr_multiplex)
    RULE(transport && s->vbr_multiplex == 1, 0x8001C,
         "M102:Invalid VBR mux type (%d) for transport stream, should be 0", s->vbr_multiplex)
    RULE(s->write_pec < 0 || s->write_pec > 1, 0x8000F,
         "M073:Invalid mux write program end codes setting (%d), range is 0 .. 1", s->write_pec)
    RULE(s->svcd_offsets < 0 || s->svcd_offsets > 1, 0x80010,
         "M074:Invalid mux SVCD scan offsets setting (%d), range is 0 .. 1)", s->svcd_offsets)
    RULE(s->svcd_offsets != 0 && s->align_sequence_headers == 0, 0x80011,
         "M075:Invalid mux SVCD scan offsets (%d) and align sequence header (%d) combination, the SVCD scan offsets "
         "setting requires the align sequence header setting to be set",
         s->svcd_offsets, 0)
    RULE(s->put_private2 < 0 || s->put_private2 > 1, 0x80012,
         "M076:Invalid mux private stream 2 setting (%d), range is 0 .. 1", s->put_private2)
    RULE(s->put_private2 != 0 && !isDvdFamily(t), 0x80013,
         "M077:Invalid mux private stream 2 (%d) and multiplex type (%d) combination, private stream 2 should only be "
         "used for DVD muxing",
         s->put_private2, t)
    RULE(s->frame_timestamps < 0 || s->frame_timestamps > 2, 0x80014,
         "M078:Invalid mux frame timestamp setting (%d), range is %d .. %d", s->frame_timestamps, 0, 2)
    RULE(s->max_file_size < 0 || s->max_file_size > 4096, 0x80015,
         "M079:Invalid mux maximum file size (%d), range is 0 .. 4096", s->max_file_size)
    RULE(s->mux_start_time > s->mux_stop_time, 0x80016,
         "M080:Invalid mux start time (%d), must be less than the mux stop time (%d)", s->mux_start_time,
         s->mux_stop_time)
    RULE(s->reset_clocks < 0 || s->reset_clocks > 1, 0x80017,
         "M081:Invalid mux reset clocks setting (%d), range is 0 .. 1", s->reset_clocks)
    RULE(s->write_end_codes < 0 || s->write_end_codes > 1, 0x80018,
         "M082:Invalid mux write end codes setting (%d), range is 0 .. 1", s->write_end_codes)
    RULE(s->set_broken_link < 0 || s->set_broken_link > 1, 0x80019,
         "M083:Invalid mux set broken link setting (%d), range is 0 .. 1", s->set_broken_link)
#undef RULE
}

// Fixed values demanded by the single formats, with each format having its own block of codes.
// Types 0 and 2 have no rule here: they reach the last branch and match no entry in its table.
void formatRules(RuleRun& r, const mpeg_m_settings* s)
{
    const int t = s->mplex_type;
#define RULE(cond, ...)                         \
    if (!r.stop && (cond)) r.fail(__VA_ARGS__); \
    if (r.stop) return;
    // The mux rate must match exactly here, so a rate of 0 is refused. A buffer size of 0 passes,
    // as it does in the SVCD and DVD branches.
    if (t == 1) {
        RULE(s->sector_size != 2324, 0x400, "M035:Invalid mux pack size (%d) for VCD, should be %d", s->sector_size,
             2324)
        RULE(s->packets_per_pack != 1, 0x401, "M036:Invalid mux packets per pack setting (%d) for VCD, should be 1",
             s->packets_per_pack)
        RULE(s->audio1_buffer_size != 0 && s->audio1_buffer_size != 4, 0x402,
             "M037:Invalid mux audio1 buffer size (%d) for VCD, should be 4", s->audio1_buffer_size)
        RULE(s->video_buffer_size != 0 && s->video_buffer_size != 46, 0x403,
             "M038:Invalid mux video buffer size (%d) for VCD, should be 46", s->video_buffer_size)
        RULE(s->user_mux_rate != 3528, 0x404, "M039:Invalid mux rate (%d) for VCD, should be %d", s->user_mux_rate,
             3528)
        RULE(s->frame_timestamps != 0, 0x405, "M040:Invalid mux frame timestamps for VCD, should be all frames")
        RULE(s->vbr_multiplex != 0, 0x406, "M041:Invalid mux VBR multiplex (enabled) for VCD, should be CBR (disabled)")
    } else if (t == 3) {
        // Unlike VCD and DVD, the mux rate is only capped: 6972 and 0 pass, 6973 gives 0x2005.
        RULE(s->sector_size != 2324, 0x2000, "M042:Invalid mux pack size (%d) for SVCD, should be %d", s->sector_size,
             2324)
        RULE(s->packets_per_pack != 1, 0x2001, "M043:Invalid mux packets per pack setting (%d) for SVCD, should be 1",
             s->packets_per_pack)
        RULE(s->audio1_buffer_size != 0 && s->audio1_buffer_size != 4, 0x2002,
             "M044:Invalid mux audio1 buffer size (%d) for SVCD, should be 4", s->audio1_buffer_size)
        RULE(s->audio2_buffer_size != 0 && s->audio2_buffer_size != 4, 0x2003,
             "M045:Invalid mux audio2 buffer size (%d) for SVCD, should be 4", s->audio2_buffer_size)
        RULE(s->video_buffer_size != 0 && s->video_buffer_size != 230, 0x2004,
             "M046:Invalid mux video buffer size (%d) for SVCD, should be 230", s->video_buffer_size)
        RULE(s->user_mux_rate > 6972, 0x2005, "M047:Invalid mux rate (%d) for SVCD, should be <= %d", s->user_mux_rate,
             6972)
        RULE(s->svcd_offsets != 1, 0x2006,
             "M048:Invalid mux SVCD scan offsets setting (disabled) for SVCD, should be enabled")
    } else if (isDvdFamily(t)) {
        // Accepts 0 as well as the two sizes named in the messages, because mpegOutMuxDefaults
        // leaves the audio buffer sizes at 0.
        const auto dvdAudio = [](int v) { return v == 0 || v == 4 || v == 58; };
        RULE(s->sector_size != 2048, 0x10000, "M049:Invalid mux pack size (%d) for DVD, should be %d", s->sector_size,
             2048)
        RULE(s->packets_per_pack != 1, 0x10001, "M050:Invalid mux packets per pack setting (%d) for DVD, should be 1",
             s->packets_per_pack)
        RULE(!dvdAudio(s->audio1_buffer_size), 0x10002,
             "M051:Invalid mux audio1 buffer size (%d) for DVD, should be 4 for MPEG audio or 58 for AC3 audio",
             s->audio1_buffer_size)
        RULE(!dvdAudio(s->audio2_buffer_size), 0x10003,
             "M052:Invalid mux audio2 buffer size (%d) for DVD, should be 4 for MPEG audio or 58 for AC3 audio",
             s->audio2_buffer_size)
        RULE((t == 4 || t == 14) && s->video_buffer_size != 0 && s->video_buffer_size != 232, 0x10004,
             "M053:Invalid mux video buffer size (%d) for DVD, should be 232", s->video_buffer_size)
        RULE((t == 13 || t == 15) && s->video_buffer_size != 0 && s->video_buffer_size != 46, 0x10009,
             "M095:Invalid mux video buffer size (%d) for MPEG-1 DVD, should be 46", s->video_buffer_size)
        RULE(s->user_mux_rate != 25200, 0x10005, "M054:Invalid mux rate (%d) for DVD, should be %d", s->user_mux_rate,
             25200)
        RULE(s->align_sequence_headers != 1, 0x10006,
             "M055:Invalid mux align sequence headers setting (disabled) for DVD, should be enabled")
        RULE(s->put_private2 != 1, 0x10007, "M056:Invalid mux private 2 setting (disabled) for DVD, should be enabled")
    } else {
        struct RateRule {
            int type, limit;
            const char* msg;
            int32_t code;
        };
        // Upper limits only, so the default rate of 0 passes. For type 11, a rate of 48475 passes
        // and 48476 gives 0x15201. Every message must take two ints, the rate and then the limit,
        // since one call prints them all.
        static const RateRule rates[] = {
            {8, 70000, "M096:Mux rate (%d) may be too high for DVB, should be <= %d", 0x12201},
            {10, 96950, "M097:Mux rate (%d) may be too high for DVHS, should be <= %d", 0x14201},
            {11, 48475, "M100:Mux rate (%d) may be too high for ATSC, should be <= %d", 0x15201},
            {12, 96950, "M101:Mux rate (%d) may be too high for ATSC-HI, should be <= %d", 0x15202},
            {18, 49625, "M098:Mux rate (%d) may be too high for HDV HD1, should be <= %d", 0x16201},
            {19, 82500, "M099:Mux rate (%d) may be too high for HDV HD2, should be <= %d", 0x16202},
        };
        // Each type appears once in the table, so at most one entry applies; types without an
        // entry get no rate check.
        for (const RateRule& rr : rates)
            if (rr.type == t) {
                RULE(s->user_mux_rate > rr.limit, rr.code, rr.msg, s->user_mux_rate, rr.limit)
            }
    }
#undef RULE
}

// Flag value 1 limits the check to the range rules, value 2 runs all rules instead of stopping at
// the first failure, and 3 does both. The result is 0 or the code of the first broken rule.
int32_t runCheck(mpegPrintfFn print, const mpeg_m_settings* s, int32_t flags)
{
    // Type 7 is accepted with no look at the other fields. The defaults for an unsupported format
    // depend on this: they leave sector_size at 0, which the range rules would refuse.
    if (s->mplex_type == 7) return 0;
    RuleRun range{print, (flags & 2) != 0};
    rangeRules(range, s);
    // Keeps the default mode to a single message: without this return the format rules would start
    // afresh and could print a second one.
    if (range.first && !(flags & 2)) return range.first;
    if (flags & 1) return range.first;
    // A fresh RuleRun, so the format rules begin with stop cleared and collect their own first
    // code.
    RuleRun format{print, (flags & 2) != 0};
    formatRules(format, s);
    // A range failure wins over a format failure, even when both were printed.
    return range.first ? range.first : format.first;
}

} // namespace

// Outside the unnamed namespace, so other source files can link to it; rangeRules above calls it
// through its earlier declaration.
bool muxIsProgramType(int t) { return (t >= 0 && t <= 4) || (t >= 13 && t <= 15); }

extern "C" {

// Sorts the format into a column of shared defaults, then fills the fields from it. The values are
// tied to the rules above: change one side and a freshly defaulted struct may fail the check.
void mpegOutMuxDefaults(mpeg_m_settings* s, int format)
{
    if (!s) return;
    // Fields not set below stay 0, which the rules accept. Start and stop time are then equal, and
    // only a start after the stop is refused.
    std::memset(s, 0, sizeof *s);
    s->packets_per_pack = 1;
    s->write_pec = 1;
    const int t = format;
    enum Column { M1, VCD, M2, SVCD, DVD, TS, HD2, NONE } col;
    if (t == 0)
        col = M1;
    else if (t == 1)
        col = VCD;
    else if (t == 2)
        col = M2;
    else if (t == 3)
        col = SVCD;
    else if (isDvdFamily(t))
        col = DVD;
    else if (t == 5 || (t >= 8 && t <= 12) || t == 18)
        col = TS;
    else if (t == 19)
        col = HD2;
    else
        col = NONE;
    // Reached for 6, 7, 16, 17, 20 to 23 and anything out of range. The caller gets no error, only
    // type 7 in place of the format asked for, with packets_per_pack and write_pec already at 1.
    if (col == NONE) {
        s->mplex_type = 7;
        return;
    }
    // 400 for type 19 is the lowest video and audio1 delay its range rule lets through.
    const int delay = col == VCD ? 344 : col == HD2 ? 400 : 180;
    s->video_delay = s->audio1_delay = s->audio2_delay = delay;
    s->pack_delay = col == VCD ? 400 : 0;
    s->sector_size = col == VCD || col == SVCD ? 2324 : col == TS || col == HD2 ? 188 : 2048;
    s->video_buffer_size = col == VCD ? 46 : col == SVCD ? 230 : col == DVD ? (t == 4 || t == 14 ? 232 : 46) : 0;
    s->mplex_type = t;
    // Types 0 and 1 must have 0, since the range rules refuse any pulldown for them.
    s->mplex_pulldown = col == M1 || col == VCD ? 0 : 3;
    s->vcd_audio_pad = col == VCD ? 1 : 0;
    // SVCD needs this for svcd_offsets, which is refused without aligned sequence headers; DVD has
    // a format rule of its own for it.
    s->align_sequence_headers = col == SVCD || col == DVD ? 1 : 0;
    s->user_mux_rate = col == VCD ? 3528 : col == SVCD ? 6972 : col == DVD ? 25200 : 0;
    s->put_private2 = col == DVD ? 1 : 0;
    s->frame_timestamps = col == DVD ? 2 : 0;
    // Must stay 0 for VCD and for the transport types, where the rules refuse it.
    s->vbr_multiplex = col == M1 || col == M2 || col == SVCD || col == DVD ? 1 : 0;
    // Replaces the 1 set at the top, which now remains only for type 7. Among the DVD types, 14
    // and 15 get 0.
    s->write_pec = col == DVD ? (t == 4 || t == 13 ? 1 : 0) : 1;
    s->svcd_offsets = col == SVCD ? 1 : 0;
    // DVD types get 0 for all three. With reset_clocks at 0, mux_segment_clocks lets the clock run
    // on into the next file instead of starting again.
    const int flags = col == DVD ? 0 : 1;
    s->reset_clocks = s->write_end_codes = s->set_broken_link = flags;
}

// Prints through the function obtained from rc and passes flags on to runCheck. The 16 for a null
// s cannot be mistaken for a broken rule, as the lowest rule code is 0x400.
int32_t mpegOutMuxChkSettings(get_rc rc, const mpeg_m_settings* s, int32_t flags)
{
    mpegPrintfFn print = mpegKitErrPrintf(rc);
    if (!s) {
        print("M084:Invalid mpeg_m_settings parameter");
        return 16;
    }
    return runCheck(print, s, flags);
}

// Same rules with flags 0 and mpegKitNoPrintf as the printer: both rule sets run, up to the first
// failure.
int32_t mpegOutMuxCheckSettings(const mpeg_m_settings* s)
{
    if (!s) return 16;
    return runCheck(mpegKitNoPrintf, s, 0);
}

int32_t mpegOutMuxCheckFirst(get_rc rc, const mpeg_m_settings* s) { return mpegOutMuxChkSettings(rc, s, 0); }

int32_t mpegOutMuxCheckNext(void) { return 0; }

const char* mpegOutMuxGetLastErrString(void) { return ""; }

} // extern "C"
