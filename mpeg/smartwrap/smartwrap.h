// libsmartwrap: smart rendering in front of the video encoder. Unchanged frames of
// an attached source are passed to the encoder as the source's coded pictures
// while the stream structure allows; rendered frames, and the held B pictures
// around them, are encoded (flat C interface).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "audenc/audenc.h"
#include "common/mpeg_v_settings.h"
#include "common/mpegkit.h"
#include "mpegdec/mpegdec.h"
#include "videnc.h"

#ifdef __cplusplus
extern "C" {
#endif

// The wrapper object; its head is a copy of the settings handed to New.
typedef struct smartwrapper_tt smartwrapper_tt;

// Result bits of the input check.
enum {
    SMARTWRAP_PARAMETER_ERROR = 0x2,
    SMARTWRAP_VIDEO_COPY = 0x10,
    SMARTWRAP_AUDIO_COPY = 0x20,
    SMARTWRAP_VIDEO_COPY_OTHER_RATE = 0x40,
    SMARTWRAP_VIDEO_DIFFERS = 0x100,
    SMARTWRAP_NO_VIDEO_SETTINGS = 0x200,
    SMARTWRAP_WIDTH = 0x400,
    SMARTWRAP_HEIGHT = 0x800,
    SMARTWRAP_P_DISTANCE = 0x1000,
    SMARTWRAP_I_DISTANCE = 0x2000,
    SMARTWRAP_MPEG_KIND = 0x4000,
    SMARTWRAP_RATE_MODE = 0x8000,
    SMARTWRAP_FIELD_ORDER = 0x20000,
    SMARTWRAP_FRAME_RATE = 0x40000,
    SMARTWRAP_AUDIO_DIFFERS = 0x100000,
    SMARTWRAP_NO_AUDIO_SETTINGS = 0x200000,
    SMARTWRAP_LAYER = 0x400000,
    SMARTWRAP_SAMPLE_RATE = 0x800000,
    SMARTWRAP_BITRATE_CODE = 0x1000000,
    SMARTWRAP_CRC = 0x2000000,
    SMARTWRAP_MODE = 0x4000000,
};

smartwrapper_tt* smartWrapperNew(get_rc rc, const mpeg_v_settings* settings, void* reserved, int simd_mode, int user1,
                                 int user2);
smartwrapper_tt* smartWrapperVideoNew(get_rc rc, const mpeg_v_settings* settings, void* reserved, int simd_mode,
                                      int user1, int user2);
int smartWrapperInit(smartwrapper_tt* w, bufstream* out, uint32_t flags);
int smartWrapperVideoInit(smartwrapper_tt* w, bufstream* out, uint32_t flags, const intptr_t* values);
// frame: the source frame number (display order); rendered: the frame was changed.
int smartWrapperPutFrame(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer, int stride, int width,
                         int height, uint32_t fourcc, uint32_t flags);
int smartWrapperVideoPutFrame(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer, int stride, int width,
                              int height, uint32_t fourcc, uint32_t flags, void* const* descriptors);
int smartWrapperPutFrameV(smartwrapper_tt* w, int frame, int rendered, videoFrameRecord* record);
int smartWrapperVideoPutFrameV(smartwrapper_tt* w, int frame, int rendered, videoFrameRecord* record);
// A "BGR4" picture of the settings' size.
int smartWrapperPut(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer);
int smartWrapperVideoPut(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer);
int smartWrapperDone(smartwrapper_tt* w, int abort);
void smartWrapperFree(smartwrapper_tt* w);

const char* smartWrapperDefaults(mpeg_v_settings* settings, int type, int pal);
const char* smartWrapperVideoDefaults(mpeg_v_settings* settings, int type, int pal);
int smartWrapperPerformance(mpeg_v_settings* settings, int mode, int level, int reserved);
int smartWrapperVideoPerformance(mpeg_v_settings* settings, int mode, int level, int reserved);
int smartWrapperCheckSettings(const mpeg_v_settings* settings);
int smartWrapperVideoCheckSettings(const mpeg_v_settings* settings);
int smartWrapperVideoCheckNext(const mpeg_v_settings* settings);
int smartWrapperVideoCheckFirst(get_rc rc, const mpeg_v_settings* settings);
int smartWrapperVideoChkSettings(get_rc rc, const mpeg_v_settings* settings, unsigned int options, void* reserved);
int smartWrapperGetMaxBitrate(smartwrapper_tt* w);
int smartWrapperVideoGetMaxBitrate(smartwrapper_tt* w);
const char* smartWrapperGetLastErrString(void);
const char* smartWrapperVideoGetLastErrString(void);

// Audio: encoders are not created through the wrapper.
void* smartWrapperAudioNew(get_rc rc, const mpeg_a_settings* settings, int a, int b, int c, int d);
int smartWrapperAudioInit(void* encoder, bufstream* out, uint32_t flags);
int smartWrapperAudioPutBytes(void* encoder, const uint8_t* bytes, uint32_t count);
mpeg_a_settings* smartWrapperAudioDefaults(mpeg_a_settings* settings, int format);
int32_t smartWrapperAudioChkSettings(get_rc rc, const mpeg_a_settings* settings, int format, int32_t sampleRate,
                                     int32_t flags, void* reserved);

// The source.
int smartWrapperInputAttach(smartwrapper_tt* w, mpegDecInfo* info);
int smartWrapperInputOpen(smartwrapper_tt* w, mpegDecInfo* info);
int smartWrapperInputCheck(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpegDecInfo* info,
                           int32_t sampleRate);
int smartWrapperInputDetach(smartwrapper_tt* w);
int smartWrapperInputClose(smartwrapper_tt* w);

#ifdef __cplusplus
}
#endif
