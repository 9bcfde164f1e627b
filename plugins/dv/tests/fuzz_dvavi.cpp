// Fuzz target for the DV AVI type 2 reader: the header walk, the indexes ("indx" and its standard
// index chunks, "idx1"), chunk scans, raw frames and sound segments of any file.
#include <cstdint>
#include <vector>

#include "dvavi.h"
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static dvfuzz::Host h;
    h.load(data, size);
    t_XoHostInfo* hi = &h.hi;
    InputFormat_DVAVITYPE2_Probe(hi, nullptr);
    if (void* v = InputFormat_DVAVITYPE2_VideoOpen(hi, nullptr)) {
        auto* s = static_cast<dvavi::ModuleData*>(v);
        dvplug::RawRequest* r = dvplug::rawRequest(hi);
        for (double t : {0.0, 0.04, 0.08, 1.0, 1e9, -1.0}) {
            *r = {dvplug::kDvAviRequest, s->width, s->height, 0, nullptr, s->fields, s->wide};
            InputFormat_DVAVITYPE2_VideoGetFrameBuf(hi, v, t, nullptr, s->width, s->height, s->width);
        }
        *r = {};
        // A picture of another size is refused before anything is decoded (the decoder has its own
        // fuzz target).
        static std::vector<uint8_t> picture(16 * 16 * 4);
        InputFormat_DVAVITYPE2_VideoGetFrameBuf(hi, v, 0.04, picture.data(), 16, 16, 16);
        InputFormat_DVAVITYPE2_VideoClose(hi, v);
    }
    if (void* a = InputFormat_DVAVITYPE2_AudioOpen(hi, nullptr)) {
        static std::vector<uint8_t> samples(48000 * 4);
        TwAudioOne seg{};
        seg.priv = &seg;
        seg.layoutId = TW_LAYOUT_RAW;
        InputFormat_DVAVITYPE2_ProbeAudioUMP(hi, a, &seg);
        const double spans[][2] = {{0, 0.04}, {0.04, 0.08}, {0.5, 0.6}, {0.08, 0.3}, {2.0, 1.0}, {-1, 0.01}};
        for (const auto& span : spans) {
            seg.from = span[0];
            seg.to = span[1];
            const double n = (span[1] - span[0]) * seg.rate;
            seg.samples = n > 0 && n < 48000 ? uint32_t(n) : 0;
            seg.buffer = samples.data();
            seg.ownBuffer = samples.data();
            seg.ownSize = uint32_t(samples.size());
            InputFormat_DVAVITYPE2_AudioGetSegmentUMP(hi, a, &seg);
        }
        InputFormat_DVAVITYPE2_AudioClose(hi, a);
    }
    return 0;
}
