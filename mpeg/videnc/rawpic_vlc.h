// Decoding tables of the coded-picture decoder, built once from the encoder's
// code tables (vlc_tables.cpp): each maps the next bits of the stream to a value
// and a code length (0: no code starts with these bits).
#pragma once
#include <cstdint>

namespace videnc {

struct rawVlc {
    int16_t value;
    uint8_t len;
};

// Run/level entry: the bits the code takes (a coefficient's with the sign bit after it; 0
// for kRawLonger and kRawInvalid), the run (or kRawEob, kRawEscape, kRawLonger, kRawInvalid)
// and the level.
struct rawRunLevel {
    uint8_t bits;
    uint8_t run;
    int16_t level;
};

// 66: look the code up in the second table; 67: no code starts with these bits.
enum { kRawEob = 64, kRawEscape = 65, kRawLonger = 66, kRawInvalid = 67 };
enum { kRawAddrEscape = 34, kRawAddrStuffing = 35 };

struct rawpicTables {
    rawVlc addrInc[1 << 11];          // 1..33, escape, stuffing
    rawVlc mbType[3][1 << 6];         // I, P, B: type bits
    rawVlc cbp[1 << 9];               // the 4:2:0 pattern
    rawVlc motionCode[1 << 11];       // signed motion_code, sign bit included
    rawVlc dcLuma[1 << 9];            // dct_dc_size_luminance
    rawVlc dcChroma[1 << 10];         // dct_dc_size_chrominance
    // Tables B.14 and B.15 from 10 bits, for the codes they hold whole; the rest (and bits
    // that start no code) read kRawLonger. Every longer code begins with six zero bits, so
    // the second table holds the 16-bit windows below 1 << 10. Both stay in the first-level
    // cache.
    rawRunLevel runLevelShort[2][1 << 10];
    rawRunLevel runLevelLong[2][1 << 10];
    // B.14 from 10 bits for the first code of a non-intra block, where '1s' is run 0, level 1.
    rawRunLevel runLevelFirst[1 << 10];
};

const rawpicTables& rawpicCodeTables();

} // namespace videnc
