// Shredder: A is torn into strips behind a ragged front.
#include <algorithm>
#include <cstdlib>

#include "transition.h"

TW_FORWARD(Shredder)

namespace {

using namespace tw;

Transition kShredder = {
    .menu = "Transitions/Special/Shredder",
    .sign = "Shredder (Vm plug-in SDK effect)",
    .description = "Va is shredded making Vb visible.",
    .init = ShredderInit,
    .render = ShredderRenderVideoRT,
    .fields = {direction4("Specifies the direction from where the shredder starts.")},
    .steps = {setInt(0, 0)},
};

// The edge of a strip: the front less a random lag below the room left, at least 0. One draw a
// strip while the front is short of the far side.
int stripEdge(int front, int size, int m)
{
    if (front >= size) return size;
    const uint64_t r = uint64_t(std::rand());
    const int offset = int((uint64_t(m) * r) % uint64_t(size - front));
    return std::max(front - offset, 0);
}

int drawShredder(Frame& f)
{
    const int d = f.v[0];
    if (d == 2 || d == 3) {
        const int front = int(f.H * f.p);
        for (int x = 0; x < f.W; ++x) {
            const int edge = stripEdge(front, f.H, f.W - 1 - x);
            // Rows [lo, hi) take B.
            const int lo = d == 3 ? 0 : f.H - edge, hi = d == 3 ? edge : f.H;
            for (int y = 0; y < f.H; ++y) f.out[f.at(x, y)] = (y >= lo && y < hi ? f.B : f.A)[f.at(x, y)];
        }
        return 1;
    }
    const int front = int(f.W * f.p);
    for (int y = 0; y < f.H; ++y) {
        const int edge = stripEdge(front, f.W, f.H - 1 - y);
        if (d == 1) {
            f.copy(y, 0, f.W - edge, f.A, y, 0);
            f.copy(y, f.W - edge, f.W, f.B, y, f.W - edge);
        } else {
            f.copy(y, 0, edge, f.B, y, 0);
            f.copy(y, edge, f.W, f.A, y, edge);
        }
    }
    return 1;
}

} // namespace

TW_CALLBACKS(Shredder, kShredder, drawShredder)
