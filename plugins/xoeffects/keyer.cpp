// Color Keyer: the foreground turns transparent near a key colour (the mean absolute channel
// distance, ramped between two thresholds) and is laid over the background. A real-time filter
// for every host; a compositing variant on pictures for Xorvantine hosts.
#include <cstdlib>
#include <cstring>

#include "xoeffects.h"

namespace {

int rtInput = 0, rtBackground = 0, rtColor = 0, rtD1 = 0, rtD2 = 0, rtOpacity = 0;
int cpBackground = 0, cpInput = 0, cpColor = 0, cpD1 = 0, cpA1 = 0, cpD2 = 0, cpA2 = 0;

const char* const kThresholdFlags = "XodfMinLimit|XodfMaxLimit|XodfHideCurve";

const xo::Field kRtFields[] = {
    {.kind = "Input",
     .name = "Input",
     .cell = &rtInput,
     .label = xo::Text::Translated,
     .labelText = "Input",
     .flags = "0x0"},
    {.kind = "Input",
     .name = "Background",
     .cell = &rtBackground,
     .label = xo::Text::Translated,
     .labelText = "Background",
     .flags = "0x0"},
    {.kind = "RGBColor",
     .name = "Color",
     .cell = &rtColor,
     .label = xo::Text::Translated,
     .labelText = "Color",
     .flags = "XodfHideCurve"},
    {.kind = "FloatA",
     .name = "D1",
     .cell = &rtD1,
     .label = xo::Text::Translated,
     .labelText = "Threshold1",
     .flags = kThresholdFlags},
    {.kind = "FloatA",
     .name = "D2",
     .cell = &rtD2,
     .label = xo::Text::Translated,
     .labelText = "Threshold2",
     .flags = kThresholdFlags},
    {.kind = "Alpha",
     .name = "Opacity",
     .cell = &rtOpacity,
     .label = xo::Text::Translated,
     .labelText = "Opacity",
     .flags = "XodfHideCurve"},
};

const xo::Field kCompFields[] = {
    {.kind = "Input",
     .name = "Background",
     .cell = &cpBackground,
     .label = xo::Text::Inline,
     .labelText = "Background"},
    {.kind = "Input", .name = "Keyed input", .cell = &cpInput, .label = xo::Text::Inline, .labelText = "Keyed input"},
    {.kind = "RGBColor",
     .name = "Color",
     .cell = &cpColor,
     .label = xo::Text::Inline,
     .labelText = "Key color",
     .flags = "XodfHideCurve"},
    {.kind = "FloatA",
     .name = "D1",
     .cell = &cpD1,
     .label = xo::Text::Inline,
     .labelText = "Lower threshold",
     .flags = kThresholdFlags},
    {.kind = "Alpha",
     .name = "A1",
     .cell = &cpA1,
     .label = xo::Text::Inline,
     .labelText = "Non-Keyed area opacity",
     .flags = "XodfHideCurve"},
    {.kind = "FloatA",
     .name = "D2",
     .cell = &cpD2,
     .label = xo::Text::Inline,
     .labelText = "Upper threshold",
     .flags = kThresholdFlags},
    {.kind = "Alpha",
     .name = "A2",
     .cell = &cpA2,
     .label = xo::Text::Inline,
     .labelText = "Keyed area opacity",
     .flags = "XodfHideCurve"},
};

const xo::Callback kRtCallbacks[] = {
    XO_CALLBACK("InitFunction", KeyerInit),
    XO_CALLBACK("RenderVideoFunctionRT", KeyerRenderVideoRT),
};
const xo::Callback kCompCallbacks[] = {
    XO_CALLBACK("InitFunction", KeyerCompInit),
    XO_CALLBACK("RenderVideoFunction", KeyerCompRenderVideo),
};

const xo::Effect kRt = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Color Keyer Vm5 native",
    .name = "Filters/Standard/Color Keyer",
    .version = 1,
    .context = "ColorKeyer",
    .type = "Filter",
    .description = xo::Text::Translated,
    .descriptionText = "Replaces areas of specified color in the foreground image with background",
    .callbacks = kRtCallbacks,
    .callbackCount = xo::count(kRtCallbacks),
    .fields = kRtFields,
    .fieldCount = xo::count(kRtFields),
    .parenCells = false,
};

const xo::Effect kComp = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Color Keyer Xo1 native",
    .name = "Compositing/Color Keyer",
    .version = 1,
    .context = nullptr,
    .description = xo::Text::Inline,
    .descriptionText = "Replaces areas of keyed color in the foreground image with background",
    .callbacks = kCompCallbacks,
    .callbackCount = xo::count(kCompCallbacks),
    .fields = kCompFields,
    .fieldCount = xo::count(kCompFields),
    .parenCells = false,
};

int distance(_color_t p, _color_t k) { return (std::abs(p.r - k.r) + std::abs(p.g - k.g) + std::abs(p.b - k.b)) / 3; }

} // namespace

void KeyerBlend(_color_t* out, _color_t fg, int alpha)
{
    if (alpha <= 0) return;
    if (alpha >= 255) {
        out->b = fg.b;
        out->g = fg.g;
        out->r = fg.r;
        out->a = 255;
        return;
    }
    const int V = alpha * 4096 / 255;
    out->a = uint8_t(alpha);
    out->b = uint8_t((V * fg.b + (4096 - V) * out->b) >> 12);
    out->g = uint8_t((V * fg.g + (4096 - V) * out->g) >> 12);
    out->r = uint8_t((V * fg.r + (4096 - V) * out->r) >> 12);
}

int ProcessKeyerDeclare(t_XoHostInfo* host)
{
    xo::declare(host, kRt);
    if (!xo::hostIsXorvantine(host)) return 1;
    xo::declare(host, kComp);
    return 2;
}

int KeyerInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    _color_t key{255, 200, 0, 0};
    f->myParamColorRGBSet(host, rtColor, 0, &key, 0.5);
    f->myParamFloatSet(host, rtD1, 0, 0.0, 0.2);
    f->myParamFloatSet(host, rtD2, 0, 0.75, 0.4);
    f->myParamFloatSet(host, rtOpacity, 0, 0.25, 1.0);
    return 1;
}

int KeyerCompInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    _color_t key{255, 0, 0, 0};
    f->myParamColorRGBSet(host, cpColor, 0, &key, 0.5);
    f->myParamFloatSet(host, cpD1, 0, 0.0, 0.2);
    f->myParamFloatSet(host, cpA1, 0, 0.25, 0.0);
    f->myParamFloatSet(host, cpD2, 0, 0.75, 0.4);
    f->myParamFloatSet(host, cpA2, 0, 1.0, 1.0);
    return 1;
}

int KeyerRenderVideoRT(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (host->bitsPerPixel != 32) return xo::fail(host, "Color Keyer: Unsupported color depth");
    if (!host->inputA || !host->inputB || !host->output) return xo::fail(host, "Color Keyer: no frame buffers");
    const double q = host->position;
    _color_t key{};
    f->myParamColorRGBGet(host, rtColor, 0, &key, q);
    const int lo = int(255 * xo::floatAt(host, rtD1, q)), hi = int(255 * xo::floatAt(host, rtD2, q));
    const int A = std::clamp(int(255 * xo::floatAt(host, rtOpacity, q)), 0, 255);
    const int span = hi == lo ? 1 : hi - lo;
    const size_t W = host->width, H = host->height;
    const auto* fg = static_cast<const _color_t*>(host->inputA);
    const auto* bg = static_cast<const _color_t*>(host->inputB);
    auto* out = static_cast<_color_t*>(host->output);
    for (size_t i = 0; i < W * H; ++i) out[i] = _color_t{bg[i].b, bg[i].g, bg[i].r, 0};
    for (size_t y = 0; y < H; ++y) {
        for (size_t x = 0; x < W; ++x) {
            const size_t i = y * W + x;
            const int alpha = std::min((distance(fg[i], key) - lo) * A / span, A);
            KeyerBlend(&out[i], fg[i], alpha);
        }
        if (xo::breakRequested(host)) return xo::fail(host, nullptr);
    }
    return 1;
}

t_XoPic* KeyerCompRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t fgInput = f->myParamInputGet(host, cpInput, 0);
    const intptr_t bgInput = f->myParamInputGet(host, cpBackground, 0);
    if (!fgInput) return xo::fail(host, "Foreground input is not assigned"), nullptr;
    t_XoPic* bg = nullptr;
    if (bgInput && !(bg = f->myRenderPic(host, bgInput, host->time))) return nullptr;
    t_XoPic* fg = f->myRenderPic(host, fgInput, host->time);
    if (!fg || !fg->pix32 || (bg && !bg->pix32)) return nullptr;
    const double q = host->position;
    _color_t key{};
    f->myParamColorRGBGet(host, cpColor, 0, &key, q);
    const int lo = int(255 * xo::floatAt(host, cpD1, q)), hi = int(255 * xo::floatAt(host, cpD2, q));
    const int a1 = std::clamp(int(255 * xo::floatAt(host, cpA1, q)), 0, 255);
    const int a2 = std::clamp(int(255 * xo::floatAt(host, cpA2, q)), 0, 255);
    const int span = hi == lo ? 1 : hi - lo;
    const t_XoPic* rect = bg ? bg : fg;
    xo::OwnedPic out(host, f->myPicCreate32(rect->width, rect->height));
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    out->x = rect->x;
    out->y = rect->y;
    if (bg)
        for (size_t i = 0; i < size_t(bg->width) * size_t(bg->height); ++i)
            out->pix32[i] = _color_t{bg->pix32[i].b, bg->pix32[i].g, bg->pix32[i].r, 0};
    const int x0 = std::max<int>(fg->x, out->x), x1 = std::min(fg->x + fg->width, out->x + out->width);
    const int y0 = std::max<int>(fg->y, out->y), y1 = std::min(fg->y + fg->height, out->y + out->height);
    const int low = std::min(a1, a2), high = std::max(a1, a2);
    for (int Y = y0; Y < y1; ++Y) {
        for (int X = x0; X < x1; ++X) {
            const _color_t p = fg->pix32[size_t(Y - fg->y) * size_t(fg->width) + size_t(X - fg->x)];
            const int alpha = std::clamp(a1 + (a2 - a1) * (distance(p, key) - lo) / span, low, high);
            KeyerBlend(&out->pix32[size_t(Y - out->y) * size_t(out->width) + size_t(X - out->x)], p, alpha);
        }
        if (xo::breakRequested(host)) return xo::fail(host, nullptr), nullptr;
    }
    return out.release();
}
