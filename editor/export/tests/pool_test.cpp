// The export fed by the disk frame pool (the pool runs its render-ahead thread).
#include "export_util.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "xoaccess.h"
#include "xodiskframepool.h"

using namespace xtest;

namespace {

// Shown frames off: the window then draws no scaled pictures (Qt scales large pictures on its
// own pool threads, which the thread checker cannot see into).
struct PoolTest : ExportTest {
    void SetUp() override
    {
        ExportTest::SetUp();
        showExportedFrame = 0;
    }
    // The pool of the tests' 8 x 6, 25 fps pictures over 0 .. 1 s, holding one frame (blue 99)
    // at t; paused.
    static void holdOneFrame(XoDiskFramePool& pool, double t)
    {
        pool.setResolution(8, 6, 1.0, 0);
        pool.setTimeBase(25);
        pool.setRange(0, 1);
        pool.slumber();
        t_XoPic* pic = XoPicCreate(8, 6, 32);
        for (int i = 0; i < 48; ++i) pic->pix32[i] = _color_t{99, 1, 2, 255};
        ASSERT_TRUE(pool.addImage(pic, t, false));
        pool.slumber();
        XoPicDelete(pic);
    }
};

// The pool serves frames only when its settings all equal the preset's; it is paused and woken
// either way.
TEST_F(PoolTest, FramePoolMatch)
{
    XoBRDir = QString::fromStdString(dir);
    struct Case {
        const char* name;
        int w, h;
        double fps, aspect;
        int fields;
        bool used;
    };
    const Case cases[] = {
        {"match", 8, 6, 25, 1.0, 0, true}, {"aspect", 8, 6, 25, 0.9, 0, false}, {"width", 10, 6, 25, 1.0, 0, false},
        {"rate", 8, 6, 30, 1.0, 0, false}, {"fields", 8, 6, 25, 1.0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XoDiskFramePool pool;
        pool.enabled = false;
        pool.setResolution(c.w, c.h, c.aspect, c.fields);
        pool.setTimeBase(c.fps);
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, c.name);
        UMP_Project* g = makeGraph();
        R = Recorder{};
        EXPECT_EQ(run(p, g, 0, 0.08, nullptr, &pool), 1);
        EXPECT_EQ(R.poolSeen == &pool, c.used);
        EXPECT_EQ(RIP->framePool, c.used ? &pool : nullptr);
        delete g;
    }
}

TEST_F(PoolTest, PoolFramesAreTakenNotRendered)
{
    XoBRDir = QString::fromStdString(dir);
    XoDiskFramePool pool;
    ASSERT_NO_FATAL_FAILURE(holdOneFrame(pool, 0.04));
    for (bool viaSlots : {false, true}) {
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, viaSlots ? "pool2" : "pool1");
        UMP_Project* g = makeGraph();
        R = Recorder{};
        R.useSlots = viaSlots;
        g_rendered.clear();
        EXPECT_EQ(run(p, g, 0, 0.12, nullptr, &pool), 1);
        ASSERT_EQ(R.pulls.size(), 3u);
        EXPECT_EQ(R.pulls[0].blue, 0);
        EXPECT_EQ(R.pulls[1].blue, 99) << viaSlots; // frame 1 from the pool
        EXPECT_EQ(R.pulls[2].blue, 2);
        EXPECT_EQ(g_rendered.size(), 2u) << viaSlots;
        delete g;
    }
}

// A saver that asks for coded frames gets the pool's frame rendered. With smart rendering off the
// picture provider clears the request before it looks in the pool; the container provider only
// after, so it still renders.
TEST_F(PoolTest, ACodedRequestPassesThePoolBy)
{
    XoBRDir = QString::fromStdString(dir);
    XoDiskFramePool pool;
    ASSERT_NO_FATAL_FAILURE(holdOneFrame(pool, 0.04));
    const struct Case {
        bool viaSlots;
        int smartOff;
        int blue; // frame 1's: 99 from the pool, 1 rendered
    } cases[] = {{false, 0, 1}, {true, 0, 1}, {false, 1, 99}, {true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.viaSlots ? "slots" : "callbacks") + (c.smartOff ? ", smart rendering off" : ""));
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, "coded-pool");
        UMP_Project* g = makeGraph();
        R = Recorder{};
        R.useSlots = c.viaSlots;
        R.requestCode = 5;
        dontUseSmartRendering = c.smartOff;
        EXPECT_EQ(run(p, g, 0, 0.12, nullptr, &pool), 1);
        ASSERT_EQ(R.pulls.size(), 3u);
        EXPECT_EQ(R.pulls[0].blue, 0);
        EXPECT_EQ(R.pulls[1].blue, c.blue);
        EXPECT_EQ(R.pulls[2].blue, 2);
        delete g;
    }
    dontUseSmartRendering = 0;
}

// With threads to render frames ahead, a frame the pool holds is not rendered by them either.
// The frames rendered ahead are waited for after every pull, so one rendered ahead of the pool's
// frame would show in the graph's list.
TEST_F(PoolTest, APoolFrameIsNotRenderedAheadEither)
{
    XoBRDir = QString::fromStdString(dir);
    const char* had = std::getenv("VM_RENDER_THREADS");
    const std::string old = had ? had : "";
    setenv("VM_RENDER_THREADS", "4", 1);
    XoDiskFramePool pool;
    ASSERT_NO_FATAL_FAILURE(holdOneFrame(pool, 0.08));
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "poolahead");
    UMP_Project* g = makeGraph();
    R = Recorder{};
    R.useSlots = true;
    R.waitAhead = true;
    g_rendered.clear();
    EXPECT_EQ(run(p, g, 0, 0.2, nullptr, &pool), 1);
    ASSERT_EQ(R.pulls.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(R.pulls[size_t(k)].blue, k == 2 ? 99 : k) << k;
    std::vector<double> rendered = g_rendered;
    std::sort(rendered.begin(), rendered.end());
    EXPECT_EQ(rendered, (std::vector<double>{0.0, 0.04, 0.12, 0.16})); // all but the pool's frame 2
    delete g;
    had ? setenv("VM_RENDER_THREADS", old.c_str(), 1) : unsetenv("VM_RENDER_THREADS");
}

// The threads that render ahead serve the whole export: once the first two pulls, rendered by the
// saver's own thread, have shown the step between frames, every frame comes from them.
TEST_F(PoolTest, FramesAfterTheFirstTwoAreRenderedAhead)
{
    const char* had = std::getenv("VM_RENDER_THREADS");
    const std::string old = had ? had : "";
    setenv("VM_RENDER_THREADS", "4", 1);
    TwOutputPreset p;
    fill(p, format("Q video", V), 1, "onceahead");
    UMP_Project* g = makeGraph();
    R = Recorder{};
    R.useSlots = true;
    R.waitAhead = true;
    g_renderedOn.clear();
    EXPECT_EQ(run(p, g, 0, 0.2), 1);
    ASSERT_EQ(R.pulls.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(R.pulls[size_t(k)].blue, k) << k;
    const std::thread::id saver = std::this_thread::get_id();
    EXPECT_EQ(g_renderedOn[0.0], saver);
    for (double t : {0.08, 0.12, 0.16}) {
        ASSERT_EQ(g_renderedOn.count(t), 1u) << t;
        EXPECT_NE(g_renderedOn[t], saver) << t;
    }
    delete g;
    had ? setenv("VM_RENDER_THREADS", old.c_str(), 1) : unsetenv("VM_RENDER_THREADS");
}

// A pool frame that cannot be converted into the saver's container ends the export with the
// conversion's error: the provider hands back nothing and the outcome box tells why.
int g_emptyPull = -2;
int emptyContainerSaver(t_XoHostInfo* hi, t_TwMedia*, XoPicReturnerFn, void*)
{
    TwVideoOne d{};
    if (!TwVideoOnePrivateInit(&d, TW_LAYOUT_BGRA, hi->width, hi->height, hi->pixelAspect, 0, nullptr, 0)) return 1;
    d.frameTime = 0.04;
    std::memset(hi->request, 0, sizeof hi->request);
    g_emptyPull = hi->functions->PicReturnerUMP(hi, nullptr, &d);
    return 1;
}

TEST_F(PoolTest, APoolFrameThatCannotBeConvertedFailsTheExport)
{
    XoBRDir = QString::fromStdString(dir);
    static TwPlugOFormat* f = [] {
        auto* x = new TwPlugOFormat(QStringLiteral("Empty container"), "Empty container", 1, nullptr);
        x->setFileExt("tst");
        x->VideoSaver = reinterpret_cast<void*>(&emptyContainerSaver);
        return x;
    }();
    XoDiskFramePool pool;
    ASSERT_NO_FATAL_FAILURE(holdOneFrame(pool, 0.04));
    TwOutputPreset p;
    fill(p, f, 1, "noconvert");
    UMP_Project* g = makeGraph();
    g_rendered.clear();
    EXPECT_EQ(run(p, g, 0, 0.12, nullptr, &pool), 0);
    EXPECT_EQ(g_emptyPull, 0);
    EXPECT_TRUE(g_rendered.empty()) << "the pool's frame is not rendered instead";
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_TRUE(g_asked[0].text.endsWith("TwVideoOneConvert failed")) << g_asked[0].text.toStdString();
    delete g;
}

// The export pauses the pool for its run and wakes it afterwards: a pool that slept before the
// export renders its stretch ahead once the export has returned.
TEST_F(PoolTest, ThePoolRendersAheadAgainAfterTheExport)
{
    XoBRDir = QString::fromStdString(dir);
    TwProject* project = nullptr;
    VmTimeline* tl = nullptr;
    UMP_Project* poolGraph = nullptr;
    {
        // A plain clip over a filtered one from 2 s: from there on frames need the graph.
        XoAccessLocker lock;
        project = new TwProject;
        tl = project->addTimeline(nullptr);
        VmTrack* top = tl->addTrack(nullptr);
        VmTrack* bottom = tl->addTrack(nullptr);
        top->clipPlace(TwClip::TwClipNew(rtest::plugEffect("TestRender Gen")), 0, 10);
        bottom->clipPlace(TwClip::TwClipNew(rtest::plugEffect("TestRender Gen")), 2, 5);
        bottom->clipMatFirst()->filterAdd(TwClip::TwClipNew(rtest::plugEffect("TestRender Invert")), nullptr);
        poolGraph = TwProjectToUMP(tl, 0, 356400);
    }
    ASSERT_TRUE(poolGraph);
    {
        XoDiskFramePool pool;
        ASSERT_TRUE(pool.ok());
        pool.setResolution(8, 6, 1.0, 0);
        pool.setTimeBase(25); // these put the pool to sleep
        pool.setRange(2, 2.2);
        pool.setVisibleRange(2, 2.2);
        pool.setProject(poolGraph);
        pool.setTimeline(tl);
        TwOutputPreset p;
        fill(p, format("Q video", V), 1, "woken");
        UMP_Project* g = makeGraph();
        EXPECT_EQ(run(p, g, 0, 0.08, nullptr, &pool), 1);
        delete g;
        QElapsedTimer bound;
        bound.start();
        while (pool.storedFrameCount() == 0 && bound.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(pool.storedFrameCount(), 0) << "the pool slept on after the export";
        pool.setProject(nullptr);
    }
    poolGraph->renderBreak(1);
    {
        XoAccessLocker lock;
        delete project;
    }
}

} // namespace
