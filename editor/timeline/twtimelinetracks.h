// The track view of one timeline: its time window, snap rate, current time, drop mode and
// fragment points, the time mapping, snapping and stepping on them, and the view's edit
// commands (which record their undo points). Painting and mouse handling come later; the
// widget is made and need not be shown.
#pragma once

#include <QString>
#include <QWidget>

#include "xotimetext.h"

class TwClip;
class VmTrack;
class VmTimeline;
class TwSplitArray;
class XoDNDData;

class TwTimelineTracks : public QWidget {
    Q_OBJECT
public:
    explicit TwTimelineTracks(VmTimeline* timeline, QWidget* parent = nullptr);
    ~TwTimelineTracks() override;

    // The view showing a timeline, or null.
    static TwTimelineTracks* forTimeline(const VmTimeline* tl);

    // Mapping over the view's width W and visible range [timeFrom, timeTo].
    int XByTime(double t) const;
    double TimeByX(int x) const;
    int DxByDtime(double dt) const;
    double DeltaToTimesnap(double d) const;
    double DeltaToSnap(double d) const;
    double stepRight(double t) const;
    double stepLeft(double t) const;
    int viewWidth() const { return width(); }

    // Edit building blocks that belong to the view.
    void VmProjectMarkClipsToShift();
    void VmProjectShiftClipsLeft();
    int VmProjectClipsDelete(VmTimeline* timeline, int ripple);
    bool CompactifySelClipsEnabled();
    int VmDetachSelClips(VmTimeline* timeline, int doIt);
    int VmTrackCopyShift(VmTrack*, VmTrack*, double, double, int) { return 0; }
    TwClip* PlaceClipFromTime(XoDNDData* payload, double from, double to, VmTrack* track);
    void OpenSbClipParams(TwClip*) {} // no parameter panel yet

    // Height in pixels of the timeline's tracks with the gaps between them; 0 for null.
    int TimelineHeight(VmTimeline* tl) const;
    // The time zooming centres on: under the pointer when it is over the view, else the cursor
    // when it is visible, else the middle of the visible segment.
    double GetCursorTime() const;

    VmTimeline* timeline = nullptr;
    double timeFrom = 0, timeTo = 4;
    double timeSnap = 25;
    double curTime = 0;
    int clipDropMode = 0;   // 0 fill, 1 insert, 2 overwrite
    int clipBoundsMode = 1; // 1: clip edges can be grabbed
    int vpos = 0;           // vertical offset, 0 or negative
    double pointerTime = 0;
    XoTimeStyle timeStyle = XO_TIME_SMPTE;
    TwSplitArray* fragm = nullptr; // the window's, not owned

public slots:
    void SetTimesnap(double rate);
    void SetTimebase(double) {}
    void SetTimestyle(XoTimeStyle style) { timeStyle = style; }
    void SetClipDropMode(int mode) { clipDropMode = mode; }
    void SetFragm(TwSplitArray* a) { fragm = a; }
    void SetTime(double t);
    void SetTimeline(VmTimeline* tl);
    void SetTimeSegment(double from, double to);
    void SetVPos(int v);
    void SetClipBoundsMode(int mode);
    // Commands whose track-view side comes with the view's menus and mouse handling.
    // In insert mode the holes close.
    void DeleteClips() { DeleteSelClips(clipDropMode == 1 ? 1 : 0); }
    void CutSelectedClips(double) {}
    void ShiftSelectedClips(double) {}
    void TimelinePopupMenu() {}
    void AddVideoTrack();
    void AddAudioTrack();
    void CompactifySelClips();
    void DetachSelClips();
    void ResyncSelClips();
    void DeleteSelClips(int ripple);

signals:
    void ProjectChanged();
    void ProjectChangedV();
    void ProjectChangedH();
    void AskToSelectAllClips(int fl);
    void AskToScrollTime(double t);
    void AskToSetTime(double t);
    void OnTrackAddSignal();
    void EndOperationSignal();
};

// The clip boundary nearest t inside [from, to] with no transition on it; -1 when none.
double VmFindNearestFreeCutpoint(VmTrack* track, double t, double from, double to);
// Tells the clip parameter panels of the timeline where t lies in their clips.
void TwSetTimeToClips(VmTimeline* timeline, double t);
// One clip of a payload: which 1 video, 2 audio.
TwClip* VmClipCreateUni(XoDNDData* payload, QWidget* parent, unsigned int which);
// The main window's two message lines (the lower moves up); without one the log takes it.
void VmMessage(const QString& text);
void TwSetMessageHook(void (*hook)(const QString&));

// Preferences the placement reads (defaults until the preferences exist).
extern int XoClipIconMode;      // 2; -1 keeps a clip's mode
extern int XoMaxWaveFormLength; // 120 s
