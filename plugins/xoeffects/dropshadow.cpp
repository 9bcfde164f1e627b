// Drop Shadow: a soft shadow of a picture's map (alpha or a colour channel), blurred, shifted by
// a sub-pixel offset and laid under the picture; the frame filter and the compositing object
// share one routine.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "xoeffects.h"

// Cells of an object that was not declared hold -1.
int DS_INPUT = -1, DS_SHADOW_OPACITY = -1, DS_OBJECT_OPACITY = -1, DS_OFFSET = -1, DS_DIRECTION = -1, DS_BLUR = -1,
    DS_COLOR = -1, DS_INVERT = -1;
// Declaring kComp is what ties these cells to fields. DropShadowCompose reads some of them for
// both effects, so it goes through option(), which copes with -1.
int DSC_BACKGROUND = -1, DSC_FOREGROUND = -1, DSC_SHADOW = -1, DSC_SHADOW_OPACITY = -1, DSC_FORE_OPACITY = -1,
    DSC_OFFSET = -1, DSC_DIRECTION = -1, DSC_BLUR = -1, DSC_CHANNEL = -1, DSC_SOURCE = -1, DSC_INVERT = -1,
    DSC_MASK_BACK = -1, DSC_SHADOW_ALPHA = -1, DSC_BLACK = -1, DSC_FULL_ALPHA = -1;

namespace {

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input",
     .cell = &DS_INPUT,
     .label = xo::Text::Translated,
     .labelText = "Input",
     .flags = "0x0"},
    {.kind = "FloatA",
     .name = "Shadow Opacity",
     .cell = &DS_SHADOW_OPACITY,
     .label = xo::Text::Translated,
     .labelText = "Shadow opacity",
     .flags = "0x0"},
    {.kind = "FloatA",
     .name = "Object Opacity",
     .cell = &DS_OBJECT_OPACITY,
     .label = xo::Text::Inline,
     .labelText = "Foreground opacity",
     .flags = "XodfHide"},
    {.kind = "FloatA",
     .name = "Offset",
     .cell = &DS_OFFSET,
     .label = xo::Text::Translated,
     .labelText = "Shadow offset",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfHideCurve"},
    {.kind = "Angle",
     .name = "Direction",
     .cell = &DS_DIRECTION,
     .label = xo::Text::Translated,
     .labelText = "Offset direction",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfHideCurve"},
    {.kind = "FloatA",
     .name = "Offset",
     .cell = &DS_BLUR,
     .label = xo::Text::Translated,
     .labelText = "Shadow blur",
     .flags = "XodfHideCurve"},
    {.kind = "RGBcolor",
     .name = "Color",
     .cell = &DS_COLOR,
     .label = xo::Text::Translated,
     .labelText = "Shadow color",
     .flags = "XodfHideCurve"},
    {.kind = "Bool",
     .name = "Invert shadow",
     .cell = &DS_INVERT,
     .label = xo::Text::Translated,
     .labelText = "Invert shadow",
     .flags = "0x0"},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", DropShadowInit),
    XO_CALLBACK("RenderVideoFunctionRT", DropShadowRenderVideoRT),
};

const xo::Effect kFilter = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "DropShadow Vm filter",
    .name = "Filters/Standard/Drop Shadow",
    .version = 1,
    .context = "Shadow",
    .type = "Filter",
    .description = xo::Text::Translated,
    .descriptionText = "Drops shadow by alpha-channel...",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

// The numbers are the cases of coverage(); 5 has no case of its own and reaches the default, which
// returns 255.
const xo::Item kChannels[] = {{"Alpha", 0}, {"Intensity", 1}, {"R", 2}, {"G", 3}, {"B", 4}, {"Opaque", 5}};
// DropShadowCompose tests for 1 and 2 and takes the foreground otherwise, also when 1 is chosen
// but no shadow picture is given.
const xo::Item kSources[] = {{"Foreground", 0}, {"Shadow", 1}, {"Background", 2}};

// Shortens the entries that have an inline label. Designated initialisers must follow the member
// order of xo::Field, so the extra arguments have to be members declared after labelText, in their
// declared order.
#define DSC(KIND, NAME, CELL, LABEL, ...)                                                                     \
    {                                                                                                         \
        .kind = KIND, .name = NAME, .cell = &CELL, .label = xo::Text::Inline, .labelText = LABEL, __VA_ARGS__ \
    }
const xo::Field kCompFields[] = {
    {.kind = "Input", .name = "Background", .cell = &DSC_BACKGROUND, .flags = "0x0"},
    {.kind = "Input", .name = "Foreground", .cell = &DSC_FOREGROUND, .flags = "0x0"},
    {.kind = "Input", .name = "Shadow", .cell = &DSC_SHADOW, .flags = "0x0"},
    DSC("FloatA", "Shadow Opacity", DSC_SHADOW_OPACITY, "Shadow opacity", .flags = "0x0"),
    DSC("FloatA", "Fore Opacity", DSC_FORE_OPACITY, "Foreground opacity", .flags = "XodfHideCurve"),
    DSC("FloatA", "Offset", DSC_OFFSET, "Shadow offset", .limits = true, .low = 0.0, .high = 1.0,
        .flags = "XodfHideCurve"),
    DSC("Angle", "Direction", DSC_DIRECTION, "Offset direction", .limits = true, .low = 0.0, .high = 1.0,
        .flags = "XodfHideCurve"),
    DSC("FloatA", "Offset", DSC_BLUR, "Shadow blur", .flags = "XodfHideCurve"),
    DSC("Selector", "Shadow Channel", DSC_CHANNEL, "Use as shadow opacity", .flags = "0x0", .items = kChannels,
        .itemCount = xo::count(kChannels)),
    DSC("Selector", "Shadow Source", DSC_SOURCE, "Get shadow opacity from", .flags = "0x0", .items = kSources,
        .itemCount = xo::count(kSources)),
    DSC("Bool", "Invert shadow", DSC_INVERT, "&Invert shadow opacity", .flags = "0x0"),
    DSC("Bool", "Mask With Back", DSC_MASK_BACK, "&Mask shadow with back", .flags = "0x0"),
    DSC("Bool", "Use Shadow Alpha", DSC_SHADOW_ALPHA, "Use shadow &alpha", .flags = "0x0"),
    DSC("Bool", "Black Shadow", DSC_BLACK, "&Black shadow", .flags = "0x0"),
    DSC("Bool", "Full Alpha", DSC_FULL_ALPHA, "&Full alpha in result", .flags = "0x0"),
};
#undef DSC

const xo::Callback kCompCallbacks[] = {
    XO_CALLBACK("InitFunction", DropShadowComplexInit),
    XO_CALLBACK("RenderVideoFunction", DropShadowComplexRenderVideo),
};

const xo::Effect kComp = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "DropShadow Xo2 native",
    .name = "Complex Filters/Drop Shadow",
    .version = 2,
    .context = nullptr,
    .description = xo::Text::Inline,
    .descriptionText = "Drops shadow from input.",
    .callbacks = kCompCallbacks,
    .callbackCount = xo::count(kCompCallbacks),
    .fields = kCompFields,
    .fieldCount = xo::count(kCompFields),
    .parenCells = false,
};

constexpr float kPi = 3.14159265358979f;

// Reads a field only if its cell was filled by a declaration; otherwise the caller's fallback
// stands in.
int option(t_XoHostInfo* host, int cell, int fallback) { return cell >= 0 ? xo::intOf(host, cell) : fallback; }

// One pixel's opacity, 0 to 255, from the chosen channel. The bytes lie in the order blue, green,
// red, alpha, so channel 2, red, is p[2]. Intensity is the plain mean: 30, 60 and 90 give 60.
int coverage(const uint8_t* p, int channel)
{
    switch (channel) {
        case 0:
            return p[3];
        case 1:
            return (p[0] + p[1] + p[2]) / 3;
        case 2:
            return p[2];
        case 3:
            return p[1];
        case 4:
            return p[0];
        default:
            return 255;
    }
}

// Packs blue into the low byte, then green and red; the top byte stays 0. DropShadowCompose
// unpacks it with the same shifts.
uint32_t colourWord(t_XoHostInfo* host, int field)
{
    _color_t c{0, 0, 0, 0};
    xo::fn(host)->myParamColorRGBGet(host, field, 0, &c, host->position);
    return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
}

} // namespace

// The compositing object is declared only where xo::hostIsXorvantine holds, while the frame filter
// is declared in either case.
int ProcessDropShadowDeclare(t_XoHostInfo* host)
{
    if (xo::hostIsXorvantine(host)) xo::declare(host, kComp);
    xo::declare(host, kFilter);
    return 1;
}

int DropShadowInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, DS_SHADOW_OPACITY, 0, 0.0, 0.5);
    f->myParamFloatSet(host, DS_OBJECT_OPACITY, 0, 0.25, 1.0);
    f->myParamFloatSet(host, DS_OFFSET, 0, 0.5, 0.1);
    f->myParamFloatSet(host, DS_DIRECTION, 0, 0.75, 0.3);
    f->myParamFloatSet(host, DS_BLUR, 0, 1.0, 0.0);
    return 1;
}

// Same starting values as the filter, plus DSC_BLACK switched on, so a connected shadow picture
// does not lend its colours until that field is cleared.
int DropShadowComplexInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, DSC_SHADOW_OPACITY, 0, 0.0, 0.5);
    f->myParamFloatSet(host, DSC_FORE_OPACITY, 0, 0.25, 1.0);
    f->myParamFloatSet(host, DSC_OFFSET, 0, 0.5, 0.1);
    f->myParamFloatSet(host, DSC_DIRECTION, 0, 0.75, 0.3);
    f->myParamFloatSet(host, DSC_BLUR, 0, 1.0, 0.0);
    f->myParamIntSet(host, DSC_BLACK, 0, 1);
    return 1;
}

// Blurs the map with a tent-shaped weight, first down the columns and then along the rows. It
// works one output row at a time, so a single row of intermediate values is enough. The input map
// is left unchanged. The result comes from malloc and the caller must free it; null means that
// memory ran out or the host asked to stop.
extern "C" uint8_t* blur_buffer(const uint8_t* map, int width, int height, float radius, t_XoHostInfo* host)
{
    // The reach is the radius rounded up, at most 100 to fit the weight table. A radius of 2.5
    // gives r = 3 and the weights 256, 153, 51 and 0. Above 100 the tent is cut off rather than
    // narrowed: for radius 200 the outermost weight is still 128.
    int r = int(radius);
    if (radius > float(r)) ++r;
    r = std::min(r, 100);
    int weight[101];
    for (int d = 0; d <= r; ++d)
        weight[d] = r == 0 ? 256 : float(d) > radius ? 0 : int(256.0f - 256.0f * float(d) / radius);
    weight[0] = 256;
    // The sizes are raised to at least 1 because malloc(0) may return null, which would look like
    // a lack of memory.
    auto* row = static_cast<int32_t*>(std::malloc(size_t(std::max(width, 1)) * 4));
    auto* out = static_cast<uint8_t*>(std::malloc(size_t(std::max(width, 1)) * size_t(std::max(height, 1))));
    if (!row || !out) {
        std::free(row);
        std::free(out);
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    for (int t = 0; t < height; ++t) {
        // The window is cut at the top and bottom of the map, and sum covers just the weights that
        // remain, so the edges do not darken. It includes the centre weight of 256, so the
        // division is by a positive number.
        const int j0 = std::max(0, t - r), j1 = std::min(height - 1, t + r);
        int sum = 0;
        for (int j = j0; j <= j1; ++j) sum += weight[std::abs(j - t)];
        for (int x = 0; x < width; ++x) {
            int acc = 0;
            // At most 201 weights of 256 times a byte of 255 make about 13.1 million, which int
            // holds easily.
            for (int j = j0; j <= j1; ++j) acc += weight[std::abs(j - t)] * map[size_t(j) * size_t(width) + size_t(x)];
            row[x] = acc / sum;
        }
        uint8_t* o = out + size_t(t) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // The same cut is made at the left and right ends, where the weight sum has to be
            // formed anew for each pixel as the window changes along the row.
            const int k0 = std::max(0, x - r), k1 = std::min(width - 1, x + r);
            int acc = 0, ws = 0;
            for (int k = k0; k <= k1; ++k) {
                acc += weight[std::abs(k - x)] * row[k];
                ws += weight[std::abs(k - x)];
            }
            o[x] = uint8_t(acc / ws);
        }
        if (xo::breakRequested(host)) {
            std::free(row);
            std::free(out);
            return nullptr;
        }
    }
    std::free(row);
    return out;
}

// Builds the opacity map, then for each output pixel lays the shifted shadow over what is there
// and the foreground over that. With a null output the result is a new copy of the background that
// the caller receives; a given output is written in place and stays the caller's. It must not
// share pixels with the foreground or shadow picture, which are still read after output pixels
// have changed.
extern "C" t_XoPic* DropShadowCompose(t_XoPic* background, t_XoPic* foreground, t_XoPic* shadow, float shadowOpacity,
                                      float foreOpacity, float offset, float angle, int channel, int source,
                                      float blurRadius, int invert, t_XoHostInfo* host, t_XoPic* output,
                                      uint32_t colour)
{
    XoHostFunctions* f = xo::fn(host);
    const bool made = output == nullptr;
    if (made && !(output = f->XoPicCopy(background))) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Common exit for a stopped render. It deletes the picture only if it was made here, and it
    // does not touch the map, which must be freed before the call.
    auto drop = [&] {
        if (made) f->XoPicDelete(output);
        f->TwErrorSet(host, nullptr);
        return nullptr;
    };
    // With the cells at -1 the fallbacks give a shadow in the passed colour, no masking by the
    // background or shadow alpha, and full alpha in the result.
    const int black = option(host, DSC_BLACK, 0), useShadowAlpha = option(host, DSC_SHADOW_ALPHA, 0);
    const int maskBack = option(host, DSC_MASK_BACK, 0), fullAlpha = option(host, DSC_FULL_ALPHA, 1);
    const size_t outCount = size_t(output->width) * size_t(output->height);
    // Without a foreground, the background takes that role and the output becomes a plain field of
    // the passed colour behind it. Its alpha is kept, since masking with the back may read it
    // below.
    if (!foreground) {
        for (size_t i = 0; i < outCount; ++i) {
            output->pix32[i].b = uint8_t(colour), output->pix32[i].g = uint8_t(colour >> 8);
            output->pix32[i].r = uint8_t(colour >> 16);
        }
        foreground = background;
    }
    // The map has the size and origin of the chosen picture, which may differ from those of the
    // output; A is used again below to convert coordinates.
    const t_XoPic* A = shadow && source == 1 ? shadow : source == 2 ? background : foreground;
    const int mw = A->width, mh = A->height;
    auto* map = static_cast<uint8_t*>(std::malloc(size_t(std::max(mw, 1)) * size_t(std::max(mh, 1))));
    if (!map) {
        if (made) f->XoPicDelete(output);
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    for (size_t i = 0; i < size_t(mw) * size_t(mh); ++i) {
        const int v = coverage(reinterpret_cast<const uint8_t*>(A->pix32 + i), channel);
        map[i] = uint8_t(invert ? 255 - v : v);
    }
    // A radius of 0 skips the blur and keeps the map as it is. The unblurred map is freed before
    // the result is tested, so both outcomes leave one buffer at most.
    if (blurRadius > 0) {
        uint8_t* blurred = blur_buffer(map, mw, mh, blurRadius, host);
        std::free(map);
        if (!blurred) return drop();
        map = blurred;
    }
    // The offset is added to the position read from the map, so the shadow moves the opposite way;
    // the callers add half a turn to the angle for this. Direction 0.25 arrives as 1.5 pi, dx is
    // -offset, and the shadow lands to the right.
    const float dx = float(std::cos(kPi / 2 - angle) * offset), dy = float(std::sin(kPi / 2 - angle) * offset);
    // Truncation toward zero splits off the whole pixels, and the small nudge lets a value such as
    // 2.99999 count as 3. For dx = -2.25, ix is -2, fx is 0.25 and sx is -1, so the second sample
    // lies one further to the left.
    const int ix = dx >= 0 ? int(dx + 0.0001f) : int(dx - 0.0001f);
    const int iy = dy >= 0 ? int(dy + 0.0001f) : int(dy - 0.0001f);
    const float fx = std::fabs(dx - float(ix)), fy = std::fabs(dy - float(iy));
    const int w11 = int(fx * fy * 4096), w01 = int((1 - fx) * fy * 4096), w10 = int((1 - fy) * fx * 4096);
    // The unshifted sample takes whatever rounding left over, so the four weights add up to
    // exactly 4096. With fx = 0.25 and fy = 0.5, w11 and w10 are 512, w01 is 1536 and w00 is 1536.
    const int w00 = 4096 - w10 - w01 - w11;
    const int sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    const uint8_t sc[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    for (int r = 0; r < output->height; ++r) {
        // X and Y are coordinates shared by the pictures; each picture subtracts its own origin
        // before its pixels are indexed.
        const int Y = output->y + r;
        for (int k = 0; k < output->width; ++k) {
            const int X = output->x + k;
            auto* o = reinterpret_cast<uint8_t*>(output->pix32 + size_t(r) * size_t(output->width) + size_t(k));
            const int cx = X + ix - A->x, cy = Y + iy - A->y;
            // Positions outside the map use its nearest edge value, so an opaque border continues
            // outward.
            const int c = std::clamp(cx, 0, mw - 1), rr = std::clamp(cy, 0, mh - 1);
            const int c2 = (sx > 0 ? cx + 1 <= mw - 1 : cx - 1 >= 0) ? c + sx : c;
            const int r2 = (sy > 0 ? cy + 1 <= mh - 1 : cy - 1 >= 0) ? rr + sy : rr;
            auto M = [&](int row, int col) { return int(map[size_t(row) * size_t(mw) + size_t(col)]); };
            long V = long(M(rr, c)) * w00 + long(M(r2, c)) * w01 + long(M(rr, c2)) * w10 + long(M(r2, c2)) * w11;
            const uint8_t* colourOf = sc;
            const bool inShadow = shadow && X >= shadow->x && Y >= shadow->y && X < shadow->x + shadow->width &&
                                  Y < shadow->y + shadow->height;
            const uint8_t* sp =
                inShadow ? reinterpret_cast<const uint8_t*>(
                               shadow->pix32 + size_t(Y - shadow->y) * size_t(shadow->width) + size_t(X - shadow->x))
                         : nullptr;
            // With a shadow picture and black off, pixels inside it take their colour from it, and
            // pixels outside use the passed colour without masking. Otherwise the passed colour is
            // used throughout, and asking for shadow alpha leaves no shadow outside the shadow
            // picture.
            if (!black && shadow) {
                if (sp) {
                    colourOf = sp;
                    if (maskBack) V = o[3] * V / 255;
                    if (useShadowAlpha) V = sp[3] * V / 255;
                }
            } else {
                if (maskBack) V = o[3] * V / 255;
                if (shadow && useShadowAlpha) V = sp ? sp[3] * V / 255 : 0;
            }
            V = std::min(V, 1044480L);
            // V runs to 255 * 4096 = 1044480, so dividing by 255 gives a blend weight up to 4096
            // at opacity 1. A full V at opacity 0.5 gives 2048, which darkens a byte of 200 to 100
            // under black.
            const int s = int(double(V) * double(shadowOpacity) / 255.0);
            for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t((o[ch] * (4096 - s) + colourOf[ch] * s) >> 12);
            // Alpha now becomes the strength of the shadow, 127 for s = 2048. This has to come
            // after the masking above, which reads the background's alpha from the same byte.
            o[3] = uint8_t((s * 255) >> 12);
            if (X >= foreground->x && Y >= foreground->y && X < foreground->x + foreground->width &&
                Y < foreground->y + foreground->height) {
                const auto* fp = reinterpret_cast<const uint8_t*>(
                    foreground->pix32 + size_t(Y - foreground->y) * size_t(foreground->width) +
                    size_t(X - foreground->x));
                // The foreground is weighted by the same channel as the map, but neither inverted
                // nor blurred.
                const int b = int(double(coverage(fp, channel) * 4096) * double(foreOpacity) / 255.0);
                for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t((o[ch] * (4096 - b) + fp[ch] * b) >> 12);
                // Adds the foreground's coverage to the shadow's alpha. With the option off, alpha
                // describes the shadow alone.
                if (fullAlpha) o[3] = uint8_t((o[3] * (4096 - b) + 255 * b) >> 12);
            }
        }
        if (xo::breakRequested(host)) {
            std::free(map);
            return drop();
        }
    }
    std::free(map);
    return output;
}

int DropShadowRenderVideoRT(t_XoHostInfo* host)
{
    const double pos = host->position;
    const float so = float(xo::floatAt(host, DS_SHADOW_OPACITY, pos));
    const float oo = float(xo::floatAt(host, DS_OBJECT_OPACITY, pos));
    const float off = float(xo::floatAt(host, DS_OFFSET, pos));
    const float dir = float(xo::floatAt(host, DS_DIRECTION, pos));
    const float bl = float(xo::floatAt(host, DS_BLUR, pos));
    const double W = host->width, H = host->height, a = host->pixelAspect;
    // Diagonal of the frame with the height scaled by the pixel aspect. The offset is a fraction
    // of half of it: at 720 by 576 with aspect 1, D is about 922 and an offset of 0.1 moves the
    // shadow by about 46 pixels.
    const double D = std::sqrt(W * W + H * H * a * a);
    if (host->bitsPerPixel != 32) return 0;
    xo::RtPictures rt;
    if (!xo::rtPictures(host, &rt)) return 0;
    const int invert = xo::intOf(host, DS_INVERT);
    const uint32_t colour = colourWord(host, DS_COLOR);
    // A given output is blended into, not filled, so it has to hold the picture before
    // DropShadowCompose runs.
    std::memcpy(rt.out.pix32, rt.a.pix32, size_t(host->width) * size_t(host->height) * 4);
    // The same picture serves as background and foreground, and channel 0 with source 0 takes the
    // shadow from its alpha. The blur radius is 100 pixels for a field of 1 at width 720.
    return DropShadowCompose(&rt.a, &rt.a, nullptr, so, oo, float(off * D / 2), float(2 * M_PI * dir + M_PI), 0, 0,
                             float(W * bl / 7.2), invert, host, &rt.out, colour) != nullptr;
}

t_XoPic* DropShadowComplexRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const float pos = float(host->position);
    const float so = float(xo::floatAt(host, DSC_SHADOW_OPACITY, pos));
    const float fo = float(xo::floatAt(host, DSC_FORE_OPACITY, pos));
    const float off = float(xo::floatAt(host, DSC_OFFSET, pos));
    const float dir = float(xo::floatAt(host, DSC_DIRECTION, pos));
    const float bl = float(xo::floatAt(host, DSC_BLUR, pos));
    const intptr_t bgIn = f->myParamInputGet(host, DSC_BACKGROUND, 0);
    const intptr_t fgIn = f->myParamInputGet(host, DSC_FOREGROUND, 0);
    const intptr_t shIn = f->myParamInputGet(host, DSC_SHADOW, 0);
    t_XoPic* fg = fgIn ? f->myRenderPic(host, fgIn, host->time) : nullptr;
    // Foreground and shadow may be left unconnected, but a connected input that fails to render
    // ends the whole call.
    if (fgIn && !fg) return nullptr;
    t_XoPic* sh = shIn ? f->myRenderPic(host, shIn, host->time) : nullptr;
    if (shIn && !sh) return nullptr;
    t_XoPic* bg = f->myRenderPic(host, bgIn, host->time);
    if (!bg) return nullptr;
    const double W = host->width, H = host->height;
    const float a = float(host->pixelAspect);
    const double D = std::sqrt(W * W + double(a) * double(a) * H * H);
    // The null output makes DropShadowCompose create the result from the background. The colour
    // word 0 makes the shadow black wherever no shadow picture supplies the colour.
    return DropShadowCompose(bg, fg, sh, so, fo, float(off * D / 2), float(2 * M_PI * dir + M_PI),
                             xo::intOf(host, DSC_CHANNEL), xo::intOf(host, DSC_SOURCE), float(W * bl / 7.2),
                             xo::intOf(host, DSC_INVERT), host, nullptr, 0);
}
