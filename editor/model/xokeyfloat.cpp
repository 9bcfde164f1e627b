/*
 * Keeps each curve as a doubly linked chain of separately allocated keys in ascending time, and
 * evaluates, edits and stores that chain. Evaluation finds the two keys around a time and passes
 * them with their outer neighbours to segment(), which blends one value channel. Searching and
 * inserting rely on the order, so code that writes a key's time directly must call XoKfOrder
 * afterwards, while loading sorts by itself. A key flagged XoKeyLoopEnd closes a loop: it sets the
 * period, but the values at its time come from the first key.
 */
#include "xokeyfloat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "xorecord.h"

namespace {

int quantityOf(const t_Keyfloat* kf) { return kf->quantity >= 1 && kf->quantity <= 3 ? kf->quantity : 1; }

// The key comes back unlinked, with all settings and flags at zero; the caller sets its time and
// joins it to the chain. Null means that memory ran out.
t_Key* newKey(t_Keyfloat* kf)
{
    // malloc and a clear: glibc's calloc passes by its per-thread cache.
    auto* k = static_cast<t_Key*>(std::malloc(sizeof(t_Key)));
    if (!k) return nullptr;
    std::memset(k, 0, sizeof *k);
    k->owner = kf;
    k->quantity = kf->quantity;
    return k;
}

t_Key* lastUsedKey(t_Key* first)
{
    t_Key* k = first;
    while (!(k->flags & XoKeyLoopEnd) && k->next) k = k->next;
    return k;
}

void copyValues(const t_Key* k, double* out)
{
    out[0] = k->v[0];
    out[1] = k->v[1];
    out[2] = k->v[2];
}

// Hermite segment between a and b for one value channel.
double segment(const t_Key* a, const t_Key* b, const t_Key* bSrc, const t_Key* p, const t_Key* n, int c, double s)
{
    // s runs from 0 at a to 1 at b; p and n are the keys outside the pair, null at an open end.
    // bSrc supplies the end values and settings and differs from b at a loop end, where it is the
    // first key.
    const double av = a->v[c];
    const double bv = bSrc->v[c];
    const double d = bv - av;
    const double dPrev = p ? av - p->v[c] : 0.0;
    const double dNext = n ? n->v[c] - bv : 0.0;
    const double ta =
        ((d + dPrev) * (1 + a->continuity * a->bias) - (dPrev - d) * (a->continuity + a->bias)) * (1 + a->tension) / 2;
    const double tb =
        ((d - dNext) * (bSrc->continuity - bSrc->bias) + (dNext + d) * (1 - bSrc->continuity * bSrc->bias)) *
        (1 + bSrc->tension) / 2;
    const double ea = a->easeFrom;
    const double eb = bSrc->easeTo;
    const double al = -ea - eb;
    // Easing bends s into u but keeps both ends, with speed 1 - ea at the start and 1 - eb at the
    // finish. For ea = 1, eb = 0 and s = 0.5, al is -1 and u is (-0.5 + 2) * 0.5 * 0.5 = 0.375.
    const double u = ((al * s + (ea - al)) * s + (1 - ea)) * s;
    // The cubic starts at av with slope ta and reaches bv with slope tb. For values 0 and 1 with
    // both slopes 0.5, dd is -1 and u = 0.25 gives ((-0.25 + 1.5) * 0.25 + 0.5) * 0.25 = 0.203125.
    const double dd = (ta + tb) - 2 * d;
    (void)b;
    return ((dd * u + ((tb - ta) - 3 * dd) / 2) * u + ta) * u + av;
}

} // namespace

void XoKfValue(t_Keyfloat* kf, double t, double* values)
{
    values[0] = values[1] = values[2] = 0.0;
    if (!kf || !kf->first) return;
    t_Key* k0 = kf->first;
    // A lone key, or a first key that is itself the loop end, makes the curve constant. Past this
    // check last is never k0, so last->prev exists below.
    if (!k0->next || t == k0->time || (k0->flags & XoKeyLoopEnd)) {
        copyValues(k0, values);
        return;
    }
    t_Key* last = lastUsedKey(k0);
    const bool looping = last->flags & XoKeyLoopEnd;
    double tt = t;
    // Comparisons are written so that a time that is not a number gives the first key's values.
    if (looping) {
        const double period = last->time - k0->time;
        if (!(t >= k0->time)) {
            copyValues(k0, values);
            return;
        }
        if (t > last->time && period > 0) {
            const double x = (t - k0->time) / period;
            // Drops the whole periods: with keys from 0 to 2 and t = 2.5, x is 1.25 and tt becomes
            // 0.5.
            tt = k0->time + period * (x - std::trunc(x));
            // Rounding could land just before the first key, and then there would be no key a to
            // blend from.
            if (!(tt >= k0->time)) tt = k0->time;
        }
    } else if (!(tt > k0->time)) {
        copyValues(k0, values);
        return;
    }
    t_Key* b = k0;
    if (tt > k0->time) {
        b = k0->next;
        while (b != last && b->time < tt) b = b->next;
    }
    // True on an exact hit and past the end of an open curve, which holds its last values.
    // Otherwise b lies after tt and is not the first key, so b->prev exists and the divisor is
    // above 0.
    if (b->time <= tt) {
        copyValues((b->flags & XoKeyLoopEnd) ? k0 : b, values);
        return;
    }
    t_Key* a = b->prev;
    const double s = (tt - a->time) / (b->time - a->time);
    const bool bLoop = b->flags & XoKeyLoopEnd;
    const t_Key* bSrc = bLoop ? k0 : b;
    const t_Key* n = bLoop ? k0->next : b->next;
    // Across the seam of a loop the key before the first one is last->prev, because last itself
    // stands for the first key.
    const t_Key* p = a->prev ? a->prev : (looping ? last->prev : nullptr);
    const int q = kf->quantity;
    values[0] = segment(a, b, bSrc, p, n, 0, s);
    if (q > 1) values[1] = segment(a, b, bSrc, p, n, 1, s);
    if (q > 2) values[2] = segment(a, b, bSrc, p, n, 2, s);
}

// Does no search and no wrapping. Times outside the interval give the nearer end key's values, and
// a null key gives zeros.
void XoKfIntervalValue(const t_Key* a, double t, int quantity, double* values)
{
    values[0] = values[1] = values[2] = 0.0;
    if (!a) return;
    const t_Key* b = a->next;
    if (!b || t <= a->time) {
        copyValues(a, values);
        return;
    }
    if (b->time <= t) {
        copyValues(b, values);
        return;
    }
    const double s = (t - a->time) / (b->time - a->time);
    const int q = quantity >= 1 && quantity <= 3 ? quantity : 1;
    for (int c = 0; c < q; ++c) values[c] = segment(a, b, b, a->prev, b->next, c, s);
}

// A key within XoKfTimeTolerance of t takes the new values instead of getting a twin, and keeps
// its settings and flags. The key returned is the one changed, so its time may differ from t. Null
// means no curve or no memory.
t_Key* XoKfKeyAdd(t_Keyfloat* kf, double t, unsigned char, double v0, double v1, double v2)
{
    if (!kf) return nullptr;
    auto setv = [&](t_Key* k) {
        k->v[0] = v0;
        k->v[1] = v1;
        k->v[2] = v2;
        return k;
    };
    auto findNear = [&](double time, t_Key** loopMark) -> t_Key* {
        t_Key* k = kf->first;
        while (k && k->time < time - XoKfTimeTolerance) {
            if (loopMark && !*loopMark && (k->flags & XoKeyLoopEnd)) *loopMark = k;
            k = k->next;
        }
        if (k && std::fabs(k->time - time) <= XoKfTimeTolerance) return k;
        return nullptr;
    };
    t_Key* mark = nullptr;
    // Evaluation does not use the loop end's own values, so a hit on it edits the first key
    // instead.
    if (t_Key* k = findNear(t, &mark)) return setv((k->flags & XoKeyLoopEnd) ? kf->first : k);
    if (mark) {
        const double period = mark->time - kf->first->time;
        if (period < XoKfTimeTolerance) return setv(mark);
        const double n = std::trunc((t - kf->first->time) / period);
        // With keys at 0, 1 and a loop end at 2, t = 3 gives period 2 and n = 1, so the key at 1
        // is looked for.
        const double tw = t - n * period;
        if (t_Key* k = findNear(tw, nullptr)) return setv((k->flags & XoKeyLoopEnd) ? kf->first : k);
    }
    t_Key* nk = newKey(kf);
    if (!nk) return nullptr;
    nk->time = t;
    setv(nk);
    if (!kf->first || t < kf->first->time) {
        nk->next = kf->first;
        if (kf->first) kf->first->prev = nk;
        kf->first = nk;
        return nk;
    }
    t_Key* k = kf->first;
    while (k->next && k->next->time <= t) k = k->next;
    nk->next = k->next;
    nk->prev = k;
    if (k->next) k->next->prev = nk;
    k->next = nk;
    return nk;
}

t_Key* XoKfNearestKey(t_Keyfloat* kf, double t)
{
    if (!kf) return nullptr;
    t_Key* best = nullptr;
    double bestD = 0;
    for (t_Key* k = kf->first; k; k = k->next) {
        double d = std::fabs(k->time - t);
        // The strict comparison keeps the earlier of two equally near keys.
        if (!best || d < bestD) {
            best = k;
            bestD = d;
        }
    }
    return best;
}

double XoKeyValue(t_Key* key, double* values)
{
    if (!key) return 0.0;
    if (values) copyValues(key, values);
    return key->v[0];
}

int XoKfQuantity(const t_Keyfloat* kf) { return kf ? quantityOf(kf) : 1; }

int XoKfKeysNumber(const t_Keyfloat* kf)
{
    int n = 0;
    if (kf)
        for (t_Key* k = kf->first; k; k = k->next) ++n;
    return n;
}

// Removes no keys: times are rescaled so that from becomes 0 and to becomes 1. The two must
// differ, since their distance is the divisor.
int XoKfTrim(t_Keyfloat* kf, double from, double to)
{
    if (!kf || !kf->first) return 1;
    // A lone key is first pulled into the range: at 5, with the range 0 to 2, it moves to 2 and
    // ends up at 1.
    if (!kf->first->next) {
        t_Key* k = kf->first;
        if (k->time < from) k->time = from;
        if (k->time > to) k->time = to;
    }
    const double len = to - from;
    for (t_Key* k = kf->first; k; k = k->next) k->time = (k->time - from) / len;
    return 1;
}

// Relinks the chain by time, then thins out neighbours closer than tolerance. A key with a flag
// from mask beats one without, and the earlier wins when both have one; when neither has, both
// stay. With mask 0 the later key goes if it has no flags. Key pointers held by the caller may be
// freed here.
void XoKfOrder(t_Keyfloat* kf, double tolerance, int mask)
{
    if (!kf || !kf->first) return;
    // Stable insertion sort of the chain.
    t_Key* sorted = nullptr;
    t_Key* k = kf->first;
    while (k) {
        t_Key* next = k->next;
        if (!sorted || k->time < sorted->time) {
            k->next = sorted;
            k->prev = nullptr;
            if (sorted) sorted->prev = k;
            sorted = k;
        } else {
            t_Key* at = sorted;
            while (at->next && at->next->time <= k->time) at = at->next;
            k->next = at->next;
            k->prev = at;
            if (at->next) at->next->prev = k;
            at->next = k;
        }
        k = next;
    }
    kf->first = sorted;
    const uint32_t m = static_cast<uint32_t>(mask);
    t_Key* p = kf->first;
    while (p && p->next) {
        t_Key* q = p->next;
        if (std::fabs(q->time - p->time) < tolerance) {
            if ((p->flags & m) || (q->flags == 0 && m == 0)) {
                XoKeyDelete(q);
                continue;
            }
            if (q->flags & m) {
                XoKeyDelete(p);
                p = q;
                continue;
            }
        }
        p = q;
    }
}

// The curve's first pointer is reached through owner when the head key goes, so owner must be
// current; XoKfRepair renews it.
void XoKeyDelete(t_Key* key)
{
    if (!key) return;
    if (key->prev)
        key->prev->next = key->next;
    else if (key->owner && key->owner->first == key)
        key->owner->first = key->next;
    if (key->next) key->next->prev = key->prev;
    std::free(key);
}

void XoKfReset(t_Keyfloat* kf)
{
    if (!kf) return;
    t_Key* k = kf->first;
    while (k) {
        t_Key* n = k->next;
        std::free(k);
        k = n;
    }
    kf->first = nullptr;
    kf->flags = 0;
    kf->quantity = 1;
}

// For a t_Keyfloat that was itself allocated with malloc; one embedded in another object needs
// XoKfReset, which frees just the keys.
void XoKfDelete(t_Keyfloat* kf)
{
    if (!kf) return;
    XoKfReset(kf);
    std::free(kf);
}

t_Key* XoKeyCopy(t_Key* key)
{
    if (!key) return nullptr;
    auto* c = static_cast<t_Key*>(std::malloc(sizeof(t_Key)));
    if (!c) return nullptr;
    *c = *key;
    c->prev = key;
    c->next = key->next;
    if (key->next) key->next->prev = c;
    key->next = c;
    return c;
}

// dst must hold no keys, because its first pointer is overwritten without freeing a chain. If
// memory runs out, the partial copy is freed, dst is left empty and the result is 0.
int XoKfCopyTo(t_Keyfloat* dst, t_Keyfloat* src)
{
    if (!dst || !src) return 0;
    dst->first = nullptr;
    dst->flags = src->flags;
    dst->quantity = src->quantity;
    t_Key* tail = nullptr;
    for (t_Key* k = src->first; k; k = k->next) {
        auto* c = static_cast<t_Key*>(std::malloc(sizeof(t_Key)));
        if (!c) {
            XoKfReset(dst);
            return 0;
        }
        *c = *k;
        c->owner = dst;
        c->next = nullptr;
        c->prev = tail;
        if (tail)
            tail->next = c;
        else
            dst->first = c;
        tail = c;
    }
    return 1;
}

// Needed after a t_Keyfloat has moved in memory, since its keys still point to the old place.
void XoKfRepair(t_Keyfloat* kf)
{
    if (!kf) return;
    for (t_Key* k = kf->first; k; k = k->next) k->owner = kf;
}

int XoKfSave(FILE* f, t_Keyfloat* kf)
{
    const int keys = XoKfKeysNumber(kf);
    // The header takes 2 + 4 + 4 + 1 bytes and a key nine doubles and its flags, 72 + 4, so two
    // keys make 163. Without a file this size is the result and nothing is written.
    const uint32_t size = 11 + 76 * static_cast<uint32_t>(keys);
    if (!f) return static_cast<int>(size);
    // The record is put together in memory and written with one call.
    static thread_local std::vector<uint8_t> buffer;
    // The buffer never shrinks and may be longer than this record, so size and not buffer.size()
    // limits the write.
    if (buffer.size() < size) buffer.resize(size);
    uint8_t* p = buffer.data();
    p = XoPut<uint16_t>(p, XO_REC_KEYFLOAT);
    p = XoPut<uint32_t>(p, size);
    p = XoPut<uint32_t>(p, kf->flags);
    p = XoPut<uint8_t>(p, kf->quantity);
    for (t_Key* k = kf->first; k; k = k->next) {
        for (double d :
             {k->time, k->tension, k->continuity, k->bias, k->easeFrom, k->easeTo, k->v[0], k->v[1], k->v[2]})
            p = XoPut(p, d);
        p = XoPut<uint32_t>(p, k->flags);
    }
    return XoWriteBytes(f, buffer.data(), size);
}

namespace {

// Puts the chain in time order (stable) when it is not; O(n log n) for any order of keys.
void sortByTime(t_Keyfloat* kf)
{
    bool ordered = true;
    for (t_Key* k = kf->first; k && k->next && ordered; k = k->next) ordered = k->time <= k->next->time;
    if (ordered) return;
    std::vector<t_Key*> keys;
    for (t_Key* k = kf->first; k; k = k->next) keys.push_back(k);
    std::stable_sort(keys.begin(), keys.end(), [](const t_Key* a, const t_Key* b) { return a->time < b->time; });
    t_Key* prev = nullptr;
    for (t_Key* k : keys) {
        k->prev = prev;
        k->next = nullptr;
        if (prev) prev->next = k;
        prev = k;
    }
    kf->first = keys.front();
}

} // namespace

// Returns 1 on success, 0 for a refused or short record and -1 when memory runs out. Keys already
// in the curve are kept, and keys read before a failure stay linked, so the caller still has to
// reset the curve.
int XoKfLoad(FILE* f, t_Keyfloat* kf)
{
    XoRecordIn rec(f);
    if (!rec.ok() || !kf) return 0;
    const bool current = rec.type() == XO_REC_KEYFLOAT;
    if (!current && rec.type() != XO_REC_KEYFLOAT_OLD) return 0;
    if (current) {
        uint32_t flags;
        uint8_t quantity;
        if (!rec.readU32(&flags) || !rec.readU8(&quantity)) return 0;
        kf->flags = flags;
        kf->quantity = quantity;
    }
    t_Key* tail = kf->first;
    while (tail && tail->next) tail = tail->next;
    const long long keySize = current ? 76 : 38;
    while (rec.left() >= keySize) {
        double d[9];
        uint32_t flags = 0;
        if (current) {
            if (!rec.read(d, sizeof d) || !rec.readU32(&flags)) return 0;
        } else {
            for (double& x : d) {
                float fl;
                if (!rec.read(&fl, 4)) return 0;
                x = fl;
            }
            uint8_t q, fb;
            if (!rec.readU8(&q) || !rec.readU8(&fb)) return 0;
            kf->quantity = q;
            flags = fb;
        }
        // A time or value that is not a finite number has no place on a curve.
        for (double x : d)
            if (!std::isfinite(x)) return 0;
        t_Key* k = newKey(kf);
        if (!k) return -1;
        k->time = d[0];
        k->tension = d[1];
        k->continuity = d[2];
        k->bias = d[3];
        k->easeFrom = d[4];
        k->easeTo = d[5];
        k->v[0] = d[6];
        k->v[1] = d[7];
        k->v[2] = d[8];
        k->flags = flags;
        k->prev = tail;
        if (tail)
            tail->next = k;
        else
            kf->first = k;
        tail = k;
    }
    // The older format gives the quantity with every key and the last one read wins, so the copies
    // in the earlier keys are brought into line.
    for (t_Key* k = kf->first; k; k = k->next) k->quantity = kf->quantity;
    sortByTime(kf);
    rec.seekEnd();
    return 1;
}
