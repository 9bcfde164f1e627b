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
    if (nav) {
        m->vobuOpen = m->dvdCompletion && !m->navInfo;
        m->vobuVideo = false;
        // An audio-led VOBU begins where the one before it ended.
        m->vobuStart = m->audioLed ? m->videoEnd : m->videoCount ? m->video[0]->ventry.pts : int64_t(clock);
        m->vobuFirstShown = m->vobuShownEnd = -1;
    }
    return 0;
}

// Tells the output where the open VOBU lies and how long it lasts; with
// last, also the end time of the file's video.
void mux_close_vobu(mpegMuxer* m, bool last)
{
    // With the navigation information the held VOBUs report themselves.
    if (m->navInfo || !m->vobuOpen || !m->out || !m->out->notice) return;
    const int64_t start = mux_vobu_shown_start(m);
    int64_t end = m->videoCount ? m->video[0]->ventry.pts : m->iclock;
    if (last && m->videoCount) end = m->video[0]->latestPtsEnd;
    if (m->videoCount && !m->audioLed) end = mux_vobu_shown_end(m, end);
    if (end < start) end = start;
    int32_t record[3] = {int32_t(m->lastNav), int32_t((end - start) / 300), m->vobuVideo ? 1 : 0};
    m->out->notice(m->out, 0, 0xF2000, record, 12);
    if (last) {
        int32_t e = int32_t(uint64_t(end) / 300);
        m->out->notice(m->out, 0, 0xF4000, &e, 4);
    }
    m->vobuOpen = false;
}

} // extern "C"
