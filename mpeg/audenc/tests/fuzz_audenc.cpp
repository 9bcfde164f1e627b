// Fuzz target: arbitrary settings words, sample rate and PCM bytes through a whole encoder run.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "audenc.h"

// The first 12 bytes choose the settings and how the run is cut up; the rest is PCM.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12) {
        return 0;
    }
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, data[0] % 24);
    s.audio_mode = data[1] % 5;
    // Gives 0 to 3, so layers on both sides of the valid 1 and 2 occur: 252 gives 0 + 1 - 1 = 0.
    s.audio_layer = data[2] % 3 + 1 - (data[2] > 250);
    s.psych_model = data[3] % 2 + 1;
    s.audio_bitrate = data[4] % 16;
    s.error_protection = data[5] & 1;
    s.emphasis = data[6] % 4;
    static const int rates[4] = {32000, 44100, 48000, 22050};
    const int rate = rates[data[7] % 4];
    // The result is ignored on purpose of coverage: mpegOutAudioNew below decides whether the run
    // goes on.
    mpegOutAudioChkSettings(nullptr, &s, data[8] % 24, rate, data[9] % 4, nullptr);
    audenc_object* e = mpegOutAudioNew(nullptr, &s, 0, 0, rate);
    if (!e) {
        return 0;
    }
    bufstream* out = bsMemStreamNew(4096);
    mpegOutAudioInit(e, out);
    // 1 to 4081 and odd throughout, so calls can split a 16-bit sample.
    size_t chunk = size_t(data[10]) * 16 + 1;
    const uint8_t* pcm = data + 12;
    size_t left = size - 12;
    for (int pass = 0; pass < 1 + data[11] % 3; ++pass) {
        for (size_t p = 0; p < left; p += chunk) {
            mpegOutAudioPutBytes(e, pcm + p, uint32_t(std::min(chunk, left - p)));
        }
    }
    mpegOutAudioDone(e, data[11] & 0x80);
    mpegOutAudioFree(e);
    out->done(out, 0);
    out->release(out);
    return 0;
}
