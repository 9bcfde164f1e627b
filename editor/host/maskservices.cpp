// Shape masks drawn into pictures and frame containers (slots 55 and 104).
#include <QString>
#include <cstring>
#include <new>
#include <vector>

#include "blur.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "twgeo.h"
#include "twgeofill.h"
#include "twvideoone.h"
#include "xoaccess.h"
#include "xopic.h"

namespace {

void redToAlpha(t_XoPic* pic, size_t n)
{
    // The separate parts are drawn in white, so the red byte can serve as the mask value and is
    // copied to alpha before any blur.
    for (size_t i = 0; i < n; ++i) pic->pix32[i].a = pic->pix32[i].r;
}

// Every pixel from its red byte m: colour premultiplied by its alpha and the mask, alpha m.
void colourFromRed(t_XoPic* pic, size_t n, const _color_t& c)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t m = pic->pix32[i].r;
        // k is a factor in 1/4096 steps, and 65025 is 255 * 255. With c.a = 128 and m = 255 it is
        // 2056, so a red of 200 becomes 200 * 2056 >> 12 = 100.
        const uint32_t k = uint32_t(uint64_t(c.a) * m * 4096u / 65025u);
        pic->pix32[i].a = uint8_t(m);
        pic->pix32[i].r = uint8_t((c.r * k) >> 12);
        pic->pix32[i].g = uint8_t((c.g * k) >> 12);
        pic->pix32[i].b = uint8_t((c.b * k) >> 12);
    }
}

int subShapes(t_XoHostInfo* host, TwGeo* shape, TwGeo** list, int count)
{
    // The host table's function comes first, and the shape is asked directly, under the lock, only
    // when the table has none. A null list with count 0 serves to ask for the number of parts.
    if (host->functions && host->functions->myGeoSubgeo)
        return host->functions->myGeoSubgeo(host, shape, reinterpret_cast<void**>(list), count);
    XoAccessLocker lock;
    return shape->subgeoGet(list, count);
}

bool fill(t_XoHostInfo* host, t_XoPic* pic, TwGeo* shape, double t, const _color_t& c, double ox, double oy,
          QString* error)
{
    // The row step is width * 4 bytes, so the pixels must lie in rows without padding.
    return TwGeoFill(host, error, reinterpret_cast<uint8_t*>(pic->pix32), 1, pic->width * 4, uint32_t(pic->width),
                     uint32_t(pic->height), shape, t, c, ox, oy) != 0;
}

} // namespace

extern "C" {

static int myGeoMask(t_XoHostInfo* host, t_XoPic* pic, TwGeo* shape, double t, int mode, _color_t* colour,
                     double softness, double offsetX, double offsetY)
{
    if (!TwHostInfoBlock(host) || !pic || !pic->pix32 || !shape || pic->width <= 0 || pic->height <= 0) return 0;
    // A missing colour counts as black with zero alpha.
    const _color_t c = colour ? *colour : _color_t{0, 0, 0, 0};
    const size_t n = size_t(pic->width) * size_t(pic->height);
    const int parts = subShapes(host, shape, nullptr, 0);
    // Set from the start for mode 1, and later also when a part of the shape cannot be filled by
    // itself.
    bool whole = mode == 1;
    if (mode == 0 && parts > 1) {
        std::vector<TwGeo*> list;
        try {
            list.resize(size_t(parts));
        } catch (const std::bad_alloc&) {
            TwHostInfoSetError(host, QStringLiteral("Memory allocation error"));
            return 0;
        }
        // The number of parts must match the first count. Otherwise the call ends before the
        // picture is cleared, and its pixels stay as they were.
        if (subShapes(host, shape, list.data(), parts) != parts) return 0;
        // The parts are drawn one after another into the same picture, so it is cleared once here
        // and not between them.
        std::memset(pic->pix32, 0, n * 4);
        const _color_t white{255, 255, 255, 255};
        for (TwGeo* part : list) {
            QString error;
            if (!fill(host, pic, part, t, white, offsetX, offsetY, &error)) {
                // The part's own error text is dropped; the call reports an error only if the fill
                // of the whole shape fails as well.
                whole = true; // the whole shape as one, over what was drawn
                break;
            }
        }
        if (!whole) {
            redToAlpha(pic, n);
            if (softness > 0) BlurAlphaInRed(host, pic, softness);
            // This has to come last, because it replaces the red bytes, which hold the mask until
            // then, with the final colour.
            colourFromRed(pic, n, c);
            return 1;
        }
    } else if (mode != 1) {
        TwHostInfoSetError(host, QStringLiteral("Unknown Fill method"));
        return 0;
    }
    QString error;
    if (!fill(host, pic, shape, t, c, offsetX, offsetY, &error)) {
        TwHostInfoSetError(host, error);
        return 0;
    }
    // Without softness the pixels stay as the fill drew them in the caller's colour. With it, each
    // pixel is rebuilt from its red byte after the blur.
    if (softness > 0) {
        BlurAlphaInRed(host, pic, softness);
        colourFromRed(pic, n, c);
    }
    return 1;
}

static int myGeoMaskUMP(t_XoHostInfo* host, TwVideoOne* frame, TwGeo* shape, double t, int mode, _color_t* colour,
                        double softness, double offsetX, double offsetY)
{
    if (!TwHostInfoBlock(host) || !frame) return 0;
    if (frame->layoutId != 1) {
        TwHostInfoSetError(host, QStringLiteral("Not a BGRA layout"));
        return 0;
    }
    // The picture header stores its sizes as 16-bit signed numbers, so 32767 is the largest side
    // that can be passed on.
    if (!frame->planeBuffer || frame->width > 32767 || frame->height > 32767) return 0;
    t_XoPic pic{};
    pic.width = int16_t(frame->width);
    pic.height = int16_t(frame->height);
    // The header borrows the frame's own buffer, so the mask is drawn straight into the frame and
    // there is nothing to copy back or free.
    pic.pix32 = reinterpret_cast<_color_t*>(frame->planeBuffer);
    const float tag = float(t);
    // Stores the bits of the float and not a rounded number, so the fraction of the time is kept.
    std::memcpy(&pic.tag, &tag, sizeof tag);
    return myGeoMask(host, &pic, shape, t, mode, colour, softness, offsetX, offsetY);
}

} // extern "C"

void TwInstallMaskServices(XoHostFunctions& f)
{
    f.myGeoMask = &myGeoMask;
    f.myGeoMaskUMP = &myGeoMaskUMP;
}
