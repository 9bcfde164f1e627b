// The coded-picture decoder as the encoder drives it.
#pragma once
#include "rawpic.h"

struct videoEncoder;
struct videoFrameSlot;

namespace videnc {

struct rawpicDecoder {
    rawpic_state state;
    rawpic_ctl ctl;
};

// Decodes the slot's coded picture into the slot's planes and stores its
// macroblock decisions; the slot then holds a picture.
void videoDecodeCodedPicture(videoEncoder* enc, videoFrameSlot* slot);
// Frees the run's decoder.
void videoFreeCodedDecoder(videoEncoder* enc);
// Lets the motion search decide every macroblock again.
void videoClearFixedDecisions(videoEncoder* enc);

} // namespace videnc
