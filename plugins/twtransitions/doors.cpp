// Doors, Vertical Doors, Swinging Door and Vertical Swinging Door: A opens on hinges.
// Every cell's leaves turn in a fixed-point perspective; with IsDoorClosing the film runs
// backwards with B on the leaves.
#include <algorithm>
#include <utility>

#include "leaf.h"
#include "transition.h"

// Turns door leaves in perspective in each grid cell, uncovering the picture behind them.
// drawDoors, instantiated once per transition, picks the pictures and the direction of time, works
// out the cell size and gets the leaf's shape from leaf::geometry, all held in one Doors value for
// the frame. Its cell method walks a grid cell and hands shade two distances for each position, t
// from the hinge and e from the edge that perspective pinches; shade then chooses leaf, pen or
// background. Sizes have to be set before the geometry, and the geometry before the first cell.
TW_FORWARD(Doors)
TW_FORWARD(DoorsVertical)
TW_FORWARD(SwingingDoor)
TW_FORWARD(SwingingDoorVertical)

namespace {

using namespace tw;

constexpr Field kClosing =
    boolField("IsDoorClosing", "Closing Door", "Specifies whether the doors will close or open.");
constexpr Field kAntiAlias = boolField("IsAntiAlias", "Anti-Aliasing", "This option offers an improvement of quality.");

Transition kDoors = {
    .menu = "Transitions/3D/Doors",
    .sign = "Doors (Vm plug-in SDK effect)",
    .description = "Va opens like swinging doors and shows Vb.",
    .init = DoorsInit,
    .render = DoorsRenderVideoRT,
    .fields = {kDivideX, kDivideY, kPenColour, kPenThickness, kClosing, kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 0)},
};

Transition kDoorsVertical = {
    .menu = "Transitions/3D/Vertical Doors",
    .sign = "Vertical Doors (Vm plug-in SDK effect)",
    .description = "Like Doors, but doors are swinging vertical.",
    .init = DoorsVerticalInit,
    .render = DoorsVerticalRenderVideoRT,
    .fields = {kDivideX, kDivideY, kPenColour, kPenThickness, kClosing, kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 0)},
};

// The hinge field comes before the anti-aliasing one, so they take slots 5 and 6 here, while slot
// 5 is the anti-aliasing in the two-leaf transitions. drawDoors chooses its slots to match, so the
// field order must not change alone.
Transition kSwingingDoor = {
    .menu = "Transitions/3D/Swinging Door",
    .sign = "Swinging Door (Vm plug-in SDK effect)",
    .description = "Va opens like a single swinging door and shows Vb.",
    .init = SwingingDoorInit,
    .render = SwingingDoorRenderVideoRT,
    .fields = {kDivideX, kDivideY, kPenColour, kPenThickness, kClosing,
               boolField("IsLeftDoor", "Left Door Hinge", "Specifies whether the hinge is on the left or right."),
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 1), setInt(6, 0)},
};

Transition kSwingingDoorVertical = {
    .menu = "Transitions/3D/Vertical Swinging Door",
    .sign = "Vertical Swinging Door (Vm plug-in SDK effect)",
    .description = "Like Swinging Door, but the door is swinging vertical.",
    .init = SwingingDoorVerticalInit,
    .render = SwingingDoorVerticalRenderVideoRT,
    .fields = {kDivideX, kDivideY, kPenColour, kPenThickness, kClosing,
               boolField("IsTopDoor", "Top Door Hinge", "Specifies whether the hinge is at the top or bottom."),
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 1), setInt(6, 0)},
};

// Doors and Swinging turn on upright hinges, so they swing along x and pinch along y; the other
// two do the reverse. Doors and Vertical have two leaves to a cell, the others a single leaf
// across all of it.
enum class Member { Doors, Vertical, Swinging, VerticalSwinging };

// One frame of a member: the pictures, the grid and the leaf.
struct Doors {
    const Frame& f;
    // The picture on the leaf and the one behind it: A and B, or B and A when closing.
    const uint32_t* leafPic;
    const uint32_t* back;
    int W, H, cellW, cellH, halfW, halfH;
    int bw, hinge, aa, nx, ny;
    leaf::Geometry g;

    int cx(int x) const { return leaf::clamp(x, 0, W - 1); }
    int cy(int y) const { return leaf::clamp(y, 0, H - 1); }

    // Position (x, y) with swing distance t and pinch distance e; src() the leaf pixel there.
    template <typename Src>
    void shade(int x, int y, int t, int e, int pull, int frac, Src&& src) const
    {
        // A position outside the frame lands on the nearest border pixel, where the last write
        // stays, so the order of calls matters there.
        const size_t at = size_t(cy(y)) * size_t(W) + size_t(cx(x));
        uint32_t& o = f.out[at];
        if (t <= g.d && e >= pull) {
            // src is called for leaf pixels only, so callers may pass one whose offsets mean
            // nothing beyond g.d.
            const uint32_t s = src();
            // At the pinched edge, frac quarters of the pixel lie outside the leaf, so pen or
            // background is mixed in.
            if (frac != 0 && e == pull)
                o = leaf::blend4(s, bw == 0 ? back[at] : f.pen, 4 - frac);
            else
                o = s;
            return;
        }
        // The pen reaches bw positions past the leaf's free edge and g.d0 past its pinched edge.
        // With g.d 40 and bw 3, t from 41 to 43 can be pen and 44 is background.
        if (bw == 0 || t - bw > g.d || e + g.d0 < pull)
            o = back[at];
        else if (aa && e + g.d0 == pull)
            o = leaf::blend4(back[at], f.pen, frac);
        else
            o = f.pen;
    }

    // The leaf picture at source column sc (before clamping) of row sr, filtered along the row
    // within columns lo..hi.
    uint32_t rowSource(int sc, int sr, int lo, int hi) const
    {
        const uint32_t* line = leafPic + size_t(cy(sr)) * size_t(W);
        const uint32_t s = line[cx(sc)];
        if (!aa || g.blurR == 0) return s;
        return leaf::box(s, sc, g.blurR, lo, hi, W, [&](int i) { return line[i]; });
    }
    // The same along column sc, rows lo..hi, centred on row sr.
    uint32_t columnSource(int sc, int sr, int lo, int hi) const
    {
        const uint32_t* col = leafPic + cx(sc);
        const uint32_t s = col[size_t(cy(sr)) * size_t(W)];
        if (!aa || g.blurR == 0) return s;
        return leaf::box(s, sr, g.blurR, lo, hi, H, [&](int i) { return col[size_t(i) * size_t(W)]; });
    }
    // Products in 64 bits: the slopes of a one-pixel leaf on a wide cell pass the int range.
    int pullIn(int t) const { return int((int64_t(t) * g.m) >> 12); }
    // Keeps the top two of the 12 fraction bits that pullIn drops. With t 10 and g.m 1000, 10000
    // >> 12 is a pull of 2, and 10000 >> 10 is 9, whose low two bits give 1 quarter.
    int quarter(int t) const { return aa ? int((int64_t(t) * g.m) >> 10) & 3 : 0; }
    // Turns a distance on the foreshortened leaf into one in its picture, with g.k as a scale of
    // 12 fraction bits and the result kept inside the cell.
    int stretch(int x) const { return int(std::clamp<int64_t>((int64_t(x) * g.k) >> 12, 0, cellW - 1)); }
    int stretchRows(int y) const { return int(std::clamp<int64_t>((int64_t(y) * g.k) >> 12, 0, cellH - 1)); }
    // The row offset of Doors and Swinging Door; 0 where the divisor is 0 or below.
    int rowOffset(int e, int pull) const
    {
        // The leaf is div rows tall at this distance from the hinge and shows cellH rows of
        // picture. With cellH 100 and pull 10, div is 80, so e 30 reads offset 25 and e 50 reads
        // 50.
        const int div = cellH - 2 * pull;
        return div <= 0 ? 0 : leaf::clamp(((e - pull) * cellH) / div, 0, cellH - 1);
    }
    // The column scale of the vertical members, 0 where the divisor is 0 or below.
    int columnScale(int pull) const
    {
        // One division serves a whole row of pixels. A leaf with no width left gives -1, for which
        // columnOffset answers 0. With cellW 100 and pull 10 the scale is 5120, so e 30 gives
        // offset 25.
        const int div = cellW - 2 * pull;
        return div <= 0 ? -1 : (cellW << 12) / div;
    }
    int columnOffset(int e, int pull, int sc) const
    {
        return sc < 0 ? 0 : int(std::clamp<int64_t>((int64_t(e - pull) * sc) >> 12, 0, cellW - 1));
    }

    void cell(Member member, int col0, int row0) const
    {
        const int colLast = col0 + cellW - 1, rowLast = row0 + cellH - 1;
        switch (member) {
            case Member::Doors:
                // The halves overlap in the middle, and counting down lets each half write its own
                // pixels last. With cellW 100, halfW is 50: column 50 is written from the left at
                // x 50, then from the right at x 49, which stays.
                for (int y = halfH; y >= 0; --y)
                    for (int x = halfW; x >= 0; --x) {
                        const int pull = pullIn(x), frac = quarter(x);
                        const int u = stretch(x), v = rowOffset(y, pull);
                        shade(col0 + x, row0 + y, x, y, pull, frac,
                              [&] { return rowSource(col0 + u, row0 + v, col0, colLast); });
                        shade(colLast - x, row0 + y, x, y, pull, frac,
                              [&] { return rowSource(colLast - u, row0 + v, col0, colLast); });
                        shade(col0 + x, rowLast - y, x, y, pull, frac,
                              [&] { return rowSource(col0 + u, rowLast - v, col0, colLast); });
                        shade(colLast - x, rowLast - y, x, y, pull, frac,
                              [&] { return rowSource(colLast - u, rowLast - v, col0, colLast); });
                    }
                break;
            case Member::Swinging: {
                // hi bounds the smoothing filter only; the source pixel itself can come from any
                // column up to colLast.
                const int hi = nx == 7 ? colLast - (hinge ? 4 : 5) : colLast - 1;
                for (int y = halfH; y >= 0; --y)
                    for (int x = cellW - 1; x >= 0; --x) {
                        const int t = hinge ? x : cellW - 1 - x;
                        const int pull = pullIn(t), frac = quarter(t);
                        // u is counted from col0 for either hinge. With the hinge at the far side
                        // the leaf covers the cell's high columns, so g.q is taken off before
                        // stretching.
                        const int u = stretch(hinge ? x : x - g.q);
                        const int v = rowOffset(y, pull);
                        shade(col0 + x, row0 + y, t, y, pull, frac,
                              [&] { return rowSource(col0 + u, row0 + v, col0, hi); });
                        shade(col0 + x, rowLast - y, t, y, pull, frac,
                              [&] { return rowSource(col0 + u, rowLast - v, col0, hi); });
                    }
                break;
            }
            case Member::Vertical: {
                const int hi = ny == 7 ? rowLast - 4 : rowLast - 1;
                for (int y = halfH; y >= 0; --y) {
                    const int pull = pullIn(y), frac = quarter(y);
                    // Rows beyond g.d hold no leaf, so these values are not used there and the
                    // division is skipped.
                    int v = 0, sc = -1;
                    if (y <= g.d) {
                        v = stretchRows(y);
                        sc = columnScale(pull);
                    }
                    for (int x = halfW; x >= 0; --x) {
                        const int u = columnOffset(x, pull, sc);
                        shade(col0 + x, row0 + y, y, x, pull, frac,
                              [&] { return columnSource(col0 + u, row0 + v, row0, rowLast); });
                        shade(colLast - x, row0 + y, y, x, pull, frac,
                              [&] { return columnSource(colLast - u, row0 + v, row0, rowLast); });
                        shade(col0 + x, rowLast - y, y, x, pull, frac,
                              [&] { return columnSource(col0 + u, rowLast - v, row0, hi); });
                        shade(colLast - x, rowLast - y, y, x, pull, frac,
                              [&] { return columnSource(colLast - u, rowLast - v, row0, hi); });
                    }
                }
                break;
            }
            case Member::VerticalSwinging: {
                const int hi = ny == 7 ? rowLast - 4 : rowLast - 1;
                for (int y = cellH - 1; y >= 0; --y) {
                    // Buffer rows count up from the bottom, so a top hinge lies on the cell's last
                    // row.
                    const int t = hinge ? cellH - 1 - y : y;
                    const int v = stretchRows(hinge ? y - g.q : y);
                    const int pull = pullIn(t), frac = quarter(t);
                    const int sc = t <= g.d ? columnScale(pull) : -1;
                    for (int x = halfW; x >= 0; --x) {
                        const int u = columnOffset(x, pull, sc);
                        shade(col0 + x, row0 + y, t, x, pull, frac,
                              [&] { return columnSource(col0 + u, row0 + v, row0, hi); });
                        shade(colLast - x, row0 + y, t, x, pull, frac,
                              [&] { return columnSource(colLast - u, row0 + v, row0, hi); });
                    }
                }
                break;
            }
        }
    }
};

template <Member member>
int drawDoors(Frame& f)
{
    const bool single = member == Member::Swinging || member == Member::VerticalSwinging;
    const bool vertical = member == Member::Vertical || member == Member::VerticalSwinging;
    const int closing = f.v[4];
    const int hinge = single ? f.v[5] : 0, aa = f.v[single ? 6 : 5];
    int p = int(10000.0 * f.p);
    Doors d{f, f.A, f.B, f.W, f.H, 0, 0, 0, 0, f.v[3], hinge, aa, f.v[0], f.v[1], {}};
    // Closing is opening run backwards with the pictures exchanged. At f.p 0.25 the leaf carries B
    // and stands where an opening one would at 7500 of 10000.
    if (closing) {
        d.leafPic = f.B;
        d.back = f.A;
        p = 10000 - p;
        // This changes the host's own record, which keeps the exchange after the call; d already
        // holds its pictures.
        std::swap(f.host->inputA, f.host->inputB);
    }
    d.cellW = leaf::cellSize(f.W, d.nx);
    d.cellH = leaf::cellSize(f.H, d.ny);
    d.halfW = (d.cellW + 1) >> 1;
    d.halfH = (d.cellH + 1) >> 1;
    const int L = vertical ? (single ? d.cellH : d.halfH) : (single ? d.cellW : d.halfW);
    int factor = 4096;
    // 4096 stands for 1.0. Where the grid has more divisions along the hinge than across it,
    // factor becomes their ratio, so nx 2 and ny 4 give 2048.
    if (!vertical && d.ny > d.nx) factor = (d.nx << 12) / d.ny;
    if (vertical && d.nx > d.ny) factor = (d.ny << 12) / d.nx;
    d.g = leaf::geometry(p, 10000, L, single ? L - 2 : L - 1, single, factor, d.bw);
    // The loops advance by the cell size, so it must be above 0. Where the last cell hangs over
    // the frame, cx and cy fold it back to the border.
    for (int row0 = 0; row0 < f.H; row0 += d.cellH)
        for (int col0 = 0; col0 < f.W; col0 += d.cellW) d.cell(member, col0, row0);
    return 1;
}
} // namespace

TW_CALLBACKS(Doors, kDoors, drawDoors<Member::Doors>)
TW_CALLBACKS(DoorsVertical, kDoorsVertical, drawDoors<Member::Vertical>)
TW_CALLBACKS(SwingingDoor, kSwingingDoor, drawDoors<Member::Swinging>)
TW_CALLBACKS(SwingingDoorVertical, kSwingingDoorVertical, drawDoors<Member::VerticalSwinging>)
