// Index notices sent beside the output: the index headers at the start of each
// output file, and one record per video unit (in display order) and per audio
// frame of the first video and audio stream.
#include "muxer_internal.h"

#include <algorithm>
#include <cstring>

namespace {

void put32(uint8_t* p, int64_t v)
{
    // Keeps the low 32 bits, in the byte order of the machine.
    const uint32_t u = uint32_t(v);
    std::memcpy(p, &u, 4);
}

void put64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }

int streamKind(const mpegMuxer* m) { return m->transport ? 3 : muxMpeg1(m) ? 1 : 2; }

void send(mpegMuxer* m, uint32_t code, uint8_t* info, uint32_t size)
{
    if (m->out && m->out->notice) m->out->notice(m->out, 0, code, info, size);
}

// Packs the record into 32 bytes with the file position first, which is where the index-writing
// stream looks for it. Setting lastSent here moves the display order on, so each video record has
// to go out through this function.
void sendVideoRecord(mpegMuxer* m, const muxIndexRecord& r)
{
    uint8_t b[32]{};
    put64(b, r.position);
    b[8] = uint8_t(r.unitInPacket);
    b[9] = uint8_t(r.type);
    const int16_t tr = int16_t(r.temporalReference);
    std::memcpy(b + 10, &tr, 2);
    put32(b + 12, r.anchor);
    put32(b + 16, r.coding);
    put32(b + 20, r.display);
    put64(b + 24, r.pts);
    send(m, 0xF0200, b, 32);
    m->index.lastSent = r.display;
}

} // namespace

extern "C" {

void mux_send_index_headers(mpegMuxer* m)
{
    if (m->videoCount > 0) {
        const muxStream* s = m->video[0];
        uint8_t b[254]{};
        std::memcpy(b, "VINF", 4);
        put32(b + 4, 254);
        put32(b + 8, streamKind(m));
        put32(b + 12, s->streamId);
        put32(b + 16, s->pid);
        put32(b + 20, s->avc ? 0 : m->set.mplex_pulldown);
        put32(b + 100, s->seqHeaderLen);
        // 150 bytes are what remains of the 254-byte record after offset 104.
        std::memcpy(b + 104, s->seqHeader, size_t(std::min(150, s->seqHeaderLen)));
        send(m, 0xF0100, b, 254);
        uint8_t e[64]{};
        e[0] = uint8_t(s->avc ? 0 : m->set.mplex_pulldown);
        e[1] = uint8_t(s->frameRateCode);
        send(m, 0xF0810, e, 64);
    }
    if (m->audioCount > 0) {
        const muxStream* s = m->audio[0];
        uint8_t b[208]{};
        std::memcpy(b, "AINF", 4);
        put32(b + 4, 208);
        put32(b + 8, streamKind(m));
        // A private stream is reported as 0x1BD, which keeps it apart from the plain one-byte
        // audio identifiers.
        put32(b + 12, s->streamId == 0xBD ? 0x100 + 0xBD : s->streamId);
        put32(b + 16, s->substreamId);
        put32(b + 20, s->pid);
        put32(b + 24, s->audioKind);
        put32(b + 108, 84);
        std::memcpy(b + 112, s->header84, 84);
        put32(b + 196, s->privHeaderLen);
        // The private header bytes as the stream's packets carry them (no frames counted yet).
        if (s->streamId == 0xBD) {
            b[200] = uint8_t(s->substreamId);
            if (s->audioKind == 4) {
                b[204] = s->lpcmHeader[0];
                b[205] = s->lpcmHeader[1];
                b[206] = s->lpcmHeader[2];
            }
        }
        send(m, 0xF0400, b, 208);
        if (m->opt.flags & MUX_OPT_INDEX_DATA) {
            uint8_t e[64]{};
            // Adding 0.5 rounds the fractional duration to the nearest tick instead of cutting it.
            put64(e, int64_t(s->unitDuration + 0.5));
            send(m, 0xF0812, e, 64);
        }
    }
    // Each new set of headers restarts the anchors and the display order. A record still held
    // would be lost, so it has to be flushed before.
    m->index = muxIndexState{};
}

// A unit of video stream 0 begins in the packet about to be written.
void mux_video_index(mpegMuxer* m, const muxStream* s, int unitInPacket)
{
    muxIndexState& x = m->index;
    muxIndexRecord r;
    r.position = m->filePos;
    r.unitInPacket = unitInPacket;
    r.type = s->ventry.type;
    r.temporalReference = s->ventry.temporalReference;
    r.coding = s->ventry.pictureCount;
    r.display = s->ventry.displayIndex;
    r.pts = s->ventry.pts;
    // Type 1 needs no other picture, type 2 refers to the latest anchor, and the rest to the older
    // of the last two. In coding order I0 P3 B1, P3 gets anchor 0, and B1 gets 0 as well since 3
    // is the newer one.
    if (r.type == 1) {
        r.anchor = -1;
    } else if (r.type == 2) {
        r.anchor = x.anchors > 0 ? x.lastAnchor : -1;
    } else {
        r.anchor = x.anchors > 1 ? x.olderAnchor : x.anchors ? x.lastAnchor : -1;
    }
    // Done after the anchor was chosen, otherwise a type 2 picture would be recorded as its own
    // reference.
    if (r.type == 1 || r.type == 2) {
        x.olderAnchor = x.lastAnchor;
        x.lastAnchor = r.display;
        ++x.anchors;
    }
    // Puts units back in display order. With 0 sent, P3 is held; 1 and 2 go out directly, and
    // after 2 the held 3 is next in turn and follows at once.
    if (r.display == x.lastSent + 1) {
        sendVideoRecord(m, r);
        if (x.holding && x.held.display == x.lastSent + 1) {
            sendVideoRecord(m, x.held);
            x.holding = false;
        }
        return;
    }
    if (x.holding) sendVideoRecord(m, x.held); // at most one is held
    x.held = r;
    x.holding = true;
}

void mux_flush_video_index(mpegMuxer* m)
{
    // The last anchor in coding order may still be waiting for its turn, so this must run when the
    // video ends.
    if (m->index.holding) {
        sendVideoRecord(m, m->index.held);
        m->index.holding = false;
    }
}

void mux_video_header_data(mpegMuxer* m, const muxStream* s, const uint8_t* inserted, int insertedLen)
{
    if (!(m->opt.flags & MUX_OPT_INDEX_DATA) || m->videoCount == 0 || s != m->video[0]) return;
    // The unit's leading bytes: what the multiplexer put in front, then its own (looked at, not read).
    uint8_t lead[512];
    int n = std::min(insertedLen, 512);
    std::memcpy(lead, inserted, size_t(n));
    // Inserted bytes come first and the stream's own fill what is left of the 512. They are
    // requested without a commit, so they are still there to be multiplexed.
    const int own = std::min(512 - n, s->bytesLeft);
    if (own > 0) {
        const uint8_t* p = s->data->request(s->data, uint32_t(own));
        if (!p) {
            m->err_printf("M034:Error reading from the file or fifo input.");
            return;
        }
        std::memcpy(lead + n, p, size_t(own));
        n += own;
    }
    const bool headers = (s->ventry.flags & 3) != 0;
    if (headers) m->index.headerUnitPos = m->filePos;
    uint8_t e[64]{};
    // A unit with headers reports its file position, the others their distance from it. Headers at
    // 4096 and a later unit at 20480 give 4096 and 16384.
    put64(e, headers ? m->filePos : m->filePos - m->index.headerUnitPos);
    put32(e + 8, s->ventry.flags);
    put32(e + 12, s->ventry.size2);
    e[16] = uint8_t(s->ventry.repeatFirstField ? 1 : 0);
    put64(e + 17, s->ventry.pts);
    put32(e + 25, n);
    // The notice carries the address of a local buffer, so the receiver has to copy the bytes
    // before it returns.
    const uint8_t* address = lead;
    std::memcpy(e + 29, &address, sizeof address);
    send(m, 0xF0811, e, 64);
}

void mux_audio_index(mpegMuxer* m, const muxStream* s, int frameInPacket)
{
    // Needs no clearing, as the three fields of 8, 4 and 8 bytes fill it completely.
    uint8_t b[20];
    put64(b, m->filePos);
    put32(b + 8, frameInPacket);
    put64(b + 12, s->aentry.pts);
    send(m, 0xF0800, b, 20);
    if (m->opt.flags & MUX_OPT_INDEX_DATA) {
        uint8_t e[64]{};
        put64(e, s->aentry.pts);
        put32(e + 8, s->aentry.size2);
        send(m, 0xF0813, e, 64);
    }
}

} // extern "C"
