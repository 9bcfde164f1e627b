// Dependency records: recording uses per default segment and enumerating what a change reaches.
#include "umpdep.h"

#include <mutex>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Records which time ranges of one key used which times of another, and finds the users of a range
// that changes. UMP_DepEnv::add looks up or makes the objects of both keys, then the user's object
// files the use in the record covering the user's time. enumDependent reports the ranges a change
// reaches and moves the affected records to a free list, so later uses are recorded afresh.
// Objects and records are recycled under the environment's mutex; UMP_DepObj and UMP_DepRef take
// no lock, so their callers must hold it.
constexpr double EPS = 1e-5;
constexpr uint32_t VISITED = 1, AFFECTED = 2;
// Counts constructions only; a record taken again from the free list does not raise it.
std::atomic<int> g_refsMade{0};

} // namespace

UMP_DepEnv twCorrector;

// ------------------------------------------------------------------ records

UMP_DepRef::UMP_DepRef() : sources(own)
{
    std::memset(own, 0, sizeof own);
    g_refsMade.fetch_add(1, std::memory_order_relaxed);
}

UMP_DepRef::~UMP_DepRef()
{
    // The array is either the inline one, which belongs to the record itself, or a calloc block
    // from add.
    if (sources != own) std::free(sources);
}

void UMP_DepRef::clear(UMP_DepObj* o, double f, double t)
{
    owner = o;
    from = f;
    to = t;
    openRange = 0;
    marks = 0;
    // A grown array is kept on reuse, so the loop covers the current capacity and not just the
    // inline entries.
    for (int i = 0; i < sourceCapacity; ++i) sources[i] = {nullptr, 0, 0};
}

int UMP_DepRef::add(UMP_DepObj* source, double t)
{
    // An open-range record uses entry 0 only, and that entry spans the record's own range instead
    // of single times.
    if (openRange) {
        if (!sources[0].obj) sources[0] = {source, from, to};
        return 1;
    }
    int free = -1;
    for (int i = 0; i < sourceCapacity; ++i) {
        UMP_DepSource& e = sources[i];
        if (e.obj == source) {
            // One entry holds one interval per source, so uses at 2.0 and 3.5 become 2.0 to
            // 3.50001 and the times between count as used too. The added EPS keeps a single use
            // from being an empty interval, which the strict comparisons in checkCorrection could
            // miss.
            e.from = std::min(e.from, t);
            e.to = std::max(e.to, t + EPS);
            return 1;
        }
        if (!e.obj && free < 0) free = i;
    }
    if (free < 0) {
        // Every source is kept: a dropped one would hide its changes from this record.
        const int n = sourceCapacity * 2;
        // Zeroed memory matters, since a null obj marks a free entry. With 4 entries taken, the
        // fifth source gets an array of 8 and lands in entry 4. If the allocation fails, the old
        // array and its entries stay as they were.
        auto* grown = static_cast<UMP_DepSource*>(std::calloc(size_t(n), sizeof(UMP_DepSource)));
        if (!grown) return 0;
        std::memcpy(grown, sources, sizeof(UMP_DepSource) * size_t(sourceCapacity));
        if (sources != own) std::free(sources);
        sources = grown;
        free = sourceCapacity;
        sourceCapacity = n;
    }
    sources[free] = {source, t, t + EPS};
    return 1;
}

// ------------------------------------------------------------------ objects

UMP_DepObj::~UMP_DepObj()
{
    while (refs) {
        UMP_DepRef* r = refs;
        refs = r->next;
        delete r;
    }
}

UMP_DepRef* UMP_DepObj::refNew(double from, double to)
{
    // Takes the head of the free list before allocating. The record comes back owned and cleared
    // but not yet linked into refs; the caller has to do that.
    UMP_DepRef* r = env->freeRefs;
    if (r) {
        env->freeRefs = r->next;
        if (env->freeRefs) env->freeRefs->prev = nullptr;
        r->next = r->prev = nullptr;
    } else {
        r = new (std::nothrow) UMP_DepRef;
        if (!r) return nullptr;
    }
    r->clear(this, from, to);
    return r;
}

void UMP_DepObj::refRemove(UMP_DepRef* r)
{
    // A null owner means the record is in the free list, so owner decides which list head may need
    // to move.
    UMP_DepRef** head = r->owner ? &r->owner->refs : &env->freeRefs;
    if (r->prev)
        r->prev->next = r->next;
    else if (*head == r)
        *head = r->next;
    if (r->next) r->next->prev = r->prev;
    r->next = r->prev = nullptr;
    r->owner = nullptr;
}

void UMP_DepObj::refMoveToHeap(UMP_DepRef* r)
{
    refRemove(r);
    r->marks = 0;
    r->next = env->freeRefs;
    if (env->freeRefs) env->freeRefs->prev = r;
    env->freeRefs = r;
}

void UMP_DepObj::refAdd(UMP_DepRef* r)
{
    UMP_DepRef* last = nullptr;
    for (UMP_DepRef* x = refs; x; x = x->next) {
        // Inserts before the first record that ends after the new one starts, which keeps the list
        // in time order.
        if (x->to > r->from) {
            r->next = x;
            r->prev = x->prev;
            if (x->prev)
                x->prev->next = r;
            else
                refs = r;
            x->prev = r;
            return;
        }
        last = x;
    }
    r->prev = last;
    r->next = nullptr;
    if (last)
        last->next = r;
    else
        refs = r;
}

int UMP_DepObj::add(UMP_DepObj* source, double sourceTime, double t)
{
    UMP_DepRef* r = nullptr;
    for (UMP_DepRef* x = refs; x; x = x->next) {
        r = x;
        // Passes over marked records: an enumeration in progress may still retire them, and a use
        // added there would be lost with them. If no record fits, r ends up as the last one.
        if (x->to > t && !x->marks) break;
    }
    if (r && !r->marks && r->from <= t && t < r->to) return r->add(source, sourceTime);
    double lo, hi;
    if (!r) {
        // lo and hi bound the gap between the neighbouring records in which the new record has to
        // fit.
        lo = 0;
        hi = TW_TIME_END;
    } else if (t >= r->to) {
        lo = r->to;
        hi = r->next ? r->next->from : TW_TIME_END;
    } else {
        lo = r->prev ? r->prev->to : 0;
        hi = r->from;
    }
    double a, b;
    if (t >= 0) {
        // Slots are half a second long: t = 1.3 gives 2 halves and the slot 1.0 to 1.5. EPS lifts
        // a time just under a border, such as 0.499999, into the slot that starts there. Beyond
        // the cap the slot no longer holds t, and splitdefault makes an open range of it.
        const double halves = std::min(std::floor(t / 0.5 + EPS), 4294967295.0);
        a = halves * 0.5;
    } else {
        // Half-second slots below zero as well.
        a = std::floor(t / 0.5 + EPS) * 0.5;
    }
    b = a + 0.5;
    const int w = env->splitdefault(t, &a, &b);
    if (lo <= t && t < hi) {
        // Trimming to the gap keeps records from overlapping. It is skipped if t lies outside the
        // gap, as happens when a marked record still covers t.
        a = std::max(a, lo);
        b = std::min(b, hi);
    }
    UMP_DepRef* n = refNew(a, b);
    if (!n) return 0;
    if (!r) {
        refs = n;
    } else if (r->from <= t) {
        // The new record goes directly after r if r starts at or before t, otherwise directly
        // before it, so the list stays sorted.
        n->prev = r;
        n->next = r->next;
        if (r->next) r->next->prev = n;
        r->next = n;
    } else {
        n->next = r;
        n->prev = r->prev;
        if (r->prev)
            r->prev->next = n;
        else
            refs = n;
        r->prev = n;
    }
    n->openRange = w;
    return n->add(source, sourceTime);
}

int UMP_DepObj::checkCorrection(void* k, double c0, double c1, double q0, double q1)
{
    // Both ranges are half-open: for a change from 2 to 3, a use at 2.5 is hit and a use at 3.0 is
    // not.
    if (key == k && q1 > c0 && c1 > q0) return 1;
    // Relies on the time order of the list to stop at the first record starting at or after q1.
    for (UMP_DepRef* r = refs; r && r->from < q1; r = r->next) {
        if (r->to <= q0) continue;
        if (r->marks & VISITED) {
            if (r->marks & AFFECTED) return 1;
            continue;
        }
        // Marked before descending, so a cycle of uses ends here. The marks also serve as a memo
        // for the rest of the enumeration, until enumDependent clears them.
        r->marks |= VISITED;
        for (int i = 0; i < r->sourceCapacity; ++i) {
            const UMP_DepSource& e = r->sources[i];
            if (e.obj && e.obj->checkCorrection(k, c0, c1, e.from, e.to)) {
                r->marks |= AFFECTED;
                return 1;
            }
        }
    }
    return 0;
}

void UMP_DepObj::enumCorrected(void* k, double c0, double c1, double q0, double q1, UMP_DepCallback cb,
                               UMP_DepObj* dependent)
{
    if (key == k) {
        // Reached through open ranges, so the exact overlap is reported and not a whole record: a
        // change from 2 to 3 seen through 2.5 to 10 gives 2.5 to 3.
        const double lo = std::max(c0, q0), hi = std::min(c1, q1);
        if (hi - lo > EPS) cb(dependent->key, lo, hi);
        return;
    }
    for (UMP_DepRef* r = refs; r && r->from < q1; r = r->next) {
        if (r->to <= q0) continue;
        if (r->openRange && r->sources[0].obj) {
            // Guarded against a loop of open-range records.
            if (r->marks & VISITED) continue;
            r->marks |= VISITED;
            r->sources[0].obj->enumCorrected(k, c0, c1, std::max(r->from, c0), std::min(r->to, c1), cb, dependent);
            // Unmarked again, because the mark only guards the current path and another path may
            // need to walk this record.
            r->marks &= ~VISITED;
            continue;
        }
        // The memo left by checkCorrection or an earlier walk spares a second descent, but the
        // range is still reported for this dependent.
        if (r->marks & VISITED) {
            if (r->marks & AFFECTED) cb(dependent->key, r->from, r->to);
            continue;
        }
        for (int i = 0; i < r->sourceCapacity; ++i) {
            const UMP_DepSource& e = r->sources[i];
            if (e.obj && e.obj->checkCorrection(k, c0, c1, e.from, e.to)) {
                r->marks |= AFFECTED;
                cb(dependent->key, r->from, r->to);
                break;
            }
        }
        r->marks |= VISITED;
    }
}

// ------------------------------------------------------------------ environment

UMP_DepEnv::UMP_DepEnv() : mutex(new std::recursive_mutex), splitPoints(new TwSplitArray) {}

UMP_DepEnv::~UMP_DepEnv()
{
    // Deleting an object deletes its records as well; the recycled ones belong to no object and
    // need their own loop.
    while (objects) {
        UMP_DepObj* o = objects;
        objects = o->next;
        delete o;
    }
    while (freeObjects) {
        UMP_DepObj* o = freeObjects;
        freeObjects = o->next;
        delete o;
    }
    while (freeRefs) {
        UMP_DepRef* r = freeRefs;
        freeRefs = r->next;
        delete r;
    }
    delete splitPoints;
    splitPoints = nullptr;
    delete mutex;
    mutex = nullptr;
}

void UMP_DepEnv::unlink(UMP_DepObj*& head, UMP_DepObj* o)
{
    if (o->prev)
        o->prev->next = o->next;
    else if (head == o)
        head = o->next;
    if (o->next) o->next->prev = o->prev;
    o->next = o->prev = nullptr;
}

UMP_DepObj* UMP_DepEnv::find(void* key) const
{
    // Linear search without a lock; the caller holds the mutex.
    for (UMP_DepObj* o = objects; o; o = o->next)
        if (o->key == key) return o;
    return nullptr;
}

UMP_DepObj* UMP_DepEnv::add(void* key)
{
    // Does not look for an existing object with this key, so callers try find first. Setting refs
    // to null leaks nothing, as objMoveToHeap has emptied a recycled object before.
    UMP_DepObj* o = freeObjects;
    if (o) {
        unlink(freeObjects, o);
    } else {
        o = new (std::nothrow) UMP_DepObj(this);
        if (!o) return nullptr;
    }
    o->key = key;
    o->refs = nullptr;
    o->next = objects;
    if (objects) objects->prev = o;
    objects = o;
    return o;
}

int UMP_DepEnv::add(void* usedKey, double usedTime, void* userKey, double userTime)
{
    // A use of itself at the same time says nothing about staleness and counts as done; a use of
    // itself at another time is recorded.
    if (usedKey == userKey && std::fabs(userTime - usedTime) < EPS) return 1;
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    UMP_DepObj* u = find(userKey);
    if (!u) u = add(userKey);
    UMP_DepObj* s = u ? find(usedKey) : nullptr;
    // Looked up after the user was added, so that when both keys are equal the same object is
    // found and no duplicate is made.
    if (u && !s) s = add(usedKey);
    if (!u || !s) return 0;
    return u->add(s, usedTime, userTime);
}

int UMP_DepEnv::splitdefault(double t, double* lo, double* hi)
{
    // Locks again while add already holds the mutex, which is why it has to be recursive.
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    if (splitPoints->points() > 0) splitPoints->segment(splitPoints->findSegment(t), lo, hi);
    // Returns 1 if t lies outside the segment, and stretches the range to the open side: for a
    // segment from 8 to 10 and t = 12 the result runs from 10 to TW_TIME_END.
    if (*lo > t + EPS) {
        *hi = *lo;
        *lo = t < 0 ? -TW_TIME_END : 0.0;
        return 1;
    }
    if (t > *hi + EPS) {
        *lo = *hi;
        *hi = t > TW_TIME_END ? 1.5e308 : TW_TIME_END;
        return 1;
    }
    return 0;
}

void UMP_DepEnv::enumDependent(void* key, double c0, double c1, UMP_DepCallback cb)
{
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    // The changed range itself is reported first; the key's own records are then only marked for
    // retirement, without another call.
    cb(key, c0, c1);
    for (UMP_DepObj* o = objects; o; o = o->next) {
        for (UMP_DepRef* r = o->refs; r; r = r->next) {
            if (o->key == key) {
                r->marks |= VISITED;
                // The second test catches empty ranges on a border, such as a record from 2 to 2
                // with a change from 2 to 3.
                if ((r->to > c0 && r->from < c1) || (r->from >= c0 && r->to <= c1)) r->marks |= AFFECTED;
            } else if (r->openRange) {
                r->marks |= VISITED;
                if (r->sources[0].obj) r->sources[0].obj->enumCorrected(key, c0, c1, r->from, r->to, cb, o);
            } else {
                r->marks |= VISITED;
                for (int i = 0; i < r->sourceCapacity; ++i) {
                    const UMP_DepSource& e = r->sources[i];
                    if (e.obj && e.obj->checkCorrection(key, c0, c1, e.from, e.to)) {
                        r->marks |= AFFECTED;
                        cb(o->key, r->from, r->to);
                        break;
                    }
                }
            }
        }
    }
    // Retiring waits for a second pass because the first one reads the marks as its memo, and
    // refMoveToHeap clears them.
    for (UMP_DepObj* o = objects; o; o = o->next) {
        for (UMP_DepRef* r = o->refs; r;) {
            // Read before the move, which relinks next into the free list.
            UMP_DepRef* nx = r->next;
            if ((r->marks & VISITED) && (r->marks & AFFECTED))
                o->refMoveToHeap(r);
            else
                r->marks = 0;
            r = nx;
        }
    }
}

void UMP_DepEnv::objMoveToHeap(UMP_DepObj* o)
{
    // The object has to be in the objects list. Its records go to the free list one by one and no
    // memory is released.
    unlink(objects, o);
    while (o->refs) o->refMoveToHeap(o->refs);
    o->next = freeObjects;
    if (freeObjects) freeObjects->prev = o;
    freeObjects = o;
}

void UMP_DepEnv::reset()
{
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    while (objects) objMoveToHeap(objects);
}

void UMP_DepEnv::splitPointsSet(const double* times, int count)
{
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    // Existing records keep their ranges; new points only shape records made later.
    splitPoints->clean();
    for (int i = 0; i < count; ++i) splitPoints->add(times[i]);
}

int UMP_DepEnv::objectsInUse() const
{
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    int n = 0;
    for (UMP_DepObj* o = objects; o; o = o->next) ++n;
    return n;
}

int UMP_DepEnv::freeRefCount() const
{
    std::lock_guard<std::recursive_mutex> lock(*mutex);
    int n = 0;
    for (UMP_DepRef* r = freeRefs; r; r = r->next) ++n;
    return n;
}

int UMP_DepEnv::refsMade() { return g_refsMade.load(); }
