#include "xowinarrangerchild.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QtDebug>

#include "twwinarranger.h"
#include "xoarrangegeom.h"
#include "xoowidgetresizehandler.h"
#include "xoshellgui.h"
#include "xootitlebar.h"
#include "xowflags.h"

namespace {

// A failed consistency check: the toolkit's assertion text, and the operation goes on.
void checkFailed(const char* condition, int line)
{
    qWarning("ASSERT: \"%s\" in file %s, line %d", condition, "winarranger", line);
}

} // namespace

XoWinArrangerChild::XoWinArrangerChild(QWidget* window, TwWinArranger* parent, const char* name) : QFrame(parent)
{
    if (name) setObjectName(QString::fromLatin1(name));
    setAttribute(Qt::WA_NoMousePropagation);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    if (window) {
        if (window->focusPolicy() == Qt::NoFocus) window->setFocusPolicy(Qt::ClickFocus);
        if (window->focusPolicy() == Qt::TabFocus) window->setFocusPolicy(Qt::StrongFocus);
    }
    if (parent) connect(this, &XoWinArrangerChild::childTerminated, parent, &TwWinArranger::childHasBeenTerminated);
    if (window && XoTestWFlags(window, WStyle_Title)) {
        titleBar = new XooTitleBar(window, this, "qt_ws_titlebar");
        connect(titleBar, &XooTitleBar::doActivate, this, &XoWinArrangerChild::activate);
        connect(titleBar, &XooTitleBar::doClose, window, &QWidget::close);
        connect(titleBar, &XooTitleBar::doMinimize, this, &XoWinArrangerChild::showMinimized);
        connect(titleBar, &XooTitleBar::doNormal, this, &XoWinArrangerChild::showNormal);
        connect(titleBar, &XooTitleBar::doMaximize, this, &XoWinArrangerChild::showMaximized);
        connect(titleBar, &XooTitleBar::popupOperationMenu, this, &XoWinArrangerChild::popupOperationMenu);
        connect(titleBar, &XooTitleBar::showOperationMenu, this, &XoWinArrangerChild::showOperationMenu);
        connect(titleBar, &XooTitleBar::doShade, this, &XoWinArrangerChild::showShaded);
        connect(titleBar, &XooTitleBar::doubleClicked, this, &XoWinArrangerChild::titleBarDoubleClicked);
    }
    // A panel's frame width is its line width, the style's frame width of arranged windows.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this));
    setMinimumSize(128, 0);
    // The border is painted on the frame's own background, not over the workspace's.
    setAutoFillBackground(true);
    clientWindow = window;
    if (!window) return;

    setCaption(window->windowTitle());
    const QSize cs = window->testAttribute(Qt::WA_Resized) ? window->size()
                                                           : window->sizeHint().expandedTo(window->minimumSizeHint());
    int th = titleBar ? titleBar->sizeHint().height() : 0;
    if (titleBar) {
        if (window->testAttribute(Qt::WA_SetWindowIcon)) {
            const int s = th - 2 * fw();
            QPixmap pm = window->windowIcon().pixmap(QSize(s, s));
            if (!pm.isNull() && pm.size() != QSize(s, s))
                pm = QPixmap::fromImage(pm.toImage().scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            titleBar->setIcon(pm);
        }
        if (!noBorder(titleBar))
            th += fw();
        else
            th -= contentsRect().top();
    }
    const QRect cr = contentsRect();
    const unsigned flags = XoWFlags(window);
    window->setParent(this);
    XoSetWFlags(window, flags); // reparenting may add hints of its own
    window->move(cr.left(), cr.top() + th);
    resize(cs.width() + 2 * fw(), cs.height() + 2 * fw() + th);
    window->installEventFilter(this);

    resizeHandler = new XooWidgetResizeHandler(this, window);
    resizeHandler->setKeepInsideParent(!(parent && parent->scrollBarsEnabled()));
    connect(resizeHandler, &XooWidgetResizeHandler::activate, this, &XoWinArrangerChild::activate);
    resizeHandler->setHeaderHeight(th + contentsRect().top());
    if (window->minimumSize() == window->maximumSize())
        resizeHandler->setActive(XooWidgetResizeHandler::ActionResize, false);
    QWidget::setBaseSize(baseSize());
    layoutChildren(); // a hidden frame gets its resize event only when shown
}

XoWinArrangerChild::~XoWinArrangerChild()
{
    deleteIcon();
    if (auto* ws = qobject_cast<TwWinArranger*>(parentWidget())) ws->frameGone(this);
}

TwWinArranger* XoWinArrangerChild::workspace() const { return qobject_cast<TwWinArranger*>(parentWidget()); }

bool XoWinArrangerChild::noBorder(const QWidget* w) const
{
    return style()->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, w) != 0;
}

void XoWinArrangerChild::deleteIcon()
{
    if (!iconBar) return;
    QWidget* box = iconBar->parentWidget();
    iconBar = nullptr;
    delete box;
}

QSize XoWinArrangerChild::baseSize() const
{
    int th = 0;
    if (titleBar) {
        th = titleBar->sizeHint().height();
        if (noBorder(titleBar)) th -= fw();
    }
    return QSize(2 * fw(), 2 * fw() + th);
}

QSize XoWinArrangerChild::minimumSizeHint() const
{
    if (!clientWindow) return QFrame::minimumSizeHint() + baseSize();
    QSize s = clientWindow->minimumSize();
    if (s.isEmpty()) s = clientWindow->minimumSizeHint();
    return s + baseSize();
}

QSize XoWinArrangerChild::sizeHint() const
{
    if (!clientWindow) return QFrame::sizeHint() + baseSize();
    const QSize s = clientWindow->sizeHint()
                        .expandedTo(clientWindow->minimumSizeHint())
                        .expandedTo(clientWindow->minimumSize())
                        .boundedTo(clientWindow->maximumSize());
    return s + baseSize();
}

void XoWinArrangerChild::layoutChildren()
{
    const QRect r = contentsRect();
    QRect cr = r;
    if (titleBar) {
        int th = titleBar->sizeHint().height();
        if (style()->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, nullptr))
            titleBar->setGeometry(0, 0, width(), th);
        else
            titleBar->setGeometry(r.left(), r.top(), r.width(), th);
        if (noBorder(titleBar)) th -= fw();
        cr = QRect(r.left(), r.top() + th + (shaded ? 3 * fw() : 0), r.width(), r.height() - th);
    }
    if (clientWindow) {
        clientSize = cr.size();
        clientWindow->setGeometry(cr);
        if (TwWinArranger* ws = workspace()) ws->updateWorkspace();
    }
}

void XoWinArrangerChild::resizeEvent(QResizeEvent*) { layoutChildren(); }

void XoWinArrangerChild::moveEvent(QMoveEvent*)
{
    if (TwWinArranger* ws = workspace()) ws->updateWorkspace();
}

void XoWinArrangerChild::move(int x, int y)
{
    TwWinArranger* ws = workspace();
    if (clientWindow && ws && XoTestWFlags(clientWindow, WStyle_Tool)) {
        const XoArrange::Snapped s = XoArrange::snapToEdges(QPoint(x, y), size(), ws->size());
        snappedRight = s.right;
        snappedBottom = s.bottom;
        x = s.pos.x();
        y = s.pos.y();
    }
    QWidget::move(x, y);
}

void XoWinArrangerChild::activate()
{
    if (TwWinArranger* ws = workspace()) ws->activateWindow(windowWidget(), true);
}

void XoWinArrangerChild::showMinimized() { XoPostShowRequest(clientWindow, Qt::WindowMinimized); }
void XoWinArrangerChild::showMaximized() { XoPostShowRequest(clientWindow, Qt::WindowMaximized); }
void XoWinArrangerChild::showNormal() { XoPostShowRequest(clientWindow, Qt::WindowNoState); }

void XoWinArrangerChild::setCaption(const QString& caption)
{
    if (titleBar) titleBar->setCaption(caption);
    setWindowTitle(caption);
}

void XoWinArrangerChild::setActive(bool b)
{
    if (!clientWindow) return;
    QWidget* focus = QWidget::window()->focusWidget();
    const bool hasFocus = isChildOf(focus, clientWindow);
    if (activeFlag == b && hasFocus) return;
    activeFlag = b;
    if (titleBar) titleBar->setActive(b);
    if (iconBar) iconBar->setActive(b);
    repaint();
    const QList<QWidget*> list = clientWindow->findChildren<QWidget*>();
    if (b) {
        for (QWidget* w : list) w->removeEventFilter(this);
        if (!hasFocus) {
            if (lastFocusWidget && list.contains(lastFocusWidget.data()) && lastFocusWidget->focusPolicy() != Qt::NoFocus)
                lastFocusWidget->setFocus();
            else if (clientWindow->focusPolicy() != Qt::NoFocus)
                clientWindow->setFocus();
            else
                for (QWidget* w : list)
                    if (w->focusPolicy() != Qt::NoFocus) {
                        w->setFocus();
                        break;
                    }
        }
    } else {
        if (isChildOf(focus, clientWindow)) lastFocusWidget = focus;
        for (QWidget* w : list) {
            w->removeEventFilter(this);
            w->installEventFilter(this);
        }
    }
}

bool XoWinArrangerChild::focusNextPrevChild(bool next)
{
    auto takesTab = [](QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && !w->focusProxy() && w->isVisible();
    };
    QWidget* home = QWidget::window()->focusWidget();
    if (!home) home = this;
    QWidget* candidate = nullptr;
    for (QWidget* w = next ? home->nextInFocusChain() : home->previousInFocusChain(); w && w != home;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain())
        if (takesTab(w)) {
            candidate = w;
            break;
        }
    if (!candidate) return false;
    if (!isAncestorOf(candidate)) {
        // Walk the other way to the frame's far end.
        QWidget* kept = nullptr;
        for (QWidget* w = home; w; w = next ? w->previousInFocusChain() : w->nextInFocusChain()) {
            if (!isAncestorOf(w)) break;
            if (takesTab(w)) kept = w;
            if ((next ? w->previousInFocusChain() : w->nextInFocusChain()) == home) break;
        }
        candidate = kept;
    }
    if (!candidate) return false;
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool XoWinArrangerChild::eventFilter(QObject* o, QEvent* e)
{
    TwWinArranger* ws = workspace();
    const QEvent::Type t = e->type();
    if (!activeFlag && (t == QEvent::MouseButtonPress || t == QEvent::FocusIn)) {
        if (iconBar && ws) ws->normalizeWindow(clientWindow);
        if (iconBar) {
            if (ws) ws->removeIcon(iconBar->parentWidget());
            deleteIcon();
        }
        activate();
    }
    if (!clientWindow || o != clientWindow || !ws) return QFrame::eventFilter(o, e);

    if (t == XoShowRequest::type()) {
        switch (static_cast<XoShowRequest*>(e)->state()) {
            case Qt::WindowMinimized:
                ws->minimizeWindow(clientWindow);
                break;
            case Qt::WindowMaximized: {
                const QSize max = clientWindow->maximumSize();
                if (max.isValid() && (max.width() < ws->width() || max.height() < ws->height())) {
                    clientWindow->resize(max);
                    break;
                }
                if (XoTestWFlags(clientWindow, WStyle_Maximize) && !XoTestWFlags(clientWindow, WStyle_Tool))
                    ws->maximizeWindow(clientWindow);
                else
                    ws->normalizeWindow(clientWindow);
                break;
            }
            default:
                ws->normalizeWindow(clientWindow);
                if (iconBar) {
                    ws->removeIcon(iconBar->parentWidget());
                    deleteIcon();
                }
                break;
        }
        return true;
    }
    switch (t) {
        case QEvent::WindowStateChange:
            // A window asking for a state by itself (showMaximized() and the like): the state goes
            // back, and the request takes the road of the title bar's.
            if (!XoWStateWriting()) {
                const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
                const Qt::WindowStates now = clientWindow->windowState();
                XoSetWState(clientWindow, old, now & ~old);
                if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized))
                    XoPostShowRequest(clientWindow, Qt::WindowMinimized);
                else if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized))
                    XoPostShowRequest(clientWindow, Qt::WindowMaximized);
                else if (!(now & (Qt::WindowMinimized | Qt::WindowMaximized)))
                    XoPostShowRequest(clientWindow, Qt::WindowNoState);
            }
            break;
        case QEvent::Show:
            if (!ws->d->focusOrder.contains(this)) ws->d->focusOrder.append(this);
            if (isVisibleTo(ws) || e->spontaneous()) break;
            [[fallthrough]];
        case QEvent::ShowToParent:
            if (XoTestWFlags(clientWindow, WStyle_StaysOnTop)) {
                internalRaise();
                show();
            }
            ws->showWindow(clientWindow);
            break;
        case QEvent::Hide:
        case QEvent::HideToParent:
            if (!clientWindow->isVisibleTo(this)) {
                if (iconBar) {
                    ws->removeIcon(iconBar->parentWidget());
                    deleteIcon();
                }
                hide();
            }
            break;
        case QEvent::WindowTitleChange:
            setCaption(clientWindow->windowTitle());
            if (iconBar) iconBar->setCaption(clientWindow->windowTitle());
            break;
        case QEvent::WindowIconChange: {
            if (!titleBar) break;
            const int s = titleBar->height() - 2 * fw();
            const QPixmap pm = squareIcon(s);
            titleBar->setIcon(pm);
            if (iconBar) iconBar->setIcon(pm);
            if (ws->d->maxWindow == this && ws->d->maxTools) ws->d->maxTools->setPixmap(pm);
            break;
        }
        case QEvent::Resize:
            if (clientWindow->size() != clientSize && !shaded) resize(clientWindow->size() + baseSize());
            break;
        case QEvent::ActivationChange:
            if (titleBar) titleBar->setActive(QWidget::window()->isActiveWindow() ? activeFlag : false);
            repaint();
            break;
        default:
            break;
    }
    return QFrame::eventFilter(o, e);
}

QPixmap XoWinArrangerChild::squareIcon(int side) const
{
    side = std::max(side, 1);
    if (!clientWindow || !clientWindow->testAttribute(Qt::WA_SetWindowIcon)) {
        QPixmap white(side, side);
        white.fill(Qt::white);
        return white;
    }
    QPixmap pm = clientWindow->windowIcon().pixmap(QSize(side, side));
    if (pm.size() != QSize(side, side))
        pm = QPixmap::fromImage(pm.toImage().scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return pm;
}

void XoWinArrangerChild::titleBarDoubleClicked()
{
    if (!clientWindow || !XoTestWFlags(clientWindow, WStyle_MinMax)) return;
    if (XoTestWFlags(clientWindow, WStyle_Tool))
        showShaded();
    else if (iconBar)
        showNormal();
    else if (XoTestWFlags(clientWindow, WStyle_Maximize))
        showMaximized();
}

void XoWinArrangerChild::showShaded()
{
    if (!titleBar) return;
    if (!(XoTestWFlags(clientWindow, WStyle_MinMax) && XoTestWFlags(clientWindow, WStyle_Tool)))
        checkFailed("windowWidget()->testWFlags( WStyle_MinMax ) && windowWidget()->testWFlags( WStyle_Tool )",
                    __LINE__);
    if (TwWinArranger* ws = workspace()) ws->activateWindow(clientWindow, true);
    if (shaded) {
        XoSetWState(clientWindow, {}, Qt::WindowMinimized);
        XoSetWState(this, {}, Qt::WindowMinimized);
        shaded = false;
        resize(unshadedSize);
        setMinimumSize(unshadedMinimumSize);
    } else {
        unshadedSize = size();
        unshadedMinimumSize = minimumSize();
        setMinimumHeight(0);
        shaded = true;
        XoSetWState(clientWindow, Qt::WindowMinimized, {});
        XoSetWState(this, Qt::WindowMinimized, {});
        resize(width(), titleBar->height() + 2 * lineWidth() + 1);
    }
    titleBar->update();
}

void XoWinArrangerChild::adjustToFullscreen()
{
    if (!clientWindow) return;
    QCoreApplication::sendPostedEvents(this, QEvent::Resize);
    QCoreApplication::sendPostedEvents(clientWindow, QEvent::Resize);
    QCoreApplication::sendPostedEvents(clientWindow, QEvent::Move);
    TwWinArranger* ws = workspace();
    const QSize wsSize = ws ? ws->size() : size();
    if (style()->styleHint(QStyle::SH_Workspace_FillSpaceOnMaximize, nullptr, this)) {
        setGeometry(0, 0, wsSize.width(), wsSize.height());
    } else {
        const int w = std::max(wsSize.width() + width() - clientWindow->width(), clientWindow->minimumWidth());
        const int h = std::max(wsSize.height() + height() - clientWindow->height(), clientWindow->minimumHeight());
        setGeometry(-clientWindow->x(), -clientWindow->y(), w, h);
    }
    XoSetWState(this, Qt::WindowMaximized, {});
    XoSetWState(clientWindow, Qt::WindowMaximized, {});
}

void XoWinArrangerChild::internalRaise()
{
    setUpdatesEnabled(false);
    if (iconBar) iconBar->parentWidget()->raise();
    raise();
    if (clientWindow && !XoTestWFlags(clientWindow, WStyle_StaysOnTop))
        if (TwWinArranger* ws = workspace())
            for (XoWinArrangerChild* f : std::as_const(ws->d->frames)) {
                QWidget* w = f->windowWidget();
                if (w && !w->isHidden() && XoTestWFlags(w, WStyle_StaysOnTop)) f->raise();
            }
    // The icons of minimized windows stay above every window.
    if (TwWinArranger* ws = workspace())
        for (QWidget* icon : std::as_const(ws->d->icons)) icon->raise();
    setUpdatesEnabled(true);
}

QWidget* XoWinArrangerChild::iconWidget() const
{
    if (!iconBar) {
        auto* self = const_cast<XoWinArrangerChild*>(this);
        auto* box = new QFrame(self);
        box->setObjectName(QStringLiteral("qt_vbox"));
        box->setAutoFillBackground(true);
        box->hide();
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* bar = new XooTitleBar(clientWindow, box, "_workspacechild_icon_");
        layout->addWidget(bar);
        QStyleOptionTitleBar opt;
        bar->initOption(&opt);
        const int th = style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, bar);
        const int width = style()->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth, nullptr, this);
        if (!style()->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, nullptr)) {
            box->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
            layout->setContentsMargins(box->frameWidth(), box->frameWidth(), box->frameWidth(), box->frameWidth());
            box->resize(width + 2 * box->frameWidth(), th + 2 * box->frameWidth());
        } else {
            box->resize(width, th);
        }
        iconBar = bar;
        bar->setActive(isActive());
        connect(bar, &XooTitleBar::doActivate, self, &XoWinArrangerChild::activate);
        if (clientWindow) connect(bar, &XooTitleBar::doClose, clientWindow, &QWidget::close);
        connect(bar, &XooTitleBar::doNormal, self, &XoWinArrangerChild::showNormal);
        connect(bar, &XooTitleBar::doMaximize, self, &XoWinArrangerChild::showMaximized);
        connect(bar, &XooTitleBar::popupOperationMenu, self, &XoWinArrangerChild::popupOperationMenu);
        connect(bar, &XooTitleBar::showOperationMenu, self, &XoWinArrangerChild::showOperationMenu);
        connect(bar, &XooTitleBar::doubleClicked, self, &XoWinArrangerChild::titleBarDoubleClicked);
    }
    if (clientWindow) {
        iconBar->setCaption(clientWindow->windowTitle());
        if (clientWindow->testAttribute(Qt::WA_SetWindowIcon)) {
            const int s = iconBar->sizeHint().height() - 2 * fw();
            iconBar->setIcon(squareIcon(s));
        }
    }
    return iconBar->parentWidget();
}

void XoWinArrangerChild::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() != QEvent::StyleChange) return;
    layoutChildren();
    if (!iconBar) return;
    auto* box = qobject_cast<QFrame*>(iconBar->parentWidget());
    if (!box || box->objectName() != QLatin1String("qt_vbox")) {
        checkFailed("vbox", __LINE__);
        return;
    }
    if (!style()->styleHint(QStyle::SH_TitleBar_NoBorder, nullptr, nullptr)) {
        box->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
        box->resize(196 + 2 * box->frameWidth(), 20 + 2 * box->frameWidth());
    } else {
        box->setFrameStyle(QFrame::NoFrame);
        box->resize(196, 20);
    }
}

void XoWinArrangerChild::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
}

void XoWinArrangerChild::drawFrame(QPainter* p)
{
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.rect = QRect(0, 0, width(), height());
    opt.lineWidth = lineWidth();
    opt.midLineWidth = midLineWidth();
    if (titleBar && titleBar->isActive())
        opt.state |= QStyle::State_Active;
    else
        opt.state &= ~QStyle::State_Active;
    style()->drawPrimitive(QStyle::PE_FrameWindow, &opt, p, this);
}

void XoWinArrangerChild::leaveEvent(QEvent*)
{
    if (!resizeHandler || !resizeHandler->isDragging()) setCursor(Qt::ArrowCursor);
}

void XoWinArrangerChild::childEvent(QChildEvent* e)
{
    QFrame::childEvent(e);
    if (e->type() != QEvent::ChildRemoved || !clientWindow || e->child() != clientWindow) return;
    QWidget* gone = clientWindow;
    emit childTerminated(gone);
    clientWindow = nullptr;
    if (iconBar) {
        if (TwWinArranger* ws = workspace()) ws->removeIcon(iconBar->parentWidget());
        deleteIcon();
    }
    close();
}

void XoWinArrangerChild::doMove()
{
    if (resizeHandler) resizeHandler->doMove();
}

void XoWinArrangerChild::doResize()
{
    if (resizeHandler) resizeHandler->doResize();
}
