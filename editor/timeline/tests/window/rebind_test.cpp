// What the windows keep across an undo or redo, which rebuilds the whole project: the effects
// window's blocks are bound to the restored clips (each to the clip of its own effect, also for
// filters that carry no id of their own) or dropped, and the timeline window keeps its view and
// its cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xopic.h"

using namespace tltest;

namespace {

t_XoPic* blackFrame(t_XoHostInfo* hi)
{
    const int w = hi && hi->width > 0 ? int(hi->width) : 1;
    const int h = hi && hi->height > 0 ? int(hi->height) : 1;
    t_XoPic* pic = XoPicCreate(w, h, 32);
    if (pic) std::memset(pic->pix32, 0, size_t(w) * size_t(h) * 4);
    return pic;
}

// A filter whose form has an input and the given key-framed sliders.
TwEffect* makeFilter(const char* name, std::initializer_list<const char*> sliders)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    e->df->fieldAdd(DF_INPUT, "in", 1);
    for (const char* s : sliders) e->df->fieldAdd(DF_KEYFLOAT, s, 1);
    e->type = 2;
    e->hasCode = true;
    e->RenderVideoFunction = reinterpret_cast<void*>(&blackFrame);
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
