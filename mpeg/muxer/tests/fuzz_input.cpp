// Fuzz target: file-fed inputs of every kind through the header analysis, the
// unit analysers and the program-stream engine.
#include "fuzzscratch.h"
#include "muxer.h"

#include <cstdio>
#include <string>

// The first input byte picks the settings and the rest becomes the input file. Bits 0-1 give the
// format, 2-3 the stream kind, 4 the frame rate, 5 a second audio input on the same file, 6
// vbr_multiplex and 7 a nonzero last argument of the add call. So 0x24 means format 0 with two
// audio inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int sel = data[0];
    static const std::string path = fuzzScratchPath("input.es");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, sel & 3);
    set.vbr_multiplex = (sel >> 6) & 1;
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    if (!m) return 0;
    if (mpegOutMuxInitFile(m, nullptr, "/dev/null") == 0) {
        static const uint32_t kinds[4] = {MUX_KIND_VIDEO, MUX_KIND_AUDIO, MUX_KIND_SUBPIC,
                                          MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES};
        stream_settings ss{};
        ss.flags = kinds[(sel >> 2) & 3];
        ss.frame_periods = 1;
        ss.frame_rate = (sel & 0x10) ? 25 : 0; // H.264 inputs need theirs
        int added = mpegOutMuxAddFile(m, &ss, path.c_str(), (sel & 0x80) ? 4000000 : 0) == 0;
        if (sel & 0x20) {
            stream_settings a{};
            a.flags = MUX_KIND_AUDIO;
            added += mpegOutMuxAddFile(m, &a, path.c_str(), 0) == 0;
        }
        // One accepted input is enough to run the engine; the done and free calls below follow
        // even when none was accepted.
        if (added) mpegOutMux(m);
    }
    mpegOutMuxDone(m, 0);
    mpegOutMuxFree(m);
    return 0;
}
