// Cross Stretch and Cube Stretch: B moves in squeezed into the part it covers, A squeezed into
// the rest; Cube Stretch also magnifies both towards the line between them.
#include "shared.h"
#include "transition.h"

TW_FORWARD(CrossStretch)
TW_FORWARD(CubeStretch)

namespace {

using namespace tw;

Transition kCrossStretch = {
    .menu = "Transitions/Stretch/Cross Stretch",
    .sign = "Cross Stretch (Vm plug-in SDK effect)",
    .description = "Va is squeezed by stretching Vb.",
    .init = CrossStretchInit,
    .render = CrossStretchRenderVideoRT,
    .fields = {direction4("Specifies the position where Vb starts to move in."), kDivideX, kDivideY, kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kCubeStretch = {
    .menu = "Transitions/Stretch/Cube Stretch",
    .sign = "Cube Stretch (Vm plug-in SDK effect)",
    .description = "Like Cross Stretch but looks 3-dimensional.",
    .init = CubeStretchInit,
    .render = CubeStretchRenderVideoRT,
    .fields = {direction4("Specifies the position where Vb starts to move in."), kDivideX, kDivideY, kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

enum { LeftRight, RightLeft, TopBottom, BottomTop };

// One band along the mode's axis: output positions [from, to), source positions counted from
// the cell's start, squeezed by inv; depth factor tn and the outer edge the depth is measured
// from (cube only).
struct Band {
    int from, to;
    const uint32_t* pic;
    double inv;
    double tn;
    bool fromStart; // depth measured from the cell's start (x0 or y0), else from its end
};

template <bool Cube>
void drawBand(const Frame& f, const Cell& c, bool horizontal, const Band& b)
{
    const int cw = c.w(), ch = c.h();
    if (horizontal) {
        // Source column and magnification depend on the column only: taken once per block of
        // columns, the block drawn row by row.
        constexpr int kBlock = 512;
        int column[kBlock];
        double depth[kBlock], scale[kBlock];
        for (int x0 = b.from; x0 < b.to; x0 += kBlock) {
            const int n = std::min(kBlock, b.to - x0);
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i;
                column[i] = std::min(c.x0 + int((x - b.from) * b.inv), c.x1 - 1);
                depth[i] = b.tn * (b.fromStart ? x - c.x0 : c.x1 - x);
                scale[i] = ch / (ch + 2.0 * depth[i]);
            }
            for (int y = c.y0; y < c.y1; ++y) {
                uint32_t* o = f.row(y) + x0;
                const uint32_t* row = b.pic + size_t(y) * size_t(f.W);
                for (int i = 0; i < n; ++i) {
                    if constexpr (Cube) {
                        const int sy = std::clamp(int((depth[i] + y) * scale[i]), 0, f.H - 1);
                        o[i] = b.pic[f.at(column[i], sy)];
                    } else {
                        o[i] = row[column[i]];
                    }
                }
            }
        }
        return;
    }
    for (int y = b.from; y < b.to; ++y) {
        const int sy = std::min(c.y0 + int((y - b.from) * b.inv), c.y1 - 1);
        if constexpr (!Cube) {
            f.copy(y, c.x0, c.x1, b.pic, sy, c.x0);
            continue;
        }
        const double d = b.tn * (b.fromStart ? y - c.y0 : c.y1 - y);
        const double scale = cw / (cw + 2.0 * d);
        uint32_t* o = f.row(y);
        const uint32_t* s = b.pic + size_t(sy) * size_t(f.W);
        for (int x = c.x0; x < c.x1; ++x) o[x] = s[std::clamp(int((d + x) * scale), 0, f.W - 1)];
    }
}

template <bool Cube>
int stretch(Frame& f)
{
    if (f.p <= 0 || f.p >= 1) {
        f.copyAll(f.p <= 0 ? f.A : f.B);
        return 1;
    }
    const double pf = f32(f.p);
    if (pf >= 1.0) {
        f.copyAll(f.B);
        return 1;
    }
    const int mode = f.v[0], w = f.v[4];
    double invP = 1.0 / pf, invQ = 1.0 / (1.0 - pf);
    double t1 = 0, t2 = 0;
    if constexpr (Cube) {
        invP = f32(invP), invQ = f32(invQ);
        const int a1 = int((1.0 - pf) * 45), a2 = int(pf * 45);
        t1 = f32(degSin(a1) / degCos(a1));
        t2 = f32(degSin(a2) / degCos(a2));
    }
    const bool horizontal = mode == LeftRight || mode == RightLeft;
    const int nx = horizontal ? f.v[1] : 1, ny = horizontal ? 1 : f.v[2];
    forCells(f.W, f.H, nx, ny, [&](const Cell& c, int, int) {
        const int lo = horizontal ? c.x0 : c.y0, hi = horizontal ? c.x1 : c.y1;
        const int sh = int((horizontal ? c.w() : c.h()) * pf);
        // B enters at the cell's start for Left > Right and Bottom > Top, at its end otherwise.
        const bool bAtStart = mode == LeftRight || mode == BottomTop;
        Band bb, ab;
        int pen0, pen1;
        if (bAtStart) {
            pen0 = lo + sh, pen1 = std::min(lo + sh + w, hi);
            bb = {lo, lo + sh, f.B, invP, t1, true};
            ab = {pen1, hi, f.A, invQ, t2, false};
        } else {
            pen0 = std::max(hi - sh - w, lo), pen1 = hi - sh;
            bb = {hi - sh, hi, f.B, invP, t1, false};
            ab = {lo, pen0, f.A, invQ, t2, true};
        }
        drawBand<Cube>(f, c, horizontal, bb);
        drawBand<Cube>(f, c, horizontal, ab);
        if (horizontal)
            for (int y = c.y0; y < c.y1; ++y) f.fill(y, pen0, pen1, f.pen);
        else
            for (int y = pen0; y < pen1; ++y) f.fill(y, c.x0, c.x1, f.pen);
    });
    return 1;
}

} // namespace

TW_CALLBACKS(CrossStretch, kCrossStretch, stretch<false>)
TW_CALLBACKS(CubeStretch, kCubeStretch, stretch<true>)
