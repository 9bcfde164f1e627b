// Overlay: a foreground laid on a background, its opacity from one of its channels (optionally
// inverted) times Opacity, its colour from one of twelve blending modes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "icons.h"
#include "xoeffects.h"

namespace {

int fBackground = 0, fForeground = 0, fOpacity = 0, fSource = 0, fMethod = 0, fMode = 0;

const xo::Item kSources[] = {{"R", 0}, {"G", 1}, {"B", 2}, {"Alpha", 3}, {"Intensity", 4}, {"Opaque", 5}};
const xo::Item kMethods[] = {{"Normal", 0}, {"Premultiplied", 1}, {"Inverted", 2}};
const xo::Item kModes[] = {{"Normal", 0}, {"Multiply", 1},   {"Screen", 2}, {"Lighten", 3},
                           {"Darken", 4}, {"Difference", 5}, {"Test6", 6},  {"Combine", 7},
                           {"Heavy", 8},  {"SubScreen", 9},  {"Test7", 10}, {"Overlay", 11}};

#define OV_SELECTOR(n, CELL, ITEMS)                                                                                  \
    {                                                                                                                \
        .kind = "Selector", .name = n, .cell = &CELL, .label = xo::Text::Translated, .labelText = n, .flags = "0x0", \
        .items = ITEMS, .itemCount = xo::count(ITEMS), .itemLabels = xo::Text::Translated                            \
    }
const xo::Field kFields[] = {
    {.kind = "Input", .name = "Background", .cell = &fBackground, .older = true},
    {.kind = "Input", .name = "Foreground", .cell = &fForeground, .older = true},
    {.kind = "Alpha",
     .name = "Opacity",
     .cell = &fOpacity,
     .label = xo::Text::Translated,
     .labelText = "Opacity",
     .flags = "XodfBothLimits|XodfHideCurve"},
    OV_SELECTOR("Opacity Source", fSource, kSources),
    OV_SELECTOR("Opacity Method", fMethod, kMethods),
    OV_SELECTOR("Blending Mode", fMode, kModes),
};
#undef OV_SELECTOR

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", OverlayInit),
    XO_CALLBACK("RenderVideoFunction", OverlayRenderVideo),
    XO_CALLBACK("RenderVideoFunctionRT", OverlayRenderVideoRT),
};

xo::Effect effect(bool velmira)
{
    return {
        .var = "eff",
        .header = xo::Header::Split,
        .sign = "Overlay for Vm4",
        .name = velmira ? "Filters/Standard/Overlay" : "Filters/Overlay",
        .version = 1,
        .context = "Overlay",
        .type = "Filter",
        .description = xo::Text::Translated,
        .descriptionText = "Lays foreground image on the background by specified method.",
        .icon = kOverlayIcon,
        .callbacks = kCallbacks,
        .callbackCount = xo::count(kCallbacks),
        .fields = kFields,
        .fieldCount = xo::count(kFields),
        .parenCells = false,
    };
}

int spread(const _color_t& p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); }

struct Rect {
    int x0, y0, x1, y1;
};
Rect meet(const t_XoPic* a, const t_XoPic* b)
{
    return {std::max<int>(a->x, b->x), std::max<int>(a->y, b->y), std::min(a->x + a->width, b->x + b->width),
            std::min(a->y + a->height, b->y + b->height)};
}
_color_t& at(t_XoPic* p, int X, int Y) { return p->pix32[size_t(Y - p->y) * size_t(p->width) + size_t(X - p->x)]; }

} // namespace

int OverlayBlendChannel(int mode, int b, int f, int Lb, int Lf)
{
    switch (mode) {
        case 1:
            return b * f / 255;
        case 2:
            return b + (255 - b) * f / 255;
        case 3:
            return std::max(b, f);
        case 4:
            return std::min(b, f);
        case 5:
            return std::abs(b - f);
        case 6:
            return Lf == 0 ? b : b + (f - b) * Lf / (Lf + Lb);
        case 7:
            return b + f * (f - b) / 255;
        case 8:
            return b * (255 - f) / 255;
        case 9: {
            const int m = (b + f) >> 1;
            return m + m * (255 - m) / 255;
        }
        case 10:
            return b == 0 && f == 0 ? 0 : (f * f + b * b) / (f + b);
        case 11: {
            const double B = b / 255.0, F = f / 255.0;
            const double P1 = std::pow(B, 4 - B - F), P2 = std::pow(B, 1 - std::sqrt(2 * B * F));
            const int x = int(255 * P1);
            return std::min(255, int(x + F * (255 * P2 - x)));
        }
        default:
            return f;
    }
}

t_XoPic* OverlayCombine(t_XoPic* bg, t_XoPic* fg, t_XoPic* matte, float opacity, int source, int method, int mode,
                        t_XoHostInfo* host, t_XoPic* out)
{
    // The output has the background's rectangle.
    out->x = bg->x;
    out->y = bg->y;
    const size_t n = size_t(bg->width) * size_t(bg->height);
    for (size_t i = 0; i < n; ++i) out->pix32[i] = _color_t{bg->pix32[i].b, bg->pix32[i].g, bg->pix32[i].r, 0};
    const Rect m = meet(matte, bg);
    for (int Y = m.y0; Y < m.y1; ++Y)
        for (int X = m.x0; X < m.x1; ++X) {
            const _color_t s = at(matte, X, Y);
            const int v = source == 0   ? s.r
                          : source == 1 ? s.g
                          : source == 2 ? s.b
                          : source == 3 ? s.a
                          : source == 4 ? (s.r + s.g + s.b) / 3
                                        : 255;
            at(out, X, Y).a = uint8_t(v);
        }
    const bool added = source == 5 || method == 1;
    const int O = int(opacity * 4096);
    const Rect c = meet(fg, bg);
    for (int Y = c.y0; Y < c.y1; ++Y) {
        for (int X = c.x0; X < c.x1; ++X) {
            _color_t& o = at(out, X, Y);
            const _color_t f = at(fg, X, Y);
            int a = o.a;
            if (method == 2) a = 255 - a;
            const int r = int(float(a) * opacity);
            const int Lb = spread(o), Lf = spread(f);
            uint8_t* ob = &o.b;
            const uint8_t* fb = &f.b;
            int col[3];
            for (int ch = 0; ch < 3; ++ch) col[ch] = OverlayBlendChannel(mode, ob[ch], fb[ch], Lb, Lf);
            if (r >= 255) {
                for (int ch = 0; ch < 3; ++ch) ob[ch] = uint8_t(col[ch]);
                o.a = 255;
                continue;
            }
            const int A = r * 4096 / 255, W = 4096 - A;
            for (int ch = 0; ch < 3; ++ch)
                ob[ch] = uint8_t(added ? std::min(ob[ch] * W + col[ch] * O, 0xff000) >> 12
                                       : (ob[ch] * W + col[ch] * A) >> 12);
            o.a = uint8_t(std::max(r, 0));
        }
        if (xo::breakRequested(host)) return nullptr;
    }
    return out;
}

int ProcessOverlayDeclare(t_XoHostInfo* host) { return xo::declare(host, effect(xo::hostIsVelmira(host))); }

int OverlayInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamFloatSet(host, fOpacity, 0, 0.5, 1.0);
    xo::fn(host)->myParamIntSet(host, fSource, 0, 3);
    return 1;
}

t_XoPic* OverlayRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const float opacity = float(xo::floatAt(host, fOpacity, host->position));
    const intptr_t fgIn = f->myParamInputGet(host, fForeground, 0);
    const intptr_t bgIn = f->myParamInputGet(host, fBackground, 0);
    t_XoPic* fg = fgIn ? f->myRenderPic(host, fgIn, host->time) : nullptr;
    if (!fg) return fgIn ? nullptr : (xo::failKeep(host, "Input not assigned"), nullptr);
    t_XoPic* bg = bgIn ? f->myRenderPic(host, bgIn, host->time) : nullptr;
    if (!bg) return bgIn ? nullptr : (xo::failKeep(host, "Input not assigned"), nullptr);
    if (!fg->pix32 || !bg->pix32) return xo::fail(host, "Unsupported pixel depth"), nullptr;
    // The background's rectangle: a frame-sized output would not hold a larger background.
    xo::OwnedPic out(host, f->myPicCreate32(bg->width, bg->height));
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    const int mode = f->myParamIntGet(host, fMode, 0), method = f->myParamIntGet(host, fMethod, 0),
              source = f->myParamIntGet(host, fSource, 0);
    if (!OverlayCombine(bg, fg, fg, opacity, source, method, mode, host, out.get())) return nullptr;
    return out.release();
}

int OverlayRenderVideoRT(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (host->bitsPerPixel != 32 || host->width > 32767 || host->height > 32767 || !host->inputA || !host->inputB ||
        !host->output)
        return 0;
    const float opacity = float(xo::floatAt(host, fOpacity, host->position));
    t_XoPic bg{}, fg{}, out{};
    for (t_XoPic* p : {&bg, &fg, &out}) {
        p->width = int16_t(host->width);
        p->height = int16_t(host->height);
    }
    bg.pix32 = static_cast<_color_t*>(host->inputB);
    fg.pix32 = static_cast<_color_t*>(host->inputA);
    out.pix32 = static_cast<_color_t*>(host->output);
    const int mode = f->myParamIntGet(host, fMode, 0), method = f->myParamIntGet(host, fMethod, 0),
              source = f->myParamIntGet(host, fSource, 0);
    return OverlayCombine(&bg, &fg, &fg, opacity, source, method, mode, host, &out) ? 1 : 0;
}
