// One constant-rate I/P/B run over the benchmarks' pan, for counting instructions
// (valgrind --tool=callgrind), which a loaded machine does not disturb as it does the time:
//   ipb_profile [frames=40] [level=16] [hd=0] [frameOnly=0] [ours|ffmpeg|ffmpeg-field]
// ours by default; ffmpeg's mpeg2video (one thread, its defaults, or with field prediction
// and DCT) at the same rate, GOP and buffer, as beside it in ipb_bench.cpp.
// SD is 720x576 at 6 Mbit/s (DVD preset), HD 1920x1080 at 18 Mbit/s (ATSC preset), N 12, M 3,
// as in ipb_bench.cpp. Under callgrind only the encoding is counted (the pan is made before
// the counters are cleared). Prints the stream's stamp (the benchmarks' FNV-1a) and size, so
// that two builds' streams can be compared; hold it to one core (taskset -c N) for our
// one-thread search.
#include "common/mpegkit.h"
#include "videnc.h"
#include "ipb_common.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    using namespace vbench;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 40;
    const int level = argc > 2 ? std::atoi(argv[2]) : 16;
    const bool hd = argc > 3 && std::atoi(argv[3]) != 0;
    const bool frameOnly = argc > 4 && std::atoi(argv[4]) != 0;
    const char* who = argc > 5 ? argv[5] : "ours";
    const bool ff = std::strcmp(who, "ffmpeg") == 0, ffField = std::strcmp(who, "ffmpeg-field") == 0;
    if (frames < 1 || level < 0 || level > 16 || (!ff && !ffField && std::strcmp(who, "ours") != 0)) {
        std::fprintf(stderr,
                     "usage: %s [frames>=1] [level 0..16] [hd 0|1] [frameOnly 0|1] [ours|ffmpeg|ffmpeg-field]\n",
                     argv[0]);
        return 2;
    }
    const Pan pan(hd ? 1920 : 720, hd ? 1080 : 576, frames);
    const mpeg_v_settings s = ipbSettings(hd ? 11 : 4, pan, hd ? 18000000 : 6000000, level, frameOnly);
    if (ff || ffField) {
        std::vector<std::pair<const char*, const char*>> options;
        if (ffField) options.emplace_back("flags", "+ildct+ilme");
        uint32_t stamp = 2166136261u;
        size_t bytes = 0;
        CALLGRIND_ZERO_STATS;
        const char* failed = encodeFfmpeg(pan, int64_t(s.bit_rate), int64_t(s.vbv_buffer_size) * 16384, 1, options,
                                          [&](const uint8_t* data, int size) {
                                              for (int i = 0; i < size; ++i) stamp = (stamp ^ data[i]) * 16777619u;
                                              bytes += size_t(size);
                                          });
        CALLGRIND_DUMP_STATS;
        if (failed) {
            std::fprintf(stderr, "%s\n", failed);
            return 1;
        }
        std::printf("stamp %u bytes %zu\n", stamp, bytes);
        return 0;
    }
    CALLGRIND_ZERO_STATS;
    bufstream* out = encodeOurs(s, pan);
    CALLGRIND_DUMP_STATS;
    if (!out) {
        std::fprintf(stderr, "settings refused\n");
        return 1;
    }
    std::printf("stamp %u bytes %zu\n", streamStamp(out), bsMemStreamSize(out));
    out->done(out, 0);
    out->release(out);
    return 0;
}
