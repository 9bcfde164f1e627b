// Slide, Inset, Cross Split and Sliding Doors: pictures move within each cell of a grid, with a
// pen along the moving edges.
#include "shared.h"
#include "transition.h"

// Redraws the frame cell by cell: forCells cuts it into a grid, and the function for the chosen
// transition fills a cell with parts of A, parts of B and a pen line between them. Progress
// becomes a whole number of pixels per cell, and both pictures are read from within the same cell,
// so the order of the cells does not matter. The four tables share one field order, which the code
// relies on: v[0] is the direction, v[1] and v[2] the grid, v[4] the pen thickness. Options named
// Top begin at the cell's high row numbers.
TW_FORWARD(Slide)
TW_FORWARD(Inset)
TW_FORWARD(CrossSplit)
TW_FORWARD(SlidingDoors)

namespace {

using namespace tw;

// The first number is the position in a table's fields, so these defaults fit only tables with
// this field order. Thickness 0 means no pen is drawn.
constexpr Step kGridDefaults[] = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)};

Transition kSlide = {
    .menu = "Transitions/Slide/Slide",
    .sign = "Slide (Vm plug-in SDK effect)",
    .description = "Vb slides into Va from one side.",
    .init = SlideInit,
    .render = SlideRenderVideoRT,
    .fields = {direction4("Specifies the position where Vb starts to slide in."), kDivideX, kDivideY, kPenColour,
               kPenThickness},
    .steps = {kGridDefaults[0], kGridDefaults[1], kGridDefaults[2], kGridDefaults[3], kGridDefaults[4]},
};

Transition kInset = {
    .menu = "Transitions/Slide/Inset",
    .sign = "Inset (Vm plug-in SDK effect)",
    .description = "Vb slides over Va from one corner.",
    .init = InsetInit,
    .render = InsetRenderVideoRT,
    .fields = {selector("Direction", "Direction", "Specifies the starting point for the transition.", "Top Left",
                        "Top Right", "Bottom Left", "Bottom Right"),
               kDivideX, kDivideY, kPenColour, kPenThickness},
    .steps = {kGridDefaults[0], kGridDefaults[1], kGridDefaults[2], kGridDefaults[3], kGridDefaults[4]},
};

Transition kCrossSplit = {
    .menu = "Transitions/Slide/Cross Split",
    .sign = "Cross Split (Vm plug-in SDK effect)",
    .description = "Va splits into four rectangles sliding out.",
    .init = CrossSplitInit,
    .render = CrossSplitRenderVideoRT,
    .fields = {selector("Direction", "Direction", "Specifies whether the cross opens or closes.", "Open Va",
                        "Close Vb"),
               kDivideX, kDivideY, kPenColour, kPenThickness},
    .steps = {kGridDefaults[0], kGridDefaults[1], kGridDefaults[2], kGridDefaults[3], kGridDefaults[4]},
};

// Its Init sets no pen defaults: the pen keeps what the host gives a new field.
Transition kSlidingDoors = {
    .menu = "Transitions/Slide/Sliding Doors",
    .sign = "Sliding Doors (Vm plug-in SDK effect)",
    .description = "Va opens like sliding doors.",
    .init = SlidingDoorsInit,
    .render = SlidingDoorsRenderVideoRT,
    .fields = {bandDirection("Specifies whether the doors are vertically or horizontally opened."), kDivideX, kDivideY,
               kPenColour, kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1)},
};

enum { LeftRight, RightLeft, TopBottom, BottomTop };

int slide(Frame& f)
{
    const int dir = f.v[0], t = f.v[4];
    const bool horizontal = dir == LeftRight || dir == RightLeft;
    // Cutting the frame across the movement as well would change nothing, because e depends on the
    // cell's size along the movement alone. The other count therefore stays 1.
    const int nx = horizontal ? f.v[1] : 1, ny = horizontal ? 1 : f.v[2];
    forCells(f.W, f.H, nx, ny, [&](const Cell& c, int, int) {
        if (horizontal) {
            const int e = int(c.w() * f.p);
            for (int y = c.y0; y < c.y1; ++y) {
                if (dir == LeftRight) {
                    // For a cell of columns 0 to 99 with p = 0.25 and t = 4, B's columns 75 to 99
                    // land on 0 to 24, the pen takes 25 to 28 and A stands still from 29 on. Near
                    // the end q stops at x1, which keeps the pen out of the next cell.
                    const int q = std::min(c.x0 + e + t, c.x1);
                    f.copy(y, c.x0, c.x0 + e, f.B, y, c.x1 - e);
                    f.fill(y, c.x0 + e, q, f.pen);
                    f.copy(y, q, c.x1, f.A, y, q);
                } else {
                    const int q = std::max(c.x1 - e - t, c.x0);
                    f.copy(y, c.x0, q, f.A, y, c.x0);
                    f.fill(y, q, c.x1 - e, f.pen);
                    f.copy(y, c.x1 - e, c.x1, f.B, y, c.x0);
                }
            }
            return;
        }
        const int e = int(c.h() * f.p);
        if (dir == TopBottom) {
            const int q = std::max(c.y1 - e - t, c.y0);
            for (int y = c.y0; y < q; ++y) f.copy(y, c.x0, c.x1, f.A, y, c.x0);
            for (int y = q; y < c.y1 - e; ++y) f.fill(y, c.x0, c.x1, f.pen);
            for (int y = c.y1 - e; y < c.y1; ++y) f.copy(y, c.x0, c.x1, f.B, y - (c.y1 - e - c.y0), c.x0);
        } else {
            const int q = std::min(c.y0 + e + t, c.y1);
            for (int y = c.y0; y < c.y0 + e; ++y) f.copy(y, c.x0, c.x1, f.B, y + c.y1 - e - c.y0, c.x0);
            for (int y = c.y0 + e; y < q; ++y) f.fill(y, c.x0, c.x1, f.pen);
            for (int y = q; y < c.y1; ++y) f.copy(y, c.x0, c.x1, f.A, y, c.x0);
        }
    });
    return 1;
}

int inset(Frame& f)
{
    const int corner = f.v[0], t = f.v[4];
    const bool top = corner == 0 || corner == 1, left = corner == 0 || corner == 2;
    forCells(f.W, f.H, f.v[1], f.v[2], [&](const Cell& c, int, int) {
        // Only Top Left rounds half up.
        const double add = corner == 0 ? 0.5 : 0.0;
        // A cell 50 wide at p = 0.25 gives 13 columns for Top Left and 12 for the other corners.
        // At p = 1 the added half is cut off again, so B still fits the cell.
        const int ex = int(f32(c.w() * f.p + add)), ey = int(f32(c.h() * f.p + add));
        const int bx0 = left ? c.x0 : c.x1 - ex, bx1 = bx0 + ex;
        const int by0 = top ? c.y1 - ey : c.y0, by1 = by0 + ey;
        // The pen's rectangle is B's rectangle grown by t on the two sides that face into the
        // cell; the sides on the cell's border get no pen.
        const int px0 = left ? c.x0 : std::max(c.x1 - ex - t, c.x0);
        const int px1 = left ? std::min(c.x0 + ex + t, c.x1) : c.x1;
        const int py0 = top ? std::max(c.y1 - ey - t, c.y0) : c.y0;
        const int py1 = top ? c.y1 : std::min(c.y0 + ey + t, c.y1);
        // The source is chosen so that B's corner opposite the starting one leads, as if the whole
        // picture were pushed in diagonally.
        const int sx = left ? c.x1 - ex : c.x0, sy = top ? c.y0 : c.y1 - ey;
        for (int y = c.y0; y < c.y1; ++y) {
            if (y < py0 || y >= py1) {
                f.copy(y, c.x0, c.x1, f.A, y, c.x0);
                continue;
            }
            f.copy(y, c.x0, px0, f.A, y, c.x0);
            f.copy(y, px1, c.x1, f.A, y, px1);
            if (y < by0 || y >= by1) {
                f.fill(y, px0, px1, f.pen);
                continue;
            }
            f.fill(y, px0, bx0, f.pen);
            f.copy(y, bx0, bx1, f.B, sy + (y - by0), sx);
            f.fill(y, bx1, px1, f.pen);
        }
    });
    return 1;
}

int crossSplit(Frame& f)
{
    const bool close = f.v[0] == 1;
    const int t = f.v[4];
    // The pen lies inside the gap rather than on the quarters, so w is taken off both of its
    // sides. With t = 2 and a gap of columns 25 to 74, the pen takes 25 to 28 and 71 to 74. A gap
    // no wider than 2 * w has no room left for B.
    const int w = t > 0 ? t + 2 : 0;
    // Closing is opening run backwards with the pictures exchanged, so the drawing below needs no
    // second case: q shrinks from 1 to 0 instead of growing.
    const double q = close ? 1.0 - f.p : f.p;
    // Closing, the quarters of the second picture slide in over the first.
    const uint32_t* A = close ? f.B : f.A;
    const uint32_t* B = close ? f.A : f.B;
    forCells(f.W, f.H, f.v[1], f.v[2], [&](const Cell& c, int, int) {
        const int cwi = c.w(), chi = c.h();
        const int ox = int(f32(cwi * q)), oy = int(f32(chi * q));
        // Halves round outwards, so an odd remainder widens the gap: 101 columns with ox = 50 give
        // the limits 25 and 76.
        const int gx0 = (cwi - ox) / 2, gx1 = int((cwi + ox) * 0.5 + 0.5);
        const int gy0 = (chi - oy) / 2, gy1 = int((chi + oy) * 0.5 + 0.5);
        // The quarters move out by half the gap, so A's parts next to the centre stay in view and
        // its outer parts leave the cell.
        const int hx = ox / 2, hy = oy / 2;
        for (int y = c.y0; y < c.y1; ++y) {
            const int ly = y - c.y0;
            const bool bandY = gy0 + w <= ly && ly < gy1 - w, penY = gy0 <= ly && ly < gy1;
            // Rows of the bands take no A; their source row is kept inside the cell.
            const int sy = std::clamp(ly < gy0 ? y + hy : y - hy, c.y0, c.y1 - 1);
            uint32_t* o = f.row(y);
            const uint32_t* b = B + size_t(y) * size_t(f.W);
            const uint32_t* a = A + size_t(sy) * size_t(f.W);
            for (int x = c.x0; x < c.x1; ++x) {
                const int lx = x - c.x0;
                // B is tested before the pen and in both directions, so the pen lines break off
                // where the arms of the cross meet instead of running through the middle.
                if (bandY || (gx0 + w <= lx && lx < gx1 - w))
                    o[x] = b[x];
                else if (penY || (gx0 <= lx && lx < gx1))
                    o[x] = f.pen;
                else
                    o[x] = a[lx < gx0 ? x + hx : x - hx];
            }
        }
    });
    return 1;
}

int slidingDoors(Frame& f)
{
    const bool vertical = f.v[0] == 1;
    const int t = f.v[4];
    forCells(f.W, f.H, f.v[1], f.v[2], [&](const Cell& c, int, int) {
        if (!vertical) {
            // A cell of 100 columns at p = 0.5 has o = 25. B stays in its own place and shows at
            // 25 to 74, A's columns 25 to 49 are drawn at 0 to 24, and its columns 50 to 74 at 75
            // to 99.
            const int h = c.w() / 2, o = int(f32(h * f.p));
            const int l = c.x0 + h - o, r = c.x0 + h + o;
            // The pen covers the inner edge of a door and does not push it further, which is why
            // the right door is read from pr - o and not from the middle of A.
            const int pl = std::max(l - t, c.x0), pr = std::min(r + t, c.x1);
            for (int y = c.y0; y < c.y1; ++y) {
                f.copy(y, c.x0, pl, f.A, y, c.x0 + o);
                f.fill(y, pl, l, f.pen);
                f.copy(y, l, r, f.B, y, l);
                f.fill(y, r, pr, f.pen);
                f.copy(y, pr, c.x1, f.A, y, pr - o);
            }
            return;
        }
        // The same split along the rows: a row is wholly door, pen or B, so one choice per row is
        // enough.
        const int h = c.h() / 2, o = int(f32(h * f.p));
        const int l = c.y0 + h - o, r = c.y0 + h + o;
        const int pl = std::max(l - t, c.y0), pr = std::min(r + t, c.y1);
        for (int y = c.y0; y < c.y1; ++y) {
            if (y < pl)
                f.copy(y, c.x0, c.x1, f.A, y + o, c.x0);
            else if (y < l)
                f.fill(y, c.x0, c.x1, f.pen);
            else if (y < r)
                f.copy(y, c.x0, c.x1, f.B, y, c.x0);
            else if (y < pr)
                f.fill(y, c.x0, c.x1, f.pen);
            else
                f.copy(y, c.x0, c.x1, f.A, y - o, c.x0);
        }
    });
    return 1;
}

} // namespace

TW_CALLBACKS(Slide, kSlide, slide)
TW_CALLBACKS(Inset, kInset, inset)
TW_CALLBACKS(CrossSplit, kCrossSplit, crossSplit)
TW_CALLBACKS(SlidingDoors, kSlidingDoors, slidingDoors)
