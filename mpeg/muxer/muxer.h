// libmuxer: the MPEG kit's multiplexer (flat C interface). Interleaves video,
// audio and subpicture elementary streams into MPEG-1 system streams and MPEG-2
// program streams, fed by encoders through byte-stream notices or by files.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Format codes shared by the kit's Defaults and checks.
enum {
    MUX_TYPE_MPEG1 = 0,
    MUX_TYPE_VCD = 1,
    MUX_TYPE_MPEG2 = 2,
    MUX_TYPE_SVCD = 3,
    MUX_TYPE_DVD = 4,
    MUX_TYPE_TS = 5,
    MUX_TYPE_NONE = 7,
    MUX_TYPE_DVB = 8,
    MUX_TYPE_MICROMV = 9,
    MUX_TYPE_DVHS = 10,
    MUX_TYPE_ATSC = 11,
    MUX_TYPE_ATSC_HI = 12,
    MUX_TYPE_DVD_MPEG1 = 13,
    MUX_TYPE_DVD_VR = 14,
    MUX_TYPE_DVD_VR_MPEG1 = 15,
    MUX_TYPE_HDV_HD1 = 18,
    MUX_TYPE_HDV_HD2 = 19,
};

#pragma pack(push, 1)
// 27 little-endian int32, 108 bytes.
typedef struct mpeg_m_settings {
    int32_t pack_delay;   // ms
    int32_t video_delay;  // ms
    int32_t audio1_delay; // ms
    int32_t audio2_delay; // ms
    int32_t sector_size;  // bytes per pack
    int32_t packets_per_pack;
    int32_t audio1_buffer_size; // KB, 0 = default
    int32_t audio2_buffer_size; // KB
    int32_t video_buffer_size;  // KB
    int32_t reserved;
    int32_t computed_bitrate; // accepted, not used
    int32_t mplex_type;       // format code
    int32_t mplex_pulldown;
    int32_t vcd_audio_pad;
    int32_t align_sequence_headers;
    int32_t user_mux_rate; // units of 50 bytes/s, 0 = computed
    int32_t put_private2;
    int32_t frame_timestamps; // 0 all, 1 I and P, 2 I only
    int32_t vbr_multiplex;
    int32_t write_pec; // program end codes
    int32_t svcd_offsets;
    int32_t max_file_size; // MiB, 0 = none
    int32_t mux_start_time;
    int32_t mux_stop_time;
    int32_t reset_clocks;
    int32_t write_end_codes;
    int32_t set_broken_link;
} mpeg_m_settings;

// One input's description, 82 bytes; all zero asks for the defaults.
typedef struct stream_settings {
    uint8_t stream_id;    // 0xE0.. video, 0xC0.. MPEG audio, 0xBD private stream 1
    uint8_t substream_id; // AC-3 0x80.., LPCM 0xA0.., subpicture 0x20..
    int32_t pid;
    int32_t buffer_size; // KB
    int32_t delay;       // ms
    uint32_t flags;      // kind and input flags
    double frame_rate;
    int32_t queue_hint;
    int32_t frame_periods; // per unit, with input flag 0x1
    uint8_t reserved[48];
} stream_settings;

// Initialisation options. The DVD-VR block is a pointer (pointer-width field).
typedef struct mux_init_options {
    uint32_t flags;
    int32_t nit_pid;
    int32_t sdt_pid;
    int32_t eit_pid;
    int32_t tdt_pid;
    int32_t pmt_pid;
    int32_t pcr_pid;
    int32_t psi_interval;       // 27 MHz ticks
    int32_t pcr_interval;       // 27 MHz ticks
    int32_t program_number;     // with flag 0x10
    int32_t network_id;         // with flag 0x20
    int32_t ts_id;              // with flag 0x40
    const uint8_t* dvdvr_block; // 1979 bytes or null
    uint8_t reserved[48];
} mux_init_options;
#pragma pack(pop)

// stream_settings.flags
enum {
    MUX_KIND_VIDEO = 0x10000,
    MUX_KIND_AUDIO = 0x20000,
    MUX_KIND_SUBPIC = 0x40000,
    MUX_INPUT_OWN_TIMES = 0x1, // video: the multiplexer computes the unit times
    MUX_INPUT_FLAG2 = 0x2,
    MUX_INPUT_NO_SCAN = 0x4,   // switches SVCD scan offsets off
    MUX_INPUT_UNIT_FILE = 0x8, // subpicture file of framed units
    MUX_INPUT_ENDS_RUN = 0x20,
};

// mux_init_options.flags
enum {
    MUX_OPT_VCD_ZERO_PADDING = 0x01,
    MUX_OPT_INDEX_DATA = 0x02,
    MUX_OPT_PROGRAM_NUMBER = 0x10,
    MUX_OPT_NETWORK_ID = 0x20,
    MUX_OPT_TS_ID = 0x40,
    MUX_OPT_DVD_NAV = 0x80,
    MUX_OPT_DVDVR_NAV = 0x100,
};

typedef struct mpegMuxer mpegMuxer;

void mpegOutMuxDefaults(mpeg_m_settings* settings, int format);
int32_t mpegOutMuxChkSettings(get_rc rc, const mpeg_m_settings* settings, int32_t flags);
int32_t mpegOutMuxCheckSettings(const mpeg_m_settings* settings);
int32_t mpegOutMuxCheckFirst(get_rc rc, const mpeg_m_settings* settings);
int32_t mpegOutMuxCheckNext(void);
const char* mpegOutMuxGetLastErrString(void);

mpegMuxer* mpegOutMuxNew(get_rc rc, const mpeg_m_settings* settings);
int32_t mpegOutMuxInit(mpegMuxer* mux, bufstream* out, bufstream* audio, bufstream* video);
int32_t mpegOutMuxInitStream(mpegMuxer* mux, const mux_init_options* options, bufstream* out);
int32_t mpegOutMuxInitFile(mpegMuxer* mux, const mux_init_options* options, const char* fileName);
int32_t mpegOutMuxInitNames(mpegMuxer* mux, const char* outName, const char* audio1, const char* audio2,
                            const char* video, int32_t videoOption);
int32_t mpegOutMuxAddStream(mpegMuxer* mux, const stream_settings* ss, bufstream* stream);
int32_t mpegOutMuxAddFile(mpegMuxer* mux, const stream_settings* ss, const char* fileName, int32_t option);
int32_t mpegOutMux(mpegMuxer* mux);
int32_t mpegOutMuxDone(mpegMuxer* mux, int32_t abort);
void mpegOutMuxFree(mpegMuxer* mux);

#ifdef __cplusplus
}
static_assert(sizeof(mpeg_m_settings) == 108);
static_assert(offsetof(mpeg_m_settings, mplex_type) == 44);
static_assert(offsetof(mpeg_m_settings, svcd_offsets) == 80);
static_assert(offsetof(mpeg_m_settings, set_broken_link) == 104);
static_assert(sizeof(stream_settings) == 82);
static_assert(offsetof(stream_settings, flags) == 14);
static_assert(offsetof(stream_settings, frame_rate) == 18);
static_assert(offsetof(stream_settings, frame_periods) == 30);
static_assert(offsetof(mux_init_options, dvdvr_block) == 48);
#endif
