// Shapes: node, built-in types, animation tracks, containment, transforms and links.
#include "twgeo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools.h"
#include "twclip.h"
#include "xoaccess.h"

// The three built-in types stay null until their declare functions run. Vertex code compares
// g->type with these pointers, so identity, not the type name, decides what counts as a vertex.
TwGeoType* TwGeoTypeVertex = nullptr;
TwGeoType* TwGeoTypeContour = nullptr;
TwGeoType* TwGeoTypeGroup = nullptr;

// Field indexes in each type's form. They are -1 until the matching declare function stores what
// addField returns, so nothing may index a form with them before that.
int TwGeoVertex::FIELD_POS = -1, TwGeoVertex::FIELD_ROT = -1, TwGeoVertex::FIELD_SCALE = -1, TwGeoVertex::FIELD_V = -1,
    TwGeoVertex::FIELD_W = -1;
int TwGeoContour::FIELD_POS = -1, TwGeoContour::FIELD_ROT = -1, TwGeoContour::FIELD_SCALE = -1,
    TwGeoContour::FIELD_CLOSED = -1, TwGeoContour::FIELD_VLIST = -1;
int TwGeoGroup::FIELD_POS = -1, TwGeoGroup::FIELD_ROT = -1, TwGeoGroup::FIELD_SCALE = -1, TwGeoGroup::FIELD_VLIST = -1;

TwAnitrack* TwAnitrack::list = nullptr;
int TwAnitrack::cnt = 0;

// ------------------------------------------------------------------ list heads in packed blocks

static void* listSlot(const DForm* df, void* block, int field, int q)
{
    // A field of another type, or an index outside the field's dimension, yields null, so the two
    // head accessors below do nothing for it. The slots of one field lie side by side: slot q is q
    // element sizes past slot 0.
    const _datafield* fd = df->field(field);
    if (!fd || fd->type != DF_GEOLIST || q < 0 || q >= fd->dimension) return nullptr;
    auto* at = static_cast<uint8_t*>(df->dataValuePtrGet(block, field, 0));
    return at ? at + size_t(q) * DFtypeSize(fd->type) : nullptr;
}

_TwGeoListItem* TwGeoListHead(const DForm* df, void* block, int field, int q)
{
    if (!df || !block) return nullptr;
    void* at = listSlot(df, block, field, q);
    if (!at) return nullptr;
    _TwGeoListItem* head;
    // The head is copied bytewise because a packed block does not promise pointer alignment at
    // this address.
    std::memcpy(&head, at, sizeof head);
    return head;
}

void TwGeoListHeadSet(const DForm* df, void* block, int field, int q, _TwGeoListItem* head)
{
    if (!df || !block) return;
    void* at = listSlot(df, block, field, q);
    if (at) std::memcpy(at, &head, sizeof head);
}

// ------------------------------------------------------------------ node

namespace {

int fieldByName(const DForm* df, const char* name)
{
    if (!df) return -1;
    for (int i = 0; i < df->fieldsNumber(); ++i)
        if (std::strcmp(df->field(i)->name, name) == 0) return i;
    return -1;
}

// A missing channel reads as 0, 0, 0, so callers need not test pos, rot or scale before sampling
// them.
void kfValue(t_Keyfloat* kf, double t, double* v)
{
    v[0] = v[1] = v[2] = 0;
    if (kf) XoKfValue(kf, t, v);
}

// Returns a copy of the key times, so a caller can add or rewrite keys in its loop without walking
// a list that is changing under it.
std::vector<double> keyTimes(t_Keyfloat* kf)
{
    std::vector<double> r;
    for (t_Key* k = kf ? kf->first : nullptr; k; k = k->next) r.push_back(k->time);
    return r;
}

bool isGeoRefField(int type) { return type == DF_GEOMETRY || type == DF_GEOLIST; }

} // namespace

// The block is created only when the form has fields and a size; otherwise data stays null and the
// other methods treat the shape as having no parameters. pos, rot and scale are shortcuts into
// that block, found by field name, and they are valid only as long as the block lives.
TwGeo::TwGeo(TwGeoType* t) : type(t)
{
    DForm* df = form();
    if (df && df->fieldsNumber() > 0 && df->dataSize() > 0) data = df->dataCreate();
    if (data) {
        int f;
        if ((f = fieldByName(df, "Position")) >= 0) pos = df->dataKfGet(data, f, 0);
        if ((f = fieldByName(df, "Rotation")) >= 0) rot = df->dataKfGet(data, f, 0);
        if ((f = fieldByName(df, "Scale")) >= 0) scale = df->dataKfGet(data, f, 0);
    }
}

// Unlinking comes first so that no list still reaches the shape while its block is being deleted.
// The type must still exist here, because its form is what knows how to free the block.
TwGeo::~TwGeo()
{
    remove();
    if (data && form()) form()->dataDelete(data);
    data = nullptr;
}

DForm* TwGeo::form() const { return type ? type->df : nullptr; }

TwGeo* TwGeo::findByNumber(TwGeo* first, int n)
{
    for (TwGeo* g = first; g; g = g->next)
        if (g->number == n) return g;
    return nullptr;
}

// Without a prev the shape is either the head of its timeline's or clip's list, or on no list.
// Comparing with the head tells these apart, so a shape that was never linked does not disturb a
// list. Both links are cleared at the end, which lets the destructor call this again after an
// explicit removal.
void TwGeo::remove()
{
    if (prev)
        prev->next = next;
    else if (timeline && timeline->geoFirst == this)
        timeline->geoFirst = next;
    else if (clip && clip->geoFirst == this)
        clip->geoFirst = next;
    if (next) next->prev = prev;
    next = prev = nullptr;
}

namespace {
int showTreeIn(TwGeo* g, TwGeo** slot, void* ctx)
{
    (void)g;
    if (slot && *slot) (*slot)->show(*static_cast<int*>(ctx), 1);
    return 1;
}
} // namespace

// Mode 1 or more shows, 0 hides, and a negative mode toggles. With recursive set, the same mode
// goes down to the sub-shapes, so a toggle flips each shape from its own state: a hidden child of
// a visible shape becomes visible while the parent becomes hidden.
int TwGeo::show(int mode, int recursive)
{
    if (mode >= 1)
        hidden = 0;
    else if (mode == 0)
        hidden = 1;
    else
        hidden = hidden ? 0 : 1;
    if (recursive && type && type->subEnum) type->subEnum(this, showTreeIn, &mode);
    return 1;
}

// True if this shape or any shape above it on the parent chain is being edited. The guard ends the
// walk if the chain should loop.
int TwGeo::isEditedSubtree() const
{
    int guard = 0;
    for (const TwGeo* g = this; g && guard < 100000; g = g->parent, ++guard)
        if (g->edited) return 1;
    return 0;
}

int TwGeo::isKey(double t) const
{
    if (master) return 0;
    DForm* df = form();
    if (!df || !data) return 0;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        switch (fd->type) {
            case 6:
            case 32:
            case 33:
            case 34:
            case 41:
            case 42:
            case 43:
            case 44:
                break;
            default:
                continue;
        }
        for (int q = 0; q < fd->dimension; ++q) {
            t_Keyfloat* kf = df->dataKfGet(data, i, q);
            t_Key* k = kf ? kf->first : nullptr;
            while (k && !(k->time > t - 1e-5)) k = k->next;
            if (k && std::fabs(k->time - t) <= 1e-5) return 1;
        }
    }
    return 0;
}

// Calls fn(shape) for every shape the block refers to, in field order; fn returns false to stop.
template <class Fn>
static void forRefs(const DForm* df, void* block, Fn fn, bool firstOnly = false)
{
    if (!df || !block) return;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        if (!isGeoRefField(fd->type)) continue;
        const int qn = firstOnly ? std::min(1, int(fd->dimension)) : fd->dimension;
        for (int q = 0; q < qn; ++q) {
            if (fd->type == DF_GEOMETRY) {
                _XoGeoElement* e = df->dataGeoGet(block, i, q);
                if (e && e->geo && !fn(i, reinterpret_cast<TwGeo*>(e->geo))) return;
            } else {
                for (_TwGeoListItem* it = TwGeoListHead(df, block, i, q); it; it = it->next)
                    if (it->geo && !fn(i, static_cast<TwGeo*>(it->geo))) return;
            }
        }
    }
}

// Returns how many slots of the first matching field refer to g; later fields are not added. A
// list slot counts once however often g is in it. For example, a three-slot geometry field with g
// in slots 0 and 2 gives 2, while one list holding g twice gives 1.
int TwGeo::containsDirect(TwGeo* g) const
{
    DForm* df = form();
    if (!df || !data || !g) return 0;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        int n = 0;
        for (int q = 0; q < fd->dimension; ++q) {
            if (fd->type == DF_GEOMETRY) {
                _XoGeoElement* e = df->dataGeoGet(data, i, q);
                if (e && reinterpret_cast<TwGeo*>(e->geo) == g) ++n;
            } else if (fd->type == DF_GEOLIST) {
                for (_TwGeoListItem* it = TwGeoListHead(df, data, i, q); it; it = it->next)
                    if (it->geo == g) {
                        ++n;
                        break;
                    }
            }
        }
        if (n) return n;
    }
    return 0;
}

// Returns the full number of references even when it exceeds capacity, and writes only the first
// capacity entries. A caller can pass a null array to learn the size, then call again. A shape
// referred to twice is listed twice.
int TwGeo::subgeoGet(TwGeo** array, int capacity) const
{
    int n = 0;
    forRefs(form(), data, [&](int, TwGeo* g) {
        if (array && n < capacity) array[n] = g;
        ++n;
        return true;
    });
    return n;
}

namespace {
// Depth-limited: references never form a cycle, but a caller may have built one by hand.
int partDepth(const TwGeo* self, const TwGeo* c, int guard)
{
    if (guard > 256 || !c) return 0;
    DForm* df = c->form();
    if (!df || !c->data) return 0;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        if (!isGeoRefField(fd->type)) continue;
        // best is the depth found within this field: 1 for a direct reference, one more for each
        // level in between. A vertex in a contour that is in a group gives d = 1 for the contour
        // and so 2 for the group. The first field with a hit decides the result, and a list stops
        // at its first hit, so the depth is that of the path found, not necessarily the shortest.
        int best = 0;
        auto consider = [&](TwGeo* s) -> bool {
            if (!s) return false;
            if (s == self) {
                best = 1;
                return true;
            }
            int d = partDepth(self, s, guard + 1);
            if (d > 0 && (best == 0 || d + 1 < best)) best = d + 1;
            return false;
        };
        for (int q = 0; q < fd->dimension && best != 1; ++q) {
            if (fd->type == DF_GEOMETRY) {
                _XoGeoElement* e = df->dataGeoGet(c->data, i, q);
                if (e && consider(reinterpret_cast<TwGeo*>(e->geo))) break;
            } else {
                bool found = false;
                for (_TwGeoListItem* it = TwGeoListHead(df, c->data, i, q); it && !found; it = it->next) {
                    consider(static_cast<TwGeo*>(it->geo));
                    found = best > 0;
                }
            }
        }
        if (best > 0) return best;
    }
    return 0;
}
} // namespace

// Returns 0 when the container does not reach this shape, otherwise the nesting depth, so the
// result serves both as a yes/no answer and as a distance.
int TwGeo::isPartOf(TwGeo* container) const { return partDepth(this, container, 0); }

// Index errors of the form are caught here: plug-ins reach these through C host services.
int TwGeo::paramGeoSet(int field, int index, TwGeo* g)
{
    try {
        _XoGeoElement* e = form() ? form()->dataGeoGet(data, field, index) : nullptr;
        if (!e) return 0;
        e->geo = reinterpret_cast<_XoParamGeo*>(g);
        return 1;
    } catch (const DFormError&) {
        return 0;
    }
}

TwGeo* TwGeo::paramGeoGet(int field, int index) const
{
    try {
        _XoGeoElement* e = form() ? form()->dataGeoGet(data, field, index) : nullptr;
        return e ? reinterpret_cast<TwGeo*>(e->geo) : nullptr;
    } catch (const DFormError&) {
        return nullptr;
    }
}

int TwGeo::usedInClip(TwClip* c) const
{
    if (!c) return 0;
    DForm* df = c->form();
    if (!df || !c->data) return 0;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        for (int q = 0; q < fd->dimension; ++q) {
            if (fd->type == DF_GEOMETRY && c->paramGeoGet(i, q) == this) return 1;
            if (fd->type == DF_GEOLIST)
                for (_TwGeoListItem* it = TwGeoListHead(df, c->data, i, q); it; it = it->next)
                    if (it->geo == this) return 1;
        }
    }
    return 0;
}

// Needs a timeline; without one the answer is 0. Walks the tracks from the bottom up, and for each
// clip checks its own parameters and those of the filters directly on it.
int TwGeo::usedInClips() const
{
    if (!timeline) return 0;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            if (usedInClip(c)) return 1;
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                if (usedInClip(f)) return 1;
        }
    return 0;
}

// Takes the first free name on the timeline: numbers below 1000 are padded to three digits, larger
// ones follow an underscore, as in base007 and base_1000. If no timeline is known or all 19999
// candidates are taken, the name stays as it was.
void TwGeo::NameGen(const QString& base, VmTimeline* tl)
{
    if (!tl) tl = timeline;
    if (!tl) return;
    for (int i = 1; i <= 19999; ++i) {
        QString cand = i < 1000 ? base + QString::asprintf("%.3d", i) : base + QString::asprintf("_%d", i);
        if (!tl->geoFind(cand)) {
            name = cand;
            return;
        }
    }
}

t_Keyfloat* TwGeo::anitrackKfGet(int index) const
{
    TwAnitrack* a = TwAnitrack::byindex(index);
    return a ? a->kf(this) : nullptr;
}

// ------------------------------------------------------------------ animation tracks

int TwAnitrack::enroll(TwGeoType* type, const QString& name, int field)
{
    TwAnitrack* a = list;
    TwAnitrack* last = nullptr;
    for (; a; last = a, a = a->next)
        if (a->name == name) break;
    if (!a) {
        a = new TwAnitrack;
        a->name = name;
        a->index = last ? last->index + 1 : 0;
        a->prev = last;
        if (last)
            last->next = a;
        else
            list = a;
        ++cnt;
    }
    for (TwAnitrackEnrol* e = a->enrols; e; e = e->next)
        if (e->type == type) return a->index;
    auto* e = new TwAnitrackEnrol{type, field, nullptr};
    TwAnitrackEnrol** at = &a->enrols;
    while (*at) at = &(*at)->next;
    *at = e;
    return a->index;
}

TwAnitrack* TwAnitrack::byindex(int index)
{
    for (TwAnitrack* a = list; a; a = a->next)
        if (a->index == index) return a;
    return nullptr;
}

// Maps the shared track to the field this shape's type enrolled. Null means the type has no such
// track or the shape has no data.
t_Keyfloat* TwAnitrack::kf(const TwGeo* g) const
{
    if (!g || !g->data) return nullptr;
    for (TwAnitrackEnrol* e = enrols; e; e = e->next)
        if (e->type == g->type) return g->form()->dataKfGet(g->data, e->field, 0);
    return nullptr;
}

// ------------------------------------------------------------------ transforms

int TwGeo::count(double t)
{
    if (parent && parent->count(t) == 1) invalidate();
    if (transformTime == t) return 0;
    double p[3], r[3], s[3];
    kfValue(pos, t, p);
    kfValue(rot, t, r);
    kfValue(scale, t, s);
    // Only r[0] turns the shape in the plane. It is converted for cos and sin and ends in
    // absRot[2]; r[1] and r[2] are carried into absRot[1] and absRot[0] unconverted.
    const double a = r[0] * pi180;
    double sxi = 1, syi = 1, szi = 1, A, B;
    if (!parent) {
        absPos[0] = p[0];
        absPos[1] = p[1];
        absPos[2] = 0;
        A = 1;
        B = 0;
        absRot[0] = r[2];
        absRot[1] = r[1];
        absRot[2] = a;
    } else {
        TwGeo* P = parent;
        if (!(inherit & TW_GEO_NOSCALE_X)) sxi = P->absScale[0];
        if (!(inherit & TW_GEO_NOSCALE_Y)) syi = P->absScale[1];
        if (!(inherit & TW_GEO_NOSCALE_Z)) szi = P->absScale[2];
        // The local position is scaled by the parent, turned by the parent's angle, then offset by
        // its position. With the parent at (10, 0), scale 2 and a 90 degree turn, local (1, 0)
        // becomes (10, 2). The inherit flags do not affect this step.
        const double c = std::cos(P->absRot[2]), sn = std::sin(P->absRot[2]);
        absPos[0] = p[0] * P->absScale[0] * c - p[1] * P->absScale[1] * sn + P->absPos[0];
        absPos[1] = p[0] * P->absScale[0] * sn + p[1] * P->absScale[1] * c + P->absPos[1];
        // Squared cosine and sine blend the parent's x and y scales according to how far the child
        // is turned. At 0 degrees each axis takes its own parent scale; at 90 degrees they trade
        // places, so parent scales 2 and 3 give a child of scale 1 the values 3 and 2.
        A = std::cos(a) * std::cos(a);
        B = std::sin(a) * std::sin(a);
        absRot[0] = r[2] + ((inherit & TW_GEO_NOROT_X) ? 0 : P->absRot[0]);
        absRot[1] = r[1] + ((inherit & TW_GEO_NOROT_Y) ? 0 : P->absRot[1]);
        absRot[2] = a + ((inherit & TW_GEO_NOROT_Z) ? 0 : P->absRot[2]);
    }
    absScale[0] = (inherit & TW_GEO_NOSCALE_X) ? s[0] : s[0] * (sxi * A + syi * B);
    absScale[1] = (inherit & TW_GEO_NOSCALE_Y) ? s[1] : s[1] * (sxi * B + syi * A);
    absScale[2] = szi;
    const double c = std::cos(absRot[2]), sn = std::sin(absRot[2]);
    // Rotation only: x' = x * m[0] + y * m[2] and y' = x * m[1] + y * m[3]. Code that needs scale
    // has to apply absScale itself.
    matrix[0] = c;
    matrix[1] = sn;
    matrix[2] = -sn;
    matrix[3] = c;
    transformTime = t;
    return 1;
}

void TwGeo::posGet(double t, double* x, double* y, double* z)
{
    if (transformTime != t) {
        count(t);
    } else {
        std::vector<TwGeo*> chain;
        int guard = 0;
        for (TwGeo* g = this; g && guard < 100000; g = g->parent, ++guard) chain.push_back(g);
        // This shape's cache matches t, but an ancestor may since have been invalidated or moved
        // to another time. Find the nearest such ancestor and recompute from it down to this
        // shape, since each level reads the one above. If none is found, k stays -1 and the cached
        // position is used.
        int k = -1;
        for (size_t i = 1; i < chain.size(); ++i)
            if (chain[i]->transformTime != t) {
                k = int(i);
                break;
            }
        for (int i = k; i >= 0; --i) {
            chain[size_t(i)]->invalidate();
            chain[size_t(i)]->count(t);
        }
    }
    if (x) *x = absPos[0];
    if (y) *y = absPos[1];
    if (z) *z = absPos[2];
}

// Takes a world position and stores a local key at t, undoing the parent step of count: subtract
// the parent's position, turn back, divide by its scale. World (10, 2) under a parent at (10, 0),
// scale 2, turned 90 degrees, gives local (1, 0). The parent's x and y scales must be nonzero. The
// z argument is ignored and 0 is stored.
int TwGeo::posSet(double t, double x, double y, double, int)
{
    if (!pos) return 1;
    double lx = x, ly = y;
    if (parent) {
        TwGeo* P = parent;
        P->count(t);
        const double dx = x - P->absPos[0], dy = y - P->absPos[1];
        const double c = std::cos(P->absRot[2]), s = std::sin(P->absRot[2]);
        lx = (dx * c + dy * s) / P->absScale[0];
        ly = (dy * c - dx * s) / P->absScale[1];
    }
    XoKfKeyAdd(pos, t, 3, lx, ly, 0);
    invalidate();
    return 1;
}

int TwGeo::rectHullGet(double t, double* r)
{
    // Starts with an inverted rectangle so that the first point replaces all four sides. A type
    // without a hull function gets a rectangle of zero size at its position.
    r[0] = r[1] = 1.5e308;
    r[2] = r[3] = -1.5e308;
    XoAccessLocker lock;
    if (type && type->rectHull) {
        type->rectHull(this, t, r);
    } else {
        double x, y;
        posGet(t, &x, &y, nullptr);
        if (x < r[0]) r[0] = x;
        if (y < r[1]) r[1] = y;
        if (x > r[2]) r[2] = x;
        if (y > r[3]) r[3] = y;
    }
    return 1;
}

// Moves the pivot to the centre of the hull at t and shifts the linked children the other way, so
// that they do not travel with it. The offset is measured before any key is written, because
// moving the pivot changes what posGet returns. Mode 0 applies the offset to every position key;
// other modes write the pivot only at t.
void TwGeo::pivotCenter(double t, int mode)
{
    double r[4];
    rectHullGet(t, r);
    double cx = (r[0] + r[2]) * 0.5, cy = (r[1] + r[3]) * 0.5;
    double px, py, pz;
    posGet(t, &px, &py, &pz);
    const double dx = cx - px, dy = cy - py;
    if (mode == 0) {
        for (double kt : keyTimes(pos)) {
            double x, y, z;
            posGet(kt, &x, &y, &z);
            posSet(kt, x + dx, y + dy, z, 1);
        }
        if (!timeline) return;
        for (TwGeo* c = timeline->geoFirst; c; c = c->next) {
            if (c->parent != this) continue;
            for (double kt : keyTimes(c->pos)) {
                double x, y, z;
                // a sibling may have recomputed this shape already: its cache would be stale
                c->invalidate();
                c->posGet(kt, &x, &y, &z);
                c->posSet(kt, x - dx, y - dy, z, 1);
            }
        }
        return;
    }
    posSet(t, px + dx, py + dy, pz, 1);
    if (!timeline) return;
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) g->invalidate();
    // Read after the posSet above, so that a key newly made at t is among the times.
    const std::vector<double> times = keyTimes(pos);
    for (TwGeo* c = timeline->geoFirst; c; c = c->next) {
        if (c->parent != this) continue;
        for (double kt : times) {
            double x, y, z;
            c->invalidate();
            c->posGet(kt, &x, &y, &z);
            c->posSet(kt, x - dx, y - dy, z, 1);
        }
    }
}

// Changes the parent while keeping the world position at t. Linking to null just detaches. The
// result is 0 whether or not the link was made, so look at parent to find out.
int TwGeo::link(TwGeo* p, double t, int mode)
{
    XoAccessLocker lock;
    // a shape cannot be linked below itself: that would make the transform recurse forever
    for (TwGeo* a = p; a; a = a->parent)
        if (a == this) return 0;
    if (parent) unlink(t, mode);
    if (p) p->count(t);
    count(t);
    // The world position must be read after leaving the old parent and before taking the new one.
    // The difference d then corrects every key: a shape at (10, 2) linked to an unturned, unscaled
    // parent at (4, 0) would jump to (14, 2), so d is (-4, 0).
    double b[3];
    posGet(t, &b[0], &b[1], &b[2]);
    parent = p;
    invalidate();
    count(t);
    const double d[3] = {b[0] - absPos[0], b[1] - absPos[1], b[2] - absPos[2]};
    for (double kt : keyTimes(pos)) {
        double x, y, z;
        posGet(kt, &x, &y, &z);
        posSet(kt, x + d[0], y + d[1], z + d[2], mode);
    }
    invalidate();
    return 0;
}

// Detaches the shape and writes what it had from its ancestors into its own keys, based on their
// values at t. Returns 1 if it detached, and 0 without change for a master shape or one with no
// parent.
int TwGeo::unlink(double t, int mode)
{
    if (!parent || master) return 0;
    double b[3];
    posGet(t, &b[0], &b[1], &b[2]);
    double Sx = 1, Sy = 1, R = 0;
    int guard = 0;
    // Collects the scales and turns of all ancestors, not just the parent, since all of them stop
    // acting on the shape. Ancestors with x scales 2 and 3 and turns 30 and 15 give Sx = 6 and R =
    // 45.
    for (TwGeo* a = parent; a && guard < 100000; a = a->parent, ++guard) {
        double v[3];
        kfValue(a->scale, t, v);
        Sx *= v[0];
        Sy *= v[1];
        kfValue(a->rot, t, v);
        R += v[0];
    }
    parent = nullptr;
    invalidate();
    count(t);
    const double d[3] = {b[0] - absPos[0], b[1] - absPos[1], b[2] - absPos[2]};
    for (double kt : keyTimes(pos)) {
        double x, y, z;
        posGet(kt, &x, &y, &z);
        posSet(kt, x + d[0], y + d[1], z + d[2], mode);
    }
    // Scale and rotation keys are edited in place, which does not touch the cached transform,
    // hence the invalidate and count that follow.
    for (t_Key* k = scale ? scale->first : nullptr; k; k = k->next) {
        k->v[0] *= Sx;
        k->v[1] *= Sy;
    }
    for (t_Key* k = rot ? rot->first : nullptr; k; k = k->next) k->v[0] += R;
    invalidate();
    count(t);
    return 1;
}

// ------------------------------------------------------------------ vertices

t_Keyfloat* TwGeoVertex::VKfGet(TwGeo* g)
{
    if (!g || g->type != TwGeoTypeVertex || !g->data) return nullptr;
    return g->form()->dataKfGet(g->data, FIELD_V, 0);
}

t_Keyfloat* TwGeoVertex::WKfGet(TwGeo* g)
{
    if (!g || g->type != TwGeoTypeVertex || !g->data) return nullptr;
    return g->form()->dataKfGet(g->data, FIELD_W, 0);
}

void TwGeoVertex::vectorsGet(TwGeo* g, double t, double* V, double* W)
{
    if (!g || g->type != TwGeoTypeVertex || !g->data) return;
    g->count(t);
    for (int w = 0; w < 2; ++w) {
        double* out = w ? W : V;
        if (!out) continue;
        double v[3] = {0, 0, 0};
        g->form()->dataVectorGet(g->data, w ? FIELD_W : FIELD_V, 0, t, v);
        // Scale first, then rotate; the shape's position is not added, because V and W are offsets
        // from it. With scale 2 and a 90 degree turn, a stored (1, 0) comes out as (0, 2).
        const double a = g->absScale[0] * v[0], b = g->absScale[1] * v[1];
        out[0] = a * g->matrix[0] + b * g->matrix[2];
        out[1] = a * g->matrix[1] + b * g->matrix[3];
        out[2] = v[2];
    }
}

void TwGeoVertex::vectorsSet(TwGeo* g, double t, const double* V, const double* W)
{
    if (!g || g->type != TwGeoTypeVertex || !g->data) return;
    g->count(t);
    const double c = g->matrix[0], s = g->matrix[1];
    for (int w = 0; w < 2; ++w) {
        const double* in = w ? W : V;
        if (!in) continue;
        const double local[3] = {in[0] * c + in[1] * s, -in[0] * s + in[1] * c, in[2]};
        g->form()->dataVectorSet(g->data, w ? FIELD_W : FIELD_V, 0, t, local);
    }
}

void TwGeoVertex::vectorsSwap(TwGeo* g)
{
    t_Keyfloat* v = VKfGet(g);
    t_Keyfloat* w = WKfGet(g);
    if (!v || !w) return;
    t_Keyfloat tmp;
    // Swaps the two channel headers whole, so the key lists change places without copying keys.
    // Each key still names its former channel as owner, which the two loops below put right.
    std::memcpy(&tmp, v, sizeof tmp);
    std::memcpy(v, w, sizeof tmp);
    std::memcpy(w, &tmp, sizeof tmp);
    for (t_Key* k = v->first; k; k = k->next) k->owner = v;
    for (t_Key* k = w->first; k; k = k->next) k->owner = w;
}

void TwGeoVertex::Scale(TwGeo* g, double fx, double fy, double t, int mode)
{
    t_Keyfloat* kf = g ? g->scale : nullptr;
    if (!kf) return;
    // With no keys there is nothing to multiply, so the factors themselves become the first key,
    // as if the scale had been 1.
    if (!kf->first) {
        XoKfKeyAdd(kf, t, 3, fx, fy, 1.0);
        g->invalidate();
        return;
    }
    if (mode == 0) {
        for (double kt : keyTimes(kf)) {
            double s[3];
            kfValue(kf, kt, s);
            double nx = s[0] * fx, ny = s[1] * fy;
            if (nx < 0.0001) nx = 0.00001;
            if (nx > 10000) nx = 10000;
            if (ny < 0.0001) ny = 0.00001;
            if (ny > 10000) ny = 10000;
            XoKfKeyAdd(kf, kt, 2, nx, ny, s[2]);
        }
    } else {
        double s[3];
        kfValue(kf, t, s);
        double nx = s[0] * fx, ny = s[1] * fy;
        // Limits the result to 0.00001 up to 10000: a scale of 5000 times 3 becomes 10000, and a
        // zero or negative product becomes 0.00001. The lower limit keeps scale off zero, which
        // posSet on a child divides by.
        if (nx < 0.00001) nx = 0.00001;
        if (nx > 10000) nx = 10000;
        if (ny < 0.00001) ny = 0.00001;
        if (ny > 10000) ny = 10000;
        XoKfKeyAdd(kf, t, 3, nx, ny, s[2]);
    }
    g->invalidate();
}

double TwGeoVertexDistant(TwGeo* g, double t, double x, double y)
{
    double px, py;
    g->posGet(t, &px, &py, nullptr);
    return std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
}

// ------------------------------------------------------------------ type declarations

namespace {

// Returns null while the type is undeclared, so the create functions below depend on
// TwGeoTypesInit having run.
TwGeo* makeOf(TwGeoType* t) { return t ? new (std::nothrow) TwGeo(t) : nullptr; }

void contourRectHullV(TwGeo* g, double t, double* r) { TwGeoContourRectHull(g, t, r); }
void groupRectHullV(TwGeo* g, double t, double* r) { TwGeoGroupRectHull(g, t, r); }
void contourScriptInitV() { TwGeoTypeContourScriptInit(); }

TwGeoType* declareType(const char* name, const char* sign)
{
    auto* t = new (std::nothrow) TwGeoType(QString::fromLatin1(name), sign, 0, nullptr);
    if (!t) return nullptr;
    t->df = new (std::nothrow) DForm;
    if (!t->df) {
        delete t;
        return nullptr;
    }
    return t;
}

int addField(TwGeoType* t, int code, const char* name)
{
    int f = t->df->fieldAdd(code, name, 1);
    t->df->paramSetFlags(f, 1);
    // Only fields whose code lies in this range become animation tracks, so the test depends on
    // the numeric order of the DF_ codes.
    if (code >= DF_POSITION && code <= DF_OFFSET3) TwAnitrack::enroll(t, QString::fromLatin1(name), f);
    return f;
}

} // namespace

TwGeo* TwGeoVertexCreate() { return makeOf(TwGeoTypeVertex); }
TwGeo* TwGeoContourCreate() { return makeOf(TwGeoTypeContour); }
TwGeo* TwGeoGroupCreate() { return makeOf(TwGeoTypeGroup); }

double TwGeoBasisT[50][4];

int TwGeoTypeVertexDeclare()
{
    TwGeoType* t = declareType("Vertex", "Vv");
    if (!t) return 0;
    TwGeoTypeVertex = t;
    // The names "Position", "Rotation" and "Scale" are looked up by the TwGeo constructor. A type
    // that spells one differently gets a null shortcut and that part of its transform reads as
    // zero.
    TwGeoVertex::FIELD_POS = addField(t, DF_POSITION, "Position");
    TwGeoVertex::FIELD_ROT = addField(t, DF_ANGLE3, "Rotation");
    TwGeoVertex::FIELD_SCALE = addField(t, DF_SCALE3, "Scale");
    TwGeoVertex::FIELD_V = addField(t, DF_OFFSET3, "V");
    TwGeoVertex::FIELD_W = addField(t, DF_OFFSET3, "W");
    t->create = TwGeoVertexCreate;
    t->distant = TwGeoVertexDistant;
    return 1;
}

int TwGeoTypeContourDeclare()
{
    TwGeoType* t = declareType("Contour", "C");
    if (!t) return 0;
    TwGeoTypeContour = t;
    TwGeoContour::FIELD_POS = addField(t, DF_POSITION, "Position");
    TwGeoContour::FIELD_ROT = addField(t, DF_ANGLE3, "Rotation");
    TwGeoContour::FIELD_SCALE = addField(t, DF_SCALE3, "Scale");
    TwGeoContour::FIELD_CLOSED = addField(t, DF_BOOL, "Closed");
    TwGeoContour::FIELD_VLIST = addField(t, DF_GEOLIST, "Vertices");
    t->create = TwGeoContourCreate;
    t->distant = TwGeoContourDistant;
    t->subEnum = TwGeoContourSubEnum;
    t->rectHull = contourRectHullV;
    t->curvesEnum = TwGeoContourCurvesEnum;
    t->scriptInit = contourScriptInitV;
    for (int i = 0; i < STEPS; ++i) {
        // The samples lie strictly inside the segment; the ends 0 and 1 are left out. Columns 0
        // and 1 weight the end points and add up to 1; 2 and 3 weight the tangents, times 3
        // because a Bezier handle is a third of the tangent. At u = 0.5 the row is 0.5, 0.5,
        // 0.375, -0.375. STEPS must not exceed the table's 50 rows.
        const double u = double(i + 1) / (STEPS + 1);
        const double h00 = 2 * u * u * u - 3 * u * u + 1;
        TwGeoBasisT[i][0] = h00;
        TwGeoBasisT[i][1] = 1 - h00;
        TwGeoBasisT[i][2] = 3 * (u * u * u - 2 * u * u + u);
        TwGeoBasisT[i][3] = 3 * (u * u * u - u * u);
    }
    return 1;
}

int TwGeoTypeGroupDeclare()
{
    TwGeoType* t = declareType("Group", "G");
    if (!t) return 0;
    TwGeoTypeGroup = t;
    TwGeoGroup::FIELD_POS = addField(t, DF_POSITION, "Position");
    TwGeoGroup::FIELD_ROT = addField(t, DF_ANGLE3, "Rotation");
    TwGeoGroup::FIELD_SCALE = addField(t, DF_SCALE3, "Scale");
    TwGeoGroup::FIELD_VLIST = addField(t, DF_GEOLIST, "Vertices");
    t->create = TwGeoGroupCreate;
    t->distant = TwGeoGroupDistant;
    t->rectHull = groupRectHullV;
    t->curvesEnum = TwGeoGroupCurvesEnum;
    return 1;
}

// Does nothing once all three types exist. The results are gathered before they are combined, so a
// failure in one declaration does not keep the others from running.
int TwGeoTypesInit()
{
    if (TwGeoTypeVertex && TwGeoTypeContour && TwGeoTypeGroup) return 1;
    int a = TwGeoTypeVertexDeclare();
    int b = TwGeoTypeContourDeclare();
    int c = TwGeoTypeGroupDeclare();
    return a && b && c ? 1 : 0;
}

int TwGeo::scriptInit()
{
    // the registry's script hook returns nothing, so every type's hook runs
    for (TwGeoType* t = TwGeoType::llist; t; t = t->next)
        if (t->scriptInit) t->scriptInit();
    return 1;
}
