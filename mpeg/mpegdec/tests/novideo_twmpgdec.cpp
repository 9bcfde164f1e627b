// The decoder library without its video decoder: audio and subpicture streams come
// from the real library, a video stream cannot be made.
#include "twmpgdec/twmpgdec.h"

#include <dlfcn.h>

#ifndef REAL_TWMPGDEC
#error REAL_TWMPGDEC must name the decoder library
#endif

namespace {

using Entry = bufstream* (*)(get_rc, int, int);

bufstream* forward(const char* name, get_rc rc, int a, int b)
{
    static void* real = dlopen(REAL_TWMPGDEC, RTLD_NOW | RTLD_LOCAL);
    auto entry = real ? reinterpret_cast<Entry>(dlsym(real, name)) : nullptr;
    return entry ? entry(rc, a, b) : nullptr;
}

} // namespace

extern "C" bufstream* open_MPEGdec_Video_stream_ex(get_rc, int, int) { return nullptr; }
extern "C" bufstream* open_MPEGdec_Audio_stream_ex(get_rc rc, int a, int b)
{
    return forward("open_MPEGdec_Audio_stream_ex", rc, a, b);
}
extern "C" bufstream* open_MPEGdec_Subpic_stream(get_rc rc, int a, int b)
{
    return forward("open_MPEGdec_Subpic_stream", rc, a, b);
}
