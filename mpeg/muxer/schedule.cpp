// Pack scheduling and packet filling of program streams: one engine step writes
// one sector (a padding pack, or a video, audio or subpicture packet) or, in
// VBR mode, nothing.
#include "muxer_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kVideoLead = 18900000; // 0.7 s
constexpr int64_t kAudioLead = 2700000;  // 0.1 s
constexpr int64_t kAudioFirstLead = 6750000;

bool isVcd(const mpegMuxer* m) { return m->set.mplex_type == 1; }

bool everyPacketHasBuffer(const mpegMuxer* m) { return m->set.mplex_type == 1 || m->set.mplex_type == 3; }

bool privateAudio(const muxStream* s) { return s->kind == MUX_AUDIO && (s->audioKind == 4 || s->audioKind == 5); }

int writeOut(mpegMuxer* m, const uint8_t* data, int len)
{
    bufstream* out = m->out;
    if (!out || !out->copy || out->copy(out, const_cast<uint8_t*>(data), uint32_t(len)) != uint32_t(len)) return 16;
    m->outPos += len;
    m->filePos += len;
    return 0;
}

int packHeader(mpegMuxer* m, uint8_t* header)
{
    return m->packHeaderDue ? mux_build_pack_header(m, header, uint64_t(m->iclock)) : 0;
}

// The next unit entry of a stream, its times shifted; false when there is none
// now (encoder-fed) or any more (file-fed, ended inputs, the drain).
bool nextUnit(mpegMuxer* m, muxStream* s)
{
    const uint32_t n = s->kind == MUX_VIDEO ? 60 : 16;
    void* e = s->kind == MUX_VIDEO ? static_cast<void*>(&s->ventry) : static_cast<void*>(&s->aentry);
    uint8_t tmp[60];
    if (s->units->copy(s->units, tmp, n) != n) {
        s->hasUnit = false;
        if (s->fileFed || s->ended || m->drain || !m->encoderFed) s->dataEnded = true;
        if (s->fileFed && (s->ss.flags & MUX_INPUT_ENDS_RUN) && !m->stopFlag) {
            // This input's end ends the run: its last unit's end is the stop time.
            m->stopFlag = true;
            m->stopTime =
                s->kind == MUX_VIDEO ? s->ventry.pts + s->framePeriod : s->aentry.pts + muxCeil(s->unitDuration);
        }
        return false;
    }
    // After the stop time no input takes a unit at or after it.
    const int64_t t =
        s->kind == MUX_VIDEO ? reinterpret_cast<muxVideoEntry*>(tmp)->pts : reinterpret_cast<muxAudioEntry*>(tmp)->pts;
    if (m->stopFlag && t + s->startOffset >= m->stopTime) {
        s->hasUnit = false;
        s->dataEnded = true;
        return false;
    }
    std::memcpy(e, tmp, n);
    if (s->kind == MUX_VIDEO) {
        s->ventry.dts += s->startOffset;
        s->ventry.pts += s->startOffset;
        s->bytesLeft = s->ventry.size;
        s->latestPtsEnd = std::max(s->latestPtsEnd, s->ventry.pts + s->framePeriod);
        if (muxDvd(m) && !m->audioLed && s == m->video[0]) {
            m->navAccum += s->framePeriod + (s->ventry.repeatFirstField ? s->halfPeriod : 0);
            if (m->navAccum > m->navInterval - s->framePeriod)
                m->navDue = true; // the units before this one hold the interval
        }
    } else {
        s->aentry.pts += s->startOffset;
        s->bytesLeft = s->aentry.size;
    }
    s->hasUnit = true;
    s->startPending = true;
    return true;
}

int64_t dueTime(const muxStream* s)
{
    if (s->kind == MUX_VIDEO) return s->ventry.dts;
    // A frame already begun is still due at its own time: its rest must arrive by then.
    return s->aentry.pts;
}

// Bytes of the current unit into the staging area, and into the decoder buffer model.
int takeBytes(mpegMuxer* m, muxStream* s, int at, int n, int64_t removal)
{
    if (n <= 0) return 0;
    if (s->data->copy(s->data, m->staging + at, uint32_t(n)) != uint32_t(n)) {
        m->err_printf("M034:Error reading from the file or fifo input.");
        return 16;
    }
    s->bytesLeft -= n;
    if (mux_queue_put(m, &s->model, n, removal)) return 16;
    return 0;
}

// The time stamps of the current unit; an AVC picture shown later than it is
// decoded carries both, whatever its type.
int videoStamp(mpegMuxer* m, muxStream* s, int64_t clock)
{
    int mode = mux_check_video_timestamps(m, s, clock, s->ventry.pts, s->ventry.dts, s->ventry.type);
    if (s->avc && (mode == 1 || mode == 2) && s->ventry.pts != s->ventry.dts) mode = mode == 1 ? 4 : 3;
    return mode;
}

// The one-time changes to a video stream's data: the broken link of the first
// group of pictures after a split, the VBV size of the first sequence header.
void patchVideo(muxStream* s, uint8_t* d, int len)
{
    if (!s->brokenLink && !s->vbvPatch) return;
    for (int i = 0; i + 4 <= len; ++i) {
        if (d[i] || d[i + 1] || d[i + 2] != 1) continue;
        if (d[i + 3] == 0xB8 && s->brokenLink && i + 8 <= len) {
            d[i + 7] |= 0x20;
            s->brokenLink = false;
        } else if (d[i + 3] == 0xB3 && s->vbvPatch && i + 12 <= len) {
            const int v = s->vbvPatch & 0x3FF;
            d[i + 10] = uint8_t((d[i + 10] & 0xE0) | (v >> 5));
            d[i + 11] = uint8_t(((v & 0x1F) << 3) | (d[i + 11] & 0x03));
            s->vbvPatch = 0;
        }
    }
}

bool needsDelimiter(const muxStream* s) { return s->avc && !(s->ventry.flags & 0x40); }

// The access unit delimiter in front of an AVC picture that has none, with the
// picture's primary type; it counts into the unit.
int putDelimiter(mpegMuxer* m, muxStream* s, int at)
{
    uint8_t* p = m->staging + at;
    p[0] = p[1] = p[2] = 0;
    p[3] = 1;
    p[4] = 9;
    p[5] = uint8_t(((s->ventry.offset1 & 7) << 5) | 0x10);
    return mux_queue_put(m, &s->model, 6, s->ventry.dts);
}

void swapPairs(uint8_t* p, int n)
{
    for (int i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

// The room a packet of the stream may fill: never more than its whole decoder
// buffer, so that a buffer smaller than a packet still lets the stream through.
int32_t roomFor(muxStream* s, int32_t room) { return std::min(room, s->model.capacity); }

int unitError(mpegMuxer* m, muxStream* s)
{
    if (!s->unitError) return 0;
    m->err_printf(s->kind == MUX_VIDEO   ? "M021:Unable to read from video units."
                  : s->kind == MUX_AUDIO ? "M022:Unable to read from audio units"
                                         : "M021:Unable to read from subpic units.");
    return 16;
}

// Whether a stream still has data to pack before the segment point.
bool beforeSegmentPoint(const mpegMuxer* m, const muxStream* s)
{
    if (!s->hasUnit) return false;
    if (!s->startPending) return true; // a unit already begun is finished in this file
    return (s->kind == MUX_VIDEO ? s->ventry.pts : s->aentry.pts) < m->segmentPoint;
}

// Restart mode: video stream 0 waits; the others are packed up to the segment point.
void restartChoice(mpegMuxer* m)
{
    if (m->chosenVideo == 0) m->chosenVideo = -1;
    for (int i = 1; i < m->videoCount && m->chosenVideo < 0; ++i)
        if (beforeSegmentPoint(m, m->video[i]) && mux_queue_space(m, &m->video[i]->model) >= m->video[i]->room)
            m->chosenVideo = i;
    if (m->chosenAudio >= 0 && !beforeSegmentPoint(m, m->audio[m->chosenAudio])) m->chosenAudio = -1;
    for (int i = 0; i < m->audioCount && m->chosenAudio < 0; ++i)
        if (beforeSegmentPoint(m, m->audio[i]) && mux_queue_space(m, &m->audio[i]->model) >= m->audio[i]->room)
            m->chosenAudio = i;
    if (m->chosenSubpic >= 0 && !beforeSegmentPoint(m, m->subpic[m->chosenSubpic])) m->chosenSubpic = -1;
}

// Ends the current output file and prepares the streams for the next one.
int endSegment(mpegMuxer* m)
{
    m->clock += m->vbrSkip + m->packDuration;
    m->vbrSkip = 0;
    if (int r = mux_finish_program(m, 0)) return r;
    if (m->svcd && mux_svcd_flush(m)) return 16;
    int32_t before = -1, after = -1;
    const bool counted =
        m->out->notice && m->out->notice(m->out, 0, 0xF00001, &before, 4) == 0 && before >= 0; // a file writer
    if (m->out->notice) m->out->notice(m->out, 0, 0xF0040, nullptr, 0);
    if (counted && (m->out->notice(m->out, 0, 0xF00001, &after, 4) != 0 || after == before)) {
        // The next file could not be begun: nothing more may go into this one.
        m->err_printf("M014:Unable to open program file");
        return 16;
    }
    ++m->segment;
    m->outPos = muxCeil(m->packsPerSecond * m->set.sector_size * m->set.pack_delay / 1000.0);
    m->filePos = 0;
    m->breakRequested = false;
    m->restart = false;
    m->navAccum = 0;
    m->navDue = m->videoMustFollow = false;
    for (int i = 0; i < m->videoCount; ++i) m->video[i]->brokenLink = m->set.set_broken_link != 0;
    auto reset = [&](muxStream* s) {
        s->underflows = 0;
        s->bufferInfo = true;
        s->extraStuffing = 0;
        s->firstPacketPending = true;
        s->model.full = s->model.read = s->model.write = 0;
        s->model.held = 0;
    };
    for (int i = 0; i < m->videoCount; ++i) reset(m->video[i]);
    for (int i = 0; i < m->audioCount; ++i) reset(m->audio[i]);
    for (int i = 0; i < m->subpicCount; ++i) reset(m->subpic[i]);
    mux_segment_clocks(m);
    mux_flush_video_index(m);
    mux_send_index_headers(m);
    m->packCounter = 0;
    m->systemHeaderDue = true;
    m->vcdSystemHeaderStage = 0;
    m->packetsLeft = m->set.packets_per_pack > 0 ? m->set.packets_per_pack : 1;
    return 0;
}

// Break requests, the start of restart mode and the end of a segment. Answers
// 0 to go on with the step, -1 when the step is done, or a failure.
int segmentStep(mpegMuxer* m)
{
    if (!m->videoCount) return 0;
    muxStream* v = m->video[0];
    if (m->threshold > 0 && m->filePos >= m->threshold) m->breakRequested = true;
    if (v->hasUnit && v->startPending && (v->ventry.flags & 0x20)) m->breakRequested = true;
    if (m->breakRequested && !m->restart && v->hasUnit && v->startPending && v->ventry.type == 1 &&
        m->packCounter > 0) {
        m->restart = true;
        m->segmentPoint = v->ventry.pts;
    }
    if (!m->restart) return 0;
    bool pending = false;
    for (int i = 1; i < m->videoCount; ++i) pending = pending || beforeSegmentPoint(m, m->video[i]);
    for (int i = 0; i < m->audioCount; ++i) pending = pending || beforeSegmentPoint(m, m->audio[i]);
    for (int i = 0; i < m->subpicCount; ++i) pending = pending || beforeSegmentPoint(m, m->subpic[i]);
    if (pending) return 0;
    return endSegment(m);
}

} // namespace

int muxPacketSpace(const mpegMuxer* m)
{
    const int S = m->set.sector_size, P = m->set.packets_per_pack;
    if (P <= 1 || m->systemHeaderDue || m->transport) return S;
    const bool mpeg1 = muxMpeg1(m);
    const int header = mpeg1 ? 12 : 14, perPacket = mpeg1 ? 7 : 9;
    const int capacity = (S - perPacket * P - header) / P;
    int n = perPacket + capacity;
    if (m->packHeaderDue) n += header;
    if (m->packetLast) n += S - header - P * (perPacket + capacity); // what the division left
    return n;
}

extern "C" {

void mux_retire_buffers(mpegMuxer* m)
{
    for (int i = 0; i < m->audioCount; ++i) mux_queue_seek(m, &m->audio[i]->model, m->iclock);
    for (int i = 0; i < m->videoCount; ++i) mux_queue_seek(m, &m->video[i]->model, m->iclock);
    for (int i = 0; i < m->subpicCount; ++i) mux_queue_seek(m, &m->subpic[i]->model, m->iclock);
}

void mux_choose_streams(mpegMuxer* m)
{
    m->chosenVideo = m->chosenAudio = m->chosenSubpic = -1;
    for (int i = 0; i < m->videoCount && m->chosenVideo < 0; ++i) {
        muxStream* s = m->video[i];
        if (!s->hasUnit) continue;
        const int32_t space = mux_queue_space(m, &s->model);
        // HDV HD2 pictures go their vbv_delay ahead of their decoding (when the encoder said it).
        const int64_t lead = m->set.mplex_type == MUX_TYPE_HDV_HD2 && s->ventry.vbvDelay > 0
                                 ? int64_t(s->ventry.vbvDelay) * 300 + 27000
                                 : kVideoLead;
        bool ok = space >= roomFor(s, s->room) && s->schedTime < m->iclock + lead;
        // A buffer that holds little more than a picture: the rest of the picture may
        // go before there is room for a whole packet (else it would wait for its own removal).
        if (!ok && s->bytesLeft > 0 && space >= s->bytesLeft && s->schedTime < m->iclock + lead) ok = true;
        if (!ok && m->drain && !(s->ss.flags & MUX_INPUT_OWN_TIMES) && s->units->available(s->units) == 0 &&
            space >= s->bytesLeft)
            ok = true;
        if (ok) m->chosenVideo = i;
    }
    // VCD with a second video stream: the last bytes of stream 0's data wait while stream 1 goes on.
    if (m->set.mplex_type == MUX_TYPE_VCD && m->chosenVideo == 0 && m->videoCount >= 2 &&
        (m->video[0]->ss.flags & MUX_INPUT_OWN_TIMES) && m->video[1]->hasUnit &&
        m->video[0]->bytesLeft < m->video[0]->room && !m->video[0]->units->request(m->video[0]->units, 60))
        m->chosenVideo = -1;
    for (int i = 0; i < m->subpicCount && m->chosenSubpic < 0; ++i) {
        muxStream* s = m->subpic[i];
        if (!s->hasUnit) continue;
        const int64_t lead = s->firstPacketPending ? kAudioFirstLead : kAudioLead;
        if (mux_queue_space(m, &s->model) >= roomFor(s, s->room) && s->schedTime < m->iclock + lead)
            m->chosenSubpic = i;
    }
    for (int i = 0; i < m->audioCount && m->chosenAudio < 0; ++i) {
        muxStream* s = m->audio[i];
        if (!s->hasUnit) continue;
        // At low mux rates a pack takes long to arrive: look ahead by two of them at least.
        const int64_t twoPacks = muxCeil(2 * m->packDuration);
        int64_t first = kAudioFirstLead, later = kAudioLead;
        if (m->set.mplex_type == MUX_TYPE_MICROMV) first = later = 2025000;
        if (m->set.mplex_type == MUX_TYPE_HDV_HD2) first = later = m->videoReorder + 27000;
        const int64_t lead = std::max(s->firstPacketPending ? first : later, twoPacks);
        const int32_t need = roomFor(s, s->room + (privateAudio(s) ? 6 : 0));
        const int32_t space = mux_queue_space(m, &s->model);
        bool ok = space >= need && s->schedTime < m->iclock + lead;
        if (!ok && m->drain && s->units->available(s->units) == 0 && space >= s->bytesLeft &&
            s->schedTime < m->iclock + lead)
            ok = true;
        if (ok) m->chosenAudio = i;
    }
}

int mux_write_padding_pack(mpegMuxer* m, int64_t)
{
    const bool mpeg1 = muxMpeg1(m);
    const int S = m->set.sector_size;
    if (isVcd(m) && (m->opt.flags & MUX_OPT_VCD_ZERO_PADDING) && !m->systemHeaderDue) {
        std::memset(m->pack, 0, size_t(S));
        m->packLen = S;
    } else {
        uint8_t header[32];
        uint8_t system[4096];
        const int hl = packHeader(m, header);
        int sl = 0, zero = 0;
        if (m->systemHeaderDue) {
            if (isVcd(m)) {
                const int csps = m->videoCount >= 2 ? 0 : 1;
                const bool audioStage = m->vcdSystemHeaderStage == 1 || m->videoCount == 0;
                sl = mux_build_system_header(m, system, m->muxRate, csps, 1, 1, audioStage ? 2 : 1);
                if (audioStage && m->set.vcd_audio_pad) zero = 20;
            } else {
                const bool svcd = m->set.mplex_type == 3;
                sl = mux_build_system_header(m, system, m->muxRate, 0, svcd, svcd, 7);
            }
        }
        const int padding = muxPacketSpace(m) - (mpeg1 ? 7 : 9) - hl - sl - zero;
        mux_build_padding_pack(m, m->pack, hl ? header : nullptr, hl, sl ? system : nullptr, sl, padding, zero);
        if (m->systemHeaderDue) {
            const bool more = isVcd(m) && m->vcdSystemHeaderStage == 0 && m->videoCount > 0 && m->audioCount > 0;
            ++m->vcdSystemHeaderStage;
            if (!more) m->systemHeaderDue = false;
        }
    }
    if (writeOut(m, m->pack, m->packLen)) {
        m->err_printf("M029:Unable to write a padding pack to program file");
        return 16;
    }
    return 0;
}

int mux_write_video_packet(mpegMuxer* m, muxStream* s, int64_t clock)
{
    const bool vcd = isVcd(m);
    uint8_t header[32];
    const int hl = packHeader(m, header);
    const bool bufInfo = s->bufferInfo;
    int avail = muxPacketSpace(m) - hl - muxPesHeaderBytes(m, 0, bufInfo);
    if (vcd) avail -= 9;
    // Data never exceeds the decoder buffer's free room (a buffer smaller than a packet).
    const int free = mux_queue_space(m, &s->model);
    const int tsBytes[5] = {0, 4, 5, 10, 9}; // extra bytes of each stamp mode over none
    auto stampCost = [&](int mode) { return vcd ? 0 : tsBytes[mode]; };
    int stamp = 0;
    int64_t pts = 0, dts = 0;
    int len = 0;
    int scanField = -1;
    int unitsStarted = 0;
    const bool indexed = s == m->video[0];
    if (s->startPending) {
        if (indexed) mux_video_index(m, s, ++unitsStarted);
        const int t = m->set.mplex_type;
        if (indexed && s->ventry.type == 1 && (t == 1 || (t == 3 && !m->set.svcd_offsets)) && m->out->notice) {
            // Where the I pictures are, for a caller that writes the disc's own tables.
            int32_t info[4] = {int32_t(m->packCounter), s->ventry.displayIndex - s->ventry.temporalReference, 0,
                               s->ventry.displayIndex};
            m->out->notice(m->out, 0, 0xE0002, info, 16);
        }
        stamp = videoStamp(m, s, clock);
        pts = s->ventry.pts;
        dts = s->ventry.dts;
        avail -= stampCost(stamp);
        const bool iPicture = s->ventry.type == 1;
        if (iPicture && m->set.align_sequence_headers && !s->avc && !(s->ventry.flags & 1) && s->seqHeaderLen &&
            s->seqHeaderLen < avail) {
            std::memcpy(m->staging, s->seqHeader, size_t(s->seqHeaderLen));
            len = s->seqHeaderLen;
            if (mux_queue_put(m, &s->model, len, s->ventry.dts)) return 16;
            s->ventry.flags |= 1;
        }
        if (iPicture && m->set.mplex_type == 3 && m->set.svcd_offsets && s == m->video[0] && s->ventry.offset1 < 0) {
            const int field = -s->ventry.offset1;
            if (field > s->bytesLeft || len + field + 18 > avail) {
                m->err_printf("M033:Error reading up to the SVCD offset from the video input");
                return 16;
            }
            if (takeBytes(m, s, len, field, s->ventry.dts)) return 16;
            len += field;
            static const uint8_t block[18] = {0, 0,    1,    0xB2, 0x10, 0x0E, 0, 0x80, 0x80,
                                              0, 0x80, 0x80, 0,    0x80, 0x80, 0, 0x80, 0x80};
            std::memcpy(m->staging + len, block, 18);
            scanField = len + 6;
            len += 18;
            if (mux_queue_put(m, &s->model, 18, s->ventry.dts)) return 16;
            m->pendingScanA = s->ventry.displayIndex;
            m->pendingScanAB = s->ventry.displayIndex - s->ventry.temporalReference;
        }
        if (needsDelimiter(s)) {
            if (putDelimiter(m, s, len)) return 16;
            len += 6;
        }
        if (indexed) mux_video_header_data(m, s, m->staging, len);
        mux_nav_picture_begun(m, s);
        s->startPending = false;
    }
    for (;;) {
        const int n = std::max(0, std::min({s->bytesLeft, avail - len, free - len}));
        if (takeBytes(m, s, len, n, s->ventry.dts)) return 16;
        len += n;
        if (s->bytesLeft == 0 && m->navInfo) mux_nav_ref_end(m, s);
        if (s->bytesLeft > 0 || len >= std::min(avail, free)) break;
        if (!nextUnit(m, s)) {
            if (int r = unitError(m, s)) return r;
            break;
        }
        if (s->ventry.type == 1 && m->set.align_sequence_headers) break;
        // A requested break starts its new file with this I picture, and a due
        // navigation pack goes in front of it.
        if (s->ventry.type == 1 && s == m->video[0] && (m->breakRequested || (muxDvd(m) && !m->audioLed && m->navDue)))
            break;
        // An AVC picture begins with its access unit delimiter, in this packet or the next.
        // An AVC I picture carries its own time stamps (decoders cannot infer them).
        if (s->avc && stamp && s->ventry.type == 1) break;
        const int delimiter = needsDelimiter(s) ? 6 : 0;
        if (len + delimiter + 1 > std::min(avail, free)) break;
        if (!stamp) {
            const int mode = videoStamp(m, s, clock);
            if (mode) {
                if (len + delimiter + stampCost(mode) + 1 > avail) break;
                stamp = mode;
                pts = s->ventry.pts;
                dts = s->ventry.dts;
                avail -= stampCost(mode);
            }
        }
        if (delimiter) {
            if (putDelimiter(m, s, len)) return 16;
            len += delimiter;
        }
        if (indexed) {
            mux_video_index(m, s, ++unitsStarted);
            mux_video_header_data(m, s, m->staging + len - delimiter, delimiter);
        }
        mux_nav_picture_begun(m, s);
        s->startPending = false;
    }
    // A stream whose data ended without a sequence end code gets one.
    if (s->dataEnded && !s->hasUnit && avail - len >= 4 && !s->avc) {
        uint8_t tail[4] = {0, 0, 0, 0};
        if (len >= 4) std::memcpy(tail, m->staging + len - 4, 4);
        if (!(tail[0] == 0 && tail[1] == 0 && tail[2] == 1 && tail[3] == 0xB7) && !s->endCodeAppended) {
            static const uint8_t end[4] = {0, 0, 1, 0xB7};
            std::memcpy(m->staging + len, end, 4);
            len += 4;
            mux_queue_put(m, &s->model, 4, dts ? dts : s->ventry.dts);
            s->endCodeAppended = true;
        }
    }
    patchVideo(s, m->staging, len);
    muxPesSpec spec;
    spec.streamId = s->streamId;
    spec.stampMode = stamp;
    spec.pts = uint64_t(pts);
    spec.dts = uint64_t(dts);
    spec.bufferInfo = bufInfo;
    spec.scale = s->pstdScale;
    spec.size = s->pstdSize;
    spec.data = m->staging;
    spec.dataCount = len;
    spec.space = avail;
    spec.vcdVideo = vcd;
    spec.original = m->set.mplex_type == 3;
    uint8_t* p = m->pack;
    std::memcpy(p, header, size_t(hl));
    m->packLen = hl + muxBuildPes(m, p + hl, spec);
    if (scanField >= 0) m->pendingScanOffset = hl + muxPesHeaderBytes(m, stamp, bufInfo) + (vcd ? 9 : 0) + scanField;
    if (writeOut(m, m->pack, m->packLen)) {
        m->pendingScanOffset = 0;
        m->err_printf("M027:Unable to write a video pack to program file");
        return 16;
    }
    m->pendingScanOffset = 0;
    if (m->set.vbr_multiplex && s == m->video[0] && s->hasUnit)
        m->vbrSkip = std::max(0.0, double(s->ventry.dts) - m->clock - 13500000.0);
    return 0;
}

static int writeAudioLike(mpegMuxer* m, muxStream* s, int64_t clock, bool subpic)
{
    const bool mpeg1 = muxMpeg1(m);
    uint8_t header[32];
    const int hl = packHeader(m, header);
    const bool bufInfo = s->bufferInfo;
    const int zero = !subpic && isVcd(m) && m->set.vcd_audio_pad ? 20 : 0;
    const int privLen = subpic ? 1 : s->privHeaderLen;
    const int stampCost = mpeg1 ? 4 : 5;
    const int full = muxPacketSpace(m) - hl - muxPesHeaderBytes(m, 0, bufInfo) - privLen - zero;
    // A packet in which no unit starts carries no time stamp and keeps the room.
    const bool startsUnit = s->startPending || s->bytesLeft < full;
    int avail = startsUnit ? full - stampCost : full;
    const int block = s->audioKind == 4 ? 2 * ((s->lpcmHeader[1] & 7) + 1) : 1;
    avail -= avail % block;
    int free = mux_queue_space(m, &s->model);
    free -= free % block;
    // Bytes carried out of a closed VOBU are in the buffer model already.
    const int carried = s->carryLen - s->carryPos;
    free += carried;
    int len = 0, stamp = 0, frames = 0, firstOffset = -1, lastOffset = -1;
    int64_t pts = 0;
    const char* underflow =
        subpic ? "M091:Subpic PTS underflow at pack %u by %.02fms" : "M091:Audio PTS underflow at pack %u by %.02fms";
    for (;;) {
        if (s->startPending && m->restart && s->aentry.pts >= m->segmentPoint)
            break; // this unit belongs to the next file
        if (s->startPending) {
            if (!stamp) {
                stamp = mpeg1 ? 1 : 2;
                pts = s->aentry.pts;
                if (clock - pts > 0) {
                    m->wrn_printf(frames ? "M092:Audio PTS underflow at pack %u by %.02fms" : underflow, m->packCounter,
                                  muxMs(clock - pts));
                    ++s->underflows;
                }
            }
            ++frames;
            if (subpic && s->syncTable >= 0 && m->dvdCompletion) {
                try {
                    s->unitPacks.emplace_back(s->aentry.pts / 300, m->packCounter);
                } catch (const std::bad_alloc&) {
                    s->syncTable = -1; // its navigation packs then say nothing near
                }
            }
            if (!subpic && s == m->audio[0] && !s->carryRestart) mux_audio_index(m, s, frames);
            s->carryRestart = false;
            if (firstOffset < 0) firstOffset = len;
            lastOffset = len;
            s->startPending = false;
        }
        int n = std::max(0, std::min({s->bytesLeft, avail - len, free - len}));
        if (const int c = std::min(n, s->carryLen - s->carryPos); c > 0) {
            std::memcpy(m->staging + len, s->carry + s->carryPos, size_t(c));
            s->carryPos += c;
            s->bytesLeft -= c;
            len += c;
            n -= c;
            if (s->carryPos == s->carryLen) s->carryPos = s->carryLen = 0;
        }
        if (takeBytes(m, s, len, n, s->aentry.pts)) return 16;
        len += n;
        if (subpic) {
            // One subpicture unit a packet, each with its own time stamp.
            if (s->bytesLeft == 0 && !nextUnit(m, s))
                if (int r = unitError(m, s)) return r;
            break;
        }
        if (s->bytesLeft > 0 || len >= std::min(avail, free)) break;
        if (!nextUnit(m, s)) {
            if (int r = unitError(m, s)) return r;
            break;
        }
        // A coded frame does not begin in the last few bytes of a packet: decoders
        // that find frames by their headers would give it the next packet's time.
        if (s->audioKind != 4 && std::min(avail, free) - len < 8) break;
    }
    // The carried bytes come from a written packet: already in output order.
    const int fromCarry = carried - (s->carryLen - s->carryPos);
    if (s->swapData) swapPairs(m->staging + fromCarry, len - fromCarry);
    // A frame that begins here and goes on in the next packet, for the audio frame move.
    if (!subpic && !s->startPending && s->hasUnit && s->bytesLeft > 0 && lastOffset >= 0) {
        s->straddlePack = m->packCounter;
        s->straddleOffset = lastOffset;
        s->straddleBytes = len - lastOffset;
        s->straddleFrames = frames;
    } else {
        s->straddleBytes = 0;
    }
    uint8_t priv[8];
    if (subpic) {
        priv[0] = s->substreamId;
    } else if (s->audioKind == 5) {
        const int ptr = firstOffset >= 0 ? firstOffset + 1 : 0;
        priv[0] = s->substreamId;
        priv[1] = uint8_t(frames);
        priv[2] = uint8_t(ptr >> 8);
        priv[3] = uint8_t(ptr);
    } else if (s->audioKind == 4) {
        const int ptr = firstOffset >= 0 ? firstOffset + 4 : 0;
        priv[0] = s->substreamId;
        priv[1] = uint8_t(frames);
        priv[2] = uint8_t(ptr >> 8);
        priv[3] = uint8_t(ptr);
        priv[4] = uint8_t(s->lpcmHeader[0] | (frames ? (s->lpcmFrameNumber & 31) : 31));
        priv[5] = s->lpcmHeader[1];
        priv[6] = s->lpcmHeader[2];
        s->lpcmFrameNumber += frames;
    }
    muxPesSpec spec;
    spec.streamId = s->streamId;
    spec.stampMode = stamp;
    spec.pts = uint64_t(pts);
    spec.bufferInfo = bufInfo;
    spec.scale = s->pstdScale;
    spec.size = s->pstdSize;
    spec.priv = priv;
    spec.privLen = privLen;
    spec.data = m->staging;
    spec.dataCount = len;
    spec.space = full + privLen - (stamp ? stampCost : 0);
    spec.zeroCount = zero;
    spec.endFlag = !subpic && isVcd(m) && m->set.write_pec && len < avail && !muxAnyData(m);
    if (spec.endFlag && spec.space - privLen - len > 10)
        m->endCodeWritten = true;
    else
        spec.endFlag = false;
    uint8_t* p = m->pack;
    std::memcpy(p, header, size_t(hl));
    m->packLen = hl + muxBuildPes(m, p + hl, spec);
    if (writeOut(m, m->pack, m->packLen)) {
        m->err_printf(subpic ? "M028:Unable to write a subpic pack to program file"
                             : "M028:Unable to write an audio pack to program file");
        return 16;
    }
    return 0;
}

int mux_write_audio_packet(mpegMuxer* m, muxStream* s, int64_t clock) { return writeAudioLike(m, s, clock, false); }

int mux_write_subpic_packet(mpegMuxer* m, muxStream* s, int64_t clock) { return writeAudioLike(m, s, clock, true); }

int mux_write_next_pack(mpegMuxer* m)
{
    if (m->transport) return mux_write_ts(m);
    const int ppp = m->set.packets_per_pack > 0 ? m->set.packets_per_pack : 1;
    // Encoder-fed inputs whose next unit had not arrived yet.
    for (int k = 0; k < 3; ++k) {
        muxStream** table = k == 0 ? m->video : k == 1 ? m->audio : m->subpic;
        const int count = k == 0 ? m->videoCount : k == 1 ? m->audioCount : m->subpicCount;
        for (int i = 0; i < count; ++i)
            if (!table[i]->hasUnit && !table[i]->dataEnded && !table[i]->bytesLeft) nextUnit(m, table[i]);
    }
    // A pulldown phase that a picture notice decided.
    for (int i = 0; i < m->videoCount; ++i)
        if (const int p = m->video[i]->noticePulldown.exchange(0)) {
            m->video[i]->pulldown = p;
            m->set.mplex_pulldown = p;
        }
    if (int r = segmentStep(m)) return r < 0 ? 0 : r;
    m->audioNow = isVcd(m) && m->audioCount > 0 && m->packCounter == 3;
    const int packetsBefore = m->packetsLeft;
    m->packHeaderDue = m->packetsLeft == ppp;
    m->packetLast = m->packetsLeft == 1;
    m->packetsLeft = m->packetsLeft == 1 ? ppp : m->packetsLeft - 1;
    // Several packets a pack: each step moves the clock by the share of the pack it writes.
    if (m->packCounter != 0) m->clock += m->packDuration * m->stepShare;
    m->stepShare = m->systemHeaderDue ? 1.0 : 1.0 / ppp;
    if (m->set.vbr_multiplex && m->vbrSkip > 0) {
        const int64_t k = int64_t(m->vbrSkip / m->packDuration) - 1;
        m->vbrSkip = k >= 1 ? double(k) * m->packDuration : 0;
    }
    auto forAll = [&](auto f) {
        for (int i = 0; i < m->videoCount; ++i) f(m->video[i]);
        for (int i = 0; i < m->audioCount; ++i) f(m->audio[i]);
        for (int i = 0; i < m->subpicCount; ++i) f(m->subpic[i]);
    };
    forAll([&](muxStream* s) {
        if (s->hasUnit) s->schedTime = dueTime(s);
    });
    if (m->vbrSkip > 0) {
        // Never jump past the time another stream needs its next packet.
        double skip = m->vbrSkip;
        forAll([&](muxStream* s) {
            if (!s->hasUnit || (s->kind == MUX_VIDEO && s == m->video[0])) return;
            const double due = double(s->schedTime) - (s->firstPacketPending ? 1080000.0 : 2700000.0);
            while (skip > 0 && m->clock + skip > due) skip -= m->packDuration;
        });
        if (skip > 0) {
            m->clock += skip;
            m->vbrSkip -= skip;
        } else {
            m->vbrSkip = 0;
        }
    }
    const bool mpeg1 = muxMpeg1(m);
    forAll([&](muxStream* s) {
        s->clockView = int64_t(m->clock);
        if (s->bufferInfo)
            s->room = s->packetCapacity - (privateAudio(s) ? 0 : mpeg1 ? 2 : 3);
        else
            s->room = s->packetCapacity - s->extraStuffing;
    });
    m->iclock = muxCeil(m->clock);
    mux_retire_buffers(m);
    mux_choose_streams(m);
    if (m->restart)
        restartChoice(m);
    else if (m->chosenVideo == 0 && m->video[0]->firstPacketPending)
        m->chosenAudio = m->chosenSubpic = -1;
    if (m->audioNow) m->chosenAudio = m->audio[0]->hasUnit ? 0 : -1;
    if (muxDvd(m) && m->videoMustFollow && !m->restart && m->videoCount && m->video[0]->hasUnit &&
        mux_queue_space(m, &m->video[0]->model) >= roomFor(m->video[0], m->video[0]->room)) {
        m->chosenVideo = 0;
        m->chosenAudio = m->chosenSubpic = -1;
    }
    int r;
    if (m->systemHeaderDue) {
        r = muxDvd(m) ? mux_write_nav_pack(m, m->iclock) : mux_write_padding_pack(m, m->iclock);
        m->packetsLeft = ppp;
        ++m->packCounter;
        return r;
    }
    const bool keep = everyPacketHasBuffer(m);
    auto after = [&](muxStream* s) {
        if (!keep) s->bufferInfo = false;
        s->extraStuffing = 0;
        s->firstPacketPending = false;
        ++m->packCounter;
    };
    if (m->chosenVideo < 0 || m->chosenAudio >= 0 || m->chosenSubpic >= 0 || m->audioNow) {
        if (m->chosenAudio >= 0) {
            muxStream* s = m->audio[m->chosenAudio];
            if (mux_audio_led_nav_due(m, s)) {
                // Audio-led DVD: this packet would pass the video end point.
                r = m->set.put_private2 ? mux_write_nav_pack(m, m->iclock) : mux_write_padding_pack(m, m->iclock);
                m->packetsLeft = ppp;
                ++m->packCounter;
                return r;
            }
            mux_audio_led_packet(m, s);
            r = mux_write_audio_packet(m, s, m->iclock);
            after(s);
        } else if (m->chosenSubpic >= 0) {
            muxStream* s = m->subpic[m->chosenSubpic];
            r = mux_write_subpic_packet(m, s, m->iclock);
            after(s);
        } else if (m->set.vbr_multiplex && packetsBefore == ppp) {
            // Nothing due: no pack. A pack already begun is completed with padding.
            m->packetsLeft = ppp;
            m->stepShare = 1.0; // a pack's time passes
            return 0;
        } else {
            r = mux_write_padding_pack(m, m->iclock);
            ++m->packCounter;
        }
        return r;
    }
    muxStream* s = m->video[m->chosenVideo];
    if (muxDvd(m) && !m->audioLed && m->chosenVideo == 0 && m->navDue && s->startPending && s->ventry.type == 1) {
        // A new video object unit.
        m->navDue = false;
        m->navAccum = s->framePeriod + (s->ventry.repeatFirstField ? s->halfPeriod : 0); // the I picture's own
        r = m->set.put_private2 ? mux_write_nav_pack(m, m->iclock) : mux_write_padding_pack(m, m->iclock);
        m->videoMustFollow = true;
        m->packetsLeft = ppp;
        ++m->packCounter;
        return r;
    }
    r = mux_write_video_packet(m, s, m->iclock);
    after(s);
    m->videoMustFollow = false;
    m->vobuVideo = true;
    return r;
}

int mux_finish_program(mpegMuxer* m, int final)
{
    mux_flush_video_index(m);
    // A pack begun with several packets is completed with padding packets.
    const int ppp = m->set.packets_per_pack > 0 ? m->set.packets_per_pack : 1;
    while (!m->transport && ppp > 1 && m->packetsLeft != ppp) {
        m->packHeaderDue = false;
        m->packetLast = m->packetsLeft == 1;
        m->packetsLeft = m->packetsLeft == 1 ? ppp : m->packetsLeft - 1;
        if (int r = mux_write_padding_pack(m, m->iclock)) return r;
        ++m->packCounter;
    }
    if (m->dvdCompletion) mux_close_vobu(m, true);
    // VCD ends its last packet with the end code; when that packet had no room, it follows alone.
    const bool vcdEnd = m->set.mplex_type == 1 && final && !m->endCodeWritten;
    if (!m->transport && (m->set.mplex_type != 1 || vcdEnd) && m->set.write_pec && (final || m->set.write_end_codes)) {
        uint8_t* p = m->pack;
        int len;
        if (m->set.mplex_type > 2) {
            m->iclock = muxCeil(m->clock);
            len = mux_build_pack_header(m, p, uint64_t(m->iclock));
            const int pad = m->set.sector_size - 24;
            p[len++] = 0;
            p[len++] = 0;
            p[len++] = 1;
            p[len++] = 0xBE;
            p[len++] = uint8_t(pad >> 8);
            p[len++] = uint8_t(pad);
            std::memset(p + len, 0xFF, size_t(pad));
            len += pad;
        } else {
            len = 0;
        }
        p[len++] = 0;
        p[len++] = 0;
        p[len++] = 1;
        p[len++] = 0xB9;
        if (writeOut(m, p, len)) {
            m->err_printf("M026:Unable to write the last pack to program file");
            return 16;
        }
        if (m->out->notice) m->out->notice(m->out, 0, 0x1B9, nullptr, 0);
        ++m->packCounter;
    }
    if (m->navInfo && mux_nav_segment_end(m)) {
        m->err_printf("M026:Unable to write the last pack to program file");
        return 16;
    }
    if (m->transport && m->ts.built && mux_write_ts_end_codes(m)) return 16;
    unsigned video = 0, audio = 0, subpic = 0;
    for (int i = 0; i < m->videoCount; ++i) video += unsigned(m->video[i]->underflows);
    for (int i = 0; i < m->audioCount; ++i) audio += unsigned(m->audio[i]->underflows);
    for (int i = 0; i < m->subpicCount; ++i) subpic += unsigned(m->subpic[i]->underflows);
    if (video) m->wrn_printf("M085:%u video underflows (SCR >= PTS or DTS)", video);
    if (subpic) m->wrn_printf("M085:%u subpic underflows (SCR >= PTS or DTS)", subpic);
    if (audio) m->wrn_printf("M086:%u audio underflows (SCR >= PTS)", audio);
    return 0;
}

bool mux_next_unit(mpegMuxer* m, muxStream* s) { return nextUnit(m, s); }

int64_t mux_due_time(const muxStream* s) { return dueTime(s); }

int mux_unit_error(mpegMuxer* m, muxStream* s) { return unitError(m, s); }

int mux_write_out(mpegMuxer* m, const uint8_t* data, int len) { return writeOut(m, data, len); }

int mux_run_until_starved(mpegMuxer* m)
{
    int r = 0;
    for (;;) {
        const int avail = mux_units_available(m);
        if (avail) return avail == 8 && !m->encoderFed ? 0 : r;
        r = mux_write_next_pack(m);
        if (r) return r;
    }
}

} // extern "C"
