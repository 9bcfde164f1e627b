// Frame containers: creation, copies, conversion with fit/fill and field orders.
#include "twvideoone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scaler.h"

namespace {

// Zero stands for a layout without a pixel size here, floats and raw included. It is multiplied
// into the frame size, so the size < 1 tests turn such layouts away.
int bytesPerPixelOf(int layout)
{
    switch (layout) {
        case TW_LAYOUT_BGRA:
            return 4;
        case TW_LAYOUT_BGRA64:
            return 8;
        case TW_LAYOUT_BGR:
            return 3;
        default:
            return 0;
    }
}

// Zero means no scaler code. TW_LAYOUT_BGRA64 has a pixel size but no code, so such frames can be
// created and copied, but not converted to another size or layout.
uint32_t fourccOf(int layout)
{
    return layout == TW_LAYOUT_BGRA ? FOURCC_BGRA : layout == TW_LAYOUT_BGR ? FOURCC_BGR3 : 0;
}

// A record can be a view whose priv points at the record that holds the memory. An owner made here
// points at itself, and a null priv counts as its own owner.
TwVideoOne* ownerOf(TwVideoOne* f) { return f->priv ? f->priv : f; }

// Describes the buffer as one packed plane without line padding, so a BGR line of 100 pixels takes
// 300 bytes. Width and height must be set before the call.
void setPlane(TwVideoOne* f, uint8_t* buffer, int bpp)
{
    f->planeBuffer = buffer;
    f->planeWidth = f->width;
    f->planeHeight = f->height;
    f->planeBytesPerLine = f->width * uint32_t(bpp);
    f->planeOne = 1;
    f->bytesPerPixel = uint32_t(bpp);
}

// Strides are in bytes. Callers pass a doubled stride to make the scaler walk a single field.
int scale(uint32_t sfc, const uint8_t* s, int sStride, int sw, int sh, uint32_t dfc, uint8_t* d, int dStride, int dw,
          int dh)
{
    return Scaler(0, sfc, s, sStride, sw, sh, dfc, d, dStride, dw, dh, nullptr, 1, nullptr, nullptr);
}

} // namespace

QString TwLayoutName(int layout)
{
    switch (layout) {
        case TW_LAYOUT_BGRA:
            return QStringLiteral("BGRA");
        case TW_LAYOUT_BGRA64:
            return QStringLiteral("BGRA64");
        case TW_LAYOUT_BGR:
            return QStringLiteral("BGR");
        case TW_LAYOUT_FLOATS:
            return QStringLiteral("Floats");
        case TW_LAYOUT_RAW:
            return QStringLiteral("Raw");
        default:
            return QStringLiteral("NONE");
    }
}

// The pixels are not cleared, which is what TwVideoOneBlack is for. Record and pixels are separate
// blocks, and TwVideoOneDelete frees both.
extern "C" TwVideoOne* TwVideoOneCreate(int layout, uint32_t width, uint32_t height)
{
    const int bpp = bytesPerPixelOf(layout);
    // The product is taken in 64 bits: 65536 x 65536 BGRA would wrap to zero in 32 bits and pass
    // for an empty frame.
    const uint64_t size = uint64_t(width) * bpp * height;
    if (size < 1 || size > 0x7fffffffu) return nullptr;
    auto* f = static_cast<TwVideoOne*>(std::calloc(1, sizeof(TwVideoOne)));
    if (!f) return nullptr;
    f->frameSize = uint32_t(size);
    f->frameBuffer = static_cast<uint8_t*>(std::malloc(size_t(size) + 16));
    if (!f->frameBuffer) {
        std::free(f);
        return nullptr;
    }
    f->priv = f;
    f->width = width;
    f->height = height;
    f->layoutId = layout;
    // Square pixels: height / (width x 1), the form every reader derives the pixel aspect from.
    f->aspect = double(height) / double(width);
    setPlane(f, f->frameBuffer, bpp);
    return f;
}

// Wraps memory of the caller in a record of the caller and allocates nothing. TwVideoOneDelete
// would free both, so it suits such a record only if both came from malloc.
extern "C" int TwVideoOnePrivateInit(TwVideoOne* record, int layout, uint32_t width, uint32_t height,
                                     double pixelAspect, int fields, void* buffer, int bufferSize)
{
    const int bpp = bytesPerPixelOf(layout);
    const uint64_t bpl = uint64_t(width) * bpp;
    const uint64_t size = bpl * height;
    if (size < 1 || size > 0x7fffffffu) return 0;
    // A bufferSize of zero or less skips this test, and the caller then answers for the buffer
    // being large enough.
    if (bufferSize >= 1 && uint64_t(bufferSize) < size) return 0;
    std::memset(record, 0, sizeof(TwVideoOne));
    record->frameBuffer = static_cast<uint8_t*>(buffer);
    record->layoutId = layout;
    record->width = width;
    record->height = height;
    record->fields = fields;
    record->frameSize = uint32_t(size);
    record->priv = record;
    setPlane(record, record->frameBuffer, bpp);
    // 720 x 576 with a pixel aspect of 16/15 gives 576 / 768 = 0.75. TwVideoOneConvert turns this
    // back into the pixel aspect with height / (aspect * width).
    record->aspect = double(height) / (double(width) * pixelAspect);
    return 1;
}

// Frees the owner and its pixels. A view passed in is not freed itself, and other views of the
// same owner must not be used afterwards.
extern "C" void TwVideoOneDelete(TwVideoOne* frame)
{
    if (!frame) return;
    TwVideoOne* owner = ownerOf(frame);
    std::free(owner->frameBuffer);
    std::free(owner);
}

// Drops the pixels but keeps the record, so that TwVideoOneReallocFrame can give it memory again.
extern "C" void TwVideoOneDeleteFrame(TwVideoOne* frame)
{
    if (!frame) return;
    TwVideoOne* owner = ownerOf(frame);
    std::free(owner->frameBuffer);
    owner->frameBuffer = nullptr;
}

// Makes the memory fit the record's present size and layout. A block of the right size is kept
// with its pixels, any other is replaced. A record without an owner gets a new one to hold the
// memory, while the plane fields are set on the record passed in.
extern "C" int TwVideoOneReallocFrame(TwVideoOne* frame)
{
    if (!frame) return 0;
    const int bpp = bytesPerPixelOf(frame->layoutId);
    const uint64_t size = uint64_t(frame->width) * bpp * frame->height;
    if (size < 1 || size > 0x7fffffffu) return 0;
    if (!frame->priv) {
        auto* rec = static_cast<TwVideoOne*>(std::calloc(1, sizeof(TwVideoOne)));
        if (!rec) return 0;
        rec->priv = rec;
        frame->priv = rec;
    }
    TwVideoOne* owner = frame->priv;
    if (owner->frameBuffer && owner->frameSize != size) {
        std::free(owner->frameBuffer);
        owner->frameBuffer = nullptr;
    }
    if (!owner->frameBuffer) {
        owner->frameBuffer = static_cast<uint8_t*>(std::malloc(size_t(size) + 16));
        if (!owner->frameBuffer) {
            owner->frameSize = 0;
            return 0;
        }
        owner->frameSize = uint32_t(size);
    }
    setPlane(frame, owner->frameBuffer, bpp);
    return 1;
}

// Clears all lines in one run, which relies on the plane having no line padding. Alpha becomes
// zero too.
extern "C" void TwVideoOneBlack(TwVideoOne* frame)
{
    const int bpp = bytesPerPixelOf(frame->layoutId);
    if (!bpp || !frame->planeBuffer) return;
    std::memset(frame->planeBuffer, 0, size_t(frame->width) * bpp * frame->height);
}

// Works from owner to owner, so the result is the target's owner or a new record, not a view
// passed in. With withoutData the copy has the source's geometry and no pixels.
extern "C" TwVideoOne* TwVideoOneCopy(TwVideoOne* target, TwVideoOne* source, bool withoutData)
{
    TwVideoOne* rec;
    bool made = false;
    // A target's own frame of the same size takes the copy: a fresh frame-sized block would
    // cost a page fault per 4 KiB on every copy.
    uint8_t* reuse = nullptr;
    if (target) {
        rec = ownerOf(target);
        if (rec == ownerOf(source)) return rec; // a copy onto itself keeps its frame
        if (!withoutData && rec->frameBuffer && ownerOf(source)->frameBuffer &&
            rec->frameSize == ownerOf(source)->frameSize)
            reuse = rec->frameBuffer;
        else
            std::free(rec->frameBuffer);
        rec->frameBuffer = nullptr;
    } else {
        rec = static_cast<TwVideoOne*>(std::malloc(sizeof(TwVideoOne)));
        if (!rec) return nullptr;
        made = true;
    }
    const TwVideoOne* src = ownerOf(source);
    // This also copies the source's pointers. The lines below reset them, or the copy would share
    // the source's pixels and free them when deleted.
    if (rec != src) std::memcpy(rec, src, sizeof(TwVideoOne));
    const uint8_t* srcFrame = src->frameBuffer;
    rec->frameBuffer = nullptr;
    std::memset(rec->tail, 0, sizeof rec->tail);
    rec->priv = rec;
    rec->planeBuffer = nullptr;
    if (withoutData || !srcFrame) return rec;
    rec->frameBuffer = reuse ? reuse : static_cast<uint8_t*>(std::malloc(size_t(rec->frameSize) + 16));
    if (!rec->frameBuffer) {
        // Only a record made here is freed. A target stays with its holder, now without pixels.
        if (made) std::free(rec);
        return nullptr;
    }
    std::memcpy(rec->frameBuffer, srcFrame, rec->frameSize);
    rec->planeBuffer = rec->frameBuffer;
    return rec;
}

namespace {

// The stride is in bytes and stays that of the full frame when the area is only a part of it.
struct Area {
    uint8_t* p; // top-left pixel
    int stride, w, h;
};

// Scales one rectangle into another by the field rules; false for an unsupported pair of codes.
bool scaleFields(uint32_t sfc, const Area& s, int sFields, uint32_t dfc, const Area& d, int dFields, int field)
{
    auto pass = [&](int sOdd, int dOdd, bool dWhole) {
        const uint8_t* sp = s.p + (sOdd ? s.stride : 0);
        if (dWhole) {
            scale(sfc, sp, 2 * s.stride, s.w, s.h / 2, dfc, d.p, d.stride, d.w, d.h);
        } else {
            scale(sfc, sp, 2 * s.stride, s.w, s.h / 2, dfc, d.p + (dOdd ? d.stride : 0), 2 * d.stride, d.w, d.h / 2);
        }
    };
    auto interlaced = [](int f) { return f == TW_ODD_FIRST || f == TW_EVEN_FIRST; };
    if (sFields == TW_PROGRESSIVE) {
        scale(sfc, s.p, s.stride, s.w, s.h, dfc, d.p, d.stride, d.w, d.h);
        return true;
    }
    if (!interlaced(sFields)) return false;
    if (dFields == TW_PROGRESSIVE) {
        // Field 0 takes the field that comes first in time, any other value the later one. For
        // TW_EVEN_FIRST that is the even lines with field 0 and the odd lines with field 1;
        // TW_ODD_FIRST is the reverse.
        const bool even = field == 0 ? sFields == TW_EVEN_FIRST : sFields != TW_EVEN_FIRST;
        pass(even ? 0 : 1, 0, true);
        return true;
    }
    if (!interlaced(dFields)) return false;
    // With equal orders each field stays on its own lines. With different orders they change
    // places, so that the source's first field lands on the lines the target shows first.
    if (sFields == dFields) {
        pass(0, 0, false);
        pass(1, 1, false);
    } else {
        pass(0, 1, false);
        pass(1, 0, false);
    }
    return true;
}

// NaN fails as well, so the divisions by a pixel aspect that follow have a usable divisor.
bool sane(double v) { return std::isfinite(v) && v > 0; }

} // namespace

// Frames alike in layout, size and fields are copied byte for byte, which also serves layouts
// without a scaler code. Other pairs are scaled into memory the target must already have.
extern "C" int TwVideoOneConvert(TwVideoOne* target, TwVideoOne* source, int mode, int field)
{
    TwVideoOne* so = ownerOf(source);
    TwVideoOne* to = ownerOf(target);
    if (target->layoutId == source->layoutId && target->width == source->width && target->height == source->height &&
        target->fields == source->fields && to->frameSize == so->frameSize) {
        if (!to->frameBuffer || !so->frameBuffer) return 0;
        if (to->frameBuffer != so->frameBuffer) std::memcpy(to->frameBuffer, so->frameBuffer, so->frameSize);
        return 1;
    }
    const uint32_t sfc = fourccOf(source->layoutId), dfc = fourccOf(target->layoutId);
    if (!sfc || !dfc) return 0;
    if (mode < 0 || mode > 2) return 0;
    if (!to->frameBuffer || !so->frameBuffer) return 0;
    auto fieldOk = [](int f) { return f == 0 || f == 1 || f == 2; };
    // The target's field order is checked only for an interlaced source, as a progressive one is
    // scaled whole.
    if (!fieldOk(source->fields) || (source->fields != 0 && !fieldOk(target->fields))) return 0;

    const int sw = int(source->width), sh = int(source->height), tw = int(target->width), th = int(target->height);
    Area s = {so->frameBuffer, int(source->planeBytesPerLine), sw, sh};
    Area d = {to->frameBuffer, int(target->planeBytesPerLine), tw, th};
    const int sbpp = int(source->bytesPerPixel), tbpp = int(target->bytesPerPixel);
    int ox = 0, oy = 0, w2 = tw, h2 = th;
    if (mode == 1 || mode == 2) {
        const float pt = float(th / (target->aspect * tw));
        const float ps = float(sh / (source->aspect * sw));
        if (!sane(pt) || !sane(ps)) return 0;
        const double kx = double(tw) / sw;
        // The height ratio corrected for the pixel shapes, so that it can be compared with kx.
        const double ky = (th / double(pt)) / (sh / double(ps));
        if (mode == 1) {
            // Fit takes the smaller ratio. With square pixels, 1920 x 1080 into 1024 x 1024 gives
            // w2 = 1024, h2 = 576 and oy = 224. The added 0.001 keeps a product just below a whole
            // number from losing a pixel.
            const double k = ky <= kx ? ky : kx;
            w2 = std::clamp(int(sw * k + 0.001), 0, tw);
            h2 = std::clamp(int(sh * k * pt / ps + 0.001), 0, th);
            ox = int(unsigned(tw - w2) / 2);
            oy = int(unsigned(th - h2) / 2);
            d = {to->frameBuffer + size_t(oy) * d.stride + size_t(ox) * tbpp, d.stride, w2, h2};
        } else {
            // Fill takes the larger ratio and crops the source around its centre. The same frames
            // give a cut of 1080 x 1080 at sx = 420.
            const double k = kx <= ky ? ky : kx;
            const int cw = std::clamp(int(tw / k + 0.001), 0, sw);
            const int ch = std::clamp(int(th / k * ps / pt + 0.001), 0, sh);
            const int sx = int(unsigned(sw - cw) / 2), sy = int(unsigned(sh - ch) / 2);
            s = {so->frameBuffer + size_t(sy) * s.stride + size_t(sx) * sbpp, s.stride, cw, ch};
        }
    }
    if (!scaleFields(sfc, s, source->fields, dfc, d, target->fields, field)) return 0;
    // The scaler wrote only the centred area, so the bars around it still hold old pixels and are
    // cleared here. Rows beside the picture are cleared left and right of it only.
    if (mode == 1) {
        uint8_t* base = to->frameBuffer;
        const size_t stride = target->planeBytesPerLine;
        for (int l = 0; l < th; ++l) {
            uint8_t* row = base + size_t(l) * stride;
            if (l < oy || l >= oy + h2) {
                std::memset(row, 0, size_t(tw) * tbpp);
            } else {
                std::memset(row, 0, size_t(ox) * tbpp);
                std::memset(row + size_t(ox + w2) * tbpp, 0, size_t(tw - ox - w2) * tbpp);
            }
        }
    }
    return 1;
}

// Weaves two frames: even lines come from first, odd lines from second. Without a target a copy of
// first is made, whose even lines are then already in place. The target may also be one of the two
// sources.
extern "C" TwVideoOne* TwVideoOneAssembleFields(TwVideoOne* target, TwVideoOne* first, TwVideoOne* second)
{
    bool made = false;
    if (!target) {
        target = TwVideoOneCopy(nullptr, first, false);
        if (!target) return nullptr;
        made = true;
    }
    const uint32_t f1 = fourccOf(first->layoutId), f2 = fourccOf(second->layoutId), ft = fourccOf(target->layoutId);
    if (!f1 || !f2 || !ft || !target->planeBuffer || !first->planeBuffer || !second->planeBuffer) {
        if (made) TwVideoOneDelete(target);
        return nullptr;
    }
    const int tStride = int(target->planeBytesPerLine);
    if (!made && target != first)
        scale(f1, first->planeBuffer, 2 * int(first->planeBytesPerLine), int(first->width), int(first->height / 2), ft,
              target->planeBuffer, 2 * tStride, int(target->width), int(target->height / 2));
    // When second is the target itself, its odd lines already stand where they belong.
    if (target != second)
        scale(f2, second->planeBuffer + second->planeBytesPerLine, 2 * int(second->planeBytesPerLine),
              int(second->width), int(second->height / 2), ft, target->planeBuffer + tStride, 2 * tStride,
              int(target->width), int(target->height / 2));
    return target;
}

extern "C" int TwBufferScale(void* source, int sourceLayout, int sourcePitch, int sourceWidth, int sourceHeight,
                             void* target, int targetLayout, int targetPitch, int targetWidth, int targetHeight,
                             int quality)
{
    // Quality 1 and 2 select filters 2 and 1, and any other value filter 0, as in XoBufferScale32.
    const uint32_t filter = quality == 1 ? 2 : quality == 2 ? 1 : 0;
    return Scaler(0, fourccOf(sourceLayout), source, sourcePitch, sourceWidth, sourceHeight, fourccOf(targetLayout),
                  target, targetPitch, targetWidth, targetHeight, nullptr, filter, nullptr, nullptr);
}
