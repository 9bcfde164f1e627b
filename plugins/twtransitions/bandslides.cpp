// Band Slide, Swap, Sliding Boxes and Sliding Quarters: whole strips move, without a pen.
#include "shared.h"
#include "transition.h"

// Builds each output frame by copying shifted strips of the pictures A and B, with no blending.
// Each effect pairs a Transition table, which holds its menu texts, callbacks and fields, with a
// render function that reads the frame size, the position f.p and the field values from Frame;
// TW_CALLBACKS at the end ties the two together. The tables name the callbacks, so the forward
// lines must stay above them. Sliding Quarters does its work in an exported function on raw pixel
// buffers. The arithmetic expects a position from 0 (only A) to 1 (only B).
TW_FORWARD(BandSlide)
TW_FORWARD(Swap)
TW_FORWARD(SlidingBoxes)
TW_FORWARD(SlidingQuarters)

XO_EXPORT void twglVTRSlidingQuarters(uint8_t* out, const uint8_t* a, const uint8_t* b, int pitch, int width,
                                      int height, double position);

namespace {

using namespace tw;

// bandSlide reads these fields by their place, the direction as f.v[0] and the band count as
// f.v[1], so the fields, the steps and those indices must change together.
Transition kBandSlide = {
    .menu = "Transitions/Slide/Band Slide",
    .sign = "Band Slide (Vm plug-in SDK effect)",
    .description = "Vb slides bandwise into Va.",
    .init = BandSlideInit,
    .render = BandSlideRenderVideoRT,
    .fields = {bandDirection("Specifies whether the bands move horizontal or vertical."), kBandCount},
    .steps = {setInt(0, 0), setInt(1, 7)},
};

// swap reads the direction as f.v[0] and hands f.v[1] and f.v[2], the two divisions, to forCells.
Transition kSwap = {
    .menu = "Transitions/Slide/Swap",
    .sign = "Swap (Vm plug-in SDK effect)",
    .description = "Vb swaps with Va from one side.",
    .init = SwapInit,
    .render = SwapRenderVideoRT,
    .fields = {bandDirection("Specifies whether the clip is substituted vertically or horizontally."), kDivideX,
               kDivideY},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1)},
};

// There are no fields here: slidingBoxes works from the position and the frame size alone.
Transition kSlidingBoxes = {
    .menu = "Transitions/Slide/Sliding Boxes",
    .sign = "Sliding Boxes (Vm plug-in SDK effect)",
    .description = "Vb slides as stripes into Va from one side.",
    .init = SlidingBoxesInit,
    .render = SlidingBoxesRenderVideoRT,
};

Transition kSlidingQuarters = {
    .menu = "Transitions/Slide/Sliding Quarters",
    .sign = "Sliding Quarters (Vm plug-in SDK effect)",
    .description = "Four quarters of Va slide out.",
    .init = SlidingQuartersInit,
    .render = SlidingQuartersRenderVideoRT,
};

// A stays in place and B slides over it, from opposite sides in even and odd bands. With W = 720
// and p = 0.25, e is 180: odd bands show B's columns 540 to 719 at the left edge, even bands show
// B's columns 0 to 179 at the right edge.
int bandSlide(Frame& f)
{
    const bool vertical = f.v[0] == 1;
    const int n = f.v[1];
    if (!vertical) {
        const int e = int(f.W * f.p);
        for (int k = 0; k < n; ++k)
            for (int y = bandStart(k, n, f.H); y < bandEnd(k, n, f.H); ++y) {
                if (k & 1) {
                    f.copy(y, 0, e, f.B, y, f.W - e);
                    f.copy(y, e, f.W, f.A, y, e);
                } else {
                    f.copy(y, 0, f.W - e, f.A, y, 0);
                    f.copy(y, f.W - e, f.W, f.B, y, 0);
                }
            }
        return 1;
    }
    // The vertical case has the bands as columns: in odd ones B enters from the last row, in even
    // ones from row 0.
    const int e = int(f.H * f.p);
    for (int y = 0; y < f.H; ++y)
        for (int k = 0; k < n; ++k) {
            const int x0 = bandStart(k, n, f.W), x1 = bandEnd(k, n, f.W);
            if (k & 1) {
                if (y < f.H - e)
                    f.copy(y, x0, x1, f.A, y, x0);
                else
                    f.copy(y, x0, x1, f.B, y - (f.H - e), x0);
            } else {
                if (y < e)
                    f.copy(y, x0, x1, f.B, y + f.H - e, x0);
                else
                    f.copy(y, x0, x1, f.A, y, x0);
            }
        }
    return 1;
}

// In each cell A and B first move apart and then close again with B in front. For a cell 100 wide,
// p = 0.25 gives s = 25: columns 0 to 74 show A from 25 on and 75 to 99 show B from 50 on. At p =
// 0.75, u is 25: columns 0 to 24 show A from 25 on and the rest shows B from 0 on.
int swap(Frame& f)
{
    const bool vertical = f.v[0] == 1;
    forCells(f.W, f.H, f.v[1], f.v[2], [&](const Cell& c, int, int) {
        if (!vertical) {
            const int s = int(f32(c.w() * f.p)), m = c.w() / 2;
            for (int y = c.y0; y < c.y1; ++y) {
                // The first form holds only up to half the cell: with 2 * s above the width, B's
                // source would start left of the cell.
                if (s <= m) {
                    f.copy(y, c.x0, c.x1 - s, f.A, y, c.x0 + s);
                    f.copy(y, c.x1 - s, c.x1, f.B, y, c.x1 - 2 * s);
                } else {
                    const int u = c.w() - s;
                    f.copy(y, c.x0, c.x0 + u, f.A, y, c.x0 + u);
                    f.copy(y, c.x0 + u, c.x1, f.B, y, c.x0);
                }
            }
            return;
        }
        const int s = int(f32(c.h() * f.p)), m = c.h() / 2;
        for (int y = c.y0; y < c.y1; ++y) {
            if (s <= m) {
                if (y < c.y1 - s)
                    f.copy(y, c.x0, c.x1, f.A, y + s, c.x0);
                else
                    f.copy(y, c.x0, c.x1, f.B, y - s, c.x0);
            } else {
                const int u = c.h() - s;
                if (y < c.y0 + u)
                    f.copy(y, c.x0, c.x1, f.A, y + u, c.x0);
                else
                    f.copy(y, c.x0, c.x1, f.B, y - u, c.x0);
            }
        }
    });
    return 1;
}

// Eight strips of B enter one after another at the left edge, and each travels to its own place,
// the rightmost first. The position is spread over the summed travel, so the strips move at one
// speed. With W = 720, s is 90 and T is 3240; p = 0.5 gives D = 1620, which leaves strip k = 2
// with its front at r = 270 on the way to E = 540.
int slidingBoxes(Frame& f)
{
    const int W = f.W;
    const int s = int(W * 0.125 + 0.5);
    // Travel lengths; a frame too narrow for eight boxes gives its last boxes no travel.
    int L[8], T = 0;
    for (int k = 0; k < 8; ++k) {
        L[k] = std::max(W - k * s, 0);
        T += L[k];
    }
    const int D = int(f32(double(T) * f.p));
    int k = 0, before = 0;
    // Stopping at 7 keeps k inside L when D reaches the full sum.
    while (k < 7 && D > before + L[k]) {
        before += L[k];
        ++k;
    }
    const int r = std::min(D - before, L[k]), E = L[k];
    for (int y = 0; y < f.H; ++y) {
        // Once the strip has wholly entered, A shows again behind it. Until then only its leading
        // r columns are drawn.
        if (r > s) {
            f.copy(y, 0, r - s, f.A, y, 0);
            f.copy(y, r - s, r, f.B, y, W - (k + 1) * s);
        } else {
            f.copy(y, 0, r, f.B, y, W - k * s - r);
        }
        f.copy(y, r, E, f.A, y, r);
        // Right of E lie the strips that have already arrived.
        f.copy(y, E, W, f.B, y, E);
    }
    return 1;
}

int slidingQuarters(Frame& f)
{
    twglVTRSlidingQuarters(reinterpret_cast<uint8_t*>(f.out), reinterpret_cast<const uint8_t*>(f.A),
                           reinterpret_cast<const uint8_t*>(f.B), f.W * 4, f.W, f.H, f.p);
    return 1;
}

} // namespace

void twglVTRSlidingQuarters(uint8_t* out8, const uint8_t* a8, const uint8_t* b8, int pitch, int w, int h, double p)
{
    if (!out8 || !a8 || !b8 || pitch < 4 || w <= 0 || h <= 0) return;
    // A stride below the width would reach past the frame: rows are at least a width apart.
    const int st = std::max(pitch / 4, w);
    // The number of rows that fit in w * h pixels at this stride, so a padded stride gives fewer
    // rows than h: w = 720, h = 576 and a stride of 800 give 518.
    const int n = int((int64_t(w) * h) / st);
    auto* out = reinterpret_cast<uint32_t*>(out8);
    const auto* A = reinterpret_cast<const uint32_t*>(a8);
    const auto* B = reinterpret_cast<const uint32_t*>(b8);
    const int hw = w / 2, hh = n / 2;
    // X runs to twice the width and Y to twice the rows, so each quarter gets a fourth of the
    // time. With w = 720, n = 576 and p = 0.375, X is 540 and Y is 432: phase 2, shifted by 180
    // columns and 144 rows.
    const int X = int(2.0 * w * p), Y = int(p * (2.0 * n));
    int phase, mx, my;
    // X alone picks the phase, so in a narrow, tall frame my can exceed the quarter: w = 4, n =
    // 100 and p = 0.3125 give phase 1 with my = 62 against 50 rows.
    if (X <= hw)
        phase = 1, mx = X, my = Y;
    else if (X <= w)
        phase = 2, mx = X - hw, my = Y - hh;
    else if (X <= w + hw)
        phase = 3, mx = X - w, my = Y - n;
    else
        phase = 4, mx = X - (w + hw), my = Y - (n + hh);
    // Quarters in the order they move: bottom-left, top-right, bottom-right, top-left.
    struct Quarter {
        int x0, x1, y0, y1;
        bool right, upper;
    } q[4] = {{0, hw, 0, hh, false, false},
              {hw, w, hh, n, true, true},
              {hw, w, 0, hh, true, false},
              {0, hw, hh, n, false, true}};
    for (int i = 0; i < 4; ++i) {
        const Quarter& Q = q[i];
        const int qn = i + 1;
        // Shifts are limited to the quarter, so nothing outside it is written or read.
        const int X1 = std::clamp(mx, 0, Q.x1 - Q.x0), Y1 = std::clamp(my, 0, Q.y1 - Q.y0);
        for (int y = Q.y0; y < Q.y1; ++y) {
            uint32_t* o = out + size_t(y) * size_t(st);
            const uint32_t* ra = A + size_t(y) * size_t(st);
            const uint32_t* rb = B + size_t(y) * size_t(st);
            if (qn != phase) {
                // Quarters that have had their turn show B, those still waiting show A.
                const uint32_t* src = qn < phase ? rb : ra;
                std::copy(src + Q.x0, src + Q.x1, o + Q.x0);
                continue;
            }
            // A pixel keeps A when the shifted source still lies in the quarter.
            const bool rowA = Q.upper ? y >= hh + Y1 : y < hh - Y1;
            const int sy = Q.upper ? y - Y1 : y + Y1;
            // For rows that no longer show A, sy can leave the frame. The clamp keeps the row
            // pointer inside it, though no pixel is then read through it.
            const uint32_t* sa = A + size_t(std::clamp(sy, 0, n - 1)) * size_t(st);
            for (int x = Q.x0; x < Q.x1; ++x) {
                const bool colA = Q.right ? x >= hw + X1 : x < hw - X1;
                o[x] = rowA && colA ? sa[Q.right ? x - X1 : x + X1] : rb[x];
            }
        }
    }
}

TW_CALLBACKS(BandSlide, kBandSlide, bandSlide)
TW_CALLBACKS(Swap, kSwap, swap)
TW_CALLBACKS(SlidingBoxes, kSlidingBoxes, slidingBoxes)
TW_CALLBACKS(SlidingQuarters, kSlidingQuarters, slidingQuarters)
