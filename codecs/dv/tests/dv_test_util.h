// Helpers shared by the DV codec tests: test pictures and plane comparisons.
#pragma once
#include <cstdint>
#include <vector>

namespace dvtest {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// A smooth test picture with edges and colour, as planar 4:4:4 YCbCr (studio range).
struct Planes {
    int w = 0, h = 0;
    std::vector<uint8_t> y, cb, cr;
};
Planes makePicture(int w, int h, int seed = 0);

// Packs planes into UYVY (4:2:2, chroma of the even pixel) or BGRA (full-range RGB).
std::vector<uint8_t> toUyvy(const Planes& p);
std::vector<uint8_t> toBgra(const Planes& p);

// Encodes a picture (fourcc layout) and returns the frame.
std::vector<uint8_t> encode(const std::vector<uint8_t>& pic, int w, int h, uint32_t fourcc, uint32_t flags = 0);

// Decodes a frame into a w x h picture of the layout, bytes per pixel bpp.
std::vector<uint8_t> decode(const std::vector<uint8_t>& frame, int w, int h, uint32_t fourcc, int bpp,
                            uint32_t flags = 0, uint8_t fill = 0);

// Luma plane of a UYVY picture.
std::vector<uint8_t> lumaOfUyvy(const std::vector<uint8_t>& uyvy, int w, int h);

} // namespace dvtest
