// Index-writing byte streams: the write-with-index stream passes data to its
// main stream and diverts the multiplexer's index notices into a video and an
// audio index stream, each record held back until the main stream has passed
// the data it describes; the index tap copies the 0xE0002 records into one
// index stream and counts them.
#include "muxer_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void say(muxErrPrinter print, const char* text)
{
    if (print) print(text);
}

// Both record kinds begin with their 64-bit file position. Copying avoids an unaligned read, as
// audio records are 20 bytes long.
int64_t offsetOf(const uint8_t* record)
{
    int64_t v;
    std::memcpy(&v, record, 8);
    return v;
}

// A ring of fixed-size records; empty when read == write.
struct Ring {
    uint8_t* data = nullptr;
    int count = 0, size = 0;
    int read = 0, write = 0;
    bufstream* out = nullptr;
    uint32_t notice = 0;
    bool skipBackward = false; // video: a smaller next offset looks one record further

    uint8_t* at(int i) { return data + size_t(i) * size_t(size); }
    int next(int i) const { return i + 1 == count ? 0 : i + 1; }

    void emit()
    {
        // The record is copied out first and announced afterwards, so the index stream has the
        // data when the notice arrives.
        out->copy(out, at(read), uint32_t(size));
        if (out->notice) out->notice(out, 0, notice, nullptr, 0);
        read = next(read);
    }

    void put(const void* record, bufstream* main)
    {
        std::memcpy(at(write), record, size_t(size));
        write = next(write);
        // Equal indices mean empty, so a full ring must give up a record at once. It therefore
        // holds at most count - 1 records, 299 of the 300 video places.
        if (write == read) emit(); // full: the oldest goes out
        int64_t position = 0;
        // Asks the main stream how far it has got. If it cannot answer, records wait until the
        // ring fills up or is drained.
        if (!main->notice || main->notice(main, 0, 0xF0010, &position, 8) != 0) return;
        for (;;) {
            const int n = next(read);
            // The newest record always waits, because only a later record shows where its data
            // ends.
            if (n == write) return;
            int candidate = n;
            // Video records come in display order, so positions can step back. With B2 at 15000,
            // P3 at 8000 and B4 at 20000, the 8000 says nothing about the end of B2; the test uses
            // 20000 instead.
            if (skipBackward && offsetOf(at(read)) > offsetOf(at(n))) {
                candidate = next(n);
                if (candidate == write) return;
            }
            // The oldest record leaves once the main stream is past the start of the following
            // data. With records at 0 and 20000, position 20000 still holds the first and 20001
            // releases it.
            if (offsetOf(at(candidate)) < position)
                emit();
            else
                return;
        }
    }

    void drain()
    {
        while (read != write) emit();
    }
};

struct WithIndex {
    bufstream* main;
    Ring video, audio;
};

WithIndex* wiOf(bufstream* bs) { return static_cast<WithIndex*>(bs->priv); }

uint32_t wiAvailable(bufstream* bs) { return wiOf(bs)->main->available(wiOf(bs)->main); }
uint8_t* wiRequest(bufstream* bs, uint32_t n) { return wiOf(bs)->main->request(wiOf(bs)->main, n); }
uint32_t wiCommit(bufstream* bs, uint32_t n) { return wiOf(bs)->main->commit(wiOf(bs)->main, n); }
uint32_t wiCopy(bufstream* bs, void* p, uint32_t n) { return wiOf(bs)->main->copy(wiOf(bs)->main, p, n); }
uint32_t wiCapacity(bufstream* bs) { return wiOf(bs)->main->capacity(wiOf(bs)->main); }
int wiFlush(bufstream* bs) { return wiOf(bs)->main->flush(wiOf(bs)->main); }

void header(bufstream* out, uint32_t code, void* info, uint32_t size)
{
    if (!out) return;
    if (info && size) out->copy(out, info, size);
    if (out->notice) out->notice(out, 0, code, nullptr, 0);
}

void flushRing(Ring& r, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    // A ring without an index stream has no storage, so nothing below may touch it.
    if (!r.out) return;
    // Pending records must reach the index stream before the notice that follows them.
    r.drain();
    r.read = r.write = 0;
    std::memset(r.data, 0, size_t(r.count) * size_t(r.size));
    if (r.out->notice) r.out->notice(r.out, value, code, info, size);
}

int wiNotice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    WithIndex* w = wiOf(bs);
    bufstream* main = w->main;
    switch (code) {
        // The index notices end here and are not passed to the main stream. Without the matching
        // index stream they are dropped.
        case 0xF0100:
            header(w->video.out, 0xF0100, info, size);
            return 0;
        case 0xF0400:
            header(w->audio.out, 0xF0400, info, size);
            return 0;
        case 0xF0200:
            // The size test protects the fixed 32-byte copy in put(); the audio case does the same
            // for 20 bytes.
            if (w->video.out && info && size >= 32) w->video.put(info, main);
            return 0;
        case 0xF0800:
            if (w->audio.out && info && size >= 20) w->audio.put(info, main);
            return 0;
        case 0xF0020:
            for (bufstream* s : {main, w->video.out, w->audio.out})
                if (s && s->notice) s->notice(s, 0, 0xF0020, nullptr, 0);
            return 0;
        case 0xF0040:
            // Both indexes are emptied and told before the main stream receives the same notice.
            flushRing(w->audio, value, code, info, size);
            flushRing(w->video, value, code, info, size);
            if (main->notice) main->notice(main, value, code, info, size);
            return 0;
        default:
            if (main->notice) main->notice(main, value, code, info, size);
            return 0;
    }
}

void wiDone(bufstream* bs, int abort)
{
    WithIndex* w = wiOf(bs);
    if (!w) return;
    // After an abort the held records are dropped, since the data they describe may not have been
    // written.
    if (!abort) {
        if (w->video.out) w->video.drain();
        if (w->audio.out) w->audio.drain();
    }
    std::free(w->video.data);
    std::free(w->audio.data);
    // Ends only what this stream allocated. The main and index streams remain open for their
    // owner.
    delete w;
    bs->priv = nullptr;
}

void wiRelease(bufstream* bs)
{
    wiDone(bs, 0);
    std::free(bs);
}

// ---- index tap ----

struct Tap {
    // May be null and can be set later through mux_index_tap_set_main. Until then the data calls
    // return -1 or a null pointer.
    bufstream* main;
    bufstream* index;
    // First 32-bit word of the latest 0xE0002 record, given back on notice 0xE0008.
    int32_t lastFirst;
    int32_t count;
};

Tap* tapOf(bufstream* bs) { return static_cast<Tap*>(bs->priv); }

uint32_t tapAvailable(bufstream* bs)
{
    bufstream* m = tapOf(bs)->main;
    return m ? m->available(m) : uint32_t(-1);
}
uint8_t* tapRequest(bufstream* bs, uint32_t n)
{
    bufstream* m = tapOf(bs)->main;
    return m ? m->request(m, n) : nullptr;
}
uint32_t tapCommit(bufstream* bs, uint32_t n)
{
    bufstream* m = tapOf(bs)->main;
    return m ? m->commit(m, n) : uint32_t(-1);
}
uint32_t tapCopy(bufstream* bs, void* p, uint32_t n)
{
    bufstream* m = tapOf(bs)->main;
    return m ? m->copy(m, p, n) : uint32_t(-1);
}
uint32_t tapCapacity(bufstream* bs)
{
    bufstream* m = tapOf(bs)->main;
    return m ? m->capacity(m) : uint32_t(-1);
}
int tapFlush(bufstream* bs)
{
    bufstream* m = tapOf(bs)->main;
    return m ? m->flush(m) : -1;
}

int tapNotice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    Tap* t = tapOf(bs);
    // Answered here alone: the main stream does not see this query, and a wrong size leaves the
    // caller's value unchanged.
    if (code == 0xE0009) {
        if (info && size == 4) std::memcpy(info, &t->count, 4);
        return 0;
    }
    // Records are counted even when no index stream is attached, and they still go on to the main
    // stream below.
    if (code == 0xE0002 && info && size == 16) {
        if (t->index) t->index->copy(t->index, info, 16);
        std::memcpy(&t->lastFirst, info, 4);
        ++t->count;
    } else if (code == 0xE0008 && info && size == 4) {
        // The answer is filled in before the notice is passed on, so a main stream that handles
        // the same code has the last word.
        std::memcpy(info, &t->lastFirst, 4);
    }
    if (t->main && t->main->notice) t->main->notice(t->main, value, code, info, size);
    return 0;
}

void tapDone(bufstream* bs, int)
{
    delete tapOf(bs);
    bs->priv = nullptr;
}

void tapRelease(bufstream* bs)
{
    tapDone(bs, 0);
    std::free(bs);
}

template <typename Init, typename... A>
bufstream* openWith(Init init, A... args)
{
    // The handle comes from calloc because the release functions end with free. If init fails it
    // is freed here, so the caller gets either a complete stream or null.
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

int init_bufstream_write_with_index(bufstream* bs, bufstream* main, bufstream* audioIndex, bufstream* videoIndex,
                                    muxErrPrinter print)
{
    if (!main) {
        say(print, "No main stream buffer .");
        return -1;
    }
    // The braces zero both rings. A ring without an index stream keeps null data, which the frees
    // in wiDone accept.
    auto* w = new (std::nothrow) WithIndex{};
    if (!w) {
        say(print, "Unable to allocate memory for open_bufstream_write_with_index.");
        return -1;
    }
    w->main = main;
    if (videoIndex) {
        // The record size must stay equal to the 32 bytes sent with 0xF0200, and the 20 below to
        // those sent with 0xF0800.
        w->video.data = static_cast<uint8_t*>(std::calloc(300, 32));
        if (!w->video.data) {
            say(print, "Unable to allocate memory for vau buffer");
            delete w;
            return -1;
        }
        w->video.count = 300;
        w->video.size = 32;
        w->video.out = videoIndex;
        w->video.notice = 0xF0200;
        w->video.skipBackward = true;
    }
    if (audioIndex) {
        w->audio.data = static_cast<uint8_t*>(std::calloc(420, 20));
        if (!w->audio.data) {
            say(print, "Unable to allocate memory for aau buffer");
            // The video ring may already be allocated at this point and must not be left behind;
            // if there is none, the pointer is null.
            std::free(w->video.data);
            delete w;
            return -1;
        }
        w->audio.count = 420;
        w->audio.size = 20;
        w->audio.out = audioIndex;
        w->audio.notice = 0xF0800;
    }
    // The handle is written only after all allocations have succeeded, so a failed call leaves it
    // as it was.
    std::memset(bs, 0, sizeof *bs);
    bs->available = wiAvailable;
    bs->request = wiRequest;
    bs->commit = wiCommit;
    bs->copy = wiCopy;
    bs->capacity = wiCapacity;
    bs->notice = wiNotice;
    bs->flush = wiFlush;
    bs->done = wiDone;
    bs->release = wiRelease;
    bs->priv = w;
    return 0;
}

bufstream* open_bufstream_write_with_index(bufstream* main, bufstream* audioIndex, bufstream* videoIndex,
                                           muxErrPrinter print)
{
    return openWith(init_bufstream_write_with_index, main, audioIndex, videoIndex, print);
}

int mux_init_index_tap(bufstream* bs, bufstream* main, bufstream* index, muxErrPrinter print)
{
    auto* t = new (std::nothrow) Tap{main, index, 0, 0};
    if (!t) {
        say(print, "Unable to allocate memory for open_bufstream_write_with_index.");
        return -1;
    }
    std::memset(bs, 0, sizeof *bs);
    bs->available = tapAvailable;
    bs->request = tapRequest;
    bs->commit = tapCommit;
    bs->copy = tapCopy;
    bs->capacity = tapCapacity;
    bs->notice = tapNotice;
    bs->flush = tapFlush;
    bs->done = tapDone;
    bs->release = tapRelease;
    bs->priv = t;
    return 0;
}

bufstream* mux_open_index_tap(bufstream* main, bufstream* index, muxErrPrinter print)
{
    return openWith(mux_init_index_tap, main, index, print);
}

void mux_index_tap_set_main(bufstream* tap, bufstream* main)
{
    // Replaces only the target. The count and the last word are kept, so they run on across
    // several main streams.
    if (tap && tap->priv) tapOf(tap)->main = main;
}

} // extern "C"
