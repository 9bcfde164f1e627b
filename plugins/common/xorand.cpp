/*
 * Produces a repeatable random sequence by adding two entries of a 31-word ring, with front_ kept
 * three places ahead of rear_.
 */
#include "xorand.h"

namespace xo {

void Rand::seed_(unsigned s)
{
    if (s == 0) s = 1;
    state_[0] = int32_t(s);
    int32_t word = int32_t(s);
    // The Lehmer seeding of the C library, Schrage's form (16807 mod 2^31 - 1).
    for (int i = 1; i < 31; ++i) {
        const long hi = word / 127773, lo = word % 127773;
        long v = 16807 * lo - 2836 * hi;
        if (v < 0) v += 2147483647;
        word = int32_t(v);
        state_[i] = word;
    }
    front_ = 3;
    rear_ = 0;
    // The first 310 results are dropped to mix the seed through the whole ring.
    for (int i = 0; i < 310; ++i) next();
}

int Rand::next()
{
    const uint32_t v = uint32_t(state_[front_]) + uint32_t(state_[rear_]);
    state_[front_] = int32_t(v);
    if (++front_ >= 31) {
        front_ = 0;
        ++rear_;
    } else if (++rear_ >= 31) {
        rear_ = 0;
    }
    // Dropping the lowest bit leaves 31 bits.
    return int(v >> 1);
}

} // namespace xo
