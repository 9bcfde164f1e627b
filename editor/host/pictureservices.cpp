// Host services on pictures, sounds and the frame and sound containers.
#include <cstdint>

#include "hostservices.h"
#include "twaudioone.h"
#include "twvideoone.h"
#include "xopic.h"
#include "xosound.h"

extern "C" {

// The service has no depth parameter, so each of the two depths gets its own entry, which fixes
// the last argument of XoPicCreate.
static t_XoPic* myPicCreate32(int width, int height) { return XoPicCreate(width, height, 32); }

static t_XoPic* myPicCreate64(int width, int height) { return XoPicCreate(width, height, 64); }

static TwVideoOne* myTwVideoOneCreate(t_XoHostInfo*, int layout, int width, int height)
{
    // The plug-in passes signed sizes and the container takes unsigned ones. The cast would turn
    // -1 into 4294967295, so sizes must not be negative.
    return TwVideoOneCreate(layout, uint32_t(width), uint32_t(height));
}

static void myTwVideoOneDelete(t_XoHostInfo*, TwVideoOne* frame) { TwVideoOneDelete(frame); }

static int myTwVideoOneConvert(t_XoHostInfo*, TwVideoOne* target, TwVideoOne* source, int mode, int field)
{
    return TwVideoOneConvert(target, source, mode, field);
}

static TwAudioOne* myTwAudioOneCreate(t_XoHostInfo*, double from, double to, int layout, int rate, int channels,
                                      int bits)
{
    return TwAudioOneCreate(from, to, layout, uint32_t(rate), uint32_t(channels), uint32_t(bits));
}

static void myTwAudioOneDelete(t_XoHostInfo*, TwAudioOne* audio) { TwAudioOneDelete(audio); }

static int myTwAudioOneConvert(t_XoHostInfo*, TwAudioOne* target, TwAudioOne* source)
{
    return TwAudioOneConvert(target, source);
}

static TwVideoOne* myTwVideoOneCopy(t_XoHostInfo*, TwVideoOne* target, TwVideoOne* source)
{
    // The last argument is fixed to false; the plug-in interface offers no way to choose it.
    return TwVideoOneCopy(target, source, false);
}

static TwAudioOne* myTwAudioOneCopy(t_XoHostInfo*, TwAudioOne* target, TwAudioOne* source)
{
    return TwAudioOneCopy(target, source);
}

} // extern "C"

// Functions whose signature already equals that of their slot go in directly. The others pass
// through the wrappers above, which drop the host info or fix an argument. No casts are used, so a
// signature that drifts from its slot fails to compile.
void TwInstallPictureServices(XoHostFunctions& f)
{
    f.myPicCreate32 = &myPicCreate32;
    f.myPicCreate64 = &myPicCreate64;
    f.XoPicDelete = &XoPicDelete;
    f.XoPicCopy = &XoPicCopy;
    f.XoPicScale = &XoPicScale;
    f.XoPicScaleSmooth = &XoPicScaleSmooth;
    f.XoPicScaleProportional = &XoPicScaleProportional;
    f.XoPicScaleToBox = &XoPicScaleToBox;
    f.XoPicToBuf24 = &XoPicToBuf24;
    f.XoPicCopyField = &XoPicCopyField;
    f.XoPicExtendField = &XoPicExtendField;
    f.XoPicField = &XoPicField;
    f.XoSoundCreate = &XoSoundCreate;
    f.XoSoundDelete = &XoSoundDelete;
    f.XoSoundCopy = &XoSoundCopy;
    f.XoSoundConvertSPS = &XoSoundConvertSPS;
    f.XoSoundConvertChannels = &XoSoundConvertChannels;
    f.XoSoundWriteIn = &XoSoundWriteIn;
    f.XoSoundEnsample = &XoSoundEnsample;
    f.XoSoundDesample = &XoSoundDesample;
    f.XoPicDeinterlace = &XoPicDeinterlace;
    f.XoBufferScale32 = &XoBufferScale32;
    f.TwBufferScale = &TwBufferScale;
    f.myTwVideoOneCreate = &myTwVideoOneCreate;
    f.myTwVideoOneDelete = &myTwVideoOneDelete;
    f.myTwVideoOneConvert = &myTwVideoOneConvert;
    f.myTwAudioOneCreate = &myTwAudioOneCreate;
    f.myTwAudioOneDelete = &myTwAudioOneDelete;
    f.myTwAudioOneConvert = &myTwAudioOneConvert;
    f.myTwVideoOneCopy = &myTwVideoOneCopy;
    f.myTwAudioOneCopy = &myTwAudioOneCopy;
}

#include <cstring>

#include "iformat.h"

using XoGetFrameUMPFn = int (*)(t_XoHostInfo*, void*, TwVideoOne*);
using XoGetFrameBufFn = int (*)(t_XoHostInfo*, void*, double, void*, int, int, int);
using XoGetFrameFn = t_XoPic* (*)(t_XoHostInfo*, void*, double);

// Fills the frame through the first entry the plug-in offers: VideoGetFrameUMP, then
// VideoGetFrameBuf, then VideoGetFrame with a copy made here. A failure of one entry is returned
// as it is and the next is not tried.
int TwPlugIFormat::getFrameUMP(t_XoHostInfo* hi, void* handle, TwVideoOne* frame)
{
    if (!frame) return 0;
    // The entries are stored without their real type, so the casts silence the compiler. The Fn
    // aliases above must match what the plug-in implements exactly.
    if (VideoGetFrameUMP) return reinterpret_cast<XoGetFrameUMPFn>(VideoGetFrameUMP)(hi, handle, frame);
    const int w = int(frame->width), h = int(frame->height);
    if (VideoGetFrameBuf)
        return reinterpret_cast<XoGetFrameBufFn>(VideoGetFrameBuf)(hi, handle, frame->frameTime, frame->planeBuffer, w,
                                                                   h, w);
    if (!VideoGetFrame) return 0;
    t_XoPic* pic = reinterpret_cast<XoGetFrameFn>(VideoGetFrame)(hi, handle, frame->frameTime);
    if (!pic) return 0;
    // The copy below takes w * h pixels, so a picture of another size must be scaled first or the
    // copy would read past it.
    if (pic->width != w || pic->height != h) {
        t_XoPic* scaled = XoPicScale(pic, w, h);
        // The original is deleted before the result of the scaling is tested, so it is released
        // also when the scaling fails.
        XoPicDelete(pic);
        pic = scaled;
        if (!pic) return 0;
    }
    // Four bytes per pixel: a 720 by 576 frame takes 1658880 bytes, which planeBuffer must be able
    // to hold. The factors are widened before multiplying so that large frames do not overflow
    // int.
    if (pic->pix32 && frame->planeBuffer) std::memcpy(frame->planeBuffer, pic->pix32, size_t(w) * size_t(h) * 4);
    XoPicDelete(pic);
    return 1;
}
