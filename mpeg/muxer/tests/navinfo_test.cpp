// DVD navigation information: VOBUs held in two slots, completed when the next
// navigation pack arrives, and reported to the output with their records; the
// segment end, the short final VOBU, cells, highlight information and DVD-VR.
#include "muxer.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An output that keeps its bytes and, in order, the notices with their data.
struct Recorder {
    bufstream bs{};
    std::vector<uint8_t> bytes;
    struct Event {
        uint32_t code, value;
        std::vector<int32_t> words;
        size_t at; // bytes written before the notice
    };
    std::vector<Event> events;

    static Recorder* of(bufstream* b) { return reinterpret_cast<Recorder*>(b); }
    static uint32_t copy(bufstream* b, void* data, uint32_t n)
    {
        auto* p = static_cast<uint8_t*>(data);
        of(b)->bytes.insert(of(b)->bytes.end(), p, p + n);
        return n;
    }
    static int notice(bufstream* b, uint32_t value, uint32_t code, void* info, uint32_t size)
    {
        Event e{code, value, {}, of(b)->bytes.size()};
        for (uint32_t i = 0; info && i + 4 <= size; i += 4) {
            int32_t w;
            std::memcpy(&w, static_cast<uint8_t*>(info) + i, 4);
            e.words.push_back(w);
        }
        of(b)->events.push_back(e);
        return 0;
    }
    Recorder()
    {
        bs.copy = copy;
        bs.notice = notice;
    }
    std::vector<Event> with(uint32_t code) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.code == code) out.push_back(e);
        return out;
    }
    std::vector<uint32_t> codes() const
    {
        std::vector<uint32_t> out;
        for (const Event& e : events) out.push_back(e.code);
        return out;
    }
    const uint8_t* sector(size_t i) const { return bytes.data() + 2048 * i; }
    size_t sectors() const { return bytes.size() / 2048; }
};

constexpr int64_t kPeriod = 1080000; // 25 Hz

// A multiplexer with one video stream whose packs the test writes by hand:
// navigation packs through the real writer, other sectors as plain packs.
struct Harness {
    Recorder out;
    mpegMuxer* m = nullptr;
    muxStream v;
    int64_t dts = 0;

    explicit Harness(int type = 4, uint32_t options = 0)
    {
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, type);
        set.put_private2 = 1;
        m = mpegOutMuxNew(nullptr, &set);
        m->opt.flags = options;
        m->out = &out.bs;
        m->muxRate = 25200;
        v.framePeriod = kPeriod;
        v.mux = m;
        m->video[0] = &v;
        m->videoCount = 1;
        EXPECT_EQ(mux_alloc_nav_info(m), 0);
    }
    ~Harness()
    {
        mux_free_nav_info(m);
        m->video[0] = nullptr;
        m->videoCount = 0;
        m->out = nullptr;
        mpegOutMuxFree(m);
    }
    // One VOBU: its navigation pack before the picture at `start` (frames), then
    // `sectors` more packs holding `pictures` pictures of video.
    void vobu(int64_t startFrame, int sectors, int pictures)
    {
        v.ventry.pts = startFrame * kPeriod;
        ASSERT_EQ(mux_write_nav_pack(m, m->iclock), 0);
        ++m->packCounter;
        m->vobuVideo = true;
        uint8_t pack[2048] = {0, 0, 1, 0xBA};
        for (int i = 0; i < sectors; ++i) {
            pack[100] = uint8_t(m->packCounter);
            ASSERT_EQ(m->out->copy(m->out, pack, 2048), 2048u);
            if (i < pictures) {
                v.ventry.type = i == 0 ? 1 : 3;
                v.ventry.dts = ++dts;
                mux_nav_ref_end(m, &v);
            }
            ++m->packCounter;
        }
        v.latestPtsEnd = (startFrame + pictures) * kPeriod;
        m->iclock += 1000;
    }
    // The next VOBU's first picture is shown at frame f.
    void next(int64_t f) { v.ventry.pts = f * kPeriod; }
};

TEST(NavigationInfo, VobusAreHeldUntilTheNextOneIsClosed)
{
    Harness h;
    h.vobu(0, 3, 3);
    h.next(12);
    h.vobu(12, 2, 2);
    // The first VOBU is closed and held, not yet written.
    EXPECT_TRUE(h.out.bytes.empty());
    EXPECT_TRUE(h.out.events.empty());
    h.next(24);
    h.vobu(24, 4, 4);
    ASSERT_EQ(h.out.sectors(), 4u); // VOBU 0 only
    EXPECT_EQ(h.out.codes(), (std::vector<uint32_t>{0xE0080, 0xF2000, 0xE0002}));
    EXPECT_EQ(h.out.events[0].value, 1u); // the first cell
    EXPECT_EQ(h.out.events[1].words, (std::vector<int32_t>{0, 12 * 1080000 / 300, 1}));
    EXPECT_EQ(h.out.events[1].at, 0u);                                    // before its bytes
    EXPECT_EQ(h.out.events[2].words, (std::vector<int32_t>{0, 3, 1, 1})); // sector 0, 3 pictures by its end
    EXPECT_EQ(h.out.events[2].at, 4u * 2048);
    const uint8_t* nav = h.out.sector(0);
    EXPECT_EQ(be32(nav + 57), 0u);
    EXPECT_EQ(be32(nav + 61), 12u * 3600);
    EXPECT_EQ(be32(nav + 1039), 3u);     // last pack of the VOBU, relative
    EXPECT_EQ(be32(nav + 1043), 1u);     // the I picture ends in the first pack after the navigation pack
    EXPECT_EQ(be32(nav + 1047), 0u);     // B pictures are no reference pictures
    EXPECT_EQ(nav[1056] | nav[1058], 1); // VOB 1, cell 1
    EXPECT_EQ(be32(nav + 1075), 0u);     // the first video at time 0
    // The segment end writes the held VOBU and the open one, with the end time.
    h.v.dataEnded = true;
    h.v.latestPtsEnd = 36 * kPeriod; // more pictures than packs in the last VOBU
    ASSERT_EQ(mux_nav_segment_end(h.m), 0);
    ASSERT_EQ(h.out.sectors(), 4u + 3u + 5u);
    const auto vobus = h.out.with(0xF2000);
    ASSERT_EQ(vobus.size(), 3u);
    EXPECT_EQ(vobus[1].words, (std::vector<int32_t>{4, 12 * 3600, 1}));
    EXPECT_EQ(vobus[2].words, (std::vector<int32_t>{7, 12 * 3600, 1}));
    const auto ends = h.out.with(0xF4000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].words[0], 36 * 3600);
    EXPECT_EQ(h.out.with(0xE0020).size(), 1u); // no highlight value: the writer completes the highlight times
    const uint8_t* last = h.out.sector(7);
    EXPECT_EQ(be32(last + 61), 36u * 3600);
    EXPECT_EQ(be32(last + 65), 36u * 3600); // the video ends in this VOBU
    EXPECT_EQ(be32(last + 1079), 36u * 3600);
    EXPECT_EQ(be32(last + 1039), 4u);
}

TEST(NavigationInfo, ShortFinalVobuJoinsTheOneBefore)
{
    Harness h;
    h.vobu(0, 3, 3);
    h.next(12);
    h.vobu(12, 3, 3);
    h.next(24);
    h.vobu(24, 2, 2); // 0.08 s of video: too short
    ASSERT_EQ(mux_nav_segment_end(h.m), 0);
    // Its navigation pack is dropped and its packs follow the VOBU before it.
    ASSERT_EQ(h.out.sectors(), 4u + 4u + 2u);
    for (size_t i = 8; i < 10; ++i) EXPECT_EQ(be32(h.out.sector(i) + 38), 0u) << i;
    const uint8_t* held = h.out.sector(4);
    EXPECT_EQ(be32(held + 1039), 3u + 2u);
    EXPECT_EQ(be32(held + 61), 26u * 3600);
    const auto vobus = h.out.with(0xF2000);
    ASSERT_EQ(vobus.size(), 2u);
    EXPECT_EQ(vobus[1].words, (std::vector<int32_t>{4, 12 * 3600 + 2 * 3600, 1}));
    const auto dropped = h.out.with(0xE0203);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].value, 8u); // the dropped navigation pack's number
    EXPECT_EQ(h.out.with(0xF4000).at(0).words[0], 26 * 3600);
}

TEST(NavigationInfo, LoneShortVobuIsStretchedToWholeFrames)
{
    Harness h;
    h.vobu(0, 3, 7); // 0.28 s, nothing before it to join
    ASSERT_EQ(mux_nav_segment_end(h.m), 0);
    ASSERT_EQ(h.out.sectors(), 4u);
    const uint8_t* nav = h.out.sector(0);
    EXPECT_EQ(be32(nav + 61), 10u * 3600); // the first whole frame at least 0.4 s after the start
    EXPECT_EQ(be32(nav + 1079), 10u * 3600);
    EXPECT_EQ(h.out.with(0xF2000).at(0).words[1], 7 * 3600);
}

TEST(NavigationInfo, CellsBeginWhereTheCallerAsked)
{
    Harness h;
    const int32_t vob[2] = {3, 1000};
    EXPECT_EQ(mux_nav_video_notice(h.m, 0, 0xE0001, const_cast<int32_t*>(vob), 8), 0);
    EXPECT_EQ(mux_nav_video_notice(h.m, 5, 0xE0040, nullptr, 0), 0);
    for (int k = 0; k < 4; ++k) {
        h.vobu(12 * k, 3, 3);
        h.next(12 * (k + 1));
    }
    h.v.latestPtsEnd = 60 * kPeriod;
    ASSERT_EQ(mux_nav_segment_end(h.m), 0);
    ASSERT_EQ(h.out.sectors(), 16u);
    // Five pictures are reached when the second VOBU closes: it opens cell 2.
    const uint8_t cells[4] = {1, 2, 2, 2};
    for (int k = 0; k < 4; ++k) {
        const uint8_t* nav = h.out.sector(size_t(4 * k));
        EXPECT_EQ(be32(nav + 45), 1000u + 4u * unsigned(k)); // sector number offset
        EXPECT_EQ(nav[1056], 3);
        EXPECT_EQ(nav[1058], cells[k]) << k;
    }
    EXPECT_EQ(be32(h.out.sector(4) + 69), 0x00000040u); // the cell time starts again
    EXPECT_EQ(be32(h.out.sector(8) + 69), 0x00000052u); // 12 frames into cell 2
    std::vector<uint32_t> marks;
    for (const auto& e : h.out.with(0xE0080)) marks.push_back(e.value);
    EXPECT_EQ(marks, (std::vector<uint32_t>{1, 2}));
    // The mark comes right before the VOBU it begins.
    const auto& ev = h.out.events;
    for (size_t i = 0; i + 1 < ev.size(); ++i)
        if (ev[i].code == 0xE0080) EXPECT_EQ(ev[i + 1].code, 0xF2000u);
    const auto index = h.out.with(0xE0002);
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[1].words[0], 1004);
    EXPECT_EQ(index[1].words[2], 3);
    EXPECT_EQ(index[1].words[3], 2);
}

TEST(NavigationInfo, HighlightInformationIsCopiedIntoEveryPack)
{
    for (int32_t value : {0, 1}) {
        Harness h;
        std::vector<uint8_t> block(694);
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i + 3);
        block[1] = 1; // new highlight
        struct {
            int32_t value, length;
            const uint8_t* block;
        } info{value, 694, block.data()};
        EXPECT_EQ(mux_nav_video_notice(h.m, 0, 0xE0010, &info, sizeof info), 0);
        for (int k = 0; k < 3; ++k) {
            h.vobu(12 * k, 2, 2);
            h.next(12 * (k + 1));
        }
        h.v.latestPtsEnd = 36 * kPeriod;
        ASSERT_EQ(mux_nav_segment_end(h.m), 0);
        ASSERT_EQ(h.out.sectors(), 9u);
        const uint8_t* first = h.out.sector(0) + 141;
        EXPECT_EQ(first[1], 1);
        EXPECT_EQ(be32(first + 2), 0u); // no subpicture: the VOBU's start
        for (int i = 6; i < 14; ++i) EXPECT_EQ(first[i], value ? 0xFF : block[size_t(i)]) << i;
        EXPECT_EQ(std::memcmp(first + 14, block.data() + 14, 694 - 14), 0);
        for (int k = 1; k < 3; ++k) {
            const uint8_t* later = h.out.sector(size_t(3 * k)) + 141;
            EXPECT_EQ(later[1], 2) << k;
            EXPECT_EQ(std::memcmp(later + 2, first + 2, 692), 0) << k;
        }
        EXPECT_EQ(h.out.with(0xE0020).size(), value ? 0u : 1u);
    }
}

TEST(NavigationInfo, VideoRecordingFormHoldsWithoutCompleting)
{
    Harness h(14, MUX_OPT_DVDVR_NAV);
    h.vobu(0, 2, 2);
    h.next(12);
    h.vobu(12, 2, 2);
    EXPECT_TRUE(h.out.bytes.empty());
    h.next(24);
    h.vobu(24, 2, 2);
    EXPECT_EQ(h.out.sectors(), 3u);
    h.v.latestPtsEnd = 36 * kPeriod;
    ASSERT_EQ(mux_nav_segment_end(h.m), 0);
    ASSERT_EQ(h.out.sectors(), 9u); // nothing merged or dropped
    EXPECT_TRUE(h.out.events.empty());
    for (size_t i = 0; i < 9; i += 3) {
        EXPECT_EQ(h.out.sector(i)[44], 0x50) << i;                                    // the DVD-VR packet, untouched
        EXPECT_EQ(be32(h.out.sector(i) + 44 + 3), 12u * 3600 * unsigned(i / 3)) << i; // its start time
    }
}

TEST(NavigationInfo, TooLargeVobuAndFailedBuffers)
{
    {
        Harness h;
        h.vobu(0, 1, 1);
        std::vector<uint8_t> big(2097152);
        EXPECT_EQ(h.m->out->copy(h.m->out, big.data(), uint32_t(big.size())), 0u);
    }
    static std::string printed;
    struct Rc {
        static void* fail(size_t n) { return n == 2097152 ? nullptr : std::malloc(n); }
        static int print(const char* f, ...)
        {
            printed = f;
            return 0;
        }
        static void* get(const char* name)
        {
            if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&fail);
            if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&std::free);
            if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&print);
            return nullptr;
        }
    };
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 4);
    mpegMuxer* m = mpegOutMuxNew(&Rc::get, &set);
    ASSERT_NE(m, nullptr);
    Recorder out;
    m->out = &out.bs;
    EXPECT_EQ(mux_alloc_nav_info(m), 16);
    EXPECT_EQ(printed, "M019:Unable to allocate memory for DVD navigation info buffer");
    EXPECT_EQ(m->out->copy, &Recorder::copy); // the output is left as it was
    m->out = nullptr;
    mpegOutMuxFree(m);
}

} // namespace
