// Unit analysers and header analysis on small hand-made elementary streams.
#include "ffjudge.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& add(std::initializer_list<int> b)
    {
        for (int x : b) v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& code(int c) { return add({0, 0, 1, c}); }
};

// 720x576 at 25 Hz, 6 Mbit/s, VBV 112 units; MPEG-2 with a sequence extension.
void sequence(Bytes& b, bool progressive)
{
    b.code(0xB3).add({0x2D, 0x02, 0x40, 0x33, 0x03, 0xA9, 0x83, 0x80});
    b.code(0xB5).add({0x14, progressive ? 0x8A : 0x82, 0x00, 0x01, 0x00, 0x00});
}

void picture(Bytes& b, int tr, int type, int rff, int tff, bool userScan = false, int padding = 40)
{
    b.code(0x00).add({tr >> 2, ((tr & 3) << 6) | (type << 3), 0xFF, 0xF8});
    b.code(0xB5).add({0x8F, 0xFF, 0xF3, (tff << 7) | (rff << 1), 0x80});
    if (userScan) b.code(0xB2).add({0x10, 0x0E, 0, 0x80, 0x80, 0, 0x80, 0x80, 0, 0x80, 0x80, 0, 0x80, 0x80});
    b.code(0x01);
    for (int i = 0; i < padding; ++i) b.add({0x55});
}

struct Analysed {
    mpegMuxer* m = nullptr;
    muxStream* s = nullptr;
    Analysed(int format, const Bytes& es, uint32_t kind, std::function<void(mpeg_m_settings&)> change = {},
             double rate = 0, int32_t option = 0)
    {
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, format);
        if (change) change(set);
        m = mpegOutMuxNew(nullptr, &set);
        const std::string out = vmtest::tempPath("analyse_out.mpg");
        mpegOutMuxInitFile(m, nullptr, out.c_str());
        const std::string in = vmtest::tempPath("analyse_in.es");
        vmtest::writeFile(in, es.v.data(), es.v.size());
        stream_settings ss{};
        ss.flags = kind;
        ss.frame_rate = rate;
        if (mpegOutMuxAddFile(m, &ss, in.c_str(), option) == 0) s = kind == MUX_KIND_VIDEO ? m->video[0] : m->audio[0];
    }
    ~Analysed()
    {
        mpegOutMuxDone(m, 1);
        mpegOutMuxFree(m);
    }
    bool video(muxVideoEntry& e) { return s->units->copy(s->units, &e, 60) == 60; }
    bool audio(muxAudioEntry& e) { return s->units->copy(s->units, &e, 16) == 16; }
};

TEST(MuxAnalyse, PulldownTimesOfBothPhases)
{
    muxStream s;
    s.framePeriod = 1000;
    struct Row {
        int mode;
        int64_t dts[5], pts[5];
    };
    const Row rows[] = {
        {1, {0, 1000, 2000, 3500, 4500}, {1000, 2000, 3500, 4500, 6000}},
        {2, {0, 1000, 2500, 3500, 5000}, {1000, 2500, 3500, 5000, 6000}},
        {0, {0, 1000, 2000, 3000, 4000}, {1000, 2000, 3000, 4000, 5000}},
    };
    for (const Row& r : rows) {
        s.pulldown = r.mode;
        for (int k = 0; k < 5; ++k) {
            int64_t dts, pts;
            int32_t origin;
            muxVideoTimes(&s, k, k, k, 1, dts, pts, origin);
            EXPECT_EQ(dts, r.dts[k]) << "mode " << r.mode << " count " << k;
            EXPECT_EQ(pts, r.pts[k]) << "mode " << r.mode << " index " << k;
        }
    }
}

TEST(MuxAnalyse, VideoUnitsPulldownAndEndCode)
{
    Bytes b;
    sequence(b, false);
    b.code(0xB8).add({0, 8, 0, 0x40});
    for (int i = 0; i < 6; ++i) picture(b, i, i == 0 ? 1 : 2, i == 5 ? 1 : 0, 1);
    b.code(0xB7);
    Analysed a(2, b, MUX_KIND_VIDEO);
    ASSERT_NE(a.s, nullptr);
    EXPECT_TRUE(a.s->mpeg2);
    EXPECT_FALSE(a.s->progressive);
    EXPECT_EQ(a.s->framePeriod, 1080000);
    EXPECT_EQ(a.s->pulldown, 3);
    muxVideoEntry e;
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.flags, 3); // sequence and GOP header
    EXPECT_GT(e.offset2, 0);
    int64_t total = e.size;
    for (int i = 1; i < 6; ++i) {
        ASSERT_TRUE(a.video(e)) << i;
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.displayIndex, i);
        total += e.size;
    }
    // Display index 5 is odd: the first phase.
    EXPECT_EQ(a.s->pulldown, 1);
    EXPECT_TRUE(a.s->ended);
    EXPECT_EQ(total, int64_t(b.v.size())); // the end code belongs to the last unit
    EXPECT_FALSE(a.video(e));
}

TEST(MuxAnalyse, ProgressivePulldownAndScanField)
{
    Bytes b;
    sequence(b, true);
    b.code(0xB8).add({0, 8, 0, 0x40});
    picture(b, 0, 1, 1, 1);
    sequence(b, true);
    picture(b, 1, 1, 0, 0, true);
    Analysed a(3, b, MUX_KIND_VIDEO, [](mpeg_m_settings& s) { s.svcd_offsets = 1; });
    ASSERT_NE(a.s, nullptr);
    muxVideoEntry e;
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(a.s->pulldown, 5); // progressive, top field first
    EXPECT_LT(e.offset1, 0);     // no scan information: where it must go
    const int first = e.size;
    ASSERT_TRUE(a.video(e));
    EXPECT_GT(e.offset1, 0); // the picture carries its scan information
    EXPECT_EQ(first + e.size, int(b.v.size()));
}

TEST(MuxAnalyse, Ac3FramesAt44k)
{
    // Frame size codes 10 and 11 (80 kbit/s) at 44.1 kHz: 174 words, one more for the odd code.
    Bytes b;
    for (int i = 0; i < 4; ++i) {
        const int code = i % 2 ? 11 : 10;
        const int bytes = 2 * (174 + (code & 1));
        b.add({0x0B, 0x77, 0, 0, 0x40 | code, 0x40});
        for (int k = 6; k < bytes; ++k) b.add({0});
    }
    Analysed a(2, b, MUX_KIND_AUDIO);
    ASSERT_NE(a.s, nullptr);
    EXPECT_EQ(a.s->audioKind, 5);
    EXPECT_EQ(a.s->frameSize[0], 348);
    muxAudioEntry e;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(a.audio(e)) << i;
        EXPECT_EQ(e.size, i % 2 ? 350 : 348);
        const int64_t pts = e.pts; // packed entry
        EXPECT_EQ(pts, int64_t(std::ceil(i * 1536.0 * 27000000.0 / 44100)));
    }
    EXPECT_FALSE(a.audio(e));
}

TEST(MuxAnalyse, AudioHeadersRefused)
{
    // Layer III, a WAV at 44.1 kHz, and 24-bit WAV are refused at the header.
    Bytes layer3;
    layer3.add({0xFF, 0xFB, 0x90, 0x00});
    for (int i = 0; i < 200; ++i) layer3.add({0});
    Analysed a(2, layer3, MUX_KIND_AUDIO);
    EXPECT_EQ(a.s, nullptr);
    auto wav = [](int rate, int bits) {
        Bytes w;
        w.add({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0});
        w.add({rate & 255, (rate >> 8) & 255, rate >> 16, 0, 0, 0, 0, 0, 4, 0, bits, 0});
        w.add({'d', 'a', 't', 'a', 0, 1, 0, 0});
        for (int i = 0; i < 256; ++i) w.add({i});
        return w;
    };
    EXPECT_EQ(Analysed(2, wav(44100, 16), MUX_KIND_AUDIO).s, nullptr);
    EXPECT_EQ(Analysed(2, wav(48000, 24), MUX_KIND_AUDIO).s, nullptr);
    Analysed ok(2, wav(48000, 16), MUX_KIND_AUDIO);
    ASSERT_NE(ok.s, nullptr);
    EXPECT_EQ(ok.s->frameSize[0], 320); // 1/600 s of 48 kHz stereo
    EXPECT_EQ(ok.s->streamId, 0xBD);
    EXPECT_EQ(ok.s->substreamId, 0xA0);
}

TEST(MuxAnalyse, BrokenAudioFrameStopsTheRun)
{
    // A Layer II stream whose third frame claims Layer I: the run ends with 16.
    Bytes b;
    for (int i = 0; i < 6; ++i) {
        b.add({0xFF, i == 2 ? 0xFE : 0xFC, 0xA4, 0x00});
        for (int k = 4; k < 576; ++k) b.add({0});
    }
    Analysed a(2, b, MUX_KIND_AUDIO);
    ASSERT_NE(a.s, nullptr);
    EXPECT_EQ(mpegOutMux(a.m), 16);
}

// Bits of hand-made H.264 parameter sets and slice headers.
struct Bits {
    std::vector<uint8_t> v;
    int n = 0;
    Bits& u(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (n % 8 == 0) v.push_back(0);
            if ((value >> i) & 1) v.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
        return *this;
    }
    Bits& ue(uint32_t value)
    {
        int z = 0;
        while ((uint64_t(value) + 1) >> (z + 1)) ++z;
        return u(0, z).u(value + 1, z + 1);
    }
    Bits& se(int32_t value) { return ue(uint32_t(value > 0 ? 2 * int64_t(value) - 1 : -2 * int64_t(value))); }
    // rbsp trailing bits, then bytes that hold no start code.
    std::vector<uint8_t> done(int filler = 0)
    {
        u(1, 1);
        while (n % 8) u(0, 1);
        for (int i = 0; i < filler; ++i) v.push_back(0x5A);
        return v;
    }
};

void nal(Bytes& b, int header, const std::vector<uint8_t>& payload)
{
    b.add({0, 0, 0, 1, header});
    b.v.insert(b.v.end(), payload.begin(), payload.end());
}

// A NAL unit payload with emulation-prevention bytes, as a stream carries it.
std::vector<uint8_t> escaped(const std::vector<uint8_t>& rbsp)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t x : rbsp) {
        if (zeros >= 2 && x <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(x);
        zeros = x == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> slice(int type, int frameNum, int field, int bottom, int idr, int lsb)
{
    Bits s;
    s.ue(0).ue(type).ue(0).u(uint32_t(frameNum), 4).u(uint32_t(field), 1);
    if (field) s.u(uint32_t(bottom), 1);
    if (idr >= 0) s.ue(uint32_t(idr));
    s.u(uint32_t(lsb), 6);
    return s.done(30);
}

TEST(MuxAnalyse, AvcFieldPairAndPrimaryType)
{
    Bytes b;
    // Main profile, fields allowed, picture order count type 0 with 6-bit counts.
    Bits sps;
    sps.u(77, 8).u(0, 8).u(30, 8).ue(0).ue(0).ue(0).ue(2).ue(1).u(0, 1).ue(1).ue(1).u(0, 1).u(0, 1).u(1, 1);
    sps.u(0, 1).u(0, 1);
    nal(b, 0x67, sps.done());
    Bits pps;
    pps.ue(0).ue(0).u(0, 1).u(0, 1);
    nal(b, 0x68, pps.done());
    const size_t firstSlice = b.v.size();
    nal(b, 0x65, slice(7, 0, 1, 0, 0, 0)); // IDR top field, count 0
    nal(b, 0x65, slice(7, 0, 1, 1, 0, 1)); // its bottom field, count 1: the same unit
    const size_t second = b.v.size();
    nal(b, 0x41, slice(5, 1, 0, 0, -1, 4)); // a frame of a P slice and an I slice, count 4
    nal(b, 0x41, slice(7, 1, 0, 0, -1, 4));
    nal(b, 0x41, slice(7, 2, 0, 0, -1, 8)); // a frame of I slices only, count 8

    EXPECT_EQ(Analysed(2, b, MUX_KIND_VIDEO, {}, 0, 2000000).s, nullptr); // no frame rate
    Analysed a(2, b, MUX_KIND_VIDEO, {}, 25, 2000000);
    ASSERT_NE(a.s, nullptr);
    EXPECT_TRUE(a.s->avc);
    EXPECT_EQ(a.s->framePeriod, 1080000);
    EXPECT_EQ(a.s->seqHeaderLen, int(firstSlice) - 6); // the sequence parameter set with its start code
    muxVideoEntry e;
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(e.size, int(second));
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.flags, 1);
    EXPECT_EQ(e.offset1, 0); // I slices only
    EXPECT_EQ(e.offset2, int(firstSlice));
    EXPECT_EQ(e.displayIndex, 0);
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(e.type, 2);
    EXPECT_EQ(e.offset1, 1); // I and P
    EXPECT_EQ(e.temporalReference, 2);
    EXPECT_EQ(e.displayIndex, 2);
    const int64_t dts = e.dts, pts = e.pts; // packed entry
    EXPECT_EQ(dts, 1080000);
    EXPECT_EQ(pts, 3 * 1080000);
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.offset1, 0);
    EXPECT_EQ(e.displayIndex, 4);
    EXPECT_FALSE(a.video(e));
}

// Parameter sets with fields beyond the standard's ranges (findings of fuzz_muxer_input, which
// overflowed int in the analysis): the fields are taken to their ranges and the pictures are cut as
// those ranges say, with the picture order counts of broken offsets kept within int.
constexpr uint32_t kTopCode = 0x7FFFFFFF; // the largest code int holds: plus 4 or 1 it no longer does

struct AvcRangeCase {
    const char* name;
    uint32_t frameNumMinus4, pocType, lsbMinus4, widthMinus1;
    bool scaling;   // a high profile scaling list whose first delta is the largest
    int32_t offset; // offset_for_top_to_bottom_field (type 1), delta_pic_order_cnt_bottom (type 0)
    int frameBits, lsbBits; // what the slices then carry
};

class AvcFieldsBeyondTheirRanges : public ::testing::TestWithParam<AvcRangeCase> {};

TEST_P(AvcFieldsBeyondTheirRanges, PicturesCut)
{
    const AvcRangeCase& c = GetParam();
    Bits sps;
    sps.u(c.scaling ? 100 : 77, 8).u(0, 8).u(30, 8).ue(0);
    if (c.scaling) {
        sps.ue(1).ue(0).ue(0).u(0, 1).u(1, 1).u(1, 1).se(INT32_MAX); // 4:2:0, 8 bits, list 0
        for (int j = 1; j < 16; ++j) sps.se(0);
        sps.u(0, 7);
    }
    sps.ue(c.frameNumMinus4).ue(c.pocType);
    if (c.pocType == 0) sps.ue(c.lsbMinus4);
    if (c.pocType == 1) sps.u(0, 1).se(0).se(c.offset).ue(1).se(INT32_MAX);
    sps.ue(1).u(0, 1).ue(c.widthMinus1).ue(35).u(1, 1).u(1, 1).u(0, 1).u(0, 1); // frames only
    Bytes b;
    nal(b, 0x67, escaped(sps.done()));
    Bits pps;
    pps.ue(0).ue(0).u(0, 1).u(c.offset != 0, 1); // with the bottom field's order count
    nal(b, 0x68, escaped(pps.done()));
    for (int n = 0; n < 2; ++n) {
        Bits sl;
        sl.ue(0).ue(n ? 5 : 7).ue(0).u(uint32_t(n), c.frameBits);
        if (n == 0) sl.ue(0); // idr_pic_id
        if (c.pocType == 0) sl.u(uint32_t(2 * n), c.lsbBits);
        if (c.pocType == 0 && c.offset) sl.se(c.offset);
        if (c.pocType == 1) sl.se(INT32_MAX).se(INT32_MAX);
        nal(b, n ? 0x41 : 0x65, escaped(sl.done(30)));
    }
    Analysed a(2, b, MUX_KIND_VIDEO, {}, 25, 2000000);
    ASSERT_NE(a.s, nullptr);
    muxVideoEntry e;
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(e.type, 1);
    ASSERT_TRUE(a.video(e));
    EXPECT_EQ(e.type, 2);
    EXPECT_FALSE(a.video(e));
}

INSTANTIATE_TEST_SUITE_P(MuxAnalyse, AvcFieldsBeyondTheirRanges,
                         ::testing::Values(AvcRangeCase{"frame_num_bits", kTopCode, 0, 2, 44, false, 0, 16, 6},
                                           AvcRangeCase{"frame_num_bits_past_int", kTopCode + 1, 0, 2, 44, false, 0, 16, 6},
                                           AvcRangeCase{"poc_lsb_bits", 0, 0, kTopCode, 44, false, 0, 4, 16},
                                           AvcRangeCase{"width", 0, 0, 2, kTopCode, false, 0, 4, 6},
                                           AvcRangeCase{"scaling_delta", 0, 0, 2, 44, true, 0, 4, 6},
                                           AvcRangeCase{"bottom_delta", 0, 0, 2, 44, false, INT32_MAX, 4, 6},
                                           AvcRangeCase{"top_to_bottom_offset", 0, 1, 0, 44, false, INT32_MAX, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
