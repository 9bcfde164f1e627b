// Type presets and performance levels of the settings record.
#include "videnc.h"
#include "videnc_internal.h"
#include "vlc_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// Fills a settings record from a type number and a television system, then derives motion search
// ranges and f_codes from picture size and a performance level. mpegOutVideoDefaults clears the
// record, lays down common values, overrides them by type and finishes with the motion tables,
// either through mpegOutVideoPerformance or directly. The performance call can also be made later
// on a filled record; it reads the size, type, level, reference distance and constrained flag from
// there, so these have to be set first.
constexpr uint8_t kPresetNonIntraMatrix[64] = {16, 16, 17, 19, 20, 21, 22, 23, 16, 16, 18, 20, 21, 22, 23, 24,
                                               17, 18, 19, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 25, 27,
                                               20, 21, 22, 23, 24, 25, 27, 29, 21, 22, 23, 24, 25, 27, 29, 31,
                                               22, 23, 24, 25, 27, 29, 31, 33, 23, 24, 25, 27, 29, 31, 33, 35};

struct PresetName {
    int type;
    const char* pal;
    const char* ntsc;
};

// Types without a row, such as 2 and 20 to 23, get the general MPEG-2 name chosen by the caller.
constexpr PresetName kNames[] = {
    {0, "MPEG-1 PAL video", "MPEG-1 NTSC video"},
    {1, "MPEG-1 VideoCD PAL video", "MPEG-1 VideoCD NTSC video"},
    {3, "MPEG-2 SuperVCD PAL video", "MPEG-2 SuperVCD NTSC video"},
    {4, "MPEG-2 DVD-Video PAL video", "MPEG-2 DVD-Video NTSC video"},
    {8, "MPEG-2 DVB PAL video", "MPEG-2 DVB NTSC video"},
    {9, "MPEG-2 MicroMV PAL video", "MPEG-2 MicroMV NTSC video"},
    {10, "MPEG-2 DVHS PAL video", "MPEG-2 DVHS NTSC video"},
    {11, "MPEG-2 ATSC PAL video", "MPEG-2 ATSC NTSC video"},
    {12, "MPEG-2 ATSC HDR PAL video", "MPEG-2 ATSC HDR NTSC video"},
    {13, "MPEG-1 DVD PAL video", "MPEG-1 DVD NTSC video"},
    {14, "MPEG-2 DVD-VR PAL video", "MPEG-2 DVD-VR NTSC video"},
    {15, "MPEG-1 DVD-VR PAL video", "MPEG-1 DVD-VR NTSC video"},
    {18, "MPEG-2 HDV HD1 PAL video", "MPEG-2 HDV HD1 NTSC video"},
    {19, "MPEG-2 HDV HD2 PAL video", "MPEG-2 HDV HD2 NTSC video"},
};

// Picks the smallest f_code whose vectors reach r whole samples; each step up doubles the reach.
// 40 needs 4, and 100 needs 5 but is held to 4 when constrained, the highest f_code a
// constrained-parameters stream may use.
int fcodeOfRange(int r, bool constrained)
{
    int f = r <= 7 ? 1 : r <= 15 ? 2 : r <= 31 ? 3 : r <= 63 ? 4 : 5;
    return constrained ? std::min(f, 4) : f;
}

// One number serves all three fields because the values passed here, 1 and 6, name matching
// entries in the three MPEG-2 colour tables.
void setColour(mpeg_v_settings* s, int v)
{
    s->color_primaries = v;
    s->transfer_characteristics = v;
    s->matrix_coefficients = v;
}

// ratesOf fills this by position, so swapping two doubles or two ints here would silently exchange
// their values for every type.
struct Rates {
    double bit, max, avg;
    int vbv, cbr, vbrq;
};

// Rates and buffers of a type (pal selects the first of two values).
Rates ratesOf(int type, bool pal)
{
    switch (type) {
        case 0:
            return {1700000, 1856000, 1700000, 0, 1, 6};
        case 1:
            return {1150000, 1151929, 1140000, 20, 1, 8};
        case 2:
            return {6000000, 6000000, 4200000, 0, 0, 10};
        case 3:
            return {2375000, 2420000, 2376000, 112, 0, 12};
        case 4:
        case 8:
        case 14:
            return {6000000, 8000000, 6000000, 112, 0, 10};
        case 9:
            return {12000000, 12000000, 8000000, pal ? 82 : 112, 1, 10};
        case 10:
            return {10400000, 12000000, 10400000, 224, 0, 10};
        case 11:
        case 12:
            return {18000000, 19400000, 18000000, 488, 0, 10};
        case 13:
        case 15:
            return {1856000, 1856000, 1700000, 20, 0, 6};
        case 18:
            return {18300000, 18300000, 15300000, 224, 1, 10};
        case 19:
            return {25000000, 25000000, 22000000, 448, 1, 10};
        case 20:
        case 21:
        case 22:
        case 23: {
            // These types run at one fixed rate, so the target, maximum and average are the same
            // number.
            double r = type == 20 ? 25e6 : type == 21 ? 30e6 : type == 22 ? 40e6 : 50e6;
            return {r, r, r, 0, 1, 10};
        }
        default:
            return {6000000, 6000000, 4200000, 112, 0, 10};
    }
}

// The default is about half a second in both systems: 12 frames at 25 per second or 15 at 29.97. A
// length of 1 makes every picture an intra picture.
int gopLengthOf(int type, bool pal)
{
    switch (type) {
        case 0:
        case 3:
        case 13:
        case 15:
            return 15;
        case 1:
            return pal ? 15 : 18;
        case 18:
            return 6;
        case 20:
        case 21:
        case 22:
        case 23:
            return 1;
        default:
            return pal ? 12 : 15;
    }
}

} // namespace

extern "C" {

// Turns a per-frame range into one range per picture position. Entry i is a picture i frames after
// its past reference and m - i before its future one; entry 0 is the P picture, m frames from its
// reference, and has no backward part. With m = 3 and sx = 7, entry 1 gets 7 forward and 14 back
// (f_codes 1 and 2), and entry 0 gets 21 (f_code 3).
void videoPresetTables(mpeg_v_settings* s, int sx, int sy)
{
    int type = s->video_type;
    // A cap of 63 keeps f_code at 4 or below for these types and for level 10; the others can
    // reach 127 and f_code 5.
    int cap = (type < 2 || type == 13 || type == 15 || s->level == 10) ? 63 : 127;
    int m = s->p_frame_distance;
    bool cons = s->constrained_parameters_flag != 0;
    auto range = [cap](long long v) { return int(std::min<long long>(v, cap)); };
    for (int i = 1; i < m && i < 8; ++i) {
        mpeg_v_motion_data& e = s->motion_data[i];
        e.sxf = range((long long)i * sx);
        e.syf = range((long long)i * sy);
        e.sxb = range((long long)(m - i) * sx);
        e.syb = range((long long)(m - i) * sy);
        e.forw_hor_f_code = fcodeOfRange(e.sxf, cons);
        e.forw_vert_f_code = fcodeOfRange(e.syf, cons);
        e.back_hor_f_code = fcodeOfRange(e.sxb, cons);
        e.back_vert_f_code = fcodeOfRange(e.syb, cons);
    }
    mpeg_v_motion_data& p = s->motion_data[0];
    p.sxf = range((long long)m * sx);
    p.syf = range((long long)m * sy);
    p.forw_hor_f_code = fcodeOfRange(p.sxf, cons);
    p.forw_vert_f_code = fcodeOfRange(p.syf, cons);
}

// Sets search effort and per-frame range from a level, rebuilds the motion tables and returns the
// vertical P range, or 0 without a record. Mode 0 at level 16 on 720 x 576 gives 25 and 21 per
// frame; with references 3 apart the P ranges are 75 and 63, so 63 is returned where the cap is
// 127.
int mpegOutVideoPerformance(mpeg_v_settings* s, int mode, int level, int)
{
    if (!s) return 0;
    long long w = s->horizontal_size, h = s->vertical_size;
    long long sx = 1, sy = 1;
    if (mode == 0) {
        s->motion_estimation = 1;
        s->motion_search_mode = static_cast<int8_t>((level / 4) * 2 + 9);
        s->noise_level = level < 16 ? 7 : 5;
        // The range grows twice as fast from here without a jump, since 12/256 at level 23 equals
        // the 24/512 the other formula would give.
        if (level > 22) {
            sx = ((w + 32) * (level - 11) + 255) >> 8;
            sy = ((h + 32) * (level - 11) + 255) >> 8;
        } else {
            sx = ((w + 32) * (level + 1) + 511) >> 9;
            sy = ((h + 32) * (level + 1) + 511) >> 9;
        }
    } else if (mode == 1) {
        int b = level < 2 ? level : (level - 2) / 5 + 2;
        // Up to level 7 the ranges stay at the initial 1 per frame; above that they grow with the
        // level and the picture size.
        if (level <= 7) {
            s->motion_search_mode = static_cast<int8_t>(2 * b);
            s->motion_estimation = 0;
            s->noise_level = 9;
        } else {
            s->motion_search_mode = static_cast<int8_t>(level >= 20 ? 2 * b + 1 : 2 * b);
            s->motion_estimation = level >= 20 ? 1 : 0;
            s->noise_level = 12;
            sx = ((level - 7) * ((w + 32) >> 6) + 15) >> 4;
            sy = ((level - 7) * ((h + 32) >> 6) + 15) >> 4;
        }
    } else if (level != 0) {
        // Other modes take the level as the range of the longer side and scale the shorter one to
        // match, leaving the search fields alone. Level 10 on 720 x 576 gives 10 and 8.
        long long m = std::max(w, h);
        if (m + 1 > 0) {
            sx = ((m >> 1) + level * (w + 1)) / (m + 1);
            sy = ((m >> 1) + level * (h + 1)) / (m + 1);
        }
    }
    // Bounds the 64-bit results so that the casts to int cannot change their value.
    videoPresetTables(s, int(std::clamp<long long>(sx, -(1 << 24), 1 << 24)),
                      int(std::clamp<long long>(sy, -(1 << 24), 1 << 24)));
    return s->motion_data[0].syf;
}

// Returns the preset's name and, when given a record, overwrites all of it, so a caller's own
// changes must come afterwards. A null record is allowed and just looks up the name. Later steps
// replace earlier values, which makes the order of the blocks matter.
const char* mpegOutVideoDefaults(mpeg_v_settings* s, int type, int pal)
{
    const bool isPal = pal != 0;
    const char* name = isPal ? "MPEG-2 PAL video" : "MPEG-2 NTSC video";
    for (const PresetName& n : kNames)
        if (n.type == type) name = isPal ? n.pal : n.ntsc;
    if (!s) return name;

    // 1-2: clear, base values.
    std::memset(s, 0, sizeof *s);
    s->video_type = type;
    s->motion_search_mode = 23;
    s->motion_estimation = 1;
    s->i_frame_distance = 15;
    s->p_frame_distance = 3;
    s->seq_header_every_gop = 1;
    s->write_seq_end_code = 1;
    s->profile = 4;
    s->level = 8;
    s->chroma_format = 1;
    s->matrix_coefficients = 5;
    s->vbv_start_margin = 25;
    std::memcpy(s->intra_quantiser_matrix, videnc::kDefaultIntraMatrix, 64);
    std::memcpy(s->non_intra_quantiser_matrix, kPresetNonIntraMatrix, 64);

    // 3: television system.
    s->frame_rate_code = isPal ? 3 : 4;
    s->video_format = isPal ? 1 : 2;
    s->color_primaries = isPal ? 5 : 4;
    s->transfer_characteristics = isPal ? 5 : 4;
    s->frame_rate = isPal ? 25.0 : 30000.0 / 1001.0;

    // 4: syntax.
    const bool mpeg1 = videoIsMpeg1Type(type);
    // MPEG-1 has no field prediction, alternate scan, second intra table or non-linear quantiser
    // scale, so its types get the values that stand for their absence.
    for (int t = 0; t < 3; ++t) {
        s->frame_pred_dct_tab[t] = mpeg1 ? 1 : 0;
        s->qscale_tab[t] = mpeg1 ? 0 : 1;
        s->intravlc_tab[t] = mpeg1 ? 0 : 1;
        s->altscan_tab[t] = mpeg1 ? 0 : 1;
    }
    s->progressive_sequence = mpeg1 ? 1 : 0;
    s->progressive_frame = mpeg1 ? 1 : 0;
    s->dc_precision = mpeg1 ? 0 : 1;

    // 5: per-type values.
    Rates r = ratesOf(type, isPal);
    s->i_frame_distance = gopLengthOf(type, isPal);
    s->bit_rate = r.bit;
    s->max_bit_rate = r.max;
    s->avg_bit_rate = r.avg;
    s->vbv_buffer_size = r.vbv;
    s->constant_bitrate = r.cbr;
    s->vbr_quantiser = r.vbrq;

    // A w or h left at 0 means the preset fixes no coded size, as for types 0, 13, 15 and 20 to
    // 23; the display size is still filled in. Aspect 2 and 3 are the MPEG-2 codes for 4:3 and
    // 16:9.
    int w = 0, h = 0, dw = 720, dh = isPal ? 576 : 480, aspect = 2;
    int prog = -1, dc = -1; // -1: keep the syntax values
    switch (type) {
        case 0:
        case 13:
        case 15:
            dw = 352;
            dh = isPal ? 288 : 240;
            // MPEG-1 codes describe the pixel shape instead of the picture shape, hence one for
            // 625-line and another for 525-line video.
            aspect = isPal ? 8 : 12;
            prog = 1;
            dc = 0;
            break;
        case 1:
            w = dw = 352;
            h = dh = isPal ? 288 : 240;
            aspect = isPal ? 8 : 12;
            prog = 1;
            dc = 0;
            break;
        case 3:
            w = 480;
            h = isPal ? 576 : 480;
            prog = 0;
            dc = 0;
            break;
        case 4:
        case 8:
        case 9:
        case 14:
            w = 720;
            h = dh;
            prog = 0;
            dc = 1;
            break;
        case 10:
            w = dw = 1280;
            h = dh = 720;
            aspect = 3;
            s->frame_rate_code = isPal ? 6 : 7;
            s->level = 4;
            prog = 1;
            dc = 1;
            break;
        case 11:
        case 12:
            w = dw = 1920;
            h = dh = 1080;
            aspect = 3;
            s->level = 4;
            prog = 0;
            dc = 1;
            break;
        case 18:
            w = dw = 1280;
            h = dh = 720;
            aspect = 3;
            s->level = 4;
            prog = 1;
            dc = 1;
            break;
        case 19:
            w = dw = 1440;
            h = dh = 1080;
            aspect = 3;
            s->level = 6;
            prog = 0;
            dc = 1;
            break;
        case 20:
        case 21:
        case 22:
        case 23:
            // 32 lines more than the usual 576 or 480.
            dh = isPal ? 608 : 512;
            s->profile = 7;
            prog = 0;
            s->chroma_format = 2;
            dc = 2;
            break;
        default:
            break;
    }
    s->horizontal_size = w;
    s->vertical_size = h;
    s->display_horizontal_size = dw;
    s->display_vertical_size = dh;
    s->aspect_ratio_code = aspect;
    if (prog >= 0) s->progressive_sequence = s->progressive_frame = prog;
    if (dc >= 0) s->dc_precision = dc;

    // Has to follow the syntax block, whose table values types 10 and 18 replace, and precede the
    // motion tables, which read the constrained flag and the reference distance set here.
    switch (type) {
        case 1:
            s->constrained_parameters_flag = 1;
            s->load_intra_matrix = s->load_non_intra_matrix = 1;
            break;
        case 3:
            s->load_intra_matrix = s->load_non_intra_matrix = 1;
            s->embed_svcd_user_blocks = 1;
            s->dc_precision = 0;
            break;
        case 8:
        case 9:
            // PAL keeps the 5 set for all three colour fields above; only NTSC needs changing.
            if (!isPal) setColour(s, 6);
            break;
        case 10:
        case 18:
            setColour(s, 1);
            for (int t = 0; t < 3; ++t) {
                s->frame_pred_dct_tab[t] = 1;
                s->altscan_tab[t] = 0;
            }
            if (type == 18) s->planning_option = 1;
            break;
        case 11:
        case 12:
            setColour(s, 1);
            break;
        case 19:
            setColour(s, 1);
            s->topfirst = 1;
            s->write_seq_end_code = 0;
            s->write_seq_display_ext = 1;
            s->option_flags = 0x80;
            break;
        case 20:
        case 21:
        case 22:
        case 23:
            s->p_frame_distance = 1;
            s->topfirst = 1;
            s->option_flags = 0x1000000;
            break;
        default:
            break;
    }

    // With a known size, level 16 of mode 0 sets the ranges and also replaces the search mode of
    // 23 with 17. Without one there is nothing to scale by, so 7 samples per frame is used, which
    // gives a P range of 21 at the usual distance of 3.
    if (w && h)
        mpegOutVideoPerformance(s, 0, 16, 0);
    else
        videoPresetTables(s, 7, 7);

    // 6: variable-rate values.
    if (s->constant_bitrate != 1) {
        s->fixed_vbv_delay = 1;
        // The floor lies further below the average the more headroom the maximum leaves: an
        // average of 6000000 with a maximum of 8000000 gives 3825000. Constant-rate types keep the
        // 0 from the clear.
        s->min_bit_rate = 0.85 * s->avg_bit_rate * s->avg_bit_rate / s->max_bit_rate;
    }
    return name;
}

} // extern "C"
