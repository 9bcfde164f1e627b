/*
 * Keeps copies of rendered frames in a table indexed by frame number, so that setTime can show one
 * again without a new render. addImageResult grows the table when needed, makes room under the
 * byte limit, stores a copy and makes it current. The pools are linked through list and share the
 * counters, so storing in one may evict frames of another. One mutex guards this state; private
 * helpers expect the caller to hold it.
 */
#include "xoramframepool.h"

#include <QImage>

#include "xopic.h"

std::mutex XoRAMFramePool::access;
int64_t XoRAMFramePool::memoryLimit = 33554432;
int64_t XoRAMFramePool::bytesAllocated = 0;
int32_t XoRAMFramePool::framesAllocated = 0;
XoRAMFramePool* XoRAMFramePool::list = nullptr;

namespace {
// Widening before multiplying avoids int overflow. A 720 x 576 frame takes 1658880 bytes, so 20
// fit the initial limit of 33554432 and the 21st triggers eviction.
int64_t frameBytes(const t_XoPic* pic) { return int64_t(pic->width) * pic->height * 4; }
} // namespace

XoRAMFramePool::XoRAMFramePool()
{
    std::lock_guard<std::mutex> lock(access);
    next = list;
    if (list) list->prev = this;
    list = this;
}

XoRAMFramePool::~XoRAMFramePool()
{
    // Unlinking under the lock keeps free_some_memory of another pool from walking into this one.
    // clear() would lock the non-recursive mutex a second time, hence clearLocked.
    std::lock_guard<std::mutex> lock(access);
    clearLocked();
    slotTable.clear();
    if (prev)
        prev->next = next;
    else
        list = next;
    if (next) next->prev = prev;
}

// Rounds to the nearest frame: at 25 fps, 0.05 gives int(1.75) = 1 and 0.07 gives int(2.25) = 2.
int XoRAMFramePool::time2index(double t) const { return int(t * fps + 0.5); }

tag_ramfpi* XoRAMFramePool::nearest(double t)
{
    int i = time2index(t);
    if (i < 0 || i >= int(slotTable.size())) return nullptr;
    return &slotTable[size_t(i)];
}

bool XoRAMFramePool::stored(int index) const
{
    std::lock_guard<std::mutex> lock(access);
    return index >= 0 && index < int(slotTable.size()) && slotTable[size_t(index)].image;
}

void XoRAMFramePool::allocate(int n)
{
    // Only grows. Growth may move the slots and invalidate pointers from nearest, but image stays
    // valid because it points to a separately allocated QImage.
    if (n > int(slotTable.size())) slotTable.resize(size_t(n));
}

void XoRAMFramePool::remove(tag_ramfpi& slot)
{
    if (!slot.pic) return;
    if (image == slot.image) image = nullptr;
    bytesAllocated -= frameBytes(slot.pic);
    if (slot.image && slot.image->constBits() != reinterpret_cast<const uchar*>(slot.pic->pix32))
        bytesAllocated -= slot.image->sizeInBytes();
    // The QImage is built over pic's pixels without owning them, so it is deleted before pic.
    delete slot.image;
    XoPicDelete(slot.pic);
    slot.image = nullptr;
    slot.pic = nullptr;
    framesAllocated--;
}

void XoRAMFramePool::clearLocked()
{
    for (auto& slot : slotTable) remove(slot);
}

void XoRAMFramePool::clearLocked(double from, double to)
{
    for (auto& slot : slotTable)
        if (slot.pic && from <= slot.time && slot.time <= to) remove(slot);
}

void XoRAMFramePool::clear()
{
    std::lock_guard<std::mutex> lock(access);
    clearLocked();
}

void XoRAMFramePool::clear(double from, double to)
{
    std::lock_guard<std::mutex> lock(access);
    clearLocked(from, to);
}

void XoRAMFramePool::setTimeBase(double value)
{
    std::lock_guard<std::mutex> lock(access);
    if (value != fps) {
        fps = value;
        allocate(int(rangeTo * fps + 0.5));
    }
}

void XoRAMFramePool::setRangeLocked(double from, double to)
{
    if (from != rangeFrom || to != rangeTo) {
        rangeFrom = from;
        rangeTo = to;
        allocate(int(rangeTo * fps + 0.5));
    }
    // The 0.01 margins spare frames lying on the range's ends; from = 0 gives an empty interval
    // here.
    clearLocked(0, from - 0.01);
    clearLocked(to + 0.01, slotTable.size() / fps + 0.01);
}

void XoRAMFramePool::setRange(double from, double to)
{
    std::lock_guard<std::mutex> lock(access);
    setRangeLocked(from, to);
}

bool XoRAMFramePool::setTime(double t)
{
    std::lock_guard<std::mutex> lock(access);
    tag_ramfpi* slot = nearest(t);
    if (slot && slot->image) {
        image = slot->image;
        width = slot->pic->width;
        height = slot->pic->height;
        x = slot->pic->x;
        y = slot->pic->y;
        time = slot->time;
        return true;
    }
    image = nullptr;
    return false;
}

bool XoRAMFramePool::isReady(double, double)
{
    std::lock_guard<std::mutex> lock(access);
    int n = int(slotTable.size());
    if (n <= 1) return false;
    int a = std::max(0, int(rangeFrom * fps + 0.5));
    int b = std::min(int(fps * rangeTo + 0.5), n - 1);
    for (int i = a; i < b; i++)
        if (!slotTable[size_t(i)].image) return false;
    return true;
}

int XoRAMFramePool::addImageResult(t_XoPic* pic, double t, bool clearAll)
{
    if (!pic || !pic->pix32) return 0;
    std::unique_lock<std::mutex> lock(access);
    while (!nearest(t)) {
        if (t <= slotTable.size() / fps - 0.5 || t < 0) return 0;
        size_t before = slotTable.size();
        // Adding at 2 s to an empty table at 25 fps sets the range to [0, 12] and makes 300 slots,
        // so index 50 then fits.
        setRangeLocked(0, t + 10);
        if (slotTable.size() == before) return 0;
    }
    remove(*nearest(t));
    int result = 1;
    if (clearAll) {
        // clear() takes the same mutex, so it must be free here; the slot is looked up again
        // afterwards.
        lock.unlock();
        clear();
        lock.lock();
        if (!nearest(t)) return 0;
    } else if (memoryLimit > 0 && bytesAllocated + frameBytes(pic) > memoryLimit) {
        // This returns at least 1, so the frame is stored even if eviction could not free enough.
        result = free_some_memory(frameBytes(pic));
    }
    t_XoPic* copy = XoPicCopy(pic);
    if (!copy) return 0;
    tag_ramfpi& slot = *nearest(t);
    remove(slot); // another thread may have filled it while the lock was released
    slot.pic = copy;
    slot.image = new QImage(reinterpret_cast<uchar*>(copy->pix32), copy->width, copy->height, copy->width * 4,
                            QImage::Format_ARGB32);
    slot.time = t;
    bytesAllocated += frameBytes(copy);
    framesAllocated++;
    image = slot.image;
    width = copy->width;
    height = copy->height;
    x = copy->x;
    y = copy->y;
    time = t;
    return result;
}

int XoRAMFramePool::free_some_memory(int64_t bytes)
{
    // Other pools give up frames first, this one last; only this pool's own evictions show in the
    // result.
    for (XoRAMFramePool* p = list; p; p = p->next) {
        if (p == this) continue;
        if (bytesAllocated + bytes < memoryLimit) return 1;
        p->find_and_free(bytes);
    }
    return find_and_free(bytes);
}

int XoRAMFramePool::find_and_free(int64_t bytes)
{
    int result = 1;
    auto room = [&] { return bytesAllocated + bytes < memoryLimit; };
    for (auto& slot : slotTable) {
        if (room()) return result;
        if (slot.pic && !(rangeFrom < slot.time && slot.time < rangeTo)) {
            remove(slot);
            result = 2;
        }
    }
    if (room() || slotTable.empty()) return result;
    // The second pass goes backwards from the range's end and spares the current frame. Exact
    // comparison works because time is set from the same value as slot.time.
    int top = std::min(int(rangeTo * fps + 0.5), int(slotTable.size()) - 1);
    for (int i = top; i >= 0 && !room(); i--) {
        tag_ramfpi& slot = slotTable[size_t(i)];
        if (slot.pic && slot.time != time) {
            remove(slot);
            result = 3;
        }
    }
    return result;
}
