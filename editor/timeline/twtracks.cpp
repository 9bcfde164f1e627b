/*
 * Adds tracks named by counting those of the same sort, places a clip of an effect, and finds the
 * span around a time. Tracks form a list walked from the bottom upward, where kind 2 is audio and
 * lower kinds are video.
 */
#include "twtracks.h"

#include "twclip.h"
#include "twproject.h"

VmTrack* VmAddVideoTrack(VmTimeline* timeline)
{
    if (!timeline) return nullptr;
    int n = 1;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        if (t->kind < 2) ++n;
    VmTrack* made;
    if (!timeline->bottom || timeline->bottom->kind < 2) {
        made = timeline->addTrack(nullptr);
    } else {
        // From the bottom, kinds 2, 2, 1 stop the walk at the second track, the top of the audio
        // block.
        VmTrack* a = timeline->bottom;
        while (a->above && a->above->kind == 2) a = a->above;
        made = timeline->addTrackAbove(a);
    }
    if (made) {
        made->kind = 1;
        made->name = QStringLiteral("V%1").arg(n);
    }
    return made;
}

VmTrack* VmAddAudioTrack(VmTimeline* timeline)
{
    if (!timeline) return nullptr;
    int n = 1;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        if (t->kind == 2) ++n;
    VmTrack* made = timeline->addTrack(nullptr);
    if (made) {
        made->kind = 2;
        made->name = QStringLiteral("A%1").arg(n);
    }
    return made;
}

TwClip* XoClipInsert(TwEffect* effect, VmTrack* track, double start, double end)
{
    if (!effect || !track) return nullptr;
    auto* c = new (std::nothrow) TwClip(effect);
    if (!c) return nullptr;
    if (!track->clipPlace(c, start, end)) {
        // A refused clip still belongs to this function, so it is freed here.
        delete c;
        return nullptr;
    }
    return c;
}

int VmTrackSplitCB(void* track, double t, double* start, double* end)
{
    auto* tr = static_cast<VmTrack*>(track);
    double a = 0, b = TW_TIME_END;
    TwClip* first = tr ? tr->first : nullptr;
    if (first) {
        if (t < first->start) {
            b = first->start;
        } else {
            // With clips over 2 to 5 and 8 to 9, time 3 gives 2 to 5, while time 5 already gives
            // the gap 5 to 8 because a clip's end is exclusive.
            TwClip* c = first;
            while (c->next && c->next->start <= t) c = c->next;
            if (t < c->end) {
                a = c->start;
                b = c->end;
            } else {
                a = c->end;
                b = c->next ? c->next->start : TW_TIME_END;
            }
        }
    }
    if (start) *start = a;
    if (end) *end = b;
    return 1;
}
