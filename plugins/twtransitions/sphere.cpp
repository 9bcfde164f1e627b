// Sphere: A is wrapped onto a shrinking sphere before a background colour, the sphere spins B
// onto it, then grows out again carrying B. Each source pixel is mapped forward onto the
// sphere; targets no source reaches keep the background.
#include <algorithm>
#include <cmath>
#include <vector>

#include "transition.h"

TW_FORWARD(Sphere)

namespace {

using namespace tw;

// The target of a projected coordinate: rounded up on the far side of the centre, truncated on
// the near one, kept on the picture.
int target(double v, double centre, int size)
{
    if (!(v >= 0)) return 0;
    const double t = v >= centre ? std::ceil(v) : std::trunc(v);
    return t >= size - 1 ? size - 1 : int(t);
}

int drawSphere(Frame& f)
{
    const int W = f.W, H = f.H;
    const double w = W, h = H, cx = w / 2, cy = h / 2;
    const double a = 2.1 * w - 0.6366 * w, b = a + w, c = 2.1 * h - 0.6366 * h;
    const int t = int(10000 * f.p);
    const int ix = int(((a + b) / 10000) * t);
    const int iy = int(t * ((2 * c + h) / 10000));
    const int dir = f.v[0];

    double rx, ry;
    if (ix <= a) {
        rx = 2.1 * w - ix;
        ry = 2.1 * h - iy;
    } else if (ix <= b) {
        rx = 0.6366 * w;
        ry = 0.6366 * h;
    } else {
        rx = 0.6366 * w + (ix - b);
        ry = 0.6366 * h + (iy - (c + h));
    }
    const bool spin = ix >= a && ix < b;
    const int oh = std::clamp(int(ix - a), 0, W - 1), ov = std::clamp(int(iy - c), 0, H - 1);
    const uint32_t* still = ix < a ? f.A : f.B;

    for (int y = 0; y < H; ++y) f.fill(y, 0, W, f.colour[1]);
    std::vector<double> sinPhi(static_cast<size_t>(W)), cosPhi(static_cast<size_t>(W));
    for (int x = 0; x < W; ++x) {
        const double phi = (cx - x) / rx;
        sinPhi[size_t(x)] = std::sin(phi);
        cosPhi[size_t(x)] = std::cos(phi);
    }
    for (int y = 0; y < H; ++y) {
        const double theta = (cy - y) / ry;
        const double ct = std::cos(theta) * rx, st = std::sin(theta) * ry;
        for (int x = 0; x < W; ++x) {
            const int tx = target(cx - sinPhi[size_t(x)] * ct, cx, W);
            const int ty = target(cy - cosPhi[size_t(x)] * st, cy, H);
            uint32_t v;
            if (!spin) {
                v = still[f.at(x, y)];
            } else if (dir == 1) {
                v = x >= W - oh ? f.B[f.at(x - W + oh, y)] : f.A[f.at(x + oh, y)];
            } else if (dir == 2) {
                v = y < H - ov ? f.A[f.at(x, y + ov)] : f.B[f.at(x, y - H + ov)];
            } else if (dir == 3) {
                v = y >= ov ? f.A[f.at(x, y - ov)] : f.B[f.at(x, H - ov + y)];
            } else {
                v = x < oh ? f.B[f.at(W - oh + x, y)] : f.A[f.at(x - oh, y)];
            }
            f.out[f.at(tx, ty)] = v;
        }
    }
    return 1;
}

Transition kSphere = {
    .menu = "Transitions/3D/Sphere",
    .sign = "Sphere (Xo plug-in SDK effect)",
    .description = "Va turns into a spinning sphere showing Vb.",
    .init = SphereInit,
    .render = SphereRenderVideoRT,
    .fields = {selector("Direction", "Spin Direction", "Specifies the direction of the spinning process.",
                        "Left > Right", "Right > Left", "Top > Bottom", "Bottom > Top"),
               colourField("Color", "Background Color", "Defines the background color.")},
    .steps = {setInt(0, 0), setColour(1, 255, 255, 255)},
};

} // namespace

TW_CALLBACKS(Sphere, kSphere, drawSphere)
