// The road from edited clips to pictures: clips nest a "media" timeline whose effect paints the
// frame number of its time; after cut, resync and refresh the render graph must show the media
// frames the edits promise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "umpbuild.h"
#include "umpimmediate.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"

using namespace tltest;

namespace {
constexpr double kFps = 25;

// Paints the frame number of the time it is asked for, 24 bits in B, G, R.
int stamp(t_XoHostInfo* h)
{
    auto* out = static_cast<uint8_t*>(h->output);
    const uint32_t f = uint32_t(std::lround(h->time * kFps * 1000) / 1000);
    for (size_t i = 0; i < size_t(h->width) * h->height; ++i) {
        out[4 * i] = uint8_t(f);
        out[4 * i + 1] = uint8_t(f >> 8);
        out[4 * i + 2] = uint8_t(f >> 16);
        out[4 * i + 3] = 255;
    }
    return 1;
}

struct Road : ::testing::Test {
    World* w = nullptr;
    TwEffect* stampEffect = nullptr;
    VmTimeline* media = nullptr;
    void SetUp() override
    {
        static VaVavure* kernel = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        (void)kernel;
        w = new World;
        stampEffect = new TwEffect(QStringLiteral("Test/Media stamp"), "Test/Media stamp", 1, nullptr);
        stampEffect->hasCode = true;
        stampEffect->RenderVideoFunctionRT = reinterpret_cast<void*>(&stamp);
    }
    void TearDown() override
    {
        delete w;
        delete stampEffect;
    }
    // The text's video clips nest the media timeline, their media in and out its time span.
    void make(const char* text)
    {
        ASSERT_EQ(build(*w, text), "");
        XoAccessLocker lock;
        media = w->project->addTimeline(nullptr);
        VmTrack* t = media->addTrack(nullptr);
        t->kind = 1;
        auto* c = new TwClip(stampEffect);
        t->clipPlace(c, 0, 1000);
        for (VmTrack* tr = w->timeline->bottom; tr; tr = tr->above)
            for (TwClip* m = tr->clipMatFirst(); m; m = m->nextMat())
                if (tr->kind < 2) {
                    m->nested = media;
                    m->nestedByRef = 1;
                }
    }
    // The media frame the timeline shows at t; -1 when nothing renders.
    long frameAt(double t)
    {
        XoAccessLocker lock;
        UMP_Project* g = TwProjectToUMP(w->timeline, 0, 0);
        if (!g) return -1;
        std::vector<uint8_t> px(4 * 4 * 4, 0);
        QString err;
        const int ok = TwumpRenderPicReady(g, px.data(), 1, t, 0, 4, 4, 1.0, kFps, &err, 0);
        delete g;
        if (!ok || px[3] != 255) return -1;
        return px[0] | (px[1] << 8) | (px[2] << 16);
    }
};

long frameOf(double mediaTime) { return std::lround(mediaTime * kFps * 1000) / 1000; }
} // namespace

TEST_F(Road, CutKeepsTheMediaFrames)
{
    make("V1: A[0,8){10}\n");
    EXPECT_EQ(frameAt(4), frameOf(14));
    {
        XoAccessLocker lock;
        VmClipCut(find(w->timeline, "A"), 3);
    }
    EXPECT_EQ(dump(w->timeline), "V1: A[0,3){10} A[3,8){13}\n");
    for (double t : {0.0, 2.96, 3.0, 4.0, 7.96}) EXPECT_EQ(frameAt(t), frameOf(10 + t)) << t;
}

TEST_F(Road, ResyncAlignsThePartnersMedia)
{
    make("V1: *A[2,6){5}=1\nV2: p[2,6)=1\n");
    EXPECT_EQ(frameAt(3), frameOf(3)); // the bottom track is in front
    TwTimelineTracks v(w->timeline);
    v.ResyncSelClips();
    EXPECT_EQ(frameAt(3), frameOf(6));
    EXPECT_EQ(frameAt(5.96), frameOf(8.96));
}

TEST_F(Road, RefreshedLengthAndTheShiftedFollower)
{
    make("V1: A[0,4) B[4,6){20}\n");
    {
        XoAccessLocker lock;
        TwClip* a = find(w->timeline, "A");
        a->sourceOutT = a->sourceInT + 3;
        TwClipRefreshLength(a, 1, kFps);
    }
    EXPECT_EQ(dump(w->timeline), "V1: A[0,3) B[3,5){20}\n");
    EXPECT_EQ(frameAt(2.96), frameOf(2.96));
    EXPECT_EQ(frameAt(3.0), frameOf(20));
    EXPECT_EQ(frameAt(4.52), frameOf(21.52));
    EXPECT_EQ(frameAt(5.2), -1); // black beyond
}
