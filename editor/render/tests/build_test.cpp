// Timeline-to-graph builders, immediate renderers and the whole road from a model timeline to
// pictures and sound, judged by numpy and ffprobe.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>

#include "composite_timeline.h"
#include "ffjudge.h"
#include "render_util.h"
#include "twclip.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpdep.h"
#include "umpimmediate.h"
#include "xoaccess.h"
#include "xopic.h"

using namespace rtest;

namespace {

struct Build : ::testing::Test {
    TwProject* p = nullptr;
    VmTimeline* tl = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(loadTestPlugin());
        XoAccessEnter();
        p = new TwProject;
        tl = p->addTimeline(nullptr);
    }
    void TearDown() override
    {
        delete p;
        XoAccessLeave();
    }
    static TwClip* gen(VmTrack* t, double s, double e, int r, int g, int b, double freq = 440)
    {
        return genClip(t, s, e, r, g, b, freq);
    }
    static std::vector<uint8_t> frame(UMP_Project* g, double t, int w = 8, int h = 4, QString* err = nullptr)
    {
        std::vector<uint8_t> px(size_t(w) * h * 4, 0xEE);
        QString e;
        const int r = TwumpRenderPicReady(g, px.data(), 1, t, 0, w, h, 1.0, 25.0, err ? err : &e, 0);
        if (!r) px.clear();
        return px;
    }
};

TEST_F(Build, LowerTracksInFrontAndBlackBeyond)
{
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* bottom = tl->addTrack(nullptr);
    gen(bottom, 0, 5, 10, 20, 30);
    gen(top, 3, 8, 40, 50, 60);
    UMP_Project* g = TwProjectToUMP(tl, 7, 7);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->videoNode->depTag, bottom);
    // Pixel 7 of a row of 8 lies right of the position bar while position < 7/8.
    EXPECT_EQ(frame(g, 4)[7 * 4 + 0], 30);
    EXPECT_EQ(frame(g, 6)[7 * 4 + 0], 60);
    EXPECT_EQ(frame(g, 9)[7 * 4 + 0], 0);
    EXPECT_EQ(frame(g, 9)[7 * 4 + 3], 0); // black, transparent
    delete g;
    // No tracks: a graph with nothing to render.
    VmTimeline* empty = p->addTimeline(nullptr);
    g = TwProjectToUMP(empty, 0, 356400);
    ASSERT_NE(g, nullptr);
    QString err;
    EXPECT_TRUE(frame(g, 0, 8, 4, &err).empty());
    EXPECT_EQ(err, QString("Nothing to render"));
    delete g;
}

TEST_F(Build, TransitionAndFilterChainWiring)
{
    VmTrack* above = tl->addTrack(nullptr);
    VmTrack* t = tl->addTrack(nullptr);
    gen(above, 0, 10, 1, 1, 1);
    TwClip* A = gen(t, 0, 4, 10, 20, 30);
    TwClip* B = gen(t, 4, 7, 40, 50, 60);
    TwClip* T = TwClip::TwClipNew(plugEffect("TestRender Mix"));
    t->transitionPlace(T, 3, 4, 0);
    B->start = 3; // both clips reach across the transition
    TwClip* F1 = TwClip::TwClipNew(plugEffect("TestRender Invert"));
    TwClip* F2 = TwClip::TwClipNew(plugEffect("TestRender Invert"));
    A->filterAdd(F1, nullptr);
    A->filterAdd(F2, nullptr);
    ASSERT_EQ(A->filterFirst(), F1);
    UMP_Project* g = TwProjectToUMP(tl, 0, 0);
    ASSERT_NE(g, nullptr);
    UMP_Node* ts = g->videoNode;
    ASSERT_EQ(ts->kind, UMP_Node::TimeSwitch);
    UMP_Node* aboveNode = ts->defaultNode();
    ASSERT_NE(aboveNode, nullptr);
    EXPECT_EQ(aboveNode->depTag, above);
    // Segments [0, 3) A's top, [3, 4) the transition, [4, 7) B.
    ASSERT_GE(ts->tsSegmentCount, 3);
    UMP_Node* f2 = ts->tsSegments[0].node;
    UMP_Node* mix = nullptr;
    UMP_Node* bNode = nullptr;
    for (int i = 0; i < ts->tsSegmentCount; ++i) {
        if (ts->tsSegments[i].node && ts->tsSegments[i].node->effect == plugEffect("TestRender Mix")) {
            mix = ts->tsSegments[i].node;
            EXPECT_DOUBLE_EQ(ts->tsSegments[i].from, T->start);
            EXPECT_DOUBLE_EQ(ts->tsSegments[i].to, T->end);
        }
        if (ts->tsSegments[i].from <= 5.5 && 5.5 < ts->tsSegments[i].to) bNode = ts->tsSegments[i].node;
    }
    ASSERT_NE(mix, nullptr);
    ASSERT_NE(bNode, nullptr);
    EXPECT_EQ(f2->effect, plugEffect("TestRender Invert"));
    UMP_Node* f1 = f2->paramInputNode(0);
    ASSERT_NE(f1, nullptr);
    UMP_Node* aNode = f1->paramInputNode(0);
    ASSERT_NE(aNode, nullptr);
    EXPECT_EQ(aNode->effect, plugEffect("TestRender Gen"));
    EXPECT_EQ(f2->defaultNode(), f1);
    EXPECT_EQ(f1->defaultNode(), aNode);
    EXPECT_EQ(aNode->defaultNode(), aboveNode); // what lies behind the clip
    EXPECT_EQ(mix->paramInputNode(0), f2);      // the outgoing clip's top node
    EXPECT_EQ(mix->paramInputNode(1), bNode);
    EXPECT_EQ(mix->depTag, t);
    // Two inverts cancel: A's own colour in segment [0, 3).
    EXPECT_EQ(frame(g, 1)[7 * 4], 30);
    EXPECT_EQ(B->effect, plugEffect("TestRender Gen"));
    delete g;
}

// Every filter of a chain: its first input and default the stage before it, its second input
// what lies behind the clip (the clip node's default), for three filters on a clip and for two
// filters on a clip showing a nested timeline (whose stage is the time-scale node and whose
// node's default is the nested timeline's bottom track).
TEST_F(Build, EachInputOfAFilterChain)
{
    VmTrack* above = tl->addTrack(nullptr);
    VmTrack* t = tl->addTrack(nullptr);
    gen(above, 0, 30, 1, 2, 3);
    TwClip* A = gen(t, 0, 4, 10, 20, 30);
    TwClip* F[3];
    for (TwClip*& f : F) {
        f = TwClip::TwClipNew(plugEffect("TestRender Mix"));
        A->filterAdd(f, nullptr);
    }
    VmTimeline* inner = p->addTimeline(nullptr);
    VmTrack* innerTop = inner->addTrack(nullptr);
    VmTrack* innerBottom = inner->addTrack(nullptr);
    gen(innerTop, 0, 10, 4, 5, 6);
    gen(innerBottom, 0, 10, 7, 8, 9);
    TwClip* nest = TwClip::TwClipNew(nullptr);
    t->clipPlace(nest, 10, 20);
    ASSERT_EQ(nest->subProjectSet(inner, 0, 10), 1);
    TwClip* G[2];
    for (TwClip*& f : G) {
        f = TwClip::TwClipNew(plugEffect("TestRender Mix"));
        nest->filterAdd(f, nullptr);
    }
    UMP_Project* g = TwProjectToUMP(tl, 0, 0);
    ASSERT_NE(g, nullptr);
    UMP_Node* ts = g->videoNode;
    UMP_Node* aboveNode = ts->defaultNode();
    ASSERT_NE(aboveNode, nullptr);
    ASSERT_EQ(aboveNode->depTag, above);
    auto segmentAt = [&](double m) -> UMP_Node* {
        for (int i = 0; i < ts->tsSegmentCount; ++i)
            if (ts->tsSegments[i].from <= m && m < ts->tsSegments[i].to) return ts->tsSegments[i].node;
        return nullptr;
    };
    // The clip's chain, from the top stage down.
    UMP_Node* stage = segmentAt(2);
    ASSERT_NE(stage, nullptr);
    std::vector<UMP_Node*> chain;
    for (int k = 0; k < 3; ++k) {
        chain.insert(chain.begin(), stage);
        stage = stage->paramInputNode(0);
        ASSERT_NE(stage, nullptr) << "filter " << 3 - k;
    }
    UMP_Node* clipNode = stage;
    EXPECT_EQ(clipNode->effect, plugEffect("TestRender Gen"));
    EXPECT_EQ(clipNode->defaultNode(), aboveNode);
    UMP_Node* before = clipNode;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("filter " + std::to_string(k + 1));
        EXPECT_EQ(chain[size_t(k)]->effect, plugEffect("TestRender Mix"));
        ASSERT_EQ(chain[size_t(k)]->paramInputs(), 2);
        EXPECT_EQ(chain[size_t(k)]->paramInputNode(0), before);
        EXPECT_EQ(chain[size_t(k)]->paramInputNode(1), aboveNode);
        EXPECT_EQ(chain[size_t(k)]->defaultNode(), before);
        before = chain[size_t(k)];
    }
    // Each Mix at its middle blends the stage before it half and half with the track above:
    // 30 -> 16 -> 9 -> 6.
    EXPECT_EQ(frame(g, 2)[7 * 4], 6);
    // The nested clip's chain.
    UMP_Node* g2 = segmentAt(15);
    ASSERT_NE(g2, nullptr);
    UMP_Node* g1 = g2->paramInputNode(0);
    ASSERT_NE(g1, nullptr);
    UMP_Node* outer = g1->paramInputNode(0);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->kind, UMP_Node::TimeScale);
    UMP_Node* bottom = outer->defaultNode();
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->depTag, innerBottom);
    EXPECT_EQ(g1->paramInputNode(1), bottom);
    EXPECT_EQ(g2->paramInputNode(1), bottom);
    EXPECT_EQ(g1->defaultNode(), outer);
    EXPECT_EQ(g2->defaultNode(), g1);
    delete g;
}

// A nested timeline inside a nested timeline: each level's gaps show what lies behind its clip
// there, the track above within its own timeline first, the level outside only when its track
// is the top one.
TEST_F(Build, NestingTwoDeep)
{
    // Innermost: a Make clip on [0, 5), nothing after.
    VmTimeline* l2 = p->addTimeline(nullptr);
    VmTrack* l2t = l2->addTrack(nullptr);
    TwClip* make = TwClip::TwClipNew(plugEffect("TestRender Make"));
    l2t->clipPlace(make, 0, 5);
    // Middle: a generator on the top track over [0, 20); the innermost nested on the bottom track
    // over [0, 10), and a second use of it on a top track of its own timeline.
    VmTimeline* l1 = p->addTimeline(nullptr);
    VmTrack* l1top = l1->addTrack(nullptr);
    VmTrack* l1bottom = l1->addTrack(nullptr);
    gen(l1top, 0, 20, 11, 12, 13);
    TwClip* n2 = TwClip::TwClipNew(nullptr);
    l1bottom->clipPlace(n2, 0, 10);
    ASSERT_EQ(n2->subProjectSet(l2, 0, 10), 1);
    VmTimeline* l1b = p->addTimeline(nullptr);
    VmTrack* l1bOnly = l1b->addTrack(nullptr);
    TwClip* n2b = TwClip::TwClipNew(nullptr);
    l1bOnly->clipPlace(n2b, 0, 10);
    ASSERT_EQ(n2b->subProjectSet(l2, 0, 10), 1);
    // Outer: a generator on the top track; the middle timeline on [0, 20), the second one on [20, 30).
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* t = tl->addTrack(nullptr);
    gen(top, 0, 40, 21, 22, 23);
    TwClip* n1 = TwClip::TwClipNew(nullptr);
    t->clipPlace(n1, 0, 20);
    ASSERT_EQ(n1->subProjectSet(l1, 0, 20), 1);
    TwClip* n1b = TwClip::TwClipNew(nullptr);
    t->clipPlace(n1b, 20, 30);
    ASSERT_EQ(n1b->subProjectSet(l1b, 0, 10), 1);
    UMP_Project* g = TwProjectToUMP(tl, 0, 0);
    ASSERT_NE(g, nullptr);
    // Outer 2: the middle timeline at 2, the innermost at 2: Make paints red = 200.
    EXPECT_EQ(frame(g, 2)[2], 200);
    // Outer 7: the innermost has a gap at 7; behind its clip lies the middle timeline's top track.
    EXPECT_EQ(frame(g, 7)[7 * 4], 13);
    // Outer 15: the middle timeline's bottom track has a gap; its top track shows.
    EXPECT_EQ(frame(g, 15)[7 * 4], 13);
    // Outer 22: the second middle timeline at 2, the innermost at 2.
    EXPECT_EQ(frame(g, 22)[2], 200);
    // Outer 27: the innermost's gap, on the top track of a middle timeline with nothing above:
    // the outer top track shows.
    EXPECT_EQ(frame(g, 27)[7 * 4], 23);
    // The same in the graph: the inner time-scale node of each innermost use and its default.
    UMP_Node* l1topNode = nullptr;
    for (UMP_Node* n = g->nodes; n; n = n->next)
        if (n->kind == UMP_Node::TimeSwitch && n->depTag == l1top) l1topNode = n;
    ASSERT_NE(l1topNode, nullptr);
    int innermostUses = 0;
    for (UMP_Node* n = g->nodes; n; n = n->next) {
        if (n->kind != UMP_Node::TimeSwitch || n->depTag != l2t) continue;
        ++innermostUses;
        UMP_Node* innerScale = n->defaultNode(); // the innermost track falls back to its clip's inner node
        ASSERT_NE(innerScale, nullptr);
        ASSERT_EQ(innerScale->kind, UMP_Node::TimeScale);
        UMP_Node* d = innerScale->defaultNode();
        ASSERT_NE(d, nullptr);
        if (d == l1topNode) continue;
        // The second use: behind is the middle level's inner node, which falls back to the outer top.
        ASSERT_EQ(d->kind, UMP_Node::TimeScale);
        ASSERT_NE(d->defaultNode(), nullptr);
        EXPECT_EQ(d->defaultNode()->depTag, top);
    }
    EXPECT_EQ(innermostUses, 2);
    delete g;
}

TEST_F(Build, InputResolutionByTrack)
{
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* mid = tl->addTrack(nullptr);
    VmTrack* low = tl->addTrack(nullptr);
    gen(top, 0, 10, 5, 5, 5);
    gen(low, 0, 10, 6, 6, 6);
    struct Row {
        VmTrack* input;
        const char* expect;
    } rows[] = {{top, "top"}, {low, "black"}, {mid, "black"}, {VmTrack::TRACKback, "top"}, {nullptr, "black"}};
    for (const auto& r : rows) {
        TwClip* c = TwClip::TwClipNew(plugEffect("TestRender Invert"));
        mid->clipPlace(c, 0, 10);
        c->paramInputSetByIN(0, r.input);
        UMP_Project* g = TwProjectToUMP(tl, 0, 0);
        ASSERT_NE(g, nullptr);
        UMP_Node* midNode = g->videoNode->defaultNode();
        UMP_Node* cn = midNode->tsSegments[0].node;
        UMP_Node* in = cn->paramInputNode(0);
        ASSERT_NE(in, nullptr) << r.expect;
        if (std::string(r.expect) == "top") {
            EXPECT_EQ(in->depTag, top);
        } else {
            EXPECT_EQ(in->effect, nullptr) << "the black node";
        }
        delete g;
        c->removeFromAll();
        delete c;
    }
}

// Inputs with no track chosen, by the effect's kind and protocol.
TEST_F(Build, UnchosenInputsByEffectKind)
{
    auto kinded = [](const char* name, int type, bool make) {
        TwEffect* e = makeEffect(name, type);
        e->df->fieldAdd(DF_INPUT, "a", 1);
        e->df->fieldAdd(DF_INPUT, "b", 1);
        if (make)
            e->MakeVideoUMP = reinterpret_cast<void*>(+[](t_XoHostInfo*, TwVideoOne*) { return 1; });
        else
            e->RenderVideoFunctionRT = reinterpret_cast<void*>(+[](t_XoHostInfo*) { return 1; });
        return e;
    };
    struct Row {
        TwEffect* e;
        bool blackA, blackB;
    } rows[] = {{kinded("Kind/Transition", 3, false), true, true},
                {kinded("Kind/Transition Make", 3, true), false, false},
                {kinded("Kind/Filter", 2, false), true, false},
                {kinded("Kind/Generator", 1, false), false, false}};
    VmTrack* t = tl->addTrack(nullptr);
    for (const auto& r : rows) {
        TwClip* c = TwClip::TwClipNew(r.e);
        t->clipPlace(c, 0, 10);
        UMP_Project* g = TwProjectToUMP(tl, 0, 0);
        ASSERT_NE(g, nullptr);
        UMP_Node* n = g->videoNode->tsSegments[0].node;
        UMP_Node* a = n->paramInputNode(0);
        UMP_Node* b = n->paramInputNode(1);
        EXPECT_EQ(a != nullptr, r.blackA) << r.e->name.toStdString();
        EXPECT_EQ(b != nullptr, r.blackB) << r.e->name.toStdString();
        if (a) {
            EXPECT_EQ(a->effect, nullptr);
        }
        delete g;
        c->removeFromAll();
        delete c;
    }
}

TEST_F(Build, BufferFieldReachesTheNodeAsABlock)
{
    TwEffect* e = makeEffect("Form/Buffer");
    e->df->fieldAdd(DF_BUFFER, "b", 1);
    e->RenderVideoFunctionRT = reinterpret_cast<void*>(+[](t_XoHostInfo*) { return 1; });
    TwClip* c = TwClip::TwClipNew(e);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    e->df->dataAllocbufSet(c->data, 0, 0, bytes, 10);
    UMP_Project* g = TwClipToUMP(c, 1);
    ASSERT_NE(g, nullptr);
    UMP_Node* n = g->videoNode;
    uint32_t total = 0;
    std::memcpy(&total, n->paramPtrGet(0), 4);
    EXPECT_EQ(total, 14u);
    uint8_t out[16] = {};
    EXPECT_EQ(n->paramBufferGet(0, out, 16), 10);
    EXPECT_EQ(std::memcmp(out, bytes, 10), 0);
    EXPECT_EQ(n->defaultNode(), nullptr); // one-clip graphs resolve no default
    delete g;
    delete c;
}

// A curve field reaches the effect with the value the data form gives back, the value the
// effects window shows: a FloatA curve holds fractions of its limits, an angle holds turns as
// they are, also when it was declared without limits (0 to 360).
TEST_F(Build, CurveFieldsReachTheEffectAsTheFormGivesThem)
{
    TwEffect* e = makeEffect("Form/Curves");
    DForm* f = e->df;
    struct Field {
        int type;
        double bottom, top;
        double value; // as the controls write it
    } fields[] = {{DF_FLOATA, 0.0, 360.0, 90.0},  {DF_FLOATA, 0.0, 1.0, 0.25},   {DF_ANGLE, 0.0, 360.0, 0.25},
                  {DF_ANGLE, 0.0, 360.0, 1.125}, {DF_ANGLE, 0.0, 1.0, 0.625},   {DF_ANGLE, -2.0, 2.0, -0.5}};
    for (const Field& d : fields) {
        const int i = f->fieldAdd(d.type, "v", 1);
        f->paramSetDimensions(i, d.bottom, d.top, 0);
    }
    e->RenderVideoFunctionRT = reinterpret_cast<void*>(+[](t_XoHostInfo*) { return 1; });
    TwClip* c = TwClip::TwClipNew(e);
    for (int i = 0; i < int(std::size(fields)); ++i) {
        double v[3] = {fields[i].value, 0, 0};
        ASSERT_EQ(f->dataVectorNearestSet(c->data, i, 0, 0.0, v), 1);
    }
    UMP_Project* g = TwClipToUMP(c, 1);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < int(std::size(fields)); ++i) {
        double shown[3] = {0, 0, 0};
        ASSERT_EQ(f->dataVectorGet(c->data, i, 0, 0.5, shown), 1);
        EXPECT_NEAR(shown[0], fields[i].value, 1e-9) << "field " << i;
        EXPECT_NEAR(g->videoNode->paramFloatGet(i, 0, 0.5, nullptr), fields[i].value, 1e-9) << "field " << i;
    }
    delete g;
    delete c;
}

TEST_F(Build, NestedTimelineOnAnAudioTrackPassesVideoOn)
{
    VmTimeline* inner = p->addTimeline(nullptr);
    VmTrack* video = inner->addTrack(nullptr);
    TwClip* src = TwClip::TwClipNew(plugEffect("TestRender Make"));
    video->clipPlace(src, 0, 10);
    VmTrack* above = tl->addTrack(nullptr);
    VmTrack* audio = tl->addTrack(nullptr);
    audio->kind = 2;
    gen(above, 0, 30, 70, 80, 90);
    TwClip* nest = TwClip::TwClipNew(nullptr);
    audio->clipPlace(nest, 0, 10);
    ASSERT_EQ(nest->subProjectSet(inner, 0, 10), 1);
    UMP_Project* g = TwProjectToUMP(tl, 0, 0);
    ASSERT_NE(g, nullptr);
    bool ignored = false;
    for (UMP_Node* n = g->nodes; n; n = n->next) ignored |= n->depTag == video && n->videoIgnored;
    EXPECT_TRUE(ignored);
    delete g;
}

TEST_F(Build, NestedTimelineMapsTime)
{
    VmTimeline* inner = p->addTimeline(nullptr);
    VmTrack* it = inner->addTrack(nullptr);
    TwClip* src = TwClip::TwClipNew(plugEffect("TestRender Make"));
    it->clipPlace(src, 0, 9); // a gap in the nested timeline from 9 on
    VmTrack* above = tl->addTrack(nullptr);
    VmTrack* t = tl->addTrack(nullptr);
    gen(above, 0, 30, 70, 80, 90);
    TwClip* nest = TwClip::TwClipNew(nullptr);
    t->clipPlace(nest, 10, 20);
    ASSERT_EQ(nest->subProjectSet(inner, 2, 12), 1);
    UMP_Project* g = TwProjectToUMP(tl, 0, 0);
    ASSERT_NE(g, nullptr);
    // Outer 15 renders the nested timeline at 7: Make paints R = local time * 100.
    EXPECT_EQ(frame(g, 15)[2], uint8_t(700 & 255));
    // Outer 18 is nested 10, a gap there: the outer track above renders at 18.
    EXPECT_EQ(frame(g, 18)[7 * 4], 90);
    delete g;
    EXPECT_EQ(TwClipParamsNumber(nest, -1), 0);
}

TEST_F(Build, ParamsNumberCountsItems)
{
    TwEffect* e = makeEffect("Form/Count");
    e->df->fieldAdd(DF_LONG, "l", 1);
    e->df->fieldAdd(DF_DATASET, "s", 1);
    e->df->fieldAdd(DF_INPUTS, "i", 1);
    TwClip* c = TwClip::TwClipNew(e);
    for (int i = 0; i < 3; ++i) e->df->DataSetItemAdd(c->data, 1, DF_KEYFLOAT, "k", 0, nullptr, nullptr);
    auto* in = reinterpret_cast<_XoParamInputs*>(e->df->dataValuePtrGet(c->data, 2, 0));
    std::free(in->refs);
    in->refs = static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)));
    in->count = 2;
    EXPECT_EQ(TwClipParamsNumber(c, -1), 8);
    EXPECT_EQ(TwClipParamsNumber(c, 2), 6);
    delete c;
}

TEST_F(Build, RenderClipFramesOfATransition)
{
    TwClip* mix = TwClip::TwClipNew(plugEffect("TestRender Mix"));
    t_XoPic* a = XoPicCreate(4, 2, 32);
    t_XoPic* b = XoPicCreate(4, 2, 32);
    for (int i = 0; i < 8; ++i) {
        a->pix32[i] = _color_t{0, 0, 0, 255};
        b->pix32[i] = _color_t{200, 200, 200, 255};
    }
    t_XoPic* pics[4] = {};
    ASSERT_EQ(TwRenderClip(mix, pics, 4, 4, 2, a, b), 1);
    const int expected[4] = {0, 50, 100, 150}; // positions 0, 0.25, 0.5, 0.75
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(pics[i], nullptr);
        EXPECT_EQ(pics[i]->pix32[0].b, expected[i]) << i;
        XoPicDelete(pics[i]);
    }
    TwEffect* internal = TwEffect::TwEffectFindSign("TwRenderClip_internal", nullptr);
    ASSERT_NE(internal, nullptr);
    // Pictures of another size are scaled; the effect is made once.
    t_XoPic* big = XoPicCreate(9, 5, 32);
    for (int i = 0; i < 45; ++i) big->pix32[i] = _color_t{77, 88, 99, 255};
    ASSERT_EQ(TwRenderClip(mix, pics, 2, 4, 2, big, nullptr), 1);
    EXPECT_EQ(TwEffect::TwEffectFindSign("TwRenderClip_internal", nullptr), internal);
    // Position 0 shows A scaled to the frame; at 0.5 half of it over B's zero bytes.
    EXPECT_EQ(pics[0]->pix32[7].b, 77);
    EXPECT_EQ(pics[0]->pix32[7].a, 255);
    EXPECT_EQ(pics[1]->pix32[7].b, 38);
    XoPicDelete(pics[0]);
    XoPicDelete(pics[1]);
    XoPicDelete(big);
    XoPicDelete(a);
    XoPicDelete(b);
    delete mix;
}

TEST_F(Build, RenderNowComposesTheWholeTimeline)
{
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* bottom = tl->addTrack(nullptr);
    gen(top, 0, 10, 40, 50, 60, 1000);
    gen(bottom, 0, 2, 10, 20, 30, 440);
    VaVavureCall call;
    Bgra out(8, 4);
    t_XoHostInfo* h = call.hi();
    h->output = out.data();
    ASSERT_EQ(TwumpRenderPicNow(h, top, 5, 0, 8, 4, 1.0, 32, 25), 1);
    EXPECT_EQ(out.at(7, 0)[0], 60); // the top track shows where the bottom one has no clip
    ASSERT_EQ(TwumpRenderPicNow(h, top, 1, 0, 8, 4, 1.0, 32, 25), 1);
    EXPECT_EQ(out.at(7, 0)[0], 30);
    std::vector<float> s(2 * 100);
    ASSERT_EQ(TwumpRenderSoundNow(h, top, 1.0, 1.1, 1000, 2, s.data()), 1);
    EXPECT_NEAR(s[2 * 1], 0.5 * std::sin(2 * M_PI * 440 * 1001 / 1000.0), 1e-5);
    VmTrack loose(nullptr, 99);
    EXPECT_EQ(TwumpRenderPicNow(h, &loose, 0, 0, 8, 4, 1.0, 32, 25), 0);
    EXPECT_EQ(TwumpRenderSoundNow(h, &loose, 0, 1, 1000, 2, s.data()), 0);
}

TEST_F(Build, SplitPointsAndDependencyCallback)
{
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* bottom = tl->addTrack(nullptr);
    gen(top, 0, 10, 1, 2, 3);
    gen(bottom, 2, 5, 1, 2, 3);
    twCorrector.reset();
    TwumpSplitMake(tl);
    EXPECT_EQ(twCorrector.splitPoints->points(), 5); // 0, 2, 5, 10, 356400
    UMP_Project* g = TwProjectToUMP(tl, 0, 0);
    TwumpDependencySet(g);
    frame(g, 7); // the bottom track falls back to the top one at 7
    std::vector<std::string> seen;
    static std::vector<std::string>* sink;
    sink = &seen;
    twCorrector.enumDependent(top, 6, 8, [](void* key, double a, double b) {
        sink->push_back(std::to_string(reinterpret_cast<uintptr_t>(key) & 0xff) + " " + std::to_string(a) + " " +
                        std::to_string(b));
        return 1;
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::to_string(reinterpret_cast<uintptr_t>(bottom) & 0xff) + " 5.000000 10.000000");
    twCorrector.reset();
    delete g;
    TwRenderRamProxySet(5);
    EXPECT_EQ(TwRenderRamProxyGet(), 5u);
    TwRenderRamProxySet(8192000);
}

// The whole road: a timeline of two generator clips on two tracks with a filter and a
// transition at 720 x 576, judged by a numpy composite of the effects' formulas; its sound
// across a switch boundary as WAV, judged by ffprobe and a numpy sine.
TEST_F(Build, TimelineAgainstNumpyComposite)
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status != 0) GTEST_SKIP() << "numpy missing";
    CompositeTimeline ct(tl);
    TwClip* A = ct.A;
    TwClip* B = ct.B;
    ASSERT_EQ(ct.T->trackp, ct.bottom);
    UMP_Project* g = TwProjectToUMP(tl, 0, 356400);
    ASSERT_NE(g, nullptr);
    QTemporaryDir dir;
    const std::string raw = dir.filePath("frames.bgra").toStdString();
    {
        std::ofstream out(raw, std::ios::binary);
        for (double t : {1.0, 2.0, 3.75}) {
            std::vector<uint8_t> px = frame(g, t, 720, 576);
            ASSERT_EQ(px.size(), size_t(720) * 576 * 4) << t;
            out.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
        }
    }
    const std::string judge = VM_SOURCE_DIR "/composite_judge.py";
    auto v = vmtest::run({"/usr/bin/python3", judge, "video", raw, "720", "576", std::to_string(A->end),
                          std::to_string(B->start), std::to_string(B->end)},
                         true);
    EXPECT_EQ(v.output, "maxdiff 0\n");

    // One second of 48 kHz stereo 16-bit sound over [1, 2): the filter half, then the top track
    // behind the transition.
    const unsigned rate = 48000;
    std::vector<int16_t> pcm(size_t(rate) * 2);
    QString err;
    ASSERT_EQ(g->renderSoundToBuffer(1.0, 2.0, rate, 2, 2, pcm.data(), 102, nullptr, 0, &err, 0), 1)
        << err.toStdString();
    const std::string wav = dir.filePath("sound.wav").toStdString();
    {
        std::ofstream out(wav, std::ios::binary);
        auto u32 = [&](uint32_t x) { out.write(reinterpret_cast<const char*>(&x), 4); };
        auto u16 = [&](uint16_t x) { out.write(reinterpret_cast<const char*>(&x), 2); };
        const uint32_t bytes = uint32_t(pcm.size() * 2);
        out.write("RIFF", 4);
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(rate);
        u32(rate * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
    }
    vmtest::Probe pr = vmtest::probe(wav);
    ASSERT_TRUE(pr.ok) << pr.error;
    ASSERT_EQ(pr.streams.size(), 1u);
    EXPECT_EQ(pr.streams[0].getInt("sample_rate"), 48000);
    EXPECT_EQ(pr.streams[0].getInt("channels"), 2);
    EXPECT_NEAR(std::stod(pr.streams[0].get("duration")), 1.0, 1e-3);
    auto s = vmtest::run({"/usr/bin/python3", judge, "sound", wav, std::to_string(rate)}, true);
    ASSERT_EQ(s.output.rfind("maxdiff ", 0), 0u) << s.output;
    EXPECT_LE(std::stoi(s.output.substr(8)), 1);
    delete g;
}

} // namespace
