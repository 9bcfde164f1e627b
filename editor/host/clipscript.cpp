// Script natives on clips: creation, placement, filters, deletion, selection, walks and times.
// Each stores its neutral result first and keeps it for a null object; nothing thrown inside
// leaves a native.
#include "clipscript.h"
#include "scriptnative.h"

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "declhelpers.h"
#include "dform.h"
#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "twmedia.h"
#include "twclip.h"
#include "twproject.h"
#include "xoaccess.h"

using namespace twnative;

namespace {

// One of the three video entry points is enough; a null effect has none.
bool hasVideo(const TwEffect* e)
{
    return e && (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP);
}

bool hasAudio(const TwEffect* e) { return e && (e->RenderAudioFunction || e->MakeAudioUMP); }

// Shared by both place natives; f and t may be null. The return value is 1 throughout, and whether
// the clip was placed is told only through rv.
int place(_myretval* rv, void* trSlot, void* clipSlot, const float* f, const float* t)
{
    TwSetResultInt(rv, 0);
    auto* tr = objectOf<VmTrack>(trSlot);
    auto* c = objectOf<TwClip>(clipSlot);
    if (!tr || !c) return 1;
    guarded([&] {
        XoAccessLocker lock;
        if (!TwClip::isValid(c)) return;
        double start, end;
        // Both times count only if t lies more than 1e-5 after f; otherwise t is dropped and the
        // clip starts at f with its own length.
        if (f && t && double(*t) - double(*f) > 1e-5) {
            start = *f;
            end = *t;
        } else {
            double a, in, out, d;
            // The length comes from the trim, or is 1.0 if there is no usable one. For a trim from
            // 2 to 5, f = 10 gives 10 to 13, t = 10 alone gives 7 to 10, and neither gives 0 to 3.
            double length = 1.0;
            if (c->TrimInfo(&a, &in, &out, &d) && out - in >= 1e-5) length = out - in;
            if (f) {
                start = *f;
                end = start + length;
            } else if (t) {
                end = *t;
                start = end - length;
            } else {
                start = 0.0;
                end = length;
            }
        }
        // Video effects go on tracks of kind 0 or 1 and audio effects on kind 2; a nested clip
        // skips this test.
        const bool fits = (hasVideo(c->effect) && tr->kind < 2) || (hasAudio(c->effect) && tr->kind == 2) || c->nested;
        if (!fits) return;
        double from = 0, to = 0;
        tr->freeSegmentMat(start, &from, &to);
        // The tolerance lets a clip end exactly at the bound in spite of rounding, since the times
        // arrive as floats. A clip that reaches further is not shortened but refused, with result
        // 0.
        if (end > to + 1e-5) return;
        const int placed = tr->clipPlace(c, start, end);
        TwSetResultInt(rv, placed);
        // The parameter inputs are repaired only once the clip has really been placed.
        if (placed) c->paramInputsRepair(1);
    });
    return 1;
}

// A clip link read under the lock.
template <typename F>
int clipLink(_myretval* rv, void* slot, F&& link)
{
    setPointer(rv, nullptr);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    XoAccessLocker lock;
    setPointer(rv, link(c));
    return 1;
}

using InitByMediaFn = int (*)(t_XoHostInfo*, t_TwMedia*);

// Finds an effect that accepts the file and builds a clip from it, or returns null when none does.
// Only the type "audio", in upper or lower case, asks for an audio effect; null or other text asks
// for video.
TwClip* clipByFile(const char* file, const float* in, const float* out, const char* type)
{
    t_TwMedia* media = TwMediaCreate(0);
    if (!media) return nullptr;
    TwMediaGetSet(media, 0, 1, "fullfname", const_cast<char*>(file), nullptr, nullptr);
    // The format search runs before the lock is taken; the lock covers the walk through the
    // effects and the setup of the clip.
    TwPlugIFormat::findByMedia(nullptr, media, false);
    const bool audio = type && QString::fromLocal8Bit(type).compare("audio", Qt::CaseInsensitive) == 0;
    TwClip* clip = nullptr;
    {
        XoAccessLocker lock;
        TwEffect* chosen = nullptr;
        // The first match in list order wins, so the order of the effect list decides between
        // several effects that accept the same file. Effects without a Probe are passed over.
        for (TwEffect* e = TwEffect::llist; e && !chosen; e = e->next) {
            if (!e->Probe || !(audio ? hasAudio(e) : hasVideo(e))) continue;
            VaVavureCall call;
            if (e->Probe(call.hi(), media)) chosen = e;
        }
        if (chosen) clip = new (std::nothrow) TwClip(chosen);
        if (clip) {
            // The probes ran without a clip; this call is made for the new one, and InitByMedia
            // and Trim both go through it.
            VaVavureCall call(clip);
            if (chosen->InitByMedia) reinterpret_cast<InitByMediaFn>(chosen->InitByMedia)(call.hi(), media);
            // in and out count only as a pair; one alone is treated as if neither were given. The
            // range 0 to 1 remains for an effect that has no Trim or reports none.
            const bool given = in && out;
            double from = given ? *in : 0.0, to = given ? *out : 1.0;
            if (chosen->Trim) {
                auto trim = reinterpret_cast<TwTrimFn>(chosen->Trim);
                double a = 0, b = 0, c = 0, d = 0;
                // Trim called with 0 fills in the current values, with 1 it receives the wanted
                // ones. Without a given range the clip spans a to d.
                if (trim(call.hi(), 0, &a, &b, &c, &d)) {
                    if (!given) {
                        from = a;
                        to = d;
                    } else {
                        b = *in;
                        c = *out;
                        // If the effect refuses the wanted range, its own values are read back and
                        // used. Asking for 2 to 4 gives 2 to 4 when accepted, but 0 to 10 when
                        // refused and the second read returns b = 0 and c = 10.
                        if (!trim(call.hi(), 1, &a, &b, &c, &d)) trim(call.hi(), 0, &a, &b, &c, &d);
                        from = b;
                        to = c;
                    }
                }
            }
            clip->ResizeAndTrim(from, to, 0);
        }
    }
    // The media is needed until InitByMedia has run, so it is released only here, whether or not a
    // clip was made.
    TwMediaDelete(media);
    return clip;
}

// Common part of the four file natives, which pass null for arguments they lack. A null file
// pointer or string leaves the result null.
int byFile(_myretval* rv, char** file, const float* in, const float* out, char** type)
{
    setPointer(rv, nullptr);
    if (!file || !*file) return 1;
    guarded([&] { setPointer(rv, clipByFile(*file, in, out, type ? *type : nullptr)); });
    return 1;
}

} // namespace

extern "C" {

int myXoClipCreateByFileEx(_scriptinfo*, _myretval* rv, char** file, float* in, float* out, char** type)
{
    return byFile(rv, file, in, out, type);
}

// Without a type a video effect is sought, and without a range the clip takes the full extent its
// effect reports.
int myXoClipCreateByFile1(_scriptinfo*, _myretval* rv, char** file)
{
    return byFile(rv, file, nullptr, nullptr, nullptr);
}

int myXoClipCreateByFile2(_scriptinfo*, _myretval* rv, char** file, char** type)
{
    return byFile(rv, file, nullptr, nullptr, type);
}

// Always looks for a video effect, as no type can be given.
int myXoClipCreateByFile3(_scriptinfo*, _myretval* rv, char** file, float* in, float* out)
{
    return byFile(rv, file, in, out, nullptr);
}

int myTwClipCreateBySign(_scriptinfo*, _myretval* rv, char** sign)
{
    setPointer(rv, nullptr);
    if (!sign || !*sign) return 1;
    guarded([&] {
        // The sign is looked up as the raw bytes, while myTwClipCreateByName first converts its
        // name from local 8-bit text. An unknown sign or name leaves the result null.
        if (TwEffect* e = TwEffect::TwEffectFindSignAF(*sign)) setPointer(rv, TwClip::TwClipNew(e));
    });
    return 1;
}

int myTwClipCreateByName(_scriptinfo*, _myretval* rv, char** name)
{
    setPointer(rv, nullptr);
    if (!name || !*name) return 1;
    guarded([&] {
        if (TwEffect* e = TwEffect::TwEffectFindNameA(QString::fromLocal8Bit(*name)))
            setPointer(rv, TwClip::TwClipNew(e));
    });
    return 1;
}

int myTwClipCreateByTl(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tl = objectOf<VmTimeline>(slot);
    // Needs the superclip effect, which carries the timeline as a nested project; without it the
    // result is null.
    if (!tl || !TwEffect::superclip) return 1;
    guarded([&] {
        TwClip* c = TwClip::TwClipNew(TwEffect::superclip);
        if (!c) return;
        XoAccessLocker lock;
        c->subProjectSet(tl, 0.0, 0.0);
        // Stored after subProjectSet, so the script gets null if that call throws.
        setPointer(rv, c);
    });
    return 1;
}

int myTwClipCopy0(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    guarded([&] {
        XoAccessLocker lock;
        // Validity is tested with the lock already held, so that the answer still applies when the
        // copy is made.
        if (TwClip::isValid(c)) setPointer(rv, c->copy(1, 1, 1));
    });
    return 1;
}

int myTwClipPlace(_scriptinfo*, _myretval* rv, void* tr, void* cp, float* f, float* t)
{
    return place(rv, tr, cp, f, t);
}

// With no end time, place takes the clip's length from its trim.
int myTwClipPlace3(_scriptinfo*, _myretval* rv, void* tr, void* cp, float* f) { return place(rv, tr, cp, f, nullptr); }

int myTwClipAddFilterClip(_scriptinfo*, _myretval* rv, void* cpSlot, void* filterSlot)
{
    TwSetResultInt(rv, 0);
    auto* cp = objectOf<TwClip>(cpSlot);
    auto* filter = objectOf<TwClip>(filterSlot);
    if (!cp || !filter) return 1;
    guarded([&] {
        XoAccessLocker lock;
        // A clip cannot become its own filter.
        if (cp == filter || !TwClip::isValid(cp) || !TwClip::isValid(filter)) return;
        // Set before the owner test, so a filter that already belongs to this clip counts as
        // success and stays where it is.
        TwSetResultInt(rv, 1);
        if (filter->owner == cp) return;
        // A filter still attached to another clip or a track is detached first, so that it is not
        // linked in two places.
        if (filter->owner || filter->trackp) filter->removeFromTimeline();
        cp->filterAdd(filter, nullptr);
    });
    return 1;
}

int myTwClipDelete(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, 0);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    guarded([&] {
        XoAccessLocker lock;
        if (!TwClip::isValid(c)) return;
        // Pointers to this clip that the script still holds are dangling from here on. A clip that
        // fails the validity test is not deleted and gives 0.
        delete c;
        TwSetResultInt(rv, 1);
    });
    return 1;
}

int myTwClipSelect(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, 0);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    XoAccessLocker lock;
    // Both ends are marked because myTwClipIsSelected reports 1 only when both are set; a clip
    // with one end selected counts as not selected.
    c->leftSelected = c->rightSelected = 1;
    TwSetResultInt(rv, 1);
    return 1;
}

int myTwClipIsSelected(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, 0);
    auto* c = objectOf<TwClip>(slot);
    if (c) TwSetResultInt(rv, c->leftSelected && c->rightSelected ? 1 : 0);
    return 1;
}

// Starts a walk over the track's clips; the script continues with one of the next natives until it
// gets null.
int myTwClipFirst(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    setPointer(rv, tr->clipMatFirst());
    return 1;
}

int myXoClipFirst(_scriptinfo* si, _myretval* rv, void* slot) { return myTwClipFirst(si, rv, slot); }

int myTwClipNext(_scriptinfo*, _myretval* rv, void* slot)
{
    // A clip owned by another clip ends the walk here, whereas myXoClipNext follows nextMat for it
    // as well.
    return clipLink(rv, slot, [](TwClip* c) { return c->owner ? nullptr : c->nextMat(); });
}

int myXoClipNext(_scriptinfo*, _myretval* rv, void* slot)
{
    return clipLink(rv, slot, [](TwClip* c) { return c->nextMat(); });
}

int myVmClipFilterFirst(_scriptinfo*, _myretval* rv, void* slot)
{
    // Start of the walk over a clip's filters; myVmClipFilterNext is then given each filter, not
    // the clip that owns it.
    return clipLink(rv, slot, [](TwClip* c) { return c->filterFirst(); });
}

int myVmClipFilterNext(_scriptinfo*, _myretval* rv, void* slot)
{
    return clipLink(rv, slot, [](TwClip* c) { return c->filterNext(); });
}

int myVmTransitionFirst(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* tr = objectOf<VmTrack>(slot);
    if (!tr) return 1;
    XoAccessLocker lock;
    setPointer(rv, tr->transitionFirst());
    return 1;
}

int myVmTransitionNext(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    if (auto* c = objectOf<TwClip>(slot)) setPointer(rv, c->transNext());
    return 1;
}

int myVmClipTransitionIn(_scriptinfo*, _myretval* rv, void* slot)
{
    // Only a clip lying directly on a track is asked for a transition; an owned or unplaced one
    // gives null.
    return clipLink(rv, slot, [](TwClip* c) { return c->owner || !c->trackp ? nullptr : c->transitionIn(); });
}

int myVmClipTransitionOut(_scriptinfo*, _myretval* rv, void* slot)
{
    return clipLink(rv, slot, [](TwClip* c) { return c->owner || !c->trackp ? nullptr : c->transitionOut(); });
}

int myVmTransitionClipIn(_scriptinfo*, _myretval* rv, void* slot)
{
    // The opposite direction of myVmClipTransitionIn: from a transition to the clip it starts
    // from. Anything that is not a transition gives null.
    return clipLink(rv, slot, [](TwClip* c) { return c->isTransition() ? c->sourceIn() : nullptr; });
}

int myVmTransitionClipOut(_scriptinfo*, _myretval* rv, void* slot)
{
    return clipLink(rv, slot, [](TwClip* c) { return c->isTransition() ? c->sourceOut() : nullptr; });
}

int myTwClipEffectName(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    guarded([&] {
        XoAccessLocker lock;
        // A null name leaves the result null, but a name that is empty without being null is still
        // copied.
        if (!c->effect || c->effect->name.isNull()) return;
        setPointer(rv, wideCopy(c->effect->name));
    });
    return 1;
}

int myXoClipEffectName(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    guarded([&] {
        XoAccessLocker lock;
        if (!c->effect || c->effect->name.isNull()) return;
        // Sized for the converted bytes, not the characters.
        setPointer(rv, textCopy(c->effect->name.toLocal8Bit()));
    });
    return 1;
}

int myXoClipEffectSign(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    auto* c = objectOf<TwClip>(slot);
    if (!c) return 1;
    XoAccessLocker lock;
    // The sign is plain bytes and is copied without conversion; strlen relies on it being
    // null-terminated.
    if (c->effect) setPointer(rv, textCopy(c->effect->sign, std::strlen(c->effect->sign)));
    return 1;
}

int myXoClipTrack(_scriptinfo*, _myretval* rv, void* slot)
{
    setPointer(rv, nullptr);
    if (auto* c = objectOf<TwClip>(slot)) setPointer(rv, c->track());
    return 1;
}

int myXoClipParams(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, 0);
    auto* c = objectOf<TwClip>(slot);
    // A missing clip, effect or form gives 0, the same as a form without fields.
    if (c && c->effect && c->effect->df) TwSetResultInt(rv, c->effect->df->fieldsNumber());
    return 1;
}

// Returns a count, not just yes or no. A media field of dimension 2 and a data set with three
// items, one of them media, give 2 + 1 = 3.
int myTwClipHasMedia(_scriptinfo*, _myretval* rv, void* slot)
{
    TwSetResultInt(rv, 0);
    auto* c = objectOf<TwClip>(slot);
    DForm* df = c ? c->form() : nullptr;
    if (!df) return 1;
    int n = 0;
    for (int f = 0; f < df->fieldsNumber(); ++f) {
        const _datafield* fd = df->field(f);
        if (fd->type == DF_MEDIA) {
            n += fd->dimension;
        } else if (fd->type == DF_DATASET) {
            // Data set items are read from the clip's own data, so two clips of one effect can
            // give different counts.
            const int items = df->DataSetItemsNumber(c->data, f);
            for (int i = 0; i < items; ++i) n += df->DataSetItemType(c->data, f, i) == DF_MEDIA ? 1 : 0;
        }
    }
    TwSetResultInt(rv, n);
    return 1;
}

int myXoClipFrom(_scriptinfo*, _myretval* rv, void* slot)
{
    setFloat(rv, 0.0);
    if (auto* c = objectOf<TwClip>(slot)) setFloat(rv, c->start);
    return 1;
}

int myXoClipTo(_scriptinfo*, _myretval* rv, void* slot)
{
    setFloat(rv, 0.0);
    if (auto* c = objectOf<TwClip>(slot)) setFloat(rv, c->end);
    return 1;
}

int myTwClipTrimIn(_scriptinfo*, _myretval* rv, void* slot)
{
    setFloat(rv, 0.0);
    auto* c = objectOf<TwClip>(slot);
    double a, in, out, d;
    // The trim point lies within the clip's material, unlike the start that myXoClipFrom returns.
    // When TrimInfo fails the result is 0, which a script cannot tell from a trim at 0.
    if (c && c->TrimInfo(&a, &in, &out, &d)) setFloat(rv, in);
    return 1;
}

int myTwClipTrimOut(_scriptinfo*, _myretval* rv, void* slot)
{
    setFloat(rv, 0.0);
    auto* c = objectOf<TwClip>(slot);
    double a, in, out, d;
    // The difference between this and the trim-in value is the length place uses when the script
    // gives fewer than two times.
    if (c && c->TrimInfo(&a, &in, &out, &d)) setFloat(rv, out);
    return 1;
}

} // extern "C"
