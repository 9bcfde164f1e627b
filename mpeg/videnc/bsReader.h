// The bit reader of the coded-picture decoder: most significant bit first, with
// at least 32 bits in its window unless the data has ended.
#pragma once
#include <cstdint>
#include <cstring>

namespace videnc {

struct bsReader {
    const uint8_t* start;
    const uint8_t* next; // next byte to load
    const uint8_t* end;
    uint64_t window; // the next bits, from the top
    int32_t bits;    // valid bits in the window
    int32_t endFlag;
    int32_t error; // sticky: bits were taken beyond the data, or a start code was not found
};

void bsReaderInit(bsReader* r, const uint8_t* buffer, uint32_t length);

inline void bsRefill(bsReader* r)
{
    if (r->bits <= 56 && r->end - r->next >= 8) {
        // The whole bytes that fit, from one load: the same window as byte by byte.
        uint64_t v;
        std::memcpy(&v, r->next, 8);
        v = __builtin_bswap64(v);
        const int take = (64 - r->bits) >> 3, bits = r->bits + 8 * take;
        r->window |= (v >> r->bits) & (bits == 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> bits));
        r->next += take;
        r->bits = bits;
    }
    while (r->bits <= 56 && r->next < r->end) {
        r->window |= uint64_t(*r->next++) << (56 - r->bits);
        r->bits += 8;
    }
    if (r->bits < 25 && r->next >= r->end) r->endFlag = 1;
}

// The next n bits (1..32) without taking them.
inline uint32_t bsShowBits(const bsReader* r, int n) { return uint32_t(r->window >> (64 - n)); }

inline void bsFlushBits(bsReader* r, int n)
{
    if (n > r->bits) {
        r->endFlag = r->error = 1;
        r->window = 0;
        r->bits = 0;
    } else {
        r->window = n == 64 ? 0 : r->window << n;
        r->bits -= n;
    }
    // At least 32 bits stay in the window (fewer only at the end of the data).
    if (r->bits < 32) bsRefill(r);
}

inline uint32_t bsGetBits(bsReader* r, int n)
{
    const uint32_t v = bsShowBits(r, n);
    bsFlushBits(r, n);
    return v;
}

inline uint32_t bsGetBit(bsReader* r) { return bsGetBits(r, 1); }

// Bytes from the reader's position (rounded down to a byte) to the end.
inline uint32_t bsBytesLeft(const bsReader* r) { return uint32_t(r->end - r->next) + uint32_t(r->bits / 8); }
// The byte the reader stands in.
inline const uint8_t* bsBytePosition(const bsReader* r) { return r->next - r->bits / 8; }

// Byte-aligns and scans until (window top 32 bits & mask) == value; returns the
// start code (its four bytes left in the window), or 0 at the end of the data.
uint32_t bsNextStartCode(bsReader* r, uint32_t mask, uint32_t value);
// Takes the four bytes of the start code in the window.
void bsSkipStartCode(bsReader* r);

} // namespace videnc
