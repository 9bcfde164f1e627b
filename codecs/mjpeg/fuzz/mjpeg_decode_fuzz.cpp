// Feeds arbitrary frames to the frame decoder. The first four bytes pick the output
// layout, size and flags. The rest is either the coded frame itself or, when bit 5 of
// byte 3 is set, a list of (position, value) edits applied to a frame our encoder made,
// so that short runs also reach the entropy decoder and the field handling.
#include "mjpegcodec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    static const uint32_t kFourcc[] = {0x32595559, 0x56595559, 0x59565955, 0x33524742,
                                       0x34524742, 0x41524742, 0x35353552, 0x35363552};
    const int pick = data[0] & 7;
    const uint32_t fourcc = kFourcc[pick];
    const int width = 1 + (data[1] & 0x7F);
    const int height = 1 + (data[2] & 0x7F);
    const uint32_t flags = uint32_t(data[3] & 0x0F) << 8 | uint32_t(data[3] & 0x10) << 9;
    const int bpp = pick == 3 ? 3 : (pick == 4 || pick == 5) ? 4 : 2;
    const int stride = width * bpp + (data[0] >> 4);
    std::vector<uint8_t> out(size_t(stride) * size_t(height));

    std::vector<uint8_t> frame;
    if (data[3] & 0x20) {
        // 32 x 40 BGRA picture: two fields, alpha plane, optional DHT and marker set
        const int w = 32, h = 40;
        std::vector<uint8_t> pic(size_t(w) * h * 4);
        for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 7 + data[1] * (i >> 5));
        std::vector<uint8_t> coded(16384);
        const uint32_t encFlags =
            0x20000 | (data[3] & 0x40 ? 0x1 : 0) | (data[3] & 0x80 ? 0x2 : 0) | uint32_t(data[2] % 6) << 20;
        int n = CompressBuffer_MJPG(pic.data(), 4 * w, coded.data(), int(coded.size()), w, h, 1 + data[1] % 100,
                                    encFlags, 0x41524742, nullptr, nullptr);
        if (n <= 0) return 0;
        coded.resize(size_t(n));
        for (size_t i = 4; i + 1 < size; i += 2) coded[(size_t(data[i]) * 7 + i) % coded.size()] = data[i + 1];
        if (size & 1) coded.resize(coded.size() * size_t(data[size - 1]) / 256);
        frame = coded;
    } else {
        frame.assign(data + 4, data + size); // exact size, so a read past the end is caught
    }
    mjpg_frame_state state{int32_t(data[0] >> 7), 0};
    for (int pass = 0; pass < 2; ++pass)
        DecompressBuffer_MJPG(frame.empty() ? nullptr : frame.data(), int(frame.size()), out.data(), stride, width,
                              height, flags, fourcc, nullptr, &state);
    return 0;
}
