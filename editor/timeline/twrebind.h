// What the windows hold of a project, found again in the project that replaces it (an undo, a
// redo, a recovery or a load rebuilds the whole project: every clip and timeline is new).
#pragma once

#include <map>
#include <vector>

class TwClip;
class TwProject;
class VmTimeline;

// The clip of `now` that stands where `old` stood in its own timeline, with the same effect: a
// clip of a track by its id; a filter by its owner and its place among the owner's filters of
// its effect (filters dropped onto a clip carry no id of their own). Null when there is none.
TwClip* TwClipCounterpart(const TwClip* old, const VmTimeline* now);

// For clips of `before` (a project about to be replaced by `after`): each mapped to its
// counterpart in the timeline of `after` with its timeline's id, or to null. Clips of no
// timeline of `before` are left out (the replacement does not touch them). The model lock is held.
std::map<const TwClip*, TwClip*> TwClipsRebound(const std::vector<TwClip*>& clips, const TwProject* before,
                                                const TwProject* after);

// The timeline of `after` with the id of `old`, a timeline of `before`; null when `old` is not
// one of `before`'s or `after` has none with its id.
VmTimeline* TwTimelineCounterpart(const VmTimeline* old, const TwProject* before, const TwProject* after);

// Whether the timeline is one of the project's.
bool TwProjectHolds(const TwProject* project, const VmTimeline* timeline);

// The timelines a clip (with its filters) or a free timeline nests by reference, where they are
// timelines of `before`: re-pointed to those of `after` with the same ids. Timelines nested by
// copy are walked too. False when one of them has no counterpart (it is left as it was).
bool TwRebindNested(TwClip* clip, const TwProject* before, const TwProject* after);
bool TwRebindNested(VmTimeline* timeline, const TwProject* before, const TwProject* after);

// Whether a clip (with its filters, and the timelines it nests by copy) or a free timeline nests
// the timeline by reference.
bool TwNestsByRef(const TwClip* clip, const VmTimeline* timeline);
bool TwNestsByRef(const VmTimeline* within, const VmTimeline* timeline);
