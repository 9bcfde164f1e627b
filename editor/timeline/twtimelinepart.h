// The middle pane of a timeline window: the track-name column, the track view and a vertical
// scroll bar that scrolls both. The window talks to the track view only through it.
#pragma once

#include <QFrame>
#include <QWidget>

#include "twtimelinenames.h"
#include "xotimetext.h"

class QScrollBar;
class TwTimelineTracks;
class VmTimeline;
struct VmTrack;
class TwClip;
class XoDNDData;
struct t_TwMedia;
using TwMedia = t_TwMedia;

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
    void VScrollRefresh();
    // Scroll range, column and tracks painted again after a change of the model.
    void ProjectRefresh();
    // Colours and fonts taken again from the preferences.
    void LookUpdate();
    double GetCursorTime() const;

public slots:
    // Forwarded to the track view, the segment and scroll offset kept here too.
    void SetTime(double t);
    void SetTimeSegment(double f, double t);
    void ProjectChangeV();
    void ProjectChange() { emit ProjectChanged(); }
    void SetVPos(int y);
    void SetClipDropMode(int m);
    void SetClipBoundsMode(int fl);
    void SetTimestyle(XoTimeStyle ts);
    void SetTimesnap(double tsnap);
    void SetTimebase(double tb);
    void DeleteClips();
    void CutSelectedClips(double t);
    void ShiftSelectedClips(double offset);
    void TimelinePopupMenu();

private slots:
    void SelectAllClips(int fl) { emit AskToSelectAllClips(fl); }
    void OnTrackAdded() { emit OnTrackAddSignal(); }
    void OnEndOperation() { emit EndOperationSignal(); }
    void ScrollTime(double t) { emit AskToScrollTime(t); }
    void SetTimeFromWithin(double t) { emit AskToSetTime(t); }

signals:
    void ProjectChanged();
    void AskToDragMedia(int tn, double t, double len);
    void AskToDropMedia(TwMedia* md);
    void AskToSelectAllClips(int fl);
    void AskToScrollTime(double t);
    void AskToSetTime(double t);
    void OnTrackAddSignal();
    void EndOperationSignal();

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
