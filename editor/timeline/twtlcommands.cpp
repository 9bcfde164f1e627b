// The commands of the track view that act on the selection of its timeline (delete clips and
// tracks, cut, markers, the background-render flag) and its context menu, built apart from
// running it so that its entries and states can be read without opening it.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <cmath>

#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "twtlmarks.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xoprompter.h"
#include "xotimepic.h"

namespace {
// Two times no further apart than EPS count as the same moment, so rounding in sums of doubles
// can't leave a sliver of a clip or shift the cursor by nothing.
constexpr double EPS = TW_TIME_EPS;

// Starts as a default-constructed table. Each hook is tested for null before it is called, either
// by ask() or on the spot, so the commands also run with no hooks set.
TwTrackViewHooks g_hooks;

void holdUndo(VmTimeline* tl, const QString& name) { XoHoldProject(tl ? tl->project : nullptr, name); }

// A hook that was not set answers false, which disables the menu entry that depends on it.
bool ask(bool (*f)()) { return f && f(); }

// The ids the entries of the context menu carry in their data.
enum MenuId {
    // The ids start at 1 because runMenuEntry reads 0 as "no id": an action without data converts
    // to 0 and is taken for a shared action of the main window.
    M_SELECT_ALL = 1,
    M_SELECT_NONE,
    M_CUT,
    M_COPY,
    M_PASTE,
    M_DELETE,
    M_ADD_VIDEO,
    M_ADD_AUDIO,
    M_DELETE_TRACKS,
    M_RESYNC,
    M_DETACH,
    M_CONDENSE,
    M_CREATE_MARKER,
    M_DELETE_MARKERS,
    M_SHOW_PARAMS,
    M_ICON_MENU,
    M_HIDE_WAVE,
    M_SHOW_WAVE,
    M_BACK_RENDER,
    M_NO_ICONS,
    M_TWO_ICONS,
    M_MANY_ICONS,
    M_CONTINUOUS_ICONS,
};

// The main window's shared action of that name, or null without a main window.
QAction* sharedAction(const char* name)
{
    // Only actions that are direct children of a top-level widget are found. An action held by a
    // toolbar or a dock inside the window would be missed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = w->findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) return a;
    return nullptr;
}
} // namespace

// The table is copied, so the caller's struct need not outlive the call. Passing null puts the
// empty table back.
void TwSetTrackViewHooks(const TwTrackViewHooks* hooks) { g_hooks = hooks ? *hooks : TwTrackViewHooks(); }

const TwTrackViewHooks& TwGetTrackViewHooks() { return g_hooks; }

// With create false this only adds the clips to a window that already exists, and it neither makes
// nor raises one. With create true the window is made if needed and shown first, then the clips
// are added.
void TwEffectsWindowShow(const std::vector<TwClip*>& objects, bool create)
{
    TwParamDlg* fx = TwParamDlg::one();
    // Made without a parent: a parent widget would hold it as a child inside the view (the main
    // window makes it at start-up in its workspace, so this happens without a main window only).
    if (!fx && create) {
        TwParamDlg::oneCreate(nullptr);
        fx = TwParamDlg::one();
    }
    // Reached with null both when no window exists and none was asked for, and when the creation
    // above gave none.
    if (!fx) return;
    if (create) fx->showWindow();
    for (TwClip* c : objects) fx->addClip(c);
}

void TwEffectsWindowRefresh()
{
    if (TwParamDlg* fx = TwParamDlg::one()) fx->refresh();
}

// Searches in three passes: material clips, then transitions, then filters, each from the upper
// track down. A selected clip on the lowest track therefore wins over a selected filter on the top
// one. DeleteSelClips takes its message title from the clip found here.
TwClip* TwClipFirstSelected(VmTimeline* timeline)
{
    if (!timeline || !timeline->bottom) return nullptr;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat())
            if (TwClipEx(c).isSelected()) return c;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->transitionFirst(); c; c = c->transNext())
            if (TwClipEx(c).isSelected()) return c;
    // Filters hang on a host clip and not on the track, so this pass needs a third loop level.
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        for (TwClip* c = t->first; c; c = c->next)
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                if (TwClipEx(f).isSelected()) return f;
    return nullptr;
}

// ------------------------------------------------------------------ background render flag

int TwTimelineTracks::ClipsHaveLRFlag()
{
    // The answer is 1 only if at least one material clip is selected and every selected one
    // carries the flag. An empty selection, a mixed one or a null timeline gives 0.
    if (!timeline) return 0;
    XoAccessLocker lock;
    int r = 0;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            if (!TwClipEx(c).isSelected()) continue;
            // One selected clip without the flag settles the answer, so the walk can stop here.
            if (!c->backgroundRender) return 0;
            r = 1;
        }
    return r;
}

void TwTimelineTracks::SwitchClipsBackRender()
{
    if (!timeline) return;
    // A mixed selection is first made uniform and only then toggled. Flags 1 and 0 read as 0 here,
    // so both become 1, and the next call sets both to 0. The question takes its own lock and has
    // released it before the loop below locks again.
    const uint32_t v = ClipsHaveLRFlag() ? 0 : 1;
    XoAccessLocker lock;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat())
            if (TwClipEx(c).isSelected()) c->backgroundRender = v;
}

// ------------------------------------------------------------------ tracks and markers

void TwTimelineTracks::DeleteTracks()
{
    int n = 0;
    if (timeline) {
        XoAccessLocker lock;
        // The search starts again from the bottom after each deletion, because the links of the
        // deleted track can no longer be followed. The loop ends when no selected track is left.
        for (;;) {
            VmTrack* t = timeline->bottom;
            while (t && !t->selected) t = t->above;
            if (!t) break;
            timeline->removeTrackRefs(t);
            // The view's own pointers to the track are cleared while it still exists. Left alone,
            // they would dangle after the delete, and the test on hitClip has to read trackp
            // before then.
            if (pressTrack == t) pressTrack = nullptr;
            if (overTrack == t) overTrack = nullptr;
            if (hitClip && hitClip->trackp == t) hitClip = nullptr;
            delete t;
            ++n;
        }
        // One undo step covers all the tracks removed, and it is recorded while the lock is still
        // held. If no track was selected, there is no step and no ProjectChanged.
        if (n) holdUndo(timeline, tr("Delete selected tracks"));
    }
    if (n) emit ProjectChanged();
    // Sent on every path, even when nothing was deleted or there is no timeline.
    emit EndOperationSignal();
}

void TwTimelineTracks::CreateMarker()
{
    const TwTrackViewHooks& h = g_hooks;
    if (!ask(h.exists) || !h.markerAdd) return;
    // The number is one more than what markers->number() gives: 3 leads to "Mark 4". Without a
    // markers object the name is "Mark 1".
    const QString name = tr("Mark %1").arg((markers ? markers->number() : 0) + 1);
    // If the hook refuses the marker, the command ends with no redraw and no undo step.
    if (!h.markerAdd(curTime, name, timeline)) return;
    refresh();
    holdUndo(timeline, tr("Create marker in %1").arg(XoTimeToString(curTime)));
}

void TwTimelineTracks::DeleteMarkers()
{
    const TwTrackViewHooks& h = g_hooks;
    if (!ask(h.exists) || !h.markerDeleteSelected) return;
    if (h.markerDeleteSelected() > 0) {
        refresh();
        holdUndo(timeline, tr("Delete selected markers"));
    }
}

// ------------------------------------------------------------------ deleting clips

void TwTimelineTracks::DeleteClips() { DeleteSelClips(clipDropMode == 1 ? 1 : 0); }

// The work goes in a fixed order. The title is read and the model changed and tidied under the
// lock. Signals, messages and the cursor move follow after its release, working from the values
// kept in message, n and newTime.
void TwTimelineTracks::DeleteSelClips(int ripple)
{
    if (!timeline) return;
    const TwTrackViewHooks& h = g_hooks;
    QString message;
    int n = 0;
    double newTime = curTime;
    {
        XoAccessLocker lock;
        // The title has to be read before the deletion, since the clip may be gone afterwards. It
        // is shown only when exactly one clip was deleted.
        if (TwClip* first = TwClipFirstSelected(timeline))
            message = tr("\"%1\" clip deleted").arg(TwClipEx(first).title());
        n = VmProjectClipsDelete(timeline, ripple);
        if (n > 0) {
            // Links that name a deleted clip go.
            for (VmTrack* t = timeline->bottom; t; t = t->above)
                for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
                    TwClipEx x(c);
                    // A linkedClipId of 0 means no link. A nonzero id that the timeline can't find
                    // any more belonged to a clip that has gone, so the link is dropped.
                    if (x.dd && x.dd->linkedClipId && !timeline->clipFindById(x.dd->linkedClipId))
                        x.setClipLink(nullptr);
                }
            // Clips left without length go.
            for (VmTrack* t = timeline->bottom; t; t = t->above)
                for (TwClip* c = t->clipMatFirst(); c;) {
                    if (c->end - c->start < EPS) {
                        TwClipEx::deleteProperly(c);
                        // The deleted clip can't lead to its successor, so the walk begins again
                        // at the first clip of the track. It still ends, because each restart
                        // follows the removal of a clip.
                        c = t->clipMatFirst();
                    } else {
                        c = c->nextMat();
                    }
                }
            // The time cursor stays within the selection segment and the clips.
            double s = 0, e = 0;
            if (h.selSegment && h.selSegment(&s, &e)) {
                timeline->timeLimits(&s, &e, 0);
                // A cursor past the end goes one frame before it: with e at 10 and timeSnap at 25,
                // a cursor at 12 lands on 9.96. The test against s comes second, so the start wins
                // when the segment is shorter than a frame.
                if (newTime > e) newTime = e - 1.0 / timeSnap;
                if (newTime < s) newTime = s;
            }
            // The pointer goes through the static test instead of being followed, because the clip
            // it names may be among those just deleted.
            if (hitClip && !TwClip::isValid(hitClip)) hitClip = nullptr;
            holdUndo(timeline, tr("Delete selected clips"));
        }
    }
    if (n > 0) emit ProjectChanged();
    emit EndOperationSignal();
    if (n == 1)
        VmMessage(message);
    else if (n >= 2)
        VmMessage(tr("%1 clips deleted").arg(n));
    // curTime has kept its old value up to here. It changes only if the clamping above really
    // moved it.
    if (std::fabs(newTime - curTime) > EPS) SetTime(newTime);
    double windowTime = 0;
    // This compares after SetTime, so it catches a window cursor that still differs from the
    // view's time and asks for it to follow.
    if (h.cursorTime && h.cursorTime(&windowTime) && std::fabs(windowTime - curTime) > EPS) emit AskToSetTime(curTime);
}

// ------------------------------------------------------------------ cutting

void TwTimelineTracks::CutSelectedClips(double t)
{
    if (!timeline) return;
    bool changed = false, selected = false;
    {
        XoAccessLocker lock;
        for (VmTrack* track = timeline->bottom; track; track = track->above) {
            // Tracks that are switched off are left alone, even if their clips are selected. The
            // linking pass further down skips them as well.
            if (track->switchedOff) continue;
            for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) {
                if (!TwClipEx(c).isSelected()) continue;
                selected = true;
                // The time must lie strictly inside the clip. For a clip from 2 to 8 a cut at 5
                // passes, while one at 2 or 8 would leave a piece without length.
                if (!(c->start + EPS < t && t < c->end - EPS)) continue;
                bool left = true; // the clip keeps the part before t
                TwClip* X = track->transitionFind(t);
                // Inside a transition two clips overlap, so cutting both would leave pieces on
                // both sides. The transition's cut point decides which of them is divided, and the
                // other is only trimmed.
                if (X && X->start + EPS < t && t < X->end - EPS) {
                    TwClipDD* xd = TwClipDDOf(X);
                    const double m = xd ? xd->cutPoint : X->start;
                    // At the cut point itself one clip already gives way to the other, so this
                    // clip is left as it is.
                    if (std::fabs(t - m) < EPS) continue;
                    // The cut falls before the cut point. Say one clip runs 0 to 10, the next 8 to
                    // 20, the transition 8 to 10 with its cut point at 9, and t is 8.5. The
                    // transition and the later clip now begin at 8.5. The earlier clip keeps 8.5
                    // to 10 under the transition, and its copy takes 0 to 8.5.
                    if (m > t) {
                        TwClip* B = X->sourceOut();
                        X->ResizeAndTrim(t, X->end, 0);
                        if (B) B->ResizeAndTrim(t, B->end, 0);
                        changed = true;
                        // For the later clip the trim just made is the whole cut, so no copy is
                        // needed.
                        if (c == B) continue;
                        left = false;
                    } else {
                        // The mirrored case, with t at 9.5 in the same example. The transition and
                        // the earlier clip now end at 9.5. The later clip keeps 8 to 9.5, and its
                        // copy takes 9.5 to 20.
                        TwClip* A = X->sourceIn();
                        X->ResizeAndTrim(X->start, t, 0);
                        if (A) A->ResizeAndTrim(A->start, t, 0);
                        changed = true;
                        if (c == X->sourceIn() || c == A) continue;
                    }
                }
                TwClipDD* cd = TwClipDDOf(c);
                const int32_t iconMode = cd ? cd->iconMode : 5;
                const uint32_t link = cd ? cd->linkedClipId : 0;
                const QString* title = cd ? cd->title : nullptr;
                const double s = c->start, e = c->end;
                // The copy is made while the clip still has its full length, then each is trimmed
                // to its own part. A clip from 2 to 8 cut at 5 becomes 2 to 5, and the copy 5 to
                // 8.
                TwClip* copy = c->copy(1, 1, 1);
                if (left)
                    c->ResizeAndTrim(s, t, 1);
                else
                    c->ResizeAndTrim(t, e, 1);
                changed = true;
                if (!copy) break;
                if (TwClipDD* pd = TwClipDDOf(copy)) {
                    pd->iconMode = iconMode;
                    if (pd->icons) pd->icons->Update(copy);
                    pd->linkedClipId = link;
                    // The copy gets its text in a string of its own and not the pointer to the
                    // original's string.
                    if (title) {
                        if (pd->title)
                            *pd->title = *title;
                        else
                            pd->title = new QString(*title);
                    }
                }
                OpenSbClipParams(copy);
                if (left) {
                    copy->ResizeAndTrim(t, copy->end, 1);
                    track->clipPlace(copy, t, e);
                } else {
                    copy->ResizeAndTrim(copy->start, t, 1);
                    track->clipPlace(copy, s, t);
                }
                // The new piece joins the selection. The linking pass below depends on this, as it
                // skips clips that are not selected.
                copy->leftSelected = copy->rightSelected = 1;
                break; // one clip a track
            }
        }
        // The new pieces of a linked pair are linked to each other.
        for (VmTrack* track = timeline->bottom; track; track = track->above) {
            if (track->switchedOff) continue;
            for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) {
                TwClipDD* cd = TwClipDDOf(c);
                if (!cd || !cd->linkedClipId || !TwClipEx(c).isSelected()) continue;
                TwClip* P = timeline->clipFindById(cd->linkedClipId);
                TwClipDD* pd = P ? TwClipDDOf(P) : nullptr;
                // Here the partner already names this clip, so the pair is whole. Take clips 1 and
                // 2 linked to each other and cut into new pieces 3 and 4. Piece 3 still names 2,
                // while 2 names 1, so 3 goes on to look for its real partner.
                if (!pd || pd->linkedClipId == c->id) continue;
                for (TwClip* Q = P->nextMat(); Q; Q = Q->nextMat()) {
                    TwClipDD* qd = TwClipDDOf(Q);
                    // In that example piece 4 still names 1, just as clip 2 does, which marks it
                    // as the other half. Pieces 3 and 4 are then made to name each other.
                    if (qd && qd->linkedClipId == pd->linkedClipId) {
                        qd->linkedClipId = c->id;
                        cd->linkedClipId = Q->id;
                        break;
                    }
                }
            }
        }
    }
    TwEffectsWindowRefresh();
    emit ProjectChanged();
    emit EndOperationSignal();
    // A cut that changed nothing records nothing, and says why.
    if (changed)
        holdUndo(timeline, tr("Cut selected clips"));
    else if (!selected)
        VmMessage(tr("Nothing cut: no clip is selected. Select the clips to cut, then cut (K)."));
    else
        VmMessage(tr("Nothing cut at %1: no selected clip runs across the time cursor.").arg(XoTimeToString(t)));
}

// ------------------------------------------------------------------ context menu

QMenu* TwTimelineTracks::buildPopupMenu()
{
    const TwTrackViewHooks& h = g_hooks;
    // The states are collected first, under one lock, and the entries are built from them
    // afterwards. Without a timeline the flags stay false.
    sbWIS s;
    bool anyTrack = false, resync = false, condense = false;
    if (timeline) {
        XoAccessLocker lock;
        s.analyse(timeline);
        for (VmTrack* t = timeline->bottom; t && !anyTrack; t = t->above) anyTrack = t->selected != 0;
        resync = ResyncClipsIsEnabled(timeline, clipDropMode) != 0;
        condense = VmCompactifySelClipsEnabled(timeline);
    }
    // The read-only count: the menu must not change the project.
    const bool detach = timeline && ::VmDetachSelClips(timeline, 0) > 0;
    const bool toCopy = ask(h.hasSelectionToCopy), toDelete = ask(h.hasSelectionToDelete);

    // The menu is a child of the view, but the caller is expected to delete it once done, as
    // TimelinePopupMenu does. Otherwise one menu would pile up on the view with each call.
    auto* menu = new QMenu(this);
    auto add = [&](const QString& text, int id, bool enabled) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        a->setEnabled(enabled);
        return a;
    };
    auto shared = [&](const char* name, const QString& fallback, int id, bool enabled) {
        QAction* a = sharedAction(name);
        if (!a) {
            // Without the main window the entry stands alone and runs nothing.
            add(fallback, id, enabled);
            return;
        }
        // This is the main window's own action and not a copy, so its state changes wherever else
        // it is shown. It gets no id, by which runMenuEntry recognises it.
        a->setEnabled(enabled);
        menu->addAction(a);
    };
    add(tr("Select &All clips"), M_SELECT_ALL, s.items != s.allClips);
    add(tr("Select &None"), M_SELECT_NONE, toCopy);
    menu->addSeparator();
    const bool copy = ask(h.copyAllowed), del = ask(h.deleteAllowed);
    // Cutting is copying followed by deleting, so both must be allowed.
    shared("ACT_EDIT_CUT", tr("C&ut"), M_CUT, copy && del);
    shared("ACT_EDIT_COPY", tr("&Copy"), M_COPY, copy);
    shared("ACT_EDIT_PASTE", tr("&Paste"), M_PASTE, ask(h.pasteAllowed));
    shared("ACT_EDIT_DELETE", tr("&Delete"), M_DELETE, del);
    menu->addSeparator();
    add(tr("Add &video track"), M_ADD_VIDEO, true);
    add(tr("Add a&udio track"), M_ADD_AUDIO, true);
    add(tr("Delete selected &tracks"), M_DELETE_TRACKS, anyTrack);
    menu->addSeparator();
    add(tr("Resync clips"), M_RESYNC, resync);
    add(tr("Detach audio from video"), M_DETACH, detach);
    add(tr("Condense clips"), M_CONDENSE, condense);
    menu->addSeparator();
    add(tr("Create marker"), M_CREATE_MARKER, !(markers && markers->isMarkIn(curTime)));
    add(tr("Delete marker(s)"), M_DELETE_MARKERS, markers && markers->selNumber() > 0);
    menu->addSeparator();
    add(tr("Show pa&rameters"), M_SHOW_PARAMS, toDelete);
    auto* icons = new QMenu(tr("Clip &icon mode"), menu);
    for (const auto& [text, id] : {std::pair{tr("&No icons"), int(M_NO_ICONS)},
                                   {tr("&Two icons"), int(M_TWO_ICONS)},
                                   {tr("&Plenty of icons"), int(M_MANY_ICONS)},
                                   {tr("&Continuous icons"), int(M_CONTINUOUS_ICONS)}})
        icons->addAction(text)->setData(id);
    QAction* sub = menu->addMenu(icons);
    // The sub-menu's own action gets a nonzero id so that runMenuEntry doesn't take it for a
    // shared action and trigger it.
    sub->setData(int(M_ICON_MENU));
    sub->setVisible(s.videoMaterialClips > 0);
    add(tr("&Hide waveform"), M_HIDE_WAVE, true)->setVisible(s.waveClips > 0);
    // Shown while some audio clip lacks a waveform, for example 3 audio clips of which 2 have one.
    // In such a mixed state both the hide and the show entry can be visible.
    add(tr("Show &waveform"), M_SHOW_WAVE, true)->setVisible(s.audioMaterialClips > s.waveMaterialClips);
    QAction* br = add(tr("BR for clips"), M_BACK_RENDER, toCopy);
    br->setCheckable(true);
    // The tick comes from the same test that SwitchClipsBackRender inverts, so a ticked entry
    // clears the flag and an unticked one sets it.
    br->setChecked(ClipsHaveLRFlag() == 1);
    return menu;
}

void TwTimelineTracks::runMenuEntry(QAction* entry)
{
    // A disabled entry does nothing here either, so a caller that passes entries directly gets the
    // same limits as the menu.
    if (!entry || !entry->isEnabled()) return;
    const int id = entry->data().toInt();
    if (id == 0) {
        // A shared action of the main window.
        entry->trigger();
        return;
    }
    switch (id) {
        case M_SELECT_ALL:
            SelectClips();
            break;
        case M_SELECT_NONE:
            DeselectClips();
            break;
        case M_ADD_VIDEO:
            AddVideoTrack();
            break;
        case M_ADD_AUDIO:
            AddAudioTrack();
            break;
        case M_DELETE_TRACKS:
            DeleteTracks();
            break;
        case M_RESYNC:
            ResyncSelClips();
            break;
        case M_DETACH:
            DetachSelClips();
            break;
        case M_CONDENSE:
            CompactifySelClips();
            break;
        case M_CREATE_MARKER:
            CreateMarker();
            break;
        case M_DELETE_MARKERS:
            DeleteMarkers();
            break;
        case M_SHOW_PARAMS:
            ShowClipsParams();
            break;
        case M_HIDE_WAVE:
            SetClipsSawHide();
            break;
        case M_SHOW_WAVE:
            SetClipsSawShow();
            break;
        case M_BACK_RENDER:
            SwitchClipsBackRender();
            break;
        case M_NO_ICONS:
            SetClipsDefaultIcons();
            break;
        case M_TWO_ICONS:
            SetClipsTwoIcons();
            break;
        case M_MANY_ICONS:
            SetClipsManyIcons();
            break;
        case M_CONTINUOUS_ICONS:
            SetClipsSupericon();
            break;
        default:
            break; // the shared commands' entries made without a main window, and the icon sub-menu, run nothing
    }
}

void TwTimelineTracks::TimelinePopupMenu()
{
    QMenu* menu = buildPopupMenu();
    // The prompter sees the shown entries, the icon submenu's in its place.
    QList<QAction*> entries;
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = tr("Timeline");
    q.text = tr("Choose a command");
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        // The sub-menu's entries take the place of the sub-menu itself. The lists entries and
        // q.buttons grow together, so a button's index is also its entry's index.
        const QList<QAction*> inner = a->menu() ? a->menu()->actions() : QList<QAction*>{a};
        for (QAction* b : inner) {
            entries << b;
            q.buttons << b->text();
        }
    }
    q.defaultButton = -1; // dismissed unless an entry is chosen
    bool shown = false;
    const QPoint at = QCursor::pos() + QPoint(0, 6);
    // Runs only if the prompter puts up the real menu, which shown records. A dismissed menu
    // returns null, whose index is -1, so nothing gets chosen.
    q.dialog = [&] {
        shown = true;
        return int(entries.indexOf(menu->exec(at)));
    };
    const int k = XoAsk(q);
    QAction* chosen = k >= 0 && k < entries.size() ? entries[k] : nullptr;
    // All that is needed later is read before the menu is deleted. The menu's own entries are its
    // children and go with it, while a shared action belongs to the main window.
    const bool own = chosen && chosen->data().toInt() != 0;
    const bool enabled = chosen && chosen->isEnabled();
    QPointer<QAction> sharedChosen = own ? nullptr : chosen;
    const int id = own ? chosen->data().toInt() : 0;
    delete menu;
    if (!enabled) return;
    if (sharedChosen) {
        // A menu that was shown has triggered it already.
        if (!shown) sharedChosen->trigger();
        return;
    }
    // The chosen entry no longer exists, so a temporary action carries its id. It is enabled by
    // default, which is why the real entry's state was checked above.
    QAction stand(nullptr);
    stand.setData(id);
    runMenuEntry(&stand);
}
