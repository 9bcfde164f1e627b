#include "sizewarning.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <cstdio>

#include "xoglue.h"

namespace dvplug {

namespace {

constexpr uint64_t kVideoLimit = 0x7d000000;

std::atomic<SizeWarningHook> g_hook{nullptr};
std::atomic<uint64_t> g_limit{kVideoLimit};

// What the editor publishes for plug-ins that must know whether anyone can answer: its batch
// flag and its log. Without them (a host that publishes neither) a process without widgets
// counts as batch work and the line goes to standard error.
using BatchFlagFn = int (*)();
using LogLineFn = void (*)(const char*);

bool batchWork()
{
    auto flag = reinterpret_cast<BatchFlagFn>(dlsym(RTLD_DEFAULT, "VmHostBatchMode"));
    if (flag && flag()) return true;
    QCoreApplication* app = QCoreApplication::instance();
    return !qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread();
}

void logLine(const char* line)
{
    auto log = reinterpret_cast<LogLineFn>(dlsym(RTLD_DEFAULT, "VmHostLogLine"));
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line);
}

} // namespace

bool askSizeWarning(const char* caption, const char* text)
{
    if (SizeWarningHook hook = g_hook.load()) return hook(caption, text) == 1;
    if (batchWork()) {
        char line[256];
        std::snprintf(line, sizeof line, "%s: the export is longer than one file holds; only its start is written",
                      caption);
        logLine(line);
        return true;
    }
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ignore | QMessageBox::Abort);
    box.setDefaultButton(QMessageBox::Ignore);
    box.setEscapeButton(QMessageBox::Abort);
    return box.exec() == QMessageBox::Ignore;
}

uint64_t videoLimitBytes() { return g_limit.load(); }

void setSizeWarning(SizeWarningHook hook, uint64_t limitBytes)
{
    g_hook.store(hook);
    g_limit.store(limitBytes ? limitBytes : kVideoLimit);
}

} // namespace dvplug

// For tests and for a host that answers modal questions itself: the answer hook (null: the box,
// or the log line in batch work) and the video byte limit (0: the format's own).
XO_EXPORT void DvAviSetSizeWarning(dvplug::SizeWarningHook hook, uint64_t limitBytes)
{
    dvplug::setSizeWarning(hook, limitBytes);
}
