/*
 * Matches clips and timelines of a project being replaced with those of its successor, and
 * re-points references between them. Timelines are paired by id, track clips by id and effect,
 * filters through their owner's counterpart. Both projects must still be alive, since old and new
 * lists are walked together. The reference walks follow copied timelines recursively but stop at
 * referenced ones.
 */
#include "twrebind.h"

#include "twclip.h"
#include "twproject.h"

namespace {

// The place of a filter among its owner's filters of its own effect.
int rankOf(const TwClip* f)
{
    int k = 0;
    for (const TwClip* x = f->owner->filterFirst(); x && x != f; x = x->filterNext())
        if (x->effect == f->effect) ++k;
    return k;
}

} // namespace

bool TwProjectHolds(const TwProject* project, const VmTimeline* timeline)
{
    // Compares addresses only and never reads through `timeline`, so callers can test a pointer
    // before they dereference it.
    for (VmTimeline* t = project && timeline ? project->first : nullptr; t; t = t->next)
        if (t == timeline) return true;
    return false;
}

TwClip* TwClipCounterpart(const TwClip* old, const VmTimeline* now)
{
    if (!old || !now) return nullptr;
    if (!old->owner) {
        // Id 0 cannot identify a track clip, so such a clip has no counterpart.
        if (!old->trackp || old->id == 0) return nullptr;
        for (VmTrack* t = now->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next)
                if (c->id == old->id) return c->effect == old->effect ? c : nullptr;
        return nullptr;
    }
    TwClip* owner = TwClipCounterpart(old->owner, now);
    if (!owner) return nullptr;
    if (old->id != 0) {
        // An id the filter alone carries among its owner's filters names it.
        TwClip* named = nullptr;
        // Only a single match counts: with none or several, the search falls through to the rank
        // below, while a single match with another effect gives null at once.
        int same = 0;
        for (TwClip* f = owner->filterFirst(); f; f = f->filterNext())
            if (f->id == old->id) {
                named = f;
                ++same;
            }
        if (same == 1) return named->effect == old->effect ? named : nullptr;
    }
    int k = rankOf(old);
    // For old filters blur, tint, blur the last has rank 1: the first blur lowers k to 0, the
    // second is returned. Tint leaves k alone because the effect is tested first.
    for (TwClip* f = owner->filterFirst(); f; f = f->filterNext())
        if (f->effect == old->effect && k-- == 0) return f;
    return nullptr;
}

VmTimeline* TwTimelineCounterpart(const VmTimeline* old, const TwProject* before, const TwProject* after)
{
    if (!old || !after || !TwProjectHolds(before, old)) return nullptr;
    return after->timelineFind(old->id);
}

std::map<const TwClip*, TwClip*> TwClipsRebound(const std::vector<TwClip*>& clips, const TwProject* before,
                                                const TwProject* after)
{
    std::map<const TwClip*, TwClip*> out;
    if (before == after) return out;
    for (TwClip* c : clips) {
        VmTimeline* tl = c ? c->timeline() : nullptr;
        if (!tl || !TwProjectHolds(before, tl)) continue;
        // A null value means the clip has no successor; a missing key means it was not part of
        // `before`.
        out[c] = TwClipCounterpart(c, TwTimelineCounterpart(tl, before, after));
    }
    return out;
}

bool TwRebindNested(TwClip* clip, const TwProject* before, const TwProject* after)
{
    bool all = true;
    // Visits the clip, then its filters; a filter passed as `clip` does not lead on to its
    // siblings.
    for (TwClip* c = clip; c; c = c == clip ? clip->filterFirst() : c->filterNext()) {
        if (!c->nested) continue;
        if (!c->nestedByRef) {
            // The call stands before `&& all` so that an earlier failure does not skip the
            // remaining clips.
            all = TwRebindNested(c->nested, before, after) && all;
        } else if (TwProjectHolds(before, c->nested)) {
            if (VmTimeline* now = TwTimelineCounterpart(c->nested, before, after))
                c->nested = now;
            else
                all = false;
        }
    }
    return all;
}

bool TwRebindNested(VmTimeline* timeline, const TwProject* before, const TwProject* after)
{
    bool all = true;
    for (VmTrack* t = timeline ? timeline->bottom : nullptr; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) all = TwRebindNested(c, before, after) && all;
    return all;
}

bool TwNestsByRef(const TwClip* clip, const VmTimeline* timeline)
{
    for (const TwClip* c = clip; c; c = c == clip ? clip->filterFirst() : c->filterNext()) {
        if (!c->nested) continue;
        if (c->nestedByRef ? c->nested == timeline : TwNestsByRef(c->nested, timeline)) return true;
    }
    return false;
}

bool TwNestsByRef(const VmTimeline* within, const VmTimeline* timeline)
{
    for (VmTrack* t = within ? within->bottom : nullptr; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next)
            if (TwNestsByRef(c, timeline)) return true;
    return false;
}
