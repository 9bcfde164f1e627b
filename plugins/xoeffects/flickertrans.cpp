// Flickering Fade: a dissolve from source to target in which a growing share of the pixels
// become transparent dots, weighted by a channel of one picture or by chance. Carried without
// being declared by XoDeclare. Each render draws from its own generator.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "umpframes.h"
#include "xoeffects.h"
#include "xorand.h"

int FLICKER_SOURCE = -1, FLICKER_TARGET = -1, FLICKER_DISTRIBUTION = -1, FLICKER_COLORBY = -1, FLICKER_COLOR = -1,
    FLICKER_FLICKER = -1;

namespace {

const xo::Item kDistributions[] = {{"L2", 0}, {"A2", 1}, {"R2", 2}, {"G2", 3}, {"B2", 4}, {"L1", 5}, {"Uniform", 6}};
const xo::Item kColorBy[] = {
    {"Color", 0}, {"Target (highlighted)", 1}, {"Target (as is)", 2}, {"Source (inverted)", 3}};

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Source",
     .cell = &FLICKER_SOURCE,
     .label = xo::Text::Translated,
     .labelText = "Source",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "The input track to be source of the transition."},
    {.kind = "Input",
     .name = "Target",
     .cell = &FLICKER_TARGET,
     .label = xo::Text::Translated,
     .labelText = "Target",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "The input track to be target of the transition."},
    {.kind = "Selector",
     .name = "Distribution",
     .cell = &FLICKER_DISTRIBUTION,
     .label = xo::Text::Translated,
     .labelText = "Distribution",
     .flags = "XodfNone",
     .items = kDistributions,
     .itemCount = xo::count(kDistributions),
     .itemLabels = xo::Text::Translated},
    {.kind = "Selector",
     .name = "ColorBy",
     .cell = &FLICKER_COLORBY,
     .label = xo::Text::Translated,
     .labelText = "Color by",
     .flags = "XodfNone",
     .items = kColorBy,
     .itemCount = xo::count(kColorBy),
     .itemLabels = xo::Text::Translated,
     .help = xo::Text::Translated,
     .helpText = "Determines color of the dots"},
    {.kind = "RGBcolor",
     .name = "Color",
     .cell = &FLICKER_COLOR,
     .label = xo::Text::Translated,
     .labelText = "Color",
     .flags = "XodfHideCurve",
     .help = xo::Text::Translated,
     .helpText = "Dots color"},
    {.kind = "Bool",
     .name = "Flicker",
     .cell = &FLICKER_FLICKER,
     .label = xo::Text::Translated,
     .labelText = "Flicker",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "Dots flicker"},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", FlickerTransInit),
    XO_CALLBACK("ProbeVideoUMP", FlickerTransProbeVideoUMP),
    XO_CALLBACK("MakeVideoUMP", FlickerTransMakeVideoUMP),
};

const xo::Effect kEffect = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "FlickeringFade [QZ]",
    .name = "Transitions/Dissolve/Flickering Fade",
    .version = 1,
    .context = "FlickerTrans",
    .order = "DTC",
    .type = "Transition",
    .description = xo::Text::Translated,
    .descriptionText = "Flickering Fade...",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

// An even draw from 0 .. 765.
int draw765(xo::Rand& rng) { return int(int64_t(rng.next()) * 765 / 2147483647); }

uint8_t* pixel(TwVideoOne* f, uint32_t x, uint32_t y)
{
    return f->planeBuffer + size_t(y) * f->planeBytesPerLine + size_t(x) * 4;
}

void clear(TwVideoOne* f) { std::memset(f->planeBuffer, 0, size_t(f->height) * f->planeBytesPerLine); }

} // namespace

int ProcessFlickerTransDeclare(t_XoHostInfo* host) { return xo::declare(host, kEffect); }

int FlickerTransInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamIntSet(host, FLICKER_DISTRIBUTION, 0, 0);
    f->myParamIntSet(host, FLICKER_COLORBY, 0, 0);
    _color_t white{255, 255, 255, 255};
    f->myParamColorRGBSet(host, FLICKER_COLOR, 0, &white, 0.0);
    f->myParamIntSet(host, FLICKER_FLICKER, 0, 1);
    return 1;
}

int FlickerTransProbeVideoUMP(t_XoHostInfo*, TwVideoOne* frame)
{
    int kept = 1;
    if (frame->layoutId != TW_LAYOUT_BGRA) {
        frame->layoutId = TW_LAYOUT_BGRA;
        kept = 0;
    }
    if (frame->fields == 13 || frame->fields == 14) {
        frame->fields = 0;
        kept = 0;
    }
    return kept;
}

int FlickerTransPass(t_XoHostInfo* host, TwVideoOne* frame, TwVideoOne* target, double x, int distribution,
                     int colourMode, const _color_t* colour, int firstRow, int rowStep, xo::Rand& rng)
{
    const int h = std::clamp(int(std::trunc(x * 4096.0)), 0, 4096), l = 4096 - h;
    const uint32_t W = std::min(frame->width, target->width), H = std::min(frame->height, target->height);
    for (uint32_t y = uint32_t(firstRow); y < H; y += uint32_t(rowStep)) {
        for (uint32_t c = 0; c < W; ++c) {
            uint8_t* S = pixel(frame, c, y);
            const uint8_t* G = pixel(target, c, y);
            int g;
            switch (distribution) {
                case 0:
                    g = G[0] + G[1] + G[2];
                    break;
                case 1:
                    g = 3 * G[3];
                    break;
                case 2:
                    g = 3 * G[2];
                    break;
                case 3:
                    g = 3 * G[1];
                    break;
                case 4:
                    g = 3 * G[0];
                    break;
                case 5:
                    g = S[0] + S[1] + S[2];
                    break;
                default:
                    g = draw765(rng);
                    break;
            }
            const int q = draw765(rng);
            const bool dot = double(q) <= 2.0 * double(g) * x;
            if (dot) {
                switch (colourMode) {
                    case 0:
                        std::memcpy(S, colour, 4);
                        break;
                    case 1: {
                        const int m = std::max({G[0], G[1], G[2]});
                        if (m == 0)
                            std::memcpy(S, G, 4);
                        else
                            for (int k = 0; k < 3; ++k) S[k] = uint8_t(G[k] * 255 / m);
                        break;
                    }
                    case 2:
                        std::memcpy(S, G, 3);
                        break;
                    default:
                        for (int k = 0; k < 3; ++k) S[k] = uint8_t(255 - S[k]);
                        break;
                }
            }
            for (int k = 0; k < 3; ++k) S[k] = uint8_t((S[k] * l + G[k] * h) >> 12);
            S[3] = dot ? 0 : 255;
        }
        if (xo::breakRequested(host)) return 0;
    }
    return 1;
}

int FlickerTransMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame)
{
    XoHostFunctions* f = xo::fn(host);
    // Only the render graph fills the container services.
    if (!f->myRenderVideoUMP || !f->myTwVideoOneCopy || !f->myTwVideoOneDelete)
        return xo::fail(host, "Frame containers are not available here");
    double x = host->position;
    const intptr_t source = f->myParamInputGet(host, FLICKER_SOURCE, 0);
    const intptr_t target = f->myParamInputGet(host, FLICKER_TARGET, 0);
    const int distribution = xo::intOf(host, FLICKER_DISTRIBUTION), mode = xo::intOf(host, FLICKER_COLORBY);
    _color_t colour{255, 255, 255, 255};
    f->myParamColorRGBGet(host, FLICKER_COLOR, 0, &colour, x);
    if (frame->layoutId != TW_LAYOUT_BGRA || !frame->planeBuffer) return xo::fail(host, "Unsupported pixel layout");
    if (source) {
        if (!xo::renderVideoInto(host, source, frame)) return 0;
    } else {
        clear(frame);
    }
    TwVideoOne* copy = f->myTwVideoOneCopy(host, nullptr, frame);
    if (!copy) return 0;
    if (target) {
        if (!xo::renderVideoInto(host, target, copy)) {
            f->myTwVideoOneDelete(host, copy);
            return 0;
        }
    } else {
        clear(copy);
    }
    // One generator per render: frames rendered on other threads draw their own sequences.
    const double seedX = std::isfinite(x) ? std::clamp(x, -2.0, 2.0) : 0.0;
    xo::Rand rng(xo::intOf(host, FLICKER_FLICKER) ? uint32_t(int64_t(std::trunc(seedX * 2147483647.0))) : 1u);
    int result;
    if (frame->fields == 1 || frame->fields == 2) {
        const int first = frame->fields == 1 ? 1 : 0;
        result = FlickerTransPass(host, frame, copy, x, distribution, mode, &colour, first, 2, rng);
        if (result) {
            const double A = host->clipStart, B = host->clipEnd;
            const double rate = host->timebase > 0 ? host->timebase : 25.0;
            x = B > A ? (host->time + 1.0 / rate - A) / (B - A) : x;
            f->myParamColorRGBGet(host, FLICKER_COLOR, 0, &colour, x);
            result = FlickerTransPass(host, frame, copy, x, distribution, mode, &colour, 1 - first, 2, rng);
        }
    } else {
        result = FlickerTransPass(host, frame, copy, x, distribution, mode, &colour, 0, 1, rng);
    }
    f->myTwVideoOneDelete(host, copy);
    return result;
}
