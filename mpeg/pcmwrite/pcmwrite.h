// libpcmwrite: 16-bit PCM audio elementary stream writer of the MPEG kit (flat C interface).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// Six little-endian int32, 24 bytes; the sample rate travels beside the record.
typedef struct pcm_a_settings {
    int32_t channels;     // channels - 1 (0 mono, 1 stereo)
    int32_t audio_type;   // 4 = PCM (read by the settings cross-check)
    int32_t emphasis;     // 0 off, 1 on (48 kHz only)
    int32_t mute;         // mute flag of the stream header
    int32_t quantization; // 0 = 16 bits
    int32_t header_byte;  // fourth byte of the stream header (low 8 bits)
} pcm_a_settings;
#pragma pack(pop)

typedef struct pcm_writer pcm_writer;

void pcmOutAudioDefaults(pcm_a_settings* set);
int32_t pcmOutAudioChkSettings(get_rc rc, const pcm_a_settings* set, int format, int32_t sampleRate, int32_t flags,
                               void* reserved);
int32_t pcmOutAudioCheckSettings(const pcm_a_settings* set, int format, int32_t sampleRate);
int32_t pcmOutAudioCheckFirst(get_rc rc, const pcm_a_settings* set, int format, int32_t sampleRate);
int32_t pcmOutAudioCheckNext(void);
const char* pcmOutAudioGetLastErrString(void);

// Option bit 0: the input is already big-endian.
pcm_writer* pcmOutAudioNew(get_rc rc, const pcm_a_settings* set, int32_t options, int32_t reserved, int32_t sampleRate);
int32_t pcmOutAudioInit(pcm_writer* w, bufstream* out);
int32_t pcmOutAudioPutBytes(pcm_writer* w, const void* data, uint32_t bytes);
int32_t pcmOutAudioDone(pcm_writer* w, int32_t abort);
void pcmOutAudioFree(pcm_writer* w);

#ifdef __cplusplus
}
static_assert(sizeof(pcm_a_settings) == 24);
static_assert(offsetof(pcm_a_settings, header_byte) == 20);
#endif
