// Node audio rendering: time switch parts and gaps, time scale shift, summator, silence, the
// container and sound protocols and their conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "render_util.h"
#include "twaudioone.h"
#include "xosound.h"

using namespace rtest;

namespace {

// A sound-protocol effect whose every sample is its tag (0.1 steps), over the range it is asked.
struct Range {
    double t0, t1;
};
std::vector<std::pair<float, Range>> g_calls;

template <int Tag>
t_XoSound* level(t_XoHostInfo* h)
{
    g_calls.push_back({Tag / 10.0f, {h->rangeStart, h->rangeEnd}});
    t_XoSound* s = h->functions->XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    for (uint32_t i = 0; i < s->samples * s->channels; ++i) s->data[i] = Tag / 10.0f;
    return s;
}

TwEffect* levelEffect(int tag)
{
    static std::map<int, TwEffect*> made;
    if (made[tag]) return made[tag];
    TwEffect* e = makeEffect(("Audio/Level " + std::to_string(tag)).c_str());
    switch (tag) {
        case 1:
            e->RenderAudioFunction = reinterpret_cast<void*>(&level<1>);
            break;
        case 2:
            e->RenderAudioFunction = reinterpret_cast<void*>(&level<2>);
            break;
        case 3:
            e->RenderAudioFunction = reinterpret_cast<void*>(&level<3>);
            break;
        default:
            e->RenderAudioFunction = reinterpret_cast<void*>(&level<4>);
            break;
    }
    return made[tag] = e;
}

struct Audio : ::testing::Test {
    UMP_Project* g = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(loadTestPlugin());
        g = new UMP_Project;
        g_calls.clear();
    }
    void TearDown() override { delete g; }
    UMP_Node* lvl(int tag) { return new UMP_Node(g, levelEffect(tag)); }
    // Renders [t0, t1) at 10 Hz mono floats; returns the samples (NaN-filled beforehand).
    std::vector<float> render(UMP_Node* out, double t0, double t1, int* result = nullptr, QString* err = nullptr)
    {
        g->audioNode = out;
        const int64_t n = int64_t(t1 * 10 + 0.0001) - int64_t(t0 * 10 + 0.0001);
        std::vector<float> b(size_t(n), NAN);
        const int r = g->renderSoundToBuffer(t0, t1, 10, 1, 4, b.data(), 101, nullptr, 0, err, 0);
        if (result) *result = r;
        return b;
    }
};

std::vector<float> pattern(std::initializer_list<std::pair<int, float>> runs)
{
    std::vector<float> v;
    for (auto [n, x] : runs) v.insert(v.end(), size_t(n), x);
    return v;
}

TEST_F(Audio, TimeSwitchPartsGapsAndOrder)
{
    auto* ts = new UMP_Node(g, UMP_Node::TimeSwitch, nullptr);
    ts->tsSegmentsSet(2);
    ts->tsSegmentSet(0, 1, 2, lvl(1));
    ts->tsSegmentSet(1, 3, 5, lvl(2));
    ts->defaultNodeSet(lvl(4));
    EXPECT_EQ(render(ts, 0, 4), pattern({{10, .4f}, {10, .1f}, {10, .4f}, {10, .2f}}));
    ts->defaultNodeSet(nullptr);
    EXPECT_EQ(render(ts, 0, 4), pattern({{10, 0}, {10, .1f}, {10, 0}, {10, .2f}}));
    // A segment that began before the request renders from its start.
    g_calls.clear();
    EXPECT_EQ(render(ts, 1.5, 2), pattern({{5, .1f}}));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_DOUBLE_EQ(g_calls[0].second.t0, 1.5);
    // Stored order counts: [3, 4) before [1, 2) renders the default over [0, 3) and skips [1, 2).
    ts->tsSegmentSet(0, 3, 4, lvl(2));
    ts->tsSegmentSet(1, 1, 2, lvl(1));
    ts->defaultNodeSet(lvl(4));
    EXPECT_EQ(render(ts, 0, 4), pattern({{30, .4f}, {10, .2f}}));
    // A first segment starting less than 0.00001 after the request makes no gap part.
    ts->tsSegmentSet(0, 0.000005, 4, lvl(3));
    g_calls.clear();
    render(ts, 0, 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].first, .3f);
}

// A request that starts and ends between two samples (what a time warp asks of its input) gets
// every one of its frames written: the gaps and the tail of a time switch take the frames its parts
// would take, and a silent node fills the request. The frames are those of [0.37, 3.21) at 10 Hz,
// 3 to 32; the segment [1.05, 2) takes frames 10 to 19.
TEST_F(Audio, ARequestBetweenTwoSamplesIsFilledWhole)
{
    auto* ts = new UMP_Node(g, UMP_Node::TimeSwitch, nullptr);
    ts->tsSegmentsSet(1);
    ts->tsSegmentSet(0, 1.05, 2, lvl(1));
    // Before: frame 6 and the last frame stayed as they were, frame 16 (the part's last) was silenced.
    EXPECT_EQ(render(ts, 0.37, 3.21), pattern({{7, 0}, {10, .1f}, {12, 0}}));
    auto* black = new UMP_Node(g, UMP_Node::Effect, nullptr);
    auto* mute = new UMP_Node(g, makeEffect("Video/Only Too"));
    for (UMP_Node* n : {black, mute}) EXPECT_EQ(render(n, 0.37, 3.21), pattern({{29, 0}}));
    // A time scale shifting by half a sample (a nested timeline's clip placed between two samples):
    // its child's range can hold a frame fewer (the last stayed as it was) or a frame more (written
    // past the caller's buffer) than the request.
    auto* sc = new UMP_Node(g, UMP_Node::TimeScale, nullptr);
    sc->timeSegmentSet(0, 10);
    sc->timeScaleSegmentSet(0.05, 10.05);
    sc->defaultNodeSet(lvl(2));
    struct Row {
        double t0, t1;
        std::vector<float> want;
    } rows[] = {
        {0.37, 3.21, pattern({{28, .2f}, {1, 0}})}, // shifted [0.42, 3.26): 28 frames of 29
        {0.41, 3.29, pattern({{28, .2f}})},         // shifted [0.46, 3.34): 29 frames of 28
        {0.4, 3.2, pattern({{28, .2f}})},           // on the grid: the same count
    };
    for (const Row& r : rows) EXPECT_EQ(render(sc, r.t0, r.t1), r.want) << r.t0 << " " << r.t1;
}

TEST_F(Audio, TimeScaleShiftsAndSummatorAdds)
{
    auto* sc = new UMP_Node(g, UMP_Node::TimeScale, nullptr);
    sc->timeSegmentSet(10, 20);
    sc->timeScaleSegmentSet(100, 200);
    sc->defaultNodeSet(lvl(1));
    render(sc, 12, 13);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_DOUBLE_EQ(g_calls[0].second.t0, 102);
    EXPECT_DOUBLE_EQ(g_calls[0].second.t1, 103); // shifted, never stretched
    sc->defaultNodeSet(nullptr);
    int r = -1;
    QString err;
    render(sc, 12, 13.5, &r, &err);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, QString("No render rule specified in segment [12, 13.5["));

    auto* sum = new UMP_Node(g, UMP_Node::AudioSummator, lvl(2));
    render(sum, 0, 1, &r);
    EXPECT_EQ(r, 0); // no default: failure without text
    sum->defaultNodeSet(lvl(1));
    auto v = render(sum, 0, 1, &r);
    EXPECT_EQ(r, 1);
    for (float x : v) EXPECT_NEAR(x, 0.3f, 1e-6);
    auto* lone = new UMP_Node(g, UMP_Node::AudioSummator, nullptr);
    lone->defaultNodeSet(lvl(3));
    EXPECT_EQ(render(lone, 0, 1), pattern({{10, .3f}}));
}

TEST_F(Audio, SilenceByWidth)
{
    auto* black = new UMP_Node(g, UMP_Node::Effect, nullptr);
    struct Row {
        unsigned bytes, layout;
        uint8_t fill;
    } rows[] = {{1, 102, 128}, {2, 102, 0}, {4, 101, 0}};
    for (const auto& r : rows) {
        std::vector<uint8_t> b(2 * 10 * r.bytes + 8, 0x55);
        g->audioNode = black;
        ASSERT_EQ(g->renderSoundToBuffer(0, 1, 10, 2, r.bytes, b.data(), r.layout, nullptr, 0, nullptr, 0), 1);
        for (size_t i = 0; i < 20 * r.bytes; ++i) ASSERT_EQ(b[i], r.fill) << r.bytes;
        EXPECT_EQ(b[20 * r.bytes], 0x55) << "nothing written past the request";
    }
    // An effect without audio callbacks and without default: silence; with one: the default.
    auto* mute = new UMP_Node(g, makeEffect("Video/Only"));
    EXPECT_EQ(render(mute, 0, 1), pattern({{10, 0}}));
    mute->defaultNodeSet(lvl(2));
    EXPECT_EQ(render(mute, 0, 1), pattern({{10, .2f}}));
}

TEST_F(Audio, ContainerSixteenToEightFastPath)
{
    auto* n = new UMP_Node(g, plugEffect("TestRender Make"));
    std::vector<uint8_t> b(3 * 10 + 3, 0x55);
    g->audioNode = n;
    ASSERT_EQ(g->renderSoundToBuffer(0, 1, 10, 3, 1, b.data(), 102, nullptr, 0, nullptr, 0), 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(b[size_t(3 * i)], 254) << "32767 never reaches 255";
        EXPECT_EQ(b[size_t(3 * i + 1)], 1);
        EXPECT_EQ(b[size_t(3 * i + 2)], 128) << "silence";
    }
    EXPECT_EQ(b[30], 0x55);
    // A float request goes through the general conversion.
    std::vector<float> f(20);
    ASSERT_EQ(g->renderSoundToBuffer(0, 1, 10, 2, 4, f.data(), 101, nullptr, 0, nullptr, 0), 1);
    EXPECT_NEAR(f[0], 1.0f, 1e-3);
    EXPECT_NEAR(f[1], -1.0f, 1e-3);
}

TEST_F(Audio, ContainerFailures)
{
    TwEffect* noProbe = makeEffect("Audio/No Probe");
    noProbe->MakeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwAudioOne*) { return 1; });
    int r = -1;
    QString err;
    render(new UMP_Node(g, noProbe), 0, 1, &r, &err);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, QString("Requested layout is declined by No Probe"));
    TwEffect* fails = makeEffect("Audio/Fails");
    fails->ProbeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwAudioOne*) { return 1; });
    fails->MakeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo* h, TwAudioOne*) {
        h->functions->TwErrorSet(h, "make failed");
        return 0;
    });
    render(new UMP_Node(g, fails), 0, 1, &r, &err);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, QString("make failed"));
    // A rewritten description that cannot be converted back.
    TwEffect* odd = makeEffect("Audio/Odd");
    odd->ProbeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwAudioOne* a) {
        a->bits = 24;
        return 0;
    });
    odd->MakeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwAudioOne*) { return 1; });
    std::vector<int16_t> s(10);
    g->audioNode = new UMP_Node(g, odd);
    r = g->renderSoundToBuffer(0, 1, 10, 1, 2, s.data(), 102, nullptr, 0, &err, 0);
    EXPECT_NE(r, 1);
    EXPECT_EQ(err, QString("Audio conversion failed: Odd"));
}

// Sounds of another length, rate or channel count are fitted to the request.
template <int Frames, int Rate, int Channels>
t_XoSound* misfit(t_XoHostInfo* h)
{
    t_XoSound* s = h->functions->XoSoundCreate(0, double(Frames) / Rate, Rate, Channels);
    for (uint32_t i = 0; i < s->samples * s->channels; ++i) s->data[i] = 0.25f;
    return s;
}

TEST_F(Audio, SoundProtocolFitsForeignSounds)
{
    struct Case {
        const char* name;
        void* fn;
    } cases[] = {{"Audio/Long", reinterpret_cast<void*>(&misfit<500, 10, 1>)},
                 {"Audio/Short", reinterpret_cast<void*>(&misfit<3, 10, 1>)},
                 {"Audio/Stereo", reinterpret_cast<void*>(&misfit<10, 10, 2>)},
                 {"Audio/Fast", reinterpret_cast<void*>(&misfit<40, 40, 6>)}};
    for (const auto& c : cases) {
        TwEffect* e = makeEffect(c.name);
        e->RenderAudioFunction = c.fn;
        g->audioNode = new UMP_Node(g, e);
        std::vector<float> f(10 + 4, NAN);
        ASSERT_EQ(g->renderSoundToBuffer(0, 1, 10, 1, 4, f.data(), 101, nullptr, 0, nullptr, 0), 1) << c.name;
        for (int i = 10; i < 14; ++i) EXPECT_TRUE(std::isnan(f[size_t(i)])) << c.name << ": written past the buffer";
        EXPECT_NEAR(f[0], 0.25f, 1e-6) << c.name; // channels averaged, rates resampled
        if (std::strcmp(c.name, "Audio/Short") == 0) {
            EXPECT_EQ(f[5], 0.0f) << "padded with silence";
        }
        std::vector<int16_t> s(10 + 4, 0x5555);
        ASSERT_EQ(g->renderSoundToBuffer(0, 1, 10, 1, 2, s.data(), 102, nullptr, 0, nullptr, 0), 1) << c.name;
        for (int i = 10; i < 14; ++i) EXPECT_EQ(s[size_t(i)], 0x5555) << c.name << ": written past the buffer";
    }
    // A width the desampler does not know fails with the text and 0.
    g->audioNode = lvl(1);
    std::vector<uint8_t> b(40);
    QString err;
    EXPECT_EQ(g->renderSoundToBuffer(0, 1, 10, 1, 3, b.data(), 102, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("Desampling error"));
    // No sound: the plug-in's text.
    TwEffect* none = makeEffect("Audio/None");
    none->RenderAudioFunction = reinterpret_cast<void*>(+[](t_XoHostInfo* h) -> t_XoSound* {
        h->functions->TwErrorSet(h, "silent plug-in");
        return nullptr;
    });
    int r = -1;
    render(new UMP_Node(g, none), 0, 1, &r, &err);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, QString("silent plug-in"));
}

} // namespace

// A node that starts between two samples: every request it sees, container or sound, lies on
// whole samples counted from the node's first one, holds exactly the frames asked for, and the
// requests of one piece after another meet at one sample.
struct Seen {
    double from, to; // container range, or the host's range less its clip start
    int64_t frames;  // frames the container or the request holds
};
std::vector<Seen> g_seen;

TEST_F(Audio, ANodeBetweenTwoSamplesSeesWholeSamples)
{
    TwEffect* container = makeEffect("Audio/Container Seen");
    container->ProbeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwAudioOne*) { return 1; });
    container->MakeAudioUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwAudioOne* a) {
        g_seen.push_back({a->from, a->to, int64_t(a->samples)});
        return 1;
    });
    TwEffect* sound = makeEffect("Audio/Sound Seen");
    sound->RenderAudioFunction = reinterpret_cast<void*>(+[](t_XoHostInfo* h) {
        t_XoSound* s = h->functions->XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
        g_seen.push_back({h->rangeStart - h->clipStart, h->rangeEnd - h->clipStart, int64_t(s->samples)});
        return s;
    });
    constexpr unsigned kRate = 48000;
    const double start = 12398.4 / kRate; // 0.4 of a sample past sample 12398
    for (TwEffect* e : {container, sound}) {
        SCOPED_TRACE(e->name.toStdString());
        auto* node = new UMP_Node(g, e);
        node->timeSegmentSet(start, 2);
        auto* ts = new UMP_Node(g, UMP_Node::TimeSwitch, nullptr);
        ts->tsSegmentsSet(1);
        ts->tsSegmentSet(0, start, 2, node);
        g->audioNode = ts;
        g_seen.clear();
        // Frame by frame at 25 fps, as an export asks.
        std::vector<int16_t> b(size_t(kRate) / 25 * 2);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(
                g->renderSoundToBuffer(i / 25.0, (i + 1) / 25.0, kRate, 2, 2, b.data(), 102, nullptr, 0, nullptr, 0),
                1);
        ASSERT_EQ(g_seen.size(), 4u); // the node's piece of frame 6, then frames 7 to 9
        int64_t next = 0;
        for (const Seen& s : g_seen) {
            EXPECT_EQ(TwAudioFrameCount(s.from, s.to, kRate), s.frames) << s.from;
            EXPECT_EQ(int64_t(std::trunc(s.from * kRate + 0.0001)), next) << s.from;
            next += s.frames;
        }
        // The node begins at the buffer's sample of its start: 12398 - 11520 into frame 6.
        EXPECT_EQ(g_seen[0].frames, 13440 - 12398);
    }
}
