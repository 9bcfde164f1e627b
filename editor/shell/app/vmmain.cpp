// The editor's entry: kernel, application object, switches, palette, log, main window, event
// loop, and the shut-down in a fixed order.
#include <QDir>
#include <QFontDatabase>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <thread>

#include "scriptengine.h"
#include "vavavure.h"
#include "vmmain.h"
#include "vmscripted.h"
#include "vmshellrules.h"
#include "vmwidgetlog.h"
#include "xoabout.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"

extern VaVavure* Vmkernel;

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
        // The font list is read on a thread of its own while the start goes on; the first font
        // the windows ask for waits for it.
        std::thread fonts([] { (void)QFontDatabase::families(); });
        const VmCmdLine cl = vmParseCommandLine(argc, argv);
        std::memcpy(app->prjfile, cl.prjfile, sizeof app->prjfile);
        app->batchmode = cl.batchmode;
        app->extlog = cl.extlog;
        app->nosplash = cl.nosplash;
        app->badswitch = cl.badswitch;
        VmApp = app;
        vmInstallPalette();
        // Boxes and file dialogs are shown, except in batch mode and in scripted runs
        // (VMEDIT_NO_BOXES=1, VMEDIT_ANSWERS, VMEDIT_FILES): there each is logged and answered
        // unattended. VMEDIT_WIDGETS lets tests in an X server read the widgets.
        VmInstallScriptedAnswers(app->batchmode != 0);
        VmInstallWidgetLog();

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
            QPointer<VmMainWindow> w = new VmMainWindow;
            if (!app->batchmode) {
                // The screen's size first: without a window manager nothing maximizes.
                if (QScreen* screen = w->screen()) w->setGeometry(screen->availableGeometry());
                w->showMaximized();
            }
            code = QApplication::exec();
            Log->update("Exit\n");
            delete w.data();
        }
        fonts.join();
        delete Log;
        Log = nullptr;
        delete app;
        VmApp = nullptr;
        ScriptFreeAll();
        XoFreeSplashScreen();
        Vmkernel = nullptr;
    }
    return code;
}
