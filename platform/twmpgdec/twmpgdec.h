// libtwmpgdec: the run-time decoder library of the MPEG reader. Each decoder is a
// kit byte stream: coded bytes go in through its copy operation, controls and
// queries through its notice operation (codes below).
#pragma once
#include <stdint.h>

#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TWDEC_RESET = 0x10000,         // before decoding from a new position
    TWDEC_TARGET = 0x10001,        // info: twFrameDesc* of the next picture (video); twSampleOut* (audio)
    TWDEC_FLAGS = 0x10002,         // offset: decoder flags
    TWDEC_STATUS = 0x10003,        // result: status bits
    TWDEC_SEQUENCE_INFO = 0x10004, // info: const twSequenceInfo** (4 bytes in the original layout)
    TWDEC_GOP_INFO = 0x10005,      // info: const twGopInfo**
    TWDEC_PICTURE_INFO = 0x10006,  // info: const twPictureInfo**
    TWDEC_OUTPUT = 0x10007,        // info: twFrameDesc*: write the last picture there
    TWDEC_NR_RESET = 0x1000c,
    TWDEC_OUTPUT_BLACK = 0x1000e, // no picture: the frame was filled black by the caller
    TWDEC_NR_STATUS = 0x10010,
    TWDEC_SEQUENCE_NEXT = 0x101B3, // the kept sequence header follows
    TWDEC_AUDIO_NEXT = 0x10fff,    // the kept audio header follows
    TWDEC_PARSER_INIT = 0x10202,   // the kept header was put: 0 when the parser is ready
    // Subpicture stream (TWDEC_RESET forgets what was taken in; TWDEC_STATUS bit 0: a
    // whole unit has been taken in).
    TWDEC_SUBPIC_DRAW = 0x10020,         // info: twFrameDesc*: draw the subpicture due at the picture time
    TWDEC_SUBPIC_DUE = 0x10021,          // info: int64_t out: pictures before this time need no new unit
    TWDEC_SUBPIC_PALETTE = 0x10023,      // info: 64 bytes, 16 entries of 0, Y, Cr, Cb
    TWDEC_SUBPIC_DATA_TIME = 0x10024,    // info: int64_t: time (27 MHz) of the data fed next
    TWDEC_SUBPIC_PICTURE_TIME = 0x10025, // info: int64_t: time of the picture drawn next
};

// Status bits.
enum {
    TWDEC_ST_RESULT = 0x1,
    TWDEC_ST_SEQUENCE = 0x100,
    TWDEC_ST_GOP = 0x400,
    TWDEC_ST_END = 0x2000,
    TWDEC_ST_DECODED = 0x200000,
    TWDEC_ST_COMPLETE = 0x400000,
    TWDEC_ST_HELD = 0x800000,
    TWDEC_ST_NOREORDER_DONE = 0x1000000,
    TWDEC_ST_EMPTY = 0x2000000,
};

// Picture description exchanged with the reader (64 bytes with 32-bit pointers;
// the field order is kept with pointer-width fields).
typedef struct twFrameDesc {
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    int32_t reserved0;
    uint8_t* planes[3]; // luma or packed plane, then the two chroma planes in memory order
    void* reserved1;
    int32_t strides[3]; // negative: bottom-up (the pointer addresses the top row)
    int32_t reserved2[5];
} twFrameDesc;

// The records of notices 0x10004, 0x10005 and 0x10006: 7, 7 and 40 words.
typedef struct twSequenceInfo {
    int32_t width, height, aspect_code, frame_rate_code, bit_rate_value, vbv_size, constrained;
} twSequenceInfo;

typedef struct twGopInfo {
    int32_t drop_frame_flag, hours, minutes, seconds, pictures, closed_gop, broken_link;
} twGopInfo;

typedef struct twPictureInfo {
    int32_t temporal_reference;
    int32_t picture_coding_type; // 1 I, 2 P, 3 B
    int32_t frame_type;
    int32_t vbv_delay;
    int32_t full_pel_forward, forward_f_code, full_pel_backward, backward_f_code;
    int32_t f_code[4];
    int32_t intra_dc_precision;
    int32_t picture_structure; // 3 frame
    int32_t top_field_first, frame_pred_frame_dct, concealment_motion_vectors, q_scale_type, intra_vlc_format,
        alternate_scan, repeat_first_field, chroma_420_type, progressive_frame;
    int32_t composite_display_flag, v_axis, field_sequence, subcarrier, burst_amplitude, subcarrier_phase;
    int32_t frame_centre_offset_count;
    int32_t frame_centre_h_offset[3], frame_centre_v_offset[3];
    int32_t load_intra_matrix, load_non_intra_matrix, load_chroma_intra_matrix, load_chroma_non_intra_matrix;
} twPictureInfo;

typedef struct twSampleOut {
    void* address;
    int32_t size;
} twSampleOut;

bufstream* open_MPEGdec_Video_stream_ex(get_rc rc, int a, int b);
bufstream* open_MPEGdec_Audio_stream_ex(get_rc rc, int a, int b);
bufstream* open_MPEGdec_Subpic_stream(get_rc rc, int pal, int b);

#ifdef __cplusplus
}
#endif
