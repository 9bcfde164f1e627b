// The default transitions end to end: two generator clips with Mix, and with Audio Transition,
// between them, rendered through the render graph, against the plug-in's own kernels applied
// to each clip rendered alone (the same kernel, from the plug-in's code library).
#include <cstdlib>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpimmediate.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xoeffects.h"
#include "xopic.h"

namespace {

QTemporaryDir* g_dir = nullptr;

bool loadBoth()
{
    static bool done = [] {
        g_dir = new QTemporaryDir;
        // Each test runs in a process of its own: the folder goes with the process.
        std::atexit([] { delete g_dir; });
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit",
                     g_dir->path().toLocal8Bit().constData());
        QDir().mkpath(g_dir->path() + "/libraries");
        if (!QFile::copy(QStringLiteral(XOEFFECTS_SO), g_dir->path() + "/libraries/libxol.xoeffects.so") ||
            !QFile::copy(QStringLiteral(TESTRENDER_SO), g_dir->path() + "/libraries/libxol.testrender.so"))
            return false;
        return TwPlugModule::loadPlugins(QDir(g_dir->path() + "/libraries"), nullptr) == 2;
    }();
    return done;
}

// A "TestRender Gen" clip: colour (r, g, b), red 255 left of trunc(position * width), a tone.
TwClip* gen(VmTrack* t, double s, double e, int r, int g, int b, double freq)
{
    TwClip* c = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Gen"));
    DForm* f = c->form();
    double rgb[3] = {(r + 0.5) / 255, (g + 0.5) / 255, (b + 0.5) / 255};
    f->dataVectorSet(c->data, 0, 0, 0.0, rgb);
    f->dataVectorSet(c->data, 1, 0, 0.0, &freq);
    t->clipPlace(c, s, e);
    return c;
}

// A timeline of the clips A (0..4) and B (3..7) that the tests use; a transition of the given
// effect over 3..4 when one is named, or only one of the clips (side 0: A, 1: B).
struct Timeline {
    Timeline(const char* transition, int side = -1)
    {
        XoAccessEnter();
        project = new TwProject;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* track = tl->addTrack(nullptr);
        if (side != 1) gen(track, 0, 4, 10, 200, 30, 440);
        if (side != 0) {
            TwClip* B = gen(track, 4, 7, 250, 90, 160, 700);
            if (transition) {
                TwClip* T = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF(transition));
                ok = T && track->transitionPlace(T, 3, 4, 0) == 1;
                transition_ = T;
            }
            B->start = 3; // reaches across the transition
        }
        graph = ok ? TwProjectToUMP(tl, 0, 0) : nullptr;
        XoAccessLeave();
    }
    ~Timeline()
    {
        delete graph;
        XoAccessEnter();
        delete project;
        XoAccessLeave();
    }
    std::vector<uint8_t> frame(double t, int W, int H)
    {
        std::vector<uint8_t> px(size_t(W) * H * 4, 0xEE);
        QString err;
        EXPECT_EQ(TwumpRenderPicReady(graph, px.data(), 1, t, 0, W, H, 1.0, 25.0, &err, 0), 1) << err.toStdString();
        return px;
    }
    std::vector<float> sound(double t0, double t1, unsigned rate, unsigned channels)
    {
        std::vector<float> s(size_t(std::lround((t1 - t0) * rate)) * channels, 9.0f);
        QString err;
        EXPECT_EQ(graph->renderSoundToBuffer(t0, t1, rate, channels, 4, s.data(), 101, nullptr, 0, &err, 0), 1)
            << err.toStdString();
        return s;
    }
    // The value of the transition's "Transition" curve at a position.
    double ratio(double position)
    {
        double v[16] = {}; // a curve value can carry several components
        XoAccessEnter();
        transition_->form()->dataVectorGet(transition_->data, 2, 0, position, v);
        XoAccessLeave();
        return v[0];
    }
    TwClip* transition_ = nullptr;
    TwProject* project = nullptr;
    UMP_Project* graph = nullptr;
    bool ok = true;
};

t_XoPic* toPic(t_XoHostInfo* h, const std::vector<uint8_t>& px, int W, int H)
{
    t_XoPic* p = h->functions->myPicCreate32(W, H);
    if (p) std::memcpy(p->pix32, px.data(), px.size());
    return p;
}

} // namespace

TEST(Graph, MixBetweenTwoClipsIsTheKernelOnEachClip)
{
    ASSERT_TRUE(loadBoth());
    ASSERT_NE(TwEffect::TwEffectFindSignAF("Mix Xo2 native"), nullptr);
    Timeline both("Mix Xo2 native"), onlyA(nullptr, 0), onlyB(nullptr, 1);
    ASSERT_TRUE(both.graph && onlyA.graph && onlyB.graph);
    VaVavureCall call;
    t_XoHostInfo* h = call.hi();
    const int W = 61, H = 5; // an odd width carries the remainder across uneven columns
    for (const double t : {3.0, 3.25, 3.5, 3.75}) {
        SCOPED_TRACE("t " + std::to_string(t));
        const auto got = both.frame(t, W, H);
        t_XoPic* a = toPic(h, onlyA.frame(t, W, H), W, H);
        t_XoPic* b = toPic(h, onlyB.frame(t, W, H), W, H);
        ASSERT_TRUE(a && b);
        // Mix reads its curve at the transition's position and mixes by it.
        const double x = both.ratio(t - 3.0);
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 1.0);
        t_XoPic* want = mix_pics_union(a, b, float(x), h);
        ASSERT_NE(want, nullptr);
        ASSERT_EQ(want->width, W);
        ASSERT_EQ(want->height, H);
        EXPECT_EQ(std::memcmp(want->pix32, got.data(), got.size()), 0);
        // Away from the ends both inputs show: the picture is neither clip alone.
        if (t > 3.0) {
            EXPECT_NE(std::memcmp(a->pix32, got.data(), got.size()), 0);
        }
        for (t_XoPic* p : {a, b, want}) h->functions->XoPicDelete(p);
    }
}

TEST(Graph, AudioTransitionBetweenTwoClipsFadesEachClip)
{
    ASSERT_TRUE(loadBoth());
    ASSERT_NE(TwEffect::TwEffectFindSignAF("Audio Transition [QZ]"), nullptr);
    Timeline both("Audio Transition [QZ]"), onlyA(nullptr, 0), onlyB(nullptr, 1);
    ASSERT_TRUE(both.graph && onlyA.graph && onlyB.graph);
    const unsigned rate = 8000, C = 2;
    const double t0 = 3.0, t1 = 4.0;
    const auto got = both.sound(t0, t1, rate, C);
    const auto a = onlyA.sound(t0, t1, rate, C), b = onlyB.sound(t0, t1, rate, C);
    const size_t N = got.size() / C;
    double worst = 0, energy = 0;
    for (size_t i = 0; i < N; ++i) {
        const double w = (double(i) / rate + t0 - 3.0) / 1.0; // the incoming clip's weight
        for (unsigned c = 0; c < C; ++c) {
            const size_t k = i * C + c;
            const double want = a[k] * (1 - w) + b[k] * w;
            worst = std::max(worst, std::fabs(got[k] - want));
            energy += std::fabs(a[k]) + std::fabs(b[k]);
        }
    }
    EXPECT_GT(energy, 0.1 * double(N)); // both clips sound
    // Within the 16-bit containers of the graph's audio path.
    EXPECT_LT(worst, 4.0 / 32768);
    // The ends are each clip alone.
    EXPECT_NEAR(got[0], a[0], 4.0 / 32768);
    EXPECT_NEAR(got[(N - 1) * C], b[(N - 1) * C], 4.0 / 32768 + 1.0 / rate);
}

namespace {

// One clip alone on a track of a project of its own, through the render graph.
struct OneClip {
    // The clip placed over 0..length on a new track of a new project, and the graph made.
    void place(TwClip* c, double length, int trackKind = -1)
    {
        project = new TwProject;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* track = tl->addTrack(nullptr);
        if (trackKind >= 0) track->kind = trackKind;
        ok = c && track->clipPlace(c, 0, length);
        graph = ok ? TwProjectToUMP(tl, 0, 0) : nullptr;
    }
    ~OneClip()
    {
        delete graph;
        XoAccessEnter();
        delete project;
        XoAccessLeave();
    }
    TwProject* project = nullptr;
    UMP_Project* graph = nullptr;
    bool ok = false;
};

// A sine generator clip alone on a track, of the given length, through the render graph; with a
// frequency key step when stepAt (a clip position) is given.
struct SineTimeline : OneClip {
    explicit SineTimeline(double length, double stepAt = -1)
    {
        XoAccessEnter();
        TwEffect* sine = TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)");
        TwClip* c = sine ? TwClip::TwClipNew(sine) : nullptr;
        if (c && stepAt >= 0) {
            double low[16] = {1000.0}, high[16] = {1500.0}; // a curve value can carry several components
            c->form()->dataVectorSet(c->data, SINE_FREQUENCY, 0, stepAt, low);
            c->form()->dataVectorSet(c->data, SINE_FREQUENCY, 0, stepAt + 0.0001, high);
        }
        place(c, length, 2);
        XoAccessLeave();
    }
    std::vector<float> sound(double t0, double t1, unsigned rate = 48000)
    {
        std::vector<float> s(size_t(int64_t(t1 * rate + 0.0001) - int64_t(t0 * rate + 0.0001)), 9.0f);
        QString err;
        EXPECT_EQ(graph->renderSoundToBuffer(t0, t1, rate, 1, 4, s.data(), 101, nullptr, 0, &err, 0), 1)
            << err.toStdString();
        return s;
    }
};

} // namespace

// The Sine source at the end of a clip of an hour, at its defaults (1000 Hz, volume 1): every
// sample is V sin(2 pi F x + P) with P = 0 for a constant frequency, x the clip time of the sample.
TEST(Graph, SineAtTheEndOfALongClipIsItsFormula)
{
    ASSERT_TRUE(loadBoth());
    SineTimeline hour(3600.0);
    ASSERT_TRUE(hour.graph);
    const unsigned rate = 48000;
    for (const double t0 : {3599.96, 1800.0, 0.0, 3599.5}) {
        SCOPED_TRACE("from " + std::to_string(t0));
        const std::vector<float> got = hour.sound(t0, t0 + 0.04, rate);
        ASSERT_EQ(got.size(), 1920u);
        const int64_t first = int64_t(t0 * rate + 0.0001);
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double x = t0 + double(i) / rate;
            worst = std::max(worst, std::fabs(got[i] - std::sin(6.283185307179586 * 1000.0 * x)));
        }
        EXPECT_LT(worst, 2e-6) << "first sample " << first;
    }
}

// With a frequency step the phase offset depends on the whole curve before a request: a request
// far into the clip gives the same samples, bit for bit, whether it comes first or after the
// requests before it, and in a graph of its own.
TEST(Graph, SineRequestsAnywhereGiveTheSameSamples)
{
    ASSERT_TRUE(loadBoth());
    SineTimeline cold(120.0, 0.2), warm(120.0, 0.2);
    ASSERT_TRUE(cold.graph && warm.graph);
    for (double t = 0; t < 100.0; t += 0.5) (void)warm.sound(t, t + 0.04);
    for (const double t0 : {99.98, 60.0, 23.99, 100.5, 0.0}) {
        SCOPED_TRACE("from " + std::to_string(t0));
        const std::vector<float> a = cold.sound(t0, t0 + 0.04), b = warm.sound(t0, t0 + 0.04);
        SineTimeline fresh(120.0, 0.2);
        const std::vector<float> c = fresh.sound(t0, t0 + 0.04);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0);
    }
}

namespace {

// A Solid Color clip over 0..0.4 s at its defaults (blue, opaque, whole frame); with `fade`, red
// at its start, so that the colour changes from one field to the next.
struct SolidTimeline : OneClip {
    explicit SolidTimeline(bool fade)
    {
        XoAccessEnter();
        TwEffect* solid = TwEffect::TwEffectFindSignAF("SolidColor Xo2 native");
        TwClip* c = solid ? TwClip::TwClipNew(solid) : nullptr;
        if (c && fade) {
            double red[16] = {1.0, 0.0, 0.0}; // a curve value can carry several components
            c->form()->dataVectorSet(c->data, 1, 0, 0.0, red);
        }
        place(c, 0.4);
        XoAccessLeave();
    }
    std::vector<uint8_t> frame(double t, int fields, int W, int H)
    {
        std::vector<uint8_t> px(size_t(W) * H * 4, 0xEE);
        QString err;
        EXPECT_EQ(TwumpRenderPicReady(graph, px.data(), 1, t, fields, W, H, 1.0, 25.0, &err, 0), 1)
            << err.toStdString();
        return px;
    }
};

} // namespace

// An interlaced frame of Solid Color holds, line by line, the picture at the frame's time and the
// one half a frame later, whether the colour changes between the two fields or not.
TEST(Graph, SolidColorFieldsAreThePicturesAtBothFieldTimes)
{
    ASSERT_TRUE(loadBoth());
    const int W = 8, H = 6;
    const size_t row = size_t(W) * 4;
    struct Case {
        bool fade;
        double t;
        bool fieldsDiffer;
    } cases[] = {
        {false, 0.04, false}, {false, 0.2, false}, {true, 0.04, true}, {true, 0.12, true},
        {true, 0.3, false}, // after the fade's last key
    };
    for (const Case& c : cases) {
        SolidTimeline clip(c.fade);
        ASSERT_TRUE(clip.graph);
        for (const int fields : {int(TW_ODD_FIRST), int(TW_EVEN_FIRST)}) {
            SCOPED_TRACE(std::string(c.fade ? "fading" : "steady") + " fields " + std::to_string(fields) + " t " +
                         std::to_string(c.t));
            const auto got = clip.frame(c.t, fields, W, H);
            const auto first = clip.frame(c.t, TW_PROGRESSIVE, W, H);
            const auto second = clip.frame(c.t + 0.02, TW_PROGRESSIVE, W, H);
            EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size()) != 0, c.fieldsDiffer);
            for (int r = 0; r < H; ++r) {
                // The second field takes the even lines when the odd field comes first.
                const bool fromSecond = (r % 2 == 0) == (fields == TW_ODD_FIRST);
                const auto& want = fromSecond ? second : first;
                EXPECT_EQ(std::memcmp(got.data() + r * row, want.data() + r * row, row), 0) << "line " << r;
            }
        }
    }
}
