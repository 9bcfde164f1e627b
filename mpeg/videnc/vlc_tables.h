// Code tables of the video syntax (data in vlc_tables.cpp).
#pragma once
#include <cstdint>

namespace videnc {

struct Vlc {
    uint32_t code;
    uint32_t len;
};

extern const Vlc kAddrIncVlc[34];
extern const Vlc kAddrEscapeVlc;
extern const Vlc kMbTypeIVlc[32];
extern const Vlc kMbTypePVlc[32];
extern const Vlc kMbTypeBVlc[32];
extern const Vlc kCbpVlc[64];
extern const Vlc kMotionCodeVlc[17];
extern const Vlc kDcSizeLumaVlc[12];
extern const Vlc kDcSizeChromaVlc[12];
extern const uint8_t kRunLevelMaxZero[64];
extern const Vlc kRunLevelZero[32][41];
extern const Vlc kEobZero;
extern const uint8_t kRunLevelMaxOne[64];
extern const Vlc kRunLevelOne[32][41];
extern const Vlc kEobOne;
extern const uint8_t kZigzag[64]; // raster index of each scan position
extern const uint8_t kAlternateScan[64];
extern const uint8_t kDefaultIntraMatrix[64];
extern const uint8_t kNonLinearScale[32]; // quantiser_scale of each code, q_scale_type 1

} // namespace videnc
