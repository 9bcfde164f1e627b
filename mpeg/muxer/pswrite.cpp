// Byte-level writers of the program-stream syntax: time stamps, pack and system
// headers, padding packs, PES packets, and the SVCD scan-offset patcher.
#include "muxer_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Big-endian output that moves the caller's pointer on; only the low 16 bits of v are kept.
inline void put16(uint8_t*& p, int v)
{
    *p++ = uint8_t(v >> 8);
    *p++ = uint8_t(v);
}

inline void startCode(uint8_t*& p, uint8_t id)
{
    *p++ = 0;
    *p++ = 0;
    *p++ = 1;
    *p++ = id;
}

// Bytes after a PES packet that fill a shortfall of 8 or more.
uint8_t* paddingPacket(uint8_t* p, int shortfall, bool mpeg1)
{
    startCode(p, 0xBE);
    // The 6 bytes of start code and length come out of the shortfall, so the packet fills it
    // exactly. A shortfall of 20 gives a length of 14, which for MPEG-1 is 0x0F and then 13 bytes
    // of 0xFF.
    put16(p, shortfall - 6);
    int body = shortfall - 6;
    if (mpeg1) {
        *p++ = 0x0F;
        --body;
    }
    std::memset(p, 0xFF, size_t(body));
    return p + body;
}

} // namespace

// Writes one PES packet at out and returns the bytes written, including any padding packet, end
// code and zero bytes after it. The space in s is the room for private bytes and data behind an
// unstuffed header; what they leave free becomes header stuffing or a padding packet, never both.
int muxBuildPes(mpegMuxer* m, uint8_t* out, const muxPesSpec& s)
{
    const bool mpeg1 = muxMpeg1(m);
    uint8_t* p = out;
    int shortfall = s.space - s.privLen - s.dataCount;
    if (shortfall < 0) shortfall = 0;
    // A gap under 8 bytes goes into the header as stuffing, since a padding packet needs 6 bytes
    // for its own header. With space 2000 and 1995 bytes to carry, 5 stuffing bytes are written;
    // with 1990, a 10-byte padding packet follows.
    int stuffing = shortfall < 8 ? shortfall : 0;
    int padding = shortfall >= 8 ? shortfall : 0;
    bool endCode = false;
    // The end code takes its 4 bytes from the padding, so the total size stays the same. The limit
    // of 10 leaves at least 7 bytes, enough for a padding header and one body byte. With less
    // padding no end code is written.
    if (s.endFlag && padding > 10) {
        padding -= 4;
        endCode = true;
    }
    startCode(p, s.streamId);
    if (mpeg1) {
        // The stamp modes differ by syntax: MPEG-1 uses 4 for both stamps and 1 for PTS alone,
        // while MPEG-2 uses 3 and 2. The single byte otherwise is the 0x0F that stands for no
        // stamps.
        int header = s.stampMode == 4 ? 10 : s.stampMode == 1 ? 5 : 1;
        if (s.bufferInfo) header += 2;
        int vcdStuff = 0;
        // Stamp bytes and this stuffing add up to 10 in each case (10+0, 5+5, 1+9), so the header
        // of a VCD video packet keeps one size whatever stamps it carries.
        if (s.vcdVideo) vcdStuff = s.stampMode == 4 ? 0 : s.stampMode == 1 ? 5 : 9;
        // Trailing padding absorbs the VCD stuffing when the packet would grow.
        put16(p, header + vcdStuff + stuffing + s.privLen + s.dataCount);
        // MPEG-1 stuffing must come before the buffer field and the stamps; the MPEG-2 branch puts
        // it at the end of the header instead.
        std::memset(p, 0xFF, size_t(vcdStuff + stuffing));
        p += vcdStuff + stuffing;
        if (s.bufferInfo) {
            *p++ = uint8_t(0x40 | (s.scale << 5) | ((s.size >> 8) & 0x1F));
            *p++ = uint8_t(s.size);
        }
        if (s.stampMode == 4) {
            mux_put_timestamp(m, s.pts, 3, &p);
            mux_put_timestamp(m, s.dts, 1, &p);
        } else if (s.stampMode == 1) {
            mux_put_timestamp(m, s.pts, 2, &p);
        } else {
            *p++ = 0x0F;
        }
    } else {
        int tsBytes = s.stampMode == 3 ? 10 : s.stampMode == 2 ? 5 : 0;
        int hdl = tsBytes + (s.bufferInfo ? 3 : 0) + stuffing;
        // The 3 covers the two flag bytes and the header length byte, which hdl itself leaves out.
        // Padding and end code lie outside the packet and are not counted.
        put16(p, 3 + hdl + s.privLen + s.dataCount);
        *p++ = s.original ? 0x81 : 0x80;
        *p++ = uint8_t((s.stampMode == 3 ? 0xC0 : s.stampMode == 2 ? 0x80 : 0) | (s.bufferInfo ? 1 : 0));
        *p++ = uint8_t(hdl);
        if (s.stampMode == 3) {
            mux_put_timestamp(m, s.pts, 3, &p);
            // Kind 4 rather than 1, because in MPEG-2 kind 1 selects the 6-byte clock form;
            // mux_put_timestamp turns 4 back into the prefix 1 of a DTS.
            mux_put_timestamp(m, s.dts, 4, &p);
        } else if (s.stampMode == 2) {
            mux_put_timestamp(m, s.pts, 2, &p);
        }
        if (s.bufferInfo) {
            *p++ = 0x1E;
            *p++ = uint8_t(0x40 | (s.scale << 5) | ((s.size >> 8) & 0x1F));
            *p++ = uint8_t(s.size);
        }
        std::memset(p, 0xFF, size_t(stuffing));
        p += stuffing;
    }
    if (s.privLen) {
        std::memcpy(p, s.priv, size_t(s.privLen));
        p += s.privLen;
    }
    std::memcpy(p, s.data, size_t(s.dataCount));
    p += s.dataCount;
    if (padding) p = paddingPacket(p, padding, mpeg1);
    if (endCode) startCode(p, 0xB9);
    std::memset(p, 0, size_t(s.zeroCount));
    p += s.zeroCount;
    return int(p - out);
}

// The PES header size without stuffing, for room calculations.
int muxPesHeaderBytes(const mpegMuxer* m, int stampMode, bool bufferInfo)
{
    // These sizes repeat the ones muxBuildPes writes and must change together with them. VCD
    // stuffing is not included. An MPEG-2 header with both stamps and the buffer field takes 9 +
    // 10 + 3 = 22 bytes.
    if (muxMpeg1(m)) return 6 + (stampMode == 4 ? 10 : stampMode == 1 ? 5 : 1) + (bufferInfo ? 2 : 0);
    return 9 + (stampMode == 3 ? 10 : stampMode == 2 ? 5 : 0) + (bufferInfo ? 3 : 0);
}

extern "C" {

// Takes a 27 MHz time, writes it at *pos and moves *pos past it: 5 bytes for a 33-bit 90 kHz
// stamp, or 6 for the MPEG-2 clock reference (kind 1) with its 27 MHz remainder.
void mux_put_timestamp(mpegMuxer* m, uint64_t time, int kind, uint8_t** pos)
{
    uint8_t* p = *pos;
    if (muxMpeg1(m) || kind != 1) {
        const uint64_t base = muxMpeg1(m) ? (time + 2) / 300 : time / 300;
        const int prefix = muxMpeg1(m) ? kind : (kind == 4 ? 1 : kind);
        // The base is split 3, 15 and 15 bits with a marker bit of 1 after each part. One second,
        // 27000000, gives base 90000 and with kind 2 the bytes 21 00 05 BF 21 (hex).
        p[0] = uint8_t((prefix << 4) | ((base >> 29) & 0x0E) | 1);
        p[1] = uint8_t(base >> 22);
        p[2] = uint8_t(((base >> 14) & 0xFE) | 1);
        p[3] = uint8_t(base >> 7);
        p[4] = uint8_t(((base << 1) & 0xFE) | 1);
        *pos = p + 5;
        return;
    }
    const uint64_t base = time / 300;
    // The remainder is 0 to 299 and takes 9 bits, two in the fifth byte and seven in the sixth.
    // Time 1000 gives base 3 and remainder 100, so the last two bytes are 1C C9 (hex).
    const uint64_t ext = time - base * 300;
    p[0] = uint8_t(0x40 | ((base >> 27) & 0x38) | 0x04 | ((base >> 28) & 0x03));
    p[1] = uint8_t(base >> 20);
    p[2] = uint8_t(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
    p[3] = uint8_t(base >> 5);
    p[4] = uint8_t(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
    p[5] = uint8_t(((ext << 1) & 0xFE) | 1);
    *pos = p + 6;
}

// Returns 12 bytes for MPEG-1 and 14 for MPEG-2. The rate is cut to 22 bits, and the closing 0xF8
// of the MPEG-2 form announces no stuffing bytes.
int mux_build_pack_header(mpegMuxer* m, uint8_t* header, uint64_t scr)
{
    uint8_t* p = header;
    startCode(p, 0xBA);
    const uint32_t rate = uint32_t(m->muxRate) & 0x3FFFFF;
    if (muxMpeg1(m)) {
        mux_put_timestamp(m, scr, 2, &p);
        *p++ = uint8_t(0x80 | (rate >> 15));
        *p++ = uint8_t(rate >> 7);
        *p++ = uint8_t((rate << 1) | 1);
    } else {
        mux_put_timestamp(m, scr, 1, &p);
        *p++ = uint8_t(rate >> 14);
        *p++ = uint8_t(rate >> 6);
        *p++ = uint8_t(((rate & 0x3F) << 2) | 3);
        *p++ = 0xF8;
    }
    return int(p - header);
}

// The selection bits are 1 for video, 2 for audio and 4 for subpictures. The same bits must drive
// the length, the stream counts and the entries, or the length field will not match what follows.
// One video and two audio streams give a length of 6 + 9 = 15.
int mux_build_system_header(mpegMuxer* m, uint8_t* header, int32_t rateBound, int fixedCsps, int audioLock,
                            int videoLock, int selection)
{
    int listed = 0;
    if (selection & 1) listed += m->videoCount;
    if (selection & 2) listed += m->audioCount;
    if (selection & 4) listed += m->subpicCount;
    uint8_t* p = header;
    startCode(p, 0xBB);
    put16(p, 6 + 3 * listed);
    const uint32_t rb = uint32_t(rateBound) & 0x3FFFFF;
    *p++ = uint8_t(0x80 | (rb >> 15));
    *p++ = uint8_t(rb >> 7);
    *p++ = uint8_t((rb << 1) | 1);
    *p++ = uint8_t((((selection & 2) ? m->audioCount : 0) << 2) | (fixedCsps & 3));
    *p++ = uint8_t((audioLock ? 0x80 : 0) | (videoLock ? 0x40 : 0) | 0x20 | ((selection & 1) ? m->videoCount : 0));
    *p++ = muxMpeg1(m) ? 0xFF : 0x7F;
    // Entries go out in the order video, subpicture, audio, which is not the order of the
    // selection bits.
    auto entry = [&](const muxStream* s) {
        *p++ = s->streamId;
        *p++ = uint8_t(0xC0 | (s->pstdScale << 5) | ((s->pstdSize >> 8) & 0x1F));
        *p++ = uint8_t(s->pstdSize);
    };
    if (selection & 1)
        for (int i = 0; i < m->videoCount; ++i) entry(m->video[i]);
    if (selection & 4)
        for (int i = 0; i < m->subpicCount; ++i) entry(m->subpic[i]);
    if (selection & 2)
        for (int i = 0; i < m->audioCount; ++i) entry(m->audio[i]);
    return int(p - header);
}

// Either header may be null and is then left out. The size of the finished pack goes to
// m->packLen; the return value is just a status of 0.
int mux_build_padding_pack(mpegMuxer* m, uint8_t* pack, const uint8_t* packHeader, int packHeaderLen,
                           const uint8_t* systemHeader, int systemHeaderLen, int paddingLength, int zeroCount)
{
    uint8_t* p = pack;
    if (packHeader) {
        std::memcpy(p, packHeader, size_t(packHeaderLen));
        p += packHeaderLen;
    }
    if (systemHeader) {
        std::memcpy(p, systemHeader, size_t(systemHeaderLen));
        p += systemHeaderLen;
    }
    const bool mpeg1 = muxMpeg1(m);
    // paddingLength leaves out the smallest header after the length field, 1 byte for MPEG-1 and 3
    // for MPEG-2, so it is added here.
    const int L = paddingLength + (mpeg1 ? 1 : 3);
    startCode(p, 0xBE);
    put16(p, L);
    int body = L;
    if (mpeg1) {
        // For this type an even length gets one stuffing byte ahead of the 0x0F, so that an even
        // number of 0xFF bytes follows it. Lengths 9 and 10 both end in 8 of them.
        if (m->set.mplex_type == 1 && (L % 2) == 0) {
            *p++ = 0xFF;
            --body;
        }
        *p++ = 0x0F;
        --body;
    }
    std::memset(p, 0xFF, size_t(body));
    p += body;
    std::memset(p, 0, size_t(zeroCount));
    p += zeroCount;
    m->packLen = int(p - pack);
    return 0;
}

} // extern "C"

// ---- SVCD scan offsets ----

struct SvcdEntry {
    int32_t pack;
    int32_t ringPos;
    int32_t ab;
    int32_t a;
    int64_t time;
};

struct SvcdState {
    uint8_t* ring;
    // Bytes from read up to write are held back; equal positions mean an empty ring.
    int32_t write, read;
    SvcdEntry* table;
    int32_t count;
    uint32_t (*saved)(bufstream*, void*, uint32_t);
    void* savedOwner;
    // Once set it stays set: later writes return 0 and the flush returns 16.
    bool overflow;
};

namespace {

constexpr int32_t kSvcdRing = 0x300000;
constexpr int kSvcdTable = 240;
constexpr int64_t kFiveSeconds = 135000000;

// Holds for 0 to 99; 59 becomes 0x59.
int bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// Stores the address of table entry i as BCD minutes, seconds and frames, at 75 packs a second.
// Pack 10000 becomes 02 93 A5 (hex), the last two with their top bit set. An index outside the
// table gives three 0xFF bytes when mustExist is set, and otherwise the nearest entry.
void putAddress(SvcdState* st, int32_t pos, int i, bool mustExist)
{
    uint8_t b[3];
    if (mustExist && (i < 0 || i >= st->count)) {
        b[0] = b[1] = b[2] = 0xFF;
    } else {
        if (st->count == 0)
            i = 0;
        else if (i < 0)
            i = 0;
        else if (i >= st->count)
            i = st->count - 1;
        const int n = st->count ? st->table[i].pack : 0;
        b[0] = uint8_t(bcd(n / 4500));
        b[1] = uint8_t(bcd((n % 4500) / 75) | 0x80);
        b[2] = uint8_t(bcd(n % 75) | 0x80);
    }
    // Each byte wraps separately, because the field may straddle the end of the ring.
    for (int k = 0; k < 3; ++k) st->ring[(pos + k) % kSvcdRing] = b[k];
}

int32_t ringUsed(const SvcdState* st) { return (st->write - st->read + kSvcdRing) % kSvcdRing; }

// Hands the ring bytes up to 'until' to the output.
bool release(mpegMuxer* m, SvcdState* st, int32_t until)
{
    bufstream* out = m->out;
    while (st->read != until) {
        // A range that wraps goes out in two writes, first to the end of the ring and then from
        // its start.
        int32_t end = until > st->read ? until : kSvcdRing;
        uint32_t n = uint32_t(end - st->read);
        if (st->saved(out, st->ring + st->read, n) != n) return false;
        st->read = (st->read + int32_t(n)) % kSvcdRing;
    }
    return true;
}

void sendScanNotice(mpegMuxer* m, const SvcdEntry& e)
{
    int32_t info[4] = {e.pack, e.ab, 0, e.a};
    if (m->out->notice) m->out->notice(m->out, 0, 0xE0002, info, 16);
}

uint32_t patcherWrite(bufstream* bs, void* data, uint32_t n)
{
    auto* m = static_cast<mpegMuxer*>(bs->noticeOwner);
    SvcdState* st = m->svcd;
    if (!st || st->overflow) return 0;
    // The ring may never fill completely, since write would then equal read and it would count as
    // empty.
    if (ringUsed(st) + int64_t(n) >= kSvcdRing) return 0;
    const int32_t packStart = st->write;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    for (uint32_t k = 0; k < n;) {
        int32_t chunk = std::min<int32_t>(int32_t(n - k), kSvcdRing - st->write);
        std::memcpy(st->ring + st->write, src + k, size_t(chunk));
        st->write = (st->write + chunk) % kSvcdRing;
        k += uint32_t(chunk);
    }
    if (m->pendingScanOffset) {
        if (st->count >= kSvcdTable) {
            // More I pictures in the window than the table holds: stop the run.
            m->err_printf("M032:Too many I pictures for the SVCD offsets buffer");
            st->overflow = true;
            return 0;
        }
        SvcdEntry& e = st->table[st->count];
        e.pack = int32_t(m->packCounter);
        // The pending offset counts from the start of this pack, and 0 means that the pack has no
        // offsets to fill.
        e.ringPos = (packStart + m->pendingScanOffset) % kSvcdRing;
        e.ab = m->pendingScanAB;
        e.a = m->pendingScanA;
        e.time = m->iclock;
        const int idx = st->count;
        // Previous I picture and the backward neighbour more than 5 s back.
        ++st->count;
        putAddress(st, e.ringPos + 0, idx - 1, true);
        int back = idx;
        // The nearest entry more than 5 s back is taken, or the picture itself if there is none.
        // With entries at 0, 3 and 6 s, a picture at 9 s points to the one at 3 s.
        for (int k = idx - 1; k >= 0; --k)
            if (st->table[k].time < e.time - kFiveSeconds) {
                back = k;
                break;
            }
        putAddress(st, e.ringPos + 6, back, false);
        --st->count;
        m->pendingScanOffset = 0;
        // Finish the oldest entry once its forward neighbour is known.
        int forward = -1;
        for (int k = 1; k <= idx; ++k)
            if (st->table[k].time > st->table[0].time + kFiveSeconds) {
                forward = k;
                break;
            }
        if (forward > 0) {
            st->count = idx + 1;
            putAddress(st, st->table[0].ringPos + 3, 1, true);
            putAddress(st, st->table[0].ringPos + 9, forward, false);
            // Stops at the next picture's offset bytes, which still need their forward addresses.
            // This must follow both patches above, because released bytes can no longer be
            // changed.
            if (!release(m, st, st->table[1].ringPos)) return 0;
            sendScanNotice(m, st->table[0]);
            std::memmove(st->table, st->table + 1, sizeof(SvcdEntry) * size_t(idx));
            st->count = idx;
        } else {
            st->count = idx + 1;
        }
    }
    return n;
}

} // namespace

extern "C" {

// Puts patcherWrite in front of the output's copy function and keeps the old hooks for
// mux_svcd_release. A second call changes nothing and returns 0; without an output it returns 16.
int mux_alloc_svcd_offsets(mpegMuxer* m)
{
    if (m->svcd || !m->out) return m->svcd ? 0 : 16;
    // Zeroed memory keeps the table and ring pointers null until they are set, so the failure path
    // can free them whichever allocation failed.
    auto* st = static_cast<SvcdState*>(std::calloc(1, sizeof(SvcdState)));
    if (st) {
        st->table = static_cast<SvcdEntry*>(std::calloc(kSvcdTable, sizeof(SvcdEntry)));
        st->ring = static_cast<uint8_t*>(std::malloc(kSvcdRing));
    }
    if (!st || !st->table || !st->ring) {
        if (st) {
            std::free(st->table);
            std::free(st->ring);
        }
        std::free(st);
        m->err_printf("M032:Unable to allocate memory for SVCD offsets buffer");
        return 16;
    }
    st->saved = m->out->copy;
    st->savedOwner = m->out->noticeOwner;
    m->out->copy = patcherWrite;
    m->out->noticeOwner = m;
    m->pendingScanOffset = 0;
    m->svcd = st;
    return 0;
}

// Completes and writes what is still held when no more packs will come. The hooks stay in place
// and the ring starts empty again, so writing can go on afterwards.
int mux_svcd_flush(mpegMuxer* m)
{
    SvcdState* st = m->svcd;
    if (!st) return 0;
    if (st->overflow) return 16;
    for (int i = 0; i < st->count; ++i) {
        putAddress(st, st->table[i].ringPos + 3, i + 1, true);
        // Without an entry more than 5 s later the last one serves. With pictures left at 10, 12
        // and 14 s, the first points to the one at 14 s; the last has no next picture and gets
        // 0xFF bytes there.
        int forward = st->count - 1;
        for (int k = i + 1; k < st->count; ++k)
            if (st->table[k].time > st->table[i].time + kFiveSeconds) {
                forward = k;
                break;
            }
        putAddress(st, st->table[i].ringPos + 9, forward, false);
    }
    for (int i = 0; i < st->count; ++i) {
        const int32_t until = i + 1 < st->count ? st->table[i + 1].ringPos : st->write;
        if (!release(m, st, until)) return 16;
        sendScanNotice(m, st->table[i]);
    }
    // Covers the case of no entries at all, where the loop above released nothing.
    if (!release(m, st, st->write)) return 16;
    st->count = 0;
    st->read = st->write = 0;
    return 0;
}

// Puts back the hooks found at allocation. Bytes still in the ring are dropped, so mux_svcd_flush
// has to run first if they are wanted.
void mux_svcd_release(mpegMuxer* m)
{
    SvcdState* st = m->svcd;
    if (!st) return;
    if (m->out) {
        m->out->copy = st->saved;
        m->out->noticeOwner = st->savedOwner;
    }
    std::free(st->ring);
    std::free(st->table);
    std::free(st);
    m->svcd = nullptr;
}

} // extern "C"
