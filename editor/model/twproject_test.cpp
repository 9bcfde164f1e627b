/*
 * Exercises the edit model through its public calls: timelines, tracks, clips, filters,
 * transitions and nested timelines are built in memory and their links, ids, times and change
 * reports are checked. The fixture takes the model lock, makes three effects and a project with
 * one timeline, and deletes the project before releasing the lock. Two side channels show what the
 * model does to the outside: a recorder logs observer calls as text, and a table keyed by clip
 * holds source trims. The last test stands outside the fixture because it needs the lock not to be
 * held.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "projecttest_util.h"

using namespace vmtest;

namespace {

struct ProjectTest : ::testing::Test {
    Recorder obs;
    Effects fx;
    TwEffect* gen = nullptr;
    TwEffect* trans = nullptr;
    TwEffect* filt = nullptr;
    TwProject* p = nullptr;
    VmTimeline* tl = nullptr;

    void SetUp() override
    {
        // The lock comes first because everything after it, down to the delete in TearDown,
        // changes the model.
        XoAccessEnter();
        superclip();
        gen = fx.make("Gen", "test.gen", 1, 0, true);
        trans = fx.make("Trans", "test.trans", 3, 2);
        filt = fx.make("Filter", "test.filt", 2, 1);
        p = new TwProject;
        tl = p->addTimeline(nullptr);
    }
    void TearDown() override
    {
        // The project goes while the effects its clips refer to still exist; fx and obs are
        // destroyed only after TearDown.
        delete p;
        // The trims are keyed by clip address, and a clip of a later test may get an address used
        // here, so old entries must not survive.
        trims().clear();
        XoAccessLeave();
    }
    // Makes a clip of eff, or of gen when none is given, and places it on t. The track then owns
    // it and deletes it with itself.
    TwClip* place(VmTrack* t, double s, double e, TwEffect* eff = nullptr)
    {
        TwClip* c = TwClip::TwClipNew(eff ? eff : gen);
        t->clipPlace(c, s, e);
        return c;
    }
};

TEST_F(ProjectTest, TimelineIdsAndNames)
{
    EXPECT_EQ(tl->id, 1u);
    EXPECT_EQ(tl->name, QString("Timeline 01"));
    auto* t3 = new VmTimeline;
    t3->id = 3;
    p->addTimeline(t3);
    // Ids 1 and 3 are in use, so the new timeline takes the gap at 2 and not 4.
    EXPECT_EQ(p->addTimeline(nullptr)->id, 2u);
    struct Row {
        unsigned id;
        const char* name;
    } rows[] = {
        {7, "Timeline 07"}, {99, "Timeline 99"}, {100, "Timeline A00"}, {105, "Timeline A05"}, {215, "Timeline B15"}};
    // From 100 on the hundreds become a letter and the rest keeps two digits: 215 is 2 hundreds
    // and 15, giving B15.
    for (auto& r : rows) EXPECT_EQ(TwTimelineDefaultName(r.id), QString(r.name)) << r.id;
    auto* dup = new VmTimeline;
    dup->id = 3;
    EXPECT_EQ(p->addTimeline(dup)->id, 4u); // taken id gets a vacant one
    EXPECT_EQ(p->timelineFind(3), t3);
    EXPECT_TRUE(TwProject::isValid(p));
    EXPECT_FALSE(TwProject::isValid(reinterpret_cast<TwProject*>(&obs)));
}

TEST_F(ProjectTest, TrackIdsOrderAndNumbers)
{
    // Without a given track each new one goes to the bottom, so a stays on top as number 1 and c
    // ends lowest as number 3, while ids simply count up.
    VmTrack* a = tl->addTrack(nullptr);
    VmTrack* b = tl->addTrack(nullptr);
    VmTrack* c = tl->addTrack(nullptr);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(b->name, QString("Track 2"));
    EXPECT_EQ(tl->bottom, c);
    EXPECT_EQ(tl->upperTrack(), a);
    EXPECT_EQ(a->number(), 1);
    EXPECT_EQ(c->number(), 3);
    // The new track goes between a and b. It takes id 4, and b moves from number 2 to 3: numbers
    // follow position, ids stay.
    VmTrack* n = tl->addTrackAbove(b);
    EXPECT_EQ(n->below, b);
    EXPECT_EQ(n->above, a);
    EXPECT_EQ(b->number(), 3);
    EXPECT_EQ(tl->flags & 1u, 1u);
    auto* taken = new VmTrack(tl, 2);
    tl->addTrack(taken);
    EXPECT_EQ(taken->id, 5); // 2, 3 and 4 are taken
    EXPECT_EQ(tl->nextTrackId, 6);
    // Number 0 is below the valid range, which starts at 1, and yields the top track instead of
    // null.
    EXPECT_EQ(tl->trackFindByNumber(0), a);
    EXPECT_EQ(VmTrack::findById(-9), VmTrack::TRACKback);
    EXPECT_NE(VmTrack::TRACKback, nullptr);
}

TEST_F(ProjectTest, ClipIdsTraversalAndIndicator)
{
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* low = tl->addTrack(nullptr);
    TwClip* A = place(top, 0, 10);
    TwClip* B = place(top, 10, 20);
    TwClip* C = place(low, 0, 5);
    TwClip* A1 = TwClip::TwClipNew(filt);
    TwClip* A2 = TwClip::TwClipNew(filt);
    A->filterAdd(A1, nullptr);
    A->filterAdd(A2, nullptr);
    std::vector<TwClip*> order;
    // The walk starts and ends with null. It goes from the top track down, and each clip is
    // followed by its own filters before the next clip of the track.
    for (TwClip* c = tl->clipAllNext(nullptr); c; c = tl->clipAllNext(c)) order.push_back(c);
    EXPECT_EQ(order, (std::vector<TwClip*>{A, A1, A2, B, C}));
    A1->id = 4;
    C->id = 9;
    A->id = 2;
    B->id = 3;
    // The answer lies past the largest id, 9, so it is 10 even though some ids between 4 and 9 are
    // free. A start of 12 is already past it and comes back unchanged.
    EXPECT_EQ(tl->findNextClipId(1), 10u);
    EXPECT_EQ(tl->findNextClipId(12), 12u);
    // Inside B only, at 15, the value is 4. At 10, where A ends and B starts, the two low bits are
    // added: 4 + 3 = 7.
    EXPECT_EQ(tl->timeIndicator(10), 7);
    EXPECT_EQ(tl->timeIndicator(15), 4);
    EXPECT_EQ(tl->timeIndicator(25), 0);
    TwClip* A3 = TwClip::TwClipNew(filt);
    // The second argument names the filter to insert before; null appends, as the order above
    // shows.
    A->filterAdd(A3, A1);
    EXPECT_EQ(A->filterFirst(), A3);
    EXPECT_EQ(A3->filterNext(), A1);
    EXPECT_EQ(A1->track(), top);
    EXPECT_EQ(A1->timeline(), tl);
    EXPECT_EQ(A1->project(), p);
    // The result counts clips, not effects: A, B, C and the three filters make 6. The used field
    // is a mark, 1 for filt despite its three clips.
    EXPECT_EQ(p->markUsedEffects(), 6);
    EXPECT_EQ(filt->used, 1);
    EXPECT_EQ(trans->used, 0);
}

TEST_F(ProjectTest, FindByTimeAndFreeGaps)
{
    VmTrack* t = tl->addTrack(nullptr);
    double f, to;
    // An empty track is free without an upper bound, which is reported as TW_TIME_END.
    EXPECT_EQ(t->freeSegment(3, &f, &to), 1);
    EXPECT_EQ(to, TW_TIME_END);
    EXPECT_EQ(t->freeSegmentMat(3, &f, &to), 1);
    EXPECT_EQ(t->freeSegmentTrans(3, &f, &to), 1);
    TwClip* A = place(t, 0, 10);
    TwClip* B = place(t, 10, 20);
    EXPECT_EQ(t->clipFindByTime(10), B);
    // Times are compared with a small tolerance: 0.000005 s before the cut counts as the cut
    // itself and finds the later clip.
    EXPECT_EQ(t->clipFindByTime(9.999995), B);
    EXPECT_EQ(t->clipFindByTime(5), A);
    struct Row {
        double t;
        int r;
        double from, to;
    } rows[] = {{10, 1, 10, 10}, {5, 0, 5, 5}, {0, 0, 0, 0}, {25, 1, 20, TW_TIME_END}};
    // Touching clips still have a free segment of zero length at their cut, 10 to 10. Inside a
    // clip the result is 0 and both bounds are set to the asked time.
    for (auto& r : rows) {
        EXPECT_EQ(t->freeSegment(r.t, &f, &to), r.r) << r.t;
        EXPECT_DOUBLE_EQ(f, r.from) << r.t;
        EXPECT_DOUBLE_EQ(to, r.to) << r.t;
    }
    // Setting the field directly skips placement, so no neighbour or trim is adjusted and a plain
    // gap of 10 to 15 appears.
    B->start = 15; // A 0..10, B 15..20
    EXPECT_EQ(t->freeSegmentMat(12, &f, &to), 1);
    EXPECT_DOUBLE_EQ(f, 10);
    EXPECT_DOUBLE_EQ(to, 15);
    EXPECT_EQ(t->freeSegment(12, &f, &to), 1);
    EXPECT_DOUBLE_EQ(f, 10);
    EXPECT_DOUBLE_EQ(to, 15);
}

TEST_F(ProjectTest, HalfOpenTransitionCountsAsFree)
{
    VmTrack* t = tl->addTrack(nullptr);
    TwClip* B = place(t, 10, 20);
    TwClip* T = TwClip::TwClipNew(trans);
    t->transitionPlace(T, 8, 12, 0);
    EXPECT_EQ(t->first, T);
    EXPECT_EQ(T->sourceOut(), B);
    EXPECT_EQ(T->sourceIn(), nullptr);
    double f, to;
    // T has no clip on its incoming side, so the free range runs on to T's end at 12, although B
    // itself now starts at 8.
    EXPECT_EQ(t->freeSegmentMat(5, &f, &to), 1);
    EXPECT_DOUBLE_EQ(f, 0);
    EXPECT_DOUBLE_EQ(to, 12);
    EXPECT_EQ(t->transitionFind(9), T);
    EXPECT_DOUBLE_EQ(B->start, 8); // the B side reaches back to the transition's start
    EXPECT_EQ(t->clipMatFind(9), B);
}

TEST_F(ProjectTest, PlacementOrderAndIds)
{
    VmTrack* t = tl->addTrack(nullptr);
    TwClip* a = place(t, 0, 10);
    TwClip* shorter = place(t, 0, 5);
    TwClip* longer = place(t, 0, 15);
    // Clips with the same start are ordered by end: 5, then 10, then 15, whatever the order of
    // placing.
    EXPECT_EQ(t->first, shorter);
    EXPECT_EQ(shorter->next, a);
    EXPECT_EQ(a->next, longer);
    TwClip* dup = TwClip::TwClipNew(gen);
    dup->id = a->id;
    t->clipPlace(dup, 30, 40);
    EXPECT_NE(dup->id, a->id);
    EXPECT_EQ(tl->clipFindById(dup->id), dup);
    // A track without a timeline has no ids to compare with, so the clip keeps its 5.
    VmTrack free(nullptr, 77);
    TwClip* loose = TwClip::TwClipNew(gen);
    loose->id = 5;
    free.clipPlace(loose, 0, 1);
    EXPECT_EQ(loose->id, 5u);
}

TEST_F(ProjectTest, SourceTrimmedOnPlacement)
{
    VmTrack* t = tl->addTrack(nullptr);
    TwClip* c = TwClip::TwClipNew(gen);
    trims()[c] = {0, 2, 6, 8};
    // The old span of 4 s matches the source part from 2 to 6. Placing the clip over 10 s needs 10
    // s of source, and the part becomes 0 to 10.
    c->start = 0;
    c->end = 4;
    t->clipPlace(c, 0, 10);
    EXPECT_DOUBLE_EQ(trims()[c].in, 0);
    EXPECT_DOUBLE_EQ(trims()[c].out, 10);
}

TEST_F(ProjectTest, TransitionStretchesNeighbours)
{
    VmTrack* t = tl->addTrack(nullptr);
    TwClip* A = place(t, 0, 10);
    TwClip* B = place(t, 10, 20);
    trims()[A] = {0, 0, 10, 100};
    trims()[B] = {0, 5, 15, 100};
    TwClip* T = TwClip::TwClipNew(trans);
    // The cut at 10 lies inside 9 to 11, so A is extended by one second at its end and B by one at
    // its start. T and B now both start at 9, and T precedes B in the chain.
    t->transitionPlace(T, 9, 11, 0);
    EXPECT_EQ(t->first, A);
    EXPECT_EQ(A->next, T);
    EXPECT_EQ(T->next, B);
    EXPECT_DOUBLE_EQ(A->end, 11);
    EXPECT_DOUBLE_EQ(B->start, 9);
    EXPECT_DOUBLE_EQ(trims()[B].in, 4); // B reaches back one second into its source
    EXPECT_EQ(T->sourceIn(), A);
    EXPECT_EQ(T->sourceOut(), B);
    EXPECT_EQ(A->transitionOut(), T);
    EXPECT_EQ(B->transitionIn(), T);
    EXPECT_EQ(A->nextMat(), B);
    EXPECT_EQ(T->isTransition(), 1);

    // touching edges: only flags 2 stretches
    VmTrack* u = tl->addTrack(nullptr);
    TwClip* C = place(u, 0, 10);
    TwClip* T1 = TwClip::TwClipNew(trans);
    u->transitionPlace(T1, 10, 12, 0);
    EXPECT_DOUBLE_EQ(C->end, 10);
    EXPECT_EQ(T1->sourceIn(), nullptr);
    VmTrack* w = tl->addTrack(nullptr);
    TwClip* D = place(w, 0, 10);
    // The mode 2 has the same effect as the flag: D, which only touches the transition at 10, is
    // stretched to its end at 12.
    w->clipPlaceNew(trans, 10, 12, 2);
    EXPECT_DOUBLE_EQ(D->end, 12);
}

TEST_F(ProjectTest, ResizeAndTrimWithKeys)
{
    VmTrack* t = tl->addTrack(nullptr);
    TwClip* c = place(t, 10, 20);
    trims()[c] = {0, 5, 15, 100};
    t_Keyfloat* kf = gen->df->dataKfGet(c->data, 0, 0);
    XoKfKeyAdd(kf, 0.0, 3, 1, 0, 0);
    XoKfKeyAdd(kf, 0.5, 3, 2, 0, 0);
    XoKfKeyAdd(kf, 1.0, 3, 3, 0, 0);
    obs.log.clear();
    // Key times are fractions of the clip's length. The middle key sits at 10 + 0.5 * 10 = 15; in
    // the new span of 8 s from 12 that is (15 - 12) / 8 = 0.375. The source in point moves by the
    // same 2 s, from 5 to 7.
    EXPECT_EQ(c->ResizeAndTrim(12, 20, 1), 1);
    EXPECT_DOUBLE_EQ(trims()[c].in, 7);
    EXPECT_DOUBLE_EQ(trims()[c].out, 15);
    EXPECT_NEAR(kf->first->next->time, 0.375, 1e-12); // still at timeline time 15
    EXPECT_EQ(obs.only("clip changed"), (std::vector<std::string>{"clip changed 0"}));
    // The reported range is the old span, so the part from 10 to 12 that the clip gave up is
    // included.
    EXPECT_EQ(obs.only("video").front(), "video 10 20");
    c->ResizeAndTrim(13, 21, 0); // a move keeps the length: code 4, keys stay
    EXPECT_NEAR(kf->first->next->time, 0.375, 1e-12);
    EXPECT_EQ(obs.only("clip changed").back(), "clip changed 4");
}

TEST_F(ProjectTest, ObserverSequences)
{
    VmTrack* t = tl->addTrack(nullptr);
    obs.log.clear();
    TwClip* c = TwClip::TwClipNew(gen);
    // Whole logs are compared, so both the order and the number of reports are fixed by this test;
    // an extra or merged report fails it.
    EXPECT_EQ(obs.log, (std::vector<std::string>{"clip created"}));
    obs.log.clear();
    t->clipPlace(c, 0, 5);
    EXPECT_EQ(obs.log, (std::vector<std::string>{"video 0 5", "video 0 5", "clip changed 5"}));
    TwClip* f = TwClip::TwClipNew(filt);
    c->filterAdd(f, nullptr);
    obs.log.clear();
    // A filter has no place of its own on the track, so its change is reported over the span of
    // the clip carrying it, 0 to 5.
    f->beenChanged(TW_CLIP_PARAMS);
    EXPECT_EQ(obs.log, (std::vector<std::string>{"clip changed 1", "video 0 5", "clip changed 8"}));
    obs.log.clear();
    TwClip* cp = c->copy(0, 1, 1);
    EXPECT_EQ(obs.log, (std::vector<std::string>{"clip created", "clip copied", "clip created", "clip copied"}));
    obs.log.clear();
    delete cp; // a free clip with one filter
    EXPECT_EQ(obs.log, (std::vector<std::string>{"clip deleted", "clip deleted"}));
    EXPECT_FALSE(TwClip::isValid(cp));
    EXPECT_TRUE(TwClip::isValid(c));
    obs.log.clear();
    // The ranges are reported before the track, its clip and the clip's filter are deleted. Both
    // pointers dangle afterwards and may only be passed to isValid.
    delete t;
    EXPECT_EQ(obs.log, (std::vector<std::string>{"video 0 356400", "audio 0 356400", "track deleted", "clip deleted",
                                                 "clip deleted"}));
    EXPECT_FALSE(TwClip::isValid(c));
    EXPECT_FALSE(TwClip::isValid(f));
}

TEST_F(ProjectTest, InitFunctionAndEffectSet)
{
    // The counter is shared by all tests, so it is reset before use.
    initCalls() = 0;
    gen->InitFunction = &testInit;
    TwClip* c = TwClip::TwClipNew(gen);
    EXPECT_EQ(initCalls(), 1);
    EXPECT_NE(c->data, nullptr);
    // This effect has no data form, so switching to it leaves the clip without a data block. It
    // lives on the stack, and the clip using it must be deleted before it goes out of scope.
    TwEffect bare(QStringLiteral("Bare"), "test.bare", 1, nullptr);
    EXPECT_EQ(c->effectSet(&bare), 1);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->effectSet(nullptr), 0);
    gen->InitFunction = nullptr;
    delete c;
}

namespace {
// What one call of an effect saw of its clip.
struct SeenCall {
    int version;
    bool table;  // the service table filled (its memory slot)
    bool linked; // the block points back at the record
    TwClip* clip;
    void* data;
    double start, end;
};
// Effect hooks are plain functions and cannot carry state, so their records go into this shared
// list.
std::vector<SeenCall>& seen()
{
    static std::vector<SeenCall> v;
    return v;
}
// Copies the values during the call, because in the delete case the clip and its block are gone
// when they are checked. Missing tables or blocks are recorded as false or null and not followed.
int see(t_XoHostInfo* h)
{
    VaVavureComBlock* b = h->comBlock;
    seen().push_back({h->recordVersion, h->functions && h->functions->malloc == &::malloc, b && b->host == h,
                      b ? b->clip : nullptr, b ? b->dataBlock : nullptr, h->clipStart, h->clipEnd});
    return 1;
}
// These two only adapt the signatures of the hooks and pass the record on to see.
int seeTrim(t_XoHostInfo* h, int, double*, double*, double*, double*) { return see(h); }
int seeUserData(t_XoHostInfo* h, void*) { return see(h); }
} // namespace

// Every call a clip makes into its effect carries the clip's whole context: its record version,
// service table, block, clip, data block and span.
TEST_F(ProjectTest, EffectCallsSeeTheirClip)
{
    // Both effects get the hooks, since in the effect set case the second call comes from the
    // effect being switched to.
    TwEffect* fxs[2] = {fx.make("Ctx", "test.ctx", 1, 0), fx.make("Other", "test.other", 1, 0)};
    for (TwEffect* e : fxs) {
        e->InitFunction = &see;
        e->OnDelete = reinterpret_cast<void*>(&see);
        e->DeleteUserData = reinterpret_cast<void*>(&seeUserData);
        e->Trim = reinterpret_cast<void*>(&seeTrim);
    }
    VmTrack* t = tl->addTrack(nullptr);
    static int userData;
    struct Row {
        const char* action;
        size_t calls;
        void (*act)(TwClip*, TwEffect*);
    } rows[] = {
        {"trim info", 1, [](TwClip* c, TwEffect*) { c->TrimInfo(nullptr, nullptr, nullptr, nullptr); }},
        {"trim", 2, [](TwClip* c, TwEffect*) { c->Trim(0.5, 2.0); }},
        {"effect set", 2, [](TwClip* c, TwEffect* other) { c->effectSet(other); }}, // user data gone, init
        {"deleted", 2, [](TwClip* c, TwEffect*) { delete c; }},                     // on delete, user data gone
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        seen().clear();
        TwClip* c = TwClip::TwClipNew(fxs[0]);
        ASSERT_EQ(seen().size(), 1u); // its init
        EXPECT_EQ(seen()[0].clip, c);
        EXPECT_EQ(seen()[0].data, c->data);
        ASSERT_TRUE(t->clipPlace(c, 2.0, 5.0));
        c->userData = &userData;
        // Drops the init call and whatever placement caused, so that only the calls of the action
        // are counted.
        seen().clear();
        // Read beforehand: the effect change replaces the block and the delete frees the clip.
        void* data = c->data;
        r.act(c, fxs[1]);
        ASSERT_EQ(seen().size(), r.calls);
        for (size_t i = 0; i < r.calls; ++i) {
            SCOPED_TRACE(i);
            const SeenCall& s = seen()[i];
            EXPECT_EQ(s.version, 2);
            EXPECT_TRUE(s.table);
            EXPECT_TRUE(s.linked);
            EXPECT_EQ(s.clip, c);
            EXPECT_EQ(s.start, 2.0);
            EXPECT_EQ(s.end, 5.0);
            // Rows are recognised by their action at fixed indexes, 2 for effect set and 3 for
            // deleted, so a new row belongs at the end. Only the second call of the effect set
            // sees a different data block.
            if (r.act != rows[2].act || i == 0) EXPECT_EQ(s.data, data);
        }
        if (r.act == rows[2].act) {
            EXPECT_EQ(seen()[1].data, c->data); // the new effect's init: its own block
            EXPECT_NE(c->data, nullptr);
        }
        if (r.act != rows[3].act) delete c;
    }
    for (TwEffect* e : fxs) {
        e->InitFunction = nullptr;
        e->OnDelete = e->DeleteUserData = e->Trim = nullptr;
    }
}

TEST_F(ProjectTest, MoveCopyGetsNewId)
{
    VmTrack* a = tl->addTrack(nullptr);
    VmTrack* b = tl->addTrack(nullptr);
    TwClip* c = place(a, 0, 5);
    // With a last argument of 1 the original stays and a copy with a new id is placed; with 0 the
    // same clip is taken off its track and placed again.
    TwClip* m = c->move(10, 15, b, 1);
    ASSERT_NE(m, c);
    EXPECT_EQ(m->trackp, b);
    EXPECT_NE(m->id, c->id);
    EXPECT_EQ(c->trackp, a);
    EXPECT_EQ(a->first, c);
    TwClip* same = c->move(20, 25, b, 0);
    EXPECT_EQ(same, c);
    EXPECT_EQ(a->first, nullptr);
    EXPECT_EQ(b->first, m);
    EXPECT_EQ(m->next, c);
}

TEST_F(ProjectTest, ParameterInputsAndTracks)
{
    VmTrack* top = tl->addTrack(nullptr);
    VmTrack* mid = tl->addTrack(nullptr);
    VmTrack* low = tl->addTrack(nullptr);
    TwClip* c = place(low, 0, 5, trans); // material clip with two inputs
    EXPECT_EQ(c->paramInputsNumber(), 2);
    EXPECT_EQ(c->paramInputIsManual(0), 1);
    c->paramInputSetByIN(0, VmTrack::TRACKback);
    EXPECT_EQ(c->paramInputByIN(0), VmTrack::TRACKback);
    c->paramInputSetByIN(1, top);
    EXPECT_EQ(c->paramInputByIN(1), top);
    TwClip* T = TwClip::TwClipNew(trans);
    low->transitionPlace(T, 4, 6, 0);
    // A transition takes its inputs from its neighbours and not from chosen tracks, so none of
    // them is manual.
    EXPECT_EQ(T->paramInputIsManual(0), 0);
    EXPECT_EQ(T->paramInputIsManual(2), 0); // the form has two inputs only
    // A track counts when it lies at or above the start, so the search from low finds top but not
    // the other way round.
    EXPECT_EQ(TrackProper(low, top), top);
    EXPECT_EQ(TrackProper(top, low), nullptr);
    tl->removeTrackRefs(top); // top track: inputs naming it become none
    EXPECT_EQ(c->paramInputByIN(1), nullptr);
    c->paramInputSetByIN(1, mid);
    EXPECT_EQ(c->paramInputsRepair(0), 0);
    c->paramInputSetByIN(1, reinterpret_cast<VmTrack*>(low));
    EXPECT_EQ(c->paramInputsRepair(0), 1); // its own track is not above it
    EXPECT_EQ(c->paramInputByIN(1), nullptr);
    // With 1 the repair also fills inputs with real tracks, going upwards from the clip: the back
    // track in input 0 becomes mid, directly above low, and the empty input 1 becomes top.
    c->paramInputsRepair(1);
    EXPECT_EQ(c->paramInputByIN(0), mid);
    EXPECT_EQ(c->paramInputByIN(1), top);
    // bad indexes answer null or 0 instead of throwing
    EXPECT_EQ(c->paramGeoGet(99, 0), nullptr);
    EXPECT_EQ(c->paramGeoGet(3, 5), nullptr);
    EXPECT_EQ(c->paramGeoSet(-1, 0, nullptr), 0);
}

TEST_F(ProjectTest, NestedTimelinesAndProbe)
{
    VmTrack* t = tl->addTrack(nullptr);
    VmTimeline* inner = p->addTimeline(nullptr);
    VmTrack* it = inner->addTrack(nullptr);
    place(it, 2, 7);
    place(it, 7, 9);
    TwClip* c = TwClip::TwClipNew(nullptr);
    // The nested clip takes its source range from the content of inner, which runs from 2 to 9.
    EXPECT_EQ(c->subProjectSet(inner, 0, 0), 1);
    EXPECT_EQ(c->effect, TwEffect::superclip);
    EXPECT_DOUBLE_EQ(c->sourceInT, 2);
    EXPECT_DOUBLE_EQ(c->sourceOutT, 9);
    t->clipPlace(c, 0, 7);
    // This clip lies on tl, so accepting tl as its content would make the timeline contain itself;
    // the call refuses with 0.
    EXPECT_EQ(c->subProjectSet(tl, 0, 0), 0);
    EXPECT_EQ(tl->contains(inner), 1);
    EXPECT_EQ(inner->contains(tl), 0);
    double next = 0;
    EXPECT_EQ(tl->videoProbe(20, &next), 0);
    EXPECT_EQ(next, TW_TIME_END);
    EXPECT_EQ(inner->videoProbe(1, &next), 0);
    EXPECT_DOUBLE_EQ(next, 2);
    // The clip shows inner from 2 on at the same speed, so time 1 is 3 inside, within the clip
    // from 2 to 7, and inner times map back by subtracting 2.
    EXPECT_EQ(tl->videoProbe(1, &next), 1);
    EXPECT_DOUBLE_EQ(next, 5); // the inner cut at 7 maps to 5
}

TEST_F(ProjectTest, CopiesAreDeep)
{
    VmTrack* t = tl->addTrack(nullptr);
    TwClip* a = place(t, 0, 10);
    a->filterAdd(TwClip::TwClipNew(filt), nullptr);
    place(t, 10, 20);
    TwClip* T = TwClip::TwClipNew(trans);
    t->transitionPlace(T, 9, 11, 0);
    TwProject* cp = p->copy();
    ASSERT_NE(cp, nullptr);
    VmTimeline* ct = cp->first;
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(ct->name, tl->name);
    VmTrack* ctr = ct->upperTrack();
    ASSERT_NE(ctr, nullptr);
    int n = 0, trans = 0;
    for (TwClip* c = ctr->first; c; c = c->next) {
        ++n;
        trans += c->isTransition();
        // The copied clips must point to the copied track; a link to the old one would dangle once
        // the source project is deleted.
        EXPECT_EQ(c->trackp, ctr);
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(trans, 1);
    EXPECT_NE(ctr->first->filterFirst(), nullptr);
    delete cp;
}

} // namespace

// Changing the model without its lock stops a debug build at the mutator.
TEST(ModelLockDeathTest, MutatorsAssertTheLock)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the assertion is compiled out";
#else
    // In this style the child process runs the test anew instead of continuing from a fork, which
    // suits a program with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TwProject p;
    ASSERT_FALSE(XoAccessHeld());
    // The call runs in the child process only, so p stays unchanged here.
    EXPECT_DEATH(p.addTimeline(nullptr), "model lock");
#endif
}
