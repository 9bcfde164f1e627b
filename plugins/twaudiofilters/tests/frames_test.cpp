// The render frames on a clip's kernel call of the real host, with a sound source in place of the
// render graph: adjacent blocks equal one whole call, jumps restart from silence, failure texts,
// the delays' clamped low-pass, foreign user data, and the spectral pair aligned with its time.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effect.h"
#include "harness.h"
#include "twaudiofilters.h"
#include "velmira/xorecords.h"
#include "xosound.h"
#include "twaudioone.h"

namespace {

// The source: a sound of fixed content by absolute frame (noise plus a tone).
struct Source {
    uint32_t rate = 48000;
    uint32_t channels = 2;
    int renders = 0;
    bool fail = false;
    double hz = 0; // a pure tone when set
    std::vector<t_XoSound*> made;
    ~Source()
    {
        for (t_XoSound* s : made) XoSoundDelete(s);
    }
    float at(int64_t frame, uint32_t c) const
    {
        if (hz > 0) return float(0.5 * std::sin(2 * M_PI * hz * double(frame) / rate));
        uint32_t x = uint32_t(frame) * 2654435761u + c * 40503u;
        x ^= x >> 13;
        x *= 1274126177u;
        return frame < 0 ? 0.0f : float(int(x >> 16 & 0x7FFF) - 16384) / 32768.0f;
    }
};
Source* g_source = nullptr;

intptr_t inputOf(t_XoHostInfo*, int, int) { return g_source ? 1 : 0; }

t_XoSound* renderSound(t_XoHostInfo*, intptr_t, double t0, double t1)
{
    ++g_source->renders;
    if (g_source->fail) return nullptr;
    t_XoSound* s = XoSoundCreate(t0, t1, g_source->rate, g_source->channels);
    const int64_t first = int64_t(std::llround(t0 * g_source->rate + 0.0001));
    for (uint32_t i = 0; i < s->samples; ++i)
        for (uint32_t c = 0; c < s->channels; ++c) s->data[i * s->channels + c] = g_source->at(first + i, c);
    g_source->made.push_back(s);
    return s;
}

TwAudioOne* renderUMP(t_XoHostInfo*, VmTrack*, TwAudioOne* ao)
{
    ++g_source->renders;
    auto* f = reinterpret_cast<float*>(ao->buffer);
    const int64_t first = int64_t(std::llround(ao->from * ao->rate + 0.0001));
    for (uint32_t i = 0; i < ao->samples; ++i)
        for (uint32_t c = 0; c < ao->channels; ++c) f[i * ao->channels + c] = g_source->at(first + i, c);
    return ao;
}

int noWrite(t_XoHostInfo*, int, int, int) { return 0; }

struct Instance : afxtest::Clip {
    explicit Instance(const char* sign, Source& s) : Clip(sign)
    {
        g_source = &s;
        table()->myParamInputGet = &inputOf;
        table()->myRenderSound = &renderSound;
        table()->myRenderAudioUMP = &renderUMP;
        init();
    }
    ~Instance() { reinterpret_cast<void (*)(t_XoHostInfo*)>(fx->DeleteUserData)(hi()); }
    t_XoSound* audio(double t0, double t1)
    {
        hi()->rangeStart = t0;
        hi()->rangeEnd = t1;
        auto* r = reinterpret_cast<t_XoSound* (*)(t_XoHostInfo*)>(fx->RenderAudioFunction)(hi());
        return r;
    }
    void setF(const char* field, double v) { table()->myParamFloatSet(hi(), id(field), 0, 0.0, v); }
};

std::vector<float> take(t_XoSound* s)
{
    std::vector<float> v;
    if (s) {
        v.assign(s->data, s->data + size_t(s->samples) * s->channels);
        XoSoundDelete(s);
    }
    return v;
}

} // namespace

TEST(FilterFrame, AdjacentBlocksEqualOneWholeCall)
{
    Source src;
    std::vector<float> whole, blocks;
    {
        Instance lp("Filt_LowPass_mirt", src);
        lp.set("PRESET", 4);
        lp.set("QUALITY", 2);
        lp.set("CUTFREQ", 3000);
        whole = take(lp.audio(0.0, 19200 / 48000.0));
        EXPECT_EQ(src.renders, 2); // the block, then the look-ahead
    }
    ASSERT_EQ(whole.size(), 19200u * 2);
    {
        Instance lp("Filt_LowPass_mirt", src);
        lp.set("PRESET", 4);
        lp.set("QUALITY", 2);
        lp.set("CUTFREQ", 3000);
        for (int k = 0; k < 10; ++k) {
            std::vector<float> b = take(lp.audio(k * 1920 / 48000.0, (k + 1) * 1920 / 48000.0));
            ASSERT_EQ(b.size(), 1920u * 2) << k;
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
        EXPECT_EQ(blocks, whole);
        // A jump starts a new stream: the same as a fresh instance there.
        const std::vector<float> jumped = take(lp.audio(1.0, 1.04));
        Instance fresh("Filt_LowPass_mirt", src);
        fresh.set("PRESET", 4);
        fresh.set("QUALITY", 2);
        fresh.set("CUTFREQ", 3000);
        EXPECT_EQ(take(fresh.audio(1.0, 1.04)), jumped);
    }
}

// Blocks timed as the DV export times them: t = i x (1 / fps) and t + 1 / fps, sums that seldom
// equal the previous block's end as doubles; each follows on the sample grid all the same.
TEST(FilterFrame, ExportTimedBlocksJoinOnTheSampleGrid)
{
    struct Case {
        const char* sign;
        double fps;
        uint32_t rate;
    } cases[] = {
        {"Filt_LowPass_mirt", 25.0, 48000},
        {"Filt_LowPass_mirt", 30000.0 / 1001, 44100},
        {"Filt_Notch_mirt", 25.0, 48000},
        {"Filt_BandStop_mirt", 30000.0 / 1001, 48000},
    };
    for (const Case& c : cases) {
        Source src;
        src.rate = c.rate;
        const int blocks = 49;
        const double end = (blocks - 1) * (1.0 / c.fps) + 1.0 / c.fps;
        std::vector<float> whole, joined;
        {
            Instance f(c.sign, src);
            whole = take(f.audio(0.0, end));
        }
        Instance f(c.sign, src);
        for (int i = 0; i < blocks; ++i) {
            const double t = i * (1.0 / c.fps);
            const std::vector<float> b = take(f.audio(t, t + 1.0 / c.fps));
            joined.insert(joined.end(), b.begin(), b.end());
        }
        ASSERT_EQ(joined.size(), whole.size()) << c.sign << " " << c.fps;
        EXPECT_EQ(joined, whole) << c.sign << " " << c.fps;
    }
}

TEST(FilterFrame, FailureTexts)
{
    Source src;
    Instance n("Filt_Notch_mirt", src);
    g_source = nullptr; // no input connected
    EXPECT_EQ(n.audio(0, 0.04), nullptr);
    EXPECT_EQ(n.error(), "Input is not assigned");
    g_source = &src;
    src.fail = true;
    EXPECT_EQ(n.audio(0.04, 0.08), nullptr);
    EXPECT_EQ(n.error(), "Could not retrieve input object for current time frame");
    src.fail = false;
    // A radius of 0 refuses the build with a text.
    n.setF("POLERADIUS", 0.0);
    EXPECT_EQ(n.audio(0.08, 0.12), nullptr);
    EXPECT_FALSE(n.error().empty());
    // Frequencies above half the rate are limited rather than refused.
    n.setF("POLERADIUS", 0.98);
    n.set("FREQ1", 24000);
    src.rate = 32000;
    EXPECT_EQ(take(n.audio(0.2, 0.24)).size(), 1280u * 2);
    Instance e("Delay_Echo_mirt", src);
    g_source = nullptr;
    EXPECT_EQ(e.audio(0, 0.04), nullptr);
    EXPECT_EQ(e.error(), "Input is not assigned");
}

TEST(DelayFrame, ClampedLowpassWrittenBackAndEchoesKept)
{
    Source src;
    src.rate = 32000;
    src.channels = 1;
    Instance e("Delay_Echo_mirt", src);
    e.set("PRESET", 3);
    e.set("CUTFREQ", 20000);
    e.set("NUMECHOES", 1);
    e.set("DELAY1", 50);
    const std::vector<float> first = take(e.audio(0.0, 0.04));
    ASSERT_EQ(first.size(), 1280u);
    EXPECT_EQ(e.table()->myParamIntGet(e.hi(), e.id("CUTFREQ"), 0), 16000);
    // Where the write stores nothing (the render graph), the core is kept all the same: the
    // second block carries the echo of the first. A rebuilt core would start from silence.
    e.set("CUTFREQ", 20000);
    e.table()->myParamIntSet = &noWrite;
    Instance fresh("Delay_Echo_mirt", src);
    fresh.set("PRESET", 3);
    fresh.set("CUTFREQ", 16000);
    fresh.set("NUMECHOES", 1);
    fresh.set("DELAY1", 50);
    take(fresh.audio(0.0, 0.04));
    EXPECT_EQ(take(e.audio(0.04, 0.08)), take(fresh.audio(0.04, 0.08)));
    // Depth 0 on a modulated tap: a fixed tap, not a silent filter.
    Instance c("Delay_Chorus_mirt", src);
    c.set("PRESET", 2);
    c.setF("MODULATIONDEPTH1", 0.0);
    EXPECT_EQ(take(c.audio(0.0, 0.04)).size(), 1280u);
}

TEST(Frames, ForeignUserDataNeitherReadNorFreed)
{
    Source src;
    Instance lp("Filt_HighPass_mirt", src);
    // A small word of another effect: reading it as a filter record would overrun it.
    void* foreign = std::malloc(4);
    std::memset(foreign, 0x5A, 4);
    ASSERT_EQ(lp.table()->myClipUserDataSet(lp.hi(), foreign), 1);
    reinterpret_cast<void (*)(t_XoHostInfo*)>(lp.fx->DeleteUserData)(lp.hi());
    EXPECT_EQ(lp.table()->myClipUserDataGet(lp.hi()), foreign);
    EXPECT_EQ(take(lp.audio(0.0, 0.04)).size(), 1920u * 2);
    void* own = lp.table()->myClipUserDataGet(lp.hi());
    EXPECT_NE(own, foreign);
    // A record of this library but of another filter is not taken either.
    Instance other("Filt_LowPass_mirt", src);
    other.table()->myClipUserDataSet(other.hi(), own);
    reinterpret_cast<void (*)(t_XoHostInfo*)>(other.fx->DeleteUserData)(other.hi());
    EXPECT_EQ(other.table()->myClipUserDataGet(other.hi()), own);
    other.table()->myClipUserDataSet(other.hi(), nullptr);
    std::free(foreign);
}

namespace {

std::vector<float> containers(Instance& fx, int blocks, int frames, uint32_t rate, uint32_t channels,
                              double start = 0.0)
{
    std::vector<float> out;
    auto make = reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(fx.fx->MakeAudioUMP);
    auto probe = reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(fx.fx->ProbeAudioUMP);
    for (int k = 0; k < blocks; ++k) {
        const double t0 = start + double(k) * frames / rate, t1 = start + double(k + 1) * frames / rate;
        TwAudioOne* ao = TwAudioOneCreate(t0, t1, TW_LAYOUT_RAW, rate, channels, 16);
        EXPECT_EQ(probe(fx.hi(), ao), 0);
        EXPECT_EQ(ao->layoutId, TW_LAYOUT_FLOATS);
        TwAudioOneDelete(ao);
        ao = TwAudioOneCreate(t0, t1, TW_LAYOUT_FLOATS, rate, channels, 32);
        EXPECT_EQ(probe(fx.hi(), ao), 1);
        EXPECT_EQ(make(fx.hi(), ao), 1) << fx.error();
        const float* f = reinterpret_cast<float*>(ao->buffer);
        out.insert(out.end(), f, f + size_t(ao->samples) * channels);
        TwAudioOneDelete(ao);
    }
    return out;
}

} // namespace

TEST(SpectralFrame, EqualizerAtUnityGivesTheInputOfItsOwnTime)
{
    Source src;
    Instance eq("Filt_Equalizer_mirt", src);
    const std::vector<float> out = containers(eq, 12, 1920, 48000, 2);
    ASSERT_EQ(out.size(), 12u * 1920 * 2);
    double err = 0, sig = 0;
    for (size_t i = 2048 * 2; i < out.size(); ++i) {
        const float want = src.at(int64_t(i / 2), uint32_t(i % 2));
        err += std::pow(out[i] - want, 2);
        sig += double(want) * want;
    }
    EXPECT_GT(10 * std::log10(sig / err), 60.0);
}

TEST(SpectralFrame, PitchShifterDoublesATone)
{
    Source src;
    src.hz = 440;
    src.rate = 44100;
    src.channels = 1;
    Instance p("Filt_PitchShifter_mirt", src);
    p.setF("Shift", 100.0);
    const std::vector<float> out = containers(p, 16, 1920, 44100, 1, 0.5);
    auto level = [&](double hz) {
        std::complex<double> acc = 0;
        const int from = 1920 * 4, len = 1920 * 10;
        for (int i = 0; i < len; ++i)
            acc += double(out[size_t(from + i)]) * std::polar(1.0, -2 * M_PI * hz * i / 44100);
        return 2 * std::abs(acc) / len;
    };
    EXPECT_GT(level(880), 0.2);
    EXPECT_LT(level(440), level(880) / 10);
}
