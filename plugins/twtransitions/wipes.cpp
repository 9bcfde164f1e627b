// Wipe, Band Wipe, Chess Wipe and Windscreen Wiper: B uncovers A along a moving edge.
#include "shared.h"
#include "transition.h"

// Describes four wipe transitions and draws their frames. Each one pairs a Transition record,
// which lists the menu text, callbacks, fields and starting steps, with a render function that
// reads the field values from f.v by position and writes the output rows from pictures A and B.
// The callback names are brought in first because the records refer to them, and the closing
// TW_CALLBACKS lines tie each record to its render function. No state is kept between frames:
// everything is worked out again from the Frame passed in.
TW_FORWARD(Wipe)
TW_FORWARD(BandWipe)
TW_FORWARD(ChessWipe)
TW_FORWARD(WindscreenWiper)

namespace {

using namespace tw;

// The order of .fields is a contract with wipe(), which reads the direction as f.v[0], the
// divisions as f.v[1] and f.v[2] and the pen thickness as f.v[4]. The first argument of each step
// follows the same numbering, so inserting a field means renumbering both.
Transition kWipe = {
    .menu = "Transitions/Wipe/Wipe",
    .sign = "Wipe (Vm plug-in SDK effect)",
    .description = "Va is wiped out while Vb becomes visible.",
    .init = WipeInit,
    .render = WipeRenderVideoRT,
    .fields = {direction4("Specifies the position where Vb starts to move in."), kDivideX, kDivideY, kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

// bandWipe() reads the direction as f.v[0], where 1 selects vertical movement, and the band count
// as f.v[1], which starts at 7.
Transition kBandWipe = {
    .menu = "Transitions/Wipe/Band Wipe",
    .sign = "Band Wipe (Vm plug-in SDK effect)",
    .description = "Vb wipes out Va bandwise.",
    .init = BandWipeInit,
    .render = BandWipeRenderVideoRT,
    .fields = {bandDirection("Specifies whether the bands move horizontal or vertical."), kBandCount},
    .steps = {setInt(0, 0), setInt(1, 7)},
};

Transition kChessWipe = {
    .menu = "Transitions/Wipe/Chess Wipe",
    .sign = "Chess Wipe (Vm plug-in SDK effect)",
    .description = "Va is wiped out by a chessboard.",
    .init = ChessWipeInit,
    .render = ChessWipeRenderVideoRT,
    .fields = {direction4("Specifies the position where Vb starts to build up.")},
    .steps = {setInt(0, 0)},
};

// Uses the same positions as kWipe, so the thickness is again f.v[4]; f.v[0] equal to 0 is the
// first selector entry, "Wipe from Top".
Transition kWindscreenWiper = {
    .menu = "Transitions/Special/Windscreen Wiper",
    .sign = "Windscreen Wiper (Vm plug-in SDK effect)",
    .description = "A windscreen wiper cleans Va making Vb visible.",
    .init = WindscreenWiperInit,
    .render = WindscreenWiperRenderVideoRT,
    .fields = {selector("WiperDir", "Direction", "Specifies the position where the wiper is placed on the windscreen.",
                        "Wipe from Top", "Wipe from Bottom"),
               kDivideX, kDivideY, kPenColour, kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

// Compared directly with f.v[0], so the values 0 to 3 must stay in the order of the choices
// offered by direction4. TopBottom starts B at the highest row index and BottomTop at the lowest.
enum { LeftRight, RightLeft, TopBottom, BottomTop };

int wipe(Frame& f)
{
    const int dir = f.v[0], t = f.v[4];
    const bool horizontal = dir == LeftRight || dir == RightLeft;
    // Only the axis of movement is divided: with LeftRight and f.v[1] = 4 there are four cells
    // side by side, each wiping on its own, and f.v[2] is ignored.
    const int nx = horizontal ? f.v[1] : 1, ny = horizontal ? 1 : f.v[2];
    forCells(f.W, f.H, nx, ny, [&](const Cell& c, int, int) {
        if (horizontal) {
            const int e = int(c.w() * f.p);
            for (int y = c.y0; y < c.y1; ++y) {
                if (dir == LeftRight) {
                    // For a cell from 0 to 100 with f.p = 0.25 and t = 10, e is 25 and q is 35: B
                    // fills 0 to 25, the pen 25 to 35 and A the rest. The clamp stops the pen from
                    // running into the next cell, and at the end of the wipe it shrinks the pen to
                    // nothing.
                    const int q = std::min(c.x0 + e + t, c.x1);
                    f.copy(y, c.x0, c.x0 + e, f.B, y, c.x0);
                    f.fill(y, c.x0 + e, q, f.pen);
                    f.copy(y, q, c.x1, f.A, y, q);
                } else {
                    // The mirror case with the same numbers: A fills 0 to 65, the pen 65 to 75 and
                    // B 75 to 100.
                    const int q = std::max(c.x1 - e - t, c.x0);
                    f.copy(y, c.x0, q, f.A, y, c.x0);
                    f.fill(y, q, c.x1 - e, f.pen);
                    f.copy(y, c.x1 - e, c.x1, f.B, y, c.x1 - e);
                }
            }
            return;
        }
        const int e = int(c.h() * f.p);
        // The three half-open row ranges meet end to end and together cover the cell, so each row
        // is written once. Both directions fill in the same six bounds, which lets the loops below
        // serve either one.
        int aFrom, aTo, penFrom, penTo, bFrom, bTo;
        if (dir == TopBottom) {
            const int q = std::max(c.y1 - e - t, c.y0);
            aFrom = c.y0, aTo = q, penFrom = q, penTo = c.y1 - e, bFrom = c.y1 - e, bTo = c.y1;
        } else {
            const int q = std::min(c.y0 + e + t, c.y1);
            bFrom = c.y0, bTo = c.y0 + e, penFrom = c.y0 + e, penTo = q, aFrom = q, aTo = c.y1;
        }
        for (int y = aFrom; y < aTo; ++y) f.copy(y, c.x0, c.x1, f.A, y, c.x0);
        for (int y = penFrom; y < penTo; ++y) f.fill(y, c.x0, c.x1, f.pen);
        for (int y = bFrom; y < bTo; ++y) f.copy(y, c.x0, c.x1, f.B, y, c.x0);
    });
    return 1;
}

// Neighbouring bands move in opposite directions, chosen by the parity of the band index. The band
// count must be at least 1, because with 0 the loops write no pixel.
int bandWipe(Frame& f)
{
    const bool vertical = f.v[0] == 1;
    const int n = f.v[1];
    if (!vertical) {
        const int e = int(f.W * f.p);
        for (int i = 0; i < n; ++i)
            for (int y = bandStart(i, n, f.H); y < bandEnd(i, n, f.H); ++y) {
                // With f.W = 100 and f.p = 0.25, e is 25: odd bands show B in columns 0 to 25,
                // even bands in columns 75 to 100.
                if (i & 1) {
                    f.copy(y, 0, e, f.B, y, 0);
                    f.copy(y, e, f.W, f.A, y, e);
                } else {
                    f.copy(y, 0, f.W - e, f.A, y, 0);
                    f.copy(y, f.W - e, f.W, f.B, y, f.W - e);
                }
            }
        return 1;
    }
    const int e = int(f.H * f.p);
    for (int y = 0; y < f.H; ++y)
        for (int i = 0; i < n; ++i) {
            const int x0 = bandStart(i, n, f.W), x1 = bandEnd(i, n, f.W);
            // Even bands let B grow from row 0 upwards in index, odd bands from the last row back.
            const bool b = (i & 1) ? y >= f.H - e : y < e;
            f.copy(y, x0, x1, b ? f.B : f.A, y, x0);
        }
    return 1;
}

// The parity of the chess column of every column: trunc(x * s + 0.5), the product formed by
// adding s once per column. The same in every row, so it is taken once a frame (frames wider
// than the table take it row by row).
struct ChessColumns {
    // The table lives inside the object, so the local variable in chessWipe takes about 32 KB of
    // stack.
    static constexpr int kMax = 32768;
    uint8_t odd[kMax];
    // When this is false, odd is left unfilled; chessRun has to test it before reading the table.
    bool whole;
    ChessColumns(int W, long double s) : whole(W <= kMax)
    {
        if (!whole) return;
        long double xs = 0;
        // Adding 0.5 shifts the pattern by half a square: with s = 0.125, columns 0 to 3 give 0,
        // columns 4 to 11 give 1 and column 12 gives 0 again.
        for (int x = 0; x < W; ++x, xs += s) odd[x] = uint8_t(int(xs + 0.5L) & 1);
    }
};

// One chessboard run of row y: columns [x0, x1) at chess row cr.
void chessRun(const Frame& f, const ChessColumns& cols, int y, int x0, int x1, long double s, int cr)
{
    uint32_t* o = f.row(y);
    const uint32_t* a = f.rowA(y);
    const uint32_t* b = f.rowB(y);
    if (cols.whole) {
        const uint32_t rowOdd = uint32_t(cr & 1);
        for (int x = x0; x < x1; ++x) {
            // Turns the parity into a mask without a branch: 1 becomes all ones and the XOR below
            // yields b, 0 leaves a. B therefore shows where column and row parity differ, as in
            // the slower loop further down.
            const uint32_t take = 0u - (uint32_t(cols.odd[x]) ^ rowOdd);
            o[x] = a[x] ^ ((a[x] ^ b[x]) & take);
        }
        return;
    }
    // The sum starts at column 0 even if x0 is larger, so its rounding matches the table's and
    // square edges do not shift with the start of the run.
    long double xs = 0;
    for (int x = 0; x < x1; ++x, xs += s) {
        if (x < x0) continue;
        const int cc = int(xs + 0.5L);
        o[x] = ((cc + cr) & 1) ? b[x] : a[x];
    }
}

// Works in two halves: first a chessboard of A and B spreads over A, then solid B spreads over the
// chessboard. With f.W = 640, f.p = 0.25 gives d = 320, so half the width is chessboard; f.p =
// 0.75 gives d = 960, so 320 columns are solid B and the rest chessboard.
int chessWipe(Frame& f)
{
    const int dir = f.v[0];
    // Eight squares span the shorter side: for 640 by 480, s is 1/60 and a square is 60 pixels.
    const long double s = 8.0L / std::min(f.W, f.H);
    const ChessColumns cols(f.W, s);
    if (dir == LeftRight || dir == RightLeft) {
        const double d = 2.0 * f.W * f.p;
        // Chess rows are counted from the last row: row H-1 has v = 0.
        long double vs = 0;
        for (int y = f.H - 1; y >= 0; --y, vs += s) {
            const int cr = int(vs + 0.5L);
            if (dir == LeftRight) {
                if (d < f.W) {
                    const int e = int(d);
                    chessRun(f, cols, y, 0, e, s, cr);
                    f.copy(y, e, f.W, f.A, y, e);
                } else {
                    const int e = std::min(int(d - f.W), f.W);
                    f.copy(y, 0, e, f.B, y, 0);
                    chessRun(f, cols, y, e, f.W, s, cr);
                }
            } else {
                if (d < f.W) {
                    const int k = f.W - int(d);
                    f.copy(y, 0, k, f.A, y, 0);
                    chessRun(f, cols, y, k, f.W, s, cr);
                } else {
                    const int k = std::max(f.W - int(d - f.W), 0);
                    chessRun(f, cols, y, 0, k, s, cr);
                    f.copy(y, k, f.W, f.B, y, k);
                }
            }
        }
        return 1;
    }
    const double d = 2.0 * f.H * f.p;
    if (dir == TopBottom) {
        if (d < f.H) {
            const int k = f.H - int(d);
            for (int y = 0; y < k; ++y) f.copy(y, 0, f.W, f.A, y, 0);
            long double vs = 0;
            // Counts from row 0 even through the rows already drawn from A, so the squares stay in
            // place while the edge k moves.
            for (int y = 0; y < f.H; ++y, vs += s)
                if (y >= k) chessRun(f, cols, y, 0, f.W, s, int(vs + 0.5L));
        } else {
            const int k = std::max(f.H - int(d - f.H), 0);
            long double vs = 0;
            // Here row k - 1 has v = 0, so the squares travel with the edge.
            for (int y = k - 1; y >= 0; --y, vs += s) chessRun(f, cols, y, 0, f.W, s, int(vs + 0.5L));
            for (int y = k; y < f.H; ++y) f.copy(y, 0, f.W, f.B, y, 0);
        }
    } else {
        if (d < f.H) {
            const int e = int(d);
            long double vs = 0;
            for (int y = e - 1; y >= 0; --y, vs += s) chessRun(f, cols, y, 0, f.W, s, int(vs + 0.5L));
            for (int y = e; y < f.H; ++y) f.copy(y, 0, f.W, f.A, y, 0);
        } else {
            const int e = std::min(int(d - f.H), f.H);
            for (int y = 0; y < e; ++y) f.copy(y, 0, f.W, f.B, y, 0);
            // Row H-1 has v = e, and v grows towards row e.
            long double vs = 0;
            // Repeated addition keeps the rounding of the other running sums, where a single
            // product might land on the other side of a square boundary. With f.H = 480 and e =
            // 240 the last row starts near 4.
            for (int k = 0; k < e; ++k) vs += s;
            for (int y = f.H - 1; y >= e; --y, vs += s) chessRun(f, cols, y, 0, f.W, s, int(vs + 0.5L));
        }
    }
    return 1;
}

// Sweeps an arm across and back in each cell. Up to 180 degrees it leaves the mean of A and B
// behind it; on the way back it leaves B.
int windscreenWiper(Frame& f)
{
    const int fromTop = f.v[0] == 0, t = f.v[4];
    const int a = int(360.0 * f.p);
    const size_t n = size_t(f.W) * size_t(f.H);
    // This exit and the one for 180 handle the angles at which b would be 0, which would make the
    // division by sb below a division by zero.
    if (a == 0 || a >= 360) {
        f.copyAll(a == 0 ? f.A : f.B);
        return 1;
    }
    if (a == 180) {
        for (size_t i = 0; i < n; ++i) f.out[i] = mean(f.A[i], f.B[i]);
        return 1;
    }
    // The stroke: which side of the arm the pivot lies, the angle b the arm makes, and what
    // the arm leaves behind (the mean on the first stroke, B on the return).
    const bool first = a < 180;
    const bool armLeft = a < 90 || a >= 270;
    // Folds the sweep into 1 to 90 degrees from the horizontal: 45, 135, 225 and 315 all give 45,
    // and armLeft tells the two sides apart.
    const int b = a < 90 ? a : a < 180 ? 180 - a : a < 270 ? a - 180 : 360 - a;
    const double sb = degSin(b), cot = degCos(b) / sb;
    // Half the pen width measured along a row. Dividing by the sine keeps a slanted pen equally
    // thick across its stroke: t = 4 gives 2 at 90 degrees and 4 at 30. With t = 0 the pen range
    // is empty.
    const int half = int((t * 0.5) / sb + 0.5);
    forCells(f.W, f.H, f.v[1], f.v[2], [&](const Cell& c, int cw, int) {
        const int xc = std::min(c.x0 + (cw >> 1), c.x1);
        for (int y = c.y0; y < c.y1; ++y) {
            const int k = fromTop ? c.y1 - y : y - c.y0;
            const int off = int(k * cot);
            // At flat angles e can lie far outside the cell. That is harmless to the bounds, since
            // the loops run only over the cell's columns and merely compare x with e.
            const int e = armLeft ? xc - off : xc + off;
            uint32_t* o = f.row(y);
            const uint32_t* pa = f.rowA(y);
            const uint32_t* pb = f.rowB(y);
            // Behind the arm, in front of it, and the pen between.
            const int from = armLeft ? c.x0 : xc, to = armLeft ? xc : c.x1;
            for (int x = c.x0; x < from; ++x) o[x] = mean(pa[x], pb[x]);
            for (int x = from; x < to; ++x) {
                if (x < e - half)
                    o[x] = mean(pa[x], pb[x]);
                else if (x >= e + half)
                    o[x] = first ? pa[x] : pb[x];
                else
                    o[x] = f.pen;
            }
            for (int x = to; x < c.x1; ++x) o[x] = first ? pa[x] : pb[x];
        }
    });
    return 1;
}

} // namespace

TW_CALLBACKS(Wipe, kWipe, wipe)
TW_CALLBACKS(BandWipe, kBandWipe, bandWipe)
TW_CALLBACKS(ChessWipe, kChessWipe, chessWipe)
TW_CALLBACKS(WindscreenWiper, kWindscreenWiper, windscreenWiper)
