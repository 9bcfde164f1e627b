/*
 * Forwards undo requests from the editing code to a replaceable set of function pointers. A mutex
 * guards installing them and the copy that each forwarding call takes before using them.
 */
#include "twundohook.h"

#include <mutex>

namespace {
std::mutex hookLock;
TwUndoHooks hooks;
} // namespace

void TwSetUndoHooks(const TwUndoHooks* h)
{
    std::lock_guard<std::mutex> g(hookLock);
    hooks = h ? *h : TwUndoHooks{};
}

const TwUndoHooks& TwGetUndoHooks() { return hooks; }

void XoHoldProject(TwProject* project, const QString& name)
{
    TwUndoHooks h;
    {
        std::lock_guard<std::mutex> g(hookLock);
        // The hook is called on a copy after the lock is released, so it may itself install hooks
        // without deadlocking.
        h = hooks;
    }
    if (h.hold) h.hold(project, name);
}

void XoHoldProjectSerial(TwProject* project, unsigned serial, const QString& text)
{
    TwUndoHooks h;
    {
        std::lock_guard<std::mutex> g(hookLock);
        h = hooks;
    }
    if (h.holdSerial)
        h.holdSerial(project, serial, text);
    else if (h.hold)
        h.hold(project, text);
}

void XoHoldRefresh()
{
    TwUndoHooks h;
    {
        std::lock_guard<std::mutex> g(hookLock);
        h = hooks;
    }
    if (h.refresh) h.refresh();
}
