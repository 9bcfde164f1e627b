// Paste: a source laid over a background at its own place, its coverage from a mask's (or its
// own) channel, combined with the source's channel, scaled by an opacity, in twelve blends.
#include <algorithm>
#include <cmath>

#include "carried.h"

namespace {

// These indices select the inputs and parameters in the host calls below, so the numbers must
// match the host's order.
enum { F_BACKGROUND = 0, F_SOURCE = 1, F_MASK = 2, F_OPACITY = 3, F_CHANNEL = 4, F_COMBINE = 5, F_BLEND = 6 };

// The selector's channel: 0 red, 1 green, 2 blue, 4 the mean, 5 full, 3 and above 5 alpha.
int channelOf(const _color_t& p, int selector)
{
    switch (selector) {
        case 0:
            return p.r;
        case 1:
            return p.g;
        case 2:
            return p.b;
        case 4:
            return (p.r + p.g + p.b) / 3;
        case 5:
            return 255;
        default:
            return p.a;
    }
}

// One channel (0 blue, 1 green, 2 red) of a blend of source s over destination d.
int blend(int mode, int s, int d, const _color_t& sp, const _color_t& dp, int c)
{
    // Results may leave 0 .. 255, and the caller clamps them. Modes 6 and 11 need more than s and
    // d: the whole pixels or the channel number.
    switch (mode) {
        case 1:
            return d * s / 255;
        case 2:
            return d + s * (255 - d) / 255;
        case 3:
            return std::max(d, s);
        case 4:
            return std::min(d, s);
        case 5:
            return std::abs(d - s);
        case 6: {
            const int cs = std::max({sp.r, sp.g, sp.b}) - std::min({sp.r, sp.g, sp.b});
            const int cd = std::max({dp.r, dp.g, dp.b}) - std::min({dp.r, dp.g, dp.b});
            // The source's weight is its share of the two colour spreads: s = 200, d = 100 with
            // equal spreads gives 150. A grey source leaves d as it is, which also avoids 0 / 0
            // when both are grey.
            return cs == 0 ? d : d + (s - d) * cs / (cs + cd);
        }
        case 7:
            // Moves away from d in the direction of s: s = 200 over 100 gives 178, and s = 100
            // over 200 gives 161.
            return d + s * (s - d) / 255;
        case 8:
            return d * (255 - s) / 255;
        case 9: {
            const int h = (s + d) >> 1;
            return h + (255 - h) * h / 255;
        }
        case 10:
            return d + s == 0 ? 0 : (d * d + s * s) / (d + s);
        case 11: {
            const double dd = d / 255.0;
            // Red passes through float precision first, which can change the truncated result, so
            // the channels are not interchangeable here.
            const double ss = c == 2 ? double(float(s / 255.0)) : s / 255.0;
            const double p = std::trunc(255 * std::pow(dd, 4 - dd - ss));
            const double q = 255 * std::pow(dd, 1 - std::sqrt(2 * dd * ss));
            // Mixes a darker curve p and a brighter curve q by the source. Where 2 * dd * ss
            // exceeds 1 the exponent of q is negative and q can pass 255, hence the limit.
            return std::min(255, int(p + (q - p) * ss));
        }
        default:
            return s; // mode 0, and any mode the list does not name
    }
}

struct Rect {
    int x0, y0, x1, y1;
};
// The ends are exclusive. Pictures that do not overlap give an end at or below its start, and the
// loops then do nothing.
Rect common(const t_XoPic* a, const t_XoPic* b)
{
    return {std::max<int>(a->x, b->x), std::max<int>(a->y, b->y), std::min(a->x + a->width, b->x + b->width),
            std::min(a->y + a->height, b->y + b->height)};
}

} // namespace

int ProcessPasteDeclare(t_XoHostInfo*) { return 0; }

int PasteInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamFloatSet(host, F_OPACITY, 0, 0.5, 1.0);
    xo::fn(host)->myParamIntSet(host, F_CHANNEL, 0, 3);
    return 1;
}

// The result starts as the background's colours. Its alpha first holds the mask's coverage, which
// the main loop reads, combines, scales by the opacity and replaces with the final coverage.
t_XoPic* PasteRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    float o = float(f->myParamFloatGet(host, F_OPACITY, 0, float(host->position)));
    // Coverage stays within a byte and weights within 0 to 4096.
    o = std::isfinite(o) ? std::clamp(o, 0.0f, 1.0f) : 0.0f;
    const intptr_t inM = f->myParamInputGet(host, F_MASK, 0);
    const intptr_t inS = f->myParamInputGet(host, F_SOURCE, 0);
    const intptr_t inG = f->myParamInputGet(host, F_BACKGROUND, 0);
    t_XoPic* M = inM ? f->myRenderPic(host, inM, host->time) : nullptr;
    t_XoPic* S = f->myRenderPic(host, inS, host->time);
    t_XoPic* G = f->myRenderPic(host, inG, host->time);
    // An unconnected mask is fine and the source takes its place, but a connected mask that yields
    // no picture ends the render.
    if (!S || !G || (inM && !M)) return nullptr;
    if (!M) M = S;
    xo::OwnedPic N(host, f->myPicCreate32(G->width, G->height));
    if (!N) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    N->x = G->x;
    N->y = G->y;
    const int W = G->width;
    // Alpha starts at 0, so pixels the mask does not reach have no coverage, and neither has the
    // whole picture when the selector is negative.
    for (int i = 0; i < G->width * G->height; ++i) N->pix32[i] = {G->pix32[i].b, G->pix32[i].g, G->pix32[i].r, 0};
    const int selector = xo::intOf(host, F_CHANNEL), combine = xo::intOf(host, F_COMBINE);
    const int mode = xo::intOf(host, F_BLEND);
    if (selector >= 0) {
        const Rect r = common(M, G);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                N->pix32[size_t(y - G->y) * W + (x - G->x)].a =
                    uint8_t(channelOf(M->pix32[size_t(y - M->y) * M->width + (x - M->x)], selector));
    }
    const Rect r = common(S, G);
    const int k1 = int(o * 4096);
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            const _color_t s = S->pix32[size_t(y - S->y) * S->width + (x - S->x)];
            _color_t& d = N->pix32[size_t(y - G->y) * W + (x - G->x)];
            int m = d.a;
            if (combine > 1) {
                const int v = channelOf(s, selector);
                // Mode 2 inverts the mask, so the source shows where the mask is absent. 3 takes
                // the larger, 4 the smaller and 5 or more the product; 0 and 1 skip this step.
                m = combine == 2   ? 255 - m
                    : combine == 3 ? std::max(m, v)
                    : combine == 4 ? std::min(m, v)
                                   : m * v / 255;
            }
            const int a = int(m * o);
            if (a != 0) {
                // The blend needs the destination as it was, so the new channels are collected in
                // out and stored together after the loop.
                const _color_t dp = d;
                const int sc[3] = {s.b, s.g, s.r}, dc[3] = {dp.b, dp.g, dp.r};
                int out[3];
                for (int c = 0; c < 3; ++c) {
                    const int res = std::clamp(blend(mode, sc[c], dc[c], s, dp, c), 0, 255);
                    if (a >= 255)
                        out[c] = res;
                    else if (combine == 1 || selector == 5) {
                        const int k0 = 4096 - (a * 4096) / 255;
                        // The source is weighted by the opacity alone while the background gives
                        // way by the full coverage, as suits colours already multiplied by their
                        // coverage. With o = 1, a = 128, background 100 and result 50 this gives
                        // (100 * 2040 + 50 * 4096) >> 12 = 99. The two weights can exceed 4096
                        // together, so the sum is held at 255 * 4096.
                        out[c] = std::min(dc[c] * k0 + res * k1, 0xff000) >> 12;
                    } else {
                        const int k = (a * 4096) / 255;
                        // Here the weights add up to 4096, so no limit is needed.
                        out[c] = (dc[c] * (4096 - k) + res * k) >> 12;
                    }
                }
                d.b = uint8_t(out[0]), d.g = uint8_t(out[1]), d.r = uint8_t(out[2]);
            }
            // Stored even when a is 0, so the alpha left by the mask does not remain under the
            // source.
            d.a = uint8_t(a);
        }
        // Asked once per row; a break gives up the picture and returns none.
        if (xo::breakRequested(host)) return nullptr;
    }
    return N.release();
}
