/*
 * Paints and hit-tests a title bar through the widget style, both from the option that initOption
 * builds out of the style flags, the client window's state and the cut caption. A left press
 * records a control in the private state, moves then drag the bar's parent or redraw the pressed
 * button, and a release on that same control emits a signal. Closing, minimizing and the like are
 * asked for by signal and carried out elsewhere. Caption changes and resizes both lead through
 * cutText, whose result is painted; the tool tip gives the full caption when the two differ.
 */
#include "xootitlebar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTitleBar>
#include <QToolTip>

#include <algorithm>

#include "twwinarranger.h"
#include "xoarrangegeom.h"
#include "xopointer.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"

struct XooTitleBar::Private {
    // The control taken by a left press, which the release must hit again to act. It is SC_None
    // between gestures, and for one repaint while the pointer is off a pressed button.
    QStyle::SubControl pressedControl = QStyle::SC_None;
    QPoint pressPoint; // in the parent's coordinates
    // Not a QObject, so no parent deletes it; the destructor does.
    QTitleBarTip* tip = nullptr;
    bool active = false;
    QPointer<QWidget> window;
    bool movable = true;
    bool leftPressed = false;
    bool autoRaise = false;
    QString visibleCaption;
    // Taken once in the constructor: a later change of the window's flags or size limits does not
    // reach the bar.
    unsigned flags = 0;
};

namespace {

// The title bar last pressed on its system menu, and when: shared by all title bars.
QElapsedTimer& menuClock()
{
    static QElapsedTimer t;
    return t;
}
QPointer<XooTitleBar>& menuPressed()
{
    // A QPointer, so that a destroyed bar clears it and a new bar at the same address is not taken
    // for it.
    static QPointer<XooTitleBar> p;
    return p;
}

} // namespace

XooTitleBar::XooTitleBar(QWidget* window, QWidget* parent, const char* name) : QWidget(parent), d(new Private)
{
    if (name) setObjectName(QString::fromLatin1(name));
    d->tip = new QTitleBarTip(this);
    d->window = window;
    if (window) {
        d->flags = XoWFlags(window);
        // A window of fixed size has no maximize button.
        if (window->minimumSize() == window->maximumSize()) d->flags &= ~unsigned(WStyle_Maximize);
        // setCaption is virtual, but during construction the call stays in this class: a
        // subclass's override does not run for this first title.
        setCaption(window->windowTitle());
    } else {
        d->flags = WStyle_Customize;
    }
    readColors();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, moves arrive just while a button is held, and the hover look of autoRaise
    // could not follow the pointer.
    setMouseTracking(true);
    QFont f = font();
    f.setWeight(QFont::Bold);
    setFont(f);
}

XooTitleBar::~XooTitleBar()
{
    delete d->tip;
    delete d;
}

bool XooTitleBar::isActive() const { return d->active; }
QWidget* XooTitleBar::window() const { return d->window; }
void XooTitleBar::setMovable(bool on) { d->movable = on; }
bool XooTitleBar::isMovable() const { return d->movable; }
void XooTitleBar::setAutoRaise(bool on) { d->autoRaise = on; }
bool XooTitleBar::autoRaise() const { return d->autoRaise; }
unsigned XooTitleBar::flags() const { return d->flags; }
QStyle::SubControl XooTitleBar::pressedControl() const { return d->pressedControl; }
bool XooTitleBar::isTool() const { return d->flags & WStyle_Tool; }

// A bar with a client looks active when both its own flag and the top-level window are active; a
// bar without one follows the top-level window alone.
bool XooTitleBar::usesActiveColor() const
{
    // XooTitleBar::window() hides QWidget::window() and returns the client, so the base class is
    // named to reach the top-level window.
    const bool topActive = QWidget::window()->isActiveWindow();
    return (d->active && topActive) || (!d->window && topActive);
}

QString XooTitleBar::visibleText() const { return d->visibleCaption; }

// The hints set here decide which controls the style lays out: a tool window gets a shade button
// where others get minimize and maximize.
void XooTitleBar::initOption(QStyleOptionTitleBar* opt) const
{
    opt->initFrom(this);
    opt->rect = rect();
    opt->text = d->visibleCaption;
    if (!icon_.isNull()) opt->icon = QIcon(icon_);
    const unsigned f = d->flags;
    Qt::WindowFlags hints = Qt::WindowTitleHint;
    if (isTool()) hints |= Qt::Tool;
    if (f & WStyle_SysMenu) hints |= Qt::WindowSystemMenuHint;
    if (!isTool()) {
        if (f & WStyle_Minimize) hints |= Qt::WindowMinimizeButtonHint;
        if (f & WStyle_Maximize) hints |= Qt::WindowMaximizeButtonHint;
    } else if (f & WStyle_MinMax) {
        hints |= Qt::WindowShadeButtonHint;
    }
    opt->titleBarFlags = hints;
    opt->titleBarState = 0;
    if (d->window) {
        if (d->window->isMinimized()) opt->titleBarState |= Qt::WindowMinimized;
        if (d->window->isMaximized()) opt->titleBarState |= Qt::WindowMaximized;
    }
    // initFrom took State_Active from the top-level window alone. This replaces it: of two
    // arranged windows in an active main window, the one whose flag is off must still look
    // inactive.
    const bool activeLook = usesActiveColor();
    if (activeLook) {
        opt->state |= QStyle::State_Active;
        opt->titleBarState |= QStyle::State_Active;
    } else {
        opt->state &= ~QStyle::State_Active;
    }
    opt->palette.setCurrentColorGroup(activeLook ? QPalette::Active : QPalette::Inactive);
}

QStyle::SubControl XooTitleBar::controlAt(const QPoint& pos) const
{
    QStyleOptionTitleBar opt;
    initOption(&opt);
    return style()->hitTestComplexControl(QStyle::CC_TitleBar, &opt, pos, this);
}

// Runs after a caption change and after a resize, since either can alter what fits. The option
// still carries the previous cut here, but just the label's width is taken from it.
void XooTitleBar::cutText()
{
    QStyleOptionTitleBar opt;
    initOption(&opt);
    const int room = d->window ? style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, this).width()
                               : width() - 20;
    const QFontMetrics fm(font());
    d->visibleCaption = XoArrange::cutCaption(caption_, room, [&](const QString& s) { return fm.horizontalAdvance(s); });
}

// initOption copies the bar's palette into the style option, so the colours set here reach the
// style at the next paint. The inactive group gets its Dark colour as the bar and its Window
// colour as the text.
void XooTitleBar::readColors()
{
    QPalette pal = palette();
    const QColor activeHigh = pal.color(QPalette::Active, QPalette::Highlight);
    pal.setColor(QPalette::Active, QPalette::Highlight, activeHigh);
    pal.setColor(QPalette::Active, QPalette::Base, activeHigh);
    const QColor dark = pal.color(QPalette::Inactive, QPalette::Dark);
    const QColor back = pal.color(QPalette::Inactive, QPalette::Window);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, dark);
    pal.setColor(QPalette::Inactive, QPalette::Base, dark);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, back);
    setPalette(pal);
    setActive(d->active);
}

QSize XooTitleBar::sizeHint() const
{
    ensurePolished();
    QStyleOptionTitleBar opt;
    initOption(&opt);
    const QRect menu = style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarSysMenu, this);
    return QSize(menu.width(), style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, this));
}

// Emits nothing, so a slot connected to doActivate can call it without starting a loop.
void XooTitleBar::setActive(bool on)
{
    if (on == d->active) return;
    d->active = on;
    update();
}

void XooTitleBar::setCaption(const QString& title)
{
    // A null caption_ means that no title was set yet. The first one must pass even when empty,
    // because a null and an empty QString compare equal.
    if (title == caption_ && !caption_.isNull()) return;
    caption_ = title;
    cutText();
    repaint();
}

void XooTitleBar::setIcon(const QPixmap& icon)
{
    QStyleOptionTitleBar opt;
    initOption(&opt);
    const QRect menu = style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarSysMenu, this);
    QPixmap pm = icon;
    if (!icon.isNull() && icon.width() > menu.width()) {
        // Whole percents keep the proportions in integers: a 48 by 32 icon and a menu 16 pixels
        // wide give 66, and so a pixmap of 16 by 10.
        const int aspect = icon.height() * 100 / icon.width();
        pm = icon.scaled(menu.width(), aspect * menu.width() / 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (!icon.isNull() && icon.height() > menu.height()) {
        const int aspect = icon.width() * 100 / icon.height();
        pm = icon.scaled(aspect * menu.height() / 100, menu.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    icon_ = pm;
    repaint();
}

// Without the system menu flag the bar is a bare label, whatever the other flags say. Otherwise
// the window's state picks one of a pair: restore instead of minimize, or unshade instead of
// shade, once the window is minimized.
QStyle::SubControls XooTitleBar::drawnControls() const
{
    QStyle::SubControls set = QStyle::SC_TitleBarLabel;
    const unsigned f = d->flags;
    if (!(f & WStyle_SysMenu)) return set;
    if (!isTool()) {
        set |= QStyle::SC_TitleBarSysMenu | QStyle::SC_TitleBarCloseButton;
        if (d->window && (f & WStyle_Minimize))
            set |= d->window->isMinimized() ? QStyle::SC_TitleBarNormalButton : QStyle::SC_TitleBarMinButton;
        if (d->window && (f & WStyle_Maximize) && !d->window->isMaximized()) set |= QStyle::SC_TitleBarMaxButton;
    } else {
        set |= QStyle::SC_TitleBarCloseButton;
        if (d->window && (f & WStyle_MinMax))
            set |= d->window->isMinimized() ? QStyle::SC_TitleBarUnshadeButton : QStyle::SC_TitleBarShadeButton;
    }
    return set;
}

void XooTitleBar::paintEvent(QPaintEvent*)
{
    QStyleOptionTitleBar opt;
    initOption(&opt);
    opt.subControls = drawnControls();
    QStyle::SubControl hovered = QStyle::SC_None;
    if (d->autoRaise && underMouse()) {
        // The hovered control is left to the second pass below, which paints it alone with
        // State_MouseOver; SC_None changes nothing here.
        hovered = controlAt(XoPointerPos(this));
        opt.subControls ^= hovered;
    }
    opt.activeSubControls = d->pressedControl;
    if (!isEnabled()) opt.state &= ~QStyle::State_Enabled;
    QPainter p(this);
    style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &p, this);
    if (hovered != QStyle::SC_None) {
        opt.subControls = hovered;
        opt.state |= QStyle::State_MouseOver;
        style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &p, this);
    }
}

// Buttons are just recorded here and act on release, so the user can still slide off them. The
// system menu acts on the press.
void XooTitleBar::mousePressEvent(QMouseEvent* e)
{
    if (!d->active) emit doActivate();
    if (e->button() != Qt::LeftButton) {
        d->leftPressed = false;
        return;
    }
    d->leftPressed = true;
    const unsigned f = d->flags;
    const bool tool = isTool();
    const QPoint pos = e->position().toPoint();
    switch (controlAt(pos)) {
        case QStyle::SC_TitleBarLabel:
            d->pressedControl = QStyle::SC_TitleBarLabel;
            // Kept in the parent's coordinates because the parent is what moves: a later pointer
            // position less this point gives the parent's new corner.
            d->pressPoint = mapToParent(pos);
            break;
        case QStyle::SC_TitleBarSysMenu:
            if ((f & WStyle_SysMenu) && !tool) {
                d->pressedControl = QStyle::SC_None;
                // A second press within the double-click interval closes.
                if (menuPressed() == this && menuClock().isValid() &&
                    menuClock().elapsed() <= QApplication::doubleClickInterval()) {
                    // Forgotten before the signal, so a third press opens the menu again. Nothing
                    // of the bar is used after doClose, as a slot may have deleted it.
                    menuPressed() = nullptr;
                    emit doClose();
                    return;
                }
                emit showOperationMenu();
                // Started after the signal: if a slot runs the menu and returns when it closes,
                // the interval counts from that moment and not from the press.
                menuClock().start();
                menuPressed() = this;
            }
            break;
        case QStyle::SC_TitleBarMinButton:
            if ((f & WStyle_Minimize) && !tool) d->pressedControl = QStyle::SC_TitleBarMinButton;
            break;
        case QStyle::SC_TitleBarMaxButton:
            if ((f & WStyle_Maximize) && !tool) d->pressedControl = QStyle::SC_TitleBarMaxButton;
            break;
        case QStyle::SC_TitleBarNormalButton:
            if ((f & WStyle_Minimize) && !tool) d->pressedControl = QStyle::SC_TitleBarNormalButton;
            break;
        case QStyle::SC_TitleBarCloseButton:
            if (f & WStyle_SysMenu) d->pressedControl = QStyle::SC_TitleBarCloseButton;
            break;
        case QStyle::SC_TitleBarShadeButton:
        case QStyle::SC_TitleBarUnshadeButton:
            if ((f & WStyle_MinMax) && tool) d->pressedControl = controlAt(pos);
            break;
        default:
            break;
    }
    repaint();
}

void XooTitleBar::mouseMoveEvent(QMouseEvent* e)
{
    switch (d->pressedControl) {
        case QStyle::SC_None:
            if (d->autoRaise) repaint();
            break;
        case QStyle::SC_TitleBarLabel: {
            if (!(d->movable && d->leftPressed)) {
                d->pressedControl = QStyle::SC_None;
                repaint();
                break;
            }
            const QPoint here = mapToParent(e->position().toPoint());
            // A slight tremble must not move the window. As the parent follows the pointer the
            // distance shrinks again, so the threshold holds for each step: pressed at x = 50, a
            // pointer at 53 does nothing and one at 54 moves.
            if ((d->pressPoint - here).manhattanLength() < 4) break;
            const QPoint global = e->globalPosition().toPoint();
            QPoint target;
            // The workspace is looked up through the client's frame, because the bar's own parent
            // may be the box of a minimized window.
            auto* frame = d->window ? qobject_cast<XoWinArrangerChild*>(d->window->parentWidget()) : nullptr;
            auto* ws = frame ? qobject_cast<TwWinArranger*>(frame->parentWidget()) : nullptr;
            if (ws) {
                target = ws->mapFromGlobal(global);
                if (!ws->rect().contains(target)) {
                    target.setX(std::clamp(target.x(), 0, ws->width()));
                    target.setY(std::clamp(target.y(), 0, ws->height()));
                }
            } else {
                target = mapFromGlobal(global);
            }
            QWidget* p = parentWidget();
            // QWidget::move is not virtual, so a move declared by the frame class is reached just
            // through that type. In a workspace, a press at (50, 10) and a pointer now at (160,
            // 112) put the frame at (110, 102).
            if (auto* f = qobject_cast<XoWinArrangerChild*>(p))
                f->move(target - d->pressPoint);
            else if (p)
                p->move(target - d->pressPoint);
            break;
        }
        case QStyle::SC_TitleBarSysMenu:
            break;
        case QStyle::SC_TitleBarMinButton:
        case QStyle::SC_TitleBarMaxButton:
        case QStyle::SC_TitleBarCloseButton:
        case QStyle::SC_TitleBarNormalButton:
        case QStyle::SC_TitleBarShadeButton:
        case QStyle::SC_TitleBarUnshadeButton: {
            // Drawn released while the pointer is off the pressed button.
            const QStyle::SubControl pressed = d->pressedControl;
            // The button counts as released for this one paint and is pressed again right after.
            // That needs repaint, which paints at once; update would paint later, when the control
            // is already restored.
            if (controlAt(e->position().toPoint()) != pressed) d->pressedControl = QStyle::SC_None;
            repaint();
            d->pressedControl = pressed;
            break;
        }
        default:
            break;
    }
}

void XooTitleBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !d->leftPressed) return;
    const unsigned f = d->flags;
    const bool tool = isTool();
    const QStyle::SubControl at = controlAt(e->position().toPoint());
    if (at == d->pressedControl) {
        switch (at) {
            case QStyle::SC_TitleBarCloseButton:
                if (f & WStyle_SysMenu) {
                    // Cleared and shown before the signal, because a slot may delete the bar;
                    // nothing of it is touched afterwards.
                    d->pressedControl = QStyle::SC_None;
                    repaint();
                    emit doClose();
                    return;
                }
                break;
            case QStyle::SC_TitleBarMinButton:
                if ((f & WStyle_Minimize) && !tool) emit doMinimize();
                break;
            case QStyle::SC_TitleBarMaxButton:
                if (d->window && (f & WStyle_Maximize) && !tool) {
                    if (d->window->isMaximized())
                        emit doNormal();
                    else
                        emit doMaximize();
                }
                break;
            case QStyle::SC_TitleBarNormalButton:
                if ((f & WStyle_MinMax) && !tool) emit doNormal();
                break;
            case QStyle::SC_TitleBarShadeButton:
            case QStyle::SC_TitleBarUnshadeButton:
                if ((f & WStyle_MinMax) && tool) emit doShade();
                break;
            default:
                break;
        }
    }
    // Also reached when the release missed the pressed button, which cancels the press.
    d->pressedControl = QStyle::SC_None;
    repaint();
    d->leftPressed = false;
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so no control is
// recorded for it.
void XooTitleBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    switch (controlAt(e->position().toPoint())) {
        case QStyle::SC_TitleBarLabel:
            emit doubleClicked();
            break;
        case QStyle::SC_TitleBarSysMenu:
            if (d->flags & WStyle_SysMenu) emit doClose();
            break;
        default:
            break;
    }
}

void XooTitleBar::contextMenuEvent(QContextMenuEvent* e)
{
    const QStyle::SubControl at = controlAt(e->pos());
    if (at == QStyle::SC_TitleBarLabel || at == QStyle::SC_TitleBarSysMenu) {
        e->accept();
        emit popupOperationMenu(e->globalPos());
    } else {
        e->ignore();
    }
}

void XooTitleBar::enterEvent(QEnterEvent*)
{
    if (d->autoRaise && !d->leftPressed) repaint();
    // The frame drops a resize cursor its border may have shown.
    if (parentWidget()) {
        // Qt sends a parent no Leave when the pointer passes into its child, so one is made here.
        // sendEvent takes no ownership, so the event can live on the stack.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(parentWidget(), &leave);
    }
}

void XooTitleBar::leaveEvent(QEvent*)
{
    if (d->autoRaise && !d->leftPressed) repaint();
}

void XooTitleBar::resizeEvent(QResizeEvent*) { cutText(); }

bool XooTitleBar::event(QEvent* e)
{
    switch (e->type()) {
        // readColors calls setPalette, which raises PaletteChange, a different event, so this does
        // not call itself.
        case QEvent::ApplicationPaletteChange:
            readColors();
            return true;
        case QEvent::ActivationChange:
            // The top-level window's activation changes the look, not the bar's own flag.
            update();
            break;
        case QEvent::ToolTip:
            d->tip->maybeTip(static_cast<QHelpEvent*>(e)->pos());
            // Handled even when there is no text; otherwise Qt would offer the event to the
            // parent, whose tip could show instead.
            return true;
        default:
            break;
    }
    return QWidget::event(e);
}

// ---- tool tip ----

QString QTitleBarTip::tipText(const QPoint& pos) const
{
    auto* t = qobject_cast<XooTitleBar*>(bar_);
    if (!t) return QString();
    const unsigned f = t->flags();
    const bool tool = f & WStyle_Tool;
    QStyleOptionTitleBar opt;
    t->initOption(&opt);
    const QStyle::SubControl at = t->style()->hitTestComplexControl(QStyle::CC_TitleBar, &opt, pos, t);
    QString text;
    if (t->window()) {
        switch (at) {
            case QStyle::SC_TitleBarSysMenu:
                if (f & WStyle_SysMenu) text = XooTitleBar::tr("System Menu");
                break;
            case QStyle::SC_TitleBarShadeButton:
                if (tool && (f & WStyle_MinMax)) text = XooTitleBar::tr("Shade");
                break;
            case QStyle::SC_TitleBarUnshadeButton:
                if (tool && (f & WStyle_MinMax)) text = XooTitleBar::tr("Unshade");
                break;
            case QStyle::SC_TitleBarNormalButton:
            case QStyle::SC_TitleBarMinButton:
                if (!tool && (f & WStyle_Minimize))
                    text = t->window()->isMinimized() ? XooTitleBar::tr("Normalize") : XooTitleBar::tr("Minimize");
                break;
            case QStyle::SC_TitleBarMaxButton:
                if (!tool && (f & WStyle_Maximize)) text = XooTitleBar::tr("Maximize");
                break;
            case QStyle::SC_TitleBarCloseButton:
                if (f & WStyle_SysMenu) text = XooTitleBar::tr("Close");
                break;
            default:
                break;
        }
    }
    // A button's text comes first. Elsewhere a caption that had to be cut is shown whole, and one
    // that fits gives no tip.
    if (text.isEmpty() && t->visibleText() != t->caption()) text = t->caption();
    return text;
}

void QTitleBarTip::maybeTip(const QPoint& pos)
{
    auto* t = qobject_cast<XooTitleBar*>(bar_);
    if (!t) return;
    const QString text = tipText(pos);
    if (text.isEmpty()) {
        // Takes away a tip still showing for another control.
        QToolTip::hideText();
        return;
    }
    QStyleOptionTitleBar opt;
    t->initOption(&opt);
    const QStyle::SubControl at = t->style()->hitTestComplexControl(QStyle::CC_TitleBar, &opt, pos, t);
    const QSize size = t->style()->subControlRect(QStyle::CC_TitleBar, &opt, at, t).size();
    QToolTip::showText(t->mapToGlobal(pos), text, t, QRect(pos, size));
}
