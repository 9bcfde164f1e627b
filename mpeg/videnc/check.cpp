// The settings check: general rules (encoder limits) and per-format rules.
#include "check_messages.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <cmath>
#include <cstring>
#include <string>

// Takes the place of a null printer, so that the rules can call Check::print without testing it.
extern "C" int videoNullPrinter(const char*, ...) { return 0; }

// A negative type counts as MPEG-1. generalRules refuses it right after asking, but when the check
// goes on after failures the MPEG-1 limits are the ones applied to it.
extern "C" bool videoIsMpeg1Type(int type) { return type < 0 || type == 0 || type == 1 || type == 13 || type == 15; }

namespace {

// A code outside 1..8 gives 0. The products of rate and picture size then become 0 and pass their
// limits, so the code itself has to be refused by a rule of its own, as generalRules does with
// message 39.
double fpsOfCode(int code)
{
    static const double k[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? k[code] : 0.0;
}

// Rates are printed as integers truncated toward zero.
int rateArg(double r)
{
    // NaN is the one value that differs from itself. It and the out-of-range values are dealt with
    // before the cast, because converting them to int is undefined: a rate of 3e9 prints as
    // 2147483647.
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(r);
}

// Tells floating point from everything else but not the width of an integer: a long long would
// also give 'd' although the text reads an int, so wider values must be narrowed before they reach
// fail.
template <typename T>
constexpr char convOf()
{
    return std::is_floating_point_v<T> ? 'f' : 'd';
}

// The conversions of a message text ('d' or 'f' each), to match the arguments.
std::string conversions(const char* text)
{
    // Flags, width and precision are skipped up to the next d or f, and a doubled percent sign
    // takes no argument: "%5.2f of %d%%" gives "fd". Texts must keep to these two conversions,
    // since another letter would be stepped over and a later d or f in the words taken instead.
    std::string c;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && !(*p == 'd' || *p == 'f')) ++p;
        // The text ended inside a conversion. Leaving here keeps the loop's ++p from stepping past
        // the terminator.
        if (!*p) break;
        c += *p;
    }
    return c;
}

// The state of one run of rules: where messages go, how to go on after a failure, and the first
// code recorded. Bit 2 of options makes the run continue and report each broken rule; without it
// the first failure ends the run. Rule functions share one Check by reference, so a code set by an
// earlier function is still in result when a later one returns it.
struct Check {
    mpegPrintfFn print;
    unsigned options;
    int result = 0;

    // Prints the message and records the code; true when the check stops here.
    template <typename... A>
    bool fail(int message, int code, A... args)
    {
        // Without a text nothing is printed, but the code below is recorded all the same, so the
        // outcome does not depend on the message table.
        const char* text = videnc::checkMessage(message);
        if (text) {
            // One letter per argument, so an int and a double give "df". Reading a variable
            // argument as the wrong type is undefined, so on a mismatch the raw text is printed
            // through "%s" with its conversions unfilled.
            const std::string want{convOf<A>()...};
            if (conversions(text) == want)
                print(text, args...);
            else
                print("%s", text);
        }
        // The first failure wins: under bit 2 later ones are printed but leave the code unchanged.
        if (result == 0) result = code;
        return !(options & 2);
    }

    // Merges the result of a sub-check run with the same printer.
    bool merge(int sub)
    {
        // The sub-check has printed its own messages, so just its code is carried over, and a code
        // recorded earlier is kept. The return value follows the same stop rule as fail.
        if (sub && result == 0) result = sub;
        return sub && !(options & 2);
    }
};

// Needs a Check named c in scope and an enclosing function that returns int. The do-while makes it
// a single statement, fit for an if without braces. Under bit 2 control falls through to the next
// rule, so code after a FAIL must cope with the very value that was just refused.
#define FAIL(...)                                 \
    do {                                          \
        if (c.fail(__VA_ARGS__)) return c.result; \
    } while (0)

// Profile/level limits: validity, h f_code, v f_code frame, v f_code field, width,
// height 25 Hz, height other, rate 4:2:0/4:4:4, rate 4:2:2, Mbit/s, VBV.
struct LevelLimits {
    // valid is 0 for a pair without a row. The two heights differ in one row alone, profile 7 at
    // level 8, with 608 lines at 25 or 50 frames and 512 otherwise.
    int valid, hf, vf, vfField, width, height25, heightOther;
    long long rate420, rate422;
    int mbps, vbv;
};

// Profile and level are folded into one switch key. The caller must have limited level to 4, 6, 8
// or 10, because the halving would take level 5 for level 4.
LevelLimits profileLevelLimits(int profile, int level)
{
    // Levels 4, 6, 8 and 10 become 0 to 3, so profile 4 at level 8 gives key 42. A pair such as
    // profile 1 at level 10 gives 13, which has no row and ends in the default.
    int li = (level - 4) / 2;
    switch (profile * 10 + li) {
        case 10:
            return {1, 9, 5, 4, 1920, 1088, 1088, 83558400, 62668800, 100, 746};
        case 11:
            return {1, 9, 5, 4, 1440, 1088, 1088, 62668800, 47001600, 80, 597};
        case 12:
            return {1, 8, 5, 4, 720, 576, 576, 14745600, 11059200, 20, 149};
        case 40:
            // A rate422 of 0 in the rows of profiles 4 and 5 goes with message 74, which refuses
            // 4:2:2 there; when the check continues, a normal picture then breaks the rate rule 86
            // too.
            return {1, 9, 5, 4, 1920, 1088, 1088, 62668800, 0, 80, 597};
        case 41:
            return {1, 9, 5, 4, 1440, 1088, 1088, 47001600, 0, 60, 448};
        case 42:
            return {1, 8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112};
        case 43:
            return {1, 7, 4, 3, 352, 288, 288, 3041280, 0, 4, 29};
        case 52:
            return {1, 8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112};
        case 70:
            return {1, 9, 5, 4, 1920, 1088, 1088, 62668800, 62668800, 300, 2880};
        case 72:
            return {1, 8, 5, 4, 720, 608, 512, 11059200, 11059200, 50, 576};
        default:
            return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
}

// The largest search range an f_code can carry: 1 gives 7, 4 gives 63 and 9 gives 2047. The clamp
// keeps the shift defined, since a refused f_code still arrives here when the check goes on after
// failures.
long long fcodeLimit(int f)
{
    if (f < 0) f = 0;
    if (f > 40) f = 40;
    return (4LL << f) - 1;
}

// The entries of motion_data in use, one per picture of the P distance. The clamp to 0..8 bounds
// the loops over the array even when message 137 has refused the distance and the check continues.
// Entry 0 has its forward values checked alone, the later ones both directions.
int entriesOf(const mpeg_v_settings* s)
{
    int m = s->p_frame_distance;
    return m < 0 ? 0 : m > 8 ? 8 : m;
}

// Limits of an MPEG-1 stream that declares constrained parameters. With the flag at 0 there is
// nothing to test, so a caller that wants the limits regardless has to pass settings with the flag
// set, as mpeg1DvdRules does.
int constrainedRules(Check& c, const mpeg_v_settings* s)
{
    if (s->constrained_parameters_flag == 0) return 0;
    const int flag = s->constrained_parameters_flag;
    // Widened to long long so that adding 15 to a size near the top of int cannot overflow.
    const long long w = s->horizontal_size, h = s->vertical_size;
    // Sizes are rounded up to whole macroblocks: 352x288 gives 22 * 18 = 396, exactly the limit,
    // and at 25 frames a second 9900, the limit of the rate. Both still pass, as the tests use >.
    const long long mb = ((w + 15) / 16) * ((h + 15) / 16);
    const double fps = fpsOfCode(s->frame_rate_code);
    if (w > 768 || h > 576 || mb > 396 || fps * double(mb) > 9900.0 || s->frame_rate_code > 5) FAIL(139, 0x20030, flag);
    // A constant rate is judged by bit_rate, a variable one by max_bit_rate; the field of the
    // other mode is ignored. The format rules follow the same split.
    if (s->constant_bitrate == 1) {
        if (s->bit_rate > 1856000) FAIL(140, 0x20009, rateArg(s->bit_rate), flag, 1856000);
    } else if (s->max_bit_rate > 1856000) {
        FAIL(140, 0x20009, rateArg(s->max_bit_rate), flag, 1856000);
    }
    if (s->vbv_buffer_size > 20) FAIL(141, 0x2000D, s->vbv_buffer_size, flag);
    for (int i = 0; i < entriesOf(s); ++i) {
        const mpeg_v_motion_data& e = s->motion_data[i];
        if (e.forw_hor_f_code > 4) FAIL(142, 0x20017, i, e.forw_hor_f_code);
        if (e.forw_vert_f_code > 4) FAIL(143, 0x20018, i, e.forw_vert_f_code);
        if (i >= 1) {
            if (e.back_hor_f_code > 4) FAIL(144, 0x2001B, i, e.back_hor_f_code);
            if (e.back_vert_f_code > 4) FAIL(145, 0x2001C, i, e.back_vert_f_code);
        }
    }
    return c.result;
}

// Compares the settings with the row of their profile and level. The plain membership tests come
// first because the row lookup depends on them.
int profileLevelRules(Check& c, const mpeg_v_settings* s)
{
    const int profile = s->profile, level = s->level, m = s->p_frame_distance;
    // Set when profile or level is outside the known values. Under bit 2 both may be reported, and
    // then the function leaves, since there is no row to compare with.
    bool skip = false;
    if (profile != 1 && profile != 4 && profile != 5 && profile != 7) {
        skip = true;
        FAIL(70, 0x2001F, profile);
    }
    if (level != 4 && level != 6 && level != 8 && level != 10) {
        skip = true;
        FAIL(71, 0x20020, level);
    }
    if (skip) return c.result;
    const LevelLimits L = profileLevelLimits(profile, level);
    const double fps = fpsOfCode(s->frame_rate_code);
    // Each value may be valid alone while the pair has no row. If the check continues, the limits
    // are all 0, so the rules below report ordinary settings as well, such as an f_code of 1
    // against 0.
    if (!L.valid) FAIL(72, 0x20021);
    if (profile == 5 && m != 1) FAIL(73, 0x20022, m);
    // These two profiles admit 4:2:2; the others are held to 4:2:0.
    const bool highOr422 = profile == 1 || profile == 7;
    if (!highOr422 && s->chroma_format != 1) FAIL(74, 0x20023);
    if (highOr422 && s->chroma_format != 1 && s->chroma_format != 2) FAIL(75, 0x20024);
    // Applies when repeated fields are asked for directly through repeatfirst and not through
    // pulldown. Codes 1 and 2 (23.976 and 24 frames) refuse repeatfirst outright; codes up to 6
    // refuse it in a progressive sequence.
    if ((profile == 4 || profile == 5 || profile == 7) && s->pulldown == 0) {
        if (s->frame_rate_code < 3 && s->repeatfirst != 0) FAIL(76, 0x20025, fps, s->repeatfirst);
        if (s->frame_rate_code < 7 && s->progressive_sequence != 0 && s->repeatfirst != 0)
            FAIL(77, 0x20026, fps, s->progressive_sequence, s->repeatfirst);
    }
    if (!highOr422 && s->dc_precision == 3) FAIL(78, 0x20027);
    // Codes 6 to 8 are 50 frames a second and more, which leaves levels 4 and 6. A lower level
    // number stands for larger limits throughout these rules.
    if (s->frame_rate_code >= 6 && level > 7) FAIL(79, 0x20028, fps);
    // Field pictures have a vertical limit one below that of frame pictures in each valid row.
    const int vLimit = s->fieldpic ? L.vfField : L.vf;
    for (int i = 0; i < entriesOf(s); ++i) {
        const mpeg_v_motion_data& e = s->motion_data[i];
        if (e.forw_hor_f_code > L.hf) FAIL(80, 0x20017, i, e.forw_hor_f_code, L.hf);
        if (e.forw_vert_f_code > vLimit) FAIL(81, 0x20018, i, e.forw_vert_f_code, vLimit);
        if (i >= 1) {
            if (e.back_hor_f_code > L.hf) FAIL(82, 0x2001B, i, e.back_hor_f_code, L.hf);
            if (e.back_vert_f_code > vLimit) FAIL(83, 0x2001C, i, e.back_vert_f_code, vLimit);
        }
    }
    const long long w = s->horizontal_size, h = s->vertical_size;
    if (w > L.width) FAIL(84, 0x20029, s->horizontal_size, L.width);
    // Codes 3 and 6 are 25 and 50 frames a second.
    const int hLimit = (s->frame_rate_code == 3 || s->frame_rate_code == 6) ? L.height25 : L.heightOther;
    if (h > hLimit) FAIL(85, 0x2002A, s->vertical_size, hLimit);
    // In floating point: the largest sizes the fields hold overflow an integer product, and
    // their rate any integer; the rate is compared truncated, as a count of samples.
    const double S = s->progressive_sequence ? double((w + 15) / 16) * double((h + 15) / 16) * 256.0
                                             : double((w + 15) / 16) * double((h + 31) / 32) * 512.0;
    // Interlaced heights round up to 32 lines, one macroblock row in each field. 720x576 at 25
    // frames gives 45 * 18 * 512 * 25 = 10368000, exactly the limit of profile 4 at level 8, so it
    // passes. Dropping the fraction keeps a rate less than one sample above the limit from
    // failing.
    const double rate = std::trunc(fps * S);
    // 4:4:4 shares the 4:2:0 column.
    if (rate > double(s->chroma_format == 2 ? L.rate422 : L.rate420))
        FAIL(86, 0x2002B, s->horizontal_size, s->vertical_size, fps);
    const double maxRate = 1000000.0 * L.mbps;
    if (s->constant_bitrate == 1) {
        if (s->bit_rate > maxRate) FAIL(87, 0x20009, rateArg(s->bit_rate), rateArg(maxRate));
    } else if (s->max_bit_rate > maxRate) {
        FAIL(87, 0x20009, rateArg(s->max_bit_rate), rateArg(maxRate));
    }
    if (s->vbv_buffer_size > L.vbv) FAIL(88, 0x2000D, s->vbv_buffer_size, L.vbv);
    return c.result;
}

// Rules that hold whatever the target format. Single fields are checked first, then the picture
// size, then the limits of the standard in use, and last the combinations of fields, which can
// then take the single values as checked unless the run continues after failures.
int generalRules(Check& c, const mpeg_v_settings* s)
{
    const int type = s->video_type;
    const bool mpeg1 = videoIsMpeg1Type(type);
    const int n = s->i_frame_distance, m = s->p_frame_distance;
    // Types 18 and 19 pass this test, as they have format rules of their own; 0 and 15 are just
    // arguments of the message.
    if (type < 0 || type == 5 || type == 6 || type == 7) FAIL(135, 0x2002C, type, 0, 15);
    if (n < 1 || n > 128) FAIL(136, 0x2002D, n, 128);
    if (m < 1 || m > 8) FAIL(137, 0x2002E, m, 8);
    if (m != 0 && (long long)n % m != 0) FAIL(138, 0x2002F, n, m);

    if (mpeg1 && (s->aspect_ratio_code < 1 || s->aspect_ratio_code > 14)) FAIL(37, 0x20007, s->aspect_ratio_code);
    if (!mpeg1 && (s->aspect_ratio_code < 1 || s->aspect_ratio_code > 4)) FAIL(38, 0x20007, s->aspect_ratio_code);
    if (s->frame_rate_code < 1 || s->frame_rate_code > 8) FAIL(39, 0x20008, s->frame_rate_code);
    // The three rates of a variable stream must satisfy 0 <= min <= avg <= max, and the ceiling is
    // then tested on max alone, which bounds the other two.
    if (s->constant_bitrate != 1) {
        if (s->min_bit_rate < 0) FAIL(42, 0x2000C, rateArg(s->min_bit_rate));
        if (s->avg_bit_rate < s->min_bit_rate) FAIL(43, 0x2000B, rateArg(s->avg_bit_rate), rateArg(s->min_bit_rate));
        if (s->max_bit_rate < s->avg_bit_rate) FAIL(44, 0x2000A, rateArg(s->max_bit_rate), rateArg(s->avg_bit_rate));
        if (!mpeg1 && s->max_bit_rate > 300000000) FAIL(46, 0x2000A, rateArg(s->max_bit_rate), 300000000);
        if (mpeg1 && s->max_bit_rate > 15000000) FAIL(45, 0x2000A, rateArg(s->max_bit_rate), 15000000);
    } else {
        // The range test is negated as a whole, so that a NaN rate, for which every comparison is
        // false, is refused too.
        if (!mpeg1 && !(s->bit_rate >= 192000 && s->bit_rate <= 300000000))
            FAIL(41, 0x20009, rateArg(s->bit_rate), 192000, 300000000);
        if (mpeg1 && !(s->bit_rate >= 192000 && s->bit_rate <= 15000000))
            FAIL(40, 0x20009, rateArg(s->bit_rate), 192000, 15000000);
    }
    if (!mpeg1 && (s->vbv_buffer_size < 0 || s->vbv_buffer_size > 262143)) FAIL(48, 0x2000D, s->vbv_buffer_size);
    if (mpeg1 && (s->vbv_buffer_size < 0 || s->vbv_buffer_size > 1023)) FAIL(47, 0x2000D, s->vbv_buffer_size);
    if (s->chroma_format < 1 || s->chroma_format > 3) FAIL(49, 0x2000E, s->chroma_format, 1, 3);
    if (s->video_format < 0 || s->video_format > 5) FAIL(50, 0x2000F, s->video_format);
    // Value 3 is reserved in the MPEG-2 tables of primaries, transfer and matrix, so each of the
    // three tests leaves it out of its range.
    if (s->color_primaries < 1 || s->color_primaries > 7 || s->color_primaries == 3)
        FAIL(51, 0x20010, s->color_primaries);
    if (s->transfer_characteristics < 1 || s->transfer_characteristics > 8 || s->transfer_characteristics == 3)
        FAIL(52, 0x20011, s->transfer_characteristics);
    if (s->matrix_coefficients < 1 || s->matrix_coefficients > 7 || s->matrix_coefficients == 3)
        FAIL(53, 0x20012, s->matrix_coefficients);
    if (s->display_horizontal_size < 0 || s->display_horizontal_size > 16383)
        FAIL(54, 0x20013, s->display_horizontal_size);
    if (s->display_vertical_size < 0 || s->display_vertical_size > 16383) FAIL(55, 0x20014, s->display_vertical_size);
    if (s->dc_precision < 0 || s->dc_precision > 3) FAIL(56, 0x20015, s->dc_precision);
    if (s->pulldown < 0 || s->pulldown > 7 || s->pulldown == 3) FAIL(57, 0x20016, s->pulldown, 0, 7);
    // The MPEG-1 f_code is a three-bit field, hence 7.
    const int fmax = mpeg1 ? 7 : 9;
    for (int i = 0; i < entriesOf(s); ++i) {
        const mpeg_v_motion_data& e = s->motion_data[i];
        // The standard selects the message, while the code returned stays the same, so callers can
        // test one code per field.
        if (e.forw_hor_f_code < 1 || e.forw_hor_f_code > fmax) FAIL(mpeg1 ? 58 : 60, 0x20017, i, e.forw_hor_f_code);
        if (e.forw_vert_f_code < 1 || e.forw_vert_f_code > fmax) FAIL(mpeg1 ? 59 : 61, 0x20018, i, e.forw_vert_f_code);
        // A range of 0 passes: the messages ask for >= 0.
        if (e.sxf < 0) FAIL(62, 0x20019, i, e.sxf);
        if (e.syf < 0) FAIL(63, 0x2001A, i, e.syf);
        // Backward values of entry 0 are not looked at and may hold anything.
        if (i >= 1) {
            if (e.back_hor_f_code < 1 || e.back_hor_f_code > fmax) FAIL(mpeg1 ? 64 : 66, 0x2001B, i, e.back_hor_f_code);
            if (e.back_vert_f_code < 1 || e.back_vert_f_code > fmax)
                FAIL(mpeg1 ? 65 : 67, 0x2001C, i, e.back_vert_f_code);
            if (e.sxb < 0) FAIL(68, 0x2001D, i, e.sxb);
            if (e.syb < 0) FAIL(69, 0x2001E, i, e.syb);
        }
    }

    const int w = s->horizontal_size, h = s->vertical_size;
    // The absolute size limits come first, then those that depend on the level: more than 1440
    // wide needs level 4, more than 720 level 4 or 6, and more than 352 a level up to 8. A width
    // of 1280 at level 8 thus fails with message 32.
    if (!mpeg1) {
        if (w < 16 || w > 1920) FAIL(29, 0x20002, w);
        if (h < 16 || h > 1088) FAIL(30, 0x20003, h);
        if (w > 1440 && s->level != 4) FAIL(31, 0x20004, w);
        if (w > 720 && s->level > 6) FAIL(32, 0x20004, w);
        if (h > 608 && s->level > 6) FAIL(33, 0x20005, h);
        if (w > 352 && s->level > 8) FAIL(34, 0x20004, w);
        if (h > 288 && s->level > 8) FAIL(35, 0x20005, h);
    } else {
        // 4095 is the largest value of the 12-bit size fields in the sequence header.
        if (w < 16 || w > 4095) FAIL(27, 0x20000, w);
        if (h < 16 || h > 4095) FAIL(28, 0x20001, h);
    }

    // The sub-rules work on this same Check, so merge adds no new code here; it serves to decide
    // whether to stop. With bit 2 clear an earlier failure would already have returned, so a
    // non-zero result comes from the sub-rules.
    if (mpeg1) {
        if (c.merge(constrainedRules(c, s))) return c.result;
    } else {
        if (c.merge(profileLevelRules(c, s))) return c.result;
    }

    // Interlace, other chroma formats, finer DC precision and the alternative tables belong to
    // MPEG-2, so each must be at its neutral value here. The three table entries are tested one by
    // one to name the index in the message.
    if (mpeg1) {
        if (s->progressive_sequence == 0) FAIL(146, 0x20031, 0);
        if (s->chroma_format != 1) FAIL(147, 0x20032);
        if (s->dc_precision != 0) FAIL(148, 0x20033);
        if (s->pulldown != 0) FAIL(149, 0x20034);
        for (int t = 0; t < 3; ++t) {
            if (s->qscale_tab[t] != 0) FAIL(150, 0x20035, t, int(s->qscale_tab[t]));
            if (s->intravlc_tab[t] != 0) FAIL(151, 0x20036, t, int(s->intravlc_tab[t]));
            if (s->altscan_tab[t] != 0) FAIL(152, 0x20037, t, int(s->altscan_tab[t]));
        }
    } else if (s->constrained_parameters_flag != 0) {
        FAIL(153, 0x20038, s->constrained_parameters_flag);
    }

    // From here on the rules concern pairs of fields that are each in range but contradict each
    // other. Progressive frames exclude field pictures, and frames that are not progressive
    // exclude repeatfirst and pulldown.
    if (s->progressive_sequence != 0 && s->progressive_frame == 0) FAIL(154, 0x20039, s->progressive_sequence, 0);
    if (s->progressive_frame != 0 && s->fieldpic != 0) FAIL(155, 0x2003A, s->progressive_frame, s->fieldpic);
    if (s->progressive_frame == 0 && (s->repeatfirst != 0 || s->pulldown != 0)) FAIL(156, 0x2003B, 0, s->repeatfirst);
    // Progressive frames need frame prediction and frame DCT, so a zero in any of the three
    // entries is refused.
    if (s->progressive_frame != 0)
        for (int t = 0; t < 3; ++t)
            if (s->frame_pred_dct_tab[t] == 0) FAIL(157, 0x2003C, s->progressive_frame, t, 0);
    // In a progressive sequence topfirst is accepted just together with repeatfirst: topfirst 1
    // with repeatfirst 0 fails, while both at 1 pass if pulldown is neither 1 nor 2.
    if (s->progressive_sequence != 0 &&
        (s->pulldown == 1 || s->pulldown == 2 || (s->repeatfirst == 0 && s->topfirst != 0)))
        FAIL(158, 0x2003D, s->progressive_sequence, s->repeatfirst, s->topfirst);
    // The two settings must oppose each other: a constant rate refuses fixed_vbv_delay 1, and a
    // variable rate refuses 0.
    if ((s->constant_bitrate == 1 && s->fixed_vbv_delay == 1) || (s->constant_bitrate != 1 && s->fixed_vbv_delay == 0))
        FAIL(159, 0x2003E, s->constant_bitrate, s->fixed_vbv_delay);
    for (int i = 0; i < entriesOf(s); ++i) {
        const mpeg_v_motion_data& e = s->motion_data[i];
        // The search range must be expressible with the f_code of its direction: with f_code 2 the
        // limit is 15, so 15 passes and 16 is refused.
        if (e.sxf > fcodeLimit(e.forw_hor_f_code)) FAIL(160, 0x2003F, i, e.sxf, e.forw_hor_f_code);
        if (e.syf > fcodeLimit(e.forw_vert_f_code)) FAIL(162, 0x20040, i, e.syf, e.forw_vert_f_code);
        if (i >= 1) {
            if (e.sxb > fcodeLimit(e.back_hor_f_code)) FAIL(163, 0x20041, i, e.sxb, e.back_hor_f_code);
            if (e.syb > fcodeLimit(e.back_vert_f_code)) FAIL(164, 0x20042, i, e.syb, e.back_vert_f_code);
        }
    }
    // Field pictures need field motion vectors, which the coder does not write:
    // refuse them rather than produce a stream no decoder accepts.
    if (s->fieldpic != 0 && s->fieldpic != 1) FAIL(290, 0x20043, s->fieldpic);
    // Every rate mode starts from a quantiser of 2 x vbr_quantiser, and constant quality codes around
    // it: it must be a quantiser scale.
    if (s->vbr_quantiser < 0 || s->vbr_quantiser > 31) FAIL(291, 0x20044, s->vbr_quantiser);
    return c.result;
}

// The family of frame rates that a format rule picks its heights and distances by.
enum SystemClass { kNeither, k25, k30 };

// Types 0 to 4 and 13 to 15 accept few rates: code 3, code 4, and code 1 when pulldown is set or
// the type is 1. Code 2 (24 frames) for type 4 therefore gives kNeither. For the other types 25
// and 50 frames form one class and all remaining codes the other.
SystemClass systemClass(const mpeg_v_settings* s)
{
    const int t = s->video_type, f = s->frame_rate_code;
    if ((t >= 0 && t <= 4) || (t >= 13 && t <= 15)) {
        if (f == 3) return k25;
        if (f == 4) return k30;
        if (f == 1 && (s->pulldown != 0 || t == 1)) return k30;
        return kNeither;
    }
    return (f == 3 || f == 6) ? k25 : k30;
}

// A value other than 1 counts as variable, matching the tests in the general rules.
bool isCbr(const mpeg_v_settings* s) { return s->constant_bitrate == 1; }

// A picture of 352 by 288 or 240 at a constant rate inside a narrow window.
int videoCdRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    if (cls == kNeither) FAIL(89, 0x100, fps);
    // The test is cls != k30, here and in the rules of the other formats, so if the check
    // continues after a kNeither failure the 25-frame limits are applied.
    if (cls != k30 && s->vertical_size != 288) FAIL(90, 0x102, s->vertical_size);
    if (cls == k30 && s->vertical_size != 240) FAIL(91, 0x102, s->vertical_size);
    if (s->horizontal_size != 352) FAIL(92, 0x101, s->horizontal_size);
    if (!isCbr(s)) FAIL(93, 0x103);
    // Under bit 2 a variable stream gets this far despite message 93, and its maximum is then
    // measured instead.
    const double rate = isCbr(s) ? s->bit_rate : s->max_bit_rate;
    if (rate < 1140000 || rate > 1151929) FAIL(94, 0x104, rateArg(rate), 1140000, 1151929);
    return c.result;
}

int superVcdRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    if (cls == kNeither) FAIL(95, 0x800, fps);
    if (cls != k30) {
        // 15 pictures at 25 frames and 18 at 29.97 both last about 0.6 seconds, which is why the
        // limit differs by class.
        if (s->i_frame_distance > 15) FAIL(96, 0x801, s->i_frame_distance);
        if (s->vertical_size != 576) FAIL(97, 0x802, s->vertical_size);
    } else {
        if (s->i_frame_distance > 18) FAIL(98, 0x801, s->i_frame_distance);
        if (s->vertical_size != 480) FAIL(99, 0x802, s->vertical_size);
    }
    if (s->horizontal_size != 480) FAIL(100, 0x803, s->horizontal_size);
    if (s->p_frame_distance > 3) FAIL(101, 0x804, s->p_frame_distance);
    if (s->profile != 4) FAIL(102, 0x805);
    if (s->level != 8) FAIL(103, 0x806);
    if (s->embed_svcd_user_blocks != 1) FAIL(104, 0x807, s->embed_svcd_user_blocks);
    if (s->progressive_sequence != 0) FAIL(105, 0x808, s->progressive_sequence);
    if (s->aspect_ratio_code != 2 && s->aspect_ratio_code != 3) FAIL(106, 0x809);
    if (isCbr(s) && s->bit_rate > 2646848) FAIL(107, 0x80A, rateArg(s->bit_rate), 2646848);
    if (!isCbr(s) && s->max_bit_rate > 2646848) FAIL(108, 0x80B, rateArg(s->max_bit_rate), 2646848);
    if (s->vbv_buffer_size > 112) FAIL(109, 0x80C, s->vbv_buffer_size);
    return c.result;
}

// Serves types 4 and 14, which share most limits and part ways on the narrower widths and on the
// pan offsets.
int dvdRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    const int type = s->video_type, w = s->horizontal_size, h = s->vertical_size;
    // The colour and display fields matter just when the sequence display extension is written;
    // otherwise their values are not tested here.
    const bool ext = s->write_seq_display_ext != 0;
    if (cls == kNeither) FAIL(110, 0x4000, fps);
    if (cls != k30) {
        if (s->i_frame_distance > 15) FAIL(111, 0x4001, s->i_frame_distance);
        if (h != 288 && h != 576) FAIL(112, 0x4003, h);
        if (ext && s->transfer_characteristics != 5) FAIL(113, 0x4004);
        if (ext && s->color_primaries != 5) FAIL(114, 0x4005);
    } else {
        if (s->i_frame_distance > 18) FAIL(115, 0x4001, s->i_frame_distance);
        if (h != 240 && h != 480) FAIL(116, 0x4003, h);
        if (ext && s->transfer_characteristics != 4 && s->transfer_characteristics != 6) FAIL(117, 0x4004);
        if (ext && s->color_primaries != 4 && s->color_primaries != 6) FAIL(118, 0x4005);
    }
    if (s->profile != 4 && s->profile != 5) FAIL(120, 0x4007);
    if (s->level != 8) FAIL(121, 0x4008);
    if (s->seq_header_every_gop == 0) FAIL(166, 0x4011);
    // 240 lines are accepted in a progressive sequence alone.
    if (h == 240 && s->progressive_sequence == 0) FAIL(122, 0x4009, 0, 240);
    if (s->aspect_ratio_code != 2 && s->aspect_ratio_code != 3) FAIL(123, 0x400A);
    // Aspect code 3 is 16:9. At a width of 352 it needs full height, so 352x288 is refused and
    // 352x576 passes.
    if (s->aspect_ratio_code == 3 && w == 352 && h < 480) FAIL(124, 0x400A, 352);
    if (isCbr(s) && s->bit_rate > 9800000) FAIL(125, 0x400B, rateArg(s->bit_rate), 9800000);
    if (!isCbr(s) && s->max_bit_rate > 9800000) FAIL(126, 0x400C, rateArg(s->max_bit_rate), 9800000);
    const int dw = s->display_horizontal_size;
    // Set by the branches whose width demands full height, so that the height is tested once,
    // after the chain of widths.
    bool heightRule = false;
    if (w == 352) {
        if (ext && type == 4 && dw != 352 && dw != 360) FAIL(129, 0x400D, 352, dw);
        if (ext && type == 14 && dw != 270 && dw != 360) FAIL(255, 0x4015, 352, dw, 270, 360);
    } else if (w == 480 || w == 544) {
        // Widths 480 and 544 belong to type 14. Type 4 refuses them with the same message as an
        // unknown width, and without the height test.
        if (type == 4) {
            FAIL(130, 0x4002, w);
        } else {
            if (ext && dw != 480 && dw != 540) FAIL(255, 0x4015, w, dw, 480, 540);
            heightRule = true;
        }
    } else if (w == 704 || w == 720) {
        if (ext && dw != 720 && dw != 540) FAIL(127, 0x400D, w, dw);
        heightRule = true;
    } else {
        FAIL(130, 0x4002, w);
    }
    if (heightRule && h != 480 && h != 576) FAIL(128, 0x4002, w, h);
    if (s->write_pic_display_ext != 0) {
        const int off = s->frame_centre_horizontal_offset;
        if (w == 720 && (off < -1440 || off > 1440)) FAIL(131, 0x400E, w, off);
        if (w == 704 && (off < -1312 || off > 1312)) FAIL(132, 0x400E, w, off);
        if (type == 14) {
            // The offset limit depends on the width, and 0 stands for no further rule: at 704 and
            // 720 the two tests above have already applied.
            const int lim = w == 544 ? 1080 : w == 480 ? 960 : w == 352 ? 656 : 0;
            if (lim && (off < -lim || off > lim)) FAIL(256, 0x4016, w, off, -lim, lim);
        }
        if (s->frame_centre_vertical_offset != 0) FAIL(133, 0x400F, s->frame_centre_vertical_offset);
    }
    if (ext) {
        // The display height must repeat the coded height; the width has its own pairs above.
        if (h != s->display_vertical_size) FAIL(119, 0x4006, h, s->display_vertical_size);
        if (s->matrix_coefficients != 5 && s->matrix_coefficients != 6) FAIL(134, 0x4010);
    }
    return c.result;
}

// Serves types 13 and 15. The size is fixed by the class, and the limits of constrained parameters
// are applied whether or not the stream declares them.
int mpeg1DvdRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    const int type = s->video_type;
    if (cls == kNeither) FAIL(110, 0x4000, fps);
    if (s->horizontal_size != 352) FAIL(248, 0x4012, s->horizontal_size);
    const int a = s->aspect_ratio_code;
    if (cls != k30) {
        if (s->i_frame_distance > 15) FAIL(111, 0x4001, s->i_frame_distance);
        if (s->vertical_size != 288) FAIL(249, 0x4014, s->vertical_size);
        // These are MPEG-1 aspect codes, which mean something other than the same numbers in
        // MPEG-2. Type 15 accepts one code more than type 13 in each class.
        if (type == 13 && a != 8) FAIL(250, 0x4013);
        if (type == 15 && a != 3 && a != 8) FAIL(251, 0x4013);
    } else {
        if (s->i_frame_distance > 18) FAIL(115, 0x4001, s->i_frame_distance);
        if (s->vertical_size != 240) FAIL(252, 0x4014, s->vertical_size);
        if (type == 13 && a != 12) FAIL(253, 0x4013);
        if (type == 15 && a != 6 && a != 12) FAIL(254, 0x4013);
    }
    if (s->seq_header_every_gop == 0) FAIL(166, 0x4011);
    // The flag has to follow the rate mode: set for a constant rate, clear for a variable one.
    if (isCbr(s) && s->constrained_parameters_flag == 0) FAIL(257, 0x4017, 0, 1);
    if (!isCbr(s) && s->constrained_parameters_flag != 0) FAIL(257, 0x4017, s->constrained_parameters_flag, 0);
    // constrainedRules does nothing while the flag is 0, as it must be for a variable rate, so the
    // limits are tested on a copy with the flag forced to 1. The caller's settings stay as they
    // are.
    mpeg_v_settings copy;
    std::memcpy(&copy, s, sizeof copy);
    copy.constrained_parameters_flag = 1;
    // A Check of its own, with the same printer and options, lets merge keep an earlier code of c.
    // What merge returns is of no use here, as no rule follows.
    Check sub{c.print, c.options};
    c.merge(constrainedRules(sub, &copy));
    return c.result;
}

int dvbRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    const int w = s->horizontal_size, h = s->vertical_size;
    // Levels 8 and 10. The height, rate and picture size rules apply to these alone; levels 4 and
    // 6 get a rule on the aspect code instead.
    const bool sd = s->level > 7;
    if (s->profile != 4 && s->profile != 5) FAIL(167, 0x12000, s->profile);
    if (sd) {
        if (cls != k30) {
            if (h != 288 && h != 576) FAIL(168, 0x12001, h);
            if (s->frame_rate_code != 3) FAIL(169, 0x12002, fps);
        } else {
            if (h != 240 && h != 480) FAIL(170, 0x12001, h);
            if (s->frame_rate_code >= 6) FAIL(171, 0x12002, fps);
        }
    }
    if (s->chroma_format != 1) FAIL(172, 0x12003);
    if (s->seq_header_every_gop == 0) FAIL(173, 0x12004);
    if (s->level == 4 || s->level == 6) {
        if (s->aspect_ratio_code != 3 && s->aspect_ratio_code != 4) FAIL(174, 0x12005);
    } else if (sd) {
        if (w == 352) {
            // Height at 352 goes by class, while the wider sizes below accept 480 and 576 alike,
            // the class having been tested above.
            if (cls != k30 && h != 576 && h != 288) FAIL(177, 0x12006, 352, h);
            if (cls == k30 && h != 480 && h != 240) FAIL(178, 0x12006, 352, h);
        } else if (w == 640) {
            if (h != 480) FAIL(176, 0x12006, 640, h);
        } else if (w == 480 || w == 544 || w == 720) {
            if (h != 480 && h != 576) FAIL(175, 0x12006, w, h);
        } else {
            FAIL(179, 0x12006, w);
        }
    }
    return c.result;
}

int microMvRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    if (s->profile != 4) FAIL(180, 0x13000);
    if (s->level != 8) FAIL(181, 0x13001);
    if (cls != k30) {
        // Shorter limits than in the disc formats: 12 pictures at 25 frames are 0.48 seconds, and
        // 15 at 29.97 about 0.5.
        if (s->i_frame_distance > 12) FAIL(182, 0x13002, s->i_frame_distance);
        if (s->vertical_size != 576) FAIL(183, 0x13003, s->vertical_size);
        if (s->frame_rate_code != 3) FAIL(184, 0x13004, fps);
    } else {
        if (s->i_frame_distance > 15) FAIL(185, 0x13002, s->i_frame_distance);
        if (s->vertical_size != 480) FAIL(186, 0x13003, s->vertical_size);
        if (s->frame_rate_code != 4) FAIL(187, 0x13004, fps);
    }
    if (s->p_frame_distance > 3) FAIL(188, 0x13005, s->p_frame_distance);
    if (s->seq_header_every_gop == 0) FAIL(189, 0x13006);
    if (s->aspect_ratio_code != 2 && s->aspect_ratio_code != 3) FAIL(190, 0x13007);
    if (s->horizontal_size != 720) FAIL(191, 0x13008, s->horizontal_size);
    return c.result;
}

// Tests height and rate by level and class first, then narrows them by width. A setting can
// therefore pass the first part and still fail the second, as 1280x1080 does with message 207.
int dvhsRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    const int w = s->horizontal_size, h = s->vertical_size, f = s->frame_rate_code;
    const bool p30 = cls == k30;
    if (s->profile != 4) FAIL(192, 0x14000);
    if (s->level > 8) FAIL(193, 0x14001);
    // Any level but 8 takes this branch, so a level of 10, refused just above, is measured by the
    // rules of the high levels when the check continues.
    const bool hd = s->level != 8;
    if (hd) {
        if (!p30 && h != 576 && h != 720 && h != 1080) FAIL(198, 0x14002, h);
        if (p30 && h != 480 && h != 720 && h != 1080) FAIL(199, 0x14002, h);
    } else if (!p30) {
        if (h != 288 && h != 576) FAIL(194, 0x14002, h);
        if (f != 3) FAIL(195, 0x14003, fps);
    } else {
        if (h != 240 && h != 480) FAIL(196, 0x14002, h);
        if (f >= 6) FAIL(197, 0x14003, fps);
    }
    if (s->chroma_format != 1) FAIL(200, 0x14004);
    if (s->seq_header_every_gop == 0) FAIL(201, 0x14005);
    const int a = s->aspect_ratio_code, ps = s->progressive_sequence;
    if (hd) {
        // At the high levels a width of 720 means progressive pictures at 50 or 59.94 frames; the
        // lower rates at this width belong to level 8.
        if (w == 720) {
            if (h != 576 && h != 480) FAIL(202, 0x14006, 720, h);
            if (a != 2 && a != 3) FAIL(203, 0x14007);
            if (!p30 && f != 6) FAIL(204, 0x14003, fps);
            if (p30 && f != 7) FAIL(205, 0x14003, fps);
            if (ps == 0) FAIL(206, 0x14008, 0);
        } else if (w == 1280) {
            if (h != 720) FAIL(207, 0x14006, 1280, h);
            if (a != 3) FAIL(208, 0x14007);
            if (ps == 0) FAIL(209, 0x14008, 0);
        } else if (w == 1440) {
            if (!p30) {
                if (h != 1080) FAIL(210, 0x14006, 1440, h);
                if (f != 3) FAIL(211, 0x14003, fps);
            } else {
                if (h != 1080) FAIL(212, 0x14006, 1440, h);
                if (f != 4 && f != 5) FAIL(213, 0x14003, fps);
            }
            if (a != 3) FAIL(214, 0x14007);
            if (ps != 0) FAIL(215, 0x14008, ps);
        } else if (w == 1920) {
            if (h != 1080) FAIL(216, 0x14006, 1920, h);
            if (!p30 && f != 3) FAIL(217, 0x14003, fps);
            if (p30 && f >= 6) FAIL(218, 0x14003, fps);
            if (a != 3) FAIL(219, 0x14007);
            // Codes 1 and 2 are the film rates of 23.976 and 24 frames and need a progressive
            // sequence; level 8 has the same rule below.
            if (f <= 2 && ps == 0) FAIL(220, 0x14008, 0);
        } else {
            FAIL(221, 0x14006, w);
        }
    } else {
        if (f < 3 && ps == 0) FAIL(222, 0x14008, 0);
        if (w == 480 || w == 544 || w == 720) {
            if (h != 480 && h != 576) FAIL(223, 0x14006, w, h);
        } else if (w == 640 || w == 704) {
            if (h != 480) FAIL(224, 0x14006, w, h);
        } else if (w == 352) {
            if (!p30 && h != 288 && h != 576) FAIL(225, 0x14006, 352, h);
            if (p30 && h != 240 && h != 480) FAIL(226, 0x14006, 352, h);
            // The half heights, 240 and 288, must be progressive.
            if (h < 480 && ps == 0) FAIL(227, 0x14008, 0);
        } else {
            FAIL(228, 0x14006, w);
        }
    }
    return c.result;
}

// Serves types 11 and 12, which differ in the rate limit alone.
int atscRules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    const int w = s->horizontal_size, h = s->vertical_size, f = s->frame_rate_code;
    const int a = s->aspect_ratio_code, ps = s->progressive_sequence;
    const bool p30 = cls == k30;
    if (s->profile != 4) FAIL(229, 0x15000, s->profile);
    if (!p30 && h != 288 && h != 576 && h != 720 && h != 1080) FAIL(230, 0x15001, h);
    if (p30 && h != 480 && h != 720 && h != 1080) FAIL(231, 0x15001, h);
    // 50 frames a second and more need at least 640 columns and at most 720 lines: 1280x720
    // passes, 1920x1080 does not.
    if (!(h <= 720 && w >= 640) && f > 5) FAIL(232, 0x15002, fps);
    // The lower rate limit holds for type 11 in the 30-frame class; type 11 at 25 or 50 frames
    // gets the higher one, like type 12. The message number changes with it, the code does not.
    const bool narrow = s->video_type == 11 && p30;
    const int limit = narrow ? 19400000 : 38800000;
    const double rate = isCbr(s) ? s->bit_rate : s->max_bit_rate;
    if (rate > limit) FAIL(narrow ? 234 : 233, 0x15003, rateArg(rate), limit);
    if (s->chroma_format != 1) FAIL(235, 0x15004);
    if (s->vbv_buffer_size > 488) FAIL(236, 0x15005, s->vbv_buffer_size);
    if (s->seq_header_every_gop == 0) FAIL(237, 0x15006);
    if (w == 352) {
        if (h != 576 && h != 288) FAIL(238, 0x15007, 352, h);
        if (a != 2 && a != 3) FAIL(239, 0x15008);
        if (h == 288 && ps == 0) FAIL(240, 0x15009, 0);
    } else if (w == 480 || w == 544 || w == 720) {
        if (h != 576) FAIL(241, 0x15007, w, h);
        if (a != 2 && a != 3) FAIL(239, 0x15008);
    } else if (w == 640 || w == 704) {
        if (h != 480) FAIL(241, 0x15007, w, h);
        if (w == 640 && a != 1 && a != 2) FAIL(242, 0x15008);
        if (w == 704 && a != 2 && a != 3) FAIL(239, 0x15008);
        // At these widths any rate other than 29.97 and 30 needs a progressive sequence.
        if (f != 4 && f != 5 && ps == 0) FAIL(240, 0x15009, 0);
    } else if (w == 1280) {
        if (h != 720) FAIL(243, 0x15007, 1280, h);
        if (a != 1 && a != 3) FAIL(244, 0x15008);
        if (ps == 0) FAIL(240, 0x15009, 0);
    } else if (w == 1920) {
        if (h != 1080) FAIL(245, 0x15007, 1920, h);
        if (f > 5) FAIL(246, 0x15002, fps);
        if (a != 1 && a != 3) FAIL(244, 0x15008);
        if (f <= 2 && ps == 0) FAIL(240, 0x15009, 0);
    } else {
        FAIL(247, 0x15007, w);
    }
    return c.result;
}

int hdv1Rules(Check& c, const mpeg_v_settings* s, SystemClass cls, double fps)
{
    const int w = s->horizontal_size, h = s->vertical_size, f = s->frame_rate_code;
    const bool p30 = cls == k30;
    if (s->profile != 4) FAIL(258, 0x16000);
    if (s->level > 8) FAIL(259, 0x16001);
    if (!p30 && s->i_frame_distance > 15) FAIL(260, 0x16002, s->i_frame_distance);
    if (p30 && s->i_frame_distance > 18) FAIL(261, 0x16002, s->i_frame_distance);
    const bool hd = s->level != 8;
    if (hd) {
        if (!p30 && h != 720 && h != 576) FAIL(266, 0x16003, h);
        if (p30 && h != 720 && h != 480) FAIL(267, 0x16003, h);
    } else if (!p30) {
        if (h != 576) FAIL(262, 0x16003, h);
        if (f != 3) FAIL(263, 0x16004, fps);
    } else {
        if (h != 480) FAIL(264, 0x16003, h);
        if (f != 1 && f != 4) FAIL(265, 0x16004, fps);
    }
    if (s->seq_header_every_gop == 0) FAIL(268, 0x16005);
    // Level 8 has a single width, and leaving here keeps the rate, aspect and progressive rules of
    // the higher levels from being applied to it.
    if (!hd) {
        if (w == 720 && h != 576 && h != 480) FAIL(269, 0x16003, 720, h);
        if (w != 720) FAIL(275, 0x16007, w);
        return c.result;
    }
    if (w == 720) {
        if (h != 576 && h != 480) FAIL(269, 0x16003, 720, h);
        if (s->aspect_ratio_code != 2 && s->aspect_ratio_code != 3) FAIL(270, 0x16006);
        // In the 25-frame class the rate must be 50 frames, or 25 with pulldown 7.
        if (!p30 && !(f == 6 || s->pulldown == 7)) FAIL(271, 0x16004, fps);
        if (p30 && f != 7) FAIL(272, 0x16004, fps);
    } else if (w == 1280) {
        if (h != 720) FAIL(273, 0x16003, 1280, h);
        if (s->aspect_ratio_code != 3) FAIL(274, 0x16006);
    } else {
        FAIL(275, 0x16007, w);
    }
    // Applies to both widths of the higher levels, and so stands after the chain.
    if (s->progressive_sequence == 0) FAIL(276, 0x16008, 0);
    return c.result;
}

// Describes practically one format per class: one size, one rate, one set of colour values. No
// frame rate in frames a second is passed in, so the messages print the frame rate code.
int hdv2Rules(Check& c, const mpeg_v_settings* s, SystemClass cls)
{
    const int f = s->frame_rate_code;
    if (s->profile != 4) FAIL(258, 0x16000);
    if (s->level != 6) FAIL(277, 0x16001);
    if (cls != k30) {
        if (f != 3) FAIL(278, 0x16004, f);
        if (s->i_frame_distance > 15) FAIL(260, 0x16002, s->i_frame_distance);
    } else {
        if (f != 4) FAIL(279, 0x16004, f);
        if (s->i_frame_distance > 18) FAIL(261, 0x16002, s->i_frame_distance);
    }
    if (s->horizontal_size != 1440) FAIL(280, 0x16007, s->horizontal_size);
    if (s->vertical_size != 1080) FAIL(281, 0x16003, s->vertical_size);
    if (s->seq_header_every_gop == 0) FAIL(268, 0x16005);
    if (s->aspect_ratio_code != 3) FAIL(282, 0x16006);
    if (!isCbr(s)) FAIL(283, 0x16009);
    // Compared after truncation to an integer, so a fraction of a bit does not matter: 25000000.4
    // passes.
    if (rateArg(s->bit_rate) != 25000000) FAIL(284, 0x1600A, rateArg(s->bit_rate), 25000000);
    if (s->progressive_sequence != 0) FAIL(285, 0x16008, s->progressive_sequence);
    if (s->color_primaries != 1) FAIL(286, 0x1600B, s->color_primaries);
    if (s->transfer_characteristics != 1) FAIL(287, 0x1600C, s->transfer_characteristics);
    if (s->matrix_coefficients != 1) FAIL(288, 0x1600D, s->matrix_coefficients);
    if (s->write_seq_end_code != 0) FAIL(289, 0x1600E, s->write_seq_end_code);
    return c.result;
}

// Picks the rules by type and works out class and frame rate once for all of them. Types without a
// case, such as 0 and 2, have no format rules and keep the result as it stands.
int formatRules(Check& c, const mpeg_v_settings* s)
{
    const SystemClass cls = systemClass(s);
    const double fps = fpsOfCode(s->frame_rate_code);
    switch (s->video_type) {
        case 1:
            return videoCdRules(c, s, cls, fps);
        case 3:
            return superVcdRules(c, s, cls, fps);
        case 4:
        case 14:
            return dvdRules(c, s, cls, fps);
        case 13:
        case 15:
            return mpeg1DvdRules(c, s, cls, fps);
        case 8:
            return dvbRules(c, s, cls, fps);
        case 9:
            return microMvRules(c, s, cls, fps);
        case 10:
            return dvhsRules(c, s, cls, fps);
        case 11:
        case 12:
            return atscRules(c, s, cls, fps);
        case 18:
            return hdv1Rules(c, s, cls, fps);
        case 19:
            return hdv2Rules(c, s, cls);
        default:
            return c.result;
    }
}

} // namespace

extern "C" {

// Tests the constrained limits alone. With the flag at 0 it reports success without looking at the
// other fields.
int videoCheckMpeg1Constrained(mpegPrintfFn printer, const mpeg_v_settings* s, unsigned options)
{
    Check c{printer ? printer : videoNullPrinter, options};
    return constrainedRules(c, s);
}

// Runs the general rules, then those of the format. Bit 1 of options leaves the format rules out,
// bit 2 reports all failures instead of stopping at the first. The settings must not be null here;
// mpegOutVideoChkSettings tests that before it calls.
int videoCheckSettings(mpegPrintfFn printer, const mpeg_v_settings* s, unsigned options)
{
    Check c{printer ? printer : videoNullPrinter, options};
    generalRules(c, s);
    if (c.result && !(options & 2)) return c.result;
    if (options & 1) return c.result;
    // The format rules get a Check with an empty result, so their code stays apart until merge,
    // which prefers a code the general rules recorded.
    Check f{c.print, options};
    formatRules(f, s);
    c.merge(f.result);
    return c.result;
}

int mpegOutVideoChkSettings(get_rc rc, const mpeg_v_settings* s, unsigned int options, void*)
{
    // Without an rc the messages are dropped and the caller has the returned code alone to go by.
    mpegPrintfFn printer = rc ? mpegKitErrPrintf(rc) : videoNullPrinter;
    if (!s) {
        printer("V165:Invalid mpeg_v_settings parameter");
        // Cannot be mistaken for a broken rule, whose codes start at 0x100.
        return 2;
    }
    return videoCheckSettings(printer, s, options);
}

// Options of 0 mean that both sets of rules run and the first failure ends the check.
int mpegOutVideoCheckFirst(get_rc rc, const mpeg_v_settings* s) { return mpegOutVideoChkSettings(rc, s, 0, nullptr); }

int mpegOutVideoCheckSettings(const mpeg_v_settings* s) { return mpegOutVideoChkSettings(nullptr, s, 0, nullptr); }

// The check keeps no state between calls, so there is no further failure to fetch; callers that
// want them all set bit 2.
int mpegOutVideoCheckNext(void) { return 0; }

// Message texts go to the printer and are not stored, so nothing can be returned from an earlier
// check.
const char* mpegOutVideoGetLastErrString(void) { return ""; }

} // extern "C"
