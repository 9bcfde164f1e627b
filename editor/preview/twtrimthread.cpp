// The trim controls' video thread and the reading of one frame.
#include <QCoreApplication>
#include <QMutexLocker>
#include <chrono>
#include <cstring>

#include "iformat.h"
#include "twimagearea.h"
#include "twtrimctrl.h"
#include "vmevents.h"
#include "xopic.h"

#if defined(__SANITIZE_THREAD__)
#define VM_TRIM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VM_TRIM_TSAN 1
#endif
#endif
#ifdef VM_TRIM_TSAN
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

// The trim controls share this one thread; it is null after TwTrimCtrlStopVideoThread, so users
// test it first.
TwTrimCtrlVPlaybackThread* PBthread = nullptr;

namespace {

// Qt's event queue is locked inside the Qt library, where the thread checker does not see the
// lock: what this thread does in there is not checked. The event carries nothing.
void postFrameEvent(TwTrimCtrl* ctrl)
{
#ifdef VM_TRIM_TSAN
    __tsan_ignore_thread_begin();
#endif
    QCoreApplication::postEvent(ctrl, new QEvent(vmEventType(kTrimFrameEventCode)));
#ifdef VM_TRIM_TSAN
    __tsan_ignore_thread_end();
#endif
}

} // namespace

void TwTrimCtrlStopVideoThread()
{
    if (!PBthread) return;
    // The thread is joined before the pointer goes; the destructor's second stopAndJoin then finds
    // nothing joinable.
    PBthread->stopAndJoin();
    delete PBthread;
    PBthread = nullptr;
}

TwTrimCtrlVPlaybackThread::~TwTrimCtrlVPlaybackThread() { stopAndJoin(); }

void TwTrimCtrlVPlaybackThread::start()
{
    // A second start while the thread is joinable does nothing. After stopAndJoin it may start
    // again, which is why stop_ is cleared first.
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

// There is one slot, not a queue: a newer request replaces one not yet taken. If 1.00 and then
// 1.04 arrive while a frame is being read, 1.04 alone is read next.
void TwTrimCtrlVPlaybackThread::request(TwTrimCtrl* ctrl, double t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = ctrl;
    time_ = t;
    pending_ = true;
    idle_ = false;
    wake_.notify_one();
}

void TwTrimCtrlVPlaybackThread::setTarget(TwTrimCtrl* ctrl)
{
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = ctrl;
}

TwTrimCtrl* TwTrimCtrlVPlaybackThread::target()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
}

void TwTrimCtrlVPlaybackThread::waitIdle()
{
    // The 50 ms limit makes the loop look at isRunning again even when no notice comes.
    std::unique_lock<std::mutex> lock(mutex_);
    while ((pending_ || serving_) && isRunning()) done_.wait_for(lock, std::chrono::milliseconds(50));
}

// Must be called before a control goes away. It drops the control's waiting request and blocks
// while its frame is being read, so on return the thread holds no pointer to it.
void TwTrimCtrlVPlaybackThread::forget(TwTrimCtrl* ctrl)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (target_ == ctrl) {
        target_ = nullptr;
        pending_ = false;
    }
    while (serving_ == ctrl && ctrl) done_.wait(lock);
    if (!pending_ && !serving_) idle_ = true;
}

void TwTrimCtrlVPlaybackThread::stopAndJoin()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void TwTrimCtrlVPlaybackThread::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (!pending_ && !stop_) {
            idle_ = true;
            done_.notify_all();
            wake_.wait(lock);
        }
        // Stopping wins over a waiting request, which is then left unread.
        if (stop_) break;
        // The control taken here is served to the end, whoever asks meanwhile.
        TwTrimCtrl* ctrl = target_;
        const double t = time_;
        pending_ = false;
        if (!ctrl) continue;
        serving_ = ctrl;
        // The frame is read without the lock, so a new request does not have to wait for the
        // reading.
        lock.unlock();
        const bool ok = ctrl->readFrame(t);
        lock.lock();
        ++served_;
        // Posted while the control cannot go (forget waits for serving_ to clear).
        if (ok) postFrameEvent(ctrl);
        serving_ = nullptr;
        done_.notify_all();
    }
    idle_ = true;
    done_.notify_all();
}

// Runs on the video thread and fills pic_ under the image lock, held to the end so that no one
// using that lock sees a half-written or unprocessed picture. False means no new picture and no
// event.
bool TwTrimCtrl::readFrame(double t)
{
    if (!area_) return false;
    QMutexLocker lock(area_->imageLock());
    if (!format_ || !videoHandle_ || !pic_) return false;
    t_XoHostInfo* hi = videoCall_.hi();
    hi->time = t;
    bool ok = false;
    // Writing straight into pic_ is preferred. Otherwise the format returns a picture of its own,
    // which is copied or scaled and then deleted here.
    if (format_->VideoGetFrameBuf) {
        auto get =
            reinterpret_cast<int (*)(t_XoHostInfo*, void*, double, void*, int, int, int)>(format_->VideoGetFrameBuf);
        ok = get(hi, videoHandle_, t, pic_->pix32, pic_->width, pic_->height, pic_->width) != 0;
    } else if (format_->VideoGetFrame) {
        auto get = reinterpret_cast<t_XoPic* (*)(t_XoHostInfo*, void*, double)>(format_->VideoGetFrame);
        if (t_XoPic* p = get(hi, videoHandle_, t)) {
            if (p->pix32) {
                if (p->width == pic_->width && p->height == pic_->height)
                    std::memcpy(pic_->pix32, p->pix32, size_t(p->width) * size_t(p->height) * 4);
                else
                    XoBufferScale32(p->pix32, p->width, p->width, p->height, pic_->pix32, pic_->width, pic_->width,
                                    pic_->height, 1);
                ok = true;
            }
            XoPicDelete(p);
        }
    }
    // Fields are processed when the shared flag is on; video_ is tested before it serves as an
    // index.
    if (!ok || !processFields_ || !*processFields_ || video_ < 0) return ok;
    const uint32_t fs = media_.stream[video_].fields;
    const int w = pic_->width, h = pic_->height;
    switch (fs) {
        case 1:
            XoPicExtendField(pic_, 0);
            break;
        case 2:
            XoPicExtendField(pic_, 1);
            break;
        case 3:
        case 4:
            if (h >= 2) {
                // One field's rows (odd memory rows for 3, even for 4) stretched over the picture.
                t_XoPic* field = XoPicCreate(w, h / 2, 32);
                // The field needs its own picture, as scaling reads it while overwriting pic_. If
                // it cannot be created, the frame stays as read and still counts as good.
                if (field) {
                    // Rows 2r + first stay inside the picture: at height 5 two rows are taken, 1
                    // and 3 for value 3, 0 and 2 for value 4.
                    const int first = fs == 3 ? 1 : 0;
                    for (int r = 0; r < h / 2; ++r)
                        std::memcpy(field->pix32 + size_t(r) * w, pic_->pix32 + size_t(2 * r + first) * w,
                                    size_t(w) * 4);
                    XoBufferScale32(field->pix32, w, w, h / 2, pic_->pix32, w, w, h, 1);
                    XoPicDelete(field);
                }
            }
            break;
        case 5:
            XoPicDeinterlace(pic_, nullptr, 0, 0, 0, 0);
            break;
        default:
            break;
    }
    return ok;
}
