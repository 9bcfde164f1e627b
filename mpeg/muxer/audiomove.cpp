// The audio frame move of DVD-VR runs with navigation information: when a VOBU
// closes, an audio frame that began in its last packet of a stream and goes
// on past it is taken out of that packet (in the held VOBU) and becomes the
// first payload of the stream's next packet, so that every VOBU holds whole
// audio frames.
#include "muxer_internal.h"

#include <cstring>

namespace {

constexpr uint32_t kSector = 2048;
constexpr int kPackHeader = 14;

// Drops the PTS of a PES header whose packet no longer begins a frame: the
// fields after it move up and the five bytes become stuffing. False when the
// header holds fields this does not know how to move.
bool dropPts(uint8_t* pes)
{
    const int hdl = pes[8];
    if ((pes[7] & 0xC0) != 0x80 || (pes[7] & 0x3E) || hdl < 5) return false;
    int fields = 5;
    if (pes[7] & 0x01) {
        // A PES extension with the P-STD buffer field only.
        if (hdl < 8 || (pes[9 + 5] & 0xE1) != 0x00 || !(pes[9 + 5] & 0x10)) return false;
        fields += 3;
    }
    std::memmove(pes + 9, pes + 9 + 5, size_t(fields - 5));
    std::memset(pes + 9 + fields - 5, 0xFF, 5);
    pes[7] &= 0x3F;
    return true;
}

// Moves one stream's straddling frame out of the pack at `sector`; false when
// the pack is not the packet the writer recorded.
bool moveOut(muxStream* s, uint8_t* sector)
{
    uint8_t* pes = sector + kPackHeader;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != s->streamId || (pes[6] & 0xC0) != 0x80) return false;
    const int length = pes[4] << 8 | pes[5];
    const int hdl = pes[8];
    const int priv = s->streamId == 0xBD ? (s->audioKind == 4 ? 7 : 4) : 0;
    const int payload = 9 + hdl;
    if (priv && pes[payload] != s->substreamId) return false;
    const int n = s->straddleBytes;
    const int at = payload + priv + s->straddleOffset;
    // The frame's bytes end the packet.
    if (n <= 0 || at + n != 6 + length || 6 + length > int(kSector) - kPackHeader) return false;
    if (s->carryLen - s->carryPos > 0 || n > int(sizeof s->carry)) return false;
    std::memcpy(s->carry, pes + at, size_t(n));
    s->carryLen = n;
    s->carryPos = 0;
    s->bytesLeft += n;
    s->startPending = true; // the frame now begins in the next packet, with its own time stamp
    s->carryRestart = true;
    if (priv) {
        uint8_t* h = pes + payload;
        if (h[1] > 0) --h[1];
        if (h[1] == 0) {
            h[2] = h[3] = 0; // no first access unit
            if (s->audioKind == 4) h[4] |= 31;
        }
        if (s->audioKind == 4) --s->lpcmFrameNumber;
    }
    // The time stamp belonged to the moved frame when no other frame begins here.
    const bool lastFrame = s->straddleFrames <= 1;
    if (lastFrame) dropPts(pes);
    if (n < 7) {
        // Payload bytes move towards the end; stuffing grows at the header's end.
        std::memmove(pes + payload + n, pes + payload, size_t(at - payload));
        std::memset(pes + payload, 0xFF, size_t(n));
        pes[8] = uint8_t(hdl + n);
    } else {
        // The packet shrinks; a padding packet takes the bytes.
        const int shorter = length - n;
        pes[4] = uint8_t(shorter >> 8);
        pes[5] = uint8_t(shorter);
        uint8_t* pad = pes + 6 + shorter;
        pad[0] = pad[1] = 0;
        pad[2] = 1;
        pad[3] = 0xBE;
        pad[4] = uint8_t((n - 6) >> 8);
        pad[5] = uint8_t(n - 6);
        std::memset(pad + 6, 0xFF, size_t(n - 6));
    }
    return true;
}

} // namespace

extern "C" {

void mux_move_straddling_frames(mpegMuxer* m, uint8_t* vobu, uint32_t length, uint32_t navNumber)
{
    for (int i = 0; i < m->audioCount; ++i) {
        muxStream* s = m->audio[i];
        if (s->straddleBytes <= 0) continue;
        const int64_t k = int64_t(s->straddlePack) - int64_t(navNumber);
        if (k > 0 && uint64_t(k + 1) * kSector <= length && s->hasUnit && !s->startPending)
            moveOut(s, vobu + size_t(k) * kSector);
        s->straddleBytes = 0;
    }
}

void mux_clear_straddles(mpegMuxer* m)
{
    for (int i = 0; i < m->audioCount; ++i) m->audio[i]->straddleBytes = 0;
}

} // extern "C"
