// Decoder buffer models, the HDV HD2 lists and the unit-file reader.
#include "muxer_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Slots per ring. The allocation sizes further down depend on these: 8192 entries of 12 bytes make
// 0x18000, and 128 entries of 15, 2 or 8 words take 7680, 1024 or 4096 bytes.
constexpr int kModelRing = 8192;
constexpr int kListRing = 128;
const char* const kModelMessage = "M018:Unable to allocate memory for next queue_buffer";
const char* const kUnitMessage = "M018:Unable to allocate memory for next hd2 vaunit_struc";
const char* const kAuxAMessage = "M018:Unable to allocate memory for next hd2_aux_a_info";
const char* const kAuxVMessage = "M018:Unable to allocate memory for next hd2_aux_v_info";

// Both indices run downwards through a ring and wrap from 0 to ring - 1.
inline int down(int i, int ring) { return i == 0 ? ring - 1 : i - 1; }

// Leaves the list empty even when the allocation fails: entries is then null, so putList answers
// 16 and getList 0. An earlier entries pointer is overwritten, not freed.
int allocList(mpegMuxer* m, muxQueue* q, int32_t capacity, size_t bytes, size_t zeroed, const char* message)
{
    q->capacity = capacity;
    q->full = 0;
    q->read = q->write = 0;
    q->held = 0;
    q->entries = static_cast<uint8_t*>(m->malloc_fn(bytes));
    if (!q->entries) {
        m->err_printf(message);
        return 16;
    }
    std::memset(q->entries, 0, zeroed);
    return 0;
}

// Answers 0, or 16 with the message when the ring is full or was never allocated. The n and ring
// given here must match those used for reading, because they fix where each slot lies.
int putList(mpegMuxer* m, muxQueue* q, const int32_t* words, int n, int ring, const char* message)
{
    if (q->full || !q->entries) {
        m->err_printf(message);
        return 16;
    }
    std::memcpy(q->entries + size_t(q->write) * n * 4, words, size_t(n) * 4);
    q->write = down(q->write, ring);
    // One slot stays unused, since read == write already means empty. With a ring of 128, the
    // 127th put moves write from 2 to 1 while read is 0, and the list is full.
    if (q->read == down(q->write, ring)) q->full = 1;
    return 0;
}

// Answers 1 when an entry was copied out and 0 when there is none, the reverse of putList's 0 for
// success.
int getList(muxQueue* q, int32_t* words, int n, int ring)
{
    if (!q->entries || q->read == q->write) return 0;
    std::memcpy(words, q->entries + size_t(q->read) * n * 4, size_t(n) * 4);
    q->read = down(q->read, ring);
    q->full = 0;
    return 1;
}

// The time is split into two words to keep the entry at 12 bytes, the layout mux_queue_put writes;
// an int64_t member would usually pad it to 16.
struct ModelEntry {
    int32_t bytes;
    int32_t timeLow;
    int32_t timeHigh;
};

inline int64_t entryTime(const ModelEntry& e)
{
    // The low word goes through uint32_t first, otherwise a set top bit would be sign-extended
    // over the high word.
    return int64_t((uint64_t(uint32_t(e.timeHigh)) << 32) | uint32_t(e.timeLow));
}

// ---- unit-file reader ----

constexpr uint32_t kUnitBuffer = 65536;

// Holds one unit at a time: the bytes from pos up to fill are still unread.
struct UnitReader {
    FILE* file;
    uint8_t* buffer;
    uint32_t pos, size, fill, capacity;
};

UnitReader* urOf(bufstream* bs) { return static_cast<UnitReader*>(bs->priv); }

// Replaces the buffer with the next unit: 8 bytes are skipped, then comes a big-endian length that
// counts its own two bytes, which stay in the buffer as part of the unit. Bytes 01 02 mean 258, so
// 256 more are read. The largest length, 65535, fits the buffer. On failure fill stays 0 and
// nothing is available.
bool loadUnit(UnitReader* r)
{
    r->pos = r->fill = 0;
    uint8_t skip[8];
    if (std::fread(skip, 1, 8, r->file) != 8) return false;
    if (std::fread(r->buffer, 1, 2, r->file) != 2) return false;
    uint32_t length = (uint32_t(r->buffer[0]) << 8) | r->buffer[1];
    if (length < 2) return false; // a length field shorter than itself
    if (length > 2 && std::fread(r->buffer + 2, 1, length - 2, r->file) != length - 2) return false;
    r->fill = length;
    return true;
}

uint32_t urAvailable(bufstream* bs) { return urOf(bs)->fill - urOf(bs)->pos; }

uint8_t* urRequest(bufstream* bs, uint32_t n)
{
    UnitReader* r = urOf(bs);
    if (n > kUnitBuffer) return nullptr;
    if (r->pos + n <= r->fill) return r->buffer + r->pos;
    // A request is never served across two units: if the current one has too few bytes left, its
    // rest is dropped. Loading also overwrites the buffer, so pointers handed out earlier no
    // longer show their old data.
    if (!loadUnit(r) || n > r->fill) return nullptr;
    return r->buffer;
}

uint32_t urConsume(bufstream* bs, uint32_t n)
{
    // Loads nothing; n must stay within urAvailable, because fill - pos is unsigned.
    urOf(bs)->pos += n;
    return n;
}

// Copies all n bytes or none, moving to the next unit under the same rule as urRequest.
uint32_t urRead(bufstream* bs, void* p, uint32_t n)
{
    UnitReader* r = urOf(bs);
    if (n > kUnitBuffer) return 0;
    if (r->pos + n <= r->fill) {
        std::memcpy(p, r->buffer + r->pos, n);
        r->pos += n;
        return n;
    }
    if (!loadUnit(r) || n > r->fill) return 0;
    std::memcpy(p, r->buffer, n);
    r->pos = n;
    return n;
}

uint32_t urCapacity(bufstream*) { return kUnitBuffer; }

int urNotice(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

void urDone(bufstream* bs, int)
{
    UnitReader* r = urOf(bs);
    if (!r) return;
    if (r->file) std::fclose(r->file);
    std::free(r->buffer);
    std::free(r);
    // Lets urRelease or a second call see that the reader is gone. The other callbacks need priv
    // and must not be called after this.
    bs->priv = nullptr;
}

void urRelease(bufstream* bs)
{
    if (bs->priv) urDone(bs, 0);
    std::free(bs);
}

} // namespace

extern "C" {

int mux_queue_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity)
{
    return allocList(m, q, capacity, 0x18000, 0, kModelMessage);
}

void mux_queue_free(mpegMuxer* m, muxQueue* q)
{
    if (q->entries) m->free_fn(q->entries);
    // Also zeroes capacity, so mux_queue_space answers 0 until the next allocation.
    std::memset(q, 0, sizeof *q);
}

int mux_queue_put(mpegMuxer* m, muxQueue* q, int32_t bytes, int64_t time)
{
    const int32_t words[3] = {bytes, int32_t(uint32_t(uint64_t(time))), int32_t(uint32_t(uint64_t(time) >> 32))};
    const int r = putList(m, q, words, 3, kModelRing, kModelMessage);
    // Only a stored entry counts, so held remains the sum of the bytes in the ring.
    if (r == 0) q->held += bytes;
    return r;
}

// Removes entries from the oldest on and stops at the first one later than time, so puts should
// come in order of time. With times 100, 200 and 300, a seek to 200 removes two.
void mux_queue_seek(mpegMuxer*, muxQueue* q, int64_t time)
{
    if (!q->entries) return;
    auto* e = reinterpret_cast<ModelEntry*>(q->entries);
    while (q->read != q->write && entryTime(e[q->read]) <= time) {
        q->held -= e[q->read].bytes;
        q->read = down(q->read, kModelRing);
    }
    if (q->read != down(q->write, kModelRing)) q->full = 0;
}

// The sum is kept by put and seek: this runs several times a packet.
int32_t mux_queue_space(mpegMuxer*, muxQueue* q) { return int32_t(int64_t(q->capacity) - (q->entries ? q->held : 0)); }

int mux_hd2_unit_list_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity)
{
    return allocList(m, q, capacity, 7680, 7680, kUnitMessage);
}

int mux_hd2_aux_a_list_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity)
{
    return allocList(m, q, capacity, 4096, 1024, kAuxAMessage);
}

int mux_hd2_aux_v_list_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity)
{
    return allocList(m, q, capacity, 4096, 4096, kAuxVMessage);
}

// The HD2 lists take hd2Lock around each put and get, as both change the indices and the full
// flag; the model functions above take no lock.
int mux_hd2_unit_put(mpegMuxer* m, muxQueue* q, const int32_t* words)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    return putList(m, q, words, 15, kListRing, kUnitMessage);
}

int mux_hd2_aux_a_put(mpegMuxer* m, muxQueue* q, const int32_t* words)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    return putList(m, q, words, 2, kListRing, kAuxAMessage);
}

int mux_hd2_aux_v_put(mpegMuxer* m, muxQueue* q, const int32_t* words)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    return putList(m, q, words, 8, kListRing, kAuxVMessage);
}

int mux_hd2_unit_get(mpegMuxer* m, muxQueue* q, int32_t* words)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    return getList(q, words, 15, kListRing);
}

int mux_hd2_aux_a_get(mpegMuxer* m, muxQueue* q, int32_t* words)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    return getList(q, words, 2, kListRing);
}

int mux_hd2_aux_v_get(mpegMuxer* m, muxQueue* q, int32_t* words)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    return getList(q, words, 8, kListRing);
}

int mux_hd2_aux_a_count(mpegMuxer* m, muxQueue* q)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    if (!q->entries) return 0;
    // Adding the ring size keeps the difference from going negative: after three puts read is 0
    // and write 125, giving 3.
    return (q->read - q->write + kListRing) % kListRing;
}

// Looks at the oldest entry without removing it; its first two words are the time, low word first.
// With a time of 10000000, no start offset and a lead of 3790800, it is due once time exceeds
// 6209200.
int mux_hd2_aux_v_due(mpegMuxer* m, muxQueue* q, const muxStream* s, int64_t time)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    if (!q->entries || q->read == q->write) return 0;
    int32_t w[2];
    std::memcpy(w, q->entries + size_t(q->read) * 8 * 4, 8);
    const int64_t t = int64_t((uint64_t(uint32_t(w[1])) << 32) | uint32_t(w[0]));
    const int64_t lead = muxCeil(3.51 * double(s->framePeriod));
    return time > t + s->startOffset - lead ? 1 : 0;
}

bufstream* mux_open_unit_file_reader(const char* name)
{
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
    auto* r = static_cast<UnitReader*>(std::calloc(1, sizeof(UnitReader)));
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kUnitBuffer));
    // Any of the three may be null here; free accepts that, so one path cleans up every case.
    if (!bs || !r || !buffer) {
        std::fclose(f);
        std::free(bs);
        std::free(r);
        std::free(buffer);
        return nullptr;
    }
    r->file = f;
    r->buffer = buffer;
    r->size = r->capacity = kUnitBuffer;
    // The first unit is loaded at once, so an empty file or a cut-off first unit makes the open
    // fail. From success on, the stream owns the file and buffer until done or release.
    if (!loadUnit(r)) {
        std::fclose(f);
        std::free(bs);
        std::free(r);
        std::free(buffer);
        return nullptr;
    }
    bs->available = urAvailable;
    bs->request = urRequest;
    bs->commit = urConsume;
    bs->copy = urRead;
    bs->capacity = urCapacity;
    bs->notice = urNotice;
    bs->done = urDone;
    bs->release = urRelease;
    bs->priv = r;
    return bs;
}

} // extern "C"
