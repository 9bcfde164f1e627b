#include "vmmain.h"

#include <QCloseEvent>
#include <QDir>
#include <QPalette>
#include <cstring>

#include "plugmodule.h"
#include "scriptengine.h"
#include "twstorydlg.h"
#include "vavavure.h"
#include "vmevents.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xorip.h"

VmApplication* VmApp = nullptr;
VmMainWindow* VmMAINwnd = nullptr;
VaVavure* Vmkernel = nullptr;

namespace {

void pluginDiag(QString text, int level)
{
    if (Log) Log->update(level, text);
}

} // namespace

VmMainWindow::VmMainWindow()
{
    VmMAINwnd = this;
    setWindowTitle(pathHostNameVer());
    Log->update("%s started", qPrintable(pathHostNameVer()));
    if (VmApp->extlog) Log->update("Extended log is on");
    XoExportHost.batch = VmApp->batchmode ? 1 : 0;
    XoExportHost.mainWindow = this;
    // The export's script types and its host-block slots, before any plug-in declares itself.
    XoRIP::declaration();

    char dir[XO_PATH_SIZE];
    pathHostPath(dir);
    pathAddSlash(dir);
    const QString libs = QString::fromLocal8Bit(dir) + QStringLiteral("libraries");
    const int n = TwPlugModule::loadPlugins(QDir(libs), &pluginDiag);
    Log->update("Plug-ins loaded: %d", n);

    TwStoryDlg::oneCreate(this);
    QCoreApplication::postEvent(this, new VmCustomEvent(VM_EV_STARTUP));
}

VmMainWindow::~VmMainWindow()
{
    if (VmMAINwnd == this) VmMAINwnd = nullptr;
}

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
    inStage2 = true;
    setWindowTitle(QStringLiteral("[Untitled] - ") + pathHostNameVer());
    Log->update("Ready");
    QApplication::processEvents(QEventLoop::AllEvents, 1000);

    VmApplication* app = VmApp;
    TwStoryDlg* story = TwStoryDlg::one();
    bool loaded = false;
    if (app->prjfile[0]) {
        QString error;
        const QString name = QString::fromLocal8Bit(app->prjfile);
        loaded = story && story->loadfilename(name, error, 0) == 1;
        if (!loaded) {
            Log->update("* Project '%s' loading error: %s", app->prjfile, qPrintable(error));
            if (!app->batchmode)
                XoCritical(this, tr("Project loading failed"),
                           QStringLiteral("File '") + name + QStringLiteral("' loading error:\n\n") + error);
        }
        Vmhist.Init(nullptr);
        if (story) story->setSavedMark(Vmhist.number);
    } else if (app->batchmode) {
        Log->update("* No project file specified in command line");
    }

    if (app->batchmode) {
        int result = VM_EXIT_FAILED;
        if (loaded) {
            QApplication::processEvents(QEventLoop::AllEvents, 1000);
            // The export answers 1 when it completed.
            result = story->packetRender() == 1 ? VM_EXIT_OK : VM_EXIT_FAILED;
        }
        app->exitcode = result;
        Log->update(result == VM_EXIT_OK ? "Batch render completed (exit code 0)"
                                         : "* Batch render failed (exit code 1)");
    }
    inStage2 = false;
    if (app->batchmode || exitPending) applicationExit();
}

void VmMainWindow::applicationExit()
{
    // An exit asked for while stage 2 still runs is carried out when it ends.
    if (inStage2) {
        exitPending = true;
        return;
    }
    VmApp->exiting = true;
    TwStoryDlg::oneDelete();
    if (Vmprj) {
        XoAccessLocker lock;
        delete Vmprj;
        Vmprj = nullptr;
    }
    QApplication::closeAllWindows();
    QApplication::exit(VmApp->batchmode ? VmApp->exitcode : 0);
}

namespace {

void installPalette()
{
    QPalette p(QColor(174, 174, 178), QColor(144, 144, 148));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Light, p.color(g, QPalette::Light).darker(110));
        p.setColor(g, QPalette::Base, p.color(g, QPalette::Base).darker(115));
    }
    QApplication::setPalette(p);
}

} // namespace

int main(int argc, char** argv)
{
    char programFile[XO_PATH_SIZE] = {};
    pathGetHostFileName(argv[0], programFile);
    // The toolkit's home directory; before any toolkit object only the environment gives it.
    const QByteArray home = QDir::homePath().toLocal8Bit();

    int code = 0;
    {
        VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile, home.constData());
        Vmkernel = &kernel;
        auto* app = new VmApplication(argc, argv);
        const VmCmdLine cl = vmParseCommandLine(argc, argv);
        std::memcpy(app->prjfile, cl.prjfile, sizeof app->prjfile);
        app->batchmode = cl.batchmode;
        app->extlog = cl.extlog;
        app->nosplash = cl.nosplash;
        app->badswitch = cl.badswitch;
        VmApp = app;
        installPalette();
        // Boxes are shown, except in batch mode and with VMEDIT_NO_BOXES=1 (scripted runs): there
        // each is logged and answered with its default button.
        const QByteArray noBoxes = qgetenv("VMEDIT_NO_BOXES");
        if (!app->batchmode && noBoxes != "1") XoSetPrompter(&XoMessageBoxPrompter);

        Log = new XoLog(2048);
        char logFile[XO_PATH_SIZE];
        pathUserPath(logFile);
        pathAddSlash(logFile);
        std::strncat(logFile, "vmedit.log", sizeof logFile - std::strlen(logFile) - 1);
        Log->setFile(QString::fromLocal8Bit(logFile), 100000);
        if (app->extlog) Log->level = 1;

        if (app->badswitch) {
            if (app->batchmode) {
                if (app->badswitch == '#')
                    Log->update("* Project file name too long in command line");
                else
                    Log->update("* Invalid switch '/%c' in command line", app->badswitch);
            } else {
                XoPrompt q;
                q.caption = QStringLiteral("Velmira");
                q.text = QString::fromLatin1(usageInfo);
                XoAsk(q);
            }
            code = VM_EXIT_USAGE;
        } else {
            auto* w = new VmMainWindow;
            if (!app->batchmode) w->showMaximized();
            code = QApplication::exec();
            Log->update("Exit\n");
            delete w;
        }
        delete Log;
        Log = nullptr;
        delete app;
        VmApp = nullptr;
        ScriptFreeAll();
        Vmkernel = nullptr;
    }
    return code;
}
