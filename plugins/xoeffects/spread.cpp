// Spread: sub-pixel shifted copies of the picture along a line, averaged, maximised or weighted
// by a curve along the line.
#include <cmath>
#include <new>
#include <vector>

#include "xoeffects.h"

namespace {

// Blurs a picture along a line by laying shifted copies of it over each other in a fixed-point
// accumulator and dividing at the end. The render callback fetches the input, turns the parameters
// into a length in pixels, an angle and a step count, and passes them to SpreadPicDir. That
// function adds one copy per step and then converts the sums into a new picture that the caller
// owns. These cells are handed over with the field table and read as parameter ids, so the effect
// has to be declared first.
int fInput = 0, fLength = 0, fDirection = 0, fWeight = 0, fMethod = 0;

// Methods 0 and 2 average the copies; 1 and 3 keep the largest value per channel, although the
// labels say additive. 2 and 3 also apply the weight curve.
const xo::Item kMethods[] = {{"Linear", 0}, {"Additive", 1}, {"Manual", 2}, {"Manual Additive", 3}};

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input",
     .cell = &fInput,
     .label = xo::Text::Translated,
     .labelText = "Input",
     .flags = "0x0"},
    {.kind = "FloatA",
     .name = "Length",
     .cell = &fLength,
     .label = xo::Text::Translated,
     .labelText = "Length",
     .flags = "XodfMinLimit|XodfHideCurve"},
    {.kind = "Angle",
     .name = "Direction",
     .cell = &fDirection,
     .label = xo::Text::Translated,
     .labelText = "Direction",
     .flags = "XodfHideCurve"},
    {.kind = "FloatA",
     .name = "Weight",
     .cell = &fWeight,
     .label = xo::Text::Translated,
     .labelText = "Opacity Weight",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfMinLimit|XodfMaxLimit|XodfHideCurve"},
    {.kind = "Selector",
     .name = "Method",
     .cell = &fMethod,
     .label = xo::Text::Translated,
     .labelText = "Method",
     .flags = "0x0",
     .items = kMethods,
     .itemCount = 4,
     .itemLabels = xo::Text::Translated},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", SpreadInit),
    XO_CALLBACK("RenderVideoFunction", SpreadRenderVideo),
};

// Built on demand because the menu path depends on the host; the rest is the same for both.
xo::Effect effect(bool velmira)
{
    return {
        .var = "eff",
        .header = xo::Header::Split,
        .sign = "Spread Xo2 native",
        .name = velmira ? "Filters/Special/Spread" : "Filters/Spread",
        .version = 1,
        .context = "Spread",
        .type = "Filter",
        .description = xo::Text::Translated,
        .descriptionText = "Blurs input image along specified direction.",
        .callbacks = kCallbacks,
        .callbackCount = xo::count(kCallbacks),
        .fields = kFields,
        .fieldCount = xo::count(kFields),
        .parenCells = false,
    };
}

// Channel sums in units of 1/4096, with the weight they were gathered under; one full copy adds up
// to 255 * 4096 to a channel and 4096 to count.
struct Acc {
    uint32_t sum[4]; // R, G, B, A
    uint32_t count;
};

} // namespace

t_XoPic* SpreadPicDir(t_XoPic* src, double L, double theta, double /*aspect*/, int steps, int method,
                      t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (!src || !src->pix32) return xo::fail(host, "Illegal parameter(s)"), nullptr;
    const int W = src->width, H = src->height;
    xo::OwnedPic out(host, f->myPicCreate32(W, H));
    std::vector<Acc> acc;
    try {
        // Negative sizes are raised to 0 first, as they would turn into huge unsigned counts.
        acc.assign(size_t(std::max(W, 0)) * size_t(std::max(H, 0)), Acc{});
    } catch (const std::bad_alloc&) {
        return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    }
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    out->x = src->x;
    out->y = src->y;
    steps = std::max(steps, 1);
    // The line is centred on the pixel: with L = 10, theta = 0 and 11 steps, dx runs from -5 to 5
    // in steps of 1. A single step stays at 0.
    const double x0 = -L / 2 * std::cos(theta), y0 = -L / 2 * std::sin(theta);
    const double x1 = -x0, y1 = -y0;
    // Reads outside the picture give 0 in all four channels, alpha included, so shifted edges fade
    // out.
    auto S = [&](int x, int y, int ch) -> uint32_t {
        if (x < 0 || y < 0 || x >= W || y >= H) return 0;
        const _color_t p = src->pix32[size_t(y) * size_t(W) + size_t(x)];
        return ch == 0 ? p.r : ch == 1 ? p.g : ch == 2 ? p.b : p.a;
    };
    for (int s = 0; s < steps; ++s) {
        double dx = 0, dy = 0;
        if (steps > 1) {
            dx = x0 + s * (x1 - x0) / (steps - 1);
            dy = y0 + s * (y1 - y0) / (steps - 1);
        }
        uint32_t F = 255;
        if (method == 2 || method == 3) {
            // The curve is read by place along the line, from 0 at the first copy to 1 at the
            // last, not by clip time.
            const double v =
                std::clamp(f->myParamFloatGet(host, fWeight, 0, steps > 1 ? double(s) / (steps - 1) : 0.0), 0.0, 1.0);
            F = uint32_t(255 * v + 0.01);
        }
        // Rounds down with a small tolerance: 2.25 gives 2, -0.25 gives -1 and 2.99995 gives 3. In
        // the last case the remainder is slightly negative, hence the fabs below.
        const int ix = dx >= 0 ? int(dx + 0.0001) : int(dx - 0.9999);
        const int iy = dy >= 0 ? int(dy + 0.0001) : int(dy - 0.9999);
        const double fx = std::fabs(dx - ix), fy = std::fabs(dy - iy);
        // Bilinear weights for the four source pixels. The last one takes what truncation leaves,
        // so they sum to exactly 4096. For dx = -0.25 and dy = 0, fx is 0.75: b = 3072 goes to the
        // pixel itself and d = 1024 to its right neighbour.
        const uint32_t b = uint32_t(4096 * fx * (1 - fy)), c = uint32_t(4096 * (1 - fx) * fy),
                       d = uint32_t(4096 * (1 - fx) * (1 - fy)), a = 4096 - b - c - d;
        for (int v = 0; v < H; ++v) {
            const int y = v - iy - 1;
            // A copy that misses this pixel adds neither colour nor count, so it does not darken
            // the average.
            if (y + 1 < 0 || y >= H) continue;
            for (int u = 0; u < W; ++u) {
                const int x = u - ix - 1;
                if (x + 1 < 0 || x >= W) continue;
                Acc& A = acc[size_t(v) * size_t(W) + size_t(u)];
                for (int ch = 0; ch < 4; ++ch) {
                    uint32_t V = a * S(x, y, ch) + c * S(x + 1, y, ch) + b * S(x, y + 1, ch) + d * S(x + 1, y + 1, ch);
                    if (method == 2 || method == 3) V = uint32_t(uint64_t(V) * F / 255);
                    if (method == 0 || method == 2)
                        A.sum[ch] += V;
                    else
                        A.sum[ch] = std::max(A.sum[ch], V);
                }
                // The divisor follows the method. A flat 200 at F = 127 adds 407993 to the sum and
                // 2039 to the count, which divides back to 200. For the maximum it stays at 4096,
                // so there the weight does dim a copy.
                A.count = method == 0 ? A.count + 4096 : method == 2 ? A.count + 4096 * F / 255 : 4096;
            }
            if (xo::breakRequested(host)) return nullptr;
        }
    }
    for (int v = 0; v < H; ++v) {
        for (int u = 0; u < W; ++u) {
            const Acc& A = acc[size_t(v) * size_t(W) + size_t(u)];
            _color_t& o = out->pix32[size_t(v) * size_t(W) + size_t(u)];
            // No copy reached this pixel, so there is nothing to divide by.
            if (!A.count) {
                o = _color_t{0, 0, 0, 0};
                continue;
            }
            // The sums run R, G, B, A but the pixel record starts with blue, so the first and
            // third are swapped.
            o = _color_t{uint8_t(A.sum[2] / A.count), uint8_t(A.sum[1] / A.count), uint8_t(A.sum[0] / A.count),
                         uint8_t(A.sum[3] / A.count)};
        }
        if (xo::breakRequested(host)) return nullptr;
    }
    return out.release();
}

int ProcessSpreadDeclare(t_XoHostInfo* host) { return xo::declare(host, effect(xo::hostIsVelmira(host))); }

int SpreadInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, fLength, 0, 0.0, 0.1);
    f->myParamFloatSet(host, fWeight, 0, 0.5, 1.0);
    f->myParamInputSet(host, fInput, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* SpreadRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, fInput, 0);
    if (!input) return xo::fail(host, "Input is not assigned"), nullptr;
    t_XoPic* src = f->myRenderPic(host, input, host->time);
    if (!src) return nullptr;
    const double q = host->position, W = host->width;
    const double length = xo::floatAt(host, fLength, q), direction = xo::floatAt(host, fDirection, q);
    const int method = f->myParamIntGet(host, fMethod, 0);
    // One step per pixel: a width of 1920 and a length of 0.1 give 192 pixels and 193 copies.
    // Direction 0 is vertical, 0.25 horizontal, and 1 a full turn.
    return SpreadPicDir(src, W * length, (0.5 - 2 * direction) * M_PI, host->pixelAspect, int(W * length) + 1, method,
                        host);
}
