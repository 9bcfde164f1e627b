// The window style flags and show-state requests of arranged windows.
//
// A tool window says how the workspace frames it with the style flags below. Those that have a
// toolkit window hint are kept as that hint (with CustomizeWindowHint, which plain child widgets
// never carry, so their default hints count for nothing); the borders, the tool flag and the
// no-border flag have no hint and live in the widget property "xoWStyle", which the frame reads.
// Window states (maximized, minimized) are the widget's own window state; the workspace writes
// them through XoSetWState so that its frames can tell its writes from a window's requests.
#pragma once

#include <QEvent>
#include <Qt>

class QWidget;

enum XoWStyle : unsigned {
    WStyle_Customize = 0x10,
    WStyle_NormalBorder = 0x20,
    WStyle_DialogBorder = 0x40,
    WStyle_Title = 0x80,
    WStyle_SysMenu = 0x100,
    WStyle_Minimize = 0x200,
    WStyle_Maximize = 0x400,
    WStyle_MinMax = 0x600,
    WStyle_Tool = 0x800,
    WStyle_StaysOnTop = 0x1000,
    WStyle_NoBorder = 0x2000,
};

// What the timelines window, the preview and the other tool windows carry inside the workspace:
// a normal border, a title and a system menu.
constexpr unsigned XoToolWindowStyle = WStyle_Customize | WStyle_NormalBorder | WStyle_Title | WStyle_SysMenu;

// Replaces the style flags of w (a child widget keeps its window type).
void XoSetWFlags(QWidget* w, unsigned flags);
void XoAddWFlags(QWidget* w, unsigned flags);
void XoClearWFlags(QWidget* w, unsigned flags);
// The style flags of w; 0 for a widget that was never given any.
unsigned XoWFlags(const QWidget* w);
// True when w carries any of flags.
inline bool XoTestWFlags(const QWidget* w, unsigned flags) { return (XoWFlags(w) & flags) != 0; }

// Sets and clears window states of w as the workspace's own write (no request follows from it).
void XoSetWState(QWidget* w, Qt::WindowStates set, Qt::WindowStates clear);
// True while XoSetWState is writing.
bool XoWStateWriting();

// A request to show a window minimized, maximized or normal, posted to the window.
class XoShowRequest : public QEvent {
public:
    explicit XoShowRequest(Qt::WindowState state) : QEvent(type()), state_(state) {}
    // The registered event type of every request.
    static QEvent::Type type();
    Qt::WindowState state() const { return state_; }

private:
    Qt::WindowState state_;
};

// Posts the request to w.
void XoPostShowRequest(QWidget* w, Qt::WindowState state);
// A widget hidden by an explicit hide() (a child of a visible widget that was never shown is not).
bool XoExplicitlyHidden(const QWidget* w);
