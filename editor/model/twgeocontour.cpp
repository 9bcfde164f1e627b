// Contour and group geometry: cubic segments, hulls, distances, splitting and editing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools.h"
#include "twgeo.h"
#include "xoaccess.h"

namespace {

// Gathers the list items that hold a shape, in list order, so callers can index vertices and wrap
// round with a modulo. The pointers are the live list items, which is why VertexInsert can splice
// after one of them. The cap of 1000000 ends the walk if a list of filled items loops back on
// itself.
std::vector<_TwGeoListItem*> items(TwGeo* g)
{
    std::vector<_TwGeoListItem*> r;
    for (_TwGeoListItem* it = TwGeoContour::vlistGet(g); it && r.size() < 1000000; it = it->next)
        if (it->geo) r.push_back(it);
    return r;
}

TwGeo* geoOf(_TwGeoListItem* it) { return static_cast<TwGeo*>(it->geo); }

// One edge at one moment. VA is the outgoing vector of the start vertex and WB the incoming vector
// of the end vertex; both are offsets from their own vertex, so as a Bezier the inner control
// points are P0 + VA and P1 + WB.
struct Seg {
    double P0[2], P1[2], VA[3], WB[3];
    bool straight;
};

// Reads only the V vector of A and the W vector of B, so the order of the two vertices matters:
// swapping them gives a different curve.
Seg segment(TwGeo* A, TwGeo* B, double t)
{
    Seg s{};
    double v[3] = {0, 0, 0}, w[3] = {0, 0, 0};
    TwGeoVertex::vectorsGet(A, t, v, nullptr);
    TwGeoVertex::vectorsGet(B, t, nullptr, w);
    A->posGet(t, &s.P0[0], &s.P0[1], nullptr);
    B->posGet(t, &s.P1[0], &s.P1[1], nullptr);
    std::memcpy(s.VA, v, sizeof v);
    std::memcpy(s.WB, w, sizeof w);
    // The test is exact and looks at x and y only; a z part in a vector does not make the edge
    // curved. With STEPS equal to 0 there are no samples, so each edge counts as a line.
    s.straight = (v[0] == 0 && v[1] == 0 && w[0] == 0 && w[1] == 0) || STEPS == 0;
    return s;
}

void sample(const Seg& s, int i, double* q)
{
    // Row i of the table holds the weights of one fixed curve parameter, so no powers are worked
    // out per sample. WB is subtracted, as in curveAt, because the tangent at the end runs against
    // the incoming vector.
    const double* T = TwGeoBasisT[i];
    for (int k = 0; k < 2; ++k) q[k] = T[0] * s.P0[k] + T[1] * s.P1[k] + T[2] * s.VA[k] - T[3] * s.WB[k];
}

void curveAt(const Seg& s, double u, double* q)
{
    // Hermite form with end tangents 3 * VA and -3 * WB, which equals the Bezier curve of the four
    // control points. At u = 0.5 it gives the midpoint of P0 and P1 plus 0.375 * VA plus 0.375 *
    // WB.
    const double h00 = 2 * u * u * u - 3 * u * u + 1, h01 = 1 - h00;
    const double h10 = u * u * u - 2 * u * u + u, h11 = u * u * u - u * u;
    for (int k = 0; k < 2; ++k) q[k] = h00 * s.P0[k] + h01 * s.P1[k] + 3 * h10 * s.VA[k] - 3 * h11 * s.WB[k];
}

// Squared distance from (x, y) to the piece a..b; *u receives the clamped piece parameter.
double pieceDist2(const double* a, const double* b, double x, double y, double* uOut, bool zeroIsEnd)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    double u;
    double cx, cy;
    // A piece of no length would divide by zero below. It is treated as the point a, and zeroIsEnd
    // picks whether its parameter counts as 1 or 0.
    if (len2 == 0) {
        u = zeroIsEnd ? 1 : 0;
        cx = a[0];
        cy = a[1];
    } else {
        // Projection of the point on the line through a and b. Outside 0..1 the nearest point is
        // an end, so the end itself is taken and u is clamped.
        u = ((x - a[0]) * dx + (y - a[1]) * dy) / len2;
        if (u <= 0) {
            u = 0;
            cx = a[0];
            cy = a[1];
        } else if (u >= 1) {
            u = 1;
            cx = b[0];
            cy = b[1];
        } else {
            cx = a[0] + u * dx;
            cy = a[1] + u * dy;
        }
    }
    if (uOut) *uOut = u;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy);
}

// The pieces of a segment (one when straight), as point pairs.
template <class Fn>
void forPieces(const Seg& s, bool always, Fn fn)
{
    // A line needs one piece, and then the answer of fn is ignored as nothing follows. With always
    // set, a line is cut like a curve, so that the index i keeps its meaning for SplitFind.
    if (s.straight && !always) {
        fn(0, s.P0, s.P1);
        return;
    }
    // STEPS samples lie between the two ends, which makes STEPS + 1 pieces: with STEPS 3 they are
    // P0-q0, q0-q1, q1-q2 and q2-P1. Both point buffers are reused for the next piece, so fn must
    // not keep the pointers.
    double a[2] = {s.P0[0], s.P0[1]}, b[2];
    for (int i = 0; i <= STEPS; ++i) {
        if (i < STEPS)
            sample(s, i, b);
        else {
            b[0] = s.P1[0];
            b[1] = s.P1[1];
        }
        // A false from fn ends this edge only; a caller that wants to leave its own loop over the
        // edges needs a flag of its own.
        if (!fn(i, a, b)) return;
        a[0] = b[0];
        a[1] = b[1];
    }
}

int segmentsOf(TwGeo* g, int n)
{
    // Without this an empty open contour would give -1. A closed contour of n vertices has n
    // edges, the last one leading back to vertex 0; an open one has n - 1, so a lone open vertex
    // has none.
    if (n == 0) return 0;
    return TwGeoContour::isClosed(g) ? n : n - 1;
}

} // namespace

// ------------------------------------------------------------------ contour fields

_TwGeoListItem* TwGeoContour::vlistGet(TwGeo* g)
{
    // Null stands for a missing shape, a shape without data, another type and an empty list alike,
    // so loops over the result need no check of their own.
    if (!g || !g->data || g->type != TwGeoTypeContour) return nullptr;
    return TwGeoListHead(g->form(), g->data, FIELD_VLIST, 0);
}

void TwGeoContour::vlistSet(TwGeo* g, _TwGeoListItem* head)
{
    if (g && g->data && g->type == TwGeoTypeContour) TwGeoListHeadSet(g->form(), g->data, FIELD_VLIST, 0, head);
}

int TwGeoContour::isClosed(TwGeo* g)
{
    if (!g || !g->data || g->type != TwGeoTypeContour) return 0;
    return g->form()->dataIntGet(g->data, FIELD_CLOSED, 0);
}

void TwGeoContour::setClosed(TwGeo* g, bool closed)
{
    if (g && g->data && g->type == TwGeoTypeContour) g->form()->dataIntSet(g->data, FIELD_CLOSED, 0, closed ? 1 : 0);
}

int TwGeoContourVertexAdd(TwGeo* c, TwGeo* v)
{
    // Only the vertex list changes here. The link that makes the vertex follow the contour is a
    // separate call, as in TwGeoContourCreateCircle.
    if (!c || c->type != TwGeoTypeContour || !c->data) return 0;
    return c->form()->dataListItemAdd(c->data, TwGeoContour::FIELD_VLIST, 0, v) ? 1 : 0;
}

int TwGeoContour::VertexRemove(TwGeo* g, TwGeo* v)
{
    if (!g || g->type != TwGeoTypeContour || !g->data) return 0;
    return g->form()->dataListItemRemove(g->data, FIELD_VLIST, 0, v);
}

int TwGeoContourSubEnum(TwGeo* g, int (*cb)(TwGeo*, TwGeo**, void*), void* ctx)
{
    // A shape that is not a contour returns 1, the same as a full walk, so callers read it as "go
    // on".
    if (!g || g->type != TwGeoTypeContour) return 1;
    for (_TwGeoListItem* it = TwGeoContour::vlistGet(g); it; it = it->next) {
        TwGeo* s = static_cast<TwGeo*>(it->geo);
        // The callback gets the address of a copy and may replace the shape through it. The copy
        // is stored back before r is checked, so a change made by the call that stops the walk is
        // kept. Items without a shape are passed too, so s can be null.
        int r = cb(g, &s, ctx);
        it->geo = s;
        if (r != 1) return r;
    }
    return 1;
}

// ------------------------------------------------------------------ measurements

double TwGeoContourDistant(TwGeo* g, double t, double x, double y)
{
    auto v = items(g);
    if (v.empty()) return 1.5e308;
    // Held as a squared distance while the edges are compared; the root is taken once at the end.
    // A point 3 and 4 units away gives 25 here and 5 as the result.
    double best = 1.5e308;
    const int m = segmentsOf(g, int(v.size()));
    for (int j = 0; j < m; ++j) {
        Seg s = segment(geoOf(v[size_t(j)]), geoOf(v[size_t(j + 1) % v.size()]), t);
        // The callback can only stop the pieces of one edge. This flag carries an exact hit out to
        // the edge loop, where no later edge could do better.
        bool zero = false;
        forPieces(s, false, [&](int, const double* a, const double* b) {
            double d = pieceDist2(a, b, x, y, nullptr, false);
            if (d < best) best = d;
            zero = best == 0;
            return !zero;
        });
        if (zero) return 0;
    }
    return std::sqrt(best);
}

int TwGeoContourCurvesEnum(TwGeo* g, double t, int closedOnly, TwGeoCurveCb cb, void* ctx)
{
    auto v = items(g);
    if (v.empty()) return 1;
    // An open contour is skipped without an error when only closed outlines are wanted; the 1 lets
    // a group go on to its next member.
    if (!TwGeoContour::isClosed(g) && closedOnly) return 1;
    const int m = segmentsOf(g, int(v.size()));
    for (int j = 0; j < m; ++j) {
        Seg s = segment(geoOf(v[size_t(j)]), geoOf(v[size_t(j + 1) % v.size()]), t);
        double p0[3] = {s.P0[0], s.P0[1], 0}, p1[3] = {s.P1[0], s.P1[1], 0};
        // Any answer but 1 stops the walk and becomes 0, which TwGeoGroupCurvesEnum in turn takes
        // as the sign to stop the whole group.
        if (cb(ctx, p0, p1, s.VA, s.WB) != 1) return 0;
    }
    return 1;
}

int TwGeoContourRectHull(TwGeo* g, double t, double* r)
{
    auto v = items(g);
    if (v.empty()) return 0;
    double x, y;
    // The box starts from the first vertex, so an open contour with a single vertex, which has no
    // edges, still gets a box of zero size at that point. An empty contour returns 0 and leaves r
    // untouched.
    geoOf(v[0])->posGet(t, &x, &y, nullptr);
    double mn[2] = {x, y}, mx[2] = {x, y};
    auto widen = [&](const double* p) {
        for (int k = 0; k < 2; ++k) {
            if (p[k] < mn[k]) mn[k] = p[k];
            if (p[k] > mx[k]) mx[k] = p[k];
        }
    };
    const int m = segmentsOf(g, int(v.size()));
    for (int j = 0; j < m; ++j) {
        Seg s = segment(geoOf(v[size_t(j)]), geoOf(v[size_t(j + 1) % v.size()]), t);
        widen(s.P0);
        widen(s.P1);
        // Samples are taken because a curve can bulge beyond its end points. The box encloses the
        // samples, so a peak between two of them can stick out slightly.
        for (int i = 0; i < STEPS; ++i) {
            double q[2];
            sample(s, i, q);
            widen(q);
        }
    }
    // The order is min x, min y, max x, max y, which TwGeoGroupRectHull relies on when it merges
    // boxes.
    r[0] = mn[0];
    r[1] = mn[1];
    r[2] = mx[0];
    r[3] = mx[1];
    return 1;
}

// An edge is named by the list item of its start vertex, the closing edge by the last one. The
// result is null when there are no edges.
_TwGeoListItem* TwGeoContour::EdgeFind(TwGeo* g, double x, double y, double t)
{
    auto v = items(g);
    const int m = segmentsOf(g, int(v.size()));
    _TwGeoListItem* bestItem = nullptr;
    double best = 0;
    for (int j = 0; j < m; ++j) {
        Seg s = segment(geoOf(v[size_t(j)]), geoOf(v[size_t(j + 1) % v.size()]), t);
        double segBest = 1.5e308;
        forPieces(s, false, [&](int, const double* a, const double* b) {
            double d = pieceDist2(a, b, x, y, nullptr, false);
            if (d < segBest) segBest = d;
            return true;
        });
        // The strict comparison lets the earlier edge win a tie, for example when the point is
        // nearest to a vertex shared by two edges.
        if (!bestItem || segBest < best) {
            best = segBest;
            bestItem = v[size_t(j)];
        }
        if (segBest == 0) return v[size_t(j)];
    }
    return bestItem;
}

// The parameter s runs from 0 to 1 over the whole contour, each edge taking an equal share
// whatever its length. With 4 edges, s = 0.625 gives 2.5: edge 2 at u = 0.5. An empty contour
// leaves out unchanged.
void TwGeoContour::SplitXy(TwGeo* g, double t, double s, double* out)
{
    auto v = items(g);
    if (v.empty()) return;
    s = std::clamp(s, 0.0, 1.0);
    const int m = segmentsOf(g, int(v.size()));
    if (m == 0) {
        geoOf(v[0])->posGet(t, &out[0], &out[1], nullptr);
        return;
    }
    int k = int(s * m);
    // For s = 1 the product equals m, one past the last edge; stepping back gives the last edge at
    // u = 1, its end point.
    if (k == m) k = m - 1;
    TwGeo* A = geoOf(v[size_t(k)]);
    TwGeo* B = geoOf(v[size_t(k + 1) % v.size()]);
    Seg sg = segment(A, B, t);
    curveAt(sg, s * m - k, out);
}

double TwGeoContour::SplitFind(TwGeo* g, double x, double y, double t)
{
    auto v = items(g);
    const int m = segmentsOf(g, int(v.size()));
    // Without an edge to measure, the answer stays at the middle, 0.5.
    double best = 3e38, result = 0.5;
    for (int j = 0; j < m; ++j) {
        Seg s = segment(geoOf(v[size_t(j)]), geoOf(v[size_t(j + 1) % v.size()]), t);
        // Lines are cut into pieces too, since curveAt does not move evenly along them: u = 0.25
        // lies only 0.15625 of the way. Projecting on the whole line would return a parameter that
        // SplitXy maps to another point.
        forPieces(s, true, [&](int i, const double* a, const double* b) {
            double u;
            double d = pieceDist2(a, b, x, y, &u, true);
            if (d < best) {
                best = d;
                // Turns piece and edge back into the contour parameter that SplitXy takes. With
                // STEPS 3, 4 edges, edge 2, piece 1 and u 0.5, it is (1.5 / 4 + 2) / 4 = 0.59375.
                result = ((i + u) / (STEPS + 1) + j) / m;
            }
            return true;
        });
    }
    return result;
}

// Splits an edge without changing its shape at the handled times. It works in two passes: all
// values are first read from the old contour into recs, then the vertex is put in the list and the
// values are written.
TwGeo* TwGeoContour::VertexInsert(TwGeo* g, double s, double t)
{
    XoAccessLocker lock;
    auto v = items(g);
    if (v.empty()) return nullptr;
    s = std::clamp(s, 0.0, 1.0);
    double P[2] = {0, 0};
    SplitXy(g, t, s, P);
    const int m = segmentsOf(g, int(v.size()));
    // Edge index and position inside it: f = 2.5 means edge 2 at u 0.5. On an open contour s = 1
    // gives the last vertex, so the new one is appended after it.
    const double f = s * m;
    const int k = int(f);
    if (k >= int(v.size())) return nullptr; // walked past the last vertex
    _TwGeoListItem* itemA = v[size_t(k)];
    TwGeo* A = geoOf(itemA);
    TwGeo* B = geoOf(v[size_t(k + 1) % v.size()]);

    // The vertices can be animated, so a split at t alone would hold only there. Each key time on
    // the tracks of A and B goes in, along with t itself.
    TwSplitArray times;
    for (int a = 0; a < TwAnitrack::cnt; ++a) {
        for (TwGeo* x : {A, B})
            if (t_Keyfloat* kf = x->anitrackKfGet(a))
                for (t_Key* key = kf->first; key; key = key->next) times.add(key->time);
    }
    times.add(t);

    TwGeo* nv = TwGeoVertexCreate();
    if (!nv) return nullptr;
    if (g->timeline) {
        nv->NameGen(QStringLiteral("v"), g->timeline);
        g->timeline->geoAdd(nv);
    }
    nv->posSet(t, P[0], P[1], 0, 0);
    TwGeoVertex::Scale(nv, 1.0, 1.0, t, 1);
    nv->link(g, t, 1);

    const double u = f - int(f + 0.000001);
    struct Rec {
        double P[2], nV[3], nW[3], tau, aV[3], aW[3], bV[3], bW[3];
    };
    std::vector<Rec> recs;
    for (int i = 0; i < times.points(); ++i) {
        const double tau = times.point(i);
        Rec r{};
        r.tau = tau;
        g->count(tau);
        A->count(tau);
        B->count(tau);
        // This must run before the list grows: one more edge would make the same s point to
        // another place on the contour.
        SplitXy(g, tau, s, r.P);
        double a[2], b[2];
        A->posGet(tau, &a[0], &a[1], nullptr);
        B->posGet(tau, &b[0], &b[1], nullptr);
        double VA[3] = {0, 0, 0}, WA[3] = {0, 0, 0}, VB[3] = {0, 0, 0}, WB[3] = {0, 0, 0};
        TwGeoVertex::vectorsGet(A, tau, VA, WA);
        TwGeoVertex::vectorsGet(B, tau, VB, WB);
        double D[2];
        // The derivative of the curve at u divided by 3, which turns a tangent into a vector
        // length. In one dimension with a 0, b 8, VA 2, WB -2 and u 0.5 it is (12 - 1.5 - 1.5) / 3
        // = 3.
        for (int c = 0; c < 2; ++c)
            D[c] = (6 * u * (u - 1) * a[c] + 6 * u * (1 - u) * b[c] + 3 * (3 * u * u - 4 * u + 1) * VA[c] -
                    3 * u * (3 * u - 2) * WB[c]) /
                   3;
        for (int c = 0; c < 2; ++c) {
            // Each half of the curve gets vectors scaled to its share of u. For the values above,
            // the new vertex gets 1.5 and -1.5, A keeps an outgoing 1 and B an incoming -1, and
            // the outline stays the same.
            r.nV[c] = (1 - u) * D[c];
            r.nW[c] = -u * D[c];
            r.aV[c] = u * VA[c];
            r.bW[c] = (1 - u) * WB[c];
        }
        r.nV[2] = r.nW[2] = 0;
        r.aV[2] = VA[2];
        r.bW[2] = WB[2];
        // vectorsSet takes both vectors of a vertex at once, so the sides that face the
        // neighbouring edges are saved here and written back as they were.
        std::memcpy(r.aW, WA, sizeof WA);
        std::memcpy(r.bV, VB, sizeof VB);
        recs.push_back(r);
    }

    auto* item = static_cast<_TwGeoListItem*>(std::calloc(1, sizeof(_TwGeoListItem)));
    if (!item) {
        // The vertex may already be in the timeline and linked, so a plain delete is not enough.
        // Neither the list nor the vectors of A and B have changed yet.
        TwGeo::deleteProperly(nv, 1);
        return nullptr;
    }
    item->geo = nv;
    item->number = 0;
    // The new item takes over the successor before itemA points to it; in the other order the rest
    // of the list would be lost.
    item->next = itemA->next;
    itemA->next = item;

    for (const Rec& r : recs) {
        g->count(r.tau);
        A->count(r.tau);
        B->count(r.tau);
        nv->posSet(r.tau, r.P[0], r.P[1], 0, 0);
        nv->count(r.tau);
        TwGeoVertex::vectorsSet(nv, r.tau, r.nV, r.nW);
        TwGeoVertex::vectorsSet(A, r.tau, r.aV, r.aW);
        TwGeoVertex::vectorsSet(B, r.tau, r.bV, r.bW);
    }
    return nv;
}

// Moves the contour position to the mean of its vertices at time t and shifts the children back by
// the same local amount. With the contour at 0 and vertices at local x 2 and 4, the contour goes
// to 3 and the vertices to -1 and 1.
void TwGeoContour::PivotCenter(TwGeo* g, double t)
{
    auto v = items(g);
    const size_t n = v.size();
    double sumAbs[2] = {0, 0}, sumLoc[2] = {0, 0};
    for (_TwGeoListItem* it : v) {
        double x, y;
        geoOf(it)->posGet(t, &x, &y, nullptr);
        sumAbs[0] += x;
        sumAbs[1] += y;
        double l[3] = {0, 0, 0};
        // Absolute and local sums are kept apart: the contour is moved by absolute positions,
        // while the children store theirs relative to it. A vertex without a position track adds 0
        // but still counts in n.
        if (geoOf(it)->pos) XoKfValue(geoOf(it)->pos, t, l);
        sumLoc[0] += l[0];
        sumLoc[1] += l[1];
    }
    double mean[2] = {0, 0};
    if (n) {
        double cx, cy;
        g->posGet(t, &cx, &cy, nullptr);
        const double d[2] = {sumAbs[0] / n - cx, sumAbs[1] / n - cy};
        // The key times are copied first, because posSet works on the same track that would
        // otherwise be walked.
        std::vector<double> kt;
        for (t_Key* k = g->pos ? g->pos->first : nullptr; k; k = k->next) kt.push_back(k->time);
        for (double tk : kt) {
            double x, y, z;
            g->posGet(tk, &x, &y, &z);
            g->posSet(tk, x + d[0], y + d[1], z, 1);
        }
        g->invalidate();
        g->count(t);
        mean[0] = sumLoc[0] / n;
        mean[1] = sumLoc[1] / n;
    }
    if (!g->timeline) return;
    for (TwGeo* c = g->timeline->geoFirst; c; c = c->next) {
        // Picks all shapes parented to the contour, not just its vertices, so other attached
        // shapes stay in place as well.
        if (c->parent != g || !c->pos) continue;
        c->invalidate();
        c->count(t);
        // The one offset measured at t is applied to all keys, so the motion of a child keeps its
        // form.
        for (t_Key* k = c->pos->first; k; k = k->next) {
            k->v[0] -= mean[0];
            k->v[1] -= mean[1];
        }
    }
    // Shapes further down the parent chains depend on the moved positions too, so cached values
    // are dropped across the timeline.
    for (TwGeo* c = g->timeline->geoFirst; c; c = c->next) c->invalidate();
}

// Turns the direction of the contour round by relinking the same list items, without allocating
// any.
void TwGeoContour::Reorder(TwGeo* g)
{
    _TwGeoListItem* head = vlistGet(g);
    _TwGeoListItem* rev = nullptr;
    while (head) {
        _TwGeoListItem* n = head->next;
        head->next = rev;
        rev = head;
        head = n;
    }
    vlistSet(g, rev);
    // The edge into a vertex is now the edge out of it. As segment reads V at the start and W at
    // the end, leaving the vectors unswapped would bend the curves.
    for (_TwGeoListItem* it = rev; it; it = it->next)
        if (it->geo) TwGeoVertex::vectorsSwap(static_cast<TwGeo*>(it->geo));
}

// ------------------------------------------------------------------ creation

TwGeo* TwGeoContourCreateEmpty(VmTimeline* tl, const char* name, double t)
{
    XoAccessLocker lock;
    TwGeo* c = TwGeoContourCreate();
    if (!c) return nullptr;
    // The name is used as given, with null read as empty, and is not made unique;
    // TwGeoGroupCreateEmpty generates one instead.
    c->name = QString::fromLatin1(name ? name : "");
    if (tl) tl->geoAdd(c);
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    DForm* df = c->form();
    df->dataVectorSet(c->data, TwGeoContour::FIELD_POS, 0, t, zero);
    df->dataVectorSet(c->data, TwGeoContour::FIELD_ROT, 0, t, zero);
    df->dataVectorSet(c->data, TwGeoContour::FIELD_SCALE, 0, t, one);
    return c;
}

TwGeo* TwGeoGroupCreateEmpty(VmTimeline* tl, const QString& base, double t)
{
    XoAccessLocker lock;
    TwGeo* g = TwGeoGroupCreate();
    if (!g) return nullptr;
    if (tl) {
        g->NameGen(base, tl);
        tl->geoAdd(g);
    }
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    DForm* df = g->form();
    df->dataVectorSet(g->data, TwGeoGroup::FIELD_POS, 0, t, zero);
    df->dataVectorSet(g->data, TwGeoGroup::FIELD_ROT, 0, t, zero);
    df->dataVectorSet(g->data, TwGeoGroup::FIELD_SCALE, 0, t, one);
    return g;
}

TwGeo* TwGeoContourCreateCircle(VmTimeline* tl, const QString& base, double t, const double* c, double r)
{
    XoAccessLocker lock;
    TwGeo* con = TwGeoContourCreate();
    if (!con) return nullptr;
    con->NameGen(base, tl);
    if (tl) tl->geoAdd(con);
    con->posSet(t, c[0], c[1], c[2], 0);
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    con->form()->dataVectorSet(con->data, TwGeoContour::FIELD_ROT, 0, t, zero);
    con->form()->dataVectorSet(con->data, TwGeoContour::FIELD_SCALE, 0, t, one);
    // A quarter circle is matched closely by vectors of about 0.55 times the radius. For r = 10
    // they are 5.5 long and the middle of each arc lies about 9.99 from the centre.
    const double k = 0.55 * r;
    // Top, right, bottom, left with y pointing up. V points on towards the next vertex and W back
    // to the previous one, so the three tables must keep the same order.
    const double P[4][2] = {{c[0], c[1] + r}, {c[0] + r, c[1]}, {c[0], c[1] - r}, {c[0] - r, c[1]}};
    const double V[4][3] = {{k, 0, 0}, {0, -k, 0}, {-k, 0, 0}, {0, k, 0}};
    const double W[4][3] = {{-k, 0, 0}, {0, k, 0}, {k, 0, 0}, {0, -k, 0}};
    for (int i = 0; i < 4; ++i) {
        TwGeo* v = TwGeoVertexCreate();
        if (!v) continue;
        TwGeoVertex::Scale(v, 1.0, 1.0, t, 1);
        v->NameGen(QStringLiteral("v"), tl);
        if (tl) tl->geoAdd(v);
        v->posSet(t, P[i][0], P[i][1], c[2], 0);
        TwGeoVertex::vectorsSet(v, t, V[i], W[i]);
        TwGeoContourVertexAdd(con, v);
        v->link(con, t, 1);
    }
    // Closing the contour adds the fourth arc, from the left vertex back to the top one.
    TwGeoContour::setClosed(con, true);
    return con;
}

// ------------------------------------------------------------------ groups

_TwGeoListItem* TwGeoGroup::vlistGet(TwGeo* g)
{
    if (!g || !g->data || g->type != TwGeoTypeGroup) return nullptr;
    return TwGeoListHead(g->form(), g->data, FIELD_VLIST, 0);
}

void TwGeoGroup::vlistSet(TwGeo* g, _TwGeoListItem* head)
{
    if (g && g->data && g->type == TwGeoTypeGroup) TwGeoListHeadSet(g->form(), g->data, FIELD_VLIST, 0, head);
}

int TwGeoGroup::GeoAdd(TwGeo* g, TwGeo* m)
{
    if (!g || g->type != TwGeoTypeGroup || !g->data) return 0;
    return g->form()->dataListItemAdd(g->data, FIELD_VLIST, 0, m) ? 1 : 0;
}

int TwGeoGroup::GeoRemove(TwGeo* g, TwGeo* m)
{
    if (!g || g->type != TwGeoTypeGroup || !g->data) return 0;
    return g->form()->dataListItemRemove(g->data, FIELD_VLIST, 0, m);
}

namespace {
// One count per thread, shared by the distance, hull and curve walks of groups.
thread_local int g_groupDepth = 0;
// Groups nest; a hand-built loop of groups is cut off instead of recursing forever.
struct DepthGuard {
    bool ok;
    // The count rises even when the limit is reached, and the destructor lowers it in that case
    // too, so the two always balance. Up to 255 nested levels pass.
    DepthGuard() : ok(++g_groupDepth < 256) {}
    ~DepthGuard() { --g_groupDepth; }
};
} // namespace

double TwGeoGroupDistant(TwGeo* g, double t, double x, double y)
{
    double best = 1.5e308;
    DepthGuard guard;
    if (!guard.ok) return best;
    for (_TwGeoListItem* it = TwGeoGroup::vlistGet(g); it; it = it->next) {
        TwGeo* m = static_cast<TwGeo*>(it->geo);
        if (!m || !m->type || !m->type->distant) continue;
        double d = m->type->distant(m, t, x, y);
        // The size of the distance decides and the sign is dropped. A group with nothing to
        // measure returns 1.5e308, so it never wins against a real distance.
        if (std::fabs(d) < best) best = d;
    }
    return best;
}

int TwGeoGroupRectHull(TwGeo* g, double t, double* r)
{
    DepthGuard guard;
    _TwGeoListItem* first = TwGeoGroup::vlistGet(g);
    // An empty group, or one nested too deep, is given a box of zero size at its own position, so
    // the caller still gets usable numbers.
    if (!first || !guard.ok) {
        double x, y;
        g->posGet(t, &x, &y, nullptr);
        r[0] = r[2] = x;
        r[1] = r[3] = y;
        return 1;
    }
    double u[4] = {1.5e308, 1.5e308, -1.5e308, -1.5e308};
    bool started = false;
    for (_TwGeoListItem* it = first; it; it = it->next) {
        TwGeo* m = static_cast<TwGeo*>(it->geo);
        if (!m) continue;
        double mr[4];
        m->rectHullGet(t, mr);
        if (!started) {
            // The first member's box replaces the start values as a whole; later boxes only widen
            // it.
            std::memcpy(u, mr, sizeof u);
            started = true;
        } else {
            if (mr[0] < u[0]) u[0] = mr[0];
            if (mr[1] < u[1]) u[1] = mr[1];
            if (mr[2] > u[2]) u[2] = mr[2];
            if (mr[3] > u[3]) u[3] = mr[3];
        }
    }
    std::memcpy(r, u, sizeof u);
    return 1;
}

int TwGeoGroupCurvesEnum(TwGeo* g, double t, int closedOnly, TwGeoCurveCb cb, void* ctx)
{
    if (!g || g->type != TwGeoTypeGroup) return 1;
    DepthGuard guard;
    // Too deep a level counts as having no curves, so the walk goes on with the next member
    // instead of being aborted.
    if (!guard.ok) return 1;
    for (_TwGeoListItem* it = TwGeoGroup::vlistGet(g); it; it = it->next) {
        TwGeo* m = static_cast<TwGeo*>(it->geo);
        if (!m || !m->type || !m->type->curvesEnum) continue;
        int r = m->type->curvesEnum(m, t, closedOnly, cb, ctx);
        // A stop requested by the callback passes up unchanged through all the enclosing groups.
        if (r != 1) return r;
    }
    return 1;
}
