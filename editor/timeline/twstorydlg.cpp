#include "twstorydlg.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "twhostdata.h"
#include "twobserver.h"
#include "twparams.h"
#include "twrebind.h"
#include "sbiconprovider.h"
#include "twedit.h"
#include "twtllook.h"
#include "xoprefs.h"
#include "xochoosers.h"
#include "xolog.h"
#ifdef VM_TLW_EXPORT
#include "xorip.h"
#endif
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twpreviewlink.h"
#include "twtimelinewindow.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "xodnd.h"
#include "xoinspector.h"
#include "tools.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twundohook.h"
#include "xodiskframepool.h"
#include "xoaccess.h"
#include "xopreflook.h"
#include "xoprefs.h"
#include "xoprompter.h"
#include "xorecord.h"
#include "xoregularfile.h"
#include "xosavefile.h"
#include "xoshellsvc.h"
#include "xotimepic.h"

namespace {

// Calls visit with the type of each record of a file with parts after its project (from the
// file's start, the file at the record's header); stops at the end, at a damaged header, or
// when visit answers false. False when the file cannot be walked at all.
bool forEachPart(FILE* file, const std::function<bool(unsigned type)>& visit)
{
    if (!file || std::fseek(file, 0, SEEK_END) != 0) return false;
    const long fileSize = std::ftell(file);
    if (fileSize < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
    for (;;) {
        const long pos = std::ftell(file);
        XoRecordHeader h;
        if (pos < 0 || !XoPeekRecordHeader(file, &h)) break;
        if (h.size < 6 || static_cast<long long>(h.size) > fileSize - pos) break;
        if (!visit(h.type)) break;
        if (std::fseek(file, pos + static_cast<long>(h.size), SEEK_SET) != 0) break;
    }
    return true;
}

// The clips of a timeline (filters too) whose view state asks for the effects window.
void paramsOnClips(VmTimeline* tl, std::vector<TwClip*>* out)
{
    if (!tl) return;
    auto take = [&](TwClip* c) {
        if (TwClipDD* dd = TwClipDDOf(c); dd && dd->paramsOn) out->push_back(c);
    };
    for (VmTrack* t = tl->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            take(c);
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) take(f);
        }
}

// The copy buffer's clips nest timelines of the replaced project by reference: they take the
// timelines of the new project with the same ids, or the buffer goes (a paste would reach a
// timeline that no longer exists). The model lock is held.
void rebindCopyBuffer(const TwProject* before, const TwProject* after)
{
    if (!XBUF || before == after) return;
    XoDNDData& d = XBUF->payload();
    bool kept = true;
    if (d.kind == XO_DND_CLIP && d.clip) kept = TwRebindNested(d.clip, before, after);
    if (d.kind == XO_DND_TIMELINE && d.timeline) kept = TwRebindNested(d.timeline, before, after);
    if (!kept) XoCopyBufferSet(nullptr);
}

TwStoryDlg* g_one = nullptr;

int hookSaveHI(VmTimeline* tl, FILE* file)
{
    TwStoryDlg* d = TwStoryDlg::one();
    TwTimelineWindow* w = d ? d->tlwFind(tl) : nullptr;
    return w ? w->SaveHI(file) : -1;
}

int hookCorrection(VmTrack* track, double from, double to)
{
    TwStoryDlg* d = TwStoryDlg::one();
    if (!d) return 0;
    for (TwTimelineWindow* w = d->firstWindow(); w; w = w->next)
        if (w->slotSegmentCorrection(track, from, to)) return 1;
    return 0;
}

int hookLoadHI(FILE* file, VmTimeline* tl, int version) { return TwTlHiLoad(file, tl, version); }

void hookClipDeleting(TwClip* clip)
{
    // Only clips deleted on the GUI thread can be shown anywhere: the bin's icon thread makes and
    // drops clips of its own, whose signal would reach the windows from the wrong thread.
    TwStoryDlg* d = TwStoryDlg::one();
    if (!d || QThread::currentThread() != d->thread()) return;
    d->emitClipDeletingSignal(clip);
    // Panels scripts made show clips too (the effects window's went with the signal). Until one
    // shows the clip nothing runs that could open or close a panel; from there on a copy is walked.
    const std::vector<TwParams*>& live = TwParams::panels();
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i]->blockOf(clip)) {
            for (TwParams* p : std::vector<TwParams*>(live.begin() + ptrdiff_t(i), live.end())) p->removeClip(clip);
            break;
        }
}

// An audio change counts one pending correction of the window showing the track's timeline.
void hookAudioCorrection(VmTrack* track)
{
    TwStoryDlg* d = TwStoryDlg::one();
    if (!d || !track) return;
    for (TwTimelineWindow* w = d->firstWindow(); w; w = w->next)
        if (w->timeline() && w->timeline()->contains(track)) {
            ++w->pendingCount;
            return;
        }
}

// Time texts follow the current timeline window.
bool timeTextSource(double* base, XoTimeStyle* style)
{
    TwStoryDlg* d = TwStoryDlg::one();
    TwTimelineWindow* w = d ? d->currentWindow() : nullptr;
    if (!w) return false;
    *base = w->frameRate() > 0 ? w->frameRate() : 25.0;
    *style = static_cast<XoTimeStyle>(w->timeStyle);
    return true;
}

// What the track views ask of the timelines window.
TwTimelineWindow* currentTlw()
{
    TwStoryDlg* d = TwStoryDlg::one();
    return d ? d->currentWindow() : nullptr;
}

const TwTrackViewHooks& trackViewHooks()
{
    static const TwTrackViewHooks hooks = [] {
        TwTrackViewHooks h;
        h.exists = [] { return TwStoryDlg::one() != nullptr; };
        h.markerAdd = [](double t, const QString& name, VmTimeline* tl) -> TwtlMark* {
            TwStoryDlg* d = TwStoryDlg::one();
            return d ? d->markerAdd(t, &name, tl) : nullptr;
        };
        h.markerDeleteSelected = [] {
            TwStoryDlg* d = TwStoryDlg::one();
            return d ? d->markerDeleteSelected() : 0;
        };
        h.selSegment = [](double* from, double* to) {
            TwTimelineWindow* w = currentTlw();
            if (w) w->GetSelSegment(from, to);
            return w != nullptr;
        };
        h.scrollRange = [](double* from, double* to) {
            TwTimelineWindow* w = currentTlw();
            if (w) {
                *from = w->limitFrom;
                *to = w->limitTo;
            }
            return w != nullptr;
        };
        h.setVisibleRange = [](double from, double to) {
            if (TwTimelineWindow* w = currentTlw()) w->SetVTimeSegment(from, to);
        };
        h.cursorTime = [](double* t) {
            TwTimelineWindow* w = currentTlw();
            if (w) *t = w->currentTime();
            return w != nullptr;
        };
        h.copyAllowed = [] { return TwStoryDlg::one() && TwStoryDlg::one()->copyAllowed(); };
        h.deleteAllowed = [] { return TwStoryDlg::one() && TwStoryDlg::one()->deleteAllowed(); };
        h.pasteAllowed = [] { return TwStoryDlg::one() && TwStoryDlg::one()->pasteAllowed(); };
        h.hasSelectionToCopy = [] {
            TwTimelineWindow* w = currentTlw();
            return w && w->HasSelectionToCopy();
        };
        h.hasSelectionToDelete = [] {
            TwTimelineWindow* w = currentTlw();
            return w && w->HasSelectionToDelete();
        };
        return h;
    }();
    return hooks;
}

// Mark of a project that is shown but was never saved: no history step carries this number.
constexpr int kNeverSaved = XO_HISTORY_NUMBERS;

const char kAppName[] = "Velmira";

void statusLine(const QString& text) { message(text); }

} // namespace

void TwStoryDlg::oneCreate(QWidget* parent)
{
    // The model reports to the timeline windows through the observer's six slots, filled before
    // the first project exists.
    if (TwProCb && !TwProCb->timelineCb) TwObserverInstall(TwProCb);
    if (!g_one) g_one = new TwStoryDlg(parent);
}

TwStoryDlg* TwStoryDlg::one() { return QApplication::closingDown() ? nullptr : g_one; }

void TwStoryDlg::oneDelete() { delete g_one; }

TwStoryDlg::TwStoryDlg(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("TwStoryDlg");
    setWindowTitle(tr("Timeline"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, XoPrefColor(XO_PC_TIMELINE_BACK));
    setPalette(pal);
    setAutoFillBackground(true);
    buildToolBars();
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tlines");
    tabs_->setTabPosition(VmTimelineTabsPosition == 1 ? QTabWidget::South : QTabWidget::North);
    setCentralWidget(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) { currentTimelineChanged(tabs_->widget(i)); });
    setFocusPolicy(Qt::ClickFocus);
    savedStep = Vmhist.number;
    static const TwTimelineViewHooks hooks = [] {
        TwTimelineViewHooks h;
        h.saveHI = hookSaveHI;
        h.loadHI = hookLoadHI;
        h.segmentCorrection = hookCorrection;
        h.audioCorrection = hookAudioCorrection;
        h.clipDeleting = hookClipDeleting;
        // worksUpdate reaches the preview through its link
        return h;
    }();
    TwSetTimelineViewHooks(&hooks);
    TwSetTrackViewHooks(&trackViewHooks());
    // The track view's status texts go to the status line.
    if (!TwGetMessageHook()) TwSetMessageHook(&statusLine);
    XoSetTimeTextSource(timeTextSource);
    if (!g_one) g_one = this;
    if (!XoGetRestoreTarget()) XoSetRestoreTarget(this);
    SbIconProviderSetTimelines(true, timebase());
}

TwStoryDlg::~TwStoryDlg()
{
    if (TwPreviewLink* p = TwPreview()) {
        p->setFramePool(nullptr);
        p->setRoots(nullptr, nullptr, nullptr);
    }
    if (g_one == this) {
        g_one = nullptr;
        TwSetTimelineViewHooks(nullptr);
        TwSetTrackViewHooks(nullptr);
        if (TwGetMessageHook() == &statusLine) TwSetMessageHook(nullptr);
        XoSetTimeTextSource(nullptr);
        SbIconProviderSetTimelines(false, 25.0);
    }
    if (XoGetRestoreTarget() == this) XoSetRestoreTarget(nullptr);
    // The windows go; the timelines stay with their project.
    wired_ = nullptr;
    while (first_) {
        TwTimelineWindow* w = first_;
        first_ = w->next;
        delete w;
    }
    current_ = nullptr;
}

void TwStoryDlg::lookUpdate()
{
    tabs_->setTabPosition(VmTimelineTabsPosition == 1 ? QTabWidget::South : QTabWidget::North);
    // Every tab, not only the current one: a tab shown later would keep the look it had.
    for (TwTimelineWindow* w = first_; w; w = w->next) w->LookUpdate();
}

TwTimelineWindow* TwStoryDlg::tlwFind(VmTimeline* timeline) const
{
    for (TwTimelineWindow* w = first_; w; w = w->next)
        if (w->timeline() == timeline) return w;
    return nullptr;
}

double TwStoryDlg::timebase() const { return current_ ? current_->frameRate() : 25.0; }

void TwStoryDlg::currentTimelineChanged(QWidget* ww)
{
    auto* tw = qobject_cast<TwTimelineWindow*>(ww);
    if (!tw) return;
    TwTimelineWindow* previous = current_;
    current_ = tw;
    if (tw->timeline()) setWindowTitle(tw->timeline()->name);
    SbIconProviderSetTimelines(true, timebase());
    wirePeers(previous, tw);
    followWindow(tw);
    if (XoInspector* in = XoInspector::one()) in->setTimeline(tw->timeline());
    TwPlugTool::sendEvent(3);
}

// The current timeline window alone is wired to the preview and to the effects window. The
// peers are named by their slots' signatures, so they need not be known here.
void TwStoryDlg::wirePeers(TwTimelineWindow* previous, TwTimelineWindow* now)
{
    // The window wired so far is normally the previous one; Qt has dropped the connections of
    // a window that is gone (removeTimeline clears wired_ first).
    TwTimelineWindow* olds[2] = {previous, wired_ != previous ? wired_ : nullptr};
    if (QObject* pv = peers_[TW_PEER_PREVIEW].window) {
        if (peers_[TW_PEER_PREVIEW].follow) peers_[TW_PEER_PREVIEW].follow(now);
        for (TwTimelineWindow* old : olds)
            if (old) disconnect(old, nullptr, pv, nullptr);
        connect(now, SIGNAL(timeSegmentChanged(double,double)), pv, SLOT(lengthChanged(double,double)));
        connect(now, SIGNAL(EndOperationSignal()), pv, SLOT(flushCorrections()));
    }
    if (QObject* fx = peers_[TW_PEER_EFFECTS].window) {
        for (TwTimelineWindow* old : olds) {
            if (!old) continue;
            disconnect(old, nullptr, fx, nullptr);
            disconnect(fx, nullptr, old, nullptr);
        }
        connect(now, SIGNAL(CurrentTimeChanged(double)), fx, SLOT(setTime(double)));
        connect(now, SIGNAL(EndOperationSignal()), fx, SLOT(somethingChanged()));
        connect(fx, SIGNAL(currentTimeChanged(double)), now, SLOT(setCurrentTime(double)));
        if (!effectsEndWired_) {
            effectsEndWired_ = true;
            connect(fx, SIGNAL(EndOperationSignal()), this, SLOT(onEndOperation()));
        }
        if (peers_[TW_PEER_EFFECTS].follow) peers_[TW_PEER_EFFECTS].follow(now);
    }
    wired_ = now;
}

void TwStoryDlg::setPeer(TwStoryPeerKind kind, const TwStoryPeer& peer)
{
    if (kind < 0 || kind >= TW_PEER_COUNT) return;
    QObject* old = peers_[kind].window;
    if (old && old != peer.window) {
        disconnect(old, nullptr, this, nullptr);
        disconnect(this, nullptr, old, nullptr);
        for (TwTimelineWindow* w = first_; w; w = w->next) {
            disconnect(w, nullptr, old, nullptr);
            disconnect(old, nullptr, w, nullptr);
        }
        if (kind == TW_PEER_EFFECTS) effectsEndWired_ = false;
    }
    peers_[kind] = peer;
    QObject* p = peer.window;
    if (!p || p == old) return;
    if (kind == TW_PEER_BIN) {
        connect(this, SIGNAL(timelinesHaveBeenChanged()), p, SLOT(timelinesChanged()), Qt::UniqueConnection);
        return;
    }
    if (kind == TW_PEER_EFFECTS) {
        connect(p, SIGNAL(clipMediaChanged(TwClip*)), this, SLOT(OnClipMediaChanged(TwClip*)));
        connect(p, SIGNAL(clipParamOpened(TwClip*,int,int,int)), this, SLOT(showClipCurve(TwClip*,int,int,int)));
        connect(this, SIGNAL(clipDeleting(TwClip*)), p, SLOT(removeClip(TwClip*)));
    }
    // A peer that comes after the current window was chosen is wired to it at once.
    if (current_) {
        TwTimelineWindow* keep = wired_;
        wired_ = nullptr;
        wirePeers(keep, current_);
    }
}

// ---- forwarding slots ----

bool TwStoryDlg::copyAllowed() const { return current_ && current_->HasSelectionToCopy(); }

bool TwStoryDlg::deleteAllowed() const { return current_ && current_->HasSelectionToDelete(); }

bool TwStoryDlg::pasteAllowed() const
{
    return current_ && XBUF && !XBUF->data(QStringLiteral("velmira/dndobject")).isEmpty();
}

void TwStoryDlg::UpdateTimeline(int)
{
    if (current_) current_->ProjectRefresh();
}

void TwStoryDlg::previewSetTime(double t)
{
    if (current_) current_->setCurrentTimeFalse(t);
}

void TwStoryDlg::setTimestyle(XoTimeStyle ts)
{
    if (current_) current_->SetTimestyle(ts);
    emit timestyleChanged(ts);
}

void TwStoryDlg::PlaceClipOnCursor(XoDNDData* dat, bool movecursortoend)
{
    if (current_) current_->PlaceClipOnCursor(dat, movecursortoend);
}

void TwStoryDlg::PlaybackStopped()
{
    for (TwTimelineWindow* w = first_; w; w = w->next) w->DoDeferredCuts();
}

void TwStoryDlg::OnClipMediaChanged(TwClip* cp)
{
    if (!cp) return;
    if (TwClipRefreshLength(cp, 1) && current_) current_->ProjectRefresh();
}

void TwStoryDlg::cutSelected()
{
    if (!copyAllowed() || !deleteAllowed()) return;
    copySelected();
    deleteSelected();
}

void TwStoryDlg::deleteSelected()
{
    if (current_) current_->DeleteClips();
}

void TwStoryDlg::copySelected()
{
    if (current_) current_->CopySelectedClips();
}

void TwStoryDlg::paste()
{
    if (current_) current_->Paste();
}


bool TwStoryDlg::setCurrentTimeline(TwTimeline* tl)
{
    TwTimelineWindow* w = tlwFind(tl);
    if (!w || tabs_->indexOf(w) < 0) return false;
    tabs_->setCurrentWidget(w);
    return true;
}

void TwStoryDlg::makeCut()
{
    if (!current_) return;
    const TwStoryPeer& pv = peers_[TW_PEER_PREVIEW];
    if (pv.window && pv.playing && pv.playing())
        current_->DeferCut();
    else
        current_->CutSelectedClips(current_->currentTime());
}

void TwStoryDlg::nextCut()
{
    if (current_) current_->StepRight();
}

void TwStoryDlg::prevCut()
{
    if (current_) current_->StepLeft();
}


TwTimelineWindow* TwStoryDlg::addTimeline(VmTimeline* timeline, bool makeCurrent)
{
    const int style = current_ ? current_->timeStyle : 1;
    auto* w = new TwTimelineWindow(timeline, this);
    if (!first_) {
        first_ = w;
        current_ = w;
    } else {
        TwTimelineWindow* last = first_;
        while (last->next) last = last->next;
        last->next = w;
        w->prev = last;
    }
    TwPlugTool::sendEvent(2);
    w->SetTimestyle(static_cast<XoTimeStyle>(style));
    const QSignalBlocker block(tabs_);
    const int i = tabs_->addTab(w, timeline ? timeline->name : QString());
    if (makeCurrent || current_ == w) {
        tabs_->setCurrentIndex(i);
        currentTimelineChanged(w);
    }
    emit timelinesHaveBeenChanged();
    return w;
}

void TwStoryDlg::removeTimeline(TwTimelineWindow* w)
{
    if (!w) return;
    VmTimeline* tl = w->timeline();
    if (tl && XBUF) {
        // A copy in the buffer that nests the timeline would paste it after it is gone.
        XoAccessLocker lock;
        const XoDNDData& d = XBUF->payload();
        if ((d.kind == XO_DND_CLIP && TwNestsByRef(d.clip, tl)) ||
            (d.kind == XO_DND_TIMELINE && TwNestsByRef(d.timeline, tl)))
            XoCopyBufferSet(nullptr);
    }
    // Clips and filters elsewhere that nest the timeline go with it.
    if (tl && project_) {
        for (VmTimeline* o = project_->first; o; o = o->next) {
            if (o == tl) continue;
            bool changed = false;
            {
                XoAccessLocker lock;
                // Collected first: letting a clip go can delete the transitions beside it.
                std::vector<TwClip*> clips, filters;
                for (VmTrack* t = o->bottom; t; t = t->above)
                    for (TwClip* c = t->first; c; c = c->next) {
                        if (c->nested == tl) {
                            clips.push_back(c);
                            continue;
                        }
                        for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                            if (f->nested == tl) filters.push_back(f);
                    }
                for (TwClip* f : filters) delete f;
                for (TwClip* c : clips) {
                    TwClipEx::removeProperly(c);
                    delete c;
                }
                changed = !clips.empty() || !filters.empty();
            }
            if (changed)
                if (TwTimelineWindow* ow = tlwFind(o)) {
                    ow->fragmMake();
                    ow->slotOnEndOperation();
                }
        }
    }
    TwTimelineWindow* before = current_;
    if (wired_ == w) wired_ = nullptr;
    if (first_ == w) first_ = w->next;
    if (current_ == w) current_ = w->next ? w->next : w->prev;
    if (w->prev) w->prev->next = w->next;
    if (w->next) w->next->prev = w->prev;
    {
        const QSignalBlocker block(tabs_);
        tabs_->removeTab(tabs_->indexOf(w));
        if (current_) tabs_->setCurrentWidget(current_);
    }
    // The preview follows the window that takes the place before this one goes.
    if (current_ != before && current_) currentTimelineChanged(current_);
    delete w;
    if (tl) {
        XoAccessLocker lock;
        delete tl; // unlinks itself from its project
    }
    if (current_ && current_ != before && current_->timeline()) setWindowTitle(current_->timeline()->name);
    emit timelinesHaveBeenChanged();
    TwPlugTool::sendEvent(2);
    if (current_ != before) {
        if (current_)
            currentTimelineChanged(current_); // wires the peers to it, sends event 3
        else {
            wired_ = nullptr;
            SbIconProviderSetTimelines(true, timebase());
            TwPlugTool::sendEvent(3);
        }
    }
}

void TwStoryDlg::replace(TwProject* project) { replaceProject(project, false); }

void TwStoryDlg::restore(TwProject* project) { replaceProject(project, true); }

void TwStoryDlg::replaceProject(TwProject* project, bool keepView)
{
    XoAccessEnter();
    TwProject* before = project_;
    project_ = project;
    if (project && !project->first) project->addTimeline(nullptr);
    // What the parameter panels show of the project shown so far, found again in the new one
    // while both live; handed over once the lock is left.
    const std::vector<TwParams*> panels = TwParams::panels();
    std::vector<TwClip*> held;
    std::vector<VmTimeline*> panelTimelines;
    for (TwParams* p : panels) {
        for (TwClip* c : p->shownClips()) held.push_back(c);
        panelTimelines.push_back(
            TwProjectHolds(before, p->timeline) ? TwTimelineCounterpart(p->timeline, before, project) : p->timeline);
    }
    const std::map<const TwClip*, TwClip*> rebound = TwClipsRebound(held, before, project);
    rebindCopyBuffer(before, project);
    TwTimelineWindow* w = first_;
    TwTimelineWindow* lastUsed = nullptr;
    // The clips the restored view state shows in the effects window.
    std::vector<TwClip*> shown;
    for (VmTimeline* tl = project ? project->first : nullptr; tl; tl = tl->next) {
        paramsOnClips(tl, &shown);
        if (w) {
            // The old project lives on until this returns: its clips' panels can go to the new.
            const bool shownBefore = TwProjectHolds(before, w->timeline());
            if (w->pane() && shownBefore) w->pane()->tracks()->handOverPanels();
            // A window keeps its view for its own timeline only; another one (an undone deletion
            // shifts them) shows the view its snapshot recorded.
            w->ReplaceTimeline(tl, keepView && shownBefore && w->timeline()->id == tl->id);
            // An unchanged name leaves the tabs as they are (a new text lays them out again).
            if (const int i = tabs_->indexOf(w); tabs_->tabText(i) != tl->name) tabs_->setTabText(i, tl->name);
            lastUsed = w;
            w = w->next;
        } else {
            XoAccessLeave();
            lastUsed = addTimeline(tl, false);
            XoAccessEnter();
        }
    }
    XoAccessLeave();
    for (size_t i = 0; i < panels.size(); ++i) {
        panels[i]->setTimeline(panelTimelines[i]);
        panels[i]->rebindClips(rebound);
    }
    if (QObject* fx = peers_[TW_PEER_EFFECTS].window)
        for (TwClip* c : shown) {
            bool has = false;
            QMetaObject::invokeMethod(fx, "clipShown", Q_RETURN_ARG(bool, has), Q_ARG(TwClip*, c));
            if (!has) QMetaObject::invokeMethod(fx, "addClip", Q_ARG(TwClip*, c));
        }
    // Surplus windows: their timelines belonged to the project shown before.
    while (lastUsed ? lastUsed->next : first_) {
        TwTimelineWindow* extra = lastUsed ? lastUsed->next : first_;
        extra->ReplaceTimeline(nullptr);
        removeTimeline(extra);
    }
    for (TwTimelineWindow* x = first_; x; x = x->next) {
        const double rate = x->preset.Timebase;
        const double snap = x->preset.Timealign ? 2 * rate : rate;
        // A restored window that took these from its timeline is refreshed already.
        if (keepView && x->timeRate == rate && x->timeSnap == (snap > 0 ? snap : 25.0)) continue;
        x->SetTimesnap(rate, snap);
    }
    // An undo or redo shows the restored timeline before its render graph is built; the
    // preview keeps its frame until the graph is there and the caller flushes it.
    if (keepView && current_) TwPaintNow(current_);
    for (TwTimelineWindow* x = first_; x; x = x->next) {
        x->rebuildUMPProject();
        if (XoDiskFramePool* pool = x->framePool()) {
            pool->clear();
            pool->_kick();
        }
    }
    if (TwPreviewLink* p = TwPreview()) {
        p->correction(0, TW_TIME_MAX);
        if (current_) {
            double s, e;
            current_->GetSelSegment(&s, &e);
            p->PRsegmentchanged(s, e);
        }
    }
    if (current_ && current_->timeline()) setWindowTitle(current_->timeline()->name);
    // The windows that follow the current timeline take its new one.
    if (XoInspector* in = XoInspector::one()) in->setTimeline(current_ ? current_->timeline() : nullptr);
    if (current_ && peers_[TW_PEER_EFFECTS].follow) peers_[TW_PEER_EFFECTS].follow(current_);
    SbIconProviderSetTimelines(true, timebase());
    emit timelinesHaveBeenChanged();
    TwPlugTool::sendEvent(2);
}

void TwStoryDlg::renameTimeline(TwTimelineWindow* w)
{
    if (!w || !w->timeline()) return;
    QString name = w->timeline()->name;
    XoChooseStringDlg* dlg = ChooseString(this, tr("Rename Timeline"), &name);
    if (dlg && dlg->exec() == 1) renameTimeline(w->timeline(), name);
    delete dlg;
    emit timelinesHaveBeenChanged();
}

void TwStoryDlg::renameTimeline(TwTimeline* timeline, QString& name)
{
    TwTimelineWindow* w = tlwFind(timeline);
    if (!w) return;
    timeline->name = name;
    tabs_->setTabText(tabs_->indexOf(w), name);
    if (w == current_) {
        setWindowTitle(name);
        if (TwPreviewLink* p = TwPreview()) p->UpdateResolution(); // its caption names the timeline
        TwPlugTool::sendEvent(3);
    }
}

void TwStoryDlg::onEndOperation()
{
    for (TwTimelineWindow* w = first_; w; w = w->next) w->slotOnEndOperation();
}

void TwStoryDlg::setProjectFileName(const QByteArray& localName) { applyFileName(localName); }

void TwStoryDlg::applyFileName(const QByteArray& name)
{
    const int n = std::min<int>(name.size(), FileNameSize - 1);
    std::memcpy(fileName_, name.constData(), n);
    fileName_[n] = 0;
}

void TwStoryDlg::setCaption(const QString& caption)
{
    if (captionSink) captionSink(caption);
}

bool TwStoryDlg::isProjectSaved() const { return Vmhist.isSaved(savedStep); }

// ---- saving ----

int TwStoryDlg::projectSave(FILE* file)
{
    if (!file || !project_) return 0;
    QString err;
    int r = project_->save(file, &err);
    // A bin that cannot be written fails the save.
    if (r && peers_[TW_PEER_BIN].save && !peers_[TW_PEER_BIN].save(file)) r = 0;
    if (TwPreviewLink* p = TwPreview()) p->save(file);
    exportPreset.save(file);
    return r;
}

int TwStoryDlg::saveParts(FILE* file)
{
    if (!file) return 0;
    const TwStoryPeer& bin = peers_[TW_PEER_BIN];
    if (bin.snapshot ? !bin.snapshot(file) : bin.save && !bin.save(file)) return 0;
    if (TwPreviewLink* p = TwPreview()) p->save(file);
    exportPreset.save(file);
    return std::ferror(file) ? 0 : 1;
}

void TwStoryDlg::loadParts(FILE* file)
{
    bool binSeen = false;
    const bool walked = forEachPart(file, [&](unsigned type) {
        QString error;
        bool refused = false;
        if (loadPart(type, file, error, &refused) && type == TW_REC_BIN) binSeen = true;
        return true;
    });
    if (!walked) return;
    if (!binSeen && peers_[TW_PEER_BIN].clear) peers_[TW_PEER_BIN].clear();
    // The bin's timeline items stand for the timelines shown now, as after a load.
    emit timelinesHaveBeenChanged();
}

QByteArray TwStoryDlg::partsKey()
{
    const TwStoryPeer& bin = peers_[TW_PEER_BIN];
    return bin.key && bin.restore ? bin.key() : QByteArray();
}

void TwStoryDlg::restoreParts(FILE* file)
{
    const TwStoryPeer& bin = peers_[TW_PEER_BIN];
    if (!bin.restore) return;
    forEachPart(file, [&](unsigned type) {
        if (type != TW_REC_BIN) return true;
        if (!bin.restore(file)) message(tr("Browser data load failed"));
        emit timelinesHaveBeenChanged();
        return false;
    });
}

bool TwStoryDlg::loadPart(unsigned type, FILE* file, QString& error, bool* refused)
{
    switch (type) {
        case XO_REC_OUTPUTPRESET:
            exportPreset.load(file, 0, refused);
            return true;
        case TW_REC_PREVIEW:
            if (TwPreviewLink* p = TwPreview()) p->load(file);
            return true;
        case TW_REC_BIN:
            if (peers_[TW_PEER_BIN].load && !peers_[TW_PEER_BIN].load(file))
                error += (error.isEmpty() ? QString() : QStringLiteral("\n")) + tr("Browser data load failed");
            return true;
        default:
            return false;
    }
}

int TwStoryDlg::savefilename(const QString& name)
{
    const QByteArray local = name.toLocal8Bit();
    message("Saving project '%s'...", local.constData());
    if (local.isEmpty() || local.size() > FileNameSize - 1) {
        message("Project saving error: '%s': %s", local.left(64).constData(), "File name too long");
        message("Project saving failed.");
        return 0;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (project_) project_->name = name;
    // Written beside the old file and renamed over it once whole: a save that fails leaves it.
    bool opened = false;
    const int r = XoWriteWholeFile(
        local.constData(), [this](FILE* f) { return projectSave(f); }, &opened);
    const int e = errno;
    QApplication::restoreOverrideCursor();
    if (!opened) message("Project saving error: '%s': %s", local.constData(), std::strerror(e));
    if (!r) {
        message("Project saving failed.");
        return 0;
    }
    savedStep = Vmhist.number;
    applyFileName(local);
    message("Project saved.");
    recent_files_update(name);
    setCaption("[" + name + "] - " + kAppName);
    return r;
}

bool TwStoryDlg::ensureProjectIsSaved()
{
    if (isProjectSaved()) return true;
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = parentWidget();
    q.caption = tr("Warning!");
    q.text = fileName_[0] ? tr("Current Project has been modified since last saving.")
                          : tr("Current Project has not been saved.");
    q.buttons = {tr("&Save"), tr("Close &without saving"), tr("&Cancel")};
    q.defaultButton = 0;
    const int a = XoAsk(q);
    if (a == 1) return true;
    if (a != 0) return false;
    if (fileName_[0]) return savefilename(QString::fromLocal8Bit(fileName_)) != 0;
    const QString answer = askProjectFilename ? askProjectFilename() : QString();
    if (answer.isEmpty()) return false;
    return savefilename(answer) != 0;
}

// ---- loading ----

int TwStoryDlg::projectLoad(FILE* file, QString& error, int import)
{
    if (!file) return 0;
    if (QObject* fx = peers_[TW_PEER_EFFECTS].window) QMetaObject::invokeMethod(fx, "clear");
    TwTimelineWindow* cursor = nullptr;
    bool projectLoaded = false;
    bool partial = false; // an import's project read with an error: shown, and still a failure
    bool hiSeen = false;
    bool binSeen = false;
    // The windows, the bin and the effects window follow the project read; a file without a bin
    // part shows an empty bin, never the one of the project shown before.
    auto showLoaded = [&] {
        if (!binSeen && peers_[TW_PEER_BIN].clear) peers_[TW_PEER_BIN].clear();
        for (TwTimelineWindow* w = first_; w; w = w->next) {
            if (QObject* fx = peers_[TW_PEER_EFFECTS].window) {
                std::vector<TwClip*> shown;
                paramsOnClips(w->timeline(), &shown);
                for (TwClip* c : shown) QMetaObject::invokeMethod(fx, "addClip", Q_ARG(TwClip*, c));
            }
            if (!hiSeen) continue;
            const double rate = w->preset.Timebase;
            w->SetTimesnap(rate, w->preset.Timealign ? 2 * rate : rate);
        }
        if (current_) currentTimelineChanged(current_);
        if (TwPreviewLink* p = TwPreview()) p->flushCorrections();
        emit timelinesHaveBeenChanged();
    };
    // A failure after the project was shown (a later record damaged or cut off) still fails, but
    // leaves what was read shown whole: the bin lists its timelines.
    auto fail = [&] {
        if (projectLoaded) showLoaded();
        return 0;
    };
    // A failure of the file's own structure names its kind when nothing more telling was said.
    auto failAs = [&](const QString& why) {
        if (error.isEmpty()) error = why;
        return fail();
    };
    const QString readError = QCoreApplication::translate("FileError", "Read error");
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long fileSize = std::ftell(file);
    if (std::fseek(file, start, SEEK_SET) != 0) return 0;
    for (;;) {
        const long pos = std::ftell(file);
        if (pos < 0) return fail();
        XoRecordHeader h;
        if (!XoPeekRecordHeader(file, &h)) {
            if (std::feof(file) && !std::ferror(file)) break;
            return failAs(readError);
        }
        if (h.size < 6) return failAs(QCoreApplication::translate("FileError", "Illegal file format"));
        if (static_cast<long long>(h.size) > fileSize - pos) return failAs(readError);
        switch (h.type) {
            case TW_REC_PROJECT: {
                auto* p = new (std::nothrow) TwProject;
                if (!p) {
                    error = tr("Memory allocation error");
                    return fail();
                }
                int loaded;
                {
                    // Nobody else sees the new project yet, but the model asks for its lock.
                    XoAccessLocker lock;
                    loaded = p->load(file, &error, import);
                }
                if (!loaded && !import) {
                    XoAccessLocker lock;
                    delete p;
                    return fail();
                }
                if (!loaded) partial = true;
                TwProject* old = project_;
                Vmprj = p;
                replace(p);
                if (old && old != p) {
                    XoAccessLocker lock;
                    delete old;
                }
                projectLoaded = true;
                cursor = first_;
                break;
            }
            case TW_REC_TLHOSTINFO:
                if (cursor) {
                    // A preset whose numbers no export can take refuses the file.
                    if (cursor->LoadHI(file) < 0) {
                        error = QCoreApplication::translate("FileError", "Illegal file format");
                        return fail();
                    }
                    cursor = cursor->next;
                }
                hiSeen = true;
                break;
            case XO_REC_OUTPUTPRESET:
            case TW_REC_PREVIEW:
            case TW_REC_BIN: {
                bool refused = false;
                loadPart(h.type, file, error, &refused);
                if (refused) {
                    error = QCoreApplication::translate("FileError", "Illegal file format");
                    return fail();
                }
                if (h.type == TW_REC_BIN) binSeen = true;
                break;
            }
            case TW_REC_TRACKSBLOCK:
                if (project_ && project_->first && projectLoaded) TwTracksHostInfoLoad(file, project_->first);
                break;
            default:
                break;
        }
        if (std::fseek(file, pos + static_cast<long>(h.size), SEEK_SET) != 0) return failAs(readError);
    }
    if (!projectLoaded) {
        error += "\n" + tr("No valid project in file.");
        return 0;
    }
    showLoaded();
    return partial ? 0 : 1;
}

// After an undo or redo the preview shows the restored project's frame.
void TwStoryDlg::flushPreview()
{
    if (TwPreviewLink* p = TwPreview()) p->flushCorrections();
}

int TwStoryDlg::loadfilename(const QString& name, QString& error, int import)
{
    const QByteArray local = name.toLocal8Bit();
    message("Loading project: '%s'...", local.left(LoadNameMax).constData());
    if (local.isEmpty() || local.size() > LoadNameMax) {
        message("Project file open error: %s", "File name too long");
        error = "File name too long";
        return 0;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read whole, then its records from memory. A pipe or a device under the name is refused
    // (and logged), never waited on.
    XoOpenResult how = XO_OPEN_DONE;
    auto in = std::make_unique<XoRecordFileIn>(XoOpenRegular(local.constData(), "rb", "project file", &how));
    FILE* f = in->stream();
    if (!f) {
        const int e = in->error();
        QApplication::restoreOverrideCursor();
        const char* why = how == XO_OPEN_NOT_REGULAR ? "Not a regular file" : std::strerror(e);
        message("Project file open error: %s", why);
        error = QString::fromLocal8Bit(why);
        return 0;
    }
    TwProject* before = project_;
    const int ok = projectLoad(f, error, import);
    in.reset();
    if (ok) {
        savedStep = Vmhist.number;
        applyFileName(local);
        recent_files_update(name);
        setCaption("[" + name + "] - " + kAppName);
        if (project_) project_->name = name;
        const unsigned v = project_ ? project_->fileVersion : 0;
        QString status = tr("Project loaded");
        if (v == 5507)
            status += ".";
        else if (v > 5000)
            status += QString(" (v%1).").arg(v);
        else
            status += " (from earlier version).";
        message(status);
    } else {
        if (project_ != before) {
            // The file's project is shown though the load failed: it is new and unsaved.
            savedStep = kNeverSaved;
            fileName_[0] = 0;
            setCaption(QString("[Untitled] - ") + kAppName);
        }
        message("Project load error.");
    }
    QApplication::restoreOverrideCursor();
    if (ok || import) XoHoldProject(project_, tr("Load project "));
    if (ok && projectLoaded) projectLoaded();
    return ok;
}

int TwStoryDlg::packetRender()
{
    if (!current_ || !current_->timeline()) {
        if (Log) Log->update("* No timelines");
        return 0;
    }
#ifdef VM_TLW_EXPORT
    return finalRender(nullptr, current_->timeline(), nullptr, &exportPreset, nullptr, nullptr, nullptr, nullptr);
#else
    if (Log) Log->update("* Export not built");
    return 0;
#endif
}

// ---- markers ----

void TwStoryDlg::marksRefresh()
{
    if (current_) current_->fragmMake();
}

TwtlMark* TwStoryDlg::markerAdd(double time, const QString* name, VmTimeline* timeline)
{
    unsigned id = 0;
    for (TwTimelineWindow* w = first_; w; w = w->next) {
        const unsigned m = w->timeline() ? w->timeline()->marks.findMaxId() : 0;
        if (id <= m) id = m + 1;
    }
    if (id == 0) id = 1;
    TwTimelineWindow* target = timeline ? tlwFind(timeline) : current_;
    if (!target || !target->timeline()) return nullptr;
    TwtlMark* m = target->timeline()->marks.add(id, time, name ? *name : QString());
    marksRefresh();
    return m;
}

TwtlMark* TwStoryDlg::markerByIndex(int index, VmTimeline* timeline) const
{
    if (timeline) {
        TwTimelineWindow* w = tlwFind(timeline);
        return w ? timeline->marks.find(index) : nullptr;
    }
    if (index < 0) return nullptr;
    int base = 0;
    for (TwTimelineWindow* w = first_; w; w = w->next) {
        if (!w->timeline()) continue;
        const int n = w->timeline()->marks.number();
        if (index < base + n) return w->timeline()->marks.find(index - base);
        base += n;
    }
    return nullptr;
}

VmTimeline* TwStoryDlg::markerTimeline(TwtlMark* mark) const
{
    for (TwTimelineWindow* w = first_; w && mark; w = w->next)
        if (w->timeline() && &w->timeline()->marks == mark->marks) return w->timeline();
    return nullptr;
}

void TwStoryDlg::markerDelete(TwtlMark* mark)
{
    if (!mark) return;
    delete mark;
    marksRefresh();
}

int TwStoryDlg::markerDeleteSelected()
{
    if (!current_ || !current_->timeline()) return 0;
    const int n = current_->timeline()->marks.delSelected();
    marksRefresh();
    return n;
}

void TwStoryDlg::markerMove(TwtlMark* mark, double time)
{
    if (!mark) return;
    mark->move(time);
    marksRefresh();
}

void TwStoryDlg::markerNameSet(TwtlMark* mark, const QString& name)
{
    if (mark) mark->name = name;
}
