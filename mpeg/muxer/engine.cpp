// Program-stream set-up and timing: engine reset and identifier pools, the first
// units of every input, the start condition of encoder-fed runs, the mux rate,
// the clock start and the rate summary.
#include "muxer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <typename F>
void forEachStream(mpegMuxer* m, F f)
{
    for (int i = 0; i < m->videoCount; ++i) f(m->video[i]);
    for (int i = 0; i < m->audioCount; ++i) f(m->audio[i]);
    for (int i = 0; i < m->subpicCount; ++i) f(m->subpic[i]);
}

// Encoder-fed inputs whose data does not start with a header we know keep the
// values their encoder announced.
void videoFallback(muxStream* s)
{
    mpegMuxer* m = s->mux;
    if (!s->streamId)
        for (uint8_t& id : m->poolVideo)
            if (id) {
                s->streamId = id;
                id = 0;
                break;
            }
    const int given = s->ss.buffer_size; // a packed field: read by value
    int kb = given > 0 ? given : int(m->set.video_buffer_size);
    if (kb <= 0) kb = s->givenVbv > 0 ? int((s->givenVbv * 2048 + 1023) / 1024) : 224;
    s->pstdScale = 1;
    s->pstdSize = kb;
    s->bufferBytes = kb * 1024;
    if (!s->model.entries) mux_queue_alloc(m, &s->model, s->bufferBytes);
    s->dataRate = s->givenBitrate / 8;
    s->bandwidth =
        muxCeil(double(s->dataRate) * m->set.sector_size / (double(m->set.packets_per_pack) * s->accountingPayload));
    if (!s->framePeriod) s->framePeriod = s->noticePeriod ? s->noticePeriod : 1080000;
    s->halfPeriod = s->framePeriod / 2;
    s->period15 = s->framePeriod + s->halfPeriod;
}

// Pictures coded one by one (input flags 0x1 and 0x2): the decoder buffer is
// sized by the first picture, and its sequence header is told so.
void firstUnitBuffer(muxStream* s)
{
    mpegMuxer* m = s->mux;
    const int64_t bytes = s->ventry.size;
    s->vbvSize = int((bytes + 2047) / 2048);
    s->vbvPatch = s->vbvSize;
    if (s->width == 704 && s->ss.buffer_size <= 0) {
        const int kb = int((bytes + 1023) / 1024);
        s->pstdScale = 1;
        s->pstdSize = kb;
        s->bufferBytes = kb * 1024;
        mux_queue_free(m, &s->model);
        mux_queue_alloc(m, &s->model, s->bufferBytes);
    }
}

bool readEntry(muxStream* s, void* e, uint32_t n) { return s->units->copy(s->units, e, n) == n; }

constexpr double kVideoLead = 18900000; // how far ahead of its decoding time a picture may go (0.7 s)

// The delivery of a video stream's first units when its first decoding time is
// d (27 MHz after the first pack): its packets take every slot'th tick from
// 'first' on, each with 'payload' bytes, while the decoder buffer has room and
// the unit they begin is due within the look-ahead. True when every unit is
// complete by its decoding time.
bool leadFits(const muxStream* s, double d, double first, double slot, double packTime, int payload)
{
    const auto& u = s->leadUnits;
    const int64_t dts0 = u.front().second;
    const int64_t cap = s->model.capacity;
    auto due = [&](size_t k) { return d + double(u[k].second - dts0); };
    size_t next = 0, removed = 0;
    int64_t left = u[0].first, held = 0;
    double t = first;
    while (next < u.size()) {
        while (removed < next && due(removed) <= t) held -= u[removed++].first;
        if (due(next) < t + packTime) return false;
        if (due(next) >= t + kVideoLead || held + payload > cap) {
            t += slot; // the slot goes to another stream, or to padding
            continue;
        }
        for (int64_t n = payload; n > 0 && next < u.size();) {
            const int64_t k = std::min(n, left);
            left -= k;
            n -= k;
            held += k;
            if (left > 0) break;
            if (due(next) < t + packTime) return false;
            if (++next < u.size()) left = u[next].first;
        }
        t += slot;
    }
    return true;
}

} // namespace

extern "C" {

int64_t mux_needed_start(const mpegMuxer* m, const muxStream* s, int64_t given)
{
    if (s->leadUnits.empty() || m->packsPerSecond <= 0 || s->model.capacity <= 0) return given;
    // Packs a second that the other streams and the navigation packs take, at their own rates.
    double others = 0, burst = 0;
    auto share = [&](const muxStream* o) {
        if (o->accountingPayload > 0) others += double(o->dataRate) / o->accountingPayload;
    };
    for (int i = 0; i < m->videoCount; ++i)
        if (m->video[i] != s) share(m->video[i]);
    for (int i = 0; i < m->audioCount; ++i) {
        const muxStream* a = m->audio[i];
        share(a);
        // Audio goes first at the start, up to its buffer or its first look-ahead (0.25 s).
        if (a->accountingPayload > 0)
            burst += std::ceil(std::min(double(a->model.capacity), 0.25 * double(a->dataRate)) / a->accountingPayload);
    }
    if (muxDvd(m) && m->navInterval > 0) others += 27000000.0 / double(m->navInterval);
    if (m->transport) others += 10.0 * 6 + 27000000.0 / 675000.0; // tables and PCR packets
    const double videoPacks = m->packsPerSecond - others;
    const int payload = s->accountingPayload;
    if (videoPacks <= 0 || payload <= 0) return given;
    const double packTime = 27000000.0 / m->packsPerSecond;
    const double slot = 27000000.0 / videoPacks;
    const double first = (1 + burst) * packTime;
    if (leadFits(s, double(given), first, slot, packTime, payload)) return given;
    double lo = double(given), hi = kVideoLead;
    if (!leadFits(s, hi, first, slot, packTime, payload)) return int64_t(hi);
    while (hi - lo > 27000) {
        const double mid = (lo + hi) / 2;
        (leadFits(s, mid, first, slot, packTime, payload) ? hi : lo) = mid;
    }
    return muxCeil(hi + packTime);
}

void mux_setup_streams(mpegMuxer* m)
{
    m->systemHeaderDue = true;
    m->vcdSystemHeaderStage = 0;
    m->segment = 1;
    m->filePos = 0;
    m->packetsLeft = m->set.packets_per_pack > 0 ? m->set.packets_per_pack : 1;
    if (!muxDvd(m)) m->opt.flags &= ~uint32_t(MUX_OPT_DVD_NAV);
    for (int i = 0; i < 8; ++i) {
        m->poolVideo[i] = uint8_t(0xE0 + i);
        m->poolAudio[i] = uint8_t(0xC0 + i);
        m->poolAc3[i] = uint8_t(0x80 + i);
        m->poolLpcm[i] = uint8_t(0xA0 + i);
    }
    for (int i = 0; i < 32; ++i) m->poolSubpic[i] = uint8_t(0x20 + i);
    mux_ts_defaults(m);
    m->navInterval = 10800000;
    m->navAccum = 0;
    m->navDue = m->videoMustFollow = m->navWriting = false;
    m->lastNav = m->prevNav = 0;
    m->sectorOffset = 0;
    if (m->opt.dvdvr_block)
        std::memcpy(m->dvdvrBlock, m->opt.dvdvr_block, sizeof m->dvdvrBlock);
    else
        std::memset(m->dvdvrBlock, 0, sizeof m->dvdvrBlock);
}

int mux_read_units(mpegMuxer* m, int tolerant)
{
    for (int i = 0; i < m->videoCount; ++i) {
        muxStream* s = m->video[i];
        if (s->hasUnit) continue;
        if (!readEntry(s, &s->ventry, 60)) {
            m->err_printf("M021:Unable to read from video units.");
            return 1;
        }
        if (!s->fileFed && mux_parse_video_header(s, s->data, 1) != 0) videoFallback(s);
        if ((s->ss.flags & (MUX_INPUT_OWN_TIMES | MUX_INPUT_FLAG2)) == (MUX_INPUT_OWN_TIMES | MUX_INPUT_FLAG2) &&
            !s->avc && s->ventry.size > 0)
            firstUnitBuffer(s);
        s->hasUnit = true;
        s->bytesLeft = s->ventry.size;
        s->startPending = true;
        if (i == 0) {
            m->videoReorder = s->ventry.pts - s->ventry.timeOrigin;
            m->refPeriod = s->framePeriod;
        }
    }
    for (int i = 0; i < m->subpicCount; ++i) {
        muxStream* s = m->subpic[i];
        if (s->hasUnit) continue;
        if (!readEntry(s, &s->aentry, 16)) {
            if (!tolerant) {
                m->err_printf("M021:Unable to read from subpic units.");
                return 32;
            }
            mux_close_subpic_stream(m, i--, 1);
            continue;
        }
        if (!s->fileFed && mux_setup_subpic_stream(s, s->data) != 0) return 32;
        s->hasUnit = true;
        s->bytesLeft = s->aentry.size;
        s->startPending = true;
    }
    for (int i = 0; i < m->audioCount; ++i) {
        muxStream* s = m->audio[i];
        if (s->hasUnit) continue;
        if (!readEntry(s, &s->aentry, 16)) {
            if (!tolerant) {
                m->err_printf("M022:Unable to read from audio units");
                return 2;
            }
            mux_close_audio_stream(m, i--, 1);
            continue;
        }
        if (!s->fileFed) {
            if (mux_parse_audio_header(s, s->data, nullptr) != 0) {
                m->err_printf("M022:Unable to read from audio units");
                return 2;
            }
            if (s->audioKind == 4 && !readEntry(s, &s->aentry, 16)) {
                m->err_printf("M023:Unable to read from PCM audio units");
                return 2;
            }
        }
        s->hasUnit = true;
        s->bytesLeft = s->aentry.size;
        s->startPending = true;
    }
    return 0;
}

int mux_units_available(mpegMuxer* m)
{
    int mask = 0;
    bool seen = false;
    auto check = [&](muxStream* s, uint32_t entrySize, int bit) {
        if (s->ended) return;
        bufstream* u = s->units;
        const uint32_t queued = u->available(u);
        const uint32_t n = std::min<uint32_t>(queued / entrySize, 4096 / entrySize) * entrySize;
        int64_t sum = 0;
        if (n) {
            seen = true;
            if (const uint8_t* p = u->request(u, n))
                for (uint32_t k = 0; k < n && sum < 2 * int64_t(s->packetCapacity); k += entrySize) {
                    int32_t size;
                    std::memcpy(&size, p + k, 4);
                    sum += size;
                }
        }
        if (sum < 2 * int64_t(s->packetCapacity)) mask |= bit;
    };
    for (int i = 0; i < m->videoCount; ++i) check(m->video[i], 60, 1);
    for (int i = 0; i < m->subpicCount; ++i) check(m->subpic[i], 16, 32);
    for (int i = 0; i < m->audioCount; ++i) check(m->audio[i], 16, 2);
    if (!seen && mask) {
        bool pending = false;
        forEachStream(m, [&](muxStream* s) { pending = pending || s->hasUnit; });
        if (!pending) return 8;
    }
    return mask;
}

int mux_check_video_timestamps(mpegMuxer* m, muxStream* s, int64_t clock, int64_t pts, int64_t dts, int type)
{
    const bool mpeg1 = muxMpeg1(m);
    int mode;
    int64_t diff;
    if (type == 1 || type == 2) {
        if (type == 2 && m->set.frame_timestamps == 2) return 0;
        mode = mpeg1 ? 4 : 3;
        diff = clock - dts;
    } else if (type == 3) {
        if (m->set.frame_timestamps != 0) return 0;
        mode = mpeg1 ? 1 : 2;
        diff = clock - pts;
    } else {
        return 0;
    }
    if (diff > 0) {
        if (type == 3)
            m->wrn_printf("M088:Video PTS (%.02fms) underflow at pack %u by %.02fms", muxMs(pts), m->packCounter,
                          muxMs(diff));
        else
            m->wrn_printf("M089:Video DTS (%.02fms) underflow at pack %u by %.02fms", muxMs(dts), m->packCounter,
                          muxMs(diff));
        ++s->underflows;
    }
    if (diff < -27000000)
        m->wrn_printf("M090:Video DTS (%.02fms) > 1 second from SCR (%.02f) at pack %u by %.02fms", muxMs(dts),
                      muxMs(clock), m->packCounter, muxMs(-diff - 27000000));
    return mode;
}

int mux_print_summary(mpegMuxer* m)
{
    if (m->videoCount + m->audioCount + m->subpicCount == 0) return 0;
    int64_t elementary = 0;
    double needed = 0, videoPackets = 0, audioPackets = 0;
    for (int i = 0; i < m->videoCount; ++i) {
        muxStream* s = m->video[i];
        elementary += s->dataRate;
        needed += double(s->bandwidth);
        videoPackets += double(s->bytesLeft) / s->accountingPayload;
    }
    for (int i = 0; i < m->audioCount; ++i) {
        muxStream* s = m->audio[i];
        elementary += s->dataRate;
        needed += double(s->bandwidth);
        audioPackets += double(s->bytesLeft) / s->accountingPayload;
    }
    if (m->transport) needed += double(mux_ts_overhead(m));
    if (elementary <= 99999) needed = double(muxCeil(needed * 1.05));
    const int32_t computed = int32_t(muxCeil(0.02 * needed));
    if (m->set.user_mux_rate == 0) {
        m->muxRate = computed;
    } else {
        if (m->set.user_mux_rate < computed)
            m->inf_printf("NOTE: Mux rate may be too low for data rate, watch for PTS/DTS underflows.");
        m->muxRate = m->set.user_mux_rate;
    }
    if (m->muxRate < 1) m->muxRate = 1;
    m->bytesPerSecond = int64_t(m->muxRate) * 50;
    m->packsPerSecond =
        m->set.mplex_type == 1 && m->muxRate == 3528 ? 75.0 : double(m->bytesPerSecond) / m->set.sector_size;
    m->packDuration = 27000000.0 / m->packsPerSecond;
    // Navigation packs follow whole frames of video.
    if (muxDvd(m) && m->videoCount && m->video[0]->framePeriod > 0) {
        const int64_t f = m->video[0]->framePeriod;
        m->navInterval = (10800000 + f - 1) / f * f;
        m->navAccum = f; // the first unit
    }
    m->dvdCompletion = false;
    m->vobuOpen = false;
    mux_audio_led_setup(m);
    const int t = m->set.mplex_type;
    if ((t == 4 || t == 13) && m->set.put_private2 && m->out && m->out->notice) {
        m->out->notice(m->out, 0, 0xF1000, nullptr, 0);
        m->dvdCompletion = true;
        for (int i = 0; i < m->subpicCount; ++i) {
            m->subpic[i]->syncTable = m->out->notice(m->out, 0, 0xE0201, nullptr, 0);
            m->subpic[i]->unitPacks.clear();
        }
        m->fileVobus.clear();
    }
    // Files are cut one second of data before the size limit.
    m->threshold = m->set.max_file_size > 0 && m->videoCount > 0
                       ? std::max<int64_t>(1, int64_t(m->set.max_file_size) * 1048576 - m->bytesPerSecond)
                       : 0;

    // Formats without buffer rules: an MPEG audio buffer that cannot hold two packs
    // and what drains while they arrive (low mux rates) is made large enough.
    if (m->set.mplex_type == 0 || m->set.mplex_type == 2)
        for (int i = 0; i < m->audioCount; ++i) {
            muxStream* s = m->audio[i];
            const double drained = 2 * m->packDuration / 27000000.0 * double(s->dataRate);
            if (s->ss.buffer_size > 0 || s->pstdScale != 0 || drained <= 1024) continue;
            const int kb = int(muxCeil((2.0 * m->set.sector_size + drained) / 1024.0)) + 4;
            if (kb * 1024 > s->bufferBytes) {
                s->bufferBytes = kb * 1024;
                s->pstdSize = kb * 8;
                s->model.capacity = s->bufferBytes;
            }
        }

    // Clock start and the streams' start offsets.
    m->initialClock = double(m->set.pack_delay) * 27000.0;
    m->clock = m->initialClock;
    m->vbrSkip = 0;
    m->outPos = muxCeil(m->packsPerSecond * m->set.sector_size * m->set.pack_delay / 1000.0);
    const double sectors = double(muxCeil(videoPackets + audioPackets));
    const double automatic = sectors * m->set.sector_size / double(m->bytesPerSecond) * 27000000.0 + m->packDuration;
    // A delay too short for a video stream's first pictures to reach its decoder
    // buffer in time moves every stream later by the same amount (they stay in step).
    double later = 0;
    if (m->set.mplex_type != MUX_TYPE_HDV_HD2)
        for (int i = 0; i < m->videoCount; ++i) {
            const muxStream* s = m->video[i];
            const double given = s->ss.delay ? s->ss.delay * 27000.0 : automatic;
            later = std::max(later, double(mux_needed_start(m, s, muxCeil(given))) - given);
        }
    for (int i = 0; i < m->videoCount; ++i) {
        muxStream* s = m->video[i];
        s->startTime = (s->ss.delay ? s->ss.delay * 27000.0 : automatic) + later + m->initialClock;
        s->startOffset = muxCeil(s->startTime);
        s->ventry.dts += s->startOffset;
        s->ventry.pts += s->startOffset;
        s->latestPtsEnd = std::max(s->latestPtsEnd, s->ventry.pts + s->framePeriod);
        s->firstDts = s->ventry.dts;
    }
    for (int i = 0; i < m->audioCount; ++i) {
        muxStream* s = m->audio[i];
        s->startTime =
            (s->ss.delay ? s->ss.delay * 27000.0 : automatic) + later + double(m->videoReorder) + m->initialClock;
        s->startOffset = muxCeil(s->startTime);
        s->aentry.pts += s->startOffset;
    }
    for (int i = 0; i < m->subpicCount; ++i) {
        muxStream* s = m->subpic[i];
        s->startTime = (s->ss.delay ? s->ss.delay * 27000.0 : automatic) + later + m->initialClock;
        s->startOffset = muxCeil(s->startTime);
        s->aentry.pts += s->startOffset;
    }

    m->inf_printf("Multiplexing information");
    for (int i = 0; i < m->videoCount; ++i)
        m->inf_printf(" Video stream %d data rate : %d bytes/sec (%d bits/sec)", i, int(m->video[i]->dataRate),
                      int(8 * m->video[i]->dataRate));
    for (int i = 0; i < m->audioCount; ++i)
        m->inf_printf(" Audio stream %d data rate : %d bytes/sec (%d bits/sec)", i, int(m->audio[i]->dataRate),
                      int(8 * m->audio[i]->dataRate));
    if (m->set.user_mux_rate == 0)
        m->inf_printf(" Overhead data rate : %d bytes/sec (%d bits/sec)", int(m->bytesPerSecond - elementary),
                      int(8 * (m->bytesPerSecond - elementary)));
    m->inf_printf(" Total data rate : %d bytes/sec (%d bits/sec)", int(m->bytesPerSecond), int(8 * m->bytesPerSecond));
    mux_send_index_headers(m);
    return 0;
}

} // extern "C"
