// Wiper: a rectangle painted from two shapes. Each pixel is outside both, inside A only, inside B
// only or inside both; each class paints one of four colours or a ramp between two colours by
// the pixel's distances to the shapes.
#include <algorithm>
#include <cmath>

#include "carried.h"
#include "kernels.h"

// Field-id cells (32767 until a declaration fills them); the class modes follow WIPER_MODE.
int WIPER_AREA = 32767, WIPER_SHAPE_A = 32767, WIPER_SHAPE_B = 32767, WIPER_COLOUR0 = 32767, WIPER_OPACITY0 = 32767,
    WIPER_COLOUR1 = 32767, WIPER_OPACITY1 = 32767, WIPER_COLOUR2 = 32767, WIPER_OPACITY2 = 32767, WIPER_MODE = 32767;

namespace {

_color_t colourOf(t_XoHostInfo* host, int colourField, int opacityField)
{
    _color_t c{0, 0, 0, 0};
    xo::fn(host)->myParamColorRGBGet(host, colourField, 0, &c, host->position);
    const double o = xo::fn(host)->myParamFloatGet(host, opacityField, 0, host->position);
    // An opacity outside 0 to 1 is a full or an empty alpha, not a wrapped byte.
    c.a = uint8_t(std::isfinite(o) ? std::clamp(int(o * 255), 0, 255) : 0);
    return c;
}

} // namespace

int ProcessWiperDeclare(t_XoHostInfo*) { return 0; }

int WiperInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    _color_t black{0, 0, 0, 0}, white{255, 255, 255, 0}, blue{255, 0, 0, 0};
    f->myParamColorRGBSet(host, WIPER_COLOUR1, 0, &black, 0.25);
    f->myParamColorRGBSet(host, WIPER_COLOUR2, 0, &white, 0.3);
    f->myParamColorRGBSet(host, WIPER_COLOUR0, 0, &blue, 0.35);
    f->myParamFloatSet(host, WIPER_OPACITY1, 0, 0.0, 1.0);
    f->myParamFloatSet(host, WIPER_OPACITY2, 0, 0.0, 1.0);
    f->myParamFloatSet(host, WIPER_OPACITY0, 0, 0.0, 1.0);
    for (int k = 1; k <= 3; ++k) f->myParamIntSet(host, WIPER_MODE + k, 0, k);
    return 1;
}

t_XoPic* WiperRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    int X0 = 0, Y0 = 0, X1 = int(host->width) - 1, Y1 = int(host->height) - 1;
    if (TwGeo* area = f->myParamGeoGet(host, WIPER_AREA, 0)) {
        double b[4] = {0, 0, double(host->width), double(host->height)};
        f->myParamGeoHull(host, area, b, host->time);
        auto cut = [](double v) { return int(std::clamp(std::trunc(v), -32768.0, 32767.0)); };
        X0 = cut(b[0]), Y0 = cut(b[1]);
        X1 = cut(b[2]) - (std::trunc(b[2]) == b[2] ? 1 : 0);
        Y1 = cut(b[3]) - (std::trunc(b[3]) == b[3] ? 1 : 0);
        // A box turned inside out paints at least its first pixel.
        X1 = std::max(X1, X0), Y1 = std::max(Y1, Y0);
    }
    const int w = X1 - X0 + 1, h = Y1 - Y0 + 1;
    xo::OwnedPic out(host, f->myPicCreate32(w, h));
    if (!out) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    xo::OwnedPic mask(host, f->myPicCreate32(w, h));
    if (!mask) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    out->x = mask->x = int16_t(X0);
    out->y = mask->y = int16_t(Y0);
    char text[128];
    TwGeo* A = f->myParamGeoGet(host, WIPER_SHAPE_A, 0);
    TwGeo* B = f->myParamGeoGet(host, WIPER_SHAPE_B, 0);
    if (A && FillShape(host, text, mask.get(), A, host->time, 0xFFFFFFFFu) == 1)
        for (int i = 0; i < w * h; ++i) out->pix32[i].r = mask->pix32[i].r;
    for (int i = 0; i < w * h; ++i) mask->pix32[i] = {0, 0, 0, 0};
    if (B && FillShape(host, text, mask.get(), B, host->time, 0xFFFFFFFFu) == 1)
        for (int i = 0; i < w * h; ++i) out->pix32[i].g = mask->pix32[i].g;
    _color_t table[4];
    table[0] = colourOf(host, WIPER_COLOUR0, WIPER_OPACITY0);
    table[1] = colourOf(host, WIPER_COLOUR1, WIPER_OPACITY1);
    table[2] = colourOf(host, WIPER_COLOUR2, WIPER_OPACITY2);
    table[3] = {uint8_t((table[1].b + table[2].b) / 2), uint8_t((table[1].g + table[2].g) / 2),
                uint8_t((table[1].r + table[2].r) / 2), uint8_t((table[1].a + table[2].a) / 2)};
    int modes[4];
    // Modes below 0 paint colour 0.
    for (int k = 0; k < 4; ++k) modes[k] = std::max(0, xo::intOf(host, WIPER_MODE + k));
    const auto* c1 = reinterpret_cast<const uint8_t*>(&table[1]);
    const auto* c2 = reinterpret_cast<const uint8_t*>(&table[2]);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            _color_t& p = out->pix32[size_t(y) * w + x];
            const int cls = (p.r == 255 ? 1 : 0) + (p.g == 255 ? 2 : 0);
            const int mode = modes[cls];
            if (mode <= 3) {
                p = table[mode];
                continue;
            }
            const double px = X0 + x + 0.5, py = Y0 + y + 0.5;
            // Halves, so that two missing shapes (1.5e308 each) still sum to a finite value.
            const double dA = std::fabs(f->myParamGeoDistant(host, A, host->time, px, py)) / 2;
            const double dB = std::fabs(f->myParamGeoDistant(host, B, host->time, px, py)) / 2;
            const double sum = dA + dB;
            const double share = sum > 0 ? (mode == 4 ? dB : dA) / sum : 0.0;
            const int wt = std::isfinite(share) ? std::clamp(int(4096 * share), 0, 4096) : 0;
            auto* b = reinterpret_cast<uint8_t*>(&p);
            for (int c = 0; c < 4; ++c) b[c] = uint8_t((c1[c] * (4096 - wt) + c2[c] * wt) >> 12);
        }
        if (xo::breakRequested(host)) {
            xo::fail(host, nullptr);
            return nullptr;
        }
    }
    return out.release();
}
