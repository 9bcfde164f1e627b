// The shape rasteriser: the host enumerates a shape as cubic segments; each stays a cubic,
// split where its scan coordinate turns, and is crossed with the integer row and column lines by
// bisection. The crossings give every pixel edge its inside fraction (even-odd), and the four
// edges of a pixel its coverage.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "kernels.h"
#include "xorender.h"

namespace {

// One segment prepared for one scan direction (rows: y(t); columns: x(t)).
struct _permit {
    // polynomial() fills these four through a pointer to c3, so they must stay adjacent and in
    // this order, highest power first.
    double c3, c2, c1, c0;
    // End points with the offset already added. The tangents below are derivatives in t, which is
    // the form hermite() takes.
    double ys, ye, xs, xe;
    double txs, txe, tys, tye;
    double split1, split2; // turning parameters in (0, 1), ascending; -1 when none
    double box[4];         // row records only
};

struct _scanrow {
    int32_t coordinate;
    std::vector<double> crossings; // ascending
};

struct _filler {
    std::vector<_permit> rows, columns; // newest first
    std::vector<_scanrow> rowLines, columnLines;
    double dx = 0, dy = 0;
};

double hermite(double t, double p0, double p1, double t0, double t1)
{
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p0 + (3 * t2 - 2 * t3) * p1 + (t3 - 2 * t2 + t) * t0 + (t3 - t2) * t1;
}

// Turns end points and end tangents into power-basis coefficients, highest power first. With q0 =
// 0, q1 = 1 and flat tangents it yields -2, 3, 0, 0, that is -2t³ + 3t².
void polynomial(double q0, double q1, double tq0, double tq1, double* c)
{
    c[0] = 2 * (q0 - q1) + tq0 + tq1;
    c[1] = 3 * (q1 - q0) - 2 * tq0 - tq1;
    c[2] = tq0;
    c[3] = q0;
}

// Parameters where the scan coordinate turns. A cubic term of exactly zero (a quadratic in the
// scan coordinate, as an arch whose two handles stand level gives) still has its one turning
// point: the cubic formulas divide by the zero term and keep none, and the unsplit piece then
// misses every scan line between its end points and its peak.
void splits(_permit& p)
{
    double cand[2];
    int n = 0;
    // Discriminant of the derivative 3·c3·t² + 2·c2·t + c1. When it is negative the scan
    // coordinate has no turn and the segment stays in one piece.
    const double d = 4 * p.c2 * p.c2 - 12 * p.c3 * p.c1;
    if (p.c3 == 0.0) {
        // Example: y runs from 0 back to 0 with tangents 3 and -3, so c3 = 0, c2 = -3, c1 = 3 and
        // the turn is at -3 / -6 = 0.5. With c2 also zero the coordinate is linear and has no
        // turn.
        if (p.c2 != 0.0) cand[n++] = -p.c1 / (2 * p.c2);
    } else if (d >= 0) {
        // The two roots nearly coincide here, so one cut stands for both and no sliver piece is
        // made between them.
        if (std::fabs(d) < 0.00006) {
            cand[n++] = -2 * p.c2 / (6 * p.c3);
        } else {
            const double r = std::sqrt(d);
            cand[n++] = (-2 * p.c2 - r) / (6 * p.c3);
            cand[n++] = (-2 * p.c2 + r) / (6 * p.c3);
        }
    }
    double kept[2];
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (std::isfinite(cand[i]) && cand[i] >= 0.00006 && cand[i] < 1) kept[k++] = cand[i];
    // A negative c3 makes the first formula yield the larger root, and crossRecord() needs the
    // cuts in ascending order.
    if (k == 2 && kept[1] < kept[0]) std::swap(kept[0], kept[1]);
    p.split1 = k > 0 ? kept[0] : -1;
    p.split2 = k > 1 ? kept[1] : -1;
}

// Callback run by the host through collect(), with the _filler as context. Returns 1 when the
// segment is stored and 0 when memory runs out.
int add_curve(void* context, double* S, double* E, double* U, double* V)
{
    _filler& f = *static_cast<_filler*>(context);
    // The offset goes on the end points alone: the handles are relative to them, so moving the
    // shape leaves the tangents unchanged.
    const double sx = S[0] + f.dx, sy = S[1] + f.dy, ex = E[0] + f.dx, ey = E[1] + f.dy;
    _permit r{};
    r.xs = sx, r.ys = sy, r.xe = ex, r.ye = ey;
    // With control points S + U and E + V, the cubic's derivative is 3U at the start and -3V at
    // the end.
    r.txs = 3 * U[0], r.tys = 3 * U[1], r.txe = -3 * V[0], r.tye = -3 * V[1];
    // Copied before the coefficients and box are filled in, so the column record shares the
    // geometry, gets its own polynomial in x and keeps a zero box.
    _permit c = r;
    polynomial(r.ys, r.ye, r.tys, r.tye, &r.c3);
    FillSegmentHull(r.box, sx, sy, ex, ey, 3 * U[0], 3 * U[1], 3 * V[0], 3 * V[1]);
    splits(r);
    polynomial(c.xs, c.xe, c.txs, c.txe, &c.c3);
    splits(c);
    try {
        f.rows.push_back(r);
        f.columns.push_back(c);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Insertion keeps the list ascending whatever order the segments arrive in. coveragePass() and
// PointIsInTheShape() both rely on that when they take neighbouring crossings as the ends of a
// span.
void add_cross(_scanrow& line, double p)
{
    auto& c = line.crossings;
    size_t at = 0;
    while (at < c.size() && c[at] < p) ++at;
    try {
        c.insert(c.begin() + long(at), p);
    } catch (const std::bad_alloc&) {
        // a crossing that cannot be stored is left out
    }
}

// One monotonic piece [ta, tb] against the line at q (rows: q is y, the crossing x).
void crossPiece(_scanrow& line, double ta, double tb, const _permit& p, bool rows)
{
    const double q0 = rows ? p.ys : p.xs, q1 = rows ? p.ye : p.xe;
    const double tq0 = rows ? p.tys : p.txs, tq1 = rows ? p.tye : p.txe;
    // At t = 0 and t = 1 the stored end point is returned as it is, so segments that share an end
    // point compare it with the line without rounding differences.
    auto scan = [&](double t) { return t == 0.0 ? q0 : t == 1.0 ? q1 : hermite(t, q0, q1, tq0, tq1); };
    const double Y = line.coordinate;
    const double ya = scan(ta), yb = scan(tb);
    const bool rising = ya <= yb;
    // The piece must be monotonic: this test looks at its two ends alone, and a turn inside could
    // hide crossings. Both ends count as hits, so a line exactly at a peak is met by the pieces on
    // both sides of it.
    if (rising ? !(ya <= Y && Y <= yb) : !(yb <= Y && Y <= ya)) return;
    // The start value of f lets the loop begin. Halving keeps the line between lo and hi, and from
    // the full range 0 to 1 it takes at most 20 steps, as 2^-20 is below 1e-6.
    double lo = ta, hi = tb, t = (lo + hi) / 2, f = 1e20;
    while (std::fabs(f) > 0.0001 && std::fabs(hi - lo) >= 1e-6) {
        f = ((p.c3 * t + p.c2) * t + p.c1) * t + p.c0 - Y;
        if ((rising && f < 0) || (!rising && f > 0))
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    const double position = rows ? hermite(t, p.xs, p.xe, p.txs, p.txe) : hermite(t, p.ys, p.ye, p.tys, p.tye);
    add_cross(line, position);
}

void calc_cont_seg_x(_scanrow& row, double ta, double tb, const _permit& p) { crossPiece(row, ta, tb, p, true); }

void calc_cont_seg_y(_scanrow& column, double ta, double tb, const _permit& p) { crossPiece(column, ta, tb, p, false); }

// Runs the pieces between the turning parameters, which together cover t from 0 to 1 without a
// gap. The -1 marker fails the > 0 tests, and split2 is set only when split1 is.
void crossRecord(_scanrow& line, const _permit& p, bool rows)
{
    auto piece = rows ? calc_cont_seg_x : calc_cont_seg_y;
    if (p.split1 > 0 && p.split2 > 0) {
        piece(line, 0, p.split1, p);
        piece(line, p.split1, p.split2, p);
        piece(line, p.split2, 1, p);
    } else if (p.split1 > 0) {
        piece(line, 0, p.split1, p);
        piece(line, p.split1, 1, p);
    } else {
        piece(line, 0, 1, p);
    }
}

// Also clears the offset, so it must not run between setting dx and dy and calling collect(),
// whose callback reads them.
void shape_init(_filler& f)
{
    f.rowLines.clear();
    f.columnLines.clear();
    f.rows.clear();
    f.columns.clear();
    f.dx = f.dy = 0;
}

// Callers compare the result with 1; a host that lacks the curve function gives 0 and so takes the
// same error path.
int collect(t_XoHostInfo* host, _filler& f, TwGeo* shape, double time)
{
    XoHostFunctions* fn = xo::fn(host);
    if (!fn->myGeoCurvesGet) return 0;
    return fn->myGeoCurvesGet(host, shape, time, 1, &f, &add_curve);
}

bool buildLines(_filler& f, std::vector<_scanrow>& lines, int origin, int count, bool rows)
{
    try {
        lines.resize(size_t(count) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::vector<_permit>& records = rows ? f.rows : f.columns;
    for (int i = 0; i <= count; ++i) {
        lines[size_t(i)].coordinate = origin + i;
        // Newest record first, as the records are linked.
        for (size_t k = records.size(); k-- > 0;) crossRecord(lines[size_t(i)], records[k], rows);
    }
    return true;
}

// One pass: rows write bytes 2 (R0) and 1 (R1 of the pixel above), columns bytes 0 (C0) and 3
// (C1 of the pixel to the left). along: offset of the picture on the line; span: its length.
bool coveragePass(t_XoHostInfo* host, const std::vector<_scanrow>& lines, int along, int span, uint8_t* cov,
                  int covWidth, int covHeight, bool rows)
{
    // Line i is the near edge of pixel i and the far edge of pixel i - 1, so its value is written
    // to both. The last line, and k equal to span, land in the spare row or column of the coverage
    // picture.
    auto store = [&](int k, int i, int v) {
        if (k < 0 || k > span) return;
        if (rows) {
            cov[(size_t(i) * covWidth + k) * 4 + 2] = uint8_t(v);
            if (i > 0) cov[(size_t(i - 1) * covWidth + k) * 4 + 1] = uint8_t(v);
        } else {
            cov[(size_t(k) * covWidth + i) * 4 + 0] = uint8_t(v);
            if (i > 0) cov[(size_t(k) * covWidth + i - 1) * 4 + 3] = uint8_t(v);
        }
    };
    (void)covHeight;
    const double lo = along, hi = double(along) + span;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (xo::breakRequested(host)) return false;
        const std::vector<double>& c = lines[i].crossings;
        for (size_t k = 0; k + 1 < c.size(); k += 2) {
            double e = c[k], l = c[k + 1];
            // Crossings ascend, so no later span can start back inside the picture.
            if (e > hi) break;
            if (e < lo && l < lo) continue;
            e = std::max(e, lo);
            l = std::min(l, hi);
            // Floor: the same as truncation for the non-negative places the callers use.
            const double fe = std::floor(e), fl = std::floor(l);
            const int ie = int(fe), il = int(fl);
            // Example with along = 0 and crossings 2.25 and 5.5: pixel 2 gets 255 * 0.75 = 191,
            // pixel 5 gets 127, and the loop below sets pixels 3 and 4 to 255.
            store(ie - along, int(i), int(255 * (1 - (e - fe))));
            if (l - fl > 0) store(il - along, int(i), int(255 * (l - fl)));
            for (int m = int(std::floor(e + 1)); m <= int(std::floor(l - 1)); ++m) store(m - along, int(i), 255);
        }
    }
    return true;
}

int FillShapeHelper(_filler& f, t_XoPic* pic, uint32_t colour, t_XoHostInfo* host)
{
    XoHostFunctions* fn = xo::fn(host);
    const int w = pic->width, h = pic->height;
    if (w <= 0 || h <= 0 || !pic->pix32) {
        shape_init(f);
        return 1;
    }
    if (!buildLines(f, f.rowLines, pic->y, h, true) || !buildLines(f, f.columnLines, pic->x, w, false)) {
        shape_init(f);
        return 0;
    }
    // One pixel larger each way to take the writes of the closing edge lines. From here on, each
    // exit must delete this picture.
    t_XoPic* cov = fn->myPicCreate32 ? fn->myPicCreate32(w + 1, h + 1) : nullptr;
    if (!cov || !cov->pix32) {
        if (cov) fn->XoPicDelete(cov);
        shape_init(f);
        return xo::fail(host, "FillText: Memory allocation failure");
    }
    auto* c = reinterpret_cast<uint8_t*>(cov->pix32);
    // Edges that no span touches are never written, so they must start at zero coverage.
    std::memset(c, 0, size_t(w + 1) * size_t(h + 1) * 4);
    const bool done = coveragePass(host, f.rowLines, pic->x, w, c, w + 1, h + 1, true) &&
                      coveragePass(host, f.columnLines, pic->y, h, c, w + 1, h + 1, false);
    if (!done) {
        fn->XoPicDelete(cov);
        shape_init(f);
        return 0;
    }
    const int A = int(colour >> 24), R = int((colour >> 16) & 255), G = int((colour >> 8) & 255), B = int(colour & 255);
    for (int r = 0; r < h; ++r) {
        // Coverage rows are w + 1 pixels long and picture rows w, hence the two different strides.
        const uint8_t* e = c + size_t(r) * size_t(w + 1) * 4;
        _color_t* p = pic->pix32 + size_t(r) * size_t(w);
        for (int col = 0; col < w; ++col, e += 4, ++p) {
            const int k = xofill::pixelCoverage(e[2], e[1], e[0], e[3]);
            const int a = A * k / 255;
            p->b = uint8_t((p->b * (255 - a) + B * a) / 255);
            p->g = uint8_t((p->g * (255 - a) + G * a) / 255);
            p->r = uint8_t((p->r * (255 - a) + R * a) / 255);
            // Alpha is replaced, not blended: where a is 0 the colour stays as it was but the
            // pixel's alpha becomes 0.
            p->a = uint8_t(a);
        }
    }
    fn->XoPicDelete(cov);
    shape_init(f);
    return 1;
}

// text must have room for the longest message here, 26 characters and the terminating zero. It is
// emptied once the parameters pass, and the offset is set before collect() because add_curve()
// reads it.
int fill(t_XoHostInfo* host, char* text, t_XoPic* pic, TwGeo* shape, double time, uint32_t colour, double dx, double dy)
{
    if (!pic || !shape) {
        std::strcpy(text, "Illegal parameter(s)");
        return 0;
    }
    text[0] = 0;
    _filler f;
    f.dx = dx;
    f.dy = dy;
    if (collect(host, f, shape, time) != 1) {
        shape_init(f);
        std::strcpy(text, "GeoGetCurves returns error");
        return 0;
    }
    return FillShapeHelper(f, pic, colour, host);
}

} // namespace

// Takes the inside fractions of the top, bottom, left and right edges, 0 to 255, and returns the
// area on the same scale. Two opposite edges, one full and one empty, give the mean of the other
// two.
int xofill::pixelCoverage(int T, int B, int L, int R)
{
    if (T == 0) {
        if (B == 255) return (L + R) >> 1;
        // The covered part is a corner triangle, half the product of its legs, hence 510 = 2 *
        // 255. B = 200 and L = 100 give 20000 / 510 = 39.
        return L != 0 ? B * L / 510 : B * R / 510;
    }
    if (T == 255) {
        if (B == 0) return (L + R) >> 1;
        // Here the uncovered corner is the triangle, and it is taken off the full 255: B = 155 and
        // L = 155 give 255 - 10000 / 510 = 236.
        return L != 255 ? 255 - (255 - L) * (255 - B) / 510 : 255 - (255 - R) * (255 - B) / 510;
    }
    if (B == 0) return L != 0 ? T * L / 510 : T * R / 510;
    if (B == 255) return L != 255 ? 255 - (255 - L) * (255 - T) / 510 : 255 - (255 - R) * (255 - T) / 510;
    return (T + B) >> 1;
}

extern "C" {

// Writes min x, min y, max x, max y. tx, ty is the start tangent, while vx, vy is the end tangent
// negated. The end points seed the box, and the curve is then sampled where x or y turns.
void FillSegmentHull(double* box, double x0, double y0, double x1, double y1, double tx, double ty, double vx,
                     double vy)
{
    double px[4], py[4];
    polynomial(x0, x1, tx, -vx, px);
    polynomial(y0, y1, ty, -vy, py);
    box[0] = std::min(x0, x1);
    box[1] = std::min(y0, y1);
    box[2] = std::max(x0, x1);
    box[3] = std::max(y0, y1);
    auto at = [](const double* c, double t) { return ((c[0] * t + c[1]) * t + c[2]) * t + c[3]; };
    for (const double* c : {px, py}) {
        const double a = c[0], b = c[1], cc = c[2];
        double roots[2];
        int n = 0;
        const double disc = (2 * b) * (2 * b) - 4 * (3 * a) * cc;
        if (disc >= 0) {
            if (std::fabs(3 * a) >= 1e-6) {
                const double r = std::sqrt(disc);
                roots[n++] = (-2 * b - r) / (6 * a);
                roots[n++] = (-2 * b + r) / (6 * a);
            } else if (std::fabs(2 * b) >= 1e-6) {
                // A nearly absent cubic term would make the division above blow up, so the linear
                // derivative is solved instead. For y from 0 to 0 with ty = vy = 3, the root is
                // 0.5 and the box top reaches 0.75.
                roots[n++] = -cc / (2 * b);
            }
        }
        for (int i = 0; i < n; ++i) {
            const double t = roots[i];
            // Written as a negated range test so that a NaN root is skipped too.
            if (!(t >= 0 && t <= 1)) continue;
            const double x = at(px, t), y = at(py, t);
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
}

int FillShape(t_XoHostInfo* host, char* text, t_XoPic* picture, TwGeo* shape, double time, uint32_t colour)
{
    return fill(host, text, picture, shape, time, colour, 0, 0);
}

int FillShapeXYOffset(t_XoHostInfo* host, char* text, t_XoPic* picture, TwGeo* shape, double time, uint32_t colour,
                      double dx, double dy)
{
    return fill(host, text, picture, shape, time, colour, dx, dy);
}

int PointIsInTheShape(t_XoHostInfo* host, TwGeo* shape, double x, double y, double time)
{
    if (!shape) return xo::fail(host, "Illegal parameter");
    _filler f;
    if (collect(host, f, shape, time) != 1) {
        shape_init(f);
        return xo::fail(host, "GeoGetCurves returns error");
    }
    _scanrow line;
    line.coordinate = int32_t(y);
    for (size_t k = f.rows.size(); k-- > 0;) crossRecord(line, f.rows[k], true);
    shape_init(f);
    const std::vector<double>& c = line.crossings;
    bool inside = false;
    for (size_t k = 0; k < c.size(); ++k) {
        // Parity flips at each crossing. With crossings 2, 5, 8, 11, x = 6 lies between the second
        // and third and is outside, while x = 9 lies between the third and fourth and is inside.
        inside = !inside;
        if (k + 1 == c.size()) return inside;
        if (c[k] <= x && x <= c[k + 1]) return inside;
        if (c[k] > x) return 0;
    }
    return 0;
}

} // extern "C"
