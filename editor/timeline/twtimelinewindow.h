// One timeline's window inside the timelines window: its time ranges, output preset and the
// host-info block 0xCF41 that keeps them in the project file.
#pragma once

#include <QWidget>
#include <cstdint>
#include <cstdio>

#include "twoutputpreset.h"
#include "twsplitarray.h"

class VmTimeline;
class TwTimelineTracks;
class UMP_Project;
class VmTrack;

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

class TwTimelineWindow : public QWidget {
    Q_OBJECT
public:
    enum TimelineMode { Fill = 0, Insert = 1, Overwrite = 2 };

    explicit TwTimelineWindow(VmTimeline* timeline, QWidget* parent = nullptr);
    ~TwTimelineWindow() override;

    VmTimeline* timeline() const { return timeline_; }
    // Takes another timeline (reused window): ranges come from its host data when loaded.
    void ReplaceTimeline(VmTimeline* timeline);

    int SaveHI(FILE* file);
    int SegmentsSave(FILE* file);
    int LoadHI(FILE* file);
    int SegmentsLoad(FILE* file);

    void SetSelSegment(double from, double to);
    void GetSelSegment(double* from, double* to) const;
    void SetVTimeSegment(double from, double to);
    void GetVTimeSegment(double* from, double* to) const;
    void SetTimesnap(double rate, double snap);
    double frameRate() const { return preset.Timebase; }
    double currentTime() const { return curTime_; }

    // Cursor, scrolling and zoom. Times go to the grid of the snap rate.
    double grid(double t) const;
    void setCurrentTime(double t);
    void setCurrentTimeFalse(double t);
    void tscroll(double t);
    void SetTimeSegment(double from, double to);
    void zoomin();
    void zoomout();
    void zoomAll();
    void TimeLimitsRefresh();
    double GetCursorTime() const;
    void fragmMake();
    void StepLeft();
    void StepRight();
    void ProjectRefresh();
    const TwSplitArray& fragments() const { return fragm_; }

    // The window's output preset (format of its timeline).
    TwOutputPreset preset;
    // Background rendering of the window's frame pool.
    bool bgRender = false;
    double limitFrom = 0, limitTo = 4;
    double timeRate = 25, timeSnap = 25;
    int timeStyle = 1;

    TwTimelineWindow* next = nullptr;
    TwTimelineWindow* prev = nullptr;

signals:
    void timeSegmentChanged(double from, double to);
    void timeVSegmentChanged(double from, double to);
    void CurrentTimeChanged(double t);
    void EndOperationSignal();

public:
    // Edit mode of drops, pastes and moves; the track view gets the same number.
    void SetMode(TimelineMode mode);
    TimelineMode mode() const { return mode_; }
    void SetClipBoundsMode(int mode) { clipBoundsMode = mode; }
    int clipBoundsMode = 1;

    // Render graph and corrections.
    void rebuildUMPProject();
    UMP_Project* graph() const { return graph_; }
    // A range of a track of this timeline must be rendered again; 1 taken, 0 another timeline's.
    int slotSegmentCorrection(VmTrack* track, double from, double to);
    double pendingFrom = 1e10, pendingTo = -1.0;
    int pendingCount = 0;
    // The frame pool failed (errno-like code): background rendering off and the user told.
    void onFramePoolError(int code);
    // Marker drag: the time the earliest dragged marker goes to, snapped to a fragment point or
    // the cursor closer than 8 pixels at k pixels per second, else to the grid.
    double markSnap(double t, double k) const;
    void marksMovedDone();

public slots:
    void slotOnEndOperation();

protected:
    // The track keys that would reach the timelines window by mistake are eaten here.
    void keyPressEvent(QKeyEvent* e) override;
    // Tab would otherwise move the focus before keyPressEvent sees it.
    bool event(QEvent* e) override;

private:
    void takeHostData();
    TimelineMode mode_ = Insert;
    VmTimeline* timeline_ = nullptr;
    TwTimelineTracks* tracks_ = nullptr;
    double selFrom_ = 0, selTo_ = 4;
    double visFrom_ = 0, visTo_ = 4;
    double curTime_ = 0;
    TwSplitArray fragm_;
    UMP_Project* graph_ = nullptr;
};
