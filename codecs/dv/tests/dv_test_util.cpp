/*
 * Generates deterministic pictures, packs them into interleaved pixel layouts and passes them
 * through the DV codec in memory. Planes hold full-resolution chroma; toUyvy drops every second
 * chroma sample, while toBgra converts each pixel. Packed rows have no padding, so encode and
 * decode derive the stride from width and bytes per pixel.
 */
#include "dv_test_util.h"

#include <cmath>

#include "dvcodec.h"

namespace dvtest {

Planes makePicture(int w, int h, int seed)
{
    Planes p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.cb.resize(p.y.size());
    p.cr.resize(p.y.size());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            double fx = double(i) / w, fy = double(j) / h;
            double v = 0.5 + 0.3 * std::sin(6.28 * (fx * 3 + seed * 0.1)) * std::cos(6.28 * fy * 2) + 0.15 * fx;
            // Tiles of 48 x 48 whose column and row numbers add up to a multiple of 5 turn flat:
            // 0.85 gives luma 16 + 186 = 202.
            if ((i / 48 + j / 48) % 5 == 0) v = 0.85; // a few hard edges
            size_t k = size_t(j) * w + i;
            p.y[k] = uint8_t(16 + std::lround(219 * std::fmin(1.0, std::fmax(0.0, v))));
            p.cb[k] = uint8_t(128 + std::lround(70 * std::sin(6.28 * (fy + seed * 0.05))));
            p.cr[k] = uint8_t(128 + std::lround(70 * std::cos(6.28 * (fx * 1.5))));
        }
    return p;
}

std::vector<uint8_t> toUyvy(const Planes& p)
{
    // Width must be even, because each step reads two luma samples and writes four bytes.
    std::vector<uint8_t> out(size_t(p.w) * p.h * 2);
    for (int j = 0; j < p.h; ++j)
        for (int i = 0; i < p.w; i += 2) {
            size_t k = size_t(j) * p.w + i;
            uint8_t* o = &out[k * 2];
            o[0] = p.cb[k];
            o[1] = p.y[k];
            o[2] = p.cr[k];
            o[3] = p.y[k + 1];
        }
    return out;
}

static uint8_t clamp8(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

std::vector<uint8_t> toBgra(const Planes& p)
{
    std::vector<uint8_t> out(size_t(p.w) * p.h * 4);
    for (size_t k = 0; k < p.y.size(); ++k) {
        // Expands studio range to full range: luma 235 becomes 255, and chroma 128 becomes 0.
        double y = (p.y[k] - 16) * 255.0 / 219, cb = (p.cb[k] - 128) * 255.0 / 224, cr = (p.cr[k] - 128) * 255.0 / 224;
        out[4 * k + 0] = clamp8(y + 1.772 * cb);
        out[4 * k + 1] = clamp8(y - 0.344136 * cb - 0.714136 * cr);
        out[4 * k + 2] = clamp8(y + 1.402 * cr);
        out[4 * k + 3] = 255;
    }
    return out;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& pic, int w, int h, uint32_t fcc, uint32_t flags)
{
    std::vector<uint8_t> frame(144000, 0);
    // The layout's pixel size follows from the buffer: 829440 bytes at 720 x 576 give 2.
    int bpp = int(pic.size() / (size_t(w) * h));
    uint32_t n = CompressBuffer_DV(const_cast<uint8_t*>(pic.data()), w * bpp, frame.data(), uint32_t(frame.size()),
                                   uint32_t(w), uint32_t(h), 100, flags, fcc);
    frame.resize(n);
    return frame;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& frame, int w, int h, uint32_t fcc, int bpp, uint32_t flags,
                            uint8_t fill)
{
    // Bytes the decoder leaves unwritten keep the fill value.
    std::vector<uint8_t> pic(size_t(w) * h * bpp, fill);
    DecompressBuffer_DV(const_cast<uint8_t*>(frame.data()), uint32_t(frame.size()), pic.data(), w * bpp, uint32_t(w),
                        uint32_t(h), flags, fcc, 0, nullptr);
    return pic;
}

std::vector<uint8_t> lumaOfUyvy(const std::vector<uint8_t>& uyvy, int w, int h)
{
    std::vector<uint8_t> y(size_t(w) * h);
    for (size_t k = 0; k < y.size(); ++k) y[k] = uyvy[2 * k + 1];
    return y;
}

} // namespace dvtest
