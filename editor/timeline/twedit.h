// Editing building blocks of the timeline: cutting, insert and overwrite placement with the
// ripple push, the two-phase left shift (planning, then execution), detach and resync of linked
// clips, and the length refresh. They change the model and record no undo point; the track
// view's commands (twtimelinetracks.h) call them and record it. The caller holds the model lock
// unless a function says it takes it.
#pragma once

#include <vector>

class TwClip;
struct VmTrack;
class VmTimeline;

// Splits a material clip at t (start < t < end): the clip keeps [start, t), the returned copy
// takes [t, end) with its media continuing; a linked clip that t cuts is cut too and the right
// parts are linked. Null when the clip is on no track.
TwClip* VmClipCut(TwClip* clip, double t);

// Puts a material clip on a track over [from, to), its own transitions carried along; mode 1
// pushes what is in the way to the right, mode 2 overwrites it. Returns 1.
int TwClipMoveInsert(TwClip* clip, VmTrack* track, double from, double to, int mode, double snapRate);
// Pushes clip and everything it runs into (linked clips too) right by d.
void TwShiftClipsRightRecursive(TwClip* clip, double d);
void VmShiftClipsRightRecursive(VmTrack* track, TwClip* c, double d, int, int withLink);
// Kept for their callers' shape: they do nothing.
int VmClipMoveOverwrite(TwClip*, VmTrack*, double, double);

// Left-shift planning: every material clip's shiftRoom is its planned (negative) move.
void VmProjectClipsDDPrepare(VmTimeline* timeline);
// all 1: every clip stands in the way; 0: only unselected ones.
double VmShiftClipLeftCan(TwClip* c, int all);
void VmProjectClipsCountToShiftLeft(VmTimeline* timeline, int all);
// Sets every material clip's planned shift to 0.
void VmProjectShiftRoomClear(VmTimeline* timeline);
// Plans the shifts that close the holes of the selected clips.
void VmProjectMarkClipsToShift(VmTimeline* timeline);
void TwClipsOffsetCheck(TwClip* c);
// Executes the planned shifts of one track, re-fitting transitions.
void VmTrackShiftClipsLeft(VmTrack* track);
// Executes them on every enabled track from the top.
void VmProjectShiftClipsLeft(VmTimeline* timeline);
void TwTlClipShiftLeftAnyway(VmTimeline* timeline, TwClip* c, double d);
// Deletes the selected clips and filters of the enabled tracks (closing the holes with ripple);
// returns how many.
int VmProjectClipsDelete(VmTimeline* timeline, int ripple);
// Gaps between selected neighbours closed; returns how many gaps.
int VmCompactifySelClips(VmTimeline* timeline);
bool VmCompactifySelClipsEnabled(VmTimeline* timeline);
// Deletes a track's selected transitions and clips, then transitions left with neither side.
int VmTrackSelClipsDelete(VmTrack* track, int);

// Links: the number of selected clips whose partner exists; doIt clears both links (and only
// then the links that point nowhere). Takes the model lock.
int VmDetachSelClips(VmTimeline* timeline, int doIt);
int ResyncClipsIsEnabled(VmTimeline* timeline, int mode);
int VmResyncSelectedClips(VmTimeline* timeline, int mode, double snapRate);

// The clip's length follows its media (mode 1: the linked clip too, gaps closed; 0: gaps
// closed only; -1: the linked clip's own call). 0 when the clip has no trim information.
// Takes the model lock. snapRate 0 asks the view that shows the timeline (25 without one).
int TwClipRefreshLength(TwClip* clip, int mode, double snapRate = 0);

// What an edit can change in a timeline: every track's items (material clips and transitions)
// in chain order with their times, media in and out points, cut points and links, each followed
// by its filters. A gesture or command whose state after equals its state before changed
// nothing and records no undo point. Takes the model lock.
struct TwTimelineEditState {
    std::vector<const void*> objects; // tracks, items and filters in walk order
    std::vector<double> values;       // the numbers of each item
    bool operator==(const TwTimelineEditState& o) const;
};
TwTimelineEditState TwTimelineEditStateOf(VmTimeline* timeline);
// TwTimelineEditStateOf(timeline) == state, without asking the plug-ins for the media in and out
// points (a call per clip) when the items or their times already differ. Takes the model lock.
bool TwTimelineEditStateIs(VmTimeline* timeline, const TwTimelineEditState& state);
