// DVD navigation packs: the sector that opens every video object unit (pack
// header, system header, presentation control and search packets, or the
// DVD-VR form with the caller's block), written with what is known when the
// sector goes out; the rest stays zero for later completion.
#include "muxer_internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void put32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

extern "C" {

int mux_write_nav_pack(mpegMuxer* m, int64_t clock)
{
    if (m->set.sector_size != 2048) {
        m->err_printf("M030:DVD sector size must be 2048 bytes.");
        return 16;
    }
    const int t = m->set.mplex_type;
    const bool vr = t == 14 || t == 15;
    const bool nav = m->set.put_private2 != 0;
    uint8_t* p = m->pack;
    std::memset(p, 0, 2048);
    const int hl = mux_build_pack_header(m, p, uint64_t(clock));
    (void)hl; // 14 bytes for MPEG-2
    const uint32_t rate = uint32_t(m->muxRate) & 0x3FFFFF;
    p[10] = uint8_t(rate >> 14);
    p[11] = uint8_t(rate >> 6);
    p[12] = uint8_t(((rate & 0x3F) << 2) | 3);
    p[13] = 0xF8;
    const uint8_t sys[24] = {0,
                             0,
                             1,
                             0xBB,
                             0x00,
                             0x12,
                             uint8_t((rate >> 15) | 0x80),
                             uint8_t(rate >> 7),
                             uint8_t((rate << 1) | 1),
                             uint8_t(m->audioCount << 2),
                             0xE1,
                             0x7F,
                             0xB9,
                             0xE0,
                             0xE8,
                             0xB8,
                             0xC0,
                             0x20,
                             0xBD,
                             0xE0,
                             0x3A,
                             0xBF,
                             0xE0,
                             0x02};
    std::memcpy(p + 14, sys, 24);
    const uint32_t sector = m->sectorOffset + m->packCounter;
    if (!nav) {
        const uint8_t pad[6] = {0, 0, 1, 0xBE, 0x07, 0xD4};
        std::memcpy(p + 38, pad, 6);
        std::memset(p + 44, 0xFF, 2004);
    } else if (!vr) {
        const uint8_t pci[7] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
        std::memcpy(p + 38, pci, 7);
        put32be(p + 45, sector);
        const uint8_t dsi[7] = {0, 0, 1, 0xBF, 0x03, 0xFA, 0x01};
        std::memcpy(p + 1024, dsi, 7);
        put32be(p + 1031, uint32_t(uint64_t(clock) / 300));
        put32be(p + 1035, sector);
    } else {
        const uint8_t head[6] = {0, 0, 1, 0xBF, 0x07, 0xD4};
        std::memcpy(p + 38, head, 6);
        uint8_t* q = p + 44;
        q[0] = 0x50;
        int64_t start = 0;
        if (m->videoCount) {
            const muxStream* v = m->video[0];
            start = v->ventry.pts - v->ventry.timeOrigin;
        }
        const uint64_t ticks = uint64_t(start < 0 ? 0 : start);
        put32be(q + 3, uint32_t(ticks / 300));
        q[7] = uint8_t((ticks % 300) >> 8);
        q[8] = uint8_t(ticks % 300);
        std::memset(q + 12, 0xFF, 5);
        std::memcpy(q + 22, m->dvdvrBlock, 3);
        std::memcpy(q + 28, m->dvdvrBlock + 3, 32);
        std::memcpy(q + 60, m->dvdvrBlock + 35, 1944);
        for (int i = 0; i < m->videoCount; ++i) m->video[i]->bufferInfo = true;
        for (int i = 0; i < m->audioCount; ++i) m->audio[i]->bufferInfo = true;
        for (int i = 0; i < m->subpicCount; ++i) m->subpic[i]->bufferInfo = true;
    }
    m->systemHeaderDue = false;
    if (nav && m->dvdCompletion) mux_close_vobu(m, false);
    if (nav) {
        m->prevNav = m->lastNav;
        m->lastNav = m->packCounter;
        m->navWriting = true;
    }
    bufstream* out = m->out;
    const bool ok = out && out->copy && out->copy(out, p, 2048) == 2048;
    m->navWriting = false;
    m->packLen = 2048;
    if (!ok) {
        m->err_printf("M031:Unable to write a DVD nav pack to program file");
        return 16;
    }
    m->outPos += 2048;
    m->filePos += 2048;
    if (nav && m->dvdCompletion) {
        m->vobuOpen = true;
        m->vobuVideo = false;
        m->vobuStart = m->videoCount ? m->video[0]->ventry.pts : int64_t(clock);
    }
    return 0;
}

// Tells the output where the open VOBU lies and how long it lasts; with
// last, also the end time of the file's video.
void mux_close_vobu(mpegMuxer* m, bool last)
{
    if (!m->vobuOpen || !m->out || !m->out->notice) return;
    int64_t end = m->videoCount ? m->video[0]->ventry.pts : m->iclock;
    if (last && m->videoCount) end = m->video[0]->latestPtsEnd;
    if (end < m->vobuStart) end = m->vobuStart;
    int32_t record[3] = {int32_t(m->lastNav), int32_t((end - m->vobuStart) / 300), m->vobuVideo ? 1 : 0};
    m->out->notice(m->out, 0, 0xF2000, record, 12);
    if (last) {
        int32_t e = int32_t(uint64_t(end) / 300);
        m->out->notice(m->out, 0, 0xF4000, &e, 4);
    }
    m->vobuOpen = false;
}

} // extern "C"

// The VOBU held in memory until the next navigation pack (or the end of the
// segment) tells where it ends; its navigation pack is completed then.
struct muxNavInfo {
    uint8_t* slot = nullptr;
    uint32_t fill = 0;
    uint32_t capacity = 0;
    uint32_t (*saved)(bufstream*, void*, uint32_t) = nullptr;
    void* savedOwner = nullptr;
    int32_t vob = 1, cell = 1;
    int64_t cellStart = -1;     // presentation time where the cell began
    int64_t firstVideo = -1;    // presentation time of the first video unit
    uint32_t refEnd[3]{};       // pack counters ending the first three reference pictures
    int64_t refDts = INT64_MIN; // the reference picture last noted
};

namespace {

constexpr uint32_t kSlotBytes = 2097152;
constexpr int64_t kMinVobu = 10800000; // 0.4 s

uint32_t get32be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint8_t bcd(int64_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

bool flushSlot(mpegMuxer* m, muxNavInfo* n)
{
    bufstream* out = m->out;
    const uint32_t len = n->fill;
    n->fill = 0;
    return len == 0 || (n->saved && n->saved(out, n->slot, len) == len);
}

// The end of the video object unit's video, at least 0.4 s after its start.
int64_t extendedEnd(const muxStream* v, int64_t start, int64_t end)
{
    if (end - start >= kMinVobu || v->framePeriod <= 0) return end;
    const int64_t k = (start + kMinVobu - end + v->framePeriod - 1) / v->framePeriod;
    return end + std::max<int64_t>(1, k) * v->framePeriod;
}

} // namespace

extern "C" {

int mux_alloc_nav_info(mpegMuxer* m)
{
    if (m->navInfo || !m->out) return 0;
    auto* n = new (std::nothrow) muxNavInfo;
    if (n) {
        n->capacity = kSlotBytes;
        n->slot = static_cast<uint8_t*>(m->malloc_fn ? m->malloc_fn(kSlotBytes) : std::malloc(kSlotBytes));
    }
    if (!n || !n->slot) {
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
    if (m->free_fn)
        m->free_fn(n->slot);
    else
        std::free(n->slot);
    delete n;
    m->navInfo = nullptr;
}

// Notes where the first three reference pictures of the VOBU end and when the
// first video unit is shown; called after each video pack of stream 0.
void mux_nav_video_packed(mpegMuxer* m, const muxStream* s)
{
    muxNavInfo* n = m->navInfo;
    if (!n || s != m->video[0]) return;
    if (n->firstVideo < 0) {
        n->firstVideo = m->vobuStart;
        n->cellStart = m->vobuStart;
    }
}

// A reference picture of video stream 0 ended in the pack being built.
void mux_nav_ref_end(mpegMuxer* m, const muxStream* s)
{
    muxNavInfo* n = m->navInfo;
    if (!n || s != m->video[0] || (s->ventry.type != 1 && s->ventry.type != 2) || n->refDts == s->ventry.dts) return;
    n->refDts = s->ventry.dts;
    for (auto& r : n->refEnd)
        if (r == 0) {
            r = m->packCounter;
            break;
        }
}

uint32_t mux_nav_write(bufstream* output, void* data, uint32_t length)
{
    auto* m = static_cast<mpegMuxer*>(output->noticeOwner);
    muxNavInfo* n = m->navInfo;
    if (!n) return 0;
    if (m->navWriting && n->fill >= 2048) {
        if (m->videoCount) mux_fill_nav_pack(m, m->video[0], 0);
        if (!flushSlot(m, n)) return 0;
    }
    if (uint64_t(n->fill) + length > n->capacity) return 0;
    std::memcpy(n->slot + n->fill, data, length);
    n->fill += length;
    return length;
}

void mux_fill_nav_pack(mpegMuxer* m, muxStream* v, int64_t endTime)
{
    muxNavInfo* n = m->navInfo;
    if (!n || n->fill < 2048 || n->slot[41] != 0xBF) return;
    uint8_t* p = n->slot;
    const int64_t start = m->vobuStart;
    const int r = v->framePeriod == 1080000 ? 25 : 30;
    put32be(p + 57, uint32_t(uint64_t(start) / 300));
    int64_t end;
    if (endTime == 0)
        end = v->ventry.pts;
    else
        end = extendedEnd(v, start, v->latestPtsEnd);
    put32be(p + 61, uint32_t(uint64_t(end) / 300));
    if (endTime != 0 && v->dataEnded && !v->hasUnit) {
        int64_t t = v->latestPtsEnd;
        if (v->pulldown == 1 || v->pulldown == 2) t = (t + 900899) / 900900 * 900900;
        put32be(p + 65, uint32_t(uint64_t(t) / 300));
    }
    if (n->cellStart < 0) n->cellStart = start;
    const int64_t f = v->framePeriod > 0 ? v->framePeriod : 1;
    const int64_t frames = std::max<int64_t>(0, (start - n->cellStart) / f);
    p[69] = bcd(frames / (3600 * r));
    p[70] = bcd(frames % (3600 * r) / (60 * r));
    p[71] = bcd(frames % (60 * r) / r);
    p[72] = uint8_t(bcd(frames % r) | (r == 25 ? 0x40 : 0xC0));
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
    if (n->fill >= 2048 && m->videoCount) {
        muxStream* v = m->video[0];
        int64_t e = v->latestPtsEnd;
        mux_fill_nav_pack(m, v, e > 0 ? e : 1);
        if (n->slot[41] == 0xBF) put32be(n->slot + 1079, uint32_t(uint64_t(extendedEnd(v, m->vobuStart, e)) / 300));
    }
    for (auto& r : n->refEnd) r = 0;
    return flushSlot(m, n) ? 0 : 16;
}

} // extern "C"
