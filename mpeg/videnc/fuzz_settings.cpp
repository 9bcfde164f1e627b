// Any settings record: the check never crashes, and a record it accepts for
// the encoder (option 1) codes I, zero-vector P and repeated pictures without fault.
#include "fuzz_settings.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <cstring>
#include <vector>

// Turns the input into a settings record, passes it to the check with options 2 and 0, and then
// codes an intra, a zero-motion and a repeated picture with it. Pictures above 256 in either
// direction are left out, which bounds the work for one input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mpeg_v_settings s;
    if (!fuzzSettingsRecord(data, size, s)) return 0;
    mpegOutVideoChkSettings(nullptr, &s, 2, nullptr);
    mpegOutVideoChkSettings(nullptr, &s, 0, nullptr);
    const int w = s.horizontal_size, h = s.vertical_size;
    if (w <= 0 || h <= 0 || w > 256 || h > 256) return 0;
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, data[1] % 6);
    if (!enc) return 0;
    // The last input byte sets the stream's size argument, from 1 to 4081.
    bufstream* out = bsMemStreamNew(1 + data[size - 1] * 16u);
    if (videoIntraRunStart(enc, out) == 0) {
        // Halves are rounded up, so a width of 17 has 9 chroma samples; the height is halved for
        // 4:2:0 only.
        const int cw = (w + 1) / 2, ch = s.chroma_format == 1 ? (h + 1) / 2 : h;
        std::vector<uint8_t> y(size_t(w) * h), c(size_t(cw) * ch);
        for (size_t i = 0; i < y.size(); ++i) y[i] = data[i % size];
        for (size_t i = 0; i < c.size(); ++i) c[i] = data[(i * 3) % size];
        const uint8_t* planes[3] = {y.data(), c.data(), c.data()};
        const int pitches[3] = {w, cw, cw};
        videoIntraPutFrame(enc, planes, pitches);
        videoPutZeroMotionFrame(enc, planes, pitches);
        videoPutRepeatedFrame(enc);
        videoIntraRunEnd(enc);
    }
    out->release(out);
    videoEncoderFree(enc);
    return 0;
}
