// Crop: the filter paints or cuts away four margins of the frame buffers (scaling the rest back
// to the frame); the compositing object cuts a picture to soft margins and a shape's hull.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "icons.h"
#include "kernels.h"
#include "xoeffects.h"

// Field ids of the filter. Each table entry below points at its cell through .cell, and the
// callbacks read the ids from here, so a cell means nothing before its effect is declared.
int CROP_INPUT = 0, CROP_LEFT = 0, CROP_TOP = 0, CROP_RIGHT = 0, CROP_BOTTOM = 0, CROP_BOUNDS = 0, CROP_COLOR = 0;
int CROPC_INPUT = 0, CROPC_GEO = 0, CROPC_MANUAL = 0, CROPC_BYGEO = 0, CROPC_BOUNDS = 0, CROPC_LEFT = 0,
    CROPC_RIGHT = 0, CROPC_BOTTOM = 0, CROPC_TOP = 0, CROPC_BLUR = 0, CROPC_ALPHA = 0;

namespace {

// CropRenderVideoRT tests these values directly: 0 paints the margins, 1 stretches the rest to the
// frame, and any other value scales it in proportion.
const xo::Item kBounds[] = {{"Fill edging", 0}, {"Scale image", 1}, {"Scale image proportional", 2}};

// The margins are whole pixels from 0 to 2048. That range can exceed the frame, so the renderer
// has to cope with margins wider or higher than the picture.
#define CROP_LONG(NAME, CELL, LABEL)                                                                    \
    {                                                                                                   \
        .kind = "Long", .name = NAME, .cell = &CELL, .label = xo::Text::Translated, .labelText = LABEL, \
        .limits = true, .low = 0.0, .high = 2048.0, .flags = "XodfBothLimits"                           \
    }
const xo::Field kFields[] = {
    {.kind = "Input", .name = "Input", .cell = &CROP_INPUT, .flags = "0x0"},
    CROP_LONG("Left", CROP_LEFT, "Left indent"),
    CROP_LONG("Top", CROP_TOP, "Space above"),
    CROP_LONG("Right", CROP_RIGHT, "Right indent"),
    CROP_LONG("Bottom", CROP_BOTTOM, "Space below"),
    {.kind = "Selector",
     .name = "Bounds",
     .cell = &CROP_BOUNDS,
     .label = xo::Text::Translated,
     .labelText = "Bounds",
     .flags = "0x0",
     .items = kBounds,
     .itemCount = xo::count(kBounds),
     .itemLabels = xo::Text::Translated},
    {.kind = "RGBcolor",
     .name = "Color",
     .cell = &CROP_COLOR,
     .label = xo::Text::Translated,
     .labelText = "Color",
     .flags = "XodfHideCurve"},
};
#undef CROP_LONG

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", CropInit),
    XO_CALLBACK("RenderVideoFunctionRT", CropRenderVideoRT),
};

const xo::Effect kFilter = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Crop Vm5 native",
    .name = "Filters/Standard/Crop",
    .version = 1,
    .context = "Crop",
    .type = "Filter",
    .description = xo::Text::Translated,
    .descriptionText = "Crop. \nCut image edges statically.",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

// With 0 the margins are fractions of the host frame, with 1 fractions of the input picture
// wherever it lies.
const xo::Item kCompBounds[] = {{"By project resolution", 0}, {"By picture resolution", 1}};
// These values go straight to PicAreaCopyMasked as its mode: 0 keeps the alpha of the cut mask, 1
// multiplies it by the source's alpha. Renumbering them changes the blending.
const xo::Item kResultAlpha[] = {{"By geometry", 0}, {"By source", 1}};

#define CROPC_MARGIN(NAME, CELL, LABEL)                                                               \
    {                                                                                                 \
        .kind = "FloatA", .name = NAME, .cell = &CELL, .label = xo::Text::Inline, .labelText = LABEL, \
        .flags = "XodfMinLimit|XodfMaxLimit|XodfHideCurve"                                            \
    }
// Groups refer to their members by cell address, because the ids inside the cells are not known
// yet when these constants are built.
const int* const kManualMembers[] = {&CROPC_MANUAL, &CROPC_BOUNDS, &CROPC_LEFT,
                                     &CROPC_BOTTOM, &CROPC_RIGHT,  &CROPC_TOP};
const int* const kGeometryMembers[] = {&CROPC_BYGEO, &CROPC_GEO};
const xo::Field kCompFields[] = {
    {.kind = "Input", .name = "Input", .cell = &CROPC_INPUT, .flags = "0x0"},
    {.kind = "Geometry", .name = "Geo", .cell = &CROPC_GEO, .flags = "0x0"},
    {.kind = "Bool", .name = "Manual", .cell = &CROPC_MANUAL, .flags = "0x0"},
    {.kind = "Bool", .name = "By geometry", .cell = &CROPC_BYGEO, .flags = "0x0"},
    {.kind = "Selector",
     .name = "Bounds",
     .cell = &CROPC_BOUNDS,
     .flags = "0x0",
     .items = kCompBounds,
     .itemCount = xo::count(kCompBounds)},
    CROPC_MARGIN("Left", CROPC_LEFT, "Left margin"),
    CROPC_MARGIN("Right", CROPC_RIGHT, "Right margin"),
    CROPC_MARGIN("Bottom", CROPC_BOTTOM, "Bottom margin"),
    CROPC_MARGIN("Top", CROPC_TOP, "Top margin"),
    {.kind = "VGroup",
     .name = "ManualGroup",
     .label = xo::Text::Inline,
     .labelText = "Manual",
     .flags = "0x0",
     .members = kManualMembers,
     .memberCount = xo::count(kManualMembers)},
    {.kind = "VGroup",
     .name = "GeometryGroup",
     .label = xo::Text::Inline,
     .labelText = "Geometry",
     .flags = "0x0",
     .members = kGeometryMembers,
     .memberCount = xo::count(kGeometryMembers)},
    CROPC_MARGIN("Blur", CROPC_BLUR, "Blur margins"),
    {.kind = "Selector",
     .name = "Result Alpha",
     .cell = &CROPC_ALPHA,
     .flags = "0x0",
     .items = kResultAlpha,
     .itemCount = xo::count(kResultAlpha)},
};
#undef CROPC_MARGIN

const xo::Callback kCompCallbacks[] = {
    XO_CALLBACK("InitFunction", CropCompInit),
    XO_CALLBACK("RenderVideoFunction", CropCompRenderVideo),
};

const xo::Effect kComp = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Crop Xo2 native",
    .name = "Compositing/Crop",
    .version = 3,
    .context = nullptr,
    .type = "Filter",
    .description = xo::Text::Inline,
    .descriptionText = "Crops image",
    .callbacks = kCompCallbacks,
    .callbackCount = xo::count(kCompCallbacks),
    .fields = kCompFields,
    .fieldCount = xo::count(kCompFields),
    .parenCells = false,
};

_color_t colourAt(t_XoHostInfo* host, int field)
{
    // Alpha is forced to 0 after the read, so painted margins carry the chosen colour but count as
    // transparent.
    _color_t c{0, 0, 0, 0};
    xo::fn(host)->myParamColorRGBGet(host, field, 0, &c, host->position);
    c.a = 0;
    return c;
}

// The share of pixel [p, p + 1) inside [lo, hi].
double cover(int p, double lo, double hi)
{
    // For example pixel 10 with lo 10.25 and hi 20 gives min(11, 20) - max(10, 10.25) = 0.75. A
    // pixel wholly outside gives a negative difference, which the clamp turns into 0.
    return std::clamp(std::min(double(p) + 1.0, hi) - std::max(double(p), lo), 0.0, 1.0);
}

} // namespace

// Copies colour and alpha where the two pictures overlap, lining them up by their x and y origins;
// the rest of dst stays as it was. Rows are taken as packed, with no padding after width pixels.
extern "C" void PicAreaCopy(t_XoPic* dst, const t_XoPic* src)
{
    const int x0 = std::max(dst->x, src->x), y0 = std::max(dst->y, src->y);
    const int x1 = std::min(dst->x + dst->width, src->x + src->width);
    const int y1 = std::min(dst->y + dst->height, src->y + src->height);
    // The width test matters when the pictures lie side by side: x1 - x0 would be negative, and as
    // a size_t it would become a huge byte count.
    for (int Y = y0; Y < y1; ++Y)
        if (x1 > x0)
            std::memcpy(dst->pix32 + size_t(Y - dst->y) * size_t(dst->width) + size_t(x0 - dst->x),
                        src->pix32 + size_t(Y - src->y) * size_t(src->width) + size_t(x0 - src->x),
                        size_t(x1 - x0) * 4);
}

// Makes every pixel opaque and leaves the colours alone. CropCompRenderVideo starts its mask this
// way, since the margin shares are multiplied into the alpha already there.
extern "C" void PicAlphaSet(t_XoPic* picture)
{
    const size_t n = size_t(picture->width) * size_t(picture->height);
    for (size_t i = 0; i < n; ++i) picture->pix32[i].a = 255;
}

// Takes the source's colours inside the overlap and chooses the alpha by mode: 0 keeps dst's own,
// 1 multiplies both, 2 takes the source's. In mode 1, alphas 128 and 64 give 128 * 64 / 255 = 32.
// Outside the overlap no colour is written, and in mode 0 rows entirely above or below the source
// keep their alpha too.
extern "C" void PicAreaCopyMasked(t_XoPic* dst, const t_XoPic* src, int mode)
{
    const int x0 = std::max(dst->x, src->x), y0 = std::max(dst->y, src->y);
    const int x1 = std::min(dst->x + dst->width, src->x + src->width);
    const int y1 = std::min(dst->y + dst->height, src->y + src->height);
    for (int r = 0; r < dst->height; ++r) {
        const int Y = dst->y + r;
        _color_t* d = dst->pix32 + size_t(r) * size_t(dst->width);
        const bool rowIn = Y >= y0 && Y < y1;
        for (int k = 0; k < dst->width; ++k) {
            const int X = dst->x + k;
            if (rowIn && X >= x0 && X < x1) {
                const _color_t s = src->pix32[size_t(Y - src->y) * size_t(src->width) + size_t(X - src->x)];
                d[k].b = s.b, d[k].g = s.g, d[k].r = s.r;
                if (mode == 1)
                    d[k].a = uint8_t(s.a * d[k].a / 255);
                else if (mode == 2)
                    d[k].a = s.a;
            } else if (mode != 0 || rowIn) {
                // Outside the source the result is transparent (mode 0 beside the source too).
                d[k].a = 0;
            }
        }
    }
}

int ProcessCropDeclare(t_XoHostInfo* host)
{
    xo::declare(host, kFilter);
    // The compositing object is offered to this host only; the filter is declared everywhere, and
    // the return value is 1 either way.
    if (xo::hostIsXorvantine(host)) xo::declare(host, kComp);
    return 1;
}

int CropInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, CROP_INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    _color_t black{0, 0, 0, 0};
    f->myParamColorRGBSet(host, CROP_COLOR, 0, &black, 0.0);
    return 1;
}

// Works from the input frame to the output frame in place of returning a picture. Row 0 is the
// bottom of the image, so the bottom margin B counts from the start of the buffer and the top
// margin T from its end.
int CropRenderVideoRT(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int L = xo::intOf(host, CROP_LEFT), T = xo::intOf(host, CROP_TOP);
    const int R = xo::intOf(host, CROP_RIGHT), B = xo::intOf(host, CROP_BOTTOM);
    const int bounds = xo::intOf(host, CROP_BOUNDS);
    const int W = int(host->width), H = int(host->height);
    if (host->bitsPerPixel == 64 && bounds == 0) {
        std::memcpy(host->output, host->inputA, size_t(W) * size_t(H) * 8);
        return 1;
    }
    if (host->bitsPerPixel != 32) return 0;
    xo::RtPictures rt;
    if (!xo::rtPictures(host, &rt)) return 0;
    const _color_t colour = colourAt(host, CROP_COLOR);
    const size_t frame = size_t(W) * size_t(H);
    // The whole frame is copied first and the margins are painted over it, so the order of the two
    // steps matters.
    if (bounds == 0) {
        std::memcpy(rt.out.pix32, rt.a.pix32, frame * 4);
        for (int y = 0; y < H; ++y) {
            _color_t* row = rt.out.pix32 + size_t(y) * size_t(W);
            // With H 100, B 10 and T 20, rows 0 to 9 and 80 to 99 are filled whole; only the rows
            // between them need the side margins.
            if (y < B || y >= H - T) {
                std::fill_n(row, W, colour);
                continue;
            }
            // Both side margins are clamped to the row, so a margin wider than the frame cannot
            // write past it. Margins that overlap just paint the full row: with W 100, L 70 and R
            // 50 the fills cover columns 0 to 69 and 50 to 99.
            std::fill_n(row, std::clamp(L, 0, W), colour);
            const int from = std::clamp(W - R, 0, W);
            std::fill(row + from, row + W, colour);
        }
        return 1;
    }
    // Without margins there is nothing to scale, so a plain copy avoids an allocation and a
    // resampling of the picture.
    if (L + T + R + B <= 0) {
        std::memcpy(rt.out.pix32, rt.a.pix32, frame * 4);
        return 1;
    }
    const int w = W - L - R, h = H - T - B;
    // The margins have met or crossed, so no picture remains and the frame becomes plain colour.
    // The creation call below therefore gets sizes of at least 1.
    if (w <= 0 || h <= 0) {
        std::fill_n(rt.out.pix32, frame, colour);
        return 1;
    }
    xo::OwnedPic crop(host, f->myPicCreate32(w, h));
    if (!crop) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    // Placing the small picture at (L, B) makes the masked copy pick exactly the part between the
    // margins. Mode 2 brings the source's alpha along, as the new picture has none of its own
    // worth keeping.
    crop->x = int16_t(L);
    crop->y = int16_t(B);
    PicAreaCopyMasked(crop.get(), &rt.a, 2);
    if (bounds == 1) {
        // The origin served only to line up the copy; it goes back to 0 before scaling, as the
        // rest is now a picture by itself.
        crop->x = crop->y = 0;
        xo::OwnedPic scaled(host, f->XoPicScale(crop.get(), W, H));
        if (!scaled) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        // Copying a full frame of 4-byte pixels relies on the scaled picture being exactly W by H.
        std::memcpy(rt.out.pix32, scaled->pix32, frame * 4);
        return 1;
    }
    crop->x = crop->y = 0;
    f->XoPicScaleProportional(&rt.out, crop.get(), W, H, 1, colour);
    return 1;
}

int CropCompInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, CROPC_INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    // The four margins are edge positions, not widths: right 0.95 lies 5 percent in from the right
    // side, and top 0.95 is above bottom 0.05 because y grows upward.
    f->myParamFloatSet(host, CROPC_LEFT, 0, 0.0, 0.05);
    f->myParamFloatSet(host, CROPC_RIGHT, 0, 1.0, 0.95);
    f->myParamFloatSet(host, CROPC_BOTTOM, 0, 0.25, 0.05);
    f->myParamFloatSet(host, CROPC_TOP, 0, 0.75, 0.95);
    f->myParamIntSet(host, CROPC_MANUAL, 0, 1);
    return 1;
}

// Builds an alpha mask in a new picture from the shape, the margins or both, blurs it if asked,
// and only then copies the input's colours in. The caller receives a picture of its own, or null
// on failure.
t_XoPic* CropCompRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* in = f->myRenderPic(host, f->myParamInputGet(host, CROPC_INPUT, 0), host->time);
    if (!in) return nullptr;
    const int m = xo::intOf(host, CROPC_MANUAL), g = xo::intOf(host, CROPC_BYGEO);
    const int bd = xo::intOf(host, CROPC_BOUNDS);
    // The geometry getter may be absent from the host's table, which counts as having no shape.
    TwGeo* shape = f->myParamGeoGet ? f->myParamGeoGet(host, CROPC_GEO, 0) : nullptr;
    const bool byShape = g && shape;
    // "By geometry" without a shape cuts nothing, so if manual margins are off as well, the input
    // passes through as a copy.
    if (!m && !byShape) {
        t_XoPic* copy = f->XoPicCopy(in);
        if (!copy) xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return copy;
    }
    const double W = host->width, H = host->height;
    const double pos = host->position;
    // The radius follows the frame width, so one setting blurs the same share of the picture at
    // any resolution: W 720 and a value of 0.1 give 10 pixels.
    const double bm = W * xo::floatAt(host, CROPC_BLUR, pos) / 7.2;
    // The doubles hold the exact edges for the partial coverage of border pixels; the integers
    // hold the pixel box, with x1 and y1 exclusive.
    double xl = 0, xr = 0, yb = 0, yt = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (m) {
        const double l = xo::floatAt(host, CROPC_LEFT, pos), r = xo::floatAt(host, CROPC_RIGHT, pos);
        const double b = xo::floatAt(host, CROPC_BOTTOM, pos), t = xo::floatAt(host, CROPC_TOP, pos);
        // Near edges round down and far edges round up so that partly covered pixels stay in the
        // box: xr 100.5 gives x1 101, while xr 100 stays 100. The box is then cut to the input
        // picture.
        if (bd == 0) {
            xl = W * l, xr = W * r, yb = H * b, yt = H * t;
            x0 = std::max(int(xl + 0.0001), int(in->x));
            x1 = std::min(int(xr + 0.9999), in->x + in->width);
            y0 = std::max(int(yb + 0.0001), int(in->y));
            y1 = std::min(int(yt + 0.9999), in->y + in->height);
        } else {
            // The margins are measured inside the picture and shifted by its origin: a picture at
            // x 40, 200 wide, with left 0.05 has its edge at 50.
            xl = in->x + in->width * l, xr = in->x + in->width * r;
            yb = in->y + in->height * b, yt = in->y + in->height * t;
            x0 = int(xl + 0.0001), x1 = int(xr + 0.0001), y0 = int(yb + 0.0001), y1 = int(yt + 0.0001);
        }
    }
    if (byShape) {
        double hull[4];
        f->myParamGeoHull(host, shape, hull, host->time);
        // The hull is read as left, bottom, right, top and rounded outward to whole pixels. With
        // manual margins on, the box becomes the intersection of the two; otherwise the hull alone
        // sets it.
        const int hx0 = int(hull[0] + 0.0001), hy0 = int(hull[1] + 0.0001);
        const int hx1 = int(hull[2] + 0.9999), hy1 = int(hull[3] + 0.9999);
        if (m) {
            x0 = std::max(x0, hx0), y0 = std::max(y0, hy0), x1 = std::min(x1, hx1), y1 = std::min(y1, hy1);
        } else {
            x0 = hx0, y0 = hy0, x1 = hx1, y1 = hy1;
        }
    }
    // The box grows by the blur radius so that the soft edge has room. A cast to int rounds toward
    // zero, so one is subtracted below zero to round down: v 3 and bm 5 give int(-1.9999) - 1 =
    // -2.
    auto grow0 = [&](int v) { return int(v - bm + 0.0001) - (bm > v ? 1 : 0); };
    auto grow1 = [&](int v) { return int(v + bm + 0.0001) - (v + bm < 0 ? 1 : 0); };
    x0 = grow0(x0), y0 = grow0(y0), x1 = grow1(x1), y1 = grow1(y1);
    // Crossed margins can leave an empty or negative box. At least one pixel is kept so that a
    // picture can be made, and the size is capped at the largest 16-bit value.
    const int w = std::clamp(x1 - x0, 1, 32767), h = std::clamp(y1 - y0, 1, 32767);
    xo::OwnedPic res(host, f->myPicCreate32(w, h));
    if (!res) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // From here on the mask lies in frame coordinates; the coverage loop and the final copy both
    // depend on this origin.
    res->x = int16_t(x0);
    res->y = int16_t(y0);
    PicAlphaSet(res.get());
    if (byShape) {
        _color_t white{255, 255, 255, 255};
        if (!f->myGeoMask(host, res.get(), shape, host->time, 1, &white, 0, 0, 0)) return nullptr;
    }
    if (m) {
        // A cut pixel keeps the share of its row and of its column inside the margins.
        for (int r = 0; r < h; ++r) {
            // The row's share is the same for all its columns, so it is worked out once. Half a
            // row and half a column leave an alpha of 255 * 0.5 * 0.5, cut to 63.
            const double fr = cover(y0 + r, yb, yt);
            _color_t* row = res->pix32 + size_t(r) * size_t(w);
            for (int k = 0; k < w; ++k) row[k].a = uint8_t(row[k].a * fr * cover(x0 + k, xl, xr));
        }
    }
    // The blur may put another picture in place of this one, so ownership is handled by hand from
    // here on.
    t_XoPic* result = res.release();
    if (bm > 0) {
        t_XoPic* blurred = FillBlurImage(host, result, bm);
        // The blur can return its own input, a new picture or null. The old mask is deleted unless
        // it came back itself, which also covers the failed case.
        if (blurred != result) f->XoPicDelete(result);
        if (!blurred) {
            xo::failKeep(host, COMMON_STR[XO_STR_NOMEM]);
            return nullptr;
        }
        result = blurred;
    }
    // Colours come in after the blur, so only the edge of the mask is soft and the image inside
    // stays sharp.
    PicAreaCopyMasked(result, in, xo::intOf(host, CROPC_ALPHA));
    return result;
}
