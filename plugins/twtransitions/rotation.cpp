// Rotation and Flying Carpet: a picture moves along a curved path.
#include <cmath>

#include "shared.h"
#include "transition.h"

// Draws both transitions backwards from the output: for a pixel of the frame, the code works out
// which source pixel lands there. Rotation turns A about one of its corners and shows B where A
// has left; the carpet pushes B in from one side over A, on a sine wave that flattens as it
// arrives. Each call derives the whole frame from the progress p and the field values and keeps
// nothing for the next, so frames can be drawn in any order.
TW_FORWARD(Rotation)
TW_FORWARD(FlyingCarpet)

namespace {

using namespace tw;

Transition kRotation = {
    .menu = "Transitions/Slide/Rotation",
    .sign = "Rotation (Vm plug-in SDK effect)",
    .description = "Va rotates to the side showing Vb.",
    .init = RotationInit,
    .render = RotationRenderVideoRT,
    .fields = {selector("Direction", "Direction", "Defines the position of the hinge or linchpin.", "Top Left",
                        "Top Right")},
    .steps = {setInt(0, 0)},
};

Transition kFlyingCarpet = {
    .menu = "Transitions/Slide/Flying Carpet",
    .sign = "Flying Carpet (Vm plug-in SDK effect)",
    .description = "Vb flies into over Va like magic carpet.",
    .init = FlyingCarpetInit,
    .render = FlyingCarpetRenderVideoRT,
    .fields = {selector("Direction", "Direction",
                        "Specifies whether the carpet flies into the picture from the left or right.", "Left > Right",
                        "Right > Left"),
               boolField("Anti-Aliasing", "Anti-Aliasing", "This option offers an improvement of quality.")},
    .steps = {setInt(0, 0), setInt(1, 0)},
};

// The hinge is A's corner at row H - 1, in column 0 or, with right set, column W - 1. A swings
// about it by a quarter turn as p goes from 0 to 1.
int rotation(Frame& f)
{
    const bool right = f.v[0] == 1;
    const int W = f.W, H = f.H;
    const double a = (3.141592653589793 * f.p) * 0.5;
    // At an angle of 0 the value u would be infinite, and infinity times v = 0 is not a number, so
    // this end is handled before the tangent is taken.
    if (a == 0.0) {
        f.copyAll(f.A);
        return 1;
    }
    if (a >= 1.5707963267948966) {
        f.copyAll(f.B);
        return 1;
    }
    const double s = std::sin(a), c = std::cos(a), t = std::tan(a), u = 1.0 / t;
    // (X0, Y0) is where the far corner of A's hinge edge has got to. With W = H = 100 and p = 0.5,
    // the left hinge gives X0 = 71 and Y0 = 29.
    const int Y0 = int(H - W * s + 0.5);
    const int X0 = right ? int(W - W * c + 0.5) : int(W * c + 0.5);
    for (int y = 0; y < H; ++y) {
        const int v = H - 1 - y;
        uint32_t* o = f.row(y);
        const uint32_t* b = f.rowB(y);
        for (int x = 0; x < W; ++x) {
            bool sideA;
            int sx, sy;
            if (!right) {
                // A is bounded by its turned side edge in rows before Y0 and by its turned hinge
                // edge from there on. sx and sy turn the pixel back: in a 100 x 100 frame at p =
                // 0.5, pixel (0, 0) takes A at (70, 29).
                sideA = y < Y0 ? x <= sat(X0 - (Y0 - 1 - y) * t + 0.5) : x < sat(v * u + 0.5);
                sx = int(x * c + v * s + 0.5);
                sy = int((H - 1) + x * s - v * c + 0.5);
            } else {
                const int m = W - 1 - x;
                sideA = y < Y0 ? x >= sat(X0 + (Y0 - 1 - y) * t + 0.5) : x > sat((W - 1) - v * u + 0.5);
                sx = int((W - 1) - m * c - v * s + 0.5);
                sy = int((H - 1) + m * s - v * c + 0.5);
            }
            // Along the turned edges the source can fall just outside the picture: B shows.
            if (sideA && sx >= 0 && sx < W && sy >= 0 && sy < H)
                o[x] = f.A[f.at(sx, sy)];
            else
                o[x] = b[x];
        }
    }
    return 1;
}

uint8_t blend(uint32_t a, uint32_t b, int shift, double w)
{
    const int ba = int(a >> shift & 0xFF), bb = int(b >> shift & 0xFF);
    return uint8_t(std::clamp(int((ba - bb) * w + bb), 0, 255));
}

int flyingCarpet(Frame& f)
{
    const bool rightLeft = f.v[0] == 1, aa = f.v[1] != 0;
    const int W = f.W, H = f.H;
    // K falls from 1024 to 0 and takes omega from about 16 pi / W to 0: eight full waves across
    // the width at first, and B flat and in place at p = 1.
    const int K = int(1024 - f32(1024 * f.p));
    const int e = std::min(int(f32(f.p * W)), W);
    const double g = f32(H / 10.0);
    const double omega = f32(K * double(3.14159f) * 0.015625 / W);
    const int from = rightLeft ? W - e : 0, to = rightLeft ? W : e;
    for (int r = 0; r < H; ++r) {
        f.copy(r, 0, from, f.A, r, 0);
        f.copy(r, to, W, f.A, r, to);
    }
    // The wave depends on the column only: it is taken once per block of columns, and the
    // block is drawn row by row.
    constexpr int kBlock = 512;
    double wave[kBlock];
    for (int x0 = from; x0 < to; x0 += kBlock) {
        const int n = std::min(kBlock, to - x0);
        for (int i = 0; i < n; ++i) {
            const int x = x0 + i;
            wave[i] = f32(g * std::sin((rightLeft ? W - x : x) * omega));
        }
        for (int r = 0; r < H; ++r) {
            uint32_t* o = f.row(r);
            const uint32_t* a = f.rowA(r);
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i;
                const double w = wave[i];
                // The cut is towards zero: a wave of 2.75 shifts by 2 rows and leaves 0.75 as A's
                // weight on an edge row.
                const int d = int(w);
                const int sr = r + d;
                // B's own edge travels with the front: coming from the left its last e columns
                // show, from the right its first e.
                const int c = rightLeft ? x - (W - e) : x + W - e;
                if (sr < 0 || sr > H - 1) {
                    o[x] = a[x];
                    continue;
                }
                const uint32_t pb = f.B[f.at(c, sr)];
                if ((sr > 0 && sr < H - 1) || !aa) {
                    o[x] = pb;
                    continue;
                }
                // The carpet's edge row: A blended in by the fraction of the displacement. Below
                // the carpet (a negative displacement) the fraction is no weight at all: it is
                // kept in [0, 1], so the blend stays between A and B.
                const double wt = std::clamp(w - d, 0.0, 1.0);
                const uint32_t pa = a[x];
                o[x] = uint32_t(blend(pa, pb, 0, wt)) | uint32_t(blend(pa, pb, 8, wt)) << 8 |
                       uint32_t(blend(pa, pb, 16, wt)) << 16 | uint32_t(blend(pa, pb, 24, wt)) << 24;
            }
        }
    }
    return 1;
}

} // namespace

TW_CALLBACKS(Rotation, kRotation, rotation)
TW_CALLBACKS(FlyingCarpet, kFlyingCarpet, flyingCarpet)
