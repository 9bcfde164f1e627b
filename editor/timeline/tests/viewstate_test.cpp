// View records, their wrappers, the selection summary, track adding, mapping and snapping.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <string>

#include "polydia.h"
#include "tlnotation.h"
#include "tlpreview.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twobserver.h"
#include "twpreviewlink.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "xosbclipparams.h"
#include "twtracks.h"
#include "xoaccess.h"
#include "xopic.h"

using namespace tltest;

TEST(Notation, ParsesAndDumpsBack)
{
    World w;
    for (const char* text : {
             "V1: A[0,4) ~t[3.5,4.5) B[4,8)\n",
             "V1: *A[0,4)=1 B[5,8){2}\nA1 off: a[0,4)=1 ~f[7,8)^7.75\n",
         }) {
        ASSERT_EQ(build(w, text), "") << text;
        EXPECT_EQ(dump(w.timeline), text);
    }
}

// Continuous icons: exactly 400 is not above 400, so each step keeps it.
TEST(ClipView, IconCountsByModeAndLength)
{
    struct Row {
        int mode;
        double d;
        int n;
    } rows[] = {
        {1, 3, 1},     {2, 3, 2},      {3, 3, 3},      {0, 50, 0},   {5, 50, 0},    {7, 50, 0},     {4, 10, 10},
        {4, 9.99, 49}, {4, 59, 59},    {4, 60, 12},    {4, 300, 5},  {4, 1800, 6},  {4, 18000, 10}, {6, 100, 100},
        {6, 10, 50},   {6, 3000, 200}, {6, 9000, 600}, {6, 80, 400}, {6, 400, 400}, {6, 2000, 400},
    };
    for (const Row& r : rows) EXPECT_EQ(XoClipIcons::countFor(r.mode, r.d), r.n) << "mode " << r.mode << " d " << r.d;
}

TEST(ClipView, IconCacheKeepsPicturesOnlyForAnEqualCount)
{
    XoClipIcons icons;
    icons.Update(3);
    ASSERT_EQ(icons.count, 3);
    icons.entries[1].picture = XoPicCreate(4, 4, 32);
    icons.entries[1].valid = 1;
    icons.Update(3);
    EXPECT_NE(icons.entries[1].picture, nullptr);
    icons.Update(2); // a new count frees the pictures (ASan sees a leak otherwise)
    EXPECT_EQ(icons.count, 2);
    EXPECT_EQ(icons.entries[1].picture, nullptr);
    icons.Update(0);
    EXPECT_EQ(icons.count, 0);
    EXPECT_TRUE(icons.entries.empty());
}

TEST(ClipView, CutPointBoundsAndResize)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4.5) ~t[3.5,4.5) B[3.5,8)\n"), "");
    XoAccessLocker lock;
    TwClip* t = find(w.timeline, "t");
    TwClip* a = find(w.timeline, "A");
    TwClip* b = find(w.timeline, "B");
    EXPECT_DOUBLE_EQ(TwClipEx(t).cutpoint(), 4.0); // never set, not at 0: the midpoint
    double f, e;
    TwClipEx(a).bounds(&f, &e);
    EXPECT_DOUBLE_EQ(f, 0);
    EXPECT_DOUBLE_EQ(e, 4.0);
    TwClipEx(b).bounds(&f, nullptr);
    EXPECT_DOUBLE_EQ(f, 4.0);
    TwClipEx(b).bounds(nullptr, nullptr);

    TwClipDDOf(t)->cutPoint = 4.2;
    TwClipEx(t).resize(3.0, 4.0); // excludes the old cut point: it goes to the nearer edge
    EXPECT_DOUBLE_EQ(TwClipDDOf(t)->cutPoint, 4.0);
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) ~t[3,4)^4 B[3,8)\n");
    // A material clip drags its transitions along.
    TwClipEx(b).resize(3.5, 9);
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) ~t[3.5,4)^4 B[3.5,9)\n");
}

TEST(ClipView, RemoveProperlyLetsOwnFadesGo)
{
    World w;
    ASSERT_EQ(build(w, "V1: ~in[0,1)^0.25 A[0,5) ~x[4,6) B[4,9) ~out[8,9)\n"), "");
    XoAccessLocker lock;
    TwClipEx::deleteProperly(find(w.timeline, "B")); // its fade-out goes, the shared one stays
    EXPECT_EQ(dump(w.timeline), "V1: ~in[0,1)^0.25 A[0,5) ~x[4,6)\n");
    // Now both transitions of A are its own: the fade-in trims it to its cut point and goes.
    TwClipEx::removeProperly(find(w.timeline, "A"));
    EXPECT_EQ(dump(w.timeline), "V1: A[0.25,5)\n");
}

TEST(ClipView, LinkedClipAndSelectionCopy)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,4)=1 B[4,6)=2\nA1 off: a[0,4)=1\nA2: b[4,6)=2\n"), "");
    XoAccessLocker lock;
    TwClip* A = find(w.timeline, "A");
    TwClip* B = find(w.timeline, "B");
    EXPECT_EQ(TwClipEx(A).linkedClip(), find(w.timeline, "a"));
    EXPECT_EQ(TwClipEx(A).linkedClipSelectionCopy(), 0); // its partner's track is off
    B->leftSelected = B->rightSelected = 1;
    EXPECT_EQ(TwClipEx(B).linkedClipSelectionCopy(), 1);
    EXPECT_TRUE(TwClipEx(find(w.timeline, "b")).isSelected());
    TwClipEx(B).setClipLink(nullptr);
    EXPECT_EQ(TwClipEx(B).linkedClip(), nullptr);
    TwClipDDOf(B)->linkedClipId = 9999;
    EXPECT_EQ(TwClipEx(B).linkedClip(), nullptr);
}

TEST(ClipView, TitleFallsThrough)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    XoAccessLocker lock;
    TwClip* a = find(w.timeline, "A");
    EXPECT_EQ(TwClipEx(a).title(), QStringLiteral("A"));
    *TwClipDDOf(a)->title = QString(); // an empty title falls through to the effect's name
    EXPECT_EQ(TwClipEx(a).title(), QStringLiteral("Video Source"));
    TwClip* nest = new TwClip(nullptr);
    VmTimeline* other = w.project->addTimeline(nullptr);
    nest->nested = other;
    other->name.clear();
    EXPECT_EQ(TwClipEx(nest).title(), QStringLiteral("Untitled"));
    other->name = QStringLiteral("Scene");
    EXPECT_EQ(TwClipEx(nest).title(), QStringLiteral("Scene"));
    nest->nested = nullptr;
    EXPECT_EQ(TwClipEx(nest).title(), QStringLiteral("Unknown"));
    delete nest;
}

// The kind tests of a clip: by the inputs of its data block and by its effect. A clip without
// an effect (one nesting a timeline) has no inputs: a generator, neither filter nor transition.
TEST(ClipView, KindTestsByInputsAndEffect)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) ~t[3,5) B[3,8)\n"), "");
    XoAccessLocker lock;
    TwClip* nest = new TwClip(nullptr);
    nest->nested = w.project->addTimeline(nullptr);
    struct Case {
        const char* what;
        TwClip* clip;
        bool generator, filter, transition;
    } cases[] = {
        {"a material clip", find(w.timeline, "A"), true, false, false},
        {"a transition", find(w.timeline, "t"), false, false, true},
        {"a clip without an effect", nest, true, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.clip) << c.what;
        EXPECT_EQ(TwClipEx(c.clip).isGenerator(), c.generator) << c.what;
        EXPECT_EQ(TwClipEx(c.clip).isFilter(), c.filter) << c.what;
        EXPECT_EQ(TwClipEx(c.clip).isTransition(), c.transition) << c.what;
    }
    nest->nested = nullptr;
    delete nest;
}

TEST(ClipView, IconModeKeepsWaveformBit)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10)\n"), "");
    XoAccessLocker lock;
    TwClipEx x(find(w.timeline, "A"));
    x.dd->iconMode = 0x80 | 5;
    x.iconModeSet(4);
    EXPECT_EQ(x.dd->iconMode, 0x84);
    EXPECT_EQ(x.dd->icons->count, 10);
}

TEST(TrackView, FreeSegmentByBoundsAndClipFind)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,4.5) ~t[3.5,4.5) B[3.5,6) C[8,9)\nV2:\n"), "");
    XoAccessLocker lock;
    TwTrackEx v1(track(w.timeline, "V1")), v2(track(w.timeline, "V2"));
    struct Row {
        double t;
        int r;
        double f, e;
    } rows[] = {
        {0.5, 1, 0, 1},     {1.000005, 1, 0, 1},    {2, 0, 2, 2},
        {4, 0, 4, 4},       {7, 1, 6, 8},           {6, 1, 6, 8},
        {8.5, 0, 8.5, 8.5}, {9, 1, 9, TW_TIME_END}, {20, 1, 9, TW_TIME_END},
    };
    for (const Row& r : rows) {
        double f = -1, e = -1;
        EXPECT_EQ(v1.freeSegmentMat(r.t, &f, &e), r.r) << r.t;
        EXPECT_DOUBLE_EQ(f, r.f) << r.t;
        EXPECT_DOUBLE_EQ(e, r.e) << r.t;
    }
    double f, e;
    EXPECT_EQ(v2.freeSegmentMat(3, &f, &e), 1);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(e, TW_TIME_END);
    EXPECT_EQ(v1.clipFind(4.0), find(w.timeline, "B")); // at the cut point: B
    EXPECT_EQ(v1.clipFind(3.9), find(w.timeline, "A"));
    EXPECT_EQ(v1.clipFind(8.5), find(w.timeline, "C"));
    EXPECT_EQ(v1.clipFind(7), nullptr);
}

// Each tolerance of the gap search at its exact tie, with clip edges written as t + 1e-5 in
// doubles, so that a time on one side of a tie and the next double below it differ.
TEST(TrackView, FreeSegmentAtTheToleranceTies)
{
    const double E = 1e-5, d = 1e-9; // d: a time clearly on the other side of a tie
    auto num = [](double x) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", x);
        return std::string(b);
    };
    const double aEnd = 3 + E, bEnd = 7 + E, cEnd = 11 + E;
    World w;
    ASSERT_EQ(build(w, "V1: A[1," + num(aEnd) + ") B[5," + num(bEnd) + ") C[9," + num(cEnd) + ")\n"), "");
    XoAccessLocker lock;
    TwTrackEx v1(track(w.timeline, "V1"));
    struct Row {
        const char* name;
        double t;
        int r;
        double f, e;
    } rows[] = {
        {"before the first start's tolerance: the gap before it", 1 + E - d, 1, 0, 1},
        {"at it: on the clip", 1 + E, 0, 1 + E, 1 + E},
        {"the first clip's end 1e-5 after t: the gap after it", 3, 1, aEnd, 5},
        {"before that: on the clip", 3 - d, 0, 3 - d, 3 - d},
        {"before the next start's tolerance: still the gap", 5 + E - d, 1, aEnd, 5},
        {"at it: on the next clip", 5 + E, 0, 5 + E, 5 + E},
        {"a clip ending 1e-5 after t is passed: the gap after it", 7, 1, bEnd, 9},
        {"before that: on the clip", 7 - d, 0, 7 - d, 7 - d},
        {"the last end 1e-5 after t: the open end", 11, 1, cEnd, TW_TIME_END},
        {"before that: on the last clip", 11 - d, 0, 11 - d, 11 - d},
    };
    for (const Row& r : rows) {
        double f = -1, e = -1;
        EXPECT_EQ(v1.freeSegmentMat(r.t, &f, &e), r.r) << r.name;
        EXPECT_DOUBLE_EQ(f, r.f) << r.name;
        EXPECT_DOUBLE_EQ(e, r.e) << r.name;
    }
}

TEST(TrackView, BandHeights)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nV2: B[0,4) ~t[3,5) C[3,6)\n"), "");
    XoAccessLocker lock;
    VmTrack* v1 = track(w.timeline, "V1");
    TwTrackEx x1(v1), x2(track(w.timeline, "V2"));
    const int line12 = QFontMetrics(QFont(QStringLiteral("Helvetica"), 12)).lineSpacing();
    const int line10 = QFontMetrics(QFont(QStringLiteral("Helvetica"), 10)).lineSpacing();
    EXPECT_EQ(x1.mainHeight(), 2 * line12);
    EXPECT_EQ(x1.nameArea(), line10 + 1);
    // Filters without transitions: a filter area, but no transition band.
    TwClip* a = find(w.timeline, "A");
    a->filterAdd(new TwClip(w.clipEffect), nullptr);
    a->filterAdd(new TwClip(w.clipEffect), nullptr);
    EXPECT_EQ(x1.mainFiltersArea(), 2 * TwClipEx::filterHeight());
    EXPECT_EQ(x1.transHeight(), 0);
    EXPECT_EQ(x2.transHeight(), line10 + 1);
    EXPECT_EQ(x1.height(), 2 * line12 + line10 + 1 + 2 * TwClipEx::filterHeight());
    // Top: V1 is the top track.
    EXPECT_EQ(x1.Top(), 2);
    EXPECT_EQ(x2.Top(), 2 + x1.height() + 2);
    EXPECT_EQ(x1.heightResize(5), 2 * line12 + 5);
    EXPECT_EQ(x1.mainHeight(), 2 * line12 + 5);
    // A visible panel counts in the parameter area.
    TwClipDD* d = TwClipDDOf(a);
    d->paramsPanel = new XosbClipParams(nullptr, a);
    d->paramsOn = 1;
    EXPECT_EQ(x1.mainParamArea(), 0); // a panel without views: nothing, not even the line under it
    XosbClipParams::Row row;
    row.view = new Polydia(d->paramsPanel);
    row.view->resize(50, 30);
    d->paramsPanel->rows.push_back(row);
    d->paramsOn = 1;
    EXPECT_EQ(x1.mainParamArea(), 31);
    EXPECT_FALSE(TwClipEx(a).tlParamsIsOn()); // not shown
}

TEST(Selection, SummaryCountsAndRange)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[1,3) B[4,6) ~t[5,7) *C[6,9)\nA1: *a[1,3) b[10,12)\n"), "");
    XoAccessLocker lock;
    TwClip* b = find(w.timeline, "B");
    b->rightSelected = 1; // one edge: a part at its start
    TwClip* bb = find(w.timeline, "b");
    TwClip* f = new TwClip(w.clipEffect);
    bb->filterAdd(f, nullptr);
    f->leftSelected = f->rightSelected = 1;
    find(w.timeline, "C")->flag2 = 1;
    track(w.timeline, "A1")->selected = 1;
    TwClipDDOf(find(w.timeline, "a"))->iconMode |= 0x80;
    // A selected clip that nests a timeline counts; an unselected one does not.
    VmTimeline* scene = w.project->addTimeline(nullptr);
    find(w.timeline, "C")->nested = scene;
    find(w.timeline, "b")->nested = scene;
    sbWIS s;
    s.analyse(w.timeline);
    find(w.timeline, "C")->nested = nullptr;
    find(w.timeline, "b")->nested = nullptr;
    EXPECT_EQ(s.timelineClips, 1);
    EXPECT_EQ(s.items, 4);
    EXPECT_EQ(s.clips, 3);
    EXPECT_EQ(s.filters, 1);
    EXPECT_EQ(s.filterOwners, 1);
    EXPECT_EQ(s.parts, 1);
    EXPECT_EQ(s.tracks, 1);
    EXPECT_EQ(s.flaggedClips, 1);
    EXPECT_EQ(s.unflaggedClips, 2);
    EXPECT_EQ(s.allClips, 6);
    EXPECT_EQ(s.audioClips, 1);
    EXPECT_EQ(s.waveClips, 1);
    EXPECT_EQ(s.waveMaterialClips, 1);
    EXPECT_EQ(s.audioMaterialClips, 1);
    EXPECT_EQ(s.videoMaterialClips, 2);
    EXPECT_EQ(s.mediaClips, 0);
    EXPECT_DOUBLE_EQ(s.from, 1);
    EXPECT_DOUBLE_EQ(s.to, 9);
    sbWIS none;
    none.analyse(nullptr);
    EXPECT_LT(none.to, none.from);
    EXPECT_EQ(none.timelineClips, 0);
}

TEST(Tracks, DefaultNamesAndOrder)
{
    World w;
    XoAccessLocker lock;
    auto names = [](VmTimeline* tl) {
        std::string s;
        for (VmTrack* t = tl->upperTrack(); t; t = t->below) s += t->name.toStdString() + " ";
        return s;
    };
    VmTimeline* a = w.project->addTimeline(nullptr);
    VmAddVideoTrack(a);
    VmAddVideoTrack(a);
    VmAddAudioTrack(a);
    EXPECT_EQ(names(a), "V1 V2 A1 ");
    VmTimeline* b = w.project->addTimeline(nullptr);
    VmAddAudioTrack(b);
    VmAddVideoTrack(b);
    VmAddVideoTrack(b);
    EXPECT_EQ(names(b), "V1 V2 A1 ");
    VmAddAudioTrack(b);
    VmAddVideoTrack(b); // above the audio block
    EXPECT_EQ(names(b), "V1 V2 V3 A1 A2 ");
    EXPECT_EQ(track(b, "V3")->kind, 1u);
    EXPECT_EQ(track(b, "A2")->kind, 2u);
    VmAddAudioTrack(a);
    EXPECT_EQ(names(a), "V1 V2 A1 A2 ");
    // Audio always goes to the very bottom, also under video below the audio block.
    VmTimeline* c = w.project->addTimeline(nullptr);
    VmAddVideoTrack(c);
    VmTrack* v = c->addTrack(nullptr);
    v->kind = 1;
    v->name = QStringLiteral("Vlow");
    VmAddAudioTrack(c);
    EXPECT_EQ(names(c), "V1 Vlow A1 ");
}

TEST(Tracks, SplitCallbackAndClipInsert)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3) B[5,6)\n"), "");
    XoAccessLocker lock;
    VmTrack* v1 = track(w.timeline, "V1");
    struct Row {
        double t, s, e;
    } rows[] = {{0.5, 0, 1}, {2, 1, 3}, {4, 3, 5}, {5.5, 5, 6}, {7, 6, TW_TIME_END}};
    for (const Row& r : rows) {
        double s, e;
        EXPECT_EQ(VmTrackSplitCB(v1, r.t, &s, &e), 1);
        EXPECT_EQ(s, r.s) << r.t;
        EXPECT_EQ(e, r.e) << r.t;
    }
    EXPECT_EQ(XoClipInsert(nullptr, v1, 0, 1), nullptr);
    TwClip* c = XoClipInsert(w.clipEffect, v1, 3, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->prev, find(w.timeline, "A"));
}

// A time on a clip's edge belongs to what begins there: the clip from its start, the gap from its end.
TEST(Tracks, SplitCallbackAtClipEdges)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3) B[5,6) C[6,8)\nV2: D[2,4)\n"), "");
    XoAccessLocker lock;
    VmTrack* v1 = track(w.timeline, "V1");
    VmTrack* empty = w.timeline->addTrack(nullptr);
    struct Row {
        VmTrack* track;
        double t, s, e;
    } rows[] = {
        {v1, 0, 0, 1},
        {v1, 1, 1, 3},
        {v1, 2.999, 1, 3},
        {v1, 3, 3, 5},
        {v1, 4.999, 3, 5},
        {v1, 5, 5, 6},
        {v1, 6, 6, 8},
        {v1, 7.999, 6, 8},
        {v1, 8, 8, TW_TIME_END},
        {v1, 1e6, 8, TW_TIME_END},
        {empty, 0, 0, TW_TIME_END},
        {empty, 5, 0, TW_TIME_END},
        {nullptr, 5, 0, TW_TIME_END},
        {track(w.timeline, "V2"), 1.5, 0, 2},
        {track(w.timeline, "V2"), 4, 4, TW_TIME_END},
    };
    for (const Row& r : rows) {
        double s = -1, e = -1;
        EXPECT_EQ(VmTrackSplitCB(r.track, r.t, &s, &e), 1);
        EXPECT_EQ(s, r.s) << r.t;
        EXPECT_EQ(e, r.e) << r.t;
        EXPECT_EQ(VmTrackSplitCB(r.track, r.t, nullptr, nullptr), 1);
    }
}

namespace {
struct View : ::testing::Test {
    World w;
    TwTimelineTracks v{nullptr};
    TwSplitArray frag;
    void SetUp() override
    {
        v.timeline = w.timeline;
        v.resize(1000, 100);
        v.timeFrom = 10;
        v.timeTo = 20;
    }
};
} // namespace

TEST_F(View, Mapping)
{
    EXPECT_EQ(v.XByTime(10), 0);
    EXPECT_EQ(v.XByTime(20), 1000);
    EXPECT_EQ(v.XByTime(10.015), 1);  // 1.5 pixels: 1.9999 truncates to 1
    EXPECT_EQ(v.XByTime(10.0151), 2); // 1.5001 reaches 2
    EXPECT_EQ(v.XByTime(9.994), 0);   // -0.6 + 0.4999 truncates toward zero
    EXPECT_EQ(v.XByTime(9.98), -1);
    EXPECT_DOUBLE_EQ(v.TimeByX(250), 12.5);
    EXPECT_EQ(v.DxByDtime(0.015), 1);
    EXPECT_EQ(v.DxByDtime(1), 100);
}

TEST_F(View, SnapToGridAndTargets)
{
    v.timeSnap = 25;
    struct Row {
        double d, corr;
    } rows[] = {{1.01, -0.01}, {1.03, 0.01}, {0.99999999, 1e-8}, {0, 0}};
    for (const Row& r : rows) EXPECT_NEAR(v.DeltaToTimesnap(r.d), r.corr, 1e-9) << r.d;
    // An exact tie goes to the lower point.
    v.timeSnap = 2;
    EXPECT_DOUBLE_EQ(v.DeltaToTimesnap(0.25), -0.25);

    v.curTime = 200001;
    EXPECT_DOUBLE_EQ(v.DeltaToSnap(1), 200000);
    v.curTime = 400001;
    EXPECT_DOUBLE_EQ(v.DeltaToSnap(1), TW_TIME_END);
    frag.add(0);
    frag.add(3);
    frag.add(5);
    v.SetFragm(&frag);
    v.curTime = 5;
    EXPECT_DOUBLE_EQ(v.DeltaToSnap(4), 1); // current time and 3 equally far: the current time stays
    v.curTime = 100;
    EXPECT_DOUBLE_EQ(v.DeltaToSnap(4), -1); // 3 and 5 equally far: the first in the array
    // Only the array's own points are targets: time 0 is none unless it is one of them.
    TwSplitArray late;
    late.add(5);
    late.add(8);
    v.SetFragm(&late);
    EXPECT_DOUBLE_EQ(v.DeltaToSnap(0.5), 4.5);
    EXPECT_DOUBLE_EQ(v.DeltaToSnap(9), -1); // the last point counts
    v.SetFragm(&frag);
}

TEST_F(View, Stepping)
{
    EXPECT_EQ(v.stepRight(1), 0);
    EXPECT_EQ(v.stepLeft(1), 0);
    for (double p : {0.0, 2.0, 4.0, 7.0}) frag.add(p);
    v.SetFragm(&frag);
    EXPECT_EQ(v.stepRight(2), 4);
    EXPECT_EQ(v.stepRight(1.5), 2);
    EXPECT_EQ(v.stepRight(7), 0);
    EXPECT_EQ(v.stepLeft(4), 2);
    EXPECT_EQ(v.stepLeft(3), 2);
    EXPECT_EQ(v.stepLeft(9), 7);
    EXPECT_EQ(v.stepLeft(0), 0);
    // A time within 1e-5 below a point counts as that point.
    EXPECT_EQ(v.stepLeft(4 - 5e-6), 2);
    EXPECT_EQ(v.stepRight(4 - 5e-6), 7);
    EXPECT_EQ(v.stepRight(4 - 2e-5), 4);
    // Before every point t is in the first segment: the search starts after its point.
    EXPECT_EQ(v.stepRight(-1), 2);
    // A point before 0 is never stepped to.
    decltype(frag) early;
    for (double p : {-1.0, 2.0}) early.add(p);
    v.SetFragm(&early);
    EXPECT_EQ(v.stepLeft(2), 0);
    v.SetFragm(&frag);
}

TEST_F(View, NearestFreeCutpoint)
{
    ASSERT_EQ(build(w, "V1: A[0,4.5) ~t[3.5,4.5) B[3.5,8) C[8,10)\nV2: ~i[0,1) D[0,5) ~o[4,5)\n"), "");
    XoAccessLocker lock;
    VmTrack* v1 = track(w.timeline, "V1");
    EXPECT_EQ(VmFindNearestFreeCutpoint(v1, 4, 0, 20), 0); // 4.5 and 3.5 carry the transition
    EXPECT_EQ(VmFindNearestFreeCutpoint(v1, 7.6, 1, 20), 8);
    EXPECT_EQ(VmFindNearestFreeCutpoint(v1, 9.6, 1, 10 - 1e-5), 8); // 10 lies at to + 1e-5: out
    EXPECT_EQ(VmFindNearestFreeCutpoint(v1, 9.6, 1, 10), 10);
    EXPECT_EQ(VmFindNearestFreeCutpoint(track(w.timeline, "V2"), 2, 0, 20), -1);
}

TEST_F(View, AddTrackCommandsRecordUndo)
{
    int changed = 0, ended = 0;
    QObject::connect(&v, &TwTimelineTracks::ProjectChanged, [&] { ++changed; });
    QObject::connect(&v, &TwTimelineTracks::EndOperationSignal, [&] { ++ended; });
    v.AddVideoTrack();
    v.AddAudioTrack();
    EXPECT_EQ(dump(w.timeline), "V1:\nA1:\n");
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(w.undo, (std::vector<std::string>{"Add video track", "Add audio track"}));
    v.SetTimesnap(30);
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(TwTimelineTracks::forTimeline(w.timeline), &v);
}

namespace {
// A parameter panel that records the times the timeline hands it.
class Panel : public XosbClipParams {
    Q_OBJECT
public:
    Panel() : XosbClipParams(nullptr, nullptr) {}
    std::vector<double> times;
public slots:
    void SetTime(double t) override { times.push_back(t); }
};
} // namespace

TEST(ClipView, TimeReachesTheParameterPanels)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[2,6)\n"), "");
    TwTimelineTracks v(w.timeline);
    Panel* panel = new Panel;
    Panel* filterPanel = new Panel;
    {
        XoAccessLocker lock;
        TwClip* a = find(w.timeline, "A");
        TwClipDDOf(a)->paramsPanel = panel;
        auto* f = new TwClip(w.clipEffect);
        a->filterAdd(f, nullptr);
        TwClipDDOf(f)->paramsPanel = filterPanel;
    }
    v.SetTime(3);
    v.SetTime(3.000001); // within 1e-5: not passed on
    EXPECT_EQ(panel->times, std::vector<double>{0.25});
    EXPECT_EQ(filterPanel->times, std::vector<double>{0.25});
}

namespace {
// A preview that does nothing: only its registration is judged.
using IdlePreview = FakePreview;
} // namespace

// A preview that goes clears the registration only when it is the registered one.
TEST(PreviewLink, AGoingPreviewClearsOnlyItsOwnRegistration)
{
    IdlePreview a, b;
    TwSetPreview(&a);
    EXPECT_EQ(TwPreview(), &a);
    TwUnsetPreview(&b);
    EXPECT_EQ(TwPreview(), &a);
    TwUnsetPreview(&a);
    EXPECT_EQ(TwPreview(), nullptr);
}

#include "viewstate_test.moc"
