// The application object and the main window: start-up in two stages, the one exit sequence,
// the actions and menus, and the project and timeline commands.
#pragma once

#include <QApplication>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <set>
#include <vector>

#include "cnumbers.h"
#include "vmcmdline.h"
#include "xokeytable.h"
#include "xoprompter.h"

class QAction;
class QLabel;
class QMenu;
class QTranslator;
class TwProject;
class TwPlugToolData;
class TwTimelineWindow;
class TwWinArranger;
class SbIconProvider;

class VmApplication : public QApplication {
    Q_OBJECT
public:
    VmApplication(int& argc, char** argv) : QApplication(argc, argv) { vmUseCNumbers(); }
    ~VmApplication() override = default;

    char prjfile[VM_PRJFILE_SIZE] = {};
    int batchmode = 0;
    int extlog = 0;
    int nosplash = 0;
    char badswitch = 0;
    int exitcode = 0;
    bool exiting = false;
};

extern VmApplication* VmApp;

// Slots of the action table; the others stay null.
enum VmActionIndex {
    ACT_FILE_OPEN = 0,
    ACT_FILE_SAVE = 1,
    ACT_FILE_SAVEAS = 2,
    ACT_FILE_NEW = 3,
    ACT_FILE_EXIT = 4,
    ACT_FILE_EXPORT = 5,
    ACT_EDIT_UNDO = 10,
    ACT_EDIT_REDO = 11,
    ACT_EDIT_CUT = 12,
    ACT_EDIT_COPY = 13,
    ACT_EDIT_PASTE = 14,
    ACT_EDIT_DELETE = 15,
    ACT_WINDOWS_EFFECTSPALETTE = 20,
    ACT_WINDOWS_PREVIEW = 21,
    ACT_WINDOWS_STORYDLG = 22,
    ACT_WINDOWS_CLIPBOARD = 23,
    ACT_WINDOWS_MPLAYER = 25,
    VM_ACTION_SLOTS = 32
};
extern QAction* PrefActs[VM_ACTION_SLOTS];

// Menu entries the File menu enables when it opens.
extern QAction* idFileImport;
extern QAction* idFileMissingMedia;
extern QAction* idFileRecent;

// The main window's file dialogs: the prompter's file seam (xoprompter.h). Interactive runs
// show the toolkit's dialogs; scripted runs and tests install their own (an empty answer
// cancels).
using VmFileAsk = XoFileAsk;
using VmFileChooser = XoFileChooser;
void VmSetFileChooser(VmFileChooser chooser); // null: the toolkit's dialogs
QString VmChooseFile(const VmFileAsk& ask);

class VmMainWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(bool started READ started)
public:
    VmMainWindow();
    ~VmMainWindow() override;

    QString askProjectFilename(const QString& startName, bool askOverwrite);
    bool askToExit();
    // True once stage 2 has run to its end (the editor is ready for commands).
    bool started() const { return started_; }

    TwWinArranger* arranger = nullptr;
    // The clip icon thread, from start-up to exit.
    SbIconProvider* iconProvider = nullptr;
    QLabel* promptup = nullptr;
    QLabel* promptdown = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* recentMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* timelineMenu = nullptr;
    QMenu* toolsMenu = nullptr;
    QMenu* windowsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    bool mediaPlayerOption = true;

    // An entry of another window's own in the Windows menu; it stays there, after the
    // registered windows, each time the menu is built.
    void addWindowsMenuEntry(QAction* entry);

    // The keys the main window handles itself (its menu commands carry their own): keyPressEvent
    // runs them, the manual lists them.
    static std::span<const XoKeyRow<VmMainWindow>> keyTable();

public slots:
    void applicationExit();
    // Project files.
    void newProject();
    void load();
    void Import();
    void recentselected(int index);
    void save();
    void saveAs();
    // Timelines.
    void newTimeline();
    void renameTimeline();
    void deleteTimeline();
    void prjsettings();
    // Forwarding slots and toggles.
    void render();
    void undo();
    void redo();
    void showhideEffects();
    void showhidePreviewWindow();
    void showhideTimelines();
    void showhideClipboard();
    void showhideMediaPlayer();
    void showhideLog();
    // The geometry animation window: made in the workspace on first use, then shown or hidden.
    void showhideGeoAnimation();
    void fixMissingMedia();
    void preferences();
    void manual();
    void about();
    // Menus.
    void fileMenuAboutToShow();
    void recentMenuAboutToShow();
    void editMenuAboutToShow();
    void toolsMenuAboutToShow() {}
    void toolsMenuActivated(int id);
    void windowsMenuAboutToShow();
    // Window layouts.
    void windowsMenuActivated(int id);
    void changeLayout(int layout);
    void saveLayout();
    void deleteLayout();
    void arrangeWindows();
    // The workspace.
    void windowActivated(QWidget* w);
    void windowTerminated(QWidget* w);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void customEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ConnectActions();
    void buildMenus();
    void buildStatusLine();
    void registerToolWindows();
    void registerTools();
    void adoptToolWindow(QWidget* w, const QString& title);
    void storeToolSettings();
    void startupStage2();
    void openCommandLineProject();
    void recoveryCheck();
    void freshProject();
    void newHistory();
    void finalStep();
    void loadFailedBox(const QString& name, const QString& error);
    void toggleWindow(QWidget* w);
    // Hands the geometry animation window the timeline, time and segment of a timeline window and
    // wires them together (time both ways; key edits to the window's undo and re-render).
    void followGeoAnimation(TwTimelineWindow* w);

    QTranslator* translator_ = nullptr;
    std::set<TwPlugToolData*> permanent_;
    bool inStage2_ = false;
    bool exitPending_ = false;
    bool started_ = false;
    bool layoutsRead_ = false; // the first show read the stored layouts (or arranged the windows)
    // The user's configuration file could not be read at start-up: the exit leaves it as it is.
    bool userCfgUnreadable_ = false;
    bool forwardingKey_ = false;
    // The messages for a status line not made yet (batch mode): the upper line, then the lower.
    QString heldStatus_[2];
    QList<QPointer<QAction>> windowsExtras_;
    std::vector<QMetaObject::Connection> geoLinks_;
};

extern VmMainWindow* VmMAINwnd;

// The start project: one timeline with the default format and the tracks V1, V2 and A1; null
// when it cannot be made. The caller shows it.
TwProject* newInitialProject();
// The default output preset's format: the MPEG saver, else DV AVI type 1, else the newest format
// with a video-and-audio saver, else the newest format; null without formats.
class TwPlugOFormat;
TwPlugOFormat* vmDefaultPresetFormat();
// Makes the "Default" preset when the list is empty; true when it made one.
bool vmMakeDefaultPreset();
