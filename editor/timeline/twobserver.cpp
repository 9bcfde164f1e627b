/*
 * Connects the project model to the timeline view. The model reports the creation, deletion,
 * saving and loading of timelines, tracks and clips through callbacks that TwObserverInstall
 * registers. These create and free the view data hung on each object, and pass saving and loading
 * to the host-data functions or, for timelines, to a hook. Correction requests reach the view
 * through the same shared table, g_hooks, whose entries may be empty and are tested before each
 * call.
 */
#include "twobserver.h"
#include "twpreviewlink.h"

#include <cmath>

#include "twclip.h"
#include "twclipdd.h"
#include "twhostdata.h"
#include "twproject.h"
#include "umpdep.h"

namespace {
constexpr double EPS = TW_TIME_EPS;
TwTimelineViewHooks g_hooks;
} // namespace

// The table is copied, so the caller need not keep its own; null empties it, and the callbacks
// fall back to their defaults.
void TwSetTimelineViewHooks(const TwTimelineViewHooks* hooks) { g_hooks = hooks ? *hooks : TwTimelineViewHooks{}; }

TwTimelineHostData* TwTimelineHostDataOf(const VmTimeline* tl)
{
    return tl ? static_cast<TwTimelineHostData*>(tl->viewData) : nullptr;
}

int32_t TwTimelineCallback(t_TwTimelineCbInfo* info)
{
    switch (info->code) {
        case TW_CB_CREATED: {
            VmTimeline* tl = info->target;
            if (!tl) return 0;
            // Existing data is kept, so a repeated report neither leaks nor resets it.
            if (!tl->viewData) tl->viewData = new TwTimelineHostData;
            return 1;
        }
        case TW_CB_DELETED: {
            VmTimeline* tl = info->source ? info->source : info->target;
            if (!tl) return 0;
            // Deleted through the typed getter so that the right destructor runs; with the pointer
            // cleared, a second report deletes null, which does nothing.
            delete TwTimelineHostDataOf(tl);
            tl->viewData = nullptr;
            return 1;
        }
        case TW_CB_SAVE: {
            VmTimeline* tl = info->source ? info->source : info->target;
            const int r = g_hooks.saveHI && tl ? g_hooks.saveHI(tl, info->file) : -1;
            // A negative result counts as having no hook: the size is then 0 with a null file, and
            // the save succeeds with a real one.
            if (r >= 0) return r;
            return info->file ? 1 : 0; // no window: nothing written
        }
        case TW_CB_LOAD: {
            VmTimeline* tl = info->target;
            // Loading needs the data made on creation and fails without it; a missing hook is no
            // failure.
            if (!TwTimelineHostDataOf(tl)) return 0;
            return g_hooks.loadHI ? g_hooks.loadHI(info->file, tl, info->value) : 1;
        }
        default:
            return 0;
    }
}

int32_t TwTrackCallback(t_XoTrackUcbInfo* info)
{
    switch (info->code) {
        case TW_CB_CREATED: {
            VmTrack* t = info->target;
            if (!t) return 0;
            if (!t->viewData) t->viewData = new TwTrackDD;
            return 1;
        }
        case TW_CB_DELETED: {
            VmTrack* t = info->source ? info->source : info->target;
            if (!t) return 0;
            delete TwTrackDDOf(t);
            t->viewData = nullptr;
            return 1;
        }
        case TW_CB_SAVE: {
            VmTrack* t = info->target ? info->target : info->source;
            return t ? TwTrackHostInfoSave(t, info->file) : 0;
        }
        case TW_CB_LOAD: {
            VmTrack* t = info->target;
            // Clips named by records nested in this one must carry the same loadIndex as their
            // loadTrackIndex to be found.
            return t ? TwTrackHostInfoLoad(info->file, t, t->loadIndex) : 0;
        }
        default:
            return 0;
    }
}

namespace {
void clipChanged(TwClip* c, int k)
{
    TwClipDD* dd = TwClipDDOf(c);
    if (!dd) return;
    // These kinds throw away the whole waveform and its built range. Any other kind keeps the
    // waveform, marks it outdated and may trim the range by the changed piece.
    if (k == 0 || k == 1 || k == 5) {
        if (!c->flag2 && dd->icons) {
            dd->icons->clearPictures();
            dd->icons->Update(c);
        }
        if (dd->waveform) {
            delete dd->waveform;
            dd->waveform = nullptr;
            dd->waveDoneFrom = dd->waveDoneTo = 0;
        }
        return;
    }
    dd->waveOutdated = 1;
    // With 0 to 10 built, a piece from 6 to 10 leaves 0 to 6, and one from 0 to 4 leaves 4 to 10.
    if (dd->waveform && dd->wavePieceTo - dd->wavePieceFrom > EPS && dd->waveDoneTo - dd->waveDoneFrom > EPS) {
        // Offsets from the clip's start: a piece begun after it shortens the built range.
        if (dd->wavePieceFrom > EPS && std::fabs(dd->wavePieceTo - dd->waveDoneTo) <= EPS)
            dd->waveDoneTo = dd->wavePieceFrom;
        else if (std::fabs(dd->wavePieceFrom) <= EPS)
            dd->waveDoneFrom = dd->wavePieceTo;
    }
    // Reset even when nothing was trimmed, so that the next change does not apply an old piece.
    dd->wavePieceFrom = dd->wavePieceTo = 0;
}
} // namespace

int32_t TwClipCallback(t_XoClipUcbInfo* info)
{
    switch (info->code) {
        case TW_CB_CREATED: {
            TwClip* c = info->target;
            if (!c) return 0;
            if (!c->viewData) // a copy is reported twice: made, then copied
                c->viewData = new TwClipDD;
            return 1;
        }
        case TW_CB_DELETED: {
            TwClip* c = info->source ? info->source : info->target;
            if (!c) return 0;
            delete TwClipDDOf(c);
            c->viewData = nullptr;
            // Runs after the view data is gone, so the hook finds no TwClipDD on the clip.
            if (g_hooks.clipDeleting) g_hooks.clipDeleting(c);
            return 1;
        }
        case TW_CLIP_CB_CHANGED:
            clipChanged(info->target ? info->target : info->source, info->value);
            return 0;
        case TW_CLIP_CB_SAVE: {
            TwClip* c = info->source ? info->source : info->target;
            return TwClipDDOf(c) ? TwClipHostInfoSave(c, info->file) : 0;
        }
        case TW_CLIP_CB_LOAD: {
            TwClip* c = info->target;
            // The clip is given, so the search by track and ordinal does not run; null and 0 only
            // fill the parameters.
            return TwClipDDOf(c) ? TwClipHostInfoLoad(info->file, nullptr, c, 0) : 0;
        }
        default:
            return 0;
    }
}

int TwCorrectionUMP_in(void* key, double from, double to)
{
    // The key must be the VmTrack itself, since the cast cannot check it.
    auto* track = static_cast<VmTrack*>(key);
    if (!track || !g_hooks.segmentCorrection) return 0;
    return g_hooks.segmentCorrection(track, from, to);
}

void TwCorrectionVideo(VmTrack* track, double from, double to)
{
    twCorrector.enumDependent(track, from, to, &TwCorrectionUMP_in);
}

void TwCorrectionAudio(VmTrack* track, double, double)
{
    // The time range is ignored: the audio hook gets the track alone.
    if (track && g_hooks.audioCorrection) g_hooks.audioCorrection(track);
}

void TwCorrectionNewTrack(VmTrack* track)
{
    if (!track) return;
    // With a track above, the correction starts from that one over the whole time range; a new top
    // track goes straight to the hook.
    if (track->above)
        twCorrector.enumDependent(track->above, 0, TW_TIME_END, &TwCorrectionUMP_in);
    else if (g_hooks.segmentCorrection)
        g_hooks.segmentCorrection(track, 0, TW_TIME_END);
}

void XoWorksUpdate(VmTimeline*)
{
    // The preview link takes precedence; the hook runs only when there is none.
    if (TwPreviewLink* p = TwPreview())
        p->worksUpdate();
    else if (g_hooks.worksUpdate)
        g_hooks.worksUpdate();
}

void TwObserverInstall(TwProjectCallbacks* cb)
{
    // Install before timelines are created: one whose creation was not reported gets no data here,
    // and its load event returns 0.
    cb->timelineCb = &TwTimelineCallback;
    cb->trackCb = &TwTrackCallback;
    cb->clipCb = &TwClipCallback;
    cb->videoCorrection = &TwCorrectionVideo;
    cb->audioCorrection = &TwCorrectionAudio;
    cb->newTrackCorrection = &TwCorrectionNewTrack;
}
