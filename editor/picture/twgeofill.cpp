// Shape filling: every curve stays a cubic; crossings with the integer rows and
// columns are found by bisection and turned into edge coverage per pixel.
#include "twgeofill.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "xopic.h"

namespace {

// Cubic through p0 at t = 0 and p1 at t = 1, with t0 and t1 as the slopes there.
double hermite(double t, double p0, double t0, double p1, double t1)
{
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * t0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * t1;
}

// Scan coordinate and the other coordinate of a record.
struct Axis {
    double p0, t0, p1, t1;
};
// Row scans look for a given y and report x; column scans do the reverse. otherOf returns the
// reported axis.
Axis scanOf(const _permit& c, bool rows)
{
    return rows ? Axis{c.P0y, c.T0y, c.P1y, c.T1y} : Axis{c.P0x, c.T0x, c.P1x, c.T1x};
}
Axis otherOf(const _permit& c, bool rows)
{
    return rows ? Axis{c.P0x, c.T0x, c.P1x, c.T1x} : Axis{c.P0y, c.T0y, c.P1y, c.T1y};
}

// The end points are returned as stored, so the polynomial's rounding cannot shift them.
double scanAt(const _permit& c, bool rows, double t)
{
    const Axis s = scanOf(c, rows);
    if (t == 0.0) return s.p0;
    if (t == 1.0) return s.p1;
    return hermite(t, s.p0, s.t0, s.p1, s.t1);
}

// Finds where one piece of a curve meets the line and stores the other coordinate there. The piece
// must run in one direction between tFrom and tTo, otherwise bisection could miss crossings. The a
// to d coefficients must belong to the scanned axis, so rows go with rowCurves and columns with
// columnCurves.
void crossPiece(_scanrow& line, double tFrom, double tTo, const _permit& c, bool rows)
{
    const double v = line.index;
    const double vFrom = scanAt(c, rows, tFrom), vTo = scanAt(c, rows, tTo);
    if (v < std::min(vFrom, vTo) || v > std::max(vFrom, vTo)) return;
    const bool increasing = vFrom <= vTo;
    // The huge starting residual forces at least one evaluation.
    double lo = tFrom, hi = tTo, residual = 1e20, tm;
    for (;;) {
        tm = (lo + hi) * 0.5;
        // Stops within 0.0001 of the line, or once the interval is under 0.000001, which a full 0
        // to 1 range reaches after 20 halvings.
        if (std::fabs(residual) <= 0.0001 || hi - lo < 0.000001) break;
        residual = ((c.a * tm + c.b) * tm + c.c) * tm + c.d - v;
        // On a rising piece a value below the line means the crossing lies later; on a falling
        // piece it lies earlier.
        if (increasing) {
            if (residual < 0)
                lo = tm;
            else
                hi = tm;
        } else {
            if (residual <= 0)
                hi = tm;
            else
                lo = tm;
        }
    }
    const Axis o = otherOf(c, rows);
    add_cross(line, hermite(tm, o.p0, o.t0, o.p1, o.t1));
}

void crossCurve(_scanrow& line, const _permit& c, bool rows)
{
    // Cuts the curve at its turning points. Splits at 0.3 and 0.7 give the pieces 0-0.3, 0.3-0.7
    // and 0.7-1; a split of -1 is unused, and without splits the curve is one piece.
    double cuts[4] = {0, 0, 0, 1};
    int n = 1;
    for (double s : {c.split1, c.split2})
        if (s > 0) cuts[n++] = s;
    cuts[n] = 1;
    for (int i = 0; i < n; ++i) {
        if (rows)
            calc_cont_seg_x(line, cuts[i], cuts[i + 1], c);
        else
            calc_cont_seg_y(line, cuts[i], cuts[i + 1], c);
    }
}

// Solves 3at² + 2bt + c = 0, where the scan coordinate turns around. With a = 1, b = -1.5, c =
// 0.63 the discriminant is 1.44 and the roots are 0.3 and 0.7. Roots outside the curve, or nearly
// at its start, are dropped.
void splitsOf(double a, double b, double c, double& s1, double& s2)
{
    s1 = s2 = -1;
    const double disc = 4 * b * b - 12 * a * c;
    double roots[2];
    int n = 0;
    if (disc >= 0.00006) {
        const double q = std::sqrt(disc);
        roots[n++] = (-2 * b - q) / (6 * a);
        roots[n++] = (-2 * b + q) / (6 * a);
    } else if (disc >= 0) {
        roots[n++] = -2 * b / (6 * a);
    }
    double kept[2];
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (roots[i] >= 0.00006 && roots[i] < 1) kept[k++] = roots[i]; // NaN fails both tests
    // A negative a yields the larger root first, but crossCurve needs the cuts in rising order.
    if (k == 2 && kept[1] < kept[0]) std::swap(kept[0], kept[1]);
    if (k > 0) s1 = kept[0];
    if (k > 1) s2 = kept[1];
}

// The host hands the outline back through add_curve, with state as its user pointer. Callers
// accept nothing but a result of 1.
int curvesOf(t_XoHostInfo* host, TwGeo* shape, double time, _filler& state)
{
    if (!host || !host->functions || !host->functions->myGeoCurvesGet) return 0;
    return host->functions->myGeoCurvesGet(host, shape, time, 1, &state, add_curve);
}

bool stopRequested(t_XoHostInfo* host)
{
    return host && host->functions && host->functions->myRenderBreak && host->functions->myRenderBreak(host) != 0;
}

void setError(t_XoHostInfo* host, const char* text)
{
    if (host && host->functions && host->functions->TwErrorSet) host->functions->TwErrorSet(host, text);
}

// Edge coverage from one pass: rows fill bytes 2 (top) and 1 (bottom of the pixel above),
// columns bytes 0 (left) and 3 (right of the pixel to the left).
bool coveragePass(t_XoHostInfo* host, const std::vector<_scanrow>& lines, int limit, t_XoPic* cov, bool rows)
{
    auto* px = reinterpret_cast<uint8_t*>(cov->pix32);
    const int cw = cov->width;
    auto store = [&](int along, int line, int value) {
        if (rows) {
            // A row is the top edge of one pixel and the bottom edge of the one above, so a value
            // goes to both.
            px[(size_t(line) * cw + along) * 4 + 2] = uint8_t(value);
            if (line > 0) px[(size_t(line - 1) * cw + along) * 4 + 1] = uint8_t(value);
        } else {
            px[(size_t(along) * cw + line) * 4 + 0] = uint8_t(value);
            if (line > 0) px[(size_t(along) * cw + line - 1) * 4 + 3] = uint8_t(value);
        }
    };
    for (const _scanrow& l : lines) {
        if (stopRequested(host)) return false;
        const auto& c = l.crossings;
        for (size_t i = 0; i + 1 < c.size(); i += 2) {
            double x0 = c[i], x1 = c[i + 1];
            // The crossings are in rising order, so later pairs lie beyond the limit as well.
            if (x0 > limit) break;
            if (x0 < 0 && x1 < 0) continue;
            x0 = std::max(x0, 0.0);
            x1 = std::min(x1, double(limit));
            const int i0 = int(x0);
            // A span from 2.25 to 5.5 gives cell 2 the value 191, cells 3 and 4 255, and cell 5
            // 127. A start exactly at the limit still has a cell, because the coverage picture is
            // one larger each way.
            store(i0, l.index, int((1 - (x0 - i0)) * 255));
            const int i1 = int(x1);
            if (x1 - i1 > 0) store(i1, l.index, int((x1 - i1) * 255));
            for (int k = int(x0 + 1); k <= int(x1 - 1); ++k) store(k, l.index, 255);
        }
    }
    return true;
}

// Estimates the covered area, 0 to 255, from how much of the top, bottom, left and right edges
// lies inside.
int pixelCoverage(int T, int Bo, int L, int Rt)
{
    // A shape that clips one corner covers a triangle, half of edge times side: 128 * 64 / 510 =
    // 16. cut is the counterpart, a full pixel less such a triangle.
    auto corner = [&](int edge) { return edge * (L != 0 ? L : Rt) / 510; };
    auto cut = [&](int edge) { return 255 - (255 - edge) * (255 - (L != 255 ? L : Rt)) / 510; };
    if (T == 0) return Bo == 255 ? (L + Rt) / 2 : corner(Bo);
    if (T == 255) return Bo == 0 ? (L + Rt) / 2 : cut(Bo);
    if (Bo == 0) return corner(T);
    if (Bo == 255) return cut(T);
    // With top and bottom both partly covered the area is a trapezoid, whose size is the mean of
    // the two.
    return (T + Bo) / 2;
}

} // namespace

// Callback that turns one Bezier segment into a record per scan axis. Returns 0 when memory runs
// out, so that no exception passes through the C interface.
extern "C" int add_curve(void* user, double* p0, double* p1, double* h0, double* h1)
{
    auto& st = *static_cast<_filler*>(user);
    const double P0x = p0[0] + st.offsetX, P0y = p0[1] + st.offsetY;
    const double P1x = p1[0] + st.offsetX, P1y = p1[1] + st.offsetY;
    // Handles are relative to their end points, so the offset is not added to them. A cubic
    // Bezier's end slope is three times its handle, and the second handle points backwards, hence
    // the minus.
    const double T0x = 3 * h0[0], T0y = 3 * h0[1], T1x = -3 * h1[0], T1y = -3 * h1[1];
    auto record = [&](double p0s, double p1s, double t0s, double t1s) {
        _permit r;
        // Power form of the Hermite cubic. A straight run from 0 to 10 with both slopes 10 gives a
        // = 0, b = 0, c = 10, d = 0.
        r.a = 2 * p0s - 2 * p1s + t0s + t1s;
        r.b = 3 * (p1s - p0s) - 2 * t0s - t1s;
        r.c = t0s;
        r.d = p0s;
        // Both axes are stored in either record, since a crossing found on one axis is reported on
        // the other.
        r.P0y = P0y, r.P1y = P1y, r.P0x = P0x, r.P1x = P1x;
        r.T0x = T0x, r.T1x = T1x, r.T0y = T0y, r.T1y = T1y;
        splitsOf(r.a, r.b, r.c, r.split1, r.split2);
        return r;
    };
    try {
        st.rowCurves.insert(st.rowCurves.begin(), record(P0y, P1y, T0y, T1y));
        st.columnCurves.insert(st.columnCurves.begin(), record(P0x, P1x, T0x, T1x));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void calc_cont_seg_x(_scanrow& row, double tFrom, double tTo, const _permit& curve)
{
    crossPiece(row, tFrom, tTo, curve, true);
}

void calc_cont_seg_y(_scanrow& column, double tFrom, double tTo, const _permit& curve)
{
    crossPiece(column, tFrom, tTo, curve, false);
}

// Inserts in rising order, which the pairing in coveragePass and the search in TwGeoPointIsInside
// depend on. Equal positions are kept, as dropping one would upset the pairing.
void add_cross(_scanrow& line, double position)
{
    try {
        line.crossings.insert(std::lower_bound(line.crossings.begin(), line.crossings.end(), position), position);
    } catch (const std::bad_alloc&) {
        // a crossing that cannot be stored is dropped
    }
}

void shape_init(_filler& state) { state = _filler(); }

// Collects the curves, finds their crossings with the rows and columns, turns these into edge
// coverage and blends the colour in by covered area. Returns 1 on success; a stop requested by the
// host returns 0 without an error text.
int TwGeoFill(t_XoHostInfo* host, QString* error, uint8_t* pixels, int layout, int pitch, uint32_t width,
              uint32_t height, TwGeo* shape, double time, _color_t colour, double offsetX, double offsetY)
{
    auto fail = [&](const char* text) {
        if (error && text) *error = QString::fromLatin1(text);
        return 0;
    };
    if (!shape || !pixels) return fail("Illegal parameter(s)");
    _filler st;
    st.offsetX = offsetX;
    st.offsetY = offsetY;
    if (curvesOf(host, shape, time, st) != 1) return fail("GeoGetCurves returns error");
    const int W = int(width), H = int(height);
    try {
        // H pixels have H + 1 horizontal edges, and W pixels have W + 1 vertical ones.
        st.rows.resize(size_t(H) + 1);
        st.columns.resize(size_t(W) + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int j = 0; j <= H; ++j) {
        st.rows[size_t(j)].index = j;
        for (const _permit& c : st.rowCurves) crossCurve(st.rows[size_t(j)], c, true);
    }
    for (int i = 0; i <= W; ++i) {
        st.columns[size_t(i)].index = i;
        for (const _permit& c : st.columnCurves) crossCurve(st.columns[size_t(i)], c, false);
    }
    t_XoPic* cov = XoPicCreate(W + 1, H + 1, 32);
    if (!cov) return fail("No memory (filler)");
    // A stop during the row pass skips the column pass, and the coverage picture is still
    // released.
    const bool done = coveragePass(host, st.rows, W, cov, true) && coveragePass(host, st.columns, H, cov, false);
    if (!done) {
        XoPicDelete(cov);
        return 0;
    }
    if (layout != 1) {
        XoPicDelete(cov);
        return fail("Layout not supported (filler)");
    }
    const auto* cp = reinterpret_cast<const uint8_t*>(cov->pix32);
    for (int y = 0; y < H; ++y) {
        // The signed offset lets a negative pitch address rows stored bottom up.
        uint8_t* row = pixels + ptrdiff_t(y) * pitch;
        for (int x = 0; x < W; ++x) {
            const uint8_t* e = cp + (size_t(y) * (W + 1) + x) * 4;
            const int k = pixelCoverage(e[2], e[1], e[0], e[3]);
            const int alpha = colour.a * k / 255;
            uint8_t* p = row + size_t(x) * 4;
            // Pixels are blue, green, red, alpha. With alpha 128, a 100 under colour 200 becomes
            // (100 * 127 + 200 * 128) / 255 = 150. The alpha byte is replaced, not blended, so it
            // ends as 0 outside the shape.
            p[0] = uint8_t((p[0] * (255 - alpha) + colour.b * alpha) / 255);
            p[1] = uint8_t((p[1] * (255 - alpha) + colour.g * alpha) / 255);
            p[2] = uint8_t((p[2] * (255 - alpha) + colour.r * alpha) / 255);
            p[3] = uint8_t(alpha);
        }
    }
    XoPicDelete(cov);
    return 1;
}

// Even-odd test along one integer row, so y is cut to a whole number: 3.7 is tested on row 3. The
// unnamed parameter has no effect.
int TwGeoPointIsInside(t_XoHostInfo* host, TwGeo* shape, double x, double y, double, double time)
{
    if (!shape) {
        setError(host, "Illegal parameter");
        return 0;
    }
    _filler st;
    if (curvesOf(host, shape, time, st) != 1) {
        setError(host, "GeoGetCurves returns error");
        return 0;
    }
    _scanrow row;
    row.index = int(y);
    for (const _permit& c : st.rowCurves) crossCurve(row, c, true);
    const auto& cr = row.crossings;
    bool inside = false;
    for (size_t i = 0; i < cr.size(); ++i) {
        // The flag flips at each crossing. With crossings 2, 5, 8 and 9, x = 3 lies between the
        // first two and is inside, while x = 6 is outside.
        inside = !inside;
        if (i + 1 == cr.size()) return inside;
        if (cr[i] <= x && x <= cr[i + 1]) return inside;
        // x lies left of the first crossing, so it is outside.
        if (x < cr[i]) return 0;
    }
    return 0;
}
