// What the workspace does to its windows: activation and cycling, the normal, maximized and
// minimized states, the maximize controls and merged caption in the main window's menu bar, the
// operation menus, and the event filter on the main window, the frames and the icon label.
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>
#include <QtDebug>

#include "twwinarranger.h"
#include "xoowidgetresizehandler.h"
#include "xoshellgui.h"
#include "xootitlebar.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"

namespace {

// Set while a workspace writes the main window's caption itself.
bool inCaptionChange = false;

// The menu-bar icon's double-click clock and the workspace pressed last.
QElapsedTimer& iconClock()
{
    static QElapsedTimer t;
    return t;
}
QPointer<TwWinArranger>& iconPressed()
{
    // One pointer serves all workspaces, so presses on the icons of two different ones do not add
    // up to a double-click. It turns null when the workspace is deleted.
    static QPointer<TwWinArranger> p;
    return p;
}

void checkFailed(const char* condition, int line)
{
    // Only logs a warning; the caller carries on.
    qWarning("ASSERT: \"%s\" in file %s, line %d", condition, "winarranger", line);
}

// The window's icon at 14 x 14, or a white square without one.
QPixmap toolsPixmap(QWidget* w)
{
    // The attribute is set only when the window was given an icon of its own, so an inherited one
    // does not count.
    if (!w || !w->testAttribute(Qt::WA_SetWindowIcon)) {
        QPixmap white(14, 14);
        white.fill(Qt::white);
        return white;
    }
    QPixmap pm = w->windowIcon().pixmap(QSize(14, 14));
    // An icon may deliver a smaller pixmap than asked for. It is stretched without regard to its
    // proportions, so 14 x 10 also becomes 14 x 14.
    if (pm.size() != QSize(14, 14))
        pm = QPixmap::fromImage(pm.toImage().scaled(14, 14, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return pm;
}

bool minimizable(QWidget* w) { return XoTestWFlags(w, WStyle_MinMax) && !XoTestWFlags(w, WStyle_Tool); }

} // namespace

void TwWinArranger::fillMenus()
{
    // SP_CustomBase serves as the mark for an entry without an icon. The id kept as data is what
    // operationMenuActivated and the aboutToShow handlers go by.
    auto add = [this](QMenu* m, int id, const QString& text, QStyle::StandardPixmap sp) {
        QAction* a = sp == QStyle::SP_CustomBase ? m->addAction(text) : m->addAction(style()->standardIcon(sp), text);
        a->setData(id);
        return a;
    };
    // The text after the tab is only displayed in the key column; the shortcut made in init() does
    // the work.
    const QString close = tr("&Close") + QLatin1Char('\t') + QKeySequence(Qt::CTRL | Qt::Key_F4).toString(QKeySequence::NativeText);
    QMenu* op = d->operationMenu;
    add(op, 1, tr("&Restore"), QStyle::SP_TitleBarNormalButton);
    add(op, 2, tr("&Move"), QStyle::SP_CustomBase);
    add(op, 3, tr("&Size"), QStyle::SP_CustomBase);
    add(op, 4, tr("Mi&nimize"), QStyle::SP_TitleBarMinButton);
    add(op, 5, tr("Ma&ximize"), QStyle::SP_TitleBarMaxButton);
    op->addSeparator();
    // The id -1 matches no case in operationMenuActivated, so this entry needs its own connection
    // to do anything.
    connect(add(op, -1, close, QStyle::SP_TitleBarCloseButton), &QAction::triggered, this, &TwWinArranger::closeActiveWindow);
    QMenu* tm = d->toolMenu;
    add(tm, 2, tr("&Move"), QStyle::SP_CustomBase);
    add(tm, 3, tr("&Size"), QStyle::SP_CustomBase);
    QAction* top = add(tm, 7, tr("Stay on &Top"), QStyle::SP_CustomBase);
    top->setCheckable(true);
    top->setChecked(true);
    tm->addSeparator();
    add(tm, 6, tr("Sh&ade"), QStyle::SP_TitleBarShadeButton);
    connect(add(tm, -1, close, QStyle::SP_TitleBarCloseButton), &QAction::triggered, this, &TwWinArranger::closeActiveWindow);
}

// ---- activation ----

void TwWinArranger::activateWindow(QWidget* w, bool changeFocus)
{
    if (!w) {
        d->active = nullptr;
        emit windowActivated(nullptr);
        return;
    }
    // Activation waits until the workspace is shown; showEvent, or showMaximizeControls before it,
    // picks the window up.
    if (!isVisibleTo(window())) {
        d->pendingActive = w;
        return;
    }
    // Already active: at most the focus is brought back into the window. The order does not change
    // and no signal is sent.
    if (d->active && d->active->windowWidget() == w) {
        if (!isChildOf(window()->focusWidget(), w)) d->active->setActive(true);
        return;
    }
    d->active = nullptr;
    for (XoWinArrangerChild* f : std::as_const(d->frames)) {
        if (f->windowWidget() == w)
            d->active = f;
        else
            f->setActive(false);
    }
    // w lies in no frame. The others have been deactivated by now, nothing is active, and
    // windowActivated is not emitted.
    if (!d->active) return;
    d->active->setActive(true);
    // While one window is maximized, the next active one takes over that state. maximizeWindow
    // sets d->maxWindow before it activates, so its own call does not come back here.
    if (d->maxWindow && d->maxWindow != d->active && minimizable(w)) d->active->showMaximized();
    if (d->maxTools) d->maxTools->setPixmap(toolsPixmap(w));
    d->active->internalRaise();
    // Cycling passes false, so the order stands still while the user steps through it. If each
    // step moved its window to the end, going back from C in A, B, C would only switch between B
    // and C.
    if (changeFocus && d->focusOrder.contains(d->active)) {
        d->focusOrder.removeAll(d->active);
        d->focusOrder.append(d->active);
    }
    updateWorkspace();
    emit windowActivated(w);
}

void TwWinArranger::activateNextWindow()
{
    if (d->focusOrder.isEmpty()) return;
    if (!d->active) {
        activateWindow(d->focusOrder.first()->windowWidget(), false);
        return;
    }
    // With A, B, C and C active, (2 + 1) % 3 is 0 and A follows. An active frame missing from the
    // order gives -1, and so the first entry.
    const qsizetype i = d->focusOrder.indexOf(d->active);
    activateWindow(d->focusOrder.at((i + 1) % d->focusOrder.size())->windowWidget(), false);
}

void TwWinArranger::activatePrevWindow()
{
    if (d->focusOrder.isEmpty()) return;
    if (!d->active) {
        activateWindow(d->focusOrder.last()->windowWidget(), false);
        return;
    }
    qsizetype i = d->focusOrder.indexOf(d->active) - 1;
    // Before the first entry comes the last one. A frame missing from the order gives -2 here and
    // also ends at the last.
    if (i < 0) i = d->focusOrder.size() - 1;
    activateWindow(d->focusOrder.at(i)->windowWidget(), false);
}

void TwWinArranger::activatePreviousWindow() { activatePrevWindow(); }

void TwWinArranger::closeActiveWindow()
{
    setUpdatesEnabled(false);
    // A maximized window goes before the active one here and in the two methods below, because the
    // menu bar's buttons belong to it.
    XoWinArrangerChild* f = d->maxWindow ? d->maxWindow : d->active;
    if (f && f->windowWidget()) f->windowWidget()->close();
    // Updates must be on again before updateWorkspace, which otherwise returns without laying
    // anything out.
    setUpdatesEnabled(true);
    updateWorkspace();
}

void TwWinArranger::normalizeActiveWindow()
{
    if (XoWinArrangerChild* f = d->maxWindow ? d->maxWindow : d->active) f->showNormal();
}

void TwWinArranger::minimizeActiveWindow()
{
    if (XoWinArrangerChild* f = d->maxWindow ? d->maxWindow : d->active) f->showMinimized();
}

void TwWinArranger::childHasBeenTerminated(QWidget* w) { emit windowTerminated(w); }

// ---- states ----

void TwWinArranger::setTopCaption(const QString& text)
{
    inCaptionChange = true;
    window()->setWindowTitle(text);
    inCaptionChange = false;
}

void TwWinArranger::endMaximizedCaption()
{
    if (!d->topCaption.isNull()) setTopCaption(d->topCaption);
}

void TwWinArranger::maximizeWindow(QWidget* w)
{
    d->keepArranged = false;
    if (!w || !XoTestWFlags(w, WStyle_Maximize) || XoTestWFlags(w, WStyle_Tool)) return;
    XoWinArrangerChild* c = findChild(w);
    if (!c) return;
    setUpdatesEnabled(false);
    // A minimized window is restored first, which removes its icon and shows its frame before the
    // geometry is noted.
    if (c->iconBar && d->icons.contains(c->iconBar->parentWidget())) normalizeWindow(w);
    // Must be read before adjustToFullscreen(); it is the place the window returns to later.
    const QRect before = c->geometry();
    c->adjustToFullscreen();
    c->show();
    c->internalRaise();
    // Delivers the frame's pending resize, move and show events now, so that they do not arrive in
    // the middle of the later steps.
    QCoreApplication::sendPostedEvents(c, QEvent::Resize);
    QCoreApplication::sendPostedEvents(c, QEvent::Move);
    QCoreApplication::sendPostedEvents(c, QEvent::ShowWindowRequest);
    // For a window that is maximized already, maxRestoreGeometry must stay, or the full size would
    // replace the normal one. Otherwise the old window gets its place back before the single
    // stored rectangle is overwritten.
    if (d->maxWindow != c) {
        if (XoWinArrangerChild* old = d->maxWindow) {
            old->setGeometry(d->maxRestoreGeometry);
            XoSetWState(old, {}, Qt::WindowMaximized);
            XoSetWState(old->windowWidget(), {}, Qt::WindowMaximized);
        }
        d->maxWindow = c;
        d->maxRestoreGeometry = before;
    }
    activateWindow(w, true);
    // Without filling, the buttons go to the menu bar. With it, the frame keeps its title bar, so
    // dragging and resizing are locked until the window is restored.
    if (!fillsOnMaximize()) {
        showMaximizeControls();
    } else {
        c->resizeHandler->setActive(XooWidgetResizeHandler::ActionAny, false);
        if (c->titleBar) c->titleBar->setMovable(false);
    }
    // With the base caption "Main" and a window "Doc" the title becomes "Main - [Doc]".
    if (!d->topCaption.isNull()) setTopCaption(tr("%1 - [%2]").arg(d->topCaption, c->windowTitle()));
    setUpdatesEnabled(true);
    updateWorkspace();
    XoSetWState(w, Qt::WindowMaximized, Qt::WindowMinimized);
    XoSetWState(c, Qt::WindowMaximized, Qt::WindowMinimized);
}

void TwWinArranger::minimizeWindow(QWidget* w)
{
    d->keepArranged = false;
    if (!w || !XoTestWFlags(w, WStyle_Minimize) || XoTestWFlags(w, WStyle_Tool)) return;
    XoWinArrangerChild* c = findChild(w);
    if (!c) return;
    setUpdatesEnabled(false);
    const bool wasMax = d->maxWindow == c;
    if (wasMax) {
        // Cleared before the frame is hidden, or the Hide case of eventFilter would maximize the
        // next window in its place.
        d->maxWindow = nullptr;
        endMaximizedCaption();
        if (!fillsOnMaximize()) hideMaximizeControls();
        // Undoes the lock that maximizeWindow puts on a frame when the style fills the workspace.
        for (XoWinArrangerChild* f : std::as_const(d->frames)) {
            if (f->titleBar) f->titleBar->setMovable(true);
            if (f->resizeHandler) f->resizeHandler->setActive(XooWidgetResizeHandler::ActionAny, true);
        }
    }
    // The icon must be listed before hide(): eventFilter then sees that the frame is minimized and
    // leaves it active when no other window can follow.
    insertIcon(c->iconWidget());
    c->hide();
    // The frame still has its full size; hidden, it takes its normal place without a visible jump.
    if (wasMax) c->setGeometry(d->maxRestoreGeometry);
    // The Hide case of eventFilter takes the frame out of the order. Put back at the end, it can
    // still be reached by cycling.
    d->focusOrder.append(c);
    setUpdatesEnabled(true);
    updateWorkspace();
    XoSetWState(w, Qt::WindowMinimized, Qt::WindowMaximized);
    XoSetWState(c, Qt::WindowMinimized, Qt::WindowMaximized);
}

void TwWinArranger::normalizeWindow(QWidget* w)
{
    if (!w) return;
    XoWinArrangerChild* c = findChild(w);
    if (!c) return;
    const bool fill = fillsOnMaximize();
    // Equal minimum and maximum sizes mean a fixed size, and such a window does not get its resize
    // borders switched on.
    const bool fixed = w->minimumSize() == w->maximumSize();
    XoSetWState(w, {}, Qt::WindowMinimized | Qt::WindowMaximized);
    if (!fill && d->maxWindow) {
        hideMaximizeControls();
    } else {
        if (!fixed && c->resizeHandler) c->resizeHandler->setActive(XooWidgetResizeHandler::ActionAny, true);
        if (c->titleBar) c->titleBar->setMovable(true);
    }
    XoSetWState(c, {}, Qt::WindowMinimized | Qt::WindowMaximized);
    // A maximized frame is visible and only needs its old rectangle and the base caption. Any
    // other frame may be minimized, so its icon goes and it is shown.
    if (c == d->maxWindow) {
        c->setGeometry(d->maxRestoreGeometry);
        d->maxWindow = nullptr;
        endMaximizedCaption();
    } else {
        if (c->iconBar) removeIcon(c->iconBar->parentWidget());
        c->show();
    }
    if (!fill) hideMaximizeControls();
    // Runs over all frames, not just this one, so that no lock from the maximized state is left on
    // another.
    for (XoWinArrangerChild* f : std::as_const(d->frames)) {
        if (f->titleBar) f->titleBar->setMovable(true);
        QWidget* fw = f->windowWidget();
        if (fw && fw->minimumSize() != fw->maximumSize() && f->resizeHandler)
            f->resizeHandler->setActive(XooWidgetResizeHandler::ActionAny, true);
    }
    activateWindow(w, true);
    updateWorkspace();
}

void TwWinArranger::showWindow(QWidget* w)
{
    const bool tool = XoTestWFlags(w, WStyle_Tool);
    // While a window is maximized, a newly shown one is maximized too if its flags allow it; tool
    // windows are just shown.
    const bool maximize = d->maxWindow && XoTestWFlags(w, WStyle_Maximize) && !tool;
    // Without scroll bars nothing outside the workspace can be reached: a window shown partly
    // outside it comes in first.
    if (XoWinArrangerChild* c = findChild(w); c && !maximize && !scrollBarsEnabled() && isVisible()) {
        const QRect in = XoArrange::intoView(c->geometry(), size(), c->minimumSizeHint().expandedTo(c->minimumSize()));
        if (in != c->geometry()) c->setGeometry(in);
    }
    if (maximize)
        maximizeWindow(w);
    else if (!tool)
        normalizeWindow(w);
    else if (XoWinArrangerChild* c = findChild(w))
        c->show();
    if (d->maxWindow) d->maxWindow->internalRaise();
    updateWorkspace();
}

// ---- maximize controls ----

void TwWinArranger::showMaximizeControls()
{
    // Only a warning: the code below copes with a null maxWindow.
    if (!d->maxWindow) checkFailed("d->maxWindow", __LINE__);
    QMenuBar* bar = nullptr;
    // The nearest ancestor with a menu bar as its direct child wins; failing that, any menu bar in
    // the window is taken. Without one there are no controls.
    for (QWidget* p = parentWidget(); p && !bar; p = p->parentWidget())
        bar = p->QObject::findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar) bar = window()->QObject::findChild<QMenuBar*>();
    if (!bar) return;
    // The strip is built once and then kept until hideMaximizeControls drops it, so a repeated
    // call only checks that it still sits in the menu bar.
    if (!d->maxControls) {
        d->maxMenuBar = bar;
        auto* strip = new QFrame(window());
        strip->setObjectName(QStringLiteral("qt_maxcontrols"));
        auto* layout = new QHBoxLayout(strip);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto button = [&](const char* name, const QString& tip, QStyle::StandardPixmap sp, void (TwWinArranger::*slot)()) {
            auto* b = new QToolButton(strip);
            b->setObjectName(QString::fromLatin1(name));
            b->setToolTip(tip);
            b->setIcon(style()->standardIcon(sp));
            b->setIconSize(QSize(12, 12));
            b->setFocusPolicy(Qt::NoFocus);
            b->setFixedSize(16, 14);
            connect(b, &QToolButton::clicked, this, slot);
            layout->addWidget(b);
        };
        QWidget* mw = d->maxWindow ? d->maxWindow->windowWidget() : nullptr;
        if (XoTestWFlags(mw, WStyle_Minimize))
            button("iconify", tr("Minimize"), QStyle::SP_TitleBarMinButton, &TwWinArranger::minimizeActiveWindow);
        button("restore", tr("Restore Down"), QStyle::SP_TitleBarNormalButton, &TwWinArranger::normalizeActiveWindow);
        layout->addSpacing(2);
        button("close", tr("Close"), QStyle::SP_TitleBarCloseButton, &TwWinArranger::closeActiveWindow);
        strip->setFixedSize(strip->minimumSizeHint());
        d->maxControls = strip;
    }
    QMenuBar* mb = d->maxMenuBar;
    // Also true when something else has taken the corner since. Changing the parent hides a
    // widget, hence the show() that follows.
    if (mb && (d->controlsItemId == -1 || mb->cornerWidget(Qt::TopRightCorner) != d->maxControls)) {
        mb->setCornerWidget(d->maxControls, Qt::TopRightCorner);
        d->maxControls->show();
        d->controlsItemId = 1;
    }
    // While the workspace is not shown, activateWindow only stores the window. It is made active
    // here because the icon on the left is that of the active window.
    if (!d->active && d->pendingActive) {
        if (XoWinArrangerChild* f = findChild(d->pendingActive)) {
            d->active = f;
            f->setActive(true);
            d->pendingActive = nullptr;
            emit windowActivated(f->windowWidget());
        }
    }
    if (d->active && mb && (d->toolsItemId == -1 || mb->cornerWidget(Qt::TopLeftCorner) != d->maxTools)) {
        if (!d->maxTools) {
            d->maxTools = new QLabel(window());
            d->maxTools->setObjectName(QStringLiteral("qt_maxtools"));
            // The label has no click signal; eventFilter handles the presses on it.
            d->maxTools->installEventFilter(this);
        }
        d->maxTools->setPixmap(toolsPixmap(d->active->windowWidget()));
        mb->setCornerWidget(d->maxTools, Qt::TopLeftCorner);
        d->maxTools->show();
        d->toolsItemId = 1;
    }
}

void TwWinArranger::hideMaximizeControls()
{
    if (QMenuBar* mb = d->maxMenuBar) {
        if (d->toolsItemId != -1) {
            // A corner is emptied only if it still holds the workspace's own widget, so one put
            // there by others stays.
            if (mb->cornerWidget(Qt::TopLeftCorner) == d->maxTools) mb->setCornerWidget(nullptr, Qt::TopLeftCorner);
            if (d->maxTools) d->maxTools->deleteLater();
            d->maxTools = nullptr;
        }
        if (d->controlsItemId != -1 && mb->cornerWidget(Qt::TopRightCorner) == d->maxControls)
            mb->setCornerWidget(nullptr, Qt::TopRightCorner);
    }
    // A button of the strip may be the one being clicked: the strip goes after this event.
    if (d->maxControls) d->maxControls->deleteLater();
    d->maxControls = nullptr;
    // With both at -1 and the pointers null, showMaximizeControls builds everything anew.
    d->toolsItemId = d->controlsItemId = -1;
}

// ---- operation menus ----

void TwWinArranger::operationMenuAboutToShow()
{
    const bool any = d->active != nullptr;
    for (QAction* a : d->operationMenu->actions()) {
        const int id = a->data().toInt();
        // Close has the id -1 and stays enabled even when no window is active.
        if (id >= 1 && id <= 5) a->setEnabled(any);
    }
    if (!d->active || !d->active->windowWidget()) return;
    QWidget* w = d->active->windowWidget();
    const bool resizable = w->minimumSize() != w->maximumSize();
    auto entry = [this](int id) -> QAction* {
        for (QAction* a : d->operationMenu->actions())
            if (a->data().toInt() == id) return a;
        return nullptr;
    };
    // entry() returns null for an unknown id, so the ids used here must stay among those that
    // fillMenus adds.
    entry(3)->setEnabled(resizable);
    entry(4)->setEnabled(XoTestWFlags(w, WStyle_Minimize));
    entry(5)->setEnabled(XoTestWFlags(w, WStyle_Maximize) && resizable);
    // A maximized window can be restored, and minimized if its flags allow it, but not moved,
    // sized or maximized again. A normal one cannot be restored. A hidden frame counts as
    // minimized, which leaves restoring and, where allowed, maximizing.
    if (d->active == d->maxWindow) {
        for (int id : {2, 3, 5}) entry(id)->setEnabled(false);
    } else if (d->active->isVisible()) {
        entry(1)->setEnabled(false);
    } else {
        for (int id : {2, 3, 4}) entry(id)->setEnabled(false);
    }
}

void TwWinArranger::toolMenuAboutToShow()
{
    if (!d->active || !d->active->windowWidget()) return;
    QWidget* w = d->active->windowWidget();
    for (QAction* a : d->toolMenu->actions()) {
        switch (a->data().toInt()) {
            case 3:
                a->setEnabled(!d->active->shaded);
                break;
            case 6:
                // One entry serves both directions, so its text and icon follow the state each
                // time the menu opens.
                if (d->active->shaded) {
                    a->setText(tr("&Unshade"));
                    a->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
                } else {
                    a->setText(tr("Sh&ade"));
                    a->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
                }
                a->setEnabled(XoTestWFlags(w, WStyle_MinMax));
                break;
            case 7:
                // Clicking a checkable entry flips its mark by itself; here it is set from the
                // window's flag again.
                a->setChecked(XoTestWFlags(w, WStyle_StaysOnTop));
                break;
            default:
                break;
        }
    }
}

void TwWinArranger::popupOperationMenu(const QPoint& p)
{
    // Windows without the system menu flag get no menu, and this holds for calls from
    // showOperationMenu too.
    if (!d->active || !d->active->windowWidget() || !XoTestWFlags(d->active->windowWidget(), WStyle_SysMenu)) return;
    QMenu* m = XoTestWFlags(d->active->windowWidget(), WStyle_Tool) ? d->toolMenu : d->operationMenu;
    m->popup(p);
}

void TwWinArranger::showOperationMenu()
{
    if (!d->active || !d->active->windowWidget()) return;
    QWidget* w = d->active->windowWidget();
    if (!XoTestWFlags(w, WStyle_SysMenu))
        checkFailed("d->active->windowWidget()->testWFlags( WStyle_SysMenu )", __LINE__);
    QMenu* m = XoTestWFlags(w, WStyle_Tool) ? d->toolMenu : d->operationMenu;
    QPoint p;
    // A minimized window has its menu above its icon: with the icon at y = 700 and a menu 150
    // high, it opens at 550.
    if (!d->active->isVisible() && d->active->iconBar) {
        QWidget* icon = d->active->iconBar->parentWidget();
        p = icon->mapToGlobal(QPoint(0, 0)) - QPoint(0, m->sizeHint().height());
    } else if (layoutDirection() == Qt::RightToLeft) {
        // In right-to-left layouts the right edges meet: a window ending at x = 900 and a menu 160
        // wide give x = 740.
        p = w->mapToGlobal(QPoint(w->width(), 0)) - QPoint(m->sizeHint().width(), 0);
    } else {
        p = w->mapToGlobal(QPoint(0, 0));
    }
    popupOperationMenu(p);
}

void TwWinArranger::operationMenuActivated(int id)
{
    XoWinArrangerChild* f = d->active;
    if (!f) return;
    switch (id) {
        case 1:
            f->showNormal();
            break;
        case 2:
            f->doMove();
            break;
        case 3:
            // showShaded() switches between the two states, so it is called only for a shaded
            // window, which must unfold before it can be resized.
            if (f->shaded) f->showShaded();
            f->doResize();
            break;
        case 4:
            f->showMinimized();
            break;
        case 5:
            f->showMaximized();
            break;
        case 6:
            f->showShaded();
            break;
        case 7:
            if (QWidget* w = f->windowWidget()) {
                if (XoTestWFlags(w, WStyle_StaysOnTop)) {
                    XoClearWFlags(w, WStyle_StaysOnTop);
                } else {
                    XoAddWFlags(w, WStyle_StaysOnTop);
                    // Raised at once when the flag is set; clearing it leaves the window where it
                    // is in the stack.
                    f->internalRaise();
                }
            }
            break;
        default:
            break;
    }
}

// ---- the event filter ----

bool TwWinArranger::eventFilter(QObject* o, QEvent* e)
{
    if (!d) return false;
    const QEvent::Type t = e->type();
    if (o == d->maxTools && d->toolsItemId != -1) {
        if (t != QEvent::MouseButtonPress) return false;
        // The first press opens the menu; a second one within the double-click time, on the same
        // workspace's icon, closes the window.
        if (iconPressed() == this && iconClock().isValid() && iconClock().elapsed() <= QApplication::doubleClickInterval()) {
            // Forgotten, so that a third quick press starts anew instead of closing another
            // window.
            iconPressed() = nullptr;
            closeActiveWindow();
            return true;
        }
        if (QMenuBar* mb = qobject_cast<QMenuBar*>(d->maxTools->parentWidget())) {
            QPoint p = mb->mapToGlobal(QPoint(0, mb->height()));
            // The menu opens below the bar, at its left edge, or flush with its right edge in
            // right-to-left layouts.
            if (layoutDirection() == Qt::RightToLeft)
                p = mb->mapToGlobal(QPoint(mb->width(), mb->height())) - QPoint(d->operationMenu->sizeHint().width(), 0);
            popupOperationMenu(p);
        }
        iconClock().start();
        iconPressed() = this;
        return true;
    }
    switch (t) {
        case QEvent::WindowTitleChange: {
            // A title set by setTopCaption or further down in this case comes back here and must
            // be passed over.
            if (inCaptionChange) break;
            inCaptionChange = true;
            XoWinArrangerChild* m = d->maxWindow;
            if (o == window()) {
                const QString caption = window()->windowTitle();
                // While a window is maximized, the merged caption itself is no news, but any other
                // title becomes the new base: with "Doc" maximized, setting "Other" ends as "Other
                // - [Doc]".
                if (!m)
                    d->topCaption = caption;
                else if (caption != tr("%1 - [%2]").arg(d->topCaption, m->windowTitle()))
                    d->topCaption = caption;
            }
            if (m && !d->topCaption.isNull()) window()->setWindowTitle(tr("%1 - [%2]").arg(d->topCaption, m->windowTitle()));
            inCaptionChange = false;
            break;
        }
        case QEvent::Hide:
        case QEvent::HideToParent: {
            auto* f = qobject_cast<XoWinArrangerChild*>(o);
            // Only a frame that is hidden while the workspace stays visible counts; when the whole
            // workspace or main window goes away, the active window must not change.
            if (!f || f->metaObject() != &XoWinArrangerChild::staticMetaObject || !isVisible() || e->spontaneous())
                break;
            if (f == d->active) {
                const qsizetype n = d->focusOrder.size();
                const qsizetype i = d->focusOrder.indexOf(f);
                XoWinArrangerChild* next = nullptr;
                for (qsizetype k = 0; k < n; ++k) {
                    // Walks backwards from the place before f. With A, B, C and C hidden, i is 2:
                    // k = 0 gives (1 - 0 + 6) % 3 = 1, B; k = 1 gives A; k = 2 gives C itself and
                    // ends the search. Adding 2 * n keeps the dividend from going negative.
                    const qsizetype at = ((i >= 0 ? i - 1 : n - 1) - k + 2 * n) % n;
                    XoWinArrangerChild* c = d->focusOrder.at(at);
                    if (c == f) break;
                    if (!c->isHidden()) {
                        next = c;
                        break;
                    }
                }
                // A minimized last window stays active, so its menu and the keys still reach it
                // through the icon.
                const bool minimized = f->iconBar && d->icons.contains(f->iconBar->parentWidget());
                if (next)
                    activateWindow(next->windowWidget(), false);
                else if (!minimized)
                    activateWindow(nullptr);
            }
            // Only now, because the search above needs the frame's place in the order.
            d->focusOrder.removeAll(f);
            if (f == d->maxWindow && f->isHidden()) {
                f->setGeometry(d->maxRestoreGeometry);
                d->maxWindow = nullptr;
                // The window that became active takes over the maximized state. maximizeWindow may
                // refuse it because of its flags; maxWindow is then still null, and the controls
                // and the merged caption are taken away.
                if (d->active) maximizeWindow(d->active->windowWidget());
                if (!d->maxWindow) {
                    if (!fillsOnMaximize()) {
                        hideMaximizeControls();
                    } else {
                        if (f->resizeHandler) f->resizeHandler->setActive(XooWidgetResizeHandler::ActionAny, true);
                        if (f->titleBar) f->titleBar->setMovable(true);
                    }
                    endMaximizedCaption();
                }
            }
            break;
        }
        case QEvent::Show: {
            auto* f = qobject_cast<XoWinArrangerChild*>(o);
            // Frames inserted while hidden, and those dropped by the Hide case, enter the order
            // here; the test keeps a frame from being listed twice.
            if (f && f->metaObject() == &XoWinArrangerChild::staticMetaObject && !d->focusOrder.contains(f))
                d->focusOrder.append(f);
            updateWorkspace();
            break;
        }
        case QEvent::Close:
            if (o == window()) {
                for (XoWinArrangerChild* f : std::as_const(d->frames))
                    if (f->shaded) f->showShaded();
            } else if (qobject_cast<XoWinArrangerChild*>(o)) {
                d->operationMenu->hide();
            }
            updateWorkspace();
            break;
        default:
            break;
    }
    // Events are only watched and still reach their receivers; a press on the icon label is the
    // one that is consumed.
    return false;
}
