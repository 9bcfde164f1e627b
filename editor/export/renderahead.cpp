#include "renderahead.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "twvideoone.h"
#include "umpproject.h"

int XoExportThreads()
{
    if (const char* v = std::getenv("VM_RENDER_THREADS")) {
        const int n = std::atoi(v);
        if (n >= 1) return std::min(n, 32);
    }
    // The cores this process may run on (taskset, cgroups), not every core of the machine.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores =
        sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 32);
}

bool XoRenderAhead::Key::operator==(const Key& o) const
{
    // Times compare by their bits: a frame is only reused for the very time it was made for.
    return std::memcmp(&t, &o.t, sizeof t) == 0 && width == o.width && height == o.height && layout == o.layout &&
           fields == o.fields && flags == o.flags && std::memcmp(request, o.request, sizeof request) == 0;
}

XoRenderAhead::XoRenderAhead(UMP_Project* project, double pixelAspect, double fps, int workers, double worthSeconds)
    : project_(project),
      aspect_(pixelAspect),
      fps_(fps),
      workers_(size_t(std::max(workers, 1))),
      depth_(std::min<size_t>(2, workers_)),
      worthSeconds_(worthSeconds)
{
}

XoRenderAhead::~XoRenderAhead()
{
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void XoRenderAhead::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->state == Waiting; }),
                jobs_.end());
    finished_.wait(lock, [&] { return running_ == 0; });
    jobs_.clear();
}

void XoRenderAhead::loop()
{
    // The frame this worker rendered last, when nobody took it: its next frame goes there.
    Frame mine;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Job> job;
        work_.wait(lock, [&] {
            if (stopping_) return true;
            for (const auto& j : jobs_)
                if (j->state == Waiting) {
                    job = j;
                    return true;
                }
            return false;
        });
        if (!job) return; // stopping
        job->state = Running;
        job->keepPixels = pixelsWanted_;
        ++running_;
        started_.notify_all();
        const XoPictureCoder coder = coder_;
        void* const coderUser = coderUser_;
        const uint32_t codedBytes = codedBytes_;
        if (coder && job->coded.empty() && !spareCoded_.empty()) {
            job->coded = std::move(spareCoded_.back());
            spareCoded_.pop_back();
        }
        lock.unlock();
        const Key& k = job->key;
        std::memcpy(job->requestOut, k.request, sizeof k.request);
        int r = 0;
        const auto start = std::chrono::steady_clock::now();
        try {
            if (mine && mine->width == k.width && mine->height == k.height) job->frame = std::move(mine);
            if (!job->frame) {
                // A frame of an earlier job: fresh frame-sized blocks cost page faults.
                std::lock_guard<std::mutex> relock(mutex_);
                for (size_t i = spare_.size(); !job->frame && i-- > 0;)
                    if (spare_[i]->width == k.width && spare_[i]->height == k.height) {
                        job->frame = std::move(spare_[i]);
                        spare_.erase(spare_.begin() + long(i));
                    }
            }
            if (!job->frame) job->frame.reset(TwVideoOneCreate(TW_LAYOUT_BGRA, k.width, k.height));
            QString error;
            if (job->frame)
                r = project_->renderVideoToBuffer(k.t, k.fields, int(k.width), int(k.height), aspect_, fps_,
                                                  job->frame->planeBuffer, k.layout, job->requestOut,
                                                  int(sizeof k.request), &error, k.flags);
            // Coded here, the picture is read from this core's caches.
            if (r == 1 && coder) {
                job->frame->frameTime = job->frame->frameTime2 = k.t;
                job->coded.resize(codedBytes);
                job->hasCoded = coder(coderUser, job->frame.get(), job->coded.data(), codedBytes) == 1;
                // Only the bytes are wanted: the pixels stay here, for this worker's next frame.
                if (job->hasCoded && !job->keepPixels) mine = std::move(job->frame);
            }
        } catch (const std::bad_alloc&) {
            r = 0;
            job->hasCoded = false;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lock.lock();
        if (r == 1) addRenderTime(took);
        job->result = r;
        job->state = Done;
        --running_;
        finished_.notify_all();
    }
}

void XoRenderAhead::FrameFree::operator()(TwVideoOne* f) const { TwVideoOneDelete(f); }

std::shared_ptr<XoRenderAhead::Job> XoRenderAhead::takeJob(const Key& key, std::unique_lock<std::mutex>& lock)
{
    const auto at = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->key == key; });
    if (at == jobs_.end()) return nullptr;
    std::shared_ptr<Job> job = *at;
    jobs_.erase(at);
    // A frame not ready when asked for asks for more frames in flight.
    if (job->state != Done && depth_ < 2 * workers_) ++depth_;
    if (job->state == Waiting) return nullptr;
    finished_.wait(lock, [&] { return job->state == Done; });
    if (job->result == 1 && (job->frame || job->codedOnly())) return job;
    recycle(*job);
    if (job->result == -1) {
        // A coded frame handed back points into its reader's state: from here on nothing
        // renders beside the saver.
        lock.unlock();
        stop();
        lock.lock();
    }
    return nullptr;
}

void XoRenderAhead::recycle(Job& job)
{
    if (job.frame) spare_.push_back(std::move(job.frame));
    if (!job.coded.empty() && spareCoded_.size() < workers_ + 2) spareCoded_.push_back(std::move(job.coded));
    job.coded.clear();
    job.hasCoded = false;
}

// The job's coded bytes become the last frame's; the lock held.
static void keepCoded(std::vector<uint8_t>& coded, bool& hasCoded, std::vector<uint8_t>& last, bool& hasLast)
{
    if (!hasCoded) return;
    std::swap(coded, last);
    hasLast = true;
    hasCoded = false;
}

bool XoRenderAhead::take(const Key& key, void* buffer, size_t bytes, uint8_t* request)
{
    std::unique_lock<std::mutex> lock(mutex_);
    hasLastCoded_ = false;
    const std::shared_ptr<Job> job = takeJob(key, lock);
    if (!job) return false;
    const bool fits = job->frame && job->frame->frameSize >= bytes;
    if (fits) {
        std::memcpy(buffer, job->frame->planeBuffer, bytes);
        std::memcpy(request, job->requestOut, sizeof job->requestOut);
        keepCoded(job->coded, job->hasCoded, lastCoded_, hasLastCoded_);
    }
    recycle(*job);
    return fits;
}

bool XoRenderAhead::take(const Key& key, TwVideoOne* frame, uint8_t* request, bool* pixels)
{
    std::unique_lock<std::mutex> lock(mutex_);
    hasLastCoded_ = false;
    const std::shared_ptr<Job> job = takeJob(key, lock);
    if (!job) return false;
    if (pixels) *pixels = true;
    bool handed = true;
    if (job->codedOnly()) {
        // Its coded bytes alone, for a caller ready for that: the container keeps what it held.
        handed = pixels != nullptr;
        if (pixels) *pixels = false;
    } else {
        TwVideoOne* made = job->frame.get();
        const size_t bytes = size_t(frame->width) * frame->height * 4;
        // Both own whole buffers of the same size from the same allocator, with no line padding:
        // the buffers change owners.
        const bool exchange =
            frame->priv == frame && frame->frameBuffer && frame->planeBuffer == frame->frameBuffer &&
            frame->frameSize == made->frameSize && frame->planeBytesPerLine == made->planeBytesPerLine &&
            frame->layoutId == TW_LAYOUT_BGRA && frame->width == made->width && frame->height == made->height;
        if (exchange) {
            std::swap(frame->frameBuffer, made->frameBuffer);
            std::swap(frame->planeBuffer, made->planeBuffer);
        } else if (made->frameSize >= bytes && frame->planeBuffer) {
            std::memcpy(frame->planeBuffer, made->planeBuffer, bytes);
        } else {
            handed = false;
        }
    }
    if (handed) {
        std::memcpy(request, job->requestOut, sizeof job->requestOut);
        keepCoded(job->coded, job->hasCoded, lastCoded_, hasLastCoded_);
    }
    recycle(*job);
    return handed;
}

void XoRenderAhead::setCoder(XoPictureCoder coder, void* user, uint32_t bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    coder_ = coder;
    coderUser_ = user;
    codedBytes_ = bytes;
    if (coder) return;
    // Codings running use the old coder: they end before it goes, and what they made is dropped.
    finished_.wait(lock, [&] { return running_ == 0; });
    for (auto& j : jobs_) j->hasCoded = false;
    hasLastCoded_ = false;
}

void XoRenderAhead::setPixelsWanted(bool wanted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pixelsWanted_ = wanted;
}

bool XoRenderAhead::takeCoded(uint8_t* out, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasLastCoded_ || lastCoded_.size() != bytes) return false;
    std::memcpy(out, lastCoded_.data(), bytes);
    hasLastCoded_ = false;
    return true;
}

const uint8_t* XoRenderAhead::holdCoded(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasLastCoded_ || lastCoded_.size() != bytes) return nullptr;
    hasLastCoded_ = false;
    // The buffer moves with its bytes: the pointer stays good while the list grows.
    heldCoded_.push_back(std::move(lastCoded_));
    lastCoded_ = std::vector<uint8_t>();
    return heldCoded_.back().data();
}

void XoRenderAhead::releaseCoded(const uint8_t* held)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at =
        std::find_if(heldCoded_.begin(), heldCoded_.end(), [&](const auto& b) { return b.data() == held; });
    if (at == heldCoded_.end()) return;
    if (spareCoded_.size() < 2 * workers_ + 8) spareCoded_.push_back(std::move(*at));
    heldCoded_.erase(at);
}

void XoRenderAhead::forgetCoded()
{
    std::lock_guard<std::mutex> lock(mutex_);
    hasLastCoded_ = false;
}

bool XoRenderAhead::timeOf(int rule, long n, double* t) const
{
    // The step rules savers use: the n-th frame after the anchor at the timebase, at NTSC's exact
    // rates, as n times the frame length or as n over the rate, from the anchor or from frame zero.
    static const double kRates[] = {0.0, 30000.0 / 1001.0, 24000.0 / 1001.0, 60000.0 / 1001.0};
    constexpr int kForms = 4;
    if (rule < 0 || rule >= int(std::size(kRates)) * kForms) return false;
    const double rate = rule / kForms == 0 ? fps_ : kRates[rule / kForms];
    if (!(rate > 0)) return false;
    const double k0 = std::floor(anchor_ * rate + 0.5);
    switch (rule % kForms) {
        case 0:
            *t = double(n) * (1.0 / rate) + anchor_;
            break;
        case 1:
            *t = anchor_ + double(n) / rate;
            break;
        case 2:
            *t = (k0 + double(n)) * (1.0 / rate);
            break;
        default:
            *t = (k0 + double(n)) / rate;
            break;
    }
    return true;
}

void XoRenderAhead::waitStarted()
{
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [&] {
        return stopping_ || std::none_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->state == Waiting; });
    });
}

void XoRenderAhead::addRenderTime(double seconds)
{
    renderSeconds_ = renderSeconds_ < 0 ? seconds : renderSeconds_ + (seconds - renderSeconds_) * 0.125;
}

void XoRenderAhead::renderedHere(double seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    addRenderTime(seconds);
}

void XoRenderAhead::asked(const Key& key)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) return;
    // Which rule the asks follow; a time that fits none starts again from it.
    long n = asks_;
    double t = 0;
    if (n == 0 || !timeOf(rule_, n, &t) || std::memcmp(&t, &key.t, sizeof t) != 0) {
        int found = -1;
        for (int r = 0; n > 0 && found < 0 && timeOf(r, n, &t); ++r)
            if (std::memcmp(&t, &key.t, sizeof t) == 0) found = r;
        if (found < 0) {
            anchor_ = key.t;
            n = 0;
            found = 0;
        }
        rule_ = found;
    }
    asks_ = n + 1;
    // The next frames by that rule: the ones already there stay, the others go.
    std::deque<std::shared_ptr<Job>> next;
    // Frames that render faster than a copy from another core's cache is worth are rendered by
    // the caller. Unknown at first: the caller renders one.
    const size_t depth = renderSeconds_ >= worthSeconds_ ? depth_ : 0;
    for (size_t i = 1; i <= depth; ++i) {
        Key k = key;
        if (!timeOf(rule_, n + long(i), &k.t)) break;
        const auto at = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->key == k; });
        if (at != jobs_.end()) {
            next.push_back(*at);
        } else {
            auto job = std::make_shared<Job>();
            job->key = k;
            next.push_back(std::move(job));
        }
    }
    // Frames still rendering for a time no longer wanted finish on their own and are dropped.
    const bool added = std::any_of(next.begin(), next.end(), [](const auto& j) { return j->state == Waiting; });
    // Threads start as the frames in flight grow: each one fills caches and memory of its own.
    while (added && threads_.size() < std::min(depth, workers_)) threads_.emplace_back([this] { loop(); });
    for (auto& j : jobs_)
        if (j->state == Done && j->frame && std::find(next.begin(), next.end(), j) == next.end()) recycle(*j);
    jobs_ = std::move(next);
    lock.unlock();
    if (added) work_.notify_all();
}
