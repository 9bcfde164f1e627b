/*
 * Performs the timeline's edits on the model: cutting, inserting, overwriting, closing gaps,
 * deleting, resyncing linked clips and fitting a clip to its media. Pushes to the right recurse
 * through following and linked clips, with marks in the view records to stop a clip from moving
 * twice. Shifts to the left run in two phases: planning leaves a negative distance in each
 * record's shiftRoom, then VmTrackShiftClipsLeft carries it out track by track. Those work fields
 * outlive an operation, so they must be cleared or prepared before the next plan. Transitions are
 * adjusted along with their clips at each step, and the last functions take and compare snapshots
 * of the result.
 */
#include "twedit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "effect.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twmedia.h"
#include "twproject.h"
#include "xoaccess.h"

namespace {
constexpr double EPS = TW_TIME_EPS;
// Stands for no limit. It works directly inside min and max, and values from headRoom are tested
// against it before they enter a subtraction.
constexpr double INF = 1e300;

// A clip made before the observer was installed has no record: work fields land here.
TwClipDD* W(TwClip* c)
{
    if (TwClipDD* d = TwClipDDOf(c)) return d;
    // The scratch record is shared by such clips on a thread, so a value in it belongs to no
    // particular one. Code that must know whether a record exists asks TwClipDDOf.
    static thread_local TwClipDD scratch;
    return &scratch;
}

double bStart(TwClip* c)
{
    double f;
    TwClipEx(c).bounds(&f, nullptr);
    return f;
}

double bEnd(TwClip* c)
{
    double t;
    TwClipEx(c).bounds(nullptr, &t);
    return t;
}

bool selected(TwClip* c) { return c->leftSelected && c->rightSelected; }
// With all at 0 a selected clip blocks nothing: a ripple delete plans its shifts while the clips
// about to go are still on the track.
bool obstacle(TwClip* c, int all) { return all || !selected(c); }

// Tells change reports what the clip affects: bit 0 for video, bit 1 for audio, so 3 for both and
// 0 without an effect.
int whichOf(const TwClip* c)
{
    int w = 0;
    if (c->effect && (c->effect->RenderVideoFunction || c->effect->RenderVideoFunctionRT || c->effect->MakeVideoUMP))
        w |= 1;
    if (c->effect && (c->effect->RenderAudioFunction || c->effect->MakeAudioUMP)) w |= 2;
    return w;
}

void clampCut(TwClip* t)
{
    TwClipDD* d = W(t);
    if (d->cutPoint < t->start) d->cutPoint = t->start;
    if (d->cutPoint > t->end) d->cutPoint = t->end;
}

// Moves a clip in place (chain order kept) by d, reporting both ranges.
void moveBy(TwClip* c, double d)
{
    VmTrack* tr = c->trackp;
    if (tr) tr->beenChanged(4, c->start, c->end, whichOf(c), 0);
    c->start += d;
    c->end += d;
    // Filters are given the clip's range outright rather than shifted by d, so they match it
    // afterwards whatever they held before.
    for (TwClip* f = c->filters; f; f = f->next) {
        f->start = c->start;
        f->end = c->end;
    }
    if (tr) tr->beenChanged(4, c->start, c->end, whichOf(c), 0);
    c->beenChanged(TW_CLIP_MOVED, -1, 0);
}

// A transition's new range; its cut point moves by dc and stays inside.
void transSet(TwClip* t, double s, double e, double dc)
{
    // The cut must be read before the resize, because a transition without a stored cut takes the
    // middle of its present range. One from 10 to 12 set to 8 to 10 with dc -2 gets its cut at 9.
    const double cp = TwClipEx(t).cutpoint() + dc;
    t->ResizeAndTrim(s, e, 0);
    W(t)->cutPoint = cp;
    clampCut(t);
}

template <class F>
void forEachMat(VmTimeline* tl, F f)
{
    for (VmTrack* t = tl->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) f(c);
}

// The clips after c take the same extra shift, so that a changed plan for c keeps their distances
// to it.
void addRoomFrom(TwClip* c, double diff)
{
    for (TwClip* x = c; x; x = x->nextMat()) W(x)->shiftRoom += diff;
}

// Clip ids of one timeline, for operations that look up many links and delete no material
// clip meanwhile; without one a link is found by walking the timeline.
struct IdIndex {
    VmTimeline* tl = nullptr;
    std::unordered_map<uint32_t, TwClip*> byId;
};
thread_local IdIndex* t_index = nullptr;

class IndexScope {
public:
    explicit IndexScope(VmTimeline* tl)
    {
        // An inner scope leaves the outer one's index in force, and its destructor then clears
        // nothing.
        if (t_index || !tl) return;
        idx_.tl = tl;
        for (VmTrack* t = tl->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next)
                idx_.byId.emplace(c->id, c); // the first in walk order wins, as in the walk
        t_index = &idx_;
        own_ = true;
    }
    ~IndexScope()
    {
        if (own_) t_index = nullptr;
    }
    IndexScope(const IndexScope&) = delete;
    IndexScope& operator=(const IndexScope&) = delete;

private:
    IdIndex idx_;
    bool own_ = false;
};

TwClip* linkedOf(TwClip* c)
{
    // The index answers for its own timeline alone; a clip of another one falls through to the
    // walk. An id missing from the index gives null, as an unsuccessful walk does.
    if (t_index && c->timeline() == t_index->tl) {
        TwClipDD* d = TwClipDDOf(c);
        if (!d || !d->linkedClipId) return nullptr;
        auto it = t_index->byId.find(d->linkedClipId);
        return it != t_index->byId.end() ? it->second : nullptr;
    }
    return TwClipEx(c).linkedClip();
}

void link(TwClip* a, TwClip* b)
{
    // With b null just a's side is cleared, and a former partner keeps its id.
    W(a)->linkedClipId = b ? b->id : 0;
    if (b) W(b)->linkedClipId = a ? a->id : 0;
}

// A cheap fingerprint of a track's chain, to tell whether an overwrite step changed anything.
double chainPrint(VmTrack* tr, int* count)
{
    // The weights grow with the position, so order matters as well as times. A single clip from 0
    // to 1 gives 1.37 * 1 + 3.11 * 7 = 23.14.
    double s = 0;
    int n = 0;
    for (TwClip* c = tr->first; c; c = c->next, ++n) s += (c->start + 1.37) * (n + 1) + (c->end + 2.11) * (n + 7);
    *count = n;
    return s;
}
} // namespace

// ------------------------------------------------------------------ cut

TwClip* VmClipCut(TwClip* clip, double t)
{
    if (!clip || !clip->trackp) return nullptr;
    VmTrack* track = clip->trackp;
    // A transition reaching across t is first drawn back to one side of it, so that the fade-in
    // stays with the left part and the fade-out with the right.
    if (TwClip* ti = clip->transitionIn(); ti && ti->end > t + EPS) TwClipEx(ti).resize(ti->start, t);
    if (TwClip* to = clip->transitionOut(); to && to->start + EPS < t) TwClipEx(to).resize(t, to->end);
    // The range is read after the transitions were pulled back, and the media points before the
    // clip is shortened; the right part's trim is worked out from both.
    const double s = clip->start, e = clip->end;
    double ein = 0, in = 0, out = 0, lout = 0;
    const int trimmed = clip->TrimInfo(&ein, &in, &out, &lout);
    TwClip* copy = clip->copy(1, 1, 1);
    clip->ResizeAndTrim(s, t, 0);
    if (!copy) return nullptr;
    TwClipDD* cd = TwClipDDOf(clip);
    TwClipDD* pd = TwClipDDOf(copy);
    if (cd && pd) {
        // Two clips must not claim the same partner, so the copy starts unlinked. It is linked
        // below if the partner is cut as well.
        pd->linkedClipId = 0;
        if (cd->title) {
            // Each record deletes its own title, so the copy needs a string of its own.
            delete pd->title;
            pd->title = new QString(*cd->title);
        }
    }
    // The copy goes in starting halfway through the left part and is then trimmed to t: for a clip
    // from 10 to 20 cut at 14 it is placed at 12 to 20 and becomes 14 to 20.
    track->clipPlace(copy, (t + s) / 2, e);
    copy->ResizeAndTrim(t, e, 0);
    // The right part's first frame is the one that followed t in the uncut clip.
    if (trimmed) copy->Trim(in + (t - s), in + (e - s));
    // A partner that spans t is cut too, and the two right parts are linked while the left ones
    // keep their link. The recursion ends because a partner that links back finds this clip ending
    // at t, no longer spanning it.
    TwClip* l = linkedOf(clip);
    if (l && l->start + EPS < t && t + EPS < l->end) {
        if (TwClip* r = VmClipCut(l, t)) link(copy, r);
    }
    return copy;
}

// ------------------------------------------------------------------ ripple push right

void TwShiftClipsRightRecursive(TwClip* clip, double d)
{
    if (!clip || !clip->trackp) return;
    IndexScope index(clip->trackp->timeline);
    // Marks left by an earlier push would make clips look already moved. The whole timeline is
    // cleared, as links carry a push to other tracks.
    forEachMat(clip->trackp->timeline, [](TwClip* c) { W(c)->rippleMark = 0; });
    VmShiftClipsRightRecursive(clip->trackp, clip, d, 0, 1);
}

// Moves c right by d, making room first: the next material clip is pushed, then c moves, then its
// transitions are fitted, and its linked clip follows last. While the push runs shiftRight holds
// its distance, and 0 means no push is pending. rippleMark goes from 0 to 2 once c has moved and
// to 1 when done. The linked clip is pushed with withLink at 0, so it does not turn back to c.
void VmShiftClipsRightRecursive(VmTrack* track, TwClip* c, double d, int, int withLink)
{
    TwClip* ti = c->transitionIn();
    TwClip* to = c->transitionOut();
    TwClip* n = c->nextMat();
    double bs, be;
    TwClipEx(c).bounds(&bs, &be);
    TwClipDD* cd = W(c);
    cd->savedFrom = bs;

    TwClip* L = nullptr;
    if (withLink) {
        TwClip* l = linkedOf(c);
        // A partner lying wholly before c stays where it is. One that follows is claimed at once
        // by setting its shiftRight, so that pushes started deeper in the recursion do not take it
        // a second time.
        if (l && l->trackp && bEnd(l) >= bs && W(l)->shiftRight == 0) {
            W(l)->shiftRight = d;
            L = l;
        }
    }
    double need = 0;
    if (n) {
        // If n has already moved in this operation, its recorded start is used instead of one
        // measured through transitions that may still be unsettled.
        const double ns = W(n)->rippleMark ? W(n)->savedFrom : bStart(n);
        // Just the part that would collide is passed on: with c ending at 10, d at 3 and n
        // starting at 12, n has to move by 1.
        need = std::max(0.0, be + d - ns);
    }
    cd->shiftRight = d;
    if (need > EPS) VmShiftClipsRightRecursive(track, n, need, 1, 1);

    moveBy(c, d);
    cd->rippleMark = 2; // moved, its push still running (1 once done)
    cd->savedFrom = bs + d;
    if (selected(c)) cd->shiftRoom -= d;

    if (to) {
        double ts = to->start + d, te = to->end + d;
        if (n) {
            TwClip* tn = n->transitionIn();
            if (tn && tn != to) {
                // A fade-in of n that carries moveMark keeps its length, so n is pushed on until
                // the two transitions no longer overlap. Other fades give way: one that would be
                // covered, or whose cut would be, is deleted, and one covered in part starts later
                // along with n.
                if (W(tn)->moveMark) {
                    if (te > tn->start + EPS) VmShiftClipsRightRecursive(track, n, te - tn->start, 1, 1);
                } else if (tn->end < te + EPS || TwClipEx(tn).cutpoint() < te) {
                    // The cut has to be read before tn is deleted.
                    const double ns = ts < n->start ? TwClipEx(tn).cutpoint() : ts;
                    delete tn;
                    n->ResizeAndTrim(ns, n->end, 0);
                } else if (te > tn->start) {
                    n->ResizeAndTrim(te, n->end, 0);
                    tn->ResizeAndTrim(te, tn->end, 0);
                }
            }
            // If c still overlaps n after the move, the transition becomes exactly that overlap: c
            // ending at 13 over n starting at 11 gives 11 to 13. Otherwise it may reach no further
            // than n's start.
            if (c->end > n->start + EPS) {
                ts = n->start;
                te = c->end;
            } else if (te > n->start) {
                te = n->start;
            }
        }
        transSet(to, ts, te, d);
    } else if (n) {
        // c pushed to end inside n's fade-in: the fade and n start where c ends now, as they do
        // after c's own out-transition
        TwClip* tn = n->transitionIn();
        if (tn && tn != ti && !W(tn)->moveMark && c->end > tn->start + EPS && c->end + EPS < tn->end) {
            n->ResizeAndTrim(c->end, n->end, 0);
            tn->ResizeAndTrim(c->end, tn->end, 0);
            clampCut(tn);
        }
    }
    if (ti) {
        const double ts = ti->start + d, te = ti->end + d;
        TwClip* b = c->backMat();
        if (!b) {
            transSet(ti, ts, te, d);
        } else if (W(b)->shiftRight == 0 || W(b)->rippleMark == 2) {
            // b in place (a linked clip's push runs after b has moved)
            if (b->end > c->start + EPS) {
                // The transition is fitted to the overlap of b and c but must stop where c's own
                // out-transition begins.
                const double e2 = std::min(b->end, to ? to->start : INF);
                if (e2 - c->start > EPS) {
                    transSet(ti, c->start, e2, d);
                } else {
                    // c has moved but its fade-in has not, hence the added d. Once the fade is
                    // gone c starts at the cut.
                    const double cs = TwClipEx(ti).cutpoint() + d;
                    delete ti;
                    c->ResizeAndTrim(cs, c->end, 0);
                }
            } else {
                transSet(ti, std::max(ts, b->end), te, d);
            }
        } else {
            // b's push is still pending, so its future end is b->end + e. With b ending at 10, e
            // at 2 and the moved fade lying at 11 to 14, the fade is shortened to 12 to 14; with
            // no time left after b it is deleted.
            const double e = W(b)->shiftRight;
            if (b->transitionOut() == ti && c->start <= b->end + e) {
                // b's own transition into c: it moves with b (a fade-in of c alone moves with c)
            } else if (b->end + e <= ts) {
                transSet(ti, ts, te, d);
            } else if (te - (b->end + e) >= EPS) {
                transSet(ti, b->end + e, te, d);
                // c's head under its fade-in starts with it, not under b
                if (c->start + EPS < ti->start) c->ResizeAndTrim(ti->start, c->end, 0);
            } else {
                const double cs = TwClipEx(ti).cutpoint() + d;
                delete ti;
                c->ResizeAndTrim(cs, c->end, 0);
            }
        }
    }
    if (L) {
        VmShiftClipsRightRecursive(L->trackp, L, d, 0, 0);
        W(L)->shiftRight = 0;
    }
    cd->shiftRight = 0;
    cd->rippleMark = 1;
}

int VmClipMoveOverwrite(TwClip*, VmTrack*, double, double) { return 1; }

// ------------------------------------------------------------------ insert and overwrite

namespace {
// One step of the overwrite scan over a material clip; true when the track changed.
bool overwriteStep(VmTrack* track, TwClip* c, double from, double to, double nbs, double nbe, double pin, double pout,
                   TwClip* tin, TwClip* tout)
{
    double cs, ce;
    TwClipEx(c).bounds(&cs, &ce);
    int n0;
    const double before = chainPrint(track, &n0);
    // Four positions are told apart. For a new clip without fades at 10 to 20, an old clip at 12
    // to 18 is deleted, one at 5 to 25 is split into 5 to 10 and 20 to 25, one at 5 to 15 ends at
    // 10, and one at 15 to 25 starts at 20.
    if (cs + EPS >= nbs && ce <= nbe + EPS) {
        TwClipEx::deleteProperly(c);
        return true;
    }
    if (cs + EPS < nbs && ce > nbe + EPS) {
        // The out-transition belongs to the right-hand part. It is shortened to start no earlier
        // than pout, taken off the timeline while the copy is placed, and put back behind it.
        TwClip* x = c->transitionOut();
        TwClip* cp = c->copy(1, 1, 1);
        double ein = 0, in = 0, out = 0, lout = 0;
        const int trimmed = c->TrimInfo(&ein, &in, &out, &lout);
        const double s0 = c->start, e0 = c->end;
        c->ResizeAndTrim(c->start, pin, 0);
        if (TwClip* ci = c->transitionIn(); ci && ci->end > pin) TwClipEx(ci).resize(ci->start, pin);
        if (x) {
            TwClip* xb = x->sourceOut();
            if (xb && xb->start < pout) xb->ResizeAndTrim(pout, xb->end, 0);
            if (x->start < pout) {
                x->ResizeAndTrim(pout, x->end, 0);
                if (TwClipEx(x).cutpoint() <= pout) W(x)->cutPoint = x->end;
            }
            x->removeFromTimeline();
        }
        if (cp) {
            TwClipDD* sd = TwClipDDOf(c);
            if (TwClipDD* pd = TwClipDDOf(cp); pd && sd && sd->title) pd->title = new QString(*sd->title);
            cp->ResizeAndTrim(pout, e0, 0);
            track->clipPlace(cp, pout, cp->end);
            // The copy's media starts as much later as its start lies after the old one: a clip at
            // 5 to 25 with its in point at 2, resumed at 20, plays from 17 to 22.
            if (trimmed) cp->Trim(in + (pout - s0), in + (e0 - s0));
        }
        if (x) track->transitionPlace(x, x->start, x->end, 0);
        return true;
    }
    if (ce > nbs && ce <= to + EPS) {
        if (TwClip* ci = c->transitionIn(); ci && ci->end > from) {
            if (from - ci->start >= EPS)
                TwClipEx(ci).resize(ci->start, from);
            else
                TwClipEx::deleteProperly(ci);
        }
        if (TwClip* x = c->transitionOut()) {
            // A new clip that brings its own fade-in replaces the old out-transition. Without one
            // the old transition is kept as the passage into the new clip: it starts at from, is
            // cut there, and c is stretched under it.
            if (tin) {
                TwClipEx::deleteProperly(x);
            } else {
                if (TwClip* xb = x->sourceOut()) {
                    if (xb->end - x->end >= EPS)
                        xb->ResizeAndTrim(x->end, xb->end, 0);
                    else
                        TwClipEx::deleteProperly(xb);
                }
                // The kept transition must end before the new clip's own fade-out begins and
                // within the new clip.
                const double e = std::min({x->end, tout ? tout->start : INF, to});
                if (e - from >= EPS) {
                    x->ResizeAndTrim(from, e, 0);
                    W(x)->cutPoint = from;
                    c->ResizeAndTrim(c->start, e, 0);
                } else {
                    TwClipEx::deleteProperly(x);
                }
            }
        } else if (c->end > pin) {
            c->ResizeAndTrim(c->start, pin, 0);
        }
    } else if (cs < nbe && cs >= from) {
        if (TwClip* x = c->transitionOut(); x && x->start < to) {
            if (x->end - to >= EPS)
                TwClipEx(x).resize(to, x->end);
            else
                TwClipEx::deleteProperly(x);
        }
        if (TwClip* y = c->transitionIn()) {
            // The mirror of the case above, for a clip whose head is covered. A fade-out of the
            // new clip displaces y. Otherwise an incoming clip is drawn back to y's start, and a
            // one-sided fade is confined to the new range with c starting along with it.
            if (tout) {
                TwClipEx::deleteProperly(y);
            } else if (TwClip* p = y->sourceIn()) {
                if (y->start - p->start >= EPS)
                    p->ResizeAndTrim(p->start, y->start, 0);
                else
                    TwClipEx::deleteProperly(p);
            } else {
                const double x1 = std::min(y->end, to);
                const double x0 = std::max({y->start, tin ? tin->end : -INF, from});
                if (x1 - x0 >= EPS) {
                    y->ResizeAndTrim(x0, x1, 0);
                    clampCut(y);
                    c->ResizeAndTrim(x0, c->end, 0);
                } else {
                    TwClipEx::deleteProperly(y);
                }
            }
        } else if (c->start < pout) {
            c->ResizeAndTrim(pout, c->end, 0);
        }
    } else {
        return false;
    }
    int n1;
    const double after = chainPrint(track, &n1);
    // A trim can leave everything as it was. Reporting that as a change would make the caller's
    // scan start over for nothing.
    return n0 != n1 || std::fabs(before - after) > 1e-9;
}
} // namespace

// Moves clip to from..to on track. Mode 1 pushes later clips out of the way, mode 2 overwrites
// what lies there, and other modes place the clip without making room. The order counts: measure
// the fades, take clip and fades off the timeline, clear the space, place the clip, then put the
// fades back.
int TwClipMoveInsert(TwClip* clip, VmTrack* track, double from, double to, int mode, double snapRate)
{
    if (snapRate <= 0) snapRate = 25;
    const double ds = from - clip->start, de = to - clip->end;
    TwClip* tin = clip->transitionIn();
    // Only one-sided fades travel with the clip. A transition shared with a neighbour is not
    // carried along.
    if (tin && tin->sourceIn()) tin = nullptr;
    TwClip* tout = clip->transitionOut();
    if (tout && tout->sourceOut()) tout = nullptr;
    double bs, be;
    TwClipEx(clip).bounds(&bs, &be);
    // The fades keep their length, so the bounds keep their distance from the ends: a clip from 10
    // to 20 whose fade-in is cut at 11, moved to 30, gets its bounds start at 31.
    double nbs = from + (bs - clip->start), nbe = to - (clip->end - be);
    if (nbe < nbs) {
        // Here the new length is too short for both cuts. Up to three frames the fades go; above
        // that both bounds meet at the middle, rounded down to a frame: at 25 frames a second,
        // 0.15 and 0.05 meet at 0.08.
        if (to - from <= 3 / snapRate) {
            if (tin) TwClipEx::deleteProperly(tin);
            if (tout) TwClipEx::deleteProperly(tout);
            tin = tout = nullptr;
        } else {
            double m = std::trunc((nbs + nbe) / 2 * snapRate + 1e-5) / snapRate;
            m = std::clamp(m, from, to);
            nbs = nbe = m;
        }
    }
    const double pin = from + (tin ? tin->end - tin->start : 0);
    const double pout = to - (tout ? tout->end - tout->start : 0);
    const double tinEnd = tin ? tin->end : 0, toutStart = tout ? tout->start : 0;

    // The clip leaves its old place first, so that the search for room does not run into the clip
    // itself.
    for (TwClip* x : {clip, tin, tout}) {
        if (!x) continue;
        VmTrack* own = x->trackp;
        const double os = x->start, oe = x->end;
        x->removeFromTimeline();
        if (own) own->beenChanged(2, os, oe, whichOf(x), 0);
    }

    if (mode == 1) {
        double fs, fe;
        TwTrackEx(track).freeSegmentMat(from, &fs, &fe);
        // When from lies inside a clip the gap is empty with fe equal to from, so the clip under
        // it is the one pushed. With a gap of 5 to 8 and a five-second clip without fades going to
        // 5, the clip at 8 moves by 2.
        if (!(fe - fs >= EPS && to <= fe + EPS)) {
            // n's bounds start goes to the clip's new bounds end (its old bounds length on from
            // left a longer range over n)
            if (TwClip* n = track->clipMatFind(fe)) TwShiftClipsRightRecursive(n, std::max(from + (be - bs), nbe) - bStart(n));
        }
    } else if (mode == 2) {
        // A step can delete the clip it was given and its neighbours, so after a change the scan
        // leaves the loop before reading c again and restarts at the first clip. The guard bounds
        // the number of rounds.
        for (int guard = 0; guard < 100000; ++guard) {
            bool changed = false;
            for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat())
                if (overwriteStep(track, c, from, to, nbs, nbe, pin, pout, tin, tout)) {
                    changed = true;
                    break;
                }
            if (!changed) break;
        }
    }
    track->clipPlace(clip, from, to);

    // The inputs follow the clip to its new track: input 0 takes the track above, which may be
    // null, and input 1 the one above that if there is a track above.
    if (const int inputs = clip->paramInputsNumber(); inputs >= 1) {
        VmTrack* up = track->above;
        clip->paramInputSetByIN(0, up);
        if (inputs >= 2 && up) clip->paramInputSetByIN(1, up->above);
    }
    // The fade-in returns with its end moved by ds. If the clip before reaches under the new one,
    // its own out-transition is deleted and it is stretched to the fade's end, so the fade joins
    // the two. A fade with no time left is deleted.
    if (tin) {
        const double s = clip->start, e = tinEnd + ds;
        TwClip* b = clip->backMat();
        const bool overlaps = b && b->end > clip->start + EPS;
        if (overlaps)
            if (TwClip* bo = b->transitionOut()) delete bo;
        if (e - s > EPS) {
            const double cp = TwClipEx(tin).cutpoint() + ds;
            track->transitionPlace(tin, s, e, 0);
            if (overlaps) b->ResizeAndTrim(b->start, e, 0);
            W(tin)->cutPoint = cp;
            clampCut(tin);
        } else {
            delete tin;
        }
    }
    if (tout) {
        // The fade-out follows the clip's end, which can move by another distance than its start:
        // a clip from 10 to 20 set to 30 to 35 has de at 15, so a fade starting at 18 now starts
        // at 33.
        const double s = toutStart + de, e = clip->end;
        TwClip* n = clip->nextMat();
        const bool overlaps = n && n->start < clip->end - EPS;
        if (overlaps)
            if (TwClip* ni = n->transitionIn()) delete ni;
        if (e - s > EPS) {
            const double cp = TwClipEx(tout).cutpoint() + de;
            track->transitionPlace(tout, s, e, 0);
            if (overlaps) n->ResizeAndTrim(s, n->end, 0);
            W(tout)->cutPoint = cp;
            clampCut(tout);
        } else {
            delete tout;
        }
    }
    return 1;
}

// ------------------------------------------------------------------ left shift: planning

void VmProjectClipsDDPrepare(VmTimeline* timeline)
{
    // Must run before VmShiftClipLeftCan is asked anything, since that trusts shiftCanKnown and
    // shiftPeer. The planned distances in shiftRoom are left as they are.
    forEachMat(timeline, [](TwClip* c) {
        TwClipDD* d = W(c);
        d->shiftPeer = d->linkedClipId ? linkedOf(c) : nullptr;
        d->shiftCanValue = 0;
        d->shiftCanKnown = 0;
        d->shiftCanBusy = 0;
    });
}

void VmProjectShiftRoomClear(VmTimeline* timeline)
{
    forEachMat(timeline, [](TwClip* c) { W(c)->shiftRoom = 0; });
}

namespace {
TwClip* obstacleBefore(TwClip* c, int all)
{
    for (TwClip* p = c->backMat(); p; p = p->backMat())
        if (obstacle(p, all)) return p;
    return nullptr;
}
} // namespace

// How far c can move left, as a positive distance, kept in the record after the first answer. It
// is the gap to the nearest obstacle before c plus the distance that obstacle will itself move;
// without an obstacle it is the way to 0.
double VmShiftClipLeftCan(TwClip* c, int all)
{
    TwClipDD* d = W(c);
    if (d->shiftCanKnown) return d->shiftCanValue;
    double bs, be;
    TwClipEx(c).bounds(&bs, &be);
    TwClip* p = obstacleBefore(c, all);
    // This short answer is not stored. The outer call for the same clip is still running and will
    // store the full one.
    if (d->shiftCanBusy) {
        // Crossed links lead back here: the clip's own gap is its room.
        return p ? bs - bEnd(p) : bs;
    }
    double room;
    if (!p) {
        room = bs;
    } else {
        d->shiftCanBusy = 1;
        const double pe = bEnd(p);
        double m = -VmShiftClipLeftCan(p, all);
        double limit = W(p)->shiftRoom;
        if (TwClip* l = W(p)->shiftPeer) {
            if (obstacle(l, all)) m = std::max(m, -VmShiftClipLeftCan(l, all));
            limit = std::min(limit, W(l)->shiftRoom);
        }
        // Moves are negative here, so the larger value is the smaller move. If p ends at 15, can
        // go 10 and is planned to go 3, m is -3, and a clip starting at 20 has 20 + 3 - 15 = 8.
        m = std::max(m, limit);
        room = bs - m - pe;
        d->shiftCanBusy = 0;
    }
    d->shiftCanValue = room;
    d->shiftCanKnown = 1;
    return room;
}

void VmProjectClipsCountToShiftLeft(VmTimeline* timeline, int all)
{
    IndexScope index(timeline);
    VmProjectClipsDDPrepare(timeline);
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            TwClip* l = W(c)->shiftPeer;
            if (!l || !obstacle(c, all)) continue;
            // Both clips of a link must move by the same distance. The longer of the two plans is
            // taken, then cut to what each can do: plans of -5 and -2 with room for 4 and 10 give
            // -4 for both. The differences go on to the clips after each.
            double w = std::min(W(c)->shiftRoom, W(l)->shiftRoom);
            if (std::fabs(w) > EPS) {
                w = std::max(w, -VmShiftClipLeftCan(c, all));
                if (obstacle(l, all)) w = std::max(w, -VmShiftClipLeftCan(l, all));
            }
            // A partner that goes (a selected clip of a delete) takes the shift alone: the clips
            // after it already close its gap, and passed c's shift on too they moved twice as far
            // and apart from their own links.
            if (!obstacle(l, all))
                W(l)->shiftRoom = w;
            else if (std::fabs(w - W(l)->shiftRoom) > EPS)
                addRoomFrom(l, w - W(l)->shiftRoom);
            if (std::fabs(w - W(c)->shiftRoom) > EPS) addRoomFrom(c, w - W(c)->shiftRoom);
        }
}

void VmProjectMarkClipsToShift(VmTimeline* timeline)
{
    VmProjectShiftRoomClear(timeline);
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        // Every clip after a selected one moves left by that one's bounds length.
        double acc = 0;
        for (TwClip* s = t->clipMatFirst(); s; s = s->nextMat()) {
            // The sum is applied before the clip's own length is added, so a selected clip moves
            // only for those before it. Bounds avoid counting an overlap twice: 0 to 6 and 4 to 10
            // cut at 5 add up to 10.
            W(s)->shiftRoom += acc;
            if (!selected(s)) continue;
            double bs, be;
            TwClipEx(s).bounds(&bs, &be);
            acc -= be - bs;
        }
    }
    VmProjectClipsCountToShiftLeft(timeline, 0);
}

namespace {
// Goes through c and the clips after it and shortens a planned shift that would carry a clip past
// its predecessor's planned end, or past 0 for the first. Linked clips take the shortened shift
// and are checked in turn; the depth limit ends the recursion where links cross.
void offsetCheck(TwClip* c, int depth)
{
    for (; c && depth < 64; c = c->nextMat()) {
        double limitEnd = 0;
        if (TwClip* b = c->backMat()) limitEnd = bEnd(b) + W(b)->shiftRoom;
        const double cs = bStart(c);
        TwClipDD* d = W(c);
        // A limit after c's start by rounding alone (a pushed clip's end) holds c where it is.
        if (cs + d->shiftRoom + EPS < limitEnd && limitEnd - cs <= EPS) {
            // With the predecessor ending at 10 after its shift, a clip at 12 planned to move by
            // -4 gets -2. The upper limit of 0 keeps this from turning into a move to the right.
            d->shiftRoom = std::min(0.0, limitEnd - cs);
            if (TwClip* l = linkedOf(c)) {
                W(l)->shiftRoom = d->shiftRoom;
                offsetCheck(l, depth + 1);
            }
        }
        // c's linked clip moves by the same: its own predecessor limits both
        if (TwClip* l = linkedOf(c)) {
            double le = 0;
            if (TwClip* lb = l->backMat()) le = bEnd(lb) + W(lb)->shiftRoom;
            const double ls = bStart(l);
            if (ls + W(l)->shiftRoom + EPS < le && le - ls <= EPS) offsetCheck(l, depth + 1);
        }
    }
}
} // namespace

void TwClipsOffsetCheck(TwClip* c) { offsetCheck(c, 0); }

// ------------------------------------------------------------------ left shift: execution

namespace {
void removeTransition(TwClip* t) { TwClipEx::deleteProperly(t); }

// How much media lies before the clip's in point, that is, how far its start can be drawn back. A
// clip for which TrimInfo returns 0 has no such limit.
double headRoom(TwClip* c)
{
    double ein, in, out, lout;
    if (c->TrimInfo(&ein, &in, &out, &lout)) return in - ein;
    return INF;
}
} // namespace

// Applies the planned shiftRoom of the clips on one track, from left to right, so the clip before
// c already has its final place. Neighbours and bounds are recorded for the whole chain first,
// because each move changes what the model would answer about them later.
void VmTrackShiftClipsLeft(VmTrack* track)
{
    for (TwClip* c = track->first; c; c = c->next) {
        TwClipDD* d = W(c);
        if (c->isTransition()) {
            // The two saved fields hold different things by kind: a transition keeps its incoming
            // and outgoing clip, another clip its in- and out-transition.
            d->savedNeighbourA = c->sourceIn();
            d->savedNeighbourB = c->sourceOut();
        } else {
            TwClipEx(c).bounds(&d->savedFrom, &d->savedTo);
            d->savedNeighbourA = c->transitionIn();
            d->savedNeighbourB = c->transitionOut();
        }
    }
    std::unordered_set<TwClip*> moved; // a transition shared by two movers moves once
    std::unordered_set<TwClip*> gone;
    // Dropping a transition puts its clips' edges at its cut point: drop before setting them.
    auto drop = [&](TwClip* t) {
        gone.insert(t);
        removeTransition(t);
    };
    // The test against gone comes first, since a dropped transition has been deleted and its
    // trackp must not be read.
    auto alive = [&](TwClip* t) { return t && !gone.count(t) && t->trackp == track; };

    TwClip* prev = nullptr;
    for (TwClip* c = track->clipMatFirst(); c; prev = c, c = c->nextMat()) {
        TwClipDD* cd = W(c);
        double d = cd->shiftRoom;
        if (std::fabs(d) <= EPS) continue;
        // A start that rounding alone puts below 0 lands on 0 (a clip at -1e-17 read back at 0).
        if (c->start + d < 0 && c->start + d > -EPS) d = -c->start;
        const double bsp = cd->savedFrom + d;
        TwClip* ti = alive(cd->savedNeighbourA) ? cd->savedNeighbourA : nullptr;
        TwClip* to = alive(cd->savedNeighbourB) ? cd->savedNeighbourB : nullptr;
        // The hidden head under the fade-in would pass 0 though the visible part does not. With c
        // and its fade starting at 2, the cut at 3 and d at -3, both are trimmed to start at 3 and
        // land on 0.
        if (c->start + d < 0 && bsp >= 0) {
            if (ti && ti->end <= cd->savedFrom + EPS) {
                drop(ti);
                ti = nullptr;
            }
            c->ResizeAndTrim(cd->savedFrom, c->end, 0);
            if (ti) ti->ResizeAndTrim(cd->savedFrom, ti->end, 0);
        }
        moveBy(c, d);
        cd->shiftRoom = 0;

        // A transition between two clips belongs to both, so whichever of them comes first moves
        // it and the other leaves it alone.
        if (ti && W(ti)->savedNeighbourA) {
            if (!moved.count(ti)) {
                moved.insert(ti);
                transSet(ti, ti->start + d, ti->end + d, d);
            }
        } else if (ti && prev) {
            const double pe = bEnd(prev);
            TwClip* tb = ti->transBack();
            const double tbEnd = tb ? tb->end : -INF;
            // If c does not come to rest against prev, its fade-in stays one-sided and is
            // shortened to begin after prev and the transition before it. If they touch, the fade
            // turns into a transition between them.
            if (std::fabs(pe - bsp) >= EPS) {
                const double ns = std::max({prev->end, ti->start + d, tbEnd});
                const double cp = TwClipEx(ti).cutpoint() + d;
                if (ti->end + d - ns < EPS) {
                    // no room left for the fade-in after prev: c starts where it could have
                    const double cs = std::max(c->start, ns);
                    drop(ti);
                    ti = nullptr;
                    c->ResizeAndTrim(cs, c->end, 0);
                } else {
                    ti->ResizeAndTrim(ns, ti->end + d, 0);
                    W(ti)->cutPoint = std::max(cp, ns);
                    clampCut(ti);
                    // c's head under its fade-in starts with it, not under prev
                    if (c->start + EPS < ti->start && ti->start + EPS < c->end)
                        c->ResizeAndTrim(ti->start, c->end, 0);
                }
            } else if (!W(prev)->savedNeighbourB) {
                double ein = 0, in = 0, out = 0, lout = 0;
                const double ts = ti->start + d, te = ti->end + d;
                // prev has to continue under the whole transition. If it has less media left after
                // its out point than that takes, the transition ends where the media does.
                if (prev->TrimInfo(&ein, &in, &out, &lout) && (lout - out) + EPS < te - bsp) {
                    const double s = std::max({ts, prev->start, tbEnd});
                    const double e = std::min(te, prev->end + (lout - out));
                    if (e - s > EPS) {
                        transSet(ti, s, e, d);
                        prev->ResizeAndTrim(prev->start, e, 0);
                        c->ResizeAndTrim(s, c->end, 0);
                    } else {
                        drop(ti);
                        c->ResizeAndTrim(bsp, c->end, 0);
                    }
                } else {
                    // not before prev's start (nor into the transition before it): prev is its
                    // incoming clip, and the clip starts with it
                    const double s = std::max({ts, prev->start, tbEnd});
                    if (te - s > EPS) {
                        transSet(ti, s, te, d);
                        prev->ResizeAndTrim(prev->start, ti->end, 0);
                        if (s > ts + EPS) c->ResizeAndTrim(s, c->end, 0);
                    } else {
                        drop(ti);
                        c->ResizeAndTrim(bsp, c->end, 0);
                    }
                }
            } else {
                // prev already has an out-transition, and two cannot share the place. c's own fade
                // is dropped and c is drawn back under prev's, as far as its media allows.
                TwClip* p = W(prev)->savedNeighbourB;
                drop(ti);
                c->ResizeAndTrim(bsp, c->end, 0);
                if (alive(p)) {
                    double x0 = p->start;
                    if (headRoom(c) < INF) x0 = std::max(x0, c->start - headRoom(c));
                    TwClip* pn = p->transNext();
                    // The next transition limits how far this one reaches. If it is c's own
                    // out-transition it has not been moved yet, so its coming place is used.
                    const double pnStart = pn ? (pn == to ? pn->start + d : pn->start) : INF;
                    const double x1 = std::min({p->end, c->end, pnStart});
                    if (x1 - x0 > EPS) {
                        // c reaches back only as far as its media: p starts there
                        if (x0 > p->start + EPS) transSet(p, x0, p->end, 0);
                        c->ResizeAndTrim(x0, c->end, 0);
                    } else {
                        drop(p);
                    }
                }
            }
        } else if (ti) {
            // With no clip before it the fade-in is held at 0: one from 1 to 3 moved by -2 becomes
            // 0 to 1.
            const double ns = std::max(0.0, ti->start + d), ne = ti->end + d;
            double cp = TwClipEx(ti).cutpoint() + d;
            if (cp < ns) cp = 0;
            if (ne - ns < EPS) {
                drop(ti);
                c->ResizeAndTrim(bsp, c->end, 0);
            } else {
                ti->ResizeAndTrim(ns, ne, 0);
                W(ti)->cutPoint = cp;
            }
        } else if (prev) {
            TwClip* x = W(prev)->savedNeighbourB;
            // c, without a fade-in, has run into prev's one-sided fade-out. The fade becomes a
            // transition between them if both can lie under it; failing that it is shortened to
            // end where c's bounds begin, or dropped.
            if (alive(x) && !W(x)->savedNeighbourB && x->end > bsp + EPS) {
                double s = x->start;
                if (headRoom(c) < INF) s = std::max(s, c->start - headRoom(c));
                TwClip* xn = x->transNext();
                const double xnStart = xn ? (xn == to ? xn->start + d : xn->start) : INF;
                const double e = std::min({x->end, c->end, xnStart});
                if (e - s >= EPS) {
                    transSet(x, s, e, 0);
                    prev->ResizeAndTrim(prev->start, e, 0);
                    c->ResizeAndTrim(s, c->end, 0);
                } else if (bsp - x->start > EPS) {
                    transSet(x, x->start, bsp, 0);
                } else {
                    drop(x);
                }
            }
        }

        if (to && !moved.count(to)) {
            moved.insert(to);
            double ns = to->start + d, ne = to->end + d;
            if (TwClip* tb = to->transBack(); tb && tb->end > ns) ns = tb->end;
            TwClip* nc = W(to)->savedNeighbourB;
            // The clip after c moves by another distance, so the transition cannot simply go
            // along. It ends at that clip's new bounds start, and the clip loses the head it had
            // under the transition: bounds starting at 20 with a shift of -1 give an end at 19.
            if (nc && nc->trackp == track && std::fabs(W(nc)->shiftRoom - d) > EPS) {
                const double nbs = W(nc)->savedFrom;
                // and not past the clip's own end: the clip after it moving less no longer
                // reaches under it, and what is left of it is the clip's fade-out
                ne = std::min(nbs + W(nc)->shiftRoom, c->end);
                nc->ResizeAndTrim(nbs, nc->end, 0);
                // nor the clip past it, onto the clip after it
                if (c->end > ne + EPS && ne - c->start >= EPS) c->ResizeAndTrim(c->start, ne, 0);
            }
            if (ne - ns >= EPS)
                transSet(to, ns, ne, d);
            else
                drop(to);
        }
    }
}

void VmProjectShiftClipsLeft(VmTimeline* timeline)
{
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        if (!t->switchedOff) VmTrackShiftClipsLeft(t);
}

// Moves c and its linked clip left by d without asking whether there is room. The two are entered
// as already answered, so the clips after them reckon with the full move, and each follows by d or
// by what it can, whichever is less. The preparation has to come before these entries, as it
// resets them.
void TwTlClipShiftLeftAnyway(VmTimeline* timeline, TwClip* c, double d)
{
    VmProjectShiftRoomClear(timeline);
    VmProjectClipsDDPrepare(timeline);
    TwClip* l = linkedOf(c);
    for (TwClip* x : {c, l}) {
        if (!x) continue;
        W(x)->shiftRoom = -d;
        W(x)->shiftCanValue = d;
        W(x)->shiftCanKnown = 1;
    }
    for (TwClip* x : {c, l}) {
        if (!x) continue;
        for (TwClip* f = x->nextMat(); f; f = f->nextMat()) W(f)->shiftRoom = -std::min(VmShiftClipLeftCan(f, 1), d);
    }
    VmProjectShiftClipsLeft(timeline);
}

// Deletes the selected filters, transitions and clips on enabled tracks and returns how many it
// deleted by selection. Filters of a selected clip are not counted separately. With ripple the
// following clips then close up.
int VmProjectClipsDelete(VmTimeline* timeline, int ripple)
{
    int n = 0;
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        if (t->switchedOff) continue;
        for (TwClip* c = t->first; c; c = c->next) {
            if (selected(c)) continue;
            for (TwClip* f = c->filterFirst(); f;) {
                TwClip* nf = f->next;
                if (selected(f)) {
                    delete f;
                    c->beenChanged(6, -1, 0);
                    ++n;
                }
                f = nf;
            }
        }
    }
    // The plan measures the selected clips, so it must be made while they still exist; it is
    // carried out after the deletions.
    if (ripple) VmProjectMarkClipsToShift(timeline);
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        if (t->switchedOff) continue;
        // Each deletion can take one-sided fades with it, so the search starts anew instead of
        // following pointers that may be gone. Transitions are looked for before the other clips.
        for (;;) {
            TwClip* x = nullptr;
            for (TwClip* c = t->transitionFirst(); c && !x; c = c->transNext())
                if (selected(c)) x = c;
            for (TwClip* c = t->clipMatFirst(); c && !x; c = c->nextMat())
                if (selected(c)) x = c;
            if (!x) break;
            const double from = x->start, to = x->end;
            const int which = whichOf(x);
            TwClipEx::deleteProperly(x);
            ++n;
            t->beenChanged(2, from, to, which, 0);
        }
    }
    if (ripple) VmProjectShiftClipsLeft(timeline);
    return n;
}

int VmCompactifySelClips(VmTimeline* timeline)
{
    VmProjectShiftRoomClear(timeline);
    int k = 0;
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        if (t->switchedOff) continue;
        double acc = 0; // the gaps closed so far on this track
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            // For selected clips at 0 to 5 and 8 to 10 the second and those after it get -3. A gap
            // counts only between two selected clips that follow each other directly.
            W(c)->shiftRoom += acc;
            TwClip* n = c->nextMat();
            if (selected(c) && n && selected(n) && n->start > c->end + EPS) {
                ++k;
                acc -= n->start - c->end;
            }
        }
    }
    // Nothing is deleted here, so selected clips block like the others.
    VmProjectClipsCountToShiftLeft(timeline, 1);
    VmProjectShiftClipsLeft(timeline);
    return k;
}

bool VmCompactifySelClipsEnabled(VmTimeline* timeline)
{
    forEachMat(timeline, [](TwClip* c) { W(c)->compactMark = 0; });
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        if (t->switchedOff) continue;
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            TwClip* n = c->nextMat();
            if (!(selected(c) && n && selected(n) && n->start > c->end + EPS)) continue;
            TwClip* l = linkedOf(n);
            // A gap before an unlinked clip is enough. A linked one is marked first, and the
            // answer becomes true when its partner turns out to have a closable gap as well.
            if (!l || W(l)->compactMark) return true;
            W(n)->compactMark = 1;
        }
    }
    return false;
}

int VmTrackSelClipsDelete(VmTrack* track, int)
{
    int n = 0;
    auto first = [&](bool trans) -> TwClip* {
        for (TwClip* c = track->first; c; c = c->next)
            if (bool(c->isTransition()) == trans && selected(c)) return c;
        return nullptr;
    };
    for (TwClip* x; (x = first(true));) {
        TwClipEx::deleteProperly(x);
        ++n;
    }
    for (TwClip* x; (x = first(false));) {
        TwClipEx::deleteProperly(x);
        ++n;
    }
    // Transitions left with neither side go too.
    for (TwClip* t = track->transitionFirst(); t;) {
        TwClip* nt = t->transNext();
        // A transition with no clips at its sides is still kept if a material clip lies under it
        // by more than EPS; touching at an edge does not count.
        if (!t->sourceIn() && !t->sourceOut() && !t->transitionIn() && !t->transitionOut()) {
            bool covers = false;
            for (TwClip* c = track->clipMatFirst(); c && !covers; c = c->nextMat())
                covers = c->start < t->end - EPS && c->end > t->start + EPS;
            if (!covers) {
                delete t;
                ++n;
            }
        }
        t = nt;
    }
    return n;
}

// ------------------------------------------------------------------ links

int VmDetachSelClips(VmTimeline* timeline, int doIt)
{
    XoAccessLocker lock;
    int count = 0;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            TwClipDD* d = TwClipDDOf(c);
            if (!selected(c) || !d || !d->linkedClipId) continue;
            TwClip* found = nullptr;
            for (VmTrack* u = timeline->bottom; u && !found; u = u->above)
                for (TwClip* p = u->clipMatFirst(); p && !found; p = p->nextMat())
                    if (p->id == d->linkedClipId) found = p;
            // With doIt a pair selected on both sides counts once, because the first clip clears
            // both ids. The test run clears nothing and counts it twice.
            if (found) {
                if (doIt) {
                    d->linkedClipId = 0;
                    W(found)->linkedClipId = 0;
                }
                ++count;
            } else if (doIt) {
                d->linkedClipId = 0; // the enable test leaves the project as it is
            }
        }
    return count;
}

namespace {
bool sameMediaName(t_TwMedia* a, t_TwMedia* b) { return std::strncmp(a->fname, b->fname, sizeof a->fname) == 0; }

// The partner of a selected clip c on track T; enabledOnly limits the id search (and the track
// of the found clip) to enabled tracks, materialOnly to material clips.
TwClip* partnerOf(TwClip* c, VmTimeline* tl, bool enabledOnly, VmTrack** onTrack)
{
    *onTrack = nullptr;
    const uint32_t id = TwClipDDOf(c) ? TwClipDDOf(c)->linkedClipId : 0;
    // A stored link decides alone: if its clip is not found the answer is null, and no partner is
    // sought by media.
    if (id) {
        for (VmTrack* t = tl->bottom; t; t = t->above) {
            if (enabledOnly && t->switchedOff) continue;
            for (TwClip* p = enabledOnly ? t->clipMatFirst() : t->first; p; p = enabledOnly ? p->nextMat() : p->next)
                if (p->id == id) {
                    *onTrack = t;
                    return p;
                }
        }
        return nullptr;
    }
    t_TwMedia* m = c->paramMediaGet(-1);
    if (!m) return nullptr;
    for (VmTrack* t = tl->bottom; t; t = t->above) {
        // Without a link the partner is the first selected, unlinked clip on a track of another
        // kind that uses a media file of the same name.
        if (t->kind == c->trackp->kind) continue;
        for (TwClip* p = t->first; p; p = p->next) {
            if (p == c || !selected(p)) continue;
            TwClipDD* pd = TwClipDDOf(p);
            if (pd && pd->linkedClipId) continue;
            t_TwMedia* pm = p->paramMediaGet(-1);
            if (pm && sameMediaName(m, pm)) {
                *onTrack = t;
                return p;
            }
        }
    }
    return nullptr;
}
} // namespace

// Fits the partner of each selected clip to that clip's range and media position, then links the
// two both ways. Modes 1 and 2 move the partner through TwClipMoveInsert; other modes leave its
// place and adjust just its media and the link. Returns the number of pairs whose ranges differed.
int VmResyncSelectedClips(VmTimeline* timeline, int mode, double snapRate)
{
    int count = 0;
    // A pair is resynced once, to the clip of it met first: with both selected, the second pass
    // undid the first where the partner's media held it short (a picture cut to its sound).
    std::unordered_set<TwClip*> done;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            if (!selected(c)) continue;
            VmTrack* P;
            TwClip* p = partnerOf(c, timeline, true, &P);
            if (!p) continue;
            if (done.count(p) && done.count(c)) continue;
            done.insert(c);
            done.insert(p);
            double m1 = 0, pin = 0, pout = 0, m4 = 0;
            const int pt = p->TrimInfo(&m1, &pin, &pout, &m4);
            double cin = 0;
            const int ct = c->TrimInfo(nullptr, &cin, nullptr, nullptr);
            if (std::fabs(p->start - c->start) > EPS || std::fabs(p->end - c->end) > EPS) {
                double ts = c->start, te = c->end;
                if (pt && ct) {
                    // In sync, p's media lies as c's does: p covers no more of c's range than it
                    // has media for (moved over more, it played past its media's ends).
                    ts = std::max(ts, c->start + (m1 - cin));
                    // With c at 10 to 20 playing from 2, and p's media running from 0 to 9, p can
                    // cover 10 to 17.
                    te = std::min(te, c->start + (m4 - cin));
                } else if ((c->end - c->start) > (p->end - p->start) + EPS && pt && (c->end - c->start) > m4 - m1) {
                    te = c->start + (m4 - m1);
                }
                if ((mode == 2 || mode == 1) && te - ts >= EPS) TwClipMoveInsert(p, P, ts, te, mode, snapRate);
                ++count;
            }
            if (ct && std::fabs(cin - pin) > EPS) {
                // c's media in at c's start: at a later start p's is as much later; within p's media
                double in = cin + (mode == 1 || mode == 2 ? p->start - c->start : 0);
                const double len = p->end - p->start;
                // The inner max keeps the upper limit from falling below the lower one, which
                // std::clamp requires, when p is longer than its media.
                if (pt) in = std::clamp(in, m1, std::max(m1, m4 - len));
                if (!pt || len <= m4 - m1 + EPS) p->Trim(in, in + len);
            }
            link(c, p);
        }
    return count;
}

int ResyncClipsIsEnabled(VmTimeline* timeline, int mode)
{
    int result = 0;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->first; c; c = c->next) {
            if (!selected(c)) continue;
            VmTrack* P;
            TwClip* p = partnerOf(c, timeline, false, &P);
            if (!p) continue;
            // A pair needs nothing done only if the ranges agree and both clips carry a link;
            // matching ranges without links still enable the command.
            const bool inSync = std::fabs(p->start - c->start) <= EPS && std::fabs(p->end - c->end) <= EPS;
            if (inSync && TwClipDDOf(c) && TwClipDDOf(c)->linkedClipId && TwClipDDOf(p) && TwClipDDOf(p)->linkedClipId)
                continue;
            result = 1;
            // These modes make room themselves, so one pair out of step settles the answer. In the
            // others the partners must fit into free space.
            if (mode == 1 || mode == 2) return 1;
            double fs, fe;
            bool fits;
            // The space p occupies now counts as free, since p leaves it: with a gap of 10 to 14
            // and p at 14 to 20, a range of 10 to 18 fits.
            if (P->freeSegmentMat(c->start, &fs, &fe) && fe - fs >= EPS) {
                if (c->end <= fe + EPS)
                    fits = true;
                else if (p->start <= fe && p->end >= fs)
                    fits = std::max(fe, p->end) + EPS >= c->end;
                else
                    fits = false;
            } else {
                double gs, ge;
                fits = p->start <= c->start && c->start < p->end &&
                       (p->end >= c->end || (P->freeSegmentMat(p->end, &gs, &ge) && ge >= c->end));
            }
            if (!fits) return 0;
        }
    return result;
}

// ------------------------------------------------------------------ length refresh

double TwViewSnapRateOf(VmTimeline* tl); // twtimelinetracks.cpp

// Gives the clip the length of its media between in and out, at least one frame, and shifts the
// clips after it to suit. A nonzero mode takes along a linked clip that lines up and has the same
// in point. Mode -1 is the call for that partner: when shrinking, it leaves the clearing and the
// shift to the outer call. Returns 0 without a clip or media limits.
int TwClipRefreshLength(TwClip* clip, int mode, double r)
{
    XoAccessLocker lock;
    double ein, in, out, lout;
    if (!clip || !clip->TrimInfo(&ein, &in, &out, &lout)) return 0;
    VmTimeline* tl = clip->timeline();
    if (r <= 0) r = TwViewSnapRateOf(tl);
    const double n = std::max(out - in, 1 / r);
    const double s = clip->start, e0 = clip->end, l = e0 - s;
    if (std::fabs(l - n) <= EPS) return 1;
    TwClip* linked = mode != 0 ? linkedOf(clip) : nullptr;
    auto sameMedia = [&](TwClip* o) {
        double oin;
        return o && o->TrimInfo(nullptr, &oin, nullptr, nullptr) && std::fabs(oin - in) <= EPS;
    };
    if (l < n) {
        const double d = n - l;
        TwClip* next = clip->nextMat();
        // Room is made before the clip grows. Growing from 0 to 5 into 0 to 8, a next clip at 5 is
        // pushed by 3 and one at 7 by 1.
        if (next) {
            double push = 0;
            if (next->start <= e0)
                push = s + n - e0;
            else if (next->start < s + n)
                push = s + n - next->start;
            if (push > EPS) TwShiftClipsRightRecursive(next, push);
        }
        TwClip* fade = clip->transitionOut();
        clip->ResizeAndTrim(s, s + n, 0);
        if (!next && fade) {
            const double cp = TwClipEx(fade).cutpoint() + d;
            fade->ResizeAndTrim(fade->start + d, s + n, 0);
            W(fade)->cutPoint = cp;
            clampCut(fade);
        }
        if (mode != 0 && linked && std::fabs(linked->start - s) <= EPS && sameMedia(linked)) {
            linked->Trim(in, in + n);
            TwClipRefreshLength(linked, -1, r);
        }
        return 1;
    }
    // The partner's call must not clear the plan, as the outer call has already entered a shift in
    // it.
    if (mode >= 0 && tl) VmProjectShiftRoomClear(tl);
    if (n < 2.5 / r)
        if (TwClip* to = clip->transitionOut()) TwClipEx::deleteProperly(to);
    const double x = l - n;
    TwClip* ti = clip->transitionIn();
    TwClip* to = clip->transitionOut();
    if (to && !ti) {
        double st = to->start;
        if (to->start - x < s) st = s + x;
        // A fade-out that would start at or after the new end (and so end before it starts)
        // moves back with the clip's end instead, held within the clip.
        if (st > s + n - EPS) st = std::max(s, to->start - x);
        if (st != to->start) TwClipEx(to).resize(st, to->end);
    } else if (ti && !to) {
        if (ti->end > s + n) TwClipEx(ti).resize(ti->start, s + n);
    } else if (ti && to) {
        if (to->start - x >= ti->end - EPS) { // they do not overlap
            to->ResizeAndTrim(to->start - x, to->end, 0);
        } else {
            // Both transitions no longer fit, so each gives up half of the overlap, on whole
            // frames. At 25 frames a second, a clip of 0 to 6 shrinking to 3 with fades at 0 to 2
            // and 4 to 6 overlaps by 1: the first ends at 1.48, the second starts at 1.52.
            const double o = ti->end - (to->start - x);
            double t1 = std::floor((ti->end - o / 2) * r + 1e-5) / r;
            if (t1 - ti->start < 1 / r) t1 += 1 / r;
            double t2 = std::floor((to->start + o / 2) * r + 1 - 1e-5) / r - x;
            if (to->end - x - t2 < 1 / r) t2 = t1 - 1 / r;
            TwClipEx(ti).resize(ti->start, t1);
            TwClipEx(to).resize(t2, to->end);
        }
    }
    TwClip* next = clip->nextMat();
    clip->ResizeAndTrim(s, s + n, 0);
    if (TwClip* fo = clip->next; fo && fo == to && fo->trackp) fo->ResizeAndTrim(fo->start, s + n, 0);
    // A clip that touched or overlapped the old end follows the new one; a clip behind a gap gets
    // no shift from here.
    if (next && next->start <= e0 + EPS) W(next)->shiftRoom = (s + n) - e0;
    if (mode >= 0 && tl) {
        if (mode != 0 && linked && std::fabs(linked->end - e0) <= EPS && sameMedia(linked)) {
            linked->Trim(in, in + n);
            TwClipRefreshLength(linked, -1, r);
        }
        VmProjectClipsCountToShiftLeft(tl, 1);
        for (VmTrack* t = tl->upperTrack(); t; t = t->below)
            if (!t->switchedOff) VmTrackShiftClipsLeft(t);
    }
    return 1;
}

TwTimelineEditState TwTimelineEditStateOf(VmTimeline* timeline)
{
    TwTimelineEditState s;
    if (!timeline) return s;
    XoAccessLocker lock;
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        s.objects.push_back(t);
        for (TwClip* c = t->first; c; c = c->next) {
            s.objects.push_back(c);
            double earliest = 0, in = 0, out = 0, latest = 0;
            const bool limited = c->TrimInfo(&earliest, &in, &out, &latest) != 0;
            const TwClipDD* d = TwClipDDOf(c);
            // Six numbers a clip, in an order TwTimelineEditStateIs relies on: start, end, in,
            // out, cut and linked id. A clip without media limits has 0 for in and out.
            s.values.insert(s.values.end(), {c->start, c->end, limited ? in : 0.0, limited ? out : 0.0,
                                             d ? d->cutPoint : 0.0, d ? double(d->linkedClipId) : 0.0});
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) s.objects.push_back(f);
        }
    }
    return s;
}

// Compares the timeline with a snapshot without building a second one. Its walk must visit tracks,
// clips and filters in the order TwTimelineEditStateOf stores them. The recorded pointers are
// compared but not followed, so they may belong to deleted objects.
bool TwTimelineEditStateIs(VmTimeline* timeline, const TwTimelineEditState& state)
{
    if (!timeline) return state.objects.empty() && state.values.empty();
    constexpr double kSame = 1e-9; // as operator==
    auto same = [](double a, double b) { return std::fabs(a - b) <= kSame; };
    XoAccessLocker lock;
    // The items and every number but the in and out points first, in the walk of the state.
    std::vector<TwClip*> items;
    size_t k = 0, v = 0;
    const size_t objects = state.objects.size(), values = state.values.size();
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        if (k == objects || state.objects[k++] != t) return false;
        for (TwClip* c = t->first; c; c = c->next) {
            // The check for six remaining values must pass before x is read below.
            if (k == objects || state.objects[k++] != c || values - v < 6) return false;
            const TwClipDD* d = TwClipDDOf(c);
            const double* x = state.values.data() + v;
            if (!same(x[0], c->start) || !same(x[1], c->end) || !same(x[4], d ? d->cutPoint : 0.0) ||
                !same(x[5], d ? double(d->linkedClipId) : 0.0))
                return false;
            v += 6;
            items.push_back(c);
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                if (k == objects || state.objects[k++] != f) return false;
        }
    }
    // Entries left over mean that the timeline has lost objects since the snapshot.
    if (k != objects || v != values) return false;
    for (size_t i = 0; i < items.size(); ++i) {
        double earliest = 0, in = 0, out = 0, latest = 0;
        const bool limited = items[i]->TrimInfo(&earliest, &in, &out, &latest) != 0;
        if (!same(state.values[6 * i + 2], limited ? in : 0.0) || !same(state.values[6 * i + 3], limited ? out : 0.0))
            return false;
    }
    return true;
}

bool TwTimelineEditState::operator==(const TwTimelineEditState& o) const
{
    // Far below a sample: a move there and back again leaves only rounding.
    constexpr double kSame = 1e-9;
    return objects == o.objects && values.size() == o.values.size() &&
           std::equal(values.begin(), values.end(), o.values.begin(),
                      [](double a, double b) { return std::fabs(a - b) <= kSame; });
}
