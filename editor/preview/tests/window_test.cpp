// The preview window: its tool row, the IN and OUT points, the key table, the state record in
// project files, the resolution, the picture area's view and menu, and the snapshot.
#include <cmath>
#include <cstring>
#include <thread>

#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "ffjudge.h"
#include "oformat.h"
#include "tools.h"
#include "preview_util.h"
#include "twtoolbutton.h"
#if VM_HAVE_EFFECTS_WINDOW
#include "twparamdlg.h"
#endif
#include "xopic.h"
#include "twmedia.h"
#include "xodnd.h"
#include "xoaccess.h"
#include "xopreflook.h"
#include "xotrimbar.h"

using namespace ptest;

namespace {

bool key(QWidget* w, int k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

void pal(TwOutputPreset& p)
{
    p.Width = 720;
    p.Height = 576;
    p.Aspect = 576.0 / 540.0;
    p.ImAspect = 0.75;
    p.Timebase = 25.0;
    p.Channels = 2;
    p.Rate = 48000;
    p.Bits = 16;
}

// ---------------------------------------------------------------- the window

TEST(Window, OneInstanceWithItsToolRow)
{
    // Tests that ran before may have registered a display or a still format for the process:
    // this one sees neither, and gives them back after.
    struct NoneRegistered {
        TwPlugExtDisp* displays = TwPlugExtDisp::llist;
        TwPlugOFormat* formats = TwPlugOFormat::llist;
        NoneRegistered() { TwPlugExtDisp::llist = nullptr, TwPlugOFormat::llist = nullptr; }
        ~NoneRegistered() { TwPlugExtDisp::llist = displays, TwPlugOFormat::llist = formats; }
    } none;
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow::oneCreate(nullptr);
    VmPreviewWindow* first = VmPreviewWindow::one();
    VmPreviewWindow::oneCreate(nullptr);
    EXPECT_EQ(VmPreviewWindow::one(), first);
    VmPreviewWindow::oneDelete();
    EXPECT_EQ(VmPreviewWindowOne, nullptr);

    VmPreviewWindow* pv = x.pv.get();
    EXPECT_EQ(pv->objectName(), "VmPreviewWindow");
    // The icon: a square of the style's title-bar height less 3 pixels.
    const int side = pv->style()->pixelMetric(QStyle::PM_TitleBarHeight) - 3;
    ASSERT_GT(side, 1);
    EXPECT_EQ(pv->windowIcon().availableSizes(), QList<QSize>{QSize(side, side)});
    EXPECT_EQ(pv->area()->objectName(), "area");
    const char* names[] = {"tbb_inpoint", "tbb_outpoint", "tbb_playio", "tbb_play",
                           "tbb_back",    "tbb_next",     "tbb_loop"};
    for (const char* n : names) ASSERT_TRUE(pv->button(n)) << n;
    EXPECT_TRUE(pv->button("tbb_play")->isCheckable());
    EXPECT_TRUE(pv->button("tbb_next")->autoRepeat());
    EXPECT_EQ(pv->button("tbb_inpoint")->toolTip(), "Set IN-point (I)\nGoto IN-point (Shift+I)");
    // No external-display plug-ins: no button; no still format: the snapshot button hidden.
    EXPECT_EQ(pv->button("tbb_extdisp"), nullptr);
    EXPECT_TRUE(pv->button("tbb_snapshot")->isHidden());
    EXPECT_EQ(pv->mode, VmPreviewWindow::MODE_PAN);
    EXPECT_EQ(pv->area()->displayFlags, 0x27u);
}

// A preview of its own has its own decoration: title, system menu and a maximise button, no
// minimise button.
TEST(Window, APreviewWithoutParentHasItsOwnDecoration)
{
    Windows x("V1: A[0,8)\n");
    const Qt::WindowFlags own = x.pv->windowFlags();
    EXPECT_TRUE(own.testFlag(Qt::Window));
    for (Qt::WindowType f : {Qt::CustomizeWindowHint, Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                             Qt::WindowMaximizeButtonHint})
        EXPECT_TRUE(own.testFlag(f)) << std::hex << int(f);
    EXPECT_FALSE(own.testFlag(Qt::WindowMinimizeButtonHint));
}

// The tool row: a frame of the box around the picture area, its background the gradient at 8 by
// 24 pixels, its buttons inside a margin of 1.
TEST(Window, ToolRowGradientAndMargin)
{
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    auto* row = qobject_cast<QFrame*>(pv->button("tbb_play")->parentWidget());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(row->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    EXPECT_TRUE(row->autoFillBackground());
    EXPECT_EQ(row->palette().brush(QPalette::Window).texture().size(), QSize(8, 24));
    ASSERT_TRUE(row->layout());
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
    // The central box: the picture area, the trim bar and the tool row from top to bottom, edge to
    // edge without margins or gaps.
    QWidget* box = row->parentWidget();
    ASSERT_EQ(box, pv->centralWidget());
    box->resize(400, 300);
    ASSERT_TRUE(box->layout());
    box->layout()->activate();
    const QWidget* area = pv->area();
    const QWidget* trim = pv->trimBar();
    EXPECT_EQ(area->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(area->width(), 400);
    EXPECT_EQ(trim->geometry().topLeft(), QPoint(0, area->geometry().bottom() + 1));
    EXPECT_EQ(trim->width(), 400);
    EXPECT_EQ(row->geometry().topLeft(), QPoint(0, trim->geometry().bottom() + 1));
    EXPECT_EQ(row->width(), 400);
    EXPECT_EQ(row->geometry().bottom(), 299);
}

// Before its first playback the preview has no play range (from 0 to 0) and nothing playing or
// asked to stop, whatever the timeline it follows.
TEST(Window, NoPlayRangeBeforeTheFirstPlayback)
{
    Windows x("V1: A[2,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    EXPECT_EQ(pv->playing.load(), 0);
    EXPECT_EQ(pv->stopRequest, 0);
    EXPECT_EQ(pv->playFrom, 0.0);
    EXPECT_EQ(pv->playTo, 0.0);
    EXPECT_EQ(pv->property("playTo").toDouble(), 0.0);
    EXPECT_EQ(pv->framesShown, 0);
}

// ---------------------------------------------------------------- IN and OUT

TEST(Points, InAndOutTable)
{
    Windows x("V1: A[0,10)\n");
    VmPreviewWindow* pv = x.pv.get();
    XoTrimBar* bar = pv->trimBar();
    XoSeekBar* s = bar->seekBar();
    ASSERT_DOUBLE_EQ(s->rangeEnd, x.tw()->limitTo);
    auto at = [&](double in, double c, double out) {
        bar->setIO(in, out);
        bar->setTime(c, false);
    };
    auto segment = [&] {
        double a, b;
        x.tw()->GetSelSegment(&a, &b);
        return std::make_pair(a, b);
    };
    // The cursor before OUT moves only IN.
    at(1, 2, 5);
    pv->tb_inpoint();
    EXPECT_DOUBLE_EQ(s->in, 2);
    EXPECT_DOUBLE_EQ(s->out, 5);
    EXPECT_EQ(segment(), std::make_pair(2.0, 5.0));
    // Beyond OUT the segment keeps its length, but not past the range end.
    at(1, 6, 3);
    pv->tb_inpoint();
    EXPECT_DOUBLE_EQ(s->in, 6);
    EXPECT_DOUBLE_EQ(s->out, 8);
    at(1, 9, 3);
    pv->tb_inpoint();
    EXPECT_DOUBLE_EQ(s->out, std::min(11.0, x.tw()->limitTo));
    // OUT one frame after the cursor; IN after it moves, not below 0.
    at(1, 4, 8);
    pv->tb_outpoint();
    EXPECT_DOUBLE_EQ(s->in, 1);
    EXPECT_NEAR(s->out, 4.04, 1e-9);
    at(6, 3, 8);
    pv->tb_outpoint();
    EXPECT_NEAR(s->out, 3.04, 1e-9);
    EXPECT_NEAR(s->in, 1.04, 1e-9);
    at(6, 0.5, 9);
    pv->tb_outpoint();
    EXPECT_DOUBLE_EQ(s->in, 0);
    // With Shift: the cursor goes to IN, and to the last frame before OUT.
    at(2, 5, 6);
    g_mods = 0x100;
    pv->tb_inpoint();
    EXPECT_NEAR(x.tw()->currentTime(), 2, 1e-9);
    pv->tb_outpoint();
    EXPECT_NEAR(x.tw()->currentTime(), 5.96, 1e-9);
    EXPECT_DOUBLE_EQ(s->in, 2); // the points stay
    // Frame steps: one frame, ten with Shift, held at the range.
    g_mods = 0;
    x.tw()->setCurrentTime(3);
    pv->tb_next();
    EXPECT_NEAR(x.tw()->currentTime(), 3.04, 1e-9);
    g_mods = 0x100;
    pv->tb_back();
    EXPECT_NEAR(x.tw()->currentTime(), 2.64, 1e-9);
    g_mods = 0;
    x.tw()->setCurrentTime(0);
    pv->tb_back();
    EXPECT_DOUBLE_EQ(x.tw()->currentTime(), 0);
    // The preview follows the cursor; its frame then names the seek bar's time.
    x.tw()->setCurrentTime(1.2);
    EXPECT_DOUBLE_EQ(pv->currentTime, 1.2);
    x.settle();
    EXPECT_DOUBLE_EQ(s->current, 1.2);
    EXPECT_EQ(frameOf(shownPixel(pv)), 30);
}

TEST(Points, RangeAndSegmentFromTheTimeline)
{
    Windows x("V1: A[0,10)\n");
    VmPreviewWindow* pv = x.pv.get();
    pv->lengthChanged(5.0, 5.0);
    EXPECT_FALSE(pv->trimBar()->seekBar()->isEnabled());
    pv->lengthChanged(0.0, 10.0);
    EXPECT_TRUE(pv->trimBar()->seekBar()->isEnabled());
    const double before = pv->currentTime;
    pv->PRsegmentchanged(1.0, 3.0);
    EXPECT_DOUBLE_EQ(pv->trimBar()->seekBar()->in, 1.0);
    EXPECT_DOUBLE_EQ(pv->trimBar()->seekBar()->out, 3.0);
    EXPECT_DOUBLE_EQ(pv->currentTime, before);
    // Without a timeline nothing moves.
    pv->setRoots(nullptr, nullptr, nullptr);
    pv->PRsegmentchanged(4.0, 6.0);
    EXPECT_DOUBLE_EQ(pv->trimBar()->seekBar()->in, 1.0);
}

// Without a current timeline window the frame steps, Home, End and U move nothing, and IN and OUT
// (with Shift held too) set the trim bar's points as they do without Shift, held at the bar's range.
TEST(Points, WithoutATimelineWindow)
{
    Windows x("V1: A[0,10)\n");
    VmPreviewWindow* pv = x.pv.get();
    XoSeekBar* s = pv->trimBar()->seekBar();
    x.dlg->replace(nullptr);
    ASSERT_EQ(x.dlg->currentWindow(), nullptr);
    pv->trimBar()->setRange(0.0, 10.0);
    pv->trimBar()->setIO(1.0, 3.0);
    pv->trimBar()->setTime(5.0, false);
    for (const int mods : {0, 0x100}) {
        g_mods = mods;
        pv->tb_next();
        pv->tb_back();
        for (int k : {Qt::Key_Home, Qt::Key_End, Qt::Key_U, Qt::Key_Left, Qt::Key_Right}) key(pv, k);
        EXPECT_DOUBLE_EQ(s->current, 5.0) << mods;
        EXPECT_DOUBLE_EQ(s->in, 1.0) << mods;
        EXPECT_DOUBLE_EQ(s->out, 3.0) << mods;
    }
    struct Step {
        int mods;
        bool in;
        double current, wantIn, wantOut;
    } steps[] = {
        {0, true, 5.0, 5.0, 7.0},         // past OUT: the segment keeps its length
        {0x100, true, 9.0, 9.0, 10.0},    // not past the range end
        {0, true, 9.5, 9.5, 10.0},        // at OUT or before: OUT stays
        {0x100, false, 4.0, 3.54, 4.04},  // OUT one frame after the cursor, IN past it moved back
        {0, false, 0.2, 0.0, 0.24},       // but not below 0
    };
    for (const Step& k : steps) {
        g_mods = 0;
        pv->trimBar()->setTime(k.current, false);
        g_mods = k.mods;
        k.in ? pv->tb_inpoint() : pv->tb_outpoint();
        EXPECT_NEAR(s->in, k.wantIn, 1e-9) << k.current;
        EXPECT_NEAR(s->out, k.wantOut, 1e-9) << k.current;
        EXPECT_DOUBLE_EQ(s->current, k.current);
    }
    g_mods = 0;
}

// ---------------------------------------------------------------- keys

TEST(Keys, Table)
{
    Windows x("V1: A[2,7.5)\n");
    VmPreviewWindow* pv = x.pv.get();
    XoSeekBar* s = pv->trimBar()->seekBar();
    // U: the extent of the clips; Control+U without selected clips: the whole range.
    EXPECT_TRUE(key(pv, Qt::Key_U));
    EXPECT_DOUBLE_EQ(s->in, 2.0);
    EXPECT_DOUBLE_EQ(s->out, 7.5);
    double a, b;
    x.tw()->GetSelSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 2.0);
    EXPECT_DOUBLE_EQ(b, 7.5);
    g_mods = 0x200;
    EXPECT_TRUE(key(pv, Qt::Key_U));
    EXPECT_DOUBLE_EQ(s->in, x.tw()->limitFrom);
    EXPECT_DOUBLE_EQ(s->out, x.tw()->limitTo);
    // Control+Left and Control+Right pass on.
    EXPECT_FALSE(key(pv, Qt::Key_Left));
    EXPECT_FALSE(key(pv, Qt::Key_Right));
    g_mods = 0;
    EXPECT_FALSE(key(pv, Qt::Key_Z));
    // Steps, Home, End, Page Up and Down.
    x.tw()->setCurrentTime(4);
    EXPECT_TRUE(key(pv, Qt::Key_Right));
    EXPECT_NEAR(x.tw()->currentTime(), 4.04, 1e-9);
    g_mods = 0x100;
    EXPECT_TRUE(key(pv, Qt::Key_Left));
    EXPECT_NEAR(x.tw()->currentTime(), 3.64, 1e-9);
    g_mods = 0;
    EXPECT_TRUE(key(pv, Qt::Key_End));
    EXPECT_NEAR(x.tw()->currentTime(), s->rangeEnd - 0.04, 1e-9);
    EXPECT_TRUE(key(pv, Qt::Key_Home));
    EXPECT_NEAR(x.tw()->currentTime(), s->rangeStart, 1e-9);
    pv->trimBar()->setIO(2.0, 6.0);
    EXPECT_TRUE(key(pv, Qt::Key_PageDown));
    EXPECT_NEAR(x.tw()->currentTime(), 5.96, 1e-9);
    EXPECT_TRUE(key(pv, Qt::Key_PageUp));
    EXPECT_NEAR(x.tw()->currentTime(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(s->out, 6.0);
    // Escape while not playing only releases both toggles.
    pv->button("tbb_play")->setChecked(true);
    EXPECT_TRUE(key(pv, Qt::Key_Escape));
    EXPECT_FALSE(pv->button("tbb_play")->isChecked());
    // The keys of the area's view.
    EXPECT_TRUE(key(pv, Qt::Key_Plus));
    EXPECT_LT(pv->area()->x1 - pv->area()->x0, 1.0);
    EXPECT_TRUE(key(pv, Qt::Key_Return));
    EXPECT_DOUBLE_EQ(pv->area()->x1 - pv->area()->x0, 1.0);
    EXPECT_TRUE(pv->isPlaying() == false);
}

TEST(Keys, SpaceStartsAndStopsPlayback)
{
    qputenv("VM_SOUND", "null");
    Windows x("V1: A[0,8)\n");
    VmPreviewWindow* pv = x.pv.get();
    QSignalSpy stopped(pv, &VmPreviewWindow::playbackStopped);
    bool sawPlaying = false;
    // The second Space comes while the loop runs, once it has shown a few frames (a busy machine
    // may take a while to start it).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, pv, [&] {
        if (!pv->isPlaying() || !pv->button("tbb_play")->isChecked() || pv->trimBar()->seekBar()->current < 0.1)
            return;
        sawPlaying = true;
        poll.stop();
        key(pv, Qt::Key_Space);
    });
    poll.start(20);
    EXPECT_TRUE(key(pv, Qt::Key_Space));
    EXPECT_TRUE(Windows::waitFor([&] { return stopped.count() == 1; }));
    EXPECT_TRUE(sawPlaying);
    EXPECT_FALSE(pv->isPlaying());
    EXPECT_FALSE(pv->button("tbb_play")->isChecked());
    // The timeline cursor went to the last frame shown. A frame asked for just before the stop
    // may still arrive and move the bar on; the frame shown for the cursor then brings it back.
    EXPECT_GT(x.tw()->currentTime(), 0.0);
    EXPECT_TRUE(Windows::waitFor(
        [&] { return std::abs(x.tw()->currentTime() - pv->trimBar()->seekBar()->current) < 1e-9; }))
        << x.tw()->currentTime() << " " << pv->trimBar()->seekBar()->current;
}

// ---------------------------------------------------------------- the state record

#if VM_HAVE_EFFECTS_WINDOW
// Space pressed in the effects window starts and stops playback.
TEST(Keys, TheEffectsWindowForwardsItsKeys)
{
    qputenv("VM_SOUND", "null");
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    TwParamDlg fx(nullptr);
    pv->forwardKeysFrom(&fx);
    x.settle();
    QSignalSpy stopped(pv, &VmPreviewWindow::playbackStopped);
    auto space = [&fx] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&fx, &e);
    };
    bool sawPlaying = false;
    // The second Space comes while the loop runs.
    QTimer::singleShot(300, pv, [&] {
        sawPlaying = pv->isPlaying();
        space();
    });
    space();
    EXPECT_TRUE(Windows::waitFor([&] { return stopped.count() == 1; }));
    EXPECT_TRUE(sawPlaying);
    EXPECT_FALSE(pv->isPlaying());
}
#endif

TEST(Record, SizePassAndProjectFileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.vmpf");
    {
        Windows x("V1: A[0,8)\n");
        VmPreviewWindow* pv = x.pv.get();
        EXPECT_EQ(pv->save(nullptr), 38);
        pv->safeFrame = 2;
        pv->area()->displayFlags = 0x67;
        ASSERT_EQ(x.dlg->savefilename(path), 1);
    }
    // The walker reads the file from the record tables.
    const vmtest::CommandResult r =
        vmtest::run({VM_PYTHON, VM_RECORD_WALKER, path.toStdString(), "0x67", "2"}, true);
    EXPECT_EQ(r.status, 0) << r.output;
    {
        Windows x("V1: A[0,8)\n");
        VmPreviewWindow* pv = x.pv.get();
        QString error;
        ASSERT_EQ(x.dlg->loadfilename(path, error, 0), 1) << error.toStdString();
        // The loaded project replaced the fixture's (which the load deleted).
        x.w.project = x.dlg->project();
        x.w.timeline = x.w.project->first;
        EXPECT_EQ(pv->safeFrame, 2);
        EXPECT_EQ(pv->area()->displayFlags, 0x67u);
    }
    // A record of another type is refused with nothing applied.
    {
        Windows x("V1: A[0,8)\n");
        FILE* f = std::tmpfile();
        const uint8_t bad[38] = {0x49, 0xCF, 38};
        std::fwrite(bad, 1, sizeof bad, f);
        std::rewind(f);
        EXPECT_EQ(x.pv->load(f), 0);
        std::fclose(f);
        EXPECT_EQ(x.pv->safeFrame, 0);
    }
}

// The record's words are little-endian, all 32 bits of the display-flag word kept.
TEST(Record, WordsAreLittleEndianAndWhole)
{
    FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    {
        Windows x("V1: A[0,8)\n");
        x.pv->safeFrame = 2;
        x.pv->area()->displayFlags = 0xA5C30027u;
        ASSERT_EQ(x.pv->save(f), 1);
    }
    ASSERT_EQ(std::ftell(f), 38);
    std::rewind(f);
    uint8_t b[38] = {};
    ASSERT_EQ(std::fread(b, 1, 38, f), 38u);
    const uint8_t flags[4] = {0x27, 0x00, 0xC3, 0xA5}, safe[4] = {0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(b + 6, flags, 4), 0);
    EXPECT_EQ(std::memcmp(b + 18, safe, 4), 0);
    EXPECT_TRUE(std::all_of(b + 22, b + 38, [](uint8_t v) { return v == 0; }));
    std::rewind(f);
    {
        Windows x("V1: A[0,8)\n");
        ASSERT_EQ(x.pv->load(f), 1);
        EXPECT_EQ(x.pv->area()->displayFlags, 0xA5C30027u);
        EXPECT_EQ(x.pv->safeFrame, 2);
    }
    std::fclose(f);
}

// ---------------------------------------------------------------- resolution

t_XoPic* noPicture(int, int, int) { return nullptr; }

// After an undo or redo the history asks its restore target, the timelines window, to redraw the
// preview: one more frame is rendered.
TEST(Window, AnUndoRedrawsTheCurrentFrame)
{
    Windows x("V1: A[0,8)\n", pal);
    x.settle();
    const int before = g_frames.load();
    static_cast<XoRestoreTarget*>(x.dlg.get())->flushPreview();
    x.settle();
    EXPECT_EQ(g_frames.load(), before + 1);
}

// A timeline window hands over a new render graph (after an edit, or the window of a recovered
// or reloaded project, which may come in another format): the current frame is rendered from it,
// without a move of the cursor or a switch of tabs.
TEST(Window, ANewGraphRedrawsTheCurrentFrame)
{
    Windows x("V1: A[0,8)\n", pal);
    x.settle();
    ASSERT_NE(shownPixel(x.pv.get()), 0u);
    for (const bool newFormat : {false, true}) {
        if (newFormat) {
            x.tw()->preset.Width = 352;
            x.tw()->preset.Height = 288;
        }
        x.useTestGraph();
        x.settle();
        // Rendered, or taken from the frame pool, at the preview's present size.
        EXPECT_EQ(qRed(shownPixel(x.pv.get())), 200) << (newFormat ? "new format" : "same format");
        EXPECT_EQ(x.pv->area()->imageRect().width(), int(x.pv->frameWidth));
    }
    EXPECT_EQ(x.pv->frameWidth, 352u);
}

// An edit ends with the model lock held and hands the preview its new graph, while the render
// thread is about to store a frame it has rendered in the frame pool, which looks the timeline up
// under the model lock: the store waits for the edit, and the edit does not wait for the store.
TEST(Window, AnEditHandsOverItsGraphWhileARenderedFrameWaitsToBeStored)
{
    Windows x("V1: A[0,8)\n", pal);
    x.settle();
    std::atomic<int> phase{0};
    g_beforeFrame = [&](double) {
        phase = 1;
        while (phase.load() != 2) std::this_thread::yield();
    };
    x.pv->SetTime(3.0);
    ASSERT_TRUE(Windows::waitFor([&] { return phase.load() == 1; }));
    {
        XoAccessLocker edit;
        phase = 2;
        // The render thread waits for the model lock (a locked mutex with a waiter).
        while (reinterpret_cast<volatile int&>(XoAccessCS.__data.__lock) != 2) std::this_thread::yield();
        g_beforeFrame = nullptr;
        x.useTestGraph();
    }
    x.settle();
    EXPECT_TRUE(x.pv->renderThread()->idle());
    EXPECT_EQ(qRed(shownPixel(x.pv.get())), 200);
}

// With the preview there, the timelines window's background-render button follows the current
// timeline window's frame pool when the tab changes.
TEST(Window, TheBackgroundRenderButtonFollowsTheCurrentPool)
{
    Windows x("V1: A[0,8)\n", pal);
    x.settle();
    VmTimeline* second = nullptr;
    {
        XoAccessLocker lock;
        second = x.w.project->addTimeline(nullptr);
    }
    TwTimelineWindow* a = x.tw();
    TwTimelineWindow* b = x.dlg->addTimeline(second, false);
    ASSERT_TRUE(a && b && a != b && a->framePool() && b->framePool());
    QToolButton* br = x.dlg->toolButton("tbb_brender");
    ASSERT_TRUE(br);
    a->setBackgroundRendering(true);
    b->setBackgroundRendering(false);
    for (TwTimelineWindow* to : {b, a, b}) {
        br->setEnabled(false);
        x.dlg->tabs()->setCurrentWidget(to);
        ASSERT_EQ(x.tw(), to);
        EXPECT_TRUE(br->isEnabled());
        EXPECT_EQ(br->isChecked(), to == a);
    }
}

// The limit marks of the current frame: a clip begins at it, a clip ends with it (at the time
// plus one frame), it is the IN point, it is the last frame before OUT.
TEST(Window, TimeIndicatorFlagsOfTheCurrentFrame)
{
    Windows x("V1: A[0,4) B[4,8)\n", pal);
    x.settle();
    VmPreviewWindow* pv = x.pv.get();
    ASSERT_DOUBLE_EQ(pv->frameRate, 25.0);
    struct Row {
        double in, out, t;
        uint32_t flags;
    } rows[] = {
        {1.0, 2.0, 0.0, 1},            // A begins
        {1.0, 2.0, 3.96, 2},           // A ends with this frame
        {1.0, 2.0, 4.0, 1},            // B begins; A's end at this very time is not this frame's end
        {1.0, 2.0, 1.0, 4},            // the IN point
        {1.0 + 2e-5, 2.0, 1.0, 0},     // 2e-5 off it
        {1.0 + 0.9e-5, 2.0, 1.0, 4},   // within 1e-5
        {1.0, 2.0, 1.96, 8},           // the last frame before OUT
        {1.0, 2.0, 2.0, 0},            // OUT itself
        {1.0, 2.0 + 2e-5, 1.96, 0},    // OUT 2e-5 off the frame's end
        {3.96, 4.0, 3.96, 2 | 4 | 8},  // a one-frame segment that ends with A
    };
    for (const Row& r : rows) {
        pv->trimBar()->setIO(r.in, r.out);
        pv->SetTime(r.t == pv->currentTime ? r.t + 1 : r.t + 0.5); // away first
        pv->SetTime(r.t);
        EXPECT_EQ(pv->indicatorFlags.load(), r.flags) << r.in << " " << r.out << " " << r.t;
    }
    x.settle();
}

// At one frame a second the current frame is a whole second long.
TEST(Window, TimeIndicatorFlagsAtOneFrameASecond)
{
    Windows x("V1: A[0,4) B[4,8)\n", [](TwOutputPreset& p) {
        pal(p);
        p.Timebase = 1.0;
    });
    x.settle();
    VmPreviewWindow* pv = x.pv.get();
    ASSERT_DOUBLE_EQ(pv->frameRate, 1.0);
    struct Row {
        double in, out, t;
        uint32_t flags;
    } rows[] = {
        {1.0, 3.0, 3.0, 2},         // A ends with this frame
        {1.0, 3.0, 2.0, 8},         // the last frame before OUT
        {1.0, 2.0, 1.0, 4 | 8},     // a one-frame segment
    };
    for (const Row& r : rows) {
        pv->trimBar()->setIO(r.in, r.out);
        pv->SetTime(r.t + 0.5);
        pv->SetTime(r.t);
        EXPECT_EQ(pv->indicatorFlags.load(), r.flags) << r.in << " " << r.out << " " << r.t;
    }
    x.settle();
}

// The same time again only renders the frame again: the request does not blink. Without a frame
// pool nothing is rendered at all.
TEST(Window, TheSameTimeRendersAgainAndWithoutAPoolNothing)
{
    Windows x("V1: A[0,8)\n", pal);
    x.tw()->setCurrentTime(2.0);
    x.settle();
    VmPreviewWindow* pv = x.pv.get();
    XoSeekBar* seek = pv->trimBar()->seekBar();
    ASSERT_DOUBLE_EQ(pv->currentTime, 2.0);
    ASSERT_FALSE(seek->blinking());
    int before = g_frames.load();
    pv->SetTime(2.0);
    EXPECT_FALSE(seek->blinking());
    x.settle();
    EXPECT_EQ(g_frames.load(), before + 1);
    pv->setFramePool(nullptr);
    before = g_frames.load();
    pv->refreshCurrent();
    pv->SetTime(2.0);
    x.settle();
    EXPECT_EQ(g_frames.load(), before);
}

// A format change handed over by an edit that holds the model lock, while the render thread is
// in a frame that reads the model: the edit gives the lock up until the frame is done, then the
// pictures are made anew in the new format.
TEST(Resolution, AnEditThatChangesTheFormatWaitsForAFrameThatReadsTheModel)
{
    Windows x("V1: A[0,8)\n", pal);
    x.settle();
    g_beforeFrame = [](double) { XoAccessLocker reads; };
    {
        XoAccessLocker edit;
        x.pv->SetTime(3.0);
        while (reinterpret_cast<volatile int&>(XoAccessCS.__data.__lock) != 2) std::this_thread::yield();
        x.tw()->preset.Width = 352;
        x.tw()->preset.Height = 288;
        x.useTestGraph();
        EXPECT_TRUE(XoAccessHeld());
    }
    x.settle();
    EXPECT_EQ(x.pv->frameWidth, 352u);
    EXPECT_EQ(x.pv->area()->imageRect().width(), 352);
    EXPECT_EQ(qRed(shownPixel(x.pv.get())), 200);
}

// Escape in the timelines window releases the preview's play buttons also while the preview is
// hidden; Space there needs a preview that is shown.
TEST(Keys, EscapeInTheTimelinesWindowReachesAHiddenPreview)
{
    Windows x("V1: A[0,8)\n", pal);
    x.settle();
    VmPreviewWindow* pv = x.pv.get();
    ASSERT_TRUE(pv->isHidden());
    pv->button("tbb_play")->setChecked(true);
    pv->button("tbb_playio")->setChecked(true);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(x.dlg.get(), &esc);
    EXPECT_TRUE(esc.isAccepted());
    EXPECT_FALSE(pv->button("tbb_play")->isChecked());
    EXPECT_FALSE(pv->button("tbb_playio")->isChecked());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(x.dlg.get(), &space);
    EXPECT_TRUE(space.isAccepted());
    EXPECT_FALSE(pv->isPlaying());
    EXPECT_FALSE(pv->button("tbb_play")->isChecked());
}

TEST(Resolution, RebuildsOnceAndNamesTheFormat)
{
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) {
        pal(p);
        p.Channels = 6;
    });
    VmPreviewWindow* pv = x.pv.get();
    EXPECT_EQ(pv->windowTitle(), "Preview:  Timeline 1  [720x576, 25.00fps]");
    EXPECT_EQ(pv->hostInfo()->audioChannels, 2u);
    EXPECT_EQ(pv->UpdateResolution(), 0);
    // Only the frame rate: a rebuild, and the trim bar's time base follows.
    x.tw()->preset.Timebase = 30000.0 / 1001.0;
    EXPECT_EQ(pv->UpdateResolution(), 1);
    EXPECT_EQ(pv->windowTitle(), "Preview:  Timeline 1  [720x576, 29.97fps]");
    EXPECT_DOUBLE_EQ(pv->trimBar()->seekBar()->timebase, 30000.0 / 1001.0);
    EXPECT_EQ(pv->UpdateResolution(), 0);
    // Any one value of the format alone rebuilds; a channel count that is still limited to 2
    // does not.
    struct Change {
        const char* what;
        void (*change)(TwOutputPreset&);
        int want;
    } changes[] = {
        {"display aspect", [](TwOutputPreset& p) { p.ImAspect = 0.5625; }, 1},
        {"pixel aspect", [](TwOutputPreset& p) { p.Aspect = 1.2; }, 1},
        {"field mode", [](TwOutputPreset& p) { p.Fields = 2; }, 1},
        {"sampling rate", [](TwOutputPreset& p) { p.Rate = 32000; }, 1},
        {"bits per sample", [](TwOutputPreset& p) { p.Bits = 8; }, 1},
        {"eight channels", [](TwOutputPreset& p) { p.Channels = 8; }, 0},
        {"one channel", [](TwOutputPreset& p) { p.Channels = 1; }, 1},
    };
    for (const Change& c : changes) {
        c.change(x.tw()->preset);
        EXPECT_EQ(pv->UpdateResolution(), c.want) << c.what;
        EXPECT_EQ(pv->UpdateResolution(), 0) << c.what;
    }
    // A new frame size keeps the frame rate: the trim bar keeps its time texts (the field mark
    // of the present time included), which a new time base would write again.
    pv->trimBar()->setTime(0.02, true);
    const QString shown = pv->trimBar()->currentButton()->text();
    ASSERT_TRUE(shown.endsWith(QStringLiteral("+ "))) << shown.toStdString();
    x.tw()->preset.Width = 704;
    EXPECT_EQ(pv->UpdateResolution(), 1);
    EXPECT_EQ(pv->trimBar()->currentButton()->text(), shown);
    x.tw()->preset.Width = 720;
    EXPECT_EQ(pv->UpdateResolution(), 1);
    // A failed allocation keeps the old format, so the next call tries again.
    x.tw()->preset.Width = 1920;
    x.tw()->preset.Height = 1080;
    VmPreviewWindow::picCreate = noPicture;
    EXPECT_EQ(pv->UpdateResolution(), 0);
    EXPECT_EQ(pv->frameWidth, 720u);
    VmPreviewWindow::picCreate = XoPicCreate;
    EXPECT_EQ(pv->UpdateResolution(), 1);
    EXPECT_EQ(pv->windowTitle(), "Preview:  Timeline 1  [1920x1080, 29.97fps]");
    EXPECT_EQ(pv->picture()->width, 1920);
}

// ---------------------------------------------------------------- the picture area

TEST(Area, TheFrameRateBoxTakesThePreviewColours)
{
    // The preference colours when set, else their defaults.
    QColor bg(10, 200, 30), fg(250, 20, 140);
    for (bool set : {true, false}) {
        SCOPED_TRACE(set);
        const QColor wantBg = set ? bg : QColor(64, 64, 92), wantFg = set ? fg : QColor(255, 255, 0);
        QColor* const old50 = PrefColors[50];
        QColor* const old51 = PrefColors[51];
        PrefColors[50] = set ? &bg : nullptr;
        PrefColors[51] = set ? &fg : nullptr;
        QImage img(64, 24, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            QFont f = p.font();
            f.setStyleStrategy(QFont::NoAntialias);
            p.setFont(f);
            VmPreviewWindow::paintFpsBox(&p, QStringLiteral("88.8"));
        }
        PrefColors[50] = old50;
        PrefColors[51] = old51;
        // The box is (0, 0, 48, 16); the text starts at column 4 on the baseline 12.
        int text = 0, textLeft = 64, textBottom = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb c = img.pixel(x, y) & 0xffffff;
                const bool inside = x < 48 && y < 16;
                if (c == (wantFg.rgb() & 0xffffff)) {
                    ++text;
                    textLeft = std::min(textLeft, x);
                    textBottom = std::max(textBottom, y);
                } else if (inside) {
                    EXPECT_EQ(c, wantBg.rgb() & 0xffffff) << x << "," << y;
                } else if (x < 48 || y < 16) {
                    EXPECT_EQ(c, 0xffffffu) << x << "," << y;
                }
            }
        EXPECT_GT(text, 10);
        EXPECT_EQ(textLeft, 5); // column 4 and the test font's one-pixel side bearing of the "8"
        EXPECT_EQ(textBottom, 11); // the digits stand on the baseline
    }
}

// Whatever the safe-frame setting, the picture's outer frame is drawn last as a plain, unbroken
// outline in the frame colour, one pixel outside the picture on every side.
TEST(Area, TheOuterFrameIsAPlainOutlineInEverySafeFrameSetting)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    const QRgb frame = qRgb(0, 100, 200);
    // A view of the area's own shape (1.5 by 1.125 for 400 by 300): the picture lies inside.
    a->areaLeft = 0, a->areaRight = 400, a->areaTop = 0, a->areaBottom = 300;
    const double x0 = -0.25, x1 = 1.25, y0 = -0.1875, y1 = 0.9375, h = 0.75;
    const int xa = int((0 - x0) * 400 / (x1 - x0) - 1.0), xb = int((1 - x0) * 400 / (x1 - x0) + 1.0);
    const int ya = int((y1 - h) * 300 / (y1 - y0) - 1.0), yb = int(y1 * 300 / (y1 - y0) + 1.0);
    ASSERT_EQ(QRect(QPoint(xa, ya), QPoint(xb, yb)), QRect(QPoint(65, 49), QPoint(334, 251)));
    for (int setting : {0, 1, 2}) {
        SCOPED_TRACE(setting);
        a->x0 = x0, a->x1 = x1, a->y0 = y0, a->y1 = y1;
        a->displayFlags = 2;
        pv->safeFrame = setting;
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.setPen(QPen(QColor(1, 2, 3), 1, Qt::DashLine));
            a->drawWorkArea(&p, nullptr);
        }
        for (int y = ya; y <= yb; ++y) {
            EXPECT_EQ(img.pixel(xa, y), frame) << "column " << xa << ", row " << y;
            EXPECT_EQ(img.pixel(xb, y), frame) << "column " << xb << ", row " << y;
        }
        for (int col = xa; col <= xb; ++col) {
            EXPECT_EQ(img.pixel(col, ya), frame) << "row " << ya << ", column " << col;
            EXPECT_EQ(img.pixel(col, yb), frame) << "row " << yb << ", column " << col;
        }
    }
    pv->safeFrame = 0;
    a->displayFlags = 0x27;
}

TEST(Area, WidePictureInANarrowAreaHasBands)
{
    Windows x("V1: A[0,8)\n", [](TwOutputPreset& p) {
        p.Width = 1024;
        p.Height = 576;
        p.ImAspect = 0.5625;
    });
    VmPreviewWindow* pv = x.pv.get();
    x.tw()->setCurrentTime(0.4);
    x.settle();
    ASSERT_TRUE(pv->area()->currentImage());
    VmWorkArea* a = pv->area();
    a->areaLeft = 0, a->areaRight = 400, a->areaTop = 0, a->areaBottom = 300;
    QImage out(400, 300, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    a->drawWorkArea(&p, nullptr);
    p.end();
    EXPECT_EQ(a->pictureRect(), QRect(0, 37, 400, 225));
    EXPECT_EQ(out.pixel(200, 10), qRgb(64, 64, 92));  // the band above
    EXPECT_EQ(out.pixel(200, 290), qRgb(64, 64, 92)); // the band below
    EXPECT_EQ(qRed(out.pixel(200, 150)), 200);        // the picture
    EXPECT_EQ(qBlue(out.pixel(200, 150)), 10);
}

// The alpha view draws a copy of the image in which blue, green and red of every pixel are its
// alpha byte, to the last pixel of every row; the image itself keeps its bytes.
TEST(Area, TheAlphaViewShowsEveryPixelsAlpha)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    x.tw()->setCurrentTime(0.4);
    x.settle();
    ASSERT_TRUE(pv->area()->currentImage());
    VmWorkArea* a = pv->area();
    a->areaLeft = 0, a->areaRight = 400, a->areaTop = 0, a->areaBottom = 300;
    a->x0 = 0, a->x1 = 1, a->y0 = 0, a->y1 = 0.75;
    a->displayFlags = 0x41;
    auto draw = [&](QImage* img) {
        QImage out(400, 300, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        a->drawWorkArea(&p, img);
        p.end();
        return out;
    };
    draw(nullptr);
    const QRect r = a->pictureRect();
    ASSERT_EQ(r, QRect(0, 0, 400, 300));
    QImage img(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* px = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x, px += 4) {
            px[0] = 10, px[1] = 20, px[2] = 30;
            px[3] = uint8_t(x * 7 + y * 3);
        }
    }
    const QImage keep = img.copy();
    const QImage out = draw(&img);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const int alpha = img.constScanLine(r.height() - 1 - y)[4 * x + 3];
            ASSERT_EQ(out.pixel(x, y) & 0xffffff, qRgb(alpha, alpha, alpha) & 0xffffff) << x << "," << y;
        }
    for (int y = 0; y < img.height(); ++y)
        ASSERT_EQ(std::memcmp(img.constScanLine(y), keep.constScanLine(y), size_t(img.width()) * 4), 0) << y;
}

// The safe frame's solid box lies a twentieth of the outer frame inside it; the IN mark's
// zig-zags run while they end 32 rows above the bottom; a picture edge a hair below a whole
// pixel takes that pixel.
TEST(Area, SafeFrameZigZagsAndPictureEdges)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    const QRgb frame = qRgb(0, 100, 200), grid = qRgb(200, 200, 200);
    auto draw = [&](int W, int H) {
        a->areaLeft = 0, a->areaRight = W, a->areaTop = 0, a->areaBottom = H;
        QImage out(W, H, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        a->drawWorkArea(&p, nullptr);
        return out;
    };
    auto column = [](const QImage& img, int x, QRgb c) {
        int n = 0;
        for (int y = 50; y < 250; ++y) n += img.pixel(x, y) == c;
        return n;
    };
    // A 400 x 300 area shows the 4:3 picture whole: the outer frame runs from -1 to 401 (402
    // wide), so the solid box is 20 columns inside it, at 19 and 381.
    a->displayFlags = 2; // frame marks over the background
    pv->safeFrame = 2;
    a->x0 = 0, a->x1 = 1, a->y0 = 0, a->y1 = 0.75;
    QImage img = draw(400, 300);
    for (int col : {19, 381}) EXPECT_GT(column(img, col, frame), 190) << col;
    for (int col : {18, 20, 380, 382}) EXPECT_EQ(column(img, col, frame), 0) << col;
    // Zig-zags of the IN mark down the left edge, from row 32 while y < bottom - 32: with a
    // bottom of 320 the last starts at 256 and ends at 288, nothing below.
    a->displayFlags = 0x20;
    pv->indicatorFlags = 4;
    img = draw(400, 320);
    auto gridIn = [&](int y) {
        for (int col = 0; col <= 17; ++col)
            if (img.pixel(col, y) == grid) return true;
        return false;
    };
    EXPECT_TRUE(gridIn(40));
    EXPECT_TRUE(gridIn(280));
    EXPECT_FALSE(gridIn(296));
    EXPECT_FALSE(gridIn(310));
    // Each chevron's first stroke runs in the grid colour from (0, y) to (16, y + 16), the black
    // one a column to its right, from (1, y) to (17, y + 16).
    for (int y : {32, 256})
        for (int row = y; row <= y + 16; ++row) {
            EXPECT_EQ(img.pixel(row - y, row), grid) << row - y << "," << row;
            EXPECT_EQ(img.pixel(row - y + 1, row), qRgb(0, 0, 0)) << row - y + 1 << "," << row;
        }
    // Its second stroke runs back from (16, y + 16) to (0, y + 32), the black one from (17, y + 16)
    // to (1, y + 32).
    for (int y : {32, 256})
        for (int row = y + 17; row <= y + 32; ++row) {
            EXPECT_EQ(img.pixel(y + 32 - row, row), grid) << y + 32 - row << "," << row;
            EXPECT_EQ(img.pixel(y + 33 - row, row), qRgb(0, 0, 0)) << y + 33 - row << "," << row;
        }
    // The OUT mark mirrors it at the right edge: its second stroke runs back from
    // (right - 17, y + 16) to (right - 1, y + 32), one column left of the black one.
    pv->indicatorFlags = 8;
    img = draw(400, 320);
    for (int y : {32, 256})
        for (int row = y + 17; row < y + 32; ++row) {
            const int at = 400 - 1 - (y + 32 - row);
            EXPECT_EQ(img.pixel(at, row), grid) << at << "," << row;
            EXPECT_EQ(img.pixel(at + 1, row), qRgb(0, 0, 0)) << at + 1 << "," << row;
        }
    pv->indicatorFlags = 0;
    // A view from -0.1 to 1.1 in a 300 pixel wide area puts the picture's left edge at
    // 0.1 * 300 / 1.2, which the arithmetic gives as 24.999999999999996: it is column 25.
    a->displayFlags = 0x27;
    x.tw()->setCurrentTime(0.4);
    x.settle();
    ASSERT_TRUE(a->currentImage());
    a->x0 = -0.1, a->x1 = 1.1, a->y0 = 0, a->y1 = 0.75;
    draw(300, 300);
    EXPECT_EQ(a->pictureRect().left(), 25);
    EXPECT_EQ(a->pictureRect().width(), 250);
}

// The safe frame's second style: a cross of 33 by 33 pixels at the picture's centre, a solid box a
// twentieth and a dotted one a tenth inside the outer frame, all in the frame colour (the
// preference when set), the limit marks in the grid colour.
TEST(Area, SafeFrameCrossAndBoxesInTheFrameColour)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    QColor frameSet(10, 220, 40), gridSet(230, 30, 170);
    QColor* const old52 = PrefColors[52];
    QColor* const old53 = PrefColors[53];
    for (bool set : {false, true}) {
        SCOPED_TRACE(set);
        PrefColors[52] = set ? &frameSet : nullptr;
        PrefColors[53] = set ? &gridSet : nullptr;
        const QRgb frame = set ? frameSet.rgb() : qRgb(0, 100, 200);
        const QRgb grid = set ? gridSet.rgb() : qRgb(200, 200, 200);
        a->areaLeft = 0, a->areaRight = 400, a->areaTop = 0, a->areaBottom = 300;
        a->x0 = 0, a->x1 = 1, a->y0 = 0, a->y1 = 0.75;
        a->displayFlags = 0x22;
        pv->safeFrame = 2;
        pv->indicatorFlags = 4;
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            a->drawWorkArea(&p, nullptr);
        }
        pv->indicatorFlags = 0;
        // The outer frame runs from (-1, -1) to (401, 301): the centre is (200, 150).
        for (int d = -20; d <= 20; ++d) {
            EXPECT_EQ(img.pixel(200 + d, 150) == frame, std::abs(d) <= 16) << "row 150, column " << 200 + d;
            EXPECT_EQ(img.pixel(200, 150 + d) == frame, std::abs(d) <= 16) << "column 200, row " << 150 + d;
        }
        int solid = 0, dotted = 0;
        for (int y = 50; y < 250; ++y) {
            solid += img.pixel(19, y) == frame;
            dotted += img.pixel(39, y) == frame;
        }
        EXPECT_EQ(solid, 200);
        EXPECT_GT(dotted, 30);
        EXPECT_LT(dotted, 170);
        bool gridSeen = false;
        for (int c = 0; c <= 16 && !gridSeen; ++c) gridSeen = img.pixel(c, 40) == grid;
        EXPECT_TRUE(gridSeen);
    }
    PrefColors[52] = old52;
    PrefColors[53] = old53;
}

// A paint shows the area as it is drawn now: after a frame was put on screen the quick way
// (as playback does), a paint of that same picture rectangle still draws the safe frame the
// user switched on since.
TEST(Area, APaintOverTheShownPictureDrawsTheMarksOfNow)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    pv->show();
    x.tw()->setCurrentTime(0.4);
    x.settle();
    ASSERT_TRUE(a->currentImage());
    a->displayFlags &= ~2u;
    pv->safeFrame = 0;
    const QRgb frame = qRgb(0, 100, 200);
    auto framePixels = [&](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xffffff) == (frame & 0xffffff);
        return n;
    };
    ASSERT_TRUE(a->showFrameNow());
    const QRect pic = a->pictureRect() & a->rect();
    ASSERT_GT(pic.width(), 40);
    ASSERT_GT(pic.height(), 40);
    EXPECT_EQ(framePixels(a->grab(pic).toImage()), 0);
    a->displayFlags |= 2;
    pv->safeFrame = 2;
    EXPECT_GT(framePixels(a->grab(pic).toImage()), pic.height());
}

// The shared painter is counted: the first call begins it on the back buffer, later calls
// hand out the same one, and giving it back ends it; one given back too many leaves the count
// at 0.
TEST(Area, TheSharedPainterIsCountedAndEndsWhenGivenBack)
{
    Windows x("V1: A[0,8)\n", pal);
    VmWorkArea* a = x.pv->area();
    x.pv->show();
    x.settle();
    ASSERT_FALSE(a->backBuffer().isNull());
    QPainter* p = a->painter();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(a->paintCount, 1);
    EXPECT_EQ(a->painter(), p);
    EXPECT_EQ(a->paintCount, 1);
    a->painterBack();
    EXPECT_EQ(a->paintCount, 0);
    EXPECT_FALSE(p->isActive());
    a->painterBack();
    EXPECT_EQ(a->paintCount, 0);
    // And it can be taken again.
    ASSERT_EQ(a->painter(), p);
    EXPECT_TRUE(p->isActive());
    a->painterBack();
    EXPECT_FALSE(p->isActive());
}

TEST(Area, ZoomStopsAtTwentyPixelsAndOneToOneSize)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    a->zoomX = 0.3, a->zoomY = 0.4;
    for (int i = 0; i < 30; ++i) pv->zoomIn();
    EXPECT_NEAR(a->x1 - a->x0, 20.0 / 720, 1e-12);
    EXPECT_NEAR((a->x0 + a->x1) / 2, 0.3, 1e-12);
    EXPECT_NEAR(a->y1 - a->y0, 20.0 / 576, 1e-12);
    pv->zoomOut();
    EXPECT_NEAR(a->x1 - a->x0, 4.0 / 3 * 20.0 / 720, 1e-12);
    EXPECT_NEAR(a->y1 - a->y0, 4.0 / 3 * 20.0 / 576, 1e-12);
    EXPECT_NEAR((a->x0 + a->x1) / 2, 0.3, 1e-12);
    EXPECT_NEAR((a->y0 + a->y1) / 2, 0.4, 1e-12);
    // 1:1 for 720 x 576 at pixel aspect 576/540: the area becomes 720 x 540.
    pv->show();
    QApplication::processEvents();
    pv->setAreaSize(1);
    EXPECT_TRUE(Windows::waitFor([&] { return a->size() == QSize(720, 540); }, 2000)) << a->width() << "x" << a->height();
    EXPECT_DOUBLE_EQ(a->x0, 0);
    EXPECT_DOUBLE_EQ(a->y1, 0.75);
}

// Docked in a main window, 1:1 and 1:2 move the dock's splitter; the right button's context-menu
// event stops at the preview instead of opening the main window's menu of docks.
TEST(Area, DockedOneToOneSizeAndNoMainWindowMenu)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    // As the editor's window arranger: docks on both sides and no central widget.
    QMainWindow main;
    main.setDockNestingEnabled(true);
    auto* left = new QDockWidget(QStringLiteral("Timeline"), &main);
    left->setWidget(new QWidget);
    main.addDockWidget(Qt::LeftDockWidgetArea, left);
    auto* dock = new QDockWidget(QStringLiteral("Preview"), &main);
    dock->setWidget(pv);
    main.addDockWidget(Qt::RightDockWidgetArea, dock);
    main.resize(1600, 900);
    main.show();
    QApplication::processEvents();
    // The preview keeps filling its dock.
    const int margin = dock->width() - pv->width();
    pv->setAreaSize(1);
    EXPECT_TRUE(Windows::waitFor([&] { return a->width() == 720 && dock->width() - pv->width() == margin; }, 2000))
        << a->width() << " in a dock " << dock->width() << " wide";
    pv->setAreaSize(2);
    EXPECT_TRUE(Windows::waitFor([&] { return a->width() == 360 && dock->width() - pv->width() == margin; }, 2000))
        << a->width() << " in a dock " << dock->width() << " wide";
    struct Count : QObject {
        int menus = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ContextMenu) ++menus;
            return false;
        }
    } count;
    main.installEventFilter(&count);
    QContextMenuEvent e(QContextMenuEvent::Mouse, a->rect().center(), a->mapToGlobal(a->rect().center()));
    QApplication::sendEvent(a, &e);
    EXPECT_EQ(count.menus, 0);
    main.removeEventFilter(&count);
    pv->setParent(nullptr);
}

TEST(Area, RegionDragEitherWayAndWheelSteps)
{
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    VmWorkArea* a = pv->area();
    pv->show();
    pv->resize(500, 500);
    QApplication::processEvents();
    // The shown view of a first drawing maps the mouse.
    a->repaint();
    pv->tb_region();
    EXPECT_EQ(pv->mode, VmPreviewWindow::MODE_REGION);
    auto drag = [&](QPoint from, QPoint to) {
        a->x0 = 0, a->x1 = 1, a->y0 = 0, a->y1 = 0.75;
        a->repaint();
        QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, to);
        return std::array<double, 4>{a->x0, a->x1, a->y0, a->y1};
    };
    const auto forward = drag(QPoint(50, 40), QPoint(200, 150));
    const auto backward = drag(QPoint(200, 150), QPoint(50, 40));
    EXPECT_EQ(forward, backward);
    EXPECT_LT(forward[1] - forward[0], 1.0);
    EXPECT_EQ(pv->mode, VmPreviewWindow::MODE_REGION);
    // Wheel: a notch is one snap step (ten with Shift), half a notch nothing.
    x.tw()->setCurrentTime(2.0);
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(pv, &e);
    };
    wheel(60);
    EXPECT_DOUBLE_EQ(x.tw()->currentTime(), 2.0);
    wheel(120);
    EXPECT_NEAR(x.tw()->currentTime(), 2.0 + 1 / x.tw()->timeSnap, 1e-9);
    g_mods = 0x100;
    wheel(-120);
    EXPECT_NEAR(x.tw()->currentTime(), 2.0 + 1 / x.tw()->timeSnap - 10 / x.tw()->timeSnap, 1e-9);
}

// A drag over the area is taken for an effect, a clip, a timeline or a media with a picture or
// sound; a geometry file alone is refused. A drop places only media and timelines.
TEST(Area, DragsOfferAndDropsPlace)
{
    Windows x("V1: A[0,8)\n", pal);
    static TwEffect* fx = new TwEffect(QStringLiteral("Filters/Some"), "TESTAREAFX", 1, nullptr);
    std::unique_ptr<t_TwMedia, void (*)(void*)> media(tltest::makeMedia("clip.avi", 1, 0, 4), std::free);
    struct Case {
        const char* what;
        unsigned flags; // of the media
        bool taken;
    } cases[] = {{"video", 1, true}, {"sound", 2, true}, {"geometry alone", 4, false},
                 {"geometry with video", 5, true}, {"meta alone", 8, true}, {"geometry beside bit 5", 0x24, false}};
    for (const Case& k : cases) {
        media->flags = k.flags;
        EXPECT_EQ(VmWorkArea::offered(XoDNDData(media.get(), nullptr)), k.taken) << k.what;
    }
    EXPECT_TRUE(VmWorkArea::offered(XoDNDData(fx, nullptr)));
    EXPECT_TRUE(VmWorkArea::offered(XoDNDData(tltest::find(x.w.timeline, "A"), nullptr)));
    EXPECT_TRUE(VmWorkArea::offered(XoDNDData(x.w.timeline, nullptr)));
    EXPECT_FALSE(VmWorkArea::offered(XoDNDData()));
    // Dropped: an effect or a clip places nothing and records nothing.
    const size_t undo = x.w.undo.size();
    XoDNDData effect(fx, nullptr), clip(tltest::find(x.w.timeline, "A"), nullptr);
    EXPECT_FALSE(x.pv->area()->place(effect));
    EXPECT_FALSE(x.pv->area()->place(clip));
    EXPECT_EQ(x.w.undo.size(), undo);
    media->flags = 1;
    XoDNDData dropped(media.get(), nullptr);
    EXPECT_TRUE(x.pv->area()->place(dropped));
    ASSERT_EQ(x.w.undo.size(), undo + 1);
    EXPECT_EQ(x.w.undo.back(), "Clip place");
}

TEST(Area, MenuTogglesSafeFrameMarksAndAlpha)
{
    Windows x("V1: A[0,8)\n");
    VmWorkArea* a = x.pv->area();
    std::unique_ptr<QMenu> m(a->buildPopUpMenu(nullptr));
    QStringList texts;
    for (QAction* act : m->actions())
        if (!act->isSeparator()) texts << act->text() + (act->isCheckable() && act->isChecked() ? "*" : "");
    EXPECT_EQ(texts.join("|"), "Fi&t image|Resize to &1:1|Resize to 1:&2|Zoom &In|Zoom &Out|Safe &frame|&Limit "
                               "marks*|See &Alpha channel|&Export...|&Settings...");
    // Each item carries the id its action is chosen by, and shows its accelerator.
    QList<int> ids;
    QStringList keys;
    for (QAction* act : m->actions())
        if (!act->isSeparator()) {
            ids << act->data().toInt();
            keys << act->shortcut().toString();
        }
    EXPECT_EQ(ids, (QList<int>{10, 11, 12, 15, 16, 4, 5, 6, 3, 2}));
    EXPECT_EQ(keys.join("|"), "Num+Enter|1|2|+|-||||Ctrl+E|");
    a->menuChosen(4);
    EXPECT_EQ(x.pv->safeFrame, 2);
    a->menuChosen(4);
    EXPECT_EQ(x.pv->safeFrame, 0);
    x.pv->safeFrame = 1; // as a loaded record may bring
    std::unique_ptr<QMenu> m2(a->buildPopUpMenu(nullptr));
    EXPECT_FALSE(m2->actions()[6]->isChecked());
    a->menuChosen(4);
    EXPECT_EQ(x.pv->safeFrame, 2);
    a->menuChosen(5);
    EXPECT_EQ(a->displayFlags & 0x20, 0u);
    a->menuChosen(6);
    EXPECT_EQ(a->displayFlags & 0x40, 0x40u);
    x.pv->tb_frame();
    EXPECT_EQ(a->displayFlags & 2, 0u);
}

// The menu's Export and Settings entries run the timelines window's commands for the current
// timeline (both asked here and answered with Cancel).
TEST(Area, ExportAndSettingsRunTheTimelinesWindowsCommands)
{
    Windows x("V1: A[0,8)\n");
    x.answer = [](const XoPrompt& q) { return q.escapeButton; };
    VmWorkArea* a = x.pv->area();
    a->menuChosen(2);
    ASSERT_EQ(x.asked.size(), 1u);
    EXPECT_EQ(x.asked.back().caption, "'Timeline 1' Settings");
    x.asked.clear();
    a->menuChosen(3);
    ASSERT_EQ(x.asked.size(), 1u);
    const XoPrompt& q = x.asked.back();
    EXPECT_TRUE(q.caption == "Export 'Timeline 1'" || q.text.startsWith("Exporting is impossible")) << q.caption.toStdString();
}

// ---------------------------------------------------------------- snapshot

int savePng(t_XoHostInfo*, char* fileName, t_XoPic* pic)
{
    QImage img(reinterpret_cast<const uchar*>(pic->pix32), pic->width, pic->height, QImage::Format_RGB32);
    return img.save(QString::fromLocal8Bit(fileName), "PNG") ? 1 : 0;
}

TwPlugOFormat* stillFormat()
{
    static TwPlugOFormat* f = [] {
        auto* x = new TwPlugOFormat("Test Stills/PNG still", "TESTPNG", 1, nullptr);
        x->setFileExt("png");
        x->VideoSaveFrame = reinterpret_cast<void*>(&savePng);
        return x;
    }();
    return f;
}

// The saved picture's height is the format's height over its pixel aspect, cut toward zero; a
// format without a positive aspect counts as square pixels. 576 / (9 / 7) comes out a hair below 448.
TEST(Snapshot, HeightFromThePixelAspect)
{
    stillFormat();
    struct Case {
        double aspect;
        int height;
    } cases[] = {{576.0 / 540.0, 540}, {2.0, 288}, {1.0 / 0.7, 403}, {9.0 / 7.0, 448}, {0.5, 1152}, {0.0, 576}, {-2.0, 576}};
    for (const Case& c : cases) {
        Windows x("V1: A[0,8)\n", [&](TwOutputPreset& p) {
            pal(p);
            p.Aspect = c.aspect;
        });
        VmPreviewWindow* pv = x.pv.get();
        x.tw()->setCurrentTime(0.2);
        x.settle();
        ASSERT_TRUE(pv->area()->currentImage());
        QTemporaryDir dir;
        const QString name = dir.filePath("shot.png");
        x.answer = [&](const XoPrompt& q) {
            if (q.answer) *q.answer = name;
            return q.defaultButton == 1 ? 1 : 0;
        };
        pv->tb_snapshot();
        const QImage shot(name);
        EXPECT_EQ(shot.size(), QSize(720, c.height)) << c.aspect;
    }
}

// A name without an extension (a dot in a folder name does not count) takes the format of the
// chosen filter, by the last part of the format's name, and gets its extension; a filter naming no
// format is refused.
TEST(Snapshot, WithoutAnExtensionTheChosenFilterNamesTheFormat)
{
    stillFormat();
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    ASSERT_TRUE(pv->area()->currentImage());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("a.d"));
    QString name;
    x.answer = [&](const XoPrompt& q) {
        if (q.answer) *q.answer = name;
        return 0;
    };
    pv->snapshotSelectedFilter = QStringLiteral("JPEG | JFIF (*.jpg)");
    name = dir.filePath("a.d/shot");
    pv->tb_snapshot();
    ASSERT_FALSE(x.asked.empty());
    EXPECT_EQ(x.asked.back().text, "Invalid format (file extension)");
    EXPECT_FALSE(QFileInfo::exists(name + ".png"));
    x.asked.clear();
    pv->snapshotSelectedFilter = QStringLiteral("PNG still (*.png)");
    pv->tb_snapshot();
    EXPECT_TRUE(QFileInfo::exists(name + ".png"));
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_EQ(pv->snapshotName, name);
    EXPECT_EQ(QImage(name + ".png").width(), 720);
}

// The save dialog itself: cancelling it saves nothing and keeps the last name; a name typed and
// accepted is saved and proposed next time. The dialog is closed once it is up.
TEST(Snapshot, TheSaveDialogCancelledSavesNothing)
{
    stillFormat();
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    x.settle();
    ASSERT_TRUE(pv->area()->currentImage());
    QTemporaryDir dir;
    const QString before = dir.filePath("before.png"), typed = dir.filePath("typed.png");
    pv->snapshotName = before;
    x.answer = [](const XoPrompt& q) { return q.dialog ? q.dialog() : q.defaultButton; };
    QString typing; // empty: cancel
    int closed = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || d->objectName() != QStringLiteral("Save file dialog")) return;
        ++closed;
        if (typing.isEmpty()) {
            d->reject();
        } else {
            d->selectFile(typing);
            static_cast<QDialog*>(d)->accept();
        }
    });
    closer.start(0);
    pv->tb_snapshot();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(QFileInfo::exists(before));
    EXPECT_EQ(pv->snapshotName, before);
    typing = typed;
    pv->tb_snapshot();
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(QFileInfo::exists(typed));
    EXPECT_EQ(pv->snapshotName, typed);
}

TEST(Snapshot, SquarePixelsJudgedByFfmpeg)
{
    stillFormat();
    g_gradient = true;
    Windows x("V1: A[0,8)\n", pal);
    VmPreviewWindow* pv = x.pv.get();
    EXPECT_EQ(pv->snapshotFilter, "PNG still (*.png)");
    EXPECT_FALSE(pv->button("tbb_snapshot")->isHidden());
    x.tw()->setCurrentTime(0.2);
    x.settle();
    ASSERT_TRUE(pv->area()->currentImage());
    QTemporaryDir dir;
    QString name;
    x.answer = [&](const XoPrompt& q) {
        if (q.answer) *q.answer = name;
        return q.defaultButton == 1 ? 1 : 0;
    };
    // An extension no format has.
    name = dir.filePath("shot.xyz");
    pv->tb_snapshot();
    ASSERT_FALSE(x.asked.empty());
    EXPECT_EQ(x.asked.back().text, "Invalid format (file extension)");
    EXPECT_FALSE(QFileInfo::exists(name));
    // A name too long for the saver is refused.
    x.asked.clear();
    name = dir.filePath(QString(300, 'n') + ".png");
    pv->tb_snapshot();
    ASSERT_EQ(x.asked.size(), 2u);
    EXPECT_TRUE(x.asked.back().text.startsWith("The file name is too long"));
    // The longest name the saver takes, 255 bytes, is saved; one byte more is refused.
    for (int extra : {0, 1}) {
        x.asked.clear();
        const QString stem = dir.path() + '/';
        name = stem + QString(255 + extra - int(stem.toLocal8Bit().size()) - 4, 'm') + ".png";
        ASSERT_EQ(name.toLocal8Bit().size(), 255 + extra);
        pv->tb_snapshot();
        EXPECT_EQ(QFileInfo::exists(name), extra == 0) << extra;
        EXPECT_EQ(!x.asked.empty() && x.asked.back().text.startsWith("The file name is too long"), extra == 1) << extra;
    }
    // The extension in another case selects the format; 720 x 540 from 720 x 576.
    name = dir.filePath("shot.PNG");
    pv->tb_snapshot();
    ASSERT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(pv->snapshotName, name);
    const std::string full = dir.filePath("full.png").toStdString();
    ASSERT_EQ(savePng(nullptr, const_cast<char*>(full.c_str()), pv->picture()), 1);
    if (!vmtest::judgeAvailable()) return;
    const vmtest::Probe probe = vmtest::probe(name.toStdString());
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.streams.at(0).getInt("width"), 720);
    EXPECT_EQ(probe.streams.at(0).getInt("height"), 540);
    const std::string ref = dir.filePath("ref.png").toStdString();
    ASSERT_EQ(vmtest::run({"ffmpeg", "-loglevel", "error", "-y", "-i", full, "-vf", "scale=720:540", ref}).status, 0);
    const auto a = vmtest::decodeVideo(name.toStdString(), "rgb24");
    const auto b = vmtest::decodeVideo(ref, "rgb24");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    EXPECT_GT(vmtest::psnr8(a->data(), b->data(), a->size()), 35.0);
    // Refusing to overwrite asks again; the second dialog gives up.
    x.asked.clear();
    int dialogs = 0;
    x.answer = [&](const XoPrompt& q) {
        if (q.answer) {
            *q.answer = name;
            return ++dialogs == 1 ? 0 : 1;
        }
        return 1; // "&Cancel"
    };
    pv->tb_snapshot();
    EXPECT_EQ(dialogs, 2);
}

} // namespace
