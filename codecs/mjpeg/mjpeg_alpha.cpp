// Lossless run-length and difference coding of the alpha bytes of a BGRA picture.
#include "mjpegcodec.h"

#include <cstddef>

namespace {

// Packs codes of varying length into bytes, highest bit first. The low `bits` bits of acc are
// still unwritten, fewer than 8 between calls, so the longest code of 15 bits fits easily.
struct AlphaWriter {
    uint8_t* p;
    uint8_t* end;
    uint32_t acc = 0;
    int bits = 0;
    bool overflow = false;

    void put(uint32_t v, int n)
    {
        acc = (acc << n) | v;
        bits += n;
        while (bits >= 8) {
            bits -= 8;
            byte(uint8_t(acc >> bits));
        }
    }
    void byte(uint8_t b)
    {
        // A full buffer drops the byte and sets a flag that stays set, so callers need not check
        // each put.
        if (p < end)
            *p++ = b;
        else
            overflow = true;
    }
    void flush()
    {
        // Pads the last partial byte with zero bits on the right.
        if (bits) byte(uint8_t(acc << (8 - bits)));
        bits = 0;
    }
    void run(int count)
    {
        if (count <= 8)
            put((0x6u << 3) | uint32_t(count - 1), 6); // 11 0 rrr
        else
            put((0x7u << 12) | uint32_t(count - 1), 15); // 11 1 rrrrrrrrrrrr
    }
};

} // namespace

extern "C" {

// Codes each alpha as its difference from the previous pixel, starting from 0 and carrying on
// across rows. Eight pixels of 255 give 01 (minus one), then 110110 (seven repeats), which is the
// single byte 0x76. Returns the byte count, or 0 if the output did not fit.
int CompressAlpha_BGRA(uint8_t* dst, int room, const uint8_t* src, int srcStride, int width, int height)
{
    if (!dst || !src || room <= 0 || width <= 0 || height <= 0) return 0;
    AlphaWriter w{dst, dst + room};
    int count = 0;
    uint8_t v = 0;
    for (int y = 0; y < height && !w.overflow; ++y) {
        const uint8_t* line = src + ptrdiff_t(y) * srcStride;
        for (int x = 0; x < width; ++x) {
            // The long form stores count - 1 in 12 bits, so a longer run has to be split here.
            if (count == 4096) {
                w.run(4096);
                count = 0;
            }
            uint8_t a = line[4 * x + 3];
            // Wraps modulo 256, so 0 to 255 counts as minus one and takes the short code.
            uint8_t d = uint8_t(a - v);
            if (d == 0) {
                ++count;
            } else {
                if (count > 0) w.run(count);
                count = 0;
                if (d == 1)
                    w.put(0x0, 2);
                else if (d == 255)
                    w.put(0x1, 2);
                else
                    w.put((0x2u << 8) | d, 10);
            }
            v = a;
        }
    }
    if (count > 0) w.run(count);
    w.flush();
    return w.overflow ? 0 : int(w.p - dst);
}

// Mirrors the coder and writes only the alpha bytes. Returns the position after the last byte
// consumed; if data runs out, the remaining alpha bytes stay as they were.
const uint8_t* DecompressAlpha_BGRA(const uint8_t* data, int bytes, uint8_t* dst, int dstStride, int width, int height)
{
    if (!data || bytes <= 0 || !dst || width <= 0 || height <= 0) return data;
    const uint8_t* p = data;
    const uint8_t* end = data + bytes;
    uint32_t acc = 0;
    int bits = 0;
    // Takes n bits; false once a byte is needed past the end.
    auto take = [&](int n, uint32_t& out) {
        while (bits < n) {
            if (p >= end) return false;
            acc = (acc << 8) | *p++;
            bits += 8;
        }
        bits -= n;
        out = (acc >> bits) & ((1u << n) - 1);
        return true;
    };
    uint8_t v = 0;
    uint32_t pending = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* line = dst + ptrdiff_t(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            if (pending > 0) {
                --pending;
            } else {
                uint32_t kind, k;
                if (!take(2, kind)) return p;
                if (kind == 0)
                    ++v;
                else if (kind == 1)
                    --v;
                else if (kind == 2) {
                    if (!take(8, k)) return p;
                    v = uint8_t(v + k);
                } else {
                    uint32_t longForm;
                    if (!take(1, longForm)) return p;
                    // The stored value is count - 1, exactly the repeats left after this pixel.
                    if (!take(longForm ? 12 : 3, pending)) return p;
                }
            }
            line[4 * x + 3] = v;
        }
    }
    return p;
}

} // extern "C"
