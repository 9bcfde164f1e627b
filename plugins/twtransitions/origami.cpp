// Origami Unfold: B unfolds over A like a folded sheet.
// Every cell folds in three stages: the side quarters about vertical hinges, the top and bottom
// quarters about horizontal ones, then the centre block in half; the flaps turn on the same
// fixed-point leaves as the doors.
#include <algorithm>
#include <utility>

#include "leaf.h"
#include "transition.h"

TW_FORWARD(Origami)

namespace {

using namespace tw;

constexpr Field kAntiAlias = boolField("IsAntiAlias", "Anti-Aliasing", "This option offers an improvement of quality.");

Transition kOrigami = {
    .menu = "Transitions/3D/Origami Unfold",
    .sign = "Origami Unfold (Vm plug-in SDK effect)",
    .description = "Vb unfolds origami style.",
    .init = OrigamiInit,
    .render = OrigamiRenderVideoRT,
    .fields = {kDivideX, kDivideY, kPenColour, kPenThickness,
               boolField("IsUnfolding", "Unfold", "Specifies whether the origami is folded or unfolded."), kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 1), setInt(5, 0)},
};

struct Origami {
    const Frame& f;
    const uint32_t* sheet;
    const uint32_t* back;
    int W, H, cellW, cellH, qW, qH, halfW, halfH, bw, aa, ny;
    leaf::Geometry g;
    int col0 = 0, row0 = 0, colLast = 0, rowLast = 0;

    int cx(int x) const { return leaf::clamp(x, 0, W - 1); }
    int cy(int y) const { return leaf::clamp(y, 0, H - 1); }
    size_t at(int x, int y) const { return size_t(cy(y)) * size_t(W) + size_t(cx(x)); }
    int pullIn(int t) const { return int((int64_t(t) * g.m) >> 12); }
    int quarter(int t) const { return aa ? int((int64_t(t) * g.m) >> 10) & 3 : 0; }
    int stretch(int x, int size) const { return int(std::clamp<int64_t>((int64_t(x) * g.k) >> 12, 0, size - 1)); }

    // The n-th of the four mirrored places of a local position.
    int mx(int n, int x) const { return (n & 1) ? colLast - x : col0 + x; }
    int my(int n, int y) const { return (n & 2) ? rowLast - y : row0 + y; }

    // Background, pen band (blended on its edge when onEdge) or background again.
    void uncovered(int x, int y, bool band, bool onEdge, int frac) const
    {
        for (int n = 0; n < 4; ++n) {
            const size_t o = at(mx(n, x), my(n, y));
            if (!band)
                f.out[o] = back[o];
            else if (aa && onEdge)
                f.out[o] = leaf::blend4(back[o], f.pen, frac);
            else
                f.out[o] = f.pen;
        }
    }
    void flat(int x, int y) const
    {
        for (int n = 0; n < 4; ++n) {
            const size_t o = at(mx(n, x), my(n, y));
            f.out[o] = sheet[o];
        }
    }
    // The sheet at source offsets (u, v), filtered along rows (alongRows: along the source
    // column) and blended at the pulled-in edge.
    void flap(int x, int y, int u, int v, bool alongColumn, bool onEdge, int frac) const
    {
        for (int n = 0; n < 4; ++n) {
            const size_t o = at(mx(n, x), my(n, y));
            const int sc = mx(n, u), sr = my(n, v);
            uint32_t s = sheet[at(sc, sr)];
            if (aa && g.blurR > 0) {
                if (!alongColumn) {
                    const uint32_t* line = sheet + size_t(cy(sr)) * size_t(W);
                    s = leaf::box(s, sc, g.blurR, col0, colLast, W, [&](int i) { return line[i]; });
                } else {
                    const uint32_t* col = sheet + cx(sc);
                    const int hi = n < 2 ? rowLast : ny == 7 ? rowLast - 4 : rowLast - 1;
                    s = leaf::box(s, sr, g.blurR, row0, hi, H, [&](int i) { return col[size_t(i) * size_t(W)]; });
                }
            }
            if (aa && frac != 0 && onEdge) s = leaf::blend4(s, bw > 0 ? f.pen : back[o], 4 - frac);
            f.out[o] = s;
        }
    }

    void stage1() const
    {
        const int q = g.q, d0 = g.d0;
        for (int y = halfH; y >= 0; --y)
            for (int x = halfW; x >= 0; --x) {
                const int t = qW - x, pull = pullIn(t), frac = quarter(t);
                if (x < q || (x < qW && y < pull)) {
                    const bool band = bw > 0 && x + bw >= q && y + d0 >= pull;
                    uncovered(x, y, band, y + d0 == pull, frac);
                } else if (x < qW) {
                    const int u = stretch(x - q, cellW);
                    const int div = cellH - 2 * pull;
                    const int v = div <= 0 ? 0 : leaf::clamp(((y - pull) * cellH) / div, 0, cellH - 1);
                    flap(x, y, u, v, false, y == pull, frac);
                } else {
                    flat(x, y);
                }
            }
    }

    void stage2() const
    {
        const int q = g.q, d0 = g.d0;
        for (int y = halfH; y >= 0; --y) {
            const int t = qH - y, pull = pullIn(t), frac = quarter(t), xe = qW + pull;
            int v = 0, sc = -1;
            if (y >= q) {
                v = stretch(y - q, cellH);
                const int div = halfW - 2 * pull;
                sc = div <= 0 ? -1 : (halfW << 12) / div;
            }
            for (int x = halfW; x >= 0; --x) {
                if (x < qW || y < q || (x < xe && y < qH)) {
                    const bool band = bw > 0 && x + bw >= qW && y + bw >= q && (y >= qH || x + d0 >= xe);
                    uncovered(x, y, band, y < qH && x + d0 == xe, frac);
                } else if (y < qH) {
                    const int64_t off = sc < 0 ? 0 : ((int64_t(x - xe) * sc) >> 12);
                    const int u = int(std::clamp<int64_t>(qW + off, 0, cellW - 1));
                    flap(x, y, u, v, true, x == xe, frac);
                } else {
                    flat(x, y);
                }
            }
        }
    }

    void stage3() const
    {
        const int q = g.q, d0 = g.d0;
        for (int y = halfH; y >= 0; --y)
            for (int x = halfW; x >= 0; --x) {
                const int t = halfW - x, pull = pullIn(t), frac = quarter(t), ye = qH + pull;
                if (x >= qW + q && y >= ye) {
                    const int u = leaf::clamp(qW + stretch(x - qW - q, 1 << 30), 0, cellW - 1);
                    const int div = halfH - 2 * pull;
                    const int off = div <= 0 ? 0 : ((y - ye) * halfH) / div;
                    flap(x, y, u, leaf::clamp(qH + off, 0, cellH - 1), false, y == ye, frac);
                } else if (bw > 0 && x + bw >= qW + q && y + d0 >= ye && y + d0 >= qH) {
                    uncovered(x, y, true, y + d0 == ye, frac);
                }
            }
    }
};

int drawOrigami(Frame& f)
{
    Origami o{f, f.A, f.B, f.W, f.H, 0, 0, 0, 0, 0, 0, f.v[3], f.v[5], f.v[1], {}};
    const int nx = f.v[0], ny = f.v[1];
    int p = int(10000.0 * f.p);
    if (f.v[4]) {
        o.sheet = f.B;
        o.back = f.A;
        p = 10000 - p;
        std::swap(f.host->inputA, f.host->inputB);
    }
    if (p > 10000) return 1;
    o.cellW = leaf::cellSize(f.W, nx);
    o.cellH = leaf::cellSize(f.H, ny);
    o.qW = (o.cellW + 1) >> 2;
    o.halfW = (o.cellW + 1) >> 1;
    o.qH = (o.cellH + 1) >> 2;
    o.halfH = (o.cellH + 1) >> 1;
    const int stage = p <= 3333 ? 1 : p <= 6666 ? 2 : 3;
    const int L = stage == 2 ? o.qH : o.qW;
    const int u = stage == 1 ? p : stage == 2 ? p - 3333 : p - 6666;
    int factor = 4096;
    if (stage != 2 && ny > nx) factor = (nx << 12) / ny;
    if (stage == 2 && nx > ny) factor = (ny << 12) / nx;
    o.g = leaf::geometry(u, 3333, L, L - 1, false, factor, o.bw);
    if (o.bw == 0) o.g.d0 = 0;
    if (stage == 3) f.copyAll(o.back);
    for (o.row0 = 0; o.row0 < f.H; o.row0 += o.cellH)
        for (o.col0 = 0; o.col0 < f.W; o.col0 += o.cellW) {
            o.colLast = o.col0 + o.cellW - 1;
            o.rowLast = o.row0 + o.cellH - 1;
            if (stage == 1)
                o.stage1();
            else if (stage == 2)
                o.stage2();
            else
                o.stage3();
        }
    return 1;
}

} // namespace

TW_CALLBACKS(Origami, kOrigami, drawOrigami)
