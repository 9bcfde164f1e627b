// The interface layer of the host, offscreen: the services a plug-in reaches from the open
// parameter panel (its controls, the media chooser, a save dialog through the file seam, window
// handles), timelines rendered outside any graph against the graph's own render, and the window
// script functions (dialogs through the prompter, time texts, error texts, help, timelines).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "guiscript.h"
#include "testinputformat.h"
#include "kernelcall.h"
#include "scriptengine.h"
#include "twaudioone.h"
#include "twclip.h"
#include "twguiscript.h"
#include "twhostgui.h"
#include "twmedia.h"
#include "twparamdatablock.h"
#include "twparamnumber.h"
#include "twparams.h"
#include "twproject.h"
#include "twclipboardwindow.h"
#include "ffjudge.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtlmarks.h"
#include "twundohook.h"
#include "xohistory.h"
#include "xotabwindow.h"
#include "projecttest_util.h"
#include "twgeo.h"
#include <array>
#include "xochoosecolor.h"
#include "xocolorbar.h"
#include "xoinspector.h"
#include <QMetaMethod>
#include "twvideoone.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xonumber.h"
#include "xoprompter.h"
#include "xoshellsvc.h"

namespace {

// Filled in by setUpOnce and kept for the whole run; tests expect it as the parent of prompts and
// of windows opened without one.
QMainWindow* g_main = nullptr;

// Brings up the host once per process. The work sits in the initialiser of a static, so the
// fixtures can call this before each test and later calls do nothing.
void setUpOnce()
{
    static bool done = [] {
        // A home of the program's own: the bin window reads and writes its files there.
        static QTemporaryDir home;
        // Static, like the directory, so that the character pointer handed to VaVavure stays valid
        // until the program ends.
        static const QByteArray homePath = home.path().toLocal8Bit();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", homePath.constData());
        if (!TwEffect::superclip) {
            TwEffect::superclip = new TwEffect(QStringLiteral("Superclip"), "TwSuperClip v2.0", 200, nullptr);
            TwEffect::superclip->addList(nullptr);
        }
        // The central widget matters: tests compare its window id with the workspace handle that a
        // plug-in gets.
        g_main = new QMainWindow;
        g_main->setCentralWidget(new QWidget(g_main));
        g_main->resize(400, 300);
        g_main->show();
        TwHostGuiInstall(g_main);
        VmHostScriptInitialize();
        return true;
    }();
    (void)done;
}

// Writes a pointer as a hex literal that can be pasted into script text and cast there. This is
// how the tests hand C++ objects and result variables to a script.
std::string addr(const void* p)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return b;
}

// Executes the text and turns any message of the script engine into a test failure that quotes the
// script. The context is the block of a kernel call, or null for a script outside one.
bool run(const std::string& text, void* context = nullptr)
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.context = context;
    const bool ok = ScriptExecute(&si, text.c_str());
    if (si.message) ADD_FAILURE() << si.message << "\nin: " << text;
    std::free(si.message);
    return ok;
}

// Runs `expr` (an int) after `before` and hands back its value.
int32_t intOf(const std::string& expr, const std::string& before = "", void* context = nullptr)
{
    // An unlikely start value: if the script never writes its result, the comparison in the test
    // fails instead of passing on a stray 0 or 1.
    int32_t v = -12345;
    EXPECT_TRUE(run(before + "*(int *)" + addr(&v) + " = " + expr + ";", context)) << expr;
    return v;
}

// A generator of the picture protocol: pixel (B x, G y, R trunc(time * 10), A 255), bytes
// wrapping; and a sound protocol of a constant quarter level.
t_XoPic* gradient(t_XoHostInfo* h)
{
    t_XoPic* p = h->functions->myPicCreate32(int(h->width), int(h->height));
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            p->pix32[y * p->width + x] = _color_t{uint8_t(x), uint8_t(y), uint8_t(int(h->time * 10)), 255};
    return p;
}

t_XoSound* quarter(t_XoHostInfo* h)
{
    t_XoSound* s = h->functions->XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    // Samples of the channels are interleaved, so the buffer holds samples * channels values.
    for (uint32_t i = 0; i < s->samples * s->channels; ++i) s->data[i] = 0.25f;
    return s;
}

// Puts an effect together by hand, with an empty form and hasCode set; callers then store C++
// functions in its callback pointers.
TwEffect* makeEffect(const char* name, int type)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    e->type = type;
    e->hasCode = true;
    return e;
}

// One effect serves the whole run, because clips of several tests refer to it.
TwEffect* gradientEffect()
{
    static TwEffect* e = [] {
        TwEffect* x = makeEffect("Test/Gradient", 1);
        x->RenderVideoFunction = reinterpret_cast<void*>(&gradient);
        x->RenderAudioFunction = reinterpret_cast<void*>(&quarter);
        return x;
    }();
    return e;
}

// What the plug-in's dialog callback saw and did.
struct Seen {
    // Neither a valid index nor the -1 of a refused add.
    intptr_t added = -9;
    void* panelId = nullptr;
    void* workspaceId = nullptr;
    // The save slot answers 0 when cancelled and 1 when a name was chosen, so -1 means it was
    // never called. The same start value serves media.
    int saved = -1;
    char name[TW_SAVE_NAME_SIZE] = {};
    int media = -1;
    QWidget* mediaParent = nullptr;
};
// Global because the callback is a plain function that receives nothing but the host record. Tests
// that look at it reset it before they open a panel.
Seen g_seen;

// Plays the plug-in: it runs while a panel is being opened for a clip, calls the host's interface
// slots and notes their answers for the test to check afterwards.
int dialogOpen(t_XoHostInfo* h)
{
    XoHostFunctions* f = h->functions;
    g_seen.added = f->myParamItemAddStr(h, 0, 0, "Custom", 42);
    // Field 1 is the radius that dialogEffect declares second; the zero at the end disables it.
    f->myParamEnable(h, 1, 0, 0);
    g_seen.panelId = f->myGetPtr(h, 1);
    g_seen.workspaceId = f->myGetPtr(h, 0);
    // The buffer carries the proposed name in and the chosen name out.
    std::strcpy(g_seen.name, "shot");
    char chosen[] = "Bitmap (*.bmp)";
    g_seen.saved = f->myFileSelectSave(h, "Save frame", g_seen.name, "Bitmap (*.bmp);;All (*)", chosen);
    // The chooser is answered by closing it; it is shown over the panel.
    QTimer::singleShot(0, [] {
        // The timer is queued before the chooser opens and fires inside its modal loop. Without it
        // the call below would wait for a user.
        if (QWidget* w = QApplication::activeModalWidget()) {
            g_seen.mediaParent = w->parentWidget();
            static_cast<QDialog*>(w)->reject();
        }
    });
    t_TwMedia* m = TwMediaCreate(0);
    g_seen.media = f->myMediaSelect(h, m, 0);
    TwMediaDelete(m);
    return 1;
}

// The order of the fields is part of the contract with dialogOpen: index 0 is the selector that
// receives an item, index 1 the number that gets disabled.
TwEffect* dialogEffect()
{
    static TwEffect* e = [] {
        TwEffect* x = makeEffect("Test/Dialog", 2);
        x->df->fieldAdd(DF_SELECTOR, "Mode", 1);
        x->df->selectorAddItem(0, "Soft", 0, 0);
        x->df->fieldAdd(DF_LONG, "Radius", 1);
        x->OnDialogOpen = reinterpret_cast<void*>(&dialogOpen);
        x->addList(nullptr);
        return x;
    }();
    return e;
}

// Gives each test a fresh project with one timeline, a video track and an audio track, and
// replaces file dialogs and prompts by scripted answers that are recorded.
struct HostGui : ::testing::Test {
    TwProject* p = nullptr;
    VmTimeline* tl = nullptr;
    VmTrack* video = nullptr;
    VmTrack* audio = nullptr;
    std::vector<QString> files; // answers of the file seam, in order
    std::vector<XoFileAsk> asked;
    std::vector<XoPrompt> prompts;
    XoFileChooser oldChooser;
    XoPrompter oldPrompter;

    // The host has to exist before the project is built, and the model is changed under its lock.
    void SetUp() override
    {
        setUpOnce();
        XoAccessLocker lock;
        p = new TwProject;
        tl = p->addTimeline(nullptr);
        video = tl->addTrack(nullptr);
        video->kind = 1;
        audio = tl->addTrack(nullptr);
        audio->kind = 2;
        oldChooser = XoSetFileChooser([this](const XoFileAsk& a) {
            asked.push_back(a);
            // An empty queue answers with a null string, which stands for a cancelled dialog. A
            // test that asks more often than it planned therefore sees cancellations and does not
            // block.
            if (files.empty()) return QString();
            QString f = files.front();
            files.erase(files.begin());
            return f;
        });
        // Every question is answered with its Escape button.
        oldPrompter = XoSetPrompter([this](const XoPrompt& q) {
            prompts.push_back(q);
            return q.escapeButton;
        });
    }
    // The earlier chooser and prompter go back first, because the replacements capture this
    // fixture, which does not outlive the test.
    void TearDown() override
    {
        XoSetFileChooser(oldChooser);
        XoSetPrompter(oldPrompter);
        XoAccessLocker lock;
        delete p;
    }
    // Puts a clip of the effect on a track from s to t. The clip itself is created before the lock
    // is taken. The tests keep the raw pointer and do not delete it.
    TwClip* place(TwEffect* e, VmTrack* on, double s, double t)
    {
        TwClip* c = TwClip::TwClipNew(e);
        XoAccessLocker lock;
        on->clipPlace(c, s, t);
        return c;
    }
};

// ---- time texts ----

TEST(TimeTexts, RulesAndAPythonTranscriptionAgree)
{
    // Fractions of a frame are cut off, not rounded: at 25 frames, 61.5 s has 0.5 * 25 = 12.5 and
    // shows frame 12, and 65.5 s in style 0 is 1637.5 and shows 1637. Style 2 shows hundredths of
    // a second and pads with blanks.
    const struct {
        double t;
        int style;
        const char* text;
    } rows[] = {{59.96, 1, "59:24"}, {61.5, 1, "1:01:12"}, {3723.0, 1, "1:02:03:00"},
                {65.5, 2, " 1:5.50"}, {65.5, 0, "1637"},   {3723.25, 2, "01: 2:3.25"}};
    for (const auto& r : rows) EXPECT_EQ(TwStyleTimeText(r.t, 25, r.style), r.text) << r.t << " style " << r.style;

    QTemporaryDir dir;
    // The seed is fixed, so each run checks the same times and a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> when(0, 20000);
    const double rates[] = {25, 29.97, 30, 23.976, 50, 59.94};
    std::string input, ours;
    for (int k = 0; k < 600; ++k) {
        // The first 300 times reach up to 20000 s, about five and a half hours. The others are
        // divided by 200 and stay below 100 s, where the short forms of the text occur.
        const double t = k < 300 ? when(rng) : when(rng) / 200; // below and above an hour
        const double r = rates[k % 6];
        const int style = k % 3;
        char line[96];
        // Seventeen significant digits carry a double through text unchanged, so both sides work
        // from the same number.
        std::snprintf(line, sizeof line, "%.17g %.17g %d\n", t, r, style);
        input += line;
        ours += TwStyleTimeText(t, r, style) + "\n";
    }
    QProcess py;
    py.start(QStringLiteral(VM_PYTHON), {QStringLiteral(VM_TIMETEXT_REF)});
    ASSERT_TRUE(py.waitForStarted());
    py.write(input.c_str());
    // Closing the channel gives the reference script its end of input. It has to happen before the
    // wait, or a script that reads to the end would never finish.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished());
    // Compares the whole output at once, so a missing line or a changed order fails as well as a
    // wrong text.
    EXPECT_EQ(py.readAllStandardOutput().toStdString(), ours);
}

TEST_F(HostGui, ScriptTimeTextsWithoutATimelinesWindowUse25)
{
    // The comparison happens inside the script and just its int result comes back, so no string
    // has to cross over.
    EXPECT_EQ(intOf("TwTimeToSMPTE( 61.5 ) == \"1:01:12\""), 1);
    EXPECT_EQ(intOf("TwTimeToString( 3723.0 ) == \"1:02:03:00\""), 1);
}

// ---- natives ----

TEST_F(HostGui, AskDialogButtonsAndEscape)
{
    // A string never set is null.
    EXPECT_EQ(intOf("AskDialog( n, \"Go on?\", n, n, n )", "string n;"), 0);
    // An assertion and not an expectation, because the lines below index into the list.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].buttons, QStringList{QStringLiteral("Continue")});
    EXPECT_EQ(prompts[0].caption, QStringLiteral("Warning!"));
    EXPECT_EQ(prompts[0].parent, g_main);
    // The prompter picks the Escape button. With two buttons that is the second one, No, and its
    // index 1 is what the script receives, while the default button stays Yes.
    EXPECT_EQ(intOf("AskDialog( \"Q\", \"Keep?\", \"Yes\", \"No\", n )", "string n;"), 1);
    EXPECT_EQ(prompts[1].buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    EXPECT_EQ(prompts[1].defaultButton, 0);
    // A third text counts only after a second one.
    intOf("AskDialog( \"Q\", \"?\", \"A\", n, \"C\" )", "string n;");
    EXPECT_EQ(prompts[2].buttons, QStringList{QStringLiteral("A")});
}

TEST_F(HostGui, FileDialogsGoThroughTheSeam)
{
    // Two answers for two dialogs: a path for opening, then a null string that cancels the saving.
    files = {QStringLiteral("/tmp/picked.txt"), QString()};
    EXPECT_EQ(intOf("OpenFileNameDialog( n, n, n ) == \"/tmp/picked.txt\"", "string n;"), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].save);
    // The script passed three null strings, so the caption and the filter checked here are the
    // defaults of the native.
    EXPECT_EQ(asked[0].caption, QStringLiteral("Choose file"));
    EXPECT_EQ(asked[0].filter, QStringLiteral("Text files (*.txt);;All files (*.*)"));
    // Cancelled: a null text.
    EXPECT_EQ(intOf("SaveFileNameDialog( \"a.txt\", \"*.x\", \"T\" ) == n", "string n;"), 1);
    EXPECT_TRUE(asked[1].save);
    // The first argument of the script becomes the proposed file name.
    EXPECT_EQ(asked[1].start, QStringLiteral("a.txt"));
}

TEST_F(HostGui, LastExportedFileIsOneBuffer)
{
    // The global configuration is swapped for an empty one during the test, so the entry written
    // here does not reach later tests.
    void* old = MAINcfg;
    MAINcfg = InifAlloc();
    char name[] = "/v/out.avi";
    // The length includes the terminating zero of the array.
    InifSet(MAINcfg, "RecentOutput", "FileName", INIF_TEXT, name, int(sizeof name));
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    ASSERT_TRUE(run("*(word **)" + addr(&a) + " = XoLastExportedFile();"));
    // With the entry gone, the second call has nothing to read and has to fall back on what the
    // first call left.
    InifDelete(MAINcfg, "RecentOutput", "FileName");
    ASSERT_TRUE(run("*(word **)" + addr(&b) + " = XoLastExportedFile();"));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(a);
    // The key gone, the buffer keeps the name.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(a)), QStringLiteral("/v/out.avi"));
    InifFree(MAINcfg);
    MAINcfg = old;
}

TEST_F(HostGui, GuiDeletesWinOverTheModelForms)
{
    // No timelines window: the window form finds no tab and deletes nothing (the model form,
    // declared first, would have deleted the timeline).
    EXPECT_EQ(intOf("TwTimelineDelete( (TwTimeline *)" + addr(tl) + " )"), 0);
    // Held until the end of the test, also while place and the script below run. place takes the
    // lock again, so it has to nest within one thread.
    XoAccessLocker lock;
    EXPECT_EQ(p->first, tl);
    // The window form of the clip delete removes the clip from its track.
    TwClip* c = place(gradientEffect(), video, 0, 2);
    // A result of 1 together with an empty track shows that the form that removes the clip was the
    // one chosen.
    EXPECT_EQ(intOf("TwClipDelete( (TwClip *)" + addr(c) + " )"), 1);
    EXPECT_EQ(video->first, nullptr);
}

TEST_F(HostGui, LocalErrorBecomesTheCallsError)
{
    // The block of this call is passed as script context, which is how an error raised in the
    // script ends up in the call.
    VaVavureCall call;
    EXPECT_EQ(intOf("XoLocalError( \"bad %d of %s\", 7, \"x\" )", "", call.kcb()), 1);
    EXPECT_EQ(call.getError(), QStringLiteral("bad 7 of x"));
    // Runs without a kernel call as context, and the native still answers 0.
    EXPECT_EQ(intOf("printf( \"%d\", 3 )"), 0);
}

TEST_F(HostGui, HelpHandsTheFileToTheViewerAsOneArgument)
{
    QTemporaryDir dir;
    // The blank and the semicolon would split the path if it went through a shell or a list of
    // arguments.
    const QString doc = dir.path() + QStringLiteral("/a;b c.pdf");
    const QString out = dir.path() + QStringLiteral("/args");
    const QString viewer = dir.path() + QStringLiteral("/viewer");
    {
        // The inner block closes both files before the viewer is started. Closing writes out the
        // text, and Linux refuses to execute a file that is still open for writing.
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile v(viewer);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        // The substitute viewer writes the number of its arguments and the arguments, then renames
        // the result. The test waits for the final name, so it cannot read a half-written file.
        v.write(("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out + ".part'; mv '" + out + ".part' '" + out + "'\n")
                    .toLocal8Bit());
        v.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString oldViewer = XoPdfViewer;
    XoPdfViewer = viewer;
    EXPECT_EQ(intOf("XoHelp( (unsigned)0, \"" + doc.toStdString() + "\", \"x\" )"), 0);
    XoPdfViewer = oldViewer;
    // XoHelp may return before the viewer has finished, so the result is polled for up to ten
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 10000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One argument, and it is the unchanged path: the count 1 comes first, then the document name.
    EXPECT_EQ(QString::fromLocal8Bit(f.readAll()), QStringLiteral("1|") + doc + QStringLiteral("|"));
}

// ---- slots ----

TEST_F(HostGui, WithoutTheHookTheInterfaceSlotsAreMissing)
{
    // The call's table is filled while it is constructed, so the hook has to be cleared before the
    // call is made.
    auto* hook = TwHostInfoInitEx;
    TwHostInfoInitEx = nullptr;
    {
        // The scope ends the call before the hook is put back for the other tests.
        VaVavureCall call;
        XoHostFunctions* f = call.table();
        EXPECT_EQ(f->myMediaSelect, nullptr);
        EXPECT_EQ(f->myMediaSelectExt, nullptr);
        EXPECT_EQ(f->myFileSelectSave, nullptr);
        EXPECT_EQ(f->myRenderVideoUMP, nullptr);
        EXPECT_EQ(f->myRenderAudioUMP, nullptr);
        EXPECT_EQ(call.hi()->productName, nullptr);
        t_XoHostInfo* h = call.hi();
        // The plus signs turn the lambdas into plain function pointers, which gives the list a
        // single type. These three slots are present without the hook and report an error when
        // called.
        for (auto* fn : {+[](t_XoHostInfo* x) { x->functions->myRenderPic(x, 1, 0); },
                         +[](t_XoHostInfo* x) { x->functions->myRenderPicBits(x, 1, 0, 16); },
                         +[](t_XoHostInfo* x) { x->functions->myRenderSound(x, 1, 0, 1); }}) {
            // Cleared on each round, so that the text checked below comes from this function and
            // not from the one before.
            call.setError(QString());
            fn(h);
            EXPECT_EQ(call.getError(), QStringLiteral("Function not available"));
        }
    }
    TwHostInfoInitEx = hook;
}

// Covers a call that belongs to no open panel: slots that need one return their failure value,
// while the window handle of the workspace is still available.
TEST_F(HostGui, SlotsOutsideADialog)
{
    VaVavureCall call;
    t_XoHostInfo* h = call.hi();
    XoHostFunctions* f = call.table();
    EXPECT_STREQ(h->productName, "Velmira");
    EXPECT_EQ(h->hostVersion, 5507);
    EXPECT_EQ(f->myParamItemAddStr(h, 0, 0, "x", 1), -1);
    char name[TW_SAVE_NAME_SIZE] = "shot";
    char chosen[] = "Bitmap (*.bmp)";
    EXPECT_EQ(f->myFileSelectSave(h, "c", name, "f", chosen), 0);
    EXPECT_EQ(f->myMediaSelect(h, nullptr, 0), 0);
    EXPECT_EQ(f->myGetPtr(h, 1), nullptr);
    // An unknown selector gives null as well.
    EXPECT_EQ(f->myGetPtr(h, 7), nullptr);
    EXPECT_EQ(f->myGetPtr(h, 0), reinterpret_cast<void*>(g_main->centralWidget()->effectiveWinId()));
    // 16 fails the check of the pixel size itself. 32 and 64 pass it and fail later, since no
    // render is running that could supply a picture.
    const struct {
        int bits;
        const char* error;
    } rows[] = {{16, "XoRenderPic: illegal pixel rate specified."}, {32, "XoRenderPic: not available"},
                {64, "XoRenderPic: not available"}};
    for (const auto& r : rows) {
        EXPECT_EQ(f->myRenderPicBits(h, 1, 0, r.bits), nullptr);
        EXPECT_EQ(call.getError(), QString::fromLatin1(r.error)) << r.bits;
    }
    EXPECT_EQ(f->myRenderSound(h, 1, 0, 1), nullptr);
    EXPECT_EQ(call.getError(), QStringLiteral("XoRenderSound: not available."));
    EXPECT_EQ(f->myRenderBreak(h), 0);
}

TEST_F(HostGui, APlugInReachesTheOpenPanel)
{
    // Declared first and given to the panel as parent, so the panel is deleted with it at the end
    // of the test.
    QWidget frame;
    frame.resize(300, 400);
    auto* panel = new TwParams(&frame);
    frame.show();
    TwClip* c = place(dialogEffect(), video, 0, 4);
    // A name without extension for the single save dialog that dialogOpen asks for.
    files = {QStringLiteral("/tmp/shots/shot")};
    g_seen = Seen{};
    // dialogOpen runs within this call, so g_seen is complete when it returns.
    TwParamCtrl_ClipDataBlock* block = panel->addClip(c, true);
    ASSERT_TRUE(block);
    // Slot 53 added an entry to the selector, 49 disabled the radius field.
    EXPECT_NE(g_seen.added, -1);
    // Field 1, the radius. Its disabled state shows as a read-only line edit.
    auto* radius = dynamic_cast<TwParamCtrl_Number*>(block->findCtrl(c->data, 1, 0));
    ASSERT_TRUE(radius);
    EXPECT_TRUE(radius->number->lineEdit->isReadOnly());
    // Slot 75: the window the panel is drawn in, without making the panel native.
    EXPECT_EQ(g_seen.panelId, reinterpret_cast<void*>(frame.winId()));
    EXPECT_NE(g_seen.panelId, nullptr);
    // Asking a child widget for its window id would turn it into a native window. The host must
    // therefore take the id from the window around the panel.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(g_seen.workspaceId, reinterpret_cast<void*>(g_main->centralWidget()->effectiveWinId()));
    // Slot 63: asked over the panel with the chosen filter; the name got its extension.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parent, block);
    EXPECT_EQ(asked[0].start, QStringLiteral("shot"));
    EXPECT_EQ(g_seen.saved, 1);
    // The extension comes from the pattern in the chosen filter, *.bmp.
    EXPECT_STREQ(g_seen.name, "/tmp/shots/shot.bmp");
    // Slot 60: the media chooser over the panel, closed.
    EXPECT_EQ(g_seen.media, 0);
    EXPECT_EQ(g_seen.mediaParent, block);
}

TEST_F(HostGui, SaveNamesAndTheirLimits)
{
    QWidget frame;
    auto* panel = new TwParams(&frame);
    TwClip* c = place(dialogEffect(), video, 0, 4);
    g_seen = Seen{};
    // The panel's own callback asks for a file too, and this null answer is used up by it before
    // the rows below begin.
    files = {QString()};
    TwParamCtrl_ClipDataBlock* block = panel->addClip(c, true); // its callback's dialog is cancelled
    ASSERT_TRUE(block);
    EXPECT_EQ(g_seen.saved, 0);
    EXPECT_STREQ(g_seen.name, "shot");

    VaVavureCall call(TwParams::callType(), c);
    // Registers the block under the panel's call type. This is what makes the slots of a hand-made
    // call see an open panel.
    call.kcb()->pointers[TwParams::callType()] = block;
    t_XoHostInfo* h = call.hi();
    // With several patterns the first one supplies the extension, and (*) supplies none. The last
    // answer has 403 characters: the call reports 0 and leaves the buffer at start.
    const struct {
        QString answer;
        const char* chosen;
        int result;
        std::string stored;
    } rows[] = {
        {QStringLiteral("/d/a.b/shot"), "Bitmap (*.bmp)", 1, "/d/a.b/shot"},
        {QStringLiteral("/d/shot"), "Pictures (*.png; *.bmp)", 1, "/d/shot.png"},
        {QStringLiteral("/d/shot"), "All files (*)", 1, "/d/shot"},
        {QStringLiteral("/d/") + QString(400, QLatin1Char('x')), "All (*)", 0, "start"},
    };
    for (const auto& r : rows) {
        files = {r.answer};
        char name[TW_SAVE_NAME_SIZE] = "start";
        // Copied with its terminating zero, because the slot takes a writable character pointer.
        std::vector<char> chosen(r.chosen, r.chosen + std::strlen(r.chosen) + 1);
        EXPECT_EQ(call.table()->myFileSelectSave(h, "Save", name, "f", chosen.data()), r.result) << r.chosen;
        EXPECT_EQ(std::string(name), r.stored) << r.chosen;
    }
}

TEST_F(HostGui, OffTheGuiThreadNoWidgetIsTouched)
{
    QWidget frame;
    auto* panel = new TwParams(&frame);
    TwClip* c = place(dialogEffect(), video, 0, 4);
    files = {QString()};
    TwParamCtrl_ClipDataBlock* block = panel->addClip(c, true);
    ASSERT_TRUE(block);
    auto* radius = dynamic_cast<TwParamCtrl_Number*>(block->findCtrl(c->data, 1, 0));
    ASSERT_TRUE(radius);
    // The callback has disabled this control, so it is enabled again here. Otherwise the check at
    // the end could not tell whether the worker's call had an effect.
    radius->setEnabled(true);
    VaVavureCall call(TwParams::callType(), c);
    call.kcb()->pointers[TwParams::callType()] = block;
    t_XoHostInfo* h = call.hi();
    asked.clear();
    // An answer is ready on purpose: if the save slot reached the chooser from the worker, the
    // request would be recorded and the result would be 1.
    files = {QStringLiteral("/d/never")};
    intptr_t added = 0;
    int saved = -1, media = -1;
    // Starts as a non-null value, so the null expected below must come from the slot.
    void* id = reinterpret_cast<void*>(1);
    t_TwMedia* m = TwMediaCreate(0);
    std::thread worker([&] {
        XoHostFunctions* f = h->functions;
        added = f->myParamItemAddStr(h, 0, 0, "x", 1);
        f->myParamEnable(h, 1, 0, 0);
        char name[TW_SAVE_NAME_SIZE] = "n";
        char chosen[] = "B (*.bmp)";
        saved = f->myFileSelectSave(h, "c", name, "f", chosen);
        media = f->myMediaSelect(h, m, 0);
        id = f->myGetPtr(h, 1);
    });
    // The join comes before the checks, as the worker writes the captured variables without a
    // lock.
    worker.join();
    TwMediaDelete(m);
    EXPECT_EQ(added, -1);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(media, 0);
    EXPECT_EQ(id, nullptr);
    EXPECT_FALSE(radius->number->lineEdit->isReadOnly());
    EXPECT_TRUE(asked.empty());
}

// ---- renders outside the graph ----

TEST_F(HostGui, FramesAndSoundOfATrackAgreeWithTheGraphsOwnRender)
{
    // The same effect supplies the picture and the sound, and it covers the times 1.0 to 1.5 used
    // below.
    place(gradientEffect(), video, 0, 4);
    place(gradientEffect(), audio, 0, 4);
    VaVavureCall call;
    t_XoHostInfo* h = call.hi();
    // Size, aspect, rate and time of the host record determine what the slot renders, so the graph
    // below is given the same values.
    h->width = 64;
    h->height = 48;
    h->imageAspect = 0.75;
    h->pixelAspect = 1.0;
    h->timebase = 25;
    h->time = 1.5;
    TwVideoOne* frame = h->functions->myRenderVideoUMP(h, reinterpret_cast<struct VmTrack*>(video), nullptr);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(call.getError().isEmpty()) << call.getError().toStdString();
    EXPECT_EQ(frame->layoutId, 1);
    ASSERT_EQ(frame->width, 64u);
    ASSERT_EQ(frame->height, 48u);

    // Builds the graph for the single instant 1.5 as the reference for the slot.
    UMP_Project* graph = TwProjectToUMP(tl, 1.5, 1.5);
    ASSERT_TRUE(graph);
    std::vector<uint8_t> own(64 * 48 * 4, 0);
    QString err;
    ASSERT_EQ(graph->renderVideoToBuffer(1.5, 0, 64, 48, 1.0, 25, own.data(), 1, nullptr, 0, &err, 0), 1);
    // Compared row by row, because the frame's rows are planeBytesPerLine apart while the
    // reference buffer is packed at 64 * 4 bytes.
    for (uint32_t y = 0; y < 48; ++y)
        ASSERT_EQ(std::memcmp(frame->planeBuffer + y * frame->planeBytesPerLine, &own[y * 64 * 4], 64 * 4), 0) << y;
    // And the generator's own formula.
    const uint8_t* px = frame->planeBuffer + 5 * frame->planeBytesPerLine + 9 * 4;
    // Column 9 and row 5 give B 9 and G 5, and the time 1.5 * 10 gives R 15.
    EXPECT_EQ(px[0], 9);
    EXPECT_EQ(px[1], 5);
    EXPECT_EQ(px[2], 15);

    // Slot 71: the same picture, owned by the plug-in.
    t_XoPic* pic = h->functions->myRenderPic(h, reinterpret_cast<intptr_t>(video), 1.5);
    ASSERT_TRUE(pic);
    // This picture is compared in one piece, so its rows must follow each other without padding.
    EXPECT_EQ(std::memcmp(pic->pix32, own.data(), own.size()), 0);
    // The caller owns the picture and gives it back through the table.
    h->functions->XoPicDelete(pic);

    // Slot 105: 16-bit integers of the header's range against the graph's floats.
    h->rangeStart = 1.0;
    // The range lasts 0.1 s, which at 8000 samples per second makes the 800 samples expected
    // below.
    h->rangeEnd = 1.1;
    h->audioRate = 8000;
    h->audioChannels = 2;
    h->audioBits = 16;
    TwAudioOne* a = h->functions->myRenderAudioUMP(h, reinterpret_cast<struct VmTrack*>(video), nullptr);
    ASSERT_TRUE(a);
    EXPECT_TRUE(call.getError().isEmpty()) << call.getError().toStdString();
    EXPECT_EQ(a->layoutId, 102);
    ASSERT_EQ(a->samples, 800u);
    // Filled with NaN, which no tolerance check accepts, so a sample the graph fails to write
    // cannot pass unnoticed.
    std::vector<float> floats(800 * 2, NAN);
    ASSERT_EQ(graph->renderSoundToBuffer(1.0, 1.1, 8000, 2, 4, floats.data(), 101, nullptr, 0, &err, 0), 1);
    const auto* s16 = reinterpret_cast<const int16_t*>(a->buffer);
    // 1/16384 is two steps of a 16-bit sample, enough for differences in rounding. The quarter
    // level itself is 8192 / 32768.
    for (size_t i = 0; i < floats.size(); ++i) ASSERT_NEAR(s16[i] / 32768.0, floats[i], 1.0 / 16384) << i;
    EXPECT_NEAR(s16[100] / 32768.0, 0.25, 1.0 / 16384);
    delete graph;
    TwVideoOneDelete(frame);
    TwAudioOneDelete(a);
}

TEST_F(HostGui, RenderFailuresStillHandBackTheContainer)
{
    TwEffect* failing = makeEffect("Test/Failing", 1);
    // Reports an error of its own and returns no picture. The text has to reach the outer call
    // unchanged.
    failing->RenderVideoFunction = reinterpret_cast<void*>(+[](t_XoHostInfo* x) -> t_XoPic* {
        x->functions->TwErrorSet(x, "no picture");
        return nullptr;
    });
    place(failing, video, 0, 4);
    VaVavureCall call;
    t_XoHostInfo* h = call.hi();
    h->width = 8;
    h->height = 6;
    h->imageAspect = 0.75;
    h->time = 1.0;
    TwVideoOne* frame = h->functions->myRenderVideoUMP(h, reinterpret_cast<struct VmTrack*>(video), nullptr);
    // A frame comes back in spite of the error, so callers have to check the error text and still
    // delete the frame.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->layoutId, 1);
    EXPECT_EQ(frame->width, 8u);
    EXPECT_EQ(call.getError(), QStringLiteral("no picture"));
    TwVideoOneDelete(frame);
    // Slot 71 frees its picture on failure.
    EXPECT_EQ(h->functions->myRenderPic(h, reinterpret_cast<intptr_t>(video), 1.0), nullptr);
    // A null track is refused before anything is rendered, and in this case there is no container
    // to delete.
    for (auto* fn : {+[](t_XoHostInfo* x) { return (void*)x->functions->myRenderVideoUMP(x, nullptr, nullptr); },
                     +[](t_XoHostInfo* x) { return (void*)x->functions->myRenderAudioUMP(x, nullptr, nullptr); },
                     +[](t_XoHostInfo* x) { return (void*)x->functions->myRenderPic(x, 0, 0); }}) {
        call.setError(QString());
        EXPECT_EQ(fn(h), nullptr);
        EXPECT_EQ(call.getError(), QStringLiteral("Invalid track/timeline/project"));
    }
}

// ---- through the timelines window and the bin ----

struct WithWindows : HostGui {
    // A member, because its address is registered and has to stay valid until TearDown withdraws
    // it.
    TwUndoHooks hooks;
    // Static, as the hook lambda captures nothing and could not reach a member. SetUp empties it
    // for each test.
    static std::vector<QString>& undo()
    {
        static std::vector<QString> u;
        return u;
    }
    void SetUp() override
    {
        // The base comes first, since the project must exist before the window can show it.
        HostGui::SetUp();
        TwStoryDlg::oneCreate(nullptr);
        Vmprj = p;
        TwStoryDlg::one()->replace(p);
        undo().clear();
        hooks.hold = [](TwProject*, const QString& name) { undo().push_back(name); };
        TwSetUndoHooks(&hooks);
    }
    void TearDown() override
    {
        // Withdrawn before the windows close, so that nothing done while closing is recorded.
        TwSetUndoHooks(nullptr);
        // The windows (and their frame pools' threads) go before the timelines they show.
        TwStoryDlg::oneDelete();
        Vmprj = nullptr;
        HostGui::TearDown();
    }
    std::string tlArg(VmTimeline* t) { return "(TwTimeline *)" + addr(t); }
};

TEST_F(WithWindows, CurrentTimelinesCreateDeleteAndInUse)
{
    TwStoryDlg* s = TwStoryDlg::one();
    ASSERT_TRUE(s->tlwFind(tl));
    VmTimeline* current = nullptr;
    VmTimeline* project = nullptr;
    ASSERT_TRUE(run("*(TwTimeline **)" + addr(&current) + " = TwTimelineCurrent();"
                    "*(TwTimeline **)" + addr(&project) + " = TwProjectCurrent();"));
    EXPECT_EQ(current, tl);
    // The script stores both results through a timeline pointer, so the project is cast for the
    // comparison. Only the address counts.
    EXPECT_EQ(project, reinterpret_cast<VmTimeline*>(p));

    VmTimeline* made = nullptr;
    ASSERT_TRUE(run("*(TwTimeline **)" + addr(&made) + " = TwTimelineCreate();"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(s->tlwFind(made));
    EXPECT_EQ(s->currentWindow()->timeline(), made);
    ASSERT_EQ(undo().size(), 1u);
    // The undo step is named after the new timeline, quotation marks included.
    EXPECT_EQ(undo()[0], QStringLiteral("Add timeline \"") + made->name + QStringLiteral("\""));
    EXPECT_EQ(intOf("TwTimelineSetCurrent( " + tlArg(tl) + " )"), 1);
    EXPECT_EQ(s->currentWindow()->timeline(), tl);

    // A timeline with a tab is in use: the model form cannot reach it, the window form removes it.
    EXPECT_EQ(intOf("TwTimelineDelete( " + tlArg(made) + " )"), 1);
    // No event loop runs in the test, so work that the deletion has posted is delivered by hand
    // before the tab is looked for.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(s->tlwFind(made), nullptr);
    {
        XoAccessLocker lock;
        // The timeline must have left the project's list, not just its tab.
        for (VmTimeline* t = p->first; t; t = t->next) EXPECT_NE(t, made);
    }
    // The open project is in use: the model form refuses it.
    ASSERT_TRUE(run("TwProjectDelete( (TwProject *)" + addr(p) + " );"));
    XoAccessLocker lock;
    // The project pointer is checked for validity and not dereferenced, since a wrong deletion
    // would have left it dangling.
    EXPECT_TRUE(TwProject::isValid(p));
}

TEST_F(WithWindows, TimeTextsFollowTheCurrentWindow)
{
    TwTimelineWindow* w = TwStoryDlg::one()->currentWindow();
    ASSERT_TRUE(w);
    // Replaces the rate of 25 used without a window. At 30 frames 2.0 s is frame 60, and half a
    // second is 15 frames.
    w->preset.Timebase = 30;
    w->SetTimestyle(XO_TIME_FRAMES);
    EXPECT_EQ(intOf("TwTimeToString( 2.0 ) == \"60\""), 1);
    // The frame style set above does not apply here: this text keeps seconds and frames.
    EXPECT_EQ(intOf("TwTimeToSMPTE( 1.5 ) == \"01:15\""), 1);
    int32_t ww = 0, hh = 0;
    // Written to the window's preset, which is where the resolution reported to the script comes
    // from.
    w->preset.Width = 720;
    w->preset.Height = 576;
    EXPECT_EQ(intOf("TwTimelineResolution( " + tlArg(tl) + ", (int *)" + addr(&ww) + ", (int *)" + addr(&hh) + " )"),
              1);
    EXPECT_EQ(ww, 720);
    EXPECT_EQ(hh, 576);
}

TEST_F(WithWindows, MarkersThroughTheWindow)
{
    TwtlMark* m = nullptr;
    TwtlMark* got = nullptr;
    TwtlMark* any = nullptr;
    VmTimeline* owner = nullptr;
    // One script does all the steps, so the marker variable m can be passed from call to call. The
    // marker is created at 2.5 and moved to 3.0, and TwTlMarkerGet is used with and without a
    // timeline.
    ASSERT_TRUE(run("TwTlMarker *m = TwTlMarkerCreate( " + tlArg(tl) + ", 2.5 );"
                    "*(TwTlMarker **)" + addr(&m) + " = m;"
                    "TwTlMarkerSetTime( m, 3.0 );"
                    "*(TwTlMarker **)" + addr(&got) + " = TwTlMarkerGet( " + tlArg(tl) + ", 0 );"
                    "*(TwTlMarker **)" + addr(&any) + " = TwTlMarkerGet( 0 );"
                    "*(TwTimeline **)" + addr(&owner) + " = TwTlMarkerTimeline( m );"));
    ASSERT_TRUE(m);
    EXPECT_EQ(got, m);
    EXPECT_EQ(any, m);
    EXPECT_EQ(owner, tl);
    EXPECT_DOUBLE_EQ(m->time, 3.0);
    EXPECT_EQ(intOf("TwTlMarkerDelete( (TwTlMarker *)" + addr(m) + " )"), 1);
    // The timeline's own list must be empty too, not just the result positive.
    EXPECT_EQ(tl->marks.number(), 0);
}

TEST_F(WithWindows, AScriptOpensAPanelInItsWindowAndFillsIt)
{
    QWidget frame;
    TwClip* c = place(dialogEffect(), video, 0, 4);
    // The effect's dialog callback will ask for a file name, and this answer cancels it.
    files = {QString()};
    TwParams* panel = nullptr;
    // The panel's address is written out before the clip is set, so the test can examine the same
    // panel afterwards.
    ASSERT_TRUE(run("unsigned *w = OpenClipParamsDialog( (unsigned *)" + addr(&frame) + " );"
                    "*(unsigned **)" + addr(&panel) + " = w;"
                    "SetClipParamsDialog( w, (TwClip *)" + addr(c) + " );"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), &frame);
    EXPECT_TRUE(panel->blockOf(c));
    // A widget address that names no widget opens nothing.
    int stray = 0;
    EXPECT_EQ(intOf("OpenClipParamsDialog( (unsigned *)" + addr(&stray) + " ) == 0"), 1);
    // Without a parent: a window of its own, shown, which the main window owns.
    TwParams* own = nullptr;
    // The variable n is never assigned and so is null, which asks for a panel without a given
    // parent.
    ASSERT_TRUE(run("unsigned *n; *(unsigned **)" + addr(&own) + " = OpenClipParamsDialog( n );"));
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isWindow());
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(own->parentWidget(), g_main);
    // Deleted by hand, because its parent is the main window, which stays for the whole run.
    delete own;
}

TEST_F(WithWindows, BinTabsForScripts)
{
    TwClipBoardWindow::oneCreate(nullptr);
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    ASSERT_TRUE(bin);
    XoTabWindow* pane = nullptr;
    // Title and picture are variables that were never set, so the tab falls back on the default
    // title checked below.
    ASSERT_TRUE(run("unistring n; TwQPixmap *px; *(TwQWidget **)" + addr(&pane) + " = TwBrowserAddTabWindow( n, px );"));
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->objectName(), QStringLiteral("XoTabWindow"));
    const int at = bin->tabs->indexOf(pane);
    ASSERT_GE(at, 0);
    EXPECT_EQ(bin->tabs->tabText(at), QStringLiteral("User tab"));
    // The bin is a single shared window. The media test that follows begins by checking the
    // behaviour without it.
    TwClipBoardWindow::oneDelete();
}

// The names of the media leaves in the project tab's folder path ("" when it is missing).
QStringList binLeaves(TwClipBoardWindow* bin, const QString& path)
{
    // Descends one folder name at a time. Once a part is missing, at is null and stays null, and
    // the result is an empty list. An empty path gives the leaves of the root.
    XoCBItem* at = bin->projectTab->root;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        XoCBItem* next = nullptr;
        for (int i = 0; at && i < at->childCount(); ++i)
            if (at->child(i)->text(0) == part) next = at->child(i);
        at = next;
    }
    QStringList names;
    for (XoCBLeaf* l = at ? at->firstLeaf : nullptr; l; l = l->next) names << l->name;
    return names;
}

TEST_F(WithWindows, ScriptsAddMediaToTheBinOnceTheyEnd)
{
    VM_REQUIRE_FFMPEG();
    // The bin takes only what an input format reads: one of the test's own reads these files.
    vmtest::TestInputFormat avi("Input formats/AVI of the test", "HostGuiAvi", "avi");
    QTemporaryDir dir;
    // The blank in the names checks that a path survives the script string and the bin unbroken.
    const std::string take = dir.path().toStdString() + "/take one.avi";
    const std::string other = dir.path().toStdString() + "/take two.avi";
    // Generates two real clips of 0.2 s, since the bin has to be able to read what it takes in.
    for (const std::string& f : {take, other})
        ASSERT_EQ(vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=64x48:rate=25:duration=0.2", f})
                      .status,
                  0);
    // Without the bin window nothing is added.
    EXPECT_EQ(intOf("XoBrowserAddMedia( \"Shots\", \"" + take + "\" )"), 0);
    TwClipBoardWindow::oneCreate(nullptr);
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    ASSERT_TRUE(bin && bin->projectTab);
    // Declared outside the locked block and kept alive, because the script receives the address of
    // its characters.
    const std::u16string wide = QString::fromStdString(other).toStdU16String();
    {
        // Scripts may run under the model lock: the bin probes the file only after the script.
        XoAccessLocker lock;
        // The 1 means that the request was accepted. The leaf does not exist yet, as the check at
        // the end of this block shows.
        EXPECT_EQ(intOf("XoBrowserAddMedia( \"Shots\", \"" + take + "\" )"), 1);
        EXPECT_EQ(intOf("XoBrowserAddMedia( n, (word *)" + addr(wide.c_str()) + " )", "word *n;"), 1);
        // A missing file and a null name are refused.
        EXPECT_EQ(intOf("XoBrowserAddMedia( n, \"" + dir.path().toStdString() + "/gone.avi\" )", "string n;"), 0);
        EXPECT_EQ(intOf("XoBrowserAddMedia( n, n )", "string n;"), 0);
        EXPECT_TRUE(binLeaves(bin, QStringLiteral("Shots")).isEmpty());
    }
    // Runs the posted additions, now that the scripts have ended and the lock is released.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(binLeaves(bin, QStringLiteral("Shots")), QStringList{QStringLiteral("take one.avi")});
    // A null folder name puts the file into the folder Captured.
    EXPECT_EQ(binLeaves(bin, QStringLiteral("Captured")), QStringList{QStringLiteral("take two.avi")});
    TwClipBoardWindow::oneDelete();
}

// ---- signal and slot tables ----

QStringList ownMethods(const QMetaObject* mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == type) out << QString::fromLatin1(mo->method(i).methodSignature());
    return out;
}

TEST(Tables, SlotNineOfTheColourChooserAndSignaturesOutsideTheTables)
{
    bool live = false;
    double r = 1, g = 0, b = 0, a = 1;
    XoChooseColorDlg d(nullptr, QStringLiteral("Colour"), &live, &r, &g, &b, &a);
    const QMetaObject* mo = d.metaObject();
    // Slot 9 counted after the class's one signal.
    const int first = mo->methodOffset() + int(ownMethods(mo, QMetaMethod::Signal).size());
    ASSERT_EQ(mo->method(first + 9).methodSignature(), QByteArray("setColbars(int,int,int)"));
    int cr = 0, cg = 255, cb = 0;
    // The layout that Qt expects: the first entry is for the return value, unused here, and then
    // come the addresses of the arguments.
    void* args[] = {nullptr, &cr, &cg, &cb};
    d.qt_metacall(QMetaObject::InvokeMetaMethod, first + 9, args);
    // Pure green: full value, hue a third of the way round.
    EXPECT_DOUBLE_EQ(d.square()->vValue(), 0.0);
    // Green lies at 120 of 360 degrees, hence 1/3; the tolerance allows for the strip's own
    // resolution.
    EXPECT_NEAR(d.hueStrip()->hValue(), 1.0 / 3, 0.01);

    QObject sink;
    // String-based connections are looked up at run time, so a signature that is not in the table
    // makes connect return false. The last connection shows that a listed one works.
    EXPECT_FALSE(QObject::connect(&d, SIGNAL(colorChanged(double,double,double)), &d, SLOT(accept())));
    EXPECT_FALSE(QObject::connect(d.square(), SIGNAL(changed(double,double)), &d, SLOT(setColbars(int,int))));
    EXPECT_TRUE(QObject::connect(d.square(), SIGNAL(changed(double,double)), &d, SLOT(slotRGBChanged(double,double))));

    TwGeoTreePlus plus(nullptr);
    EXPECT_EQ(ownMethods(plus.metaObject(), QMetaMethod::Slot), QStringList{QStringLiteral("tree_selchanged()")});
    EXPECT_TRUE(ownMethods(plus.metaObject(), QMetaMethod::Signal).isEmpty());
}

// The tree frame's status line: the shapes the tree lists ("geometry" for exactly one) and how
// many of them are selected.
TEST(Tables, TreeFrameStatusLine)
{
    TwGeoTreePlus plus(nullptr);
    const struct {
        int listed, selected;
        const char* text;
    } cases[] = {
        {1, 0, "1 geometry, 0 selected"},   {0, 0, "0 geometries, 0 selected"},
        {3, 2, "3 geometries, 2 selected"}, {1, 1, "1 geometry, 1 selected"},
        {2, 1, "2 geometries, 1 selected"}, {12, 12, "12 geometries, 12 selected"},
    };
    for (const auto& c : cases) {
        // The counters are set directly and the signal is emitted by hand, so the status line is
        // tested without building any shapes.
        plus.tree()->geometries = c.listed;
        plus.tree()->selectedGeometries = c.selected;
        emit plus.tree()->selchanged();
        EXPECT_EQ(plus.countLine()->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(HostGui, GeoHullOfTheTopLevelShapesAgreesWithAPythonHull)
{
    vmtest::shapeTypes();
    // A triangle and a quadrilateral that lie apart, with negative coordinates, so that each edge
    // of the common box is decided by a single point.
    const std::vector<std::vector<std::array<double, 2>>> shapes = {
        {{{-12.5, 4}}, {{30, 7.25}}, {{3, 44}}}, {{{100, -8}}, {{140, -3}}, {{120, 20}}, {{101, 2}}}};
    std::string input;
    {
        XoAccessLocker lock;
        for (const auto& pts : shapes) {
            TwGeo* c = TwGeoContourCreateEmpty(tl, "C", 0);
            for (const auto& pt : pts) {
                TwGeo* v = TwGeoVertexCreate();
                TwGeoVertex::Scale(v, 1, 1, 0, 1);
                // The vertex joins the timeline before it gets its position and is linked to the
                // contour.
                tl->geoAdd(v);
                v->posSet(0, pt[0], pt[1], 0, 0);
                TwGeoContourVertexAdd(c, v);
                v->link(c, 0, 1);
                // to_string keeps six decimals, which is exact for these coordinates, so the
                // reference works on the same points.
                input += std::to_string(pt[0]) + " " + std::to_string(pt[1]) + " ";
            }
            TwGeoContour::setClosed(c, true);
            input += "\n";
        }
    }
    // Counted from the timeline's list of top-level shapes, because that number is what the script
    // function is expected to return.
    int top = 0;
    {
        XoAccessLocker lock;
        for (TwGeo* g = tl->geoFirst; g; g = g->next) ++top;
    }
    double box[4] = {};
    EXPECT_EQ(intOf("TwTimelineGeoHull( (TwTimeline *)" + addr(tl) + ", 0.0, (double *)" + addr(box) + " )"), top);
    QProcess py;
    py.start(QStringLiteral(VM_PYTHON), {QStringLiteral(VM_HULL_REF)});
    // The reference script computes the box from the same points, one contour per line, and prints
    // four numbers in the order of the box.
    ASSERT_TRUE(py.waitForStarted());
    py.write(input.c_str());
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished());
    const QStringList judged = QString::fromLatin1(py.readAllStandardOutput()).split(u' ');
    ASSERT_EQ(judged.size(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], judged[k].toDouble(), 1e-9) << k;
}

} // namespace
