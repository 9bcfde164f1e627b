/*
 * Keeps rendered timeline frames run-length encoded in one temporary file and fills the chosen
 * range ahead on an idle-priority thread. frameTable maps a frame number to its place in the file,
 * and freeExtents lists the holes that removed frames leave. The thread goes from run() through
 * _renderSegment() to _addImg() and _save(); readers use setTime() or copyFrame(), which load a
 * frame into the shared picture pic. One recursive mutex guards this state, and the model lock is
 * taken before it, not inside it. Clears and changes of range, time base or resolution call
 * slumber(), after which the thread idles until _kick().
 */
#include "xodiskframepool.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "twproject.h"
#include "vmevents.h"
#include "umpimmediate.h"
#include "xoaccess.h"
#include "xopic.h"
#include "xorle.h"

#if defined(__SANITIZE_THREAD__)
#define VM_POOL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VM_POOL_TSAN 1
#endif
#endif
#ifdef VM_POOL_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

QString XoBRDir;

namespace {

std::atomic<bool> poolMade{false};

QString defaultFolder()
{
    if (!XoBRDir.isEmpty()) return XoBRDir;
    return QDir::tempPath();
}

// Temporary files are named "frames-PID-XXXXXX.tmp"; those of processes that ended are removed.
void removeFilesOfEndedRuns(const QString& folder)
{
    QByteArray f = folder.toLocal8Bit();
    DIR* d = opendir(f.constData());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        int pid = 0;
        char rest[64];
        if (std::sscanf(e->d_name, "frames-%d-%63s", &pid, rest) != 2 || pid <= 0) continue;
        size_t n = std::strlen(e->d_name);
        if (n < 4 || std::strcmp(e->d_name + n - 4, ".tmp") != 0) continue;
        // Signal 0 only asks whether the process exists. ESRCH alone counts as ended: EPERM means
        // the process runs under another user, so its file stays. Numbers of 0 or less were
        // skipped above because kill() takes them as process groups.
        if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        QByteArray p = f + "/" + e->d_name;
        struct stat st;
        if (lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode)) unlink(p.constData());
    }
    closedir(d);
}

} // namespace

QString XoPoolFolder(const QString& dir)
{
    QString folder = QDir(dir).absolutePath() + QString("/velmira-frames-%1").arg(getuid());
    QByteArray f = folder.toLocal8Bit();
    if (mkdir(f.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    // An existing folder passes the same checks as a new one. lstat does not follow a symbolic
    // link, so a link fails the directory test, and a mode such as 0750 fails because 0750 & 077
    // is not 0.
    if (lstat(f.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return folder;
}

class XoDiskFramePool::Thread : public QThread {
public:
    explicit Thread(XoDiskFramePool* pool) : pool(pool) {}
    void run() override
    {
        pool->run();
#ifdef VM_POOL_TSAN
        __tsan_release(pool); // taken over by the destructor after QThread::wait
#endif
    }
    XoDiskFramePool* pool;
};

// Without a folder or file fd stays -1: ok() is false and _addImg() keeps just the current picture
// instead of saving. The thread starts last, once the members set here are ready for it.
XoDiskFramePool::XoDiskFramePool()
{
    QString folder = XoPoolFolder(defaultFolder());
    if (!folder.isEmpty()) {
        if (!poolMade.exchange(true)) removeFilesOfEndedRuns(folder);
        QByteArray name = (folder + QString("/frames-%1-XXXXXX.tmp").arg(getpid())).toLocal8Bit();
        // The 4 is the length of the .tmp suffix. mkstemps replaces the X characters in place, so
        // name then holds the real path.
        fd = mkstemps(name.data(), 4);
        if (fd >= 0) path = QString::fromLocal8Bit(name);
    }
    thread = new Thread(this);
    thread->start(QThread::IdlePriority);
}

XoDiskFramePool::~XoDiskFramePool()
{
    // stopping has to be set before the kick wakes the thread, and enabled too, since _kick() does
    // nothing in a disabled pool. The picture, graph and file are released after wait(), because
    // the thread uses them until it ends.
    stopping = true;
    enabled = true;
    _kick();
    thread->wait();
#ifdef VM_POOL_TSAN
    // QThread::wait joins inside the Qt library, where the thread checker does not see it: what
    // run() did is handed over, and the QThread's own teardown of what its ended thread last
    // touched is not checked.
    __tsan_acquire(this);
    __tsan_ignore_thread_begin();
    delete thread;
    __tsan_ignore_thread_end();
#else
    delete thread;
#endif
    QMutexLocker lock(&mutex);
    delete image;
    image = nullptr;
    XoPicDelete(pic);
    pic = nullptr;
    project.reset();
    if (fd >= 0) {
        close(fd);
        unlink(path.toLocal8Bit().constData());
    }
}

void XoDiskFramePool::setProject(UMP_Project* graph)
{
    // Raising generation makes _addImg() refuse a frame still being rendered from the previous
    // graph. Frames already stored are not dropped here, and the thread is not kicked.
    QMutexLocker lock(&mutex);
    project = UMP_ProjectHandle(graph);
    generation++;
}

void XoDiskFramePool::setTimeline(VmTimeline* line)
{
    QMutexLocker lock(&mutex);
    timeline = line;
}

int XoDiskFramePool::frameCount() const
{
    QMutexLocker lock(&mutex);
    return int(frameTable.size());
}

bool XoDiskFramePool::stored(int i) const
{
    QMutexLocker lock(&mutex);
    return i >= 0 && i < int(frameTable.size()) && frameTable[size_t(i)].size > 0;
}

int XoDiskFramePool::storedFrameCount() const
{
    QMutexLocker lock(&mutex);
    return storedFrames;
}

std::list<FreeExtent> XoDiskFramePool::extents() const
{
    QMutexLocker lock(&mutex);
    return freeExtents;
}

FrameEntry XoDiskFramePool::entry(int i) const
{
    QMutexLocker lock(&mutex);
    return i >= 0 && i < int(frameTable.size()) ? frameTable[size_t(i)] : FrameEntry{};
}

// Times the pool works with: inside 0 to the editor's 100-hour limit (not-a-number is 0), so
// every frame number fits an int.
static double poolTime(double t) { return t > 0 ? std::min(t, 356400.0) : 0.0; }

// Frames up to a time: none for a time that is not finite or not positive, at most the
// editor's 100-hour limit.
static int framesUpTo(double seconds, double fps)
{
    // Rounds to the nearest count: 4 s at 25 fps gives 100.5 and so 100 frames. The negated test
    // also catches not-a-number, for which n <= 0 would be false.
    const double n = seconds * fps + 0.5;
    if (!(n > 0)) return 0;
    return int(std::min(n, 356400.0 * std::max(fps, 1.0)));
}

void XoDiskFramePool::_allocate(int n)
{
    if (n > int(frameTable.size())) frameTable.resize(size_t(n));
}

// Accepts a time in the first half of its frame and refuses the second half. At 25 fps 0.41 s
// gives 10.25 and is frame 10, while 0.43 s gives 10.75, where 10 < 11 refuses it. The 0.001 lifts
// a product such as 9.9995 to frame 10.
bool XoDiskFramePool::frameTime(double t, int* index) const
{
    double f = t * fps;
    if (f < 0 || int(f + 0.001) < int(f + 0.501)) return false;
    *index = int(f + 0.001);
    return true;
}

void XoDiskFramePool::report(int code)
{
    if (widget) QCoreApplication::postEvent(widget, new XoFramePoolErrorEvent(code));
}

void XoDiskFramePool::repaint()
{
    if (widget) QMetaObject::invokeMethod(widget, "update", Qt::QueuedConnection);
}

// Returns 1 when stored and 0 after reporting an error code. The caller holds the mutex, as
// rleBuffer is shared with _load(), and has already grown the table to include i.
int XoDiskFramePool::_save(int i, t_XoPic* picture)
{
    size_t n = size_t(picture->width) * size_t(picture->height);
    size_t bound = XoRleBound(n);
    if (rleBuffer.size() < bound) {
        try {
            rleBuffer.resize(bound);
        } catch (const std::bad_alloc&) {
            report(ENOMEM);
            return 0;
        }
    }
    size_t size = XoRleEncode(reinterpret_cast<const uint8_t*>(picture->pix32), n, rleBuffer.data());
    // Freed first, so the new data can go into the space of the frame it replaces.
    _removeframe(i);
    int64_t offset = _preparetosave(i, int32_t(size));
    if (offset < 0) {
        report(errno ? errno : EIO);
        return 0;
    }
    ssize_t w = pwrite(fd, rleBuffer.data(), size, off_t(offset));
    if (w != ssize_t(size)) {
        int code = w < 0 ? errno : ENOSPC;
        // Give the space back; the entry stays unstored.
        frameTable[size_t(i)] = {offset, int32_t(size)};
        storedFrames++;
        _removeframe(i);
        report(code);
        return 0;
    }
    frameTable[size_t(i)] = {offset, int32_t(size)};
    storedFrames++;
    return 1;
}

// Takes the first hole that is large enough and cuts the space from its front: a request for 30
// from a hole at 100 of size 50 returns 100 and leaves 20 at 130. Without such a hole the frame
// goes to the end of the file; -1 means the seek failed.
int64_t XoDiskFramePool::_preparetosave(int, int32_t size)
{
    for (auto it = freeExtents.begin(); it != freeExtents.end(); ++it) {
        if (it->size >= size) {
            int64_t offset = it->offset;
            it->offset += size;
            it->size -= size;
            if (it->size == 0) freeExtents.erase(it);
            return offset;
        }
    }
    off_t end = lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : int64_t(end);
}

// Turns the frame's space into a hole, keeping the list sorted by offset and joining neighbours.
// With holes 0-100 and 150-200, freeing 100-150 first extends the left hole to 0-150, then takes
// in the right one, leaving 0-200. An entry that is not stored is ignored.
void XoDiskFramePool::_removeframe(int i)
{
    if (i < 0 || i >= int(frameTable.size()) || frameTable[size_t(i)].size <= 0) return;
    FrameEntry& e = frameTable[size_t(i)];
    int64_t a = e.offset, b = e.offset + e.size;
    auto it = freeExtents.begin();
    while (it != freeExtents.end() && it->offset + it->size < a) ++it;
    if (it != freeExtents.end() && it->offset <= b) {
        int64_t lo = std::min(it->offset, a), hi = std::max(it->offset + it->size, b);
        it->offset = lo;
        it->size = hi - lo;
        auto next = std::next(it);
        if (next != freeExtents.end() && next->offset == it->offset + it->size) {
            it->size += next->size;
            freeExtents.erase(next);
        }
    } else {
        freeExtents.insert(it, FreeExtent{a, b - a});
    }
    e.size = 0;
    storedFrames--;
    if (widget) QMetaObject::invokeMethod(widget, "redrawFrame", Qt::QueuedConnection, Q_ARG(int, i));
}

int XoDiskFramePool::_load(int i, t_XoPic* picture)
{
    const FrameEntry& e = frameTable[size_t(i)];
    if (rleBuffer.size() < size_t(e.size)) {
        try {
            rleBuffer.resize(size_t(e.size));
        } catch (const std::bad_alloc&) {
            report(ENOMEM);
            return 0;
        }
    }
    ssize_t r = pread(fd, rleBuffer.data(), size_t(e.size), off_t(e.offset));
    if (r != ssize_t(e.size)) {
        report(r < 0 ? errno : EIO);
        return 0;
    }
    size_t n = size_t(picture->width) * size_t(picture->height);
    if (XoRleDecode(rleBuffer.data(), size_t(e.size), reinterpret_cast<uint8_t*>(picture->pix32), n) < 0) {
        report(EIO);
        return 0;
    }
    return 1;
}

void XoDiskFramePool::clear()
{
    slumber();
    {
        QMutexLocker lock(&mutex);
        _clearImmediately(true);
    }
    repaint();
}

// The end is rounded up, so a partly covered last frame goes too: 2.4 to 3.0 s at 25 fps drops
// frames 60 to 74, and an end of 3.01 s would add frame 75. generation rises even when nothing is
// stored, so a frame rendering right now is refused afterwards.
void XoDiskFramePool::clear(double from, double to)
{
    slumber();
    QMutexLocker lock(&mutex);
    int a = std::max(0, int(from * fps + 0.5));
    int b = std::min(int(fps * to + 0.9999), int(frameTable.size()));
    generation++;
    // Once none is stored the rest of the range has nothing to drop.
    for (int i = a; i < b && storedFrames > 0; i++) _removeframe(i);
    if (currentIndex >= a && currentIndex < b) currentIndex = -1;
}

int XoDiskFramePool::_clearImmediately(bool all)
{
    QMutexLocker lock(&mutex);
    generation++;
    int removed = 0;
    if (all) {
        removed = storedFrames;
        for (auto& e : frameTable) e.size = 0;
        // The holes belong to the file contents that are cut away next, so they have to go with
        // them.
        freeExtents.clear();
        if (fd >= 0 && ftruncate(fd, 0) != 0) report(errno);
        currentIndex = -1;
        storedFrames = 0;
        return removed;
    }
    int n = int(frameTable.size());
    int a = std::max(0, int(rangeFrom * fps + 0.5));
    int b = std::min(int(fps * rangeTo + 0.5), n - 1);
    for (int i = 0; i < n; i++) {
        if ((i < a || i > b) && frameTable[size_t(i)].size > 0) {
            _removeframe(i);
            removed++;
        }
    }
    if (currentIndex >= 0 && (currentIndex < a || currentIndex >= b)) currentIndex = -1;
    return removed;
}

// Callers treat next as the end of the span the answer holds for. Without a timeline it is the
// 100-hour limit, so a loop that steps by it ends after one turn.
int XoDiskFramePool::probe(double t, double* next)
{
    // Model lock first, pool mutex never held here by the caller.
    XoAccessLocker model;
    VmTimeline* line;
    {
        QMutexLocker lock(&mutex);
        line = timeline;
    }
    if (!line) {
        *next = 356400;
        return 0;
    }
    return line->videoProbe(t, next);
}

bool XoDiskFramePool::_checkIfInzoned(double t)
{
    double next;
    return probe(t, &next) > 1;
}

int XoDiskFramePool::_clearImmediatelyOutzoned()
{
    // Probe first under the model lock, then remove under the pool mutex.
    std::vector<std::pair<double, double>> out;
    double from, to;
    {
        QMutexLocker lock(&mutex);
        from = rangeFrom;
        to = rangeTo;
    }
    for (double t = from; t < to;) {
        double next;
        int v = probe(t, &next);
        if (v <= 1) out.emplace_back(t, std::min(next, to));
        // The small step guarantees progress should next not lie beyond t.
        t = std::max(next, t + 0.00001);
    }
    QMutexLocker lock(&mutex);
    int removed = 0;
    for (auto [t, e] : out) {
        int a = std::max(0, int(t * fps + 0.5));
        int b = std::min(int(e * fps + 0.5), int(frameTable.size()));
        for (int i = a; i < b; i++) {
            if (frameTable[size_t(i)].size > 0) {
                _removeframe(i);
                removed++;
            }
        }
        if (currentIndex >= a && currentIndex < b) currentIndex = -1;
    }
    return removed;
}

// Saves the picture when its time is in the range and probes above 1; otherwise it just becomes
// the current picture. renderedIn is the generation a render started in: a different value now
// means a clear, a resize or a new graph came in between, and the frame is refused. addImage()
// passes the default -1, which skips that test.
bool XoDiskFramePool::_addImg(t_XoPic* picture, double t, int64_t renderedIn)
{
    bool inzoned = _checkIfInzoned(t); // model lock before the pool mutex
    QMutexLocker lock(&mutex);
    int i;
    if (!pic || !picture || !picture->pix32 || !frameTime(t, &i)) return false;
    if (renderedIn >= 0 && renderedIn != generation) return false;
    if (i >= int(frameTable.size())) _allocate(i + 25);
    t_XoPic* scaled = nullptr;
    if (picture->width != pic->width || picture->height != pic->height) {
        scaled = XoPicScale(picture, pic->width, pic->height);
        if (!scaled) return false;
        picture = scaled;
    }
    if (enabled && inzoned && rangeFrom <= t && t < rangeTo && fd >= 0) {
        if (_save(i, picture) && widget)
            QMetaObject::invokeMethod(widget, "redrawFrame", Qt::QueuedConnection, Q_ARG(int, i));
    } else {
        std::memcpy(pic->pix32, picture->pix32, size_t(pic->width) * pic->height * 4);
        currentIndex = i;
        time = t;
    }
    XoPicDelete(scaled);
    return true;
}

// Holds the thread back while frames are dropped and added, then kicks it. A disabled pool keeps
// one picture: clearAll is forced, and _addImg() copies the picture into pic instead of the file.
bool XoDiskFramePool::addImage(t_XoPic* picture, double t, bool clearAll)
{
    slumber();
    int removed = 0;
    if (!enabled) clearAll = true;
    if (clearAll) {
        removed = _clearImmediately(true);
    } else {
        removed = _clearImmediately(false);
        removed += _clearImmediatelyOutzoned();
    }
    bool result = _addImg(picture, t);
    _kick();
    if (removed > 1) repaint();
    return result;
}

// A disabled pool does not read the file and answers for its current frame alone.
bool XoDiskFramePool::setTime(double t)
{
    QMutexLocker lock(&mutex);
    int i;
    if (!frameTime(t, &i)) return false;
    if (!enabled) return i == currentIndex;
    if (i == currentIndex) return true;
    if (!pic || i >= int(frameTable.size()) || frameTable[size_t(i)].size <= 0 || !_load(i, pic)) return false;
    currentIndex = i;
    time = t;
    return true;
}

// Also moves the pool's current frame to t. The mutex stays locked across setTime(), which locks
// it again, so no other caller can replace the contents of pic before the copy.
bool XoDiskFramePool::copyFrame(double t, t_XoPic* buffer)
{
    QMutexLocker lock(&mutex);
    if (!buffer || !buffer->pix32 || !pic || buffer->width != pic->width || buffer->height != pic->height) return false;
    if (!setTime(t)) return false;
    std::memcpy(buffer->pix32, pic->pix32, size_t(pic->width) * pic->height * 4);
    return true;
}

// Ignores its arguments and tests the pool's own range, stopping at the first missing frame.
// Asking has a side effect: it interrupts the thread and kicks it, so a running pass starts over.
bool XoDiskFramePool::isReady(double, double)
{
    if (!enabled) return false;
    slumber();
    bool ready = false;
    {
        QMutexLocker lock(&mutex);
        int n = int(frameTable.size());
        if (n > 1) {
            ready = true;
            int a = std::max(0, int(rangeFrom * fps + 0.5));
            int b = std::min(int(fps * rangeTo + 0.5), n - 1);
            for (int i = a; i < b && ready; i++) ready = frameTable[size_t(i)].size > 0;
        }
    }
    _kick();
    return ready;
}

// Stored frames outside the new range stay for now; addImage() removes them on its next call.
void XoDiskFramePool::setRange(double from, double to)
{
    slumber();
    QMutexLocker lock(&mutex);
    if (from != rangeFrom || to != rangeTo) {
        rangeFrom = poolTime(from);
        rangeTo = poolTime(to);
        _allocate(framesUpTo(rangeTo, fps));
    }
}

void XoDiskFramePool::setTimeBase(double value)
{
    slumber();
    QMutexLocker lock(&mutex);
    if (value > 0 && value != fps) {
        fps = value;
        _allocate(framesUpTo(rangeTo, fps));
    }
}

void XoDiskFramePool::setVisibleRange(double from, double to)
{
    {
        QMutexLocker lock(&mutex);
        visibleFrom = poolTime(from);
        visibleTo = poolTime(to);
        _allocate(framesUpTo(to, fps));
    }
    repaint();
}

void XoDiskFramePool::setResolution(int w, int h, double a, int f)
{
    {
        QMutexLocker lock(&mutex);
        if (pic && pic->width == w && pic->height == h && aspect == a && fields == f) return;
    }
    clear();
    QMutexLocker lock(&mutex);
    t_XoPic* fresh = XoPicCreate(w, h, 32);
    if (!fresh) return;
    // The QImage uses the pixels of pic without copying them, so it goes before the picture and is
    // rebuilt over the new one.
    delete image;
    XoPicDelete(pic);
    pic = fresh;
    generation++;
    image = new QImage(reinterpret_cast<uchar*>(pic->pix32), w, h, w * 4, QImage::Format_ARGB32);
    width = w;
    height = h;
    x = y = 0;
    aspect = a;
    fields = f;
}

// Raising kicked makes a running pass stop at its next check, and slumbering then keeps run()
// idle. Further calls change nothing until _kick() resets the flag.
void XoDiskFramePool::slumber()
{
    if (!slumbering.exchange(true) && enabled) kicked = true;
}

void XoDiskFramePool::_kick()
{
    if (!enabled) return;
    // Setting kicked under wakeMutex closes the gap between the thread's test of it and its wait,
    // where the notification would be lost.
    std::lock_guard<std::mutex> lock(wakeMutex);
    kicked = true;
    slumbering = false;
    wakeUp.notify_all();
}

void XoDiskFramePool::run()
{
    while (!stopping) {
        for (;;) {
            // Discards the kick that slumber() raised as an interruption, so the thread waits
            // instead of spinning.
            if (slumbering) kicked = false;
            {
                std::unique_lock<std::mutex> lock(wakeMutex);
                // The wait also ends after a second without a kick, which picks up changes that do
                // not kick, such as setTimeline().
                if (!kicked && !stopping) wakeUp.wait_for(lock, std::chrono::milliseconds(1000));
                kicked = false;
            }
            if (stopping) return;
            bool idle;
            {
                QMutexLocker lock(&mutex);
                idle = !enabled || slumbering || !timeline || !pic;
            }
            if (!idle) break;
        }
        double from, to, rate;
        int count;
        {
            QMutexLocker lock(&mutex);
            from = rangeFrom;
            to = rangeTo;
            rate = fps;
            count = int(frameTable.size());
        }
        if (renderMode == 0) {
            _renderSegment(std::max(0, int(from * rate + 0.5)), std::min(int(rate * to + 0.5), count));
        } else if (renderMode == 1) {
            for (double t = from; t < to && !stopping && !kicked;) {
                double next;
                int v = probe(t, &next);
                if (v > 1) {
                    next = std::min(next, to);
                    _renderSegment(int(t * rate + 0.5), int(next * rate + 0.5));
                }
                t = std::max(next, t + 0.00001);
            }
        }
    }
}

void XoDiskFramePool::_renderSegment(int first, int end)
{
    int w, h, f;
    double a, rate;
    {
        QMutexLocker lock(&mutex);
        if (!pic) return;
        w = pic->width;
        h = pic->height;
        a = aspect;
        f = fields;
        rate = fps;
    }
    t_XoPic* frame = XoPicCreate(w, h, 32);
    if (!frame) return;
    for (int i = first; i < end && !kicked && enabled && !stopping; i++) {
        UMP_ProjectHandle graph;
        int64_t renderedIn;
        {
            // Graph and generation are read under one lock, so a later change shows up as a
            // different generation in _addImg(). The handle keeps the graph alive while it renders
            // without the mutex. A frame already stored, or a changed rate or size, leaves graph
            // empty and skips the render.
            QMutexLocker lock(&mutex);
            if (!stored(i) && rate == fps && pic && pic->width == w && pic->height == h) graph = project;
            renderedIn = generation;
        }
        if (graph) {
            double t = i / rate;
            QString error;
            int ok = TwumpRenderPicReady(graph.get(), frame->pix32, 1, t, f, w, h, a, rate, &error, 1);
            if (kicked || !enabled) break;
            if (ok > 0 && !_addImg(frame, t, renderedIn)) break;
        }
        // Pauses with the mutex free, also after skipped frames: a pass over 50 stored frames
        // takes at least 250 ms.
        QThread::msleep(5);
    }
    XoPicDelete(frame);
}

XoFramePoolErrorEvent::XoFramePoolErrorEvent(int code) : QEvent(vmEventType(VM_EV_FRAMEPOOL_ERROR)), code(code) {}

// While this is null createWidget() leaves widget as it is; without a widget, errors and repaints
// are dropped.
QWidget* (*XoDiskFramePool::widgetFactory)(XoDiskFramePool*, QWidget*) = nullptr;

void XoDiskFramePool::createWidget(QWidget* parent)
{
    if (widgetFactory) widget = widgetFactory(this, parent);
}
