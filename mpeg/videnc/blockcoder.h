// Bit sinks and the block coefficient coders.
#pragma once
#include "common/bswriter.h"
#include "vlc_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace videnc {

// Stores whole bytes straight into the writer's area; the caller has made room.
class DirectSink {
public:
    explicit DirectSink(bsWriter* w) : w_(w), p_(w->area + w->index), acc_(w->acc), n_(8 - w->freeBits), bits_(0) {}
    // len <= 32; pending bits stay below 32, so four whole bytes go out at once.
    void put(uint32_t code, uint32_t len)
    {
        acc_ = (acc_ << len) | code;
        n_ += len;
        bits_ += len;
        if (n_ >= 32) {
            n_ -= 32;
            const uint32_t v = __builtin_bswap32(static_cast<uint32_t>(acc_ >> n_));
            std::memcpy(p_, &v, 4);
            p_ += 4;
        }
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
        w_->bitCount += bits_;
    }

private:
    bsWriter* w_;
    uint8_t* p_;
    uint64_t acc_;
    uint32_t n_;
    uint64_t bits_;
};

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
    const Vlc (*runLevel)[41];
    const uint8_t* maxLevel;
    Vlc eob;
    bool mpeg2;
};

// Points the tables at the picture's scan and its inverse.
inline void selectScan(BlockCodeTables& t, bool alternate)
{
    struct InverseScans {
        uint8_t zigzag[64], alternate[64];
        InverseScans()
        {
            for (int k = 0; k < 64; ++k) {
                zigzag[kZigzag[k]] = uint8_t(k);
                alternate[kAlternateScan[k]] = uint8_t(k);
            }
        }
    };
    static const InverseScans inverse;
    t.scan = alternate ? kAlternateScan : kZigzag;
    t.scanPosOfRaster = alternate ? inverse.alternate : inverse.zigzag;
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

template <typename Sink>
inline void putEscape(Sink& s, int run, int level, bool mpeg2)
{
    s.put(1, 6);
    s.put(static_cast<uint32_t>(run), 6);
    if (mpeg2) {
        s.put(static_cast<uint32_t>(level) & 0xFFF, 12);
    } else if (level >= -127 && level <= 127) {
        s.put(static_cast<uint32_t>(level) & 0xFF, 8);
    } else {
        s.put(static_cast<uint32_t>(level) & 0x80FF, 16);
    }
}

// Non-zero coefficients as a mask over scan positions.
inline uint64_t nonZeroScanMask(const int16_t* blk, const uint8_t* scanPosOfRaster)
{
    const __m128i zero = _mm_setzero_si128();
    uint64_t raster = 0;
    for (int i = 0; i < 8; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 8 * i));
        __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(v, zero), zero);
        raster |= uint64_t(~_mm_movemask_epi8(z) & 0xFF) << (8 * i);
    }
    uint64_t mask = 0;
    while (raster) {
        const int j = __builtin_ctzll(raster);
        raster &= raster - 1;
        mask |= uint64_t(1) << scanPosOfRaster[j];
    }
    return mask;
}

// AC pairs from scan position 'start'; first: the non-intra first-pair form.
template <typename Sink>
inline void codeCoefficients(Sink& s, const int16_t* blk, const BlockCodeTables& t, int start, bool first)
{
    uint64_t mask = nonZeroScanMask(blk, t.scanPosOfRaster);
    if (start) mask &= ~((uint64_t(1) << start) - 1);
    int last = start - 1;
    while (mask) {
        const int k = __builtin_ctzll(mask);
        mask &= mask - 1;
        const int level = blk[t.scan[k]];
        const int run = k - last - 1;
        last = k;
        const int a = level < 0 ? -level : level;
        const uint32_t sign = level < 0 ? 1 : 0;
        if (first && run == 0 && a == 1) {
            s.put(2 | sign, 2);
        } else if (run < 32 && a <= t.maxLevel[run]) {
            const Vlc& v = t.runLevel[run][a];
            s.put((v.code << 1) | sign, v.len + 1);
        } else {
            putEscape(s, run, level, t.mpeg2);
        }
        first = false;
    }
    s.put(t.eob.code, t.eob.len);
}

template <typename Sink>
inline void codeIntraBlock(Sink& s, const int16_t* blk, const BlockCodeTables& t, int dcDiff, int component)
{
    const int a = dcDiff < 0 ? -dcDiff : dcDiff;
    // bits of |dcDiff| (at most 11)
    const int size = a ? std::min(32 - __builtin_clz(static_cast<unsigned>(a)), 11) : 0;
    const Vlc& d = component == 0 ? kDcSizeLumaVlc[size] : kDcSizeChromaVlc[size];
    s.put(d.code, d.len);
    if (size) s.put(static_cast<uint32_t>(dcDiff >= 0 ? dcDiff : dcDiff + (1 << size) - 1), size);
    codeCoefficients(s, blk, t, 1, false);
}

template <typename Sink>
inline void codeNonIntraBlock(Sink& s, const int16_t* blk, const BlockCodeTables& t)
{
    codeCoefficients(s, blk, t, 0, true);
}

} // namespace videnc
