// Moves and resizes one widget, its target, with the mouse on its border (a drag inside moves it)
// and with the arrow keys after doMove or doResize. One application event filter, shared by all
// handlers, hands each event to the handler whose target holds the event's widget. A frame of
// the workspace is not changed directly: its new geometry goes to the workspace's
// accordingResize, which moves the neighbours along.
#pragma once

#include <QObject>
#include <QPoint>

#include "xoarrangegeom.h"

class QKeyEvent;
class QMouseEvent;
class QWidget;

class XooWidgetResizeHandler : public QObject {
    Q_OBJECT
public:
    enum Action { ActionMove = 1, ActionResize = 2, ActionAny = 3 };

    // parent is the target (and this object's parent); a null content means the target.
    XooWidgetResizeHandler(QWidget* parent, QWidget* content = nullptr, const char* name = nullptr);
    ~XooWidgetResizeHandler() override;

    void setActive(Action action, bool on);
    bool isActive(Action action) const;
    void doMove();
    void doResize();
    void setMouseCursor(XooMousePosition pos);

    bool isDragging() const { return dragging; }
    void setKeepInsideParent(bool on) { keepInsideParent = on; }
    bool keepsInsideParent() const { return keepInsideParent; }
    void setHeaderHeight(int h) { headerHeight = h; }
    int grabZone() const { return borderWidth; }
    XooMousePosition mousePosition() const { return position; }
    bool inKeyboardMode() const { return keyboardMode; }
    QWidget* targetWidget() const { return target; }

    // Called by the shared filter with the events of the target and its descendants.
    bool eventFilter(QObject* o, QEvent* e) override;

signals:
    void activate();

protected:
    void mouseMoveEvent(QMouseEvent* e);
    void keyPressEvent(QKeyEvent* e);

private:
    void dragTo(QPoint global);
    void releaseGrabs();
    friend class XooResizeDispatch;

    QWidget* target;
    QWidget* content;
    QPoint pressOffset;
    QPoint pressOffsetFromEnd;
    XooMousePosition position = PosNowhere;
    int headerHeight = 0;
    int borderWidth = 4;
    bool dragging = false;
    bool keyboardMode = false;
    bool resizeActive = true;
    bool keepInsideParent = true;
    bool centreMoves = true;
    bool moveActive = true;
};
