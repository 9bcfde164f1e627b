// Slow Motion end to end: a generator clip on one track and a "SloMo [kor]" clip on the track
// above it, rendered through the render graph with the effect's defaults (offset 0, length 4,
// no interpolation): over 8 seconds the clip plays the generator's first 4 seconds at half speed.
#include <cstdlib>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpimmediate.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"

namespace {

QTemporaryDir* g_dir = nullptr; // the test's home and plug-in folder, for the whole run

bool loadBoth()
{
    static bool done = [] {
        g_dir = new QTemporaryDir;
        // Each test runs in a process of its own: the folder goes with the process.
        std::atexit([] { delete g_dir; });
        QTemporaryDir* dir = g_dir;
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit",
                     dir->path().toLocal8Bit().constData());
        QDir().mkpath(dir->path() + "/libraries");
        if (!QFile::copy(QStringLiteral(XOEFFECTS_SO), dir->path() + "/libraries/libxol.xoeffects.so") ||
            !QFile::copy(QStringLiteral(TESTRENDER_SO), dir->path() + "/libraries/libxol.testrender.so"))
            return false;
        return TwPlugModule::loadPlugins(QDir(dir->path() + "/libraries"), nullptr) == 2;
    }();
    return done;
}

struct Timeline {
    Timeline()
    {
        XoAccessEnter();
        project = new TwProject;
        VmTimeline* tl = project->addTimeline(nullptr);
        VmTrack* below = tl->addTrack(nullptr);
        VmTrack* above = tl->addTrack(nullptr);
        // "TestRender Gen": red 255 left of trunc(position x width), a 440 Hz tone.
        TwClip* gen = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Gen"));
        double rgb[3] = {10.5 / 255, 200.5 / 255, 30.5 / 255}, freq = 440;
        gen->form()->dataVectorSet(gen->data, 0, 0, 0.0, rgb);
        gen->form()->dataVectorSet(gen->data, 1, 0, 0.0, &freq);
        below->clipPlace(gen, 0, 8);
        TwClip* slomo = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("SloMo [kor]"));
        ok = slomo && above->clipPlace(slomo, 0, 8) == 1 && above->above == below;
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
    TwProject* project = nullptr;
    UMP_Project* graph = nullptr;
    bool ok = false;
};

} // namespace

TEST(SlowMotionGraph, DefaultsPlayTheInputAtHalfSpeed)
{
    ASSERT_TRUE(loadBoth());
    ASSERT_NE(TwEffect::TwEffectFindSignAF("SloMo [kor]"), nullptr);
    Timeline tl;
    ASSERT_TRUE(tl.ok && tl.graph);
    const int W = 64, H = 4;
    for (const double t : {0.0, 2.0, 4.0, 6.4, 7.96}) {
        std::vector<uint8_t> px(size_t(W) * H * 4, 0xEE);
        QString err;
        ASSERT_EQ(TwumpRenderPicReady(tl.graph, px.data(), 1, t, 0, W, H, 1.0, 25.0, &err, 0), 1) << err.toStdString();
        // The generator at t / 2 of its 8 seconds.
        const int red = int(std::trunc(t / 2 / 8 * W));
        for (int x = 0; x < W; ++x) EXPECT_EQ(px[size_t(x) * 4 + 2], x < red ? 255 : 10) << "t " << t << " x " << x;
        EXPECT_EQ(px[1], 200);
    }
    // Sound by sample picking: [2, 3) plays the tone of [1, 1.5) at half speed.
    const unsigned rate = 8000;
    std::vector<float> s(rate * 2, 9.0f);
    QString err;
    ASSERT_EQ(tl.graph->renderSoundToBuffer(2.0, 3.0, rate, 2, 4, s.data(), 101, nullptr, 0, &err, 0), 1)
        << err.toStdString();
    double worst = 0;
    for (unsigned i = 0; i < rate; ++i) {
        const double want = 0.5 * std::sin(2 * M_PI * 440 * (rate + i / 2) / rate);
        worst = std::max(worst, std::fabs(s[size_t(i) * 2] - want));
    }
    EXPECT_LT(worst, 2e-3);
}
