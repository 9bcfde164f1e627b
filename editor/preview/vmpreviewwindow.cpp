// The preview window: its single instance, widgets and tool row, the IN and OUT points, frame
// steps, keys, the state record, the picture buffers with the resolution, and the snapshot.
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <thread>

#include "oformat.h"
#include "tools.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtoolbutton.h"
#include "vmpreview.h"
#include "vmpreviewpics.h"
#include "xoaccess.h"
#include "xodiskframepool.h"
#include "xolog.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xoshellsvc.h"
#include "xotrimbar.h"

// Keeps one preview window and its render thread in step with the current timeline window. The
// timeline window holds the time and the segment: buttons, keys and the trim bar pass changes to
// it, and followWindow brings its state in. The graph and pool are shared with the render thread
// under linkLock_, the picture on show is guarded by the area's image lock, and the buffers are
// replaced only while PVUpdateRes is held.
VmPreviewWindow* VmPreviewWindowOne = nullptr;
QCursor* VmPreviewWindow::PanCursor1 = nullptr;
QCursor* VmPreviewWindow::PanCursor2 = nullptr;
// UpdateResolution allocates both picture buffers through this pointer, so another allocator can
// be put in its place.
t_XoPic* (*VmPreviewWindow::picCreate)(int, int, int) = XoPicCreate;

namespace {

// Null while there is no story dialog or it has no current window, so callers test the result each
// time.
TwTimelineWindow* currentTimelineWindow()
{
    TwStoryDlg* d = TwStoryDlg::one();
    return d ? d->currentWindow() : nullptr;
}

// A little-endian 32-bit word.
bool put32(FILE* f, uint32_t v)
{
    // Bytes go out lowest first whatever the machine's own order: 0x12345678 is written as 78 56
    // 34 12.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

// A short read returns false and leaves *v as it was.
bool get32(FILE* f, uint32_t* v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Six header bytes and eight 32-bit words: 6 + 8 * 4 = 38.
constexpr uint32_t kRecordSize = 38;

} // namespace

// ---------------------------------------------------------------- the instance

void VmPreviewWindow::oneCreate(QWidget* parent)
{
    // A second call keeps the existing window and ignores the new parent.
    if (!VmPreviewWindowOne) VmPreviewWindowOne = new VmPreviewWindow(parent);
}

// Callers get null once the application is closing down, even if the window still exists;
// oneDelete reads the pointer directly and can still delete it then.
VmPreviewWindow* VmPreviewWindow::one() { return QCoreApplication::closingDown() ? nullptr : VmPreviewWindowOne; }

// The destructor resets VmPreviewWindowOne, and deleting null does nothing, so repeated calls are
// harmless.
void VmPreviewWindow::oneDelete() { delete VmPreviewWindowOne; }

VmPreviewWindow::VmPreviewWindow(QWidget* parent) : QMainWindow(parent)
{
    // 1, 2.
    setObjectName(QStringLiteral("VmPreviewWindow"));
    // Only a window of its own needs a frame. CustomizeWindowHint drops the default title bar set,
    // so just the hints listed here apply and there is no minimize button.
    if (!parent)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(tr("Preview"));
    // The icon is fitted to the style's title bar, a height of 24 giving 21 pixels; the lower
    // bound keeps the size valid for styles with a tiny or zero height.
    const int side = std::max(1, style()->pixelMetric(QStyle::PM_TitleBarHeight) - 3);
    setWindowIcon(QPixmap(XpmWPreview).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // 3, 4.
    correctionLock_ = new QRecursiveMutex;
    // The mutex for the corrections is made before the thread starts and deleted after the thread
    // has ended, so it exists for the thread's whole life.
    thread_ = new VmPlaybackVThread(this);
    thread_->start();
    // 5.
    if (!PanCursor1) {
        // A hot spot of -1, -1 puts it at the centre of the pixmap. The two cursors are static and
        // are deleted with the window.
        PanCursor1 = new QCursor(QPixmap(XpmCursorPan1), -1, -1);
        PanCursor2 = new QCursor(QPixmap(XpmCursorPan2), -1, -1);
    }
    // 6, 7, 8.
    auto* box = new QWidget(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    setCentralWidget(box);
    area_ = new VmWorkArea(box, this, "area");
    area_->setMouseTracking(true);
    // Stretch 1 gives the picture area all spare height; the trim bar and the tool row keep to
    // their own.
    boxLayout->addWidget(area_, 1);
    trim_ = new XoTrimBar(box);
    trim_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    trim_->setRange(0.0, 4.0);
    boxLayout->addWidget(trim_);
    connect(trim_, &XoTrimBar::currentTimeChanged, this, &VmPreviewWindow::seekerTimeChanged);
    connect(trim_, &XoTrimBar::ioSegmentChanged, this, &VmPreviewWindow::seekerIOSegmentChanged);
    // 9.
    toolRow_ = new QFrame(box);
    toolRow_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    VmSetToolRowBackground(toolRow_, 24);
    auto* row = new QHBoxLayout(toolRow_);
    row->setContentsMargins(1, 1, 1, 1);
    boxLayout->addWidget(toolRow_);
    // 10.
    auto make = [&](const char* name, const char* const* xpm, bool toggle, bool repeat, void (VmPreviewWindow::*slot)(),
                    const QString& tip) {
        auto* b = new TwToolButton(toolRow_, name);
        b->setIcon(QPixmap(xpm));
        b->setCheckable(toggle);
        b->setAutoRepeat(repeat);
        connect(b, &QToolButton::clicked, this, slot);
        b->setToolTip(tip);
        return b;
    };
    tbInpoint_ = make("tbb_inpoint", XpmInpoint, false, false, &VmPreviewWindow::tb_inpoint,
                      tr("Set IN-point (I)") + "\n" + tr("Goto IN-point (Shift+I)"));
    tbOutpoint_ = make("tbb_outpoint", XpmOutpoint, false, false, &VmPreviewWindow::tb_outpoint,
                       tr("Set OUT-point (O)") + "\n" + tr("Goto OUT-point (Shift+O)"));
    tbPlayIO_ = make("tbb_playio", XpmPlayIO, true, false, &VmPreviewWindow::tb_playio, tr("Play IN-OUT segment (P)"));
    tbPlay_ = make("tbb_play", XpmPlay, true, false, &VmPreviewWindow::tb_play, tr("Playback (Space)"));
    tbBack_ = make("tbb_back", XpmBack, false, true, &VmPreviewWindow::tb_back,
                   tr("Frame step backward (Left arrow)") + "\n" + tr("10 frames backward (Shift+Left arrow)"));
    tbNext_ = make("tbb_next", XpmNext, false, true, &VmPreviewWindow::tb_next,
                   tr("Frame step forward (Right arrow)") + "\n" + tr("10 frames forward (Shift+Right arrow)"));
    tbLoop_ = make("tbb_loop", XpmLoop, true, false, &VmPreviewWindow::tb_loop, tr("Toggle loop on/off"));
    // Without a display plug-in the button is not made at all, which is why the loop that fills
    // the row tests each pointer.
    if (TwPlugExtDisp::llist)
        tbExtDisp_ = make("tbb_extdisp", XpmExtDisp, false, false, &VmPreviewWindow::tb_extdisp,
                          tr("External Display Plug-ins"));
    // 11.
    QStringList filters;
    // Formats that can save a single frame give one dialog filter each, made of the last part of
    // the plug-in's name and its extension: a name "x/y/PNG" with "png" gives "PNG (*.png)".
    for (TwPlugOFormat* f = TwPlugOFormat::llist; f; f = f->next)
        if (f->VideoSaveFrame)
            filters << f->name.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1) + " (*." +
                           QString::fromLocal8Bit(f->FileExt) + ")";
    // Sorting makes the order in the dialog independent of the order of the plug-in list.
    std::sort(filters.begin(), filters.end());
    snapshotFilter = filters.join(QStringLiteral(";;"));
    // 12.
    tbSnapshot_ =
        make("tbb_snapshot", XpmSnapshot, false, false, &VmPreviewWindow::tb_snapshot, tr("Take snapshot picture"));
    // An empty filter means that no format can save a frame. The button is hidden but still
    // exists.
    if (snapshotFilter.isEmpty()) tbSnapshot_->hide();
    // 13.
    for (TwToolButton* b : {tbInpoint_, tbOutpoint_, tbPlayIO_, tbPlay_, tbBack_, tbNext_, tbLoop_, tbExtDisp_, tbSnapshot_})
        if (b) row->addWidget(b, b == tbPlay_ ? 2 : 1);
    // 14, 15.
    setFocusPolicy(Qt::ClickFocus);
    // The picture area's own menu comes with the right button; the context-menu event that follows
    // stops here rather than opening the menu of a main window that docks the preview.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Without a current timeline window this returns at once and no buffers exist yet; setRoots
    // calls it again when a timeline is followed.
    UpdateResolution();
    SetMode(MODE_PAN);
    setAreaSize(0);
    // 16.
    TwSetPreview(this);
    // If the story dialog is already there, the preview registers itself as its peer and also
    // takes keys from the effects window.
    if (TwStoryDlg* story = TwStoryDlg::one()) {
        forwardKeysFrom(story->peer(TW_PEER_EFFECTS).window);
        story->setPeer(TW_PEER_PREVIEW, storyPeer());
    }
}

void VmPreviewWindow::forwardKeysFrom(QObject* window)
{
    // The text form of connect is used because the window is known here only as a QObject; the
    // signal is looked up by its signature at run time.
    if (window) connect(window, SIGNAL(keyPressed(QKeyEvent*)), this, SLOT(slotExternalKeyPressed(QKeyEvent*)));
}

// The two callbacks hold this pointer, so the peer must be withdrawn before the window goes; the
// destructor does that.
TwStoryPeer VmPreviewWindow::storyPeer()
{
    TwStoryPeer p;
    p.window = this;
    p.follow = [this](TwTimelineWindow* tw) { followWindow(tw); };
    p.playing = [this] { return isPlaying(); };
    return p;
}

// The order matters: lengthChanged and PRsegmentchanged return early without a root track, and
// PRsegmentchanged passes the segment to the pool, so pool and roots are set first and the time
// comes last.
void VmPreviewWindow::followWindow(TwTimelineWindow* tw)
{
    if (!tw) return;
    VmTimeline* tl = tw->timeline();
    // A window without a timeline gives null roots, and its range and segment are then not taken
    // over.
    VmTrack* bottom = tl ? tl->bottom : nullptr;
    setFramePool(tw->framePool());
    setRoots(tl ? tw->graph() : nullptr, bottom, bottom);
    lengthChanged(tw->limitFrom, tw->limitTo);
    double s, e;
    tw->GetSelSegment(&s, &e);
    PRsegmentchanged(s, e);
    SetTime(tw->currentTime());
}

VmPreviewWindow::~VmPreviewWindow()
{
    // Outside access is withdrawn first. The story's peer entry is cleared only if it still names
    // this window, so an entry set by another one stays.
    TwUnsetPreview(this);
    if (TwStoryDlg* story = TwStoryDlg::one(); story && story->peer(TW_PEER_PREVIEW).window == this)
        story->setPeer(TW_PEER_PREVIEW, TwStoryPeer());
    // 1.
    if (VmPreviewWindowOne == this) VmPreviewWindowOne = nullptr;
    // 2.
    thread_->requestStop();
    // A render in progress returns early (only on a graph its timeline window still owns).
    if (UMP_Project* g = graph_.get(); g && !g->broken()) g->renderBreak(0);
    // The wait must come before the pictures, the graph and the pool are released, because the
    // thread may use them until it ends.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // 3.
    freePictures();
    {
        std::lock_guard<std::mutex> lock(linkLock_);
        graph_.reset();
        pool_ = nullptr;
    }
    std::free(scrubFloats_);
    std::free(scrubBytes_);
    // 4.
    delete correctionLock_;
    correctionLock_ = nullptr;
    // 5.
    delete PanCursor1;
    delete PanCursor2;
    PanCursor1 = PanCursor2 = nullptr;
}

// Finds a button by its object name below the tool row; an unknown name, or a call before the row
// exists, gives null.
TwToolButton* VmPreviewWindow::button(const char* name) const
{
    return toolRow_ ? toolRow_->findChild<TwToolButton*>(QString::fromLatin1(name)) : nullptr;
}

// Closing only hides the window; the instance, its thread and its pictures live on until oneDelete
// or the parent's end.
void VmPreviewWindow::closeEvent(QCloseEvent* e)
{
    e->accept();
    hide();
}

// ---------------------------------------------------------------- roots and pool

VmPreviewWindow::Link VmPreviewWindow::link() const
{
    // Graph, pool and generation are copied under one lock, so they belong together. A holder can
    // compare the generation later to learn whether the link has changed since.
    std::lock_guard<std::mutex> lock(linkLock_);
    return Link{graph_, pool_, linkGeneration_.load()};
}

void VmPreviewWindow::setRoots(UMP_Project* graph, VmTrack* track1, VmTrack* track2)
{
    // Remembers whether the graph is a different one. Setting the same graph again leaves the
    // generation alone and causes no refresh, though the tracks and the resolution are still
    // brought up to date.
    bool changed = false;
    {
        UMP_ProjectHandle keep(graph);
        std::lock_guard<std::mutex> lock(linkLock_);
        changed = graph_.get() != graph;
        if (changed) ++linkGeneration_;
        graph_ = keep;
    }
    // root1_ also serves as the sign that a timeline is attached: range and segment changes are
    // ignored while it is null.
    root1_ = track1;
    root2_ = track2;
    UpdateResolution();
    // The picture shown came from another graph (a rebuild, a recovered or reloaded project,
    // buffers made anew for another format): the current frame is rendered from this one.
    if (changed && !isPlaying()) refreshCurrent();
}

t_XoPic* VmPreviewWindow::picture() const
{
    // shown_ selects one of the two buffers, so index and pointer are read under the lock that
    // guards the picture on show.
    QMutexLocker lock(area_->imageLock());
    return pics_[shown_];
}

void VmPreviewWindow::setFramePool(XoDiskFramePool* pool)
{
    // A pool paused by the playback wakes when the preview lets go of it.
    if (slumbered_ && slumbered_ != pool) {
        slumbered_->_kick();
        slumbered_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(linkLock_);
        // Setting the same pool again does not count as a change of the link.
        if (pool_ != pool) ++linkGeneration_;
        pool_ = pool;
    }
    // The area lets go of its image but keeps the rectangle, so the place of the picture stays the
    // same.
    if (area_) area_->setCurrentImage(nullptr, area_->imageRect());
}

// Drops the links to a pool or graph that is about to go. Null arguments match nothing, so either
// can be given alone, and each link dropped raises the generation.
void VmPreviewWindow::forget(XoDiskFramePool* pool, UMP_Project* graph)
{
    bool roots = false;
    {
        // Waits for a pool lookup or store of the render thread to end.
        std::lock_guard<std::mutex> lock(linkLock_);
        // Cleared without a kick; a pointer left here would make the next setFramePool call _kick
        // on a pool that is gone.
        if (pool && slumbered_ == pool) slumbered_ = nullptr;
        if (pool && pool_ == pool) {
            pool_ = nullptr;
            ++linkGeneration_;
            roots = true;
        }
        if (graph && graph_.get() == graph) {
            graph_.reset();
            ++linkGeneration_;
            roots = true;
        }
    }
    // Losing either the pool or the graph detaches the tracks too, so later range and segment
    // changes are ignored until setRoots is called.
    if (roots) root1_ = root2_ = nullptr;
}

int VmPreviewWindow::pendingCorrections() const
{
    QMutexLocker<QRecursiveMutex> lock(correctionLock_);
    return corrections_;
}

// ---------------------------------------------------------------- time range and segment

void VmPreviewWindow::setTimestyle(XoTimeStyle ts) { trim_->setTimestyle(ts); }

// Playback stops even when no track is attached; only the new range is then skipped.
void VmPreviewWindow::lengthChanged(double fr, double to)
{
    if (isPlaying()) PRstop(true);
    if (!root1_) return;
    trim_->setRange(fr, to);
}

// Carries a new segment to the pool, which is kicked after its range is set, to the segment fields
// and to the trim bar. As with the range, playback stops before the root check.
void VmPreviewWindow::PRsegmentchanged(double fr, double to)
{
    if (isPlaying()) PRstop(true);
    if (!root1_) return;
    if (XoDiskFramePool* p = pool_) {
        p->setRange(fr, to);
        p->_kick();
    }
    segFrom = fr;
    segTo = to;
    trim_->setIO(fr, to);
}

// A move on the trim bar is handed to the timeline window, which holds the current time; without
// one nothing happens.
void VmPreviewWindow::seekerTimeChanged(double t)
{
    if (TwTimelineWindow* tw = currentTimelineWindow()) tw->setCurrentTime(t);
}

// The current frame is refreshed even when there is no timeline window to take the segment.
void VmPreviewWindow::seekerIOSegmentChanged(double fr, double to)
{
    if (TwTimelineWindow* tw = currentTimelineWindow()) tw->SetSelSegment(fr, to);
    refreshCurrent();
}

void VmPreviewWindow::goTo(double t)
{
    if (TwTimelineWindow* tw = currentTimelineWindow()) tw->setCurrentTime(t);
}

void VmPreviewWindow::setSegmentOnTimeline(double in, double out)
{
    trim_->setIO(in, out);
    // The values are read back from the bar, so the timeline gets the segment as the bar holds it
    // after setIO.
    if (TwTimelineWindow* tw = currentTimelineWindow()) tw->SetSelSegment(trim_->seekBar()->in, trim_->seekBar()->out);
    refreshCurrent();
}

// The length of a frame in seconds, 0.04 at a timebase of 25; the same value stands in while the
// timebase is not positive, so nobody divides by zero.
double VmPreviewWindow::oneFrame() const
{
    const double tb = trim_->seekBar()->timebase;
    return tb > 0 ? 1.0 / tb : 0.04;
}

void VmPreviewWindow::tb_next()
{
    TwTimelineWindow* tw = currentTimelineWindow();
    // The negated test also rejects a rate that is not a number, which a plain comparison with
    // zero would let through.
    if (!tw || !(tw->frameRate() > 0)) return;
    // The 0x100 bit is Shift. At 25 frames a second the step is 0.04 s, or 0.4 s with Shift; from
    // 9.9 with a limit of 10 the larger step ends at 10.
    const double step = (TwModifierState() & 0x100 ? 10.0 : 1.0) / tw->frameRate();
    tw->setCurrentTime(std::min(tw->currentTime() + step, tw->limitTo));
}

void VmPreviewWindow::tb_back()
{
    TwTimelineWindow* tw = currentTimelineWindow();
    if (!tw || !(tw->frameRate() > 0)) return;
    const double step = (TwModifierState() & 0x100 ? 10.0 : 1.0) / tw->frameRate();
    // Stops at the start of the range, as tb_next stops at its end.
    tw->setCurrentTime(std::max(tw->currentTime() - step, tw->limitFrom));
}

void VmPreviewWindow::tb_inpoint()
{
    const XoSeekBar* s = trim_->seekBar();
    TwTimelineWindow* tw = currentTimelineWindow();
    // Shift turns the button from setting the point into going to it, which needs a timeline
    // window.
    if ((TwModifierState() & 0x100) && tw) {
        tw->setCurrentTime(s->in);
        return;
    }
    const double c = s->current, in = s->in, out = s->out;
    double newOut = out;
    // A cursor beyond OUT moves the segment along with its length kept: IN 2, OUT 5 and cursor 7
    // give 7 to 10, or 7 to 8 if the range ends at 8. A cursor before OUT leaves OUT alone.
    if (c > out) newOut = std::min(c + (out - in), tw ? tw->limitTo : s->rangeEnd);
    setSegmentOnTimeline(c, newOut);
}

void VmPreviewWindow::tb_outpoint()
{
    const XoSeekBar* s = trim_->seekBar();
    TwTimelineWindow* tw = currentTimelineWindow();
    const double f = oneFrame();
    if ((TwModifierState() & 0x100) && tw) {
        // OUT is the end of the segment, so the last frame inside it starts one frame earlier.
        tw->setCurrentTime(s->out - f);
        return;
    }
    const double c = s->current, in = s->in, out = s->out;
    // OUT goes one frame past the cursor so that the frame on show is part of the segment: cursor
    // 4 at 25 frames a second gives 4.04.
    const double newOut = c + f;
    double newIn = in;
    // An IN beyond the new OUT is pulled back by the old length, but not below zero: IN 5, OUT 8
    // and cursor 4 give 1.04 to 4.04; cursor 2 gives 0 to 2.04.
    if (in > newOut) newIn = std::max(0.0, newOut - (out - in));
    setSegmentOnTimeline(newIn, newOut);
}

// ---------------------------------------------------------------- keys

std::span<const XoKeyRow<VmPreviewWindow>> VmPreviewWindow::keyTable()
{
    using H = XoKeyHeld;
    using P = XoKeyPress;
    using W = VmPreviewWindow;
    // A play key turns its toggle on when playback stands still, off when it runs, then acts.
    static const auto play = [](W& w, TwToolButton* b, void (W::*slot)()) {
        // A mouse click flips a checkable button before its slot runs. A key calls the slot
        // directly, so the state is set here first.
        b->setChecked(!w.isPlaying());
        (w.*slot)();
    };
    // The table is built once and shared; the rows get the window as an argument and hold no
    // state. Space, Left and Right appear twice, split by whether Control is held.
    static const XoKeyRow<W> rows[] = {
        {{{Qt::Key_Space}, H::NoControl, "Starts playback at the cursor, or stops it"},
         [](W& w, P&) { play(w, w.tbPlay_, &W::tb_play); }},
        {{{Qt::Key_Space}, H::Control, "Plays the segment from IN to OUT, or stops it"},
         [](W& w, P&) { play(w, w.tbPlayIO_, &W::tb_playio); }},
        {{{Qt::Key_P}, H::Any, "Plays the segment from IN to OUT, or stops it"},
         [](W& w, P&) { play(w, w.tbPlayIO_, &W::tb_playio); }},
        {{{Qt::Key_Escape}, H::Any, "Stops playback"},
         [](W& w, P&) {
             // setChecked does not emit clicked, so no play slot runs from here; the playback
             // itself is stopped by PRstop below.
             w.tbPlay_->setChecked(false);
             w.tbPlayIO_->setChecked(false);
             if (w.isPlaying()) w.PRstop(true);
         }},
        {{{Qt::Key_I, Qt::Key_BracketLeft}, H::Any, "Sets IN at the cursor (with Shift: goes to IN)"},
         [](W& w, P&) { w.tb_inpoint(); }},
        {{{Qt::Key_O, Qt::Key_BracketRight}, H::Any, "Sets OUT at the cursor (with Shift: goes to OUT)"},
         [](W& w, P&) { w.tb_outpoint(); }},
        {{{Qt::Key_PageUp}, H::Any, "Goes to IN"},
         [](W& w, P&) {
             if (TwTimelineWindow* tw = currentTimelineWindow())
                 tw->setCurrentTime(w.trim_->seekBar()->in);
             else
                 w.tb_inpoint();
         }},
        {{{Qt::Key_PageDown}, H::Any, "Goes to the last frame before OUT"},
         [](W& w, P&) {
             if (TwTimelineWindow* tw = currentTimelineWindow())
                 tw->setCurrentTime(w.trim_->seekBar()->out - w.oneFrame());
             else
                 w.tb_outpoint();
         }},
        {{{Qt::Key_Left}, H::NoControl, "One frame back (ten with Shift)"}, [](W& w, P&) { w.tb_back(); }},
        {{{Qt::Key_Right}, H::NoControl, "One frame on (ten with Shift)"}, [](W& w, P&) { w.tb_next(); }},
        // With Control the arrows go on to the parent (the timelines window steps to the cuts).
        {{{Qt::Key_Left, Qt::Key_Right}, H::Control, nullptr}, [](W&, P& p) { p.handled = false; }},
        {{{Qt::Key_Home}, H::Any, "Goes to the start of the timeline"},
         [](W& w, P&) {
             if (TwTimelineWindow* tw = currentTimelineWindow()) tw->setCurrentTime(w.trim_->seekBar()->rangeStart);
         }},
        {{{Qt::Key_End}, H::Any, "Goes to the last frame of the timeline"},
         [](W& w, P&) {
             TwTimelineWindow* tw = currentTimelineWindow();
             // The last frame starts one frame before the end: a range up to 10 at 25 frames a
             // second goes to 9.96.
             if (tw && tw->frameRate() > 0) tw->setCurrentTime(w.trim_->seekBar()->rangeEnd - 1.0 / tw->frameRate());
         }},
        {{{Qt::Key_U}, H::Any, "Sets IN and OUT around every clip (with Control: around the selected clips)"},
         [](W& w, P& p) {
             TwTimelineWindow* tw = currentTimelineWindow();
             if (!tw) return;
             double start = 0.0, end = 0.0;
             if (VmTimeline* tl = tw->timeline()) tl->timeLimits(&start, &end, p.control() ? 2 : 0);
             // With no clips, or none selected when Control is held, the limits span practically
             // nothing, and the whole range of the timeline is taken instead.
             if (!(end - start > 1e-05)) start = tw->limitFrom, end = tw->limitTo;
             // The timeline window gets the segment first, then the preview takes the same values,
             // which also stops a running playback.
             tw->SetSelSegment(start, end);
             w.PRsegmentchanged(start, end);
         }},
        {{{Qt::Key_Plus}, H::Any, "Enlarges the picture"}, [](W& w, P&) { w.zoomIn(); }},
        {{{Qt::Key_Minus}, H::Any, "Shrinks the picture"}, [](W& w, P&) { w.zoomOut(); }},
        {{{Qt::Key_Return, Qt::Key_Enter}, H::Any, "Fits the picture to the window"},
         [](W& w, P&) { w.setAreaSize(0); }},
        {{{Qt::Key_1}, H::Any, "Sizes the window for the picture at 1:1"}, [](W& w, P&) { w.setAreaSize(1); }},
        {{{Qt::Key_2}, H::Any, "Sizes the window for the picture at 1:2"}, [](W& w, P&) { w.setAreaSize(2); }},
        {{{Qt::Key_F1}, H::Any, "Opens this manual"},
         [](W& w, P&) { ReferenceHelp(&w, nullptr, "preview_window"); }},
    };
    // The span points at the static array, so it stays valid after the return.
    return rows;
}

void VmPreviewWindow::keyPressEvent(QKeyEvent* e) { XoKeyDispatch(keyTable(), *this, e, TwModifierState()); }

// Accepted so that the release of a key does not travel on to the parent.
void VmPreviewWindow::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

// Keys typed in another window go through the same table as the preview's own.
void VmPreviewWindow::slotExternalKeyPressed(QKeyEvent* e) { keyPressEvent(e); }

// ---------------------------------------------------------------- the state record

int VmPreviewWindow::save(FILE* f)
{
    // A null file asks for the size only: 38 is returned and nothing is written. With a file the
    // result is 1 or 0.
    if (!f) return int(kRecordSize);
    // The header holds the record's type in two bytes, low byte first, then the size and three
    // zero bytes. load checks the type and not the size.
    uint8_t header[6] = {uint8_t(TW_REC_PREVIEW & 0xFF), uint8_t(TW_REC_PREVIEW >> 8), uint8_t(kRecordSize), 0, 0, 0};
    if (std::fwrite(header, 1, 6, f) != 6) return 0;
    // The order of the words is the file format: display flags, zero, resolution word, safe frame,
    // then four zeros. load finds its values by position, as words 0 and 3.
    put32(f, area_->displayFlags);
    put32(f, 0);
    put32(f, uint32_t(resolutionWord));
    put32(f, uint32_t(safeFrame));
    for (int i = 0; i < 4; ++i)
        if (!put32(f, 0)) return 0;
    return 1;
}

int VmPreviewWindow::load(FILE* f)
{
    uint8_t header[6];
    if (!f || std::fread(header, 1, 6, f) != 6) return 0;
    if ((header[0] | header[1] << 8) != TW_REC_PREVIEW) return 0;
    uint32_t w[8];
    // All eight words are read before any is used, so a record cut short changes nothing.
    for (uint32_t& v : w)
        if (!get32(f, &v)) return 0;
    bool changed = false;
    if (int(w[3]) != safeFrame) {
        safeFrame = int(w[3]);
        changed = true;
    }
    if (w[0] != area_->displayFlags) {
        area_->displayFlags = w[0];
        changed = true;
    }
    // One repaint covers both settings, and none happens when the record matches the present
    // state.
    if (changed) area_->repaint();
    return 1;
}

// ---------------------------------------------------------------- picture buffers

QImage* VmPreviewWindow::pic2img(t_XoPic* pic)
{
    if (!pic || !pic->pix32) return nullptr;
    // This constructor does not copy: the image draws straight from the picture's memory, so it
    // must be deleted before the picture. The caller owns the image.
    return new QImage(reinterpret_cast<uchar*>(pic->pix32), pic->width, pic->height, QImage::Format_RGB32);
}

void VmPreviewWindow::freePictures()
{
    // The area drops its pointer first, since it may hold one of the images deleted below; each
    // image then goes before the picture whose memory it uses.
    if (area_) area_->setCurrentImage(nullptr, QRect());
    for (int i = 0; i < 2; ++i) {
        delete imgs_[i];
        imgs_[i] = nullptr;
        if (pics_[i]) XoPicDelete(pics_[i]);
        pics_[i] = nullptr;
    }
    // The output pointed into the first picture's memory, which no longer exists.
    call_.hi()->output = nullptr;
    shown_ = 0;
}

bool VmPreviewWindow::grabUpdateRes()
{
    // The render thread finishes its frame; the window keeps handling events meanwhile. The frame
    // may read the model: a caller that holds the model lock (an edit ending) gives it up to wait.
    while (!PVUpdateRes.tryLock()) {
        XoAccessReleaser wait;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Returns 1 only when new buffers were made; no timeline window, an unchanged format and failed
// memory all give 0.
int VmPreviewWindow::UpdateResolution()
{
    // 1, 2.
    TwTimelineWindow* tw = currentTimelineWindow();
    if (!tw) return 0;
    const TwOutputPreset& F = tw->preset;
    // The preview's call works with at most two channels, so a preset with 6 is entered as 2.
    const uint32_t channels = std::min<uint32_t>(F.Channels, 2);
    t_XoHostInfo* hi = call_.hi();
    // The test of pics_[0] makes the first call go through even if the numbers happen to match.
    // Audio values count too, since the call carries them to the renderer.
    if (pics_[0] && frameWidth == F.Width && frameHeight == F.Height && pixelAspect == F.Aspect &&
        deviceAspect == F.ImAspect && frameRate == F.Timebase && fieldMode == int(F.Fields) &&
        hi->audioRate == F.Rate && hi->audioChannels == channels && hi->audioBits == F.Bits) {
        // Another timeline of the same format, or a new name: the caption still follows.
        showCaption(tw);
        return 0;
    }
    // 3.
    grabUpdateRes();
    // 6, 7: the new pictures first; the format is taken only when they exist.
    t_XoPic* fresh[2] = {picCreate(int(F.Width), int(F.Height), 32), picCreate(int(F.Width), int(F.Height), 32)};
    // If either picture is missing, the other is freed and the old buffers and format stay in use.
    // The lock is released before the message.
    if (!fresh[0] || !fresh[1]) {
        for (t_XoPic* p : fresh)
            if (p) XoPicDelete(p);
        PVUpdateRes.unlock();
        message(QStringLiteral("No memory (critical)"));
        if (Log) Log->update("* critical memory allocation failure");
        return 0;
    }
    freePictures();
    for (int i = 0; i < 2; ++i) {
        pics_[i] = fresh[i];
        // Both buffers start out black. The size is four bytes a pixel, 1920 x 1080 taking 8294400
        // bytes, computed in size_t to avoid a 32-bit overflow.
        std::memset(pics_[i]->pix32, 0, size_t(F.Width) * F.Height * 4);
        imgs_[i] = pic2img(pics_[i]);
    }
    // 4, 5.
    frameWidth = F.Width;
    frameHeight = F.Height;
    pixelAspect = F.Aspect;
    deviceAspect = F.ImAspect;
    fieldMode = int(F.Fields);
    if (frameRate != F.Timebase) {
        frameRate = F.Timebase;
        trim_->setTimebase(frameRate);
    }
    hi->width = F.Width;
    hi->height = F.Height;
    hi->pixelAspect = F.Aspect;
    hi->bitsPerPixel = 32;
    hi->timebase = F.Timebase;
    hi->audioRate = F.Rate;
    hi->audioChannels = channels;
    hi->audioBits = F.Bits;
    // 8, 9.
    hi->output = pics_[0]->pix32;
    PVUpdateRes.unlock();
    // 10, 11.
    setAreaSize(0);
    showCaption(tw);
    return 1;
}

void VmPreviewWindow::showCaption(TwTimelineWindow* tw)
{
    // The finished caption looks like "Preview:  Name  [1920x1080, 25.00fps]"; a window without a
    // timeline leaves the name empty.
    const QString name = tw->timeline() ? tw->timeline()->name : QString();
    setWindowTitle(tr("Preview") + ":  " + name + "  [" + QString::number(frameWidth) + "x" +
                   QString::number(frameHeight) + ", " + QString::number(frameRate, 'f', 2) + "fps]");
}

// ---------------------------------------------------------------- external displays, snapshot

std::function<void(QWidget* parent)> VmPreviewWindow::extDisplayDialog;

void VmPreviewWindow::tb_extdisp()
{
    // The dialog (the shell fills the hook), then the current frame again for the displays on.
    if (extDisplayDialog) extDisplayDialog(this);
    refreshCurrent();
}

// Asks for a name until it is settled or cancelled, finds the format that fits, and hands that
// plug-in a copy of the picture on show.
void VmPreviewWindow::tb_snapshot()
{
    // 1.
    TwTimelineWindow* tw = currentTimelineWindow();
    if (!pics_[0] || !tw) return;
    QString name;
    QByteArray local;
    TwPlugOFormat* format = nullptr;
    for (;;) {
        // 2, 3.
        QString answer = snapshotName;
        XoPrompt q;
        q.kind = XO_PROMPT_QUESTION;
        q.parent = this;
        q.caption = tr("Select file name to save snapshot image to");
        q.text = snapshotFilter;
        q.buttons = QStringList{tr("&Save"), tr("&Cancel")};
        q.defaultButton = 0;
        q.escapeButton = 1;
        q.answer = &answer;
        // The function returns a button index as listed above, 0 for Save and 1 for Cancel. It
        // writes to answer by reference, which lives until XoAsk returns.
        q.dialog = [this, &answer]() {
            QFileDialog dlg(this, tr("Select file name to save snapshot image to"), answer, snapshotFilter);
            dlg.setObjectName(QStringLiteral("Save file dialog"));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.selectNameFilter(snapshotSelectedFilter);
            if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 1;
            answer = dlg.selectedFiles().first();
            snapshotSelectedFilter = dlg.selectedNameFilter();
            return 0;
        };
        if (XoAsk(q) != 0 || answer.isEmpty()) return;
        snapshotName = answer;
        name = answer;
        // 4.
        const int at = int(name.lastIndexOf(QRegularExpression(QStringLiteral("[.\\\\/:]"))));
        // The last dot, slash, backslash or colon decides, so a dot in a folder name is no
        // extension: "a.b/pic" has none, while "a/pic.PNG" has "png".
        const bool hasExt = at >= 0 && name.at(at) == QLatin1Char('.');
        const QString ext = hasExt ? name.mid(at + 1).toLower() : QString();
        // 5.
        format = nullptr;
        for (TwPlugOFormat* f = TwPlugOFormat::llist; f && !format; f = f->next) {
            if (!f->VideoSaveFrame) continue;
            // A typed extension decides alone, whichever filter was chosen. Without one, the
            // format whose name occurs in the chosen filter is taken and its extension added here,
            // before the check for an existing file sees the name.
            if (hasExt) {
                if (QString::fromLocal8Bit(f->FileExt).toLower() == ext) format = f;
            } else if (snapshotSelectedFilter.contains(f->name.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1))) {
                format = f;
                name += "." + QString::fromLocal8Bit(f->FileExt);
            }
        }
        if (!format) {
            XoCritical(this, QStringLiteral("Velmira"), tr("Invalid format (file extension)"));
            return;
        }
        // 6.
        if (QFileInfo::exists(name)) {
            XoPrompt o;
            o.kind = XO_PROMPT_INFO;
            o.parent = this;
            o.caption = QStringLiteral("Velmira");
            o.text = tr("Specified file already exists\n'") + name + tr("'\n\nAre you sure you want to overwrite it ?");
            o.buttons = QStringList{tr("&Overwrite"), tr("&Cancel")};
            o.defaultButton = 1;
            o.escapeButton = 1;
            // Declining to overwrite opens the name question again, with the refused name as its
            // start.
            if (XoAsk(o) != 0) continue;
        }
        break;
    }
    // 7: the saver's name buffer holds 255 bytes.
    local = name.toLocal8Bit();
    // The limit counts bytes in the local encoding, where one character may take several, so the
    // check comes after the conversion.
    if (local.size() > kSnapshotNameMax) {
        XoCritical(this, QStringLiteral("Velmira"), tr("The file name is too long (at most %1 bytes)").arg(kSnapshotNameMax));
        return;
    }
    // The extra byte and the zero fill end the name with a zero even at full length.
    char fileName[kSnapshotNameMax + 1] = {};
    std::memcpy(fileName, local.constData(), size_t(local.size()));
    // 8.
    VaVavureCall call(root1_ ? root1_->timeline : tw->timeline());
    // The saver gets a call object of its own, so the one used for rendering keeps its settings.
    call.kcb()->outputFormat = format;
    call.kcb()->form = format->df;
    t_XoHostInfo* hi = call.hi();
    const TwOutputPreset& F = tw->preset;
    hi->width = F.Width;
    hi->height = F.Height;
    hi->pixelAspect = F.Aspect;
    hi->imageAspect = F.ImAspect;
    hi->fields = int32_t(F.Fields);
    hi->timebase = F.Timebase;
    hi->audioChannels = F.Channels;
    hi->audioRate = F.Rate;
    hi->audioBits = F.Bits;
    // 9: a copy of the shown picture with square pixels, never mixing two frames.
    const int W = int(F.Width);
    // Width stays and height is divided by the pixel aspect: 576 at an aspect of 2 gives 288. The
    // small addend keeps 287.99995 from being cut to 287, and the result is at least 1.
    const int H = std::max(1, int(double(F.Height) / (F.Aspect > 0 ? F.Aspect : 1.0) + 0.0001));
    t_XoPic* copy;
    {
        // The lock is held only while scaling; the slower writing of the file then works on the
        // copy and does not hold up the display.
        QMutexLocker lock(area_->imageLock());
        copy = pics_[shown_] ? XoPicScale(pics_[shown_], W, H) : nullptr;
    }
    if (!copy) {
        message(tr("Error saving '%1': %2").arg(name, tr("No memory")));
        return;
    }
    // 10, 11, 12.
    using SaveFrame = int (*)(t_XoHostInfo*, char*, t_XoPic*);
    // The plug-in's entry is stored under another function type and must have exactly this
    // signature. Its return value is not used; success is judged by the error state of the call.
    reinterpret_cast<SaveFrame>(format->VideoSaveFrame)(hi, fileName, copy);
    if (call.isError())
        message(QStringLiteral("Error saving '") + name + QStringLiteral("': ") + call.getError());
    else
        message(QStringLiteral("'%1' saved.").arg(name));
    // The copy belongs to this method and is freed whether or not the saving worked.
    XoPicDelete(copy);
}
