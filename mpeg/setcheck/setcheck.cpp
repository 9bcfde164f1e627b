// The settings cross-check: each library's check, then the rules that only make
// sense between the video, audio and multiplex records.
#include "setcheck.h"

#include <cmath>
#include <cstring>

#include "pcmwrite/pcmwrite.h"
#include "videnc.h"

// The record is read by byte offset, so a changed member or lost packing must stop the build. The
// numbers chain: the 36 audio bytes span 877 to 912, mux starts at 913, and the two 4-byte
// reserved words at 1021 and 1025 lead to sample_rate at 1029.
static_assert(sizeof(mpeg_all_settings) == 1033);
static_assert(offsetof(mpeg_all_settings, audio) == 877);
static_assert(offsetof(mpeg_all_settings, mux) == 913);
static_assert(offsetof(mpeg_all_settings, sample_rate) == 1029);

namespace {

// Copies four bytes instead of casting the pointer, because the audio bytes in the packed record
// have no alignment guarantee. at counts bytes, not words.
int32_t word(const uint8_t* p, size_t at)
{
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

int32_t audioType(const mpeg_all_settings* a) { return word(a->audio, 4); }

// kbit/s by layer (1..3) and bitrate index, ISO/IEC 11172-3 table 2.4.2.3.
const int kMpegKbps[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
// Indexed by byte 1 of the audio record; the 19 entries make 0 to 18 the valid codes, and code 15
// is 448 kbit/s.
const int kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// Bits per second. A constant_bitrate other than exactly 1 selects the average rate, and the cast
// drops a fraction.
int64_t videoRate(const mpeg_v_settings& v)
{
    const double r = v.constant_bitrate == 1 ? v.bit_rate : v.avg_bit_rate;
    return static_cast<int64_t>(r);
}

// Bits per second. A code outside its table and a type without audio both count as 0, so the sum
// in crossRules then holds the video rate alone. Layer II with code 11 gives 224 * 1000 = 224000.
int64_t audioRate(const mpeg_all_settings* a)
{
    const int t = audioType(a);
    if (t >= 1 && t <= 3) {
        const int code = word(a->audio, 12);
        return (code >= 0 && code < 15) ? int64_t(kMpegKbps[t - 1][code]) * 1000 : 0;
    }
    // A nonzero word 0 stands for 32 bits per sample period, zero for 16: 48000 Hz gives 1536000
    // or 768000 bit/s.
    if (t == 4) return int64_t(a->sample_rate) * (word(a->audio, 0) != 0 ? 32 : 16);
    if (t == 5) {
        const int code = a->audio[1];
        return code < 19 ? int64_t(kAc3Kbps[code]) * 1000 : 0;
    }
    return 0;
}

bool isMpeg2Video(int t)
{
    switch (t) {
        case 2:
        case 3:
        case 4:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 14:
        case 18:
        case 19:
            return true;
        default:
            return false;
    }
}

struct FormatRule {
    int video[2];
    int mux[2];
    const char* message;
    int32_t code;
};

// No video type stands in two rows, so one match settles the matter. Types in no row, such as 2,
// have no format rule. Within a row the pairing is free: video type 13 passes with multiplex type
// 4.
const FormatRule kFormatRules[] = {
    {{1, 1}, {1, 1}, "C002:Invalid multiplex type for VCD video, should be VCD", 0x407},
    {{3, 3}, {3, 3}, "C003:Invalid multiplex type for SVCD video, should be SVCD", 0x2007},
    {{4, 13}, {4, 13}, "C005:Invalid multiplex type for DVD, should be DVD", 0x10008},
    {{8, 8}, {8, 8}, "C007:Invalid multiplex type for DVB, should be DVB", 0x12200},
    {{9, 9}, {9, 9}, "C008:Invalid multiplex type for MMV, should be MMV", 0x13200},
    {{10, 10}, {10, 10}, "C009:Invalid multiplex type for DVHS, should be DVHS", 0x14200},
    {{11, 12}, {11, 12}, "C014:Invalid multiplex type for ATSC, should be ATSC", 0x15200},
    {{14, 15}, {14, 15}, "C011:Invalid multiplex type for DVD-VR, should be DVD-VR", 0x1000B},
    {{18, 19}, {18, 19}, "C013:Invalid multiplex type for HDV, should be HDV", 0x16200},
};

// Payload bytes per pack for the user mux-rate test; 0 where it is not made.
int64_t packPayload(int m, int64_t S, int64_t N)
{
    // Keeps the divisions below from dividing by zero; the 0 makes crossRules leave out the mux
    // rate test.
    if (N <= 0) return 0;
    switch (m) {
        case 0:
        case 1:
            return N * ((S - 18 * N - 12) / N);
        case 2:
        case 3:
        case 4:
        case 13:
        case 14:
        case 15:
            // The division drops bytes that do not fill all N packets equally: S = 2048 and N = 5
            // leave 1924 bytes, 384 per packet, so 1920 in all.
            return N * ((S - 22 * N - 14) / N);
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 18:
        case 19:
            return N * (S - 4);
        default:
            return 0;
    }
}

// Keeps the first failed code; tells the caller to stop unless flag 2 is set.
struct Outcome {
    int32_t flags;
    int32_t first = 0;
    // A code of 0 is a pass and changes nothing. With flag 2 set this returns false even on a
    // failure, so the caller goes on while first keeps the earliest code.
    bool record(int32_t code)
    {
        if (code != 0 && first == 0) first = code;
        return code != 0 && !(flags & 2);
    }
};

int32_t crossRules(mpegPrintfFn print, const mpeg_all_settings* a, int32_t flags)
{
    const mpeg_v_settings& v = a->video;
    const mpeg_m_settings& x = a->mux;
    const int M = x.mplex_type;
    // Multiplex type 7 switches off every cross rule, the format table included.
    if (M == 7) return 0;
    Outcome out{flags};
    const int vt = v.video_type;
    const int64_t V = videoRate(v), A = audioRate(a);
    const int64_t B = (V + A) / 8;
    if (isMpeg2Video(vt) && (M == 0 || M == 1)) {
        print("C000:Invalid multiplex type for MPEG2 video, must be MPEG2");
        if (out.record(0x8001A)) return out.first;
    }
    if (x.user_mux_rate != 0) {
        const int64_t S = x.sector_size, N = x.packets_per_pack;
        const int64_t P = packPayload(M, S, N);
        if (P > 0) {
            // Scales the byte rate by sector size over payload and turns it into units of 50
            // bytes/s, rounded up. For 2724000 bit/s, B is 340500; with S = 2048 and P = 2012 this
            // gives 6931.85, so 6932 is the lowest user_mux_rate that passes.
            const int64_t needed = static_cast<int64_t>(std::ceil(double(B) * double(S) / double(P) * 0.02));
            if (x.user_mux_rate < needed) {
                print("C001:Video (%d) and audio (%d) bitrates are too high for the User mux rate (%d)", int(V), int(A),
                      int(int64_t(x.user_mux_rate) * 400));
                if (out.record(0x8001B)) return out.first;
            }
        }
    }
    // Can fail where the test above passes: 2724000 bit/s with S = 2324 and N = 1 needs only 6918
    // units, yet lies above 2646848.
    if (M == 3 && x.user_mux_rate == 6972 && x.align_sequence_headers != 0 && 8 * B > 2646848) {
        print(
            "C004:Video (%d) and audio (%d) bitrates are too high for the SVCD mux rate with aligned sequence headers",
            int(V), int(A));
        if (out.record(0x8001B)) return out.first;
    }
    if (!(flags & 1)) {
        for (const FormatRule& r : kFormatRules) {
            if (vt != r.video[0] && vt != r.video[1]) continue;
            if (M != r.mux[0] && M != r.mux[1]) {
                print("%s", r.message);
                if (out.record(r.code)) return out.first;
            }
            break;
        }
    }
    return out.first;
}

// Runs the video, audio, multiplex and cross checks in that order and, without flag 2, stops at
// the first failure. The order thus decides which code is returned. The libraries get the same
// flags.
int32_t fullCheck(get_rc rc, mpegPrintfFn print, const mpeg_all_settings* a, int32_t flags, void* reserved,
                  bool refuseAc3)
{
    Outcome out{flags};
    if (out.record(mpegOutVideoChkSettings(rc, &a->video, unsigned(flags), reserved))) return out.first;
    const int t = audioType(a);
    const int vt = a->video.video_type;
    int32_t audio = 0;
    if (t == 1 || t == 2) {
        mpeg_a_settings s;
        std::memcpy(&s, a->audio, sizeof s);
        audio = mpegOutAudioChkSettings(rc, &s, vt, a->sample_rate, flags, reserved);
    } else if (t == 4) {
        pcm_a_settings s;
        std::memcpy(&s, a->audio, sizeof s);
        audio = pcmOutAudioChkSettings(rc, &s, vt, a->sample_rate, flags, reserved);
    } else if (t == 5 && refuseAc3) {
        print("C015:Invalid AC3 audio type, not installed");
        audio = 0x120007;
    }
    if (out.record(audio)) return out.first;
    if (out.record(mpegOutMuxChkSettings(rc, &a->mux, flags))) return out.first;
    out.record(crossRules(print, a, flags));
    return out.first;
}

mpeg_all_settings gather(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpeg_m_settings* mux,
                         int32_t rate)
{
    mpeg_all_settings a;
    std::memset(&a, 0, sizeof a);
    std::memcpy(&a.video, video, sizeof a.video);
    std::memcpy(a.audio, audio, sizeof(mpeg_a_settings));
    std::memcpy(&a.mux, mux, sizeof a.mux);
    a.sample_rate = rate;
    return a;
}

bool present(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpeg_m_settings* mux)
{
    // The built-in printer prints nothing, so these texts go nowhere.
    if (!video) return mpegKitNoPrintf("Invalid mpeg_v_settings structure"), false;
    if (!audio) return mpegKitNoPrintf("Invalid mpeg_a_settings structure"), false;
    if (!mux) return mpegKitNoPrintf("Invalid mpeg_m_settings structure"), false;
    return true;
}

} // namespace

extern "C" {

int32_t mpegChkAllSettings(get_rc rc, const mpeg_all_settings* all, int32_t flags, void* reserved)
{
    mpegPrintfFn print = mpegKitErrPrintf(rc);
    if (!all) {
        print("Invalid mpeg_all_settings structure");
        return 2;
    }
    return fullCheck(rc, print, all, flags, reserved, true);
}

// Silent, and unlike mpegChkAllSettings it lets audio type 5 through, because refuseAc3 is false.
int32_t mpegCheckAllSettings(const mpeg_all_settings* all)
{
    return all ? fullCheck(nullptr, mpegKitNoPrintf, all, 0, nullptr, false) : 2;
}

// Goes through mpegChkAllSettings, so audio type 5 is refused here with 0x120007.
int32_t mpegCheckSettings(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpeg_m_settings* mux,
                          int32_t sampleRate)
{
    if (!present(video, audio, mux)) return 2;
    const mpeg_all_settings a = gather(video, audio, mux, sampleRate);
    return mpegChkAllSettings(nullptr, &a, 0, nullptr);
}

int32_t mpegCheckCrossCheck(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpeg_m_settings* mux)
{
    if (!present(video, audio, mux)) return 2;
    const mpeg_all_settings a = gather(video, audio, mux, 0);
    return crossRules(mpegKitNoPrintf, &a, 0);
}

int32_t mpegChkAllCrossCheck(get_rc rc, const mpeg_all_settings* all, int32_t flags)
{
    mpegPrintfFn print = mpegKitErrPrintf(rc);
    if (!all) {
        print("C006:Invalid mpeg_all_settings parameter");
        return 2;
    }
    return crossRules(print, all, flags);
}

int32_t mpegCheckAllCrossCheck(const mpeg_all_settings* all) { return all ? crossRules(mpegKitNoPrintf, all, 0) : 2; }

int32_t mpegCheckAllCrossCheckFirst(get_rc rc, const mpeg_all_settings* all)
{
    return mpegChkAllCrossCheck(rc, all, 0);
}

// No position is kept between calls, so there is no further failure to report after the First
// call.
int32_t mpegCheckAllCrossCheckNext(void) { return 0; }

const char* mpegCheckGetLastErrString(void) { return ""; }

} // extern "C"
