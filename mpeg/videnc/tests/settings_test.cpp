// Presets, performance levels and the settings copy.
#include "fuzz_settings.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct PresetCase {
    int type;
    int pal;
    const char* name;
    int check; // result of the full check of the unchanged preset
};

// Sized presets pass; unsized ones fail the size rules; 5, 6, 7 and negative
// types are refused as types.
const PresetCase kPresets[] = {
    {0, 1, "MPEG-1 PAL video", 0x20000},          {0, 0, "MPEG-1 NTSC video", 0x20000},
    {1, 1, "MPEG-1 VideoCD PAL video", 0},        {1, 0, "MPEG-1 VideoCD NTSC video", 0},
    {2, 1, "MPEG-2 PAL video", 0x20002},          {2, 0, "MPEG-2 NTSC video", 0x20002},
    {3, 1, "MPEG-2 SuperVCD PAL video", 0},       {3, 0, "MPEG-2 SuperVCD NTSC video", 0},
    {4, 1, "MPEG-2 DVD-Video PAL video", 0},      {4, 0, "MPEG-2 DVD-Video NTSC video", 0},
    {5, 1, "MPEG-2 PAL video", 0x2002C},          {6, 0, "MPEG-2 NTSC video", 0x2002C},
    {7, 1, "MPEG-2 PAL video", 0x2002C},          {8, 1, "MPEG-2 DVB PAL video", 0},
    {8, 0, "MPEG-2 DVB NTSC video", 0},           {9, 1, "MPEG-2 MicroMV PAL video", 0},
    {9, 0, "MPEG-2 MicroMV NTSC video", 0},       {10, 1, "MPEG-2 DVHS PAL video", 0},
    {10, 0, "MPEG-2 DVHS NTSC video", 0},         {11, 1, "MPEG-2 ATSC PAL video", 0},
    {11, 0, "MPEG-2 ATSC NTSC video", 0},         {12, 1, "MPEG-2 ATSC HDR PAL video", 0},
    {12, 0, "MPEG-2 ATSC HDR NTSC video", 0},     {13, 1, "MPEG-1 DVD PAL video", 0x20000},
    {13, 0, "MPEG-1 DVD NTSC video", 0x20000},    {14, 1, "MPEG-2 DVD-VR PAL video", 0},
    {14, 0, "MPEG-2 DVD-VR NTSC video", 0},       {15, 1, "MPEG-1 DVD-VR PAL video", 0x20000},
    {15, 0, "MPEG-1 DVD-VR NTSC video", 0x20000}, {16, 1, "MPEG-2 PAL video", 0x20002},
    {17, 0, "MPEG-2 NTSC video", 0x20002},        {18, 1, "MPEG-2 HDV HD1 PAL video", 0},
    {18, 0, "MPEG-2 HDV HD1 NTSC video", 0},      {19, 1, "MPEG-2 HDV HD2 PAL video", 0},
    {19, 0, "MPEG-2 HDV HD2 NTSC video", 0},      {20, 1, "MPEG-2 PAL video", 0x20002},
    {23, 0, "MPEG-2 NTSC video", 0x20002},        {-1, 1, "MPEG-2 PAL video", 0x2002C},
    {99, 0, "MPEG-2 NTSC video", 0x20002},
};

TEST(VidencPresets, NameAndCheckResult)
{
    for (const PresetCase& pc : kPresets) {
        mpeg_v_settings s;
        // Fills the record with a non-zero pattern first, so a reserved byte that the defaults
        // call leaves unwritten shows up as 0xAB instead of passing by luck.
        std::memset(&s, 0xAB, sizeof s);
        EXPECT_STREQ(mpegOutVideoDefaults(&s, pc.type, pc.pal), pc.name) << pc.type;
        EXPECT_EQ(mpegOutVideoCheckSettings(&s), pc.check) << "type " << pc.type << " pal " << pc.pal;
        // Reserved bytes are zero.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.reserved80[i] | s.reserved120[i] | s.reserved853[i], 0);
        // ASSERT stops at the first bad byte, where EXPECT could print up to 128 failures for each
        // preset.
        for (int i = 0; i < 128; ++i) ASSERT_EQ(s.reserved684[i], 0);
    }
}

TEST(VidencPresets, Values)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 2, 1);
    // Fields are copied to locals before they are compared throughout these tests: the record is
    // packed, and the macros take their arguments by reference, which a packed field may not be
    // bound to.
    int vbv = s.vbv_buffer_size;
    EXPECT_EQ(vbv, 0);
    double minRate = s.min_bit_rate;
    EXPECT_DOUBLE_EQ(minRate, 2499000.0);
    int fixedDelay = s.fixed_vbv_delay, n = s.i_frame_distance, dc = s.dc_precision;
    EXPECT_EQ(fixedDelay, 1);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(dc, 1);
    // Type 5 is refused as a type by the check, yet it still gets a filled record, here with a
    // buffer size of 112 where type 2 leaves 0.
    mpegOutVideoDefaults(&s, 5, 1);
    vbv = s.vbv_buffer_size;
    EXPECT_EQ(vbv, 112);

    // A negative type gets the generic rates with the MPEG-1 syntax values.
    mpegOutVideoDefaults(&s, -3, 0);
    int ps = s.progressive_sequence, pf = s.progressive_frame;
    dc = s.dc_precision;
    EXPECT_EQ(ps, 1);
    EXPECT_EQ(pf, 1);
    EXPECT_EQ(dc, 0);
    double br = s.bit_rate;
    EXPECT_DOUBLE_EQ(br, 6000000.0);

    // Sized presets carry the motion ranges of performance level 16.
    mpegOutVideoDefaults(&s, 4, 1);
    EXPECT_EQ(s.motion_data[0].sxf, 75);
    EXPECT_EQ(s.motion_data[0].syf, 63);
    // The expected f_codes grow by one each time the range limit doubles: 7 takes 1, 14 takes 2,
    // 21 and 30 take 3, 39 and 63 take 4, and 75 takes 5.
    EXPECT_EQ(s.motion_data[0].forw_hor_f_code, 5);
    EXPECT_EQ(s.motion_data[0].forw_vert_f_code, 4);
    int8_t msm = s.motion_search_mode;
    EXPECT_EQ(msm, 17);
    mpegOutVideoDefaults(&s, 1, 0);
    EXPECT_EQ(s.motion_data[0].sxf, 39);
    EXPECT_EQ(s.motion_data[0].syf, 30);
    EXPECT_EQ(s.motion_data[0].forw_hor_f_code, 4);
    EXPECT_EQ(s.motion_data[0].forw_vert_f_code, 3);

    // Unsized presets: ranges 7 and 7 per picture distance.
    mpegOutVideoDefaults(&s, 0, 1);
    // 21 is 7 for each of three picture distances. Entry 1 splits this into 7 forward and 14
    // backward, and entry 2 mirrors it with 14 and 7.
    EXPECT_EQ(s.motion_data[0].sxf, 21);
    EXPECT_EQ(s.motion_data[0].forw_hor_f_code, 3);
    EXPECT_EQ(s.motion_data[1].sxf, 7);
    EXPECT_EQ(s.motion_data[1].forw_hor_f_code, 1);
    EXPECT_EQ(s.motion_data[1].sxb, 14);
    EXPECT_EQ(s.motion_data[1].back_hor_f_code, 2);
    EXPECT_EQ(s.motion_data[2].sxf, 14);
    EXPECT_EQ(s.motion_data[2].sxb, 7);
    mpegOutVideoDefaults(&s, 20, 1);
    // Here entry 0 holds the range of a single picture distance, hence 7 and f_code 1.
    EXPECT_EQ(s.motion_data[0].sxf, 7);
    EXPECT_EQ(s.motion_data[0].forw_hor_f_code, 1);
    uint32_t flags = s.option_flags;
    EXPECT_EQ(flags, 0x1000000u);
    int cf = s.chroma_format, prof = s.profile;
    EXPECT_EQ(cf, 2);
    EXPECT_EQ(prof, 7);

    mpegOutVideoDefaults(&s, 19, 1);
    flags = s.option_flags;
    int endCode = s.write_seq_end_code, disp = s.write_seq_display_ext;
    EXPECT_EQ(flags, 0x80u);
    EXPECT_EQ(endCode, 0);
    EXPECT_EQ(disp, 1);
}

// The arguments of one call and the results expected from it. The suffix 0 or 1 is the index into
// motion_data, and entry 0 covers three times the distance of entry 1 in this table's setup.
struct PerfCase {
    int mode, level;
    int msm, me, noise, sxf0, syf0, sxf1, syf1;
};

// 720 x 576, p_frame_distance 3, MPEG-2.
const PerfCase kPerf[] = {
    {0, 0, 9, 1, 7, 6, 6, 2, 2},        {0, 8, 13, 1, 7, 42, 33, 14, 11},    {0, 16, 17, 1, 5, 75, 63, 25, 21},
    {0, 24, 21, 1, 5, 117, 93, 39, 31}, {0, 31, 23, 1, 5, 127, 127, 59, 48}, {1, 0, 0, 0, 9, 3, 3, 1, 1},
    {1, 20, 11, 1, 12, 27, 24, 9, 8},   {2, 40, 11, 1, 12, 120, 96, 40, 32},
};

TEST(VidencPerformance, Levels)
{
    for (const PerfCase& pc : kPerf) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, 4, 1);
        // Known starting values make it visible whether a call changes them. The row for mode 2,
        // level 40 expects 11, 1 and 12 back unchanged, with only the ranges set from the level,
        // while mode 1, level 0 expects 0, 0 and 9.
        s.motion_search_mode = 11;
        s.motion_estimation = 1;
        s.noise_level = 12;
        int syf = mpegOutVideoPerformance(&s, pc.mode, pc.level, 0);
        int8_t msm = s.motion_search_mode;
        int me = s.motion_estimation, noise = s.noise_level;
        EXPECT_EQ(msm, pc.msm) << pc.mode << "/" << pc.level;
        EXPECT_EQ(me, pc.me) << pc.mode << "/" << pc.level;
        EXPECT_EQ(noise, pc.noise) << pc.mode << "/" << pc.level;
        // In mode 2, level 40, entry 1 has 40 across and 40 x 576 / 720 = 32 down, and entry 0 has
        // three times that, 120 and 96. Mode 0, level 31 meets the cap: 59 x 3 = 177 and 48 x 3 =
        // 144 both become 127, while entry 1 keeps 59 and 48.
        EXPECT_EQ(s.motion_data[0].sxf, pc.sxf0) << pc.mode << "/" << pc.level;
        EXPECT_EQ(s.motion_data[0].syf, pc.syf0) << pc.mode << "/" << pc.level;
        EXPECT_EQ(s.motion_data[1].sxf, pc.sxf1) << pc.mode << "/" << pc.level;
        EXPECT_EQ(s.motion_data[1].syf, pc.syf1) << pc.mode << "/" << pc.level;
        // The call returns the vertical range of entry 0, after any cap.
        EXPECT_EQ(syf, pc.syf0);
    }
}

TEST(VidencPerformance, FcodesAndCaps)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    mpegOutVideoPerformance(&s, 0, 16, 0);
    EXPECT_EQ(s.motion_data[1].forw_hor_f_code, 3);
    EXPECT_EQ(s.motion_data[1].forw_vert_f_code, 3);
    // Backward from entry 1 is two picture distances, so the ranges are twice the forward ones: 2
    // x 25 = 50 and 2 x 21 = 42. That is past 31, so the f_code rises from 3 to 4.
    EXPECT_EQ(s.motion_data[1].sxb, 50);
    EXPECT_EQ(s.motion_data[1].syb, 42);
    EXPECT_EQ(s.motion_data[1].back_hor_f_code, 4);
    EXPECT_EQ(s.motion_data[1].back_vert_f_code, 4);
    // The constrained flag caps f_codes at 4, not the ranges.
    s.constrained_parameters_flag = 1;
    mpegOutVideoPerformance(&s, 0, 31, 0);
    EXPECT_EQ(s.motion_data[0].sxf, 127);
    // A range of 127 would otherwise need f_code 5, as 75 already does for the same preset.
    EXPECT_EQ(s.motion_data[0].forw_hor_f_code, 4);
    // MPEG-1 types cap ranges at 63.
    mpegOutVideoDefaults(&s, 1, 1);
    mpegOutVideoPerformance(&s, 0, 31, 0);
    EXPECT_EQ(s.motion_data[0].sxf, 63);
    // p_frame_distance 1: entry 0 only, with the plain ranges.
    mpegOutVideoDefaults(&s, 4, 1);
    s.p_frame_distance = 1;
    // A recognisable fill in entry 1 proves that the call leaves it alone when there are no
    // pictures between anchors; the int field read below is then four 0x5A bytes.
    std::memset(s.motion_data + 1, 0x5A, sizeof(mpeg_v_motion_data));
    mpegOutVideoPerformance(&s, 2, 40, 0);
    // The same level gave 120 and 96 at distance 3; at distance 1 the factor is 1, so 40 and 32
    // remain.
    EXPECT_EQ(s.motion_data[0].sxf, 40);
    EXPECT_EQ(s.motion_data[0].syf, 32);
    EXPECT_EQ(s.motion_data[1].sxf, 0x5A5A5A5A);
    // A zero-sized record divides safely.
    mpegOutVideoDefaults(&s, 2, 1);
    s.horizontal_size = s.vertical_size = -1;
    mpegOutVideoPerformance(&s, 2, 5, 0);
}

// Inputs that decide the buffer size, with the vbvSize expected in the encoder's copy. Rows differ
// in few fields to isolate an influence: types 2 and 11 at 40000000 share rates, profile and
// level, yet give 597 and 488.
struct VbvCase {
    int type, pal, cbr;
    double rate, max;
    int profile, level;
    int vbv;
};

const VbvCase kVbv[] = {
    {2, 1, 0, 6000000, 6000000, 4, 8, 112},    {2, 1, 0, 40000000, 40000000, 4, 4, 597},
    {11, 1, 0, 40000000, 40000000, 4, 4, 488}, {0, 1, 1, 1700000, 1856000, 4, 8, 39},
    {0, 1, 0, 1700000, 100000000, 4, 8, 1023}, {20, 1, 1, 25000000, 25000000, 7, 8, 575},
    {23, 1, 1, 50000000, 50000000, 7, 8, 576}, {1, 1, 1, 1150000, 1150000, 4, 8, 20},
    {3, 1, 0, 2000000, 2000000, 4, 8, 112},
};

TEST(VidencSettingsCopy, DerivedValues)
{
    for (const VbvCase& vc : kVbv) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, vc.type, vc.pal);
        // Zero asks for a derived size, so the result below comes from the type, rates, profile
        // and level instead of the preset's own value.
        s.vbv_buffer_size = 0;
        s.constant_bitrate = vc.cbr;
        s.bit_rate = vc.rate;
        s.max_bit_rate = vc.max;
        s.profile = vc.profile;
        s.level = vc.level;
        videoEncoder enc;
        videnc::videoCopySettings(&enc, &s);
        EXPECT_EQ(enc.cfg.vbvSize, vc.vbv) << "type " << vc.type;
    }
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 2, 1);
    // The rate mode follows from two fields. With constant_bitrate at 0, a zero average selects
    // mode 1 without a target rate, and a non-zero average selects mode 2. A non-zero
    // constant_bitrate selects mode 0 whatever the average is.
    s.avg_bit_rate = 0;
    videoEncoder enc;
    videnc::videoCopySettings(&enc, &s);
    EXPECT_EQ(enc.cfg.rateMode, 1);
    EXPECT_EQ(enc.cfg.targetRate, 0u);
    s.avg_bit_rate = 9000000;
    s.max_bit_rate = 8000000;
    videnc::videoCopySettings(&enc, &s);
    EXPECT_EQ(enc.cfg.rateMode, 2);
    // An average above the maximum raises the maximum, from 8000000 to 9000000 here, so the peak
    // is never below the average.
    EXPECT_EQ(enc.cfg.maxRate, 9000000u);
    // The value 2 shows that constant_bitrate isn't compared with 1. The average of 9000000 is
    // still set but has no effect on the target.
    s.constant_bitrate = 2;
    videnc::videoCopySettings(&enc, &s);
    EXPECT_EQ(enc.cfg.rateMode, 0);
    EXPECT_EQ(enc.cfg.targetRate, 6000000u);
    // The setting is an exponent and the result is in bytes: 3 gives 2^3 = 8 and 10 gives 1024.
    // The tested values beyond that, 11 and -1, fall back to 1, which means no alignment.
    for (auto [align, bytes] : {std::pair{3, 8u}, {10, 1024u}, {11, 1u}, {0, 1u}, {-1, 1u}}) {
        s.picture_alignment = align;
        videnc::videoCopySettings(&enc, &s);
        EXPECT_EQ(enc.cfg.pictureAlignment, bytes) << align;
    }
    s.i_frame_distance = 14;
    s.p_frame_distance = 3;
    videnc::videoCopySettings(&enc, &s);
    // The division rounds up: 14 / 3 leaves a remainder, so the last, shorter group still counts
    // as an anchor, giving 5 instead of 4.
    EXPECT_EQ(enc.cfg.anchorsPerGop, 5);
    // A distance of zero must not reach the division; the expected result is one anchor per GOP.
    s.p_frame_distance = 0;
    videnc::videoCopySettings(&enc, &s);
    EXPECT_EQ(enc.cfg.anchorsPerGop, 1);
    s.frame_centre_horizontal_offset = 70000;
    videnc::videoCopySettings(&enc, &s);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464. The cast makes the comparison
    // independent of the field's sign.
    EXPECT_EQ(uint16_t(enc.cfg.frameCentreH[0]), 4464);
}

// Counters at namespace scope, because malloc and free style callbacks have no context argument. A
// test resets them before it creates an instance.
int allocations = 0, releases = 0;
void* countingMalloc(size_t n)
{
    ++allocations;
    return std::malloc(n);
}
void countingFree(void* p)
{
    ++releases;
    std::free(p);
}
// Supplies the allocator pair only. Both names must be answered together, so that a block from
// countingMalloc is also returned through countingFree.
void* countingRc(const char* name)
{
    if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(countingMalloc);
    if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(countingFree);
    return nullptr;
}

TEST(VidencSettingsRecord, InstanceUsesCallerAllocator)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    allocations = releases = 0;
    videoEncoder* enc = videoEncoderCreate(countingRc, &s, 0);
    ASSERT_NE(enc, nullptr);
    // One request through the caller's malloc covers the instance, and the single release below
    // balances it. A second block taken from this allocator would have to change both counts.
    EXPECT_EQ(allocations, 1);
    videoEncoderFree(enc);
    EXPECT_EQ(releases, 1);
}

TEST(VidencSettingsRecord, CallerRecordIsCopied)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, 0);
    ASSERT_NE(enc, nullptr);
    // Changed after creation on purpose: the instance must still see the preset's 720, which shows
    // that callers may reuse or discard their record.
    s.horizontal_size = 352;
    const int kept = enc->cfg.s.horizontal_size;
    EXPECT_EQ(kept, 720);
    videoEncoderFree(enc);
    // Records above the encoder limits are refused; format findings are not.
    s.horizontal_size = 5000;
    // The refusal is reported as a null pointer, so there is nothing to free here.
    EXPECT_EQ(videoEncoderCreate(nullptr, &s, 0), nullptr);
    s.horizontal_size = 352;
    s.aspect_ratio_code = 3;
    s.vertical_size = 288;
    // With the size back within the limits, the record is accepted despite the changed aspect code
    // and size.
    enc = videoEncoderCreate(nullptr, &s, 0);
    EXPECT_NE(enc, nullptr);
    videoEncoderFree(enc);
    EXPECT_EQ(videoEncoderCreate(nullptr, nullptr, 0), nullptr);
}

// Collects complete messages, so a test can compare the list as a whole and notice missing, extra
// or reordered ones. Clear it before each call under test.
std::vector<std::string> errors;

int recordError(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    errors.emplace_back(buf);
    return 0;
}

// Answers only err_printf; a request for an allocator gets nullptr, as with a resource callback
// that doesn't supply one.
void* errorRc(const char* name)
{
    return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(recordError) : nullptr;
}

// A finding of fuzz_videnc_settings (base64 BAsA5Xt7KX4Aew==): a DVD record with an average rate
// and vbr_quantiser 0x7E00000A overflowed the first quantiser, 2 x vbr_quantiser. The check now
// refuses the value in every rate mode, so no instance is made and nothing is computed from it.
TEST(VidencSettingsRecord, OutOfRangeQuantiserRefusedBeforeUse)
{
    const uint8_t input[] = {0x04, 0x0b, 0x00, 0xe5, 0x7b, 0x7b, 0x29, 0x7e, 0x00, 0x7b};
    mpeg_v_settings s;
    // Must succeed before anything else is read, since the later checks rely on the record it
    // fills.
    ASSERT_TRUE(fuzzSettingsRecord(input, sizeof input, s));
    const int quantiser = s.vbr_quantiser;
    const double average = s.avg_bit_rate; // the record is packed
    // Pins what the bytes turn into. If the mapping in fuzzSettingsRecord changes, the test stops
    // here instead of passing on a different record.
    ASSERT_EQ(quantiser, 0x7E00000A);
    ASSERT_NE(average, 0.0);
    // 0x7E00000A is 2113929226 in decimal, the number quoted in the message. Comparing the whole
    // list demands exactly one message and no follow-up findings.
    const std::vector<std::string> refused = {"V291:Invalid video vbr quantiser (2113929226), range is 0 .. 31"};
    errors.clear();
    EXPECT_EQ(videoEncoderCreate(errorRc, &s, 0), nullptr);
    EXPECT_EQ(errors, refused);
    errors.clear();
    // The exported constructor has to refuse the same record with the same single message, so both
    // ways of making an encoder are covered.
    EXPECT_EQ(mpegOutVideoNew(errorRc, &s, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(errors, refused);
    // The largest quantiser scale is accepted and gives the largest first quantiser.
    s.vbr_quantiser = 31;
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, 0);
    ASSERT_NE(enc, nullptr);
    // The first quantiser is twice the setting, so the upper limit of 31 gives 62.
    const int first = enc->fixedQuant;
    EXPECT_EQ(first, 62);
    videoEncoderFree(enc);
}

} // namespace
