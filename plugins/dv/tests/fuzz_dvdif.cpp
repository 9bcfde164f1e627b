// Fuzz target for the raw DV reader: the DIF test, frames by offset (raw and decoded) and the
// sound of any file, with segments that continue, jump and go back (pictures are not decoded:
// the decoder has its own fuzz target).
#include <cstdint>
#include <vector>

#include "dvdif.h"
#include "fuzz_host.h"

namespace {

t_XoSound* soundCreate(double from, double to, uint32_t rate, uint32_t channels)
{
    static float samples[48000 * 2];
    static t_XoSound s;
    s = {};
    s.from = from;
    s.to = to;
    s.rate = rate;
    s.channels = uint16_t(channels);
    s.data = samples;
    return &s;
}

int ensample(t_XoSound*, void*, long, uint32_t, uint32_t, uint32_t) { return 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static dvfuzz::Host h;
    h.table.XoSoundCreate = &soundCreate;
    h.table.XoSoundEnsample = &ensample;
    h.load(data, size);
    t_XoHostInfo* hi = &h.hi;
    hi->audioRate = 48000;
    hi->audioChannels = 2;
    InputFormat_DVDIF_Probe(hi, nullptr);
    if (void* v = InputFormat_DVDIF_VideoOpen(hi, nullptr)) {
        auto* s = static_cast<dvdif::ModuleData*>(v);
        dvplug::RawRequest* r = dvplug::rawRequest(hi);
        for (double t : {0.0, 0.04, 1e9, -1.0}) {
            *r = {dvplug::kDifRequest, s->width, s->height, 0, nullptr, s->fields, s->wide};
            InputFormat_DVDIF_VideoGetFrameBuf(hi, v, t, nullptr, s->width, s->height, s->width);
        }
        *r = {};
        static std::vector<uint8_t> picture(16 * 16 * 4);
        InputFormat_DVDIF_VideoGetFrameBuf(hi, v, 0.0, picture.data(), 16, 16, 16);
        InputFormat_DVDIF_VideoClose(hi, v);
    }
    if (void* a = InputFormat_DVDIF_AudioOpen(hi, nullptr)) {
        const double spans[][2] = {{0, 0.04}, {0.04, 0.08}, {0.5, 0.6}, {0.02, 0.03}, {2.0, 1.0}, {-1, 0.01}};
        for (const auto& span : spans) InputFormat_DVDIF_AudioGetSegment(hi, a, span[0], span[1]);
        InputFormat_DVDIF_AudioClose(hi, a);
    }
    return 0;
}
