// One timeline's window inside the timelines window: from the top the frame pool's strip, the
// selection segment bar, the marker strip, the time scale, the pane with the tracks and, at the
// bottom, the zoom buttons beside the range bar. It owns the timeline's render graph and disk
// frame pool, its copy of the output preset, the visible and limit ranges, the cursor, the edit
// mode, and the host-info block 0xCF41 that keeps them in the project file.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <cstdio>

#include "twoutputpreset.h"
#include "twsplitarray.h"
#include "xotimetext.h"

class VmTimeline;
struct VmTrack;
class TwClip;
class UMP_Project;
class XoDiskFramePool;
class XoTimeScale;
class XoTimeSegWindow;
class XoRangeBar;
class TwtlMarksWindow;
class TwTimelinePart;
class TwTimelineTracks;
class QPushButton;
class XoDNDData;
struct t_Keyfloat;
using TwTimeline = VmTimeline;
using TwTrack = VmTrack;
using XoKeyfloat = t_Keyfloat;
using uint32 = uint32_t;

enum : uint16_t {
    TW_REC_TLHOSTINFO = 0xCF41,
    TW_REC_TLSEGMENTS = 0xCF25,
    TW_REC_TLBGRENDER = 0xCF27,
};

constexpr double TW_TIME_MAX = 356400.0;

// A stored pair is taken only when both are finite, start < end and both lie in [0, 356400].
bool TwTimePairValid(double from, double to);

// Reads a host-info block at the file position into the timeline's host data (and its
// markers); 1 on success, 0 on a read error. A first header of another type returns 1.
int TwTlHiLoad(FILE* file, VmTimeline* timeline, int version);

// A new timeline holding copies of the selected clips of the source (tracks without a selected
// material clip left out unless allTracks), at their own times, links kept. Null on failure.
VmTimeline* TwTimelineCopySelected(VmTimeline* source, int allTracks, int unused);
// The first selected material clip from the top track down, else transition, else filter.
TwClip* TwClipFirstSelected(VmTimeline* timeline);

class TwTimelineWindow : public QFrame {
    Q_OBJECT
    friend class TwStoryDlg; // rebuilds the graphs of the windows it fills
public:
    enum TimelineMode { Fill = 0, Insert = 1, Overwrite = 2 };

    explicit TwTimelineWindow(VmTimeline* timeline, QWidget* parent = nullptr);
    ~TwTimelineWindow() override;

    VmTimeline* timeline() const { return timeline_; }

    // ---- host-info block ----
    int SaveHI(FILE* file);
    int SegmentsSave(FILE* file);
    int LoadHI(FILE* file);
    int SegmentsLoad(FILE* file);

    // ---- cursor, scrolling, zoom ----
    double grid(double t) const;
    double currentTime() const { return curTime_; }
    double frameRate() const { return preset.Timebase; }
    void SetTimeSegment(double from, double to);
    void SetVTimeSegment(double from, double to);
    void GetVTimeSegment(double* from, double* to) const;
    double GetCursorTime() const;
    void SetTimesnap(double rate, double snap);
    void SetTimestyle(XoTimeStyle style);
    void TimeLimitsRefresh();
    void fragmMake();
    const TwSplitArray& fragments() const { return fragm_; }

    // ---- selection segment, copy, paste ----
    void SetSelSegment(double from, double to);
    void GetSelSegment(double* from, double* to) const;
    bool HasSelectionToCopy() const;
    bool HasSelectionToDelete() const;
    void DeferCut();
    void DoDeferredCuts();
    const TwSplitArray* deferredCuts() const { return deferredCuts_; }

    // ---- modes and placing ----
    TimelineMode mode() const { return mode_; }
    double placingPosition() const { return placingPos_; }

    // ---- render graph, frame pool, corrections ----
    UMP_Project* graph() const { return graph_; }
    // The look: colours and fonts of the ruler and the pane from the preferences.
    void LookUpdate();
    XoDiskFramePool* framePool() const { return pool_; }
    // Background rendering of the frame pool (off without a pool).
    bool backgroundRendering() const;
    void setBackgroundRendering(bool on);
    // Batch runs (the /R switch) render nothing in the background: no frame is ever shown, and
    // the pool's renders would take a core from the export and read its media beside it.
    static bool batch;
    // Takes another timeline (reused window): ranges come from its host data when loaded. With
    // keepView (undo and redo) the visible range, the selection and the cursor stay as they are
    // (the cursor kept inside the new limits); the format still comes from the host data.
    void ReplaceTimeline(VmTimeline* timeline, bool keepView = false);
    // Marker drag: the time the earliest dragged marker goes to, snapped to a fragment point or
    // the cursor closer than 8 pixels at k pixels per second, else to the grid.
    double markSnap(double t, double k) const;

    // Children, for the timelines window and tests.
    TwTimelinePart* pane() const { return pane_; }
    XoTimeScale* timeScale() const { return timeScale_; }
    XoTimeSegWindow* segmentBar() const { return segBar_; }
    XoRangeBar* rangeBar() const { return rangeBar_; }
    TwtlMarksWindow* markStrip() const { return marks_; }
    QPushButton* zoomInButton() const { return zoomIn_; }
    QPushButton* zoomOutButton() const { return zoomOut_; }
    int namesWidth() const { return namesWidth_; }
    // True while the timelines window shows this window as its current one.
    bool isCurrentWindow() const;

    // The window's output preset (format of its timeline).
    TwOutputPreset preset;
    double limitFrom = 0, limitTo = 4;
    double timeRate = 25, timeSnap = 25;
    int timeStyle = 1;
    double pendingFrom = 1e10, pendingTo = -1.0;
    int pendingCount = 0;
    int clipBoundsMode = 1;
    uint8_t keyViewFlag = 0, curvesFlag = 0; // stored by the timelines window, read by nothing

    TwTimelineWindow* next = nullptr;
    TwTimelineWindow* prev = nullptr;

signals:
    void timeSegmentChanged(double from, double to);
    void timeVSegmentChanged(double from, double to);
    void rightPartChanged(int w, int slider_w);
    void CurrentTimeChanged(double t);
    void EndOperationSignal();

public slots:
    void setCurrentTime(double t);
    void setCurrentTimeFalse(double t);
    void SetMode(TimelineMode m);
    void SetClipBoundsMode(int fl);
    void SelSegmentChanged(double f, double t);
    void ProjectRefresh();
    void OnTrackAdded();
    void SelectAllClips(int fl);
    void DeleteClips();
    void ShiftSelectedClips(double offset);
    void StartPlacing();
    TwClip* PlaceClipOnCursor(XoDNDData* dat) { return PlaceClipOnCursor(dat, false); }
    TwClip* PlaceClipOnCursor(XoDNDData* dat, bool movecursortoend);
    void EndPlacing() { EndPlacing(false); }
    void EndPlacing(bool movecursortoend);
    void zoomin();
    void zoomout();
    void zoomAll();
    void StepLeft();
    void StepRight();
    void CutSelectedClips(double t);
    void CopySelectedClips();
    void Paste();
    // A range of a track of this timeline must be rendered again; 1 taken, 0 another timeline's.
    int slotSegmentCorrection(TwTrack* trk, double segfr, double segto);
    void slotOnEndOperation();
    void slotTIGeoChanged(TwTimeline* tline, double t, QString undostr, uint32 id);
    void marksMoved(double f, double t, double pps);
    void marksMovedDone();
    void marksRenamed(QString s);

private slots:
    void hscrolling(int pos);
    void closeWindow() {}
    void windowsMenuAboutToShow() {}
    void windowsMenuActivated(int id);
    void wsWidthChanged(int w, int slider_w) { emit rightPartChanged(w, slider_w); }
    void tscroll(double t);
    void SelSegChanging(double f, double t, unsigned fl);
    // The frame pool failed (errno-like code): background rendering off and the user told.
    void onFramePoolError(int err);
    void rebuildUMPProject();
    void pdCurveChanged(XoKeyfloat* kf, void* cpp);
    void pdCurvesChanged() { slotOnEndOperation(); }
    void pdCurvesSelChanged();
    void pdCurvesChangeDone(QString s);

protected:
    // S, W and Tab are eaten here; the timelines window's command keys pass on to it.
    void keyPressEvent(QKeyEvent* e) override;
    // Tab would otherwise move the focus before keyPressEvent sees it.
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void layoutChildren();
    void takeHostData(bool keepView = false);
    void applyBackgroundRendering(bool on);
    void rangeButtonPage();
    double snapRate() const { return timeSnap > 0 ? timeSnap : 25.0; }
    double frameRateOr25() const { return preset.Timebase > 0 ? preset.Timebase : 25.0; }
    // The snap candidate nearest t among the fragment points around it, and the pixel test.
    bool nearInBar(double t, double candidate) const;
    void pasteTimeline(VmTimeline* source);
    // The effects window's parameter panel shows the values again, when the window exists.
    static void refreshEffectsPanel();
    // The extent of the timeline's clips; false without clips.
    bool contentRange(double* from, double* to) const;
    // A selection segment that covers the clips (or a new window's 0 .. 4 s) keeps covering
    // them as clips come and go; noteContent takes the present clips as the ones covered.
    // (s, e: the clips' limits as timeLimits gives them.)
    void followContent(double s, double e);
    void noteContent();

    TimelineMode mode_ = Insert;
    VmTimeline* timeline_ = nullptr;
    double visFrom_ = 0, visTo_ = 4;
    double curTime_ = 0;
    int namesWidth_ = 32;
    int scrollWidth_ = 32;
    XoTimeScale* timeScale_ = nullptr;
    XoTimeSegWindow* segBar_ = nullptr;
    XoRangeBar* rangeBar_ = nullptr;
    XoDiskFramePool* pool_ = nullptr;
    bool backgroundWanted_ = false; // the window's setting, which a batch run keeps but does not apply
    TwtlMarksWindow* marks_ = nullptr;
    UMP_Project* graph_ = nullptr;
    TwTimelinePart* pane_ = nullptr;
    QPushButton* zoomIn_ = nullptr;
    QPushButton* zoomOut_ = nullptr;
    TwSplitArray* deferredCuts_ = nullptr;
    TwSplitArray fragm_;
    double placingPos_ = -1.0;
    double contentFrom_ = 0, contentTo_ = 4; // the clips' extent at the last refresh
};
