// Spiral: B replaces A along a rectangular spiral line from the edges to the middle.
#include <cmath>

#include "shared.h"
#include "transition.h"

TW_FORWARD(Spiral)

namespace {

using namespace tw;

Transition kSpiral = {
    .menu = "Transitions/Special/Spiral",
    .sign = "Spiral (Vm plug-in SDK effect)",
    .description = "Va turns spirally to Vb.",
    .init = SpiralInit,
    .render = SpiralRenderVideoRT,
    .fields = {longField("Line width", "Line Width (1..128)", 1, 128, "Defines the thickness of the spiral.")},
    .steps = {setInt(0, 8)},
};

// The four legs of ring k (from 1): lengths, a leg of negative length counting as 0.
struct Ring {
    int o;
    int64_t len[4];
    int64_t total() const { return len[0] + len[1] + len[2] + len[3]; }
};

Ring ring(int W, int H, int lw, int k)
{
    Ring g;
    g.o = (k - 1) * lw;
    const int64_t o = g.o;
    g.len[0] = std::max<int64_t>(W - 2 * o, 0);
    g.len[1] = std::max<int64_t>(H - 2 * o - lw, 0);
    g.len[2] = std::max<int64_t>(W - 2 * o - lw, 0);
    g.len[3] = std::max<int64_t>(H - 2 * o - 2 * lw, 0);
    return g;
}

// Columns [x0, x1) of rows [y0, y1) from B, cut to the frame.
void fromB(const Frame& f, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    x0 = std::max<int64_t>(x0, 0), x1 = std::min<int64_t>(x1, f.W);
    y0 = std::max<int64_t>(y0, 0), y1 = std::min<int64_t>(y1, f.H);
    for (int64_t y = y0; y < y1; ++y) f.copy(int(y), int(x0), int(x1), f.B, int(y), int(x0));
}

int spiral(Frame& f)
{
    const int W = f.W, H = f.H, lw = f.v[0];
    const int R = int(std::ceil(double(H) / (2.0 * lw)));
    int64_t T = 0;
    for (int k = 1; k <= R; ++k) T += ring(W, H, lw, k).total();
    const int64_t D = int64_t(f32(double(T) * f.p));
    if (D >= T) {
        f.copyAll(f.B);
        return 1;
    }
    int k = 1;
    int64_t before = 0;
    Ring g = ring(W, H, lw, 1);
    while (D >= before + g.total()) {
        before += g.total();
        g = ring(W, H, lw, ++k);
    }
    f.copyAll(f.A);
    // The rings before k: a frame (k - 1) * lw wide along the four edges.
    const int64_t fw = int64_t(k - 1) * lw;
    fromB(f, 0, W, 0, fw);
    fromB(f, 0, W, H - fw, H);
    fromB(f, 0, fw, fw, H - fw);
    fromB(f, W - fw, W, fw, H - fw);
    int64_t r = D - before;
    const int64_t o = g.o;
    for (int leg = 0; leg < 4 && r > 0; ++leg) {
        const int64_t n = std::min(r, g.len[leg]);
        r -= g.len[leg];
        switch (leg) {
            case 0:
                fromB(f, o, o + n, o, o + lw);
                break;
            case 1:
                fromB(f, W - o - lw, W - o, o + lw, o + lw + n);
                break;
            case 2:
                fromB(f, W - o - lw - n, W - o - lw, H - o - lw, H - o);
                break;
            case 3:
                fromB(f, o, o + lw, H - o - lw - n, H - o - lw);
                break;
        }
    }
    return 1;
}

} // namespace

TW_CALLBACKS(Spiral, kSpiral, spiral)
