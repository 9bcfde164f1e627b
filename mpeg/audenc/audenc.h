// libaudenc: MPEG-1 Layer I/II audio encoder of the MPEG kit (flat C interface).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// Nine little-endian int32, 36 bytes; the sample rate travels beside the record.
typedef struct mpeg_a_settings {
    int32_t audio_mode;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t audio_layer;      // 1 or 2
    int32_t psych_model;      // 1 or 2
    int32_t audio_bitrate;    // bitrate_index 1..14
    int32_t emphasis;         // 0, 1 or 3
    int32_t private_bit;      // 0, 1
    int32_t error_protection; // 1: CRC after the header
    int32_t copyright;        // 0, 1
    int32_t original;         // 0, 1
} mpeg_a_settings;
#pragma pack(pop)

// Information block of notice 0xFFF00000: the frame header as twelve int32 (48 bytes).
typedef struct audenc_frame_header {
    int32_t ID;
    int32_t layer;
    int32_t error_protection;
    int32_t bitrate_index;
    int32_t sampling_frequency;
    int32_t padding_bit;
    int32_t private_bit;
    int32_t mode;
    int32_t mode_extension;
    int32_t copyright;
    int32_t original;
    int32_t emphasis;
} audenc_frame_header;

#pragma pack(push, 1)
// Information block of notice 0xF0002: frame length and time stamp (27 MHz), 12 bytes.
typedef struct audenc_unit_info {
    int32_t length;
    int64_t time;
} audenc_unit_info;
#pragma pack(pop)

typedef struct audenc_object audenc_object;

mpeg_a_settings* mpegOutAudioDefaults(mpeg_a_settings* set, int format);
int32_t mpegOutAudioChkSettings(get_rc rc, const mpeg_a_settings* set, int format, int32_t sampleRate, int32_t flags,
                                void* reserved);
int32_t mpegOutAudioCheckSettings(const mpeg_a_settings* set, int format, int32_t sampleRate);
int32_t mpegOutAudioCheckFirst(get_rc rc, const mpeg_a_settings* set, int format, int32_t sampleRate);
int32_t mpegOutAudioCheckNext(void);
const char* mpegOutAudioGetLastErrString(void);

audenc_object* mpegOutAudioNew(get_rc rc, const mpeg_a_settings* set, int32_t reserved1, int32_t reserved2,
                               int32_t sampleRate);
int32_t mpegOutAudioInit(audenc_object* enc, bufstream* out);
int32_t mpegOutAudioPutBytes(audenc_object* enc, const void* pcm, uint32_t bytes);
int32_t mpegOutAudioDone(audenc_object* enc, int32_t abort);
void mpegOutAudioFree(audenc_object* enc);

#ifdef __cplusplus
}

static_assert(sizeof(mpeg_a_settings) == 36);
static_assert(offsetof(mpeg_a_settings, audio_bitrate) == 12);
static_assert(offsetof(mpeg_a_settings, original) == 32);
static_assert(sizeof(audenc_frame_header) == 48);
static_assert(sizeof(audenc_unit_info) == 12);
static_assert(offsetof(audenc_unit_info, time) == 4);
#endif
