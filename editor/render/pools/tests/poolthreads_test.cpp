// The disk pool's thread renders a real graph while a reader takes frames and the GUI thread
// clears, kicks, resizes and replaces the graph.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "render_util.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpimmediate.h"
#include "xoaccess.h"
#include "xodiskframepool.h"
#include "xopic.h"

using namespace rtest;

namespace {

// A plain clip 0-10 s over a filtered one 2-5 s: 2-5 s needs the graph.
struct Model {
    TwProject* p;
    VmTimeline* tl;
    Model()
    {
        // The constructor, destructor and build() all take the model lock, because the pool's
        // thread probes this timeline under it while the test runs.
        XoAccessLocker lock;
        p = new TwProject;
        tl = p->addTimeline(nullptr);
        VmTrack* top = tl->addTrack(nullptr);
        VmTrack* bottom = tl->addTrack(nullptr);
        top->clipPlace(TwClip::TwClipNew(plugEffect("TestRender Gen")), 0, 10);
        bottom->clipPlace(TwClip::TwClipNew(plugEffect("TestRender Gen")), 2, 5);
        bottom->clipMatFirst()->filterAdd(TwClip::TwClipNew(plugEffect("TestRender Invert")), nullptr);
    }
    ~Model()
    {
        XoAccessLocker lock;
        delete p;
    }
    UMP_Project* build() const
    {
        XoAccessLocker lock;
        return TwProjectToUMP(tl, 0, 356400);
    }
};

TEST(DiskPoolThreads, FramesReadEqualDirectRendersUnderEditsAndGraphChanges)
{
    ASSERT_TRUE(loadTestPlugin());
    QTemporaryDir dir;
    XoBRDir = dir.path();
    Model m;
    UMP_Project* graph = m.build();
    // A second graph of the same model that no round replaces or breaks, so the reader can render
    // the expected pixels from it throughout.
    UMP_Project* reference = m.build();
    {
        XoAccessLocker lock;
        // The thread stores a frame where this probe exceeds 1; without such a span in the range
        // nothing would be served or compared.
        ASSERT_GT(m.tl->videoProbe(3, nullptr), 1);
    }
    // Declared after m and dir, so it is destroyed first: its destructor joins the thread before
    // the timeline it probes and the folder go.
    XoDiskFramePool pool;
    ASSERT_TRUE(pool.ok());
    // 2-4 s at 25 fps is frames 50 to 99, the same fifty the reader cycles through with 50 + k %
    // 50.
    pool.setRange(2, 4);
    pool.setResolution(32, 24, 1, 0);
    pool.setTimeBase(25);
    pool.setProject(graph);
    pool.setTimeline(m.tl);
    pool._kick();

    std::atomic<bool> stop{false};
    std::atomic<int> served{0}, wrong{0};
    std::thread reader([&] {
        t_XoPic* got = XoPicCreate(32, 24, 32);
        t_XoPic* want = XoPicCreate(32, 24, 32);
        for (int k = 0; !stop; k++) {
            double t = (50 + k % 50) / 25.0;
            // While the pool is 16 x 12 this 32 x 24 buffer does not match its picture, so
            // copyFrame fails and nothing is compared.
            if (pool.copyFrame(t, got)) {
                served++;
                QString err;
                ASSERT_GT(TwumpRenderPicReady(reference, want->pix32, 1, t, 0, 32, 24, 1, 25, &err, 1), 0);
                if (std::memcmp(got->pix32, want->pix32, 32 * 24 * 4) != 0) wrong++;
            }
            pool.isReady(0, 0);
            // 0.4 s lies outside the range, so the picture becomes the pool's current frame
            // without being stored, and a later hit has to load over it.
            if (k % 7 == 0) {
                t_XoPic* offered = XoPicCreate(32, 24, 32);
                QString err;
                if (TwumpRenderPicReady(reference, offered->pix32, 1, 0.4, 0, 32, 24, 1, 25, &err, 1))
                    pool.addImage(offered, 0.4, false);
                XoPicDelete(offered);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        XoPicDelete(got);
        XoPicDelete(want);
    });

    for (int round = 0; round < 30; round++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        switch (round % 4) {
            case 0:
                pool.clear(2.4, 3.0);
                break;
            case 1:
                // Rounds 1, 9, 17 and 25 shrink to 16 x 12; rounds 5, 13, 21 and 29 go back to 32
                // x 24. Each change empties the pool.
                pool.setResolution(round % 8 == 1 ? 16 : 32, round % 8 == 1 ? 12 : 24, 1, 0);
                break;
            case 2: {
                UMP_Project* next = m.build();
                // The pool gets the new graph before the old one is broken, so a frame still
                // rendering from the old graph already has an outdated generation and is refused.
                pool.setProject(next);
                graph->renderBreak(1);
                graph = next;
                break;
            }
            case 3:
                pool.clear();
                break;
        }
        pool._kick();
    }
    pool.setResolution(32, 24, 1, 0);
    pool._kick();
    for (int i = 0; i < 200 && served < 5; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    reader.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    pool.setProject(nullptr);
    graph->renderBreak(1);
    reference->renderBreak(1);
    XoBRDir.clear();
}

} // namespace
