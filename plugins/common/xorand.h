// A seeded generator with the C library's srand/rand sequence (the additive feedback generator
// of degree 31 behind random()), kept in private state so that renders on several threads each
// draw their own uninterrupted sequence.
#pragma once

#include <cstdint>

namespace xo {

class Rand {
public:
    static constexpr int kMax = 0x7FFFFFFF; // RAND_MAX of the C library

    explicit Rand(unsigned seed = 1) { seed_(seed); }
    // As srand(seed): 0 counts as 1.
    void seed(unsigned s) { seed_(s); }
    // As rand(): 0 .. kMax.
    int next();

private:
    void seed_(unsigned s);
    int32_t state_[31];
    int front_ = 3, rear_ = 0;
};

} // namespace xo
