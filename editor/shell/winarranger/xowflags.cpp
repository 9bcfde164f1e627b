#include "xowflags.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace {

const char kStyleProperty[] = "xoWStyle";
// Flags without a window hint.
constexpr unsigned kPropertyFlags = WStyle_NormalBorder | WStyle_DialogBorder | WStyle_Tool | WStyle_NoBorder;

struct HintOf {
    unsigned flag;
    Qt::WindowType hint;
};
constexpr HintOf kHints[] = {
    {WStyle_Title, Qt::WindowTitleHint},
    {WStyle_SysMenu, Qt::WindowSystemMenuHint},
    {WStyle_Minimize, Qt::WindowMinimizeButtonHint},
    {WStyle_Maximize, Qt::WindowMaximizeButtonHint},
    {WStyle_StaysOnTop, Qt::WindowStaysOnTopHint},
};

int g_writing = 0;

} // namespace

void XoSetWFlags(QWidget* w, unsigned flags)
{
    if (!w) return;
    Qt::WindowFlags f = w->windowFlags() & Qt::WindowType_Mask;
    if (flags) f |= Qt::CustomizeWindowHint;
    for (const HintOf& h : kHints)
        if (flags & h.flag) f |= h.hint;
    if (flags & WStyle_SysMenu) f |= Qt::WindowCloseButtonHint;
    if (w->isWindow())
        w->setWindowFlags(f);
    else
        w->overrideWindowFlags(f); // a child widget: nothing to tell the window system
    w->setProperty(kStyleProperty, flags & kPropertyFlags ? QVariant(flags & kPropertyFlags) : QVariant());
}

void XoAddWFlags(QWidget* w, unsigned flags) { XoSetWFlags(w, XoWFlags(w) | flags | WStyle_Customize); }

void XoClearWFlags(QWidget* w, unsigned flags) { XoSetWFlags(w, XoWFlags(w) & ~flags); }

unsigned XoWFlags(const QWidget* w)
{
    if (!w) return 0;
    unsigned flags = w->property(kStyleProperty).toUInt();
    const Qt::WindowFlags f = w->windowFlags();
    if (f & Qt::CustomizeWindowHint) {
        flags |= WStyle_Customize;
        for (const HintOf& h : kHints)
            if (f & h.hint) flags |= h.flag;
    }
    return flags;
}

void XoSetWState(QWidget* w, Qt::WindowStates set, Qt::WindowStates clear)
{
    if (!w) return;
    const Qt::WindowStates now = (w->windowState() & ~clear) | set;
    if (now == w->windowState()) return;
    ++g_writing;
    w->setWindowState(now);
    --g_writing;
}

bool XoWStateWriting() { return g_writing > 0; }

QEvent::Type XoShowRequest::type()
{
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

void XoPostShowRequest(QWidget* w, Qt::WindowState state)
{
    if (w) QCoreApplication::postEvent(w, new XoShowRequest(state));
}

bool XoExplicitlyHidden(const QWidget* w)
{
    return w && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}
