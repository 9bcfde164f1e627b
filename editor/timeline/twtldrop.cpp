// Drag and drop onto the track view: the landing shown on every move, and the drop that
// performs exactly that landing (filters, clips, media, timelines and transitions).
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twmedia.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "twundohook.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xopaths.h"
#include "xoprompter.h"

namespace {

// The slack for comparing times. It is also added before truncating to frames, so that a product
// of 6.999999 still counts as frame 7.
constexpr double EPS = 1e-5;
// Used with its negative as the starting pair of a search for limits. With from at END and to at
// -END the difference is negative, which reads as "no clips".
constexpr double END = 356400.0;

bool hasPicture(const TwEffect* e)
{
    return e && (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP);
}
bool hasSound(const TwEffect* e) { return e && (e->RenderAudioFunction || e->MakeAudioUMP); }

// Gives null for media and timelines, which have no effect of their own, and for a clip drag
// without a clip. hasPicture, hasSound and the callers below accept that null.
TwEffect* effectOf(const XoDNDData& d)
{
    if (d.kind == XO_DND_EFFECT) return d.effect;
    if (d.kind == XO_DND_CLIP && d.clip) return d.clip->effect;
    return nullptr;
}

// Some effect of the list takes the media through its probe.
bool probeTaken(t_TwMedia* m)
{
    for (TwEffect* e = TwEffect::llist; e; e = e->next) {
        // Effects that are not visible, or that have no probe, have no say in whether the media is
        // accepted.
        if (!e->visible || !e->Probe) continue;
        VaVavureCall call(e);
        if (e->Probe(call.hi(), m)) return true;
    }
    return false;
}

bool isFilterObject(const XoDNDData& d)
{
    const TwEffect* e = effectOf(d);
    return e && e->isFilter();
}

bool isTransitionObject(const XoDNDData& d)
{
    if (d.kind == XO_DND_EFFECT) return d.effect && d.effect->isTransition();
    if (d.kind == XO_DND_CLIP) return d.clip && TwClipEx(d.clip).isTransition();
    return false;
}

// A null track counts as not being audio, so callers may ask before they know that they have a
// track.
bool isAudioTrack(const VmTrack* t) { return t && t->kind == 2; }

// Landing kinds of the suitability table.
enum Landing { L_FILTER, L_INSERT, L_FILL, L_OVERWRITE };

// Says whether the payload can be used on this kind of track for the given landing. dragFeedback
// drops its target track when the answer is no, and then no outline is drawn.
bool suits(const XoDNDData& d, const VmTrack* t, Landing landing)
{
    const bool audio = isAudioTrack(t);
    if (d.kind == XO_DND_TIMELINE) return true;
    if (d.kind == XO_DND_MEDIA) {
        const unsigned f = d.media ? d.media->flags : 0;
        // An audio track wants bit 2 of the media flags, any other track wants bit 1 or bit 8.
        // Flags of 3 suit both kinds, flags of 2 only an audio track.
        return audio ? (f & 2) != 0 : (f & 9) != 0;
    }
    const TwEffect* e = effectOf(d);
    if (!e) return false;
    // For a filter or an insertion on an audio track either audio entry point will do. Filling and
    // overwriting ask for RenderAudioFunction itself.
    if (audio) return landing == L_FILTER || landing == L_INSERT ? hasSound(e) : e->RenderAudioFunction != nullptr;
    // Overwriting a picture needs one of the two render functions, so an effect that has
    // MakeVideoUMP alone is turned down here and accepted for the other landings.
    if (landing == L_OVERWRITE) return e->RenderVideoFunction || e->RenderVideoFunctionRT;
    return hasPicture(e);
}

// The first enabled track of a kind from the top.
VmTrack* firstEnabledOfKind(VmTimeline* tl, bool audio)
{
    for (VmTrack* t = tl->upperTrack(); t; t = t->below)
        if (!t->switchedOff && isAudioTrack(t) == audio) return t;
    return nullptr;
}

bool hasAudioTrack(const VmTimeline* tl)
{
    for (VmTrack* t = tl->bottom; t; t = t->above)
        if (isAudioTrack(t)) return true;
    return false;
}

QString shortName(const QString& name)
{
    // Whichever separator comes last counts: "Blur/Soft" gives "Soft", and a name without a
    // separator comes back whole.
    const int at = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return at < 0 ? name : name.mid(at + 1);
}

} // namespace

// ------------------------------------------------------------------ payload tests

bool TwTimelineTracks::dropTakes(const XoDNDData& d) const
{
    switch (d.kind) {
        case XO_DND_EFFECT:
        case XO_DND_CLIP: {
            const TwEffect* e = effectOf(d);
            return hasPicture(e) || hasSound(e);
        }
        case XO_DND_TIMELINE:
            // A timeline can't be dropped into itself, nor into one that it already contains,
            // since it would then hold itself.
            return d.timeline && d.timeline != timeline && !d.timeline->contains(timeline);
        case XO_DND_MEDIA: {
            if (!d.media) return false;
            const unsigned f = d.media->flags;
            if ((f & 0x1f) == 4) return false;
            // Bit 1 or bit 2 is enough without asking anyone. Media with bit 8 but neither of
            // these is accepted only if some visible effect takes it through its probe.
            if (f & 3) return true;
            return (f & 8) && probeTaken(d.media);
        }
        default:
            return false;
    }
}

double TwTimelineTracks::dropLength(const XoDNDData& d) const
{
    const double rate = timeSnap > 0 ? timeSnap : 25.0;
    // A tenth of the span from timeFrom to timeTo, cut to a whole number and at least 1. A span of
    // 75 gives 7, a span of 4 gives 1. It stands in when no StillLength is set.
    double D = std::trunc((timeTo - timeFrom) / 10 + EPS);
    if (D < 1.0) D = 1.0;
    const double X = VaVavure::StillLength > 0 ? VaVavure::StillLength : D;
    switch (d.kind) {
        case XO_DND_EFFECT:
            // The still length is used for an effect only if it exceeds three frames, which is
            // 0.12 at a rate of 25. Otherwise the length derived from the view applies.
            return X > 3 / rate ? X : D;
        case XO_DND_CLIP:
            return d.clip ? d.clip->end - d.clip->start : X;
        case XO_DND_TIMELINE: {
            double from = END, to = -END;
            if (d.timeline) d.timeline->timeLimits(&from, &to, 0);
            // An empty timeline has no length of its own and gets the default one.
            return to - from < EPS ? X : to - from;
        }
        case XO_DND_MEDIA: {
            if (!d.media) return X;
            const double L = d.media->t2 - d.media->t0;
            // A length of zero is replaced only for media whose low five flag bits are exactly 1.
            // Other media keep the zero.
            return L == 0 && (d.media->flags & 0x1f) == 1 ? X : L;
        }
        default:
            return X;
    }
}

// ------------------------------------------------------------------ feedback

void TwTimelineTracks::dragEnterEvent(QDragEnterEvent* e)
{
    XoDNDData d;
    if (!XoDNDObject::decode(e, &d)) {
        e->ignore();
        return;
    }
    bool take;
    {
        XoAccessLocker lock;
        take = dropTakes(d);
    }
    if (!take) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // The value 11 marks a drop in progress. Leaving, dropping and drawing the outline all test
    // for it, so events from a drag that was refused here change nothing.
    dragState = 11;
    pressTrack = overTrack = nullptr;
    hitClip = nullptr;
    dropFrom = dropTo = 0;
    dropKind = 0;
}

void TwTimelineTracks::dragMoveEvent(QDragMoveEvent* e)
{
    XoDNDData d;
    if (!XoDNDObject::decode(e, &d)) {
        e->ignore();
        return;
    }
    const QPoint p = e->position().toPoint();
    // The landing is worked out again on every move, and its result decides whether the pointer
    // shows that a drop is possible.
    if (dragFeedback(d, p.x(), p.y()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TwTimelineTracks::dragLeaveEvent(QDragLeaveEvent*)
{
    if (dragState != 11) return;
    HideInfo();
    // The outline must be hidden before pressTrack is cleared: without a track ShowDropSegment
    // returns at once, and the old outline would stay on the screen.
    ShowDropSegment(0);
    pressTrack = nullptr;
    dragState = 0;
}

// Works out where the payload would land and stores it in pressTrack, overTrack, hitClip,
// dropFrom, dropTo, dropKind and pendingDt. The drop reads these fields and doesn't compute the
// landing again, so what is outlined is what gets placed.
bool TwTimelineTracks::dragFeedback(const XoDNDData& d, int x, int y)
{
    if (!timeline) return false;
    const int mods = TwModifierState();
    const bool shift = mods & 0x100, control = mods & 0x200, alt = mods & 0x400;
    const double rate = timeSnap > 0 ? timeSnap : 25.0;
    const double frame = 1 / rate;
    // Rounds down to a whole frame: at 25 frames the time 1.03 becomes 1.0.
    auto grid = [rate](double t) { return std::trunc(t * rate + EPS) / rate; };
    const int snap = control ? 0 : 1;

    bool accept = true;
    VmTrack* T = nullptr;
    VmTrack* second = nullptr;
    TwClip* C = nullptr;
    // The times begin as those of the previous landing, so a path that jumps to the update early
    // keeps them.
    double from = dropFrom, to = dropTo, cutAt = 0;
    int kind = 0;
    {
        XoAccessLocker lock;
        // 1.
        if (!dropTakes(d)) return false;
        double L = dropLength(d);
        // 2.
        const TwTlHit hit = FindByPoint(x, y);
        C = hit.object;
        // Away from any track the bottom one is taken. If the chosen track is switched off, the
        // nearest enabled one below it is used.
        T = hit.track ? hit.track : timeline->bottom;
        VmTrack* t = T;
        while (t && t->switchedOff) t = t->below;
        // Nothing enabled lies below, so the search goes up from the bottom. With the lower two of
        // three tracks switched off, the top one is found.
        if (!t)
            for (t = timeline->bottom; t && t->switchedOff;) t = t->above;
        T = t;
        const TwEffect* effect = effectOf(d);
        // No track is enabled at all. The payloads listed here are still accepted and reach
        // placeFromTime with a null track; others are refused.
        if (!T) {
            const bool lands = (d.kind == XO_DND_EFFECT && effect && (effect->isGenerator() || effect->isFilter())) ||
                               (d.kind == XO_DND_CLIP && d.clip && TwClipEx(d.clip).isGenerator()) ||
                               d.kind == XO_DND_MEDIA || d.kind == XO_DND_TIMELINE;
            if (!lands) accept = false;
            // Jumping out of the block ends the lock's scope, so the model is free again before
            // the outline is redrawn.
            goto update;
        }
        // 3.
        double tx = TimeByX(x);
        bool transitionLanding = false;
        // 4.
        if (C && isFilterObject(d)) {
            if (!suits(d, T, L_FILTER)) T = nullptr;
            if (T) {
                // A filter belongs to the whole clip under the pointer, so the landing covers that
                // clip's bounds whatever the payload's length.
                TwClipEx(C).bounds(&from, &to);
                kind = 1;
            }
            goto update;
        }
        // 5.
        if (isTransitionObject(d)) {
            double f = 0, e = 0;
            // The stretch without transitions around the pointer, narrowed to what the view shows,
            // limits both the cut to choose and the length of the new transition.
            T->freeSegmentTrans(tx, &f, &e);
            f = std::max(f, timeFrom);
            e = std::min(e, timeTo);
            const double cut = VmFindNearestFreeCutpoint(T, tx, f, e);
            // If the nearest cut lies outside that stretch, transitionLanding stays false and the
            // payload goes on to be landed like an ordinary clip.
            if (!(cut + EPS < f || e + EPS < cut)) {
                transitionLanding = true;
                kind = 2;
                cutAt = cut;
                // Looking slightly before the cut finds the clip that ends there and not the one
                // that starts there. The step is twice EPS, so it exceeds the tolerance.
                TwClip* A = T->clipMatFind(cut - 2e-5);
                TwClip* B = nullptr;
                if (A) {
                    B = A->nextMat();
                    // The next clip counts as a neighbour only if it touches or overlaps this one.
                    // Across a gap the transition concerns the first clip alone.
                    if (B && B->start > A->end + EPS) B = nullptr;
                } else {
                    B = T->clipMatFind(cut);
                }
                // An end that already has a transition can't take a second one. If this rules out
                // both clips, there is no landing.
                if (A && A->transitionOut()) A = nullptr;
                if (B && B->transitionIn()) B = nullptr;
                from = f;
                to = e;
                if (!A && !B) {
                    T = nullptr;
                } else if (!suits(d, T, L_FILTER)) {
                    T = nullptr;
                } else {
                    // Shift asks for a transition on a single clip. The one on the pointer's side
                    // of the cut is kept.
                    if (A && B && shift) {
                        double bl, bh;
                        TwClipEx(A).bounds(&bl, &bh);
                        if (bh > tx)
                            B = nullptr;
                        else
                            A = nullptr;
                    }
                    double ts = f, te = e;
                    double m0, in, out, m1;
                    if (A) {
                        ts = std::max(ts, A->start);
                        // Leaves the first frame of a clip longer than three frames uncovered.
                        // With a start of 10 at 25 frames the transition can't begin before 10.04.
                        if (ts < A->start + frame && A->end - A->start > 3 * frame) ts = A->start + frame;
                        // Past its end the clip can only show what is left of its media. With its
                        // end at 20, out at 8 and m1 at 9, the transition can reach 21 at most.
                        if (A->TrimInfo(&m0, &in, &out, &m1)) te = std::min(te, A->end + (m1 - out));
                        TwClip* LA = TwClipEx(A).linkedClip();
                        // A linked clip that ends at the same moment is to get a transition as
                        // well, so its track is outlined too. Alt leaves the partner out.
                        if (LA && std::fabs(LA->end - A->end) <= EPS && !alt) {
                            second = LA->track();
                            if (!B)
                                if (TwClip* n = LA->nextMat()) te = std::min(te, n->start);
                        }
                        if (!B) {
                            // With one clip there is nothing to blend into, so the transition ends
                            // where the clip ends, provided that leaves more than two frames.
                            if (A->end - ts > 2 * frame) te = A->end;
                            if (TwClip* n = A->nextMat()) te = std::min(te, n->start);
                        }
                    }
                    if (B) {
                        te = std::min(te, B->end);
                        if (te > B->end - frame && B->end - B->start > 3 * frame) te = B->end - frame;
                        // The mirror of the limit above: the later clip can start earlier only by
                        // the media before its in point. With its start at 20, in at 5 and m0 at
                        // 3, the transition begins at 18 or later.
                        if (B->TrimInfo(&m0, &in, &out, &m1) && B->start - ts > in - m0)
                            ts = grid(B->start - (in - m0));
                        if (!A) {
                            if (te - B->start > 2 * frame) ts = B->start;
                            if (TwClip* p = B->backMat()) ts = std::max(ts, p->end);
                        }
                        TwClip* LB = TwClipEx(B).linkedClip();
                        if (LB && std::fabs(LB->start - B->start) <= EPS && !alt) {
                            if (!second) second = LB->track();
                            if (!A)
                                if (TwClip* p = LB->backMat()) ts = std::max(ts, p->end);
                        }
                    }
                    if (te - ts >= EPS) {
                        // A payload shorter than the room is centred on the cut. With L at 2, the
                        // cut at 20 and room from 17 to 23, the start becomes 19 and the end, set
                        // below, 21. If the end is too near for that, the start moves back to keep
                        // the length.
                        if (L < te - ts && cut - L / 2 > ts) {
                            ts = cut - L / 2;
                            if (te - ts < L) ts = te - L;
                        }
                        // The start is rounded up and the end down to whole frames, so rounding
                        // can't leave the room found. Neither is allowed to pass the cut.
                        if (te - ts >= 2 * frame) ts = std::min(cut, std::trunc(ts * rate + 1 - EPS) / rate);
                        if (te - ts > L) te = std::max(ts + L, cut);
                        if (te - ts >= 2 * frame) te = std::max(grid(te), cut);
                    }
                    from = ts;
                    to = te;
                }
            }
        }
        // 6.
        if (!transitionLanding) {
            cutAt = 0;
            // True if the payload brings both picture and sound and so wants a partner track of
            // the other kind. For a timeline inserted over a picture track in mode 1 this depends
            // on whether it has an audio track.
            const bool both =
                (d.kind == XO_DND_MEDIA && d.media && (d.media->flags & 3) == 3) ||
                (d.kind == XO_DND_CLIP && d.clip && d.clip->containsVideo() && d.clip->containsAudio()) ||
                (d.kind == XO_DND_TIMELINE && !(clipDropMode == 1 && !isAudioTrack(T) && !hasAudioTrack(d.timeline)));
            kind = both ? 4 : 3;
            double cs = END, ce = -END;
            const bool haveClips = timeline->timeLimits(&cs, &ce, 0) && ce - cs >= EPS;
            // Fragment snapping: the nearest of the four points within [lo, hi], 8 pixels at most.
            auto fragmentSnap = [&](double lo, double hi, double d0) {
                double dd = d0;
                const double r1 = stepRight(from), l1 = stepLeft(r1), r2 = stepRight(to), l2 = stepLeft(r2);
                const std::pair<double, double> points[] = {{r1, from}, {l1, from}, {r2, to}, {l2, to}};
                for (const auto& [p, ref] : points)
                    if (std::fabs(p - ref) < std::fabs(dd) && lo <= p && p <= hi) dd = p - ref;
                if (std::fabs(dd) > EPS && DxByDtime(std::fabs(dd)) < 8) {
                    from += dd;
                    to += dd;
                }
            };
            if (clipDropMode == 2) {
                // The landing begins 30 pixels left of the pointer, on a whole frame and not
                // before zero.
                from = std::max(0.0, grid(TimeByX(x - 30)));
                to = grid(from + L);
                if (kind == 4) second = firstEnabledOfKind(timeline, !isAudioTrack(T));
                if (!suits(d, T, L_OVERWRITE)) T = nullptr;
                if (!control) {
                    if (T && haveClips) {
                        fragmentSnap(cs, ce, -from);
                    } else if (std::fabs(from) > EPS && DxByDtime(from) < 8) {
                        // The end has to move first, as it needs the old start: from 0.1 and to
                        // 5.1 become 0 and 5.
                        to -= from;
                        from = 0;
                    }
                }
            } else if (clipDropMode == 1 && !isAudioTrack(T)) {
                const double t1 = TimeByX(x - 20);
                // The search in step 7 must work from the same shifted point as the code here, so
                // tx is moved along.
                tx = t1;
                if (TwClip* c = T->clipMatFind(t1)) {
                    double bl, bh;
                    TwClipEx(c).bounds(&bl, &bh);
                    // Over a clip the payload is inserted at the nearest of its edges, where the
                    // inner ends of its transitions count too. For a clip from 10 to 20 whose
                    // first transition ends at 12, a pointer time of 13 gives 12.
                    std::vector<double> cand = {c->end, c->start, bl, bh};
                    if (TwClip* ti = c->transitionIn()) cand.push_back(ti->end);
                    if (TwClip* to2 = c->transitionOut()) cand.push_back(to2->start);
                    from = cand[0];
                    for (double v : cand)
                        if (std::fabs(v - t1) < std::fabs(from - t1)) from = v;
                    to = grid(from + L);
                } else {
                    double gs = 0, ge = 0;
                    T->freeSegmentMat(t1, &gs, &ge);
                    // In a gap the start follows the pointer but can't go before the gap begins,
                    // which would put it inside the previous clip.
                    from = std::max(gs, grid(t1));
                    to = grid(from + L);
                    if (!control && haveClips) fragmentSnap(std::max(gs, cs), std::min(ge, ce), gs - from);
                }
                if (kind == 4) second = firstEnabledOfKind(timeline, true);
                if (!suits(d, T, L_INSERT)) T = nullptr;
            } else if (clipDropMode == 1) {
                if (TwClip* c = T->clipMatFind(tx)) {
                    // The nearer edge is taken, and a tie goes to the end: in a clip from 10 to 20
                    // the time 15 gives 20.
                    from = std::fabs(c->end - tx) <= std::fabs(c->start - tx) ? c->end : c->start;
                    to = grid(from + L);
                } else {
                    double gs = 0, ge = 0;
                    T->freeSegmentMat(tx, &gs, &ge);
                    from = std::max(gs, grid(TimeByX(x - 25)));
                    to = from + L;
                }
                if (kind == 4) second = firstEnabledOfKind(timeline, false);
                if (!suits(d, T, L_INSERT)) T = nullptr;
            } else {
                // In the remaining mode the payload fills free room, so the free segment itself
                // becomes the landing and step 7 fits the length into it.
                T->freeSegmentMat(tx, &from, &to);
                if (to - from > EPS) {
                    double f = 0, e = 0;
                    if (XoFindSegmentByT(tx, L, from, to, &f, &e, snap)) {
                        // The segment may begin under a transition, where the neighbouring clip
                        // still shows. The start then moves to the transition's cut point or to
                        // its end.
                        if (TwClip* tr = T->transitionFind(f)) {
                            const double c = TwClipEx(tr).cutpoint();
                            double m0, in, out, m1;
                            if (d.kind == XO_DND_MEDIA) {
                                // Media no longer than the transition would vanish under it, so it
                                // starts after the transition.
                                if (L <= tr->end - tr->start) {
                                    from = tr->end;
                                } else {
                                    from = c;
                                    // The part of the media before the cut point is hidden by the
                                    // transition and is taken off the length. With L at 5 and a
                                    // transition from 10 to 12 cut at 11, the landing runs from 11
                                    // to 15.
                                    L -= c - tr->start;
                                    to = from + L;
                                }
                            } else if (d.kind == XO_DND_CLIP && d.clip && d.clip->TrimInfo(&m0, &in, &out, &m1) &&
                                       in - m0 < c - tr->start) {
                                from = tr->end;
                            } else {
                                // The clip has enough media ahead of its in point to cover the
                                // transition up to the cut point, so it can begin there.
                                from = c;
                                to = from + L;
                            }
                        }
                    }
                }
                if (kind == 4) {
                    // The partner track must have one free segment around the middle of the
                    // landing that holds it entirely. A track that is free over only part of it
                    // doesn't qualify.
                    const double mid = (from + to) / 2;
                    if (!isAudioTrack(T)) {
                        for (VmTrack* a = timeline->upperTrack(); a; a = a->below) {
                            double gs, ge;
                            if (isAudioTrack(a) && a->freeSegmentMat(mid, &gs, &ge) && gs <= from + EPS &&
                                to <= ge + EPS)
                                second = a;
                        }
                    } else {
                        for (VmTrack* v = timeline->bottom; v; v = v->above) {
                            double gs, ge;
                            if (isAudioTrack(v) || !v->freeSegmentMat(mid, &gs, &ge) || gs > from + EPS ||
                                to > ge + EPS)
                                continue;
                            second = v;
                            TwClip* a = v->transitionFind(from);
                            // A transition at either edge is tolerated only if it starts or ends
                            // exactly with the landing and lies within it. Otherwise the partner
                            // clip would cut across it.
                            if (a && !(std::fabs(a->start - from) <= EPS && a->end <= to + EPS)) second = nullptr;
                            TwClip* b = v->transitionFind(to);
                            if (b && !(std::fabs(b->end - to) <= EPS && b->start >= from - EPS)) second = nullptr;
                        }
                    }
                }
                if (!suits(d, T, L_FILL)) T = nullptr;
            }
        }
        // 7.
        if (to - from + EPS >= L) {
            // There is room for the whole length, so a segment of that length near the pointer is
            // chosen within it.
            XoFindSegmentByT(tx, L, from, to, &from, &to, snap);
        } else if (!((T && to - from + EPS >= frame) || transitionLanding)) {
            // Too little room: a landing shorter than one frame, or one without a track, is
            // refused. Transitions are exempt, because dropTransition can make room by moving a
            // clip.
            accept = false;
            T = nullptr;
        }
    }
// If nothing differs from the stored landing, the outline stays as it is, so small mouse moves
// cause no repainting.
update:
    // 8.
    if (T == pressTrack && std::fabs(from - dropFrom) < 1e-12 && std::fabs(to - dropTo) < 1e-12 && kind == dropKind &&
        second == overTrack && C == hitClip)
        return accept;
    // The old outline is hidden while the fields still describe it, since its rectangles are
    // computed from them. Storing the new landing first would repaint the wrong places.
    ShowDropSegment(0);
    pressTrack = T;
    dropFrom = from;
    dropTo = to;
    hitClip = C;
    overTrack = second;
    // Keeps the cut for dropTransition, which looks for the clips on either side of it. Other
    // landings leave zero.
    pendingDt = kind == 2 ? cutAt : 0;
    dropKind = kind;
    ShowDropSegment(1);
    ShowInfoFT(x, dropFrom, dropTo);
    return accept;
}

// ------------------------------------------------------------------ the landing outline

std::vector<QRect> TwTimelineTracks::dropSegmentRects()
{
    std::vector<QRect> out;
    if (!pressTrack || !timeline) return out;
    int x0 = XByTime(dropFrom), x1 = XByTime(dropTo);
    // Keeps a landing without width visible: two equal positions of 100 become 99 and 101.
    if (x1 <= x0) {
        x1 = x0 + 1;
        x0 = x0 - 1;
    }
    XoAccessLocker lock;
    // The walk repeats the vertical layout from the top of the view, so the heights added here
    // must agree with those used when the tracks are drawn.
    int y = vpos;
    VmTrack* last = nullptr;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        y += TwTrackEx::interval();
        const TwTrackEx rx(t);
        const int main = rx.mainHeight(), name = TwTrackEx::nameArea(), filters = rx.mainFiltersArea(),
                  trans = rx.transHeight();
        if (t == pressTrack || t == overTrack) {
            int top = y, bottom = y + main + name;
            // A filter landing is shown as a line one pixel high at the place where the filter
            // would go in, below the clip's own area.
            if (dropKind == 1) {
                top = y + main + name;
                TwClip* owner = hitClip && hitClip->owner ? hitClip->owner : hitClip;
                if (owner && owner->isTransition()) top += filters + trans;
                // Over a filter the line moves down one filter height at a time until it is past
                // that filter: for the third one, three heights. This matches insertFilter, which
                // inserts after the filter under the pointer.
                if (hitClip && hitClip->owner)
                    for (TwClip* f = owner->filterFirst(); f; f = f->filterNext()) {
                        top += TwClipEx::filterHeight();
                        if (f == hitClip) break;
                    }
                bottom = top + 1;
            } else if (dropKind == 2) {
                // The outline of a transition starts halfway down the clip area. With y at 100,
                // main at 40 and name at 10, its top is 125.
                top = (2 * y + main + name) / 2;
                bottom = y + main + name + filters + trans;
            }
            out.emplace_back(x0, top, x1 - x0, bottom - top);
        }
        // Called with a null painter, here only for the position at which the next track begins.
        y = DisplayTrack(nullptr, y, t);
        last = t;
    }
    // The payload has both picture and sound but no partner track was found. A line two pixels
    // high below the last track shows this.
    if (!overTrack && dropKind == 4 && last) {
        const int below = isAudioTrack(last) ? TwTrackEx::interval() : 8;
        out.emplace_back(x0, y + below, x1 - x0, 2);
    }
    return out;
}

void TwTimelineTracks::ShowDropSegment(int show)
{
    if (!pressTrack) return;
    const std::vector<QRect> rects = dropSegmentRects();
    // Showing and hiding repaint the same rectangles. The flag alone decides whether
    // drawDropSegment adds the outline during that paint.
    dropShown_ = show != 0;
    // The outline is drawn over the tracks at the paint of these rectangles (drawGestureFeedback).
    for (const QRect& r : rects) refresh(r);
}

void TwTimelineTracks::drawDropSegment(QPainter* p)
{
    if (!dropShown_ || dragState != 11 || !pressTrack) return;
    p->save();
    p->setPen(QPen(QColor(255, 255, 255), 0));
    p->setBrush(Qt::NoBrush);
    // drawRect with an outline covers one pixel more than the rectangle's width and height.
    // Without the adjustment that pixel would lie outside the repainted area and stay behind.
    for (const QRect& r : dropSegmentRects()) p->drawRect(r.adjusted(0, 0, -1, -1));
    p->restore();
}

// ------------------------------------------------------------------ the drop

void TwTimelineTracks::dropEvent(QDropEvent* e)
{
    if (dragState != 11) return;
    // Cleared before anything can fail, so each return below leaves the gesture finished.
    dragState = 0;
    XoDNDData d;
    if (!XoDNDObject::decode(e, &d)) return;
    if (d.kind == XO_DND_MEDIA && d.media && (d.media->flags & 0x1f) == 4) {
        e->ignore();
        return;
    }
    dropPayload(d);
}

void TwTimelineTracks::dropPayload(XoDNDData& d)
{
    dragState = 0;
    // The outline must be off before any repaint below, or it would be drawn over the dropped
    // clip.
    dropShown_ = false;
    const double from = dropFrom, to = dropTo;
    switch (d.kind) {
        case XO_DND_MEDIA: {
            char name[XO_PATH_SIZE] = "";
            // The file name is needed only for the undo text and stays empty if there is no media.
            if (d.media) TwMediaGetSet(d.media, 0, 0, "fname.fext", name, nullptr, nullptr);
            placeFromTime(&d, from, to, pressTrack);
            emit ProjectChanged();
            TwPaintNow(this); // the dropped clip shown before the snapshot and the graph
            XoHoldProject(nullptr, tr("Drop ") + QString::fromLocal8Bit(name));
            break;
        }
        case XO_DND_EFFECT: {
            TwEffect* ef = d.effect;
            if (!ef) break;
            // A transition is joined to clips only if the landing found a cut. Otherwise it is
            // placed like any other effect, in the last branch.
            if (ef->isTransition() && dropKind == 2) {
                dropTransition(ef);
            } else if (hitClip && ef->isFilter()) {
                if (!pressTrack) break;
                TwClip* f = nullptr;
                QString title;
                {
                    // The lock covers just the change to the model. It is released before
                    // ProjectChanged, so the slots can take it themselves.
                    XoAccessLocker lock;
                    f = new TwClip(ef);
                    title = TwClipEx(hitClip).title();
                    insertFilter(f);
                }
                emit ProjectChanged();
                XoHoldProject(nullptr, tr("Add filter") + QLatin1Char(' ') + shortName(ef->name) + QLatin1Char(' ') +
                                           tr("to") + QLatin1Char(' ') + title);
            } else {
                placeFromTime(&d, from, to, pressTrack);
                emit ProjectChanged();
                TwPaintNow(this);
                const QString text = tr("Drop ") + shortName(ef->name);
                XoHoldProject(nullptr, text);
                VmMessage(text);
            }
            break;
        }
        case XO_DND_CLIP: {
            TwClip* c = d.clip;
            // Only a transition effect can be dropped as a transition; an existing transition clip
            // is turned down here.
            if (!c || !c->effect || c->effect->isTransition()) break;
            if (!hitClip) {
                placeFromTime(&d, from, to, pressTrack);
                emit ProjectChanged();
                TwPaintNow(this);
                XoHoldProject(nullptr, tr("Drop ") + c->effect->name + tr(" clip"));
            } else if (c->effect->isFilter()) {
                QString title;
                bool done = false;
                {
                    XoAccessLocker lock;
                    // The filter inserted is a copy, so the dragged clip stays where it is. If no
                    // copy can be made, there is no signal and no undo step.
                    if (TwClip* f = c->copy(1, 1, 1)) {
                        title = TwClipEx(hitClip).title();
                        insertFilter(f);
                        done = true;
                    }
                }
                if (!done) break;
                emit ProjectChanged();
                XoHoldProject(nullptr, tr("Add filter") + QLatin1Char(' ') + c->effect->name + QLatin1Char(' ') +
                                           tr("to") + QLatin1Char(' ') + title);
            }
            break;
        }
        case XO_DND_TIMELINE:
            placeFromTime(&d, from, to, pressTrack);
            emit ProjectChanged();
            TwPaintNow(this); // the dropped clip shown before the snapshot and the graph
            XoHoldProject(nullptr, tr("Drop ") + tr("timeline"));
            break;
        default:
            break;
    }
    // Reached from each case, including those that broke off early, so the gesture is closed
    // whatever happened.
    pressTrack = nullptr;
    emit EndOperationSignal();
    HideInfo();
}

// After a filter under the pointer, or first on the clip under it. The model lock is held.
void TwTimelineTracks::insertFilter(TwClip* f)
{
    TwClip* owner = hitClip->owner ? hitClip->owner : hitClip;
    // An owner means that the pointer was on a filter. With filters a and b on the clip and the
    // pointer on a, the new one goes in before b, that is, right after a.
    TwClip* before = hitClip->owner ? hitClip->filterNext() : hitClip->filterFirst();
    owner->filterAdd(f, before);
    owner->beenChanged(7, -1, 0);
}

// ------------------------------------------------------------------ the transition drop

void TwTimelineTracks::dropTransition(TwEffect* ef)
{
    // A landing of at least one frame is placed as it stands. A shorter one means that the clips
    // meet without spare overlap, so the user is asked which of them to move. Either way a
    // matching transition may follow on the tracks of the linked clips.
    VmTrack* T = pressTrack;
    if (!T) return;
    const int mods = TwModifierState();
    const bool shift = mods & 0x100, alt = mods & 0x400;
    const double rate = timeSnap > 0 ? timeSnap : 25.0;
    const double frame = 1 / rate;
    auto grid = [rate](double t) { return std::trunc(t * rate + EPS) / rate; };
    const QString caption = tr("Drop transition");

    TwClip* A = nullptr;
    TwClip* B = nullptr;
    double from = dropFrom, to = dropTo;
    if (clipDropMode == 1) {
        // Only the shifts this drop plans are carried out at its end.
        XoAccessLocker lock;
        VmProjectShiftRoomClear(timeline);
    }
    if (to - from + EPS >= frame) {
        XoAccessLocker lock;
        // pendingDt is the cut found by dragFeedback. Sampling just before and just after it gives
        // the outgoing and the incoming clip.
        A = T->clipMatFind(pendingDt - 2e-5);
        if (A && A->transitionOut()) A = nullptr;
        B = T->clipMatFind(pendingDt + 1e-5);
        if (B && B->transitionIn()) B = nullptr;
    } else {
        // The clips meet with no overlap: how far could each one reach?
        const double c = from;
        double teMax, tsMin;
        TwClip* transA = nullptr;
        double am0 = 0, ain = 0, aout = 0, am1 = 0, bm0 = 0, bin = 0, bout = 0, bm1 = 0;
        bool aTrim = false, bTrim = false;
        {
            XoAccessLocker lock;
            A = T->clipMatFind(c - 2e-5);
            B = T->clipMatFind(c + 1e-5);
            // Both samples hit the same clip, so there is no boundary at this time. The next clip
            // is then taken, if it adjoins.
            if (B && B == A) {
                B = A->nextMat();
                if (B && B->start > A->end + EPS) B = nullptr;
            }
            aTrim = A && A->TrimInfo(&am0, &ain, &aout, &am1);
            bTrim = B && B->TrimInfo(&bm0, &bin, &bout, &bm1);
            // A transition at the start of the first clip holds that start in place. The clip can
            // then reach only as far as its whole media laid from the transition's start. Without
            // one, half of the media is allowed past the cut: 4 of media gives c + 2. A clip
            // without trim limits gets 1.
            transA = aTrim ? T->transitionFind(A->start) : nullptr;
            if (aTrim && transA)
                teMax = transA->start + (am1 - am0);
            else if (aTrim)
                teMax = c + (am1 - am0) / 2;
            else
                teMax = c + 1.0;
            TwClip* transB = bTrim ? T->transitionFind(B->end - 2e-5) : nullptr;
            if (bTrim && transB)
                tsMin = transB->end - (bm1 - bm0) - (transB->start - B->start);
            else if (bTrim)
                tsMin = c - (bm1 - bm0) / 2;
            else
                tsMin = c - 1.0;
        }
        // Even moving a clip can't yield one frame of overlap, so the user is told and nothing
        // changes.
        if (teMax - tsMin < frame) {
            XoPrompt q;
            q.kind = XO_PROMPT_WARNING;
            q.parent = window();
            q.caption = caption;
            q.text = tr("Transition can't be placed there");
            XoAsk(q);
            return;
        }
        // A clip can be moved only if it gains overlap on its side of the cut. The buttons offered
        // follow from this.
        const bool both = tsMin + EPS < c && c + EPS < teMax;
        const bool noneBefore = c <= tsMin + EPS;
        XoPrompt q;
        q.kind = XO_PROMPT_QUESTION;
        q.parent = window();
        q.caption = caption;
        q.text = tr("Insufficient footage to make transition");
        if (both)
            q.buttons = {tr("Move first clip"), tr("Move second clip"), tr("Cancel")};
        else if (noneBefore)
            q.buttons = {tr("Move first clip"), tr("Cancel")};
        else
            q.buttons = {tr("Move second clip"), tr("Cancel")};
        q.defaultButton = 0;
        q.escapeButton = q.buttons.size() - 1;
        const int a = XoAsk(q);
        // The number and order of the buttons vary, so the answer is compared by its text. An
        // index outside the list counts as Cancel.
        const QString chosen = a >= 0 && a < q.buttons.size() ? q.buttons[a] : tr("Cancel");
        if (chosen == tr("Cancel")) {
            if (both) ShowDropSegment(0);
            return;
        }
        // No model lock is held while the question waits for its answer. It is taken again for the
        // move.
        XoAccessLocker lock;
        if (chosen == tr("Move first clip")) {
            // The overlap made is 1 at most, or less if the clip can't reach that far: c at 20 and
            // teMax at 20.4 end the transition at 20.4.
            const double dd = std::min(1.0, teMax - c);
            to = c + dd;
            if (A) {
                if (!transA) A->move(A->start + dd, A->end, nullptr, 0);
                // The out point is set dd before the end of the media, so that much remains for
                // the transition. With media up to 10, dd at 1 and a clip length of 5 after the
                // move, the trim is 4 to 9.
                if (aTrim) A->Trim(am1 - dd - (A->end - A->start), am1 - dd);
                if (both && !transA) {
                    if (clipDropMode == 1) {
                        // In mode 1 the shift of this clip and all that follow it is only noted
                        // here. It is carried out at the end, after the transition is in place.
                        for (TwClip* x = A; x; x = x->nextMat())
                            if (TwClipDD* dd2 = TwClipDDOf(x)) dd2->shiftRoom = -dd;
                    }
                    if (TwClip* L = TwClipEx(A).linkedClip(); L && L->end < to) {
                        double m0, in, out, m1;
                        const bool lTrim = L->TrimInfo(&m0, &in, &out, &m1);
                        double bl, bh, fs = 0, fe = 0;
                        TwClipEx(L).bounds(&bl, &bh);
                        L->track()->freeSegmentMat(bh, &fs, &fe);
                        auto plan = [&](double ns) {
                            if (clipDropMode != 1) return;
                            for (TwClip* x = L; x; x = x->nextMat())
                                if (TwClipDD* dd2 = TwClipDDOf(x)) dd2->shiftRoom = -(ns - L->start);
                        };
                        // No gap follows the linked clip, so its end stays and its media is
                        // shifted instead.
                        if (fe - fs <= EPS) {
                            double ns = L->start;
                            // If all of its media is shorter than the stretch to fill, the start
                            // has to move later. With the start at 14, to at 21 and 5 of media, it
                            // becomes 16.
                            if (lTrim && m1 - m0 < to - L->start) ns = to - (m1 - m0);
                            if (std::fabs(ns - L->start) > EPS) {
                                plan(ns);
                                L->move(ns, L->end, nullptr, 0);
                            }
                            if (lTrim) {
                                const double nin = m1 - (to - L->start);
                                L->Trim(nin, nin + (L->end - L->start));
                            }
                        } else {
                            const double ns = L->start + (to - L->end);
                            // There is a gap after the linked clip, so it moves later as a whole,
                            // but its end stops where the gap ends.
                            const double ne = std::min(fe, to);
                            double nin = in + (to - L->end);
                            // Keeps the trimmed part within the media by pulling the in point back
                            // if the stretch up to the transition's end would run past m1.
                            if (lTrim && nin + (to - ns) > m1) nin = m1 - (to - ns);
                            if (std::fabs(ns - L->start) > EPS || std::fabs(ne - L->end) > EPS) {
                                plan(ns);
                                L->move(ns, ne, nullptr, 0);
                            }
                            if (lTrim) L->Trim(nin, nin + (L->end - L->start));
                        }
                    }
                }
            }
            from = c;
        } else {
            to = c;
            from = c - std::min(1.0, c - tsMin);
            if (both) {
                from = std::max(from, A ? A->start : 0.0);
                if (B && B->end - B->start <= (to - from) + EPS) {
                    // The second clip is no longer than the overlap, so the overlap is shortened
                    // to leave about a frame of it uncovered. With to at 20, a length of 0.5 and
                    // 25 frames, 19.54 rounds down to 19.52. If nothing is left, half the clip is
                    // used.
                    from = grid(to - (B->end - B->start) + frame);
                    if (from >= to) from = to - (B->end - B->start) / 2;
                }
            }
            if (B) {
                TwTlClipShiftLeftAnyway(timeline, B, to - from);
                VmProjectShiftRoomClear(timeline); // carried out already
                if (!both && bTrim) B->Trim(bm0 + (B->start - from), bm0 + (B->end - from));
            }
        }
    }
    // 5. Placement.
    QString name;
    {
        XoAccessLocker lock;
        TwClip* N = new TwClip(ef);
        // Without an effect there is nothing to place. The clip is deleted here because no track
        // has taken it over yet.
        if (!N->effect) {
            delete N;
            return;
        }
        T->transitionPlace(N, from, to, shift ? 0 : 1);
        double cp = grid(pendingDt);
        // Rounding to a frame can put the cut just outside the new transition, so it is brought
        // back between its start and end.
        cp = std::min(std::max(cp, N->start), N->end);
        pendingDt = cp;
        if (TwClipDD* dd = TwClipDDOf(N)) dd->cutPoint = cp;
        TwEffect* def =
            TwEffect::TwEffectFindSign(isAudioTrack(T) ? "Mix Xo2 native" : "Audio Transition [QZ]", TwEffect::llist);
        // The linked clips get a transition of their own, so that picture and sound change
        // together. Alt suppresses it, and so does a missing default effect.
        if (!alt && def) {
            TwClip* LA = A ? TwClipEx(A).linkedClip() : nullptr;
            // As on the main track, a linked clip whose end already has a transition is passed
            // over.
            if (LA && LA->transitionOut()) LA = nullptr;
            TwClip* LB = B ? TwClipEx(B).linkedClip() : nullptr;
            if (LB && LB->transitionIn()) LB = nullptr;
            VmTrack* TA = LA ? LA->track() : nullptr;
            VmTrack* TB = LB ? LB->track() : nullptr;
            const int flags = shift ? 1 : 3;
            auto place = [&](VmTrack* track, double ts, double te) {
                // A range that the limits below have reduced to nothing places no clip. One that
                // is placed takes the main transition's cut point, so both switch at the same
                // moment.
                if (te - ts <= EPS) return;
                if (TwClip* x = track->clipPlaceNew(def, ts, te, flags))
                    if (TwClipDD* dd = TwClipDDOf(x)) dd->cutPoint = TwClipEx(N).cutpoint();
            };
            if (LA) {
                double ts = N->start, te = N->end;
                TwClip* P = LA->nextMat();
                if (P) {
                    if (TB == TA) {
                        // The neighbour is dropped from the join if it already has a transition,
                        // starts beyond the new one, or merely touches its end while Shift asks
                        // for a single clip.
                        if (P->transitionIn() || P->start > te + EPS || (std::fabs(P->start - te) <= EPS && shift))
                            P = nullptr;
                    } else if (P->start > te + EPS) {
                        P = nullptr;
                    }
                }
                if (P && (ts > LA->end + EPS || (std::fabs(ts - LA->end) <= EPS && shift))) LA = nullptr;
                double m0, in, out, m1;
                if (LA) {
                    ts = std::max(ts, LA->start);
                    // The same media limits apply as on the main track: the linked clip can run on
                    // only by what is left after its out point, and its neighbour can start
                    // earlier only by what lies before its in point.
                    if (LA->TrimInfo(&m0, &in, &out, &m1) && te > LA->end) te = std::min(te, LA->end + (m1 - out));
                }
                if (P) {
                    te = std::min(te, P->end);
                    if (P->TrimInfo(&m0, &in, &out, &m1) && ts < P->start) ts = std::max(ts, P->start - (in - m0));
                }
                if (LA || P) {
                    double gs = 0, ge = 0;
                    if (TA->freeSegmentTrans(LA ? LA->end - 2e-5 : P->start + 1e-5, &gs, &ge)) {
                        ts = std::max(ts, gs);
                        te = std::min(te, ge);
                    } else {
                        // There is no room for a transition at this join, so the range is emptied
                        // and place() does nothing.
                        te = ts;
                    }
                    place(TA, ts, te);
                }
            }
            // If both linked clips lie on one track, the branch above has already handled their
            // join. A second pass would put another transition on it.
            if (LB && TB != TA) {
                double ts = N->start, te = N->end;
                TwClip* Q = LB->backMat();
                double m0, in, out, m1;
                // The clip before joins in only if its end is free and the transition reaches it.
                // Otherwise the transition concerns the linked clip alone.
                if (Q && !Q->transitionOut() && ts <= Q->end + EPS && !(std::fabs(ts - Q->end) <= EPS && shift)) {
                    ts = std::max(ts, Q->start);
                    if (Q->TrimInfo(&m0, &in, &out, &m1)) te = std::min(te, Q->end + (m1 - out));
                }
                if (LB->TrimInfo(&m0, &in, &out, &m1) && ts < LB->start) ts = std::max(ts, LB->start - (in - m0));
                place(TB, ts, te);
            }
        }
        if (clipDropMode == 1) {
            // The shifts noted in shiftRoom are carried out now that the transitions are in place,
            // since their ranges were computed from the positions before the shift.
            VmProjectClipsCountToShiftLeft(timeline, 1);
            VmProjectShiftClipsLeft();
        }
        name = shortName(ef->name);
    }
    // Sent after the lock is released, and before the undo step is recorded.
    emit ProjectChanged();
    XoHoldProject(nullptr, tr("Drop transition") + QLatin1Char(' ') + name);
}
