// Every field of every video-type preset, for both television systems, against a record built
// here from the preset tables themselves (base, system and syntax values, the rates, picture
// formats and further values of each type); only the motion ranges of the sized presets come
// from the performance set-up, which has tests of its own.
#include "videnc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Both matrices stand in row order, lowest frequencies top left, and serve both sides of the
// check. expected() copies them into the record it builds from a type and a system, and the test
// compares that record with what mpegOutVideoDefaults wrote, first field by field so that a
// mismatch is named, then as raw bytes. No preset has weights of its own, so a changed value here
// changes the expectation for every type.
const uint8_t kIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
                            34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
                            35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
const uint8_t kNonIntra[64] = {16, 16, 17, 19, 20, 21, 22, 23, 16, 16, 18, 20, 21, 22, 23, 24, 17, 18, 19, 21, 22, 23,
                               24, 25, 19, 20, 21, 22, 23, 24, 25, 27, 20, 21, 22, 23, 24, 25, 27, 29, 21, 22, 23, 24,
                               25, 27, 29, 31, 22, 23, 24, 25, 27, 29, 31, 33, 23, 24, 25, 27, 29, 31, 33, 35};

// Negative types are in none of the sets used below, so they need their own type < 0 tests.
bool in(int t, std::initializer_list<int> set)
{
    for (int v : set)
        if (v == t) return true;
    return false;
}

// The preset the tables give; motion_data of a sized preset is taken from `got`.
mpeg_v_settings expected(int type, bool pal, const mpeg_v_settings& got)
{
    // The sections below run in order and later ones overwrite earlier ones, so a value set early
    // is only a default. Moving a section changes the result wherever two of them write the same
    // member.
    mpeg_v_settings e;
    // Members that nothing below assigns are expected to be zero, and the byte comparison at the
    // end of the test relies on that.
    std::memset(&e, 0, sizeof e);
    // Base values.
    e.video_type = type;
    e.motion_search_mode = 23;
    e.motion_estimation = 1;
    e.noise_level = 0;
    e.i_frame_distance = 15;
    e.p_frame_distance = 3;
    e.seq_header_every_gop = 1;
    e.write_seq_end_code = 1;
    e.profile = 4;
    e.level = 8;
    e.chroma_format = 1;
    e.matrix_coefficients = 5;
    e.vbv_start_margin = 25;
    std::memcpy(e.intra_quantiser_matrix, kIntra, 64);
    std::memcpy(e.non_intra_quantiser_matrix, kNonIntra, 64);
    // System values.
    e.frame_rate_code = pal ? 3 : 4;
    e.video_format = pal ? 1 : 2;
    e.color_primaries = e.transfer_characteristics = pal ? 5 : 4;
    // The picture table later replaces frame_rate_code but not this value: type 10 ends with code
    // 6 or 7 while frame_rate stays at 25 or 30000/1001.
    e.frame_rate = pal ? 25.0 : 30000.0 / 1001.0;
    // Syntax values.
    const bool mpeg1 = in(type, {0, 1, 13, 15}) || type < 0;
    // The three entries of each table get the same value here; only types 10 and 18 change two of
    // these tables again further down.
    for (int k = 0; k < 3; ++k) {
        e.frame_pred_dct_tab[k] = mpeg1 ? 1 : 0;
        e.qscale_tab[k] = e.intravlc_tab[k] = e.altscan_tab[k] = mpeg1 ? 0 : 1;
    }
    // Provisional, like dc_precision below: the picture table sets all three again, which is why
    // it has to repeat the MPEG-1 values for negative types.
    e.progressive_sequence = e.progressive_frame = mpeg1 ? 1 : 0;
    e.dc_precision = mpeg1 ? 0 : 1;

    // Rates and buffers.
    const int N = pal ? 12 : 15;
    // The initialiser is the fallback for types without a row, among them the negative ones, 5 to
    // 7, 16, 17, 24 and 25. Each matching row replaces the whole record, and no type matches two
    // rows, so their order does not matter.
    struct Rates {
        int n;
        double bit, max, avg;
        int vbv, cbr, q;
    } r{N, 6000000, 6000000, 4200000, 112, 0, 10}; // any other type
    if (type == 0) r = {15, 1700000, 1856000, 1700000, 0, 1, 6};
    if (type == 1) r = {pal ? 15 : 18, 1150000, 1151929, 1140000, 20, 1, 8};
    if (type == 2) r = {N, 6000000, 6000000, 4200000, 0, 0, 10};
    if (type == 3) r = {15, 2375000, 2420000, 2376000, 112, 0, 12};
    if (in(type, {4, 8, 14})) r = {N, 6000000, 8000000, 6000000, 112, 0, 10};
    if (type == 9) r = {N, 12000000, 12000000, 8000000, pal ? 82 : 112, 1, 10};
    if (type == 10) r = {N, 10400000, 12000000, 10400000, 224, 0, 10};
    if (in(type, {11, 12})) r = {N, 18000000, 19400000, 18000000, 488, 0, 10};
    if (in(type, {13, 15})) r = {15, 1856000, 1856000, 1700000, 20, 0, 6};
    if (type == 18) r = {6, 18300000, 18300000, 15300000, 224, 1, 10};
    if (type == 19) r = {N, 25000000, 25000000, 22000000, 448, 1, 10};
    if (type >= 20 && type <= 23) {
        const double rate = (type == 20 ? 25 : type == 21 ? 30 : type == 22 ? 40 : 50) * 1e6;
        r = {1, rate, rate, rate, 0, 1, 10};
    }
    e.i_frame_distance = r.n;
    e.bit_rate = r.bit;
    e.max_bit_rate = r.max;
    e.avg_bit_rate = r.avg;
    e.vbv_buffer_size = r.vbv;
    e.constant_bitrate = r.cbr;
    e.vbr_quantiser = r.q;

    // Picture format: size, display size, aspect, frame-rate code, profile and level,
    // progressive sequence and frame, chroma format and dc precision.
    struct Picture {
        int w, h, dw, dh, aspect, frc, profile, level, prog, chroma, dc;
    } p{0, 0, 720, pal ? 576 : 480, 2, pal ? 3 : 4, 4, 8, 0, 1, 1}; // 2 and any other
    const int sd = pal ? 288 : 240, hd = pal ? 576 : 480;
    // A width and height of 0 mean that the preset leaves the coded size open and gives only a
    // display size. The motion section below tests horizontal_size for exactly this.
    if (in(type, {0, 13, 15})) p = {0, 0, 352, sd, pal ? 8 : 12, pal ? 3 : 4, 4, 8, 1, 1, 0};
    if (type == 1) p = {352, sd, 352, sd, pal ? 8 : 12, pal ? 3 : 4, 4, 8, 1, 1, 0};
    if (type == 3) p = {480, hd, 720, hd, 2, pal ? 3 : 4, 4, 8, 0, 1, 0};
    if (in(type, {4, 8, 9, 14})) p = {720, hd, 720, hd, 2, pal ? 3 : 4, 4, 8, 0, 1, 1};
    if (type == 10) p = {1280, 720, 1280, 720, 3, pal ? 6 : 7, 4, 4, 1, 1, 1};
    if (in(type, {11, 12})) p = {1920, 1080, 1920, 1080, 3, pal ? 3 : 4, 4, 4, 0, 1, 1};
    if (type == 18) p = {1280, 720, 1280, 720, 3, pal ? 3 : 4, 4, 4, 1, 1, 1};
    if (type == 19) p = {1440, 1080, 1440, 1080, 3, pal ? 3 : 4, 4, 6, 0, 1, 1};
    // The display height is 32 lines more than the 576 or 480 of the other standard-definition
    // rows.
    if (type >= 20 && type <= 23) p = {0, 0, 720, pal ? 608 : 512, 2, pal ? 3 : 4, 7, 8, 0, 2, 2};
    // A negative type: the generic rates and sizes with the MPEG-1 syntax values.
    if (type < 0) p.prog = 1, p.dc = 0;
    e.horizontal_size = p.w;
    e.vertical_size = p.h;
    e.display_horizontal_size = p.dw;
    e.display_vertical_size = p.dh;
    e.aspect_ratio_code = p.aspect;
    e.frame_rate_code = p.frc;
    e.profile = p.profile;
    e.level = p.level;
    // One table column feeds both progressive members, so no preset is expected to have them
    // differ.
    e.progressive_sequence = e.progressive_frame = p.prog;
    e.chroma_format = p.chroma;
    e.dc_precision = p.dc;

    // Further values.
    auto colours = [&](int v) { e.color_primaries = e.transfer_characteristics = e.matrix_coefficients = v; };
    if (type == 1) e.constrained_parameters_flag = e.load_intra_matrix = e.load_non_intra_matrix = 1;
    if (type == 3) {
        e.load_intra_matrix = e.load_non_intra_matrix = e.embed_svcd_user_blocks = 1;
        e.dc_precision = 0;
    }
    // Only the NTSC variants change; PAL keeps 5 for all three colour members from the base and
    // system values.
    if (in(type, {8, 9}) && !pal) colours(6);
    if (in(type, {10, 18})) {
        colours(1);
        // The scale and VLC tables keep the 1 they got from the syntax values; only prediction and
        // scan differ from the other MPEG-2 types.
        for (int k = 0; k < 3; ++k) e.frame_pred_dct_tab[k] = 1, e.altscan_tab[k] = 0;
    }
    if (in(type, {11, 12})) colours(1);
    if (type == 18) e.planning_option = 1;
    if (type == 19) {
        colours(1);
        e.topfirst = 1;
        e.write_seq_end_code = 0;
        e.write_seq_display_ext = 1;
        e.option_flags = 0x80;
    }
    if (type >= 20 && type <= 23) {
        // This has to come before the motion section, which picks its one-entry table by a P
        // distance of 1. Types 20 to 23 have no coded size and so reach that test.
        e.p_frame_distance = 1;
        e.topfirst = 1;
        e.option_flags = 0x1000000;
    }

    // Motion search: the performance set-up for sized presets, ranges 7 and 7 otherwise.
    if (e.horizontal_size) {
        // The motion ranges are copied from the record under test, so for sized presets their
        // comparison cannot fail here; the mode and noise level are still checked.
        e.motion_search_mode = 17;
        e.noise_level = 5;
        e.motion_estimation = 1;
        std::memcpy(e.motion_data, got.motion_data, sizeof e.motion_data);
    } else if (e.p_frame_distance == 1) {
        e.motion_data[0] = {1, 1, 7, 7, 0, 0, 0, 0};
    } else {
        // The range is 7 pels per picture of distance. With anchors 3 apart, entry 0 spans 3 x 7 =
        // 21; the first B picture is 1 from the past anchor and 2 from the next, giving 7 and 14,
        // and the second B mirrors it. The f_codes 1, 2 and 3 are the smallest that reach 7, 14
        // and 21, since they end at 7.5, 15.5 and 31.5.
        e.motion_data[0] = {3, 3, 21, 21, 0, 0, 0, 0};
        e.motion_data[1] = {1, 1, 7, 7, 2, 2, 14, 14};
        e.motion_data[2] = {2, 2, 14, 14, 1, 1, 7, 7};
    }

    // Final values.
    e.fixed_vbv_delay = e.constant_bitrate != 1 ? 1 : 0;
    // Needs the final average and maximum rates. Type 2 gives 0.85 x 4200000 x 4200000 / 6000000 =
    // 2499000. The leading 0.85 keeps the product in floating point, as the square of the average
    // would not fit 32 bits. Constant-rate presets keep a minimum of 0.
    if (e.constant_bitrate != 1) e.min_bit_rate = 0.85 * e.avg_bit_rate * e.avg_bit_rate / e.max_bit_rate;
    return e;
}

// Expects got, want and where in the calling scope. The message prints the argument as written, so
// an indexed member appears as motion_data[k].sxf, without the value of k.
#define FIELD(f)                            \
    do {                                    \
        const auto a = got.f;               \
        const auto b = want.f;              \
        EXPECT_EQ(a, b) << where << " " #f; \
    } while (0)

TEST(VidencPresets, EveryFieldAsTheTablesGiveIt)
{
    // The range goes past the table at both ends, so -2, -1, 24 and 25 check the fallback rows.
    for (int type = -2; type <= 25; ++type)
        for (int pal : {1, 0}) {
            const std::string where = "type " + std::to_string(type) + (pal ? " PAL" : " NTSC");
            mpeg_v_settings got;
            // The non-zero fill exposes any byte that mpegOutVideoDefaults leaves unwritten; on a
            // zeroed record such a byte would pass wherever zero is expected.
            std::memset(&got, 0x5A, sizeof got);
            mpegOutVideoDefaults(&got, type, pal);
            const mpeg_v_settings want = expected(type, pal != 0, got);
            FIELD(video_type);
            FIELD(constrained_parameters_flag);
            FIELD(i_frame_distance);
            FIELD(p_frame_distance);
            FIELD(planning_option);
            FIELD(option_flags);
            FIELD(aspect_ratio_code);
            FIELD(frame_rate_code);
            FIELD(frame_rate);
            FIELD(bit_rate);
            FIELD(max_bit_rate);
            FIELD(avg_bit_rate);
            FIELD(min_bit_rate);
            FIELD(vbv_buffer_size);
            FIELD(constant_bitrate);
            FIELD(vbr_quantiser);
            FIELD(seq_header_every_gop);
            FIELD(write_seq_end_code);
            FIELD(profile);
            FIELD(level);
            FIELD(progressive_sequence);
            FIELD(progressive_frame);
            FIELD(chroma_format);
            FIELD(video_format);
            FIELD(color_primaries);
            FIELD(transfer_characteristics);
            FIELD(matrix_coefficients);
            FIELD(display_horizontal_size);
            FIELD(display_vertical_size);
            FIELD(horizontal_size);
            FIELD(vertical_size);
            FIELD(write_seq_display_ext);
            FIELD(load_intra_matrix);
            FIELD(load_non_intra_matrix);
            FIELD(dc_precision);
            FIELD(topfirst);
            FIELD(embed_svcd_user_blocks);
            FIELD(fixed_vbv_delay);
            FIELD(vbv_start_margin);
            FIELD(motion_search_mode);
            FIELD(motion_estimation);
            FIELD(noise_level);
            for (int k = 0; k < 3; ++k) {
                FIELD(frame_pred_dct_tab[k]);
                FIELD(qscale_tab[k]);
                FIELD(intravlc_tab[k]);
                FIELD(altscan_tab[k]);
            }
            for (int k = 0; k < 8; ++k) {
                FIELD(motion_data[k].forw_hor_f_code);
                FIELD(motion_data[k].forw_vert_f_code);
                FIELD(motion_data[k].sxf);
                FIELD(motion_data[k].syf);
                FIELD(motion_data[k].back_hor_f_code);
                FIELD(motion_data[k].back_vert_f_code);
                FIELD(motion_data[k].sxb);
                FIELD(motion_data[k].syb);
            }
            EXPECT_EQ(std::memcmp(got.intra_quantiser_matrix, kIntra, 64), 0) << where;
            EXPECT_EQ(std::memcmp(got.non_intra_quantiser_matrix, kNonIntra, 64), 0) << where;
            // And nothing else: the whole record, every other byte zero.
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << where << ": a field outside the tables";
        }
}

} // namespace
