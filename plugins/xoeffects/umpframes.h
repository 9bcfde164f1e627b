// Inputs rendered into the render graph's frame containers.
#pragma once

#include <cstdint>

#include "velmira/xohost.h"
#include "twvideoone.h"

namespace xo {

// Renders an input into the container (slot 103); a result the host hands back in another
// container is copied into it and that container freed. False when nothing was rendered (the
// host's text stays) or the result does not fit.
bool renderVideoInto(t_XoHostInfo* host, intptr_t input, TwVideoOne* frame);

} // namespace xo
