// DVD navigation information: the output's bytes are held one video object
// unit (VOBU) at a time in two slots. When the next navigation pack arrives the
// open VOBU is closed (its navigation pack completed with what only then is
// known), the VOBU closed before it is written out with its records, and the
// slots swap. The segment end writes both, merging a short final VOBU into the
// one before it.
#include "muxer_internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSlotBytes = 2097152;
constexpr int64_t kMinVobu = 10800000; // 0.4 s
constexpr int kHighlight = 694;
constexpr size_t kCellMarks = 256; // 1024 bytes of 32-bit picture numbers

struct Slot {
    uint8_t* bytes = nullptr;
    uint32_t held = 0;
    int32_t vobu[3]{};  // navigation pack number, duration (90 kHz), flags
    int32_t index[4]{}; // logical sector, picture counter, VOB number, cell number
    int32_t cellMark = 0;
};

} // namespace

struct muxNavInfo {
    Slot slot[2];
    int active = 0;
    uint32_t fill = 0;
    uint32_t capacity = kSlotBytes;
    uint32_t (*saved)(bufstream*, void*, uint32_t) = nullptr;
    void* savedOwner = nullptr;
    int32_t vob = 1, cell = 1;
    int64_t cellStart = -1;     // presentation time where the cell began
    int64_t firstVideo = -1;    // presentation time of the first video unit
    uint32_t refEnd[3]{};       // pack counters ending the first three reference pictures
    int64_t refDts = INT64_MIN; // the reference picture last noted
    int32_t pictures = 0;       // pictures of video stream 0 packed so far
    bool firstCellSent = false;
    // Cell boundaries: picture numbers at which a new cell begins.
    uint32_t marks[kCellMarks]{};
    size_t markRead = 0, markCount = 0;
    // Highlight information given by the caller.
    uint8_t highlight[kHighlight]{};
    bool highlightPresent = false;
    int32_t highlightValue = 0;
    int32_t highlightCount = 0;
};

namespace {

void put32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t get32be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint8_t bcd(int64_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

bool videoForm(const mpegMuxer* m) { return m->set.mplex_type == 4 || m->set.mplex_type == 13; }

// Whether the bytes begin with a DVD-Video navigation pack.
bool startsWithNav(const uint8_t* p, uint32_t len)
{
    return len >= 2048 && get32be(p) == 0x1BA && get32be(p + 38) == 0x1BF && p[44] == 0x00 &&
           get32be(p + 1024) == 0x1BF;
}

// The end of the presented video so far.
int64_t endPoint(const mpegMuxer* m)
{
    if (m->audioLed || !m->videoCount) return m->videoEnd;
    return mux_vobu_shown_end(m, m->video[0]->latestPtsEnd);
}

// The end of the video object unit's video, at least 0.4 s after its start.
int64_t extendedEnd(const muxStream* v, int64_t start, int64_t end)
{
    if (end - start >= kMinVobu || !v || v->framePeriod <= 0) return end;
    const int64_t k = (start + kMinVobu - end + v->framePeriod - 1) / v->framePeriod;
    return end + std::max<int64_t>(1, k) * v->framePeriod;
}

// The sequence end time, when the video ends inside the VOBU.
void sequenceEnd(const mpegMuxer* m, const muxStream* v, uint8_t* p)
{
    if (!v || !v->dataEnded || v->hasUnit) return;
    int64_t t = v->latestPtsEnd;
    if (t < mux_vobu_shown_start(m) || t > endPoint(m)) return;
    if (v->pulldown == 1 || v->pulldown == 2) t = (t + 900899) / 900900 * 900900;
    put32be(p + 65, uint32_t(uint64_t(t) / 300));
}

void notify(mpegMuxer* m, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    if (m->out && m->out->notice) m->out->notice(m->out, value, code, info, size);
}

// Keeps a recorded VOBU for the subpicture sync of this file.
void noteVobu(mpegMuxer* m, const Slot& s)
{
    if (!m->subpicCount) return;
    try {
        m->fileVobus.emplace_back(uint32_t(s.vobu[0]), int64_t(get32be(s.bytes + 57)));
    } catch (const std::bad_alloc&) {
        for (int i = 0; i < m->subpicCount; ++i) m->subpic[i]->syncTable = -1;
    }
}

// Sends, for every VOBU of the file and every subpicture stream, the pack of the last
// unit shown before the next VOBU begins (-1: none yet).
void sendSubpicSync(mpegMuxer* m)
{
    const size_t count = m->fileVobus.size();
    for (int k = 0; k < m->subpicCount; ++k) {
        muxStream* s = m->subpic[k];
        if (s->syncTable >= 0) {
            size_t u = 0;
            int32_t pack = -1;
            for (size_t i = 0; i < count; ++i) {
                const int64_t end = i + 1 < count ? m->fileVobus[i + 1].second : INT64_MAX;
                while (u < s->unitPacks.size() && s->unitPacks[u].first < end) pack = int32_t(s->unitPacks[u++].second);
                int32_t w[2] = {s->syncTable, pack};
                notify(m, 0, 0xE0202, w, 8);
            }
        }
        s->unitPacks.clear();
    }
    m->fileVobus.clear();
}

// The records of the VOBU in the active slot (formats 4 and 13).
void recordActive(mpegMuxer* m, muxNavInfo* n, uint32_t navNumber, int64_t duration)
{
    Slot& s = n->slot[n->active];
    s.vobu[0] = int32_t(navNumber);
    s.vobu[1] = int32_t(std::max<int64_t>(0, duration) / 300);
    s.vobu[2] = m->vobuVideo ? 1 : 0;
    m->vobuVideo = false;
    s.index[0] = int32_t(get32be(s.bytes + 45));
    s.index[1] = n->pictures;
    s.index[2] = n->vob;
    s.index[3] = n->cell;
}

// Writes a closed VOBU out: its cell mark, its VOBU record, its bytes (from
// skip on), and its index record.
bool writeSlot(mpegMuxer* m, muxNavInfo* n, Slot& s, bool records)
{
    if (!s.held) return true;
    if (records) {
        if (!n->firstCellSent) {
            // The first cell begins with the run's first VOBU.
            n->firstCellSent = true;
            if (!s.cellMark) notify(m, 1, 0xE0080, nullptr, 0);
        }
        if (s.cellMark) notify(m, uint32_t(s.cellMark), 0xE0080, nullptr, 0);
        s.cellMark = 0;
        notify(m, 0, 0xF2000, s.vobu, 12);
        noteVobu(m, s);
    }
    const uint32_t len = s.held;
    s.held = 0;
    if (!n->saved || n->saved(m->out, s.bytes, len) != len) return false;
    if (records) notify(m, 0, 0xE0002, s.index, 16);
    return true;
}

void freeSlots(mpegMuxer* m, muxNavInfo* n)
{
    for (Slot& s : n->slot) {
        if (!s.bytes) continue;
        if (m->free_fn)
            m->free_fn(s.bytes);
        else
            std::free(s.bytes);
        s.bytes = nullptr;
    }
}

} // namespace

extern "C" {

int mux_alloc_nav_info(mpegMuxer* m)
{
    if (m->navInfo || !m->out) return 0;
    auto* n = new (std::nothrow) muxNavInfo;
    bool ok = n != nullptr;
    if (n)
        for (Slot& s : n->slot) {
            s.bytes = static_cast<uint8_t*>(m->malloc_fn ? m->malloc_fn(kSlotBytes) : std::malloc(kSlotBytes));
            ok = ok && s.bytes;
        }
    if (!ok) {
        if (n) freeSlots(m, n);
        delete n;
        m->err_printf("M019:Unable to allocate memory for DVD navigation info buffer");
        return 16;
    }
    n->saved = m->out->copy;
    n->savedOwner = m->out->noticeOwner;
    m->out->copy = mux_nav_write;
    m->out->noticeOwner = m;
    m->navInfo = n;
    return 0;
}

void mux_free_nav_info(mpegMuxer* m)
{
    muxNavInfo* n = m->navInfo;
    if (!n) return;
    if (m->out) {
        m->out->copy = n->saved;
        m->out->noticeOwner = n->savedOwner;
    }
    n->fill = 0;
    freeSlots(m, n);
    delete n;
    m->navInfo = nullptr;
}

// A picture of video stream 0 begins in the open VOBU.
void mux_nav_picture_begun(mpegMuxer* m, const muxStream* s)
{
    if (!muxDvd(m) || m->audioLed || s != m->video[0]) return;
    const int64_t pts = s->ventry.pts;
    const int64_t end = pts + s->framePeriod + (s->ventry.repeatFirstField ? s->halfPeriod : 0);
    if (m->vobuShownEnd < 0 || pts < m->vobuFirstShown) m->vobuFirstShown = pts;
    m->vobuShownEnd = std::max(m->vobuShownEnd, end);
}

int64_t mux_vobu_shown_start(const mpegMuxer* m)
{
    return !m->audioLed && m->vobuShownEnd >= 0 ? m->vobuFirstShown : m->vobuStart;
}

int64_t mux_vobu_shown_end(const mpegMuxer* m, int64_t fallback)
{
    if (m->audioLed || !m->videoCount) return m->videoEnd;
    return m->vobuShownEnd >= 0 ? m->vobuShownEnd : fallback;
}

// A unit of video stream 0 ended in the pack being built: it counts as a
// picture, and the first three reference pictures note where they end.
void mux_nav_ref_end(mpegMuxer* m, const muxStream* s)
{
    muxNavInfo* n = m->navInfo;
    if (!n || s != m->video[0] || n->refDts == s->ventry.dts) return;
    n->refDts = s->ventry.dts;
    ++n->pictures;
    if (s->ventry.type != 1 && s->ventry.type != 2) return;
    for (auto& r : n->refEnd)
        if (r == 0) {
            r = m->packCounter;
            break;
        }
}

// Audio-led runs count the pictures by navigation intervals.
void mux_nav_add_pictures(mpegMuxer* m, int32_t pictures)
{
    if (m->navInfo) m->navInfo->pictures += pictures;
}

// The DVD values a caller gives with the video input's notices: 0xE0001 the
// VOB number and the sector number offset, 0xE0010 a highlight information
// block, 0xE0040 a picture at which a new cell begins. Other codes: 0.
int mux_nav_video_notice(mpegMuxer* m, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    muxNavInfo* n = m->navInfo;
    switch (code) {
        case 0xE0001: {
            if (!info || size < 8) return 0;
            int32_t w[2];
            std::memcpy(w, info, 8);
            if (n) n->vob = w[0];
            m->sectorOffset = uint32_t(w[1]);
            return 0;
        }
        case 0xE0010: {
            // {int32 value, int32 length, pointer to the block}
            if (!n || !info || size != 8 + sizeof(void*)) return 0;
            int32_t w[2];
            const uint8_t* block = nullptr;
            std::memcpy(w, info, 8);
            std::memcpy(&block, static_cast<const uint8_t*>(info) + 8, sizeof block);
            if (w[1] != kHighlight || !block) return 0;
            std::memcpy(n->highlight, block, kHighlight);
            n->highlightPresent = true;
            n->highlightValue = w[0];
            n->highlightCount = 0;
            return 0;
        }
        case 0xE0040:
            if (!n) return 0;
            if (n->markCount - n->markRead >= kCellMarks) return -1;
            n->marks[n->markCount++ % kCellMarks] = value;
            return 0;
        default:
            return 0;
    }
}

uint32_t mux_nav_write(bufstream* output, void* data, uint32_t length)
{
    auto* m = static_cast<mpegMuxer*>(output->noticeOwner);
    muxNavInfo* n = m->navInfo;
    if (!n) return 0;
    if (m->navWriting && n->fill > 0) {
        // A navigation pack closes the open VOBU.
        Slot& a = n->slot[n->active];
        const bool complete = videoForm(m) && startsWithNav(a.bytes, n->fill);
        if (complete) {
            muxStream* v = m->videoCount ? m->video[0] : nullptr;
            if (v) mux_fill_nav_pack(m, v, 0);
            const int64_t end = mux_vobu_shown_end(m, v ? v->ventry.pts : 0);
            recordActive(m, n, m->prevNav, end - mux_vobu_shown_start(m));
        }
        a.held = n->fill;
        n->fill = 0;
        if (m->opt.flags & MUX_OPT_DVDVR_NAV) {
            const uint32_t nav = complete ? get32be(a.bytes + 45) - m->sectorOffset : m->prevNav;
            mux_move_straddling_frames(m, a.bytes, a.held, nav);
        }
        Slot& other = n->slot[1 - n->active];
        const bool ok = writeSlot(m, n, other, videoForm(m));
        n->active = 1 - n->active;
        if (!ok) return 0;
    }
    if (uint64_t(n->fill) + length > n->capacity) return 0;
    std::memcpy(n->slot[n->active].bytes + n->fill, data, length);
    n->fill += length;
    return length;
}

void mux_fill_nav_pack(mpegMuxer* m, muxStream* v, int64_t endTime)
{
    muxNavInfo* n = m->navInfo;
    if (!n || !videoForm(m)) return;
    Slot& a = n->slot[n->active];
    if (!startsWithNav(a.bytes, n->fill)) return;
    uint8_t* p = a.bytes;
    // The VOBU's times are those of its pictures as shown.
    const int64_t start = mux_vobu_shown_start(m);
    // Cell change.
    if (n->markRead < n->markCount) {
        const uint32_t at = n->marks[n->markRead % kCellMarks];
        if (at != 0 && int64_t(at) <= n->pictures) {
            ++n->markRead;
            ++n->cell;
            n->cellStart = start;
            a.cellMark = n->cell;
        } else if (at == 0) {
            ++n->markRead;
        }
    }
    const int r = v->framePeriod == 1080000 ? 25 : 30;
    put32be(p + 57, uint32_t(uint64_t(start) / 300));
    int64_t end;
    if (endTime == 0)
        end = mux_vobu_shown_end(m, v->ventry.pts);
    else
        end = extendedEnd(v, start, endPoint(m));
    put32be(p + 61, uint32_t(uint64_t(end) / 300));
    if (endTime != 0) sequenceEnd(m, v, p);
    if (n->cellStart < 0) n->cellStart = start;
    if (n->firstVideo < 0 && m->vobuVideo) n->firstVideo = start;
    const int64_t f = v->framePeriod > 0 ? v->framePeriod : 1;
    const int64_t frames = std::max<int64_t>(0, (start - n->cellStart) / f);
    p[69] = bcd(frames / (3600 * r));
    p[70] = bcd(frames % (3600 * r) / (60 * r));
    p[71] = bcd(frames % (60 * r) / r);
    p[72] = uint8_t(bcd(frames % r) | (r == 25 ? 0x40 : 0xC0));
    if (n->highlightPresent) {
        if (n->highlightCount == 0) {
            // The first VOBU after the block: the highlight starts with the subpicture shown now.
            const int64_t shown = m->subpicCount && m->subpic[0]->hasUnit ? m->subpic[0]->aentry.pts : start;
            put32be(n->highlight + 2, uint32_t(uint64_t(std::max<int64_t>(0, shown)) / 300));
            if (n->highlightValue != 0) std::memset(n->highlight + 6, 0xFF, 8);
            std::memcpy(p + 141, n->highlight, kHighlight);
            n->highlight[1] = 2; // the same as in the previous VOBU
            n->highlightCount = 1;
        } else {
            std::memcpy(p + 141, n->highlight, kHighlight);
            ++n->highlightCount;
        }
    }
    const uint32_t navNumber = get32be(p + 45) - m->sectorOffset;
    put32be(p + 1039, m->packCounter - navNumber - 1);
    for (int i = 0; i < 3; ++i) {
        if (n->refEnd[i] > navNumber) put32be(p + 1043 + 4 * i, n->refEnd[i] - navNumber);
        n->refEnd[i] = 0;
    }
    p[1056] = uint8_t(n->vob);
    p[1058] = uint8_t(n->cell);
    std::memcpy(p + 1059, p + 69, 4);
    if (n->firstVideo >= 0) put32be(p + 1075, uint32_t(uint64_t(n->firstVideo) / 300));
}

int mux_nav_segment_end(mpegMuxer* m)
{
    muxNavInfo* n = m->navInfo;
    if (!n) return 0;
    const bool dvd = videoForm(m);
    muxStream* v = m->videoCount ? m->video[0] : nullptr;
    const int64_t start = mux_vobu_shown_start(m);
    int64_t point = endPoint(m);
    if (v && (v->pulldown == 1 || v->pulldown == 2) && point > start)
        point = start + (point - start + 900899) / 900900 * 900900;
    int32_t E = int32_t(uint32_t(uint64_t(std::max<int64_t>(0, point)) / 300));
    Slot& a = n->slot[n->active];
    Slot& held = n->slot[1 - n->active];
    int result = 0;
    auto endNotices = [&] {
        if (!dvd) return;
        notify(m, 0, 0xF4000, &E, 4);
        if (n->highlightValue == 0) notify(m, 0, 0xE0020, nullptr, 0);
    };
    const bool activeIsVobu = n->fill > 2048 && (!dvd || startsWithNav(a.bytes, n->fill));
    if (!activeIsVobu) {
        // Nothing but a lone navigation pack (or nothing): the held VOBU still goes out.
        if (held.held) {
            if (!writeSlot(m, n, held, dvd)) result = 16;
            endNotices();
        }
    } else if (held.held && point - start < kMinVobu) {
        // A short final VOBU joins the one before it; its navigation pack is dropped.
        const uint32_t d = get32be(a.bytes + 45) - m->sectorOffset;
        if (dvd && startsWithNav(held.bytes, held.held)) {
            uint8_t* p = held.bytes;
            held.vobu[1] += int32_t(std::max<int64_t>(0, point - start) / 300);
            put32be(p + 61, uint32_t(E));
            sequenceEnd(m, v, p);
            const uint32_t more = m->packCounter - d - 1;
            if (more) put32be(p + 1039, get32be(p + 1039) + more);
        }
        // A merge into a VOBU closed earlier keeps that VOBU's video flag.
        if (m->vobuVideo) held.vobu[2] = 1;
        m->vobuVideo = false;
        if (dvd) {
            if (held.cellMark) notify(m, uint32_t(held.cellMark), 0xE0080, nullptr, 0);
            held.cellMark = 0;
            notify(m, 0, 0xF2000, held.vobu, 12);
            noteVobu(m, held);
        }
        const uint32_t len = held.held;
        held.held = 0;
        if (!n->saved || n->saved(m->out, held.bytes, len) != len) result = 16;
        const uint32_t rest = n->fill - 2048;
        if (result == 0 && n->saved(m->out, a.bytes + 2048, rest) != rest) result = 16;
        if (dvd) {
            notify(m, 0, 0xE0002, held.index, 16);
            notify(m, d, 0xE0203, nullptr, 0);
        }
        endNotices();
    } else {
        if (dvd) {
            if (v) mux_fill_nav_pack(m, v, E ? E : 1);
            if (point - start < kMinVobu) E = int32_t(uint32_t(uint64_t(extendedEnd(v, start, point)) / 300));
            put32be(a.bytes + 1079, uint32_t(E));
            recordActive(m, n, m->lastNav, point - start);
        }
        a.held = n->fill;
        n->fill = 0;
        if (!writeSlot(m, n, held, dvd)) result = 16;
        endNotices();
        if (!writeSlot(m, n, a, dvd)) result = 16;
    }
    n->fill = 0;
    a.held = held.held = 0;
    n->active = 0;
    mux_clear_straddles(m); // pack numbers start again in the next file
    for (auto& r : n->refEnd) r = 0;
    if (dvd) sendSubpicSync(m);
    return result;
}

} // extern "C"
