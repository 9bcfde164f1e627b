// Threads on the render graph: renders while the graph is broken and replaced, dependency
// recording against enumeration, reset and split-point refreshes, clip access against edits.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "paramaccess.h"
#include "render_util.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpdep.h"
#include "umpimmediate.h"
#include "xoaccess.h"

using namespace rtest;

namespace {

// The clip access test waits for this many finished threads and derives its expected call counts
// from it, so it can be changed here alone.
constexpr int kThreads = 3;

// One timeline with two tracks of generator clips, built under the model lock.
struct Model {
    TwProject* p;
    VmTimeline* tl;
    // The effects are looked up by sign, so loadTestPlugin must have succeeded before a Model is
    // made.
    Model()
    {
        XoAccessLocker lock;
        p = new TwProject;
        tl = p->addTimeline(nullptr);
        VmTrack* top = tl->addTrack(nullptr);
        VmTrack* bottom = tl->addTrack(nullptr);
        for (VmTrack* t : {top, bottom}) {
            TwClip* c = TwClip::TwClipNew(plugEffect("TestRender Gen"));
            t->clipPlace(c, t == top ? 0 : 2, t == top ? 10 : 5);
        }
        TwClip* f = TwClip::TwClipNew(plugEffect("TestRender Invert"));
        // The filter on the bottom clip makes a render of that clip pass through one plug-in
        // function that takes the result of another as its input.
        bottom->clipMatFirst()->filterAdd(f, nullptr);
    }
    ~Model()
    {
        XoAccessLocker lock;
        delete p;
    }
    UMP_Project* build() const
    {
        // The lock covers both steps, so no edit can come between reading the timeline and setting
        // the dependencies. The caller gets a raw graph and has to end it itself.
        XoAccessLocker lock;
        UMP_Project* g = TwProjectToUMP(tl, 0, 356400);
        TwumpDependencySet(g);
        return g;
    }
};

TEST(RenderThreads, RenderWhileTheGraphIsBrokenAndReplaced)
{
    ASSERT_TRUE(loadTestPlugin());
    Model m;
    TwumpSplitMake(m.tl);
    // Guards shown and owned together, so a worker cannot copy the handle while the main thread is
    // replacing it.
    std::mutex current;
    UMP_ProjectHandle shown(m.build());
    UMP_Project* owned = shown.get();
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0}, declined{0}, failed{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            Bgra px(32, 16);
            for (int i = 0; !stop.load() && i < 2000; ++i) {
                UMP_ProjectHandle h;
                {
                    std::lock_guard<std::mutex> lock(current);
                    // The copied handle keeps this graph alive after a swap. The render itself
                    // runs outside the mutex, otherwise no graph could ever be broken in the
                    // middle of one.
                    h = shown;
                }
                QString err;
                // The times run from 0 to 8.9, and the offset of 0.01 s per thread keeps the
                // threads from asking for the same time at the same step.
                const double t = 0.37 * (i % 25) + 0.01 * k;
                // Every third render uses field code 2. A broken graph may decline a render, which
                // is a normal outcome here; any other error text counts as a failure.
                if (TwumpRenderPicReady(h.get(), px.data(), 1, t, i % 3 == 0 ? 2 : 0, px.w, px.h, 1.0, 25, &err, 0))
                    ++rendered;
                else if (err == QLatin1String("Render declined"))
                    ++declined;
                else
                    ++failed;
                // 0.04 s at a rate of 1000 is 40 frames of two channels. The result is not
                // checked, since the graph may be broken by then.
                std::vector<float> s(2 * 40);
                h->renderSoundToBuffer(t, t + 0.04, 1000, 2, 4, s.data(), 101, nullptr, 0, nullptr, 0);
            }
        });
    for (int round = 0; round < 40; ++round) {
        UMP_Project* next = m.build();
        UMP_Project* old;
        {
            // The new graph is published before the old one is broken, so only workers that
            // already hold the old handle can meet the break.
            std::lock_guard<std::mutex> lock(current);
            old = owned;
            owned = next;
            shown = UMP_ProjectHandle(next);
        }
        old->renderBreak(1); // freed with its last handle and job
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(current);
        // The test's own handle must go before the last renderBreak, or the graph would outlive
        // the test.
        shown.reset();
    }
    owned->renderBreak(1);
    // Without this check, a run in which every render was declined would pass.
    EXPECT_GT(rendered.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    twCorrector.reset();
}

// Render jobs opened and closed on many threads at once, more than the graph's first records:
// the record table grows while other jobs close (what the ThreadSanitizer run watches), and
// every job gets a record of its own.
TEST(RenderThreads, JobsOpenAndCloseWhileTheRecordTableGrows)
{
    auto* g = new UMP_Project;
    // Keeps the graph alive while the threads open and close jobs on the raw pointer.
    UMP_ProjectHandle held(g);
    constexpr int kOpeners = 12, kRounds = 200;
    std::atomic<int> ready{0}, failed{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kOpeners; ++k)
        threads.emplace_back([&] {
            // A simple barrier: each thread reports in and spins until all twelve have, so the
            // openings really collide.
            ++ready;
            while (ready.load() < kOpeners) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                // Both jobs are open at the same moment, so up to 24 records are in use at once,
                // and equal numbers would mean a shared record.
                const int a = g->renderOn(), b = g->renderOn();
                if (a < 0 || b < 0 || a == b) ++failed;
                g->renderOff(b);
                g->renderOff(a);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    held.reset();
    g->renderBreak(1); // freed now that no job is open
}

TEST(RenderThreads, RecordingAgainstEnumerationResetAndSplits)
{
    ASSERT_TRUE(loadTestPlugin());
    Model m;
    // Only the addresses matter, as six distinct track keys; the contents are never used.
    static char tracks[6];
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; !stop.load() && i < 20000; ++i) {
                const double t = (i % 97) * 0.25;
                // Each key is recorded against the next one modulo 6, so the records close into a
                // ring. The times run from 0 to 24 in steps of 0.25.
                twCorrector.add(&tracks[(i + k) % 6], t, &tracks[(i + k + 1) % 6], t);
            }
        });
    std::vector<double> points = {0, 3, 7, 12, 356400};
    for (int round = 0; round < 200; ++round) {
        twCorrector.enumDependent(&tracks[round % 6], 1, 5, [](void*, double, double) { return 1; });
        if (round % 7 == 0) twCorrector.reset();
        if (round % 5 == 0) {
            // The value stays between 1 and 4, so the list remains in ascending order between 0
            // and 7.
            points[1] = 1 + round % 4;
            twCorrector.splitPointsSet(points.data(), int(points.size()));
        } else if (round % 3 == 0) {
            // This branch reads the timeline and so needs the model lock; the other calls in the
            // loop touch only the corrector.
            XoAccessLocker lock;
            TwumpSplitMake(m.tl);
        }
    }
    stop = true;
    for (auto& t : threads) t.join();
    twCorrector.reset();
    twCorrector.splitPointsSet(nullptr, 0);
}

// A buffer-protocol effect that keeps a counter in its clip's user data and pulls its input,
// whose plug-in does the same: the inner call must not release the outer call's lock.
std::atomic<int> g_lockLost{0};
int counting(t_XoHostInfo* h)
{
    auto* f = h->functions;
    auto* n = static_cast<int*>(f->myClipUserDataGet(h));
    // A plain int is enough because the access to the user data holds the model lock, which keeps
    // the other render threads out.
    if (n) ++*n;
    const intptr_t in = f->myParamInputGet(h, 0, 0);
    if (in) f->myRenderPic(h, in, h->time);
    // Checked after the pull, because the inner call has by then handed back its own user data.
    // The lock must still belong to the outer call.
    if (!TwClipParamAccess::threadHoldsLock()) ++g_lockLost;
    f->myClipUserDataSet(h, n);
    std::memset(h->output, n ? *n & 255 : 0, size_t(h->width) * h->height * 4);
    return 1;
}

TEST(RenderThreads, ClipAccessAgainstModelEdits)
{
    ASSERT_TRUE(loadTestPlugin());
    static TwEffect* e = [] {
        TwEffect* x = makeEffect("Filters/Test/Counting", 2);
        x->df->fieldAdd(DF_INPUT, "in", 1);
        // This is field 1, which the main thread keeps rewriting while the renders run.
        x->df->fieldAdd(DF_DOUBLE, "v", 1);
        x->RenderVideoFunctionRT = reinterpret_cast<void*>(&counting);
        return x;
    }();
    TwProject* p;
    VmTimeline* tl;
    TwClip* topClip;
    TwClip* clip;
    std::vector<int> counters(2, 0);
    {
        XoAccessLocker lock;
        p = new TwProject;
        tl = p->addTimeline(nullptr);
        VmTrack* top = tl->addTrack(nullptr);
        VmTrack* bottom = tl->addTrack(nullptr);
        topClip = TwClip::TwClipNew(e);
        top->clipPlace(topClip, 0, 10);
        clip = TwClip::TwClipNew(e);
        bottom->clipPlace(clip, 0, 10);
        // Field 0 of the bottom clip now takes the top track as its input, so a render of the
        // bottom clip also calls the effect on the top one.
        clip->paramInputSetByIN(0, top);
        // The clips point into a local vector, so it must not be resized while renders run, and
        // the pointers are cleared before the project goes.
        topClip->userData = &counters[0];
        clip->userData = &counters[1];
    }
    UMP_Project* g;
    {
        XoAccessLocker lock;
        g = TwProjectToUMP(tl, 0, 0);
    }
    ASSERT_NE(g, nullptr);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&] {
            Bgra px(8, 8);
            for (int i = 0; i < 200; ++i) {
                QString err;
                EXPECT_EQ(TwumpRenderPicReady(g, px.data(), 1, 1.0 + (i % 5), 0, px.w, px.h, 1.0, 25, &err, 0), 1)
                    << err.toStdString();
                // A lock left behind by a render would also block the editing loop below, which
                // needs it on every pass.
                EXPECT_FALSE(TwClipParamAccess::threadHoldsLock());
            }
            ++done;
        });
    // The edits go on until every worker has finished, so no render runs without competition.
    // Writing the same start again is still a write to the clip, which is all the test needs.
    for (int i = 0; done.load() < kThreads; ++i) {
        XoAccessLocker lock;
        double v = i;
        clip->form()->dataVectorSet(clip->data, 1, 0, 0.0, &v);
        clip->start = 0;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_lockLost.load(), 0);
    {
        XoAccessLocker lock;
        // Every render ran the bottom call once and the top one twice (its input, then its pull).
        EXPECT_EQ(counters[0], 2 * counters[1]);
        // With three threads of 200 renders the bottom counter must be 600 and the top one 1200. A
        // lost increment would show that the lock had a gap.
        EXPECT_EQ(counters[1], kThreads * 200);
        topClip->userData = nullptr;
        clip->userData = nullptr;
    }
    // The graph was built from the project's timeline, so it is deleted first.
    delete g;
    XoAccessLocker lock;
    delete p;
}

TEST(RenderThreads, UserDataAccessHoldsTheModelLockUntilReturned)
{
    kernel();
    static TwEffect* e = makeEffect("Access/Plain");
    TwClip* clip;
    {
        XoAccessLocker lock;
        clip = TwClip::TwClipNew(e);
    }
    TwClipParamAccess a(clip, 0, 0);
    std::atomic<int> other{-1};
    // The attempt runs on a thread of its own, so the answer is that of a thread which does not
    // hold the mutex. Joining makes the result available on return.
    auto tryOther = [&] {
        std::thread t([&] {
            const int r = pthread_mutex_trylock(&XoAccessCS);
            // Zero means the attempt took the mutex, so it must be given back at once or the next
            // check would find it held.
            if (r == 0) pthread_mutex_unlock(&XoAccessCS);
            other = r;
        });
        t.join();
        return other.load();
    };
    {
        UMP_PluginCallScope call;
        a.userDataGet(nullptr);
        EXPECT_NE(tryOther(), 0); // held for the whole plug-in call
        a.returned();
    }
    // The access object still exists here, so the release has to come from the end of the call and
    // not from its destructor.
    EXPECT_EQ(tryOther(), 0);
    XoAccessLocker lock;
    delete clip;
}

} // namespace
