// Transport stream writer: one step writes one 188-byte packet (a PCR packet, a
// table packet, a packet of a video or audio PES, or a null packet); the
// sequence end packets close the stream.
#include "muxer_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Each call of mux_write_ts moves the clock on by one packet, updates the streams' schedule and
// fills m->pack for a single winner. A separate PCR comes first, then pending tables, auxiliary
// packets, audio, video and at last a null packet. A unit of a stream starts with a packet that
// holds the PES header and goes on until bytesLeft reaches zero, when unitDone asks for the next
// unit. Two models hold streams back: the decoder buffer, fed through mux_queue_put, and the
// transport buffer, which leaks with the clock. The first call also fixes the PCR carrier, the
// leak rates and the tables, so streams and PIDs must be complete by then.
constexpr int kPacket = 188;

// An interval of 0 makes a PCR due at every step.
bool pcrDue(const mpegMuxer* m) { return m->ts.pcrInterval == 0 || m->iclock >= m->ts.nextPcrTime; }

// The PCR this packet of the stream carries, or -1.
int64_t takePcr(mpegMuxer* m, const muxStream* s)
{
    // A due PCR is used up by this call, so it must be made only for a packet that is really being
    // built.
    if (m->ts.separatePcr || s->pid != m->ts.pcrPid || !pcrDue(m)) return -1;
    // Counted from now and not from the missed due time, so a late PCR does not bring a burst of
    // them.
    m->ts.nextPcrTime = m->iclock + m->ts.pcrInterval;
    return m->iclock;
}

// Keeps the last four bytes sent across packet borders, for the end code test in
// mux_write_ts_end_codes. With n = 1, a b c d followed by e becomes b c d e.
void remember(muxStream* s, const uint8_t* data, int n)
{
    if (n >= 4) {
        std::memcpy(s->tsTail, data + n - 4, 4);
        return;
    }
    std::memmove(s->tsTail, s->tsTail + n, size_t(4 - n));
    std::memcpy(s->tsTail + 4 - n, data, size_t(n));
}

// Bytes of the current unit into the packet, and into the decoder buffer model.
int takeData(mpegMuxer* m, muxStream* s, uint8_t* to, int n, int64_t removal)
{
    // A unit can have nothing left for this packet; that is no error.
    if (n <= 0) return 0;
    if (s->data->copy(s->data, to, uint32_t(n)) != uint32_t(n)) {
        m->err_printf(s->kind == MUX_VIDEO ? "M034:Error reading from the video input."
                                           : "M034:Error reading from the audio input.");
        return 16;
    }
    if (s->swapData)
        for (int i = 0; i + 1 < n; i += 2) std::swap(to[i], to[i + 1]);
    // Done after the swap, so the tail holds the bytes in the order they are written.
    remember(s, to, n);
    s->bytesLeft -= n;
    // The bytes count in the decoder buffer until their removal time; a refusal by the queue
    // becomes the fatal code 16.
    return mux_queue_put(m, &s->model, n, removal) ? 16 : 0;
}

// Answers 9, 14 or 19 bytes for no stamp, PTS alone, or PTS and DTS. The callers reserve the same
// sizes in space before the call, so the two must agree.
int putPesHeader(mpegMuxer* m, uint8_t* p, uint8_t streamId, int stampMode, int64_t pts, int64_t dts, int length)
{
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = streamId;
    p[4] = uint8_t(length >> 8);
    p[5] = uint8_t(length);
    p[6] = 0x80;
    p[7] = stampMode == 3 ? 0xC0 : stampMode == 2 ? 0x80 : 0x00;
    p[8] = uint8_t(stampMode == 3 ? 10 : stampMode == 2 ? 5 : 0);
    uint8_t* q = p + 9;
    if (stampMode == 2) {
        mux_put_timestamp(m, uint64_t(pts), 2, &q);
    } else if (stampMode == 3) {
        // The marks 3 and 4 tell a PTS that is followed by a DTS from the DTS itself; a PTS alone
        // has mark 2.
        mux_put_timestamp(m, uint64_t(pts), 3, &q);
        mux_put_timestamp(m, uint64_t(dts), 4, &q);
    }
    return int(q - p);
}

int writePacket(mpegMuxer* m, const char* message)
{
    if (mux_write_out(m, m->pack, kPacket)) {
        m->err_printf("%s", message);
        return 16;
    }
    return 0;
}

// The transport buffer of a stream at the current clock.
double transportBuffer(const mpegMuxer* m, const muxStream* s)
{
    // The level falls in a straight line from the last packet and stops at zero. At the audio rate
    // of 250000 bytes per second one packet is gone after 0.752 ms, or 20304 ticks.
    return std::max(0.0, s->tbLevel - s->tbRate * (m->clock - s->tbTime) / 27000000.0);
}

// Whether a packet of the stream may go now without overflowing its transport buffer.
bool transportRoom(const mpegMuxer* m, const muxStream* s)
{
    // A packet may enter at a level of up to 323 bytes. After two at once the level is 376, so a
    // third waits until 53 bytes have leaked. A rate of 0 means the stream is not held back.
    return s->tbRate <= 0 || transportBuffer(m, s) + kPacket <= 511;
}

void fillTransportBuffer(mpegMuxer* m, muxStream* s)
{
    if (s->tbRate <= 0) return;
    // The old level is leaked to the current clock before the packet is added, and the time is
    // stored after it; the other order would lose the leak.
    s->tbLevel = transportBuffer(m, s) + kPacket;
    s->tbTime = m->clock;
}

// The drain rate of a stream's transport buffer (ISO/IEC 13818-1 2.4.2.3): 2 Mbit/s
// for audio, 1.2 Rmax for MPEG video (by level; MPEG-1 by constrained parameters, or
// its own rate when higher). H.264 streams are not paced.
double transportRate(const muxStream* s)
{
    if (s->kind == MUX_AUDIO) return 2e6 / 8;
    if (s->avc) return 0;
    // dataRate is in bytes per second, hence the factor 8. The lower limit gives 278400 bytes per
    // second.
    if (!s->mpeg2) return 1.2 * std::max(1.856e6, double(s->dataRate) * 8) / 8;
    // Main level is assumed when the stored header has no sequence extension.
    int level = 8;
    for (int i = 0; i + 6 <= s->seqHeaderLen; ++i) {
        const uint8_t* p = s->seqHeader + i;
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB5 && (p[4] >> 4) == 1) {
            const int pli = ((p[4] & 0x0F) << 4) | (p[5] >> 4);
            // These two values have the escape bit set, so their low nibble is not an ordinary
            // level and would wrongly fall to the 80 Mbit/s case below.
            if (pli == 0x85 || pli == 0x82) return 1.2 * (pli == 0x85 ? 50e6 : 300e6) / 8;
            level = pli & 15;
            break;
        }
    }
    // Profile and level 0x48 gives level 8, so 15 Mbit/s and a leak of 2250000 bytes per second.
    // Levels not named here take the highest rate.
    const double rmax = level == 10 ? 4e6 : level == 8 ? 15e6 : level == 6 ? 60e6 : 80e6;
    return 1.2 * rmax / 8;
}

// Called after every packet of a stream, but it acts only on the one that empties the unit.
void unitDone(mpegMuxer* m, muxStream* s)
{
    if (s->bytesLeft > 0) return;
    const uint32_t code = s->kind == MUX_VIDEO ? 0xF0001 : 0xF0002;
    mux_next_unit(m, s);
    // The callback is optional; the code tells video from audio.
    if (m->out->notice) m->out->notice(m->out, 0, code, nullptr, 0);
}

int writeVideo(mpegMuxer* m, muxStream* s)
{
    uint8_t* pk = m->pack;
    const bool hd2 = m->set.mplex_type == 19;
    // HDV HD2 pictures enter the decoder buffer their vbv_delay before their decoding time.
    const int64_t removal = hd2 ? s->ventry.dts - int64_t(s->ventry.vbvDelay) * 300 : s->ventry.dts;
    if (s->startPending) {
        // vbvDelay counts 90 kHz ticks, so 300 turns it into 27 MHz: 9000 is 2700000 ticks. A late
        // picture is only reported and still sent.
        if (hd2 && s->ventry.dts - m->iclock < int64_t(s->ventry.vbvDelay) * 300)
            m->inf_printf("HDV-HD2 video SCR - DTS less than vbv_delay! probably mux_rate too low");
        const int stamp = mux_check_video_timestamps(m, s, m->iclock, s->ventry.pts, s->ventry.dts, s->ventry.type);
        // The size of the PES header for this stamp mode, needed before the transport header,
        // which is padded by what follows it.
        const int space = stamp == 3 ? 19 : stamp == 2 ? 14 : 9;
        // An access unit delimiter is put in front of an H.264 unit when the stream asks for it
        // and the unit's flags do not have 0x40 set.
        const bool delimiter = s->avc && (s->ss.flags & 0x10) && !(s->ventry.flags & 0x40);
        const int extra = delimiter ? 6 : 0;
        if (s == m->video[0]) mux_video_index(m, s, 1);
        // Taken before the header is built, because a PCR takes eight bytes of adaptation field
        // from the payload room.
        const int64_t pcr = takePcr(m, s);
        // The whole rest of the unit is passed, not just what fits. With 14 + 100 bytes and no PCR
        // the header grows to 74, so that 74 + 114 fills the packet exactly.
        const int hl = mux_write_ts_packet(m, pk, 1, 0, s->pid, s->tsCounter, space + extra + s->bytesLeft, pcr);
        // Length 0 leaves the video PES open-ended, so a picture may be larger than the 16-bit
        // field could tell.
        int at = hl + putPesHeader(m, pk + hl, s->streamId, stamp, s->ventry.pts, s->ventry.dts, 0);
        if (delimiter) {
            // The picture type goes in the top three bits above the stop bit: types 1, 2 and 3
            // give 0x10, 0x30 and 0x50.
            const uint8_t aud[6] = {0, 0, 0, 1, 9, uint8_t((((s->ventry.type - 1) & 3) * 32) + 16)};
            std::memcpy(pk + at, aud, 6);
            at += 6;
            // The delimiter is not part of bytesLeft, so it is entered in the decoder buffer here.
            if (mux_queue_put(m, &s->model, 6, removal)) return 16;
        }
        const int n = std::min(kPacket - at, s->bytesLeft);
        if (takeData(m, s, pk + at, n, removal)) return 16;
        s->startPending = false;
    } else {
        const int64_t pcr = takePcr(m, s);
        const int hl = mux_write_ts_packet(m, pk, 0, 0, s->pid, s->tsCounter, s->bytesLeft, pcr);
        if (takeData(m, s, pk + hl, std::min(kPacket - hl, s->bytesLeft), removal)) return 16;
    }
    s->tsCounter = uint8_t((s->tsCounter + 1) & 15);
    s->tsAnyPacket = true;
    if (int r = writePacket(m, "M027:Unable to write a video pack to program file")) return r;
    // Done only after a successful write, and before unitDone turns to the next unit.
    fillTransportBuffer(m, s);
    unitDone(m, s);
    return mux_unit_error(m, s);
}

int writeAudio(mpegMuxer* m, muxStream* s)
{
    uint8_t* pk = m->pack;
    const int64_t removal = s->aentry.pts;
    const bool hd2 = m->set.mplex_type == 19;
    if (s->startPending) {
        // The delay belongs to one unit: it grows by 25 packet durations with each packet below,
        // and mux_write_ts adds it to the stream's due time.
        s->hd2Pacing = 0;
        // Kind 4 reserves 26 bytes, the 14 of a header with PTS and 12 of stuffing.
        const int space = s->audioKind == 4 ? 26 : 14;
        // Late audio is counted and reported but still sent, so the stream stays whole.
        if (m->iclock > s->aentry.pts) {
            m->wrn_printf("M091:Audio PTS underflow at pack %u by %.02fms", m->packCounter,
                          muxMs(m->iclock - s->aentry.pts));
            ++s->underflows;
        }
        if (s == m->audio[0]) mux_audio_index(m, s, 1);
        const int64_t pcr = takePcr(m, s);
        const int hl = mux_write_ts_packet(m, pk, 1, 0, s->pid, s->tsCounter, space + s->bytesLeft, pcr);
        // The field leaves out the first six bytes of the PES: 1000 bytes of data with a 14-byte
        // header give 1008. A value beyond 16 bits is written as 0.
        const int length = s->bytesLeft + space - 6 <= 0xFFFF ? s->bytesLeft + space - 6 : 0;
        int at = hl + putPesHeader(m, pk + hl, s->streamId, 2, s->aentry.pts, 0, length);
        if (space > 14) {
            // The rest of the reserved header room: stuffing inside the PES header.
            pk[hl + 8] = uint8_t(5 + space - 14);
            // putPesHeader has counted only the 5 bytes of the PTS. With 26 reserved, the header
            // length becomes 17, and 9 + 17 is again 26.
            std::memset(pk + at, 0xFF, size_t(space - 14));
            at += space - 14;
        }
        // The PES header waits in the decoder buffer with the frame.
        if (mux_queue_put(m, &s->model, at - hl, removal)) return 16;
        const int n = std::min(kPacket - at, s->bytesLeft);
        if (takeData(m, s, pk + at, n, removal)) return 16;
        s->startPending = false;
    } else {
        const int64_t pcr = takePcr(m, s);
        const int hl = mux_write_ts_packet(m, pk, 0, 0, s->pid, s->tsCounter, s->bytesLeft, pcr);
        if (takeData(m, s, pk + hl, std::min(kPacket - hl, s->bytesLeft), removal)) return 16;
    }
    s->tsCounter = uint8_t((s->tsCounter + 1) & 15);
    s->tsAnyPacket = true;
    if (int r = writePacket(m, "M028:Unable to write an audio pack to program file")) return r;
    fillTransportBuffer(m, s);
    if (hd2) s->hd2Pacing += muxCeil(25 * m->packDuration); // HDV HD2 paces the packets of a unit
    unitDone(m, s);
    return mux_unit_error(m, s);
}

// Adaptation-only packet with the PCR; on a stream's PID it repeats the
// stream's last continuity counter (no payload).
int writePcrPacket(mpegMuxer* m, int pid, int counter, muxStream* s = nullptr)
{
    m->ts.nextPcrTime = m->iclock + m->ts.pcrInterval;
    // With a payload of 0 the header call fills all 188 bytes: 12 with the PCR and 176 of
    // stuffing.
    mux_write_ts_packet(m, m->pack, 0, 0, pid, counter, 0, m->iclock);
    const int r = writePacket(m, "M029:Unable to write a PCR pack to program file");
    if (s && r == 0) fillTransportBuffer(m, s); // the packet enters the stream's transport buffer too
    return r;
}

// Sent when nothing else may go, so the output keeps pace with the clock, which moves on by one
// packet at every step.
int writeNull(mpegMuxer* m)
{
    const int hl = mux_write_ts_packet(m, m->pack, 0, 0, 0x1FFF, m->ts.ccNull, 184, -1);
    m->ts.ccNull = uint8_t((m->ts.ccNull + 1) & 15);
    std::memset(m->pack + hl, 0xFF, size_t(kPacket - hl));
    return writePacket(m, "M029:Unable to write a padding pack to program file");
}

// Writes one table per call and sets the next state before the write; state 0 ends the cycle.
// Format 8 runs through all six tables, format 5 stops after the PMT and the others after the NIT.
int tableStep(mpegMuxer* m)
{
    muxTsState& ts = m->ts;
    const int t = m->set.mplex_type;
    switch (ts.tableState) {
        case 1:
            ts.tableState = 2;
            return mux_write_pat(m);
        case 2:
            ts.tableState = t == 5 ? 0 : 3;
            return mux_write_pmt(m);
        case 3:
            ts.tableState = t == 8 ? 4 : 0;
            return mux_write_nit(m);
        case 4:
            ts.tableState = 5;
            return mux_write_sdt(m);
        case 5:
            ts.tableState = 6;
            return mux_write_eit(m);
        default:
            ts.tableState = 0;
            return mux_write_tdt(m);
    }
}

void firstStep(mpegMuxer* m)
{
    muxTsState& ts = m->ts;
    // Holds until a stream is found on the PCR PID; then the PCR rides on that stream's packets.
    ts.separatePcr = true;
    for (int i = 0; i < m->videoCount; ++i)
        if (m->video[i]->pid == ts.pcrPid) ts.separatePcr = false;
    for (int i = 0; i < m->audioCount; ++i)
        if (m->audio[i]->pid == ts.pcrPid) ts.separatePcr = false;
    // The rate of a video stream comes from its stored sequence header, so that header must be
    // there before the first step.
    for (int i = 0; i < m->videoCount; ++i) m->video[i]->tbRate = transportRate(m->video[i]);
    for (int i = 0; i < m->audioCount; ++i) m->audio[i]->tbRate = transportRate(m->audio[i]);
    mux_build_psi_tables(m);
}

} // namespace

extern "C" {

// Writes the header at h and answers where the payload begins; the caller fills the rest. Padding
// goes into the adaptation field, so header and payload make 188 bytes together. The counter is
// written as given and advancing it is left to the caller.
int mux_write_ts_packet(mpegMuxer* m, uint8_t* h, int unitStart, int priority, int pid, int counter, int payload,
                        int64_t pcr)
{
    const int S = kPacket;
    h[0] = 0x47;
    h[1] = uint8_t((unitStart ? 0x40 : 0) | (priority ? 0x20 : 0) | ((pid >> 8) & 0x1F));
    h[2] = uint8_t(pid);
    int len;
    // The plain four-byte header suits a payload of 184 bytes or more. Null packets take it in
    // every case, as they carry no adaptation field.
    if (pid == 0x1FFF || (pcr < 0 && payload >= S - 4)) {
        h[3] = uint8_t(0x10 | (counter & 15));
        len = 4;
    } else {
        h[3] = uint8_t((payload ? 0x30 : 0x20) | (counter & 15));
        const int R = pcr < 0 ? S - 1 : S - 8;
        // Stuffing for a payload smaller than the room of 183 bytes, or 176 with a PCR. A payload
        // of 100 with a PCR gives k = 76, a field length of 83 and a header of 88 bytes.
        const int k = payload >= R - 4 ? 0 : R - 4 - payload;
        // The length byte does not count itself; the 7 are the flags byte and six PCR bytes. A
        // payload of 183 gives length 0 and no flags byte.
        h[4] = uint8_t(pcr < 0 ? k : k + 7);
        len = 5;
        if (pcr >= 0) {
            // The PCR is a 90 kHz base and a 27 MHz rest of 0 to 299: 27000001 gives 90000 and 1.
            const uint64_t base = uint64_t(pcr) / 300, ext = uint64_t(pcr) - base * 300;
            h[5] = 0x10;
            h[6] = uint8_t(base >> 25);
            h[7] = uint8_t(base >> 17);
            h[8] = uint8_t(base >> 9);
            h[9] = uint8_t(base >> 1);
            h[10] = uint8_t(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
            h[11] = uint8_t(ext);
            len = 12;
            std::memset(h + len, 0xFF, size_t(k));
            len += k;
        } else if (k >= 1) {
            h[5] = 0x00;
            // The flags byte is one of the k bytes, so one fewer is filled.
            std::memset(h + 6, 0xFF, size_t(k - 1));
            len = 5 + k;
        }
    }
    m->ts.headerLen = len;
    return len;
}

int mux_write_ts(mpegMuxer* m)
{
    muxTsState& ts = m->ts;
    if (!ts.built) firstStep(m);
    // Encoder-fed inputs whose next unit had not arrived yet.
    for (int k = 0; k < 2; ++k) {
        muxStream** table = k == 0 ? m->video : m->audio;
        const int count = k == 0 ? m->videoCount : m->audioCount;
        for (int i = 0; i < count; ++i)
            if (!table[i]->hasUnit && !table[i]->dataEnded && !table[i]->bytesLeft) mux_next_unit(m, table[i]);
    }
    // The first packet goes out at the starting clock; the counter is raised further down, so this
    // test still sees 0 on that call.
    if (m->packCounter != 0) m->clock += m->packDuration;
    auto forAll = [&](auto f) {
        for (int i = 0; i < m->videoCount; ++i) f(m->video[i]);
        for (int i = 0; i < m->audioCount; ++i) f(m->audio[i]);
    };
    forAll([&](muxStream* s) {
        // A stream without a unit keeps its old due time.
        if (s->hasUnit) s->schedTime = mux_due_time(s) + (s->kind == MUX_AUDIO ? s->hd2Pacing : 0);
        s->room = s->packetCapacity;
        s->clockView = int64_t(m->clock);
    });
    if (ts.nextTableTime <= int64_t(m->clock)) {
        ts.tableState = 1;
        // Stepped from the due time and not from the clock, so a late cycle does not shift the
        // ones after it.
        ts.nextTableTime += ts.tableInterval;
    }
    m->iclock = muxCeil(m->clock);
    // Units already decoded leave the buffers before streams are chosen, so their space counts for
    // this packet.
    mux_retire_buffers(m);
    mux_choose_streams(m);
    // Subpictures have no place in a transport stream.
    m->chosenSubpic = -1;
    // A stream whose transport buffer could not take a packet now waits.
    if (m->chosenAudio >= 0 && !transportRoom(m, m->audio[m->chosenAudio])) m->chosenAudio = -1;
    // No second choice is made: the packet goes to the other kind, or becomes a null packet.
    if (m->chosenVideo >= 0 && !transportRoom(m, m->video[m->chosenVideo])) m->chosenVideo = -1;
    ++m->packCounter;

    muxStream* next = nullptr;
    if (m->chosenAudio >= 0)
        next = m->audio[m->chosenAudio];
    else if (m->chosenVideo >= 0)
        next = m->video[m->chosenVideo];

    if (pcrDue(m)) {
        // The counter stays 0 because these packets have no payload.
        if (ts.separatePcr) return writePcrPacket(m, ts.pcrPid, 0);
        // The PCR rides on its stream; when that stream sends nothing now, an
        // adaptation-only packet on its PID keeps the PCR interval.
        if (ts.tableState == 0 && (!next || next->pid != ts.pcrPid)) {
            for (int k = 0; k < m->videoCount + m->audioCount; ++k) {
                muxStream* s = k < m->videoCount ? m->video[k] : m->audio[k - m->videoCount];
                // tsCounter is the number of the next packet, so adding 15 modulo 16 gives the
                // last one sent: 0 gives 15.
                if (s->pid == ts.pcrPid) return writePcrPacket(m, s->pid, (s->tsCounter + 15) & 15, s);
            }
        }
    }
    // Table packets carry no PCR, so one that rides on a stream stays due until the cycle ends.
    if (ts.tableState) return tableStep(m);
    if (m->set.mplex_type == 19) {
        // HDV HD2: an auxiliary packet that is due comes first.
        int r = mux_send_hd2_aux_v(m, m->videoCount ? m->video[0] : nullptr);
        // Tried only when the video call sent nothing.
        if (r == 0) r = output_audio_ts(m, m->audioCount ? m->audio[0] : nullptr);
        // An answer of 1 means that a packet was written and the step is over; other nonzero
        // answers go back to the caller as errors.
        if (r) return r == 1 ? 0 : r;
    }
    if (next) return next->kind == MUX_VIDEO ? writeVideo(m, next) : writeAudio(m, next);
    return writeNull(m);
}

int mux_write_ts_end_codes(mpegMuxer* m)
{
    for (int i = 0; i < m->videoCount; ++i) {
        muxStream* s = m->video[i];
        static const uint8_t end[4] = {0, 0, 1, 0xB7};
        // An end code already at the end of the data is not repeated.
        if (!s->endCodeFlag || std::memcmp(s->tsTail, end, 4) == 0) continue;
        uint8_t* pk = m->pack;
        // A payload of 13 leaves 170 bytes of stuffing, so the header is 175 bytes long and the
        // packet is full.
        const int hl = mux_write_ts_packet(m, pk, 1, 0, s->pid, s->tsCounter, 13, -1);
        // A PES header of nine bytes without time stamps, then the four bytes of the end code.
        const uint8_t body[13] = {0, 0, 1, s->streamId, 0, 0, 0x80, 0, 0, 0, 0, 1, 0xB7};
        std::memcpy(pk + hl, body, 13);
        s->tsCounter = uint8_t((s->tsCounter + 1) & 15);
        ++m->packCounter;
        if (writePacket(m, "M027:Unable to write a video pack to program file")) return 16;
    }
    return 0;
}

} // extern "C"
