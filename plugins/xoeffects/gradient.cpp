// Gradient: two colours and opacities along a profile curve, in four kinds, over the frame, a
// background or a shape's matte.
#include <cmath>
#include <cstring>
#include <vector>

#include "icons.h"
#include "kernels.h"
#include "xoeffects.h"

namespace {

enum { ANGLE = 0, COLOR1, ALPHA1, COLOR2, ALPHA2, TRANSITION, OFFSET, GEO, TYPE, BACKGROUND, ROTATION, SCALE, DITHER };
enum { LINEAR = 0, MIRRORED, RADIAL, CIRCULAR };

int g_typeCell = 0;

const xo::Item kTypes[] = {{"Linear", 0}, {"Mirrored", 1}, {"Radial", 2}, {"Circular", 3}};

#define GRAD_FIELD(k, n, ...)                                                            \
    {                                                                                    \
        .kind = k, .name = n, .label = xo::Text::Translated, .labelText = n, __VA_ARGS__ \
    }
const xo::Field kFields[] = {
    GRAD_FIELD("Angle", "Angle", .limits = true, .low = 0.0, .high = 1.0, .flags = "XodfHideCurve"),
    GRAD_FIELD("RGBcolor", "Color1", .flags = "XodfHideCurve"),
    GRAD_FIELD("Alpha", "Alpha1", .flags = "XodfBothLimits|XodfHideCurve"),
    GRAD_FIELD("RGBcolor", "Color2", .flags = "XodfHideCurve"),
    GRAD_FIELD("Alpha", "Alpha2", .flags = "XodfBothLimits|XodfHideCurve"),
    GRAD_FIELD("FloatA", "Transition", .limits = true, .low = 0.0, .high = 1.0, .flags = "XodfBothLimits",
               .colour = "0x0"),
    GRAD_FIELD("FloatA", "Offset", .limits = true, .low = 0.0, .high = 1.0, .flags = "XodfBothLimits|XodfHideCurve",
               .colour = "0xFF00FF"),
    GRAD_FIELD("Geometry", "Geo", .flags = "0x0"),
    {.kind = "Selector",
     .name = "Type",
     .cell = &g_typeCell,
     .label = xo::Text::Translated,
     .labelText = "Type",
     .flags = "0x0",
     .items = kTypes,
     .itemCount = 4,
     .itemLabels = xo::Text::Translated},
    GRAD_FIELD("Input", "Background", .flags = "0x0"),
    GRAD_FIELD("FloatA", "Rotation", .limits = true, .low = 0.0, .high = 1.0, .flags = "XodfHideCurve",
               .colour = "0x7FFF7F"),
    GRAD_FIELD("FloatA", "Scale", .limits = true, .low = 0.01, .high = 1.0, .flags = "XodfMinLimit|XodfHideCurve",
               .colour = "0x7F3F7F"),
    GRAD_FIELD("Bool", "Dither", .flags = "0x0"),
};
#undef GRAD_FIELD

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", GradientInit),
    XO_CALLBACK("RenderVideoFunction", GradientRenderVideo),
};

const xo::Effect kGradient = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Gradient Xo2 native",
    .name = "Sources/Gradient",
    .version = 2,
    .context = "Gradient",
    .description = xo::Text::Translated,
    .descriptionText =
        "This effect generates 2-color gradient of specified colors. You can control "
        "gradient type (Linear, Radial, Circular), transition ratio, angle, offset "
        "etc. Optionally the process can be done over the input image.",
    .icon = kGradientIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

// The shape's matte (alpha) on P through FillShape; false with the filler's text set.
bool matte(t_XoHostInfo* host, t_XoPic* P, TwGeo* shape)
{
    const size_t n = size_t(P->width) * size_t(P->height);
    for (size_t i = 0; i < n; ++i) P->pix32[i].a = 0;
    char text[64] = "";
    if (!FillShape(host, text, P, shape, host->time, 0xFFFFFFFFu)) {
        xo::fn(host)->TwErrorSet(host, text);
        return false;
    }
    return true;
}

} // namespace

int ProcessGradientDeclare(t_XoHostInfo* host) { return xo::declare(host, kGradient); }

int GradientInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, TRANSITION, 0, 0.0, 0.0);
    f->myParamFloatSet(host, TRANSITION, 0, 1.0, 1.0);
    _color_t yellow{0, 255, 255, 0}, blue{255, 0, 0, 0};
    f->myParamColorRGBSet(host, COLOR1, 0, &yellow, 0.25);
    f->myParamFloatSet(host, ALPHA1, 0, 0.3, 0.0);
    f->myParamColorRGBSet(host, COLOR2, 0, &blue, 0.75);
    f->myParamFloatSet(host, ALPHA2, 0, 0.8, 1.0);
    f->myParamFloatSet(host, ROTATION, 0, 0.9, 0.0);
    f->myParamFloatSet(host, SCALE, 0, 1.0, 1.0);
    return 1;
}

t_XoPic* GradientRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const double pos = host->position, p = host->pixelAspect > 0 ? host->pixelAspect : 1.0;
    const bool deep = host->bitsPerPixel == 64;
    TwGeo* shape = f->myParamGeoGet(host, GEO, 0);
    const intptr_t input = f->myParamInputGet(host, BACKGROUND, 0);

    t_XoPic* src = nullptr;
    if (input) {
        src = f->myRenderPic(host, input, host->time);
        if (!src) return nullptr;
    }
    double box[4] = {0, 0, double(host->width), double(host->height)};
    if (shape) f->myParamGeoHull(host, shape, box, host->time);
    t_XoPic* made = nullptr;
    if (src) {
        made = f->XoPicCopy(src);
    } else if (shape) {
        const int left = int(box[0]), top = int(box[1]);
        const int width = std::max(1, int(box[2] - 0.001) - left + 1);
        const int height = std::max(1, int(box[3] - 0.001) - top + 1);
        if (width <= 32767 && height <= 32767 && left >= -32768 && left <= 32767 && top >= -32768 && top <= 32767) {
            made = f->myPicCreate32(width, height);
            if (made) {
                made->x = int16_t(left);
                made->y = int16_t(top);
            }
        }
    } else if (host->width <= 32767 && host->height <= 32767) {
        const int W = int(host->width), H = int(host->height);
        made = deep && f->myPicCreate64 ? f->myPicCreate64(W, H) : f->myPicCreate32(W, H);
    }
    xo::OwnedPic P(host, made);
    if (!P) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    const bool wide = deep && P->pix64 && !P->pix32;
    if (!wide && !P->pix32) return xo::fail(host, "Unsupported pixel depth"), nullptr;
    const size_t n = size_t(std::max<int>(P->width, 0)) * size_t(std::max<int>(P->height, 0));

    double cx, cy, u;
    if (shape) {
        // The shape fill writes 8-bit channels only.
        if (wide) return xo::fail(host, "Unsupported pixel depth"), nullptr;
        if (!matte(host, P.get(), shape)) return nullptr;
        for (size_t i = 0; i < n; ++i) {
            _color_t& d = P->pix32[i];
            if (src) {
                d.b = src->pix32[i].b;
                d.g = src->pix32[i].g;
                d.r = src->pix32[i].r;
            } else {
                d.b = d.g = d.r = 0;
            }
        }
        cx = (box[0] + box[2]) / 2;
        cy = (box[1] + box[3]) / 2;
        u = std::sqrt((box[2] - box[0]) * (box[2] - box[0]) + (box[3] - box[1]) * (box[3] - box[1])) / 2;
    } else {
        if (wide)
            for (size_t i = 0; i < n; ++i) P->pix64[i * 4 + 3] = 65535;
        else
            for (size_t i = 0; i < n; ++i) P->pix32[i].a = 255;
        if (src) {
            cx = P->x + P->width / 2;
            cy = P->y + P->height / 2;
            const double hh = P->height / p;
            u = std::sqrt(double(P->width) * P->width + hh * hh) / 2;
        } else {
            cx = double(host->width / 2);
            cy = double(host->height / 2);
            const double W = host->width, H = host->height;
            u = std::sqrt(W * W + H * H / (p * p)) / 2;
        }
    }

    _color_t c1{}, c2{};
    f->myParamColorRGBGet(host, COLOR1, 0, &c1, pos);
    f->myParamColorRGBGet(host, COLOR2, 0, &c2, pos);
    const double a1 = xo::floatAt(host, ALPHA1, pos), a2 = xo::floatAt(host, ALPHA2, pos);
    const double a = xo::floatAt(host, ANGLE, pos), o = xo::floatAt(host, OFFSET, pos);
    const int kind = f->myParamIntGet(host, TYPE, 0);

    const double d = u * o;
    const double ccx = cx + d * std::cos(4 * M_PI * a), ccy = cy + p * d * std::sin(4 * M_PI * a);
    const double uu = (kind == RADIAL || kind == CIRCULAR) ? u + d : u;

    const int J = host->bitsPerPixel <= 32 ? 1024 : 8192;
    std::vector<double> table(static_cast<size_t>(J));
    const double rot = xo::floatAt(host, ROTATION, pos), scale = xo::floatAt(host, SCALE, pos);
    for (int i = 0; i < J; ++i) {
        double v = double(i) / (J - 1) * scale + rot;
        v = v > 1 ? v - int(v + 0.00001) : v - int(v - 0.99999);
        table[size_t(i)] = f->myParamFloatGet(host, TRANSITION, 0, v);
    }
    const float theta = float(M_PI / 2 - 2 * M_PI * a);
    const double cs = std::cos(double(theta)), sn = std::sin(double(theta));
    const bool dither = f->myParamIntGet(host, DITHER, 0) != 0;

    const double dc[3] = {double(c2.b) - c1.b, double(c2.g) - c1.g, double(c2.r) - c1.r};
    const double base[3] = {double(c1.b), double(c1.g), double(c1.r)};
    for (int row = 0; row < P->height; ++row) {
        const double Y = P->y + row;
        for (int col = 0; col < P->width; ++col) {
            const size_t i = size_t(row) * size_t(P->width) + size_t(col);
            const int A = wide ? P->pix64[i * 4 + 3] : P->pix32[i].a;
            if (A == 0) continue;
            const double X = P->x + col, dx = X - ccx, dy = Y - ccy;
            double g;
            switch (kind) {
                case RADIAL:
                    g = 1 - std::sqrt(dx * dx + (dy / p) * (dy / p)) / uu;
                    break;
                case CIRCULAR: {
                    const double ey = dy / p, e = dx * cs + ey * sn, ff = ey * cs - dx * sn;
                    const double len = std::sqrt(e * e + ff * ff);
                    double phi = std::acos(len > 0 ? e / len : 0.0);
                    if (ff < 0) phi = 2 * M_PI - phi;
                    g = phi / (2 * M_PI);
                    break;
                }
                default:
                    g = ((dx * cs + dy * sn) / uu + 1) / 2;
                    if (kind == MIRRORED) g = 1 - 2 * std::fabs(0.5 - g);
                    break;
            }
            const double kk = g * (J - 1) + 0.4;
            const int k = !(kk > 0) ? 0 : kk >= J ? J - 1 : int(kk);
            const double t = table[size_t(k)];
            const double m = a1 + t * (a2 - a1);
            if (!wide) {
                _color_t& px = P->pix32[i];
                uint8_t* ch[3] = {&px.b, &px.g, &px.r};
                const int w = std::clamp(int((m * A + 0.5) * 4096 / 255), 0, 4096);
                for (int c = 0; c < 3; ++c) {
                    const double v = base[c] + t * dc[c];
                    const int nv = std::clamp(dither ? int(v + 0.001) : int(v), 0, 255);
                    *ch[c] = uint8_t(src ? (nv * w + *ch[c] * (4096 - w)) >> 12 : nv);
                }
                px.a = uint8_t((255 * w) >> 12);
            } else {
                uint16_t* px = P->pix64 + i * 4;
                const int w = std::clamp(int((m * A + 0.5) * 4096 / 65535), 0, 4096);
                for (int c = 0; c < 3; ++c) {
                    const int nv = std::clamp(int((base[c] + t * dc[c]) * 257), 0, 65535);
                    px[c] = uint16_t(src ? (int64_t(nv) * w + int64_t(px[c]) * (4096 - w)) >> 12 : nv);
                }
                px[3] = uint16_t(src ? (65535 * w) >> 12 : std::clamp(int(m * A + 0.5), 0, 65535));
            }
        }
        if (xo::breakRequested(host)) return nullptr;
    }
    return P.release();
}
