// Pin Wheel: sixteen wedges open around the middle.
#include <cmath>

#include "shared.h"
#include "transition.h"

TW_FORWARD(PinWheel)

namespace {

using namespace tw;

constexpr Field kClockwise =
    boolField("IsClockwise", "Clockwise", "Defines if Vb appears clockwise or counterclockwise.");

Transition kPinWheel = {
    .menu = "Transitions/Special/Pin Wheel",
    .sign = "Pin Wheel (Vm plug-in SDK effect)",
    .description = "Vb becomes visible through a pinwheel.",
    .init = PinWheelInit,
    .render = PinWheelRenderVideoRT,
    .fields = {kClockwise,
               boolField("Anti-Aliasing", "Anti-Aliasing", "This option offers an improvement of quality.")},
    .steps = {setInt(0, 1), setInt(1, 0)},
};

double slope(int degree) { return f32(degSin(degree) / degCos(degree)); }

// Field slots: IsClockwise, Anti-Aliasing.
int drawPinWheel(Frame& f)
{
    if (f.p == 0.0 || f.p == 1.0) {
        f.copyAll(f.p == 0.0 ? f.A : f.B);
        return 1;
    }
    const bool clockwise = f.v[0] != 0;
    const double p = clockwise ? 1.0 - f.p : f.p;
    const uint32_t* c1 = clockwise ? f.B : f.A;
    const uint32_t* c2 = clockwise ? f.A : f.B;
    const int a = int(p * 22.5);
    const double t[4] = {slope(a), slope(a + 22), slope(a + 45), slope(a + 67)};
    const double fixedSlope[3] = {f32(0.4142), 1.0, f32(2.4142)};
    const int W = f.W, H = f.H, cx = W / 2, hy = H / 2;
    auto wedge = [&](double v) {
        return (v >= 0 && v < t[0]) || (v >= fixedSlope[0] && v < t[1]) || (v >= 1.0 && v < t[2]) ||
               (v >= fixedSlope[2] && v < t[3]);
    };
    for (int y = 0; y < H; ++y) {
        const uint32_t *r1 = c1 + f.at(0, y), *r2 = c2 + f.at(0, y);
        uint32_t* o = f.row(y);
        for (int x = 0; x < W; ++x) {
            double v;
            if (y < hy)
                v = x < cx ? double(hy - y) / (cx - x) : double(x - cx) / (hy - y);
            else if (x < cx)
                v = y == hy ? 0.0 : double(cx - x) / (y - hy);
            else
                v = x == cx ? 0.0 : double(y - hy) / (x - cx);
            o[x] = wedge(v) ? r2[x] : r1[x];
        }
    }
    if (!f.v[1]) return 1;

    const double k6667 = f32(0.6667);
    // Quarters: lower left, lower right, upper left, upper right.
    for (int q = 0; q < 4; ++q) {
        const bool diag = q == 0 || q == 3;
        const int sx = q == 0 || q == 2 ? -1 : 1;
        const int sy = q < 2 ? -1 : 1;
        const int L = diag ? cx : hy;
        for (int e = 0; e < 7; ++e) {
            const bool fixed = e >= 4;
            const double s = fixed ? fixedSlope[e - 4] : t[e];
            const int b = sat(L * s + 0.5);
            const bool xMajor = diag ? b < cx : b > hy;
            int64_t M, m;
            if (xMajor) {
                M = diag ? cx : b;
                m = diag ? b : hy;
            } else {
                M = diag ? b : hy;
                m = diag ? cx : b;
            }
            int64_t d = 2 * m - M;
            const double invD = f32(1.0 / (2.0 * std::sqrt(double(L) * L + double(b) * b)));
            const double K = 2.0 * double(M) * invD;
            const bool flip = diag ^ fixed ^ !xMajor;
            const uint32_t* base = flip ? c2 : c1;
            const uint32_t* other = flip ? c1 : c2;
            // The walk goes on while it is inside the frame (y-major walks of the moving edges
            // keep one more column away from the side).
            const int margin = !xMajor && !fixed ? 1 : 0;
            int x = cx, y = hy;
            auto goes = [&] {
                const bool xs = sx < 0 ? x > margin : x < W - 1 - margin;
                const bool ys = sy < 0 ? y > 0 : y < H - 1;
                return xs && ys;
            };
            // The guard is the frame, not the walk: frames of one or two pixels put pair pixels
            // outside.
            auto put = [&](int px, int py, const uint32_t* bp, const uint32_t* op, double w) {
                if (px < 0 || px >= W || py < 0 || py >= H) return;
                const size_t src = f.at(x, y);
                f.out[f.at(px, py)] = blendBytes(bp[src], op[src], w);
            };
            int guard = W + H + 4;
            while (goes() && guard-- > 0) {
                double v;
                if (xMajor)
                    x += sx;
                else
                    y += sy;
                if (d >= 0) {
                    if (xMajor)
                        y += sy;
                    else
                        x += sx;
                    v = double(d - M);
                    d += 2 * (m - M);
                } else {
                    v = double(d + M);
                    d += 2 * m;
                }
                const double D = v * invD;
                const double w0 = D < 0 ? k6667 * -D : 0.0;
                const double w2 = k6667 * (K - D);
                if (xMajor) {
                    put(x, y, base, other, w2);
                    put(x, y - sy, base, other, w0);
                } else if (!fixed) {
                    put(x, y, base, other, w0);
                    put(x + sx, y, base, other, w2);
                } else {
                    put(x, y, base, other, w2);
                    put(x - sx, y, base, other, w0);
                }
            }
        }
    }
    return 1;
}

} // namespace

TW_CALLBACKS(PinWheel, kPinWheel, drawPinWheel)
