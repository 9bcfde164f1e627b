// The meta-object interface of the timeline windows and the track view with its companions:
// own slots and signals against the interface tables (names, order, parameter names, access,
// results), the constructors' connections by receiver counts, the peer wiring that follows the
// current timeline window, and the order of the end-of-operation chain.
#include <gtest/gtest.h>

#include <QLayout>
#include <QMetaMethod>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <string>
#include <vector>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "xodnd.h"
#include "twtimelinenames.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xosbclipparams.h"

using namespace tltest;

namespace {

constexpr QMetaMethod::Access Pub = QMetaMethod::Public;
constexpr QMetaMethod::Access Priv = QMetaMethod::Private;

// A row needs only its signature and names when the member is public and returns void. The fields
// are filled in order, so a row with another result, such as "bool", must write Pub before it. An
// empty names string stands for a member without parameters.
struct Member {
    const char* signature; // as the table writes it
    const char* names;     // parameter names, comma-separated
    QMetaMethod::Access access = Pub;
    const char* result = "void";
};

// The class's own members of one kind, in declaration order.
std::vector<QMetaMethod> own(const QMetaObject* mo, QMetaMethod::MethodType kind)
{
    // The result keeps the meta-object's order, so an index into it can be matched with a row of a
    // table that lists members of the same kind.
    std::vector<QMetaMethod> out;
    // Methods below methodOffset() belong to the base classes. Starting there keeps QObject's and
    // QWidget's slots and signals out of the tables.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == kind) out.push_back(mo->method(i));
    return out;
}

// Compares one kind of member with its table, row by row, so an added, removed, renamed or moved
// slot or signal shows up as a failure. SIGNAL and SLOT connections are resolved by text at run
// time, where such a change would still compile.
void expectTable(const QMetaObject* mo, QMetaMethod::MethodType kind, const std::vector<Member>& table,
                 bool checkResult)
{
    const std::vector<QMetaMethod> got = own(mo, kind);
    // The fatal check leaves this helper before the loop could index past the end of a shorter
    // list. It ends only this call: the calling test goes on with its next table.
    ASSERT_EQ(got.size(), table.size()) << mo->className();
    for (size_t i = 0; i < table.size(); ++i) {
        const QMetaMethod& m = got[i];
        const Member& t = table[i];
        // Qt stores signatures in normalized form, so the table's text goes through the same step:
        // the row "SelSegChanging(double,double,unsigned)" is compared as
        // "SelSegChanging(double,double,uint)". The streamed class name and index tell which row
        // failed.
        EXPECT_EQ(m.methodSignature(), QMetaObject::normalizedSignature(t.signature)) << mo->className() << " #" << i;
        // Names are joined with a bare comma and not normalized, so a row must say "f,t" without a
        // space. No parameters give an empty string, which matches "".
        EXPECT_EQ(m.parameterNames().join(','), QByteArray(t.names)) << t.signature;
        EXPECT_EQ(m.access(), t.access) << t.signature;
        if (checkResult) {
            // Wrapping both sides in QByteArray compares the text; two plain char pointers would
            // compare addresses.
            EXPECT_EQ(QByteArray(m.typeName()), QByteArray(t.result)) << t.signature;
        }
    }
}

// QObject::receivers is protected; a derived class names it as a pointer to a member of
// QObject, which any object may be called through (no cast to a class it is not).
struct Peek : QObject {
    // Takes the text made by SIGNAL(), whose leading code character receivers() expects. It counts
    // connections, not distinct objects: two connections to one receiver count as 2. A signal the
    // object does not have gives 0, so where 0 is expected the spelling must agree with the tables
    // above.
    static int count(const QObject* o, const char* signal) { return (o->*(&Peek::receivers))(signal); }
};
int receiversOf(const QObject* o, const char* signal) { return Peek::count(o, signal); }

} // namespace

TEST(Tables, TimelinesWindow)
{
    // Overloads have a row each, since every signature is an entry of its own in the meta-object.
    // The private slots are listed too, because moc records them with their access, and they can
    // be connected by name like the public ones.
    expectTable(&TwStoryDlg::staticMetaObject, QMetaMethod::Slot,
                {
                    {"lookUpdate()", ""},
                    {"ensureProjectIsSaved()", "", Pub, "bool"},
                    {"isProjectSaved()", "", Pub, "bool"},
                    {"addTimeline(TwTimeline*)", "prj", Pub, "TwTimelineWindow*"},
                    {"addTimeline(TwTimeline*,bool)", "prj,setAsCurrent", Pub, "TwTimelineWindow*"},
                    {"removeTimeline(TwTimelineWindow*)", "rsb"},
                    {"renameTimeline(TwTimelineWindow*)", "rsb"},
                    {"renameTimeline(TwTimeline*,QString&)", "prj,str"},
                    {"previewSetTime(double)", "t"},
                    {"setTimestyle(XoTimeStyle)", "ts"},
                    {"PlaceClipOnCursor(XoDNDData*)", "dat"},
                    {"PlaceClipOnCursor(XoDNDData*,bool)", "dat,movecursortoend"},
                    {"PlaybackStopped()", ""},
                    {"OnClipMediaChanged(TwClip*)", "cp"},
                    {"editSettingsDlg()", ""},
                    {"slotExport()", ""},
                    {"cutSelected()", ""},
                    {"deleteSelected()", ""},
                    {"copySelected()", ""},
                    {"paste()", ""},
                    {"setBRButton(bool)", "on"},
                    {"onEndOperation()", ""},
                    {"setCurrentTimeline(TwTimeline*)", "tl", Pub, "bool"},
                    {"showClipCurve(TwClip*,int,int,int)", "cp,pn,qn,show"},
                    {"emitClipDeletingSignal(TwClip*)", "cp"},
                    {"currentTimelineChanged(QWidget*)", "ww", Priv},
                    {"modeInsert(bool)", "on", Priv},
                    {"modeOverwrite(bool)", "on", Priv},
                    {"modeFill(bool)", "on", Priv},
                    {"setBounds()", "", Priv},
                    {"soundTurnOn()", "", Priv},
                    {"brenderTurnOn()", "", Priv},
                    {"tiTurnOn()", "", Priv},
                    {"pdTurnOn()", "", Priv},
                    {"makeCut()", "", Priv},
                    {"nextCut()", "", Priv},
                    {"prevCut()", "", Priv},
                },
                true);
    // Qt 6 records every signal as public whatever the declaration says.
    expectTable(&TwStoryDlg::staticMetaObject, QMetaMethod::Signal,
                {{"timestyleChanged(XoTimeStyle)", "ts"}, {"timelinesHaveBeenChanged()", ""}, {"clipDeleting(TwClip*)", "cp"}},
                true);
    EXPECT_STREQ(TwStoryDlg::staticMetaObject.className(), "TwStoryDlg");
}

TEST(Tables, TimelineWindow)
{
    // The last argument is false here, so return types are left out of the comparison for these
    // slots; signatures, parameter names and access are still checked.
    expectTable(&TwTimelineWindow::staticMetaObject, QMetaMethod::Slot,
                {
                    {"setCurrentTime(double)", "t"},
                    {"setCurrentTimeFalse(double)", "t"},
                    {"SetMode(TimelineMode)", "m"},
                    {"SetClipBoundsMode(int)", "fl"},
                    {"SelSegmentChanged(double,double)", "f,t"},
                    {"ProjectRefresh()", ""},
                    {"OnTrackAdded()", ""},
                    {"SelectAllClips(int)", "fl"},
                    {"DeleteClips()", ""},
                    {"ShiftSelectedClips(double)", "offset"},
                    {"StartPlacing()", ""},
                    {"PlaceClipOnCursor(XoDNDData*)", "dat"},
                    {"PlaceClipOnCursor(XoDNDData*,bool)", "dat,movecursortoend"},
                    {"EndPlacing()", ""},
                    {"EndPlacing(bool)", "movecursortoend"},
                    {"zoomin()", ""},
                    {"zoomout()", ""},
                    {"zoomAll()", ""},
                    {"StepLeft()", ""},
                    {"StepRight()", ""},
                    {"CutSelectedClips(double)", "t"},
                    {"CopySelectedClips()", ""},
                    {"Paste()", ""},
                    {"slotSegmentCorrection(TwTrack*,double,double)", "trk,segfr,segto"},
                    {"slotOnEndOperation()", ""},
                    {"slotTIGeoChanged(TwTimeline*,double,QString,uint32)", "tline,t,undostr,id"},
                    {"marksMoved(double,double,double)", "f,t,pps"},
                    {"marksMovedDone()", ""},
                    {"marksRenamed(QString)", "s"},
                    {"hscrolling(int)", "pos", Priv},
                    {"closeWindow()", "", Priv},
                    {"windowsMenuAboutToShow()", "", Priv},
                    {"windowsMenuActivated(int)", "id", Priv},
                    {"wsWidthChanged(int,int)", "w,slider_w", Priv},
                    {"tscroll(double)", "t", Priv},
                    {"SelSegChanging(double,double,unsigned)", "f,t,fl", Priv},
                    {"onFramePoolError(int)", "err", Priv},
                    {"rebuildUMPProject()", "", Priv},
                    {"pdCurveChanged(XoKeyfloat*,void*)", "kf,cpp", Priv},
                    {"pdCurvesChanged()", "", Priv},
                    {"pdCurvesSelChanged()", "", Priv},
                    {"pdCurvesChangeDone(QString)", "s", Priv},
                },
                false);
    expectTable(&TwTimelineWindow::staticMetaObject, QMetaMethod::Signal,
                {{"timeSegmentChanged(double,double)", "from,to"},
                 {"timeVSegmentChanged(double,double)", "from,to"},
                 {"rightPartChanged(int,int)", "w,slider_w"},
                 {"CurrentTimeChanged(double)", "t"},
                 {"EndOperationSignal()", ""}},
                true);
}

// Five classes are checked in one test. A size mismatch in one table does not hide the results of
// the others, as the fatal check returns from expectTable alone.
TEST(Tables, PaneTrackViewColumnAndPanel)
{
    expectTable(&TwTimelinePart::staticMetaObject, QMetaMethod::Slot,
                {{"SetTime(double)", "t"},
                 {"SetTimeSegment(double,double)", "f,t"},
                 {"ProjectChangeV()", ""},
                 {"ProjectChange()", ""},
                 {"SetVPos(int)", "y"},
                 {"SetClipDropMode(int)", "m"},
                 {"SetClipBoundsMode(int)", "fl"},
                 {"SetTimestyle(XoTimeStyle)", "ts"},
                 {"SetTimesnap(double)", "tsnap"},
                 {"SetTimebase(double)", "tb"},
                 {"DeleteClips()", ""},
                 {"CutSelectedClips(double)", "t"},
                 {"ShiftSelectedClips(double)", "offset"},
                 {"TimelinePopupMenu()", ""},
                 {"SelectAllClips(int)", "fl", Priv},
                 {"OnTrackAdded()", "", Priv},
                 {"OnEndOperation()", "", Priv},
                 {"ScrollTime(double)", "t", Priv},
                 {"SetTimeFromWithin(double)", "t", Priv}},
                true);
    expectTable(&TwTimelinePart::staticMetaObject, QMetaMethod::Signal,
                {{"ProjectChanged()", ""},
                 {"AskToDragMedia(int,double,double)", "tn,t,len"},
                 {"AskToDropMedia(TwMedia*)", "md"},
                 {"AskToSelectAllClips(int)", "fl"},
                 {"AskToScrollTime(double)", "t"},
                 {"AskToSetTime(double)", "t"},
                 {"OnTrackAddSignal()", ""},
                 {"EndOperationSignal()", ""}},
                true);
    expectTable(&TwTimelineTracks::staticMetaObject, QMetaMethod::Slot,
                {{"SetTimeSegment(double,double)", "f,t"},
                 {"SetVPos(int)", "y"},
                 {"SetTime(double)", "t"},
                 {"DeleteClips()", ""},
                 {"DeleteTracks()", ""},
                 {"SetClipsDefaultIcons()", ""},
                 {"SetClipsTwoIcons()", ""},
                 {"SetClipsManyIcons()", ""},
                 {"SetClipsSupericon()", ""},
                 {"SetClipsSawShow()", ""},
                 {"SetClipsSawHide()", ""},
                 {"ShowClipsParams()", ""},
                 {"SelectClips()", ""},
                 {"DeselectClips()", ""},
                 {"AddVideoTrack()", ""},
                 {"AddAudioTrack()", ""},
                 {"CreateMarker()", ""},
                 {"DeleteMarkers()", ""},
                 {"CutSelectedClips(double)", "t"},
                 {"ShiftSelectedClips(double)", "offset"},
                 {"ResyncSelClips()", ""},
                 {"DetachSelClips()", ""},
                 {"CompactifySelClips()", ""},
                 {"SetClipDropMode(int)", "m"},
                 {"SetClipBoundsMode(int)", "fl"},
                 {"SetTimestyle(XoTimeStyle)", "ts"},
                 {"SetTimesnap(double)", "tsnap"},
                 {"SetTimebase(double)", "tb"},
                 {"TimelinePopupMenu()", ""},
                 {"SwitchClipsBackRender()", ""},
                 {"SetTimeFromWithin(double)", "t", Priv}},
                true);
    expectTable(&TwTimelineTracks::staticMetaObject, QMetaMethod::Signal,
                {{"ProjectChangedV()", ""},
                 {"ProjectChangedH()", ""},
                 {"ProjectChanged()", ""},
                 {"AskToSelectAllClips(int)", "fl"},
                 {"AskToScrollTime(double)", "t"},
                 {"AskToSetTime(double)", "t"},
                 {"OnTrackAddSignal()", ""},
                 {"EndOperationSignal()", ""}},
                true);
    // An empty table is a check as well: the size comparison expects 0, so the first slot declared
    // in this class fails here until it gets a row.
    expectTable(&TwTimelineNames::staticMetaObject, QMetaMethod::Slot, {}, true);
    expectTable(&TwTimelineNames::staticMetaObject, QMetaMethod::Signal,
                {{"AskTimelinePopupMenu()", ""}, {"EndOperationSignal()", ""}, {"ProjectChanged()", ""}}, true);
    expectTable(&XosbClipParams::staticMetaObject, QMetaMethod::Slot,
                {{"SetTime(double)", "t"},
                 {"ParamShowHide()", ""},
                 {"ParamsRedraw()", ""},
                 {"ParamsAreChanged()", "", Priv},
                 {"ParamChangingDone(QString)", "s", Priv},
                 {"TimeSlotInternal(double)", "t", Priv}},
                true);
    expectTable(&XosbClipParams::staticMetaObject, QMetaMethod::Signal, {{"TimeSignal(double)", "t"}}, true);
    // superClass() gives the nearest base that has a meta-object of its own, so these lines also
    // fail if a class with Q_OBJECT is put between the two.
    EXPECT_STREQ(TwTimelineTracks::staticMetaObject.superClass()->className(), "QWidget");
    EXPECT_STREQ(TwTimelineNames::staticMetaObject.superClass()->className(), "QFrame");
    EXPECT_STREQ(XosbClipParams::staticMetaObject.superClass()->className(), "QFrame");
}

namespace {

// Gives each test a fresh project with three timelines and a TwStoryDlg showing it. The globals
// MAINcfg and Vmprj are pointed at the test's own objects and put back afterwards. World is a
// member, so it outlives TearDown and the project is still there while the dialog is deleted.
struct Story : ::testing::Test {
    void SetUp() override
    {
        // The old configuration is kept before anything can fail. gtest runs TearDown even after a
        // fatal failure in SetUp; dlg is then still null, and deleting a null pointer does
        // nothing.
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        // The setting is stored as a single byte, passed by address with its size of 1. It is
        // written before the dialog is built, so that construction already finds background
        // rendering off.
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        // Both tracks get one clip over [0,4). ForwardingSlots relies on this state as it stands:
        // it expects copying and deleting to be allowed without a step that selects a clip.
        ASSERT_EQ(build(w, "V1: *A[0,4)\nA1: a[0,4)\n"), "");
        {
            // The lock covers just the edits to the project and is released at the end of the
            // block, before the dialog is created. The two added timelines make window(0) to
            // window(2) available to the tests.
            XoAccessLocker lock;
            w.project->addTimeline(nullptr)->name = "Second";
            w.project->addTimeline(nullptr)->name = "Third";
        }
        Vmprj = w.project;
        dlg = new TwStoryDlg;
        dlg->replace(w.project);
    }
    void TearDown() override
    {
        XoCopyBufferSet(nullptr); // a cut's copy, while the effects it names live
        // The dialog goes first, while Vmprj and MAINcfg still point at what it was built with.
        // The configuration is freed last, when MAINcfg no longer refers to it.
        delete dlg;
        Vmprj = nullptr;
        MAINcfg = saved;
        InifFree(cfg);
    }
    // Walks the list of windows from the first: for i = 2 it takes two steps and stops. An index
    // past the end gives null. The position is looked up at each call, so after a removal the same
    // index can mean another window: once window(1) is removed, window(1) is the former window(2).
    TwTimelineWindow* window(int i) const
    {
        TwTimelineWindow* x = dlg->firstWindow();
        while (x && i--) x = x->next;
        return x;
    }
    // Found by object name, so renaming the widget in the dialog makes this return null; the
    // callers use the result without a check.
    QTabWidget* tabs() const { return dlg->findChild<QTabWidget*>("tlines"); }
    World w;
    TwStoryDlg* dlg = nullptr;
    void* saved = nullptr;
    void* cfg = nullptr;
};

} // namespace

// No peer is set in this test, so the counts come from the connections the windows make among
// themselves. An exact count catches a lost connection and a doubled one, which would run the same
// reaction twice.
TEST_F(Story, ConstructorConnectionsByReceivers)
{
    TwTimelineWindow* W = window(0);
    TwTimelinePart* P = W->pane();
    // The pane's relays, once each, to its window (and the timelines window).
    for (const char* s : {SIGNAL(ProjectChanged()), SIGNAL(OnTrackAddSignal()), SIGNAL(AskToSelectAllClips(int)),
                          SIGNAL(EndOperationSignal()), SIGNAL(AskToSetTime(double))})
        EXPECT_EQ(receiversOf(P, s), 1) << s;
    EXPECT_EQ(receiversOf(P, SIGNAL(AskToScrollTime(double))), 1);
    // The zeros are part of the expectation: whoever connects one of these signals has to change
    // the number here.
    EXPECT_EQ(receiversOf(P, SIGNAL(AskToDragMedia(int,double,double))), 0);
    EXPECT_EQ(receiversOf(P, SIGNAL(AskToDropMedia(TwMedia*))), 0);
    // The track view and the column report to the pane alone.
    TwTimelineTracks* T = P->tracks();
    for (const char* s : {SIGNAL(ProjectChangedV()), SIGNAL(ProjectChanged()), SIGNAL(OnTrackAddSignal()),
                          SIGNAL(AskToSelectAllClips(int)), SIGNAL(AskToScrollTime(double)),
                          SIGNAL(EndOperationSignal()), SIGNAL(AskToSetTime(double))})
        EXPECT_EQ(receiversOf(T, s), 1) << s;
    EXPECT_EQ(receiversOf(T, SIGNAL(ProjectChangedH())), 0);
    TwTimelineNames* N = P->names();
    for (const char* s : {SIGNAL(AskTimelinePopupMenu()), SIGNAL(ProjectChanged()), SIGNAL(EndOperationSignal())})
        EXPECT_EQ(receiversOf(N, s), 1) << s;
    EXPECT_EQ(receiversOf(P->scrollBar(), SIGNAL(valueChanged(int))), 1);
    // No listener for these two.
    EXPECT_EQ(receiversOf(W, SIGNAL(rightPartChanged(int,int))), 0);
    EXPECT_EQ(receiversOf(W, SIGNAL(timeVSegmentChanged(double,double))), 0);
    // The chains: the time chosen in the view reaches the window's cursor; an end of operation
    // reaches every timeline window.
    emit T->AskToSetTime(2.0);
    // The time is read straight after the emit with no event loop in between, so the whole path
    // from view to pane to window has to run synchronously.
    EXPECT_DOUBLE_EQ(W->currentTime(), 2.0);
    // The spy sits on the second window while the signal starts in the first window's column. The
    // signal can get there only by way of the timelines window, and a count of 1 shows that
    // passing it on to all windows does not echo.
    QSignalSpy end1(window(1), &TwTimelineWindow::EndOperationSignal);
    emit N->EndOperationSignal();
    EXPECT_EQ(end1.count(), 1);
}

// Both signals write into one list, which keeps their relative order; two separate counters would
// not. Comparing the whole list also fails if either of them is emitted twice for a single added
// track.
TEST_F(Story, RefreshRunsBeforeTheEndOfOperation)
{
    TwTimelinePart* P = window(0)->pane();
    std::vector<std::string> order;
    QObject::connect(P, &TwTimelinePart::ProjectChanged, [&] { order.push_back("refresh"); });
    QObject::connect(dlg->currentWindow(), &TwTimelineWindow::EndOperationSignal, [&] { order.push_back("end"); });
    P->tracks()->AddVideoTrack();
    EXPECT_EQ(order, (std::vector<std::string>{"refresh", "end"}));
}

namespace {

// The dialog's code cannot name this class, which is local to the test, so it reaches the slots
// through the meta-object by name and signature. Renaming a slot here breaks the wiring without a
// compile error. Q_OBJECT in a .cpp file also needs the .moc include further down.
class FakePreview : public QObject {
    Q_OBJECT
public:
    int lengths = 0, flushes = 0;
public slots:
    void lengthChanged(double, double) { ++lengths; }
    void flushCorrections() { ++flushes; }
};

// Stands in for the effects window in both directions: its slots count what arrives, and its
// signals let a test act as if the user had worked in that window. The names and parameter types
// have to stay as the dialog expects them.
class FakeEffects : public QObject {
    Q_OBJECT
public:
    int times = 0, changes = 0;
    // Holds addresses for comparison only. The clips may already be deleted when a test looks at
    // the list, so the entries must not be dereferenced.
    std::vector<TwClip*> removed;
public slots:
    void setTime(double) { ++times; }
    void somethingChanged() { ++changes; }
    void removeClip(TwClip* cp) { removed.push_back(cp); }
signals:
    void currentTimeChanged(double t);
    void EndOperationSignal();
    void clipMediaChanged(TwClip* cp);
    void clipParamOpened(TwClip* cp, int pn, int qn, int show);
};

} // namespace

TEST_F(Story, PeersFollowTheCurrentWindowOnly)
{
    FakePreview preview;
    FakeEffects effects;
    std::vector<TwTimelineWindow*> followed;
    // The second field is a callback that receives the window being followed; the test records
    // each call and later compares the last one with the current window. The effects peer below
    // passes null there and is wired all the same.
    dlg->setPeer(TW_PEER_PREVIEW, {&preview, [&](TwTimelineWindow* w) { followed.push_back(w); }, nullptr});
    dlg->setPeer(TW_PEER_EFFECTS, {&effects, nullptr, nullptr});
    // Every step is a real change of tab, starting from 0, and windows 1 and 2 are both entered
    // twice. If leaving a window kept its connections, window(2) would still have receivers at the
    // end and window(1) would have double the number.
    for (int i : {1, 2, 0, 2, 1}) tabs()->setCurrentIndex(i);
    TwTimelineWindow* cur = dlg->currentWindow();
    ASSERT_EQ(cur, window(1));
    for (int i = 0; i < 3; ++i) {
        const int want = window(i) == cur ? 1 : 0;
        // For the current window this is 1 * 2 + 0 = 2, one connection for each peer; for the
        // other two it is 0.
        EXPECT_EQ(receiversOf(window(i), SIGNAL(EndOperationSignal())), want * 2 + 0) << i; // preview + effects
        EXPECT_EQ(receiversOf(window(i), SIGNAL(timeSegmentChanged(double,double))), want) << i;
        EXPECT_EQ(receiversOf(window(i), SIGNAL(CurrentTimeChanged(double))), want) << i;
    }
    // These connections run the other way, from the peer to the dialog's side. They are replaced
    // at each switch, so five switches still leave one of each.
    EXPECT_EQ(receiversOf(&effects, SIGNAL(currentTimeChanged(double))), 1);
    EXPECT_EQ(receiversOf(&effects, SIGNAL(EndOperationSignal())), 1);
    EXPECT_EQ(followed.back(), cur);
    // One edit in the effects window: one pass over the windows, one flush, one change.
    {
        // The spy is itself a receiver of this signal on window(0). The block ends its life here,
        // because the count for that signal is expected to be 0 further down.
        QSignalSpy end0(window(0), &TwTimelineWindow::EndOperationSignal);
        emit effects.EndOperationSignal();
        EXPECT_EQ(end0.count(), 1);
    }
    // The pass reaches all three windows, but only the current one is connected to the peers, so
    // each fake is called once and not three times.
    EXPECT_EQ(preview.flushes, 1);
    EXPECT_EQ(effects.changes, 1);
    // The effects window's time moves the current window's cursor, and back.
    emit effects.currentTimeChanged(3.0);
    // The new time goes from the effects window to the cursor, and the cursor's own signal comes
    // back to setTime. The count of 1 that follows shows that the round trip ends there.
    EXPECT_DOUBLE_EQ(cur->currentTime(), 3.0);
    EXPECT_EQ(effects.times, 1);
    // Removing the current window wires its successor once.
    dlg->removeTimeline(cur);
    // The old pointer is replaced at once, since its window has been removed. The successor sits
    // at index 1 again: it is the third timeline's window, moved up by one place.
    cur = dlg->currentWindow();
    ASSERT_EQ(cur, window(1));
    EXPECT_EQ(receiversOf(cur, SIGNAL(EndOperationSignal())), 2);
    EXPECT_EQ(receiversOf(cur, SIGNAL(timeSegmentChanged(double,double))), 1);
    // The first window was current for a time and is now next to the removed one, so leftovers
    // from either event would show up here.
    EXPECT_EQ(receiversOf(window(0), SIGNAL(EndOperationSignal())), 0);
    EXPECT_EQ(receiversOf(window(0), SIGNAL(timeSegmentChanged(double,double))), 0);
    EXPECT_EQ(receiversOf(window(0), SIGNAL(CurrentTimeChanged(double))), 0);
    EXPECT_EQ(receiversOf(&effects, SIGNAL(currentTimeChanged(double))), 1);
    EXPECT_EQ(receiversOf(window(1), SIGNAL(CurrentTimeChanged(double))), 1);
    // Clip deletion reaches the effects window before the clip goes.
    TwClip* a = find(w.timeline, "A");
    {
        // Changes to the project's clips are made under the lock, and the clip is taken out of its
        // timeline before it is deleted. That timeline belongs to window(0), which is not current,
        // so the notice to the effects window does not depend on which tab is open.
        XoAccessLocker lock;
        TwClipEx::removeProperly(a);
        delete a;
    }
    EXPECT_EQ(effects.removed, std::vector<TwClip*>{a});
    // The fakes and the list captured by the callback are locals and end with this function, while
    // the dialog lives until TearDown. Clearing both peers makes it let go of them first.
    dlg->setPeer(TW_PEER_PREVIEW, {});
    dlg->setPeer(TW_PEER_EFFECTS, {});
}

TEST_F(Story, ForwardingSlots)
{
    // cutSelected copies and deletes only when both are allowed.
    TwTimelineWindow* cur = dlg->currentWindow();
    ASSERT_EQ(cur, window(0));
    // Makes the later check meaningful: copying is allowed before the cut and refused after it, so
    // the change comes from the cut.
    ASSERT_TRUE(dlg->copyAllowed() && dlg->deleteAllowed());
    dlg->cutSelected();
    EXPECT_EQ(find(w.timeline, "A"), nullptr);
    EXPECT_FALSE(dlg->copyAllowed());
    dlg->cutSelected(); // nothing to copy: nothing happens
    // setCurrentTimeline: a timeline no window shows answers false.
    VmTimeline* loose = nullptr;
    {
        // This timeline is never added to the project, so no window shows it. Creating and
        // deleting it each take the lock, which is free again while the dialog is asked about it.
        XoAccessLocker lock;
        loose = new VmTimeline;
    }
    EXPECT_FALSE(dlg->setCurrentTimeline(loose));
    // A refused request leaves the current window as it was.
    EXPECT_EQ(dlg->currentWindow(), cur);
    {
        XoAccessLocker lock;
        delete loose;
    }
    EXPECT_TRUE(dlg->setCurrentTimeline(window(2)->timeline()));
    EXPECT_EQ(dlg->currentWindow(), window(2));
    // The dialog's own notion of the current window and the visible tab are checked separately, as
    // both have to follow the call.
    EXPECT_EQ(tabs()->currentWidget(), window(2));
    // setBRButton only shows the state.
    auto* br = dlg->findChild<QToolButton*>("tbb_brender");
    ASSERT_NE(br, nullptr);
    // Read beforehand, so the test compares the window's state with itself and does not depend on
    // which value the configuration gave it.
    const bool bg = window(2)->backgroundRendering();
    dlg->setBRButton(true);
    EXPECT_TRUE(br->isChecked());
    EXPECT_EQ(window(2)->backgroundRendering(), bg);
    // The time style reaches the current window, then the signal.
    QSignalSpy style(dlg, &TwStoryDlg::timestyleChanged);
    dlg->setTimestyle(XO_TIME_SECONDS);
    EXPECT_EQ(window(2)->timeStyle, int(XO_TIME_SECONDS));
    EXPECT_EQ(style.count(), 1);
    // The preview's time moves the current cursor without calling the preview back.
    QSignalSpy cursor(window(2), &TwTimelineWindow::CurrentTimeChanged);
    dlg->previewSetTime(2.0);
    EXPECT_DOUBLE_EQ(window(2)->currentTime(), 2.0);
    // The window still announces the move to its own listeners, and does so once.
    EXPECT_EQ(cursor.count(), 1);
}

#include "tables_test.moc"

// The pane lays out its column, its track view and its scroll bar in a row, 4 pixels apart and
// 4 pixels inside its frame, each over the whole height left.
TEST_F(Story, PaneRowOfColumnTrackViewAndScrollBar)
{
    TwTimelinePart* P = window(0)->pane();
    P->resize(600, 300);
    ASSERT_TRUE(P->layout());
    // The pane has not been shown, and a hidden widget's layout is not applied by resize() alone.
    // activate() forces it; without that the geometries read below would not yet be set.
    P->layout()->activate();
    // contentsRect() leaves out the frame, so the margins are measured from the frame's inner edge
    // whatever its width.
    const QRect c = P->contentsRect();
    const QRect n = P->names()->geometry(), t = P->tracks()->geometry(), s = P->scrollBar()->geometry();
    EXPECT_EQ(n.left(), c.left() + 4);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. With a column from 5
    // to 84, the first free pixel is 85 and the track view starts at 89.
    EXPECT_EQ(t.left(), n.right() + 1 + 4);
    EXPECT_EQ(s.left(), t.right() + 1 + 4);
    // Both edges are inclusive here, so a difference of 4 leaves exactly four free pixels and
    // needs no + 1.
    EXPECT_EQ(s.right(), c.right() - 4);
    for (const QRect& r : {n, t, s}) {
        EXPECT_EQ(r.top(), c.top() + 4);
        EXPECT_EQ(r.bottom(), c.bottom() - 4);
    }
}

// The pane hands its track view a segment that moved by more than 1e-5 s, at either end, from
// the one it handed last; smaller steps are dropped, and add up against the last one handed.
TEST_F(Story, PaneHandsOnSegmentsThatMovedMoreThanTheTolerance)
{
    TwTimelinePart* P = window(0)->pane();
    TwTimelineTracks* T = P->tracks();
    // Reads the segment back through the view's properties at each call. The pairs are compared
    // exactly, so a segment must arrive unrounded. An unknown property name would read as 0.
    auto seg = [&] { return std::pair(T->property("timeFrom").toDouble(), T->property("timeTo").toDouble()); };
    using S = std::pair<double, double>;
    P->SetTimeSegment(1, 3);
    EXPECT_EQ(seg(), S(1, 3));
    // The end moves by 9.9e-6, just under the limit, so the view keeps 3.
    P->SetTimeSegment(1, 3.0000099);
    EXPECT_EQ(seg(), S(1, 3));
    P->SetTimeSegment(1, 3.0000104); // 1.04e-5 from the last handed, 5e-7 from the last asked
    EXPECT_EQ(seg(), S(1, 3.0000104));
    // Now the start alone moves by 9.9e-6 and the end equals the last one handed, so nothing is
    // passed on. The next call brings the start to 1.04e-5 from 1 and goes through.
    P->SetTimeSegment(1.0000099, 3.0000104);
    EXPECT_EQ(seg(), S(1, 3.0000104));
    P->SetTimeSegment(1.0000104, 3.0000104);
    EXPECT_EQ(seg(), S(1.0000104, 3.0000104));
    // The start goes back by 1.05e-5, from 1.0000104 to 0.9999999, so the size of the step counts
    // and not its direction. One end over the limit is enough, and both ends are then handed on
    // together.
    P->SetTimeSegment(0.9999999, 3.0000204);
    EXPECT_EQ(seg(), S(0.9999999, 3.0000204));
}

// The same effects window given again keeps one connection of each kind; one given in its place
// takes them over, and none leaves no connection behind.
TEST_F(Story, AnEffectsWindowGivenAgainIsWiredOnce)
{
    FakeEffects effects, other;
    // The same object is set twice with no clearing in between. If the second call only added
    // connections, the counts below would be 2.
    for (int round = 0; round < 2; ++round) dlg->setPeer(TW_PEER_EFFECTS, {&effects, nullptr, nullptr});
    EXPECT_EQ(receiversOf(&effects, SIGNAL(clipMediaChanged(TwClip*))), 1);
    EXPECT_EQ(receiversOf(&effects, SIGNAL(clipParamOpened(TwClip*,int,int,int))), 1);
    // Here the dialog is the sender, so a connection left over from an earlier peer would show on
    // the dialog and not on the fake.
    EXPECT_EQ(receiversOf(dlg, SIGNAL(clipDeleting(TwClip*))), 1);
    EXPECT_EQ(receiversOf(&effects, SIGNAL(currentTimeChanged(double))), 1);
    EXPECT_EQ(receiversOf(&effects, SIGNAL(EndOperationSignal())), 1);
    // The replacement happens in one call. The old peer's signals must drop to 0, while
    // clipDeleting stays at 1 because its receiver is exchanged.
    dlg->setPeer(TW_PEER_EFFECTS, {&other, nullptr, nullptr});
    EXPECT_EQ(receiversOf(&effects, SIGNAL(clipMediaChanged(TwClip*))), 0);
    EXPECT_EQ(receiversOf(&effects, SIGNAL(currentTimeChanged(double))), 0);
    EXPECT_EQ(receiversOf(&other, SIGNAL(clipMediaChanged(TwClip*))), 1);
    EXPECT_EQ(receiversOf(&other, SIGNAL(currentTimeChanged(double))), 1);
    EXPECT_EQ(receiversOf(dlg, SIGNAL(clipDeleting(TwClip*))), 1);
    // An empty peer undoes the wiring in both directions. It also detaches the dialog from the
    // local fakes before they are destroyed at the end of the test.
    dlg->setPeer(TW_PEER_EFFECTS, {});
    EXPECT_EQ(receiversOf(&other, SIGNAL(clipMediaChanged(TwClip*))), 0);
    EXPECT_EQ(receiversOf(&other, SIGNAL(currentTimeChanged(double))), 0);
    EXPECT_EQ(receiversOf(dlg, SIGNAL(clipDeleting(TwClip*))), 0);
}
