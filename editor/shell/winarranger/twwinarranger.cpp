// The workspace's structure and life: construction, framing of new children, the frames
// leaving, show, hide, resize, wheel and style changes, the scroll bars, the icons of minimized
// windows and the queries.
#include "twwinarranger.h"

#include <QApplication>
#include <QChildEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

#include "xoowidgetresizehandler.h"
#include "xootitlebar.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"

// Turns child widgets into framed windows: childEvent hands new children to insertChild, which
// wraps the ones with border or title flags in an XoWinArrangerChild and enters that frame in
// d->frames and, once visible, in d->focusOrder. Activation, layout and cycling then work from
// those lists in the shared record d. What changes sizes, offsets or icons ends in
// updateWorkspace, which sets the scroll bars, pulls the icons inside and returns the area left
// for windows. A window activated while the workspace is not shown waits in d->pendingActive until
// showEvent.
TwWinArranger::TwWinArranger(QWidget* parent, const char* name) : QWidget(parent), d(new TwWinArrangerData)
{
    if (name) setObjectName(QString::fromLatin1(name));
    init();
}

void TwWinArranger::init()
{
    QWidget* menuParent = parentWidget() ? parentWidget() : this;
    d->operationMenu = new QMenu(menuParent);
    d->operationMenu->setObjectName(QStringLiteral("qt_internal_mdi_popup"));
    connect(d->operationMenu, &QMenu::aboutToShow, this, &TwWinArranger::operationMenuAboutToShow);
    // Each action carries its number as data, so the two menus can share one handler and an entry
    // means the same in both.
    connect(d->operationMenu, &QMenu::triggered, this, [this](QAction* a) { operationMenuActivated(a->data().toInt()); });
    d->toolMenu = new QMenu(menuParent);
    d->toolMenu->setObjectName(QStringLiteral("qt_internal_mdi_popup"));
    connect(d->toolMenu, &QMenu::aboutToShow, this, &TwWinArranger::toolMenuAboutToShow);
    connect(d->toolMenu, &QMenu::triggered, this, [this](QAction* a) { operationMenuActivated(a->data().toInt()); });
    // Needs both menus to exist already, because it adds their entries.
    fillMenus();

    // The workspace's keys; the manual lists them by their "What's this" texts.
    const struct {
        QKeySequence key;
        void (TwWinArranger::*slot)();
        const char* what;
    } keys[] = {
        {QKeySequence(Qt::ALT | Qt::Key_Minus), &TwWinArranger::showOperationMenu, "Opens the active window's menu"},
        {QKeySequence(Qt::CTRL | Qt::Key_F6), &TwWinArranger::activateNextWindow, "Activates the next window"},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), &TwWinArranger::activateNextWindow, "Activates the next window"},
        {QKeySequence(Qt::Key_Forward), &TwWinArranger::activateNextWindow, "Activates the next window"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), &TwWinArranger::activatePreviousWindow,
         "Activates the previous window"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &TwWinArranger::activatePreviousWindow,
         "Activates the previous window"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &TwWinArranger::activatePreviousWindow,
         "Activates the previous window"},
        {QKeySequence(Qt::Key_Back), &TwWinArranger::activatePreviousWindow, "Activates the previous window"},
        {QKeySequence(Qt::CTRL | Qt::Key_F4), &TwWinArranger::closeActiveWindow, "Closes the active window"},
    };
    for (const auto& k : keys) {
        auto* s = new QShortcut(k.key, this);
        // The keys work while the focus is anywhere in the workspace's top-level window, not just
        // inside the workspace.
        s->setContext(Qt::WindowShortcut);
        s->setWhatsThis(QString::fromLatin1(k.what));
        connect(s, &QShortcut::activated, this, k.slot);
        d->keys.append(s);
    }

    d->backColor = palette().color(QPalette::Dark);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The caption without any window's title. While it is null, maximizeWindow and
    // endMaximizedCaption leave the main window's title alone.
    d->topCaption = window()->windowTitle();
    // The starting value that changeEvent compares with, to notice a style that maximizes in the
    // other way.
    oldFill_ = fillsOnMaximize();
    updateWorkspace();
    // Through this filter the workspace hears of title changes and the closing of the main window.
    if (window() != this) window()->installEventFilter(this);
}

TwWinArranger::~TwWinArranger()
{
    // The frames go with the base class; they find no workspace to report to then.
    delete d;
    // The record only points to widgets, so deleting it destroys none of them; they go with their
    // parents.
    d = nullptr;
}

// True when a maximized frame keeps its own title bar inside the workspace; false when its
// buttons, icon and caption move to the main window's menu bar and title.
bool TwWinArranger::fillsOnMaximize() const
{
    return style()->styleHint(QStyle::SH_Workspace_FillSpaceOnMaximize, nullptr, this) != 0;
}

QWidget* TwWinArranger::activeWindow() const { return d->active ? d->active->windowWidget() : nullptr; }

// Stacking order is read from children(), where Qt keeps the lowest widget first and raise() moves
// one to the end, so the topmost window comes last. Frames without a window are left out in both
// orders.
QWidgetList TwWinArranger::windowList(WindowOrder order) const
{
    QWidgetList out;
    if (order == StackingOrder) {
        for (QObject* o : children())
            if (auto* f = qobject_cast<XoWinArrangerChild*>(o))
                if (f->windowWidget()) out.append(f->windowWidget());
        return out;
    }
    for (XoWinArrangerChild* f : std::as_const(d->frames))
        if (f->windowWidget()) out.append(f->windowWidget());
    return out;
}

// Compares addresses only and does not touch w. A null w equals the window of an emptied frame, so
// null can yield a frame.
XoWinArrangerChild* TwWinArranger::findChild(QWidget* w) const
{
    for (XoWinArrangerChild* f : std::as_const(d->frames))
        if (f->windowWidget() == w) return f;
    return nullptr;
}

// Two thirds of the whole virtual desktop, which can span several screens: 1920 x 1080 gives 1280
// x 720. With no screen at all the hint is 0 x 0.
QSize TwWinArranger::sizeHint() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize desk = s ? s->virtualGeometry().size() : QSize(0, 0);
    return QSize(desk.width() * 2 / 3, desk.height() * 2 / 3);
}

void TwWinArranger::setPaletteBackgroundColor(const QColor& c)
{
    d->backColor = c;
    // paintEvent prefers a pixmap to the colour, so an old pixmap would hide the new colour.
    d->backPixmap = QPixmap();
    update();
}

// A null pixmap brings the background colour back.
void TwWinArranger::setPaletteBackgroundPixmap(const QPixmap& pm)
{
    d->backPixmap = pm;
    update();
}

void TwWinArranger::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!d->backPixmap.isNull())
        p.drawTiledPixmap(rect(), d->backPixmap);
    else
        p.fillRect(rect(), d->backColor);
}

void TwWinArranger::showArranged(QWidget* w)
{
    if (!w) return;
    w->show();
    auto* f = qobject_cast<XoWinArrangerChild*>(w->parentWidget());
    auto* ws = f ? qobject_cast<TwWinArranger*>(f->parentWidget()) : nullptr;
    // isHidden() is the frame's own state, not that of the workspace around it. showWindow then
    // brings the frame up, maximized or normal, and takes away its icon.
    if (ws && f->isHidden()) ws->showWindow(w);
}

// ---- children ----

void TwWinArranger::childEvent(QChildEvent* e)
{
    QWidget::childEvent(e);
    if (!d) return;
    QObject* c = e->child();
    switch (e->type()) {
        case QEvent::ChildAdded:
            // The child is still being built: its flags are known once it is polished, or after
            // the constructor that made it has returned.
            if (c->isWidgetType())
                QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(static_cast<QWidget*>(c))] {
                    // The guarded pointer is null if the child died before the timer fired.
                    // ChildPolished may have framed the child by now; insertChild then does
                    // nothing, so both paths may run for one child.
                    if (w) insertChild(w);
                });
            break;
        case QEvent::ChildPolished:
            if (c->isWidgetType()) insertChild(static_cast<QWidget*>(c));
            break;
        case QEvent::ChildRemoved: {
            // The child may be half destroyed: found by address among the live frames.
            XoWinArrangerChild* f = nullptr;
            for (XoWinArrangerChild* x : d->frames)
                if (static_cast<QObject*>(x) == c) f = x;
            // A window that moves from the workspace into its new frame also arrives here; it is
            // no frame itself, so nothing is dropped.
            if (!f) break;
            d->frames.removeAll(f);
            d->focusOrder.removeAll(f);
            if (d->maxWindow == f) d->maxWindow = nullptr;
            updateWorkspace();
            break;
        }
        default:
            break;
    }
}

void TwWinArranger::insertChild(QWidget* w)
{
    // The parent is tested again because the call may come from the timer, after the child has
    // moved elsewhere.
    if (!w || w->parentWidget() != this || qobject_cast<XoWinArrangerChild*>(w) || findChild(w)) return;
    if (!XoTestWFlags(w, WStyle_NormalBorder | WStyle_DialogBorder | WStyle_Title)) return;
    // The workspace's own helpers are children too and must not get a frame.
    if (d->icons.contains(w) || w == d->vScrollBar || w == d->hScrollBar || w == d->cornerWidget) return;
    // States, position and size are read before the frame is made, because the window changes its
    // parent then.
    const bool wasMaximized = w->isMaximized(), wasMinimized = w->isMinimized();
    const bool hidden = XoExplicitlyHidden(w);
    // Shown by its owner before it was framed.
    const bool shown = w->testAttribute(Qt::WA_WState_ExplicitShowHide) && !w->isHidden();
    const bool resized = w->testAttribute(Qt::WA_Resized);
    const QPoint pos = w->pos();
    // Position (0, 0) counts as not chosen, and place() finds a spot; (0, 5) counts as chosen and
    // is kept.
    const bool hasPos = pos.x() != 0 || pos.y() != 0;
    // Never below the minimum hint: 100 x 50 with a hint of 120 x 40 becomes 120 x 50.
    const QSize keep = w->size().expandedTo(w->minimumSizeHint());
    if (!resized && w->sizeHint().isValid()) w->adjustSize();

    auto* frame = new XoWinArrangerChild(w, this, "XoWinArrangerChild");
    frame->installEventFilter(this);
    connect(frame, &XoWinArrangerChild::popupOperationMenu, this, &TwWinArranger::popupOperationMenu);
    connect(frame, &XoWinArrangerChild::showOperationMenu, this, &TwWinArranger::showOperationMenu);
    d->frames.append(frame);
    // A frame that is not visible yet joins the focus order later, when eventFilter sees its Show
    // event.
    if (frame->isVisibleTo(this)) d->focusOrder.append(frame);
    frame->internalRaise();
    if (!hasPos) place(frame);
    // keep is the size of the window alone, so the frame is made larger by its baseSize().
    if (resized)
        frame->resize(keep + frame->baseSize());
    else
        frame->adjustSize();
    if (hasPos) frame->move(pos);
    if (hidden) {
        // Its frame too, or the workspace's show brings up an empty frame.
        w->hide();
        frame->hide();
    } else if (!isVisible() || shown) {
        frame->show();
    } else {
        // Not shown yet: its owner's show() brings the frame up.
        w->hide();
        // The attribute marks an explicit show or hide. Cleared, the hide() above does not pass
        // for the owner's own decision.
        w->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    // Done last, since the state changes look the frame up in d->frames.
    if (wasMaximized)
        w->showMaximized();
    else if (wasMinimized)
        w->showMinimized();
    else
        activateWindow(w, true);
    updateWorkspace();
}

// Only the active frame is taken out of the lists here; for another one childEvent does it when
// the frame leaves the children.
void TwWinArranger::frameGone(XoWinArrangerChild* frame)
{
    if (d->maxWindow == frame) {
        hideMaximizeControls();
        d->maxWindow = nullptr;
    }
    if (d->active != frame) return;
    // The window before it in the focus order becomes active.
    const qsizetype i = d->focusOrder.indexOf(frame);
    d->frames.removeAll(frame);
    d->focusOrder.removeAll(frame);
    d->active = nullptr;
    const qsizetype n = d->focusOrder.size();
    if (n == 0) {
        emit windowActivated(nullptr);
        return;
    }
    // With the order A, B, C and B leaving, i is 1 and A at 0 follows. With A leaving, i is 0 and
    // the last one, C, follows. The index must be taken before the removal.
    const qsizetype at = i > 0 ? std::min(i - 1, n - 1) : n - 1;
    activateWindow(d->focusOrder.at(at)->windowWidget(), false);
}

// ---- events ----

void TwWinArranger::showEvent(QShowEvent* e)
{
    // hideEvent took the controls out of the menu bar, so they are put back with the workspace.
    if (d->maxWindow && !fillsOnMaximize()) showMaximizeControls();
    QWidget::showEvent(e);
    if (d->pendingActive) {
        QWidget* w = d->pendingActive;
        // Cleared before the call, because activateWindow stores the window here again if the
        // workspace still does not count as visible. A pending window deleted meanwhile reads as
        // null, and the first frame is chosen instead.
        d->pendingActive = nullptr;
        activateWindow(w, true);
    } else if (!d->frames.isEmpty() && !d->active) {
        activateWindow(d->frames.first()->windowWidget(), true);
    }
    updateWorkspace();
}

void TwWinArranger::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Minimizing the main window also sends a hide event but leaves isVisible() true; the controls
    // then stay where they are.
    if (!isVisible() && !fillsOnMaximize()) hideMaximizeControls();
}

void TwWinArranger::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange && d) {
        const bool fill = fillsOnMaximize();
        // Only a switch between the two ways of maximizing moves the controls. A hidden workspace
        // needs nothing here, as showEvent asks the style again.
        if (isVisible() && d->maxWindow && fill != oldFill_) {
            if (fill)
                hideMaximizeControls();
            else
                showMaximizeControls();
        }
        oldFill_ = fill;
    }
    QWidget::changeEvent(e);
}

void TwWinArranger::resizeEvent(QResizeEvent*)
{
    // Comes first, so that the scroll bars and snapped frames below are worked out from the new
    // arrangement.
    if (d->keepArranged && !d->maxWindow) tileFrames(d->arrangedWide);
    if (d->maxWindow) {
        d->maxWindow->adjustToFullscreen();
        if (QWidget* w = d->maxWindow->windowWidget()) XoSetWState(w, Qt::WindowMaximized, {});
    }
    const QRect area = updateWorkspace();
    for (XoWinArrangerChild* f : std::as_const(d->frames)) {
        QWidget* w = f->windowWidget();
        // Only tool windows follow the edges they are snapped to; other windows keep their place.
        if (w && !XoTestWFlags(w, WStyle_Tool)) continue;
        int x = f->x(), y = f->y();
        // In an area 500 high, a snapped frame 120 high goes to y = 380.
        if (f->snappedBottom) y = area.height() - f->height();
        if (f->snappedRight) x = area.width() - f->width();
        if (x != f->x() || y != f->y()) f->QWidget::move(x, y);
    }
}

void TwWinArranger::wheelEvent(QWheelEvent* e)
{
    if (!scrollBarsEnabled()) return;
    // Alt sends the wheel to the horizontal bar. It also gets the wheel without Alt when the
    // vertical one is not visible.
    if (d->vScrollBar->isVisible() && !(e->modifiers() & Qt::AltModifier))
        QApplication::sendEvent(d->vScrollBar, e);
    else if (d->hScrollBar->isVisible())
        QApplication::sendEvent(d->hScrollBar, e);
}

// ---- scroll bars and icons ----

bool TwWinArranger::scrollBarsEnabled() const { return d->vScrollBar != nullptr; }

void TwWinArranger::setScrollBarsEnabled(bool enable)
{
    if (enable == scrollBarsEnabled()) return;
    d->yOffset = d->xOffset = 0;
    if (enable) {
        // The bars reach childEvent like any other child; insertChild knows them by these
        // pointers.
        d->vScrollBar = new QScrollBar(Qt::Vertical, this);
        d->vScrollBar->setObjectName(QStringLiteral("vertical scrollbar"));
        connect(d->vScrollBar, &QScrollBar::valueChanged, this, &TwWinArranger::scrollBarChanged);
        d->hScrollBar = new QScrollBar(Qt::Horizontal, this);
        d->hScrollBar->setObjectName(QStringLiteral("horizontal scrollbar"));
        connect(d->hScrollBar, &QScrollBar::valueChanged, this, &TwWinArranger::scrollBarChanged);
        d->cornerWidget = new QWidget(this);
        d->cornerWidget->setObjectName(QStringLiteral("qt_corner"));
        updateWorkspace();
    } else {
        delete d->vScrollBar;
        delete d->hScrollBar;
        delete d->cornerWidget;
        d->vScrollBar = d->hScrollBar = nullptr;
        d->cornerWidget = nullptr;
    }
    // Frames may leave the workspace only while scroll bars can bring them back into view.
    for (XoWinArrangerChild* f : std::as_const(d->frames))
        if (f->resizeHandler) f->resizeHandler->setKeepInsideParent(!enable);
}

QRect TwWinArranger::updateWorkspace()
{
    // With updates off nothing is laid out and the whole rectangle is returned. Methods that
    // switch updates off must therefore call this again after switching them on.
    if (!updatesEnabled()) return rect();
    QRect area = rect();
    if (scrollBarsEnabled() && !d->maxWindow) {
        d->cornerWidget->raise();
        d->vScrollBar->raise();
        d->hScrollBar->raise();
        QRect r;
        for (XoWinArrangerChild* f : std::as_const(d->frames))
            if (!f->isHidden()) r = r.united(f->geometry());
        // Without the blockers, setRange() and setValue() would emit valueChanged, and
        // scrollBarChanged would move the frames and call this method again.
        const QSignalBlocker bv(d->vScrollBar), bh(d->hScrollBar);
        const XoArrange::ScrollPlan s = XoArrange::planScrollBars(size(), r, d->xOffset, d->yOffset,
                                                                  d->hScrollBar->sizeHint().height(),
                                                                  d->vScrollBar->sizeHint().width());
        if (s.showV) {
            d->vScrollBar->setSingleStep(s.vLine);
            d->vScrollBar->setPageStep(s.vPage);
            d->vScrollBar->setRange(s.vMin, s.vMax);
            d->vScrollBar->setGeometry(s.vBar);
            // The range must be set first, since the bar clamps the value to it.
            d->vScrollBar->setValue(d->yOffset);
            d->vScrollBar->show();
        } else {
            d->vScrollBar->hide();
        }
        if (s.showH) {
            d->hScrollBar->setSingleStep(s.hLine);
            d->hScrollBar->setPageStep(s.hPage);
            d->hScrollBar->setRange(s.hMin, s.hMax);
            d->hScrollBar->setGeometry(s.hBar);
            d->hScrollBar->setValue(d->xOffset);
            d->hScrollBar->show();
        } else {
            d->hScrollBar->hide();
        }
        if (s.showV && s.showH) {
            d->cornerWidget->setGeometry(s.corner);
            d->cornerWidget->show();
        } else {
            d->cornerWidget->hide();
        }
        area = s.area;
    }
    for (QWidget* i : std::as_const(d->icons)) {
        const QPoint p = XoArrange::iconInside(i->geometry(), area.size());
        if (p != i->pos()) i->move(p);
    }
    return area;
}

// Frames move against the bar: when the vertical value goes from 0 to 30, dy is -30 and each frame
// rises by 30.
void TwWinArranger::scrollBarChanged()
{
    const int dy = d->yOffset - d->vScrollBar->value();
    const int dx = d->xOffset - d->hScrollBar->value();
    d->yOffset = d->vScrollBar->value();
    d->xOffset = d->hScrollBar->value();
    for (XoWinArrangerChild* f : std::as_const(d->frames)) f->QWidget::move(f->pos() + QPoint(dx, dy));
    updateWorkspace();
}

void TwWinArranger::resetScrollBars()
{
    if (!d->vScrollBar) return;
    {
        // Both values change silently, then one call of scrollBarChanged moves the frames by both
        // differences.
        const QSignalBlocker bv(d->vScrollBar), bh(d->hScrollBar);
        d->vScrollBar->setValue(0);
        d->hScrollBar->setValue(0);
    }
    scrollBarChanged();
}

void TwWinArranger::insertIcon(QWidget* w)
{
    if (!w || d->icons.contains(w)) return;
    // In the list before setParent(), so that insertChild recognizes the box as an icon and gives
    // it no frame.
    d->icons.append(w);
    if (w->parentWidget() != this) {
        w->setParent(this);
        w->move(0, 0);
    }
    const QRect area = updateWorkspace();
    std::vector<QRect> before;
    for (QWidget* i : std::as_const(d->icons))
        if (i != w) before.push_back(i->geometry());
    w->move(XoArrange::iconPlace(before, w->size(), area.size()));
    // Asks whether the workspace is shown within its parent, so the icon is also shown when the
    // main window itself is not up yet.
    if (parentWidget() ? isVisibleTo(parentWidget()) : isVisible()) {
        // Above the windows: an icon under a window would be lost behind it.
        w->show();
        w->raise();
    }
    updateWorkspace();
}

// The box is only hidden, not deleted.
void TwWinArranger::removeIcon(QWidget* w)
{
    if (!d->icons.contains(w)) return;
    d->icons.removeAll(w);
    w->hide();
}

void TwWinArranger::closeAllWindows()
{
    // Closing a window can delete frames and change d->frames, so the loop runs over guarded
    // copies. The first window that refuses to close ends the loop, and those after it stay open.
    QList<QPointer<XoWinArrangerChild>> frames;
    for (XoWinArrangerChild* f : std::as_const(d->frames)) frames.append(f);
    for (const QPointer<XoWinArrangerChild>& f : frames) {
        if (!f || !f->windowWidget()) continue;
        if (!f->windowWidget()->close()) break;
    }
}
