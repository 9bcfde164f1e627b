// Path curve kernels: a host shape as a list of cubic segments, measured and walked by arc
// length. Lengths are chord sums refined until each chord is under about 0.707 pixel.
#include <cmath>

#include "carried.h"

namespace {

struct Point {
    double x, y;
};

Point at(const t_PathSegment* s, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h01 = 3 * t2 - 2 * t3, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
    return {s->sx * h00 + s->ex * h01 + 3.0 * s->ux * h10 - 3.0 * s->vx * h11,
            s->sy * h00 + s->ey * h01 + 3.0 * s->uy * h10 - 3.0 * s->vy * h11};
}

Point slope(const t_PathSegment* s, double t)
{
    const double t2 = t * t;
    const double a = 6 * t2 - 6 * t, b = 6 * t - 6 * t2, c = 3 * t2 - 4 * t + 1, d = 3 * t2 - 2 * t;
    return {s->sx * a + s->ex * b + 3.0 * s->ux * c - 3.0 * s->vx * d,
            s->sy * a + s->ey * b + 3.0 * s->uy * c - 3.0 * s->vy * d};
}

// Radians from straight up, clockwise on the frame; 0 where the curve has no direction.
float direction(Point d)
{
    const double L = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(L > 0.0) || !std::isfinite(L)) return 0.0f;
    const double c = -d.y / L;
    double angle = c >= 1 ? 0.0 : c <= -1 ? double(3.1415927f) : std::acos(c);
    if (d.x < 0) angle = 6.283185307179586 - angle;
    return float(angle);
}

// Splits stop at this parameter width, so a segment of absurd size still ends.
constexpr double kFinestSplit = 1.0 / (1 << 20);

double length(const t_PathSegment* s, double a, double b, Point pa, Point pb)
{
    const double dx = pb.x - pa.x, dy = pb.y - pa.y, c = dx * dx + dy * dy;
    if (c >= 0.5 && std::isfinite(c) && b - a > kFinestSplit) {
        const double m = (a + b) / 2;
        const Point pm = at(s, m);
        return length(s, a, m, pa, pm) + length(s, m, b, pm, pb);
    }
    return std::sqrt(c);
}

// The segment that holds distance d: its index (or -1 past the end), the length before it and
// its own length.
int segmentAt(const t_PathSegment* segs, int count, double d, double* before, double* own)
{
    double acc = 0;
    for (int i = 0; i < count; ++i) {
        const double L = curve_length(&segs[i], 0, 1);
        if (acc + L > d) {
            *before = acc;
            *own = L;
            return i;
        }
        acc += L;
    }
    *before = acc;
    *own = 0;
    return -1;
}

} // namespace

extern "C" double curve_length(const t_PathSegment* seg, double a, double b)
{
    return length(seg, a, b, at(seg, a), at(seg, b));
}

extern "C" double shape_length(const t_PathSegment* segs, int count)
{
    double total = 0;
    for (int i = 0; i < count; ++i) total += curve_length(&segs[i], 0, 1);
    return total;
}

extern "C" int MultiCurvePointByDistant(const t_PathSegment* segs, int count, double d, t_Dot* out)
{
    // An empty path has no point: the origin, without direction.
    if (count <= 0 || !segs) {
        out->x = out->y = out->direction = 0.0f;
        return 0;
    }
    double acc, L;
    const int i = segmentAt(segs, count, d, &acc, &L);
    const t_PathSegment* s;
    double t;
    if (i < 0) {
        s = &segs[count - 1];
        t = 1;
    } else if (std::fabs(acc - d) < 0.001) {
        s = &segs[i];
        t = 0;
    } else if (std::fabs(acc + L - d) < 0.001) {
        s = &segs[i];
        t = 1;
    } else {
        s = &segs[i];
        double lo = 0, hi = 1;
        for (;;) {
            t = (lo + hi) / 2;
            const double part = curve_length(s, 0, t);
            if (std::fabs(acc + part - d) < 0.001) break;
            if (acc + part < d)
                lo = t;
            else
                hi = t;
            if (hi - lo <= 1e-6) break;
        }
    }
    if (t == 0) {
        out->x = s->sx;
        out->y = s->sy;
    } else if (t == 1) {
        out->x = s->ex;
        out->y = s->ey;
    } else {
        const Point p = at(s, t);
        out->x = float(p.x);
        out->y = float(p.y);
    }
    out->direction = PathDirectionAt(s, t);
    return 1;
}

extern "C" void multicurve_point(const t_PathSegment* segs, int count, double d, double* x, double* y)
{
    if (count <= 0 || !segs) {
        *x = *y = 0;
        return;
    }
    // Distances before the start count as the start.
    if (d == 0 || !(d > 0)) {
        *x = segs[0].sx;
        *y = segs[0].sy;
        return;
    }
    double acc, L;
    const int i = segmentAt(segs, count, d, &acc, &L);
    if (i < 0) {
        *x = segs[count - 1].ex;
        *y = segs[count - 1].ey;
        return;
    }
    const t_PathSegment* s = &segs[i];
    double lo = 0, hi = 1, accLo = acc, accHi = acc + L, rest = d - acc, t = 0;
    // Regula falsi converges in a handful of steps; the cap only guards degenerate curves.
    for (int step = 0; step < 200; ++step) {
        t = lo + (hi - lo) * rest / (accHi - accLo);
        const double dist = accLo + curve_length(s, lo, t);
        if (std::fabs(d - dist) < 0.5 || std::fabs(dist - accLo) < 0.25) break;
        if (d > dist) {
            lo = t;
            accLo = dist;
            rest = d - dist;
        } else {
            hi = t;
            accHi = dist;
        }
    }
    const Point p = at(s, t);
    *x = p.x;
    *y = p.y;
}

extern "C" float PathDirection(double dx, double dy) { return direction({dx, dy}); }

extern "C" float PathDirectionAt(const t_PathSegment* s, double t)
{
    // Where the curve stands still (the ends of a segment without vectors) it runs along its
    // chord.
    Point run = slope(s, t);
    if (run.x == 0 && run.y == 0) run = {double(s->ex) - s->sx, double(s->ey) - s->sy};
    return direction(run);
}
