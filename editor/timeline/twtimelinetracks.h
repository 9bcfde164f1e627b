// The track view of one timeline: its time window, snap rate, current time, drop mode and
// fragment points, the time mapping, snapping and stepping on them, the view's edit commands
// (which record their undo points), the refresh operations that follow the timeline window and
// the model, and the icon-mode commands. The painting is in twtrackpaint.cpp and
// twclipicons.cpp; it draws into a backing image that paintEvent shows. The moves of clips,
// filters and edges are in twtlmoves.cpp and twtlparts.cpp, the pointer handling, tips and
// info texts in twtlmouse.cpp, the commands and the context menu in twtlcommands.cpp; the
// plain rules they share (window search, snapping, press decisions, wheel zoom) in twtlgesture.h.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "twedit.h"
#include "xotimetext.h"

class TwClip;
class XosbClipParams;
struct VmTrack;
class VmTimeline;
class TwSplitArray;
class XoDNDData;
class TwtlMarks;
class TwtlMark;
class QMenu;
class QAction;
class QPainter;
class QBrush;
class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QDropEvent;
class TwEffect;

// What lies under a point of the track view: kind 1 left edge, 2 right edge, 3 body of the
// object (a material clip, transition or filter), 4 no track row (track set when the point is
// in the gap above it), 5 a track row without an object.
struct TwTlHit {
    VmTrack* track = nullptr;
    TwClip* object = nullptr;
    int kind = 4;
    int spare = 0;
};

// A tool tip: the rectangle it stays up in (invalid: no tip) and its text.
struct TwTlTip {
    QRect rect{QPoint(0, 0), QPoint(-1, -1)};
    QString text;
};

// What the track view asks of the timelines window above it. The timelines window fills these
// when it is made and clears them when it goes; unset members answer as without that window.
struct TwTrackViewHooks {
    // The timelines window exists.
    bool (*exists)() = nullptr;
    // A new marker on the window of the timeline; null when no window shows it.
    TwtlMark* (*markerAdd)(double t, const QString& name, VmTimeline* timeline) = nullptr;
    // Deletes the selected markers of the current window; how many.
    int (*markerDeleteSelected)() = nullptr;
    // The current timeline window's selection segment, scrollable range, visible range and time
    // cursor; false without a current window.
    bool (*selSegment)(double* from, double* to) = nullptr;
    bool (*scrollRange)(double* from, double* to) = nullptr;
    void (*setVisibleRange)(double from, double to) = nullptr;
    bool (*cursorTime)(double* t) = nullptr;
    // The timelines window's tests of the current window.
    bool (*copyAllowed)() = nullptr;
    bool (*deleteAllowed)() = nullptr;
    bool (*pasteAllowed)() = nullptr;
    bool (*hasSelectionToCopy)() = nullptr;
    bool (*hasSelectionToDelete)() = nullptr;
};
void TwSetTrackViewHooks(const TwTrackViewHooks* hooks); // null clears them
const TwTrackViewHooks& TwGetTrackViewHooks();

// Shows objects of a timeline in the effects window: when create is set the window is made
// (a window of its own) when it does not exist, and shown; then each object is added.
void TwEffectsWindowShow(const std::vector<TwClip*>& objects, bool create);
// Refreshes the effects window's parameter view when it exists.
void TwEffectsWindowRefresh();

// Paints now what the window holding w has waiting to be painted, so that an edit reaches the
// screen before the work its input still does after it (the render graph, the undo snapshot).
void TwPaintNow(QWidget* w);

// The first selected material clip from the top track down, else transition, else filter.
TwClip* TwClipFirstSelected(VmTimeline* timeline);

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
    Q_PROPERTY(int dragState MEMBER dragState)
    Q_PROPERTY(QVariantList clips READ shownClips)
public:
    explicit TwTimelineTracks(VmTimeline* timeline, QWidget* parent = nullptr);
    ~TwTimelineTracks() override;

    // The view showing a timeline, or null.
    static TwTimelineTracks* forTimeline(const VmTimeline* tl);
    // Where the material clips lie in the view, for the real-window tests: per clip its track's
    // name, title, columns [x, x + w) and main band [y, y + h), and its filters' bars (title, y, h).
    QVariantList shownClips() const;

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
    // Places the payload's clips and ends the operation (the render graph follows).
    TwClip* PlaceClipFromTime(XoDNDData* payload, double from, double to, VmTrack* track);
    // Insert mode's room on one track: a clip spanning from is cut there and the clips from it on
    // move right by L.
    void MakeRoom(VmTrack* track, double from, double L);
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
    // Before the view's timeline is replaced by a copy while both live (an undo): the empty
    // hidden panels of its clips are taken from them, for the next SetTimeline to give to the
    // new clips in place of new ones; the ones not given then go.
    void handOverPanels();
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
    // Dotted outlines of a pending clip move and the insertion mark of a filter move.
    void ShowClipsMoving(QPainter* p, double dt, int trackDelta, int);
    // The rectangles those outlines cover (what a feedback step must paint again).
    std::vector<QRect> movingOutlineRects(double dt, int trackDelta);
    void ShowFiltersMoving(QPainter* p, TwClip* target, int);
    // What a pointer gesture shows over the tracks, drawn with them: the outline of a pending
    // insert or overwrite move (pendingDt, pendingTrackDelta), the filter mark at hitClip, the
    // selection rectangle.
    void drawGestureFeedback(QPainter* p);

    // ---- moving clips (twtlmoves.cpp) ----
    // Fill mode: the nearest allowed (track delta, time delta); 1 when a move is possible.
    int MoveClipsFindLimits(int* trackDelta, double* dt, int);
    void MoveClips(int trackDelta, double dt, int copy);
    int MoveClipsFindLimitsOverwrite(int* trackDelta, double* dt, int transitionsBlock);
    void MoveClipsOverwrite(int trackDelta, double dt, int copy);
    int MoveClipsFindLimitsInsert(int* trackDelta, double* dt, int flag, int snap);
    void MoveClipsInsert2(int trackDelta, double dt, int);
    void MoveFilters(TwClip* target, int copy);
    // The destination of a source track for a track delta over enabled tracks (null: none);
    // sameKind: a track of the other kind counts as none.
    static VmTrack* destinationTrack(VmTrack* source, int trackDelta, bool sameKind);

    // ---- moving clip edges (twtlparts.cpp) ----
    void MovePartsFindLimits(double* lo, double* hi, double* bandLo, double* bandHi, double* snap);
    void MoveParts(double d);

    // ---- pointer (twtlmouse.cpp) ----
    // ---- drag and drop (twtldrop.cpp) ----
    // Whether the view takes the payload at all; its length when it lands (the model lock held).
    bool dropTakes(const XoDNDData& d) const;
    double dropLength(const XoDNDData& d) const;
    // One feedback step for a payload at (x, y): the drop state, the outline and the popup;
    // whether the drop would be taken.
    bool dragFeedback(const XoDNDData& d, int x, int y);
    // The drop of a payload with the drop state the last feedback step left.
    void dropPayload(XoDNDData& d);
    // The landing outline's rectangles for the drop state.
    std::vector<QRect> dropSegmentRects();
    void ShowDropSegment(int show);

    TwTlHit FindByPoint(int x, int y);
    int XoFindSegmentByT(double t, double length, double low, double high, double* from, double* to, int snap);
    void ShowInfoFT(int x, double from, double to);
    void ShowInfoFTO(int x, double from, double to, double offset);
    void HideInfo();
    TwTlTip Tip(const QPoint& p);
    // The handlers' bodies, with the position in widget coordinates; the modifiers are read
    // through TwModifierState.
    void pointerPress(Qt::MouseButton button, int x, int y);
    void pointerMove(int x, int y);
    void pointerRelease();
    void pointerDoubleClick(Qt::MouseButton button, int x, int y);
    void wheelZoom(int delta, int x);
    // The edge grab width: the clip text font's widest character / 4, at least 6.
    static int edgeGrabWidth() { return unitWidth(); }

    // ---- commands and the context menu (twtlcommands.cpp) ----
    int ClipsHaveLRFlag();
    // The context menu as it would open now: entries, enabled, shown and checked states; the
    // caller owns it. Entries of the view carry their command in their data (see runMenuEntry).
    QMenu* buildPopupMenu();
    // Runs the command of an entry of buildPopupMenu (the shared actions are triggered).
    void runMenuEntry(QAction* entry);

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
    QPointer<QWidget> infoPopup;          // a PopupInfo, owned by the view
    TwSplitArray* fragments = nullptr;    // the window's, not owned
    TwtlMarks* markers = nullptr;         // the timeline's, not owned

public slots:
    void SetTimeSegment(double f, double t);
    void SetVPos(int y);
    void SetTime(double t);
    void DeleteClips();
    void DeleteTracks();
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
    void CreateMarker();
    void DeleteMarkers();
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
    void SwitchClipsBackRender();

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
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The placing alone (a drop ends its operation once, after the snapshot); tried is set
    // when the payload could be placed there, whether or not a clip was made.
    TwClip* placeFromTime(XoDNDData* payload, double from, double to, VmTrack* track, bool* tried = nullptr);
    std::vector<XosbClipParams*> sparePanels_; // handed over, not yet given to a clip
    // Painting of one track's parts (twtrackpaint.cpp).
    struct TrackRows;
    void DisplayClipBody(QPainter* p, TwClip* clip, const TrackRows& r, int xS, int xE, double mS, double mE);
    int DisplayFilterBoxes(QPainter* p, TwClip* owner, int xS, int xE, int yF, const TrackRows& r);
    // Where the filter boxes stacked from yF end, without drawing them.
    static int filterBoxesEnd(TwClip* owner, int yF);
    // The backing image at the widget's size; false when the view cannot paint now (not shown
    // or empty), as a painter on the widget would fail to open.
    bool backingReady();
    // Shows the backing image over r at the next paint without painting tracks there.
    void blit(const QRect& r);
    // The cursor's columns: x and width w (DisplayTime's rule).
    void cursorColumns(int* x, int* w) const;
    // DisplayTime's drawing in two steps: the pixels under the cursor's columns kept (within
    // rect, or all rows when null), then the cursor drawn where they were kept.
    void saveUnderCursor(const QRect* rect);
    void drawCursor(QPainter* p);

    // The pointer gesture: whether it changed the model, and the filters before a filter drag.
    bool gestureMoved_ = false;        // a step of the gesture called an edit
    TwTimelineEditState gestureStart_; // the timeline when the drag started
    // Whether the gesture left the timeline other than it found it (its undo point is due).
    bool gestureChanged() const;
    // One step of a clip drag to the pointer at (x, y).
    void moveClipsStep(int x, int y);
    // Selects what the selection rectangle holds (the model lock held).
    void selectInBand();
    // The drop's parts: a filter after the filter under the pointer or first on its clip (the
    // model lock held), and the transition drop.
    void insertFilter(TwClip* f);
    void dropTransition(TwEffect* effect);
    void drawDropSegment(QPainter* p);
    bool dropShown_ = false;
    // The outlines of a pending move: each(x1, y, x2, h) for every one (the model lock held).
    void movingOutlines(double dt, int trackDelta, const std::function<void(int, int, int, int)>& each);

    QImage backing_;
    int cursorX_ = 0, cursorW_ = 0; // where the cursor was drawn last
    QRegion blitOnly_;              // shown from the backing image as it stands
    QRegion contentDirty_;          // painted again whatever was blitted
};

// The clip boundary nearest t inside [from, to] with no transition on it; -1 when none.
double VmFindNearestFreeCutpoint(VmTrack* track, double t, double from, double to);
// Tells the clip parameter panels of the timeline where t lies in their clips.
void TwSetTimeToClips(VmTimeline* timeline, double t);
// One clip of a payload: which 1 video, 2 audio.
TwClip* VmClipCreateUni(XoDNDData* payload, QWidget* parent, unsigned int which);
// The status line through the hook the timelines window installs (tests install their own).
void VmMessage(const QString& text);
// A time range in the status lines ("[a, b[ = length"); x is not used.
void MessageFT(int x, double from, double to);
// An object's title and extent in the status lines.
void MessageClip(TwClip* clip);
// Copies the clip's selection flags to its linked clip, whatever its track; 0.
int VmSelectLinkedClip(TwClip* clip);
// The range text of the info pop-up and the status lines: "[from, to[ = length".
QString TwTlRangeText(double from, double to);
using TwMessageHook = void (*)(const QString&);
void TwSetMessageHook(TwMessageHook hook);
TwMessageHook TwGetMessageHook();

// Sets the icon mode (what bit 0) and the waveform bit 7 from value (what bit 1) of every
// selected clip of the timeline; the number of changes.
int TwSelClipsSetDmode(VmTimeline* timeline, int value, int what);
