#include "common/fifo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// One thread writes and one reads (the encoder's coded-picture rings): each
// publishes its position with release and reads the other's with acquire.
inline uint32_t loadPos(const uint32_t& p)
{
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(p)).load(std::memory_order_acquire);
}
inline void storePos(uint32_t& p, uint32_t v) { std::atomic_ref<uint32_t>(p).store(v, std::memory_order_release); }

inline uint8_t* at(fifo* f, uint32_t pos) { return f->memory + static_cast<size_t>(pos) * f->itemSize; }

inline uint32_t wrap(const fifo* f, uint32_t pos) { return pos >= f->end ? pos - (f->end - f->start) : pos; }

} // namespace

extern "C" {

fifo* fifoNew(uint32_t capacity, uint32_t margin, uint32_t itemSize)
{
    if (capacity < margin || itemSize == 0) return nullptr;
    uint32_t front = margin ? margin - 1 : 0;
    uint64_t end = uint64_t(capacity) + front;
    uint64_t bytes = end * itemSize;
    if (bytes > 0xFFFFFFFFull) return nullptr;
    fifo* f = static_cast<fifo*>(std::calloc(1, sizeof(fifo)));
    if (!f) return nullptr;
    f->memory = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!f->memory) {
        std::free(f);
        return nullptr;
    }
    f->size = static_cast<uint32_t>(bytes);
    f->itemSize = itemSize;
    f->start = f->read = f->write = f->reserved = front;
    f->end = static_cast<uint32_t>(end);
    return f;
}

int fifoDelete(fifo* f)
{
    if (f) {
        std::free(f->memory);
        std::free(f);
    }
    return 0;
}

uint32_t fifoUsed(const fifo* f)
{
    const uint32_t w = loadPos(f->write), r = loadPos(f->read);
    return w >= r ? w - r : (f->end - r) + (w - f->start);
}

uint32_t fifoFreeSpace(const fifo* f)
{
    uint32_t ring = f->end - f->start;
    return ring ? ring - 1 - fifoUsed(f) : 0;
}

uint32_t fifoWrite(fifo* f, const void* items, uint32_t n)
{
    uint32_t freeItems = fifoFreeSpace(f);
    if (n > freeItems) n = freeItems;
    if (n == 0) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(items);
    uint32_t first = f->end - f->write;
    if (first > n) first = n;
    std::memcpy(at(f, f->write), src, size_t(first) * f->itemSize);
    if (n > first) std::memcpy(at(f, f->start), src + size_t(first) * f->itemSize, size_t(n - first) * f->itemSize);
    storePos(f->write, wrap(f, f->write + n));
    return n;
}

void* fifoWritePtr(fifo* f, uint32_t n)
{
    // Never hand out more than the free space: filling it would make the write
    // position reach the read position and lose the queued data.
    if (n > fifoFreeSpace(f)) {
        f->reserved = 0;
        return nullptr;
    }
    const uint32_t r = loadPos(f->read);
    if (f->write >= r) {
        uint32_t tail = f->end - f->write;
        if (n <= tail) {
            f->reserved = f->write;
            return at(f, f->write);
        }
        if (f->start > tail) {
            f->reserved = f->start - tail;
            return at(f, f->reserved);
        }
    } else if (f->write + n < r) {
        f->reserved = f->write;
        return at(f, f->write);
    }
    f->reserved = 0;
    return nullptr;
}

uint32_t fifoCommit(fifo* f, uint32_t n)
{
    if (f->reserved < f->start && f->reserved + n > f->start) {
        // Area assembled in the margin: its front part belongs to the ring's tail.
        uint32_t front = f->start - f->reserved;
        std::memcpy(at(f, f->write), at(f, f->reserved), size_t(front) * f->itemSize);
        storePos(f->write, f->reserved + n);
    } else if (f->reserved < f->start) {
        // Fewer items than the part that belonged before the wrap.
        std::memcpy(at(f, f->write), at(f, f->reserved), size_t(n) * f->itemSize);
        storePos(f->write, wrap(f, f->write + n));
    } else {
        storePos(f->write, wrap(f, f->write + n));
    }
    f->reserved = f->write;
    return n;
}

void* fifoReadPtr(fifo* f, uint32_t n)
{
    if (loadPos(f->write) < f->read && n > f->end - f->read) {
        // The writer is before the reader, so it works in neither the tail nor the margin.
        uint32_t tail = f->end - f->read;
        if (tail > f->start) return nullptr;
        uint32_t dest = f->start - tail;
        std::memmove(at(f, dest), at(f, f->read), size_t(tail) * f->itemSize);
        storePos(f->read, dest);
    }
    if (n <= fifoUsed(f)) return at(f, f->read);
    return nullptr;
}

void fifoConsume(fifo* f, uint32_t n)
{
    uint32_t used = fifoUsed(f);
    if (n > used) n = used;
    storePos(f->read, wrap(f, f->read + n));
}

} // extern "C"
