// Clip placement and time queries on a track's chain.
#include <climits>
#include <cmath>
#include <limits>

#include "twclip.h"
#include "twproject.h"
#include "xoaccess.h"

namespace {

constexpr double EPS = TW_TIME_EPS;

// The source follows the clip's new length, kept within what the effect can give.
void sourceTrimOnPlace(TwClip* c, double oldLen)
{
    const double len = c->end - c->start;
    if (std::fabs(len - oldLen) <= EPS) return;
    double ein, in, out, lout;
    if (!c->TrimInfo(&ein, &in, &out, &lout)) return;
    // Example: in 5, length 10, source 0 to 12. nout would be 15, so the range slides back to
    // 2..12. With length 15 it starts at ein and runs 0..15, keeping the length over the limit.
    double nin = in, nout = in + len;
    if (nout > lout) {
        nin = lout - len;
        nout = lout;
        if (nin < ein) {
            nin = ein;
            nout = ein + len;
        }
    }
    c->Trim(nin, nout);
}

void giveId(VmTrack* tr, TwClip* c)
{
    if (!tr->timeline) return;
    // An id stays when it is nonzero and not yet used in the timeline.
    if (c->id == 0 || tr->timeline->clipFindById(c->id)) c->id = tr->timeline->findNextClipId(c->id ? c->id : 1);
}

// giveId answered from the cursor's id index; findNextClipId(n) is max(n, largest id + 1).
void giveIdIndexed(VmTrack* tr, TwClip* c, VmTrackPlaceCursor* cur)
{
    // maxId + 1 would overflow to 0 here.
    if (cur->maxId == UINT_MAX) {
        giveId(tr, c); // the counter wraps: only the walk gives the same id
    } else if (c->id == 0 || cur->ids.contains(c->id)) {
        const unsigned from = c->id ? c->id : 1;
        // Example: with maxId 7, a clip with id 0 or an already used 3 gets 8; an unused 12 is
        // kept and becomes the new maxId.
        c->id = from > cur->maxId + 1 ? from : cur->maxId + 1;
    }
    // Visits the clip and then its filters, whose ids are recorded but not changed.
    for (TwClip* x = c; x; x = (x == c ? c->filters : x->next)) {
        cur->ids.insert(x->id);
        if (x->id > cur->maxId) cur->maxId = x->id;
    }
}

void filtersFollow(TwClip* c)
{
    for (TwClip* f = c->filters; f; f = f->next) {
        f->start = c->start;
        f->end = c->end;
    }
}

void insertAfter(VmTrack* tr, TwClip* c, TwClip* p)
{
    if (!p) {
        c->prev = nullptr;
        c->next = tr->first;
        if (tr->first) tr->first->prev = c;
        tr->first = c;
        return;
    }
    c->prev = p;
    c->next = p->next;
    if (p->next) p->next->prev = c;
    p->next = c;
}

template <class Next>
TwClip* findByTime(TwClip* first, double t, Next nextOf)
{
    // The first clip that ends after t decides. With clips 0–5 and 5–10, t = 5 gives the second;
    // with 0–4 and 6–9, t = 5 lies in the gap and gives null.
    for (TwClip* c = first; c; c = nextOf(c))
        if (c->end - EPS > t) return c->start <= t + EPS ? c : nullptr;
    return nullptr;
}

int failGap(double t, double* from, double* to)
{
    // A refused query hands back the empty range t..t.
    if (from) *from = t;
    if (to) *to = t;
    return 0;
}

int okGap(double a, double b, double* from, double* to)
{
    if (from) *from = a;
    if (to) *to = b;
    return 1;
}

} // namespace

TwClip* VmTrack::clipFindByTime(double t) const
{
    return findByTime(first, t, [](TwClip* c) { return c->next; });
}

TwClip* VmTrack::clipMatFind(double t) const
{
    return findByTime(clipMatFirst(), t, [](TwClip* c) { return c->nextMat(); });
}

TwClip* VmTrack::transitionFind(double t) const
{
    return findByTime(transitionFirst(), t, [](TwClip* c) { return c->transNext(); });
}

VmTrackFinder::VmTrackFinder(const VmTrack* track, Kind kind)
    : first_(!track ? nullptr : kind == Material ? track->clipMatFirst() : track->transitionFirst()),
      at_(first_),
      kind_(kind),
      last_(-std::numeric_limits<double>::infinity())
{
}

TwClip* VmTrackFinder::find(double t)
{
    // Ascending times resume at the last clip, so a whole sweep walks the chain once. An earlier
    // time restarts from the first clip, and so does a NaN, because the test is negated. The chain
    // must not change meanwhile.
    if (!(t >= last_)) at_ = first_;
    last_ = t;
    while (at_ && !(at_->end - EPS > t)) at_ = kind_ == Material ? at_->nextMat() : at_->transNext();
    return at_ && at_->start <= t + EPS ? at_ : nullptr;
}

int VmTrack::freeSegment(double t, double* from, double* to) const
{
    TwClip* f = first;
    if (!f) return okGap(0, TW_TIME_END, from, to);
    if (t < f->start + EPS) {
        if (f->start <= EPS) return failGap(t, from, to);
        return okGap(0, f->start, from, to);
    }
    TwClip* p = f;
    while (p->next && p->next->start + EPS < t) p = p->next;
    // With clips 0–4 and 6–9, t = 5 gives 4..6, and so do the borders 4 and 6.
    if (p->end < t + EPS) {
        if (!p->next) return okGap(p->end, TW_TIME_END, from, to);
        if (t < p->next->start + EPS) return okGap(p->end, p->next->start, from, to);
    }
    return failGap(t, from, to);
}

int VmTrack::freeSegmentTrans(double t, double* from, double* to) const
{
    TwClip* tr = transitionFirst();
    if (!tr) return okGap(0, TW_TIME_END, from, to);
    double a, b;
    if (t < tr->start + EPS) {
        a = 0;
        b = tr->start;
    } else {
        while (tr->transNext() && tr->transNext()->start < t) tr = tr->transNext();
        if (t + EPS <= tr->end) return failGap(t, from, to);
        a = tr->end;
        b = tr->transNext() ? tr->transNext()->start : TW_TIME_END;
    }
    // Transitions that touch leave no usable room, so a gap within the tolerance is refused.
    if (b - a <= EPS) return failGap(t, from, to);
    return okGap(a, b, from, to);
}

int VmTrack::freeSegmentMat(double t, double* from, double* to) const
{
    TwClip* m = clipMatFirst();
    if (!m) return okGap(0, TW_TIME_END, from, to);
    TwClip* in = m->transitionIn();
    if (!in && m->start > t) return okGap(0, m->start, from, to);
    if (in && in->end > t) return okGap(0, in->end, from, to);
    for (TwClip* n = m->nextMat(); n && n->start + EPS <= t; n = m->nextMat()) {
        TwClip* ni = n->transitionIn();
        // While t is still under an incoming transition that has no sourceIn, stay on the clip
        // before it, so that this transition counts as part of the gap.
        if (ni && !ni->sourceIn() && ni->end > t) break;
        m = n;
    }
    TwClip* out = m->transitionOut();
    // A transition without a source on the gap's side leaves its time free for material. Example:
    // a clip ending at 10 with such a transition 8–10, and a next clip starting at 15 with one
    // over 15–17, give the gap 8..17.
    double a = (out && !out->sourceOut()) ? out->start : m->end;
    TwClip* n = m->nextMat();
    double b = TW_TIME_END;
    if (n) {
        TwClip* ni = n->transitionIn();
        b = (ni && !ni->sourceIn()) ? ni->end : n->start;
    }
    if (a < t + EPS && t < b + EPS) return okGap(a, b, from, to);
    return failGap(t, from, to);
}

int VmTrack::clipPlace(TwClip* c, double s, double e) { return clipPlace(c, s, e, nullptr); }

// Links the clip into the chain by start time, then fits its source and filters and reports the
// change. A cursor speeds up a series of placements on the track; placements made without it are
// not recorded in it.
int VmTrack::clipPlace(TwClip* c, double s, double e, VmTrackPlaceCursor* cursor)
{
    XO_ASSERT_MODEL_LOCKED();
    // Must be read before start and end are overwritten: the source trim and the event code at the
    // end both depend on it.
    const double oldLen = c->end - c->start;
    c->start = s;
    c->end = e;
    if (cursor && timeline)
        giveIdIndexed(this, c, cursor);
    else
        giveId(this, c);

    TwClip* f = first;
    // At equal starts the shorter clip comes first: before a first clip 5–10, 5–7 goes in front
    // and 5–12 behind.
    if (!f || s + EPS < f->start || (std::fabs(f->start - s) < EPS && e + EPS < f->end)) {
        insertAfter(this, c, nullptr);
        if (cursor) {
            cursor->hint = c;
            cursor->prefixMax = s;
        }
    } else {
        TwClip* p = f;
        double seen = f->start;
        // Every clip up to the hint starts well before s, so the walk from first would pass it.
        if (cursor && cursor->hint && cursor->prefixMax + 2 * EPS < s) {
            p = cursor->hint;
            seen = cursor->prefixMax;
        }
        TwClip* n = p->next;
        while (n && n->start <= s + EPS) {
            // Among equal starts, stop before a longer clip, or before a transition that the next
            // clip already overlaps.
            if (std::fabs(n->start - s) < EPS &&
                (e + EPS < n->end || (n->isTransition() && n->next && n->next->start < n->end)))
                break;
            p = n;
            if (p->start > seen) seen = p->start;
            n = n->next;
        }
        insertAfter(this, c, p);
        if (cursor) {
            cursor->hint = c;
            cursor->prefixMax = s > seen ? s : seen;
        }
    }
    c->trackp = this;
    c->owner = nullptr;
    sourceTrimOnPlace(c, oldLen);
    filtersFollow(c);
    beenChanged(3, s, e, whichOfKind(), 0);
    // A length of 4 placed at 10–14 reports a move; at 10–15 it reports a placement.
    c->beenChanged(std::fabs((e - s) - oldLen) > EPS ? TW_CLIP_PLACED : TW_CLIP_MOVED, -1, 0);
    return 1;
}

int VmTrack::transitionPlace(TwClip* c, double s, double e, unsigned flags)
{
    TwClip* m = clipMatFirst();
    TwClip* after = nullptr;
    if (!m || m->start > s) {
        after = nullptr;
    } else if (std::fabs(m->start - s) < EPS) {
        TwClip* nm = m->nextMat();
        // A transition starting with the first material goes behind it only if it lasts at least
        // as long and the second material starts before its end.
        if (e + EPS < m->end || !nm || nm->start >= e - EPS)
            after = nullptr;
        else
            after = m;
    } else {
        for (TwClip* n = m->nextMat(); n; n = m->nextMat()) {
            // Move on only past material that has ended by s. Example: for a transition 4–6 over
            // clips 0–5 and 5–9, the first clip still runs at 4, so the transition goes between
            // them.
            if (!(m->end <= s + EPS && n->start <= s + EPS && (std::fabs(n->start - s) >= EPS || n->end <= e + EPS)))
                break;
            m = n;
        }
        TwClip* x = m->next;
        // Keep transitions at this spot in order of start, and the shorter first at equal starts.
        if (x && x->isTransition() && (x->start < s - EPS || (std::fabs(x->start - s) <= EPS && x->end < e - EPS)))
            after = x;
        else
            after = m;
    }
    return transitionPlaceAfter(c, s, e, after, flags);
}

int VmTrack::transitionPlaceAfter(TwClip* c, double s, double e, TwClip* after, unsigned flags)
{
    XO_ASSERT_MODEL_LOCKED();
    const double oldLen = c->end - c->start;
    c->start = s;
    c->end = e;
    giveId(this, c);
    if (after) {
        insertAfter(this, c, after);
    } else {
        TwClip* m = clipMatFirst();
        if (m)
            insertAfter(this, c, m->prev);
        else {
            TwClip* last = first;
            while (last && last->next) last = last->next;
            insertAfter(this, c, last);
        }
    }
    c->trackp = this;
    c->owner = nullptr;
    sourceTrimOnPlace(c, oldLen);
    filtersFollow(c);
    c->transition = 1;

    TwClip* p = c->prev;
    // The clip before must last until the transition's end. An overlap is enough to stretch it; a
    // clip that merely touches is stretched only when flags is set.
    if (p && !p->isTransition() && (s + EPS < p->end || (std::fabs(s - p->end) < EPS && flags))) {
        double ein, in, out, lout;
        if (!p->TrimInfo(&ein, &in, &out, &lout)) {
            p->ResizeAndTrim(p->start, e, 0);
        } else if (!(lout - ein + EPS < e - p->start)) {
            // Slide the used range back first to make room. Example: clip 0–5, source 10..15,
            // limit 16, e = 7: two more seconds would need 17, so the range becomes 9..14 and can
            // then grow to 16.
            if (lout < out + (e - p->end)) p->Trim(lout - (e - p->end) - (out - in), lout - (e - p->end));
            p->ResizeAndTrim(p->start, e, 0);
        }
    }
    TwClip* n = c->next;
    if (n && !n->isTransition() && (n->start + EPS < e || (std::fabs(e - n->start) < EPS && flags))) {
        double ein, in, out, lout;
        if (!n->TrimInfo(&ein, &in, &out, &lout)) {
            n->ResizeAndTrim(s, n->end, 0);
        } else if (!(lout - ein + EPS < n->end - s)) {
            // The mirror case: clip 5–10 with source 0.5..5.5 from 0 and s = 4 needs one second
            // before its start, so the range becomes 1..6 first.
            if (ein >= in - (n->start - s)) n->Trim(ein + (n->start - s), ein + (n->start - s) + (out - in));
            n->ResizeAndTrim(s, n->end, 0);
        }
    }
    beenChanged(3, s, e, whichOfKind(), 0);
    return 1;
}

TwClip* VmTrack::clipPlaceNew(TwEffect* e, double s, double en, int mode)
{
    TwClip* c = TwClip::TwClipNew(e);
    if (!c) return nullptr;
    // Mode 0 places material, other modes a transition; bit 2 in mode also stretches neighbours
    // that only touch it.
    int ok = mode == 0 ? clipPlace(c, s, en) : transitionPlace(c, s, en, unsigned(mode & 2));
    if (!ok) {
        delete c;
        return nullptr;
    }
    return c;
}
