/*
 * Has the host render an input into a given frame container and, if the picture comes back in
 * another one, copies it over row by row.
 */
#include "umpframes.h"

#include <algorithm>
#include <cstring>

namespace xo {

bool renderVideoInto(t_XoHostInfo* host, intptr_t input, TwVideoOne* frame)
{
    XoHostFunctions* f = host->functions;
    TwVideoOne* got = f->myRenderVideoUMP(host, reinterpret_cast<VmTrack*>(input), frame);
    if (!got) return false;
    if (got == frame) return true;
    const bool fits = got->width == frame->width && got->height == frame->height && got->layoutId == frame->layoutId &&
                      frame->planeBuffer && got->planeBuffer;
    // The two strides may differ, so each row copies the smaller number of bytes.
    if (fits)
        for (uint32_t r = 0; r < frame->height; ++r)
            std::memcpy(frame->planeBuffer + size_t(r) * frame->planeBytesPerLine,
                        got->planeBuffer + size_t(r) * got->planeBytesPerLine,
                        std::min(frame->planeBytesPerLine, got->planeBytesPerLine));
    // Freed whether or not it fitted.
    f->myTwVideoOneDelete(host, got);
    return fits;
}

} // namespace xo
