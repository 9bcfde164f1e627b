// The timelines window's tool bars, the edit-mode ring, background rendering, the key table,
// export and timeline settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oformat.h"
#include "tlnotation.h"
#include "tlpreview.h"
#include "tools.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twvolumeindicator.h"
#include "xoaccess.h"
#include "xochoosers.h"
#include "xoconfig.h"
#include "xodiskframepool.h"
#include "xodnd.h"
#include "twgeo.h"
#include "twgeoproperties.h"
#include "xoinspector.h"
#include <QLabel>
#include <QVBoxLayout>
#include "xohistory.h"
#include "xoprompter.h"
#include "xorenderdlg.h"
#include "xostylebuttons.h"
#include "xoshellsvc.h"
#include "xotimepic.h"

using namespace tltest;

namespace {

// The modifiers held while a Held lives (0x100 Shift, 0x200 Control, 0x400 Alt).
int g_held = 0;

struct Held {
    explicit Held(int bits)
    {
        g_held = bits;
        TwSetModifierProvider([bits] { return bits; });
    }
    ~Held()
    {
        g_held = 0;
        TwSetModifierProvider(nullptr);
    }
};

struct StoryBar : ::testing::Test {
    void SetUp() override
    {
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        ASSERT_EQ(build(w, "V1: *A[0,4) B[4,8)\nA1: a[0,4)\n"), "");
        {
            XoAccessLocker lock;
            w.project->addTimeline(nullptr)->name = "Second";
        }
        w.timeline->name = "Main";
        Vmprj = w.project;
        dlg = new TwStoryDlg;
        dlg->replace(w.project);
        XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return answer ? answer(q) : q.escapeButton;
        });
    }
    void TearDown() override
    {
        XoSetPrompter(nullptr);
        TwSetModifierProvider(nullptr);
        XoCopyBufferSet(nullptr);
        delete dlg;
        w.project = Vmprj;
        Vmprj = nullptr;
        MAINcfg = saved;
        InifFree(cfg);
    }
    TwTimelineWindow* first() const { return dlg->firstWindow(); }
    QToolButton* button(const char* name) const { return dlg->toolButton(name); }
    // The mode buttons that are on, as the modes' letters (fill, insert, overwrite).
    std::string modesOn() const
    {
        std::string s;
        if (button("mode_fill")->isChecked()) s += "F";
        if (button("mode_insert")->isChecked()) s += "I";
        if (button("mode_overwrite")->isChecked()) s += "O";
        return s;
    }
    // A key typed with the modifiers held.
    void key(int k)
    {
        const int held = g_held;
        Qt::KeyboardModifiers m;
        if (held & 0x100) m |= Qt::ShiftModifier;
        if (held & 0x200) m |= Qt::ControlModifier;
        if (held & 0x400) m |= Qt::AltModifier;
        QTest::keyClick(dlg, Qt::Key(k), m);
    }

    World w;
    TwStoryDlg* dlg = nullptr;
    void* saved = nullptr;
    void* cfg = nullptr;
    std::vector<XoPrompt> asked;
    std::function<int(const XoPrompt&)> answer;
};

} // namespace

TEST_F(StoryBar, ButtonsTheirTipsAndTheMeterBar)
{
    struct Row {
        const char* name;
        bool toggle, on, shown;
        const char* tip;
    };
    const Row rows[] = {
        {"mode_insert", true, true, true, "Insert mode (1)"},
        {"mode_overwrite", true, false, true, "Overwrite mode (2)"},
        {"mode_fill", true, false, true, "Fill mode (3)"},
        {"tbb_makecut", false, false, true, "Make cut at the current position (K)\n(cuts the selected clips)"},
        {"tbb_nextcut", false, false, true, "Go to next cut (Ctrl+Right arrow)"},
        {"tbb_prevcut", false, false, true, "Go to previous cut (Ctrl+Left arrow)"},
        {"tbb_bounds", true, true, true, "Toggle clip ends on/off"},
        {"tbb_soundon", true, true, true, "Toggle sound playback on/off"},
        {"tbb_brender", true, true, true,
         "Toggle Background Rendering (BR) on/off for current timeline.\n+SHIFT toggles BR for all timelines."},
        {"tbb_ti", true, false, false, "Toggle Geometry Animation window (GA) on/off"},
        {"tbb_pd", true, false, false, "Toggle Parameters Animation Curves (Polydiagram) on/off"},
        {"tbb_settings", false, false, true, "Change timeline settings"},
        {"tbb_export", false, false, true, "Export the timeline (Ctrl+E)"},
    };
    dlg->show();
    for (const Row& r : rows) {
        QToolButton* b = button(r.name);
        ASSERT_TRUE(b) << r.name;
        EXPECT_EQ(b->isCheckable(), r.toggle) << r.name;
        EXPECT_EQ(b->isChecked(), r.on) << r.name;
        bool shown = false;
        for (QAction* a : dlg->toolBar()->actions())
            if (dlg->toolBar()->widgetForAction(a) == b) shown = a->isVisible();
        EXPECT_EQ(shown, r.shown) << r.name;
        EXPECT_EQ(b->toolTip(), r.tip) << r.name;
        EXPECT_EQ(b->maximumHeight(), 24) << r.name;
        // Big pixmaps: the picture at its own size, not scaled down.
        ASSERT_FALSE(b->icon().availableSizes().isEmpty()) << r.name;
        EXPECT_EQ(b->iconSize(), b->icon().availableSizes().first()) << r.name;
    }
    EXPECT_EQ(dlg->timeStyleButton()->parentWidget(), dlg->toolBar());
    // The bar's order, separators ("|") included.
    QStringList order;
    for (QAction* a : dlg->toolBar()->actions()) {
        QWidget* wgt = dlg->toolBar()->widgetForAction(a);
        order << (a->isSeparator() ? QStringLiteral("|")
                  : wgt == dlg->timeStyleButton() ? QStringLiteral("style")
                  : wgt ? wgt->objectName() : QStringLiteral("?"));
    }
    EXPECT_EQ(order.join(' ').toStdString(),
              "mode_insert mode_overwrite mode_fill | tbb_makecut tbb_nextcut tbb_prevcut | tbb_bounds style "
              "tbb_soundon tbb_brender tbb_ti tbb_pd | tbb_settings tbb_export");
    EXPECT_FALSE(dlg->toolBar()->isFloatable());
    EXPECT_FALSE(dlg->toolBar()->isAreaAllowed(Qt::LeftToolBarArea));
    EXPECT_FALSE(dlg->toolBar()->isAreaAllowed(Qt::RightToolBarArea));
    EXPECT_EQ(dlg->meterBar()->windowTitle(), "Volume");
    EXPECT_TRUE(dlg->meterBar()->isFloatable());
    ASSERT_TRUE(dlg->levelMeter());
    EXPECT_EQ(dlg->levelMeter()->parentWidget(), dlg->meterBar());
    EXPECT_EQ(dlg->levelMeter()->channels(), 2);
    // The sound toggle is what the preview's playback reads.
    EXPECT_TRUE(dlg->soundOn());
    button("tbb_soundon")->click();
    EXPECT_FALSE(dlg->soundOn());
    // The gradient follows the bar's height, behind the buttons: light grey at the top, darker at
    // the bottom, the same in every 8-pixel tile.
    dlg->resize(1400, 300); // wider than the buttons
    dlg->toolBar()->resize(1400, 41);
    const QImage bar = dlg->toolBar()->grab().toImage();
    ASSERT_EQ(bar.height(), 41);
    const QRgb top = bar.pixel(bar.width() - 3, 0), bottom = bar.pixel(bar.width() - 3, 40);
    EXPECT_NEAR(qRed(top), 0xC1, 2);
    EXPECT_NEAR(qRed(bottom), 0xA9, 2);
    EXPECT_EQ(bar.pixel(bar.width() - 3, 20), bar.pixel(bar.width() - 11, 20));
}

TEST_F(StoryBar, ModeRingAndKeysOneToThree)
{
    TwTimelineWindow* tw = first();
    EXPECT_EQ(tw->mode(), TwTimelineWindow::Insert);
    // Clicking the active mode steps the ring: insert, overwrite, fill, insert.
    const struct {
        const char* click;
        const char* on;
        TwTimelineWindow::TimelineMode mode;
    } steps[] = {
        {"mode_insert", "O", TwTimelineWindow::Overwrite},
        {"mode_overwrite", "F", TwTimelineWindow::Fill},
        {"mode_fill", "I", TwTimelineWindow::Insert},
        {"mode_fill", "F", TwTimelineWindow::Fill}, // an inactive one is chosen
        {"mode_overwrite", "O", TwTimelineWindow::Overwrite},
    };
    for (const auto& s : steps) {
        button(s.click)->click();
        EXPECT_EQ(modesOn(), s.on) << s.click;
        EXPECT_EQ(tw->mode(), s.mode) << s.click;
    }
    // Keys 1-3 choose a mode; the key of the active mode keeps it.
    const struct {
        int key;
        const char* on;
    } keys[] = {{Qt::Key_2, "O"}, {Qt::Key_1, "I"}, {Qt::Key_1, "I"}, {Qt::Key_3, "F"}, {Qt::Key_3, "F"}};
    for (const auto& k : keys) {
        key(k.key);
        EXPECT_EQ(modesOn(), k.on) << k.key;
    }
    EXPECT_EQ(tw->mode(), TwTimelineWindow::Fill);
    // Another tab shows its own mode; coming back shows this one's.
    TwTimelineWindow* second = tw->next;
    ASSERT_TRUE(second);
    dlg->setCurrentTimeline(second->timeline());
    EXPECT_EQ(modesOn(), "I");
    EXPECT_EQ(tw->mode(), TwTimelineWindow::Fill);
    dlg->setCurrentTimeline(tw->timeline());
    EXPECT_EQ(modesOn(), "F");
}

TEST_F(StoryBar, ClipsDeletedOffTheGuiThreadAreNotSignalled)
{
    int signalled = 0;
    QObject::connect(dlg, &TwStoryDlg::clipDeleting, [&](TwClip*) { ++signalled; });
    delete new TwClip(nullptr);
    EXPECT_EQ(signalled, 1);
    // The bin's icon thread makes and drops clips of its own.
    std::thread([] { delete new TwClip(nullptr); }).join();
    EXPECT_EQ(signalled, 1);
}

TEST_F(StoryBar, ClipEndsAndTimeStyle)
{
    TwTimelineWindow* tw = first();
    button("tbb_bounds")->click();
    EXPECT_EQ(tw->clipBoundsMode, 0);
    button("tbb_bounds")->click();
    EXPECT_EQ(tw->clipBoundsMode, 1);
    std::vector<int> styles;
    QObject::connect(dlg, &TwStoryDlg::timestyleChanged, [&](XoTimeStyle s) { styles.push_back(s); });
    emit dlg->timeStyleButton()->timestyleChanged(XO_TIME_SECONDS);
    EXPECT_EQ(tw->timeStyle, int(XO_TIME_SECONDS));
    EXPECT_EQ(tw->next->timeStyle, 1); // only the current window
    EXPECT_EQ(styles, std::vector<int>{XO_TIME_SECONDS});
}

// The cut button cuts the selected clips at the cursor at once, unless the preview plays: then
// the cut waits for the end of playback.
TEST_F(StoryBar, MakeCutWaitsWhileThePreviewPlays)
{
    TwTimelineWindow* tw = first();
    QObject preview;
    bool playing = false;
    TwStoryPeer peer;
    peer.window = &preview;
    peer.playing = [&] { return playing; };
    dlg->setPeer(TW_PEER_PREVIEW, peer);
    tw->setCurrentTime(1);
    button("tbb_makecut")->click(); // a preview that does not play
    EXPECT_EQ(dump(w.timeline), "V1: *A[0,1) *A[1,4) B[4,8)\nA1: a[0,4)\n");
    playing = true;
    tw->setCurrentTime(2);
    button("tbb_makecut")->click();
    EXPECT_EQ(dump(w.timeline), "V1: *A[0,1) *A[1,4) B[4,8)\nA1: a[0,4)\n");
    ASSERT_TRUE(tw->deferredCuts());
    tw->next->DeferCut(); // another tab's cut, deferred too
    ASSERT_TRUE(tw->next->deferredCuts());
    playing = false;
    dlg->PlaybackStopped(); // every window's cuts, not only the current one's
    EXPECT_EQ(dump(w.timeline), "V1: *A[0,1) *A[1,2) *A[2,4) B[4,8)\nA1: a[0,4)\n");
    EXPECT_EQ(tw->deferredCuts(), nullptr);
    EXPECT_EQ(tw->next->deferredCuts(), nullptr);
    dlg->setPeer(TW_PEER_PREVIEW, {});
}

// Renaming asks with the text chooser; the timeline, its tab and (for the current one) the
// caption take the name. A cancelled chooser changes nothing but still reports the timelines.
TEST_F(StoryBar, RenamingTheCurrentAndAnotherTimeline)
{
    TwTimelineWindow* main = first();
    TwTimelineWindow* second = main->next;
    QSignalSpy changed(dlg, &TwStoryDlg::timelinesHaveBeenChanged);
    auto answer = [](const QString& text, bool ok) {
        QTimer::singleShot(0, [text, ok] {
            auto* d = qobject_cast<XoChooseStringDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            d->valueBox()->setText(text);
            if (ok)
                QMetaObject::invokeMethod(d, "accept");
            else
                d->reject();
        });
    };
    answer("Cancelled", false);
    dlg->renameTimeline(main);
    EXPECT_EQ(main->timeline()->name, "Main");
    EXPECT_EQ(changed.count(), 1);
    answer("Renamed", true);
    dlg->renameTimeline(main);
    EXPECT_EQ(main->timeline()->name, "Renamed");
    EXPECT_EQ(dlg->tabs()->tabText(dlg->tabs()->indexOf(main)), "Renamed");
    EXPECT_EQ(dlg->windowTitle(), "Renamed");
    EXPECT_EQ(changed.count(), 2);
    // Another tab: its name and tab only.
    QString other = QStringLiteral("Other");
    dlg->renameTimeline(second->timeline(), other);
    EXPECT_EQ(second->timeline()->name, "Other");
    EXPECT_EQ(dlg->tabs()->tabText(dlg->tabs()->indexOf(second)), "Other");
    EXPECT_EQ(dlg->windowTitle(), "Renamed");
    // A timeline without a window keeps its name.
    VmTimeline* loose = nullptr;
    {
        XoAccessLocker lock;
        loose = w.project->addTimeline(nullptr);
        loose->name = "Loose";
    }
    QString ignored = QStringLiteral("Ignored");
    dlg->renameTimeline(loose, ignored);
    EXPECT_EQ(loose->name, "Loose");
    EXPECT_EQ(dlg->windowTitle(), "Renamed");
    // No current window (the menu entry with no timeline shown): no question, no report.
    dlg->renameTimeline(static_cast<TwTimelineWindow*>(nullptr));
    EXPECT_EQ(changed.count(), 2);
}

// A timeline added without saying whether it becomes current does become current; asked not
// to, the current window stays.
TEST_F(StoryBar, AnAddedTimelineBecomesCurrentUnlessAskedNotTo)
{
    VmTimeline* third = nullptr;
    VmTimeline* fourth = nullptr;
    {
        XoAccessLocker lock;
        third = w.project->addTimeline(nullptr);
        third->name = "Third";
        fourth = w.project->addTimeline(nullptr);
        fourth->name = "Fourth";
    }
    TwTimelineWindow* before = dlg->currentWindow();
    ASSERT_TRUE(before);
    TwTimelineWindow* quiet = dlg->addTimeline(fourth, false);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(dlg->currentWindow(), before);
    TwTimelineWindow* made = dlg->addTimeline(third);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->timeline(), third);
    EXPECT_EQ(dlg->currentWindow(), made);
    EXPECT_EQ(dlg->tabs()->currentWidget(), made);
}

TEST_F(StoryBar, BackgroundRenderingOneOrEveryWindow)
{
    TwTimelineWindow* a = first();
    TwTimelineWindow* b = a->next;
    ASSERT_TRUE(a->framePool() && b->framePool());
    a->setBackgroundRendering(true);
    b->setBackgroundRendering(true);
    auto pref = [this] {
        uint8_t v = 7;
        InifGet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &v, 1);
        return int(v);
    };
    QToolButton* br = button("tbb_brender");
    br->setChecked(true);
    {
        Held none(0); // not the keyboard state an earlier test left
        br->click(); // off, the current window only
    }
    EXPECT_FALSE(a->backgroundRendering());
    EXPECT_TRUE(b->backgroundRendering());
    EXPECT_EQ(pref(), 0);
    {
        Held shift(0x100);
        br->click(); // on, every window
    }
    EXPECT_TRUE(a->backgroundRendering());
    EXPECT_TRUE(b->backgroundRendering());
    EXPECT_EQ(pref(), 1);
    {
        Held shift(0x100);
        br->click();
    }
    EXPECT_FALSE(a->backgroundRendering());
    EXPECT_FALSE(b->backgroundRendering());
    EXPECT_EQ(pref(), 0);
}

// Without a timeline window the button touches no pool; its state is still stored.
TEST_F(StoryBar, BackgroundRenderingWithoutAWindowStoresTheSettingOnly)
{
    TwStoryDlg empty;
    ASSERT_EQ(empty.currentWindow(), nullptr);
    QToolButton* br = empty.toolButton("tbb_brender");
    ASSERT_TRUE(br);
    br->setChecked(false);
    {
        Held none(0);
        br->click(); // on
    }
    uint8_t v = 7;
    InifGet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &v, 1);
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(first()->backgroundRendering()); // another window's pool is not this window's
}

// Placing through the timelines window: without the flag the cursor stays where it was; with
// it, the cursor goes to the end of what was placed.
TEST_F(StoryBar, PlacingOnTheCursorMovesTheCursorOnlyWhenAsked)
{
    TwTimelineWindow* tw = first();
    ASSERT_EQ(dlg->currentWindow(), tw);
    tw->SetMode(TwTimelineWindow::Overwrite);
    tw->setCurrentTime(1);
    t_TwMedia* m = makeMedia("/media/x.dv", 1, 0, 1); // a second of picture
    QString name = QStringLiteral("X");
    XoDNDData payload(m, &name);
    tw->StartPlacing();
    dlg->PlaceClipOnCursor(&payload);
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 2);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 1);
    dlg->PlaceClipOnCursor(&payload, false);
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 3);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 1);
    dlg->PlaceClipOnCursor(&payload, true);
    EXPECT_DOUBLE_EQ(tw->placingPosition(), 4);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 4);
    std::free(m);
}

TEST_F(StoryBar, KeysMoveTheCursorByStepsWithinTheRange)
{
    TwTimelineWindow* tw = first();
    const double lo = tw->limitFrom, hi = tw->limitTo;
    ASSERT_LT(lo + 1, hi);
    // The window itself keeps the cursor inside the range's last frame.
    tw->setCurrentTime(hi);
    const double last = tw->currentTime();
    struct Case {
        double snap;
        double from;
        int key;
        int mods;
        double to;
    };
    const Case cases[] = {
        {25, 2.0, Qt::Key_Right, 0, 2.04},          {25, 2.0, Qt::Key_Right, 0x100, 2.4}, // ten steps with Shift
        {50, 2.0, Qt::Key_Right, 0, 2.02},                                                // Timealign: half frames
        {25, 2.0, Qt::Key_Left, 0, 1.96},
        {50, 2.0, Qt::Key_Left, 0x100, 1.8},        {25, lo, Qt::Key_Left, 0, lo},        // not before the range
        {25, lo + 0.2, Qt::Key_Left, 0x100, lo},                                          // lands on the start
        {25, hi - 0.1, Qt::Key_Right, 0x100, last},
    };
    for (const Case& c : cases) {
        tw->SetTimesnap(25, c.snap);
        tw->setCurrentTime(c.from);
        Held m(c.mods);
        key(c.key);
        EXPECT_NEAR(tw->currentTime(), c.to, 1e-9) << c.key << " " << c.mods << " from " << c.from;
    }
}

// Comma and period move the selected clips one step, a frame or (Timealign) half a frame.
TEST_F(StoryBar, CommaAndPeriodMoveTheSelectionOneStep)
{
    TwTimelineWindow* tw = first();
    button("mode_fill")->click(); // free moves, into the space after B and back
    TwClipEx(find(w.timeline, "A")).select(0);
    TwClipEx(find(w.timeline, "B")).select(1);
    key(Qt::Key_Period);
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) *B[4.04,8.04){4}\nA1: a[0,4)\n");
    key(Qt::Key_Period);
    key(Qt::Key_Comma);
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) *B[4.04,8.04){4}\nA1: a[0,4)\n");
    tw->SetTimesnap(25, 50);
    key(Qt::Key_Comma);
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) *B[4.02,8.02){4}\nA1: a[0,4)\n");
}

// In insert mode a step right pushes the clip the selection runs into along by the step; the step
// back closes up again, the pushed clip pulled into the hole left.
TEST_F(StoryBar, CommaAndPeriodInInsertModePushTheClipsAfter)
{
    key(Qt::Key_1);
    ASSERT_EQ(modesOn(), "I");
    key(Qt::Key_Period);
    EXPECT_EQ(dump(w.timeline), "V1: *A[0.04,4.04){0} B[4.04,8.04){4}\nA1: a[0,4)\n");
    EXPECT_EQ(w.undo, std::vector<std::string>{"Move clips"});
    key(Qt::Key_Comma);
    EXPECT_EQ(dump(w.timeline), "V1: *A[0,4) B[4,8)\nA1: a[0,4)\n");
    EXPECT_EQ(w.undo, (std::vector<std::string>{"Move clips", "Move clips"}));
}

TEST_F(StoryBar, EditKeysAndUnhandledKeys)
{
    TwTimelineWindow* tw = first();
    // Control+X copies and deletes the selection.
    {
        Held control(0x200);
        key(Qt::Key_X);
    }
    EXPECT_FALSE(find(w.timeline, "A"));
    ASSERT_TRUE(XBUF);
    EXPECT_EQ(w.undo.back(), "Delete selected clips");
    // Plain Z zooms in, plain X out.
    double f0, t0, f1, t1;
    tw->GetVTimeSegment(&f0, &t0);
    key(Qt::Key_Z);
    tw->GetVTimeSegment(&f1, &t1);
    EXPECT_LT(t1 - f1, t0 - f0);
    key(Qt::Key_X);
    tw->GetVTimeSegment(&f0, &t0);
    EXPECT_GT(t0 - f0, t1 - f1);
    // Plus zooms in and Minus out, also with Shift held (Plus is a shifted key on many keyboards).
    {
        Held shift(0x100);
        key(Qt::Key_Plus);
    }
    tw->GetVTimeSegment(&f1, &t1);
    EXPECT_LT(t1 - f1, t0 - f0);
    key(Qt::Key_Minus);
    tw->GetVTimeSegment(&f0, &t0);
    EXPECT_GT(t0 - f0, t1 - f1);
    // Keys of an absent preview: Space is handled, I is not.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg, &space);
    EXPECT_TRUE(space.isAccepted());
    QKeyEvent i(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier);
    static_cast<QObject*>(dlg)->event(&i);
    EXPECT_FALSE(i.isAccepted());
    QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
    static_cast<QObject*>(dlg)->event(&q);
    EXPECT_FALSE(q.isAccepted());
}

namespace {
// A preview window that takes the keys it is given and answers as told.
struct KeyTaker : QWidget {
    std::vector<int> keys;
    bool takes = true;
    void keyPressEvent(QKeyEvent* e) override
    {
        keys.push_back(e->key());
        e->setAccepted(takes);
    }
};
struct KeyPreview : tltest::FakePreview {
    KeyTaker window;
    QObject* previewObject() override { return &window; }
};
} // namespace

// The playback keys go to the preview window itself: Space and P only while it is shown, Escape
// also while it is hidden; without a preview they go nowhere. The preview's own keys (I, O, U,
// Home, End, Page Up, Page Down) go to it shown or hidden, and count as handled when it takes them.
TEST_F(StoryBar, PlaybackKeysReachThePreviewWindowOnlyAsItsStateAllows)
{
    KeyPreview pv;
    TwSetPreview(&pv);
    auto send = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, m);
        e.ignore();
        static_cast<QObject*>(dlg)->event(&e);
        return e.isAccepted();
    };
    const std::vector<int> own{Qt::Key_I,   Qt::Key_O,      Qt::Key_U,       Qt::Key_Home,
                               Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown};
    ASSERT_TRUE(pv.window.isHidden());
    for (int k : {Qt::Key_Space, Qt::Key_P, Qt::Key_Escape}) send(k);
    EXPECT_TRUE(send(Qt::Key_Space, Qt::ControlModifier)); // as P: handled, the hidden preview hears nothing
    EXPECT_EQ(pv.window.keys, std::vector<int>{Qt::Key_Escape});
    for (const bool takes : {true, false}) {
        pv.window.takes = takes;
        pv.window.keys.clear();
        for (int k : own) EXPECT_EQ(send(k), takes) << k;
        EXPECT_EQ(pv.window.keys, own);
    }
    pv.window.takes = true;
    pv.window.show();
    pv.window.keys.clear();
    for (int k : {Qt::Key_Space, Qt::Key_P, Qt::Key_Escape}) send(k);
    send(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(pv.window.keys, (std::vector<int>{Qt::Key_Space, Qt::Key_P, Qt::Key_Escape, Qt::Key_Space}));
    TwUnsetPreview(&pv);
    pv.window.keys.clear();
    for (int k : {Qt::Key_Space, Qt::Key_P, Qt::Key_Escape}) send(k);
    EXPECT_TRUE(pv.window.keys.empty());
}

namespace {
// A preview that keeps the limits and segments it is told.
struct SegmentPreview : tltest::FakePreview {
    std::vector<std::pair<double, double>> lengths, segments;
    void lengthChanged(double a, double b) override { lengths.emplace_back(a, b); }
    void PRsegmentchanged(double a, double b) override { segments.emplace_back(a, b); }
};
} // namespace

// The current window taking over a timeline tells the preview its limits and its selection
// segment; another window tells it nothing.
TEST_F(StoryBar, TakingOverATimelineTellsThePreviewTheCurrentWindowsSegment)
{
    TwTimelineWindow* tw = first();
    ASSERT_EQ(dlg->currentWindow(), tw);
    TwTimelineWindow* other = nullptr;
    for (int i = 0; i < dlg->tabs()->count(); ++i)
        if (auto* x = qobject_cast<TwTimelineWindow*>(dlg->tabs()->widget(i)); x && x != tw) other = x;
    ASSERT_TRUE(other);
    SegmentPreview pv;
    TwSetPreview(&pv);
    other->ReplaceTimeline(other->timeline(), true);
    EXPECT_TRUE(pv.lengths.empty());
    EXPECT_TRUE(pv.segments.empty());
    tw->SetSelSegment(1, 3);
    pv.segments.clear();
    tw->ReplaceTimeline(tw->timeline(), true);
    double s, e;
    tw->GetSelSegment(&s, &e);
    const std::vector<std::pair<double, double>> want{{s, e}};
    EXPECT_EQ(pv.segments, want);
    EXPECT_EQ(pv.lengths.size(), 1u);
    TwUnsetPreview(&pv);
}

// The inspector's window icon is its picture scaled to a square of the title-bar height minus 3
// pixels; it is made once, and another inspector that goes leaves the singleton in place.
TEST_F(StoryBar, InspectorIconSizeAndItsSingleton)
{
    XoInspector::oneCreate(nullptr);
    XoInspector* in = XoInspector::one();
    ASSERT_TRUE(in);
    const int side = std::max(1, in->style()->pixelMetric(QStyle::PM_TitleBarHeight) - 3);
    const QList<QSize> sizes = in->windowIcon().availableSizes();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0], QSize(side, side));
    XoInspector::oneCreate(nullptr);
    EXPECT_EQ(XoInspector::one(), in);
    delete new XoInspector(nullptr);
    EXPECT_EQ(XoInspector::one(), in);
    XoInspector::oneDelete();
    EXPECT_EQ(XoInspector::one(), nullptr);
}

// Editing keys that find nothing to work on say so in the status line and record nothing.
TEST_F(StoryBar, CommandsThatDoNothingSaySo)
{
    std::vector<QString> said;
    XoSetStatusSink([&](const QString& t) { said.push_back(t); });
    TwTimelineWindow* tw = first();
    TwClip* a = find(w.timeline, "A");
    ASSERT_TRUE(a);
    const size_t undos = w.undo.size();
    struct Case {
        const char* what;
        bool selectA;
        double cursor;
        int key, mods;
        QString text;
        double cursorAfter;
    };
    const Case cases[] = {
        {"K without a selection", false, 2.0, Qt::Key_K, 0,
         "Nothing cut: no clip is selected. Select the clips to cut, then cut (K).", 2.0},
        {"K beside the selection", true, 6.0, Qt::Key_K, 0,
         "Nothing cut at " + XoTimeToString(6.0) + ": no selected clip runs across the time cursor.", 6.0},
        {"Ctrl+C without a selection", false, 2.0, Qt::Key_C, 0x200, "Nothing copied: no clip is selected.", 2.0},
        {"Ctrl+V with nothing copied", false, 2.0, Qt::Key_V, 0x200, "Nothing to paste: copy clips first.", 2.0},
        {"comma without a selection", false, 2.0, Qt::Key_Comma, 0, "Nothing moved: no clip is selected.", 2.0},
        {"Ctrl+Left at the start", false, 0.0, Qt::Key_Left, 0x200, "No cut before the time cursor.", 0.0},
        {"Ctrl+Right on the last cut", false, 8.0, Qt::Key_Right, 0x200, "No cut after the time cursor.", 8.0},
    };
    for (const Case& c : cases) {
        XoCopyBufferSet(nullptr);
        tw->SelectAllClips(0);
        if (c.selectA) a->leftSelected = a->rightSelected = 1;
        tw->setCurrentTime(c.cursor);
        ASSERT_NEAR(tw->currentTime(), c.cursor, 1e-9) << c.what;
        said.clear();
        {
            Held m(c.mods);
            key(c.key);
        }
        EXPECT_FALSE(said.empty()) << c.what << ": nothing said";
        if (!said.empty()) EXPECT_EQ(said.back(), c.text) << c.what;
        EXPECT_NEAR(tw->currentTime(), c.cursorAfter, 1e-9) << c.what;
        EXPECT_EQ(w.undo.size(), undos) << c.what << " recorded " << w.undo.back();
    }
    EXPECT_EQ(dump(w.timeline), "V1: A[0,4) B[4,8)\nA1: a[0,4)\n");
    XoSetStatusSink(nullptr);
}

TEST_F(StoryBar, ShiftZRedoes)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    Vmhist.HoldProject("one", 0);
    Vmhist.HoldProject("two", 0);
    const int last = Vmhist.number;
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    EXPECT_NE(Vmhist.number, last);
    {
        Held shift(0x100);
        key(Qt::Key_Z);
    }
    EXPECT_EQ(Vmhist.number, last);
    {
        Held control(0x200);
        key(Qt::Key_Z); // nothing after the last step
    }
    EXPECT_EQ(Vmhist.number, last);
    Vmhist.clear();
}

TEST_F(StoryBar, ExportWithoutFormatsWithTheTimelinesFormatAndOnAccept)
{
    TwPlugOFormat* const registered = TwPlugOFormat::llist; // formats of earlier tests
    TwPlugOFormat::llist = nullptr;
    dlg->slotExport();
    TwPlugOFormat::llist = registered;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, XO_PROMPT_CRITICAL);
    EXPECT_EQ(asked[0].caption, "Velmira");
    EXPECT_EQ(asked[0].text,
              "Exporting is impossible because there are no output format plug-ins loaded.\nPlease "
              "ensure that at least one export format plug-in exists in appropriate path.");
    EXPECT_TRUE(w.undo.empty());

    TwPlugOFormat format("Test", "TSTF", 1, nullptr);
    TwTimelineWindow* tw = first();
    tw->preset.Width = 720;
    tw->preset.Height = 576;
    tw->preset.Timebase = 25;
    asked.clear();
    answer = [](const XoPrompt&) { return 0; }; // closed without accepting
    {
        Held control(0x200);
        key(Qt::Key_E);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Export 'Main'");
    EXPECT_TRUE(asked[0].dialog);
    EXPECT_EQ(dlg->exportPreset.Width, 720u);
    EXPECT_EQ(dlg->exportPreset.Height, 576u);
    EXPECT_TRUE(w.undo.empty());
    // A preset with a format is left as it is; accepted with the settings as they were (an
    // export made and the dialog closed), it changed nothing and records nothing.
    std::strcpy(dlg->exportPreset.Format, "TSTF");
    dlg->exportPreset.Width = 352;
    answer = [](const XoPrompt&) { return 1; };
    dlg->slotExport();
    EXPECT_EQ(dlg->exportPreset.Width, 352u);
    EXPECT_TRUE(w.undo.empty());
    // Settings the dialog changed, down to the output file's name, are an undo point.
    for (const char* changed : {"rate", "file"}) {
        SCOPED_TRACE(changed);
        w.undo.clear();
        answer = [this, changed](const XoPrompt&) {
            if (std::strcmp(changed, "rate") == 0)
                dlg->exportPreset.Rate = dlg->exportPreset.Rate == 48000 ? 44100 : 48000;
            else
                std::strcpy(dlg->exportPreset.FileName, "/tmp/elsewhere");
            return 1;
        };
        dlg->slotExport();
        EXPECT_EQ(w.undo, std::vector<std::string>{"Export settings saved"});
    }
}

TEST_F(StoryBar, SettingsAppliedOnAcceptOnly)
{
    TwTimelineWindow* tw = first();
    const double snap = tw->timeSnap;
    answer = [](const XoPrompt&) { return 0; };
    dlg->editSettingsDlg();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "'Main' Settings");
    EXPECT_EQ(tw->timeSnap, snap);
    EXPECT_TRUE(w.undo.empty());
    int width = 0;
    EXPECT_LE(InifGet(cfg, "DefaultTimelineParams", "Width", INIF_INT, &width, 4), 0);

    // The dialog's answer: 4 channels, 30 frames with Timealign, 640 x 480.
    answer = [tw](const XoPrompt&) {
        tw->preset.Channels = 4;
        tw->preset.Timebase = 30;
        tw->preset.Timealign = 1;
        tw->preset.Width = 640;
        tw->preset.Height = 480;
        return 1;
    };
    dlg->editSettingsDlg();
    EXPECT_EQ(tw->timeSnap, 60);
    EXPECT_EQ(dlg->levelMeter()->channels(), 4);
    EXPECT_GT(InifGet(cfg, "DefaultTimelineParams", "Width", INIF_INT, &width, 4), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(w.undo, std::vector<std::string>{"Timeline settings changed"});
}

TEST_F(StoryBar, InspectorCountsTheCurrentTimelinesGeometries)
{
    ASSERT_EQ(TwGeoTypesInit(), 1);
    VmTimeline* second = first()->next->timeline();
    {
        XoAccessLocker lock;
        TwGeo* g = TwGeoVertexCreate();
        g->name = "p1";
        w.timeline->geoAdd(g);
    }
    XoInspector::oneCreate(nullptr);
    XoInspector* in = XoInspector::one();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->objectName(), "XoInspector");
    EXPECT_EQ(in->windowTitle(), "Inspector");
    // The flags panel above the tree frame; in the frame the tree above the count line, which
    // grows sideways only.
    auto* box = qobject_cast<QVBoxLayout*>(in->centralWidget()->layout());
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemAt(0)->widget(), in->properties);
    EXPECT_EQ(box->itemAt(1)->widget(), in->treeFrame);
    auto* frameBox = qobject_cast<QVBoxLayout*>(in->treeFrame->layout());
    ASSERT_TRUE(frameBox);
    ASSERT_EQ(frameBox->count(), 2);
    EXPECT_EQ(frameBox->itemAt(0)->widget(), in->treeFrame->tree());
    EXPECT_EQ(frameBox->itemAt(1)->widget(), in->treeFrame->countLine());
    EXPECT_EQ(frameBox->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(in->treeFrame->countLine()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(in->treeFrame->countLine()->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    // Focus goes through the tree frame to the tree.
    EXPECT_EQ(in->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(in->focusProxy(), in->treeFrame);
    EXPECT_EQ(in->treeFrame->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(in->treeFrame->focusProxy(), in->treeFrame->tree());
    EXPECT_EQ(in->treeFrame->countLine()->text(), "0 geometries, 0 selected");
    // The timelines window hands it the current timeline.
    dlg->setCurrentTimeline(second);
    dlg->setCurrentTimeline(w.timeline);
    EXPECT_EQ(in->timeline, w.timeline);
    EXPECT_EQ(in->treeFrame->countLine()->text(), "1 geometry, 0 selected");
    dlg->setCurrentTimeline(second);
    EXPECT_EQ(in->treeFrame->countLine()->text(), "0 geometries, 0 selected");
    // A change of the timeline's geometries reaches the tree, and the count, through update.
    {
        XoAccessLocker lock;
        TwGeo* g = TwGeoVertexCreate();
        g->name = "p2";
        second->geoAdd(g);
    }
    in->update(TwGeoUpdateChanged);
    EXPECT_EQ(in->treeFrame->countLine()->text(), "1 geometry, 0 selected");
    // The same timeline again changes nothing; keys stay in the window.
    in->treeFrame->countLine()->setText("kept");
    in->setTimeline(second);
    EXPECT_EQ(in->treeFrame->countLine()->text(), "kept");
    QKeyEvent k(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    k.ignore();
    static_cast<QObject*>(in)->event(&k);
    EXPECT_TRUE(k.isAccepted());
    XoInspector::oneDelete();
    EXPECT_EQ(XoInspector::one(), nullptr);
}

// The export dialog itself closed without accepting records no undo point, even on a first export
// that took the timeline's format; accepted with its own settings, it records one.
TEST_F(StoryBar, ExportDialogRecordsOnlyWhenAccepted)
{
    static int saver; // never called: no export is started
    TwPlugOFormat format("Test", "TSTF", 1, nullptr);
    format.VideoSaver = &saver;
    TwTimelineWindow* tw = first();
    tw->preset.Width = 720;
    tw->preset.Height = 576;
    tw->preset.Timebase = 25;
    ASSERT_EQ(dlg->exportPreset.Format[0], 0);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "accepted" : "closed");
        bool shown = false;
        QDeadlineTimer deadline(30000);
        std::function<void()> look = [&] {
            auto* d = qobject_cast<XoRenderDlg*>(QApplication::activeModalWidget());
            if (!d) {
                if (!deadline.hasExpired()) QTimer::singleShot(10, look);
                return;
            }
            shown = true;
            if (ok) d->accept();
            if (d->isVisible()) d->reject();
        };
        answer = [&](const XoPrompt& q) {
            QTimer::singleShot(0, look);
            return q.dialog ? q.dialog() : 0;
        };
        dlg->slotExport();
        ASSERT_TRUE(shown);
        EXPECT_EQ(dlg->exportPreset.Width, 720u);
        EXPECT_EQ(w.undo, ok ? std::vector<std::string>{"Export settings saved"} : std::vector<std::string>{});
    }
}

// The export dialog opens on the current window's selection segment.
TEST_F(StoryBar, ExportDialogTakesTheSelectionSegment)
{
    static int saver; // never called: the dialog is only shown
    TwPlugOFormat format("Test", "TSTF", 1, nullptr);
    format.VideoSaver = &saver;
    TwTimelineWindow* tw = first();
    tw->SetSelSegment(1.5, 3);
    double from = -1, to = -1;
    bool shown = false;
    QDeadlineTimer deadline(30000);
    std::function<void()> look = [&] {
        auto* d = qobject_cast<XoRenderDlg*>(QApplication::activeModalWidget());
        if (!d) {
            if (!deadline.hasExpired()) QTimer::singleShot(10, look);
            return;
        }
        shown = true;
        from = d->segFrom;
        to = d->segTo;
        d->reject();
    };
    answer = [&](const XoPrompt& q) {
        QTimer::singleShot(0, look);
        return q.dialog ? q.dialog() : 0;
    };
    dlg->slotExport();
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(from, 1.5);
    EXPECT_DOUBLE_EQ(to, 3);
    EXPECT_TRUE(w.undo.empty());
}
