// The pointer handling of the track view: the hit test, press, move, release, double click and
// wheel with the drag state that links them, the selection rectangle's selection, the info
// pop-up and status texts, the segment search of drops and the tool tips. The decisions that
// need no widget are in twtlgesture.cpp; the moves themselves in twtlmoves.cpp and
// twtlparts.cpp; what the gestures show is painted with the tracks (drawGestureFeedback).
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twtlgesture.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xorangebar.h"
#include "xotimepic.h"

namespace {
constexpr double EPS = TW_TIME_EPS;
constexpr double END = TW_TIME_END;

// The modifiers are read when the function is called, not taken from the mouse event, so press,
// move and release of one gesture can each see a different state.
bool ctrlHeld() { return (TwModifierState() & 0x200) != 0; }
bool shiftHeld() { return (TwModifierState() & 0x100) != 0; }

// A clip that stands on a track by itself: no owner, as a filter has, and not a transition. Null
// gives false.
bool isMaterial(const TwClip* c) { return c && !c->owner && !c->isTransition(); }

} // namespace

// ------------------------------------------------------------------ texts

QString TwTlRangeText(double from, double to)
{
    // The second bracket opens outward because the end time is not part of the range; the length
    // follows the equals sign.
    return QLatin1Char('[') + XoTimeToString(from) + QStringLiteral(", ") + XoTimeToString(to) +
           QStringLiteral("[ = ") + XoTimeToString(to - from);
}

void MessageFT(int, double from, double to) { VmMessage(TwTlRangeText(from, to)); }

void MessageClip(TwClip* c)
{
    if (!c) return;
    VmMessage(TwClipEx(c).title() + QStringLiteral(" : ") + TwTlRangeText(c->start, c->end));
}

int VmSelectLinkedClip(TwClip* c)
{
    // Copies both edge flags one way, from c to its linked clip. A null c or a clip without a link
    // changes nothing, and the result is 0 either way.
    if (TwClip* l = c ? TwClipEx(c).linkedClip() : nullptr) {
        l->leftSelected = c->leftSelected;
        l->rightSelected = c->rightSelected;
    }
    return 0;
}

void TwTimelineTracks::ShowInfoFT(int x, double from, double to)
{
    // The pop-up is made on first use and then reused, with new text and position, until HideInfo
    // deletes it.
    if (!infoPopup) infoPopup = new PopupInfo(window());
    auto* info = static_cast<PopupInfo*>(infoPopup.data());
    info->SetString(TwTlRangeText(from, to));
    const QPoint at = mapToGlobal(QPoint(x, 2));
    info->SetPos(at.x(), at.y());
    info->show();
}

void TwTimelineTracks::ShowInfoFTO(int x, double from, double to, double offset)
{
    // Called first because it makes sure the pop-up exists; the cast below relies on that. Its
    // text is then replaced by the longer one.
    ShowInfoFT(x, from, to);
    auto* info = static_cast<PopupInfo*>(infoPopup.data());
    // The sign is written separately and the magnitude goes through fabs, so an offset of -2 shows
    // one minus followed by the text for 2.
    const QString sign = offset >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    info->SetString(TwTlRangeText(from, to) + QStringLiteral(" (") + sign + XoTimeToString(std::fabs(offset)) +
                    QLatin1Char(')'));
    const QPoint at = mapToGlobal(QPoint(x, 2));
    info->SetPos(at.x(), at.y());
}

void TwTimelineTracks::HideInfo()
{
    delete infoPopup.data();
    // Cleared after the delete so that the next ShowInfoFT makes a new pop-up. Calling this with
    // none shown does no harm.
    infoPopup = nullptr;
}

// ------------------------------------------------------------------ hit test

TwTlHit TwTimelineTracks::FindByPoint(int x, int y)
{
    // The kinds set here: 1 left edge, 2 right edge, 3 body of an object, 4 the gap above a track,
    // 5 a track with no object at the point. The walk goes down from the upper track, with running
    // holding the lower edge of the rows already passed.
    TwTlHit h;
    if (!timeline || y < vpos) return h;
    XoAccessLocker lock;
    int running = vpos;
    int xl = 0, xr = 0;
    for (VmTrack* T = timeline->upperTrack(); T; T = T->below) {
        const int top = running + TwTrackEx::interval();
        // In drag state 11 the gap is not reported as such; a point in it counts as belonging to
        // the track below.
        if (y < top && dragState != 11) {
            h.track = T;
            h.kind = 4;
            return h;
        }
        const TwTrackEx tx(T);
        const int bottom = top + tx.height();
        if (y >= bottom) {
            running = bottom;
            continue;
        }
        h.track = T;
        h.kind = 5;
        // The rows of a track from top to bottom: main band with name area, parameter area, clip
        // filters, then transitions and their filters. Tip and selectInBand add up the same
        // heights, so a change of layout has to be made in all three.
        const int bandEnd = top + tx.mainHeight() + TwTrackEx::nameArea();
        const int filtersEnd = bandEnd + tx.mainParamArea() + tx.mainFiltersArea();
        if (y >= filtersEnd) {
            for (TwClip* t = T->transitionFirst(); t; t = t->transNext()) {
                xl = XByTime(t->start);
                xr = XByTime(t->end);
                // The early exit relies on transitions being linked in time order. The pixel range
                // is half open: a point at xr belongs to what follows.
                if (x < xl) break;
                if (x >= xr) continue;
                h.object = t;
                const int transEnd = filtersEnd + tx.transHeight();
                if (y > transEnd) {
                    // The first row whose lower edge lies below y wins. With transEnd 100 and a
                    // row height of 12, y 105 gives the first filter and y 112 the second. Below
                    // the last filter the transition itself stays the object.
                    int b = transEnd;
                    for (TwClip* f = t->filterFirst(); f; f = f->filterNext()) {
                        b += TwClipEx::filterHeight();
                        if (b > y) {
                            h.object = f;
                            break;
                        }
                    }
                }
                break;
            }
        } else if (TwClip* c = tx.clipFind(TimeByX(x))) {
            // The pixel edges come from the clip's bounds even when one of its filters is hit
            // further down; the edge test at the end uses them for both.
            double bl, bh;
            TwClipEx(c).bounds(&bl, &bh);
            xl = XByTime(bl);
            xr = XByTime(bh);
            h.object = c;
            if (y > bandEnd) {
                int b = bandEnd + tx.mainParamArea();
                for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) {
                    b += TwClipEx::filterHeight();
                    if (b > y) {
                        h.object = f;
                        break;
                    }
                }
            }
        }
        break;
    }
    if (!h.object) return h;
    h.kind = 3;
    if (clipBoundsMode) {
        const int e = edgeGrabWidth();
        // The edges can be grabbed when the box is wider than three grab widths, so a middle part
        // is left for the body. With e = 5 and a box from 100 to 116, x up to 105 is the left
        // edge, from 111 the right edge, and 106 to 110 the body.
        if (xr - xl > 3 * e) {
            if (x <= xl + e)
                h.kind = 1;
            else if (x >= xr - e)
                h.kind = 2;
        }
    }
    return h;
}

// ------------------------------------------------------------------ press

void TwTimelineTracks::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    pointerPress(e->button(), p.x(), p.y());
}

void TwTimelineTracks::pointerPress(Qt::MouseButton button, int x, int y)
{
    if (button == Qt::RightButton) {
        TimelinePopupMenu();
        return;
    }
    if (button != Qt::LeftButton) return;
    TwTlHit hit = FindByPoint(x, y);
    // A hit on a switched-off track is dropped, so the press cannot select or drag its clips.
    if (hit.track && hit.track->switchedOff) hit = TwTlHit();
    const bool shift = shiftHeld(), ctrl = ctrlHeld();
    pressX = x;
    pressY = y;
    gestureMoved_ = false;
    // With Shift the earlier track and clip are kept as the anchor of the range, so several Shift
    // presses in a row all extend from the same clip.
    if (!shift) {
        pressTrack = hit.track;
        hitClip = hit.object;
    }
    if (hit.kind == 4 || hit.kind == 5) {
        // Nothing is deselected yet: a release without a drag does that unless Ctrl is held, while
        // a drag turns into the selection rectangle.
        dragState = 4;
        return;
    }
    TwClip* obj = hit.object;
    if (hit.kind == 1 || hit.kind == 2 || !shift) {
        bool set;
        {
            XoAccessLocker lock;
            TwClipEx x(obj);
            // An edge hit tests the flag of that edge alone, a body hit the selection of the whole
            // object. The decision below then changes the same flag or flags.
            set = hit.kind == 1 ? x.isLeftSel() : hit.kind == 2 ? x.isRightSel() : x.isSelected();
        }
        const twtl::PressDecision d = twtl::decidePress(set, ctrl);
        dragState = d.dragState;
        // Must come before the flags are set and copied to the linked clip, or it would wipe out
        // the new selection again.
        if (d.action == twtl::PressAction::SelectOnly) DeselectClips();
        if (d.action != twtl::PressAction::Keep) {
            XoAccessLocker lock;
            TwClipEx x(obj);
            const bool on = d.action != twtl::PressAction::Clear;
            if (hit.kind == 1)
                x.leftSelect(on);
            else if (hit.kind == 2)
                x.rightSelect(on);
            else
                x.select(on ? 1 : 0);
            if (d.action == twtl::PressAction::SelectOnly) x.linkedClipSelectionCopy();
        }
        if (d.action != twtl::PressAction::Keep) refresh();
    } else {
        // Shift on a body: the material clips between the last press and this one.
        dragState = 0;
        XoAccessLocker lock;
        // hitClip dates from an earlier press and may have been deleted since, so isValid has to
        // come before anything reads through it. pressTrack is compared and looked up in the
        // timeline but not dereferenced before that succeeds.
        if (hitClip && TwClip::isValid(hitClip) && isMaterial(hitClip) && pressTrack && hitClip->trackp == pressTrack &&
            timeline->contains(pressTrack)) {
            // The range spans both clips in either order: an anchor at 2 to 4 and a press on 6 to
            // 9 give 2 to 9. A clip must lie wholly inside to be selected, so one from 8 to 10 is
            // left out.
            const double rs = std::min(hitClip->start, obj->start), re = std::max(hitClip->end, obj->end);
            // The walk upward from the bottom finds the lower of the two tracks as a; b is the
            // other one. The selection then runs from a up to and including b, which is a single
            // track when both are the same.
            VmTrack* a = nullptr;
            for (VmTrack* t = timeline->bottom; t; t = t->above)
                if (t == pressTrack || t == hit.track) {
                    a = t;
                    break;
                }
            VmTrack* b = a == pressTrack ? hit.track : pressTrack;
            for (VmTrack* t = a; t; t = t->above) {
                for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat())
                    if (c->start + EPS >= rs && c->end <= re + EPS) {
                        TwClipEx(c).select(1);
                        TwClipEx(c).linkedClipSelectionCopy();
                    }
                if (t == b) break;
            }
        }
        refresh();
    }
    MessageClip(obj);
}

// ------------------------------------------------------------------ move

void TwTimelineTracks::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    pointerMove(p.x(), p.y());
}

void TwTimelineTracks::pointerMove(int x, int y)
{
    if (!timeline) return;
    // The states: 3 a press on an object and 4 a press on empty space, both waiting for the drag
    // threshold; then 9 moving clips, 10 moving edges, 12 the selection rectangle and 13 dragging
    // filters.
    switch (dragState) {
        case 3: {
            if (!twtl::dragStarts(x - pressX, y - pressY) || !timeline->bottom) return;
            sbWIS s;
            {
                XoAccessLocker lock;
                // The selection, not the object under the pointer, decides which drag follows:
                // selected parts come first, then clips, then filters if they share one owner. If
                // none applies, the state stays 3 and nothing moves.
                s.analyse(timeline);
            }
            // Tested at the press point, since the pointer has already left it by more than the
            // threshold.
            const TwTlHit hit = FindByPoint(pressX, pressY);
            pressTrack = hit.track ? hit.track : timeline->bottom;
            // Taken before the drag changes the model; gestureChanged compares against it on
            // release to decide whether an undo point is due.
            if (s.parts > 0 || s.clips > 0 || (s.filters > 0 && s.filterOwners == 1))
                gestureStart_ = TwTimelineEditStateOf(timeline);
            if (s.parts > 0) {
                dragState = 10;
                // Measured from the current pointer position, not the press point, so the pixels
                // spent on the threshold do not turn into a jump. The selection rectangle below
                // starts at the press point instead.
                refTime = TimeByX(x);
                pendingDt = 0;
                pendingTrackDelta = 0;
            } else if (s.clips > 0) {
                dragState = 9;
                refTime = TimeByX(x);
                overTrack = pressTrack;
                pendingDt = 0;
                pendingTrackDelta = 0;
                if (clipDropMode != 0) refresh();
            } else if (s.filters > 0 && s.filterOwners == 1) {
                dragState = 13;
                {
                    XoAccessLocker lock;
                    hitClip = hit.object ? hit.object : TwClipFirstSelected(timeline);
                }
                refresh();
            }
            return;
        }
        case 4: {
            if (!twtl::dragStarts(x - pressX, y - pressY) || !timeline->bottom) return;
            dragState = 12;
            refTime = TimeByX(pressX);
            // The corners are kept as times and as rows relative to vpos, not as widget pixels, so
            // they stay with the tracks when the view scrolls.
            bandY1 = pressY - vpos;
            pointerTime = TimeByX(x);
            bandY2 = y - vpos;
            if (backingReady()) {
                QPainter p(&backing_);
                ShowSelRect(&p, 1);
            }
            return;
        }
        case 9:
            moveClipsStep(x, y);
            return;
        case 10: {
            pointerTime = TimeByX(x);
            double dt = pointerTime - refTime;
            double from = END, to = -END;
            {
                XoAccessLocker lock;
                // The limits start wide open, and a > b makes the forbidden band empty until
                // MovePartsFindLimits fills it in.
                double lo = -END, hi = END, a = END, b = -END, snapped = dt;
                MovePartsFindLimits(&lo, &hi, &a, &b, &snapped);
                // Ctrl turns off snapping alone; the limits and the forbidden band still apply to
                // the raw delta.
                if (!ctrlHeld()) dt = snapped;
                dt = twtl::partsDelta(dt, lo, hi, a, b);
                // pendingDt was set to 0 when the drag began, so this leaves early when the edges
                // would not move.
                if (std::fabs(dt - pendingDt) < 1e-9) return;
                MoveParts(dt);
                gestureMoved_ = true;
                // Advances by the delta applied, not by the pointer's, so what a limit held back
                // is asked for again. With refTime 10, the pointer at 13 and a delta cut to 2,
                // refTime becomes 12 and the next move at 13 asks for 1.
                refTime += dt;
                timeline->timeLimits(&from, &to, 2);
            }
            refresh();
            emit AskToScrollTime(pointerTime);
            emit EndOperationSignal();
            ShowInfoFT(x, from, to);
            return;
        }
        case 12: {
            const double t = std::max(0.0, TimeByX(x));
            const int row = std::max(0, y - vpos);
            double from = END, to = -END, lower = 0, upper = timeTo;
            {
                XoAccessLocker lock;
                timeline->timeLimits(&from, &to, 0);
            }
            if (to - from >= EPS) {
                lower = from;
                // Scrolling may go past the last clip by a quarter of the total length, but by at
                // least 1: clips from 0 to 20 allow 25, clips from 0 to 2 allow 3. Without clips
                // upper stays at timeTo, so there is no scrolling to the right.
                upper = to + std::max((to - from) / 4, 1.0);
            }
            if (std::fabs(t - pointerTime) <= EPS && row == bandY2) return;
            const bool ready = backingReady();
            // The call with 0 has to come while pointerTime and bandY2 still hold the old corner,
            // the call with 1 after they hold the new one.
            if (ready) {
                QPainter p(&backing_);
                ShowSelRect(&p, 0);
            }
            pointerTime = t;
            bandY2 = row;
            if (t < timeFrom && timeFrom > lower)
                emit AskToScrollTime(std::max(t, lower));
            else if (t > timeTo && upper > timeTo)
                emit AskToScrollTime(std::min(t, upper));
            if (ready) {
                QPainter p(&backing_);
                ShowSelRect(&p, 1);
            }
            return;
        }
        case 13: {
            const TwTlHit hit = FindByPoint(x, y);
            TwClip* receiver = hit.object;
            if (!receiver) {
                XoAccessLocker lock;
                // Away from any object the first selected clip stands in as receiver. Filters are
                // not moved here; the receiver is just remembered for the release.
                receiver = TwClipFirstSelected(timeline);
            }
            if (receiver == hitClip) return;
            hitClip = receiver;
            refresh();
            return;
        }
        default:
            return;
    }
}

void TwTimelineTracks::moveClipsStep(int x, int y)
{
    // The track rows stay as they are until a fill-mode move changes the model.
    std::optional<TwTrackMemo> bands(std::in_place);
    pointerTime = TimeByX(x);
    double dt = pointerTime - refTime;
    VmTrack* target = FindByPoint(x, y).track;
    if (!target) {
        XoAccessLocker lock;
        // Without a track under the pointer, a drag from a track of kind below 2 goes to the upper
        // track when the pointer is above it. Otherwise the lowest track of matching kind is
        // taken: below 2 for such a drag, exactly 2 for the others.
        const bool video = pressTrack && pressTrack->kind < 2;
        VmTrack* upper = timeline->upperTrack();
        if (video && upper && y < vpos + TwTrackEx::interval()) {
            target = upper;
        } else {
            for (VmTrack* t = timeline->bottom; t && !target; t = t->above)
                if (video ? t->kind < 2 : t->kind == 2) target = t;
        }
    }
    // The track delta counts steps from pressTrack, positive downward: two tracks below gives 2,
    // one above gives -1. It stays 0 when there is no other target.
    int n = 0;
    if (!target || target == pressTrack || !pressTrack) {
        overTrack = pressTrack;
    } else {
        int k = 0;
        bool found = false;
        for (VmTrack* t = pressTrack; t; t = t->below, ++k)
            if (t == target) {
                n = k;
                found = true;
                break;
            }
        if (!found) {
            k = 0;
            for (VmTrack* t = pressTrack; t; t = t->above, --k)
                if (t == target) {
                    n = k;
                    break;
                }
        }
        overTrack = target;
    }
    auto selectedRange = [&](double* from, double* to) {
        *from = END;
        *to = -END;
        XoAccessLocker lock;
        timeline->timeLimits(from, to, 1);
    };
    // In modes 1 and 2 the model stays untouched during the drag; the pending deltas are recorded
    // here and pointerRelease carries them out. In mode 0 each step moves the clips at once.
    if (clipDropMode == 1 || clipDropMode == 2) {
        const int ok = clipDropMode == 2 ? MoveClipsFindLimitsOverwrite(&n, &dt, 0)
                                         : MoveClipsFindLimitsInsert(&n, &dt, 0, ctrlHeld() ? 0 : 1);
        if (ok && (std::fabs(dt - pendingDt) > 1e-9 || n != pendingTrackDelta)) {
            // Only the outlines move: where they were and where they go is painted again.
            for (const QRect& r : movingOutlineRects(pendingDt, pendingTrackDelta)) refresh(r);
            pendingDt = dt;
            pendingTrackDelta = n;
            for (const QRect& r : movingOutlineRects(pendingDt, pendingTrackDelta)) refresh(r);
            double lo, hi;
            selectedRange(&lo, &hi);
            // The clips still have their old times in the model, so the delta is added to show
            // where they would land.
            ShowInfoFTO(x, lo + dt, hi + dt, dt);
        }
        emit AskToScrollTime(pointerTime);
        return;
    }
    bands.reset();
    if (!MoveClipsFindLimits(&n, &dt, 0) || (std::fabs(dt) < EPS && n == 0)) return;
    MoveClips(n, dt, 0);
    gestureMoved_ = true;
    refresh();
    // The clips have moved, so the next delta counts from here. Time left over by a limit remains
    // between refTime and the pointer.
    refTime += dt;
    // pressTrack follows the clips by the same n tracks; otherwise the next step would count the
    // track change a second time. It stops at the outermost track.
    for (int k = 0; k < std::abs(n) && pressTrack; ++k) {
        VmTrack* next = n > 0 ? pressTrack->below : pressTrack->above;
        if (!next) break;
        pressTrack = next;
    }
    emit AskToScrollTime(pointerTime);
    emit EndOperationSignal();
    double lo, hi;
    selectedRange(&lo, &hi);
    ShowInfoFT(x, lo, hi);
}

// ------------------------------------------------------------------ release

void TwTimelineTracks::mouseReleaseEvent(QMouseEvent*) { pointerRelease(); }

void TwTimelineTracks::pointerRelease()
{
    const bool ctrl = ctrlHeld(), shift = shiftHeld();
    switch (dragState) {
        case 4:
            // A plain click on empty space clears the selection; with Ctrl it is kept.
            if (!ctrl) DeselectClips();
            break;
        case 9:
            if (clipDropMode == 1 || clipDropMode == 2) {
                if (std::fabs(pendingDt) < EPS && pendingTrackDelta == 0) {
                    refresh();
                } else {
                    if (clipDropMode == 2)
                        MoveClipsOverwrite(pendingTrackDelta, pendingDt, 0);
                    else
                        MoveClipsInsert2(pendingTrackDelta, pendingDt, 0);
                    gestureMoved_ = true;
                    // Reset before the repaint so that the immediate paint below sees no drag in
                    // progress.
                    dragState = 0;
                    refresh();
                    emit ProjectChanged();
                    TwPaintNow(this); // the moved clips shown before the graph and the snapshot
                    emit EndOperationSignal();
                }
            }
            HideInfo();
            // One gesture, one undo point; a gesture that changed nothing records none.
            if (gestureChanged()) {
                if (clipDropMode == 0) emit ProjectChanged(); // the other modes said so with the move
                XoHoldProject(timeline->project, tr("Move clips"));
            }
            break;
        case 10:
            if (gestureChanged()) {
                emit ProjectChanged();
                XoHoldProject(timeline->project, tr("Move clips"));
            }
            HideInfo();
            break;
        case 12: {
            if (backingReady()) {
                QPainter p(&backing_);
                ShowSelRect(&p, 0);
            }
            // Without Ctrl the rectangle replaces the selection, with Ctrl it adds to it.
            if (!ctrl) DeselectClips();
            // The rectangle may have been drawn in any direction; selectInBand needs the upper row
            // and the earlier time first.
            if (bandY1 > bandY2) std::swap(bandY1, bandY2);
            if (refTime > pointerTime) std::swap(refTime, pointerTime);
            if (timeline && timeline->bottom && bandY2 > 0) {
                XoAccessLocker lock;
                selectInBand();
            }
            dragState = 0;
            refresh();
            break;
        }
        case 13:
            if (!hitClip || !timeline) {
                dragState = 0;
                refresh();
            } else {
                MoveFilters(hitClip, shift ? 1 : 0);
                gestureMoved_ = true;
                // Evaluated right after the move and kept, before signal handlers run and before
                // the gesture's starting state is reset.
                const bool changed = gestureChanged();
                dragState = 0;
                refresh();
                emit EndOperationSignal();
                if (changed) {
                    emit ProjectChanged();
                    XoHoldProject(timeline->project, shift ? tr("Copy filters") : tr("Move filters"));
                }
            }
            break;
        default:
            break;
    }
    // Every release ends the gesture, whatever its state. pressTrack and hitClip are kept, as they
    // are the anchor for a later Shift press.
    dragState = 0;
    gestureMoved_ = false;
    gestureStart_ = {};
}

bool TwTimelineTracks::gestureChanged() const
{
    // A drag that ends where it began compares equal to its starting state and counts as
    // unchanged, so it records no undo point.
    return gestureMoved_ && timeline && !TwTimelineEditStateIs(timeline, gestureStart_);
}

void TwTimelineTracks::selectInBand()
{
    // The caller holds the lock and has sorted the corners. Rows count from 0 at the top of the
    // upper track, matching bandY1 and bandY2. An object must lie wholly within the times, with
    // EPS of slack at both ends.
    const double t0 = refTime - EPS, t1 = pointerTime + EPS;
    const int fh = TwClipEx::filterHeight();
    int y = 0;
    for (VmTrack* T = timeline->upperTrack(); T; T = T->below) {
        y += TwTrackEx::interval();
        if (bandY2 < y) break;
        const TwTrackEx tx(T);
        const int bandEnd = y + tx.mainHeight() + TwTrackEx::nameArea();
        const int filtersEnd = bandEnd + tx.mainParamArea() + tx.mainFiltersArea();
        const int transEnd = filtersEnd + tx.transHeight() + tx.transFiltersArea();
        // A switched-off track selects nothing, but its height still counts for the rows below it.
        const bool on = !T->switchedOff;
        if (on && y < bandY2 && bandY1 < filtersEnd) {
            for (TwClip* c = T->clipMatFirst(); c && c->start < pointerTime; c = c->nextMat()) {
                if (!(c->start >= t0 && c->end <= t1)) continue;
                // The rectangle has to cover the full main band: with y 10 and bandEnd 50, rows 5
                // to 60 select the clip and rows 20 to 60 do not. Each filter is judged by its own
                // row, so a rectangle over the filters alone selects them without the clip.
                if (bandY1 <= y && bandEnd <= bandY2) TwClipEx(c).select(1);
                int fy = bandEnd + tx.mainParamArea();
                for (TwClip* f = c->filterFirst(); f; f = f->filterNext(), fy += fh)
                    if (fy >= bandY1 && fy + fh <= bandY2) TwClipEx(f).select(1);
            }
        }
        if (on && filtersEnd < bandY2 && bandY1 < transEnd) {
            for (TwClip* t = T->transitionFirst(); t && t->start < pointerTime; t = t->transNext()) {
                if (!(t->start >= t0 && t->end <= t1)) continue;
                if (bandY1 <= filtersEnd && filtersEnd + tx.transHeight() <= bandY2) TwClipEx(t).select(1);
                int fy = filtersEnd + tx.transHeight();
                for (TwClip* f = t->filterFirst(); f; f = f->filterNext(), fy += fh)
                    if (fy >= bandY1 && fy + fh <= bandY2) TwClipEx(f).select(1);
            }
        }
        y = transEnd;
    }
}

// ------------------------------------------------------------------ double click and wheel

void TwTimelineTracks::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    pointerDoubleClick(e->button(), p.x(), p.y());
}

void TwTimelineTracks::pointerDoubleClick(Qt::MouseButton button, int x, int y)
{
    if (button != Qt::LeftButton) return;
    const TwTlHit hit = FindByPoint(x, y);
    // Requires the body of an object; a double click on a grabbable edge, kind 1 or 2, does
    // nothing.
    if (hit.kind != 3 || !hit.object) return;
    pressX = x;
    pressY = y;
    TwEffectsWindowShow({hit.object}, true);
}

void TwTimelineTracks::wheelEvent(QWheelEvent* e)
{
    // Accepted even if no zoom follows, so the event does not travel on to a parent widget.
    e->accept();
    wheelZoom(e->angleDelta().y(), int(e->position().x()));
}

void TwTimelineTracks::wheelZoom(int delta, int x)
{
    const TwTrackViewHooks& h = TwGetTrackViewHooks();
    double L = 0, H = 0;
    // Both hooks are needed to zoom: one gives the scrollable range, the other applies the result.
    if (!h.scrollRange || !h.setVisibleRange || !h.scrollRange(&L, &H)) return;
    double c;
    // Outside a gesture the zoom centres on the time cursor if it is visible, else on the middle:
    // for a view of 10 to 20, a cursor at 12 gives 12 and one at 30 gives 15. During a gesture it
    // centres on the time under the pointer.
    if (dragState == 0)
        c = curTime >= timeFrom && curTime <= timeTo ? curTime : (timeFrom + timeTo) / 2;
    else
        c = TimeByX(x);
    double s, e;
    if (twtl::wheelRange(timeFrom, timeTo, timeSnap, delta, c, L, H, &s, &e)) h.setVisibleRange(s, e);
}

// ------------------------------------------------------------------ segment search

int TwTimelineTracks::XoFindSegmentByT(double t, double length, double low, double high, double* from, double* to,
                                       int snap)
{
    // Nearness is judged in pixels at the current zoom, 7 at most, so the reach of the snap in
    // time shrinks as the view zooms in.
    return twtl::segmentByTime(
        t, length, low, high, timeSnap, fragments, [this](double d) { return DxByDtime(d) <= 7; }, snap, from, to);
}

// ------------------------------------------------------------------ tool tips

TwTlTip TwTimelineTracks::Tip(const QPoint& p)
{
    TwTlTip tip;
    const TwTlHit hit = FindByPoint(p.x(), p.y());
    if (!hit.track || ((hit.kind < 1 || hit.kind > 3) && hit.kind != 5)) return tip;
    XoAccessLocker lock;
    // The hit does not carry the row of its track, so the top edge is found again by the same walk
    // as in FindByPoint.
    int top = vpos;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        top += TwTrackEx::interval();
        if (t == hit.track) break;
        top += TwTrackEx(t).height();
    }
    const TwTrackEx tx(hit.track);
    // right starts left of left, which makes the rectangle invalid. Over empty track space without
    // fragment points it stays so, and event() hides the tip.
    int left = 0, right = -1, bottom;
    const int y1 = top + tx.mainHeight() + TwTrackEx::nameArea() + tx.mainParamArea();
    const int y2 = y1 + tx.mainFiltersArea();
    const int y3 = y2 + tx.transHeight();
    if (hit.kind == 5) {
        tip.text = hit.track->name;
        if (p.y() <= y1) {
            bottom = y1;
        } else if (p.y() <= y2) {
            top = y1;
            bottom = y2;
        } else if (p.y() <= y3) {
            top = y2;
            bottom = y3;
        } else {
            top = y3;
            bottom = y3 + tx.transFiltersArea();
        }
        if (fragments && fragments->points() > 0) {
            // The tip covers the fragment segment under the pointer; a segment that reaches END
            // has no upper limit and shows an infinity sign instead of a time.
            double s0 = 0, s1 = END;
            fragments->segment(fragments->findSegment(TimeByX(p.x())), &s0, &s1);
            left = XByTime(s0);
            right = XByTime(s1);
            if (right < left) right = left + 1;
            tip.text += QStringLiteral(" [ ") + XoTimeToString(s0) + QStringLiteral(", ") +
                        (s1 < END ? XoTimeToString(s1) : QString(QChar(0x221E))) + QStringLiteral(" [");
        }
    } else {
        TwClip* obj = hit.object;
        if (p.y() < y1) {
            bottom = y1;
        } else if (p.y() < y2) {
            top = y1;
            int y = y1;
            // The object may be a filter or the clip itself; the rows are walked from the owner in
            // both cases. With y1 100 and a row height of 12, a pointer at 115 gives the row from
            // 112 to 124.
            TwClip* owner = obj->owner ? obj->owner : obj;
            for (TwClip* f = owner->filterFirst(); f; f = f->filterNext()) {
                top = y;
                y += TwClipEx::filterHeight();
                if (p.y() < y) break;
            }
            bottom = y;
        } else {
            // The transition band; below it a line at its lower edge.
            top = p.y() < y3 ? y2 : y3;
            bottom = y3;
        }
        double from, to;
        TwClipEx(obj).bounds(&from, &to);
        left = XByTime(from);
        right = XByTime(to);
        // A very short object can collapse to no width; one extra pixel keeps the rectangle valid.
        if (right < left) right = left + 1;
        tip.text = TwClipEx(obj).title() + QStringLiteral(" [") + XoTimeToString(from) + QStringLiteral(", ") +
                   XoTimeToString(to) + QLatin1Char('[');
    }
    tip.rect = QRect(QPoint(left, top), QPoint(right, bottom));
    return tip;
}

bool TwTimelineTracks::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const TwTlTip tip = Tip(he->pos());
        // Qt hides the tip by itself once the pointer leaves the rectangle passed with it, so each
        // box or segment gets its own tip.
        if (tip.rect.isValid() && !tip.text.isEmpty())
            QToolTip::showText(he->globalPos(), tip.text, this, tip.rect);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}
