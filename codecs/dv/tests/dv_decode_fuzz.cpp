// Fuzz target for the DV decoder: a valid frame of either system, overwritten in part by the input,
// decoded with a layout, size and flags the input picks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dvcodec.h"

namespace {

// Encoding a synthetic picture gives the fuzzer a well-formed start, so inputs needn't build a
// whole frame themselves. The buffer has room for 144000 bytes and is then cut to the size the
// encoder returns.
std::vector<uint8_t> makeFrame(bool pal)
{
    int h = pal ? 576 : 480;
    std::vector<uint8_t> pic(size_t(720) * h * 2);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<uint8_t> frame(144000);
    frame.resize(CompressBuffer_DV(pic.data(), 1440, frame.data(), 144000, 720, uint32_t(h), 100, 0,
                                   DV_TAG('U', 'Y', 'V', 'Y')));
    return frame;
}

const uint32_t kLayouts[] = {DV_TAG('U', 'Y', 'V', 'Y'), DV_TAG('Y', 'U', 'Y', '2'), DV_TAG('V', 'U', 'Y', 'A'),
                             DV_TAG('B', 'G', 'R', '3'), DV_TAG('B', 'G', 'R', 'A'), DV_TAG('R', '5', '6', '5'),
                             DV_TAG('R', '3', '2', 'C'), DV_TAG('U', 'y', 'V', 'y')};
// Bytes per pixel, index for index with kLayouts; both need eight entries because a 3-bit field
// selects them.
const int kBpp[] = {2, 2, 4, 3, 4, 2, 4, 2};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> pal = makeFrame(true), ntsc = makeFrame(false);
    if (size < 4) return 0;
    uint8_t mode = data[0];
    // A copy, so one input's damage never reaches the shared frames or the next run.
    std::vector<uint8_t> frame = (mode & 1) ? ntsc : pal;
    // The 24-bit offset is reduced to the frame: 02 00 00 is 131072, which becomes 11072 in a
    // 120000-byte frame.
    size_t at = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % frame.size();
    for (size_t i = 4; i < size; ++i) frame[(at + i - 4) % frame.size()] = data[i];
    uint32_t bytes = uint32_t(frame.size());
    // The patch starts where this length ends, so its bytes fall inside the declared source only
    // after wrapping.
    if (mode & 0x80) bytes = uint32_t(at); // a short source
    int layout = (mode >> 1) & 7;
    bool half = mode & 0x10;
    // Chosen independently of the frame's system, so mismatched heights are tried too; bit 0x20
    // has no effect at half size.
    int w = half ? 360 : 720, h = half ? 288 : ((mode & 0x20) ? 480 : 576);
    std::vector<uint8_t> pic(size_t(w) * h * kBpp[layout]);
    uint32_t flags = (mode & 0x40) ? DV_DEC_PREVIEW : DV_DEC_FIELD_SWAP;
    DecompressBuffer_DV(frame.data(), bytes, pic.data(), w * kBpp[layout], uint32_t(w), uint32_t(h), flags,
                        kLayouts[layout], 0, nullptr);
    return 0;
}
