/*
 * Works out what the timeline view shows of model clips and tracks: visible clip ranges, track
 * heights, titles, icon counts and a summary of the selection. The wrappers fetch the view record
 * from the model object's viewData pointer and are built for the moment, holding no state of their
 * own beyond two pointers. Where two clips overlap under a transition, the transition's cut point
 * decides which of them a time belongs to, and both the bounds and the free-space search rest on
 * that. Track measurements come from a direct walk of the chain or, while a TwTrackMemo lives,
 * from scans kept per thread.
 */
#include "twclipdd.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twmedia.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "twtllook.h"
#include "xopaths.h"
#include "xopic.h"
#include "xopreflook.h"
#include "xosbclipparams.h"

namespace {
constexpr double EPS = TW_TIME_EPS;

int lineHeight(const char* family, int points)
{
    return QFontMetrics(XoNamedFont(QString::fromLatin1(family), points)).lineSpacing();
}

// Truncates, but first lifts products that rounding left just under a whole number: 2.999999 gives
// 3, while 2.9 still gives 2.
int whole(double x) { return int(x + 1e-05); }
} // namespace

// ------------------------------------------------------------------ icons

XoClipIcons::~XoClipIcons() { clearPictures(); }

int XoClipIcons::countFor(int mode, double d)
{
    switch (mode) {
        case 1:
        case 2:
        case 3:
            return mode;
        case 4:
            // The density drops at each length limit, so a longer clip can have fewer icons: 9.8
            // seconds give 49, 10 seconds give 10, 60 seconds give 12 and 300 seconds give 5.
            if (d < 10) return whole(d * 5);
            if (d < 60) return whole(d);
            if (d < 300) return whole(d / 5);
            if (d < 1800) return whole(d / 60);
            if (d < 18000) return whole(d / 300);
            return whole(d / 1800);
        case 6: {
            // Starts at five icons a second and coarsens while the count is above 400: 100 seconds
            // would need 500 and get 100, 500 seconds fail twice and get 100. The last step is not
            // checked again, so 7500 seconds yield 500.
            int n = whole(d * 5);
            if (n > 400) n = whole(d);
            if (n > 400) n = whole(d / 5);
            if (n > 400) n = whole(d / 15);
            return n;
        }
        default:
            return 0;
    }
}

void XoClipIcons::clearPictures()
{
    for (Entry& e : entries) {
        if (e.picture) XoPicDelete(e.picture);
        e.picture = nullptr;
        e.valid = 0;
    }
}

void XoClipIcons::Update(int n)
{
    if (n == count) return;
    clearPictures();
    entries.clear();
    entries.shrink_to_fit();
    count = 0;
    if (n < 1) return;
    try {
        entries.resize(size_t(n));
        count = n;
    } catch (const std::bad_alloc&) {
        // A failed allocation leaves no entries and a count of 0, so the cache stays consistent
        // and the next Update with the same n tries again instead of returning early.
        entries.clear();
    }
}

void XoClipIcons::Update(TwClip* clip)
{
    TwClipDD* dd = TwClipDDOf(clip);
    if (!clip || !dd) return;
    Update(countFor(dd->iconMode & 0x7F, clip->end - clip->start));
}

// ------------------------------------------------------------------ records

TwClipDD::TwClipDD() : icons(&ownIcons) {}

TwClipDD::~TwClipDD()
{
    // The pictures go first, as the cache's own destructor frees them.
    if (icons == &ownIcons)
        ownIcons.clearPictures();
    else
        delete icons;
    delete waveform;
    XosbClipParams* panel = paramsPanel;
    paramsPanel = nullptr; // the panel's destructor finds itself gone from the record
    delete panel;
    delete title;
}

TwClipDD* TwClipDDOf(const TwClip* c) { return c ? static_cast<TwClipDD*>(c->viewData) : nullptr; }

TwTrackDD* TwTrackDDOf(const VmTrack* t) { return t ? static_cast<TwTrackDD*>(t->viewData) : nullptr; }

// ------------------------------------------------------------------ clips

TwClipEx::TwClipEx(TwClip* c) : clip(c), dd(TwClipDDOf(c)) {}

// Selection is kept per edge. Both edges set means the clip itself is selected; one alone marks
// just that edge, which sbWIS::analyse counts under parts.
bool TwClipEx::isSelected() const { return clip->leftSelected && clip->rightSelected; }
bool TwClipEx::isLeftSel() const { return clip->leftSelected != 0; }
bool TwClipEx::isRightSel() const { return clip->rightSelected != 0; }
void TwClipEx::leftSelect(bool on) { clip->leftSelected = on ? 1 : 0; }
void TwClipEx::rightSelect(bool on) { clip->rightSelected = on ? 1 : 0; }
void TwClipEx::select(int v) { clip->leftSelected = clip->rightSelected = uint8_t(v); }

uint32_t TwClipEx::linkedClipId() const { return dd ? dd->linkedClipId : 0; }

void TwClipEx::setClipLink(TwClip* other)
{
    if (dd) dd->linkedClipId = other ? other->id : 0;
}

// Searches the whole timeline from the bottom track up, and the first clip with the id wins. An id
// of 0 means no link, and an id whose clip is gone gives null.
TwClip* TwClipEx::linkedClip() const
{
    const uint32_t id = linkedClipId();
    VmTimeline* tl = clip->timeline();
    if (!id || !tl) return nullptr;
    for (VmTrack* t = tl->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next)
            if (c->id == id) return c;
    return nullptr;
}

int TwClipEx::linkedClipSelectionCopy() const
{
    TwClip* l = linkedClip();
    if (!l || !l->trackp || l->trackp->switchedOff) return 0;
    l->leftSelected = clip->leftSelected;
    l->rightSelected = clip->rightSelected;
    return 1;
}

bool TwClipEx::tlParamsIsOn() const { return dd && dd->paramsOn && dd->paramsPanel && dd->paramsPanel->isVisible(); }

// The stored cut is a timeline time and counts only while it lies within the clip's range, give or
// take EPS. Otherwise the middle is taken: a transition from 4 to 6 whose record still holds 0 is
// cut at 5.
double TwClipEx::cutpoint() const
{
    const double s = clip->start, e = clip->end;
    const double cp = dd ? dd->cutPoint : 0;
    if (s <= cp + EPS && cp <= e + EPS) return cp;
    return (s + e) / 2;
}

// The range a clip has to itself, with each transition divided at its cut. A clip from 10 to 20
// with a transition from 10 to 12 cut at 11 has bounds 11 to 20. A clip on no track keeps its raw
// range, and either pointer may be null.
void TwClipEx::bounds(double* from, double* to) const
{
    double f = clip->start, t = clip->end;
    if (clip->trackp) {
        if (TwClip* ti = clip->transitionIn()) f = TwClipEx(ti).cutpoint();
        if (TwClip* tr = clip->transitionOut()) t = TwClipEx(tr).cutpoint();
    }
    if (from) *from = f;
    if (to) *to = t;
}

// For a transition, the incoming clip is stretched or trimmed to the new end and the outgoing one
// to the new start, so both still cover it. For another clip the adjoining transitions are resized
// first, through this same method, which carries their other clips along. A clip with an owner is
// left alone.
void TwClipEx::resize(double from, double to)
{
    if (clip->owner) return;
    if (clip->isTransition()) {
        TwClip* a = clip->sourceIn();
        TwClip* b = clip->sourceOut();
        // the cut stays where it is seen (a transition without a stored cut has it in its middle)
        const double cp = cutpoint();
        if (a) a->ResizeAndTrim(a->start, to, 0);
        if (b) b->ResizeAndTrim(from, b->end, 0);
        clip->ResizeAndTrim(from, to, 0);
        if (dd) dd->cutPoint = std::min(std::max(cp, from), to);
        return;
    }
    if (TwClip* ti = clip->transitionIn()) TwClipEx(ti).resize(from, ti->end);
    if (TwClip* tr = clip->transitionOut()) TwClipEx(tr).resize(tr->start, to);
    clip->ResizeAndTrim(from, to, 0);
}

namespace {
// Trims the sides of a transition to its cut point; the transition itself stays.
void transitionLetGo(TwClip* t)
{
    // The cut is read before anything is trimmed. A transition from 10 to 12 cut at 11 leaves its
    // incoming clip ending at 11 and the outgoing one starting there, so they meet without
    // overlap.
    const double cp = TwClipEx(t).cutpoint();
    TwClip* a = t->sourceIn();
    TwClip* b = t->sourceOut();
    if (a) a->ResizeAndTrim(a->start, cp, 0);
    if (b) b->ResizeAndTrim(cp, b->end, 0);
}
} // namespace

// Settles the neighbourhood of c but leaves c itself in place. For a transition, its two clips are
// trimmed to the cut. For another clip, fades with no clip on their far side are deleted, while
// transitions shared with a neighbour stay. deleteProperly must call this first, while c's
// connections can still be followed.
void TwClipEx::removeProperly(TwClip* c)
{
    if (!c || !c->trackp) return;
    if (c->isTransition()) {
        transitionLetGo(c);
        return;
    }
    if (TwClip* ti = c->transitionIn(); ti && !ti->sourceIn()) {
        transitionLetGo(ti);
        delete ti;
    }
    if (TwClip* to = c->transitionOut(); to && !to->sourceOut()) {
        transitionLetGo(to);
        delete to;
    }
}

void TwClipEx::deleteProperly(TwClip* c)
{
    removeProperly(c);
    delete c;
}

namespace {
int inputsOf(const TwClip* c)
{
    DForm* df = c->form();
    return df ? df->dataInputsNumber(c->data) : 0;
}
} // namespace

// The kind follows from the form's input count, with the effect's own flags deciding where several
// inputs leave it open. A clip without a form counts as having no inputs and so as a generator.
// The tests can overlap: one input and a generator effect satisfy both this and isFilter.
bool TwClipEx::isGenerator() const { return inputsOf(clip) == 0 || (clip->effect && clip->effect->isGenerator()); }

bool TwClipEx::isFilter() const
{
    const int n = inputsOf(clip);
    return n == 1 || (n > 1 && clip->effect && clip->effect->isFilter());
}

bool TwClipEx::isTransition() const
{
    const int n = inputsOf(clip);
    const bool filt = clip->effect && clip->effect->isFilter();
    return (n == 2 && !filt) || (n > 1 && clip->effect && clip->effect->isTransition());
}

int TwClipEx::filterHeight() { return QFontMetrics(TwTlFilterFont()).lineSpacing(); }

void TwClipEx::refreshInTwParams()
{
    // The effects window rebuilds a shown block.
    TwParamDlg* fx = TwParamDlg::one();
    if (fx && fx->clipParamsOpened(clip)) fx->replaceClip(clip, clip);
}

// The first source that answers wins: the nested timeline's name, the title in the record, the
// media's file name, then the effect's name.
QString TwClipEx::title() const
{
    if (clip->nested) {
        const QString n = clip->nested->name;
        return n.isEmpty() ? QStringLiteral("Untitled") : n;
    }
    if (dd && dd->title && !dd->title->isEmpty()) return *dd->title;
    if (t_TwMedia* m = clip->paramMediaGet(-1)) {
        char buf[XO_PATH_SIZE] = "";
        if (TwMediaGetSet(m, 0, 0, "fname.fext", buf, nullptr, nullptr)) return QString::fromLocal8Bit(buf);
    }
    if (clip->effect) {
        const QString& n = clip->effect->name;
        // Keeps what follows the last separator of either kind. With none, both searches give -1
        // and mid(0) returns the whole name.
        const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
        return n.mid(cut + 1);
    }
    return QStringLiteral("Unknown");
}

void TwClipEx::iconModeSet(int mode)
{
    if (!dd) return;
    // Bit 7, the waveform switch, survives a change of mode: 0x85 set to mode 4 becomes 0x84.
    const int v = (dd->iconMode & 0x80) | (mode & 0x7F);
    if (v == dd->iconMode) return;
    dd->iconMode = v;
    if (dd->icons) dd->icons->Update(clip);
}

// ------------------------------------------------------------------ tracks

TwTrackEx::TwTrackEx(VmTrack* t) : track(t), dd(TwTrackDDOf(t)) {}

int TwTrackEx::mainHeight() const
{
    if (dd && dd->mainBandHeight >= 0) return dd->mainBandHeight;
    return 2 * lineHeight("Helvetica", 12);
}

int TwTrackEx::heightResize(int delta)
{
    // Resizing an automatic band starts from its computed height and makes the result fixed.
    // Without a record the sum is returned but not kept.
    const int v = mainHeight() + delta;
    if (dd) dd->mainBandHeight = v;
    return v;
}

int TwTrackEx::nameArea() { return lineHeight("Helvetica", 10) + 1; }

namespace {

int filtersSum(const TwClip* c)
{
    int h = 0;
    for (TwClip* f = c->filterFirst(); f; f = f->next) h += TwClipEx::filterHeight();
    return h;
}

int paramsArea(TwClip* c)
{
    TwClipDD* d = TwClipDDOf(c);
    if (!d || !d->paramsOn || !d->paramsPanel) return 0;
    const int h = d->paramsPanel->Height();
    return h + (h > 0 ? 1 : 0);
}

// What one walk of a track's items gives the view.
struct TrackScan {
    int param = 0, filters = 0, transFilters = 0;
    TwClip* firstTransition = nullptr;
    std::vector<TwClip*> selected; // selected material clips, in chain order
};

// Must give the same answers as the direct walks in the TwTrackEx methods, which use one or the
// other depending on whether a memo lives.
TrackScan scanTrack(const VmTrack* t)
{
    TrackScan s;
    for (TwClip* c = t->first; c; c = c->next) {
        if (c->isTransition()) {
            if (!s.firstTransition) s.firstTransition = c;
            s.transFilters = std::max(s.transFilters, filtersSum(c));
        } else {
            s.param = std::max(s.param, paramsArea(c));
            s.filters = std::max(s.filters, filtersSum(c));
            if (TwClipEx(c).isSelected()) s.selected.push_back(c);
        }
    }
    return s;
}

// The scans of the live TwTrackMemo, by track.
thread_local std::unordered_map<const VmTrack*, TrackScan>* t_scans = nullptr;

const TrackScan* keptScan(const VmTrack* t)
{
    if (!t_scans) return nullptr;
    auto it = t_scans->find(t);
    // The track is scanned at the first question and later changes to it go unseen until the
    // outermost memo ends. Map elements keep their address when others are added, so the returned
    // pointer stays good that long.
    if (it == t_scans->end()) it = t_scans->emplace(t, scanTrack(t)).first;
    return &it->second;
}

} // namespace

TwTrackMemo::TwTrackMemo() : outermost_(t_scans == nullptr)
{
    if (outermost_) t_scans = new std::unordered_map<const VmTrack*, TrackScan>;
}

TwTrackMemo::~TwTrackMemo()
{
    if (!outermost_) return;
    delete t_scans;
    t_scans = nullptr;
}

int TwTrackEx::mainParamArea() const
{
    if (const TrackScan* s = keptScan(track)) return s->param;
    int best = 0;
    for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) best = std::max(best, paramsArea(c));
    return best;
}

int TwTrackEx::mainFiltersArea() const
{
    if (const TrackScan* s = keptScan(track)) return s->filters;
    int best = 0;
    for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) best = std::max(best, filtersSum(c));
    return best;
}

int TwTrackEx::transHeight() const
{
    return firstTransition() ? QFontMetrics(XoPrefFont(XO_PF_CLIP_TEXT)).lineSpacing() + 1 : 0;
}

int TwTrackEx::transFiltersArea() const
{
    if (const TrackScan* s = keptScan(track)) return s->transFilters;
    int best = 0;
    for (TwClip* t = track->transitionFirst(); t; t = t->transNext()) best = std::max(best, filtersSum(t));
    return best;
}

TwClip* TwTrackEx::firstTransition() const
{
    if (const TrackScan* s = keptScan(track)) return s->firstTransition;
    return track->transitionFirst();
}

std::vector<TwClip*> TwTrackEx::selectedMaterials() const
{
    if (const TrackScan* s = keptScan(track)) return s->selected;
    std::vector<TwClip*> out;
    for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat())
        if (TwClipEx(c).isSelected()) out.push_back(c);
    return out;
}

int TwTrackEx::height() const
{
    return mainHeight() + nameArea() + mainParamArea() + mainFiltersArea() + transHeight() + transFiltersArea();
}

int TwTrackEx::Top() const
{
    int y = 0;
    VmTimeline* tl = track->timeline;
    for (VmTrack* t = tl ? tl->upperTrack() : nullptr; t && t != track; t = t->below)
        y += interval() + TwTrackEx(t).height();
    return y + interval();
}

// Returns 1 with the gap around t, or 0 with both ends set to t where a clip covers it. Gaps are
// measured between bounds. A gap can be empty: t at 0 on a track whose first clip starts at 0
// gives 0 to 0, so callers check the length too.
int TwTrackEx::freeSegmentMat(double t, double* from, double* to) const
{
    auto give = [&](double a, double b, int r) {
        if (from) *from = a;
        if (to) *to = b;
        return r;
    };
    TwClip* m = track->clipMatFirst();
    if (!m) return give(0, TW_TIME_END, 1);
    double b0, b1;
    TwClipEx(m).bounds(&b0, &b1);
    if (t < b0 + EPS) return give(0, b0, 1);
    if (b1 <= t + EPS) {
        double e = b1, last = b1;
        for (TwClip* n = m->nextMat(); n; n = n->nextMat()) {
            double c0, c1;
            TwClipEx(n).bounds(&c0, &c1);
            last = c1;
            // With clips at 0 to 5 and 8 to 10, any t from 5 to 8 gives the gap 5 to 8. Clips that
            // touch within EPS leave no gap between them.
            if (c0 - e > EPS && t < c0 + EPS) return give(e, c0, 1);
            if (t + EPS < c1) break;
            e = c1;
        }
        if (last <= t + EPS) return give(last, TW_TIME_END, 1);
    }
    return give(t, t, 0);
}

TwClip* TwTrackEx::clipFind(double t) const
{
    if (TwClip* tr = track->transitionFind(t)) {
        // Under a transition from 10 to 12 cut at 11, a time of 10.5 finds the incoming clip and
        // 11 the outgoing one. A one-sided fade can give null.
        TwClip* r = t >= TwClipEx(tr).cutpoint() ? tr->sourceOut() : tr->sourceIn();
        return r;
    }
    return track->clipMatFind(t);
}

// ------------------------------------------------------------------ selection summary

namespace {
void takeIn(sbWIS& w, double a, double b)
{
    // An end before the start means nothing was taken in yet. The first range replaces it, as
    // merging would drag the initial 0 into every summary.
    if (w.to < w.from) {
        w.from = a;
        w.to = b;
    } else {
        w.from = std::min(w.from, a);
        w.to = std::max(w.to, b);
    }
}
} // namespace

void sbWIS::analyse(VmTimeline* timeline)
{
    if (!timeline) return;
    for (VmTrack* t = timeline->bottom; t; t = t->above) {
        if (t->selected) ++tracks;
        for (TwClip* c = t->first; c; c = c->next) {
            ++allClips;
            TwClipEx x(c);
            const bool trans = c->isTransition() != 0;
            if (x.isSelected()) {
                ++items;
                ++clips;
                if (c->flag2)
                    ++flaggedClips;
                else
                    ++unflaggedClips;
                takeIn(*this, c->start, c->end);
                if (c->nested) ++timelineClips;
                // Media and waveform clips are counted inside this test, so a clip whose effect
                // renders no audio adds to neither.
                if (c->effect && c->effect->RenderAudioFunction) {
                    ++audioClips;
                    if (c->paramMediaGet(-1)) ++mediaClips;
                    if (x.dd && (x.dd->iconMode & 0x80)) {
                        ++waveClips;
                        if (!trans) ++waveMaterialClips;
                    }
                    if (!trans) ++audioMaterialClips;
                }
                if (t->kind < 2 && !trans) ++videoMaterialClips;
            } else if (x.isLeftSel() || x.isRightSel()) {
                ++parts;
                // A clip with one selected edge adds just that edge's time to the range.
                const double at = x.isRightSel() ? c->start : c->end;
                takeIn(*this, at, at);
            }
            // Filters count whether or not their clip is selected. Two selected filters on one
            // clip add 2 to items and filters but 1 to filterOwners.
            bool any = false;
            for (TwClip* f = c->filterFirst(); f; f = f->next)
                if (TwClipEx(f).isSelected()) {
                    ++items;
                    ++filters;
                    any = true;
                }
            if (any) ++filterOwners;
        }
    }
}
