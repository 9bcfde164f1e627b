// One transition end to end: a timeline with two generator clips and a Wipe between them,
// turned into a render graph and rendered; the frame is the generators' pictures wiped.
#include <cstdlib>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// The kernel's home and plug-in folder, kept for the whole program.
QTemporaryDir* g_dir = nullptr;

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
        if (!QFile::copy(QStringLiteral(TWTRANSITIONS_SO), dir->path() + "/libraries/libxol.twtransitions.so") ||
            !QFile::copy(QStringLiteral(TESTRENDER_SO), dir->path() + "/libraries/libxol.testrender.so"))
            return false;
        return TwPlugModule::loadPlugins(QDir(dir->path() + "/libraries"), nullptr) == 2;
    }();
    return done;
}

// A "TestRender Gen" clip: colour (r, g, b), red 255 left of trunc(position * width).
TwClip* gen(VmTrack* t, double s, double e, int r, int g, int b)
{
    TwClip* c = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Gen"));
    DForm* f = c->form();
    double rgb[3] = {(r + 0.5) / 255, (g + 0.5) / 255, (b + 0.5) / 255};
    f->dataVectorSet(c->data, 0, 0, 0.0, rgb);
    double freq = 440;
    f->dataVectorSet(c->data, 1, 0, 0.0, &freq);
    t->clipPlace(c, s, e);
    return c;
}

} // namespace

TEST(Graph, WipeBetweenTwoClips)
{
    ASSERT_TRUE(loadBoth());
    TwEffect* wipe = TwEffect::TwEffectFindSignAF("Wipe (Vm plug-in SDK effect)");
    ASSERT_NE(wipe, nullptr);
    XoAccessEnter();
    auto* project = new TwProject;
    VmTimeline* tl = project->addTimeline(nullptr);
    VmTrack* track = tl->addTrack(nullptr);
    TwClip* A = gen(track, 0, 4, 10, 20, 30);
    TwClip* B = gen(track, 4, 7, 120, 90, 60);
    TwClip* T = TwClip::TwClipNew(wipe);
    ASSERT_EQ(track->transitionPlace(T, 3, 4, 0), 1);
    B->start = 3; // both clips reach across the transition
    (void)A;
    const int W = 64, H = 4;
    for (int order = 0; order < 2; ++order) {
        // The graph takes the parameters when it is built.
        T->form()->dataIntSet(T->data, 2, 0, order);
        UMP_Project* graph = TwProjectToUMP(tl, 0, 0);
        ASSERT_NE(graph, nullptr);
        for (const double t : {3.25, 3.5, 3.75}) {
            SCOPED_TRACE("order " + std::to_string(order) + " t " + std::to_string(t));
            std::vector<uint8_t> px(size_t(W) * H * 4, 0xEE);
            QString err;
            ASSERT_EQ(TwumpRenderPicReady(graph, px.data(), 1, t, 0, W, H, 1.0, 25.0, &err, 0), 1) << err.toStdString();
            // Each generator's bar follows its own clip's position; the wipe edge the
            // transition's (B enters from column 0, or A does for "Image 2 > Image 1").
            const int barA = int((t - 0) / 4 * W), barB = int((t - 3) / 4 * W), e = int((t - 3) * W);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool fromB = order == 0 ? x < e : x >= e;
                    const uint8_t* p = &px[(size_t(y) * W + size_t(x)) * 4];
                    const int r = fromB ? (x < barB ? 255 : 120) : (x < barA ? 255 : 10);
                    const int g = fromB ? 90 : 20, b = fromB ? 60 : 30;
                    ASSERT_TRUE(p[0] == b && p[1] == g && p[2] == r && p[3] == 255)
                        << "column " << x << " row " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
                        << " " << int(p[3]);
                }
        }
        delete graph;
    }
    delete project;
    XoAccessLeave();
}
