/*
 * Lets a target widget be moved and resized with the mouse or, step by step, with the arrow keys.
 * One filter on the application finds the nearest registered target around the widget an event was
 * sent to and passes the event to its handler. Outside a drag, moves set position and the cursor;
 * a press fixes position and records two offsets, from which dragTo then turns pointer positions
 * into geometries. doMove and doResize start the keyboard mode, which goes through the same dragTo
 * and ends with a closing key or a left release.
 */
#include "xoowidgetresizehandler.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QWidget>
#include <vector>

#include "twwinarranger.h"
#include "xopointer.h"
#include "xowinarrangerchild.h"

namespace {

// During a keyboard resize: whether the side to move along each axis has been chosen.
bool resizeHorizontalDirectionFixed = false;
// Both flags are shared by all handlers, which holds as long as one keyboard resize runs at a
// time; doResize clears them.
bool resizeVerticalDirectionFixed = false;

} // namespace

// The one application filter: every event passes here once, whatever the number of handlers.
class XooResizeDispatch : public QObject {
public:
    static XooResizeDispatch& one()
    {
        // Not deleted, so handlers destroyed while the program ends still find it.
        static auto* d = new XooResizeDispatch; // lives as long as the program
        return *d;
    }
    void add(XooWidgetResizeHandler* h)
    {
        if (handlers.isEmpty()) qApp->installEventFilter(this);
        handlers.insert(h->target, h);
    }
    void remove(XooWidgetResizeHandler* h)
    {
        // The handler is its target's child and may be destroyed along with it, so the target
        // serves just as a key here.
        handlers.remove(h->target);
        if (handlers.isEmpty() && qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove &&
            t != QEvent::KeyPress && t != QEvent::ShortcutOverride)
            return false;
        // Qt gives mouse events to the native window object before the widget; that first delivery
        // is skipped here.
        if (!o->isWidgetType()) return false;
        // A drag and drop started inside a target takes the pointer: the release that ends it
        // comes back posted, not from the window system. Whatever its origin, a left release
        // ends every mouse drag, so no handler stays armed after it.
        if (t == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
            !e->spontaneous()) {
            for (XooWidgetResizeHandler* h : std::as_const(handlers))
                if (!h->keyboardMode) h->dragging = false;
            return false;
        }
        if (!e->spontaneous()) return false;
        XooWidgetResizeHandler* owner = nullptr;
        // The innermost target wins. The window test follows the lookup, so a window can be a
        // target itself, while events in a dialog do not climb to a target around its parent.
        for (QWidget* w = static_cast<QWidget*>(o); w; w = w->parentWidget()) {
            if (XooWidgetResizeHandler* h = handlers.value(w)) {
                owner = h;
                break;
            }
            if (w->isWindow()) break;
        }
        // A release anywhere else ends the drags of the other handlers.
        if (t == QEvent::MouseButtonRelease)
            for (XooWidgetResizeHandler* h : std::as_const(handlers))
                if (h != owner && h->isActive(XooWidgetResizeHandler::ActionAny)) h->dragging = false;
        return owner ? owner->eventFilter(o, e) : false;
    }

private:
    QHash<QWidget*, XooWidgetResizeHandler*> handlers;
};

XooWidgetResizeHandler::XooWidgetResizeHandler(QWidget* parent, QWidget* cw, const char* name)
    : QObject(parent), target(parent), content(cw ? cw : parent)
{
    if (name) setObjectName(QString::fromLatin1(name));
    target->setMouseTracking(true);
    auto* frame = qobject_cast<QFrame*>(target);
    // A thin frame would be hard to grab, so the zone is at least 4 pixels: a frame width of 2
    // gives 4, one of 6 gives 6.
    borderWidth = std::max(4, frame ? frame->frameWidth() : 4);
    XooResizeDispatch::one().add(this);
}

XooWidgetResizeHandler::~XooWidgetResizeHandler() { XooResizeDispatch::one().remove(this); }

void XooWidgetResizeHandler::setActive(Action action, bool on)
{
    if (action & ActionMove) moveActive = on;
    if (action & ActionResize) resizeActive = on;
    // With both off, eventFilter returns at once, and a resize cursor would be left standing.
    if (!moveActive && !resizeActive) target->setCursor(Qt::ArrowCursor);
}

bool XooWidgetResizeHandler::isActive(Action action) const
{
    return ((action & ActionMove) && moveActive) || ((action & ActionResize) && resizeActive);
}

void XooWidgetResizeHandler::setMouseCursor(XooMousePosition pos)
{
    switch (pos) {
        case PosTopLeft:
        case PosBottomRight:
            target->setCursor(Qt::SizeFDiagCursor);
            break;
        case PosBottomLeft:
        case PosTopRight:
            target->setCursor(Qt::SizeBDiagCursor);
            break;
        case PosTop:
        case PosBottom:
            target->setCursor(Qt::SizeVerCursor);
            break;
        case PosLeft:
        case PosRight:
            target->setCursor(Qt::SizeHorCursor);
            break;
        default:
            target->setCursor(Qt::ArrowCursor);
            break;
    }
}

void XooWidgetResizeHandler::releaseGrabs()
{
    target->releaseMouse();
    target->releaseKeyboard();
}

bool XooWidgetResizeHandler::eventFilter(QObject* o, QEvent* e)
{
    if (!isActive(ActionAny)) return false;
    const QEvent::Type t = e->type();
    // A size grip does its own resizing and an open popup takes the mouse, so their events are
    // left alone. A release still ends the drag, or it would go on afterwards.
    if (qobject_cast<QSizeGrip*>(o) || QApplication::activePopupWidget()) {
        if (t == QEvent::MouseButtonRelease) dragging = false;
        return false;
    }
    switch (t) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (target->isMaximized()) break;
            const QPoint pos = target->mapFromGlobal(me->globalPosition().toPoint());
            if (!target->rect().contains(pos)) break;
            if (me->button() == Qt::LeftButton) {
                // A new press starts a new drag: a drag whose release never came is over.
                if (!keyboardMode) dragging = false;
                emit activate();
                mouseMoveEvent(me); // sets the position and the cursor from the press
                // Set after the call above, which would otherwise take the press for a drag step
                // and use the offsets of the previous drag.
                dragging = true;
                pressOffset = pos;
                // Counted from the last pixel, as QRect's right and bottom are: a press at (195,
                // 50) on a 200 by 100 target gives (4, 49).
                pressOffsetFromEnd = QPoint(target->width() - 1, target->height() - 1) - pressOffset;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (!target->isMaximized() && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                // A left click thus also ends a keyboard move or resize, at the geometry reached.
                keyboardMode = false;
                dragging = false;
                releaseGrabs();
            }
            break;
        case QEvent::MouseMove: {
            if (target->isMaximized()) break;
            // A mouse drag whose release went elsewhere ends at the first move without the button.
            if (dragging && !keyboardMode && !(static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton))
                dragging = false;
            const bool saved = centreMoves;
            centreMoves = centreMoves && o == target; // a drag on a child does not move the target
            mouseMoveEvent(static_cast<QMouseEvent*>(e));
            centreMoves = saved;
            // The moves of an edge drag are kept from the widget under the pointer; centre moves
            // pass, since a child may use them itself.
            if (dragging && position != PosCenter) return true;
            break;
        }
        case QEvent::KeyPress:
            keyPressEvent(static_cast<QKeyEvent*>(e));
            break;
        case QEvent::ShortcutOverride:
            // No shortcut fires during a drag (a mouse drag lasts while the left button is held).
            if (dragging && (keyboardMode || (QGuiApplication::mouseButtons() & Qt::LeftButton))) {
                // Accepting makes Qt deliver the key as an ordinary press instead of firing a
                // shortcut, and the keyboard mode lives on those presses.
                e->accept();
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

// Outside a drag this picks the zone under the pointer. During one it leaves position alone, so
// the edge first taken stays the edge dragged wherever the pointer goes.
void XooWidgetResizeHandler::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    if (!keyboardMode && (!dragging || !(e->buttons() & Qt::LeftButton))) {
        if (target->isMinimized() || !resizeActive)
            position = PosCenter;
        else
            position = XoArrange::hitZone(target->mapFromGlobal(global), target->size(), borderWidth);
        setMouseCursor(position);
        return;
    }
    dragTo(global);
}

void XooWidgetResizeHandler::dragTo(QPoint global)
{
    if (dragging && !centreMoves && position == PosCenter && !keyboardMode) return;
    // A child's geometry is in its parent's coordinates and a window's in the screen's, so the
    // pointer is brought into the same system.
    QWidget* parent = target->isWindow() ? nullptr : target->parentWidget();
    QPoint g = parent ? parent->mapFromGlobal(global) : global;
    if (parent) g = XoArrange::clampPointer(g, parent->size(), keepInsideParent);

    XoArrange::DragInput in;
    in.current = target->geometry();
    in.position = position;
    in.g = g;
    in.pressOffset = pressOffset;
    in.pressOffsetFromEnd = pressOffsetFromEnd;
    in.targetMin = target->minimumSize();
    QSize min = content->minimumSizeHint().expandedTo(content->minimumSize());
    QSize max = content->maximumSize();
    if (content != target) {
        auto* frame = qobject_cast<QFrame*>(target);
        const int fw = frame ? frame->frameWidth() : 0;
        // The limits are the content's but the geometry is the target's, so frame and header are
        // added: with a frame of 2 and a header of 20, a minimum of 100 by 50 becomes 104 by 74.
        const QSize extra(2 * fw, 2 * fw + headerHeight);
        min += extra;
        // Lowered before the addition, so the sum stays within Qt's largest widget size and a
        // content without a limit leaves the target without one.
        max = QSize(std::min(max.width(), QWIDGETSIZE_MAX - extra.width()) + extra.width(),
                    std::min(max.height(), QWIDGETSIZE_MAX - extra.height()) + extra.height());
    }
    in.contentMin = min;
    in.maxSize = max;
    in.moveCentre = centreMoves || keyboardMode;
    const QRect ng = XoArrange::dragGeometry(in);
    if (ng == target->geometry()) return;
    if (parent && !ng.intersects(QRect(QPoint(0, 0), parent->size()))) return; // wholly outside: dropped
    auto* frame = qobject_cast<XoWinArrangerChild*>(target);
    if (target->isMinimized()) {
        if (frame)
            frame->move(ng.topLeft());
        else
            target->move(ng.topLeft());
    } else if (auto* ws = frame ? qobject_cast<TwWinArranger*>(frame->parentWidget()) : nullptr) {
        // In a workspace the arranger applies the geometry; position tells it which edge is being
        // dragged.
        ws->accordingResize(frame, ng, position);
    } else {
        target->setGeometry(ng);
    }
}

// An arrow key moves the pointer position by 8 pixels, or by 1 with Control, and dragTo treats the
// result like a mouse step.
void XooWidgetResizeHandler::keyPressEvent(QKeyEvent* e)
{
    if (!keyboardMode) return;
    const int step = (e->modifiers() & Qt::ControlModifier) ? 1 : 8;
    QPoint pos = target->mapToGlobal(XoPointerPos(target));
    const QScreen* screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->virtualGeometry() : QRect();
    // Used when a step reaches the edge of the joined screens, where the pointer has no room left:
    // both offsets then change by the step.
    auto shift = [&](int dx, int dy) {
        pressOffset += QPoint(dx, dy);
        pressOffsetFromEnd += QPoint(dx, dy);
    };
    const bool resizing = position != PosCenter;
    // doResize starts at the corner nearest the pointer, but the first arrow along an axis picks
    // the side to move: Left at PosBottomRight switches to PosBottomLeft. A side that already fits
    // stays. Either way the axis is then fixed, so a later Right moves that same side back.
    auto chooseSide = [&](bool& fixed, XooMousePosition from1, XooMousePosition to1, XooMousePosition from2,
                          XooMousePosition to2) {
        if (!resizing || fixed) return;
        fixed = true;
        if (position == from1)
            position = to1;
        else if (position == from2)
            position = to2;
        setMouseCursor(position);
        // Grabbed again because a grab keeps the cursor it was given.
        target->grabMouse(target->cursor());
    };
    switch (e->key()) {
        case Qt::Key_Left:
            pos.rx() -= step;
            if (pos.x() <= desk.left()) {
                const bool grow = position == PosTopLeft || position == PosBottomLeft;
                shift(grow ? step : -step, 0);
            }
            chooseSide(resizeHorizontalDirectionFixed, PosBottomRight, PosBottomLeft, PosTopRight, PosTopLeft);
            break;
        case Qt::Key_Right:
            pos.rx() += step;
            if (pos.x() >= desk.right()) {
                const bool grow = position == PosTopRight || position == PosBottomRight;
                shift(grow ? step : -step, 0);
            }
            chooseSide(resizeHorizontalDirectionFixed, PosBottomLeft, PosBottomRight, PosTopLeft, PosTopRight);
            break;
        case Qt::Key_Up:
            pos.ry() -= step;
            if (pos.y() <= desk.top()) {
                const bool grow = position == PosTopLeft || position == PosTopRight;
                shift(0, grow ? step : -step);
            }
            chooseSide(resizeVerticalDirectionFixed, PosBottomLeft, PosTopLeft, PosBottomRight, PosTopRight);
            break;
        case Qt::Key_Down:
            pos.ry() += step;
            if (pos.y() >= desk.bottom()) {
                const bool grow = position == PosBottomRight || position == PosBottomLeft;
                shift(0, grow ? step : -step);
            }
            chooseSide(resizeVerticalDirectionFixed, PosTopLeft, PosBottomLeft, PosTopRight, PosBottomRight);
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Escape ends the drag like the other keys; the old geometry is not brought back.
            keyboardMode = false;
            releaseGrabs();
            dragging = false;
            return;
        default:
            return;
    }
    // The pointer follows the step; the step itself is made here, not by the motion it causes.
    XoPointerWarp(target, target->mapFromGlobal(pos));
    dragTo(pos);
}

// The offsets are taken where the pointer already is, even outside the target, so the first step
// does not make it jump.
void XooWidgetResizeHandler::doMove()
{
    if (!moveActive) return;
    keyboardMode = true;
    dragging = true;
    position = PosCenter;
    pressOffset = XoPointerPos(target);
    pressOffsetFromEnd = QPoint(target->width() - 1, target->height() - 1) - pressOffset;
    target->grabMouse(Qt::SizeAllCursor);
    // The arrows must reach the target whichever widget has the focus.
    target->grabKeyboard();
}

void XooWidgetResizeHandler::doResize()
{
    if (!resizeActive) return;
    keyboardMode = true;
    dragging = true;
    pressOffset = XoPointerPos(target);
    // The pointer's quarter gives the corner: (150, 30) on a 200 by 100 target is right and up, so
    // PosTopRight.
    const bool left = pressOffset.x() < target->width() / 2, up = pressOffset.y() < target->height() / 2;
    position = left ? (up ? PosTopLeft : PosBottomLeft) : (up ? PosTopRight : PosBottomRight);
    // With both offsets recorded, chooseSide can change sides without measuring again.
    pressOffsetFromEnd = QPoint(target->width() - 1, target->height() - 1) - pressOffset;
    setMouseCursor(position);
    target->grabMouse(target->cursor());
    target->grabKeyboard();
    resizeHorizontalDirectionFixed = false;
    resizeVerticalDirectionFixed = false;
}
