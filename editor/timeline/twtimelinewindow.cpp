/*
 * Runs one timeline's window: it owns the frame pool, the render graph and the selection, marker,
 * scale and range bars around the track pane, and it reads and writes the timeline's host-info
 * block. View state lives here and is pushed outward: setCurrentTime moves the cursor,
 * SetVTimeSegment the visible range and SetTimeSegment the scrollable limits, and they pass the
 * new values on to the children that show them. After an edit, ProjectRefresh recomputes the
 * limits, refreshes the pane and rebuilds the cut points in fragm_, which stepping and marker
 * snapping read. slotSegmentCorrection collects changed ranges until slotOnEndOperation rebuilds
 * the graph and empties the collection. A replaced timeline comes in through ReplaceTimeline,
 * which points the children at its markers again.
 */
#include "twtimelinewindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools.h"
#include "twclip.h"
#include "sbiconprovider.h"
#include "twclipdd.h"
#include "twobserver.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twpreviewlink.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtlmarkswindow.h"
#include "twundohook.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xodfpwidget.h"
#include "xodiskframepool.h"
#include "xohistory.h"
#include "xopreflook.h"
#include "xoprompter.h"
#include "xorangebar.h"
#include "xorecord.h"
#include "xoshellsvc.h"
#include "xotimescale.h"
#include "xotimesegwindow.h"

// Accepts a non-empty range inside [0, TW_TIME_MAX]; NaN and infinities fail the isfinite tests,
// and an empty pair such as (2, 2) fails from < to.
bool TwTimePairValid(double from, double to)
{
    return std::isfinite(from) && std::isfinite(to) && from < to && from >= 0 && to <= TW_TIME_MAX;
}

namespace {

// Reads the 32 bits as an integer and copies them into a float, so the value passes through the
// record reader's integer read. *v is left alone when the read fails.
bool readFloat(XoRecordIn& r, double* v)
{
    uint32_t bits;
    if (!r.readU32(&bits)) return false;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    *v = f;
    return true;
}

// Counterpart of readFloat. Narrowing to float loses precision at large times, which is why times
// read back go through onGrid before they are used as steps.
int writeFloat(FILE* f, double v)
{
    const float x = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return XoWriteU32(f, bits);
}

// The stored selection: clamped into [0, 356400], then taken only when it is a proper range.
bool selectionFromFile(double* from, double* to)
{
    // Must come before the clamping: an infinite end would otherwise be cut to the maximum and
    // pass as a proper range.
    if (!std::isfinite(*from) || !std::isfinite(*to)) return false;
    *to = std::min(*to, TW_TIME_MAX);
    *from = std::max(*from, 0.0);
    // Only one side of each value is clamped, so the order still has to be tested: -1 to 5 becomes
    // 0 to 5, while 400000 to 500000 becomes 400000 to 356400 and is refused.
    return *from < *to;
}

// Times are stored as 32-bit floats: one read back within their rounding of a step of the grid
// is that step (2.56 s comes back as 2.5599999 s, which shows and picks the frame before).
double onGrid(double t, double rate)
{
    // Written as !(rate > 0) so that a NaN rate is caught together with zero and negative ones;
    // the time then comes back unchanged.
    if (!std::isfinite(t) || !(rate > 0)) return t;
    // The tolerance grows with the step number because a float's rounding error does. At rate 25,
    // 2.5599999 gives x = 63.9999975, within about 0.000016 of 64, and becomes 2.56; 2.57 gives
    // 64.25 and stays. The 1e-9 keeps a margin near zero.
    const double x = t * rate, n = std::round(x);
    return std::fabs(x - n) <= std::fabs(x) * 2.5e-7 + 1e-9 ? n / rate : t;
}

// Values of one segments record; each "has" flag tells it was present.
struct Segments {
    double limFrom = 0, limTo = 0, selFrom = 0, selTo = 0, visFrom = 0, visTo = 0, cur = 0;
    bool hasSel = false, hasVis = false, hasCur = false;
};

// The segments record at the file position: the limits, then each further pair or value only
// when the record is larger than 14, 22 and 30 bytes.
int readSegments(FILE* f, Segments* s)
{
    // Returns 0 when the limits, or a value the record's size promises, cannot be read. A "has"
    // flag is set only after its whole pair was read, so callers must test it before using the
    // values.
    XoRecordIn r(f);
    if (!r.ok() || !readFloat(r, &s->limFrom) || !readFloat(r, &s->limTo)) return 0;
    // Sizes include the 6-byte header: 6 + 2 * 4 = 14 for the limits alone, and 8 more for each
    // further pair. A full record with the time cursor is 34 bytes.
    if (r.size() > 14) {
        if (!readFloat(r, &s->selFrom) || !readFloat(r, &s->selTo)) return 0;
        s->hasSel = true;
    }
    if (r.size() > 22) {
        if (!readFloat(r, &s->visFrom) || !readFloat(r, &s->visTo)) return 0;
        s->hasVis = true;
    }
    if (r.size() > 30) {
        if (!readFloat(r, &s->cur)) return 0;
        s->hasCur = true;
    }
    return 1;
}

// The walk shared by both readers. onRecord handles one sub-record at the stream (returns 0 to
// fail); the stream is moved past it by its size whatever was read. *isBlock is false when the
// first header was of another type (its 6 bytes are consumed, 1 is returned).
template <class F>
int walkBlock(FILE* f, bool* isBlock, F onRecord)
{
    *isBlock = false;
    XoRecordHeader h;
    // The header is only peeked at, so that XoRecordIn below can start at the same position and
    // read it as the block's own.
    if (!XoPeekRecordHeader(f, &h)) return 0;
    if (h.type != TW_REC_TLHOSTINFO) {
        return XoReadRecordHeader(f, &h) ? 1 : 0;
    }
    XoRecordIn block(f);
    if (!block.ok()) return 0;
    *isBlock = true;
    XoRecordHeader sub;
    while (block.nextSub(&sub)) {
        // A handler that returns 0 ends the walk at once, and the stream then stays somewhere
        // inside the block.
        if (!onRecord(sub)) return 0;
        if (!block.skipSub()) return 0;
    }
    // The loop ends both at the block's end and on a read failure; failed() tells the two apart.
    return block.failed() ? 0 : 1;
}

int readBgRender(FILE* f, uint32_t* v)
{
    XoRecordIn r(f);
    return r.ok() && r.readU32(v) ? 1 : 0;
}

} // namespace

// Reads the host-info block into the timeline's host data and markers without touching a window;
// takeHostData applies it later. Returns 1 on success, 0 on a failed read or a null file, and -1
// when a preset or marker is refused. Values stored before a failure stay in the host data.
int TwTlHiLoad(FILE* file, VmTimeline* timeline, int version)
{
    TwTimelineHostData* hd = TwTimelineHostDataOf(timeline);
    if (!file || !hd) return 0;
    bool isBlock;
    bool refused = false;
    const int r = walkBlock(file, &isBlock, [&](const XoRecordHeader& h) {
        switch (h.type) {
            case TW_REC_TLBGRENDER: {
                uint32_t v;
                // The flag is read to see that the record is whole, but it is not kept: a new
                // window takes this setting from the preferences.
                return readBgRender(file, &v);
            }
            case TW_REC_TLSEGMENTS: {
                Segments s;
                if (!readSegments(file, &s)) return 0;
                // Selection, visible range and cursor are checked one by one. A bad one leaves the
                // host data's former value in place and does not fail the load.
                if (s.hasSel && selectionFromFile(&s.selFrom, &s.selTo)) {
                    hd->selFrom = s.selFrom;
                    hd->selTo = s.selTo;
                }
                if (s.hasVis && TwTimePairValid(s.visFrom, s.visTo)) {
                    hd->visFrom = s.visFrom;
                    hd->visTo = s.visTo;
                }
                if (s.hasCur && std::isfinite(s.cur) && s.cur >= 0 && s.cur <= TW_TIME_MAX) hd->curTime = s.cur;
                return 1;
            }
            case XO_REC_OUTPUTPRESET:
                return hd->preset.load(file, version, &refused) >= 1 ? 1 : 0;
            case TW_REC_MARKER: {
                // A negative result means a marker was refused, which turns the whole load into
                // -1; 0 is an ordinary read failure.
                const int m = timeline->marks.load(file, nullptr);
                if (m < 0) refused = true;
                return m == 1 ? 1 : 0;
            }
            default:
                return 1;
        }
    });
    if (refused) return -1; // a preset no export can take, or a marker off the time axis
    // takeHostData ignores the host data until this is set, so values left by a failed first load
    // do not reach a window that way.
    if (r) hd->hiLoaded = 1;
    return r;
}

namespace {

// The zoom buttons' pictures: a magnifier with a plus or a minus.
QIcon zoomIcon(bool in)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawEllipse(QRectF(1, 1, 8, 8));
    p.drawLine(QPointF(8, 8), QPointF(13, 13));
    p.drawLine(QPointF(3, 5), QPointF(7, 5));
    if (in) p.drawLine(QPointF(5, 3), QPointF(5, 7));
    return QIcon(pm);
}

bool backgroundRenderingPreference()
{
    // Stands as the answer when there is no configuration: background rendering is then on.
    uint8_t on = 1;
    if (MAINcfg) InifGet(MAINcfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &on, 1);
    return on != 0;
}

} // namespace

// While set, applyBackgroundRendering keeps the pool disabled but still remembers what was asked
// for.
bool TwTimelineWindow::batch = false;

// The preset and visible range are taken from the host data first, because the children are
// created with them. The remaining saved state is applied at the end through takeHostData, whose
// setters need the children to exist.
TwTimelineWindow::TwTimelineWindow(VmTimeline* timeline, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TwTimelineWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::NoFrame);
    timeline_ = timeline;
    graph_ = timeline ? TwProjectToUMP(timeline, 0, TW_TIME_MAX) : nullptr;
    if (graph_) {
        TwumpDependencySet(graph_);
        TwumpSplitMake(timeline);
    }
    TwTimelineHostData* hd = timeline ? TwTimelineHostDataOf(timeline) : nullptr;
    if (hd) {
        hd->preset.CopyTo(&preset);
        if (TwTimePairValid(hd->visFrom, hd->visTo)) {
            visFrom_ = hd->visFrom;
            visTo_ = hd->visTo;
        }
        // Leaves a quarter of the span as room after the saved view: with limitFrom at 0 and a
        // view ending at 20 s, the limit becomes 25 s.
        if (visTo_ > limitTo) limitTo = visTo_ + (visTo_ - limitFrom) * 0.25;
    }
    setWindowTitle(timeline && !timeline->name.isEmpty() ? timeline->name : tr("Untitled"));
    const double f = frameRateOr25();
    timeRate = f;
    // With Timealign set the snap grid is twice as fine as the frames: 50 steps a second at 25
    // frames.
    timeSnap = preset.Timealign ? 2 * f : f;

    if (!XoDiskFramePool::widgetFactory) XoDFPWidget::install();
    pool_ = new XoDiskFramePool;
    pool_->createWidget(this);
    pool_->setVisibleRange(visFrom_, visTo_);
    pool_->setProject(graph_);
    pool_->setTimeline(timeline);
    pool_->setRange(0, 4);
    pool_->setResolution(preset.Width, preset.Height, preset.Aspect, preset.Fields);
    pool_->setTimeBase(f);
    connect(pool_, &XoDiskFramePool::framePoolError, this, &TwTimelineWindow::onFramePoolError);
    applyBackgroundRendering(backgroundRenderingPreference());

    pane_ = new TwTimelinePart(this, timeline);
    pane_->SetTimesnap(timeSnap);
    pane_->SetClipDropMode(mode_);
    pane_->SetTimeSegment(visFrom_, visTo_);
    // The pane borrows fragm_, a member of this window that fragmMake refills in place, so the
    // pointer stays good when the timeline is replaced. The markers pointer on the next line
    // belongs to the timeline and has to be set again by ReplaceTimeline.
    pane_->tracks()->SetFragm(&fragm_);
    pane_->tracks()->markers = timeline ? &timeline->marks : nullptr;

    timeScale_ = new XoTimeScale(this);
    timeScale_->SetSegment(visFrom_, visTo_);
    timeScale_->SetTime(curTime_);
    timeScale_->SetTimeSettings(f, timeSnap, 0);
    timeScale_->marks = timeline ? &timeline->marks : nullptr;
    // Runs before the segment, marker and range bars are made, and it reaches layoutChildren; the
    // null tests there are needed for this call.
    LookUpdate();

    segBar_ = new XoTimeSegWindow(this, 0, 4);
    segBar_->SetTimesnap(timeSnap);
    // The same 0 to 4 that noteContent records for a timeline without clips, so an untouched
    // segment counts as covering the content and follows the first clips placed.
    segBar_->SetSegment(0, 4);
    segBar_->SetLimits(visFrom_, visTo_);
    connect(segBar_, &XoTimeSegWindow::SegmentChanged, this, &TwTimelineWindow::SelSegmentChanged);
    connect(segBar_, &XoTimeSegWindow::TimeDragging, this, &TwTimelineWindow::tscroll);
    connect(segBar_, &XoTimeSegWindow::SegmentChanging, this, &TwTimelineWindow::SelSegChanging);
    connect(segBar_, &XoTimeSegWindow::DoubleClickInSeg, this, &TwTimelineWindow::zoomAll);

    marks_ = new TwtlMarksWindow(this, 0, 4, timeline ? &timeline->marks : nullptr);
    marks_->SetTimesnap(timeSnap);
    marks_->timebase = f;
    marks_->SetLimits(visFrom_, visTo_);
    connect(marks_, &TwtlMarksWindow::MarksMoving, this, &TwTimelineWindow::marksMoved);
    connect(marks_, &TwtlMarksWindow::MarksMovingDone, this, &TwTimelineWindow::marksMovedDone);
    connect(marks_, &TwtlMarksWindow::rightClick, pane_, &TwTimelinePart::TimelinePopupMenu);
    connect(marks_, &TwtlMarksWindow::TimeDragging, this, &TwTimelineWindow::tscroll);
    connect(marks_, &TwtlMarksWindow::TimeChanged, this, &TwTimelineWindow::setCurrentTime);
    connect(marks_, &TwtlMarksWindow::MarkRenamed, this, &TwTimelineWindow::marksRenamed);

    rangeBar_ = new XoRangeBar(this, "RevideTimeRangeBar");
    rangeBar_->rangeButton->rangeFrom = limitFrom;
    rangeBar_->rangeButton->rangeTo = limitTo;
    rangeButtonPage();

    zoomIn_ = new QPushButton(this);
    zoomIn_->setObjectName(QStringLiteral("ZoomIn"));
    zoomIn_->setIcon(zoomIcon(true));
    // Clicking a zoom button leaves the keyboard focus where it was, for instance in the tracks.
    zoomIn_->setFocusPolicy(Qt::NoFocus);
    zoomIn_->setToolTip(tr("Zoom timeline in"));
    connect(zoomIn_, &QPushButton::clicked, this, &TwTimelineWindow::zoomin);
    zoomOut_ = new QPushButton(this);
    zoomOut_->setObjectName(QStringLiteral("ZoomOut"));
    zoomOut_->setIcon(zoomIcon(false));
    zoomOut_->setFocusPolicy(Qt::NoFocus);
    zoomOut_->setToolTip(tr("Zoom timeline out"));
    connect(zoomOut_, &QPushButton::clicked, this, &TwTimelineWindow::zoomout);

    scrollWidth_ = pane_->scrollBarWidth();
    namesWidth_ = pane_->names()->GetWidthHint();
    pane_->SetLeftOffset(namesWidth_);
    connect(rangeBar_, QOverload<int>::of(&XoRangeBar::valueChanged), this, &TwTimelineWindow::hscrolling);

    connect(pane_, &TwTimelinePart::ProjectChanged, this, &TwTimelineWindow::ProjectRefresh);
    connect(pane_, &TwTimelinePart::OnTrackAddSignal, this, &TwTimelineWindow::OnTrackAdded);
    connect(pane_, &TwTimelinePart::AskToSelectAllClips, this, &TwTimelineWindow::SelectAllClips);
    // The connection is made by name because the parent's class is not known here; the test avoids
    // Qt's warning when the parent has no such slot.
    if (parent && parent->metaObject()->indexOfSlot("onEndOperation()") >= 0)
        connect(pane_, SIGNAL(EndOperationSignal()), parent, SLOT(onEndOperation()));
    connect(pane_, &TwTimelinePart::AskToScrollTime, this, &TwTimelineWindow::tscroll);
    connect(pane_, &TwTimelinePart::AskToSetTime, this, &TwTimelineWindow::setCurrentTime);
    connect(timeScale_, &XoTimeScale::rightClick, pane_, &TwTimelinePart::TimelinePopupMenu);
    connect(timeScale_, &XoTimeScale::TimeChanged, this, &TwTimelineWindow::setCurrentTime);

    setFocusPolicy(Qt::ClickFocus);
    // A window made for a timeline whose host-info block was read starts where it was saved.
    takeHostData();
    // Noted before the limits are refreshed: followContent, called from TimeLimitsRefresh, then
    // sees no change and leaves the segment restored above as it is.
    noteContent();
    TimeLimitsRefresh();
    fragmMake();
    layoutChildren();
}

TwTimelineWindow::~TwTimelineWindow()
{
    // The preview must let go of the pool and the graph before either goes. The graph is released
    // through renderBreak rather than deleted here, and after the pool that was given it.
    if (TwPreviewLink* p = TwPreview()) p->forget(pool_, graph_);
    delete pool_;
    pool_ = nullptr;
    delete deferredCuts_;
    deferredCuts_ = nullptr;
    if (graph_) graph_->renderBreak(1);
}

// ---------------------------------------------------------------- layout

void TwTimelineWindow::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    layoutChildren();
}

void TwTimelineWindow::layoutChildren()
{
    // N is the width of the track names column and S that of the pane's scroll bar. With W = 1000,
    // N = 100 and S = 16 the bars start at x = 108 and are 864 pixels wide.
    const int W = width(), H = height(), N = namesWidth_, S = scrollWidth_;
    const int x = N + 8, C = W - N - S - 20;
    int y = 0;
    if (pool_ && pool_->widget) {
        pool_->widget->move(x, 0);
        pool_->widget->resize(C, 4);
        y = 4;
    }
    // The bars keep their own heights and are stacked from the top; y ends up as the top of the
    // pane, which takes the space left above the range bar.
    for (QFrame* w : {static_cast<QFrame*>(segBar_), static_cast<QFrame*>(marks_), static_cast<QFrame*>(timeScale_)}) {
        if (!w) continue;
        w->move(x, y);
        w->resize(C, w->height());
        y += w->frameGeometry().height();
    }
    const int rh = rangeBar_ ? rangeBar_->sizeHint().height() : 20;
    const int B = H - rh - 4;
    if (pane_) {
        pane_->move(4, y);
        pane_->resize(W - 8, B - y);
    }
    if (rangeBar_) {
        rangeBar_->move(x, B);
        rangeBar_->resize(C, rh);
    }
    if (zoomIn_ && zoomOut_ && rangeBar_) {
        // The two zoom buttons share the width below the names column, left of the range bar.
        zoomIn_->move(4, rangeBar_->y());
        zoomIn_->resize(N / 2, rangeBar_->height());
        zoomOut_->move(N / 2 + 4, rangeBar_->y());
        zoomOut_->resize(N / 2, rangeBar_->height());
    }
}

// Accepting the close also destroys the window, since WA_DeleteOnClose is set in the constructor.
void TwTimelineWindow::closeEvent(QCloseEvent* e) { e->accept(); }

// ---------------------------------------------------------------- host data and timelines

void TwTimelineWindow::takeHostData(bool keepView)
{
    TwTimelineHostData* hd = timeline_ ? TwTimelineHostDataOf(timeline_) : nullptr;
    // Without a loaded host-info block the window keeps its present preset, rates and view.
    if (!hd || !hd->hiLoaded) return;
    hd->preset.CopyTo(&preset);
    const double f = frameRateOr25();
    const double snap = preset.Timealign ? 2 * f : f;
    // A restored timeline with the rates shown: the refresh that follows is enough.
    if (!keepView || timeRate != f || timeSnap != snap) SetTimesnap(f, snap);
    // A kept view, as on an undo, takes only the preset and the rates from the host data; the
    // user's ranges and cursor stay.
    if (keepView) return;
    if (TwTimePairValid(hd->visFrom, hd->visTo)) SetVTimeSegment(hd->visFrom, hd->visTo);
    if (TwTimePairValid(hd->selFrom, hd->selTo))
        SetSelSegment(onGrid(hd->selFrom, snapRate()), onGrid(hd->selTo, snapRate()));
    // onGrid goes first because setCurrentTime truncates to a step and forgives only 1e-5 of one.
    // Far along the axis a float is off by more than that, and the cursor would land one step
    // early.
    if (std::isfinite(hd->curTime)) setCurrentTime(onGrid(std::clamp(hd->curTime, 0.0, TW_TIME_MAX), snapRate()));
}

// Switches the window to another timeline, or to none. Limits are refreshed before the cursor is
// set again, since setCurrentTime clamps to them, and the pane gets the timeline after its
// markers. The render graph is not rebuilt here; rebuildUMPProject does that.
void TwTimelineWindow::ReplaceTimeline(VmTimeline* timeline, bool keepView)
{
    timeline_ = timeline;
    takeHostData(keepView);
    // An undo keeps the user's segment, but one that covered the clips covers the restored ones.
    double cs, ce;
    if (keepView && contentRange(&cs, &ce))
        followContent(cs, ce);
    else
        noteContent();
    TwtlMarks* marks = timeline ? &timeline->marks : nullptr;
    if (pane_) {
        if (timeScale_) {
            timeScale_->marks = marks;
            timeScale_->update();
        }
        // The marker bar still points into the former timeline's marker list, so it is moved to
        // the new one before anything below can make it repaint.
        if (marks_) marks_->SetMarks(marks);
    }
    TimeLimitsRefresh();
    if (keepView) setCurrentTime(curTime_); // within the new limits
    fragmMake();
    if (pane_) {
        pane_->tracks()->markers = marks;
        pane_->SetTimeline(timeline);
        pane_->ProjectRefresh();
    }
    double s, e;
    GetSelSegment(&s, &e);
    if (pool_) {
        // Frames held for the former timeline are dropped before the pool learns the new range,
        // resolution and rate.
        pool_->clear();
        pool_->setRange(s, e);
        pool_->setResolution(preset.Width, preset.Height, preset.Aspect, preset.Fields);
        pool_->setTimeBase(frameRateOr25());
        pool_->setTimeline(timeline);
    }
    if (TwPreviewLink* p = TwPreview(); p && isCurrentWindow()) {
        p->lengthChanged(limitFrom, limitTo);
        p->PRsegmentchanged(s, e);
    }
    setWindowTitle(timeline && !timeline->name.isEmpty() ? timeline->name : tr("Untitled"));
}

// ---------------------------------------------------------------- cursor, scrolling, zoom

double TwTimelineWindow::grid(double t) const { return std::trunc(t * snapRate() + 1e-5) / snapRate(); }

void TwTimelineWindow::setCurrentTime(double t)
{
    if (!std::isfinite(t)) return;
    const double r = snapRate();
    // The cursor stands on grid steps and stays at least one step before limitTo: with limits 0 to
    // 5 and 25 steps a second the last position is 4.96.
    double g = grid(t);
    if (g < limitFrom)
        g = limitFrom;
    else if (g > limitTo - 1 / r)
        g = limitTo - 1 / r;
    // An unchanged time stops here. As curTime_ is stored before anyone is told, a listener that
    // sends the same time back ends here too instead of looping.
    if (std::fabs(g - curTime_) <= 1e-5) return;
    curTime_ = g;
    tscroll(g);
    if (timeScale_) timeScale_->SetTime(g);
    if (pane_) pane_->SetTime(g);
    emit CurrentTimeChanged(g);
    if (TwPreviewLink* p = TwPreview()) p->SetTime(g);
    TwPlugTool::sendEvent(4);
}

// Moves the cursor without clamping it to the limits and without telling the preview. The view
// scrolls only when the cursor reaches its right edge, by half a width: at 10 in a view of 0 to 10
// and 25 steps a second, the view becomes 5.04 to 15.04.
void TwTimelineWindow::setCurrentTimeFalse(double t)
{
    if (!std::isfinite(t)) return;
    curTime_ = grid(t);
    if (timeScale_) timeScale_->SetTime(curTime_);
    if (pane_) pane_->SetTime(curTime_);
    emit CurrentTimeChanged(curTime_);
    if (curTime_ >= visTo_) tscroll(curTime_ + (visTo_ - visFrom_) / 2);
}

// Scrolls by the least amount that brings t into view and keeps the visible width; a time already
// visible changes nothing. Limits that do not reach far enough are extended first.
void TwTimelineWindow::tscroll(double t)
{
    if (t + 1e-5 < visFrom_) {
        const double s = std::max(0.0, grid(t));
        if (s < limitFrom) SetTimeSegment(s, limitTo);
        // Read after SetTimeSegment, which may itself have changed the visible range.
        const double w = visTo_ - visFrom_;
        SetVTimeSegment(s, s + w);
    } else if (t + 1e-5 >= visTo_) {
        // The visible end is exclusive, so it goes one step past t: for t = 12 at 25 steps a
        // second it becomes 12.04.
        const double e = std::min(TW_TIME_MAX, std::trunc(t * snapRate() + 1 + 1e-5) / snapRate());
        if (e > limitTo) SetTimeSegment(limitFrom, e);
        const double w = visTo_ - visFrom_;
        SetVTimeSegment(e - w, e);
    }
}

void TwTimelineWindow::rangeButtonPage()
{
    if (!rangeBar_ || !rangeBar_->rangeButton) return;
    XoRangeButton* b = rangeBar_->rangeButton;
    const double span = b->rangeTo - b->rangeFrom;
    b->page = visTo_ - visFrom_;
    // The thumb's place is the view's share of the free travel, span minus page. With a range of 0
    // to 100 and a view of 20 to 40, p = 20 / 80 = 0.25. A page as long as the range has no
    // travel, and the test avoids dividing by zero.
    double p = std::fabs(span - b->page) < 1e-6 ? 0 : (visFrom_ - b->rangeFrom) / (span - b->page);
    p = std::clamp(p, 0.0, 1.0);
    b->value = b->rangeFrom + span * p;
    b->refreshThumb();
}

void TwTimelineWindow::SetTimeSegment(double s, double e)
{
    double a = visFrom_, b = visTo_;
    // A view at least as long as the new limits becomes the limits. A shorter one keeps its length
    // and slides inside: 0 to 10 under limits 5 to 50 becomes 5 to 15.
    if (b - a >= e - s) {
        a = s;
        b = e;
    } else if (s > a) {
        b += s - a;
        a = s;
    } else if (b > e) {
        a -= b - e;
        b = e;
    }
    limitFrom = s;
    limitTo = e;
    if (rangeBar_ && rangeBar_->rangeButton) {
        rangeBar_->rangeButton->rangeFrom = s;
        rangeBar_->rangeButton->rangeTo = e;
        rangeBar_->rangeButton->refreshThumb();
    }
    emit timeSegmentChanged(s, e);
    // Comes last, when the new limits are stored and the range bar knows them, because it
    // recomputes the thumb from both.
    SetVTimeSegment(a, b);
}

void TwTimelineWindow::SetVTimeSegment(double from, double to)
{
    // A range that did not really change ends here, so nothing is repainted and no signal goes
    // out. Order and limits are not tested in this method; the callers bring a proper pair.
    if (std::fabs(from - visFrom_) <= 1e-5 && std::fabs(to - visTo_) <= 1e-5) return;
    visFrom_ = from;
    visTo_ = to;
    if (timeScale_) timeScale_->SetSegment(from, to);
    if (segBar_) segBar_->SetLimits(from, to);
    if (pane_) pane_->SetTimeSegment(from, to);
    rangeButtonPage();
    if (pool_) pool_->setVisibleRange(from, to);
    if (marks_) marks_->SetLimits(from, to);
    emit timeVSegmentChanged(from, to);
}

// Either pointer may be null when only one end is wanted.
void TwTimelineWindow::GetVTimeSegment(double* from, double* to) const
{
    if (from) *from = visFrom_;
    if (to) *to = visTo_;
}

void TwTimelineWindow::hscrolling(int)
{
    if (!rangeBar_ || !rangeBar_->rangeButton) return;
    // The bar scrolls on half frames whatever the preset's Timealign says.
    const double g = 2 * frameRateOr25();
    const double start = std::trunc(rangeBar_->rangeButton->pageBegin() * g + 1e-5) / g;
    double end = std::trunc(rangeBar_->rangeButton->pageEnd() * g + 1e-5) / g;
    // Keeps at least half a second visible; adding just under one step before truncating rounds
    // the end up, so the grid cannot make it shorter.
    if (end - start < 0.5) end = std::trunc((start + 0.5) * g + 1 - 1e-5) / g;
    if (std::fabs(start - visFrom_) > 1e-5 || std::fabs(end - visTo_) > 1e-5) SetVTimeSegment(start, end);
}

void TwTimelineWindow::SetTimesnap(double rate, double snap)
{
    timeRate = rate;
    // A zero or negative snap would lead to divisions by zero in the grid arithmetic, so 25 steps
    // a second stands in for it.
    timeSnap = snap > 0 ? snap : 25.0;
    if (pane_) pane_->SetTimesnap(timeSnap);
    if (timeScale_) timeScale_->SetTimeSettings(rate, timeSnap, 0);
    if (marks_) {
        marks_->timebase = rate;
        marks_->SetTimesnap(timeSnap);
    }
    if (segBar_) segBar_->SetTimesnap(timeSnap);
    if (pool_ && rate > 0) pool_->setTimeBase(rate);
    // The icon thread takes its slot times on the current window's frame rate.
    if (TwStoryDlg* story = TwStoryDlg::one(); story && story->currentWindow() == this)
        SbIconProviderSetTimelines(true, story->timebase());
    // Puts the cursor on a step of the new grid; when it already lies on one and inside the
    // limits, the call changes nothing.
    setCurrentTime(curTime_);
}

void TwTimelineWindow::SetTimestyle(XoTimeStyle style)
{
    timeStyle = style;
    if (timeScale_) timeScale_->SetTimestyle(style);
    if (marks_) {
        marks_->timestyle = style;
        marks_->update();
    }
    if (pane_) pane_->SetTimestyle(style);
}

void TwTimelineWindow::zoomin()
{
    const double w = visTo_ - visFrom_;
    const double h = w / 2;
    const double f = frameRateOr25();
    // The view is halved but never goes below three frames: at 25 frames a second a width of 0.2 s
    // gives 0.1 s, or 2.5 frames, so 3 / 25 = 0.12 s is used. Once the view has that width, the
    // test below ends the call.
    const double d = h * f >= 3 ? grid(h) : 3 / f;
    if (std::fabs(w - d) <= 1e-5) return;
    // The new view is centred on the pane's cursor time, then pushed back inside the limits
    // without changing its width.
    const double a = grid(GetCursorTime() - d / 2);
    if (a < limitFrom)
        SetVTimeSegment(limitFrom, limitFrom + d);
    else if (a + d > limitTo)
        SetVTimeSegment(limitTo - d, limitTo);
    else
        SetVTimeSegment(a, a + d);
}

void TwTimelineWindow::zoomout()
{
    const double w = visTo_ - visFrom_;
    if (limitTo - limitFrom <= w) return;
    // When doubling would reach the limits, they become the view. Otherwise twice the width is
    // less than the limits' span, so pushing the view against one limit below cannot carry it past
    // the other.
    if (2 * w >= limitTo - limitFrom) {
        SetVTimeSegment(limitFrom, limitTo);
        return;
    }
    const double m = GetCursorTime();
    if (m - w < limitFrom)
        SetVTimeSegment(limitFrom, limitFrom + 2 * w);
    else if (m + w > limitTo)
        SetVTimeSegment(limitTo - 2 * w, limitTo);
    else
        SetVTimeSegment(m - w, m + w);
}

// Sets the selection segment to the extent of the clips, or to the limits when there are none. The
// visible range changes only as far as TimeLimitsRefresh moves it.
void TwTimelineWindow::zoomAll()
{
    double s = TW_TIME_MAX, e = -TW_TIME_MAX;
    if (timeline_) timeline_->timeLimits(&s, &e, 0);
    if (e - s <= 1e-5) {
        s = limitFrom;
        e = limitTo;
    }
    SetSelSegment(s, e);
    if (TwPreviewLink* p = TwPreview()) p->PRsegmentchanged(s, e);
    TimeLimitsRefresh();
}

// Returns false, with both outputs untouched, when there is no timeline or its clips span no time.
bool TwTimelineWindow::contentRange(double* from, double* to) const
{
    double s = TW_TIME_MAX, e = -TW_TIME_MAX;
    if (!timeline_ || !timeline_->timeLimits(&s, &e, 0) || e - s <= 1e-5) return false;
    *from = s;
    *to = e;
    return true;
}

// Records the content's extent without moving the segment. followContent compares against it later
// to find out whether the segment covered the clips.
void TwTimelineWindow::noteContent()
{
    double s, e;
    if (contentRange(&s, &e)) {
        contentFrom_ = s;
        contentTo_ = e;
    } else {
        contentFrom_ = 0;
        contentTo_ = 4; // the segment of a new window
    }
}

// Lets a segment that covered the old content cover the new one. With clips at 0 to 10, a segment
// of 0 to 10 grows to 0 to 15 when a clip is added up to 15, while a segment of 2 to 5 stays.
void TwTimelineWindow::followContent(double s, double e)
{
    if (!timeline_ || e - s <= 1e-5) return; // no clips: the segment stays where it is
    if (std::fabs(s - contentFrom_) <= 1e-5 && std::fabs(e - contentTo_) <= 1e-5) return;
    double a, b;
    GetSelSegment(&a, &b);
    const bool covered = std::fabs(a - contentFrom_) <= 1e-5 && std::fabs(b - contentTo_) <= 1e-5;
    // Stored after the comparison with the old extent, and even when the segment does not follow,
    // so that the next change is measured from the present content.
    contentFrom_ = s;
    contentTo_ = e;
    if (!covered) return; // a segment the user set stays
    SetSelSegment(s, e);
    if (TwPreviewLink* p = TwPreview(); p && isCurrentWindow()) p->PRsegmentchanged(s, e);
}

void TwTimelineWindow::TimeLimitsRefresh()
{
    double s0 = TW_TIME_MAX, e0 = -TW_TIME_MAX;
    if (timeline_) timeline_->timeLimits(&s0, &e0, 0); // one walk of the clips for both
    // Must precede the limits, which have to include the selection segment as it is after this
    // call.
    followContent(s0, e0);
    const double r = snapRate();
    // The limit lies a quarter of the end, but at least one second, past the last clip: an end at
    // 20 gives 25, one at 2 gives 3. Without content it is 4. The cursor and the selection can
    // push it further below.
    double S = 0, E = e0;
    if (E < 1e-5)
        E = 4;
    else
        E = std::trunc((E + std::max(E / 4, 1.0)) * r + 1e-5) / r;
    if (curTime_ < 0)
        S = curTime_;
    else if (curTime_ + 1 / r > E)
        E = curTime_ + 1 / r;
    double selFrom, selTo;
    GetSelSegment(&selFrom, &selTo);
    if (selFrom < S)
        S = selFrom;
    else if (selTo > E)
        E = selTo;
    double ns = visFrom_, ne = visTo_;
    // A visible edge that stood at the old limit moves with it: under limits of 0 to 25 a view of
    // 0 to 25 becomes 0 to 30 when the limit grows to 30, while a view of 5 to 15 stays.
    if (visFrom_ - limitFrom <= 1e-5) ns = S;
    if (E - visTo_ <= 1e-5) ne = E;
    if (limitTo - visTo_ < 1e-5) ne = E;
    ns = std::max(ns, S);
    ne = std::min(ne, E);
    // The view is kept at least one second long, widened around its middle and then shifted back
    // inside the limits. E is at least 1 second here, so there is room for it.
    if (ne - ns < 1) {
        const double m = (ns + ne) / 2;
        ns = m - 0.5;
        ne = m + 0.5;
        if (ns < S) {
            ns = S;
            ne = S + 1;
        } else if (ne > E) {
            ns = E - 1;
            ne = E;
        }
    }
    if (S != limitFrom || E != limitTo) {
        // SetTimeSegment adjusts the view by its own rule, so the range worked out above is
        // applied after it. When the limits are unchanged the view is left alone.
        SetTimeSegment(S, E);
        SetVTimeSegment(ns, ne);
    }
}

double TwTimelineWindow::GetCursorTime() const
{
    if (!pane_) return (visFrom_ + visTo_) / 2;
    return pane_->GetCursorTime();
}

// Rebuilds the cut points from zero, the clip edges, the transitions' cut points and the markers.
// It has to run after edits to clips or markers, or stepping and marker snapping would go by
// former positions.
void TwTimelineWindow::fragmMake()
{
    fragm_.clean();
    fragm_.add(0);
    if (!timeline_) return;
    for (VmTrack* t = timeline_->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            fragm_.add(c->start);
            fragm_.add(c->end);
            if (c->isTransition()) {
                // A transition's cut point counts as a place to step to only when it lies within
                // the transition itself.
                const double cp = TwClipEx(c).cutpoint();
                if (cp >= c->start && cp <= c->end) fragm_.add(cp);
            }
        }
    for (TwtlMark* m = timeline_->marks.first; m; m = m->next) fragm_.add(m->time);
}

// Goes to the start of the segment holding the cursor, or to the point before when the cursor is
// already there. With points 0, 2 and 5, a cursor at 3 goes to 2 and one at 2 goes to 0; at 0 only
// the message appears.
void TwTimelineWindow::StepLeft()
{
    const int i = fragm_.findSegment(curTime_);
    const double p = fragm_.point(i);
    const double t = curTime_ - p < 1e-5 && i > 0 ? fragm_.point(i - 1) : p;
    if (grid(t) - curTime_ > -1e-5) {
        message(tr("No cut before the time cursor."));
        return;
    }
    setCurrentTime(t);
}

void TwTimelineWindow::StepRight()
{
    const int i = fragm_.findSegment(curTime_);
    double next, q;
    if (i + 1 < fragm_.points()) {
        next = fragm_.point(i + 1);
        q = grid(next);
    } else {
        next = fragm_.point(i);
        // Past the last point there is no next one, so the last is rounded up to a step for the
        // comparison below: 5.01 at 25 steps a second gives 5.04.
        q = std::trunc(next * snapRate() + 1 - 1e-5) / snapRate();
    }
    // A cut between steps can truncate to where the cursor already is: at 25 steps a second, with
    // the cursor at 2.0 and a cut at 2.01, q is 2.0. The point after it is taken then, or repeated
    // steps would stay stuck there.
    if (q - curTime_ < 1e-5 && i + 2 < fragm_.points()) next = fragm_.point(i + 2);
    // On the last cut nothing moves (after it the cursor goes back onto it).
    if (std::fabs(grid(next) - curTime_) < 1e-5) {
        message(tr("No cut after the time cursor."));
        return;
    }
    setCurrentTime(next);
}

void TwTimelineWindow::ProjectRefresh()
{
    // The column never gets narrower than 32 pixels, so that is what a smaller hint means here.
    if (pane_ && std::max(32, pane_->names()->GetWidthHint()) != namesWidth_) {
        // OnTrackAdded calls back here once it has stored the new width; the widths are then
        // equal, so the second call goes on to the refresh and the recursion ends.
        OnTrackAdded();
        return;
    }
    TimeLimitsRefresh();
    if (pane_) pane_->ProjectChangeV();
    fragmMake();
}

void TwTimelineWindow::OnTrackAdded()
{
    const int w = std::max(32, pane_ ? pane_->names()->GetWidthHint() : 32);
    if (w != namesWidth_) {
        namesWidth_ = w;
        if (pane_) pane_->SetLeftOffset(w);
        layoutChildren();
    }
    ProjectRefresh();
}

void TwTimelineWindow::LookUpdate()
{
    if (timeScale_) {
        QPalette pal = timeScale_->palette();
        pal.setColor(QPalette::Window, XoPrefColor(XO_PC_SCALE_TEXT));
        timeScale_->setPalette(pal);
        timeScale_->setFont(XoPrefFont(XO_PF_SCALE_TEXT));
    }
    if (pane_) pane_->LookUpdate();
    // The segment bar paints with the preference colours as they stand; its height follows its
    // font. A font that changed a height moves what lies below.
    if (segBar_) {
        segBar_->setFixedHeight(XoTimeSegWindow::barHeight());
        segBar_->update();
    }
    layoutChildren();
    if (timeline_ && pane_) ProjectRefresh();
    if (timeScale_) timeScale_->update();
}

// ---------------------------------------------------------------- modes and placing

void TwTimelineWindow::SetMode(TimelineMode mode)
{
    mode_ = mode;
    if (pane_) pane_->SetClipDropMode(mode);
}

void TwTimelineWindow::SetClipBoundsMode(int mode)
{
    clipBoundsMode = mode;
    if (pane_) pane_->SetClipBoundsMode(mode);
}

// Opens a run of placings at the cursor. A position of 0 or more marks the run as open, and
// EndPlacing closes it by setting -1.
void TwTimelineWindow::StartPlacing() { placingPos_ = curTime_; }

TwClip* TwTimelineWindow::PlaceClipOnCursor(XoDNDData* object, bool moveCursor)
{
    if (!pane_) return nullptr;
    const double t = placingPos_ >= 0 ? placingPos_ : curTime_;
    TwClip* c = pane_->PlaceClipToTrack(object, t, nullptr);
    // The next clip of the run goes where this one ended: from a cursor at 10, clips of 3 s and 2
    // s land at 10 to 13 and 13 to 15. A payload that gave no clip leaves the position as it is.
    if (c && placingPos_ >= 0) placingPos_ = c->end;
    if (moveCursor) setCurrentTime(placingPos_);
    return c;
}

void TwTimelineWindow::EndPlacing(bool moveCursor)
{
    // Must precede the cursor move, because the new clips may reach past the old limit and
    // setCurrentTime would stop the cursor there.
    ProjectRefresh();
    if (moveCursor) setCurrentTime(placingPos_);
    placingPos_ = -1.0;
}

void TwTimelineWindow::keyPressEvent(QKeyEvent* e)
{
    // A, X, Z and Backspace go on to the timelines window, whose commands they are (select all,
    // zoom, cut, undo, delete): eaten here they did nothing while the tracks had the focus.
    switch (e->key()) {
        case Qt::Key_S:
        case Qt::Key_W:
        case Qt::Key_Tab:
            // An accepted key does not travel on to the parent, so these keys end here without
            // doing anything.
            e->accept();
            break;
        default:
            e->ignore();
    }
}

bool TwTimelineWindow::event(QEvent* e)
{
    // Caught before the base class sees it, since QWidget::event would use Tab to move the
    // keyboard focus.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        e->accept();
        return true;
    }
    return QFrame::event(e);
}

// ---------------------------------------------------------------- host-info block

int TwTimelineWindow::SegmentsSave(FILE* file)
{
    // A null file asks only for the size: 6 header bytes and seven 4-byte floats make 34.
    if (!file) return 34;
    double sf, st, vf, vt;
    GetSelSegment(&sf, &st);
    GetVTimeSegment(&vf, &vt);
    // This order is the file format; readSegments reads the values back in the same sequence.
    const double v[7] = {limitFrom, limitTo, sf, st, vf, vt, curTime_};
    if (!XoWriteRecordHeader(file, TW_REC_TLSEGMENTS, 34)) return 0;
    for (double x : v)
        if (!writeFloat(file, x)) return 0;
    return 1;
}

int TwTimelineWindow::SaveHI(FILE* file)
{
    const TwtlMarks* marks = timeline_ ? &timeline_->marks : nullptr;
    const int m = marks ? marks->save(nullptr, nullptr) : 0;
    // The block's header carries this total, so it has to match the records written below byte for
    // byte: header, segments, preset, the 10-byte background record and the markers. A record
    // added to the block must be added here too.
    if (!file) return 6 + 34 + preset.save(nullptr) + 10 + m;
    if (!XoWriteRecordHeader(file, TW_REC_TLHOSTINFO, SaveHI(nullptr))) return 0;
    const int seg = SegmentsSave(file);
    const int pre = preset.save(file);
    if (!XoWriteRecordHeader(file, TW_REC_TLBGRENDER, 10) || !XoWriteU32(file, backgroundRendering() ? 1 : 0)) return 0;
    if (marks && !marks->save(file, nullptr)) return 0;
    // The product is 0 when either the segments or the preset failed to write.
    return seg * pre;
}

// Applies the stored selection and visible range straight to the window, where TwTlHiLoad only
// fills the host data. The limits and the cursor time are read but not applied, and a pair that is
// not valid is skipped without failing.
int TwTimelineWindow::SegmentsLoad(FILE* file)
{
    Segments s;
    if (!readSegments(file, &s)) return 0;
    if (s.hasSel && selectionFromFile(&s.selFrom, &s.selTo))
        SetSelSegment(onGrid(s.selFrom, snapRate()), onGrid(s.selTo, snapRate()));
    if (s.hasVis && TwTimePairValid(s.visFrom, s.visTo)) SetVTimeSegment(s.visFrom, s.visTo);
    return 1;
}

int TwTimelineWindow::LoadHI(FILE* file)
{
    if (!file) return 0;
    uint32_t bg = 0;
    bool isBlock;
    bool refused = false;
    const int r = walkBlock(file, &isBlock, [&](const XoRecordHeader& h) {
        switch (h.type) {
            case TW_REC_TLBGRENDER:
                return readBgRender(file, &bg);
            case TW_REC_TLSEGMENTS:
                return SegmentsLoad(file) == 1 ? 1 : 0;
            case XO_REC_OUTPUTPRESET:
                preset.load(file, Vmprj ? static_cast<int>(Vmprj->fileVersion) : 0, &refused);
                // Only a refused preset ends the walk; any other result of the load lets the
                // remaining records be read.
                return refused ? 0 : 1;
            default:
                // Markers come here as well and are stepped over, since TwTlHiLoad is the reader
                // that loads them into the timeline.
                return 1;
        }
    });
    if (refused) return -1;
    // A block without the background record leaves bg at 0, which turns background rendering off.
    if (r) applyBackgroundRendering(bg & 1);
    return r;
}

// ---------------------------------------------------------------- render graph, pool, corrections

bool TwTimelineWindow::backgroundRendering() const { return pool_ && backgroundWanted_; }

void TwTimelineWindow::setBackgroundRendering(bool on) { applyBackgroundRendering(on); }

void TwTimelineWindow::applyBackgroundRendering(bool on)
{
    if (!pool_) return;
    // Remembered before batch mode is applied, so SaveHI stores what was asked for and not the
    // pool's forced rest.
    backgroundWanted_ = on;
    on = on && !batch;
    pool_->enabled = on;
    if (on) {
        pool_->_kick();
        return;
    }
    pool_->_clearImmediately(true);
    pool_->_kick();
    if (pool_->widget) pool_->widget->update();
}

void TwTimelineWindow::rebuildUMPProject()
{
    // The old graph is kept until the pool and the preview have been given the new one, and is
    // released last.
    UMP_Project* old = graph_;
    graph_ = timeline_ ? TwProjectToUMP(timeline_, 0, TW_TIME_MAX) : nullptr;
    if (graph_) {
        TwumpDependencySet(graph_);
        TwumpSplitMake(timeline_);
    }
    if (pool_) {
        pool_->setProject(graph_);
        pool_->setTimeline(timeline_);
        pool_->_kick();
    }
    // The preview takes the new graph before the old one may go.
    if (TwPreviewLink* p = TwPreview(); p && isCurrentWindow()) {
        VmTrack* bottom = timeline_ ? timeline_->bottom : nullptr;
        p->setRoots(graph_, bottom, bottom);
    }
    if (old) old->renderBreak(1);
}

bool TwTimelineWindow::isCurrentWindow() const
{
    TwStoryDlg* d = TwStoryDlg::one();
    return d && d->currentWindow() == this;
}

void TwTimelineWindow::slotOnEndOperation()
{
    rebuildUMPProject();
    // An empty range, with the start above any time and the end below zero, so that the first
    // correction's minimum and maximum take its own bounds.
    pendingFrom = 1e10;
    pendingTo = -1.0;
    pendingCount = 0;
    if (pool_) pool_->_kick();
    emit EndOperationSignal();
}

int TwTimelineWindow::slotSegmentCorrection(VmTrack* track, double from, double to)
{
    // A track of another timeline is not this window's concern and is answered with 0.
    if (!timeline_ || !track || !timeline_->contains(track)) return 0;
    // The preview hears of changes to the timeline it shows (any of its tracks).
    TwPreviewLink* preview = TwPreview();
    if (VmTrack* root = preview ? preview->rootTrack() : nullptr; root && root->timeline == timeline_)
        preview->correction(from, to);
    // The pending range is one span around the corrections of the operation: 2 to 3 followed by 8
    // to 9 clears 2 to 9 in the pool.
    pendingFrom = std::min(pendingFrom, from);
    pendingTo = std::max(pendingTo, to);
    ++pendingCount;
    if (pool_) {
        pool_->slumber();
        pool_->clear(pendingFrom, pendingTo);
    }
    return 1;
}

void TwTimelineWindow::onFramePoolError(int code)
{
    // Turned off before the warning opens, because the warning runs an event loop in which the
    // pool could otherwise go on failing.
    applyBackgroundRendering(false);
    if (isCurrentWindow()) TwStoryDlg::one()->setBRButton(false);
    // The failures this pool, or another window's on the same disk, met before it was turned
    // off reach the open warning's event loop: they get no box of their own.
    static bool shown = false;
    if (shown) return;
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = this;
    q.caption = "Velmira";
    q.text = (code == 28 ? tr("There is no free space left on device to store temporary frames.")
                         : tr("There was a file write error on device while storing temporary frame.")) +
             tr("<br><br>The <i>Background Rendering</i> is now turned off. You can activate it again "
                "whenever you want.");
    // Held only while the warning is open, and shared by the windows through the static, so a
    // later failure is reported again.
    shown = true;
    XoAsk(q);
    shown = false;
}

// ---------------------------------------------------------------- markers

double TwTimelineWindow::markSnap(double t, double k) const
{
    // d is the signed distance to the nearest candidate, a cut point or the time cursor; k turns
    // it into pixels. Within 8 pixels the time snaps: at 100 pixels a second a cut 0.05 s away is
    // 5 pixels off and attracts, while one 0.1 s away does not and the grid decides.
    double d = 1.5e308;
    for (int i = 0; i < fragm_.points(); ++i) {
        const double x = fragm_.point(i) - t;
        if (std::fabs(x) < std::fabs(d)) d = x;
        if (std::fabs(x) < 1e-6) break;
    }
    if (std::fabs(curTime_ - t) < std::fabs(d)) d = curTime_ - t;
    const double r = d != 0 && std::fabs(d) * k < 8 ? t + d : grid(t);
    return std::max(r, 0.0);
}

void TwTimelineWindow::marksMoved(double t, double, double pixelsPerSecond)
{
    if (!marks_ || !timeline_) return;
    // The selected markers move by one amount so that the earliest of them lies at the time.
    const double to = markSnap(t, pixelsPerSecond);
    std::vector<TwtlMark*> sel;
    // The selected markers are gathered before any is moved, so the walk does not depend on the
    // list while their times change.
    for (TwtlMark* m = timeline_->marks.first; m; m = m->next)
        if (m->selected) sel.push_back(m);
    if (sel.empty()) return;
    double earliest = sel.front()->time;
    for (TwtlMark* m : sel) earliest = std::min(earliest, m->time);
    // The markers keep their distances: with 3 and 5 selected and a target of 4, they move to 4
    // and 6.
    const double d = to - earliest;
    if (d == 0) return;
    for (TwtlMark* m : sel) m->move(m->time + d);
    marks_->update();
}

void TwTimelineWindow::marksMovedDone()
{
    // The cut points are left as they were during the drag and rebuilt here at its end, where the
    // whole drag also becomes a single undo point.
    fragmMake();
    if (pane_) pane_->ProjectRefresh();
    if (timeScale_) timeScale_->update();
    if (timeline_) XoHoldProject(timeline_->project, tr("Move markers"));
}

void TwTimelineWindow::marksRenamed(QString text)
{
    if (timeline_) XoHoldProject(timeline_->project, text);
}

// ---------------------------------------------------------------- undo points and curves

// The timeline window has no windows menu of its own: its entries do nothing.
void TwTimelineWindow::windowsMenuActivated(int) {}

// A geometry edit (the geometry animation window's key view): one undo point, or one folded
// into the run of its serial; then the preview's work area repaints. The time is not used.
void TwTimelineWindow::slotTIGeoChanged(TwTimeline* tline, double, QString undostr, uint32 id)
{
    TwProject* project = tline ? tline->project : (timeline_ ? timeline_->project : nullptr);
    if (id == 0)
        XoHoldProject(project, undostr);
    else
        XoHoldProjectSerial(project, id, undostr);
    XoWorksUpdate(tline);
}

// The slots of a key-frame curves view; this system makes none for a timeline window, so
// nothing connects them. A curve of the clip changed: it is rendered again and the effects
// window shows its new values.
void TwTimelineWindow::pdCurveChanged(XoKeyfloat*, void* cpp)
{
    auto* clip = static_cast<TwClip*>(cpp);
    if (!clip) return;
    {
        // The model lock is held only for the change itself and is released by the end of the
        // block, before the effects window refreshes.
        XoAccessLocker lock;
        clip->beenChanged(TW_CLIP_PARAMS, -1, 0);
    }
    refreshEffectsPanel();
}

void TwTimelineWindow::pdCurvesSelChanged() { refreshEffectsPanel(); }

// A curve edit ended: one undo point named after the curve.
void TwTimelineWindow::pdCurvesChangeDone(QString s)
{
    if (timeline_) XoHoldProject(timeline_->project, QLatin1Char('\'') + s + QStringLiteral("' ") + tr("changed"));
}

void TwTimelineWindow::refreshEffectsPanel()
{
    // Refreshes an effects window that already exists and has a panel; it does not create one.
    if (TwParamDlg* fx = TwParamDlg::one(); fx && fx->panel()) fx->panel()->refresh();
}
