// The coded-picture decoder as the encoder drives it.
#pragma once
#include "rawpic.h"

struct videoEncoder;
struct videoFrameSlot;

namespace videnc {

struct rawpicDecoder {
    rawpic_state state;
    rawpic_ctl ctl;
    uint64_t quantSum = 0; // quantiser_scale over the macroblocks of the last picture
};

// Decodes the slot's coded picture into the slot's planes and stores its
// macroblock decisions; the slot then holds a picture.
void videoDecodeCodedPicture(videoEncoder* enc, videoFrameSlot* slot);
// An anchor coded from raw pixels: later coded pictures have no coded reference.
void videoBreakCodedChain(videoEncoder* enc);
// The quantiser sum of the last decoded picture, in the units of the encoder's.
uint64_t videoCodedQuantSum(const videoEncoder* enc);
// Frees the run's decoder.
void videoFreeCodedDecoder(videoEncoder* enc);
// Lets the motion search decide every macroblock again.
void videoClearFixedDecisions(videoEncoder* enc);

} // namespace videnc
