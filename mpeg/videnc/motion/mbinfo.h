// The per-macroblock decision and coding record, and the last P picture's decisions.
#pragma once
#include <cstddef>
#include <cstdint>

namespace videnc {

struct mb_info {
    uint8_t flags;      // 1 skipped, 2 decision fixed in advance
    uint8_t type;       // 1 intra, 2 pattern, 4 backward, 8 forward, 16 quant
    uint8_t motionType; // 1 field, 2 frame, 3 dual prime
    uint8_t dctType;    // 1 field DCT
    int16_t quant;
    uint16_t cbp;
    int16_t mv[2][2][2];       // [first field or frame, second field][forward, backward][x, y], half-pels
    uint8_t fieldSelect[2][2]; // [top, bottom field][forward, backward]
    int16_t dmv[2];
    uint32_t minMeasure;
    uint32_t maxMeasure;
    int32_t activity;
    int32_t cost;
    uint16_t sums[2]; // luma sums of the two halves (or fields)
};
static_assert(sizeof(mb_info) == 52);
static_assert(offsetof(mb_info, mv) == 8);
static_assert(offsetof(mb_info, fieldSelect) == 24);
static_assert(offsetof(mb_info, minMeasure) == 32);
static_assert(offsetof(mb_info, cost) == 44);

#pragma pack(push, 1)
struct mb_p_info {
    uint8_t type;
    uint8_t motionType;
    int16_t mv[4];     // first-field/frame forward x, y, backward x, y
    int16_t select[2]; // first two field selects
};
#pragma pack(pop)
static_assert(sizeof(mb_p_info) == 14);

} // namespace videnc
