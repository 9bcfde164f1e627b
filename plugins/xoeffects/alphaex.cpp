// AlphaEx: grows or shrinks a picture's matte by a signed radius with one of three edge profiles,
// then optionally shows it as grey or tints the grown area toward white.
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "xoeffects.h"

namespace {

// Grows or shrinks the matte of a picture and offers this to the host as a filter.
// ProcessAlphaExDeclare sends script statements that create the effect and store the id of each
// data field in these four variables; AlphaExInit and AlphaExRenderVideo then use those ids, so
// the declaration has to run first. Rendering fetches the input picture, runs one of three
// exported kernels that share expand(), and finally adjusts the colours. PicAlphaExpandF is a
// separate kernel with linear falloff that the effect does not call.
int fInput = 0, fValue = 0, fColor = 0, fMode = 0;

enum class Profile { Smooth, Steep, Halo };

// Gives each pixel the largest weighted matte value around it when r is positive, or the lowest
// when r is negative. Weights are fixed point with 4096 as 1. The result is a new picture that
// passes to the caller; null means failure or a break.
t_XoPic* expand(t_XoHostInfo* host, t_XoPic* src, double r, double k, Profile profile)
{
    XoHostFunctions* f = xo::fn(host);
    if (!src || !src->pix32) return xo::fail(host, "Illegal parameter(s)"), nullptr;
    // Neighbours are read from src while results go to the copy, so finished pixels cannot
    // influence later ones. The copy also supplies the unchanged colours.
    xo::OwnedPic out(host, f->XoPicCopy(src));
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    // Besides saving work, this keeps e above 0 for the divisions in the weight table.
    if (r == 0) return out.release();
    const double e = std::fabs(r);
    const int fc = std::max(1, int(e + (profile == Profile::Steep ? 1.0 : 1.999)));
    // k scales the vertical reach only: fc = 4 with k = 2 gives n = 2, one row up and one down. A
    // k of 0 or less falls back to fc.
    const int n = std::max(1, int(k > 0 ? fc / k : fc));
    std::vector<int> w;
    try {
        // Caught here so that a failed allocation becomes a host error and no exception leaves
        // through the extern "C" callers.
        w.resize(size_t(fc) * size_t(n));
    } catch (const std::bad_alloc&) {
        return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < fc; ++j) {
            const double t = std::sqrt(double(i) * i + double(j) * j), tp = std::max(t - 0.5, 0.0);
            int v = 0;
            // Entries beyond the radius keep weight 0; the formulas below would turn negative
            // there.
            if (e >= tp) {
                switch (profile) {
                    case Profile::Smooth:
                        // For e = 4 and tp = 2 this gives 3840, a broad plateau that drops near
                        // the rim; Halo gives 651 at the same point, a quick drop with a long
                        // faint tail.
                        v = int((1 - std::pow(tp / e, 4)) * 4096);
                        break;
                    case Profile::Steep:
                        // Full weight until 2 pixels before the rim, then a straight ramp: e = 4
                        // and tp = 3 gives 2048.
                        v = e > tp + 2 ? 4096 : int((e - tp) / 2 * 4096);
                        break;
                    case Profile::Halo:
                        v = int((1 - std::pow(tp / e, 0.25)) * 4096);
                        break;
                }
            }
            w[size_t(i) * size_t(fc) + size_t(j)] = v;
        }
    const int W = src->width, H = src->height;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int c = src->pix32[size_t(y) * size_t(W) + size_t(x)].a;
            // The window reaches n - 1 rows and fc - 1 columns, which keeps the differences used
            // as table indices in range, and it is cut at the picture border.
            const int y0 = std::max(0, y - n + 1), y1 = std::min(H - 1, y + n - 1);
            const int x0 = std::max(0, x - fc + 1), x1 = std::min(W - 1, x + fc - 1);
            // Each start is neutral for its search: 0 for the maximum, and 255 * 4096 for the
            // minimum.
            int A = r > 0 ? 0 : 0xff000;
            for (int yy = y0; yy <= y1; ++yy) {
                const int* wr = w.data() + size_t(std::abs(yy - y)) * size_t(fc);
                const _color_t* row = src->pix32 + size_t(yy) * size_t(W);
                for (int xx = x0; xx <= x1; ++xx) {
                    const int wt = wr[std::abs(xx - x)], a = row[xx].a;
                    if (r > 0)
                        A = std::max(A, a * wt);
                    else
                        A = std::min(A, (a - 255) * wt + 0xff000);
                }
            }
            uint8_t& o = out->pix32[size_t(y) * size_t(W) + size_t(x)].a;
            // Shifting by 12 removes the weight scale. Shrinking never raises the old value c, and
            // growing does not go below it where A is positive.
            o = uint8_t(r > 0 ? (A > 0 ? std::max(c, A >> 12) : 0) : std::min(c, A >> 12));
        }
        // Polled once per row. A break returns null without an error message, so callers must
        // accept null.
        if (xo::breakRequested(host)) return nullptr;
    }
    return out.release();
}

} // namespace

// The three wrappers share one signature, which lets AlphaExRenderVideo choose between them
// through a function pointer.
extern "C" t_XoPic* PicAlphaExpand(t_XoHostInfo* host, t_XoPic* src, double r, double k)
{
    return expand(host, src, r, k, Profile::Smooth);
}
extern "C" t_XoPic* PicAlphaExpand2(t_XoHostInfo* host, t_XoPic* src, double r, double k)
{
    return expand(host, src, r, k, Profile::Steep);
}
extern "C" t_XoPic* PicAlphaExpand3(t_XoHostInfo* host, t_XoPic* src, double r, double k)
{
    return expand(host, src, r, k, Profile::Halo);
}

// Measures every neighbour directly instead of using a weight table, so its cost grows with the
// square of the radius. A radius of 0 or less returns the copy with its matte cleared to 0.
extern "C" t_XoPic* PicAlphaExpandF(t_XoHostInfo* host, t_XoPic* src, double r, double k)
{
    XoHostFunctions* f = xo::fn(host);
    if (!src || !src->pix32) return xo::fail(host, "Illegal parameter(s)"), nullptr;
    xo::OwnedPic out(host, f->XoPicCopy(src));
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    const int W = src->width, H = src->height;
    for (int i = 0; i < W * H; ++i) out->pix32[i].a = 0;
    if (r <= 0) return out.release();
    const int m = int(std::fabs(r) + 0.999), mr = int(k > 0 ? m / k : m);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double best = -1;
            for (int yy = std::max(0, y - mr); yy <= std::min(H - 1, y + mr); ++yy)
                for (int xx = std::max(0, x - m); xx <= std::min(W - 1, x + m); ++xx) {
                    const float d = std::sqrt(float((xx - x) * (xx - x) + (yy - y) * (yy - y)));
                    // Linear falloff: with r = 4, a neighbour of 200 at distance 2 contributes
                    // 100. Pixels at distance r or more add nothing.
                    if (d < r) best = std::max(best, (r - d) * src->pix32[size_t(yy) * W + xx].a / r);
                }
            if (best >= 0)
                out->pix32[size_t(y) * W + x].a = uint8_t(std::max<int>(src->pix32[size_t(y) * W + x].a, int(best)));
        }
        if (xo::breakRequested(host)) return nullptr;
    }
    return out.release();
}

// Builds the effect statement by statement in the host's script. The order matters: eff must exist
// before its members are set, and the selectors must be added before their items.
int ProcessAlphaExDeclare(t_XoHostInfo* host)
{
    if (xo::kernelVersion(host) <= 2999) return xo::fail(host, "AlphaEx needs VaVavure version 3 or later.");
    // Static because the script receives only its address, which must outlive this call.
    static const char kDescription[] = "Comments...";
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"AlphaEx Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Filters/Special/AlphaEx\";");
    XoScriptExecuteHi(host, "eff.Version = 1;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.Type = \"Filter\";");
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&AlphaExInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&AlphaExRenderVideo));
    // Covers a missing table entry, since a null pointer must not reach the %s below.
    const char* background = COMMON_STR[XO_STR_BACKGROUND] ? COMMON_STR[XO_STR_BACKGROUND] : "Background";
    // The script writes the new field id straight through this address, so the target must remain
    // an int with static lifetime.
    XoScriptExecuteHi(host, "*(int *)" XO_ADDR " = XoDataFieldAdd( &eff.df, \"Input\", \"Input\", \"%s\" );",
                      XO_PTR(&fInput), background);
    XoScriptExecuteHi(host,
                      "*(int *)" XO_ADDR
                      " = XoDataFieldAdd( &eff.df, \"FloatA\", \"Value\", "
                      "\"Shrink/Expand value\", 0x0 );",
                      XO_PTR(&fValue));
    XoScriptExecuteHi(host,
                      "*(int *)" XO_ADDR
                      " = XoDataFieldAdd( &eff.df, \"Selector\", \"AffectColor\", "
                      "\"Color\" );",
                      XO_PTR(&fColor));
    // The values are tested as 1 and 2 in AlphaExRenderVideo. Only the first entry spells out
    // std::pair, which fixes the element type for the others.
    for (auto [label, value] : {std::pair{"Not affected", 0}, {"R=G=B=A", 1}, {"Combine", 2}})
        XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"AffectColor\", \"%s\", 0x%X );", label, value);
    XoScriptExecuteHi(host,
                      "*(int *)" XO_ADDR
                      " = XoDataFieldAdd( &eff.df, \"Selector\", \"Mode\", "
                      "\"Mode\" );",
                      XO_PTR(&fMode));
    for (auto [label, value] : {std::pair{"Smooth", 0}, {"Steep", 1}, {"Halo", 2}})
        XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Mode\", \"%s\", 0x%X );", label, value);
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

// Starts the colour choice at 2, "Combine", and connects the input to the previous track.
int AlphaExInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamIntSet(host, fColor, 0, 2);
    f->myParamFloatSet(host, fValue, 0, 0.0, 0.1);
    f->myParamInputSet(host, fInput, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* AlphaExRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, fInput, 0);
    if (!input) return xo::fail(host, "Input is not assigned"), nullptr;
    t_XoPic* src = f->myRenderPic(host, input, host->time);
    if (!src) return nullptr;
    const double value = xo::floatAt(host, fValue, host->position);
    const int mode = f->myParamIntGet(host, fMode, 0);
    // A value of 0.1 at width 640 gives r = 1. A width of 0 gives r = 0, which makes the kernel
    // return a plain copy.
    const double r = host->width ? value * 6400 / host->width : 0.0;
    // Any mode other than 1 or 2 ends up with the Smooth profile.
    auto kernel = mode == 1 ? &PicAlphaExpand2 : mode == 2 ? &PicAlphaExpand3 : &PicAlphaExpand;
    t_XoPic* out = kernel(host, src, r, host->pixelAspect);
    if (!out) return nullptr;
    const int affect = f->myParamIntGet(host, fColor, 0);
    const size_t n = size_t(out->width) * size_t(out->height);
    for (size_t i = 0; i < n; ++i) {
        _color_t& o = out->pix32[i];
        // The source pixel still holds the matte from before the change, while o.a is the new one;
        // Combine needs both.
        const _color_t s = src->pix32[i];
        if (affect == 1) {
            o.r = o.g = o.b = o.a;
        } else if (affect == 2) {
            // Steps through three bytes starting at b, which relies on the colour channels lying
            // next to each other in _color_t.
            const uint8_t* sb = &s.b;
            uint8_t* ob = &o.b;
            for (int ch = 0; ch < 3; ++ch) {
                // First tints toward white by the new matte, then returns to the source colour by
                // the old one. A source of 100 with o.a = 51 gives c1 = 131; that stays 131 where
                // s.a was 0 and becomes 100 again where it was 255.
                const int c1 = uint8_t(sb[ch] + (255 - sb[ch]) * o.a / 255);
                ob[ch] = uint8_t(c1 + (sb[ch] - c1) * s.a / 255);
            }
        }
    }
    return out;
}
