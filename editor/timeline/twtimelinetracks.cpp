/*
 * Maps times to pixels, finds snap points, runs track and clip commands, and turns dropped or
 * pasted payloads into clips. Placement runs from PlaceClipFromTime into placeFromTime: derive
 * measures the payload, clipDropMode chooses fill (0), insert (1) or overwrite (anything else),
 * VmClipCreateUni makes one clip for the picture and one for the sound, and the two are linked by
 * id. Model changes during placement happen between XoAccessEnter and XoAccessLeave, and the
 * signal follows after that. Views enter themselves in a static list, so that code holding only a
 * timeline can find its view.
 */
#include "twtimelinetracks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twclipmaker.h"
#include "twedit.h"
#include "twmedia.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtracks.h"
#include "twundohook.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xolog.h"
#include "xopointer.h"
#include "xosbclipparams.h"

// Preferences the view reads; the preferences store, when built in, takes these over.
int XoClipIconMode = 2;
// Longest sound clip for which placeFromTime sets bit 0x80 of iconMode: at 120 a clip of length
// 120 still gets it, one of 121 does not.
int XoMaxWaveFormLength = 120;

namespace {
constexpr double EPS = TW_TIME_EPS;

// The list does not own its views: the constructor adds each one and the destructor takes it out.
// As a local static it is built at first use, whatever the order of start-up.
std::vector<TwTimelineTracks*>& views()
{
    static std::vector<TwTimelineTracks*> v;
    return v;
}

void (*g_message)(const QString&) = nullptr;

// Lets callers write a field without testing for missing view data: a clip that has none gets a
// per-thread scratch object. Values written there belong to no clip, so nothing read back from it
// means anything.
TwClipDD* W(TwClip* c)
{
    if (TwClipDD* d = TwClipDDOf(c)) return d;
    static thread_local TwClipDD scratch;
    return &scratch;
}
} // namespace

// Falls back to 25 when no view shows tl, or when the view's rate is not above zero.
double TwViewSnapRateOf(VmTimeline* tl)
{
    TwTimelineTracks* v = TwTimelineTracks::forTimeline(tl);
    return v && v->timeSnap > 0 ? v->timeSnap : 25;
}

TwTimelineTracks::TwTimelineTracks(VmTimeline* tl, QWidget* parent) : QWidget(parent), timeline(tl)
{
    setObjectName(QStringLiteral("TwTimelineTracks"));
    // Every paint covers all of its pixels from the backing image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    views().push_back(this);
    UpdateParamsAndIcons();
}

TwTimelineTracks::~TwTimelineTracks()
{
    delete infoPopup.data();
    auto& v = views();
    // A view left in the list would be handed out by forTimeline after its death.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// The view created first wins if several show the same timeline. A null tl finds nothing, even if
// some view has no timeline set.
TwTimelineTracks* TwTimelineTracks::forTimeline(const VmTimeline* tl)
{
    for (TwTimelineTracks* v : views())
        if (tl && v->timeline == tl) return v;
    return nullptr;
}

// ------------------------------------------------------------------ mapping and snapping

int TwTimelineTracks::XByTime(double t) const { return int((t - timeFrom) * width() / (timeTo - timeFrom) + 0.4999); }

// Divides by width(), so the view must be wider than zero; GetCursorTime tests that before
// calling.
double TwTimelineTracks::TimeByX(int x) const { return x * (timeTo - timeFrom) / width() + timeFrom; }

// Rounds a length of zero or more to the nearest pixel, an exact half going down: 2.5 + 0.4999 is
// cut to 2.
int TwTimelineTracks::DxByDtime(double dt) const { return int(width() * dt / (timeTo - timeFrom) + 0.4999); }

// Returns the signed correction to add to d to reach the nearest grid time, not the grid time
// itself. At a rate of 25 the step is 0.04: d = 0.05 lies between 0.04 and 0.08 and gives -0.01, d
// = 0.07 gives +0.01. timeSnap must be above zero.
double TwTimelineTracks::DeltaToTimesnap(double d) const
{
    const double r = timeSnap;
    // The 1e-5 lets a time that rounding left just below a grid line count as on it. If that lifts
    // the line above d, the next line truncates again from the other side.
    double n = std::trunc(d * r + 1e-5);
    if (n / r > d) n = std::trunc(d * r - 1e-5);
    const double g = n / r, up = g + 1 / r;
    return std::fabs(up - d) < std::fabs(g - d) ? up - d : g - d;
}

// Signed distance from d to the nearest of the current time and the fragment points. With d = 10,
// curTime = 10.4 and a point at 9.7, the best starts as 0.4 and ends as -0.3. TW_TIME_END comes
// back when nothing is near enough, so callers must compare the size before adding it.
double TwTimelineTracks::DeltaToSnap(double d) const
{
    double best = std::fabs(d - curTime) < TW_TIME_END ? curTime - d : TW_TIME_END;
    if (fragments)
        for (int i = 0; i < fragments->points(); ++i) {
            const double p = fragments->point(i);
            if (std::fabs(d - p) < std::fabs(best)) best = p - d;
        }
    return best;
}

// Next fragment point after t, or 0 when there is none.
double TwTimelineTracks::stepRight(double t) const
{
    if (!fragments) return 0;
    const int i = fragments->findSegment(t);
    // A negative index from findSegment starts the search at the first point. Points within EPS of
    // t are passed over, so that repeated steps move on instead of sticking where they are.
    for (int k = std::max(i + 1, 0); k < fragments->points(); ++k)
        if (fragments->point(k) - t > EPS) return fragments->point(k);
    return 0;
}

double TwTimelineTracks::stepLeft(double t) const
{
    if (!fragments || fragments->points() == 0) return 0;
    const int i = fragments->findSegment(t);
    if (i < 0) return 0;
    // Inside a segment the step goes to its start, and from the start to the point before. With
    // points 0, 5 and 9, t = 7 gives 5 and t = 5 gives 0.
    const double s = fragments->point(i);
    if (std::fabs(s - t) > EPS) return s;
    if (i > 0) {
        const double p = fragments->point(i - 1);
        return p >= 0 ? p : 0;
    }
    return 0;
}

void TwTimelineTracks::SetClipBoundsMode(int fl)
{
    clipBoundsMode = fl;
    // Any mode but 0 leaves the selection alone.
    if (fl != 0 || !timeline) return;
    // Edges switched off: a one-sided edge selection would be left with nothing to act on.
    XoAccessLocker lock;
    for (VmTrack* tr = timeline->bottom; tr; tr = tr->above)
        for (TwClip* c = tr->first; c; c = c->next) {
            TwClipEx x(c);
            // A clip with both edges selected, or neither, keeps its state. Clearing both flags
            // saves asking which one was set.
            if (x.isLeftSel() != x.isRightSel()) {
                x.leftSelect(false);
                x.rightSelect(false);
            }
        }
    refresh();
}

// Prefers the time under the pointer, then the current time if it lies in the visible segment,
// then the middle of the segment: 15 for a view from 10 to 20.
double TwTimelineTracks::GetCursorTime() const
{
    // A view that is not shown has no pointer over it.
    if (isVisible() && width() > 0) {
        const int x = XoPointerPos(const_cast<TwTimelineTracks*>(this)).x();
        if (x >= 0 && x <= width()) return TimeByX(x);
    }
    if (curTime >= timeFrom && curTime < timeTo) return curTime;
    return (timeFrom + timeTo) / 2;
}

double VmFindNearestFreeCutpoint(VmTrack* track, double t, double from, double to)
{
    // Stays -1, meaning no cut point, unless an edge is taken below.
    double best = -1;
    for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) {
        // An edge covered by a transition is not free and is skipped; the limits from and to are
        // widened by EPS, so an edge lying right on one still counts.
        if (from - EPS <= c->start && c->start < to + EPS && !c->transitionIn() &&
            std::fabs(c->start - t) < std::fabs(best - t))
            best = c->start;
        if (from - EPS < c->end && c->end < to + EPS && !c->transitionOut() &&
            std::fabs(c->end - t) < std::fabs(best - t))
            best = c->end;
    }
    return best;
}

// Sends open parameter panels the time as a fraction of their clip: for a clip from 10 to 20, t =
// 15 gives 0.5. The fraction is not limited to 0..1, so t = 25 gives 1.5 and panels must cope with
// that.
void TwSetTimeToClips(VmTimeline* timeline, double t)
{
    XoAccessLocker lock;
    auto tell = [](TwClip* c, double rel) {
        TwClipDD* d = TwClipDDOf(c);
        if (d && d->paramsPanel) d->paramsPanel->SetTime(rel);
    };
    for (VmTrack* tr = timeline->upperTrack(); tr; tr = tr->below)
        for (TwClip* c = tr->first; c; c = c->next) {
            const double len = c->end - c->start;
            // A clip without length gets 0 instead of a division by zero.
            const double rel = len > 0 ? (t - c->start) / len : 0;
            tell(c, rel);
            // Filters are told the fraction of the clip that carries them, not one of their own.
            for (TwClip* f = c->filterFirst(); f; f = f->next) tell(f, rel);
        }
}

// Passing null switches messages off, since VmMessage then drops the text.
void TwSetMessageHook(void (*hook)(const QString&)) { g_message = hook; }

TwMessageHook TwGetMessageHook() { return g_message; }

void VmMessage(const QString& text)
{
    if (g_message) g_message(text);
}

// ------------------------------------------------------------------ commands

namespace {
void holdUndo(VmTimeline* tl, const QString& name) { XoHoldProject(tl ? tl->project : nullptr, name); }
} // namespace

void TwTimelineTracks::AddVideoTrack()
{
    {
        // The inner block ends the lock before the signals go out, so the connected slots do not
        // run under it. The undo step comes last, after those slots have run.
        XoAccessLocker lock;
        VmAddVideoTrack(timeline);
    }
    emit ProjectChanged();
    emit EndOperationSignal();
    holdUndo(timeline, tr("Add video track"));
}

void TwTimelineTracks::AddAudioTrack()
{
    {
        XoAccessLocker lock;
        VmAddAudioTrack(timeline);
    }
    emit ProjectChanged();
    emit EndOperationSignal();
    holdUndo(timeline, tr("Add audio track"));
}

void TwTimelineTracks::VmProjectMarkClipsToShift() { ::VmProjectMarkClipsToShift(timeline); }

void TwTimelineTracks::VmProjectShiftClipsLeft() { ::VmProjectShiftClipsLeft(timeline); }

int TwTimelineTracks::VmProjectClipsDelete(VmTimeline* tl, int ripple)
{
    XoAccessLocker lock;
    // The :: is needed: without it the name would find this method again and recurse without end.
    return ::VmProjectClipsDelete(tl, ripple);
}

void TwTimelineTracks::CompactifySelClips()
{
    int k;
    {
        XoAccessLocker lock;
        k = VmCompactifySelClips(timeline);
    }
    // Zero means nothing was changed, so there is no signal and no empty undo step.
    if (k) {
        emit ProjectChanged();
        emit EndOperationSignal();
        holdUndo(timeline, tr("Condense clips"));
    }
}

bool TwTimelineTracks::CompactifySelClipsEnabled()
{
    XoAccessLocker lock;
    return VmCompactifySelClipsEnabled(timeline);
}

// Here too the :: reaches the global function; without it the method would call itself.
int TwTimelineTracks::VmDetachSelClips(VmTimeline* tl, int doIt) { return ::VmDetachSelClips(tl, doIt); }

void TwTimelineTracks::DetachSelClips()
{
    // An undo step is stored only for a result above zero.
    if (VmDetachSelClips(timeline, 1) > 0) holdUndo(timeline, tr("Detach clips"));
}

void TwTimelineTracks::ResyncSelClips()
{
    int n;
    {
        XoAccessLocker lock;
        n = VmResyncSelectedClips(timeline, clipDropMode, timeSnap);
    }
    if (n) {
        emit ProjectChanged();
        emit EndOperationSignal();
        holdUndo(timeline, tr("Resync clips"));
    }
}

// ------------------------------------------------------------------ placing a payload

TwClip* VmClipCreateUni(XoDNDData* p, QWidget* parent, unsigned int which)
{
    // which is 1 for the picture and 2 for the sound. Null comes back when the payload lacks its
    // object or cannot supply that stream, so callers test the result before placing it.
    if (!p) return nullptr;
    switch (p->kind) {
        case XO_DND_EFFECT:
            return p->effect ? new (std::nothrow) TwClip(p->effect) : nullptr;
        case XO_DND_MEDIA: {
            t_TwMedia* m = p->media;
            if (!m) return nullptr;
            unsigned stream;
            // Media with flags 3 gives stream 2 for which = 2; with flags 1 the same request gives
            // null. Bit 8 passes which on as it is when neither of the first two tests matched.
            if ((which & 1) && (m->flags & 1))
                stream = 1;
            else if ((which & 2) && (m->flags & 2))
                stream = 2;
            else if (m->flags & 8)
                stream = which;
            else
                return nullptr;
            TwClip* c = TwClipMakeByMedia(m, parent, stream);
            if (c && !p->name.isEmpty())
                if (TwClipDD* d = TwClipDDOf(c)) {
                    // The title is an owned raw pointer, so the old string is freed before a new
                    // one takes its place.
                    delete d->title;
                    d->title = new QString(p->name);
                }
            return c;
        }
        case XO_DND_CLIP: {
            if (!p->clip) return nullptr;
            TwClip* c = p->clip->copy(1, 1, 1);
            TwClipDD* d = TwClipDDOf(c);
            TwClipDD* s = TwClipDDOf(p->clip);
            if (c && d) {
                // A name given with the payload, else the clip's own (a payload without a name
                // carries its effect's, which is no name of the clip's).
                const bool given = !p->name.isEmpty() && !(p->clip->effect && p->name == p->clip->effect->shortName());
                // Without a usable payload name the source clip's title is taken; if that is
                // missing too, the copy's title is not touched.
                const QString* t = given ? &p->name : (s && s->title ? s->title : nullptr);
                if (t) {
                    delete d->title;
                    d->title = new QString(*t);
                }
            }
            return c;
        }
        case XO_DND_TIMELINE: {
            if (!p->timeline) return nullptr;
            auto* c = new (std::nothrow) TwClip(nullptr);
            if (c) c->subProjectSet(p->timeline, 0, 0);
            return c;
        }
        default:
            return nullptr;
    }
}

namespace {
// What placement needs to know of a payload. L is the length on the track; earliest, in, out and
// latest are source times, so in - earliest is the spare material before the head and latest - out
// the spare after the tail. Media reaching from 0 to 10 and marked 2 to 8 has L = 6 and 2 to spare
// at each end. The defaults leave both ends practically unlimited, as for stills and effects.
struct PayloadInfo {
    double L = 0;
    double earliest = -TW_TIME_END, in = 0, out = 0, latest = TW_TIME_END;
    bool trimmable = false, video = false, audio = false;
};

// A track kind below 2 counts as video, kind 2 as audio.
bool hasKind(const VmTimeline* tl, bool video)
{
    for (VmTrack* t = tl->bottom; t; t = t->above)
        if (video ? t->kind < 2 : t->kind == 2) return true;
    return false;
}

// One render entry point of the kind is enough.
bool effectVideo(const TwEffect* e) { return e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP; }
bool effectAudio(const TwEffect* e) { return e->RenderAudioFunction || e->MakeAudioUMP; }

// Fills o and returns false for a payload that cannot be placed: its object is missing, its kind
// is unknown, or it yields neither picture nor sound.
bool derive(XoDNDData* p, double from, double to, VmTimeline* own, PayloadInfo* o)
{
    switch (p->kind) {
        case XO_DND_MEDIA: {
            t_TwMedia* m = p->media;
            if (!m || (m->flags & 0x1F) == 4) return false;
            // Picture-only media with equal marks is a still: it has no length of its own and
            // takes to - from.
            const bool still = std::fabs(m->t2 - m->t0) < EPS && m->flags == 1;
            o->L = still ? to - from : m->t2 - m->t0;
            if ((m->flags & 3) && !still) {
                o->earliest = m->start;
                o->in = m->t0;
                o->out = m->t2;
                o->latest = m->end;
                o->trimmable = true;
            }
            o->video = m->flags & 1;
            o->audio = m->flags & 2;
            if (!o->video && !o->audio && (m->flags & 8)) {
                // Neither picture nor sound is flagged, so the effects are asked in list order;
                // the first whose Probe accepts the media decides by its render functions what
                // will be placed.
                VaVavureCall call;
                for (TwEffect* e = TwEffect::llist; e; e = e->next)
                    if (e->Probe && e->Probe(call.hi(), m)) {
                        o->video = effectVideo(e);
                        o->audio = effectAudio(e);
                        break;
                    }
                o->trimmable = false;
            }
            break;
        }
        case XO_DND_EFFECT:
            if (!p->effect) return false;
            o->L = to - from;
            o->video = effectVideo(p->effect);
            o->audio = effectAudio(p->effect);
            break;
        case XO_DND_CLIP: {
            TwClip* c = p->clip;
            if (!c) return false;
            o->L = c->end - c->start;
            // A zero result from TrimInfo marks the clip as not trimmable.
            o->trimmable = c->TrimInfo(&o->earliest, &o->in, &o->out, &o->latest) != 0;
            o->video = c->containsVideo();
            o->audio = c->containsAudio();
            // A media clip on a track is the picture or the sound of its file (the two clips of
            // a DV file share one effect): placed again, it stays what it was, or a paste of
            // both doubles them.
            if (const VmTrack* t = c->paramMediaGet(-1) ? c->track() : nullptr) {
                if (t->kind == 2)
                    o->video = false;
                else
                    o->audio = false;
            }
            break;
        }
        case XO_DND_TIMELINE: {
            VmTimeline* tl = p->timeline;
            if (!tl) return false;
            double s = 0, e = 0;
            tl->timeLimits(&s, &e, 0);
            o->L = e - s;
            o->earliest = 0;
            o->in = s;
            o->out = e;
            o->latest = TW_TIME_END;
            o->trimmable = true;
            // A timeline can go neither into itself nor into one nested in it, since the nesting
            // would never end.
            if (own && (tl == own || tl->contains(own))) return false;
            o->video = hasKind(tl, true);
            o->audio = hasKind(tl, false);
            break;
        }
        default:
            return false;
    }
    // This also serves a caller that passes the same time for from and to, as PlaceClipToTrack
    // does: a still or an effect then has L = 0 and gets the still length, or 1.0 if none is set.
    if (o->L < EPS) o->L = VaVavure::StillLength > 0 ? VaVavure::StillLength : 1.0;
    // Nothing is placed past the end of the time axis (a file may claim more than it holds).
    if (from + o->L > TW_TIME_END && from < TW_TIME_END) o->L = TW_TIME_END - from;
    return o->video || o->audio;
}

// Searches from the top track down; null means that no switched-on track of the kind exists, and
// the caller then adds one.
VmTrack* firstEnabled(VmTimeline* tl, bool video)
{
    for (VmTrack* t = tl->upperTrack(); t; t = t->below)
        if (!t->switchedOff && (video ? t->kind < 2 : t->kind == 2)) return t;
    return nullptr;
}

// Fill mode: the first track of the kind from start downward with more than a frame free at
// from; a new track when none has room.
VmTrack* fillTrack(VmTimeline* tl, VmTrack* start, bool video, double from, double frame, double* fe)
{
    for (VmTrack* t = start; t; t = t->below) {
        if (t->switchedOff || (video ? t->kind >= 2 : t->kind != 2)) continue;
        double fs, e;
        t->freeSegmentMat(from, &fs, &e);
        // The gap must exceed a frame, and so must the part of it after from. With a frame of 0.04
        // and from = 10, a gap from 8 to 10.02 is long enough but leaves only 0.02, so the search
        // goes on. The gap's end is handed back for the caller to shorten the clip to.
        if (e - fs > frame && e > from + frame) {
            *fe = e;
            return t;
        }
    }
    *fe = TW_TIME_END;
    return video ? VmAddVideoTrack(tl) : VmAddAudioTrack(tl);
}

// The new clip's head taken over a transition found at its start.
void fitHead(VmTrack* tr, TwClip* clip, double headRoom, bool viaResize)
{
    TwClip* t = tr->transitionFind(clip->start);
    if (!t) return;
    // The head is drawn back under the transition as far as headRoom allows. For a clip starting
    // at 10 with headRoom 1 and a transition from 8 to 11, s0 is 9 and e0 is 11: the clip then
    // starts at 9 and the transition is cut to 9..11.
    const double s0 = std::max(t->start, clip->start - headRoom);
    const double e0 = std::min(clip->end, t->end);
    if (e0 - s0 > EPS) {
        clip->ResizeAndTrim(s0, clip->end, 0);
        if (std::fabs(t->start - s0) > EPS || std::fabs(t->end - e0) > EPS) {
            if (viaResize)
                TwClipEx(t).resize(s0, e0);
            else
                t->ResizeAndTrim(s0, e0, 0);
        }
    } else if (t->start + EPS < clip->start) {
        // No overlap can be had, so the transition is made to end where the clip starts. One that
        // does not begin before the clip has nothing left to cover and is deleted.
        t->ResizeAndTrim(t->start, clip->start, 0);
    } else {
        delete t;
    }
}

// Insert placement at from over L on track; the right part of a cut clip is returned.
TwClip* insertMake(VmTrack* tr, double from, double L, bool trimmable)
{
    double fs, fe;
    TwClip* cut = nullptr;
    TwTrackEx(tr).freeSegmentMat(from, &fs, &fe);
    // An empty gap means that from falls on a material clip rather than in free space.
    if (fe - fs <= EPS) {
        TwClip* c = tr->clipMatFind(from);
        if (!c) return nullptr;
        // At the very start of a clip nothing needs cutting: the clip itself is pushed right by L.
        if (std::fabs(c->start - from) <= EPS) {
            TwShiftClipsRightRecursive(c, L);
        } else {
            TwClip* fo = c->transitionOut();
            // from is the start of an outgoing transition with no clip on its far side, and the
            // new clip covers all of it. The clip is then not cut, and the next one moves only by
            // what is missing: from = 10, L = 5 and a next clip at 12 give a shift of 3.
            if (fo && !fo->sourceOut() && std::fabs(fo->start - from) <= EPS && fo->end <= from + L) {
                TwClip* n = c->nextMat();
                if (n && n->start + EPS < from + L) TwShiftClipsRightRecursive(n, from + L - n->start);
            } else if ((cut = VmClipCut(c, from))) {
                TwShiftClipsRightRecursive(cut, L);
            }
        }
    } else if (from + L > fe && trimmable) {
        // A gap that is too short is widened by the shortage only: from = 10, L = 5 and a gap
        // ending at 12 push the next clip by 3.
        if (TwClip* n = tr->clipMatFind(fe)) TwShiftClipsRightRecursive(n, from + L - fe);
    }
    return cut;
}

// Overwrite: the material clips whose bounds overlap (lo, hi) cut at a and b, trimmed or
// removed (a and b differ from lo and hi where a transition was taken into the new clip).
void overwriteRange(VmTrack* tr, double lo, double hi, double a, double b)
{
    // Each pass changes one clip and restarts, because removing or splitting it makes the walk
    // along the chain invalid. The loop ends when nothing overlaps any more; the guard only bounds
    // the number of passes.
    for (int guard = 0; guard < 100000; ++guard) {
        bool changed = false;
        for (TwClip* c = tr->clipMatFirst(); c; c = c->nextMat()) {
            double cs, ce;
            TwClipEx(c).bounds(&cs, &ce);
            // EPS narrows the range on both sides, so clips that merely touch it are left alone.
            if (!(cs < hi - EPS && ce > lo + EPS)) continue;
            changed = true;
            if (cs + EPS >= lo && ce <= hi + EPS) {
                // Taken out of its surroundings first, freed after.
                TwClipEx::removeProperly(c);
                delete c;
            } else if (cs + EPS < lo && ce > hi + EPS) {
                // The clip sticks out on both sides and becomes two. One from 0 to 20 with a = 5
                // and b = 12 keeps 0..5, and its copy takes 12..20 with source times in + 12 to in
                // + 20. Bounds and trim values are read, and the copy made, before the original is
                // shortened, as they would be lost afterwards.
                const double s0 = c->start, e0 = c->end;
                double ein = 0, in = 0, out = 0, lout = 0;
                const int trimmed = c->TrimInfo(&ein, &in, &out, &lout);
                TwClip* cp = c->copy(1, 1, 1);
                c->ResizeAndTrim(s0, a, 0);
                // Looks just before the cut for a transition running past it, and ends that at the
                // cut as well.
                if (TwClip* ti = tr->transitionFind(a - 2e-5); ti && ti->end > a) ti->ResizeAndTrim(ti->start, a, 0);
                if (cp) {
                    cp->ResizeAndTrim(b, e0, 0);
                    tr->clipPlace(cp, b, e0);
                    if (trimmed) cp->Trim(in + (b - s0), in + (e0 - s0));
                    if (TwClip* t2 = tr->transitionFind(b - 2e-5); t2 && t2->start < b)
                        t2->ResizeAndTrim(b, t2->end, 0);
                    if (TwClipDD* d = TwClipDDOf(cp)) {
                        // The copy gets a string of its own, since each clip's data frees its
                        // title.
                        if (TwClipDD* sd = TwClipDDOf(c); sd && sd->title && !d->title)
                            d->title = new QString(*sd->title);
                        d->iconMode = TwClipDDOf(c) ? TwClipDDOf(c)->iconMode : d->iconMode;
                        d->icons->Update(cp);
                    }
                }
            } else if (cs + EPS < lo) {
                // Only the clip's tail lies in the range, so it now ends at a.
                c->ResizeAndTrim(c->start, a, 0);
                if (TwClip* ti = tr->transitionFind(a - 2e-5); ti && ti->end > a && ti->start < a)
                    ti->ResizeAndTrim(ti->start, a, 0);
            } else {
                // Only the head lies in the range, so the clip now starts at b.
                c->ResizeAndTrim(b, c->end, 0);
                if (TwClip* t2 = tr->transitionFind(b - 2e-5); t2 && t2->start < b && t2->end > b)
                    t2->ResizeAndTrim(b, t2->end, 0);
            }
            break; // the chain changed: scan again from the first clip
        }
        if (!changed) break;
    }
}

// Overwrite's transition pass on the video track.
void overwriteTransitions(VmTrack* tr, TwClip* clip, double& a, double& b, double from, double L, const PayloadInfo& pi,
                          double frame)
{
    // a and b come in as from and from + L and are moved outward when a transition across an edge
    // is kept for the new clip. As in overwriteRange, each change restarts the scan.
    for (int guard = 0; guard < 100000; ++guard) {
        bool changed = false;
        for (TwClip* t = tr->transitionFirst(); t; t = t->transNext()) {
            if (!(t->start < from + L - EPS && t->end > from + EPS)) continue;
            // The cut point decides whether a transition across an edge stays with the old clip or
            // passes to the new one.
            const double cp = TwClipEx(t).cutpoint();
            if (t->start >= from - EPS && t->end <= from + L + EPS) {
                TwClipEx::removeProperly(t);
                delete t;
                changed = true;
            } else if (t->start < from - EPS) {
                // The cut lies before the range, so the transition stays with the old clips and is
                // only shortened to end at from.
                if (cp + EPS < from) {
                    if (t->end > from + EPS) {
                        TwClipEx(t).resize(t->start, from);
                        changed = true;
                    }
                } else if (pi.in - pi.earliest < from - t->start) {
                    // Keeping the transition needs from - t->start of extra material before the
                    // head; with less than that it is removed.
                    TwClipEx::removeProperly(t);
                    delete t;
                    changed = true;
                } else if (std::fabs(a - t->start) > EPS) {
                    // For a transition from 9 to 11 and from = 10, the source in point moves back
                    // by 1, a becomes 9 and the cut point stays at 10. The test of a against
                    // t->start above keeps the rescan from taking the same transition twice.
                    const double back = from - t->start;
                    double ein, in, out, lout;
                    if (clip->TrimInfo(&ein, &in, &out, &lout)) clip->Trim(in - back, out);
                    a = t->start;
                    TwClip* side = t->sourceOut();
                    t->ResizeAndTrim(t->start, std::min(t->end, b), 0);
                    W(t)->cutPoint = from;
                    if (side) {
                        // The clip on the far side now begins where the transition ends; a rest of
                        // one frame or less is dropped.
                        if (side->end - t->end > frame)
                            side->ResizeAndTrim(t->end, side->end, 0);
                        else
                            delete side;
                    }
                    changed = true;
                }
            } else if (t->end > from + L + EPS) {
                // Mirror of the left edge: with the cut beyond the range, the transition is
                // shortened to begin at the range's end.
                if (cp > from + L + EPS) {
                    if (t->start < from + L - EPS) {
                        t->ResizeAndTrim(from + L, t->end, 0);
                        changed = true;
                    }
                } else if (pi.latest - pi.out < t->end - b) {
                    // Too little material after the tail to reach the transition's end.
                    TwClipEx::removeProperly(t);
                    delete t;
                    changed = true;
                } else if (std::fabs(b - t->end) > EPS) {
                    double ein, in, out, lout;
                    if (clip->TrimInfo(&ein, &in, &out, &lout)) clip->Trim(in, out + (t->end - b));
                    // Must come before b is moved, or the cut point would land on the transition's
                    // end instead of the old edge.
                    W(t)->cutPoint = b;
                    b = t->end;
                    TwClip* side = t->sourceIn();
                    t->ResizeAndTrim(std::max(t->start, a), t->end, 0);
                    if (side) {
                        if (t->start - side->start > frame)
                            side->ResizeAndTrim(side->start, t->start, 0);
                        else
                            delete side;
                    }
                    changed = true;
                }
            }
            if (changed) break; // the chain changed: scan again
        }
        if (!changed) break;
    }
}
} // namespace

// The signal goes out once a payload has been accepted, even if no clip came of it, because tracks
// may have changed by then. A refused payload gives no signal.
TwClip* TwTimelineTracks::PlaceClipFromTime(XoDNDData* payload, double from, double to, VmTrack* track)
{
    bool tried = false;
    TwClip* c = placeFromTime(payload, from, to, track, &tried);
    if (tried) emit EndOperationSignal();
    return c;
}

// Opens a gap of length L at from without placing anything, cutting a clip that lies across it. A
// null track or a length within EPS does nothing.
void TwTimelineTracks::MakeRoom(VmTrack* track, double from, double L)
{
    if (!track || L <= EPS) return;
    XoAccessEnter();
    insertMake(track, from, L, true);
    XoAccessLeave();
}

// to matters only for payloads without a length of their own, stills and effects; the others bring
// theirs. tried is set as soon as the payload is accepted.
TwClip* TwTimelineTracks::placeFromTime(XoDNDData* payload, double from, double to, VmTrack* track, bool* tried)
{
    pointerTime = 1.0;
    PayloadInfo pi;
    if (!payload || !timeline || !derive(payload, from, to, timeline, &pi)) return nullptr;
    if (tried) *tried = true;
    const double L = pi.L;
    // One step of the snap grid, 0.04 at the fallback rate of 25.
    const double frame = 1 / (timeSnap > 0 ? timeSnap : 25);
    TwClip* video = nullptr;
    TwClip* audio = nullptr;
    TwClip* videoCut = nullptr;
    XoAccessEnter();
    if (pi.video) {
        // A track of the other kind is not used for the picture: the topmost switched-on video
        // track takes it, or a new one.
        VmTrack* V = track && track->kind < 2 ? track : firstEnabled(timeline, true);
        if (!V) V = VmAddVideoTrack(timeline);
        if (V && clipDropMode == 0) {
            double fe;
            VmTrack* T = fillTrack(timeline, V, true, from, frame, &fe);
            // Fill never pushes other clips: from = 10 and L = 5 in a gap ending at 12 give a clip
            // from 10 to 12.
            if (T && (video = VmClipCreateUni(payload, this, 1))) T->clipPlace(video, from, std::min(fe, from + L));
        } else if (V && clipDropMode == 1) {
            // The clip is made before room is opened, so a failure leaves the other clips where
            // they were. fitHead comes after clipPlace because it works from the clip's start on
            // the track.
            if ((video = VmClipCreateUni(payload, this, 1))) {
                videoCut = insertMake(V, from, L, true);
                V->clipPlace(video, from, from + L);
                fitHead(V, video, pi.in - pi.earliest, false);
            }
        } else if (V) {
            if ((video = VmClipCreateUni(payload, this, 1))) {
                double a = from, b = from + L;
                // Transitions go first, since they can widen a and b, which the next step needs as
                // its cut points.
                overwriteTransitions(V, video, a, b, from, L, pi, frame);
                overwriteRange(V, from, from + L, a, b);
                V->clipPlace(video, a, b);
            }
        }
        if (video) {
            if (video->paramInputsNumber() == 0) {
                if (XoClipIconMode >= 0) TwClipEx(video).iconModeSet(XoClipIconMode);
                if (TwClipDD* d = TwClipDDOf(video)) d->icons->Update(video);
            } else {
                video->paramInputsRepair(1);
            }
        }
    }
    if (pi.audio) {
        VmTrack* A = track && track->kind == 2 ? track : firstEnabled(timeline, false);
        if (!A) A = VmAddAudioTrack(timeline);
        // In fill and overwrite the sound follows the bounds the picture really got: shortened to
        // 10..12, it gives sound from 10 to 12 too.
        const double rs = video ? video->start : from, re = video ? video->end : from + L;
        if (A && clipDropMode == 0) {
            double fe;
            VmTrack* T = fillTrack(timeline, A, false, rs, frame, &fe);
            if (T && (audio = VmClipCreateUni(payload, this, 2))) T->clipPlace(audio, rs, std::min(fe, re));
        } else if (A && clipDropMode == 1) {
            if ((audio = VmClipCreateUni(payload, this, 2))) {
                double fs, fe;
                // Much like insertMake, but the right part of a cut sound clip is needed here for
                // linking.
                A->freeSegmentMat(from, &fs, &fe);
                double end = from + L;
                if (fe - fs <= EPS) {
                    if (TwClip* c = A->clipMatFind(from)) {
                        if (std::fabs(c->start - from) <= EPS) {
                            TwShiftClipsRightRecursive(c, L);
                        } else if (TwClip* r = VmClipCut(c, from)) {
                            TwShiftClipsRightRecursive(r, L);
                            // If the cut sound clip was linked to the material clip just before
                            // the new picture, both halves of a linked pair have been cut. Their
                            // right parts are then linked to each other, so that the pair after
                            // the insertion stays together.
                            TwClip* cl = TwClipEx(c).linkedClip();
                            if (videoCut && video && cl && cl == video->backMat()) {
                                W(videoCut)->linkedClipId = r->id;
                                W(r)->linkedClipId = videoCut->id;
                            }
                        }
                    }
                } else if (from + L > fe) {
                    // Trimmable sound keeps its length and pushes the next clip by the shortage;
                    // other sound is ended at the gap instead.
                    if (pi.trimmable) {
                        if (TwClip* n = A->clipMatFind(fe)) TwShiftClipsRightRecursive(n, from + L - fe);
                    } else {
                        end = fe;
                    }
                }
                A->clipPlace(audio, from, end);
                fitHead(A, audio, pi.in - pi.earliest, true);
            }
        } else if (A) {
            if ((audio = VmClipCreateUni(payload, this, 2))) {
                // There is no transition pass for sound, so the range and the cut points are the
                // same.
                overwriteRange(A, rs, re, rs, re);
                A->clipPlace(audio, rs, re);
            }
        }
        if (audio) {
            audio->paramInputsRepair(1);
            OpenSbClipParams(audio);
            if (TwClipDD* d = TwClipDDOf(audio)) {
                // The clip must have media behind it as well as be short enough; otherwise the bit
                // is cleared.
                if (audio->end - audio->start <= XoMaxWaveFormLength && audio->paramMediaGet(-1))
                    d->iconMode |= 0x80;
                else
                    d->iconMode &= ~0x80;
            }
            if (video) {
                // The link is stored as an id on both sides, so it can be followed from either
                // clip.
                if (TwClipDD* d = TwClipDDOf(audio)) d->linkedClipId = video->id;
                if (TwClipDD* d = TwClipDDOf(video)) d->linkedClipId = audio->id;
            }
        }
    }
    XoAccessLeave();
    // The picture clip stands for the pair, and the sound is reached through its link. Null means
    // that neither was made.
    return video ? video : audio;
}
