/*
 * Packs equal neighbouring pixels into packets and unpacks them again. A header byte holds the
 * count less one, with the top bit set for a run, which stores its pixel once; otherwise that many
 * literal pixels follow. For example, A A A B C becomes 0x82 A 0x01 B C, 14 bytes instead of 20.
 */
#include "xorle.h"

#include <cstring>

namespace {
inline bool same(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }
} // namespace

size_t XoRleEncode(const uint8_t* px, size_t n, uint8_t* out)
{
    uint8_t* o = out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(px + 4 * i, px + 4 * (i + run))) run++;
        if (run >= 2) {
            *o++ = uint8_t(0x80 | (run - 1));
            std::memcpy(o, px + 4 * i, 4);
            o += 4;
            i += run;
            continue;
        }
        size_t start = i, len = 0;
        // Stops before a pixel that starts a run. The first pixel has no equal successor here, so
        // len is at least 1.
        while (i < n && len < 128 && !(i + 1 < n && same(px + 4 * i, px + 4 * (i + 1)))) {
            i++;
            len++;
        }
        *o++ = uint8_t(len - 1);
        std::memcpy(o, px + 4 * start, 4 * len);
        o += 4 * len;
    }
    return size_t(o - out);
}

long XoRleDecode(const uint8_t* in, size_t size, uint8_t* px, size_t n)
{
    size_t pos = 0, done = 0;
    while (done < n && size - pos >= 4) {
        uint8_t h = in[pos++];
        size_t count = size_t(h & 0x7F) + 1;
        if (count > n - done) count = n - done;
        if (h & 0x80) {
            if (size - pos < 4) return -1;
            for (size_t k = 0; k < count; k++) std::memcpy(px + 4 * (done + k), in + pos, 4);
            pos += 4;
        } else {
            // Uses the header's full count, not the clipped one, so pos lands on the next packet.
            size_t bytes = size_t(h + 1) * 4;
            if (size - pos < bytes) return -1;
            std::memcpy(px + 4 * done, in + pos, 4 * count);
            pos += bytes;
        }
        done += count;
    }
    return long(done);
}
