// TwAudioOne: the render graph's sound container, shared with plug-ins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "twvideoone.h" // layout codes

// Field order as plug-ins see it, with pointer-width pointer fields.
struct TwAudioOne {
    TwAudioOne* priv;   // the record owning the sample buffer (itself for containers made here)
    double from;        // seconds
    double to;
    int32_t layoutId;   // 101 floats, 102 integer samples
    uint32_t samples;   // frames
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;      // 32 for floats; 8 (unsigned, centred on 128) or 16 (signed) for integers
    uint32_t pad0;
    uint8_t* buffer;    // the samples as users read and write them
    uint32_t reserved0[16];
    uint8_t* ownBuffer; // owned by this record (read through priv)
    uint32_t ownSize;   // bytes
    uint32_t tail[3];   // cleared by copies
};
static_assert(offsetof(TwAudioOne, from) == 8 && offsetof(TwAudioOne, layoutId) == 24);
static_assert(offsetof(TwAudioOne, bits) == 40 && offsetof(TwAudioOne, buffer) == 48);
static_assert(offsetof(TwAudioOne, ownBuffer) == 120 && offsetof(TwAudioOne, ownSize) == 128);
static_assert(sizeof(TwAudioOne) == 144);

extern "C" {

// trunc(to * rate + 0.0001) - trunc(from * rate + 0.0001), products as unsigned 64-bit
int64_t TwAudioFrameCount(double from, double to, uint32_t rate);

TwAudioOne* TwAudioOneCreate(double from, double to, int layout, uint32_t rate, uint32_t channels, uint32_t bits);
void TwAudioOneDelete(TwAudioOne* audio);
TwAudioOne* TwAudioOneCopy(TwAudioOne* target, TwAudioOne* source);
int TwAudioOneConvert(TwAudioOne* target, TwAudioOne* source);
int TwAudioSumUp(TwAudioOne* a, TwAudioOne* b);

} // extern "C"
