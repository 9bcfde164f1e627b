// The parameter panel and the effects window over a project made in the test: the undo points
// an edit records (text, one step per run of one parameter of one clip), what re-renders, the
// order of a plug-in's callbacks, block titles, and the data-block dialog's copy-back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <string>
#include <vector>

#include "dform.h"
#include "projecttest_util.h"
#include "twdragplace.h"
#include "twmedia.h"
#include "twparamchoice.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparamdlgdb.h"
#include "twparamimages.h"
#include "twparamnumber.h"
#include "twparamref.h"
#include "twparams.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xonumber.h"
#include "xoprompter.h"

namespace {

// Every undo point, with its serial (0 for a plain one).
struct Holds {
    struct One {
        unsigned serial;
        QString text;
    };
    static std::vector<One>& all()
    {
        static std::vector<One> v;
        return v;
    }
    static std::vector<std::string>* trail;
    Holds()
    {
        all().clear();
        TwUndoHooks h;
        h.hold = [](TwProject*, const QString& t) { add(0, t); };
        h.holdSerial = [](TwProject*, unsigned s, const QString& t) { add(s, t); };
        TwSetUndoHooks(&h);
    }
    ~Holds() { TwSetUndoHooks(nullptr); }
    static void add(unsigned s, const QString& t)
    {
        all().push_back({s, t});
        if (trail) trail->push_back("hold " + t.toStdString());
    }
    // The steps a history folding equal serials would keep.
    static int steps()
    {
        int n = 0;
        unsigned last = 0;
        for (const One& h : all()) {
            if (h.serial == 0 || h.serial != last) ++n;
            last = h.serial;
        }
        return n;
    }
};
std::vector<std::string>* Holds::trail = nullptr;

// Read when the program loads, before any test has built a panel.
const int callTypeAtLoad = TwParams::CT_TWPARAMS;

// The callbacks of the scripted effect, in the order they came.
std::vector<std::string> calls;
int seenSlot = -2;

TwParamCtrl* blockOfCall(t_XoHostInfo* hi)
{
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    const int ct = TwParams::CT_TWPARAMS;
    return b && ct >= 0 ? static_cast<TwParamCtrl*>(b->pointers[ct]) : nullptr;
}

int scriptInit(t_XoHostInfo* hi)
{
    calls.push_back("init");
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    if (b && b->form && b->dataBlock) b->form->dataIntSet(b->dataBlock, 0, 0, 3);
    return 1;
}

int scriptOpen(t_XoHostInfo* hi)
{
    calls.push_back("open");
    TwParamCtrl* block = blockOfCall(hi);
    if (!block) return 0;
    // The plug-in fills its own menu entry, as the host slots let it.
    if (TwParamCtrl* c = block->findCtrl(block->data, 1, 0)) c->itemAdd("Custom", 42);
    return 1;
}

int scriptEdit(t_XoHostInfo* hi, int n, int i)
{
    calls.push_back("edit " + std::to_string(n) + " " + std::to_string(i));
    TwParamCtrl* block = blockOfCall(hi);
    if (!block || n != 1) return 1;
    // Follows the mode into the radius and shows it: no report, no undo point, no call back.
    block->df->dataIntSet(block->data, 0, 0, 20);
    if (TwParamCtrl* c = block->findCtrl(block->data, 0, 0)) c->refresh();
    return 1;
}

struct PanelTest : ::testing::Test {
    vmtest::Effects fx;
    TwEffect* glow = nullptr;
    TwProject* p = nullptr;
    VmTrack* main = nullptr;
    Holds holds;

    void SetUp() override
    {
        vmtest::superclip();
        glow = effect("Filters/Glow");
        XoAccessLocker lock;
        p = new TwProject;
        VmTimeline* tl = p->addTimeline(nullptr);
        main = tl->addTrack(nullptr);
        main->name = QStringLiteral("Main");
    }
    void TearDown() override
    {
        TwParamDlg::oneDelete();
        XoAccessLocker lock;
        delete p;
        calls.clear();
    }
    // Radius (integer), Mode (selector), Strong (check box), Apply (button), Source (input).
    TwEffect* effect(const char* name)
    {
        auto* e = new TwEffect(QString::fromLatin1(name), (std::string("test.") + name).c_str(), 3, nullptr);
        e->df = new DForm;
        e->df->fieldAdd(DF_LONG, "Radius", 1);
        e->df->fieldAdd(DF_SELECTOR, "Mode", 1);
        e->df->selectorAddItem(1, "Soft", 0, 0);
        e->df->selectorAddItem(1, "Hard", 5, 0);
        e->df->fieldAdd(DF_BOOL, "Strong", 1);
        e->df->fieldAdd(DF_BUTTON, "Apply", 1);
        e->df->fieldAdd(DF_INPUT, "Source", 1);
        e->df->fieldAdd(DF_MEDIA, "Clip", 1);
        e->df->fieldAdd(DF_GEOMETRY, "Place", 1);
        e->type = 2;
        e->hasCode = true;
        e->addList(nullptr);
        fx.all.push_back(e);
        return e;
    }
    TwClip* place(double s, double e, TwEffect* eff = nullptr)
    {
        TwClip* c = TwClip::TwClipNew(eff ? eff : glow);
        XoAccessLocker lock;
        main->clipPlace(c, s, e);
        return c;
    }
    TwParamDlg* window()
    {
        TwParamDlg::oneCreate(nullptr);
        return TwParamDlg::one();
    }
    static TwParamCtrl* ctrl(TwParamDlg* w, TwClip* c, int n)
    {
        TwParamCtrl_ClipDataBlock* b = w->panel()->blockOf(c);
        return b ? b->findCtrl(c->data, n, 0) : nullptr;
    }
    static void up(TwParamCtrl* c) { static_cast<TwParamCtrl_Number*>(c)->number->up_pressed(); }
};

// Picks a selector entry by its text.
void pick(TwParamCtrl* c, const QString& text)
{
    TwParamRunners r;
    r.menu = [&](QMenu* m, const QPoint&) -> QAction* {
        for (QAction* a : m->actions())
            if (a->text() == text) return a;
        return nullptr;
    };
    TwParamRunners old = TwSetParamRunners(r);
    c->valueMousePressed(nullptr);
    TwSetParamRunners(old);
}

} // namespace

TEST_F(PanelTest, UndoTextsAndOneStepPerRun)
{
    TwClip* a = place(0, 4);
    TwClip* b = place(4, 8);
    TwParamDlg* w = window();
    w->addClip(a);
    w->addClip(b);
    ASSERT_TRUE(ctrl(w, a, 0) && ctrl(w, b, 0));

    const QString radius = QStringLiteral("'Radius' of 'Glow' changed");
    up(ctrl(w, a, 0));
    up(ctrl(w, a, 0));
    up(ctrl(w, a, 0));
    EXPECT_EQ(Holds::steps(), 1);
    up(ctrl(w, b, 0)); // the same field of another clip: a step of its own
    EXPECT_EQ(Holds::steps(), 2);
    up(ctrl(w, a, 0));
    EXPECT_EQ(Holds::steps(), 3);
    pick(ctrl(w, a, 1), QStringLiteral("Hard"));
    static_cast<QCheckBox*>(ctrl(w, a, 2)->findChild<QCheckBox*>())->click();
    EXPECT_EQ(Holds::steps(), 5);
    w->panel()->blockOf(a)->resetButton->click();
    ASSERT_EQ(Holds::all().size(), 8u);
    EXPECT_EQ(Holds::steps(), 6);
    const QString texts[] = {radius,
                             radius,
                             radius,
                             radius,
                             radius,
                             QStringLiteral("'Mode' of 'Glow' changed"),
                             QStringLiteral("'Strong' of 'Glow' changed"),
                             QStringLiteral("Reset 'Glow' parameters")};
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(Holds::all()[k].text, texts[k]) << k;
    EXPECT_NE(Holds::all()[0].serial, 0u);
    EXPECT_EQ(Holds::all()[5].serial, 0u);
    EXPECT_EQ(a->effect->df->dataIntGet(a->data, 0, 0), 0); // the reset reached the block
    EXPECT_EQ(ctrl(w, a, 0)->findChild<XoNumber*>()->value, 0);

    // After a replaced clip (an undo reloads the project) the run starts again.
    const unsigned before = Holds::all()[4].serial;
    up(ctrl(w, a, 0));
    const unsigned run = Holds::all().back().serial;
    EXPECT_NE(run, before);
    w->replaceClip(a, a);
    up(ctrl(w, a, 0));
    EXPECT_NE(Holds::all().back().serial, run);

    // The effect's last name part, after "/" or "\".
    struct Row {
        const char* effect;
        const char* text;
    } rows[] = {{"Sources/Test Pattern Generator", "'Radius' of 'Test Pattern Generator' changed"},
                {"Blur\\Soft Glow", "'Radius' of 'Soft Glow' changed"},
                {"Glow", "'Radius' of 'Glow' changed"}};
    for (const Row& r : rows) {
        TwEffect* e = effect(r.effect);
        TwClip* c = TwClip::TwClipNew(e);
        EXPECT_EQ(TwParamUndoText(c, e->df, 0), QString::fromLatin1(r.text));
        delete c;
    }
    // A user's name is text, never a format.
    TwEffect* odd = effect("Filters/100% %s Glow");
    TwClip* c = TwClip::TwClipNew(odd);
    EXPECT_EQ(TwParamUndoText(c, odd->df, -1), QStringLiteral("Reset '100% %s Glow' parameters"));
    delete c;
}

// The window hands a replaced clip to its panel: the block that showed the old clip keeps its
// place and its controls and now shows the new clip and its data block.
TEST_F(PanelTest, ReplacedClipKeepsItsBlock)
{
    TwClip* a = place(0, 4);
    TwClip* b = place(4, 8);
    TwParamDlg* w = window();
    w->addClip(a);
    auto* block = w->panel()->blockOf(a);
    ASSERT_TRUE(block);
    TwParamCtrl* first = ctrl(w, a, 0);
    ASSERT_TRUE(first);
    w->replaceClip(a, b);
    EXPECT_FALSE(w->clipShown(a));
    EXPECT_TRUE(w->clipShown(b));
    EXPECT_EQ(w->panel()->blockOf(b), block);
    EXPECT_EQ(block->clip, b);
    EXPECT_EQ(block->data, b->data);
    EXPECT_EQ(first->data, b->data);
}

// A clip taken out of the window ends its run of merged edits; an ended timeline edit renames
// the blocks after their clips; the window hides geometry controls.
TEST_F(PanelTest, RemovedClipEndsItsRunTimelineEditsRetitle)
{
    TwClip* a = place(0, 4);
    TwParamDlg* w = window();
    w->setTimestyle(XO_TIME_FRAMES);
    w->addClip(a);
    ASSERT_TRUE(ctrl(w, a, 6));
    EXPECT_TRUE(ctrl(w, a, 6)->isHidden());
    up(ctrl(w, a, 0));
    const unsigned run = Holds::all().back().serial;
    ASSERT_NE(run, 0u);
    w->removeClip(a);
    w->addClip(a);
    up(ctrl(w, a, 0));
    EXPECT_NE(Holds::all().back().serial, run);

    EXPECT_EQ(w->panel()->blockOf(a)->title(), QStringLiteral("Glow (Main [0, 100[)"));
    {
        XoAccessLocker lock;
        a->end = 2;
    }
    w->somethingChanged();
    EXPECT_EQ(w->panel()->blockOf(a)->title(), QStringLiteral("Glow (Main [0, 50[)"));
}

TEST_F(PanelTest, ReRenderFlagsAndRefreshRecordsNothing)
{
    TwClip* a = place(0, 4);
    TwParamDlg* w = window();
    w->addClip(a);
    TwParamCtrl* radius = ctrl(w, a, 0);
    int renders = 0;
    QObject::connect(w->panel(), &TwParams::EndOperationSignal, [&] { ++renders; });

    // A drag: 3, then 1 per move, then 4 alone when it ends (no render, one undo point).
    for (int ph : {3, 1, 1}) emit radius->dataChanged(ph, radius->df, radius->data, 0, 0);
    EXPECT_EQ(renders, 3);
    EXPECT_TRUE(Holds::all().empty());
    emit radius->dataChanged(4, radius->df, radius->data, 0, 0);
    EXPECT_EQ(renders, 3);
    ASSERT_EQ(Holds::all().size(), 1u);
    EXPECT_EQ(Holds::all()[0].serial, 0u);
    // A button press: no render, no undo point.
    ctrl(w, a, 3)->valueMousePressed(nullptr);
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(Holds::all().size(), 1u);

    // Refreshing shows the block and records nothing.
    a->effect->df->dataIntSet(a->data, 0, 0, 9);
    a->effect->df->dataIntSet(a->data, 1, 0, 5);
    w->refresh();
    EXPECT_EQ(radius->findChild<XoNumber*>()->value, 9);
    EXPECT_EQ(ctrl(w, a, 1)->valueField->text(), QStringLiteral("Hard"));
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(Holds::all().size(), 1u);
    EXPECT_FALSE(XoAccessHeld());
}

// A panel leaves alone what is not one of its blocks: another panel's block, a control inside
// its own block, nothing at all. Nothing is unlinked, deleted or reported.
TEST_F(PanelTest, RemovingWhatIsNotABlockOfThePanelChangesNothing)
{
    TwClip* a = place(0, 2);
    TwClip* b = place(3, 5);
    TwParams mine(nullptr), other(nullptr);
    TwParamCtrl_ClipDataBlock* ba = mine.addClip(a, true);
    TwParamCtrl_ClipDataBlock* bb = other.addClip(b, true);
    ASSERT_TRUE(ba && bb);
    TwParamCtrl* radius = ba->findCtrl(a->data, 0, 0);
    ASSERT_TRUE(radius);
    radius->opened = 1;
    QPointer<TwParamCtrl> keepB(bb), keepRadius(radius);
    QSignalSpy mineOpened(&mine, &TwParams::clipParamOpened), otherOpened(&other, &TwParams::clipParamOpened);

    for (TwParamCtrl* stranger : {static_cast<TwParamCtrl*>(bb), radius, static_cast<TwParamCtrl*>(nullptr)})
        QMetaObject::invokeMethod(&mine, "removeCtrl", Q_ARG(TwParamCtrl*, stranger));
    EXPECT_TRUE(keepB);
    EXPECT_TRUE(keepRadius);
    EXPECT_EQ(other.blockOf(b), bb);
    EXPECT_EQ(mine.blockOf(a), ba);
    EXPECT_EQ(ba->findCtrl(a->data, 0, 0), radius);
    EXPECT_EQ(mine.shownClips(), std::vector<TwClip*>{a});
    EXPECT_EQ(other.shownClips(), std::vector<TwClip*>{b});
    EXPECT_EQ(mineOpened.count() + otherOpened.count(), 0);

    // Its own block goes, and its open control is reported.
    QMetaObject::invokeMethod(&mine, "removeCtrl", Q_ARG(TwParamCtrl*, ba));
    EXPECT_FALSE(mine.blockOf(a));
    ASSERT_EQ(mineOpened.count(), 1);
    EXPECT_EQ(mineOpened[0][1].toInt(), 0);
}

// No call type is taken before the first panel; the first takes one slot and later panels keep it.
TEST(ParamPanel, CallTypeTakenOnceByTheFirstPanel)
{
    EXPECT_EQ(callTypeAtLoad, -1);
    TwParams first(nullptr);
    const int ct = TwParams::CT_TWPARAMS;
    EXPECT_GE(ct, 0);
    {
        TwParams second(nullptr);
        EXPECT_EQ(TwParams::CT_TWPARAMS, ct);
    }
    EXPECT_EQ(TwParams::CT_TWPARAMS, ct);
}

TEST_F(PanelTest, ScriptedEffectCallbackOrder)
{
    glow->InitFunction = &scriptInit;
    glow->OnDialogOpen = reinterpret_cast<void*>(&scriptOpen);
    glow->OnDialogItemEdit = reinterpret_cast<void*>(&scriptEdit);
    TwClip* a = place(0, 4);
    calls.clear();
    Holds::trail = &calls;
    TwParamDlg* w = window();
    w->addClip(a);
    EXPECT_GE(TwParams::CT_TWPARAMS, 0);
    pick(ctrl(w, a, 1), QStringLiteral("Custom"));
    EXPECT_EQ(a->effect->df->dataIntGet(a->data, 1, 0), 42);
    EXPECT_EQ(a->effect->df->dataIntGet(a->data, 0, 0), 20);
    EXPECT_EQ(ctrl(w, a, 0)->findChild<XoNumber*>()->value, 20);
    ctrl(w, a, 3)->valueMousePressed(nullptr);
    w->panel()->blockOf(a)->resetButton->click();
    Holds::trail = nullptr;
    const std::vector<std::string> expected = {"open",     "edit 1 0", "hold 'Mode' of 'Glow' changed",
                                               "edit 3 0", "init",     "hold Reset 'Glow' parameters"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(ctrl(w, a, 0)->findChild<XoNumber*>()->value, 3); // the init's value is shown
}

TEST_F(PanelTest, TitlesAndPositions)
{
    TwClip* a = place(2, 5);
    TwClip* lone = TwClip::TwClipNew(glow);
    lone->start = 2;
    lone->end = 5;
    TwClip* flat = place(6, 6);
    TwParamDlg* w = window();
    w->setTimestyle(XO_TIME_FRAMES);
    for (TwClip* c : {a, lone, flat}) w->addClip(c);
    EXPECT_EQ(w->panel()->blockOf(a)->title(), QStringLiteral("Glow (Main [50, 125[)"));
    EXPECT_EQ(w->panel()->blockOf(lone)->title(), QStringLiteral("Glow ([50, 125[)"));
    struct Row {
        double t, pa, pflat;
    } rows[] = {{3.5, 0.5, 0}, {1, 0, 0}, {6, 1, 0}, {9, 1, 0}};
    for (const Row& r : rows) {
        w->setTime(r.t);
        EXPECT_DOUBLE_EQ(ctrl(w, a, 0)->time, r.pa) << r.t;
        EXPECT_DOUBLE_EQ(ctrl(w, flat, 0)->time, r.pflat) << r.t;
    }
    w->removeClip(lone);
    EXPECT_FALSE(w->panel()->blockOf(lone));
    delete lone;
}

// A block added after the window's time settings changed takes the panel's time style, time base
// and time, and hands them to its controls.
TEST_F(PanelTest, NewBlocksTakeThePanelsTimeSettings)
{
    TwClip* a = place(2, 5);
    TwParamDlg* w = window();
    w->setTimestyle(XO_TIME_FRAMES);
    w->setTimebase(30);
    w->setTime(3.5);
    w->addClip(a);
    TwParamCtrl_ClipDataBlock* b = w->panel()->blockOf(a);
    ASSERT_TRUE(b);
    for (TwParamCtrl* c : {static_cast<TwParamCtrl*>(b), ctrl(w, a, 0)}) {
        ASSERT_TRUE(c);
        EXPECT_EQ(c->timestyle, XO_TIME_FRAMES);
        EXPECT_DOUBLE_EQ(c->timebase, 30);
    }
    EXPECT_DOUBLE_EQ(ctrl(w, a, 0)->time, 0.5);
}

// A clip added again keeps its one block where it stands, opened and selected; a new block goes
// below the others, open or closed as asked; the spacer's press deselects every block.
TEST_F(PanelTest, AddingAgainOpensInPlaceNewBlocksAsAsked)
{
    TwClip* a = place(0, 2);
    // A clip of its own track chooses its inputs: the input control is shown.
    TwClip* b = place(3, 5);
    ASSERT_TRUE(b->paramInputIsManual(4, 0));
    TwParamDlg* w = window();
    TwParams* panel = w->panel();
    EXPECT_EQ(panel->contentsLayout->spacing(), 2);
    TwParamCtrl_ClipDataBlock* ba = panel->addClip(a, true);
    TwParamCtrl_ClipDataBlock* bb = panel->addClip(b, false);
    ASSERT_TRUE(ba && bb);
    EXPECT_TRUE(panel->clipParamsOpened(a));
    EXPECT_FALSE(panel->clipParamsOpened(b));
    EXPECT_TRUE(bb->isClosed());
    ASSERT_TRUE(bb->findCtrl(b->data, 4, 0));
    EXPECT_FALSE(bb->findCtrl(b->data, 4, 0)->isHidden());
    auto at = [&](QWidget* x) { return panel->contentsLayout->indexOf(x); };
    EXPECT_LT(at(ba), at(bb));
    EXPECT_LT(at(bb), at(panel->spacer));
    // The blocks keep their own height: stretch 0; the spacer comes last.
    EXPECT_EQ(panel->contentsLayout->stretch(at(ba)), 0);
    EXPECT_EQ(panel->contentsLayout->stretch(at(bb)), 0);
    EXPECT_EQ(at(panel->spacer), panel->contentsLayout->count() - 1);
    const int before = at(ba);
    ba->setOpen(0);
    ba->setSelected(false);
    EXPECT_EQ(panel->addClip(a, false), ba);
    EXPECT_FALSE(ba->isClosed());
    EXPECT_TRUE(ba->selected);
    EXPECT_EQ(at(ba), before);
    EXPECT_EQ(panel->shownClips().size(), 2u);
    bb->setSelected(true);
    QTest::mouseClick(panel->spacer, Qt::RightButton);
    EXPECT_FALSE(ba->selected);
    EXPECT_FALSE(bb->selected);
    // Nothing to rebind: no report.
    QSignalSpy rebound(panel, &TwParams::clipsRebound);
    panel->rebindClips({});
    EXPECT_EQ(rebound.count(), 0);
}

TEST_F(PanelTest, ChoosersRunWithoutTheLockAndTrimmedMediaIsChecked)
{
    TwClip* a = place(0, 4);
    TwParamDlg* w = window();
    w->addClip(a);
    bool lockFree = false;
    int asked = 0;
    TwParamRunners r;
    r.dialog = [&](QDialog*) {
        ++asked;
        lockFree = !XoAccessHeld();
        return 0;
    };
    TwParamRunners old = TwSetParamRunners(r);
    ctrl(w, a, 4)->valueMousePressed(nullptr); // the track chooser of the input
    TwSetParamRunners(old);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(lockFree);
    EXPECT_TRUE(Holds::all().empty());

    // The player hands back what it was given: only a live media control is used.
    t_TwMedia md{};
    TwMediaInit(&md);
    std::strcpy(md.fname, "/media/trimmed.avi");
    int stranger = 0;
    w->mediaHasTrimmed(&stranger, &md, false);
    w->mediaHasTrimmed(w->panel()->blockOf(a), &md, false);
    EXPECT_TRUE(Holds::all().empty());
    w->mediaHasTrimmed(ctrl(w, a, 5), &md, false);
    EXPECT_STREQ(a->effect->df->dataMediaGet(a->data, 5, 0)->fname, "/media/trimmed.avi");
    ASSERT_EQ(Holds::all().size(), 1u);
    EXPECT_EQ(Holds::all()[0].text, QStringLiteral("'Clip' of 'Glow' changed"));
}

// The player hands back no media: the media control's block is shown unselected; a pointer that
// is no media control of the panel changes no selection.
TEST_F(PanelTest, TrimmedWithoutMediaDeselectsTheBlock)
{
    TwClip* a = place(0, 4);
    TwParamDlg* w = window();
    w->addClip(a);
    TwParamCtrl_ClipDataBlock* b = w->panel()->blockOf(a);
    ASSERT_TRUE(b);
    b->setSelected(true);
    int stranger = 0;
    w->mediaHasTrimmed(&stranger, nullptr, false);
    w->mediaHasTrimmed(ctrl(w, a, 0), nullptr, false); // a number control
    EXPECT_TRUE(b->selected);
    w->mediaHasTrimmed(ctrl(w, a, 5), nullptr, false);
    EXPECT_FALSE(b->selected);
    EXPECT_TRUE(Holds::all().empty());
}

namespace {

int dbOpen(t_XoHostInfo* hi)
{
    hi->width = 1920;
    calls.push_back(blockOfCall(hi) ? "open with block" : "open without block");
    return 1;
}

int dbEdit(t_XoHostInfo* hi, int n, int)
{
    hi->height = 1080;
    calls.push_back("edit " + std::to_string(n));
    return 1;
}

} // namespace

TEST(ParamDataBlockDialog, OkCarriesTheHeaderBackCancelDropsIt)
{
    DForm df;
    df.fieldAdd(DF_LONG, "Bitrate", 1);
    void* data = df.dataCreate();
    for (int ok : {1, 0}) {
        calls.clear();
        VaVavureCall call;
        call.hi()->width = 720;
        call.hi()->height = 576;
        t_XoHostInfo before = *call.hi();
        auto* dlg = new TwParamDlg_DB(nullptr, QStringLiteral("Settings"), &df, data, &call, &dbOpen, &dbEdit);
        ASSERT_FALSE(dlg->refused);
        TwParamCtrl* c = dlg->block->findCtrl(data, 0, 0);
        ASSERT_TRUE(c);
        QTimer::singleShot(0, dlg, [dlg, c, ok] {
            static_cast<TwParamCtrl_Number*>(c)->number->up_pressed();
            (ok ? dlg->okButton : dlg->cancelButton)->click();
        });
        EXPECT_EQ(dlg->exec(), ok);
        EXPECT_EQ(calls, (std::vector<std::string>{"open with block", "edit 0"}));
        EXPECT_EQ(call.hi()->width, ok ? 1920u : 720u);
        EXPECT_EQ(call.hi()->height, ok ? 1080u : 576u);
        // The caller keeps its own communication block and service table.
        EXPECT_EQ(call.hi()->comBlock, before.comBlock);
        EXPECT_EQ(call.hi()->functions, before.functions);
        EXPECT_EQ(call.kcb()->pointers[TwParams::CT_TWPARAMS], nullptr);
        EXPECT_EQ(df.dataIntGet(data, 0, 0), ok ? 1 : 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    df.dataDelete(data);
}

namespace {

// A settings block of one integer field, and the data-block dialog on it.
void* bitrateBlock(DForm& df)
{
    df.fieldAdd(DF_LONG, "Bitrate", 1);
    return df.dataCreate();
}
TwParamDlg_DB* dataBlockDialog(DForm& df, void* data, VaVavureCall& call)
{
    calls.clear();
    return new TwParamDlg_DB(nullptr, QStringLiteral("Settings"), &df, data, &call, &dbOpen, &dbEdit);
}

} // namespace

// The item-edit callback runs on a change and on a button, not on the other flags alone.
TEST(ParamDataBlockDialog, ItemEditCallbackOnAChangeOrAButton)
{
    DForm df;
    void* data = bitrateBlock(df);
    VaVavureCall call;
    auto* dlg = dataBlockDialog(df, data, call);
    ASSERT_FALSE(dlg->refused);
    calls.clear();
    const struct {
        int phase;
        bool edits;
    } cases[] = {{TW_PC_CHANGE, true}, {TW_PC_BUTTON, true}, {TW_PC_START, false},
                 {TW_PC_UNDO, false},  {TW_PC_MERGE, false}, {TW_PC_COMPLETE, true}};
    for (const auto& c : cases) {
        int seen = 0;
        const QMetaObject::Connection k =
            QObject::connect(dlg->block, &TwParamCtrl::dataChanged, [&](int, DForm*, void*, int, int) { ++seen; });
        dlg->block->dataWasChanged(c.phase, &df, data, 0, 0);
        QObject::disconnect(k);
        EXPECT_EQ(calls, c.edits ? std::vector<std::string>{"edit 0"} : std::vector<std::string>{}) << c.phase;
        EXPECT_EQ(seen, 1) << c.phase; // passed on whatever the phase
        calls.clear();
    }
    delete dlg;
    df.dataDelete(data);
}

// The dialog's block: open for good, without the effect block's title row and buttons, on its
// own colour; the scroll view's size; the button row.
TEST(ParamDataBlockDialog, BlockAndButtonRowLayout)
{
    DForm df;
    void* data = bitrateBlock(df);
    VaVavureCall call;
    auto* dlg = dataBlockDialog(df, data, call);
    ASSERT_FALSE(dlg->refused);
    TwParamCtrl_OFDataBlock* b = dlg->block;
    EXPECT_FALSE(b->isClosed());
    EXPECT_EQ(b->openable, 0);
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(b->selected);
    for (QWidget* x : std::initializer_list<QWidget*>{b->resetButton, b->curveButton, b->closeButton, b->titleLabel, b->icon})
        EXPECT_TRUE(x->isHidden());
    EXPECT_EQ(TwEraseColor(b), QColor(210, 200, 170));
    EXPECT_EQ(dlg->scrollView->minimumWidth(), 330);
    EXPECT_EQ(dlg->scrollView->minimumHeight(), b->sizeHint().height() + 8);
    EXPECT_EQ(dlg->scrollView->maximumHeight(), b->sizeHint().height() + 8);
    EXPECT_TRUE(dlg->okButton->isDefault());
    EXPECT_FALSE(dlg->okButton->autoDefault());
    EXPECT_FALSE(dlg->cancelButton->isDefault());
    EXPECT_FALSE(dlg->cancelButton->autoDefault());
    // Between the two buttons: 8 pixels of spacing.
    QLayout* row = dlg->layout()->itemAt(1)->layout();
    ASSERT_TRUE(row);
    const int ok = row->indexOf(dlg->okButton), cancel = row->indexOf(dlg->cancelButton);
    ASSERT_EQ(cancel, ok + 2);
    QSpacerItem* gap = row->itemAt(ok + 1)->spacerItem();
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->sizeHint().width(), 8);
    delete dlg;
    df.dataDelete(data);
}

// The dialog wears the built-in clip picture as its window icon and the caller's caption.
TEST(ParamDataBlockDialog, ClipIconAndCaption)
{
    DForm df;
    void* data = bitrateBlock(df);
    VaVavureCall call;
    auto* dlg = dataBlockDialog(df, data, call);
    ASSERT_FALSE(dlg->refused);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dlg->sizePolicy(), QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum));
    const QImage want = QPixmap(XpmClip16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(want.size(), QSize(16, 16));
    EXPECT_EQ(dlg->windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32), want);
    delete dlg;
    df.dataDelete(data);
}

namespace {

int cursorSeenByOpen = -2;
int cursorOpen(t_XoHostInfo*)
{
    const QCursor* c = QApplication::overrideCursor();
    cursorSeenByOpen = c ? int(c->shape()) : -1;
    return 1;
}

} // namespace

// The open callback runs under the wait cursor, which is gone again once the dialog is built.
TEST(ParamDataBlockDialog, OpenCallbackRunsUnderTheWaitCursor)
{
    DForm df;
    void* data = bitrateBlock(df);
    VaVavureCall call;
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    auto* dlg = new TwParamDlg_DB(nullptr, QStringLiteral("Settings"), &df, data, &call, &cursorOpen, nullptr);
    ASSERT_FALSE(dlg->refused);
    EXPECT_EQ(cursorSeenByOpen, int(Qt::WaitCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    delete dlg;
    df.dataDelete(data);
}

TEST(ParamDataBlockDialog, NoFreeSlotRefusesWithAMessage)
{
    const int savedCt = TwParams::CT_TWPARAMS;
    const int32_t savedFree = VaVavureComBlock::firstfree;
    TwParams::CT_TWPARAMS = -1;
    VaVavureComBlock::firstfree = VaVavureComBlock::limit;
    QStringList asked;
    XoPrompter old = XoSetPrompter([&](const XoPrompt& q) {
        asked << q.text;
        return 0;
    });
    DForm df;
    void* data = bitrateBlock(df);
    VaVavureCall call;
    auto* dlg = dataBlockDialog(df, data, call);
    EXPECT_TRUE(dlg->refused);
    EXPECT_EQ(dlg->exec(), 0);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(calls.empty()); // the plug-in is never called without its block
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    XoSetPrompter(old);
    df.dataDelete(data);
    TwParams::CT_TWPARAMS = savedCt;
    VaVavureComBlock::firstfree = savedFree;
}

namespace {
std::string helpTopic;
int help(QWidget*, const char* file, const char* topic)
{
    helpTopic = std::string(file ? file : "-") + " " + (topic ? topic : "-");
    return 1;
}
} // namespace

TEST_F(PanelTest, F1OpensTheManualOtherKeysGoOut)
{
    TwParamDlg* w = window();
    auto* old = TwParamHelp;
    TwParamHelp = &help;
    QList<int> out;
    QObject::connect(w, &TwParamDlg::keyPressed, [&](QKeyEvent* e) { out << e->key(); });
    QTest::keyClick(w, Qt::Key_F1);
    QTest::keyClick(w, Qt::Key_Delete);
    TwParamHelp = old;
    EXPECT_EQ(helpTopic, "- effects_window");
    EXPECT_EQ(out, QList<int>{Qt::Key_Delete});
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Effects"));
}

// The dialog's layout has no margin; the button row has a margin of 2.
TEST(ParamDataBlockDialog, MarginsOfTheDialogAndTheButtonRow)
{
    DForm df;
    void* data = bitrateBlock(df);
    VaVavureCall call;
    auto* dlg = dataBlockDialog(df, data, call);
    ASSERT_FALSE(dlg->refused);
    EXPECT_EQ(dlg->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QLayout* row = dlg->layout()->itemAt(1)->layout();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->contentsMargins(), QMargins(2, 2, 2, 2));
    delete dlg;
    df.dataDelete(data);
}

// The window's central layout and the panel's grid have no margin: the blocks reach the edges.
TEST_F(PanelTest, WindowAndPanelLayoutsHaveNoMargin)
{
    TwParamDlg* w = window();
    ASSERT_TRUE(w->centralWidget() && w->centralWidget()->layout());
    EXPECT_EQ(w->centralWidget()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_TRUE(w->panel() && w->panel()->layout());
    EXPECT_EQ(w->panel()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    // The blocks stand 2 pixels apart in a contents layout of no margin.
    ASSERT_TRUE(w->panel()->contentsLayout);
    EXPECT_EQ(w->panel()->contentsLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(w->panel()->contentsLayout->spacing(), 2);
}

// Nothing connects the window's OK and Cancel slots; run, they set the dialog result (1 and 0,
// 0 before either) and close the window.
TEST_F(PanelTest, OkAndCancelSlotsSetTheResultAndClose)
{
    TwParamDlg* w = window();
    EXPECT_EQ(w->dialogResult, 0);
    w->show();
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "okPressed"));
    EXPECT_EQ(w->dialogResult, 1);
    EXPECT_FALSE(w->isVisible());
    w->show();
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "cancelPressed"));
    EXPECT_EQ(w->dialogResult, 0);
    EXPECT_FALSE(w->isVisible());
}

// The panel's scroll area fills the panel's one grid cell.
TEST_F(PanelTest, ScrollAreaFillsThePanelsOnlyCell)
{
    TwParamDlg* w = window();
    auto* grid = qobject_cast<QGridLayout*>(w->panel()->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->count(), 1);
    EXPECT_EQ(QList<int>({grid->rowCount(), grid->columnCount()}), QList<int>({1, 1}));
    ASSERT_TRUE(grid->itemAtPosition(0, 0));
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), w->panel()->scrollView);
}

// The window's look update takes the changed look up in the window and then in its panel: the
// scroll view takes the window back colour, the contents widget the control back colour.
TEST_F(PanelTest, LookUpdateOfTheWindowReachesThePanel)
{
    TwClip* a = place(2, 5);
    TwParamDlg* w = window();
    w->addClip(a);
    ASSERT_TRUE(w->panel()->blockOf(a));
    const QColor savedDlg = TwParamCtrl::TWPC_PARAMDLG_BACK, savedBack = TwParamCtrl::TWPC_PARAMCTRL_BACK;
    const QColor dlgBack(10, 20, 30), back(40, 50, 60);
    TwParamCtrl::TWPC_PARAMDLG_BACK = dlgBack;
    TwParamCtrl::TWPC_PARAMCTRL_BACK = back;
    w->lookUpdate();
    EXPECT_EQ(TwEraseColor(w), back);
    EXPECT_EQ(TwEraseColor(w->panel()->scrollView), dlgBack);
    EXPECT_EQ(TwEraseColor(w->panel()->scrollView->viewport()), dlgBack);
    EXPECT_EQ(TwEraseColor(w->panel()->contents), back);
    TwParamCtrl::TWPC_PARAMDLG_BACK = savedDlg;
    TwParamCtrl::TWPC_PARAMCTRL_BACK = savedBack;
    w->lookUpdate();
}
