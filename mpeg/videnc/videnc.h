// Exports of the MPEG-1/2 video encoder library (flat C interface).
#pragma once
#include "common/mpeg_v_settings.h"
#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the whole record with the preset of a format code for PAL (pal != 0)
// or NTSC; returns the preset's constant name.
const char* mpegOutVideoDefaults(mpeg_v_settings* settings, int type, int pal);

// Sets the motion-search fields for a speed/quality trade; returns motion_data[0].syf.
int mpegOutVideoPerformance(mpeg_v_settings* settings, int mode, int level, int reserved);

// Option bits: 1 skips the per-format rules, 2 goes on after a failed rule.
// Result: 0, or the code of the first failed rule; 2 for a null record.
int mpegOutVideoChkSettings(get_rc rc, const mpeg_v_settings* settings, unsigned int options, void* reserved);
int mpegOutVideoCheckFirst(get_rc rc, const mpeg_v_settings* settings);
int mpegOutVideoCheckSettings(const mpeg_v_settings* settings);
int mpegOutVideoCheckNext(void);
const char* mpegOutVideoGetLastErrString(void);

// ---- The encoder's life cycle ----
// Records the caller hands in (field order fixed; pointers at the platform's width).

typedef struct videoEncoder videoEncoder;

// mpegOutVideoPutFrameV: one frame with a completion callback called after the put.
typedef struct videoFrameRecord {
    const uint8_t* buffer;
    int32_t pitch;
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    uint32_t flags;
    uint32_t reserved;
    void (*callback)(struct videoFrameRecord* record);
} videoFrameRecord;

// Frame flag 0x40000: a picture that is already coded.
typedef struct videoCodedPicture {
    uint32_t flags;
    uint32_t reserved;
    const uint8_t* data;
    uint32_t length;
    uint32_t word;
} videoCodedPicture;

// Frame flag 0x10000: called (or flags |= 0x100) when the frame's slot is released.
typedef struct videoCompletionRecord {
    uint32_t flags;
    void (*callback)(struct videoCompletionRecord* record);
} videoCompletionRecord;

// Frame flag 0x1000000: steer the decoder buffer to bits over the next pictures.
typedef struct videoTimingRecord {
    uint32_t word0;
    int32_t bits;
    int32_t pictures;
} videoTimingRecord;

// Frame flag 0x100000.
typedef struct videoFrameNotice {
    uint32_t word0;
    void (*callback)(struct videoFrameNotice* notice);
    uint32_t word8, word12;
    uint32_t flags;
    uint32_t word20, word24, word28;
    int32_t decision;
    uint32_t word36;
    uint32_t echo;
    uint32_t word44;
} videoFrameNotice;

// The statistics of one coded picture handed to a videoPictureReport callback.
typedef struct videoPictureStats {
    int32_t words[15];
} videoPictureStats;

// Frame flag 0x80000.
typedef struct videoPictureReport {
    uint32_t word0;
    uint32_t value1;
    uint32_t value2;
    void (*callback)(const videoPictureStats* stats);
} videoPictureReport;

// Init option 0x2000: the end of an earlier stream that this run continues.
typedef struct videoStartState {
    uint32_t word0, word4;
    int32_t gopPictures; // pictures of the current GOP already in the stream
    int32_t iPosition;   // display position of the GOP's I picture
    int32_t vbvBits;     // bits in the decoder buffer; 0 none given
    uint32_t word20, word24, word28;
    int32_t width; // the last picture
    int32_t height;
    uint32_t fourcc;
    uint32_t word44;
    const uint8_t* picture;
    uint32_t word56, word60;
    int32_t pitch;
} videoStartState;

videoEncoder* mpegOutVideoNew(get_rc rc, const mpeg_v_settings* settings, void* reserved, int simd_mode, int user1,
                              int user2);
// values: option words consumed in order by the set bits of flags (pointers at full width).
int mpegOutVideoInit(videoEncoder* enc, bufstream* out, uint32_t flags, const intptr_t* values);
// descriptors: the records the frame flags select, in the kit's order.
int mpegOutVideoPutFrame(videoEncoder* enc, const uint8_t* buffer, int pitch, int width, int height, uint32_t fourcc,
                         uint32_t flags, void* const* descriptors);
int mpegOutVideoPutFrameV(videoEncoder* enc, videoFrameRecord* record);
int mpegOutVideoPut(videoEncoder* enc, const uint8_t* buffer);
int mpegOutVideoPutSeqUD(videoEncoder* enc, const uint8_t* data, int length, int repeat);
int mpegOutVideoPut_UD(void* a, ...);
int mpegOutVideoPutFrame_UD(void* a, ...);
int mpegOutVideoPutFrameV_UD(void* a, ...);
int mpegOutVideoDone(videoEncoder* enc, int abort);
void mpegOutVideoFree(videoEncoder* enc);
uint32_t mpegOutVideoGetMaxBitrate(videoEncoder* enc);

#ifdef __cplusplus
}
#endif
