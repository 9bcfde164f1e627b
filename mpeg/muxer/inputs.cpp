// Inputs: adding encoder-fed and file-fed streams, the notice handlers that
// queue the encoders' access units, closing inputs and the final drain.
#include "muxer_internal.h"

#include <cstring>
#include <new>

namespace {

// Registers the multiplexer's inputs and brings their access units to the pack writer. An add
// builds a muxStream record, sizes its packets, sets up readers and extra lists, and enters it in
// its table as the last step, so a failed add leaves the tables alone. Notices from an encoder
// write unit entries into a memory queue and normally try a multiplexing step at once; a file's
// unit reader instead has its copy replaced by an analyser that yields entries on demand. The
// drain packs what still waits and has to run before the inputs are closed.
const double kMpeg2Rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

// The first matching flag wins, so settings with both the video and the audio flag make a video
// input. A result of -1 makes newStream refuse them.
int kindOf(const stream_settings* ss)
{
    if (ss->flags & MUX_KIND_VIDEO) return MUX_VIDEO;
    if (ss->flags & MUX_KIND_AUDIO) return MUX_AUDIO;
    if (ss->flags & MUX_KIND_SUBPIC) return MUX_SUBPIC;
    return -1;
}

void packetSizes(mpegMuxer* m, muxStream* s)
{
    // Zero or fewer packets per pack counts as one, since P is a divisor below.
    const int S = m->set.sector_size, P = m->set.packets_per_pack > 0 ? m->set.packets_per_pack : 1;
    const int extra = s->kind == MUX_VIDEO ? 0 : 5;
    if (m->transport) {
        // Of a 188-byte transport packet 4 bytes are its header, leaving 184; the accounting
        // figure is 154 for video and 159 for audio.
        s->packetCapacity = S - 4;
        s->accountingPayload = S - (s->kind == MUX_VIDEO ? 34 : 29);
    } else if (muxMpeg1(m)) {
        s->packetCapacity = (S - 7 * P - 12) / P;
        s->accountingPayload = (S - 18 * P - 12) / P + extra;
    } else {
        // With 2048-byte sectors and one packet per pack, the capacity is 2048 - 9 - 14 = 2025 and
        // the accounting payload 2048 - 22 - 14 = 2012, or 2017 when not video. With two packets
        // the capacity is (2048 - 18 - 14) / 2 = 1008 each.
        s->packetCapacity = (S - 9 * P - 14) / P;
        s->accountingPayload = (S - 22 * P - 14) / P + extra;
    }
    if (m->set.mplex_type == 1 && s->kind == MUX_AUDIO) {
        s->packetCapacity -= 20;
        s->accountingPayload -= 20;
    }
}

// Zero marks a taken slot. An id that is not in the pool changes nothing.
void reserve(uint8_t* pool, int n, uint8_t id)
{
    for (int i = 0; i < n; ++i)
        if (pool[i] == id) pool[i] = 0;
}

// Steps shared by both kinds of add: checks, the record, delay, sizes, identifiers.
muxStream* newStream(mpegMuxer* m, const stream_settings* ss)
{
    const int kind = kindOf(ss);
    if (kind < 0) return nullptr;
    // enter() stores into the tables without a bounds check, so these limits are what keeps its
    // index in range.
    if ((kind == MUX_VIDEO && m->videoCount >= 8) || (kind == MUX_AUDIO && m->audioCount >= 8) ||
        (kind == MUX_SUBPIC && m->subpicCount >= 32))
        return nullptr;
    if (kind == MUX_VIDEO && (ss->flags & (MUX_INPUT_FLAG2 | MUX_INPUT_NO_SCAN)) && !(ss->flags & MUX_INPUT_OWN_TIMES))
        return nullptr;
    if (m->transport && kind == MUX_SUBPIC) {
        m->err_printf("M024:Subpicture streams cannot be carried in a transport stream");
        return nullptr;
    }
    if (m->transport && !mux_ts_pmt_fits(m, kind == MUX_VIDEO, kind == MUX_AUDIO)) {
        m->err_printf("M024:Too many streams for the transport stream's program map table");
        return nullptr;
    }
    // The record is constructed in memory from the multiplexer's own allocator, so it has to go
    // through freeStream and not through delete.
    void* place = m->malloc_fn(sizeof(muxStream));
    if (!place) return nullptr;
    auto* s = new (place) muxStream{};
    s->mux = m;
    s->kind = kind;
    std::memcpy(&s->ss, ss, sizeof *ss);
    // Zero means "take the delay from the settings", so an input cannot ask for no delay while the
    // setting is nonzero. Subpictures share the video delay.
    if (s->ss.delay == 0) s->ss.delay = kind == MUX_AUDIO ? int(m->set.audio1_delay) : int(m->set.video_delay);
    // This switches the offsets off for the whole multiplexer, and has to come before
    // firstVideoExtras, which would otherwise allocate them.
    if (kind == MUX_VIDEO && (ss->flags & MUX_INPUT_NO_SCAN)) m->set.svcd_offsets = 0;
    s->streamId = ss->stream_id;
    s->substreamId = ss->substream_id;
    s->pid = ss->pid;
    s->pulldown = m->set.mplex_pulldown;
    // Periods are in 27 MHz ticks with the fraction cut off: 25 frames per second gives 1080000.
    // Without a rate the period is 0, and a later sequence header notice can still supply
    // noticePeriod.
    s->framePeriod = ss->frame_rate > 0 ? int64_t(27000000.0 / ss->frame_rate) : 0;
    s->noticePeriod = s->framePeriod;
    packetSizes(m, s);
    return s;
}

// Strikes identifiers chosen by the caller from the pools. An encoder's audio substream id is
// looked up in both the AC-3 and the LPCM pool, whichever holds it; a file's audio identifiers are
// not struck here.
void reserveIdentifiers(mpegMuxer* m, muxStream* s, bool fileFed)
{
    if (s->kind == MUX_VIDEO && s->streamId >= 0xE0 && s->streamId <= 0xE7) reserve(m->poolVideo, 8, s->streamId);
    if (s->kind == MUX_AUDIO && !fileFed && s->streamId) {
        reserve(m->poolAc3, 8, s->substreamId);
        reserve(m->poolLpcm, 8, s->substreamId);
        if (s->streamId >= 0xC0 && s->streamId <= 0xC7) reserve(m->poolAudio, 8, s->streamId);
    }
    if (s->kind == MUX_SUBPIC && s->substreamId >= 0x20 && s->substreamId <= 0x3F)
        reserve(m->poolSubpic, 32, s->substreamId);
}

// Queues and readers hang on the record by pointer only, so the caller closes them first. The
// explicit destructor call releases what members such as leadUnits hold, which free_fn alone would
// not do.
void freeStream(mpegMuxer* m, muxStream* s)
{
    mux_queue_free(m, &s->model);
    mux_hd2_release(m, s);
    s->~muxStream();
    m->free_fn(s);
}

void enter(mpegMuxer* m, muxStream* s)
{
    // The count is read before it is raised, so the first video or audio input passes 0.
    if (m->transport && !s->pid)
        s->pid = mux_ts_default_pid(m, s->kind, s->kind == MUX_VIDEO ? m->videoCount : m->audioCount);
    if (s->kind == MUX_VIDEO)
        m->video[m->videoCount++] = s;
    else if (s->kind == MUX_AUDIO)
        m->audio[m->audioCount++] = s;
    else
        m->subpic[m->subpicCount++] = s;
}

// Has to run before enter(), while videoCount is still 0 for the first video, and after m->out is
// set, because nothing is allocated without an output. True also covers the case where nothing was
// needed; false means a failed allocation.
bool firstVideoExtras(mpegMuxer* m, muxStream* s)
{
    if (s->kind != MUX_VIDEO || m->videoCount != 0) return true;
    if (m->set.svcd_offsets && m->out && !m->svcd) return mux_alloc_svcd_offsets(m) == 0;
    const int t = m->set.mplex_type;
    if ((t == 4 || t == 13) && m->set.put_private2 && m->out && !m->svcd) return mux_alloc_nav_info(m) == 0;
    if ((t == 14 || t == 15) && m->set.put_private2 && (m->opt.flags & MUX_OPT_DVDVR_NAV) && m->out)
        return mux_alloc_nav_info(m) == 0;
    return true;
}

bool isHd2(const mpegMuxer* m) { return m->set.mplex_type == MUX_TYPE_HDV_HD2; }

// HDV HD2: the hold and AUX-V lists of a video input, the AUX-A list of an audio input.
bool hd2Lists(mpegMuxer* m, muxStream* s)
{
    if (!isHd2(m)) return true;
    if (s->kind == MUX_VIDEO)
        return mux_hd2_unit_list_alloc(m, &s->hd2Hold, 0) == 0 && mux_hd2_aux_v_list_alloc(m, &s->hd2AuxV, 0) == 0;
    if (s->kind == MUX_AUDIO) return mux_hd2_aux_a_list_alloc(m, &s->hd2AuxA, 0) == 0;
    return true;
}

muxStream* owner(bufstream* bs) { return static_cast<muxStream*>(bs->noticeOwner); }

// A short write is a failure, because a partial entry would shift every entry behind it.
int queueEntry(muxStream* s, const void* entry, uint32_t size)
{
    bufstream* w = &s->queue->writer;
    return w->copy(w, const_cast<void*>(entry), size) == size ? 0 : -1;
}

// Only 16 latches the failure; other nonzero results pass without effect. Once latched, later
// notices return -1 and mpegOutMux returns 16 until mpegOutMuxDone resets the run.
void stepAfterNotice(mpegMuxer* m)
{
    if (mpegOutMux(m) == 16) m->failed = true;
}

// An audio or subpicture unit notice: {size, time} queued as a 16-byte entry.
int timedUnit(muxStream* s, void* info, uint32_t size)
{
    // The size is in bytes 0 to 3 and the time in bytes 4 to 11, hence the minimum of 12. A
    // shorter notice is ignored without an error. The 8-byte time may be misaligned, so it is
    // copied and not read through a cast.
    if (!info || size < 12) return 0;
    muxAudioEntry e{};
    std::memcpy(&e.size, info, 4);
    std::memcpy(&e.pts, static_cast<uint8_t*>(info) + 4, 8);
    e.size2 = e.size;
    if (queueEntry(s, &e, 16)) return -1;
    stepAfterNotice(s->mux);
    return 0;
}

// The secondary video inputs of pictures coded one by one take the buffer the
// encoder announces.
void secondaryVbv(mpegMuxer* m, uint32_t bytes)
{
    for (int i = 0; i < m->videoCount; ++i) {
        muxStream* v = m->video[i];
        if ((v->streamId != 0xE1 && v->streamId != 0xE2) || !(v->ss.flags & MUX_INPUT_OWN_TIMES)) continue;
        // Both sizes round up: 100000 bytes give 49 units of 2048 and, for 0xE2, 98 units of 1024.
        // The 64-bit sum cannot wrap for a value near the 32-bit limit.
        v->vbvPatch = int((int64_t(bytes) + 2047) / 2048);
        if (v->streamId == 0xE2) v->ss.buffer_size = int32_t((int64_t(bytes) + 1023) / 1024);
    }
}

} // namespace

extern "C" {

int mux_open_encoder_stream(mpegMuxer* m, bufstream* stream, const stream_settings* ss)
{
    muxStream* s = newStream(m, ss);
    if (!s) return 16;
    // A hint is converted into whole queue entries, 60 bytes for video and 16 for the others. A
    // video hint of 5400 gives 100 entries or 6000 bytes; an audio hint of 3200 and a subpicture
    // hint of 800 give 100 entries or 1600 bytes.
    const int h = ss->queue_hint;
    uint32_t capacity;
    if (s->kind == MUX_VIDEO)
        capacity = h == 0 ? 32768 : uint32_t(h / 54) * 60;
    else if (s->kind == MUX_AUDIO)
        capacity = h == 0 ? 262144 : uint32_t(h / 32) * 16;
    else
        capacity = h == 0 ? 32768 : uint32_t(h / 8) * 16;
    s->queue = mux_open_memory_bufstream(capacity, 4097);
    if (!s->queue || !firstVideoExtras(m, s) || !hd2Lists(m, s)) {
        mux_free_memory_bufstream(s->queue);
        freeStream(m, s);
        return 16;
    }
    // The encoder's stream is only borrowed: closeStream frees the queue and leaves this one open.
    // Its notice hooks are set after the last step that can fail, so a refused add leaves the
    // stream unchanged.
    s->data = stream;
    s->units = &s->queue->reader;
    stream->notice = s->kind == MUX_VIDEO   ? mux_video_notice
                     : s->kind == MUX_AUDIO ? mux_audio_notice
                                            : mux_subpic_notice;
    stream->noticeOwner = s;
    reserveIdentifiers(m, s, false);
    enter(m, s);
    return 0;
}

static int quiet(const char*, ...) { return 0; }

// Fills leadUnits with the size and decoding time of the first units. It has to follow
// mux_parse_video_header, since the periods and sequence facts are copied from s. Its own reader
// leaves the positions of s->data and s->units alone. If the file or the record cannot be had, the
// list stays empty and the add goes on.
void mux_scan_lead_units(mpegMuxer* m, muxStream* s, const char* name)
{
    constexpr int64_t kWindow = 81000000; // 3 s of decoding time
    constexpr size_t kMostUnits = 512;
    bufstream* r = mux_open_file_reader(name, 32768, nullptr);
    auto* t = r ? new (std::nothrow) muxStream{} : nullptr;
    if (!t) {
        if (r) mux_close_bufstream(&r, 1);
        return;
    }
    // A second analysis of the same first units, by a record of its own: the
    // stream's counters and the multiplexer's reorder offset stay as they are,
    // and what the analysis would report is reported once, by the real one.
    t->mux = m;
    t->kind = MUX_VIDEO;
    std::memcpy(&t->ss, &s->ss, sizeof s->ss);
    t->framePeriod = s->framePeriod;
    t->halfPeriod = s->halfPeriod;
    t->period15 = s->period15;
    t->mpeg2 = s->mpeg2;
    t->progressive = s->progressive;
    t->avc = s->avc;
    t->avcs = s->avcs;
    t->pulldown = s->pulldown;
    t->fileFed = true;
    t->unitRead = r->copy;
    r->noticeOwner = t;
    const int64_t reorder = m->videoReorder;
    const bool haveReorder = m->haveReorder;
    const mpegPrintfFn err = m->err_printf;
    // The print function is shared by the whole multiplexer, so it has to be put back on the
    // normal path and after a failed allocation alike.
    m->err_printf = quiet;
    muxVideoEntry e{};
    try {
        while (s->leadUnits.size() < kMostUnits && mux_analyse_video_unit(r, &e, 60) == 60 && !t->unitError) {
            // The unit that passes the window is not stored, so the list spans at most 3 s from
            // its first entry.
            if (!s->leadUnits.empty() && e.dts - s->leadUnits.front().second > kWindow) break;
            s->leadUnits.emplace_back(e.size, e.dts);
        }
    } catch (const std::bad_alloc&) {
        s->leadUnits.clear(); // the given delay stands
    }
    m->err_printf = err;
    m->videoReorder = reorder;
    m->haveReorder = haveReorder;
    delete t;
    mux_close_bufstream(&r, 1);
}

int mux_open_file_stream(mpegMuxer* m, const stream_settings* ss, const char* name, int32_t option)
{
    muxStream* s = newStream(m, ss);
    if (!s) {
        if (kindOf(ss) == MUX_AUDIO) m->err_printf("Unable to allocate %d bytes for an audio stream instance", 4688);
        return 16;
    }
    s->fileFed = true;
    // Usable only before enter(): it frees the record without taking it out of a table.
    auto fail = [&](const char* message) {
        if (message) m->err_printf(message);
        if (s->units) mux_close_bufstream(&s->units, 1);
        if (s->data) mux_close_bufstream(&s->data, 1);
        freeStream(m, s);
        return 16;
    };
    if (!firstVideoExtras(m, s) || !hd2Lists(m, s)) return fail(nullptr);
    reserveIdentifiers(m, s, true);
    if (s->kind == MUX_VIDEO) {
        // Two readers open the same file because payload and unit analysis advance at different
        // positions.
        s->data = mux_open_file_reader(name, 131328, nullptr);
        if (!s->data) return fail("M005:Unable to open video file");
        s->units = mux_open_file_reader(name, 32768, nullptr);
        if (!s->units) return fail("M008:Unable to open video units file");
        s->givenBitrate = option;
        if (mux_parse_video_header(s, s->units, 1)) return fail("M009:Unable to get the first video header from file");
        mux_scan_lead_units(m, s, name);
    } else if (s->kind == MUX_AUDIO) {
        s->data = mux_open_file_reader(name, 32768, nullptr);
        if (!s->data) return fail("M006:Unable to open audio file");
        s->units = mux_open_file_reader(name, 32768, nullptr);
        if (!s->units) return fail("M010:Unable to open audio units file");
        s->givenBitrate = option;
        if (mux_parse_audio_header(s, s->data, nullptr))
            return fail("M011:Unable to get the first audio header from file");
        // The header was parsed through s->data, so the units reader has to be moved past the same
        // bytes separately.
        if (s->headerConsumed && (!s->units->request(s->units, uint32_t(s->headerConsumed)) ||
                                  s->units->commit(s->units, uint32_t(s->headerConsumed)) == 0))
            return fail("M011:Unable to get the first audio header from file");
    } else {
        s->data = (ss->flags & MUX_INPUT_UNIT_FILE) ? mux_open_unit_file_reader(name)
                                                    : mux_open_file_reader(name, 32768, nullptr);
        if (!s->data) return fail("M006:Unable to open subpic file");
        s->units = mux_open_file_reader(name, 32768, nullptr);
        if (!s->units) return fail("M010:Unable to open subpic units file");
        if (mux_setup_subpic_stream(s, s->data)) return fail("M011:Unable to get the first subpic header from file");
    }
    // The plain read is saved before the analyser takes its place, or it would be lost. The swap
    // comes after the header parsing, and noticeOwner leads the analyser back to this record.
    s->unitRead = s->units->copy;
    s->units->copy = s->kind == MUX_VIDEO   ? mux_analyse_video_unit
                     : s->kind == MUX_AUDIO ? mux_analyse_audio_unit
                                            : mux_analyse_subpic_unit;
    s->units->noticeOwner = s;
    enter(m, s);
    return 0;
}

int mux_video_notice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    muxStream* s = owner(bs);
    if (!s) return 0;
    mpegMuxer* m = s->mux;
    if (m->failed) return -1;
    switch (code) {
        case 0xF0001: {
            if (!info || size < 32) return 0;
            muxVideoEntry e{};
            std::memcpy(&e, info, 32);
            // pictureCount - gopCounter is the index of the group's first picture. For a group
            // starting at 10 with temporal references 0, 3, 1, 2 in coding order, the results are
            // 10, 13, 11, 12. The reference comes from the 0x100 notice, which therefore has to
            // precede this one.
            e.displayIndex = s->lastTr - s->gopCounter + s->pictureCount;
            e.pictureCount = s->pictureCount;
            e.temporalReference = s->lastTr;
            e.repeatFirstField = s->lastRff;
            e.size2 = e.size;
            if (s->ss.flags & MUX_INPUT_OWN_TIMES) {
                // These times replace the ones in the notice. With a period of 1080000, picture
                // count 4 and temporal reference 0, decoding is at 4320000 and display one period
                // later, at 5400000.
                const int64_t d = s->noticePeriod;
                e.dts = int64_t(s->pictureCount) * d;
                e.pts = int64_t(s->pictureCount + 1 + s->lastTr - s->gopCounter) * d;
                s->endCodeFlag = 1;
            }
            const bool hd2 = isHd2(m);
            // An HD2 unit goes to the hold list and starts no step here. The counters move only
            // after the entry is accepted, since its fields were computed from them.
            if (hd2 ? mux_hd2_hold(m, s, &e) : queueEntry(s, &e, 60)) return -1;
            if (s->ss.flags & MUX_INPUT_OWN_TIMES) {
                s->gopCounter = 0;
                s->pictureCount += s->ss.frame_periods;
            } else {
                ++s->pictureCount;
                ++s->gopCounter;
            }
            if (!hd2) stepAfterNotice(m);
            return 0;
        }
        case 0x100: {
            if (!info) return 0;
            int32_t w[4];
            std::memcpy(w, info, 16);
            if (s->pulldown == 3 && !s->pulldownDecided && w[2] != 0) {
                // Parity of the display index of the first picture with a nonzero w[2]; later
                // pictures do not change the choice. Index 6 gives 2 and index 7 gives 1. The
                // second modulo keeps a negative index at 0 or 1.
                const int p = ((w[1] - s->gopCounter + s->pictureCount) % 2 + 2) % 2;
                s->pulldownDecided = true;
                s->noticePulldown = p == 0 ? 2 : 1;
            }
            s->lastTr = w[1];
            s->lastRff = w[2];
            return isHd2(m) ? mux_hd2_picture(m, s, w[3]) : 0;
        }
        case 0x1B3: {
            if (!info) return 0;
            int32_t w[6];
            std::memcpy(w, info, 24);
            s->givenBitrate = w[3];
            // The first nonzero buffer size stays, while the bitrate follows each header. The
            // frame period is filled in only if still unknown; the range check also keeps index 0,
            // a zero divisor, out of the division.
            if (!s->givenVbv && w[5]) s->givenVbv = w[5];
            if (s->noticePeriod == 0 && w[1] >= 1 && w[1] <= 8)
                s->noticePeriod = int64_t(27000000.0 / kMpeg2Rates[w[1]]);
            return 0;
        }
        case 0x1B8:
            s->gopCounter = 0;
            return 0;
        case 0xD0000:
            secondaryVbv(m, value);
            return 0;
        case 0x1B7:
            s->endCodeFlag = 1;
            s->ended = true;
            return 0;
        case 0xF0080:
            s->ended = true;
            return 0;
        case 0xE0004: {
            // Waits for a running step, then packs what is left of this input.
            std::lock_guard<std::mutex> g(m->runLock);
            s->endRequested = 1;
            s->ended = true;
            // The pack writer is called directly because runLock is already held; mpegOutMux would
            // fail to get it and pack nothing. Before setup is done only the end flags are set,
            // and the units stay queued.
            if (m->setupDone)
                while (s->hasUnit && mux_write_next_pack(m) == 0) {
                }
            return 0;
        }
        default:
            return mux_nav_video_notice(m, value, code, info, size);
    }
}

int mux_audio_notice(bufstream* bs, uint32_t, uint32_t code, void* info, uint32_t size)
{
    muxStream* s = owner(bs);
    if (!s) return 0;
    mpegMuxer* m = s->mux;
    if (m->failed) return -1;
    if (code == 0xF0002) {
        return timedUnit(s, info, size);
    } else if (code == 0xFFF00000u && info && size >= 16) {
        int32_t w[4];
        std::memcpy(w, info, 16);
        if (w[1] == 7) s->givenBitrate = w[3];
    } else if (code == 0xF0080) {
        s->ended = true;
    }
    return 0;
}

int mux_subpic_notice(bufstream* bs, uint32_t, uint32_t code, void* info, uint32_t size)
{
    muxStream* s = owner(bs);
    if (!s) return 0;
    mpegMuxer* m = s->mux;
    if (m->failed) return -1;
    if (code == 0xF0004) {
        return timedUnit(s, info, size);
    } else if (code == 0x1B7 || code == 0xF0080) {
        s->ended = true;
    }
    return 0;
}

static void closeStream(mpegMuxer* m, muxStream** table, int& count, int i, int abort)
{
    if (i < 0 || i >= count) return;
    muxStream* s = table[i];
    if (s) {
        if (s->fileFed) {
            mux_close_bufstream(&s->data, abort);
            mux_close_bufstream(&s->units, abort);
        } else {
            mux_free_memory_bufstream(s->queue);
        }
        freeStream(m, s);
    }
    // Later inputs move down one place, so indices above i change with each close.
    for (int k = i; k + 1 < count; ++k) table[k] = table[k + 1];
    table[--count] = nullptr;
}

void mux_close_video_stream(mpegMuxer* m, int i, int abort) { closeStream(m, m->video, m->videoCount, i, abort); }

void mux_close_audio_stream(mpegMuxer* m, int i, int abort) { closeStream(m, m->audio, m->audioCount, i, abort); }

void mux_close_subpic_stream(mpegMuxer* m, int i, int abort) { closeStream(m, m->subpic, m->subpicCount, i, abort); }

// The caller has to hold runLock, as mpegOutMuxDone does. With abort set nothing is packed and
// only the unit models are freed.
void mux_drain(mpegMuxer* m, int abort)
{
    if (m->videoCount + m->audioCount + m->subpicCount == 0) return;
    if (!abort) {
        // Held HD2 units have to be released before the test for remaining data below.
        mux_hd2_flush(m);
        m->drain = true;
        int r = 0;
        if (!m->setupDone) {
            r = mux_read_units(m, 1);
            if (r == 0) r = mux_print_summary(m);
            if (r == 0) m->setupDone = true;
        }
        if (r == 0) {
            // Packing runs with encoderFed off, since no more notices are awaited, and the flag is
            // put back before the program is finished.
            const bool fed = m->encoderFed;
            m->encoderFed = false;
            while (r == 0 && muxAnyData(m)) r = mux_write_next_pack(m);
            m->encoderFed = fed;
            if (r == 0 && m->out) {
                // The clock moves past the last pack and any pending skip, so the closing data is
                // written at a later time than that pack.
                m->clock += m->vbrSkip + m->packDuration;
                m->vbrSkip = 0;
                r = mux_finish_program(m, 1);
            }
            if (r == 0 && m->svcd) mux_svcd_flush(m);
        }
    }
    // freeStream frees the same models again when the inputs are closed, so mux_queue_free has to
    // leave a queue that it can take a second time.
    for (int i = 0; i < m->videoCount; ++i) mux_queue_free(m, &m->video[i]->model);
    for (int i = 0; i < m->audioCount; ++i) mux_queue_free(m, &m->audio[i]->model);
    for (int i = 0; i < m->subpicCount; ++i) mux_queue_free(m, &m->subpic[i]->model);
}

} // extern "C"
