// Decoding tables of the coded-picture decoder, made from the encoder's tables.
#include "rawpic_vlc.h"

#include "vlc_tables.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace videnc {

namespace {

// Writes the same entry at each index that begins with the code, so a lookup by the next `bits`
// bits works whatever follows the code. A 3-bit code 011 in an 11-bit table has shift 8 and fills
// 768 to 1023. len must not exceed bits.
template <size_t N>
void put(rawVlc (&t)[N], int bits, uint32_t code, int len, int value)
{
    const int shift = bits - len;
    for (uint32_t i = 0; i < (1u << shift); ++i) t[(code << shift) | i] = rawVlc{int16_t(value), uint8_t(len)};
}

// The code is aligned to the top of a 16-bit window. Values of run below kRawEob are coefficients,
// so bits counts one more for the sign; level is stored positive here.
void putRunLevel(rawRunLevel* t, uint32_t code, int len, int run, int level)
{
    const int shift = 16 - len;
    const int bits = run < kRawEob ? len + 1 : len;
    for (uint32_t i = 0; i < (1u << shift); ++i)
        t[(code << shift) | i] = rawRunLevel{uint8_t(bits), uint8_t(run), int16_t(level)};
}

std::unique_ptr<rawpicTables> build()
{
    // make_unique zeroes the tables, so entries that no code fills keep len 0.
    auto t = std::make_unique<rawpicTables>();
    for (int i = 1; i <= 33; ++i) put(t->addrInc, 11, kAddrIncVlc[i].code, int(kAddrIncVlc[i].len), i);
    put(t->addrInc, 11, kAddrEscapeVlc.code, int(kAddrEscapeVlc.len), kRawAddrEscape);
    put(t->addrInc, 11, 0xF, 11, kRawAddrStuffing);
    const Vlc* types[3] = {kMbTypeIVlc, kMbTypePVlc, kMbTypeBVlc};
    // Types without a code have len 0 and must be skipped: shift would be 6 and the entry would
    // overwrite the whole table.
    for (int p = 0; p < 3; ++p)
        for (int v = 0; v < 32; ++v)
            if (types[p][v].len) put(t->mbType[p], 6, types[p][v].code, int(types[p][v].len), v);
    for (int v = 0; v < 64; ++v) put(t->cbp, 9, kCbpVlc[v].code, int(kCbpVlc[v].len), v);
    // Zero carries no sign bit, so it stays outside the loop that adds one.
    put(t->motionCode, 11, kMotionCodeVlc[0].code, int(kMotionCodeVlc[0].len), 0);
    for (int m = 1; m <= 16; ++m) {
        const Vlc& c = kMotionCodeVlc[m];
        put(t->motionCode, 11, c.code << 1, int(c.len) + 1, m);
        put(t->motionCode, 11, (c.code << 1) | 1, int(c.len) + 1, -m);
    }
    for (int v = 0; v < 12; ++v) {
        put(t->dcLuma, 9, kDcSizeLumaVlc[v].code, int(kDcSizeLumaVlc[v].len), v);
        put(t->dcChroma, 10, kDcSizeChromaVlc[v].code, int(kDcSizeChromaVlc[v].len), v);
    }
    const uint8_t* maxima[2] = {kRunLevelMaxZero, kRunLevelMaxOne};
    const Vlc(*codes[2])[41] = {kRunLevelZero, kRunLevelOne};
    const Vlc eob[2] = {kEobZero, kEobOne};
    std::vector<rawRunLevel> full(size_t(1) << 16);
    for (int k = 0; k < 2; ++k) {
        // The work table serves both passes; without the clearing, codes of the first would show
        // up in the second.
        std::fill(full.begin(), full.end(), rawRunLevel{});
        rawRunLevel* rl = full.data();
        for (int run = 0; run < 32; ++run)
            for (int level = 1; level <= maxima[k][run]; ++level) {
                const Vlc& c = codes[k][run][level];
                if (c.len) putRunLevel(rl, c.code, int(c.len), run, level);
            }
        putRunLevel(rl, eob[k].code, int(eob[k].len), kRawEob, 0);
        putRunLevel(rl, 0x1, 6, kRawEscape, 0);
        // A 10-bit prefix holds a code whole when its 64 continuations all read as that code;
        // a prefix of no code is left to the 16-bit table too.
        for (uint32_t p = 0; p < (1u << 10); ++p) {
            // The sign bit plays no part in this test: a 10-bit code counts as whole although its
            // bits field says 11.
            const rawRunLevel& e = rl[p << 6];
            bool whole = e.bits != 0;
            for (uint32_t i = 1; i < 64 && whole; ++i) {
                const rawRunLevel& o = rl[(p << 6) | i];
                whole = o.run == e.run && o.bits == e.bits && o.level == e.level;
            }
            t->runLevelShort[k][p] = whole ? e : rawRunLevel{0, uint8_t(kRawLonger), 0};
        }
        for (uint32_t p = 0; p < (1u << 10); ++p)
            t->runLevelLong[k][p] = rl[p].bits ? rl[p] : rawRunLevel{0, uint8_t(kRawInvalid), 0};
        // With the top bit set (p from 512) the entry is '1s', two bits with the sign. The others
        // copy the short table filled just above.
        if (k == 0)
            for (uint32_t p = 0; p < (1u << 10); ++p)
                t->runLevelFirst[p] = p >> 9 ? rawRunLevel{2, 0, 1} : t->runLevelShort[0][p];
    }
    return t;
}

} // namespace

const rawpicTables& rawpicCodeTables()
{
    // The static is initialised once, on the first call, even if several threads arrive together.
    static const std::unique_ptr<rawpicTables> tables = build();
    return *tables;
}

} // namespace videnc
