// Fuzz target: a video index file (or, beginning with "AINF", an audio index file)
// opened over a small elementary stream.
#include "fuzzscratch.h"
#include "mpegdec.h"

#include <cstdio>
#include <string>

namespace {

// A sequence header, a GOP and an intra picture of one empty slice: 16x16 MPEG-1.
const uint8_t kStream[] = {0x00, 0x00, 0x01, 0xB3, 0x01, 0x00, 0x10, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                           0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00,
                           0x00, 0x0F, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0x01, 0x0A, 0x00, 0x00, 0x00};

bool write(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    return std::fclose(f) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string media = fuzzScratchPath("media.m1v");
    static bool made = write(media, kStream, sizeof kStream);
    static const std::string index = fuzzScratchPath("media.idx");
    if (!made || !write(index, data, size)) return 0;
    const bool audio = size >= 4 && data[0] == 'A' && data[1] == 'I' && data[2] == 'N' && data[3] == 'F';
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = media.c_str();
    if (mpegDecOpenMPEGIdx(&info, audio ? index.c_str() : nullptr, audio ? nullptr : index.c_str(), 1) == 0) {
        for (int n = 0; n < info.frame_count && n < 4; ++n) mpegDecSeekFrame(&info, n);
        int16_t samples[2 * 1152];
        if (info.audio_present) {
            mpegDecSeekSample64(&info, samples, 0, 1152);
            mpegDecSeekSample64(&info, samples, info.sample_count / 2, 100);
        }
        mpegDecCloseMPEG(&info);
    }
    return 0;
}
