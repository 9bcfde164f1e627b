// Fuzzes the picture, sound and container operations with arbitrary geometry and formats.
#include <cstdint>
#include <cstring>
#include <vector>

#include "twaudioone.h"
#include "twvideoone.h"
#include "xopic.h"
#include "xosound.h"

namespace {

// Turns arbitrary bytes into calls on the picture, video frame and sound functions, drawing sizes,
// positions, depths and rates from the input. The first byte modulo 3 picks one of three routines,
// and a single cursor passed by reference hands that routine the bytes that follow. Once the bytes
// run out, zeros are read, so even an empty input completes a run. Results are not checked for
// correctness; objects are released as each routine goes along or at its end.
struct Reader {
    const uint8_t* d;
    size_t n, at = 0;
    uint8_t byte() { return at < n ? d[at++] : 0; }
    // Gives 0 to range - 1. The range must not be 0, because it is the divisor.
    int small(int range) { return byte() % range; }
    // For range 20 byte 0 gives -20, byte 40 gives 20 and byte 41 starts again at -20, so
    // exhausted input yields the lowest value, not 0.
    int signedSmall(int range) { return int(byte() % (2 * range + 1)) - range; }
};

t_XoPic* pic(Reader& r)
{
    // Sizes run from 0 to 23, so pictures without pixels occur too.
    t_XoPic* p = XoPicCreate(r.small(24), r.small(24), 32);
    if (!p) return nullptr;
    p->x = int16_t(r.signedSmall(20));
    p->y = int16_t(r.signedSmall(20));
    for (int i = 0; i < p->width * p->height; ++i) p->pix32[i] = {r.byte(), r.byte(), r.byte(), r.byte()};
    if (r.byte() & 1) XoPicConvertTo64(p);
    return p;
}

void pictures(Reader& r)
{
    t_XoPic* a = pic(r);
    t_XoPic* b = pic(r);
    // One picture can exist while the other failed, so both go through the delete call.
    if (!a || !b) {
        XoPicDelete(a);
        XoPicDelete(b);
        return;
    }
    XoPicDelete(XoPicCrop(a, r.signedSmall(30), r.signedSmall(30), r.small(30), r.small(30)));
    XoPicDelete(XoPicMix(a, b, r.byte() / 255.0));
    XoPicCopyField(a, b, r.byte() & 1);
    XoPicCropStatic(a, b);
    XoPicExtendField(b, r.byte() & 1);
    XoPicDelete(XoPicDeinterlace(nullptr, a, 0, r.small(50), r.small(250), 0));
    // Here the result goes into an existing picture, so the sizes must match and nothing new is
    // deleted.
    if (a->width == b->width && a->height == b->height) XoPicDeinterlace(a, b, 0, 0, 0, 0);
    XoPicDeinterlace(b, nullptr, 0, 0, 0, 0);
    // The corners are drawn independently, so boxes can be empty or reversed as well as
    // fractional.
    double box[4] = {r.signedSmall(30) / 3.0, r.signedSmall(30) / 3.0, r.signedSmall(30) / 3.0,
                     r.signedSmall(30) / 3.0};
    XoPicDelete(XoPicScaleToBox(a, box));
    XoPicDelete(XoPicScaleProportional(nullptr, a, r.small(40), r.small(40), r.small(3), {1, 2, 3, 4}));
    XoPicScaleProportional(b, a, 0, 0, r.small(3), {1, 2, 3, 4});
    XoPicDelete(XoPicScale(a, r.small(40), r.small(40)));
    XoPicDelete(XoPicCopyVMirror(a));
    XoPicDelete(a);
    XoPicDelete(b);
}

void frames(Reader& r)
{
    const int layouts[] = {1, 2, 4, 0};
    TwVideoOne* s = TwVideoOneCreate(layouts[r.small(4)], uint32_t(r.small(20)), uint32_t(r.small(20)));
    TwVideoOne* d = TwVideoOneCreate(layouts[r.small(4)], uint32_t(r.small(20)), uint32_t(r.small(20)));
    if (s && d) {
        s->fields = r.small(4);
        d->fields = r.small(4);
        s->aspect = (r.small(8) + 1) / 4.0;
        d->aspect = (r.small(8) + 1) / 4.0;
        std::memset(s->frameBuffer, r.byte(), s->frameSize);
        TwVideoOneConvert(d, s, r.small(4), r.byte() & 1);
        TwVideoOneDelete(TwVideoOneAssembleFields(nullptr, s, d));
        TwVideoOneAssembleFields(d, s, s);
    }
    TwVideoOneDelete(s);
    TwVideoOneDelete(d);
}

void sounds(Reader& r)
{
    const int layouts[] = {101, 102};
    const uint32_t rates[] = {1, 7, 100, 441, 480};
    const uint32_t widths[] = {8, 16, 32, 24};
    TwAudioOne* s = TwAudioOneCreate(r.small(10) / 10.0, 0.1 + r.small(20) / 10.0, layouts[r.small(2)],
                                     rates[r.small(5)], uint32_t(r.small(5)), widths[r.small(4)]);
    TwAudioOne* d = TwAudioOneCreate(r.small(10) / 10.0, 0.1 + r.small(20) / 10.0, layouts[r.small(2)],
                                     rates[r.small(5)], uint32_t(r.small(5)), widths[r.small(4)]);
    if (s && d) {
        for (uint32_t i = 0; i < s->ownSize; ++i) s->ownBuffer[i] = r.byte();
        // Layout 101 holds float samples. Raw bytes could form NaN or infinity, so they are
        // replaced by values from -2.0 to 2.0.
        if (s->layoutId == 101)
            for (uint32_t i = 0; i < s->ownSize / 4; ++i)
                reinterpret_cast<float*>(s->ownBuffer)[i] = r.signedSmall(100) / 50.0f;
        TwAudioOneConvert(d, s);
        TwAudioSumUp(d, s);
        TwAudioOneDelete(TwAudioOneCopy(nullptr, s));
    }
    TwAudioOneDelete(s);
    TwAudioOneDelete(d);

    t_XoSound* a = XoSoundCreate(r.small(10) / 7.0, 0.2 + r.small(20) / 7.0, rates[r.small(5)], uint32_t(r.small(5)));
    t_XoSound* b = XoSoundCreate(r.small(10) / 7.0, 0.2 + r.small(20) / 7.0, rates[r.small(5)], uint32_t(r.small(5)));
    if (a && b) {
        std::vector<uint8_t> raw(size_t(r.small(200)));
        for (auto& v : raw) v = r.byte();
        XoSoundEnsample(a, raw.data(), long(raw.size()), rates[r.small(5)], uint32_t(r.small(4)), widths[r.small(4)]);
        const uint32_t orate = rates[r.small(5)], och = uint32_t(r.small(4)), obits = widths[r.small(4)];
        // The call without a buffer returns the space needed; the second call with the same format
        // fills it.
        const long need = XoSoundDesample(a, nullptr, orate, och, obits);
        // The extra byte keeps data() usable when the needed size is 0 or negative.
        std::vector<uint8_t> out(size_t(need > 0 ? need : 0) + 1);
        XoSoundDesample(a, out.data(), orate, och, obits);
        t_XoSound* c = XoSoundConvertSPS(a, rates[r.small(5)]);
        // A conversion may hand back its own argument; deleting that would free a while it is
        // still used below.
        if (c && c != a) XoSoundDelete(c);
        c = XoSoundConvertChannels(a, uint32_t(r.small(6)));
        if (c && c != a) XoSoundDelete(c);
        XoSoundWriteIn(a, b, r.signedSmall(20) / 7.0);
    }
    XoSoundDelete(a);
    XoSoundDelete(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    switch (r.small(3)) {
        case 0:
            pictures(r);
            break;
        case 1:
            frames(r);
            break;
        default:
            sounds(r);
            break;
    }
    return 0;
}
