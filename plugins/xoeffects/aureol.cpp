// Aureol: a coloured halo around the opaque shape of a picture, stamped from an elliptical
// falloff table or grown by a separable soft expansion of the alpha; optionally into the holes.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "carried.h"

namespace {

// Builds a picture whose alpha is a halo and whose colours are tinted towards one chosen colour.
// AureolRenderVideo pulls the main and shape pictures, at least one of which must exist, and turns
// the parameters into byte strengths and pixel radii. Inversion works on a copy of the shape with
// its alpha flipped. One route, stamp, spreads each shape pixel as an elliptical cone; the other,
// ExpandAlpha, gathers weighted alpha along columns, then rows. Both mix the colour in with
// weights where 4096 is full colour. Pictures are matched by frame position, so their sizes and
// offsets may differ.
enum { F_MAIN = 0, F_SHAPE = 1, F_COLOUR = 2, F_OPACITY = 3, F_STRENGTH = 4, F_RADIUS = 5, F_METHOD = 6, F_INVERT = 7 };

// Alpha of a picture at a frame position, or -1 outside it.
int alphaAt(const t_XoPic* p, int x, int y)
{
    x -= p->x, y -= p->y;
    if (x < 0 || y < 0 || x >= p->width || y >= p->height) return -1;
    return p->pix32[size_t(y) * p->width + x].a;
}

t_XoPic* broken(t_XoHostInfo* host)
{
    xo::fail(host, nullptr);
    return nullptr;
}

// Truncates rather than rounds, so 0.25 gives 63; NaN and infinity become 0.
uint8_t byteOf(double v) { return uint8_t(std::isfinite(v) ? std::clamp(int(v * 255), 0, 255) : 0); }

t_XoPic* stamp(t_XoHostInfo* host, const t_XoPic* A, const t_XoPic* S, _color_t colour, int g, float rx, float ry,
               bool invert)
{
    XoHostFunctions* f = xo::fn(host);
    const t_XoPic* target = A ? A : S;
    xo::OwnedPic N(host, f->myPicCreate32(target->width, target->height));
    if (!N) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    N->x = target->x, N->y = target->y;
    const int nw = N->width, nh = N->height;
    // Reach in whole pixels: 2.5 gives 3, while 2.05 stays 2 because so thin a rim would hardly
    // show.
    const int rxp = int(rx + 0.9f), ryp = int(ry + 0.9f);
    std::vector<uint8_t> table;
    try {
        table.resize(size_t(rxp + 1) * size_t(ryp + 1));
    } catch (const std::bad_alloc&) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    for (int j = 0; j <= ryp; ++j) {
        for (int i = 0; i <= rxp; ++i) {
            // One quadrant is enough because the stamp looks it up by absolute offset. With rx =
            // 4, the entry at i = 2, j = 0 is (1 - 0.5) * 255 = 127. A zero radius leaves a single
            // entry of 255 on that axis and must not be divided by.
            const double a = rx > 0 ? (i / double(rx)) * (i / double(rx)) : double(i) * i;
            const double b = ry > 0 ? (j / double(ry)) * (j / double(ry)) : double(j);
            table[size_t(j) * (rxp + 1) + i] = uint8_t(std::clamp(int((1 - std::sqrt(a + b)) * 255), 0, 255));
        }
        if (xo::breakRequested(host)) return broken(host);
    }
    const int O = colour.a, sw = S->width, sh = S->height;
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) {
            const int a = S->pix32[size_t(r) * sw + c].a;
            if (a == 0) continue;
            auto at = [&](int cc, int rr) {
                return cc >= 0 && rr >= 0 && cc < sw && rr < sh ? int(S->pix32[size_t(rr) * sw + cc].a) : -1;
            };
            const int X = S->x + c - N->x, Y = S->y + r - N->y; // in N
            // A neighbour at least as opaque covers that side itself, so this pixel spreads only
            // towards weaker or missing neighbours. Inside a solid area the stamp shrinks to the
            // pixel itself, which keeps the cost near the outline.
            int dy0 = at(c, r - 1) >= a ? 0 : -ryp, dy1 = at(c, r + 1) >= a ? 0 : ryp;
            int dx0 = at(c - 1, r) >= a ? 0 : -rxp, dx1 = at(c + 1, r) >= a ? 0 : rxp;
            // Clipped to N, since the shape may lie partly or wholly outside it; the range is then
            // empty and nothing is written.
            dy0 = std::max(dy0, -Y), dy1 = std::min(dy1, nh - 1 - Y);
            dx0 = std::max(dx0, -X), dx1 = std::min(dx1, nw - 1 - X);
            for (int dy = dy0; dy <= dy1; ++dy) {
                const uint8_t* row = &table[size_t(std::abs(dy)) * (rxp + 1)];
                _color_t* line = &N->pix32[size_t(Y + dy) * nw];
                for (int dx = dx0; dx <= dx1; ++dx) {
                    // 65025 is 255 * 255, so three full factors give 255. Overlapping stamps keep
                    // the largest value instead of adding up.
                    const int v = a * row[std::abs(dx)] * O / 65025;
                    if (v > line[X + dx].a) line[X + dx].a = uint8_t(v);
                }
            }
        }
        if (xo::breakRequested(host)) return broken(host);
    }
    if (A)
        for (int i = 0; i < nw * nh; ++i) N->pix32[i] = {A->pix32[i].b, A->pix32[i].g, A->pix32[i].r, N->pix32[i].a};
    const int cc[3] = {colour.b, colour.g, colour.r};
    for (int y = 0; y < nh; ++y) {
        for (int x = 0; x < nw; ++x) {
            _color_t& p = N->pix32[size_t(y) * nw + x];
            int h = p.a;
            int s = alphaAt(S, N->x + x, N->y + y);
            if (invert) {
                // Outside the flipped shape the halo counts as full, so the reversal below makes
                // it 0 and those pixels keep their colour.
                if (s < 0) h = 255;
                s = 0;
                h = 255 - h;
            }
            if (s < 0) s = 0;
            // Moves from the halo alpha to the strength g as the shape gets opaque. With h = 200,
            // g = 63 and s = 255 it gives 63 * 4096 / 255 = 1011, about a quarter of the colour.
            const int k = ((h + ((g - h) * s) / 255) * 4096) / 255;
            if (k > 0) {
                uint8_t* b = reinterpret_cast<uint8_t*>(&p);
                for (int ch = 0; ch < 3; ++ch) b[ch] = uint8_t((b[ch] * (4096 - k) + cc[ch] * k) >> 12);
            }
            p.a = uint8_t(h);
        }
        if (xo::breakRequested(host)) return broken(host);
    }
    return N.release();
}

} // namespace

int ProcessAureolDeclare(t_XoHostInfo*) { return 0; }

int AureolInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // Bytes run blue, green, red, alpha, so this is a pale blue. The alpha is of no use here:
    // rendering fills it from the opacity parameter.
    _color_t c{255, 220, 200, 0};
    f->myParamColorRGBSet(host, F_COLOUR, 0, &c, 0.5);
    f->myParamFloatSet(host, F_OPACITY, 0, 0.0, 1.0);
    f->myParamFloatSet(host, F_STRENGTH, 0, 0.25, 1.0);
    f->myParamFloatSet(host, F_RADIUS, 0, 0.25, 0.1);
    return 1;
}

// Writes only the alpha of target. Source must be another picture, because finished rows are
// stored while later rows still read source rows above and below. Returns 1 when complete.
extern "C" int ExpandAlpha(t_XoPic* target, t_XoPic* source, float radius, t_XoHostInfo* host)
{
    if (!(radius > 0)) radius = 0;
    int d = int(radius);
    if (radius > float(d)) ++d;
    d = std::min(d, 100);
    int weight[101];
    // Squared falloff: radius 4 gives 256, 144, 64, 16, 0. The d == 0 case comes first to avoid
    // dividing by a zero radius.
    for (int i = 0; i <= d; ++i)
        weight[i] = d == 0 ? 256 : i > radius ? 0 : int(256 * (1 - i / radius) * (1 - i / radius));
    const int w = target->width, h = target->height;
    std::vector<int> row;
    try {
        row.resize(size_t(std::max(w, 1)));
    } catch (const std::bad_alloc&) {
        return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int acc = 0;
            for (int j = std::max(0, y - d); j <= std::min(y + d, h - 1); ++j) {
                const int a = alphaAt(source, target->x + x, target->y + j);
                if (a < 0) continue;
                const int q = (a * weight[std::abs(j - y)]) / 255;
                // Each tap fills a share of what is still missing up to 65280 (255 * 256), so the
                // sum cannot overflow a byte after the shift. One opaque pixel at weight 144 gives
                // 143, two give 206.
                acc += ((65280 - acc) * q) >> 8;
            }
            row[size_t(x)] = acc >> 8;
        }
        for (int x = 0; x < w; ++x) {
            int B = 0;
            for (int c = std::max(0, x - d); c <= std::min(x + d, w - 1); ++c) {
                const int q = (row[size_t(c)] * weight[std::abs(c - x)]) / 255;
                B += ((65280 - B) * q) >> 8;
            }
            target->pix32[size_t(y) * w + x].a = uint8_t(B >> 8);
        }
        if (xo::breakRequested(host)) return 0;
    }
    return 1;
}

t_XoPic* AureolRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const double p = host->position;
    t_XoPic *A = nullptr, *B = nullptr;
    const intptr_t in0 = f->myParamInputGet(host, F_MAIN, 0), in1 = f->myParamInputGet(host, F_SHAPE, 0);
    if (in0 && !(A = f->myRenderPic(host, in0, host->time))) return nullptr;
    if (in1 && !(B = f->myRenderPic(host, in1, host->time))) return nullptr;
    if (!A && !B) return nullptr;
    _color_t colour{0, 0, 0, 0};
    f->myParamColorRGBGet(host, F_COLOUR, 0, &colour, p);
    colour.a = byteOf(f->myParamFloatGet(host, F_OPACITY, 0, p));
    const int g = byteOf(f->myParamFloatGet(host, F_STRENGTH, 0, p));
    float rx = float(host->width * f->myParamFloatGet(host, F_RADIUS, 0, p));
    if (!(rx > 0)) rx = 0;
    const float ry = float(rx * host->pixelAspect);
    const bool invert = xo::intOf(host, F_INVERT) != 0;
    t_XoPic* flipped = nullptr;
    if (invert) {
        // The flip needs a copy so that the rendered input keeps its own alpha.
        flipped = f->XoPicCopy(B ? B : A);
        if (!flipped) {
            xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
            return nullptr;
        }
        for (int i = 0; i < flipped->width * flipped->height; ++i)
            flipped->pix32[i].a = uint8_t(255 - flipped->pix32[i].a);
        B = flipped;
    }
    // Holds the flipped copy until return, so S stays valid through either route.
    xo::OwnedPic inverted(host, flipped);
    t_XoPic* S = B ? B : A;
    if (xo::intOf(host, F_METHOD) != 1) return stamp(host, A, S, colour, g, rx, ry, invert);

    if (!A) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    xo::OwnedPic N(host, f->XoPicCopy(A));
    if (!N) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    for (int i = 0; i < N->width * N->height; ++i) N->pix32[i].a = 0;
    if (ExpandAlpha(N.get(), S, rx, host) != 1) return nullptr;
    const int cc[3] = {colour.b, colour.g, colour.r};
    for (int y = 0; y < A->height; ++y) {
        for (int x = 0; x < A->width; ++x) {
            _color_t& n = N->pix32[size_t(y) * A->width + x];
            const _color_t a = A->pix32[size_t(y) * A->width + x];
            const int h = n.a, s = alphaAt(S, A->x + x, A->y + y);
            // Same mix as in stamp, but inversion is applied to the finished weight. With s = 0
            // and h = 100, k is 1606, or 2490 inverted, which is stored as alpha 155. Outside the
            // shape, inversion ends at 0.
            int k = s >= 0 ? ((h + (s * (g - h)) / 255) * 4096) / 255 : invert ? 4096 : (h * 4096) / 255;
            if (invert) k = 4096 - k;
            const uint8_t* ab = reinterpret_cast<const uint8_t*>(&a);
            uint8_t* nb = reinterpret_cast<uint8_t*>(&n);
            for (int ch = 0; ch < 3; ++ch) nb[ch] = uint8_t((ab[ch] * (4096 - k) + cc[ch] * k) >> 12);
            n.a = uint8_t((k * 255) >> 12);
        }
        if (xo::breakRequested(host)) {
            xo::fail(host, nullptr);
            return nullptr;
        }
    }
    return N.release();
}
