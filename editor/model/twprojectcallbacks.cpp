#include "twprojectcallbacks.h"

TwProjectCallbacks* TwProCb = nullptr;
void (*TwBackTrackCreate)() = nullptr;
void (*TwBackTrackDestroy)() = nullptr;

TwProjectCallbacks::TwProjectCallbacks()
{
    // TwProCb is still null here: the back track is made without reporting itself.
    if (TwBackTrackCreate) TwBackTrackCreate();
}

TwProjectCallbacks::~TwProjectCallbacks()
{
    if (TwBackTrackDestroy) TwBackTrackDestroy();
    if (TwProCb == this) TwProCb = nullptr;
}

void TwNewTrackCorrection(VmTrack* track)
{
    if (TwProCb && TwProCb->newTrackCorrection) TwProCb->newTrackCorrection(track);
}
