// Iris Cross, Iris Diamond, Iris Squared and Iris Star: B shows in a shape that grows from
// the middle of each cell.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "shared.h"
#include "transition.h"

TW_FORWARD(IrisCross)
TW_FORWARD(IrisDiamond)
TW_FORWARD(IrisSquared)
TW_FORWARD(IrisStar)

namespace {

using namespace tw;

constexpr Field kIrisDirection =
    selector("Direction", "Direction", "Specifies whether the iris is opened or closed.", "Open Va", "Close Vb");

// Iris reads these slots by number for all four effects, so the first five fields must keep one
// order in each table.
Transition kIrisCross = {
    .menu = "Transitions/Iris/Iris Cross",
    .sign = "Iris Cross (Vm plug-in SDK effect)",
    .description = "Va opens like a cross iris showing Vb.",
    .init = IrisCrossInit,
    .render = IrisCrossRenderVideoRT,
    .fields = {kIrisDirection, kDivideX, kDivideY, kPenColour, kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kIrisDiamond = {
    .menu = "Transitions/Iris/Iris Diamond",
    .sign = "Iris Diamond (Vm plug-in SDK effect)",
    .description = "Va opens like a diamond iris showing Vb.",
    .init = IrisDiamondInit,
    .render = IrisDiamondRenderVideoRT,
    .fields = {kIrisDirection, kDivideX, kDivideY, kPenColour, kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kIrisSquared = {
    .menu = "Transitions/Iris/Iris Squared",
    .sign = "Iris Squared (Vm plug-in SDK effect)",
    .description = "Va opens like a squared iris showing Vb.",
    .init = IrisSquaredInit,
    .render = IrisSquaredRenderVideoRT,
    .fields = {kIrisDirection, kDivideX, kDivideY, kPenColour, kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kIrisStar = {
    .menu = "Transitions/Iris/Iris Star",
    .sign = "Iris Star (Vm plug-in SDK effect)",
    .description = "Va opens like a star-shaped iris showing Vb.",
    .init = IrisStarInit,
    .render = IrisStarRenderVideoRT,
    .fields = {kIrisDirection, kDivideX, kDivideY, kPenColour, kPenThickness,
               selector("SmoothingFactor", "Gauss Filter", "This filter allows you to add a kind of blur effect.",
                        "None", "Small", "Medium", "Large")},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0), setInt(5, 0)},
};

// Field slots: Direction, Divide_X, Divide_Y, Color, BorderWidth, SmoothingFactor.
struct Iris {
    const Frame& f;
    bool closing;
    int bw; // BorderWidth as read
    int cw0, ch0, hw, hh;
    // The shape itself is drawn from inside. Closing swaps the two pictures here and the draw
    // functions reverse the size, so A shrinks over B.
    const uint32_t* outside;
    const uint32_t* inside;

    explicit Iris(const Frame& fr)
        : f(fr),
          closing(fr.v[0] == 1),
          bw(fr.v[4]),
          cw0(int(double(fr.W) / fr.v[1])),
          ch0(int(double(fr.H) / fr.v[2])),
          hw(cw0 / 2),
          hh(ch0 / 2),
          outside(closing ? fr.B : fr.A),
          inside(closing ? fr.A : fr.B)
    {
    }
    // Cells column of cells by column of cells from the left, each from its bottom cell up.
    template <typename F>
    void cells(F&& each) const
    {
        // The order matters to drawStar, whose blur in one cell can read pixels that earlier cells
        // have already changed.
        const int nx = f.v[1], ny = f.v[2];
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                // The last column and row run to the frame's edge to take up what rounding left: 3
                // cells over W 100 span 0..33, 33..66 and 66..100.
                Cell c{i * cw0, i == nx - 1 ? f.W : i * cw0 + cw0, j * ch0, j == ny - 1 ? f.H : j * ch0 + ch0};
                each(c);
            }
    }
    // 0 outside, 1 pen, 2 inside.
    void put(int x, int y, int region) const
    {
        const size_t i = f.at(x, y);
        f.out[i] = region == 2 ? inside[i] : region == 1 ? f.pen : outside[i];
    }
};

// No border for 0; otherwise two more than asked, so 1 draws 3 pixels.
int penOf(int bw) { return bw ? bw + 2 : 0; }

int drawCross(Frame& f)
{
    const Iris s(f);
    const int w = penOf(s.bw);
    s.cells([&](const Cell& c) {
        const int cw = c.w(), ch = c.h();
        int a = int(f32(cw * f.p)), b = int(f32(ch * f.p));
        if (s.closing) {
            a = cw - a;
            b = ch - b;
        }
        // One arm is columns [L, R), the other rows [T, Bt), centred with the odd pixel rounded
        // outwards: cw 100 at p 0.25 gives a 25, L 37, R 63.
        const int L = (cw - a) / 2, R = (cw + a + 1) / 2, T = (ch - b) / 2, Bt = (ch + b + 1) / 2;
        for (int y = c.y0; y < c.y1; ++y) {
            const int ry = y - c.y0;
            // The pen takes w pixels from inside the arm's edges, so an arm no wider than 2 * w
            // has no inner part of its own.
            const bool rowOuter = ry >= T && ry < Bt, rowInner = ry >= T + w && ry < Bt - w;
            for (int x = c.x0; x < c.x1; ++x) {
                const int rx = x - c.x0;
                const bool outer = rowOuter || (rx >= L && rx < R);
                const bool inner = rowInner || (rx >= L + w && rx < R - w);
                s.put(x, y, !outer ? 0 : inner ? 2 : 1);
            }
        }
    });
    return 1;
}

int drawDiamond(Frame& f)
{
    const Iris s(f);
    const int w = penOf(s.bw);
    const float R = float(std::sqrt(((s.cw0 * s.cw0) / 4 + (s.ch0 * s.ch0) / 4) / 0.71));
    int r = int(f32(f.p * R));
    // Closing runs the radius back from R to 0.
    if (s.closing) r = int(R - r);
    s.cells([&](const Cell& c) {
        const int cx = c.x0 + s.hw, cy = c.y0 + s.hh;
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x) {
                // Doubled distance |dx| + |dy|, taken from the pixel's centre in x, to stay in
                // integers. With r 3 the middle row has 5 < 6 both at cx + 2 and at cx - 3, so six
                // columns lie evenly about cx.
                const int d = std::abs(2 * (x - cx) + 1) + 2 * std::abs(y - cy);
                s.put(x, y, d < 2 * r ? 2 : d < 2 * (r + w) ? 1 : 0);
            }
    });
    return 1;
}

int drawSquared(Frame& f)
{
    const Iris s(f);
    const int w = penOf(s.bw);
    // Each side grows with its own cell edge, which keeps the cell's proportions: 200 x 100 at p
    // 0.5 gives hx 50 and hy 25.
    int hx = int(f32(s.cw0 * 0.5 * f.p)), hy = int(f32(f.p * s.ch0 * 0.5));
    if (s.closing) {
        hx = int(s.cw0 * 0.5 - hx);
        hy = int(s.ch0 * 0.5 - hy);
    }
    s.cells([&](const Cell& c) {
        const int cx = c.x0 + s.hw, cy = c.y0 + s.hh;
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x) {
                const bool inner = x >= cx - hx && x < cx + hx && y >= cy - hy && y < cy + hy;
                // Here the pen lies outside the opening; the loops stop at the cell's bounds, so
                // it can't spill into a neighbour.
                const bool outer = x >= cx - hx - w && x < cx + hx + w && y >= cy - hy - w && y < cy + hy + w;
                s.put(x, y, inner ? 2 : outer ? 1 : 0);
            }
    });
    return 1;
}

// A ten-cornered star and its even-odd test, a row at a time.
struct Star {
    int X[10], Y[10];
    Star(const Cell& c, int hw, int hh, int po, int pi)
    {
        static constexpr double ax[10] = {0, 0.587, 0.951, 0.951, 0.587, 0, -0.587, -0.951, -0.951, -0.587};
        static constexpr double ay[10] = {1, 0.809, 0.309, -0.309, -0.809, -1, -0.809, -0.309, 0.309, 0.809};
        for (int k = 0; k < 10; ++k) {
            // Corners lie 36 degrees apart, the first towards higher rows; even ones are tips at
            // radius po, odd ones notches at pi.
            const int P = k % 2 ? pi : po;
            X[k] = c.x0 + int(hw + ax[k] * P);
            Y[k] = c.y1 - int(hh - ay[k] * P);
        }
    }
    // The crossings of row y, sorted; a pixel x is inside when an odd number lie beyond it.
    int crossings(int y, int* xs) const
    {
        int n = 0;
        for (int k = 0; k < 10; ++k) {
            const int m = k == 0 ? 9 : k - 1;
            const int yk = Y[k], ym = Y[m];
            // Half open in y: a corner where the outline passes through a row counts once, and a
            // level edge is skipped, which also keeps ym - yk from being 0.
            if ((yk <= y && y < ym) || (ym <= y && y < yk)) xs[n++] = X[k] + ((X[m] - X[k]) * (y - yk)) / (ym - yk);
        }
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
        return n;
    }
};

// For row y, inside[x - x0] for columns [x0, x1).
void starRow(const Star& s, int y, int x0, int x1, bool* in)
{
    int xs[10];
    const int n = s.crossings(y, xs);
    int k = 0; // crossings at or before x
    for (int x = x0; x < x1; ++x) {
        while (k < n && xs[k] <= x) ++k;
        // With crossings at 10 and 20, x 9 has two beyond it and is out, 10..19 have one and are
        // in, 20 has none.
        in[x - x0] = ((n - k) & 1) != 0;
    }
}

int drawStar(Frame& f)
{
    const Iris s(f);
    const int bw = s.bw;
    // The full size of r, for a 400 x 300 cell max(210.3, 185.4). Tips reach twice r, so they pass
    // the cell's edge well before the end.
    const double R = std::max(s.cw0 * 0.5 / 0.951, s.ch0 * 0.5 / 0.809);
    int r = int(R * f.p);
    if (s.closing) r = int(R - r);
    // Odd widths, so half reaches equally far to either side: 13 covers 6 + 1 + 6.
    const int k = f.v[5] == 1 ? 5 : f.v[5] == 2 ? 9 : f.v[5] == 3 ? 13 : 1;
    std::unique_ptr<bool[]> inner(new bool[size_t(f.W) * 2]);
    bool* outer = inner.get() + f.W;
    auto shapes = [&](const Cell& c) {
        // The first star carries the pen rim, the second the opening. bw 4 and r 100 give radii
        // 206 and 104 against 200 and 100; bw 0 makes the two equal and leaves no pen.
        return std::pair{Star(c, s.hw, s.hh, int(1.5 * bw + 2 * r), bw + r), Star(c, s.hw, s.hh, 2 * r, r)};
    };
    s.cells([&](const Cell& c) {
        const auto [out, in] = shapes(c);
        for (int y = c.y0; y < c.y1; ++y) {
            starRow(out, y, c.x0, c.x1, outer);
            starRow(in, y, c.x0, c.x1, inner.get());
            for (int x = c.x0; x < c.x1; ++x) s.put(x, y, inner[x - c.x0] ? 2 : outer[x - c.x0] ? 1 : 0);
        }
    });
    // The blur runs over the finished frame, cell by cell in the same order.
    BoxRows box(f.out, f.W, f.H, k);
    const int half = k / 2;
    s.cells([&](const Cell& c) {
        const auto [out, in] = shapes(c);
        for (int y = c.y0; y < c.y1; ++y) {
            starRow(out, y, c.x0, c.x1, outer);
            starRow(in, y, c.x0, c.x1, inner.get());
            // A row that neither star touches stays as drawn.
            if (std::none_of(outer, outer + (c.x1 - c.x0), [](bool b) { return b; }) &&
                std::none_of(inner.get(), inner.get() + (c.x1 - c.x0), [](bool b) { return b; }))
                continue;
            box.start(y, std::max(c.x0 - half, 0), std::min(c.x1 + half, f.W));
            uint32_t* o = f.row(y);
            for (int x = c.x0; x < c.x1; ++x) {
                // A pixel in both stars is averaged twice, one in the rim alone once.
                for (const bool hit : {outer[x - c.x0], inner[x - c.x0]}) {
                    if (!hit) continue;
                    const uint32_t v = box.mean(x);
                    // Called while o[x] still holds the old value; box is told of each change
                    // because later means in the row draw on it.
                    box.wrote(x, o[x], v);
                    o[x] = v;
                }
            }
        }
    });
    return 1;
}

} // namespace

TW_CALLBACKS(IrisCross, kIrisCross, drawCross)
TW_CALLBACKS(IrisDiamond, kIrisDiamond, drawDiamond)
TW_CALLBACKS(IrisSquared, kIrisSquared, drawSquared)
TW_CALLBACKS(IrisStar, kIrisStar, drawStar)
