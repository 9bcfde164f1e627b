// Decoder buffer models, the HD2 lists and the unit-file reader.
#include "ffjudge.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <deque>
#include <string>

namespace {

// Checks the byte-counting ring against sums kept by hand, fills the fixed-size lists to their
// limit, reads length-prefixed units from a file, then builds whole muxers to watch pictures being
// held and streams being chosen. The last two tests set or read internal stream fields directly,
// so they depend on the layout in muxer_internal.h. Error text reaches the tests through rc and
// remember, which leave the latest line here. A test that compares a message has to provoke it
// just before, since the string outlives each test.
std::string g_last;

// Stands in for the muxer's printf-style error output. Only the newest message survives, and
// vsnprintf cuts it at 255 characters plus the terminator.
int remember(const char* fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_last = text;
    return 0;
}

// Resource lookup handed to mpegOutMuxNew: it answers one name and gives null for the rest. The
// cast drops the function's type, so remember has to keep the variadic int(const char*, ...) form
// that an err_printf caller uses.
void* rc(const char* name) { return std::string(name) == "err_printf" ? reinterpret_cast<void*>(remember) : nullptr; }

// Owns a format 2 muxer for tests that need one only as the context argument of the queue calls. A
// failing ASSERT returns from the test early, and the destructor still frees the muxer then.
// Declare it before the queue, because mux_queue_free takes the muxer too.
struct Muxer {
    mpegMuxer* m;
    Muxer()
    {
        mpeg_m_settings s;
        mpegOutMuxDefaults(&s, 2);
        m = mpegOutMuxNew(rc, &s);
    }
    ~Muxer() { mpegOutMuxFree(m); }
};

// Each put records a byte count and the time at which those bytes leave the decoder buffer; space
// is the capacity less what is still recorded. Here 229376 - 50000 = 179376 are free, and 199376
// once the 20000-byte entry has gone.
TEST(MuxQueues, BufferModelSpaceAndSeek)
{
    Muxer x;
    muxQueue q{};
    ASSERT_EQ(mux_queue_alloc(x.m, &q, 229376), 0);
    ASSERT_EQ(mux_queue_put(x.m, &q, 20000, 1000), 0);
    ASSERT_EQ(mux_queue_put(x.m, &q, 30000, 2000), 0);
    EXPECT_EQ(mux_queue_space(x.m, &q), 229376 - 50000);
    mux_queue_seek(x.m, &q, 999);
    EXPECT_EQ(mux_queue_space(x.m, &q), 229376 - 50000);
    mux_queue_seek(x.m, &q, 1000); // not later: removed
    EXPECT_EQ(mux_queue_space(x.m, &q), 229376 - 30000);
    mux_queue_free(x.m, &q);
    EXPECT_EQ(q.entries, nullptr);
}

// The free space stays right while the ring wraps many times, a refused put
// counting nothing.
TEST(MuxQueues, BufferModelSpaceAcrossWraps)
{
    Muxer x;
    muxQueue q{};
    // The capacity is far above what the ring can record (8191 entries of at most 2000 bytes are
    // about 16 MB), so a refusal below comes from the entry count and not from the byte space.
    ASSERT_EQ(mux_queue_alloc(x.m, &q, 1 << 30), 0);
    // Reference copy of the queue as pairs of bytes and time, oldest at the front.
    std::deque<std::pair<int32_t, int64_t>> model;
    int64_t t = 0;
    for (int round = 0; round < 12; ++round) {
        // Rounds grow from 3000 to 8500 puts while the clock moves 2500, so a backlog builds.
        // Round 0 leaves times 2501 to 2999, 499 entries. By round 6 the 2999 left over and 6000
        // new ones pass 8191, and the last 808 puts are refused.
        for (int i = 0; i < 3000 + round * 500; ++i) {
            // Sizes run from 1 to 2000 and differ between neighbours, so dropping the wrong entry
            // would show in the sum.
            const int32_t bytes = 1 + (i * 37 + round) % 2000;
            const int r = mux_queue_put(x.m, &q, bytes, t + i);
            if (model.size() < 8191) {
                ASSERT_EQ(r, 0);
                model.emplace_back(bytes, t + i);
            } else {
                ASSERT_EQ(r, 16);
            }
        }
        // The next round starts putting at the very time sought here, behind leftovers with later
        // times. Times in the ring are therefore not sorted across rounds, and both queue and
        // model stop at the first entry later than t.
        t += 2500;
        mux_queue_seek(x.m, &q, t);
        while (!model.empty() && model.front().second <= t) model.pop_front();
        // Added up afresh each round, so an error that creeps into the queue's own running total
        // cannot hide.
        int64_t sum = 0;
        for (const auto& e : model) sum += e.first;
        ASSERT_EQ(mux_queue_space(x.m, &q), int32_t((1 << 30) - sum)) << round;
    }
    mux_queue_free(x.m, &q);
}

// One-byte entries leave the capacity almost untouched, so the ring itself is what fills. The full
// flag goes up with the 8191st entry, before any put has been refused.
TEST(MuxQueues, BufferModelHoldsRingLessOne)
{
    Muxer x;
    muxQueue q{};
    ASSERT_EQ(mux_queue_alloc(x.m, &q, 1 << 30), 0);
    for (int i = 0; i < 8191; ++i) ASSERT_EQ(mux_queue_put(x.m, &q, 1, i), 0) << i;
    EXPECT_EQ(q.full, 1);
    // Cleared so that the text compared below can only come from the refused put.
    g_last.clear();
    EXPECT_EQ(mux_queue_put(x.m, &q, 1, 9000), 16);
    EXPECT_EQ(g_last, "M018:Unable to allocate memory for next queue_buffer");
    mux_queue_seek(x.m, &q, -5); // nothing removed, still full
    EXPECT_EQ(q.full, 1);
    // Takes out just the entry with time 0; one free place is enough to drop the flag and accept
    // another put.
    mux_queue_seek(x.m, &q, 0);
    EXPECT_EQ(q.full, 0);
    EXPECT_EQ(mux_queue_put(x.m, &q, 1, 9000), 0);
    mux_queue_free(x.m, &q);
}

// The AUX-A list carries two-word records and the AUX-V list eight-word ones. A put answers 0, or
// 16 when the list is full; a get answers 1 with a record, or 0 when the list is empty.
TEST(MuxQueues, ListsHold127)
{
    Muxer x;
    muxQueue q{};
    ASSERT_EQ(mux_hd2_aux_a_list_alloc(x.m, &q, 0), 0);
    int32_t w[2] = {1, 2};
    for (int i = 0; i < 127; ++i) {
        // Numbers the records, so the first get can show which end of the list it reads from.
        w[0] = i;
        ASSERT_EQ(mux_hd2_aux_a_put(x.m, &q, w), 0);
    }
    EXPECT_EQ(mux_hd2_aux_a_count(x.m, &q), 127);
    EXPECT_EQ(mux_hd2_aux_a_put(x.m, &q, w), 16);
    EXPECT_EQ(g_last, "M018:Unable to allocate memory for next hd2_aux_a_info");
    int32_t got[2];
    ASSERT_EQ(mux_hd2_aux_a_get(x.m, &q, got), 1);
    EXPECT_EQ(got[0], 0); // oldest first
    EXPECT_EQ(mux_hd2_aux_a_put(x.m, &q, w), 0);
    // The same queue record is set up again below as the other kind of list, so the first list's
    // storage has to be released before that.
    mux_queue_free(x.m, &q);
    int32_t v[8]{};
    ASSERT_EQ(mux_hd2_aux_v_list_alloc(x.m, &q, 0), 0);
    EXPECT_EQ(mux_hd2_aux_v_get(x.m, &q, v), 0);
    mux_queue_free(x.m, &q);
}

// Appends one record: eight lead bytes that the reader does not hand out, a big-endian length that
// counts its own two bytes, then filler. Length 300 gives 0x01 0x2C and 298 bytes of filler;
// length 2 gives a unit with no filler, and smaller values have no meaning here.
void putRecord(std::vector<uint8_t>& f, int length)
{
    for (int i = 0; i < 8; ++i) f.push_back(uint8_t(0xA0 + i));
    f.push_back(uint8_t(length >> 8));
    f.push_back(uint8_t(length));
    for (int i = 2; i < length; ++i) f.push_back(uint8_t(i));
}

// The reader offers one unit at a time: available, request and copy work within the current unit
// and move to the next one when it is used up or too short for the request.
TEST(MuxQueues, UnitFileReader)
{
    std::vector<uint8_t> f;
    putRecord(f, 2);
    putRecord(f, 60);
    putRecord(f, 300);
    f.push_back(0x11); // a truncated record
    const std::string path = vmtest::tempPath("units.bin");
    ASSERT_TRUE(vmtest::writeFile(path, f.data(), f.size()));
    bufstream* r = mux_open_unit_file_reader(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->available(r), 2u); // just its two length bytes
    const uint8_t* p = r->request(r, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 2);
    r->commit(r, 2);
    uint8_t buf[400];
    ASSERT_EQ(r->copy(r, buf, 20), 20u); // the next unit
    EXPECT_EQ((buf[0] << 8) | buf[1], 60);
    // 40 bytes remain; asking for 100 skips them and starts the next unit.
    p = r->request(r, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((p[0] << 8) | p[1], 300);
    // No unit can satisfy this, because a two-byte length ends at 65535.
    EXPECT_EQ(r->request(r, 70000), nullptr);
    r->commit(r, 300);
    EXPECT_EQ(r->request(r, 1), nullptr); // truncated
    r->release(r);
    EXPECT_EQ(mux_open_unit_file_reader("/nonexistent/units"), nullptr);
}

} // namespace

namespace {

// HDV HD2: an anchor picture waits for the B pictures that follow it; the next
// anchor releases the group with its size and one AUX-V (and AUX-A) record.
TEST(MuxQueues, Hd2HoldReleasesGroups)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, MUX_TYPE_HDV_HD2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    ASSERT_NE(m, nullptr);
    // Output is thrown away; the test looks at the video stream's unit queue and the auxiliary
    // lists instead.
    bufstream* sink = mux_open_null_bufstream(65536, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    muxMemStream* vq = mux_open_memory_bufstream(1 << 20, 4097);
    muxMemStream* aq = mux_open_memory_bufstream(1 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vq->reader), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &a, &aq->reader), 0);
    muxStream* s = m->video[0];
    g_last.clear();
    // The last word is the picture's vbv_delay. The value 0xFFFF is refused with -1, before any
    // picture has been queued.
    int32_t bad[4] = {1, 0, 0, 0xFFFF};
    EXPECT_EQ(vq->reader.notice(&vq->reader, 0, 0x100, bad, 16), -1);
    EXPECT_EQ(g_last, "Illegal fixed vbv_delay for HDV HD2!");
    // Coded order I B B P B, so the second anchor arrives at k = 3.
    const int types[5] = {1, 3, 3, 2, 3};
    for (int k = 0; k < 5; ++k) {
        // Each picture takes two notices in this order: the header values with type and vbv_delay,
        // then the access unit record with its size and decoding time.
        int32_t pic[4] = {types[k], (k + 2) % 3, 0, 1000 + k};
        ASSERT_EQ(vq->reader.notice(&vq->reader, 0, 0x100, pic, 16), 0);
        mpegAccessUnitInfo info{};
        info.bytes = 10;
        info.pictureCodingType = uint16_t(types[k]);
        info.dts = uint64_t(k) * 1000;
        ASSERT_EQ(vq->reader.notice(&vq->reader, 0, 0xF0001, &info, 32), 0);
        if (k < 3) {
            EXPECT_EQ(s->units->available(s->units), 0u) << "held: " << k;
        }
    }
    // I B B released by the P, which waits with the B after it.
    ASSERT_EQ(s->units->available(s->units), 180u);
    for (int k = 0; k < 3; ++k) {
        muxVideoEntry e;
        ASSERT_EQ(s->units->copy(s->units, &e, 60), 60u);
        EXPECT_EQ(e.type, types[k]);
        // Every entry of a released group carries the group's picture count, and its own vbv_delay
        // from the first notice.
        EXPECT_EQ(e.held, 3);
        EXPECT_EQ(e.vbvDelay, 1000 + k);
    }
    int32_t aux[8];
    ASSERT_EQ(mux_hd2_aux_v_get(m, &s->hd2AuxV, aux), 1);
    EXPECT_EQ(aux[0], 0); // the group's first decoding time
    EXPECT_EQ(aux[2], 1000);
    EXPECT_EQ(aux[4], 1);
    EXPECT_EQ(aux[5], 3);
    EXPECT_EQ(aux[6], 1); // the run's first group
    EXPECT_EQ(aux[7], 1);
    // Five pictures went in but only one group is complete, so a single AUX-V record exists.
    EXPECT_EQ(mux_hd2_aux_v_get(m, &s->hd2AuxV, aux), 0);
    EXPECT_EQ(mux_hd2_aux_a_count(m, &m->audio[0]->hd2AuxA), 1);
    // Due once the clock comes within 3.51 frames of the record's time.
    const int32_t next[8] = {int32_t(27000000), 0, 0, 0, 2, 2, 0, 2};
    ASSERT_EQ(mux_hd2_aux_v_put(m, &s->hd2AuxV, next), 0);
    // With this period 3.51 frames are 3510000 ticks, which puts the edge at 23490000. The record
    // is not yet due exactly there, but is one tick later.
    s->framePeriod = 1000000;
    s->startOffset = 0;
    EXPECT_EQ(mux_hd2_aux_v_due(m, &s->hd2AuxV, s, 27000000 - 3510000), 0);
    EXPECT_EQ(mux_hd2_aux_v_due(m, &s->hd2AuxV, s, 27000000 - 3510000 + 1), 1);
    // The P and the B after it are still held here, and finishing has to succeed all the same.
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    mpegOutMuxFree(m);
    // The muxer was given these streams' readers, so they are freed after it.
    mux_free_memory_bufstream(vq);
    mux_free_memory_bufstream(aq);
    mux_close_bufstream(&sink, 0);
}

} // namespace

namespace {

// How far ahead of the clock a stream may be sent, by format.
TEST(MuxChoice, LeadsByFormat)
{
    struct Row {
        int format;
        bool firstPacket;
        int64_t reorder;
        int64_t audioLimit;
    };
    // Limits are 27 MHz ticks: 2700000 is 100 ms, 6750000 is 250 ms for a first packet, and
    // 2025000 is 75 ms. The HD2 limit equals its reorder time of 1000000 plus 27000, which is 1
    // ms.
    const Row rows[] = {{2, false, 0, 2700000},
                        {2, true, 0, 6750000},
                        {MUX_TYPE_MICROMV, true, 0, 2025000},
                        {MUX_TYPE_HDV_HD2, true, 1000000, 1027000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, row.format);
        mpegMuxer* m = mpegOutMuxNew(rc, &set);
        bufstream* sink = mux_open_null_bufstream(65536, nullptr);
        ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
        muxMemStream* aq = mux_open_memory_bufstream(1 << 16, 4097);
        muxMemStream* vq = mux_open_memory_bufstream(1 << 16, 4097);
        stream_settings v{};
        v.flags = MUX_KIND_VIDEO;
        ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vq->reader), 0);
        stream_settings a{};
        a.flags = MUX_KIND_AUDIO;
        ASSERT_EQ(mpegOutMuxAddStream(m, &a, &aq->reader), 0);
        muxStream* s = m->audio[0];
        muxStream* w = m->video[0];
        // Makes both streams look ready to send without feeding any data: an empty buffer model, a
        // unit waiting and room for it. Only the schedule time then decides the choice.
        for (muxStream* x : {s, w}) {
            ASSERT_EQ(mux_queue_alloc(m, &x->model, 1 << 20), 0);
            x->hasUnit = true;
            x->room = 1000;
            x->firstPacketPending = row.firstPacket;
        }
        m->packDuration = 1000;
        m->videoReorder = row.reorder;
        // With the clock at zero a stream's schedule time is its lead, so it can be compared with
        // the limits directly.
        m->iclock = 0;
        w->schedTime = 1LL << 40; // video not due
        s->schedTime = row.audioLimit - 1;
        // The limit itself is already too early: one tick below it picks stream 0, and the limit
        // gives -1 for no stream.
        mux_choose_streams(m);
        EXPECT_EQ(m->chosenAudio, 0);
        s->schedTime = row.audioLimit;
        mux_choose_streams(m);
        EXPECT_EQ(m->chosenAudio, -1);
        // Video: 0.7 s ahead, or an HD2 picture's vbv_delay (90 kHz) and 1 ms.
        w->ventry.vbvDelay = 9000;
        // One 90 kHz tick is 300 ticks of 27 MHz, so HD2 gives 9000 * 300 + 27000 = 2727000. Audio
        // still sits at its own limit and stays out of the choice.
        const int64_t videoLimit = row.format == MUX_TYPE_HDV_HD2 ? 9000 * 300 + 27000 : 18900000;
        w->schedTime = videoLimit - 1;
        mux_choose_streams(m);
        EXPECT_EQ(m->chosenVideo, 0);
        w->schedTime = videoLimit;
        mux_choose_streams(m);
        EXPECT_EQ(m->chosenVideo, -1);
        EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
        mpegOutMuxFree(m);
        mux_free_memory_bufstream(aq);
        mux_free_memory_bufstream(vq);
        mux_close_bufstream(&sink, 0);
    }
}

} // namespace
