// Bit reader of the coded-picture decoder.
#include "bsReader.h"

namespace videnc {

void bsReaderInit(bsReader* r, const uint8_t* buffer, uint32_t length)
{
    r->start = r->next = buffer;
    r->end = buffer ? buffer + length : buffer;
    r->window = 0;
    r->bits = 0;
    r->endFlag = r->error = 0;
    bsRefill(r);
}

uint32_t bsNextStartCode(bsReader* r, uint32_t mask, uint32_t value)
{
    if (r->error) return 0;
    // Refills add whole bytes, so bits & 7 is the unread rest of the current byte: 61 valid bits
    // leave 5 to drop.
    if (r->bits & 7) bsFlushBits(r, r->bits & 7);
    for (;;) {
        // A refill keeps 32 bits or more while data remain, so fewer here means that no start code
        // is left.
        if (r->bits < 32) {
            r->endFlag = r->error = 1;
            return 0;
        }
        const uint32_t w = bsShowBits(r, 32);
        if ((w & mask) == value) return w;
        bsFlushBits(r, 8);
    }
}

void bsSkipStartCode(bsReader* r)
{
    if (r->bits < 32) {
        r->endFlag = r->error = 1;
        r->window = 0;
        r->bits = 0;
        return;
    }
    bsFlushBits(r, 32);
}

} // namespace videnc
