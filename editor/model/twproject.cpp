/*
 * Implements the editing model as a tree of linked lists: projects own timelines, and timelines
 * own tracks and shapes, with the clips and their filters hanging from the tracks. Timelines and
 * tracks unlink themselves when destroyed, so an owner empties its list by deleting the head until
 * none is left. Tracks are chained from the bottom upwards, and a clip takes its inputs from
 * tracks above its own. Creation, deletion and content changes are reported through the optional
 * TwProCb callbacks. Functions that add timelines, tracks or shapes expect the caller to hold the
 * model lock.
 */
#include "twproject.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twgeo.h"
#include "twprojectcallbacks.h"
#include "xoaccess.h"

TwProject* TwProject::TwProjectList = nullptr;
VmTrack* VmTrack::TRACKback = nullptr;

namespace {

void backTrackCreate()
{
    // The back track belongs to no timeline, so its id does not count towards any trackIdTop. A
    // second call keeps the existing track, as clips refer to it by address.
    if (!VmTrack::TRACKback) VmTrack::TRACKback = new VmTrack(nullptr, TW_TRACK_BACK_ID);
}

void backTrackDestroy()
{
    delete VmTrack::TRACKback;
    VmTrack::TRACKback = nullptr;
}

// The observer makes the back track through these hooks.
struct BackTrackHooks {
    // Runs during static initialisation through g_backTrackHooks, so the hooks are in place before
    // main starts.
    BackTrackHooks()
    {
        TwBackTrackCreate = backTrackCreate;
        TwBackTrackDestroy = backTrackDestroy;
    }
} g_backTrackHooks;

int32_t timelineEvent(int code, VmTimeline* src, VmTimeline* dst)
{
    // With no callback installed the answer is 1. A creation event has a null src; a deletion
    // event names the same timeline as src and dst.
    if (!TwProCb || !TwProCb->timelineCb) return 1;
    t_TwTimelineCbInfo info{code, src, dst, nullptr, 0};
    return TwProCb->timelineCb(&info);
}

int32_t trackEvent(int code, VmTrack* src, VmTrack* dst)
{
    if (!TwProCb || !TwProCb->trackCb) return 1;
    t_XoTrackUcbInfo info{code, src, dst, nullptr};
    return TwProCb->trackCb(&info);
}

// Geometry and shape-list references of one data block, numbered for saving.
void numerateBlock(DForm* df, void* block)
{
    if (!df || !block) return;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        // The dimension check matters because element 0 is read below, and a field of dimension 0
        // has none.
        if (fd->type == DF_GEOMETRY && fd->dimension > 0) {
            auto* e = df->dataGeoGet(block, i, 0);
            if (e) {
                auto* g = reinterpret_cast<TwGeo*>(e->geo);
                // An empty reference is stored as 0xFFFFFFFF, which cannot be confused with a real
                // number, since geoNumerate counts from 1. The shapes must be numbered before this
                // runs.
                e->number = g ? uint32_t(g->number) : 0xFFFFFFFFu;
            }
        } else if (fd->type == DF_GEOLIST && fd->dimension > 0) {
            for (_TwGeoListItem* it = TwGeoListHead(df, block, i, 0); it; it = it->next) {
                auto* g = static_cast<TwGeo*>(it->geo);
                it->number = g ? uint32_t(g->number) : 0xFFFFFFFFu;
            }
        }
    }
}

} // namespace

// Ids up to 99 give two digits, such as "Timeline 05" for 5. Above that a letter counts the
// hundreds: 123 gives 64 + 1, the letter A, and so "Timeline A23"; 250 gives "Timeline B50".
QString TwTimelineDefaultName(unsigned id)
{
    char prefix[2] = {0, 0};
    if (id > 99) prefix[0] = char(64 + id / 100);
    return QString::asprintf("Timeline %s%.2d", prefix, int(id % 100));
}

// ------------------------------------------------------------------ TwProject

TwProject::TwProject()
{
    // The project list is shared by the whole process, so linking and unlinking happen under the
    // access lock. The newest project becomes the head.
    XoAccessLocker lock;
    next = TwProjectList;
    if (next) next->prev = this;
    TwProjectList = this;
}

TwProject::~TwProject()
{
    {
        XoAccessLocker lock;
        if (prev)
            prev->next = next;
        else if (TwProjectList == this)
            TwProjectList = next;
        if (next) next->prev = prev;
        // The lock is held only for the unlinking and is released at the end of this block, before
        // the timelines are deleted and their callbacks run.
        next = prev = nullptr;
    }
    while (first) delete first; // unlinks itself
}

// Only compares addresses and never reads through p, so it may be asked about a project that has
// already been deleted.
int TwProject::isValid(TwProject* p)
{
    if (!p) return 0;
    for (TwProject* q = TwProjectList; q; q = q->next)
        if (q == p) return 1;
    return 0;
}

int TwProject::contains(VmTimeline* tl) const
{
    for (VmTimeline* t = first; t; t = t->next)
        if (t == tl) return 1;
    return 0;
}

int TwProject::contains(VmTrack* tr) const
{
    for (VmTimeline* t = first; t; t = t->next)
        if (t->contains(tr)) return 1;
    return 0;
}

VmTimeline* TwProject::timelineFind(unsigned id) const
{
    for (VmTimeline* t = first; t; t = t->next)
        if (t->id == id) return t;
    return nullptr;
}

unsigned TwProject::vacantTimelineId() const
{
    // The answer is at most count + 1: mark the ids up to there in one pass.
    size_t count = 0;
    for (VmTimeline* t = first; t; t = t->next) ++count;
    // With count timelines, at least one id from 1 to count + 1 is free, so the search below stops
    // inside the vector. For ids 1, 2 and 4 the vector covers 0 to 4 and the answer is 3. Larger
    // ids are skipped when marking because they cannot affect the result.
    std::vector<bool> used(count + 2, false);
    for (VmTimeline* t = first; t; t = t->next)
        if (t->id < used.size()) used[t->id] = true;
    unsigned n = 1;
    while (used[n]) ++n;
    return n;
}

// Appends, so timelines keep the order in which they were added. It does not set tl->project;
// addTimeline does that first, and the timeline's destructor unlinks only when project is set,
// which the deleting loop in ~TwProject depends on.
void TwProject::timelineAddToList(VmTimeline* tl)
{
    tl->next = nullptr;
    if (!first) {
        first = tl;
        tl->prev = nullptr;
        return;
    }
    VmTimeline* last = first;
    while (last->next) last = last->next;
    last->next = tl;
    tl->prev = last;
}

VmTimeline* TwProject::addTimeline(VmTimeline* tl)
{
    XO_ASSERT_MODEL_LOCKED();
    if (!tl) {
        tl = new (std::nothrow) VmTimeline;
        if (!tl) return nullptr;
        tl->id = vacantTimelineId();
    } else if (timelineFind(tl->id)) {
        // An incoming timeline keeps its id unless it is taken here. The test has to come before
        // linking, otherwise the timeline would find itself and always be renumbered. From here on
        // the project owns it.
        tl->id = vacantTimelineId();
    }
    tl->project = this;
    if (tl->name.isEmpty()) tl->name = TwTimelineDefaultName(tl->id);
    timelineAddToList(tl);
    return tl;
}

int TwProject::markUsedEffects()
{
    // Effects are global, so the marks are cleared first and afterwards describe this project
    // alone. The returned count covers clips and filters, including those with no effect.
    for (TwEffect* e = TwEffect::llist; e; e = e->next) e->used = 0;
    int n = 0;
    for (VmTimeline* t = first; t; t = t->next)
        for (VmTrack* tr = t->bottom; tr; tr = tr->above)
            for (TwClip* c = tr->first; c; c = c->next) {
                ++n;
                if (c->effect) c->effect->used = 1;
                for (TwClip* f = c->filters; f; f = f->next) {
                    ++n;
                    if (f->effect) f->effect->used = 1;
                }
            }
    return n;
}

TwProject* TwProject::copy() const
{
    // The constructor already puts the copy into the project list. If a timeline cannot be copied,
    // deleting p unlinks it again and frees the timelines copied so far.
    auto* p = new (std::nothrow) TwProject;
    if (!p) return nullptr;
    p->fileVersion = fileVersion;
    p->name = name;
    p->text2 = text2;
    for (VmTimeline* t = first; t; t = t->next) {
        VmTimeline* c = t->copy();
        if (!c) {
            delete p;
            return nullptr;
        }
        p->addTimeline(c);
    }
    return p;
}

// ------------------------------------------------------------------ VmTimeline

VmTimeline::VmTimeline() { timelineEvent(TW_CB_CREATED, nullptr, this); }

VmTimeline::~VmTimeline()
{
    // A timeline that was never added to a project has no list to leave.
    if (project) {
        if (prev)
            prev->next = next;
        else if (project->first == this)
            project->first = next;
        if (next) next->prev = prev;
        next = prev = nullptr;
    }
    // At this point the timeline is already out of the project's list, but project and the tracks
    // are still set, so the callback can look at them.
    timelineEvent(TW_CB_DELETED, this, this);
    while (bottom) delete bottom; // unlinks itself
    while (geoFirst) delete geoFirst;
    project = nullptr;
}

int VmTimeline::contains(VmTrack* tr) const
{
    for (VmTrack* t = bottom; t; t = t->above)
        if (t == tr) return 1;
    return 0;
}

namespace {
// The timelines that the clips and filters of t nest, in chain order.
std::vector<const VmTimeline*> nestedTimelines(const VmTimeline* t)
{
    std::vector<const VmTimeline*> out;
    // The innermost loop visits the clip itself first and then its filters: x starts at c, moves
    // to c->filters, and from there follows next.
    for (VmTrack* tr = t->bottom; tr; tr = tr->above)
        for (TwClip* c = tr->first; c; c = c->next)
            for (TwClip* x = c; x; x = (x == c ? c->filters : x->next))
                if (x->nested) out.push_back(x->nested);
    return out;
}

// True when tl is nested in self at any depth. A chain of more than 64 nesting steps (a loop
// read from a file among them) counts as containing. Each timeline is explored once: its
// longest nesting chain is kept, so shared sub-timelines cost nothing the second time.
int timelineContains(const VmTimeline* self, const VmTimeline* tl)
{
    constexpr int kDeepest = 65;
    struct Visit {
        const VmTimeline* t;
        std::vector<const VmTimeline*> kids;
        size_t next;
        int height; // longest chain below t found so far
    };
    std::unordered_map<const VmTimeline*, int> height; // explored timelines
    std::unordered_set<const VmTimeline*> open;        // timelines on the path
    std::vector<Visit> path;
    auto enter = [&](const VmTimeline* t) {
        // The result is false when tl is a direct child, which the callers turn into the answer 1.
        // Otherwise the timeline goes onto the path to have its children explored.
        Visit v{t, nestedTimelines(t), 0, 0};
        for (const VmTimeline* k : v.kids)
            if (k == tl) return false;
        open.insert(t);
        path.push_back(std::move(v));
        return true;
    };
    // Raises the height of the timeline on top of the path to one more than its child's. A
    // timeline that nests nothing has height 0 and its parent 1. A chain of 64 steps gives 64 and
    // passes; 65 steps reach kDeepest and make this return false.
    auto grow = [&](int h) {
        Visit& v = path.back();
        if (h + 1 > v.height) v.height = h + 1;
        return v.height < kDeepest;
    };
    if (!enter(self)) return 1;
    while (!path.empty()) {
        // This reference must not be used after enter(k), because adding to the path may move its
        // elements. The next index is therefore advanced before the call.
        Visit& v = path.back();
        if (v.next < v.kids.size()) {
            const VmTimeline* k = v.kids[v.next++];
            // A child still on the path means that the nesting leads back to a timeline being
            // explored. One that is finished has left the open set and is handled by its stored
            // height.
            if (open.count(k)) return 1; // a loop
            auto it = height.find(k);
            if (it != height.end()) {
                if (!grow(it->second)) return 1;
            } else if (!enter(k)) {
                return 1;
            }
            continue;
        }
        // The height is copied out because pop_back destroys v. After that grow works on the
        // parent.
        const int h = v.height;
        open.erase(v.t);
        height.emplace(v.t, h);
        path.pop_back();
        if (!path.empty() && !grow(h)) return 1;
    }
    return 0;
}
} // namespace

// A timeline does not count as containing itself: the search compares only nested timelines with
// tl, so asking about itself gives 0 unless the nesting loops or runs too deep.
int VmTimeline::contains(VmTimeline* tl) const { return timelineContains(this, tl); }

VmTrack* VmTimeline::upperTrack() const
{
    VmTrack* t = bottom;
    while (t && t->above) t = t->above;
    return t;
}

VmTrack* VmTimeline::trackFindById(int id) const
{
    // A quick way out that depends on trackIdTop being at least as large as every id in the
    // timeline. Code that gives a track a larger id must raise trackIdTop too, or the track cannot
    // be found.
    if (id > trackIdTop) return nullptr;
    for (VmTrack* t = bottom; t; t = t->above)
        if (t->id == id) return t;
    return nullptr;
}

// Numbers count downwards from the top track, which is 1, matching VmTrack::number. A value below
// 1 also gives the top track; one beyond the last gives null.
VmTrack* VmTimeline::trackFindByNumber(int n) const
{
    VmTrack* t = upperTrack();
    for (int i = 1; i < n && t; ++i) t = t->below;
    return t;
}

TwClip* VmTimeline::clipFindById(unsigned id) const
{
    for (VmTrack* t = bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            if (c->id == id) return c;
            for (TwClip* f = c->filters; f; f = f->next)
                if (f->id == id) return f;
        }
    return nullptr;
}

// Clips and filters share one set of ids. The result is the larger of start and the highest id
// plus one: with start 5, clips 3 and 9 and a filter 12, r goes 5, 10, 13.
unsigned VmTimeline::findNextClipId(unsigned start) const
{
    unsigned r = start;
    for (VmTrack* t = bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            if (c->id >= r) r = c->id + 1;
            for (TwClip* f = c->filters; f; f = f->next)
                if (f->id >= r) r = f->id + 1;
        }
    return r;
}

int VmTimeline::timeLimits(double* from, double* to, int which) const
{
    int n = 0;
    for (VmTrack* t = bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            // A value of 1 takes clips with both edges selected and 2 those with at least one;
            // other values take all clips.
            if (which == 1 && !(c->leftSelected && c->rightSelected)) continue;
            if (which == 2 && !(c->leftSelected || c->rightSelected)) continue;
            ++n;
            // from and to are read as well as written. An empty range is replaced by the first
            // clip and a real one is widened, so results can be gathered over several calls.
            // Starting from 0 and 0, clips 2 to 5 and 1 to 3 give 1 to 5. If no clip qualifies,
            // both stay as they were.
            if (*to - *from < TW_TIME_EPS) {
                *from = c->start;
                *to = c->end;
            } else {
                if (c->start < *from) *from = c->start;
                if (c->end > *to) *to = c->end;
            }
        }
    return n;
}

// Bit 0 means a clip starts at t, bit 1 that one ends there, bit 2 that t lies inside one, with
// the end excluded. With clips 0 to 2 and 2 to 5, t = 2 gives 2 from the first and 1 + 4 from the
// second, 7 in all. The inner loop stops at the first later start, so it needs clips ordered by
// start.
int VmTimeline::timeIndicator(double t) const
{
    int r = 0;
    for (VmTrack* tr = bottom; tr; tr = tr->above)
        for (TwClip* c = tr->first; c && c->start <= t + TW_TIME_EPS; c = c->next) {
            if (std::fabs(c->start - t) < TW_TIME_EPS) r |= 1;
            if (std::fabs(c->end - t) < TW_TIME_EPS) r |= 2;
            if (c->start <= t && t < c->end) r |= 4;
        }
    return r;
}

// Steps through all clips from the top track down, giving each clip, then its filters, then the
// next clip. Passing null starts the walk, and null comes back at its end.
TwClip* VmTimeline::clipAllNext(TwClip* c) const
{
    VmTrack* from = nullptr;
    if (!c) {
        for (VmTrack* t = upperTrack(); t; t = t->below)
            if (t->first) return t->first;
        return nullptr;
    }
    TwClip* r;
    if (c->owner) {
        // After the last filter the walk goes on with the clip that follows the owner, not with a
        // clip after the filter.
        r = c->next ? c->next : c->owner->next;
        from = c->owner->trackp;
    } else {
        r = c->filters ? c->filters : c->next;
        from = c->trackp;
    }
    if (r) return r;
    for (VmTrack* t = from ? from->below : nullptr; t; t = t->below)
        if (t->first) return t->first;
    return nullptr;
}

VmTrack* VmTimeline::addTrack(VmTrack* tr)
{
    XO_ASSERT_MODEL_LOCKED();
    if (!tr) {
        while (trackFindById(nextTrackId)) ++nextTrackId;
        tr = new (std::nothrow) VmTrack(this, nextTrackId);
        if (!tr) return nullptr;
        ++nextTrackId;
        tr->name = QStringLiteral("Track %1").arg(tr->id);
    } else {
        while (trackFindById(tr->id)) ++tr->id;
        // A given track may have been built for another timeline, as the ones from
        // VmTimeline::copy are, so its constructor did not raise this timeline's trackIdTop.
        if (tr->id > trackIdTop) trackIdTop = tr->id;
        if (nextTrackId <= tr->id) nextTrackId = tr->id + 1;
        if (tr->name.isEmpty()) tr->name = QStringLiteral("Track %1").arg(tr->id);
        tr->timeline = this;
    }
    tr->below = nullptr;
    tr->above = bottom;
    if (bottom) bottom->below = tr;
    bottom = tr;
    TwNewTrackCorrection(tr);
    return tr;
}

VmTrack* VmTimeline::addTrackAbove(VmTrack* ref)
{
    XO_ASSERT_MODEL_LOCKED();
    if (!ref) return nullptr;
    while (trackFindById(nextTrackId)) ++nextTrackId;
    auto* tr = new (std::nothrow) VmTrack(this, nextTrackId);
    if (!tr) return nullptr;
    ++nextTrackId;
    tr->name = QStringLiteral("Track %1").arg(tr->id);
    // The new track always has ref beneath it, so the bottom pointer of the timeline never needs
    // changing here.
    tr->below = ref;
    tr->above = ref->above;
    if (ref->above) ref->above->below = tr;
    ref->above = tr;
    if (ref->timeline) ref->timeline->flags |= 1;
    TwNewTrackCorrection(tr);
    return tr;
}

void VmTimeline::removeTrackRefs(VmTrack* tr)
{
    // Must run while tr is still linked, since it needs tr->below and tr->above. Only lower tracks
    // are searched because clips take inputs from above. If tr is the top track, the references
    // become null.
    if (!tr) return;
    for (VmTrack* t = tr->below; t; t = t->below) {
        const bool directlyAbove = t->above == tr;
        for (TwClip* c = t->first; c; c = c->next) {
            int counted = 0;
            const int n = c->paramInputsNumber();
            for (int i = 0; i < n; ++i) {
                VmTrack* in = c->paramInputByIN(i);
                if (in == tr) {
                    c->paramInputSetByIN(i, tr->above);
                    ++counted;
                } else if (in == VmTrack::TRACKback && in && directlyAbove) {
                    ++counted;
                }
            }
            if (counted) c->beenChanged(TW_CLIP_PARAMS, -1, 0);
            for (TwClip* f = c->filters; f; f = f->next) {
                int fc = 0;
                const int fn = f->paramInputsNumber();
                for (int i = 0; i < fn; ++i)
                    if (f->paramInputByIN(i) == tr) {
                        f->paramInputSetByIN(i, tr->above);
                        ++fc;
                    }
                // A filter with two or more inputs on the track directly under tr is reported even
                // if none of its inputs named tr.
                if (fc || (fn >= 2 && directlyAbove)) f->beenChanged(TW_CLIP_PARAMS, -1, 0);
            }
        }
    }
}

// Looks from the bottom up for the first picture track with something at t. The result adds 1 for
// a clip, 2 when an input track or one above it has a clip at t, and 4 for filters or background
// rendering; a transition gives 8 instead of 1. *next receives the earliest time at which the
// answer may change.
int VmTimeline::videoProbe(double t, double* next)
{
    int result = 0;
    double cand = TW_TIME_END;
    for (VmTrack* tr = bottom; tr; tr = tr->above) {
        if (tr->kind >= 2) continue;
        TwClip* c = tr->transitionFind(t);
        if (!c) c = tr->clipMatFind(t);
        if (c) {
            const bool trans = c->isTransition();
            if (c->nested && !trans) {
                const double len = c->end - c->start;
                const double slen = c->sourceOutT - c->sourceInT;
                // Maps t into the nested timeline. For a clip from 10 to 20 that shows source 0 to
                // 5, t = 14 becomes 4 * 5 / 10 = 2. A change found there at 3 maps back to 3 * 10
                // / 5 + 10 = 16. A clip of no length uses the source start, which avoids dividing
                // by zero.
                const double tn = len > 0 ? (t - c->start) * slen / len + c->sourceInT : c->sourceInT;
                double nn = TW_TIME_END;
                result = c->nested->videoProbe(tn, &nn);
                if (slen > 0) {
                    const double back = (nn - c->sourceInT) * len / slen + c->start;
                    if (back < cand) cand = back;
                }
            } else if (!trans) {
                result = 1;
                const int n = c->paramInputsNumber();
                for (int i = 0; i < n && !(result & 2); ++i) {
                    VmTrack* in = c->paramInputByIN(i);
                    if (in == VmTrack::TRACKback && in) in = tr->above;
                    for (VmTrack* s = in; s; s = s->above)
                        if (s->kind < 2 && s->clipFindByTime(t)) {
                            result |= 2;
                            break;
                        }
                }
                if (c->backgroundRender) result |= 4;
            } else {
                result = 8;
            }
            if (c->filters) result |= 4;
            if (c->end < cand) cand = c->end;
            TwClip* out = c->transitionOut();
            // The answer also changes where the outgoing transition begins, which can be before
            // the clip's end.
            if (out && out->start > t && out->start < cand) cand = out->start;
            break;
        }
        double from, to;
        tr->freeSegment(t, &from, &to);
        // An empty track that was passed over still limits the result, because a clip starting
        // there later would take over from the tracks above.
        if (to < cand && to > t - TW_TIME_EPS) cand = to;
    }
    if (next) {
        // If the change falls on t itself, it is moved on slightly, so that a caller stepping from
        // one *next to the following one always advances.
        if (std::fabs(cand - t) < TW_TIME_EPS) cand += TW_TIME_EPS;
        *next = cand;
    }
    return result;
}

void VmTimeline::geoAdd(TwGeo* g)
{
    XO_ASSERT_MODEL_LOCKED();
    if (!g) return;
    // The timeline now owns the shape and deletes it in its destructor. Adding at the end keeps
    // the order on which the numbers given by geoNumerate are based.
    g->timeline = this;
    g->next = nullptr;
    if (!geoFirst) {
        geoFirst = g;
        g->prev = nullptr;
        return;
    }
    TwGeo* last = geoFirst;
    while (last->next) last = last->next;
    last->next = g;
    g->prev = last;
}

TwGeo* VmTimeline::geoFind(int number) const { return TwGeo::findByNumber(geoFirst, number); }

// Names need not be unique; the first match in list order is returned.
TwGeo* VmTimeline::geoFind(const QString& n) const
{
    for (TwGeo* g = geoFirst; g; g = g->next)
        if (g->name == n) return g;
    return nullptr;
}

int VmTimeline::geoNumerate()
{
    int n = 0;
    // All shapes get their numbers before any data block is visited, as a shape may refer to one
    // further down the list. In a list of three, a reference to the last stores 3.
    for (TwGeo* g = geoFirst; g; g = g->next) g->number = ++n;
    for (TwGeo* g = geoFirst; g; g = g->next) numerateBlock(g->form(), g->data);
    for (VmTrack* t = bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) numerateBlock(c->form(), c->data);
    return n;
}

int VmTimeline::geoMarkAttachRoots()
{
    // Every shape starts as a root and loses the mark once another shape's data refers to it.
    // Marking is a separate pass, since a reference may point either way in the list. If A refers
    // to B and C stands alone, A and C remain and the result is 2.
    for (TwGeo* g = geoFirst; g; g = g->next) g->attachRoot = 1;
    for (TwGeo* g = geoFirst; g; g = g->next) {
        DForm* df = g->form();
        if (!df || !g->data) continue;
        for (int i = 0; i < df->fieldsNumber(); ++i) {
            const _datafield* fd = df->field(i);
            if (fd->dimension <= 0) continue;
            if (fd->type == DF_GEOMETRY) {
                auto* e = df->dataGeoGet(g->data, i, 0);
                if (e && e->geo) reinterpret_cast<TwGeo*>(e->geo)->attachRoot = 0;
            } else if (fd->type == DF_GEOLIST) {
                for (_TwGeoListItem* it = TwGeoListHead(df, g->data, i, 0); it; it = it->next)
                    if (it->geo) static_cast<TwGeo*>(it->geo)->attachRoot = 0;
            }
        }
    }
    int n = 0;
    for (TwGeo* g = geoFirst; g; g = g->next) n += g->attachRoot ? 1 : 0;
    return n;
}

VmTimeline* VmTimeline::copy() const
{
    auto* tl = new (std::nothrow) VmTimeline;
    if (!tl) return nullptr;
    tl->nextTrackId = nextTrackId;
    tl->flags = flags;
    // The copy keeps the id and belongs to no project yet. TwProject::addTimeline gives it a new
    // id if the old one is taken there.
    tl->id = id;
    tl->name = name;
    if (!tl->marks.copyFrom(marks)) {
        delete tl;
        return nullptr;
    }
    // Goes from the top down because addTrack puts each track at the bottom; the other direction
    // would turn the order upside down.
    for (VmTrack* t = upperTrack(); t; t = t->below) {
        VmTrack* c = t->copy();
        if (!c) {
            delete tl;
            return nullptr;
        }
        tl->addTrack(c);
        c->timeline = tl;
        // the clips were placed while the copy still named the source timeline
        for (TwClip* x = c->first; x; x = x->next) x->trackp = c;
    }
    return tl;
}

// ------------------------------------------------------------------ VmTrack

VmTrack::VmTrack(VmTimeline* tl, int idv) : timeline(tl), id(idv)
{
    // Records the id but does not link the track; addTrack and addTrackAbove do that.
    if (tl && idv > tl->trackIdTop) tl->trackIdTop = idv;
    if (TwProCb) trackEvent(TW_CB_CREATED, nullptr, this);
}

VmTrack::~VmTrack()
{
    // A copy that was never added has no neighbours and is not the bottom of its timeline, so
    // deleting it leaves the list alone.
    if (below)
        below->above = above;
    else if (timeline && timeline->bottom == this)
        timeline->bottom = above;
    if (above) above->below = below;
    above = below = nullptr;
    // Reports the whole time range for picture and sound. The track is already unlinked here, but
    // its clips are still present for both this and the deletion event.
    beenChanged(9, 0, TW_TIME_END, 3, 0);
    if (TwProCb) trackEvent(TW_CB_DELETED, this, this);
    while (first) delete first; // unlinks itself
}

int VmTrack::number() const
{
    int n = 1;
    for (VmTrack* t = above; t; t = t->above) ++n;
    return n;
}

// Ids are unique only within one timeline, so the first match wins, and the most recently created
// project is searched first. The back track is in no list and has to be answered separately.
VmTrack* VmTrack::findById(int id)
{
    if (id == TW_TRACK_BACK_ID) return TRACKback;
    for (TwProject* p = TwProject::TwProjectList; p; p = p->next)
        for (VmTimeline* t = p->first; t; t = t->next)
            if (VmTrack* tr = t->trackFindById(id)) return tr;
    return nullptr;
}

int VmTrack::contains(TwClip* c) const
{
    for (TwClip* x = first; x; x = x->next) {
        if (x == c) return 1;
        for (TwClip* f = x->filters; f; f = f->next)
            if (f == c) return 1;
    }
    return 0;
}

TwClip* VmTrack::clipMatFirst() const
{
    // Clips and transitions share one list, hence the test on every element.
    for (TwClip* c = first; c; c = c->next)
        if (!c->isTransition()) return c;
    return nullptr;
}

TwClip* VmTrack::transitionFirst() const
{
    for (TwClip* c = first; c; c = c->next)
        if (c->isTransition()) return c;
    return nullptr;
}

// Bit 0 of which reports a picture change and bit 1 a sound change; 3 reports both. The two
// unnamed arguments have no effect here.
void VmTrack::beenChanged(int, double from, double to, int which, int)
{
    if (!TwProCb) return;
    if ((which & 1) && TwProCb->videoCorrection) TwProCb->videoCorrection(this, from, to);
    if ((which & 2) && TwProCb->audioCorrection) TwProCb->audioCorrection(this, from, to);
}

int VmTrack::whichOfKind() const
{
    // The result fits the which argument of beenChanged: 1 for picture tracks, 2 for sound, and 0
    // for other kinds, which reports nothing.
    if (kind < 2) return 1;
    return kind == 2 ? 2 : 0;
}

VmTrack* VmTrack::copy() const
{
    // The copy is created with the source's timeline and id but is not linked into it.
    // VmTimeline::copy then moves it, together with its clips, to the new timeline.
    auto* t = new (std::nothrow) VmTrack(timeline, id);
    if (!t) return nullptr;
    t->name = name;
    t->selected = selected;
    t->switchedOff = switchedOff;
    t->kind = kind;
    for (TwClip* c = first; c; c = c->next) {
        TwClip* cc = c->copy(1, 1, 1);
        if (!cc) {
            delete t;
            return nullptr;
        }
        // a copied transition stays a transition; its neighbours are already stretched
        cc->transition = c->transition;
        t->clipPlace(cc, c->start, c->end);
    }
    return t;
}

// Returns tr only if it can be reached from start upwards, or is the back track, which is accepted
// from anywhere. Other tracks, and null, give null. Since tr is only compared, a pointer to a
// deleted track does no harm.
VmTrack* TrackProper(VmTrack* start, VmTrack* tr)
{
    if (tr && tr == VmTrack::TRACKback) return tr;
    for (VmTrack* t = start; t; t = t->above)
        if (t == tr) return tr;
    return nullptr;
}
