// Peel: A is peeled off like a sheet from a corner. The sheet rolls over a cylinder along a
// diagonal fold that sweeps from the corner; the lifted part is mirrored across the fold and
// shows its front, or its back shaded in the sheet colour (Transparent: the sheet unshaded).
#include <cmath>
#include <vector>

#include "shared.h"
#include "transition.h"

TW_FORWARD(Peel)

namespace {

using namespace tw;

constexpr Field kTransparent =
    boolField("Transparent", "Transparent", "Specifies whether the sheet is transparent or has a particular color.",
              "XodfHideCurve");

// c + (o - c) * frac in blue, green and red, truncated; alpha 255.
uint32_t towards(uint32_t c, uint32_t o, double frac)
{
    uint32_t v = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
        const double a = double(c >> s & 0xFF), b = double(o >> s & 0xFF);
        v |= uint32_t(int(a + (b - a) * frac)) << s;
    }
    return v;
}

int drawPeel(Frame& f)
{
    const int W = f.W, H = f.H;
    const uint32_t colour = f.colour[0];
    const bool transparent = f.v[1] != 0;
    const int corner = f.v[2];
    const bool backward = f.v[3] == 1;
    const bool right = corner == 1 || corner == 3, top = corner == 2 || corner == 3;
    const uint32_t* S = backward ? f.B : f.A;
    const uint32_t* U = backward ? f.A : f.B;

    const int D = int(std::sqrt(double(W) * W + double(H) * H));
    const int L = 2 * D;
    const double R = f32(D / 2.0);
    int P = int(f32(L * f.p));
    if (backward) P = L - P;
    const double curl = P - 1.57 * R;

    // The fold distance and the back's shade depend on s alone: one value per diagonal.
    const int diagonals = std::max(0, std::min(P, W + H + 1));
    std::vector<double> qOf(static_cast<size_t>(diagonals)), shadeOf(static_cast<size_t>(diagonals), 1.0);
    for (int s = 0; s < diagonals; ++s) {
        qOf[size_t(s)] = s >= curl ? f32(P - R * std::sin((P - s) / R)) : P - R;
        if (!transparent && P > R && s < P - R) shadeOf[size_t(s)] = f32(std::cos(1.57 * s / (P - R)));
    }

    f.copyAll(U);
    // Local y from its largest value down, local x likewise: for a corner on the right the
    // columns run upwards, for one at the top the rows do.
    for (int k = 0; k < H; ++k) {
        const int r = top ? k : H - 1 - k;
        const int y = top ? H - r : r;
        for (int n = 0; n < W; ++n) {
            const int c = right ? n : W - 1 - n;
            const int x = right ? W - c : c;
            const int s = x + y;
            const size_t own = f.at(c, r);
            if (s >= P) {
                f.out[own] = S[own];
                continue;
            }
            const double q = qOf[size_t(s)];
            const double lx = q - y, ly = q - x;
            const double fx = right ? W - lx : lx, fy = top ? H - ly : ly;
            if (!(fx >= 0 && fx < W && fy >= 0 && fy < H)) continue;
            const int tx = std::min(int(fx), W - 1), ty = std::min(int(fy), H - 1);
            const double frac = fx - int(fx);
            const size_t T = f.at(tx, ty);
            const bool edge = c == (right ? W - 1 : 0) || r == (top ? H - 1 : 0);
            if (P <= R || s >= P - R) {
                if (!edge)
                    f.out[T] = S[own];
                else
                    f.out[T] = right ? towards(U[T], S[T], frac) : towards(S[T], U[T], frac);
                continue;
            }
            const double shade = shadeOf[size_t(s)];
            const uint32_t K = transparent ? S[own] : colour;
            uint32_t v = 0xFF000000u;
            for (int b = 0; b < 24; b += 8) v |= uint32_t(int(double(K >> b & 0xFF) * shade)) << b;
            if (edge) v = right ? towards(v, S[T], frac) : towards(S[T], v, frac);
            f.out[T] = v;
        }
    }
    return 1;
}

Transition kPeel = {
    .menu = "Transitions/3D/Peel",
    .sign = "Peel (Xo plug-in SDK transition)",
    .description = "Peels Va like a sheet and shows Vb.",
    .init = PeelInit,
    .render = PeelRenderVideoRT,
    .fields = {colourField("Color", "Sheet Color", "Defines the color of the sheet which is peeled off."), kTransparent,
               selector("Corner", "Peel Corner", "Specifies the starting point of the transition.", "Bottom Left",
                        "Bottom Right", "Top Left", "Top Right"),
               selector("Direction", "Direction", "Defines the direction of the transition.", "Peel Forward",
                        "Peel Backward")},
    .steps = {setColour(0, 255, 255, 255), setInt(1, 0), setInt(2, 0), setInt(3, 0)},
};

} // namespace

TW_CALLBACKS(Peel, kPeel, drawPeel)
