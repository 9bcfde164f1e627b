// An edit reaches the screen before the work its input still has to do: an undo or redo paints
// the restored timeline before its render graph is built, the end of an insert drag and a drop
// paint the edit before the undo snapshot is written and the graph rebuilt. That work is done
// before the input returns, so the snapshot holds the edit before any next edit and before
// the editor can quit, and the graph is the edited timeline's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <functional>
#include <memory>
#include <string>

#include "tlnotation.h"
#include "twclip.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xohistory.h"
#include "xorecord.h"

using namespace tltest;

namespace {

// Runs a function at the start of the view's first paint after arm().
class FirstPaint : public QObject {
public:
    void arm(std::function<void()> f)
    {
        seen = false;
        at_ = std::move(f);
    }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && at_ && !seen) {
            seen = true;
            at_();
        }
        return false;
    }

private:
    std::function<void()> at_;
};

// The timeline of the current step's snapshot (the history keeps it in memory).
std::string snapshotDump()
{
    if (!Vmhist.current || Vmhist.current->memory.empty()) return "no snapshot";
    XoRecordFileIn in(Vmhist.current->memory.data(), Vmhist.current->memory.size());
    QString err;
    TwProject* p = nullptr;
    XoAccessLocker lock;
    if (in.stream()) p = TwProject::TwProjectLoadFile(in.stream(), &err);
    if (!p) return "unreadable snapshot";
    const std::string d = dump(p->first);
    delete p;
    return d;
}

struct PaintFirst : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(build(w, "V1: A[0,2) B[2,4) C[4,6) D[6,8) E[8,40)\n"), "");
        Vmprj = w.project;
        dlg = std::make_unique<TwStoryDlg>();
        dlg->replace(w.project);
        dlg->resize(800, 300);
        dlg->show();
        tw = dlg->currentWindow();
        ASSERT_TRUE(tw);
        tw->setBackgroundRendering(false);
        tw->SetVTimeSegment(0, 10);
        QApplication::processEvents();
        v = tw->pane()->tracks();
        v->installEventFilter(&paint);
        // Plain gestures: no modifier an earlier key test left in the application's state.
        TwSetModifierProvider([] { return 0; });
        XoInstallUndoHooks();
        ASSERT_EQ(Vmhist.Init(nullptr, false), 1); // snapshots in memory
    }
    void TearDown() override
    {
        TwSetModifierProvider(nullptr);
        dlg.reset();
        Vmhist.clear();
        w.project = Vmprj; // the world frees whatever is shown now
        Vmprj = nullptr;
    }
    VmTimeline* shown() const { return dlg->project()->first; }
    World w;
    std::unique_ptr<TwStoryDlg> dlg;
    TwTimelineWindow* tw = nullptr;
    TwTimelineTracks* v = nullptr;
    FirstPaint paint;
};

} // namespace

// The view is painted during the undo, showing the restored timeline while the graph is still
// the one of the project shown before; when the undo returns the graph is the restored one's.
TEST_F(PaintFirst, UndoPaintsTheRestoredTimelineBeforeItsGraph)
{
    const std::string four = dump(shown());
    {
        XoAccessLocker lock;
        delete find(w.timeline, "B");
    }
    XoHoldProject(nullptr, "Delete B");
    const std::string three = dump(shown());
    ASSERT_NE(three, four);
    QApplication::processEvents();
    for (int steps : {-1, +1, -1}) {
        SCOPED_TRACE(steps);
        UMP_Project* before = tw->graph();
        ASSERT_TRUE(before);
        UMP_ProjectHandle held(before); // kept allocated, to be asked once the undo returns
        std::string painted;
        UMP_Project* graphAtPaint = nullptr;
        paint.arm([&] {
            painted = dump(v->timeline);
            graphAtPaint = tw->graph();
        });
        ASSERT_EQ(Vmhist.Undo(steps), 1);
        ASSERT_TRUE(paint.seen);
        EXPECT_EQ(painted, steps < 0 ? four : three);
        EXPECT_EQ(v->timeline, shown());
        EXPECT_EQ(graphAtPaint, before);
        EXPECT_NE(tw->graph(), before);
        EXPECT_TRUE(tw->graph());
        // The graph shown before is broken by then: its renders are declined, whenever it is freed.
        EXPECT_TRUE(held->broken());
        held.reset();
        QApplication::processEvents();
    }
}

// The end of an insert drag and a drop of a clip: the edit is painted while the current step
// is still the one before it, and when the input returns its step's snapshot holds the edit
// as the view shows it and the graph was rebuilt.
TEST_F(PaintFirst, DragEndAndDropPaintBeforeTheSnapshotThatIsCompleteWhenTheyReturn)
{
    tw->SetMode(TwTimelineWindow::Insert);
    const int y = rowOf(*v, track(shown(), "V1"));
    const std::string before = dump(shown());
    ASSERT_EQ(snapshotDump(), before);
    QString title;
    for (const char* gesture : {"drag", "drop"}) {
        SCOPED_TRACE(gesture);
        const std::string shownBefore = dump(shown());
        const QString stepBefore = Vmhist.current->name;
        UMP_Project* graphBefore = tw->graph();
        std::string painted, stepAtPaint;
        UMP_Project* graphAtPaint = nullptr;
        auto arm = [&] {
            paint.arm([&] {
                painted = dump(v->timeline);
                stepAtPaint = Vmhist.current->name.toStdString();
                graphAtPaint = tw->graph();
            });
        };
        if (std::string(gesture) == "drag") {
            // A a clip's length on, after B.
            const int x = v->XByTime(1.0);
            v->pointerPress(Qt::LeftButton, x, y);
            v->pointerMove(x + 6, y);
            v->pointerMove(x + 6 + v->DxByDtime(2.0), y);
            QApplication::processEvents(); // the drag's own paints
            arm();
            v->pointerRelease();
        } else {
            TwClip* c = find(shown(), "C");
            ASSERT_TRUE(c);
            XoDNDData d(c, &title);
            arm();
            v->dragState = 11;
            v->dragFeedback(d, v->XByTime(2.0), y);
            v->dropPayload(d);
        }
        ASSERT_TRUE(paint.seen);
        const std::string after = dump(shown());
        EXPECT_NE(after, shownBefore);
        EXPECT_EQ(painted, after);
        EXPECT_EQ(stepAtPaint, stepBefore.toStdString());
        EXPECT_EQ(graphAtPaint, graphBefore);
        // Nothing run since the input: the new step and its snapshot are there.
        EXPECT_NE(Vmhist.current->name, stepBefore);
        EXPECT_EQ(snapshotDump(), after);
        EXPECT_NE(tw->graph(), graphBefore);
        QApplication::processEvents();
    }
}
