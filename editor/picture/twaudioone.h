// TwAudioOne: the render graph's sound container, shared with plug-ins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "twvideoone.h"        // layout codes
#include "velmira/xorecords.h" // TwAudioOne

extern "C" {

// trunc(to * rate + 0.0001) - trunc(from * rate + 0.0001), products as unsigned 64-bit
int64_t TwAudioFrameCount(double from, double to, uint32_t rate);

TwAudioOne* TwAudioOneCreate(double from, double to, int layout, uint32_t rate, uint32_t channels, uint32_t bits);
void TwAudioOneDelete(TwAudioOne* audio);
TwAudioOne* TwAudioOneCopy(TwAudioOne* target, TwAudioOne* source);
int TwAudioOneConvert(TwAudioOne* target, TwAudioOne* source);
int TwAudioSumUp(TwAudioOne* a, TwAudioOne* b);

} // extern "C"
