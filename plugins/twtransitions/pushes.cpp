// Push and Band Push: B moves in and pushes A out of the frame.
#include "shared.h"
#include "transition.h"

TW_FORWARD(Push)
TW_FORWARD(BandPush)

namespace {

using namespace tw;

Transition kPush = {
    .menu = "Transitions/Push/Push",
    .sign = "Push (Vm plug-in SDK effect)",
    .description = "Va is pushed aside by Vb.",
    .init = PushInit,
    .render = PushRenderVideoRT,
    .fields = {direction4("Specifies the position where Vb starts to move in."), kDivideX, kDivideY, kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kBandPush = {
    .menu = "Transitions/Push/Band Push",
    .sign = "Band Push (Vm plug-in SDK effect)",
    .description = "Vb pushes Va bandwise to the side.",
    .init = BandPushInit,
    .render = BandPushRenderVideoRT,
    .fields = {bandDirection("Specifies whether the bands move horizontal or vertical."), kBandCount},
    .steps = {setInt(0, 0), setInt(1, 7)},
};

enum { LeftRight, RightLeft, TopBottom, BottomTop };

int push(Frame& f)
{
    const int dir = f.v[0], t = f.v[4];
    const bool horizontal = dir == LeftRight || dir == RightLeft;
    const int nx = horizontal ? f.v[1] : 1, ny = horizontal ? 1 : f.v[2];
    forCells(f.W, f.H, nx, ny, [&](const Cell& c, int, int) {
        if (horizontal) {
            const int e = int(c.w() * f.p);
            for (int y = c.y0; y < c.y1; ++y) {
                if (dir == LeftRight) {
                    const int q = std::min(c.x0 + e + t, c.x1);
                    f.copy(y, c.x0, c.x0 + e, f.B, y, c.x1 - e);
                    f.fill(y, c.x0 + e, q, f.pen);
                    f.copy(y, q, c.x1, f.A, y, c.x0);
                } else {
                    const int q = std::max(c.x1 - e - t, c.x0);
                    f.copy(y, c.x0, q, f.A, y, c.x0 + e);
                    f.fill(y, q, c.x1 - e, f.pen);
                    f.copy(y, c.x1 - e, c.x1, f.B, y, c.x0);
                }
            }
            return;
        }
        const int e = int(c.h() * f.p);
        if (dir == TopBottom) {
            const int q = std::max(c.y1 - e - t, c.y0);
            for (int y = c.y0; y < q; ++y) f.copy(y, c.x0, c.x1, f.A, y + e, c.x0);
            for (int y = q; y < c.y1 - e; ++y) f.fill(y, c.x0, c.x1, f.pen);
            for (int y = c.y1 - e; y < c.y1; ++y) f.copy(y, c.x0, c.x1, f.B, y - (c.y1 - e) + c.y0, c.x0);
        } else {
            const int q = std::min(c.y0 + e + t, c.y1);
            for (int y = c.y0; y < c.y0 + e; ++y) f.copy(y, c.x0, c.x1, f.B, y - c.y0 + c.y1 - e, c.x0);
            for (int y = c.y0 + e; y < q; ++y) f.fill(y, c.x0, c.x1, f.pen);
            for (int y = q; y < c.y1; ++y) f.copy(y, c.x0, c.x1, f.A, y - e, c.x0);
        }
    });
    return 1;
}

int bandPush(Frame& f)
{
    const bool vertical = f.v[0] == 1;
    const int n = f.v[1];
    if (!vertical) {
        const int e = int(f.W * f.p);
        for (int i = 0; i < n; ++i)
            for (int y = bandStart(i, n, f.H); y < bandEnd(i, n, f.H); ++y) {
                if (i & 1) {
                    f.copy(y, 0, e, f.B, y, f.W - e);
                    f.copy(y, e, f.W, f.A, y, 0);
                } else {
                    f.copy(y, 0, f.W - e, f.A, y, e);
                    f.copy(y, f.W - e, f.W, f.B, y, 0);
                }
            }
        return 1;
    }
    const int e = int(f.H * f.p);
    for (int y = 0; y < f.H; ++y)
        for (int i = 0; i < n; ++i) {
            const int x0 = bandStart(i, n, f.W), x1 = bandEnd(i, n, f.W);
            if (i & 1) {
                if (y < f.H - e)
                    f.copy(y, x0, x1, f.A, y + e, x0);
                else
                    f.copy(y, x0, x1, f.B, y - (f.H - e), x0);
            } else {
                if (y < e)
                    f.copy(y, x0, x1, f.B, y + f.H - e, x0);
                else
                    f.copy(y, x0, x1, f.A, y - e, x0);
            }
        }
    return 1;
}

} // namespace

TW_CALLBACKS(Push, kPush, push)
TW_CALLBACKS(BandPush, kBandPush, bandPush)
