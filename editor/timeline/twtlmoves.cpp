// Moving the selected clips of the track view: the destination rule, the fill-mode limit search
// and live move, the overwrite-mode search and move, the insert-mode search and move through a
// temporary timeline, and moving or copying selected filters. These change the model and
// record no undo point: the pointer and keyboard handlers record "Move clips" once a gesture.
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twtlgesture.h"
#include "twmodifiers.h"
#include "xoaccess.h"

using twtl::Window;

namespace {
constexpr double EPS = TW_TIME_EPS;
constexpr double END = TW_TIME_END;
constexpr double INF = 1e300;

TwClipDD* W(TwClip* c)
{
    if (TwClipDD* d = TwClipDDOf(c)) return d;
    static thread_local TwClipDD scratch;
    return &scratch;
}

bool sel(const TwClip* c) { return c->leftSelected && c->rightSelected; }
bool audioKind(const VmTrack* t) { return t->kind == 2; }

double bStart(TwClip* c)
{
    double f;
    TwClipEx(c).bounds(&f, nullptr);
    return f;
}

double cut(TwClip* t) { return TwClipEx(t).cutpoint(); }

// The earliest time a moving clip takes along: its start bound, or, with a fade-in (an incoming
// transition without an incoming clip, which travels with it), its start and the fade-in's.
double movingStart(TwClip* c, double bl)
{
    if (TwClip* ti = c->transitionIn(); ti && !ti->sourceIn()) return std::min({bl, c->start, ti->start});
    return bl;
}

// A clip's media room: unlimited when it reports no limits.
struct Room {
    bool limited = false;
    double earliest = -END, in = 0, out = 1, latest = END;
    double head() const { return limited ? in - earliest : INF; }
    double tail() const { return limited ? latest - out : INF; }
};

Room roomOf(TwClip* c)
{
    Room r;
    double e, i, o, l;
    if (c->TrimInfo(&e, &i, &o, &l)) {
        r.limited = true;
        r.earliest = e;
        r.in = i;
        r.out = o;
        r.latest = l;
    }
    return r;
}

int whichOf(const TwClip* c) { return (c->containsVideo() ? 1 : 0) | (c->containsAudio() ? 2 : 0); }

// Takes a clip or transition off its track and reports the range it leaves.
void liftOff(TwClip* c)
{
    VmTrack* t = c->trackp;
    const double s = c->start, e = c->end;
    c->removeFromTimeline();
    if (t) t->beenChanged(2, s, e, whichOf(c), 0);
}

void clampCut(TwClip* t)
{
    TwClipDD* d = W(t);
    if (d->cutPoint < t->start) d->cutPoint = t->start;
    if (d->cutPoint > t->end) d->cutPoint = t->end;
}

void settle(TwClip* c)
{
    c->paramInputsRepair(0);
    TwClipEx(c).refreshInTwParams();
}

// Enabled tracks from the bottom of the display up (or from the top down).
std::vector<VmTrack*> enabledTracks(VmTimeline* tl, bool topDown)
{
    std::vector<VmTrack*> v;
    if (!tl) return v;
    for (VmTrack* t = tl->bottom; t; t = t->above)
        if (!t->switchedOff) v.push_back(t);
    if (topDown) std::reverse(v.begin(), v.end());
    return v;
}

// The selected material clips of a track, each once, in the order a move of dt must take them:
// from the left for dt <= 0, from the right otherwise. take(c) moves c; it may put c back on the
// same track, which the running threshold passes by.
template <class F>
void takeSelected(VmTrack* t, double dt, F take)
{
    double s = dt <= 0 ? -END : END;
    for (int guard = 0; guard < 10000000; ++guard) {
        TwClip* c = nullptr;
        if (dt <= 0) {
            for (TwClip* x = t->clipMatFirst(); x; x = x->nextMat())
                if (sel(x) && x->end > s) {
                    c = x;
                    break;
                }
        } else {
            for (TwClip* x = t->clipMatFirst(); x; x = x->nextMat())
                if (sel(x) && x->start < s) c = x;
        }
        if (!c) return;
        take(c);
        s = dt <= 0 ? c->end + EPS : c->start - EPS;
    }
}

// The same for the transitions of a track that a predicate names.
template <class P, class F>
void takeTransitions(VmTrack* t, double dt, P marked, F take)
{
    double s = dt <= 0 ? -END : END;
    for (int guard = 0; guard < 10000000; ++guard) {
        TwClip* c = nullptr;
        for (TwClip* x = t->transitionFirst(); x; x = x->transNext()) {
            if (!marked(x)) continue;
            if (dt <= 0 && x->end > s) {
                c = x;
                break;
            }
            if (dt > 0 && x->start < s) c = x;
        }
        if (!c) return;
        take(c);
        s = dt <= 0 ? c->end + EPS : c->start - EPS;
    }
}

// For one overwrite search or move, the transitions that travel with the selected clips in the
// other modes count as selected too: a fade-in or fade-out of a selected clip and a transition
// between two selected clips. Left behind, they were deleted under the moved clip or kept over
// no clip, and two moved clips overlapped without their transition.
class TravellingSelected {
public:
    explicit TravellingSelected(VmTimeline* tl) : tl_(tl)
    {
        for (VmTrack* t = tl->bottom; t; t = t->above)
            for (TwClip* x = t->transitionFirst(); x; x = x->transNext()) {
                if (sel(x)) continue;
                TwClip* a = x->sourceIn();
                TwClip* b = x->sourceOut();
                if ((!a && !b) || (a && !sel(a)) || (b && !sel(b))) continue;
                was_[x] = {x->leftSelected, x->rightSelected};
                x->leftSelected = x->rightSelected = 1;
            }
    }
    ~TravellingSelected()
    {
        if (was_.empty()) return;
        for (VmTrack* t = tl_->bottom; t; t = t->above)
            for (TwClip* x = t->transitionFirst(); x; x = x->transNext())
                if (auto it = was_.find(x); it != was_.end()) {
                    x->leftSelected = it->second.first;
                    x->rightSelected = it->second.second;
                }
    }
    TravellingSelected(const TravellingSelected&) = delete;
    TravellingSelected& operator=(const TravellingSelected&) = delete;

private:
    VmTimeline* tl_;
    std::unordered_map<TwClip*, std::pair<unsigned char, unsigned char>> was_;
};

// Shortens a clip to end (or start) at t; a remnant shorter than a frame is deleted.
void cutEndOrDelete(TwClip* c, double t, double frame)
{
    if (t - c->start + EPS < frame)
        TwClipEx::deleteProperly(c);
    else
        c->ResizeAndTrim(c->start, t, 0);
}

void cutStartOrDelete(TwClip* c, double t, double frame)
{
    if (c->end - t + EPS < frame)
        TwClipEx::deleteProperly(c);
    else
        c->ResizeAndTrim(t, c->end, 0);
}

void copyLook(TwClip* from, TwClip* to)
{
    TwClipDD* s = TwClipDDOf(from);
    TwClipDD* d = TwClipDDOf(to);
    if (!s || !d) return;
    if (s->title) {
        delete d->title;
        d->title = new QString(*s->title);
    }
    d->iconMode = s->iconMode;
    if (d->icons) d->icons->Update(to);
}
} // namespace

// ------------------------------------------------------------------ destination rule

VmTrack* TwTimelineTracks::destinationTrack(VmTrack* source, int n, bool sameKind)
{
    if (!source) return nullptr;
    VmTrack* d = source;
    for (int k = 0; k < std::abs(n) && d; ++k) {
        d = n > 0 ? d->below : d->above;
        while (d && d->switchedOff) d = n > 0 ? d->below : d->above;
    }
    if (d && sameKind && audioKind(d) != audioKind(source)) return nullptr;
    return d;
}

// ------------------------------------------------------------------ fill mode

int TwTimelineTracks::MoveClipsFindLimits(int* trackDelta, double* dt, int)
{
    if (!timeline || !trackDelta || !dt) return 0;
    XoAccessLocker lock;
    const std::vector<VmTrack*> tracks = enabledTracks(timeline, false);
    auto scan = [&](int n, double d, Window& w) {
        for (VmTrack* T : tracks) {
            VmTrack* D = nullptr;
            bool looked = false;
            for (TwClip* C = T->clipMatFirst(); C; C = C->nextMat()) {
                if (!sel(C)) continue;
                if (!looked) {
                    D = destinationTrack(T, n, true);
                    looked = true;
                }
                if (!D) return true;
                double bl, bh;
                TwClipEx(C).bounds(&bl, &bh);
                w.atLeast(-movingStart(C, bl));
                w.atMost(END - bh);
                TwClip* ti = C->transitionIn();
                TwClip* to = C->transitionOut();
                if (ti && ti->sourceIn() && !ti->leftSelected) {
                    if (d + bl > ti->end) {
                        w.atLeast(ti->end - bl);
                    } else {
                        w.atMost(ti->start - bh);
                        w.atLeast(0);
                    }
                }
                if (to && to->sourceOut() && !to->rightSelected) {
                    if (to->start > d + bh) {
                        w.atMost(to->start - bh);
                    } else if (to->start < d + bl) {
                        w.atLeast(to->start - C->start);
                    } else {
                        w.atLeast(to->end - C->end);
                        w.atMost(to->end - C->end);
                    }
                }
                // ti travels with C when selected or a fade-in; a clip that stays then meets ti,
                // except one reaching past ti's end, which meets C's bounds as usual
                const bool tiMoves = ti && (sel(ti) || !ti->sourceIn());
                const bool toMoves = to && (sel(to) || !to->sourceOut());
                for (TwClip* X = D->clipMatFirst(); X && X->start < w.hi + C->end; X = X->nextMat()) {
                    if (sel(X)) continue;
                    if (tiMoves && X->end <= d + ti->end) {
                        if (TwClip* xo = X->transitionOut(); xo && !sel(xo)) w.atLeast(xo->end - ti->start);
                        if (d + ti->start < X->end) {
                            const Room xr = roomOf(X);
                            if (xr.limited) {
                                w.atMost(xr.tail());
                                w.atMost(xr.tail() - (ti->end - X->end));
                            }
                            w.atLeast(X->start - ti->start);
                            w.atLeast(X->end - ti->end); // X ends within ti
                        } else {
                            w.atLeast(X->end - cut(ti));
                        }
                    } else if (toMoves && X->start >= d + to->start) {
                        // C's travelling fade-out reaches over a clip that stays after it only
                        // when that clip can reach back under the whole fade (it becomes the
                        // fade's outgoing clip), and never over that clip's fade-in
                        if (roomOf(X).head() + EPS >= to->end - to->start)
                            w.atMost(X->start - cut(to));
                        else
                            w.atMost(X->start - to->end);
                        if (TwClip* xi = X->transitionIn(); xi && !sel(xi)) w.atMost(xi->start - to->end);
                    } else {
                        double xl, xh;
                        TwClipEx(X).bounds(&xl, &xh);
                        if (d + bl + EPS < xh && xl + EPS < d + bh) {
                            w.atLeast(xh - bl);
                            w.atMost(xl - bh);
                            break;
                        }
                        if (d + bl + EPS < xh)
                            w.atMost(xl - bh);
                        else
                            w.atLeast(xh - bl);
                    }
                }
                if (w.empty()) return false;
                const Room cr = roomOf(C);
                // A fade travelling with C: C cannot take over a stationary transition on that side.
                const bool fadeIn = ti && !ti->sourceIn();
                const bool fadeOut = to && !to->sourceOut();
                for (TwClip* Y = D->transitionFirst(); Y; Y = Y->transNext()) {
                    if (sel(Y)) {
                        w.atLeast(-Y->start);
                    } else if (d + C->start > Y->end) {
                        w.atLeast(Y->end - C->start);
                    } else if (d + C->end < Y->start) {
                        w.atMost(Y->start - C->end);
                    } else if (Y->sourceIn() == C || Y->sourceOut() == C) {
                        // C's own transition: the rules on ti and to hold.
                    } else {
                        const double cp = cut(Y);
                        if ((!Y->sourceIn() && fadeOut) || (!Y->sourceOut() && fadeIn)) {
                            // C may touch it, not overlap it
                            if (d + C->start + EPS > Y->end) {
                                w.atLeast(Y->end - C->start);
                            } else if (d + C->end < Y->start + EPS) {
                                w.atMost(Y->start - C->end);
                            } else {
                                w.atLeast(Y->end - C->start);
                                w.atMost(Y->start - C->end);
                            }
                        } else if (!Y->sourceIn()) {
                            // C would become its incoming clip: C's end bound on the cut point.
                            w.atMost(Y->end - C->end);
                            if (cr.tail() + EPS < Y->end - cp) {
                                w.atMost(Y->start - C->end);
                                w.atLeast(Y->end - C->start);
                            } else {
                                w.atLeast(cp - bh);
                                w.atMost(cp - bh);
                            }
                        } else if (!Y->sourceOut()) {
                            // C would become its outgoing clip: C's start bound on the cut point,
                            // C covering the transition to its end. Without the head room for that
                            // C may not touch it.
                            if (cr.head() >= cp - Y->start) {
                                w.atLeast(cp - bl);
                                w.atMost(cp - bl);
                            } else {
                                w.atMost(Y->start - C->end);
                                w.atLeast(Y->end - C->start);
                            }
                            w.atLeast(Y->end - C->end);
                        } else {
                            w.atLeast(Y->end - C->start);
                            w.atMost(Y->start - C->end);
                        }
                    }
                }
            }
        }
        return false;
    };
    return twtl::nearestWindow(trackDelta, dt, scan);
}

void TwTimelineTracks::MoveClips(int n, double dt, int)
{
    if (!timeline) return;
    XoAccessLocker lock;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->transitionFirst(); c; c = c->transNext()) {
            TwClipDD* d = W(c);
            d->moveMark = 0;
            d->savedNeighbourA = c->sourceIn();
            d->savedNeighbourB = c->sourceOut();
        }
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            TwClipDD* d = W(c);
            TwClip* ti = c->transitionIn();
            TwClip* to = c->transitionOut();
            d->savedNeighbourA = ti;
            d->savedNeighbourB = to;
            if (!sel(c)) {
                d->moveMark = 0;
                continue;
            }
            d->moveMark = 1;
            TwClipEx(c).bounds(&d->savedFrom, &d->savedTo);
            if (ti && (sel(ti) || !ti->sourceIn() || sel(ti->sourceIn()))) W(ti)->moveMark = 1;
            if (to && (sel(to) || !to->sourceOut() || sel(to->sourceOut()))) W(to)->moveMark = 1;
        }

    for (VmTrack* T : enabledTracks(timeline, n < 0)) {
        VmTrack* D = destinationTrack(T, n, false);
        if (!D) continue;
        takeSelected(T, dt, [&](TwClip* C) {
            TwClipDD* cd = W(C);
            C->ResizeAndTrim(cd->savedFrom, cd->savedTo, 0);
            liftOff(C);
            D->clipPlace(C, C->start + dt, C->end + dt);
            settle(C);
            // Stationary transitions the clip now reaches into take it again where its media allows.
            const Room r = roomOf(C);
            if (TwClip* Y = D->transitionFind(C->start);
                Y && !W(Y)->moveMark && (!Y->sourceOut() || Y->sourceOut() == C) && Y->start < C->start &&
                (!r.limited || r.head() >= C->start - Y->start))
                C->ResizeAndTrim(Y->start, C->end, 0);
            const Room r2 = roomOf(C);
            if (TwClip* Y = D->transitionFind(C->end - 2e-5);
                Y && !W(Y)->moveMark && (!Y->sourceIn() || Y->sourceIn() == C) && Y->end > C->end &&
                (!r2.limited || r2.tail() + EPS >= Y->end - C->end))
                C->ResizeAndTrim(C->start, Y->end, 0);
        });
        takeTransitions(
            T, dt, [](TwClip* x) { return W(x)->moveMark != 0; },
            [&](TwClip* P) {
                const double cp = cut(P);
                TwClipDD* pd = W(P);
                liftOff(P);
                pd->moveMark = 0; // taken: a transition coming back to this track is not taken again
                // The neighbours that stay end or start at its cut point.
                if (TwClip* a = pd->savedNeighbourA; a && !W(a)->moveMark && a->trackp == T && a->end > cp + EPS)
                    a->ResizeAndTrim(a->start, cp, 0);
                if (TwClip* b = pd->savedNeighbourB; b && !W(b)->moveMark && b->trackp == T && b->start + EPS < cp)
                    b->ResizeAndTrim(cp, b->end, 0);
                const double at = cp + dt;
                TwClip* A = D->clipMatFind(at);
                if (!A && D->clipMatFirst()) A = D->clipMatFind(at - 2e-5);
                if (A && std::fabs(A->start - at) < EPS) A = A->backMat();
                const double s = P->start + dt, e = P->end + dt;
                // behind A's own transitions that start before it (A's fade-out before a fade-in)
                while (A && A->next && A->next->isTransition() && A->next->start <= s + EPS) A = A->next;
                D->transitionPlaceAfter(P, s, e, A, 0);
                settle(P);
                pd->cutPoint = cp + dt;
                clampCut(P);
                // Its own moved clips also when, cut to their bounds, they only touch it (a cut point
                // at its end or start): left apart, the transition lay over nothing.
                if (TwClip* m = P->backMat(); m && (!m->transitionOut() || m->transitionOut() == P) &&
                                              (m->end > P->start + EPS || (m == pd->savedNeighbourA && sel(m))) &&
                                              std::fabs(m->end - P->end) >= EPS)
                    m->ResizeAndTrim(m->start, P->end, 0);
                if (TwClip* m = P->nextMat(); m && (!m->transitionIn() || m->transitionIn() == P) &&
                                              (m->start < P->end || (m == pd->savedNeighbourB && sel(m))) &&
                                              std::fabs(m->start - P->start) >= EPS) {
                    const Room r = roomOf(m);
                    if (!(m->start > P->start + EPS && r.limited) || r.head() + EPS >= m->start - P->start)
                        m->ResizeAndTrim(P->start, m->end, 0);
                }
            });
    }
}

// ------------------------------------------------------------------ overwrite mode

int TwTimelineTracks::MoveClipsFindLimitsOverwrite(int* trackDelta, double* dt, int transitionsBlock)
{
    if (!timeline || !trackDelta || !dt) return 0;
    XoAccessLocker lock;
    TravellingSelected travelling(timeline);
    const std::vector<VmTrack*> tracks = enabledTracks(timeline, false);
    auto scan = [&](int n, double d, Window& w) {
        for (VmTrack* T : tracks) {
            bool looked = false;
            VmTrack* D = nullptr;
            auto dest = [&]() {
                if (!looked) {
                    D = destinationTrack(T, n, true);
                    looked = true;
                }
                return D;
            };
            for (TwClip* P = T->transitionFirst(); P; P = P->transNext()) {
                if (!sel(P)) continue;
                if (!dest()) return true;
                w.atLeast(-P->start);
                w.atMost(END - P->end);
                for (TwClip* Q = D->transitionFirst(); Q && Q->start < w.hi + P->end; Q = Q->transNext()) {
                    if (Q == P || (sel(Q) && !transitionsBlock)) continue;
                    if (Q->end <= d + P->start) {
                        w.atLeast(Q->end - P->start);
                    } else if (Q->start < d + P->end) {
                        w.atLeast(Q->end - P->start);
                        w.atMost(Q->start - P->end);
                        break;
                    } else {
                        w.atMost(Q->start - P->end);
                    }
                }
                if (w.empty()) return false;
                if ((P->sourceIn() && sel(P->sourceIn())) || (P->sourceOut() && sel(P->sourceOut()))) continue;
                // Alone: it must land where clips of D reach into it from both sides.
                const double c = d + cut(P), ps = d + P->start, pe = d + P->end;
                TwClip* X = D->clipMatFind(c);
                double gs = 0, ge = 0;
                if (!X) {
                    D->freeSegmentMat(c, &gs, &ge);
                    if ((gs < ps && pe < ge) || (ps < gs && ge < pe)) {
                        X = nullptr;
                    } else if (ps >= gs && pe >= ge && !(ps == gs && pe == ge)) {
                        X = D->clipMatFind(ge);
                        if (!X) X = D->clipMatFind(gs - 2e-5);
                    } else {
                        X = D->clipMatFind(gs - 2e-5);
                        if (!X) X = D->clipMatFind(ge);
                    }
                    if (!X) {
                        w.atLeast(gs - P->start);
                        w.atMost(gs - P->start);
                        w.atLeast(ge - P->end);
                        w.atMost(ge - P->end);
                        continue;
                    }
                }
                double xl, xh;
                TwClipEx(X).bounds(&xl, &xh);
                const Room xr = roomOf(X);
                if (xl <= ps && xh <= pe) {
                    w.atMost(xh - P->start);
                    w.atLeast(xh - P->end);
                    w.atLeast(xl - P->start);
                    if (xr.limited) w.atMost(xr.tail() - (P->end - X->end));
                    TwClip* N = D->clipMatFind(xh);
                    TwClip* Y = D->transitionFind(xh - 2e-5);
                    if ((!N || N == X) && Y && !sel(Y) && Y->sourceIn()) {
                        double fs, fe;
                        D->freeSegmentMat(xh, &fs, &fe);
                        w.atMost(X->start - P->end);
                        w.atLeast(fe - P->end);
                    } else if (N && N != X) {
                        double nl, nh;
                        TwClipEx(N).bounds(&nl, &nh);
                        w.atMost(nh - P->end);
                        const Room nr = roomOf(N);
                        if (nr.limited && nr.head() < N->start - (w.lo + P->start)) {
                            if (nl < pe)
                                w.atLeast((N->start - P->start) - nr.head());
                            else
                                w.atMost(nl - P->end);
                        }
                    }
                } else if (xl >= ps && xh >= pe) {
                    w.atLeast(xl - P->end);
                    w.atMost(xh - P->end);
                    w.atMost(xl - P->start);
                    if (xr.limited && xr.head() < X->start - (w.lo + P->start)) {
                        if (xl < pe)
                            w.atLeast((X->start - P->start) - xr.head());
                        else
                            w.atMost(xl - P->end);
                    }
                    if (TwClip* M = D->clipMatFind(xl - 2e-5); M && M != X) {
                        double ml, mh;
                        TwClipEx(M).bounds(&ml, &mh);
                        w.atLeast(ml - P->start);
                        const Room mr = roomOf(M);
                        if (mr.limited && mr.tail() < (w.hi + P->end) - M->end) w.atMost(mr.tail() - (P->end - M->end));
                    }
                }
                if (ps < xl && xh < pe) {
                    w.atLeast(xl - P->start);
                    w.atMost(xh - P->end);
                }
                if (xl < ps && pe < xh) {
                    w.atMost(xl - P->start);
                    w.atLeast(xh - P->end);
                }
            }
            for (TwClip* C = T->clipMatFirst(); C; C = C->nextMat()) {
                if (!sel(C)) continue;
                if (!dest()) return true;
                double bl, bh;
                TwClipEx(C).bounds(&bl, &bh);
                w.atLeast(-bl);
                w.atMost(END - bh);
            }
        }
        return false;
    };
    Window win;
    if (!twtl::nearestWindow(trackDelta, dt, scan, &win)) return 0;
    double delta = *dt;
    const std::vector<VmTrack*> tracks2 = enabledTracks(timeline, false);

    // Edge snap to the clips and gaps of the source tracks, the moving clips at their places.
    if (!(TwModifierState() & 0x200)) {
        double s = END;
        for (VmTrack* T : tracks2)
            for (TwClip* C = T->clipMatFirst(); C; C = C->nextMat()) {
                if (!sel(C)) continue;
                double bl, bh;
                TwClipEx(C).bounds(&bl, &bh);
                auto span = [&](double b, double* x0, double* x1) {
                    if (TwClip* k = T->clipMatFind(b)) {
                        *x0 = k->start;
                        *x1 = k->end;
                    } else {
                        T->freeSegmentMat(b, x0, x1);
                    }
                };
                double x0, x1;
                const double b = bl + delta;
                span(b, &x0, &x1);
                if (std::fabs(b - x0) < std::fabs(s)) s = x0 - b;
                if (std::fabs(s) >= std::fabs(b - x1)) s = x1 - b;
                const double b2 = bh + delta;
                span(b2, &x0, &x1);
                if (std::fabs(b2 - x0) < std::fabs(s)) s = x0 - b2;
                if (std::fabs(b2 - x1) < std::fabs(s)) s = x1 - b2;
            }
        if (std::fabs(s) > EPS && DxByDtime(std::fabs(s)) <= 7) delta = std::clamp(delta + s, win.lo, win.hi);
    }
    // Frame snap: a moved clip edge on the frame grid, the smaller of the two frame moves.
    const double fps = timeSnap > 0 ? timeSnap : 25;
    double lower = -END, upper = END;
    bool any = false;
    for (VmTrack* T : tracks2)
        for (TwClip* C = T->clipMatFirst(); C; C = C->nextMat()) {
            if (!sel(C)) continue;
            any = true;
            for (double edge : {C->start, C->end}) {
                const double f = twtl::frameFloor(edge + delta, fps);
                const double lc = f - edge, uc = f + 1 / fps - edge;
                if (std::fabs(lc) < std::fabs(lower)) lower = lc;
                if (std::fabs(uc) < std::fabs(upper)) upper = uc;
            }
        }
    if (any) {
        lower = std::max(lower, win.lo);
        upper = std::min(upper, win.hi);
        delta = std::fabs(upper - delta) < std::fabs(lower - delta) ? upper : lower;
    }
    *dt = delta;
    return 1;
}

void TwTimelineTracks::MoveClipsOverwrite(int n, double dt, int)
{
    if (!timeline) return;
    XoAccessLocker lock;
    TravellingSelected travelling(timeline);
    // Cut points of the moving transitions before the clips move (a moved clip's re-attachment
    // may shift one that is placed after it)
    std::unordered_map<TwClip*, double> cutBefore;
    // and the moving clips they lie on: cut to its bounds, such a clip may only touch its
    // transition (a cut point at the transition's end or start) and still belongs to it
    std::unordered_map<TwClip*, std::pair<TwClip*, TwClip*>> clipsBefore;
    for (VmTrack* t : enabledTracks(timeline, false))
        for (TwClip* x = t->transitionFirst(); x; x = x->transNext())
            if (sel(x)) {
                cutBefore[x] = cut(x);
                TwClip* a = x->sourceIn();
                TwClip* b = x->sourceOut();
                clipsBefore[x] = {a && sel(a) ? a : nullptr, b && sel(b) ? b : nullptr};
            }
    // Ids for the pieces of split clips, above every id the move starts with: a piece placed while
    // a moved clip is lifted off must not take that clip's id, which its linked clip points to.
    unsigned nextPieceId = timeline->findNextClipId(1);
    const double frame = 1 / (timeSnap > 0 ? timeSnap : 25);
    for (VmTrack* T : enabledTracks(timeline, n < 0)) {
        VmTrack* D = destinationTrack(T, n, false);
        if (!D) continue;
        takeSelected(T, dt, [&](TwClip* C) {
            double bl, bh;
            TwClipEx(C).bounds(&bl, &bh);
            // Its transitions before it is cut to its bounds, after which it may only touch them.
            TwClip* tiC = C->transitionIn();
            TwClip* toC = C->transitionOut();
            if (std::fabs(C->start - bl) > EPS || std::fabs(C->end - bh) > EPS) C->ResizeAndTrim(bl, bh, 0);
            liftOff(C);
            const double ns = C->start + dt, ne = C->end + dt;
            // the clips that stay give way to C and to the transitions travelling with it
            const double ons = tiC && sel(tiC) ? std::min(ns, tiC->start + dt) : ns;
            const double one = toC && sel(toC) ? std::max(ne, toC->end + dt) : ne;
            const Room r = roomOf(C);
            double newStart = ns, newEnd = ne;
            // Transitions under the new range. Selected ones travel and are placed afterwards.
            std::unordered_set<TwClip*> done;
            for (int guard = 0; guard < 100000; ++guard) {
                TwClip* Y = nullptr;
                for (TwClip* y = D->transitionFirst(); y; y = y->transNext())
                    if (y->end > ns && y->start < ne && !sel(y) && !done.count(y)) {
                        Y = y;
                        break;
                    }
                if (!Y) break;
                done.insert(Y);
                const double cp = cut(Y);
                if (ns <= Y->start + EPS) {
                    if (Y->end <= ne + EPS) {
                        TwClipEx::deleteProperly(Y);
                    } else if (ne + EPS < cp) {
                        TwClipEx(Y).resize(ne, Y->end);
                        clampCut(Y);
                    } else if (r.tail() < Y->end - ne) {
                        TwClipEx::deleteProperly(Y);
                    } else {
                        // C takes the transition over as its incoming clip.
                        TwClip* old = Y->sourceIn();
                        if (old && !Y->sourceOut() && Y->start - old->start + EPS < frame) {
                            // a fade-out whose clip goes: nothing to take over
                            TwClipEx::deleteProperly(Y);
                            cutEndOrDelete(old, ns, frame);
                            continue;
                        }
                        W(Y)->cutPoint = ne;
                        newEnd = Y->end;
                        if (old) cutEndOrDelete(old, Y->start, frame);
                    }
                } else {
                    if (cp + EPS < ns) {
                        TwClipEx(Y).resize(Y->start, ns);
                        clampCut(Y);
                    } else if (r.head() < ns - Y->start) {
                        TwClipEx::deleteProperly(Y);
                    } else {
                        // C takes the transition over as its outgoing clip.
                        TwClip* old = Y->sourceOut();
                        if (old && !Y->sourceIn() && old->end - std::min(Y->end, ne) + EPS < frame) {
                            // a fade-in whose clip goes: nothing to take over
                            TwClipEx::deleteProperly(Y);
                            cutStartOrDelete(old, ne, frame);
                            continue;
                        }
                        W(Y)->cutPoint = ns;
                        newStart = Y->start;
                        if (Y->end > ne) Y->ResizeAndTrim(Y->start, ne, 0);
                        if (old) cutStartOrDelete(old, Y->end, frame);
                    }
                }
            }
            // Material clips under the new range, the moving ones aside.
            for (int guard = 0; guard < 100000; ++guard) {
                TwClip* X = nullptr;
                double xl = 0, xh = 0;
                for (TwClip* x = D->clipMatFirst(); x; x = x->nextMat()) {
                    if (sel(x)) continue;
                    TwClipEx(x).bounds(&xl, &xh);
                    if (xh > ons + EPS && xl + EPS < one) {
                        X = x;
                        break;
                    }
                }
                if (!X) break;
                if (xl + EPS >= ons && xh <= one + EPS) {
                    TwClipEx::deleteProperly(X);
                } else if (xl + EPS < ons && xh > one + EPS) {
                    TwClip* copy = X->copy(1, 1, 1);
                    if (copy) copy->id = nextPieceId++;
                    const double xe = X->end;
                    X->ResizeAndTrim(X->start, ons, 0);
                    if (TwClip* t = D->transitionFind(ons); t && t->end > ons) {
                        t->ResizeAndTrim(t->start, ons, 0);
                        clampCut(t);
                    }
                    if (copy) {
                        copyLook(X, copy);
                        copy->ResizeAndTrim(one, xe, 0);
                        D->clipPlace(copy, one, xe);
                        if (TwClip* t = D->transitionFind(one - 2e-5); t && t->start < one) {
                            t->ResizeAndTrim(one, t->end, 0);
                            clampCut(t);
                        }
                    }
                } else if (xl + EPS >= ons) {
                    X->ResizeAndTrim(one, X->end, 0);
                    if (TwClip* t = D->transitionFind(one - 2e-5); t && t->start < one) {
                        t->ResizeAndTrim(one, t->end, 0);
                        clampCut(t);
                    }
                } else {
                    X->ResizeAndTrim(X->start, ons, 0);
                    if (TwClip* t = D->transitionFind(ons); t && t->end > ons) {
                        t->ResizeAndTrim(t->start, ons, 0);
                        clampCut(t);
                    }
                }
            }
            D->clipPlace(C, ns, ne);
            if (std::fabs(newStart - ns) > EPS || std::fabs(newEnd - ne) > EPS) C->ResizeAndTrim(newStart, newEnd, 0);
            settle(C);
            if (TwClip* ti = C->transitionIn()) {
                if (sel(ti) || !ti->sourceIn()) {
                    W(ti)->cutPoint = cut(ti) + dt;
                    clampCut(ti);
                } else if (std::fabs(C->start - ti->start) > EPS) {
                    C->ResizeAndTrim(ti->start, C->end, 0);
                }
            }
            if (TwClip* to = C->transitionOut(); to && !sel(to) && std::fabs(C->end - to->end) > EPS)
                C->ResizeAndTrim(C->start, to->end, 0);
        });
        takeTransitions(
            T, dt, [](TwClip* x) { return sel(x) && W(x)->moveMark != 2; },
            [&](TwClip* P) {
                W(P)->moveMark = 2; // placed: not taken again from a track it comes back to
                // Its clips that stay end and start at its cut point; the moved ones were cut to
                // their bounds before they moved, and one may lie under its old place now.
                const double cp = cut(P);
                const auto before = cutBefore.find(P);
                const double moved = (before != cutBefore.end() ? before->second : cp) + dt;
                if (TwClip* a = P->sourceIn(); a && !sel(a)) a->ResizeAndTrim(a->start, cp, 0);
                if (TwClip* b = P->sourceOut(); b && !sel(b)) b->ResizeAndTrim(cp, b->end, 0);
                liftOff(P);
                const double s = P->start + dt, e = P->end + dt;
                D->transitionPlace(P, s, e, 0);
                settle(P);
                TwClip* A = D->clipMatFind(s);
                TwClip* B = D->clipMatFind(e - 2e-5);
                if (A && A == B) B = D->clipMatFind(e);
                if (B == A) B = nullptr;
                TwClip* ownA = nullptr;
                TwClip* ownB = nullptr;
                if (const auto own = clipsBefore.find(P); own != clipsBefore.end()) {
                    if (TwClip* a = own->second.first; a && a->trackp == D) ownA = a;
                    if (TwClip* b = own->second.second; b && b->trackp == D) ownB = b;
                }
                if (ownA) {
                    if (B == ownA) B = nullptr;
                    A = ownA;
                }
                if (ownB) {
                    if (A == ownB) A = nullptr;
                    B = ownB;
                }
                if ((A && sel(A)) || (B && sel(B))) {
                    // travelling with its clip: a moved clip that starts under it is its outgoing
                    // clip (a fade-in), one that ends under it its incoming clip (a fade-out); any
                    // other clip joins it only from under it
                    if (A && A != ownA && sel(A) && A->start + EPS >= s) {
                        if (!B) B = A;
                        A = nullptr;
                    }
                    if (B && B != ownB && sel(B) && B->end <= e + EPS) {
                        if (!A) A = B;
                        B = nullptr;
                    }
                    if (A && A != ownA && A->end <= s + EPS) A = nullptr;
                    if (B && B != ownB && B->start + EPS >= e) B = nullptr;
                }
                if ((A && sel(A)) || (B && sel(B)))
                    W(P)->cutPoint = moved; // it moved with its clips: their cut moves with it
                else if (B)
                    W(P)->cutPoint = B->start;
                else if (A)
                    W(P)->cutPoint = A->end;
                if (A && std::fabs(A->end - P->end) > EPS) A->ResizeAndTrim(A->start, P->end, 0);
                if (B && std::fabs(B->start - P->start) >= EPS) B->ResizeAndTrim(P->start, B->end, 0);
                clampCut(P);
            });
    }
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->transitionFirst(); c; c = c->transNext())
            if (W(c)->moveMark == 2) W(c)->moveMark = 0;
}

// ------------------------------------------------------------------ insert mode

int TwTimelineTracks::MoveClipsFindLimitsInsert(int* trackDelta, double* dt, int flag, int snap)
{
    if (!timeline || !trackDelta || !dt || !fragments || fragments->points() == 0) return 0;
    double s0 = END;
    int count = 0;
    {
        XoAccessLocker lock;
        for (VmTrack* T : enabledTracks(timeline, false))
            for (TwClip* C : TwTrackEx(T).selectedMaterials()) {
                ++count;
                s0 = std::min(s0, bStart(C));
            }
    }
    if (count == 0) return MoveClipsFindLimitsOverwrite(trackDelta, dt, flag);
    XoAccessLocker lock;
    const std::vector<VmTrack*> tracks = enabledTracks(timeline, false);
    const TwSplitArray& F = *fragments;
    const int np = F.points();
    VmTrack* under = overTrack && timeline->contains(overTrack) ? overTrack : nullptr;
    // The search passes window after window: the occupied clips under the pointer are found by
    // one walk of its track, and the bounds of the moving clips (per enabled track, in chain
    // order) are taken once.
    VmTrackFinder occupied(under, VmTrackFinder::Material);
    std::vector<std::pair<VmTrack*, std::vector<std::pair<double, double>>>> moving;
    for (VmTrack* T : tracks) {
        std::vector<std::pair<double, double>> bounds;
        for (TwClip* C : TwTrackEx(T).selectedMaterials()) {
            double bl, bh;
            TwClipEx(C).bounds(&bl, &bh);
            bounds.emplace_back(movingStart(C, bl), bh);
        }
        if (!bounds.empty()) moving.emplace_back(T, std::move(bounds));
    }
    auto scan = [&](int n, double d, Window& w) {
        const double s = s0 + d;
        // The first edit point not before s - 1e-5.
        int lo = 0, hi = np;
        while (lo < hi) {
            const int m = (lo + hi) / 2;
            if (F.point(m) < s - EPS)
                lo = m + 1;
            else
                hi = m;
        }
        if (lo < np && std::fabs(F.point(lo) - s) < EPS) {
            w.atLeast(F.point(lo) - s0);
            w.atMost(F.point(lo) - s0);
        } else if (lo == 0) {
            w.atLeast(F.point(0) - s0);
            w.atMost(F.point(0) - s0);
        } else if (lo == np) {
            w.atLeast(END);
            w.atMost(-END);
        } else {
            const double p = F.point(lo - 1), q = F.point(lo);
            TwClip* x = under ? occupied.find((p + q) / 2) : nullptr;
            if (x && !sel(x)) {
                // Occupied: an empty window whose edges lead the search on to the next point.
                w.atLeast(q - s0);
                w.atMost(p - s0);
            } else {
                w.atLeast(p - s0);
                w.atMost(q - s0);
            }
        }
        for (const auto& [T, bounds] : moving) {
            if (!destinationTrack(T, n, true)) return true;
            for (const auto& [bl, bh] : bounds) {
                w.atLeast(-bl);
                w.atMost(END - bh);
            }
        }
        return false;
    };
    const double req = *dt;
    Window win;
    if (!twtl::nearestWindow(trackDelta, dt, scan, &win)) return 0;
    if (req < win.lo || req > win.hi) return 1;
    double delta = req;
    if (snap) {
        const double e = std::fabs(win.hi - delta) < std::fabs(delta - win.lo) ? win.hi : win.lo;
        if (DxByDtime(std::fabs(e - delta)) <= 7) delta = e;
    }
    const double fps = timeSnap > 0 ? timeSnap : 25;
    const double x = s0 + delta;
    double f = twtl::frameFloor(x, fps);
    double g = f + 1 / fps;
    f = std::max(f, s0 + win.lo);
    g = std::min(g, s0 + win.hi);
    delta = std::fabs(g - s0) < std::fabs(f - s0) ? g - s0 : f - s0;
    *dt = delta;
    return 1;
}

void TwTimelineTracks::MoveClipsInsert2(int n, double dt, int)
{
    if (!timeline) return;
    XoAccessLocker lock;
    // Marks: the moving clips and the transitions that travel with them.
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->transitionFirst(); c; c = c->transNext()) {
            TwClipDD* d = W(c);
            d->moveMark = 0;
            d->savedNeighbourA = d->savedNeighbourB = nullptr;
        }
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            if (!sel(c)) {
                W(c)->moveMark = 0;
                continue;
            }
            W(c)->moveMark = 1;
            if (TwClip* ti = c->transitionIn(); ti && (sel(ti) || !ti->sourceIn() || sel(ti->sourceIn()))) {
                W(ti)->moveMark = 1;
                W(ti)->savedNeighbourB = c;
            }
            if (TwClip* to = c->transitionOut(); to && (sel(to) || !to->sourceOut() || sel(to->sourceOut()))) {
                W(to)->moveMark = 1;
                W(to)->savedNeighbourA = c;
            }
        }
    ::VmProjectMarkClipsToShift(timeline);

    // Lift the moving clips onto a temporary timeline, one track for each enabled track.
    auto* tmp = new (std::nothrow) VmTimeline;
    std::vector<std::pair<VmTrack*, VmTrack*>> pairs;
    for (VmTrack* R : enabledTracks(timeline, true)) {
        VmTrack* P = tmp ? tmp->addTrack(nullptr) : nullptr;
        if (!P) break;
        P->kind = R->kind;
        pairs.emplace_back(R, P);
        for (int guard = 0; guard < 10000000; ++guard) {
            TwClip* C = nullptr;
            for (TwClip* x = R->clipMatFirst(); x; x = x->nextMat())
                if (W(x)->moveMark) {
                    C = x;
                    break;
                }
            if (!C) break;
            TwClip* ti = C->transitionIn();
            TwClip* to = C->transitionOut();
            liftOff(C);
            TwClip* travelIn = nullptr;
            TwClip* travelOut = nullptr;
            if (ti) {
                if (!W(ti)->moveMark) {
                    C->ResizeAndTrim(cut(ti), C->end, 0);
                } else {
                    if (TwClip* a = ti->sourceIn(); a && !W(a)->moveMark) a->ResizeAndTrim(a->start, cut(ti), 0);
                    liftOff(ti);
                    travelIn = ti;
                }
            }
            if (to) {
                if (!W(to)->moveMark) {
                    C->ResizeAndTrim(C->start, cut(to), 0);
                } else {
                    if (TwClip* b = to->sourceOut(); b && !W(b)->moveMark) b->ResizeAndTrim(cut(to), b->end, 0);
                    liftOff(to);
                    travelOut = to;
                }
            }
            W(C)->moveMark = 0; // on the temporary track now
            P->clipPlace(C, C->start, C->end);
            for (TwClip* t : {travelIn, travelOut})
                if (t) {
                    const double cp = cut(t);
                    P->transitionPlace(t, t->start, t->end, 0);
                    W(t)->cutPoint = cp;
                    clampCut(t);
                }
        }
    }

    // Insert them at their new place: the pairs run from the top, for n >= 0 from the bottom,
    // so that a track is filled before the clips moving out of it leave.
    if (n >= 0) std::reverse(pairs.begin(), pairs.end());
    std::vector<VmTrack*> dests;
    for (auto& [R, P] : pairs) {
        VmTrack* D = destinationTrack(R, n, false);
        dests.push_back(D ? D : R);
    }
    for (int guard = 0; guard < 10000000; ++guard) {
        // The clips of all tracks by their start bounds (on a tie in the walk's order): a push
        // that moves a linked clip on another track then meets there only the clips inserted
        // before it, as it would on its own track.
        size_t k = pairs.size();
        double best = INF;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (TwClip* f = pairs[i].second->clipMatFirst(); f && bStart(f) + EPS < best) {
                best = bStart(f);
                k = i;
            }
        if (k == pairs.size()) break;
        VmTrack* P = pairs[k].second;
        VmTrack* D = dests[k];
        TwClip* C = P->clipMatFirst();
        TwClip* ti = C->transitionIn();
        TwClip* to = C->transitionOut();
        if (to && to->sourceOut()) to = nullptr; // travels with the next clip
        double bl, bh;
        TwClipEx(C).bounds(&bl, &bh);
        const double ns = bl + dt, ne = bh + dt;
        const double tiCut = ti ? cut(ti) : 0, toCut = to ? cut(to) : 0;
        C->removeFromTimeline();
        if (ti) ti->removeFromTimeline();
        if (to) to->removeFromTimeline();

        // Room on D.
        double gs, ge;
        TwTrackEx(D).freeSegmentMat(ns, &gs, &ge);
        if (ge - gs > EPS) {
            if (ge < ne)
                if (TwClip* X = D->clipMatFind(ge)) TwShiftClipsRightRecursive(X, ne - bStart(X));
        } else if (TwClip* Y = D->transitionFind(ns)) {
            if (TwClip* b = Y->sourceOut())
                TwShiftClipsRightRecursive(b, ne - cut(Y));
            else if (TwClip* m = Y->nextMat(); m && bStart(m) <= ne)
                TwShiftClipsRightRecursive(m, ne - bStart(m));
        } else if (TwClip* X = D->clipMatFind(ns)) {
            // X stays before C when C's crossfade comes from it, or when its linked clip stays
            // before C's, which has landed already (the tail X has past it then, left by a
            // crossfade pushed apart, goes under C); not when C moves without its linked clip,
            // which has not landed then (X kept at C's place went under C and was lost)
            bool stays = ti && W(ti)->savedNeighbourA == X; // C's crossfade comes from X
            TwClip* xo = X->transitionOut();
            const uint32_t lcId = TwClipEx(C).linkedClipId();
            if (TwClip* lx = TwClipEx(X).linkedClip(); lx && lcId && (!xo || xo->sourceOut()))
                if (TwClip* lc = timeline->clipFindById(lcId); lc && sel(lc) && lc->trackp == lx->trackp)
                    stays = stays || lx->start + EPS < lc->start;
            // X stays only as the clip C's fade-in now comes from: ending with it, starting before
            // it (one lying wholly under the fade was left under C)
            const bool fadeFromX =
                ti && std::fabs(ti->end + dt - X->end) <= EPS && X->start + EPS < ti->start + dt;
            if (stays) {
                if (TwClip* m = X->nextMat(); m && bStart(m) < ne) TwShiftClipsRightRecursive(m, ne - bStart(m));
            } else if (!fadeFromX) {
                TwShiftClipsRightRecursive(X, ne - bStart(X));
            } else if (TwClip* m = X->nextMat(); m && bStart(m) < ne) {
                TwShiftClipsRightRecursive(m, ne - bStart(m));
            }
        }
        D->clipPlace(C, C->start + dt, C->end + dt);
        TwClip* linked = TwClipEx(C).linkedClip();
        // A linked clip still lifted gets its planned shift when it lands; what follows either of
        // them is limited once both have it.
        const uint32_t linkedId = TwClipEx(C).linkedClipId();
        const bool linkedLifted = linkedId && !linked && tmp && tmp->clipFindById(linkedId);
        {
            TwClip* before = C->backMat();
            const double planned = before ? W(before)->shiftRoom : 0;
            W(C)->shiftRoom = planned;
            // a linked clip that stayed keeps its own: given C's, it was shifted over what lies
            // before it
            if (linked && sel(linked)) W(linked)->shiftRoom = planned;
        }

        // The incoming side.
        if (ti) {
            TwClip* tb = C->transBack();
            TwClip* pm = C->backMat();
            bool usePm = pm != nullptr;
            if (pm && (pm->end + EPS < C->start || (std::fabs(pm->end - C->start) <= EPS && pm->transitionOut())))
                usePm = false;
            if ((!pm || usePm) && tb && (!pm || pm->transitionOut() == tb)) {
                if (TwClip* a = tb->sourceIn()) a->ResizeAndTrim(a->start, C->start, 0);
                delete tb;
            } else if (usePm) {
                // pm's fade-out starting under C (after it in the chain) goes the same way: C
                // brings its own incoming transition
                TwClip* po = C->next;
                if (po && po->isTransition() && po->start + EPS >= C->start && po->start + EPS < pm->end &&
                    po->end <= pm->end + EPS && (!po->sourceOut() || po->sourceOut() == C)) {
                    pm->ResizeAndTrim(pm->start, C->start, 0);
                    delete po;
                }
            }
            double rs = ti->start + dt, re = ti->end + dt;
            if (usePm && C->start <= pm->end + EPS) {
                rs = std::max(rs, pm->start);
                if (pm->end < re && roomOf(pm).limited) {
                    re = pm->end;
                    if (re - rs <= EPS) {
                        rs = C->start;
                        re = ti->end + dt;
                        usePm = false;
                    }
                }
            } else if (pm && pm->end + EPS < C->start) {
                rs = std::max(rs, pm->end);
                usePm = false;
            }
            // ti starts after the transition before it (pm's fade-in or crossfade) ends
            if (TwClip* tp = C->transBack()) rs = std::max(rs, tp->end);
            if (re - rs < EPS) {
                delete ti;
            } else {
                D->transitionPlace(ti, rs, re, 0);
                settle(ti);
                if (usePm && std::fabs(pm->end - re) > EPS) pm->ResizeAndTrim(pm->start, re, 0);
                W(ti)->cutPoint = tiCut + dt;
                clampCut(ti);
            }
        } else if (TwClip* t2 = C->transitionIn()) {
            // no further than C reaches: a transition ending after its outgoing clip reads back
            // as joined to other clips
            double rs = C->start, re = std::min(t2->end, C->end);
            if (to) re = std::min(re, to->start + dt); // nor into C's own fade-out
            if (re - rs < EPS) {
                rs = t2->start;
                re = C->start;
            }
            if (re - rs < EPS) {
                if (TwClip* a = t2->sourceIn()) a->ResizeAndTrim(a->start, C->start, 0);
                delete t2;
            } else if (std::fabs(rs - t2->start) > EPS || std::fabs(re - t2->end) > EPS) {
                t2->ResizeAndTrim(rs, re, 0);
                if (TwClip* a = t2->sourceIn()) a->ResizeAndTrim(a->start, re, 0);
                clampCut(t2);
            }
        } else if (TwClip* pm = C->backMat(); pm && pm->end > C->start + EPS) {
            if (std::fabs(pm->start - C->start) <= EPS)
                TwClipEx::deleteProperly(pm);
            else
                pm->ResizeAndTrim(pm->start, C->start, 0);
        }

        // The outgoing side.
        if (to) {
            double rs = to->start + dt, re = to->end + dt;
            TwClip* N = C->nextMat();
            bool useN = false;
            if (N && N->start >= re - EPS) {
                re = std::min(re, N->start);
            } else if (N) {
                useN = true;
                if (TwClip* ni = N->transitionIn()) delete ni;
                rs = std::max(rs, N->start);
                re = std::min(re, N->end);
                if (TwClip* t3 = N->transitionOut(); t3 && t3->start < re && t3->start >= rs) {
                    if (t3->end > re + EPS) {
                        t3->ResizeAndTrim(re, t3->end, 0);
                        if (TwClip* b = t3->sourceOut()) b->ResizeAndTrim(re, b->end, 0);
                        clampCut(t3);
                    } else {
                        re = t3->start;
                    }
                }
            }
            if (re - rs < EPS) {
                delete to;
            } else {
                D->transitionPlace(to, rs, re, 0);
                settle(to);
                if (useN && std::fabs(N->start - rs) > EPS) N->ResizeAndTrim(rs, N->end, 0);
                W(to)->cutPoint = toCut + dt;
                clampCut(to);
            }
        } else if (TwClip* t4 = C->transitionOut()) {
            double rs = std::max(t4->start, C->start);
            // after C's own incoming transition
            if (TwClip* t5 = C->transitionIn(); t5 && t5 != t4) rs = std::max(rs, t5->end);
            double re = t4->end;
            // C reaching past t4 (a crossfade the push shortened) keeps its end; t4 reaches it
            // over the clip after C
            if (TwClip* m = C->nextMat(); m && C->end > re + EPS && m->end + EPS >= C->end)
                if (TwClip* mt = m->transitionOut(); !mt || mt->start + EPS >= C->end) re = C->end;
            // C reaches across t4 only as far as its media goes.
            if (const Room cr = roomOf(C); cr.limited) re = std::min(re, C->end + std::max(0.0, cr.tail()));
            if (re - rs <= EPS) {
                delete t4;
            } else {
                if (std::fabs(C->end - re) >= EPS) C->ResizeAndTrim(C->start, re, 0);
                if (TwClip* m = C->nextMat(); m && m->start + EPS < C->end) m->ResizeAndTrim(rs, m->end, 0);
                if (std::fabs(t4->start - rs) > EPS || std::fabs(t4->end - re) > EPS) t4->ResizeAndTrim(rs, re, 0);
                clampCut(t4);
            }
        }
        if (!linkedLifted) {
            if (TwClip* m = C->nextMat()) TwClipsOffsetCheck(m);
            if (TwClip* m = linked ? linked->nextMat() : nullptr) TwClipsOffsetCheck(m);
        }
        settle(C);
    }
    // Transitions left alone on the temporary tracks have nowhere to go.
    for (auto& pr : pairs)
        while (pr.second->first) delete pr.second->first;
    // A clip that a push moved keeps its planned left shift only as far as the clip before it
    // allows (a sound whose picture was moved alone kept the shift planned where it stood, and
    // was shifted back over the clip that had pushed it).
    for (VmTrack* t : enabledTracks(timeline, false))
        if (TwClip* m = t->clipMatFirst()) TwClipsOffsetCheck(m);
    ::VmProjectShiftClipsLeft(timeline);
    delete tmp;
}

// ------------------------------------------------------------------ filters

void TwTimelineTracks::MoveFilters(TwClip* target, int copy)
{
    if (!timeline || !target) return;
    XoAccessLocker lock;
    TwClip* owner = target->owner ? target->owner : target;
    TwClip* place = target->owner ? target->filterNext() : owner->filterFirst();
    while (place && sel(place)) place = place->filterNext();
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->first; c; c = c->next)
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) W(f)->moveMark = sel(f) ? 1 : 0;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->first; c; c = c->next) {
            if (copy) {
                std::vector<TwClip*> marked;
                for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                    if (W(f)->moveMark) marked.push_back(f);
                for (TwClip* f : marked) {
                    if (TwClip* k = f->copy(1, 1, 1)) {
                        copyLook(f, k);
                        owner->filterAdd(k, place);
                    }
                    W(f)->moveMark = 0;
                }
            } else {
                int moved = 0;
                for (int guard = 0; guard < 1000000; ++guard) {
                    TwClip* f = c->filterFirst();
                    while (f && !W(f)->moveMark) f = f->filterNext();
                    if (!f) break;
                    f->removeFromTimeline();
                    owner->filterAdd(f, place);
                    W(f)->moveMark = 0;
                    ++moved;
                }
                if (moved) c->beenChanged(6, -1, 0);
            }
        }
    owner->beenChanged(6, -1, 0);
}
