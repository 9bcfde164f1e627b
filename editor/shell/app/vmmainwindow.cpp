// The main window's life: start-up stage 1 (the constructor), stage 2 (event 999777), the exit
// question and the exit sequence, and the tool plug-ins' windows.
#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRectF>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <cstring>
#include <thread>

#include "dform.h"
#include "kernelcall.h"
#include "oformat.h"
#include "plugmodule.h"
#include "sbiconprovider.h"
#include "presetconfig.h"
#include "tools.h"
#include "twextdisplaydlg.h"
#include "twobserver.h"
#include "twopeditdlg.h"
#include "twparamdlg.h"
#include "twtrackinfodlg.h"
#include "twparams.h"
#include "twoutputpreset.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtracks.h"
#include "titleshost.h"
#include "twwinarranger.h"
#include "twwingeo.h"
#include "vavavure.h"
#include "vmevents.h"
#include "vmhostinfo.h"
#include "vmmain.h"
#if VM_MAINWIN_PREVIEW
#include "natreplay.h"
#include "vmpreview.h"
#endif
#if VM_MAINWIN_MPLAYER
#include "twmediaplayer.h"
#include "twtrimctrl.h"
#include "twtrimpreview.h"
#endif
#if VM_MAINWIN_BIN
#include <QAbstractItemView>
#include <QMutexLocker>

#include "twclipboardwindow.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#endif
#include "vmshellrules.h"
#include "xoabout.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xodnd.h"
#include "xohistory.h"
#include "xolog.h"
#include "xopaths.h"
#include "xopreflook.h"
#include "xoprefs.h"
#include "xoprefsdlg.h"
#include "xoobjinfo.h"
#include "twtunemedias.h"
#include "xoprompter.h"
#include "xorecover.h"
#include "xorip.h"
#include "xoshellgui.h"
#include "xoshellsvc.h"
#include "xotfont.h"
#include "xowflags.h"
#include "guiscript.h"

VmApplication* VmApp = nullptr;
VmMainWindow* VmMAINwnd = nullptr;
VaVavure* Vmkernel = nullptr;

namespace {

void PluginsLoadingDiag(QString text, int level)
{
    if (Log) Log->update(level, text);
}

// The window icon: a small mark of the product, drawn once.
QPixmap appIcon(int side)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(37, 51, 132));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(2, 2, 44, 44), 8, 8);
    p.setPen(QPen(QColor(230, 234, 244), 6));
    p.drawLine(12, 12, 24, 38);
    p.drawLine(24, 38, 36, 12);
    p.end();
    return pm.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Processes pending events while the splash is up, so that it stays painted.
void splashBreath()
{
    if (Log && Log->splashWindow()) QApplication::processEvents();
}

// The workspace's background tile.
QPixmap backTile()
{
    QPixmap pm(96, 96);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 96, 96);
    g.setColorAt(0, QColor(120, 122, 130));
    g.setColorAt(1, QColor(104, 106, 114));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(128, 130, 138));
    for (int i = 0; i < 96; i += 12) p.drawLine(i, 0, 0, i);
    return pm;
}

// A section name of a tool: "Tools/" and its signature.
QByteArray toolSection(const TwPlugTool* t) { return QByteArray("Tools/") + QByteArray(t->sign); }

} // namespace

VmMainWindow::VmMainWindow()
{
    // 1, 2, 3.
    VmMAINwnd = this;
    XoSetHistoryBoxParent(this);
    setObjectName(QStringLiteral("VmMainWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(pathHostNameVer());
    const int side = qMax(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) - 3);
    setWindowIcon(QIcon(appIcon(side)));
    // 4, 5.
    Log->update("\n");
    if (!VmApp->nosplash) {
        XoLog::splashFactory = []() -> QWidget* { return new XoAbout(nullptr); };
        Log->showSplash();
        QApplication::processEvents();
        QThread::sleep(2);
        QApplication::processEvents();
    }
    // 6, 7.
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("d.MM.yyyy hh:mm:ss"));
    Log->update("%s v%d.%d.%d started, %s", "Velmira", 5, 5, 7, qPrintable(when));
    if (VmApp->extlog) Log->update("Extended logging turned on");
    if (VmApp->batchmode) Log->update("Batch mode turned on");
    XoExportHost.batch = VmApp->batchmode ? 1 : 0;
    TwTimelineWindow::batch = VmApp->batchmode != 0;
    XoExportHost.mainWindow = this;
    XoExportHost.message = [](const QString& text) { message(text); };

    // 9: the program directory's configuration, then the user's over it.
    char dir[XO_PATH_SIZE];
    pathHostPath(dir);
    pathAddSlash(dir);
    const QByteArray programDir(dir);
    const QByteArray mainCfg = programDir + ".vmedit";
    MAINcfg = InifAlloc();
    InifLoad(MAINcfg, mainCfg.constData());
    Log->update(1, "Main cfg file loaded: '%s'", mainCfg.constData());
    char userCfg[XO_PATH_SIZE];
    pathConfigFileName(userCfg);
    InifLoad(MAINcfg, userCfg, &userCfgUnreadable_);
    Log->update(1, "User cfg file loaded: '%s'", userCfg);
    TwWingeo::clear();
    TwWingeo::cfg = MAINcfg;
    // 10, 11.
    vmLoadRecentFiles(MAINcfg);
    ScanLanguages();
    InitDefaultPrefs();
    // 12: the translator stays installed even when its file does not load.
    if (XoLanguage > 0 && XoLanguage < XO_LANG_SLOTS && XoLangs[XoLanguage]) {
        const QByteArray qm = programDir + "vmedit_" + QByteArray(XoLangs[XoLanguage]).toLower() + ".qm";
        Log->update(1, "Loading language file '%s'.", qm.constData());
        translator_ = new QTranslator(qApp); // installed until the application goes
        (void)translator_->load(QString::fromLocal8Bit(qm));
        QApplication::installTranslator(translator_);
    }
    // 13: a batch render has no one to open the preferences.
    if (!VmApp->batchmode) InitPrefsWindow(this);
    // 14.
    ConnectActions();
    // 15: plug-ins made from now on see the interface's header fields; the model reports to the
    // timeline windows.
    VmInstallHostInfoInit();
    if (TwProCb) {
        TwObserverInstall(TwProCb);
        TwProCb->version = 5507;
    }
    XoInstallUndoHooks();
    // 16.
    static bool declared = false; // process-wide declarations, made once
    if (!declared) {
        declared = true;
        VmHostScriptInitialize();
        XoRIP::declaration();
    }
    // 17: the title fonts; the host's title slots draw with them.
    // The list is read on a thread of its own while the menus and the status line are made.
    Log->update("Loading fonts...");
    int titleFonts = 0;
    std::thread titleFontList([&titleFonts] { titleFonts = XoTFont::buildFontList(); });
    XoTitlesInstallHostServices();
    // 18, 19, 20.
    buildMenus();
    // A batch render shows no main window: its status line is made when the window is first
    // shown, with the last two messages it would have shown by then.
    if (VmApp->batchmode)
        XoSetStatusSink([this](const QString& text) {
            heldStatus_[0] = heldStatus_[1];
            heldStatus_[1] = text;
        });
    else
        buildStatusLine();
#if VM_MAINWIN_PREVIEW
    // A playback without sound says why, once.
    NatAudioReplay::setNotice([](const QString& text) { messageLogged(text); });
#endif
    auto* box = new QFrame(this);
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    arranger = new TwWinArranger(box);
    boxLayout->addWidget(arranger);
    setCentralWidget(box);
    connect(arranger, &TwWinArranger::windowActivated, this, &VmMainWindow::windowActivated);
    connect(arranger, &TwWinArranger::windowTerminated, this, &VmMainWindow::windowTerminated);
    arranger->setPaletteBackgroundPixmap(backTile());
    // The object information dock, hidden, for the windows that report to it. Its text measures
    // are the first to need Qt's font list: a batch render makes it after the plug-ins, so that
    // the list is read meanwhile.
    const auto makeInfoDock = [this] {
        XoObjInfo::oneCreate(this, "Info");
        if (XoObjInfo* info = XoObjInfo::one()) addDockWidget(Qt::RightDockWidgetArea, info);
    };
    if (!VmApp->batchmode) makeInfoDock();
    titleFontList.join();
    Log->update("%d fonts loaded", titleFonts);
    // 21.
    iconProvider = new SbIconProvider;
    iconProvider->start(QThread::IdlePriority);

    // 22.
    Log->update("Loading libraries...");
    const QString cwd = QDir::currentPath();
    const int libs = TwPlugModule::loadPlugins(QDir(QString::fromLocal8Bit(programDir) + QStringLiteral("libraries")),
                                               &PluginsLoadingDiag);
    QDir::setCurrent(cwd);
    Log->update("%d libraries loaded", libs);
    if (VmApp->batchmode) makeInfoDock();
    splashBreath();
    // 23.
    Log->update("Loading output presets...");
    Log->update("%d output presets loaded", TwOutputPresetsLoad());
    if (vmMakeDefaultPreset()) Log->update("Default output preset created");
    // The external displays' stored state; the preview's button opens their dialog. The
    // export dialog's preset editor and manual.
    TwExtDisplayDlg::InitExtDisplays();
#if VM_MAINWIN_PREVIEW
    VmPreviewWindow::extDisplayDialog = [](QWidget* parent) {
        TwExtDisplayDlg d(parent, TwExtDisplayDlg::tr("External Display modules"));
        d.exec();
    };
#endif
    XoExportHost.managePresets = [](QWidget* parent, const QString& caption, TwOutputPreset** preset) {
        TwOPEditDlg d(parent, caption, preset, false);
        return d.exec();
    };
    XoExportHost.editPreset = [](QWidget* parent, const QString& caption, TwOutputPreset* preset) {
        TwOutputPreset* p = preset;
        TwOPEditDlg d(parent, caption, &p, true);
        return d.exec();
    };
    XoExportHost.help = [](QWidget* parent, const char* topic) { ReferenceHelp(parent, nullptr, topic); };
#if VM_MAINWIN_BIN
    // An exported file goes into the bin's folder; the bin's "Export Settings..." opens the same
    // preset editor in preset-list mode.
    XoExportHost.importExported = [](const QString& folder, const QString& file) {
        if (TwClipBoardWindow* bin = TwClipBoardWindow::one()) bin->addMedia(folder, file, QString());
    };
#if VM_MAINWIN_MPLAYER
    // The bin's information pane describes media as the trim window does.
    XoBinSetMediaDescriber([](t_TwMedia* m, int style) { return TwTrimCtrl::mediaInfo(m, style); });
#endif
    XoBinSetPresetEditor([](QWidget* parent, const QString& caption, TwOutputPreset** preset) {
        TwOPEditDlg d(parent, caption, preset, false);
        return d.exec() == QDialog::Accepted;
    });
#else
    // A build without the media bin: XoExportHost.importExported stays unset, so an exported file
    // is not added to the "Exported" folder.
#endif

    // 24, 25: the effects window, the timelines window, then the media player and the media bin.
    int detachedEffects = 0;
    int detachedTimeline = 0;
    InifGet(MAINcfg, "WindowLayouts", "DetachedEffects", INIF_INT, &detachedEffects, 4);
    InifGet(MAINcfg, "WindowLayouts", "DetachedTimeline", INIF_INT, &detachedTimeline, 4);
    TwParamDlg::oneCreate(detachedEffects ? nullptr : arranger);
    if (TwParamDlg* fx = TwParamDlg::one()) {
        TwParamHelp = &ReferenceHelp;
        TwParams::sliderAdjustsSelectedKey = XoSliderAdjustsSelectedKey != 0;
        // Shown from the Windows menu.
        fx->hide();
        Log->update("Effects window initialized");
    }
    XoPrefsLook.setLook = [](const QColor(&c)[8], const QFont(&f)[2]) {
        TwParamCtrl::setLook(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], f[0], f[1]);
    };
    XoPrefsLook.effectsWindow = [] { return TwParamDlg::one() != nullptr; };
    XoPrefsLook.setSliderAdjustsSelectedKey = [](bool on) { TwParams::sliderAdjustsSelectedKey = on; };
    XoPrefsLook.lookUpdate = [] {
        if (TwParamDlg* fx = TwParamDlg::one()) fx->lookUpdate();
    };
    TwStoryDlg::oneCreate(detachedTimeline ? nullptr : arranger);
    if (TwStoryDlg* story = TwStoryDlg::one()) {
        story->captionSink = [this](const QString& caption) { setWindowTitle(caption); };
        story->askProjectFilename = [this]() { return askProjectFilename(QString(), false); };
        // A loaded project with unreadable media opens the missing-media dialog; runs without
        // a user log the question and go on.
        story->projectLoaded = [this] {
            auto ask = [this] {
                if (!HasMissingMedia()) return;
                XoPrompt q;
                q.kind = XO_PROMPT_WARNING;
                q.parent = this;
                q.caption = QStringLiteral("Velmira");
                q.text = tr("Some media files of the project cannot be read.");
                q.buttons = {tr("&Correct paths..."), tr("&Ignore")};
                q.escapeButton = 1;
                q.dialog = [] {
                    FixMissingMedia();
                    return 0;
                };
                XoAsk(q);
            };
            // The load's caller marks the project saved (a start-up load also begins the
            // history) once this returns: the dialog comes after that, so that a path it
            // corrects is an edit to save, not part of the loaded file.
            if (VmApp->batchmode)
                ask();
            else
                QTimer::singleShot(0, this, ask);
        };
        Log->update("Timeline initialized");
        // The effects window follows the current timeline window.
        if (TwParamDlg* fx = TwParamDlg::one()) {
            TwStoryPeer peer;
            peer.window = fx;
            peer.follow = [fx](TwTimelineWindow* w) {
                fx->setTimeline(w->timeline());
                fx->setTimebase(w->frameRate());
                fx->setTimestyle(static_cast<XoTimeStyle>(w->timeStyle));
                fx->setTime(w->currentTime());
            };
            story->setPeer(TW_PEER_EFFECTS, peer);
        }
    }
#if VM_MAINWIN_MPLAYER
    // 24.3: the media player, after the effects window it connects to.
    int detachedPlayer = 0;
    InifGet(MAINcfg, "WindowLayouts", "DetachedMediaPlayer", INIF_INT, &detachedPlayer, 4);
    mediaPlayerOption = true;
    TwMediaPlayerHelp = &ReferenceHelp;
    // The media chooser previews in a trim control too.
    TwTrimCtrlInstallMediaPreview();
    TwMediaPlayer::oneCreate(detachedPlayer ? nullptr : arranger, &mediaPlayerOption);
    if (TwMediaPlayer* player = TwMediaPlayer::one()) {
        // Shown from the Windows menu.
        player->hide();
        Log->update("MediaPlayer initialized");
    }
#endif
#if VM_MAINWIN_BIN
    // The media bin, after the timelines window (and the media player, when there is one).
    int detachedBrowser = 0;
    InifGet(MAINcfg, "WindowLayouts", "DetachedBrowser", INIF_INT, &detachedBrowser, 4);
    TwClipBoardWindow::batch = VmApp->batchmode != 0;
    TwClipBoardWindow::oneCreate(detachedBrowser ? nullptr : arranger, true);
    if (TwClipBoardWindow* bin = TwClipBoardWindow::one()) {
        bin->hide();
        if (TwStoryDlg* story = TwStoryDlg::one()) {
            TwStoryPeer peer;
            peer.window = bin;
            peer.save = [](FILE* f) { return TwClipBoardWindow::one() ? TwClipBoardWindow::one()->save(f) : 1; };
            peer.load = [](FILE* f) { return TwClipBoardWindow::one() ? TwClipBoardWindow::one()->load(f) : 1; };
            peer.clear = [] {
                if (TwClipBoardWindow* b = TwClipBoardWindow::one()) b->clear();
            };
            peer.snapshot = [](FILE* f) {
                return TwClipBoardWindow::one() ? TwClipBoardWindow::one()->saveSnapshot(f) : 1;
            };
            peer.key = [] { return TwClipBoardWindow::one() ? TwClipBoardWindow::one()->contentKey() : QByteArray(); };
            peer.restore = [](FILE* f) { return TwClipBoardWindow::one() ? TwClipBoardWindow::one()->restore(f) : 0; };
            story->setPeer(TW_PEER_BIN, peer);
            bin->setProject(Vmprj);
        }
        Log->update("Browser initialized");
#if VM_MAINWIN_MPLAYER
        // A media leaf opens in the media player (double click, "Show in MediaPlayer"); the marks
        // set there go back into the leaf.
        XoBinSetPlayer([this](void* owner, t_TwMedia* media) {
            TwMediaPlayer* player = TwMediaPlayer::one();
            if (!player) return;
            player->setMedia(owner, media);
            TwWinArranger::showArranged(player);
            if (arranger && arranger->findChild(player))
                arranger->activateWindow(player);
            else
                player->activateWindow();
        });
        if (TwMediaPlayer* player = TwMediaPlayer::one(); player && bin->projectTab)
            connect(player, &TwMediaPlayer::marksSet, bin->projectTab, &XoClipBoard::setOrgMarks);
#endif
        // The missing-media check also covers the project pane's leaves.
        XoMissingBin.exists = [] { return TwClipBoardWindow::one() != nullptr; };
        XoMissingBin.walk = [](const XoMissingMediaBin::Visit& visit) {
            TwClipBoardWindow* w = TwClipBoardWindow::one();
            XoCBTree* tree = w && w->projectTab ? w->projectTab->tree : nullptr;
            if (!tree) return;
            QMutexLocker lock(&tree->iconMutex);
            for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext)
                if (!visit(int(l->type), l->name, l->media)) return;
        };
        XoMissingBin.repaint = [] {
            if (TwClipBoardWindow* w = TwClipBoardWindow::one())
                for (QAbstractItemView* v : w->findChildren<QAbstractItemView*>()) v->viewport()->update();
        };
    }
#endif
#if VM_MAINWIN_PREVIEW
    // 24.5: the preview.
    int detachedPreview = 0;
    InifGet(MAINcfg, "WindowLayouts", "DetachedPreview", INIF_INT, &detachedPreview, 4);
    VmPreviewWindow::oneCreate(detachedPreview ? nullptr : arranger);
    if (VmPreviewWindow::one()) Log->update("Preview initialized");
#endif
#if !VM_MAINWIN_BIN
    // A build without the media bin: XoMissingBin stays empty, so the missing-media check covers
    // the project's media alone.
#endif
    XoPrefsLook.windowsLookUpdate = [] {
        if (TwStoryDlg* s = TwStoryDlg::one()) s->lookUpdate();
    };
    registerToolWindows();
    // 26, 27.
    Log->update("Registering tools...");
    registerTools();
    XoUndoStrings();
    Log->update(1, "Undo stings ready");
    // 28, 29.
    QCoreApplication::postEvent(this, new VmCustomEvent(VM_EV_STARTUP));
    Log->update(1, "Wait...");
}

VmMainWindow::~VmMainWindow()
{
    TwWingeo::clear();
    TwWingeo::cfg = nullptr;
    // A window that never went through the exit (tests) ends its thread here.
    if (iconProvider) {
        iconProvider->BreakAndExit();
        iconProvider->wait();
        delete iconProvider;
        iconProvider = nullptr;
    }
    XoSetStatusLabels(nullptr, nullptr);
    XoPrefsLook = {};
    DenitDefaultPrefs();
    if (MAINcfg) {
        InifFree(MAINcfg);
        MAINcfg = nullptr;
    }
    freeIconFramesTmpPics();
    if (TwHostInfoInitEx) TwHostInfoInitEx = nullptr;
    for (QAction*& a : PrefActs) a = nullptr;
    idFileImport = idFileMissingMedia = idFileRecent = nullptr;
    if (VmMAINwnd == this) VmMAINwnd = nullptr;
}

void VmMainWindow::buildStatusLine()
{
    auto* box = new QWidget(statusBar());
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QFont font = XoNamedFont(QStringLiteral("verdana"), 10);
    const int h = QFontMetrics(font).height() + 1;
    for (QLabel** label : {&promptup, &promptdown}) {
        *label = new QLabel(box);
        (*label)->setObjectName(label == &promptup ? QStringLiteral("promptup") : QStringLiteral("promptdown"));
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        (*label)->setFont(font);
        (*label)->setFixedHeight(h);
        (*label)->setAutoFillBackground(true);
        QPalette pal = (*label)->palette();
        pal.setColor(QPalette::Window, QColor(160, 160, 165));
        (*label)->setPalette(pal);
        layout->addWidget(*label);
    }
    statusBar()->addPermanentWidget(box, 6);
    // Made late (batch mode): the messages it would hold by now.
    if (!heldStatus_[0].isEmpty() || !heldStatus_[1].isEmpty()) {
        promptup->setText(heldStatus_[0]);
        promptdown->setText(heldStatus_[1]);
        heldStatus_[0].clear();
        heldStatus_[1].clear();
    }
    XoSetStatusLabels(promptup, promptdown);
}

// ---- default output preset ----

TwPlugOFormat* vmDefaultPresetFormat()
{
    if (TwPlugOFormat* f = TwPlugOFormat::findBySignature("MPEG Video+Audio Saver (Xo2)")) return f;
    if (TwPlugOFormat* f = TwPlugOFormat::findBySignature("DV AVI Type 1 Export Module")) return f;
    for (TwPlugOFormat* f = TwPlugOFormat::llist; f; f = f->next)
        if (f->VASaver) return f;
    return TwPlugOFormat::llist;
}

bool vmMakeDefaultPreset()
{
    if (TwOutputPreset::list) return false;
    auto* p = new TwOutputPreset(QStringLiteral("Default"));
    if (TwPlugOFormat* f = vmDefaultPresetFormat()) {
        p->setFormat(f);
        p->checkoutFormatSettings(false, nullptr);
    }
    p->addToList();
    return true;
}

// ---- the tool windows in the layout registry ----

namespace {

// One main tool window of the layout registry, in the order of the Windows menu (F2 upwards):
// its name, its size key, the call that finds it, and where it first stands inside the
// workspace (fractions of screen 0, like a layout's geometry) until a layout places it.
// Registering a window is one row here.
struct ToolWindowRow {
    const char* name;
    const char* key;
    QWidget* (*window)();
    QRectF firstPlace;
};

const ToolWindowRow kToolWindows[] = {
#if VM_MAINWIN_BIN
    {"Browser", "clipboardSize", []() -> QWidget* { return TwClipBoardWindow::one(); }, QRectF(0.60, 0.02, 0.38, 0.36)},
#else
    // A build without the media bin has no "Browser" row.
#endif
#if VM_MAINWIN_MPLAYER
    {"Media Player", "mplayerSize", []() -> QWidget* { return TwMediaPlayer::one(); }, QRectF(0.30, 0.10, 0.40, 0.50)},
#endif
    {"Effects", "effectsSize", []() -> QWidget* { return TwParamDlg::one(); }, QRectF(0.60, 0.02, 0.38, 0.36)},
    {"Timeline", "storySize", []() -> QWidget* { return TwStoryDlg::one(); }, QRectF(0.0, 0.42, 0.97, 0.44)},
#if VM_MAINWIN_PREVIEW
    {"Preview", "pwSize", []() -> QWidget* { return VmPreviewWindow::one(); }, QRectF(0.02, 0.02, 0.56, 0.36)},
#else
    // A build without the preview has no "Preview" row.
#endif
};

} // namespace

void VmMainWindow::registerToolWindows()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QSize screen = screens.isEmpty() ? QSize(1024, 768) : screens.first()->geometry().size();
    for (const ToolWindowRow& row : kToolWindows) {
        QWidget* w = row.window();
        if (!w) continue;
        if (w->parentWidget() == arranger) {
            if (!w->testAttribute(Qt::WA_Resized) && !w->testAttribute(Qt::WA_Moved)) {
                const QRectF& f = row.firstPlace;
                w->setGeometry(int(f.x() * screen.width()), int(f.y() * screen.height()),
                               int(f.width() * screen.width()), int(f.height() * screen.height()));
            }
            adoptToolWindow(w, QString::fromLatin1(row.name));
        }
        TwWingeo::registerWidget(QString::fromLatin1(row.name), row.key, w, true);
    }
}

void VmMainWindow::adoptToolWindow(QWidget* w, const QString& title)
{
    if (!w || !arranger) return;
    // A window without a parent, or a window type under the workspace (a QMainWindow with a
    // parent is a window), becomes a plain child that the workspace frames.
    if (!w->parentWidget() || (w->parentWidget() == arranger && w->isWindow())) {
        const QRect g = w->geometry();
        const bool placed = w->testAttribute(Qt::WA_Resized);
        w->setParent(arranger, Qt::Widget);
        if (placed) w->setGeometry(g);
    }
    if (w->parentWidget() != arranger) return;
    if (!XoWFlags(w)) XoSetWFlags(w, XoToolWindowStyle | WStyle_MinMax);
    if (w->windowTitle().isEmpty()) w->setWindowTitle(title);
}

void VmMainWindow::showEvent(QShowEvent* e)
{
    if (!promptdown) buildStatusLine();
    QMainWindow::showEvent(e);
    if (!layoutsRead_ && TwWingeo::totallays == 0 && !VmApp->batchmode) {
        layoutsRead_ = true;
        TwWingeo::readLayouts();
        // The first start (no layout stored yet): the bin, the preview and the timelines window
        // shown, the timelines window along the whole width below the others, so that a newcomer
        // sees where media go and where they play.
        if (TwWingeo::totallays == 0) {
#if VM_MAINWIN_BIN
            if (TwClipBoardWindow* bin = TwClipBoardWindow::one(); bin && arranger && arranger->findChild(bin))
                TwWinArranger::showArranged(bin);
#endif
            if (arranger) arranger->arrange(TwStoryDlg::one());
        }
    }
    // The layout and window keys work from the start, before the menu first opens.
    if (windowsMenu && windowsMenu->isEmpty()) windowsMenuAboutToShow();
}

// ---- tool plug-ins ----

void VmMainWindow::registerTools()
{
    toolsMenu->setEnabled(false);
    int count = 0;
    int nextId = 1;
    for (TwPlugTool* t = TwPlugTool::llist; t; t = t->next) {
        ++count;
        const QByteArray section = toolSection(t);
        if (t->CreatePermanent) {
            TwPlugToolData* d = t->createToolInstance();
            TwDataBlockInifLoad((section + "/PermanentData").constData(), t->df, d->data);
            d->userWord = t->CreatePermanent(d->kernelCall.hi(), &d->window, &d->title);
            permanent_.insert(d);
            if (d->window) {
                adoptToolWindow(d->window, d->title);
                TwWingeo::registerWidget(d->title, nullptr, d->window, true);
                d->window->show();
            }
        }
        if (t->CreateWindow) {
            for (int n = 1; n <= 16; ++n) {
                const QByteArray win = section + "/Window" + QByteArray::number(n);
                int on = 0;
                InifGet(MAINcfg, win.constData(), "OnScreen", INIF_INT, &on, 4);
                if (!on) continue;
                TwPlugToolData* d = t->createToolInstance();
                TwDataBlockInifLoad((win + "/Data").constData(), t->df, d->data);
                d->userWord = t->CreateWindow(d->kernelCall.hi(), &d->window, &d->title);
                if (d->window) {
                    adoptToolWindow(d->window, d->title);
                    TwWingeo::registerWidget(QString::fromLatin1(t->sign) + QStringLiteral(":") + d->title, nullptr,
                                             d->window, false);
                }
            }
        }
        if (t->CreateWindow || t->RunFunction) {
            QAction* a = toolsMenu->addAction(t->name + QStringLiteral("..."));
            t->menuId = nextId++;
            a->setData(t->menuId);
            toolsMenu->setEnabled(true);
        }
    }
    Log->update("%d tools registered", count);
}

void VmMainWindow::storeToolSettings()
{
    for (TwPlugTool* t = TwPlugTool::llist; t; t = t->next) {
        const QByteArray section = toolSection(t);
        if (t->CreatePermanent) {
            for (TwPlugToolData* d = t->instances; d; d = d->next) {
                if (!permanent_.count(d)) continue;
                TwDataBlockInifSave((section + "/PermanentData").constData(), t->df, d->data);
                if (d->window) TwWingeo::removeWidget(d->window);
                break;
            }
        }
        if (t->CreateWindow) {
            for (int n = 1; n <= 16; ++n)
                InifDelete(MAINcfg, (section + "/Window" + QByteArray::number(n)).constData(), nullptr);
            int n = 0;
            for (TwPlugToolData* d = t->instances; d && n < 16; d = d->next) {
                if (!d->window || permanent_.count(d)) continue;
                const QByteArray win = section + "/Window" + QByteArray::number(++n);
                TwDataBlockInifSave((win + "/Data").constData(), t->df, d->data);
                const int on = 1;
                InifSet(MAINcfg, win.constData(), "OnScreen", INIF_INT, &on, 4);
                TwWingeo::removeWidget(d->window);
            }
        }
    }
}

// ---- stage 2 ----

void VmMainWindow::customEvent(QEvent* e)
{
    const int code = VmCustomEvent::codeOf(e);
    if (code == VM_EV_STARTUP)
        startupStage2();
    else if (code == VM_EV_EXIT)
        applicationExit();
}

void VmMainWindow::closeEvent(QCloseEvent* e)
{
    if (VmApp->exiting) {
        e->accept();
        return;
    }
    e->ignore();
    QCoreApplication::postEvent(this, new VmCustomEvent(VM_EV_EXIT));
}

void VmMainWindow::startupStage2()
{
    inStage2_ = true;
    // 1.
    if (QWidget* splash = Log->splashWindow()) {
        Log->setSplash(nullptr);
        delete splash;
    }
    // 2.
    if (TwStoryDlg* story = TwStoryDlg::one()) {
        Log->update("Timelines window initialized");
        // The preview announced itself as the timelines window's peer when it was made.
        QObject* preview = story->peer(TW_PEER_PREVIEW).window;
        if (preview) {
            connect(preview, SIGNAL(previewTimeChanged(double)), story, SLOT(previewSetTime(double)));
            connect(preview, SIGNAL(playbackStopped()), story, SLOT(PlaybackStopped()));
        }
        // The effects window, the preview and the media player, once they exist.
        QObject* player = nullptr;
#if VM_MAINWIN_MPLAYER
        player = TwMediaPlayer::one();
#endif
        for (QObject* r : {story->peer(TW_PEER_EFFECTS).window, preview, player})
            if (r) connect(story, SIGNAL(timestyleChanged(XoTimeStyle)), r, SLOT(setTimestyle(XoTimeStyle)));
        story->setTimestyle(XO_TIME_SMPTE);
    }
    // 3, 4, 5, 6.
    setWindowTitle(QStringLiteral("[Untitled] - ") + pathHostNameVer());
    message(QStringLiteral("Ready"));
    Log->update("Ready");
    // The windows paint; what the user types or clicks waits until the start project is there
    // (a project opened now would be replaced by it).
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1000);
    TwPlugTool::sendEvent(0);
    // 7.
    if (VmApp->prjfile[0]) {
        openCommandLineProject();
    } else if (VmApp->batchmode) {
        Log->update("* No project file specified in command line");
        VmApp->exitcode = VM_EXIT_FAILED;
        inStage2_ = false;
        applicationExit();
        return;
    } else {
        recoveryCheck();
    }
}

void VmMainWindow::newHistory()
{
    // A batch render edits nothing: killed, it must leave no snapshot to offer as a lost project.
    Vmhist.Init(nullptr, !VmApp->batchmode);
    if (TwStoryDlg* story = TwStoryDlg::one()) story->setSavedMark(Vmhist.number);
}

void VmMainWindow::freshProject()
{
    TwStoryDlg* story = TwStoryDlg::one();
    TwProject* p = newInitialProject();
    if (!p) {
        Log->update("* The start project could not be made");
        return;
    }
    TwProject* old = Vmprj;
    Vmprj = p;
    if (story) {
        story->replace(p);
        if (TwTimelineWindow* first = story->firstWindow())
            QMetaObject::invokeMethod(story, "currentTimelineChanged", Q_ARG(QWidget*, first));
    }
    if (old && old != p) {
        XoAccessLocker lock;
        delete old;
    }
}

void VmMainWindow::loadFailedBox(const QString& name, const QString& error)
{
    XoCritical(this, tr("Project loading failed"),
               QStringLiteral("File '") + name + QStringLiteral("' loading error:\n\n") + error);
}

void VmMainWindow::openCommandLineProject()
{
    TwStoryDlg* story = TwStoryDlg::one();
    const QString name = QString::fromLocal8Bit(VmApp->prjfile);
    QString error;
    const int result = story ? story->loadfilename(name, error, 0) : 0;
    if (!result) {
        Log->update("* Project '%s' loading error: %s", VmApp->prjfile, qPrintable(error));
        if (VmApp->batchmode) {
            VmApp->exitcode = VM_EXIT_FAILED;
            Log->update("* Batch render failed (exit code 1)");
            inStage2_ = false;
            applicationExit();
            return;
        }
        loadFailedBox(name, error);
    }
    if (!Vmprj) freshProject();
    newHistory();
    finalStep();
}

void VmMainWindow::recoveryCheck()
{
    const QStringList lost = XoThereAreLostProjects();
    if (lost.isEmpty()) {
        freshProject();
        newHistory();
        finalStep();
        return;
    }
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = this;
    q.caption = QStringLiteral("Velmira");
    q.text = tr("Velmira has found a crashed project file from previous session:\n\n") + lost.first() +
             tr("\n\nDo you want Velmira to recover it?");
    q.buttons = {QStringLiteral("  ") + tr("Try to &Recover") + QStringLiteral("  "),
                 QStringLiteral("  ") + tr("&Forget about") + QStringLiteral("  "),
                 QStringLiteral("  ") + tr("&Quit") + QStringLiteral("  ")};
    q.defaultButton = 0;
    q.escapeButton = 2;
    const int answer = XoAsk(q);
    if (answer == 2) {
        inStage2_ = false;
        applicationExit();
        if (VmApp->exiting) return;
        // A tool refused the exit: the editor goes on, with a project to work on.
        inStage2_ = true;
        freshProject();
        newHistory();
        finalStep();
        return;
    }
    if (answer == 1) {
        XoDeleteLostProjects();
        freshProject();
        newHistory();
        finalStep();
        return;
    }
    const int recovered = XoRecoverLostProjects();
    TwStoryDlg* story = TwStoryDlg::one();
    if (!recovered && story)
        while (story->firstWindow()) story->removeTimeline(story->firstWindow());
    QApplication::processEvents(QEventLoop::AllEvents, 2000);
    story = TwStoryDlg::one();
    if (!(recovered && story && story->firstWindow())) {
        freshProject();
        newHistory();
    }
    finalStep();
}

void VmMainWindow::finalStep()
{
    QApplication::processEvents(QEventLoop::AllEvents, 1000);
    if (VmApp->batchmode) {
        TwStoryDlg* story = TwStoryDlg::one();
        // The export answers 1 when it completed.
        const int done = story ? story->packetRender() : 0;
        VmApp->exitcode = done == 1 ? VM_EXIT_OK : VM_EXIT_FAILED;
        Log->update(done == 1 ? "Batch render completed (exit code 0)" : "* Batch render failed (exit code 1)");
        inStage2_ = false;
        applicationExit();
        return;
    }
    inStage2_ = false;
    started_ = true;
    // The widget log (VMEDIT_WIDGETS) rewrites its file on a paint: without one, a start whose
    // painting had all ended before this point stayed "not started" in the file.
    update();
    // An exit asked for while stage 2 ran is carried out now.
    if (exitPending_) {
        exitPending_ = false;
        applicationExit();
    }
}

// ---- exit ----

bool VmMainWindow::askToExit()
{
    if (!TwPlugTool::sendEvent(1)) return false;
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story || !story->currentWindow()) return true;
    return story->ensureProjectIsSaved();
}

void VmMainWindow::applicationExit()
{
    if (VmApp->exiting) return;
#if VM_MAINWIN_PREVIEW
    // 1: an exit asked for while the preview plays only stops it.
    if (VmPreviewWindow* preview = VmPreviewWindow::one(); preview && preview->isPlaying()) {
        preview->PRstop(true);
        return;
    }
#endif
#if VM_MAINWIN_MPLAYER
    // The media player's playback runs nested in this call's event loop: it only stops, too.
    if (TwMediaPlayer* player = TwMediaPlayer::one(); player && player->trimCtrl()->playMode()) {
        player->trimCtrl()->mediaStop();
        return;
    }
#endif
    // Stage 2 still uses the windows: the request waits until it ends.
    if (inStage2_) {
        exitPending_ = true;
        return;
    }
    // 2, 3.
    if (!VmApp->batchmode && !askToExit()) return;
    VmApp->exiting = true;
    // 4.
    if (iconProvider) iconProvider->BreakAndExit();
    // 5.
    if (!VmApp->batchmode) TwWingeo::storeLayouts();
    // 6, 7, 9, 10.
    Log->setWindow(nullptr);
    // The displays switched off and their state stored before the configuration is written.
    TwExtDisplayDlg::DeinitExtDisplays();
    TwOutputPresetsSave();
    storeToolSettings();
#if VM_MAINWIN_BIN
    if (TwClipBoardWindow* bin = TwClipBoardWindow::one()) bin->saveSettings();
#endif
    char userCfg[XO_PATH_SIZE];
    pathConfigFileName(userCfg);
    if (userCfgUnreadable_)
        Log->update("* The configuration file '%s' was not read: it is not written", userCfg);
    else
        InifSave(MAINcfg, userCfg);
    // 11.
    if (iconProvider) {
        iconProvider->wait();
        delete iconProvider;
        iconProvider = nullptr;
    }
    // 12: the tool windows, the preview first, then the effects window, then the project they
    // showed.
#if VM_MAINWIN_PREVIEW
    VmPreviewWindow::oneDelete();
#endif
#if VM_MAINWIN_BIN
    if (TwStoryDlg* story = TwStoryDlg::one()) story->setPeer(TW_PEER_BIN, {});
    TwClipBoardWindow::oneDelete();
#endif
    if (TwParamDlg::one()) {
        if (TwStoryDlg* story = TwStoryDlg::one()) story->setPeer(TW_PEER_EFFECTS, {});
    }
    TwParamDlg::oneDelete();
#if VM_MAINWIN_MPLAYER
    // The trim controls' video thread stops before its controls and the plug-ins go.
    TwTrimCtrlStopVideoThread();
    TwMediaPlayer::oneDelete();
#endif
    // The geometry animation window goes before the timelines it shows.
    TwTrackInfoDlg::oneDelete();
    TwStoryDlg::oneDelete();
    // The copy buffer's clips can nest the project's timelines: they go before it.
    XoCopyBufferSet(nullptr);
    if (Vmprj) {
        XoAccessLocker lock;
        delete Vmprj;
        Vmprj = nullptr;
    }
    // 13, 14.
    QApplication::closeAllWindows();
    QCoreApplication::exit(VmApp->batchmode ? VmApp->exitcode : 0);
}
