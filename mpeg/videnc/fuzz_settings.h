// The settings record that fuzz_videnc_settings makes of its input, shared with the tests of its
// findings: a preset with a small picture, then byte edits (offset, value) of the record.
#pragma once

#include "videnc.h"

#include <cstddef>
#include <cstdint>

inline bool fuzzSettingsRecord(const uint8_t* data, size_t size, mpeg_v_settings& s)
{
    if (size < 5) return false;
    mpegOutVideoDefaults(&s, data[0] % 24, data[1] & 1);
    s.horizontal_size = 16 + data[2] % 200;
    s.vertical_size = 16 + data[3] % 200;
    s.i_frame_distance = 1 + data[4] % 4;
    s.p_frame_distance = 1;
    auto* bytes = reinterpret_cast<uint8_t*>(&s);
    for (size_t i = 5; i + 2 < size && i < 5 + 3 * 16; i += 3)
        bytes[(data[i] | data[i + 1] << 8) % sizeof s] = data[i + 2];
    return true;
}
