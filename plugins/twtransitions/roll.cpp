// Roll: A rolls up like a sheet of paper on a cylinder that travels across the frame and
// uncovers B. The rolled part is an opaque sheet shaded like a cylinder, or transparent (A seen
// wrapped around the cylinder).
#include <cmath>
#include <cstdint>
#include <vector>

#include "transition.h"

TW_FORWARD(Roll)

namespace {

using namespace tw;

constexpr Field kTransparent =
    boolField("Transparent", "Transparent", "Specifies whether the sheet is transparent or has a particular color.",
              "XodfHideCurve");

// Each of blue, green and red times k, shifted arithmetically by 8, low byte kept; alpha 255.
uint32_t shaded(uint32_t colour, int k)
{
    uint32_t v = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) v |= (uint32_t((int(colour >> s & 0xFF) * k) >> 8) & 0xFF) << s;
    return v;
}

int drawRoll(Frame& f)
{
    const int W = f.W, H = f.H;
    const uint32_t colour = f.colour[0];
    const bool transparent = f.v[1] != 0;
    const int corner = f.v[2];
    const bool vertical = corner == 2 || corner == 3;
    const bool backward = corner == 1 || corner == 2;
    const int N = vertical ? H : W, lines = vertical ? W : H;
    const double r = N / 10.0;
    const int p = int(f.p * N);
    const int m = int(4 * r);
    const int L = N - p;
    // Pixel c of line n.
    auto at = [&](int n, int c) { return vertical ? f.at(n, c) : f.at(c, n); };
    auto dest = [&](int c) {
        const int d = int(r * std::sin(backward ? (c - L) / r : (p - c) / r) + 0.5);
        return backward ? L + d : p - d;
    };

    f.copyAll(f.B);
    const bool wound = 3 * r <= p;
    const int e = wound ? 0 : int(r * std::sin(p / r) + 0.5);
    // Every line rolls alike: the source coordinates in drawing order, their destinations and
    // what lands there (-1: the source pixel, else the shaded sheet colour), worked out once.
    struct Step {
        int c, t;
        int64_t shade; // -1: front
    };
    std::vector<Step> steps;
    if (transparent) {
        const int first = backward ? L : p - 1, last = backward ? L + m - 1 : p - m - 1;
        for (int c = first; backward ? c <= last : c >= last; backward ? ++c : --c) {
            if (c < 0 || c >= N) continue;
            const int t = dest(c);
            if (t >= 0 && t < N) steps.push_back({c, t, -1});
        }
    } else {
        for (int k = 0; k < (backward ? N - L : p); ++k) {
            const int c = backward ? L + k : p - 1 - k;
            const int t = dest(c);
            if (t < 0 || t >= N) continue;
            bool back;
            if (wound)
                back = backward ? t <= L + r : t <= p + r;
            else
                back = backward ? t > L + e : t < p - e;
            if (back) {
                const int k256 = int(256 * std::cos(1.57 * (backward ? L - t : p - t) / r));
                steps.push_back({c, t, int64_t(shaded(colour, k256))});
            } else {
                steps.push_back({c, t, -1});
            }
        }
    }
    for (int n = 0; n < lines; ++n) {
        const int flat0 = backward ? 0 : p, flat1 = backward ? L : N;
        for (int c = flat1 - 1; c >= flat0; --c) f.out[at(n, c)] = f.A[at(n, c)];
        for (const Step& s : steps) f.out[at(n, s.t)] = s.shade < 0 ? f.A[at(n, s.c)] : uint32_t(s.shade);
    }
    return 1;
}

Transition kRoll = {
    .menu = "Transitions/3D/Roll",
    .sign = "Roll (Xo plug-in SDK effect)",
    .description = "Rolls Va like a sheet of paper and shows Vb.",
    .init = RollInit,
    .render = RollRenderVideoRT,
    .fields = {colourField("Color", "Sheet Color", "Defines the color of the sheet which is rolled up."), kTransparent,
               selector("Corner", "Roll Direction", "Specifies the starting point of the transition.", "Left > Right",
                        "Right > Left", "Top > Bottom", "Bottom > Top")},
    .steps = {setColour(0, 255, 255, 255), setInt(1, 0), setInt(2, 0)},
};

} // namespace

TW_CALLBACKS(Roll, kRoll, drawRoll)
