// Fuzz target: describe and open an arbitrary file.
#include "fuzzscratch.h"
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzScratchPath("input.mpg");
    // The process-wide cache of recent opens knows a file by name, size and modification time:
    // an input of the last one's size, written within one tick of the file clock, would meet the
    // last one's open. Each input starts without it.
    mpegdec::clear_open_cache();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.buffer_size = 4096;
    mpegDecGetInfo(&info);
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.buffer_size = 4096;
    if (mpegDecOpenMPEG(&info) == 0 && info.video_present) {
        // Seeks far apart: without an index they search the input by time.
        for (int n : {info.frame_count / 2, 0, info.frame_count - 1}) mpegDecSeekFrame(&info, n);
        mpegDecGetNextFrame(&info);
    }
    mpegDecCloseMPEG(&info);
    return 0;
}
