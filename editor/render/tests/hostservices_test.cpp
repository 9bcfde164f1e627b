// The render-graph host services seen from a plug-in callback.
#include <gtest/gtest.h>

#include <functional>

#include "render_util.h"
#include "umphost.h"
#include "twaudioone.h"
#include "xopic.h"
#include "xosound.h"

using namespace rtest;

namespace {

// The body the test plug-in callback runs (buffer protocol), set per test.
std::function<int(t_XoHostInfo*)> g_body;
// An effect stores a plain function address, which cannot carry captures. This fixed function
// forwards to whatever g_body holds, and answers 1 when it is empty.
int body(t_XoHostInfo* h) { return g_body ? g_body(h) : 1; }

struct Host : ::testing::Test {
    UMP_Project* g = nullptr;
    UMP_Node* n = nullptr;
    UMP_Node* gen = nullptr;
    std::vector<std::tuple<double, double>> deps;
    // The dependency callback and several test bodies capture nothing, so they reach the running
    // fixture through this pointer. SetUp() points it at the current test.
    static Host* self;
    void SetUp() override
    {
        ASSERT_TRUE(loadTestPlugin());
        // The effect is built once and reused by later tests, which works because body() looks up
        // g_body at each call.
        static TwEffect* e = [] {
            TwEffect* x = makeEffect("Filters/Test/Probe");
            x->RenderVideoFunctionRT = reinterpret_cast<void*>(&body);
            return x;
        }();
        g = new UMP_Project;
        self = this;
        // Stores the time at which the input was used, then the time of the node using it.
        g->dependencyCallback = [](void*, void*, double used, void*, double user) {
            self->deps.emplace_back(used, user);
            return 1;
        };
        gen = new UMP_Node(g, plugEffect("TestRender Make"));
        gen->timeSegmentSet(0, 100);
        n = new UMP_Node(g, e);
        // The segment starts at 10, so local time 0.5 in this node is timeline time 10.5. The
        // generator starts at 0, where both times agree.
        n->timeSegmentSet(10, 20);
        n->paramsSet(5);
        n->paramSet(0, 11, static_cast<void*>(const_cast<char*>("text")));
        n->paramSet(1, 15, 1.5);
        n->paramSet(2, 3, 9);
        n->paramSet(3, 30, gen);
        n->paramSet(4, 32, _color_t{1, 2, 3, 4});
        g->renderVideoNodeSet(n);
    }
    void TearDown() override
    {
        g_body = nullptr;
        delete g;
    }
    // Renders n with f as its callback and returns the render's result. The default time 12 lies
    // inside n's segment [10, 20), and the 4 x 2 buffer sets the size that pulled pictures are
    // checked against.
    int run(std::function<int(t_XoHostInfo*)> f, double t = 12)
    {
        g_body = std::move(f);
        Bgra px(4, 2);
        return g->renderVideoToBuffer(t, 0, px.w, px.h, 1.0, 25, px.data(), 1, nullptr, 0, nullptr, 0);
    }
    static QString error(t_XoHostInfo* h) { return *TwHostInfoError(h); }
};
Host* Host::self = nullptr;

TEST_F(Host, ParameterReadersAndIndexTest)
{
    run([](t_XoHostInfo* h) {
        XoHostFunctions* f = h->functions;
        EXPECT_EQ(f->myParamIntGet(h, 2, 0), 9);
        EXPECT_EQ(f->myParamFloatGet(h, 1, 0, 0), 1.5);
        _color_t c{};
        EXPECT_EQ(f->myParamColorRGBGet(h, 4, 0, &c, 0), 1);
        // Red is the third of the values that SetUp() put in the colour, hence 3.
        EXPECT_EQ(c.r, 3);
        // An input is handed out as the node's pointer in integer form, and the pull services take
        // it back in that form.
        EXPECT_EQ(f->myParamInputGet(h, 3, 0), reinterpret_cast<intptr_t>(Host::self->gen));
        // A null length pointer gives the node's own text.
        char* own = f->myParamTextGet(h, 0, 0, nullptr, nullptr);
        EXPECT_EQ(own, static_cast<char*>(Host::self->n->paramPtrGet(0)));
        char buf[3];
        // On entry len is the buffer size, on return the full text length. With 3 bytes, "text" is
        // cut to "te" plus the terminator, while len becomes 4, which shows the caller that the
        // text was cut.
        int len = 3;
        EXPECT_EQ(f->myParamTextGet(h, 0, 0, buf, &len), buf);
        EXPECT_EQ(len, 4);
        EXPECT_STREQ(buf, "te");
        // The node has parameters 0 to 4, so index 7 answers 0 and leaves a message in the host
        // record.
        EXPECT_EQ(f->myParamIntGet(h, 7, 0), 0);
        EXPECT_EQ(error(h), QString("Probe tried to access non-existent parameter (7)."));
        EXPECT_EQ(f->myParamKeyCount(h, 1, 0), 0);
        EXPECT_EQ(error(h), QString("Probe tried to call disabled ParamKeyCount()."));
        EXPECT_EQ(f->myParamKeyTime(h, 1, 0, 0), 0.0);
        EXPECT_EQ(error(h), QString("Probe tried to call disabled umpParamKeyTime()."));
        // The index is tested before the disabled call is refused, so -1 gives the parameter
        // message and not the one above.
        EXPECT_EQ(f->myParamKeyTime(h, -1, 0, 0), 0.0);
        EXPECT_EQ(error(h), QString("Probe tried to access non-existent parameter (-1)."));
        // Setters store nothing.
        double v[3] = {1, 2, 3};
        EXPECT_EQ(f->myParamFloatSet(h, 1, 0, 0, 9), 0);
        EXPECT_EQ(f->myParamTCBSet(h, 1, 0, 0, 1, 2, 3), 0);
        EXPECT_EQ(f->myParamColorRGBSet(h, 4, 0, &c, 0), 0);
        EXPECT_EQ(f->myParamInputSet(h, 3, 0, 0), 0);
        EXPECT_EQ(f->myParamIntSet(h, 2, 0, 1), 0);
        EXPECT_EQ(f->myParamTextSet(h, 0, 0, "x"), 0);
        EXPECT_EQ(f->myParamBufferSet(h, 0, 0, "x", 1), 0);
        EXPECT_EQ(f->myParamVectorSet(h, 1, 0, 0, v), 0);
        // Reading the values again shows that the refused setters changed nothing.
        EXPECT_EQ(f->myParamIntGet(h, 2, 0), 9);
        EXPECT_EQ(f->myParamFloatGet(h, 1, 0, 0), 1.5);
        EXPECT_EQ(f->myRenderPicBits, nullptr);
        // No default node is set in this test, so nothing lies behind the node.
        EXPECT_EQ(f->myPreviousTrack(h), nullptr);
        return 1;
    });
}

TEST_F(Host, PicturePullsKeepAndGiveBack)
{
    // The picture counter is global, so the test compares it with its value before the job.
    const int before = PicsAllocated;
    ASSERT_EQ(run([&](t_XoHostInfo* h) {
                  XoHostFunctions* f = h->functions;
                  const intptr_t in = f->myParamInputGet(h, 3, 0);
                  t_XoPic* a = f->myRenderPic(h, in, 3.0);
                  t_XoPic* b = f->myRenderPic(h, in, 4.0);
                  EXPECT_NE(a, nullptr);
                  EXPECT_NE(b, nullptr);
                  // ASSERT macros need a function returning void, so the callback checks by hand
                  // and leaves before it reads a null picture.
                  if (!a || !b) return 0;
                  EXPECT_EQ(a->width, 4);
                  // The generator's segment starts at 0, so local time is 3 and red is 300 & 255 =
                  // 44.
                  EXPECT_EQ(a->pix32[0].r, 300 & 255); // rendered at 3: R = trunc(local time * 100) & 255
                  f->myRenderPicFree(h, a);            // freed at once, not again at the close
                  t_XoPic* mine = XoPicCreate(1, 1, 32);
                  f->myRenderPicFree(h, mine); // not the job's: left alone
                  XoPicDelete(mine);
                  // Another graph's node, and a null node.
                  UMP_Project other;
                  // This node belongs to another project, so the pull must refuse it although the
                  // pointer is not null.
                  auto* foreign = new UMP_Node(&other, UMP_Node::Effect, nullptr);
                  EXPECT_EQ(f->myRenderPic(h, reinterpret_cast<intptr_t>(foreign), 0), nullptr);
                  EXPECT_EQ(error(h), QString("XoRenderPic: illegal XoTrack ptr."));
                  EXPECT_EQ(f->myRenderPic(h, 0, 0), nullptr);
                  EXPECT_EQ(error(h), QString("XoRenderPic: NULL XoTrack ptr."));
                  EXPECT_EQ(f->myRenderSound(h, 0, 0, 1), nullptr);
                  EXPECT_EQ(error(h), QString("XoRenderSound: NULL XoTrack ptr."));
                  return 1;
              }),
              1);
    EXPECT_EQ(PicsAllocated, before); // the job freed b
    ASSERT_GE(deps.size(), 3u);
    // Entry 0 is already there when the first pull is made, so that pull is entry 1. Picture pulls
    // take timeline time: 3.0 stays 3.0.
    EXPECT_EQ(deps[1], std::make_tuple(3.0, 12.0)); // the input at 3 used at the node's 12
}

TEST_F(Host, ContainerAndSoundPulls)
{
    run([&](t_XoHostInfo* h) {
        XoHostFunctions* f = h->functions;
        auto* in = reinterpret_cast<VmTrack*>(f->myParamInputGet(h, 3, 0));
        // A request without a buffer: a new container in local time (0.5 -> 10.5).
        TwVideoOne req;
        std::memset(&req, 0, sizeof req);
        EXPECT_EQ(TwVideoOnePrivateInit(&req, 1, 2, 2, 1.0, 0, nullptr, 0), 1);
        req.frameTime = 0.5;
        TwVideoOne* got = f->myRenderVideoUMP(h, in, &req);
        EXPECT_NE(got, nullptr);
        EXPECT_NE(got, &req);
        if (got) {
            // 10.5 * 100 = 1050, and 1050 & 255 = 26.
            EXPECT_EQ(got->planeBuffer[2], uint8_t(int(10.5 * 100) & 255));
        }
        // The dependency is recorded in timeline time, after the node's start of 10 has been added
        // to the requested 0.5.
        EXPECT_EQ(Host::self->deps.back(), std::make_tuple(10.5, 12.0));
        // Sound: 4-byte floats at the request's rate and channels.
        h->audioRate = 100;
        h->audioChannels = 2;
        t_XoSound* s = f->myRenderSound(h, reinterpret_cast<intptr_t>(in), 0, 1);
        EXPECT_NE(s, nullptr);
        if (s) {
            // One second at rate 100 gives 100 samples. The count is per channel, so two channels
            // do not double it.
            EXPECT_EQ(s->samples, 100u);
            EXPECT_NEAR(s->data[0], 1.0f, 1e-3);
        }
        // An audio request without a buffer that fails is freed and not kept.
        TwAudioOne ar;
        std::memset(&ar, 0, sizeof ar);
        ar.priv = &ar;
        ar.from = 0;
        ar.to = 1;
        ar.layoutId = 102;
        ar.rate = 10;
        ar.channels = 1;
        ar.bits = 24; // no such width: the render fails
        EXPECT_EQ(f->myRenderAudioUMP(h, in, &ar), nullptr);
        EXPECT_EQ(f->myRenderAudioUMP(h, nullptr, &ar), nullptr);
        EXPECT_EQ(error(h), QString("RenderAudioUMP: NULL XoTrack ptr."));
        // The same request is used again after the failure, with only the sample width changed.
        ar.bits = 16;
        TwAudioOne* a = f->myRenderAudioUMP(h, in, &ar);
        EXPECT_NE(a, nullptr);
        if (a) {
            // The generator's first sample is 1.0, which becomes 32767 at 16 bits.
            EXPECT_EQ(reinterpret_cast<int16_t*>(a->buffer)[0], 32767);
        }
        return 1;
    });
}

TEST_F(Host, DepthMakeDataBreakAndUserData)
{
    // Neither start value is an expected answer, so a callback that never ran would fail the
    // checks after the run.
    int sawBreak = -1;
    uintptr_t first = 99;
    run([&](t_XoHostInfo* h) {
        XoHostFunctions* f = h->functions;
        // The container protocol sets no bits per pixel: slot 71 serves only 32 and 64.
        h->bitsPerPixel = 0;
        EXPECT_EQ(f->myRenderPic(h, f->myParamInputGet(h, 3, 0), 0), nullptr);
        EXPECT_EQ(error(h), QString("XoRenderPic: memory allocation error."));
        // Read before it is set: a new job starts with 0.
        first = f->umpMakeDataGet(h);
        f->umpMakeDataSet(h, 77);
        sawBreak = f->myRenderBreak(h);
        int word = 0;
        EXPECT_EQ(f->myClipUserDataSet(h, &word), 1);
        EXPECT_EQ(f->myClipUserDataGet(h), &word);
        return 1;
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(sawBreak, 0);
    // Slot 77 then 76 in a later call of the same job.
    uintptr_t seen = 0;
    TwEffect* twice = makeEffect("Test/Twice");
    // The callback below must convert to a plain function pointer and so may not capture. A static
    // can be named in it without a capture.
    static std::function<int(t_XoHostInfo*)> second;
    second = [&](t_XoHostInfo* h) {
        seen = h->functions->umpMakeDataGet(h);
        return 1;
    };
    // The unary plus turns the lambda into a function pointer, which reinterpret_cast can convert.
    // It could not convert the lambda object itself.
    twice->RenderVideoFunctionRT = reinterpret_cast<void*>(+[](t_XoHostInfo* h) { return second(h); });
    auto* top = new UMP_Node(g, twice);
    top->paramsSet(1);
    top->paramSet(0, 30, n); // n runs first and stores 77
    g->renderVideoNodeSet(top);
    // n now only stores the value, and the effect of the top node reads it. Seeing 77 there shows
    // that the value belongs to the job and not to one node.
    g_body = [](t_XoHostInfo* h) {
        h->functions->umpMakeDataSet(h, 77);
        return 1;
    };
    Bgra px(2, 2);
    ASSERT_EQ(g->renderVideoToBuffer(12, 0, 2, 2, 1.0, 25, px.data(), 1, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(seen, 77u);
}

TEST_F(Host, WhatLiesBehindCanBePulled)
{
    // The default node is what myPreviousTrack() answers, and it can be pulled like a parameter
    // input.
    n->defaultNodeSet(gen);
    const int before = PicsAllocated;
    ASSERT_EQ(run([](t_XoHostInfo* h) {
                  XoHostFunctions* f = h->functions;
                  VmTrack* behind = f->myPreviousTrack(h);
                  EXPECT_EQ(reinterpret_cast<UMP_Node*>(behind), Host::self->gen);
                  t_XoPic* p = f->myRenderPic(h, reinterpret_cast<intptr_t>(behind), h->time);
                  EXPECT_NE(p, nullptr);
                  return p ? 1 : 0;
              }),
              1);
    // The callback did not give the picture back, so the close of the job has to free it.
    EXPECT_EQ(PicsAllocated, before);
}

TEST(HostOutside, NoCallRecordAnswersEmpty)
{
    kernel();
    VaVavureCall call;
    // With a null second argument the record has no render job behind it, so each service must
    // cope without one.
    umpHostInfoPrepare(&call, nullptr);
    t_XoHostInfo* h = call.hi();
    XoHostFunctions* f = h->functions;
    EXPECT_EQ(f->myParamIntGet(h, 0, 0), 0);
    EXPECT_EQ(f->myClipUserDataGet(h), nullptr);
    EXPECT_EQ(f->myRenderBreak(h), 0);
    EXPECT_EQ(f->umpMakeDataGet(h), 0u);
    // Checked before the pulls below, because the readers answer empty values without a message
    // while each pull leaves one.
    EXPECT_TRUE(TwHostInfoError(h)->isEmpty());
    // The handle 1 is no real node, so the missing environment must be noticed before the handle
    // is followed.
    struct Row {
        std::function<void()> call;
        const char* text;
    } rows[] = {{[&] { f->myRenderPic(h, 1, 0); }, "XoRenderPic: incorrect environment."},
                {[&] { f->myRenderSound(h, 1, 0, 1); }, "XoRenderSound: incorrect environment."},
                {[&] { f->myRenderVideoUMP(h, nullptr, nullptr); }, "RenderVideoUMP: incorrect environment."},
                {[&] { f->myRenderAudioUMP(h, nullptr, nullptr); }, "RenderAudioUMP: incorrect environment."},
                {[&] { f->myRenderPicFree(h, nullptr); }, "XoRenderPicFree: incorrect environment."}};
    // All rows share one host record, so each call has to replace the message of the row before.
    for (const auto& r : rows) {
        r.call();
        EXPECT_EQ(*TwHostInfoError(h), QString(r.text));
    }
}

} // namespace
