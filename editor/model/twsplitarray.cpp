/*
 * Keeps split times in one growing array, ascending as long as no time is NaN, and answers which
 * segment a time falls in. Inserts and time lookups share firstNotBelow, though add first tries
 * the index it returned last. Segment i starts at point i, and the last one runs to TW_TIME_END.
 * The selection lists hang on the points, so they travel with them through inserts and growth and
 * are freed by clean or the destructor.
 */
#include "twsplitarray.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr int kGrowStep = 4000;
constexpr int kSelStep = 10;
} // namespace

TwSplitArray::TwSplitArray()
{
    // Zeroed slots have a null sel, so the destructor can walk the whole capacity and not just the
    // used part.
    entries = static_cast<t_TwSplitEntry*>(calloc(kGrowStep, sizeof(t_TwSplitEntry)));
    capacity = entries ? kGrowStep : 0;
}

TwSplitArray::~TwSplitArray()
{
    for (int i = 0; i < capacity && entries; ++i) free(entries[i].sel);
    free(entries);
}

void TwSplitArray::clean()
{
    // Selection lists belong to their points; drop them with the points.
    for (int i = 0; i < count; ++i) {
        free(entries[i].sel);
        entries[i].sel = nullptr;
        entries[i].selCapacity = 0;
    }
    // The array and its capacity stay allocated for the next fill; with no points left the NaN
    // count and the add hint start over too.
    count = 0;
    unordered_ = 0;
    lastAdded_ = 0;
}

double TwSplitArray::point(int i) const
{
    if (i < 0 || i >= count) return 0.0;
    return entries[i].time;
}

int TwSplitArray::segment(int i, double* from, double* to) const
{
    if (i < 0 || i >= count) return 0;
    if (from) *from = entries[i].time;
    if (to) *to = i + 1 < count ? entries[i + 1].time : TW_TIME_END;
    return 1;
}

int TwSplitArray::firstNotBelow(double t) const
{
    // Comparisons with NaN are false, so a stored NaN stops this walk, while a halving search
    // could land on either side of it. One NaN keeps the array on this path until clean.
    if (unordered_ > 0) { // the first index whose time is not below t, as a walk from 0 finds it
        int i = 0;
        while (i < count && entries[i].time < t) ++i;
        return i;
    }
    // The times ascend: those below t come first.
    int lo = 0, hi = count;
    while (lo < hi) {
        const int m = lo + (hi - lo) / 2;
        if (entries[m].time < t)
            lo = m + 1;
        else
            hi = m;
    }
    return lo;
}

int TwSplitArray::add(double t)
{
    if (!entries) return 0;
    // Points come mostly in time order (track after track): the first point not below t is
    // then at or just after the one the last add returned, which the times tell without a search.
    int i = -1;
    if (unordered_ == 0 && count > 0) {
        const int h = lastAdded_ < count ? lastAdded_ : count - 1;
        // Example: with points 0, 2, 4 and the last add at index 1, adding 3 finds 2 < 3 and 4 >=
        // 3, so i is 2 without a search.
        if (entries[h].time < t) {
            if (h + 1 == count || entries[h + 1].time >= t) i = h + 1;
        } else if (entries[h].time >= t && (h == 0 || entries[h - 1].time < t)) {
            i = h;
        }
    }
    if (i < 0) i = firstNotBelow(t);
    // Just the point at or above t is compared: after 5.0, adding 4.999995 returns the old index,
    // but 5.000005 becomes a point of its own.
    if (i < count && std::fabs(entries[i].time - t) <= TW_TIME_EPS) return lastAdded_ = i;
    if (count == capacity) {
        auto* grown = static_cast<t_TwSplitEntry*>(calloc(size_t(capacity) + kGrowStep, sizeof(t_TwSplitEntry)));
        if (!grown) return -1;
        // The sel pointers move over with the entries, so only the old array is freed, not the
        // lists.
        memcpy(grown, entries, size_t(count) * sizeof(t_TwSplitEntry));
        free(entries);
        entries = grown;
        capacity += kGrowStep;
    }
    memmove(entries + i + 1, entries + i, size_t(count - i) * sizeof(t_TwSplitEntry));
    entries[i] = t_TwSplitEntry{t, 0, nullptr};
    ++count;
    // A NaN t fails both hint tests, gets index 0 from firstNotBelow and is stored there.
    if (std::isnan(t)) ++unordered_;
    return lastAdded_ = i;
}

int TwSplitArray::findSegment(double t) const
{
    if (count < 1 || !entries) return 0;
    const int i = firstNotBelow(t);
    if (i == count) return count - 1;
    if (i == 0) return 0;
    // A time just under a point counts as on it: with 0, 10, 20, 9.999995 gives 1 and 9.9 gives 0.
    return t + TW_TIME_EPS < entries[i].time ? i - 1 : i;
}

int TwSplitArray::nearestIndex(double t) const
{
    if (!entries || count < 2) return 0;
    const int i = firstNotBelow(t);
    if (i == count) return count - 1;
    if (i == 0) return 0;
    return std::fabs(entries[i].time - t) <= std::fabs(entries[i - 1].time - t) ? i : i - 1;
}

double TwSplitArray::stepLeft(double t) const
{
    const int i = findSegment(t);
    const double p = point(i);
    // On a point, step to the one before: with 0, 10, 20, 10 gives 0 and 15 gives 10.
    if (i > 0 && t - p < TW_TIME_EPS) return point(i - 1);
    return p;
}

double TwSplitArray::stepRight(double t) const
{
    const int i = findSegment(t);
    const double p = point(i + 1);
    // The next point can lie within the tolerance when two points are that close; it is then
    // skipped. Past the last point, point() yields 0.0.
    if (p - t < TW_TIME_EPS && i + 2 < count) return point(i + 2);
    return p;
}

void TwSplitArray::selectSegment(int i, void* track)
{
    if (i < 0 || i >= count || !track) return;
    t_TwSplitEntry& e = entries[i];
    if (!e.sel) {
        e.sel = static_cast<void**>(calloc(kSelStep, sizeof(void*)));
        if (!e.sel) return;
        e.selCapacity = kSelStep;
        e.sel[0] = track;
        return;
    }
    int freeSlot = -1;
    for (int k = 0; k < e.selCapacity; ++k) {
        if (e.sel[k] == track) return;
        // Remember the first gap but scan on, since the track may sit in a later slot and must not
        // be listed twice.
        if (!e.sel[k] && freeSlot < 0) freeSlot = k;
    }
    if (freeSlot >= 0) {
        e.sel[freeSlot] = track;
        return;
    }
    auto* grown = static_cast<void**>(calloc(size_t(e.selCapacity) + kSelStep, sizeof(void*)));
    if (!grown) return;
    memcpy(grown, e.sel, size_t(e.selCapacity) * sizeof(void*));
    free(e.sel);
    e.sel = grown;
    e.sel[e.selCapacity] = track;
    e.selCapacity += kSelStep;
}

int TwSplitArray::segmentIsSelected(int i, void* track) const
{
    if (i < 0 || i >= count || !entries[i].sel || !track)
        return 0; // empty slots are null, so a null track is never selected
    for (int k = 0; k < entries[i].selCapacity; ++k)
        if (entries[i].sel[k] == track) return 1;
    return 0;
}

int TwSplitArray::firstSelectedOnTrack(void* track) const
{
    for (int i = 0; i < count; ++i)
        if (segmentIsSelected(i, track)) return i;
    return -1;
}
