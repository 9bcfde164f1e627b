// Script natives on projects, timelines and tracks, and the hook through which the windows
// mark objects the script must not delete.
#pragma once

#include "scriptengine.h"

class TwProject;
class VmTimeline;

struct TwScriptInUseHooks {
    // Non-zero when the object is in use (the open project, a timeline on show); null: none is.
    int (*projectInUse)(TwProject* project) = nullptr;
    int (*timelineInUse)(VmTimeline* timeline) = nullptr;
};

// Installs the hooks (copied); null removes them.
void TwSetScriptInUseHooks(const TwScriptInUseHooks* hooks);

extern "C" {
int myTwProjectCreate(_scriptinfo* si, _myretval* rv);
int myTwProjectDelete(_scriptinfo* si, _myretval* rv, void* pj);
int myTwTimelineCreate(_scriptinfo* si, _myretval* rv, void* pj);
int myTwTimelineDelete(_scriptinfo* si, _myretval* rv, void* tl);
int myTwTimelineName(_scriptinfo* si, _myretval* rv, void* tl);
int myTwTimelineFirst(_scriptinfo* si, _myretval* rv, void* pj);
int myTwTimelineNext(_scriptinfo* si, _myretval* rv, void* tl);
int myTwTrackFirst(_scriptinfo* si, _myretval* rv, void* tl);
int myTwTrackFirstVideo(_scriptinfo* si, _myretval* rv, void* tl);
int myTwTrackFirstAudio(_scriptinfo* si, _myretval* rv, void* tl);
int myTwTrackNext(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackAbove(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackUp(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackNextVideo(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackByName(_scriptinfo* si, _myretval* rv, void* tl, char** name);
int myTwTrackById(_scriptinfo* si, _myretval* rv, void* tl, void* id);
int myTwTrackName(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackDelete(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackId(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwAddVideoTrack(_scriptinfo* si, _myretval* rv, void* tl, char** name);
int myTwAddVideoTrack1(_scriptinfo* si, _myretval* rv, void* tl);
int myTwAddAudioTrack(_scriptinfo* si, _myretval* rv, void* tl, char** name);
int myTwAddAudioTrack1(_scriptinfo* si, _myretval* rv, void* tl);
int myXoPreviousTrack(_scriptinfo* si, _myretval* rv);
int myTwTrackNumber(_scriptinfo* si, _myretval* rv, void* tr);
int myTwTrackIsSelected(_scriptinfo* si, _myretval* rv, void* tr);
int myVmTrackIsVideo(_scriptinfo* si, _myretval* rv, void* tr);
int myVmTrackIsAudio(_scriptinfo* si, _myretval* rv, void* tr);
}
