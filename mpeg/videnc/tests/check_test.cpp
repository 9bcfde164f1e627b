// The settings check: one row per rule (tweak -> result code and message).
#include "videnc.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> printed;

int recordPrintf(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    printed.emplace_back(buf);
    return 0;
}

void* recorderRc(const char* name)
{
    return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(recordPrintf) : nullptr;
}

using Tweak = std::function<void(mpeg_v_settings&)>;

struct Rule {
    const char* name;
    int type;
    int pal;
    Tweak tweak;
    int code;
    const char* message; // the first message printed
};

void setSize(mpeg_v_settings& s, int w, int h)
{
    s.horizontal_size = w;
    s.vertical_size = h;
}

const std::vector<Rule>& rules()
{
    static const std::vector<Rule> r = {
        // Type and GOP.
        {"type5", 4, 1, [](auto& s) { s.video_type = 5; }, 0x2002C, "V135:Invalid video mpeg type (5), range is 0 .. 15"},
        {"n129", 4, 1, [](auto& s) { s.i_frame_distance = 129; }, 0x2002D, "V136:Invalid video I frame distance (129), range is 1 .. 128"},
        {"m9", 4, 1, [](auto& s) { s.p_frame_distance = 9; s.i_frame_distance = 18; }, 0x2002E, "V137:Invalid video P frame distance (9), range is 1 .. 8"},
        {"n14m3", 4, 1, [](auto& s) { s.i_frame_distance = 14; }, 0x2002F, "V138:Invalid video I frame distance(14)/P frame distance(3) combination, I distance must be a multiple of the P distance"},
        // Ranges.
        {"aspect_mpeg1", 1, 1, [](auto& s) { s.aspect_ratio_code = 15; }, 0x20007, "V037:Invalid video aspect ratio (15) for MPEG1, range is 1 .. 14"},
        {"aspect_mpeg2", 4, 1, [](auto& s) { s.aspect_ratio_code = 9; }, 0x20007, "V038:Invalid video aspect ratio (9) for MPEG2, range is 1 .. 4"},
        {"frame_rate_code", 4, 1, [](auto& s) { s.frame_rate_code = 9; }, 0x20008, "V039:Invalid video frame rate code (9), range is 1 .. 8"},
        {"min_rate", 4, 1, [](auto& s) { s.min_bit_rate = -1; }, 0x2000C, "V042:Invalid video minimum bit rate (-1), must be >= 0"},
        {"avg_below_min", 4, 1, [](auto& s) { s.avg_bit_rate = 1000000; }, 0x2000B, "V043:Invalid video average bit rate (1000000), must be >= minimum bit rate (3825000)"},
        {"max_below_avg", 4, 1, [](auto& s) { s.max_bit_rate = 5000000; }, 0x2000A, "V044:Invalid video maximum bit rate (5000000), must be >= average bit rate (6000000)"},
        {"max_mpeg2", 2, 1, [](auto& s) { setSize(s, 720, 576); s.max_bit_rate = 300000001; }, 0x2000A, "V046:Invalid video maximum bit rate (300000001) for MPEG2, maximum is 300000000 (high level)"},
        {"max_mpeg1", 13, 1, [](auto& s) { setSize(s, 352, 288); s.max_bit_rate = 15000001; }, 0x2000A, "V045:Invalid video maximum bit rate (15000001) for MPEG1, maximum is 15000000"},
        {"cbr_mpeg2_low", 9, 1, [](auto& s) { s.bit_rate = 191999; }, 0x20009, "V041:Invalid video bit rate (191999) for MPEG2, range is 192000 .. 300000000"},
        {"cbr_mpeg1_high", 1, 1, [](auto& s) { s.bit_rate = 15000001; }, 0x20009, "V040:Invalid video bit rate (15000001) for MPEG1, range is 192000 .. 15000000"},
        {"vbv_mpeg2", 4, 1, [](auto& s) { s.vbv_buffer_size = -1; }, 0x2000D, "V048:Invalid video vbv buffer size (-1) for MPEG2, range is 0 .. 262143"},
        {"vbv_mpeg1", 1, 1, [](auto& s) { s.vbv_buffer_size = 1024; }, 0x2000D, "V047:Invalid video vbv buffer size (1024) for MPEG1, range is 0 .. 1023"},
        {"chroma", 4, 1, [](auto& s) { s.chroma_format = 4; }, 0x2000E, "V049:Invalid video chroma format (4), range is 1 .. 3"},
        {"video_format", 4, 1, [](auto& s) { s.video_format = 6; }, 0x2000F, "V050:Invalid video format (6), range is 0 .. 5"},
        {"primaries", 4, 1, [](auto& s) { s.color_primaries = 3; }, 0x20010, "V051:Invalid video color primaries (3), should be 1, 2 or 4 .. 7"},
        {"transfer", 4, 1, [](auto& s) { s.transfer_characteristics = 9; }, 0x20011, "V052:Invalid video transfer characteristics (9), should be 1, 2 or 4 .. 8"},
        {"matrix", 4, 1, [](auto& s) { s.matrix_coefficients = 0; }, 0x20012, "V053:Invalid video matrix coefficients (0), should be 1, 2 or 4 .. 7"},
        {"display_h", 4, 1, [](auto& s) { s.display_horizontal_size = 16384; }, 0x20013, "V054:Invalid video display horizontal size (16384), range is 0 .. 16383"},
        {"display_v", 4, 1, [](auto& s) { s.display_vertical_size = -1; }, 0x20014, "V055:Invalid video display vertical size (-1), range is 0 .. 16383"},
        {"dc_precision", 4, 1, [](auto& s) { s.dc_precision = 4; }, 0x20015, "V056:Invalid video dc precision (4), range is 0 .. 3"},
        {"pulldown3", 4, 1, [](auto& s) { s.pulldown = 3; }, 0x20016, "V057:Invalid video pulldown flag (3), range is 0 .. 7"},
        {"fhf_mpeg1", 1, 1, [](auto& s) { s.motion_data[0].forw_hor_f_code = 8; }, 0x20017, "V058:Invalid video motion_data[0].forw_hor_f_code (8) for MPEG1, range is 1 .. 7"},
        {"fvf_mpeg1", 1, 1, [](auto& s) { s.motion_data[1].forw_vert_f_code = 0; }, 0x20018, "V059:Invalid video motion_data[1].forw_vert_f_code (0) for MPEG1, range is 1 .. 7"},
        {"fhf_mpeg2", 4, 1, [](auto& s) { s.motion_data[0].forw_hor_f_code = 10; }, 0x20017, "V060:Invalid video motion_data[0].forw_hor_f_code (10) for MPEG2, range is 1 .. 9"},
        {"fvf_mpeg2", 4, 1, [](auto& s) { s.motion_data[2].forw_vert_f_code = 0; }, 0x20018, "V061:Invalid video motion_data[2].forw_vert_f_code (0) for MPEG2, range is 1 .. 9"},
        {"sxf", 4, 1, [](auto& s) { s.motion_data[0].sxf = -1; }, 0x20019, "V062:Invalid video motion_data[0].sxf (-1), must be >= 0"},
        {"syf", 4, 1, [](auto& s) { s.motion_data[1].syf = -2; }, 0x2001A, "V063:Invalid video motion_data[1].syf (-2), must be >= 0"},
        {"bhf_mpeg1", 1, 1, [](auto& s) { s.motion_data[1].back_hor_f_code = 8; }, 0x2001B, "V064:Invalid video motion_data[1].back_hor_f_code (8) for MPEG1, range is 1 .. 7"},
        {"bvf_mpeg1", 1, 1, [](auto& s) { s.motion_data[2].back_vert_f_code = 8; }, 0x2001C, "V065:Invalid video motion_data[2].back_vert_f_code (8) for MPEG1, range is 1 .. 7"},
        {"bhf_mpeg2", 4, 1, [](auto& s) { s.motion_data[1].back_hor_f_code = 0; }, 0x2001B, "V066:Invalid video motion_data[1].back_hor_f_code (0) for MPEG2, range is 1 .. 9"},
        {"bvf_mpeg2", 4, 1, [](auto& s) { s.motion_data[1].back_vert_f_code = 10; }, 0x2001C, "V067:Invalid video motion_data[1].back_vert_f_code (10) for MPEG2, range is 1 .. 9"},
        {"sxb", 4, 1, [](auto& s) { s.motion_data[1].sxb = -1; }, 0x2001D, "V068:Invalid video motion_data[1].sxb (-1), must be >= 0"},
        {"syb", 4, 1, [](auto& s) { s.motion_data[2].syb = -1; }, 0x2001E, "V069:Invalid video motion_data[2].syb (-1), must be >= 0"},
        {"entry_beyond_m_ignored", 4, 1, [](auto& s) { s.motion_data[3].sxf = -5; s.motion_data[7].forw_hor_f_code = 99; }, 0, nullptr},
        // Picture size.
        {"mpeg2_width", 2, 1, [](auto& s) { setSize(s, 1921, 576); }, 0x20002, "V029:Invalid video horizontal size (1921) for MPEG2, range is 16 .. 1920"},
        {"mpeg2_height", 2, 1, [](auto& s) { setSize(s, 720, 15); }, 0x20003, "V030:Invalid video vertical size (15) for MPEG2, range is 16 .. 1088"},
        {"width_1440_level", 2, 1, [](auto& s) { setSize(s, 1441, 576); s.level = 6; }, 0x20004, "V031:Invalid video horizontal size(1441)/level combination"},
        {"width_720_level", 2, 1, [](auto& s) { setSize(s, 721, 576); }, 0x20004, "V032:Invalid video horizontal size(721)/level combination"},
        {"height_608_level", 2, 1, [](auto& s) { setSize(s, 720, 609); }, 0x20005, "V033:Invalid video vertical size(609)/level combination"},
        {"width_352_low", 2, 1, [](auto& s) { setSize(s, 353, 288); s.level = 10; }, 0x20004, "V034:Invalid video horizontal size(353)/level combination"},
        {"height_288_low", 2, 1, [](auto& s) { setSize(s, 352, 289); s.level = 10; }, 0x20005, "V035:Invalid video vertical size(289)/level combination"},
        {"mpeg1_width", 0, 1, [](auto& s) { setSize(s, 4096, 288); }, 0x20000, "V027:Invalid video horizontal size (4096) for MPEG1, range is 16 .. 4095"},
        {"mpeg1_height", 0, 1, [](auto& s) { setSize(s, 352, 0); }, 0x20001, "V028:Invalid video vertical size (0) for MPEG1, range is 16 .. 4095"},
        // Constrained parameters.
        {"cpf_size", 1, 1, [](auto& s) { setSize(s, 768, 592); }, 0x20030, "V139:Invalid video constrained parameters setting (1) for width/height/frame rate"},
        {"cpf_rate", 1, 1, [](auto& s) { s.bit_rate = 1856001; }, 0x20009, "V140:Invalid video bit rate(1856001)/constrained(1) combination, must be <= 1856000"},
        {"cpf_vbv", 1, 1, [](auto& s) { s.vbv_buffer_size = 21; }, 0x2000D, "V141:Invalid video vbv buffer(21)/constrained(1) combination, must be <= 20"},
        {"cpf_fhf", 1, 1, [](auto& s) { s.motion_data[0].forw_hor_f_code = 5; }, 0x20017, "V142:Invalid video motion_data[0].forw_hor_f_code (5) for MPEG1, must be <= 4"},
        {"cpf_fvf", 1, 1, [](auto& s) { s.motion_data[1].forw_vert_f_code = 5; }, 0x20018, "V143:Invalid video motion_data[1].forw_vert_f_code (5) for MPEG1, must be <= 4"},
        {"cpf_bhf", 1, 1, [](auto& s) { s.motion_data[1].back_hor_f_code = 5; }, 0x2001B, "V144:Invalid video motion_data[1].back_hor_f_code (5) for MPEG1, must be <= 4"},
        {"cpf_bvf", 1, 1, [](auto& s) { s.motion_data[2].back_vert_f_code = 5; }, 0x2001C, "V145:Invalid video motion_data[2].back_vert_f_code (5) for MPEG1, must be <= 4"},
        // Profile and level.
        {"profile", 4, 1, [](auto& s) { s.profile = 2; }, 0x2001F, "V070:Invalid video MPEG2 profile (2), must be 1, 4, 5 or 7"},
        {"level", 4, 1, [](auto& s) { s.level = 7; }, 0x20020, "V071:Invalid video MPEG2 level (7), must be 4, 6, 8 or 10"},
        {"profile_level", 4, 1, [](auto& s) { s.profile = 5; s.level = 4; }, 0x20021, "V072:Invalid video profile/level combination"},
        {"simple_m", 4, 1, [](auto& s) { s.profile = 5; }, 0x20022, "V073:Invalid video profile/ P frame distance(3) combination"},
        {"main_chroma", 4, 1, [](auto& s) { s.chroma_format = 2; }, 0x20023, "V074:Invalid video profile/chroma format combination"},
        {"422_chroma", 20, 1, [](auto& s) { setSize(s, 720, 608); s.chroma_format = 3; }, 0x20024, "V075:Invalid video profile/chroma format combination"},
        {"repeatfirst_24", 4, 1, [](auto& s) { s.frame_rate_code = 2; s.repeatfirst = 1; s.progressive_frame = 1; for (auto& t : s.frame_pred_dct_tab) t = 1; }, 0x20025, "V076:Invalid video profile/frame rate(24.00fps)/repeatfirst(1) combination"},
        {"repeatfirst_prog", 4, 1, [](auto& s) { s.progressive_sequence = s.progressive_frame = 1; s.repeatfirst = 1; s.topfirst = 1; for (auto& t : s.frame_pred_dct_tab) t = 1; }, 0x20026, "V077:Invalid video profile/frame rate(25.00fps)/progressive sequence(1)/repeatfirst(1) combination"},
        {"dc11", 4, 1, [](auto& s) { s.dc_precision = 3; }, 0x20027, "V078:Invalid video profile/DC precision combination"},
        {"level_rate", 4, 1, [](auto& s) { s.frame_rate_code = 6; }, 0x20028, "V079:Invalid video level/frame rate(50.00fps) combination"},
        {"fhf_level", 4, 1, [](auto& s) { s.motion_data[0].forw_hor_f_code = 9; }, 0x20017, "V080:Invalid video motion_data[0].forw_hor_f_code (9), must be <= 8"},
        {"fvf_level", 4, 1, [](auto& s) { s.motion_data[0].forw_vert_f_code = 6; }, 0x20018, "V081:Invalid video motion_data[0].forw_vert_f_code (6), must be <= 5"},
        {"bhf_level", 4, 1, [](auto& s) { s.motion_data[1].back_hor_f_code = 9; }, 0x2001B, "V082:Invalid video motion_data[1].back_hor_f_code (9), must be <= 8"},
        {"bvf_field", 4, 1, [](auto& s) { s.fieldpic = 1; s.motion_data[1].back_vert_f_code = 5; }, 0x2001C, "V083:Invalid video motion_data[1].back_vert_f_code (5), must be <= 4"},
        {"sample_rate_level", 2, 1, [](auto& s) { setSize(s, 720, 576); s.frame_rate_code = 5; }, 0x2002B, "V086:Invalid video horizontal size(720)/vertical size(576)/frame rate(30.00fps) combination"},
        {"height_level", 2, 1, [](auto& s) { setSize(s, 720, 608); }, 0x2002A, "V085:Invalid video vertical size(608)/profile/level combination, must be <= 576"},
        {"rate_level", 4, 1, [](auto& s) { s.max_bit_rate = 15000001; }, 0x20009, "V087:Invalid video bit rate(15000001)/level combination, must be <= 15000000"},
        {"vbv_level", 4, 1, [](auto& s) { s.vbv_buffer_size = 113; }, 0x2000D, "V088:Invalid video vbv buffer size(113)/level combination, must be <= 112"},
        // MPEG-1 syntax.
        {"mpeg1_prog", 1, 1, [](auto& s) { s.progressive_sequence = 0; }, 0x20031, "V146:Invalid video progressive sequence (0) for MPEG1, must be 1"},
        {"mpeg1_chroma", 1, 1, [](auto& s) { s.chroma_format = 2; }, 0x20032, "V147:Invalid video chroma format for MPEG1, must be 4:2:0"},
        {"mpeg1_dc", 1, 1, [](auto& s) { s.dc_precision = 1; }, 0x20033, "V148:Invalid video DC precision for MPEG1, must be 8 bit"},
        {"mpeg1_pulldown", 1, 1, [](auto& s) { s.pulldown = 1; }, 0x20034, "V149:Invalid video pulldown flag for MPEG1, must be none"},
        {"mpeg1_qscale", 1, 1, [](auto& s) { s.qscale_tab[1] = 1; }, 0x20035, "V150:Invalid video qscale_tab[1] (1) for MPEG1, must be 0"},
        {"mpeg1_intravlc", 1, 1, [](auto& s) { s.intravlc_tab[2] = 1; }, 0x20036, "V151:Invalid video intravlc_tab[2] (1) for MPEG1, must be 0"},
        {"mpeg1_altscan", 1, 1, [](auto& s) { s.altscan_tab[0] = 1; }, 0x20037, "V152:Invalid video altscan_tab[0] (1) for MPEG1, must be 0"},
        {"mpeg2_cpf", 4, 1, [](auto& s) { s.constrained_parameters_flag = 1; }, 0x20038, "V153:Invalid video constrained parameters flag (1) for MPEG-2, must be 0"},
        // Picture structure and timing.
        {"prog_seq_frame", 4, 1, [](auto& s) { s.progressive_sequence = 1; }, 0x20039, "V154:Invalid video progressive sequence(1)/progressive frame(0) combination, progressive frame must be 1"},
        {"prog_frame_field", 4, 1, [](auto& s) { s.progressive_frame = 1; s.fieldpic = 1; for (auto& t : s.frame_pred_dct_tab) t = 1; }, 0x2003A, "V155:Invalid video progressive frame(1)/fieldpic(1) combination, fieldpic must be 0"},
        {"interlaced_repeat", 4, 1, [](auto& s) { s.repeatfirst = 1; }, 0x2003B, "V156:Invalid video progressive frame(0)/repeatfirst(1) combination, repeatfirst must be 0"},
        {"prog_frame_pred", 4, 1, [](auto& s) { s.progressive_frame = 1; s.frame_pred_dct_tab[0] = 1; s.frame_pred_dct_tab[2] = 1; }, 0x2003C, "V157:Invalid video progressive frame (1)/frame_pred_dct_tab[1](0) combination, must be 1"},
        {"prog_topfirst", 10, 1, [](auto& s) { s.topfirst = 1; }, 0x2003D, "V158:Invalid video progressive sequence(1)/repeatfirst(0)/topfirst(1) combination, must be 0"},
        {"cbr_fixed_delay", 4, 1, [](auto& s) { s.fixed_vbv_delay = 0; }, 0x2003E, "V159:Invalid video constant bitrate(0)/fixed vbv delay(0) combination, must be 0 for CBR or 1 for VBR"},
        {"sxf_fcode", 4, 1, [](auto& s) { s.motion_data[0].sxf = 128; }, 0x2003F, "V160:Invalid video motion_data[0].sxf(128)/forw_hor_f_code(5) combination"},
        {"syf_fcode", 4, 1, [](auto& s) { s.motion_data[0].syf = 64; }, 0x20040, "V162:Invalid video motion_data[0].syf(64)/forw_vert_f_code(4) combination"},
        {"sxb_fcode", 4, 1, [](auto& s) { s.motion_data[1].sxb = 64; }, 0x20041, "V163:Invalid video motion_data[1].sxb(64)/back_hor_f_code(4) combination"},
        {"syb_fcode", 4, 1, [](auto& s) { s.motion_data[2].syb = 32; }, 0x20042, "V164:Invalid video motion_data[2].syb(32)/back_vert_f_code(3) combination"},
        {"field_pictures", 4, 1, [](auto& s) { s.fieldpic = 2; }, 0x20043, "V290:Invalid video fieldpic (2), field pictures are not supported"},
        {"fieldpic_one_is_frames", 4, 1, [](auto& s) { s.fieldpic = 1; }, 0, nullptr},
        {"vbr_quantiser_range", 4, 1, [](auto& s) { s.avg_bit_rate = s.min_bit_rate = 0; s.vbr_quantiser = 1 << 30; }, 0x20044, "V291:Invalid video vbr quantiser (1073741824), range is 0 .. 31"},
        {"vbr_quantiser_negative", 4, 1, [](auto& s) { s.avg_bit_rate = s.min_bit_rate = 0; s.vbr_quantiser = -1; }, 0x20044, "V291:Invalid video vbr quantiser (-1), range is 0 .. 31"},
        {"vbr_quantiser_31", 4, 1, [](auto& s) { s.avg_bit_rate = s.min_bit_rate = 0; s.vbr_quantiser = 31; }, 0, nullptr},
        // The first quantiser of every rate mode comes from it too.
        {"vbr_quantiser_with_average", 4, 1, [](auto& s) { s.vbr_quantiser = 1 << 30; }, 0x20044, "V291:Invalid video vbr quantiser (1073741824), range is 0 .. 31"},
        {"vbr_quantiser_cbr", 9, 1, [](auto& s) { s.vbr_quantiser = 32; }, 0x20044, "V291:Invalid video vbr quantiser (32), range is 0 .. 31"},
        {"vbr_quantiser_cbr_0", 9, 1, [](auto& s) { s.vbr_quantiser = 0; }, 0, nullptr},
        {"vbr_cbr2", 4, 1, [](auto& s) { s.constant_bitrate = 2; }, 0, nullptr},
        {"cbr_192000", 9, 1, [](auto& s) { s.bit_rate = 192000; }, 0, nullptr},
        // VideoCD.
        {"vcd_fps", 1, 1, [](auto& s) { s.frame_rate_code = 5; s.constrained_parameters_flag = 0; }, 0x100, "V089:Invalid video frame rate (30.00fps) for VCD, should be 23.976fps, 25fps or 29.97fps"},
        {"vcd_height_pal", 1, 1, [](auto& s) { s.vertical_size = 240; }, 0x102, "V090:Invalid video vertical size (240) for VCD, should be 288"},
        {"vcd_height_ntsc", 1, 0, [](auto& s) { s.vertical_size = 288; s.constrained_parameters_flag = 0; }, 0x102, "V091:Invalid video vertical size (288) for VCD, should be 240"},
        {"vcd_width", 1, 1, [](auto& s) { s.horizontal_size = 320; }, 0x101, "V092:Invalid video horizontal size (320) for VCD, should be 352"},
        {"vcd_vbr", 1, 1, [](auto& s) { s.constant_bitrate = 0; s.fixed_vbv_delay = 1; }, 0x103, "V093:Invalid video bitrate mode (VBR) for VCD, should be CBR"},
        {"vcd_rate", 1, 1, [](auto& s) { s.bit_rate = 1151930; }, 0x104, "V094:Invalid video bit rate (1151930) for VCD, range is 1140000 .. 1151929"},
        // SuperVCD.
        {"svcd_fps", 3, 1, [](auto& s) { s.frame_rate_code = 1; }, 0x800, "V095:Invalid video frame rate (23.98fps) for SVCD, should be 25fps or 29.97fps"},
        {"svcd_n_pal", 3, 1, [](auto& s) { s.i_frame_distance = 18; }, 0x801, "V096:Invalid video I frame distance (18) for PAL SVCD, should be <= 15"},
        {"svcd_height_pal", 3, 1, [](auto& s) { s.vertical_size = 480; }, 0x802, "V097:Invalid video vertical size (480) for PAL SVCD, should be 576"},
        {"svcd_n_ntsc", 3, 0, [](auto& s) { s.i_frame_distance = 21; }, 0x801, "V098:Invalid video I frame distance (21) for NTSC SVCD, should be <= 18"},
        {"svcd_height_ntsc", 3, 0, [](auto& s) { s.vertical_size = 576; }, 0x802, "V099:Invalid video vertical size (576) for NTSC SVCD, should be 480"},
        {"svcd_width", 3, 1, [](auto& s) { s.horizontal_size = 352; }, 0x803, "V100:Invalid video horizontal size (352) for SVCD, should be 480"},
        {"svcd_m", 3, 1, [](auto& s) { s.p_frame_distance = 5; mpegOutVideoPerformance(&s, 0, 16, 0); }, 0x804, "V101:Invalid video P frame distance (5) for SVCD, should be <= 3"},
        {"svcd_profile", 3, 1, [](auto& s) { s.profile = 1; }, 0x805, "V102:Invalid video profile for SVCD, should be main"},
        {"svcd_user_blocks", 3, 1, [](auto& s) { s.embed_svcd_user_blocks = 0; }, 0x807, "V104:Invalid video svcd embed SVCD user blocks settings (0), should be 1"},
        {"svcd_aspect", 3, 1, [](auto& s) { s.aspect_ratio_code = 1; }, 0x809, "V106:Invalid video aspect ratio for SVCD, should be 4:3 or 16:9"},
        {"svcd_max", 3, 1, [](auto& s) { s.max_bit_rate = 2646849; }, 0x80B, "V108:Invalid video maximum bit rate (2646849) for SVCD, should be <= 2646848"},
        // DVD.
        {"dvd_fps", 4, 1, [](auto& s) { s.frame_rate_code = 1; s.vertical_size = 480; }, 0x4000, "V110:Invalid video frame rate (23.98) for DVD, should be 25fps or 29.97fps"},
        {"dvd_n_pal", 4, 1, [](auto& s) { s.i_frame_distance = 18; }, 0x4001, "V111:Invalid video I frame distance (18) for PAL DVD, should be <= 15"},
        {"dvd_height_pal", 4, 1, [](auto& s) { s.vertical_size = 480; }, 0x4003, "V112:Invalid video vertical size (480) for PAL DVD, should be 576 or 288"},
        {"dvd_transfer_pal", 4, 1, [](auto& s) { s.write_seq_display_ext = 1; s.transfer_characteristics = 4; }, 0x4004, "V113:Invalid video transfer characteristics for PAL DVD, should be ITU-R BT.470-2 System B,G"},
        {"dvd_height_ntsc", 4, 0, [](auto& s) { s.vertical_size = 288; }, 0x4003, "V116:Invalid video vertical size (288) for NTSC DVD, should be 480 or 240"},
        {"dvd_seq_every_gop", 4, 1, [](auto& s) { s.seq_header_every_gop = 0; }, 0x4011, "V166:Invalid write sequence header setting (disabled) for DVD, should be enabled"},
        {"dvd_aspect", 4, 1, [](auto& s) { s.aspect_ratio_code = 4; }, 0x400A, "V123:Invalid video aspect ratio for DVD, should be 4:3 or 16:9"},
        {"dvd_352_wide", 4, 1, [](auto& s) { setSize(s, 352, 288); s.aspect_ratio_code = 3; }, 0x400A, "V124:Invalid video aspect ratio/horizontal size(352) combination for DVD, aspect ratio should be 4:3"},
        {"dvd_max", 4, 1, [](auto& s) { s.max_bit_rate = 9800001; }, 0x400C, "V126:Invalid video maximum bit rate (9800001) for DVD, should be <= 9800000"},
        {"dvd_width_480", 4, 1, [](auto& s) { s.horizontal_size = 480; }, 0x4002, "V130:Invalid video horizontal size (480) for DVD, should be 720, 704 or 352"},
        {"dvdvr_display", 14, 1, [](auto& s) { s.horizontal_size = 544; s.write_seq_display_ext = 1; s.display_horizontal_size = 600; }, 0x4015, "V255:Invalid video horizontal size(544)/display horizontal size(600) combination for DVD-VR, display size should be 480 or 540"},
        {"dvd_display", 4, 1, [](auto& s) { s.write_seq_display_ext = 1; s.display_horizontal_size = 704; }, 0x400D, "V127:Invalid video horizontal size(720)/display horizontal size(704) combination for DVD, display size should be 720 or 540"},
        {"dvd_offset_ok", 4, 1, [](auto& s) { s.write_pic_display_ext = 1; s.frame_centre_horizontal_offset = 1440; }, 0, nullptr},
        {"dvd_offset_720", 4, 1, [](auto& s) { s.write_pic_display_ext = 1; s.frame_centre_horizontal_offset = 1441; }, 0x400E, "V131:Invalid video horizontal size(720)/frame centre horizontal offset(1441) combination for DVD, offset range is -1440 .. 1440"},
        {"dvd_offset_704", 4, 1, [](auto& s) { s.horizontal_size = 704; s.write_pic_display_ext = 1; s.frame_centre_horizontal_offset = 1313; }, 0x400E, "V132:Invalid video horizontal size(704)/frame centre horizontal offset(1313) combination for DVD, offset range is -1312 .. 1312"},
        {"dvdvr_offset_544", 14, 1, [](auto& s) { s.horizontal_size = 544; s.write_pic_display_ext = 1; s.frame_centre_horizontal_offset = 1081; }, 0x4016, "V256:Invalid video horizontal size(544)/frame centre horizontal offset(1081) combination for DVD-VR, offset range is -1080 .. 1080"},
        {"dvd_voffset", 4, 1, [](auto& s) { s.write_pic_display_ext = 1; s.frame_centre_vertical_offset = 2; }, 0x400F, "V133:Invalid video frame centre vertical offset (2) for DVD, should be 0"},
        {"dvd_display_height", 4, 1, [](auto& s) { s.write_seq_display_ext = 1; s.display_vertical_size = 480; }, 0x4006, "V119:Invalid video vertical size(576)/display vertical size(480) combination for DVD, they should be equal"},
        // MPEG-1 DVD.
        {"m1dvd_vbv", 13, 1, [](auto& s) { setSize(s, 352, 288); s.vbv_buffer_size = 40; }, 0x2000D, "V141:Invalid video vbv buffer(40)/constrained(1) combination, must be <= 20"},
        {"m1dvd_width", 13, 1, [](auto& s) { setSize(s, 320, 288); }, 0x4012, "V248:Invalid video horizontal size (320) for MPEG-1 DVD, should be 352"},
        {"m1dvd_aspect", 13, 0, [](auto& s) { setSize(s, 352, 240); s.aspect_ratio_code = 8; }, 0x4013, "V253:Invalid video aspect ratio for MPEG-1 NTSC DVD, should be 12(4:3)"},
        {"m1dvd_cpf", 13, 1, [](auto& s) { setSize(s, 352, 288); s.constrained_parameters_flag = 1; }, 0x4017, "V257:Invalid constrained parameters flag (1) for MPEG-1 DVD, should be 0"},
        // DVB, MicroMV, DVHS, ATSC, HDV.
        {"dvb_profile", 8, 1, [](auto& s) { s.profile = 1; }, 0x12000, "V167:Invalid video profile (1) for DVB, should be simple or main"},
        {"dvb_width", 8, 1, [](auto& s) { s.horizontal_size = 704; }, 0x12006, "V179:Invalid video horizontal size (704) for DVB, should be 720, 640, 544, 480 or 352"},
        {"micromv_n", 9, 1, [](auto& s) { s.i_frame_distance = 15; }, 0x13002, "V182:Invalid video I frame distance (15) for PAL MicroMV, should be <= 12"},
        {"micromv_width", 9, 0, [](auto& s) { s.horizontal_size = 704; }, 0x13008, "V191:Invalid video horizontal size(704) for MicroMV, should be 720"},
        {"dvhs_aspect", 10, 1, [](auto& s) { s.aspect_ratio_code = 2; }, 0x14007, "V208:Invalid video aspect ratio for DVHS HDTV, should be 16:9"},
        {"atsc_720x480", 11, 0, [](auto& s) { setSize(s, 720, 480); s.level = 8; s.max_bit_rate = s.avg_bit_rate = 15000000; s.min_bit_rate = 0; s.vbv_buffer_size = 112; }, 0x15007, "V241:Invalid video horizontal size(720)/vertical size(480) combination for ATSC HDTV, vertical size should be 480 or 576"},
        {"atsc_704x480_ok", 11, 0, [](auto& s) { setSize(s, 704, 480); s.level = 8; s.aspect_ratio_code = 2; s.max_bit_rate = s.avg_bit_rate = 15000000; s.min_bit_rate = 0; s.vbv_buffer_size = 112; }, 0, nullptr},
        {"atsc_rate_pal", 11, 1, [](auto& s) { s.max_bit_rate = 38800001; }, 0x15003, "V233:Invalid video bit rate(38800001) for ATSC HDR, must be <= 38800000"},
        {"atsc_rate_ntsc", 11, 0, [](auto& s) { s.max_bit_rate = 19400001; }, 0x15003, "V234:Invalid video bit rate(19400001) for ATSC, must be <= 19400000"},
        {"hd1_576p_pulldown7", 18, 1, [](auto& s) { setSize(s, 720, 576); s.pulldown = 7; s.aspect_ratio_code = 2; }, 0, nullptr},
        {"hd1_576p_pulldown6", 18, 1, [](auto& s) { setSize(s, 720, 576); s.pulldown = 6; s.aspect_ratio_code = 2; }, 0x16004, "V271:Invalid video frame rate (25.00) for PAL HDV 576P HD1, should be 50 fps"},
        {"hd1_width", 18, 1, [](auto& s) { s.horizontal_size = 1440; s.vertical_size = 720; }, 0x16007, "V275:Invalid video horizontal size (1440) for HDV HD1, should be 720 or 1280"},
        {"hd2_rate", 19, 1, [](auto& s) { s.bit_rate = 24999999.9; }, 0x1600A, "V284:Invalid video bitrate (24999999) for HDV HD2, should be 25000000 Mbps"},
        {"hd2_end_code", 19, 1, [](auto& s) { s.write_seq_end_code = 1; }, 0x1600E, "V289:Invalid video sequence end code (1) for HDV HD2, should be 0"},
        {"hd2_primaries", 19, 0, [](auto& s) { s.color_primaries = 5; }, 0x1600B, "V286:Invalid video color primaries (5) for HDV HD2, should be 1"},

        // More format rules.
        {"svcd_level", 3, 1, [](auto& s) { s.level = 6; }, 0x806, "V103:Invalid video level for SVCD, should be main"},
        {"svcd_prog", 3, 1, [](auto& s) { s.progressive_sequence = s.progressive_frame = 1; for (auto& t : s.frame_pred_dct_tab) t = 1; }, 0x808, "V105:Invalid video progressive sequence (1) for SVCD, should be 0"},
        {"svcd_cbr_rate", 3, 1, [](auto& s) { s.constant_bitrate = 1; s.fixed_vbv_delay = 0; s.bit_rate = 2646849; }, 0x80A, "V107:Invalid video bit rate (2646849) for SVCD, should be <= 2646848"},
        {"dvd_primaries_pal", 4, 1, [](auto& s) { s.write_seq_display_ext = 1; s.color_primaries = 4; }, 0x4005, "V114:Invalid video color primaries for PAL DVD, should be ITU-R BT.470-2 System B,G"},
        {"dvd_n_ntsc", 4, 0, [](auto& s) { s.i_frame_distance = 21; }, 0x4001, "V115:Invalid video I frame distance (21) for NTSC DVD, should be <= 18"},
        {"dvd_transfer_ntsc", 4, 0, [](auto& s) { s.write_seq_display_ext = 1; s.transfer_characteristics = 5; }, 0x4004, "V117:Invalid video transfer characteristics for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M"},
        {"dvd_primaries_ntsc", 4, 0, [](auto& s) { s.write_seq_display_ext = 1; s.color_primaries = 5; }, 0x4005, "V118:Invalid video color primaries for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M"},
        {"dvd_profile", 4, 1, [](auto& s) { s.profile = 1; }, 0x4007, "V120:Invalid video profile for DVD, should be simple or main"},
        {"dvd_240_interlaced", 4, 0, [](auto& s) { s.horizontal_size = 352; s.vertical_size = 240; }, 0x4009, "V122:Invalid video progressive sequence(0)/vertical size(240) combination for DVD, progressive sequence should be 1"},
        {"dvd_cbr_rate", 4, 1, [](auto& s) { s.constant_bitrate = 1; s.fixed_vbv_delay = 0; s.bit_rate = 9800001; }, 0x400B, "V125:Invalid video bit rate (9800001) for DVD, should be <= 9800000"},
        {"dvd_704_288", 4, 1, [](auto& s) { s.horizontal_size = 704; s.vertical_size = 288; }, 0x4002, "V128:Invalid video horizontal size(704)/vertical size(288) combination for DVD, vertical size should be 480 or 576"},
        {"dvd_352_display", 4, 1, [](auto& s) { setSize(s, 352, 288); s.write_seq_display_ext = 1; s.display_horizontal_size = 300; s.display_vertical_size = 288; }, 0x400D, "V129:Invalid video horizontal size(352)/display horizontal size(300) combination for DVD, display size should be 352 or 360"},
        {"dvd_matrix", 4, 1, [](auto& s) { s.write_seq_display_ext = 1; s.matrix_coefficients = 1; }, 0x4010, "V134:Invalid video matrix coefficients for DVD, should be ITU-R BT.470-2 System B,G or SMPTE 170M"},
        {"m1dvd_height_pal", 13, 1, [](auto& s) { setSize(s, 352, 240); }, 0x4014, "V249:Invalid video vertical size (240) for MPEG-1 PAL DVD, should be 288"},
        {"m1dvd_aspect_pal", 13, 1, [](auto& s) { setSize(s, 352, 288); s.aspect_ratio_code = 3; }, 0x4013, "V250:Invalid video aspect ratio for MPEG-1 PAL DVD, should be 8(4:3)"},
        {"m1dvdvr_aspect_pal", 15, 1, [](auto& s) { setSize(s, 352, 288); s.aspect_ratio_code = 12; }, 0x4013, "V251:Invalid video aspect ratio for MPEG-1 PAL DVD-VR, should be 8(4:3) or 3(16:9)"},
        {"m1dvd_height_ntsc", 13, 0, [](auto& s) { setSize(s, 352, 288); }, 0x4014, "V252:Invalid video vertical size (288) for MPEG-1 NTSC DVD, should be 240"},
        {"m1dvdvr_aspect_ntsc", 15, 0, [](auto& s) { setSize(s, 352, 240); s.aspect_ratio_code = 8; }, 0x4013, "V254:Invalid video aspect ratio for MPEG-1 NTSC DVD-VR, should be 12(4:3) or 6(16:9)"},
        {"m1dvd_cbr_cpf", 13, 1, [](auto& s) { setSize(s, 352, 288); s.constant_bitrate = 1; s.fixed_vbv_delay = 0; s.bit_rate = 1150000; }, 0x4017, "V257:Invalid constrained parameters flag (0) for MPEG-1 DVD, should be 1"},
        {"dvb_height_pal", 8, 1, [](auto& s) { s.vertical_size = 480; }, 0x12001, "V168:Invalid video vertical size (480) for PAL DVB SDTV, should be 576 or 288"},
        {"dvb_height_ntsc", 8, 0, [](auto& s) { s.vertical_size = 288; }, 0x12001, "V170:Invalid video vertical size (288) for NTSC DVB SDTV, should be 480 or 240"},
        {"dvb_chroma", 8, 1, [](auto& s) { s.profile = 1; s.chroma_format = 2; }, 0x12000, "V167:Invalid video profile (1) for DVB, should be simple or main"},
        {"dvb_seq", 8, 1, [](auto& s) { s.seq_header_every_gop = 0; }, 0x12004, "V173:Invalid write sequence header setting (disabled) for DVB, should be enabled"},
        {"dvb_hd_aspect", 8, 1, [](auto& s) { setSize(s, 1920, 1088); s.level = 4; s.max_bit_rate = 8000000; }, 0x12005, "V174:Invalid video aspect ratio for DVB HDTV, should be 16:9 or 2.21:1"},
        {"dvb_640", 8, 0, [](auto& s) { s.horizontal_size = 640; s.vertical_size = 240; }, 0x12006, "V176:Invalid video horizontal size(640)/vertical size(240) combination for DVB SDTV, vertical size should be 480"},
        {"micromv_profile", 9, 1, [](auto& s) { s.profile = 5; s.p_frame_distance = 1; }, 0x13000, "V180:Invalid video profile for MicroMV, should be main"},
        {"micromv_height", 9, 1, [](auto& s) { s.vertical_size = 288; }, 0x13003, "V183:Invalid video vertical size (288) for PAL MicroMV, should be 576"},
        {"micromv_n_ntsc", 9, 0, [](auto& s) { s.i_frame_distance = 18; }, 0x13002, "V185:Invalid video I frame distance (18) for NTSC MicroMV, should be <= 15"},
        {"micromv_seq", 9, 1, [](auto& s) { s.seq_header_every_gop = 0; }, 0x13006, "V189:Invalid write sequence header setting (disabled) for MicroMV, should be enabled"},
        {"micromv_aspect", 9, 1, [](auto& s) { s.aspect_ratio_code = 1; }, 0x13007, "V190:Invalid video aspect ratio for MicroMV, should be 4:3 or 16:9"},
        {"dvhs_profile", 10, 1, [](auto& s) { s.profile = 1; }, 0x14000, "V192:Invalid video profile for DVHS, should be main"},
        {"dvhs_level", 10, 1, [](auto& s) { setSize(s, 352, 288); s.frame_rate_code = 3; s.level = 10; s.max_bit_rate = s.avg_bit_rate = 4000000; s.min_bit_rate = 0; s.vbv_buffer_size = 29; mpegOutVideoPerformance(&s, 0, 8, 0); }, 0x14001, "V193:Invalid video level for DVHS, should be main, high1440 or high"},
        {"dvhs_hd_height", 10, 1, [](auto& s) { s.vertical_size = 704; }, 0x14002, "V198:Invalid video vertical size (704) for PAL DVHS HDTV, should be 576, 720 or 1080"},
        {"dvhs_sd_height", 10, 1, [](auto& s) { setSize(s, 720, 480); s.level = 8; s.frame_rate_code = 3; s.max_bit_rate = s.avg_bit_rate = 8000000; s.min_bit_rate = 0; s.vbv_buffer_size = 112; }, 0x14002, "V194:Invalid video vertical size (480) for PAL DVHS SDTV, should be 576 or 288"},
        {"dvhs_1280_prog", 10, 1, [](auto& s) { s.progressive_sequence = s.progressive_frame = 0; }, 0x14008, "V209:Invalid video progressive sequence (0) for DVHS HDTV, should be 1"},
        {"dvhs_width", 10, 1, [](auto& s) { s.horizontal_size = 1024; }, 0x14006, "V221:Invalid video horizontal size (1024) for DVHS HDTV, should be 720, 1280, 1440 or 1920"},
        {"atsc_profile", 11, 1, [](auto& s) { s.profile = 1; }, 0x15000, "V229:Invalid video profile (1) for ATSC HDTV, should be main"},
        {"atsc_height_ntsc", 11, 0, [](auto& s) { s.vertical_size = 1088; }, 0x15001, "V231:Invalid video vertical size (1088) for NTSC ATSC HDTV, should be 480, 720 or 1080"},
        {"atsc_vbv", 11, 1, [](auto& s) { s.vbv_buffer_size = 489; }, 0x15005, "V236:Invalid video vbv buffer size (489) for ATSC HDTV, should be <= 488"},
        {"atsc_seq", 11, 1, [](auto& s) { s.seq_header_every_gop = 0; }, 0x15006, "V237:Invalid write sequence header setting (disabled) for ATSC HDTV, should be enabled"},
        {"atsc_1920_aspect", 11, 1, [](auto& s) { s.aspect_ratio_code = 2; }, 0x15008, "V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9"},
        {"atsc_width", 11, 1, [](auto& s) { s.horizontal_size = 1440; }, 0x15007, "V247:Invalid video horizontal size (1440) for ATSC HDTV, should be 352, 480, 544, 640, 704, 720, 1280 or 1920"},
        {"hd1_profile", 18, 1, [](auto& s) { s.profile = 1; }, 0x16000, "V258:Invalid video profile for HDV, should be main"},
        {"hd1_n_pal", 18, 1, [](auto& s) { s.i_frame_distance = 18; }, 0x16002, "V260:Invalid video GOP size (18) for PAL HDV, should be <= 15"},
        {"hd1_height", 18, 1, [](auto& s) { s.vertical_size = 480; }, 0x16003, "V266:Invalid video vertical size (480) for PAL HDV HD1, should be 576 or 720"},
        {"hd1_seq", 18, 1, [](auto& s) { s.seq_header_every_gop = 0; }, 0x16005, "V268:Invalid write sequence header setting (disabled) for HDV, should be enabled"},
        {"hd1_aspect", 18, 1, [](auto& s) { s.aspect_ratio_code = 2; }, 0x16006, "V274:Invalid video aspect ratio for HDV 720P HD1, should be 16:9"},
        {"hd2_level", 19, 1, [](auto& s) { s.level = 4; }, 0x16001, "V277:Invalid video level for HDV HD2, should be high1440"},
        {"hd2_width", 19, 1, [](auto& s) { s.horizontal_size = 1280; }, 0x16007, "V280:Invalid video horizontal size (1280) for HDV HD2, should be 1440"},
        {"hd2_aspect", 19, 1, [](auto& s) { s.aspect_ratio_code = 2; }, 0x16006, "V282:Invalid video aspect ratio for HDV HD2, should be 16:9"},
        {"hd2_vbr", 19, 1, [](auto& s) { s.constant_bitrate = 0; s.fixed_vbv_delay = 1; s.min_bit_rate = 0; }, 0x16009, "V283:Invalid video variable bitrate for HDV HD2, should be constant"},
        {"hd2_prog", 19, 1, [](auto& s) { s.progressive_sequence = s.progressive_frame = 1; s.topfirst = 0; for (auto& t : s.frame_pred_dct_tab) t = 1; }, 0x16008, "V285:Invalid video progressive sequence (1) for HDV HD2, should be 0"},
        {"hd2_transfer", 19, 1, [](auto& s) { s.transfer_characteristics = 5; }, 0x1600C, "V287:Invalid video transfer characteristics (5) for HDV HD2, should be 1"},
        {"hd2_matrix", 19, 0, [](auto& s) { s.matrix_coefficients = 5; }, 0x1600D, "V288:Invalid video matrix coefficients (5) for HDV HD2, should be 1"},
    };
    return r;
}

TEST(VidencSettingsCheck, OneRowPerRule)
{
    for (const Rule& r : rules()) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, r.type, r.pal);
        r.tweak(s);
        printed.clear();
        const int code = mpegOutVideoChkSettings(recorderRc, &s, 0, nullptr);
        EXPECT_EQ(code, r.code) << r.name;
        if (r.message) {
            ASSERT_FALSE(printed.empty()) << r.name;
            EXPECT_EQ(printed[0], r.message) << r.name;
            EXPECT_EQ(printed.size(), 1u) << r.name; // option 0 stops at the first failure
        } else if (r.code == 0) {
            EXPECT_TRUE(printed.empty()) << r.name << ": " << (printed.empty() ? "" : printed[0]);
        }
    }
}

TEST(VidencSettingsCheck, Options)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.p_frame_distance = 0;
    printed.clear();
    EXPECT_EQ(mpegOutVideoChkSettings(recorderRc, &s, 2, nullptr), 0x2002E);
    ASSERT_GE(printed.size(), 1u);
    EXPECT_EQ(printed[0], "V137:Invalid video P frame distance (0), range is 1 .. 8");
    for (const std::string& m : printed) EXPECT_NE(m.substr(0, 4), "V138"); // no divisibility test with M 0
    printed.clear();
    EXPECT_EQ(mpegOutVideoChkSettings(recorderRc, &s, 0, nullptr), 0x2002E);
    EXPECT_EQ(printed.size(), 1u);

    // Option 2 prints every violation and keeps the first code.
    mpegOutVideoDefaults(&s, 4, 1);
    s.i_frame_distance = 0;
    s.aspect_ratio_code = 9;
    printed.clear();
    EXPECT_EQ(mpegOutVideoChkSettings(recorderRc, &s, 2, nullptr), 0x2002D);
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed[0].substr(0, 4), "V136");
    EXPECT_EQ(printed[1].substr(0, 4), "V038");
    bool dvd = false;
    for (const std::string& m : printed) dvd |= m.substr(0, 4) == "V123";
    EXPECT_TRUE(dvd);

    // The largest sizes the fields hold reach the sample-rate rule (every violation is checked):
    // its rate is out of every integer's range, and the rule still refuses it.
    for (int progressive : {1, 0}) {
        mpegOutVideoDefaults(&s, 4, 1);
        setSize(s, 2147483647, 2147483647);
        s.progressive_sequence = progressive;
        printed.clear();
        EXPECT_NE(mpegOutVideoChkSettings(recorderRc, &s, 2, nullptr), 0);
        bool v086 = false;
        for (const std::string& m : printed) v086 |= m.substr(0, 4) == "V086";
        EXPECT_TRUE(v086) << progressive;
    }

    // HDV HD2 at frame-rate code 6 is of the 25 Hz class.
    mpegOutVideoDefaults(&s, 19, 1);
    s.frame_rate_code = 6;
    printed.clear();
    mpegOutVideoChkSettings(recorderRc, &s, 2, nullptr);
    bool v278 = false;
    for (const std::string& m : printed)
        v278 |= m == "V278:Invalid video frame rate code (6) for PAL HDV HD2, should be 3";
    EXPECT_TRUE(v278);

    // Option 1 skips the format rules.
    mpegOutVideoDefaults(&s, 4, 1);
    setSize(s, 352, 288);
    s.aspect_ratio_code = 3;
    EXPECT_EQ(mpegOutVideoChkSettings(nullptr, &s, 1, nullptr), 0);
    EXPECT_EQ(mpegOutVideoChkSettings(nullptr, &s, 0, nullptr), 0x400A);

    // Simple profile at high level: V072, then every limit against the zero row.
    mpegOutVideoDefaults(&s, 4, 1);
    s.profile = 5;
    s.level = 4;
    printed.clear();
    EXPECT_EQ(mpegOutVideoChkSettings(recorderRc, &s, 3, nullptr), 0x20021);
    int zeroRow = 0;
    for (const std::string& m : printed)
        zeroRow += m.substr(0, 4) == "V084" || m.substr(0, 4) == "V085" || m.substr(0, 4) == "V088";
    EXPECT_EQ(zeroRow, 3);
}

TEST(VidencSettingsCheck, NullRecordAndExports)
{
    printed.clear();
    EXPECT_EQ(mpegOutVideoChkSettings(recorderRc, nullptr, 0, nullptr), 2);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "V165:Invalid mpeg_v_settings parameter");
    EXPECT_EQ(mpegOutVideoCheckSettings(nullptr), 2);
    EXPECT_EQ(mpegOutVideoChkSettings(nullptr, nullptr, 0, nullptr), 2);
    EXPECT_EQ(mpegOutVideoCheckNext(), 0);
    EXPECT_STREQ(mpegOutVideoGetLastErrString(), "");
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.vbv_buffer_size = 113;
    printed.clear();
    EXPECT_EQ(mpegOutVideoCheckFirst(recorderRc, &s), 0x2000D);
    EXPECT_EQ(printed.size(), 1u);
    printed.clear();
    EXPECT_EQ(mpegOutVideoCheckSettings(&s), 0x2000D);
    EXPECT_TRUE(printed.empty());
}

} // namespace
