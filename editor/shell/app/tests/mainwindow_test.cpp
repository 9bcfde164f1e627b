// The main window driven in its own process, offscreen, with a temporary home and program
// folder: start-up, stage 2's branches with scripted answers, menus as they open, the project
// and timeline commands, the exit question, the splash and about window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "oformat.h"
#include "tools.h"
#include "twobserver.h"
#include "twoutputpreset.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twparamctrl.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "xodiskframepool.h"
#include "twtimelinewindow.h"
#include "xotimescale.h"
#include "xotimesegwindow.h"
#include "vavavure.h"
#include "vmevents.h"
#include "kernelcall.h"
#include "twtunemedias.h"
#include "twclipboardwindow.h"
#include "xoclipboard.h"
#include "twmedia.h"
#include "xobinviews.h"
#include "twwinarranger.h"
#include "twwingeo.h"
#include "vmhostinfo.h"
#include "vmmain.h"
#include "vmscripted.h"
#include "vmshellrules.h"
#include "xoabout.h"
#include "xoobjinfo.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xolog.h"
#include "xopaths.h"
#include "xopreflook.h"
#include "xoprefs.h"
#include "xoprefsdlg.h"
#include "xochoosecolor.h"
#include "xonumber.h"
#include "xoprompter.h"
#include "xorecover.h"
#include "xoshellsvc.h"
#if VM_MAINWIN_PREVIEW
#include "vmpreview.h"
#include "xotrimbar.h"
#endif
#if VM_MAINWIN_MPLAYER
#include "twmediaplayer.h"
#include "twtrimctrl.h"
#include "xotrimbar.h"
#endif

extern VaVavure* Vmkernel;

namespace {

std::string g_home, g_program;

// The application object's fields as its constructor left them (main takes them before it sets
// anything).
struct AppFields {
    std::string prjfile;
    int batchmode, extlog, nosplash, badswitch, exitcode;
    bool exiting;
} g_constructed;

struct Question {
    QString caption, text;
    QStringList buttons;
    int defaultButton, escapeButton;
    QWidget* parent;
};
std::vector<Question> g_asked;
std::deque<QString> g_answers; // button texts, in order; none left: the default button
std::deque<QString> g_files;   // answers of the file dialogs; none left: cancel
std::vector<VmFileAsk> g_fileAsks;

int scripted(const XoPrompt& q)
{
    g_asked.push_back({q.caption, q.text, q.buttons, q.defaultButton, q.escapeButton, q.parent});
    if (g_answers.empty()) return q.defaultButton;
    const int at = VmMatchAnswer(q, g_answers.front());
    g_answers.pop_front();
    return at >= 0 ? at : q.defaultButton;
}

std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string tempDir() { return pathTempPath(nullptr); }

std::vector<std::string> savFiles()
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tempDir()))
        if (e.path().extension() == ".sav") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList texts(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

int timelines(TwStoryDlg* s)
{
    int n = 0;
    for (TwTimelineWindow* w = s->firstWindow(); w; w = w->next) ++n;
    return n;
}

struct MainWindowTest : ::testing::Test {
    VmMainWindow* w = nullptr;

    void SetUp() override
    {
        g_asked.clear();
        g_answers.clear();
        g_files.clear();
        g_fileAsks.clear();
        XoSetPrompter(&scripted);
        VmSetFileChooser([](const VmFileAsk& a) {
            g_fileAsks.push_back(a);
            if (g_files.empty()) return QString();
            const QString f = g_files.front();
            g_files.pop_front();
            return f;
        });
        VmApp->exiting = false;
        VmApp->exitcode = 0;
        VmApp->batchmode = 0;
        VmApp->prjfile[0] = 0;
        std::filesystem::remove(g_home + "/vmedit.log");
    }
    void TearDown() override
    {
        if (w) {
            if (!VmApp->exiting) {
                g_answers.assign({QStringLiteral("Close without saving")});
                w->applicationExit();
            }
            delete w;
            w = nullptr;
        }
        // A batch window leaves the windows' batch flags on.
        TwClipBoardWindow::batch = false;
        TwTimelineWindow::batch = false;
        Vmhist.clear();
        for (const std::string& f : savFiles()) std::filesystem::remove(tempDir() + "/" + f);
        std::filesystem::remove(g_home + "/.vmedit");
        std::filesystem::remove(g_program + "/.vmedit");
    }
    // Builds the window and runs the event loop until stage 2 has ended.
    void start()
    {
        w = new VmMainWindow;
        for (int i = 0; i < 200 && !w->started() && !VmApp->exiting; ++i) QTest::qWait(10);
    }
    std::string log() { return readText(g_home + "/vmedit.log"); }
    TwStoryDlg* story() { return TwStoryDlg::one(); }
};

TEST_F(MainWindowTest, StartupWithoutConfigurationGivesAFreshProject)
{
    Log->level = 1;
    start();
    Log->level = 0;
    ASSERT_TRUE(w->started());
    const std::string l = log();
    for (const char* line :
         {"Velmira v5.5.7 started, ", "Main cfg file loaded: '", "User cfg file loaded: '", "0 libraries loaded",
          "Default output preset created", "Timeline initialized", "0 tools registered", "Ready"})
        EXPECT_NE(l.find(line), std::string::npos) << line << "\n" << l;
    EXPECT_LT(l.find("Main cfg file loaded"), l.find("User cfg file loaded"));
    EXPECT_EQ(l.find("Loading language file"), std::string::npos) << l; // English is built in
    EXPECT_EQ(w->windowTitle(), QStringLiteral("[Untitled] - Velmira 5.5.7"));
    QStringList bar;
    for (QAction* a : w->menuBar()->actions())
        if (!a->isSeparator()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&Edit", "&Timeline", "T&ools", "&Windows", "&Help"}));
    EXPECT_FALSE(w->toolsMenu->isEnabled());
    EXPECT_EQ(RecentFiles[0][0], 0);
    // The fresh project: one timeline of V1, V2 and A1, counted as saved.
    ASSERT_TRUE(Vmprj && story());
    ASSERT_EQ(timelines(story()), 1);
    VmTimeline* tl = Vmprj->first;
    ASSERT_TRUE(tl);
    QStringList tracks;
    for (VmTrack* t = tl->bottom; t; t = t->above) tracks << t->name;
    tracks.sort();
    EXPECT_EQ(tracks, (QStringList{"A1", "V1", "V2"}));
    EXPECT_TRUE(story()->isProjectSaved());
    // The default preset, without any output format loaded.
    ASSERT_TRUE(TwOutputPreset::list);
    EXPECT_EQ(TwOutputPreset::list->Name, QStringLiteral("Default"));
    // Plug-ins see the interface's header fields.
    VaVavureCall call;
    EXPECT_STREQ(call.hi()->productName, "Velmira");
    EXPECT_EQ(call.hi()->hostVersion, 5507);
    EXPECT_EQ(std::string(call.hi()->language, 2), "EN");
    EXPECT_EQ(call.hi()->languageEnd, 0);
    EXPECT_TRUE(g_asked.empty());
}

// Without the extended log only the plain lines of start-up reach the log; its debug lines (the
// two configuration files, undo texts, "Wait...") are written only with /D.
TEST_F(MainWindowTest, WithoutTheExtendedLogTheDebugLinesOfStartupAreLeftOut)
{
    ASSERT_EQ(Log->level, 0);
    start();
    ASSERT_TRUE(w->started());
    const std::string l = log();
    for (const char* line : {"Velmira v5.5.7 started, ", "Timeline initialized", "Ready"})
        EXPECT_NE(l.find(line), std::string::npos) << line << "\n" << l;
    for (const char* line : {"Main cfg file loaded", "User cfg file loaded", "Undo stings ready", "Wait..."})
        EXPECT_EQ(l.find(line), std::string::npos) << line << "\n" << l;
}

// Outside batch mode the timeline's frame pool renders in the background when it is asked to.
TEST_F(MainWindowTest, AnInteractiveRunRendersInTheBackground)
{
    start();
    ASSERT_TRUE(story() && story()->currentWindow());
    TwTimelineWindow* tw = story()->currentWindow();
    ASSERT_TRUE(tw->framePool());
    tw->setBackgroundRendering(false);
    EXPECT_FALSE(tw->framePool()->enabled);
    tw->setBackgroundRendering(true);
    EXPECT_TRUE(tw->framePool()->enabled);
    EXPECT_TRUE(tw->backgroundRendering());
}

// The preferences' look reaches the effects window's controls colour by colour, font by font.
TEST_F(MainWindowTest, ThePreferencesLookReachesTheParameterControls)
{
    start();
    ASSERT_TRUE(XoPrefsLook.setLook);
    QColor c[8];
    for (int i = 0; i < 8; ++i) c[i] = QColor(10 + i, 20 + 2 * i, 30 + 3 * i);
    const QFont f[2] = {QFont(QStringLiteral("Courier"), 11), QFont(QStringLiteral("Times"), 13)};
    XoPrefsLook.setLook(c, f);
    const QColor got[8] = {TwParamCtrl::TWPC_PARAMDLG_BACK,      TwParamCtrl::TWPC_PARAMCTRL_LINE,
                           TwParamCtrl::TWPC_PARAMCTRL_NAMETEXT, TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT,
                           TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK, TwParamCtrl::TWPC_PARAMCTRL_BACK,
                           TwParamCtrl::TWPC_PARAMCTRL_ACTIVE,   TwParamCtrl::TWPC_PARAMCTRL_ACTIVETEXT};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c[i]) << i;
    EXPECT_EQ(TwParamCtrl::TWPF_PARAMCTRL_NAME.family(), QStringLiteral("Courier"));
    EXPECT_EQ(TwParamCtrl::TWPF_PARAMCTRL_VALUE.family(), QStringLiteral("Times"));
}

// The timelines window's time style reaches the effects window, the preview and the media player.
TEST_F(MainWindowTest, TheTimeStyleReachesEffectsPreviewAndPlayer)
{
    start();
    ASSERT_TRUE(story() && TwParamDlg::one());
    auto styles = [] {
        std::vector<int> s{int(TwParamDlg::one()->panel()->timestyle)};
#if VM_MAINWIN_PREVIEW
        s.push_back(VmPreviewWindow::one() ? int(VmPreviewWindow::one()->trimBar()->timeStyle()) : -1);
#endif
#if VM_MAINWIN_MPLAYER
        s.push_back(TwMediaPlayer::one() ? int(TwMediaPlayer::one()->trimCtrl()->trimBar()->timeStyle()) : -1);
#endif
        return s;
    };
    for (XoTimeStyle st : {XO_TIME_SECONDS, XO_TIME_FRAMES, XO_TIME_SMPTE}) {
        story()->setTimestyle(st);
        const std::vector<int> got = styles();
        EXPECT_EQ(got, std::vector<int>(got.size(), int(st))) << int(st);
    }
}

// The editor's palette: the two greys, Light and Base darker in the active and inactive groups,
// the disabled group as the toolkit derives it.
TEST(Palette, TwoGreysWithLightAndBaseDarkened)
{
    const QPalette before = QApplication::palette();
    vmInstallPalette();
    const QPalette p = QApplication::palette();
    const QPalette plain(QColor(174, 174, 178), QColor(144, 144, 148));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(p.color(g, QPalette::Button), QColor(174, 174, 178)) << g;
        EXPECT_EQ(p.color(g, QPalette::Window), QColor(144, 144, 148)) << g;
        const bool dark = g != QPalette::Disabled;
        EXPECT_EQ(p.color(g, QPalette::Light), dark ? plain.color(g, QPalette::Light).darker(110) : plain.color(g, QPalette::Light)) << g;
        EXPECT_EQ(p.color(g, QPalette::Base), dark ? plain.color(g, QPalette::Base).darker(115) : plain.color(g, QPalette::Base)) << g;
        EXPECT_EQ(p.color(g, QPalette::Text), plain.color(g, QPalette::Text)) << g;
    }
    // the light background's base is white, darkened by 115 (65535 * 100 / 115 in sixteen bits)
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Base).rgb(), qRgb(222, 222, 222));
    QApplication::setPalette(before);
}

// Scripted answers: each question takes the button named next (ampersands, case and spacing
// aside); a name that matches no button, and questions past the list, take the unattended answer
// (the Escape button); "(dialog)" runs the asker's own dialog when it has one.
TEST(ScriptedAnswers, NamedButtonsInTurnThenTheUnattendedAnswer)
{
    const XoPrompter before = XoSetPrompter(nullptr);
    qputenv("VMEDIT_ANSWERS", "  &SAVE |Nothing|(dialog)|(dialog)|close   without saving");
    VmInstallScriptedAnswers(false);
    XoPrompt q;
    q.caption = QStringLiteral("Question");
    q.buttons = {QStringLiteral("&Save"), QStringLiteral("Close &without saving"), QStringLiteral("Cancel")};
    q.defaultButton = 1;
    q.escapeButton = 2;
    EXPECT_EQ(XoAsk(q), 0);                   // the first button, named
    EXPECT_EQ(XoAsk(q), 2);                   // no such button: Escape's
    EXPECT_EQ(XoAsk(q), 2);                   // no dialog to run: a name like any other
    q.dialog = [] { return 1; };
    EXPECT_EQ(XoAsk(q), 1);                   // the dialog's answer
    q.dialog = nullptr;
    EXPECT_EQ(XoAsk(q), 1);
    EXPECT_EQ(XoAsk(q), 2);                   // the list used up
    XoPrompt none;
    EXPECT_EQ(VmMatchAnswer(none, QStringLiteral("OK")), -1);
    EXPECT_EQ(VmMatchAnswer(q, QString()), -1);
    qunsetenv("VMEDIT_ANSWERS");
    VmSetFileChooser(nullptr);
    XoSetPrompter(before);
}

TEST_F(MainWindowTest, RecentFilesFromTheStoreWithoutGaps)
{
    const std::string big(384, 'x');
    const std::string text =
        "sRecentFiles={\n  tFile2=\"/p/two.vmpf\"\n  tFile7=\"/p/seven.vmpf\"\n  tFile0=\"" + big + "\"\n}\n";
    void* cfg = InifAlloc();
    ASSERT_TRUE(InifLoadText(cfg, text.data(), text.size()));
    EXPECT_EQ(vmLoadRecentFiles(cfg), 2);
    EXPECT_STREQ(RecentFiles[0], "/p/two.vmpf");
    EXPECT_STREQ(RecentFiles[1], "/p/seven.vmpf");
    EXPECT_EQ(RecentFiles[2][0], 0);
    InifFree(cfg);

    // The user's file wins over the program folder's; the submenu shows the list.
    writeText(g_program + "/.vmedit", "sRecentFiles={\n  tFile0=\"/p/main.vmpf\"\n  tFile1=\"/p/other.vmpf\"\n}\n");
    writeText(g_home + "/.vmedit", "sRecentFiles={\n  tFile0=\"/p/user.vmpf\"\n}\n");
    start();
    emit w->recentMenu->aboutToShow();
    EXPECT_EQ(texts(w->recentMenu), (QStringList{"&1  /p/user.vmpf", "&2  /p/other.vmpf"}));
    EXPECT_EQ(w->recentMenu->actions().at(1)->data().toInt(), 1);
}

TEST_F(MainWindowTest, RecentFilesTakeAllSixteenKeysAndNamesOf383Characters)
{
    // Keys 0 to 15 all stored: the list is full and the last key is read; a key 16 is not.
    std::string text = "sRecentFiles={\n";
    for (int i = 0; i <= 16; ++i) text += "  tFile" + std::to_string(i) + "=\"/p/f" + std::to_string(i) + ".vmpf\"\n";
    text += "}\n";
    void* cfg = InifAlloc();
    ASSERT_TRUE(InifLoadText(cfg, text.data(), text.size()));
    EXPECT_EQ(vmLoadRecentFiles(cfg), 16);
    EXPECT_STREQ(RecentFiles[0], "/p/f0.vmpf");
    EXPECT_STREQ(RecentFiles[15], "/p/f15.vmpf");
    InifFree(cfg);

    // 383 characters fit with the terminating zero, 384 do not; an empty name leaves no gap.
    const std::string fits(383, 'a'), over(384, 'b');
    text = "sRecentFiles={\n  tFile1=\"\"\n  tFile3=\"" + over + "\"\n  tFile5=\"" + fits + "\"\n}\n";
    cfg = InifAlloc();
    ASSERT_TRUE(InifLoadText(cfg, text.data(), text.size()));
    EXPECT_EQ(vmLoadRecentFiles(cfg), 1);
    EXPECT_EQ(std::string(RecentFiles[0]), fits);
    EXPECT_EQ(RecentFiles[1][0], 0);
    InifFree(cfg);
}

// The submenu lists up to all sixteen entries, up to the first empty one; an empty entry loads
// nothing.
TEST_F(MainWindowTest, RecentMenuListsSixteenAndAnEmptyEntryLoadsNothing)
{
    start();
    std::memset(RecentFiles, 0, sizeof RecentFiles);
    for (int i = 0; i < XO_RECENT_COUNT; ++i) std::snprintf(RecentFiles[i], XO_RECENT_SIZE, "/p/r%d.vmpf", i);
    emit w->recentMenu->aboutToShow();
    QStringList all = texts(w->recentMenu);
    ASSERT_EQ(all.size(), 16);
    EXPECT_EQ(all.last(), "&16  /p/r15.vmpf");
    std::memset(RecentFiles[3], 0, XO_RECENT_SIZE);
    emit w->recentMenu->aboutToShow();
    EXPECT_EQ(texts(w->recentMenu).size(), 3);
    g_asked.clear();
    w->recentselected(3);
    w->recentselected(-1);
    w->recentselected(XO_RECENT_COUNT);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(story()->projectFileName()[0], 0);
    std::memset(RecentFiles, 0, sizeof RecentFiles);
}

TEST_F(MainWindowTest, SaveAsNamesAndBackups)
{
    struct Row {
        const char* typed;
        const char* saved;
    } rows[] = {{"clip", "clip.vmpf"},
                {"clip.txt", "clip.txt"},
                {"clip.", "clip."},
                {"CLIP.VmPf", "CLIP.VmPf"},
                {"/home/u/a.b/clip", "/home/u/a.b/clip.vmpf"},
                {"a:b", "a:b.vmpf"},
                {"a\\b", "a\\b.vmpf"},
                {".clip", ".clip"},
                {":clip", ":clip.vmpf"},
                {"c", "c.vmpf"}};
    for (const Row& r : rows) EXPECT_EQ(vmProjectFileName(QString::fromLatin1(r.typed)), QString::fromLatin1(r.saved));
    EXPECT_EQ(vmBackupName("/d/clip.vmpf"), QStringLiteral("/d/clip.vmpf.bak"));
    EXPECT_NE(vmBackupName("/d/clip.vmpf"), vmBackupName("/d/clip.txt"));

    start();
    const QString dir = QString::fromStdString(g_home);
    const QString clip = dir + "/clip.vmpf";
    writeText(clip.toStdString(), "old project");
    writeText((clip + ".bak").toStdString(), "older backup");
    // Enter at the overwrite question is Cancel: the dialog opens again with the same start.
    g_files.assign({dir + "/clip", dir + "/clip"});
    g_answers.assign({QStringLiteral("Cancel"), QStringLiteral("Overwrite")});
    EXPECT_EQ(w->askProjectFilename(QStringLiteral("/start/name.vmpf"), true), clip);
    ASSERT_EQ(g_fileAsks.size(), 2u);
    EXPECT_EQ(g_fileAsks[1].start, QStringLiteral("/start/name.vmpf"));
    EXPECT_EQ(g_fileAsks[0].caption, QStringLiteral("Save project as"));
    EXPECT_EQ(g_fileAsks[0].filter, QStringLiteral("Velmira project   (*.vmpf)"));
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0].text,
              "Specified file already exists\n'" + clip + "'\n\nAre you sure you want to overwrite it ?");
    EXPECT_EQ(g_asked[0].defaultButton, 1);
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_EQ(readText((clip + ".bak").toStdString()), "old project");

    // The save the exit question offers asks before replacing as well; Save As writes it.
    writeText(clip.toStdString(), "again");
    g_asked.clear();
    g_files.assign({clip});
    g_answers.assign({QStringLiteral("Overwrite")});
    EXPECT_EQ(w->askProjectFilename(QString(), false), clip);
    EXPECT_EQ(g_asked.size(), 1u);
    g_files.assign({clip});
    g_answers.assign({QStringLiteral("Overwrite")});
    w->saveAs();
    EXPECT_EQ(QString::fromLocal8Bit(story()->projectFileName()), clip);
    EXPECT_TRUE(story()->isProjectSaved());
    EXPECT_NE(readText(clip.toStdString()), "again");
    EXPECT_EQ(readText((clip + ".bak").toStdString()), "again");

    // The backup's name is taken by a folder that holds a file: the rename fails and is said;
    // Continue gives the name (no backup), Cancel none, and the file stays as it was.
    std::filesystem::remove(clip.toStdString() + ".bak");
    std::filesystem::create_directory(clip.toStdString() + ".bak");
    writeText(clip.toStdString() + ".bak/inside", "kept");
    writeText(clip.toStdString(), "current");
    for (const char* answer : {"Continue", "Cancel"}) {
        SCOPED_TRACE(answer);
        g_asked.clear();
        g_files.assign({clip});
        g_answers.assign({QStringLiteral("Overwrite"), QString::fromLatin1(answer)});
        EXPECT_EQ(w->askProjectFilename(QString(), true), answer[1] == 'o' ? clip : QString());
        ASSERT_EQ(g_asked.size(), 2u);
        EXPECT_TRUE(g_asked[1].text.startsWith("Could not rename existing\n'" + clip + "'\nto\n'" + clip + ".bak'\n\n"))
            << g_asked[1].text.toStdString();
        EXPECT_EQ(g_asked[1].buttons, (QStringList{QStringLiteral("Co&ntinue"), QStringLiteral("&Cancel")}));
        EXPECT_EQ(g_asked[1].defaultButton, 1);
        EXPECT_EQ(readText(clip.toStdString()), "current");
    }
    std::filesystem::remove_all(clip.toStdString() + ".bak");
}

TEST_F(MainWindowTest, MenusAsTheyOpen)
{
    start();
    ASSERT_TRUE(story());
    // File: Save and Save As follow the shown timelines; Recent follows the list.
    std::memset(RecentFiles, 0, sizeof RecentFiles);
    emit w->fileMenu->aboutToShow();
    EXPECT_TRUE(PrefActs[ACT_FILE_SAVE]->isEnabled());
    EXPECT_FALSE(idFileRecent->isEnabled());
    std::strcpy(RecentFiles[0], "/tmp/one.vmpf"); // a list of one
    emit w->fileMenu->aboutToShow();
    EXPECT_TRUE(idFileRecent->isEnabled());
    std::memset(RecentFiles, 0, sizeof RecentFiles);
    // Edit with no tool window active: Undo, Redo, a separator and Preferences.
    w->arranger->activateWindow(nullptr);
    emit w->editMenu->aboutToShow();
    EXPECT_EQ(texts(w->editMenu).size(), 4);
    EXPECT_EQ(texts(w->editMenu).last(), QStringLiteral("&Preferences..."));
    // At the first step Undo is off and names it; after an edit Redo is off at the newest.
    EXPECT_FALSE(PrefActs[ACT_EDIT_UNDO]->isEnabled());
    EXPECT_EQ(PrefActs[ACT_EDIT_UNDO]->text(), QStringLiteral("&Undo New project"));
    EXPECT_EQ(PrefActs[ACT_EDIT_REDO]->text(), QStringLiteral("&Redo "));
    w->newTimeline();
    emit w->editMenu->aboutToShow();
    EXPECT_TRUE(PrefActs[ACT_EDIT_UNDO]->isEnabled());
    EXPECT_FALSE(PrefActs[ACT_EDIT_REDO]->isEnabled());
    EXPECT_EQ(PrefActs[ACT_EDIT_UNDO]->text(), QStringLiteral("&Undo Add timeline \"Timeline 02\""));
    w->undo();
    emit w->editMenu->aboutToShow();
    EXPECT_TRUE(PrefActs[ACT_EDIT_REDO]->isEnabled());
    EXPECT_EQ(PrefActs[ACT_EDIT_REDO]->text(), QStringLiteral("&Redo Add timeline \"Timeline 02\""));
    // With the timelines window active the four Edit actions are in the menu.
    w->arranger->activateWindow(story());
    emit w->editMenu->aboutToShow();
    EXPECT_TRUE(texts(w->editMenu).contains(QStringLiteral("C&ut")));
    // No timeline shown: Save and Save As are off.
    while (story()->firstWindow()) story()->removeTimeline(story()->firstWindow());
    emit w->fileMenu->aboutToShow();
    EXPECT_FALSE(PrefActs[ACT_FILE_SAVE]->isEnabled());
    EXPECT_FALSE(PrefActs[ACT_FILE_SAVEAS]->isEnabled());
    // Windows: the timelines window, checked while shown, and the arranging entry.
    emit w->windowsMenu->aboutToShow();
    EXPECT_TRUE(texts(w->windowsMenu).contains(QStringLiteral("Timeline")));
    EXPECT_EQ(texts(w->windowsMenu).last(), QStringLiteral("&Arrange windows"));
}

// The undo history's warnings are boxes on the main window: Undo at the first step says
// "No undo" over it.
TEST_F(MainWindowTest, HistoryBoxesSitOnTheMainWindow)
{
    start();
    ASSERT_TRUE(story());
    g_asked.clear();
    w->undo();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].caption, QStringLiteral("Editing History"));
    EXPECT_EQ(g_asked[0].text, QStringLiteral("No undo"));
    EXPECT_EQ(g_asked[0].parent, static_cast<QWidget*>(VmMAINwnd));
}

// The File menu top to bottom, with the one key of its own entries: Ctrl+I for Import.
TEST_F(MainWindowTest, FileMenuEntriesInOrderWithTheirKeys)
{
    start();
    struct Row {
        QAction* action; // null: a separator
        QKeySequence key;
    } rows[] = {
        {PrefActs[ACT_FILE_NEW], PrefActs[ACT_FILE_NEW]->shortcut()},
        {PrefActs[ACT_FILE_OPEN], PrefActs[ACT_FILE_OPEN]->shortcut()},
        {PrefActs[ACT_FILE_SAVE], PrefActs[ACT_FILE_SAVE]->shortcut()},
        {PrefActs[ACT_FILE_SAVEAS], PrefActs[ACT_FILE_SAVEAS]->shortcut()},
        {nullptr, {}},
        {idFileImport, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {idFileMissingMedia, QKeySequence()},
        {nullptr, {}},
        {idFileRecent, QKeySequence()},
        {nullptr, {}},
        {PrefActs[ACT_FILE_EXIT], PrefActs[ACT_FILE_EXIT]->shortcut()},
    };
    const QList<QAction*> shown = w->fileMenu->actions();
    ASSERT_EQ(shown.size(), qsizetype(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        if (!rows[i].action) {
            EXPECT_TRUE(shown[qsizetype(i)]->isSeparator());
            continue;
        }
        EXPECT_EQ(shown[qsizetype(i)], rows[i].action);
        EXPECT_EQ(shown[qsizetype(i)]->shortcut(), rows[i].key);
    }
    EXPECT_EQ(idFileImport->text(), QStringLiteral("&Import..."));
    EXPECT_EQ(idFileMissingMedia->text(), QStringLiteral("&Missing media..."));
    EXPECT_EQ(idFileRecent->text(), QStringLiteral("&Recent files"));
}

TEST_F(MainWindowTest, TimelineCommands)
{
    start();
    ASSERT_TRUE(story() && Vmprj);
    w->newTimeline(); // id 2
    w->newTimeline(); // id 3
    ASSERT_EQ(timelines(story()), 3);
    // Delete the one with id 2: the gap is filled by the next new timeline, appended at the end.
    TwTimelineWindow* second = story()->firstWindow()->next;
    QMetaObject::invokeMethod(story(), "currentTimelineChanged", Q_ARG(QWidget*, second));
    w->deleteTimeline();
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Delete timeline \"Timeline 02\""));
    w->newTimeline();
    TwTimelineWindow* last = story()->firstWindow();
    while (last->next) last = last->next;
    ASSERT_TRUE(last->timeline());
    EXPECT_EQ(last->timeline()->id, 2u);
    EXPECT_EQ(last->timeline()->name, QStringLiteral("Timeline 02"));
    EXPECT_EQ(story()->currentWindow(), last);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Add timeline \"Timeline 02\""));
    EXPECT_FALSE(story()->isProjectSaved());
    // Two video tracks and one audio track, from the top.
    QStringList tracks;
    for (VmTrack* tr = last->timeline()->upperTrack(); tr; tr = tr->below) tracks << tr->name;
    EXPECT_EQ(tracks, (QStringList{QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("A1")}));
    // Down to one; the last one is refused with a box and no undo step.
    w->deleteTimeline();
    w->deleteTimeline();
    ASSERT_EQ(timelines(story()), 1);
    const int step = Vmhist.number;
    g_asked.clear();
    w->deleteTimeline();
    EXPECT_EQ(timelines(story()), 1);
    EXPECT_EQ(Vmhist.number, step);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].caption, QStringLiteral("Velmira"));
    EXPECT_EQ(g_asked[0].text, QStringLiteral("Cannot delete last timeline.\nAt least one timeline should exist."));
    // A stored default format reaches new timelines.
    const int width = 640;
    InifSet(MAINcfg, "DefaultTimelineParams", "Width", INIF_INT, &width, 4);
    w->newTimeline();
    TwTimelineHostData* hd = TwTimelineHostDataOf(story()->currentWindow()->timeline());
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->preset.Width, 640u);
}

TEST_F(MainWindowTest, ProjectCommandsKeepTheSavedMarkOfAFailedLoad)
{
    start();
    ASSERT_TRUE(story());
    const std::string good = g_home + "/good.vmpf";
    ASSERT_TRUE(story()->savefilename(QString::fromStdString(good)));
    w->newTimeline(); // modified
    const int mark = story()->savedMark();
    const std::string bad = g_home + "/bad.vmpf";
    writeText(bad, "not a project at all");
    // Load: the save question first (answered: close without saving), then the dialog.
    g_answers.assign({QStringLiteral("Close without saving")});
    g_files.assign({QString::fromStdString(bad)});
    w->load();
    ASSERT_FALSE(g_fileAsks.empty());
    EXPECT_EQ(g_fileAsks[0].caption, QStringLiteral("Load project file"));
    EXPECT_EQ(g_fileAsks[0].start, QString::fromStdString(g_home));
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(g_asked.back().caption, QStringLiteral("Project loading failed"));
    EXPECT_TRUE(g_asked.back().text.startsWith(QString::fromStdString("File '" + bad + "' loading error:\n\n")));
    EXPECT_EQ(story()->savedMark(), mark);
    EXPECT_FALSE(story()->isProjectSaved());
    // A good load counts as saved; New makes the start project and one more step.
    g_answers.assign({QStringLiteral("Close without saving")});
    g_files.assign({QString::fromStdString(good)});
    w->load();
    EXPECT_TRUE(story()->isProjectSaved());
    EXPECT_EQ(timelines(story()), 1);
    w->newProject();
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("New project"));
    EXPECT_TRUE(story()->isProjectSaved());
    EXPECT_EQ(story()->projectFileName()[0], 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("[Untitled] - Velmira 5.5.7"));
    // Recent entry 0 is the good file: loading it asks nothing of a saved project.
    g_asked.clear();
    w->recentselected(0);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(QString::fromLocal8Bit(story()->projectFileName()), QString::fromStdString(good));
}

// The first timeline record of a saved project damaged: the size of its first inner record
// runs past the timeline record's end.
std::string damageFirstTimeline(std::string b)
{
    auto u16 = [&](size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return size_t(u16(at)) | size_t(u16(at + 2)) << 16; };
    for (size_t at = 0; at + 6 <= b.size(); at += u32(at + 2)) {
        if (u32(at + 2) < 6) break;
        if (u16(at) != 0xBF00) continue;
        for (size_t sub = at + 6; sub + 6 <= at + u32(at + 2); sub += u32(sub + 2)) {
            if (u32(sub + 2) < 6) break;
            if (u16(sub) != 0xBF01) continue;
            const size_t size = u32(sub + 2), inner = sub + 6;
            if (size < 12) break;
            for (int i = 0; i < 4; ++i) b[inner + 2 + i] = char((size >> (8 * i)) & 0xff);
            return b;
        }
    }
    ADD_FAILURE() << "no timeline record";
    return b;
}

// Import takes what can be read of a project whose first timeline is damaged: the project read so
// far replaces the open one, with its undo point. A plain load of the same file shows the failure
// box, keeps the open project and records nothing.
TEST_F(MainWindowTest, ImportShowsTheReadablePartOfADamagedProject)
{
    start();
    ASSERT_TRUE(story());
    w->newTimeline();
    const std::string good = g_home + "/two.vmpf";
    ASSERT_TRUE(story()->savefilename(QString::fromStdString(good)));
    const std::string bad = g_home + "/damaged.vmpf";
    writeText(bad, damageFirstTimeline(readText(good)));
    w->newTimeline(); // the open project: three timelines, modified
    ASSERT_EQ(timelines(story()), 3);
    TwProject* open = Vmprj;
    const int step = Vmhist.number;

    g_answers.assign({QStringLiteral("Close without saving")});
    g_files.assign({QString::fromStdString(bad)});
    w->load();
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(g_asked.back().caption, QStringLiteral("Project loading failed"));
    EXPECT_EQ(Vmprj, open);
    EXPECT_EQ(timelines(story()), 3);
    EXPECT_EQ(Vmhist.number, step);

    g_asked.clear();
    g_fileAsks.clear();
    g_answers.assign({QStringLiteral("Close without saving")});
    g_files.assign({QString::fromStdString(bad)});
    w->Import();
    ASSERT_EQ(g_fileAsks.size(), 1u);
    EXPECT_TRUE(g_fileAsks[0].caption.isEmpty());
    EXPECT_EQ(g_fileAsks[0].filter, QStringLiteral("Broken Velmira 5.x project   (*.vmpf);;All files   (*.*)"));
    EXPECT_NE(Vmprj, open);
    ASSERT_EQ(timelines(story()), 2); // the damaged one and the one after it
    TwTimelineWindow* second = story()->firstWindow()->next;
    ASSERT_TRUE(second && second->timeline());
    EXPECT_EQ(second->timeline()->name, QStringLiteral("Timeline 02"));
    EXPECT_EQ(Vmhist.number, step + 1);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Load project "));
    // The import still failed: the failure box, and the partial project is untitled, so a Save
    // asks for a name and never writes over the damaged file.
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(g_asked.back().caption, QStringLiteral("Project loading failed"));
    EXPECT_TRUE(g_asked.back().text.startsWith(QString::fromStdString("File '" + bad + "' loading error:\n\n")));
    EXPECT_EQ(story()->projectFileName()[0], 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("[Untitled] - Velmira"));
    const std::string damaged = readText(bad);
    g_fileAsks.clear();
    g_files.clear();
    w->save();
    EXPECT_EQ(g_fileAsks.size(), 1u); // the name asked for, and cancelled
    EXPECT_EQ(readText(bad), damaged);
}

// The window icon: the application picture on a square of the style's title-bar height less 3.
TEST_F(MainWindowTest, WindowIconIsASquareOfTheTitleBarHeightLessThree)
{
    start();
    const int side = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w) - 3;
    ASSERT_GT(side, 0);
    const QIcon icon = w->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(side, side)}));
    const QImage im = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) drawn += qAlpha(im.pixel(x, y)) > 0;
    EXPECT_GT(drawn, side * side / 2);
}

// The actions by slot: object name, menu text, the descriptive text as tool and status tip, the
// key, whether it toggles and whether it has a picture; the main window owns each. The slots
// the table leaves out stay empty.
TEST_F(MainWindowTest, ActionsBySlotWithTheirTextsKeysAndToggles)
{
    start();
    const struct {
        int slot;
        const char* name;
        const char* menuText;
        const char* tip;
        QKeySequence key;
        bool toggle, picture;
    } rows[] = {
        {0, "ACT_FILE_OPEN", "&Load...", "Open project", QKeySequence(Qt::CTRL | Qt::Key_O), false, true},
        {1, "ACT_FILE_SAVE", "&Save", "Save project", QKeySequence(Qt::CTRL | Qt::Key_S), false, true},
        {2, "ACT_FILE_SAVEAS", "Save &As...", "Save project as new file", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
         false, false},
        {3, "ACT_FILE_NEW", "&New", "New", QKeySequence(Qt::CTRL | Qt::Key_N), false, false},
        {4, "ACT_FILE_EXIT", "&Quit", "Quit application", QKeySequence(Qt::CTRL | Qt::Key_Q), false, false},
        {5, "ACT_FILE_EXPORT", "&Export", "Export", QKeySequence(Qt::CTRL | Qt::Key_E), false, false},
        {10, "ACT_EDIT_UNDO", "&Undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), false, false},
        {11, "ACT_EDIT_REDO", "&Redo", "Redo", QKeySequence(Qt::CTRL | Qt::Key_Y), false, false},
        {12, "ACT_EDIT_CUT", "C&ut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), false, false},
        {13, "ACT_EDIT_COPY", "&Copy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), false, false},
        {14, "ACT_EDIT_PASTE", "&Paste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), false, false},
        {15, "ACT_EDIT_DELETE", "&Delete", "Delete", QKeySequence(Qt::Key_Delete), false, false},
        {20, "ACT_WINDOWS_EFFECTSPALETTE", "&Effects", "Show/Hide Effects", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
         true, false},
        {21, "ACT_WINDOWS_PREVIEW", "&Preview", "Show/Hide Preview window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), true, false},
        {22, "ACT_WINDOWS_STORYDLG", "&Timeline", "Show/Hide Timeline window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), true, false},
        {23, "ACT_WINDOWS_CLIPBOARD", "&Browser", "Show/Hide Browser window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), true, false},
        {25, "ACT_WINDOWS_MPLAYER", "&Media Player", "Show/Hide Media Player window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), true, false},
    };
    bool made[32] = {};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QAction* a = PrefActs[r.slot];
        ASSERT_NE(a, nullptr);
        made[r.slot] = true;
        EXPECT_EQ(a->objectName(), QString::fromLatin1(r.name));
        EXPECT_EQ(a->text(), QString::fromLatin1(r.menuText));
        EXPECT_EQ(a->toolTip(), QString::fromLatin1(r.tip));
        EXPECT_EQ(a->statusTip(), QString::fromLatin1(r.tip));
        EXPECT_EQ(a->shortcut(), r.key);
        EXPECT_EQ(a->isCheckable(), r.toggle);
        EXPECT_EQ(!a->icon().isNull(), r.picture);
        EXPECT_EQ(a->parent(), w);
    }
    for (int i = 0; i < 32; ++i)
        if (!made[i]) EXPECT_EQ(PrefActs[i], nullptr) << i;
}

TEST_F(MainWindowTest, ExitAsksForAModifiedProjectAndWritesTheConfiguration)
{
    start();
    w->newTimeline();
    g_answers.assign({QStringLiteral("Cancel")});
    w->applicationExit();
    EXPECT_FALSE(VmApp->exiting);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_TRUE(story());
    g_answers.assign({QStringLiteral("Close without saving")});
    w->applicationExit();
    EXPECT_TRUE(VmApp->exiting);
    EXPECT_EQ(TwStoryDlg::one(), nullptr);
    EXPECT_EQ(Vmprj, nullptr);
    EXPECT_NE(readText(g_home + "/.vmedit").find("Default"), std::string::npos);
}

// With no timeline shown there is nothing to save: the exit asks nothing.
TEST_F(MainWindowTest, NoTimelineShownExitsWithoutAsking)
{
    start();
    ASSERT_TRUE(story());
    w->newTimeline(); // modified
    while (story()->firstWindow()) story()->removeTimeline(story()->firstWindow());
    g_asked.clear();
    EXPECT_TRUE(w->askToExit());
    EXPECT_TRUE(g_asked.empty());
}

// New asks about a modified project only while a timeline is shown.
TEST_F(MainWindowTest, NewAsksOnlyWhileATimelineIsShown)
{
    start();
    ASSERT_TRUE(story());
    w->newTimeline(); // modified
    ASSERT_FALSE(story()->isProjectSaved());
    TwProject* before = Vmprj;
    g_asked.clear();
    g_answers.assign({QStringLiteral("Cancel")});
    w->newProject();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(Vmprj, before); // cancelled: the project stays
    EXPECT_GT(timelines(story()), 0);
    while (story()->firstWindow()) story()->removeTimeline(story()->firstWindow());
    g_asked.clear();
    g_answers.clear();
    w->newProject();
    EXPECT_TRUE(g_asked.empty());
    EXPECT_NE(Vmprj, nullptr);
    EXPECT_EQ(timelines(story()), 1);
    EXPECT_TRUE(story()->isProjectSaved());
}

TEST_F(MainWindowTest, AnExitRequestDuringStage2WaitsForItsEnd)
{
    w = new VmMainWindow;
    QCoreApplication::postEvent(w, new VmCustomEvent(VM_EV_EXIT));
    for (int i = 0; i < 200 && !VmApp->exiting; ++i) QTest::qWait(10);
    EXPECT_TRUE(VmApp->exiting);
    EXPECT_TRUE(w->started());
    EXPECT_EQ(TwStoryDlg::one(), nullptr);
}

// A crashed run's snapshots, made by a history of this process whose files are copied under
// letters nobody holds.
void makeLostRun(const char* letters)
{
    XoHistory h;
    TwProject* p = newInitialProject();
    TwProject* keep = Vmprj;
    Vmprj = p;
    h.Init(nullptr);
    h.HoldProject(QStringLiteral("Add timeline"), 0);
    for (int n = 1; n <= h.number; ++n) {
        const std::string from = h.fileName(n);
        char to[64];
        std::snprintf(to, sizeof to, "/%s%05d.sav", letters, n);
        std::filesystem::copy_file(from, tempDir() + to);
    }
    h.clear();
    Vmprj = keep;
    delete p;
}

TEST_F(MainWindowTest, RecoveryPromptBranches)
{
    // Forget about: the files go, a fresh project and history come.
    makeLostRun("qqq");
    g_answers.assign({QStringLiteral("Forget about")});
    start();
    ASSERT_EQ(g_asked.size(), 1u);
    const Question& q = g_asked[0];
    EXPECT_EQ(q.caption, QStringLiteral("Velmira"));
    EXPECT_EQ(q.buttons, (QStringList{"  Try to &Recover  ", "  &Forget about  ", "  &Quit  "}));
    EXPECT_EQ(q.defaultButton, 0);
    EXPECT_EQ(q.escapeButton, 2);
    EXPECT_TRUE(q.text.startsWith("Velmira has found a crashed project file from previous session:\n\n" +
                                  QString::fromStdString(tempDir()) + "/qqq00002.sav"));
    EXPECT_TRUE(q.text.endsWith("\n\nDo you want Velmira to recover it?"));
    for (const std::string& f : savFiles()) EXPECT_NE(f.substr(0, 3), "qqq");
    EXPECT_TRUE(Vmprj && w->started());
    TearDown();
    SetUp();

    // Quit: the editor ends and the files stay for the next start.
    makeLostRun("qqq");
    g_answers.assign({QStringLiteral("Quit")});
    start();
    EXPECT_TRUE(VmApp->exiting);
    EXPECT_TRUE(std::filesystem::exists(tempDir() + "/qqq00002.sav"));
    delete w;
    w = nullptr;
    VmApp->exiting = false;

    // Unattended, the question takes its escape answer: nothing is restored behind the user's back.
    XoSetPrompter(nullptr);
    start();
    EXPECT_TRUE(VmApp->exiting);
    EXPECT_TRUE(std::filesystem::exists(tempDir() + "/qqq00002.sav"));
    delete w;
    w = nullptr;
    VmApp->exiting = false;
    XoSetPrompter(&scripted);

    // Recover: the lost project is open with its history; the next step follows its number.
    g_answers.assign({QStringLiteral("Try to Recover")});
    start();
    ASSERT_TRUE(w->started());
    ASSERT_TRUE(Vmprj && story());
    EXPECT_EQ(Vmhist.number, 2);
    EXPECT_EQ(Vmhist.prefix.substr(Vmhist.prefix.size() - 3), "qqq");
    w->newTimeline();
    EXPECT_EQ(Vmhist.number, 3);
    EXPECT_TRUE(std::filesystem::exists(tempDir() + "/qqq00003.sav"));
}

TEST_F(MainWindowTest, TranslationFromTheLanguagePreference)
{
#ifndef VM_TEST_QM
    GTEST_SKIP() << "lrelease (qt6-l10n-tools) not found at configure time";
#else
    std::filesystem::copy_file(VM_TEST_QM, g_program + "/vmedit_de.qm",
                               std::filesystem::copy_options::overwrite_existing);
    writeText(g_home + "/.vmedit", "sPreferences={\n  tLanguage=\"DE\"\n}\n");
    Log->level = 1;
    start();
    Log->level = 0;
    std::filesystem::remove(g_program + "/vmedit_de.qm");
    EXPECT_NE(log().find("Loading language file '" + g_program + "/vmedit_de.qm'."), std::string::npos) << log();
    QStringList bar;
    for (QAction* a : w->menuBar()->actions())
        if (!a->isSeparator()) bar << a->text();
    EXPECT_EQ(bar.value(0), QStringLiteral("&Datei"));
    EXPECT_EQ(bar.value(1), QStringLiteral("&Edit")); // not in the file: stays English
    EXPECT_EQ(texts(w->timelineMenu).value(0), QStringLiteral("&Neu anlegen"));
    EXPECT_EQ(PrefActs[ACT_FILE_EXIT]->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(PrefActs[ACT_FILE_EXIT]->toolTip(), QStringLiteral("Quit application")); // descriptive: as it stands
    VaVavureCall call;
    EXPECT_EQ(std::string(call.hi()->language, 2), "DE");
    XoLanguage = 0;
    // The translator stays with the application: take it off for the tests that follow.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QApplication::removeTranslator(t);
        delete t;
    }
#endif
}

// The timeline window's ruler and segment bar in the stored scale colour from the start; an
// applied change reaches them through the windows' look update. The status line in its own
// look, with verdana asked for by name.
// The effects window, once built, moves selected keys with its controls as the stored
// preference says (any value but 0 is yes).
TEST_F(MainWindowTest, ControlsAdjustSelectedKeysAsStored)
{
    void* cfg = InifAlloc();
    const int yes = 1;
    InifSet(cfg, "Preferences", "ControlAdjustsSelectedKey", INIF_INT, &yes, 4);
    ASSERT_EQ(InifSave(cfg, (g_home + "/.vmedit").c_str()), 1);
    InifFree(cfg);
    TwParams::sliderAdjustsSelectedKey = false;
    start();
    ASSERT_TRUE(TwParamDlg::one());
    EXPECT_TRUE(TwParams::sliderAdjustsSelectedKey);
    TwParams::sliderAdjustsSelectedKey = false;
}

TEST_F(MainWindowTest, TimelineLookFromThePreferences)
{
    void* cfg = InifAlloc();
    uint8_t colors[256] = {};
    colors[4 * 10 + 0] = 30, colors[4 * 10 + 1] = 60, colors[4 * 10 + 2] = 90; // blue, green, red
    InifSet(cfg, "Preferences", "Colors", INIF_BLOCK, colors, sizeof colors);
    ASSERT_EQ(InifSave(cfg, (g_home + "/.vmedit").c_str()), 1);
    InifFree(cfg);
    start();
    ASSERT_TRUE(story() && story()->currentWindow());
    TwTimelineWindow* tw = story()->currentWindow();
    EXPECT_EQ(tw->timeScale()->palette().window().color(), QColor(90, 60, 30));
    tw->resize(800, 300);
    XoTimeSegWindow* seg = tw->segmentBar();
    seg->SetSegment(seg->limitFrom + (seg->limitTo - seg->limitFrom) / 2, seg->limitTo);
    const QImage bar = seg->grab().toImage();
    EXPECT_EQ(bar.pixel(1, 0), qRgb(90, 60, 30)); // left of the segment

    // The preferences dialog's rows: the scale's colour and font edited and applied.
    ASSERT_TRUE(Prefs);
    const XoPrefsRunners old = XoSetPrefsRunners({
        .dialog =
            [](QDialog* d) {
                auto* c = qobject_cast<XoChooseColorDlg*>(d);
                if (!c) return 0;
                c->redField()->setValue(200);
                c->greenField()->setValue(10);
                c->blueField()->setValue(10);
                d->accept();
                return int(QDialog::Accepted);
            },
        .menu = nullptr,
        .font =
            [](QFont* f, QWidget*) {
                *f = XoNamedFont(QStringLiteral("DejaVu Sans"), 15);
                return true;
            },
    });
    auto row = [](const QStringList& path) -> XoPrefsTreeItem* {
        QTreeWidgetItem* at = nullptr;
        for (const QString& label : path) {
            QTreeWidgetItem* next = nullptr;
            const int n = at ? at->childCount() : Prefs->tree->topLevelItemCount();
            for (int i = 0; i < n && !next; ++i) {
                QTreeWidgetItem* c = at ? at->child(i) : Prefs->tree->topLevelItem(i);
                if (c->text(0) == label) next = c;
            }
            if (!next) return nullptr;
            at = next;
        }
        return static_cast<XoPrefsTreeItem*>(at);
    };
    XoPrefsTreeItem* color = row({"Windows", "Timeline", "Scale", "Text Color"});
    XoPrefsTreeItem* font = row({"Windows", "Timeline", "Scale", "Text Font"});
    ASSERT_TRUE(color && font);
    color->change();
    font->change();
    XoSetPrefsRunners(old);
    EXPECT_TRUE(Prefs->buttonApply->isEnabled());
    EXPECT_EQ(tw->timeScale()->palette().window().color(), QColor(90, 60, 30)); // not applied yet
    Prefs->buttonApply->click();
    EXPECT_FALSE(Prefs->buttonApply->isEnabled());
    EXPECT_EQ(tw->timeScale()->palette().window().color(), QColor(200, 10, 10));
    EXPECT_EQ(tw->timeScale()->font().pointSize(), 15);
    EXPECT_EQ(tw->timeScale()->height(), QFontMetrics(tw->timeScale()->font()).height() + 6);

    for (QLabel* l : {w->promptup, w->promptdown}) {
        ASSERT_TRUE(l);
        EXPECT_EQ(l->font().family(), QStringLiteral("verdana"));
        EXPECT_EQ(l->font().pointSize(), 10);
        EXPECT_EQ(l->palette().window().color(), QColor(160, 160, 165));
        EXPECT_EQ(l->height(), QFontMetrics(l->font()).height() + 1);
    }
}

// A tool plug-in made in the test: windows reopened from their stored sections, a Tools entry,
// and the sections written back at exit.
namespace {
int g_toolWindows = 0;
uintptr_t makeToolWindow(t_XoHostInfo*, QWidget** window, QString* title)
{
    *window = new QWidget;
    *title = QStringLiteral("Scope %1").arg(++g_toolWindows);
    return 7;
}
void runTool(t_XoHostInfo*) { ++g_toolWindows; }
} // namespace

TEST_F(MainWindowTest, ToolPlugInWindowsAndEntries)
{
    auto* windowed = new TwPlugTool(QStringLiteral("Scope"), QString(), "Scope (test)", 1, nullptr);
    windowed->CreateWindow = &makeToolWindow;
    auto* runOnly = new TwPlugTool(QStringLiteral("Batch rename"), QString(), "Rename (test)", 1, nullptr);
    runOnly->RunFunction = &runTool;
    auto* silent = new TwPlugTool(QStringLiteral("Silent"), QString(), "Silent (test)", 1, nullptr);
    writeText(g_home + "/.vmedit",
              "sTools={\n  sScope (test)={\n    sWindow3={\n      iOnScreen=1\n    }\n"
              "    sWindow5={\n      iOnScreen=1\n    }\n    sWindow6={\n      iOnScreen=0\n"
              "    }\n    sWindow16={\n      iOnScreen=0\n    }\n  }\n}\n");
    g_toolWindows = 0;
    start();
    EXPECT_EQ(g_toolWindows, 2);
    EXPECT_NE(log().find("3 tools registered"), std::string::npos);
    // Newest declared first; the tool with neither callback has no entry.
    EXPECT_TRUE(w->toolsMenu->isEnabled());
    EXPECT_EQ(texts(w->toolsMenu), (QStringList{"Batch rename...", "Scope..."}));
    // Each window is registered unlisted under the signature and its title, and framed by the
    // workspace once the event loop runs.
    QCoreApplication::processEvents();
    int frames = 0;
    for (TwWingeo* r = TwWingeo::list; r; r = r->next)
        if (r->name.startsWith(QStringLiteral("Scope (test):Scope ")) && !r->listed && w->arranger->findChild(r->widget))
            ++frames;
    EXPECT_EQ(frames, 2);
    // The run-only tool runs and leaves no instance; the windowed one opens one more window.
    w->toolsMenuActivated(runOnly->menuId);
    EXPECT_EQ(g_toolWindows, 3);
    EXPECT_EQ(runOnly->instances, nullptr);
    w->toolsMenuActivated(windowed->menuId);
    EXPECT_EQ(g_toolWindows, 4);
    // A window leaving the workspace takes its instance with it.
    QWidget* first = windowed->instances->window;
    delete first;
    int left = 0;
    for (TwPlugToolData* d = windowed->instances; d; d = d->next) ++left;
    EXPECT_EQ(left, 2);
    // At exit the two open windows are stored as window sections 1 and 2.
    w->applicationExit();
    const std::string cfg = readText(g_home + "/.vmedit");
    EXPECT_NE(cfg.find("sWindow1={"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("sWindow2={"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("sWindow3={"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("sWindow16={"), std::string::npos) << cfg; // all sixteen cleared first
    delete w;
    w = nullptr;
    delete windowed;
    delete runOnly;
    delete silent;
}

TEST_F(MainWindowTest, CommandLineProjectCountsAsSaved)
{
    // A project written by one window is named on the command line of the next.
    start();
    const std::string file = g_home + "/cmd.vmpf";
    w->newTimeline();
    ASSERT_TRUE(story()->savefilename(QString::fromStdString(file)));
    TearDown();
    SetUp();
    std::snprintf(VmApp->prjfile, sizeof VmApp->prjfile, "%s", file.c_str());
    start();
    ASSERT_TRUE(w->started());
    EXPECT_EQ(timelines(story()), 2);
    EXPECT_TRUE(story()->isProjectSaved());
    EXPECT_EQ(w->windowTitle(), QString::fromStdString("[" + file + "] - Velmira"));
    // Exiting right away asks nothing.
    g_asked.clear();
    w->applicationExit();
    EXPECT_TRUE(VmApp->exiting);
    EXPECT_TRUE(g_asked.empty());
    // A name that does not load: the box, then a fresh project.
    TearDown();
    SetUp();
    std::snprintf(VmApp->prjfile, sizeof VmApp->prjfile, "%s", (g_home + "/missing.vmpf").c_str());
    start();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].caption, QStringLiteral("Project loading failed"));
    EXPECT_TRUE(Vmprj && timelines(story()) == 1);
}

TEST_F(MainWindowTest, KeysAndWindowToggles)
{
    start();
    ASSERT_TRUE(story());
    // The timelines window toggles by its key, by its frame's visibility.
    w->show();
    QTest::qWait(20);
    EXPECT_TRUE(story()->isVisible());
    PrefActs[ACT_WINDOWS_STORYDLG]->trigger();
    EXPECT_FALSE(story()->isVisible());
    w->showhideTimelines();
    EXPECT_TRUE(story()->isVisible());
    // Every key reaching the main window is taken, handled or not.
    QKeyEvent k(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    QApplication::sendEvent(w, &k);
    EXPECT_TRUE(k.isAccepted());
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    x.ignore();
    QApplication::sendEvent(w, &x);
    EXPECT_TRUE(x.isAccepted());
    w->hide();
}

namespace {
// Records the key presses a widget is given.
struct KeysSeen : QObject {
    struct Seen {
        int key;
        QEvent* event;
        bool spontaneous;
    };
    std::vector<Seen> seen;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) seen.push_back({static_cast<QKeyEvent*>(e)->key(), e, e->spontaneous()});
        return false;
    }
};
} // namespace

// Left, Right, K and Backspace reaching the main window go on to the timelines window at once,
// the same event sent; other keys stay with the main window.
TEST_F(MainWindowTest, MotionKeysGoOnToTheTimelinesWindow)
{
    start();
    ASSERT_TRUE(story());
    KeysSeen probe;
    story()->installEventFilter(&probe);
    const struct {
        int key;
        bool forwarded;
    } rows[] = {{Qt::Key_Left, true},   {Qt::Key_Right, true}, {Qt::Key_K, true},
                {Qt::Key_Backspace, true}, {Qt::Key_Up, false},  {Qt::Key_X, false}};
    for (const auto& r : rows) {
        probe.seen.clear();
        QKeyEvent k(QEvent::KeyPress, r.key, Qt::NoModifier);
        QApplication::sendEvent(w, &k);
        if (r.forwarded) {
            ASSERT_FALSE(probe.seen.empty()) << std::hex << r.key;
            EXPECT_EQ(probe.seen.front().key, r.key);
            EXPECT_EQ(probe.seen.front().event, &k);
            EXPECT_FALSE(probe.seen.front().spontaneous);
        } else {
            EXPECT_TRUE(probe.seen.empty()) << std::hex << r.key;
        }
        EXPECT_TRUE(k.isAccepted());
    }
    story()->removeEventFilter(&probe);
}

// Ctrl+Z undoes before the Edit menu has ever opened.
TEST_F(MainWindowTest, UndoKeyWorksBeforeTheEditMenuOpens)
{
    start();
    ASSERT_TRUE(story());
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->newTimeline();
    ASSERT_EQ(Vmhist.UndoName(0), QStringLiteral("Add timeline \"Timeline 02\""));
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("New project"));
    QTest::keyClick(w, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Add timeline \"Timeline 02\""));
    w->hide();
}

// The Edit menu shows Undo and Redo off where there is no step; once it is closed their keys
// follow the history again.
TEST_F(MainWindowTest, UndoKeysFollowTheHistoryAfterTheEditMenuShowedThemOff)
{
    start();
    ASSERT_TRUE(story());
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    emit w->editMenu->aboutToShow();
    ASSERT_FALSE(PrefActs[ACT_EDIT_UNDO]->isEnabled());
    ASSERT_FALSE(PrefActs[ACT_EDIT_REDO]->isEnabled());
    emit w->editMenu->aboutToHide();
    w->newTimeline();
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("New project"));
    QTest::keyClick(w, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Add timeline \"Timeline 02\""));
    // The menu still tells the truth when it opens.
    emit w->editMenu->aboutToShow();
    EXPECT_TRUE(PrefActs[ACT_EDIT_UNDO]->isEnabled());
    EXPECT_FALSE(PrefActs[ACT_EDIT_REDO]->isEnabled());
    emit w->editMenu->aboutToHide();
    w->hide();
}

// A tool that refuses the exit after "&Quit" at the recovery prompt: the editor goes on with a
// fresh project.
namespace {
int refuseExit(t_XoHostInfo*, int code, uintptr_t) { return code == 1 ? 0 : 1; }
} // namespace

TEST_F(MainWindowTest, QuitRefusedByAToolLeavesAFreshProject)
{
    auto* tool = new TwPlugTool(QStringLiteral("Guard"), QString(), "Guard (test)", 1, nullptr);
    tool->CreateWindow = &makeToolWindow;
    tool->Event = &refuseExit;
    writeText(g_home + "/.vmedit", "sTools={\n  sGuard (test)={\n    sWindow1={\n      iOnScreen=1\n    }\n  }\n}\n");
    makeLostRun("qqq");
    g_answers.assign({QStringLiteral("Quit")});
    start();
    EXPECT_FALSE(VmApp->exiting);
    EXPECT_TRUE(w->started());
    ASSERT_TRUE(Vmprj && story());
    EXPECT_EQ(timelines(story()), 1);
    EXPECT_TRUE(std::filesystem::exists(tempDir() + "/qqq00002.sav"));
    tool->Event = nullptr;
    TearDown();
    delete tool;
}

TEST_F(MainWindowTest, DefaultPresetFormat)
{
    while (TwPlugOFormat::llist) delete TwPlugOFormat::llist;
    EXPECT_EQ(vmDefaultPresetFormat(), nullptr);
    std::vector<TwPlugOFormat*> made;
    auto add = [&](const char* sign, bool va) {
        auto* f = new TwPlugOFormat(QString::fromLatin1(sign), sign, 1, nullptr);
        if (va) f->VASaver = reinterpret_cast<void*>(&vmDefaultPresetFormat);
        made.push_back(f);
        return f;
    };
    struct Row {
        const char* sign;
        bool va;
        const char* chosen;
    } rows[] = {{"Old still saver", false, "Old still saver"},
                {"AV saver", true, "AV saver"},
                {"Newer still saver", false, "AV saver"},
                {"DV AVI Type 1 Export Module", false, "DV AVI Type 1 Export Module"},
                {"MPEG Video+Audio Saver (Xo2)", false, "MPEG Video+Audio Saver (Xo2)"}};
    for (const Row& r : rows) {
        add(r.sign, r.va);
        ASSERT_TRUE(vmDefaultPresetFormat()) << r.sign;
        EXPECT_STREQ(vmDefaultPresetFormat()->sign, r.chosen) << "after " << r.sign;
    }
    // A stored preset keeps the default one from being made.
    while (TwOutputPreset::list) delete TwOutputPreset::list;
    EXPECT_TRUE(vmMakeDefaultPreset());
    ASSERT_TRUE(TwOutputPreset::list);
    EXPECT_EQ(TwOutputPreset::list->Name, QStringLiteral("Default"));
    EXPECT_FALSE(vmMakeDefaultPreset());
    while (TwOutputPreset::list) delete TwOutputPreset::list;
    for (TwPlugOFormat* f : made) delete f;
}

TEST_F(MainWindowTest, UnattendedQuestionsTakeTheEscapeAnswer)
{
    XoSetPrompter(nullptr);
    XoPrompt q;
    q.buttons = {"Go", "Drop", "Keep"};
    q.defaultButton = 0;
    EXPECT_EQ(XoAsk(q), 0);
    q.escapeButton = 2;
    EXPECT_EQ(XoAsk(q), 2);
    XoSetPrompter(&scripted);
}

// The splash's strip below the artwork is one solid colour over the picture's whole width.
TEST_F(MainWindowTest, TheSplashStripIsOneColour)
{
    XoFreeSplashScreen();
    auto* splash = new XoAbout(nullptr);
    const QImage pic = splash->pixmap().toImage();
    delete splash;
    ASSERT_GT(pic.height(), 400);
    int off = 0;
    for (int y = 400; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            if (QColor(pic.pixel(x, y)) != QColor(220, 225, 230)) ++off;
    EXPECT_EQ(off, 0);
}

TEST_F(MainWindowTest, SplashAndAboutWindow)
{
    auto* splash = new XoAbout(nullptr);
    const int splashHeight = splash->pixmap().height();
    // The strip below the artwork: one line of the window font and 8 pixels.
    EXPECT_EQ(splashHeight, 400 + QFontMetrics(splash->font()).height() + 8);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    splash->update("%s", "Loading libraries...");
    EXPECT_EQ(splash->message(), QStringLiteral("Loading libraries..."));
    // A posted log line replaces the message; any other custom event leaves it.
    QCoreApplication::postEvent(splash, new XoLogStringEvent(QStringLiteral("Loading fonts...")));
    QCoreApplication::sendPostedEvents(splash);
    EXPECT_EQ(splash->message(), QStringLiteral("Loading fonts..."));
    QCoreApplication::postEvent(splash, new VmCustomEvent(VM_EV_STARTUP));
    QCoreApplication::sendPostedEvents(splash);
    EXPECT_EQ(splash->message(), QStringLiteral("Loading fonts..."));
    QTest::mouseClick(splash, Qt::LeftButton);
    EXPECT_TRUE(splash->isVisible());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(splash, &out);
    QApplication::processEvents();
    EXPECT_TRUE(splash->isVisible());
    delete splash;
    EXPECT_EQ(splashpixmap, nullptr);

    QWidget owner;
    QPointer<XoAbout> about = new XoAbout(&owner);
    EXPECT_EQ(about->pixmap().height(), 400);
    EXPECT_GT(splashHeight, 400);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Velmira 5.5.7"));
    QTest::mouseClick(about, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_TRUE(about.isNull());
    XoFreeSplashScreen();

    // The version block fits: the largest fitting size; 5 points when no size fits.
    const QRect rect(24, 333, 512, 59);
    const QFont font(QStringLiteral("System"), 16);
    const int fits = XoAboutFitSize(QStringLiteral("Version 5.5.7"), rect, font);
    EXPECT_LE(fits, 16);
    EXPECT_EQ(XoAboutFitSize(QString(400, u'W'), rect, font), 5);
    EXPECT_LT(XoAboutFitSize(QString(120, u'W'), rect, font), fits);
    // Fitting means strictly lower than the rectangle: a text exactly as high does not fit.
    QFont at16 = font;
    at16.setPointSize(16);
    const QString line = QStringLiteral("Version 5.5.7");
    const int high = QFontMetrics(at16).boundingRect(rect, Qt::AlignLeft | Qt::AlignVCenter, line).height();
    int seen = 0;
    for (int h = high - 2; h <= high + 3; ++h) {
        const QRect r(24, 333, 512, h);
        const int b = QFontMetrics(at16).boundingRect(r, Qt::AlignLeft | Qt::AlignVCenter, line).height();
        seen |= b == h ? 1 : b < h ? 2 : 0;
        if (b < h)
            EXPECT_EQ(XoAboutFitSize(line, r, font), 16) << h;
        else
            EXPECT_LT(XoAboutFitSize(line, r, font), 16) << h;
    }
    EXPECT_EQ(seen, 3); // both a height exactly as high and a higher one were tried
}

// The version block is drawn at the fitted size into the rectangle at (24, 333), 512 x 59, left
// aligned and centred vertically, in RGB (37, 51, 132). The artwork's rows around it hold one
// colour each, so the expected picture is those row colours with the block drawn over them.
TEST_F(MainWindowTest, AboutVersionBlockDrawnIntoItsRectangle)
{
    XoFreeSplashScreen();
    QWidget owner;
    QPointer<XoAbout> about = new XoAbout(&owner);
    const QPixmap picture = about->pixmap();
    delete about.data();
    XoFreeSplashScreen();
    const QImage shown = picture.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(560, 400));
    const QRect rect(24, 333, 512, 59);
    const int from = rect.top() - 10;
    QImage rows(shown.size(), QImage::Format_RGB32);
    rows.fill(Qt::white);
    for (int y = from; y < shown.height(); ++y) {
        ASSERT_EQ(shown.pixel(0, y), shown.pixel(shown.width() - 1, y)) << y;
        for (int x = 0; x < shown.width(); ++x) rows.setPixel(x, y, shown.pixel(0, y));
    }
    QPixmap want = QPixmap::fromImage(rows);
    char block[512];
    std::snprintf(block, sizeof block, VersionInfo, "5.5.7", 0xA9);
    const QString text = QString::fromLatin1(block);
    QFont font(QStringLiteral("System"), 16);
    font.setWeight(QFont::Black);
    font.setItalic(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferDevice | QFont::PreferQuality));
    font.setPointSize(XoAboutFitSize(text, rect, font));
    QPainter p(&want);
    p.setPen(QPen(QColor(37, 51, 132), 0, Qt::SolidLine));
    p.setFont(font);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    const QImage expected = want.toImage().convertToFormat(QImage::Format_RGB32);
    int differ = 0, inked = 0;
    for (int y = from; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            differ += shown.pixel(x, y) != expected.pixel(x, y);
            inked += expected.pixel(x, y) != rows.pixel(x, y);
        }
    EXPECT_GT(inked, 500); // the block is there at all
    EXPECT_EQ(differ, 0);
}

} // namespace

// A fresh application object: no project file, no switches, exit code 0, no exit confirmed.
TEST(Application, FieldsStartCleared)
{
    EXPECT_EQ(g_constructed.prjfile, "");
    EXPECT_EQ(g_constructed.batchmode, 0);
    EXPECT_EQ(g_constructed.extlog, 0);
    EXPECT_EQ(g_constructed.nosplash, 0);
    EXPECT_EQ(g_constructed.badswitch, 0);
    EXPECT_EQ(g_constructed.exitcode, 0);
    EXPECT_FALSE(g_constructed.exiting);
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char tmpl[] = "/tmp/vmmainwinXXXXXX";
    g_home = mkdtemp(tmpl);
    g_program = g_home + "/program";
    mkdir(g_program.c_str(), 0755);
    setenv("HOME", g_home.c_str(), 1);
    const std::string programFile = g_program + "/vmedit";
    int code = 0;
    {
        VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile.c_str(), g_home.c_str());
        Vmkernel = &kernel;
        ::testing::InitGoogleTest(&argc, argv);
        auto* app = new VmApplication(argc, argv);
        g_constructed = {std::string(app->prjfile, strnlen(app->prjfile, sizeof app->prjfile)), app->batchmode,
                         app->extlog, app->nosplash, app->badswitch, app->exitcode, app->exiting};
        app->nosplash = 1;
        VmApp = app;
        Log = new XoLog(2048);
        Log->setFile(QString::fromStdString(g_home + "/vmedit.log"), 100000);
        code = RUN_ALL_TESTS();
        delete Log;
        Log = nullptr;
        delete app;
        VmApp = nullptr;
        Vmkernel = nullptr;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
    return code;
}

namespace {
// QObject::receivers is protected; a derived class names it as a pointer to a member of
// QObject, which the action is called through (no cast to a class it is not).
struct Peek : QObject {
    static int count(const QObject* o, const char* signal) { return (o->*(&Peek::receivers))(signal); }
};
int triggeredReceivers(QAction* a) { return Peek::count(a, SIGNAL(triggered())); }
} // namespace

// The Edit actions reach the timelines window only while it is the active window.
TEST_F(MainWindowTest, EditActionsFollowTheActiveWindow)
{
    start();
    ASSERT_TRUE(story());
    const int edit[] = {ACT_EDIT_COPY, ACT_EDIT_PASTE, ACT_EDIT_CUT, ACT_EDIT_DELETE};
    w->windowActivated(story());
    for (int i : edit) EXPECT_EQ(triggeredReceivers(PrefActs[i]), 1) << i;
    QWidget other;
    w->windowActivated(&other);
    for (int i : edit) EXPECT_EQ(triggeredReceivers(PrefActs[i]), 0) << i;
    w->windowActivated(story());
    w->windowActivated(story()); // again: still one each
    for (int i : edit) EXPECT_EQ(triggeredReceivers(PrefActs[i]), 1) << i;
}

// The missing-media check walks the bin's project pane while the bin window is there, and
// finds nothing once it has gone.
TEST_F(MainWindowTest, MissingMediaWalksTheBinOnlyWhileItsWindowIsThere)
{
    start();
    ASSERT_TRUE(story());
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    ASSERT_TRUE(bin && bin->projectTab);
    EXPECT_FALSE(TwTuneMediasDlg::needsTuningBin());
    t_TwMedia* m = TwMediaCreate(0);
    ASSERT_TRUE(m);
    QByteArray gone = QFile::encodeName(QString::fromStdString(g_home) + QStringLiteral("/gone.avi"));
    TwMediaGetSet(m, 0, 1, "fullfname", gone.data(), nullptr, nullptr);
    {
        QMutexLocker hold(&bin->projectTab->tree->iconMutex);
        ASSERT_TRUE(bin->projectTab->addLeaf(QStringLiteral("Captured/gone.avi"), ItemMedia, 0, m));
    }
    EXPECT_TRUE(TwTuneMediasDlg::needsTuningBin());
    EXPECT_TRUE(HasMissingMedia());
    // Gone as at the exit: its peer link first.
    story()->setPeer(TW_PEER_BIN, {});
    TwClipBoardWindow::oneDelete();
    EXPECT_FALSE(TwClipBoardWindow::one());
    EXPECT_FALSE(TwTuneMediasDlg::needsTuningBin());
    EXPECT_FALSE(HasMissingMedia());
}

// A path that the missing-media dialog corrects after a load is an edit of the loaded project:
// the load counts as saved, the correction does not, so that leaving asks to save it. Both for
// File > Load and for a project named on the command line (which begins a fresh history).
TEST_F(MainWindowTest, AMediaPathCorrectedAfterALoadIsAnEditToSave)
{
    start();
    ASSERT_TRUE(story());
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    ASSERT_TRUE(bin && bin->projectTab);
    t_TwMedia* m = TwMediaCreate(0);
    ASSERT_TRUE(m);
    QByteArray gone = QFile::encodeName(QString::fromStdString(g_home) + QStringLiteral("/gone.avi"));
    TwMediaGetSet(m, 0, 1, "fullfname", gone.data(), nullptr, nullptr);
    {
        QMutexLocker hold(&bin->projectTab->tree->iconMutex);
        ASSERT_TRUE(bin->projectTab->addLeaf(QStringLiteral("Captured/gone.avi"), ItemMedia, 0, m));
    }
    const std::string file = g_home + "/gone.vmpf";
    ASSERT_TRUE(story()->savefilename(QString::fromStdString(file)));

    // The question runs the dialog, which corrects one record.
    int asked = 0;
    bool savedWhenAsked = false;
    const XoPrompter runsTheDialog = [&](const XoPrompt& q) {
        if (!q.dialog) return scripted(q);
        ++asked;
        savedWhenAsked = story() && story()->isProjectSaved();
        return q.dialog();
    };
    const XoPrompter oldPrompter = XoSetPrompter(runsTheDialog);
    const XoTuneMediasRunners oldRunners = XoSetTuneMediasRunners({.dialog = [](QDialog* d) {
        auto* t = qobject_cast<TwTuneMediasDlg*>(d);
        if (!t) return 0;
        t->changeCount = 1;
        t->done(QDialog::Accepted);
        return 1;
    }});
    for (const char* way : {"File > Load", "command line"}) {
        asked = 0;
        savedWhenAsked = false;
        if (std::string(way) == "File > Load") {
            g_answers.assign({QStringLiteral("Close without saving")});
            g_files.assign({QString::fromStdString(file)});
            w->load();
        } else {
            TearDown();
            SetUp();
            XoSetPrompter(runsTheDialog);
            std::snprintf(VmApp->prjfile, sizeof VmApp->prjfile, "%s", file.c_str());
            start();
            ASSERT_TRUE(w->started());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 5000)) << way;
        EXPECT_EQ(asked, 1) << way;
        EXPECT_TRUE(savedWhenAsked) << way;
        EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Fix missing media paths")) << way;
        EXPECT_FALSE(story()->isProjectSaved()) << way;
        g_asked.clear();
        g_answers.assign({QStringLiteral("Cancel")});
        EXPECT_FALSE(w->askToExit()) << way;
        EXPECT_EQ(g_asked.size(), 1u) << way;
    }
    XoSetTuneMediasRunners(oldRunners);
    XoSetPrompter(oldPrompter);
}

// The three small pictures of the commands keep their sizes: Load 16 x 13, Save 14 x 14 and
// Preferences 16 x 16 pixels.
TEST_F(MainWindowTest, CommandPicturesKeepTheirSizes)
{
    start();
    ASSERT_TRUE(story());
    w->arranger->activateWindow(nullptr);
    emit w->editMenu->aboutToShow();
    QAction* prefs = nullptr;
    for (QAction* a : w->editMenu->actions())
        if (a->text() == QStringLiteral("&Preferences...")) prefs = a;
    ASSERT_TRUE(prefs);
    const struct {
        QAction* action;
        QSize size;
    } rows[] = {{PrefActs[ACT_FILE_OPEN], QSize(16, 13)}, {PrefActs[ACT_FILE_SAVE], QSize(14, 14)}, {prefs, QSize(16, 16)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action->text().toStdString());
        EXPECT_EQ(row.action->icon().availableSizes(), QList<QSize>{row.size});
        const QPixmap pm = row.action->icon().pixmap(row.size);
        EXPECT_EQ(pm.size(), row.size);
    }
}

// A tool window reopened at the start hears event 0 once the start is over, with the word its
// window was made with.
namespace {
std::vector<std::pair<int, uintptr_t>> g_toolEvents;
int recordToolEvent(t_XoHostInfo*, int code, uintptr_t word)
{
    g_toolEvents.emplace_back(code, word);
    return 1;
}
} // namespace

TEST_F(MainWindowTest, AToolWindowReopenedAtTheStartHearsEventZero)
{
    auto* tool = new TwPlugTool(QStringLiteral("Meter"), QString(), "Meter (test)", 1, nullptr);
    tool->CreateWindow = &makeToolWindow;
    tool->Event = &recordToolEvent;
    writeText(g_home + "/.vmedit", "sTools={\n  sMeter (test)={\n    sWindow2={\n      iOnScreen=1\n    }\n  }\n}\n");
    g_toolWindows = 0;
    g_toolEvents.clear();
    start();
    ASSERT_EQ(g_toolWindows, 1);
    int zeros = 0;
    for (const auto& [code, word] : g_toolEvents) {
        EXPECT_EQ(word, 7u) << code;
        if (code == 0) ++zeros;
    }
    EXPECT_EQ(zeros, 1);
    TearDown();
    delete tool;
}

// A batch render shows no main window: its status line is made when the window is first shown,
// holding the last two messages, and is then as an interactive window's. The messages are logged
// as before, and the information dock is made (after the plug-ins) in the window's right area.
TEST_F(MainWindowTest, ABatchWindowMakesItsStatusLineWhenFirstShown)
{
    struct Line {
        QString up, down, upName, downName;
        QFont font;
        int height = -1;
        bool inStatusBar = false;
    };
    const auto line = [](VmMainWindow* m) {
        Line l;
        if (!m->promptup || !m->promptdown) return l;
        l.up = m->promptup->text();
        l.down = m->promptdown->text();
        l.upName = m->promptup->objectName();
        l.downName = m->promptdown->objectName();
        l.font = m->promptdown->font();
        l.height = m->promptdown->maximumHeight();
        l.inStatusBar = m->statusBar()->isAncestorOf(m->promptup) && m->statusBar()->isAncestorOf(m->promptdown);
        return l;
    };
    const auto say = [] {
        for (const char* text : {"first", "second", "third"}) message(QString::fromLatin1(text));
    };
    w = new VmMainWindow;
    say();
    const Line window = line(w);
    g_answers.assign({QStringLiteral("Close without saving")});
    w->applicationExit();
    delete w;
    w = nullptr;
    VmApp->exiting = false;
    EXPECT_EQ(log().find("third"), std::string::npos); // level 1 only

    VmApp->batchmode = 1;
    w = new VmMainWindow;
    EXPECT_EQ(w->promptup, nullptr);
    EXPECT_EQ(w->promptdown, nullptr);
    EXPECT_EQ(w->findChild<QStatusBar*>(), nullptr);
    XoObjInfo* info = XoObjInfo::one();
    ASSERT_TRUE(info);
    EXPECT_EQ(w->dockWidgetArea(info), Qt::RightDockWidgetArea);
    EXPECT_TRUE(info->isHidden());
    Log->level = 1;
    say();
    Log->level = 0;
    EXPECT_NE(log().find("third"), std::string::npos) << log();
    w->show();
    const Line batch = line(w);
    EXPECT_EQ(window.up, QStringLiteral("second"));
    EXPECT_EQ(window.down, QStringLiteral("third"));
    EXPECT_TRUE(window.inStatusBar);
    EXPECT_GT(window.height, 0);
    EXPECT_EQ(batch.up, window.up);
    EXPECT_EQ(batch.down, window.down);
    EXPECT_EQ(batch.upName, window.upName);
    EXPECT_EQ(batch.downName, window.downName);
    EXPECT_EQ(batch.font, window.font);
    EXPECT_EQ(batch.height, window.height);
    EXPECT_EQ(batch.inStatusBar, window.inStatusBar);
    // Later messages reach the lines made.
    message(QStringLiteral("fourth"));
    EXPECT_EQ(w->promptup->text(), QStringLiteral("third"));
    EXPECT_EQ(w->promptdown->text(), QStringLiteral("fourth"));
}

// The five tool windows are made top-level when their "WindowLayouts" key is non-zero, and
// inside the workspace otherwise (a missing key counts as 0).
struct DetachedRow {
    int effects, timeline, player, browser, preview;
};

static void expectDetached(VmMainWindow* w, const DetachedRow& r)
{
    ASSERT_TRUE(w && w->started());
    auto check = [&](QWidget* tool, int detached, const char* name) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->isWindow(), detached != 0);
        EXPECT_EQ(w->arranger->findChild(tool) != nullptr, detached == 0);
    };
    check(TwParamDlg::one(), r.effects, "effects");
    check(TwStoryDlg::one(), r.timeline, "timelines");
#if VM_MAINWIN_MPLAYER
    check(TwMediaPlayer::one(), r.player, "media player");
#endif
    check(TwClipBoardWindow::one(), r.browser, "media bin");
#if VM_MAINWIN_PREVIEW
    check(VmPreviewWindow::one(), r.preview, "preview");
#endif
}

static void storeDetached(const DetachedRow& r)
{
    void* cfg = InifAlloc();
    const std::pair<const char*, int> keys[] = {{"DetachedEffects", r.effects},
                                                {"DetachedTimeline", r.timeline},
                                                {"DetachedMediaPlayer", r.player},
                                                {"DetachedBrowser", r.browser},
                                                {"DetachedPreview", r.preview}};
    for (const auto& [key, value] : keys)
        if (value) InifSet(cfg, "WindowLayouts", key, INIF_INT, &value, 4);
    ASSERT_EQ(InifSave(cfg, (g_home + "/.vmedit").c_str()), 1);
    InifFree(cfg);
}

TEST_F(MainWindowTest, DetachedEffectsPlayerAndPreviewAsStored)
{
    const DetachedRow r{1, 0, 2, 0, -1};
    storeDetached(r);
    start();
    expectDetached(w, r);
}

TEST_F(MainWindowTest, DetachedTimelinesAndBinAsStored)
{
    const DetachedRow r{0, 1, 0, 1, 0};
    storeDetached(r);
    start();
    expectDetached(w, r);
}
