// The track view's refresh operations: the cursor, the visible segment, the vertical scroll,
// the icon thread's repaints, the clip parameter panels and the icon-mode commands.
#include <QPainter>
#include <QResizeEvent>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "twclip.h"
#include "twclipdd.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "twtllook.h"
#include "xoaccess.h"
#include "xopointer.h"
#include "xosbclipparams.h"

namespace {
constexpr double EPS = TW_TIME_EPS;
} // namespace

// ------------------------------------------------------------------ backing image

bool TwTimelineTracks::backingReady()
{
    if (!isVisible() || width() <= 0 || height() <= 0) return false;
    // A size change replaces the image and marks everything for painting, yet the result is still
    // true, so callers may draw into the fresh image at once.
    if (backing_.size() != size()) {
        backing_ = QImage(size(), QImage::Format_RGB32);
        backing_.fill(TwTlColor(TW_COL_BACKGROUND));
        // The backing pixels of the cursor were of the old picture.
        cursorBackup.reset();
        blitOnly_ = QRegion();
        contentDirty_ = QRegion(rect());
    }
    return true;
}

void TwTimelineTracks::refresh(const QRect& r)
{
    // A null rectangle stands for the whole widget, while one that lies wholly outside the view
    // schedules nothing.
    const QRect a = r.isNull() ? rect() : (r & rect());
    if (a.isEmpty()) return;
    contentDirty_ += a;
    update(a);
}

void TwTimelineTracks::blit(const QRect& r)
{
    const QRect a = r & rect();
    if (a.isEmpty()) return;
    // Callers have already drawn this area into backing_, so it is kept apart from contentDirty_,
    // which collects areas whose contents must be painted again.
    blitOnly_ += a;
    update(a);
}

void TwTimelineTracks::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    contentDirty_ = QRegion(rect());
}

// ------------------------------------------------------------------ view state

void TwTimelineTracks::SetTimeline(VmTimeline* tl)
{
    timeline = tl;
    // These pointers refer to objects of the timeline shown before and must not outlive the
    // switch.
    overTrack = pressTrack = nullptr;
    hitClip = nullptr;
    dragState = 0;
    // This has to come before the spare panels are deleted: clips of the new timeline take theirs
    // from that pool through OpenSbClipParams, and only the leftovers are destroyed.
    UpdateParamsAndIcons();
    for (XosbClipParams* p : sparePanels_) delete p;
    sparePanels_.clear();
    refresh();
}

QVariantList TwTimelineTracks::shownClips() const
{
    QVariantList out;
    XoAccessLocker lock;
    if (!timeline) return out;
    // Positions are widget coordinates, so the walk starts at vpos, which may be negative. With
    // vpos -20 and an interval of 4, the top track starts at -16. Clips outside the visible area
    // are listed too.
    int y = vpos;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        y += TwTrackEx::interval();
        const TwTrackEx tx(t);
        const int yFilters = y + tx.mainHeight() + TwTrackEx::nameArea() + tx.mainParamArea();
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            // Both edges are converted separately and the width is their difference, so a clip
            // ending at 5 and the next one starting at 5 share the same x.
            const int xS = XByTime(c->start), xE = XByTime(c->end);
            QVariantList filters;
            int yF = yFilters;
            for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) {
                filters.append(QVariantMap{{"title", TwClipEx(f).title()}, {"y", yF}, {"h", TwClipEx::filterHeight()}});
                yF += TwClipEx::filterHeight();
            }
            out.append(QVariantMap{{"track", t->name},
                                   {"title", TwClipEx(c).title()},
                                   {"x", xS},
                                   {"w", xE - xS},
                                   {"y", y},
                                   {"h", tx.mainHeight()},
                                   {"start", c->start},
                                   {"filters", filters}});
        }
        y += tx.height();
    }
    return out;
}

int TwTimelineTracks::TimelineHeight(VmTimeline*) const
{
    XoAccessLocker lock;
    // Without a painter the call serves only for the height it returns. The timeline argument is
    // ignored.
    return const_cast<TwTimelineTracks*>(this)->DisplayTracks(nullptr, 0);
}

void TwTimelineTracks::SetTime(double t)
{
    if (std::fabs(t - curTime) <= EPS) return;
    if (backingReady()) {
        int x0, w0;
        // The old columns must be read and the cursor taken off while curTime still holds the old
        // time, because both calls work from that member. Afterwards only the old and new columns
        // are copied, and no track is drawn again.
        cursorColumns(&x0, &w0);
        QPainter p(&backing_);
        DisplayTime(&p, 0, nullptr);
        curTime = t;
        DisplayTime(&p, 1, nullptr);
        p.end();
        int x1, w1;
        cursorColumns(&x1, &w1);
        blit(QRect(x0, 0, w0, height()));
        blit(QRect(x1, 0, w1, height()));
    } else {
        curTime = t;
    }
    // The clips get the new time even when the view is hidden or has no size.
    if (timeline) TwSetTimeToClips(timeline, t);
}

void TwTimelineTracks::SetTimeSegment(double f, double t)
{
    if (std::fabs(f - timeFrom) <= EPS && std::fabs(t - timeTo) <= EPS) return;
    const QPoint at = XoPointerPos(this);
    // The time under the pointer has to be taken before the segment changes, since the same x
    // means another time afterwards.
    const double under = width() > 0 ? TimeByX(at.x()) : 0;
    timeFrom = f;
    timeTo = t;
    if (backingReady()) {
        QPainter p(&backing_);
        p.setPen(Qt::black);
        {
            XoAccessLocker lock;
            if (timeline)
                DisplayTracks(&p, vpos);
            else
                p.fillRect(rect(), TwTlColor(TW_COL_BACKGROUND));
        }
        // The order sets what lies on top: tracks, then the drag feedback, then the cursor. The
        // old cursor needs no removal because the whole picture is painted over.
        drawGestureFeedback(&p);
        const QRect all = rect();
        DisplayTime(&p, 1, &all);
        p.end();
        // Everything has just been painted into the image, so pending content areas are done and a
        // plain copy to the widget is enough.
        contentDirty_ = QRegion();
        blit(rect());
    } else {
        refresh();
    }
    if (dragState == 9 || dragState == 10 || dragState == 12) {
        // The pointer stays over the time it was over, so the dragged objects stay under it.
        const int x = std::clamp(XByTime(under), 0, std::max(0, width() - 1));
        XoPointerWarp(this, QPoint(x, at.y()));
    }
}

void TwTimelineTracks::SetVPos(int y)
{
    if (y == vpos) return;
    const int dy = y - vpos;
    if (!backingReady()) {
        vpos = y;
        refresh();
        return;
    }
    QPainter p(&backing_);
    // The cursor comes off before the rows move and is drawn again afterwards; otherwise its old
    // pixels would travel with the picture and the saved ones would belong to other rows.
    DisplayTime(&p, 0, nullptr);
    p.end();
    vpos = y;
    // The backing rows move with the contents; the strip they uncover is painted again.
    const int H = height(), W = width();
    // With a height of 100 and dy 30, rows 0 to 69 move to 30 to 99 and rows 0 to 29 are painted
    // again; dy -30 moves rows 30 to 99 up and leaves 70 to 99. Source and target overlap, hence
    // memmove. A shift of the full height or more keeps nothing, and refresh cuts the strip down
    // to the whole widget.
    if (std::abs(dy) < H) {
        const qsizetype line = backing_.bytesPerLine();
        uchar* bits = backing_.bits();
        if (dy > 0)
            std::memmove(bits + dy * line, bits, size_t(H - dy) * line);
        else
            std::memmove(bits, bits - dy * line, size_t(H + dy) * line);
    }
    QPainter q(&backing_);
    DisplayTime(&q, 1, nullptr);
    q.end();
    const QRect strip = dy > 0 ? QRect(0, 0, W, dy) : QRect(0, H + dy, W, -dy);
    // Areas still waiting to be painted move along with the picture they belong to.
    contentDirty_.translate(0, dy);
    blitOnly_ = QRegion();
    // QWidget::scroll also moves child widgets, so the parameter panels follow their tracks.
    scroll(0, dy);
    refresh(strip);
}

void TwTimelineTracks::SetTimesnap(double tsnap)
{
    timeSnap = tsnap;
    emit ProjectChanged();
}

void TwTimelineTracks::SetTimebase(double) {}

void TwTimelineTracks::UpdateClip(TwClip* clip)
{
    if (!timeline) return;
    XoAccessLocker lock;
    int y = vpos;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        y += TwTrackEx::interval();
        const int top = y;
        y += TwTrackEx(t).height();
        // The whole row of the track is repainted across the full width, without the interval
        // above it. Rows of no height are skipped.
        if (t->contains(clip) && y > top) refresh(QRect(0, top, width(), y - top));
    }
}

// ------------------------------------------------------------------ parameter panels and icons

void TwTimelineTracks::OpenSbClipParams(TwClip* clip)
{
    TwClipDD* d = TwClipDDOf(clip);
    if (!d) return;
    if (d->paramsPanel) {
        if (d->paramsPanel->Height() > 0) d->paramsPanel->show();
        return;
    }
    if (!sparePanels_.empty()) { // an empty hidden panel of the clips shown before, connected
        XosbClipParams* panel = sparePanels_.back();
        sparePanels_.pop_back();
        // Only the clip is exchanged. The panel keeps its connection to SetTimeFromWithin, and
        // connecting it again would call the slot twice per signal.
        panel->clip = clip;
        d->paramsPanel = panel;
        return;
    }
    // The view is the Qt parent and so deletes the panel with itself; the clip's data holds just a
    // pointer to it.
    auto* panel = new XosbClipParams(this, clip);
    d->paramsPanel = panel;
    connect(panel, &XosbClipParams::TimeSignal, this, &TwTimelineTracks::SetTimeFromWithin);
    if (panel->Height() == 0) {
        panel->hide();
    } else {
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, TwTlPanelColor());
        panel->setPalette(pal);
        // Without this, Qt would not fill the child widget with the palette's window colour.
        panel->setAutoFillBackground(true);
        panel->show();
    }
}

// Gathers reusable panels from the clips of the current timeline. It walks the timeline member, so
// it has to run before SetTimeline replaces that; SetTimeline then gives the panels to new clips
// or deletes them.
void TwTimelineTracks::handOverPanels()
{
    if (!timeline) return;
    XoAccessLocker lock;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            TwClipDD* d = TwClipDDOf(c);
            XosbClipParams* p = d ? d->paramsPanel : nullptr;
            // Only a panel as OpenSbClipParams makes it: this view's, without rows, hidden.
            if (!p || p->metaObject() != &XosbClipParams::staticMetaObject || p->parentWidget() != this ||
                !p->rows.empty() || !p->isHidden() || p->clip != c)
                continue;
            // Both links are cut, because the panel will be bound to another clip or deleted while
            // this clip may live on.
            d->paramsPanel = nullptr;
            p->clip = nullptr;
            sparePanels_.push_back(p);
        }
}

void TwTimelineTracks::UpdateParamsAndIcons()
{
    if (!timeline) return;
    XoAccessLocker lock;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            TwClipDD* d = TwClipDDOf(c);
            if (!d) continue;
            // Panels are opened by this pass just for clips on audio tracks that have none yet.
            if (t->kind == 2 && !d->paramsPanel) OpenSbClipParams(c);
            if (d->iconMode != 0 && d->iconMode != 5 && d->icons) d->icons->Update(c);
        }
}

void TwTimelineTracks::ShowClipsParams()
{
    TwParamDlg* fx = TwParamDlg::one();
    if (!fx || !timeline) return;
    // The selected clips, top track first, each followed by its selected filters.
    std::vector<TwClip*> chosen;
    {
        // The lock covers only the collecting and ends with this block, so the dialog is called
        // without it. The pointers in chosen are used after that point.
        XoAccessLocker lock;
        VmTrack* top = timeline->bottom;
        while (top && top->above) top = top->above;
        for (VmTrack* t = top; t; t = t->below)
            for (TwClip* c = t->first; c; c = c->next) {
                if (!TwClipEx(c).isSelected()) continue;
                chosen.push_back(c);
                // Filters are looked at only under a selected clip; a selected filter of an
                // unselected clip is not added.
                for (TwClip* f = c->filterFirst(); f; f = f->filterNext())
                    if (TwClipEx(f).isSelected()) chosen.push_back(f);
            }
    }
    for (TwClip* c : chosen) fx->addClip(c);
    if (!chosen.empty()) fx->showWindow();
}

// ------------------------------------------------------------------ icon modes

int TwSelClipsSetDmode(VmTimeline* timeline, int value, int what)
{
    if (!timeline) return 0;
    XoAccessLocker lock;
    // Counts changes, not clips. iconMode holds a mode in its low seven bits and a separate flag
    // in 0x80; bit 1 of what applies the mode and bit 2 the flag. A selected clip at 0x84 given
    // value 0 and what 3 is changed in both parts.
    int n = 0;
    for (VmTrack* t = timeline->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            TwClipEx x(c);
            if (!x.isSelected() || !x.dd) continue;
            if ((what & 1) && (x.dd->iconMode & 0x7F) != (value & 0x7F)) {
                x.iconModeSet(value & 0x7F);
                ++n;
            }
            if ((what & 2) && (x.dd->iconMode & 0x80) != (value & 0x80)) {
                // Replaces the flag and keeps the mode: 0x04 with value 128 becomes 0x84.
                x.dd->iconMode = (x.dd->iconMode & ~0x80) | (value & 0x80);
                ++n;
            }
        }
    return n;
}

void TwTimelineTracks::SetClipsDefaultIcons()
{
    // Both parts are reset here, the mode to 0 and the flag to off.
    TwSelClipsSetDmode(timeline, 0, 3);
    emit ProjectChangedV();
}

void TwTimelineTracks::SetClipsTwoIcons()
{
    // With what 1 the 0x80 flag is not compared or set here, and the view is just repainted.
    TwSelClipsSetDmode(timeline, 2, 1);
    refresh();
}

void TwTimelineTracks::SetClipsManyIcons()
{
    TwSelClipsSetDmode(timeline, 4, 1);
    refresh();
}

void TwTimelineTracks::SetClipsSupericon()
{
    TwSelClipsSetDmode(timeline, 6, 1);
    refresh();
}

void TwTimelineTracks::SetClipsSawShow()
{
    // Touches the flag alone, so the clips keep their icon mode. The returned count is ignored and
    // the signal goes out even if nothing changed.
    TwSelClipsSetDmode(timeline, 128, 2);
    emit ProjectChangedV();
}

void TwTimelineTracks::SetClipsSawHide()
{
    TwSelClipsSetDmode(timeline, 0, 2);
    emit ProjectChangedV();
}
