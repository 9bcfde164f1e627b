// libmpegdec: the MPEG reader. Opens elementary streams, MPEG-1 system streams,
// MPEG-2 program and transport streams and segment lists (.mzl), describes their
// streams and counts their frames. Every operation takes the caller's record.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*mpegDecProgressFn)(const char* text, int* abort_word);
typedef int (*mpegDecPrgPrintfFn)(int percent, const char* format, ...);
// File callbacks: open returns a handle or -1; seek/read as lseek64/read with the
// offset split into two 32-bit halves (low first); seek answers 0 on success.
typedef intptr_t (*mpegDecFileOpenFn)(void* user, const char* name);
typedef int (*mpegDecFileSeekFn)(void* user, intptr_t handle, uint32_t low, uint32_t high);
typedef int (*mpegDecFileReadFn)(void* user, intptr_t handle, void* buffer, int count);
typedef void (*mpegDecFileCloseFn)(void* user, intptr_t handle);
typedef int (*mpegDecStreamSeekFn)(void* context, uint32_t low, uint32_t high);
typedef int (*mpegDecStreamReadFn)(void* context, void* buffer, int count);

enum { MPEGDEC_STATE_SIZE = 20372, MPEGDEC_NAME_CAPACITY = 1544 };

typedef struct mpegDecInfo {
    // Inputs, options and callbacks.
    const char* file_name;
    mpegDecProgressFn progress;
    int32_t flags; // 1|2|8 video wanted (and layout when fourcc is 0), 4 audio wanted
    int32_t options2;
    int32_t fast_index; // 1: counts from GOP headers/timestamps; 0: full scan
    int32_t quiet;
    int32_t start_gops;
    int32_t flip_rows;
    void* nr_picture_desc;
    int32_t nr_output_flag;
    int32_t no_reorder;
    int32_t buffer_size; // bytes per reader buffer, 0: 1 MiB
    int32_t options3;
    int32_t audio_choice;
    int32_t video_choice;
    uint32_t fourcc;
    int32_t force_seek;
    uint64_t stream_size;
    mpegDecStreamSeekFn stream_seek;
    mpegDecStreamReadFn stream_read;
    int32_t choice4;
    int32_t subpic_choice;
    int32_t video_dec_flags;
    int32_t audio_dec_flags;
    int32_t search_stop;
    int32_t overlay_subpic;
    int32_t search_mb;
    int32_t dvd_pgc, dvd_sel2, dvd_sel3, dvd_angle;
    // DVD title sets: dvd_pgc is the title to open (from 1), dvd_sel2 the menu language
    // unit (from 0); with dvd_open_menu the title-set menu opens instead of the titles.
    int32_t dvd_open_menu, dvd_title_count, dvd_angle_count;
    mpegDecFileOpenFn file_open_cb;
    mpegDecFileSeekFn file_seek_cb;
    mpegDecFileReadFn file_read_cb;
    mpegDecFileCloseFn file_close_cb;
    int32_t use_file_cb;
    void* file_cb_user;

    // Results of an open.
    int32_t is_open;
    int32_t stream_type; // 0 ES, 1 MPEG-1 system, 2 program stream, 3 transport stream, 4 AV packets
    int32_t video_present;
    int32_t frame_count;
    int32_t width, height;
    int32_t mpeg2;
    double bit_rate;
    double frame_rate;
    double film_rate;
    uint8_t* picture;
    int32_t picture_stride;
    uint8_t *plane_y, *plane_u, *plane_v;
    int32_t stride_y, lines_y, stride_uv, lines_uv;
    uint8_t* coded_frame;
    int32_t coded_frame_size;
    uint8_t* coded_audio; // secondary readers: the last raw audio frame or LPCM bytes
    int32_t coded_audio_size;
    int32_t audio_present;
    int32_t sample_count32;
    int32_t delivered_bytes;
    int32_t sample_rate;
    int32_t stereo;
    int32_t bits_per_sample;
    int32_t layer;
    int32_t audio_mode;
    int32_t audio_bit_rate; // kbit/s
    int32_t sample_bytes;
    int32_t decode_on_seek, decode_audio_on_seek;
    int32_t frame_count_estimated;
    int32_t sequence_found;
    int32_t gop_found;
    int32_t pulldown;
    uint64_t sample_count;
    int32_t first_top_field_first;
    int32_t profile, level;
    int32_t gop_m, gop_n, gop_irregular;
    int32_t aspect_code;
    int32_t frame_rate_code;
    int32_t bit_rate_value, vbv_size, constrained;
    int32_t profile_and_level, progressive_sequence, chroma_format, low_delay;
    int32_t frame_rate_ext_n, frame_rate_ext_d;
    int32_t temporal_reference, picture_type, delivered_picture_type;
    int32_t vbv_delay, picture_structure, top_field_first, repeat_first_field, progressive_frame;
    int32_t drop_frame_flag, gop_hours, gop_minutes, gop_seconds, gop_pictures, closed_gop, broken_link;
    int32_t has_display_extension;
    int32_t colour_primaries, transfer_characteristics, matrix_coefficients;
    int32_t display_horizontal_size, display_vertical_size;
    int32_t has_picture_display_extension;
    int32_t frame_centre_h_offset[3], frame_centre_v_offset[3];
    char name_copy[MPEGDEC_NAME_CAPACITY];
    int32_t channels;
    int32_t frame_bytes, frame_samples;
    // First MPEG audio header: ID, layer code, protection, bit-rate index,
    // sampling index, padding, private, mode extension, copyright, original, emphasis.
    int32_t mpa_id, mpa_layer_code, mpa_protection, mpa_bitrate_index, mpa_sampling_index;
    int32_t mpa_padding, mpa_private, mpa_mode_ext, mpa_copyright, mpa_original, mpa_emphasis;
    int32_t format_class; // 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD, 9, 10, 18, 19
    int32_t gop_tr_limit;
    int32_t mpa_mask, mpa_count;
    int32_t video_mask, video_count;
    int64_t first_time, last_time; // 27 MHz
    int32_t seq_header_len;
    uint8_t seq_header[150];
    int32_t audio_header_len;
    uint8_t audio_header[84]; // from the sync word: 4 MPEG audio, 7 ADTS, 84 AC3, 20 LPCM format
    // Packet-header bytes kept with the sync header: LPCM 6 (substream id, frame count,
    // first access unit pointer, then the emphasis and format bytes in audio_extra2),
    // AC3 4 (substream id, frame count, first access unit pointer); else 0.
    int32_t audio_extra_len;
    uint8_t audio_extra[4];
    uint8_t audio_extra2[2];
    int32_t ac3_mask, ac3_count;
    int32_t pes_audio88_mask, pes_audio88_count, pes_audio90_mask, pes_audio90_count;
    int32_t lpcm_mask, lpcm_count;
    int32_t audio_type; // 1..3 MPEG audio layer, 4 LPCM, 5 AC3, 7 AAC
    // First AC3 frame: syncinfo and bit-stream information in stream order; fields the
    // frame does not carry are 0. ac3_addbsi holds the first ac3_addbsil + 1 bytes.
    int32_t ac3_crc1, ac3_fscod, ac3_frmsizecod, ac3_bsid, ac3_bsmod, ac3_acmod;
    int32_t ac3_cmixlev, ac3_surmixlev, ac3_dsurmod, ac3_lfeon, ac3_dialnorm, ac3_compre, ac3_compr;
    int32_t ac3_langcode, ac3_langcod, ac3_audprodie, ac3_mixlevel, ac3_roomtyp;
    // The second channel of a 1+1 (acmod 0) stream.
    int32_t ac3_dialnorm2, ac3_compr2e, ac3_compr2, ac3_langcod2e, ac3_langcod2, ac3_audprodi2e;
    int32_t ac3_mixlevel2, ac3_roomtyp2;
    int32_t ac3_copyrightb, ac3_origbs, ac3_timecod1e, ac3_timecod1, ac3_timecod2e, ac3_timecod2;
    int32_t ac3_addbsie, ac3_addbsil;
    uint8_t ac3_addbsi[64];
    int32_t growing;
    int32_t gop_span;
    int32_t subpic_present;
    int32_t subpic_mask, subpic_count;
    // Per stream-id bit: the transport PID (0 in program streams).
    int32_t video_pid[16], mpa_pid[32], ac3_pid[8], lpcm_pid[8], subpic_pid[32];
    int32_t video_avc;
    int32_t packet_prefix; // bytes before each transport packet: 0 or 4
    int64_t data_start;    // input position where the stream data begins
    // Subpicture overlay (with overlay_subpic): the time of the first subpicture data
    // (27 MHz), and a palette set by the caller (16 entries of 0, Y, Cr, Cb) that is
    // taken at the next picture when subpic_palette_set is 1 (the flag is cleared then).
    int64_t subpic_first_time;
    int32_t subpic_palette_set;
    uint8_t subpic_palette[64];

    // Resources.
    int32_t state_size; // 20372 for blocks handed to mpegDecNew
    mpegPrintfFn err_printf;
    mpegDecPrgPrintfFn prg_printf;
    mpegPrintfFn wrn_printf;
    mpegPrintfFn inf_printf;
    mpegMallocFn malloc;
    mpegFreeFn free;
    get_rc get_rc;
    void* priv;
} mpegDecInfo;

// Instances of the library's own (record and state in one allocation).
mpegDecInfo* mpegDecNew(get_rc get_rc, mpegDecInfo* block);
// Opens (or reopens) name; a null name reopens the last one. A second open resets the instance.
int mpegDecOpen(mpegDecInfo* info, const char* name);
void mpegDecClose(mpegDecInfo* info);
void mpegDecFree(mpegDecInfo* info);

// Caller-owned records.
int mpegDecInfoInit(mpegDecInfo* info);
int mpegDecOpenMPEG(mpegDecInfo* info);
void mpegDecCloseMPEG(mpegDecInfo* info);
mpegDecInfo* mpegDecOpenExisting(get_rc get_rc, int fd);
void mpegDecCloseExisting(mpegDecInfo* info);
int mpegDecGetInfo(mpegDecInfo* info);

// Frame access: decodes display frame n (from 0) into picture/plane_*; 0 done,
// 2 out of range or nothing to decode, 1 failure. With no_reorder the pictures are
// written into the caller's nr_picture_desc (a twFrameDesc of libtwmpgdec) and
// mpegDecGetNextFrame takes them in coded order.
int mpegDecSeekFrame(mpegDecInfo* info, int frame);
int mpegDecGetNextFrame(mpegDecInfo* info);
// The same over a caller's descriptor (mpegDecOpenExisting) whose position may have
// moved since the last call; output goes to the decoder with each picture (0: into
// the record's picture fields, 1: decoded without delivering).
int mpegDecSeekFrameExisting(mpegDecInfo* info, int frame, int output);
int mpegDecGetNextFrameExisting(mpegDecInfo* info, int output);

// Index files: a video index (.vdx) and audio index (.adx) saved after an open, and
// an open of the file named by file_name that takes them in place of a scan.
int mpegDecSaveIdx(mpegDecInfo* info, const char* audio_name, const char* video_name);
int mpegDecOpenMPEGIdx(mpegDecInfo* info, const char* audio_name, const char* video_name, int in_memory);

// Audio samples (16-bit, interleaved, sample_bytes a sample frame): the next count
// samples, or those from a sample on. Results: the samples written, 0 when none
// were asked, -1 on failure. Before any seek delivery starts at sample 0.
int mpegDecGetNextSample(mpegDecInfo* info, void* buffer, int count);
int mpegDecGetNextSampleExisting(mpegDecInfo* info, void* buffer, int count);
int mpegDecSeekSample64(mpegDecInfo* info, void* buffer, uint64_t sample, int count);
int mpegDecSeekSample(mpegDecInfo* info, void* buffer, uint32_t sample, int count);
int mpegDecSeekSampleExisting(mpegDecInfo* info, void* buffer, uint32_t sample, int count);
// LPCM branches of the above, and the scan that counts an LPCM stream's samples.
int mpegdec_pcm_next_samples(mpegDecInfo* info, void* buffer, int count);
int mpegdec_pcm_seek_sample(mpegDecInfo* info, void* buffer, int64_t sample, int count);
void mpegdec_build_pcm_index(mpegDecInfo* info);
// The LPCM count without an index: from the first packet's time and the last frames'.
void mpegdec_search_pcm(mpegDecInfo* info);
// The first audio frame at or after an input position (LPCM: the first packet): 0,
// 2 past the end or when none follows, -1 without an open audio stream.
int mpegdec_audio_after_byte(mpegDecInfo* info, uint64_t position);
int mpegdec_pcm_after_byte(mpegDecInfo* info, uint64_t position);
// Sample count from the video's time range (first_time .. last_time).
int mpegdec_setup_audio_timing(mpegDecInfo* info);

// Coded-frame access: display frame n's coded picture (from its picture start
// code, an I picture preceded by a GOP header with its group's closed flag) into
// coded_frame/coded_frame_size, with picture_type, temporal_reference and
// closed_gop; with decode_on_seek the frame is also decoded. 0, 2 out of range, 1.
int mpegDecSeekCodedFrame(mpegDecInfo* info, int frame);
// A second reader on an open primary's source: the primary's inputs and choices,
// its own fourcc and get_rc. 0, or 1 (the last-error text tells why).
int mpegDecOpenSecondary(mpegDecInfo* secondary, mpegDecInfo* primary);
void mpegDecCloseSecondary(mpegDecInfo* secondary);
// Opens file_name in a caller-owned record after taking its resources from get_rc.
int mpegDecOpenPrimary(get_rc get_rc, mpegDecInfo* info);
// On a secondary reader: the next coded picture in coded order (with the sequence
// and GOP headers before it) into coded_frame/coded_frame_size, followed in the
// buffer by 00 00 01 B6. 0, or 1 at the end or when the picture does not fit.
int mpegDecGetNextCodedFrame(mpegDecInfo* info);

// Files still being written. The indexes come from index files growing on disk
// (file form; keep_in_memory is accepted, records are always held in memory) or
// from the two index byte streams of the multiplexer's write-with-index stream
// (byte-stream form: the reader installs its notice handlers in them and takes
// each header and record with request(n) and commit(n), so a stream must hold
// what was written into it until it is taken). Either index may be absent (null).
// mpegDecInitTS is called until it returns 0: 1 error, 11 the video index is not
// ready yet, 12 the audio index, 13 a stream reader could not be opened yet.
// Every access first takes in what was indexed since the last one.
int mpegDecOpenTSFile(mpegDecInfo* info, const char* audio_index, const char* video_index, int keep_in_memory);
int mpegDecOpenTSStream(mpegDecInfo* info, bufstream* audio_index, bufstream* video_index);
int mpegDecInitTS(mpegDecInfo* info);
int mpegDecGetNextFrameTS(mpegDecInfo* info);
// Frame -1 only takes in new records.
int mpegDecSeekFrameTS(mpegDecInfo* info, int frame);
// 0, 1 error, 2 the sample is not indexed yet; the samples delivered or the
// seek's result go to the out-parameter. Sample -1 only takes in new records.
int mpegDecGetNextSampleTS(mpegDecInfo* info, void* buffer, int count, int32_t* delivered);
int mpegDecSeekSample64TS(mpegDecInfo* info, void* buffer, int64_t sample, int count, int32_t* result);
int mpegDecSeekSampleTS(mpegDecInfo* info, void* buffer, uint32_t sample, int count, int32_t* result);
int mpegdec_refresh_video_index(mpegDecInfo* info);
int mpegdec_refresh_audio_index(mpegDecInfo* info);
// Notice handlers of the reading side of the index byte streams (owner: the record).
int mpegdec_video_index_notice(bufstream* stream, uint32_t value, uint32_t code, void* data, uint32_t size);
int mpegdec_audio_index_notice(bufstream* stream, uint32_t value, uint32_t code, void* data, uint32_t size);

// The splitter: cut points of a multiplexed file read through stream_seek and
// stream_read (the handle is their context; 0 at a seek keeps the one given before)
// and stream_size. Times are 27 MHz ticks from the stream's start. The byte seeks
// report the picture (or with mode 1 the audio frame) at or after a position; the
// time seeks the picture (mode 0) or audio frame (mode not 0) at a time, with its
// position (1) and the position of the I picture a copy has to start from (2).
int mpegSplit(void);
int mpegSplitOpenStream(mpegDecInfo* info);
int mpegSplitSeekFrame(mpegDecInfo* info);
int mpegSplitSeekSample(mpegDecInfo* info);
int mpegSplitOpenFile(mpegDecInfo* info, void* handle);
void mpegSplitClose(mpegDecInfo* info);
int mpegSplitSeekByte(mpegDecInfo* info, int64_t position, int64_t* time, void* handle, int mode);
int mpegSplitSeekTime(mpegDecInfo* info, int64_t time, int64_t* time1, uint64_t* position1, int64_t* time2,
                      uint64_t* position2, void* handle, int mode);
// Growing forms (see mpegDecOpenTSFile): mpegSplitInitTS until 0 (1, 11 or 12).
int mpegSplitOpenFileTSFile(mpegDecInfo* info, void* handle, const char* audio_index, const char* video_index,
                            int keep_in_memory);
int mpegSplitOpenFileTSStream(mpegDecInfo* info, void* handle, bufstream* audio_index, bufstream* video_index);
int mpegSplitInitTS(mpegDecInfo* info);
int mpegSplitSeekByteTS(mpegDecInfo* info, int64_t position, int64_t* time, void* handle, int mode);
int mpegSplitSeekTimeTS(mpegDecInfo* info, int64_t time, int64_t* time1, uint64_t* position1, int64_t* time2,
                        uint64_t* position2, void* handle, int mode);

// Subpicture overlay steps (they run inside frame delivery when overlay_subpic is set):
// the first subpicture time, a restart after subpic_choice changed, a catch-up to a
// picture time after a seek, feeding one unit, and drawing onto the delivered picture.
int mpegdec_subpic_first_time(mpegDecInfo* info);
int mpegdec_subpic_restart(mpegDecInfo* info);
int mpegdec_subpic_catch_up(mpegDecInfo* info, int64_t time);
int mpegdec_subpic_feed(mpegDecInfo* info);
int overlaySubpic(mpegDecInfo* info, int64_t time);

const char* mpegDecGetLastErrString(void);
int mpegDecSleepFiles(mpegDecInfo* info);
int mpegDecWakeFiles(mpegDecInfo* info);
void mpegDecUpdateFiles(mpegDecInfo* info, int fd);

#ifdef __cplusplus
}
#endif
