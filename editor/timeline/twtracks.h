// Adding tracks with their default names, placing a clip of an effect, and a track's split
// callback. The caller holds the model lock.
#pragma once

class VmTimeline;
struct VmTrack;
class TwClip;
class TwEffect;

// A video track ("V<n>"), made above the block of audio tracks at the bottom.
VmTrack* VmAddVideoTrack(VmTimeline* timeline);
// An audio track ("A<n>") at the very bottom.
VmTrack* VmAddAudioTrack(VmTimeline* timeline);
// A new clip of the effect over [start, end) on the track; null when it cannot be placed.
TwClip* XoClipInsert(TwEffect* effect, VmTrack* track, double start, double end);
// The clip or gap of the track around time: always 1.
int VmTrackSplitCB(void* track, double time, double* start, double* end);
