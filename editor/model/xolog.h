// The editor's log: plain lines to a size-limited file, the log window and the splash window.
//
// Any thread may log. The file part runs under one mutex; lines reach the log window and the
// splash only as posted XoLogStringEvent events, handled on the GUI thread. The window and the
// splash operations (show, setParentWindow, hide, showSplash) live in the vm_model_gui library.
#pragma once

#include <QEvent>
#include <QMutex>
#include <QString>
#include <cstdint>

#include "vmevents.h"

class QMainWindow;
class QObject;
class QWidget;
class XoLogWindow;

// Custom event 999001 carrying one log line.
class XoLogStringEvent : public VmCustomEvent {
public:
    explicit XoLogStringEvent(const QString& text);
    QString text;
};

class XoLog {
public:
    XoLog(unsigned long maxlines);
    XoLog(const QString& file, unsigned long maxsize);
    ~XoLog();
    XoLog(const XoLog&) = delete;
    XoLog& operator=(const XoLog&) = delete;

    // Removes the previously named file when it exists, then names the new one.
    void setFile(const QString& file, unsigned long maxsize);
    void setMaxFileSize(unsigned long maxsize);
    void setMaxLines(unsigned long maxlines);
    void clearFile();
    void clear();

    // Each returns 1. A formatted line holds at most 1023 characters.
    int update(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int update(const QString& text);
    int update(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int update(int level, const QString& text);

    // Log window (vm_model_gui).
    void show(QMainWindow* parent);
    void setParentWindow(QMainWindow* parent);
    void hide();
    // Creates the splash window without a parent and shows it (vm_model_gui).
    void showSplash();

    // The splash feed; the shell clears it with setSplash(nullptr) before deleting the window.
    void setSplash(QWidget* splash); // vm_model_gui
    QWidget* splashWindow() const;
    // The log window; the exit sequence clears it so later lines go to the file only.
    void setWindow(XoLogWindow* w); // vm_model_gui
    XoLogWindow* logWindow() const;

    // Writes one finished 8-bit line to the file, the window and the splash.
    void dropLine(const char* line);

    // Creates the splash for showSplash; the application shell installs its own window here.
    // Without one a plain splash screen is made.
    static QWidget* (*splashFactory)();

private:
    // Fields, in order. The window and the splash change only through their setters, which keep
    // the event targets below in step under the mutex.
    XoLogWindow* window_ = nullptr;

public:
    int32_t level = 0; // 1 with the extended log
private:
    QWidget* splash_ = nullptr;

public:
    QString file;             // empty: no file
    uint32_t maxFileSize = 0; // 0: no limit
    uint32_t maxLines = 0;    // stored only

private:
    void setTargets(XoLogWindow* w, QObject* wobj, QWidget* s, QObject* sobj);
    // True when the file was refused for the first time (the caller tells the views).
    bool appendToFile(const char* line);
    void postToViews(const char* line);
    QObject* guard_ = nullptr; // context of the destroyed() connections, made on the GUI thread
    QObject* windowTarget_ = nullptr;
    QObject* splashTarget_ = nullptr;
    bool refusedTold_ = false;
    mutable QMutex mutex_;
};

extern XoLog* Log;
