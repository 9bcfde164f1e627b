// What the windows keep across an undo or redo, which rebuilds the whole project: the effects
// window's blocks are bound to the restored clips (each to the clip of its own effect, also for
// filters that carry no id of their own) or dropped, the timeline window keeps its view and its
// cursor, the windows that follow the current timeline take the restored one, and the copy
// buffer nests restored timelines only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twgeo.h"
#include "twgeotree.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twproject.h"
#include "twrebind.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xohistory.h"
#include "xoinspector.h"
#include "xosbclipparams.h"

using namespace tltest;

namespace {

// A filter whose form has an input and the given key-framed sliders.
TwEffect* makeFilter(const char* name, std::initializer_list<const char*> sliders)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    e->df->fieldAdd(DF_INPUT, "in", 1);
    for (const char* s : sliders) e->df->fieldAdd(DF_KEYFLOAT, s, 1);
    e->type = 2;
    e->hasCode = true;
    e->RenderVideoFunction = reinterpret_cast<void*>(&blackVideo);
    e->addList(nullptr);
    return e;
}

// The filters outlive the world's project, whose clips they form.
struct Filters {
    // The wide filter's form reaches far beyond the narrow one's block.
    TwEffect* wide = makeFilter("Filters/Wide", {"a", "b", "c", "d", "e", "f", "Blurriness"});
    TwEffect* narrow = makeFilter("Filters/Narrow", {"Offset"});
    ~Filters()
    {
        for (TwEffect* e : {wide, narrow}) {
            delete e->df;
            delete e;
        }
    }
};

struct Rebind : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(build(w, "V1: A[0,4) B[4,8)\n"), "");
        {
            XoAccessLocker lock;
            TwClip* a = find(w.timeline, "A");
            // As a drop adds them: filters get no id.
            a->filterAdd(TwClip::TwClipNew(wide), nullptr);
            a->filterAdd(TwClip::TwClipNew(narrow), nullptr);
        }
        Vmprj = w.project;
        dlg = new TwStoryDlg;
        dlg->replace(w.project);
        TwParamDlg::oneCreate(nullptr); // project files record what it shows
        fx = TwParamDlg::one();
        TwStoryPeer peer;
        peer.window = fx;
        peer.follow = [this](TwTimelineWindow* tw) { fx->setTimeline(tw->timeline()); }; // as the shell does
        dlg->setPeer(TW_PEER_EFFECTS, peer);
        XoInstallUndoHooks();
        ASSERT_EQ(Vmhist.Init(nullptr, false), 1); // snapshots in memory
    }
    void TearDown() override
    {
        dlg->setPeer(TW_PEER_EFFECTS, {});
        TwParamDlg::oneDelete();
        delete dlg;
        Vmhist.clear();
        w.project = Vmprj; // the world frees whatever is shown now
        Vmprj = nullptr;
    }
    TwClip* clipA() const { return find(dlg->project()->first, "A"); }
    TwClip* filterOf(TwEffect* e) const
    {
        for (TwClip* f = clipA()->filterFirst(); f; f = f->filterNext())
            if (f->effect == e) return f;
        return nullptr;
    }
    std::vector<TwParamCtrl_ClipDataBlock*> blocks() const
    {
        std::vector<TwParamCtrl_ClipDataBlock*> out;
        for (TwParamCtrl* c = fx->params->firstChild; c; c = c->nextSibling)
            if (auto* b = qobject_cast<TwParamCtrl_ClipDataBlock*>(c)) out.push_back(b);
        return out;
    }
    // Every block shows a clip of the open project, with that clip's own form and data.
    void expectBound(std::initializer_list<TwEffect*> shown)
    {
        const std::vector<TwParamCtrl_ClipDataBlock*> b = blocks();
        ASSERT_EQ(b.size(), shown.size());
        size_t i = 0;
        for (TwEffect* e : shown) {
            SCOPED_TRACE(e->name.toStdString());
            EXPECT_EQ(b[i]->clip, filterOf(e));
            EXPECT_EQ(b[i]->df, e->df);
            EXPECT_EQ(b[i]->data, filterOf(e)->data);
            for (TwParamCtrl* c = b[i]->firstChild; c; c = c->nextSibling) EXPECT_EQ(c->data, filterOf(e)->data);
            ++i;
        }
    }

    Filters filters;
    World w;
    TwEffect* wide = filters.wide;
    TwEffect* narrow = filters.narrow;
    TwStoryDlg* dlg = nullptr;
    TwParamDlg* fx = nullptr;
};

} // namespace

// The sequence in short: the narrow filter shown when its step was recorded, the wide
// one opened after; undo to that step binds each block to the restored filter of its effect.
TEST_F(Rebind, UndoBindsEveryBlockToTheClipOfItsEffect)
{
    fx->addClip(filterOf(narrow));
    XoHoldProject(nullptr, "Add filter Narrow");
    fx->addClip(filterOf(wide));
    XoHoldProject(nullptr, "'Blurriness' of 'Wide' changed");
    expectBound({narrow, wide});

    TwProject* before = dlg->project();
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    ASSERT_NE(dlg->project(), before);
    expectBound({narrow, wide});
    ASSERT_EQ(Vmhist.Undo(-1), 1); // "New project": nothing was shown then
    expectBound({narrow, wide});
    ASSERT_EQ(Vmhist.Undo(+1), 1);
    ASSERT_EQ(Vmhist.Undo(+1), 1);
    expectBound({narrow, wide});
}

// A block whose clip the restored project does not hold goes; the others stay.
TEST_F(Rebind, BlocksOfClipsTheRestoredProjectLacksGo)
{
    XoHoldProject(nullptr, "Two filters");
    TwClip* extra = nullptr;
    {
        XoAccessLocker lock;
        extra = TwClip::TwClipNew(narrow);
        clipA()->filterAdd(extra, nullptr);
    }
    XoHoldProject(nullptr, "Add filter Narrow");
    fx->addClip(filterOf(wide));
    fx->addClip(extra);
    ASSERT_EQ(blocks().size(), 2u);
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    expectBound({wide});
    ASSERT_EQ(Vmhist.Undo(+1), 1);
    expectBound({wide});
}

// Undo and redo leave the visible range, the selection and the cursor where the user left
// them; the restored step's own view (recorded with its snapshot) does not come back.
TEST_F(Rebind, UndoKeepsTheViewAndTheCursor)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    ASSERT_TRUE(tw);
    tw->SetVTimeSegment(0, 8);
    tw->SetSelSegment(1, 7);
    tw->setCurrentTime(6.0);
    XoHoldProject(nullptr, "Edit at six");
    tw->SetVTimeSegment(2, 5);
    tw->SetSelSegment(2, 3);
    tw->setCurrentTime(3.0);
    XoHoldProject(nullptr, "Edit at three");
    tw->SetVTimeSegment(1, 4);
    tw->setCurrentTime(2.0);
    for (int steps : {-1, -1, +1}) {
        SCOPED_TRACE(steps);
        ASSERT_EQ(Vmhist.Undo(steps), 1);
        ASSERT_EQ(dlg->firstWindow(), tw);
        EXPECT_DOUBLE_EQ(tw->currentTime(), 2.0);
        double f = 0, t = 0;
        tw->GetVTimeSegment(&f, &t);
        EXPECT_DOUBLE_EQ(f, 1.0);
        EXPECT_DOUBLE_EQ(t, 4.0);
        tw->GetSelSegment(&f, &t);
        EXPECT_DOUBLE_EQ(f, 2.0);
        EXPECT_DOUBLE_EQ(t, 3.0);
    }
}

// An undo that brings back a deleted timeline shows it with its own view, not with the view of
// the timeline that the same window showed after the deletion; the other keeps its cursor.
TEST_F(Rebind, UndoOfATimelineDeletionGivesEachTimelineItsOwnView)
{
    {
        XoAccessLocker lock;
        w.project->addTimeline(nullptr);
    }
    dlg->replace(w.project);
    TwTimelineWindow* first = dlg->firstWindow();
    ASSERT_TRUE(first && first->next);
    const int firstId = first->timeline()->id, secondId = first->next->timeline()->id;
    first->SetVTimeSegment(0, 8);
    first->setCurrentTime(6.0);
    first->next->SetVTimeSegment(1, 3);
    first->next->setCurrentTime(2.0);
    XoHoldProject(nullptr, "Two timelines");
    dlg->removeTimeline(first);
    XoHoldProject(nullptr, "Delete timeline");
    TwTimelineWindow* left = dlg->firstWindow();
    ASSERT_TRUE(left && !left->next);
    left->setCurrentTime(2.5);
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    TwTimelineWindow* a = dlg->firstWindow();
    ASSERT_TRUE(a && a->next);
    ASSERT_EQ(a->timeline()->id, firstId);
    ASSERT_EQ(a->next->timeline()->id, secondId);
    EXPECT_DOUBLE_EQ(a->currentTime(), 6.0);
    double f = 0, t = 0;
    a->GetVTimeSegment(&f, &t);
    EXPECT_DOUBLE_EQ(f, 0.0);
    EXPECT_DOUBLE_EQ(t, 8.0);
    EXPECT_DOUBLE_EQ(a->next->currentTime(), 2.0);
}

// A segment that covered the clips, and so followed their end when an edit moved it, covers the
// restored clips after an undo or redo, and the limits shrink back with it.
TEST_F(Rebind, UndoTakesASegmentThatCoveredTheClipsBackWithThem)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    ASSERT_TRUE(tw);
    tw->SetSelSegment(0, 8);
    tw->TimeLimitsRefresh();
    XoHoldProject(nullptr, "Segment over the clips");
    {
        XoAccessLocker lock;
        TwClip* b = find(dlg->project()->first, "B");
        ASSERT_TRUE(b);
        b->ResizeAndTrim(4, 11, 0);
    }
    tw->ProjectRefresh();
    double f = 0, t = 0;
    tw->GetSelSegment(&f, &t);
    ASSERT_DOUBLE_EQ(t, 11.0); // it followed the longer clip
    XoHoldProject(nullptr, "Longer B");
    tw->setCurrentTime(5.0);
    for (auto [steps, end] : {std::pair{-1, 8.0}, {+1, 11.0}, {-1, 8.0}}) {
        SCOPED_TRACE(steps);
        ASSERT_EQ(Vmhist.Undo(steps), 1);
        ASSERT_EQ(dlg->firstWindow(), tw);
        tw->GetSelSegment(&f, &t);
        EXPECT_DOUBLE_EQ(f, 0.0);
        EXPECT_DOUBLE_EQ(t, end);
        EXPECT_DOUBLE_EQ(tw->currentTime(), 5.0);
        if (end == 8.0) EXPECT_DOUBLE_EQ(tw->limitTo, 10.0); // the clips' end and its margin
    }
}

// After an undo or a redo every audio clip of the restored project has its own hidden, empty
// parameter panel in the view, whose time reaches the view, and no panel of the clips shown
// before is left in it.
TEST(UndoPanels, EachRestoredAudioClipHasItsOwnPanel)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4) b[4,8)\nA2: c[2,6)\n"), "");
    Vmprj = w.project;
    auto dlg = std::make_unique<TwStoryDlg>();
    dlg->replace(w.project);
    XoInstallUndoHooks();
    ASSERT_EQ(Vmhist.Init(nullptr, false), 1);
    XoHoldProject(nullptr, "Three audio clips");
    {
        XoAccessLocker lock;
        delete find(w.timeline, "b");
    }
    XoHoldProject(nullptr, "Delete b");
    TwTimelineTracks* v = dlg->firstWindow()->pane()->tracks();
    // From two audio clips to three, back to two, to three.
    for (int steps : {-1, +1, -1}) {
        SCOPED_TRACE(steps);
        ASSERT_EQ(Vmhist.Undo(steps), 1);
        VmTimeline* tl = dlg->project()->first;
        XoAccessLocker lock;
        std::vector<XosbClipParams*> panels;
        const std::vector<const char*> names =
            steps < 0 ? std::vector<const char*>{"a", "b", "c"} : std::vector<const char*>{"a", "c"};
        for (const char* name : names) {
            TwClip* c = find(tl, name);
            ASSERT_TRUE(c);
            XosbClipParams* p = TwClipDDOf(c)->paramsPanel;
            ASSERT_TRUE(p) << name;
            EXPECT_EQ(p->clip, c);
            EXPECT_EQ(p->parentWidget(), v);
            EXPECT_TRUE(p->isHidden());
            EXPECT_EQ(p->Height(), 0);
            EXPECT_EQ(std::count(panels.begin(), panels.end(), p), 0) << name;
            panels.push_back(p);
        }
        EXPECT_EQ(TwClipDDOf(find(tl, "A"))->paramsPanel, nullptr);
        EXPECT_EQ(v->findChildren<XosbClipParams*>(Qt::FindDirectChildrenOnly).size(), qsizetype(names.size()));
        QSignalSpy ask(v, &TwTimelineTracks::AskToSetTime);
        QMetaObject::invokeMethod(panels.back(), "TimeSlotInternal", Q_ARG(double, 1.5));
        ASSERT_EQ(ask.count(), 1);
        EXPECT_DOUBLE_EQ(ask.at(0).at(0).toDouble(), 1.5);
    }
    dlg.reset();
    Vmhist.clear();
    w.project = Vmprj;
    Vmprj = nullptr;
}

namespace {

// Puts into the copy buffer a copy that nests the timeline, as a copy of a nesting clip does.
void bufferNesting(TwEffect* effect, VmTimeline* nested)
{
    XoAccessLocker lock;
    TwClip* k = TwClip::TwClipNew(effect);
    k->subProjectSet(nested, 0, 0);
    auto* o = new XoDNDObject(nullptr, k, nullptr);
    o->setDeleter([](XoDNDData& d) {
        XoAccessLocker lock;
        delete d.clip;
    });
    XoCopyBufferSet(o);
}

// The project as the history restores it: written and read back.
TwProject* reloaded(TwProject* p)
{
    FILE* f = std::tmpfile();
    QString err;
    EXPECT_GT(p->save(nullptr, &err), 0);
    EXPECT_EQ(p->save(f, &err), 1);
    std::rewind(f);
    XoAccessLocker lock;
    TwProject* copy = TwProject::TwProjectLoadFile(f, &err);
    std::fclose(f);
    return copy;
}

std::vector<TwClip*> filtersOf(TwClip* c)
{
    std::vector<TwClip*> out;
    for (TwClip* f = c ? c->filterFirst() : nullptr; f; f = f->filterNext()) out.push_back(f);
    return out;
}

} // namespace

// Where each clip of a project is found again in its rebuilt copy, changed in several ways.
// Filters without ids of their own, several of one effect: each finds the one of its rank among
// the filters of its effect, the second wide one the second wide one.
TEST(ClipCounterpart, EachFilterOfAnEffectFindsTheOneOfItsRank)
{
    Filters fl;
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwClip* a;
    {
        XoAccessLocker lock;
        a = find(w.timeline, "A");
        for (TwEffect* e : {fl.wide, fl.narrow, fl.wide, fl.wide}) a->filterAdd(TwClip::TwClipNew(e), nullptr);
    }
    std::unique_ptr<TwProject> now(reloaded(w.project));
    ASSERT_TRUE(now);
    TwClip* A = find(now->first, "A");
    ASSERT_TRUE(A);
    const std::vector<TwClip*> fa = filtersOf(a), nA = filtersOf(A);
    ASSERT_EQ(fa.size(), 4u);
    ASSERT_EQ(nA.size(), 4u);
    for (size_t i = 0; i < fa.size(); ++i) EXPECT_EQ(TwClipCounterpart(fa[i], now->first), nA[i]) << i;
}

TEST(ClipCounterpart, ClipsByIdFiltersByEffectAndPlace)
{
    Filters fl;
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) B[4,8) C[8,9)\n"), "");
    TwClip *a, *b, *c;
    {
        XoAccessLocker lock;
        a = find(w.timeline, "A");
        b = find(w.timeline, "B");
        c = find(w.timeline, "C");
        for (TwEffect* e : {fl.wide, fl.narrow, fl.wide}) a->filterAdd(TwClip::TwClipNew(e), nullptr);
        TwClip* named = TwClip::TwClipNew(fl.narrow);
        named->id = 77; // a filter carrying an id of its own
        b->filterAdd(TwClip::TwClipNew(fl.narrow), nullptr);
        b->filterAdd(named, nullptr);
    }
    std::unique_ptr<TwProject> now(reloaded(w.project));
    ASSERT_TRUE(now);
    VmTimeline* tl = now->first;
    TwClip* A = find(tl, "A");
    TwClip* B = find(tl, "B");
    TwClip* C = find(tl, "C");
    ASSERT_TRUE(A && B && C);
    {
        // The rebuilt project differs: A's first filter went, B's two swapped, C took another effect.
        XoAccessLocker lock;
        delete filtersOf(A)[0];
        TwClip* first = filtersOf(B)[0];
        first->removeFromTimeline();
        B->filterAdd(first, nullptr);
        C->effectSet(fl.narrow);
    }
    const std::vector<TwClip*> fa = filtersOf(a), fb = filtersOf(b), nA = filtersOf(A), nB = filtersOf(B);
    ASSERT_EQ(nA.size(), 2u);
    ASSERT_EQ(nB.size(), 2u);
    struct Case {
        const char* what;
        const TwClip* old;
        TwClip* expected;
    } cases[] = {
        {"a clip of a track, by its id", a, A},
        {"a clip whose effect changed", c, nullptr},
        {"first wide filter: the first wide one left", fa[0], nA[1]},
        {"second wide filter: none left", fa[2], nullptr},
        {"the narrow filter between them", fa[1], nA[0]},
        {"B's unnamed narrow filter: first narrow one", fb[0], nB[0]},
        {"B's filter with an id: by its id wherever it stands", fb[1], nB[0]->id == 77 ? nB[0] : nB[1]},
    };
    for (const Case& k : cases) EXPECT_EQ(TwClipCounterpart(k.old, tl), k.expected) << k.what;
    EXPECT_EQ(TwClipCounterpart(a, nullptr), nullptr);
    // A clip on no track has no counterpart, whatever id it carries.
    TwClip* off = TwClip::TwClipNew(a->effect);
    ASSERT_TRUE(off);
    off->id = a->id;
    EXPECT_EQ(TwClipCounterpart(off, tl), nullptr);
    delete off;

    // The map the windows are rebound with: clips of no timeline of the old project stay out.
    TwClip* loose = TwClip::TwClipNew(fl.narrow);
    // A clip of the new project's own timeline (not of the old project) stays out too.
    const auto rebound = TwClipsRebound({a, c, loose, A}, w.project, now.get());
    EXPECT_EQ(rebound.size(), 2u);
    EXPECT_EQ(rebound.count(A), 0u);
    EXPECT_EQ(rebound.at(a), A);
    EXPECT_EQ(rebound.at(c), nullptr);
    EXPECT_EQ(rebound.count(loose), 0u);
    EXPECT_TRUE(TwClipsRebound({a}, w.project, w.project).empty());
    delete loose;
    XoAccessLocker lock;
    now.reset();
}

// The windows that follow the current timeline take the restored one; the copy buffer's clip
// nests the restored timeline of its id, or goes when the restored project lacks it.
TEST_F(Rebind, FollowersAndTheCopyBufferTakeTheRestoredTimelines)
{
    XoInspector::oneCreate(nullptr);
    XoCopyBufferSet(nullptr);
    VmTimeline* nested = nullptr;
    {
        XoAccessLocker lock;
        nested = w.project->addTimeline(nullptr);
        nested->name = "Nested";
    }
    dlg->replace(w.project); // a tab for it
    XoHoldProject(nullptr, "Nested timeline");
    bufferNesting(w.clipEffect, dlg->project()->first->next);
    XoHoldProject(nullptr, "Another step");
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    TwProject* shown = dlg->project();
    EXPECT_EQ(XoInspector::one()->timeline, dlg->currentWindow()->timeline());
    EXPECT_EQ(fx->params->timeline, dlg->currentWindow()->timeline());
    ASSERT_TRUE(XBUF);
    EXPECT_EQ(XBUF->payload().clip->nested, shown->first->next);
    EXPECT_EQ(XBUF->payload().clip->nested->name, QStringLiteral("Nested"));

    // Back to the project before the nested timeline: the buffer's clip has nothing to nest.
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    EXPECT_EQ(dlg->project()->first->next, nullptr);
    EXPECT_EQ(XBUF, nullptr);
    EXPECT_EQ(XoInspector::one()->timeline, dlg->currentWindow()->timeline());
    XoInspector::oneDelete();
}

// A copy in the buffer whose filter nests a timeline: after an undo the filter nests the restored
// timeline of its id; once the restored project lacks it, the copy goes.
TEST_F(Rebind, TheCopyBuffersFilterTakesTheRestoredTimeline)
{
    XoCopyBufferSet(nullptr);
    {
        XoAccessLocker lock;
        w.project->addTimeline(nullptr)->name = "Nested";
    }
    dlg->replace(w.project);
    XoHoldProject(nullptr, "Nested timeline");
    {
        XoAccessLocker lock;
        TwClip* k = TwClip::TwClipNew(w.clipEffect);
        TwClip* f = TwClip::TwClipNew(wide);
        f->subProjectSet(dlg->project()->first->next, 0, 0);
        k->filterAdd(f, nullptr);
        auto* o = new XoDNDObject(nullptr, k, nullptr);
        o->setDeleter([](XoDNDData& d) {
            XoAccessLocker lock;
            delete d.clip;
        });
        XoCopyBufferSet(o);
    }
    XoHoldProject(nullptr, "Another step");
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    ASSERT_TRUE(XBUF);
    const TwClip* f = XBUF->payload().clip->filterFirst();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->nested, dlg->project()->first->next);

    ASSERT_EQ(Vmhist.Undo(-1), 1);
    ASSERT_EQ(dlg->project()->first->next, nullptr);
    EXPECT_EQ(XBUF, nullptr);
}

// A copy in the buffer that nests a timeline goes when the timeline is removed.
TEST_F(Rebind, RemovingATimelineDropsACopyNestingIt)
{
    VmTimeline* nested = nullptr;
    {
        XoAccessLocker lock;
        nested = w.project->addTimeline(nullptr);
    }
    dlg->replace(w.project);
    bufferNesting(w.clipEffect, nested);
    dlg->removeTimeline(dlg->firstWindow()); // another timeline: the copy stays
    ASSERT_TRUE(XBUF);
    dlg->removeTimeline(dlg->tlwFind(nested));
    EXPECT_EQ(XBUF, nullptr);
}

// A copy in the buffer whose filter nests the removed timeline goes as well.
TEST_F(Rebind, RemovingATimelineDropsACopyWhoseFilterNestsIt)
{
    VmTimeline* nested = nullptr;
    {
        XoAccessLocker lock;
        nested = w.project->addTimeline(nullptr);
    }
    dlg->replace(w.project);
    {
        XoAccessLocker lock;
        TwClip* k = TwClip::TwClipNew(w.clipEffect);
        TwClip* f = TwClip::TwClipNew(wide);
        f->subProjectSet(nested, 0, 0);
        k->filterAdd(f, nullptr);
        auto* o = new XoDNDObject(nullptr, k, nullptr);
        o->setDeleter([](XoDNDData& d) {
            XoAccessLocker lock;
            delete d.clip;
        });
        XoCopyBufferSet(o);
    }
    dlg->removeTimeline(dlg->firstWindow()); // another timeline: the copy stays
    ASSERT_TRUE(XBUF);
    dlg->removeTimeline(dlg->tlwFind(nested));
    EXPECT_EQ(XBUF, nullptr);
}

// Removing a timeline deletes the clips and the filters of the other timelines that nest it; the
// rest stays.
TEST_F(Rebind, RemovingATimelineDeletesTheClipsAndFiltersNestingIt)
{
    VmTimeline* nested = nullptr;
    {
        XoAccessLocker lock;
        nested = w.project->addTimeline(nullptr);
        TwClip* f = TwClip::TwClipNew(wide);
        f->subProjectSet(nested, 0, 0);
        clipA()->filterAdd(f, nullptr);
        find(w.timeline, "B")->subProjectSet(nested, 0, 0);
    }
    dlg->replace(w.project);
    auto filters = [this] {
        int n = 0;
        for (TwClip* f = clipA()->filterFirst(); f; f = f->filterNext()) ++n;
        return n;
    };
    ASSERT_EQ(filters(), 3);
    dlg->removeTimeline(dlg->tlwFind(nested));
    EXPECT_EQ(find(w.timeline, "B"), nullptr);
    ASSERT_NE(clipA(), nullptr);
    EXPECT_EQ(filters(), 2);
    EXPECT_TRUE(filterOf(wide) && filterOf(narrow));
    EXPECT_EQ(filterOf(wide)->nested, nullptr);
}

// The inspector's tree frame keeps its tree 2 pixels inside each edge, the count line below it.
TEST(GeoTreeFrame, TheTreeSitsTwoPixelsInside)
{
    TwGeoTreePlus f(nullptr);
    f.resize(200, 300);
    f.layout()->activate();
    const QRect tree = f.tree()->geometry(), count = f.countLine()->geometry();
    EXPECT_EQ(tree.left(), 2);
    EXPECT_EQ(tree.top(), 2);
    EXPECT_EQ(tree.width(), 196);
    EXPECT_EQ(count.left(), 2);
    EXPECT_EQ(count.width(), 196);
    EXPECT_EQ(count.bottom(), 297);
    EXPECT_GT(count.top(), tree.bottom());
}

// The inspector's tree follows the model: it shows the geometries selected in the timeline as
// selected, several at a time, and a selection made in it goes back to the geometries.
TEST(GeoTreeFrame, TheTreeFollowsTheTimelinesSelection)
{
    ASSERT_EQ(TwGeoTypesInit(), 1);
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    TwGeo *p1, *p2, *p3;
    {
        XoAccessLocker lock;
        p1 = TwGeoVertexCreate();
        p1->name = "p1";
        p1->selected = 1;
        w.timeline->geoAdd(p1);
        p2 = TwGeoVertexCreate();
        p2->name = "p2";
        w.timeline->geoAdd(p2);
        p3 = TwGeoVertexCreate();
        p3->name = "p3";
        p3->selected = 1;
        w.timeline->geoAdd(p3);
    }
    TwGeoTreePlus f(nullptr);
    TwGeoTree* tree = f.tree();
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    tree->setProject(w.timeline);
    f.updateCount();
    EXPECT_EQ(f.countLine()->text(), "3 geometries, 2 selected");
    auto itemOf = [&](TwGeo* g) { return geotree_findgeo(tree, g); };
    ASSERT_TRUE(itemOf(p1) && itemOf(p2) && itemOf(p3));
    EXPECT_TRUE(itemOf(p1)->isSelected());
    EXPECT_FALSE(itemOf(p2)->isSelected());
    EXPECT_TRUE(itemOf(p3)->isSelected());
    {
        XoAccessLocker lock;
        p1->selected = 0;
        p2->selected = 1;
    }
    tree->update(TwGeoUpdateSelection);
    EXPECT_FALSE(itemOf(p1)->isSelected());
    EXPECT_TRUE(itemOf(p2)->isSelected());
    EXPECT_EQ(tree->selectedGeometries, 2);
    // Picked in the tree: the geometries take it, and the frame's line counts it.
    QSignalSpy changed(tree, &TwGeoTree::selchanged);
    tree->clearSelection();
    itemOf(p1)->setSelected(true);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(p1->selected, 1);
    EXPECT_EQ(p2->selected, 0);
    EXPECT_EQ(p3->selected, 0);
    EXPECT_EQ(f.countLine()->text(), "3 geometries, 1 selected");
    tree->setProject(nullptr);
}

// A panel a script made binds its blocks after an undo like the effects window, and lets a
// deleted clip's block go.
TEST_F(Rebind, PanelsOfScriptsFollowUndoAndDeletion)
{
    TwParams panel(nullptr);
    panel.addClip(filterOf(narrow), true);
    fx->addClip(filterOf(narrow));
    XoHoldProject(nullptr, "Shown");
    XoHoldProject(nullptr, "Again");
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    ASSERT_EQ(panel.shownClips(), std::vector<TwClip*>{filterOf(narrow)});
    EXPECT_EQ(panel.blockOf(filterOf(narrow))->data, filterOf(narrow)->data);
    {
        XoAccessLocker lock;
        delete filterOf(narrow);
    }
    EXPECT_TRUE(panel.shownClips().empty());
    EXPECT_TRUE(blocks().empty());
}

// A deleted clip's block goes from every panel that shows it, wherever the panels that do stand
// among those that do not; their other blocks stay.
TEST_F(Rebind, DeletedClipLeavesEveryPanelThatShowsIt)
{
    for (const char* shows : {"---", "x--", "-x-", "--x", "x-x", "xxx"}) {
        SCOPED_TRACE(shows);
        TwClip* gone = nullptr;
        {
            XoAccessLocker lock;
            gone = TwClip::TwClipNew(narrow);
            clipA()->filterAdd(gone, nullptr);
        }
        TwClip* stays = filterOf(wide);
        std::vector<std::unique_ptr<TwParams>> panels;
        for (int i = 0; i < 3; ++i) {
            panels.push_back(std::make_unique<TwParams>(nullptr));
            panels.back()->addClip(stays, false);
            if (shows[i] == 'x') panels.back()->addClip(gone, false);
        }
        {
            XoAccessLocker lock;
            delete gone;
        }
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(panels[i]->shownClips(), std::vector<TwClip*>{stays}) << i;
    }
}

// Each clip of a timeline that nests a timeline of the old project by reference is rebound to
// the new project's timeline of the same id, after a clip that found none too; the answer is
// true only when every one found its timeline.
TEST(NestedRebind, EveryClipIsReboundAndTheAnswerNeedsThemAll)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) B[4,8)\n"), "");
    VmTimeline *n1, *n2;
    {
        XoAccessLocker lock;
        n1 = w.project->addTimeline(nullptr);
        n2 = w.project->addTimeline(nullptr);
    }
    std::unique_ptr<TwProject> now(reloaded(w.project));
    ASSERT_TRUE(now);
    TwClip* a = find(w.timeline, "A");
    TwClip* b = find(w.timeline, "B");
    ASSERT_TRUE(a && b);
    XoAccessLocker lock;
    VmTimeline* N1 = now->timelineFind(n1->id);
    ASSERT_TRUE(N1);
    ASSERT_NE(N1, n1);
    delete now->timelineFind(n2->id); // the new project lacks n2
    ASSERT_EQ(now->timelineFind(n2->id), nullptr);
    ASSERT_EQ(a->subProjectSet(n2, 0, 0), 1);
    ASSERT_EQ(b->subProjectSet(n1, 0, 0), 1);
    EXPECT_FALSE(TwRebindNested(w.timeline, w.project, now.get()));
    EXPECT_EQ(a->nested, n2); // kept
    EXPECT_EQ(b->nested, N1);
    ASSERT_EQ(a->subProjectSet(n1, 0, 0), 1);
    b->nested = n1;
    EXPECT_TRUE(TwRebindNested(w.timeline, w.project, now.get()));
    EXPECT_EQ(a->nested, N1);
    EXPECT_EQ(b->nested, N1);
    // A project that does not hold the nested timeline leaves it alone, and answers true.
    a->nested = b->nested = n1;
    EXPECT_TRUE(TwRebindNested(w.timeline, now.get(), w.project));
    EXPECT_EQ(a->nested, n1);
    EXPECT_EQ(TwTimelineCounterpart(n1, w.project, now.get()), N1);
    EXPECT_EQ(TwTimelineCounterpart(n1, now.get(), w.project), nullptr);
    EXPECT_EQ(TwTimelineCounterpart(n1, w.project, nullptr), nullptr);
    EXPECT_EQ(TwTimelineCounterpart(nullptr, w.project, now.get()), nullptr);
    for (TwClip* c : {a, b}) {
        c->nested = nullptr;
        c->nestedByRef = 0;
    }
    now.reset();
}

// The inspector's tree starts on the link tree of the timeline's geometries.
TEST(GeoTreeFrame, TheTreeStartsOnTheLinkTree)
{
    ASSERT_EQ(TwGeoTypesInit(), 1);
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    {
        XoAccessLocker lock;
        TwGeo* p = TwGeoVertexCreate();
        p->name = "p";
        w.timeline->geoAdd(p);
    }
    TwGeoTreePlus f(nullptr);
    f.tree()->setProject(w.timeline);
    EXPECT_EQ(f.tree()->headerItem()->text(0), QStringLiteral("Geometries (Link tree)"));
    f.tree()->setProject(nullptr);
}
