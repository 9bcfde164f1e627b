// Builder: B is laid over A like a brick wall.
#include <algorithm>

#include "transition.h"

// Replaces A with B in every grid cell, one course of bricks at a time. Progress becomes a count
// of laid pixels, which gives the finished courses, the one in progress and how far that one has
// come. Both directions lay B; they differ in the end from which courses and cells are counted.
TW_FORWARD(Builder)

namespace {

using namespace tw;

Transition kBuilder = {
    .menu = "Transitions/Special/Builder",
    .sign = "Builder (Vm plug-in SDK effect)",
    .description = "Vb builds up like a wall.",
    .init = BuilderInit,
    .render = BuilderRenderVideoRT,
    .fields = {selector("Direction", "Direction", "Specifies whether Vb is built up or Va built down.", "Build Vb Up",
                        "Build Va Down"),
               kDivideX, kDivideY},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1)},
};

// Field slots: Direction, Divide_X, Divide_Y.
int drawBuilder(Frame& f)
{
    const bool down = f.v[0] == 1;
    const int nx = f.v[1], ny = f.v[2];
    const int cw = (f.W + nx - 1) / nx, ch = (f.H + ny - 1) / ny;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const int x0 = i * cw, x1 = std::min(x0 + cw, f.W);
            const int cellW = x1 - x0, cellH = std::min(ch, f.H - j * ch);
            // Cells past the frame's edge draw nothing.
            if (cellW <= 0 || cellH <= 0) continue;
            // A course is a tenth of the cell's height, rounded up, so n is at most 10. With cellH
            // 95, bh and n are both 10 and the last course has 5 rows. With cellW 100 and f.p
            // 0.25, laid is 250, so k is 3 and partial is 50.
            const int bh = (cellH + 9) / 10;
            const int n = (cellH + bh - 1) / bh;
            const int laid = int(float(double(n) * cellW * f.p));
            // At full progress no course falls short, so k stays at n and partial becomes the
            // whole width.
            int k = n;
            for (int c = 1; c <= n; ++c)
                if (laid < c * cellW) {
                    k = c;
                    break;
                }
            const int partial = std::clamp(laid - (k - 1) * cellW, 0, cellW);
            // Buffer rows of the cell: [r0, r0 + cellH); courses count from its bottom (Direction 0)
            // or from its top (Direction 1).
            const int r0 = down ? j * ch : f.H - j * ch - cellH;
            for (int t = cellH - 1; t >= 0; --t) {
                const int y = r0 + t;
                const int course = (down ? cellH - 1 - t : t) / bh + 1;
                if (course < k) {
                    f.copy(y, x0, x1, f.B, y, x0);
                } else if (course > k) {
                    f.copy(y, x0, x1, f.A, y, x0);
                } else if (k % 2) {
                    // Odd courses grow from the left, even ones from the right.
                    f.copy(y, x0, x0 + partial, f.B, y, x0);
                    f.copy(y, x0 + partial, x1, f.A, y, x0 + partial);
                } else {
                    f.copy(y, x0, x1 - partial, f.A, y, x0);
                    f.copy(y, x1 - partial, x1, f.B, y, x1 - partial);
                }
            }
        }
    return 1;
}

} // namespace

TW_CALLBACKS(Builder, kBuilder, drawBuilder)
