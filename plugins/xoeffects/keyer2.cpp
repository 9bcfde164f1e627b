// DadEzovo: a matte from up to three keying measures (hue, lightness, distance from a key
// colour), each mapped to an opacity by a drawn curve and combined by minimum, maximum or
// average; optionally shrunk, then the foreground is laid over the background by it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels.h"
#include "xoeffects.h"

// Field ids; the declaration overwrites them with the host's ids.
int KEY2_BACKGROUND = 0, KEY2_FOREGROUND = 1, KEY2_HUE_ENABLE = 2, KEY2_HUE = 3, KEY2_LIGHT_ENABLE = 5, KEY2_LIGHT = 6,
    KEY2_DIFF_ENABLE = 8, KEY2_COLOR = 9, KEY2_DIFF = 10, KEY2_COMBINE = 12, KEY2_SHRINK = 13;

namespace {

// Spelled as text because the names are evaluated by the host's script, not by this compiler.
const char kCurveFlags[] = "XodfMinLimit|XodfMaxLimit|XodfHideCurve";

// One field statement; the cell receives the id. Labels are 8-bit texts.
void field(t_XoHostInfo* host, int* cell, const char* kind, const char* name, const char* label, const char* flags)
{
    // Stays empty without flags, so the argument list simply ends after the label; flags of "0x0"
    // append ", 0x0". Text that does not fit is cut by snprintf instead of overrunning the buffer.
    char tail[96] = "";
    if (flags) std::snprintf(tail, sizeof tail, ", %s", flags);
    // The id comes back through the cell's address written into the statement as a number, so the
    // cell must have a lasting address, as the globals above do. Without a cell and a label the id
    // is dropped, which is how the groups are declared.
    if (cell && label)
        XoScriptExecuteHi(host, "*(int *)" XO_ADDR " = XoDataFieldAdd( &eff.df, \"%s\", \"%s\", \"%s\"%s );",
                          XO_PTR(cell), kind, name, label, tail);
    else
        XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"%s\", \"%s\"%s );", kind, name, tail);
}

// Puts fields into a group by id. The caller reads the id cells while building the list, so it
// must declare those fields first; otherwise the group would receive the initial values of the
// cells.
void members(t_XoHostInfo* host, const char* group, std::initializer_list<int> ids)
{
    for (int id : ids) XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"%s\", 0x%X );", group, id);
}

// Rounds to the nearest byte and clamps, since a curve may leave 0 to 1: 0.5 gives 128, 1.2 gives
// 306 and then 255, -0.1 gives 0.
uint8_t opacity(double v) { return uint8_t(std::clamp(int(255.0 * v + 0.5), 0, 255)); }

// Rows of p that also lie in q, in frame coordinates: [y0, y1) x [x0, x1).
struct Overlap {
    // The upper bounds are exclusive. When the pictures do not meet, a lower bound reaches or
    // passes its upper one and loops over the range run zero times.
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Overlap overlap(const t_XoPic* p, const t_XoPic* q)
{
    // With p starting at x = 10 and 100 wide, and q starting at 0 and 50 wide, the columns are 10
    // to 49.
    return {std::max<int>(p->x, q->x), std::max<int>(p->y, q->y), std::min(p->x + p->width, q->x + q->width),
            std::min(p->y + p->height, q->y + q->height)};
}
// Turns frame coordinates into an index into p's rows. There is no bounds check: X and Y must lie
// inside p, which the limits from overlap() ensure in the loops below.
_color_t& at(t_XoPic* p, int X, int Y) { return p->pix32[size_t(Y - p->y) * size_t(p->width) + size_t(X - p->x)]; }

} // namespace

// Places a colour on a circle of 1530 steps, six ramps of 255: red at 0, green at 510, blue at
// 1020. The offset is a plain channel difference, not divided by saturation, so (200, 100, 50)
// gives 50 and (100, 50, 25) gives 25. The result stays within 0 to 1529, which lets the renderer
// use it as a table index unchecked.
extern "C" int rgb_to_hue(int red, int green, int blue)
{
    const int R = red & 255, G = green & 255, B = blue & 255;
    // Ties fall through to a later branch, where the formulas agree: cyan gives 765, yellow 255
    // and magenta 1275 either way. Greys, with three equal channels, reach the last return and
    // give 1020.
    if (G > R && G > B) return 510 + B - R;
    if (R >= G && R > B) {
        const int h = G - B;
        // Reds leaning towards blue would be negative and wrap to the end of the circle: -1
        // becomes 1529.
        return h < 0 ? h + 1530 : h;
    }
    return 1020 + R - G;
}

int ProcessKeyer2Declare(t_XoHostInfo* host)
{
    // In another host no statement is run and 0 reports that nothing was declared.
    if (!xo::hostIsXorvantine(host)) return 0;
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"DadEzovo Xo1 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Compositing/Keyer\";");
    XoScriptExecuteHi(host, "eff.Version = 1;");
    // The statement carries the address of the text, not the text, so it must point to storage
    // that lasts; a string literal does.
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR("No comments"));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&Keyer2Init));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&Keyer2RenderVideo));
    // The shared text table may have no entry here, and field() would take a null label as a
    // request to drop the id.
    const char* background = COMMON_STR[XO_STR_BACKGROUND] ? COMMON_STR[XO_STR_BACKGROUND] : "Background";
    field(host, &KEY2_BACKGROUND, "Input", "Background", background, nullptr);
    field(host, &KEY2_FOREGROUND, "Input", "Foreground", "Foreground", nullptr);
    field(host, &KEY2_HUE_ENABLE, "Bool", "Hue Enable", "Enable", nullptr);
    field(host, &KEY2_HUE, "FloatA", "Hue", "Hue/Opacity", kCurveFlags);
    field(host, nullptr, "VGroup", "Hue group", nullptr, "0x0");
    members(host, "Hue group", {KEY2_HUE_ENABLE, KEY2_HUE});
    field(host, &KEY2_LIGHT_ENABLE, "Bool", "Lightness Enable", "Enable", nullptr);
    field(host, &KEY2_LIGHT, "FloatA", "Lightness", "Lightness/Opacity", kCurveFlags);
    field(host, nullptr, "VGroup", "Lightness group", nullptr, "0x0");
    members(host, "Lightness group", {KEY2_LIGHT_ENABLE, KEY2_LIGHT});
    field(host, &KEY2_DIFF_ENABLE, "Bool", "Difference Enable", "Enable", nullptr);
    field(host, &KEY2_COLOR, "RGBColor", "Color", "Color", "XodfHideCurve");
    field(host, &KEY2_DIFF, "FloatA", "Difference", "Difference/Opacity", kCurveFlags);
    field(host, nullptr, "VGroup", "Difference group", nullptr, "0x0");
    members(host, "Difference group", {KEY2_DIFF_ENABLE, KEY2_COLOR, KEY2_DIFF});
    field(host, &KEY2_COMBINE, "Selector", "Combine", "Combination", nullptr);
    const char* const items[] = {"Use minimal opacity", "Use maximal opacity", "Use average opacity"};
    // The item values are what the renderer compares: 0 takes the minimum, 1 the maximum, and the
    // remaining value the average.
    for (int k = 0; k < 3; ++k)
        XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Combine\", \"%s\", 0x%X );", items[k], k);
    field(host, &KEY2_SHRINK, "FloatA", "Shrink", "Alpha Shrink", kCurveFlags);
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

int Keyer2Init(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    _color_t key{255, 0, 0, 0}; // blue
    f->myParamColorRGBSet(host, KEY2_COLOR, 0, &key, 0.5);
    f->myParamFloatSet(host, KEY2_HUE, 0, 0.0, 1.0);
    f->myParamFloatSet(host, KEY2_LIGHT, 0, 0.7, 1.0);
    // Two points, 0 at distance 0 and 1 at distance 1: the key colour itself becomes transparent
    // and the farthest colours opaque.
    f->myParamFloatSet(host, KEY2_DIFF, 0, 0.0, 0.0);
    f->myParamFloatSet(host, KEY2_DIFF, 0, 1.0, 1.0);
    f->myParamFloatSet(host, KEY2_SHRINK, 0, 0.75, 0.0);
    return 1;
}

t_XoPic* Keyer2RenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t bgIn = f->myParamInputGet(host, KEY2_BACKGROUND, 0);
    const intptr_t fgIn = f->myParamInputGet(host, KEY2_FOREGROUND, 0);
    t_XoPic* bg = nullptr;
    // A connected background that cannot be rendered ends the call, while an unconnected one is
    // replaced below by a black picture of the foreground's size.
    if (bgIn && !(bg = f->myRenderPic(host, bgIn, host->time))) return nullptr;
    t_XoPic* fg = fgIn ? f->myRenderPic(host, fgIn, host->time) : nullptr;
    if (!fg) return nullptr;
    // bg only borrows this picture, so blank has to live until the function returns. The result is
    // built in a separate copy.
    xo::OwnedPic blank(host, bg ? nullptr : f->myPicCreate32(fg->width, fg->height));
    if (!bg) {
        if (!blank) {
            xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
            return nullptr;
        }
        std::memset(blank->pix32, 0, size_t(fg->width) * size_t(fg->height) * 4);
        blank->x = blank->y = 0;
        bg = blank.get();
    }
    _color_t key{0, 0, 0, 0};
    f->myParamColorRGBGet(host, KEY2_COLOR, 0, &key, host->position);
    // The copy gives the result the background's size, position and colours; the foreground is
    // later blended into these pixels in place.
    xo::OwnedPic out(host, f->XoPicCopy(bg));
    if (!out) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    const int combine = xo::intOf(host, KEY2_COMBINE);
    const bool hueOn = xo::intOf(host, KEY2_HUE_ENABLE) != 0;
    const bool lightOn = xo::intOf(host, KEY2_LIGHT_ENABLE) != 0;
    const bool diffOn = xo::intOf(host, KEY2_DIFF_ENABLE) != 0;
    const size_t n = size_t(out->width) * size_t(out->height);
    // From here the alpha channel holds the matte. Pixels outside the foreground keep 0.
    for (size_t i = 0; i < n; ++i) out->pix32[i].a = 0;
    const Overlap o = overlap(fg, out.get());
    // With no measure enabled the matte stays 0. The test also guarantees a count of at least 1
    // for the average's division below.
    if (hueOn || lightOn || diffOn) {
        uint8_t hue[1530], light[256], diff[256];
        // The curves are sampled once into tables instead of once per pixel. Hue is divided by
        // 1530, not 1529, because step 1530 would be step 0 again: green reads the curve at
        // 510/1530, a third of the way. A table is filled and read under the same flag.
        if (hueOn)
            for (int i = 0; i < 1530; ++i) hue[i] = opacity(xo::floatAt(host, KEY2_HUE, i / 1530.0));
        if (lightOn)
            for (int i = 0; i < 256; ++i) light[i] = opacity(xo::floatAt(host, KEY2_LIGHT, i / 255.0));
        if (diffOn)
            for (int i = 0; i < 256; ++i) diff[i] = opacity(xo::floatAt(host, KEY2_DIFF, i / 255.0));
        for (int Y = o.y0; Y < o.y1; ++Y) {
            for (int X = o.x0; X < o.x1; ++X) {
                const _color_t p = at(fg, X, Y);
                int m[3], count = 0;
                if (hueOn) m[count++] = hue[rgb_to_hue(p.r, p.g, p.b)];
                // The mean of three bytes is at most 255, so it fits the table.
                if (lightOn) m[count++] = light[(p.r + p.g + p.b) / 3];
                // The mean channel distance also ends at 255. Pure green against a blue key gives
                // (0 + 255 + 255) / 3 = 170, which is curve position 0.667.
                if (diffOn)
                    m[count++] = diff[(std::abs(p.r - key.r) + std::abs(p.g - key.g) + std::abs(p.b - key.b)) / 3];
                int v;
                if (combine == 0) {
                    v = 255;
                    for (int k = 0; k < count; ++k) v = std::min(v, m[k]);
                } else if (combine == 1) {
                    v = 0;
                    for (int k = 0; k < count; ++k) v = std::max(v, m[k]);
                } else {
                    v = 0;
                    for (int k = 0; k < count; ++k) v += m[k];
                    // Integer division drops the fraction: 200 and 101 average to 150.
                    v /= count;
                }
                at(out.get(), X, Y).a = uint8_t(std::clamp(v, 0, 255));
            }
            if (xo::breakRequested(host)) return nullptr;
        }
    }
    // This curve is read at the clip position, unlike the three above, whose horizontal axis is
    // the measured value.
    const double shrink = xo::floatAt(host, KEY2_SHRINK, host->position);
    if (shrink > 0) {
        const double W = host->width, H = host->height;
        // The radius follows the frame diagonal, so a setting looks alike at different sizes: 0.5
        // on 1920 by 1080 gives about 22 pixels.
        const float r = float(shrink * std::sqrt(W * W + H * H) / 50.0);
        // Must run while alpha is still a plain matte, before the colours below are mixed by it.
        // The second radius is scaled by the pixel aspect.
        if (AlphaShrink(host, out.get(), r, r * float(host->pixelAspect)) != 1) return nullptr;
    }
    for (int Y = o.y0; Y < o.y1; ++Y) {
        for (int X = o.x0; X < o.x1; ++X) {
            _color_t& d = at(out.get(), X, Y);
            const _color_t s = at(fg, X, Y);
            // At 0 and 255 the formula below would return d or s unchanged, so both cases skip the
            // arithmetic.
            if (d.a == 0) continue;
            if (d.a == 255) {
                d.r = s.r, d.g = s.g, d.b = s.b;
                continue;
            }
            // Weights in 4096ths: alpha 128 gives V = 2056, and 200 over 0 becomes 411200 >> 12 =
            // 100. The alpha itself is left as the matte in the result.
            const int V = d.a * 4096 / 255;
            d.r = uint8_t((d.r * (4096 - V) + s.r * V) >> 12);
            d.g = uint8_t((d.g * (4096 - V) + s.g * V) >> 12);
            d.b = uint8_t((d.b * (4096 - V) + s.b * V) >> 12);
        }
        if (xo::breakRequested(host)) return nullptr;
    }
    return out.release();
}
