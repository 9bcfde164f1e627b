// Fuzzes the scaler with every FourCC pair, sizes, flags, rectangles and compositing modes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "scaler.h"

namespace {
// Turns one fuzz input into one Scaler call. Leading bytes choose formats, sizes, flags,
// compositing mode, rectangle and palette, and the bytes from offset 24 on are repeated to fill
// the source. Both buffers are sized from the same format and stride that Scaler is given. The
// result is ignored, so a refused combination counts as a normal run. Picks from this table are
// taken modulo 12, its length.
const uint32_t codes[] = {FOURCC_BGRA, FOURCC_BGR3, FOURCC_RGB3, FOURCC_G555, FOURCC_G565, FOURCC_VUYA,
                          FOURCC_YUYV, FOURCC_UYVY, FOURCC_GRAY, FOURCC_LUT8, FOURCC_I420, FOURCC_YV12};
int bytesPerPixel(uint32_t cc)
{
    if (cc == FOURCC_BGRA || cc == FOURCC_VUYA) return 4;
    if (cc == FOURCC_BGR3 || cc == FOURCC_RGB3) return 3;
    if (cc == FOURCC_GRAY || cc == FOURCC_LUT8 || cc == FOURCC_I420 || cc == FOURCC_YV12) return 1;
    return 2;
}
size_t bufferSize(uint32_t cc, int stride, int w, int h)
{
    size_t n = size_t(stride) * size_t(h);
    // Two chroma planes of half stride and half height follow the luma plane. A 5x5 picture needs
    // 25 + 2 * 2 * 2 + 16, plus the final byte.
    if (cc == FOURCC_I420 || cc == FOURCC_YV12) n += 2 * size_t(stride / 2) * size_t(h / 2) + 16;
    (void)w;
    // The extra byte keeps the vector non-empty when a side is 0.
    return n + 1;
}
void userLine(uintptr_t, void* dst, const void* src, int count)
{
    // A negative count would become a huge size_t.
    if (count > 0) std::memmove(dst, src, size_t(count));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The source fill takes a remainder by size - 24, so at least one byte must follow the header.
    if (size < 25) return 0;
    const uint32_t sc = codes[data[0] % 12], dc = codes[data[1] % 12];
    const int sw = data[2] % 40, sh = data[3] % 40, dw = data[4] % 40, dh = data[5] % 40;
    uint32_t flags = uint32_t(data[6] & 0x1f) | uint32_t(data[7] & 1) << 8 | uint32_t(data[8]) << 12;
    uint32_t options = uint32_t(data[9] & 1);
    const uint8_t comp[] = {0, 1, 3, 0xff, 2};
    options |= uint32_t(comp[data[10] % 5]) << 8;
    ScalerRect rect;
    int32_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = int32_t(int8_t(data[11 + i])) * 64;
    // Keep the caller's rectangle inside the source, as callers must.
    auto inside = [](int32_t v, int n) {
        // Coordinates are in 1/256 pixel. Negatives are mirrored, then capped at the last pixel:
        // -3200 with n = 10 gives 2304. The outer max turns the -256 of an empty side into 0.
        return std::max<int32_t>(0, std::min<int32_t>(v < 0 ? -v : v, (n - 1) * 256));
    };
    rect = {inside(r[0], sw), inside(r[1], sh), inside(r[2], sw), inside(r[3], sh)};
    const int sStride = sw * bytesPerPixel(sc), dStride = dw * std::max(bytesPerPixel(dc), 1);
    std::vector<uint8_t> src(bufferSize(sc, sStride, sw, sh));
    for (size_t i = 0; i < src.size(); ++i) src[i] = data[24 + i % (size - 24)];
    std::vector<uint8_t> dst(bufferSize(dc, dStride, dw, dh) + size_t(dw) * 4);
    std::vector<uint8_t> pal(1024, 0x5a);
    ScalerPut put = {userLine, 0};
    Scaler(options, sc, src.data(), sStride, sw, sh, dc, dst.data(), dStride, dw, dh,
           (data[15] & 1) ? pal.data() : nullptr, flags, &rect, &put);
    return 0;
}
