// The model's observer: six slots through which the model reports to the user interface.
//
// The kernel derives from TwProjectCallbacks and publishes itself in TwProCb; every slot may be
// null, and the model then skips that report. Slots run on the thread of the model operation.
#pragma once

#include <cstdint>
#include <cstdio>

class VmTimeline;
struct VmTrack;
class TwClip;

// Timeline, track and clip event codes.
enum : int32_t {
    TW_CB_CREATED = 0,
    TW_CB_DELETED = 1,
    TW_CB_SAVE = 2, // timeline and track
    TW_CB_LOAD = 3, // timeline and track
    TW_CLIP_CB_CHANGED = 2,
    TW_CLIP_CB_SAVE = 3,
    TW_CLIP_CB_LOAD = 4,
};

// Slot 0.
struct t_TwTimelineCbInfo {
    int32_t code;
    VmTimeline* source;
    VmTimeline* target;
    FILE* file;    // save (null in the size pass) and load
    int32_t value; // load: file version of the project being read
};
// A timeline load event answering below 0 refuses the timeline: its window data holds values
// that the model cannot take (other answers leave the timeline loaded).

// Slot 1.
struct t_XoTrackUcbInfo {
    int32_t code;
    VmTrack* source; // null for load
    VmTrack* target;
    FILE* file;
};

// Slot 2.
struct t_XoClipUcbInfo {
    int32_t code;
    TwClip* source; // deleted, changed, save; the original for a copy
    TwClip* target;
    FILE* file;
    int32_t value; // changed: the change code
};

class TwProjectCallbacks {
public:
    TwProjectCallbacks();
    ~TwProjectCallbacks();
    TwProjectCallbacks(const TwProjectCallbacks&) = delete;
    TwProjectCallbacks& operator=(const TwProjectCallbacks&) = delete;

    int32_t (*timelineCb)(t_TwTimelineCbInfo*) = nullptr;                      // slot 0
    int32_t (*trackCb)(t_XoTrackUcbInfo*) = nullptr;                           // slot 1
    int32_t (*clipCb)(t_XoClipUcbInfo*) = nullptr;                             // slot 2
    void (*videoCorrection)(VmTrack* track, double from, double to) = nullptr; // slot 3
    void (*audioCorrection)(VmTrack* track, double from, double to) = nullptr; // slot 4
    void (*newTrackCorrection)(VmTrack* track) = nullptr;                      // slot 5
    uint32_t version = 5506; // written into every project record; the main window sets 5507
};

// The one observer (the kernel), null until it has published itself.
extern TwProjectCallbacks* TwProCb;

// Calls slot 5 when it is set.
void TwNewTrackCorrection(VmTrack* track);

// Creates and destroys the back track VmTrack::TRACKback; the track code installs these when it
// exists, and the observer's constructor and destructor call them when set.
extern void (*TwBackTrackCreate)();
extern void (*TwBackTrackDestroy)();
