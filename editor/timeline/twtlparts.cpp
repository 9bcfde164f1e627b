// Moving the selected edges of clips and transitions: the window every edge allows with its
// forbidden band and snapping, the move itself, and the keyboard shift of the selection (edges
// when there are any, else the selected clips in the view's edit mode).
#include <algorithm>
#include <cmath>
#include <vector>

#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "twtlgesture.h"
#include "twundohook.h"
#include "xoaccess.h"

namespace {
constexpr double EPS = TW_TIME_EPS;
constexpr double END = TW_TIME_END;

// Never null, so callers can dereference at once. Clips for which TwClipDDOf gives nothing share
// one scratch object per thread, and what is written there reaches no clip.
TwClipDD* W(TwClip* c)
{
    if (TwClipDD* d = TwClipDDOf(c)) return d;
    static thread_local TwClipDD scratch;
    return &scratch;
}

// Both edges selected means the item moves whole; one edge alone means a trim of that edge. The
// limits and the move both branch on this distinction.
bool sel(const TwClip* c) { return c->leftSelected && c->rightSelected; }
bool lsel(const TwClip* c) { return c->leftSelected != 0; }
bool rsel(const TwClip* c) { return c->rightSelected != 0; }
bool part(const TwClip* c) { return c->leftSelected || c->rightSelected; }
// A time on the timeline, comparable with start and end, not an offset inside the transition.
double cut(TwClip* t) { return TwClipEx(t).cutpoint(); }

// The span earliest to latest is the material there is, in to out the part of it in use. While
// limited is false the four numbers must not be used.
struct Media {
    bool limited = false;
    double earliest = 0, in = 0, out = 0, latest = 0;
};

Media mediaOf(TwClip* c)
{
    Media m;
    m.limited = c->TrimInfo(&m.earliest, &m.in, &m.out, &m.latest) != 0;
    return m;
}

// The items (material clips and transitions) of the enabled tracks with a selected edge.
std::vector<TwClip*> partItems(VmTimeline* tl)
{
    std::vector<TwClip*> v;
    // Items of one track come out next to each other and in chain order. MoveParts relies on that
    // when it reverses the order track by track.
    for (VmTrack* t = tl->bottom; t; t = t->above) {
        if (t->switchedOff) continue;
        for (TwClip* c = t->first; c; c = c->next)
            if (part(c)) v.push_back(c);
    }
    return v;
}

// Slips a clip's media by s inside its limits; nothing without limits.
void slip(TwClip* c, double s)
{
    // The length in use is kept: a slip that would run past one end is shifted back by the excess.
    // With material 0 to 10, in 1, out 5 and s = -3, the raw result -2 to 2 becomes 0 to 4.
    const Media m = mediaOf(c);
    if (!m.limited) return;
    double in = m.in + s, out = m.out + s;
    if (in < m.earliest) {
        out += m.earliest - in;
        in = m.earliest;
    }
    if (out > m.latest) {
        in -= out - m.latest;
        out = m.latest;
    }
    c->Trim(in, out);
}
} // namespace

// All limits are deltas from the present position. lo and hi are read as well as written: the
// caller's window is only narrowed, so it must be initialised. snap brings in the wanted delta and
// takes back the snapped one. Without a timeline, lo or hi the call returns with every output
// untouched.
void TwTimelineTracks::MovePartsFindLimits(double* lo, double* hi, double* bandLo, double* bandHi, double* snap)
{
    if (!timeline || !lo || !hi) return;
    XoAccessLocker lock;
    // The shortest length an edge trim may leave; without a usable timeSnap it is 1/25, or 0.04.
    const double frame = 1 / (timeSnap > 0 ? timeSnap : 25);
    // The band starts inverted, which stands for no band at all. Each further call of band widens
    // it, so several forbidden ranges merge into one that also covers the space between them.
    double bLo = END, bHi = -END;
    auto band = [&](double a, double b) {
        bLo = std::min(bLo, a);
        bHi = std::max(bHi, b);
    };
    double bestTarget = -END, bestGrid = END;
    const double r = snap ? *snap : 0;
    for (TwClip* X : partItems(timeline)) {
        const bool L = lsel(X), R = rsel(X);
        double pl, ph;
        // First the bounds the item sets by itself: no time below zero or beyond END, and at least
        // a frame of length. For a clip from 2 to 5 at 25 frames, its left edge alone may go from
        // -2 to +2.96.
        if (L && R) {
            pl = -X->start;
            ph = END - X->end;
        } else if (L) {
            pl = -X->start;
            ph = X->end - frame - X->start;
        } else {
            pl = X->start + frame - X->end;
            ph = END - X->end;
        }
        const bool trans = X->isTransition() != 0;
        const Media xm = mediaOf(X);
        if (L && !trans) {
            TwClip* before = X->backMat();
            TwClip* ti = X->transitionIn();
            TwClip* to = X->transitionOut();
            if (!before) {
                pl = -X->start;
            } else if (!ti) {
                // When the previous clip's right edge is selected too, it gives way and only time
                // zero stops the move. Otherwise the gap counts: previous end 3 and start 5 give
                // -2.
                pl = rsel(before) ? -X->start : before->end - X->start;
            } else if (ti->sourceIn() == before) {
                // In a crossfade with the previous clip the start cannot go left unless the
                // transition's left edge or that clip's right edge goes along.
                pl = (!lsel(ti) && !rsel(before)) ? 0 : -X->start;
            }
            if (ti) {
                // The cut has to stay within the transition. With a transition from 4 to 6 and its
                // cut at 5, the delta is held to -1 to +1.
                pl = std::max(pl, ti->start - cut(ti));
                ph = std::min(ph, ti->end - cut(ti));
                // With the crossfade otherwise unselected, the start may stay or leave at the
                // transition's end, but not stop in between. MoveParts counts on this when it
                // tests the cut plus d against ti->end.
                if (ti->sourceIn() && !rsel(ti->sourceIn()) && !lsel(ti)) band(0, ti->end - cut(ti));
            }
            // Pulling the start left uncovers earlier material, so it stops where that runs out:
            // earliest 0 and in 1.5 give -1.5. A clip moved whole needs no extra material.
            if ((!ti || !ti->sourceIn()) && !R && xm.limited) pl = std::max(pl, xm.earliest - xm.in);
            if (to) {
                // Moved whole, a frame before it: at its start the clip lay wholly under it.
                if (!lsel(to)) ph = std::min(ph, to->start - (R ? frame : 0) - X->start);
                // When ti keeps its left edge it holds the clip's start, so the clip does not grow
                // to the left and the material check does not apply.
                const bool skip = ti && !lsel(ti);
                if (!rsel(to) && xm.limited && !skip) {
                    // The transition out holds the clip's end, so a move left lengthens the clip.
                    // Moved whole, it can use all its material because the window may slide;
                    // trimmed, only what lies before out. Length 4 with 6 available allows -2.
                    const double media = R ? xm.latest - xm.earliest : xm.out - xm.earliest;
                    if (X->end - (X->start + pl) > media) pl = (X->end - X->start) - media;
                }
            }
        } else if (L && trans) {
            TwClip* P = X;
            if (!P->transBack()) {
                pl = -P->start;
            } else {
                TwClip* p = P;
                // Wholly selected neighbours travel along, so the walk passes over them and stops
                // at the first transition that is not wholly selected, or at the last one in the
                // chain.
                for (TwClip* q = P->transBack(); q; q = q->transBack()) {
                    p = q;
                    if (!sel(q)) break;
                }
                if (p == P || rsel(p)) {
                    // If the right edge of p travels too but its left edge does not, p can shrink
                    // by its own length; if both travel, time zero is the limit.
                    pl = lsel(p) ? -p->start : p->start - p->end;
                } else {
                    // The neighbour's right edge stands still, so the room is the gap between it
                    // and the item after it.
                    TwClip* after = p->transNext();
                    pl = p->end - (after ? after->start : P->start);
                }
            }
            if (!R && xm.limited) pl = std::max(pl, xm.earliest - xm.in);
            if (TwClip* A = P->sourceIn()) {
                // The transition must leave an incoming clip with a fixed start at least one frame
                // of its own.
                if (!lsel(A)) pl = std::max(pl, A->start + frame - P->start);
                if (!rsel(A)) ph = std::min(ph, cut(P) - P->start);
            } else {
                double g0, g1;
                // Probed just before the start, to get the free stretch on its left and not what
                // begins at the start. If there is no free stretch, the left move is closed.
                P->trackp->freeSegmentMat(P->start - 1e-5, &g0, &g1);
                if (g1 - g0 >= EPS)
                    pl = std::max(pl, g0 - P->start);
                else
                    pl = 0;
            }
            if (TwClip* B = P->sourceOut()) {
                const Media bm = mediaOf(B);
                // An outgoing clip with a fixed left edge gets stretched back to the transition's
                // new start, so its spare material before in limits the move. The start also may
                // not pass the cut.
                if (!lsel(B)) {
                    ph = std::min(ph, cut(P) - P->start);
                    if (bm.limited) pl = std::max(pl, bm.earliest - bm.in);
                } else if (!rsel(B) && bm.limited && bm.latest - bm.earliest < B->end - (B->start + pl)) {
                    pl = (B->end - B->start) - (bm.latest - bm.earliest);
                }
            }
        }
        if (R && !trans) {
            TwClip* to = X->transitionOut();
            TwClip* ti = X->transitionIn();
            if (!X->nextMat()) {
                ph = END - X->end;
            } else if (!to) {
                TwClip* p = X;
                // The same walk to the right: wholly selected clips are passed over, and the gap
                // before the first other clip, or the length that clip can give up, sets the
                // limit.
                for (TwClip* q = X->nextMat(); q; q = q->nextMat()) {
                    p = q;
                    if (!sel(q)) break;
                }
                if (p == X || lsel(p)) {
                    ph = rsel(p) ? END - p->end : p->end - p->start;
                } else {
                    TwClip* b = p->backMat();
                    ph = p->start - (b ? b->end : X->end);
                }
            }
            if (to) {
                if (!rsel(to)) ph = std::min(ph, to->end - cut(to));
                if (!lsel(to)) pl = std::max(pl, to->start - cut(to));
                // Mirror of the band at the clip's start: the end stays at the cut or goes left to
                // the transition's start, nothing between.
                if (to->sourceOut() && !lsel(to->sourceOut()) && !rsel(to)) band(to->start - cut(to), 0);
            }
            if ((!to || !to->sourceOut() || rsel(to)) && !L && xm.limited) ph = std::min(ph, xm.latest - xm.out);
            if (ti) {
                if (!rsel(ti)) pl = std::max(pl, ti->end + (L ? frame : 0) - X->end); // as for to above
                // Here ti holds the start, so moving right uses up more material until the start
                // has cleared ti's end. Deltas between those two points are barred. With 10 of
                // material, length 9, start 4 and ti ending at 6, the band is 1 to 2.
                if (!lsel(ti) && xm.limited) {
                    if (!to || rsel(to)) {
                        if (!rsel(ti))
                            band(xm.latest - xm.earliest - (X->end - X->start), ti->end - X->start);
                        else
                            ph = std::min(ph, (xm.latest - xm.earliest) - (X->end - X->start));
                    } else {
                        // Held at both ends, the clip has only the transition out's extent around
                        // its cut as room.
                        pl = std::max(pl, to->start - cut(to));
                        ph = std::min(ph, to->end - cut(to));
                    }
                }
            }
        } else if (R && trans) {
            TwClip* P = X;
            if (!P->transNext()) {
                ph = END - P->end;
            } else {
                TwClip* p = P;
                for (TwClip* q = P->transNext(); q; q = q->transNext()) {
                    p = q;
                    if (!sel(q)) break;
                }
                if (p != P && !lsel(p)) {
                    TwClip* b = p->transBack();
                    ph = p->start - (b ? b->end : P->end);
                } else if (rsel(p)) {
                    ph = END - p->end;
                } else {
                    ph = p->end - p->start;
                }
            }
            if (!L && xm.limited) ph = std::min(ph, xm.latest - xm.out);
            if (TwClip* A = P->sourceIn(); A && !rsel(A)) {
                // An incoming clip with a fixed right edge must reach the transition's end, so its
                // material after out limits the move right, and the end may not fall before the
                // cut.
                pl = std::max(pl, cut(P) - P->end);
                const Media am = mediaOf(A);
                if (am.limited) ph = std::min(ph, am.latest - am.out);
            }
            if (TwClip* B = P->sourceOut()) {
                // Moved whole, it leaves the outgoing clip a frame, as the incoming one below.
                if (!rsel(B)) ph = std::min(ph, B->end - (L ? frame : 0) - P->end);
                if (!lsel(B)) pl = std::max(pl, cut(P) - P->end);
            } else {
                double g0, g1;
                P->trackp->freeSegmentTrans(P->end, &g0, &g1);
                if (g1 - g0 < EPS)
                    ph = 0;
                else
                    ph = std::min(ph, g1 - P->end);
                // A fade-out carries its clip's end along: not onto the clip after it.
                if (TwClip* A = P->sourceIn())
                    if (TwClip* N = A->nextMat(); N && !lsel(N)) ph = std::min(ph, N->start - P->end);
            }
        }
        // Zero always stays inside the window. An item that already breaks one of the limits
        // therefore blocks a direction but never forces a move.
        pl = std::min(pl, 0.0);
        ph = std::max(ph, 0.0);
        *lo = std::max(*lo, pl);
        *hi = std::min(*hi, ph);
        if (snap) {
            // Every selected edge is tried where the wanted delta would put it, and the smallest
            // correction of all wins. One edge then lands exactly and the others keep their
            // distances to it.
            auto edge = [&](double e) {
                const double t = DeltaToSnap(e + r), g = DeltaToTimesnap(e + r);
                if (std::fabs(t) < std::fabs(bestTarget)) bestTarget = t;
                if (std::fabs(g) < std::fabs(bestGrid)) bestGrid = g;
            };
            if (L) edge(X->start);
            if (R) edge(X->end);
        }
    }
    if (bandLo) *bandLo = bLo;
    if (bandHi) *bandHi = bHi;
    if (snap) {
        // A snap target within 7 on screen beats the time grid even if the grid is nearer. With no
        // selected edge both values are still at their extremes. The result is not clamped to lo,
        // hi or the band here; that is left to the caller.
        if (DxByDtime(std::fabs(bestTarget)) <= 7)
            *snap += bestTarget;
        else if (std::fabs(bestGrid) < END)
            *snap += bestGrid;
    }
}

// Applies d as given, without checking it, so d has to come from the window and band that
// MovePartsFindLimits reports for the same selection.
void TwTimelineTracks::MoveParts(double d)
{
    if (!timeline || d == 0) return;
    XoAccessLocker lock;
    const double frame = 1 / (timeSnap > 0 ? timeSnap : 25);
    std::vector<TwClip*> items = partItems(timeline);
    // Along each track against the direction of the move, so that no edge runs into an item not
    // moved yet. The items are gathered per track in chain order.
    if (d >= 0) {
        std::vector<TwClip*> ordered;
        size_t i = 0;
        while (i < items.size()) {
            size_t j = i;
            while (j < items.size() && items[j]->trackp == items[i]->trackp) ++j;
            // Items 1 and 2 on one track and 3 on the next become 2, 1, 3: reversed inside a
            // track, with the tracks themselves in the same order.
            for (size_t k = j; k > i; --k) ordered.push_back(items[k - 1]);
            i = j;
        }
        items.swap(ordered);
    }
    for (TwClip* X : items) {
        if (!X->trackp) continue;
        const bool L = lsel(X), R = rsel(X);
        if (X->isTransition()) {
            TwClip* A = X->sourceIn();
            TwClip* B = X->sourceOut();
            // Read before any edge changes, because the new cut is computed from the old one plus
            // d.
            const double cp = cut(X);
            // The outgoing clip starts where the transition will start.
            auto fitB = [&](double s) {
                if (!B || std::fabs(B->start - s) <= EPS) return;
                if (d < 0) {
                    // Going left, the clip needs ext more material before its in. If there is too
                    // little, the window is first slid so that exactly ext lies before it:
                    // earliest 0, in 1, length 5 and ext 2 give 2 to 7, and the resize then
                    // reaches back to 0.
                    const Media bm = mediaOf(B);
                    const double ext = B->start - s;
                    if (bm.limited && !(ext < bm.in - bm.earliest))
                        B->Trim(bm.earliest + ext, bm.earliest + ext + (B->end - B->start));
                }
                B->ResizeAndTrim(s, B->end, 0);
            };
            if (L && R) {
                // Fitted first: placed after a clip that starts before it, the transition is
                // taken for that clip's fade-out and the clip is cut to its end.
                fitB(X->start + d);
                X->move(X->start + d, X->end + d, X->trackp, 0);
            } else if (L)
                X->ResizeAndTrim(X->start + d, X->end, 0);
            else
                X->ResizeAndTrim(X->start, X->end + d, 0);
            // The cut travels only when the clip edges meeting there travel too, or when the whole
            // transition goes left. Otherwise it keeps its place while the transition's edges move
            // around it.
            const bool follows =
                (A && rsel(A) && !B) || (!A && B && lsel(B)) || (A && B && rsel(A) && lsel(B)) || (d < 0 && L && R);
            if (follows) W(X)->cutPoint = cp + d;
            // The incoming clip has to end where the transition ends. Going right in a crossfade,
            // an incoming clip whose right edge is selected is left alone here.
            if (A && (d < 0 || !rsel(A) || !B) && std::fabs(A->end - X->end) > EPS)
                A->ResizeAndTrim(A->start, X->end, 0);
            // Needed after a trim of one edge; after a whole move the clip is normally in place
            // already and the EPS test ends the call.
            fitB(X->start);
            continue;
        }
        TwClip* ti = X->transitionIn();
        TwClip* to = X->transitionOut();
        if (d >= 0) {
            if (to && to->sourceIn() != X) to = nullptr;
            // A wholly selected clip held at both ends stays where it is (its media slips below);
            // trimming its start to ti's end would leave ti with nothing of it underneath.
            const bool held = ti && to && L && R;
            // A wholly selected transition moves as well and holds nothing, so the clip is treated
            // as having none at its start.
            if (ti && sel(ti)) {
                ti = nullptr;
            } else if (ti && L && !held && !rsel(ti) && cut(ti) + d >= ti->end && ti->sourceIn() &&
                       !rsel(ti->sourceIn())) {
                // The start leaves the transition and lands no earlier than its end. ti stays set
                // on purpose: the branches below then do not move the start a second time.
                X->ResizeAndTrim(std::max(X->start + d, ti->end), X->end, 0);
            }
            if (!to && R) {
                // Looks just inside the new end. If it falls under a transition, the clip is
                // extended to that transition's end and the transition counts as its own from here
                // on.
                if (TwClip* Y = X->trackp->transitionFind(X->end + d - 2e-5)) {
                    const Media m = mediaOf(X);
                    if (L && m.limited) {
                        // Places the old out at the cut. A clip from 2 to 5 using 5 to 8, moved by
                        // 1 under a transition from 5 to 7 cut at 6, gets 4 to 9; once its start
                        // is trimmed to 3 it shows 5 there again.
                        const double out = m.out + (Y->end - W(Y)->cutPoint);
                        X->Trim(out - (Y->end - X->start), out);
                    }
                    X->ResizeAndTrim(X->start, Y->end, 0);
                    to = Y;
                }
            }
            if (L && !R) {
                if (!ti) X->ResizeAndTrim(X->start + d, X->end, 0);
            } else if (R && !L) {
                if (!to) X->ResizeAndTrim(X->start, X->end + d, 0);
            } else if (!ti && !to) {
                X->move(X->start + d, X->end + d, X->trackp, 0);
            } else if (to && !ti) {
                if (rsel(to))
                    X->move(X->start + d, X->end + d, X->trackp, 0);
                else
                    X->ResizeAndTrim(X->start + d, X->end, 0);
            } else if (ti && !to) {
                const Media m = mediaOf(X);
                // The start is held, so the clip grows by d and its picture should travel with the
                // end: out is kept if enough material lies before it. Otherwise the window is set
                // d short of latest, for the resize to use up: latest 10, length 4 and d 1 give 5
                // to 9.
                if (m.limited) {
                    const double len = X->end + d - X->start, old = X->end - X->start;
                    if (len < m.out - m.earliest)
                        X->Trim(m.out - len, m.out);
                    else
                        X->Trim(m.latest - d - old, m.latest - d);
                }
                X->ResizeAndTrim(X->start, X->end + d, 0);
            } else {
                // The clip stays, so its material slips against the move: going right by 2 shows
                // earlier material, in 5 becoming 3. A linked clip with its left edge selected is
                // skipped.
                slip(X, -d);
                if (TwClip* l = TwClipEx(X).linkedClip(); l && !lsel(l)) slip(l, -d);
            }
        } else {
            if (!ti && L) {
                if (TwClip* Y = X->trackp->transitionFind(X->start + d + 1e-5)) {
                    // Setting ti marks the start as held. Only a clip selected at both edges is
                    // pulled to the transition's start here; with the left edge alone, the start
                    // is not trimmed below.
                    ti = Y;
                    if (R) {
                        const Media m = mediaOf(X);
                        const double ext = X->start - Y->start;
                        if (m.limited && m.in - ext < m.earliest)
                            X->Trim(m.earliest + ext, m.earliest + ext + (m.out - m.in));
                        X->ResizeAndTrim(Y->start, X->end, 0);
                    }
                }
            }
            // A transition in that stays holds the start, as to the right: moved out from under
            // it, the start left the transition inside the clip.

            // Cut back to the start of its crossfade, not to less than a frame (a clip whose start
            // lies at the crossfade's start was left with no length).
            if (to && R && to->sourceOut() && !lsel(to->sourceOut()) && !rsel(to) &&
                to->start - X->start + EPS >= frame)
                X->ResizeAndTrim(X->start, to->start, 0);
            if (L && !R) {
                if (!ti) X->ResizeAndTrim(X->start + d, X->end, 0);
            } else if (R && !L) {
                if (!to) X->ResizeAndTrim(X->start, X->end + d, 0);
            } else if (!ti && !to) {
                X->move(X->start + d, X->end + d, X->trackp, 0);
            } else if (to && !ti) {
                // As to the right: with the transition's right edge the clip moves whole; else its
                // start runs out, on earlier media as far as there is, then the window slides.
                if (rsel(to)) {
                    X->move(X->start + d, X->end + d, X->trackp, 0);
                } else {
                    const Media m = mediaOf(X);
                    // Slides the window only when the material before in is too short. With
                    // earliest 0, in 1, length 4 and d = -3 it becomes 3 to 7, leaving the 3 that
                    // the resize uncovers.
                    if (m.limited && m.in + d < m.earliest) X->Trim(m.earliest - d, m.earliest - d + (m.out - m.in));
                    X->ResizeAndTrim(X->start + d, X->end, 0);
                }
            } else if (ti && !to) {
                // The start stays under its transition, so a move left only shortens the clip at
                // its end.
                X->ResizeAndTrim(X->start, X->end + d, 0);
            } else {
                // Held between two transitions: the clip stays and its material slips.
                slip(X, -d);
                if (TwClip* l = TwClipEx(X).linkedClip(); l && !lsel(l)) slip(l, -d);
            }
        }
    }
}

// ------------------------------------------------------------------ keyboard shift

void TwTimelineTracks::ShiftSelectedClips(double dt)
{
    if (!timeline) return;
    sbWIS s;
    {
        XoAccessLocker lock;
        // The lock covers just this reading; MovePartsFindLimits and MoveParts take their own.
        s.analyse(timeline);
    }
    // Taken before anything moves, as done compares against it to tell whether the shift had any
    // effect.
    const TwTimelineEditState before = TwTimelineEditStateOf(timeline);
    auto done = [&](int which) {
        // A shift that left everything where it was records nothing.
        if (TwTimelineEditStateIs(timeline, before)) return;
        emit ProjectChanged();
        emit EndOperationSignal();
        XoHoldProject(timeline->project, tr("Move clips"));
        // Inverted start values, to be replaced by the limits that the message reports after the
        // move.
        double from = END, to = -END;
        {
            XoAccessLocker lock;
            timeline->timeLimits(&from, &to, which);
        }
        MessageFT(0, from, to);
    };
    if (s.items == 0 && s.parts == 0) {
        VmMessage(tr("Nothing moved: no clip is selected."));
        return;
    }
    // No single edges are selected, so whole clips move by the rules of the drop mode: 2
    // overwrites, 1 inserts, anything else is a plain move. The limit calls can change both n and
    // d, and a d within EPS of zero ends the shift.
    if (s.parts == 0) {
        int n = 0;
        double d = dt;
        if (clipDropMode == 2) {
            if (MoveClipsFindLimitsOverwrite(&n, &d, 0) && std::fabs(d) > EPS) {
                MoveClipsOverwrite(n, d, 0);
                refresh();
                done(1);
            }
        } else if (clipDropMode == 1) {
            TwClip* first;
            {
                XoAccessLocker lock;
                first = TwClipFirstSelected(timeline);
            }
            if (!first) return;
            // Has to be set before the insert calls. The keyboard gives no track to drop on, so
            // the first selected clip's track serves.
            overTrack = first->track();
            if (MoveClipsFindLimitsInsert(&n, &d, 0, 0) && std::fabs(d) > EPS) {
                MoveClipsInsert2(n, d, 0);
                refresh();
                done(1);
            }
        } else {
            if (MoveClipsFindLimits(&n, &d, 0) && std::fabs(d) > EPS) {
                MoveClips(n, d, 0);
                refresh();
                done(1);
            }
        }
        return;
    }
    // Window fully open and band inverted, so that only the selected items narrow the one and fill
    // the other. No snapping is asked for: the null pointer skips it.
    double lo = -END, hi = END, a = END, b = -END;
    MovePartsFindLimits(&lo, &hi, &a, &b, nullptr);
    // Brings the wanted shift into the window and out of the band; zero means no move is possible
    // and nothing is recorded.
    const double d = twtl::partsDelta(dt, lo, hi, a, b);
    if (d == 0) return;
    MoveParts(d);
    refresh();
    done(2);
}
