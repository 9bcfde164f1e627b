/*
 * Tests the encoder from its single kernels up to whole streams. Kernels and tables are held
 * against direct sums, slow searches and formulas written out here. Tests of inner state make an
 * encoder through a small owner struct, change or read its fields between calls, and let the
 * struct tear it down. Stream tests go through the shared encode helper and check bytes and
 * notices together, walking from frame to frame by the unit lengths. The CRC is recomputed by a
 * bit reader that parses the finished frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audenc_internal.h"
#include "audenc_testutil.h"

using namespace audtest;

namespace {

// An encoder that a test can look into after each step.
struct Probe {
    // Both pointers are owned, so a Probe must not be copied: each copy would free them again. The
    // encoder is null when the settings are refused, and a test may check for that.
    audenc_object* e = nullptr;
    bufstream* bs = nullptr;
    Probe(const mpeg_a_settings& s, int rate)
    {
        e = mpegOutAudioNew(rc, &s, 0, 0, rate);
        bs = bsMemStreamNew(8192);
        if (e) {
            // The run is opened here, so fields a test sets afterwards are not overwritten by the
            // start of the run.
            mpegOutAudioInit(e, bs);
        }
    }
    ~Probe()
    {
        // The encoder is ended and freed first, while the stream it was given still exists.
        mpegOutAudioDone(e, 1);
        mpegOutAudioFree(e);
        bs->done(bs, 0);
        bs->release(bs);
    }
};

} // namespace

TEST(AudencCoder, FastMatrixEqualsDirectMatrixing)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        double y[64], s[32];
        for (double& v : y) {
            // Round 0 feeds all ones, a fixed input where each output is the plain sum of its
            // matrix row; the other rounds are random.
            v = round == 0 ? 1.0 : d(rng);
        }
        audenc::fastMatrix(y, s);
        for (int i = 0; i < 32; ++i) {
            double ref = 0;
            for (int k = 0; k < 64; ++k) {
                // The phase is offset by 16: input 16 enters each subband with weight 1, and input
                // 48 with cos((2i + 1) * pi / 2), which is 0.
                ref += std::cos((2 * i + 1) * (k - 16) * M_PI / 64.0) * y[k];
            }
            ASSERT_NEAR(s[i], ref, 1e-11) << "round " << round << " subband " << i;
        }
    }
}

// The scale factor index by the exponent and steps down is the largest index not below the
// magnitude, at every scale factor and its neighbours, at the ends of every binary exponent
// (the top of one takes the most steps) and for zero, subnormals, infinity and NaN.
TEST(AudencCoder, ScaleIndexIsTheLargestIndexNotBelowTheMagnitude)
{
    // Walks down from the smallest scale factor until one covers the magnitude. For 0.9 it passes
    // index 4 (about 0.794) and stops at 3 (about 1.0). Zero stops at 62 at once, and anything
    // above 2.0 ends at 0.
    auto reference = [](double mag) {
        int j = 62;
        // The negated comparison matters for NaN: it is false against each entry, so the walk goes
        // on to index 0. Written as a plain "less than" it would stop at 62.
        while (j > 0 && !(audenc::kScalefactor[j] >= mag)) {
            --j;
        }
        return j;
    };
    std::vector<double> mags = {0.0, 5e-324, 1e-310, 1e-300, 3.0, 1e300, HUGE_VAL, std::nan("")};
    // Index 63 is included on purpose of range: its entry is negative, so it and its neighbours
    // add negative inputs, for which 62 is the answer.
    for (int i = 0; i < 64; ++i) {
        double below = audenc::kScalefactor[i], above = below;
        mags.push_back(below);
        for (int k = 0; k < 3; ++k) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, HUGE_VAL);
            mags.push_back(below);
            mags.push_back(above);
        }
    }
    // From the smallest subnormal to the largest finite exponent. At 1023 the next power overflows
    // to infinity, and the step back from it gives the largest finite double.
    for (int e = -1074; e <= 1023; ++e) {
        const double low = std::ldexp(1.0, e);
        mags.push_back(low);
        mags.push_back(std::nextafter(std::ldexp(1.0, e + 1), 0.0));
    }
    for (double mag : mags) {
        ASSERT_EQ(audenc::scaleIndex(mag), reference(mag)) << mag;
        // The search form must agree with the same reference, so the two functions can stand in
        // for each other on all these inputs.
        ASSERT_EQ(audenc::scaleIndexSearch(mag), reference(mag)) << mag;
    }
}

TEST(AudencCoder, TablesFollowTheirFormulas)
{
    for (int i = 0; i < 63; ++i) {
        // Three steps halve the factor: index 0 is 2.0, index 3 is 1.0 and index 6 is 0.5.
        EXPECT_NEAR(audenc::kScalefactor[i], 2.0 * std::pow(2.0, -i / 3.0), 1e-13) << i;
    }
    // The last entry is negative, so it is below any magnitude and can never be the index that
    // covers one.
    EXPECT_LT(audenc::kScalefactor[63], 0);
    double sum = 0;
    for (int i = 0; i < 512; ++i) {
        // Odd blocks of 64 are stored with the sign flipped; the factor undoes that before
        // summing.
        sum += audenc::kAnalysisWindow21[i] * ((i / 64) % 2 ? -1.0 : 1.0);
        if (i > 0) {
            // The unflipped window is symmetric about 256. Entries i and 512 - i lie in blocks of
            // opposite parity, hence opposite signs, except at multiples of 64: 1 and 511 fall in
            // blocks 0 and 7, but 64 and 448 in blocks 1 and 7.
            int sign = i % 64 == 0 ? 1 : -1;
            EXPECT_EQ(audenc::kAnalysisWindow21[512 - i], sign * audenc::kAnalysisWindow21[i]) << i;
        }
    }
    // 2097152 is 2^21, the scale of the stored integers, so the unscaled window sums to just under
    // 2.
    EXPECT_NEAR(sum / 2097152.0, 1.99994, 1e-5);
    struct Row {
        // What counts is the rate per channel: 192 kbit/s on two channels and 96 on one choose
        // alike, table 1 at 44.1 kHz and table 0 at 48 kHz.
        int kbps, channels, rate, table;
    } rows[] = {
        {64, 2, 48000, 2},  {64, 2, 44100, 2},  {64, 2, 32000, 3},  {128, 2, 48000, 0}, {128, 2, 44100, 0},
        {192, 2, 44100, 1}, {192, 2, 48000, 0}, {384, 2, 32000, 1}, {32, 1, 48000, 2},  {48, 1, 32000, 3},
        {56, 1, 44100, 0},  {80, 1, 32000, 0},  {96, 1, 44100, 1},  {96, 1, 48000, 0},  {224, 2, 44100, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(audenc::chooseAllocTable(r.kbps, r.channels, r.rate), r.table)
            << r.kbps << " kbps " << r.channels << " ch " << r.rate;
    }
    // The subband limits tell the tables apart: 27 and 30 for the higher rates, 8 and 12 for the
    // lowest.
    const int sblimits[4] = {27, 30, 8, 12};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(audenc::kAllocTables[t].sblimit, sblimits[t]);
    }
}

TEST(AudencCoder, ShortInputWaitsAndFlushPadsWithZeros)
{
    mpeg_a_settings s = settings(0, 2, 2, 11, 0);
    // 50 values are 25 samples per channel, far short of the 1152 a frame needs, and the run is
    // not flushed, so nothing may come out.
    Encoded small = encode(s, 48000, std::vector<int16_t>(50, 1000), 50, false);
    EXPECT_EQ(small.putResult, 0);
    EXPECT_TRUE(small.bytes.empty());
    EXPECT_TRUE(units(small).empty());

    Encoded two = encode(s, 48000, noise(48000, 2, 1.0, 0.3), 2304 + 10, true);
    std::vector<int16_t> in = noise(48000, 2, 1.0, 0.3);
    // One full frame is 2304 values. The ten values beyond it start a second frame, which the
    // flush must fill up with zeros and write.
    in.resize(2304 + 10);
    // Chunks of 1000 values do not divide a frame, so the encoder has to gather each one over
    // several calls.
    two = encode(s, 48000, in, 1000);
    EXPECT_EQ(units(two).size(), 2u);
    EXPECT_EQ(two.bytes.size(), 2u * 672u); // 144 * 224 / 48 bytes per frame
}

TEST(AudencCoder, PaddingAndTimeStampsAt44100)
{
    mpeg_a_settings s = settings(0, 2, 1, 11, 1);
    Encoded enc = encode(s, 44100, sine(44100, 2, 0.5, 1000, 0.5));
    std::vector<audenc_unit_info> u = units(enc);
    std::vector<audenc_frame_header> h = headers(enc);
    ASSERT_GE(u.size(), 14u);
    ASSERT_EQ(u.size(), h.size());
    int padded = 0;
    size_t total = 0;
    for (size_t i = 0; i < u.size(); ++i) {
        // 144 * 224000 / 44100 is 731 and 3/7 bytes, so a frame has 731 bytes plus one when its
        // padding bit is set.
        EXPECT_EQ(u[i].length, 731 + h[i].padding_bit) << i;
        int64_t t = u[i].time;
        // Time runs at 27 MHz, 27000 ticks a millisecond, over 44.1 samples a millisecond. Each
        // stamp is truncated from the frame's own number, so the lost fractions do not add up:
        // frame 1 is 705306.12, cut to 705306.
        EXPECT_EQ(t, int64_t(double(i) * 1152 * 90 * 300 / 44.1)) << i;
        if (i < 7) {
            padded += h[i].padding_bit;
        }
        total += size_t(u[i].length);
    }
    // Seven frames lose 7 * 3/7 bytes, so exactly three of them must be padded to hold the
    // bitrate.
    EXPECT_EQ(padded, 3);
    int64_t second = u[1].time;
    EXPECT_EQ(second, 705306);
    EXPECT_EQ(total, enc.bytes.size());
    // every unit notice sits at the end of its frame, every header notice at its start
    uint64_t pos = 0;
    size_t k = 0;
    for (const Notice& n : enc.notices) {
        if (n.code == 0xFFF00000u) {
            EXPECT_EQ(n.position, pos);
        } else if (n.code == 0xF0002u) {
            // The length is added before the check, because a unit notice is placed behind its
            // frame; pos is then where the next header must be.
            pos += size_t(u[k++].length);
            EXPECT_EQ(n.position, pos);
        }
    }
}

TEST(AudencCoder, SummaryLines)
{
    // The list is shared by the whole test program, so older lines must go before the last one is
    // read.
    infos().clear();
    // An empty input still goes through the flush, which prints the summary without a frame to
    // average.
    Encoded none = encode(settings(0, 2, 2, 11, 0), 48000, {});
    ASSERT_FALSE(infos().empty());
    EXPECT_EQ(infos().back(), "Avg slots/frame = no frame encoded");
    infos().clear();
    encode(settings(0, 2, 2, 11, 0), 48000, noise(48000, 2, 0.1, 0.2));
    ASSERT_FALSE(infos().empty());
    // 672 bytes are 5376 bits over 1152 sample pairs, or 4.67 bits each; at 48000 pairs a second
    // that makes 224 kbit/s.
    EXPECT_EQ(infos().back(), "Avg slots/frame = 672.000; b/smp = 4.67; br = 224.000 kbps.");
}

TEST(AudencCoder, SilenceUsesTheSmallestScaleFactors)
{
    for (int layer = 1; layer <= 2; ++layer) {
        SCOPED_TRACE(layer);
        Probe p(settings(0, layer, 2, 11, 0), 48000);
        std::vector<int16_t> zero(2304 * 2, 0);
        ASSERT_EQ(mpegOutAudioPutBytes(p.e, zero.data(), uint32_t(zero.size() * 2)), 0);
        for (int ch = 0; ch < 2; ++ch) {
            for (int part = 0; part < (layer == 1 ? 1 : 3); ++part) {
                for (int sb = 0; sb < p.e->sblimit; ++sb) {
                    EXPECT_EQ(p.e->coder.scf[ch][part][sb], 62);
                    EXPECT_TRUE(std::isfinite(p.e->coder.smr[ch][sb]));
                }
            }
        }
    }
}

TEST(AudencCoder, SilenceGivesFiniteRatiosInBothModels)
{
    for (int layer = 1; layer <= 2; ++layer) {
        for (int model = 1; model <= 2; ++model) {
            for (int rate : {32000, 44100, 48000}) {
                // No samples are put in, so the models run on a freshly started encoder.
                Probe p(settings(0, layer, model, 11, 0), rate);
                double smr[2][32];
                if (model == 1) {
                    // Model 1 treats both channels in one call, model 2 one channel per call.
                    audenc::model1Run(p.e, smr);
                } else {
                    audenc::model2Run(p.e, 0, smr[0]);
                    audenc::model2Run(p.e, 1, smr[1]);
                }
                for (int sb = 0; sb < 32; ++sb) {
                    // A logarithm of zero energy would give an infinity here, and the bit
                    // allocation that compares these ratios could not work with it.
                    ASSERT_TRUE(std::isfinite(smr[0][sb]) && std::isfinite(smr[1][sb]))
                        << layer << "/" << model << "/" << rate << " sb " << sb;
                }
            }
        }
    }
}

TEST(AudencCoder, Model1LowersTheQuietThresholdAbove95KbpsPerChannel)
{
    Probe low(settings(0, 2, 1, 8, 0), 48000);   // 128 kbit/s, 64 per channel
    Probe high(settings(0, 2, 1, 10, 0), 48000); // 192 kbit/s, 96 per channel
    double a[2][32], b[2][32];
    audenc::model1Run(low.e, a);
    audenc::model1Run(high.e, b);
    for (int sb = 0; sb < 32; ++sb) {
        // Both encoders get no input and differ in bitrate alone, so a threshold lowered by 12 dB
        // shows up as a ratio raised by 12 in each subband.
        EXPECT_NEAR(b[0][sb] - a[0][sb], 12.0, 1e-9) << sb;
    }
}

TEST(AudencCoder, TableChoiceAndBounds)
{
    struct Row {
        const char* name;
        int mode, layer, code, rate;
        int table, sblimit, channels, jsbound;
    } rows[] = {
        {"48k 64k stereo", 0, 2, 4, 48000, 2, 8, 2, 8},     {"48k 224k stereo", 0, 2, 11, 48000, 0, 27, 2, 27},
        {"44.1k 224k joint", 1, 2, 11, 44100, 1, 30, 2, 4}, {"32k 64k stereo", 2, 2, 4, 32000, 3, 12, 2, 12},
        {"48k 64k mono", 3, 2, 4, 48000, 0, 27, 1, 27},     {"layer 1 joint", 1, 1, 8, 44100, -1, 32, 2, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Probe p(settings(r.mode, r.layer, 2, r.code, 0), r.rate);
        EXPECT_EQ(p.e->tableNumber, r.table);
        EXPECT_EQ(p.e->sblimit, r.sblimit);
        EXPECT_EQ(p.e->channels, r.channels);
        EXPECT_EQ(p.e->jsbound, r.jsbound);
    }
}

TEST(AudencCoder, JointStereoDecision)
{
    struct Row {
        const char* name;
        int layer, model, code, rate;
        // The codes differ by layer: 128 kbit/s is code 8 in Layer II and code 4 in Layer I. At 96
        // kbit/s, 48 a channel, Layer II keeps just 8 subbands, which is why the noise still fits
        // as plain stereo.
        bool silent;
        bool expectJoint;
    } rows[] = {
        {"silence fits as stereo, layer 2", 2, 2, 14, 48000, true, false},
        {"silence fits as stereo, layer 1", 1, 1, 14, 48000, true, false},
        {"noise at 96 kbit/s fits with 8 subbands", 2, 1, 6, 44100, false, false},
        {"noise at 128 kbit/s goes joint, layer 2", 2, 2, 8, 44100, false, true},
        {"noise at 128 kbit/s goes joint, layer 1", 1, 1, 4, 44100, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<int16_t> in = r.silent ? std::vector<int16_t>(44100, 0) : noise(r.rate, 2, 0.3, 0.4);
        Encoded enc = encode(settings(1, r.layer, r.model, r.code, 1), r.rate, in);
        std::vector<audenc_frame_header> h = headers(enc);
        ASSERT_FALSE(h.empty());
        bool joint = false;
        for (const audenc_frame_header& f : h) {
            // With joint stereo asked for, the mode is settled frame by frame: a frame that fits
            // is written as plain stereo (0), and its extension must then be 0.
            ASSERT_TRUE(f.mode == 0 || f.mode == 1);
            if (f.mode == 0) {
                EXPECT_EQ(f.mode_extension, 0);
            }
            // One joint frame in the stream is enough to count.
            joint |= f.mode == 1;
            // the header bytes carry the same mode and extension
        }
        EXPECT_EQ(joint, r.expectJoint);
        size_t off = 0;
        for (const audenc_frame_header& f : h) {
            ASSERT_LT(off + 4, enc.bytes.size());
            // In the fourth header byte the top two bits are the mode and the next two the
            // extension.
            EXPECT_EQ((enc.bytes[off + 3] >> 6) & 3, f.mode);
            EXPECT_EQ((enc.bytes[off + 3] >> 4) & 3, f.mode_extension);
            // The loop runs by reference over the vector, so the pointer difference is the frame's
            // index and picks the unit that belongs to it.
            off += size_t(units(enc)[&f - h.data()].length);
        }
    }
    // mono never enters the decision
    Encoded mono = encode(settings(3, 2, 1, 2, 0), 48000, noise(48000, 1, 0.2, 0.4));
    for (const audenc_frame_header& f : headers(mono)) {
        EXPECT_EQ(f.mode, 3);
        EXPECT_EQ(f.mode_extension, 0);
    }
}

namespace {

// Reads bits from the top of each byte down, as the frame stores them. It knows no end, so the
// caller must make sure the bytes are there, and one call can return at most 32 bits.
struct BitReader {
    const uint8_t* p;
    size_t bit = 0;
    uint32_t get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            // At bit 12 this takes byte 1 and shifts it right by 3, the fifth bit from the top.
            v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
        return v;
    }
};

// CRC-16 (0x8005, start 0xFFFF) over header bits 16..31, the allocation fields and, in
// Layer II, the scfsi of allocated subbands, read back from the frame; returns -1 when unprotected.
int frameCrc(const uint8_t* f, int* stored)
{
    BitReader r{f};
    r.get(12);
    r.get(1);
    int layer = 4 - int(r.get(2));
    int prot = int(r.get(1));
    int code = int(r.get(4));
    int fs = int(r.get(2));
    r.get(2);
    int mode = int(r.get(2));
    int ext = int(r.get(2));
    // A set bit means that no CRC follows the header. The stored value is then left untouched.
    if (prot) {
        return -1;
    }
    // The fields above used 28 bits; this skips the last four of the header and lands on the CRC
    // word. Afterwards the reader stands at the first allocation field.
    r.bit = 32;
    *stored = int(r.get(16));
    int nch = mode == 3 ? 1 : 2;
    // Ordered by the header's two-bit rate code; code 3 is reserved and must not occur.
    static const int rates[3] = {44100, 48000, 32000};
    int sblimit = 32;
    const audenc::AllocTable* t = nullptr;
    if (layer == 2) {
        t = &audenc::kAllocTables[audenc::chooseAllocTable(audenc::bitrateKbps(2, code), nch, rates[fs])];
        sblimit = t->sblimit;
    }
    // In joint mode extension 0 to 3 puts the bound at 4, 8, 12 or 16. Otherwise it equals the
    // limit, so each channel has its own allocation throughout.
    int jsb = mode == 1 ? 4 * (ext + 1) : sblimit;
    uint32_t crc = 0xFFFF;
    // Feeds a field from its highest bit down. The register's top bit is taken before the shift,
    // since the mask drops it, and the polynomial is applied when it differs from the incoming
    // bit.
    auto feed = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            uint32_t msb = (crc >> 15) & 1;
            crc = (crc << 1) & 0xFFFF;
            if (msb ^ ((v >> i) & 1)) {
                crc ^= 0x8005;
            }
        }
    };
    // A second reader goes back for the latter half of the header, which must enter the CRC before
    // the allocation, while the first keeps its place behind the CRC word.
    BitReader h{f};
    h.bit = 16;
    feed(h.get(16), 16);
    int alloc[2][32] = {};
    for (int sb = 0; sb < sblimit; ++sb) {
        int nbal = layer == 1 ? 4 : t->sb[sb].nbal;
        // From the bound upwards one field serves both channels, so it is read and fed once.
        for (int ch = 0; ch < (sb < jsb ? nch : 1); ++ch) {
            alloc[ch][sb] = int(r.get(nbal));
            feed(uint32_t(alloc[ch][sb]), nbal);
        }
        if (sb >= jsb) {
            // Gives channel 1 the shared allocation, because the next loop asks each channel
            // whether it has one: the selection fields stay separate even where the allocation is
            // shared.
            alloc[1][sb] = alloc[0][sb];
        }
    }
    if (layer == 2) {
        for (int sb = 0; sb < sblimit; ++sb) {
            for (int ch = 0; ch < nch; ++ch) {
                // A subband without bits has no selection field in the frame. Reading one anyway
                // would shift all that follow.
                if (alloc[ch][sb]) {
                    feed(r.get(2), 2);
                }
            }
        }
    }
    return int(crc);
}

} // namespace

TEST(AudencCoder, CrcMatchesAnIndependentReading)
{
    struct Row {
        const char* name;
        int mode, layer, model, code, rate;
    } rows[] = {
        {"layer 2 stereo", 0, 2, 2, 11, 44100}, {"layer 2 joint", 1, 2, 2, 8, 44100},
        {"layer 2 mono", 3, 2, 1, 6, 48000},    {"layer 2 dual", 2, 2, 1, 4, 32000},
        {"layer 1 stereo", 0, 1, 2, 8, 44100},  {"layer 1 joint", 1, 1, 1, 4, 44100},
        {"layer 1 mono", 3, 1, 2, 3, 32000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Error protection is on in each row; without it the parser would return -1 instead of a
        // CRC.
        Encoded enc =
            encode(settings(r.mode, r.layer, r.model, r.code, 1), r.rate, noise(r.rate, r.mode == 3 ? 1 : 2, 0.2, 0.4));
        std::vector<audenc_unit_info> u = units(enc);
        ASSERT_FALSE(u.empty());
        size_t off = 0;
        for (const audenc_unit_info& unit : u) {
            int stored = 0;
            int crc = frameCrc(enc.bytes.data() + off, &stored);
            ASSERT_EQ(crc, stored) << "frame at " << off;
            // Frames at 44.1 kHz vary by the padding byte, so the offset has to follow the
            // reported lengths and not a fixed size.
            off += size_t(unit.length);
        }
    }
}

TEST(AudencCoder, CrcFollowsThePaddingBit)
{
    // Three frames of silence, so that the padding is what sets the first two headers apart.
    Encoded enc = encode(settings(0, 2, 2, 11, 1), 44100, std::vector<int16_t>(2304 * 3, 0));
    std::vector<audenc_frame_header> h = headers(enc);
    ASSERT_GE(h.size(), 2u);
    ASSERT_EQ(h[0].padding_bit, 0);
    ASSERT_EQ(h[1].padding_bit, 1);
    const uint8_t* f0 = enc.bytes.data();
    // Frame 0 is unpadded and thus 731 bytes long, which is where frame 1 starts.
    const uint8_t* f1 = enc.bytes.data() + 731;
    EXPECT_EQ(f0[0], f1[0]);
    EXPECT_EQ(f0[1], f1[1]);
    EXPECT_EQ(f0[2] ^ f1[2], 0x02); // only the padding bit differs in the header
    EXPECT_EQ(f0[3], f1[3]);
    int s0 = 0, s1 = 0;
    EXPECT_EQ(frameCrc(f0, &s0), s0);
    EXPECT_EQ(frameCrc(f1, &s1), s1);
    // The padding bit lies in the part of the header that the CRC covers, so the two words must
    // differ.
    EXPECT_NE(s0, s1);
}

TEST(AudencCoder, WriteFailureIsReported)
{
    audenc_object* e = mpegOutAudioNew(rc, &static_cast<const mpeg_a_settings&>(settings(0, 2, 2, 11, 0)), 0, 0, 48000);
    bufstream* bs = bsMemStreamNew(8192);
    ASSERT_EQ(mpegOutAudioInit(e, bs), 0);
    // From here the stream refuses writes. This comes after the start of the run, which must
    // itself succeed.
    bsMemStreamFailAfter(bs, 0, 0);
    std::vector<int16_t> in = noise(48000, 2, 0.2, 0.3);
    errors().clear();
    EXPECT_EQ(mpegOutAudioPutBytes(e, in.data(), uint32_t(in.size() * 2)), 2);
    // The input holds eight full frames, yet the message may appear just once.
    EXPECT_EQ(errors(), std::vector<std::string>{"A002:Could not write to audio file"});
    // Ending the run returns 0 even though its writes failed; the failure was already told by the
    // put.
    EXPECT_EQ(mpegOutAudioDone(e, 0), 0);
    // a new run on a working stream starts over
    bufstream* good = bsMemStreamNew(8192);
    // The same encoder is started again without being freed, and the earlier failure must not
    // carry over.
    ASSERT_EQ(mpegOutAudioInit(e, good), 0);
    EXPECT_EQ(mpegOutAudioPutBytes(e, in.data(), uint32_t(in.size() * 2)), 0);
    EXPECT_EQ(mpegOutAudioDone(e, 0), 0);
    EXPECT_GT(bsMemStreamSize(good), 0u);
    EXPECT_EQ(bsMemStreamData(good)[0], 0xFF);
    // The encoder goes before both streams, the refusing one included.
    mpegOutAudioFree(e);
    for (bufstream* b : {bs, good}) {
        b->done(b, 0);
        b->release(b);
    }
}

TEST(AudencCoder, AllocationOrder)
{
    // Layer I stops once subband 0 of channel 0 is finished more than 1 dB below all others.
    {
        Probe p(settings(3, 1, 1, 8, 0), 48000);
        // The budget is set by hand to 96 slots of 32 bits, 3072 in all, so the expected remainder
        // can be worked out exactly.
        p.e->availableBits = 32 * 96;
        p.e->jsbound = 32;
        for (int sb = 0; sb < 32; ++sb) {
            p.e->coder.smr[0][sb] = sb == 0 ? 100.0 : -50.0;
        }
        int left = audenc::allocateBits(p.e);
        EXPECT_EQ(p.e->coder.alloc[0][0], 14);
        for (int sb = 1; sb < 32; ++sb) {
            EXPECT_EQ(p.e->coder.alloc[0][sb], 0) << sb;
        }
        // Taken from 3072 are the 32 header bits, 32 allocation fields of 4 bits, and for subband
        // 0 a 6-bit scale factor with 12 samples of 15 bits: 3072 - 32 - 128 - 186 leaves 2726.
        EXPECT_EQ(left, 32 * 96 - 32 - 4 * 32 - (6 + 12 * 15));
    }
    // Layer II goes on to the other subbands with the same ratios.
    {
        Probe p(settings(3, 2, 1, 8, 0), 48000);
        p.e->availableBits = 8 * 384;
        p.e->jsbound = p.e->sblimit;
        for (int sb = 0; sb < 32; ++sb) {
            p.e->coder.smr[0][sb] = sb == 0 ? 100.0 : -50.0;
            // Selection 2 means one scale factor is sent for all three parts, 6 bits per used
            // subband instead of 18.
            p.e->coder.scfsi[0][sb] = 2;
        }
        int left = audenc::allocateBits(p.e);
        EXPECT_GT(p.e->coder.alloc[0][0], 0);
        int others = 0;
        for (int sb = 1; sb < p.e->sblimit; ++sb) {
            others += p.e->coder.alloc[0][sb] > 0;
        }
        EXPECT_GT(others, 0);
        // A negative remainder would mean more bits were handed out than the frame has.
        EXPECT_GE(left, 0);
    }
    // Joint region: both channels share one allocation.
    {
        Probe p(settings(1, 2, 1, 11, 0), 48000);
        p.e->availableBits = 8 * 672;
        // The bound is set by hand after the start, so subbands 8 and up form the shared region.
        p.e->jsbound = 8;
        for (int ch = 0; ch < 2; ++ch) {
            for (int sb = 0; sb < 32; ++sb) {
                // Channel 1 asks for 3 dB less in each subband. Allocated on its own it could end
                // up lower, so equal values above the bound show that the two are tied.
                p.e->coder.smr[ch][sb] = 20.0 - sb - 3 * ch;
                p.e->coder.scfsi[ch][sb] = 0;
            }
        }
        audenc::allocateBits(p.e);
        for (int sb = 8; sb < p.e->sblimit; ++sb) {
            EXPECT_EQ(p.e->coder.alloc[0][sb], p.e->coder.alloc[1][sb]) << sb;
        }
    }
}

TEST(AudencCoder, RealTransformEqualsDft)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int n : {512, 1024})
        for (bool wide : {false, true}) {
            if (wide && !audenc::wideAvailable()) {
                continue;
            }
            audenc::RealFft f;
            f.init(n);
            std::vector<double> x(static_cast<size_t>(n)), keep;
            for (double& v : x) {
                v = d(rng);
            }
            // The transform may overwrite its input, and the direct sum below needs the original
            // samples.
            keep = x;
            double re[513], im[513];
            f.run(x.data(), re, im, wide);
            // Each directly summed line costs n steps, so the first eight are all taken and then
            // every 37th: 8, 45, 82 and on. The walk misses n / 2, whose imaginary part is checked
            // separately below.
            for (int k = 0; k <= n / 2; k += (k < 8 ? 1 : 37)) {
                double r = 0, i = 0;
                for (int t = 0; t < n; ++t) {
                    r += keep[size_t(t)] * std::cos(2 * M_PI * k * t / n);
                    // The minus sign fixes the direction: the forward transform with a negative
                    // exponent.
                    i -= keep[size_t(t)] * std::sin(2 * M_PI * k * t / n);
                }
                EXPECT_NEAR(re[k], r, 1e-9) << n << " line " << k;
                EXPECT_NEAR(im[k], i, 1e-9) << n << " line " << k;
            }
            // For real input the lines at 0 and n / 2 have no imaginary part.
            EXPECT_NEAR(im[0], 0.0, 1e-12);
            EXPECT_NEAR(im[n / 2], 0.0, 1e-9);
        }
}

// The AVX loops must give the SSE2 loops' bits, and model 1's choice of records by near sums the
// result of summing every record: the same stream from both, in every layer and model.
TEST(AudencCoder, WideFormsGiveTheSameBytes)
{
    if (!audenc::wideAvailable()) {
        GTEST_SKIP() << "no AVX here";
    }
    std::vector<int16_t> pcm = noise(48000, 2, 0.3, 0.4, 99);
    std::vector<int16_t> tone = sine(48000, 2, 0.3, 1250.0, 0.5);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        // Half the tone plus a third of the noise peaks near 12560, so the sum cannot overflow a
        // sample.
        pcm[i] = int16_t(tone[i] / 2 + pcm[i] / 3); // left mostly tone, right noise
    }
    for (int layer : {1, 2})
        for (int model : {1, 2}) {
            std::vector<uint8_t> out[2];
            for (int wide = 0; wide < 2; ++wide) {
                Probe p(settings(1, layer, model, layer == 1 ? 8 : 10, 1), 48000);
                ASSERT_NE(p.e, nullptr);
                // The form is chosen after the start and before the first sample, so one form
                // makes the whole stream. The first pass clears both flags and serves as the
                // reference.
                p.e->wide = wide != 0;
                p.e->fused = wide != 0 && audenc::fusedAvailable();
                ASSERT_EQ(mpegOutAudioPutBytes(p.e, pcm.data(), uint32_t(pcm.size() * 2)), 0);
                // The flush writes the last, part-filled frame, so the end of the stream is
                // compared too.
                mpegOutAudioDone(p.e, 0);
                const uint8_t* d = bsMemStreamData(p.bs);
                out[wide].assign(d, d + bsMemStreamSize(p.bs));
            }
            EXPECT_FALSE(out[0].empty());
            EXPECT_TRUE(out[0] == out[1]) << "layer " << layer << " model " << model;
        }
}

TEST(AudencCoder, CallsOutsideARun)
{
    mpeg_a_settings s = settings(0, 2, 2, 11, 0);
    audenc_object* e = mpegOutAudioNew(rc, &s, 0, 0, 48000);
    ASSERT_NE(e, nullptr);
    std::vector<int16_t> in = noise(48000, 2, 0.1, 0.3);
    // before Init there is no stream to write to
    EXPECT_EQ(mpegOutAudioPutBytes(e, in.data(), uint32_t(in.size() * 2)), 2);
    // Ending a run that was never started is allowed and returns 0.
    EXPECT_EQ(mpegOutAudioDone(e, 0), 0);
    // a null stream fails like a refusing one
    ASSERT_EQ(mpegOutAudioInit(e, nullptr), 0);
    errors().clear();
    EXPECT_EQ(mpegOutAudioPutBytes(e, in.data(), uint32_t(in.size() * 2)), 2);
    // The null stream is accepted at the start and shows up at the first write, with the same code
    // and message as a stream that refuses.
    EXPECT_EQ(errors(), std::vector<std::string>{"A002:Could not write to audio file"});
    EXPECT_EQ(mpegOutAudioDone(e, 0), 0);
    // Once the run has ended the encoder has no stream again, so a further put fails as it did
    // before the start.
    EXPECT_EQ(mpegOutAudioPutBytes(e, in.data(), uint32_t(in.size() * 2)), 2);
    mpegOutAudioFree(e);
}
