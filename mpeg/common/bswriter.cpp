/*
 * Writes bits, most significant first, into memory areas borrowed from a bufstream. Bits gather in
 * acc until freeBits falls to 0, then the byte goes to the area at index; nextArea commits the
 * filled part and requests another area. Start words and alignment go through function pointers
 * that the two init functions set for video or audio, and these also send notices to the stream.
 * An error is kept in the writer and stops further storing, so callers can check it later.
 */
#include "common/bswriter.h"

#include <cstring>

namespace {

inline void storeByte(bsWriter* w, uint32_t byte)
{
    // Moving on as soon as the area is full keeps index below areaSize for the next byte. bitCount
    // is left to the caller.
    if (!w->error) {
        w->area[w->index++] = static_cast<uint8_t>(byte);
        if (w->index == w->areaSize) w->nextArea(w);
    }
}

inline void padToByte(bsWriter* w)
{
    // freeBits is 8 exactly when no bits are pending, so an aligned writer gets no extra byte.
    if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
}

// Room for a 4-byte word; the area moves on when the index would reach the size.
inline void roomForWord(bsWriter* w)
{
    // An exact fit moves on too: with an area of 4096 and index 4092 the word would fill the area,
    // and storeWord does not move on after its fast path.
    if (!w->error && w->index + 4 >= w->areaSize) w->nextArea(w);
}

inline void storeWord(bsWriter* w, uint32_t word)
{
    if (!w->error && w->index + 4 > w->areaSize) {
        // An area too small for the word: byte by byte, moving on as each fills.
        for (int shift = 24; shift >= 0; shift -= 8) storeByte(w, (word >> shift) & 0xFF);
    } else if (!w->error) {
        uint8_t* p = w->area + w->index;
        p[0] = static_cast<uint8_t>(word >> 24);
        p[1] = static_cast<uint8_t>(word >> 16);
        p[2] = static_cast<uint8_t>(word >> 8);
        p[3] = static_cast<uint8_t>(word);
        w->index += 4;
    }
    w->bitCount += 32;
}

inline void sendNotice(bsWriter* w, uint32_t code, void* info, uint32_t size)
{
    bufstream* s = w->stream;
    if (s && s->notice) s->notice(s, w->index, code, info, size);
}

void putWordVideo(bsWriter* w, uint32_t word, void* info)
{
    padToByte(w);
    if (word == 0x100) {
        // Bytes written since the last alignVideo, before this word: a mark of 8000 and a bitCount
        // of 8320 give 40. All ones means no mark, so a second 0x100 without a new alignment gives
        // 0.
        w->bytesFromMark =
            w->mark == ~uint64_t(0) ? 0 : (static_cast<uint32_t>(w->bitCount) - static_cast<uint32_t>(w->mark)) / 8;
        w->mark = ~uint64_t(0);
    }
    // The area moves on before the notice, so its offset is where the word lands.
    roomForWord(w);
    sendNotice(w, word, info, 0);
    storeWord(w, word);
}

void putWordAudio(bsWriter* w, uint32_t word, void* info)
{
    padToByte(w);
    roomForWord(w);
    // Unlike the video form, the notice carries a fixed code instead of the word.
    sendNotice(w, MPEG_NOTICE_AUDIO_WORD, info, 48);
    storeWord(w, word);
}

void alignVideo(bsWriter* w, void* info)
{
    padToByte(w);
    // The area is handed over even if partly filled, so what follows starts at index 0 of a new
    // one. The padding must come first, or the last bits would end up in the new area.
    w->nextArea(w);
    w->mark = w->bitCount;
    sendNotice(w, MPEG_NOTICE_ACCESS_UNIT, info, 32);
}

void alignAudio(bsWriter* w, void* info)
{
    padToByte(w);
    w->nextArea(w);
    sendNotice(w, MPEG_NOTICE_AUDIO_FRAME_END, info, 12);
}

void closeHookNothing(bufstream*) {}

// The result is 0 even on failure; a missing stream, callback or area shows only in w->error.
int initCommon(bsWriter* w, bufstream* stream)
{
    std::memset(w, 0, sizeof *w);
    w->freeBits = 8;
    w->stream = stream;
    w->closeHook = closeHookNothing;
    w->close = bsCloseWriter;
    w->nextArea = bsNextArea;
    if (!stream || !stream->capacity || !stream->request) {
        w->error = 1;
        return 0;
    }
    uint32_t cap = stream->capacity(stream);
    w->area = stream->request(stream, cap);
    w->areaSize = cap;
    if (!w->area || cap == 0) w->error = 1;
    return 0;
}

} // namespace

extern "C" {

int bsStreamInitVideo(bsWriter* w, bufstream* stream)
{
    initCommon(w, stream);
    w->putWord = putWordVideo;
    w->align = alignVideo;
    return 0;
}

int bsStreamInit(bsWriter* w, bufstream* stream)
{
    initCommon(w, stream);
    w->putWord = putWordAudio;
    w->align = alignAudio;
    return 0;
}

int bsFlushToSink(bsWriter* w, uint32_t n)
{
    if (w->error) return w->error;
    // Strictly less, so at least one byte stays free: with an area of 4096 and index 4000, 95
    // bytes stay and 96 move on.
    if (w->index + n < w->areaSize) return 0;
    if (n >= w->areaSize) return 1; // no area can hold n bytes; the caller writes through the checked puts
    w->nextArea(w);
    return w->error;
}

void bsPutBit(bsWriter* w, uint32_t bit)
{
    w->bitCount += 1;
    w->acc = (w->acc << 1) | (bit & 1);
    if (--w->freeBits == 0) {
        storeByte(w, w->acc & 0xFF);
        w->acc = 0;
        w->freeBits = 8;
    }
}

uint32_t bsPutBits(bsWriter* w, uint32_t value, uint32_t n)
{
    if (n == 0) return 0;
    if (n > 32) n = 32;
    uint64_t v = value & (n == 32 ? 0xFFFFFFFFull : ((1ull << n) - 1));
    uint32_t left = n;
    while (left) {
        uint32_t take = left < w->freeBits ? left : w->freeBits;
        // Takes the highest bits still left. With 3 bits free, the 5 bits 10110 are split into
        // 101, which completes the byte, and 10, which starts the next.
        uint32_t bits = static_cast<uint32_t>((v >> (left - take)) & ((1u << take) - 1));
        w->acc = (w->acc << take) | bits;
        w->freeBits -= take;
        left -= take;
        if (w->freeBits == 0) {
            storeByte(w, w->acc & 0xFF);
            w->acc = 0;
            w->freeBits = 8;
        }
    }
    w->bitCount += n;
    return n;
}

// The writer must be on a byte boundary: pending bits stay in acc and would land after these
// bytes.
void bsPutBytes(bsWriter* w, uint32_t n, const uint8_t* bytes)
{
    // Blocks of any length: each chunk stays below the area size.
    if (w->areaSize <= 1) {
        for (uint32_t i = 0; i < n && !w->error; ++i) storeByte(w, bytes[i]);
        w->bitCount += 8ull * n;
        return;
    }
    while (n && !w->error) {
        // At most areaSize - 1, so a chunk never fills an area: 10000 bytes into areas of 4096 go
        // as 4095, 4095 and 1810.
        uint32_t chunk = w->areaSize > 1 && n >= w->areaSize ? w->areaSize - 1 : n;
        if (w->index + chunk >= w->areaSize) {
            w->nextArea(w);
            if (w->error) return;
        }
        std::memcpy(w->area + w->index, bytes, chunk);
        w->index += chunk;
        w->bitCount += 8ull * chunk;
        bytes += chunk;
        n -= chunk;
    }
}

void bsPutStartCode(bsWriter* w, uint32_t word, void* info) { w->putWord(w, word, info); }

void bsAlign(bsWriter* w, void* info) { w->align(w, info); }

void bsNextArea(bsWriter* w)
{
    bufstream* s = w->stream;
    if (!s) {
        w->error = 1;
        w->index = 0;
        return;
    }
    uint32_t done = s->commit ? s->commit(s, w->index) : 0;
    // A sink that takes fewer bytes than offered has lost data, so the writer stops storing.
    if (done != w->index) w->error = 1;
    uint32_t cap = s->capacity(s);
    w->area = s->request(s, cap);
    if (!w->area) w->error = 1;
    w->index = 0;
}

// Bits still in acc are not written, so align first. The last bytes are committed before the hook
// runs, and clearing stream makes a second call do nothing more to it.
void bsCloseWriter(bsWriter* w)
{
    if (w->stream) {
        if (w->index && !w->error) w->stream->commit(w->stream, w->index);
        w->index = 0;
        if (w->closeHook) w->closeHook(w->stream);
        w->stream = nullptr;
    }
    w->area = nullptr;
}

} // extern "C"
