// The main window's command layer: the action table, the menus that are refilled as they open,
// the routing of the Edit actions, and the project and timeline commands.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "presetconfig.h"
#include "tools.h"
#include "twhostdata.h"
#include "twmodifiers.h"
#include "twobserver.h"
#include "twproject.h"
#include "twparamdlg.h"
#include "twstorydlg.h"
#include "twtunemedias.h"
#include "twtimelinewindow.h"
#include "twtrackinfodlg.h"
#include "twtracks.h"
#include "twundohook.h"
#include "twwinarranger.h"
#include "twwingeo.h"
#include "vmmain.h"
#if VM_MAINWIN_PREVIEW
#include "vmpreview.h"
#endif
#if VM_MAINWIN_MPLAYER
#include "twmediaplayer.h"
#endif
#if VM_MAINWIN_BIN
#include "twclipboardwindow.h"
#endif
#include "vmshellrules.h"
#include "xoabout.h"
#include "xoaccess.h"
#include "xochoosers.h"
#include "xohistory.h"
#include "xolog.h"
#include "xologwindow.h"
#include "xopaths.h"
#include "xoprefsdlg.h"
#include "xoprompter.h"
#include "xoshellsvc.h"
#include "xotimescale.h"
#include "xotrackinfokeys.h"

// Indexed by the ACT_ constants and filled by ConnectActions. A slot without a row in its table
// stays null, so a loop over the whole array has to test each entry.
QAction* PrefActs[VM_ACTION_SLOTS] = {};
// These three entries are made in buildMenus and kept here because their enabled state or submenu
// is handled apart from PrefActs; fileMenuAboutToShow switches the last two on and off.
QAction* idFileImport = nullptr;
QAction* idFileMissingMedia = nullptr;
QAction* idFileRecent = nullptr;

namespace {

// Calls a no-argument slot or invokable of o returning bool, when o has it; otherwise def.
bool askBool(QObject* o, const char* name, bool def)
{
    if (!o) return def;
    const QByteArray sig = QByteArray(name) + "()";
    // Looking the method up first keeps Qt from printing a warning for windows that lack it. The
    // result starts as def, so a call that Qt refuses, for instance over another return type, also
    // yields def.
    if (o->metaObject()->indexOfMethod(sig.constData()) < 0) return def;
    bool r = def;
    QMetaObject::invokeMethod(o, name, Qt::DirectConnection, Q_RETURN_ARG(bool, r));
    return r;
}

// The signature is normalised before the lookup, so spacing in it does not matter. A null object
// has no slots.
bool hasSlot(QObject* o, const char* signature)
{
    return o && o->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

QIcon fileOpenIcon()
{
    QPixmap pm(16, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(80, 60, 0));
    p.setBrush(QColor(236, 200, 90));
    // A rectangle drawn with a one pixel pen covers one pixel more than its size each way: 14 by 9
    // from (0, 3) reaches column 14 and row 12, the last row of the 13 pixel high pixmap.
    p.drawRect(0, 3, 14, 9);
    p.drawRect(1, 1, 5, 2);
    return QIcon(pm);
}

QIcon fileSaveIcon()
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(QColor(60, 70, 160));
    // With the pen's extra pixel this fills the whole 14 by 14 pixmap.
    p.drawRect(0, 0, 13, 13);
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 7, 5);
    return QIcon(pm);
}

QIcon prefsIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 80), 2));
    p.setBrush(QColor(200, 200, 210));
    p.drawEllipse(QRect(3, 3, 10, 10));
    p.drawEllipse(QRect(6, 6, 4, 4));
    return QIcon(pm);
}

// Walks the linked list of timeline windows on every call, so the count follows additions and
// removals without being stored. A null story counts as 0, which lets callers pass
// TwStoryDlg::one() unchecked.
int timelineCount(TwStoryDlg* story)
{
    int n = 0;
    for (TwTimelineWindow* w = story ? story->firstWindow() : nullptr; w; w = w->next) ++n;
    return n;
}

// Start folder for the file choosers, taken from the first recent file. It is a null string when
// the list is empty or pathExtractPath reports failure, and callers hand that on as the start
// value.
QString recentDir()
{
    if (!RecentFiles[0][0]) return QString();
    char dir[XO_PATH_SIZE];
    if (!pathExtractPath(RecentFiles[0], dir)) return QString();
    return QString::fromLocal8Bit(dir);
}

} // namespace

void VmSetFileChooser(VmFileChooser c) { XoSetFileChooser(std::move(c)); }

QString VmChooseFile(const VmFileAsk& a) { return XoChooseFile(a); }

// ---- actions ----

void VmMainWindow::ConnectActions()
{
    // One row per action: index is its place in PrefActs, name becomes the object name, menuText
    // is translated, text serves as both tool tip and status tip, and toggle makes the action
    // checkable.
    struct Def {
        int index;
        const char* name;
        const char* menuText;
        const char* text;
        QKeySequence key;
        bool toggle;
    };
    // Each index may appear in one row only; a second row would replace the pointer in PrefActs
    // while the first action lived on with the same shortcut. The name and text columns are read
    // as Latin-1.
    const Def defs[] = {
        {ACT_FILE_NEW, "ACT_FILE_NEW", "&New", "New", QKeySequence(Qt::CTRL | Qt::Key_N), false},
        {ACT_FILE_OPEN, "ACT_FILE_OPEN", "&Load...", "Open project", QKeySequence(Qt::CTRL | Qt::Key_O), false},
        {ACT_FILE_SAVE, "ACT_FILE_SAVE", "&Save", "Save project", QKeySequence(Qt::CTRL | Qt::Key_S), false},
        {ACT_FILE_SAVEAS, "ACT_FILE_SAVEAS", "Save &As...", "Save project as new file",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), false},
        {ACT_FILE_EXIT, "ACT_FILE_EXIT", "&Quit", "Quit application", QKeySequence(Qt::CTRL | Qt::Key_Q), false},
        {ACT_FILE_EXPORT, "ACT_FILE_EXPORT", "&Export", "Export", QKeySequence(Qt::CTRL | Qt::Key_E), false},
        {ACT_EDIT_UNDO, "ACT_EDIT_UNDO", "&Undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), false},
        {ACT_EDIT_REDO, "ACT_EDIT_REDO", "&Redo", "Redo", QKeySequence(Qt::CTRL | Qt::Key_Y), false},
        {ACT_EDIT_COPY, "ACT_EDIT_COPY", "&Copy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), false},
        {ACT_EDIT_PASTE, "ACT_EDIT_PASTE", "&Paste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), false},
        {ACT_EDIT_DELETE, "ACT_EDIT_DELETE", "&Delete", "Delete", QKeySequence(Qt::Key_Delete), false},
        {ACT_EDIT_CUT, "ACT_EDIT_CUT", "C&ut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), false},
        {ACT_WINDOWS_EFFECTSPALETTE, "ACT_WINDOWS_EFFECTSPALETTE", "&Effects", "Show/Hide Effects",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), true},
        {ACT_WINDOWS_PREVIEW, "ACT_WINDOWS_PREVIEW", "&Preview", "Show/Hide Preview window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), true},
        {ACT_WINDOWS_STORYDLG, "ACT_WINDOWS_STORYDLG", "&Timeline", "Show/Hide Timeline window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), true},
        {ACT_WINDOWS_CLIPBOARD, "ACT_WINDOWS_CLIPBOARD", "&Browser", "Show/Hide Browser window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), true},
        {ACT_WINDOWS_MPLAYER, "ACT_WINDOWS_MPLAYER", "&Media Player", "Show/Hide Media Player window",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), true},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(tr(d.menuText), this);
        a->setObjectName(QString::fromLatin1(d.name));
        a->setToolTip(QString::fromLatin1(d.text));
        a->setStatusTip(QString::fromLatin1(d.text));
        a->setShortcut(d.key);
        a->setCheckable(d.toggle);
        PrefActs[d.index] = a;
    }
    PrefActs[ACT_FILE_OPEN]->setIcon(fileOpenIcon());
    PrefActs[ACT_FILE_SAVE]->setIcon(fileSaveIcon());
    // Cut, Copy, Paste and Delete are left out of these connections on purpose of routing:
    // windowActivated ties them to whichever window is active.
    connect(PrefActs[ACT_FILE_NEW], &QAction::triggered, this, &VmMainWindow::newProject);
    connect(PrefActs[ACT_FILE_OPEN], &QAction::triggered, this, &VmMainWindow::load);
    connect(PrefActs[ACT_FILE_SAVE], &QAction::triggered, this, &VmMainWindow::save);
    connect(PrefActs[ACT_FILE_SAVEAS], &QAction::triggered, this, &VmMainWindow::saveAs);
    connect(PrefActs[ACT_FILE_EXIT], &QAction::triggered, this, &VmMainWindow::applicationExit);
    connect(PrefActs[ACT_FILE_EXPORT], &QAction::triggered, this, &VmMainWindow::render);
    connect(PrefActs[ACT_EDIT_UNDO], &QAction::triggered, this, &VmMainWindow::undo);
    connect(PrefActs[ACT_EDIT_REDO], &QAction::triggered, this, &VmMainWindow::redo);
    connect(PrefActs[ACT_WINDOWS_EFFECTSPALETTE], &QAction::triggered, this, &VmMainWindow::showhideEffects);
    connect(PrefActs[ACT_WINDOWS_PREVIEW], &QAction::triggered, this, &VmMainWindow::showhidePreviewWindow);
    connect(PrefActs[ACT_WINDOWS_STORYDLG], &QAction::triggered, this, &VmMainWindow::showhideTimelines);
    connect(PrefActs[ACT_WINDOWS_CLIPBOARD], &QAction::triggered, this, &VmMainWindow::showhideClipboard);
    connect(PrefActs[ACT_WINDOWS_MPLAYER], &QAction::triggered, this, &VmMainWindow::showhideMediaPlayer);
    // Every accelerator belongs to the main window, as the actions' parent, from the start: the
    // toggles are in no menu, and the Edit actions join their menu only when it first opens.
    for (QAction* a : PrefActs)
        if (a) addAction(a);
}

// ConnectActions has to run first, since the menus take their entries from PrefActs. The File and
// Timeline menus are filled once here; the Recent files, Edit and Windows menus are emptied and
// refilled each time they open.
void VmMainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    fileMenu = new QMenu(tr("&File"), this);
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    bar->addMenu(fileMenu);
    connect(fileMenu, &QMenu::aboutToShow, this, &VmMainWindow::fileMenuAboutToShow);
    for (int i : {ACT_FILE_NEW, ACT_FILE_OPEN, ACT_FILE_SAVE, ACT_FILE_SAVEAS}) fileMenu->addAction(PrefActs[i]);
    fileMenu->addSeparator();
    idFileImport = fileMenu->addAction(tr("&Import..."), this, &VmMainWindow::Import);
    idFileImport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    idFileImport->setStatusTip(QStringLiteral("Opens what can be read of a damaged project"));
    idFileMissingMedia = fileMenu->addAction(tr("&Missing media..."), this, &VmMainWindow::fixMissingMedia);
    idFileMissingMedia->setStatusTip(QStringLiteral("Finds the media files the project names that are not there"));
    fileMenu->addSeparator();
    recentMenu = new QMenu(tr("&Recent files"), fileMenu);
    recentMenu->setObjectName(QStringLiteral("recentMenu"));
    idFileRecent = fileMenu->addMenu(recentMenu);
    idFileRecent->setStatusTip(QStringLiteral("Opens a project used lately"));
    fileMenu->addSeparator();
    connect(recentMenu, &QMenu::aboutToShow, this, &VmMainWindow::recentMenuAboutToShow);
    // One connection on the menu serves every entry, however often the list is refilled: the
    // action's data carries the index into RecentFiles.
    connect(recentMenu, &QMenu::triggered, this, [this](QAction* a) { recentselected(a->data().toInt()); });
    fileMenu->addAction(PrefActs[ACT_FILE_EXIT]);
    connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);

    editMenu = new QMenu(tr("&Edit"), this);
    editMenu->setObjectName(QStringLiteral("editMenu"));
    connect(editMenu, &QMenu::aboutToShow, this, &VmMainWindow::editMenuAboutToShow);
    // The menu shows whether a step is there; their keys always reach the history, which says
    // when there is none. Left off, Ctrl+Y after Ctrl+Z (or Ctrl+Z after the first edit) would do
    // nothing until the menu opened again.
    connect(editMenu, &QMenu::aboutToHide, this, [] {
        for (int i : {ACT_EDIT_UNDO, ACT_EDIT_REDO})
            if (PrefActs[i]) PrefActs[i]->setEnabled(true);
    });
    bar->addMenu(editMenu);

    timelineMenu = new QMenu(tr("&Timeline"), this);
    timelineMenu->setObjectName(QStringLiteral("timelineMenu"));
    bar->addMenu(timelineMenu);
    timelineMenu->addAction(tr("Create &new"), this, &VmMainWindow::newTimeline)
        ->setStatusTip(QStringLiteral("Adds a timeline to the project"));
    timelineMenu->addAction(tr("Re&name..."), this, &VmMainWindow::renameTimeline)
        ->setStatusTip(QStringLiteral("Renames the current timeline"));
    // The same action object as in PrefActs, so its shortcut, status tip and connection to render
    // come with it.
    timelineMenu->addAction(PrefActs[ACT_FILE_EXPORT]);
    timelineMenu->addSeparator();
    timelineMenu->addAction(tr("&Delete"), this, &VmMainWindow::deleteTimeline)
        ->setStatusTip(QStringLiteral("Deletes the current timeline"));
    timelineMenu->addSeparator();
    timelineMenu->addAction(tr("&Settings..."), this, &VmMainWindow::prjsettings)
        ->setStatusTip(QStringLiteral("The current timeline's picture size, frame rate and sound"));

    toolsMenu = new QMenu(tr("T&ools"), this);
    toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    connect(toolsMenu, &QMenu::aboutToShow, this, &VmMainWindow::toolsMenuAboutToShow);
    // The data of a tool's entry is its menuId. An action without data gives 0, which
    // toolsMenuActivated ignores.
    connect(toolsMenu, &QMenu::triggered, this, [this](QAction* a) { toolsMenuActivated(a->data().toInt()); });
    bar->addMenu(toolsMenu);

    windowsMenu = new QMenu(tr("&Windows"), this);
    windowsMenu->setObjectName(QStringLiteral("windowsMenu"));
    connect(windowsMenu, &QMenu::aboutToShow, this, &VmMainWindow::windowsMenuAboutToShow);
    bar->addMenu(windowsMenu);
    // The geometry animation window is made on first use: an entry of its own, checked while shown.
    auto* geo = new QAction(tr("Geometry &animation"), this);
    geo->setStatusTip(QStringLiteral("Shows or hides the key marks of the selected shapes"));
    geo->setCheckable(true);
    connect(geo, &QAction::triggered, this, &VmMainWindow::showhideGeoAnimation);
    // A click flips the check mark by itself, and the window can also be shown or hidden by other
    // means, so the mark is set again from the real visibility at each opening.
    connect(windowsMenu, &QMenu::aboutToShow, geo,
            [geo] { geo->setChecked(TwTrackInfoDlg::one() && TwTrackInfoDlg::one()->isVisible()); });
    // The entry is owned by the main window and not by the menu, so the clear() at each refill
    // takes it out without deleting it and it can be added again.
    addWindowsMenuEntry(geo);

    bar->addSeparator();
    helpMenu = new QMenu(tr("&Help"), this);
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    bar->addSeparator();
    bar->addMenu(helpMenu);
    helpMenu->addAction(tr("Velmira Manual..."), this, &VmMainWindow::manual)
        ->setStatusTip(QStringLiteral("Opens this manual in the PDF viewer"));
    helpMenu->addSeparator();
    helpMenu->addAction(tr("&About Velmira..."), this, &VmMainWindow::about)
        ->setStatusTip(QStringLiteral("The program's name and version"));
}

// ---- menus as they open ----

void VmMainWindow::fileMenuAboutToShow()
{
    // Saving needs at least one timeline window. The states are worked out only here, as the menu
    // opens.
    const bool shown = timelineCount(TwStoryDlg::one()) > 0;
    PrefActs[ACT_FILE_SAVE]->setEnabled(shown);
    PrefActs[ACT_FILE_SAVEAS]->setEnabled(shown);
    idFileRecent->setEnabled(RecentFiles[0][0] != 0);
    idFileMissingMedia->setEnabled(HasMissingMedia());
}

void VmMainWindow::recentMenuAboutToShow()
{
    recentMenu->clear();
    // The first empty entry ends the list, so RecentFiles must be filled from the front without
    // gaps. fileMenuAboutToShow relies on the same rule when it looks at entry 0 alone.
    for (int i = 0; i < XO_RECENT_COUNT && RecentFiles[i][0]; ++i) {
        QAction* a =
            recentMenu->addAction(QStringLiteral("&%1  %2").arg(i + 1).arg(QString::fromLocal8Bit(RecentFiles[i])));
        a->setData(i);
    }
}

void VmMainWindow::editMenuAboutToShow()
{
    // The PrefActs entries belong to the main window and survive this; the Preferences entry
    // belongs to the menu, is deleted here and made anew below.
    editMenu->clear();
    TwStoryDlg* story = TwStoryDlg::one();
    editMenu->addAction(PrefActs[ACT_EDIT_UNDO]);
    editMenu->addAction(PrefActs[ACT_EDIT_REDO]);
    editMenu->addSeparator();
    // Finds the window the four editing actions would work on: the timelines window when the
    // arranger has it active, or the bin when it is active in the arranger or is the application's
    // active window. With neither, those actions are left out of the menu.
    QWidget* active = arranger ? arranger->activeWindow() : nullptr;
    QWidget* editing = story && active == story ? static_cast<QWidget*>(story) : nullptr;
#if VM_MAINWIN_BIN
    if (TwClipBoardWindow* bin = TwClipBoardWindow::one(); bin && (active == bin || QApplication::activeWindow() == bin))
        editing = bin;
#endif
    if (editing) {
        for (int i : {ACT_EDIT_CUT, ACT_EDIT_COPY, ACT_EDIT_PASTE, ACT_EDIT_DELETE}) editMenu->addAction(PrefActs[i]);
        editMenu->addSeparator();
        // A window that lacks one of these methods counts as not allowing the action. Cut needs
        // both answers: with copying allowed and deleting refused, Copy is enabled and Cut is not.
        const bool copy = askBool(editing, "copyAllowed", false), del = askBool(editing, "deleteAllowed", false);
        PrefActs[ACT_EDIT_CUT]->setEnabled(copy && del);
        PrefActs[ACT_EDIT_COPY]->setEnabled(copy);
        PrefActs[ACT_EDIT_PASTE]->setEnabled(askBool(editing, "pasteAllowed", false));
        PrefActs[ACT_EDIT_DELETE]->setEnabled(del);
    }
    editMenu->addAction(prefsIcon(), tr("&Preferences..."), this, &VmMainWindow::preferences)
        ->setStatusTip(QStringLiteral("Colours, fonts, the language and other settings"));
    if (story) {
        // The names of the steps are appended to the menu texts, so the user sees what would be
        // undone or redone. Redo needs a step after the current one. The disabled state lasts only
        // until the menu closes, when the aboutToHide handler in buildMenus enables both again.
        const QString older = Vmhist.UndoName(0), newer = Vmhist.UndoName(1);
        PrefActs[ACT_EDIT_UNDO]->setEnabled(Vmhist.canUndo != 0);
        PrefActs[ACT_EDIT_REDO]->setEnabled(Vmhist.current && Vmhist.current->next);
        PrefActs[ACT_EDIT_UNDO]->setText(tr("&Undo ") + older);
        PrefActs[ACT_EDIT_REDO]->setText(tr("&Redo ") + newer);
    }
}

// Runs the first tool whose menuId matches. A tool with CreateWindow gets an instance that lives
// as long as its window and is deleted in windowTerminated; a tool with RunFunction needs its
// instance only during the call.
void VmMainWindow::toolsMenuActivated(int id)
{
    for (TwPlugTool* t = TwPlugTool::llist; t; t = t->next) {
        if (t->menuId != id || id == 0) continue;
        TwPlugToolData* d = t->createToolInstance();
        if (t->CreateWindow) {
            // The tool fills in the window and title through the two pointers, so both are read
            // only after this returns. A null window means there is nothing to adopt or show.
            d->userWord = t->CreateWindow(d->kernelCall.hi(), &d->window, &d->title);
            if (d->window) {
                adoptToolWindow(d->window, d->title);
                // The registered name is the tool's sign, a colon and the title, so windows with
                // equal titles stay apart when their tools have different signs.
                TwWingeo::registerWidget(QString::fromLatin1(t->sign) + QStringLiteral(":") + d->title, nullptr,
                                         d->window, false);
                TwWinArranger::showArranged(d->window);
            }
        } else if (t->RunFunction) {
            // The instance must outlive this call, because the function is given its kernelCall;
            // it is deleted straight afterwards.
            t->RunFunction(d->kernelCall.hi());
            delete d;
        }
        return;
    }
}

void VmMainWindow::windowsMenuAboutToShow()
{
    // Deletes the items owned by the menu, including one whose handler may still be running.
    // Commands chosen from this menu therefore refill it through rebuildWindowsMenuLater and do
    // not call this function directly.
    windowsMenu->clear();
    auto item = [this](const QString& text, int id, bool checked, const QString& what) {
        QAction* a = windowsMenu->addAction(text);
        a->setStatusTip(what);
        a->setData(id);
        a->setCheckable(true);
        a->setChecked(checked);
        // A key of 0 means the item has no shortcut.
        if (const int key = TwWingeo::keyOfId(id)) a->setShortcut(QKeySequence(key));
        connect(a, &QAction::triggered, this, [this, id] { windowsMenuActivated(id); });
    };
    // A layout's id is kLayoutId plus its index, and windowsMenuActivated subtracts it again: the
    // third layout has i = 2, gets kLayoutId + 2 and comes back as layout 2.
    for (int i = 0; i < TwWingeo::totallays; ++i)
        item(QString::fromLocal8Bit(TwWingeo::layoutnames[i]), TwWingeo::kLayoutId + i, i == TwWingeo::curlay,
             QStringLiteral("Puts the windows where this layout keeps them"));
    windowsMenu->addSeparator();
    // Saving is offered while a layout slot is free, and deleting while more than one layout
    // exists, so the menu never offers to delete the last one.
    if (TwWingeo::totallays < TwWingeo::kLayouts)
        windowsMenu->addAction(tr("&Save current layout..."), this, &VmMainWindow::saveLayout)
            ->setStatusTip(QStringLiteral("Keeps the places of the windows as a layout under a name"));
    if (TwWingeo::totallays > 1)
        windowsMenu->addAction(tr("&Delete current layout"), this, &VmMainWindow::deleteLayout)
            ->setStatusTip(QStringLiteral("Forgets the current layout"));
    windowsMenu->addSeparator();
    // A registered window that does not exist at the moment has a null widget and is shown
    // unchecked.
    for (TwWingeo* r = TwWingeo::list; r; r = r->next)
        if (r->listed)
            item(r->name, r->menuId, r->widget && r->widget->isVisible(), QStringLiteral("Shows or hides the window"));
    // An entry deleted by its owner leaves a null QPointer behind; these are dropped first so that
    // no null action is added to the menu.
    windowsExtras_.removeAll(nullptr);
    for (const QPointer<QAction>& a : windowsExtras_) windowsMenu->addAction(a.data());
    windowsMenu->addSeparator();
    windowsMenu->addAction(tr("&Arrange windows"), this, &VmMainWindow::arrangeWindows)
        ->setStatusTip(QStringLiteral("Tiles the shown windows in the workspace"));
}

// Adds an entry that outlasts the refills. Null and repeated entries are ignored. The list keeps
// only guarded pointers, so the caller or the action's parent goes on owning the action.
void VmMainWindow::addWindowsMenuEntry(QAction* entry)
{
    if (!entry || windowsExtras_.contains(entry)) return;
    windowsExtras_.append(entry);
    // A menu that already has items is refilled at once to show the entry; an empty one, or one
    // not made yet, picks it up when it is next opened.
    if (windowsMenu && !windowsMenu->isEmpty()) windowsMenuAboutToShow();
}

// ---- window layouts ----

namespace {

// The Windows menu again once the command that changed its items has returned (the item that
// ran the command belongs to the menu).
void rebuildWindowsMenuLater(VmMainWindow* w)
{
    // A zero timer fires once control is back in the event loop. The window is the timer's context
    // object, so the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, w, [w] { w->windowsMenuAboutToShow(); });
}

} // namespace

// Ids from kLayoutId up to kLayoutId + kLayouts - 1 select a layout, and any other id is looked up
// among the registered windows. Window ids must stay outside that range, or they would be taken
// for layouts.
void VmMainWindow::windowsMenuActivated(int id)
{
    const int layout = id - TwWingeo::kLayoutId;
    if (layout >= 0 && layout < TwWingeo::kLayouts) {
        changeLayout(layout);
        return;
    }
    for (TwWingeo* r = TwWingeo::list; r; r = r->next) {
        if (r->menuId != id) continue;
        // A registered window with no widget is left alone; the search still ends, because the id
        // has been found.
        if (QWidget* w = r->widget) {
            if (w->isVisible())
                w->hide();
            else
                TwWinArranger::showArranged(w);
        }
        return;
    }
}

void VmMainWindow::changeLayout(int layout)
{
    // changeLayout, saveLayout and deleteLayout all make this call before they turn to TwWingeo.
    // Keep that order when adding a layout command.
    if (arranger) arranger->stopKeepingArranged();
    TwWingeo::changeLayout(layout);
    rebuildWindowsMenuLater(this);
}

void VmMainWindow::saveLayout()
{
    // The menu leaves the command out when all slots are taken, but this check also covers calls
    // that do not come from the menu.
    if (TwWingeo::totallays >= TwWingeo::kLayouts) return;
    if (arranger) arranger->stopKeepingArranged();
    // Declared outside the loop, so a refused name is offered again for correction in the next
    // round. The default appears only the first time.
    QString name = QStringLiteral("My Layout");
    for (;;) {
        XoChooseStringDlg* dlg = ChooseString(this, tr("Entitle current windows Layout"), &name);
        XoPrompt q;
        q.kind = XO_PROMPT_QUESTION;
        q.parent = this;
        q.caption = tr("Entitle current windows Layout");
        q.text = name;
        q.buttons << tr("OK") << tr("Cancel");
        q.escapeButton = 1;
        // Turns the dialog's result into a button index of the prompt: 0 is OK and 1 is Cancel. A
        // dialog that could not be made counts as Cancel.
        q.dialog = [dlg] { return dlg && dlg->exec() == 1 ? 0 : 1; };
        const int answer = XoAsk(q);
        // Only now, after XoAsk has returned, since q.dialog still holds this pointer.
        delete dlg;
        if (answer != 0) return;
        // At most 127 bytes of the stored form, cut at a character boundary, without leading blanks.
        QByteArray stored = TwWingeo::storedName(name);
        char buffer[TwWingeo::kNameSize] = {};
        // The stored form must be shorter than the buffer: no terminator is copied, and the zeros
        // the buffer starts with end the string.
        std::memcpy(buffer, stored.constData(), size_t(stored.size()));
        pathRemoveLeadingSpaces(buffer);
        stored = QByteArray(buffer);
        // The name is read back from the stored bytes, so the checks below compare what would
        // really be kept. Two long names that differ only beyond the cut count as the same.
        name = QString::fromLocal8Bit(stored);
        // A name made only of blanks ends up here as well, because the leading blanks have been
        // removed.
        if (stored.isEmpty()) {
            XoCritical(this, tr("Invalid Name"), tr("Name must not be empty.\nPlease specify a valid non-empty name."));
            continue;
        }
        bool taken = false;
        // Letter case is ignored, so "my layout" is refused when "My Layout" exists.
        for (int i = 0; i < TwWingeo::totallays && !taken; ++i)
            taken = QString::fromLocal8Bit(TwWingeo::layoutnames[i]).compare(name, Qt::CaseInsensitive) == 0;
        if (taken) {
            XoCritical(this, tr("Invalid Name"), tr("Layout already exists.\nPlease specify a unique layout name."));
            continue;
        }
        TwWingeo::addLayout(stored);
        rebuildWindowsMenuLater(this);
        return;
    }
}

void VmMainWindow::deleteLayout()
{
    if (arranger) arranger->stopKeepingArranged();
    TwWingeo::deleteLayout();
    rebuildWindowsMenuLater(this);
}

void VmMainWindow::arrangeWindows()
{
    if (arranger) arranger->tile();
}

// ---- the workspace ----

void VmMainWindow::windowActivated(QWidget* w)
{
    // Drops every receiver of these four actions, whoever connected it, so that the window active
    // before no longer gets them. A permanent connection made elsewhere would be lost here at the
    // next change of window.
    for (int i : {ACT_EDIT_COPY, ACT_EDIT_PASTE, ACT_EDIT_CUT, ACT_EDIT_DELETE})
        QObject::disconnect(PrefActs[i], &QAction::triggered, nullptr, nullptr);
    // With no active window the four actions stay connected to nothing, and so they do for a
    // window that is not routed below.
    if (!w) return;
    bool routed = w == TwStoryDlg::one();
#if VM_MAINWIN_BIN
    routed = routed || w == TwClipBoardWindow::one();
#endif
    if (routed) {
        // String based connections let one table serve both window classes, since w is known here
        // only as a QWidget.
        const struct {
            int action;
            const char* slot;
        } routes[] = {{ACT_EDIT_COPY, SLOT(copySelected())},
                      {ACT_EDIT_PASTE, SLOT(paste())},
                      {ACT_EDIT_CUT, SLOT(cutSelected())},
                      {ACT_EDIT_DELETE, SLOT(deleteSelected())}};
        for (const auto& r : routes)
            if (hasSlot(w, r.slot + 1)) connect(PrefActs[r.action], SIGNAL(triggered()), w, r.slot);
    }
}

// Cleans up behind a window that goes away: first its registration, then, if a tool made it, the
// tool's instance. A window that belongs to no tool only loses its registration.
void VmMainWindow::windowTerminated(QWidget* w)
{
    TwWingeo::removeWidget(w);
    for (TwPlugTool* t = TwPlugTool::llist; t; t = t->next)
        for (TwPlugToolData* d = t->instances; d; d = d->next)
            if (d->window == w) {
                // The instance leaves permanent_ before it is deleted, so no dangling pointer
                // stays there. The return that follows is needed too, because the loop would
                // otherwise read d->next from the deleted instance.
                permanent_.erase(d);
                delete d;
                return;
            }
}

bool VmMainWindow::event(QEvent* e)
{
#if VM_MAINWIN_PREVIEW
    // Leaving the application stops a playback.
    if (e->type() == QEvent::WindowDeactivate)
        if (VmPreviewWindow* preview = VmPreviewWindow::one(); preview && preview->isPlaying()) preview->PRstop(true);
#endif
    // The event is passed on in every case; stopping a playback does not use it up.
    return QMainWindow::event(e);
}

std::span<const XoKeyRow<VmMainWindow>> VmMainWindow::keyTable()
{
    using P = XoKeyPress;
    // Static, because the returned span only points at the rows and does not own them.
    static const XoKeyRow<VmMainWindow> rows[] = {
        // A key the timelines window leaves comes back up its parents to this window.
        {{{Qt::Key_Left, Qt::Key_Right, Qt::Key_K, Qt::Key_Backspace}, XoKeyHeld::Any,
          "As in the timelines window, from a window that does not take the key"},
         [](VmMainWindow& w, P& p) {
             // A key the timelines window ignores travels up to its parents and can arrive here a
             // second time during sendEvent. The flag stops it from being sent down again, which
             // would otherwise recurse without end.
             if (TwStoryDlg* story = TwStoryDlg::one(); story && !w.forwardingKey_) {
                 w.forwardingKey_ = true;
                 QApplication::sendEvent(story, p.event);
                 w.forwardingKey_ = false;
             }
         }},
        {{{Qt::Key_F1}, XoKeyHeld::Any, "Opens this manual"}, [](VmMainWindow& w, P&) { w.manual(); }},
    };
    return rows;
}

void VmMainWindow::keyPressEvent(QKeyEvent* e)
{
    // The held modifiers come from TwModifierState() and not from the event itself.
    XoKeyDispatch(keyTable(), *this, e, TwModifierState());
    e->accept(); // every key that reaches the main window ends here
}

// ---- forwarding slots and toggles ----

void VmMainWindow::render()
{
    // Without a timelines window there is nothing to export and the command does nothing; undo and
    // redo test for the window in the same way.
    if (TwStoryDlg* story = TwStoryDlg::one()) story->slotExport();
}

void VmMainWindow::undo()
{
    if (TwStoryDlg::one()) Vmhist.Undo(-1);
}

void VmMainWindow::redo()
{
    if (TwStoryDlg::one()) Vmhist.Undo(+1);
}

// Null is accepted, so the slots can pass the result of one() straight in, whether or not that
// window has been made.
void VmMainWindow::toggleWindow(QWidget* w)
{
    if (!w) return;
    if (w->isVisible())
        w->hide();
    else
        TwWinArranger::showArranged(w);
}

void VmMainWindow::showhideEffects() { toggleWindow(TwParamDlg::one()); }

// The first call creates the window, places it, registers it and links it to the timelines; later
// calls go straight to the toggle at the end.
void VmMainWindow::showhideGeoAnimation()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!TwTrackInfoDlg::one()) {
        TwTimelineWindow* current = story ? story->currentWindow() : nullptr;
        TwTrackInfoDlg::oneCreate(arranger, current ? current->timeline() : nullptr);
        TwTrackInfoDlg* g = TwTrackInfoDlg::one();
        if (!g) return;
        // First placed over the lower part of the timelines window (fractions of screen 0).
        const QList<QScreen*> screens = QGuiApplication::screens();
        // Without a screen 1024 by 768 is assumed, which puts the window at (307, 430) with a size
        // of 634 by 215 after the fractions are cut.
        const QSize screen = screens.isEmpty() ? QSize(1024, 768) : screens.first()->geometry().size();
        g->setGeometry(int(0.30 * screen.width()), int(0.56 * screen.height()), int(0.62 * screen.width()),
                       int(0.28 * screen.height()));
        adoptToolWindow(g, tr("Geometry animation"));
        // It follows the current timeline window, also when undo or loading replaces timelines.
        if (story) {
            // Asks for the current window each time instead of keeping a pointer, since timeline
            // windows can be replaced. The dialog is the context of both connections, so they end
            // with it.
            auto follow = [this] {
                if (TwStoryDlg* s = TwStoryDlg::one()) followGeoAnimation(s->currentWindow());
            };
            connect(story->tabs(), &QTabWidget::currentChanged, g, follow);
            connect(story, &TwStoryDlg::timelinesHaveBeenChanged, g, follow);
            connect(story, &TwStoryDlg::timestyleChanged, g->scale, &XoTimeScale::SetTimestyle);
        }
        // The signals connected above report later changes only, so the present timeline window is
        // taken over by hand.
        followGeoAnimation(current);
    }
    toggleWindow(TwTrackInfoDlg::one());
}

// Moves the geometry window from the timeline window it followed to w. Everything tied to one
// particular timeline window is kept in geoLinks_, so that it can be undone as a whole at the next
// change.
void VmMainWindow::followGeoAnimation(TwTimelineWindow* w)
{
    // The old links go first, before the dialog is changed below. Otherwise a TimeChange it sends
    // meanwhile would move the current time of the window being left.
    for (const QMetaObject::Connection& c : geoLinks_) disconnect(c);
    geoLinks_.clear();
    TwTrackInfoDlg* g = TwTrackInfoDlg::one();
    if (!g) return;
    // With no timeline window the dialog is given a null timeline and no new links are made.
    g->SetTimeline(w ? w->timeline() : nullptr);
    if (!w) return;
    // A frame rate of zero or less is replaced by 25, so the snap and the scale always get a
    // positive rate.
    const double rate = w->frameRate() > 0 ? w->frameRate() : 25.0;
    g->keys->SetTimesnap(rate);
    // The scale counts as the timeline window's does.
    g->scale->SetTimeSettings(rate, rate, 0);
    g->scale->SetTimestyle(XoTimeStyle(w->timeStyle));
    // These values stand if GetVTimeSegment leaves them untouched.
    double from = 0, to = 4;
    w->GetVTimeSegment(&from, &to);
    g->TimeLimitsChange(from, to);
    // The starting range and time are set before the links below exist, so setting them cannot
    // come back to w as a time change.
    g->SetTime(w->currentTime());
    // Time is linked both ways: this carries the timeline window's time to the dialog, and the
    // TimeChange link below carries the dialog's time back.
    geoLinks_.push_back(connect(w, &TwTimelineWindow::CurrentTimeChanged, g, [g](double t) { g->SetTime(t); }));
    geoLinks_.push_back(connect(w, &TwTimelineWindow::timeVSegmentChanged, g, &TwTrackInfoDlg::TimeLimitsChange));
    geoLinks_.push_back(connect(w, &TwTimelineWindow::EndOperationSignal, g, &TwTrackInfoDlg::Refresh));
    geoLinks_.push_back(connect(g, &TwTrackInfoDlg::TimeChange, w, &TwTimelineWindow::setCurrentTime));
    // A key edit: its undo step, then the timeline renders again (the graph holds the shapes).
    geoLinks_.push_back(
        connect(g->keys, &XoTrackInfoKeys::keyChanged, w, [w](TwTimeline* t, double time, QString text, uint32 id) {
            w->slotTIGeoChanged(t, time, text, id);
            w->slotOnEndOperation();
        }));
}
// In a build without the preview the slot remains and does nothing, because ConnectActions
// connects it in every build. The browser and media player slots below work the same way.
void VmMainWindow::showhidePreviewWindow()
{
#if VM_MAINWIN_PREVIEW
    toggleWindow(VmPreviewWindow::one());
#endif
}
void VmMainWindow::showhideClipboard()
{
#if VM_MAINWIN_BIN
    toggleWindow(TwClipBoardWindow::one());
#endif
}
void VmMainWindow::showhideMediaPlayer()
{
#if VM_MAINWIN_MPLAYER
    toggleWindow(TwMediaPlayer::one());
#endif
}
void VmMainWindow::showhideTimelines() { toggleWindow(TwStoryDlg::one()); }

void VmMainWindow::showhideLog()
{
    // The log can exist without a window, so both are tested. Showing and hiding go through Log
    // and not through toggleWindow.
    if (!Log || !Log->logWindow()) return;
    if (Log->logWindow()->isVisible())
        Log->hide();
    else
        Log->show(this);
}

void VmMainWindow::fixMissingMedia() { FixMissingMedia(); }

void VmMainWindow::preferences()
{
    if (Prefs) Prefs->exec();
}

void VmMainWindow::manual() { ReferenceHelp(this, nullptr, nullptr); }
void VmMainWindow::about() { new XoAbout(this); }

// ---- project files ----

void VmMainWindow::newProject()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story) return;
    // The question about saving is left out when there is no timeline window. If
    // ensureProjectIsSaved returns false, the command ends before anything has been changed.
    if (timelineCount(story) > 0 && !story->ensureProjectIsSaved()) return;
    // With the name empty, the next save() goes to saveAs() and cannot write over the file of the
    // project just closed.
    story->setProjectFileName(QByteArray());
    while (story->firstWindow()) story->removeTimeline(story->firstWindow());
    // The old project is remembered here and deleted only after the timelines window and the bin
    // have been given the new one, so neither is left with a pointer to a deleted project.
    TwProject* old = Vmprj;
    Vmprj = newInitialProject();
    story->replace(Vmprj);
#if VM_MAINWIN_BIN
    if (TwClipBoardWindow* bin = TwClipBoardWindow::one()) {
        bin->setProject(Vmprj);
        bin->clear();
    }
#endif
    if (old && old != Vmprj) {
        // Held while the old project is destroyed, as it is elsewhere in this file while a
        // project's timelines and tracks are built.
        XoAccessLocker lock;
        delete old;
    }
    setWindowTitle(QStringLiteral("[Untitled] - ") + pathHostNameVer());
    XoHoldProject(Vmprj, tr("New project"));
    // Comes after XoHoldProject, so the mark takes the history number as it stands after that call
    // and the untouched new project counts as saved.
    story->setSavedMark(Vmhist.number);
}

void VmMainWindow::load()
{
    TwStoryDlg* story = TwStoryDlg::one();
    // Unsaved work is dealt with before the chooser opens. An empty name from the chooser then
    // ends the command with the project still loaded.
    if (!story || !story->ensureProjectIsSaved()) return;
    VmFileAsk a;
    a.parent = this;
    a.caption = tr("Load project file");
    a.start = recentDir();
    a.filter = QStringLiteral("Velmira project   (*.vmpf);;Velmira timeline   (*.vmt);;All files   (*.*)");
    const QString name = VmChooseFile(a);
    if (name.isEmpty()) return;
    QString error;
    // A failed load keeps the saved mark it had; the loader marks a partly read project unsaved.
    if (story->loadfilename(name, error, 0))
        story->setSavedMark(Vmhist.number);
    else
        loadFailedBox(name, error);
}

void VmMainWindow::Import()
{
    VmFileAsk a;
    a.parent = this;
    a.start = recentDir();
    a.filter = QStringLiteral("Broken Velmira 5.x project   (*.vmpf);;All files   (*.*)");
    const QString name = VmChooseFile(a);
    if (name.isEmpty()) return;
    // Unlike load(), this asks about unsaved work only after a file has been chosen, so leaving
    // the chooser brings no question.
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story || !story->ensureProjectIsSaved()) return;
    QString error;
    // The last argument is 1 here and 0 in load() and recentselected(); it is what sets the
    // reading of a damaged project apart.
    if (story->loadfilename(name, error, 1))
        story->setSavedMark(Vmhist.number);
    else
        loadFailedBox(name, error);
}

void VmMainWindow::recentselected(int index)
{
    TwStoryDlg* story = TwStoryDlg::one();
    // The index comes from a menu action's data, so both its range and the entry itself are
    // checked before use.
    if (!story || index < 0 || index >= XO_RECENT_COUNT || !RecentFiles[index][0]) return;
    if (!story->ensureProjectIsSaved()) return;
    // Copied out of RecentFiles before loading, so the name for the failure box stays the same
    // even if the list changes meanwhile.
    const QString name = QString::fromLocal8Bit(RecentFiles[index]);
    QString error;
    if (story->loadfilename(name, error, 0))
        story->setSavedMark(Vmhist.number);
    else
        loadFailedBox(name, error);
}

void VmMainWindow::save()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story) return;
    // A project that has never been saved has an empty file name, so a name is asked for first.
    if (!story->projectFileName()[0]) {
        saveAs();
        return;
    }
    story->savefilename(QString::fromLocal8Bit(story->projectFileName()));
}

void VmMainWindow::saveAs()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story) return;
    const QString name = askProjectFilename(QString::fromLocal8Bit(story->projectFileName()), true);
    // An empty name means that the user gave up, and nothing is written.
    if (!name.isEmpty()) story->savefilename(name);
}

// Returns the name to save under, or an empty string if the user gives up. An existing file of
// that name has normally been renamed to its backup by then, so the caller should go on to write
// the new one.
QString VmMainWindow::askProjectFilename(const QString& startName, bool)
{
    // Replacing a file is always asked, also for the save offered by the question whether to
    // save first.
    for (;;) {
        VmFileAsk a;
        a.parent = this;
        a.caption = tr("Save project as");
        a.start = startName;
        a.filter = QStringLiteral("Velmira project   (*.vmpf)");
        a.save = true;
        QString name = VmChooseFile(a);
        if (name.isEmpty()) return QString();
        // Done before the test for an existing file, so that the test and the question concern the
        // name that will really be used.
        name = vmProjectFileName(name);
        const QByteArray local = name.toLocal8Bit();
        // A result other than 0 means no file was found under the name, and it can be used without
        // a question.
        if (::access(local.constData(), F_OK) != 0) return name;
        XoPrompt q;
        q.kind = XO_PROMPT_INFO;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("Specified file already exists\n'") + name + tr("'\n\nAre you sure you want to overwrite it ?");
        q.buttons = {tr("&Overwrite"), tr("&Cancel")};
        q.defaultButton = 1;
        q.escapeButton = 1;
        // Cancel here refuses only this name: the chooser opens again, and the user leaves
        // altogether by cancelling that.
        if (XoAsk(q) != 0) continue;
        const QString backup = vmBackupName(name);
        const QByteArray localBackup = backup.toLocal8Bit();
        // Makes room for the new backup. The result is ignored, because usually having no earlier
        // backup is no error; the rename below decides whether the step worked.
        std::remove(localBackup.constData());
        if (std::rename(local.constData(), localBackup.constData()) != 0) {
            // Copied at once, because the calls that build the prompt may change errno before
            // strerror reads it.
            const int e = errno;
            XoPrompt r;
            r.kind = XO_PROMPT_INFO;
            r.parent = this;
            r.caption = QStringLiteral("Velmira");
            r.text = QStringLiteral("Could not rename existing\n'") + name + QStringLiteral("'\nto\n'") + backup +
                     QStringLiteral("'\n\n") + QString::fromLocal8Bit(std::strerror(e));
            r.buttons = {QStringLiteral("Co&ntinue"), QStringLiteral("&Cancel")};
            r.defaultButton = 1;
            r.escapeButton = 1;
            // Continue returns the name although the old file still stands under it without a
            // backup. Cancel returns an empty string, which saveAs() takes as giving up.
            return XoAsk(r) == 0 ? name : QString();
        }
        return name;
    }
}

// The caller owns the result. It is null when memory for the project runs out, and a project
// without timelines when the first timeline cannot be added; otherwise it has one timeline with
// two video tracks and one audio track.
TwProject* newInitialProject()
{
    auto* p = new (std::nothrow) TwProject;
    if (!p) return nullptr;
    XoAccessLocker lock;
    VmTimeline* tl = p->addTimeline(nullptr);
    if (!tl) return p;
    // The stored default settings are applied only when the timeline has host data; without it the
    // timeline is still used.
    if (TwTimelineHostData* hd = TwTimelineHostDataOf(tl)) TwOutputPresetCfgLoad(&hd->preset, "DefaultTimelineParams");
    VmAddVideoTrack(tl);
    VmAddVideoTrack(tl);
    VmAddAudioTrack(tl);
    return p;
}

// ---- timelines ----

void VmMainWindow::newTimeline()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story || !Vmprj) return;
    VmTimeline* tl = nullptr;
    {
        // The inner block limits the lock to the changes in the project; it is released before the
        // timelines window adds its own window for the timeline. The early return releases it too.
        XoAccessLocker lock;
        tl = Vmprj->addTimeline(nullptr);
        if (!tl) return;
        // The default tracks are added only to a timeline that has none, so tracks that
        // addTimeline may have supplied are not doubled.
        if (!tl->bottom) {
            VmAddVideoTrack(tl);
            VmAddVideoTrack(tl);
            VmAddAudioTrack(tl);
        }
        if (TwTimelineHostData* hd = TwTimelineHostDataOf(tl))
            TwOutputPresetCfgLoad(&hd->preset, "DefaultTimelineParams");
    }
    story->addTimeline(tl, true);
    // Called once the timeline is in both the project and the timelines window, so the held state
    // includes it.
    XoHoldProject(Vmprj, tr("Add timeline ") + QStringLiteral("\"") + tl->name + QStringLiteral("\""));
}

void VmMainWindow::renameTimeline()
{
    if (TwStoryDlg* story = TwStoryDlg::one()) story->renameTimeline(story->currentWindow());
}

void VmMainWindow::deleteTimeline()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story) return;
    // The last timeline is kept. With none at all the count is 0, this test is passed, and the
    // missing current window ends the command below.
    if (timelineCount(story) == 1) {
        XoCritical(story, QStringLiteral("Velmira"),
                   tr("Cannot delete last timeline.\nAt least one timeline should exist."));
        return;
    }
    TwTimelineWindow* w = story->currentWindow();
    if (!w || !w->timeline()) return;
    // The name is copied before the removal, because the timeline may no longer exist when the
    // undo text is put together.
    const QString name = w->timeline()->name;
    story->removeTimeline(w);
    // Follows the removal, so the state held under this text is the project without the timeline.
    XoHoldProject(Vmprj, tr("Delete timeline ") + QStringLiteral("\"") + name + QStringLiteral("\""));
}

void VmMainWindow::prjsettings()
{
    if (TwStoryDlg* story = TwStoryDlg::one()) story->editSettingsDlg();
}
