// The multiplexer's own byte streams: memory byte stream (unit queues), file
// reader (file-fed inputs), memory writer, null byte stream and file writer.
// They allocate with the C library, not with the caller's resources.
#include "muxer_internal.h"
#include "dvdcomplete.h"
#include "nofollow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

// One string argument goes into fmt, and snprintf cuts the result to the 2400 bytes of text. A
// null printer makes reporting a no-op, so callers need not test it.
void report(muxErrPrinter print, const char* fmt, const char* arg)
{
    if (!print) return;
    char text[2400];
    std::snprintf(text, sizeof text, fmt, arg);
    print(text);
}

void reportInt(muxErrPrinter print, const char* fmt, int arg)
{
    if (!print) return;
    char text[200];
    std::snprintf(text, sizeof text, fmt, arg);
    print(text);
}

// ---- memory byte stream ----

muxMemStream* memOf(bufstream* bs) { return static_cast<muxMemStream*>(bs->priv); }

// The writer and reader records share one muxMemStream through priv. Each call that works on the
// ring's contents takes the lock itself, so a producer and a consumer can run on different
// threads.
uint32_t memFree(bufstream* bs)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    return fifoFreeSpace(m->ring);
}

// The lock is gone by the time the caller fills the returned area: it covers the ring's
// bookkeeping, not the bytes. The fill is announced afterwards with memCommit.
uint8_t* memWriteRequest(bufstream* bs, uint32_t n)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    return static_cast<uint8_t*>(fifoWritePtr(m->ring, n));
}

uint32_t memCommit(bufstream* bs, uint32_t n)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    return fifoCommit(m->ring, n);
}

uint32_t memWrite(bufstream* bs, void* p, uint32_t n)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    return fifoWrite(m->ring, p, n);
}

uint32_t memCapacity(bufstream* bs) { return memOf(bs)->ring->start; }

// A notice sent to the writing side is handed to the reading side's hook, and that hook's result
// is dropped. It has an effect only once a reader has put its own function in place of
// memReaderNotice.
int memWriterNotice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    bufstream* r = &memOf(bs)->reader;
    if (r->notice) r->notice(r, value, code, info, size);
    return 0;
}

// Ending either side frees nothing, because both records live inside the muxMemStream.
// mux_free_memory_bufstream releases the ring and the records together.
void memDone(bufstream*, int) {}

uint32_t memUsed(bufstream* bs)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    return fifoUsed(m->ring);
}

uint8_t* memReadRequest(bufstream* bs, uint32_t n)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    return static_cast<uint8_t*>(fifoReadPtr(m->ring, n));
}

// Sits in the reader's commit slot, so there "commit" means discard. A request beyond the queued
// bytes is cut: with 100 queued, asking for 150 drops 100 and returns 100.
uint32_t memConsume(bufstream* bs, uint32_t n)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    uint32_t used = fifoUsed(m->ring);
    if (n > used) n = used;
    fifoConsume(m->ring, n);
    return n;
}

// All or nothing: when the ring cannot give n bytes in one piece nothing is copied or consumed and
// the result is 0. The file reader's frRead differs, as it returns short counts.
uint32_t memRead(bufstream* bs, void* p, uint32_t n)
{
    muxMemStream* m = memOf(bs);
    std::lock_guard<std::mutex> g(m->lock);
    void* area = fifoReadPtr(m->ring, n);
    if (!area) return 0;
    std::memcpy(p, area, n);
    fifoConsume(m->ring, n);
    return n;
}

int memReaderNotice(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

// ---- file reader ----

struct FileReader {
    // Buffered bytes are buffer[pos..fill), with pos <= fill <= size. With pos 3 and fill 7, four
    // bytes wait to be read.
    FILE* file;
    uint8_t* buffer;
    uint32_t pos, size, fill, capacity;
    // Counts bytes handed to the caller, not the position in the file, which runs ahead by
    // whatever is still buffered.
    uint64_t delivered;
    uint64_t fileSize;
    int held; // held byte of byte-swapped delivery, -1 none
    bool swapped;
};

FileReader* frOf(bufstream* bs) { return static_cast<FileReader*>(bs->priv); }

// Reads from the file, exchanging the bytes of each 16-bit word in swapped mode.
size_t fileFetch(FileReader* r, uint8_t* dst, size_t n)
{
    if (!r->swapped) return std::fread(dst, 1, n, r->file);
    size_t out = 0;
    // The held byte is the second half of a word already taken from the file, so it must go out
    // before another pair is read. For file bytes A B C D, a fetch of 3 gives B A D and holds C;
    // the next fetch starts with C.
    if (n && r->held >= 0) {
        dst[out++] = uint8_t(r->held);
        r->held = -1;
    }
    while (out < n) {
        uint8_t pair[2];
        size_t got = std::fread(pair, 1, 2, r->file);
        if (got == 2) {
            dst[out++] = pair[1];
            if (out < n)
                dst[out++] = pair[0];
            else
                r->held = pair[0];
        } else {
            // A file of odd length ends in half a word, which has no partner to swap with and is
            // delivered as it is.
            if (got == 1) dst[out++] = pair[0];
            break;
        }
    }
    return out;
}

uint32_t frAvailable(bufstream* bs)
{
    FileReader* r = frOf(bs);
    return r->fill - r->pos;
}

// The pointer leads into the buffer and holds only until a later request refills or moves it.
// Asking does not consume: frConsume advances pos afterwards.
uint8_t* frRequest(bufstream* bs, uint32_t n)
{
    FileReader* r = frOf(bs);
    // More than the whole buffer can never be made contiguous, so this fails before any reading.
    if (n > r->size) return nullptr;
    if (r->pos + n <= r->fill) return r->buffer + r->pos;
    // An empty buffer restarts at the front without a copy. Otherwise bytes move only if the
    // request would run past the end: with size 8, pos 5, fill 7 and n 4, 5 + 4 > 8, so two bytes
    // go to the front, leaving pos 0 and fill 2.
    if (r->pos == r->fill) {
        r->pos = r->fill = 0;
    } else if (r->pos + n > r->size) {
        // memmove rather than memcpy, since the old and new places can overlap.
        std::memmove(r->buffer, r->buffer + r->pos, r->fill - r->pos);
        r->fill -= r->pos;
        r->pos = 0;
    }
    // Reads as much as the buffer still takes, not just the missing bytes, so that following small
    // requests are met from memory.
    r->fill += uint32_t(fileFetch(r, r->buffer + r->fill, r->size - r->fill));
    // Null here means the file gave too little for n bytes. The remainder stays buffered, is still
    // reported by frAvailable and can be fetched with a smaller request or with frRead.
    return r->pos + n <= r->fill ? r->buffer + r->pos : nullptr;
}

uint32_t frConsume(bufstream* bs, uint32_t n)
{
    FileReader* r = frOf(bs);
    if (n > r->fill - r->pos) n = r->fill - r->pos;
    r->pos += n;
    r->delivered += n;
    return n;
}

// Takes what is buffered and reads the rest straight into the caller's memory, so n may exceed the
// buffer size. A result below n means the file gave no more.
uint32_t frRead(bufstream* bs, void* p, uint32_t n)
{
    FileReader* r = frOf(bs);
    uint8_t* dst = static_cast<uint8_t*>(p);
    uint32_t buffered = r->fill - r->pos;
    uint32_t got;
    if (buffered >= n) {
        std::memcpy(dst, r->buffer + r->pos, n);
        r->pos += n;
        got = n;
    } else {
        std::memcpy(dst, r->buffer + r->pos, buffered);
        // Must come before the counters are used again: the buffered bytes have just been copied
        // out, and leaving pos behind would deliver them twice.
        r->pos = r->fill = 0;
        got = buffered + uint32_t(fileFetch(r, dst + buffered, n - buffered));
    }
    r->delivered += got;
    return got;
}

uint32_t frCapacity(bufstream* bs) { return frOf(bs)->size; }

// Answers 0xF0010 with the bytes delivered and 0xF00008 with the file length, both only into an
// 8-byte field. 0xF00004 switches to swapped delivery; no code switches back, and bytes already
// buffered keep their file order, so it belongs before the first read.
int frNotice(bufstream* bs, uint32_t, uint32_t code, void* info, uint32_t size)
{
    FileReader* r = frOf(bs);
    if (code == 0xF0010 && info && size == 8)
        std::memcpy(info, &r->delivered, 8);
    else if (code == 0xF00008 && info && size == 8)
        std::memcpy(info, &r->fileSize, 8);
    else if (code == 0xF00004)
        r->swapped = true;
    return 0;
}

// Clearing priv marks the stream as ended, which makes a second call harmless and tells
// releaseRecord not to call done again.
void frDone(bufstream* bs, int)
{
    FileReader* r = frOf(bs);
    if (!r) return;
    if (r->file) std::fclose(r->file);
    std::free(r->buffer);
    std::free(r);
    bs->priv = nullptr;
}

// Frees the record itself, so it must come from the C heap, as those of openWith do. A record the
// caller embeds elsewhere and sets up with a mux_init function is ended with mux_done_bufstream
// instead.
void releaseRecord(bufstream* bs)
{
    if (bs->priv && bs->done) bs->done(bs, 0);
    std::free(bs);
}

// ---- memory writer ----

struct MemWriter {
    // Output passes through staging: fill bytes wait there, while copied bytes have already
    // reached dest. The dest memory belongs to the caller and is not freed here.
    uint8_t* dest;
    uint32_t destSize;
    uint32_t copied;
    uint8_t* staging;
    uint32_t fill, size, capacity;
};

MemWriter* mwOf(bufstream* bs) { return static_cast<MemWriter*>(bs->priv); }

// Moves the staged bytes as a whole or not at all. With destSize 100, copied 60 and fill 50, the
// sum 110 is too large, so it returns false and leaves both areas unchanged. The 64-bit sum keeps
// the test from wrapping.
bool mwDrain(MemWriter* w)
{
    if (w->fill == 0) return true;
    if (uint64_t(w->copied) + w->fill > w->destSize) return false;
    std::memcpy(w->dest + w->copied, w->staging, w->fill);
    w->copied += w->fill;
    w->fill = 0;
    return true;
}

uint32_t mwFree(bufstream* bs) { return mwOf(bs)->size - mwOf(bs)->fill; }

// Hands out the space after the staged bytes, or empties staging into dest first when the request
// does not fit behind them. fill changes only in mwConfirm, so an area that is not confirmed is
// handed out again.
uint8_t* mwRequest(bufstream* bs, uint32_t n)
{
    MemWriter* w = mwOf(bs);
    if (w->fill + uint64_t(n) <= w->size) return w->staging + w->fill;
    if (!mwDrain(w) || n > w->size) return nullptr;
    return w->staging;
}

uint32_t mwConfirm(bufstream* bs, uint32_t n)
{
    mwOf(bs)->fill += n;
    return n;
}

uint32_t mwWrite(bufstream* bs, void* p, uint32_t n)
{
    uint8_t* area = mwRequest(bs, n);
    if (!area) {
        // When dest has no room for the staged bytes they are dropped along with this write, and
        // later writes start from an empty staging area.
        mwOf(bs)->fill = 0;
        return 0;
    }
    std::memcpy(area, p, n);
    return mwConfirm(bs, n);
}

uint32_t mwCapacity(bufstream* bs) { return mwOf(bs)->capacity; }

// Drains first, so the count includes what was still staged. The field is 4 bytes here, against 8
// in the file and null streams; when the drain fails, info is left untouched although the result
// is still 0.
int mwNotice(bufstream* bs, uint32_t, uint32_t code, void* info, uint32_t size)
{
    MemWriter* w = mwOf(bs);
    if (code == 0xF0010 && info && size == 4 && mwDrain(w)) std::memcpy(info, &w->copied, 4);
    return 0;
}

// Flush hook of the streams that have no segments: starting a new one simply succeeds.
int zeroSegment(bufstream*) { return 0; }

// The last staged bytes reach dest only here or through a count query, so dest must stay valid
// until the stream is done and should not be read as complete earlier.
void mwDone(bufstream* bs, int)
{
    MemWriter* w = mwOf(bs);
    if (!w) return;
    mwDrain(w);
    std::free(w->staging);
    std::free(w);
    bs->priv = nullptr;
}

// ---- null byte stream ----

struct NullStream {
    // One scratch area serves all requests, so its content is overwritten freely; only count
    // records what passed through.
    uint8_t* scratch;
    uint32_t size, capacity;
    uint64_t count;
};

NullStream* nsOf(bufstream* bs) { return static_cast<NullStream*>(bs->priv); }

uint32_t nsSize(bufstream* bs) { return nsOf(bs)->size; }

// n is not looked at: callers must stay within the size given at opening, which nsSize reports.
uint8_t* nsRequest(bufstream* bs, uint32_t) { return nsOf(bs)->scratch; }

uint32_t nsTake(bufstream* bs, uint32_t n)
{
    nsOf(bs)->count += n;
    return n;
}

uint32_t nsWrite(bufstream* bs, void*, uint32_t n) { return nsTake(bs, n); }

int nsNotice(bufstream* bs, uint32_t, uint32_t code, void* info, uint32_t size)
{
    if (code == 0xF0010 && info && size == 8) std::memcpy(info, &nsOf(bs)->count, 8);
    return 0;
}

void nsDone(bufstream* bs, int)
{
    NullStream* n = nsOf(bs);
    if (!n) return;
    std::free(n->scratch);
    std::free(n);
    bs->priv = nullptr;
}

// ---- file writer ----

constexpr size_t kMaxFileName = 2047;

// Holds C++ members, so it is made with new and ended with delete, unlike the calloc'ed records
// above; only buffer comes from malloc.
struct FileWriter {
    FILE* file;
    uint8_t* buffer;
    uint32_t fill, size, capacity;
    // Bytes accepted for the current file, including those still in buffer. A split sets it back
    // to 0.
    uint64_t count;
    // Number of splits done so far: 0 while the first, unnumbered file is being written.
    int32_t segments;
    // name is the current file; base and ext are the two halves of the first name, from which
    // numbered names are built.
    std::string name, base, ext;
    std::unique_ptr<muxDvdCompletion> dvd;
    // Once set, by notice 0xF8000 or by fwDone, it stays set and suppresses the DVD completion.
    bool aborted = false;
};

FileWriter* fwOf(bufstream* bs) { return static_cast<FileWriter*>(bs->priv); }

bool fwFlush(FileWriter* w)
{
    // Nothing pending counts as success even with no open file; pending bytes without a file are a
    // failure.
    if (!w->fill) return true;
    if (!w->file) return false;
    size_t put = std::fwrite(w->buffer, 1, w->fill, w->file);
    if (put < w->fill) return false;
    w->fill = 0;
    return true;
}

uint32_t fwFree(bufstream* bs) { return fwOf(bs)->size - fwOf(bs)->fill; }

// Room is made by flushing, after which the area starts at the front of buffer. A null file, left
// by a split that could not open its next file, refuses the request.
uint8_t* fwRequest(bufstream* bs, uint32_t n)
{
    FileWriter* w = fwOf(bs);
    if (n > w->size || !w->file) return nullptr;
    if (w->fill + n <= w->size) return w->buffer + w->fill;
    if (!fwFlush(w)) return nullptr;
    return w->buffer;
}

uint32_t fwConfirm(bufstream* bs, uint32_t n)
{
    FileWriter* w = fwOf(bs);
    w->fill += n;
    w->count += n;
    return n;
}

uint32_t fwWrite(bufstream* bs, void* p, uint32_t n)
{
    FileWriter* w = fwOf(bs);
    if (!w->file) return 0;
    // fill never exceeds size here, so the subtraction cannot wrap, whereas fill + n could for a
    // large n.
    if (n <= w->size - w->fill) {
        // Small writes gather in the buffer.
        std::memcpy(w->buffer + w->fill, p, n);
        w->fill += n;
        w->count += n;
        return n;
    }
    // Buffered bytes are older than p and must reach the file first. After that the large block
    // goes straight out without passing through the buffer.
    if (!fwFlush(w)) {
        w->fill = 0;
        return 0;
    }
    if (!w->file) return 0;
    size_t put = std::fwrite(p, 1, n, w->file);
    // Counts what really reached the file, even if the write falls short and the caller gets 0.
    w->count += put;
    return put == n ? n : 0;
}

uint32_t fwCapacity(bufstream* bs) { return fwOf(bs)->size; }

// Closes the current file and goes on in the next numbered one. Starting from movie.mpg, the first
// split opens movie001.mpg and the second movie002.mpg; the first file keeps its plain name.
int fwNextSegment(bufstream* bs)
{
    FileWriter* w = fwOf(bs);
    if (w->file) {
        fwFlush(w);
        std::fclose(w->file);
        w->file = nullptr;
    }
    w->fill = 0;
    if (w->segments < 0) return -1;
    // The base is taken once. Testing base as well covers a retry: a first split that failed at
    // the open has already changed name, and deriving base from that would pile number upon
    // number.
    if (w->segments == 0 && w->base.empty()) {
        w->base = w->name;
        size_t dot = w->base.rfind('.');
        if (dot != std::string::npos) {
            w->ext = w->base.substr(dot);
            w->base.erase(dot);
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, "%03d", w->segments + 1);
    // A numbered name must fit the 2047 characters of every name field.
    if (w->base.size() + std::strlen(number) + w->ext.size() > kMaxFileName) return -1;
    w->name = w->base + number + w->ext;
    w->file = vmOpenNoFollow(w->name.c_str(), "wb");
    if (!w->file) return -1;
    // Without its record the new file's navigation packs could not be completed:
    // the split fails instead (the segment counter does not advance).
    if (w->dvd && !w->dvd->newSegment(w->name)) return -1;
    ++w->segments;
    w->count = 0;
    return 0;
}

// Codes the writer does not know go to the DVD completion, if one was begun, and its result is
// returned only when it says it handled the code.
int fwNotice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    FileWriter* w = fwOf(bs);
    switch (code) {
        case 0xF0010:
            if (info && size >= 8) std::memcpy(info, &w->count, 8);
            return 0;
        case 0xF0020:
            if (w->file) std::fflush(w->file);
            return 0;
        case 0xF0040:
            // The split's result is not passed on; a caller that has to know whether it worked
            // uses the flush hook, which is the same function.
            fwNextSegment(bs);
            return 0;
        case 0xF00001:
            if (info && size >= 4) std::memcpy(info, &w->segments, 4);
            return 0;
        case 0xF00002:
            // The size must include the terminating zero, so a name of 2047 characters needs 2048
            // bytes. Too small a field gives -1 and is not written.
            if (!info || w->name.size() + 1 > size) return -1;
            std::memcpy(info, w->name.c_str(), w->name.size() + 1);
            return 0;
        case 0xF1000:
            // The completion is created from the name current at this moment, and a repeated
            // notice keeps the existing one. From then on fwNextSegment registers each new file
            // with it.
            if (!w->dvd) w->dvd = muxDvdBegin(w->name);
            return 0;
        case 0xF8000:
            w->aborted = true;
            return 0;
        default: {
            int result = 0;
            if (w->dvd && w->dvd->notice(value, code, info, size, &result)) return result;
            return 0;
        }
    }
}

// Aborting still writes out the buffered bytes and closes the file; it only skips the completion
// step. That step runs after the close, so it does not compete with an open, half-buffered file.
void fwDone(bufstream* bs, int abort)
{
    FileWriter* w = fwOf(bs);
    if (w && abort) w->aborted = true;
    if (!w) return;
    if (w->file) {
        fwFlush(w);
        std::fclose(w->file);
    }
    if (w->dvd && !w->aborted) w->dvd->complete();
    std::free(w->buffer);
    delete w;
    bs->priv = nullptr;
}

// Allocates a zeroed record and lets init fill it. The init functions free their own state when
// they fail, so only the record is left to free here. calloc matches the free in releaseRecord.
template <typename Init, typename... A>
bufstream* openWith(Init init, A... args)
{
    auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
    if (!bs) return nullptr;
    if (init(bs, args...) != 0) {
        std::free(bs);
        return nullptr;
    }
    return bs;
}

} // namespace

extern "C" {

muxMemStream* mux_open_memory_bufstream(uint32_t capacity, uint32_t margin)
{
    // The memory comes from malloc, but the struct holds a mutex that must be constructed, hence
    // the placement new here and the explicit destructor call before each free.
    void* place = std::malloc(sizeof(muxMemStream));
    if (!place) return nullptr;
    auto* m = new (place) muxMemStream{};
    m->ring = fifoNew(capacity, margin, 1);
    if (!m->ring) {
        m->~muxMemStream();
        std::free(place);
        return nullptr;
    }
    bufstream& w = m->writer;
    w.available = memFree;
    w.request = memWriteRequest;
    w.commit = memCommit;
    w.copy = memWrite;
    w.capacity = memCapacity;
    w.notice = memWriterNotice;
    w.done = memDone;
    w.kitWord = 1;
    w.priv = m;
    // Both records use the same slots with opposite meaning: available is free space for the
    // writer and queued bytes for the reader, and commit adds bytes on one side and removes them
    // on the other.
    bufstream& r = m->reader;
    r.available = memUsed;
    r.request = memReadRequest;
    r.commit = memConsume;
    r.copy = memRead;
    r.capacity = memCapacity;
    r.notice = memReaderNotice;
    r.done = memDone;
    r.priv = m;
    return m;
}

// Invalidates the writer and reader records too, so neither side may still be using them.
void mux_free_memory_bufstream(muxMemStream* m)
{
    if (!m) return;
    fifoDelete(m->ring);
    m->~muxMemStream();
    std::free(m);
}

// Ends the stream but leaves the record's memory alone, as needed for records set up in place by a
// mux_init function.
int mux_done_bufstream(bufstream* bs, int abort)
{
    if (bs && bs->done) bs->done(bs, abort);
    return 0;
}

int mux_close_bufstream(bufstream** ref, int abort)
{
    if (!ref || !*ref) return 0;
    bufstream* bs = *ref;
    // Must precede release: releaseRecord would otherwise call done itself with abort 0, and the
    // caller's abort flag would be lost. After this call priv is null, so release only frees the
    // record.
    if (bs->done) bs->done(bs, abort);
    if (bs->release) bs->release(bs);
    *ref = nullptr;
    return 0;
}

int mux_init_file_reader(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    auto* r = static_cast<FileReader*>(std::calloc(1, sizeof(FileReader)));
    if (!r) {
        report(print, "Unable to allocate memory for buffstream file %s.", name);
        return -1;
    }
    // calloc left 0 here, which is a valid byte; without -1 the first swapped fetch would deliver
    // a byte that is not in the file.
    r->held = -1;
    r->file = std::fopen(name, "rb");
    if (!r->file) {
        report(print, "Unable to open file %s for reading.", name);
        std::free(r);
        return -1;
    }
    struct stat st;
    if (fstat(fileno(r->file), &st) != 0) {
        report(print, "Unable to determine the length of file %s.", name);
        std::fclose(r->file);
        std::free(r);
        return -1;
    }
    // Taken once at opening, so 0xF00008 does not follow a file that grows later.
    r->fileSize = uint64_t(st.st_size);
    // malloc(0) may return null, which would look like a failure. With size 0, requests for data
    // get null but frRead still works, going directly to the file.
    r->buffer = static_cast<uint8_t*>(std::malloc(bufferSize ? bufferSize : 1));
    if (!r->buffer) {
        reportInt(print, "Unable to allocate memory for buffer=%d.", int(bufferSize));
        std::fclose(r->file);
        std::free(r);
        return -1;
    }
    r->size = r->capacity = bufferSize;
    // The record is touched only after everything that can fail has succeeded, so a failed init
    // leaves it as it was.
    std::memset(bs, 0, sizeof *bs);
    bs->available = frAvailable;
    bs->request = frRequest;
    bs->commit = frConsume;
    bs->copy = frRead;
    bs->capacity = frCapacity;
    bs->notice = frNotice;
    bs->done = frDone;
    bs->release = releaseRecord;
    bs->priv = r;
    return 0;
}

bufstream* mux_open_file_reader(const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    return openWith(mux_init_file_reader, name, bufferSize, print);
}

// Staging is as large as dest, and dest is kept by pointer: it has to outlive the stream, because
// mwDone still writes to it.
int mux_init_memory_writer(bufstream* bs, uint8_t* dest, uint32_t size, muxErrPrinter print)
{
    auto* w = static_cast<MemWriter*>(std::calloc(1, sizeof(MemWriter)));
    if (!w) {
        if (print) print("Unable to allocate memory for memory buffstream");
        return -1;
    }
    w->staging = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!w->staging) {
        reportInt(print, "Unable to allocate memory for bitstream buffer=%d", int(size));
        std::free(w);
        return -1;
    }
    w->dest = dest;
    w->destSize = w->size = w->capacity = size;
    std::memset(bs, 0, sizeof *bs);
    bs->available = mwFree;
    bs->request = mwRequest;
    bs->commit = mwConfirm;
    bs->copy = mwWrite;
    bs->capacity = mwCapacity;
    bs->notice = mwNotice;
    bs->flush = zeroSegment;
    bs->done = mwDone;
    bs->release = releaseRecord;
    bs->kitWord = 1;
    bs->priv = w;
    return 0;
}

bufstream* mux_open_memory_writer(uint8_t* dest, uint32_t size, muxErrPrinter print)
{
    return openWith(mux_init_memory_writer, dest, size, print);
}

int mux_init_null_bufstream(bufstream* bs, uint32_t size, muxErrPrinter print)
{
    auto* n = static_cast<NullStream*>(std::calloc(1, sizeof(NullStream)));
    if (!n) {
        if (print) print("Unable to allocate memory for null buffstream");
        return -1;
    }
    n->scratch = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!n->scratch) {
        reportInt(print, "Unable to allocate memory for bitstream buffer=%d", int(size));
        std::free(n);
        return -1;
    }
    n->size = n->capacity = size;
    std::memset(bs, 0, sizeof *bs);
    bs->available = nsSize;
    bs->request = nsRequest;
    bs->commit = nsTake;
    bs->copy = nsWrite;
    bs->capacity = nsSize;
    bs->notice = nsNotice;
    bs->flush = zeroSegment;
    bs->done = nsDone;
    bs->release = releaseRecord;
    bs->kitWord = 1;
    bs->priv = n;
    return 0;
}

bufstream* mux_open_null_bufstream(uint32_t size, muxErrPrinter print)
{
    return openWith(mux_init_null_bufstream, size, print);
}

static int initFileWriter(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print, const char* mode)
{
    // The limit of 2047 plus the terminating zero matches the 2048-byte name fields that the
    // segment list uses with notice 0xF00002.
    if (!name || std::strlen(name) > kMaxFileName) {
        report(print, "BUFSTRM:File name too long: %.64s...", name ? name : "");
        return -1;
    }
    auto* w = new (std::nothrow) FileWriter{};
    if (!w) {
        report(print, "Unable to allocate memory for buffstream file %s.", name);
        return -1;
    }
    const bool update = std::strcmp(mode, "r+b") == 0;
    // Output files sit under names a user gave or a split numbered: a link planted there is
    // refused, never written through.
    w->file = vmOpenNoFollow(name, mode);
    // Mode "r+b" opens only an existing file, so a missing one is created with "wb". An existing
    // file is not truncated: old content past the last byte written stays.
    if (!w->file && update) w->file = vmOpenNoFollow(name, "wb");
    if (!w->file) {
        report(print, "BUFSTRM:Unable to open file %s for writing.", name);
        delete w;
        return -1;
    }
    if (update && std::fseek(w->file, 0, SEEK_SET) != 0) {
        report(print, "BUFSTRM:Unable to position file pointer to beginning of file %s.", name);
        std::fclose(w->file);
        delete w;
        return -1;
    }
    w->buffer = static_cast<uint8_t*>(std::malloc(bufferSize ? bufferSize : 1));
    if (!w->buffer) {
        reportInt(print, "Unable to allocate memory for bitstream buffer=%d", int(bufferSize));
        std::fclose(w->file);
        delete w;
        return -1;
    }
    w->size = w->capacity = bufferSize;
    w->name = name;
    std::memset(bs, 0, sizeof *bs);
    bs->available = fwFree;
    bs->request = fwRequest;
    bs->commit = fwConfirm;
    bs->copy = fwWrite;
    bs->capacity = fwCapacity;
    bs->notice = fwNotice;
    // On this stream flush means "close this file and start the next numbered one", not merely
    // writing out the buffer.
    bs->flush = fwNextSegment;
    bs->done = fwDone;
    bs->release = releaseRecord;
    bs->kitWord = 1;
    bs->priv = w;
    return 0;
}

int mux_init_file_writer(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    return initFileWriter(bs, name, bufferSize, print, "wb");
}

int mux_init_file_writer_rw(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    return initFileWriter(bs, name, bufferSize, print, "r+b");
}

int mux_init_file_writer_wbc(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    // "c" is a commit-on-flush flag elsewhere; here it is the same as "wb".
    return initFileWriter(bs, name, bufferSize, print, "wb");
}

bufstream* mux_open_file_writer_rw(const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    return openWith(mux_init_file_writer_rw, name, bufferSize, print);
}

bufstream* mux_open_file_writer_wbc(const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    return openWith(mux_init_file_writer_wbc, name, bufferSize, print);
}

bufstream* mux_open_file_writer(const char* name, uint32_t bufferSize, muxErrPrinter print)
{
    return openWith(mux_init_file_writer, name, bufferSize, print);
}

// ---- segment list writer ----

} // extern "C"

namespace {

// Wraps a file writer and logs one line per finished file. The inner stream is borrowed: it is not
// closed here and must still be open when the list ends, since slDone asks it for name and size.
struct SegmentList {
    bufstream* inner;
    std::string listName;
};

SegmentList* slOf(bufstream* bs) { return static_cast<SegmentList*>(bs->priv); }

// One line for the inner stream's current file: "DZMP" first when it is the first file.
void slWriteLine(SegmentList* l)
{
    bufstream* in = l->inner;
    int32_t counter = 0;
    uint64_t bytes = 0;
    // The counter decides between starting the list and appending to it, so no line is written
    // unless both queries succeed.
    if (in->notice(in, 0, 0xF00001, &counter, 4) != 0 || in->notice(in, 0, 0xF0010, &bytes, 8) != 0) return;
    FILE* f = nullptr;
    if (counter == 0) {
        // "wt" discards a list left from an earlier run. With 4096 bytes written to movie.mpg, the
        // list then reads "DZMP" followed by "movie.mpg; 4096".
        f = vmOpenNoFollow(l->listName.c_str(), "wt");
        if (!f) return;
        if (std::fputs("DZMP\n", f) < 0) {
            std::fclose(f);
            return;
        }
    } else {
        f = vmOpenNoFollow(l->listName.c_str(), "at");
        if (!f) return;
    }
    char name[2048];
    if (in->notice(in, 0, 0xF00002, name, sizeof name) == 0) {
        const char* slash = std::strrchr(name, '\\');
        std::fprintf(f, "%s; %u\n", slash ? slash + 1 : name, uint32_t(bytes));
    }
    std::fclose(f);
}

// Data calls go straight to the inner stream, so nothing is buffered twice and its byte count is
// the one the list reports.
uint32_t slAvailable(bufstream* bs) { return slOf(bs)->inner->available(slOf(bs)->inner); }
uint8_t* slRequest(bufstream* bs, uint32_t n) { return slOf(bs)->inner->request(slOf(bs)->inner, n); }
uint32_t slCommit(bufstream* bs, uint32_t n) { return slOf(bs)->inner->commit(slOf(bs)->inner, n); }
uint32_t slCopy(bufstream* bs, void* p, uint32_t n) { return slOf(bs)->inner->copy(slOf(bs)->inner, p, n); }
uint32_t slCapacity(bufstream* bs) { return slOf(bs)->inner->capacity(slOf(bs)->inner); }

int slNotice(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t size)
{
    SegmentList* l = slOf(bs);
    // Before forwarding, because the split replaces the inner stream's name, counter and byte
    // count with those of the next file.
    if (code == 0xF0040) slWriteLine(l);
    return l->inner->notice ? l->inner->notice(l->inner, offset, code, info, size) : 0;
}

// Same order as for notice 0xF0040: log the finished file, then split. The inner stream's result
// is returned, so a failed split is visible to the caller.
int slFlush(bufstream* bs)
{
    SegmentList* l = slOf(bs);
    slWriteLine(l);
    return l->inner->flush(l->inner);
}

void slDone(bufstream* bs, int)
{
    SegmentList* l = slOf(bs);
    if (!l) return;
    // The last file is not followed by a split, so its line is written here.
    slWriteLine(l);
    delete l;
    bs->priv = nullptr;
}

void slRelease(bufstream* bs)
{
    // After mux_close_bufstream has already run slDone, priv is null and this adds no second line.
    slDone(bs, 0);
    std::free(bs);
}

} // namespace

extern "C" {

int mux_init_segment_list_writer(bufstream* bs, bufstream* inner, muxErrPrinter print)
{
    if (!inner) {
        report(print, "%sNo main stream buffer .", "");
        return -1;
    }
    char name[2048];
    if (!inner->notice || inner->notice(inner, 0, 0xF00002, name, sizeof name) != 0) return -1;
    auto* l = new (std::nothrow) SegmentList{};
    if (!l) {
        report(print, "%sUnable to allocate memory for open_bufstream_write_with_index.", "");
        return -1;
    }
    l->inner = inner;
    // The list is named after the file current at this moment, movie.mpg giving movie.mzl, and
    // keeps that name through later splits.
    l->listName = name;
    const size_t dot = l->listName.rfind('.');
    if (dot != std::string::npos) l->listName.erase(dot);
    l->listName += ".mzl";
    std::memset(bs, 0, sizeof *bs);
    bs->available = slAvailable;
    bs->request = slRequest;
    bs->commit = slCommit;
    bs->copy = slCopy;
    bs->capacity = slCapacity;
    bs->notice = slNotice;
    bs->flush = slFlush;
    bs->done = slDone;
    bs->release = slRelease;
    bs->priv = l;
    return 0;
}

// On failure only the new record is freed; the inner stream remains the caller's to close in
// either case.
bufstream* mux_open_segment_list_writer(bufstream* inner, muxErrPrinter print)
{
    auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
    if (!bs) return nullptr;
    if (mux_init_segment_list_writer(bs, inner, print) != 0) {
        std::free(bs);
        return nullptr;
    }
    return bs;
}

} // extern "C"
