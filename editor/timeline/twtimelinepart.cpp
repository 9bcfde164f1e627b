/*
 * Lays out the name column, the track view and the vertical scroll bar side by side and keeps them
 * in step. Signals from the two views are passed up for the owner to connect to, while settings
 * and commands go down to the track view. The vertical offset is held here as a value of zero or
 * less: the bar's valueChanged reaches SetVPos, which limits it and gives both views the same
 * number. A change of the model goes through ProjectRefresh.
 */
#include "twtimelinepart.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "twtimelinetracks.h"
#include "xopreflook.h"

TwTimelinePart::TwTimelinePart(QWidget* parent, VmTimeline* timeline) : QFrame(parent), timeline_(timeline)
{
    setObjectName(QStringLiteral("TwTimelinePart"));
    // Size hints have no say: whatever holds the pane decides its size.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, XoPrefColor(XO_PC_TIMELINE_BACK));
    setPalette(pal);
    // Without this the Window colour set above would not be painted.
    setAutoFillBackground(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(4);
    names_ = new TwTimelineNames(this, timeline);
    tracks_ = new TwTimelineTracks(timeline, this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    lay->addWidget(names_);
    lay->addWidget(tracks_, 1);
    lay->addWidget(scroll_);
    scrollWidth_ = scroll_->sizeHint().width();
    // The left margin of 4 plus this width puts the column's right edge at leftOffset_ inside the
    // frame: 4 + 28 = 32 by default.
    names_->setFixedWidth(leftOffset_ - 4);

    connect(tracks_, &TwTimelineTracks::ProjectChangedV, this, &TwTimelinePart::ProjectChangeV);
    connect(tracks_, &TwTimelineTracks::ProjectChanged, this, &TwTimelinePart::ProjectChange);
    connect(scroll_, &QScrollBar::valueChanged, this, &TwTimelinePart::SetVPos);
    connect(tracks_, &TwTimelineTracks::OnTrackAddSignal, this, &TwTimelinePart::OnTrackAdded);
    connect(tracks_, &TwTimelineTracks::AskToSelectAllClips, this, &TwTimelinePart::SelectAllClips);
    connect(tracks_, &TwTimelineTracks::AskToScrollTime, this, &TwTimelinePart::ScrollTime);
    connect(tracks_, &TwTimelineTracks::EndOperationSignal, this, &TwTimelinePart::OnEndOperation);
    connect(tracks_, &TwTimelineTracks::AskToSetTime, this, &TwTimelinePart::SetTimeFromWithin);
    connect(names_, &TwTimelineNames::AskTimelinePopupMenu, this, &TwTimelinePart::TimelinePopupMenu);
    connect(names_, &TwTimelineNames::ProjectChanged, this, &TwTimelinePart::ProjectChange);
    connect(names_, &TwTimelineNames::EndOperationSignal, this, &TwTimelinePart::OnEndOperation);
}

void TwTimelinePart::LookUpdate()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, XoPrefColor(XO_PC_TIMELINE_BACK));
    setPalette(pal);
    names_->LookUpdate();
    tracks_->refresh();
}

TwClip* TwTimelinePart::PlaceClipToTrack(XoDNDData* object, double time, VmTrack* track)
{
    return tracks_->PlaceClipFromTime(object, time, time, track);
}

// The scroll range and offset stay as they are until VScrollRefresh runs.
void TwTimelinePart::SetTimeline(VmTimeline* tl)
{
    timeline_ = tl;
    tracks_->SetTimeline(tl);
    names_->SetTimeline(tl);
}

void TwTimelinePart::SetLeftOffset(int w)
{
    leftOffset_ = w;
    names_->setFixedWidth(std::max(0, w - 4));
}

int TwTimelinePart::TimelineHeight(VmTimeline* tl) const { return tl ? tracks_->TimelineHeight(tl) : 0; }

void TwTimelinePart::SetTimeSegment(double f, double t)
{
    // Both ends must be within 1e-5 of the stored ones for the call to be dropped.
    if (std::fabs(f - segFrom_) <= 1e-5 && std::fabs(t - segTo_) <= 1e-5) return;
    segFrom_ = f;
    segTo_ = t;
    tracks_->SetTimeSegment(f, t);
}

void TwTimelinePart::SetVPos(int y)
{
    int v = y;
    const int H = TimelineHeight(timeline_);
    const int h = tracks_->height();
    // With 500 of content, a view of 200 and y = 400, only 100 would be left below, so v becomes
    // 300. Content shorter than the view gives a negative v, which the next line raises to 0.
    if (H - v < h) v = H - h;
    v = std::max(v, 0);
    vOffset_ = -v;
    names_->SetVPos(vOffset_);
    tracks_->SetVPos(vOffset_);
}

void TwTimelinePart::VScrollRefresh()
{
    const int H = TimelineHeight(timeline_);
    const int p = height();
    // setRange may pull the bar's value in and emit valueChanged, so SetVPos can already have
    // changed vOffset_ before it is read below.
    scroll_->setRange(0, std::max(0, H - p));
    scroll_->setPageStep(p);
    int v = -vOffset_;
    if (v + p > H) v = H - p;
    v = std::max(v, 0);
    if (-v != vOffset_) {
        vOffset_ = -v;
        // setValue emits nothing when the value stays the same, so in that case the views must be
        // told directly.
        if (scroll_->value() != v)
            scroll_->setValue(v); // valueChanged hands the offset to both views
        else
            SetVPos(v);
    }
}

void TwTimelinePart::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    VScrollRefresh();
}

void TwTimelinePart::ProjectRefresh()
{
    // The offset is settled first, so that the repaints already use it.
    VScrollRefresh();
    names_->update();
    tracks_->refresh();
}

void TwTimelinePart::ProjectChangeV() { ProjectRefresh(); }

double TwTimelinePart::GetCursorTime() const { return tracks_->GetCursorTime(); }

void TwTimelinePart::SetTime(double t) { tracks_->SetTime(t); }
void TwTimelinePart::SetTimebase(double tb) { tracks_->SetTimebase(tb); }
void TwTimelinePart::SetTimesnap(double tsnap) { tracks_->SetTimesnap(tsnap); }
void TwTimelinePart::SetTimestyle(XoTimeStyle ts) { tracks_->SetTimestyle(ts); }
void TwTimelinePart::SetClipDropMode(int m) { tracks_->SetClipDropMode(m); }
void TwTimelinePart::SetClipBoundsMode(int fl) { tracks_->SetClipBoundsMode(fl); }
void TwTimelinePart::DeleteClips() { tracks_->DeleteClips(); }
void TwTimelinePart::CutSelectedClips(double t) { tracks_->CutSelectedClips(t); }
void TwTimelinePart::ShiftSelectedClips(double offset) { tracks_->ShiftSelectedClips(offset); }
void TwTimelinePart::TimelinePopupMenu() { tracks_->TimelinePopupMenu(); }
