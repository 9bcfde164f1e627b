// libsetcheck: checks a whole MPEG output configuration (video, audio and
// multiplex settings) with each library's own check, then the cross rules
// between them (flat C interface).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "audenc/audenc.h"
#include "common/mpeg_v_settings.h"
#include "common/mpegkit.h"
#include "muxer/muxer.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// 1033 bytes, little-endian. The audio record is a mpeg_a_settings or, for audio
// type 4, a pcm_a_settings in the first 24 of its 36 bytes; its word 1 is the
// audio type (1, 2, 3 MPEG layer, 4 PCM, 5 AC3, other: no audio).
typedef struct mpeg_all_settings {
    mpeg_v_settings video;
    uint8_t audio[36];
    mpeg_m_settings mux;
    int32_t reserved1;
    int32_t reserved2;
    int32_t sample_rate; // Hz
} mpeg_all_settings;
#pragma pack(pop)

// Flags: bit 0 (1) skips the format rules, bit 1 (2) goes on after a failed
// rule and returns the first code. Results: 0, the first failed check's code,
// 2 for a null record.
int32_t mpegChkAllSettings(get_rc rc, const mpeg_all_settings* all, int32_t flags, void* reserved);
int32_t mpegCheckAllSettings(const mpeg_all_settings* all);
int32_t mpegCheckSettings(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpeg_m_settings* mux,
                          int32_t sampleRate);
// The cross rules alone. mpegCheckCrossCheck has no sample rate: PCM counts 0 bit/s.
int32_t mpegCheckCrossCheck(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpeg_m_settings* mux);
int32_t mpegChkAllCrossCheck(get_rc rc, const mpeg_all_settings* all, int32_t flags);
int32_t mpegCheckAllCrossCheck(const mpeg_all_settings* all);
int32_t mpegCheckAllCrossCheckFirst(get_rc rc, const mpeg_all_settings* all);
int32_t mpegCheckAllCrossCheckNext(void);
const char* mpegCheckGetLastErrString(void);

#ifdef __cplusplus
}
#endif
