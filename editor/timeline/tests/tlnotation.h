// Test fixture: timelines written as text, one line per track from the top.
//
//   "V1: A[0,4) ~t[3.5,4.5) B[4,8)"
//   "A1 off: *a[0,4){2}=x"
//
// A track name starting with 'A' makes an audio track, any other a video track; "off" after the
// name switches the track off. A material clip is a title and its range [start,end); "~" makes
// a transition, "^c" after it gives its cut point (the midpoint when not given, printed when
// it is not the midpoint); "*"
// selects a clip; "{in}" gives the media in point (printed when it is not the clip's start);
// "=label" links the two clips that carry the same label. The dump writes the same notation,
// labels numbered in order of appearance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "twobserver.h"
#include "twprojectcallbacks.h"

class TwEffect;
class TwClip;
class TwProject;
class VmTimeline;
struct VmTrack;
struct t_TwMedia;
struct t_XoHostInfo;
struct t_XoPic;

class TwTimelineTracks;

namespace tltest {

// The observer of the timeline functions and the fixture's effects, for one test.
struct World {
    World();
    ~World();
    TwProjectCallbacks cb;
    TwEffect* clipEffect = nullptr;  // video material, trimmable: media in and out on the clip
    TwEffect* audioEffect = nullptr; // audio material, trimmable
    TwEffect* mixEffect = nullptr;   // transition
    TwProject* project = nullptr;
    VmTimeline* timeline = nullptr;
    std::vector<std::string> undo; // names of the recorded undo points
};

// Builds the timeline of the text (replacing the tracks of w.timeline); empty on success, else
// the reason.
std::string build(World& w, const std::string& text);
std::string dump(VmTimeline* tl);
// The clip with that title (the n-th when several share it), or null.
TwClip* find(VmTimeline* tl, const std::string& title, int n = 0);
VmTrack* track(VmTimeline* tl, const std::string& name);
// Selects every item (both edges) of every track that lies within [from, to] and deselects the
// rest, as a selection rectangle over all tracks would. Takes the model lock.
void selectWithin(VmTimeline* tl, double from, double to);
// The middle row of a track's main band in the view, or -1 when the view has no such track.
// Takes the model lock.
int rowOf(TwTimelineTracks& v, VmTrack* track);
// Media limits of a fixture clip.
void setMediaRange(TwClip* c, double earliest, double latest);
double mediaIn(TwClip* c);
// The video render of the fixture's effects: a black picture of the frame's size.
t_XoPic* blackVideo(t_XoHostInfo* hi);
// A media record of the fixture (free with std::free): flags 1 video, 2 audio; used part [t0, t2).
t_TwMedia* makeMedia(const char* name, unsigned flags, double t0, double t2);

} // namespace tltest
