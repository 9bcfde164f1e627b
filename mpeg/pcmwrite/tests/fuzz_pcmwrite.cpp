// Fuzz target: arbitrary settings and byte runs through a PCM writer.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pcmwrite.h"

// The first eight bytes choose settings, rate, format, flags and chunk size; the rest is PCM
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) {
        return 0;
    }
    pcm_a_settings s;
    pcmOutAudioDefaults(&s);
    // The remainder can be 2, which is out of range, so refused settings are exercised too.
    s.channels = data[0] % 3;
    s.emphasis = data[1] % 3;
    s.mute = data[2] % 3;
    s.header_byte = data[3];
    const int rate = data[4] & 1 ? 96000 : 48000;
    pcmOutAudioChkSettings(nullptr, &s, data[5] % 24, rate, data[6] % 4, nullptr);
    pcm_writer* w = pcmOutAudioNew(nullptr, &s, data[7] & 1, 0, rate);
    if (!w) {
        return 0;
    }
    bufstream* out = bsMemStreamNew(1024);
    pcmOutAudioInit(w, out);
    // Gives 1 to 636 bytes; the + 1 keeps the loop below moving when the upper bits are zero.
    size_t chunk = size_t(data[7] >> 1) * 5 + 1;
    for (size_t p = 8; p < size; p += chunk) {
        pcmOutAudioPutBytes(w, data + p, uint32_t(std::min(chunk, size - p)));
    }
    pcmOutAudioDone(w, data[6] & 0x80);
    pcmOutAudioFree(w);
    out->done(out, 0);
    out->release(out);
    return 0;
}
