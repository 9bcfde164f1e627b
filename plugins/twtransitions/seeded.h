// A private generator that draws the same numbers as the C library's rand() after srand(seed)
// (the additive feedback generator of degree 31 with its 310 warm-up draws), kept by the caller,
// so a seeded map never touches the process-wide generator.
#pragma once

#include <cstdint>

namespace tw {

class SeededRand {
public:
    explicit SeededRand(uint32_t seed)
    {
        int32_t word = int32_t(seed == 0 ? 1 : seed);
        r_[0] = word;
        for (int i = 1; i < 31; ++i) {
            // 16807 * word mod (2^31 - 1) without overflow.
            const int32_t hi = word / 127773, lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0)
                word += 2147483647;
            r_[i] = word;
        }
        for (int i = 31; i < 34; ++i)
            r_[i] = r_[i - 31];
        i_ = 34;
        for (int k = 0; k < 310; ++k)
            step();
    }
    // The next number in [0, RAND_MAX].
    int operator()() { return int(step() >> 1); }

private:
    uint32_t step()
    {
        const uint32_t v = r_[(i_ + 34 - 31) % 34] + r_[(i_ + 34 - 3) % 34];
        r_[i_ % 34] = v;
        i_ = (i_ + 1) % 34;
        return v;
    }
    uint32_t r_[34];
    int i_;
};

}  // namespace tw
