// The road of a preview frame and its sound: the render thread, the frame-ready event, the
// playback loop with its sound chunks and level picks, stopping, following the timeline's time
// and the scrub sound.
#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "natreplay.h"
#include "sbiconprovider.h"
#include "tools.h"
#include "twaudioone.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtoolbutton.h"
#include "twvolumeindicator.h"
#include "umpimmediate.h"
#include "vmevents.h"
#include "vmplayplan.h"
#include "vmpreview.h"
#include "xoaccess.h"
#include "xodiskframepool.h"
#include "xopic.h"
#include "xoprefs.h"
#include "xoshellsvc.h"
#include "xosound.h"
#include "xotrimbar.h"

std::condition_variable PVPlaybackWait;
// The render thread holds this from reading the requested time until its frames are finished, so
// whoever else takes it keeps rendering out.
QMutex PVUpdateRes;
// Seconds of sound in one chunk. runplayback sets it from its own frame rate, and the trim
// control's playback loop reads the same variable.
double MINSNDBUF = 0.5;

#if defined(__SANITIZE_THREAD__)
#define VM_PREVIEW_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VM_PREVIEW_TSAN 1
#endif
#endif
#ifdef VM_PREVIEW_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

// Qt's event queue is locked inside the Qt library, which the thread checker does not see: the
// handover of an event from the render thread is told to it.
inline void handOver(void* e)
{
#ifdef VM_PREVIEW_TSAN
    __tsan_release(e);
#else
    (void)e;
#endif
}

inline void ignoreBegin()
{
#ifdef VM_PREVIEW_TSAN
    __tsan_ignore_thread_begin();
#endif
}

inline void ignoreEnd()
{
#ifdef VM_PREVIEW_TSAN
    __tsan_ignore_thread_end();
#endif
}

// The counterpart of handOver, called by the receiver before it reads the event.
inline void takeOver(void* e)
{
#ifdef VM_PREVIEW_TSAN
    __tsan_acquire(e);
#else
    (void)e;
#endif
}

// Bytes of a render message: 511 and the terminating zero.
constexpr int kMessageBytes = 511;

QString boundedMessage(const QString& text)
{
    // The limit counts bytes of the local encoding, so text with multi-byte characters keeps fewer
    // than 511 characters.
    QByteArray b = text.toLocal8Bit();
    if (b.size() > kMessageBytes) b.truncate(kMessageBytes);
    return QString::fromLocal8Bit(b);
}

// The container's range and sample count for [from, to].
void setRange(TwAudioOne* a, double from, double to)
{
    // Only the description changes, not the buffer, so the new range must fit the one the
    // container was created for. A reversed range gives zero samples.
    a->from = from;
    a->to = to;
    a->samples = uint32_t(std::max<int64_t>(0, TwAudioFrameCount(from, to, a->rate)));
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

// ---------------------------------------------------------------- the event

XoWorkEvent::XoWorkEvent(int k, double t) : QEvent(eventType()), kind(k), time(t) {}

QEvent::Type XoWorkEvent::eventType() { return vmEventType(VM_EV_PREVIEW_FRAME); }

// ---------------------------------------------------------------- the render thread

VmPlaybackVThread::VmPlaybackVThread(VmPreviewWindow* o) : owner(o) {}

VmPlaybackVThread::~VmPlaybackVThread()
{
    // The stop must come before the join, or a thread waiting for work would never end.
    requestStop();
    wait();
}

void VmPlaybackVThread::start()
{
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void VmPlaybackVThread::wait()
{
    if (thread_.joinable()) thread_.join();
}

void VmPlaybackVThread::request(double t)
{
    // The time is stored before the serial rises, so a thread that sees the new serial reads this
    // time or a newer one. Raising the serial under the lock keeps the wake from being lost
    // between the waiter's test and its wait.
    requested_.store(t);
    std::lock_guard<std::mutex> lock(lock_);
    ++serial_;
    PVPlaybackWait.notify_all();
}

void VmPlaybackVThread::requestStop()
{
    std::lock_guard<std::mutex> lock(lock_);
    stop_.store(true);
    PVPlaybackWait.notify_all();
}

// Blocks until the serial differs from the caller's, and returns false on a stop. Requests made
// meanwhile fold into one: with seen at 4 and three new requests, one wake takes 7 and renders the
// latest time.
bool VmPlaybackVThread::waitForWork(uint64_t* seen)
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!stop_.load() && serial_ == *seen) {
        waiting_.store(true);
        PVPlaybackWait.wait(lock);
        waiting_.store(false);
    }
    if (stop_.load()) return false;
    *seen = taken_ = serial_;
    return true;
}

bool VmPlaybackVThread::idle()
{
    std::lock_guard<std::mutex> lock(lock_);
    // waiting_ alone is not enough: it stays true between a request's notice and the thread's
    // waking, when the serial has already moved past taken_.
    return waiting_.load() && serial_ == taken_;
}

// The form of waitForWork that does not block, asked between two frames of one wake.
bool VmPlaybackVThread::moreWork(uint64_t* seen)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (serial_ == *seen) return false;
    *seen = taken_ = serial_;
    return true;
}

// Each wake renders at least one frame. Outside playback it goes on while the last frame was
// dropped or a newer request came in, reading the requested time afresh each round.
void VmPlaybackVThread::run()
{
    t_XoPic external{};
    uint64_t seen = 0;
    for (;;) {
        if (!waitForWork(&seen)) return;
        PVUpdateRes.lock();
        double t = requested_.load();
        for (;;) {
            bool dropped = false;
            owner->renderFrame(t, &dropped, &external);
            // During playback one frame per wake; outside it, on to the newest request.
            if (owner->isPlaying() || stop_.load()) break;
            const bool newer = moreWork(&seen);
            if (!dropped && !newer) break;
            t = requested_.load();
        }
        PVUpdateRes.unlock();
    }
}

// Runs on the render thread. The frame comes from the disk pool if it has it, otherwise from the
// graph, and goes into the picture not on show; success swaps the two under the image lock. A
// rendered frame is then stored in the pool, external displays get the picture, and an event tells
// the window. A change of the timeline during rendering discards the result and sets dropped.
void VmPreviewWindow::renderFrame(double t, bool* dropped, t_XoPic* external)
{
    {
        QMutexLocker<QRecursiveMutex> lock(correctionLock_);
        // Corrections counted from here on make this frame out of date.
        corrections_ = 0;
    }
    const Link L = link();
    // Of the two pictures the hidden one is written, so the shown one can still be painted
    // meanwhile.
    const int target = 1 - shown_;
    t_XoPic* pic = pics_[target];
    bool have = false, rendered = false;
    QString text;
    if (L.pool && pic) {
        std::lock_guard<std::mutex> lock(linkLock_);
        // The pool may have been replaced since the link was read, so it is compared again under
        // the link lock before use.
        if (pool_ == L.pool) have = L.pool->copyFrame(t, pic);
    }
    if (!have && L.graph && pic) {
        for (int failures = 0;;) {
            QString err;
            const int r = TwumpRenderPicReady(L.graph.get(), pic->pix32, TW_LAYOUT_BGRA, t, fieldMode, int(frameWidth),
                                              int(frameHeight), pixelAspect, frameRate, &err, 2);
            QMutexLocker<QRecursiveMutex> lock(correctionLock_);
            // This is tested before the error text, so a failure during an edit leads to another
            // try and not to a message.
            const bool corrected = corrections_ > 0 || linkChanged(L.generation);
            if (r && err.isEmpty() && !corrected) {
                have = rendered = true;
                break;
            }
            if (corrected) {
                *dropped = true;
                // No text is set here, so the picture shown before stays up.
                break;
            }
            if (!err.isEmpty()) {
                text = err;
                break;
            }
            // A failure that says nothing is tried again, a few times.
            if (++failures >= kRenderRetries) {
                text = tr("Render failed");
                break;
            }
        }
    }
    if (have) {
        QMutexLocker lock(area_->imageLock());
        // Index, image, rectangle and message change together under the lock, so a painter holding
        // it never sees a mixture.
        shown_ = target;
        area_->current_ = imgs_[target];
        area_->imageRect_ = QRect(0, 0, int(frameWidth), int(frameHeight));
        area_->message_.clear();
    } else if (!text.isEmpty()) {
        QMutexLocker lock(area_->imageLock());
        // An error takes the picture away, so that its message is shown in place of an old frame.
        area_->current_ = nullptr;
        area_->message_ = boundedMessage(text);
    }
    // A frame copied from the pool need not be stored again, and playback stores none.
    if (rendered && !isPlaying()) {
        // The store looks the timeline up under the model lock. An edit holds that lock when it
        // hands over its graph under the link lock, so here too the model lock comes first.
        XoAccessLocker model;
        std::lock_guard<std::mutex> lock(linkLock_);
        if (L.pool && pool_ == L.pool) L.pool->addImage(pics_[shown_], t, false);
    }
    if (have) showOnExternalDisplays(external);
    // Outside playback a frame that a newer request has overtaken is not reported; the next round
    // reports its own. During playback each frame is.
    if (thread_->requestedTime() == t || isPlaying()) postFrame(t);
}

void VmPreviewWindow::postFrame(double t)
{
    auto* e = new XoWorkEvent(XO_WORK_FRAME, t);
    // This must come before posting: once posted, the event belongs to Qt and may already be
    // handled and deleted.
    handOver(e);
    // Qt's event queue is locked inside the Qt library, where the thread checker does not see the
    // lock: what this thread does in there is not checked.
    ignoreBegin();
    QCoreApplication::postEvent(this, e);
    ignoreEnd();
}

void VmPreviewWindow::showOnExternalDisplays(t_XoPic* external)
{
    t_XoPic* shown = pics_[shown_];
    if (!shown) return;
    // The external picture borrows the pixels of the shown one and owns nothing, so it must not be
    // freed as a picture.
    external->x = external->y = 0;
    external->width = shown->width;
    external->height = shown->height;
    external->pix32 = shown->pix32;
    using ShowFrame = int (*)(t_XoHostInfo*, t_XoPic*);
    for (TwPlugExtDisp* d = TwPlugExtDisp::llist; d; d = d->next) {
        if (!d->active || !d->ShowFrame) continue;
        // All displays share one call record, so form and data are set anew before each call.
        thread_->call.kcb()->form = d->df;
        thread_->call.kcb()->dataBlock = d->data;
        reinterpret_cast<ShowFrame>(d->ShowFrame)(thread_->call.hi(), external);
    }
}

// ---------------------------------------------------------------- events

void VmPreviewWindow::customEvent(QEvent* e)
{
    takeOver(e);
    auto* w = e->type() == XoWorkEvent::eventType() ? dynamic_cast<XoWorkEvent*>(e) : nullptr;
    if (!w) return;
    switch (w->kind) {
        case XO_WORK_FRAME: frameReady(w->time); break;
        case XO_WORK_START: PRplayback(); break;
        case XO_WORK_END:
            // The end event may arrive after the user has already stopped, and is then ignored.
            if (isPlaying()) PRstop(true);
            break;
        default: break;
    }
}

void VmPreviewWindow::frameReady(double t)
{
    // The time display follows even when the frame brought no picture.
    trim_->setTime(t, true);
    if (area_->currentImage()) {
        if (isPlaying()) {
            area_->showFrameNow();
            ++framesShown;
            emit previewTimeChanged(t);
        } else {
            area_->repaint();
        }
    } else if (!area_->renderMessage().isEmpty()) {
        area_->repaint();
    }
}

void VmPreviewWindow::drawFps(QPainter* p)
{
    double shown;
    // shown holds a value only when frame returns true; otherwise the last text stays.
    if (fpsWatch.frame(clock_.isValid() ? clock_.elapsed() : 0, frameRate, &shown))
        fpsText = QString::number(shown, 'f', 1) + " fps";
    paintFpsBox(p, fpsText);
}

void VmPreviewWindow::paintFpsBox(QPainter* p, const QString& text)
{
    // The fixed colours serve when no preference colour is set.
    const QColor bg = PrefColors[50] ? *PrefColors[50] : QColor(64, 64, 92);
    const QColor fg = PrefColors[51] ? *PrefColors[51] : QColor(255, 255, 0);
    p->fillRect(0, 0, 48, 16, bg);
    p->setPen(fg);
    p->drawText(4, 12, text);
}

// ---------------------------------------------------------------- starting and stopping

void VmPreviewWindow::tb_play()
{
    // An unchecked button, or a click while playback runs, means stop.
    if (!tbPlay_->isChecked() || isPlaying()) {
        if (isPlaying()) PRstop(true);
        return;
    }
    const XoSeekBar* s = trim_->seekBar();
    // Playback ends with the last clip, not in the black the range holds beyond it.
    double clipsFrom = 0, clipsTo = 0;
    const bool clips = root1_ && root1_->timeline && root1_->timeline->timeLimits(&clipsFrom, &clipsTo, 0) > 0;
    double start, end;
    if (!VmPlayRange(s->current, s->rangeStart, s->rangeEnd, clips, clipsTo, frameRate, &start, &end)) return;
    playFrom = start;
    playTo = end;
    // Playback is posted, not called, because runplayback returns only when it is over; this way
    // the button's handler finishes first.
    QCoreApplication::postEvent(this, new XoWorkEvent(XO_WORK_START));
}

void VmPreviewWindow::tb_playio()
{
    if (!tbPlayIO_->isChecked() || isPlaying()) {
        if (isPlaying()) PRstop(true);
        return;
    }
    // The marks are used as they stand. If out is not after in, runplayback begins as ended and
    // makes no pass.
    playFrom = trim_->seekBar()->in;
    playTo = trim_->seekBar()->out;
    QCoreApplication::postEvent(this, new XoWorkEvent(XO_WORK_START));
}

void VmPreviewWindow::PRplayback()
{
    // runplayback handles events inside its own loop, so a second start event can arrive while it
    // runs and must not nest.
    if (!isPlaying()) runplayback();
}

// Runs on the window's thread until playback ends. A wall clock gives the position; from it the
// loop feeds sound one chunk ahead, asks the render thread for frames and picks meter levels. A
// stop comes in through the events handled in each pass, where PRstop sets stopRequest. Picture
// and sound fail separately: without a working player the frames still run.
void VmPreviewWindow::runplayback()
{
    // 1, 2.
    NatAudioReplay* nar = VmAudioReplay();
    TwStoryDlg* story = TwStoryDlg::one();
    TwTimelineWindow* tw = story ? story->currentWindow() : nullptr;
    if (!tw) return;
    const double s = playFrom, e = playTo, fps = frameRate;
    // 3.
    {
        std::lock_guard<std::mutex> lock(linkLock_);
        // The pool put to rest is remembered, so the same one is woken at the end even if pool_
        // has changed by then.
        slumbered_ = pool_;
    }
    if (slumbered_) slumbered_->slumber();
    SbIconProviderStop();
    // 4 to 7.
    const t_XoHostInfo* hi = call_.hi();
    const unsigned ch = hi->audioChannels, r = hi->audioRate, bits = tw->preset.Bits;
    TwVolumeIndicator* meter = story->levelMeter();
    if (meter && !meter->isVisible()) meter = nullptr;
    if (meter) meter->setChannels(int(ch));
    // For example, 12 frames at 24 fps make chunks of half a second.
    MINSNDBUF = XoAudioPlaybackFrames / fps;
    bool sound = story->soundOn() && ch > 0 && r > 0 && (bits == 8 || bits == 16) && e > s;
    const VmSoundPlan plan = VmPlanSound(s, e, fps, XoAudioPlaybackFrames, ch, r, bits);
    const double L = plan.chunk;
    const unsigned frameBytes = bits / 8 * ch;
    // 8: without containers or a player that opens, the playback has picture only.
    TwAudioOne* first = nullptr;
    TwAudioOne* rolling = nullptr;
    if (sound) {
        // The containers hold half a second more than a chunk. The first keeps the range's opening
        // for looping; the rolling one is refilled for each later chunk.
        first = TwAudioOneCreate(s, s + L + 0.5, TW_LAYOUT_RAW, r, ch, bits);
        if (plan.chunked) rolling = TwAudioOneCreate(s, s + L + 0.5, TW_LAYOUT_RAW, r, ch, bits);
        // When init fails sound becomes false, which also skips the deinit at the end.
        if (!first || (plan.chunked && !rolling) || !nar->init(uint8_t(ch), r, uint8_t(bits))) sound = false;
    }
    // 9, 10.
    double p = s, lastF = -1.0;
    int64_t offset = 0;
    int lastPick = -1;
    playing = 1;
    stopRequest = 0;
    // The limit marks go while playback runs: the frames themselves repaint only the picture.
    if (area_) area_->update();
    std::vector<float> levels;
    int count = 0;
    bool ended = !(e > s);
    bool reachedEnd = false;
    auto renderChunk = [&](TwAudioOne* a, double from, double to) {
        // The graph is fetched for each chunk, so an edit made during playback is heard from the
        // next chunk on.
        const UMP_ProjectHandle g = link().graph;
        QString err;
        if (g && g->renderSoundToBuffer(from, to, r, ch, bits / 8, a->buffer, TW_LAYOUT_RAW, nullptr, 0, &err, 2) &&
            err.isEmpty())
            return true;
        message(err.isEmpty() ? tr("Render failed") : err);
        return false;
    };
    // 11.
    if (sound && !ended) {
        count = VmLevelCount(s, e, int(ch));
        setRange(first, s, s + L);
        if (!renderChunk(first, s, s + L)) {
            ended = true;
        } else {
            try {
                // Picks not yet measured read as -50, an empty bar.
                levels.assign(size_t(count), -50.0f);
            } catch (const std::bad_alloc&) {
                message(tr("Playback error: No memory"));
                ended = true;
            }
            if (!ended) {
                set_volume_samples(levels.data(), count, first, s);
                // The player stays paused while the first chunk is queued and is released after
                // the clock starts, so sound and picture begin together.
                nar->pause(true);
                nar->buffer(first->buffer, frameBytes * first->samples);
            }
        }
    }
    // 12, 13.
    fpsWatch.start(fps);
    framesShown = 0;
    clock_.start();
    if (sound && !ended) nar->pause(false);
    // The passes.
    while (!ended && stopRequest == 0) {
        double t = VmPlayClock(clock_.elapsed(), offset);
        // 2. The next chunk, one ahead of the one that plays; a pass that came late (a busy
        // machine) feeds every chunk the clock has passed, so that no sound is left out.
        bool fed = true;
        // With s 10, e 12 and L 0.5 the first pass moves p to 10.5 and queues 10.5 to 11, while
        // the opening chunk plays. If the next pass comes at t 1.2, p moves to 11 and then 11.5,
        // queueing both chunks. At p 12 nothing is left to queue.
        while (fed && sound && plan.chunked && s + t >= p && p < e) {
            p += L;
            if (p < e) {
                const double len = std::min(L, e - p);
                // A full chunk is rendered, but the sample count set here covers only len, so
                // sound past e is neither measured nor queued.
                setRange(rolling, p, p + len);
                if (!renderChunk(rolling, p, p + L)) {
                    fed = false;
                    break;
                }
                set_volume_samples(levels.data(), count, rolling, s);
                if (!nar->buffer(rolling->buffer, frameBytes * rolling->samples)) {
                    if (nar->failed()) {
                        // The device failed under the player: the picture plays on.
                        sound = false;
                    } else {
                        message(tr("Playback buffering error"));
                        fed = false;
                    }
                }
            }
        }
        if (!fed) break;
        // 3. The end of the range.
        if (s + t >= e) {
            if (!tbLoop_->isChecked()) {
                reachedEnd = true;
                break;
            }
            // The opening chunk was rendered once and never overwritten, so a new round queues it
            // again without rendering.
            if (sound && !nar->buffer(first->buffer, frameBytes * first->samples)) {
                if (nar->failed()) {
                    sound = false;
                } else {
                    message(QStringLiteral("Playback buffering error"));
                    break;
                }
            }
            p = s;
            // The clock runs on; the offset grows by the loop's length instead, so t starts again
            // near zero and keeps any lateness.
            offset += VmLoopStep(s, e);
            t = VmPlayClock(clock_.elapsed(), offset);
        }
        // 4. The frame.
        const double f = VmFrameOffset(t, fps);
        // Many passes fall into one frame, but a frame is asked for once. The request does not
        // wait, so a slow renderer skips frames and does not delay the sound.
        if (f != lastF) {
            currentTime = s + f;
            thread_->request(s + f);
            lastF = f;
        }
        // 5. The meter.
        if (sound && meter) {
            // The pick follows the frame's time, not the chunk just queued, which lies ahead of
            // what is heard.
            const int i = VmMeterPick(f, int(ch));
            if (i != lastPick) {
                if (VmMeterPickInside(i, int(ch), count)) meter->setLevels(levels.data() + i);
                lastPick = i;
            }
        }
        // 6.
        sleepMs(1);
        // Frame events and button clicks are handled here; without this no picture would appear
        // and no stop would arrive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // End. At the range's end the sound still queued plays out (the device falls behind the
    // clock when the feed was starved), unless stopped.
    if (sound && reachedEnd && frameBytes && r)
        nar->playOut([this] { return stopRequest == 0; },
                     [] {
                         sleepMs(1);
                         QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                     });
    if (sound) {
        nar->pause(true);
        nar->deinit();
    }
    if (first) TwAudioOneDelete(first);
    if (rolling) TwAudioOneDelete(rolling);
    if (sound && meter) meter->allReset();
    // After a stop by the user playing is already 0. Otherwise this event brings PRstop, which
    // resets the buttons and the cursor.
    if (isPlaying()) QCoreApplication::postEvent(this, new XoWorkEvent(XO_WORK_END));
    SbIconProviderWake();
    if (XoDiskFramePool* pool = slumbered_) {
        slumbered_ = nullptr;
        pool->_kick();
    }
    stopRequest = 0;
}

void VmPreviewWindow::PRstop(bool moveCursor)
{
    if (!isPlaying()) return;
    // Cleared first, because SetTime calls PRstop while playing is set, and because the frame
    // asked for below must be treated as a still.
    playing = 0;
    stopRequest = 1;
    tbPlay_->setChecked(false);
    tbPlayIO_->setChecked(false);
    // The position is taken from the seek bar, not from the last time requested, which may not
    // have been shown yet.
    currentTime = trim_->seekBar()->current;
    if (TwStoryDlg* d = TwStoryDlg::one(); moveCursor && d && d->currentWindow())
        d->currentWindow()->setCurrentTime(currentTime);
    refreshCurrent();
    emit playbackStopped();
}

// ---------------------------------------------------------------- following the timeline

void VmPreviewWindow::SetTime(double t)
{
    // The new time comes from outside, so the timeline's cursor is not moved back to where
    // playback stood.
    if (isPlaying()) PRstop(false);
    if (t == currentTime) {
        // The same time is still rendered again, as the timeline's content or the marks may have
        // changed.
        refreshCurrent();
        return;
    }
    currentTime = t;
    trim_->setShiftedTime(t);
    // This returns only when the sound has played out, so the new frame is requested after it.
    if (TwModifierState() & 0x400) playFrameSound(t);
    refreshCurrent();
}

void VmPreviewWindow::refreshCurrent()
{
    if (!graph_ || !root1_ || !pool_) return;
    // Without a frame rate a frame counts as 1/25 s.
    const double frame = frameRate > 0 ? 1.0 / frameRate : 0.04;
    VmTimeline* tl = root1_->timeline;
    uint32_t f = tl ? uint32_t(tl->timeIndicator(currentTime)) : 0;
    const uint32_t next = tl ? uint32_t(tl->timeIndicator(currentTime + frame)) : 0;
    // Bit 2 is taken from the time one frame later, the other bits from the current time.
    f = (f & ~2u) | (next & 2u);
    const XoSeekBar* s = trim_->seekBar();
    f = (f & ~4u) | (std::fabs(s->in - currentTime) < 1e-5 ? 4u : 0u);
    // The out mark lies at the end of the frame: at 25 fps a current time of 3.96 matches an out
    // mark of 4.00. The tolerance absorbs rounding.
    f = (f & ~8u) | (std::fabs(s->out - currentTime - frame) < 1e-5 ? 8u : 0u);
    indicatorFlags = f;
    thread_->request(currentTime);
}

void VmPreviewWindow::flushCorrections() { refreshCurrent(); }

void VmPreviewWindow::correction(double, double)
{
    QMutexLocker<QRecursiveMutex> lock(correctionLock_);
    // The count is read by renderFrame, which discards a frame if it rose during rendering.
    ++corrections_;
}

// ---------------------------------------------------------------- scrub sound

void VmPreviewWindow::playFrameSound(double t)
{
    NatAudioReplay* nar = VmAudioReplay();
    const t_XoHostInfo* hi = call_.hi();
    const unsigned k = unsigned(std::max(0, XoAudioPosPreviewFrames));
    const unsigned r = hi->audioRate, ch = hi->audioChannels, bits = hi->audioBits;
    if (!root2_ || !r || !ch || !(frameRate > 0)) return;
    // Two frames at 48000 Hz and 25 fps give 3840 samples per channel; the small addition keeps a
    // quotient just under a whole number from losing one.
    const uint32_t n = uint32_t(double(uint32_t(k * r)) / frameRate + 0.0001);
    const size_t floats = size_t(n) * ch;
    const size_t bytes = size_t(bits) * floats / 8 + 1;
    // Both buffers only grow and are kept for the next call. A failed allocation sets the capacity
    // to 0, which the test below turns into a silent return.
    if (floats > scrubFloatCap_) {
        std::free(scrubFloats_);
        scrubFloats_ = static_cast<float*>(std::malloc(floats * 4));
        scrubFloatCap_ = scrubFloats_ ? floats : 0;
    }
    if (bytes > scrubByteCap_) {
        std::free(scrubBytes_);
        scrubBytes_ = static_cast<uint8_t*>(std::malloc(bytes));
        scrubByteCap_ = scrubBytes_ ? bytes : 0;
    }
    if (!floats || floats > scrubFloatCap_ || bytes > scrubByteCap_) return;
    const double t1 = t + k / frameRate;
    t_XoSound sound{};
    sound.from = t;
    sound.to = t1;
    sound.samples = n;
    sound.rate = r;
    sound.channels = uint16_t(ch);
    sound.data = scrubFloats_;
    // Cleared so that samples the renderer leaves unwritten are silent.
    std::memset(scrubFloats_, 0, scrubFloatCap_ * 4);
    if (!TwumpRenderSoundNow(call_.hi(), root2_, t, t1, r, ch, scrubFloats_)) return;
    nar->init(uint8_t(ch), r, uint8_t(bits));
    // Paused while the bytes are queued, so playing begins with the whole sound in place.
    nar->pause(true);
    const long m = XoSoundDesample(&sound, scrubBytes_, r, ch, bits);
    // A negative result from desampling counts as no bytes.
    nar->buffer(scrubBytes_, unsigned(std::max(0L, m)));
    nar->pause(false);
    // The calling thread waits here and refills the device buffer itself until nothing is left
    // ahead; no events are handled meanwhile.
    while (nar->getahead() != 0) {
        sleepMs(5);
        nar->filldmabuffer();
    }
    nar->deinit();
}
