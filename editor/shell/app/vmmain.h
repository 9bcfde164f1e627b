// The application object and a plain main window that finishes start-up from the event loop.
#pragma once

#include <QApplication>
#include <QMainWindow>

#include "vmcmdline.h"

class VmApplication : public QApplication {
    Q_OBJECT
public:
    VmApplication(int& argc, char** argv) : QApplication(argc, argv) {}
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

class VmMainWindow : public QMainWindow {
    Q_OBJECT
public:
    VmMainWindow();
    ~VmMainWindow() override;

public slots:
    void applicationExit();

protected:
    void customEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void startupStage2();
    bool inStage2 = false;
    bool exitPending = false;
};

extern VmMainWindow* VmMAINwnd;
