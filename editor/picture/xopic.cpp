// Picture buffers: creation, copies, mirroring, fields, crop, mix, deinterlace,
// scaling (through the scaler) and depth conversions.
#include "xopic.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "scaler.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by this macro, Clang through __has_feature. Either one switches
// on the poisoning in PixelBufferCache.
#define VM_PIC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_PIC_ASAN 1
#endif
#endif
#ifdef VM_PIC_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Counts live pictures. It is a plain integer, so the code here changes it through
// std::atomic_ref, as pictures may be made and deleted on several threads.
int32_t PicsAllocated = 0;

namespace {

// A negative size counts as zero, so copies and loops over the result do nothing.
size_t pixels(const t_XoPic* p) { return size_t(std::max<int>(p->width, 0)) * size_t(std::max<int>(p->height, 0)); }

// The limit is the largest int16_t, to which createPicture narrows both sizes. Zero is allowed and
// gives an empty picture.
bool validSize(int w, int h) { return w >= 0 && h >= 0 && w <= 32767 && h <= 32767; }

// Frame-sized pixel buffers are kept for the next picture: the C library serves them by mapping
// fresh pages, and every frame of a render would pay a page fault per 4 KiB to clear them. Kept
// buffers are poisoned for AddressSanitizer, so a use after XoPicDelete is still reported.
class PixelBufferCache {
public:
    static constexpr size_t kMinBytes = 256 * 1024;
    static constexpr size_t kMaxBytes = 128u * 1024 * 1024; // all kept buffers together
    static constexpr int kSlots = 32;                       // a render on every core holds a few pictures at once

    // Returns null when nothing fits, and pixelAlloc then asks malloc. The buffer still holds the
    // pixels of its last picture, so the caller has to clear or overwrite them.
    void* take(size_t bytes)
    {
        if (bytes < kMinBytes) return nullptr;
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex_);
        // A buffer this thread gave back first: its lines may still be in this core's caches.
        for (const bool own : {true, false})
            for (int i = count_; i-- > 0;) {
                // A kept buffer of 8 MiB serves requests from 4 to 8 MiB. For 3 MiB its half is
                // larger than the request, and it is passed over.
                Entry& e = slots_[i];
                // A buffer much larger than asked for stays for a picture of its own size.
                if (e.capacity < bytes || e.capacity / 2 > bytes || (own && e.giver != self)) continue;
                void* p = e.data;
                total_ -= e.capacity;
#ifdef VM_PIC_ASAN
                ASAN_UNPOISON_MEMORY_REGION(p, e.capacity);
#endif
                // The last entry fills the gap, so the used slots stay at 0 to count_ - 1.
                slots_[i] = slots_[--count_];
                return p;
            }
        return nullptr;
    }

    // Keeps the buffer or frees it.
    void give(void* p)
    {
        if (!p) return;
        // Asking malloc for the block's size spares the pictures from storing it. The pointer must
        // therefore be the start of a malloc block.
        const size_t capacity = malloc_usable_size(p);
        if (capacity >= kMinBytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            // With all slots taken or the total at its limit, the buffer falls through to
            // std::free, which runs after the lock is released.
            if (count_ < kSlots && total_ + capacity <= kMaxBytes) {
#ifdef VM_PIC_ASAN
                ASAN_POISON_MEMORY_REGION(p, capacity);
#endif
                slots_[count_++] = {p, capacity, std::this_thread::get_id()};
                total_ += capacity;
                return;
            }
        }
        std::free(p);
    }

private:
    struct Entry {
        void* data;
        size_t capacity;
        std::thread::id giver;
    };
    // Guards the slots, their count and the total, which has to equal the capacities of the used
    // slots added up.
    std::mutex mutex_;
    Entry slots_[kSlots] = {};
    int count_ = 0;
    size_t total_ = 0;
};

// Never destroyed: pictures are deleted by static destructors of other files too.
PixelBufferCache& pixelBuffers()
{
    static PixelBufferCache* cache = new PixelBufferCache;
    return *cache;
}

// Both sources give malloc blocks, so the result may go to std::free as well as back to the cache.
// The contents are undefined.
void* pixelAlloc(size_t bytes)
{
    if (void* p = pixelBuffers().take(bytes)) return p;
    return std::malloc(bytes);
}

// Each thread has its own offer. buffer is the memory still on offer, and lent is the same memory
// once a picture has taken it.
thread_local XoPicFrameOffer::State t_frameOffer;

// Zeroed, so the pixel pointers start as null; the other functions take null to mean that a depth
// is absent.
t_XoPic* newRecord()
{
    auto* p = static_cast<t_XoPic*>(std::calloc(1, sizeof(t_XoPic)));
    return p;
}

// Overlap of two placed rectangles in absolute coordinates.
struct Overlap {
    // right and bottom lie one past the last pixel, so a width is right - left.
    int left, top, right, bottom;
    bool empty() const { return right <= left || bottom <= top; }
};
// Spans 0 to 100 and 60 to 160 overlap from 60 to 100. Separate ones end with right <= left or
// bottom <= top, which empty() reports.
Overlap overlapOf(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return {std::max(ax, bx), std::max(ay, by), std::min(ax + aw, bx + bw), std::min(ay + ah, by + bh)};
}

// per is the number of T in a pixel: 1 for _color_t, 4 for 16-bit channels. Subtracting each
// picture's own position turns the absolute overlap into a row and column of its buffer.
template <class T>
void copyOverlap(T* dst, int dx, int dy, int dw, const T* src, int sx, int sy, int sw, const Overlap& o, int per)
{
    if (o.empty()) return;
    const size_t n = size_t(o.right - o.left) * per;
    for (int line = o.top; line < o.bottom; ++line)
        std::memcpy(dst + (size_t(line - dy) * dw + (o.left - dx)) * per,
                    src + (size_t(line - sy) * sw + (o.left - sx)) * per, n * sizeof(T));
}

int scaleBgra(const _color_t* src, int srcStride, int sw, int sh, _color_t* dst, int dstStride, int dw, int dh,
              uint32_t filter)
{
    return Scaler(0, FOURCC_BGRA, src, srcStride, sw, sh, FOURCC_BGRA, dst, dstStride, dw, dh, nullptr, filter, nullptr,
                  nullptr);
}

} // namespace

namespace {

// Only 32-bit pictures can come back uncleared; the other depths are zeroed whatever clear says. A
// wrong depth, a wrong size and a failed allocation all give null and leave the count alone.
t_XoPic* createPicture(int width, int height, int depth, bool clear)
{
    if (depth != 16 && depth != 32 && depth != 64) return nullptr;
    if (!validSize(width, height)) return nullptr;
    t_XoPic* p = newRecord();
    if (!p) return nullptr;
    p->width = int16_t(width);
    p->height = int16_t(height);
    const size_t n = size_t(width) * size_t(height);
    void* buf = nullptr;
    if (depth == 32 && !clear && t_frameOffer.buffer && width == t_frameOffer.width &&
        height == t_frameOffer.height) {
        // The frame's own memory, offered by the render that asked for this picture.
        buf = t_frameOffer.buffer;
        t_frameOffer.lent = buf;
        // An offer serves one picture. The next one of the same size gets memory of its own
        // instead of sharing the frame.
        t_frameOffer.buffer = nullptr;
        p->pix32 = static_cast<_color_t*>(buf);
    } else if (depth == 32) {
        // The 16 extra bytes also keep the request above zero for an empty picture, so null can
        // only mean that memory ran out.
        buf = pixelAlloc(n * 4 + 16);
        if (buf && clear) std::memset(buf, 0, n * 4);
        p->pix32 = static_cast<_color_t*>(buf);
    } else if (depth == 64) {
        // At least one byte is requested, because calloc may answer a request for zero with null,
        // which would look like a failure.
        buf = std::calloc(n ? n * 8 : 1, 1);
        p->pix64 = static_cast<uint16_t*>(buf);
    } else {
        buf = std::calloc(n ? n * 2 : 1, 1);
        p->pix16 = static_cast<uint16_t*>(buf);
    }
    if (!buf) {
        std::free(p);
        return nullptr;
    }
    std::atomic_ref<int32_t>(PicsAllocated).fetch_add(1, std::memory_order_relaxed);
    return p;
}

} // namespace

// Pictures made here are cleared, and for that reason never take the frame's offered memory.
extern "C" t_XoPic* XoPicCreate(int width, int height, int depth) { return createPicture(width, height, depth, true); }

// What plug-ins look up by name (dlsym): a 32-bit picture whose pixels are not cleared, for a
// plug-in that writes every one of them at once (clearing them first would write the frame
// twice). Freed with XoPicDelete like any picture. Executables that link the pictures publish it
// (see pictureexports.list).
extern "C" __attribute__((visibility("default"), used)) t_XoPic* VmHostPicCreate32Uncleared(int width, int height)
{
    return createPicture(width, height, 32, false);
}

// Null is accepted. Borrowed frame memory is recognised by this thread's offer, so such a picture
// has to be deleted on the thread that made it and while that offer is in force.
extern "C" void XoPicDelete(t_XoPic* pic)
{
    if (!pic) return;
    if (pic->pix32 && pic->pix32 == t_frameOffer.lent)
        t_frameOffer.lent = nullptr; // the frame's memory
    else
        pixelBuffers().give(pic->pix32);
    std::free(pic->pix64);
    std::free(pic->pix16);
    std::free(pic);
    std::atomic_ref<int32_t>(PicsAllocated).fetch_sub(1, std::memory_order_relaxed);
}

// The buffer must hold width * height * 4 bytes without line padding. The previous offer is kept
// in outer_ and put back by the destructor, so offers can nest if they end in reverse order.
XoPicFrameOffer::XoPicFrameOffer(void* buffer, int width, int height) : outer_(t_frameOffer)
{
    t_frameOffer = {buffer, width, height, nullptr};
}

XoPicFrameOffer::~XoPicFrameOffer() { t_frameOffer = outer_; }

// Adds up the depths that are present. 1920 x 1080 with 32-bit pixels alone gives 2073600 * 4 + 24
// = 8294424.
extern "C" long XoPicRAM(t_XoPic* pic)
{
    if (!pic) return 0;
    const long n = long(pixels(pic));
    long bytes = 24; // the record as plug-ins count it
    if (pic->pix32) bytes += n * 4;
    if (pic->pix64) bytes += n * 8;
    if (pic->pix16) bytes += n * 2;
    return bytes;
}

extern "C" t_XoPic* XoPicCopy(t_XoPic* pic)
{
    if (!pic) return nullptr;
    t_XoPic* p = newRecord();
    if (!p) return nullptr;
    *p = *pic;
    // The assignment also copied the source's buffer addresses. They are cleared before the first
    // allocation, so that the failure path frees only what belongs to the copy.
    p->pix32 = nullptr;
    p->pix64 = nullptr;
    p->pix16 = nullptr;
    const size_t n = pixels(pic);
    bool ok = true;
    if (pic->pix32) {
        p->pix32 = static_cast<_color_t*>(pixelAlloc(n * 4 + 16));
        if (p->pix32) std::memcpy(p->pix32, pic->pix32, n * 4);
        ok = ok && p->pix32;
    }
    // After a failure the remaining depths are skipped, and everything allocated so far is freed
    // below.
    if (pic->pix64 && ok) {
        p->pix64 = static_cast<uint16_t*>(std::malloc(n ? n * 8 : 1));
        if (p->pix64) std::memcpy(p->pix64, pic->pix64, n * 8);
        ok = ok && p->pix64;
    }
    if (pic->pix16 && ok) {
        p->pix16 = static_cast<uint16_t*>(std::malloc(n ? n * 2 : 1));
        if (p->pix16) std::memcpy(p->pix16, pic->pix16, n * 2);
        ok = ok && p->pix16;
    }
    if (!ok) {
        std::free(p->pix32);
        std::free(p->pix64);
        std::free(p->pix16);
        std::free(p);
        return nullptr;
    }
    std::atomic_ref<int32_t>(PicsAllocated).fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Only the 32-bit pixels are mirrored; the copy shares no buffer with its source.
extern "C" t_XoPic* XoPicCopyVMirror(t_XoPic* pic)
{
    if (!pic) return nullptr;
    t_XoPic* p = newRecord();
    if (!p) return nullptr;
    p->x = pic->x;
    p->y = pic->y;
    p->width = pic->width;
    p->height = pic->height;
    p->tag = pic->tag;
    if (pic->pix32) {
        const size_t w = size_t(std::max<int>(pic->width, 0));
        const int h = pic->height;
        p->pix32 = static_cast<_color_t*>(pixelAlloc(pixels(pic) ? pixels(pic) * 4 : 1));
        if (!p->pix32) {
            std::free(p);
            return nullptr;
        }
        // The height is used as it stands; a negative one runs no rows, matching the zero from
        // pixels().
        for (int r = 0; r < h; ++r) std::memcpy(p->pix32 + size_t(r) * w, pic->pix32 + size_t(h - 1 - r) * w, w * 4);
    }
    std::atomic_ref<int32_t>(PicsAllocated).fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Swaps rows from both ends toward the middle, in place. An odd height leaves the centre row where
// it is.
extern "C" void XoPicVMirror(t_XoPic* pic)
{
    if (!pic || !pic->pix32) return;
    const size_t w = size_t(std::max<int>(pic->width, 0));
    const int h = pic->height;
    for (int r = 0; r < h / 2; ++r)
        std::swap_ranges(pic->pix32 + size_t(r) * w, pic->pix32 + size_t(r + 1) * w,
                         pic->pix32 + size_t(h - 1 - r) * w);
}

// Lines are matched by their absolute y, so even and odd refer to the frame both pictures are
// placed in and not to rows of either buffer.
extern "C" void XoPicCopyField(t_XoPic* target, t_XoPic* source, int field)
{
    // Only lines the source holds are copied, and at most the narrower width.
    const int w = std::max(0, std::min<int>(target->width, source->width));
    auto copyLines = [&](auto* dst, auto* src, int per) {
        for (int n = target->y; n < target->y + target->height; ++n) {
            const bool even = (n & 1) == 0;
            if (!((even && field != 0) || (!even && field == 0))) continue;
            const int srow = n - source->y;
            if (srow < 0 || srow >= source->height) continue;
            std::memcpy(dst + size_t(n - target->y) * target->width * per, src + size_t(srow) * source->width * per,
                        size_t(w) * per * sizeof(*dst));
        }
    };
    if (target->pix64 && source->pix64) copyLines(target->pix64, source->pix64, 4);
    if (target->pix32 && source->pix32) copyLines(target->pix32, source->pix32, 1);
}

// Rebuilds one field in place from the other. Field 0 overwrites the even rows from the odd ones,
// any other value the odd rows from the even ones.
extern "C" void XoPicExtendField(t_XoPic* pic, int field)
{
    // A single line has no other field to rebuild from.
    if (!pic || !pic->pix32 || pic->width < 1 || pic->height < 2) return;
    const size_t w = size_t(pic->width);
    const int h = pic->height;
    auto* px = reinterpret_cast<uint8_t*>(pic->pix32);
    auto row = [&](int r) { return px + size_t(r) * w * 4; };
    const int parity = field ? 1 : 0;
    int r = 1;
    if (parity == 0) {
        // Row 0 has no row above it to average with, so it repeats row 1.
        std::memcpy(row(0), row(1), w * 4);
        r = 2;
    }
    for (; r < h - 1; r += 2) {
        const uint8_t *a = row(r - 1), *b = row(r + 1);
        uint8_t* d = row(r);
        // Averages byte by byte, alpha included, and rounds down: 10 and 13 give 11.
        for (size_t i = 0; i < w * 4; ++i) d[i] = uint8_t((a[i] + b[i]) >> 1);
    }
    // The last row has no row below it. With 4 rows and parity 1, row 1 is averaged by the loop
    // and row 3 repeats row 2 here.
    if (((h - 1) & 1) == parity) std::memcpy(row(h - 1), row(h - 2), w * 4);
}

// Works on a copy and leaves the source alone. A null picture gives null, because XoPicCopy
// returns that.
extern "C" t_XoPic* XoPicField(t_XoPic* pic, int field)
{
    t_XoPic* p = XoPicCopy(pic);
    if (p) XoPicExtendField(p, field);
    return p;
}

// The target's own position and size decide what is cut out. Each depth the target holds is
// cleared first, so parts beyond the source, or a depth the source lacks, end as zeros.
extern "C" void XoPicCropStatic(t_XoPic* target, t_XoPic* source)
{
    const Overlap o = overlapOf(source->x, source->y, source->width, source->height, target->x, target->y,
                                target->width, target->height);
    const size_t n = pixels(target);
    if (target->pix32) {
        std::memset(target->pix32, 0, n * 4);
        if (source->pix32)
            copyOverlap(target->pix32, target->x, target->y, target->width, source->pix32, source->x, source->y,
                        source->width, o, 1);
    }
    if (target->pix64) {
        std::memset(target->pix64, 0, n * 8);
        if (source->pix64)
            copyOverlap(target->pix64, target->x, target->y, target->width, source->pix64, source->x, source->y,
                        source->width, o, 4);
    }
}

// The rectangle is in absolute coordinates and may reach beyond the picture, where the result
// stays zero. 32-bit and 64-bit pixels are both carried over, 16-bit ones are not.
extern "C" t_XoPic* XoPicCrop(t_XoPic* pic, int x, int y, int width, int height)
{
    if (!pic->pix32 && !pic->pix64) return nullptr;
    const Overlap o = overlapOf(pic->x, pic->y, pic->width, pic->height, x, y, width, height);
    t_XoPic* p = nullptr;
    if (pic->pix32) {
        p = XoPicCreate(width, height, 32);
        if (!p) return nullptr;
        p->x = int16_t(x);
        p->y = int16_t(y);
        p->tag = pic->tag;
        copyOverlap(p->pix32, x, y, width, pic->pix32, pic->x, pic->y, pic->width, o, 1);
    }
    if (pic->pix64) {
        // The 32-bit part has already made the record, so only the second buffer is added. On
        // failure XoPicDelete frees both the record and its first buffer.
        if (p) {
            p->pix64 = static_cast<uint16_t*>(std::calloc(pixels(p) ? pixels(p) * 8 : 1, 1));
            if (!p->pix64) {
                XoPicDelete(p);
                return nullptr;
            }
        } else {
            p = XoPicCreate(width, height, 64);
            if (!p) return nullptr;
            p->x = int16_t(x);
            p->y = int16_t(y);
            p->tag = pic->tag;
        }
        copyOverlap(p->pix64, x, y, width, pic->pix64, pic->x, pic->y, pic->width, o, 4);
    }
    return p;
}

// The result covers only the area common to both pictures and is placed at that area's corner.
extern "C" t_XoPic* XoPicMix(t_XoPic* a, t_XoPic* b, double weight)
{
    if (!a->pix32 || !b->pix32) return nullptr;
    const Overlap o = overlapOf(a->x, a->y, a->width, a->height, b->x, b->y, b->width, b->height);
    // Pictures that do not overlap have nothing to mix.
    if (o.empty()) return nullptr;
    t_XoPic* p = XoPicCreate(o.right - o.left, o.bottom - o.top, 32);
    if (!p) return nullptr;
    p->x = int16_t(o.left);
    p->y = int16_t(o.top);
    // Fixed point with 12 bits: 0 gives a and 1 gives b. A weight of 0.25 becomes 1024, which
    // mixes 200 and 100 to 175. The weight has to lie within 0 to 1, as the sums are not clamped.
    const int w = int(weight * 4096.0);
    auto* d = reinterpret_cast<uint8_t*>(p->pix32);
    const auto* pa = reinterpret_cast<const uint8_t*>(a->pix32);
    const auto* pb = reinterpret_cast<const uint8_t*>(b->pix32);
    const int n = (o.right - o.left) * 4;
    for (int line = o.top; line < o.bottom; ++line) {
        const uint8_t* ra = pa + (size_t(line - a->y) * a->width + (o.left - a->x)) * 4;
        const uint8_t* rb = pb + (size_t(line - b->y) * b->width + (o.left - b->x)) * 4;
        for (int i = 0; i < n; ++i) *d++ = uint8_t((ra[i] * (4096 - w) + rb[i] * w) >> 12);
    }
    return p;
}

// Smooths only the pixels that look combed. Without a target a new picture of the source's size is
// filled. Without a source the target is both, and the result goes through a temporary picture,
// because rows still to be judged need their neighbours unchanged.
extern "C" t_XoPic* XoPicDeinterlace(t_XoPic* target, t_XoPic* source, int, int threshold, int sensitivity, int)
{
    t_XoPic* result = target;
    t_XoPic* temp = nullptr;
    t_XoPic* created = nullptr;
    if (!target) {
        if (!source || !source->pix32) return nullptr;
        created = XoPicCreate(source->width, source->height, 32);
        if (!created) return nullptr;
        target = result = created;
    } else if (!source) {
        source = target;
        temp = XoPicCreate(target->width, target->height, 32);
        if (!temp) return nullptr;
    }
    t_XoPic* out = temp ? temp : target;
    if (!source->pix32 || !out->pix32) {
        XoPicDelete(temp);
        return result;
    }
    if (threshold == 0) threshold = 10;
    if (sensitivity == 0) sensitivity = 20;
    // The cap keeps the product in score within an int: 180 * 180 * 255 * 255 = 2106810000.
    if (sensitivity > 180) sensitivity = 180;
    const int k = sensitivity * sensitivity;
    // The factor 4 matches the weights 1 + 2 + 1 with which the scores of three rows are added
    // below.
    const int limit = 4 * threshold * threshold;
    const int W = std::min<int>(source->width, out->width), H = std::min<int>(source->height, out->height);
    const auto* s = reinterpret_cast<const uint8_t*>(source->pix32);
    auto* d = reinterpret_cast<uint8_t*>(out->pix32);
    const size_t sStride = size_t(source->width) * 4, dStride = size_t(out->width) * 4;
    // Rows -1 and H are mirrored to 1 and H - 2 (kept inside very short pictures).
    auto mirror = [&](int r) { return std::clamp(r < 0 ? -r : r >= H ? 2 * H - 2 - r : r, 0, H - 1); };
    // A score is high when the rows above and below both differ from this one in the same
    // direction. It is lowered by how much those two differ from each other, so a plain vertical
    // gradient is left alone.
    auto score = [&](int x, int r) -> int {
        // Rows outside the picture count as zero, so the first and last rows are judged from two
        // scores.
        if (r < 0 || r >= H) return 0;
        const uint8_t* p = s + size_t(mirror(r - 1)) * sStride + size_t(x) * 4;
        const uint8_t* c = s + size_t(r) * sStride + size_t(x) * 4;
        const uint8_t* n = s + size_t(mirror(r + 1)) * sStride + size_t(x) * 4;
        int t[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int pn = p[ch] - n[ch];
            // With 100 above and below and 120 between, the product is 400 and nothing is
            // subtracted. If all three channels are alike, the weighted sum is 4000.
            t[ch] = (p[ch] - c[ch]) * (n[ch] - c[ch]) - ((k * pn * pn) >> 12);
        }
        return t[0] + 3 * t[2] + 6 * t[1];
    };
    for (int x = 0; x < W; ++x) {
        // The three scores slide down the column, so each row is scored once although it counts
        // for three rows.
        int prev = 0, cur = score(x, 0);
        for (int r = 0; r < H; ++r) {
            const int next = score(x, r + 1);
            const uint8_t* c = s + size_t(r) * sStride + size_t(x) * 4;
            uint8_t* o = d + size_t(r) * dStride + size_t(x) * 4;
            if (prev + 2 * cur + next > limit) {
                const uint8_t* p = s + size_t(mirror(r - 1)) * sStride + size_t(x) * 4;
                const uint8_t* n = s + size_t(mirror(r + 1)) * sStride + size_t(x) * 4;
                // Blends with weights 1, 2 and 1: 100, 120 and 100 give 110.
                for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t((p[ch] + 2 * c[ch] + n[ch]) >> 2);
                o[3] = 0;
            } else {
                std::memcpy(o, c, 4);
            }
            prev = cur;
            cur = next;
        }
    }
    // Copied row by row, because the strides belong to two separate pictures.
    if (temp) {
        for (int r = 0; r < H; ++r)
            std::memcpy(reinterpret_cast<uint8_t*>(target->pix32) + size_t(r) * target->width * 4,
                        d + size_t(r) * dStride, size_t(W) * 4);
        XoPicDelete(temp);
    }
    return result;
}

// Stretches to the given size without keeping proportions. The position and the tag are taken over
// unchanged, and only the 32-bit pixels are scaled.
extern "C" t_XoPic* XoPicScale(t_XoPic* pic, int width, int height)
{
    if (!pic || !pic->pix32) return nullptr;
    t_XoPic* p = XoPicCreate(width, height, 32);
    if (!p) return nullptr;
    p->x = pic->x;
    p->y = pic->y;
    p->tag = pic->tag;
    scaleBgra(pic->pix32, pic->width * 4, pic->width, pic->height, p->pix32, width * 4, width, height, 1);
    return p;
}

extern "C" t_XoPic* XoPicScaleSmooth(t_XoPic* pic, int width, int height) { return XoPicScale(pic, width, height); }

// Mode 0 stretches, mode 1 fits the whole source and puts colour beside it. A target passed in
// brings its own size, and width and height are then ignored.
extern "C" t_XoPic* XoPicScaleProportional(t_XoPic* target, t_XoPic* source, int width, int height, int mode,
                                           _color_t colour)
{
    t_XoPic* created = nullptr;
    if (!target) {
        if (width > 8192 || height > 8192) return nullptr;
        created = target = XoPicCreate(width, height, 32);
        if (!target) return nullptr;
        target->x = source->x;
        target->y = source->y;
        target->tag = source->tag;
    } else {
        width = target->width;
        height = target->height;
    }
    if (!source->pix32 || !target->pix32 || source->width <= 0 || source->height <= 0) {
        // A picture created here is dropped when the source has no 32-bit pixels. A target of the
        // caller is handed back in any case.
        if (created && !source->pix32) {
            XoPicDelete(created);
            return nullptr;
        }
        return target;
    }
    if (mode == 0) {
        scaleBgra(source->pix32, source->width * 4, source->width, source->height, target->pix32, width * 4, width,
                  height, 1);
    } else if (mode == 1) {
        const double sx = double(width) / source->width, sy = double(height) / source->height;
        // The smaller ratio keeps the whole source visible: 400 x 300 into 200 x 200 gives 0.5, so
        // w2 = 200, h2 = 150 and oy = 25.
        const double f = sy <= sx ? sy : sx;
        const int w2 = int(source->width * f + 0.001), h2 = int(source->height * f + 0.001);
        const int ox = (width - w2) / 2, oy = (height - h2) / 2;
        scaleBgra(source->pix32, source->width * 4, source->width, source->height,
                  target->pix32 + size_t(oy) * width + ox, width * 4, w2, h2, 1);
        _color_t* px = target->pix32;
        auto fillLine = [&](int line, int from, int count) {
            for (int i = 0; i < count; ++i) px[size_t(line) * width + from + i] = colour;
        };
        for (int l = 0; l < oy; ++l) {
            fillLine(l, 0, width);
            if (oy + h2 + l < height) fillLine(oy + h2 + l, 0, width);
        }
        for (int l = 0; l < height; ++l) {
            fillLine(l, 0, ox);
            if (ox + w2 + ox <= width) fillLine(l, ox + w2, ox);
        }
    }
    // Other modes: the target is returned as it was.
    return target;
}

// box holds left, top, right and bottom as fractional positions. The result takes in the pixels
// the box touches, and the alpha at its border is lowered by the share of a pixel left uncovered.
extern "C" t_XoPic* XoPicScaleToBox(t_XoPic* pic, double* box)
{
    if (!pic || !pic->pix32 || pic->width <= 0 || pic->height <= 0) return nullptr;
    // The small addition lets 9.9999 count as 10 instead of being cut to 9.
    auto edge = [](double v) { return int(v + 0.001); };
    const int x0 = edge(box[0]), y0 = edge(box[1]);
    int x1 = edge(box[2]), y1 = edge(box[3]);
    // The far edges are rounded up, so a right edge of 10.4 gives 11. A box that would end up
    // empty is widened to one pixel.
    if (x1 < box[2]) ++x1;
    if (x1 == x0) x1 = x0 + 1;
    if (y1 < box[3]) ++y1;
    if (y1 == y0) y1 = y0 + 1;
    const int W = x1 - x0, H = y1 - y0;
    if (W <= 0 || H <= 0) return nullptr;
    t_XoPic* p = XoPicCreate(W, H, 32);
    if (!p) return nullptr;
    p->x = int16_t(x0);
    p->y = int16_t(y0);
    p->tag = pic->tag;
    auto cover = [](double v) { return std::clamp(int(v * 256.0), 0, 256); };
    // Gives the coverage in 256ths: with a left edge at 10.25, column 10 is covered by 0.75, which
    // is 192. Pixels inside the border count as 256.
    auto coverAt = [&](int i, int n, int base, double lo, double hi) {
        if (i == 0) return cover(base + 1 - lo);
        if (i == n - 1) return cover(hi - (base + n - 1));
        return 256;
    };
    const int sw = pic->width, sh = pic->height;
    const auto* s = reinterpret_cast<const uint8_t*>(pic->pix32);
    auto* d = reinterpret_cast<uint8_t*>(p->pix32);
    for (int r = 0; r < H; ++r) {
        // Splits the source position into a whole row and 256ths of the way to the next. From 100
        // rows to 200, row 3 falls on 1.5, so iy = 1 and fy = 128. The second row stays on the
        // last one at the bottom.
        const double fyF = double(r) * sh / H;
        const int iy = std::clamp(int(fyF), 0, sh - 1);
        const int fy = int((fyF - int(fyF)) * 256.0);
        const int iy2 = iy + 1 < sh ? iy + 1 : iy;
        const int cy = coverAt(r, H, y0, box[1], box[3]);
        for (int c = 0; c < W; ++c) {
            const double fxF = double(c) * sw / W;
            const int ix = std::clamp(int(fxF), 0, sw - 1);
            const int fx = int((fxF - int(fxF)) * 256.0);
            const int ix2 = ix + 1 < sw ? ix + 1 : ix;
            const uint8_t* p00 = s + (size_t(iy) * sw + ix) * 4;
            const uint8_t* p01 = s + (size_t(iy) * sw + ix2) * 4;
            const uint8_t* p10 = s + (size_t(iy2) * sw + ix) * 4;
            const uint8_t* p11 = s + (size_t(iy2) * sw + ix2) * 4;
            uint8_t* o = d + (size_t(r) * W + c) * 4;
            // The four weights add up to 256 * 256 = 65536, so shifting by 16 brings the sum back
            // to a byte.
            for (int ch = 0; ch < 4; ++ch)
                o[ch] = uint8_t((p00[ch] * (256 - fy) * (256 - fx) + p10[ch] * fy * (256 - fx) +
                                 p01[ch] * (256 - fy) * fx + p11[ch] * fy * fx) >>
                                16);
            const int cx = coverAt(c, W, x0, box[0], box[2]);
            // Only alpha fades at the border, the colours stay. Where row and column are both half
            // covered, 128 * 128 = 16384 turns an alpha of 200 into 50. Fully covered pixels reach
            // 65536 and are skipped.
            if (cx * cy < 65536) o[3] = uint8_t((o[3] * cx * cy) >> 16);
        }
    }
    return p;
}

// Keeps the upper five bits of each channel, with red highest and the top bit zero: red 255, green
// 128 and blue 0 give 32256. The picture needs 32-bit pixels, and the caller frees the buffer with
// std::free.
extern "C" uint16_t* XoPicToBuf16(t_XoPic* pic)
{
    const size_t n = pixels(pic);
    auto* out = static_cast<uint16_t*>(std::malloc(n ? n * 2 : 1));
    if (!out) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        const _color_t c = pic->pix32[i];
        out[i] = uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    }
    return out;
}

// Writes blue, green, red without line padding, so a line of 5 pixels takes 15 bytes. The caller
// frees the buffer with std::free.
extern "C" unsigned char* XoPicToBuf24(t_XoPic* pic)
{
    const size_t n = pixels(pic);
    auto* out = static_cast<unsigned char*>(std::malloc(n ? n * 3 : 1));
    if (!out) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        out[3 * i] = pic->pix32[i].b;
        out[3 * i + 1] = pic->pix32[i].g;
        out[3 * i + 2] = pic->pix32[i].r;
    }
    return out;
}

// The 32-bit pixels stay, so the picture then holds both depths. An existing 64-bit buffer is
// overwritten instead of replaced.
extern "C" int XoPicConvertTo64(t_XoPic* pic)
{
    if (!pic || !pic->pix32) return 0;
    const size_t n = pixels(pic);
    if (!pic->pix64) {
        pic->pix64 = static_cast<uint16_t*>(std::malloc(n ? n * 8 : 1));
        if (!pic->pix64) return 0;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(pic->pix32);
    // Multiplying by 257 spreads 0 to 255 over the full 0 to 65535: 128 becomes 32896.
    // XoPicConvertTo32 divides by the same number and gets the exact byte back.
    for (size_t i = 0; i < n * 4; ++i) pic->pix64[i] = uint16_t(s[i] * 257);
    return 1;
}

extern "C" int XoPicConvertTo32(t_XoPic* pic)
{
    if (!pic || !pic->pix64) return 0;
    const size_t n = pixels(pic);
    if (!pic->pix32) {
        pic->pix32 = static_cast<_color_t*>(std::malloc(n ? n * 4 : 1));
        if (!pic->pix32) return 0;
    }
    auto* d = reinterpret_cast<uint8_t*>(pic->pix32);
    // The division rounds down, so 256 becomes 0 and 257 becomes 1.
    for (size_t i = 0; i < n * 4; ++i) d[i] = uint8_t(pic->pix64[i] / 257);
    return 1;
}

// Line lengths are given in pixels and turned into bytes here, unlike the pitches of
// TwBufferScale, which are passed on as they are.
extern "C" int XoBufferScale32(_color_t* source, int sourceLine, int sourceWidth, int sourceHeight, _color_t* target,
                               int targetLine, int targetWidth, int targetHeight, int quality)
{
    const uint32_t filter = quality == 1 ? 2 : quality == 2 ? 1 : 0;
    return scaleBgra(source, sourceLine * 4, sourceWidth, sourceHeight, target, targetLine * 4, targetWidth,
                     targetHeight, filter);
}
