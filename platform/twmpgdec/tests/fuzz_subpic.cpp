// Fuzz target: subpicture units of any content taken in and drawn.
#include "twmpgdec.h"

#include <cstring>
#include <vector>

// Cuts the input into units through copy() and draws after each call onto a 64 x 48 picture, time
// moving on 1000 ticks a step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bufstream* bs = open_MPEGdec_Subpic_stream(nullptr, 0, 0);
    if (!bs) return 0;
    std::vector<uint8_t> y(64 * 48), u(32 * 24), v(32 * 24);
    twFrameDesc f{};
    f.width = 64;
    f.height = 48;
    // The first byte's low bit picks the layout and is still part of the data fed.
    std::memcpy(&f.fourcc, size && (data[0] & 1) ? "YUY2" : "I420", 4);
    std::vector<uint8_t> packed(64 * 2 * 48);
    f.planes[0] = f.fourcc == *reinterpret_cast<const uint32_t*>("YUY2") ? packed.data() : y.data();
    f.planes[1] = u.data();
    f.planes[2] = v.data();
    // Packed pixels take two bytes, so a row is 128.
    f.strides[0] = f.planes[0] == packed.data() ? 128 : 64;
    f.strides[1] = f.strides[2] = 32;
    std::vector<uint8_t> copy(data, data + size);
    size_t at = 0;
    int64_t t = 0;
    while (at < copy.size()) {
        bs->notice(bs, 0, TWDEC_SUBPIC_DATA_TIME, &t, 8);
        const uint32_t taken = bs->copy(bs, copy.data() + at, uint32_t(copy.size() - at));
        // Without progress the loop would not end.
        if (!taken) break;
        at += taken;
        t += 1000;
        bs->notice(bs, 0, TWDEC_SUBPIC_PICTURE_TIME, &t, 8);
        bs->notice(bs, 0, TWDEC_SUBPIC_DRAW, &f, sizeof f);
    }
    bs->done(bs, 1);
    bs->release(bs);
    return 0;
}
