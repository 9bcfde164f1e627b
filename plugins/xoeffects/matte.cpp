// Solid Color: a picture of one key-framed colour and opacity, over the frame or a shape's box.
#include "xoeffects.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "icons.h"

namespace {

// GEO, COLOR and ALPHA are used as field numbers in the parameter calls and match the positions in
// this table. A field inserted or moved here needs the same change in that enum, or the calls will
// read another field.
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

// Points at the two tables above instead of copying them, so they must live as long as this
// description; all three are constants with static lifetime.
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

namespace {

// The picture's place and colour at a time and position: all it depends on.
struct Look {
    // Starts zeroed so that a Look is fully defined before the host fills any part of it.
    int left = 0, top = 0, width = 0, height = 0;
    _color_t colour{0, 0, 0, 0};
    bool operator==(const Look& o) const
    {
        // Alpha takes part because it is stored inside the colour, so two looks that differ only
        // in opacity are unequal.
        return left == o.left && top == o.top && width == o.width && height == o.height &&
               std::memcmp(&colour, &o.colour, sizeof colour) == 0;
    }
};

// The shape's box is taken at time, while colour and opacity are taken at position. Callers must
// pass the two values as a pair belonging to the same moment.
Look lookAt(t_XoHostInfo* host, double time, double position)
{
    XoHostFunctions* f = xo::fn(host);
    Look k{0, 0, int(host->width), int(host->height)};
    // Without a shape the picture keeps the whole frame set just above.
    if (TwGeo* shape = f->myParamGeoGet(host, GEO, 0)) {
        double box[4] = {0, 0, double(host->width), double(host->height)};
        f->myParamGeoHull(host, shape, box, time);
        k.left = int(box[0]);
        k.top = int(box[1]);
        // The right and bottom edges are exclusive, and the 0.001 stops a box that ends on a whole
        // number from gaining a pixel. From 10 to 20, int(19.999) - 10 + 1 gives 10; from 10 to
        // 20.5, int(20.499) - 10 + 1 gives 11. An empty box still gives 1.
        k.width = std::max(1, int(box[2] - 0.001) - k.left + 1);
        k.height = std::max(1, int(box[3] - 0.001) - k.top + 1);
    }
    f->myParamColorRGBGet(host, COLOR, 0, &k.colour, position);
    // Set after the colour call, which writes the whole colour and would overwrite it. The product
    // is cut, not rounded: 0.25 * 255 is 63.75 and becomes 63, and 1.0 gives 255.
    k.colour.a = uint8_t(int(f->myParamFloatGet(host, ALPHA, 0, position) * 255.0));
    return k;
}

} // namespace

t_XoPic* MatteRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const Look look = lookAt(host, host->time, host->position);
    const int left = look.left, top = look.top, width = look.width, height = look.height;
    // Pictures hold 16-bit sizes and positions.
    if (width > 32767 || height > 32767 || left < -32768 || left > 32767 || top < -32768 || top > 32767) {
        // Checked before anything is allocated, so there is no picture to free on this way out.
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Every pixel is written below: a picture the host need not clear first, when it offers one.
    using UnclearedFn = t_XoPic* (*)(int, int);
    // Looked up once and kept for later renders. It is null when the process exports no such
    // symbol, and then the ordinary create call is used.
    static const auto uncleared = reinterpret_cast<UnclearedFn>(dlsym(RTLD_DEFAULT, "VmHostPicCreate32Uncleared"));
    t_XoPic* pic = uncleared ? uncleared(width, height) : f->myPicCreate32(width, height);
    if (!pic) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // The range check above makes these narrowing casts lossless.
    pic->x = int16_t(left);
    pic->y = int16_t(top);
    const _color_t c = look.colour;
    // The first of two field pictures: when the second would look the same, the host takes this
    // one for both.
    using SecondFieldFn = int (*)(t_XoHostInfo*, double*, double*);
    using SameFn = void (*)(t_XoHostInfo*);
    static const auto secondField = reinterpret_cast<SecondFieldFn>(dlsym(RTLD_DEFAULT, "VmHostSecondField"));
    static const auto sameField = reinterpret_cast<SameFn>(dlsym(RTLD_DEFAULT, "VmHostSecondFieldSame"));
    double time2 = 0, position2 = 0;
    // The tests run left to right: both host functions must exist, and the second field's time and
    // position must have been filled in, before lookAt uses them.
    if (secondField && sameField && secondField(host, &time2, &position2) && lookAt(host, time2, position2) == look)
        sameField(host);
    // One row, then copies of it.
    std::fill_n(pic->pix32, size_t(width), c);
    // Rows lie back to back with a pitch of exactly width pixels. Starting at row 1 keeps source
    // and target apart, and a picture one row high copies nothing.
    for (int row = 1; row < height; ++row)
        std::memcpy(pic->pix32 + size_t(row) * size_t(width), pic->pix32, size_t(width) * sizeof(_color_t));
    return pic;
}
