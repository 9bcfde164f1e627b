// The six functions the main window puts into the model's observer: they make, free, save and
// load the view records and turn model changes into corrections of the timeline window.
//
// The timeline window, the preview and the effects window sit above this layer; they reach in
// through TwTimelineViewHooks. Without a hook the no-window rules hold: a timeline is saved
// without host info and corrections are dropped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "twoutputpreset.h"
#include "twprojectcallbacks.h"
#include "twtlmarks.h"

class VmTimeline;
struct VmTrack;
class TwClip;

// View data of one timeline, made by the creation event.
struct TwTimelineHostData {
    double visFrom = 0.0, visTo = 4.0;
    double selFrom = 0.0, selTo = 4.0;
    double curTime = 0.0;
    TwOutputPreset preset;
    TwtlMarks marks;
    uint8_t hiLoaded = 0;
};
TwTimelineHostData* TwTimelineHostDataOf(const VmTimeline* tl);

struct TwTimelineViewHooks {
    // The window that shows the timeline writes its host-info block; -1 when none shows it.
    int (*saveHI)(VmTimeline* tl, FILE* file) = nullptr;
    int (*loadHI)(FILE* file, VmTimeline* tl, int version) = nullptr;
    // slotSegmentCorrection of the window showing the track's timeline: 1 taken, 0 no window.
    int (*segmentCorrection)(VmTrack* track, double from, double to) = nullptr;
    // Counts one pending correction for an audio change.
    void (*audioCorrection)(VmTrack* track) = nullptr;
    // The timelines window's clipDeleting signal.
    void (*clipDeleting)(TwClip* clip) = nullptr;
    // Repaints the preview's work area.
    void (*worksUpdate)() = nullptr;
};
void TwSetTimelineViewHooks(const TwTimelineViewHooks* hooks); // null clears them

int32_t TwTimelineCallback(t_TwTimelineCbInfo* info);
int32_t TwTrackCallback(t_XoTrackUcbInfo* info);
int32_t TwClipCallback(t_XoClipUcbInfo* info);
void TwCorrectionVideo(VmTrack* track, double from, double to);
void TwCorrectionAudio(VmTrack* track, double from, double to);
void TwCorrectionNewTrack(VmTrack* track);
int TwCorrectionUMP_in(void* key, double from, double to);
void XoWorksUpdate(VmTimeline* timeline);

// Fills the six slots of an observer with the functions above.
void TwObserverInstall(TwProjectCallbacks* cb);
