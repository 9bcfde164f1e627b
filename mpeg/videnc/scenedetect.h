// The look-ahead scene-change detector: one mean per 16 x 16 luma block, each
// frame compared with the one before and the one two before, findings handed
// on two frames late.
#pragma once
#include "common/mpegkit.h"
#include "videnc.h"

#include <cstdint>

struct videoFrameSlot;

namespace videnc {

struct vcsdEntry {
    uint8_t* means = nullptr;
    videoFrameSlot* slot = nullptr;
    videoFrameNotice copy{};
    bool hasNotice = false;
};

struct vcsd {
    mpegMallocFn alloc = nullptr;
    mpegFreeFn release = nullptr;
    int write = 0, deliver = 0, current = 0, pending = 0;
    int C = 0, R = 0, pitch = 0;
    vcsdEntry e[4];
};

vcsd* vcsdNew(int codedWidth, int codedHeight, mpegMallocFn alloc, mpegFreeFn release);
void vcsdPut(vcsd* d, const videoFrameNotice* notice, videoFrameSlot* slot, int width, int height, bool hasPicture);
int vcsdCompare(const uint8_t* a, const uint8_t* b, int pitch, int C, int R, int t);
void vcsdFree(vcsd* d);

} // namespace videnc
