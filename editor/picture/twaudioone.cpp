// Sound containers: creation, copies, summing and layout/rate/width/channel conversion.
#include "twaudioone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Buffer work goes through the record that priv names, or through the record itself when priv is
// null.
TwAudioOne* ownerOf(TwAudioOne* a) { return a->priv ? a->priv : a; }

// Negative values and NaN become 0, because converting them to an unsigned integer is undefined.
uint64_t truncU64(double v) { return v > 0 ? uint64_t(v) : 0; }

} // namespace

// Counts by subtracting two absolute frame positions, so adjoining intervals share a boundary and
// their counts add up. The 0.0001 lifts products that land just under a whole number: 0.29 * 100
// is slightly below 29 in doubles but still counts as 29. If to lies before from, the result can
// be negative.
extern "C" int64_t TwAudioFrameCount(double from, double to, uint32_t rate)
{
    return int64_t(truncU64(to * rate + 0.0001)) - int64_t(truncU64(from * rate + 0.0001));
}

// Returns null for an unknown layout, a width that is not whole bytes, an empty or oversized
// buffer, or failed allocation. The samples are not initialised, so the caller must write them
// before reading.
extern "C" TwAudioOne* TwAudioOneCreate(double from, double to, int layout, uint32_t rate, uint32_t channels,
                                        uint32_t bits)
{
    const int64_t count = TwAudioFrameCount(from, to, rate);
    int64_t size;
    if (layout == TW_LAYOUT_FLOATS) {
        // Floats are 32 bits wide whatever the caller passed.
        bits = 32;
        size = count * channels * 4;
    } else if (layout == TW_LAYOUT_RAW) {
        if (bits < 8 || bits % 8) return nullptr;
        size = int64_t(bits / 8) * count * channels;
    } else {
        return nullptr;
    }
    // This also catches the zero or negative frame count of an empty or reversed interval, before
    // the size is narrowed to 32 bits.
    if (size < 1 || size > 0x7fffffff) return nullptr;
    auto* a = static_cast<TwAudioOne*>(std::calloc(1, sizeof(TwAudioOne)));
    if (!a) return nullptr;
    // The 16 spare bytes are not part of ownSize, so copies and frame limits ignore them.
    a->ownBuffer = static_cast<uint8_t*>(std::malloc(size_t(size) + 16));
    if (!a->ownBuffer) {
        std::free(a);
        return nullptr;
    }
    a->ownSize = uint32_t(size);
    a->layoutId = layout;
    a->samples = uint32_t(count);
    a->rate = rate;
    a->channels = channels;
    a->bits = bits;
    a->from = from;
    a->to = to;
    // A container made here owns itself, which makes ownerOf return the same record.
    a->priv = a;
    a->buffer = a->ownBuffer;
    return a;
}

extern "C" void TwAudioOneDelete(TwAudioOne* audio)
{
    if (!audio) return;
    // The owning record's buffer is freed (for containers made here it is also `buffer`).
    TwAudioOne* owner = ownerOf(audio);
    std::free(owner->ownBuffer);
    std::free(owner);
}

// With a null target a new record is allocated; otherwise the target's owner is refilled and its
// old samples are freed. The owner record is what comes back.
extern "C" TwAudioOne* TwAudioOneCopy(TwAudioOne* target, TwAudioOne* source)
{
    TwAudioOne* rec;
    bool made = false;
    TwAudioOne* src = ownerOf(source);
    if (target) {
        rec = ownerOf(target);
        if (rec == src) return rec; // a copy onto itself keeps its samples
        // The old buffer must go before the memcpy below overwrites the only pointer to it.
        std::free(rec->ownBuffer);
        rec->ownBuffer = nullptr;
        rec->buffer = nullptr;
    } else {
        rec = static_cast<TwAudioOne*>(std::malloc(sizeof(TwAudioOne)));
        if (!rec) return nullptr;
        made = true;
    }
    // This copies the source's pointers too. priv, ownBuffer and buffer have to be replaced before
    // returning, or two records would free the same memory.
    std::memcpy(rec, src, sizeof(TwAudioOne));
    std::memset(rec->tail, 0, sizeof rec->tail);
    rec->priv = rec;
    rec->ownBuffer = static_cast<uint8_t*>(std::malloc(size_t(src->ownSize) + 16));
    if (!rec->ownBuffer) {
        // A caller's target survives the failure with null buffers and can still be deleted. A
        // record made here is freed.
        rec->buffer = nullptr;
        if (made) std::free(rec);
        return nullptr;
    }
    if (src->ownBuffer) std::memcpy(rec->ownBuffer, src->ownBuffer, src->ownSize);
    rec->buffer = rec->ownBuffer;
    return rec;
}

extern "C" int TwAudioSumUp(TwAudioOne* a, TwAudioOne* b)
{
    // Samples are added as floats in place, without clipping, so sums may leave the -1 to 1 range.
    if (a->layoutId != TW_LAYOUT_FLOATS || b->layoutId != TW_LAYOUT_FLOATS) return 0;
    int64_t offset = 0;
    if (a->from < b->from)
        offset = int64_t(truncU64(b->from * b->rate + 0.0001)) - int64_t(truncU64(a->from * b->rate + 0.0001));
    // Only frames that b holds from the offset on are read.
    const int64_t n = std::min<int64_t>(a->samples, int64_t(b->samples) - offset);
    // Channels that only a has keep their values. Indexing uses each side's own channel count as
    // its stride.
    const uint32_t ch = std::min(a->channels, b->channels);
    auto* pa = reinterpret_cast<float*>(a->buffer);
    const auto* pb = reinterpret_cast<const float*>(b->buffer);
    for (int64_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < ch; ++c) pa[size_t(i) * a->channels + c] += pb[size_t(offset + i) * b->channels + c];
    return 1;
}

namespace {

// Reading and writing one sample of a layout/width.
struct Format {
    bool isFloat;
    // 4 for floats, otherwise 1 or 2, since other raw widths are turned away before a Format is
    // built.
    int bytes;
};

// The position counts samples, not bytes. memcpy avoids any alignment demand on the byte buffer.
float readF(const uint8_t* p, int64_t at)
{
    float v;
    std::memcpy(&v, p + at * 4, 4);
    return v;
}
// 8-bit samples are unsigned with their middle at 128; 16-bit ones are signed and little-endian.
// The width conversions below have to bridge these two zero points.
int readI(const uint8_t* p, int64_t at, int bytes)
{
    if (bytes == 1) return p[at];
    return int16_t(uint16_t(p[2 * at] | p[2 * at + 1] << 8));
}
void writeF(uint8_t* p, int64_t at, float v) { std::memcpy(p + at * 4, &v, 4); }
// Only the low 8 or 16 bits are stored, so callers must bring the value into range first.
void writeI(uint8_t* p, int64_t at, int bytes, int64_t v)
{
    if (bytes == 1) {
        p[at] = uint8_t(v);
    } else {
        const auto w = uint16_t(int16_t(v));
        p[2 * at] = uint8_t(w);
        p[2 * at + 1] = uint8_t(w >> 8);
    }
}

} // namespace

// Writes the source's sound into the target's existing buffer, in the target's layout, rate, width
// and channel count. Returns 0 for unsupported combinations, among them floats to floats with a
// differing rate or channel count. An empty source returns 1 and leaves the target alone.
extern "C" int TwAudioOneConvert(TwAudioOne* d, TwAudioOne* s)
{
    TwAudioOne* dOwn = ownerOf(d);
    TwAudioOne* sOwn = ownerOf(s);
    if (d->layoutId == s->layoutId) {
        // Equal sizes are part of the test because the whole buffer is copied in one go. It runs
        // before the width checks, so matching 24-bit containers can be copied too.
        if (d->rate == s->rate && d->channels == s->channels && d->bits == s->bits && dOwn->ownSize == sOwn->ownSize) {
            if (!dOwn->ownBuffer || !sOwn->ownBuffer) return 0;
            if (dOwn->ownBuffer != sOwn->ownBuffer) std::memcpy(dOwn->ownBuffer, sOwn->ownBuffer, sOwn->ownSize);
            return 1;
        }
        if (d->layoutId != TW_LAYOUT_RAW) return 0;
        if ((d->bits != 8 && d->bits != 16) || (s->bits != 8 && s->bits != 16)) return 0;
    } else if (d->layoutId == TW_LAYOUT_RAW && s->layoutId == TW_LAYOUT_FLOATS) {
        if (d->bits != 8 && d->bits != 16) return 0;
    } else if (d->layoutId == TW_LAYOUT_FLOATS && s->layoutId == TW_LAYOUT_RAW) {
        if (s->bits != 8 && s->bits != 16) return 0;
    } else {
        return 0;
    }
    // Channel counts and rates are divisors further down, so zeros must stop here.
    if (!dOwn->ownBuffer || !sOwn->ownBuffer || d->channels == 0 || s->channels == 0) return 0;
    if (d->rate == 0 || s->rate == 0) return 0;

    const Format sf = {s->layoutId == TW_LAYOUT_FLOATS, s->layoutId == TW_LAYOUT_FLOATS ? 4 : int(s->bits / 8)};
    const Format df = {d->layoutId == TW_LAYOUT_FLOATS, d->layoutId == TW_LAYOUT_FLOATS ? 4 : int(d->bits / 8)};
    const int64_t sC = s->channels, dC = d->channels;
    // Frame counts never exceed what the buffers hold.
    const int64_t sN = std::min<int64_t>(s->samples, sOwn->ownSize / (sC * sf.bytes));
    const int64_t dN = std::min<int64_t>(d->samples, dOwn->ownSize / (dC * df.bytes));
    // Below this point sN - 1 is a valid frame index, which the clamps rely on.
    if (sN <= 0) return 1;
    const uint8_t* sp = sOwn->ownBuffer;
    uint8_t* dp = dOwn->ownBuffer;

    // Channel mapping on the source's own values.
    auto mappedI = [&](int64_t f, int64_t c) -> int64_t {
        const int64_t base = f * sC;
        if (dC >= sC) return readI(sp, base + std::min(c, sC - 1), sf.bytes);
        if (c < dC - 1) return readI(sp, base + c, sf.bytes);
        int64_t sum = 0;
        for (int64_t q = c; q < sC; ++q) sum += readI(sp, base + q, sf.bytes);
        return sum / sC;
    };
    auto mappedF = [&](int64_t f, int64_t c) -> float {
        const int64_t base = f * sC;
        if (dC >= sC) return readF(sp, base + std::min(c, sC - 1));
        if (c < dC - 1) return readF(sp, base + c);
        float sum = 0;
        for (int64_t q = c; q < sC; ++q) sum += readF(sp, base + q);
        return sum / float(sC);
    };
    // The clamp keeps loud samples from wrapping in writeI. For 8 bits -1, 0 and 1 become 0, 127
    // and 255; for 16 bits -1 and 1 become -32767 and 32767.
    auto toInt = [&](float v) -> int64_t {
        v = std::clamp(v, -1.0f, 1.0f);
        return df.bytes == 1 ? int64_t((v + 1) * 255 * 0.5) : int64_t(v * 32767);
    };
    // Converted value of source frame f, channel c, in the target's width.
    auto convI = [&](int64_t f, int64_t c) -> int64_t {
        if (sf.isFloat) return toInt(mappedF(f, c));
        const int64_t v = mappedI(f, c);
        // Widening takes 0, 128 and 255 to -32768, 0 and 32512. Narrowing adds the 32768 back and
        // drops the low byte, so 0 returns to 128.
        if (sf.bytes == 1 && df.bytes == 2) return v * 256 - 32768;
        if (sf.bytes == 2 && df.bytes == 1) return (v + 32768) >> 8;
        return v;
    };
    // Reads integers, so it is valid only for a raw source; float targets get here with no other
    // kind.
    auto convF = [&](int64_t f, int64_t c) -> float {
        const int64_t v = mappedI(f, c);
        return sf.bytes == 1 ? float(v / 127.5 - 1) : float(v / 32767.0);
    };
    // The target's layout picks iv or fv, and callers pass 0 for the other.
    auto put = [&](int64_t frame, int64_t c, int64_t iv, float fv) {
        if (df.isFloat)
            writeF(dp, frame * dC + c, fv);
        else
            writeI(dp, frame * dC + c, df.bytes, iv);
    };

    // The rates are widened so that frame index times rate is computed in 64 bits.
    const uint64_t sR = s->rate, dR = d->rate;
    if (sR < dR && !sf.isFloat && !df.isFloat) {
        for (int64_t i = 0; i < dN; ++i) {
            // Raw to raw at a rising rate repeats frames: 22050 to 44100 reads 0, 0, 1, 1. A
            // target that outlasts the source holds its last frame.
            const int64_t f = std::min<int64_t>(int64_t(uint64_t(i) * sR / dR), sN - 1);
            for (int64_t c = 0; c < dC; ++c) put(i, c, convI(f, c), 0);
        }
    } else if (sR >= dR) {
        for (int64_t i = 0; i < dN; ++i) {
            // Each target frame averages the source frames from a up to, not including, b. From
            // 48000 to 32000 the spans are 0-1, 1-3 and 3-4, without gaps or overlap.
            const int64_t a = int64_t(uint64_t(i) * sR / dR);
            const int64_t b = std::min<int64_t>(int64_t(uint64_t(i + 1) * sR / dR), sN);
            for (int64_t c = 0; c < dC; ++c) {
                // The rate does not rise here, so a span is empty only when it starts at or past
                // the source's end. The last frame is then used.
                if (a < b) {
                    const int64_t span = b - a;
                    if (df.isFloat) {
                        float sum = 0;
                        for (int64_t q = a; q < b; ++q) sum += convF(q, c);
                        put(i, c, 0, sum / float(span));
                    } else if (sf.isFloat) {
                        int64_t sum = 0;
                        for (int64_t q = a; q < b; ++q) sum += convI(q, c);
                        put(i, c, sum / span, 0);
                    } else if (sf.bytes == df.bytes) {
                        int64_t sum = 0;
                        for (int64_t q = a; q < b; ++q) sum += mappedI(q, c);
                        put(i, c, sum / span, 0);
                    } else if (sf.bytes == 2) {
                        int64_t sum = 0;
                        for (int64_t q = a; q < b; ++q) sum += mappedI(q, c);
                        put(i, c, (sum / span + 32768) >> 8, 0);
                    } else {
                        int64_t sum = 0;
                        // Scaling before averaging keeps the fraction: 128 and 129 give 65792 / 2
                        // - 32768 = 128, where averaging first would give 0.
                        for (int64_t q = a; q < b; ++q) sum += mappedI(q, c) * 256;
                        put(i, c, sum / span - 32768, 0);
                    }
                } else {
                    const int64_t f = std::min(a, sN - 1);
                    if (df.isFloat)
                        put(i, c, 0, convF(f, c));
                    else
                        put(i, c, convI(f, c), 0);
                }
            }
        }
    } else {
        // Rising rate into or out of floats: linear interpolation over each source frame's span.
        for (int64_t i = 0; i < sN; ++i) {
            // Here the loop runs over source frames, each filling target frames a to b - 1.
            // Doubling the rate gives frame 3 the targets 6 and 7: its own value, then the
            // midpoint to frame 4.
            const int64_t a = int64_t(uint64_t(i) * dR / sR);
            const int64_t b = std::min<int64_t>(int64_t(uint64_t(i + 1) * dR / sR), dN);
            if (b <= a) continue;
            // The last source frame has no successor, so it is held flat.
            const int64_t i1 = i + 1 < sN ? i + 1 : i;
            for (int64_t c = 0; c < dC; ++c) {
                if (df.isFloat) {
                    const float s0 = convF(i, c), s1 = convF(i1, c);
                    for (int64_t k = a; k < b; ++k) put(k, c, 0, float(k - a) * (s1 - s0) / float(b - a) + s0);
                } else {
                    const int64_t s0 = convI(i, c), s1 = convI(i1, c);
                    // Multiplying before dividing keeps the integer steps: from 0 to 100 over two
                    // frames, the second gets 50.
                    for (int64_t k = a; k < b; ++k) put(k, c, s0 + ((s1 - s0) * (k - a)) / (b - a), 0);
                }
            }
        }
    }
    return 1;
}
