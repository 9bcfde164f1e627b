// Iris Round: B shows in a circle that grows from the middle of each cell.
#include <algorithm>
#include <cmath>

#include "shared.h"
#include "transition.h"

TW_FORWARD(IrisRound)

namespace {

using namespace tw;

constexpr Field kIrisDirection =
    selector("Direction", "Direction", "Specifies whether the iris is opened or closed.", "Open Va", "Close Vb");

Transition kIrisRound = {
    .menu = "Transitions/Iris/Iris Round",
    .sign = "Iris Round (Vm plug-in SDK effect)",
    .description = "Va opens like a round iris showing Vb.",
    .init = IrisRoundInit,
    .render = IrisRoundRenderVideoRT,
    .fields = {kIrisDirection, kDivideX, kDivideY, kPenColour, kPenThickness,
               boolField("Anti-Aliasing", "Anti-Aliasing", "This option offers an improvement of quality.")},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0), setInt(5, 0)},
};

constexpr double kFar = 0.75;

// Field slots: Direction, Divide_X, Divide_Y, Color, BorderWidth, Anti-Aliasing.
int drawRound(Frame& f)
{
    const bool closing = f.v[0] == 1, aa = f.v[5] != 0;
    const int nx = f.v[1], ny = f.v[2], w = f.v[4];
    const int cw0 = int(double(f.W) / nx), ch0 = int(double(f.H) / ny), hw = cw0 / 2, hh = ch0 / 2;
    const uint32_t* O = closing ? f.B : f.A;
    const uint32_t* I = closing ? f.A : f.B;
    const uint32_t P = f.pen;
    const float D = float(std::sqrt(double(cw0 * cw0 + ch0 * ch0)));
    const float s = float(f.p * D);
    const float rad = closing ? float((D - s) * 0.5) : float(s * 0.5);
    const int64_t Q1 = int64_t(double(rad) * rad);
    const int64_t m = int64_t(w + double(rad));
    const int64_t Q2 = m * m;
    // A blend weight of the edge band, kept within [0, 1] (just past a truncated limit it would
    // fall below 0).
    auto weight = [](double v) { return double(float(std::clamp(v, 0.0, 1.0))); };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const int x0 = i * cw0, x1 = i == nx - 1 ? f.W : x0 + cw0;
            const int y0 = j * ch0, y1 = j == ny - 1 ? f.H : y0 + ch0;
            const int cx = x0 + hw, cy = y0 + hh;
            for (int y = y0; y < y1; ++y) {
                uint32_t* o = f.row(y);
                const uint32_t *in = I + f.at(0, y), *ou = O + f.at(0, y);
                const int64_t dy = cy - y;
                for (int x = x0; x < x1; ++x) {
                    const int64_t dx = cx - x;
                    const int64_t dd = dx * dx + dy * dy;
                    const int region = dd < Q1 ? 2 : dd < Q2 ? 1 : 0;
                    if (!aa) {
                        o[x] = region == 2 ? in[x] : region == 1 ? P : ou[x];
                        continue;
                    }
                    const double sd = std::sqrt(double(dd));
                    // The half extent across the edge is at most 0.7072; a pixel farther than
                    // that from every edge it could blend with keeps its material without it.
                    const double e0 = region == 2 ? rad - sd : region == 1 ? sd - rad : sd - rad - w;
                    if (e0 >= kFar && (region != 1 || w - e0 >= kFar)) {
                        o[x] = region == 2 ? in[x] : region == 1 ? P : ou[x];
                        continue;
                    }
                    double half = 0.5;
                    if (x != cx) {
                        const double a = std::atan(double(std::llabs(dy)) / double(std::llabs(dx)));
                        half = (std::cos(a) + std::sin(a)) * 0.5;
                    }
                    if (region == 2) {
                        const double e = rad - sd;
                        if (e < half)
                            o[x] = blendBytes(w > 0 ? P : ou[x], in[x], weight(1 - half + e));
                        else
                            o[x] = in[x];
                    } else if (region == 1) {
                        const double e = sd - rad;
                        if (e < half) {
                            o[x] = blendBytes(in[x], P, weight(1 - half + e));
                        } else {
                            const double g = w - e;
                            o[x] = g < half ? blendBytes(ou[x], P, weight(1 - half + g)) : P;
                        }
                    } else {
                        const double e = sd - rad - w;
                        if (e < half)
                            o[x] = blendBytes(w > 0 ? P : in[x], ou[x], weight(1 - half + e));
                        else
                            o[x] = ou[x];
                    }
                }
            }
        }
    return 1;
}

} // namespace

TW_CALLBACKS(IrisRound, kIrisRound, drawRound)
