/*
 * Implements a small in-memory host whose function table lets kernels run without the editor. The
 * constructor fills the table with local callbacks, and each callback that needs state casts the
 * info pointer back to its Host to read parameters, record errors or count break polls. Pictures
 * made through the table or directly come from one allocator and go back through one deleter,
 * which keeps the live count balanced. Shapes travel as disguised pointers that the curve walk
 * casts back.
 */
#include "fakehost.h"

#include <cmath>
#include <cstring>

namespace fakehost {

std::atomic<int> livePictures{0};

Contour polygon(const std::vector<std::pair<double, double>>& p)
{
    Contour c;
    // The modulo joins the last point to the first; zero vectors make the sides straight.
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        c.push_back({{a.first, a.second}, {b.first, b.second}, {0, 0}, {0, 0}});
    }
    return c;
}

Contour circle(double cx, double cy, double r, bool reversed)
{
    const double k = 0.5522847498 * r;
    const double pts[4][2] = {{cx + r, cy}, {cx, cy + r}, {cx - r, cy}, {cx, cy - r}};
    const double tan[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}; // direction of travel
    Contour c;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // Vectors are relative to their own end point. The first arc runs from (cx + r, cy) to
        // (cx, cy + r) with control points (cx + r, cy + k) and (cx + k, cy + r).
        Segment s{{pts[i][0], pts[i][1]},
                  {pts[j][0], pts[j][1]},
                  {k * tan[i][0], k * tan[i][1]},
                  {-k * tan[j][0], -k * tan[j][1]}};
        c.push_back(s);
    }
    if (reversed) {
        Contour r2;
        for (auto it = c.rbegin(); it != c.rend(); ++it)
            r2.push_back({{it->e[0], it->e[1]}, {it->s[0], it->s[1]}, {it->v[0], it->v[1]}, {it->u[0], it->u[1]}});
        c = r2;
    }
    return c;
}

// The caller keeps the Shape alive while the handle is in use.
TwGeo* geo(Shape& s) { return reinterpret_cast<TwGeo*>(&s); }

t_XoPic* pic(int w, int h, int x, int y)
{
    auto* p = static_cast<t_XoPic*>(std::calloc(1, sizeof(t_XoPic)));
    p->width = int16_t(w);
    p->height = int16_t(h);
    p->x = int16_t(x);
    p->y = int16_t(y);
    // At least one pixel is allocated, so an empty picture still has a buffer.
    p->pix32 = static_cast<_color_t*>(std::calloc(size_t(w > 0 ? w : 1) * size_t(h > 0 ? h : 1), 4));
    ++livePictures;
    return p;
}

void del(t_XoPic* p)
{
    if (!p) return;
    std::free(p->pix32);
    std::free(p);
    --livePictures;
}

namespace {

Host* self(t_XoHostInfo* h)
{
    // hi is the first member.
    return reinterpret_cast<Host*>(h);
}

int errorSet(t_XoHostInfo* h, const char* text)
{
    self(h)->error = text ? text : "";
    return 1;
}

int curves(t_XoHostInfo* h, TwGeo* g, double, int, void* user, XoCurveCallback cb)
{
    if (!g || self(h)->curvesFail) return 0;
    for (Contour& c : reinterpret_cast<Shape*>(g)->contours)
        for (Segment s : c)
            if (cb(user, s.s, s.e, s.u, s.v) != 1) return 0;
    return 1;
}

int renderBreak(t_XoHostInfo* h)
{
    Host* me = self(h);
    ++me->polls;
    // With breakAfter 2 the third poll is the first to report a break.
    return me->breakAfter >= 0 && me->polls > me->breakAfter;
}

t_XoPic* create32(int w, int h) { return pic(w, h); }

t_XoPic* copy(t_XoPic* src)
{
    t_XoPic* p = pic(src->width, src->height, src->x, src->y);
    std::memcpy(p->pix32, src->pix32, size_t(src->width) * size_t(src->height) * 4);
    return p;
}

double floatGet(t_XoHostInfo* h, int field, int, double)
{
    auto it = self(h)->floats.find(field);
    return it == self(h)->floats.end() ? 0.0 : it->second;
}

int intGet(t_XoHostInfo* h, int field, int)
{
    auto it = self(h)->ints.find(field);
    return it == self(h)->ints.end() ? 0 : it->second;
}

int colourGet(t_XoHostInfo* h, int field, int, _color_t* c, double)
{
    auto it = self(h)->colours.find(field);
    const _color_t v = it == self(h)->colours.end() ? _color_t{0, 0, 0, 0} : it->second;
    c->b = v.b;
    c->g = v.g;
    c->r = v.r;
    return 1;
}

} // namespace

Host::Host()
{
    // The info points into this same object, so a copied Host would still use the first one's
    // table.
    hi.functions = &table;
    table.TwErrorSet = &errorSet;
    table.myPicCreate32 = &create32;
    table.XoPicDelete = &del;
    table.XoPicCopy = &copy;
    table.myGeoCurvesGet = &curves;
    table.myRenderBreak = &renderBreak;
    table.myParamFloatGet = &floatGet;
    table.myParamIntGet = &intGet;
    table.myParamColorRGBGet = &colourGet;
}

} // namespace fakehost
