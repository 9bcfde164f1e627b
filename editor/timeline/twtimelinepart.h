// The middle pane of a timeline window: the track-name column, the track view and a vertical
// scroll bar that scrolls both. The window talks to the track view only through it.
#pragma once

#include <QFrame>
#include <QWidget>

#include "xotimetext.h"

class QScrollBar;
class TwTimelineTracks;
class VmTimeline;
class VmTrack;
class TwClip;
class XoDNDData;
struct t_TwMedia;

// The track-name column. Until it draws names it only keeps its timeline and offset and asks
// for the narrowest column.
class TwTimelineNames : public QWidget {
    Q_OBJECT
public:
    TwTimelineNames(QWidget* parent, VmTimeline* timeline);

    void SetTimeline(VmTimeline* tl);
    void SetVPos(int v);
    // The column width the window gives it.
    int widthHint() const { return 32; }

    VmTimeline* timeline = nullptr;
    int vpos = 0;

signals:
    void ProjectChanged();
    void AskTimelinePopupMenu();
    void EndOperationSignal();
};

class TwTimelinePart : public QFrame {
    Q_OBJECT
public:
    TwTimelinePart(QWidget* parent, VmTimeline* timeline);

    TwTimelineNames* names() const { return names_; }
    TwTimelineTracks* tracks() const { return tracks_; }
    QScrollBar* scrollBar() const { return scroll_; }
    int scrollBarWidth() const { return scrollWidth_; }
    int vOffset() const { return vOffset_; }
    int leftOffset() const { return leftOffset_; }

    TwClip* PlaceClipToTrack(XoDNDData* object, double time, VmTrack* track);
    void SetTimeline(VmTimeline* tl);
    void SetLeftOffset(int w);
    int TimelineHeight(VmTimeline* tl) const;
    void SetTimeSegment(double start, double end);
    void VScrollRefresh();
    double GetCursorTime() const;

    // Forwarded to the track view unchanged.
    void SetTime(double t);
    void SetTimebase(double rate);
    void SetTimesnap(double rate);
    void SetTimestyle(XoTimeStyle style);
    void SetClipDropMode(int mode);
    void SetClipBoundsMode(int mode);
    void DeleteClips();
    void CutSelectedClips(double t);
    void ShiftSelectedClips(double offset);

public slots:
    void SetVPos(int v);
    void ProjectRefresh();
    void ProjectChangeV();
    void TimelinePopupMenu();
    void ScrollTime(double t) { emit AskToScrollTime(t); }
    void SetTimeFromWithin(double t) { emit AskToSetTime(t); }
    void OnEndOperation() { emit EndOperationSignal(); }
    void OnTrackAdded() { emit OnTrackAddSignal(); }
    void SelectAllClips(int select) { emit AskToSelectAllClips(select); }
    void ProjectChange() { emit ProjectChanged(); }

signals:
    void AskToScrollTime(double t);
    void AskToSetTime(double t);
    void EndOperationSignal();
    void OnTrackAddSignal();
    void AskToSelectAllClips(int select);
    void ProjectChanged();
    void ProjectChangedV();
    void AskToDropMedia(t_TwMedia* media);
    void AskToDragMedia(int, double, double);
    void AskTimelinePopupMenu();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    TwTimelineNames* names_ = nullptr;
    TwTimelineTracks* tracks_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    VmTimeline* timeline_ = nullptr;
    int leftOffset_ = 32;
    int scrollWidth_ = 0;
    int vOffset_ = 0;
    double segFrom_ = 0, segTo_ = 0;
};
