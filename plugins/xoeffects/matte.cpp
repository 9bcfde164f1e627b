// Solid Color: a picture of one key-framed colour and opacity, over the frame or a shape's box.
#include "xoeffects.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "icons.h"

namespace {

const xo::Field kFields[] = {
    {.kind = "Geometry", .name = "Geo", .older = true},
    {.kind = "RGBColor",
     .name = "Color",
     .label = xo::Text::Translated,
     .labelText = "Color",
     .flags = "XodfHideCurve"},
    {.kind = "Alpha", .name = "Alpha", .label = xo::Text::Translated, .labelText = "Alpha", .flags = "XodfHideCurve"},
};
enum { GEO = 0, COLOR = 1, ALPHA = 2 };

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", MatteInit),
    XO_CALLBACK("RenderVideoFunction", MatteRenderVideo),
};

const xo::Effect kMatte = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "SolidColor Xo2 native",
    .name = "Sources/Solid Color",
    .version = 10,
    .context = "Solid",
    .description = xo::Text::Translated,
    .descriptionText =
        "This effect is one of the most frequently used. It generates image of "
        "specified color and alpha. <br><br>This effects has no inputs.",
    .icon = kMatteIcon,
    .iconMode = "One",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

} // namespace

int ProcessMatteDeclare(t_XoHostInfo* host) { return xo::declare(host, kMatte); }

int MatteInit(t_XoHostInfo* host)
{
    _color_t blue{255, 0, 0, 0};
    xo::fn(host)->myParamColorRGBSet(host, COLOR, 0, &blue, 0.5);
    xo::fn(host)->myParamFloatSet(host, ALPHA, 0, 0.25, 1.0);
    return 1;
}

t_XoPic* MatteRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    int left = 0, top = 0, width = int(host->width), height = int(host->height);
    if (TwGeo* shape = f->myParamGeoGet(host, GEO, 0)) {
        double box[4] = {0, 0, double(host->width), double(host->height)};
        f->myParamGeoHull(host, shape, box, host->time);
        left = int(box[0]);
        top = int(box[1]);
        width = std::max(1, int(box[2] - 0.001) - left + 1);
        height = std::max(1, int(box[3] - 0.001) - top + 1);
    }
    // Pictures hold 16-bit sizes and positions.
    if (width > 32767 || height > 32767 || left < -32768 || left > 32767 || top < -32768 || top > 32767) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Every pixel is written below: a picture the host need not clear first, when it offers one.
    using UnclearedFn = t_XoPic* (*)(int, int);
    static const auto uncleared = reinterpret_cast<UnclearedFn>(dlsym(RTLD_DEFAULT, "VmHostPicCreate32Uncleared"));
    t_XoPic* pic = uncleared ? uncleared(width, height) : f->myPicCreate32(width, height);
    if (!pic) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    pic->x = int16_t(left);
    pic->y = int16_t(top);
    _color_t c{0, 0, 0, 0};
    f->myParamColorRGBGet(host, COLOR, 0, &c, host->position);
    c.a = uint8_t(int(f->myParamFloatGet(host, ALPHA, 0, host->position) * 255.0));
    // One row, then copies of it.
    std::fill_n(pic->pix32, size_t(width), c);
    for (int row = 1; row < height; ++row)
        std::memcpy(pic->pix32 + size_t(row) * size_t(width), pic->pix32, size_t(width) * sizeof(_color_t));
    return pic;
}
