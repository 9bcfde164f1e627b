// Script natives on projects, timelines and tracks. Each stores its neutral result first and
// keeps it for a null object; nothing thrown inside leaves a native.
#include "modelscript.h"
#include "scriptnative.h"

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "declhelpers.h"
#include "twproject.h"
#include "xoaccess.h"

using namespace twnative;

namespace {

// One set of hooks for the whole process, replaced as a whole by TwSetScriptInUseHooks. While a
// pointer in it is null, nothing counts as in use for that kind of object.
TwScriptInUseHooks g_inUse;

// Kinds 0 and 1 both pass as video, although addVideoTrack stores just 1. Kind 2 is audio, and a
// higher kind would be neither, so the two tests are not complements.
bool isVideo(const VmTrack* t) { return t->kind < 2; }

bool isAudio(const VmTrack* t) { return t->kind == 2; }

// Asks the projects on the global list whether one of them holds the timeline. It reads that list,
// so the caller must hold the model lock, as myTwTimelineDelete does.
bool timelineKnown(VmTimeline* tl)
{
    for (TwProject* p = TwProject::TwProjectList; p; p = p->next)
        if (p->contains(tl)) return true;
    return false;
}

bool timelineInUse(VmTimeline* tl) { return g_inUse.timelineInUse && g_inUse.timelineInUse(tl); }

// Returns the new track, or null when the timeline could not add one. The place is chosen from the
// bottom track: with none, or a video one, plain addTrack will do.
VmTrack* addVideoTrack(VmTimeline* tl, const char* name)
{
    // With V, A1, A2 from top to bottom, the walk starts at A2, climbs to A1 and stops there
    // because V is not audio. The new track then goes above A1, between V and the audio run.
    VmTrack* bottom = tl->bottom;
    VmTrack* tr;
    if (!bottom || isVideo(bottom)) {
        tr = tl->addTrack(nullptr);
    } else {
        // Video tracks stay above the run of audio tracks at the bottom.
        VmTrack* top = bottom;
        while (top->above && isAudio(top->above)) top = top->above;
        tr = tl->addTrackAbove(top);
    }
    if (!tr) return nullptr;
    tr->kind = 1;
    // A null name leaves whatever name addTrack gave the track.
    if (name) tr->name = QString::fromLocal8Bit(name);
    return tr;
}

VmTrack* addAudioTrack(VmTimeline* tl, const char* name)
{
    VmTrack* tr = tl->addTrack(nullptr);
    if (!tr) return nullptr;
    tr->kind = 2;
    if (name) tr->name = QString::fromLocal8Bit(name);
    return tr;
}

// Shared body of the four add natives. The forms without a name pass null for `name`, and a null
// string behind a non-null `name` is treated the same way.
int addTrackNative(_myretval* rv, void* slot, char** name, bool video)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    const char* n = name ? *name : nullptr;
    guarded([&] {
        XoAccessLocker lock;
        setPointer(rv, video ? addVideoTrack(tl, n) : addAudioTrack(tl, n));
    });
    return 1;
}

// A walk under the lock from a timeline's top track or a track.
template <typename F>
int trackWalk(_myretval* rv, VmTrack* start, F&& accept)
{
    // The start track itself is tested first, and a null start leaves the null result. Several
    // callers already hold the model lock here, so the lock has to allow the same thread to enter
    // it again.
    setPointer(rv, nullptr);
    XoAccessLocker lock;
    for (VmTrack* t = start; t; t = t->below)
        if (accept(t)) {
            setPointer(rv, t);
            break;
        }
    return 1;
}

// `flag` is a plain function pointer, so the lambdas passed in must not capture anything. It runs
// under the lock and is not called for a null track.
int trackFlag(_myretval* rv, void* slot, int (*flag)(const VmTrack*))
{
    TwSetResultInt(rv, 0);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    TwSetResultInt(rv, flag(tr));
    return 1;
}

} // namespace

// Null assigns a default struct with both pointers null, which the delete natives read as "not in
// use".
void TwSetScriptInUseHooks(const TwScriptInUseHooks* hooks) { g_inUse = hooks ? *hooks : TwScriptInUseHooks{}; }

extern "C" {

// A script never receives a project without a timeline: if the first timeline cannot be added, the
// new project is deleted again and the result stays null.
int myTwProjectCreate(_scriptinfo*, _myretval* rv)
{
    setPointer(rv, nullptr);
    guarded([&] {
        auto* pj = new (std::nothrow) TwProject;
        if (!pj) return;
        XoAccessLocker lock;
        if (!pj->addTimeline(nullptr)) {
            delete pj;
            return;
        }
        setPointer(rv, pj);
    });
    return 1;
}

// Writes no result, so a refused delete looks the same to the script as a completed one.
int myTwProjectDelete(_scriptinfo*, _myretval*, void* slot)
{
    auto* pj = objectOf<TwProject>(slot);
    if (!pj) return 1;
    guarded([&] {
        XoAccessLocker lock;
        // The script may hold a pointer to a project that is already gone, so validity is checked
        // before the hooks or the timeline list use it.
        if (!TwProject::isValid(pj)) return;
        if (g_inUse.projectInUse && g_inUse.projectInUse(pj)) return;
        // One timeline in use is enough to keep the whole project, even when the project hook did
        // not claim it.
        for (VmTimeline* t = pj->first; t; t = t->next)
            if (timelineInUse(t)) return;
        // The timelines report their deletion to the observer as they go.
        delete pj;
    });
    return 1;
}

int myTwTimelineCreate(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* pj = objectOf<TwProject>(slot);
    if (!pj) return 1;
    guarded([&] {
        XoAccessLocker lock;
        setPointer(rv, pj->addTimeline(nullptr));
    });
    return 1;
}

int myTwTimelineDelete(_scriptinfo*, _myretval*, void* slot)
{
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    guarded([&] {
        XoAccessLocker lock;
        // Membership is tested first, so the hook is not asked about a timeline that no listed
        // project holds.
        if (!timelineKnown(tl) || timelineInUse(tl)) return;
        delete tl;
    });
    return 1;
}

int myTwTimelineName(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    guarded([&] { setPointer(rv, textCopy(tl->name.toLocal8Bit())); });
    return 1;
}

int myTwTimelineFirst(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* pj = objectOf<TwProject>(slot);
    if (!pj) return 1;
    XoAccessLocker lock;
    setPointer(rv, pj->first);
    return 1;
}

int myTwTimelineNext(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    XoAccessLocker lock;
    setPointer(rv, tl->next);
    return 1;
}

// Tracks run from top to bottom: this gives the upper one, myTwTrackNext steps down and
// myTwTrackAbove steps back up. Null marks either end.
int myTwTrackFirst(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    XoAccessLocker lock;
    setPointer(rv, tl->upperTrack());
    return 1;
}

int myTwTrackFirstVideo(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    XoAccessLocker lock;
    return trackWalk(rv, tl->upperTrack(), isVideo);
}

int myTwTrackFirstAudio(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl) return 1;
    XoAccessLocker lock;
    return trackWalk(rv, tl->upperTrack(), isAudio);
}

int myTwTrackNext(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    setPointer(rv, tr->below);
    return 1;
}

int myTwTrackAbove(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    setPointer(rv, tr->above);
    return 1;
}

int myTwTrackUp(_scriptinfo* si, _myretval* rv, void* slot) { return myTwTrackAbove(si, rv, slot); }

// The search starts below the given track, so the track never finds itself. Together with
// myTwTrackFirstVideo this visits the video tracks from top to bottom, skipping audio tracks
// between them.
int myTwTrackNextVideo(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    return trackWalk(rv, tr->below, isVideo);
}

// The comparison is exact and case-sensitive. When several tracks share the name, the one nearest
// the top wins.
int myTwTrackByName(_scriptinfo*, _myretval* rv, void* slot, char** name)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl || !name || !*name) return 1;
    guarded([&] {
        const QString wanted = QString::fromLocal8Bit(*name);
        XoAccessLocker lock;
        trackWalk(rv, tl->upperTrack(), [&](const VmTrack* t) { return t->name == wanted; });
    });
    return 1;
}

int myTwTrackById(_scriptinfo*, _myretval* rv, void* slot, void* id)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    if (!tl || !id) return 1;
    uint32_t wanted = 0;
    // The id arrives as an untyped pointer, so its four bytes are copied out, which needs no
    // alignment. Both sides are compared as unsigned 32-bit values, so a negative id still matches
    // by its bits: -1 becomes 4294967295 on both.
    std::memcpy(&wanted, id, sizeof wanted);
    XoAccessLocker lock;
    return trackWalk(rv, tl->upperTrack(), [&](const VmTrack* t) { return uint32_t(t->id) == wanted; });
}

int myTwTrackName(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    guarded([&] {
        // The lock covers just the reading of the name; the copy for the script is made from local
        // bytes after it is released.
        QByteArray bytes;
        {
            XoAccessLocker lock;
            bytes = tr->name.toLatin1();
        }
        setPointer(rv, textCopy(bytes));
    });
    return 1;
}

// Gives 1 once the track is deleted and 0 for a null or back track.
int myTwTrackDelete(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, 0);
    auto* tr = objectOf<VmTrack>(slot);
    // The back track belongs to the observer and outlives every script.
    if (!tr || tr == VmTrack::TRACKback) return 1;
    guarded([&] {
        XoAccessLocker lock;
        delete tr;
        TwSetResultInt(rv, 1);
    });
    return 1;
}

// This one receives its arguments as a counted array. No argument, or a null array, gives 0 like a
// null track, and arguments after the first are ignored.
int myTwTrackId(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    auto* tr = (count >= 1 && args) ? objectOf<VmTrack>(args[0]) : nullptr;
    if (!tr) return 1;
    XoAccessLocker lock;
    TwSetResultInt(rv, tr->id);
    return 1;
}

int myTwAddVideoTrack(_scriptinfo*, _myretval* rv, void* slot, char** name)
{
    return addTrackNative(rv, slot, name, true);
}

int myTwAddVideoTrack1(_scriptinfo*, _myretval* rv, void* slot) { return addTrackNative(rv, slot, nullptr, true); }

int myTwAddAudioTrack(_scriptinfo*, _myretval* rv, void* slot, char** name)
{
    return addTrackNative(rv, slot, name, false);
}

int myTwAddAudioTrack1(_scriptinfo*, _myretval* rv, void* slot) { return addTrackNative(rv, slot, nullptr, false); }

// Hands out the shared back track, which myTwTrackDelete refuses to delete.
int myXoPreviousTrack(_scriptinfo*, _myretval* rv)
{
    setPointer(rv, VmTrack::TRACKback);
    return 1;
}

// Position counted from the top, starting at 0. The count begins at -1 and the track itself adds
// one, so the third track from the top gives 2, while -1 is left for a null track.
int myTwTrackNumber(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, -1);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    int n = -1;
    for (VmTrack* t = tr; t; t = t->above) ++n;
    TwSetResultInt(rv, n);
    return 1;
}

int myTwTrackIsSelected(_scriptinfo*, _myretval* rv, void* slot)
{
    return trackFlag(rv, slot, [](const VmTrack* t) { return int(t->selected); });
}

int myVmTrackIsVideo(_scriptinfo*, _myretval* rv, void* slot)
{
    return trackFlag(rv, slot, [](const VmTrack* t) { return isVideo(t) ? 1 : 0; });
}

int myVmTrackIsAudio(_scriptinfo*, _myretval* rv, void* slot)
{
    return trackFlag(rv, slot, [](const VmTrack* t) { return isAudio(t) ? 1 : 0; });
}

} // extern "C"
