// The reader's current picture as packed I420 bytes, for comparison with ffmpeg's decode.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mpegdec.h"
#include "twmpgdec/twmpgdec.h"

namespace rdtest {

inline std::vector<uint8_t> frame_i420(const mpegDecInfo& info)
{
    const int w = info.width, h = info.height;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2);
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), info.plane_y + y * info.stride_y, info.plane_y + y * info.stride_y + w);
    for (const uint8_t* plane : {info.plane_u, info.plane_v})
        for (int y = 0; y < h / 2; ++y)
            out.insert(out.end(), plane + y * info.stride_uv, plane + y * info.stride_uv + w / 2);
    return out;
}

// A caller's I420 picture of w x h over buffer (w * h * 3 / 2 bytes), for no_reorder.
inline void i420_desc(twFrameDesc& desc, uint8_t* buffer, int w, int h)
{
    desc = twFrameDesc{};
    desc.width = w;
    desc.height = h;
    std::memcpy(&desc.fourcc, "I420", 4);
    desc.planes[0] = buffer;
    desc.planes[1] = buffer + w * h;
    desc.planes[2] = buffer + w * h * 5 / 4;
    desc.strides[0] = w;
    desc.strides[1] = desc.strides[2] = w / 2;
}

} // namespace rdtest
