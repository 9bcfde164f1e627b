/*
 * Creates, links, edits and destroys timeline clips and makes the calls into their effects. A clip
 * sits on a track (trackp), in another clip's filter list (owner) or is loose with neither, and
 * look-ups of track, timeline and project climb from filter to owner. From construction until
 * prepareToDelete it is also linked in TwAllClips, which is changed under the access lock. Before
 * an effect function runs, callInit or the clip hook fills the call from the clip, so its effect,
 * data and links must still be in place. Resizing ends in beenChanged, which informs the project
 * callbacks and passes from a filter up to its owner.
 */
#include "twclip.h"

#include <cmath>
#include <cstring>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "twgeo.h"
#include "twmedia.h"
#include "twprojectcallbacks.h"
#include "xoaccess.h"

TwClip* TwAllClips = nullptr;

namespace {

constexpr double EPS = TW_TIME_EPS;

// Without a callback the answer is 1, the same as if nobody objected.
int32_t clipEvent(int code, TwClip* src, TwClip* dst, int value)
{
    if (!TwProCb || !TwProCb->clipCb) return 1;
    t_XoClipUcbInfo info{code, src, dst, nullptr, value};
    return TwProCb->clipCb(&info);
}

// The registry's rule on the form's input count.
bool effectIsTransition(const TwEffect* e)
{
    const int n = e->df ? e->df->inputsNumber() : 0;
    // A declared filter with inputs is never a transition, even with two. Otherwise exactly two
    // inputs make one whatever the type, and type 3 also with more: type 0 with three inputs is
    // not a transition, type 3 with three is.
    if (n >= 1 && e->type == 2) return false;
    return n == 2 || (e->type == 3 && n > 1);
}

// Field types whose data ResizeAndTrim fetches as key curves and cuts to the new span; fields of
// other types are left alone.
bool isCurveCode(int t)
{
    switch (t) {
        case 6:
        case 32:
        case 33:
        case 34:
        case 41:
        case 42:
        case 43:
        case 44:
        case 53:
            return true;
        default:
            return false;
    }
}

} // namespace

// ------------------------------------------------------------------ life

TwClip::TwClip(TwEffect* e) { init(e); }

void TwClip::init(TwEffect* e)
{
    // Must come before the linking below: it clears the list pointers, and once the clip is in
    // TwAllClips other threads can reach its fields.
    zeroInit();
    {
        XoAccessLocker lock; // TwAllClips is shared by every thread
        allNext = TwAllClips;
        if (allNext) allNext->allPrev = this;
        TwAllClips = this;
    }
    effect = e;
    if (e) {
        if (e->df) data = e->df->dataCreate();
        // InitFunction may expect a data block, so it is skipped when the form wanted one and none
        // could be made. An effect without a form, or with a form of size 0, still gets its call.
        if ((data || !e->df || e->df->dataSize() == 0) && e->InitFunction) {
            VaVavureCall call{VaVavureCall::Unset{}};
            callInit(call);
            e->InitFunction(call.hi());
        }
    }
    clipEvent(TW_CB_CREATED, nullptr, this, 0);
}

// Returns null when memory runs out instead of throwing, so callers must test the result.
TwClip* TwClip::TwClipNew(TwEffect* e) { return new (std::nothrow) TwClip(e); }

void TwClip::zeroInit()
{
    start = end = 0;
    reserved = 0;
    times[0] = times[1] = 0;
    flag2 = transition = 0;
    next = prev = nullptr;
    trackp = nullptr;
    owner = nullptr;
    effect = nullptr;
    allNext = allPrev = nullptr;
    nested = nullptr;
    nestedByRef = 1;
    sourceInT = sourceOutT = 0;
    nestedId = 0;
    data = nullptr;
    leftSelected = rightSelected = 0;
    id = 0;
    userData = nullptr;
    geoFirst = nullptr;
    filters = nullptr;
    backgroundRender = 0;
    viewData = nullptr;
    loadTrackIndex = 0;
}

DForm* TwClip::form() const { return effect ? effect->df : nullptr; }

// Fills a call that was built with Unset. It reads the clip's current effect, data and links, so
// it has to run after those are set and, on deletion, before they are cleared.
void TwClip::callInit(VaVavureCall& call)
{
    VmTimeline* tl = timeline();
    call.init(-1, tl ? tl->project : nullptr, trackp || owner ? tl : nullptr, this);
    VaVavureComBlock* b = call.kcb();
    b->dataBlock = data;
    b->form = form();
    b->module = effect ? effect->module : nullptr;
    call.hi()->clipStart = start;
    call.hi()->clipEnd = end;
}

// Replaces the effect in place. Returns 0 for a null effect, which just leaves the clip without
// one, and also when the new data block cannot be made; in that case the effect is already set but
// its InitFunction has not run.
int TwClip::effectSet(TwEffect* e)
{
    // The old effect frees the user data it made before the new one's Init runs.
    if (effect && userData && effect->DeleteUserData) {
        VaVavureCall call{VaVavureCall::Unset{}};
        callInit(call);
        reinterpret_cast<TwDeleteUserDataFn>(effect->DeleteUserData)(call.hi(), userData);
    }
    userData = nullptr;
    if (data) {
        // form() still gives the old effect's form here, the one that made the block, so this has
        // to come before effect is replaced.
        if (DForm* df = form()) df->dataDelete(data);
        data = nullptr;
    }
    effect = e;
    if (!e) return 0;
    if (e->df && e->df->dataSize() > 0) {
        data = e->df->dataCreate();
        if (!data) return 0;
    }
    if (e->InitFunction) {
        VaVavureCall call{VaVavureCall::Unset{}};
        callInit(call);
        e->InitFunction(call.hi());
    }
    return 1;
}

TwClip::~TwClip() { prepareToDelete(); }

// The order matters. OnDelete and DeleteUserData run while effect, data, trackp and owner are
// intact, the block is freed while form() still works, and the clip leaves TwAllClips last, so
// isValid still accepts it during the callbacks.
void TwClip::prepareToDelete()
{
    // Clears only the sibling links. trackp and owner stay, so callInit can still find the
    // timeline for the calls below.
    removeFromTimeline();
    if (effect && (effect->OnDelete || (userData && effect->DeleteUserData))) { // a call to make
        VaVavureCall call{VaVavureCall::Unset{}};
        callInit(call);
        if (effect->OnDelete) reinterpret_cast<TwOnDeleteFn>(effect->OnDelete)(call.hi());
        if (userData && effect->DeleteUserData) {
            reinterpret_cast<TwDeleteUserDataFn>(effect->DeleteUserData)(call.hi(), userData);
            userData = nullptr;
        }
    }
    // The deletion event goes out only for a clip that has viewData, and the pointer is dropped
    // after the callback.
    if (viewData && TwProCb && TwProCb->clipCb) {
        clipEvent(TW_CB_DELETED, this, this, 0);
        viewData = nullptr;
    }
    while (filters) delete filters; // unlinks itself from this clip
    while (geoFirst) delete geoFirst;
    if (data) {
        if (DForm* df = form()) df->dataDelete(data);
        data = nullptr;
    }
    trackp = nullptr;
    owner = nullptr;
    effect = nullptr;
    removeFromAll();
}

// Without a prev the clip may be the first filter of its owner or the first clip of its track, and
// that head has to move on. A loose clip matches neither and only has its links cleared.
void TwClip::removeFromTimeline()
{
    if (prev)
        prev->next = next;
    else if (owner && owner->filters == this)
        owner->filters = next;
    else if (trackp && trackp->first == this)
        trackp->first = next;
    if (next) next->prev = prev;
    next = prev = nullptr;
}

void TwClip::removeFromAll()
{
    // The same lock as in init, since the list is shared. The clip may already be out of the list,
    // with both links null; then the test against the head leaves the list as it is.
    XoAccessLocker lock;
    if (allPrev)
        allPrev->allNext = allNext;
    else if (TwAllClips == this)
        TwAllClips = allNext;
    if (allNext) allNext->allPrev = allPrev;
    allNext = allPrev = nullptr;
}

// ------------------------------------------------------------------ links

VmTrack* TwClip::track() const
{
    if (trackp) return trackp;
    return owner ? owner->track() : nullptr;
}

// Climbs the owner chain until a clip with a track is found, so a filter inside a filter still
// finds it. Null for a loose clip and its filters.
VmTimeline* TwClip::timeline() const
{
    for (const TwClip* c = this; c; c = c->owner)
        if (c->trackp) return c->trackp->timeline;
    return nullptr;
}

TwProject* TwClip::project() const
{
    VmTimeline* tl = timeline();
    return tl ? tl->project : nullptr;
}

// Only clips on a track have transitions as neighbours; for a filter, next leads to other filters.
TwClip* TwClip::transNext() const
{
    if (!trackp) return nullptr;
    for (TwClip* c = next; c; c = c->next)
        if (c->isTransition()) return c;
    return nullptr;
}

TwClip* TwClip::transBack() const
{
    if (!trackp) return nullptr;
    for (TwClip* c = prev; c; c = c->prev)
        if (c->isTransition()) return c;
    return nullptr;
}

TwClip* TwClip::transitionIn() const
{
    // The neighbour counts only if it really overlaps: a transition ending at 5 leads into a clip
    // starting at 4, but not into one starting at 5. EPS keeps rounding from turning touching
    // clips into overlapping ones.
    if (prev && prev->isTransition() && prev->end > start + EPS) return prev;
    return nullptr;
}

TwClip* TwClip::transitionOut() const
{
    if (next && next->isTransition() && next->start < end - EPS) return next;
    return nullptr;
}

TwClip* TwClip::sourceIn() const
{
    // The same overlap test for a neighbour that is an ordinary clip, so clips that overlap
    // without a transition between them are found here.
    if (prev && !prev->isTransition() && prev->end > start + EPS) return prev;
    return nullptr;
}

TwClip* TwClip::sourceOut() const
{
    if (next && !next->isTransition() && next->start < end - EPS) return next;
    return nullptr;
}

// On a track the stored flag decides, and a filter never is one. Only a loose clip is judged by
// its effect and inputs, so the answer can change when a clip is placed or taken off.
int TwClip::isTransition() const
{
    if (trackp) return transition ? 1 : 0;
    if (owner) return 0;
    return paramInputsNumber() >= 2 && effect && effectIsTransition(effect) ? 1 : 0;
}

TwClip* TwClip::nextMat() const
{
    for (TwClip* c = next; c; c = c->next)
        if (!c->isTransition()) return c;
    return nullptr;
}

TwClip* TwClip::backMat() const
{
    for (TwClip* c = prev; c; c = c->prev)
        if (!c->isTransition()) return c;
    return nullptr;
}

namespace {
// Media bits 1 and 2 stand for video and audio. An effect that renders the kind decides alone:
// without media the answer is yes, with media its flags decide. Otherwise a nested timeline is
// asked, by the kind of the track the clip lies on or, for a clip without a track, by searching
// the nested tracks from the bottom up.
int containsKind(const TwClip* c, bool video)
{
    TwEffect* e = c->effect;
    const bool renders = e && (video ? (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP)
                                     : (e->RenderAudioFunction || e->MakeAudioUMP));
    if (renders) {
        t_TwMedia* m = c->paramMediaGet(-1);
        if (!m) return 1;
        return (m->flags & (video ? 1u : 2u)) ? 1 : 0;
    }
    if (!c->nested) return 0;
    if (c->trackp) return video ? (c->trackp->kind < 2) : (c->trackp->kind == 2);
    for (VmTrack* t = c->nested->bottom; t; t = t->above)
        if (video ? t->kind < 2 : t->kind == 2) return 1;
    return 0;
}
} // namespace

int TwClip::containsVideo() const { return containsKind(this, true); }
int TwClip::containsAudio() const { return containsKind(this, false); }

// Compares addresses without reading through c, so a pointer to a deleted clip may be passed. A
// match means that some listed clip has this address now, which can be a newer one.
int TwClip::isValid(TwClip* c)
{
    if (!c) return 0;
    for (TwClip* x = TwAllClips; x; x = x->allNext)
        if (x == c) return 1;
    return 0;
}

// ------------------------------------------------------------------ parameters

int TwClip::paramInputsNumber() const
{
    DForm* df = form();
    return df && data ? df->dataInputsNumber(data) : 0;
}

namespace {
VmTrack* resolveTrack(const TwClip* c, int32_t v)
{
    // Tested before the timeline is looked up, so the background track resolves even for a loose
    // clip. Other ids need a timeline, and 0 means no input.
    if (v == TW_TRACK_BACK_ID) return VmTrack::TRACKback;
    VmTimeline* tl = c->timeline();
    if (!tl || v == 0) return nullptr;
    return tl->trackFindById(v);
}
} // namespace

VmTrack* TwClip::paramInputByIN(int in) const
{
    DForm* df = form();
    if (!df || !data) return nullptr;
    uint32_t* p = df->dataInputPtrByIN(data, in);
    if (!p) return nullptr;
    int32_t v;
    std::memcpy(&v, p, sizeof v); // blocks are packed
    return resolveTrack(this, v);
}

int TwClip::paramInputSetByIN(int in, VmTrack* tr)
{
    DForm* df = form();
    if (!df || !data) return 0;
    uint32_t* p = df->dataInputPtrByIN(data, in);
    if (!p) return 0;
    // The reverse of resolveTrack: null is stored as 0 and the background track by its reserved
    // id, so paramInputByIN gives back the same track.
    const uint32_t v = !tr ? 0u : (tr == VmTrack::TRACKback ? uint32_t(TW_TRACK_BACK_ID) : uint32_t(tr->id));
    std::memcpy(p, &v, sizeof v);
    return 1;
}

VmTrack* TwClip::paramInputGet(int field, int index) const
{
    DForm* df = form();
    if (!df || !data) return nullptr;
    return resolveTrack(this, df->dataIntGet(data, field, index));
}

int TwClip::paramInputIsManual(int in) const
{
    DForm* df = form();
    const int n = df ? df->inputsNumber() : 0;
    if (in < 0 || in >= n) return 0;
    // Inputs 0 and 1 of a filter or of a transition on a track are not chosen by hand, so manual
    // inputs start at 2. For other clips each input in range is manual.
    if (owner || (trackp && transition)) return in >= 2 ? 1 : 0;
    return 1;
}

int TwClip::paramInputIsManual(int field, int index) const
{
    DForm* df = form();
    if (!df || !data) return 0;
    return paramInputIsManual(df->dataINbyPN(data, field, index));
}

// Clears inputs that no longer suit the clip's track or, with defaults on a type 2 or 3 effect,
// points the first two at the next two tracks above. The result is 1 only if an input of this clip
// was cleared; defaults written and repairs in the filters do not count.
int TwClip::paramInputsRepair(int defaults)
{
    int cleared = 0;
    const int n = paramInputsNumber();
    VmTrack* t = track();
    VmTrack* above = t ? t->above : nullptr;
    const bool fx = effect && (effect->type == 2 || effect->type == 3);
    auto fixOne = [&](int i) {
        VmTrack* in = paramInputByIN(i);
        if (in && !TrackProper(above, in)) {
            paramInputSetByIN(i, nullptr);
            ++cleared;
        }
    };
    if (n > 0) {
        // Input 0 of a filter or a placed transition is not manual, so it is left alone.
        if (!owner && !(trackp && transition)) {
            if (defaults && fx)
                paramInputSetByIN(0, above);
            else
                fixOne(0);
        }
        if (n >= 2 && !isTransition()) {
            if (defaults && fx)
                paramInputSetByIN(1, above ? above->above : nullptr);
            else
                fixOne(1);
        }
        for (int i = 2; i < n; ++i) fixOne(i);
    }
    for (TwClip* f = filters; f; f = f->next) f->paramInputsRepair(defaults);
    return cleared ? 1 : 0;
}

// Index errors of the form are caught here: plug-ins reach these through C host services.
int TwClip::paramGeoSet(int field, int index, TwGeo* g)
{
    DForm* df = form();
    if (!df || !data) return 0;
    try {
        _XoGeoElement* e = df->dataGeoGet(data, field, index);
        if (!e) return 0;
        e->geo = reinterpret_cast<_XoParamGeo*>(g);
        e->number = 0xFFFFFFFFu;
        return 1;
    } catch (const DFormError&) {
        return 0;
    }
}

TwGeo* TwClip::paramGeoGet(int field, int index) const
{
    DForm* df = form();
    if (!df || !data) return nullptr;
    try {
        _XoGeoElement* e = df->dataGeoGet(data, field, index);
        return e ? reinterpret_cast<TwGeo*>(e->geo) : nullptr;
    } catch (const DFormError&) {
        return nullptr;
    }
}

// Takes a shape out of the parameters, both single fields and lists, and returns how many
// references went. The indices come from the form itself and stay in range. Listeners hear one
// change at the end, and none if the shape was not used.
int TwClip::paramsGeoRemove(TwGeo* g)
{
    DForm* df = form();
    if (!df || !data || !g) return 0;
    int n = 0;
    for (int i = 0; i < df->fieldsNumber(); ++i) {
        const _datafield* fd = df->field(i);
        for (int q = 0; q < fd->dimension; ++q) {
            if (fd->type == DF_GEOMETRY) {
                _XoGeoElement* e = df->dataGeoGet(data, i, q);
                if (e && reinterpret_cast<TwGeo*>(e->geo) == g) {
                    e->geo = nullptr;
                    ++n;
                }
            } else if (fd->type == DF_GEOLIST) {
                n += df->dataListItemRemove(data, i, q, g);
            }
        }
    }
    if (n) beenChanged(TW_CLIP_PARAMS, -1, 0);
    return n;
}

int TwClip::paramVectorSetNearestKey(int field, int index, double t, double* values)
{
    DForm* df = form();
    return df && data ? df->dataVectorNearestSet(data, field, index, t, values) : 0;
}

t_TwMedia* TwClip::paramMediaGet(int field) const
{
    DForm* df = form();
    if (!df || !data) return nullptr;
    // A negative field asks for the first media field of the form; containsKind uses this.
    if (field < 0) {
        for (int i = 0; i < df->fieldsNumber(); ++i)
            if (df->field(i)->type == DF_MEDIA) {
                field = i;
                break;
            }
        if (field < 0) return nullptr;
    }
    return df->dataMediaGet(data, field, 0);
}

// ------------------------------------------------------------------ time and source

int TwClip::TrimInfo(double* ein, double* in, double* out, double* lout)
{
    if (effect && effect->Trim) {
        double a = 0, b = 0, c = 0, d = 0;
        VaVavureCall call{VaVavureCall::Unset{}};
        callInit(call);
        int r = reinterpret_cast<TwTrimFn>(effect->Trim)(call.hi(), 0, &a, &b, &c, &d);
        if (ein) *ein = a;
        if (in) *in = b;
        if (out) *out = c;
        if (lout) *lout = d;
        return r;
    }
    if (nested) {
        if (ein) *ein = 0;
        if (in) *in = sourceInT;
        if (out) *out = sourceOutT;
        if (lout) *lout = TW_TIME_END;
        return 1;
    }
    return 0;
}

// The return value speaks for the effect's Trim alone: a nested clip without one has its source
// span stored and still gets 0.
int TwClip::Trim(double in, double out)
{
    if (nested) {
        sourceInT = in;
        sourceOutT = out;
    }
    if (!effect || !effect->Trim) return 0;
    VaVavureCall call{VaVavureCall::Unset{}};
    callInit(call);
    auto fn = reinterpret_cast<TwTrimFn>(effect->Trim);
    double a = 0, b = 0, c = 0, d = 0;
    // Called with 0, Trim reads the present values; called with 1, it sets them. The outer limits
    // a and d from the first call go back unchanged around the new in and out.
    if (!fn(call.hi(), 0, &a, &b, &c, &d)) return 0;
    return fn(call.hi(), 1, &a, &in, &out, &d);
}

// Gives the clip a new span and keeps its source in step, so that the parts that stay visible show
// the same moments. With keys set the parameter curves are cut as well.
int TwClip::ResizeAndTrim(double ns, double ne, int keys)
{
    const double S = start, E = end;
    // An unchanged span ends here without notices, which also makes adding a freshly copied filter
    // to its copied clip cheap.
    if (std::fabs(S - ns) <= EPS && std::fabs(E - ne) <= EPS) return 1;
    // Covers the old and the new place together: a move from 10..20 to 15..25 reports 10..25, so
    // the part left behind is updated too.
    const double cfrom = std::min(S, ns), cto = std::max(E, ne);
    double ein = 0, in = 0, out = 0, lout = 0;
    const int ti = TrimInfo(&ein, &in, &out, &lout);
    if (ti) {
        // The source start shifts by as much as the clip start. Cutting 10..20 to 12..20 with in
        // at 3 gives a source of 5..13.
        const double nin = in + (ns - S);
        Trim(nin, nin + (ne - ns));
    } else if (effect && effect->Trim && keys && out - in > EPS && E - S > 0) {
        // Reached when Trim answered 0 but still filled in a source span, which is then scaled
        // with the clip. A source of 0..100 on a clip 10..20 cut to 12..18 becomes 20..80.
        double nin = in + (out - in) * (ns - S) / (E - S);
        double nout = out + (out - in) * (ne - E) / (E - S);
        VaVavureCall call{VaVavureCall::Unset{}};
        callInit(call);
        reinterpret_cast<TwTrimFn>(effect->Trim)(call.hi(), 1, &ein, &nin, &nout, &lout);
    }
    if (keys && E - S > 0) {
        if (DForm* df = form(); df && data) {
            // The new ends as fractions of the old span: 10..20 cut to 12..20 gives 0.2 and 1, and
            // a start moved out to 8 gives -0.2.
            const double from = (ns - S) / (E - S), to = (ne - S) / (E - S);
            for (int i = 0; i < df->fieldsNumber(); ++i) {
                const _datafield* fd = df->field(i);
                if (!isCurveCode(fd->type)) continue;
                for (int q = 0; q < fd->dimension; ++q)
                    if (t_Keyfloat* kf = df->dataKfGet(data, i, q)) XoKfTrim(kf, from, to);
            }
        }
    }
    start = ns;
    end = ne;
    if (trackp) trackp->beenChanged(0, cfrom, cto, trackp->whichOfKind(), 0);
    // An equal length within EPS counts as a move, anything else as a resize.
    beenChanged(std::fabs((ne - ns) - (E - S)) <= EPS ? TW_CLIP_MOVED : TW_CLIP_RESIZED, -1, 0);
    // Filters always cover the whole clip. They follow with keys off, so their curves are not cut.
    for (TwClip* f = filters; f; f = f->next) f->ResizeAndTrim(ns, ne, 0);
    return 1;
}

int TwClip::subProjectSet(VmTimeline* tl, double from, double to)
{
    // A clip must not contain the timeline it lies on.
    if (tl == timeline()) return 0;
    if (!effect) effectSet(TwEffect::superclip);
    nested = tl;
    nestedByRef = 1;
    // An empty or reversed range, such as 0 to 0, means the whole timeline, so the limits are
    // taken from it.
    if (to - from < EPS) {
        if (tl) tl->timeLimits(&sourceInT, &sourceOutT, 0);
    } else {
        sourceInT = from;
        sourceOutT = to;
    }
    return 1;
}

// Puts f before the given filter, or at the end if that is null. The clip then belongs to this
// one, which deletes it with itself. f must not be linked anywhere else, because its old
// neighbours are not updated.
void TwClip::filterAdd(TwClip* f, TwClip* before)
{
    XO_ASSERT_MODEL_LOCKED();
    if (!f) return;
    if (!before) {
        f->next = nullptr;
        if (!filters) {
            filters = f;
            f->prev = nullptr;
        } else {
            TwClip* last = filters;
            while (last->next) last = last->next;
            last->next = f;
            f->prev = last;
        }
    } else {
        f->prev = before->prev;
        f->next = before;
        if (before->prev)
            before->prev->next = f;
        else
            filters = f;
        before->prev = f;
    }
    f->owner = this;
    f->trackp = nullptr;
    f->ResizeAndTrim(start, end, 0);
}

// Only the kind of change is used. A filter has no track of its own, so the picture or sound
// correction happens when the notice reaches the owner that lies on one.
void TwClip::beenChanged(int what, int, int)
{
    if (trackp && TwProCb) {
        if (trackp->kind < 2 && TwProCb->videoCorrection)
            TwProCb->videoCorrection(trackp, start, end);
        else if (trackp->kind == 2 && TwProCb->audioCorrection)
            TwProCb->audioCorrection(trackp, start, end);
    }
    if (TwProCb && TwProCb->clipCb) clipEvent(TW_CLIP_CB_CHANGED, this, this, what);
    if (owner) owner->beenChanged(TW_CLIP_FILTER, -1, 0);
}

// The copy is loose: it has no track, owner or neighbours. Filters are copied with it in the same
// order, and if a part fails the whole copy is deleted and null returned.
TwClip* TwClip::copy(int, int pass, int notify)
{
    // Built without an effect so that no InitFunction runs; the effect and a copy of its data are
    // filled in afterwards. userData stays null, so deleting the copy does not release what
    // belongs to the original.
    auto* c = new (std::nothrow) TwClip(nullptr);
    if (!c) return nullptr;
    c->effect = effect;
    if (data) {
        c->data = form()->dataCopy(data);
        if (!c->data) {
            delete c;
            return nullptr;
        }
    }
    c->start = start;
    c->end = end;
    c->flag2 = flag2;
    c->times[0] = times[0];
    c->times[1] = times[1];
    c->sourceInT = sourceInT;
    c->sourceOutT = sourceOutT;
    c->leftSelected = leftSelected;
    c->rightSelected = rightSelected;
    if (nested && nestedByRef) {
        c->nested = nested;
        c->nestedByRef = 1;
    }
    // The constructor has already announced the new clip without a source; this event names the
    // clip it was copied from.
    if (notify && TwProCb && TwProCb->clipCb) clipEvent(TW_CB_CREATED, this, c, 0);
    for (TwClip* f = filters; f; f = f->next) {
        TwClip* fc = f->copy(0, pass, notify);
        if (!fc) {
            delete c;
            return nullptr;
        }
        // filterAdd asserts the model lock, so a clip with filters must be copied with the lock
        // held.
        c->filterAdd(fc, nullptr);
    }
    return c;
}

// Places the clip, or a copy of it, on the given track or else on its own. With neither, as for a
// filter moved without a target, the clip comes back loose. Null means that the copy failed.
TwClip* TwClip::move(double s, double e, VmTrack* tr, int makeCopy)
{
    // Asked before anything changes: a copy has no track and would be judged by its effect instead
    // of by the stored flag.
    const int t = isTransition();
    TwClip* m = this;
    VmTrack* own = trackp;
    if (!makeCopy) {
        if (trackp) {
            const double os = start, oe = end;
            removeFromTimeline();
            int which = 0;
            if (effect && (effect->RenderVideoFunction || effect->RenderVideoFunctionRT || effect->MakeVideoUMP))
                which |= 1;
            if (effect && (effect->RenderAudioFunction || effect->MakeAudioUMP)) which |= 2;
            // Reports the span the clip has left, with bit 1 for video and bit 2 for audio. The
            // old times are saved above because placing the clip sets new ones.
            trackp->beenChanged(2, os, oe, which, 0);
        }
        owner = nullptr;
    } else {
        m = copy(1, 1, 1);
        if (!m) return nullptr;
        m->owner = nullptr;
    }
    VmTrack* target = tr ? tr : own;
    if (!target) return m;
    if (t)
        target->transitionPlace(m, s, e, 0);
    else
        target->clipPlace(m, s, e);
    return m;
}

// ------------------------------------------------------------------ kernel calls for clips

namespace {

// Fills a call's block and header from its clip (timeline, data block, form, module, span).
void TwKernelCallClip(VaVavureCall& call, TwClip* clip)
{
    VaVavureComBlock* b = call.kcb();
    // track() climbs through owners, so a filter's call gets the timeline of the clip it belongs
    // to.
    VmTrack* track = clip->track();
    b->timeline = track ? track->timeline : nullptr;
    b->dataBlock = clip->data;
    TwEffect* e = clip->effect;
    b->form = e ? e->df : nullptr;
    if (e) b->module = e->module;
    call.hi()->clipStart = clip->start;
    call.hi()->clipEnd = clip->end;
}

// A kernel call made for a clip fills itself from the clip through this hook.
struct ClipCallHooks {
    // Runs during static initialisation, so the kernel call code can fill calls from clips without
    // depending on the clip class.
    ClipCallHooks() { TwKernelHooks.clip = &TwKernelCallClip; }
} g_clipCallHooks;

} // namespace

// These constructors work out the project from what they are given. A null timeline or clip is
// allowed and gives a null project; -1 is passed where the caller names no type.
VaVavureCall::VaVavureCall(VmTimeline* t) { init(-1, t ? t->project : nullptr, t, nullptr); }

VaVavureCall::VaVavureCall(TwClip* c) { init(-1, c ? c->project() : nullptr, nullptr, c); }

VaVavureCall::VaVavureCall(int type, TwClip* c) { init(type, c ? c->project() : nullptr, nullptr, c); }

// Takes the project from the caller, for a clip that is not on a timeline and whose own project()
// would be null.
VaVavureCall::VaVavureCall(TwProject* p, TwClip* c) { init(-1, p, nullptr, c); }

VaVavureCall::VaVavureCall(int type, TwProject* p, TwClip* c) { init(type, p, nullptr, c); }
