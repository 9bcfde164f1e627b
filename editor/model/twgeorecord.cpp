// Shape records, reference restoring, copies, deletion and the contour script functions.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kernelcall.h"
#include "scriptengine.h"
#include "tools.h"
#include "twclip.h"
#include "twgeo.h"
#include "xoaccess.h"
#include "xorecord.h"
#include "xostring.h"

namespace {

constexpr uint32_t NO_SHAPE = 0xFFFFFFFFu;

// Calls fn(number&, pointer&) for the first geometry element of each geometry field and every
// item of the first list of each list field.
template <class Fn>
void forFirstRefs(TwGeo* g, Fn fn)
{
    DForm* df = g->form();
    if (!df || !g->data) return;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        if (fd->dimension <= 0) continue;
        if (fd->type == DF_GEOMETRY) {
            _XoGeoElement* e = df->dataGeoGet(g->data, i, 0);
            if (!e) continue;
            // The number is handed over as a copy, so a change to it is lost; the pointer is
            // written back. List items below pass their pointer directly.
            uint32_t n = e->number;
            void* p = e->geo;
            fn(n, p);
            e->geo = static_cast<_XoParamGeo*>(p);
        } else if (fd->type == DF_GEOLIST) {
            for (_TwGeoListItem* it = TwGeoListHead(df, g->data, i, 0); it; it = it->next) {
                uint32_t n = it->number;
                fn(n, it->geo);
            }
        }
    }
}

// Removes every reference of g to target (geometry elements and list items); the count.
int dropRefs(TwGeo* g, TwGeo* target)
{
    // Unlike forFirstRefs, this looks at every element of a field, since a reference left behind
    // would point to a shape about to be deleted.
    DForm* df = g->form();
    if (!df || !g->data) return 0;
    int n = 0;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        for (int q = 0; q < fd->dimension; ++q) {
            if (fd->type == DF_GEOMETRY) {
                _XoGeoElement* e = df->dataGeoGet(g->data, i, q);
                if (e && reinterpret_cast<TwGeo*>(e->geo) == target) {
                    // A geometry element stays in place and merely becomes empty, while a list
                    // loses the whole item.
                    e->geo = nullptr;
                    ++n;
                }
            } else if (fd->type == DF_GEOLIST) {
                n += df->dataListItemRemove(g->data, i, q, target);
            }
        }
    }
    return n;
}

// Reference cycles read from a file (a shape that is its own parent or master, a contour that
// lists itself or a loop of containers) are cut so that transforms and containment end.
void breakCycles(VmTimeline* tl)
{
    // Works on a snapshot of the timeline, whose size also serves as the limit for how long an
    // honest chain can be.
    std::vector<TwGeo*> all;
    for (TwGeo* g = tl->geoFirst; g; g = g->next) all.push_back(g);
    // link and master chains
    for (TwGeo* g : all) {
        for (int which = 0; which < 2; ++which) {
            size_t steps = 0;
            TwGeo* a = which ? g->master : g->parent;
            // A chain without a loop ends in null within all.size() steps. If a is still set
            // afterwards, the chain returned to g or circles somewhere beyond it.
            while (a && steps <= all.size()) {
                if (a == g) break;
                a = which ? a->master : a->parent;
                ++steps;
            }
            // Clearing one link opens the loop: with A and B as parents of each other, A loses its
            // parent, and B then finds a chain that ends and keeps A. A shape that merely leads
            // into a loop is cut as well if it is visited before the loop is.
            if (a) // came back to g, or looped elsewhere
                (which ? g->master : g->parent) = nullptr;
        }
    }
    // containment: depth-first over references, dropping every edge back into the path
    enum { WHITE, GREY, BLACK };
    // White is not visited, grey lies on the current path and black is finished. Only a grey
    // target closes a loop; a black one is a shape used by two containers, which is allowed.
    std::vector<int> colour(all.size(), WHITE);
    auto idx = [&](TwGeo* g) -> long {
        // Gives -1 for null and for shapes outside this timeline; such references are skipped
        // below and left as they are.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == g) return long(i);
        return -1;
    };
    struct Frame {
        TwGeo* g;
        std::vector<TwGeo*> refs;
        size_t next;
    };
    for (size_t root = 0; root < all.size(); ++root) {
        if (colour[root] != WHITE) continue;
        // The path is kept in a vector rather than by recursion, so deep nesting in a file cannot
        // use up the call stack.
        std::vector<Frame> stack;
        auto push = [&](TwGeo* g) {
            Frame f{g, {}, 0};
            // The first call asks for the count alone, the second fills the array. The walk uses
            // this copy, so dropRefs may change the container's own list meanwhile.
            f.refs.resize(size_t(std::max(0, g->subgeoGet(nullptr, 0))));
            g->subgeoGet(f.refs.data(), int(f.refs.size()));
            colour[size_t(idx(g))] = GREY;
            stack.push_back(std::move(f));
        };
        push(all[root]);
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next >= f.refs.size()) {
                colour[size_t(idx(f.g))] = BLACK;
                stack.pop_back();
                continue;
            }
            // The index moves on before anything is pushed. push may relocate the frames, so f
            // must not be used after it.
            TwGeo* s = f.refs[f.next++];
            long si = idx(s);
            if (si < 0) continue;
            if (colour[size_t(si)] == GREY)
                dropRefs(f.g, s);
            else if (colour[size_t(si)] == WHITE)
                push(s);
        }
    }
}

} // namespace

// ------------------------------------------------------------------ references

int TwGeo::linksRestore(TwGeo** table, int size)
{
    // Numbers outside the table, including the -1 that save writes for "none", become null.
    auto look = [&](int32_t n) -> TwGeo* { return n >= 0 && n < size ? table[n] : nullptr; };
    forFirstRefs(this, [&](uint32_t n, void*& p) { p = look(int32_t(n)); });
    parent = look(parentNumber);
    master = look(masterNumber);
    return 1;
}

int TwGeo::linksRestore(TwGeo* first, TwGeo* second)
{
    // Looks in the first list before the second. For copies the first list holds the copies
    // themselves, so references inside the copied set lead to the copies and the others to the
    // shapes of the target.
    auto look = [&](int32_t n) -> TwGeo* {
        TwGeo* g = findByNumber(first, n);
        return g ? g : findByNumber(second, n);
    };
    forFirstRefs(this, [&](uint32_t n, void*& p) {
        // A reference numbered 0 keeps the pointer it already has.
        if (n != 0) p = look(int32_t(n));
    });
    parent = parentNumber != 0 ? findByNumber(first, parentNumber) : nullptr;
    if (!parent) parent = findByNumber(second, parentNumber);
    master = masterNumber != 0 ? findByNumber(first, masterNumber) : nullptr;
    if (!master) master = findByNumber(second, masterNumber);
    return 1;
}

// ------------------------------------------------------------------ records

int TwGeo::save(FILE* f)
{
    const char* sign = type && type->sign ? type->sign : "";
    XoString nm(name);
    DForm* df = form();
    const int dataSize = data && df ? df->dataSave(nullptr, data) : 0;
    // Has to agree with what is written below: a new field needs its bytes added here as well,
    // since this size goes into the record header.
    const int size = XoStringSize(sign) + nm.save(nullptr, TW_REC_NAME) + 26 + dataSize;
    // The numbers are refreshed from the live pointers even when f is null and just the size is
    // asked for. They are right only if the shapes have been numbered beforehand.
    parentNumber = parent ? parent->number : -1;
    masterNumber = master ? master->number : -1;
    if (!f) return size;
    // The bits must match those tested in Load: 1 hidden, 2 keyViewMark, 4 extraMark, 16 selected.
    uint32_t flags = (hidden ? 1u : 0u) | (keyViewMark ? 2u : 0u) | (extraMark ? 4u : 0u) | (selected ? 16u : 0u);
    if (!XoWriteRecordHeader(f, TW_REC_GEO, uint32_t(size)) || !XoSaveString(f, sign) || !XoWriteU32(f, flags) ||
        !XoWriteI32(f, number) || !XoWriteU32(f, 0) || !nm.save(f, TW_REC_NAME) || !XoWriteI32(f, parentNumber) ||
        !XoWriteI32(f, masterNumber))
        return 0;
    if (dataSize && !df->dataSave(f, data)) return 0;
    return 1;
}

// Reads the fields in the order save writes them. The result belongs to no timeline, and its
// parent and master are known by number only until linksRestore has run.
TwGeo* TwGeo::Load(FILE* f, int version)
{
    XoRecordIn rec(f);
    if (!rec.ok()) return nullptr;
    char sign[256] = {0};
    if (XoLoadStringInBuffer(f, sign, sizeof sign) <= 0) return nullptr;
    TwGeoType* t = TwGeoType::findSign(sign);
    if (!t) return nullptr;
    TwGeo* g = t->create ? t->create() : new (std::nothrow) TwGeo(t);
    if (!g) return nullptr;
    // All later failures end here, so a half-read shape is not leaked. It has not joined any list
    // yet and can simply be deleted.
    auto fail = [&]() -> TwGeo* {
        delete g;
        return nullptr;
    };
    uint32_t flags, reservedWord;
    int32_t num;
    if (!rec.readU32(&flags) || !rec.readI32(&num) || !rec.readU32(&reservedWord)) return fail();
    g->hidden = flags & 1 ? 1 : 0;
    g->keyViewMark = flags & 2 ? 1 : 0;
    g->extraMark = flags & 4 ? 1 : 0;
    g->selected = flags & 16 ? 1 : 0;
    g->number = num;
    XoRecordHeader h;
    if (!XoPeekRecordHeader(f, &h)) return fail();
    if (h.type == TW_REC_NAME) {
        XoString s;
        // A failed load is accepted when the record size is 8 or less, which leaves the name
        // empty.
        if (!s.load(f) && h.size > 8) return fail();
        g->name = s;
    } else if (h.type == XO_REC_STRING8) {
        // The name may also come as an 8-bit string record. It is limited to 65536, must not be
        // empty, and its buffer is freed once the text is copied.
        char* s = XoLoadString(f, 1 << 16);
        if (!s) return fail();
        g->name = QString::fromLatin1(s);
        std::free(s);
        if (g->name.isEmpty()) return fail();
    } else {
        return fail();
    }
    if (!rec.readI32(&g->parentNumber) || !rec.readI32(&g->masterNumber)) return fail();
    DForm* df = g->form();
    if (df && df->dataSize() > 0) {
        // A type that has data must find a data record here; a shape without it is refused rather
        // than left half filled.
        if (!XoPeekRecordHeader(f, &h) || !g->data || df->dataLoad(f, g->data, version) != 1) return fail();
    }
    uint32_t tail;
    // Takes a further word if the record has one; its value is not used.
    if (rec.left() >= 4) rec.readU32(&tail);
    return g;
}

// First reads and appends all shapes, then resolves the references, because a shape may refer to
// one that comes later in the file.
int TwGeo::tlLoad(FILE* f, VmTimeline* tl)
{
    XoRecordIn rec(f);
    if (!rec.ok() || !tl) return 0;
    // Without a project the data is read as version 0.
    const int version = tl->project ? int(tl->project->fileVersion) : 0;
    int result = 1;
    TwGeo* last = tl->geoFirst; // appends go after it, as geoAdd would, without a walk each
    while (last && last->next) last = last->next;
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        if (h.type == TW_REC_GEOLIST_END) return 0;
        if (h.type == TW_REC_GEO) {
            TwGeo* g = Load(f, version);
            if (g) {
                g->timeline = tl;
                g->next = nullptr;
                g->prev = last;
                (last ? last->next : tl->geoFirst) = g;
                last = g;
            } else {
                // One unreadable shape does not end the load. It is skipped and the rest is read,
                // but the caller gets 0.
                result = 0;
            }
        }
        if (!rec.skipSub()) return 0;
    }
    // This return, like those in the loop, comes before the links are restored.
    if (rec.failed()) return 0;

    int count = 0;
    int64_t n = 0;
    for (TwGeo* g = tl->geoFirst; g; g = g->next) {
        // Ends above every shape number: numbers 5 and 0 give 6 and then 7. The 64-bit type keeps
        // the + 1 from overflowing at the largest 32-bit number.
        n = std::max<int64_t>(n, g->number) + 1;
        ++count;
    }
    // numbers come from the file: a table is made only for numbers that the shapes can fill
    TwGeo** table = nullptr;
    // For 10 shapes the limit is 1064, so a single huge number in a file cannot demand a huge
    // table.
    if (n > 0 && n <= int64_t(count) * 4 + 1024)
        table = static_cast<TwGeo**>(std::calloc(size_t(n + 1), sizeof(TwGeo*)));
    if (table) {
        for (TwGeo* g = tl->geoFirst; g; g = g->next)
            if (g->number >= 0 && g->number <= n) table[g->number] = g;
        for (TwGeo* g = tl->geoFirst; g; g = g->next) g->linksRestore(table, int(n + 1));
        std::free(table);
    } else if (n > 0) {
        // Used when the numbers are too sparse or the table could not be allocated. It searches
        // the list for each reference, which is slower but needs no memory.
        for (TwGeo* g = tl->geoFirst; g; g = g->next) g->linksRestore(tl->geoFirst, nullptr);
    }
    // Has to follow the linking, since a loop can only be seen once numbers have become pointers.
    breakCycles(tl);
    return result;
}

// ------------------------------------------------------------------ copies

TwGeo* TwGeo::copy() const
{
    // The copy keeps the number of the source and is put in no list. Its parent and master are
    // passed on as numbers, which linksRestore turns into pointers later.
    TwGeo* c = type && type->create ? type->create() : new (std::nothrow) TwGeo(type);
    if (!c) return nullptr;
    c->name = name;
    c->number = number;
    c->timeline = timeline;
    if (data) {
        DForm* df = form();
        if (!c->data) {
            delete c;
            return nullptr;
        }
        df->dataReset(c->data);
        if (!df->dataCopyTo(c->data, data)) {
            // Cleared before the delete, as the copy was never added to that timeline.
            c->timeline = nullptr;
            delete c;
            return nullptr;
        }
    }
    c->invalidate();
    c->parentNumber = parent ? parent->number : -1;
    c->masterNumber = master ? master->number : -1;
    c->hidden = hidden;
    c->keyViewMark = keyViewMark;
    c->selected = selected;
    c->edited = edited;
    return c;
}

// Copies this shape and everything that is part of it. A given timeline takes precedence over the
// clip; with neither, the copies go to the shape's own timeline. Returns the copy of this shape,
// which its new owner holds.
TwGeo* TwGeo::copyWithSubgeo(VmTimeline* tl, TwClip* clipTarget)
{
    VmTimeline* target = tl;
    if (!tl && !clipTarget) target = timeline;
    if (!timeline) return nullptr;
    // References are matched by number below, so the numbers must be current and distinct before
    // the first copy is made.
    timeline->geoNumerate();
    TwGeo* chain = nullptr;
    TwGeo* mine = nullptr;
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        if (g != this && g->isPartOf(this) <= 0) continue;
        TwGeo* c = g->copy();
        if (!c) {
            while (chain) {
                TwGeo* n = chain->next;
                // Each copy is unhooked before it is deleted, so that its neighbours in the chain
                // are not touched.
                chain->next = chain->prev = nullptr;
                chain->timeline = nullptr;
                delete chain;
                chain = n;
            }
            return nullptr;
        }
        // kept out of every owner chain until the copies are complete
        c->timeline = nullptr;
        // Copies are put in front, so the chain runs in reverse order of the timeline.
        c->next = chain;
        if (chain) chain->prev = c;
        chain = c;
        if (g == this) mine = c;
    }
    for (TwGeo* c = chain; c; c = c->next) {
        QString base = c->name;
        int cut = base.size();
        while (cut > 1 && base[cut - 1].isDigit()) --cut;
        base.truncate(cut);
        c->NameGen(base, target);
    }
    // Must be done while the copies still form their own chain. They carry the same numbers as the
    // originals, and only the separate list tells the two apart.
    for (TwGeo* c = chain; c; c = c->next) c->linksRestore(chain, target ? target->geoFirst : nullptr);
    if (target) {
        while (chain) {
            // The successor is saved first, because the links are cleared before the shape is
            // handed to the target.
            TwGeo* n = chain->next;
            chain->next = chain->prev = nullptr;
            target->geoAdd(chain);
            chain = n;
        }
    } else if (clipTarget) {
        TwGeo* last = chain;
        for (TwGeo* c = chain; c; c = c->next) {
            c->clip = clipTarget;
            last = c;
        }
        if (last) {
            // The whole chain goes in front of the clip's shapes, so its last element has to be
            // joined to the old head in both directions.
            last->next = clipTarget->geoFirst;
            if (clipTarget->geoFirst) clipTarget->geoFirst->prev = last;
            clipTarget->geoFirst = chain;
        }
    }
    return mine;
}

// Takes a shape out of everything that refers to it before freeing it. Shapes that have it as
// master are deleted in any case; its children are deleted if recursive is set and otherwise just
// released.
void TwGeo::deleteProperly(TwGeo* g, int recursive)
{
    if (!g) return;
    VmTimeline* tl = g->timeline;
    if (!tl) {
        delete g;
        return;
    }
    for (;;) {
        // The search starts from the head each time, since the recursive call may have deleted any
        // number of shapes, including the next one. Every pass must clear the match it found, or
        // the loop would not end.
        TwGeo* s = tl->geoFirst;
        while (s && !(s != g && (s->parent == g || s->master == g))) s = s->next;
        if (!s) break;
        if (s->master == g) {
            deleteProperly(s, 1);
        } else if (recursive) {
            deleteProperly(s, recursive);
        } else {
            s->unlink(0.0, 0);
            // a shape with a master of its own refuses to unlink; it just loses the parent
            if (s->parent == g) s->parent = nullptr;
        }
    }
    // Clips and their filters can hold the shape as a parameter, so all tracks are searched from
    // the bottom up.
    for (VmTrack* t = tl->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            c->paramsGeoRemove(g);
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) f->paramsGeoRemove(g);
        }
    g->parent = nullptr;
    g->master = nullptr;
    for (TwGeo* s = tl->geoFirst; s;) {
        // A type can supply a function in reserved1, called for a shape that has just lost a
        // reference. It may alter the list, so the walk restarts; the same shape is not called
        // again for g, as its references are gone.
        if (s != g && dropRefs(s, g) > 0 && s->type && s->type->reserved1) {
            reinterpret_cast<void (*)(TwGeo*)>(s->type->reserved1)(s);
            s = tl->geoFirst;
            continue;
        }
        s = s->next;
    }
    delete g;
}

// ------------------------------------------------------------------ script functions

namespace {

void setPtr(_myretval* rv, void* p)
{
    // Copies the bytes of the pointer into the script's result slot and does nothing when there is
    // no slot.
    if (rv && rv->value) std::memcpy(rv->value, &p, sizeof p);
}

int myTwGeoContourCreate2(_scriptinfo* si, _myretval* rv, VmTimeline** tl, char** name)
{
    setPtr(rv, nullptr);
    VmTimeline* t = tl ? *tl : nullptr;
    // Without an explicit timeline, the one of the running script's context is used. If that is
    // missing too, the script receives null.
    if (!t && si && si->context) t = static_cast<VaVavureComBlock*>(si->context)->timeline;
    if (t) setPtr(rv, TwGeoContourCreateEmpty(t, name ? *name : "", 0.0));
    return 1;
}

int myTwGeoContourClose(_scriptinfo*, _myretval* rv, TwGeo** con)
{
    if (rv && rv->value) *static_cast<int32_t*>(rv->value) = 0;
    TwGeo* g = con ? *con : nullptr;
    // only a contour has the closed flag
    if (g && g->type == TwGeoTypeContour && g->data && rv && rv->value)
        *static_cast<int32_t*>(rv->value) = g->form()->dataIntSet(g->data, TwGeoContour::FIELD_CLOSED, 0, 1);
    return 1;
}

// Shared by both script variants. The contour must be in a timeline, because the new vertex is
// added to the same one. The vertex goes to the end of the list, so the order of calls sets the
// order of the edges.
TwGeo* vertexAdd(TwGeo* con, const char* name, double t, double x, double y, double vx, double vy, double wx, double wy)
{
    if (!con || con->type != TwGeoTypeContour || !con->timeline || !TwGeoTypeVertex->create) return nullptr;
    TwGeo* v = TwGeoTypeVertex->create();
    if (!v) return nullptr;
    v->name = QString::fromLatin1(name ? name : "");
    con->timeline->geoAdd(v);
    v->posSet(t, x, y, 0, 0);
    TwGeoVertex::Scale(v, 1.0, 1.0, t, 1);
    // Offsets from the vertex: V shapes the edge that leaves it, W the edge that arrives.
    const double V[3] = {vx, vy, 0}, W[3] = {wx, wy, 0};
    TwGeoVertex::vectorsSet(v, t, V, W);
    TwGeoContourVertexAdd(con, v);
    v->link(con, t, 1);
    return v;
}

int myTwGeoContourVertexAdd(_scriptinfo*, _myretval* rv, TwGeo** con, char** name, float* t, float* x, float* y,
                            float* vx, float* vy, float* wx, float* wy)
{
    setPtr(rv, nullptr);
    setPtr(rv, vertexAdd(con ? *con : nullptr, name ? *name : nullptr, *t, *x, *y, *vx, *vy, *wx, *wy));
    return 1;
}

int myTwGeoContourVertexAdd5(_scriptinfo*, _myretval* rv, TwGeo** con, char** name, float* t, float* x, float* y)
{
    setPtr(rv, nullptr);
    // Zero vectors give corners; an edge between two such vertices is treated as a straight line.
    setPtr(rv, vertexAdd(con ? *con : nullptr, name ? *name : nullptr, *t, *x, *y, 0, 0, 0, 0));
    return 1;
}

} // namespace

int TwGeoTypeContourScriptInit()
{
    _scriptinfo si;
    // Zeroing also makes the free at the end valid when no message was stored, as freeing null
    // does nothing.
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    const auto a2 = reinterpret_cast<uintptr_t>(&myTwGeoContourCreate2);
    bool ok =
        ScriptExecuteEx(&si,
                        "#global TwGeo *TwGeoContourCreate( TwTimeline *tl, string name ) = " VM_SCRIPT_ADDR
                        ";\t\t #global TwGeo *TwGeoContourCreate( TwTimeline *tl, char *name ) = " VM_SCRIPT_ADDR ";",
                        a2, a2);
    // The call stands left of the && so that it runs even if an earlier definition failed; all
    // definitions are tried and one failure makes the result 0.
    ok = ScriptExecuteEx(&si, "#global int TwGeoContourClose( TwGeo *con ) = " VM_SCRIPT_ADDR ";",
                         reinterpret_cast<uintptr_t>(&myTwGeoContourClose)) &&
         ok;
    ok = ScriptExecuteEx(&si,
                         "#global TwGeo *TwGeoContourVertexAdd( TwGeo *con, char *name, float time, float x,float y, "
                         "float vx,float vy, float wx,float wy ) = " VM_SCRIPT_ADDR ";",
                         reinterpret_cast<uintptr_t>(&myTwGeoContourVertexAdd)) &&
         ok;
    ok = ScriptExecuteEx(&si,
                         "#global TwGeo *TwGeoContourVertexAdd( TwGeo *con, char *name, float time, float x,float y ) "
                         "= " VM_SCRIPT_ADDR ";",
                         reinterpret_cast<uintptr_t>(&myTwGeoContourVertexAdd5)) &&
         ok;
    // The string spelling is bound to the same function as the char pointer one above, as both
    // hand over the name in the same way.
    ok = ScriptExecuteEx(&si,
                         "#global TwGeo *TwGeoContourVertexAdd( TwGeo *con, string name, float time, float x,float y ) "
                         "= " VM_SCRIPT_ADDR ";",
                         reinterpret_cast<uintptr_t>(&myTwGeoContourVertexAdd5)) &&
         ok;
    std::free(si.message);
    return ok ? 1 : 0;
}
