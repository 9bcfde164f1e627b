// The timeline window's selection segment, the copy buffer (copy, paste, select all) and the
// commands it hands to the track view, deferred cuts included.
#include <QObject>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "twclip.h"
#include "twclipdd.h"
#include "twmedia.h"
#include "twpreviewlink.h"
#include "twproject.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "twtracks.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xodiskframepool.h"
#include "xodnd.h"
#include "xopaths.h"
#include "xoshellsvc.h"
#include "xotimesegwindow.h"

namespace {

// Tolerance for comparing timeline times. An edge closer than this to a fragment point counts as
// resting on it, and a copied timeline shorter than this is not pasted.
constexpr double kEps = 1e-5;

// Source clips beside what was made of them, for rebuilding links among the made ones.
struct Pair {
    TwClip* source = nullptr;
    TwClip* made = nullptr;
};

// Carries links over from sources to the clips made of them. The inner search looks only at later
// entries, so a mutual link is set once, in both directions, when its earlier member is met. With
// source 7 in entry 0 linked to source 9 in entry 3, entry 0 finds entry 3 and joins both made
// clips; entry 3 then wants 7, finds nothing after itself and changes nothing. A link to a clip
// that is not in the table is left alone.
void relink(std::vector<Pair>& pairs)
{
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!pairs[i].source || !pairs[i].made) continue;
        const uint32_t want = TwClipEx(pairs[i].source).linkedClipId();
        if (!want || !TwClipEx(pairs[i].source).linkedClip()) continue;
        for (size_t j = i + 1; j < pairs.size(); ++j) {
            if (pairs[j].source && pairs[j].made && pairs[j].source->id == want) {
                TwClipEx(pairs[i].made).setClipLink(pairs[j].made);
                TwClipEx(pairs[j].made).setClipLink(pairs[i].made);
                break;
            }
        }
    }
}

// Fills the first entry whose source is still null, so entries stay in the order the clips were
// made. With no free entry, as with the empty table that follows a failed allocation, the pair is
// dropped and only its link is lost.
void keep(std::vector<Pair>& pairs, TwClip* source, TwClip* made)
{
    for (Pair& p : pairs)
        if (!p.source) {
            p = {source, made};
            return;
        }
}

// Sized zero-filled; a table that cannot be had is empty, and the copy goes on without links.
std::vector<Pair> table(size_t n)
{
    try {
        return std::vector<Pair>(n);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// True when placing the clip would make the target timeline contain itself, directly or through a
// nested timeline further down. Both paste paths ask this before placing anything.
bool nestsInto(TwClip* c, VmTimeline* target)
{
    return c->nested && (c->nested == target || c->nested->contains(target));
}

// The copy buffer owns the copies it carries.
void ownPayload(XoDNDObject* o)
{
    // The deleter takes the access lock itself, as the buffer may be replaced or emptied at a
    // moment when the caller does not hold it. Only the clip and timeline kinds are deleted; other
    // kinds leave their payload alone.
    o->setDeleter([](XoDNDData& d) {
        XoAccessLocker lock;
        if (d.kind == XO_DND_CLIP) delete d.clip;
        if (d.kind == XO_DND_TIMELINE) delete d.timeline;
    });
}

} // namespace

// Builds a new timeline holding copies of the selected clips and transitions at their source
// times. The caller owns the result. Null comes back for a null source, or when the timeline or
// one of its tracks cannot be made; a single clip that fails to copy is just left out.
VmTimeline* TwTimelineCopySelected(VmTimeline* source, int allTracks, int)
{
    if (!source) return nullptr;
    XoAccessLocker lock;
    // The new timeline may come with tracks of its own, which are removed first so that it holds
    // only copied ones. The loop ends only because deleting a track takes it off the timeline and
    // moves bottom on.
    auto* T = new (std::nothrow) VmTimeline;
    if (!T) return nullptr;
    while (T->bottom) delete T->bottom;
    size_t n = 0;
    for (VmTrack* t = source->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next)
            if (TwClipEx(c).isSelected()) ++n;
    std::vector<Pair> pairs = table(n);
    for (VmTrack* st = source->upperTrack(); st; st = st->below) {
        bool any = false;
        // Selected material clips decide whether a track is taken; a selected transition does not
        // bring its track along by itself. With allTracks set, tracks without a selection are
        // added too, left empty, so the track layout is kept.
        for (TwClip* c = st->clipMatFirst(); c && !any; c = c->nextMat()) any = TwClipEx(c).isSelected();
        if (!allTracks && !any) continue;
        VmTrack* nt = T->addTrack(nullptr);
        if (!nt) {
            delete T;
            return nullptr;
        }
        nt->kind = st->kind;
        nt->name = st->name;
        for (TwClip* c = st->clipMatFirst(); c; c = c->nextMat()) {
            if (!TwClipEx(c).isSelected()) continue;
            double s, e;
            TwClipEx(c).bounds(&s, &e);
            TwClip* k = c->copy(1, 1, 1);
            if (!k) continue;
            // The copy keeps the clip's name (a media clip's is its file's).
            if (TwClipDD* cd = TwClipDDOf(c); cd && cd->title)
                if (TwClipDD* kd = TwClipDDOf(k)) {
                    // The copy gets a string of its own in place of the one it held, so the two
                    // clips never share a title pointer that both might delete.
                    delete kd->title;
                    kd->title = new QString(*cd->title);
                }
            k->ResizeAndTrim(s, e, 0);
            nt->clipPlace(k, s, e);
            keep(pairs, c, k);
        }
        for (TwClip* x = st->transitionFirst(); x; x = x->transNext()) {
            if (!TwClipEx(x).isSelected()) continue;
            TwClip* k = x->copy(1, 1, 1);
            if (!k) continue;
            TwClipEx(k).select(1);
            if (TwClipDD* kd = TwClipDDOf(k))
                if (TwClipDD* xd = TwClipDDOf(x)) kd->cutPoint = xd->cutPoint;
            nt->transitionPlace(k, k->start, k->end, 0);
        }
    }
    // Links are rebuilt only after the last track is done, since linked clips can lie on different
    // tracks and both copies must exist first.
    relink(pairs);
    return T;
}

// ---------------------------------------------------------------- selection segment

void TwTimelineWindow::SetSelSegment(double from, double to)
{
    // NaN and infinity are turned away before they reach either the bar or the frame pool, which
    // are always given the same range here.
    if (!std::isfinite(from) || !std::isfinite(to)) return;
    if (segBar_) segBar_->SetSegment(from, to);
    if (pool_) pool_->setRange(from, to);
}

void TwTimelineWindow::GetSelSegment(double* from, double* to) const
{
    double a = 0, b = 4;
    if (segBar_) segBar_->GetSegment(&a, &b);
    if (from) *from = a;
    if (to) *to = b;
}

bool TwTimelineWindow::nearInBar(double t, double candidate) const
{
    // Nearness is measured in the bar's pixels, not in time, so the snapping distance feels the
    // same at every zoom. With an empty range in the bar nothing counts as near and no snapping
    // takes place.
    if (!segBar_ || segBar_->limitTo <= segBar_->limitFrom) return false;
    return std::abs(segBar_->timeX(t) - segBar_->timeX(candidate)) <= 7;
}

// Snaps the dragged segment to fragment points. The low three flag bits choose what moves: 3 is
// the whole segment with its length kept, bit 1 without bit 4 the start, bit 2 without bit 4 the
// end. With bit 4 set the values pass through unsnapped.
void TwTimelineWindow::SelSegChanging(double a, double b, unsigned flags)
{
    // R: the fragment point after t, L: the one at or before it (both 0 past the last point).
    auto R = [&](double t) { return fragm_.stepRight(t); };
    auto L = [&](double t) { return fragm_.stepLeft(fragm_.stepRight(t)); };
    if ((flags & 7) == 3) {
        auto pick = [&](double t) {
            const double l = L(t), r = R(t);
            return std::fabs(t - l) < std::fabs(t - r) && std::fabs(t - l) > kEps ? l : r;
        };
        // The end with the nearer point leads and the other follows at the old length. With points
        // at 0, 10 and 20 and a segment from 9.5 to 13, the start is 0.5 away from 10 and the end
        // 3 away from it, so the start wins and the segment becomes 10 to 13.5, provided 9.5 and
        // 10 are near enough in the bar.
        const double pa = pick(a), pb = pick(b);
        const double da = a - pa, db = b - pb;
        const double len = b - a;
        if (std::fabs(da) <= std::fabs(db) || std::fabs(db) < kEps) {
            if (nearInBar(a, pa)) {
                a = pa;
                b = pa + len;
            }
        } else if (nearInBar(b, pb)) {
            a = pb - len;
            b = pb;
        }
    } else if ((flags & 1) && !(flags & 4)) {
        const double p = std::fabs(a - R(a)) < std::fabs(a - L(a)) ? R(a) : L(a);
        if (nearInBar(a, p)) a = p;
    } else if ((flags & 6) == 2) {
        const double r = R(b), l = L(b);
        const double p = std::fabs(b - r) < std::fabs(b - l) && std::fabs(b - r) > kEps ? r : l;
        if (nearInBar(b, p)) b = p;
    }
    // The bar is set directly and not through SetSelSegment, so the frame pool's range is not
    // touched from here during the drag.
    if (segBar_) segBar_->SetSegment(a, b);
}

void TwTimelineWindow::SelSegmentChanged(double start, double end)
{
    if (TwPreviewLink* p = TwPreview()) p->PRsegmentchanged(start, end);
    TimeLimitsRefresh();
}

// ---------------------------------------------------------------- copy and paste

bool TwTimelineWindow::HasSelectionToCopy() const
{
    if (!timeline_) return false;
    XoAccessLocker lock;
    sbWIS s;
    s.analyse(timeline_);
    return s.items > 0;
}

// Looks wider than HasSelectionToCopy in that a selected filter is enough, but passes over tracks
// that are switched off, whatever is selected on them.
bool TwTimelineWindow::HasSelectionToDelete() const
{
    if (!timeline_) return false;
    XoAccessLocker lock;
    for (VmTrack* t = timeline_->bottom; t; t = t->above) {
        if (t->switchedOff) continue;
        for (TwClip* c = t->first; c; c = c->next) {
            if (TwClipEx(c).isSelected()) return true;
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                if (TwClipEx(f).isSelected()) return true;
        }
    }
    return false;
}

void TwTimelineWindow::CopySelectedClips()
{
    if (!timeline_) return;
    XoAccessLocker lock;
    sbWIS s;
    s.analyse(timeline_);
    if (s.items == 0) {
        message(tr("Nothing copied: no clip is selected."));
        return;
    }
    // Two or more items with at least one media or video material clip travel as a small timeline,
    // a single item as a plain clip. Several items without such a clip match neither branch and
    // leave the buffer as it was.
    if (s.items >= 2 && s.mediaClips + s.videoMaterialClips >= 1) {
        // The buffer is emptied before copying, so a copy that fails leaves it empty and a later
        // paste cannot bring back older clips.
        XoCopyBufferSet(nullptr);
        if (VmTimeline* T = TwTimelineCopySelected(timeline_, 0, 0)) {
            auto* o = new XoDNDObject(nullptr, T, nullptr);
            ownPayload(o);
            XoCopyBufferSet(o);
        }
    } else if (s.items == 1) {
        TwClip* c = TwClipFirstSelected(timeline_);
        if (!c) return;
        XoCopyBufferSet(nullptr);
        if (TwClip* k = c->copy(1, 1, 1)) {
            auto* o = new XoDNDObject(nullptr, k, nullptr);
            ownPayload(o);
            XoCopyBufferSet(o);
        }
    }
}

void TwTimelineWindow::Paste()
{
    if (!timeline_) return;
    XoDNDData* rec = XBUF ? XoDNDObject::record(XBUF) : nullptr;
    if (!rec) {
        message(tr("Nothing to paste: copy clips first."));
        return;
    }
    XoDNDData d = *rec;
    switch (d.kind) {
        case XO_DND_MEDIA: {
            PlaceClipOnCursor(&d, false);
            ProjectRefresh();
            char name[XO_PATH_SIZE] = "";
            if (d.media) TwMediaGetSet(d.media, 0, 0, "fname.fext", name, nullptr, nullptr);
            XoHoldProject(timeline_->project, tr("Paste ") + QString::fromLocal8Bit(name));
            break;
        }
        case XO_DND_EFFECT:
            message(QStringLiteral("Unsupported pasting"));
            break;
        case XO_DND_CLIP: {
            if (!d.clip) return;
            {
                // The lock covers only the nesting check and is let go before the clip is placed
                // and the project refreshed.
                XoAccessLocker lock;
                if (nestsInto(d.clip, timeline_)) {
                    message(QStringLiteral("Illegal timeline nesting"));
                    return;
                }
            }
            PlaceClipOnCursor(&d, false);
            ProjectRefresh();
            XoHoldProject(timeline_->project, tr("Paste ") + TwClipEx(d.clip).title());
            break;
        }
        case XO_DND_TIMELINE:
            if (d.timeline) pasteTimeline(d.timeline);
            break;
        default:
            break;
    }
}

// Lays a copied timeline in at the cursor, moving every time by the cursor minus the block's
// start. A block from 5 to 12 pasted at 30 asks for 7 units of room in insert mode, and its clip
// at 7 lands at 32. An empty block returns before anything is changed.
void TwTimelineWindow::pasteTimeline(VmTimeline* P)
{
    XoAccessLocker lock;
    if (!P->bottom) return;
    // The limits start inverted, so if timeLimits leaves them as they are, e - s is negative and
    // the paste ends.
    double s = TW_TIME_MAX, e = -TW_TIME_MAX;
    P->timeLimits(&s, &e, 0);
    if (e - s < kEps) return;
    size_t n = 0;
    for (VmTrack* t = P->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) ++n;
    std::vector<Pair> pairs = table(n);
    // The cursor time is read once, so the whole block keeps a common origin even if curTime_
    // moves while clips are placed.
    const double c0 = curTime_;
    // In insert mode the block goes in whole: room for its length on each of its tracks, then its
    // clips laid into it as they were. An insert a clip would cut the block's own clip where a
    // transition overlaps the next one (and leave the cut piece behind the block), and cut the
    // timeline's clip into the block's gaps.
    TwTimelineTracks* room = mode_ == Insert && pane_ ? pane_->tracks() : nullptr;
    // The pane stays in Overwrite until the mode is put back after the loop. The loop is therefore
    // left with break and not return; an early return here would leave the pane in the wrong mode.
    if (room) pane_->SetClipDropMode(Overwrite);
    // Each block track takes the first track of its kind, not switched off, from dest downwards,
    // and the next one searches only below it. Two block tracks thus never share a destination.
    // When the search runs out a new track is added, video for kinds below 2, audio otherwise.
    VmTrack* dest = timeline_->upperTrack();
    for (VmTrack* st = P->upperTrack(); st; st = st->below) {
        VmTrack* d = dest;
        while (d && (d->kind != st->kind || d->switchedOff)) d = d->below;
        if (!d) d = st->kind < 2 ? VmAddVideoTrack(timeline_) : VmAddAudioTrack(timeline_);
        if (!d) break;
        if (room) room->MakeRoom(d, c0, e - s);
        for (TwClip* c = st->clipMatFirst(); c; c = c->nextMat()) {
            if (nestsInto(c, timeline_)) continue; // it would hold this timeline in itself
            XoDNDData payload(c, nullptr);
            if (TwClip* placed = pane_ ? pane_->PlaceClipToTrack(&payload, c0 + c->start - s, d) : nullptr)
                keep(pairs, c, placed);
        }
        // Transitions follow once the track's clips are in place. Flag 1 says the source
        // transition has an incoming clip, flag 2 an outgoing one. A copy the track does not
        // accept still belongs to this loop and is deleted.
        for (TwClip* x = st->transitionFirst(); x; x = x->transNext()) {
            const unsigned flags = (x->sourceIn() ? 1u : 0u) | (x->sourceOut() ? 2u : 0u);
            if (TwClip* k = x->copy(1, 1, 1)) {
                if (!d->transitionPlace(k, c0 + x->start - s, c0 + x->end - s, flags)) delete k;
            }
        }
        dest = d->below;
    }
    if (room) pane_->SetClipDropMode(mode_);
    relink(pairs);
    ProjectRefresh();
    XoHoldProject(timeline_->project, tr("Paste clips"));
}

// The value is passed on as it is, so 0 clears the selection of clips and their filters.
// Switched-off tracks keep theirs. The lock is released before the pane refreshes.
void TwTimelineWindow::SelectAllClips(int select)
{
    if (!timeline_) return;
    {
        XoAccessLocker lock;
        for (VmTrack* t = timeline_->bottom; t; t = t->above) {
            if (t->switchedOff) continue;
            for (TwClip* c = t->first; c; c = c->next) {
                TwClipEx(c).select(select);
                for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) TwClipEx(f).select(select);
            }
        }
    }
    if (pane_) pane_->ProjectRefresh();
}

// ---------------------------------------------------------------- commands of the track view

void TwTimelineWindow::DeleteClips()
{
    if (pane_) pane_->DeleteClips();
}

void TwTimelineWindow::ShiftSelectedClips(double offset)
{
    if (pane_) pane_->ShiftSelectedClips(offset);
}

void TwTimelineWindow::CutSelectedClips(double t)
{
    if (pane_) pane_->CutSelectedClips(t);
}

// Only the cursor time is noted. The clips to cut are those selected when DoDeferredCuts runs, not
// those selected now. If the array cannot be allocated the request is dropped.
void TwTimelineWindow::DeferCut()
{
    if (!deferredCuts_) deferredCuts_ = new (std::nothrow) TwSplitArray;
    if (deferredCuts_) deferredCuts_->add(curTime_);
}

// Replays the noted times through CutSelectedClips, then frees the array, so a second call does
// nothing until another cut is deferred.
void TwTimelineWindow::DoDeferredCuts()
{
    if (!deferredCuts_) return;
    for (int i = 0; i < deferredCuts_->points(); ++i) CutSelectedClips(deferredCuts_->point(i));
    delete deferredCuts_;
    deferredCuts_ = nullptr;
}
