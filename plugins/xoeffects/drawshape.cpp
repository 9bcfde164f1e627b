// DrawShape: the outline of a shape stroked with a soft line, whole or between two fractions of
// its length, into a copy of an input or a new frame.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "carried.h"

namespace {

enum {
    F_SHAPE = 0,
    F_COLOUR = 1,
    F_OPACITY = 2,
    F_WIDTH = 3,
    F_CORE = 4,
    F_INPUT = 5,
    F_FROM = 6,
    F_TO = 7,
    F_EACH = 8
};

// Failure texts of a missing shape and of a shape without segments (never filled).
const char* const kNoShape = nullptr;
const char* const kNoSegments = nullptr;
const char kCurvesError[] = "GeoGetCurves returns error";

// Cursor of the second walk: count rises with each stored segment up to capacity. The array
// belongs to the vector in DrawShapeStroke, which must not be resized while the walk runs.
struct SegmentList {
    int32_t count;
    t_DrawSegment* segments;
    int32_t capacity;
};

struct Pt {
    double x, y;
};

// Hermite form: tangents T0 = 3 x start vector, T1 = -3 x end vector.
struct Hermite {
    Pt s, e, t0, t1;
};

// The segment already holds tripled vectors, so only the sign of the end pair changes; negated, t1
// points along the direction of travel, as at() and slope() need.
Hermite hermite(const t_DrawSegment& g)
{
    return {{g.sx, g.sy}, {g.ex, g.ey}, {g.ux3, g.uy3}, {-double(g.vx3), -double(g.vy3)}};
}

Pt at(const Hermite& h, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h01 = 1 - h00, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
    return {h00 * h.s.x + h01 * h.e.x + h10 * h.t0.x + h11 * h.t1.x,
            h00 * h.s.y + h01 * h.e.y + h10 * h.t0.y + h11 * h.t1.y};
}

// Derivative of at() by t. It is not normalised, because DrawShapeStroke needs its length to build
// the tangents of a trimmed segment.
Pt slope(const Hermite& h, double t)
{
    const double a = 6 * t * t - 6 * t, c = 3 * t * t - 4 * t + 1, d = 3 * t * t - 2 * t;
    return {a * h.s.x - a * h.e.x + c * h.t0.x + d * h.t1.x, a * h.s.y - a * h.e.y + c * h.t0.y + d * h.t1.y};
}

// Arc length by halving: an interval splits until its squared chord is under 0.5, about 0.71 in
// length, and the chords are summed. pa and pb must be the curve points at a and b. The limit on b
// - a ends the recursion, and a non-finite chord stops it at once.
double chords(const Hermite& h, double a, double b, Pt pa, Pt pb)
{
    const double dx = pb.x - pa.x, dy = pb.y - pa.y, c = dx * dx + dy * dy;
    if (c >= 0.5 && std::isfinite(c) && b - a > 1.0 / (1 << 20)) {
        const double m = (a + b) / 2;
        const Pt pm = at(h, m);
        return chords(h, a, m, pa, pm) + chords(h, m, b, pm, pb);
    }
    return std::sqrt(c);
}

// Interior parameters where one coordinate of the curve turns (its derivative's roots).
void turns(double p0, double p1, double t0, double t1, std::vector<double>& ts)
{
    // Coefficients of the cubic; a, b and c1 are then those of its derivative. With p0 = p1 = 0,
    // t0 = 3 and t1 = -3, a is 0 and b is -6, so the linear branch returns 0.5. Roots outside 0 to
    // 1 are pushed too and dropped by strokeSegment.
    const double c3 = 2 * p0 - 2 * p1 + t0 + t1, c2 = -3 * p0 + 3 * p1 - 2 * t0 - t1, c1 = t0;
    const double a = 3 * c3, b = 2 * c2;
    if (std::fabs(a) < 1e-6) {
        if (std::fabs(b) >= 1e-6) ts.push_back(-c1 / b);
        return;
    }
    const double disc = b * b - 4 * a * c1;
    if (disc < 0) return;
    ts.push_back((-b + std::sqrt(disc)) / (2 * a));
    ts.push_back((-b - std::sqrt(disc)) / (2 * a));
}

// Raises cover, one value per pixel of pic, to the strength of this segment's line. W is the
// distance at which the line has faded out, s the fraction of W kept at full strength, and aspect
// scales horizontal distances only.
void strokeSegment(const Hermite& h, t_XoPic* pic, std::vector<double>& cover, double W, double s, double aspect)
{
    std::vector<double> ts = {0.0, 1.0};
    turns(h.s.x, h.e.x, h.t0.x, h.t1.x, ts);
    turns(h.s.y, h.e.y, h.t0.y, h.t1.y, ts);
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (double t : ts) {
        // Written as a negation so that a NaN root is skipped as well.
        if (!(t >= 0 && t <= 1)) continue;
        const Pt p = at(h, t);
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    auto lowEdge = [W](double v) { return std::max(-1e9, std::trunc(v - W) - (v < 0 ? 1 : 0)); };
    auto highEdge = [W](double v) {
        const double e = std::min(1e9, std::trunc(v + W));
        return e < v + W ? e + 1 : e;
    };
    const int c0 = int(std::max(lowEdge(x0), double(pic->x))),
              c1 = int(std::min(highEdge(x1), double(pic->x + pic->width)));
    const int r0 = int(std::max(lowEdge(y0), double(pic->y))),
              r1 = int(std::min(highEdge(y1), double(pic->y + pic->height)));
    if (c0 >= c1 || r0 >= r1) return;
    // The polyline through 18 curve points; a segment without tangents is its chord.
    std::vector<Pt> line;
    if (h.t0.x == 0 && h.t0.y == 0 && h.t1.x == 0 && h.t1.y == 0)
        line = {h.s, h.e};
    else
        for (int k = 0; k <= 17; ++k) line.push_back(at(h, k / 17.0));
    for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double best = 3e38;
            for (size_t k = 0; k + 1 < line.size() && best > 0; ++k) {
                const Pt a = line[k], b = line[k + 1];
                const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
                // Projection of the pixel centre onto the chord, clamped so that points beyond an
                // end measure to that end. A chord of zero length counts as its point a, which
                // avoids dividing by zero.
                double q = len2 > 0 ? ((px - a.x) * ex + (py - a.y) * ey) / len2 : 0.0;
                q = std::clamp(q, 0.0, 1.0);
                const double dx = (a.x + q * ex - px) * aspect, dy = a.y + q * ey - py;
                best = std::min(best, dx * dx + dy * dy);
            }
            const double d = std::sqrt(best);
            if (!(d < W)) continue;
            // Full strength up to s, then a smoothstep fade to 0 at W. With W = 10, s = 0.5 and d
            // = 7.5, v is 0.75, vp is 0.5 and c is 0.5. As v is below 1 here, s = 1 does not reach
            // the division.
            const double v = d / W, vp = v > s ? (v - s) / (1 - s) : 0.0;
            const double c = 1 - (3 - 2 * vp) * vp * vp;
            double& slot = cover[size_t(y - pic->y) * pic->width + (x - pic->x)];
            // The maximum keeps joints and crossings within one shape from growing stronger than a
            // single line.
            slot = std::max(slot, c);
        }
}

} // namespace

int ProcessDrawShapeDeclare(t_XoHostInfo*) { return 0; }

int DrawShapeInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    _color_t yellow{0, 255, 255, 0};
    f->myParamColorRGBSet(host, F_COLOUR, 0, &yellow, 0.1);
    f->myParamFloatSet(host, F_OPACITY, 0, 0.2, 1.0);
    f->myParamFloatSet(host, F_WIDTH, 0, 0.3, 0.25);
    f->myParamFloatSet(host, F_CORE, 0, 0.4, 0.0);
    f->myParamFloatSet(host, F_FROM, 0, 0.5, 0.0);
    f->myParamFloatSet(host, F_TO, 0, 1.0, 1.0);
    return 1;
}

extern "C" int DrawShapeCountSegment(void* count, double*, double*, double*, double*)
{
    ++*static_cast<int*>(count);
    return 1;
}

extern "C" int DrawShapeCollectSegment(void* list, double* s, double* e, double* u, double* v)
{
    auto* l = static_cast<SegmentList*>(list);
    // A walk that yields more than the counting walk keeps what fits.
    if (l->count >= l->capacity) return 1;
    // The values follow the field order of t_DrawSegment, so a change of that order must be
    // repeated here. The vectors are tripled once, ready for hermite().
    l->segments[l->count++] = {float(s[1]),     float(e[1]),     float(s[0]),     float(e[0]),
                               float(3 * u[0]), float(3 * v[0]), float(3 * u[1]), float(3 * v[1])};
    return 1;
}

extern "C" double DrawShapeSegmentLength(const t_DrawSegment* seg, double a, double b)
{
    const Hermite h = hermite(*seg);
    return chords(h, a, b, at(h, a), at(h, b));
}

// Finds the segment and parameter at an arc length along the chain. The comparison is strict, so a
// joint belongs to the following segment: with lengths 10 and 20, distance 10 yields index 1 and
// parameter 0, while 30 or more yields index 1 and 1.0.
extern "C" double CurveByDistant(const t_DrawSegment* segments, int count, double distance, int* index)
{
    double total = 0;
    for (int i = 0; i < count; ++i) {
        const double L = DrawShapeSegmentLength(&segments[i], 0, 1);
        if (distance < total + L) {
            *index = i;
            if (!(L > 0)) return 0.0;
            // The parameter where the arc length is reached: a curve's speed is not even (a
            // segment without vectors runs slow at its ends), so the length fraction is only the
            // first guess.
            const double want = distance - total;
            double lo = 0, hi = 1, t = want / L;
            // A length that is too short raises lo, otherwise hi drops. The search ends within
            // 0.001 of the wanted length, when the bracket has closed, or after 60 rounds.
            for (int step = 0; step < 60 && hi - lo > 1e-9; ++step) {
                const double got = DrawShapeSegmentLength(&segments[i], 0, t);
                if (std::fabs(got - want) < 1e-3) break;
                (got < want ? lo : hi) = t;
                t = (lo + hi) / 2;
            }
            return std::clamp(t, 0.0, 1.0);
        }
        total += L;
    }
    *index = std::max(0, count - 1);
    return 1.0;
}

// Walks the curves twice, once to count and once to store, draws the wanted stretch into a
// coverage buffer and blends that into pic. The buffer is new for each call, so shapes stroked in
// separate calls blend over each other.
int DrawShapeStroke(t_XoHostInfo* host, t_XoPic* pic, TwGeo* shape, double time, uint32_t colour, double W, double s,
                    double aspect, double from, double to)
{
    XoHostFunctions* f = xo::fn(host);
    if (!shape) return xo::fail(host, kNoShape);
    int count = 0;
    if (f->myGeoCurvesGet(host, shape, time, 0, &count, &DrawShapeCountSegment) != 1)
        return xo::fail(host, kCurvesError);
    if (count <= 0) return xo::fail(host, kNoSegments);
    std::vector<t_DrawSegment> segments;
    std::vector<double> cover;
    try {
        segments.resize(size_t(count));
        cover.assign(size_t(pic->width) * size_t(pic->height), 0.0);
    } catch (const std::bad_alloc&) {
        return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    }
    SegmentList list{0, segments.data(), count};
    if (f->myGeoCurvesGet(host, shape, time, 0, &list, &DrawShapeCollectSegment) != 1)
        return xo::fail(host, kCurvesError);
    const int n = list.count;
    double L = 0;
    for (int i = 0; i < n; ++i) L += DrawShapeSegmentLength(&segments[i], 0, 1);
    int i0 = 0, i1 = 0;
    const double t0 = CurveByDistant(segments.data(), n, L * from, &i0);
    const double t1 = CurveByDistant(segments.data(), n, L * to, &i1);
    // Only the first and last segments are trimmed. If the end falls in an earlier segment than
    // the start, nothing is stroked.
    for (int i = i0; i <= i1; ++i) {
        Hermite h = hermite(segments[size_t(i)]);
        if (i == i0) {
            // Drops the part before t0 and stretches the rest back to the range 0 to 1, which is
            // why both tangents shrink by 1 - t0. Point and slope must be taken before h changes.
            const Pt p = at(h, t0), d = slope(h, t0);
            h.s = p;
            h.t0 = {(1 - t0) * d.x, (1 - t0) * d.y};
            h.t1 = {h.t1.x * (1 - t0), h.t1.y * (1 - t0)};
        }
        if (i == i1) {
            double t = t1;
            if (i1 == i0) {
                // With both cuts in one segment, h has already lost its front, so t1 is converted
                // to the new range: t0 = 0.25 and t1 = 0.5 give 0.25 / 0.75, about 0.333.
                t = t0 >= 1 ? 0.0 : (t1 - t0) / (1 - t0);
                if (t > 1) t -= 1;
            }
            const Pt p = at(h, t), d = slope(h, t);
            h.e = p;
            h.t1 = {t * d.x, t * d.y};
            h.t0 = {h.t0.x * t, h.t0.y * t};
        }
        strokeSegment(h, pic, cover, W, s, aspect);
    }
    const int A = int(colour >> 24);
    const uint8_t cb = uint8_t(colour), cg = uint8_t(colour >> 8), cr = uint8_t(colour >> 16);
    for (size_t k = 0; k < cover.size(); ++k) {
        // Blend weight in 1/4096 steps: opacity byte 128 at coverage 0.5 gives 1028, and a blue of
        // 200 under a colour byte of 0 becomes 149.
        const int w = std::clamp(int((A * 4096.0) * cover[k] / 255), 0, 4096);
        _color_t& p = pic->pix32[k];
        p.b = uint8_t((p.b * (4096 - w) + cb * w) >> 12);
        p.g = uint8_t((p.g * (4096 - w) + cg * w) >> 12);
        p.r = uint8_t((p.r * (4096 - w) + cr * w) >> 12);
        // Alpha records the coverage alone, not reduced by the colour's opacity, and keeps a
        // larger value from an earlier stroke.
        p.a = uint8_t(std::max<int>(p.a, int(cover[k] * 255)));
    }
    return 1;
}

t_XoPic* DrawShapeRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const double p = host->position;
    TwGeo* shape = f->myParamGeoGet(host, F_SHAPE, 0);
    if (!shape) {
        xo::fail(host, kNoShape);
        return nullptr;
    }
    t_XoPic* made;
    if (const intptr_t input = f->myParamInputGet(host, F_INPUT, 0)) {
        t_XoPic* in = f->myRenderPic(host, input, host->time);
        if (!in) return nullptr;
        made = f->XoPicCopy(in);
    } else
        made = f->myPicCreate32(int(host->width), int(host->height));
    xo::OwnedPic pic(host, made);
    if (!pic) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    _color_t colour{0, 0, 0, 0};
    f->myParamColorRGBGet(host, F_COLOUR, 0, &colour, p);
    // The opacity byte stays a byte whatever the field holds.
    int A = int(std::clamp(f->myParamFloatGet(host, F_OPACITY, 0, p), 0.0, 1.0) * 255);
    const double W = pic->width * f->myParamFloatGet(host, F_WIDTH, 0, p) * 0.1;
    double s = 0;
    // The core is limited so that the fade spans at least 2 pixels: W = 18 with a full core gives
    // s = 16 / 18. Thinner lines have no core and lose opacity instead, half of it at W = 1, which
    // joins the normal case at W = 2.
    if (W > 2)
        s = ((W - 2) / W) * std::clamp(f->myParamFloatGet(host, F_CORE, 0, p), 0.0, 1.0);
    else
        A = int(A * std::max(0.0, W) * 0.5);
    const double aspect = host->pixelAspect;
    const double from = f->myParamFloatGet(host, F_FROM, 0, p), to = f->myParamFloatGet(host, F_TO, 0, p);
    // Alpha copied from the input is cleared, because the strokes below only ever raise it.
    for (int i = 0; i < pic->width * pic->height; ++i) pic->pix32[i].a = 0;
    const uint32_t word = uint32_t(colour.b) | uint32_t(colour.g) << 8 | uint32_t(colour.r) << 16 | uint32_t(A) << 24;
    int n = 0;
    if (xo::intOf(host, F_EACH) && f->myGeoSubgeo) n = f->myGeoSubgeo(host, shape, nullptr, 0);
    if (n > 1) {
        std::vector<void*> members;
        try {
            members.resize(size_t(n));
        } catch (const std::bad_alloc&) {
            xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
            return nullptr;
        }
        if (f->myGeoSubgeo(host, shape, members.data(), n) != n) return nullptr;
        // Each member is measured by itself, so from and to are fractions of its own length.
        for (void* m : members)
            if (!DrawShapeStroke(host, pic.get(), static_cast<TwGeo*>(m), host->time, word, W, s, aspect, from, to))
                return nullptr;
    } else if (!DrawShapeStroke(host, pic.get(), shape, host->time, word, W, s, aspect, from, to))
        return nullptr;
    return pic.release();
}
