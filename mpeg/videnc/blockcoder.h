// Bit sinks and the block coefficient coders.
#pragma once
#include "common/bswriter.h"
#include "vlc_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace videnc {

// Stores whole bytes straight into the writer's area; the caller has made room
// (four bytes past the codes as well: every put stores a word, kept or not). Tag keeps
// the coders a file builds for other instructions apart from these (see blockcoder_bmi2.cpp).
template <typename Tag = void>
class BasicDirectSink {
public:
    explicit BasicDirectSink(bsWriter* w)
        : w_(w), p_(w->area + w->index), start_(p_), acc_(w->acc), n_(8 - w->freeBits), n0_(n_)
    {
    }
    // The state of another build's sink, and back.
    template <typename T>
    explicit BasicDirectSink(const BasicDirectSink<T>& o)
        : w_(o.w_), p_(o.p_), start_(o.start_), acc_(o.acc_), n_(o.n_), n0_(o.n0_)
    {
    }
    template <typename T>
    void take(const BasicDirectSink<T>& o)
    {
        p_ = o.p_;
        acc_ = o.acc_;
        n_ = o.n_;
    }
    // len <= 32; pending bits stay below 32. The top word is stored every time and
    // the pointer moves on only when 32 bits were ready, so no branch hangs on the
    // code lengths.
    void put(uint32_t code, uint32_t len)
    {
        acc_ = (acc_ << len) | code;
        n_ += len;
        const uint32_t full = n_ >> 5;
        n_ &= 31;
        const uint32_t v = __builtin_bswap32(static_cast<uint32_t>(acc_ >> n_));
        std::memcpy(p_, &v, 4);
        p_ += 4 * full;
    }
    // Writes the state back into the writer once per run of codes.
    void finish()
    {
        while (n_ >= 8) {
            n_ -= 8;
            *p_++ = static_cast<uint8_t>(acc_ >> n_);
        }
        w_->index = static_cast<uint32_t>(p_ - w_->area);
        w_->acc = static_cast<uint32_t>(acc_ & ((1u << n_) - 1));
        w_->freeBits = 8 - n_;
        w_->bitCount += static_cast<uint64_t>(p_ - start_) * 8 + n_ - n0_;
    }

private:
    template <typename>
    friend class BasicDirectSink;
    bsWriter* w_;
    uint8_t* p_;
    uint8_t* start_;
    uint64_t acc_;
    uint32_t n_;
    uint32_t n0_;
};
using DirectSink = BasicDirectSink<>;

// Goes through the writer's checked puts (used when no area can hold the reservation).
class CheckedSink {
public:
    explicit CheckedSink(bsWriter* w) : w_(w) {}
    void put(uint32_t code, uint32_t len) { bsPutBits(w_, code, len); }
    void finish() {}

private:
    bsWriter* w_;
};

struct BlockCodeTables {
    const uint8_t* scan;
    const uint8_t* scanPosOfRaster; // inverse of scan
    // [i][v]: the scan positions (as a mask) of the raster positions 8i.. set in byte v
    const uint64_t (*scanMaskOfRasterByte)[256];
    const Vlc (*runLevel)[41];
    const uint8_t* maxLevel;
    Vlc eob;
    bool mpeg2;
    // Set by finishTables for the standard tables: the code and its length of every pair of
    // run 0..31 and level -40..40 at [(level + 40) * 32 + run], sign bit included, escape
    // where the table has no code.
    const uint32_t* packedCode = nullptr;
    const uint8_t* packedLength = nullptr;
};

constexpr int kPackedRuns = 32, kPackedLevel = 40, kPackedLevels = 2 * kPackedLevel + 1;

// Points the tables at the picture's scan and its inverses.
inline void selectScan(BlockCodeTables& t, bool alternate)
{
    struct Inverse {
        uint8_t pos[64];
        uint64_t byte[8][256];
        explicit Inverse(const uint8_t* scan)
        {
            for (int k = 0; k < 64; ++k) pos[scan[k]] = uint8_t(k);
            for (int i = 0; i < 8; ++i)
                for (int v = 0; v < 256; ++v) {
                    uint64_t m = 0;
                    for (int j = 0; j < 8; ++j)
                        if (v & (1 << j)) m |= uint64_t(1) << pos[8 * i + j];
                    byte[i][v] = m;
                }
        }
    };
    static const Inverse zigzag(kZigzag), alternateScan(kAlternateScan);
    const Inverse& inv = alternate ? alternateScan : zigzag;
    t.scan = alternate ? kAlternateScan : kZigzag;
    t.scanPosOfRaster = inv.pos;
    t.scanMaskOfRasterByte = inv.byte;
}

// macroblock_address_increment, with an escape for every 33 above 33.
template <typename Sink>
inline void putAddressIncrement(Sink& s, int inc)
{
    while (inc > 33) {
        s.put(kAddrEscapeVlc.code, kAddrEscapeVlc.len);
        inc -= 33;
    }
    s.put(kAddrIncVlc[inc].code, kAddrIncVlc[inc].len);
}

// The escape, its run and its level as one code (at most 28 bits); returns the length.
[[gnu::always_inline]] inline uint32_t escapeCode(int run, int level, bool mpeg2, uint32_t& code)
{
    const uint32_t head = (1u << 6) | static_cast<uint32_t>(run);
    if (mpeg2) {
        code = (head << 12) | (static_cast<uint32_t>(level) & 0xFFF);
        return 24;
    }
    if (level >= -127 && level <= 127) {
        code = (head << 8) | (static_cast<uint32_t>(level) & 0xFF);
        return 20;
    }
    code = (head << 16) | (static_cast<uint32_t>(level) & 0x80FF);
    return 28;
}

template <typename Sink>
inline void putEscape(Sink& s, int run, int level, bool mpeg2)
{
    uint32_t code;
    const uint32_t len = escapeCode(run, level, mpeg2, code);
    s.put(code, len);
}

// The code of one pair from the tables themselves.
template <typename Sink>
inline void putPair(Sink& s, const BlockCodeTables& t, int run, int level)
{
    const int a = level < 0 ? -level : level;
    if (run < 32 && a <= t.maxLevel[run]) {
        const Vlc& v = t.runLevel[run][a];
        s.put((v.code << 1) | (level < 0 ? 1u : 0u), v.len + 1);
    } else {
        putEscape(s, run, level, t.mpeg2);
    }
}

namespace detail {

struct PackedPairs {
    uint32_t code[kPackedLevels * kPackedRuns];
    uint8_t length[kPackedLevels * kPackedRuns];
    PackedPairs(const Vlc (*runLevel)[41], const uint8_t* maxLevel, bool mpeg2)
    {
        for (int run = 0; run < kPackedRuns; ++run) {
            for (int level = -kPackedLevel; level <= kPackedLevel; ++level) {
                const int a = level < 0 ? -level : level;
                uint32_t c = 0, len = 0;
                if (a == 0) {
                    // never coded
                } else if (a <= maxLevel[run]) {
                    c = (runLevel[run][a].code << 1) | (level < 0 ? 1u : 0u);
                    len = runLevel[run][a].len + 1;
                } else {
                    len = escapeCode(run, level, mpeg2, c);
                }
                const int i = (level + kPackedLevel) * kPackedRuns + run;
                code[i] = c;
                length[i] = uint8_t(len);
            }
        }
    }
};

} // namespace detail

// Points t.packed at the packed pairs of its tables (none for other tables than the standard ones).
inline void finishTables(BlockCodeTables& t)
{
    using detail::PackedPairs;
    const PackedPairs* p = nullptr;
    if (t.runLevel == kRunLevelZero && t.maxLevel == kRunLevelMaxZero) {
        static const PackedPairs mpeg1(kRunLevelZero, kRunLevelMaxZero, false);
        static const PackedPairs mpeg2(kRunLevelZero, kRunLevelMaxZero, true);
        p = t.mpeg2 ? &mpeg2 : &mpeg1;
    } else if (t.runLevel == kRunLevelOne && t.maxLevel == kRunLevelMaxOne && t.mpeg2) {
        static const PackedPairs one(kRunLevelOne, kRunLevelMaxOne, true);
        p = &one;
    }
    t.packedCode = p ? p->code : nullptr;
    t.packedLength = p ? p->length : nullptr;
}

// Non-zero coefficients as a mask over raster positions.
inline uint64_t nonZeroRasterMask(const int16_t* blk)
{
    const __m128i zero = _mm_setzero_si128();
    uint64_t raster = 0;
    for (int i = 0; i < 8; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 8 * i));
        __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(v, zero), zero);
        raster |= uint64_t(~_mm_movemask_epi8(z) & 0xFF) << (8 * i);
    }
    return raster;
}

// A raster-position mask as a mask over scan positions, a byte of raster positions at a time.
[[gnu::always_inline]] inline uint64_t scanMaskOfRaster(uint64_t raster, const BlockCodeTables& t)
{
    uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) mask |= t.scanMaskOfRasterByte[i][(raster >> (8 * i)) & 0xFF];
    return mask;
}

// The pairs of the scan positions in mask after scan position next - 1, and the end of block
// (in one code with the last pair when it comes from the packed tables).
template <typename Sink>
[[gnu::always_inline]] inline void codePairsAndEnd(Sink& s, const int16_t* blk, const BlockCodeTables& t,
                                                   uint64_t mask, size_t next)
{
    const uint8_t* scan = t.scan;
    if (const uint32_t* code = t.packedCode) {
        const uint8_t* length = t.packedLength;
        while (mask) {
            const size_t k = unsigned(__builtin_ctzll(mask));
            mask &= mask - 1;
            const int level = blk[scan[k]];
            const size_t run = k - next;
            next = k + 1;
            const size_t li = size_t(level + kPackedLevel); // level -40..40 as 0..80
            if (run < size_t(kPackedRuns) && li < size_t(kPackedLevels)) {
                const size_t i = li * kPackedRuns + run;
                // at most 28 + 2 or 24 + 4 bits
                if (!mask) {
                    s.put((code[i] << t.eob.len) | t.eob.code, length[i] + t.eob.len);
                    return;
                }
                s.put(code[i], length[i]);
            } else {
                putEscape(s, int(run), level, t.mpeg2);
            }
        }
    } else {
        while (mask) {
            const size_t k = unsigned(__builtin_ctzll(mask));
            mask &= mask - 1;
            putPair(s, t, int(k - next), blk[scan[k]]);
            next = k + 1;
        }
    }
    s.put(t.eob.code, t.eob.len);
}

// The first pair of a non-intra block (its short forms for run 0, level +-1), then the others.
template <typename Sink>
[[gnu::always_inline]] inline void codeNonIntraPairs(Sink& s, const int16_t* blk, const BlockCodeTables& t,
                                                     uint64_t mask)
{
    size_t next = 0;
    if (mask) {
        const int k = __builtin_ctzll(mask);
        mask &= mask - 1;
        const int level = blk[t.scan[k]];
        next = size_t(k) + 1;
        if (k == 0 && (level == 1 || level == -1))
            s.put(level < 0 ? 3 : 2, 2);
        else
            putPair(s, t, k, level);
    }
    codePairsAndEnd(s, blk, t, mask, next);
}

// dct_dc_size and dct_dc_differential as one code (at most 21 bits).
template <typename Sink>
[[gnu::always_inline]] inline void putDcDiff(Sink& s, int dcDiff, int component)
{
    const int a = dcDiff < 0 ? -dcDiff : dcDiff;
    // bits of |dcDiff| (at most 11)
    const int bits = a ? 32 - __builtin_clz(static_cast<unsigned>(a)) : 0;
    const int size = bits < 11 ? bits : 11;
    const Vlc& d = component == 0 ? kDcSizeLumaVlc[size] : kDcSizeChromaVlc[size];
    const uint32_t diff = static_cast<uint32_t>(dcDiff >= 0 ? dcDiff : dcDiff + (1 << size) - 1);
    s.put((d.code << size) | diff, d.len + size);
}

// AC pairs from scan position 'start'; first: the non-intra first-pair form. raster: the
// block's non-zero raster positions.
template <typename Sink>
inline void codeCoefficients(Sink& out, const int16_t* blk, const BlockCodeTables& t, int start, bool first,
                             uint64_t raster)
{
    // A copy of the sink's state, kept in registers through the block.
    Sink s = out;
    uint64_t mask = scanMaskOfRaster(raster, t);
    if (start) mask &= ~((uint64_t(1) << start) - 1);
    if (first)
        codeNonIntraPairs(s, blk, t, mask);
    else
        codePairsAndEnd(s, blk, t, mask, size_t(start));
    out = s;
}

// The blocks of a macroblock, each with its end of block. Intra: every block, led by its DC
// difference against dc of its component (which it updates); else the blocks of pattern
// (block b at bit blocks - 1 - b). raster: the blocks' non-zero raster positions.
template <typename Sink>
inline void codeMacroblockBlocks(Sink& out, const int16_t (*blk)[64], const uint64_t* raster, int blocks, int pattern,
                                 bool intra, const BlockCodeTables& t, int dc[3])
{
    Sink s = out;
    if (intra) {
        for (int b = 0; b < blocks; ++b) {
            const int comp = b < 4 ? 0 : 1 + (b & 1);
            const int d = blk[b][0];
            putDcDiff(s, d - dc[comp], comp);
            dc[comp] = d;
            codePairsAndEnd(s, blk[b], t, scanMaskOfRaster(raster[b], t) & ~uint64_t(1), 1);
        }
    } else {
        for (int b = 0; b < blocks; ++b)
            if (pattern & (1 << (blocks - 1 - b))) codeNonIntraPairs(s, blk[b], t, scanMaskOfRaster(raster[b], t));
    }
    out = s;
}

template <typename Sink>
inline void codeCoefficients(Sink& s, const int16_t* blk, const BlockCodeTables& t, int start, bool first)
{
    codeCoefficients(s, blk, t, start, first, nonZeroRasterMask(blk));
}

template <typename Sink>
inline void codeIntraBlock(Sink& s, const int16_t* blk, const BlockCodeTables& t, int dcDiff, int component,
                           uint64_t raster)
{
    putDcDiff(s, dcDiff, component);
    codeCoefficients(s, blk, t, 1, false, raster & ~uint64_t(1));
}

template <typename Sink>
inline void codeIntraBlock(Sink& s, const int16_t* blk, const BlockCodeTables& t, int dcDiff, int component)
{
    codeIntraBlock(s, blk, t, dcDiff, component, nonZeroRasterMask(blk));
}

template <typename Sink>
inline void codeNonIntraBlock(Sink& s, const int16_t* blk, const BlockCodeTables& t)
{
    codeCoefficients(s, blk, t, 0, true, nonZeroRasterMask(blk));
}

// codeMacroblockBlocks on a direct sink built for processors with BMI1 and BMI2, and whether
// this one has them.
void codeMacroblockBlocksBmi2(DirectSink& out, const int16_t (*blk)[64], const uint64_t* raster, int blocks,
                              int pattern, bool intra, const BlockCodeTables& t, int dc[3]);
bool bmi2Usable();

} // namespace videnc
