// The video settings record: 877 bytes, byte-packed, little-endian. It crosses
// library boundaries (encoder, smart-rendering wrapper, settings cross-check),
// so every offset below is part of the format.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// Search ranges in pels and f_codes for one picture distance.
typedef struct mpeg_v_motion_data {
    // In MPEG-2 an f_code of s covers vectors from -(4 << s) pels to half a pel below 4 << s: 1
    // reaches from -8 to 7.5, and 3 from -32 to 31.5.
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t sxf;
    int32_t syf;
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t sxb;
    int32_t syb;
} mpeg_v_motion_data;

// No padding separates the fields, so changing a width or inserting a field moves everything
// behind it. The reserved arrays hold their places in the layout and must keep their sizes.
typedef struct mpeg_v_settings {
    int32_t video_type;                     // 0
    int32_t pulldown;                       // 4
    int32_t constrained_parameters_flag;    // 8
    int32_t i_frame_distance;               // 12
    int32_t p_frame_distance;               // 16
    int32_t drop_frame_timecode;            // 20
    int32_t timecode_start;                 // 24
    int32_t planning_option;                // 28
    int32_t field_import;                   // 32
    int32_t frame_drop_period;              // 36
    uint32_t option_flags;                  // 40
    int32_t fieldpic;                       // 44
    int32_t aspect_ratio_code;              // 48
    // MPEG-2 defines code 3 as 25 frames per second and 4 as 30000/1001. The record carries a rate
    // as a double as well, so a change to one field does not reach the other.
    int32_t frame_rate_code;                // 52
    double frame_rate;                      // 56
    double bit_rate;                        // 64
    double max_bit_rate;                    // 72
    uint8_t reserved80[4];                  // 80
    // A value of 112, for example, stands for 112 * 16384 = 1835008 bits.
    int32_t vbv_buffer_size;                // 84, units of 16384 bits
    int32_t constant_bitrate;               // 88
    int32_t vbr_quantiser;                  // 92
    int32_t seq_header_every_gop;           // 96
    int32_t write_seq_end_code;             // 100
    int32_t profile;                        // 104
    int32_t level;                          // 108
    int32_t progressive_sequence;           // 112
    // MPEG-2 numbers the formats 1 for 4:2:0, 2 for 4:2:2 and 3 for 4:4:4.
    int32_t chroma_format;                  // 116
    uint8_t reserved120[4];                 // 120
    // Eight entries of 32 bytes take 256, ending at 380.
    mpeg_v_motion_data motion_data[8];      // 124
    uint8_t reserved380[12];                // 380
    int32_t video_format;                   // 392
    int32_t color_primaries;                // 396
    int32_t transfer_characteristics;       // 400
    int32_t matrix_coefficients;            // 404
    int32_t display_horizontal_size;        // 408
    int32_t display_vertical_size;          // 412
    int32_t write_seq_display_ext;          // 416
    uint8_t reserved420[8];                 // 420
    int32_t load_intra_matrix;              // 428
    int32_t load_non_intra_matrix;          // 432
    int32_t dc_precision;                   // 436
    int32_t topfirst;                       // 440
    // MPEG numbers I, P and B pictures 1, 2 and 3, so the entry for P is element 1, at offset 448.
    int32_t frame_pred_dct_tab[3];          // 444, by picture type - 1
    int32_t reserved456[3];                 // 456
    int32_t qscale_tab[3];                  // 468
    int32_t intravlc_tab[3];                // 480
    int32_t altscan_tab[3];                 // 492
    int32_t repeatfirst;                    // 504
    int32_t progressive_frame;              // 508
    int32_t reserved512[3];                 // 512
    int32_t reaction_parameter;             // 524
    int32_t d0i;                            // 528
    int32_t d0p;                            // 532
    int32_t d0b;                            // 536
    int32_t reserved540;                    // 540
    int32_t fixed_vbv_delay;                // 544
    int32_t vbv_start_margin;               // 548
    int32_t min_picture_fill;               // 552
    // Element row * 8 + column. MPEG headers send matrices in zigzag order, so the entry at row 1,
    // column 0 is element 8 here but third in the stream; code that moves a matrix between the two
    // must reorder it.
    uint8_t intra_quantiser_matrix[64];     // 556, raster order
    uint8_t non_intra_quantiser_matrix[64]; // 620
    uint8_t reserved684[128];               // 684
    // The single byte puts the int32_t and double fields after it on odd offsets. Access them
    // through the record, which the compiler knows to be packed; a plain int32_t or double pointer
    // to one of them would be misaligned.
    int8_t motion_search_mode;              // 812
    int32_t picture_alignment;              // 813
    int32_t embed_svcd_user_blocks;         // 817
    double avg_bit_rate;                    // 821
    double min_bit_rate;                    // 829
    uint8_t reserved837[8];                 // 837
    int32_t motion_estimation;              // 845
    int32_t noise_level;                    // 849
    uint8_t reserved853[4];                 // 853
    int32_t write_pic_display_ext;          // 857
    int32_t frame_centre_horizontal_offset; // 861
    int32_t frame_centre_vertical_offset;   // 865
    int32_t horizontal_size;                // 869
    // The last four bytes, 873 to 876, complete the 877.
    int32_t vertical_size;                  // 873
} mpeg_v_settings;

#pragma pack(pop)

#ifdef __cplusplus
}

#include <cstddef>
// The checks below stand inside the C++ part, so a build of C sources alone does not run them;
// keep at least one C++ file that includes this header. Here, eight 4-byte fields give 32.
static_assert(sizeof(mpeg_v_motion_data) == 32);
// The total alone would miss two changes that cancel out, such as one field widened and a reserved
// array cut by as much. The offset checks catch those.
static_assert(sizeof(mpeg_v_settings) == 877);
// Ten 4-byte fields come before it.
static_assert(offsetof(mpeg_v_settings, option_flags) == 40);
static_assert(offsetof(mpeg_v_settings, frame_rate) == 56);
static_assert(offsetof(mpeg_v_settings, max_bit_rate) == 72);
// Pins the four reserved bytes after max_bit_rate: 72 + 8 + 4.
static_assert(offsetof(mpeg_v_settings, vbv_buffer_size) == 84);
static_assert(offsetof(mpeg_v_settings, chroma_format) == 116);
static_assert(offsetof(mpeg_v_settings, motion_data) == 124);
// 124 + 256 for the motion entries + 12 reserved, so a change to the entry type or their number
// shows up here.
static_assert(offsetof(mpeg_v_settings, video_format) == 392);
static_assert(offsetof(mpeg_v_settings, write_seq_display_ext) == 416);
static_assert(offsetof(mpeg_v_settings, load_intra_matrix) == 428);
static_assert(offsetof(mpeg_v_settings, topfirst) == 440);
static_assert(offsetof(mpeg_v_settings, frame_pred_dct_tab) == 444);
// 444 + 12 for the table + 12 reserved. Together with the next check, which lies 24 bytes on, it
// also fixes intravlc_tab at 480.
static_assert(offsetof(mpeg_v_settings, qscale_tab) == 468);
static_assert(offsetof(mpeg_v_settings, altscan_tab) == 492);
static_assert(offsetof(mpeg_v_settings, repeatfirst) == 504);
static_assert(offsetof(mpeg_v_settings, reaction_parameter) == 524);
static_assert(offsetof(mpeg_v_settings, fixed_vbv_delay) == 544);
static_assert(offsetof(mpeg_v_settings, min_picture_fill) == 552);
static_assert(offsetof(mpeg_v_settings, intra_quantiser_matrix) == 556);
static_assert(offsetof(mpeg_v_settings, non_intra_quantiser_matrix) == 620);
// 620 + 64 for the second matrix + 128 reserved.
static_assert(offsetof(mpeg_v_settings, motion_search_mode) == 812);
// Fails if the packing is lost, since natural alignment would move this field from 813 to 816.
static_assert(offsetof(mpeg_v_settings, picture_alignment) == 813);
static_assert(offsetof(mpeg_v_settings, embed_svcd_user_blocks) == 817);
static_assert(offsetof(mpeg_v_settings, avg_bit_rate) == 821);
static_assert(offsetof(mpeg_v_settings, min_bit_rate) == 829);
// 829 + 8 for the double + 8 reserved.
static_assert(offsetof(mpeg_v_settings, motion_estimation) == 845);
static_assert(offsetof(mpeg_v_settings, noise_level) == 849);
static_assert(offsetof(mpeg_v_settings, write_pic_display_ext) == 857);
static_assert(offsetof(mpeg_v_settings, frame_centre_horizontal_offset) == 861);
static_assert(offsetof(mpeg_v_settings, frame_centre_vertical_offset) == 865);
static_assert(offsetof(mpeg_v_settings, horizontal_size) == 869);
// With the total size above, this also fixes the width of the last field at 4 bytes.
static_assert(offsetof(mpeg_v_settings, vertical_size) == 873);
#endif
