// Constant tables shared by the encoder and the decoder.
#pragma once
#include <cstdint>

namespace mjpg {

extern const uint8_t kBaseLuma[64];   // natural order
extern const uint8_t kBaseChroma[64]; // natural order
extern const uint8_t kDcLumaBits[16];
extern const uint8_t kDcLumaVals[12];
extern const uint8_t kDcChromaBits[16];
extern const uint8_t kDcChromaVals[12];
extern const uint8_t kAcLumaBits[16];
extern const uint8_t kAcLumaVals[162];
extern const uint8_t kAcChromaBits[16];
extern const uint8_t kAcChromaVals[162];

} // namespace mjpg

extern "C" {
extern const int dezigzag[64];
extern const int dezigzag_t[64];
}
