// The track view of one timeline: its time window, snap rate, current time, drop mode and
// fragment points, the time mapping, snapping and stepping on them, the view's edit commands
// (which record their undo points), the refresh operations that follow the timeline window and
// the model, and the icon-mode commands. The painting is in twtrackpaint.cpp and
// twclipicons.cpp; it draws into a backing image that paintEvent shows. Mouse handling comes
// with the editing commands.
#pragma once

#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <memory>

#include "xotimetext.h"

class TwClip;
class VmTrack;
class VmTimeline;
class TwSplitArray;
class XoDNDData;
class TwtlMarks;
class QPainter;
class QBrush;

// Preferences: the icon mode new video clips take (-1 none) and the longest audio clip, in
// seconds, that gets a waveform.
extern int XoClipIconMode;
extern int XoMaxWaveFormLength;

class TwTimelineTracks : public QWidget {
    Q_OBJECT
    // Read by the real-window tests through the editor's widget file.
    Q_PROPERTY(double timeFrom MEMBER timeFrom)
    Q_PROPERTY(double timeTo MEMBER timeTo)
    Q_PROPERTY(double curTime MEMBER curTime)
    Q_PROPERTY(int vpos MEMBER vpos)
    Q_PROPERTY(int clipBoundsMode MEMBER clipBoundsMode)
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
    void DeleteSelClips(int ripple);

    // ---- view state that follows the timeline window and the model ----
    void SetTimeline(VmTimeline* tl);
    void SetFragm(TwSplitArray* a) { fragments = a; }
    // Height of the timeline's tracks with their gaps (the measuring pass from y 0); the
    // argument is not used.
    int TimelineHeight(VmTimeline* tl) const;
    // Repaints the rows of every track that holds the clip (the icon thread's results).
    void UpdateClip(TwClip* clip);
    // Opens missing parameter panels of audio clips and resizes icon caches.
    void UpdateParamsAndIcons();
    // Opens the clip's parameter panel (made empty, hidden while 0 pixels high).
    void OpenSbClipParams(TwClip* clip);
    // The time zooming centres on: under the pointer when it is over the view, else the cursor
    // when it is visible, else the middle of the visible segment.
    double GetCursorTime() const;
    // The model changed: the tracks under r (the whole view by default) are painted again at
    // the next paint event.
    void refresh(const QRect& r = QRect());

    // ---- painting (twtrackpaint.cpp); a null painter only measures ----
    int DisplayTracks(QPainter* p, int y);
    int DisplayTrack(QPainter* p, int y, VmTrack* track);
    void DisplayFrags(QPainter* p, int x1, int y, int x2, int h, const QBrush& brush);
    // mode 0 erases the time cursor, 1 draws it; rect: the area just painted, or null.
    void DisplayTime(QPainter* p, int mode, const QRect* rect);
    // draw 1 draws the selection rectangle, 0 erases it.
    void ShowSelRect(QPainter* p, int draw);
    // The unit width U of the clip text font: its widest character / 4, at least 6.
    static int unitWidth();
    // The backing image the view paints into and shows (tests read it).
    const QImage& backingImage() const { return backing_; }

    // ---- icons and waveform (twclipicons.cpp) ----
    void tdClip2IconsDraw(TwClip* clip, QPainter* p, int x1, int y1, int x2, int y2, const QBrush& brush);
    void tdClipIconsDraw(TwClip* clip, QPainter* p, int x1, int y1, int x2, int y2, const QBrush& brush);
    void tdClipSupericonDraw(TwClip* clip, QPainter* p, int x1, int y1, int x2, int y2, const QBrush& brush);
    void DrawSaw(QPainter* p, int x1, int y1, int x2, int y2, TwClip* clip, int inset);

    // Fields, in order.
    VmTimeline* timeline = nullptr;
    int vpos = 0; // y of the first track's gap; 0 or negative
    double timeFrom = 0, timeTo = 4;
    double timeSnap = 25;
    double curTime = 0;
    // 0 none, 3 object pressed, 4 empty space pressed, 9 moving clips, 10 moving parts, 11 drag
    // and drop, 12 selection rectangle, 13 moving filters.
    int dragState = 0;
    VmTrack* pressTrack = nullptr;
    VmTrack* overTrack = nullptr;
    double dropFrom = 0, dropTo = 0;
    TwClip* hitClip = nullptr;
    int dropKind = 0;
    int pressX = 0, pressY = 0;
    double refTime = 0;
    double pointerTime = 0;
    double pendingDt = 0;
    int pendingTrackDelta = 0;
    int bandY1 = 0, bandY2 = 0; // content coordinates (without vpos)
    int clipBoundsMode = 1;     // clip edges shown with handles
    int clipDropMode = 1;       // 0 fill, 1 insert, 2 overwrite
    XoTimeStyle timeStyle = XO_TIME_FRAMES;
    std::unique_ptr<QImage> cursorBackup; // pixels under the time cursor
    QWidget* infoPopup = nullptr;
    TwSplitArray* fragments = nullptr; // the window's, not owned
    TwtlMarks* markers = nullptr;      // the timeline's, not owned

public slots:
    void SetTimeSegment(double f, double t);
    void SetVPos(int y);
    void SetTime(double t);
    void DeleteClips() { DeleteSelClips(clipDropMode == 1 ? 1 : 0); } // insert mode closes holes
    void DeleteTracks() {}                                            // stand-in until the track view's editing commands exist
    void SetClipsDefaultIcons();
    void SetClipsTwoIcons();
    void SetClipsManyIcons();
    void SetClipsSupericon();
    void SetClipsSawShow();
    void SetClipsSawHide();
    void ShowClipsParams();
    void SelectClips() { emit AskToSelectAllClips(1); }
    void DeselectClips() { emit AskToSelectAllClips(0); }
    void AddVideoTrack();
    void AddAudioTrack();
    void CreateMarker() {}  // stand-in until the track view's editing commands exist
    void DeleteMarkers() {} // stand-in until the track view's editing commands exist
    void CutSelectedClips(double t);
    void ShiftSelectedClips(double offset);
    void ResyncSelClips();
    void DetachSelClips();
    void CompactifySelClips();
    void SetClipDropMode(int m) { clipDropMode = m; }
    void SetClipBoundsMode(int fl);
    void SetTimestyle(XoTimeStyle ts) { timeStyle = ts; }
    void SetTimesnap(double tsnap);
    void SetTimebase(double tb);
    void TimelinePopupMenu();
    void SwitchClipsBackRender() {} // stand-in until the track view's editing commands exist

private slots:
    void SetTimeFromWithin(double t) { emit AskToSetTime(t); }

signals:
    void ProjectChangedV();
    void ProjectChangedH();
    void ProjectChanged();
    void AskToSelectAllClips(int fl);
    void AskToScrollTime(double t);
    void AskToSetTime(double t);
    void OnTrackAddSignal();
    void EndOperationSignal();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Painting of one track's parts (twtrackpaint.cpp).
    struct TrackRows;
    void DisplayClipBody(QPainter* p, TwClip* clip, const TrackRows& r, int xS, int xE, double mS, double mE);
    int DisplayFilterBoxes(QPainter* p, TwClip* owner, int xS, int xE, int yF, const TrackRows& r);
    // The backing image at the widget's size; false when the view cannot paint now (not shown
    // or empty), as a painter on the widget would fail to open.
    bool backingReady();
    // Shows the backing image over r at the next paint without painting tracks there.
    void blit(const QRect& r);
    // The cursor's columns: x and width w (DisplayTime's rule).
    void cursorColumns(int* x, int* w) const;

    QImage backing_;
    int cursorX_ = 0, cursorW_ = 0; // where the cursor was drawn last
    QRegion blitOnly_;     // shown from the backing image as it stands
    QRegion contentDirty_; // painted again whatever was blitted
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

// Sets the icon mode (what bit 0) and the waveform bit 7 from value (what bit 1) of every
// selected clip of the timeline; the number of changes.
int TwSelClipsSetDmode(VmTimeline* timeline, int value, int what);
